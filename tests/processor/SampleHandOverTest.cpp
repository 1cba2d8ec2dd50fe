// A loaded sample's analysis record is handed to the audio side and a replaced
// one is freed once no grain can read it: through the processor's own load
// and restore calls, with processBlock running in between.
#include "TrackProcessorFixture.h"

#include "analysis/SampleAnalysis.h"
#include "engine/Track.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <thread>

#include <unistd.h>

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 256;

class SampleHandOver : public vesmar::test::TrackProcessorTest
{
protected:
    juce::File writeSine (const juce::String& name, double hz, double seconds, int channels = 1)
    {
        const int n = (int) (seconds * rate);
        juce::AudioBuffer<float> b (channels, n);
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < n; ++i)
                b.setSample (c, i, 0.5f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * hz * i / rate));
        auto file = root.getChildFile (name);
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (
            wav.createWriterFor (new juce::FileOutputStream (file), rate, (unsigned int) channels, 16, {}, 0));
        EXPECT_NE (writer, nullptr);
        if (writer != nullptr)
            writer->writeFromAudioSampleBuffer (b, 0, n);
        return file;
    }

    void start()
    {
        processor->setPlayConfigDetails (2, 2, rate, blockSize);
        processor->prepareToPlay (rate, blockSize);
    }

    void run (int blocks)
    {
        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;
        for (int b = 0; b < blocks; ++b)
        {
            buffer.clear();
            processor->processBlock (buffer, midi);
        }
    }

    granular::core::TrackAnalysisState& state (int t = 0) { return processor->getEngine().track (t).analysis.state; }

    // Active grains of track 0 reading any level of `record`.
    int grainsReading (const granular::core::SampleAnalysis* record)
    {
        int n = 0;
        auto& g = processor->getEngine().track (0).grains;
        for (int v = 0; v < granular::TrackGrains::voices; ++v)
            for (const auto* pool : { &g.cloudPools[v], &g.freezePools[v] })
                for (const auto& grain : *pool)
                    for (const auto& level : record->mipLevels)
                        if (grain.active && grain.levelBuffer == &level)
                            ++n;
        return n;
    }
};

int blocksFor (double seconds) { return (int) std::ceil (seconds * rate / blockSize); }
} // namespace

TEST_F (SampleHandOver, RepeatedLoadsOnAnIdleTrackKeepNoMoreThanTheRecordJustReplaced)
{
    start();
    const auto a = writeSine ("a.wav", 220.0, 0.5);
    const auto b = writeSine ("b.wav", 330.0, 0.5);
    ASSERT_TRUE (processor->loadSampleIntoTrack (a, 0));
    for (int load = 1; load <= 6; ++load)
    {
        run (2);
        ASSERT_TRUE (processor->loadSampleIntoTrack (load % 2 == 1 ? b : a, 0));
        // the record just replaced waits for the audio side, every older one is gone
        EXPECT_LE (state().retiredAnalyses.size(), 1u) << "load " << load;
        EXPECT_LE (granular::heldAnalysisRecords (state()), 2u) << "load " << load;
    }
    run (2);
    processor->runHousekeeping();
    EXPECT_TRUE (state().retiredAnalyses.empty());
    EXPECT_EQ (granular::heldAnalysisRecords (state()), 1u);
}

TEST_F (SampleHandOver, ARecordStaysWhileGrainsOfItSoundAndGoesWhenTheyEnd)
{
    start();
    setLive ("grainEnginePlaying", 1.0f);
    setLive ("grainSizeMs", 400.0f);
    const auto a = writeSine ("a.wav", 220.0, 2.0);
    const auto b = writeSine ("b.wav", 330.0, 2.0);
    ASSERT_TRUE (processor->loadSampleIntoTrack (a, 0));

    for (int load = 1; load <= 6; ++load)
    {
        run (blocksFor (0.3));
        const auto* old = state().currentAnalysis.get();
        ASSERT_GT (grainsReading (old), 0) << "grains sound from the old source";
        ASSERT_TRUE (processor->loadSampleIntoTrack (load % 2 == 1 ? b : a, 0));
        run (1);
        processor->runHousekeeping();
        ASSERT_GT (grainsReading (old), 0);
        ASSERT_EQ (state().retiredAnalyses.size(), 1u) << "load " << load;
        EXPECT_EQ (state().retiredAnalyses[0].record.get(), old) << "held while its grains sound";

        // once every grain of the old source has ended, the record goes
        run (blocksFor (0.5));
        EXPECT_EQ (grainsReading (old), 0);
        processor->runHousekeeping();
        EXPECT_TRUE (state().retiredAnalyses.empty()) << "load " << load;
        EXPECT_EQ (granular::heldAnalysisRecords (state()), 1u);
    }
}

