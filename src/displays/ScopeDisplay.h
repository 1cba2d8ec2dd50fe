#pragma once

#include <JuceHeader.h>

#include <functional>

namespace granular
{
class AudioTap;

// Stand-in for the output scope (master view SCOPE) until it lands.
class ScopeDisplay : public juce::Component
{
public:
    ScopeDisplay (AudioTap& scopeTap, std::function<double()> sampleRateFeed)
        : tap (&scopeTap), sampleRate (std::move (sampleRateFeed)) {}

private:
    AudioTap* tap;
    std::function<double()> sampleRate;
};
} // namespace granular
