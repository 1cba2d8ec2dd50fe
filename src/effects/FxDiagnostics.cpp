/*
 * Holds the process-wide fault record and turns its stage numbers into log names.
 */
#include "effects/FxDiagnostics.h"

namespace granular::fx
{
std::atomic<std::int32_t> firstNonFiniteStage { -1 };
std::atomic<std::uint64_t> selfHealCount { 0 };
std::atomic<std::uint64_t> bodyContainedCount { 0 };

const char* stageName (int stage) noexcept
{
    // Indexed by FxStage's numbers, so the order here must follow them and the bound below the
    // length.
    static constexpr const char* names[] = { "grains",  "filter", "diffuser", "resonator", "vibrato",
                                             "flanger", "delay",  "reverb",   "master",    "chorus" };
    return stage >= 0 && stage < 10 ? names[stage] : "none";
}
} // namespace granular::fx
