/*
 * Checks the rules that decide how the editor presents its controls: which sections are dimmed,
 * which knobs are live or visible, and what the status and value texts say. The rules read
 * parameters through a reader function, so a plain map can replace the plugin and no window is
 * opened. For single controls and visibility, the reader first goes into computeTerms, and its
 * result is passed on together with the reader. Terms are a snapshot, so they have to be computed
 * again after a parameter changes. Section flags need the reader alone and are addressed by fixed
 * index.
 */
#include "editor/ControlRules.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace
{
using namespace granular::rules;

// A parameter reader over a plain map: unknown IDs read 0.
struct Params
{
    std::map<std::string, float> values;
    // The returned reader points back at this object. It sees values set later, but must not
    // outlive the Params it came from.
    ParameterReader reader() const
    {
        return [this] (const char* id)
        {
            // Looks up with find because the method is const and reading must not add entries to
            // the map.
            auto it = values.find (id);
            return it == values.end() ? 0.0f : it->second;
        };
    }
    float& operator[] (const char* id) { return values[id]; }
};

TEST (ControlRules, RoundingIsHalfAwayFromZero)
{
    // Round-to-even would give 2 here. Menu choices need the same rule on both sides of zero.
    EXPECT_EQ (roundChoice (2.5f), 3);
    EXPECT_EQ (roundChoice (-2.5f), -3);
    EXPECT_EQ (roundChoice (1.49f), 1);
    // Not a number has to be caught before the conversion, since casting it to int is undefined.
    EXPECT_EQ (roundChoice (std::numeric_limits<float>::quiet_NaN()), 0);
}

TEST (SectionFlags, ReverbMixThresholdAndRoutes)
{
    struct Case
    {
        float mix;
        const char* route;
        float amount;
        bool inactive;
    };
    // A mix of 0.0005 still counts as off and 0.0006 as on. With the mix at 0, a route of either
    // sign wakes the section, while -0.0 equals zero and does not.
    const Case cases[] = {
        { 0.0006f, nullptr, 0.0f, false },          { 0.0005f, nullptr, 0.0f, true },
        { 0.0f, "freezeToReverbMix", 0.2f, false }, { 0.0f, "lfoToReverbMix", -0.1f, false },
        { 0.0f, "lfoToReverbMix", -0.0f, true },
    };
    for (const auto& c : cases)
    {
        // A fresh map for each case, so the route of one case cannot keep the next one awake.
        Params p;
        p["reverbMix"] = c.mix;
        if (c.route != nullptr)
            p[c.route] = c.amount;
        EXPECT_EQ (sectionInactiveFlags (p.reader())[2], c.inactive) << c.mix;
    }
}

TEST (SectionFlags, FreezeSequenceWakesBodyReverbAndDelay)
{
    Params p;
    auto f = sectionInactiveFlags (p.reader());
    // All three sections must be idle at first, otherwise the change below would prove nothing.
    EXPECT_TRUE (f[0] && f[2] && f[3]);
    // Both are needed: style 8 selects the sequence and freeze starts it. Neither the body, the
    // reverb nor the delay has a setting of its own here.
    p["freeze"] = 1.0f;
    p["freezeStyle"] = 8.0f;
    f = sectionInactiveFlags (p.reader());
    EXPECT_FALSE (f[0] || f[2] || f[3]);
    // Live input freezing its own signal has no style, so no sequence.
    p["sourceMode"] = 1.0f;
    EXPECT_TRUE (sectionInactiveFlags (p.reader())[2]);
}

TEST (SectionFlags, VesmarLayerWidthAndMidEq)
{
    Params p;
    p["vesmarEnabled"] = 1.0f;
    p["vesmarLayerWidth"] = 0.9f;
    // The point where the section goes idle depends on the switch. Enabled, it is active at 0.9
    // and idle at 0.91; disabled, 0.91 is still active and only 1.0 is tested as idle.
    EXPECT_FALSE (sectionInactiveFlags (p.reader())[12]);
    p["vesmarLayerWidth"] = 0.91f;
    EXPECT_TRUE (sectionInactiveFlags (p.reader())[12]);
    p["vesmarEnabled"] = 0.0f;
    EXPECT_FALSE (sectionInactiveFlags (p.reader())[12]);
    p["vesmarLayerWidth"] = 1.0f;
    EXPECT_TRUE (sectionInactiveFlags (p.reader())[12]);

    // Negative zero must count as a flat band, so the rule has to compare values and not signs.
    p["masterEqMidDb"] = -0.0f;
    EXPECT_TRUE (sectionInactiveFlags (p.reader())[20]);
    p["masterEqMidDb"] = 0.1f;
    EXPECT_FALSE (sectionInactiveFlags (p.reader())[20]);
}

TEST (SectionFlags, NoteModeDimsScatterGroupUnlessFrozen)
{
    Params p;
    p["densitySyncEnabled"] = 1.0f;
    // Division 20 is a note division, the value isNoteDivision accepts in the window tests.
    // Together with the sync switch it turns on note mode.
    p["densitySyncDivision"] = 20.0f;
    EXPECT_TRUE (sectionInactiveFlags (p.reader())[25]);
    p["freeze"] = 1.0f;
    EXPECT_FALSE (sectionInactiveFlags (p.reader())[25]);
}

TEST (ControlActivity, ReverseAlternateOnlyBetweenTheEnds)
{
    Params p;
    const LiveFacts f;
    // At 0 no grain is reversed and at 1 all are, so there is nothing to alternate. Only a value
    // in between makes the switch matter.
    for (auto [prob, active] : { std::pair { 0.0f, false }, { 1.0f, false }, { 0.5f, true } })
    {
        p["reverseProbability"] = prob;
        EXPECT_EQ (controlActive ("reverseAlternate", p.reader(), computeTerms (p.reader(), f), f), active) << prob;
    }
}

TEST (ControlActivity, RampWindowRingsOnlyWithMorph)
{
    Params p;
    const LiveFacts f;
    // The ramp has no lobes that could ring. Morph blends it toward the next shape, the sinc,
    // which has them, so even 0.01 is enough to make the knob live.
    p["windowShape"] = 4.0f;
    EXPECT_FALSE (controlActive ("windowRing", p.reader(), computeTerms (p.reader(), f), f));
    p["windowMorph"] = 0.01f;
    EXPECT_TRUE (controlActive ("windowRing", p.reader(), computeTerms (p.reader(), f), f));
}

TEST (ControlActivity, VintageTapsDelay)
{
    Params p;
    const LiveFacts f;
    p["delayVintage"] = 1.0f;
    p["delayTaps"] = 1.0f;
    const auto t = computeTerms (p.reader(), f);
    // With vintage and taps both on, these knobs keep working while the repeat rate and the echo
    // heads display go idle. The id is printed because a failure inside the loop would not say
    // which knob it was.
    for (auto* id : { "delayTimeMs", "delaySyncDivision", "delayFeedback", "delayTapCount", "delayTapShape",
                      "delayTapWidth", "delayIntensity" })
        EXPECT_TRUE (controlActive (id, p.reader(), t, f)) << id;
    for (auto* id : { "delayRepeatRate", "delayEchoHeadsDisplay" })
        EXPECT_FALSE (controlActive (id, p.reader(), t, f)) << id;
}

TEST (ControlActivity, BpmKnobFollowsTempoUse)
{
    Params p;
    LiveFacts f;
    // Computes the terms anew on each call, because the test changes both the parameters and the
    // live facts between calls.
    auto active = [&] { return controlActive ("bpm", p.reader(), computeTerms (p.reader(), f), f); };
    EXPECT_FALSE (active());
    p["grainSizeSyncEnabled"] = 1.0f;
    EXPECT_TRUE (active());
    // An incoming clock sets the tempo itself, so the knob goes idle although the grain size is
    // still synced.
    f.clockInEnabled = true;
    EXPECT_FALSE (active());
    f.clockInEnabled = false;
    p["grainSizeSyncEnabled"] = 0.0f;
    p["lfoEnabled"] = 1.0f;
    p["lfoSyncEnabled"] = 1.0f;
    EXPECT_FALSE (active()); // synced, but routed nowhere
    // The LFO uses the tempo only once it is enabled, synced and routed to something; this route
    // completes the chain.
    p["lfoToPitch"] = 0.3f;
    EXPECT_TRUE (active());
}

TEST (Visibility, SharedCellsShowOneKnob)
{
    Params p;
    const LiveFacts f;
    for (float sync : { 0.0f, 1.0f })
        for (float note : { 0.0f, 1.0f })
        {
            p["grainSizeSyncEnabled"] = sync;
            p["densitySyncEnabled"] = note;
            // Stays at a note division throughout, so the density switch alone decides whether
            // note mode is on.
            p["densitySyncDivision"] = 20.0f;
            const auto v = computeVisibility (p.reader(), computeTerms (p.reader(), f));
            // The three grain size knobs share one place in the layout. Adding the flags as
            // numbers catches both an empty place and two knobs on top of each other.
            EXPECT_EQ ((int) v.grainSizeMs + (int) v.grainSizeSyncDivision + (int) v.grainSizePeriods, 1);
            EXPECT_NE (v.delayTimeMs, v.delaySyncDivision);
            EXPECT_NE (v.regionKnobs, v.liveKnobs);
        }
    // Model 4 swaps the resonator knobs for the strike knobs, so exactly one of the two groups is
    // shown.
    p["ringsModel"] = 4.0f;
    auto v = computeVisibility (p.reader(), computeTerms (p.reader(), f));
    EXPECT_FALSE (v.resonatorKnobs);
    EXPECT_TRUE (v.strikeKnobs);
    EXPECT_STREQ (bodyCaptions (3)[0], "Rate");
    EXPECT_STREQ (bodyCaptions (4)[4], "Position");
}

TEST (StatusTexts, RecordingTime)
{
    // 3725 seconds are 1 hour, 2 minutes and 5 seconds. Hours appear only once reached, and only
    // then are the minutes padded to two digits.
    EXPECT_EQ (recordTimeText (3725 * 48000LL, 48000.0), "REC 1:02:05");
    EXPECT_EQ (recordTimeText (65 * 44100LL, 44100.0), "REC 1:05");
    EXPECT_EQ (recordTimeText (0, 48000.0), "REC 0:00");
    // A sample rate of zero gives 0:00 instead of a division by zero.
    EXPECT_EQ (recordTimeText (123456, 0.0), "REC 0:00");
}

TEST (StatusTexts, BlockTimeAndCpu)
{
    // 512 samples at 48000 per second last 10.667 ms, the time a block may take. 11.2 ms is over
    // that and gets the mark, 10.0 ms is not.
    EXPECT_NEAR (blockBudgetMs (512, 48000.0), 10.6667, 1.0e-3);
    auto over = blockTimeText (11.2, 512, 48000.0);
    EXPECT_EQ (over.text, "BLK 11.20/10.67ms !");
    EXPECT_TRUE (over.warning);
    auto fine = blockTimeText (10.0, 512, 48000.0);
    EXPECT_EQ (fine.text, "BLK 10.00/10.67ms");
    EXPECT_FALSE (fine.warning);
    // Without a sample rate there is no budget to exceed, so even 50 ms raises no warning.
    EXPECT_FALSE (blockTimeText (50.0, 512, 0.0).warning);

    EXPECT_EQ (cpuText (true, 0.95).text, "CPU 95.0%");
    EXPECT_TRUE (cpuText (true, 0.95).warning);
    EXPECT_FALSE (cpuText (true, 0.5).warning);
    // With no measurement available the load passed in is ignored.
    EXPECT_EQ (cpuText (false, 0.95).text, "CPU --");
}

TEST (StatusTexts, LfoRate)
{
    // The LFO's own sync comes before the global one, so the suffix appears only when the global
    // switch alone is on.
    EXPECT_EQ (lfoRateStatus (true, true, 4.0f, 1.0f), "Tempo-synced 1/4");
    EXPECT_EQ (lfoRateStatus (false, true, 21.0f, 1.0f), "Tempo-synced 1/16T (Global Sync)");
    EXPECT_EQ (lfoRateStatus (false, false, 0.0f, 2.5f), "2.50 Hz, free-running");
    // Choice 99 is past the end and reads as the last division, the same as 21 above.
    EXPECT_EQ (lfoRateStatus (true, false, 99.0f, 0.0f), "Tempo-synced 1/16T");
}

TEST (NoteModeTexts, SpreadCentsAndParse)
{
    const auto pm = juce::String::fromUTF8 ("\xc2\xb1");
    // The stored value times 25 / 12 gives cents, so 6 shows as 12.5. Parsing goes back the same
    // way and takes a decimal comma.
    EXPECT_EQ (scaledCentsText (6.0), pm + "12.5 c");
    EXPECT_EQ (scaledCentsText (12.0), pm + "25 c");
    EXPECT_EQ (scaledCentsText (0.0), "Off");
    EXPECT_NEAR (scaledValueFromText ("12,5 c"), 6.0, 1.0e-9);
    EXPECT_EQ (onOffText (0.5), "On");
    EXPECT_EQ (onOffText (0.49), "Off");
}

TEST (Blink, TwoTicksBrightThenThreeDim)
{
    // The caller keeps the counter between ticks. Starting from 0, the first bright run lasts two
    // ticks; the one after the dim run is already three ticks long here.
    int counter = 0;
    std::vector<float> seen;
    for (int i = 0; i < 8; ++i)
        seen.push_back (blinkAlpha (true, counter));
    EXPECT_EQ (seen, (std::vector<float> { 1.0f, 1.0f, 0.35f, 0.35f, 0.35f, 1.0f, 1.0f, 1.0f }));
    // Switching the blink off also resets the counter, so the next blink starts with its bright
    // ticks.
    EXPECT_EQ (blinkAlpha (false, counter), 1.0f);
    EXPECT_EQ (counter, 0);
}
} // namespace

