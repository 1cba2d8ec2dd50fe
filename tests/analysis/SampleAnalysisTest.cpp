/*
 * Runs whole sample buffers through the analysis and checks the records it publishes on a track,
 * then the life of those records once a newer one replaces them. A new analysis swaps the
 * published pointer and moves the old record to the track's retire list, where it waits until the
 * audio side's stamps show that no grain can still read it. AudioSide plays that audio role by
 * hand, block by block. Other tests cover refused input, resampled positions, copies shared
 * between tracks, and extreme samples that must still give finite results.
 */
#include "analysis/SampleAnalysis.h"
#include "SyntheticDrums.h"
#include "support/AllocationCounter.h"
#include "engine/GranularEngine.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <cmath>
#include <limits>
#include <memory>
#include <thread>

using namespace granular;
using analysis_test::addHit;
using analysis_test::Hit;
using analysis_test::silence;
using Track = core::TrackAnalysisState;

namespace
{
// A two-second stereo loop of eight hits, one every quarter second.
juce::AudioBuffer<float> drumLoop (double fs, double seconds = 2.0)
{
    auto b = silence (2, fs, seconds);
    const Hit pattern[] = { Hit::kick, Hit::hat, Hit::snare, Hit::hat };
    // The last hit starts more than 0.2 s before the end: two seconds give starts from 0 to 1.75
    // s, while half a second gives only two hits.
    for (int k = 0; k * 0.25 < seconds - 0.2; ++k)
        addHit (b, fs, 0.25 * k, pattern[k % 4]);
    return b;
}

// Needs a track with a successful analysis, since a null pointer is not checked. The reference is
// good only until the record is retired and trimmed.
const core::SampleAnalysis& published (const Track& t) { return *t.publishedAnalysis.load(); }

// The audio side of one block, as the snapshot builder and the end of a track
// block keep the stamps.
struct AudioSide
{
    Track& track;
    // Record the sounding grain reads from; null means that the track is idle.
    const core::SampleAnalysis* grainRecord = nullptr;
    // Retire generation seen when the grain started, which limits what may be acknowledged while
    // it sounds.
    uint64_t grainGeneration = 0;
    // Blocks the grain still has to play, counting the one it starts in.
    int grainBlocksLeft = 0;

    const core::SampleAnalysis* runBlock (int samples, bool startGrain, int grainBlocks)
    {
        track.samplesStarted.fetch_add (static_cast<uint64_t> (samples));
        // The generation is read before the record pointer. In the other order, an analysis
        // published between the two loads could pair the old record with a newer generation, and
        // acknowledging that would claim the old record is no longer in use.
        const uint64_t generation = track.retireGeneration.load();
        track.blockGeneration.store (generation);
        const auto* record = track.publishedAnalysis.load();
        // One grain at a time: a request made while another still sounds is ignored.
        if (startGrain && record != nullptr && grainBlocksLeft == 0)
        {
            grainRecord = record;
            grainGeneration = generation;
            grainBlocksLeft = grainBlocks;
        }
        // The starting block counts too, so a grain of 3 blocks ends in the second block after it,
        // and that same block already stamps the track as idle.
        if (grainBlocksLeft > 0 && --grainBlocksLeft == 0)
            grainRecord = nullptr;

        if (grainRecord == nullptr)
        {
            // With no grain left, everything retired up to this generation can go, and the sample
            // count records when the track was last idle.
            track.samplesAtIdle.store (track.samplesStarted.load());
            track.acknowledgedGeneration.store (generation);
        }
        else
        {
            // A sounding grain holds the acknowledgement at its own starting generation. A grain
            // begun at 0 with one retirement since gives min (1, 0) = 0, so the record retired as
            // generation 1 has to wait. The stamp is only ever raised here.
            const uint64_t lowest = std::min (generation, grainGeneration);
            if (lowest > track.acknowledgedGeneration.load())
                track.acknowledgedGeneration.store (lowest);
        }
        return record;
    }
};
} // namespace

