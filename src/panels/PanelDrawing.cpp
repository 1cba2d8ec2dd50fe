/*
 * Computes colours, outlines and the scope layout from the arguments alone, and reads raw
 * parameter values for the panels. RawReads is the one part that keeps state: it remembers where
 * each parameter's value lives, so repeated reads cost a hash lookup, a name comparison and an
 * atomic load.
 */
#include "panels/PanelDrawing.h"

#include <limits>

namespace granular::panel
{
juce::Colour withAlphaFactor (juce::Colour colour, float factor) noexcept
{
    if (! (factor > 0.0f))
        return colour.withAlpha ((juce::uint8) 0);
    if (factor >= 1.0f)
        return colour.withAlpha ((juce::uint8) 255);
    return colour.withAlpha ((juce::uint8) juce::roundToInt (255.0f * factor));
}

juce::Colour dividedRgb (juce::Colour colour, float d) noexcept
{
    // A divisor of at least 1 keeps the result within a byte; 0.5 would turn 200 into 400, which
    // wraps to 144.
    auto part = [d] (juce::uint8 v) { return (juce::uint8) (int) ((float) v / d); };
    return juce::Colour (part (colour.getRed()), part (colour.getGreen()), part (colour.getBlue()), colour.getAlpha());
}

juce::Path roundedCells (juce::Rectangle<float> r, float radius, bool topLeft, bool topRight, bool bottomLeft,
                         bool bottomRight)
{
    juce::Path p;
    p.addRoundedRectangle (r.getX(), r.getY(), r.getWidth(), r.getHeight(), radius, radius, topLeft, topRight,
                           bottomLeft, bottomRight);
    return p;
}

ScopePlot scopePlotArea (float W, float H) noexcept
{
    ScopePlot p;
    const float r = scopeCaptionHeight;
    // The top caption takes its space first and the bottom one gets what is left, so no size goes
    // negative. A height of 100 gives a plot of 50 starting at 25; the plot becomes valid at a
    // height of 58.
    const float inner = juce::jmax (H - 8.0f, 0.0f);
    const float top = juce::jmin (r, inner);
    const float bottom = juce::jmin (r, inner - top);
    p.height = juce::jmax (inner - top - bottom - 8.0f, 0.0f);
    p.valid = p.height >= 8.0f;
    p.y = top + 8.0f;
    p.width = juce::jmax (W - 24.0f, 0.0f);
    p.centreY = p.y + p.height / 2.0f;
    return p;
}

void drawScopeFrame (juce::Graphics& g, dim::Tone tone, float width, float height)
{
    juce::ColourGradient gradient (juce::Colour (0xFFF1F2F4), 0.0f, 0.0f, juce::Colour (0xFFFBFBFC), 0.0f, height,
                                   false);
    g.setGradientFill (dim::toneGradient (tone, gradient));
    g.fillRoundedRectangle (0.0f, 0.0f, width, height, 2.0f);
    g.setColour (dim::toneColour (tone, juce::Colour (0xFF97999F)));
    // The half-pixel inset centres the 1 px stroke on pixels, so it stays sharp and inside the
    // bounds.
    g.drawRoundedRectangle (0.5f, 0.5f, juce::jmax (width - 1.0f, 0.0f), juce::jmax (height - 1.0f, 0.0f), 2.0f, 1.0f);
}

float rawValue (const juce::AudioProcessorValueTreeState& state, const juce::String& id, float fallback)
{
    if (auto* value = state.getRawParameterValue (id))
        return value->load();
    return fallback;
}

float RawReads::operator() (const char* id, float fallback) const
{
    auto& byAddress = slotsByAddress[id];
    if (byAddress == nullptr || byAddress->first != id)
    {
        // A name without a parameter is stored too, as null, so it is not searched for again and
        // keeps giving the fallback. Map nodes do not move as the map grows, which keeps the
        // pointers in slotsByAddress valid.
        auto found = slots.find (std::string_view (id));
        if (found == slots.end())
            found = slots.emplace (std::string (id), state.getRawParameterValue (juce::String (id))).first;
        // Names in passing buffers would add an address each; a bound keeps it small.
        if (slotsByAddress.size() > 4096)
        {
            // Clearing destroys the entry byAddress refers to, so this branch inserts afresh and
            // returns without touching that reference again.
            slotsByAddress.clear();
            slotsByAddress[id] = &*found;
            return found->second != nullptr ? found->second->load() : fallback;
        }
        byAddress = &*found;
    }
    return byAddress->second != nullptr ? byAddress->second->load() : fallback;
}

bool hasParameter (const juce::AudioProcessorValueTreeState& state, const juce::String& id)
{
    return state.getParameter (id) != nullptr;
}

int roundHalfAway (double v) noexcept
{
    if (! (v == v))
        return 0;
    const double r = std::round (v);
    // The limits are tested before the cast, because converting a double outside the int range is
    // undefined.
    if (r >= (double) std::numeric_limits<int>::max())
        return std::numeric_limits<int>::max();
    if (r <= (double) std::numeric_limits<int>::min())
        return std::numeric_limits<int>::min();
    return (int) r;
}
} // namespace granular::panel
