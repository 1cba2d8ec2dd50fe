#pragma once

#include <JuceHeader.h>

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

// Hands the file's bytes to setStateInformation; false (nothing handed over)
// for a path that is not a regular file, a file over the limit or a failed read.
bool readStateFile (juce::AudioProcessor& processor, const juce::File& file);
} // namespace granular::state
