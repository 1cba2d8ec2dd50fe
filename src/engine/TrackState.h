#pragma once

#include <JuceHeader.h>

#include "dsp/LinearRamp.h"
#include "dsp/WindowShapes.h"
#include "grains/GlitchSegments.h"
#include "grains/GrainModulationClock.h"
#include "grains/XorShift128Plus.h"
#include "analysis/CloudEnvelope.h"
#include "core/ModulationState.h"
#include "core/PostedRecord.h"
#include "dsp/LfoShapes.h"
#include "core/TrackPattern.h"
#include "core/DisplayViews.h"
#include "params/RowLookup.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <limits>
#include <vector>

namespace granular
{
// Transport copy, quantised-start flags, the track's own step clock and its
// playheads.
struct TrackTiming
{
    // Sync flags. The start wait is also the editor's: its Play Grain
    // button blinks while the track waits for its synced start.
    std::atomic<bool> waitingForBar { false };
    bool waitingForClock = false;
    std::int64_t blockValues[4] {};
    bool resyncPending = false;
    bool tempoSyncCopy = false;
    bool transportRunningCopy = false;
    double transportPosition = 0.0; // sixteenths at the block start

    // Block render: waitingForClock is the transport copy's clock hold (a
    // followed clock that does not run); the sample inside the block where the
    // current render call starts.
    int renderOffset = 0;

    // Own step clock: its position, samples per sixteenth and running flag
    // are the track's live time line (SnapshotState.h), placed at the anchor.
    struct StepClock
    {
        double anchorClock = 0.0; // engine clock at the track's turn in the block
        int counters[2] {};
        float tempo = params::defaultOf ("bpm");
    };
    StepClock ownClock;

    // Playheads
    double playheads[4] {};
    double directions[4] { 1.0, 1.0, 1.0, 1.0 };
    double lastPosition = 0.0;
    std::uint64_t sampleId = 0; // analysis id of the sample the playheads belong to
    double offset = 0.0; // playhead 0 minus the position, kept while not scanning
    bool previousGates[4] {};
    bool previousScanning = false;
    bool forceReset = false;
    bool jumpPending = false;
    double jumpPosition = 0.0;
    std::uint64_t jumpSampleId = 0;
    bool holdFlags[4] {};
};

// What the track publishes per block for the tracks that render after it:
// follow curves, hit curves and block events, each double-buffered.
struct TrackCurves
{
    std::vector<float> followCurves[3];
    int followLengths[2] {};

    std::vector<float> hitCurves[2];
    int hitCounts[2] {};

    struct ShortEvent
    {
        int offset = 0;
        double value = 0.0;
    };
    struct EventSlot
    {
        double time = 0.0;
        double position = 0.0;
        double strength = 0.0;
        int voice = -1;
        double gain = 0.0;
        int marker = -1;
    };
    std::vector<ShortEvent> shortEvents[2];
    std::vector<EventSlot> eventSlots[2];
    int eventCounts[2] {};


    // Block render: index 0 of each pair is this block's (live), index 1 the
    // previous block's; the follow curve's third vector is the second trace.
    float traceValue = 0.0f; // the second trace at the end of the last block
    EventSlot currentStep {}; // the block-event step record at the end of the last block
};

// Links to the other tracks, worked out at every block start.
struct TrackLinks
{
    int lfo1TriggerTrack = -1;
    int lfo2TriggerTrack = -1;
    int randomHitTrack = -1;
    int stepsFollowTrack = 0;

    // The block render's choices, leader and order for the current block.
    int randomRateChoice = 0;
    int cloudEnvSourceChoice[2] {};
    int cloudEnvTriggerChoice[2] {};
    int walkLengthChoice = 0;
    int walkFollowChoice = 0;
    bool followsLeader = false;
    int harmonyLeader = -1;
    bool hitsFollowed = false; // some track triggers from this track's hits
    bool rendersBefore[4] {}; // track k comes earlier in this block's order
    bool freezeRhythmWaiting = false; // set by the snapshot: frozen with the rhythm ready
};

// The per-voice lanes of Note mode, settled by the snapshot builder every
// block: whether the voices play on their own buses (lanes on), which cloud
// envelopes run per voice, whether the FILTER stage filters each lane, the
// lanes' signal flags (set by the grain job, read by the effect chain), the
// per-lane envelope volume tables and the lanes' curved envelope values.
struct VoiceLanes
{
    static constexpr int laneCount = 24;
    bool lanesOn = false;
    bool perVoiceFilter = false;
    bool perVoiceEnvelope[2] {};
    bool laneFlags[laneCount] {};
    float laneEnvelopes[2][laneCount] {};
};

// The block-rate modulation sources and the matrix outputs (the record the
// grain and effect units read, core/ModulationState.h), the two cloud
// envelopes, and the grain job's modulation region beside them.
struct TrackModulation : core::ModulationState
{
    bool previousPlaying = false;
    bool previousActive = false;
    double beatsSinceActive = 0.0; // beats counted since the track became active
    double beatPosition = -1.0; // the track's beat position, -1 without a running clock
    float leaderTempo = 0.0f; // the tempo of the track whose transport this one follows, 0 none
    lfo::StepLatchView stepLatchViews[4] {}; // rows 0 and 1 of LFO 1, then of LFO 2

