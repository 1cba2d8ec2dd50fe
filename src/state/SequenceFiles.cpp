// Sequence files: loading one into the active track (markers moved onto the
// present sample's hits when it was made on another) and saving (message thread).
#include "state/SequenceFiles.h"

#include "processor/PluginProcessor.h"

#include "analysis/SampleAnalysis.h"
#include "engine/Track.h"
#include "platform/CheckedFileWriter.h"
#include "platform/MessageBoxSink.h"
#include "platform/OutsideText.h"
#include "state/PatternStrings.h"
#include "state/PresetFiles.h"
#include "state/StateDocument.h"

#include <algorithm>
#include <cmath>

namespace granular::state
{
juce::File getSequenceFolder() { return presets::getUserPresetFolder().getChildFile ("Sequences"); }

juce::File sequenceSaveTarget (const juce::File& chosen)
{
    if (chosen.getFileExtension().equalsIgnoreCase (".xml"))
        return chosen;
    return chosen.getSiblingFile (chosen.getFileName() + ".xml");
}

juce::String makeSequenceMessage (int result, const juce::File& file)
{
    // A name that is not valid text is not shown.
    const bool nameShown = granular::platform::isValidUtf8 (file.getFullPathName());
    const auto quoted = nameShown ? "\"" + file.getFileName() + "\"" : juce::String ("the sequence file");
    switch (result)
    {
        case sequenceUnreadable: return "Could not read " + quoted + ".";
        case sequenceNotASequence:
            return (nameShown ? quoted : juce::String ("The file")) + " is not a Vesmar sequence. Nothing was changed.";
        case sequenceWriteFailed: return "Could not write " + quoted + ". Nothing was saved.";
        default: return {};
    }
}

void showSequenceMessage (const juce::String& message)
{
    if (message.isNotEmpty())
        platform::showWarningBox ("Sequence", message);
}

std::vector<float> remapMarkersOntoHits (std::vector<float> m, std::vector<float> h)
{
    std::sort (m.begin(), m.end());
    std::sort (h.begin(), h.end());
    h.erase (std::unique (h.begin(), h.end()), h.end());
    const size_t M = m.size();
    const size_t K = h.size();
    if (M == 0 || K == 0)
        return m;

    constexpr double unreachable = 1.0e30;
    const size_t choices = K + 1;
    auto position = [&] (size_t j, size_t k) { return k < K ? h[k] : m[j]; };
    auto cost = [&] (size_t j, size_t k) { return k < K ? std::abs ((double) m[j] - (double) h[k]) : 1.5; };

    std::vector<double> total (M * choices, unreachable);
    std::vector<int> back (M * choices, -1);
    for (size_t k = 0; k < choices; ++k)
        total[k] = cost (0, k);
    for (size_t j = 1; j < M; ++j)
        for (size_t k = 0; k < choices; ++k)
        {
            const float p = position (j, k);
            double best = unreachable;
            int bestL = -1;
            for (size_t l = 0; l < choices; ++l)
            {
                const double previous = total[(j - 1) * choices + l];
                if (! (previous < unreachable) || ! (position (j - 1, l) < p))
                    continue;
                const double sum = previous + cost (j, k);
                if (sum < best)
                {
                    best = sum;
                    bestL = (int) l;
                }
            }
            if (bestL >= 0)
            {
                total[j * choices + k] = best;
                back[j * choices + k] = bestL;
            }
        }

    int kStar = -1;
    double smallest = unreachable;
    for (size_t k = 0; k < choices; ++k)
        if (total[(M - 1) * choices + k] < smallest)
        {
            smallest = total[(M - 1) * choices + k];
            kStar = (int) k;
        }
    if (kStar < 0)
        return m;

    std::vector<float> result (M);
    int k = kStar;
    for (size_t j = M; j-- > 0;)
    {
        result[j] = position (j, (size_t) k);
        k = back[j * choices + (size_t) k];
    }
    return result;
}
} // namespace granular::state

namespace st = granular::state;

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
        if (! item.containsOnly ("0123456789.-eE+"))
            return st::sequenceNotASequence;
        const auto value = (float) granular::state::numberFromText (item);
        if (! std::isfinite (value))
            return st::sequenceNotASequence;
        markers.push_back (juce::jlimit (0.0f, 1.0f, value));
    }
    // Only the 16 lowest are kept, so only they take part in the matching.
    const size_t kept = std::min<size_t> (markers.size(), 16);
    std::partial_sort (markers.begin(), markers.begin() + (std::ptrdiff_t) kept, markers.end());
    markers.resize (kept);

    if (! parseSequenceGrid (t, xml->getStringAttribute ("grid")))
        return st::sequenceNotASequence;

    if (const auto* analysis = engine.track (t).analysis.current())
    {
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
    root.setAttribute ("sampleFrames", analysis != nullptr ? analysis->sourceBuffer.getNumSamples() : -1);

    // Written beside the target and moved over it only when all of it is on disk.
    if (! granular::platform::replaceFileWithXml (file, root))
        return st::sequenceWriteFailed;
    return st::sequenceDone;
}
