#pragma once

#include "core/CloudEnvelopeSettings.h"
#include "core/EngineTypes.h"
#include "core/ModulationState.h"
#include "core/SourceLevels.h"

namespace granular::tuning
{
// Only pointed to here: the units that read a tuning include its header.
struct TuningBlock;
} // namespace granular::tuning

namespace granular
{
// The notes of a scale in importance order.
struct FocusNotes
{
    static constexpr int maxNotes = 12; // one per pitch class
    int notes[maxNotes] {};
    int count = 0;
};

// Every converted parameter value of one track for one block. Built once per
// block and read by the grain and effect jobs for the rest of it; pointers are
// valid for that block only.
struct core::ParameterSnapshot
{
    static constexpr int routeCount = modRouteCount;
    static constexpr int sourceCount = modSourceCount;
    // The posted marker list's length: the markers a block reads and slices at.
    static constexpr int maxMarkers = 16;
    // The filter lanes' offsets: two rows of one value per drum class.
    static constexpr int laneOffsetRows = 2, laneClasses = 5;

    // The block frame: the output channels and length, and whether the grain
    // job's trace buffers hold the whole block.
    bool traceBuffersFit = false;
    int outputChannels = 0;
    int blockLength = 0;

    // The sample the track plays (its buffers, rates, levels, analysis and markers)
    // and the live input it records.
    struct Source
    {
        bool live = false;
        int samples = 0;
        int liveWritePosition = -1;
        bool liveUncaptured = false;
        const juce::AudioBuffer<float>* buffer = nullptr;
        double length = 0.0;
        const juce::AudioBuffer<float>* ownBuffer = nullptr;
        double ownLength = 0.0;
        double rate = 0.0;
        double effectiveRate = 0.0;
        SourceLevels levels {};
        SourceLevels effectiveLevels {};
        SourceLevels feedbackLevels {};
        float feedbackAmount = 0.0f;
        int captureTrack = 0;
        const SampleAnalysis* analysis = nullptr;
        const SampleAnalysis* ownAnalysis = nullptr;
        int markerCount = 0;
        const double* markers = nullptr;
        int markerGeneration = 0;
    };
    Source source;

    // The track's tempo and play state for the block: whether it plays and
    // freezes, and how its grains are timed.
    struct Transport
    {
        float tempo = 0.0f;
        bool playing = false;
        bool hostRunning = false; // the host's transport runs and the track syncs to it
        int timing = 0; // how the scatter order times the grains
        bool followingSteps = false;
        bool freezeEngaged = false;
        bool freezeSource = false; // the freeze is a modulation source this block
    };
    Transport transport;

    // The block's place on the track's time line.
    struct Timeline
    {
        bool gridRunning = false;
        bool freeClockRunning = false;
        double blockStartSample = 0.0;
        double gridPosition = 0.0;
        double samplesPerSixteenth = 0.0;
        double beatsPerSample = 0.0;
        double beatPosition = 0.0;
        bool gridLocked = false;
        double divisionBeats = 0.0; // the density division's beats while it is synced
    };
    Timeline timeline;

    // The track's level.
    struct Level
    {
        float volumeDb = 0.0f;
        float ampCompensationDb = 0.0f;
    };
    Level level;

    // Modulation routes
    // The modulation matrix's amounts and via sources.
    struct Routes
    {
        float amounts[routeCount] {};
        int via[routeCount] {};
        bool anyActive = false;
        // The body's tracked note: the block's Pitch modulation rounded to whole
        // semitones (halves away from zero).
        float pitchRounded = 0.0f;
    };
    Routes routes;

    // Where the cloud plays and its haze.
    struct Cloud
    {
        float position = 0.0f;
        float haze = 0.0f;
    };
    Cloud cloud;

    // The grain budget: the cap, the grains the cloud and the freeze are
    // expected to hold, and the gain and grain cap that follow from them.
    struct Budget
    {
        int maxGrains = 0;
        float cloudEstimate = 0.0f;
        float freezeEstimate = 0.0f;
        float freezeCompensation = 0.0f;
        int grainCap = 0; // the freeze grains
        int gatedVoices = 0; // the note voices whose gate is open, at least one
    };
    Budget budget;

    // Density, spreads and LFO 1 depths
    // The grain rate, its link to the grain size and its division clock.
    struct Density
    {
        float rate = 0.0f;
        bool linked = false;
        float linkOverlap = 0.0f;
        bool divisionSync = false;
        double divisionSamples = 0.0;
        bool divisionMultiGrain = false;
        bool noteMode = false; // the note division: grains follow the played notes
        float grainSizeMs = 0.0f; // the grain size, synced to the tempo when asked
    };
    Density density;

    // The per-grain spreads and the reverse chance.
    struct Spreads
    {
        float amp = 0.0f;
        float size = 0.0f;
        float position = 0.0f;
        float pitch = 0.0f;
        float motion = 0.0f;
        float reverseProbability = 0.0f;
        float reverseAlternate = 0.0f;
    };
    Spreads spreads;

