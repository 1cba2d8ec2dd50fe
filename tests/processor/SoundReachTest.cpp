// Parameters that must reach the sound, heard through processBlock of a
// prepared processor with a loaded sample: two renders with equal settings
// are equal bit for bit, and moving the parameter where it acts changes the
// render. Plus the measured figures of the density grid, the frozen rhythm's
// tempo and the tracks' tuning.
#include "TrackProcessorFixture.h"

#include "engine/Track.h"

#include <gtest/gtest.h>

#include <cmath>
#include <utility>
#include <vector>

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 256;

// A one-second source that sounds different everywhere: a noise burst and a
// falling sweep under sixteen clicks (one every 3000 samples, for the
// rhythm's onsets).
juce::AudioBuffer<float> clickedSweep()
{
    const int n = (int) rate * 2;
    juce::AudioBuffer<float> b (2, n);
    std::uint32_t noise = 0x2545f491u;
    double phase = 0.0;
    for (int i = 0; i < n; ++i)
    {
        noise ^= noise << 13;
        noise ^= noise >> 17;
        noise ^= noise << 5;
        const double t = (double) i / n;
        phase += 2.0 * juce::MathConstants<double>::pi * (1200.0 - 900.0 * t) / rate;
        float v = 0.3f * (float) std::sin (phase) + 0.05f * ((float) (noise >> 8) / 8388608.0f - 1.0f);
        if (i % 6000 < 200)
            v += 0.6f * (1.0f - (float) (i % 6000) / 200.0f)
                 * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 90.0 * (i % 6000) / rate);
        b.setSample (0, i, v);
        b.setSample (1, i, v);
    }
    return b;
}

// Live parameter values, set in this order.
using Settings = std::vector<std::pair<const char*, float>>;

juce::AudioBuffer<float> sine (double hz)
{
    const int n = (int) rate * 2;
    juce::AudioBuffer<float> b (2, n);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < n; ++i)
            b.setSample (c, i, 0.5f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * hz * i / rate));
    return b;
}

// Where the spectrum between lo and hi peaks (a Hann-windowed DFT scan, then
// the power centroid within 25 Hz of the strongest bin).
double peakFrequency (const std::vector<float>& x, double lo, double hi)
{
    const auto magnitude = [&] (double hz)
    {
        double re = 0.0, im = 0.0;
        const double w = 2.0 * juce::MathConstants<double>::pi * hz / rate;
        for (size_t i = 0; i < x.size(); ++i)
        {
            const double h =
                0.5 - 0.5 * std::cos (2.0 * juce::MathConstants<double>::pi * (double) i / (double) x.size());
            re += h * x[i] * std::cos (w * (double) i);
            im -= h * x[i] * std::sin (w * (double) i);
        }
        return std::sqrt (re * re + im * im);
    };
    double best = lo, bestValue = -1.0;
    for (double f = lo; f <= hi; f += 5.0)
        if (const double m = magnitude (f); m > bestValue)
            bestValue = m, best = f;
    double sum = 0.0, weighted = 0.0;
    for (double f = best - 25.0; f <= best + 25.0; f += 0.25)
    {
        const double m = magnitude (f);
        sum += m * m;
        weighted += f * m * m;
    }
    return sum > 0.0 ? weighted / sum : best;
}