TEST (SampleAnalysis, RefusesBadInputWithoutTouchingTheTrack)
{
    auto track = std::make_unique<Track>();
    const auto loop = drumLoop (44100.0, 0.5);
    // One good analysis first, so that the refused calls below have a published record they could
    // disturb.
    ASSERT_TRUE (analyseSample (*track, loop, 44100.0, false, 48000.0));
    const auto* before = track->publishedAnalysis.load();

    // Three frames are too few, while the level chain test further down has seven accepted.
    juce::AudioBuffer<float> three (2, 3);
    three.clear();
    juce::AudioBuffer<float> noChannels (0, 1000);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case
    {
        const juce::AudioBuffer<float>* buffer;
        double sourceRate, targetRate;
    };
    // 999 Hz lies just under the 1000 Hz that other tests use successfully, and 768001 just over
    // the upper limit. The target rate is checked as well as the source rate.
    const Case cases[] = {
        { &three, 44100.0, 48000.0 }, { &noChannels, 44100.0, 48000.0 }, { &loop, nan, 48000.0 },
        { &loop, inf, 48000.0 },      { &loop, 999.0, 48000.0 },         { &loop, 768001.0, 48000.0 },
        { &loop, 1.0e12, 48000.0 },   { &loop, 44100.0, inf },           { &loop, 44100.0, 5.0e6 },
    };
    for (const auto& c : cases)
    {
        // A fresh counter per case; zero means the refusal comes before anything is copied.
        vesmar::test::AllocationCounter allocations;
        EXPECT_FALSE (analyseSample (*track, *c.buffer, c.sourceRate, false, c.targetRate))
            << c.sourceRate << " -> " << c.targetRate;
        EXPECT_EQ (allocations.count(), 0u);
    }
    EXPECT_EQ (track->publishedAnalysis.load(), before);
    EXPECT_EQ (track->currentAnalysis.get(), before);
    // The counter holds the last id given out, so one success leaves it at 1 and a refused call
    // uses up none.
    EXPECT_EQ (track->nextAnalysisId, 1u);
    // The first analysis had no earlier record to replace, so nothing was retired and the
    // generation never moved.
    EXPECT_TRUE (track->retiredAnalyses.empty());
    EXPECT_EQ (track->retireGeneration.load(), 0u);
}

TEST (SampleAnalysis, NonFiniteSamplesReadAsSilenceInAPrivateCopy)
{
    auto loop = drumLoop (48000.0);
    auto poisoned = loop;
    const int at = 30000;
    poisoned.setSample (1, at, std::numeric_limits<float>::quiet_NaN());
    // The clean loop gets an explicit zero at the same place, so both records must match if the
    // NaN is read as silence.
    loop.setSample (1, at, 0.0f);

    auto clean = std::make_unique<Track>();
    auto dirty = std::make_unique<Track>();
    ASSERT_TRUE (analyseSample (*clean, loop, 48000.0, false, 48000.0));
    ASSERT_TRUE (analyseSample (*dirty, poisoned, 48000.0, false, 48000.0));
    // The caller's buffer keeps its NaN; only the copy inside the record is cleaned.
    EXPECT_TRUE (std::isnan (poisoned.getSample (1, at)));

    const auto& a = published (*clean);
    const auto& b = published (*dirty);
    EXPECT_EQ (b.sourceBuffer.getSample (1, at), 0.0f);
    EXPECT_EQ (a.onsets, b.onsets);
    EXPECT_EQ (a.markerClasses, b.markerClasses);
    EXPECT_EQ (a.loudnessFrames[2], b.loudnessFrames[2]);
    EXPECT_EQ (a.markerLengths, b.markerLengths);
}

