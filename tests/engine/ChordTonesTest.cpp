/*
 * Checks that grain pitches land only on allowed notes, once against the tones of a walking chord
 * and once against a scale focus. Each test sets up track 0 through the parameter mirror, renders
 * 60 blocks of 512 frames, and after each block compares the young grains in the pool with the
 * note set then in force. The closing counts keep a run that produced no grains from passing.
 */
#include "EngineTestSupport.h"

#include "engine/SnapshotBuilder.h"
#include "engine/Track.h"
#include "engine/SnapshotStages.h"
#include "params/ModulationRoutes.h"
#include "harmony/Scales.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>

using granular::GranularEngine;
using namespace enginetest;
namespace harmony = granular::harmony;
namespace slot = granular::slot;

TEST (ChordTones, AWalkingTracksSpreadGrainsLandOnTheWalkChordsTones)
{
    // A pitch spread of up to six semitones would reach notes outside the
    // chord; the walk's tones pull every grain back onto them.
    auto engine = makeEngine (0, 512);
    playSine (*engine, 0);
    engine->exchangeMirror (0, slot::walkLength, 1.0f);
    engine->exchangeMirror (0, slot::chordNumber, (float) (int) harmony::ChordType::major);
    engine->exchangeMirror (0, slot::pitchSpread, 6.0f);
    engine->exchangeMirror (0, slot::densityHz, 200.0f);
    auto& track = engine->track (0);
    juce::AudioBuffer<float> buffer (2, 512);
    std::set<int> heard;
    int checked = 0;
    for (int b = 0; b < 60; ++b)
    {
        engine->renderEngineBlock (buffer, 512);
        const auto& feed = track.harmony.walk.feed;
        if (! feed.chordAvailable || feed.currentChord.count <= 0)
            continue;
        const auto tones = harmony::chordPitchClasses (feed.currentChord);
        const auto* pool = track.grains.pool (0);
        for (int i = 0; i < 320; ++i)
        {
            const auto& grain = pool[i];
            // The feed is read after the render and shows the current chord, so only grains at
            // most one block old are held against it; an older one may stem from an earlier chord.
            if (! grain.active || grain.age > 512)
                continue;
            const float pitch = 12.0f * std::log2 (grain.pitchRatio);
            const int note = (int) std::lround (pitch);
            ASSERT_NEAR (pitch, (float) note, 1e-3f) << b;
            // The remainder of a negative note is negative in C++, so an octave is added before
            // the second remainder: note -5 gives -5, then 7, and note 7 gives 7, then 19, then 7.
            const int pitchClass = ((note % 12) + 12) % 12;
            EXPECT_TRUE (std::find (tones.members, tones.members + tones.count, pitchClass)
                         != tones.members + tones.count)
                << "block " << b << ": pitch " << note;
            heard.insert (note);
            ++checked;
        }
    }
    EXPECT_GT (checked, 20);
    // Notes are counted here, not pitch classes, so 0 and 12 make two; the bound rules out grains
    // that all sit on one or two notes.
    EXPECT_GE (heard.size(), 3u);
}

TEST (ChordTones, RandomOnPitchWithAFocusLandsTheGrainsOnTheFocusNotes)
{
    // Random moves each grain's pitch; with a scale and the Triad focus the
    // quantiser keeps only the scale's triad, on the grains as on the body.
    auto engine = makeEngine (0, 512);
    playSine (*engine, 0);
    engine->exchangeMirror (0, slot::pitchScaleType, 1.0f);
    engine->exchangeMirror (0, slot::randomEnabled, 1.0f);
    engine->exchangeMirror (0, slot::randomFocus, 2.0f);
    engine->exchangeMirror (0, slot::routeAmount (granular::modulation::findRoute (4, granular::snapshot::dest::pitch)),
                            1.0f);
    engine->exchangeMirror (0, slot::densityHz, 200.0f);
    auto& track = engine->track (0);
    juce::AudioBuffer<float> buffer (2, 512);
    std::set<int> heard;
    int checked = 0;
    for (int b = 0; b < 60; ++b)
    {
        engine->renderEngineBlock (buffer, 512);
        // A newly constructed engine has a null snapshots[0], so it is dereferenced only after a
        // block has been rendered.
        const auto& s = *track.snapshots[0];
        ASSERT_TRUE (s.random.quantisePitch);
        const auto focus = granular::randomFocusSet (s.scale.focus);
        ASSERT_GT (focus.count, 0);
        const auto* pool = track.grains.pool (0);
        for (int i = 0; i < 320; ++i)
        {
            const auto& grain = pool[i];
            if (! grain.active || grain.age > 512)
                continue;
            const int note = (int) std::lround (12.0f * std::log2 (grain.pitchRatio));
            const int pitchClass = ((note % 12) + 12) % 12;
            EXPECT_TRUE (std::find (focus.members, focus.members + focus.count, pitchClass)
                         != focus.members + focus.count)
                << "block " << b << ": pitch " << note;
            heard.insert (note);
            ++checked;
        }
    }
    EXPECT_GT (checked, 20);
    EXPECT_GE (heard.size(), 2u);
}
