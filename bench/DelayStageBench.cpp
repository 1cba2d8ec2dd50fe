// DELAY stage per stereo sample at 48 kHz in each mode, in chunks of 64, and
// while a mode switch renders two configurations.
#include "effects/DelayStage.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

using namespace granular;
using namespace granular::fx;

namespace
{
// Everything one delay run needs, set up so that the smoothed values already sit at their targets.
// The timed loop then starts in a settled state instead of measuring ramps.
struct DelayRig
{
    std::unique_ptr<DelayStage> stage = std::make_unique<DelayStage>();
    std::unique_ptr<MainDelayLine> line = std::make_unique<MainDelayLine> (262144);
    HalfBandResampler plain, tape;
    core::SineLawSmoother mix;
    DelaySettings settings;

    explicit DelayRig (int mode)
    {
        const double fs = 48000.0;
        settings.timeMs = 350.0f;
        settings.feedback = 0.6f;
        settings.intensity = 0.7f;
        settings.repeatRate = 0.4f;
        settings.echoHeads = 6;
        settings.tapCount = 8;
        // The mode is two bits: 1 turns vintage on and 2 turns taps on, so 0 is plain and 3 is
        // both together.
        settings.vintage = (mode & 1) != 0;
        settings.taps = (mode & 2) != 0;
        settings.sampleRate = fs;
        line->prepare ({ fs, 512, 2 });
        plain.prepare (2);
        tape.prepare (2);
        auto& d = *stage;
        // The lengths are in samples at 48 kHz: 0.08 s gives 3840, the same as for the repeat
        // rate, and 960 is 20 ms.
        d.time.snap (settings.timeMs, (int) (0.08 * fs));
        d.feedback.snap (settings.feedback, 960);
        d.repeatRate.snap (settings.repeatRate, 3840);
        d.intensity.snap (settings.intensity, 960);
        d.tapShape.snap (0.0f, 960);
        d.tapWidth.snap (0.0f, 960);
        d.tapCount.snap ((float) settings.tapCount, 960);
        // One-pole low-pass coefficient for a 6 kHz corner at 48 kHz: 1 - exp(-0.785), about 0.54.
        d.toneCoefficient = 1.0f - std::exp (-2.0f * 3.14159265f * 6000.0f / 48000.0f);
        d.step = 1.0f / 480.0f;
        // The stage gets the mode number from which the two flags above were taken, so stage and
        // settings agree when the first chunk arrives.
        d.prepare (fs, mode);
        mix.length = 960;
        mix.snap (0.5f);
    }
};

void runDelay (benchmark::State& state, int mode, bool switching)
{
    DelayRig rig (mode);
    std::vector<float> left (64), right (64);
    float* ptrs[2] = { left.data(), right.data() };
    int position = 0;
    int flips = 0;
    for (auto _ : state)
    {
        // A new flip waits until the stage has finished the last switch, then reverses the taps
        // setting before the next chunk. From plain, the first flip turns taps on and the second
        // turns them off, so switches follow one another without being cut short.
        if (switching && ! rig.stage->switching)
        {
            rig.settings.taps = (++flips & 1) != 0; // plain <-> taps: two renders per sample
        }
        // The sine carries on from position, so there is no jump between chunks. Writing it is
        // part of the timed work.
        for (int i = 0; i < 64; ++i)
            left[(size_t) i] = right[(size_t) i] = 0.3f * std::sin (0.05f * (float) (position + i));
        DelayChunk chunk;
        chunk.channels = ptrs;
        chunk.numChannels = 2;
        chunk.n = 64;
        // Eight chunks of 64 make up one block of 512: the start runs 0, 64 and so on to 448, then
        // returns to 0. That matches the block size the line was prepared with.
        chunk.chunkStart = position % 512;
        chunk.chainEnd = 512;
        renderDelayStage ({ *rig.stage, *rig.line, rig.plain, rig.tape, rig.mix, 2 }, rig.settings, chunk);
        position += 64;
        benchmark::DoNotOptimize (left.data());
    }
    // An item is one stereo sample, so the reported rate is stereo samples per second.
    state.SetItemsProcessed (state.iterations() * 64);
}
} // namespace

static void BM_DelayPlain (benchmark::State& state) { runDelay (state, 0, false); }
static void BM_DelayTape (benchmark::State& state) { runDelay (state, 1, false); }
static void BM_DelayTaps (benchmark::State& state) { runDelay (state, 2, false); }
static void BM_DelayTapsOnTape (benchmark::State& state) { runDelay (state, 3, false); }
static void BM_DelaySwitchingPlainTaps (benchmark::State& state) { runDelay (state, 0, true); }
BENCHMARK (BM_DelayPlain);
BENCHMARK (BM_DelayTape);
BENCHMARK (BM_DelayTaps);
BENCHMARK (BM_DelayTapsOnTape);
BENCHMARK (BM_DelaySwitchingPlainTaps);
