/*
 * Measures what the body resonator costs per input sample for several models, voice counts and
 * rates, and what its modal bank costs alone. Each benchmark prepares its object and one fixed
 * noise block before timing, then feeds the block through sample by sample and adds the outputs to
 * a sink that keeps the work from being optimised away. setNsPerSample turns the total time into
 * nanoseconds per sample.
 */
#include "effects/BodyResonator.h"
#include "effects/ModalBank.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace
{
constexpr int blockLength = 480;

std::vector<float> noiseBlock()
{
    std::vector<float> x (blockLength);
    std::uint64_t state = 0x9e3779b97f4a7c15ull;
    for (auto& v : x)
    {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        // The shift leaves 53 bits, as many as a double holds exactly. Scaling by 2^-53 gives 0 up
        // to just below 1, which is then centred on zero.
        v = static_cast<float> (static_cast<double> (state >> 11) * 0x1.0p-53 - 0.5);
    }
    return x;
}

void setNsPerSample (benchmark::State& state)
{
    // The rate divides the value by the elapsed time and the inversion turns it over. For example,
    // 1000 iterations in 4.8 ms are 480,000 samples, which gives 10 ns per sample.
    state.counters["ns/sample"] = benchmark::Counter (static_cast<double> (state.iterations()) * blockLength * 1e-9,
                                                      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// The resonator as the body stage runs it: parameters every 24 samples.
void runBody (benchmark::State& state, int model, int voices, double rate)
{
    // Decaying resonances would otherwise sink into denormal numbers, which many processors handle
    // far more slowly, and distort the timing.
    juce::ScopedNoDenormals noDenormals;
    auto body = std::make_unique<granular::fx::BodyResonator>();
    body->prepare (rate);
    body->requestVoiceCount (voices);
    body->setParameters (model, 110.0f, 0.4f, 0.7f, 0.6f, 0.3f);
    body->startImmediately();
    const auto input = noiseBlock();
    float sink = 0.0f;
    for (auto _ : state)
    {
        for (int i = 0; i < blockLength; ++i)
        {
            // A block of 480 samples holds 20 of these updates, the first at sample 0, and their
            // cost is spread over the per-sample figure.
            if (i % 24 == 0)
                body->setParameters (model, 110.0f, 0.4f, 0.7f, 0.6f, 0.3f);
            // With several voices this moves on five times per block, at samples 0, 96, 192, 288
            // and 384.
            if (i % 96 == 0 && voices > 1)
                body->nextVoice();
            const auto y = body->process (input[static_cast<std::size_t> (i)]);
            sink += y.left + y.right;
        }
        benchmark::DoNotOptimize (sink);
    }
    setNsPerSample (state);
}

// The numbers are model, voices and rate. FM Voice is model 3 for the resonator itself, while the
// stage settings in BodyStageBench.cpp number it 5.
void BM_BodyModal60Partials48k (benchmark::State& state) { runBody (state, 0, 1, 48000.0); }
void BM_BodySympatheticFourVoices48k (benchmark::State& state) { runBody (state, 2, 4, 48000.0); }
void BM_BodyString48k (benchmark::State& state) { runBody (state, 1, 1, 48000.0); }
void BM_BodyFmVoice48k (benchmark::State& state) { runBody (state, 3, 1, 48000.0); }
void BM_BodyModal60Partials192k (benchmark::State& state) { runBody (state, 0, 1, 192000.0); }

// The bank alone, without the resonator's input filter and output stage.
void BM_ModalBank60Partials (benchmark::State& state)
{
    juce::ScopedNoDenormals noDenormals;
    granular::fx::ModalBank bank;
    bank.prepare (48000.0);
    bank.setParameters (110.0f, 0.4f, 0.49f, 0.6f, 0.3f);
    const auto input = noiseBlock();
    float sink = 0.0f;
    for (auto _ : state)
    {
        for (const float x : input)
        {
            const auto o = bank.process (x);
            sink += o.even + o.odd;
        }
        benchmark::DoNotOptimize (sink);
    }
    setNsPerSample (state);
}
} // namespace

BENCHMARK (BM_BodyModal60Partials48k);
BENCHMARK (BM_BodySympatheticFourVoices48k);
BENCHMARK (BM_BodyString48k);
BENCHMARK (BM_BodyFmVoice48k);
BENCHMARK (BM_BodyModal60Partials192k);
BENCHMARK (BM_ModalBank60Partials);
