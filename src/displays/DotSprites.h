#pragma once

#include <JuceHeader.h>

#include <cstdint>
#include <unordered_map>

namespace granular
{
// Filled circles drawn as copies of small images made once per device
// radius, colour and quarter-pixel placement: a view that fills thousands of
// small, faint circles a frame spends most of its paint building one path
// and one edge table per circle, where a copy onto the device pixel grid is
// a few rows of blending. A circle lands within an eighth of a device pixel
// of its place and a sixteenth of its radius. Message thread only.
class DotSprites
{
public:
    // Takes the frame's context and component; false when the context's
    // scale cannot take device-grid copies (then fill() draws paths).
    bool begin (juce::Graphics& g, const juce::Component& component);

    // A circle of the given radius (component units) about a centre, in a
    // colour whose alpha is the circle's opacity.
    void fill (juce::Graphics& g, juce::Point<float> centre, float radius, juce::Colour colour);

    int cachedCount() const noexcept { return (int) sprites.size(); }

private:
    const juce::Image& sprite (int radiusEighths, int phaseX, int phaseY, juce::uint32 rgb);

    float scale = 1.0f;
    juce::Point<float> offset;
    bool usable = false;
    std::unordered_map<std::uint64_t, juce::Image> sprites;
};
} // namespace granular
