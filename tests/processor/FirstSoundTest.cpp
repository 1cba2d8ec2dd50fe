// The instrument through the processor as a host drives it: a generated
// source handed to track 0, prepareToPlay, then processBlock block by block.
#include "TrackProcessorFixture.h"

#include "analysis/SampleAnalysis.h"
#include "engine/Track.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 256;

juce::AudioBuffer<float> sine (double hz, double seconds, int channels = 2, double sampleRate = rate)
{
    const int n = (int) (seconds * sampleRate);
    juce::AudioBuffer<float> b (channels, n);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < n; ++i)
            b.setSample (c, i, 0.5f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * hz * i / sampleRate));
    return b;
}

// Magnitude of the DFT of x at frequency hz.
double dftMagnitude (const std::vector<float>& x, double hz)
{
    double re = 0.0, im = 0.0;
    const double w = 2.0 * juce::MathConstants<double>::pi * hz / rate;
    for (size_t i = 0; i < x.size(); ++i)
    {
        // Hann window against leakage
        const double h = 0.5 - 0.5 * std::cos (2.0 * juce::MathConstants<double>::pi * (double) i / (double) x.size());
        re += h * x[i] * std::cos (w * (double) i);
        im -= h * x[i] * std::sin (w * (double) i);
    }
    return std::sqrt (re * re + im * im);
}

// Where the spectrum between lo and hi peaks: a coarse scan (every `step` Hz)
// finds the strongest region, then the power centroid over +-25 Hz around it
// gives the centre of the line (a grain cloud's line is widened by the grain
// envelopes).
double peakFrequency (const std::vector<float>& x, double lo, double hi, double step = 5.0)
{
    double best = lo, bestValue = -1.0;
    for (double f = lo; f <= hi; f += step)
        if (const double m = dftMagnitude (x, f); m > bestValue)
            bestValue = m, best = f;
    double sum = 0.0, weighted = 0.0;
    for (double f = best - 25.0; f <= best + 25.0; f += 0.25)
    {
        const double m = dftMagnitude (x, f);
        sum += m * m;
        weighted += f * m * m;
    }
    return sum > 0.0 ? weighted / sum : best;
}

class FirstSound : public vesmar::test::TrackProcessorTest
{
protected:
    // Writes the source as a WAV file and loads it with the processor's own load call.
    void install (const juce::AudioBuffer<float>& source, double sourceRate = rate)
    {
        auto file = root.getChildFile ("source.wav");
        file.deleteFile();
        {
            juce::WavAudioFormat wav;
            std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (
                new juce::FileOutputStream (file), sourceRate, (unsigned int) source.getNumChannels(), 24, {}, 0));
            ASSERT_NE (writer, nullptr);
            ASSERT_TRUE (writer->writeFromAudioSampleBuffer (source, 0, source.getNumSamples()));
        }
        ASSERT_TRUE (processor->loadSampleIntoTrack (file, 0));
        ASSERT_NE (processor->getEngine().track (0).analysis.current(), nullptr);
    }

    void start (int channels = 2)
    {
        processor->setPlayConfigDetails (2, channels, rate, blockSize);
        processor->prepareToPlay (rate, blockSize);
    }

    // Runs `blocks` host blocks; returns channel 0 (and channel 1 when asked).
    std::vector<float> run (int blocks, int channels = 2, std::vector<float>* right = nullptr,
                            juce::MidiBuffer* firstMidi = nullptr)
    {
        std::vector<float> out;
        out.reserve ((size_t) (blocks * blockSize));
        juce::AudioBuffer<float> buffer (std::max (2, channels), blockSize);
        for (int b = 0; b < blocks; ++b)
        {
            buffer.clear();
            juce::MidiBuffer midi;
            if (b == 0 && firstMidi != nullptr)
                midi = *firstMidi;
            processor->processBlock (buffer, midi);
            for (int i = 0; i < blockSize; ++i)
            {
                out.push_back (buffer.getSample (0, i));
                if (right != nullptr)
                    right->push_back (buffer.getSample (1, i));
            }
        }
        return out;
    }

    static float peak (const std::vector<float>& x)
    {
        float p = 0.0f;
        for (float v : x)
            p = std::max (p, std::abs (v));
        return p;
    }
    static bool finite (const std::vector<float>& x)
    {
        for (float v : x)
            if (! std::isfinite (v))
                return false;
        return true;
    }
};
} // namespace

