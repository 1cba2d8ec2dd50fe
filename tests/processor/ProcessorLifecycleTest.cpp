/*
 * Builds a plugin processor, prepares it, pushes short audio and MIDI blocks through processBlock,
 * and compares what the processor and its engine expose afterwards with tables of expected values.
 * The fixture redirects the special folders before a test body constructs a processor and undoes
 * that once the body's processors are gone, so the settings file lives and dies with one test.
 * Control mostly runs construct, prepareToPlay, change a parameter, flag or mailbox, processBlock,
 * then read the engine, because such changes reach the engine only when a block pulls them in. The
 * static helpers for tempo, scale and block time are tested without a processor.
 */
#include "processor/PluginProcessor.h"

#include "SoundMeasures.h"
#include "analysis/SampleAnalysis.h"
#include "engine/Track.h"
#include "platform/FolderProvider.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>
#include "support/TempFolder.h"

namespace
{
// Every processor test runs with the special folders redirected, so no test
// reads or writes the user's own settings.
class ProcessorTest : public ::testing::Test
{
protected:
    // Has to finish before a processor is constructed, since the processor opens its settings file
    // under the redirected folder. A fatal failure here makes GoogleTest skip the test body, so no
    // test runs without the redirection.
    void SetUp() override
    {
        root = vesmar::test::makeTempFolder ("vesmar_processor_test");
        ASSERT_TRUE (root.createDirectory());
        granular::platform::redirectSpecialFolders (root);
    }

    // Processors are locals of the test bodies, so they are already destroyed here and have had
    // their chance to save settings into the folder. The redirection ends before the folder is
    // deleted, so it never points at a folder that is gone.
    void TearDown() override
    {
        granular::platform::redirectSpecialFolders ({});
        root.deleteRecursively();
    }

    juce::File settingsFile() const { return root.getChildFile ("AppData/Vesmar Granular/Vesmar Granular.settings"); }

    juce::File root;
};

// A one-second mono tone at 48 kHz, for the tests that need a sample.
juce::File writeTone (const juce::File& folder)
{
    // The sine advances 0.05 radians per sample, which is about 382 Hz at 48 kHz (0.05 * 48000 / 2
    // pi), with a peak of 0.5. A failed write gives back an empty File instead of the path.
    const auto file = folder.getChildFile ("tone.wav");
    juce::AudioBuffer<float> tone (1, 48000);
    for (int i = 0; i < tone.getNumSamples(); ++i)
        tone.setSample (0, i, 0.5f * (float) std::sin (0.05 * i));
    return vesmar::test::writeWav (file, tone, 48000.0) ? file : juce::File();
}

// Position jumps are posted with this id so that a jump can be tied to the sample it was meant
// for. A track with no analysis reports 0.
std::uint64_t sampleId (GranularSynthAudioProcessor& processor, int track)
{
    const auto* analysis = processor.getEngine().track (track).analysis.current();
    return analysis != nullptr ? analysis->analysisId : 0;
}

// Reads only the first of the track's playheads, as a fraction of the sample: on the one-second
// tone, 0.25 is sample 12000.
double playhead (GranularSynthAudioProcessor& processor, int track)
{
    return processor.getEngine().track (track).timing.playheads[0];
}

// Highest absolute sample over all channels, so a negative peak counts as much as a positive one.
// A buffer without channels gives 0.
float magnitude (const juce::AudioBuffer<float>& buffer)
{
    float peak = 0.0f;
    for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
        peak = juce::jmax (peak, buffer.getMagnitude (channel, 0, buffer.getNumSamples()));
    return peak;
}
} // namespace

// The single 1.0 written to the input must not come out again: with no sample loaded and no notes,
// the block has to replace its input with exact zeros. This getMagnitude overload scans both
// channels.
TEST_F (ProcessorTest, ConstructsPreparesAndRendersSilence)
{
    auto processor = std::make_unique<GranularSynthAudioProcessor>();
    processor->prepareToPlay (48000.0, 256);
    juce::AudioBuffer<float> buffer (2, 256);
    buffer.setSample (0, 0, 1.0f);
    juce::MidiBuffer midi;
    processor->processBlock (buffer, midi);
    EXPECT_EQ (buffer.getMagnitude (0, 256), 0.0f);
    processor->releaseResources();
}

