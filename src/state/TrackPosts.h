#pragma once

#include "engine/Track.h"
#include "state/PatternStrings.h"

#include <array>
#include <cstdint>

// The pattern strings' way into an engine track: the posts the audio side takes
// at its next block (the Random source's triple buffer, the harmony code's own
// post calls), and the copies the encoders read. An encoder reads what is in
// force: a post the audio side has not taken yet (no block ran since, or the
// chord walk is off and leaves the held chords waiting), else the copy the
// audio side published. So a state saved right after a restore, or while no
// audio device runs, writes what was restored.
namespace granular::state::posts
{
void postRandomLoop (core::Track& track, const RandomLoopPost& loop) noexcept;
void requestNewRandomSequence (core::Track& track) noexcept;
RandomLoopPost publishedRandomLoop (const core::Track& track) noexcept;

void setViaSources (core::Track& track, const std::array<std::int32_t, modulation::numRoutes>& sources) noexcept;
std::array<std::int32_t, modulation::numRoutes> viaSources (const core::Track& track) noexcept;

// Code first, then the pending flag 1; the code is also the current chord code.
void postWalkChord (core::Track& track, std::int64_t code) noexcept;
std::int64_t currentChordCode (const core::Track& track) noexcept;

void setWalkOrder (core::Track& track, std::int64_t word) noexcept;
std::int64_t walkOrder (const core::Track& track) noexcept;

// The three words of the pinned chord; a first word without a chord clears it.
void postHeldChords (core::Track& track, const std::array<std::int64_t, 3>& codes) noexcept;
std::array<std::int64_t, 3> heldChords (const core::Track& track) noexcept;

// A valid loop is posted, anything else clears the loop.
void postMelody (core::Track& track, const harmony::PackedMelodyLoop& loop) noexcept;
harmony::PackedMelodyLoop publishedMelody (const core::Track& track) noexcept;
} // namespace granular::state::posts