TEST (SampleAnalysis, SameRateKeepsPositionsAndBuildsTheWholeRecord)
{
    auto track = std::make_unique<Track>();
    const auto loop = drumLoop (48000.0);
    ASSERT_TRUE (analyseSample (*track, loop, 48000.0, false, 48000.0));
    const auto& r = published (*track);

    // A null buffer and a rate of 0 mark a record that needed no resampling; positions then count
    // source frames directly.
    EXPECT_EQ (r.resampledBuffer, nullptr);
    EXPECT_EQ (r.resampledRate, 0.0);
    EXPECT_EQ (r.analysisRate, 48000.0);
    EXPECT_EQ (r.onsets, r.sourceOnsets);
    ASSERT_EQ (r.onsets.size(), 8u);
    EXPECT_EQ (r.mipLevels[0].getNumChannels(), 1);
    EXPECT_EQ (r.mipLevels[0].getNumSamples(), loop.getNumSamples());
    EXPECT_NEAR (r.mipLevels[0].getSample (0, 1000), loop.getSample (0, 1000), 1e-7f); // both channels alike
    // Each level has half the length of the one before, rounded down.
    for (size_t k = 1; k < 6; ++k)
        EXPECT_EQ (r.mipLevels[k].getNumSamples(), r.mipLevels[k - 1].getNumSamples() / 2) << k;

    // The marker lists run in parallel: entry k of each one belongs to onset k, so their sizes
    // must agree.
    const size_t n = r.onsets.size();
    for (size_t size : { r.onsetLevels.size(), r.onsetBrightness.size(), r.markerClasses.size(),
                         r.markerStrengths.size(), r.markerPurities.size(), r.markerLengths.size(),
                         r.segmentPeaks.size(), r.reducedMarkerClasses.size(), r.reducedMarkerLengths.size() })
        EXPECT_EQ (size, n);
    // the loop holds a kick, so there is no main marker and the reduced lists equal the full ones
    EXPECT_EQ (r.markerClasses[0], 0);
    EXPECT_EQ (r.reducedMarkerClasses, r.markerClasses);
    EXPECT_EQ (r.reducedMarkerLengths, r.markerLengths);
    EXPECT_GT (r.maxSegmentPeak, 0.0f);
    EXPECT_DOUBLE_EQ (r.meanSegmentLength, loop.getNumSamples() / 8.0);
    ASSERT_GE (r.markerSteps.stepCount, 8);
    for (size_t i = 0; i < 5; ++i)
    {
        // The loudness windows double from 50 ms: 2400, 4800, 9600, 19200 and 38400 samples at 48
        // kHz.
        EXPECT_EQ (r.loudnessHops[i], static_cast<int32_t> (std::lround (48000.0 * 0.05 * (1 << i))));
        EXPECT_EQ (r.loudnessFrames[i].size(), r.loudnessGains[i].size());
        EXPECT_FALSE (r.loudnessFrames[i].empty());
    }
    EXPECT_EQ (track->currentSourceRate, 48000.0);
    EXPECT_EQ (track->currentAnalysisRate, 48000.0);
}

