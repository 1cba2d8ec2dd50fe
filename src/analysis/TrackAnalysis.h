#pragma once

#include "analysis/OnsetDetector.h"
#include "analysis/StepPattern.h"
#include "engine/GranularEngine.h"

#include <array>
#include <atomic>
#include <cstdint>

namespace granular
{
// A track's analysis hand-over (the retire queue of pending analyses, the
// current analysis of its own sample and the one shared from its
// freeze-source track), its onset detector and its step pattern.
struct TrackAnalysis
{
    static constexpr int retireCapacity = 8;

    std::array<const GranularEngine::SampleAnalysis*, retireCapacity> retireQueue {};
    int retireCount = 0;
    const GranularEngine::SampleAnalysis* current = nullptr;
    const GranularEngine::SampleAnalysis* shared = nullptr;
    std::atomic<std::int64_t> processedSamples { 0 };
    std::atomic<int> generation { 0 };

    OnsetDetector onsetDetector;
    GranularEngine::StepPattern stepPattern;
};
} // namespace granular
