/*
 * Drives the chords panel against a real processor, whose per-track walk state is the meeting
 * point of both sides. Most tests fill that state with publishWalk, build the panel, then call
 * timerCallback by hand after each later change, since the panel catches up on a tick. Clicks
 * travel the other way: the panel posts requests into the walk's atomics, where the tests read
 * them. The last test closes the circle by running audio blocks, so that the engine itself takes
 * the request and the panel shows the result. Plain tests of chord names, numerals and packed slot
 * codes come first.
 */
#include "panels/PanelTestSupport.h"

#include "harmony/ChordCode.h"
#include "engine/Track.h"
#include "harmony/TrackHarmony.h"
#include "panels/ChordsPanel.h"
#include "editor/PanelFeeds.h"

using namespace granular;
using namespace vesmar::test;

namespace
{
harmony::ChordView view (std::initializer_list<int> intervals, int quality, bool intervalBuilt)
{
    harmony::ChordView v;
    // There is no bound check here, unlike in slotCode, so the list has to fit into the view's
    // array. rootDegree keeps its default, and callers set it when a numeral depends on it.
    for (const int i : intervals)
        v.intervals[v.count++] = i;
    v.quality = quality;
    v.intervalBuilt = intervalBuilt;
    return v;
}

std::int32_t slotCode (int root, int quality, std::initializer_list<int> intervals, bool intervalBuilt = false)
{
    harmony::Chord c;
    c.rootPitchClass = root;
    c.quality = quality;
    c.fixedShape = intervalBuilt;
    // Intervals beyond the size of the array are dropped, so a caller may pass a longer list than
    // a chord can hold.
    for (const int i : intervals)
        if (c.count < (int) std::size (c.intervals))
            c.intervals[c.count++] = i;
    return (std::int32_t) harmony::makeSlotSummary (c);
}

TEST (ChordNames, FollowTheListedTests)
{
    struct Case
    {
        harmony::ChordView v;
        const char* name;
    };
    // The first eleven rows are interval-built chords, where the intervals alone pick the name. In
    // the others the quality picks the family and the added notes refine it: { 0, 3, 6 } with
    // quality 2 is "Dim", a 10 on top makes it "m7b5" and a 9 "Dim 7". An empty list and a shape
    // without a match both come out as "Open".
    const Case cases[] = {
        { view ({ 0, 7 }, 4, true), "Fifth" },
        { view ({ 0, 12 }, 4, true), "Octave" },
        { view ({ 0, 3 }, 4, true), "Min 3rd" },
        { view ({ 0, 4 }, 4, true), "Maj 3rd" },
        { view ({ 0, 5 }, 4, true), "Fourth" },
        { view ({ 0, 6 }, 4, true), "Tritone" },
        { view ({ 0, 7, 12 }, 4, true), "Power" },
        { view ({ 0, 2, 7 }, 4, true), "Sus2" },
        { view ({ 0, 5, 7 }, 4, true), "Sus4" },
        { view ({ 0, 5, 10 }, 4, true), "7sus4" },
        { view ({}, 4, true), "Open" },
        { view ({ 0, 4, 7 }, 0, false), "Major" },
        { view ({ 0, 3, 7 }, 1, false), "Minor" },
        { view ({ 0, 3, 6 }, 2, false), "Dim" },
        { view ({ 0, 4, 8 }, 3, false), "Aug" },
        { view ({ 0, 5, 7 }, 4, false), "Sus4" },
        { view ({ 0, 2, 7 }, 4, false), "Sus2" },
        { view ({ 0, 4, 7, 10 }, 0, false), "Dom 7" },
        { view ({ 0, 4, 7, 11 }, 0, false), "Maj 7" },
        { view ({ 0, 4, 7, 11, 14 }, 0, false), "Maj 9" },
        { view ({ 0, 4, 7, 10, 14 }, 0, false), "Dom 9" },
        { view ({ 0, 3, 7, 10 }, 1, false), "Min 7" },
        { view ({ 0, 3, 7, 11 }, 1, false), "mMaj 7" },
        { view ({ 0, 3, 6, 10 }, 2, false), "m7b5" },
        { view ({ 0, 3, 6, 9 }, 2, false), "Dim 7" },
        { view ({ 0, 4, 8, 11 }, 3, false), "Maj 7#5" },
        { view ({ 0, 4, 8, 10 }, 3, false), "Aug 7" },
        { view ({ 0, 5, 7, 10 }, 4, false), "7sus4" },
        { view ({ 0, 5, 7, 10, 14 }, 4, false), "9sus4" },
        { view ({ 0, 2, 7, 10 }, 4, false), "7sus2" },
        { view ({ 0, 4, 9, 11 }, 4, false), "Open" },
    };
    for (const auto& c : cases)
        EXPECT_STREQ (ChordsPanel::chordName (c.v), c.name) << c.name;
}

TEST (ChordNames, NumeralsAndSlotCodes)
{
    // Six intervals go in, and the view that comes back holds the first five, so 17 is lost and
    // intervals[4] is 14.
    const auto v = harmony::unpackSlotChordCode (slotCode (9, 1, { 0, 3, 7, 10, 14, 17 }));
    EXPECT_EQ (v.count, 5); // drawn with at most five notes
    EXPECT_EQ (v.rootDegree, 9);
    EXPECT_EQ (v.intervals[4], 14);
    // Degree 9 with quality 1 reads "vi": the case of the numeral follows the quality. Quality 2
    // adds "o" to the lower-case form and quality 3 adds "+" to the upper-case one, and a degree
    // outside the major scale gets a flat, so 8 becomes "bVI+".
    EXPECT_EQ (ChordsPanel::numeralText (v), "vi");
    EXPECT_EQ (ChordsPanel::numeralText (view ({ 0, 3, 6 }, 2, false)), "io");
    auto aug = view ({ 0, 4, 8 }, 3, false);
    aug.rootDegree = 8;
    EXPECT_EQ (ChordsPanel::numeralText (aug), "bVI+");
}

struct ChordsPanelTest : PanelTest
{
    std::unique_ptr<ChordsPanel> make (int w = 720, int h = 420)
    {
        auto p = std::make_unique<ChordsPanel> (feeds::chordsPanel (*processor), state());
        p->setSize (w, h);
        return p;
    }

