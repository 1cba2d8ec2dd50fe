/*
 * Checks how colours are darkened for the face and the screen dim, from the arithmetic up to whole
 * drawings. findTone() reads the marks on a component and its parents, toneColour() turns that
 * result and the global dim state into an amount, and darkenLab() lowers the lightness by it.
 * ColourContext and drawToned() apply the mapping to everything a paint routine draws. The last
 * tests cover the painters that draw half-transparent sections through a local layer. The globals
 * are shared by all of this, so the fixture resets them around each test.
 */
#include "LafTestSupport.h"

#include "lookandfeel/Dim.h"
#include "lookandfeel/DimScreen.h"
#include "support/AllocationCounter.h"

#include <cmath>
#include <limits>

using namespace granular;
using vesmar::test::argbAt;
using vesmar::test::blankImage;

namespace
{
struct DimTest : ::testing::Test
{
    void SetUp() override { vesmar::test::resetDimGlobals(); }
    void TearDown() override { vesmar::test::resetDimGlobals(); }
};

struct LabCase
{
    std::uint32_t in;
    float amount;
    std::uint32_t expected;
};
} // namespace

TEST_F (DimTest, DarkenLabLowersLightnessToTheKnownValues)
{
    // The amount is taken off L* in Lab space. White has L* 100, so 10.6 leaves 89.4, which is the
    // grey E1E1E1. The dark text colour has an L* of only about 15, so taking off 18.1 stops at 0.
    const LabCase cases[] = {
        { 0xFFDCDEE4, 10.6f, 0xFFBFC0C6 },
        { 0xFFE8E5E0, 10.6f, 0xFFCAC7C2 },
        { 0xFFFFFFFF, 10.6f, 0xFFE1E1E1 },
        { 0xFF97999F, 10.6f, 0xFF7C7E83 },
        { 0xFFFF9A3C, 7.2f, 0xFFE88728 },
        { 0xFFF2EFEA, 7.2f, 0xFFDEDBD6 },
        // the L* floor keeps a* and b*, so a dark blue-grey ends near black-blue
        { 0xFF24262C, 18.1f, 0xFF00000A },
        { 0xFF000000, 10.6f, 0xFF000000 },
        { 0xFF000000, 28.7f, 0xFF000000 },
        // alpha passes through
        { 0x8024262C, 7.2f, 0x80000000u | (dim::darkenLab (juce::Colour (0xFF24262C), 7.2f).getARGB() & 0xFFFFFFu) },
    };
    for (const auto& c : cases)
        EXPECT_EQ (dim::darkenLab (juce::Colour (c.in), c.amount).getARGB(), c.expected)
            << std::hex << c.in << " by " << c.amount;

    EXPECT_EQ (dim::darkenLab (juce::Colour (0x8024262C), 7.2f).getAlpha(), 0x80);
}

TEST_F (DimTest, DarkenCachedPassesNonPositiveAmountsWithoutTouchingTheCache)
{
    const auto before = dim::darkenCacheSize();
    // NaN belongs with the amounts that change nothing. It compares false with everything, so a
    // check for "zero or less" would let it through, while a check for "greater than zero" stops
    // it.
    for (const float amount : { 0.0f, -3.0f, std::numeric_limits<float>::quiet_NaN() })
        EXPECT_EQ (dim::darkenCached (juce::Colour (0xFF123456), amount).getARGB(), 0xFF123456u);
    EXPECT_EQ (dim::darkenCacheSize(), before);

    // The same question twice: the second answer may come from the cache and must be identical.
    EXPECT_EQ (dim::darkenCached (juce::Colour (0xFFDCDEE4), 10.6f).getARGB(), 0xFFBFC0C6u);
    EXPECT_EQ (dim::darkenCached (juce::Colour (0xFFDCDEE4), 10.6f).getARGB(), 0xFFBFC0C6u);
}

TEST_F (DimTest, AFullDarkenCacheStopsStoringAndStaysCorrect)
{
    // distinct (colour, amount) pairs until the cache is full
    std::uint32_t argb = 0xFF000000;
    // Counting the colour up makes each pair new, so each call adds an entry until the capacity is
    // reached.
    while (dim::darkenCacheSize() < dim::darkenCacheCapacity)
        dim::darkenCached (juce::Colour (argb++), 3.3f);
    EXPECT_EQ (dim::darkenCacheSize(), dim::darkenCacheCapacity);

    // These pairs find no room. They must still be worked out correctly, and the size must not
    // change, so nothing is stored beyond the capacity.
    for (const std::uint32_t fresh : { 0xFFABCDEFu, 0xFF102030u, 0x40FEDCBAu })
        EXPECT_EQ (dim::darkenCached (juce::Colour (fresh), 5.5f), dim::darkenLab (juce::Colour (fresh), 5.5f));
    EXPECT_EQ (dim::darkenCacheSize(), dim::darkenCacheCapacity);
}

