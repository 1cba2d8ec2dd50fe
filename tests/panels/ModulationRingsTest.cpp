/*
 * Checks how ModulationRings turns the live routes of a destination into a ring on its knob. Knobs
 * are registered with addKnob, parameters are set, and updateRings is called by hand; the outcome
 * is read from the ring fields of the knob and from repaint counts. Where a ring depends on values
 * published by the engine, the test swaps in its own feed function, so no audio has to run.
 */
#include "PanelTestSupport.h"

#include "panels/ModulationRings.h"
#include "editor/PanelFeeds.h"

#include <cmath>

using namespace granular;
using namespace vesmar::test;

namespace
{
// A slider that is also a ModulatedKnob, with the component ID that addKnob looks up. The range
// has to be set before the value, because a slider clamps to its range: 100 would stop at the
// default maximum of 10.
struct RingKnob : juce::Slider, ModulatedKnob
{
    RingKnob (const char* id, double lo, double hi, double value)
    {
        setComponentID (id);
        setRange (lo, hi);
        setValue (value, juce::dontSendNotification);
        setSize (60, 60);
    }
};

struct ModulationRingsTest : PanelTest
{
    void SetUp() override
    {
        // The base set-up creates the processor that the rings take their feeds from, so it has to
        // run first.
        PanelTest::SetUp();
        rings = std::make_unique<ModulationRings> (feeds::modulationRings (*processor), state());
        // every source off, whatever the defaults are
        for (const char* id : { "lfoEnabled", "lfo2Enabled", "cloudEnvEnabled", "cloudEnv2Enabled", "randomEnabled",
                                "freeze", "driftAmount" })
            setPlain (id, 0.0f);
    }

    void TearDown() override
    {
        // Released before the base class destroys the processor behind the feeds.
        rings.reset();
        PanelTest::TearDown();
    }

    std::unique_ptr<ModulationRings> rings;
};
} // namespace

TEST_F (ModulationRingsTest, OnlyKnobsWithATableRowAreRegistered)
{
    RingKnob position ("position", 0.0, 1.0, 0.5);
    RingKnob unknown ("noSuchKnob", 0.0, 1.0, 0.5);
    RingKnob division ("grainSizeSyncDivision", 0.0, 18.0, 4.0);
    juce::Slider plain;
    plain.setComponentID ("position");
    rings->addKnob (&position);
    rings->addKnob (&unknown);
    rings->addKnob (&division);
    // This slider has a known ID but is not a ModulatedKnob, so it has no ring to show and is
    // turned away.
    rings->addKnob (&plain);
    ASSERT_EQ (rings->entries().size(), 2u);
    // The unknown knob left no gap, so the division knob is entry 1. It shares destination 2 with
    // the grain size in milliseconds and is told apart by its flag.
    EXPECT_EQ (rings->entries()[1].destination, 2);
    EXPECT_TRUE (rings->entries()[1].showsNoteDivision);

    auto& repaints = countRepaints (unknown);
    rings->updateRings();
    EXPECT_EQ (repaints.count, 0);
    EXPECT_FALSE (unknown.ringShown());
}

TEST_F (ModulationRingsTest, AllSourcesOffClearsOnceAndThenRepaintsNothing)
{
    RingKnob knob ("position", 0.0, 1.0, 0.5);
    // Starts with a stale ring and mark, so that the first update has something to clear. A mark
    // of -1 stands for none.
    knob.ringStart = 0.2f;
    knob.ringEnd = 0.8f;
    knob.valueMark = 0.5f;
    rings->addKnob (&knob);
    auto& repaints = countRepaints (knob);
    rings->updateRings();
    EXPECT_EQ (repaints.count, 1);
    EXPECT_FALSE (knob.ringShown());
    EXPECT_EQ (knob.valueMark, -1.0f);
    for (int i = 0; i < 3; ++i)
        rings->updateRings();
    EXPECT_EQ (repaints.count, 1);
}

TEST_F (ModulationRingsTest, ALiveLfoRouteShowsARangeAndASteadyRingRepaintsOnce)
{
    RingKnob knob ("densityHz", 1.0, 100.0, 20.0);
    rings->addKnob (&knob);
    auto& repaints = countRepaints (knob);
    setPlain ("lfoEnabled", 1.0f);
    setPlain ("lfoToDensity", 0.5f);
    rings->updateRings();
    EXPECT_TRUE (knob.ringShown());
    // kind 2: v * 2^a either side
    EXPECT_NEAR (knob.ringStart, (float) knob.valueToProportionOfLength (20.0 * std::exp2 (-0.5)), 1e-5f);
    EXPECT_NEAR (knob.ringEnd, (float) knob.valueToProportionOfLength (20.0 * std::exp2 (0.5)), 1e-5f);
    EXPECT_EQ (repaints.count, 1);
    rings->updateRings();
    rings->updateRings();
    EXPECT_EQ (repaints.count, 1);
}