class SoundReach : public vesmar::test::TrackProcessorTest
{
protected:
    void install (const juce::AudioBuffer<float>& source, int track = 0)
    {
        auto file = root.getChildFile ("source" + juce::String (track) + ".wav");
        file.deleteFile();
        {
            juce::WavAudioFormat wav;
            std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (
                new juce::FileOutputStream (file), rate, (unsigned int) source.getNumChannels(), 24, {}, 0));
            ASSERT_NE (writer, nullptr);
            ASSERT_TRUE (writer->writeFromAudioSampleBuffer (source, 0, source.getNumSamples()));
        }
        ASSERT_TRUE (processor->loadSampleIntoTrack (file, track));
    }

    // A fresh processor, prepared, with the source on track 0, Play on and
    // the settings.
    void fresh (const juce::AudioBuffer<float>& source, const Settings& settings = {})
    {
        processor = std::make_unique<GranularSynthAudioProcessor>();
        processor->setPlayConfigDetails (2, 2, rate, blockSize);
        processor->prepareToPlay (rate, blockSize);
        install (source);
        setLive ("grainEnginePlaying", 1.0f);
        for (const auto& [id, value] : settings)
            setLive (id, value);
    }

    // Channel 0 of `blocks` host blocks.
    std::vector<float> run (int blocks)
    {
        std::vector<float> out;
        out.reserve ((size_t) (blocks * blockSize));
        juce::AudioBuffer<float> buffer (2, blockSize);
        for (int b = 0; b < blocks; ++b)
        {
            buffer.clear();
            juce::MidiBuffer midi;
            processor->processBlock (buffer, midi);
            for (int i = 0; i < blockSize; ++i)
                out.push_back (buffer.getSample (0, i));
        }
        return out;
    }

    static double energy (const std::vector<float>& x) { return vesmar::test::sumOfSquares (x); }
};
} // namespace

// Each row: the settings under which the parameter acts (after Play on a
// fresh processor), then the parameter moved off its default.
struct Reach
{
    const char* parameter;
    float moved;
    Settings context;
};

TEST_F (SoundReach, EachParameterChangesTheRenderWhereItActs)
{
    const Reach rows[] {
        { "scatterBias", 0.8f, { { "positionSpread", 0.6f } } },
        { "windowVary", 0.8f, {} },
        { "windowRipple", 0.6f, {} },
        { "windowSteps", 5.0f, {} },
        { "pitchGlide", 5.0f, {} },
        { "walkColour", 100.0f, { { "walkLength", 1.0f }, { "chordSet", 5.0f } } },
        { "grainFeedbackAmount", 0.7f, {} },
        // Drift > Position is on by default; at 4 Hz the walk takes a new
        // target every quarter second
        { "driftAmount", 1.0f, { { "driftRate", 4.0f } } },
        // a strummed chord: its later tones wait in the voice queue
        { "walkStrum", 30.0f, { { "chordSet", 5.0f }, { "chordOrder", 4.0f } } },
    };
    const auto source = clickedSweep();
    const int blocks = (int) rate / 2 / blockSize;
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.parameter);
        fresh (source, row.context);
        const auto first = run (blocks);
        fresh (source, row.context);
        const auto again = run (blocks);
        ASSERT_GT (energy (first), 1e-3);
        ASSERT_EQ (first, again) << "equal settings render equal samples";
        fresh (source, row.context);
        setLive (row.parameter, row.moved);
        EXPECT_NE (run (blocks), first) << row.parameter << " changes nothing";
    }
}

// Where each burst of a sparse grain train starts: the first sample above
// the threshold after at least `quiet` samples below it.
std::vector<long> burstStarts (const std::vector<float>& x, float threshold, long quiet)
{
    std::vector<long> starts;
    long below = quiet;
    for (long i = 0; i < (long) x.size(); ++i)
    {
        if (std::abs (x[(size_t) i]) > threshold)
        {
            if (below >= quiet)
                starts.push_back (i);
            below = 0;
        }
        else
            ++below;
    }
    return starts;
}

TEST_F (SoundReach, DensitySyncPutsTheGrainsOnTheGrid)
{
    // 1/4 at 120 BPM and 48 kHz: a grain every 24,000 samples, on the beat.
    fresh (sine (440.0), { { "densitySyncEnabled", 1.0f },
                           { "densitySyncDivision", 2.0f },
                           { "bpm", 120.0f },
                           { "grainSizeMs", 20.0f },
                           { "positionSpread", 0.0f } });
    const auto out = run (6 * (int) rate / blockSize);
    const auto starts = burstStarts (out, 1e-6f, 4000);
    ASSERT_GE (starts.size(), 8u);
    for (size_t k = 1; k < starts.size(); ++k)
        EXPECT_NEAR (starts[k] - starts[k - 1], 24000, 1) << "gap " << k;
}

