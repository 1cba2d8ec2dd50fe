// Sequence files: the folder, the save target, the messages and the marker
// matching a load does (message thread).
#include "state/SequenceFiles.h"

#include "core/ParameterSnapshot.h"
#include "platform/MessageBoxSink.h"
#include "platform/OutsideText.h"
#include "state/PresetFiles.h"

#include <algorithm>
#include <cmath>

namespace granular::state
{
juce::File getSequenceFolder() { return presets::getUserPresetFolder().getChildFile ("Sequences"); }

juce::File sequenceSaveTarget (const juce::File& chosen)
{
    // The whole name is kept before the ending: "take.v2" is saved as "take.v2.xml", not
    // "take.xml".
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
        // sequenceDone and unknown results give an empty text, which showSequenceMessage takes as
        // nothing to show.
        default: return {};
    }
}

void showSequenceMessage (const juce::String& message)
{
    if (message.isNotEmpty())
        platform::showWarningBox ("Sequence", message);
}

size_t maxMarkersMatched (size_t hits) noexcept
{
    // Never fewer than the markers a track keeps; else as many as the work of
    // those on the most hits a sample can give (one per 20 ms over 60 s)
    // allows, in tables of at most a million entries.
    constexpr size_t keptMarkers = core::ParameterSnapshot::maxMarkers;
    constexpr size_t mostChoices = 3000 + 1;
    constexpr size_t steps = keptMarkers * mostChoices * mostChoices;
    constexpr size_t entries = 1 << 20;
    const size_t choices = hits + 1;
    // For 100 hits there are 101 choices: the work allows 14125 markers and the tables 10381, so
    // 10381 is the limit. For 3000 hits the work allows exactly 16. The extra choice for staying
    // also keeps the divisor above zero when there are no hits.
    return std::max (keptMarkers, std::min (steps / (choices * choices), entries / choices));
}

// Solved marker by marker in a table over all choices. Markers {1.0, 1.3} with the hit {1.1}:
// moving the first costs 0.1 + 1.5 = 1.6, moving the second 1.5 + 0.2 = 1.7, and both cannot take
// the same hit, so the result is {1.1, 1.3}.
std::vector<float> remapMarkersOntoHits (std::vector<float> m, std::vector<float> h)
{
    std::sort (h.begin(), h.end());
    // Duplicates go before the hits are counted, as the count sets both the marker limit and the
    // table width.
    h.erase (std::unique (h.begin(), h.end()), h.end());
    const size_t kept = std::min (m.size(), maxMarkersMatched (h.size()));
    std::partial_sort (m.begin(), m.begin() + (std::ptrdiff_t) kept, m.end());
    m.resize (kept);
    const size_t M = m.size();
    const size_t K = h.size();
    if (M == 0 || K == 0)
        return m;

    constexpr double unreachable = 1.0e30;
    const size_t choices = K + 1;
    // Choice k below K is hit k; choice K means the marker stays where it is.
    auto position = [&] (size_t j, size_t k) { return k < K ? h[k] : m[j]; };
    auto cost = [&] (size_t j, size_t k) { return k < K ? std::abs ((double) m[j] - (double) h[k]) : 1.5; };

    // total[j * choices + k] is the least cost of placing markers 0 to j with marker j on choice
    // k; back holds the choice of marker j - 1 that gave it.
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
                // A predecessor counts only if it was reachable itself and lies strictly below p;
                // this is what keeps two markers off one hit.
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
    // Happens when no strict rise exists, as with markers {0.5, 0.5} and the hit {0.5}. The
    // markers come back sorted and cut to the limit.
    if (kStar < 0)
        return m;

    std::vector<float> result (M);
    int k = kStar;
    for (size_t j = M; j-- > 0;)
    {
        result[j] = position (j, (size_t) k);
        // For the first marker this is -1, but the loop ends before it is used as an index.
        k = back[j * choices + (size_t) k];
    }
    return result;
}
} // namespace granular::state
