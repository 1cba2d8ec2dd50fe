#include "processor/PluginProcessor.h"

#include "engine/ParameterMirror.h"
#include "engine/Track.h"
#include "TrackProcessorFixture.h"
#include "params/ParameterNames.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

namespace
{
// Drives the processor the way a MIDI keyboard and a controller would: every
// message goes through processBlock.
class MidiHandling : public vesmar::test::TrackProcessorTest
{
protected:
    void SetUp() override
    {
        TrackProcessorTest::SetUp();
        processor->prepareToPlay (48000.0, 256);
        // "MIDI Keyboard Plays" is off by default; the keyboard tests want it on
        parameter ("midiControlEnabled").setValueNotifyingHost (1.0f);
    }

    void send (std::initializer_list<juce::MidiMessage> messages)
    {
        juce::MidiBuffer midi;
        for (const auto& m : messages)
            midi.addEvent (m, 0);
        juce::AudioBuffer<float> buffer (2, 256);
        processor->processBlock (buffer, midi);
    }
    static juce::MidiMessage on (int note, int channel = 1)
    {
        return juce::MidiMessage::noteOn (channel, note, (juce::uint8) 100);
    }
    static juce::MidiMessage off (int note, int channel = 1) { return juce::MidiMessage::noteOff (channel, note); }
    static juce::MidiMessage cc (int number, int value, int channel = 1)
    {
        return juce::MidiMessage::controllerEvent (channel, number, value);
    }
    std::array<int, 4> slots() const
    {
        std::array<int, 4> notes {};
        for (int k = 0; k < 4; ++k)
            notes[(size_t) k] = processor->getMidiNoteState().slots[(size_t) k].note;
        return notes;
    }
    juce::RangedAudioParameter& parameter (const char* id) { return *processor->getValueTreeState().getParameter (id); }
};

using Slots = std::array<int, 4>;
} // namespace

TEST_F (MidiHandling, FiveNotesStealTheOldestAndAReleasedSlotGoesBackToAHeldNote)
{
    send ({ on (60), on (62), on (64), on (65) });
    EXPECT_EQ (slots(), (Slots { 60, 62, 64, 65 }));
    send ({ on (67) });
    EXPECT_EQ (slots(), (Slots { 67, 62, 64, 65 }));
    send ({ off (67) });
    EXPECT_EQ (slots(), (Slots { 60, 62, 64, 65 })); // the lowest held note without a slot takes it

    // the slots reach the tracks as gates and transpositions
    const auto& g = processor->getEngine().track (0).grains;
    for (int k = 0; k < 4; ++k)
        EXPECT_TRUE (g.noteActive[k]);
    EXPECT_EQ (g.noteOffset[1], 2.0f);
    EXPECT_EQ (g.highestNoteSlot, 3);
}

TEST_F (MidiHandling, RepeatedNotesVelocityZeroAndChannelsAndAllNotesOff)
{
    send ({ on (60, 1), on (60, 9) }); // the channel never matters
    send ({ off (60) });
    EXPECT_EQ (slots()[0], 60); // two note-ons need two note-offs
    send ({ juce::MidiMessage::noteOn (3, 60, (juce::uint8) 0) }); // velocity 0 is a note-off
    EXPECT_EQ (slots()[0], -1);
    EXPECT_EQ (processor->getMidiNoteState().heldCount, 0);

    send ({ on (50), on (52) });
    processor->beginMidiLearn ("grainSizeMs");
    send ({ cc (123, 0) }); // all notes off clears the notes and is not learnt
    EXPECT_EQ (slots(), (Slots { -1, -1, -1, -1 }));
    EXPECT_FALSE (processor->completeMidiLearn());
    EXPECT_TRUE (processor->isMidiLearnArmed());

    const auto& g = processor->getEngine().track (2).grains;
    EXPECT_FALSE (g.noteActive[0]);
    // released at the start of this block, then aged by the grain job over its 256 samples
    EXPECT_EQ (g.noteReleaseAge[0], 256);
    EXPECT_TRUE (g.noteQuickRelease[0]);
}

TEST_F (MidiHandling, LearnMapsAControllerWithSoftPickup)
{
    auto& size = parameter ("grainSizeMs");
    size.setValueNotifyingHost (0.8f);
    const float start = size.getValue(); // 0.8 on the parameter's own grid
    processor->beginMidiLearn ("grainSizeMs");
    send ({ cc (20, 0) });
    ASSERT_TRUE (processor->completeMidiLearn());
    EXPECT_FALSE (processor->isMidiLearnArmed());

    // moving up from 0 in steps below the parameter's value changes nothing...
    for (int v = 10; v <= 95; v += 10)
    {
        send ({ cc (20, v) });
        EXPECT_EQ (size.getValue(), start) << v;
    }
    // ...until the controller reaches it
    send ({ cc (20, 105) });
    EXPECT_NEAR (size.getValue(), 105.0f / 127.0f, 0.01f);
    send ({ cc (20, 40) });
    EXPECT_NEAR (size.getValue(), 40.0f / 127.0f, 0.01f);

    // a controller value within the window of the parameter picks up at once
    parameter ("densityHz").setValueNotifyingHost (0.5f);
    processor->beginMidiLearn ("densityHz");
    send ({ cc (21, 64) });
    ASSERT_TRUE (processor->completeMidiLearn());
    send ({ cc (21, 65) });
    EXPECT_NEAR (parameter ("densityHz").getValue(), 65.0f / 127.0f, 0.01f);

    // learning the same target on another controller removes the first mapping
    processor->beginMidiLearn ("densityHz");
    send ({ cc (22, 1) });
    ASSERT_TRUE (processor->completeMidiLearn());
    EXPECT_EQ (processor->getMidiLearnSlot (21).targetId, juce::String());
    EXPECT_EQ (processor->getMidiLearnSlot (22).targetId, "densityHz");
}

