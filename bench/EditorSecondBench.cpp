// The message thread's share of a core while the window is open: the editor
// at its usual size over a prepared processor, its timers firing at their own
// rates from the message loop, and what they asked to repaint painted into an
// image 60 times a second, as the window's peer would. An audio thread renders
// blocks at the device's pace meanwhile, so playheads, meters and grains move.
// Each iteration is one second of real time; its reported time is the message
// thread's CPU time in it (0.1 s = 10 % of a core). Run idle (no sample, nothing
// playing) and with four tracks playing a sample each; -1 runs the loop without
// a window, the share that is this harness's own (its loop sleeps 1 ms at a time).
#include "ProcessorRig.h"
#include "editor/PluginEditor.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <memory>
#include <thread>

namespace
{
double threadCpuSeconds()
{
    timespec t {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
    return (double) t.tv_sec + 1.0e-9 * (double) t.tv_nsec;
}

// Stands in for the window's peer: gathers the areas the components asked to
// repaint, and paints them into one image of the window.
class RepaintCollector : public juce::CachedComponentImage
{
public:
    explicit RepaintCollector (juce::Component& c)
        : owner (c)
    {
    }

    void paint (juce::Graphics&) override {}
    bool invalidateAll() override
    {
        dirty = owner.getLocalBounds();
        return true;
    }
    bool invalidate (const juce::Rectangle<int>& area) override
    {
        dirty.add (area.getIntersection (owner.getLocalBounds()));
        return true;
    }
    void releaseResources() override {}

    // Paints what was asked for since the last frame; returns its pixel count.
    std::int64_t paintFrame()
    {
        if (image.getWidth() != owner.getWidth() || image.getHeight() != owner.getHeight())
        {
            image = juce::Image (juce::Image::ARGB, owner.getWidth(), owner.getHeight(), true);
            dirty = owner.getLocalBounds();
        }
        if (dirty.isEmpty())
            return 0;
        std::int64_t pixels = 0;
        for (const auto& r : dirty)
            pixels += (std::int64_t) r.getWidth() * r.getHeight();
        juce::Graphics g (image);
        g.reduceClipRegion (dirty);
        dirty.clear();
        owner.paintEntireComponent (g, true);
        return pixels;
    }

private:
    juce::Component& owner;
    juce::RectangleList<int> dirty;
    juce::Image image;
};

// Renders blocks at the pace a 48 kHz, 256-frame device asks for them.
class PacedAudio
{
public:
    explicit PacedAudio (GranularSynthAudioProcessor& p)
        : processor (p)
        , worker ([this] { run(); })
    {
    }
    ~PacedAudio()
    {
        running.store (false);
        worker.join();
    }

private:
    void run()
    {
        juce::AudioBuffer<float> buffer (2, 256);
        juce::MidiBuffer midi;
        const auto period = std::chrono::microseconds (5333);
        auto next = std::chrono::steady_clock::now();
        while (running.load())
        {
            buffer.clear();
            midi.clear();
            processor.processBlock (buffer, midi);
            next += period;
            std::this_thread::sleep_until (next);
        }
    }

    GranularSynthAudioProcessor& processor;
    std::atomic<bool> running { true };
    std::thread worker;
};

void oneSecondOfTheOpenWindow (benchmark::State& state)
{
    const int tracks = (int) state.range (0);
    juce::ScopedJuceInitialiser_GUI juce;
    {
        vesmar::bench::RigFolder folder;
        vesmar::bench::RigSettings settings;
        settings.tracks = juce::jmax (0, tracks);
        const auto source = vesmar::bench::writeRigSource (folder.root);
        auto processor = vesmar::bench::makeRig (settings, source);
        std::unique_ptr<juce::Component> editor;
        if (tracks >= 0)
            editor = std::make_unique<GranularSynthAudioProcessorEditor> (*processor);
        else
            editor = std::make_unique<juce::Component>();
        auto* collector = new RepaintCollector (*editor);
        editor->setCachedComponentImage (collector);
        editor->setVisible (true);
        auto* mm = juce::MessageManager::getInstance();
        {
            PacedAudio audio (*processor);
            // Let the cloud build up and every display draw its first frame.
            for (int frame = 0; frame < 30; ++frame)
            {
                mm->runDispatchLoopUntil (16);
                collector->paintFrame();
            }
            std::int64_t pixels = 0;
            for (auto _ : state)
            {
                const double cpu0 = threadCpuSeconds();
                const auto start = std::chrono::steady_clock::now();
                for (int frame = 1; frame <= 60; ++frame)
                {
                    const auto due = start + std::chrono::microseconds (16667 * frame);
                    const auto left =
                        std::chrono::duration_cast<std::chrono::milliseconds> (due - std::chrono::steady_clock::now());
                    if (left.count() > 0)
                        mm->runDispatchLoopUntil ((int) left.count());
                    pixels += collector->paintFrame();
                }
                state.SetIterationTime (threadCpuSeconds() - cpu0);
            }
            state.counters["painted_px_per_s"] = benchmark::Counter ((double) pixels / (double) state.iterations());
        }
        editor->setCachedComponentImage (nullptr);
        editor.reset();
        processor.reset();
    }
}
} // namespace

BENCHMARK (oneSecondOfTheOpenWindow)
    ->ArgName ("playing_tracks")
    ->Arg (-1)
    ->Arg (0)
    ->Arg (4)
    ->UseManualTime()
    ->Iterations (5)
    ->Unit (benchmark::kMillisecond);
