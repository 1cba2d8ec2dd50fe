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
void allowAvxGrainRuns (bool allow) noexcept;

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
void readSincRun (const float* block, const GrainRunSource& source, double& position, double step, int32_t n,
                  float* out) noexcept;
// With a filter state the anti-alias filter runs over the reads as they are
// made: state + (x - state) x coeff, the result kept as the new state.
void readCubicRun (const GrainRunSource& source, double& position, double step, int32_t n, float* out,
                   float* filterState = nullptr, float filterCoeff = 1.0f) noexcept;

// out[k] = the fixed-weight read at index + k x indexStep; index ends n steps on.
void readFixedCubicRun (const GrainRunSource& source, const float* weights, int32_t& index, int32_t indexStep,
                        int32_t n, float* out) noexcept;

// Channel 0 (and 1 for a two-channel source) of the grain's level.
GrainRunSource runSourceOf (const core::Grain& grain) noexcept;

// The running state that a run moves on.
struct GrainRunState
{
    double position = 0.0;
    int32_t index = 0;
    int32_t age = 0;
    float filterState = 0.0f;
};

// n samples of a fast-path grain in one pass: read with the grain's kernel
// (moving position, or index for FixedCubic), filter unless filterBypass, and
// add x x gain x gainLeft and x x gain x gainRight into left[k] and right[k],
// with gain the window-table value at the phase of age + k (knee-warped when
// warp is set) times the amplitude. The grain itself is only read.
void renderWindowedRun (const core::Grain& grain, bool warp, GrainRunState& state, int32_t n, float* left,
                        float* right) noexcept;
} // namespace granular