    // This is the engine's own state for the track and not a copy, so a test can play the walk's
    // part by storing into it, and can read what a click posted.
    harmony::TrackHarmonyState& walk (int t = 0) { return processor->getEngine().track (t).harmony.walk; }

    // Plays the part of a running walk by filling all eight slots, whatever the length, and then
    // the loop length and current slot. uiValid comes last, so the flag goes up when the rest is
    // in place. Call it before make() if the test expects the panel to show the walk without a
    // tick.
    void publishWalk (int t, int length, int current)
    {
        auto& w = walk (t);
        static const int roots[8] = { 0, 5, 7, 9, 2, 4, 11, 0 };
        for (int i = 0; i < 8; ++i)
            w.slotSummaries[i].store ((std::uint32_t) slotCode (roots[i], i == 3 ? 1 : 0, { 0, 4, 7 }));
        w.lengthOut.store (length);
        w.curSlotOut.store (current);
        w.uiValid.store (true);
    }

    void click (ChordsPanel& p, int slot, juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier)
    {
        p.mouseDown (mouseAt (p, p.chordSlotBounds (slot).getCentre().toFloat(), false, mods));
    }
};

TEST_F (ChordsPanelTest, WalkOffShowsTheStaticHomeChordAndIgnoresClicks)
{
    auto p = make();
    EXPECT_EQ (p->statusText(), "Walk Off: Home only");
    EXPECT_EQ (p->getUsedSlots(), 1);
    EXPECT_EQ (p->getShownTrack(), -1);
    EXPECT_NE (p->getSlotCode (0), 0);
    EXPECT_EQ (p->getSlotCode (1), 0);
    click (*p, 0, juce::ModifierKeys::rightButtonModifier);
    // -1 means that no request is waiting, so it is what an ignored click has to leave behind.
    EXPECT_EQ (walk().auditionRequest.load(), -1);
    EXPECT_EQ (raw ("walkLock"), 0.0f);
    const auto image = render (*p);
    savePng (image, "panels_chords_home.png");
}

TEST_F (ChordsPanelTest, AnotherTracksWalkIsShownWithTheFollowMode)
{
    // Tracks count from 0 in the engine and from 1 in the status text, so leader 2 reads "Track
    // 3".
    processor->getEngine().harmonyLeader = 2;
    publishWalk (2, 4, 1);
    auto p = make();
    EXPECT_EQ (p->getShownTrack(), 2);
    EXPECT_EQ (p->statusText(), "Track 3 walks; Follow joins it");
    setPlain ("walkFollow", 2.0f);
    p->timerCallback();
    EXPECT_EQ (p->statusText(), "Follows Track 3 (Chord)");
    click (*p, 1);
    // While another track's walk is on show, a click must reach neither that track nor track 0.
    EXPECT_EQ (walk (2).auditionRequest.load(), -1);
    EXPECT_EQ (walk (0).auditionRequest.load(), -1);
}

TEST_F (ChordsPanelTest, ShiftClicksBuildTheOrderAndPostIt)
{
    setPlain ("walkLength", 1.0f);
    publishWalk (0, 4, 0);
    auto p = make();
    EXPECT_EQ (p->getShownTrack(), 0);
    EXPECT_EQ (p->statusText(), "Track 1 walks");
    EXPECT_NEAR (p->label (1).getAlpha(), 1.0f, 0.01f); // Length active without an order

    const auto shift = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::shiftModifier);
    click (*p, 2, shift);
    click (*p, 0, shift);
    // The order is packed as one hex digit per slot, counted from 1, and a new slot is appended as
    // the lowest digit. Clicking slot 2 gives 0x3, then slot 0 gives 0x3 * 16 + 1 = 0x13, which
    // the status shows as "3 > 1".
    EXPECT_EQ (walk().orderCode.load(), 0x13u);
    EXPECT_EQ (p->getOrderList(), 0x13u);
    EXPECT_EQ (p->statusText(), "Track 1 walks, Order 3 > 1");
    // An order takes over from the Length setting, so the Length caption is dimmed while there is
    // one.
    EXPECT_NEAR (p->label (1).getAlpha(), 0.45f, 0.01f);
    auto image = render (*p);
    savePng (image, "panels_chords_order.png");
    // The badge of slot 2 (first in the order) is in the accent colour.
    const auto r = p->chordSlotBounds (2);
    EXPECT_TRUE (nearColour (colourAt (image, r.getRight() - 10 - 1, r.getY() + 3 + 3), juce::Colour (0xFFFF9A3C), 40));

