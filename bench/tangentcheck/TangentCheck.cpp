// The cutoff tangents on vector lanes against the library, every case (not a
// benchmark, and too long for the tests, which keep a stride of it): every
// float angle 0..1.5; every float cutoff 20 Hz..0.45 fs at seven rates as the
// stage's SVF takes them; and the lane SVF's g, h and R2 for every cutoff at
// three rates and four resonances. Each with denormals flushed, as on the
// audio thread, and without. Prints what differs and exits 1 if anything does.
//
//   vesmar_tangent_check [threads]
#include "dsp/CutoffTangent.h"
#include "dsp/TptFilter.h"
#include "effects/FilterLaneBank.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#if defined(__SSE2__)
#include <xmmintrin.h>
#endif

using namespace granular::fx;

namespace
{
// Runs the vector-lane tangents over every float in the tested ranges and demands the exact bits
// of a reference worked out one value at a time. Main makes each check twice, with denormals
// flushed and not; a check hands its range to forEachBlock, whose worker threads claim blocks of
// 64 bit patterns and add to a shared Tally. Comparison is by bits, so +0 and -0 count as
// different and two NaNs with the same bits as equal, where == would say the reverse.
bool sameBits (float a, float b) { return std::bit_cast<std::uint32_t> (a) == std::bit_cast<std::uint32_t> (b); }

// One tally is shared by all workers of a check, hence the atomics; main reads it after they have
// been joined.
struct Tally
{
    std::atomic<std::uint64_t> checked { 0 };
    std::atomic<std::uint64_t> differing { 0 };
    // Only checkAngles adds to this, so the other two checks print 0 here.
    std::atomic<std::uint64_t> library { 0 }; // values the series left to the library
};

void report (Tally& tally, const std::string& what)
{
    // fetch_add returns the count before the increment, so the first ten differences of a tally
    // are printed and later ones are only counted.
    if (tally.differing.fetch_add (1) < 10)
        std::printf ("  differs: %s\n", what.c_str());
}

// Sets or clears flush-to-zero and denormals-are-zero in the calling thread's own control
// register. Without SSE2 it does nothing, and both passes then run in the same mode.
void setFlushing (bool flushed)
{
#if defined(__SSE2__)
    const auto mode = _mm_getcsr();
    _mm_setcsr (flushed ? (mode | 0x8040u) : (mode & ~0x8040u));
#else
    (void) flushed;
#endif
}

// Float bit patterns first..last in blocks of 64, spread over the threads.
void forEachBlock (std::uint32_t first, std::uint32_t last, int threads, bool flushed,
                   const std::function<void (std::uint32_t, int)>& block)
{
    // Both ends are included. From 0 to the pattern of 1.5f, which is 1069547520, this gives
    // 16711681 blocks, and the last one holds a single value.
    const std::uint64_t blocks = ((std::uint64_t) last - first) / 64 + 1;
    std::atomic<std::uint64_t> next { 0 };
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t)
        pool.emplace_back (
            [&]
            {
                // The mode is per thread, so each worker sets its own and main's stays as it was.
                setFlushing (flushed);
                // Each fetch_add hands out a block number once, and a worker that draws one at or
                // past blocks stops, so slower threads simply take fewer blocks.
                for (std::uint64_t b; (b = next.fetch_add (1)) < blocks;)
                {
                    const auto start = (std::uint32_t) (first + 64 * b);
                    block (start, (int) std::min<std::uint64_t> (64, (std::uint64_t) last - start + 1));
                }
            });
    for (auto& t : pool)
        t.join();
}

void checkAngles (int threads, bool flushed, Tally& tally)
{
    // Bit patterns of positive floats rise in the same order as their values, so counting from 0
    // to the pattern of 1.5f visits each float between, denormals included.
    forEachBlock (0u, std::bit_cast<std::uint32_t> (1.5f), threads, flushed,
                  [&] (std::uint32_t start, int count)
                  {
                      double angles[64], near[64];
                      float g[64];
                      for (int i = 0; i < count; ++i)
                          angles[i] = std::bit_cast<float> (start + (std::uint32_t) i);
                      cutoffTangents (angles, count, g, near);
                      for (int i = 0; i < count; ++i)
                      {
                          // The reference is the double tangent of the same double angle, rounded
                          // to float afterwards.
                          if (! sameBits (g[i], (float) std::tan (angles[i])))
                              report (tally, "angle " + std::to_string (angles[i]));
                          // A NaN in near marks an angle that cutoffTangents left to the library.
                          tally.library += std::isnan (near[i]) ? 1u : 0u;
                      }
                      tally.checked += (std::uint64_t) count;
                  });
}

