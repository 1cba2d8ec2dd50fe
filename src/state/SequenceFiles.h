#pragma once

#include <JuceHeader.h>

#include <vector>

// Sequence files: one track's step sequence with its waveform markers. The
// processor's loadSequenceFile and saveSequenceFile
// (processor/SequenceLoadSave.cpp) read and write them. Message thread.
namespace granular::state
{
enum SequenceFileResult : int
{
    sequenceDone = 0,
    sequenceUnreadable = 1, // not XML
    sequenceNotASequence = 2, // wrong root, missing attribute, bad version, marker or grid
    sequenceWriteFailed = 3,
};

// "Sequences" inside the user preset folder.
juce::File getSequenceFolder();

// The file a save writes: the chosen one, or its sibling with ".xml" appended
// when its extension is not "xml" (any case).
juce::File sequenceSaveTarget (const juce::File& chosen);

// The message of a result for the file (its name with extension); empty for 0.
juce::String makeSequenceMessage (int result, const juce::File& file);

// A non-empty message in an asynchronous warning box titled "Sequence".
void showSequenceMessage (const juce::String& message);

// How many markers the matching below takes for a number of distinct hits:
// its work grows with the markers times the square of the hits, so a file
// with a flood of markers is cut to its lowest before the matching; never
// fewer than the 16 a track keeps, and far more than any sequence carries on
// a sample with a usual number of hits.
size_t maxMarkersMatched (size_t hits) noexcept;

// Moves markers onto hits by a monotone minimum-cost matching: each marker
// either moves onto a hit (cost: the distance) or stays (cost 1.5), positions
// rising strictly. Without a strictly rising assignment the markers are kept.
// All of them take part, up to maxMarkersMatched (the lowest), so a marker
// above the 16 a track keeps can still move the ones below it.
std::vector<float> remapMarkersOntoHits (std::vector<float> markers, std::vector<float> hits);
} // namespace granular::state
