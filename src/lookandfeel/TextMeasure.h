#pragma once

#include <JuceHeader.h>

#include <cstddef>

namespace granular
{
// Width of a line of text in a font, memoised by the font's attributes and the
// text. Layouts measure every cell of every grid on each pass, and a glyph
// arrangement is costly. Message thread only.
float measureTextWidth (const juce::Font& font, const juce::String& text);

// Entries in the width cache (bounded by clearing, never by eviction).
std::size_t measureTextCacheSize();
inline constexpr std::size_t measureTextCacheLimit = 4096;

// The font of every label and of many panel texts: default sans-serif, 13 px, plain.
juce::Font defaultLabelFont();
} // namespace granular
