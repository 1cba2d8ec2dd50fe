// The FILTER stage's audio-rate cutoff modulation (the LFO tap and its hook)
// and the per-grain filter lane bank.
#include "effects/ChainModulation.h"
#include "effects/FilterLaneBank.h"
#include "effects/FilterStage.h"
#include "effects/FxDiagnostics.h"
#include "support/AllocationCounter.h"

#include <JuceHeader.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

using namespace granular::fx;
using granular::core::LfoState;

namespace
{
constexpr double pi = 3.141592653589793;

// An LFO left by the block-rate code at `phase`, running at `hz`.
void startLfo (LfoState& lfo, double phase, float hz)
{
    lfo.phase = lfo.blockPhase = phase;
    lfo.rateHz = hz;
    lfo.hold = false;
    for (auto& row : lfo.latches)
        row.step = -1;
}

// The hook the effect job gives the stage, around a chunk record.
CutoffModulation hookOf (const FilterModulationChunk& m)
{
    CutoffModulation hook;
    hook.routed = m.routed();
    hook.context = &m;
    hook.valueAt = [] (const void* c, int q, float& m0, float& m1)
    { static_cast<const FilterModulationChunk*> (c)->evaluate (q, m0, m1); };
    return hook;
}

// Level of a sine of angular step w in y over whole samples (correlation).
double levelAt (const std::vector<float>& y, size_t from, size_t to, double w)
{
    double re = 0.0, im = 0.0;
    for (size_t i = from; i < to; ++i)
    {
        re += y[i] * std::cos (w * (double) i);
        im += y[i] * std::sin (w * (double) i);
    }
    return 2.0 * std::sqrt (re * re + im * im) / (double) (to - from);
}
} // namespace

// ---------------------------------------------------------------------------
// The LFO tap

TEST (LfoTap, MultiplierAtItsEdges)
{
    auto lfo1 = std::make_unique<LfoState>(), lfo2 = std::make_unique<LfoState>();
    startLfo (*lfo1, 0.25, 1.0f); // a sine at +1
    startLfo (*lfo2, 0.25, 1.0f);
    LfoTap tap;
    tap.lfo1 = lfo1.get();
    tap.lfo2 = lfo2.get();

    // Nothing routed: exactly 1 whatever the LFOs do.
    EXPECT_EQ (tap.valueAt (0, 0.0, 0.0), 1.0f);
    EXPECT_EQ (tap.valueAt (300, 0.5, 0.25), 1.0f);

    struct Case
    {
        float lfo1Amount, lfo2Amount;
        double o1, o2;
        float expected;
    };
    const Case cases[] = {
        { 1.0f, 0.0f, 0.0, 0.0, 16.0f }, // full scale: four octaves up
        { -1.0f, 0.0f, 0.0, 0.0, 1.0f / 16.0f }, // negative amount: down
        { 0.25f, 0.0f, 0.0, 0.0, 2.0f },
        { 1.0f, 0.0f, 0.5, 0.0, 1.0f / 16.0f }, // 180 degrees away: the sine at -1
        { 0.5f, 0.5f, 0.5, 0.0, 1.0f }, // LFO 1 half a cycle away, LFO 2 at the same phase
        { 0.0f, 0.25f, 0.0, 0.0, 2.0f }, // LFO 2 alone (counted among the others)
    };
    for (const auto& c : cases)
    {
        tap.lfo1Amount = c.lfo1Amount;
        tap.lfo2Amount = c.lfo2Amount;
        tap.othersActive = c.lfo2Amount != 0.0f;
        EXPECT_NEAR (tap.valueAt (0, c.o1, c.o2), c.expected, 1e-4f * c.expected)
            << c.lfo1Amount << " " << c.lfo2Amount << " " << c.o1;
    }

    // A held LFO gives its held value; the other sources add once per chunk.
    tap.lfo1Amount = 1.0f;
    tap.lfo2Amount = 0.0f;
    lfo1->hold = true;
    lfo1->holdValue = 0.5f;
    tap.driftAmount = 0.5f;
    tap.driftValue = -1.0f;
    tap.othersActive = true;
    EXPECT_NEAR (tap.valueAt (1000, 0.0, 0.0), 1.0f, 1e-6f);
}

