// User preset files: the folder, the names and messages, the companion sample's
// WAV writing and the bounded document read (message thread).
#include "state/PresetFiles.h"

#include "platform/FolderProvider.h"
#include "platform/CheckedFileWriter.h"
#include "platform/MessageBoxSink.h"
#include "platform/OutsideFiles.h"
#include "platform/OutsideText.h"

namespace granular::presets
{
juce::File getUserPresetFolder()
{
    auto documents = platform::getSpecialFolder (platform::SpecialFolder::documents);
    // An empty path means no documents folder was found, so the home directory takes its place.
    if (documents.getFullPathName().isEmpty())
        documents = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    return documents.getChildFile ("Vesmar Granular Presets");
}

juce::String presetBaseName (const juce::File& file)
{
    if (! platform::isValidUtf8 (file.getFullPathName()))
        return {};
    const auto name = file.getFileName();
    const int dot = name.lastIndexOfChar ('.');
    // The test covers both a missing dot (-1) and a leading one (0): ".xml" stays whole, while
    // "a.b.xml" gives "a.b".
    return dot <= 0 ? name : name.substring (0, dot);
}

juce::File presetSaveTarget (const juce::File& chosen) { return chosen.withFileExtension (".xml"); }

juce::String makePresetMessage (int code, const juce::File& file)
{
    // A name that is not valid text is not shown.
    const bool nameShown = platform::isValidUtf8 (file.getFullPathName());
    // The quotes are part of this text, so the fallback wording appears without them.
    const auto quoted = nameShown ? "\"" + presetBaseName (file) + "\"" : juce::String ("The preset");
    switch (code)
    {
        case presetUnreadable: return quoted + " could not be read. Nothing was changed.";
        case presetNotAPreset: return quoted + " is not a Vesmar preset. Nothing was changed.";
        case presetSampleMissing:
            return quoted + " needs its sample file "
                   + (nameShown ? "\"" + presetBaseName (file) + ".wav\"" : juce::String ("beside it"))
                   + ", which is missing. Nothing was changed.";
        case presetSampleUnreadable:
            return "The sample file for " + (nameShown ? quoted : juce::String ("the preset"))
                   + " could not be read. Nothing was changed.";
        case presetSaveFailed: return quoted + " could not be saved. Nothing was written.";
        // presetDone lands here as well, and showPresetMessage shows nothing for an empty text.
        default: return {};
    }
}

void showPresetMessage (const juce::String& message)
{
    if (message.isNotEmpty())
        platform::showWarningBox ("Preset", message);
}

std::unique_ptr<juce::XmlElement> readXmlFile (const juce::File& file)
{
    juce::MemoryBlock bytes;
    // The size limit is passed to the read, so parsing sees only bytes that came in within it. A
    // failed read gives null.
    if (platform::readRegularFile (file, maxDocumentBytes, bytes) != platform::ReadResult::done)
        return nullptr;
    return platform::parseOutsideXml (bytes.getData(), bytes.getSize());
}

bool writeWavFile (platform::PendingFile& file, const juce::AudioBuffer<float>& buffer, double rate)
{
    if (! file.isOpen() || buffer.getNumChannels() < 1)
        return false;
    // The unique_ptr keeps the stream until a writer exists. createWriterFor takes ownership only
    // on success, so after a failure the stream is still freed here.
    auto stream = file.makeStreamForWriter();
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (stream.get(), rate, (unsigned int) buffer.getNumChannels(), 32, {}, 0));
    if (writer == nullptr)
        return false;
    // Without the release both the writer and the unique_ptr would delete the stream.
    stream.release(); // the writer owns it now
    const bool written = writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
    // This has to come before finish, because the header's final lengths are written when the
    // writer is destroyed. After a failed write finish is not called.
    writer.reset(); // writes the final header
    return written && file.finish();
}

bool replaceWithWavFile (const juce::File& target, const juce::AudioBuffer<float>& buffer, double rate)
{
    platform::PendingFile file (target);
    // The short circuit keeps commit from running after a failed write, so the target is left
    // alone.
    return writeWavFile (file, buffer, rate) && file.commit();
}
} // namespace granular::presets
