// FILTER stage, delay feedback saturator and cutoff tangents per stereo sample at 48 kHz, in chunks of 64.
#include "dsp/CutoffTangent.h"
#include "dsp/DspPrimitives.h"
#include "effects/ChainModulation.h"
#include "effects/FilterLaneBank.h"
#include "effects/FilterStage.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

using namespace granular::fx;

namespace
{
// Feeds one sine to both channels of a stage whose cutoff is left alone, and times the stage
// together with the making of that sine. The callers below vary only the settings and the drive.
void runFilter (benchmark::State& state, FilterSettings s, float drive)
{
    auto stage = std::make_unique<FilterStage>();
    stage->prepare (48000.0, 512, s, 900.0f, 2.0f, drive, 1.0f);
    std::vector<float> left (64), right (64);
    float* ptrs[2] = { left.data(), right.data() };
    // Left as constructed, while runModulated fills in routed, context and valueAt of the same
    // type.
    const CutoffModulation none;
    int position = 0;
    for (auto _ : state)
    {
        // The stage gets these buffers as its working memory, so they are written anew before
        // every call; otherwise each pass would filter what the last one left. Adding position
        // keeps the sine continuous from chunk to chunk.
        for (int i = 0; i < 64; ++i)
            left[(size_t) i] = right[(size_t) i] = 0.3f * std::sin (0.05f * (float) (position + i));
        // The start within the block runs 0, 64, up to 448 and then 0 again. As 512 is a multiple
        // of 64, no chunk crosses the end of a block.
        stage->process (s, none, ptrs, 2, position % 512, 64);
        position += 64;
        benchmark::DoNotOptimize (left.data());
    }
    // An item is one left and right pair, so 1000 iterations count as 64000 items, not 128000.
    state.SetItemsProcessed (state.iterations() * 64);
}
} // namespace

static void BM_FilterSvf (benchmark::State& state) { runFilter (state, { 1, 0, 0 }, 1.0f); }
static void BM_FilterSvfDriven (benchmark::State& state) { runFilter (state, { 1, 0, 0 }, 4.0f); }
static void BM_FilterLadder24 (benchmark::State& state) { runFilter (state, { 1, 1, 1 }, 1.0f); }
static void BM_FilterLadder24Driven (benchmark::State& state) { runFilter (state, { 1, 1, 1 }, 4.0f); }
BENCHMARK (BM_FilterSvf);
BENCHMARK (BM_FilterSvfDriven);
BENCHMARK (BM_FilterLadder24);
BENCHMARK (BM_FilterLadder24Driven);

namespace
{
// The stage with LFO 1 on the cutoff (re-read every 32 samples), and with the
// lane bank filtering all 21 lanes (three groups) besides.
void runModulated (benchmark::State& state, FilterSettings s, float drive, bool lanes)
{
    auto stage = std::make_unique<FilterStage>();
    auto bank = std::make_unique<FilterLaneBank>();
    stage->prepare (48000.0, 512, s, 900.0f, 2.0f, drive, 1.0f);
    bank->prepare (48000.0);
    // The tap below keeps plain pointers to both LFO states, so they have to outlive the loop.
    auto lfo = std::make_unique<granular::core::LfoState>();
    auto lfo2 = std::make_unique<granular::core::LfoState>();
    lfo->rateHz = 3.0f;
    lfo->staggerInUse = lanes;
    lfo->staggerOffsets[1] = 0.2;
    lfo->staggerOffsets[2] = 0.4;
    FilterModulationChunk m;
    m.tap.lfo1 = lfo.get();
    m.tap.lfo2 = lfo2.get();
    m.tap.lfo1Amount = 0.3f;
    // Cycles per sample, 0.0000625 here. The 3.0 repeats rateHz and appears again where blockPhase
    // is advanced; the three have to change together.
    m.tap.lfo1Increment = 3.0 / 48000.0;
    m.stereoOffset[0] = 0.25;
    CutoffModulation hook;
    hook.routed = true;
    hook.context = &m;
    // The lambda captures nothing and reaches m only through c. The cast is unchecked, so context
    // must point to a FilterModulationChunk.
    hook.valueAt = [] (const void* c, int q, float& m0, float& m1)
    { static_cast<const FilterModulationChunk*> (c)->evaluate (q, m0, m1); };
    LaneModulation laneModulation;
    // The lanes read the same tap as the main cutoff, so both follow one LFO.
    laneModulation.tap = &m.tap;
    laneModulation.laneStereoOffset[0] = 0.25;
    FilterLaneChunk chunk;
    chunk.perGrainFiltering = lanes;
    chunk.modulation = &laneModulation;
    chunk.classOffsets[0][3] = 1.0f;
    // 21 lanes times 2 channels times 64 samples. Lane l, channel c starts at (2 * l + c) * 64:
    // lane 3 right at 448, and the last, lane 20 right, at 2624, which ends exactly at the size of
    // 2688.
    std::vector<float> buses (42 * 64);
    for (int l = 0; l < 21; ++l)
        for (int c = 0; c < 2; ++c)
            chunk.lanes[l][c] = buses.data() + (2 * l + c) * 64;
    std::vector<float> left (64), right (64);
    float* ptrs[2] = { left.data(), right.data() };
    int position = 0;
    for (auto _ : state)
    {
        for (int i = 0; i < 64; ++i)
        {
            left[(size_t) i] = right[(size_t) i] = 0.3f * std::sin (0.05f * (float) (position + i));
            // Each lane carries 1/21 of the input, so the lanes add up to the main signal. The
            // indices must match the lane pointers set above.
            for (int l = 0; l < 21; ++l)
                buses[(size_t) (2 * l * 64 + i)] = buses[(size_t) ((2 * l + 1) * 64 + i)] = left[(size_t) i] / 21.0f;
        }
        // Set again before every chunk, so the number of lanes with signal is the same in each
        // iteration whatever the call does to the flags.
        for (bool& flag : chunk.laneSignal)
            flag = lanes;
        // Moves the LFO once per block of eight chunks, by 512 * 3 / 48000 = 0.032 cycles. Taking
        // off the floor keeps the phase in 0 to 1: 0.99 becomes 1.022 and then 0.022.
        if (position % 512 == 0)
            lfo->blockPhase =
                lfo->blockPhase + 512 * 3.0 / 48000.0 - std::floor (lfo->blockPhase + 512 * 3.0 / 48000.0);
        stage->process (s, hook, ptrs, 2, position % 512, 64, bank.get(), &chunk);
        position += 64;
        benchmark::DoNotOptimize (left.data());
    }
    state.SetItemsProcessed (state.iterations() * 64);
}
} // namespace

