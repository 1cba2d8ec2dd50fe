/*
 * Checks the store that holds a track's parameters as 32-bit slots, each either a float or an
 * integer, and the table that gives a slot its type, range and default. Writes go through the
 * exchange calls, and reads come back limited to the slot's range, so code that reads a slot can
 * rely on a usable value whatever was written. The expected values come from a list in this file,
 * from the parameter catalogue and from the route table. The last test goes through the engine,
 * which keeps one mirror per track.
 */
#include "engine/ParameterMirror.h"
#include "params/ModulationRoutes.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

using granular::GranularEngine;
using Mirror = granular::GranularEngine::ParameterMirror;
namespace slot = granular::slot;

namespace
{
// One expected default. The value is a float for integer slots too and is cast before it is
// compared; isInt tells how the stored bits are to be read.
struct SlotDefault
{
    int slot;
    bool isInt;
    float value;
};

// The defaults a freshly built track reports, across every slot group,
// including the reserved slots and the two that differ from the catalogue.
constexpr SlotDefault expectedDefaults[] = {
    { 0, false, 0.25f },    { 1, false, 0.0f },     { 2, false, 0.05f },     { 3, false, 0.0f },
    { 6, false, 1.0f },     { 8, true, 0.0f },      { 14, false, 1.0f },     { 16, false, 90.0f },
    { 17, false, 0.2f },    { 18, false, 2.0f },    { 19, false, 1.0f },     { 21, false, 0.5f },
    { 398, true, 4.0f },    { 408, true, 1.0f },    { 420, false, 0.5f },    { 425, true, 2.0f },
    { 430, false, 5.0f },   { 431, false, 250.0f }, { 434, false, 0.7f },    { 443, true, 0.0f },
    { 466, false, 31.75f }, { 469, false, 120.0f }, { 478, true, 12.0f },    { 479, false, 0.0f },
    { 483, false, 0.0f },   { 484, false, 0.0f },   { 490, false, 4.0f },    { 493, true, 0.0f },
    { 498, false, 0.75f },  { 501, true, 1.0f },    { 507, true, 0.0f },     { 508, true, 16.0f },
    { 509, true, 1.0f },    { 510, false, 0.25f },  { 515, false, 3.0f },    { 519, false, 0.5f },
    { 529, false, 4.0f },   { 531, true, 1.0f },    { 532, true, 4.0f },     { 539, false, 0.5f },
    { 542, false, 0.1f },   { 544, false, 3.0f },   { 546, false, 0.0f },    { 547, true, 0.0f },
    { 553, true, 2.0f },    { 556, false, 1.0f },   { 560, false, 1000.0f }, { 561, false, 0.8f },
    { 563, false, 1.0f },   { 564, false, -60.0f }, { 567, false, -60.0f },  { 573, false, 150.0f },
    { 574, true, 60.0f },   { 575, true, 0.0f },    { 576, false, 4000.0f }, { 577, false, 0.707f },
    { 579, true, 1.0f },    { 584, false, 220.0f }, { 592, true, 0.0f },     { 595, false, 1300.0f },
    { 600, false, 250.0f }, { 601, false, 0.35f },  { 606, true, 6.0f },     { 608, true, 6.0f },
    { 611, true, 8.0f },    { 621, true, 2.0f },    { 624, false, 17.0f },   { 627, false, 0.4f },
    { 632, true, 2.0f },    { 634, false, 120.0f }, { 635, false, 0.0f },
};
} // namespace

