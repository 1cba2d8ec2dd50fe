#pragma once

#include "effects/BodyStage.h"
#include "engine/GranularEngine.h"

// The BODY stage's reading of its track's harmony: the followed chord and
// the pitch the body sits on under Follow Scale, and the chord tunings of the
// Sympathetic model.
namespace granular::fx
{
// Steps of the scale follow for the chunk: fills the settings' scale pitch,
// chord-root mode and chord sets from the body's tracked-note results. The
// sets point into the track's BODY stage.
void fillBodyFollow (core::Track& track, BodySettings& s) noexcept;
} // namespace granular::fx
