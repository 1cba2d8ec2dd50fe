/*
 * Exercises how four stored scene corners blend into one set of parameter values and route
 * amounts, and how the blend position is modulated and glides. The corners are cells 0 to 3 of a
 * track: 0 and 1 are the left and right ends of the Y = 1 row, 2 and 3 those of the Y = 0 row. The
 * blending and modulation tests call the processor's functions directly. The others set
 * parameters, publish them and read the result back from the track's mirror, so a value has to be
 * set before the publish that should carry it.
 */
#include "TrackProcessorFixture.h"

#include "processor/MirrorPublisher.h"

namespace slot = granular::slot;
using granular::SceneCell;
using vesmar::test::TrackProcessorTest;
using Processor = GranularSynthAudioProcessor;

namespace
{
// Only position and windowShape are set; every other value keeps what a fresh SceneCell holds. One
// amount fills all routes, so a test can check any route index and expect the same number.
SceneCell storedCell (float position, std::int32_t windowShape, bool routes, float routeAmount = 0.0f)
{
    SceneCell cell;
    cell.stored = true;
    cell.values[granular::params::sceneIndex ("position")] = position;
    cell.values[granular::params::sceneIndex ("windowShape")] = windowShape;
    cell.hasRouteCells = routes;
    cell.routeAmounts.fill (routeAmount);
    return cell;
}

// Looks the route up by its exact id. -1 means no such route, so check the result before passing
// it on as an index.
int route (const char* id)
{
    for (int r = 0; r < granular::modulation::numRoutes; ++r)
        if (std::strcmp (granular::modulation::routeTable[(size_t) r].id, id) == 0)
            return r;
    return -1;
}
} // namespace

TEST_F (TrackProcessorTest, BlendsInTheParameterDomainForSizeAndDensity)
{
    // The Y argument of 1 gives the lower row's zeros no weight, leaving the midpoint of 10 and
    // 1000. Blending in the parameter's own domain gives 225.5, well below the plain average of
    // 505.
    EXPECT_NEAR (Processor::blendSceneValue (10.0f, 1000.0f, 0.0f, 0.0f, 0.5f, 1.0f,
                                             processor->sceneParameters[granular::params::sceneIndex ("grainSizeMs")]),
                 225.5f, 0.05f);
    EXPECT_NEAR (Processor::blendSceneValue (1.0f, 100.0f, 0.0f, 0.0f, 0.5f, 1.0f,
                                             processor->sceneParameters[granular::params::sceneIndex ("densityHz")]),
                 34.05f, 0.005f);
    // Without a parameter there is no domain to map through and the blend is linear: (10 + 1000) /
    // 2 = 505.
    EXPECT_FLOAT_EQ (Processor::blendSceneValue (10.0f, 1000.0f, 0.0f, 0.0f, 0.5f, 1.0f, nullptr), 505.0f);
    // Both rows hold 0 and 7, so Y = 0.3 changes nothing and the halfway point is 3.5.
    EXPECT_FLOAT_EQ (Processor::blendSceneValue (0.0f, 7.0f, 0.0f, 7.0f, 0.5f, 0.3f, nullptr), 3.5f); // not snapped
}

