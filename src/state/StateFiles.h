#pragma once

#include <JuceHeader.h>

#include <array>
#include <functional>

// The saved state as a file of its own (the standalone wrapper's "Save current
// state..." and "Load a saved state..."): the block getStateInformation makes,
// written through the checked writer and read only from a regular file.
// Message thread.
namespace granular::state
{
// A state file larger than this is not read.
inline constexpr juce::int64 maxStateFileBytes = 64 * 1024 * 1024;

// True only when the whole block is on disk in place of the file.
bool writeStateFile (juce::AudioProcessor& processor, const juce::File& file);

// What restores a block: empty when it took the block, else why it refused it
// (the processor's restoreState).
using StateRestore = std::function<juce::String (const void* data, int sizeInBytes)>;

// Hands the file's block to `restore`; false, with nothing changed, for a
// path that is not a regular file, a file over the limit, a failed read or a
// block the restore refuses. Then `message` is the warning to show: the
// file's name in double quotes, why, and " Nothing was changed.".
bool readStateFile (const StateRestore& restore, const juce::File& file, juce::String& message);

// What to say after a restore that found no file at some tracks' sample
// paths (one path per track, empty where the sample was found or none was
// saved): each track with its path, and what stays. Empty when all were found.
juce::String samplesNotFoundMessage (const std::array<juce::String, 4>& paths);
} // namespace granular::state
