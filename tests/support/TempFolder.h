#pragma once

#include <JuceHeader.h>

namespace vesmar::test
{
// A fresh folder under the temp directory whose name no other test process
// can pick at the same moment (the binaries run in parallel).
inline juce::File makeTempFolder (const juce::String& prefix)
{
    auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                      .getChildFile (prefix + "_" + juce::Uuid().toDashedString());
    folder.createDirectory();
    return folder;
}
} // namespace vesmar::test
