// The active track's mirror is left alone in blocks where nothing it is made
// from moved. Every way a value changes must still reach the engine in the
// block it was made in: heard through processBlock of a prepared processor
// with a loaded sample, against a twin processor that was left untouched.
#include "TrackProcessorFixture.h"

#include "processor/MirrorPublisher.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

namespace
{
namespace slot = granular::slot;
using granular::SceneCell;

constexpr double rate = 48000.0;
constexpr int blockSize = 256;

juce::AudioBuffer<float> sweep()
{
    const int n = (int) rate * 2;
    juce::AudioBuffer<float> b (2, n);
    double phase = 0.0;
    for (int i = 0; i < n; ++i)
    {
        phase += 2.0 * juce::MathConstants<double>::pi * (200.0 + 1800.0 * i / n) / rate;
        const float v = 0.5f * (float) std::sin (phase);
        b.setSample (0, i, v);
        b.setSample (1, i, v);
    }
    return b;
}

SceneCell cellAt (float position)
{
    SceneCell cell;
    cell.stored = true;
    cell.values[granular::params::sceneIndex ("position")] = position;
    cell.hasRouteCells = true;
    return cell;
}

class PublishedChanges : public vesmar::test::TrackProcessorTest
{
protected:
    // A prepared processor playing the sweep on track 0 with `settings`, run
    // long enough that its publishes have settled into leaving the mirror alone.
    std::unique_ptr<GranularSynthAudioProcessor> playing (const std::vector<std::pair<const char*, float>>& settings)
    {
        auto p = std::make_unique<GranularSynthAudioProcessor>();
        p->setPlayConfigDetails (2, 2, rate, blockSize);
        p->prepareToPlay (rate, blockSize);
        auto file = root.getChildFile ("sweep.wav");
        if (! file.existsAsFile())
        {
            juce::WavAudioFormat wav;
            std::unique_ptr<juce::AudioFormatWriter> writer (
                wav.createWriterFor (new juce::FileOutputStream (file), rate, 2, 24, {}, 0));
            const auto source = sweep();
            writer->writeFromAudioSampleBuffer (source, 0, source.getNumSamples());
        }
        EXPECT_TRUE (p->loadSampleIntoTrack (file, 0));
        set (*p, "grainEnginePlaying", 1.0f);
        for (const auto& [id, value] : settings)
            set (*p, id, value);
        run (*p, 40);
        return p;
    }

    static void set (GranularSynthAudioProcessor& p, const char* id, float plain)
    {
        auto* parameter = p.getValueTreeState().getParameter (id);
        ASSERT_NE (parameter, nullptr) << id;
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (plain));
    }

    // Channel 0 of `blocks` blocks, the first with `midi`.
    static std::vector<float> run (GranularSynthAudioProcessor& p, int blocks, juce::MidiBuffer midi = {})
    {
        std::vector<float> out;
        juce::AudioBuffer<float> buffer (2, blockSize);
        for (int b = 0; b < blocks; ++b)
        {
            buffer.clear();
            p.processBlock (buffer, midi);
            midi.clear();
            for (int i = 0; i < blockSize; ++i)
                out.push_back (buffer.getSample (0, i));
        }
        return out;
    }

    static float read (GranularSynthAudioProcessor& p, int s)
    {
        return p.getEngine().parameterMirror (0).readFloat (s);
    }
};

// Each row: whether the scene morph is on (at scene A, the position 0.1,
// with B at 0.9), what changes (returning the MIDI of the change
// block; it may run `ownBlocks` blocks first), the slot that must hold
// `expected` once the change block has run, and whether the render then
// differs from the untouched twin's.
struct Change
{
    const char* name;
    bool morph;
    std::function<juce::MidiBuffer (GranularSynthAudioProcessor&)> change;
    int ownBlocks;
    int slot;
    float expected;
    bool heard;
};
} // namespace