TEST (LfoTap, ReadsTheLfoAtAnyBlockPosition)
{
    auto lfo = std::make_unique<LfoState>();
    const double fs = 48000.0;
    startLfo (*lfo, 0.1, 3.0f);
    LfoTap tap;
    tap.lfo1 = lfo.get();
    tap.lfo1Amount = 0.5f;
    tap.lfo1Increment = 3.0 / fs;
    for (int x : { 0, 32, 511, 4000, 20000 }) // past one cycle too
    {
        const double phase = 0.1 + x * 3.0 / fs;
        const double expected = std::exp2 (4.0 * 0.5 * std::sin (2.0 * pi * phase));
        EXPECT_NEAR (tap.valueAt (x, 0.0, 0.0), expected, 1e-4 * expected) << x;
    }
}

// ---------------------------------------------------------------------------
// The stage follows the LFO

TEST (FilterStage, CutoffFollowsTheLfoSampleBySample)
{
    const double fs = 48000.0;
    const int block = 512;
    const float fc = 1000.0f;
    FilterSettings s { 1, 0, 0 }; // SVF low-pass
    auto stage = std::make_unique<FilterStage>();
    stage->prepare (fs, block, s, fc, 0.707f, 1.0f, 1.0f);

    // LFO 1 at 2 Hz toward the cutoff at 0.5: the cutoff swings over +-2 octaves.
    auto lfo = std::make_unique<LfoState>();
    auto other = std::make_unique<LfoState>();
    const float hz = 2.0f;
    FilterModulationChunk m;
    m.tap.lfo1 = lfo.get();
    m.tap.lfo2 = other.get();
    m.tap.lfo1Amount = 0.5f;
    m.tap.lfo1Increment = hz / fs;
    const auto hook = hookOf (m);

    // A 2 kHz test tone: one octave above the resting cutoff.
    const double w = 2.0 * pi * 2000.0 / fs;
    std::vector<float> left (64), right (64), out;
    float* ptrs[2] = { left.data(), right.data() };
    double phase = 0.0;
    float worstCutoffError = 0.0f;
    for (int b = 0; b < 100; ++b) // ~1 s, two LFO cycles
    {
        startLfo (*lfo, phase, hz);
        for (int j = 0; j < block; j += 64)
        {
            const int base = b * block + j;
            for (int i = 0; i < 64; ++i)
                left[(size_t) i] = right[(size_t) i] = 0.1f * (float) std::sin (w * (base + i));
            stage->process (s, hook, ptrs, 2, j, 64);
            out.insert (out.end(), left.begin(), left.end());

            // The applied cutoff is the LFO's, read every 32 samples and smoothed
            // with 3 ms: compare with the LFO that much earlier, in octaves.
            if (b > 2)
            {
                const double t = phase + (j + 63 - 175) * (double) hz / fs;
                const double expected = fc * std::exp2 (2.0 * std::sin (2.0 * pi * t));
                worstCutoffError =
                    std::max (worstCutoffError, (float) std::abs (std::log2 (stage->appliedCutoff[0] / expected)));
                EXPECT_EQ (stage->appliedCutoff[1], stage->appliedCutoff[0]); // no stereo offset
            }
        }
        phase += block * (double) hz / fs;
        phase -= std::floor (phase);
    }
    EXPECT_LT (worstCutoffError, 0.1f);

    // The filtered spectrum: around the LFO's peak (cutoff 4 kHz) the 2 kHz tone
    // passes, around its trough (250 Hz) it is strongly cut.
    const auto at = [&] (double lfoPhase)
    {
        const auto centre = (size_t) ((1.0 + lfoPhase) / hz * fs); // second cycle
        return levelAt (out, centre - 480, centre + 480, w);
    };
    const double peak = at (0.25), trough = at (0.75);
    EXPECT_GT (peak, 0.08);
    EXPECT_LT (trough, 0.1 * 0.03);
}

