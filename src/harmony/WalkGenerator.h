#pragma once

#include "harmony/VoiceLeading.h"

#include <cstdint>

// Invents chord walks: a whole plan of seven chords after the home chord, or
// one changed chord that still connects to its neighbours. All randomness is
// a caller-seeded xorshift32, so a seed, mood and settings give one plan.
namespace granular::harmony
{
// Marks "no degree" for prev, prevprev and next.
constexpr int noDegree = 32767;

struct WalkContext
{
    IntervalSet scale {};
    std::int32_t scaleType = 0;
    std::int32_t chordType = 0;
    bool fixedShape = false;
    std::int32_t noteCount = 0;
    std::int32_t homeDegree = 0;
    bool fewPlainTriads = false;
    bool canSuspend = false;
};

// One xorshift32 step (a zero state stays zero; seed through seedOrGolden).
std::uint32_t xorshift32 (std::uint32_t& state) noexcept;
// The uniform number in [0, 1) of a freshly stepped state.
inline float uniformOf (std::uint32_t state) noexcept { return static_cast<float> (state >> 8) * (1.0f / 16777216.0f); }
// A seed of 0 replaced by 0x9E3779B9.
inline std::uint32_t seedOrGolden (std::uint32_t seed) noexcept { return seed != 0 ? seed : 0x9E3779B9u; }

WalkContext makeWalkContext (const HarmonySettings& s, int scaleType) noexcept;
void degreeMoveWeights (const WalkContext& ctx, int mood, int prev, int prevprev, int next, float (&w)[7]) noexcept;
int pickWeighted (std::uint32_t& state, const float* weights, int count) noexcept;
int chooseSuspension (std::uint32_t& state, const WalkContext& ctx, const HarmonySettings& s, int offset) noexcept;
WalkPlan generateWalkPlan (std::uint32_t seed, int mood, const HarmonySettings& s) noexcept;
bool mutateWalkSlot (WalkPlan& plan, int slot, std::uint32_t seed, int mood, const HarmonySettings& s) noexcept;
} // namespace granular::harmony
