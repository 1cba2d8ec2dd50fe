/*
 * Puts known values into the parameter tree, the engine's tracks and the MIDI clock, then reads
 * them back through the functions the editor gives its displays. The LFO feeds look up
 * processor->activeTrack on each call, so a test takes them once and then moves the edited track
 * or changes values under them. Knobs and their texts are brought up to date by
 * editor->timerCallback(), which the tests call by hand. The last tests cover the MIDI sync panel,
 * its dialog, and a run of ticks with the panels shown.
 */
#include "EditorTestSupport.h"

#include "engine/ParameterMirror.h"
#include "engine/Track.h"
#include "midisync/MidiClockSync.h"
#include "panels/MidiSyncPanel.h"
#include "processor/PluginProcessor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <vector>

namespace
{
using vesmar::test::EditorTest;
using Track = granular::core::Track;

class EditorDisplayFeedsTest : public EditorTest
{
protected:
    // Takes the plain value, such as 90 for bpm, and hands the parameter its 0 to 1 equivalent.
    // ASSERT_NE leaves only this helper, so after an unknown id the test itself runs on.
    void set (const char* id, float plain)
    {
        auto* p = processor->getValueTreeState().getParameter (id);
        ASSERT_NE (p, nullptr) << id;
        p->setValueNotifyingHost (p->convertTo0to1 (plain));
    }
    Track& track (int t) { return processor->getEngine().track (t); }
    // Sets the two tempi that go before the track's bpm parameter. 0 means there is none: with 0
    // and 133 the followed 133 counts, with 150 and 133 the shared 150, with 0 and 0 the bpm
    // parameter.
    void setTempi (int t, float syncTempo, float followedTempo)
    {
        processor->getEngine().exchangeMirror (t, granular::slot::globalTempo, syncTempo);
        track (t).snapshotState.leaderTempoShown.store (followedTempo);
    }
    // Any n but 0 gives LFO 2. Only the enable, rate and sync ids are passed; the feeds for steps,
    // tilt and trigger find theirs without help.
    granular::LfoScope::Feeds lfoFeeds (int n)
    {
        return n == 0 ? editor->lfoScopeFeeds (0, "lfoEnabled", "lfoRateHz", "lfoSyncEnabled", "lfoSyncDivision")
                      : editor->lfoScopeFeeds (1, "lfo2Enabled", "lfo2RateHz", "lfo2SyncEnabled", "lfo2SyncDivision");
    }
    // What a device refresh sets when the clock input is switched on and
    // names a device (a test processor opens no MIDI devices).
    void enableClockIn (bool on) { processor->getMidiClockSync().clockInWanted.store (on); }
    // True only when the component and its children both take clicks. A knob with just one of the
    // two switched off counts as locked.
    bool interceptsMouse (juce::Component& c)
    {
        bool self = false, children = false;
        c.getInterceptsMouseClicks (self, children);
        return self && children;
    }
};

// One row: what the tree and the engine hold for the edited track, and what
// the LFO 1 scope's rate feeds must then deliver.
struct LfoRateCase
{
    const char* name;
    bool globalSync, ownSync;
    float syncTempo, followedTempo, bpm, rateHz;
    int division;
    float rateFactor;
    // Cycles per second, and the length of a cycle in quarter-note beats, which is 0 when the LFO
    // runs free.
    double rate, beats;
    const char* rateText;
};

TEST_F (EditorDisplayFeedsTest, LfoRateFeedsFollowTempoDivisionAndRateFactor)
{
    // A synced rate is tempo / 60 / beats * factor: 133 / 60 / 0.5 * 1.5 = 6.65 Hz in the followed
    // row. Division 4 is one beat, 2 four beats and 5 half a beat; 9 is sixteen beats cut to two
    // thirds, 32 / 3. Free rows use rateHz times the factor: 4 * 1.5 = 6.
    const LfoRateCase cases[] = {
        { "own sync at the track BPM", false, true, 0.0f, 0.0f, 90.0f, 2.0f, 4, 1.0f, 1.5, 1.0, "1/4  TEMPO" },
        { "sync off", false, false, 0.0f, 0.0f, 90.0f, 3.0f, 4, 1.0f, 3.0, 0.0, "3.00 Hz" },
        { "global sync uses the shared tempo", true, false, 140.0f, 0.0f, 90.0f, 2.0f, 2, 1.0f, 140.0 / 60.0 / 4.0, 4.0,
          "1/1  TEMPO" },
        { "followed tempo with a modulated rate", false, true, 0.0f, 133.0f, 90.0f, 2.0f, 5, 1.5f,
          133.0 / 60.0 / 0.5 * 1.5, 0.5, "1/8  TEMPO  x1.50" },
        { "a tempo below 20 runs at 20", false, true, 0.0f, 10.0f, 90.0f, 2.0f, 4, 1.0f, 20.0 / 60.0, 1.0,
          "1/4  TEMPO" },
        { "a tiny factor adds no suffix", false, true, 0.0f, 0.0f, 120.0f, 2.0f, 4, 1.00005f, 2.0 * 1.00005f, 1.0,
          "1/4  TEMPO" },
        { "free rate times the factor", false, false, 0.0f, 0.0f, 120.0f, 4.0f, 4, 1.5f, 6.0, 0.0, "6.00 Hz" },
        { "triplet division", false, true, 0.0f, 0.0f, 120.0f, 2.0f, 9, 1.0f, 2.0 / (double) (32.0f / 3.0f),
          (double) (32.0f / 3.0f), "4/1T  TEMPO" },
    };
    // Index 2 rather than 0, so that a feed stuck on the first track would miss the values set
    // below.
    processor->activeTrack.store (2);
    const auto feeds = lfoFeeds (0);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        set ("globalSyncEnabled", c.globalSync ? 1.0f : 0.0f);
        set ("lfoSyncEnabled", c.ownSync ? 1.0f : 0.0f);
        set ("bpm", c.bpm);
        set ("lfoRateHz", c.rateHz);
        set ("lfoSyncDivision", (float) c.division);
        // Both tempi are written in each row, zeros included, or a row would inherit the tempo of
        // the one before.
        setTempi (2, c.syncTempo, c.followedTempo);
        track (2).modulation.lfo[0].rateMultiplier = c.rateFactor;
        EXPECT_NEAR (feeds.rate(), c.rate, 1.0e-4);
        EXPECT_NEAR (feeds.beatsPerCycle(), c.beats, 1.0e-6);
        EXPECT_EQ (feeds.rateText(), juce::String (c.rateText));
    }
}

