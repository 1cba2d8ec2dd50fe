#pragma once

#include <JuceHeader.h>

#include <cstddef>
#include <functional>

// The dim layer: every colour the editor draws passes through here. Colours are
// darkened by lowering CIELAB lightness, so hue and saturation survive while the
// face of the instrument gets darker. Message thread only.
namespace granular::dim
{
// Result of the tone lookup for one component.
struct Tone
{
    bool active = false; // under a face root: colours are toned
    bool keep = false; // a keep-tone mark was met on the way up
};

// L* removed from every toned colour by the Dim Screen setting.
inline float dimAmount = 0.0f;
// While above 0, every toned colour is treated as kept.
inline int keepToneDepth = 0;
// While set, toning returns colours unchanged.
inline bool toningSuspended = false;
// Extra L* step that puts the face a step darker than the kept controls.
inline constexpr float faceStep = 10.6f;

// Component property marking the root of the toned face (presence counts).
const juce::Identifier& faceRootId();
// Component property marking a component and its subtree as keeping full tone
// (presence counts; remove it to clear the mark).
const juce::Identifier& keepToneId();

// The colour with its CIELAB lightness lowered by amount (alpha unchanged).
juce::Colour darkenLab (juce::Colour colour, float amount);
// darkenLab memoised by (colour, amount); amount <= 0 or NaN returns the colour.
juce::Colour darkenCached (juce::Colour colour, float amount);
// Number of memoised results (bounded).
std::size_t darkenCacheSize();
inline constexpr std::size_t darkenCacheCapacity = 8192;

Tone findTone (const juce::Component* component);
juce::Colour toneColour (Tone tone, juce::Colour colour);
juce::ColourGradient toneGradient (Tone tone, juce::ColourGradient gradient);
std::function<juce::Colour (juce::Colour)> toneFunction (Tone tone);

// Raises keepToneDepth for its lifetime.
class ScopedKeepTone
{
public:
    ScopedKeepTone() noexcept { ++keepToneDepth; }
    ~ScopedKeepTone() { --keepToneDepth; }
    ScopedKeepTone (const ScopedKeepTone&) = delete;
    ScopedKeepTone& operator= (const ScopedKeepTone&) = delete;
};

// Raises toningSuspended for its lifetime and puts back what was there.
class ScopedSuspendToning
{
public:
    ScopedSuspendToning() noexcept
        : previous (toningSuspended)
    {
        toningSuspended = true;
    }
    ~ScopedSuspendToning() { toningSuspended = previous; }
    ScopedSuspendToning (const ScopedSuspendToning&) = delete;
    ScopedSuspendToning& operator= (const ScopedSuspendToning&) = delete;

private:
    bool previous;
};

// A graphics context that forwards everything to another context and passes
// every fill colour through a colour function, so stock drawing can be toned
// without being rewritten.
class ColourContext final : public juce::LowLevelGraphicsContext
{
public:
    ColourContext (juce::LowLevelGraphicsContext& wrapped, std::function<juce::Colour (juce::Colour)> colourFunction);
    ~ColourContext() override;

    bool isVectorDevice() const override;
    void setOrigin (juce::Point<int>) override;
    void addTransform (const juce::AffineTransform&) override;
    float getPhysicalPixelScaleFactor() override;
    bool clipToRectangle (const juce::Rectangle<int>&) override;
    bool clipToRectangleList (const juce::RectangleList<int>&) override;
    void excludeClipRectangle (const juce::Rectangle<int>&) override;
    void clipToPath (const juce::Path&, const juce::AffineTransform&) override;
    void clipToImageAlpha (const juce::Image&, const juce::AffineTransform&) override;
    bool clipRegionIntersects (const juce::Rectangle<int>&) override;
    juce::Rectangle<int> getClipBounds() const override;
    bool isClipEmpty() const override;
    void saveState() override;
    void restoreState() override;
    void beginTransparencyLayer (float opacity) override;
    void endTransparencyLayer() override;
    void setFill (const juce::FillType&) override;
    void setOpacity (float) override;
    void setInterpolationQuality (juce::Graphics::ResamplingQuality) override;
    void fillAll() override;
    void fillRect (const juce::Rectangle<int>&, bool replaceExistingContents) override;
    void fillRect (const juce::Rectangle<float>&) override;
    void fillRectList (const juce::RectangleList<float>&) override;
    void fillPath (const juce::Path&, const juce::AffineTransform&) override;
    void drawImage (const juce::Image&, const juce::AffineTransform&) override;
    void drawLine (const juce::Line<float>&) override;
    void setFont (const juce::Font&) override;
    const juce::Font& getFont() override;
    void drawGlyph (int glyphNumber, const juce::AffineTransform&) override;
    bool drawTextLayout (const juce::AttributedString&, const juce::Rectangle<float>&) override;

private:
    juce::LowLevelGraphicsContext& wrapped;
    std::function<juce::Colour (juce::Colour)> colourFunction;
};

// Runs stock drawing so that its colours take the given tone: untoned on the
// caller's graphics when the tone is inactive, else on a graphics over a
// ColourContext inside a saved state of the caller's context.
void drawWithTone (juce::Graphics& g, Tone tone, const std::function<void (juce::Graphics&)>& draw);
// The tone wrapper: the tone of the named component.
void drawToned (juce::Graphics& g, const juce::Component* component, const std::function<void (juce::Graphics&)>& draw);
// The global tone, for drawing with no face root above it (tooltips, resizer).
void drawWithGlobalTone (juce::Graphics& g, const std::function<void (juce::Graphics&)>& draw);

// Paints a component below full opacity through a transparency layer limited
// to its own bounds.
class LocalLayerPainter final : public juce::CachedComponentImage
{
public:
    explicit LocalLayerPainter (juce::Component& componentToPaint)
        : component (&componentToPaint)
    {
    }

    void paint (juce::Graphics& g) override;
    bool invalidateAll() override { return true; }
    bool invalidate (const juce::Rectangle<int>&) override { return true; }
    void releaseResources() override {}

private:
    juce::Component* component;
};
} // namespace granular::dim