TEST (SampleAnalysis, ResamplingCarriesEveryPositionToTheOutputRate)
{
    const auto loop = drumLoop (44100.0);
    auto plain = std::make_unique<Track>();
    auto moved = std::make_unique<Track>();
    // A target rate of 0 keeps the source rate, so this record supplies the unscaled positions for
    // the comparison.
    ASSERT_TRUE (analyseSample (*plain, loop, 44100.0, false, 0.0));
    ASSERT_TRUE (analyseSample (*moved, loop, 44100.0, false, 48000.0));
    const auto& a = published (*plain);
    const auto& r = published (*moved);

    const int v = loop.getNumSamples();
    // The last output frame must not lie beyond the last source frame. For v = 88200 the product
    // is 95998.9, so w is 95999 and not 96000.
    const int w = static_cast<int> (std::floor ((v - 1) * 48000.0 / 44100.0)) + 1;
    // Positions scale by the ratio of the real lengths, which is slightly less than 48000 / 44100.
    const double ratio = static_cast<double> (w) / v;
    ASSERT_NE (r.resampledBuffer, nullptr);
    EXPECT_EQ (r.resampledBuffer->getNumSamples(), w);
    EXPECT_EQ (r.resampledBuffer->getNumChannels(), 2);
    EXPECT_EQ (r.resampledRate, 48000.0);
    EXPECT_EQ (r.analysisRate, 48000.0);
    EXPECT_EQ (r.sourceRate, 44100.0);
    EXPECT_EQ (r.mipLevels[0].getNumSamples(), w);
    EXPECT_EQ (moved->currentSourceRate, 44100.0);
    EXPECT_EQ (moved->currentAnalysisRate, 48000.0);

    ASSERT_EQ (r.sourceOnsets, a.onsets);
    ASSERT_EQ (r.onsets.size(), a.onsets.size());
    for (size_t k = 0; k < r.onsets.size(); ++k)
    {
        // With the lengths above, an onset at 11025 maps to 11999.875 and rounds to 12000. The
        // clamp keeps a late onset inside the buffer, and the lower bound of 1 below keeps a short
        // marker from vanishing.
        EXPECT_EQ (r.onsets[k], std::clamp<int64_t> (std::llround (a.onsets[k] * ratio), 0, w - 1));
        EXPECT_EQ (r.markerLengths[k], std::max<int64_t> (1, std::llround (a.markerLengths[k] * ratio)));
    }
    // Step times are doubles and are scaled without rounding, unlike onsets, lengths and hops.
    EXPECT_DOUBLE_EQ (r.markerSteps.totalLength, a.markerSteps.totalLength * ratio);
    EXPECT_DOUBLE_EQ (r.markerSteps.stepLength, a.markerSteps.stepLength * ratio);
    for (int s = 0; s < a.markerSteps.stepCount; ++s)
        EXPECT_DOUBLE_EQ (r.markerSteps.startTime[s], a.markerSteps.startTime[s] * ratio);
    for (size_t i = 0; i < 5; ++i)
        EXPECT_EQ (r.loudnessHops[i], std::llround (a.loudnessHops[i] * ratio));
    EXPECT_DOUBLE_EQ (r.meanSegmentLength, static_cast<double> (w) / r.onsets.size());
}

TEST (SampleAnalysis, LevelChainDepthIdsAndMeanSegment)
{
    auto track = std::make_unique<Track>();
    juce::AudioBuffer<float> seven (1, 7), eight (1, 8);
    seven.clear();
    eight.clear();
    ASSERT_TRUE (analyseSample (*track, seven, 44100.0, false, 44100.0));
    EXPECT_EQ (published (*track).analysisId, 1u);
    EXPECT_EQ (published (*track).mipLevels[0].getNumSamples(), 7);
    // Seven samples are not halved, but eight are: they give a level of 4, which is not halved
    // again. Unused levels stay empty.
    EXPECT_EQ (published (*track).mipLevels[1].getNumSamples(), 0);
    // A silent sample has a mean of 0, not a division by zero.
    EXPECT_EQ (published (*track).meanSegmentLength, 0.0);

    ASSERT_TRUE (analyseSample (*track, eight, 0.0, false, 0.0)); // rate 0 reads as 44100
    EXPECT_EQ (published (*track).analysisId, 2u);
    EXPECT_EQ (published (*track).sourceRate, 44100.0);
    EXPECT_EQ (published (*track).mipLevels[1].getNumSamples(), 4);
    EXPECT_EQ (published (*track).mipLevels[2].getNumSamples(), 0);
}