TEST (FilterStage, StereoPhaseMovesChannelOneOnly)
{
    const double fs = 48000.0;
    FilterSettings s { 1, 1, 1 }; // ladder 24 dB
    auto stage = std::make_unique<FilterStage>();
    stage->prepare (fs, 512, s, 1000.0f, 1.0f, 1.0f, 1.0f);
    auto lfo = std::make_unique<LfoState>(), lfo2 = std::make_unique<LfoState>();
    startLfo (*lfo, 0.25, 0.001f); // held near +1 for the whole run
    FilterModulationChunk m;
    m.tap.lfo1 = lfo.get();
    m.tap.lfo2 = lfo2.get();
    m.tap.lfo1Amount = 0.25f;
    m.tap.lfo1Increment = 0.001 / fs;
    m.stereoOffset[0] = 0.5; // 180 degrees
    const auto hook = hookOf (m);
    std::vector<float> left (64, 0.1f), right (64, 0.1f);
    float* ptrs[2] = { left.data(), right.data() };
    for (int k = 0; k < 40; ++k)
        stage->process (s, hook, ptrs, 2, (64 * k) % 512, 64);
    EXPECT_NEAR (stage->cutoffModulation[0], 2.0f, 1e-3f);
    EXPECT_NEAR (stage->cutoffModulation[1], 0.5f, 1e-3f);
    EXPECT_NEAR (stage->appliedCutoff[0], 2000.0f, 2.0f);
    EXPECT_NEAR (stage->appliedCutoff[1], 500.0f, 1.0f);
}

// The two channels of the state-variable filter share a coefficient update
// when their cutoffs agree: with a stereo offset each must still filter at its
// own cutoff, exactly as a run with both channels at that cutoff.
TEST (FilterStage, SvfChannelsAtTheirOwnCutoffsMatchRunsWithBothThere)
{
    const double fs = 48000.0;
    FilterSettings s { 1, 0, 0 }; // SVF low-pass
    const auto run = [&] (double lfoPhase, double stereoOffset, float resonance)
    {
        auto stage = std::make_unique<FilterStage>();
        stage->prepare (fs, 512, s, 1000.0f, resonance, 1.0f, 1.0f);
        auto lfo = std::make_unique<LfoState>(), lfo2 = std::make_unique<LfoState>();
        startLfo (*lfo, lfoPhase, 0.0f);
        FilterModulationChunk m;
        m.tap.lfo1 = lfo.get();
        m.tap.lfo2 = lfo2.get();
        m.tap.lfo1Amount = 0.25f;
        m.stereoOffset[0] = stereoOffset;
        const auto hook = hookOf (m);
        std::vector<float> left (64), right (64), outLeft, outRight;
        float* ptrs[2] = { left.data(), right.data() };
        for (int k = 0; k < 40; ++k)
        {
            for (int i = 0; i < 64; ++i)
                left[(size_t) i] = right[(size_t) i] = 0.1f * (float) std::sin (0.05 * (64 * k + i));
            stage->process (s, hook, ptrs, 2, (64 * k) % 512, 64);
            outLeft.insert (outLeft.end(), left.begin(), left.end());
            outRight.insert (outRight.end(), right.begin(), right.end());
        }
        return std::pair { outLeft, outRight };
    };
    for (float resonance : { 0.707f, 4.0f })
    {
        const auto apart = run (0.25, 0.5, resonance); // channel 0 two octaves up, channel 1 down
        const auto up = run (0.25, 0.0, resonance);
        const auto down = run (0.75, 0.0, resonance);
        EXPECT_NE (apart.first, apart.second) << resonance;
        EXPECT_EQ (up.first, up.second) << resonance;
        EXPECT_EQ (apart.first, up.first) << resonance;
        EXPECT_EQ (apart.second, down.second) << resonance;
    }
}

// ---------------------------------------------------------------------------
// 8-lane units against the scalar units

