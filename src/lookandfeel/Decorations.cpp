/*
 * Paints the passive background pieces of the editor: coloured blocks, black rules and the frames,
 * bar and captions of the morph page. Each paint asks dim::findTone for the component's tone and
 * passes its colours through dim::toneColour, so no toned colour is stored and a repaint is enough
 * to follow a change of dimming.
 */
#include "lookandfeel/Decorations.h"

#include "lookandfeel/Dim.h"
#include "platform/FontShim.h"

namespace granular
{
namespace
{
bool hasArea (const juce::Rectangle<int>& r) { return r.getWidth() > 0 && r.getHeight() > 0; }

const juce::Colour outlineGrey { 0xFF97999F };
const juce::Colour textColour { 0xFF24262C };
} // namespace

void SectionBlock::setBlockColour (juce::Colour colour)
{
    blockColour = colour;
    repaint();
}

void SectionBlock::paint (juce::Graphics& g)
{
    g.setColour (dim::toneColour (dim::findTone (this), blockColour));
    g.fillRoundedRectangle (getLocalBounds().toFloat(), 2.0f);
}

void SectionRule::paint (juce::Graphics& g)
{
    g.setColour (dim::toneColour (dim::findTone (this), juce::Colour (0xFF000000)));
    g.fillRect (getLocalBounds());
}

MorphPageDecor::MorphPageDecor() { setInterceptsMouseClicks (false, false); }

void MorphPageDecor::paint (juce::Graphics& g)
{
    const auto tone = dim::findTone (this);
    g.setColour (dim::toneColour (tone, outlineGrey));

    // The holes must leave the clip before the first draw call. The exclusion then holds for the
    // frames, the bar and the captions alike.
    for (const auto& hole : clipHoles)
        if (hasArea (hole))
            g.excludeClipRegion (hole);

    for (size_t i = 0; i < frames.size(); ++i)
    {
        const auto& f = frames[i];
        // The half-pixel inset puts the 1 px stroke on pixel centres: a frame at x 10 with width
        // 100 is stroked from 10.5 to 109.5 and covers pixels 10 to 109.
        if (hasArea (f) && showFrame[i])
            g.drawRoundedRectangle ((float) f.getX() + 0.5f, (float) f.getY() + 0.5f,
                                    (float) juce::jmax (f.getWidth() - 1, 0), (float) juce::jmax (f.getHeight() - 1, 0),
                                    2.0f, 1.0f);
    }

    if (hasArea (bar))
        g.fillRect (bar);

    g.setColour (dim::toneColour (tone, textColour));
    g.setFont (platform::makeFont (13.0f));

    if (hasArea (morphXArea))
        g.drawText ("Morph X", morphXArea, juce::Justification::centred, false);

    if (hasArea (morphYArea))
    {
        juce::Graphics::ScopedSaveState saved (g);
        const auto centre = morphYArea.toFloat().getCentre();
        g.addTransform (juce::AffineTransform::rotation (-juce::MathConstants<float>::halfPi, centre.x, centre.y));
        // The quarter turn swaps the sides, so the text is laid out in a swapped rectangle: a 20 x
        // 100 area gets a 100 x 20 line that lands back on the area once rotated.
        const auto turned =
            juce::Rectangle<float> ((float) morphYArea.getHeight(), (float) morphYArea.getWidth()).withCentre (centre);
        g.drawText ("Morph Y", turned, juce::Justification::centred, false);
    }

    if (hasArea (hintArea))
    {
        g.setColour (dim::toneColour (tone, textColour));
        g.setFont (platform::makeFont (10.5f));
        g.drawText ("Drag in the pad to set Morph X / Y", hintArea, juce::Justification::centred, false);
    }
}
} // namespace granular