    core::CloudEnvelopeFollower envelopes[2];
    EnvelopeStagger envelopeStagger[2];
    // The per-voice copies of the two cloud envelopes (voice x 5 + note),
    // run by the grain job while an envelope runs per voice.
    core::CloudEnvelopeFollower voiceEnvelopes[2][grainVoiceCount * grainNotesPerVoice];
    VoiceLanes lanes;

    float gain = 1.0f;
    // End-of-block copies taken when the track closes its block: the grain
    // job's smoothed volume gain (1 = unchanged) and its smoothed haze amount.
    std::atomic<float> volumeGainPublished { 1.0f };
    std::atomic<float> hazeAmountPublished { 0.0f };

    struct SourceRecord
    {
        std::int64_t time = -1;
        double position = -1.0;
        int count = 0;
        bool active = false;
        double value = 0.0;
        int index = -1;
        int voice = 0;
        int marker = -1;
        std::int64_t stamp = 0;
        double level = 0.0;
        int slot = -1;
        int step = 0;
        double phase = 0.0;
    };
    SourceRecord sources[2] {};
    juce::AudioBuffer<float> scratch; // two channels
    int scratchLength = 0;

    // The glitch program of the current segment; its captures go to `scratch`.
    GlitchState glitch;
    // The grain job's per-sample modulation state (Freeze rise, Drift bank,
    // voice releases); `random.grainValue` is the smoothed Random value.
    GrainModulationClock grainClock;
};

// The grain window tables and the window-reshaping state.
struct TrackWindows
{
    static constexpr int tableSize = 1025;

    float tables[16][tableSize] {};
    float hann[tableSize] {};
    core::WindowModifiers modifiers[3] {};
    const core::WindowModifiers* currentModifiers = &modifiers[0];
    float gains[2] { 1.0f, 1.0f };
    std::uint32_t seed = 0x51ed2701;
};

// Records posted by the message thread through three-slot buffers, and the
// engine's current copies of them (taken at the start of a block).
struct TrackPosted
{
    PostedRecord<TrackPattern> patternPost;
    PostedRecord<MarkerPost> markerPost;
    PostedRecord<StyleHitPost> styleHitPost;
    PostedRecord<RandomLoopPost> randomLoopPost;

    TrackPattern pattern {};
    double markers[16] {};
    int markerCount = 0;
    int markerGeneration = 0; // change counter of the posted markers
    float styleHits[5] { -1, -1, -1, -1, -1 };
    int patternVersion = 0;
    int styleHitVersion = -1;
};

// What the displays read of the track: the grain-visual triple buffer (one
// writer, one reader, never writing the published buffer or the one the
// reader announced), the modulated playhead and the swept position range.
struct TrackDisplay
{
    static constexpr int grainRecords = 2560;

    std::vector<core::GrainVisualInfo> grains[3];
    int headers[3] {}; // record count of each buffer
    std::atomic<int> publishedIndex { -1 };
    mutable std::atomic<int> readerIndex { -1 }; // written by the reader
    int writeIndex = 0;
    int publishedCount = 0;
    double publishedPlayhead = 0.0;

    // The spawner's inputs for the modulated playhead, published every block.
    double positionOffset = 0.0;
    double regionLow = 0.0;
    double regionHigh = 1.0;
    bool pingPong = false;
    int shownVoice = 0;
    // Outputs: plain words a display may read from two different blocks.
    std::atomic<double> modulatedPlayhead { 0.0 };
    double rangeMin = 1e9;
    double rangeMax = -1e9;
    double lastMin = 1e9;
    double lastMax = -1e9;
    std::atomic<double> publishedMin { std::numeric_limits<double>::quiet_NaN() };
    std::atomic<double> publishedMax { std::numeric_limits<double>::quiet_NaN() };
    std::atomic<bool> restartRequest { true };

    float gain = 1.0f;

    // The five published block values (LFO 1 and 2 base rates, density, the
    // density-link rate, grain size), cleared while the track idles.
    std::atomic<float> blockValues[5] {};
};
} // namespace granular
