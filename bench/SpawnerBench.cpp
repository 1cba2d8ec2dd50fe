// spawnGrain per call: one cloud grain decided and started (four for a
// stacked chord). The few pool slots used are freed after each call so the
// figure is the spawner's own work, not a scan of a full pool for a steal.
#include "grains/CloudSpawner.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

namespace
{
using namespace granular;

// Calls the grain spawner over and over on a hand-filled context, to time a call in plain, glitch,
// chord and timbre settings. SpawnBench owns what the context refers to, such as a two-second sine
// source and a parameter snapshot. Each benchmark builds one, changes a few fields if its case
// needs them, and hands control to run, which holds the timed loop. No snapshot builder runs here,
// so fields that belong together are set by hand.
struct SpawnBench
{
    juce::AudioBuffer<float> buffer { 2, 96000 };
    core::SourceLevels levels;
    std::unique_ptr<TrackGrains> grains = std::make_unique<TrackGrains>();
    std::unique_ptr<core::ParameterSnapshot> snapshot = std::make_unique<core::ParameterSnapshot>();
    SpawnContext c;
    VoiceSpawnValues values;
    std::vector<int> frames;
    std::vector<float> gains;
    static constexpr int chord[4] { 0, 4, 7, 11 };

    SpawnBench()
    {
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                buffer.setSample (ch, i, (float) std::sin (0.01 * i + ch));
        // levels points at this object's own buffer and the context points at levels, so a copied
        // SpawnBench would still refer to the old one; each benchmark keeps it in place as a
        // local.
        levels.levels[0] = &buffer;
        levels.count = 1;
        c.readSnapshot (*snapshot);
        snapshot->scatter.biasScale = 1.0f;
        snapshot->vesmar.layerWidth = 1.0f;
        snapshot->density.linkOverlap = 1.0f;
        c.frame.outputRate = 48000.0;
        c.window.outputRate = 48000.0;
        c.source.sourceLevels = &levels;
        c.source.sourceLength = 96000.0;
        c.source.sourceRate = 48000.0;
        c.source.blockLength = 256;
        snapshot->density.rate = 40.0f;
        c.size.sizeMs = 60.0f;
        snapshot->pan.spreadTotal = 0.6f;
        snapshot->spreads.position = 0.3f;
        snapshot->spreads.motion = 0.3f;
        snapshot->spreads.size = 0.2f;
        snapshot->spreads.reverseProbability = 0.2f;
        snapshot->region.start = 0.1f;
        snapshot->region.end = 0.9f;
        values.scanPhase = 0.4f;
        // Frames run 500, 1500 and so on up to 63500, inside the 96000-frame source, and gains
        // rise from 1.00 to 1.63.
        for (int i = 0; i < 64; ++i)
        {
            frames.push_back (1000 * i + 500);
            gains.push_back (1.0f + 0.01f * (float) i);
        }
    }

    // notes is the number of grains a call starts; it decides both how many pool slots are freed
    // and what per_grain divides by. With slots at 0 the spawner gets -1 as its last argument;
    // with 4 it gets 0, 1, 2, 3, 0 and so on.
    void run (benchmark::State& state, int notes, int slots = 0)
    {
        int offset = 0, slot = 0;
        for (auto _ : state)
        {
            spawnGrain (*grains, c, values, 0, offset, slots > 0 ? slot : -1);
            // Walks the offset through 0 to 255 and back to 0, inside the 256-sample block set as
            // blockLength; the mask works because 256 is a power of two.
            offset = (offset + 1) & 255;
            slot = slots > 0 ? (slot + 1) % slots : slot;
            for (int i = 0; i < notes; ++i)
                grains->cloudPools[0][(size_t) i].active = false;
            benchmark::ClobberMemory();
        }
        // seconds per grain, shown next to the time per call
        state.counters["per_grain"] = benchmark::Counter ((double) notes, benchmark::Counter::kIsIterationInvariantRate
                                                                              | benchmark::Counter::kInvert);
    }
};

void BM_SpawnGrainPlain (benchmark::State& state)
{
    SpawnBench b;
    b.run (state, 1);
}

void BM_SpawnGrainGlitch (benchmark::State& state)
{
    SpawnBench b;
    b.snapshot->order.glitch = true;
    b.snapshot->order.ratchetOrGlitch = true;
    b.c.scatter.intervalMode = 4;
    b.run (state, 1);
}

// Note mode: four note slots of a 4-note chord, one grain per call.
void BM_SpawnGrainNoteChord4 (benchmark::State& state)
{
    SpawnBench b;
    b.snapshot->chord.intervals = SpawnBench::chord;
    b.snapshot->chord.toneCount = 4;
    b.snapshot->density.noteMode = true;
    b.snapshot->note.voices = 4;
    b.snapshot->note.periods = 4.0f;
    b.run (state, 1, 4);
}

// A stacked 4-note chord on a scale: four grains per call.
void BM_SpawnGrainStackChord4 (benchmark::State& state)
{
    SpawnBench b;
    b.snapshot->chord.intervals = SpawnBench::chord;
    b.snapshot->chord.toneCount = 4;
    b.snapshot->chord.order = 4;
    b.snapshot->chord.stack = true;
    // Has to agree with the 4 given to run, or grains would stay active in the pool between calls.
    b.c.chord.notesPerSpawn = 4;
    b.snapshot->scale.type = 1;
    b.snapshot->scale.active = 1.0f;
    b.snapshot->chord.set = 7;
    b.run (state, 4);
}

void BM_SpawnGrainTimbre (benchmark::State& state)
{
    SpawnBench b;
    b.snapshot->order.timbre = true;
    b.c.timbre.analysisPresent = true;
    for (auto& list : b.c.timbre.loudness)
    {
        // The lists share the two vectors of b, which are not resized after its constructor, so
        // the pointers hold for the whole run.
        list.frames = b.frames.data();
        list.gains = b.gains.data();
        list.count = list.gainCount = (int) b.frames.size();
        list.hop = 4800;
    }
    b.run (state, 1);
}
} // namespace

BENCHMARK (BM_SpawnGrainPlain);
BENCHMARK (BM_SpawnGrainGlitch);
BENCHMARK (BM_SpawnGrainNoteChord4);
BENCHMARK (BM_SpawnGrainStackChord4);
BENCHMARK (BM_SpawnGrainTimbre);
