#pragma once

namespace granular
{
// Window tables hold 1025 floats, entry i at phase i / 1024. The gains bring a
// table to the loudness of the Hann window, so a change of shape keeps the
// level of a grain stream.
float* fillHannTable (float* destination) noexcept;
double windowRms (const float* table) noexcept;
double windowMean (const float* table) noexcept;
float windowRmsGain (const float* table) noexcept;
float windowMeanGain (const float* table) noexcept;
} // namespace granular
