#include "dsp/DspPrimitives.h"
#include "dsp/TptFilter.h"
#include "effects/FilterLaneBank.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#if defined(__SSE2__)
#include <xmmintrin.h>
#endif

using namespace granular::fx;

namespace
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool sanitized = true;
#else
constexpr bool sanitized = false;
#endif

bool sameBits (float a, float b) { return std::memcmp (&a, &b, sizeof (float)) == 0; }

// Runs the check with denormals flushed, as on the audio thread, and without.
template <typename Check>
void flushedAndNot (Check check)
{
#if defined(__SSE2__)
    const auto mode = _mm_getcsr();
    for (const bool flushed : { true, false })
    {
        _mm_setcsr (flushed ? (mode | 0x8040u) : (mode & ~0x8040u));
        check (flushed);
    }
    _mm_setcsr (mode);
#else
    check (false);
#endif
}
} // namespace

// The cutoff tangent gives the library's float bit for bit: on a stride
// through every float angle of the fast range and beyond it, at its ends, and
// for NaN, infinities and negative angles, which go to the library.
TEST (CutoffTangent, MatchesTheLibraryBitForBit)
{
    std::vector<double> angles { 0.0, -0.0, 0.78539816339744831, 0.7853981633974484, nearTangentLimit,
                                 std::nextafter (nearTangentLimit, 2.0), 1.5707963267948966, -0.5, 3.0,
                                 std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN() };
    const std::uint32_t stride = sanitized ? 40009u : 997u;
    for (std::uint32_t bits = 0; bits <= 0x3fc00000u; bits += stride) // up to 1.5
    {
        float a;
        std::memcpy (&a, &bits, sizeof a);
        angles.push_back (a);
    }
    flushedAndNot ([&] (bool flushed) {
        int differing = 0;
        for (const double a : angles)
        {
            const float expected = static_cast<float> (std::tan (a));
            const float got = cutoffTangent (a);
            if (! sameBits (expected, got) && differing++ < 5)
                ADD_FAILURE() << "at " << a << ": " << got << " vs " << expected << (flushed ? " (flushed)" : "");
        }
        EXPECT_EQ (differing, 0);
    });
}

// Both filters that take a moving cutoff keep the coefficients the library
// tangent gave, across the cutoffs the filter stage lets through (20 Hz to
// 0.45 of the rate) at the rates a host runs, and resonances of its range.
TEST (CutoffTangent, FilterCoefficientsMatchTheLibrary)
{
    const int stride = sanitized ? 20011 : 211;
    flushedAndNot ([&] (bool flushed) {
        int differing = 0;
        auto lanes = std::make_unique<Svf8>();
        for (const double fs : { 22050.0, 44100.0, 48000.0, 96000.0, 192000.0 })
            for (const float q : { 0.1f, 0.70710677f, 1.0f, 3.3f, 10.0f })
            {
                const float top = (float) (0.45 * fs);
                std::int32_t bits, last;
                const float bottom = 20.0f;
                std::memcpy (&bits, &bottom, sizeof bits);
                std::memcpy (&last, &top, sizeof last);
                for (; bits <= last; bits += stride)
                {
                    float fc;
                    std::memcpy (&fc, &bits, sizeof fc);
                    const double gd = std::tan (3.14159265358979323846 * (double) fc / fs);
                    const float g = (float) gd;
                    const float h = (float) (1.0 / (gd * gd + gd / (double) q + 1.0));
                    lanes->setLane (3, fc, q, fs);
                    TptFilter tpt;
                    tpt.prepare (fs);
                    tpt.setCutoffAndResonance (fc, q);
                    const float tptG = (float) std::tan (3.14159265358979323846 * fc / fs);
                    const bool same = sameBits (lanes->g[3], g) && sameBits (lanes->h[3], h) && sameBits (tpt.g, tptG);
                    if (! same && differing++ < 5)
                        ADD_FAILURE() << fc << " Hz at " << fs << ", q " << q << (flushed ? " (flushed)" : "");
                }
            }
        EXPECT_EQ (differing, 0);
    });
}
