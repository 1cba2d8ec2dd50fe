#pragma once

// The modulation depth law and the grain-size sync length, shared by the
// snapshot and the displays that draw what it will do.
namespace granular
{
double applyModulationDepth (double base, double offset, double low, double high, bool additive) noexcept;
// Length of a grain-size note division (0..18) in ms at a tempo, 2..2000; 90 without a tempo.
float syncDivisionMs (int division, double tempo) noexcept;
} // namespace granular