TEST (FilterLaneBank, EightLaneLadderEqualsTheScalarLadderLaneByLane)
{
    const double fs = 48000.0;
    LadderFilter scalar[8];
    auto eight = std::make_unique<OversampledLadder8>();
    auto plain8 = std::make_unique<LadderFilter8>();
    eight->fir.prepare();
    auto reference = std::make_unique<OversampledLadder[]> (8);
    for (int k = 0; k < 8; ++k)
    {
        const int type = k % 6;
        const float cutoff = 100.0f * (float) (k + 1) * (float) (k + 1);
        const float drive = 1.0f + 0.5f * (float) k;
        scalar[k].prepare (fs);
        scalar[k].setMode (type);
        scalar[k].setDrive (drive);
        scalar[k].setCutoff (cutoff);
        scalar[k].setResonance (0.1f * (float) k);
        plain8->loadLane (k, scalar[k]);

        reference[k].prepare (fs);
        reference[k].ladder.setMode (type);
        reference[k].ladder.setDrive (drive);
        reference[k].ladder.setCutoff (cutoff);
        reference[k].ladder.setResonance (0.1f * (float) k);
        eight->ladder.loadLane (k, reference[k].ladder);
    }
    for (int i = 0; i < 2000; ++i)
    {
        float in[8], y[8], y4[8];
        for (int k = 0; k < 8; ++k)
            in[k] = 0.7f * (float) std::sin (0.01 * i * (k + 1)) + (i == 100 ? 1.5f : 0.0f);
        plain8->process (in, y);
        eight->processLadder (in, y4);
        for (int k = 0; k < 8; ++k)
        {
            ASSERT_EQ (y[k], scalar[k].process (in[k])) << "lane " << k << " sample " << i;
            ASSERT_EQ (y4[k], reference[k].processLadder (in[k])) << "lane " << k << " sample " << i;
        }
    }
}

TEST (FilterLaneBank, EightLaneSvfMatchesTheStateVariableFilter)
{
    const double fs = 48000.0;
    Svf8 eight;
    juce::dsp::StateVariableTPTFilter<float> scalar[8];
    for (int k = 0; k < 8; ++k)
    {
        scalar[k].prepare ({ fs, 64, 1 });
        scalar[k].setType (juce::dsp::StateVariableTPTFilterType::bandpass);
        scalar[k].setCutoffFrequency (200.0f * (float) (k + 1));
        scalar[k].setResonance (0.5f + (float) k);
        eight.setLane (k, 200.0f * (float) (k + 1), 0.5f + (float) k, fs);
    }
    eight.type = 1;
    float worst = 0.0f;
    for (int i = 0; i < 4000; ++i)
    {
        float in[8], y[8];
        for (int k = 0; k < 8; ++k)
            in[k] = (float) std::sin (0.003 * i * (k + 3));
        eight.tick (in, y);
        for (int k = 0; k < 8; ++k)
            worst = std::max (worst, std::abs (y[k] - scalar[k].processSample (0, in[k])));
    }
    EXPECT_LT (worst, 1e-4f);
}

// ---------------------------------------------------------------------------
// The bank inside the stage

namespace
{
struct LaneRun
{
    double fs = 48000.0;
    FilterSettings settings { 1, 0, 0 };
    std::unique_ptr<FilterStage> stage = std::make_unique<FilterStage>();
    std::unique_ptr<FilterLaneBank> bank = std::make_unique<FilterLaneBank>();
    FilterLaneChunk chunk;
    std::vector<float> buses[21][2];
    std::vector<float> main[2];
    int position = 0; // block position
    const CutoffModulation none;

    LaneRun (FilterSettings s, float cutoff, float q = 0.707f, float drive = 1.0f)
        : settings (s)
    {
        stage->prepare (fs, 512, s, cutoff, q, drive, 1.0f);
        bank->prepare (fs);
        chunk.perGrainFiltering = true;
        for (auto& lane : buses)
            for (auto& ch : lane)
                ch.assign (64, 0.0f);
        main[0].assign (64, 0.0f);
        main[1].assign (64, 0.0f);
    }