TEST_F (ProcessorTest, IsBuiltWithItsBusesStateAndSettingsFile)
{
    auto processor = std::make_unique<GranularSynthAudioProcessor>();

    ASSERT_EQ (processor->getBusCount (true), 1);
    ASSERT_EQ (processor->getBusCount (false), 1);
    EXPECT_EQ (processor->getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (processor->getBus (false, 0)->getName(), "Output");
    EXPECT_EQ (processor->getBus (true, 0)->getCurrentLayout(), juce::AudioChannelSet::stereo());
    EXPECT_EQ (processor->getBus (false, 0)->getCurrentLayout(), juce::AudioChannelSet::stereo());
    EXPECT_TRUE (processor->getBus (true, 0)->isEnabled());

    EXPECT_EQ (processor->getValueTreeState().state.getType().toString(), "PARAMETERS");
    EXPECT_EQ (processor->getName(), "Vesmar Granular");
    EXPECT_EQ (processor->getTailLengthSeconds(), 4.0);
    EXPECT_TRUE (processor->acceptsMidi());
    EXPECT_FALSE (processor->producesMidi());

    ASSERT_NE (processor->getUserSettings(), nullptr);
    EXPECT_EQ (processor->getUserSettings()->getFile(), settingsFile());
    EXPECT_NE (processor->getFormatManager().findFormatForFileExtension ("wav"), nullptr);
    // The fixture installs no standalone services, so the processor must still hand out an object
    // that can be asked, one that reports itself as unavailable.
    EXPECT_FALSE (processor->getStandaloneServices().isAvailable());

    // Outside the standalone app no render-helper mode is applied.
    EXPECT_EQ (processor->getAppliedHelperMode(), -1);
}

// The inner scope destroys the first processor, so the value has to be on disk before the second
// one is built. The second read uses false as its default, so a true can only have come from the
// file.
TEST_F (ProcessorTest, SettingsSurviveTheProcessor)
{
    {
        auto processor = std::make_unique<GranularSynthAudioProcessor>();
        processor->getUserSettings()->setValue ("useMultipleCpuCores", true);
    }
    ASSERT_TRUE (settingsFile().existsAsFile());
    auto processor = std::make_unique<GranularSynthAudioProcessor>();
    EXPECT_TRUE (processor->getUserSettings()->getBoolValue ("useMultipleCpuCores", false));
}

TEST_F (ProcessorTest, PreparesWithFallbacksForAbsurdDevices)
{
    struct Case
    {
        // The first four fields are what the device claims, the last three what the engine must
        // make of it. A rate of 0 or -1 becomes 44100, a block of 0 or -64 becomes 1 sample, and
        // the track buffers get 1 channel only where the device has a single output.
        double rate;
        int block;
        int inputs;
        int outputs;
        double engineRate;
        int bufferChannels;
        int bufferSamples;
    };
    // An output can never be disabled (only mono or stereo is accepted), so the
    // fewest channels a device can give is no input and one output.
    const Case cases[] = {
        { 48000.0, 256, 2, 2, 48000.0, 2, 256 },
        { 0.0, 0, 0, 1, 44100.0, 1, 1 },
        { -1.0, -64, 2, 2, 44100.0, 2, 1 },
        { 192000.0, 4096, 0, 2, 192000.0, 2, 4096 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.rate) + " Hz, " + juce::String (c.block) + " samples");
        auto processor = std::make_unique<GranularSynthAudioProcessor>();
        processor->setPlayConfigDetails (c.inputs, c.outputs, c.rate, c.block);
        ASSERT_EQ (processor->getTotalNumInputChannels(), c.inputs);
        ASSERT_EQ (processor->getTotalNumOutputChannels(), c.outputs);
        processor->prepareToPlay (c.rate, c.block);

        auto& engine = processor->getEngine();
        EXPECT_EQ (engine.sampleRate, c.engineRate);
        // The rate as the host gave it is kept unchanged, even 0 or -1; only the engine's and the
        // master bus's working rates take the fallback.
        EXPECT_EQ (engine.hostSampleRate, c.rate);
        EXPECT_EQ (engine.masterBus.sampleRate, c.engineRate);
        for (const auto& output : engine.trackOutputs)
        {
            EXPECT_EQ (output.getNumChannels(), c.bufferChannels);
            EXPECT_EQ (output.getNumSamples(), c.bufferSamples);
        }
        // The reported latency is derived from the master bus look-ahead, which may differ with
        // the engine rate, so the expectation reads it from the engine instead of fixing a number
        // per case.
        EXPECT_EQ (processor->getLatencySamples(), engine.masterBus.lookAheadSamples + 16);

        // A block of any size still renders, in pieces the engine is sized for.
        juce::AudioBuffer<float> buffer (juce::jmax (c.inputs, c.outputs), 300);
        // AudioBuffer does not zero its memory on construction, so it is cleared before the one
        // test sample is set. The 300 samples exceed the prepared size in the first three cases:
        // prepared for 256 they take two pieces (256 and 44), prepared for 1 they take 300.
        buffer.clear();
        buffer.setSample (0, 7, 0.5f);
        juce::MidiBuffer midi;
        processor->processBlock (buffer, midi);
        EXPECT_EQ (magnitude (buffer), 0.0f);
        processor->releaseResources();
    }
}