TEST (ParameterMirror, StartsFromTheDefaultColumnInTheSlotsOwnType)
{
    auto mirror = std::make_unique<Mirror>();
    for (const auto& expected : expectedDefaults)
    {
        SCOPED_TRACE (expected.slot);
        EXPECT_EQ (Mirror::isIntSlot (expected.slot), expected.isInt);
        // Compares the raw bits in the slot's own type. An integer 4 and a float 4.0 have
        // different bit patterns, so a default stored in the wrong form fails here even if its
        // number is right.
        const auto bits = mirror->loadBits (expected.slot);
        if (expected.isInt)
            EXPECT_EQ (std::bit_cast<std::int32_t> (bits), (std::int32_t) expected.value);
        else
            EXPECT_EQ (std::bit_cast<float> (bits), expected.value);
        // A float read of an integer slot must return the number it holds, not its bits taken as a
        // float.
        EXPECT_FLOAT_EQ (mirror->readFloat (expected.slot), expected.value);
    }

    for (int r = 0; r < granular::modulation::numRoutes; ++r)
    {
        EXPECT_EQ (mirror->modAmount (r), granular::modulation::routeTable[(size_t) r].defaultValue) << r;
        // Via sources are indices, so their slots are integers, and 0 stands for no via source.
        EXPECT_TRUE (Mirror::isIntSlot (slot::viaSource (r)));
        EXPECT_EQ (mirror->viaSource (r), 0) << r;
    }
    EXPECT_EQ (mirror->modAmount (42), 0.5f); // driftToPosition starts at 0.5
}

TEST (ParameterMirror, EveryParameterSlotNamesACatalogueParameterAndHoldsItsDefaultInRange)
{
    for (int s = 0; s < Mirror::numSlots; ++s)
    {
        const auto& info = Mirror::slotInfo (s);
        SCOPED_TRACE (s);
        EXPECT_LE (info.minimum, info.defaultValue);
        EXPECT_GE (info.maximum, info.defaultValue);
        const bool hasParameter = info.id != nullptr;
        // The slots that stand for no catalogue parameter: two reserved ones, the global tempo and
        // the range of via sources, whose end is exclusive. Exactly one of the two flags must be
        // true, so a new slot without a parameter has to be added here.
        const bool noParameter = s == slot::reserved3 || s == slot::reserved490 || s == slot::globalTempo
                                 || (s >= slot::firstViaSource && s < slot::lastViaSourceEnd);
        EXPECT_NE (hasParameter, noParameter);
        if (hasParameter) // a name the catalogue lacks would pin the slot to its default
            EXPECT_LT (info.minimum, info.maximum);
    }
    // Ranges taken from the catalogue, converted to the stored form.
    EXPECT_EQ (Mirror::slotInfo (slot::scatterOrder).maximum, 10.0f); // 11 choices
    EXPECT_EQ (Mirror::slotInfo (slot::walkPatience).maximum, 1.0f); // percent as a fraction
    EXPECT_EQ (Mirror::slotInfo (slot::bodyVoices).maximum, 2.0f);
    EXPECT_EQ (Mirror::slotInfo (slot::randomRate).maximum, 26.0f); // a named list of 27
    EXPECT_EQ (Mirror::slotInfo (slot::tempo).maximum, 300.0f);
}

// A catalogue row marked as mirrored is the whole declaration of its slot: the
// slot copies that row, in the form the row names, starting at the row's
// default; every other parameter has no slot of its own.
TEST (ParameterMirror, EachRowMarkedMirroredHasOneSlotInTheFormItNames)
{
    namespace params = granular::params;
    // Counts how many marked rows lead to a slot. More than one would mean that two parameters
    // overwrite each other.
    std::vector<int> copies (Mirror::numSlots, 0);
    int marked = 0;
    for (auto section :
         { params::grainRows(), params::mixerRows(), params::modulationSetupRows(), params::envelopeAndMidiRows() })
        for (const auto& row : section)
        {
            SCOPED_TRACE (row.id);
            const int s = slot::find (row.id);
            if (row.slot == params::SlotCopy::None)
            {
                // A row that is not marked must not be found by name, so -1 is the right answer
                // and not a failure.
                EXPECT_EQ (s, -1);
                continue;
            }
            ++marked;
            ASSERT_GE (s, 0);
            ASSERT_LT (s, Mirror::numSlots);
            ++copies[(size_t) s];
            const auto& info = Mirror::slotInfo (s);
            EXPECT_STREQ (info.id, row.id);
            const bool isInt = row.slot == params::SlotCopy::Index || row.slot == params::SlotCopy::Rounded
                               || row.slot == params::SlotCopy::Flag;
            EXPECT_EQ (info.isInt, isInt);
            // Converts the catalogue default the way the slot stores it: a percent row of 50
            // becomes 0.5, a flag becomes 0 or 1 around 0.5, integer forms drop the fraction and
            // the rest stay as they are.
            const float inForm = row.slot == params::SlotCopy::Percent ? row.defaultValue * 0.01f
                                 : row.slot == params::SlotCopy::Flag  ? (row.defaultValue > 0.5f ? 1.0f : 0.0f)
                                 : isInt                               ? std::trunc (row.defaultValue)
                                                                       : row.defaultValue;
            EXPECT_FLOAT_EQ (info.defaultValue, inForm);
            // A new mirror is read as well, so both the slot table and the value a track really
            // starts with are compared with the row.
            auto mirror = std::make_unique<Mirror>();
            EXPECT_FLOAT_EQ (mirror->readFloat (s), inForm);
        }
    for (int s = 0; s < Mirror::numSlots; ++s)
        EXPECT_LE (copies[(size_t) s], 1) << s;
    // The listed slots keep their numbers; marked rows the list lacks follow it.
    EXPECT_EQ (slot::firstRowSlot, 636);
    // Slots from 636 on exist just for marked rows outside the fixed list. With 12 marked rows and
    // 10 listed ones, for example, there would have to be exactly 2 of them.
    EXPECT_EQ (slot::count - slot::firstRowSlot, marked - (int) std::size (slot::listedCopies));
    // Checked while compiling, so names can be turned into slot numbers in constant expressions.
    // Slot 635 is the last one before the appended rows.
    static_assert (slot::of ("position") == 0 && slot::of ("grainSizeMs") == 16 && slot::of ("chorusMix") == 635);
}