    // One 64-sample chunk: lane l gets source(l, c, n) (n the running sample),
    // the main channels the sum of the lanes, as the grain job writes them.
    template<typename Source>
    void chunkOf (Source&& source, int n0, int channels = 2)
    {
        for (int c = 0; c < 2; ++c)
            std::fill (main[c].begin(), main[c].end(), 0.0f);
        for (int l = 0; l < 21; ++l)
        {
            chunk.laneSignal[l] = false;
            for (int c = 0; c < 2; ++c)
            {
                for (int i = 0; i < 64; ++i)
                {
                    const float v = source (l, c, n0 + i);
                    buses[l][c][(size_t) i] = v;
                    main[c][(size_t) i] += std::isfinite (v) ? v : 0.0f;
                    chunk.laneSignal[l] = chunk.laneSignal[l] || v != 0.0f;
                }
                chunk.lanes[l][c] = buses[l][c].data();
            }
        }
        float* ptrs[2] = { main[0].data(), main[1].data() };
        stage->process (settings, none, ptrs, channels, position, 64, bank.get(), &chunk);
        position = (position + 64) % 512;
    }
};
} // namespace

TEST (FilterLaneBank, EachLaneIsFilteredAtItsOwnCutoff)
{
    // Class 0 lanes (1, 6, 11, 16) two octaves up, class 2 lanes (3, 8, ...)
    // one octave down; lane 0 stays at the stage's cutoff.
    struct Case
    {
        FilterSettings settings;
        const char* name;
    };
    for (const auto& model : { Case { { 1, 0, 0 }, "svf" }, Case { { 1, 1, 1 }, "ladder" } })
    {
        LaneRun run (model.settings, 1000.0f);
        run.chunk.classOffsets[0][0] = 1.0f;
        run.chunk.classOffsets[1][0] = 1.0f;
        run.chunk.classOffsets[0][2] = -1.0f;

        // Reference filters for lanes 0, 1 and 3 at 1, 4 and 0.5 kHz.
        const float cutoffs[3] = { 1000.0f, 4000.0f, 500.0f };
        const int laneOf[3] = { 0, 1, 3 };
        juce::dsp::StateVariableTPTFilter<float> svf[3];
        LadderFilter ladder[3];
        for (int r = 0; r < 3; ++r)
        {
            svf[r].prepare ({ run.fs, 64, 1 });
            svf[r].setCutoffFrequency (cutoffs[r]);
            svf[r].setResonance (0.707f);
            ladder[r].prepare (run.fs);
            ladder[r].setMode (3);
            ladder[r].setDrive (1.0f);
            ladder[r].setCutoff (cutoffs[r]);
            ladder[r].setResonance (ladderResonance (0.707f));
        }
        const auto source = [] (int l, int c, int n)
        {
            if (c != 0 || (l != 0 && l != 1 && l != 3))
                return 0.0f;
            return 0.2f * (float) std::sin (0.0123 * n * (l + 1)) + 0.1f * (float) std::sin (0.71 * n);
        };
        const bool isSvf = model.settings.model == 0;
        float worst = 0.0f;
        for (int k = 0; k < 200; ++k)
        {
            run.chunkOf (source, 64 * k);
            for (int i = 0; i < 64; ++i)
            {
                float expected = 0.0f;
                for (int r = 0; r < 3; ++r)
                {
                    const float x = source (laneOf[r], 0, 64 * k + i);
                    expected += isSvf ? svf[r].processSample (0, x) : ladder[r].process (x);
                }
                if (k >= 60) // the 20 ms lane fade-in and the 3 ms multiplier glide are over
                    worst = std::max (worst, std::abs (run.main[0][(size_t) i] - expected));
            }
        }
        EXPECT_EQ (run.bank->crossfade, 1.0f) << model.name;
        EXPECT_LT (worst, 2e-4f) << model.name;
        EXPECT_NEAR (run.bank->laneCutoff[0][1], 4000.0f, 0.5f) << model.name;
        EXPECT_NEAR (run.bank->laneCutoff[0][3], 500.0f, 0.5f) << model.name;
        EXPECT_EQ (run.bank->laneCutoff[0][0], 1000.0f) << model.name;
    }
}