TEST_F (FirstSound, DefaultCloudOnASineSoundsFiniteBelowFullScaleAtThePitchOfTheSource)
{
    start();
    install (sine (440.0, 4.0));
    setLive ("grainEnginePlaying", 1.0f);
    std::vector<float> right;
    auto left = run (4 * (int) rate / blockSize, 2, &right);
    ASSERT_TRUE (finite (left));
    ASSERT_TRUE (finite (right));
    const std::vector<float> tail (left.begin() + (long) rate / 2, left.end());
    const float p = std::max (peak (tail), peak (right));
    EXPECT_GT (p, 1e-3f);
    EXPECT_LT (p, 1.0f);
    const double f = peakFrequency (tail, 100.0, 2000.0);
    EXPECT_NEAR (f, 440.0, 4.4);
}

TEST_F (FirstSound, ASourceAtAnotherRateSoundsAtItsOwnPitch)
{
    // A mono 440 Hz sine at 44.1 kHz on a 48 kHz device: the grains read it
    // at the ratio of the two rates, so it sounds at 440 Hz, not 404 or 479.
    for (const double sourceRate : { 44100.0, 96000.0 })
    {
        SCOPED_TRACE (sourceRate);
        processor = std::make_unique<GranularSynthAudioProcessor>();
        start();
        install (sine (440.0, 4.0, 1, sourceRate), sourceRate);
        setLive ("grainEnginePlaying", 1.0f);
        auto left = run (3 * (int) rate / blockSize);
        ASSERT_TRUE (finite (left));
        const std::vector<float> tail (left.begin() + (long) rate / 2, left.end());
        ASSERT_GT (peak (tail), 1e-3f);
        EXPECT_NEAR (peakFrequency (tail, 100.0, 2000.0), 440.0, 4.4);
    }
}

// A sample loaded before the host prepares is analysed at the engine's rate of
// then (44.1 kHz), not the device's; it plays at its own pitch from the first
// block after prepare, before the housekeeping timer analyses it again.
TEST_F (FirstSound, ASampleLoadedBeforePrepareAtAnotherRatePlaysAtItsPitch)
{
    install (sine (440.0, 4.0));
    const auto* analysis = processor->getEngine().track (0).analysis.current();
    ASSERT_NE (analysis, nullptr);
    ASSERT_NE (analysis->analysisRate, rate) << "analysed before prepare, at another rate";
    start();
    setLive ("grainEnginePlaying", 1.0f);
    auto left = run (2 * (int) rate / blockSize);
    ASSERT_EQ (processor->getEngine().track (0).analysis.current(), analysis) << "not analysed again meanwhile";
    const std::vector<float> tail (left.begin() + (long) rate / 2, left.end());
    ASSERT_GT (peak (tail), 1e-3f);
    EXPECT_NEAR (peakFrequency (tail, 100.0, 2000.0), 440.0, 4.4);
}

TEST_F (FirstSound, NoteModeMidiNoteA4UnderEqualTuningSoundsAt440Hz)
{
    // A C4 source: the key's offset from C4 moves the grains to A4.
    start();
    install (sine (261.6255653, 4.0));
    setLive ("grainEnginePlaying", 1.0f);
    setLive ("midiControlEnabled", 1.0f);
    setLive ("densitySyncEnabled", 1.0f);
    setLive ("densitySyncDivision", 20.0f);
    setLive ("tuningMode", 0.0f);
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 69, (juce::uint8) 100), 0);
    auto left = run (2 * (int) rate / blockSize, 2, nullptr, &midi);
    ASSERT_TRUE (finite (left));
    const std::vector<float> tail (left.begin() + (long) rate / 2, left.end());
    ASSERT_GT (peak (tail), 1e-3f);
    const double f = peakFrequency (tail, 100.0, 2000.0);
    EXPECT_NEAR (f, 440.0, 2.2);
}

