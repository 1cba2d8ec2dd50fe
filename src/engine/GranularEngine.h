#pragma once

#include <JuceHeader.h>

#include "core/EngineTypes.h"
#include "effects/MasterBus.h"
#include "harmony/TrackHarmony.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>

namespace granular
{
// The grain engine inside the processor: four track blocks, the render jobs and
// their helper threads, the send bus, the transport and the sample preview.
//
// The engine's own records are nested and only declared here, so this header
// stays light; members holding them by value live in the track block, which is
// defined after all of them. The records the units below the engine define are
// declared in core/EngineTypes.h and go by their core:: names only.
class GranularEngine
{
public:
    // Engine core
    struct ParameterMirror;
    struct TransportInfo;
    struct TransportResult;
    struct TimelineView;
    struct SourceState;
    struct RenderJob;
    struct JobTable;
    class HelperThread;
    struct LfoDisplayValues;
    struct RandomDisplayValues;
    // Add declarations for further engine records here, one per line.

    static constexpr int numTracks = core::numTracks;

    // One 32-bit draw from an entropy source; may throw.
    using EntropyDraw = std::uint32_t (*)();

    // The track blocks' xorshift32 seeds, harmony word then melody word.
    struct TrackSeeds
    {
        std::uint32_t harmony = 0;
        std::uint32_t melody = 0;
    };

    GranularEngine();
    // Seeds the tracks from `draw` instead of the system's random device.
    explicit GranularEngine (EntropyDraw draw);
    ~GranularEngine();

    // The seed the tracks' generators start from: the address-and-clock seed
    // mixed with two draws, or left alone when a draw fails.
    static std::uint64_t mixEntropy (std::uint64_t baseSeed, EntropyDraw draw) noexcept;
    // Distinct, non-zero words for every track from one seed.
    static std::array<TrackSeeds, numTracks> trackSeeds (std::uint64_t seed) noexcept;
    static std::uint32_t drawSystemEntropy();

    // Sizes everything for a sample rate (44100 when not positive), a maximum
    // block size and a channel count, with the render helpers stopped while it
    // works. Message thread, with engineLock held by the caller; may allocate.
    void prepare (double newSampleRate, int maximumBlockSize, int channels);

    // Back to a clean running state without allocating, locking or resizing:
    // also called from the audio thread.
    void resetEngine() noexcept;
    void clearEngineFilterStates() noexcept;

    void onTransportStart() noexcept;
    void updateTransport (TransportResult& result, const TransportInfo& info) noexcept;

    // Audio thread, once per sub-block and track, before the render.
    void captureLiveInput (int track, const juce::AudioBuffer<float>& input, int numSamples, int inputChannels,
                           float gainDb, float feedback, bool frozenLive, bool liveMode) noexcept;
    void setMidiControlEnabled (bool enabled) noexcept { midiControlEnabled = enabled; }

    // Renders one sub-block into `output`, replacing what it holds.
    void renderEngineBlock (juce::AudioBuffer<float>& output, int numSamples) noexcept;
    // Cleared only by tests of the block render, which then see the track sum
    // and the preview without the master bus's processing and look-ahead.
    bool masterBusInPath = true;

    // Message thread, under engineLock.
    void startRenderHelpers();
    void stopRenderHelpers();

    // Each track's parameter mirror (ParameterMirror.h), held in its track
    // block; a track outside 0..3 is clamped into range.
    ParameterMirror& parameterMirror (int track) noexcept;
    const ParameterMirror& parameterMirror (int track) const noexcept;
    // A slot's clamped value as a float whatever its type, and a write in the
    // slot's own type; a track or slot outside the mirror reads 0 and is not
    // written.
    float readMirror (int track, int slot) const noexcept;
    void exchangeMirror (int track, int slot, float value) noexcept;

    // The modulation sources' current outputs per track (LFO 1, LFO 2, Drift,
    // Cloud Env 1, Random, Freeze, Cloud Env 2), as the engine last published
    // them; the processor's scene morph reads them.
    static constexpr int numModSources = 7;
    float publishedSourceValue (int track, int source) const noexcept;
    void publishSourceValue (int track, int source, float value) noexcept;

    // The tuning in force (null for equal temperament), handed to all four
    // tracks when it changes; audio thread, before the block renders. The
    // block must stay alive and unchanged while any track may point to it.
    void setTuning (const tuning::TuningBlock* block) noexcept;

    // Requests the processor's global pull raises for a track's next render.
    void markParametersReplaced (int track) noexcept;
    void markJumpPending (int track, double position, std::uint64_t analysisId) noexcept;
    void raiseLiveRecordReset (int track) noexcept;
    // The track's LFO step latches go idle and its Random source steps once
    // when the track next builds its snapshot or idles.
    void raiseModulationReset (int track) noexcept;

    core::Track& track (int index) noexcept;
    const core::Track& track (int index) const noexcept;

    // Track t's leader tempo from its last snapshot (0 when it follows no
    // tempo leader or a global tempo is set), for the envelope displays.
    static float trackDisplayValue (const GranularEngine& engine, int t) noexcept;