    // The stereo placement of the grains.
    struct Pan
    {
        float spread = 0.0f;
        float spreadTotal = 0.0f;
        float center = 0.0f;
    };
    Pan pan;

    // Time lines, freeze and window tables
    // The scatter of the grains' start points.
    struct Scatter
    {
        float bias = 0.0f;
        float biasScale = 0.0f;
        float rotation = 0.0f;
    };
    Scatter scatter;

    // The order the grains and their voices are placed in.
    struct Order
    {
        bool duo = false;
        bool plain = false;
        bool timbre = false;
        int placement = 0;
        bool ratchetOrGlitch = false;
        bool glitch = false; // the glitch order: grains play repeated segments
    };
    Order order;

    // The grain window and the grain size.
    struct Window
    {
        int shape = 0;
        float shapeParam = 0.0f;
        float paramEffective = 0.0f;
        const float* table = nullptr;
        const float* freezeTable = nullptr;
        float freezeGain = 0.0f;
        bool freezeEvents = false; // pattern events play the freeze window instead of the rhythm window
        float snap = 0.0f;
    };
    Window window;

    // The play region and how the scan moves through it.
    struct Region
    {
        float start = 0.0f;
        float end = 0.0f;
        float width = 0.0f;
        double span = 0.0;
        float speed = 0.0f; // of the scan
        bool pingPong = false; // the scan turns at the region's ends
    };
    Region region;

    // The scan's block step and cycle.
    struct Scan
    {
        double step = 0.0;
        double rateScale = 1.0;
        float speedModulated = 0.0f;
        double cycleSamples = 0.0;
        bool synced = false;
    };
    Scan scan;

    // Slices and the slice walk.
    struct Slices
    {
        int count = 0;
        double end = 0.0;
        double markers[maxMarkers] {};
        bool active = false;
        bool fromMarkers = false;
        bool walkActive = false;
        float walk = 0.0f;
        double length = 0.0;
    };
    Slices slices;

    // The grain pitch; the MIDI voices play the body's tracked note when
    // midiPlay (MIDI control on).
    struct Pitch
    {
        float semitones = 0.0f;
        float fineCents = 0.0f;
        float glideSemitones = 0.0f;
        bool midiPlay = false;
        bool lfo2Quantised = false; // LFO 2 > Pitch lands on the quantised pitch
    };
    Pitch pitch;

    // The scale the pitches snap to and its tuning.
    struct Scale
    {
        float active = 0.0f;
        float root = 0.0f;
        int type = 0;
        const tuning::TuningBlock* tuning = nullptr;
        FocusNotes focus {}; // the Random pitch quantiser's notes
    };
    Scale scale;

    // The chord the voices play.
    struct Chord
    {
        const int* intervals = nullptr;
        int toneCount = 0;
        float colour = 0.0f;
        int set = 0;
        bool stack = false;
        int order = 0;
        int rate = 0;
    };
    Chord chord;

    // Note mode.
    struct Note
    {
        float periods = 2.0f;
        float headroom = 16.0f;
        int voices = 1;
        int spreadLayers = 1;
        int grainsPerTrigger = 1;
        float spreadWidth = 0.0f;
    };
    Note note;

    // Harmony
    // The harmony voices, the walk and the melody.
    struct Harmony
    {
        bool active = false;
        bool linked = false;
        const Track* track = nullptr;
        float leaderPitchOffset = 0.0f;
        int walkFollowMode = 0;
        bool walkOwn = false;
        bool melodyRunning = false;
        int stackVoices = 0;
        int strumSamples = 0;
    };
    Harmony harmony;

    // Own source, steps and follow time line
    // Steps triggering.
    struct Steps
    {
        int every = 0;
        bool hitsAndGhosts = false;
        int grains = 0;
        bool followSteps = false;
        bool burst = false;
        bool spaced = false;
        const Track* followed = nullptr; // the track whose steps trigger these grains
        double spacing = 0.0; // samples between the grains of one followed step
    };
    Steps steps;

    // The followed track's time line.
    struct Follow
    {
        bool timelineValid = false;
        double gridBeats = 0.0;
        double beatPosition = 0.0;
        double beatsPerSample = 0.0;
        int gridMode = 0;
        bool freeRunning = false;
    };
    Follow follow;

    // Glitch segments: the length (repeatSamples), chance (motion) and amount
    // (sizeSpread); the segments' origin is blockStartSample.
    struct Glitch
    {
        int repeatSamples = 0;
        float sizeSpread = 0.0f;
        float motion = 0.0f;
    };
    Glitch glitch;

    // Random: the generator, its clock and pitch focus.
    struct Random
    {
        bool enabled = false;
        bool quantisePitch = false;
        bool perGrain = false;
        int everyCount = 0;
        const Track* clockTrack = nullptr;
        int loopLength = 0;
        float spread = 0.0f;
        bool divisionClocked = false;
        double ratePerSample = 0.0; // the Random division clock's phase step
        float dejaVu = 0.0f;
        float pitchRounded = 0.0f; // the body's tracked note: the Random share of the Pitch modulation
    };
    Random random;

