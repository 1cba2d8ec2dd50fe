// The track the editor edits reaches the engine: Play Sample plays that
// track's sample, and an internal transport start picks up that track's own
// clock. Driven through the editor's own actions (track switch, file drop,
// Play Sample) and the state reader, heard through processBlock.
#include "EditorTestSupport.h"
#include "processor/SoundMeasures.h"

#include "engine/Track.h"
#include "processor/PluginProcessor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 512;
constexpr double lowHz = 220.0; // the sample of track 1
constexpr double highHz = 1760.0; // the sample of track 2

class EditedTrackTest : public vesmar::test::EditorBoxTest
{
protected:
    void SetUp() override
    {
        EditorBoxTest::SetUp();
        processor->setPlayConfigDetails (2, 2, rate, blockSize);
        processor->prepareToPlay (rate, blockSize);
    }

    // A two-second sine as a WAV file.
    juce::File writeSine (const juce::String& name, double hz)
    {
        juce::AudioBuffer<float> sine (1, (int) (2.0 * rate));
        for (int i = 0; i < sine.getNumSamples(); ++i)
            sine.setSample (0, i, 0.5f * (float) std::sin (2.0 * vesmar::test::soundPi * hz * i / rate));
        const auto f = file (name);
        EXPECT_TRUE (vesmar::test::writeWav (f, sine, rate));
        return f;
    }

    // Renders `blocks` blocks and returns the left channel.
    std::vector<float> render (int blocks) { return vesmar::test::renderLeft (*processor, blocks, blockSize); }

    // Presses Play Sample and listens to a quarter second of the preview.
    std::vector<float> previewHeard()
    {
        editor->playSampleButton.setToggleState (true, juce::dontSendNotification);
        editor->playSampleButton.onClick();
        const auto heard = render (24);
        editor->playSampleButton.setToggleState (false, juce::dontSendNotification);
        editor->playSampleButton.onClick();
        render (4); // the fade out
        return heard;
    }

    // The energy near each sample's tone, from the preview's steady part.
    struct Bands
    {
        double low = 0.0;
        double high = 0.0;
    };
    static Bands bandsOf (const std::vector<float>& x)
    {
        const auto power = vesmar::test::powerSpectrum (x, 4096, x.size(), 2048);
        return { vesmar::test::spectrumBand (power, rate, lowHz - 40.0, lowHz + 40.0),
                 vesmar::test::spectrumBand (power, rate, highHz - 40.0, highHz + 40.0) };
    }

    void dropOn (int track, const juce::File& f)
    {
        editor->getTrackDisplays()[(size_t) track]->onFileDropped (f.getFullPathName());
    }

    void expectPreviewOf (int track, const char* why)
    {
        SCOPED_TRACE (why);
        const auto heard = previewHeard();
        EXPECT_GT (vesmar::test::peakOf (heard, 0, heard.size()), 0.1f) << "the preview is heard";
        const auto bands = bandsOf (heard);
        if (track == 0)
            EXPECT_GT (bands.low, 100.0 * bands.high);
        else
            EXPECT_GT (bands.high, 100.0 * bands.low);
    }
};
} // namespace

TEST_F (EditedTrackTest, PlaySampleOnTrackTwoPlaysItsSample)
{
    // The sample arrives by a drop on track 2's display, which switches to it.
    dropOn (1, writeSine ("high.wav", highHz));
    ASSERT_EQ (processor->activeTrack.load(), 1);
    ASSERT_EQ (processor->getEngine().track (0).analysis.current(), nullptr) << "track 1 holds no sample";
    expectPreviewOf (1, "only track 2 has a sample");
}

TEST_F (EditedTrackTest, PlaySamplePreviewsTheTrackTheEditorSwitchedTo)
{
    dropOn (0, writeSine ("low.wav", lowHz));
    dropOn (1, writeSine ("high.wav", highHz));
    expectPreviewOf (1, "editing track 2 after its drop");

    editor->keyPressed (juce::KeyPress ('1', {}, '1'));
    ASSERT_EQ (processor->activeTrack.load(), 0);
    expectPreviewOf (0, "the key 1 switched to track 1");

    editor->keyPressed (juce::KeyPress (juce::KeyPress::downKey));
    ASSERT_EQ (processor->activeTrack.load(), 1);
    expectPreviewOf (1, "the down arrow switched to track 2");
}

TEST_F (EditedTrackTest, ARestoredStatePreviewsTheTrackItWasSavedOn)
{
    dropOn (0, writeSine ("low.wav", lowHz));
    dropOn (1, writeSine ("high.wav", highHz));
    juce::MemoryBlock saved;
    processor->getStateInformation (saved);

    editor->selectTrack (0);
    expectPreviewOf (0, "before the restore, on track 1");
    processor->setStateInformation (saved.getData(), (int) saved.getSize());
    ASSERT_EQ (processor->activeTrack.load(), 1);
    expectPreviewOf (1, "the state was saved while editing track 2");
}

TEST_F (EditedTrackTest, AnInternalStartTakesTheEditedTracksOwnClock)
{
    // Tracks 1 and 2 play without a synchronised transport, each on its own
    // clock (120 BPM: 6000 samples a sixteenth); track 1 started 40 blocks
    // earlier. Switching Global Sync on starts the transport where the edited
    // track's clock stands.
    ASSERT_TRUE (processor->loadSampleIntoTrack (writeSine ("low.wav", lowHz), 0));
    ASSERT_TRUE (processor->loadSampleIntoTrack (writeSine ("high.wav", highHz), 1));
    set ("grainEnginePlaying", 1.0f);
    render (40);
    editor->selectTrack (1);
    set ("grainEnginePlaying", 1.0f);
    render (40);
    const auto& transport = processor->getEngine().transport;
    ASSERT_FALSE (transport.running);

    set ("globalSyncEnabled", 1.0f);
    render (1);
    ASSERT_TRUE (transport.running);
    const double secondTrack = 40.0 * blockSize / 6000.0, firstTrack = 80.0 * blockSize / 6000.0;
    EXPECT_NEAR (transport.anchorPosition, secondTrack, 1e-6) << "track 1's clock stands at " << firstTrack;
    EXPECT_EQ (transport.startCounter, 0) << "no new start: the transport joins a running clock";
}
