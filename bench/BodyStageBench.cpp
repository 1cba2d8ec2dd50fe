/*
 * Measures the whole body stage, and separately its strike path, per stereo sample in blocks of
 * 256. A StageRig holds the prepared processors and the audio buffers, while each benchmark fills
 * a BodySettings that stays fixed apart from the strike count. Every iteration restores the input,
 * processes one block and leaves the result in the rig's left and right buffers.
 */
#include "effects/BodyStage.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace
{
constexpr int stageBlock = 256;

std::vector<float> stageNoise()
{
    std::vector<float> x (stageBlock);
    std::uint64_t state = 0x2545f4914f6cdd1dull;
    for (auto& v : x)
    {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        // Centred noise of 0.5 at most is scaled down to peaks of about 0.1.
        v = static_cast<float> (static_cast<double> (state >> 11) * 0x1.0p-53 - 0.5) * 0.2f;
    }
    return x;
}

struct StageRig
{
    granular::fx::BodyResonator resonators[2];
    granular::fx::HitDetector detector;
    granular::fx::BodyStage stage;
    granular::fx::StrikeExciter strike;
    // The source must be declared before left and right: members are initialised in declaration
    // order, and both are copied from it.
    std::vector<float> source = stageNoise();
    std::vector<float> left = source, right = source;

    StageRig()
    {
        // The resonators come first because the stage's prepare is given the latency that the
        // first of them reports.
        for (auto& r : resonators)
            r.prepare (48000.0);
        detector.prepare (48000.0);
        stage.prepare (48000.0, resonators[0].latencySamples());
    }
};

void setStereoNsPerSample (benchmark::State& state)
{
    // A left and right pair counts as one sample here, so the figure covers both channels
    // together.
    state.counters["ns/stereo sample"] =
        benchmark::Counter (static_cast<double> (state.iterations()) * stageBlock * 1e-9,
                            benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// The BODY stage per stereo sample at 48 kHz: model 0 Modal, 1 String,
// 2 Sympathetic, 5 FM Voice; one voice, mix 0.5.
void BM_BodyStage (benchmark::State& state)
{
    juce::ScopedNoDenormals noDenormals;
    auto rig = std::make_unique<StageRig>();
    granular::fx::BodySettings s;
    s.blockLength = stageBlock;
    s.trackWarm = true;
    s.enabled = true;
    s.model = (int) state.range (0);
    s.mix = 0.5f;
    s.damping = 0.7f;
    for (auto _ : state)
    {
        // The stage gets writable pointers to left and right, so both are refilled from the
        // untouched source; each pass then starts from the same input. The two copies are part of
        // the timed work.
        std::copy (rig->source.begin(), rig->source.end(), rig->left.begin());
        std::copy (rig->source.begin(), rig->source.end(), rig->right.begin());
        float* channels[2] = { rig->left.data(), rig->right.data() };
        rig->stage.process (s, rig->resonators, rig->detector, channels, 2, 0, stageBlock);
        benchmark::DoNotOptimize (rig->left.data());
    }
    setStereoNsPerSample (state);
}
// Model 4 is left out because Strike runs through processStrike and has its own benchmark below.
BENCHMARK (BM_BodyStage)->Arg (0)->Arg (1)->Arg (2)->Arg (5);

// Strike: the exciter convolving with a response of decay range(0) ms, one
// strike per block.
void BM_StrikeStage (benchmark::State& state)
{
    juce::ScopedNoDenormals noDenormals;
    auto rig = std::make_unique<StageRig>();
    granular::fx::BodySettings s;
    s.blockLength = stageBlock;
    s.enabled = true;
    s.model = 4;
    s.mix = 0.5f;
    s.strikeDecayMs = (float) state.range (0);
    // The single position is zero, which places the strike on the first sample of the block.
    int positions[1] {};
    int count = 0;
    s.strikePositions = positions;
    s.strikeCount = &count;
    for (auto _ : state)
    {
        // The settings hold a pointer to count, so setting it here asks for one strike in every
        // block, whatever value the previous call left behind.
        count = 1;
        std::copy (rig->source.begin(), rig->source.end(), rig->left.begin());
        std::copy (rig->source.begin(), rig->source.end(), rig->right.begin());
        float* channels[2] = { rig->left.data(), rig->right.data() };
        rig->stage.processStrike (s, rig->strike, channels, 2, 0, stageBlock);
        benchmark::DoNotOptimize (rig->left.data());
    }
    // Read once after the last block, so the time can be judged against the number of convolver
    // partitions in use for that decay.
    state.counters["partitions"] = rig->strike.convolver.partitionsActive;
    setStereoNsPerSample (state);
}
BENCHMARK (BM_StrikeStage)->Arg (100)->Arg (300)->Arg (1500);
} // namespace
