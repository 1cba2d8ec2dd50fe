// One processBlock of a frozen track that plays the user's slice markers: the
// Markers and Sequence freeze rhythms over a loaded 4-second source, at 48 kHz
// with 256-sample blocks (a budget of 5.33 ms), with 0, 2 and 16 markers put
// in as Alt+click does (the pattern, then the markers). The cost must not grow
// with the markers: each marker's level is measured once when the markers
// change, not again at each of its events.
#include "platform/FolderProvider.h"
#include "processor/PluginProcessor.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

namespace
{
constexpr double kRate = 48000.0;
constexpr int kBlock = 256;

// Decaying noise hits every quarter second over a low sine.
juce::File writeSource (const juce::File& folder)
{
    const int n = (int) (4.0 * kRate);
    juce::AudioBuffer<float> b (2, n);
    juce::Random random (3);
    for (int i = 0; i < n; ++i)
    {
        const float hit = std::exp (-(float) (i % 12000) / 800.0f) * (random.nextFloat() * 2.0f - 1.0f);
        const float v =
            0.5f * hit + 0.2f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 220.0 * i / kRate);
        b.setSample (0, i, v);
        b.setSample (1, i, v);
    }
    auto file = folder.getChildFile ("hits.wav");
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (new juce::FileOutputStream (file), kRate, 2, 24, {}, 0));
    writer->writeFromAudioSampleBuffer (b, 0, n);
    return file;
}

void setPlain (GranularSynthAudioProcessor& processor, const char* id, float plain)
{
    if (auto* p = processor.getValueTreeState().getParameter (id))
        p->setValueNotifyingHost (p->convertTo0to1 (plain));
}

void frozenUserMarkers (benchmark::State& state)
{
    const int style = (int) state.range (0);
    const int markers = (int) state.range (1);
    juce::ScopedJuceInitialiser_GUI juce;
    const auto root = juce::File::getSpecialLocation (juce::File::tempDirectory)
                          .getChildFile ("vesmar_markers_bench_" + juce::Uuid().toString());
    root.createDirectory();
    granular::platform::redirectSpecialFolders (root);
    {
        auto processor = std::make_unique<GranularSynthAudioProcessor>();
        processor->setPlayConfigDetails (2, 2, kRate, kBlock);
        processor->prepareToPlay (kRate, kBlock);
        processor->loadSampleIntoTrack (writeSource (root), 0);
        setPlain (*processor, "grainEnginePlaying", 1.0f);
        setPlain (*processor, "freezeStyle", (float) style);
        setPlain (*processor, "freeze", 1.0f);

        granular::TrackPattern pattern;
        for (int row = 0; row < 16; ++row)
            for (int step = 0; step < 16; step += 2)
                pattern.hitLength[row][step] = 4;
        processor->setTrackPattern (0, pattern);
        std::vector<float> positions;
        for (int m = 0; m < markers; ++m)
            positions.push_back ((float) m / (float) juce::jmax (1, markers));
        processor->setTrackMarkers (0, positions);

        juce::AudioBuffer<float> buffer (2, kBlock);
        juce::MidiBuffer midi;
        const juce::ScopedNoDenormals noDenormals;
        for (int b = 0; b < 200; ++b)
            processor->processBlock (buffer, midi);
        for (auto _ : state)
        {
            buffer.clear();
            processor->processBlock (buffer, midi);
            benchmark::DoNotOptimize (buffer.getReadPointer (0)[kBlock - 1]);
        }
        processor.reset();
    }
    granular::platform::redirectSpecialFolders ({});
    root.deleteRecursively();
}
} // namespace

BENCHMARK (frozenUserMarkers)
    ->ArgsProduct ({ { 7, 8 }, { 0, 2, 16 } })
    ->ArgNames ({ "style", "markers" })
    ->Unit (benchmark::kMicrosecond);
