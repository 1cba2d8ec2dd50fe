/*
 * Feeds controller messages straight into a Surface and checks the messages it queues, its caches
 * and its calls to a fake host, with no ports or threads involved. LED values and texts are queued
 * only when they differ from the caches, so connect() fills these and empties the queue, and a
 * test then sees just what its own steps changed. Tests that need the full LED state call
 * refreshAll (true), which sends everything again.
 */
#include "controller/Surface.h"
#include "ControllerFakes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace granular::lc3;

namespace
{
juce::MidiMessage cc (int channel, int number, int value)
{
    return juce::MidiMessage::controllerEvent (channel, number, value);
}

struct SurfaceFixture : ::testing::Test
{
    FakeIo io;
    FakeHost host;
    std::unique_ptr<Surface> surface = std::make_unique<Surface> (io, host);

    void connect()
    {
        surface->enabled = true;
        surface->assignControls();
        surface->refreshAll (true);
        surface->outgoing.clear();
    }
    // Controller 30 on channel 7 reports the layout: 1 is the mixer, 2 the targets, and 5 serves
    // below as a foreign one.
    void enterTargetLayout() { surface->handleMessage (cc (7, 30, 2)); }

    // The LED values the surface last queued, by controller number.
    std::map<int, int> ledsQueued() const
    {
        // Later messages overwrite earlier ones, so the map holds the last value per controller.
        // An LED whose value did not change since the queue was cleared is absent.
        std::map<int, int> leds;
        for (const auto& m : surface->outgoing)
            if (m.isController() && m.getChannel() == 1)
                leds[m.getControllerNumber()] = m.getControllerValue();
        return leds;
    }
    std::string pageTitle() const { return surface->textCache.at ({ pageDisplayTarget, 0 }); }
};
} // namespace

TEST_F (SurfaceFixture, FeedbackIsCachedAndOnlyChangesAreSent)
{
    surface->setLed (13, 41);
    surface->setLed (13, 41);
    EXPECT_EQ (surface->outgoing.size(), 1u);

    surface->setDisplayText (13, 0, juce::String::fromUTF8 ("Caf\xc3\xa9"));
    surface->setDisplayText (13, 0, "Cafe"); // converts to the same bytes
    EXPECT_EQ (surface->outgoing.size(), 2u);

    // a shown message always ends with the 1F mode, even when its text repeats
    surface->showMessage ("A", "B");
    const auto afterFirst = surface->outgoing.size();
    // Both texts are unchanged and stay unsent, so the repeat adds a single message.
    surface->showMessage ("A", "B");
    EXPECT_EQ (surface->outgoing.size(), afterFirst + 1);
    // JUCE leaves the leading F0 out of the SysEx data, so index 6 is the display and index 7 the
    // mode.
    EXPECT_EQ (surface->outgoing.back().getSysExData()[6], 54);
    EXPECT_EQ (surface->outgoing.back().getSysExData()[7], 0x1F);
}

TEST_F (SurfaceFixture, IdleConnectedSurfaceSendsNothing)
{
    host.targets = { { "GRAIN", 0, 41, 5 } };
    connect();
    for (int i = 0; i < 3; ++i)
    {
        surface->refreshAll (false);
        surface->refreshValueTexts();
    }
    EXPECT_TRUE (surface->outgoing.empty());

    // clearing the caches sends everything again: 16 LEDs of track buttons, 4 arrows, 16 encoders...
    surface->refreshAll (true);
    EXPECT_GE (ledsQueued().size(), 36u);
}