TEST_F (EditorDisplayFeedsTest, LfoFeedsReadTheEditedTracksPublishedState)
{
    // Each value encodes its track and LFO, so a mix-up shows in the number: track index 3 with
    // LFO 2 gives level 1.4, phase 0.7 and, for its left view, step count 302.
    for (int t = 0; t < 4; ++t)
        for (int n = 0; n < 2; ++n)
        {
            auto& lfo = track (t).modulation.lfo[n];
            lfo.published.store (0.1f * (float) (t + 1) + (float) n);
            lfo.phaseUi = 0.05f * (float) (t + 1) + 0.5f * (float) n;
            lfo.holdUi = t == 3 && n == 1;
            // Four views per track: 0 and 1 are LFO 1 left and right, 2 and 3 are LFO 2 left and
            // right.
            for (int v = 0; v < 4; ++v)
                track (t).modulation.stepLatchViews[v].stepCount = 100 * t + v;
        }
    const auto one = lfoFeeds (0);
    const auto two = lfoFeeds (1);

    struct Case
    {
        // Indices out of range are held at the nearest track: -2 reads track 0 and 9 reads track
        // 3.
        int activeTrack, shownTrack;
    } const cases[] = { { 0, 0 }, { 3, 3 }, { 1, 1 }, { -2, 0 }, { 9, 3 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.activeTrack);
        processor->activeTrack.store (c.activeTrack);
        const int t = c.shownTrack;
        EXPECT_FLOAT_EQ (one.value(), 0.1f * (float) (t + 1));
        EXPECT_FLOAT_EQ (two.value(), 0.1f * (float) (t + 1) + 1.0f);
        EXPECT_FLOAT_EQ (one.phase(), 0.05f * (float) (t + 1));
        EXPECT_FLOAT_EQ (two.phase(), 0.05f * (float) (t + 1) + 0.5f);
        EXPECT_FALSE (one.held());
        EXPECT_EQ (two.held(), t == 3);
        // Channel 0 is the left view, any other channel the right one.
        EXPECT_EQ (one.stepLatch (0).stepCount, 100 * t + 0);
        EXPECT_EQ (one.stepLatch (-5).stepCount, 100 * t + 1);
        EXPECT_EQ (two.stepLatch (0).stepCount, 100 * t + 2);
        EXPECT_EQ (two.stepLatch (1).stepCount, 100 * t + 3);
    }
}