    // A second shift click on a slot in the order takes it out and closes the gap: 0x13 without
    // the 3 is 0x1.
    click (*p, 2, shift);
    EXPECT_EQ (walk().orderCode.load(), 0x1u);
    EXPECT_EQ (p->statusText(), "Track 1 walks, Order 1");
}

TEST_F (ChordsPanelTest, ClicksPostJumpsAndHeldJumps)
{
    setPlain ("walkLength", 1.0f);
    publishWalk (0, 4, 0);
    auto p = make();
    click (*p, 5); // beyond the loop
    EXPECT_EQ (walk().auditionRequest.load(), -1);
    click (*p, 2);
    // exchange reads the request and puts -1 back, as if the walk had taken it, so the next check
    // cannot pass on a leftover.
    EXPECT_EQ (walk().auditionRequest.exchange (-1), 2);
    EXPECT_FALSE (walk().auditionHold.load());
    EXPECT_EQ (raw ("walkLock"), 0.0f);

    // A right click posts the same kind of jump, but with the hold flag up and walkLock set to 2.
    click (*p, 3, juce::ModifierKeys::rightButtonModifier);
    EXPECT_EQ (walk().auditionRequest.load(), 3);
    EXPECT_TRUE (walk().auditionHold.load());
    EXPECT_EQ (raw ("walkLock"), 2.0f);

    // Once the walk holds the chord, the status and the slot say so.
    harmony::WalkPlan plan;
    plan.valid = true;
    plan.heldSlot = 3;
    // The panel learns about a held chord from the walk's published code and not from its own
    // click, so the test has to publish a plan that names the held slot.
    walk().publishedCode.store (harmony::packChordCode (plan));
    walk().curSlotOut.store (3);
    p->timerCallback();
    EXPECT_TRUE (p->isChordHeld());
    EXPECT_EQ (p->statusText(), "Track 1 walks, its chord held");
    savePng (render (*p), "panels_chords_held.png");
}

