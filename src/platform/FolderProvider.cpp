#include "platform/FolderProvider.h"

#include <mutex>

namespace granular::platform
{
namespace
{
std::mutex redirectMutex;
juce::File redirectRoot;
} // namespace

juce::File getSpecialFolder(SpecialFolder folder)
{
    {
        const std::lock_guard<std::mutex> lock(redirectMutex);
        if (redirectRoot != juce::File())
        {
            switch (folder)
            {
                case SpecialFolder::documents: return redirectRoot.getChildFile("Documents");
                case SpecialFolder::music: return redirectRoot.getChildFile("Music");
                case SpecialFolder::applicationData: return redirectRoot.getChildFile("AppData");
            }
        }
    }

    switch (folder)
    {
        case SpecialFolder::documents:
            return juce::File::getSpecialLocation(juce::File::userDocumentsDirectory);
        case SpecialFolder::music:
            return juce::File::getSpecialLocation(juce::File::userMusicDirectory);
        case SpecialFolder::applicationData:
            return juce::File::getSpecialLocation(juce::File::userApplicationDataDirectory);
    }
    return {};
}

void redirectSpecialFolders(const juce::File& root)
{
    const std::lock_guard<std::mutex> lock(redirectMutex);
    redirectRoot = root;
}
} // namespace granular::platform
