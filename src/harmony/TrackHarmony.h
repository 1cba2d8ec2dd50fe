#pragma once

#include "harmony/Scales.h"

#include <cstdint>

namespace granular
{
// A track's chord walk, chord slots and melody. The two xorshift32 words are
// seeded by the engine right after the tracks are built.
struct TrackHarmony
{
    // Harmony timing
    int stepMarkers[2] { -1, -1 };
    int stepIndex = -1;

    // Chord walk
    harmony::Chord slots[8] {};
    int walkMarkers[2] { -1, -1 };
    std::uint32_t harmonyWord = 0x2545f491;
    bool walkActive = false;
    int walkChordSize = 0;

    // Melody
    int lastNotes[2] { -1, -1 };
    int melodyMarkers[2] { -1, -1 };
    bool melodyFlags[2] { true, true };
    int melodyCounts[2] { 4, 4 };
    float melodyShape = 0.75f;
    int melodySteps = 16;
    int melodyRange = 1;
    float melodyRest = 0.25f;
    float melodyPatience = 0.75f;
    bool melodyRunning = false;
    harmony::Chord melodyChords[2] {};
    std::uint32_t melodyWord = 0x6a09e667;

    // Harmony collected from the block's hits
    int collectedCounts[2] { 1, 1 };
    float collectedGain = 1.0f;
    int collectedMarker = -1;
};
} // namespace granular