TEST (FilterLaneBank, GroupsWithoutSignalGoIdleAfterTheirHold)
{
    LaneRun run ({ 1, 0, 0 }, 800.0f);
    // Every lane once, then only lane 0.
    int k = 0;
    run.chunkOf ([] (int, int, int n) { return n < 64 ? 0.3f : 0.0f; }, 0);
    const auto lane0 = [] (int l, int, int n) { return l == 0 ? 0.3f * (float) std::sin (0.05 * n) : 0.0f; };
    for (k = 1; k < 300; ++k) // 0.4 s: still held
        run.chunkOf (lane0, 64 * k);
    EXPECT_TRUE (run.bank->groupActive[1]);
    EXPECT_TRUE (run.bank->groupActive[2]);
    for (; k < 750; ++k) // 1 s: hold over, their filters decayed
        run.chunkOf (lane0, 64 * k);
    EXPECT_TRUE (run.bank->groupActive[0]);
    EXPECT_FALSE (run.bank->groupActive[1]);
    EXPECT_FALSE (run.bank->groupActive[2]);
    EXPECT_TRUE (run.bank->isGroupSilent (1));
}

TEST (FilterLaneBank, ConfigurationSwitchAndDriveChangeRestartTheLanes)
{
    LaneRun run ({ 1, 0, 0 }, 1200.0f);
    const auto lane0 = [] (int l, int c, int n) { return l == 0 ? 0.2f * (float) std::sin (0.02 * n + c) : 0.0f; };
    int k = 0;
    for (; k < 40; ++k)
        run.chunkOf (lane0, 64 * k);
    ASSERT_EQ (run.bank->crossfade, 1.0f);

    // SVF low-pass to high-pass while audible: the lane sum fades in again from 0.
    run.settings = { 2, 0, 0 };
    run.chunkOf (lane0, 64 * k++);
    EXPECT_EQ (run.bank->configuredId, 1);
    EXPECT_NEAR (run.bank->crossfade, 0.0f, 1e-6f); // the stage's switch fade holds the lanes off
    for (int m = 0; m < 40; ++m)
        run.chunkOf (lane0, 64 * k++);
    EXPECT_EQ (run.bank->crossfade, 1.0f);

    // A drive change reloads every active lane's coefficients at the next sample.
    run.stage->setTargets (1200.0f, 0.707f, 3.0f, 1.0f);
    run.bank->laneCutoff[0][0] = 12345.0f;
    run.chunkOf (lane0, 64 * k++);
    EXPECT_NE (run.bank->appliedDrive, 1.0f);
    EXPECT_NEAR (run.bank->laneCutoff[0][0], 1200.0f, 1e-3f);
}