// The second prepare uses a smaller block than the first, so the track buffers must come down from
// 512 to 128 samples instead of keeping the larger size. The count starts after both prepares, so
// only the release has to do without allocations.
TEST_F (ProcessorTest, PreparesAgainAndReleasesWithoutAllocating)
{
    auto processor = std::make_unique<GranularSynthAudioProcessor>();
    processor->prepareToPlay (44100.0, 512);
    processor->releaseResources();
    processor->prepareToPlay (96000.0, 128);
    EXPECT_EQ (processor->getEngine().sampleRate, 96000.0);
    EXPECT_EQ (processor->getEngine().trackOutputs[3].getNumSamples(), 128);

    vesmar::test::AllocationCounter allocations;
    processor->releaseResources();
    EXPECT_EQ (allocations.count(), 0u);
}

TEST_F (ProcessorTest, RendersWithoutAllocatingAfterPrepare)
{
    auto processor = std::make_unique<GranularSynthAudioProcessor>();
    processor->prepareToPlay (48000.0, 256);
    juce::AudioBuffer<float> buffer (2, 256);
    juce::MidiBuffer midi;
    // The events cover a note at the block start, one inside the block and a note-off at 300, past
    // the end of a 256-sample block. The first block is therefore cut into 100 and 156 samples, so
    // the split path has run once before counting begins.
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, 0.8f), 0);
    midi.addEvent (juce::MidiMessage::noteOn (1, 64, 0.8f), 100);
    midi.addEvent (juce::MidiMessage::noteOff (1, 60), 300);
    processor->processBlock (buffer, midi); // first block outside the count

    vesmar::test::AllocationCounter allocations;
    for (int block = 0; block < 4; ++block)
        processor->processBlock (buffer, midi);
    // Longer than the prepared 256 samples, so the block has to be rendered in several pieces, and
    // that path must not allocate either.
    juce::AudioBuffer<float> longBlock (2, 1000);
    processor->processBlock (longBlock, midi);
    EXPECT_EQ (allocations.count(), 0u);
}

namespace
{
// Collects the pieces processBlock renders. The probe is a plain function pointer, so the log
// travels as the untyped context and must outlive the blocks it records. Both vectors grow
// together, one entry per piece, and growing them allocates, which is why the allocation tests do
// not install this probe.
struct SubBlockLog
{
    std::vector<int> starts;
    std::vector<int> lengths;

    static void record (void* context, int start, int length)
    {
        auto* log = static_cast<SubBlockLog*> (context);
        log->starts.push_back (start);
        log->lengths.push_back (length);
    }
};
} // namespace