TEST_F (EditorDisplayFeedsTest, LfoParameterFeedsAndTriggerText)
{
    const auto feeds = lfoFeeds (1);
    set ("lfo2Enabled", 1.0f);
    set ("lfo2Steps", 6.0f);
    set ("lfo2Tilt", 0.25f);
    // Freeze alone is enough for running(); with freeze off and the grain engine stopped it is
    // false.
    set ("grainEnginePlaying", 0.0f);
    set ("freeze", 0.0f);
    EXPECT_TRUE (feeds.enabled());
    EXPECT_EQ (feeds.steps(), 6);
    EXPECT_FLOAT_EQ (feeds.tilt(), 0.25f);
    EXPECT_FALSE (feeds.running());
    set ("freeze", 1.0f);
    EXPECT_TRUE (feeds.running());

    struct Case
    {
        // Mode 1 writes TRIG and mode 2 HOLD, followed by the source as the track's number. Mode 0
        // or source 0 leaves the text empty.
        int mode, source;
        const char* text;
    } const cases[] = {
        { 1, 0, "" }, { 2, 4, "HOLD TRACK 4" }, { 1, 2, "TRIG TRACK 2" }, { 0, 3, "" }, { 2, 0, "" },
    };
    for (const auto& c : cases)
    {
        set ("lfo2TrigMode", (float) c.mode);
        set ("lfo2TrigSource", (float) c.source);
        EXPECT_EQ (feeds.triggerText(), juce::String (c.text)) << c.mode << " " << c.source;
    }
}

TEST_F (EditorDisplayFeedsTest, RandomFeedsDeliverThePublishedLoop)
{
    processor->activeTrack.store (1);
    auto& random = track (1).modulation.random;
    for (int i = 0; i < 32; ++i)
    {
        random.publishedLoop[i] = (float) i / 64.0f;
        // Every third entry, 0, 3, 6 and so on, is marked empty though a value is written there
        // too, so the flag and the value are checked apart.
        random.publishedValid[i] = i % 3 != 0;
    }
    random.publishedLastIndex = 7;
    // published comes out of output() and publishedOutput out of stepValue(); the two differ here
    // so that a swap would show.
    random.published.store (-0.4f);
    random.publishedOutput = 0.3f;
    track (0).modulation.random.published.store (0.9f);

    auto feeds = editor->randomScopeFeeds();
    struct LoopCase
    {
        // Slots outside 0 to 31 take the nearest entry: 40 reads entry 31, with the value 31 / 64
        // = 0.484, and -3 reads entry 0.
        int slot, entry;
    } const loops[] = { { 5, 5 }, { 40, 31 }, { -3, 0 }, { 31, 31 } };
    for (const auto& c : loops)
    {
        // Starts as the wrong answer, so the check below passes only if the feed writes the flag
        // itself.
        bool valid = ! (c.entry % 3 != 0);
        EXPECT_FLOAT_EQ (feeds.loopValue (c.slot, valid), (float) c.entry / 64.0f) << c.slot;
        EXPECT_EQ (valid, c.entry % 3 != 0) << c.slot;
    }
    EXPECT_EQ (feeds.loopIndex(), 7);
    EXPECT_FLOAT_EQ (feeds.output(), -0.4f);
    EXPECT_FLOAT_EQ (feeds.stepValue(), 0.3f);

    struct LengthCase
    {
        // The parameter holds a choice index, not a count: 3 stands for 16 steps.
        int index, steps;
    } const lengths[] = { { 0, 1 }, { 1, 4 }, { 2, 8 }, { 3, 16 }, { 4, 32 } };
    for (const auto& c : lengths)
    {
        set ("randomLength", (float) c.index);
        EXPECT_EQ (feeds.length(), c.steps) << c.index;
    }
    set ("randomRate", 11.0f);
    set ("randomBias", -0.5f);
    EXPECT_EQ (feeds.rate(), 11);
    EXPECT_FLOAT_EQ (feeds.bias(), -0.5f);

    // The scope the editor built gets the same loop: the slot now playing
    // shows the published step value, an empty slot nothing.
    editor->randomCard.scope->setBounds (0, 0, 300, 120);
    // Slot 7 shows the step value 0.3 and not its loop entry 7 / 64. Slot 3 is one of the empty
    // ones, as 3 % 3 is 0. The length was left at 32 steps above, so both lie inside the loop.
    editor->randomCard.scope->refresh();
    EXPECT_FLOAT_EQ (editor->randomCard.scope->shapedValue (7), 0.3f);
    EXPECT_FLOAT_EQ (editor->randomCard.scope->shapedValue (3), 0.0f);
}

