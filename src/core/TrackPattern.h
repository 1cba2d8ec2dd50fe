#pragma once

#include <cstdint>

namespace granular
{
// A track's step sequence: 16 rows of 16 steps, row-major (cell = row * 16 + step),
// with per-cell hit lengths and lock values and per-row cycle mode, mute and solo.
// Plain record, copied by value, all zero after construction.
struct TrackPattern
{
    uint8_t hitLength[16][16] {};
    uint8_t rowMode[16] {};
    int8_t levelLock[16][16] {};
    int8_t pitchLock[16][16] {};
    int8_t panLock[16][16] {};
    uint8_t reverseLock[16][16] {};
    uint8_t reverbLock[16][16] {};
    uint8_t delayLock[16][16] {};
    uint8_t bodyLock[16][16] {};
    uint16_t sizeLock[16][16] {};
    bool rowMute[16] {};
    bool rowSolo[16] {};
};
} // namespace granular
