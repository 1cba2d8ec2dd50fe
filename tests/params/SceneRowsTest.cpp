#include "params/SceneRows.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

using namespace granular::params;

// An empty scene holds each value's parameter default, but where the stored
// scenes fix another value: a stored scene lacking one of its values loads
// with it, so changing one of these would change how old files load.
TEST (SceneRows, AnEmptySceneHoldsTheDefaultsButWhereTheStoredScenesFixAnother)
{
    const std::map<std::string, float> fixedByTheStoredScenes = {
        { "position", 0.5f },        { "positionSpread", 0.0f }, { "grainSizeMs", 80.0f },
        { "grainSizeSpread", 0.0f }, { "densityHz", 20.0f },
    };
    int inScenes = 0;
    for (auto section : { grainRows(), mixerRows(), modulationSetupRows(), envelopeAndMidiRows() })
        for (const auto& row : section)
        {
            if (row.sceneRank == 0)
                continue;
            ++inScenes;
            const auto fixed = fixedByTheStoredScenes.find (row.id);
            EXPECT_EQ (row.sceneDefault, fixed != fixedByTheStoredScenes.end() ? fixed->second : row.defaultValue)
                << row.id;
            EXPECT_EQ (sceneRows[(size_t) row.sceneRank - 1], &row) << row.id;
        }
    EXPECT_EQ (inScenes, 13);
    EXPECT_EQ (numSceneValues, 13);
}

// The stored scene's order of values is its file order; the morph blends
// sizes and densities along their knobs and takes the window from a corner.
TEST (SceneRows, StoredOrderAndBlends)
{
    const char* order[] = { "position",        "positionSpread", "grainSizeMs",      "grainSizeSpread",
                            "densityHz",       "pitchSemitones", "pitchSpread",      "pitchGlide",
                            "panSpread",       "windowShape",    "windowShapeParam", "reverseProbability",
                            "reverseAlternate" };
    ASSERT_EQ (std::size (order), sceneRows.size());
    for (size_t i = 0; i < sceneRows.size(); ++i)
    {
        const std::string id = sceneRows[i]->id;
        EXPECT_EQ (id, order[i]);
        const auto expected = id == "windowShape"                        ? SceneBlend::NearestCorner
                              : id == "grainSizeMs" || id == "densityHz" ? SceneBlend::AlongRange
                                                                         : SceneBlend::Plain;
        EXPECT_EQ (sceneBlendOf (*sceneRows[i]), expected) << id;
    }
}
