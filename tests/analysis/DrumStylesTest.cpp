/*
 * Builds drum step patterns from small sample analyses and checks which marker lands on which step
 * and with what accent. The build helper runs buildRhythmStepsFromAnalysis at 120 BPM and 48 kHz,
 * where a sixteenth is 6000 samples. A step keeps its lead event in markerRef and accent and
 * further ones in the grid rows; stepsWith searches both, so a test need not know where a sound
 * sits.
 */
#include "FreezeRhythmFixtures.h"

#include "analysis/DrumStyles.h"
#include "engine/GranularEngine.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>

using StepPattern = granular::core::StepPattern;

namespace
{
struct Event
{
    int32_t marker;
    int accent;
};

// Lists the lead event first, then the grid rows down to the first negative entry. Rows must be
// filled from the top without gaps, or events below a gap are missed.
std::vector<Event> eventsAt (const StepPattern& p, int step)
{
    std::vector<Event> out;
    if (p.markerRef[step] >= 0)
        out.push_back ({ p.markerRef[step], p.accent[step] });
    for (int r = 0; r < granular::rhythmGridRows && p.grid->event[r][step] >= 0; ++r)
        out.push_back ({ p.grid->event[r][step], p.grid->accent[r][step] });
    return out;
}

// A negative accent accepts every accent. The set holds a step once, even if the marker occurs
// there twice.
std::set<int> stepsWith (const StepPattern& p, int32_t marker, int accent)
{
    std::set<int> steps;
    for (int s = 0; s < p.stepCount; ++s)
        for (const auto& e : eventsAt (p, s))
            if (e.marker == marker && (accent < 0 || e.accent == accent))
                steps.insert (s);
    return steps;
}

// The defaults are the plain case of one bar of sixteenths with both cycles 16 long, so a test
// sets only the fields it is about.
struct Build
{
    int style = 1;
    double stepFactor = 1.0;
    int snareCycle = 16;
    int hatsCycle = 16;
    int variant = 0;
    bool twoBars = false;
};

std::unique_ptr<StepPattern> build (const granular::core::SampleAnalysis& a, const Build& b,
                                    const int32_t* styleHits = nullptr, int32_t* chosen = nullptr)
{
    auto p = std::make_unique<StepPattern>();
    granular::buildRhythmStepsFromAnalysis (a, b.style, 120.0, false, b.snareCycle, b.hatsCycle, 48000.0, b.stepFactor,
                                            *p, b.variant, b.twoBars, styleHits, chosen);
    return p;
}
} // namespace

TEST (DrumStyles, Rhythm1OneBarAtSixteenths)
{
    const auto kit = freeze_test::drumKit();
    // No marker has the number -9, so an entry the builder failed to write would show.
    int32_t chosen[3] = { -9, -9, -9 };
    const auto p = build (*kit, {}, nullptr, chosen);
    EXPECT_EQ (chosen[0], 0);
    EXPECT_EQ (chosen[1], 1);
    EXPECT_EQ (chosen[2], 2);
    ASSERT_EQ (p->stepCount, 16);
    EXPECT_DOUBLE_EQ (p->stepLength, 6000.0);
    EXPECT_DOUBLE_EQ (p->totalLength, 96000.0);
    EXPECT_DOUBLE_EQ (p->startTime[5], 30000.0);
    EXPECT_EQ (p->barSteps, 0);
    EXPECT_EQ (p->level, 1.0f);
    EXPECT_EQ (stepsWith (*p, 0, 0), (std::set<int> { 0, 10 }));
    EXPECT_EQ (stepsWith (*p, 1, 0), (std::set<int> { 4, 12 }));
    EXPECT_EQ (stepsWith (*p, 1, 2), (std::set<int> { 7, 15 })); // ghost snares
    EXPECT_EQ (stepsWith (*p, 2, -1).size(), 16u); // a hat on every tick
    EXPECT_EQ (stepsWith (*p, 2, 0), (std::set<int> { 2, 6, 10, 14 })); // strong hats
    std::set<int> open;
    for (int s = 0; s < 16; ++s)
        if (p->openHat[s])
            open.insert (s);
    EXPECT_EQ (open, (std::set<int> { 2, 10 }));
    // the kick leads its step, the hat follows in the grid
    EXPECT_EQ (p->markerRef[0], 0);
    EXPECT_EQ (p->role[0], 0);
    EXPECT_EQ (p->grid->event[0][0], 2);
    EXPECT_EQ (p->markerRef[1], 2);
    EXPECT_EQ (p->role[1], 2);
}

