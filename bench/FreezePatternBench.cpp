#include "analysis/DrumStyles.h"
#include "analysis/FreezePattern.h"
#include "engine/GranularEngine.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace
{
// A 480-marker analysis: kicks, snares and hats in turn with varied strengths.
std::unique_ptr<granular::core::SampleAnalysis> analysis480()
{
    auto a = std::make_unique<granular::core::SampleAnalysis>();
    for (int i = 0; i < 480; ++i)
    {
        a->onsets.push_back (i * 2400);
        a->markerClasses.push_back (static_cast<uint8_t> (i % 3));
        a->markerStrengths.push_back (6.0f + static_cast<float> ((i * 37) % 50));
        a->markerPurities.push_back (0.5f + 0.1f * static_cast<float> (i % 5));
        a->markerLengths.push_back (1000 + (i * 53) % 4000);
        a->onsetLevels.push_back (static_cast<float> ((i * 29) % 100) * 0.01f);
    }
    a->reducedMarkerClasses = a->markerClasses;
    a->reducedMarkerLengths = a->markerLengths;
    return a;
}

// Poly (a 12-step hat cycle against the bar) at 1/32T with snare cycle 14 and hats
// cycle 15: the full 1680-step grid; fills at level 10 with shuffle, balance,
// density and sway all active.
void BM_BuildRhythmPatternHeaviestFills10 (benchmark::State& state)
{
    const auto analysis = analysis480();
    auto steps = std::make_unique<granular::core::StepPattern>();
    granular::buildRhythmStepsFromAnalysis (*analysis, 5, 120.0, false, 14, 15, 48000.0, 1.0 / 3.0, *steps, 3, true,
                                            nullptr, nullptr);
    auto track = std::make_unique<granular::TrackFreezeRhythm>();
    track->prepare();
    granular::core::FreezeRhythmSettings s;
    s.variationDownPercent = 100;
    s.shufflePercent = 50;
    s.shuffleWidthPercent = 50;
    s.snapPercent = 50;
    s.balancePercent = 30;
    s.style = 5;
    s.stepChoice = 5;
    s.densityHundredths = 800;
    s.swayActive = 1;
    granular::buildRhythmPattern (*track, analysis.get(), *steps, s, 48000.0, 0, nullptr);
    granular::mutateFreezePattern (track->pattern, s, 1.0f); // alternates in play too
    for (auto _ : state)
    {
        granular::buildRhythmPattern (*track, analysis.get(), *steps, s, 48000.0, 0, nullptr);
        benchmark::DoNotOptimize (track->pattern.stepCount);
    }
    state.counters["steps"] = track->pattern.stepCount;
}
BENCHMARK (BM_BuildRhythmPatternHeaviestFills10)->Unit (benchmark::kMicrosecond);
} // namespace