TEST (SampleAnalysis, RetiredRecordsWaitForTheAudioSide)
{
    auto track = std::make_unique<Track>();
    AudioSide audio { *track };
    const auto loop = drumLoop (8000.0, 0.5);
    ASSERT_TRUE (analyseSample (*track, loop, 8000.0, false, 0.0));
    // 256 samples have now started and the grain is stamped with generation 0; both numbers matter
    // to the retirement that follows.
    const auto* first = audio.runBlock (256, true, 3); // a grain of the first record starts

    ASSERT_TRUE (analyseSample (*track, loop, 8000.0, false, 0.0));
    ASSERT_EQ (track->retiredAnalyses.size(), 1u);
    EXPECT_EQ (track->retiredAnalyses[0].record.get(), first);
    EXPECT_EQ (track->retiredAnalyses[0].generation, 1u);
    EXPECT_EQ (track->retiredAnalyses[0].samplesAtRetire, 256u);

    // The generation is now 1, but the grain still holds 0, so nothing newer is acknowledged and
    // the idle stamp does not move.
    audio.runBlock (256, false, 0); // the old grain still sounds
    trimAnalysisQueue (*track, false);
    EXPECT_EQ (track->retiredAnalyses.size(), 1u);

    // The grain's third block: the track goes idle at 768 samples and acknowledges generation 1.
    audio.runBlock (256, false, 0); // it ends in this block
    trimAnalysisQueue (*track, true); // the preview plays: nothing is freed
    EXPECT_EQ (track->retiredAnalyses.size(), 1u);
    trimAnalysisQueue (*track, false);
    EXPECT_TRUE (track->retiredAnalyses.empty());

    // a block that started after the retirement and ended idle frees it too
    ASSERT_TRUE (analyseSample (*track, loop, 8000.0, false, 0.0));
    ASSERT_EQ (track->retiredAnalyses.size(), 1u);
    // The acknowledged generation is left alone here, so it is the sample stamps that free the
    // record: idle at 832, retired at 768.
    track->samplesStarted.fetch_add (64);
    track->samplesAtIdle.store (track->samplesStarted.load());
    trimAnalysisQueue (*track, false);
    EXPECT_TRUE (track->retiredAnalyses.empty());
}

TEST (SampleAnalysis, SharingFollowsTheFreezeSource)
{
    std::array<std::unique_ptr<Track>, 4> owned;
    std::array<Track*, 4> tracks {};
    for (size_t i = 0; i < 4; ++i)
    {
        owned[i] = std::make_unique<Track>();
        tracks[i] = owned[i].get();
    }
    const auto loop = drumLoop (44100.0, 1.0);
    ASSERT_TRUE (analyseSample (*tracks[0], loop, 44100.0, false, 48000.0));

    // An entry is the index of the followed track plus one: 1 means track 0, 2 means track 1 and 3
    // means track 2.
    std::array<int, 4> sources { 0, 1, 0, 0 }; // track 1 follows track 0
    EXPECT_TRUE (shareTrackSource (tracks, sources, false));
    const auto* copy = tracks[1]->publishedSharedAnalysis.load();
    ASSERT_NE (copy, nullptr);
    // The follower gets a record object of its own, so it can be retired on its own track, while
    // the resampled audio behind it is held jointly.
    EXPECT_NE (copy, tracks[0]->currentAnalysis.get());
    EXPECT_EQ (copy->analysisId, 1u);
    EXPECT_EQ (copy->resampledBuffer, tracks[0]->currentAnalysis->resampledBuffer); // shared, not copied
    EXPECT_EQ (copy->onsets, tracks[0]->currentAnalysis->onsets);
    // The step grid is duplicated, unlike the resampled audio.
    EXPECT_NE (copy->markerSteps.grid.get(), tracks[0]->currentAnalysis->markerSteps.grid.get());
    EXPECT_EQ (tracks[1]->sharedAnalysisSource, 0);
    EXPECT_EQ (tracks[1]->sharedAnalysisId, 1u);
    EXPECT_EQ (tracks[1]->sharedAnalysisRate, 48000.0);
    // The return value tells whether a follower changed; a repeated call with the same source and
    // the same analysis does no work.
    EXPECT_FALSE (shareTrackSource (tracks, sources, false)) << "nothing changed";

    ASSERT_TRUE (analyseSample (*tracks[0], loop, 44100.0, false, 48000.0));
    // A new analysis of the source has a new id, which alone is enough to replace the copy. The
    // old copy goes on the follower's retire list, not on the source's.
    EXPECT_TRUE (shareTrackSource (tracks, sources, false));
    EXPECT_EQ (tracks[1]->publishedSharedAnalysis.load()->analysisId, 2u);
    EXPECT_EQ (tracks[1]->retiredAnalyses.size(), 1u) << "no audio block ran yet";

    for (int source : { 2, 3 }) // its own track, then a track without a sample
    {
        ASSERT_TRUE (analyseSample (*tracks[0], loop, 44100.0, false, 48000.0));
        // Puts track 1 back to following track 0, because the first pass has dropped its copy and
        // each case needs one to drop.
        shareTrackSource (tracks, { 0, 1, 0, 0 }, false);
        sources = { 0, source, 0, 0 };
        EXPECT_TRUE (shareTrackSource (tracks, sources, false));
        EXPECT_EQ (tracks[1]->publishedSharedAnalysis.load(), nullptr);
        EXPECT_EQ (tracks[1]->sharedAnalysis, nullptr);
        // Dropping a copy resets its bookkeeping to -1 and 0, which is why the repeated call below
        // finds nothing to do.
        EXPECT_EQ (tracks[1]->sharedAnalysisSource, -1);
        EXPECT_EQ (tracks[1]->sharedAnalysisId, 0u);
        EXPECT_FALSE (shareTrackSource (tracks, sources, false));
    }
}