TEST_F (SurfaceFixture, MixerLayoutLightsAndTitles)
{
    connect();
    surface->refreshAll (true);
    auto leds = ledsQueued();
    // Encoder e has its LED at 13 + e, so 13 is the first of the pan row, 21 the first of the
    // volume row and 26 the encoder numbered 13.
    EXPECT_EQ (leds[13], 97); // pan row
    EXPECT_EQ (leds[21], 3); // volume row
    EXPECT_EQ (leds[26], 0); // encoder 13 has no control
    EXPECT_EQ (pageTitle(), "T1 MIXER");

    // No release follows, so Shift stays held for the right arrow.
    surface->handleMessage (cc (7, 63, 127)); // shift
    surface->handleMessage (cc (1, 107, 127)); // shift + right: sends on
    EXPECT_TRUE (surface->sends);
    surface->refreshAll (true);
    leds = ledsQueued();
    for (int e = 0; e < 4; ++e)
        EXPECT_EQ (leds[13 + e], 96);
    for (int e = 4; e < 8; ++e)
        EXPECT_EQ (leds[13 + e], 0);
    for (int e = 8; e < 13; ++e)
        EXPECT_EQ (leds[13 + e], 3);
    for (int e = 13; e < 16; ++e)
        EXPECT_EQ (leds[13 + e], 0);
    EXPECT_EQ (pageTitle(), "T1 MIXER SENDS");
    EXPECT_EQ (leds[106], 3); // left lit while sends are on
    EXPECT_EQ (leds[107], 0);
}

TEST_F (SurfaceFixture, TrackLedsForTheLastTrack)
{
    host.currentTrack = 3;
    connect();
    surface->refreshAll (true);
    auto leds = ledsQueued();
    // Tracks count from 0, and 3 is the last of four. Button 102 steps to the next track and is
    // dark here; the current track lights 37 + 3 in the first button set and 45 + 3 in the second.
    // Buttons 4 to 7 have no track.
    EXPECT_EQ (leds[102], 0);
    EXPECT_EQ (leds[103], 3);
    EXPECT_EQ (leds[40], 3);
    EXPECT_EQ (leds[48], 3);
    EXPECT_EQ (leds[37], 1);
    for (int i = 4; i < 8; ++i)
    {
        EXPECT_EQ (leds[37 + i], 0);
        EXPECT_EQ (leds[45 + i], 0);
    }
}

TEST_F (SurfaceFixture, TargetPagesTitlesAndArrows)
{
    host.targets = { { "EMPTY", 0, 41, 0 }, { "GRAIN", 0, 53, 17 }, { "A VERY LONG TARGET NAME", 1, 41, 2 } };
    connect();
    enterTargetLayout();
    EXPECT_EQ (surface->target, 1); // the empty target is skipped
    // Seventeen controls at 16 per page make two pages, the second with one control. page counts
    // from 0, the title from 1.
    EXPECT_EQ (pageTitle(), "T1 GRAIN 1/2");
    EXPECT_EQ (ledsQueued()[13], 53);

    surface->handleMessage (cc (1, 107, 127)); // page right
    EXPECT_EQ (surface->page, 1);
    EXPECT_EQ (pageTitle(), "T1 GRAIN 2/2");
    EXPECT_NE (surface->assigned[0], nullptr);
    EXPECT_EQ (surface->assigned[1], nullptr);

    surface->handleMessage (cc (1, 107, 127)); // onto the next target
    EXPECT_EQ (surface->target, 2);
    EXPECT_EQ (pageTitle().size(), 20u); // cut to the display width
    surface->outgoing.clear();
    surface->handleMessage (cc (1, 107, 127)); // last page of the last target: stays
    EXPECT_EQ (surface->target, 2);
    EXPECT_EQ (surface->page, 0);
    // Read from the cache, because an LED that was already dark is not queued again.
    EXPECT_EQ (surface->ledCache[107], 0);

    surface->handleMessage (cc (1, 106, 127)); // back lands on the last page of GRAIN
    EXPECT_EQ (surface->target, 1);
    EXPECT_EQ (surface->page, 1);
    surface->handleMessage (cc (1, 106, 127));
    surface->handleMessage (cc (1, 106, 127)); // EMPTY has no controls: stays on GRAIN
    EXPECT_EQ (surface->target, 1);
    EXPECT_EQ (surface->page, 0);
}

