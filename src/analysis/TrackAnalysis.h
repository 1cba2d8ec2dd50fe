#pragma once

#include "engine/GranularEngine.h"

#include <array>
#include <atomic>
#include <cstdint>

namespace granular
{
// A track's analysis hand-over: the retire queue of pending analyses, the
// current analysis of its own sample and the one shared from its freeze-source
// track. The analysis record, the onset detectors and the pattern records are
// the analysis code's types; the track holds only references here until they
// land.
struct TrackAnalysis
{
    static constexpr int retireCapacity = 8;

    std::array<const GranularEngine::SampleAnalysis*, retireCapacity> retireQueue {};
    int retireCount = 0;
    const GranularEngine::SampleAnalysis* current = nullptr;
    const GranularEngine::SampleAnalysis* shared = nullptr;
    std::atomic<std::int64_t> processedSamples { 0 };
    std::atomic<int> generation { 0 };

    // The onset detectors' sample rate as the track last prepared them
    // (48000 when the rate given was not positive).
    double onsetSampleRate = 48000.0;
};
} // namespace granular