TEST (ParameterMirror, ReadsAreClampedToTheSlotRangeAndNonFiniteValuesReadAsTheDefault)
{
    auto mirror = std::make_unique<Mirror>();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();

    // Stored is what gets written and expected is what a read must return. Finite values stop at
    // the nearer end of the range, while NaN and both infinities give the default: an infinite
    // grain size reads as 90, not as the maximum.
    struct Case
    {
        int slot;
        float stored;
        float expected;
    };
    const Case floatCases[] = {
        { slot::position, 7.0f, 1.0f },
        { slot::position, -3.0f, 0.0f },
        { slot::position, nan, 0.25f },
        { slot::grainSizeMs, inf, 90.0f },
        { slot::grainSizeMs, -inf, 90.0f },
        { slot::walkPatience, 50.0f, 1.0f },
        { slot::routeAmount (0), 2.0f, 1.0f },
        { slot::routeAmount (0), -2.0f, -1.0f },
        { slot::freezeVariationDepth, -0.5f, 0.0f },
    };
    for (const auto& c : floatCases)
    {
        mirror->exchangeFloat (c.slot, c.stored);
        EXPECT_EQ (mirror->readFloat (c.slot), c.expected) << c.slot << " stored " << c.stored;
    }
    mirror->exchangeFloat (slot::routeAmount (3), nan);
    // The default of this route is 0, so NaN must read as 0 here too.
    EXPECT_EQ (mirror->modAmount (3), 0.0f);

    // In each row the first pair is the slot and the stored number. Of the second pair only the
    // second number counts, as the expected result; its 0 in front is a filler.
    const std::pair<int, std::int32_t> intCases[][2] = {
        { { slot::scatterOrder, 99 }, { 0, 10 } },
        { { slot::scatterOrder, -5 }, { 0, 0 } },
        { { slot::melodySteps, 0 }, { 0, 1 } },
        { { slot::chordNumber, 1000 }, { 0, 22 } },
        { { slot::filterMode, std::numeric_limits<std::int32_t>::min() }, { 0, 0 } },
        { { slot::viaSource (5), 42 }, { 0, 7 } },
    };
    for (const auto& c : intCases)
    {
        mirror->exchangeInt (c[0].first, c[0].second);
        EXPECT_EQ (mirror->readInt (c[0].first), c[1].second) << c[0].first;
    }

    // Caller ranges narrow further; a float slot read as an int truncates.
    mirror->exchangeFloat (slot::driftAmount, 0.75f);
    // The stored 0.75 is valid for the slot, but the caller asked for at most 0.5. The narrower
    // limit applies to this read.
    EXPECT_EQ (mirror->readFloat (slot::driftAmount, 0.0f, 0.5f), 0.5f);
    mirror->exchangeFloat (slot::grainSizeMs, 90.9f);
    EXPECT_EQ (mirror->readInt (slot::grainSizeMs), 90);
    // exchangeValue takes a float for either kind of slot and converts it before storing, so the
    // bits of this integer slot hold 3 and not the pattern of 3.9.
    mirror->exchangeValue (slot::windowShape, 3.9f);
    EXPECT_EQ (std::bit_cast<std::int32_t> (mirror->loadBits (slot::windowShape)), 3);
    // Casting NaN to an integer is undefined in C++, so it has to be caught before the conversion.
    // The slot then reads 0.
    mirror->exchangeValue (slot::windowShape, nan);
    EXPECT_EQ (mirror->readInt (slot::windowShape), 0);
}

