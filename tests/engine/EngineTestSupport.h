#pragma once

#include "engine/GranularEngine.h"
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

// The placeholder grain job's tone of a track at an engine clock.
inline float placeholderTone (int track, double clock, double rate = 48000.0)
{
    const double step = 2.0 * juce::MathConstants<double>::pi * 110.0 * (track + 1) / rate;
    return 0.25f * (float) std::sin (step * clock);
}
} // namespace enginetest