TEST_F (EditorDisplayFeedsTest, EnvelopeTempoLevelAndSampleRateFeeds)
{
    struct TempoCase
    {
        const char* name;
        float syncTempo, followedTempo, bpm;
        double tempo;
    } const cases[] = {
        { "own BPM", 0.0f, 0.0f, 97.0f, 97.0 },
        { "shared sync tempo whatever bpm holds", 140.0f, 0.0f, 97.0f, 140.0 },
        { "followed track", 0.0f, 133.0f, 97.0f, 133.0 },
        { "sync tempo before the followed one", 150.0f, 133.0f, 97.0f, 150.0 },
    };
    processor->activeTrack.store (3);
    for (const auto& c : cases)
    {
        set ("bpm", c.bpm);
        setTempi (3, c.syncTempo, c.followedTempo);
        EXPECT_DOUBLE_EQ (editor->currentTempoFeed(), c.tempo) << c.name;
    }

    track (3).modulation.envelopes[0].publishedLevel.store (0.25f);
    track (3).modulation.envelopes[1].publishedLevel.store (0.75f);
    track (0).modulation.envelopes[0].publishedLevel.store (0.5f);
    EXPECT_FLOAT_EQ (editor->cloudEnvLevelFeed(), 0.25f);
    EXPECT_FLOAT_EQ (editor->cloudEnv2LevelFeed(), 0.75f);
    processor->activeTrack.store (0);
    EXPECT_FLOAT_EQ (editor->cloudEnvLevelFeed(), 0.5f);

    set ("grainEnginePlaying", 1.0f);
    EXPECT_TRUE (editor->grainEnginePlayingFeed());
    set ("grainEnginePlaying", 0.0f);
    EXPECT_FALSE (editor->grainEnginePlayingFeed());

    EXPECT_DOUBLE_EQ (editor->sampleRateFeed(), processor->getSampleRate());
    struct SyncCase
    {
        // Global sync alone makes an id count as synced, even one the tree does not have; without
        // it an unknown id reads as not synced.
        float globalSync, ownSync;
        const char* id;
        bool active;
    } const syncs[] = {
        { 0.0f, 1.0f, "lfoSyncEnabled", true },  { 0.0f, 0.0f, "lfoSyncEnabled", false },
        { 1.0f, 0.0f, "lfoSyncEnabled", true },  { 0.0f, 1.0f, "noSuchParameter", false },
        { 1.0f, 0.0f, "noSuchParameter", true },
    };
    for (const auto& c : syncs)
    {
        set ("globalSyncEnabled", c.globalSync);
        set ("lfoSyncEnabled", c.ownSync);
        EXPECT_EQ (GranularSynthAudioProcessorEditor::isSyncActive (processor->getValueTreeState(), c.id), c.active)
            << c.id << " " << c.globalSync << " " << c.ownSync;
    }
}

TEST_F (EditorDisplayFeedsTest, SyncedEnvelopeTimesFollowTheEditedTracksTempo)
{
    auto* attack = editor->findKnob ("cloudEnvAttackMs");
    ASSERT_NE (attack, nullptr);
    set ("cloudEnvSync", 1.0f);
    set ("cloudEnvSource", 0.0f);
    set ("cloudEnvSyncDivision", 4.0f);
    // Attack, decay and release count by their share of the sum: 1000 / (1000 + 2000 + 4000) is
    // one seventh, shown as 14 %. Division 4 makes the sum one beat long, 500 ms at 120 BPM, and a
    // seventh of that is 71 ms.
    set ("cloudEnvAttackMs", 1000.0f);
    set ("cloudEnvDecayMs", 2000.0f);
    set ("cloudEnvReleaseMs", 4000.0f);
    set ("bpm", 120.0f);
    processor->activeTrack.store (1);
    setTempi (1, 0.0f, 0.0f);
    // The knob's text takes over a new tempo on a tick, so each change of tempo here is followed
    // by one.
    editor->timerCallback();
    // A seventh of one beat: 71 ms at 120 BPM, 61 ms at a shared 140, 50 ms
    // when the followed track runs at 171.4.
    const auto dot = juce::String::fromUTF8 (" \xc2\xb7 ");
    EXPECT_EQ (attack->getTextFromValue (attack->getValue()), "14 %" + dot + "71 ms");
    setTempi (1, 140.0f, 0.0f);
    editor->timerCallback();
    EXPECT_EQ (attack->getTextFromValue (attack->getValue()), "14 %" + dot + "61 ms");
    setTempi (1, 0.0f, 171.4286f);
    editor->timerCallback();
    EXPECT_EQ (attack->getTextFromValue (attack->getValue()), "14 %" + dot + "50 ms");
}