// A message cuts the block only if it lies strictly inside it, and two at one position cut once.
// The prepared size then limits each piece, counted anew from the last cut: 1000 samples with a
// note at 300 give 256 and 44 up to the note, then 256, 256 and 188. Prepared for 0 samples, the
// limit is 1; an empty block renders no piece at all.
TEST_F (ProcessorTest, CutsSubBlocksAtMidiPositionsAndAtThePreparedSize)
{
    struct Case
    {
        const char* name;
        int preparedBlock;
        int blockLength;
        std::vector<int> messagePositions;
        std::vector<int> expectedLengths;
    };
    const Case cases[] = {
        { "no MIDI", 256, 256, {}, { 256 } },
        { "note at 0 comes before the block", 256, 256, { 0 }, { 256 } },
        { "negative position", 256, 256, { -5 }, { 256 } },
        { "note at 100 splits", 256, 256, { 100 }, { 100, 156 } },
        { "two notes at one position", 256, 256, { 100, 100 }, { 100, 156 } },
        { "two positions", 256, 256, { 10, 200 }, { 10, 190, 56 } },
        { "at the end", 256, 256, { 256 }, { 256 } },
        { "beyond the end", 256, 256, { 900 }, { 256 } },
        { "empty block", 256, 0, { 5 }, {} },
        { "longer than prepared", 256, 1000, {}, { 256, 256, 256, 232 } },
        { "longer than prepared, with MIDI", 256, 1000, { 300 }, { 256, 44, 256, 256, 188 } },
        { "prepared for no samples", 0, 4, {}, { 1, 1, 1, 1 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto processor = std::make_unique<GranularSynthAudioProcessor>();
        processor->prepareToPlay (48000.0, c.preparedBlock);
        SubBlockLog log;
        processor->setSubBlockProbe (&SubBlockLog::record, &log);

        juce::AudioBuffer<float> buffer (2, c.blockLength);
        juce::MidiBuffer midi;
        for (const int position : c.messagePositions)
            midi.addEvent (juce::MidiMessage::noteOn (1, 60, 0.5f), position);
        processor->processBlock (buffer, midi);

        EXPECT_EQ (log.lengths, c.expectedLengths);
        // Each piece must start where the one before it ended, so the pieces cover the block
        // without gaps or overlaps. For lengths 10, 190 and 56 the starts are 0, 10 and 200.
        int expectedStart = 0;
        for (size_t i = 0; i < log.starts.size(); ++i)
        {
            EXPECT_EQ (log.starts[i], expectedStart);
            expectedStart += log.lengths[i];
        }
    }
}

// Silence alone could also come from an engine that ran and produced nothing. The empty log shows
// that no piece was rendered, and the 1.0 on the input shows that the buffer is actively cleared.
TEST_F (ProcessorTest, StaysSilentBeforePrepare)
{
    auto processor = std::make_unique<GranularSynthAudioProcessor>();
    SubBlockLog log;
    processor->setSubBlockProbe (&SubBlockLog::record, &log);
    juce::AudioBuffer<float> buffer (2, 64);
    buffer.setSample (1, 3, 1.0f);
    juce::MidiBuffer midi;
    processor->processBlock (buffer, midi);
    EXPECT_EQ (magnitude (buffer), 0.0f);
    EXPECT_TRUE (log.lengths.empty());
}

// The stored value changes only when the elapsed time is greater: 2.5 against a stored 5.0 leaves
// 5.0, while 1.0001 replaces 1.0.
TEST (ProcessorBlockTime, MaximumOnlyRises)
{
    struct Case
    {
        double stored;
        double elapsed;
        double expected;
    };
    const Case cases[] = { { 0.0, 2.5, 2.5 }, { 5.0, 2.5, 5.0 }, { 2.5, 2.5, 2.5 }, { 1.0, 1.0001, 1.0001 } };
    for (const auto& c : cases)
    {
        std::atomic<double> maximum { c.stored };
        GranularSynthAudioProcessor::raiseMaximum (maximum, c.elapsed);
        EXPECT_EQ (maximum.load(), c.expected);
    }
}

TEST_F (ProcessorTest, BlockTimeIsTakenByExchange)
{
    auto processor = std::make_unique<GranularSynthAudioProcessor>();
    processor->prepareToPlay (48000.0, 512);
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;

    // Preparing must not count as block time, so the maximum is still 0 before the first block.
    // Taking the value also resets it to 0, which the second take below relies on.
    EXPECT_EQ (processor->takeMaxBlockTimeMs(), 0.0);
    processor->processBlock (buffer, midi);
    const double first = processor->takeMaxBlockTimeMs();
    EXPECT_GT (first, 0.0);
    EXPECT_LT (first, 1000.0);
    EXPECT_EQ (processor->takeMaxBlockTimeMs(), 0.0);
    // The block duration comes from the prepared size and rate, not from measured time: 512 /
    // 48000 is about 10.67 ms.
    EXPECT_NEAR (processor->getBlockDurationSeconds(), 512.0 / 48000.0, 1e-12);
}

// The sources are tried in order: a followed clock above 0, the host tempo if it is enabled, the
// captured tempo if above 0, then the global one. The winner is limited to 20..300. The limit
// comes after the choice, so a captured 5 becomes 20 and does not fall through to the global 90.
TEST (ProcessorTempo, SyncTempoFollowsClockHostOrCapturedValue)
{
    struct Case
    {
        const char* name;
        bool useHost;
        double host;
        float captured;
        float global;
        float clock;
        float expected;
    };
    // NaN compares false with everything, so a plain two-sided clamp would let it through; the
    // resolver has to turn it into the floor of 20.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Case cases[] = {
        { "host tempo above the range", true, 400.0, 128.0f, 90.0f, 0.0f, 300.0f },
        { "host tempo", true, 133.5, 128.0f, 90.0f, 0.0f, 133.5f },
        { "captured track tempo", false, 400.0, 128.0f, 90.0f, 0.0f, 128.0f },
        { "captured below the range", false, 0.0, 5.0f, 90.0f, 0.0f, 20.0f },
        { "nothing captured: globalBpm", false, 0.0, 0.0f, 90.0f, 0.0f, 90.0f },
        { "NaN gives the floor", false, 0.0, 0.0f, nan, 0.0f, 20.0f },
        { "followed clock wins", true, 140.0, 128.0f, 90.0f, 174.0f, 174.0f },
        { "followed clock clamped", false, 0.0, 128.0f, 90.0f, 999.0f, 300.0f },
    };
    for (const auto& c : cases)
        EXPECT_EQ (GranularSynthAudioProcessor::resolveSyncTempo (c.useHost, c.host, c.captured, c.global, c.clock),
                   c.expected)
            << c.name;
}

TEST_F (ProcessorTest, PullsMasterValuesIntoEveryTrackMirror)
{
    auto processor = std::make_unique<GranularSynthAudioProcessor>();
    processor->prepareToPlay (48000.0, 256);
    auto* gain = processor->getValueTreeState().getParameter ("masterGainDb");
    ASSERT_NE (gain, nullptr);
    // setValueNotifyingHost takes a normalised value, so the decibels go through the parameter's
    // own range first. Nothing reaches the mirrors until the next processBlock pulls the value.
    gain->setValueNotifyingHost (gain->convertTo0to1 (-6.0f));

    juce::AudioBuffer<float> buffer (2, 256);
    juce::MidiBuffer midi;
    processor->processBlock (buffer, midi);

    auto& engine = processor->getEngine();
    // Master values are not per track, yet each of the four tracks reads its own mirror, so one
    // parameter change has to show up in all of them.
    for (int track = 0; track < 4; ++track)
    {
        EXPECT_FLOAT_EQ (engine.readMirror (track, 557), -6.0f);
        EXPECT_FLOAT_EQ (engine.readMirror (track, 573), 150.0f); // release, from its starting value
        EXPECT_EQ (engine.readMirror (track, 484), 0.0f); // no sync, no tempo
    }

    // While the parameters are being replaced the mirror keeps its values.
    processor->parametersBusy = true;
    gain->setValueNotifyingHost (gain->convertTo0to1 (-12.0f));
    processor->processBlock (buffer, midi);
    EXPECT_FLOAT_EQ (engine.readMirror (2, 557), -6.0f);
    processor->parametersBusy = false;
    processor->processBlock (buffer, midi);
    EXPECT_FLOAT_EQ (engine.readMirror (2, 557), -12.0f);
}

TEST_F (ProcessorTest, PositionJumpsAreTakenOnceAndDroppedWhenStale)
{
    auto processor = std::make_unique<GranularSynthAudioProcessor>();
    processor->prepareToPlay (48000.0, 256);
    const auto tone = writeTone (root);
    // Both tracks get the same sample, so the check that track 0 stays put cannot pass merely
    // because it had nothing loaded.
    for (int t : { 0, 1 })
        ASSERT_TRUE (processor->loadSampleIntoTrack (tone, t));
    auto& engine = processor->getEngine();
    juce::AudioBuffer<float> buffer (2, 256);
    juce::MidiBuffer midi;
    processor->processBlock (buffer, midi);
    ASSERT_EQ (playhead (*processor, 1), 0.25) << "the playheads stand at the position";

    // A jump carries its target, the id of the sample it was aimed at and the track's parameter
    // generation at posting time. These stamps let the audio block recognise a jump that belongs
    // to an earlier state of the track.
    processor->getPositionJumpMailbox (1).post (0.6f, sampleId (*processor, 1),
                                                processor->parameterGenerations[1].load());
    processor->processBlock (buffer, midi);
    EXPECT_NEAR (playhead (*processor, 1), 0.6, 1e-6) << "the playheads jump";
    EXPECT_EQ (playhead (*processor, 0), 0.25) << "and only those of the track it was posted for";

    processor->processBlock (buffer, midi);
    EXPECT_EQ (playhead (*processor, 1), 0.25) << "a jump is taken once: the position holds again";

    // Track 0 scans; a jump is posted for it, then a preset replaces its
    // parameters before the next block. The jump is dropped, the playheads
    // start again at the position and the live recording starts over.
    auto* scan = processor->getValueTreeState().getParameter ("scanSpeed");
    scan->setValueNotifyingHost (scan->convertTo0to1 (1.0f));
    auto* play = processor->getValueTreeState().getParameter ("grainEnginePlaying");
    play->setValueNotifyingHost (1.0f);
    // 20 blocks of 256 samples last about 0.107 s, a tenth of the one-second tone, while the check
    // below needs only the 0.05 from 0.25 to 0.3. The live recording grows by one block each time,
    // so it is well past 256 by then.
    for (int b = 0; b < 20; ++b)
        processor->processBlock (buffer, midi);
    ASSERT_GT (playhead (*processor, 0), 0.3) << "the scan moved the playheads on";
    ASSERT_GT (engine.track (0).liveInput.recorded, 256);

    processor->getPositionJumpMailbox (0).post (0.6f, sampleId (*processor, 0),
                                                processor->parameterGenerations[0].load());
    // Order matters here: the jump above was stamped before this preset is applied and no block
    // runs in between, so the next block finds a jump posted for parameters that have been
    // replaced.
    juce::ValueTree preset ("PARAMETERS");
    preset.appendChild (juce::ValueTree ("PARAM", { { "id", "scanSpeed" }, { "value", 1.0f } }), nullptr);
    processor->applyPresetState (preset, {});
    processor->processBlock (buffer, midi);
    // The tolerance leaves room for scanning within this block: 256 samples are about 0.005 of the
    // tone. A jump wrongly taken would land near 0.6.
    EXPECT_NEAR (playhead (*processor, 0), 0.25, 0.01) << "re-seated at the position, the stale jump dropped";
    EXPECT_EQ (engine.track (0).liveInput.recorded, 256) << "the recording started over in this block";
    // The reset request must be used up by the block; left standing, it would restart the
    // recording in every later block.
    EXPECT_EQ (processor->liveInputResetRequests[0].load(), 0);
}

// With the lock held elsewhere the block still renders but skips the pull, so the jump stays in
// the mailbox instead of being lost. Once the lock is free, the next block takes it, applies the
// jump and leaves the lock at 0. The jump is posted with generation 0, which must still be
// accepted as no preset has been applied.
TEST_F (ProcessorTest, HeldSceneLockDefersTheGlobalPull)
{
    auto processor = std::make_unique<GranularSynthAudioProcessor>();
    processor->prepareToPlay (48000.0, 256);
    ASSERT_TRUE (processor->loadSampleIntoTrack (writeTone (root), 3));
    juce::AudioBuffer<float> buffer (2, 256);
    juce::MidiBuffer midi;

    processor->getPositionJumpMailbox (3).post (0.75f, sampleId (*processor, 3), 0);
    processor->sceneLock = 1;
    processor->processBlock (buffer, midi);
    EXPECT_EQ (playhead (*processor, 3), 0.25);
    EXPECT_EQ (processor->sceneLock.load(), 1) << "the block never releases a lock it did not take";

    processor->sceneLock = 0;
    processor->processBlock (buffer, midi);
    EXPECT_NEAR (playhead (*processor, 3), 0.75, 1e-6);
    EXPECT_EQ (processor->sceneLock.load(), 0);
}

// Comparing addresses shows that an index out of range reaches the very object of the nearest
// track, not an equal copy: -5 leads to track 0 and 9 to track 3. The two marker lists differ in
// length, so the ends cannot be confused.
TEST_F (ProcessorTest, TrackAccessorsClampTheIndex)
{
    auto processor = std::make_unique<GranularSynthAudioProcessor>();
    processor->getTrackMarkers (0) = { 0.1f };
    processor->getTrackMarkers (3) = { 0.9f, 0.95f };
    EXPECT_EQ (&processor->getTrackMarkers (-5), &processor->getTrackMarkers (0));
    EXPECT_EQ (&processor->getTrackMarkers (9), &processor->getTrackMarkers (3));
    EXPECT_EQ (processor->getTrackMarkers (9).size(), 2u);
    EXPECT_EQ (&processor->getTrackPattern (-1), &processor->getTrackPattern (0));
    EXPECT_EQ (&processor->getTrackPattern (4), &processor->getTrackPattern (3));
    EXPECT_EQ (&processor->getPositionJumpMailbox (7), &processor->getPositionJumpMailbox (3));
}

// Only the output decides: stereo, 5.1 and disabled inputs all pass with a mono or stereo output,
// while a 5.1 or disabled output is refused even with a stereo input.
TEST_F (ProcessorTest, AcceptsMonoOrStereoOutputsOnly)
{
    auto processor = std::make_unique<GranularSynthAudioProcessor>();
    struct Case
    {
        juce::AudioChannelSet input;
        juce::AudioChannelSet output;
        bool supported;
    };
    const Case cases[] = {
        { juce::AudioChannelSet::stereo(), juce::AudioChannelSet::stereo(), true },
        { juce::AudioChannelSet::stereo(), juce::AudioChannelSet::mono(), true },
        { juce::AudioChannelSet::create5point1(), juce::AudioChannelSet::stereo(), true },
        { juce::AudioChannelSet::disabled(), juce::AudioChannelSet::mono(), true },
        { juce::AudioChannelSet::stereo(), juce::AudioChannelSet::create5point1(), false },
        { juce::AudioChannelSet::stereo(), juce::AudioChannelSet::disabled(), false },
    };
    for (const auto& c : cases)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (c.input);
        layout.outputBuses.add (c.output);
        EXPECT_EQ (processor->isBusesLayoutSupported (layout), c.supported)
            << c.input.getDescription() << " -> " << c.output.getDescription();
    }
}

