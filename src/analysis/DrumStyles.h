#pragma once

#include "analysis/SampleAnalysis.h"
#include "analysis/StepPattern.h"

#include <cstdint>

namespace granular
{
// The built-in drum-machine styles of the freeze rhythm (freezeStyle 1..6 and 9):
// sixteen-step masks over the sixteenths of a bar (bit k = sixteenth k).
struct DrumStyleMasks
{
    uint16_t kick;
    uint16_t extraKick;
    uint16_t snare;
    uint16_t ghost;
    bool hatStepMasked; // the hat cycle plays only the steps in hatSteps (and the open-hat mask is indexed by hat step)
    uint16_t hatSteps;
    uint16_t extraHats;
    uint16_t openHat;
    uint16_t hatAccents;
    int accentPeriod;
    int hatCycleAt16; // hat cycle length when the hats cycle is 16; 0 = one hat per freeze step
};

// The masks of a drum style, null for any other style.
const DrumStyleMasks* drumStyleMasks (int style) noexcept;

// Variant row (kick phase, snare shift, rotation, kick move from, kick move to) of
// a drum style, variant clamped to 0..15; all zero / -1 for other styles.
void rhythmVariant (int style, int variant, int8_t out[5]) noexcept;

// The kick test of the drum styles: a sixteenth tick (multiple of sixteenth) whose
// phase-shifted sixteenth has its bit in the kick mask, with a kick marker.
bool isKickStep (int tick, uint16_t kickMask, int sixteenth, int kickMarker, int kickPhase) noexcept;

// Fills the pattern with a drum style laid on the sample's strongest kick, snare
// and hat markers. styleHits (4 entries: kick, snare, hat, ghost; -1 none) and
// chosenMarkers (3 entries, receives the markers used) may be null. Allocates
// nothing.
void buildRhythmStepsFromAnalysis (const core::SampleAnalysis& analysis, int style, double bpm, bool threeFourAccents,
                                   int snareCycle, int hatsCycle, double sampleRate, double stepFactor,
                                   core::StepPattern& pattern, int variant, bool allowTwoBars, const int32_t* styleHits,
                                   int32_t* chosenMarkers) noexcept;
} // namespace granular
