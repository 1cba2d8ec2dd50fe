#include "params/ParameterCatalogue.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <tuple>

using namespace granular::params;

// The cards take their knobs from the rows' marks, so a slip in a mark would
// stack two knobs in one place or hand a card a row without a knob.
TEST (KnobSpots, EachCardSpotHoldsOneKnobRow)
{
    std::map<std::tuple<int, int, int, int>, std::string> taken;
    int onCards = 0;
    for (auto section : { grainRows(), mixerRows(), modulationSetupRows(), envelopeAndMidiRows() })
        for (const auto& row : section)
        {
            if (row.knobCard == KnobCard::None)
                continue;
            ++onCards;
            EXPECT_GT (row.knobOrder, 0) << row.id << " sits on a card without a knob";
            const auto& s = row.knobSpot;
            EXPECT_TRUE (s.row >= 0 && s.cell >= 0 && s.share >= 0) << row.id;
            const auto key = std::make_tuple ((int) row.knobCard, s.row, s.cell, s.share);
            const auto [at, fresh] = taken.emplace (key, row.id);
            EXPECT_TRUE (fresh) << row.id << " takes the spot of " << at->second;
        }
    EXPECT_EQ (onCards, 153);
}
