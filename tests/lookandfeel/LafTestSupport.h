#pragma once

#include <JuceHeader.h>
#include <gtest/gtest.h>

#include "lookandfeel/Dim.h"
#include "lookandfeel/GranularLookAndFeel.h"

#include <cstdint>
#include <cstdlib>

namespace vesmar::test
{
inline juce::Image blankImage (int w, int h)
{
    juce::Image image (juce::Image::ARGB, w, h, true);
    return image;
}

inline std::uint32_t argbAt (const juce::Image& image, int x, int y) { return image.getPixelAt (x, y).getARGB(); }

inline juce::Colour colourAt (const juce::Image& image, int x, int y) { return image.getPixelAt (x, y); }

// The pixel with the highest alpha inside an area (the first one found).
inline juce::Colour mostOpaquePixel (const juce::Image& image, juce::Rectangle<int> area)
{
    juce::Colour best (0x00000000);
    area = area.getIntersection (image.getBounds());
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (image.getPixelAt (x, y).getAlpha() > best.getAlpha())
                best = image.getPixelAt (x, y);
    return best;
}

// Compositing in the rasteriser and in juce::Colour, and unpremultiplying a
// faint pixel, differ by a unit or a few now and then.
inline ::testing::AssertionResult nearColour (juce::Colour actual, juce::Colour expected, int tolerance = 1)
{
    const int d[] = { actual.getAlpha() - expected.getAlpha(), actual.getRed() - expected.getRed(),
                      actual.getGreen() - expected.getGreen(), actual.getBlue() - expected.getBlue() };
    for (const int delta : d)
        if (std::abs (delta) > tolerance)
            return ::testing::AssertionFailure() << actual.toString() << " is not " << expected.toString();
    return ::testing::AssertionSuccess();
}

inline bool imagesEqual (const juce::Image& a, const juce::Image& b)
{
    if (a.getWidth() != b.getWidth() || a.getHeight() != b.getHeight())
        return false;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                return false;
    return true;
}

inline bool imageIsEmpty (const juce::Image& image)
{
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (image.getPixelAt (x, y).getAlpha() != 0)
                return false;
    return true;
}

inline juce::File testOutputFile (const juce::String& name)
{
    return juce::File (VESMAR_TEST_OUTPUT).getChildFile (name);
}

inline void savePng (const juce::Image& image, const juce::String& name)
{
    auto file = testOutputFile (name);
    file.deleteFile();
    juce::FileOutputStream out (file);
    ASSERT_TRUE (out.openedOk());
    juce::PNGImageFormat().writeImageToStream (image, out);
}

inline void resetDimGlobals()
{
    granular::dim::dimAmount = 0.0f;
    granular::dim::keepToneDepth = 0;
    granular::dim::toningSuspended = false;
}

// A component that stands for the editor: the root of the toned face.
struct FaceRoot : juce::Component
{
    FaceRoot() { getProperties().set (granular::dim::faceRootId(), true); }
};

inline void markKeep (juce::Component& c) { c.getProperties().set (granular::dim::keepToneId(), true); }

// Every look-and-feel test runs with the program's look-and-feel as the
// desktop default (so fonts resolve to the embedded faces) and the dim layer
// at rest.
class LafTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        juce::LookAndFeel::setDefaultLookAndFeel (&lnf);
        juce::Typeface::clearTypefaceCache();
        resetDimGlobals();
    }

    void TearDown() override
    {
        resetDimGlobals();
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
        juce::Typeface::clearTypefaceCache();
    }

    granular::GranularLookAndFeel lnf;
};
} // namespace vesmar::test
