// Per-block cost of publishing the active track into its mirror, and of the
// morph the other tracks run every block.
#include "engine/ParameterMirror.h"
#include "platform/FolderProvider.h"
#include "processor/PluginProcessor.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace
{
// Times three processor calls that carry parameters or scene morphs to the tracks. Each benchmark
// builds a ProcessorHost of its own, which runs a complete processor against a temporary folder,
// prepares scenes and parameters before the loop, and then repeats one call per iteration. Setup
// therefore stays out of the timing.
struct ProcessorHost
{
    ProcessorHost()
    {
        root = juce::File::getSpecialLocation (juce::File::tempDirectory)
                   .getNonexistentChildFile ("vesmar_publish_bench", "");
        root.createDirectory();
        // Redirected before the processor exists, so that its constructor already finds the
        // temporary folder.
        granular::platform::redirectSpecialFolders (root);
        processor = std::make_unique<GranularSynthAudioProcessor>();
    }

    ~ProcessorHost()
    {
        // The processor goes first, while the redirect still holds and the folder still exists; in
        // another order its destructor would run against the real folders.
        processor.reset();
        granular::platform::redirectSpecialFolders ({});
        root.deleteRecursively();
    }

    void set (const char* id, float plain)
    {
        auto* parameter = processor->getValueTreeState().getParameter (id);
        // The parameter takes a normalised 0 to 1 value, while plain is in its own units; the id
        // has to name an existing parameter.
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (plain));
    }

    void storeAllScenes (int track)
    {
        for (auto& cell : processor->sceneCells[(size_t) track])
        {
            cell.stored = true;
            cell.hasRouteCells = true;
            cell.routeAmounts.fill (0.25f);
        }
    }

    // Declared before the processor because members are destroyed in reverse order: JUCE has to
    // stay up for as long as the processor lives.
    juce::ScopedJuceInitialiser_GUI juce;
    juce::File root;
    std::unique_ptr<GranularSynthAudioProcessor> processor;
};

void publishActiveTrack (benchmark::State& state)
{
    ProcessorHost host;
    const bool morph = state.range (0) != 0;
    if (morph)
    {
        host.storeAllScenes (0);
        host.set ("sceneMorphEnabled", 1.0f);
        host.set ("sceneMorphTime", 2.0f);
        host.set ("sceneMorph", 0.7f);
    }
    for (auto _ : state)
    {
        host.processor->publishActiveTrackParameters (0);
        benchmark::ClobberMemory();
    }
    state.SetLabel (morph ? "scene morph on, four cells with routes" : "scene morph off");
}
BENCHMARK (publishActiveTrack)->Arg (0)->Arg (1);

void morphThreeInactiveTracks (benchmark::State& state)
{
    ProcessorHost host;
    for (int track = 1; track < 4; ++track)
    {
        host.storeAllScenes (track);
        host.processor->morphState.set (granular::scene::MorphState::morphOn, track, 1.0f);
        host.processor->morphState.set (granular::scene::MorphState::time, track, 1000.0f);
        host.processor->morphState.set (granular::scene::MorphState::targetX, track, 1.0f);
    }
    for (auto _ : state)
    {
        host.processor->updateInactiveTrackMorphs (0);
        benchmark::ClobberMemory();
    }
}
BENCHMARK (morphThreeInactiveTracks);

// Message thread: one inactive track from its stored tree.
void publishStoredTrack (benchmark::State& state)
{
    ProcessorHost host;
    // Stored once outside the loop, so each iteration publishes the same unchanged tree.
    host.processor->setTrackParameterValue (1, "delayMix", 0.5f);
    for (auto _ : state)
        host.processor->publishStoredTrackParameters (1);
}
BENCHMARK (publishStoredTrack)->Unit (benchmark::kMicrosecond);
} // namespace