TEST_F (MidiHandling, LearnTargetsThatNameNoParameterAndTrackVolumes)
{
    processor->beginMidiLearn ("noSuchParameter");
    send ({ cc (30, 1) });
    EXPECT_FALSE (processor->completeMidiLearn());
    EXPECT_FALSE (processor->isMidiLearnArmed());

    EXPECT_EQ (GranularSynthAudioProcessor::pseudoTargetKind ("@trackVol2"), 3);
    EXPECT_EQ (GranularSynthAudioProcessor::pseudoTargetKind ("@lastTouched"), 100);
    EXPECT_EQ (GranularSynthAudioProcessor::pseudoTargetKind ("@trackvol2"), 0);
    EXPECT_EQ (GranularSynthAudioProcessor::pseudoTargetKind ("@trackVol4"), 0);

    processor->beginMidiLearn (GranularSynthAudioProcessor::makeTrackVolumeTargetId (2));
    send ({ cc (31, 1) });
    ASSERT_TRUE (processor->completeMidiLearn());
    EXPECT_EQ (processor->getMidiLearnSlot (31).kind.load(), 3);

    // track 2 is not the active track: its mirror moves at once and the stored
    // value follows on the message thread
    auto& engine = processor->getEngine();
    const float start =
        granular::fader::positionFromDecibels (engine.readMirror (2, granular::slot::mainCloudVolumeDb));
    const int startValue = (int) std::round (start * 127.0f);
    send ({ cc (31, startValue) });
    send ({ cc (31, 20) });
    const float expected = granular::fader::decibelsFromPosition (20.0f / 127.0f);
    EXPECT_NEAR (engine.readMirror (2, granular::slot::mainCloudVolumeDb), expected, 0.01f);
    processor->applyPendingTrackVolumes();
    EXPECT_NEAR (processor->getTrackParameterValue (2, "mainCloudVolumeDb", 0.0f), expected, 0.01f);
}

TEST_F (MidiHandling, ATempoControllerMovesTheGlobalTempoWhileSyncIsOn)
{
    processor->beginMidiLearn ("bpm");
    send ({ cc (40, 0) });
    ASSERT_TRUE (processor->completeMidiLearn());
    parameter ("globalSyncEnabled").setValueNotifyingHost (1.0f);
    const float bpmBefore = parameter ("bpm").getValue();
    parameter ("globalBpm").setValueNotifyingHost (0.0f);
    send ({ cc (40, 1) });
    send ({ cc (40, 30) });
    EXPECT_NEAR (parameter ("globalBpm").getValue(), 30.0f / 127.0f, 0.01f);
    EXPECT_EQ (parameter ("bpm").getValue(), bpmBefore);
}

TEST_F (MidiHandling, WithMidiControlOffEveryTrackPlaysOneVoice)
{
    parameter ("midiControlEnabled").setValueNotifyingHost (0.0f);
    send ({ on (72) });
    const auto& g = processor->getEngine().track (1).grains;
    EXPECT_TRUE (g.noteActive[0]);
    EXPECT_EQ (g.noteOffset[0], 0.0f);
    EXPECT_FALSE (g.noteActive[1]);
}

TEST_F (MidiHandling, MappedControllersAndNotesAllocateNothing)
{
    processor->beginMidiLearn ("grainSizeMs");
    send ({ cc (20, 0) });
    ASSERT_TRUE (processor->completeMidiLearn());
    processor->beginMidiLearn (GranularSynthAudioProcessor::makeTrackVolumeTargetId (3));
    send ({ cc (21, 0) });
    ASSERT_TRUE (processor->completeMidiLearn());
    send ({ cc (20, 1), cc (21, 1) }); // first block outside the count

    juce::MidiBuffer midi;
    for (int i = 0; i < 40; ++i)
    {
        midi.addEvent (cc (20, i * 3), i * 6);
        midi.addEvent (cc (21, i * 3), i * 6 + 1);
        midi.addEvent (i % 2 == 0 ? on (40 + i) : off (40 + i - 1), i * 6 + 2);
    }
    juce::AudioBuffer<float> buffer (2, 256);
    vesmar::test::AllocationCounter allocations;
    processor->processBlock (buffer, midi);
    EXPECT_EQ (allocations.count(), 0u);
}