TEST_F (TrackProcessorTest, BlendCornersRowsAndTheNearestWindowShape)
{
    // Track 1 is used through its cells alone: blendSceneCells takes the track and position as
    // arguments, so nothing has to be published first.
    auto& cells = processor->sceneCells[1];
    cells[0] = storedCell (0.0f, 1, true, 0.2f);
    cells[1] = storedCell (1.0f, 2, true, 0.6f);

    // With only A and B stored, Y has no effect.
    for (float x : { 0.0f, 0.3f, 1.0f })
    {
        const auto low = processor->blendSceneCells (1, x, 0.0f);
        const auto high = processor->blendSceneCells (1, x, 1.0f);
        EXPECT_FLOAT_EQ (low.values[granular::params::sceneIndex ("position")],
                         high.values[granular::params::sceneIndex ("position")]);
        EXPECT_FLOAT_EQ (low.routeAmounts[7], high.routeAmounts[7]);
    }

    // With all four corners stored the blend is bilinear. At (0, 0.5) the left column gives 0.5 *
    // 0.0 + 0.5 * 0.4 = 0.2.
    cells[2] = storedCell (0.4f, 3, true, 0.0f);
    cells[3] = storedCell (0.8f, 4, true, 1.0f);
    struct Case
    {
        float x, y, position;
        int shape;
    };
    // Window shapes can't be mixed, so the nearest corner supplies one. The last case sits just
    // inside the upper left quadrant and checks only the shape; its position entry is a filler
    // that the loop skips.
    const Case cases[] = {
        { 0.0f, 1.0f, 0.0f, 1 },   { 1.0f, 1.0f, 1.0f, 2 }, { 0.0f, 0.0f, 0.4f, 3 },
        { 1.0f, 0.0f, 0.8f, 4 },   { 0.5f, 1.0f, 0.5f, 2 }, // x = 0.5 takes the right column
        { 0.0f, 0.5f, 0.2f, 3 }, // y = 0.5 takes the bottom row
        { 0.49f, 0.51f, 0.0f, 1 },
    };
    for (const auto& c : cases)
    {
        const auto blend = processor->blendSceneCells (1, c.x, c.y);
        if (c.x != 0.49f)
            EXPECT_NEAR (blend.values[granular::params::sceneIndex ("position")], c.position, 1e-6f)
                << c.x << "," << c.y;
        EXPECT_EQ (blend.values[granular::params::sceneIndex ("windowShape")], c.shape) << c.x << "," << c.y;
        EXPECT_TRUE (blend.stored);
    }
    // At the centre each corner weighs a quarter: (0.2 + 0.6 + 0.0 + 1.0) / 4 = 0.45.
    EXPECT_NEAR (processor->blendSceneCells (1, 0.5f, 0.5f).routeAmounts[0], 0.45f, 1e-6f);

    // One used cell without route cells: no amount is blended.
    cells[3].hasRouteCells = false;
    const auto partial = processor->blendSceneCells (1, 0.5f, 0.5f);
    EXPECT_FALSE (partial.hasRouteCells);
    EXPECT_EQ (partial.routeAmounts[0], 0.0f);
}

TEST_F (TrackProcessorTest, ModulatedPositionMovesTowardTheEdges)
{
    processor->getEngine().publishSourceValue (0, 0, 1.0f); // LFO 1 at its top
    struct Case
    {
        float amount, expected;
    };
    // The amount scales the distance left to the edge it points at. From 0.2, +0.5 covers half of
    // 0.8 and gives 0.6, while -0.5 covers half of 0.2 and gives 0.1. Amounts of 3 and -3 would
    // overshoot, so they stop at 1 and 0.
    const Case cases[] = { { 0.5f, 0.6f }, { -0.5f, 0.1f }, { 3.0f, 1.0f }, { -3.0f, 0.0f }, { 0.0f, 0.2f } };
    for (const auto& c : cases)
    {
        std::array<float, 7> amounts {};
        amounts[0] = c.amount;
        EXPECT_NEAR (processor->modulatedMorphPosition (0, 0.2f, 23, amounts), c.expected, 1e-6f) << c.amount;
    }
    // Even with no modulation the base position is brought into 0..1, and NaN becomes 0 instead of
    // spreading into the blend.
    std::array<float, 7> none {};
    EXPECT_EQ (processor->modulatedMorphPosition (0, 4.0f, 23, none), 1.0f);
    EXPECT_EQ (processor->modulatedMorphPosition (0, std::numeric_limits<float>::quiet_NaN(), 23, none), 0.0f);
}

