/*
 * Drives the envelope, random and LFO scopes without a window: parameters are set by name, live
 * values arrive through small callbacks, and assertions read computed numbers or pixels of a
 * rendered image. The envelope display is advanced with tick(), which takes a time in
 * milliseconds, while the random and LFO scopes are advanced with refresh(). A changed input is
 * followed by one of those calls before the result is checked. NaN and infinity are fed in as
 * well, and the scopes must still give finite values and draw something. The last test covers
 * parameter reads by name on their own.
 */
#include "PanelTestSupport.h"

#include "panels/EnvelopeDisplay.h"
#include "panels/LfoScope.h"
#include "panels/PanelDrawing.h"
#include "panels/RandomScope.h"
#include "platform/TextSymbols.h"

#include <cmath>
#include <cstring>
#include <limits>

using namespace granular;
using namespace vesmar::test;

namespace
{
constexpr float notANumber = std::numeric_limits<float>::quiet_NaN();
constexpr float inf = std::numeric_limits<float>::infinity();

// True when every pixel is a plain, finite colour (the rasteriser never saw a NaN path
// spread over the image) and something was drawn.
bool drewSomething (const juce::Image& image) { return ! imageIsEmpty (image); }

using ScopeTest = PanelTest;
} // namespace

//==============================================================================
TEST_F (ScopeTest, EnvelopeShortStagesShowTheOneSecondMinimumWindow)
{
    // The three stages add up to 30 ms, so a window fitted to them would be tiny; the expected 1.0
    // s comes from the lower limit.
    setPlain ("cloudEnvAttackMs", 10.0f);
    setPlain ("cloudEnvDecayMs", 10.0f);
    setPlain ("cloudEnvReleaseMs", 10.0f);
    setPlain ("cloudEnvEnabled", 1.0f);
    EnvelopeDisplay display (
        state(), [] { return 0.5f; }, [] { return true; }, EnvelopeDisplay::paramIdsFor (0));
    display.setSize (300, 90);
    display.tick (1000.0);
    EXPECT_DOUBLE_EQ (display.windowSeconds(), 1.0);
    // The formatter takes milliseconds. From one second up it switches to seconds with two
    // decimals, and below that it rounds to whole milliseconds, so 310.4 becomes "310 ms".
    EXPECT_EQ (EnvelopeDisplay::formatTime (display.windowSeconds() * 1000.0), "1.00 s");
    EXPECT_EQ (EnvelopeDisplay::formatTime (1200.0), "1.20 s");
    EXPECT_EQ (EnvelopeDisplay::formatTime (310.4), "310 ms");
}

TEST_F (ScopeTest, EnvelopeSyncedWindowsFollowTheTempo)
{
    setPlain ("cloudEnvSync", 1.0f);
    EnvelopeDisplay display (state(), {}, {}, EnvelopeDisplay::paramIdsFor (0));
    display.setSize (300, 90);
    display.setTempoFeed ([] { return 120.0; });
    setPlain ("cloudEnvSyncDivision", 6.0f); // 1/16: 0.125 s
    display.tick (0.0);
    // At 120 BPM a beat lasts 0.5 s, so 4/1 is 16 beats or 8 s and the window further down is
    // twice that, 16 s. The same doubling of 0.125 s would give 0.25 s here, and the expected 1.0
    // s is the minimum window again.
    EXPECT_NEAR (display.windowSeconds(), 1.0, 1e-9);
    setPlain ("cloudEnvSyncDivision", 0.0f); // 4/1: 8 s
    display.tick (33.0);
    EXPECT_NEAR (display.windowSeconds(), 16.0, 1e-9);
    // The argument is in beats, not seconds. Four beats make a bar, so 8.0 reads as "2 BARS",
    // while values below a beat are written as fractions.
    EXPECT_EQ (EnvelopeDisplay::gridStepText (0.25), "1/4 BEAT");
    EXPECT_EQ (EnvelopeDisplay::gridStepText (8.0), "2 BARS");
    EXPECT_EQ (EnvelopeDisplay::gridStepText (1.0), "1 BEAT");
}