TEST_F (EditorDisplayFeedsTest, WindowScopeShowsTheEditedTracksWindow)
{
    // The views hold type numbers: 2 appears as GAUSSIAN and 5 as SINC in the header. Only the
    // start is compared, so further text may follow the name.
    track (1).snapshotState.windowView.windowType.store (2);
    track (0).snapshotState.windowView.windowType.store (5);
    processor->activeTrack.store (1);
    editor->windowCard.scope->refreshTables();
    EXPECT_TRUE (editor->windowCard.scope->headerText().startsWith ("GAUSSIAN"));
    processor->activeTrack.store (0);
    editor->windowCard.scope->refreshTables();
    EXPECT_TRUE (editor->windowCard.scope->headerText().startsWith ("SINC"));
}

TEST_F (EditorDisplayFeedsTest, BpmKnobFollowsGlobalSyncAndTheExternalClock)
{
    auto* knob = editor->findKnob ("bpm");
    ASSERT_NE (knob, nullptr);
    set ("bpm", 90.0f);
    set ("globalBpm", 133.0f);
    set ("globalSyncEnabled", 0.0f);
    editor->timerCallback();
    EXPECT_DOUBLE_EQ (knob->getValue(), 90.0);

    set ("globalSyncEnabled", 1.0f);
    editor->timerCallback();
    EXPECT_DOUBLE_EQ (knob->getValue(), 133.0);
    // Goes through to the parameter at once. While Global Sync is on the knob belongs to
    // globalBpm, so the track's own bpm must stay at 90.
    knob->setValue (150.0, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (processor->getValueTreeState().getRawParameterValue ("globalBpm")->load(), 150.0f);
    EXPECT_FLOAT_EQ (processor->getValueTreeState().getRawParameterValue ("bpm")->load(), 90.0f);
    // Taken with the knob on globalBpm at 150, and compared at the end of the test once the knob
    // is back there.
    const auto ownText = knob->getTextFromValue (knob->getValue());

    // Clock input on without a tempo yet.
    enableClockIn (true);
    editor->timerCallback();
    EXPECT_EQ (knob->getTextFromValue (knob->getValue()), "EXT " + juce::String::fromUTF8 ("\xe2\x80\x93"));
    EXPECT_FALSE (interceptsMouse (*knob));

    auto& clock = processor->getMidiClockSync();
    clock.statusShownTempo.store (131.26f);
    clock.statusTempoLocked.store (true);
    editor->timerCallback();
    EXPECT_EQ (knob->getTextFromValue (knob->getValue()), "EXT 131.3");

    // Global Sync off under the clock: re-attached to bpm, and the external
    // text is back on the same tick.
    set ("globalSyncEnabled", 0.0f);
    editor->timerCallback();
    EXPECT_DOUBLE_EQ (knob->getValue(), 90.0);
    EXPECT_EQ (knob->getTextFromValue (knob->getValue()), "EXT 131.3");
    EXPECT_FALSE (interceptsMouse (*knob));

    // The clock input off: the parameter's own text and the mouse come back.
    set ("globalSyncEnabled", 1.0f);
    enableClockIn (false);
    editor->timerCallback();
    EXPECT_EQ (knob->getTextFromValue (knob->getValue()), ownText);
    EXPECT_TRUE (interceptsMouse (*knob));
}

// The panel the dialog shows, bound to the editor's processor's clock.
TEST_F (EditorDisplayFeedsTest, MidiSyncPanelReadsAndWritesTheClockSettings)
{
    auto& clock = processor->getMidiClockSync();
    // Comes before the panel's toggles store anything; the check for the midiSync key further down
    // relies on it.
    clock.setSettingsFile (processor->getUserSettings()); // as in the standalone set-up
    auto s = clock.getSettings();
    s.clockIn = true;
    s.followTransport = true;
    s.inputMultiplier = 0;
    s.clockOut = false;
    s.syncTest = true;
    clock.setSettings (s);

    auto panel = std::make_unique<granular::MidiSyncPanel> (clock);
    ASSERT_NE (panel, nullptr);
    EXPECT_EQ (panel->getWidth(), 560);
    // The height of one row is kept even when there are none: 32 + 336 = 368.
    EXPECT_EQ (panel->getHeight(), std::max (1, panel->getNumRows()) * 32 + 336);
    EXPECT_TRUE (panel->getClockInToggle().getToggleState());
    EXPECT_TRUE (panel->getStartStopInToggle().getToggleState());
    // ComboBox keeps id 0 for nothing selected, so the ids are the setting plus one: setting 0 is
    // id 1, and id 3 further down writes 2.
    EXPECT_EQ (panel->getInputMultiplierBox().getSelectedId(), 1);
    EXPECT_FALSE (panel->getClockOutToggle().getToggleState());
    EXPECT_TRUE (panel->getSyncTestToggle().getToggleState());
    EXPECT_EQ (panel->getInputDeviceBox().getTextWhenNothingSelected(), "choose a MIDI input");
    EXPECT_EQ (panel->getInputDeviceBox().getTextWhenNoChoicesAvailable(), "no MIDI inputs connected");

    // A toggle and a box of the panel write the clock's settings and store them.
    panel->getClockOutToggle().setToggleState (true, juce::dontSendNotification);
    panel->getClockOutToggle().onClick();
    EXPECT_TRUE (clock.getSettings().clockOut);
    panel->getInputMultiplierBox().setSelectedId (3, juce::sendNotificationSync);
    EXPECT_EQ (clock.getSettings().inputMultiplier, 2);
    panel->getSyncTestToggle().setToggleState (false, juce::dontSendNotification);
    panel->getSyncTestToggle().onClick();
    EXPECT_FALSE (clock.getSettings().syncTest);
    ASSERT_NE (processor->getUserSettings(), nullptr);
    EXPECT_TRUE (processor->getUserSettings()->containsKey ("midiSync"));

    // A fresh panel reads what the first one stored.
    auto again = std::make_unique<granular::MidiSyncPanel> (clock);
    EXPECT_TRUE (again->getClockOutToggle().getToggleState());
    EXPECT_EQ (again->getInputMultiplierBox().getSelectedId(), 3);
}

TEST_F (EditorDisplayFeedsTest, MidiSyncChoiceRaisesTheOpenDialog)
{
    // A dialog window that is not on the desktop stands in for the open one.
    auto* open = new juce::DialogWindow ("MIDI Sync", juce::Colours::grey, true, false);
    editor->midiSyncDialog = open;
    // Menu result 7 is the MIDI Sync entry. The pointer must stay the same, as a second dialog
    // would replace it.
    editor->onOptionsMenuResult (7, true);
    EXPECT_EQ (editor->midiSyncDialog.getComponent(), open);
    EXPECT_TRUE (open->isVisible());
    editor->showMidiSyncDialog();
    EXPECT_EQ (editor->midiSyncDialog.getComponent(), open);
    // The editor deletes the dialog it still holds.
    editor.reset();
}

TEST_F (EditorDisplayFeedsTest, TickWithEveryPanelVisiblePollsEveryFeed)
{
    editor->setSize (1040, 760);
    enableClockIn (true);
    const juce::Rectangle<int> area (0, 0, 300, 160);
    std::vector<juce::Component*> panels {
        editor->lfoCards[0].scope.get(),        editor->lfoCards[1].scope.get(),
        editor->randomCard.scope.get(),         editor->cloudEnvCards[0].display.get(),
        editor->cloudEnvCards[1].display.get(), editor->windowCard.scope.get(),
        editor->matrixCard.panel.get(),         editor->sequenceCard.sequencePanel.get(),
        editor->sequenceCard.chordsPanel.get(), editor->morphCard.pad.get(),
        editor->eqCurveDisplay.get(),           editor->scopeDisplay.get()
    };
    for (auto* c : panels)
    {
        ASSERT_NE (c, nullptr);
        c->setBounds (area);
        c->setVisible (true);
    }
    editor->timerCallback();

    // One tick plus one poll of every feed the displays read.
    auto tick = [this]
    {
        editor->timerCallback();
        editor->lfoCards[0].scope->refresh();
        editor->lfoCards[1].scope->refresh();
        editor->randomCard.scope->refresh();
        const double now = juce::Time::getMillisecondCounterHiRes();
        editor->cloudEnvCards[0].display->tick (now);
        editor->cloudEnvCards[1].display->tick (now);
        editor->windowCard.scope->refreshTables();
    };
    // Its cost against the 2 ms budget is measured by the editor tick
    // benchmark; here every panel just has to take its ticks.
    for (int i = 0; i < 60; ++i)
        tick();
    for (auto* c : panels)
        EXPECT_TRUE (c->isVisible());
}
} // namespace
