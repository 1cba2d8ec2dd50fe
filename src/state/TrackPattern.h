#pragma once

#include <array>
#include <cstdint>

namespace granular
{
// A track's step-sequence pattern: the freeze sequence's 16 rows of 16 steps
// with their velocities and the per-row mute and solo flags. All zero = empty.
struct TrackPattern
{
    std::array<std::array<std::uint8_t, 16>, 16> steps {};
    std::array<std::array<std::uint8_t, 16>, 16> velocities {};
    std::array<bool, 16> rowMuted {};
    std::array<bool, 16> rowSoloed {};
};
} // namespace granular