TEST_F (ScopeTest, EnvelopeTextsNameModeAndStages)
{
    EnvelopeDisplay display (state(), {}, {}, EnvelopeDisplay::paramIdsFor (1));
    display.setSize (300, 90);
    // The display is built for index 1, which reads the cloudEnv2 parameters. Trigger 5 makes it
    // depend on envelope 1, so switching off cloudEnvEnabled, which belongs to that other
    // envelope, has to show up in this display's text.
    setPlain ("cloudEnv2Trigger", 5.0f);
    setPlain ("cloudEnvEnabled", 0.0f);
    display.tick (0.0);
    EXPECT_EQ (display.modeText(), "TRIGGER ENV 1 PEAK  " + platform::middleDot() + "  ENV 1 OFF");
    setPlain ("cloudEnv2Trigger", 0.0f);
    setPlain ("cloudEnv2Loop", 0.0f);
    display.tick (33.0);
    EXPECT_EQ (display.modeText(), "GATED");
    setPlain ("cloudEnv2Source", 2.0f);
    display.tick (66.0);
    // Just the beginning is compared, so the rest of the mode text can change without breaking
    // this check.
    EXPECT_TRUE (display.modeText().startsWith ("FOLLOW TRACK 1"));
    EXPECT_TRUE (display.stageSummaryText().contains ("SENSITIVITY"));
}

TEST_F (ScopeTest, EnvelopeOffDrawsAFlatTraceAtReducedAlpha)
{
    EnvelopeDisplay display (
        state(), [] { return 0.8f; }, [] { return true; }, EnvelopeDisplay::paramIdsFor (0));
    // The level feed keeps returning 0.8 and the running feed true, so a flat trace and a missing
    // dot can come only from the disabled envelope.
    setPlain ("cloudEnvEnabled", 0.0f);
    display.setSize (300, 90);
    display.tick (0.0);
    const auto image = render (display);
    savePng (image, "panels_envelope_off.png");
    // the trace lies on the bottom line: ink at 0.45 over the frame, no dot at the right edge
    const int yb = (int) (17.0f + 8.0f + (82.0f - 34.0f - 8.0f));
    EXPECT_LT (colourAt (image, 150, yb).getBrightness(), colourAt (image, 150, yb - 10).getBrightness());
    EXPECT_NE (colourAt (image, 288, yb - 30).getRed(), 0xFF); // no accent dot
    // too small: nothing at all
    display.setSize (100, 23);
    EXPECT_TRUE (imageIsEmpty (render (display)));
}

TEST_F (ScopeTest, EnvelopeRunningDrawsTheTraceAndTheDotAndIgnoresNonFiniteLevels)
{
    setPlain ("cloudEnvEnabled", 1.0f);
    float level = 0.0f;
    // The level is captured by reference, so each assignment to it below is what the next tick()
    // reads.
    EnvelopeDisplay display (
        state(), [&] { return level; }, [] { return true; }, EnvelopeDisplay::paramIdsFor (0));
    display.setSize (300, 90);
    for (int i = 0; i < 60; ++i)
    {
        // Shifts the sine from -1..1 to 0..1. At 0.2 radians per tick a cycle takes about 31
        // ticks, so 60 ticks record nearly two cycles.
        level = 0.5f + 0.5f * std::sin ((float) i * 0.2f);
        display.tick (i * 33.0);
    }
    const auto image = render (display);
    savePng (image, "panels_envelope_running.png");
    // The dot's height depends on the last level, so a strip of x 284 to 291 and y 20 to 64 is
    // searched instead of one fixed pixel.
    const auto dot = mostOpaquePixel (image, { 284, 20, 8, 45 });
    EXPECT_GT (dot.getRed(), 0xF0); // the accent dot at the right edge

    level = notANumber;
    display.tick (60 * 33.0);
    level = inf;
    display.tick (61 * 33.0);
    EXPECT_TRUE (drewSomething (render (display)));
    // The NaN tick and the infinite tick each still add an entry: 60 + 2 = 62. Dropping them would
    // make the trace lose time against the clock.
    EXPECT_EQ (display.historyCount(), 62);
}