// Asks repeated and interleaved, more distinct ones than any fast path
// keeps, each answer the Lab darkening of exactly that colour and amount.
TEST_F (DimTest, RepeatedAndInterleavedAsksAnswerTheirOwnDarkening)
{
    int wrong = 0;
    // Each round asks for the same 3000 pairs, so later rounds meet colours that were asked
    // before, with many others in between.
    for (int round = 0; round < 3; ++round)
        for (std::uint32_t i = 0; i < 3000; ++i)
        {
            // The product wraps at 32 bits and its top 24 bits become the RGB value, which
            // scatters neighbouring values of i over the colour range. The three amounts alternate
            // along with it, so an answer kept for one amount must not be given for another.
            const juce::Colour colour (0xFF000000u | (i * 2654435761u >> 8));
            const float amount = (i % 3 == 0) ? 7.2f : (i % 3 == 1 ? 10.6f : 3.3f);
            wrong += dim::darkenCached (colour, amount) == dim::darkenLab (colour, amount) ? 0 : 1;
        }
    EXPECT_EQ (wrong, 0);
}

TEST_F (DimTest, FindToneWalksUpToTheFaceRoot)
{
    // The chain is outside, root, card, control. The marks are set on different links of it, and
    // the search starts from control.
    juce::Component outside, root, card, control;
    outside.addChildComponent (root);
    root.addChildComponent (card);
    card.addChildComponent (control);

    // no face root anywhere
    EXPECT_FALSE (dim::findTone (&control).active);
    EXPECT_FALSE (dim::findTone (nullptr).active);

    root.getProperties().set (dim::faceRootId(), true);
    auto tone = dim::findTone (&control);
    // The face root makes the tone active. The keep flag is separate and needs its own mark on the
    // way up.
    EXPECT_TRUE (tone.active);
    EXPECT_FALSE (tone.keep);

    // presence counts, whatever the value
    card.getProperties().set (dim::keepToneId(), false);
    tone = dim::findTone (&control);
    EXPECT_TRUE (tone.active);
    EXPECT_TRUE (tone.keep);
    card.getProperties().remove (dim::keepToneId());

    // a mark above the face root is never seen; one on the root itself is
    outside.getProperties().set (dim::keepToneId(), true);
    EXPECT_FALSE (dim::findTone (&control).keep);
    root.getProperties().set (dim::keepToneId(), true);
    EXPECT_TRUE (dim::findTone (&control).keep);

    // a mark below the root without a root is not a tone
    root.getProperties().remove (dim::faceRootId());
    // Once the root mark is gone the keep marks on root and outside are still there, yet both
    // flags must read false.
    EXPECT_FALSE (dim::findTone (&control).active);
    EXPECT_FALSE (dim::findTone (&control).keep);
}

