#pragma once

#include "engine/Track.h"
#include "state/PatternStrings.h"

#include <array>
#include <cstdint>

// The pattern strings' way into an engine track: the posts the audio side takes
// at its next block, and the published copies the encoders read. The Random
// source and the harmony code do not publish yet: until they do, the published
// copies are the stand-ins in the track's posted records, written here when a
// post is made. Swapping to the real fields changes only these functions.
namespace granular::state::posts
{
void postRandomLoop (GranularEngine::Track& track, const RandomLoopPost& loop) noexcept;
void requestNewRandomSequence (GranularEngine::Track& track) noexcept;
RandomLoopPost publishedRandomLoop (const GranularEngine::Track& track) noexcept;

void setViaSources (GranularEngine::Track& track, const std::array<std::int32_t, modulation::numRoutes>& sources) noexcept;
std::array<std::int32_t, modulation::numRoutes> viaSources (const GranularEngine::Track& track) noexcept;

// Code first, then the pending flag 1; the code is also the current chord code.
void postWalkChord (GranularEngine::Track& track, std::int64_t code) noexcept;
std::int64_t currentChordCode (const GranularEngine::Track& track) noexcept;

void setWalkOrder (GranularEngine::Track& track, std::int64_t word) noexcept;
std::int64_t walkOrder (const GranularEngine::Track& track) noexcept;

// State 1 held chords, 2 none.
void postHeldChords (GranularEngine::Track& track, const std::array<std::int64_t, 3>& codes, std::int32_t state) noexcept;
std::array<std::int64_t, 3> heldChords (const GranularEngine::Track& track) noexcept;

// State 1 a loop, 2 clear the loop.
void postMelody (GranularEngine::Track& track, const harmony::PackedMelodyLoop& loop, std::int32_t state) noexcept;
harmony::PackedMelodyLoop publishedMelody (const GranularEngine::Track& track) noexcept;
} // namespace granular::state::posts