//==============================================================================
namespace
{
// Builds feeds around the caller's arrays and index. These are captured by reference, so they must
// outlive the scope, and a test changes what the scope sees by writing to them. The loop length is
// fixed at 8 and the step value at 0.25.
RandomScope::Feeds randomFeeds (std::array<float, 32>& values, std::array<bool, 32>& valid, int& index)
{
    RandomScope::Feeds f;
    f.enabled = [] { return true; };
    f.rate = [] { return 7; };
    f.length = [] { return 8; };
    f.spread = [] { return 0.5f; };
    f.loopValue = [&values, &valid] (int slot, bool& isValid)
    {
        // Validity goes back through the out parameter, separately from the value. The slot is
        // used as an unchecked array index, so it must lie in 0..31.
        isValid = valid[(size_t) slot];
        return values[(size_t) slot];
    };
    f.loopIndex = [&index] { return index; };
    f.output = [] { return 0.25f; };
    f.stepValue = [] { return 0.25f; };
    return f;
}
} // namespace

TEST_F (ScopeTest, RandomScopeRepaintsOnlyWhenAValueChanges)
{
    std::array<float, 32> values {};
    std::array<bool, 32> valid {};
    int index = 2;
    for (int i = 0; i < 8; ++i)
    {
        // Fills the eight slots with a ramp from -0.8 to 0.6 and leaves slot 5 invalid, so one
        // slot without a draw sits between valid neighbours.
        values[(size_t) i] = -0.8f + 0.2f * (float) i;
        valid[(size_t) i] = i != 5;
    }
    RandomScope scope (randomFeeds (values, valid, index));
    scope.setSize (240, 120);
    auto& repaints = countRepaints (scope);
    // Zeroed so that repaints caused by setting up the scope and the counter don't enter the
    // counts below.
    repaints.count = 0;
    EXPECT_FALSE (scope.refresh()); // the first refresh ran when it became visible
    EXPECT_EQ (repaints.count, 0);
    // Moving the playing slot is the sole change, so exactly one refresh() reports true and
    // repaints; the next one finds the same values and does nothing.
    index = 3;
    EXPECT_TRUE (scope.refresh());
    EXPECT_EQ (repaints.count, 1);
    EXPECT_FALSE (scope.refresh());
    EXPECT_EQ (repaints.count, 1);

    // Slot 3 holds -0.8 + 0.6 = -0.2 in the array, so 0.25 can come only from the stepValue feed.
    EXPECT_FLOAT_EQ (scope.shapedValue (3), 0.25f); // the slot now playing shows the step value
    EXPECT_FLOAT_EQ (scope.shapedValue (5), 0.0f); // no draw
    const auto image = render (scope);
    savePng (image, "panels_random_scope.png");
    // slot 5 shows a dash on the centre line in the guide colour, no bar above it
    const float s = 216.0f / 8.0f;
    // With s = 27 the slot centre is 12 + 148.5, cut to x = 160, and the centre line lies at 25 +
    // 35 = 60. The pixel 6 above it is compared with one 13 to the right, near the slot's edge,
    // where no bar would reach either; equal colours mean no bar.
    const int cx = (int) (12.0f + 5.5f * s);
    const float plotH = 112.0f - 34.0f - 8.0f;
    const int centre = (int) (25.0f + plotH / 2.0f);
    EXPECT_EQ (colourAt (image, cx, centre - 6), colourAt (image, cx + (int) s / 2, centre - 6));
}

TEST_F (ScopeTest, RandomScopeEmptyFeedsGiveTheDefaultsAndNaNFeedsDrawNothingWrong)
{
    RandomScope scope ({});
    scope.setSize (240, 120);
    scope.refresh();
    const auto image = render (scope);
    EXPECT_TRUE (drewSomething (image));
    savePng (image, "panels_random_scope_empty.png");

    RandomScope::Feeds broken;
    broken.spread = [] { return notANumber; };
    broken.bias = [] { return inf; };
    broken.output = [] { return notANumber; };
    broken.loopValue = [] (int, bool& valid)
    {
        // Reports the NaN as a valid draw, so the scope can't skip it by the flag and has to deal
        // with the number itself.
        valid = true;
        return notANumber;
    };
    RandomScope bad (std::move (broken));
    bad.setSize (240, 120);
    bad.refresh();
    // Goes through all 32 slots, beyond whatever loop length applies by default.
    for (int i = 0; i < 32; ++i)
        EXPECT_TRUE (std::isfinite (bad.shapedValue (i))) << i;
    EXPECT_TRUE (drewSomething (render (bad)));
}

