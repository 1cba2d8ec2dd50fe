/*
 * Checks how grain records, playhead ranges and modulation values pass from the rendering side to
 * the display readers. Grain records go through several buffers: the writer fills the one at
 * writeIndex and publishes it through publishedIndex, while a reader announces the one it holds in
 * readerIndex so that the writer keeps off it. Some tests fill the track by hand and call the
 * publishing functions directly, others run a second thread against the main one. Playhead ranges
 * merge from block to block until they are taken.
 */
#include "EngineTestSupport.h"

#include "engine/DisplayFeeds.h"
#include "engine/Track.h"
#include "params/ModulationRoutes.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

using granular::GranularEngine;
namespace core = granular::core;
using namespace enginetest;
namespace slot = granular::slot;

namespace
{
// Makes the first `count` grains of voice 0's cloud pool sound, all at `position`.
void sound (core::Track& track, int count, float position)
{
    auto& pool = track.grains.cloudPools[0];
    // The whole pool is rewritten, so grains left active by an earlier call with a larger count
    // fall silent.
    for (int i = 0; i < (int) pool.size(); ++i)
    {
        auto& g = pool[(size_t) i];
        g.active = i < count;
        g.startPositionNorm = position;
        g.length = 100;
        g.age = 10;
        // A step of 0.01 is one over the length of 100, so age 10 stands at window phase 10 * 0.01
        // = 0.1, the value the first test expects.
        g.phaseStep = 0.01f;
    }
}
} // namespace

TEST (DisplayFeeds, ReadsTheNewestPublicationUpToTheCapacity)
{
    auto track = std::make_unique<core::Track> (0);
    std::vector<core::GrainVisualInfo> out (320);
    EXPECT_EQ (granular::readGrainVisuals (*track, out.data(), 320), 0); // nothing published yet

    sound (*track, 300, 0.25f);
    granular::collectAndPublishGrainVisuals (*track);
    EXPECT_EQ (granular::readGrainVisuals (*track, out.data(), 320), 300);
    EXPECT_FLOAT_EQ (out[299].position, 0.25f);
    EXPECT_NEAR (out[0].windowPhase, 0.1f, 1e-6f);
    EXPECT_EQ (out[0].poolSet, 0);
    // The caller's capacity caps the count: 300 records are published, but only 100 are asked for
    // and 100 reported.
    EXPECT_EQ (granular::readGrainVisuals (*track, out.data(), 100), 100);

    // The idle path publishes one empty set, then nothing.
    granular::publishGrainVisuals (*track);
    EXPECT_EQ (granular::readGrainVisuals (*track, out.data(), 320), 0);
    // A count of 0 would look the same after a second empty publication, so the unchanged index is
    // what shows that none took place.
    const int published = track->display.publishedIndex.load();
    granular::publishGrainVisuals (*track);
    EXPECT_EQ (track->display.publishedIndex.load(), published);
}

TEST (DisplayFeeds, WriterNeverTakesTheAnnouncedBuffer)
{
    auto track = std::make_unique<core::Track> (0);
    auto& d = track->display;
    sound (*track, 3, 0.5f);
    for (int round = 0; round < 12; ++round)
    {
        // No reader runs here, so the announcement of buffer 1 is made by hand. The writer must
        // pass over it in every round, and its next buffer must also differ from the one just
        // published, which a reader may pick up at any moment.
        d.readerIndex.store (1);
        granular::collectAndPublishGrainVisuals (*track);
        EXPECT_NE (d.writeIndex, 1);
        EXPECT_NE (d.writeIndex, d.publishedIndex.load());
    }
}

TEST (DisplayFeeds, TwoThreadsNeverTear)
{
    auto track = std::make_unique<core::Track> (0);
    std::atomic<bool> done { false };
    std::atomic<int> reads { 0 };
    std::atomic<int> torn { 0 };

    std::thread reader (
        [&]
        {
            std::vector<core::GrainVisualInfo> out (granular::TrackDisplay::grainRecords);
            while (! done.load())
            {
                const int n = granular::readGrainVisuals (*track, out.data(), (int) out.size());
                if (n == 0)
                    continue;
                // Every record of one publication carries its number; the count follows from it.
                const int k = (int) std::lround (out[0].position * 1000.0f);
                // For v = 123 the writer sounds 123 % 50 + 1 = 24 grains at position 0.123; the
                // reader gets k = 123 back from the position and expects n = 24. A count from one
                // publication with records from another would usually break this match, and mixed
                // records are caught by the loop below.
                if (n != k % 50 + 1)
                    torn.fetch_add (1);
                for (int i = 1; i < n; ++i)
                    if (out[(size_t) i].position != out[0].position)
                    {
                        torn.fetch_add (1);
                        break;
                    }
                reads.fetch_add (1);
            }
        });

    for (int k = 0; k < 20000; ++k)
    {
        const int v = k % 1000;
        sound (*track, v % 50 + 1, (float) v / 1000.0f);
        granular::collectAndPublishGrainVisuals (*track);
    }
    // The reader loops until done is set, so the store must come before the join, and the join
    // before the counters are judged.
    done.store (true);
    reader.join();
    EXPECT_EQ (torn.load(), 0);
    EXPECT_GT (reads.load(), 0);
}

