#pragma once

// A prepared processor with its editor, rendering blocks as the audio device
// does, with the editor's and the displays' timers ticked by hand, and the
// test sources (a swelling tone, a drum loop) written as sample files.
#include "EditorTestSupport.h"

#include "analysis/SyntheticDrums.h"
#include "engine/DisplayFeeds.h"
#include "processor/PluginProcessor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace vesmar::test
{
class PlayingEditorTest : public EditorTest
{
protected:
    static constexpr double rate = 48000.0;
    static constexpr int blockSize = 512;
    using GrainRecord = granular::core::GrainVisualInfo;

    void SetUp() override
    {
        EditorTest::SetUp();
        processor->prepareToPlay (rate, blockSize);
    }
    void TearDown() override
    {
        processor->releaseResources();
        EditorTest::TearDown();
    }

    void set (const char* id, float plain)
    {
        auto* p = processor->getValueTreeState().getParameter (id);
        ASSERT_NE (p, nullptr) << id;
        p->setValueNotifyingHost (p->convertTo0to1 (plain));
    }

    granular::WaveformDisplay& display (int t = 0) { return *editor->getTrackDisplays()[(size_t) t]; }

    juce::File writeSample (const juce::String& name, const juce::AudioBuffer<float>& source)
    {
        const auto f = root.getChildFile (name);
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (
            new juce::FileOutputStream (f), rate, (unsigned int) source.getNumChannels(), 24, {}, 0));
        EXPECT_NE (writer, nullptr);
        if (writer != nullptr)
            writer->writeFromAudioSampleBuffer (source, 0, source.getNumSamples());
        return f;
    }

    // A 440 Hz tone whose level swells and falls twice, so the overview has a shape.
    juce::File writeTone (const juce::String& name)
    {
        juce::AudioBuffer<float> tone (1, (int) rate);
        for (int i = 0; i < tone.getNumSamples(); ++i)
        {
            const double t = i / rate;
            const double swell = 0.2 + 0.6 * std::abs (std::sin (2.0 * juce::MathConstants<double>::pi * t));
            tone.setSample (0, i, (float) (swell * std::sin (2.0 * juce::MathConstants<double>::pi * 440.0 * t)));
        }
        return writeSample (name, tone);
    }

    // Two bars of kick, snare and hats at 120 BPM.
    juce::File writeDrums (const juce::String& name)
    {
        juce::AudioBuffer<float> drums (1, (int) (4.0 * rate));
        drums.clear();
        using analysis_test::Hit;
        for (int beat = 0; beat < 8; ++beat)
        {
            const double t = 0.5 * beat;
            analysis_test::addHit (drums, rate, t, beat % 2 == 0 ? Hit::kick : Hit::snare);
            analysis_test::addHit (drums, rate, t + 0.25, Hit::hat, 0.5f);
        }
        return writeSample (name, drums);
    }

    // Renders n blocks; the input channels carry `input` when it is not 0
    // (the processor captures them for a live-input track).
    void play (int n, float input = 0.0f)
    {
        juce::AudioBuffer<float> block (2, blockSize);
        juce::MidiBuffer midi;
        for (int b = 0; b < n; ++b)
        {
            block.clear();
            if (input != 0.0f)
                for (int c = 0; c < 2; ++c)
                    for (int i = 0; i < blockSize; ++i)
                        block.setSample (c, i, input * (float) std::sin (0.05 * (double) (b * blockSize + i)));
            processor->processBlock (block, midi);
        }
    }

    // The editor's tick and the display's, as the app's timers run them.
    void tick (int t = 0)
    {
        editor->timerCallback();
        display (t).tick();
    }

    static int differingPixels (const juce::Image& a, const juce::Image& b, juce::Rectangle<int> area)
    {
        int n = 0;
        const juce::Image::BitmapData da (a, juce::Image::BitmapData::readOnly);
        const juce::Image::BitmapData db (b, juce::Image::BitmapData::readOnly);
        area = area.getIntersection (
            { 0, 0, std::min (a.getWidth(), b.getWidth()), std::min (a.getHeight(), b.getHeight()) });
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
            {
                const auto p = da.getPixelColour (x, y), q = db.getPixelColour (x, y);
                if (std::abs (p.getRed() - q.getRed()) + std::abs (p.getGreen() - q.getGreen())
                        + std::abs (p.getBlue() - q.getBlue()) + std::abs (p.getAlpha() - q.getAlpha())
                    > 24)
                    ++n;
            }
        return n;
    }

    int soundingGrains (int t = 0)
    {
        std::vector<GrainRecord> records (320);
        return display (t).feeds.readGrainVisuals (t, records.data(), (int) records.size());
    }
};
} // namespace vesmar::test
