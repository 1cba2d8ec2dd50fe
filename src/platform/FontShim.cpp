/*
 * Builds fonts and measures text through JUCE, keeping no state of its own.
 */
#include "platform/FontShim.h"

namespace granular::platform
{
juce::Font makeFont (float height, int styleFlags, float extraKerning)
{
    juce::Font font (juce::Font::getDefaultSansSerifFontName(), height, styleFlags);
    if (extraKerning != 0.0f)
        font.setExtraKerningFactor (extraKerning);
    return font;
}

float stringWidth (const juce::Font& font, const juce::String& text)
{
    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText (font, text, 0.0f, 0.0f);
    // The count of -1 takes in all glyphs, and true makes spaces count towards the width.
    return glyphs.getBoundingBox (0, -1, true).getWidth();
}
} // namespace granular::platform
