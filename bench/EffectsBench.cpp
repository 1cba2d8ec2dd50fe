// Cost of each effect unit per stereo sample at 48 kHz, in blocks of 512.
#include "effects/Chorus.h"
#include "effects/Diffuser.h"
#include "effects/FdnReverb.h"
#include "effects/GlueCompressor.h"
#include "effects/LookAheadLimiter.h"
#include "effects/MasterDrive.h"
#include "effects/PlateReverb.h"
#include "effects/ShimmerShifter.h"
#include "effects/SpringReverb.h"
#include "effects/VibratoFlanger.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

using namespace granular::fx;

namespace
{
constexpr double fs = 48000.0;
constexpr int block = 512;

// Test input of one block, with a different sine on each side: about 382 Hz at 0.5 on the left and
// 237 Hz at 0.4 on the right. The pointers refer to this object's own vectors, so a copied Signal
// would still point into the one it was copied from.
struct Signal
{
    std::vector<float> left, right;
    float* ptrs[2];
    Signal()
        : left (block)
        , right (block)
    {
        for (int i = 0; i < block; ++i)
        {
            left[static_cast<size_t> (i)] = 0.5f * static_cast<float> (std::sin (0.05 * i));
            right[static_cast<size_t> (i)] = 0.4f * static_cast<float> (std::sin (0.031 * i));
        }
        // Taken once the vectors have their final size; resizing one later could leave its pointer
        // dangling.
        ptrs[0] = left.data();
        ptrs[1] = right.data();
    }
};

// The flags multiply the block length by the iteration count, divide by the time and invert the
// result. A pass of 5.12 µs over 512 samples therefore shows as 10 ns. This holds only if each
// iteration processes exactly one block.
void perSample (benchmark::State& state)
{
    // seconds per stereo sample, shown with an SI prefix (n = ns)
    state.counters["per_sample"] =
        benchmark::Counter (block, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// Shared loop for the reverbs, which take one stereo sample and return the result. The input is
// passed by element and never overwritten here, so every pass gets the same block while the
// engine's state carries on.
template<typename Engine>
void runEngine (benchmark::State& state, Engine& engine)
{
    Signal s;
    for (auto _ : state)
    {
        for (int i = 0; i < block; ++i)
        {
            const auto out = engine.process (s.left[static_cast<size_t> (i)], s.right[static_cast<size_t> (i)]);
            benchmark::DoNotOptimize (out);
        }
    }
    perSample (state);
}
} // namespace

static void BM_Diffuser (benchmark::State& state)
{
    auto d = std::make_unique<Diffuser>();
    // This call before prepare carries no channels and no samples, so the null pointer stands for
    // an empty block. Its last two arguments match those of the timed calls.
    d->process (nullptr, 0, 0, 1.0f, false);
    d->prepare (fs);
    Signal s;
    for (auto _ : state)
        d->process (s.ptrs, 2, block, 1.0f, false);
    perSample (state);
}
BENCHMARK (BM_Diffuser);

static void BM_Vibrato (benchmark::State& state)
{
    auto v = std::make_unique<Vibrato>();
    Vibrato::Settings settings;
    settings.vibratoEnabled = 1.0f;
    settings.vibratoDepthMs = 30.0f;
    // The same settings go to prepare and to every process call, so no parameter moves during the
    // run. The flanger and chorus below are set up in the same way.
    v->prepare ({ fs, block, 2 }, settings);
    Signal s;
    for (auto _ : state)
        v->process (s.ptrs, 2, block, settings);
    perSample (state);
}
BENCHMARK (BM_Vibrato);

static void BM_Flanger (benchmark::State& state)
{
    auto f = std::make_unique<Flanger>();
    Flanger::Settings settings;
    settings.flangerMix = 0.5f;
    settings.flangerFeedback = 0.5f;
    f->prepare ({ fs, block, 2 }, settings);
    Signal s;
    for (auto _ : state)
        f->process (s.ptrs, 2, block, settings);
    perSample (state);
}
BENCHMARK (BM_Flanger);

static void BM_Chorus4Voices (benchmark::State& state)
{
    auto c = std::make_unique<Chorus>();
    Chorus::Settings settings;
    settings.chorusMix = 0.5f;
    // The voice count is fixed at four, so the figure is for that count and cannot be read as the
    // cost of a single voice.
    settings.chorusVoices = 4;
    c->prepare ({ fs, block, 2 }, settings);
    Signal s;
    for (auto _ : state)
        c->process (s.ptrs, 2, block, settings);
    perSample (state);
}
BENCHMARK (BM_Chorus4Voices);

static void BM_PlateReverb (benchmark::State& state)
{
    auto p = std::make_unique<PlateReverb>();
    p->prepare (fs);
    // Size and damping are set once before timing, with the same values for all three reverbs, so
    // their figures can be compared directly.
    p->setSizeDamping (0.6f, 0.4f);
    runEngine (state, *p);
}
BENCHMARK (BM_PlateReverb);

static void BM_SpringReverb (benchmark::State& state)
{
    auto p = std::make_unique<SpringReverb>();
    p->prepare (fs);
    p->setSizeDamping (0.6f, 0.4f);
    runEngine (state, *p);
}
BENCHMARK (BM_SpringReverb);

static void BM_FdnReverbHall (benchmark::State& state)
{
    auto p = std::make_unique<FdnReverb>();
    p->prepare (fs);
    p->setSizeDamping (0.6f, 0.4f);
    runEngine (state, *p);
}
BENCHMARK (BM_FdnReverbHall);

static void BM_ShimmerShifter (benchmark::State& state)
{
    auto sh = std::make_unique<ShimmerShifter>();
    sh->prepare (fs);
    sh->setTarget (0.5f);
    Signal s;
    for (auto _ : state)
    {
        for (int i = 0; i < block; ++i)
        {
            float l = s.left[static_cast<size_t> (i)], r = s.right[static_cast<size_t> (i)];
            // Each sample is fed in before process is called for it. The output is read from the
            // shifter's own member rather than from a return value, and once per block is enough
            // to keep the loop's work alive.
            sh->feedInput (l, r);
            sh->process (l, r);
        }
        benchmark::DoNotOptimize (sh->shiftedLeft);
    }
    perSample (state);
}
BENCHMARK (BM_ShimmerShifter);

static void BM_GlueCompressor (benchmark::State& state)
{
    GlueCompressor comp;
    comp.prepare (fs);
    comp.setControls (0.7f, 200.0f);
    // Gets the same amount as setControls and runs once before timing, so the loop measures only
    // the per-sample path.
    comp.updateOnOff (0.7f, false);
    Signal s;
    for (auto _ : state)
    {
        for (int i = 0; i < block; ++i)
        {
            // The compressor is given local copies, so its output never reaches the stored block
            // and each pass is driven at the same level.
            float l = s.left[static_cast<size_t> (i)], r = s.right[static_cast<size_t> (i)];
            comp.applyInChain (l, r);
            benchmark::DoNotOptimize (l);
        }
    }
    perSample (state);
}
BENCHMARK (BM_GlueCompressor);

static void BM_MasterDrive (benchmark::State& state)
{
    // Benchmark arguments are whole numbers, so the drive is given in percent: 50 becomes 0.5, and
    // 0 shows what the unit costs with no drive.
    const float amount = static_cast<float> (state.range (0)) / 100.0f;
    auto d = std::make_unique<MasterDrive>();
    d->design (fs);
    d->prepare();
    Signal s;
    for (auto _ : state)
    {
        for (int i = 0; i < block; ++i)
        {
            float l = s.left[static_cast<size_t> (i)], r = s.right[static_cast<size_t> (i)];
            d->process (l, r, amount);
            benchmark::DoNotOptimize (l);
        }
    }
    perSample (state);
}
BENCHMARK (BM_MasterDrive)->Arg (0)->Arg (50);

static void BM_LookAheadLimiter (benchmark::State& state)
{
    auto lim = std::make_unique<LookAheadLimiter>();
    lim->prepare (fs);
    Signal s;
    // Raises the left peak from 0.5 to 1.25, above full scale, while the right stays at 0.4. The
    // loop works on copies, so the overload is the same in every pass.
    for (auto& v : s.left)
        v *= 2.5f; // keeps the true-peak phases and the gain busy
    for (auto _ : state)
    {
        for (int i = 0; i < block; ++i)
        {
            float l = s.left[static_cast<size_t> (i)], r = s.right[static_cast<size_t> (i)];
            lim->process (l, r);
            benchmark::DoNotOptimize (l);
        }
    }
    perSample (state);
}
BENCHMARK (BM_LookAheadLimiter);
