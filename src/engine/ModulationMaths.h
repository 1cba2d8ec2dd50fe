#pragma once

#include "core/DisplayViews.h"
#include "engine/GranularEngine.h"
#include "params/ModulationLaws.h"

#include <cstdint>

// The value laws the snapshot stages share with the engine's display feeds.
namespace granular
{

// The small value laws the snapshot stages share.
float rippleDepthCurve (float x) noexcept; // (0.8 x + 0.2) x of x in 0..1
float windowRatioValue (int index) noexcept; // 0.5 .. 8
int windowSyncSteps (int index) noexcept; // 0, 32, 24, ... 2
double noteRatio (int index) noexcept; // 2, 4/3, 1, 2/3, 1/2, 1/3; else 1
int divisionOrDefault (int index) noexcept; // 0..15, else 4
int randomRateDivision (int index) noexcept; // the note division of a Random rate, -1 none
float sprayCrossfadeWeight (float x) noexcept;
float limitSizeScale (float sizeMs, float k) noexcept;
int sequenceVelocityPercent (int b) noexcept;
float bipolarToScale (float x) noexcept; // 2^(2x), exactly 1 at 0
int grainsPerSyncPeriod (double density, double period) noexcept;
// Beats of a density division (0..15: 1/1, 1/2, 1/4, 1/8, 1/16, 1/32, dotted and triplets).
double syncDivisionBeats (int index) noexcept;
} // namespace granular
