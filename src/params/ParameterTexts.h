#pragma once

#include <JuceHeader.h>

// Value-to-text and text-to-value functions of the parameters. The text
// functions ignore the maximum length hosts pass. No parse function returns a
// non-finite value: text without a usable leading number reads 0.
namespace granular::params
{
using FloatTextFunction = juce::String (*) (float value, int maximumLength);
using IntTextFunction = juce::String (*) (int value, int maximumLength);
using ParseFunction = float (*) (const juce::String& text);

juce::String percentText (float value, int);
juce::String signedPercentText (float value, int);
juce::String compactPercentText (float value, int);
juce::String curvePercentText (float value, int);
juce::String logExpText (float value, int);
juce::String numberText (float value, int);
juce::String decibelText (float value, int);
juce::String inputGainText (float value, int);
juce::String attackText (float value, int);
juce::String ratioText (float value, int);
juce::String timesText (float value, int);
juce::String rateMultiplierText (float value, int);
juce::String divisionNameText (float value, int);
juce::String divisionCountText (float value, int);
juce::String sliceCountText (float value, int);
juce::String semitoneText (int value, int);
juce::String offOrCountText (int value, int);

// The leading number of the text, 0 when there is none or it is not finite.
float numberFromText (const juce::String& text);
float percentFromText (const juce::String& text);
float signedPercentFromText (const juce::String& text);
float plainPercentFromText (const juce::String& text);
float decibelFromText (const juce::String& text);
float autoOrValueFromText (const juce::String& text);
float sliceCountFromText (const juce::String& text);
float ratioFromText (const juce::String& text);
} // namespace granular::params
