#pragma once

#include <JuceHeader.h>

namespace granular::platform
{
// Non-ASCII characters shown in the interface. Source literals stay ASCII and
// are decoded as UTF-8 explicitly, so no compiler or locale guesses the encoding.
inline juce::String utf8 (const char* text) { return juce::String::fromUTF8 (text); }

inline juce::String timesSign() { return utf8 ("\xc3\x97"); } // U+00D7
inline juce::String degreeSign() { return utf8 ("\xc2\xb0"); } // U+00B0
inline juce::String plusMinusSign() { return utf8 ("\xc2\xb1"); } // U+00B1
inline juce::String middleDot() { return utf8 ("\xc2\xb7"); } // U+00B7
} // namespace granular::platform