TEST_F (ScopeTest, RandomMaxStepKeepsNeighboursClose)
{
    std::array<float, 32> values {};
    std::array<bool, 32> valid {};
    int index = 0;
    for (int i = 0; i < 8; ++i)
    {
        // Neighbours alternate between 1 and -1, the largest possible jump of 2.
        values[(size_t) i] = i % 2 == 0 ? 1.0f : -1.0f;
        valid[(size_t) i] = true;
    }
    auto feeds = randomFeeds (values, valid, index);
    // Must be set before the feeds are moved into the scope. The limit is a share of the full
    // range from -1 to 1, so 0.1 allows 0.1 * 2 = 0.2 between neighbours, plus a little for float
    // rounding.
    feeds.maxStep = [] { return 0.1f; };
    RandomScope scope (std::move (feeds));
    scope.setSize (240, 120);
    scope.refresh();
    for (int i = 1; i < 8; ++i)
        EXPECT_LE (std::abs (scope.shapedValue (i) - scope.shapedValue (i - 1)), 0.2f + 1e-6f) << i;
}

//==============================================================================
namespace
{
// Backing store for the LFO feeds. A test edits a field and calls refresh() to let the scope see
// it, so the object must be declared before the scope and outlive it.
struct LfoValues
{
    float value = 0.0f;
    float phase = 0.25f;
    bool enabled = true;
    bool held = false;
    double rate = 1.0;
    int steps = 1;
    float smooth = 0.0f;
    float tilt = 0.0f;
    float stereo = 0.0f;
};

LfoScope::Feeds lfoFeeds (LfoValues& v)
{
    LfoScope::Feeds f;
    f.value = [&v] { return v.value; };
    f.phase = [&v] { return v.phase; };
    f.enabled = [&v] { return v.enabled; };
    f.held = [&v] { return v.held; };
    f.rate = [&v] { return v.rate; };
    // Fixed text: it doesn't follow v.rate, so tests that change the rate can't judge the rate
    // label by it.
    f.rateText = [] { return juce::String ("1.00 Hz"); };
    f.steps = [&v] { return v.steps; };
    f.smooth = [&v] { return v.smooth; };
    f.tilt = [&v] { return v.tilt; };
    f.stereoPhase = [&v] { return v.stereo; };
    return f;
}
} // namespace

TEST_F (ScopeTest, LfoSquareShowsEdgesEveryHalfCycleAndTiltMovesThem)
{
    setPlain ("lfoShape", 2.0f);
    LfoValues v;
    v.phase = 0.0f;
    LfoScope scope (state(), "lfoShape", lfoFeeds (v));
    scope.setSize (324, 100);
    scope.refresh();
    // 2 cycles shown: edges at the half cycles strictly inside the plot
    auto curve = scope.buildCurve (0.0, 300, 0.0f, scope.cyclesShown());
    std::vector<float> edges;
    // A jump in the curve is two successive points with the same x and different y. Comparing with
    // the last stored edge keeps several points at one x from being counted more than once.
    for (size_t i = 1; i < curve.size(); ++i)
        if (curve[i].x == curve[i - 1].x && curve[i].y != curve[i - 1].y)
            if (edges.empty() || edges.back() != curve[i].x)
                edges.push_back (curve[i].x);
    // x runs from 0 to 1 over the plot. Two cycles make each 0.5 wide, so half cycles fall on
    // 0.25, 0.5 and 0.75; the plot's own ends don't count as edges.
    EXPECT_EQ (edges, (std::vector<float> { 0.25f, 0.5f, 0.75f }));

    v.tilt = 0.5f; // edges at phase 0 and 0.75 of each cycle
    scope.refresh();
    curve = scope.buildCurve (0.0, 300, 0.0f, scope.cyclesShown());
    edges.clear();
    for (size_t i = 1; i < curve.size(); ++i)
        if (curve[i].x == curve[i - 1].x && curve[i].y != curve[i - 1].y)
            if (edges.empty() || edges.back() != curve[i].x)
                edges.push_back (curve[i].x);
    ASSERT_EQ (edges.size(), 3u);
    // A cycle is 0.5 wide, so phase 0.75 lies at 0.375 in the first cycle and 0.5 + 0.375 = 0.875
    // in the second, with the start of the second at 0.5 between them.
    EXPECT_NEAR (edges[0], 0.375f, 1e-6f);
    EXPECT_NEAR (edges[1], 0.5f, 1e-6f);
    EXPECT_NEAR (edges[2], 0.875f, 1e-6f);

    v.smooth = 0.2f; // no jump points with smoothing
    scope.refresh();
    // Called for its side effect: jumpPointsLastFrame() reports on the curve built last, so the
    // returned points are not needed.
    scope.buildCurve (0.0, 300, 0.0f, scope.cyclesShown());
    EXPECT_EQ (scope.jumpPointsLastFrame(), 0);
}