// The multiple setting outranks the two-core one. Its helper counts here are one fewer than the
// cores, capped at 3: 2 cores give 1, 4 give 3 and 16 still give 3. The core count is overridden
// so the results do not depend on the machine running the test.
TEST_F (ProcessorTest, CpuCoreSettingsChooseTheHelperCount)
{
    struct Case
    {
        bool two;
        bool multiple;
        int cores;
        int mode;
    };
    const Case cases[] = {
        { false, false, 8, 0 }, { true, false, 8, 1 },  { false, true, 2, 1 },
        { false, true, 4, 3 },  { false, true, 16, 3 }, { true, true, 8, 3 },
    };
    for (const auto& c : cases)
    {
        auto processor = std::make_unique<GranularSynthAudioProcessor>();
        processor->setCpuCoreCountOverride (c.cores);
        processor->useTwoCpuCores = c.two;
        processor->useMultipleCpuCores = c.multiple;
        processor->applyCpuCoreSettings();
        EXPECT_EQ (processor->getAppliedHelperMode(), c.mode);
        EXPECT_EQ (processor->getEngine().requestedHelperCount, c.mode);
    }
}

TEST_F (ProcessorTest, SameHelperModeDoesNotRestartTheHelpers)
{
    auto processor = std::make_unique<GranularSynthAudioProcessor>();
    processor->setCpuCoreCountOverride (2);
    processor->prepareToPlay (48000.0, 512);
    auto& engine = processor->getEngine();

    processor->useTwoCpuCores = true;
    processor->applyCpuCoreSettings();
    EXPECT_EQ (engine.runningHelperCount, 1);
    // Taken as a baseline after the first start, because only the change from here on matters.
    // Switching to no helpers below counts as one more start, although none is running afterwards.
    const int starts = engine.helperStartCount;

    // On two cores "multiple" also means one helper: nothing to restart.
    processor->useTwoCpuCores = false;
    processor->useMultipleCpuCores = true;
    processor->applyCpuCoreSettings();
    EXPECT_EQ (engine.helperStartCount, starts);

    processor->useMultipleCpuCores = false;
    processor->applyCpuCoreSettings();
    EXPECT_EQ (engine.helperStartCount, starts + 1);
    EXPECT_EQ (engine.runningHelperCount, 0);
}