TEST (ParameterMirror, FlagsViaSourcesAndOutOfRangeIndicesAreSafe)
{
    auto mirror = std::make_unique<Mirror>();
    // A flag can be read from a slot that was just built, and it follows the slot's default: on
    // for the LFO, off for freeze.
    EXPECT_TRUE (mirror->readFlag (slot::lfoEnabled));
    EXPECT_FALSE (mirror->readFlag (slot::freeze));
    mirror->exchangeInt (slot::cloudEnvSync, 1);
    EXPECT_TRUE (mirror->readFlag (slot::cloudEnvSync));

    mirror->storeViaSource (3, 9);
    EXPECT_EQ (mirror->viaSource (3), 7);
    mirror->storeViaSource (3, -2);
    EXPECT_EQ (mirror->viaSource (3), 0);
    // Route 186 is one past the last. Without a check on the route number its via source would
    // land in the slot right after the range, which is a valid slot of another parameter.
    mirror->storeViaSource (186, 4);
    mirror->storeViaSource (-1, 4);
    EXPECT_EQ (mirror->readInt (slot::lastViaSourceEnd), 0); // lfo2Enabled untouched by the bad route
    EXPECT_EQ (mirror->viaSource (186), 0);
    EXPECT_EQ (mirror->modAmount (-1), 0.0f);

    for (int bad : { -1, Mirror::numSlots, 100000 })
    {
        // Writes to a slot that does not exist must be dropped and reads must give 0, for numbers
        // just outside either end as well as far beyond.
        mirror->exchangeFloat (bad, 5.0f);
        mirror->exchangeInt (bad, 5);
        EXPECT_EQ (mirror->readFloat (bad), 0.0f);
        EXPECT_EQ (mirror->readInt (bad), 0);
        EXPECT_EQ (mirror->loadBits (bad), 0u);
    }
    // The reserved slots keep their values.
    EXPECT_EQ (mirror->readFloat (slot::reserved3), 0.0f);
    EXPECT_EQ (mirror->readFloat (slot::reserved490), 4.0f);
}

TEST (ParameterMirror, EngineKeepsOneMirrorPerTrackAndRejectsBadIndices)
{
    auto engine = std::make_unique<GranularEngine>();
    engine->exchangeMirror (2, slot::panCenter, 0.5f);
    EXPECT_EQ (engine->parameterMirror (2).readFloat (slot::panCenter), 0.5f);
    // Track 1 still has its default, so the write to track 2 stayed in its own mirror.
    EXPECT_EQ (engine->readMirror (1, slot::panCenter), 0.0f);
    engine->exchangeMirror (0, slot::sourceMode, 1.0f); // int slot written from a float
    EXPECT_EQ (engine->parameterMirror (0).readInt (slot::sourceMode), 1);
    // Valid tracks are 0 to 3. The reads of tracks 0 and 3 below show that neither bad index was
    // moved to the nearest track.
    engine->exchangeMirror (-1, slot::panCenter, 0.5f);
    engine->exchangeMirror (4, slot::panCenter, 0.5f);
    EXPECT_EQ (engine->readMirror (-1, slot::panCenter), 0.0f);
    EXPECT_EQ (engine->readMirror (0, slot::panCenter), 0.0f);
    EXPECT_EQ (engine->readMirror (3, slot::panCenter), 0.0f);
    // This default is 1, so the zeros read above cannot come from a mirror that answers 0 to
    // everything.
    EXPECT_EQ (engine->readMirror (3, slot::grainEnginePlaying), 1.0f);
}