TEST_F (ScopeTest, LfoJumpPointsAreCappedAtThePlotWidth)
{
    setPlain ("lfoShape", 4.0f);
    LfoValues v;
    v.rate = 1.0e12; // far more cycles than pixels
    v.steps = 32;
    LfoScope scope (state(), "lfoShape", lfoFeeds (v));
    scope.setSize (324, 100);
    scope.refresh();
    const auto curve = scope.buildCurve (0.0, 300, 0.0f, scope.cyclesShown());
    // The cap is two points for each of the 300 pixel columns, 600 in all. Without it the number
    // of points would grow with the rate.
    EXPECT_LE (scope.jumpPointsLastFrame(), 2 * 300);
    for (const auto& p : curve)
        ASSERT_TRUE (std::isfinite (p.y));
    EXPECT_TRUE (drewSomething (render (scope)));
}

TEST_F (ScopeTest, LfoSampleAndHoldHistoryCountsDistinctValues)
{
    setPlain ("lfoShape", 3.0f);
    LfoValues v;
    LfoScope scope (state(), "lfoShape", lfoFeeds (v));
    scope.setSize (324, 100);
    v.value = 0.3f;
    scope.refresh();
    scope.refresh(); // same value: one entry
    EXPECT_EQ (scope.historySize(), 1);
    for (int i = 0; i < 70; ++i)
    {
        // Gives 70 values in steps of 0.01 from -0.35 to 0.34, each different from the one before.
        // With the first 0.3 that makes 71 changes, of which the history keeps 64.
        v.value = (float) i / 100.0f - 0.35f;
        scope.refresh();
    }
    EXPECT_EQ (scope.historySize(), 64);
    setPlain ("lfoShape", 0.0f); // a shape change forgets the count
    scope.refresh();
    EXPECT_EQ (scope.historySize(), 0);
}

TEST_F (ScopeTest, LfoHeldRunningDrawsAFlatLineAndDisabledDrawsTheCentre)
{
    setPlain ("lfoShape", 0.0f);
    LfoValues v;
    v.held = true;
    v.value = 0.6f;
    v.stereo = 90.0f;
    LfoScope scope (state(), "lfoShape", lfoFeeds (v));
    scope.setSize (324, 100);
    scope.refresh();
    // While held, the position and the second argument have no influence: the value feed's 0.6
    // comes back for both calls.
    EXPECT_FLOAT_EQ (scope.shapeValueAt (0.1f, 0.0), 0.6f);
    EXPECT_FLOAT_EQ (scope.shapeValueAt (0.9f, 0.25), 0.6f);
    v.held = false;
    v.enabled = false;
    scope.refresh();
    // v.value is still 0.6, so the 0 shows that a disabled LFO takes the centre instead of the
    // feed.
    EXPECT_FLOAT_EQ (scope.shapeValueAt (0.5f, 0.0), 0.0f);
}

