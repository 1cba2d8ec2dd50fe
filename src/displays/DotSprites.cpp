/*
 * Draws a filled circle by blending a ready-made image of it onto whole device pixels. A paint
 * calls begin first, which fixes the scale and sub-pixel origin that fill then uses. fill rounds
 * radius and centre, takes the matching image from a cache that lives across frames, and places
 * it. Circles too large or too far out for the cache are drawn as paths instead.
 */
#include "displays/DotSprites.h"

#include "lookandfeel/DeviceGrid.h"

#include <cmath>

namespace granular
{
namespace
{
// Past this many the set is dropped and grows again from the circles in
// view, so a long session's sweep of sizes and colours stays a few MB.
constexpr size_t maxSprites = 6000;
constexpr int phases = 4;
constexpr int radiusSteps = 8;
constexpr int maxRadiusEighths = 64 * radiusSteps;
} // namespace

bool DotSprites::begin (juce::Graphics& g, const juce::Component& component)
{
    scale = g.getInternalContext().getPhysicalPixelScaleFactor();
    usable = device::usableScale (scale);
    offset = usable ? device::originFraction (component, scale) : juce::Point<float>();
    return usable;
}

const juce::Image& DotSprites::sprite (int radiusEighths, int phaseX, int phaseY, juce::uint32 rgb)
{
    // The phase takes 0 to 15 and the radius at most 512 eighths, so the three fields cannot
    // overlap: the radius starts at bit 8 and the colour at bit 32.
    const auto key =
        ((std::uint64_t) rgb << 32) | ((std::uint64_t) radiusEighths << 8) | (std::uint64_t) (phaseX * phases + phaseY);
    if (auto found = sprites.find (key); found != sprites.end())
        return found->second;
    // Clearing ends the life of references returned earlier, so a caller must be done with one
    // image before it asks for the next.
    if (sprites.size() >= maxSprites)
        sprites.clear();
    const float r = (float) radiusEighths / (float) radiusSteps;
    // One spare pixel beyond the radius leaves room for the phase shift: r = 2.5 gives k = 4 and
    // an image 9 pixels wide.
    const int k = (int) std::ceil (r) + 1;
    juce::Image image (juce::Image::ARGB, 2 * k + 1, 2 * k + 1, true);
    {
        juce::Graphics sg (image);
        sg.setColour (juce::Colour (rgb | 0xFF000000u));
        const float cx = (float) k + (float) phaseX / (float) phases, cy = (float) k + (float) phaseY / (float) phases;
        sg.fillEllipse (cx - r, cy - r, 2.0f * r, 2.0f * r);
    }
    return sprites.emplace (key, std::move (image)).first->second;
}

void DotSprites::fill (juce::Graphics& g, juce::Point<float> centre, float radius, juce::Colour colour)
{
    const int radiusEighths = juce::roundToInt (radius * scale * (float) radiusSteps);
    const float dx = centre.x * scale + offset.x, dy = centre.y * scale + offset.y;
    if (! usable || radiusEighths > maxRadiusEighths || ! std::isfinite (dx) || ! std::isfinite (dy)
        || std::abs (dx) > 1.0e6f || std::abs (dy) > 1.0e6f)
    {
        g.setColour (colour);
        g.fillEllipse (centre.x - radius, centre.y - radius, 2.0f * radius, 2.0f * radius);
        return;
    }
    if (radiusEighths <= 0 || colour.isTransparent())
        return;
    // Rounded to quarters, then split with floor so that the phase stays 0 to 3 left of the origin
    // too: 10.3 gives cell 10, phase 1, and -0.3 gives cell -1, phase 3.
    const int qx = (int) std::lround (dx * (float) phases), qy = (int) std::lround (dy * (float) phases);
    const int cellX = (int) std::floor ((float) qx / (float) phases),
              cellY = (int) std::floor ((float) qy / (float) phases);
    const auto& image =
        sprite (radiusEighths, qx - cellX * phases, qy - cellY * phases, colour.getARGB() & 0x00FFFFFFu);
    const int k = (image.getWidth() - 1) / 2;
    // Back through the context's scale onto whole device pixels, so the
    // copy is a plain blend with the circle's opacity.
    g.setColour (juce::Colours::black.withAlpha (colour.getAlpha()));
    g.setImageResamplingQuality (juce::Graphics::lowResamplingQuality);
    g.drawImageTransformed (
        image, juce::AffineTransform::translation ((float) (cellX - k) - offset.x, (float) (cellY - k) - offset.y)
                   .scaled (1.0f / scale));
}
} // namespace granular