TEST_F (DimTest, ToneColourAppliesTheFaceStepByTheRules)
{
    // The first flag is active, the second is keep. The inactive tone has keep set on purpose, to
    // show that active alone decides whether anything happens.
    const dim::Tone face { true, false }, kept { true, true }, inactive { false, true };
    const juce::Colour surface (0xFFDCDEE4), text (0xFF24262C), textFaint (0x4024262C), grey (0xFF97999F);

    struct Case
    {
        const char* what;
        dim::Tone tone;
        juce::Colour colour;
        float dimAmount;
        int keepDepth;
        // The total darkening expected, where 0 means the colour comes back unchanged.
        float expectedAmount;
    };
    // A face colour gets the step of 10.6 plus the dim, so 13.4 gives 24.0. A keep mark or an open
    // keep scope removes the step but not the dim. Text never gets the step, and the outline grey
    // gets it even when kept: 10.6 + 7.2 = 17.8.
    const Case cases[] = {
        { "face colour takes the step", face, surface, 0.0f, 0, 10.6f },
        { "face colour with dim", face, surface, 13.4f, 0, 24.0f },
        { "kept colour, dim off", kept, surface, 0.0f, 0, 0.0f },
        { "kept colour, dim on", kept, surface, 7.2f, 0, 7.2f },
        { "keep scope", face, surface, 7.2f, 1, 7.2f },
        { "text never takes the step", face, text, 18.1f, 0, 18.1f },
        { "text at any alpha", face, textFaint, 0.0f, 0, 0.0f },
        { "outline grey always takes the step", kept, grey, 0.0f, 0, 10.6f },
        { "outline grey in a keep scope", face, grey, 7.2f, 2, 17.8f },
        { "inactive passes", inactive, surface, 18.1f, 0, 0.0f },
    };
    for (const auto& c : cases)
    {
        dim::dimAmount = c.dimAmount;
        dim::keepToneDepth = c.keepDepth;
        // An amount of 0 is compared with the original colour itself, so no rounding from a trip
        // through Lab is accepted.
        const auto expected = c.expectedAmount > 0.0f ? dim::darkenLab (c.colour, c.expectedAmount) : c.colour;
        EXPECT_EQ (dim::toneColour (c.tone, c.colour), expected) << c.what;
    }

    // Suspending wins over everything else: an active tone with the strongest dim still returns
    // the colour as it was.
    dim::dimAmount = 18.1f;
    dim::toningSuspended = true;
    EXPECT_EQ (dim::toneColour (face, surface), surface);
}

TEST_F (DimTest, ToneGradientTonesEveryStopAndKeepsPositions)
{
    juce::ColourGradient gradient (juce::Colour (0xFFDCDEE4), 0.0f, 0.0f, juce::Colour (0xFF24262C), 10.0f, 0.0f,
                                   false);
    // A stop between the two ends, with half alpha, so the order, the positions and the
    // transparency of the stops all matter below.
    gradient.addColour (0.25, juce::Colour (0x80FF9A3C));

    const auto toned = dim::toneGradient ({ true, false }, gradient);
    ASSERT_EQ (toned.getNumColours(), 3);
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ (toned.getColourPosition (i), gradient.getColourPosition (i));
        EXPECT_EQ (toned.getColour (i), dim::toneColour ({ true, false }, gradient.getColour (i)));
    }
    // The loop above only compares with toneColour(), so these two fixed values anchor it. The
    // surface colour takes the step of 10.6, and the text colour stays the same because the dim is
    // off.
    EXPECT_EQ (toned.getColour (0).getARGB(), 0xFFBFC0C6u);
    EXPECT_EQ (toned.getColour (2).getARGB(), 0xFF24262Cu);

    const auto untouched = dim::toneGradient ({ false, false }, gradient);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ (untouched.getColour (i), gradient.getColour (i));
}

TEST_F (DimTest, ToneFunctionHoldsItsToneWithoutAllocating)
{
    // Declared outside the counted block so that it can still be called after the counter is gone.
    std::function<juce::Colour (juce::Colour)> f;
    {
        vesmar::test::AllocationCounter allocations;
        // std::function avoids the heap only for small callables that fit its internal buffer.
        // Capturing more than the tone could push it past that and fail here.
        f = dim::toneFunction ({ true, false });
        EXPECT_EQ (allocations.count(), 0u);
    }
    EXPECT_EQ (f (juce::Colour (0xFFDCDEE4)).getARGB(), 0xFFBFC0C6u);
}

TEST_F (DimTest, ScopedGuardsNestAndRestore)
{
    {
        // Keep scopes are counted rather than switched, so the end of an inner one does not cancel
        // the outer one. The guards undo themselves in reverse order when the block ends.
        dim::ScopedKeepTone a;
        dim::ScopedKeepTone b;
        EXPECT_EQ (dim::keepToneDepth, 2);
        dim::ScopedSuspendToning s;
        EXPECT_TRUE (dim::toningSuspended);
    }
    EXPECT_EQ (dim::keepToneDepth, 0);
    EXPECT_FALSE (dim::toningSuspended);
}

