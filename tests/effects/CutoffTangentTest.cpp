// The moving cutoff's tangents taken on vector lanes give the library's
// floats bit for bit: the lanes themselves on a stride through every float
// angle (bench/tangentcheck runs every one), the SVF lanes' g and h, and the
// coefficients the FILTER stage and its lane bank apply while an LFO moves
// the cutoff.
#include "dsp/CutoffTangent.h"
#include "dsp/TptFilter.h"
#include "effects/ChainModulation.h"
#include "effects/FilterLaneBank.h"
#include "effects/FilterStage.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

#if defined(__SSE2__)
#include <xmmintrin.h>
#endif

using namespace granular::fx;
using granular::core::LfoState;

namespace
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool sanitized = true;
#else
constexpr bool sanitized = false;
#endif

bool sameBits (float a, float b) { return std::bit_cast<std::uint32_t> (a) == std::bit_cast<std::uint32_t> (b); }

// Runs the check with denormals flushed, as on the audio thread, and without.
template<typename Check>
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

float libraryTangent (double angle) { return static_cast<float> (std::tan (angle)); }

// The lane SVF's coefficients as the library's tangent gives them.
void libraryLane (float cutoff, float q, double fs, float& g, float& h)
{
    const double gd = std::tan (3.14159265358979323846 * (double) cutoff / fs);
    g = (float) gd;
    h = (float) (1.0 / (gd * gd + gd / (double) q + 1.0));
}
} // namespace

// On a stride through every float angle of the series' range and past it, at
// its ends, and for NaN, infinities and negative angles (the library's), in
// runs of every length up to 9 as well as one long run; where a series value
// is handed out it rounds surely to the float given.
TEST (CutoffTangent, LanesMatchTheLibraryBitForBit)
{
    std::vector<double> angles { 0.0,
                                 -0.0,
                                 0.78539816339744831,
                                 0.7853981633974484,
                                 nearTangentLimit,
                                 std::nextafter (nearTangentLimit, 2.0),
                                 1.5707963267948966,
                                 -0.5,
                                 3.0,
                                 1.0e-300,
                                 std::numeric_limits<double>::infinity(),
                                 -std::numeric_limits<double>::infinity(),
                                 std::numeric_limits<double>::quiet_NaN() };
    const std::uint32_t stride = sanitized ? 40009u : 997u;
    for (std::uint32_t bits = 0; bits <= 0x3fc00000u; bits += stride) // up to 1.5
    {
        angles.push_back (std::bit_cast<float> (bits));
    }
    flushedAndNot (
        [&] (bool flushed)
        {
            int differing = 0;
            const auto check = [&] (size_t i, float got, double near)
            {
                const float expected = libraryTangent (angles[i]);
                float rounded = 0.0f;
                const bool nearHolds = std::isnan (near) || (roundsSurely (near, rounded) && sameBits (rounded, got));
                if ((! sameBits (expected, got) || ! nearHolds) && differing++ < 5)
                    ADD_FAILURE() << "at " << angles[i] << ": " << got << " vs " << expected << ", near " << near
                                  << (flushed ? " (flushed)" : "");
            };
            std::vector<float> g (angles.size());
            std::vector<double> near (angles.size());
            cutoffTangents (angles.data(), (int) angles.size(), g.data(), near.data());
            for (size_t i = 0; i < angles.size(); ++i)
                check (i, g[i], near[i]);
            for (int count = 1; count <= 9; ++count)
            {
                cutoffTangents (angles.data(), count, g.data());
                for (size_t i = 0; i < (size_t) count; ++i)
                    check (i, g[i], std::numeric_limits<double>::quiet_NaN());
            }
            EXPECT_EQ (differing, 0);
        });
}

// The lane SVF's g and h taken together keep the library's bits across the
// cutoffs the stage lets through (20 Hz to 0.45 of the rate) at the rates a
// host runs and resonances of its range, and the SVF's own g where the stage
// takes its tangents a run at a time.
TEST (CutoffTangent, SvfCoefficientsMatchTheLibrary)
{
    const int stride = sanitized ? 20011 : 211;
    flushedAndNot (
        [&] (bool flushed)
        {
            int differing = 0;
            auto lanes = std::make_unique<Svf8>();
            for (const double fs : { 22050.0, 44100.0, 48000.0, 96000.0, 192000.0 })
            {
                TptFilter tpt;
                tpt.prepare (fs);
                const float top = (float) (0.45 * fs), bottom = 20.0f;
                const auto first = std::bit_cast<std::int32_t> (bottom), last = std::bit_cast<std::int32_t> (top);
                for (const float q : { 0.1f, 0.70710677f, 1.0f, 3.3f, 10.0f })
                    for (std::int32_t bits = first; bits <= last; bits += 8 * stride)
                    {
                        float cutoffs[8];
                        double angles[8];
                        const int lanesUsed[8] { 0, 1, 2, 3, 4, 5, 6, 7 };
                        for (int k = 0; k < 8; ++k)
                        {
                            const std::int32_t b = std::min (last, bits + k * stride);
                            cutoffs[k] = std::bit_cast<float> (b);
                            angles[k] = tpt.angleOf (cutoffs[k]);
                        }
                        setSvfLanes (lanes.get(), lanesUsed, cutoffs, 8, q, fs);
                        float tptG[8];
                        cutoffTangents (angles, 8, tptG);
                        for (int k = 0; k < 8; ++k)
                        {
                            float g, h;
                            libraryLane (cutoffs[k], q, fs, g, h);
                            const bool same = sameBits (lanes->g[k], g) && sameBits (lanes->h[k], h)
                                              && sameBits (lanes->R2[k], (float) (1.0 / (double) q))
                                              && sameBits (tptG[k], libraryTangent (angles[k]));
                            if (! same && differing++ < 5)
                                ADD_FAILURE()
                                    << cutoffs[k] << " Hz at " << fs << ", q " << q << (flushed ? " (flushed)" : "");
                        }
                    }
            }
            EXPECT_EQ (differing, 0);
        });
}