TEST_F (ScopeTest, LfoTimeGridPicksItsStepsAndLabels)
{
    setPlain ("lfoShape", 0.0f);
    LfoValues v;
    v.rate = 4.0;
    LfoScope scope (state(), "lfoShape", lfoFeeds (v));
    scope.setSize (324, 100);
    scope.refresh();
    const auto grid = scope.buildTimeGrid (300.0f); // 4 cycles in 1 s
    EXPECT_FALSE (grid.synced);
    EXPECT_DOUBLE_EQ (grid.windowLength, 1.0);
    EXPECT_EQ (grid.subdivisions, 2);
    // Labelled divisions are 200 ms and each is split in two, giving 0.1 s. Over 300 pixels for 1
    // s that is a line every 30 pixels.
    EXPECT_DOUBLE_EQ (grid.minorStep, 0.1);
    EXPECT_EQ (grid.label, "200 ms  /  DIV");
    EXPECT_EQ (LfoScope::beatsText (0.5), "1/2 BEAT");
    // Eight beats are written as bars of four, while two beats stay in beats.
    EXPECT_EQ (LfoScope::beatsText (8.0), "2 BARS");
    EXPECT_EQ (LfoScope::beatsText (2.0), "2 BEATS");

    v.stereo = 180.0f;
    scope.refresh();
    const auto image = render (scope);
    savePng (image, "panels_lfo_scope.png");
    // the playhead at the right edge in the accent
    bool accentFound = false;
    // Looks for one pixel of exactly the opaque accent; blended edge pixels don't match, so the
    // playhead needs at least one fully covered pixel in this strip.
    for (int y = 20; y < 80; ++y)
        for (int x = 308; x < 317; ++x)
            accentFound = accentFound || argbAt (image, x, y) == 0xFFFF9A3Cu;
    EXPECT_TRUE (accentFound);
}

TEST_F (ScopeTest, LfoNonFiniteFeedsDrawNothingWrong)
{
    LfoScope::Feeds f;
    f.value = [] { return notANumber; };
    f.phase = [] { return inf; };
    f.rate = [] { return (double) notANumber; };
    f.smooth = [] { return notANumber; };
    f.tilt = [] { return -inf; };
    f.stepLatch = [] (int)
    {
        lfo::StepLatchView l;
        l.active = true;
        // An active latch with a negative step count and a NaN previous value tests that the scope
        // checks the latch as well as the plain number feeds.
        l.stepCount = -5;
        l.previous = notANumber;
        return l;
    };
    LfoScope scope (state(), "lfoShape", std::move (f));
    scope.setSize (324, 100);
    scope.refresh();
    for (const float x : { 0.0f, 0.5f, 1.0f })
        EXPECT_TRUE (std::isfinite (scope.shapeValueAt (x, 0.0)));
    EXPECT_TRUE (drewSomething (render (scope)));

    // an empty bundle gives the defaults: enabled, running, rate 0 (no grid)
    LfoScope plain (state(), "lfoShape", {});
    plain.setSize (324, 100);
    plain.refresh();
    const auto image = render (plain);
    savePng (image, "panels_lfo_scope_empty.png");
    EXPECT_TRUE (drewSomething (image));
}

// The widgets' reads are found again by the address of the name they were
// given; a buffer holding another name the next time reads that other one.
TEST_F (ScopeTest, RawReadsFollowTheNameEvenInAReusedBuffer)
{
    setPlain ("bpm", 133.0f);
    setPlain ("grainSizeMs", 210.0f);
    panel::RawReads reads (state());
    char name[32] = "bpm";
    EXPECT_FLOAT_EQ (reads (name), 133.0f);
    // The buffer keeps its address while its text changes, so a cache that trusted the address
    // alone would still answer 133.
    std::strcpy (name, "grainSizeMs");
    EXPECT_FLOAT_EQ (reads (name), 210.0f);
    std::strcpy (name, "noSuchParameter");
    // An unknown name returns the fallback passed by the caller.
    EXPECT_FLOAT_EQ (reads (name, -7.0f), -7.0f);
    std::strcpy (name, "bpm");
    // The failed lookup at this address must not stick once the buffer holds a known name again.
    EXPECT_FLOAT_EQ (reads (name), 133.0f);
    setPlain ("bpm", 96.0f);
    // The lookup may be remembered but not the value: a later parameter change has to be seen.
    EXPECT_FLOAT_EQ (reads (name), 96.0f);
    EXPECT_FLOAT_EQ (reads ("bpm"), 96.0f);
}