namespace
{
using namespace granular::rules;

TEST (ModeTexts, FreezeVariation)
{
    // Positive values count sixteenths, 0.25 * 16 = 4; negative ones are shown as decimals. 0.02 *
    // 16 is 0.32, which rounds to nothing and shows as 0.0. When the flag is off, the previous
    // text is passed through.
    EXPECT_EQ (freezeVariationText (0.25, true, "prev"), "+4/16");
    EXPECT_EQ (freezeVariationText (1.0, true, "prev"), "+16/16");
    EXPECT_EQ (freezeVariationText (0.02, true, "prev"), "0.0");
    EXPECT_EQ (freezeVariationText (0.02, false, "prev"), "prev");
    // A negative value that rounds to zero must not show as -0.0.
    EXPECT_EQ (freezeVariationText (-0.04, true, "prev"), "0.0");
    EXPECT_EQ (freezeVariationText (-0.05, true, "prev"), "-0.1");
    EXPECT_EQ (freezeVariationText (-0.96, true, "prev"), "-1.0");
    EXPECT_EQ (freezeVariationText (-1.0, true, "prev"), "-1.0");
    // Only the numerator counts, always in sixteenths: 3/8 gives 3 / 16 = 0.1875. Results are
    // limited to 0 to 1, and text without a slash gives no value.
    EXPECT_NEAR (*divisionFromText ("3/8"), 0.1875, 1.0e-12);
    EXPECT_EQ (*divisionFromText ("20/16"), 1.0);
    EXPECT_EQ (*divisionFromText ("-2/16"), 0.0);
    EXPECT_FALSE (divisionFromText ("0.5").has_value());
}

TEST (ModeTexts, SnapSwayStructure)
{
    Params p;
    p["freezeStyle"] = 5.0f; // Poly
    EXPECT_EQ (freezeSnapText (0.5, p.reader(), "prev"), "+8");
    p["freezeStyle"] = 8.0f;
    // Styles without their own wording return the text they were given, so the caller can pass its
    // default.
    EXPECT_EQ (freezeSnapText (0.5, p.reader(), "prev"), "prev");
    p["freezeStyle"] = 1.0f;
    EXPECT_EQ (freezeSwayText (0.125, p.reader(), "prev"), "13%");
    p["freezeStyle"] = 7.0f;
    EXPECT_EQ (freezeSwayText (0.125, p.reader(), "prev"), "prev");
    // The snap follows the display: one sixteenth, 0.0625, on the positive side and 0.1 on the
    // negative side.
    EXPECT_EQ (freezeVariationSnapAt (0.3, p.reader()), 0.0625);
    EXPECT_EQ (freezeVariationSnapAt (-0.3, p.reader()), 0.1);
    // Model 3 reads the structure knob as a ratio; for model 0 the given text stays.
    p["ringsModel"] = 3.0f;
    EXPECT_EQ (ringsStructureText (0.5, p.reader(), "prev"), "x1.5");
    EXPECT_EQ (ringsStructureText (1.0, p.reader(), "prev"), "x4");
    EXPECT_EQ (ringsStructureText (0.1667, p.reader(), "prev"), "x1");
    p["ringsModel"] = 0.0f;
    EXPECT_EQ (ringsStructureText (0.5, p.reader(), "prev"), "prev");
}

TEST (ModeTexts, CloudEnvelopeTimes)
{
    Params p;
    p["cloudEnvSync"] = 1.0f;
    p["cloudEnvSyncDivision"] = 2.0f; // 1/1
    // The three times add up to 1600 ms, and the texts show shares of that sum. At 120 bpm one bar
    // is 2000 ms, so 300 ms becomes 18.75 %, or 375 ms, a dotted eighth.
    p["cloudEnvAttackMs"] = 300.0f;
    p["cloudEnvDecayMs"] = 800.0f;
    p["cloudEnvReleaseMs"] = 500.0f;
    p["bpm"] = 120.0f;
    const auto dot = juce::String::fromUTF8 (" \xc2\xb7 ");
    EXPECT_EQ (cloudEnvTimeText (300.0, 0, 0, p.reader(), 0.0, 0.0, "prev"), "19 %" + dot + "1/8.");
    EXPECT_EQ (cloudEnvTimeText (800.0, 0, 1, p.reader(), 0.0, 0.0, "prev"), "50 %" + dot + "1/2");
    // The value passed in replaces the stored attack, which makes the sum 1610: 310 / 1610 of 2000
    // ms is 385 ms. No division matches that, so milliseconds are shown.
    EXPECT_EQ (cloudEnvTimeText (310.0, 0, 0, p.reader(), 0.0, 0.0, "prev"), "19 %" + dot + "385 ms");
    p["cloudEnvSource"] = 1.0f;
    EXPECT_EQ (cloudEnvTimeText (300.0, 0, 0, p.reader(), 0.0, 0.0, "prev"), "prev");
}
} // namespace
