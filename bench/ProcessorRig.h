#pragma once

// The whole instrument as a host drives it, for the processor benchmark and
// the sound print: a prepared processor on the heap with a generated sample
// loaded into each used track through the processor's own load path, a
// factory preset applied to each through the preset path, fixed seeds and a
// chosen number of render helpers.
#include "engine/Track.h"
#include "platform/FolderProvider.h"
#include "processor/PluginProcessor.h"
#include "state/FactoryPresets.h"

#include <cmath>
#include <cstdint>
#include <memory>

namespace vesmar::bench
{
// A folder of its own for the settings file and the generated sample, so a
// run never touches the user's files; removed with the rig.
struct RigFolder
{
    juce::File root;

    RigFolder()
    {
        root = juce::File::getSpecialLocation (juce::File::tempDirectory)
                   .getChildFile ("vesmar_processor_rig_" + juce::Uuid().toString());
        root.createDirectory();
        granular::platform::redirectSpecialFolders (root);
    }

    ~RigFolder()
    {
        granular::platform::redirectSpecialFolders ({});
        root.deleteRecursively();
    }
};

// 10 s at 48 kHz, stereo: a soft minor chord of saw-like tones over a kick,
// snare and hat loop at 120 BPM. Deterministic.
inline juce::AudioBuffer<float> makeRigSource()
{
    constexpr double rate = 48000.0;
    constexpr double pi = 3.14159265358979323846;
    const int n = (int) (10.0 * rate);
    juce::AudioBuffer<float> source (2, n);
    std::uint32_t noise = 0x1234567u;
    auto white = [&noise]
    {
        noise = noise * 1664525u + 1013904223u;
        return (float) ((double) (noise >> 8) / 8388608.0 - 1.0);
    };
    const double chord[] = { 220.0, 261.6256, 329.6276, 440.0 };
    float hatState = 0.0f;
    for (int i = 0; i < n; ++i)
    {
        const double t = (double) i / rate;
        double tone = 0.0;
        for (double f : chord)
            for (int h = 1; h <= 6; ++h)
                tone += std::sin (2.0 * pi * f * h * t + 0.3 * h) / (double) (h * h);
        tone *= 0.09;
        const double inBeat = std::fmod (t, 0.5);
        const double kick = 0.6 * std::sin (2.0 * pi * (50.0 * inBeat + 2.0 * (1.0 - std::exp (-inBeat * 30.0))))
                            * std::exp (-inBeat * 9.0);
        const double snare = ((int) (t / 0.5)) % 2 == 1 ? 0.35 * white() * std::exp (-inBeat * 22.0) : 0.0;
        const float w = white();
        const double hat = 0.12 * (w - hatState) * std::exp (-std::fmod (t, 0.25) * 70.0);
        hatState = w;
        source.setSample (0, i, (float) (0.7 * (tone + kick + snare + hat)));
        source.setSample (1, i, (float) (0.7 * (0.95 * tone + kick + 0.9 * snare + 1.1 * hat)));
    }
    return source;
}

inline juce::File writeRigSource (const juce::File& folder)
{
    const auto file = folder.getChildFile ("rig source.wav");
    if (file.existsAsFile())
        return file;
    const auto source = makeRigSource();
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (new juce::FileOutputStream (file), 48000.0, 2, 24, {}, 0));
    if (writer != nullptr)
        writer->writeFromAudioSampleBuffer (source, 0, source.getNumSamples());
    return file;
}

inline void setPlain (GranularSynthAudioProcessor& p, const juce::String& id, float plain)
{
    if (auto* parameter = p.getValueTreeState().getParameter (id))
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (plain));
}

// The editor's track switch: the outgoing track's values go to its stored
// tree and are published from there, the incoming track's tree becomes the
// live parameters.
inline void selectTrack (GranularSynthAudioProcessor& p, int index)
{
    const int current = juce::jlimit (0, 3, p.activeTrack.load());
    if (index == current)
        return;
    p.parametersBusy.store (true);
    auto& vts = p.getValueTreeState();
    p.trackParameterTrees[(size_t) current] = vts.copyState();
    const auto session = p.snapshotParameters ([] (const juce::String& id)
                                               { return GranularSynthAudioProcessor::isSessionParameter (id); });
    for (auto* parameter : p.getParameters())
        parameter->setValueNotifyingHost (parameter->getDefaultValue());
    const auto& incoming = p.trackParameterTrees[(size_t) index];
    if (incoming.isValid())
        vts.replaceState (incoming.createCopy());
    else
        setPlain (p, "grainEnginePlaying", 0.0f);
    GranularSynthAudioProcessor::restoreParameters (session);
    p.activeTrack.store (index);
    p.audioActiveTrack.store (index);
    p.publishStoredTrackParameters (current);
    p.parametersBusy.store (false);
}

struct RigSettings
{
    double rate = 48000.0;
    int blockSize = 256;
    int tracks = 1;
    int helpers = 0; // 0, 1 or 3, through the CPU-core settings
    juce::String preset; // empty: the default settings
    std::uint64_t seed = 0x5eedu;
};

inline const granular::presets::FactoryPreset* findFactoryPreset (const juce::String& name)
{
    for (const auto& preset : granular::presets::getFactoryPresets())
        if (preset.name == name)
            return &preset;
    return nullptr;
}

// The processor ready to play: prepared, helpers set, seeded, the source on
// tracks 0..tracks-1 with the preset (or the defaults) and Play on, track 0
// active. Message thread.
inline std::unique_ptr<GranularSynthAudioProcessor> makeRig (const RigSettings& s, const juce::File& source)
{
    auto p = std::make_unique<GranularSynthAudioProcessor>();
    p->setPlayConfigDetails (2, 2, s.rate, s.blockSize);
    p->setCpuCoreCountOverride (8); // "multiple cores" means 3 helpers from four physical cores on
    p->useMultipleCpuCores = s.helpers >= 3;
    p->useTwoCpuCores = s.helpers == 1;
    p->prepareToPlay (s.rate, s.blockSize);
    p->applyCpuCoreSettings();

    const auto seeds = granular::GranularEngine::trackSeeds (s.seed);
    for (int t = 0; t < granular::GranularEngine::numTracks; ++t)
    {
        auto& track = p->getEngine().track (t);
        track.harmony.walk.rngState = seeds[(size_t) t].harmony;
        track.harmony.melody.rng = seeds[(size_t) t].melody;
    }

    const auto* preset = s.preset.isEmpty() ? nullptr : findFactoryPreset (s.preset);
    for (int t = 0; t < s.tracks; ++t)
    {
        selectTrack (*p, t);
        p->loadSampleIntoTrack (source, t);
        if (preset != nullptr)
            p->applyPresetState (
                granular::presets::makeFactoryPresetTree (*preset, p->getValueTreeState().state.getType()), {});
        setPlain (*p, "grainEnginePlaying", 1.0f);
    }
    selectTrack (*p, 0);
    return p;
}
} // namespace vesmar::bench
