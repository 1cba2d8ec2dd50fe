#pragma once

#include <JuceHeader.h>

#include "dsp/AudioTap.h"
#include "engine/GranularEngine.h"
#include "engine/Transport.h"
#include "harmony/Tuning.h"
#include "lookandfeel/SharedTimer.h"
#include "midisync/MidiClockSync.h"
#include "processor/MirrorPublisher.h"
#include "processor/OutputMeters.h"
#include "processor/ParameterSets.h"
#include "processor/SceneMorph.h"
#include "processor/TakeRecorder.h"
#include "platform/SettingsFile.h"
#include "platform/StandaloneServices.h"
#include "core/TrackPattern.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

// The hub of the instrument: it owns all audio-side state and every audio
// block enters here.
class GranularSynthAudioProcessor : public juce::AudioProcessor, private granular::SharedTimer
{
public:
    static constexpr int numTracks = granular::GranularEngine::numTracks;

    GranularSynthAudioProcessor();
    ~GranularSynthAudioProcessor() override;

    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    void releaseResources() override;
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override { return true; }

    const juce::String getName() const override { return "Vesmar Granular"; }
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return false; }
    bool isMidiEffect() const override { return false; }
    double getTailLengthSeconds() const override { return 4.0; }

    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}

    // The saved state (defined in src/processor/SavedState.cpp). Message thread.
    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;
    // The restore itself: empty when the block was restored, else why nothing
    // was (the block is too short, has no saved-state header, is not XML, ...).
    juce::String restoreState (const void* data, int sizeInBytes);

    // Track index clamped to 0..3.
    std::vector<float>& getTrackMarkers (int track);
    granular::TrackPattern& getTrackPattern (int track);
    const std::array<float, 5>& getTrackStyleHits (int track) const;

    // The pattern store (src/processor/TrackPatternStore.cpp), message thread. Every
    // setter clamps, stores the processor copy and posts it to the engine track;
    // track indices are clamped to 0..3.
    void setTrackPattern (int track, const granular::TrackPattern& pattern);
    void setTrackMarkers (int track, std::vector<float> positions);
    void setTrackStyleHits (int track, const std::array<float, 5>& hits);
    void setTrackStyleHit (int track, int index, float value);
    int setEvenTrackMarkers (int track, int count, float start, float end);
    std::vector<float> getSampleHitPositions (int track, float start, float end) const;
    bool parseSequenceGrid (int track, const juce::String& text);

    // The nine pattern strings of a track (field numbers 0..8 of
    // granular::state::patternFields); a field outside them does nothing.
    void decodeTrackPattern (int track, int field, const juce::String& text);
    juce::String encodeTrackPattern (int track, int field) const;

    // Sample loading into a track: the hook the state reader and presets call
    // (src/processor/SampleLoadHook.cpp). True when the file became the track's sample.
    bool loadSampleIntoTrack (const juce::File& file, int track);
    // Why the last load into a track succeeded or not; everything but
    // analysisRefused and readFailed is found before any audio is read.
    // granular::describeSampleLoadResult words it for the user.
    enum class SampleLoadResult
    {
        loaded,
        unusableName, // the path is not valid UTF-8
        notAFile, // not absolute, missing, a folder, a pipe, a device or a socket
        wrongExtension, // not .wav, .aif, .aiff, .flac, .mp3 or .ogg
        notAudio, // no reader for it (its header does not match its extension)
        unsupportedRate, // outside 1,000..768,000 Hz
        noAudio, // no channels or fewer than 4 frames
        damaged, // holds less audio than its header says
        tooLarge,
        outOfMemory,
        readFailed,
        analysisRefused,
    };
    SampleLoadResult getLastSampleLoadResult() const noexcept { return lastSampleLoadResult; }
    // The track plays no sample; the analysis record stays owned by the track.
    void clearTrackSample (int track) noexcept;
    std::array<juce::String, numTracks> trackSampleNames;
    std::array<juce::String, numTracks> trackSamplePaths;
    // The paths of the samples the last restore found no file at, by track
    // (empty for the others); the editor takes them once to say so.
    std::array<juce::String, numTracks> takeSamplesNotFound();
    // Loads into the active track; with detectTempo 1 the loop tempo found in
    // the file's acid chunk or name sets bpm. True when the sample loaded.
    bool loadSample (const juce::File& file, int detectTempo);

    // Tuning text loading (src/state/TuningText.cpp), message thread. True when
    // the text parsed and became the file tuning; otherwise the parser's message.
    bool loadTuningText (const juce::String& fileName, const juce::String& text, juce::String& errorMessage,
                         bool selectFileMode);
    juce::String tuningFileName;
    juce::String tuningFileText;
    // Every block loaded since construction; freed only with the processor, so
    // the audio side may hold any pointer it took.
    std::vector<std::unique_ptr<granular::tuning::TuningBlock>> fileTuningBlocks;
    std::atomic<const granular::tuning::TuningBlock*> fileTuning { nullptr };

    // Preset apply (src/processor/PresetApply.cpp), message thread.
    using SavedParameterValues = std::vector<std::pair<juce::RangedAudioParameter*, float>>;
    SavedParameterValues snapshotParameters (const std::function<bool (const juce::String&)>& predicate) const;
    static void restoreParameters (const SavedParameterValues& values);
    void applyPresetState (const juce::ValueTree& preset, const std::function<void()>& sampleStep);
    static bool isSessionParameter (const juce::String& id);
    static bool isKeptOnPresetLoad (const juce::String& id);
    static bool isSourceModeParameter (const juce::String& id);

    // User preset files (src/processor/PresetLoadSave.cpp), message thread. Load gives a
    // granular::presets::PresetMessage code; save gives 0 or 5.
    int loadPresetFile (const juce::File& file);
    int savePresetFile (const juce::File& file);
    // The sample step of a preset load: loads the companion or removes the sample.
    std::function<void()> loadPresetSample (bool needsSample, const juce::File& companion);
    bool lastPresetSampleFailed = false;

    // Sequence files (src/processor/SequenceLoadSave.cpp), message thread: a
    // granular::state::SequenceFileResult. An empty path does nothing (0).
    int loadSequenceFile (const juce::File& file);
    int saveSequenceFile (const juce::File& chosen);

    // Application settings (src/processor/Settings.cpp), message thread.
    juce::File getLastSampleDirectory();
    void setLastSampleDirectory (const juce::String& path);
    bool getWindowMaximisedSetting();
    int getDimPercentSetting();

    // Render-helper mode: the editor's options menu sets one of the two flags,
    // writes both to the settings file and then applies them. Message thread.
    void applyCpuCoreSettings();
    // Reads the two flags from the user settings file (defaults: two cores on
    // machines with at least four physical cores, multiple cores off).
    void loadCpuCoreSettings();
    int getPhysicalCoreCount() const;
    void setCpuCoreCountOverride (int cores) { cpuCoreCountOverride = cores; } // 0 = detect
    int getAppliedHelperMode() const { return appliedHelperMode; }
    bool useTwoCpuCores = false;
    bool useMultipleCpuCores = false;

    // The smallest display-derived scale across the displays (areas in logical
    // pixels at the current global scale), never below 1; 1 when none is given.
    static float computeGlobalScaleFactor (const juce::Array<juce::Rectangle<int>>& displayAreas, float currentScale);

    granular::platform::SettingsFile* getUserSettings() { return userSettings.get(); }
    granular::platform::StandaloneServices& getStandaloneServices() const
    {
        return granular::platform::getStandaloneServices();
    }

    juce::AudioProcessorValueTreeState& getValueTreeState() { return apvts; }
    granular::GranularEngine& getEngine() { return engine; }
    granular::MidiClockSync& getMidiClockSync() { return midiClockSync; }
    granular::LoudnessMeter& getLoudnessMeter() { return loudnessMeter; }
    granular::AudioTap& getSpectrumTap() { return spectrumTap; }
    granular::AudioTap& getScopeTap() { return scopeTap; }
    granular::TakeRecorder& getTakeRecorder() { return takeRecorder; }
    // Starts a take of the output in a new file of the takes folder (message
    // thread); false, with recording left off, when none could be started.
    // recordedTrack is the active track when the take started.
    bool startRecording();
    static juce::File getTakeFolder();
    int recordedTrack = 0;
    // Brings every track's shared source in line with its freeze source slot
    // (the 150 ms timer, and the editor at once when the freeze source changes).
    void shareTrackSources();
    const granular::tuning::TuningBlock& getTuning() const { return tuning; }
    juce::AudioFormatManager& getFormatManager() { return formatManager; }

    // The longest block processing time since the last call, in ms (the
    // editor's 10 Hz timer takes it).
    double takeMaxBlockTimeMs() noexcept { return maxBlockTimeMs.exchange (0.0); }
    // Raises `maximum` to `value` when larger; lock-free, any thread.
    static void raiseMaximum (std::atomic<double>& maximum, double value) noexcept;
    // The tempo the tracks follow while global sync is on, 20..300 BPM: a
    // followed clock's tempo (when above 0), else the host's when asked for and
    // valid, else the tempo captured when sync came on, else globalBpm.
    static float resolveSyncTempo (bool useHostTempo, double hostTempoBpm, float capturedBpm, float globalBpm,
                                   float clockTempo) noexcept;
    double getBlockDurationSeconds() const noexcept { return blockDurationSeconds.load (std::memory_order_relaxed); }

    // The rounds of the block render, for tests: called with the offset and
    // length of every sub-block just before the engine renders it.
    using SubBlockProbe = void (*) (void* context, int start, int length);
    void setSubBlockProbe (SubBlockProbe probe, void* context) noexcept
    {
        subBlockProbe = probe;
        subBlockProbeContext = context;
    }

    // A display's request to move a track's playhead: written by the message
    // thread (sequence odd while it writes), taken once by the next block.
    struct PositionJumpMailbox
    {
        std::atomic<int> sequence { 0 };
        std::atomic<float> position { 0.0f };
        std::atomic<std::uint64_t> analysisId { 0 };
        std::atomic<int> generation { 0 };

        void post (float newPosition, std::uint64_t newAnalysisId, int newGeneration) noexcept;
    };
    PositionJumpMailbox& getPositionJumpMailbox (int track);

    // Set while the preset, state, track-switch and live-input code replaces
    // parameter values; the block then leaves the parameters alone.
    std::atomic<bool> parametersBusy { false };
    std::atomic<int> activeTrack { 0 };
    std::atomic<int> audioActiveTrack { 0 }; // set after activeTrack
    std::array<std::atomic<int>, numTracks> parameterGenerations {};
    std::array<std::atomic<std::uint8_t>, numTracks> liveInputResetRequests {};
    // Raised by the message thread after it rewrote a track's sound (leaving
    // Live Input, a preset, a restored state); the block's pull takes each with
    // an exchange and has the engine reset that track's modulation once.
    std::array<std::atomic<bool>, numTracks> modulationResetRequests {};
    std::atomic<int> sceneLock { 0 }; // 0 = free
    std::atomic<float> capturedTempo { 0.0f }; // 0 = none; handed to globalBpm by the timer

    // Per-track parameter sets (TrackParameters.cpp). The parameters hold the
    // active track's values; every other track's sound is its stored tree.
    // Track and route numbers outside their ranges, negative ones included,
    // are ignored (reads give the fallback).
    float readLiveParameter (const char* parameterId) const;
    // The edited track, clamped, into `activeTrack`, the audio thread's copy
    // and the engine's (which the sample preview and the transport read).
    void setEditedTrack (int track) noexcept;
    float getTrackParameterValue (int track, const juce::String& parameterId, float fallback) const;
    void setTrackParameterValue (int track, const juce::String& parameterId, float value);
    void setRouteMode (int track, int route, int viaSource) noexcept;
    std::array<juce::ValueTree, numTracks> trackParameterTrees;

    // A track's value of a parameter, falling back to the parameter's default.
    // Message thread.
    struct TrackParameterReader
    {
        const GranularSynthAudioProcessor* processor = nullptr;
        int track = 0;
        float operator() (const char* parameterId) const;
        granular::ValueReader reader() const noexcept;
    };

    // Scene cells and scene morph (SceneMorph.cpp). Cells, positions and the
    // morph state are touched only while sceneLock is held.
    void captureSceneCell (granular::SceneCell& cell, const granular::ValueReader& reader) const noexcept;
    granular::SceneCell blendSceneCells (int track, float x, float y) const noexcept;
    static float blendSceneValue (float a, float b, float c, float d, float x, float y,
                                  const juce::RangedAudioParameter* parameter) noexcept;
    float sumSourceModulation (int track, float lfo2, float drift, float cloudEnv, float random,
                               float cloudEnv2) const noexcept;
    float routeModulationAmount (int track, int source, int destination, float amount) const noexcept;
    float modulatedMorphPosition (int track, float position, int destination,
                                  const std::array<float, granular::modulation::numSources>& amounts) const noexcept;
    void applyMorphToTrack (int track, float x, float y) noexcept;
    void updateInactiveTrackMorphs (int activeTrackIndex) noexcept;
    void resetActiveTrackScenes() noexcept;
    std::array<std::array<granular::SceneCell, granular::scene::numCells>, numTracks> sceneCells {};
    std::array<std::array<float, 2>, numTracks> morphPosition {};
    std::array<std::atomic<bool>, numTracks> morphSnap {};
    granular::scene::MorphState morphState;
    std::array<std::atomic<bool>, numTracks> morphRoutesFromScenes {};
    // The parameters of the scene values, in scene order, found once: the
    // blend of a value on a skewed range runs along its range.
    std::array<juce::RangedAudioParameter*, (size_t) granular::params::numSceneValues> sceneParameters {};

    // Publishing into the track mirrors (MirrorPublisher.cpp). The caller of
    // publishTrackParameters holds sceneLock; the active track's publish runs
    // on the audio thread, the stored one on the message thread and takes the
    // lock itself (nothing for the active track or a bad number).
    // liveInputs: the values `reader` reads, given by the active track's
    // publish, which leaves the mirror alone when they are what it last wrote.
    void publishTrackParameters (int track, const granular::ValueReader& reader,
                                 const granular::publish::Inputs* liveInputs = nullptr) noexcept;
    void publishActiveTrackParameters (int track) noexcept;
    void publishStoredTrackParameters (int track);
    // The mirror slots of one stored value of a track that is not active
    // (message thread); a value that steers the track's morph waits for the
    // track's next full publish.
    void publishStoredTrackValue (int track, const juce::String& parameterId);

    // The 150 ms timer's work, in its order (the timer calls it every tick).
    void runHousekeeping();

    // One line of the diagnostics log for a fault triple at a local time, in
    // the log's exact form, "\r\n" included.
    static juce::String formatDiagnosticsLine (const juce::Time& time, int stage, std::uint64_t selfHeals,
                                               std::uint64_t bodyContained);
    static juce::File getDiagnosticsLogFile();
    // The line written once when the render helpers could not take the
    // realtime priority that follows the audio thread's.
    static juce::String formatHelperPriorityLine (const juce::Time& time);

    // MIDI learn and mapped controllers (MidiHandling.cpp), message thread.
    void beginMidiLearn (const juce::String& targetId);
    void cancelMidiLearn();
    bool completeMidiLearn();
    bool isMidiLearnArmed() const noexcept { return midiLearnArmed.load(); }
    const juce::String& getMidiLearnTarget() const noexcept { return midiLearnTarget; }
    void removeMidiMappingsForTarget (const juce::String& targetId);
    void setLastTouchedParameter (const juce::String& parameterId);
    static juce::String makeTrackVolumeTargetId (int track);
    static int pseudoTargetKind (const juce::String& targetId);
    void applyPendingTrackVolumes();

    // One controller number's mapping. The audio thread reads a slot's kind and
    // parameter once per message while the message thread may rewrite the slot,
    // so every field the audio thread touches is atomic.
    struct MidiLearnSlot
    {
        std::atomic<juce::RangedAudioParameter*> parameter { nullptr };
        juce::String targetId; // message thread only
        std::atomic<bool> pickedUp { false };
        std::atomic<float> lastValue { -1.0f };
        std::atomic<int> kind { 0 }; // 0 parameter, 1..4 volume of track kind - 1, 100 last touched
    };
    static constexpr int lastTouchedKind = 100;
    const MidiLearnSlot& getMidiLearnSlot (int controller) const noexcept
    {
        return midiLearnTable[(size_t) juce::jlimit (0, 127, controller)];
    }

    struct MidiNoteState
    {
        struct Slot
        {
            int note = -1;
            int stamp = 0;
        };
        std::array<int, 128> counters {};
        int heldCount = 0;
        std::array<Slot, numTracks> slots {};
        int stampCounter = 0;
    };
    const MidiNoteState& getMidiNoteState() const noexcept { return midiNoteState; }

    // Parameter builders, ranges and value laws (ParameterBuilders.cpp).
    static juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();
    static juce::ParameterID makeParameterId (const juce::String& id);
    static std::unique_ptr<juce::AudioParameterFloat>
        makeFloatParameter (const juce::ParameterID& id, const juce::String& name, juce::NormalisableRange<float> range,
                            float defaultValue, juce::AudioParameterFloatAttributes attributes = {});
    static std::unique_ptr<juce::AudioParameterBool> makeBoolParameter (const juce::ParameterID& id,
                                                                        const juce::String& name, bool defaultValue);
    static std::unique_ptr<juce::AudioParameterChoice>
        makeChoiceParameter (const juce::ParameterID& id, const juce::String& name, const juce::StringArray& choices,
                             int defaultIndex, juce::AudioParameterChoiceAttributes attributes = {});
    static std::unique_ptr<juce::AudioParameterInt>
        makeIntParameter (const juce::ParameterID& id, const juce::String& name, int minimum, int maximum,
                          int defaultValue, juce::AudioParameterIntAttributes attributes = {});
    static juce::NormalisableRange<float> makeFaderLawRange();
    static juce::NormalisableRange<float> makeSliceCountRange();
    static juce::AudioParameterFloatAttributes makeDecibelAttributes();
    static juce::StringArray makeRandomRateChoices();
    static void installIntervalSnapping (juce::AudioParameterFloat& parameter);

