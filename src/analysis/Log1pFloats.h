#pragma once

namespace granular
{
// In place: data[i] = log1p(data[i]) in single precision for non-negative
// inputs, bit for bit the result of the C library's log1pf (its single-precision
// fdlibm algorithm, checked over every non-negative finite float), four lanes at
// a time. Other inputs (negative, non-finite) go to std::log1p.
void log1pFloats (float* data, int count) noexcept;

// One value, the same algorithm.
float log1pFloat (float x) noexcept;
} // namespace granular
