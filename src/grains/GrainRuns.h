#pragma once

// The inner loops of the grain fast paths: source reads and windowed adds over
// a run of samples that need no bounds tests. Each comes in an SSE2 form and a
// 256-bit AVX form (no fused multiply-add) that compute every lane with the
// scalar reference's operations in the scalar order, so both give the same
// bits as the reference step; the AVX form is taken at run time on CPUs and
// systems that support it.

#include "grains/Grain.h"

#include <cstdint>

namespace granular
{
// True when this CPU and the system run AVX code.
bool cpuSupportsAvx() noexcept;

// Switch for tests and benchmarks: false sends every run to the SSE2 form;
// true (the default) lets the AVX form run where the CPU supports it.
void allowAvxGrainRuns(bool allow) noexcept;

// True when the runs currently take the AVX form.
bool avxGrainRunsActive() noexcept;

// Channel 0 of the grain's level and, for a two-channel source, channel 1
// (null for one channel); two channels are summed from 0 and scaled by
// channelGain, as the reference read does.
struct GrainRunSource
{
    const float* first = nullptr;
    const float* second = nullptr;
    float channelGain = 1.0f;
};

// out[k] = the read at the k-th position, k < n, where each position is the
// previous one plus step; position ends n steps on. Every read must keep its
// taps inside the level.
void readSincRun(const float* block, const GrainRunSource& source, double& position, double step, int32_t n,
                 float* out) noexcept;
void readCubicRun(const GrainRunSource& source, double& position, double step, int32_t n, float* out) noexcept;

// out[k] = the fixed-weight read at index + k x indexStep; index ends n steps on.
void readFixedCubicRun(const GrainRunSource& source, const float* weights, int32_t& index, int32_t indexStep,
                       int32_t n, float* out) noexcept;

// left[k] += x[k] x gain x gainLeft, and the same on the right, with gain the
// window-table value at the (knee-warped, when warp is set) phase of age + k
// times the amplitude.
void addWindowedRun(const core::Grain& grain, bool warp, int32_t age, int32_t n, const float* x, float* left,
                    float* right) noexcept;
} // namespace granular
