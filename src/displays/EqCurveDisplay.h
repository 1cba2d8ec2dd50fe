#pragma once

#include <JuceHeader.h>

#include <functional>

namespace granular
{
class AudioTap;

// Stand-in for the EQ curve over the output spectrum (master view SPECTRUM) until it lands.
class EqCurveDisplay : public juce::Component
{
public:
    EqCurveDisplay (juce::AudioProcessorValueTreeState& parameters, std::function<double()> sampleRateFeed,
                    AudioTap& spectrumTap)
        : apvts (&parameters), sampleRate (std::move (sampleRateFeed)), tap (&spectrumTap) {}

private:
    juce::AudioProcessorValueTreeState* apvts;
    std::function<double()> sampleRate;
    AudioTap* tap;
};
} // namespace granular
