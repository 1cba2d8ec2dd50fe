/*
 * Tests a fixed-size ring that takes blocks of audio through push, mixes two channels to one, and
 * gives them back in order through pop, which returns how many samples it delivered. The input is
 * mostly rising ramps, so a sample's value tells its place in the stream and a lost, repeated or
 * swapped one shows. The cases go from plain order to wrapping, overflow, a reader on another
 * thread, and memory allocation.
 */
#include "dsp/AudioTap.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <numeric>
#include <thread>
#include <vector>

namespace
{
constexpr int capacity = granular::AudioTap::capacity;

std::vector<float> ramp (int n, float start)
{
    std::vector<float> v ((size_t) n);
    std::iota (v.begin(), v.end(), start);
    return v;
}

// Shrinks the buffer to the count pop returned, so the size of the result is the number of samples
// delivered.
std::vector<float> popAll (granular::AudioTap& tap, int maxSamples)
{
    std::vector<float> out ((size_t) maxSamples);
    out.resize ((size_t) tap.pop (out.data(), maxSamples));
    return out;
}
} // namespace

TEST (MetersAudioTap, HandsOverMonoAndMixedStereoInOrder)
{
    auto tap = std::make_unique<granular::AudioTap>();
    const auto left = ramp (100, 0.0f);
    const auto right = ramp (100, 10.0f);

    tap->push (left.data(), nullptr, 100);
    tap->push (left.data(), right.data(), 100);
    tap->push (nullptr, right.data(), 100); // no left channel: nothing
    tap->push (left.data(), right.data(), 0);

    const auto first = popAll (*tap, 150);
    ASSERT_EQ (first.size(), 150u);
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ (first[(size_t) i], (float) i);
    // The mix is the average of the channels: the second block's first sample is (0 + 10) / 2 = 5.
    for (int i = 100; i < 150; ++i)
        EXPECT_EQ (first[(size_t) i], (float) (i - 100) + 5.0f);

    // The first read stopped 50 samples into the mixed block, so the rest runs from 50 + 5 = 55 to
    // 99 + 5 = 104.
    const auto rest = popAll (*tap, 1000);
    ASSERT_EQ (rest.size(), 50u);
    EXPECT_EQ (rest.front(), 55.0f);
    EXPECT_EQ (rest.back(), 104.0f);
    EXPECT_TRUE (popAll (*tap, 10).empty());
}

TEST (MetersAudioTap, WrapsAroundTheRing)
{
    auto tap = std::make_unique<granular::AudioTap>();
    float next = 0.0f;
    float expected = 0.0f;
    // Block sizes that do not divide the capacity walk the indices across the end.
    for (int round = 0; round < 9; ++round)
    {
        const auto block = ramp (5000, next);
        next += 5000.0f;
        tap->push (block.data(), nullptr, 5000);
        // Asks for more than was pushed; pop must return just the 5000 waiting, which empties the
        // ring for the next round.
        const auto out = popAll (*tap, 7000);
        ASSERT_EQ (out.size(), 5000u) << round;
        for (const float v : out)
            ASSERT_EQ (v, expected++) << round;
    }
}

TEST (MetersAudioTap, FullRingKeepsOneSlotFreeAndDropsTheRest)
{
    auto tap = std::make_unique<granular::AudioTap>();
    const auto block = ramp (20000, 0.0f);
    tap->push (block.data(), nullptr, 20000);
    tap->push (block.data(), nullptr, 10); // reader stopped: dropped

    const auto out = popAll (*tap, 30000);
    ASSERT_EQ ((int) out.size(), capacity - 1);
    EXPECT_EQ (out.front(), 0.0f);
    // An overflowing push keeps its oldest samples, 0 to capacity - 2, and drops its tail.
    EXPECT_EQ (out.back(), (float) (capacity - 2));

    // Once read, there is room again, across the wrap.
    tap->push (block.data(), nullptr, 3);
    EXPECT_EQ (popAll (*tap, 10), ramp (3, 0.0f));
}

TEST (MetersAudioTap, ConcurrentReaderSeesEverySampleInOrderOrNone)
{
    auto tap = std::make_unique<granular::AudioTap>();
    // 409600 samples; floats hold whole numbers exactly up to 16777216, so neighbouring ramp
    // values stay distinct.
    constexpr int total = 256 * 1600;
    std::atomic<bool> done { false };

    std::thread producer (
        [&]
        {
            std::vector<float> block (256);
            for (int start = 0; start < total; start += 256)
            {
                std::iota (block.begin(), block.end(), (float) start);
                tap->push (block.data(), nullptr, 256);
                if ((start / 256) % 16 == 0)
                    std::this_thread::yield();
            }
            done = true;
        });

    std::vector<float> scratch (1000);
    float last = -1.0f;
    long long received = 0;
    bool ordered = true;
    for (;;)
    {
        // Read before pop: if it is true, all pushes came earlier and an empty pop means the ring
        // is drained. Read afterwards, it could miss a last block pushed in between.
        const bool finished = done.load();
        const int n = tap->pop (scratch.data(), (int) scratch.size());
        for (int i = 0; i < n; ++i)
        {
            // Asks for rising values, not consecutive ones, because a full ring drops samples when
            // the reader falls behind.
            ordered = ordered && scratch[(size_t) i] > last;
            last = scratch[(size_t) i];
        }
        received += n;
        if (finished && n == 0)
            break;
    }
    producer.join();
    EXPECT_TRUE (ordered);
    EXPECT_GT (received, 0);
    EXPECT_LE (received, total);
}

TEST (MetersAudioTap, PushAndPopAllocateNothing)
{
    auto tap = std::make_unique<granular::AudioTap>();
    const auto left = ramp (4096, 0.0f);
    std::vector<float> out (4096);
    // Created after the tap and the buffers, so their own allocations are not counted.
    vesmar::test::AllocationCounter allocations;
    for (int i = 0; i < 20; ++i)
    {
        tap->push (left.data(), left.data(), 4096);
        // Reads less than was pushed, so the ring fills up and later pushes also run the dropping
        // path.
        tap->pop (out.data(), 1024);
    }
    EXPECT_EQ (allocations.count(), 0u);
}
