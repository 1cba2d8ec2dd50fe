#pragma once

namespace granular::cpu
{
// Whether the processor has AVX (AVX2) and the system also saves the 256-bit
// registers. Asked once, on the first call; later calls, from any thread,
// only pass the initialisation guard.
bool hasAvx() noexcept;
bool hasAvx2() noexcept;
} // namespace granular::cpu