TEST_F (ChordsPanelTest, NewPostsWalkAndMelodyRequests)
{
    auto p = make();
    auto& track = processor->getEngine().track (0);
    // triggerClick delivers the click through the message queue, so nothing has happened until the
    // message loop has run.
    p->getNewButton().triggerClick();
    runMessageLoop (20);
    EXPECT_EQ (track.harmony.walk.regenRequest.load(), 0);
    EXPECT_EQ (track.harmony.melody.newRequest.load(), 0);
    // With both the walk and the melody off, the first click posted nothing. Now that both are on,
    // one click has to post to each of them.
    setPlain ("walkLength", 2.0f);
    setPlain ("melodyOn", 1.0f);
    p->getNewButton().triggerClick();
    runMessageLoop (20);
    EXPECT_EQ (track.harmony.walk.regenRequest.load(), 1);
    EXPECT_EQ (track.harmony.melody.newRequest.load(), 1);
}

TEST_F (ChordsPanelTest, OldMelodyLengthIsUpgradedOnTheFirstTick)
{
    setPlain ("melodyLength", 2.0f);
    auto p = make();
    // No tick is run by hand here, so the old value has been converted by the time make() returns.
    // Length 2 becomes 16 steps with the melody switched on, and the old parameter goes back to 0.
    EXPECT_EQ (raw ("melodyOn"), 1.0f);
    EXPECT_EQ (raw ("melodySteps"), 16.0f);
    EXPECT_EQ (raw ("melodyLength"), 0.0f);
}

TEST_F (ChordsPanelTest, StackOrderEnablesStrumAndDimsRate)
{
    auto p = make();
    setPlain ("chordSet", 5.0f);
    setPlain ("chordOrder", 4.0f);
    p->timerCallback();
    auto* rate = p->controlForLabel (10);
    auto* strum = p->controlForLabel (11);
    // The alpha shows whether a control has an effect: 1.0 when it does, 0.45 when it does not.
    // Order 4 turns strum on and rate off, source mode 1 turns strum off again, and order 0 brings
    // rate back even in that mode.
    EXPECT_NEAR (strum->getAlpha(), 1.0f, 0.01f);
    EXPECT_NEAR (rate->getAlpha(), 0.45f, 0.01f);
    EXPECT_NEAR (p->label (10).getAlpha(), 0.45f, 0.01f);
    setPlain ("sourceMode", 1.0f);
    p->timerCallback();
    EXPECT_NEAR (strum->getAlpha(), 0.45f, 0.01f);
    setPlain ("chordOrder", 0.0f);
    p->timerCallback();
    EXPECT_NEAR (rate->getAlpha(), 1.0f, 0.01f);
}

TEST_F (ChordsPanelTest, RepaintsOnlyOnChangeAndRestlessnessSteps)
{
    setPlain ("walkLength", 1.0f);
    publishWalk (0, 4, 0);
    auto p = make();
    auto& repaints = countRepaints (*p);
    // The panel took in the published state while it was built, so the first tick finds nothing
    // new and must not repaint.
    p->timerCallback();
    EXPECT_EQ (repaints.count, 0);
    walk().patienceMeter.store (0.02f); // rounds to 0
    p->timerCallback();
    EXPECT_EQ (repaints.count, 0);
    // The meter is rounded to steps of 0.05 before it is compared: 0.33 is 6.6 steps, which rounds
    // to 7 and shows as 0.35, while 0.02 is 0.4 of a step and stays at 0. Small drifts of the
    // meter therefore cost no repaint.
    walk().patienceMeter.store (0.33f);
    p->timerCallback();
    EXPECT_EQ (repaints.count, 1);
    EXPECT_FLOAT_EQ (p->getRestlessness(), 0.35f);
    walk().curSlotOut.store (2);
    p->timerCallback();
    EXPECT_EQ (repaints.count, 2);
    walk().mutatedOut.store (0x4);
    p->timerCallback();
    savePng (render (*p), "panels_chords_walk.png");
}