//==============================================================================
namespace
{
// A scene that exercises fills, strokes, gradients, images, text and clips.
void drawScene (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xFFF2EFEA));
    g.setColour (juce::Colour (0xFFFF9A3C));
    g.fillRoundedRectangle (4.0f, 4.0f, 30.0f, 20.0f, 3.0f);
    g.setGradientFill (juce::ColourGradient (juce::Colours::red, 40.0f, 0.0f, juce::Colours::blue, 70.0f, 0.0f, false));
    g.fillEllipse (40.0f, 4.0f, 30.0f, 30.0f);
    {
        // The clip leaves a strip at y 30 to 39 and x 0 to 39 with a gap at x 10 to 14, so
        // fillAll() paints two pieces. The saved state ends with this block, and what follows is
        // drawn unclipped.
        juce::Graphics::ScopedSaveState saved (g);
        g.reduceClipRegion (0, 30, 40, 10);
        g.excludeClipRegion ({ 10, 30, 5, 10 });
        g.setColour (juce::Colour (0xFF24262C));
        g.fillAll();
    }
    g.beginTransparencyLayer (0.5f);
    g.setColour (juce::Colours::green);
    g.drawLine (0.0f, 0.0f, 80.0f, 48.0f, 2.5f);
    g.endTransparencyLayer();

    // Cleared to transparent, so a single pixel of the tile shows when it is drawn and when it is
    // repeated as a fill.
    juce::Image tile (juce::Image::ARGB, 4, 4, true);
    tile.setPixelAt (1, 1, juce::Colours::magenta);
    g.drawImageAt (tile, 72, 40);
    g.setTiledImageFill (tile, 0, 0, 1.0f);
    g.fillRect (72, 0, 8, 8);

    g.setColour (juce::Colours::black);
    g.setFont (juce::Font (12.0f));
    g.drawText ("Vesmar", 2, 34, 60, 14, juce::Justification::centredLeft);
}
} // namespace

TEST_F (DimTest, ColourContextWithIdentityDrawsExactlyAsTheWrappedContext)
{
    auto direct = blankImage (80, 48);
    {
        juce::Graphics g (direct);
        drawScene (g);
    }

    auto wrapped = blankImage (80, 48);
    {
        juce::Graphics outer (wrapped);
        // The context passes its calls on to the one inside outer, so outer has to be created
        // first and live longer. With a mapping that changes nothing, each kind of drawing call in
        // the scene must reach the image unaltered.
        dim::ColourContext context (outer.getInternalContext(), [] (juce::Colour c) { return c; });
        juce::Graphics g (context);
        drawScene (g);
    }
    EXPECT_TRUE (vesmar::test::imagesEqual (direct, wrapped));
}

TEST_F (DimTest, ColourContextMapsSolidAndGradientFillsButNotImages)
{
    // Inverts the colour and makes it opaque, so a mapped fill is easy to recognise: 102030
    // becomes EFDFCF. Full transparency is kept as it is.
    auto invert = [] (juce::Colour c)
    { return juce::Colour (c.getAlpha() == 0 ? 0u : 0xFF000000u | (~c.getARGB() & 0xFFFFFFu)); };
    auto image = blankImage (30, 10);
    {
        juce::Graphics outer (image);
        dim::ColourContext context (outer.getInternalContext(), invert);
        juce::Graphics g (context);
        g.setColour (juce::Colour (0xFF102030));
        g.fillRect (0, 0, 10, 10);
        g.setGradientFill (juce::ColourGradient (juce::Colour (0xFF000000), 10.0f, 0.0f, juce::Colour (0xFF000000),
                                                 20.0f, 0.0f, false));
        g.fillRect (10, 0, 10, 10);
        juce::Image tile (juce::Image::ARGB, 1, 1, false);
        tile.setPixelAt (0, 0, juce::Colour (0xFF336699));
        g.setTiledImageFill (tile, 0, 0, 1.0f);
        g.fillRect (20, 0, 10, 10);
    }
    EXPECT_EQ (argbAt (image, 5, 5), 0xFFEFDFCFu);
    EXPECT_EQ (argbAt (image, 15, 5), 0xFFFFFFFFu);
    // The tile keeps its own pixels. Had they been mapped, this would read CC9966.
    EXPECT_EQ (argbAt (image, 25, 5), 0xFF336699u);
}

