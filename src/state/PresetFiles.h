#pragma once

#include <JuceHeader.h>

#include "platform/CheckedFileWriter.h"

// User preset files: the folder, the result codes and their messages. The
// processor's loadPresetFile and savePresetFile (processor/PresetLoadSave.cpp)
// read and write the documents. Message thread.
namespace granular::presets
{
enum PresetMessage : int
{
    presetDone = 0,
    presetUnreadable = 1,
    presetNotAPreset = 2,
    presetSampleMissing = 3,
    presetSampleUnreadable = 4,
    presetSaveFailed = 5,
};

// "Vesmar Granular Presets" in the user's documents folder.
juce::File getUserPresetFolder();

// The file name up to its last "." (the whole name when it has none or the
// last "." is its first character).
juce::String presetBaseName (const juce::File& file);

// The message of a result code for a file; empty for 0 and unknown codes.
juce::String makePresetMessage (int code, const juce::File& file);

// A non-empty message in an asynchronous warning box titled "Preset".
void showPresetMessage (const juce::String& message);

// The file a preset save writes: the chosen one with its extension replaced
// by ".xml" (a name without one gets ".xml"); its companion is the same with ".wav".
juce::File presetSaveTarget (const juce::File& chosen);

// Writes the buffer as a 32-bit float WAV file at rate into a new version of a
// file, written out and synced but not yet in place; false on any failure.
bool writeWavFile (platform::PendingFile& file, const juce::AudioBuffer<float>& buffer, double rate);

// The same, then in place of the target: the target is replaced only once the
// new file is complete, so a failed write leaves it as it was.
bool replaceWithWavFile (const juce::File& target, const juce::AudioBuffer<float>& buffer, double rate);

// Preset and sequence documents larger than this are refused unread.
inline constexpr juce::int64 maxDocumentBytes = 32 * 1024 * 1024;

// Reads an XML file whose size and nesting are within the limits; none otherwise.
std::unique_ptr<juce::XmlElement> readXmlFile (const juce::File& file);
} // namespace granular::presets