// The tuning modes, with a tuning file whose steps all sit 50 cents below the
// equal-tempered ones (its period an octave).
struct TuningCase
{
    const char* name;
    float mode; // tuningMode: 0 Equal, 1 Just, 2 File
};
constexpr TuningCase tuningCases[] { { "Equal", 0.0f }, { "Just", 1.0f }, { "File", 2.0f } };

juce::String flatTuningText()
{
    juce::String text = "! flat.scl\nEvery step a quarter tone flat\n12\n";
    for (int step = 1; step < 12; ++step)
        text << juce::String (100.0 * step - 50.0, 1) << "\n";
    return text + "1200.0\n";
}

void selectTuning (GranularSynthAudioProcessor& p, const TuningCase& c)
{
    juce::String error;
    ASSERT_TRUE (p.loadTuningText ("flat.scl", flatTuningText(), error, false)) << error;
    auto* mode = p.getValueTreeState().getParameter ("tuningMode");
    mode->setValueNotifyingHost (mode->convertTo0to1 (c.mode));
}

TEST_F (FirstSound, CloudGrainsPlayTheTuningInForce)
{
    // Pitch +7 is 7 semitones equal-tempered, a just fifth (3/2) in Just and
    // 6.5 from the file; +10 shows Just apart from Equal (9/5).
    struct Row
    {
        int tuning;
        float pitch;
        double semitones;
    };
    const Row rows[] { { 0, 7.0f, 7.0 }, { 1, 7.0f, 7.01955 }, { 1, 10.0f, 10.175962 }, { 2, 7.0f, 6.5 } };
    for (const auto& row : rows)
    {
        const auto& tuning = tuningCases[row.tuning];
        SCOPED_TRACE (juce::String (tuning.name) + " at " + juce::String (row.pitch));
        processor = std::make_unique<GranularSynthAudioProcessor>();
        start();
        install (sine (440.0, 4.0));
        selectTuning (*processor, tuning);
        setLive ("pitchSemitones", row.pitch);
        setLive ("grainEnginePlaying", 1.0f);
        auto left = run (2 * (int) rate / blockSize);
        const std::vector<float> tail (left.begin() + (long) rate / 2, left.end());
        ASSERT_GT (peak (tail), 1e-3f);
        const double f = peakFrequency (tail, 100.0, 2000.0);
        EXPECT_NEAR (12.0 * std::log2 (f / 440.0), row.semitones, 0.05) << f << " Hz";
    }
}

TEST_F (FirstSound, NoteModeMidiNotesPlayTheTuningInForce)
{
    // A4 from a C4 source: 9 steps above the root, 440 Hz equal-tempered,
    // a just major sixth (5/3) in Just, 8.5 semitones from the file.
    const double expected[] { 440.0, 261.6255653 * std::exp2 (8.843587 / 12.0), 261.6255653 * std::exp2 (8.5 / 12.0) };
    for (int k = 0; k < 3; ++k)
    {
        SCOPED_TRACE (tuningCases[k].name);
        processor = std::make_unique<GranularSynthAudioProcessor>();
        start();
        install (sine (261.6255653, 4.0));
        selectTuning (*processor, tuningCases[k]);
        setLive ("grainEnginePlaying", 1.0f);
        setLive ("midiControlEnabled", 1.0f);
        setLive ("densitySyncEnabled", 1.0f);
        setLive ("densitySyncDivision", 20.0f);
        juce::MidiBuffer midi;
        midi.addEvent (juce::MidiMessage::noteOn (1, 69, (juce::uint8) 100), 0);
        auto left = run (2 * (int) rate / blockSize, 2, nullptr, &midi);
        const std::vector<float> tail (left.begin() + (long) rate / 2, left.end());
        ASSERT_GT (peak (tail), 1e-3f);
        // a note's lines are narrow: scan finely, 20 Hz either side (the other
        // tunings' notes lie inside that)
        EXPECT_NEAR (peakFrequency (tail, expected[k] - 20.0, expected[k] + 20.0, 0.5), expected[k], 1.1);
    }
}

