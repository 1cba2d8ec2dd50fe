// Modulation cost per audio sample: the sample steps of both LFOs, Random,
// Drift and one cloud envelope together, as the grain job runs them; and one
// follower block with brightness on (a 1024-point spectrum every 512 samples).

#include "analysis/CloudEnvelope.h"
#include "dsp/LfoShapes.h"
#include "dsp/RandomDrift.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

namespace
{
using namespace granular;
// Both benchmarks build one Sources before timing and step it sample by sample, 256 samples per
// iteration, so its state carries on from one iteration to the next. The first steps the LFOs,
// Random, Drift and an envelope with zero input; the second runs only the envelope follower, on a
// signal computed beforehand.
constexpr double kRate = 48000.0;
constexpr int kBlock = 256;

struct Sources
{
    std::unique_ptr<core::ModulationState> state = std::make_unique<core::ModulationState>();
    std::unique_ptr<core::CloudEnvelopeFollower> env = std::make_unique<core::CloudEnvelopeFollower>();
    std::unique_ptr<core::CloudEnvelopeFollower> other = std::make_unique<core::CloudEnvelopeFollower>();
    core::CloudEnvelopeSettings settings;

    Sources()
    {
        // other is only passed to processCloudEnvelope as its second follower, yet gets the same
        // setup. 48 samples are one millisecond at kRate.
        for (auto* e : { env.get(), other.get() })
        {
            e->allocate (kRate);
            e->level.reset (48);
            e->prepare (kRate, 0.02, true);
        }
        settings.enabled = true;
        settings.loop = true;
        settings.attackMs = 40.0f;
        settings.decayMs = 80.0f;
        settings.releaseMs = 120.0f;
        settings.curveExponent = modulation::envelopeCurveExponent (0.5f);
        settings.densityAmount = settings.sizeAmount = settings.sprayAmount = 0.5f;
        settings.positionAmount = 0.3f;
    }
};

void BM_ModulationSampleStep (benchmark::State& state)
{
    Sources s;
    auto& mod = *s.state;
    const auto drift = modulation::driftStepFor (0.5f, kRate);
    const modulation::RandomStepSettings random { 0.3f, 16, 0.6f, 0.2f, 0.5f };
    const double randomIncrement = 8.0 / kRate;
    for (auto _ : state)
    {
        for (int i = 0; i < kBlock; ++i)
        {
            // The increments are Hz over the sample rate: 2 Hz moves 1/24000 of a cycle per
            // sample, so one cycle spans about 94 iterations.
            lfo::lfoSampleStep (mod.lfo[0], 2.0 / kRate, 0.25, lfo::sine, 4, 0.3f);
            lfo::lfoSampleStep (mod.lfo[1], 0.7 / kRate, 0.0, lfo::triangle, 8, -0.4f);
            // Read after this sample's step, with the same shape, step count and last argument
            // that the step was given.
            const float a = lfo::lfoRowValue (mod.lfo[0], lfo::sine, 4, 0.5f, 0.3f);
            const float b = lfo::lfoRowValue (mod.lfo[1], lfo::triangle, 8, 0.2f, -0.4f);
            modulation::clockRandomSample (mod.random, randomIncrement, random);
            modulation::driftSampleStep (mod.drift, drift);
            modulation::processCloudEnvelope (*s.env, *s.other, s.settings, i, true, 0.0f, true, false, 1.0f);
            // Summing the results into one value that must be kept stops the compiler from
            // dropping the work behind them.
            benchmark::DoNotOptimize (a + b + s.env->levelOutput);
        }
    }
    state.SetItemsProcessed (state.iterations() * kBlock);
}
BENCHMARK (BM_ModulationSampleStep);

void BM_FollowerBlockWithBrightness (benchmark::State& state)
{
    Sources s;
    s.settings.following = true;
    s.settings.sourceTrack = 0;
    s.settings.followMode = 2;
    s.settings.followMode2 = 0;
    s.settings.spectrumNeeded = true;
    // One-pole coefficients, 1 - exp(-1 / (seconds * rate)): 10 ms gives about 0.00208 and 100 ms
    // about 0.000208. The medium pair below has the same form, with 1 / seconds written out: 100
    // is 10 ms and 6.67 is 150 ms.
    s.settings.attackCoef = (float) (1.0 - std::exp (-1.0 / (0.01 * kRate)));
    s.settings.releaseCoef = (float) (1.0 - std::exp (-1.0 / (0.1 * kRate)));
    s.settings.mediumRiseCoef = (float) (1.0 - std::exp (-100.0 / kRate));
    s.settings.mediumFallCoef = (float) (1.0 - std::exp (-6.6666665 / kRate));
    // Takes the same 2 as followMode, so change both together.
    modulation::setFollowerBand (s.settings, 2, kRate);
    // 16384 samples, computed before timing so the loop pays no sine cost. The two tones lie near
    // 535 Hz and 6.9 kHz.
    std::vector<float> input (kBlock * 64);
    for (size_t i = 0; i < input.size(); ++i)
        input[i] = (float) std::sin (0.07 * (double) i) * 0.5f + (float) std::sin (0.9 * (double) i) * 0.2f;
    size_t offset = 0;
    for (auto _ : state)
    {
        for (int i = 0; i < kBlock; ++i)
            modulation::processCloudEnvelope (*s.env, *s.other, s.settings, i, true, input[offset + (size_t) i], true,
                                              false, 1.0f);
        // The input holds a whole number of blocks, so offset returns to exactly 0 after 64
        // iterations and offset + i stays in range. With a spectrum every 512 samples, every
        // second iteration carries one.
        offset = (offset + kBlock) % input.size();
        benchmark::DoNotOptimize (s.env->levelOutput);
    }
    state.SetItemsProcessed (state.iterations() * kBlock);
}
BENCHMARK (BM_FollowerBlockWithBrightness);
} // namespace
