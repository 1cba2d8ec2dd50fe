/*
 * Holds the display names of the choice parameters and the lookup tables behind the fader, the
 * slice count and the chord menu. Names are fetched by index through one bounds-checked helper,
 * and a static_assert beside each name list ties its length to the matching count constant. The
 * fader and slice tables are searched in both directions, so their entries must stay in ascending
 * order.
 */
#include "params/ParameterNames.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace granular
{
namespace
{
// N is deduced from the array, so the bounds check follows the list by itself. The lists are
// static, which keeps the returned pointer valid after the caller returns.
template<int N>
const char* nameAt (const char* const (&names)[N], int index) noexcept
{
    return index >= 0 && index < N ? names[index] : "Unknown";
}

struct FaderPoint
{
    float position;
    float decibels;
};

// Both columns must rise strictly from row to row: the searches below rely on it, and two equal
// neighbours would make an interpolation divide by zero.
constexpr FaderPoint faderPoints[] = {
    { 0.0f, -100.0f }, { 0.05f, -60.0f }, { 0.15f, -40.0f }, { 0.3f, -24.0f }, { 0.45f, -12.0f },
    { 0.6f, -6.0f },   { 0.75f, 0.0f },   { 0.875f, 6.0f },  { 1.0f, 12.0f },
};
constexpr int numFaderPoints = (int) std::size (faderPoints);

// Entries from 65 up are codes for the synced lengths, not slice counts. They must stay
// consecutive, because sliceCountIndex finds them by subtraction.
constexpr float sliceValues[numSliceCountValues] = { 0, 2, 3, 4, 5, 6, 7, 8, 12, 16, 65, 66, 67, 68, 69, 70 };
constexpr int numPlainSliceValues = 10; // the entries below the synced lengths

// Maps menu position to chord type and holds each type exactly once. The intervals 19 to 22 are
// shown right after Off, so menu position 5 is type 1, Fifth.
constexpr int chordDisplayOrder[harmony::numChordTypes] = {
    0, 19, 20, 21, 22, 1, 2, 3, 4, 5, 8, 9, 17, 7, 13, 6, 10, 16, 15, 14, 18, 11, 12,
};
} // namespace

namespace fader
{
float positionFromDecibels (float d) noexcept
{
    if (! (d > faderPoints[0].decibels)) // NaN reads as silence
        return 0.0f;
    if (d >= faderPoints[numFaderPoints - 1].decibels)
        return 1.0f;
    // The early returns leave d strictly between the first and last points, so the loop stops
    // inside the table. For example, -9 dB lies between -12 and -6 and gives 0.45 + 3 * 0.15 / 6 =
    // 0.525.
    int i = 1;
    while (faderPoints[i].decibels < d)
        ++i;
    const auto& a = faderPoints[i - 1];
    const auto& b = faderPoints[i];
    return a.position + (d - a.decibels) * (b.position - a.position) / (b.decibels - a.decibels);
}

float decibelsFromPosition (float p) noexcept
{
    if (! (p > 0.0f))
        return faderPoints[0].decibels;
    if (p >= 1.0f)
        return faderPoints[numFaderPoints - 1].decibels;
    // Same search on the other column, so it undoes positionFromDecibels: 0.525 comes back as -9
    // dB.
    int i = 1;
    while (faderPoints[i].position < p)
        ++i;
    const auto& a = faderPoints[i - 1];
    const auto& b = faderPoints[i];
    return a.decibels + (p - a.position) * (b.decibels - a.decibels) / (b.position - a.position);
}
} // namespace fader

int sliceCountIndex (float value) noexcept
{
    if (! (value > 0.0f)) // negatives and NaN
        return 0;
    // The cap at 100 comes before the cast because converting a huge or infinite float to int is
    // undefined.
    const int n = (int) std::round (std::min (value, 100.0f));
    // 65 maps to index 10 and 70 to 15; larger values stay at 15. Values from 17 to 64 take the
    // search below and end at 16, the largest plain count.
    if (n >= 65)
        return std::min (n - 55, numSliceCountValues - 1);
    int best = 0;
    // The value 10 is as far from 8 as from 12 and becomes 8; likewise 1 becomes 0.
    for (int i = 1; i < numPlainSliceValues; ++i) // strict: a tie keeps the smaller entry
        if (std::abs ((float) n - sliceValues[i]) < std::abs ((float) n - sliceValues[best]))
            best = i;
    return best;
}

float sliceCountAtIndex (int index) noexcept { return sliceValues[std::clamp (index, 0, numSliceCountValues - 1)]; }

float snapSliceCount (float value) noexcept { return sliceValues[sliceCountIndex (value)]; }

namespace harmony
{
const char* scaleTypeName (int index) noexcept
{
    static constexpr const char* names[] = {
        "Chromatic", "Major",      "Natural Minor", "Major Pentatonic", "Minor Pentatonic", "Dorian",     "Akebono",
        "Lydian",    "Whole Tone", "Hijaz",         "Byzantine",        "Harm Minor",       "Mixolydian", "Lydian Dom",
        "Ryukyu",    "Yo",
    };
    static_assert (std::size (names) == numScaleTypes);
    return nameAt (names, index);
}

const char* chordOrderName (int index) noexcept
{
    static constexpr const char* names[] = { "Up", "Down", "Up-Down", "Random", "Stack" };
    static_assert (std::size (names) == numChordOrders);
    return nameAt (names, index);
}

const char* chordRateName (int index) noexcept
{
    static constexpr const char* names[] = { "Grain", "Step", "Beat", "Bar", "Chord", "1/16", "1/8", "1/2" };
    static_assert (std::size (names) == numChordRates);
    return nameAt (names, index);
}

const char* chordTypeName (int chordType) noexcept
{
    static constexpr const char* names[] = {
        "Off",           "Fifth",     "Octave",    "Power",     "Minor",     "Major",      "Minor 7",      "Major 7",
        "Sus2",          "Sus4",      "7sus4",     "Minor 9",   "Major 9",   "Dominant 7", "Diminished 7", "Half-dim 7",
        "Minor-Major 7", "Augmented", "Major 7#5", "Minor 3rd", "Major 3rd", "Fourth",     "Tritone",
    };
    static_assert (std::size (names) == numChordTypes);
    return nameAt (names, chordType);
}

const char* walkLengthName (int index) noexcept
{
    static constexpr const char* names[] = { "Off", "1 Bar", "2 Bars", "4 Bars" };
    static_assert (std::size (names) == numWalkLengths);
    return nameAt (names, index);
}

const char* walkMoodName (int index) noexcept
{
    static constexpr const char* names[] = { "Calm", "Film", "Strange" };
    static_assert (std::size (names) == numWalkMoods);
    return nameAt (names, index);
}

const char* walkLockName (int index) noexcept
{
    static constexpr const char* names[] = { "Off", "Seq", "Chord" };
    static_assert (std::size (names) == numWalkLocks);
    return nameAt (names, index);
}

const char* walkFollowName (int index) noexcept
{
    static constexpr const char* names[] = { "Off", "Root", "Chord", "Tones", "Pedal" };
    static_assert (std::size (names) == numWalkFollows);
    return nameAt (names, index);
}

const char* voicingName (int index) noexcept
{
    static constexpr const char* names[] = { "Close", "Drop 2", "Spread" };
    static_assert (std::size (names) == numVoicings);
    return nameAt (names, index);
}

const char* melodyRangeName (int index) noexcept
{
    static constexpr const char* names[] = { "1 Oct", "+-1", "+-2", "Home" };
    static_assert (std::size (names) == numMelodyRanges);
    return nameAt (names, index);
}

// A negative position gives type 0, Off, while one past the end gives the last menu entry, type
// 12, Major 9.
int chordTypeAtDisplayIndex (int displayIndex) noexcept
{
    if (displayIndex < 0)
        return 0;
    return chordDisplayOrder[std::min (displayIndex, numChordTypes - 1)];
}

// Inverse of chordTypeAtDisplayIndex by linear search. An unknown type returns 0, the position of
// Off, so the result is always a valid menu position.
int chordDisplayIndex (int chordType) noexcept
{
    for (int i = 0; i < numChordTypes; ++i)
        if (chordDisplayOrder[i] == chordType)
            return i;
    return 0;
}
} // namespace harmony

namespace tuning
{
// The tuningMode row takes its entry count from numTuningModes, so a new mode needs that constant
// and this list changed together; the assert stops the build otherwise.
const char* tuningModeName (int index) noexcept
{
    static constexpr const char* names[] = { "Equal", "Just", "File" };
    static_assert (std::size (names) == numTuningModes);
    return nameAt (names, index);
}
} // namespace tuning
} // namespace granular