TEST_F (PublishedChanges, EveryWriterReachesTheEngineInItsOwnBlock)
{
    const auto scenesAtoB = [] (GranularSynthAudioProcessor& p, float a, float b)
    {
        const granular::scene::ScopedLock lock (p.sceneLock);
        p.sceneCells[0][0] = cellAt (a);
        p.sceneCells[0][1] = cellAt (b);
    };
    const std::vector<std::pair<const char*, float>> morphAtA {
        { "sceneMorphEnabled", 1.0f }, { "sceneMorph", 0.0f }, { "sceneMorphY", 1.0f }, { "sceneMorphTime", 0.0f }
    };
    const Change rows[] {
        { "host automation", false,
          [] (GranularSynthAudioProcessor& p)
          {
              set (p, "pitchSemitones", 7.0f);
              return juce::MidiBuffer();
          },
          0, slot::pitchSemitones, 7.0f, true },
        { "a learnt controller", false,
          [] (GranularSynthAudioProcessor& p)
          {
              // learnt in one block, picking the parameter up at its own
              // value (the middle) in the next; the change block goes to the top
              const auto controller = [] (int value)
              {
                  juce::MidiBuffer midi;
                  midi.addEvent (juce::MidiMessage::controllerEvent (1, 20, value), 0);
                  return midi;
              };
              p.beginMidiLearn ("pitchSemitones");
              run (p, 1, controller (64));
              EXPECT_TRUE (p.completeMidiLearn());
              run (p, 1, controller (65));
              return controller (127);
          },
          2, slot::pitchSemitones, 36.0f, true },
        { "a track parameter write", false,
          [] (GranularSynthAudioProcessor& p)
          {
              p.setTrackParameterValue (0, "position", 0.1f);
              return juce::MidiBuffer();
          },
          0, slot::position, 0.1f, true },
        { "the scene morph moving", true,
          [] (GranularSynthAudioProcessor& p)
          {
              set (p, "sceneMorph", 1.0f);
              return juce::MidiBuffer();
          },
          0, slot::position, 0.9f, true },
        { "a scene stored under the morph", true,
          [] (GranularSynthAudioProcessor& p)
          {
              const granular::scene::ScopedLock lock (p.sceneLock);
              p.sceneCells[0][0] = cellAt (0.25f);
              return juce::MidiBuffer();
          },
          0, slot::position, 0.25f, true },
        { "another writer of the mirror", false,
          [] (GranularSynthAudioProcessor& p)
          {
              // the live value takes its slot back in the next block, as it always did
              p.getEngine().exchangeMirror (0, slot::grainSizeMs, 400.0f);
              return juce::MidiBuffer();
          },
          0, slot::grainSizeMs, 90.0f, false },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        const auto settings = row.morph ? morphAtA : std::vector<std::pair<const char*, float>> {};
        auto changed = playing (settings);
        auto twin = playing (settings);
        if (row.morph)
        {
            scenesAtoB (*changed, 0.1f, 0.9f);
            scenesAtoB (*twin, 0.1f, 0.9f);
            run (*changed, 4);
            run (*twin, 4);
            ASSERT_FLOAT_EQ (read (*changed, slot::position), 0.1f);
        }
        ASSERT_EQ (run (*changed, 2), run (*twin, 2)) << "twins render alike";
        if (row.heard)
            ASSERT_NE (read (*changed, row.slot), row.expected);

        auto midi = row.change (*changed);
        run (*twin, row.ownBlocks);
        const auto withChange = run (*changed, 1, midi);
        const auto without = run (*twin, 1);
        EXPECT_FLOAT_EQ (read (*changed, row.slot), row.expected) << "the engine reads the change in its block";
        const auto later = run (*changed, 30);
        const auto laterTwin = run (*twin, 30);
        if (row.heard)
            EXPECT_NE (later, laterTwin) << "the change is heard";
        else
            EXPECT_TRUE (withChange == without && later == laterTwin) << "the overwritten value is never heard";
    }
}

TEST_F (PublishedChanges, AGlidingMorphMovesTheMirrorEveryBlockWithNothingTouched)
{
    auto p = playing ({ { "sceneMorphEnabled", 1.0f }, { "sceneMorph", 0.0f }, { "sceneMorphY", 1.0f } });
    {
        const granular::scene::ScopedLock lock (p->sceneLock);
        p->sceneCells[0][0] = cellAt (0.1f);
        p->sceneCells[0][1] = cellAt (0.9f);
    }
    set (*p, "sceneMorphTime", 1.0f);
    run (*p, 2);
    set (*p, "sceneMorph", 1.0f);
    float last = read (*p, slot::position);
    for (int block = 0; block < 8; ++block)
    {
        run (*p, 1);
        const float now = read (*p, slot::position);
        EXPECT_GT (now, last) << block;
        EXPECT_FLOAT_EQ (now, 0.1f + 0.8f * p->morphPosition[0][0]) << block;
        last = now;
    }
}
