/*
 * Keeps a page number limited to 0 or 1 and repaints when it changes, while the static queries
 * answer with constants.
 */
#pragma once

#include <JuceHeader.h>

#include <algorithm>

class GranularSynthAudioProcessor;

namespace granular
{
// Stand-in for the modulation matrix panel until it lands.
class ModMatrixPanel : public juce::Component
{
public:
    ModMatrixPanel (GranularSynthAudioProcessor& p, juce::MouseListener* editorListener)
        : processor (&p), listener (editorListener) {}

    // Truncates to whole pixels and never goes below 200: a unit of 30 gives 156, so 200, and a
    // unit of 68 gives 353.
    static int scaledHeight (int unit) { return std::max (200, (int) ((float) unit * 5.2f)); }
    void setPage (int newPage)
    {
        newPage = juce::jlimit (0, 1, newPage);
        if (newPage == page)
            return;
        page = newPage;
        repaint();
    }
    int getPage() const noexcept { return page; }
    static bool isStereoMotionActive (juce::AudioProcessorValueTreeState&) { return false; }
    static juce::String getRowName (int) { return {}; }

private:
    GranularSynthAudioProcessor* processor;
    juce::MouseListener* listener;
    int page = 0;
};
} // namespace granular
