// Sequence files as the processor loads and saves them: one into the active
// track (markers moved onto the present sample's hits when it was made on
// another), the active track's as one (message thread).
#include "processor/PluginProcessor.h"

#include "analysis/SampleAnalysis.h"
#include "engine/Track.h"
#include "platform/CheckedFileWriter.h"
#include "state/PatternStrings.h"
#include "state/PresetFiles.h"
#include "state/SequenceFiles.h"
#include "state/StateDocument.h"

#include <algorithm>
#include <cmath>

namespace st = granular::state;

// Loading checks the XML in stages and returns a status code at the first failure: tag, version
// and grid attribute, then each marker, then the grid. Markers collect in a local vector, so a bad
// one ends the load before the grid or the markers of the track are touched. Saving writes the
// same attributes back, along with the sample's name and frame count, which a later load compares
// to decide whether the marker positions still fit.
int GranularSynthAudioProcessor::loadSequenceFile (const juce::File& file)
{
    if (file.getFullPathName().isEmpty())
        return st::sequenceDone;
    const int t = juce::jlimit (0, numTracks - 1, activeTrack.load());

    const auto xml = granular::presets::readXmlFile (file);
    if (xml == nullptr)
        return st::sequenceUnreadable;
    if (! xml->getTagName().equalsIgnoreCase ("VESMAR_SEQUENCE") || ! xml->hasAttribute ("grid")
        || ! xml->hasAttribute ("version") || st::leadingInteger (xml->getStringAttribute ("version")) < 1)
        return st::sequenceNotASequence;

    std::vector<float> markers;
    for (const auto& piece : st::splitAt (xml->getStringAttribute ("markers"), ','))
    {
        const auto item = piece.trim();
        if (item.isEmpty())
            continue;
        // Keeps words such as "nan" or "inf" away from the number parser; one bad item rejects the
        // whole file, while empty items between commas are skipped.
        if (! item.containsOnly ("0123456789.-eE+"))
            return st::sequenceNotASequence;
        const auto value = (float) granular::state::numberFromText (item);
        // Text such as 1e99 passes the character test but does not fit a float.
        if (! std::isfinite (value))
            return st::sequenceNotASequence;
        markers.push_back (juce::jlimit (0.0f, 1.0f, value));
    }
    if (! parseSequenceGrid (t, xml->getStringAttribute ("grid")))
        return st::sequenceNotASequence;

    // Without an analysis there are no hits to move onto, so the markers stay as stored.
    if (const auto* analysis = engine.track (t).analysis.current())
    {
        // Name and length must both match. A missing sampleFrames reads as -1, which no real
        // length equals, so such markers are remapped.
        const bool sameSample = xml->getStringAttribute ("sampleName") == trackSampleNames[(size_t) t]
                                && st::leadingInteger (xml->getStringAttribute ("sampleFrames", "-1"))
                                       == (std::int64_t) analysis->sourceBuffer.getNumSamples();
        if (! sameSample)
            markers = st::remapMarkersOntoHits (std::move (markers), getSampleHitPositions (t, 0.0f, 1.0f));
    }
    setTrackMarkers (t, std::move (markers));
    return st::sequenceDone;
}

int GranularSynthAudioProcessor::saveSequenceFile (const juce::File& chosen)
{
    if (chosen.getFullPathName().isEmpty())
        return st::sequenceDone;
    const auto file = st::sequenceSaveTarget (chosen);
    const int t = juce::jlimit (0, numTracks - 1, activeTrack.load());

    juce::XmlElement root ("VESMAR_SEQUENCE");
    root.setAttribute ("version", 1);
    root.setAttribute ("grid", st::formatSequenceGrid (trackPatterns[(size_t) t]));
    juce::StringArray markers;
    for (float v : trackMarkers[(size_t) t])
        markers.add (st::formatFloat (v));
    root.setAttribute ("markers", markers.joinIntoString (","));
    root.setAttribute ("sampleName", trackSampleNames[(size_t) t]);
    const auto* analysis = engine.track (t).analysis.current();
    // -1 records that no sample was analysed, so loading this onto a track with one remaps the
    // markers.
    root.setAttribute ("sampleFrames", analysis != nullptr ? analysis->sourceBuffer.getNumSamples() : -1);

    // Written beside the target and moved over it only when all of it is on disk.
    if (! granular::platform::replaceFileWithXml (file, root))
        return st::sequenceWriteFailed;
    return st::sequenceDone;
}