TEST_F (DimTest, DrawTonedIsStockDrawingOutsideAFaceAndTonedInside)
{
    auto stock = blankImage (80, 48);
    {
        juce::Graphics g (stock);
        drawScene (g);
    }

    // Has no face root above it, so no tone is found and the result must match the stock drawing
    // pixel for pixel.
    juce::Component loose;
    auto untoned = blankImage (80, 48);
    {
        juce::Graphics g (untoned);
        dim::drawToned (g, &loose, drawScene);
    }
    EXPECT_TRUE (vesmar::test::imagesEqual (stock, untoned));

    vesmar::test::FaceRoot root;
    juce::Component child;
    root.addChildComponent (child);
    auto toned = blankImage (80, 48);
    {
        juce::Graphics g (toned);
        dim::drawToned (g, &child, drawScene);
        // the caller's state is back as it was: an unclipped, untransformed fill
        g.setColour (juce::Colour (0xFF000000 | 0x123456));
        g.fillRect (79, 47, 1, 1);
    }
    // These two points are clear of the scene's other shapes: (1, 20) shows only the background
    // and (10, 10) only the orange rectangle. The last pixel was filled after drawToned()
    // returned, so it must keep its plain colour.
    EXPECT_EQ (argbAt (toned, 1, 20), dim::darkenLab (juce::Colour (0xFFF2EFEA), 10.6f).getARGB());
    EXPECT_EQ (argbAt (toned, 10, 10), dim::darkenLab (juce::Colour (0xFFFF9A3C), 10.6f).getARGB());
    EXPECT_EQ (argbAt (toned, 79, 47), 0xFF123456u);
}

TEST_F (DimTest, LocalLayerPaintersFollowComponentAlpha)
{
    juce::Component editor, section, dimmed, buffered;
    editor.addChildComponent (section);
    section.addChildComponent (dimmed);
    section.addChildComponent (buffered);
    dimmed.setAlpha (0.45f);
    buffered.setAlpha (0.45f);
    buffered.setBufferedToImage (true);
    // JUCE has already put its own buffer into the component's single cached image slot. The
    // update must not replace that, nor remove it later when the alpha returns to 1.
    auto* otherImage = buffered.getCachedComponentImage();

    dim::updateLocalLayerPainters (editor);
    EXPECT_EQ (section.getCachedComponentImage(), nullptr);
    // Only the component that is partly transparent and has a free slot gets a painter; the fully
    // opaque section gets none.
    EXPECT_NE (dynamic_cast<dim::LocalLayerPainter*> (dimmed.getCachedComponentImage()), nullptr);
    EXPECT_EQ (buffered.getCachedComponentImage(), otherImage);

    // a second tick keeps the same painter
    auto* painter = dimmed.getCachedComponentImage();
    dim::updateLocalLayerPainters (editor);
    EXPECT_EQ (dimmed.getCachedComponentImage(), painter);

    dimmed.setAlpha (1.0f);
    buffered.setAlpha (1.0f);
    dim::updateLocalLayerPainters (editor);
    // Back at full alpha the painter is taken out again, so the component is drawn in the ordinary
    // way.
    EXPECT_EQ (dimmed.getCachedComponentImage(), nullptr);
    EXPECT_EQ (buffered.getCachedComponentImage(), otherImage);
}

namespace
{
// Fills itself with one plain colour and no toning, so any difference between two renders comes
// from how the layers are combined.
struct Swatch : juce::Component
{
    juce::Colour colour;
    explicit Swatch (juce::Colour c)
        : colour (c)
    {
    }
    void paint (juce::Graphics& g) override { g.fillAll (colour); }
};
} // namespace

TEST_F (DimTest, ALocalLayerPaintsADimmedSectionLikeTheStockPath)
{
    auto render = [] (bool withPainters)
    {
        Swatch back (juce::Colours::white);
        Swatch section (juce::Colour (0xFFFF9A3C));
        Swatch inner (juce::Colour (0xFF24262C));
        back.setBounds (0, 0, 40, 30);
        section.setBounds (5, 5, 30, 20);
        inner.setBounds (5, 5, 10, 10);
        back.addAndMakeVisible (section);
        section.addAndMakeVisible (inner);
        // The alpha applies to the section together with its child, so the two must be blended as
        // one group and not faded one by one.
        section.setAlpha (0.45f);
        // Runs after setAlpha(), because the update looks at the alpha the components have at that
        // moment.
        if (withPainters)
            dim::updateLocalLayerPainters (back);
        auto image = blankImage (40, 30);
        juce::Graphics g (image);
        back.paintEntireComponent (g, false);
        return image;
    };
    const auto stock = render (false);
    const auto layered = render (true);
    EXPECT_TRUE (vesmar::test::imagesEqual (stock, layered));
    // Two blank images would also be equal. The inner swatch covers 10 to 19 both ways, so this
    // point lies on the section just outside it.
    EXPECT_NE (argbAt (layered, 20, 20), 0xFFFFFFFFu); // the section did paint
}