private:
    // The steps of restoreState (SavedState.cpp), message thread.
    using PatternsAfterLoad = std::array<std::array<juce::String, 3>, numTracks>;
    void clearTracksForRestore();
    void restoreTrackSets (juce::ValueTree& tree);
    int restoreActiveTrack (const juce::ValueTree& tree);
    PatternsAfterLoad restoreTrackPatterns (juce::ValueTree& tree);
    void restoreMidiMappings (const juce::ValueTree& tree);
    void restoreTuning (const juce::ValueTree& tree);
    void restoreParameters (juce::ValueTree& tree, int active);
    void restoreTrackSamples (const PatternsAfterLoad& afterLoad);
    std::array<juce::String, numTracks> samplesNotFound;
    void restoreTempoSync (bool hasGlobalBpm);

    void timerCallback() override;
    void applyGlobalScaleFactor();
    void pullGlobalParameters() noexcept;
    const granular::tuning::TuningBlock* tuningInForce() const noexcept;
    void readHostTransport() noexcept;
    float currentValue (std::atomic<float>* value, float fallback) const noexcept;

    // Hooks of the subsystems that are wired in around the block.
    // The 150 ms timer's jobs (Housekeeping.cpp), message thread.
    void handOverCapturedTempo();
    void keepForcedGlobalSync();
    void reanalyseAfterRateChange();
    void appendDiagnosticsLine();
    void appendHelperPriorityLine();
    // MIDI notes and mapped controllers (MidiHandling.cpp), audio thread.
    bool isMidiControlEnabled() noexcept;
    void handleMidiMessage (const juce::MidiMessage& message, int samplePosition) noexcept;
    void applyMidiCcToParameter (int controller, juce::RangedAudioParameter& parameter, int value) noexcept;
    void applyNoteSlots() noexcept;
    void clearNoteBookkeeping (bool clearAgeStamps) noexcept;
    void runClockFollower (double arrivalTime, int numSamples, double sampleRate) noexcept;
    void prepareOutputMeters (double rate) { loudnessMeter.prepare (rate); }
    void clearRecordingFlag() noexcept { takeRecorder.clearRecordingFlag(); }
    void stopTakeOnDestruction() {} // the recorder stops and cleans up its own take when it goes
    void feedTakeRecorder (const juce::AudioBuffer<float>& buffer, int numSamples, int numChannels) noexcept
    {
        if (takeRecorder.isRecording())
            takeRecorder.writeRecordingBlock (buffer, numSamples, numChannels);
    }
    void feedAudioTaps (const float* left, const float* right, int numSamples) noexcept
    {
        spectrumTap.push (left, right, numSamples);
        scopeTap.push (left, right, numSamples);
    }
    void feedOutputMeters (const float* left, const float* right, int numSamples) noexcept
    {
        loudnessMeter.processBlock (left, right, numSamples);
    }

    // Members in construction order.
    std::array<std::vector<float>, numTracks> trackMarkers;
    std::array<std::array<float, 5>, numTracks> trackStyleHits;
    std::array<granular::TrackPattern, numTracks> trackPatterns {};

    std::atomic<double> blockDurationSeconds { 512.0 / 48000.0 };
    std::atomic<double> maxBlockTimeMs { 0.0 };

    juce::AudioProcessorValueTreeState apvts;
    granular::GranularEngine engine;
    juce::AudioFormatManager formatManager;
    SampleLoadResult lastSampleLoadResult = SampleLoadResult::loaded;
    SampleLoadResult readSampleIntoTrack (const juce::File& file, int track);
    std::unique_ptr<granular::platform::SettingsFile> userSettings;

    int cpuCoreCountOverride = 0;
    int appliedHelperMode = -1;

    granular::MidiClockSync midiClockSync;
    granular::tuning::TuningBlock tuning = granular::tuning::makeJustTuningBlock();

    // Output meters, audio taps and the take recorder.
    granular::LoudnessMeter loudnessMeter;
    granular::AudioTap spectrumTap;
    granular::AudioTap scopeTap;
    granular::TakeRecorder takeRecorder;

    // Clock and timing state of the block.
    granular::GranularEngine::TransportInfo transportInfo;
    float effectiveTempo = 120.0f;
    std::array<int, numTracks> lastSeenGenerations {};
    std::array<PositionJumpMailbox, numTracks> positionJumps;
    std::array<int, numTracks> lastAcceptedJumpSequence {};
    int preparedBlockSize = 0; // 0 until prepared

    bool lastAppliedMidiControl = true;

    // The fault triple last written to the diagnostics log.
    int loggedStage = -1;
    std::uint64_t loggedSelfHeals = 0;
    std::uint64_t loggedBodyContained = 0;
    bool helperPriorityLogged = false;

    // MIDI notes, mapped controllers and learn.
    std::array<MidiLearnSlot, 128> midiLearnTable;
    std::array<std::atomic<float>, numTracks> pendingTrackVolumes;
    juce::RangedAudioParameter* mainCloudVolumeParameter = nullptr;
    juce::RangedAudioParameter* bpmParameter = nullptr;
    juce::RangedAudioParameter* globalBpmParameter = nullptr;
    std::atomic<juce::RangedAudioParameter*> lastTouchedParameter { nullptr };
    std::atomic<bool> midiLearnArmed { false };
    juce::String midiLearnTarget;
    std::atomic<int> capturedController { -1 };
    MidiNoteState midiNoteState;
    std::atomic<float>* midiControlEnabledValue = nullptr;
    bool cachedMidiControlEnabled = true;

    // Host transport and the global-sync capture.
    double hostTempo = 120.0;
    std::atomic<bool> hostTempoValid { false };
    bool hostWasPlaying = false;
    bool wasSynced = false;
    bool capturedHostTempoSwitch = false;

    // Parameter values the block reads (null when the layout lacks one).
    std::atomic<float>* bpmValue = nullptr;
    std::atomic<float>* globalBpmValue = nullptr;
    std::atomic<float>* globalSyncValue = nullptr;
    std::atomic<float>* densitySyncHostTempoValue = nullptr;
    std::atomic<float>* tuningModeValue = nullptr;
    struct GlobalValue
    {
        std::atomic<float>* value = nullptr;
        float fallback = 0.0f;
        int slot = -1;
    };
    std::array<GlobalValue, granular::parametersets::numGlobalRows> masterValues {};

    // Handles of every parameter the active track's publish reads, and the
    // play-head tempo of the last block (0: none) for the stored publishes.
    granular::LiveParameterTable liveParameters;
    granular::PublishMemo activePublish;
    std::atomic<float> lastPlayHeadTempo { 0.0f };
    void bindTrackParameters();
    void bindMidiHandling();

    SubBlockProbe subBlockProbe = nullptr;
    void* subBlockProbeContext = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GranularSynthAudioProcessor)
};
