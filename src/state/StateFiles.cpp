/*
 * Moves a whole saved state between the processor and a file and words what went wrong for the
 * user. The block's content is not looked at here: saving writes what getStateInformation gives,
 * and loading leaves the judgement to the caller's `restore`, whose reason goes into the message.
 */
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
            // The size limit of 64 MiB, 67108864 bytes, keeps this cast to int in range.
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
    // The message doubles as the result, so the success path has to clear any text the caller left
    // in it.
    return message.isEmpty();
}

juce::String samplesNotFoundMessage (const std::array<juce::String, 4>& paths)
{
    juce::StringArray lines;
    for (size_t t = 0; t < paths.size(); ++t)
        if (paths[t].isNotEmpty())
            lines.add ("Track " + juce::String ((int) t + 1) + ": the sample \"" + paths[t] + "\" was not found.");
    if (lines.isEmpty())
        return {};
    lines.add ({});
    // The blank line is already counted: one missing sample gives size 2 and the singular text,
    // two give 3 and the plural.
    lines.add (lines.size() > 2 ? "These tracks play no sample; the saved state still names their files."
                                : "The track plays no sample; the saved state still names the file.");
    return lines.joinIntoString ("\n");
}
} // namespace granular::state