TEST_F (SurfaceFixture, RepeatedLayoutDoesNothingAndForeignLayoutStopsDriving)
{
    host.targets = { { "GRAIN", 0, 41, 3 } };
    connect();
    surface->handleMessage (cc (7, 30, 1));
    EXPECT_TRUE (surface->outgoing.empty());

    surface->handleMessage (cc (7, 30, 5));
    EXPECT_TRUE (surface->outgoing.empty());
    EXPECT_EQ (host.frames.back(), -1);
    for (auto* control : surface->assigned)
        EXPECT_EQ (control, nullptr);
    surface->handleMessage (cc (16, 77, 65)); // ignored in a foreign layout
    surface->handleMessage (cc (1, 38, 127));
    EXPECT_TRUE (host.selected.empty());
}

TEST_F (SurfaceFixture, ContinuousEncoderSteering)
{
    double value = 0.998;
    host.targets = { { "GRAIN", 0, 41, 1 } };
    connect();
    auto control = std::make_unique<FakeControl> ("Size", 0, &value);
    surface->layout = 2;
    surface->controls.clear();
    surface->controls.push_back (std::move (control));
    // assigned holds plain pointers to the controls, so it has to be rebuilt whenever the control
    // list is replaced.
    surface->assignControls();

    surface->turnEncoder (0, +1);
    // 0.998 plus one step of 1/256 would be about 1.0019, so the value is clamped to 1. Below, 0
    // minus a step stays at 0.
    EXPECT_EQ (value, 1.0);
    value = 0.0;
    surface->turnEncoder (0, -1);
    EXPECT_EQ (value, 0.0);

    // The step grows with the square of the turn, capped at four detents: 3 gives 9/256, while 40
    // gives the same 16/256 as 4.
    const std::pair<int, double> detents[] = {
        { 1, 1 / 256.0 }, { 2, 4 / 256.0 }, { 3, 9 / 256.0 }, { 4, 16 / 256.0 }, { 40, 16 / 256.0 }
    };
    for (const auto& [delta, step] : detents)
    {
        value = 0.5;
        surface->turnEncoder (0, delta);
        EXPECT_DOUBLE_EQ (value, 0.5 + step) << delta;
    }

    // a value moved elsewhere between turns is picked up from where it now is
    value = 0.25;
    surface->turnEncoder (0, 1);
    EXPECT_DOUBLE_EQ (value, 0.25 + 1 / 256.0);

    // with Shift held the value stays and only the text is marked for rewriting
    surface->textDirty[0] = false;
    surface->handleMessage (cc (7, 63, 127));
    surface->turnEncoder (0, 3);
    EXPECT_DOUBLE_EQ (value, 0.25 + 1 / 256.0);
    EXPECT_TRUE (surface->textDirty[0]);
}

TEST_F (SurfaceFixture, SteppedEncoderNeedsFourDetents)
{
    double value = 0.5;
    connect();
    surface->layout = 2;
    surface->controls.clear();
    surface->controls.push_back (std::make_unique<FakeControl> ("Mode", 3, &value));
    surface->assignControls();

    // The three positions lie at 0, 0.5 and 1. Detents add up until the fourth moves the value one
    // position, from 0.5 to 1.
    for (int i = 0; i < 3; ++i)
        surface->turnEncoder (0, 1);
    EXPECT_EQ (value, 0.5);
    surface->turnEncoder (0, 1);
    EXPECT_EQ (value, 1.0);

    value = 0.0;
    surface->turnEncoder (0, 9); // counts as 4 ticks
    EXPECT_EQ (value, 0.5);
}

TEST_F (SurfaceFixture, AbsoluteEncodersMoveByDifferenceAfterTheFirstPosition)
{
    double value = 0.5;
    connect();
    surface->handleMessage (cc (7, 30, 2)); // enter targets (none: empty list) and reset encoders
    surface->controls.clear();
    surface->controls.push_back (std::make_unique<FakeControl> ("Size", 0, &value));
    surface->assignControls();

    // Controller 13 sends a position, where 77 sends a difference. The first one, 70, only sets
    // the reference; 72 is then a turn of 2, so the step is 2 squared over 256.
    surface->handleMessage (cc (16, 13, 70));
    EXPECT_EQ (value, 0.5);
    surface->handleMessage (cc (16, 13, 72));
    EXPECT_DOUBLE_EQ (value, 0.5 + 4 / 256.0);
}