// The steps build on each other: route modes, enabled slots and published source values stay set
// from one check to the next. A via source that is off leaves the amount unscaled rather than
// muting it.
TEST_F (TrackProcessorTest, ViaSourcesScaleTheMorphRoutes)
{
    auto& engine = processor->getEngine();
    const int lfo2ToX = route ("lfo2ToSceneMorph");
    ASSERT_GE (lfo2ToX, 0);

    EXPECT_EQ (processor->routeModulationAmount (0, 1, 23, 0.8f), 0.8f); // no via

    processor->setRouteMode (0, lfo2ToX, 2); // via LFO 2, which is off
    engine.publishSourceValue (0, 1, -1.0f);
    EXPECT_EQ (processor->routeModulationAmount (0, 1, 23, 0.8f), 0.8f);
    engine.exchangeMirror (0, slot::lfo2Enabled, 1.0f);
    EXPECT_FLOAT_EQ (processor->routeModulationAmount (0, 1, 23, 0.8f), 0.0f); // bipolar -1 maps to 0

    processor->setRouteMode (0, lfo2ToX, 6); // via Freeze, clamped to 0..1 while freeze is on
    engine.publishSourceValue (0, 5, 0.5f);
    EXPECT_EQ (processor->routeModulationAmount (0, 1, 23, 0.8f), 0.8f);
    engine.exchangeMirror (0, slot::freeze, 1.0f);
    EXPECT_FLOAT_EQ (processor->routeModulationAmount (0, 1, 23, 0.8f), 0.4f);
    // 1.7 is clamped to 1 before scaling, so the full 0.8 comes back and not 1.36.
    engine.publishSourceValue (0, 5, 1.7f);
    EXPECT_FLOAT_EQ (processor->routeModulationAmount (0, 1, 23, 0.8f), 0.8f);

    EXPECT_EQ (processor->routeModulationAmount (0, 5, 23, 0.8f), 0.8f); // Freeze has no morph route
    EXPECT_EQ (processor->routeModulationAmount (-1, 1, 23, 0.8f), 0.8f); // bad track: unchanged
}

TEST_F (TrackProcessorTest, MorphOnCapturesEmptyCornersAndGlidesByBlockTime)
{
    setLive ("position", 0.7f);
    setLive ("lfoToPosition", 0.3f);
    setLive ("sceneMorphEnabled", 1.0f);
    setLive ("sceneMorph", 1.0f);
    setLive ("sceneMorphY", 1.0f);
    setLive ("sceneMorphTime", 2.0f);
    publishActive();

    // Switching morph on fills only corners 0 and 1 from the live settings. Both hold the same
    // values, so the blend equals the live sound wherever the glide stands.
    const auto& cells = processor->sceneCells[0];
    EXPECT_TRUE (cells[0].stored && cells[1].stored);
    EXPECT_FALSE (cells[2].stored || cells[3].stored);
    EXPECT_FLOAT_EQ (cells[0].values[granular::params::sceneIndex ("position")], 0.7f);
    EXPECT_TRUE (cells[0].hasRouteCells);
    EXPECT_FLOAT_EQ (mirror (0).readFloat (slot::position), 0.7f); // blend of two equal corners
    EXPECT_FLOAT_EQ (mirror (0).modAmount (0), 0.3f);
    EXPECT_EQ (mirror (0).readFloat (slot::morphOn), 1.0f);

    // From (0, 0) toward (1, 1) at most 512 / 48000 / 2 s per block.
    const float step = (float) (512.0 / 48000.0 / 2.0);
    EXPECT_NEAR (processor->morphPosition[0][0], step, 1e-7f);
    EXPECT_NEAR (processor->morphPosition[0][1], step, 1e-7f);
    EXPECT_NEAR (step, 0.00533f, 1e-5f);
    EXPECT_TRUE (processor->morphRoutesFromScenes[0].load());
    // The morph state carries the requested target, not the gliding position, which has moved only
    // one step by now.
    EXPECT_EQ (processor->morphState.get (granular::scene::MorphState::targetX, 0), 1.0f);
    EXPECT_EQ (processor->morphState.get (granular::scene::MorphState::time, 0), 2.0f);

    // A snap request jumps once; a short morph time jumps every block.
    processor->morphSnap[0].store (true);
    publishActive();
    EXPECT_EQ (processor->morphPosition[0][0], 1.0f);
    EXPECT_FALSE (processor->morphSnap[0].load());
    setLive ("sceneMorph", 0.0f);
    setLive ("sceneMorphTime", 0.0f);
    publishActive();
    EXPECT_EQ (processor->morphPosition[0][0], 0.0f);
}

