#pragma once

#include <JuceHeader.h>

#include <algorithm>

class GranularSynthAudioProcessor;

namespace granular
{
// Stand-in for the master panel until it lands: only the section geometry the
// editor reads to place its SPACE and DYNAMICS knobs.
class MasterPanel : public juce::Component
{
public:
    explicit MasterPanel (GranularSynthAudioProcessor& p) : processor (&p) {}

    int knobExtent = 0;
    int knobWidth = 0;
    juce::Rectangle<int> masterSection, spaceSection, dynamicsSection, spaceKnobArea, dynamicsKnobArea;

    void resized() override
    {
        const int W = getWidth(), H = getHeight();
        const int secH = std::max (0, knobExtent) + 26;
        const int hd = std::min (H, secH);
        dynamicsSection = { 0, H - hd, W, hd };
        int rest = std::max (0, dynamicsSection.getY() - 3);
        const int hs = std::min (rest, secH);
        spaceSection = { 0, rest - hs, W, hs };
        rest = std::max (0, spaceSection.getY() - 3);
        masterSection = { 0, 0, W, rest };
        dynamicsKnobArea = { 12, dynamicsSection.getY() + 22, std::max (0, W - 24),
                             dynamicsSection.getHeight() > 22 ? std::max (0, dynamicsSection.getHeight() - 26) : 0 };
        const int cH = spaceSection.getHeight() > 22 ? std::max (0, spaceSection.getHeight() - 26) : 0;
        const int cW = std::max (0, W - 24);
        const int knobs = std::min ({ 2 * std::max (1, knobWidth), std::max (0, W - 124), cW });
        spaceKnobArea = { W <= 24 ? 12 - knobs : W - 12 - knobs, spaceSection.getY() + 22, knobs, cH };
    }

    void paint (juce::Graphics& g) override
    {
        g.setColour (juce::Colour (0xFFD4D4D4));
        for (auto r : { masterSection, spaceSection, dynamicsSection })
            g.fillRoundedRectangle (r.toFloat(), 2.0f);
    }

private:
    GranularSynthAudioProcessor* processor;
};
} // namespace granular
