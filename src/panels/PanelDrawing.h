#pragma once

#include <JuceHeader.h>

#include "lookandfeel/Dim.h"

#include <atomic>
#include <cmath>
#include <map>
#include <unordered_map>
#include <string>

// Small drawing helpers the panels and displays share. Message thread only.
namespace granular::panel
{
// The colour with its alpha byte set from a factor: 0 for f <= 0 (or NaN),
// 255 for f >= 1, else 255 f rounded to the nearest integer (ties to even).
juce::Colour withAlphaFactor (juce::Colour colour, float factor) noexcept;

// The colour with red, green and blue each divided by d, truncated; alpha kept.
juce::Colour dividedRgb (juce::Colour colour, float d) noexcept;

// A rounded rectangle with a chosen set of rounded corners.
juce::Path roundedCells (juce::Rectangle<float> r, float radius, bool topLeft, bool topRight, bool bottomLeft,
                         bool bottomRight);

// The frame the scopes share: a vertical gradient from 0xFFF1F2F4 to 0xFFFBFBFC
// in a rounded rectangle of corner 2 over the whole component, outlined 1 px in
// 0xFF97999F, both toned.
void drawScopeFrame (juce::Graphics& g, dim::Tone tone, float width, float height);

// The plot band inside a scope frame of the given size, with room for a
// 17 px caption above and below; `valid` is false when it is too small to draw.
inline constexpr float scopeCaptionHeight = 17.0f;
struct ScopePlot
{
    bool valid = false;
    float y = 0.0f, width = 0.0f, height = 0.0f, centreY = 0.0f;
};
ScopePlot scopePlotArea (float width, float height) noexcept;

// The raw (denormalised) value of a parameter, or the fallback without one.
float rawValue (const juce::AudioProcessorValueTreeState& state, const juce::String& id, float fallback = 0.0f);

// Raw parameter values by ID, each looked up by name once: a widget that reads
// dozens of parameters a tick spares a string and a map search per read. The
// state must outlive it.
class RawReads
{
public:
    explicit RawReads (const juce::AudioProcessorValueTreeState& s)
        : state (s)
    {
    }
    float operator() (const char* id, float fallback = 0.0f) const;

private:
    using Slot = std::pair<const std::string, std::atomic<float>*>;
    const juce::AudioProcessorValueTreeState& state;
    mutable std::map<std::string, std::atomic<float>*, std::less<>> slots;
    // The same slots by the address of the name a caller passed, which is
    // nearly always a literal; the name is still compared, since a caller's
    // buffer may hold another name the next time.
    mutable std::unordered_map<const char*, const Slot*> slotsByAddress;
};

// Whether a parameter with that ID exists.
bool hasParameter (const juce::AudioProcessorValueTreeState& state, const juce::String& id);

// Nearest integer with halves away from zero; NaN gives 0, huge values saturate.
int roundHalfAway (double v) noexcept;

// Limits a value to lo..hi; below lo or NaN gives lo.
template<typename T>
T limitLow (T v, T lo, T hi) noexcept
{
    return v > lo ? (v < hi ? v : hi) : lo;
}
} // namespace granular::panel
