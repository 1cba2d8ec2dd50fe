/*
 * Keeps and paints the light block behind each card. clearFrame, placeFrame and stretchFrameBy all
 * store it through setFrame, which repaints only on a change, and CardContent::paint draws the
 * stored blocks beneath its children.
 */
#include "editor/CardLayout.h"

#include "lookandfeel/Dim.h"

namespace granular::cardlayout
{
void SpanningCard::paintFrame (juce::Graphics& g) const
{
    // The content paints on every repaint of any of its children; most of
    // those lie far from this block.
    if (frame.isEmpty() || ! g.clipRegionIntersects (frame))
        return;
    g.setColour (dim::toneColour (dim::findTone (this), juce::Colour (frameColour)));
    g.fillRoundedRectangle (frame.toFloat(), 2.0f);
}

void CardContent::paint (juce::Graphics& g)
{
    for (auto* card : framed)
        if (card->getParentComponent() == this)
        {
            // Restores the origin after each card; otherwise the offsets would add up.
            juce::Graphics::ScopedSaveState state (g);
            g.setOrigin (card->getPosition());
            card->paintFrame (g);
        }
}

void SpanningCard::clearFrame()
{
    setFrame ({});
    rule = {};
}

void SpanningCard::placeFrame (int top, int bottom, int x, int width)
{
    // A card from 100 to 200 gets a block from 94 to 204.
    setFrame ({ x, top - 6, width, bottom - top + 10 });
}

void SpanningCard::placeRule (juce::Rectangle<int>& area, int a, int b)
{
    takeTop (area, std::min (3, area.getHeight()));
    rule = { a + 10, area.getY(), b - 20, 1 };
    takeTop (area, std::min (4, area.getHeight()));
}

void SpanningCard::stretchFrameBy (int grow)
{
    setFrame (frame.withHeight (frame.getHeight() + grow));
    if (stretchedWithFrame != nullptr)
        stretchedWithFrame->setSize (stretchedWithFrame->getWidth(), stretchedWithFrame->getHeight() + grow);
}

void SpanningCard::setFrame (juce::Rectangle<int> r)
{
    if (r == frame)
        return;
    // The old area must be repainted too, or the block would linger where it was.
    repaint (frame);
    frame = r;
    repaint (frame);
}
} // namespace granular::cardlayout
