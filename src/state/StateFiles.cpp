#include "state/StateFiles.h"

#include "platform/CheckedFileWriter.h"
#include "platform/OutsideFiles.h"

namespace granular::state
{
bool writeStateFile (juce::AudioProcessor& processor, const juce::File& file)
{
    juce::MemoryBlock data;
    processor.getStateInformation (data);
    return platform::replaceFileContents (file, data.getData(), data.getSize());
}

bool readStateFile (const StateRestore& restore, const juce::File& file, juce::String& message)
{
    const auto quoted = "\"" + file.getFileName() + "\"";
    juce::MemoryBlock data;
    switch (platform::readRegularFile (file, maxStateFileBytes, data))
    {
        case platform::ReadResult::done:
            if (const auto problem = restore (data.getData(), (int) data.getSize()); problem.isNotEmpty())
                message = quoted + " is not a saved state of this program: " + problem + ". Nothing was changed.";
            else
                message.clear();
            break;
        case platform::ReadResult::notRegular:
            message =
                quoted + " " + platform::describeFileKind (platform::getFileKind (file)) + ". Nothing was changed.";
            break;
        case platform::ReadResult::tooLarge:
            message = quoted + " is too large to be a saved state. Nothing was changed.";
            break;
        case platform::ReadResult::failed: message = quoted + " could not be read. Nothing was changed."; break;
    }
    return message.isEmpty();
}
} // namespace granular::state
