#pragma once

#include "effects/BodyStage.h"
#include "engine/GranularEngine.h"
#include "grains/TrackGrains.h"

// The body strum's side of the grain job: deals the new grains of a track to
// the body's voice groups and sums each group's window gains per 16 samples.
namespace granular::fx
{
// The strum period (grains per group) for the block: 1, 2, 4 or 8 with the
// strum on, else 0. The strum is on when bodyStrum (clamped 0..4) is at least
// 1, the body is on, it has 2 or 4 voices and its model is neither FM (3)
// nor Strike (4).
int strumPeriodFor (bool bodyOn, int model, int bodyVoices, int bodyStrum) noexcept;

// At block position p: every active grain of the primary (cloud) and then
// the secondary (freeze) pool of voices 0..highest without a group joins the
// current group, a new group beginning (with an event) after strumPeriod
// grains; the window gains are summed per group (secondary grains times h)
// into frame p / 16. With bodyNotes on, the events carry the grain's pitch.
void assignStrumGroups (TrackGrains& grains, StrumState& strum, bool bodyNotes, int p, float h) noexcept;
void assignStrumGroups (core::Track& track, int p, float h) noexcept;
} // namespace granular::fx