// Samples loaded on the message thread while another thread prepares and
// renders the processor as the audio device does: the thread sanitizer lane
// checks every hand-over between the two.
TEST_F (SampleHandOver, LoadsWhileTheAudioThreadPreparesAndRendersStayConsistent)
{
    processor->setCpuCoreCountOverride (8);
    processor->useMultipleCpuCores = true; // render helpers share the blocks
    processor->applyCpuCoreSettings();
    processor->getEngine().shareEveryBlock = true; // every block, however light

    start();
    ASSERT_GT (processor->getEngine().runningHelperCount.load(), 0);
    setLive ("grainEnginePlaying", 1.0f);
    const auto a = writeSine ("a.wav", 220.0, 0.03, 2);
    const auto b = writeSine ("b.wav", 330.0, 0.03);
    ASSERT_TRUE (processor->loadSampleIntoTrack (a, 0));

    std::atomic<bool> stop { false };
    std::thread audio (
        [&]
        {
            juce::AudioBuffer<float> buffer (2, blockSize);
            juce::MidiBuffer midi;
            for (int round = 0; ! stop.load(); ++round)
            {
                const double r = round % 2 == 0 ? 44100.0 : 48000.0;
                processor->setRateAndBufferSizeDetails (r, blockSize);
                processor->prepareToPlay (r, blockSize);
                for (int k = 0; k < 8 && ! stop.load(); ++k)
                {
                    buffer.clear();
                    processor->processBlock (buffer, midi);
                }
                processor->releaseResources();
            }
        });
    for (int load = 0; load < 200; ++load)
    {
        EXPECT_TRUE (processor->loadSampleIntoTrack (load % 2 == 0 ? b : a, load % 4));
        processor->runHousekeeping();
    }
    stop.store (true);
    audio.join();

    // a record analysed at the other rate is analysed again, then the one it
    // replaced goes
    start();
    for (int pass = 0; pass < 2; ++pass)
    {
        run (4);
        processor->runHousekeeping();
    }
    for (int t = 0; t < 4; ++t)
        EXPECT_LE (granular::heldAnalysisRecords (state (t)), 1u) << "track " << t;
}

#if ! (defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__))
namespace
{
std::size_t residentBytes()
{
    std::ifstream statm ("/proc/self/statm");
    std::size_t pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * (std::size_t) sysconf (_SC_PAGESIZE);
}
} // namespace

// 60 restores of a four-track state with 10 s samples while the engine runs:
// every track ends holding its one record and the process does not grow.
TEST_F (SampleHandOver, SixtyRestoresOfAFourTrackStateKeepMemoryFlat)
{
    start();
    for (int t = 0; t < 4; ++t)
        ASSERT_TRUE (
            processor->loadSampleIntoTrack (writeSine ("s" + juce::String (t) + ".wav", 110.0 * (t + 2), 10.0, 2), t));
    juce::MemoryBlock saved;
    processor->getStateInformation (saved);

    std::size_t before = 0;
    for (int restore = 0; restore < 60; ++restore)
    {
        processor->setStateInformation (saved.getData(), (int) saved.getSize());
        run (4);
        processor->runHousekeeping();
        if (restore == 4)
            before = residentBytes(); // after the allocator has settled
    }
    const std::size_t after = residentBytes();
    for (int t = 0; t < 4; ++t)
        EXPECT_EQ (granular::heldAnalysisRecords (state (t)), 1u) << "track " << t;
    const double grownMb = ((double) after - (double) before) / (1024.0 * 1024.0);
    std::printf ("resident after 5 restores %.1f MB, after 60 %.1f MB\n", (double) before / (1024.0 * 1024.0),
                 (double) after / (1024.0 * 1024.0));
    EXPECT_LT (grownMb, 64.0) << "one restore holds about 43 MB of records";
}
#endif

// While a long sample is read and analysed, the audio thread goes on rendering
// the sample before it: every block sounds, nothing waits on the load, and the
// new record reaches the audio side only once it is whole.
TEST_F (SampleHandOver, TheOldSampleKeepsSoundingWhileANewOneIsAnalysed)
{
    start();
    setLive ("grainEnginePlaying", 1.0f);
    ASSERT_TRUE (processor->loadSampleIntoTrack (writeSine ("old.wav", 220.0, 1.0), 0));
    const auto* old = state().publishedAnalysis.load();
    ASSERT_NE (old, nullptr);
    run (200); // the cloud is full
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    const double seconds = 4.0;
#else
    const double seconds = 30.0;
#endif
    const auto longer = writeSine ("new.wav", 330.0, seconds, 2);

    std::atomic<bool> loading { true };
    std::atomic<int> blocksDuringLoad { 0 }, quietBlocks { 0 }, badBlocks { 0 };
    std::atomic<const granular::core::SampleAnalysis*> other { nullptr };
    std::thread audio (
        [&]
        {
            juce::AudioBuffer<float> buffer (2, blockSize);
            juce::MidiBuffer midi;
            while (loading.load())
            {
                buffer.clear();
                processor->processBlock (buffer, midi);
                if (! loading.load())
                    break; // this block may have met the new record
                ++blocksDuringLoad;
                float peak = 0.0f;
                for (int c = 0; c < 2; ++c)
                    for (int i = 0; i < blockSize; ++i)
                    {
                        const float x = buffer.getSample (c, i);
                        if (! std::isfinite (x))
                            ++badBlocks;
                        peak = std::max (peak, std::abs (x));
                    }
                if (peak < 1.0e-3f)
                    ++quietBlocks;
                if (const auto* seen = state().publishedAnalysis.load(); seen != old)
                    other.store (seen);
            }
        });
    while (blocksDuringLoad.load() == 0)
        std::this_thread::yield();
    const int blocksBefore = blocksDuringLoad.load();
    const bool loaded = processor->loadSampleIntoTrack (longer, 0);
    const int blocksAfter = blocksDuringLoad.load();
    loading.store (false);
    audio.join();

    ASSERT_TRUE (loaded);
    EXPECT_GE (blocksAfter - blocksBefore, 2); // blocks went on while the load ran
    EXPECT_EQ (quietBlocks.load(), 0);
    EXPECT_EQ (badBlocks.load(), 0);
    const auto* now = state().publishedAnalysis.load();
    ASSERT_NE (now, old);
    // Only the finished record, published as the load ends, if any block met it.
    EXPECT_TRUE (other.load() == nullptr || other.load() == now);
    EXPECT_EQ (now->sourceBuffer.getNumSamples(), (int) (seconds * rate));
}