void checkStage (double fs, int threads, bool flushed, Tally& tally)
{
    TptFilter svf;
    svf.prepare (fs);
    forEachBlock (std::bit_cast<std::uint32_t> (20.0f), std::bit_cast<std::uint32_t> ((float) (0.45 * fs)), threads, flushed,
                  [&] (std::uint32_t start, int count)
                  {
                      double angles[64];
                      float g[64];
                      for (int i = 0; i < count; ++i)
                          angles[i] = svf.angleOf (std::bit_cast<float> (start + (std::uint32_t) i));
                      cutoffTangents (angles, count, g);
                      for (int i = 0; i < count; ++i)
                          if (! sameBits (g[i], (float) std::tan (angles[i])))
                              report (tally, "stage cutoff " + std::to_string (std::bit_cast<float> (start + (std::uint32_t) i))
                                                 + " Hz at " + std::to_string (fs));
                      tally.checked += (std::uint64_t) count;
                  });
}

void checkLanes (double fs, float q, int threads, bool flushed, Tally& tally)
{
    forEachBlock (std::bit_cast<std::uint32_t> (20.0f), std::bit_cast<std::uint32_t> ((float) (0.45 * fs)), threads, flushed,
                  [&] (std::uint32_t start, int count)
                  {
                      // fast has 8 * laneWidth lanes, which must cover a block of up to 64
                      // cutoffs. With a laneWidth of 8, cutoff 13 sits in fast[1], lane 5.
                      Svf8 fast[8], library;
                      int lanes[64];
                      float cutoffs[64];
                      for (int i = 0; i < count; ++i)
                      {
                          lanes[i] = i;
                          cutoffs[i] = std::bit_cast<float> (start + (std::uint32_t) i);
                      }
                      setSvfLanes (fast, lanes, cutoffs, count, q, fs);
                      for (int i = 0; i < count; ++i)
                      {
                          const Svf8& f = fast[i / laneWidth];
                          const int k = i % laneWidth;
                          library.setLane (k, cutoffs[i], q, fs);
                          if (! sameBits (f.g[k], library.g[k]) || ! sameBits (f.h[k], library.h[k])
                              || ! sameBits (f.R2[k], library.R2[k]))
                              report (tally, "lane cutoff " + std::to_string (cutoffs[i]) + " Hz at "
                                                 + std::to_string (fs) + ", q " + std::to_string (q));
                      }
                      tally.checked += (std::uint64_t) count;
                  });
}
} // namespace

int main (int argc, char** argv)
{
    // Text that is not a number gives 0 from atoi, which is raised to 1; without an argument four
    // threads run.
    const int threads = argc > 1 ? std::max (1, std::atoi (argv[1])) : 4;
    bool anyDiffering = false;
    const auto finish = [&] (const char* what, bool flushed, Tally& t)
    {
        std::printf ("%-44s %s: %llu checked, %llu differing, %llu left to the library\n", what,
                     flushed ? "flushed" : "not flushed", (unsigned long long) t.checked.load(),
                     (unsigned long long) t.differing.load(), (unsigned long long) t.library.load());
        std::fflush (stdout);
        anyDiffering = anyDiffering || t.differing.load() != 0;
    };
    for (const bool flushed : { true, false })
    {
        {
            Tally t;
            checkAngles (threads, flushed, t);
            finish ("every float angle 0..1.5", flushed, t);
        }
        {
            Tally t;
            for (const double fs : { 22050.0, 32000.0, 44100.0, 48000.0, 88200.0, 96000.0, 192000.0 })
                checkStage (fs, threads, flushed, t);
            finish ("stage SVF g, every cutoff at 7 rates", flushed, t);
        }
        {
            // The twelve calls for three rates and four resonances share this tally, so the limit
            // of ten printed differences covers them together.
            Tally t;
            for (const double fs : { 44100.0, 48000.0, 96000.0 })
                for (const float q : { 0.1f, 0.70710677f, 2.0f, 10.0f })
                    checkLanes (fs, q, threads, flushed, t);
            finish ("lane SVF g, h, R2, every cutoff, 3 rates, 4 q", flushed, t);
        }
    }
    std::printf ("%s\n", anyDiffering ? "DIFFERS" : "every value the library's, bit for bit");
    return anyDiffering ? 1 : 0;
}
