/*
 * Checks the window shapes that a grain's amplitude follows, from single values up to whole
 * tables. A shape type, a phase from 0 to 1 and one parameter give a plain value; a modifier
 * record then skews, morphs or bends that value, and its neutral state must reproduce the plain
 * one exactly. Further tests pin the edge lengths that keep a grain's attack and release long
 * enough, and the energy measured from a filled table. The last two cover the hash noise and the
 * small functions that turn menu choices into counts and flags. Expected numbers are mostly worked
 * out by hand, so a changed constant shows up here first.
 */
#include "dsp/WindowShapes.h"
#include "engine/GranularEngine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace granular
{
namespace
{
using Modifiers = core::WindowModifiers;

// Samples a shape with no modifiers at all, as the reference that modified tables and measurements
// are held against.
std::vector<float> table (int type, float p)
{
    std::vector<float> t (kWindowTableSize);
    fillPlainWindowTable (t.data(), type, p);
    return t;
}

TEST (WindowShapes, EveryTypeIsZeroAtTheEndsAndPeaksAtOne)
{
    struct Case
    {
        int type;
        float p;
        // Where the shape reaches 1, which depends on the type: 0.03 for the decay, 0.97 for its
        // mirror image, and the parameter itself for the ramp.
        float peakPhase;
    };
    // Type 8 is not in this list; RiseHoldFall covers it. Types 9, 10 and -1 lie outside the known
    // range and must still behave like a complete window.
    const Case cases[] {
        { 0, 0.5f, 0.5f },  { 1, 0.5f, 0.5f },   { 2, 1.0f, 0.5f },  { 2, 0.0f, 0.5f },
        { 3, 0.5f, 0.03f }, { 4, 0.02f, 0.02f }, { 5, 0.0f, 0.5f },  { 6, 0.5f, 0.97f },
        { 7, 0.0f, 0.03f }, { 9, 0.5f, 0.5f },   { 10, 0.5f, 0.5f }, { -1, 0.5f, 0.5f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.type);
        EXPECT_NEAR (windowShapeValue (c.type, 0.0f, c.p), 0.0f, 1e-6f);
        EXPECT_NEAR (windowShapeValue (c.type, 1.0f, c.p), 0.0f, 1e-6f);
        EXPECT_NEAR (windowShapeValue (c.type, c.peakPhase, c.p), 1.0f, 1e-5f);
        // the phase is clamped inside
        EXPECT_EQ (windowShapeValue (c.type, -3.0f, c.p), windowShapeValue (c.type, 0.0f, c.p));
        EXPECT_EQ (windowShapeValue (c.type, 7.0f, c.p), windowShapeValue (c.type, 1.0f, c.p));
    }
}

TEST (WindowShapes, OutOfRangeTypesAreHann)
{
    // The comparison is exact, not near: an unknown type has to give the very same result as type
    // 0, so a stray stored value still sounds like a normal window.
    for (float x : { 0.1f, 0.3f, 0.77f })
        for (int type : { 9, 10, -1, 1000 })
            EXPECT_EQ (windowShapeValue (type, x, 0.3f), windowShapeValue (0, x, 0.3f));
}

TEST (WindowShapes, TukeyRunsFromHannToFlat)
{
    for (float x = 0.0f; x <= 1.0f; x += 0.05f)
        EXPECT_NEAR (windowShapeValue (1, x, 1.0f), windowShapeValue (0, x, 0.0f), 1e-5f);
    // With a parameter this small the tapers are so short that phase 0.001 already lies on the
    // flat top, hence exactly 1 and no tolerance.
    EXPECT_EQ (windowShapeValue (1, 0.001f, 0.0001f), 1.0f);
    EXPECT_EQ (windowShapeValue (1, 0.999f, 0.0001f), 1.0f);
    EXPECT_EQ (windowShapeValue (1, 0.5f, 0.0f), 1.0f); // parameter clamped up to 0.0001
}

TEST (WindowShapes, GaussianWidthFollowsTheParameter)
{
    // p = 1: the bell's own end value is taken off and the rest rescaled
    const float x = 0.25f;
    // Phase 0.25 is 0.25 from the centre and the ends are 0.5 away. That gives a bell of 0.9692
    // and an end value of 0.8825, so the expected result is 0.0867 / 0.1175, about 0.738. Without
    // the subtraction the window would start and stop at 0.88 and click.
    const float bell = std::exp (-0.5f * 0.25f * 0.25f), end = std::exp (-0.125f);
    EXPECT_NEAR (windowShapeValue (2, x, 1.0f), (bell - end) / (1.0f - end), 1e-6f);
    // p = 0: 0.01 wide, so three widths out it has all but vanished
    EXPECT_NEAR (windowShapeValue (2, 0.53f, 0.0f), std::exp (-4.5f), 1e-5f);
}

TEST (WindowShapes, DecayRisesLinearlyThenFallsAndSwellMirrorsIt)
{
    // The rise takes the first 0.03 of the phase, so 0.015 is halfway up.
    EXPECT_NEAR (windowShapeValue (3, 0.015f, 0.5f), 0.5f, 1e-6f);
    EXPECT_EQ (windowShapeValue (3, 1.0f, 0.5f), 0.0f);
    EXPECT_GT (windowShapeValue (3, 0.5f, 0.0f), windowShapeValue (3, 0.5f, 1.0f)); // steeper at 1
    // Type 6 is type 3 read backwards, so phase x of one must equal phase 1 - x of the other.
    for (float x : { 0.01f, 0.2f, 0.6f, 0.99f })
        EXPECT_EQ (windowShapeValue (6, x, 0.4f), windowShapeValue (3, 1.0f - x, 0.4f));
}

TEST (WindowShapes, RampPeaksAtItsParameter)
{
    // With the peak at 0.02, phase 0.01 is halfway up, and 0.51 is halfway down because (1 - 0.51)
    // / 0.98 = 0.5.
    EXPECT_NEAR (windowShapeValue (4, 0.01f, 0.02f), 0.5f, 1e-6f);
    EXPECT_NEAR (windowShapeValue (4, 0.51f, 0.02f), 0.5f, 1e-6f);
    // Parameter 0 acts as 0.02. A peak at phase 0 would give 0.5 here, while a peak at 0.02 gives
    // 0.5 / 0.98, about 0.51, so the zero tolerance tells the two apart.
    EXPECT_NEAR (windowShapeValue (4, 0.5f, 0.0f), windowShapeValue (4, 0.5f, 0.02f), 0.0f);
}

TEST (WindowShapes, SincLobesAndRing)
{
    // p = 1: six lobes, zeros at phase 0.5 +- k / 12
    EXPECT_NEAR (windowShapeValue (5, 0.5f + 1.0f / 12.0f, 1.0f), 0.0f, 1e-5f);
    EXPECT_NEAR (windowShapeValue (5, 0.5f + 5.0f / 12.0f, 1.0f), 0.0f, 1e-5f);
    // 1.5 / 12 is the middle of the first side lobe. A sinc is negative there, but the plain shape
    // folds it up to a positive value.
    EXPECT_GT (windowShapeValue (5, 0.5f + 1.5f / 12.0f, 1.0f), 0.1f);

    Modifiers ring;
    ring.ring = 0.5f;
    // Odd lobes are the ones a sinc draws below zero, even ones lie above. At ring 0.5 the odd
    // lobe is halfway between its folded and its signed value, which cancels to 0; the even lobe
    // has the same value both ways and does not move.
    const float oddLobe = 0.5f + 1.5f / 12.0f, evenLobe = 0.5f + 2.5f / 12.0f;
    EXPECT_EQ (windowValueShaped (5, oddLobe, 1.0f, 0.0f, ring), 0.0f);
    EXPECT_EQ (windowValueShaped (5, evenLobe, 1.0f, 0.0f, ring), windowShapeValue (5, evenLobe, 1.0f));
    ring.ring = 1.0f;
    // Full ring gives the odd lobe its negative sign back, so code that reads a ringing window
    // must accept values below zero.
    EXPECT_LT (windowValueShaped (5, oddLobe, 1.0f, 0.0f, ring), -0.1f);
}

TEST (WindowShapes, BounceCountsAndHeights)
{
    // Finds the highest value between a start phase and the end by scanning 100001 points.
    // Starting just past a bounce's border hides the taller bounces before it, which is why the
    // calls add 1e-4 to the border.
    auto peakAfter = [] (float p, float from)
    {
        float peak = 0.0f;
        for (int i = 0; i <= 100000; ++i)
        {
            const float x = from + (1.0f - from) * (float) i / 100000.0f;
            peak = std::max (peak, windowShapeValue (7, x, p));
        }
        return peak;
    };
    // p = 0: bounces of widths 1/1.7 and 0.7/1.7, heights 1 and 0.6
    EXPECT_NEAR (peakAfter (0.0f, 1.0f / 1.7f + 1e-4f), 0.6f, 1e-3f);
    // p = 1: five bounces, the last 0.6^4 high
    const float sum = 1.0f + 0.7f + 0.49f + 0.343f + 0.2401f;
    // The widths add up to 2.7731 and the last one is 0.2401, so the final bounce starts near
    // phase 0.913. Each bounce is 0.6 times as high as the one before.
    EXPECT_NEAR (peakAfter (1.0f, (sum - 0.2401f) / sum + 1e-4f), 0.1296f, 1e-3f);
}

TEST (WindowShapes, RiseHoldFall)
{
    // The rise is half done at phase 0.25. With a parameter of 0.1 the fall fills the last tenth,
    // so 0.95 is halfway down.
    EXPECT_NEAR (windowShapeValue (8, 0.25f, 0.1f), 0.5f, 1e-6f);
    EXPECT_EQ (windowShapeValue (8, 0.7f, 0.1f), 1.0f);
    EXPECT_NEAR (windowShapeValue (8, 0.95f, 0.1f), 0.5f, 1e-5f);
}

TEST (WindowModifiers, NeutralRecordChangesNothing)
{
    const Modifiers neutral;
    EXPECT_FALSE (neutral.isActive());
    // Exact equality over types 0 to 8: a neutral record may not even add rounding error, or
    // existing sounds would shift slightly.
    for (int type = 0; type < 9; ++type)
        for (float x : { 0.0f, 0.13f, 0.5f, 0.81f, 1.0f })
            EXPECT_EQ (windowValueModified (type, x, 0.4f, 0.0f, neutral), windowShapeValue (type, x, 0.4f));

    std::vector<float> plain = table (3, 0.4f), filled (kWindowTableSize);
    fillWindowTable (filled.data(), 3, 0.4f, neutral, 0.0f);
    EXPECT_EQ (plain, filled);
}

TEST (WindowModifiers, ActivityFlags)
{
    struct Case
    {
        Modifiers m;
        bool active;
    };
    // A morph amount on its own does not make a record active, because there is no shape to blend
    // toward; it needs a morph type as well.
    Modifiers skew, morphNoType, morph, rise, ring;
    skew.skew = 0.4f;
    morphNoType.morphAmount = 0.5f;
    morph.morphAmount = 0.5f;
    morph.morphType = 2;
    rise.rise = -0.2f;
    ring.ring = 0.1f;
    for (const auto& c : { Case { skew, true }, Case { morphNoType, false }, Case { morph, true }, Case { rise, true },
                           Case { ring, true } })
        EXPECT_EQ (c.m.isActive(), c.active);
}

TEST (WindowModifiers, SkewMovesThePeak)
{
    Modifiers m;
    m.skew = 0.2f;
    EXPECT_NEAR (windowValueModified (0, 0.2f, 0.0f, 0.0f, m), 1.0f, 1e-6f);
    // Skew 0.2 squeezes the first half of the window into the first fifth. Phase 0.1 is halfway to
    // the moved peak and therefore reads the plain shape at 0.25.
    EXPECT_NEAR (windowValueModified (0, 0.1f, 0.0f, 0.0f, m), windowShapeValue (0, 0.25f, 0.0f), 1e-6f);
    // A Hann window has no flat top, so the end of the attack and the start of the release are the
    // same point, the moved peak.
    const WindowEdges e = windowEdgePoints (0, 0.0f, 0.0f, m);
    EXPECT_NEAR (e.first, 0.2f, 1e-6f);
    EXPECT_NEAR (e.second, 0.2f, 1e-6f);

    std::vector<float> skewed (kWindowTableSize);
    fillSkewedWindowTable (skewed.data(), 0, 0.0f, 0.25f);
    // The whole phase spans 1024 table steps, so a peak at 0.25 sits at index 256.
    EXPECT_EQ (std::max_element (skewed.begin(), skewed.end()) - skewed.begin(), 256);
}

TEST (WindowModifiers, MorphBlendsTowardTheNextShape)
{
    // The morph target is the next type: 7 wraps round to 0, and 0 goes to 1.
    const Modifiers bounce = makeWindowModifiers (7, 0.0f, false, 0.0f, 0.0f, 0.7f);
    EXPECT_EQ (bounce.morphType, 0);
    EXPECT_FLOAT_EQ (bounce.morphAmount, 0.7f);
    const Modifiers full = makeWindowModifiers (0, 0.0f, false, 0.0f, 0.0f, 1.0f);
    EXPECT_EQ (full.morphType, 1);
    // a full morph is the morph shape itself, time-warped onto its own edge points
    for (float x : { 0.1f, 0.25f, 0.6f })
        EXPECT_NEAR (windowValueModified (0, x, 0.5f, 0.0f, full), windowShapeValue (1, x, 0.5f), 1e-5f);
    // Type 8 has no morph target, so even a full amount leaves the record inactive. This also
    // shows that a skew argument of 0 means a centred peak.
    EXPECT_FALSE (makeWindowModifiers (8, 0.0f, false, 0.0f, 0.0f, 1.0f).isActive());

    // Too large arguments are limited: skew stops at 0.95, which keeps the peak inside the grain,
    // and rise and fall stop at 1 and -1.
    const Modifiers warped = makeWindowModifiers (0, 1.0f, false, 2.0f, -3.0f, 0.0f);
    EXPECT_FLOAT_EQ (warped.skew, 0.95f);
    EXPECT_EQ (warped.rise, 1.0f);
    EXPECT_EQ (warped.fall, -1.0f);
    // With the flag set, the skew argument is ignored and the peak stays at the centre, 0.5.
    EXPECT_EQ (makeWindowModifiers (0, 1.0f, true, 0.0f, 0.0f, 0.0f).skew, 0.5f);
}

TEST (WindowModifiers, RiseAndFallKeepTheEnds)
{
    // Bending an edge, in either direction and even with a stretch of 1.6, may change only what
    // lies between the fixed points 0, 0.5 and 1. A shift at the ends would leave a step in the
    // sound.
    for (float r : { -1.0f, -0.4f, 0.5f, 1.0f })
    {
        Modifiers m;
        m.rise = r;
        m.fall = -r;
        m.riseStretch = m.fallStretch = 1.6f;
        EXPECT_NEAR (windowValueModified (0, 0.0f, 0.5f, 0.0f, m), 0.0f, 1e-6f);
        EXPECT_NEAR (windowValueModified (0, 0.5f, 0.5f, 0.0f, m), 1.0f, 1e-6f);
        EXPECT_NEAR (windowValueModified (0, 1.0f, 0.5f, 0.0f, m), 0.0f, 1e-6f);
    }
    Modifiers m;
    m.rise = 1.0f;
    EXPECT_GT (windowValueModified (0, 0.1f, 0.5f, 0.0f, m), windowShapeValue (0, 0.1f, 0.5f));
}

TEST (WindowModifiers, LimitSkewKeepsTheEdgesLongEnough)
{
    struct Case
    {
        float skew, expected;
    };
    // On a length of 10, a minimum attack of 0.5 puts the earliest peak at 0.05, and a minimum
    // release of 2 puts the latest at 1 - 0.2 = 0.8. A skew between these limits passes unchanged.
    for (const auto& c : { Case { 0.99f, 0.8f }, Case { 0.01f, 0.05f }, Case { 0.6f, 0.6f } })
    {
        Modifiers m;
        m.skew = c.skew;
        m.limitSkew (0, 0.5f, 10.0f, 0.5f, 2.0f);
        EXPECT_NEAR (m.skew, c.expected, 1e-6f);
    }
}

TEST (WindowModifiers, EdgeStretchOnlyForSteepenedEdges)
{
    Modifiers m;
    m.computeEdgeStretch (0, 0.5f, 100.0f, 1.0f, 1.0f);
    EXPECT_EQ (m.riseStretch, 1.0f);
    m.rise = 0.5f;
    m.computeEdgeStretch (0, 0.5f, 100.0f, 10.0f, 1.0f);
    EXPECT_FLOAT_EQ (m.riseStretch, 1.25f);
    EXPECT_FLOAT_EQ (m.fallStretch, 2.0f);
}

TEST (WindowEdges, MinimumEdgeFraction)
{
    // The first two flags ask for 0.5 / 10 = 0.05 on a short grain and nothing on the longer ones
    // tried. The third works the other way: nothing at 10 or 50, then 2 / 1000 = 0.002.
    EXPECT_EQ (minimumEdgeFraction (true, false, false, 10.0f), 0.05f);
    EXPECT_EQ (minimumEdgeFraction (false, true, false, 10.0f), 0.05f);
    EXPECT_EQ (minimumEdgeFraction (false, false, true, 10.0f), 0.0f);
    EXPECT_EQ (minimumEdgeFraction (true, false, false, 50.0f), 0.0f); // exactly 0.03
    EXPECT_EQ (minimumEdgeFraction (false, false, true, 50.0f), 0.0f);
    EXPECT_EQ (minimumEdgeFraction (false, false, true, 1000.0f), 0.002f);
    EXPECT_EQ (minimumEdgeFraction (false, true, false, 1000.0f), 0.0f);
    EXPECT_EQ (minimumEdgeFraction (false, false, false, 0.0f), 0.0f);
    // A length of zero must still give a finite fraction rather than a division by zero.
    EXPECT_EQ (minimumEdgeFraction (true, false, false, 0.0f), 0.5f);
}

TEST (WindowEdges, RingEdges)
{
    // no ring: the attack point, inside the minimums
    EXPECT_FLOAT_EQ (ringEdgeFraction ({ 0.3f, 0.7f }, 100.0f, 0.0f, 1.0f, 1.0f, 1.0f), 0.3f);
    // Once the window rings, the sign of the fourth argument moves the edge later or earlier;
    // without ring, above, the same argument has no effect.
    EXPECT_GT (ringEdgeFraction ({ 0.3f, 0.7f }, 100.0f, 1.0f, 1.0f, 1.0f, 1.0f), 0.3f);
    EXPECT_LT (ringEdgeFraction ({ 0.3f, 0.7f }, 100.0f, 1.0f, -1.0f, 1.0f, 1.0f), 0.3f);
    // minimums that cannot both fit share the grain
    EXPECT_FLOAT_EQ (ringEdgeFraction ({ 0.5f, 0.5f }, 10.0f, 0.0f, 0.0f, 6.0f, 6.0f), 0.5f);

    core::WindowMeasure measure;
    const WindowEdges e = ringWindowEdges (measure, 100.0f, 4.0f, 0.0f, 0.0f, 10.0f);
    EXPECT_FLOAT_EQ (e.first, 0.0f);
    EXPECT_FLOAT_EQ (e.second, 0.04f);
}

TEST (WindowTablesMeasure, HannMeasure)
{
    const std::vector<float> hann = table (0, 0.0f);
    core::WindowMeasure m;
    measureWindowTable (m, hann.data(), { 0.5f, 0.5f });
    // 5 % of the peak is crossed near phase 0.0718
    EXPECT_NEAR (m.attackStart, 73.0f / 1024.0f, 1.5f / 1024.0f);
    EXPECT_TRUE (m.cleanStart);
    // The three energies are shares of the total, so they must add up to 1. Hann is symmetric,
    // which leaves half of it after the centre.
    EXPECT_NEAR (m.energyBefore + m.energyAttack + m.energyAfter, 1.0, 1e-12);
    EXPECT_NEAR (m.energyAfter, 0.5, 0.01);

    // A silent table has no total energy to divide by. The attack share falls back to 0.5, and the
    // edge points are still stored.
    std::vector<float> zeros (kWindowTableSize, 0.0f);
    core::WindowMeasure z;
    measureWindowTable (z, zeros.data(), { 0.3f, 0.7f });
    EXPECT_EQ (z.energyAttack, 0.5);
    EXPECT_EQ (z.edgePoints[1], 0.7f);
}

TEST (Noise, HashAndValueNoise)
{
    EXPECT_EQ (hashNoise (7u, 12345u), hashNoise (7u, 12345u));
    EXPECT_NE (hashNoise (7u, 12345u), hashNoise (8u, 12345u));
    // seed 0 and key 0 hash to 0, which maps to -1
    EXPECT_EQ (hashNoise (0u, 0u), -1.0f);
    float lo = 1.0f, hi = -1.0f;
    // Enough keys to come close to both ends of the range. The upper end is exclusive: -1 can
    // occur, 1 cannot.
    for (uint32_t k = 0; k < 20000; ++k)
    {
        const float v = hashNoise (99u, k);
        lo = std::min (lo, v);
        hi = std::max (hi, v);
    }
    EXPECT_GE (lo, -1.0f);
    EXPECT_LT (hi, 1.0f);
    EXPECT_LT (lo, -0.99f);
    EXPECT_GT (hi, 0.99f);

    // At whole positions the smooth noise passes through the hash values. A negative position
    // wraps to unsigned, so -5 uses key 4294967291.
    for (int x : { -5, 0, 3, 1000 })
        EXPECT_EQ (smoothValueNoise (42u, (double) x), hashNoise (42u, (uint32_t) x));
    const float a = hashNoise (42u, 3u), b = hashNoise (42u, 4u);
    // Halfway between two keys both weigh the same, so the result is their plain average.
    EXPECT_NEAR (smoothValueNoise (42u, 3.5), 0.5f * (a + b), 1e-6f);
    // 1e300 fits no integer type, and converting it directly would be undefined behaviour in C++.
    EXPECT_TRUE (std::isfinite (smoothValueNoise (1u, 1e300)));
}

TEST (ChoiceFunctions, Values)
{
    EXPECT_TRUE (isNoteDivision (20));
    EXPECT_FALSE (isNoteDivision (19));
    // Choices 1 to 4 name the tracks 0 to 3; everything else tried gives -1 for no track.
    EXPECT_EQ (followTrackIndex (1), 0);
    EXPECT_EQ (followTrackIndex (4), 3);
    EXPECT_EQ (followTrackIndex (5), -1);
    EXPECT_EQ (followTrackIndex (0), -1);
    EXPECT_EQ (stepsGrainsCount (9), 8);
    EXPECT_EQ (stepsGrainsCount (4), 6);
    // Choices outside the menu, here and in the loop lengths below, still give a usable count of
    // at least 1.
    EXPECT_EQ (stepsGrainsCount (-2), 1);
    EXPECT_EQ (randomLoopLength (-3), 1);
    EXPECT_EQ (randomLoopLength (2), 8);
    EXPECT_EQ (randomLoopLength (50), 32);
    // The baseline is on; each of the three calls after it changes a single argument, and that
    // alone must switch the walk off.
    EXPECT_TRUE (sliceWalkActive (4, true, false, false, 0));
    EXPECT_FALSE (sliceWalkActive (4, true, false, false, 7));
    EXPECT_FALSE (sliceWalkActive (4, true, true, false, 0));
    EXPECT_FALSE (sliceWalkActive (0, true, false, false, 0));
    EXPECT_TRUE (isTrackHitsRate (9));
    EXPECT_FALSE (isTrackHitsRate (13));
}
} // namespace
} // namespace granular