TEST (FilterLaneBank, StaggeredLfoGivesEachClassItsOwnCutoffAndChannelOneStartsFromChannelZero)
{
    const double fs = 48000.0;
    LaneRun run ({ 1, 0, 0 }, 1000.0f);
    auto lfo = std::make_unique<LfoState>(), lfo2 = std::make_unique<LfoState>();
    startLfo (*lfo, 0.0, 0.5f);
    lfo->staggerInUse = true;
    lfo->staggerOffsets[1] = 0.25; // class 1 a quarter cycle ahead
    FilterModulationChunk m;
    m.tap.lfo1 = lfo.get();
    m.tap.lfo2 = lfo2.get();
    m.tap.lfo1Amount = 0.25f;
    m.tap.lfo1Increment = 0.5 / fs;
    LaneModulation lanes;
    lanes.tap = &m.tap;
    run.chunk.modulation = &lanes;
    const auto hook = hookOf (m);
    const auto source = [] (int l, int c, int n) { return l <= 2 ? 0.1f * (float) std::sin (0.03 * n + c) : 0.0f; };

    // No stereo phase: channel 1 is not modulated on its own.
    for (int k = 0; k < 8; ++k)
        run.chunkOf (source, 64 * k);
    // The staggered stage run with the hook, first block: the LFO at phase 0.
    float* ptrs[2] = { run.main[0].data(), run.main[1].data() };
    run.stage->process (run.settings, hook, ptrs, 2, 0, 1, run.bank.get(), &run.chunk);
    EXPECT_FALSE (run.bank->secondChannelModulated);
    // class 0 lanes keep their base target; class 1 (lane 2) follows the LFO a quarter cycle ahead
    EXPECT_EQ (run.bank->laneTarget[1], 1.0f);
    EXPECT_NEAR (run.bank->laneTarget[2], 2.0f, 1e-3f); // 2^(4 * 0.25 * (sin(pi/2) - sin 0))
    EXPECT_EQ (run.bank->laneTarget[3], 1.0f); // class 2 has no offset

    // A stereo phase on the staggered LFO: channel 1's multipliers start from channel 0's.
    const std::vector<float> before (run.bank->laneMultiplier, run.bank->laneMultiplier + 24);
    lanes.laneStereoOffset[0] = 0.25;
    run.stage->process (run.settings, hook, ptrs, 2, 64, 1, run.bank.get(), &run.chunk);
    EXPECT_TRUE (run.bank->secondChannelModulated);
    // channel 1, pass 1: g at phase 0.25 (+1), class 1 at 0.5 (0): 2^(4 * 0.25 * -1)
    const double p = 64 * 0.5 / fs;
    EXPECT_NEAR (run.bank->laneTarget1[2],
                 std::exp2 (std::sin (2.0 * pi * (p + 0.5)) - std::sin (2.0 * pi * (p + 0.25))), 1e-5);
    EXPECT_NEAR (run.bank->laneTarget[2], std::exp2 (std::sin (2.0 * pi * (p + 0.25)) - std::sin (2.0 * pi * p)), 1e-5);
    const float coefficient = run.stage->modulationCoefficient;
    const float expected = before[2] + coefficient * (run.bank->laneTarget1[2] - before[2]);
    EXPECT_NEAR (run.bank->laneMultiplier1[2], expected, 1e-4f);

    // Stagger on with every class offset 0: the targets are the base targets.
    lfo->staggerOffsets[1] = 0.0;
    run.stage->process (run.settings, hook, ptrs, 2, 96, 1, run.bank.get(), &run.chunk);
    for (int l = 0; l < 21; ++l)
        EXPECT_EQ (run.bank->laneTarget[l], 1.0f) << l;
}

TEST (FilterLaneBank, NonFiniteLaneIsContainedAndNothingAllocates)
{
    for (const FilterSettings s : { FilterSettings { 1, 0, 0 }, FilterSettings { 3, 1, 1 } })
    {
        LaneRun run (s, 900.0f, 2.0f, 4.0f); // driven: the 4x lane paths run too
        int k = 0;
        const auto clean = [] (int l, int c, int n) { return 0.2f * (float) std::sin (0.01 * n * (l + 1) + c); };
        for (; k < 40; ++k)
            run.chunkOf (clean, 64 * k);

        firstNonFiniteStage.store (-1);
        vesmar::test::AllocationCounter allocations;
        // Lane 9 (group 1) turns NaN for one chunk while the main input stays finite.
        run.chunkOf ([&] (int l, int c, int n)
                     { return l == 9 ? std::numeric_limits<float>::quiet_NaN() : clean (l, c, n); },
                     64 * k++);
        for (int i = 0; i < 64; ++i)
            ASSERT_TRUE (std::isfinite (run.main[0][(size_t) i]) && std::isfinite (run.main[1][(size_t) i]));
        EXPECT_EQ (firstNonFiniteStage.load(), (int) filterStage);
        for (int m = 0; m < 20; ++m)
            run.chunkOf (clean, 64 * k++);
        EXPECT_EQ (allocations.count(), 0u);
        EXPECT_TRUE (run.bank->groupActive[1]);
        for (int i = 0; i < 64; ++i)
            ASSERT_TRUE (std::isfinite (run.main[0][(size_t) i]));
        float peak = 0.0f;
        for (float v : run.main[0])
            peak = std::max (peak, std::abs (v));
        EXPECT_GT (peak, 0.01f); // the group works again
        firstNonFiniteStage.store (-1);
    }
}
