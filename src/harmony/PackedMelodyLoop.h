#pragma once

#include <cstdint>

namespace granular::harmony
{
// A melody loop packed into 72 bytes: the form in which a pattern string posts a
// loop to the melody code and in which the melody code publishes its current
// one. 72 zero bytes mean no loop.
struct PackedMelodyLoop
{
    std::int8_t notes[32] {}; // per step: degree offset -127..127 in the track's pitch set
    std::uint8_t order[32] {}; // per position: step 0..31, each used once
    // Little-endian: bit 0 valid; bits 1..3 octave shift + 2 (shift -2..2);
    // bits 4..7 degree count 0..12; bit 8 held; every other bit 0.
    std::uint64_t header = 0;

    bool isValid() const noexcept { return (header & 1u) != 0; }
    int octaveShift() const noexcept { return (int) ((header >> 1) & 7u) - 2; }
    int degreeCount() const noexcept { return (int) ((header >> 4) & 15u); }
    bool isHeld() const noexcept { return ((header >> 8) & 1u) != 0; }

    // shift -2..2 and count 0..12, clamped.
    static std::uint64_t makeHeader (int shift, int count, bool held) noexcept
    {
        shift = shift < -2 ? -2 : (shift > 2 ? 2 : shift);
        count = count < 0 ? 0 : (count > 12 ? 12 : count);
        return 1u | ((std::uint64_t) (shift + 2) << 1) | ((std::uint64_t) count << 4)
               | (held ? ((std::uint64_t) 1 << 8) : 0u);
    }
};

static_assert (sizeof (PackedMelodyLoop) == 72);
} // namespace granular::harmony