// Without a file the two-core setting defaults to on with 4 cores and off with 2, and the multiple
// setting to off. A stored value beats the default, as the 0 on 8 cores shows. If both are stored
// as on, loading keeps only the multiple one.
TEST_F (ProcessorTest, ReadsCpuCoreSettingsWithMachineDefaults)
{
    struct Case
    {
        const char* stored; // settings XML values, or nullptr for no file
        int cores;
        bool two;
        bool multiple;
    };
    const Case cases[] = {
        { nullptr, 4, true, false },
        { nullptr, 2, false, false },
        { "<VALUE name=\"useTwoCpuCores\" val=\"0\"/>", 8, false, false },
        { "<VALUE name=\"useTwoCpuCores\" val=\"1\"/><VALUE name=\"useMultipleCpuCores\" val=\"1\"/>", 8, false, true },
    };
    for (const auto& c : cases)
    {
        // The file must be removed, and the case's own written, before the processor is
        // constructed, or settings left by the previous round could be read instead. The core
        // count is then set before loading, since the defaults depend on it.
        settingsFile().deleteFile();
        if (c.stored != nullptr)
        {
            ASSERT_TRUE (settingsFile().getParentDirectory().createDirectory());
            ASSERT_TRUE (settingsFile().replaceWithText (
                juce::String ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>") + c.stored
                + "</PROPERTIES>\n"));
        }
        auto processor = std::make_unique<GranularSynthAudioProcessor>();
        processor->setCpuCoreCountOverride (c.cores);
        processor->loadCpuCoreSettings();
        EXPECT_EQ (processor->useTwoCpuCores, c.two) << (c.stored ? c.stored : "no file");
        EXPECT_EQ (processor->useMultipleCpuCores, c.multiple) << (c.stored ? c.stored : "no file");
    }
}