    // Drift: the settings, and the offsets the grain job writes each sample.
    struct Drift
    {
        float amount = 0.0f;
        float glide = 0.0f;
        double rateStep = 0.0;
        float pitchRange = 0.0f;
        float positionRange = 0.0f;
        bool enabled = false;
        float positionOffset = 0.0f; // written by the grain job each sample
        float pitchOffset = 0.0f; // semitones, written by the grain job each sample
    };
    Drift drift;

    // LFO 1 and LFO 2: rate, shape, phases and trigger.
    struct Lfo
    {
        float rateHz = 0.0f;
        bool enabled = false;
        int shape = 0;
        float smooth = 0.0f;
        double startPhase = 0.0;
        int steps = 0;
        double stereoPhase = 0.0;
        float tilt = 0.0f;
        int trigMode = 0;
        int trigEveryCount = 0;
        const Track* trigTrack = nullptr;
    };
    Lfo lfo1;
    Lfo lfo2;

    // LFO 1's fixed depths on the spawner.
    struct LfoDepths
    {
        float density = 0.0f;
        float grainSize = 0.0f;
        float center = 0.0f;
        float pitch = 0.0f;
        float position = 0.0f;
        float rotate = 0.0f;
        float layer = 0.0f;
    };
    LfoDepths lfo1Depths;

    // Cloud envelope 1 and 2: the settings, whether each runs or follows, and
    // the routes to its times.
    struct CloudEnvelope
    {
        CloudEnvelopeSettings settings {};
        bool enabled = false;
        bool follower = false;
        bool timeRouted = false;
        float timeAmounts[sourceCount] {};
    };
    CloudEnvelope env1;
    CloudEnvelope env2;

    // Volume modulation by source.
    struct VolumeModulation
    {
        float drift = 0.0f;
        float env1 = 0.0f;
        float env2 = 0.0f;
        float freeze = 0.0f;
        float lfo1 = 0.0f;
        float lfo2 = 0.0f;
        float random = 0.0f;
        bool active = false;
    };
    VolumeModulation volumeMod;

    // Freeze: engage ramps, the rhythm and its window.
    struct Freeze
    {
        float attackStep = 0.0f;
        float releaseCoef = 0.0f;
        float position = 0.0f;
        float balance = 0.0f;
        float grainRate = 0.0f;
        int hatsCycle = 0;
        float densityOverlap = 0.0f;
        float shuffleAmount = 0.0f;
        float shuffleGainDb = 0.0f;
        float shuffleWidth = 0.0f;
        int snareCycle = 0;
        int step = 0;
        double stepRatio = 0.0;
        float stereoWidth = 0.0f;
        int style = 0;
        float sway = 0.0f;
        float variationDepth = 0.0f;
        int variationSteps = 0;
        // The rhythm style has nothing to play (no markers, an empty Sequence
        // grid, no onsets): the freeze clock stands and the freeze is silent.
        bool rhythmFallback = false;
    };
    Freeze freeze;

    // The strike exciter.
    struct Strike
    {
        float chance = 0.0f;
        bool active = false;
        bool model = false;
    };
    Strike strike;

    // The body FM model.
    struct BodyFm
    {
        float damping = 0.0f;
        float brightness = 0.0f;
        bool audible = false;
        bool active = false;
        float mix = 0.0f;
        float frequencyHz = 0.0f;
        float ratio = 0.0f;
        float position = 0.0f;
    };
    BodyFm fm;

    // Remaining settings
    // Vesmar layering.
    struct Vesmar
    {
        bool enabled = false;
        float layer = 0.0f;
        float layerWidth = 0.0f;
    };
    Vesmar vesmar;

    // The effect chain's block targets, set once per block; the stages glide
    // to them with their own smoothers. Where a render call starts inside the
    // block is the track's renderOffset.
    struct EffectTargets
    {
        float filterCutoff = -1.0f; // filterCutoffHz, Hz
        float filterResonance = -1.0f; // filterResonance times 2^(2m) for the Resonance modulation sum m
        float filterDrive = 1.0f; // filterDrive within its range
        float filterMix = 1.0f; // filterMix within its range
        float delayMix = 0.0f; // delayMix plus the "Delay Mix" modulation, 0..1
        float reverbMix = 0.0f; // reverbMix plus the Reverb Mix modulation, 0..1
        bool sendBuffersUsable = false; // the grains' send buffers hold the whole block
    };
    EffectTargets effects;

    // The per-voice filter lanes: whether the lane bank is wanted and its
    // per-class cutoff offsets in octaves, two rows.
    struct Lanes
    {
        bool filtering = false;
        float cutoffOffsets[laneOffsetRows][laneClasses] {};
    };
    Lanes lanes;
};
} // namespace granular
