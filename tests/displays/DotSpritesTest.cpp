#include "panels/PanelTestSupport.h"

#include "displays/DotSprites.h"

#include <cmath>
#include <cstdlib>

using namespace granular;

namespace
{
// Circles over a light surface, drawn as sprites or as paths.
struct Circles : juce::Component
{
    bool sprites = true;
    float radiusScale = 1.0f;
    float maxAlpha = 1.0f;
    DotSprites dots;

    void paint (juce::Graphics& g) override
    {
        g.fillAll (juce::Colour (0xFFDCDEE4));
        dots.begin (g, *this);
        juce::Random random (7);
        for (int i = 0; i < 400; ++i)
        {
            const juce::Point<float> centre (4.0f + 152.0f * random.nextFloat(), 4.0f + 92.0f * random.nextFloat());
            const float radius = radiusScale * (0.4f + 6.0f * random.nextFloat() * random.nextFloat());
            const float grey = 0.45f + 0.2f * random.nextFloat();
            const auto colour = juce::Colour::fromFloatRGBA (grey, grey, grey + 0.05f, maxAlpha * random.nextFloat());
            if (sprites)
                dots.fill (g, centre, radius, colour);
            else
            {
                g.setColour (colour);
                g.fillEllipse (centre.x - radius, centre.y - radius, 2.0f * radius, 2.0f * radius);
            }
        }
    }
};

struct Difference
{
    int largest = 0;
    int pixels = 0;
};

Difference compare (const juce::Image& a, const juce::Image& b)
{
    Difference d;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
        {
            const auto p = a.getPixelAt (x, y), q = b.getPixelAt (x, y);
            const int m = juce::jmax (std::abs (p.getRed() - q.getRed()), std::abs (p.getGreen() - q.getGreen()),
                                      std::abs (p.getBlue() - q.getBlue()), std::abs (p.getAlpha() - q.getAlpha()));
            d.largest = juce::jmax (d.largest, m);
            d.pixels += m > 0 ? 1 : 0;
        }
    return d;
}

juce::Image paintAt (juce::Component& root, float scale)
{
    juce::Image image (juce::Image::ARGB, (int) std::ceil ((float) root.getWidth() * scale),
                       (int) std::ceil ((float) root.getHeight() * scale), true);
    juce::Graphics g (image);
    g.addTransform (juce::AffineTransform::scale (scale));
    root.paintEntireComponent (g, false);
    return image;
}

struct DotSpritesTest : vesmar::test::LafTest
{
};

// A sprite copy lands within an eighth of a device pixel of the path's
// circle: on the window's usual scales and at a fractional device offset,
// faint grey circles (the cloud's trails) differ by a few levels at most on
// their edges; opaque ones by a fifth of the contrast on an edge pixel (the
// path's own edges move as much for such a shift).
TEST_F (DotSpritesTest, CopiesMatchTheDrawnCirclesAtEveryScaleAndOffset)
{
    struct Case
    {
        float scale;
        int x, y;
        float maxAlpha;
        int largest;
    };
    for (const auto& c :
         { Case { 1.0f, 0, 0, 0.3f, 10 }, Case { 1.25f, 13, 7, 0.3f, 10 }, Case { 1.5f, 3, 5, 0.3f, 10 },
           Case { 2.0f, 1, 1, 0.3f, 10 }, Case { 1.25f, 13, 7, 1.0f, 24 } })
    {
        juce::Component root;
        root.setSize (200, 130);
        Circles circles;
        circles.maxAlpha = c.maxAlpha;
        root.addAndMakeVisible (circles);
        circles.setBounds (c.x, c.y, 160, 100);
        circles.sprites = false;
        const auto drawn = paintAt (root, c.scale);
        circles.sprites = true;
        const auto copied = paintAt (root, c.scale);
        const auto d = compare (drawn, copied);
        EXPECT_LE (d.largest, c.largest) << c.scale << " " << c.maxAlpha;
        EXPECT_GT (circles.dots.cachedCount(), 0);
        std::printf ("scale %.2f at (%d, %d), alpha up to %.1f: %d of %d pixels differ, by at most %d\n", c.scale, c.x,
                     c.y, c.maxAlpha, d.pixels, drawn.getWidth() * drawn.getHeight(), d.largest);
    }
}

// Circles too large for a sprite, and contexts whose scale takes no device
// copies, are drawn as paths: exactly the same picture.
TEST_F (DotSpritesTest, LargeCirclesAndOddScalesAreDrawnAsPaths)
{
    for (const auto& c : { std::pair { 1.25f, 140.0f }, std::pair { 9.0f, 1.0f } })
    {
        juce::Component root;
        root.setSize (200, 130);
        Circles circles;
        circles.radiusScale = c.second;
        root.addAndMakeVisible (circles);
        circles.setBounds (13, 7, 160, 100);
        circles.sprites = false;
        const auto drawn = paintAt (root, c.first);
        circles.sprites = true;
        const auto copied = paintAt (root, c.first);
        EXPECT_EQ (compare (drawn, copied).pixels, 0) << c.first;
    }
}
} // namespace
