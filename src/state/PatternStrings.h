#pragma once

#include <JuceHeader.h>

#include "core/PostedRecord.h"
#include "core/TrackPattern.h"
#include "harmony/PackedMelodyLoop.h"
#include "params/ModulationRoutes.h"

#include <array>
#include <cstdint>
#include <vector>

// The nine per-track pattern strings: the field table and the text forms of
// each field, as pure functions. The processor's decodeTrackPattern and
// encodeTrackPattern join them to the track's state. Locale-free throughout.
// The texts come from documents: one that is not valid UTF-8 is rejected like
// any other text that cannot be used, before a JUCE string operation walks it.
namespace granular::state
{
struct PatternField
{
    std::int32_t field;
    const char* name; // preset property
    const char* suffix; // state key suffix after "track" + N
    std::uint8_t tiedToSample;
    std::uint8_t afterSampleLoad;
    std::uint8_t keepWhenAbsent;
};

enum PatternFieldNumber : int
{
    randomLoopField = 0,
    viaField,
    markersField,
    styleHitsField,
    sequenceField,
    chordWalkField,
    chordWalkOrderField,
    chordWalkHeldField,
    melodyLoopField,
    numPatternFields
};

inline constexpr std::array<PatternField, numPatternFields> patternFields { {
    { 0, "randomLoop", "RandomLoop", 0, 0, 1 },
    { 1, "via", "Via", 0, 0, 1 },
    { 2, "markers", "Markers", 1, 1, 0 },
    { 3, "styleHits", "StyleHits", 1, 1, 0 },
    { 4, "sequence", "Sequence", 1, 0, 0 },
    { 5, "chordWalk", "ChordWalk", 0, 0, 0 },
    { 6, "chordWalkOrder", "ChordWalkOrder", 0, 0, 0 },
    { 7, "chordWalkHeld", "ChordWalkHeld", 0, 0, 0 },
    { 8, "melodyLoop", "Melody", 0, 0, 0 },
} };

// Cuts at every separator; empty pieces count, an empty text has no items.
std::vector<juce::String> splitAt (const juce::String& text, juce::juce_wchar separator);

// Optional white space, an optional sign and decimal digits; 0 without digits;
// saturates at the type's limits. `hadDigits` tells whether a digit was read.
std::int64_t leadingInteger (const juce::String& text, bool* hadDigits = nullptr) noexcept;

// The record with every field clamped to its legal range.
TrackPattern clampTrackPattern (const TrackPattern& pattern) noexcept;

// Sequence grid text: true and the (clamped) pattern, or false with `out` untouched.
bool parseSequenceGridText (const juce::String& text, TrackPattern& out);
juce::String formatSequenceGrid (const TrackPattern& pattern);

// Random loop: true and the loop (values clamped to -1..1) when all 32 items are
// usable; false for a text that asks for a new random sequence instead.
bool parseRandomLoop (const juce::String& text, RandomLoopPost& out);
juce::String formatRandomLoop (const RandomLoopPost& loop);

// VIA sources of the 186 routes: 0 none, 1..7; a text that cannot be used gives all 0.
std::array<std::int32_t, modulation::numRoutes> parseViaSources (const juce::String& text);
juce::String formatViaSources (const std::array<std::int32_t, modulation::numRoutes>& sources);

// Markers: the values in text order (unclamped, unsorted), or empty for a text
// that cannot be used.
std::vector<float> parseMarkers (const juce::String& text);
juce::String formatMarkers (const std::vector<float>& markers);

// Style hits: five values (unclamped), all -1 unless the text has exactly five items.
std::array<float, 5> parseStyleHits (const juce::String& text);
juce::String formatStyleHits (const std::array<float, 5>& hits);

// Held chords: three codes; any item count but three gives three zero codes.
std::array<std::int64_t, 3> parseHeldChords (const juce::String& text, bool& threeItems);
juce::String formatHeldChords (const std::array<std::int64_t, 3>& codes);

// Melody loop: true and a valid packed loop, or false for a text that clears it.
bool parseMelodyLoop (const juce::String& text, harmony::PackedMelodyLoop& out);
juce::String formatMelodyLoop (const harmony::PackedMelodyLoop& loop);

// The shortest decimal text that reads back to the same float.
juce::String formatFloat (float value);
} // namespace granular::state