TEST (DrumStyles, TwoBarsAndCycleLengths)
{
    const auto kit = freeze_test::drumKit();
    Build twoBars;
    twoBars.twoBars = true;
    const auto p = build (*kit, twoBars);
    EXPECT_EQ (p->stepCount, 32);
    EXPECT_EQ (p->barSteps, 16);
    EXPECT_EQ (stepsWith (*p, 0, 0), (std::set<int> { 0, 10, 16, 26 }));

    struct Case
    {
        double stepFactor;
        int snare, hats, expected, barSteps;
    };
    // The pattern runs until bar and cycles line up again: 12 and 16 first meet at 48, and so do
    // 16 and 24. With a step of a third of a sixteenth a bar has 48 steps, so 1680 steps are 35
    // bars.
    const Case cases[] = {
        { 1.0, 12, 16, 48, 16 }, // three bars, the snare shifts against the kick
        { 1.0, 16, 24, 48, 16 },
        { 1.0 / 3.0, 14, 15, 1680, 48 }, // exactly the grid
        { 1.0 / 3.0, 18, 15, 1680, 48 }, // longer: capped
    };
    for (const auto& c : cases)
    {
        Build b;
        b.stepFactor = c.stepFactor;
        b.snareCycle = c.snare;
        b.hatsCycle = c.hats;
        const auto q = build (*kit, b);
        EXPECT_EQ (q->stepCount, c.expected) << c.snare << "/" << c.hats;
        EXPECT_EQ (q->barSteps, c.barSteps);
    }

    Build cycle12;
    cycle12.snareCycle = 12;
    const auto q = build (*kit, cycle12);
    // snare sixteenths 4 and 12 of a 12-step cycle: 4, 16 + 0, 28, 40 ... (12 is outside the 12-cycle)
    EXPECT_EQ (stepsWith (*q, 1, 0), (std::set<int> { 4, 16, 28, 40 }));
    // hats cycle 24: hat steps 16..23 play too
    Build hats24;
    hats24.hatsCycle = 24;
    EXPECT_EQ (stepsWith (*build (*kit, hats24), 2, -1).size(), 48u);
}

TEST (DrumStyles, TripletStepsKeepKicksOnSixteenthsAndAccentQuarters)
{
    const auto kit = freeze_test::drumKit();
    Build b;
    b.stepFactor = 2.0 / 3.0; // 1/16T
    const auto p = build (*kit, b);
    // Three steps make a sixteenth here, so the kick on sixteenth 10 lands on step 30 and the
    // snares on 4 and 12 land on 12 and 36. A triplet sixteenth is two steps long, which gives 24
    // hats on even steps.
    ASSERT_EQ (p->stepCount, 48);
    EXPECT_EQ (stepsWith (*p, 0, 0), (std::set<int> { 0, 30 }));
    EXPECT_EQ (stepsWith (*p, 1, 0), (std::set<int> { 12, 36 }));
    const auto hats = stepsWith (*p, 2, -1);
    EXPECT_EQ (hats.size(), 24u);
    for (int s : hats)
        EXPECT_EQ (s % 2, 0);
    EXPECT_EQ (stepsWith (*p, 2, 0), (std::set<int> { 0, 12, 24, 36 })); // 0x1111 on quarter notes
}

TEST (DrumStyles, VariantMovesKickShiftsSnareAndRotatesHats)
{
    const auto kit = freeze_test::drumKit();
    Build b;
    // The snares shift by 1, from 4 and 12 to 5 and 13, and the kick on 10 goes to 9. The hat
    // accents turn by 10 and wrap at 16, so 6 + 10 becomes 0.
    b.variant = 4; // (0, 1, 10, 10, 9)
    const auto p = build (*kit, b);
    EXPECT_EQ (stepsWith (*p, 0, 0), (std::set<int> { 0, 9 }));
    EXPECT_EQ (stepsWith (*p, 1, 0), (std::set<int> { 5, 13 }));
    // strong hats 2, 6, 10, 14 rotated by ten sixteenths
    EXPECT_EQ (stepsWith (*p, 2, 0), (std::set<int> { 12, 0, 4, 8 }));
    b.variant = 99; // clamped to 15
    EXPECT_EQ (build (*kit, b)->stepCount, 16);
}

TEST (DrumStyles, MissingClassesAndStyleHits)
{
    // no snare in the sample: kicks and hats only
    const auto noSnare = freeze_test::makeAnalysis ({ { 0, 30, 0.9f, 100 }, { 2, 30, 0.9f, 100 } });
    const auto p = build (*noSnare, {});
    ASSERT_EQ (p->stepCount, 16);
    EXPECT_EQ (stepsWith (*p, 0, 0), (std::set<int> { 0, 10 }));
    // Accent 2 marks the ghosts, which belong to the snare, so none may be left when the sample
    // has no snare.
    for (int s = 0; s < 16; ++s)
        for (const auto& e : eventsAt (*p, s))
            EXPECT_NE (e.accent, 2) << s;
    EXPECT_EQ (stepsWith (*p, 1, -1).size(), 16u); // marker 1 is the hat here

    // style hits replace the found markers; one out of range keeps the found marker
    const auto kit = freeze_test::drumKit();
    // The entries stand for kick, snare, hat and ghost. 99 lies past the last marker, so the snare
    // stays at marker 1 while the other three are replaced.
    const int32_t hits[4] = { 3, 99, 5, 4 };
    int32_t chosen[3];
    const auto q = build (*kit, {}, hits, chosen);
    EXPECT_EQ (chosen[0], 3);
    EXPECT_EQ (chosen[1], 1);
    EXPECT_EQ (chosen[2], 5);
    EXPECT_EQ (stepsWith (*q, 4, 2), (std::set<int> { 7, 15 })); // the ghost hit plays the ghosts

    // unusable inputs give an empty pattern
    const auto empty = freeze_test::makeAnalysis ({});
    EXPECT_EQ (build (*empty, {})->stepCount, 0);
    Build off;
    off.style = 7;
    EXPECT_EQ (build (*kit, off)->stepCount, 0);
}
