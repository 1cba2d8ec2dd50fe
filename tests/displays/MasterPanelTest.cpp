/*
 * Checks the master panel's meters, faders, header texts, MIDI learn menu and repaint behaviour on
 * a live processor. Audio goes straight into the processor's loudness meter, and the panel picks
 * up the result at its next tick. Mouse positions are worked out from the panel's own groove
 * rectangles, so the tests don't depend on the exact layout. In the strip numbering, 4 is the
 * master fader and 5 the first send.
 */
#include "panels/PanelTestSupport.h"

#include "editor/PanelFeeds.h"
#include "displays/MasterPanel.h"

#include <cmath>

using namespace granular;
using namespace vesmar::test;

namespace
{
struct MasterPanelTest : PanelTest
{
    std::unique_ptr<MasterPanel> make (int w = 220, int h = 420)
    {
        auto p = std::make_unique<MasterPanel> (feeds::masterPanel (*processor), state());
        p->setSize (w, h);
        return p;
    }
};

TEST (MasterPanelMaths, GainToDecibels)
{
    // Zero and negative gains have no logarithm and give the floor of -100; so does 1.0e-9, which
    // would otherwise be -180 dB.
    EXPECT_FLOAT_EQ (gainToDecibels (1.0f), 0.0f);
    EXPECT_FLOAT_EQ (gainToDecibels (0.0f), -100.0f);
    EXPECT_FLOAT_EQ (gainToDecibels (-1.0f), -100.0f);
    EXPECT_FLOAT_EQ (gainToDecibels (1.0e-9f), -100.0f);
    // Sends are counted from 0 here but from 1 in the parameter names. An index past the end, such
    // as 7, is held at the last send.
    EXPECT_EQ (MasterPanel::sendParameterId (0), "busSend1Db");
    EXPECT_EQ (MasterPanel::sendParameterId (7), "busSend4Db");
}

TEST_F (MasterPanelTest, MetersFallAfterTheSignalStopsAndSnapToMinus200)
{
    auto panel = make();
    panel->tick();
    EXPECT_EQ (panel->getPeakLeftDb(), -200.0f);

    auto& meter = processor->getLoudnessMeter();
    meter.prepare (48000.0);
    std::vector<float> tone (4800);
    for (size_t i = 0; i < tone.size(); ++i)
        tone[i] = 0.5f * std::sin ((float) i * 0.05f);
    // A sine with a peak of 0.5 reads about -6.02 dB. Both channels get the same samples, so left
    // and right must agree exactly.
    meter.processBlock (tone.data(), tone.data(), (int) tone.size());
    panel->tick();
    const float start = panel->getPeakLeftDb();
    EXPECT_NEAR (start, -6.0f, 0.5f);
    EXPECT_EQ (panel->getPeakRightDb(), start);

    // No audio has arrived since the last tick, so the meter takes its first step down instead of
    // reading a new peak.
    panel->tick();
    EXPECT_NEAR (panel->getPeakLeftDb(), start - 0.6666667f, 1.0e-4f);
    // Counting starts at 1 because one step down has already been taken; the limit of 400 ends the
    // loop should the meter never reach its floor.
    int ticks = 1;
    while (panel->getPeakLeftDb() > -200.0f && ticks < 400)
    {
        panel->tick();
        ++ticks;
    }
    // About 20 dB per second: from -6 to -100 dB in 141 ticks.
    EXPECT_EQ (ticks, (int) std::ceil ((start + 100.0f) / 0.6666667f));
    // Once the level is at or below -100 dB it jumps to -200. From -6.02 the way down is 93.98 dB,
    // or 140.97 steps, which is why the expected count is rounded up.
    EXPECT_EQ (panel->getPeakLeftDb(), -200.0f);
}

TEST_F (MasterPanelTest, LimiterReductionIsAddedAndReductionMeterFalls)
{
    auto panel = make();
    float limiter = 3.0f, total = 6.0f;
    // Each maximum is handed over once and then reset to 0, so the second tick finds no new
    // reduction and the meter has to fall by itself.
    panel->feeds.takeLimiterReductionMax = [&] { return std::exchange (limiter, 0.0f); };
    panel->feeds.takeTotalReductionMax = [&] { return std::exchange (total, 0.0f); };
    auto& meter = processor->getLoudnessMeter();
    meter.prepare (48000.0);
    std::vector<float> tone (4800);
    for (size_t i = 0; i < tone.size(); ++i)
        tone[i] = 0.25f * std::sin ((float) i * 0.05f);
    meter.processBlock (tone.data(), tone.data(), (int) tone.size());
    panel->tick();
    // A peak of 0.25 is about -12 dB, and the limiter's 3 dB are added on top, giving about -9 dB.
    EXPECT_NEAR (panel->getPeakLeftDb(), -12.0f + 3.0f, 0.5f);
    EXPECT_FLOAT_EQ (panel->getReductionDb(), 6.0f);
    panel->tick();
    EXPECT_NEAR (panel->getReductionDb(), 6.0f - 0.6666667f, 1.0e-5f);
}

TEST_F (MasterPanelTest, SendInTheBottomThreePercentIsOff)
{
    auto panel = make();
    GestureCounter send (param ("busSend1Db"));
    const auto g = panel->getGroove (5);
    ASSERT_FALSE (g.isEmpty());
    const float x = g.getCentreX();
    panel->mouseDown (mouseAt (*panel, { x, g.getY() + 0.2f * g.getHeight() }));
    // A press 20 % below the top is 0.8 of the travel, and 0.8 x 60 - 60 = -12 dB.
    EXPECT_NEAR (raw ("busSend1Db"), 0.8f * 60.0f - 60.0f, 0.2f);
    // At 2 % of the travel the straight line would give -58.8 dB, but the lowest 3 % snap to -60,
    // which the header shows as off.
    panel->mouseDrag (mouseAt (*panel, { x, g.getBottom() - 0.02f * g.getHeight() }, true));
    EXPECT_FLOAT_EQ (raw ("busSend1Db"), -60.0f);
    panel->mouseUp (mouseAt (*panel, { x, g.getBottom() }));
    EXPECT_EQ (send.begins, 1);
    EXPECT_EQ (send.ends, 1);
    EXPECT_EQ (panel->getFocusedStrip(), 5);
    EXPECT_EQ (panel->headerText(), "SEND 1 off");
}

TEST_F (MasterPanelTest, MasterFaderFollowsTheFaderLaw)
{
    auto panel = make();
    const auto g = panel->getGroove (4);
    panel->mouseDown (mouseAt (*panel, { g.getCentreX(), g.getY() + 0.25f * g.getHeight() }));
    // The release is at the top of the groove, yet the value stays where the press put it: letting
    // go does not move the fader.
    panel->mouseUp (mouseAt (*panel, { g.getCentreX(), g.getY() }));
    EXPECT_NEAR (raw ("masterGainDb"), 0.0f, 0.2f); // 0.75 of the travel is 0 dB
    EXPECT_TRUE (panel->headerText().startsWith ("MST "));
    setPlain ("masterGainDb", -100.0f);
    EXPECT_EQ (panel->headerText(), "MST -inf dB");
    setPlain ("masterGainDb", 3.0f);
    EXPECT_EQ (panel->headerText(), "MST +3.0 dB");
}

TEST_F (MasterPanelTest, LoudnessResetAndReadout)
{
    auto panel = make();
    panel->tick();
    EXPECT_EQ (panel->loudnessText(), "S -inf  I -inf LUFS");
    const auto r = panel->getLoudnessResetRect();
    ASSERT_FALSE (r.isEmpty());
    panel->mouseDown (mouseAt (*panel, r.getCentre().toFloat()));
    // The request is taken by the next audio block: the meter then clears it.
    auto& meter = processor->getLoudnessMeter();
    meter.prepare (48000.0);
    std::vector<float> silence (480, 0.0f);
    meter.processBlock (silence.data(), silence.data(), 480);
    EXPECT_EQ (meter.getIntegratedLufs(), -200.0f);
}

TEST_F (MasterPanelTest, MidiLearnMenuItems)
{
    auto panel = make();
    // Builds a new menu at each call, so the texts show whether learning is armed at that moment.
    auto texts = [&] (int strip)
    {
        juce::PopupMenu menu;
        panel->buildMidiLearnMenu (menu, strip);
        juce::StringArray t;
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
            t.add (it.getItem().text);
        return t;
    };
    EXPECT_EQ (texts (0), juce::StringArray ({ "MIDI Learn" }));
    EXPECT_EQ (texts (4), juce::StringArray ({ "MIDI Learn", "MIDI Learn: last touched" }));
    // The third argument decides what result 1 does: with false it arms learning for the strip's
    // parameter, with true, as below, it cancels the wait.
    panel->onMidiLearnMenuResult (1, 4, false, false);
    EXPECT_TRUE (processor->isMidiLearnArmed());
    EXPECT_EQ (processor->getMidiLearnTarget(), "masterGainDb");
    EXPECT_EQ (texts (4)[0], "MIDI Learn (waiting for CC... click to cancel)");
    panel->onMidiLearnMenuResult (1, 4, true, false);
    EXPECT_FALSE (processor->isMidiLearnArmed());
}

TEST_F (MasterPanelTest, SmallZoneHasNoNameRowAndRepaintsOnlyOnChange)
{
    auto small = make (220, 200);
    EXPECT_TRUE (small->getNameRow().isEmpty());
    auto panel = make();
    EXPECT_FALSE (panel->getNameRow().isEmpty());
    auto& repaints = countRepaints (*panel);
    // The first tick has to show the starting state, so it repaints once; the count is then
    // cleared to test the quiet ticks that follow.
    panel->tick();
    EXPECT_EQ (repaints.count, 1);
    repaints.count = 0;
    for (int i = 0; i < 60; ++i)
        panel->tick();
    EXPECT_EQ (repaints.count, 0);
    setPlain ("busSend2Db", -20.0f);
    panel->tick();
    EXPECT_EQ (repaints.count, 1);
    // A click that focuses the first send where it already is (off) moves no
    // value, yet the focus shows.
    const auto send = panel->getGroove (5);
    const auto off = mouseAt (*panel, { send.getCentreX(), send.getBottom() });
    panel->mouseDown (off);
    panel->mouseUp (off);
    EXPECT_EQ (panel->getStripValue (5), -60.0f);
    // The click itself asks for no repaint. The next tick notices the changed focus and repaints
    // once.
    EXPECT_EQ (repaints.count, 1);
    panel->tick();
    EXPECT_EQ (panel->getFocusedStrip(), 5);
    EXPECT_EQ (repaints.count, 2);
    auto image = render (*panel);
    savePng (image, "displays_master_panel.png");
}
} // namespace
