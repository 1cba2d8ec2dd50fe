// A marker edit on a waveform display bound to the processor as the editor
// binds it reaches the audio side: the processor keeps the markers and posts
// them, and the next block takes them over.
#include "panels/PanelTestSupport.h"

#include "displays/WaveformDisplay.h"
#include "editor/PanelFeeds.h"
#include "engine/Track.h"

using namespace vesmar::test;

namespace
{
struct MarkerEditPost : PanelTest
{
    int postedCount()
    {
        juce::AudioBuffer<float> buffer (2, 256);
        juce::MidiBuffer midi;
        processor->processBlock (buffer, midi);
        return processor->getEngine().track (0).posted.markerCount;
    }
};
} // namespace

TEST_F (MarkerEditPost, AltClickAndTheMarkerMenuPostTheMarkersToTheAudioSide)
{
    processor->setPlayConfigDetails (2, 2, 48000.0, 256);
    processor->prepareToPlay (48000.0, 256);
    granular::WaveformDisplay display (processor->getValueTreeState(), 0);
    display.feeds = granular::feeds::waveformDisplay (*processor);
    display.edits = granular::feeds::waveformEdits (*processor);
    display.setSize (400, 120);
    const auto alt = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::altModifier);

    for (const float x : { 200.0f, 100.0f })
    {
        display.mouseDown (mouseAt (display, { x, 60.0f }, false, alt));
        display.mouseUp (mouseAt (display, { x, 60.0f }));
    }
    ASSERT_EQ (processor->getTrackMarkers (0).size(), 2u);
    EXPECT_FLOAT_EQ (processor->getTrackMarkers (0)[0], 0.25f);
    EXPECT_EQ (postedCount(), 2);
    EXPECT_DOUBLE_EQ (processor->getEngine().track (0).posted.markers[1], 0.5);

    display.applyMarkerMenuResult (4, 0, 0.0f, 1.0f); // "Clear markers"
    EXPECT_TRUE (processor->getTrackMarkers (0).empty());
    EXPECT_EQ (postedCount(), 0);
}