TEST_F (ModulationRingsTest, AmountsUnderTheThresholdAndDriftAtZeroCountAsNoRoute)
{
    RingKnob knob ("position", 0.0, 1.0, 0.5);
    rings->addKnob (&knob);
    // Two ways to have no route: an amount too small to count although drift is on, then a real
    // amount with drift at 0. Only both together give a ring.
    setPlain ("driftToPosition", 0.00004f);
    setPlain ("driftAmount", 1.0f);
    rings->updateRings();
    EXPECT_FALSE (knob.ringShown());

    setPlain ("driftToPosition", 0.4f);
    setPlain ("driftAmount", 0.0f);
    rings->updateRings();
    EXPECT_FALSE (knob.ringShown());

    setPlain ("driftAmount", 1.0f);
    rings->updateRings();
    EXPECT_TRUE (knob.ringShown());
    EXPECT_LT (knob.ringStart, 0.5f);
    EXPECT_GT (knob.ringEnd, 0.5f);
}

TEST_F (ModulationRingsTest, RotateRingsWrapAroundTheArc)
{
    RingKnob knob ("scatterRotation", 0.0, 1.0, 0.4);
    rings->addKnob (&knob);
    setPlain ("lfoEnabled", 1.0f);
    setPlain ("lfoToScatterRotation", 0.3f);
    rings->updateRings();
    // A turn of 0.3 either side of 0.4 gives 0.1 and 0.7. The expected ends are those plus half a
    // turn, 0.6 and 1.2, and the latter wraps to 0.2. The end is then below the start, so
    // ringWraps has to tell the drawing code that the arc runs through the join.
    EXPECT_NEAR (knob.ringStart, 0.6f, 1e-5f);
    EXPECT_NEAR (knob.ringEnd, 0.2f, 1e-5f);
    EXPECT_TRUE (knob.ringWraps);
    EXPECT_TRUE (knob.ringShown());

    knob.setLookAndFeel (&lnf);
    auto image = blankImage (60, 60);
    {
        // The graphics context gets its own scope, so that drawing is finished before the image is
        // saved and inspected.
        juce::Graphics g (image);
        lnf.drawRotarySlider (g, 0, 0, 60, 60, 0.4f, juce::MathConstants<float>::pi * 1.2f,
                              juce::MathConstants<float>::pi * 2.8f, knob);
    }
    knob.setLookAndFeel (nullptr);
    savePng (image, "panels_modulation_ring_wrapped.png");
    EXPECT_FALSE (imageIsEmpty (image));
}

TEST_F (ModulationRingsTest, TheGrainSizeRingFollowsSizeSyncAndPinsWholeNotes)
{
    RingKnob ms ("grainSizeMs", 1.0, 2000.0, 100.0);
    RingKnob division ("grainSizeSyncDivision", 0.0, 18.0, 12.0);
    rings->addKnob (&ms);
    rings->addKnob (&division);
    setPlain ("lfoEnabled", 1.0f);
    setPlain ("lfoToGrainSize", 1.0f);
    setPlain ("grainSizeSyncEnabled", 1.0f);
    setPlain ("grainSizeSyncDivision", 18.0f); // 1/1
    // Full amount stretches a grain up to four times, as half amount gives x2.00 in the matrix
    // texts. 500 ms becomes 2000 ms, which is four beats at 120 bpm and so reaches the end of the
    // division knob.
    rings->engineFeeds.publishedRates = [] (int)
    {
        core::PublishedRates r;
        r.grainSize = 500.0f; // one beat at 120 bpm
        return r;
    };
    rings->updateRings();
    EXPECT_FALSE (ms.ringShown());
    ASSERT_TRUE (division.ringShown());
    EXPECT_FLOAT_EQ (division.ringEnd, 1.0f); // 4 beats or more pin the end

    // Both knobs serve the same destination, but only the one that matches the sync switch may
    // show a ring; the other has to be cleared when the switch changes.
    setPlain ("grainSizeSyncEnabled", 0.0f);
    rings->updateRings();
    EXPECT_TRUE (ms.ringShown());
    EXPECT_FALSE (division.ringShown());
}

TEST_F (ModulationRingsTest, TheValueMarkFollowsThePublishedSumAndIgnoresNonFiniteOnes)
{
    RingKnob knob ("position", 0.0, 1.0, 0.5);
    rings->addKnob (&knob);
    setPlain ("lfoEnabled", 1.0f);
    setPlain ("lfoToPosition", 0.5f);
    setPlain ("regionStart", 0.0f);
    setPlain ("regionEnd", 1.0f);
    float published = 0.1f;
    // Captures the variable by reference, so assigning to it below changes what the next update
    // reads.
    rings->engineFeeds.destinationModulation = [&] (int, int) { return published; };
    rings->updateRings();
    EXPECT_NEAR (knob.valueMark, 0.6f, 1e-5f); // depth 0.2 toward 1
    published = std::numeric_limits<float>::quiet_NaN();
    rings->updateRings();
    // A NaN would spread through the sum into the drawing. Only a finite mark is required here,
    // not a particular position.
    EXPECT_TRUE (std::isfinite (knob.valueMark));
}
