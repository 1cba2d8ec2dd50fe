#pragma once

#include <atomic>
#include <cstdint>

namespace granular::fx
{
// Stage numbers of the non-finite record and the diagnostics log. They are
// fixed, and are not the order the chain runs in.
enum FxStage : int
{
    noStage = -1,
    grainsStage = 0,
    filterStage = 1,
    diffuserStage = 2,
    resonatorStage = 3,
    vibratoStage = 4,
    flangerStage = 5,
    delayStage = 6,
    reverbStage = 7,
    masterStage = 8,
    chorusStage = 9
};

// Process-wide fault counters, shared by every track and the master bus and
// never reset while the process runs. The first stage that meets a non-finite
// sample records itself once; plain loads and stores, so when two tracks find
// a bad sample at once either number may stay.
extern std::atomic<std::int32_t> firstNonFiniteStage;
extern std::atomic<std::uint64_t> selfHealCount;
extern std::atomic<std::uint64_t> bodyContainedCount;

inline void recordNonFiniteStage (int stage) noexcept
{
    if (firstNonFiniteStage.load (std::memory_order_relaxed) < 0)
        firstNonFiniteStage.store (stage, std::memory_order_relaxed);
}

// The stage's name in the diagnostics log; "none" for anything else.
const char* stageName (int stage) noexcept;
} // namespace granular::fx