TEST_F (TrackProcessorTest, StoredScenesOverrideEverythingButTheMorphRoutes)
{
    // Four identical corners make the result independent of the morph position, so the glide can't
    // disturb the expected values.
    auto& cells = processor->sceneCells[0];
    for (auto& cell : cells)
        cell = storedCell (0.4f, 0, true, 0.9f);
    setLive ("sceneMorphEnabled", 1.0f);
    setLive ("lfoToSceneMorph", 0.1f);
    setLive ("lfoToPosition", -0.2f);
    publishActive();

    const int morphX = route ("lfoToSceneMorph");
    for (int r = 0; r < granular::modulation::numRoutes; ++r)
    {
        const int destination = granular::modulation::routeTable[(size_t) r].destination;
        // Routes to destinations 23 and 24 move the morph position itself, so they keep their
        // parameter values: 0.1 for the one set above, 0 for the rest. All others take the scenes'
        // 0.9, including lfoToPosition despite its live -0.2.
        const float expected = r == morphX ? 0.1f : (destination == 23 || destination == 24 ? 0.0f : 0.9f);
        EXPECT_FLOAT_EQ (mirror (0).modAmount (r), expected) << r;
    }
    EXPECT_FLOAT_EQ (mirror (0).readFloat (slot::position), 0.4f);

    // Without route cells in every used corner the amounts are the parameters'.
    cells[2].hasRouteCells = false;
    publishActive();
    EXPECT_FLOAT_EQ (mirror (0).modAmount (0), -0.2f);
    EXPECT_FALSE (processor->morphRoutesFromScenes[0].load());
}

TEST_F (TrackProcessorTest, InactiveTracksKeepMorphingWithTheirLastSettings)
{
    processor->setTrackParameterValue (1, "sceneMorphEnabled", 1.0f);
    processor->setTrackParameterValue (1, "sceneMorph", 1.0f);
    processor->setTrackParameterValue (1, "sceneMorphTime", 2.0f);
    auto& cells = processor->sceneCells[1];
    // Positions 0 and 1 at the two ends make the blended position equal the morph X, so the mirror
    // can be checked against the glide directly.
    cells[0] = storedCell (0.0f, 0, false);
    cells[1] = storedCell (1.0f, 0, false);
    processor->morphSnap[1].store (true); // as after a state load: the first publish jumps
    processor->publishStoredTrackParameters (1);
    EXPECT_EQ (processor->morphPosition[1][0], 1.0f);

    processor->setTrackParameterValue (1, "sceneMorph", 0.0f);
    processor->publishStoredTrackParameters (1); // glides now
    const float step = (float) (512.0 / 48000.0 / 2.0);
    EXPECT_NEAR (processor->morphPosition[1][0], 1.0f - step, 1e-6f);

    // The argument names the active track, which is skipped. Ten updates after the one gliding
    // publish make 11 steps: 1 - 11 * 0.00533 = 0.9413.
    for (int block = 0; block < 10; ++block)
        processor->updateInactiveTrackMorphs (0);
    EXPECT_NEAR (processor->morphPosition[1][0], 1.0f - 11.0f * step, 1e-5f);
    EXPECT_NEAR (mirror (1).readFloat (slot::position), 1.0f - 11.0f * step, 1e-5f);
    EXPECT_EQ (mirror (1).readFloat (slot::morphOn), 1.0f);

    // The active track and tracks with morph off are left alone.
    processor->updateInactiveTrackMorphs (1);
    EXPECT_NEAR (processor->morphPosition[1][0], 1.0f - 11.0f * step, 1e-5f);
    EXPECT_EQ (mirror (2).readFloat (slot::morphOn), 0.0f);
}

TEST_F (TrackProcessorTest, ResettingScenesClearsOnlyTheActiveTrack)
{
    processor->sceneCells[0][0] = storedCell (0.1f, 0, true);
    processor->sceneCells[2][0] = storedCell (0.1f, 0, true);
    // Track 2 is made active by storing the index directly; the reset picks its track from this
    // value.
    processor->activeTrack.store (2);
    processor->resetActiveTrackScenes();
    EXPECT_TRUE (processor->sceneCells[0][0].stored);
    EXPECT_FALSE (processor->sceneCells[2][0].stored);
    // A reset cell holds usable defaults, not zeros, and the scene lock reads 0 again once the
    // call has returned.
    EXPECT_EQ (processor->sceneCells[2][0].values[granular::params::sceneIndex ("grainSizeMs")], 80.0f);
    EXPECT_EQ (processor->sceneLock.load(), 0);
}
