#include "EngineTestSupport.h"

#include "effects/FilterLaneBank.h"
#include "engine/SnapshotStages.h"
#include "engine/Track.h"
#include "engine/TrackGrainRendering.h"
#include "params/ModulationRoutes.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using granular::GranularEngine;
namespace core = granular::core;
using namespace enginetest;
namespace slot = granular::slot;

namespace
{
constexpr int block = 512;
constexpr double rate = 48000.0;

// Track 1 in Note mode over the 440 Hz sine, with MIDI voices 1 and 3 held
// at the given pitch offsets (voice 3 only once `thirdHeld`).
struct NoteTrack
{
    std::unique_ptr<GranularEngine> engine = makeEngine (0, block, rate, 2);
    juce::AudioBuffer<float> buffer { 2, block };
    std::vector<float> left;
    bool thirdHeld = true;
    float offsets[4] { 0.0f, 0.0f, 0.0f, 19.0f };

    NoteTrack()
    {
        playSine (*engine, 0);
        set (slot::densitySyncEnabled, 1.0f);
        set (slot::densitySyncDivision, 20.0f); // Note
    }
    core::Track& track() { return engine->track (0); }
    void set (int parameter, float value) { engine->exchangeMirror (0, parameter, value); }
    void route (int source, int destination, float amount)
    {
        set (slot::routeAmount (granular::modulation::findRoute (source, destination)), amount);
    }
    void hold()
    {
        auto& g = track().grains;
        g.midiVoicesActive = true;
        g.highestNoteSlot = 3;
        for (int v = 0; v < 4; ++v)
        {
            const bool gate = v == 1 || (v == 3 && thirdHeld);
            if (gate && ! g.noteActive[v])
                g.noteReleaseAge[v] = -1;
            g.noteActive[v] = gate;
            g.noteOffset[v] = offsets[v];
        }
    }
    void render (int blocks, bool keep = true)
    {
        for (int b = 0; b < blocks; ++b)
        {
            hold();
            buffer.clear();
            engine->renderEngineBlock (buffer, block);
            if (keep)
                left.insert (left.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + block);
        }
    }
};

// The energy of x[from, from + n) at frequency f (Goertzel).
double energyAt (const std::vector<float>& x, size_t from, size_t n, double f)
{
    const double w = 2.0 * juce::MathConstants<double>::pi * f / rate;
    const double c = 2.0 * std::cos (w);
    double s1 = 0.0, s2 = 0.0;
    for (size_t i = from; i < from + n; ++i)
    {
        const double s0 = x[i] + c * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    return s1 * s1 + s2 * s2 - c * s1 * s2;
}

float largestKink (const std::vector<float>& a, const std::vector<float>& b, size_t from, size_t to)
{
    float worst = 0.0f;
    for (size_t i = std::max<size_t> (from, 2); i < to; ++i)
    {
        const float d0 = a[i] - b[i], d1 = a[i - 1] - b[i - 1], d2 = a[i - 2] - b[i - 2];
        worst = std::max (worst, std::abs (d0 - 2.0f * d1 + d2));
    }
    return worst;
}

float peak (const std::vector<float>& a, size_t from, size_t to)
{
    float p = 0.0f;
    for (size_t i = from; i < to; ++i)
        p = std::max (p, std::abs (a[i]));
    return p;
}
} // namespace

// Two held voices 19 semitones apart, a low-pass at 250 Hz, and Cloud
// Env 1 per voice (a plain one-shot under MIDI control, sustain 0) on the
// cutoff: voice 1's envelope has decayed, voice 3 was just pressed. Each
// voice's lane is filtered at its own cutoff: against its own bus signal (the
// FILTER stage's input, per voice), the upper voice's strongest tone passes
// almost untouched while the lower voice's is cut.
TEST (VoiceLanes, EachHeldVoiceIsFilteredAtItsOwnCutoff)
{
    NoteTrack t;
    t.set (slot::cloudEnvEnabled, 1.0f);
    t.set (slot::cloudEnvAttackMs, 1.0f);
    t.set (slot::cloudEnvDecayMs, 1500.0f);
    t.set (slot::cloudEnvSustain, 0.0f);
    t.route (3, 11, 1.0f); // Cloud Env 1 -> Cutoff
    t.set (slot::filterCutoffHz, 250.0f);
    t.set (slot::filterMode, 1.0f);
    t.thirdHeld = false;
    t.render (250, false);
    t.thirdHeld = true;
    t.render (8, false);

    constexpr int measured = 8;
    std::vector<float> voices[2];
    for (auto& v : voices)
        v.reserve (measured * block);
    t.left.reserve (measured * block);
    auto& track = t.track();
    for (int b = 0; b < measured; ++b)
    {
        vesmar::test::AllocationCounter allocations;
        t.render (1);
        EXPECT_EQ (allocations.count(), 0u);
        for (int i = 0; i < block; ++i)
            for (int v = 0; v < 2; ++v)
            {
                float sum = 0.0f;
                for (int n = 0; n < 5; ++n)
                    sum += granular::getGrainBusChannel (track, 1 + 5 * (1 + 2 * v) + n, 0)[i];
                voices[v].push_back (sum);
            }
    }
    const auto& lanes = track.modulation.lanes;
    EXPECT_TRUE (lanes.lanesOn);
    EXPECT_TRUE (lanes.perVoiceFilter);
    EXPECT_TRUE (track.snapshots[0]->lanes.filtering);
    const auto& bank = *track.effects.laneBank;
    EXPECT_EQ (bank.crossfade, 1.0f);
    const int lane1 = 1 + 5 * 1, lane3 = 1 + 5 * 3; // the voices' first note lanes
    EXPECT_TRUE (lanes.laneFlags[lane1]);
    EXPECT_TRUE (lanes.laneFlags[lane3]);
    EXPECT_GT (bank.laneMultiplier[lane3], 4.0f * bank.laneMultiplier[lane1]);

    const size_t n = t.left.size();
    // Each voice's strongest tone that the other voice does not play.
    double attenuation[2] {}, tone[2] {};
    for (int v = 0; v < 2; ++v)
    {
        double best = 0.0;
        for (double f = 100.0; f < 4000.0; f += 2.0)
        {
            const double own = energyAt (voices[v], 0, n, f), other = energyAt (voices[1 - v], 0, n, f);
            if (own > best && own > 10.0 * other)
            {
                best = own;
                tone[v] = f;
            }
        }
        attenuation[v] = 10.0 * std::log10 ((energyAt (t.left, 0, n, tone[v]) + 1e-12) / (best + 1e-12));
    }
    std::printf ("per-voice lanes: voice 1 %.0f Hz %.1f dB, voice 3 %.0f Hz %.1f dB\n", tone[0], attenuation[0],
                 tone[1], attenuation[1]);
    // The lower voice's own tone is cut, the upper voice's higher one passes.
    EXPECT_GT (tone[0], 350.0);
    EXPECT_LT (tone[0], tone[1]);
    EXPECT_LT (attenuation[0], -8.0);
    EXPECT_GT (attenuation[1], -1.5);
}

// Cloud Env 1 shared (looping, so it never runs per voice) on the volume;
// switching the filter mode on turns the lanes on (the voices' buses carry
// the envelope's gain from then on), switching it off turns them off again
// after the lane sum has faded. A low-pass far above the tones leaves the
// sound as it was: against the same track with the filter off all along, the
// level stays continuous and the difference shows no kink.
TEST (VoiceLanes, SwitchingTheFilterModeFadesTheLanesWithoutAClick)
{
    std::vector<float> outputs[2];
    float gainAtSwitch = 1.0f;
    for (int switched = 0; switched < 2; ++switched)
    {
        NoteTrack t;
        t.set (slot::cloudEnvEnabled, 1.0f);
        t.set (slot::cloudEnvLoop, 1.0f);
        t.set (slot::cloudEnvAttackMs, 400.0f);
        t.set (slot::cloudEnvDecayMs, 400.0f);
        t.set (slot::cloudEnvSustain, 0.3f);
        t.route (3, 21, 0.8f); // Cloud Env 1 -> Volume
        t.set (slot::filterCutoffHz, 20000.0f);
        t.render (70);
        if (switched)
            t.set (slot::filterMode, 1.0f);
        t.render (1);
        if (switched)
        {
            EXPECT_TRUE (t.track().modulation.lanes.lanesOn);
            gainAtSwitch = granular::snapshot::envelopeVolumeGain (t.track(), t.track().snapshots[0]->volumeMod);
        }
        t.render (30);
        if (switched)
            t.set (slot::filterMode, 0.0f);
        t.render (1);
        if (switched)
        {
            // The lane sum fades out first: the lanes stay on meanwhile.
            const auto& lanes = t.track().modulation.lanes;
            EXPECT_TRUE (lanes.lanesOn);
            EXPECT_FALSE (lanes.perVoiceFilter || t.track().snapshots[0]->lanes.filtering);
            EXPECT_GT (t.track().effects.laneBank->crossfade, 0.0f);
        }
        t.render (29);
        if (switched)
            EXPECT_FALSE (t.track().modulation.lanes.lanesOn);
        outputs[switched] = t.left;
    }
    // The envelope's gain was well away from 1 when the lanes came on.
    EXPECT_LT (gainAtSwitch, 0.9f);
    const auto& a = outputs[1];
    const auto& b = outputs[0];
    const size_t on = 70 * block, end = a.size();
    const float level = peak (b, on, end);
    ASSERT_GT (level, 1e-3f);
    float worstDifference = 0.0f;
    for (size_t i = on - block; i < end; ++i)
        worstDifference = std::max (worstDifference, std::abs (a[i] - b[i]));
    const float kink = largestKink (a, b, on - block, end);
    std::printf ("lane switching: level %.4f, largest difference %.5f, largest kink %.6f\n", level, worstDifference,
                 kink);
    EXPECT_LT (worstDifference, 0.1f * level);
    EXPECT_LT (kink, 0.01f * level);
}
