// The application settings the processor serves (message thread). The file is
// the processor's user settings; JUCE writes it to a temporary file beside it
// and then renames it over the old one.
#include "processor/PluginProcessor.h"

#include "platform/FolderProvider.h"
#include "state/PatternStrings.h"

juce::File GranularSynthAudioProcessor::getLastSampleDirectory()
{
    if (auto* settings = getUserSettings())
    {
        const auto path = settings->getValue ("lastSampleDirectory");
        if (path.isNotEmpty() && juce::File::isAbsolutePath (path))
            if (const juce::File folder (path); folder.isDirectory())
                return folder;
    }
    return granular::platform::getSpecialFolder (granular::platform::SpecialFolder::music);
}

void GranularSynthAudioProcessor::setLastSampleDirectory (const juce::String& path)
{
    auto* settings = getUserSettings();
    if (settings == nullptr)
        return;
    settings->setValue ("lastSampleDirectory", path);
    settings->saveIfNeeded();
}

bool GranularSynthAudioProcessor::getWindowMaximisedSetting()
{
    auto* settings = getUserSettings();
    return settings == nullptr || settings->getBoolValue ("windowMaximised", true);
}

int GranularSynthAudioProcessor::getDimPercentSetting()
{
    auto* settings = getUserSettings();
    if (settings == nullptr)
        return 0;
    // Read without overflow: any text that is not one of the four is 0.
    const auto value = granular::state::leadingInteger (settings->getValue ("dimPercent", "0"));
    return value == 0 || value == 20 || value == 35 || value == 45 ? value : 0;
}
