#pragma once

#include <JuceHeader.h>

#include <functional>

class GranularSynthAudioProcessor;

namespace granular
{
// Stand-in for one track's waveform display until the real display lands:
// the constructor, callbacks and editor-facing calls with their final names.
class WaveformDisplay : public juce::Component
{
public:
    WaveformDisplay (GranularSynthAudioProcessor& p, int trackIndex) : processor (&p), track (trackIndex)
    {
        isCurrent = (trackIndex == 0);
    }

    std::function<void (const juce::MouseEvent&)> onClick;
    std::function<void (const juce::String&)> onFileDropped;

    void setIsCurrentTrack (bool current)
    {
        if (current == isCurrent)
            return;
        isCurrent = current;
        repaint();
    }
    bool isCurrentTrack() const noexcept { return isCurrent; }

    void setBlockTimeText (const juce::String&, bool) {}
    void setCpuText (const juce::String&, bool) {}
    void showFlashMessage (const juce::String& title, const juce::String&, const juce::String&, bool)
    {
        lastFlashTitle = title;
    }
    void releaseFlashMessage (const juce::String&) {}
    juce::String lastFlashTitle;

    void mouseDown (const juce::MouseEvent& e) override
    {
        if (onClick)
            onClick (e);
    }

    void paint (juce::Graphics& g) override
    {
        g.setColour (juce::Colour (isCurrent ? 0xFFF1F2F4 : 0xFFE4E5E8));
        g.fillRoundedRectangle (getLocalBounds().toFloat(), 2.0f);
        g.setColour (juce::Colour (0xFF97999F));
        g.drawRoundedRectangle (getLocalBounds().toFloat().reduced (0.5f), 2.0f, 1.0f);
        g.setColour (juce::Colour (0xFF24262C));
        g.drawText ("Track " + juce::String (track + 1), getLocalBounds().reduced (8, 4),
                    juce::Justification::topLeft);
    }

private:
    GranularSynthAudioProcessor* processor;
    int track;
    bool isCurrent = false;
};
} // namespace granular