// One thread publishes analyses and shared copies while another plays the audio
// side, reading the published records and keeping the stamps. Run under the
// thread and address sanitizers this proves the hand-over and the retire list.
TEST (SampleAnalysis, PublishingWhileTheAudioSideReads)
{
    std::array<std::unique_ptr<Track>, 4> owned;
    std::array<Track*, 4> tracks {};
    for (size_t i = 0; i < 4; ++i)
    {
        owned[i] = std::make_unique<Track>();
        tracks[i] = owned[i].get();
    }
    // Loops of different rates and lengths, both resampled to 16 kHz, so successive records differ
    // in size.
    juce::AudioBuffer<float> loops[2] = { drumLoop (8000.0, 1.0), drumLoop (11025.0, 1.0) };
    // Published before the thread starts, so its first block already finds a record.
    ASSERT_TRUE (analyseSample (*tracks[0], loops[0], 8000.0, false, 16000.0));

    std::atomic<bool> done { false };
    std::atomic<int64_t> checksum { 0 };
    std::thread audio (
        [&]
        {
            AudioSide own { *tracks[0] };
            AudioSide follower { *tracks[1] };
            int64_t sum = 0;
            int block = 0;
            while (! done.load())
            {
                // A grain is requested every third block and lasts four. One started in block 0
                // ends in block 3, whose own request is ignored, so the next starts in block 6 and
                // the track has idle blocks in between.
                const auto* record = own.runBlock (128, (block % 3) == 0, 4);
                follower.track.samplesStarted.fetch_add (128);
                const auto* shared = follower.track.publishedSharedAnalysis.load();
                follower.track.samplesAtIdle.store (follower.track.samplesStarted.load());
                follower.track.acknowledgedGeneration.store (follower.track.retireGeneration.load());
                for (const auto* r : { record, own.grainRecord, shared })
                {
                    if (r == nullptr)
                        continue;
                    const auto& level = r->mipLevels[0];
                    sum += level.getNumSamples() + static_cast<int64_t> (r->onsets.size());
                    // The stride of 97 touches a different sample in successive blocks, and the
                    // length check avoids a remainder by zero.
                    if (level.getNumSamples() > 0)
                        sum += static_cast<int64_t> (
                            1000.0f * std::abs (level.getSample (0, (block * 97) % level.getNumSamples())));
                    sum += r->markerSteps.stepCount;
                }
                ++block;
            }
            checksum.store (sum);
        });

    for (int round = 0; round < 24; ++round)
    {
        const auto& loop = loops[round % 2];
        ASSERT_TRUE (analyseSample (*tracks[0], loop, round % 2 == 0 ? 8000.0 : 11025.0, false, 16000.0));
        ASSERT_TRUE (shareTrackSource (tracks, { 0, 1, 0, 0 }, false));
        // Gives the audio thread time to run blocks between two publications.
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }
    done.store (true);
    // Joined before the checksum and the retire list are examined, so from here on this thread is
    // alone.
    audio.join();
    EXPECT_GT (checksum.load(), 0);
    // the audio side kept acknowledging, so almost nothing is left waiting
    trimAnalysisQueue (*tracks[0], false);
    EXPECT_LE (tracks[0]->retiredAnalyses.size(), 2u);
}

