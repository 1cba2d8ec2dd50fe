#pragma once

#include "analysis/SampleAnalysis.h"
#include "engine/GranularEngine.h"
#include "engine/Track.h"
#include "engine/ParameterMirror.h"

#include <memory>

namespace enginetest
{
using granular::GranularEngine;

// A prepared engine, with its helper count fixed before the preparation so
// the helpers start with it, and every track's Play off.
inline std::unique_ptr<GranularEngine> makeEngine (int helpers, int maxBlock = 2048, double rate = 48000.0,
                                                   int channels = 2)
{
    auto engine = std::make_unique<GranularEngine>();
    const juce::ScopedLock lock (engine->engineLock);
    engine->requestedHelperCount = helpers;
    // The job protocol on every block long enough, whatever the tracks cost.
    engine->shareEveryBlock = true;
    engine->prepare (rate, maxBlock, channels);
    // Play starts off, so a test switches on what it plays.
    for (int t = 0; t < GranularEngine::numTracks; ++t)
        engine->exchangeMirror (t, granular::slot::grainEnginePlaying, 0.0f);
    return engine;
}

// A track that always renders: Live Input with Play on.
inline void playLive (GranularEngine& engine, int track)
{
    engine.exchangeMirror (track, granular::slot::sourceMode, 1.0f);
    engine.exchangeMirror (track, granular::slot::grainEnginePlaying, 1.0f);
}

// A track that plays a loaded sine (one second, both channels) with Play on.
inline void playSine (GranularEngine& engine, int track, double hz = 440.0, double rate = 48000.0)
{
    const int n = (int) rate;
    juce::AudioBuffer<float> source (2, n);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < n; ++i)
            source.setSample (c, i, 0.5f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * hz * i / rate));
    granular::analyseSample (engine.track (track).analysis.state, source, rate, false, rate);
    engine.exchangeMirror (track, granular::slot::grainEnginePlaying, 1.0f);
}

// The placeholder grain job's tone of a track at an engine clock.
inline float placeholderTone (int track, double clock, double rate = 48000.0)
{
    const double step = 2.0 * juce::MathConstants<double>::pi * 110.0 * (track + 1) / rate;
    return 0.25f * (float) std::sin (step * clock);
}
} // namespace enginetest