    // The four track blocks, contiguous, made once at construction.
    std::unique_ptr<core::Track[]> tracks;

    juce::CriticalSection engineLock;

    // Helper-pool settings.
    std::atomic<int> audioThreadProcessor { -1 }; // -1 skips placement
    int requestedHelperCount = 0;
    std::atomic<int> runningHelperCount { 0 };
    int helperStartCount = 0; // times the helpers were started, for diagnostics
    int maxBlockSize = 0;
    std::atomic<bool> helpersQuit { false };
    bool prepared = false; // set by the first preparation

    // The scheduling the helpers follow: the audio thread's, read once by
    // every new thread that renders in parallel (policy in bits
    // 8..15, priority in bits 0..7, a count above them so every reading is
    // new); 0 until the first parallel block. A helper that may not take the
    // realtime priority it is given raises the refusal flag for the log.
    std::atomic<std::uint32_t> audioSchedule { 0 };
    std::atomic<bool> helperRealtimeRefused { false };

    // Render jobs and their helper threads (RenderJobs.h). Helpers start for
    // a prepared block of at least minimumParallelBlock samples, and a block
    // that long renders as jobs.
    static constexpr int maxRenderHelpers = 8;
    static constexpr int minimumParallelBlock = 64;
    // What sharing a block with helpers adds to its span, in nanoseconds: a
    // part for any sharing and a part for each helper woken (the wake-up,
    // tracks moving between cores, the wait for a late helper's job), and
    // the deeper wake-up of helpers that have slept for helperDeepSleep or
    // longer, as they always have between the callbacks of a running app.
    // Measured on a virtual machine, waking a helper after 5 ms of sleep took
    // 24 us on the audio thread and 81 us until the helper ran, against 10
    // and 42 us after 0.2 ms. See helpersThatPay. shareEveryBlock shares every block
    // long enough with every helper, whatever it costs.
    double helperSpanCost = 40'000.0;
    double helperSpanCostEach = 20'000.0;
    double helperWakeCost = 60'000.0;
    double helperDeepSleep = 1'000'000.0;
    bool shareEveryBlock = false;
    std::unique_ptr<JobTable> jobTable; // made at construction
    std::array<std::unique_ptr<HelperThread>, maxRenderHelpers> helpers;

    // This block's track order and which tracks render in it.
    int blockOrder[numTracks] { 0, 1, 2, 3 };
    bool trackRendered[numTracks] {};
    bool trackLate[numTracks] {};
    int lastBarOffset = -1; // the bar line's sample in the last block, -1 none

    // Render clock
    double beatAccumulator = 0.0;
    double engineClock = 0.0; // samples rendered since the last reset
    // The track whose chord walk leads the others (-1 none), chosen at each
    // block start; the editor and the chords panel read it too.
    std::atomic<int> harmonyLeader { -1 };
    bool clockFlags[2] {}; // the beat clock runs; it restarts at 0 in the next block
    bool playEdges[numTracks] {}; // each track's Play state in the previous block

    // Transport
    struct TransportState
    {
        bool running = false;
        bool startedThisBlock = false;
        double anchorPosition = 0.0;
        double anchorClock = 0.0; // engineClock at the anchor
        double lastSamplesPerSixteenth = 0.0;
        std::int32_t startCounter = 0;
        std::int32_t lastStartId = -1;
    };
    TransportState transport;
    std::unique_ptr<TransportInfo> lastTransport; // made at construction
    // The track the editor edits: the sample preview plays its sample and an
    // internal transport start takes its own clock first. Written by the
    // editor's track switch and the state reader, read by the audio thread.
    std::atomic<int> clockTrack { 0 };

    double hostSampleRate = 0.0; // the rate the last preparation was called with
    // The rate the engine renders at; the message thread reads it as the
    // target of a sample's analysis while a preparation may change it.
    std::atomic<double> sampleRate { 44100.0 };
    fx::MasterBus masterBus;

    // Play and the two requests are set by the editor and taken by the block
    // render with atomic exchanges.
    struct SamplePreview
    {
        std::atomic<bool> playing { false };
        std::atomic<std::uint8_t> startRequest { 0 };
        std::atomic<std::uint8_t> stopRequest { 0 };
        double position = 0.0;
        float gain = 0.0f;
        float gainTarget = 0.0f;
        int gainRemaining = 0;
        float gainStep = 0.0f;
        int gainRampLength = 0;
        float lastLeft = 0.0f;
        float lastRight = 0.0f;
        double sourceRate = 0.0;
        int sourceLength = 0;
    };
    SamplePreview preview;

    std::array<juce::AudioBuffer<float>, numTracks> trackOutputs;
    std::atomic<float> inputLevel { 0.0f }; // shown by the waveform display

private:
    bool midiControlEnabled = true;
    const tuning::TuningBlock* tuningInForce = nullptr;

    void seedTracks (EntropyDraw draw) noexcept;

    JUCE_DECLARE_NON_COPYABLE (GranularEngine)
};
} // namespace granular