TEST (DisplayFeeds, PlayheadRangeUnionAndTake)
{
    auto engine = makeEngine (0, 512);
    auto& track = engine->track (0);
    auto& d = track.display;
    engine->exchangeMirror (0, slot::grainEnginePlaying, 1.0f);
    engine->exchangeMirror (0, slot::routeAmount (granular::modulation::findRoute (0, 0)), 0.0f);
    engine->exchangeMirror (0, slot::routeAmount (granular::modulation::findRoute (4, 4)), 0.3f);
    engine->exchangeMirror (0, slot::positionSpread, 0.2f);
    track.timing.playheads[0] = 0.4;
    d.regionLow = 0.0;
    d.regionHigh = 1.0;

    // Spray modulated only: the playhead is voice 0's, the range grows around it.
    granular::updateModulatedPlayhead (track);
    EXPECT_DOUBLE_EQ (granular::getModulatedPlayhead (*engine, 0), 0.4);
    auto range = granular::takePlayheadRange (*engine, 0);
    EXPECT_NEAR (range.first, 0.2, 1e-6);
    EXPECT_NEAR (range.second, 0.6, 1e-6);
    // Two takes with no block between return the same values.
    auto again = granular::takePlayheadRange (*engine, 0);
    EXPECT_EQ (again, range);

    // After a take the next block publishes its own range only; without one
    // the blocks merge.
    track.timing.playheads[0] = 0.5;
    granular::updateModulatedPlayhead (track);
    track.timing.playheads[0] = 0.3;
    granular::updateModulatedPlayhead (track);
    // The two blocks cover 0.3 to 0.7 and 0.1 to 0.5, so their union runs from 0.1 to 0.7.
    range = granular::takePlayheadRange (*engine, 0);
    EXPECT_NEAR (range.first, 0.1, 1e-6);
    EXPECT_NEAR (range.second, 0.7, 1e-6);

    // Nothing swept: (NaN, NaN).
    engine->exchangeMirror (0, slot::grainEnginePlaying, 0.0f);
    granular::updateModulatedPlayhead (track);
    range = granular::takePlayheadRange (*engine, 0);
    // NaN compares unequal to itself, so the pair is tested with isnan and not with EXPECT_EQ as
    // above.
    EXPECT_TRUE (std::isnan (range.first) && std::isnan (range.second));
}

TEST (DisplayFeeds, AccessorsClampTheirIndices)
{
    auto engine = makeEngine (0, 512);
    auto& mod = engine->track (0).modulation;
    // Slots 28 and 0 get different values, so each result tells which slot the indices 40 and -3
    // were clamped to.
    mod.destinationSumsUi[28].store (0.75f);
    mod.destinationSumsUi[0].store (-0.5f);
    EXPECT_FLOAT_EQ (granular::getDestinationModulation (*engine, 0, 40), 0.75f);
    EXPECT_FLOAT_EQ (granular::getDestinationModulation (*engine, 0, -3), -0.5f);
    mod.envelopes[0].publishedSpray.store (0.5f);
    mod.envelopes[1].publishedSpray.store (0.5f);
    EXPECT_FLOAT_EQ (granular::getModulationScale (*engine, 0, 9), 0.25f);
    EXPECT_EQ (granular::getTrackSampleBuffer (*engine, 7), nullptr);
    EXPECT_EQ (granular::readGrainVisuals (*engine, -1, nullptr, 10), 0);
}

// The message thread polls every display word while the audio thread renders
// (the thread sanitizer lane proves the words are shared without a race).
TEST (DisplayFeeds, SourceWordsArePolledWhileTheTrackRenders)
{
    auto engine = makeEngine (0, 512);
    playLive (*engine, 0);
    engine->exchangeMirror (0, slot::lfoEnabled, 1.0f);
    engine->exchangeMirror (0, slot::randomEnabled, 1.0f);
    std::atomic<bool> done { false };
    std::thread audio (
        [&]
        {
            juce::AudioBuffer<float> buffer (2, 512);
            for (int block = 0; block < 400; ++block)
            {
                buffer.clear();
                engine->renderEngineBlock (buffer, 512);
            }
            done.store (true);
        });
    int polls = 0;
    float sink = 0.0f;
    // The body runs before done is looked at, so at least one poll takes place even if the audio
    // thread has already finished.
    do
    {
        for (int n = 0; n < 2; ++n)
        {
            sink += granular::readLfoValue (*engine, 0, n) + granular::readLfoPhase (*engine, 0, n)
                    + granular::readLfoRateFactor (*engine, 0, n)
                    + (granular::readLfoHeld (*engine, 0, n) ? 1.0f : 0.0f)
                    + granular::readCloudEnvelopeLevel (*engine, 0, n);
        }
        for (int v = 0; v < 4; ++v)
            sink += (float) granular::readStepLatchView (*engine, 0, v).stepCount;
        bool valid = false;
        for (int i = 0; i < 32; ++i)
            sink += granular::readRandomLoopValue (*engine, 0, i, valid);
        sink += granular::readRandomValue (*engine, 0) + granular::readRandomRawValue (*engine, 0)
                + (float) granular::readRandomLoopIndex (*engine, 0) + granular::readSyncTempo (*engine, 0);
        ++polls;
    } while (! done.load());
    audio.join();
    volatile float kept = sink; // keeps every load
    (void) kept;
    EXPECT_GT (polls, 0);
    const float phase = granular::readLfoPhase (*engine, 0, 0);
    EXPECT_GE (phase, 0.0f);
    EXPECT_LT (phase, 1.0f);
}