namespace
{
// The stage with LFO 1 on the cutoff and a stereo phase, its lane bank
// filtering all 21 lanes with a staggered class, as the effect job runs them.
struct ModulatedStage
{
    FilterSettings settings { 1, 0, 0 }; // SVF low-pass
    std::unique_ptr<FilterStage> stage = std::make_unique<FilterStage>();
    std::unique_ptr<FilterLaneBank> bank = std::make_unique<FilterLaneBank>();
    std::unique_ptr<LfoState> lfo = std::make_unique<LfoState>(), lfo2 = std::make_unique<LfoState>();
    FilterModulationChunk modulation;
    CutoffModulation hook;
    LaneModulation laneModulation;
    FilterLaneChunk chunk;
    std::vector<float> buses = std::vector<float> (42 * 512);
    std::vector<float> left = std::vector<float> (512), right = std::vector<float> (512);

    ModulatedStage()
    {
        stage->prepare (48000.0, 512, settings, 900.0f, 2.0f, 1.0f, 1.0f);
        bank->prepare (48000.0);
        lfo->rateHz = 7.0f;
        lfo->staggerInUse = true;
        lfo->staggerOffsets[1] = 0.2;
        modulation.tap.lfo1 = lfo.get();
        modulation.tap.lfo2 = lfo2.get();
        modulation.tap.lfo1Amount = 0.4f;
        modulation.tap.lfo1Increment = 7.0 / 48000.0;
        modulation.stereoOffset[0] = 0.25;
        hook.routed = true;
        hook.context = &modulation;
        hook.valueAt = [] (const void* c, int q, float& m0, float& m1)
        { static_cast<const FilterModulationChunk*> (c)->evaluate (q, m0, m1); };
        laneModulation.tap = &modulation.tap;
        laneModulation.laneStereoOffset[0] = 0.25;
        chunk.perGrainFiltering = true;
        chunk.modulation = &laneModulation;
        chunk.classOffsets[0][3] = 1.0f;
        for (bool& flag : chunk.laneSignal)
            flag = true;
    }

    // n samples from block position j.
    void run (int j, int n)
    {
        for (int i = 0; i < n; ++i)
        {
            left[(size_t) i] = right[(size_t) i] = 0.3f * (float) std::sin (0.05 * (j + i));
            for (int l = 0; l < 21; ++l)
                buses[(size_t) (2 * l * 512 + i)] = buses[(size_t) ((2 * l + 1) * 512 + i)] = left[(size_t) i] / 21.0f;
        }
        for (int l = 0; l < 21; ++l)
            for (int c = 0; c < 2; ++c)
                chunk.lanes[l][c] = buses.data() + (2 * l + c) * 512;
        float* ptrs[2] = { left.data(), right.data() };
        stage->process (settings, hook, ptrs, 2, j, n, bank.get(), &chunk);
    }
};
} // namespace

// While the LFO sweeps the cutoff, every chunk ends on coefficients the
// library's tangent gives for the cutoffs applied: chunk lengths that end at
// every place of the stage's 32-sample cutoff runs, both channels on their own
// cutoffs, and each lane of the bank at its own.
TEST (CutoffTangent, ModulatedStageAndLanesApplyTheLibraryCoefficients)
{
    auto rig = std::make_unique<ModulatedStage>();
    int differing = 0, checked = 0;
    const int blocks = sanitized ? 2 : 12;
    for (int b = 0; b < blocks; ++b)
    {
        rig->lfo->blockPhase = std::fmod (b * 512 * 7.0 / 48000.0, 1.0);
        int j = 0;
        for (int n = 1 + b % 7; j < 512; n = n % 45 + 3)
        {
            const int length = std::min (n, 512 - j);
            rig->run (j, length);
            j += length;
            auto& stage = *rig->stage;
            for (int c = 0; c < 2; ++c)
            {
                TptFilter expected = stage.svf[c];
                expected.setCutoffAndResonance (expected.cutoff, expected.resonance);
                const bool same = stage.svf[c].cutoff == stage.appliedCutoff[c] && sameBits (stage.svf[c].g, expected.g)
                                  && sameBits (stage.svf[c].h, expected.h);
                if (! same && differing++ < 5)
                    ADD_FAILURE() << "channel " << c << " at " << stage.svf[c].cutoff << " Hz, block " << b << ", "
                                  << j;
                for (int l = 0; l < 21; ++l)
                {
                    const Svf8& lanes = rig->bank->svf8[c][l / 8];
                    float g, h;
                    libraryLane (rig->bank->laneCutoff[c][l], rig->bank->laneResonance[c][l], 48000.0, g, h);
                    if ((! sameBits (lanes.g[l % 8], g) || ! sameBits (lanes.h[l % 8], h)) && differing++ < 5)
                        ADD_FAILURE() << "lane " << l << ", channel " << c << " at " << rig->bank->laneCutoff[c][l];
                }
                ++checked;
            }
        }
    }
    EXPECT_EQ (differing, 0);
    EXPECT_GT (checked, 40);
    // the LFO did move both channels apart
    EXPECT_NE (rig->stage->appliedCutoff[0], rig->stage->appliedCutoff[1]);
}