TEST_F (ChordsPanelTest, LayoutPlacesSectionsAndControls)
{
    auto p = make (720, 420);
    p->resized();
    const auto& sections = p->getSectionBounds();
    const auto slot = p->chordSlotBounds (0);
    EXPECT_EQ (slot.getY(), 30);
    // Eight slots of equal width start at x = 8 with 8 px between them, so the last one ends after
    // seven slot-and-gap strides and one more slot width.
    EXPECT_EQ (p->chordSlotBounds (7).getRight(), 8 + 7 * (slot.getWidth() + 8) + slot.getWidth());
    EXPECT_EQ (sections[0].getX(), 8);
    EXPECT_EQ (sections[1].getX(), sections[0].getRight() + 6);
    EXPECT_EQ (sections[3].getX(), sections[1].getX());
    // Section 3 shares its left edge with section 1 and its bottom with section 0, so the
    // right-hand column ends level with the left one.
    EXPECT_EQ (sections[3].getBottom(), sections[0].getBottom());
    EXPECT_EQ (p->getTitleBounds()[0].getX(), 18);
    // These controls have no effect with the default parameters, so they start out dimmed.
    for (const int i : { 3, 4, 6, 11, 15, 16, 17 })
        EXPECT_NEAR (p->controlForLabel (i)->getAlpha(), 0.45f, 0.01f) << i;
    savePng (p->createComponentSnapshot (p->getLocalBounds(), true, 1.0f), "panels_chords_full.png");
    // Every caption sits inside its section.
    for (int i = 0; i < ChordsPanel::numLabels; ++i)
    {
        const auto b = p->label (i).getBounds();
        EXPECT_FALSE (b.isEmpty()) << i;
        bool inside = false;
        // Only the caption's top left corner is tested, so a caption that runs past the right or
        // bottom edge of its section would still pass.
        for (const auto& s : sections)
            inside = inside || s.contains (b.getTopLeft());
        EXPECT_TRUE (inside) << i;
    }
}
} // namespace

// The whole way round: a click posts through the panel's feeds, the playing
// track's walk takes the request at its next step, and the panel shows the slot.
TEST_F (ChordsPanelTest, ASlotClickMovesTheRunningWalkAndThePanelFollows)
{
    const auto file = root.getChildFile ("tone.wav");
    {
        juce::WavAudioFormat wav;
        // The writer owns the stream it is given. Leaving this scope destroys the writer and
        // finishes the file, which has to happen before the processor loads it.
        std::unique_ptr<juce::AudioFormatWriter> writer (
            wav.createWriterFor (new juce::FileOutputStream (file), 48000.0, 1, 16, {}, 0));
        ASSERT_NE (writer, nullptr);
        juce::AudioBuffer<float> tone (1, 48000);
        // One second of a sine: 0.06 radians per sample at 48 kHz is about 458 Hz.
        for (int i = 0; i < tone.getNumSamples(); ++i)
            tone.setSample (0, i, 0.5f * std::sin (0.06f * (float) i));
        ASSERT_TRUE (writer->writeFromAudioSampleBuffer (tone, 0, tone.getNumSamples()));
    }
    ASSERT_TRUE (processor->loadSampleIntoTrack (file, 0));
    processor->setPlayConfigDetails (2, 2, 48000.0, 256);
    processor->prepareToPlay (48000.0, 256);
    setPlain ("grainEnginePlaying", 1.0f);
    setPlain ("walkLength", 1.0f);
    juce::AudioBuffer<float> buffer (2, 256);
    juce::MidiBuffer midi;
    const auto runBlocks = [&] (int blocks)
    {
        for (int b = 0; b < blocks; ++b)
        {
            // processBlock works in place, so without the clear each block's output would come
            // back as the next block's input.
            buffer.clear();
            processor->processBlock (buffer, midi);
        }
    };
    // Eight blocks of 256 samples, about 43 ms, are enough for the walk to take its first step and
    // publish its state.
    runBlocks (8);
    ASSERT_TRUE (walk().uiValid.load());

    auto p = make();
    p->timerCallback();
    ASSERT_EQ (p->getShownTrack(), 0);
    // The target has to differ from the current slot, or the walk would count as moved without
    // doing anything. It also has to lie inside the loop, because clicks beyond it are ignored.
    const int target = p->getCurrentSlot() == 2 ? 1 : 2;
    ASSERT_LT (target, p->getLoopLength());

    click (*p, target);
    EXPECT_EQ (walk().auditionRequest.load(), target);
    // The walk takes the request at a step and not at once, so blocks run until the slot changes.
    // The limit of 400 blocks, about 2.1 s of audio, turns a walk that never moves into a failure
    // instead of an endless loop.
    for (int b = 0; b < 400 && walk().curSlotOut.load() != target; ++b)
        runBlocks (1);
    EXPECT_EQ (walk().auditionRequest.load(), -1);
    EXPECT_EQ (walk().curSlotOut.load(), target);
    p->timerCallback();
    EXPECT_EQ (p->getCurrentSlot(), target);
}
