#pragma once

#include <JuceHeader.h>

namespace granular::platform
{
// A font on the default sans-serif name, so the look-and-feel's embedded
// typefaces resolve for it. JUCE 7.0.5 has no FontOptions; this is the one
// place fonts are made from a height, style flags and an extra kerning factor.
juce::Font makeFont (float height, int styleFlags = juce::Font::plain, float extraKerning = 0.0f);

// Width of a line of text in a font, measured through a glyph arrangement
// (JUCE 7.0.5 lacks GlyphArrangement::getStringWidth). Every text-width
// measurement of the program goes through here so layouts and pop-up sizing
// agree to the pixel.
float stringWidth (const juce::Font& font, const juce::String& text);
} // namespace granular::platform