// The frozen rhythm's grid events of the first voice so far.
int freezeEvents (GranularSynthAudioProcessor& p) { return p.getEngine().track (0).freezeSchedule.eventCount; }

TEST_F (SoundReach, FrozenRhythmFollowsTheTempo)
{
    struct Case
    {
        const char* name;
        float style;
        bool global; // the tempo is the global tempo
    };
    const Case cases[] { { "Rhythm 1", 1.0f, false },
                         { "Rhythm 2", 2.0f, false },
                         { "Rhythm 1, global tempo", 1.0f, true } };
    const auto source = clickedSweep(); // sixteen onsets
    const int second = (int) rate / blockSize;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        std::vector<std::vector<float>> renders;
        int events[2] {};
        for (int k = 0; k < 2; ++k)
        {
            const float bpm = k == 0 ? 60.0f : 120.0f;
            fresh (source, { { "freezeStyle", c.style } });
            if (c.global)
            {
                // Global Sync takes the track's tempo over; then the global tempo is set
                setLive ("globalSyncEnabled", 1.0f);
                run (1);
                processor->runHousekeeping();
                setLive ("globalBpm", bpm);
            }
            else
                setLive ("bpm", bpm);
            setLive ("freeze", 1.0f);
            renders.push_back (run (2 * second));
            const int before = freezeEvents (*processor);
            run (4 * second);
            events[k] = freezeEvents (*processor) - before;
            // one bar of four beats in the 16 ticks of the 1/16 grid
            const auto& pattern = processor->getEngine().track (0).analysis.stepPattern;
            EXPECT_DOUBLE_EQ (pattern.stepLength, 240.0 / bpm * rate / 16.0) << bpm;
        }
        EXPECT_GT (energy (renders[0]), 1e-3);
        EXPECT_NE (renders[0], renders[1]);
        EXPECT_GE (events[0], 5) << "the rhythm plays";
        EXPECT_NEAR (events[1], 2 * events[0], 3) << "twice the tempo, twice the events";
    }

    // A tempo change while frozen rescales the running rhythm at once.
    fresh (source, { { "freezeStyle", 1.0f }, { "bpm", 60.0f }, { "freeze", 1.0f } });
    run (2 * second);
    int before = freezeEvents (*processor);
    run (4 * second);
    const int slow = freezeEvents (*processor) - before;
    setLive ("bpm", 120.0f);
    run (second / 2);
    before = freezeEvents (*processor);
    run (4 * second);
    EXPECT_NEAR (freezeEvents (*processor) - before, 2 * slow, 3);
}

// The controller's and the mixer's controls of a track that is not shown
// write its stored values; the track sounds with them at once.
TEST_F (SoundReach, AnotherTracksChangeIsHeard)
{
    processor->setPlayConfigDetails (2, 2, rate, blockSize);
    processor->prepareToPlay (rate, blockSize);
    install (sine (440.0), 1);
    ASSERT_EQ (processor->activeTrack.load(), 0);
    const int blocks = (int) rate / blockSize;
    EXPECT_EQ (energy (run (blocks)), 0.0) << "track 1 is not playing yet";

    processor->setTrackParameterValue (1, "grainEnginePlaying", 1.0f);
    run (blocks / 2);
    const auto played = run (blocks);
    ASSERT_GT (energy (played), 1e-3) << "Play on track 1 is heard";
    EXPECT_NEAR (peakFrequency (played, 100.0, 2000.0), 440.0, 4.4);

    processor->setTrackParameterValue (1, "pitchSemitones", 12.0f);
    run (blocks / 2);
    EXPECT_NEAR (peakFrequency (run (blocks), 100.0, 2000.0), 880.0, 8.8) << "its pitch is heard";
}