// The expected factor is the smallest display width, multiplied by the current scale, over 1536,
// and never below 1. Two displays of 3840 and 1920 give 1920 / 1536 = 1.25; a width of 1280 would
// give 0.83 and is raised to 1. The current factor is multiplied back in because the areas are
// measured in already scaled units, so 1920 at scale 2 counts as 3840. With no displays the
// current factor stays.
TEST (ProcessorScale, GlobalScaleComesFromTheSmallestDisplay)
{
    using Area = juce::Rectangle<int>;
    using Areas = juce::Array<Area>;
    struct Case
    {
        Areas areas;
        float current;
        float expected;
    };
    const Case cases[] = {
        { Areas { Area (2560, 1440) }, 1.0f, 2560.0f / 1536.0f },
        { Areas { Area (1280, 720) }, 1.0f, 1.0f },
        { Areas { Area (3840, 2160), Area (1920, 1080) }, 1.0f, 1920.0f / 1536.0f },
        { Areas { Area (0, 1080) }, 1.0f, 1.0f },
        { Areas { Area (1920, 1080) }, 2.0f, 3840.0f / 1536.0f },
        { Areas {}, 1.5f, 1.5f },
    };
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ (GranularSynthAudioProcessor::computeGlobalScaleFactor (c.areas, c.current), c.expected);
}

