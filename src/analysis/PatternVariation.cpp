/*
 * Manages the storage of a freeze pattern and the random variation laid over it. A pattern
 * allocates its extras, variation and grid once, and resetting clears the step data in place while
 * leaving the variation alone. Mutation walks the enabled steps and redraws some nudges and
 * alternates from a generator seeded by the settings and a running count, so the same starting
 * state and inputs give the same result.
 */
#include "analysis/FreezePattern.h"
#include "analysis/PatternRandom.h"

#include <algorithm>
#include <cstring>

namespace granular
{
using PatternVariation = core::PatternVariation;
using FreezePattern = core::FreezePattern;

// Zeroing the raw bytes also covers the enable flags and changeCount, which clear() does not
// touch. It relies on the type holding only plain data for which zero bytes are a valid start.
PatternVariation::PatternVariation() noexcept { std::memset (static_cast<void*> (this), 0, sizeof (PatternVariation)); }

// Drops the drawn values but keeps the enable flags and changeCount. Since mutationCount is part
// of the seed, the next mutations repeat the same random sequences if the settings are unchanged.
void PatternVariation::clear() noexcept
{
    std::memset (kickNudge, 0, sizeof (kickNudge));
    std::memset (snareNudge, 0, sizeof (snareNudge));
    std::memset (kickAlternate, 0, sizeof (kickAlternate));
    std::memset (snareAlternate, 0, sizeof (snareAlternate));
    std::memset (hatAlternate, 0, sizeof (hatAlternate));
    mutationCount = 0;
    anyChange = false;
}

// Any role other than 0 or 1, negative ones included, selects the hat array.
uint8_t* PatternVariation::alternate (int role) noexcept
{
    return role == 0 ? kickAlternate : role == 1 ? snareAlternate : hatAlternate;
}

bool* PatternVariation::alternateEnabled (int role) noexcept
{
    return role == 0 ? kickAlternateEnabled : role == 1 ? snareAlternateEnabled : hatAlternateEnabled;
}

std::unique_ptr<PatternVariation> createPatternVariation() { return std::make_unique<PatternVariation>(); }

void FreezeGridExtras::clear() noexcept
{
    std::memset (substituteRole, 0xff, sizeof (substituteRole)); // -1
    std::memset (pitchStep, 0, sizeof (pitchStep));
}

// The owned objects must exist before reset() runs, since it clears the extras and the grid
// through their pointers.
FreezePattern::FreezePattern()
    : gridExtras (std::make_unique<FreezeGridExtras>())
    , variation (createPatternVariation())
    , grid (std::make_unique<core::RhythmGrid>())
{
    reset();
}

FreezePattern::~FreezePattern() = default;

void FreezePattern::reset() noexcept
{
    stepCount = 0;
    std::fill (std::begin (markerRef), std::end (markerRef), -1);
    std::fill (std::begin (time), std::end (time), 0.0);
    std::memset (accent, 0, sizeof (accent));
    std::memset (openHat, 0, sizeof (openHat));
    openHatMarker = -1;
    std::memset (substituteRole, 0xff, sizeof (substituteRole));
    std::memset (pitchStep, 0, sizeof (pitchStep));
    gridExtras->clear();
    std::fill (std::begin (timingJitter), std::end (timingJitter), 0.0f);
    grid->clear();
    std::memset (stepValue, 0, sizeof (stepValue));
    std::fill (std::begin (cellIndex), std::end (cellIndex), int16_t { -1 });
}

// Allocates on the first call only; later calls keep the existing scratch.
void TrackFreezeRhythm::prepare()
{
    if (scratch == nullptr)
        scratch = std::make_unique<FreezeRhythmScratch>();
}

// The chance of redrawing an enabled slot is the square of amount, so 0.5 redraws about a quarter
// of them. At 0 nothing is redrawn, and at 1 every enabled slot is, because uniform() stays below
// 1.
void mutateFreezePattern (FreezePattern& pattern, const core::FreezeRhythmSettings& stored, float amount) noexcept
{
    PatternVariation* v = pattern.variation.get();
    if (v == nullptr || pattern.stepCount <= 0)
        return;
    // Counted before seeding, so that successive calls draw different sequences; it advances even
    // if no value ends up changing.
    v->mutationCount += 1;
    PatternRandom random (static_cast<int64_t> (percentToTenths (stored.variationDownPercent)) * 7919
                          + static_cast<int64_t> (stored.style) * 104729
                          + static_cast<int64_t> (v->mutationCount) * 1000003 + 31337);
    const float a = std::clamp (amount, 0.0f, 1.0f); // NaN is caught below
    const float p = a == a ? a * a : 0.0f;

    int8_t* nudges[2] = { v->kickNudge, v->snareNudge };
    const bool* nudgeEnabled[2] = { v->kickNudgeEnabled, v->snareNudgeEnabled };
    uint8_t* alternates[3] = { v->kickAlternate, v->snareAlternate, v->hatAlternate };
    const bool* alternateEnabled[3] = { v->kickAlternateEnabled, v->snareAlternateEnabled, v->hatAlternateEnabled };

    bool changed = false;
    const int n = std::min<int> (pattern.stepCount, maxPatternSteps);
    for (int i = 0; i < n; ++i)
    {
        // Planes 0 and 1 are the nudges, 2 to 4 the alternates. A disabled slot uses up no random
        // numbers, so switching one on or off shifts the draws of all later slots.
        for (int plane = 0; plane < 5; ++plane)
        {
            const bool enabled = plane < 2 ? nudgeEnabled[plane][i] : alternateEnabled[plane - 2][i];
            if (! enabled)
                continue;
            if (random.uniform() >= p)
                continue;
            // A fresh draw picks the value; reusing the one that just passed the chance test would
            // bias it toward low results.
            random.advance();
            if (plane < 2)
            {
                // Scales the draw to 0, 1 or 2 and subtracts 1, giving -1, 0 or 1. A high() of
                // 0x80000000 gives 1, hence a nudge of 0.
                const auto value = static_cast<int8_t> (((static_cast<uint64_t> (random.high()) * 3) >> 32) - 1);
                if (value != nudges[plane][i])
                {
                    nudges[plane][i] = value;
                    changed = true;
                }
            }
            else
            {
                // The top two bits of the 48-bit state give 0 to 3.
                const auto value = static_cast<uint8_t> (random.s >> 46);
                if (value != alternates[plane - 2][i])
                {
                    alternates[plane - 2][i] = value;
                    changed = true;
                }
            }
        }
    }
    // Redrawing the value a slot already had is no change, so changeCount stays put.
    if (! changed)
        return;
    // The scan covers the full arrays, not just the first n steps, so values left beyond a
    // shortened pattern still count. If every value has returned to 0, anyChange turns false while
    // changeCount still goes up.
    bool any = false;
    for (int i = 0; i < maxPatternSteps && ! any; ++i)
        any = v->kickNudge[i] != 0 || v->snareNudge[i] != 0 || v->kickAlternate[i] != 0 || v->snareAlternate[i] != 0
              || v->hatAlternate[i] != 0;
    v->anyChange = any;
    v->changeCount += 1;
}
} // namespace granular