namespace
{
// Every number of the record that a reader can reach is finite.
void expectAllFinite (const core::SampleAnalysis& r, const std::string& what)
{
    auto finiteBuffer = [&] (const juce::AudioBuffer<float>& b, const char* name)
    {
        // Returns at the first bad sample, so a spoilt buffer gives one message instead of
        // thousands. The failure is not fatal, and the remaining fields are still checked.
        for (int c = 0; c < b.getNumChannels(); ++c)
            for (int i = 0; i < b.getNumSamples(); ++i)
                if (! std::isfinite (b.getSample (c, i)))
                {
                    ADD_FAILURE() << what << ": " << name << " channel " << c << " sample " << i;
                    return;
                }
    };
    auto finiteList = [&] (const std::vector<float>& list, const char* name)
    {
        for (size_t i = 0; i < list.size(); ++i)
            if (! std::isfinite (list[i]))
            {
                ADD_FAILURE() << what << ": " << name << " entry " << i << " is " << list[i];
                return;
            }
    };
    for (const auto& level : r.mipLevels)
        finiteBuffer (level, "level chain");
    finiteBuffer (r.sourceBuffer, "source copy");
    // Null when the record was made without resampling, as in the cases whose target equals the
    // source rate.
    if (r.resampledBuffer != nullptr)
        finiteBuffer (*r.resampledBuffer, "resampled buffer");
    finiteList (r.onsetLevels, "onset levels");
    finiteList (r.onsetBrightness, "onset brightness");
    finiteList (r.markerStrengths, "marker strengths");
    finiteList (r.markerPurities, "marker purities");
    finiteList (r.segmentPeaks, "segment peaks");
    for (const auto& gains : r.loudnessGains)
        finiteList (gains, "loudness gains");
    EXPECT_TRUE (std::isfinite (r.maxSegmentPeak)) << what;
    EXPECT_TRUE (std::isfinite (r.meanSegmentLength)) << what;
    EXPECT_TRUE (std::isfinite (r.markerSteps.totalLength) && std::isfinite (r.markerSteps.stepLength)) << what;
    // Walks the whole array and not just the first stepCount entries.
    for (double t : r.markerSteps.startTime)
        EXPECT_TRUE (std::isfinite (t)) << what;
}
} // namespace

TEST (SampleAnalysis, HugeFiniteSamplesGiveOnlyFiniteOutputs)
{
    const float huge = std::numeric_limits<float>::max();
    struct Case
    {
        const char* what;
        std::function<void (juce::AudioBuffer<float>&)> poison;
        double targetRate;
    };
    // 1e20 is a valid float, but its square exceeds the float range. Two channels at the float
    // maximum already overflow when summed, and the last case also sends huge values of both signs
    // through the resampler.
    const Case cases[] = {
        { "one sample of 1e20", [] (auto& b) { b.setSample (0, 30000, 1.0e20f); }, 48000.0 },
        { "FLT_MAX in both channels",
          [&] (auto& b)
          {
              for (int i = 24000; i < 24100; ++i)
              {
                  b.setSample (0, i, huge);
                  b.setSample (1, i, huge);
              }
          },
          48000.0 },
        { "many huge samples, resampled",
          [&] (auto& b)
          {
              for (int i = 0; i < b.getNumSamples(); i += 3)
                  b.setSample (i % 2, i, (i & 4) != 0 ? huge : -huge);
          },
          96000.0 },
    };
    for (const auto& c : cases)
    {
        auto loop = drumLoop (48000.0);
        c.poison (loop);
        auto track = std::make_unique<Track>();
        ASSERT_TRUE (analyseSample (*track, loop, 48000.0, false, c.targetRate)) << c.what;
        const auto& r = published (*track);
        expectAllFinite (r, c.what);
        EXPECT_LE (r.sourceBuffer.findMinMax (0, 0, r.sourceBuffer.getNumSamples()).getEnd(), maximumSampleMagnitude);
        // The peak is positive exactly when there are onsets, so bounding the samples must not
        // flatten the segments to zero.
        EXPECT_EQ (r.maxSegmentPeak > 0.0f, ! r.onsets.empty()) << c.what;
    }
    // ordinary material is untouched by the bound
    const auto loop = drumLoop (48000.0);
    auto track = std::make_unique<Track>();
    ASSERT_TRUE (analyseSample (*track, loop, 48000.0, false, 48000.0));
    // Exact equality is meant: samples within the bound are copied without any scaling.
    for (int i = 0; i < loop.getNumSamples(); i += 97)
        ASSERT_EQ (published (*track).sourceBuffer.getSample (0, i), loop.getSample (0, i));
}

