/*
 * Works out a loop's tempo in BPM, trying the "acid" metadata first and falling back to a number
 * next to "bpm" in the file name. Both sources go through the same inclusive range check, so an
 * out-of-range value is passed over and the search goes on. The result is 0.0 when nothing fits.
 */
#include "state/LoopTempo.h"

#include "state/StateDocument.h"

namespace granular::state
{
namespace
{
bool inTempoRange (double v) noexcept { return v >= minimumLoopTempo && v <= maximumLoopTempo; }

bool isSeparator (juce::juce_wchar c) noexcept { return c == ' ' || c == '\t' || c == '_' || c == '-'; }

bool isDigit (juce::juce_wchar c) noexcept { return c >= '0' && c <= '9'; }

// The numeric value of a run of decimal digits, saturating far above the range.
double digitValue (const juce::String& text, int from, int to) noexcept
{
    double v = 0.0;
    for (int i = from; i < to; ++i)
        v = juce::jmin (v * 10.0 + (double) (text[i] - '0'), 1.0e9);
    return v;
}
} // namespace

double loopTempoFromName (const juce::String& fileName)
{
    // Without a backslash the whole string is kept; lower-casing lets "BPM" match too.
    const auto name = fileName.fromLastOccurrenceOf ("\\", false, false).toLowerCase();
    const int length = name.length();
    for (int i = name.indexOf ("bpm"); i >= 0; i = name.indexOf (i + 1, "bpm"))
    {
        // Digits before "bpm" win over digits after it: in "loop_120_bpm", j steps back over the
        // underscore and k to the 1, giving 120.
        int j = i;
        while (j > 0 && isSeparator (name[j - 1]))
            --j;
        int k = j;
        while (k > 0 && isDigit (name[k - 1]))
            --k;
        if (k < j && inTempoRange (digitValue (name, k, j)))
            return digitValue (name, k, j);

        j = i + 3;
        while (j < length && isSeparator (name[j]))
            ++j;
        k = j;
        while (k < length && isDigit (name[k]))
            ++k;
        if (j < k && inTempoRange (digitValue (name, j, k)))
            return digitValue (name, j, k);
    }
    return 0.0;
}

double findLoopTempo (const juce::StringPairArray& metadata, double seconds, const juce::String& fileName)
{
    const int oneShot = metadata.getValue ("acid one shot", "0").getIntValue();
    const auto beatsText = metadata.getValue ("acid beats", {});
    const auto tempoText = metadata.getValue ("acid tempo", {});
    const int beats = beatsText.isNotEmpty() ? beatsText.getIntValue() : 0;
    // A set one-shot flag or a beat count of 0 or 1 rules out the tempo text as well, leaving only
    // the name.
    if (oneShot == 0 && ! (beatsText.isNotEmpty() && (beats == 0 || beats == 1)))
    {
        if (tempoText.isNotEmpty())
        {
            const double v = granular::state::numberFromText (tempoText);
            if (inTempoRange (v))
                return v;
        }
        if (beatsText.isNotEmpty() && seconds > 0.0 && beats >= 2)
        {
            // For example, 8 beats in 4 seconds give 120.
            const double v = (double) beats * 60.0 / seconds;
            if (inTempoRange (v))
                return v;
        }
    }
    return loopTempoFromName (fileName);
}
} // namespace granular::state
