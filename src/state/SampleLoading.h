#pragma once

#include <JuceHeader.h>

namespace granular::state
{
// The warning for a sample the user picked that did not load: the file's name
// in double quotes, the reason the load gave, and what was kept.
juce::String makeSampleLoadMessage (const juce::File& file, const juce::String& reason);
} // namespace granular::state