static void BM_FilterSvfLfo (benchmark::State& state) { runModulated (state, { 1, 0, 0 }, 1.0f, false); }
static void BM_FilterLanesSvf (benchmark::State& state) { runModulated (state, { 1, 0, 0 }, 1.0f, true); }
static void BM_FilterLanesSvfDriven (benchmark::State& state) { runModulated (state, { 1, 0, 0 }, 4.0f, true); }
static void BM_FilterLanesLadder24 (benchmark::State& state) { runModulated (state, { 1, 1, 1 }, 1.0f, true); }
static void BM_FilterLanesLadder24Driven (benchmark::State& state) { runModulated (state, { 1, 1, 1 }, 4.0f, true); }
BENCHMARK (BM_FilterSvfLfo);
BENCHMARK (BM_FilterLanesSvf);
BENCHMARK (BM_FilterLanesSvfDriven);
BENCHMARK (BM_FilterLanesLadder24);
BENCHMARK (BM_FilterLanesLadder24Driven);

// One two-channel sample per iteration, with the sine and cosine that make it inside the timed
// part. The resampler lives outside the loop, so its state runs on from sample to sample.
static void BM_DelayFeedbackSaturator (benchmark::State& state)
{
    HalfBandResampler r;
    r.prepare (2);
    int idle = 0;
    float phase = 0.0f;
    for (auto _ : state)
    {
        float v[2] = { std::sin (phase), std::cos (phase) };
        phase += 0.01f;
        r.process (2, idle, 0.9f, v);
        benchmark::DoNotOptimize (v);
    }
    state.SetItemsProcessed (state.iterations());
}
BENCHMARK (BM_DelayFeedbackSaturator);

namespace
{
// The angles of a 64-sample sweep from 20 Hz to 20 kHz at 48 kHz, as a moving
// cutoff asks for them.
std::vector<double> sweepAngles()
{
    std::vector<double> angles (64);
    // Dividing by 63, not 64, puts the last angle exactly on 20 kHz. Each step multiplies the
    // frequency by about 1.116. The angle is pi * f / 48000, from about 0.0013 to 1.309, which
    // stays below pi / 2, where the tangent has its pole.
    for (size_t i = 0; i < angles.size(); ++i)
        angles[i] = 3.14159265358979323846 * (20.0 * std::pow (1000.0, (double) i / 63.0)) / 48000.0;
    return angles;
}
} // namespace

// The tangents of one such run, side by side: the library one by one (as the
// stage took them before) and the vector lanes.
static void BM_CutoffTangentsLibrary (benchmark::State& state)
{
    // Made before the loop, so the cost of pow is not in the figures.
    const auto angles = sweepAngles();
    float g[64];
    for (auto _ : state)
    {
        for (size_t i = 0; i < angles.size(); ++i)
            g[i] = (float) std::tan (angles[i]);
        benchmark::DoNotOptimize (g);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed (state.iterations() * 64);
}
// Takes the same 64 angles in one call and counts items the same way, so its items per second
// compare directly with the library's.
static void BM_CutoffTangentsLanes (benchmark::State& state)
{
    const auto angles = sweepAngles();
    float g[64];
    for (auto _ : state)
    {
        cutoffTangents (angles.data(), 64, g);
        benchmark::DoNotOptimize (g);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed (state.iterations() * 64);
}
BENCHMARK (BM_CutoffTangentsLibrary);
BENCHMARK (BM_CutoffTangentsLanes);
