#pragma once

#include "analysis/OnsetDetector.h"
#include "analysis/SampleAnalysis.h"
#include "analysis/StepPattern.h"
#include "core/EngineTypes.h"

#include <array>
#include <atomic>
#include <cstdint>

namespace granular
{
// A track's analysis hand-over with its current, shared and retired records,
// its onset detector and its step pattern.
struct TrackAnalysis
{
    core::TrackAnalysisState state;
    OnsetDetector onsetDetector;
    core::StepPattern stepPattern;

    // The records the audio side plays this block (null when none). The loads
    // are sequentially consistent: the hand-over's stamps rely on their order
    // against the block's count of started samples.
    const core::SampleAnalysis* current() const noexcept { return state.publishedAnalysis.load(); }
    const core::SampleAnalysis* shared() const noexcept { return state.publishedSharedAnalysis.load(); }
};
} // namespace granular
