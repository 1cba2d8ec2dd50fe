#pragma once

#include "engine/FxJob.h"
#include "engine/ParameterMirror.h"
#include "engine/Track.h"

#include <algorithm>
#include <memory>

namespace fxchaintest
{
using granular::GranularEngine;
namespace core = granular::core;
namespace fx = granular::fx;
namespace slot = granular::slot;

// A prepared engine whose track 0 plays chunks of `block` samples, every
// effect off unless a test switches it on.
struct Chain
{
    std::unique_ptr<GranularEngine> engine = std::make_unique<GranularEngine>();
    juce::AudioBuffer<float> buffer;
    int block;
    double rate;

    explicit Chain (double fs = 48000.0, int blockSize = 512, int channels = 2)
        : block (blockSize)
        , rate (fs)
    {
        set (slot::reverbMix, 0.0f);
        set (slot::chorusMix, 0.0f);
        set (slot::flangerMix, 0.0f);
        set (slot::diffuseAmount, 0.0f);
        set (slot::vibratoEnabled, 0.0f);
        set (slot::grainFeedbackAmount, 0.0f);
        set (slot::mainCloudVolumeDb, 0.0f);
        engine->prepare (fs, blockSize, channels);
        buffer.setSize (channels, blockSize);
        auto& s = snapshot();
        s.blockLength = blockSize;
        s.outputChannels = channels;
        s.level.volumeDb = 0.0f;
        s.effects.sendBuffersUsable = true;
        s.effects.filterCutoff = track().mirrorValue (slot::filterCutoffHz);
        s.effects.filterResonance = track().mirrorValue (slot::filterResonance);
        s.effects.filterDrive = track().mirrorValue (slot::filterDrive);
        s.effects.filterMix = track().mirrorValue (slot::filterMix);
    }

    core::Track& track() { return engine->track (0); }
    core::ParameterSnapshot& snapshot() { return *track().snapshots[0]; }
    // No snapshot builder runs here, so the filter targets the chain reads
    // follow the parameters as the builder would set them.
    void set (int s, float v)
    {
        engine->exchangeMirror (0, s, v);
        if (s == slot::filterCutoffHz)
            snapshot().effects.filterCutoff = v;
        if (s == slot::filterResonance)
            snapshot().effects.filterResonance = track().mirrorValue (slot::filterResonance);
        if (s == slot::delayMix)
            snapshot().effects.delayMix = track().mirrorValue (slot::delayMix);
        if (s == slot::filterDrive)
            snapshot().effects.filterDrive = track().mirrorValue (slot::filterDrive);
        if (s == slot::filterMix)
            snapshot().effects.filterMix = track().mirrorValue (slot::filterMix);
    }

    // Fills the buffer from `source` (sample index within the whole run) and
    // runs the effect job over it in chunks of `chunk` samples.
    template<typename Source>
    void run (Source&& source, int& clock, int chunk = 128)
    {
        for (int c = 0; c < buffer.getNumChannels(); ++c)
            for (int i = 0; i < block; ++i)
                buffer.setSample (c, i, source (c, clock + i));
        for (int start = 0; start < block; start += chunk)
            fx::runFxJob (track(), buffer, start, std::min (chunk, block - start));
        clock += block;
    }
};
} // namespace fxchaintest