TEST_F (SurfaceFixture, ButtonsSelectTracksOrJumpToTargets)
{
    host.targets = { { "GRAIN", 0, 41, 2 }, { "PITCH", 0, 41, 2 }, { "FILTER", 1, 41, 2 }, { "LFO", 2, 41, 2 } };
    connect();
    surface->handleMessage (cc (1, 46, 127)); // second-set button 1
    surface->handleMessage (cc (1, 46, 0)); // release: nothing
    EXPECT_EQ (host.selected, (std::vector<int> { 1 }));
    // 102 goes to the next track and 103 to the previous one, so the selection runs 1, 2, 1.
    surface->handleMessage (cc (1, 102, 127));
    surface->handleMessage (cc (1, 103, 127));
    EXPECT_EQ (host.selected, (std::vector<int> { 1, 2, 1 }));

    enterTargetLayout();
    surface->handleMessage (cc (7, 63, 127));
    surface->handleMessage (cc (1, 39, 127)); // shift + button 2 jumps to target 2
    EXPECT_EQ (surface->target, 2);
    EXPECT_EQ (host.selected.size(), 3u);

    // Groups are runs of targets with the same second field, here 0, 0, 1, 2. Shift is still held,
    // so the arrows jump by group: on to 3, back to 2, then past PITCH to 0, the start of its
    // group.
    surface->handleMessage (cc (1, 107, 127)); // shift + right: next group (kind 2)
    EXPECT_EQ (surface->target, 3);
    surface->handleMessage (cc (1, 106, 127)); // shift + left: first target of the previous group
    EXPECT_EQ (surface->target, 2);
    surface->handleMessage (cc (1, 106, 127));
    EXPECT_EQ (surface->target, 0);
}

TEST_F (SurfaceFixture, UnreadControllersAreReportedOncePerConnection)
{
    connect();
    // Counts the texts sent to field 1 of the message display. The size is checked first because
    // index 7 is read.
    auto messagesShown = [this]
    {
        int n = 0;
        for (const auto& m : surface->outgoing)
            if (m.isSysEx() && m.getSysExDataSize() >= 8 && m.getSysExData()[5] == 0x06 && m.getSysExData()[6] == 54
                && m.getSysExData()[7] == 1)
                ++n;
        return n;
    };
    surface->handleMessage (cc (3, 10, 127));
    surface->handleMessage (cc (3, 10, 0));
    surface->handleMessage (cc (7, 99, 1));
    surface->handleMessage (cc (8, 99, 1));
    // The repeated controller adds no second entry, and controller 99 on channels 7 and 8 is not
    // reported.
    EXPECT_EQ (surface->reportedControllers.size(), 1u);
    EXPECT_EQ (surface->textCache[std::make_pair (54, 1)], "Ch 3 CC 10");
    EXPECT_EQ (messagesShown(), 1);

    surface->handleMessage (cc (1, 60, 127));
    EXPECT_EQ (surface->textCache[std::make_pair (54, 0)], "Button");
    EXPECT_EQ (surface->textCache[std::make_pair (54, 1)], "CC 60");
}

TEST_F (SurfaceFixture, FollowsTheEditor)
{
    host.targets = { { "GRAIN", 0, 41, 2 }, { "PITCH", 0, 41, 40 }, { "EMPTY", 0, 41, 0 } };
    connect();
    surface->followEditorTarget (1, 20); // not in the target layout: remembered only
    EXPECT_EQ (surface->target, 1);
    EXPECT_TRUE (surface->outgoing.empty());

    // Back to another target, so that following target 1 below is a real change.
    surface->target = 0;
    enterTargetLayout();
    host.activated.clear();
    surface->followEditorTarget (1, 35);
    EXPECT_EQ (surface->target, 1);
    // Control 35 at 16 per page lies on page 2, counted from 0.
    EXPECT_EQ (surface->page, 2);
    EXPECT_TRUE (host.activated.empty()); // the editor's view is not touched
    surface->followEditorTarget (2, 0); // no controls: nothing changes
    EXPECT_EQ (surface->target, 1);
    // Index 7 lies outside the three targets and is ignored.
    surface->followEditorTarget (7, 0);
    EXPECT_EQ (surface->target, 1);
}