// The peak is a negative sample on the second channel, so the level must use absolute values and
// look beyond channel 0. A silent block multiplies the held level by 0.85, from 0.5 to 0.425. The
// buffer is cleared before each call because processBlock writes its output into it.
TEST_F (ProcessorTest, InputLevelHoldsPeaksAndDecays)
{
    auto processor = std::make_unique<GranularSynthAudioProcessor>();
    processor->prepareToPlay (48000.0, 128);
    juce::AudioBuffer<float> buffer (2, 128);
    juce::MidiBuffer midi;

    buffer.clear();
    buffer.setSample (1, 40, -0.5f);
    processor->processBlock (buffer, midi);
    EXPECT_FLOAT_EQ (processor->getEngine().inputLevel.load(), 0.5f);

    buffer.clear();
    processor->processBlock (buffer, midi);
    EXPECT_FLOAT_EQ (processor->getEngine().inputLevel.load(), 0.5f * 0.85f);
}

TEST_F (ProcessorTest, GetsTheInstalledStandaloneServices)
{
    struct Recording final : granular::platform::StandaloneServices
    {
        bool isAvailable() const override { return true; }
        void showAudioSettings() override {}
        bool isAudioDeviceOpen() const override { return true; }
        void askUserToSaveState() override {}
        juce::File getLastStateFile() const override { return {}; }
        void setLastStateFile (const juce::File&) override {}
        void resetToDefaultState() override {}
        void unmuteInput() override { ++unmuted; }
        double getCpuUsage() const override { return 0.0; }
        void setMidiInputEnabled (const juce::String&, bool) override {}
        bool getOutputLatency (int&, double&) const override { return false; }
        int unmuted = 0;
    } services;

    auto processor = std::make_unique<GranularSynthAudioProcessor>();
    // Installed after the processor was built, so the processor has to look the services up on
    // each call instead of keeping what it found at construction. They are uninstalled before this
    // local object goes out of scope, or the global pointer would dangle.
    granular::platform::installStandaloneServices (&services);
    processor->getStandaloneServices().unmuteInput();
    const bool available = processor->getStandaloneServices().isAvailable();
    granular::platform::installStandaloneServices (nullptr);

    EXPECT_TRUE (available);
    EXPECT_EQ (services.unmuted, 1);
    EXPECT_FALSE (processor->getStandaloneServices().isAvailable());
}

TEST_F (ProcessorTest, FeedsTheMetersTapsAndTheRunningTake)
{
    auto processor = std::make_unique<GranularSynthAudioProcessor>();
    processor->prepareToPlay (48000.0, 512);
    juce::TemporaryFile take (".wav");
    ASSERT_TRUE (processor->getTakeRecorder().startRecording (take.getFile(), 48000.0));

    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    // 200 blocks of 512 are 102400 samples, several times what the scope ring can hold, so the
    // ring is certainly full when it is read. The recorder, in contrast, must have counted every
    // sample.
    for (int i = 0; i < 200; ++i)
        processor->processBlock (buffer, midi);

    float scratch[16384];
    EXPECT_EQ (processor->getScopeTap().pop (scratch, 16384), 16383); // a full ring holds capacity - 1
    EXPECT_GE (processor->getSpectrumTap().pop (scratch, 1), 1);
    EXPECT_EQ (processor->getTakeRecorder().getSamplesWritten(), 200 * 512);
    // Recording ends before the TemporaryFile is destroyed, so the recorder no longer holds the
    // file when it is deleted.
    processor->getTakeRecorder().stopRecording();
    EXPECT_STREQ (processor->getTuning().name, "Just"); // the processor starts on the built-in tuning
    processor->releaseResources();
}
