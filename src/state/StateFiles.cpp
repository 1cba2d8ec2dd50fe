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

bool readStateFile (juce::AudioProcessor& processor, const juce::File& file)
{
    juce::MemoryBlock data;
    if (platform::readRegularFile (file, maxStateFileBytes, data) != platform::ReadResult::done)
        return false;
    processor.setStateInformation (data.getData(), (int) data.getSize());
    return true;
}
} // namespace granular::state
