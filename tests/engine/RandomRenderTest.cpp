// The Random source of a track that renders: the grain job clocks it sample by
// sample, as the idle update clocks a track that does not render.
#include "EngineTestSupport.h"

#include "engine/ModulationSources.h"
#include "params/ModulationRoutes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>

using namespace enginetest;
namespace slot = granular::slot;

namespace
{
struct DivisionCase
{
    int rate; // randomRate index
    double perSecond; // steps a second at 120 BPM
};

// How often the Random output of track 0 changes over 100 blocks of 512
// samples (about 1.07 s), with every step drawing a fresh value.
int outputChanges (GranularEngine& engine)
{
    auto& random = engine.track (0).modulation.random;
    juce::AudioBuffer<float> buffer (2, 512);
    float last = random.output;
    int changes = 0;
    for (int block = 0; block < 100; ++block)
    {
        buffer.clear();
        engine.renderEngineBlock (buffer, 512);
        if (random.output != last)
            ++changes;
        last = random.output;
        EXPECT_EQ (random.published.load(), random.output)
            << "the block's Random source value is the last step's output";
    }
    return changes;
}
} // namespace

TEST (RandomRender, DivisionClockStepsWhileTheTrackRenders)
{
    const DivisionCase cases[] = { { 5, 2.0 }, { 7, 8.0 }, { 8, 16.0 }, { 24, 6.0 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.rate);
        auto engine = makeEngine (0, 512);
        engine->exchangeMirror (0, slot::tempo, 120.0f);
        engine->exchangeMirror (0, slot::randomEnabled, 1.0f);
        engine->exchangeMirror (0, slot::randomRate, (float) c.rate);
        engine->exchangeMirror (0, slot::randomSpread, 0.75f); // values pass unshaped
        engine->exchangeMirror (0, slot::randomDejaVu, 0.0f); // every step draws
        engine->exchangeMirror (0, slot::randomLength, 4.0f); // 32 slots
        playSine (*engine, 0);
        const double seconds = 100.0 * 512.0 / 48000.0;
        // the first step lands on the first sample of the play
        const double expected = std::floor (seconds * c.perSecond) + 1.0;
        EXPECT_NEAR ((double) outputChanges (*engine), expected, 1.0);
    }
}

// Random > Volume at full amount: the track's gain follows 1 + the step that
// is current at each 32-sample point, so the level moves with every step.
TEST (RandomRender, SyncedRandomMovesTheTrackGain)
{
    auto engine = makeEngine (0, 512);
    for (int r = 0; r < granular::modulation::numRoutes; ++r)
        engine->exchangeMirror (0, slot::routeAmount (r), 0.0f);
    engine->exchangeMirror (0, slot::routeAmount (granular::modulation::findRoute (4, 21)), 1.0f);
    engine->exchangeMirror (0, slot::tempo, 120.0f);
    engine->exchangeMirror (0, slot::randomEnabled, 1.0f);
    engine->exchangeMirror (0, slot::randomRate, 6.0f); // 1/8: four steps a second
    engine->exchangeMirror (0, slot::randomSpread, 0.75f);
    engine->exchangeMirror (0, slot::randomDejaVu, 0.0f);
    playSine (*engine, 0);
    auto& track = engine->track (0);
    const auto& plan = track.grains.voiceBuses.trackGainPlan;
    juce::AudioBuffer<float> buffer (2, 512);
    std::set<float> gains;
    for (int block = 0; block < 200; ++block) // 2.13 s: nine steps
    {
        const float before = track.modulation.random.output;
        buffer.clear();
        engine->renderEngineBlock (buffer, 512);
        const float after = track.modulation.random.output;
        const float last = plan[512 / 32 - 1]; // the block's last 32-sample point
        EXPECT_TRUE (last == 1.0f + before || last == 1.0f + after) << block;
        gains.insert (last);
    }
    EXPECT_GE (gains.size(), 8u);
}
