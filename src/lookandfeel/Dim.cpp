/*
 * Darkens colours by lowering their CIELAB lightness and decides how much each one loses. findTone
 * walks from a component up to its face root to learn how its colours are toned; toneOne combines
 * that with the global dimAmount, keepToneDepth and toningSuspended and asks darkenCached, which
 * runs darkenLab only when neither cache holds the result. Drawing code either tones its colours
 * one by one or hands a callback to drawWithTone, which puts a ColourContext under it so that
 * fills are toned on their way to the real context. The globals and caches are shared without
 * locks.
 */
#include "lookandfeel/Dim.h"

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <unordered_map>

namespace granular::dim
{
namespace
{
constexpr std::uint32_t textRgb = 0x24262Cu;
constexpr std::uint32_t outlineGreyRgb = 0x97999Fu;

// Decodes the sRGB curve with its divisions folded into the constants: 0.0037171270 is 1 / (255 *
// 1.055) and 0.000303527 is 1 / (255 * 12.92). Byte 10 still takes the straight part, byte 11 the
// power.
float decodeSrgb (std::uint8_t byte)
{
    if ((float) byte / 255.0f > 0.04045f)
        return std::pow ((float) byte * 0.0037171270f + 0.052132703f, 2.4f);
    return (float) byte * 0.000303527f;
}

// The straight part near black meets the cube root at about 0.2069; 0.13793103 is 16 / 116.
// labFInverse must keep the same threshold and slope, or a round trip would shift dark colours.
float labF (float t) { return t > 0.008856f ? std::cbrt (t) : 7.787f * t + 0.13793103f; }

float labFInverse (float f)
{
    const float cube = f * f * f;
    return cube > 0.008856f ? cube : (f - 0.13793103f) * 0.12841916f;
}

float encodeSrgb (float v)
{
    const float encoded = v > 0.0031308f ? 1.055f * std::pow (v, 0.41666666f) - 0.055f : 12.92f * v;
    return juce::jlimit (0.0f, 1.0f, encoded);
}

struct KeyHash
{
    std::size_t operator() (std::uint64_t key) const noexcept
    {
        // splitmix64 finaliser: the key's halves are a float's bits and an
        // ARGB word, both badly distributed on their own.
        key ^= key >> 30;
        key *= 0xbf58476d1ce4e5b9ull;
        key ^= key >> 27;
        key *= 0x94d049bb133111ebull;
        key ^= key >> 31;
        return (std::size_t) key;
    }
};

using DarkenCache = std::unordered_map<std::uint64_t, std::uint32_t, KeyHash>;

DarkenCache& darkenCache()
{
    static DarkenCache cache;
    return cache;
}

// A frame asks for the same few dozen colours again and again: the last
// result for each hash slot answers most asks without the map's bucket
// search. A key is never 0 (the amount is positive), so 0 marks a free slot.
struct RecentDarken
{
    std::uint64_t key = 0;
    std::uint32_t argb = 0;
};
// Must stay a power of two, because darkenCached picks a slot with hash & (recentSlots - 1), here
// the low ten bits of the hash.
constexpr std::size_t recentSlots = 1024;

std::array<RecentDarken, recentSlots>& recentDarkens()
{
    static std::array<RecentDarken, recentSlots> recent {};
    return recent;
}

// Decides on RGB alone, so a translucent text colour counts as text. Text is spared the face step
// everywhere; the outline grey takes it even under a keep-tone mark, so outlines look alike on
// kept and other controls; the rest follow the mark or keepToneDepth.
bool takesNoFaceStep (Tone tone, std::uint32_t rgb)
{
    if (rgb == textRgb)
        return true;
    return (tone.keep || keepToneDepth > 0) && rgb != outlineGreyRgb;
}

juce::Colour toneOne (Tone tone, juce::Colour colour)
{
    if (! tone.active || toningSuspended)
        return colour;
    const std::uint32_t rgb = colour.getARGB() & 0xFFFFFFu;
    // With dimAmount at 7.2 a face colour loses 17.8 and a kept one 7.2. With dimming off the face
    // still loses its 10.6, while kept colours come back unchanged.
    const float amount = takesNoFaceStep (tone, rgb) ? dimAmount : dimAmount + faceStep;
    return darkenCached (colour, amount);
}
} // namespace

const juce::Identifier& faceRootId()
{
    static const juce::Identifier id ("vesmarFaceRoot");
    return id;
}

const juce::Identifier& keepToneId()
{
    static const juce::Identifier id ("vesmarKeepTone");
    return id;
}

// White traced with amount 10.6: all three f values are about 1, lightness goes from 100 to 89.4,
// fyNew is about 0.909 and y about 0.750, which encodes to a grey of about 225 per channel.
juce::Colour darkenLab (juce::Colour colour, float amount)
{
    const float r = decodeSrgb (colour.getRed());
    const float g = decodeSrgb (colour.getGreen());
    const float b = decodeSrgb (colour.getBlue());

    // XYZ normalised by the D65 white (Xn and Zn folded into the rows)
    const float x = 0.43389064f * r + 0.37623495f * g + 0.18990606f * b;
    const float y = 0.2126f * r + 0.7152f * g + 0.0722f * b;
    const float z = 0.017725449f * r + 0.10947531f * g + 0.87295538f * b;

    const float fx = labF (x);
    const float fy = labF (y);
    const float fz = labF (z);

    // Lightness stops at 0 when the colour is already darker than the amount.
    const float lightness = juce::jmax (0.0f, 116.0f * fy - 16.0f - amount);

    // a* and b* are kept by keeping the differences between the f values
    const float fyNew = lightness * 0.0086206896f + 0.13793103f;
    const float fxNew = fyNew + (fx - fy);
    const float fzNew = fyNew - (fy - fz);

    const float xNew = labFInverse (fxNew);
    const float zNew = labFInverse (fzNew);
    const float fyCube = fyNew * fyNew * fyNew;
    // Up to a lightness of about 8 the curve is straight, so y comes from the lightness directly
    // instead of the cube.
    const float yNew = fyCube > 0.008856f ? fyCube : lightness / 903.2963f;

    // These rows carry the white point as the rows above do, so both sets must change together.
    // Keeping a* and b* at a lower lightness can leave the sRGB gamut; negative channels are cut
    // to 0 here and encodeSrgb limits the top.
    const float rl = juce::jmax (0.0f, 3.0800931f * xNew - 1.5372f * yNew - 0.54289067f * zNew);
    const float gl = juce::jmax (0.0f, -0.92091036f * xNew + 1.8758f * yNew + 0.045186441f * zNew);
    const float bl = juce::jmax (0.0f, 0.052941177f * xNew - 0.2040f * yNew + 1.1508933f * zNew);

    return juce::Colour::fromFloatRGBA (encodeSrgb (rl), encodeSrgb (gl), encodeSrgb (bl),
                                        (float) colour.getAlpha() / 255.0f);
}

juce::Colour darkenCached (juce::Colour colour, float amount)
{
    // Written as a negation because every comparison with NaN is false, so NaN leaves here as
    // well. What passes is positive, which keeps the upper half of the key non-zero.
    if (! (amount > 0.0f))
        return colour;

    // The amount's float bits fill the upper half and the ARGB word the lower: 7.2f with
    // 0xFFFF9A3C gives 0x40E66666FFFF9A3C. Alpha is part of the key, so each opacity has its own
    // entry.
    const std::uint64_t key =
        ((std::uint64_t) std::bit_cast<std::uint32_t> (amount) << 32) | (std::uint64_t) colour.getARGB();
    const std::size_t hash = KeyHash {}(key);
    auto& recent = recentDarkens()[hash & (recentSlots - 1)];
    if (recent.key == key)
        return juce::Colour (recent.argb);

    auto& cache = darkenCache();
    std::uint32_t argb = 0;
    if (const auto found = cache.find (key); found != cache.end())
    {
        argb = found->second;
    }
    else
    {
        argb = darkenLab (colour, amount).getARGB();
        // a full cache stops storing rather than evicting: results stay correct
        if (cache.size() < darkenCacheCapacity)
            cache.emplace (key, argb);
    }
    // The newest result takes the slot whichever key held it before, even when the map is full and
    // did not store it.
    recent = { key, argb };
    return juce::Colour (argb);
}

std::size_t darkenCacheSize() { return darkenCache().size(); }

// The mark is tested before the root on each component, so one on the face root itself counts.
// Marks above the root are not reached, and a walk that ends without a root, or starts at null,
// returns a default Tone and drops any mark it met.
Tone findTone (const juce::Component* component)
{
    Tone tone;
    for (auto* c = component; c != nullptr; c = c->getParentComponent())
    {
        const auto& properties = c->getProperties();
        if (! tone.keep && properties.contains (keepToneId()))
            tone.keep = true;
        if (properties.contains (faceRootId()))
        {
            tone.active = true;
            return tone;
        }
    }
    return Tone {};
}

juce::Colour toneColour (Tone tone, juce::Colour colour) { return toneOne (tone, colour); }

juce::ColourGradient toneGradient (Tone tone, juce::ColourGradient gradient)
{
    if (tone.active)
        for (int i = 0; i < gradient.getNumColours(); ++i)
            gradient.setColour (i, toneOne (tone, gradient.getColour (i)));
    return gradient;
}

// Only the tone is captured. dimAmount, keepToneDepth and toningSuspended are read at each call,
// so scoped changes made during a drawing callback take effect.
std::function<juce::Colour (juce::Colour)> toneFunction (Tone tone)
{
    return [tone] (juce::Colour colour) { return toneColour (tone, colour); };
}

//==============================================================================
ColourContext::ColourContext (juce::LowLevelGraphicsContext& context,
                              std::function<juce::Colour (juce::Colour)> function)
    : wrapped (context)
    , colourFunction (std::move (function))
{
}

ColourContext::~ColourContext() = default;

bool ColourContext::isVectorDevice() const { return wrapped.isVectorDevice(); }
void ColourContext::setOrigin (juce::Point<int> origin) { wrapped.setOrigin (origin); }
void ColourContext::addTransform (const juce::AffineTransform& t) { wrapped.addTransform (t); }
float ColourContext::getPhysicalPixelScaleFactor() { return wrapped.getPhysicalPixelScaleFactor(); }
bool ColourContext::clipToRectangle (const juce::Rectangle<int>& r) { return wrapped.clipToRectangle (r); }
bool ColourContext::clipToRectangleList (const juce::RectangleList<int>& r) { return wrapped.clipToRectangleList (r); }
void ColourContext::excludeClipRectangle (const juce::Rectangle<int>& r) { wrapped.excludeClipRectangle (r); }
void ColourContext::clipToPath (const juce::Path& p, const juce::AffineTransform& t) { wrapped.clipToPath (p, t); }
void ColourContext::clipToImageAlpha (const juce::Image& i, const juce::AffineTransform& t)
{
    wrapped.clipToImageAlpha (i, t);
}
bool ColourContext::clipRegionIntersects (const juce::Rectangle<int>& r) { return wrapped.clipRegionIntersects (r); }
juce::Rectangle<int> ColourContext::getClipBounds() const { return wrapped.getClipBounds(); }
bool ColourContext::isClipEmpty() const { return wrapped.isClipEmpty(); }
void ColourContext::saveState() { wrapped.saveState(); }
void ColourContext::restoreState() { wrapped.restoreState(); }
void ColourContext::beginTransparencyLayer (float opacity) { wrapped.beginTransparencyLayer (opacity); }
void ColourContext::endTransparencyLayer() { wrapped.endTransparencyLayer(); }

void ColourContext::setFill (const juce::FillType& fill)
{
    // Copying a FillType copies its gradient too, so the caller's fill keeps its colours. Tiled
    // images pass through unmapped, as their pixels are not a fill colour.
    juce::FillType mapped (fill);
    if (mapped.isGradient())
    {
        auto& gradient = *mapped.gradient;
        for (int i = 0; i < gradient.getNumColours(); ++i)
            gradient.setColour (i, colourFunction (gradient.getColour (i)));
    }
    else if (! mapped.isTiledImage())
    {
        mapped.colour = colourFunction (mapped.colour);
    }
    wrapped.setFill (mapped);
}

void ColourContext::setOpacity (float opacity) { wrapped.setOpacity (opacity); }
void ColourContext::setInterpolationQuality (juce::Graphics::ResamplingQuality q)
{
    wrapped.setInterpolationQuality (q);
}
void ColourContext::fillAll() { wrapped.fillAll(); }
void ColourContext::fillRect (const juce::Rectangle<int>& r, bool replace) { wrapped.fillRect (r, replace); }
void ColourContext::fillRect (const juce::Rectangle<float>& r) { wrapped.fillRect (r); }
void ColourContext::fillRectList (const juce::RectangleList<float>& r) { wrapped.fillRectList (r); }
void ColourContext::fillPath (const juce::Path& p, const juce::AffineTransform& t) { wrapped.fillPath (p, t); }
// Images reach the wrapped context with their own pixels, because toning happens only in setFill.
void ColourContext::drawImage (const juce::Image& i, const juce::AffineTransform& t) { wrapped.drawImage (i, t); }
void ColourContext::drawLine (const juce::Line<float>& l) { wrapped.drawLine (l); }
void ColourContext::setFont (const juce::Font& f) { wrapped.setFont (f); }
const juce::Font& ColourContext::getFont() { return wrapped.getFont(); }
void ColourContext::drawGlyph (int glyph, const juce::AffineTransform& t) { wrapped.drawGlyph (glyph, t); }
bool ColourContext::drawTextLayout (const juce::AttributedString& s, const juce::Rectangle<float>& r)
{
    return wrapped.drawTextLayout (s, r);
}

//==============================================================================
void drawWithTone (juce::Graphics& g, Tone tone, const std::function<void (juce::Graphics&)>& draw)
{
    if (! tone.active)
    {
        draw (g);
        return;
    }

    auto& context = g.getInternalContext();
    // The toned graphics works on the caller's own context, so any clip, origin or fill set by the
    // callback would stay behind without this saved state. The inner block ends the temporary
    // graphics before the state is restored.
    context.saveState();
    {
        ColourContext toned (context, toneFunction (tone));
        juce::Graphics tonedGraphics (toned);
        draw (tonedGraphics);
    }
    context.restoreState();
}

void drawToned (juce::Graphics& g, const juce::Component* component, const std::function<void (juce::Graphics&)>& draw)
{
    drawWithTone (g, findTone (component), draw);
}

void drawWithGlobalTone (juce::Graphics& g, const std::function<void (juce::Graphics&)>& draw)
{
    drawWithTone (g, Tone { true, false }, draw);
}

//==============================================================================
void LocalLayerPainter::paint (juce::Graphics& g)
{
    auto& comp = *component;
    // A component that paints unclipped may draw beyond its bounds, so it is passed on without the
    // clip that would cut that off.
    if (comp.isPaintingUnclipped())
    {
        comp.paintEntireComponent (g, false);
        return;
    }

    const auto bounds = comp.getLocalBounds();
    if (! g.getInternalContext().clipRegionIntersects (bounds))
        return;

    juce::Graphics::ScopedSaveState saved (g);
    // The false argument below makes the component apply its alpha, which opens a transparency
    // layer sized by the current clip. The clip therefore has to shrink first, or the layer could
    // cover far more than this component.
    g.reduceClipRegion (bounds);
    comp.paintEntireComponent (g, false);
}
} // namespace granular::dim