TEST_F (FirstSound, PlayingAllocatesNothing)
{
    start();
    install (sine (440.0, 4.0));
    setLive ("grainEnginePlaying", 1.0f);
    run (20);
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    vesmar::test::AllocationCounter counter;
    for (int b = 0; b < 50; ++b)
    {
        buffer.clear();
        processor->processBlock (buffer, midi);
    }
    EXPECT_EQ (counter.count(), 0u);
}

TEST_F (FirstSound, WritesTheFirstSoundFile)
{
    start();
    install (sine (440.0, 4.0));
    setLive ("grainEnginePlaying", 1.0f);
    std::vector<float> right;
    auto left = run (4 * (int) rate / blockSize, 2, &right);
    juce::AudioBuffer<float> out (2, (int) left.size());
    for (int i = 0; i < out.getNumSamples(); ++i)
    {
        out.setSample (0, i, left[(size_t) i]);
        out.setSample (1, i, right[(size_t) i]);
    }
    auto folder = juce::File (VESMAR_TEST_OUTPUT);
    ASSERT_TRUE (folder.createDirectory());
    auto file = folder.getChildFile ("first-sound.wav");
    file.deleteFile();
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (new juce::FileOutputStream (file), rate, 2, 24, {}, 0));
    ASSERT_NE (writer, nullptr);
    ASSERT_TRUE (writer->writeFromAudioSampleBuffer (out, 0, out.getNumSamples()));
    writer.reset();
    EXPECT_GT (file.getSize(), 100000);
}

TEST_F (FirstSound, FullHazeAndFreezeStayFiniteAndBelowFullScale)
{
    start();
    install (sine (440.0, 4.0));
    setLive ("grainEnginePlaying", 1.0f);
    setLive ("smear", 1.0f);
    auto left = run ((int) rate / blockSize);
    ASSERT_TRUE (finite (left));
    const std::vector<float> tail (left.begin() + (long) rate / 2, left.end());
    EXPECT_GT (peak (tail), 1e-3f) << "the smear sounds";
    EXPECT_LT (peak (left), 1.0f);
    EXPECT_GT (processor->getEngine().track (0).grains.hazeAmount, 0.99f);

    setLive ("freeze", 1.0f);
    auto frozen = run ((int) rate / blockSize);
    ASSERT_TRUE (finite (frozen));
    EXPECT_LT (peak (frozen), 1.0f);
}

// A cloud whose sources move nothing but the LFO phases takes the control
// pass's lean loop; a stepped LFO 2 that routes nowhere sends the same cloud
// through the full pass. Both must play the same samples, wraps of the fast
// LFO 1 that moves the position included.
TEST_F (FirstSound, TheLeanControlPassPlaysWhatTheFullPassPlays)
{
    struct Case
    {
        const char* id;
        float value;
    };
    const Case fullPass[] { { "lfo2Steps", 3.0f }, { "lfo2Steps", 9.0f } };
    const auto render = [this] (const Case* forced)
    {
        processor = std::make_unique<GranularSynthAudioProcessor>();
        start();
        install (sine (330.0, 4.0));
        const auto seeds = granular::GranularEngine::trackSeeds (0x5eedu);
        auto& track = processor->getEngine().track (0);
        track.harmony.walk.rngState = seeds[0].harmony;
        track.harmony.melody.rng = seeds[0].melody;
        setLive ("lfoRateHz", 20.0f);
        setLive ("lfoToPosition", 0.3f); // LFO 1's phase is heard
        setLive ("lfo2Enabled", 1.0f);
        setLive ("lfo2RateHz", 13.0f);
        if (forced != nullptr)
            setLive (forced->id, forced->value);
        setLive ("grainEnginePlaying", 1.0f);
        std::vector<float> right;
        auto left = run (300, 2, &right);
        left.insert (left.end(), right.begin(), right.end());
        return left;
    };
    const auto lean = render (nullptr);
    ASSERT_GT (peak (lean), 0.01f);
    for (const auto& c : fullPass)
    {
        const auto full = render (&c);
        ASSERT_EQ (full.size(), lean.size());
        int differing = 0;
        for (size_t i = 0; i < full.size(); ++i)
            differing += std::memcmp (&full[i], &lean[i], sizeof (float)) != 0 ? 1 : 0;
        EXPECT_EQ (differing, 0) << c.id;
    }
}
