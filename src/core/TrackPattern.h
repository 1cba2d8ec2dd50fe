#pragma once

#include <cstdint>

namespace granular
{
// A track's step sequence: 16 rows of 16 steps, row-major (cell = row * 16 + step).
// Per cell a hit length 0..8 and eight lock values; per row a cycle mode, a mute
// and a solo flag. Plain record, copied by value, all zero after construction.
struct TrackPattern
{
    static constexpr int numRows = 16;
    static constexpr int numSteps = 16;

    std::uint8_t hitLength[16][16] {}; // 0..8, 0 = no hit
    std::uint8_t rowMode[16] {}; // 0..6: cycle of 16, 12, 14, 15, 18, 20, 24 steps
    std::int8_t levelLock[16][16] {}; // -24..12 dB
    std::int8_t pitchLock[16][16] {}; // -24..24 semitones
    std::int8_t panLock[16][16] {}; // -100..100 percent
    std::uint8_t reverseLock[16][16] {}; // 0 knob, 1 forward, 2 backward
    std::uint8_t reverbLock[16][16] {}; // 0..100 percent
    std::uint8_t delayLock[16][16] {}; // 0..100 percent
    std::uint8_t bodyLock[16][16] {}; // percent + 1, 0 = no body lock
    std::uint16_t sizeLock[16][16] {}; // 0..2000 ms, 0 = no size lock
    bool rowMute[16] {};
    bool rowSolo[16] {};

    // One whole row of `source` into row `row` of this record, unclamped.
    // Rows are 0..15; callers check them.
    void copyRowFrom (int row, const TrackPattern& source, int sourceRow) noexcept
    {
        rowMode[row] = source.rowMode[sourceRow];
        rowMute[row] = source.rowMute[sourceRow];
        rowSolo[row] = source.rowSolo[sourceRow];
        for (int step = 0; step < numSteps; ++step)
        {
            hitLength[row][step] = source.hitLength[sourceRow][step];
            sizeLock[row][step] = source.sizeLock[sourceRow][step];
            levelLock[row][step] = source.levelLock[sourceRow][step];
            pitchLock[row][step] = source.pitchLock[sourceRow][step];
            panLock[row][step] = source.panLock[sourceRow][step];
            reverseLock[row][step] = source.reverseLock[sourceRow][step];
            reverbLock[row][step] = source.reverbLock[sourceRow][step];
            delayLock[row][step] = source.delayLock[sourceRow][step];
            bodyLock[row][step] = source.bodyLock[sourceRow][step];
        }
    }

    // Every field of one row back to 0.
    void clearRow (int row) noexcept { copyRowFrom (row, TrackPattern {}, 0); }
};
} // namespace granular