TEST (SampleAnalysis, LowSourceRatesKeepTheLoudnessCurvesFinite)
{
    for (double fs : { 1000.0, 2000.0, 3000.0 })
    {
        auto quiet = silence (1, fs, 24.0);
        // A single loud sample halfway through 24 s of silence makes the loudness windows almost
        // all empty, the hard case for a gain computed from level. At 1000 Hz the shortest window
        // is only 50 samples.
        quiet.setSample (0, static_cast<int> (fs * 12.0), 0.9f);
        auto track = std::make_unique<Track>();
        ASSERT_TRUE (analyseSample (*track, quiet, fs, false, 48000.0)) << fs;
        const auto& r = published (*track);
        expectAllFinite (r, std::to_string (fs) + " Hz");
        for (const auto& gains : r.loudnessGains)
        {
            EXPECT_FALSE (gains.empty()) << fs;
            for (float g : gains)
                EXPECT_TRUE (g >= 0.25f && g <= 4.0f) << fs << " Hz gain " << g;
        }
    }
}

TEST (SampleAnalysis, LoaderLimitsHoldBeforeAnyAllocation)
{
    auto track = std::make_unique<Track>();
    // 60 s at 1 kHz is the longest accepted; one frame more is refused, as are more than two channels
    juce::AudioBuffer<float> longest (2, 60000), tooLong (1, 60001), wide (3, 4800), many (32, 4800);
    for (auto* b : { &longest, &tooLong, &wide, &many })
        b->clear();
    struct Case
    {
        const juce::AudioBuffer<float>* buffer;
        double sourceRate, targetRate;
    };
    // 4800 frames at 48 kHz last only 0.1 s, so the wide buffers are refused for their channel
    // count alone, and the long mono one for its length alone.
    const Case refused[] = {
        { &tooLong, 1000.0, 768000.0 },
        { &wide, 48000.0, 48000.0 },
        { &many, 48000.0, 44100.0 },
        { &longest, 999.0, 48000.0 }, // 2 s more than 60 at the nearest legal rate
    };
    for (const auto& c : refused)
    {
        vesmar::test::AllocationCounter allocations;
        EXPECT_FALSE (analyseSample (*track, *c.buffer, c.sourceRate, false, c.targetRate))
            << c.buffer->getNumChannels() << " x " << c.buffer->getNumSamples();
        EXPECT_EQ (allocations.count(), 0u);
    }
    // No analysis has succeeded on this track yet, so a refused call must leave the pointer null.
    EXPECT_EQ (track->publishedAnalysis.load(), nullptr);
    // The buffer just refused at 999 Hz passes at 1000 Hz, so the limit of 60 s is inclusive.
    EXPECT_TRUE (analyseSample (*track, longest, 1000.0, false, 1000.0));
    // five minutes at 48 kHz is refused at once
    juce::AudioBuffer<float> fiveMinutes (2, 48000 * 300);
    // The clock starts after the large buffer is allocated. The 50 ms bound shows that the length
    // is checked before any copy or analysis of its 14.4 million frames.
    const auto started = std::chrono::steady_clock::now();
    EXPECT_FALSE (analyseSample (*track, fiveMinutes, 48000.0, false, 48000.0));
    EXPECT_LT (std::chrono::steady_clock::now() - started, std::chrono::milliseconds (50));
}
