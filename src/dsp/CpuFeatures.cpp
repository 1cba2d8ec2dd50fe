/*
 * Caches the compiler's CPU probes in function-local statics, or answers false off x86-64.
 */
#include "dsp/CpuFeatures.h"

namespace granular::cpu
{
#if defined(__x86_64__)
bool hasAvx() noexcept
{
    static const bool available = []
    {
        // Needed when a static constructor asks before the runtime's own probe has run.
        __builtin_cpu_init();
        return __builtin_cpu_supports ("avx") != 0;
    }();
    return available;
}

bool hasAvx2() noexcept
{
    static const bool available = []
    {
        __builtin_cpu_init();
        return __builtin_cpu_supports ("avx2") != 0;
    }();
    return available;
}
#else
// 32-bit x86 lands here too, so its callers take their non-AVX paths.
bool hasAvx() noexcept { return false; }
bool hasAvx2() noexcept { return false; }
#endif
} // namespace granular::cpu
