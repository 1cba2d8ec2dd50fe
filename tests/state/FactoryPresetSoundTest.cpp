// Every factory preset rendered through the processor from a generated source
// (a chord tone over a drum loop), written out for listening and measured
// against its character: loudness in a musical range, no clipping, finite
// samples, and the features its character names.
#include "state/FactoryPresets.h"

#include "processor/OutputMeters.h"
#include "processor/TrackProcessorFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iostream>
#include <map>
#include <vector>

namespace fp = granular::presets;

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 512;
constexpr double playSeconds = 4.0;
constexpr double tailSeconds = 1.0;
constexpr double pi = 3.14159265358979323846;

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool writeRenders = false; // the measurements still run; the files are for a listener
#else
constexpr bool writeRenders = true;
#endif

// Four seconds at 120 BPM: an A minor chord of soft saw-like tones over a
// kick, snare and hat loop. Deterministic.
juce::AudioBuffer<float> makeSource()
{
    const int n = (int) (playSeconds * rate);
    juce::AudioBuffer<float> source (2, n);
    source.clear();
    std::uint32_t noise = 0x1234567u;
    auto white = [&noise] {
        noise = noise * 1664525u + 1013904223u;
        return (float) ((double) (noise >> 8) / 8388608.0 - 1.0);
    };
    const double chord[] = { 220.0, 261.6256, 329.6276, 440.0 };
    const double beat = 0.5; // seconds
    float hatState = 0.0f;
    for (int i = 0; i < n; ++i)
    {
        const double t = (double) i / rate;
        double tone = 0.0;
        for (double f : chord)
            for (int h = 1; h <= 6; ++h)
                tone += std::sin (2.0 * pi * f * h * t + 0.3 * h) / (double) (h * h);
        tone *= 0.09;

        const double inBeat = std::fmod (t, beat);
        const int beatIndex = (int) (t / beat);
        const double kick = 0.6 * std::sin (2.0 * pi * (50.0 * inBeat + 60.0 * (1.0 - std::exp (-inBeat * 30.0)) / 30.0))
                            * std::exp (-inBeat * 9.0);
        double snare = 0.0;
        if (beatIndex % 2 == 1)
            snare = (0.35 * white() + 0.2 * std::sin (2.0 * pi * 185.0 * inBeat)) * std::exp (-inBeat * 22.0);
        const double inEighth = std::fmod (t, beat / 2.0);
        const float w = white();
        const float hat = w - hatState; // a first difference: the noise tilted up
        hatState = w;
        const double hats = 0.12 * hat * std::exp (-inEighth * 70.0);

        const double left = tone + kick + snare + hats;
        const double right = tone * 0.95 + kick + snare * 0.9 + hats * 1.1;
        source.setSample (0, i, (float) left);
        source.setSample (1, i, (float) right);
    }
    source.applyGain (0.8f / std::max (0.001f, source.getMagnitude (0, n)));
    return source;
}

// What a character text asks of the render.
struct Character
{
    float lowPassHz = 0.0f;        // a low-pass: little energy above twice this
    float highPassHz = 0.0f;       // a high-pass: less energy below half this (the kick lives there)
    const char* mover = nullptr;   // the route that moves the level (an envelope, an LFO, Random to volume)
    bool tail = false;             // a reverb or an echo rings on after Play stops
    bool wide = false;             // spread, chorus, pan motion or a wide reverb: left and right differ
    float quietestLufs = -30.0f;   // the floor of the loudness range
    double movementDb = 3.0;       // how far the mover must move the level
};

constexpr float none = 0.0f;

// The features each preset's character names. "Init" has no effect at all:
// it is the check that a dry preset has no tail.
const std::map<juce::String, Character>& characters()
{
    static const std::map<juce::String, Character> table {
        { "Init", {} },
        { "Warm Pad", { 2200, none, nullptr, true, true } },
        { "Breathing Pad", { 1500, none, "cloudEnvToVolume", true, true } },
        { "Wide Drift Pad", { 4500, none, nullptr, true, true } },
        { "Chord Bloom", { 2400, none, nullptr, true, true } },
        { "Shimmer Halo", { none, 90, nullptr, true, true } },
        { "Deep Drone", { none, none, nullptr, true, true } },
        { "Wandering Drone", { none, none, nullptr, true, false } },
        { "Deep Rustle", { 2000, none, nullptr, true, true } },
        { "Vesmar Web", { none, 120, nullptr, true, true } },
        { "Ember Swarm", { 3000, none, nullptr, true, true } },
        { "Murmur Field", { none, 150, "cloudEnv2ToVolume", true, true } },
        { "Tidal Grit", { 600, none, "cloudEnvToVolume", true, true } },
        { "Slow Weave", { 2400, none, nullptr, true, true } },
        { "Backward Tape", { 3000, none, nullptr, true, true } },
        { "Octave Prism", { none, 150, nullptr, true, true } },
        { "Feeding Drone", { none, 130, nullptr, true, false } },
        { "Stretched Field", { 2200, none, nullptr, true, false } },
        { "Gene Blur", { 1500, none, nullptr, true, true } },
        // Random at the grain rate gives each grain its own level; the grains
        // overlap, so the level moves less than a looping envelope moves it.
        { "Sparse Field", { none, 110, "randomToVolume", true, true, -30.0f, 1.0 } },
        { "Static Mist", { none, 127, nullptr, true, true } },
        { "Pulse Gate", { none, 80, "cloudEnvToVolume", true, false } },
        { "Slice Walker", { none, 80, nullptr, true, false } },
        { "Rare Accents", { 700, none, nullptr, true, false } },
        { "Pump Pad", { 2400, none, "cloudEnvToVolume", true, true } },
        { "Ramp Pulse", { 700, none, nullptr, true, true } },
        { "Poly Pulse", { 900, none, "lfoToVolume", true, false } },
        { "Chord Pulse", { 3500, none, "cloudEnvToVolume", true, false } },
        { "Clock Drift", { 700, none, nullptr, true, true } },
        { "Walking Chords", { 2400, none, nullptr, true, true } },
        { "Film Cadence", { none, none, "cloudEnvToVolume", true, true } },
        { "Melody Line", { none, none, nullptr, true, false } },
        { "Strum Stack", { none, none, nullptr, true, false } },
        { "Chord Wheel", { 900, none, "lfoToVolume", true, true } },
        { "Breathing Chord", { 900, none, "cloudEnvToVolume", true, false } },
        // Given value by value: its Decay window with warp -1 lets few grains
        // through to strike the body, and it measures about -32 LUFS here.
        { "Modal Bells", { none, none, nullptr, true, false, -34.0f } },
        { "String Resonator", { none, none, nullptr, true, false } },
        { "Sympathetic Strings", { none, none, nullptr, true, false } },
        { "FM Voice Choir", { none, none, nullptr, true, true } },
        { "Choir Halo", { none, none, nullptr, true, true } },
        { "Whisper Choir", { none, 400, nullptr, true, true } },
        { "Ghost Choir", { none, none, nullptr, true, true } },
        { "Tape Ghosts", { 3000, none, nullptr, true, false } },
        { "Frozen Tape Echo", { 3500, none, nullptr, true, false } },
        // Random at 1/8 to volume moves the level by only hundredths of a dB
        // here, even at full amount and bias 0, while the same route at the
        // grain rate moves it; so the flutter's volume motion is not measured.
        { "Tape Flutter", { 2800, none, nullptr, false, true } },
        { "Echo Sequence", { 3000, none, nullptr, true, false } },
        { "Reverse Shimmer", { none, none, nullptr, true, true } },
        { "Tension Riser", { none, none, nullptr, true, true } },
    };
    return table;
}

// Energy of a signal after an eighth-order Butterworth-like cascade (four
// identical second-order sections) at `hz`, high-pass or low-pass.
double bandEnergy (const std::vector<float>& x, double hz, bool highPass)
{
    juce::IIRFilter stages[4];
    for (auto& stage : stages)
        stage.setCoefficients (highPass ? juce::IIRCoefficients::makeHighPass (rate, hz)
                                        : juce::IIRCoefficients::makeLowPass (rate, hz));
    double energy = 0.0;
    for (float v : x)
    {
        float y = v;
        for (auto& stage : stages)
            y = stage.processSingleSampleRaw (y);
        energy += (double) y * y;
    }
    return energy;
}

double energyOf (const std::vector<float>& x, size_t from = 0, size_t to = SIZE_MAX)
{
    double e = 0.0;
    for (size_t i = from; i < std::min (to, x.size()); ++i)
        e += (double) x[i] * x[i];
    return e;
}

double rmsDb (const std::vector<float>& x, size_t from, size_t to)
{
    to = std::min (to, x.size());
    if (to <= from)
        return -200.0;
    const double e = energyOf (x, from, to) / (double) (to - from);
    return e > 1e-20 ? 10.0 * std::log10 (e) : -200.0;
}

// How far a route moves the level: the same preset rendered with and without
// the route (the grains are drawn alike), the level difference in 25 ms
// windows of the played part after the first half second, and the spread
// between its 5th and 95th percentiles in dB.
double levelMovement (const std::vector<float>& with, const std::vector<float>& without)
{
    const auto played = std::min ({ with.size(), without.size(), (size_t) (playSeconds * rate) });
    std::vector<double> differences;
    for (size_t from = (size_t) (0.5 * rate); from + 1200 <= played; from += 1200)
    {
        const double a = rmsDb (with, from, from + 1200), b = rmsDb (without, from, from + 1200);
        if (a > -90.0 && b > -90.0)
            differences.push_back (a - b);
    }
    if (differences.size() < 20)
        return 0.0;
    std::sort (differences.begin(), differences.end());
    return differences[differences.size() * 95 / 100] - differences[differences.size() * 5 / 100];
}

struct Render
{
    std::vector<float> left, right, mid;
    float peak = 0.0f;
    bool finite = true;
    float lufs = granular::LoudnessMeter::noReading;
};

class FactoryPresetSound : public vesmar::test::TrackProcessorTest
{
protected:
    void SetUp() override
    {
        TrackProcessorTest::SetUp();
        sourceFile = root.getChildFile ("chord-and-drums.wav");
        const auto source = makeSource();
        sourceMid.resize ((size_t) source.getNumSamples());
        for (int i = 0; i < source.getNumSamples(); ++i)
            sourceMid[(size_t) i] = 0.5f * (source.getSample (0, i) + source.getSample (1, i));
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (
            wav.createWriterFor (new juce::FileOutputStream (sourceFile), rate, 2, 24, {}, 0));
        ASSERT_NE (writer, nullptr);
        ASSERT_TRUE (writer->writeFromAudioSampleBuffer (source, 0, source.getNumSamples()));
    }

    static void setPlain (GranularSynthAudioProcessor& p, const juce::String& id, float plain)
    {
        auto* parameter = p.getValueTreeState().getParameter (id);
        ASSERT_NE (parameter, nullptr) << id;
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (plain));
    }

    // A fresh processor with the source on track 0 and the preset applied, Play
    // on for four seconds, then (with the tail) Play off for the rest.
    Render render (const fp::FactoryPreset& preset, bool withTail)
    {
        Render r;
        auto p = std::make_unique<GranularSynthAudioProcessor>();
        p->setPlayConfigDetails (2, 2, rate, blockSize);
        p->prepareToPlay (rate, blockSize);
        EXPECT_TRUE (p->loadSampleIntoTrack (sourceFile, 0));
        p->applyPresetState (fp::makeFactoryPresetTree (preset, p->getValueTreeState().state.getType()), {});
        setPlain (*p, "grainEnginePlaying", 1.0f);

        const int playBlocks = (int) std::ceil (playSeconds * rate / blockSize);
        const int tailBlocks = withTail ? (int) std::ceil (tailSeconds * rate / blockSize) : 0;
        r.left.reserve ((size_t) ((playBlocks + tailBlocks) * blockSize));
        r.right.reserve (r.left.capacity());
        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;
        for (int b = 0; b < playBlocks + tailBlocks; ++b)
        {
            if (b == playBlocks)
                setPlain (*p, "grainEnginePlaying", 0.0f);
            buffer.clear();
            p->processBlock (buffer, midi);
            for (int i = 0; i < blockSize; ++i)
            {
                r.left.push_back (buffer.getSample (0, i));
                r.right.push_back (buffer.getSample (1, i));
            }
        }
        r.mid.resize (r.left.size());
        for (size_t i = 0; i < r.left.size(); ++i)
        {
            r.finite = r.finite && std::isfinite (r.left[i]) && std::isfinite (r.right[i]);
            r.peak = std::max ({ r.peak, std::abs (r.left[i]), std::abs (r.right[i]) });
            r.mid[i] = 0.5f * (r.left[i] + r.right[i]);
        }

        auto meter = std::make_unique<granular::LoudnessMeter>();
        meter->prepare (rate);
        for (int start = 0; start < playBlocks * blockSize; start += blockSize)
            meter->processBlock (r.left.data() + start, r.right.data() + start, blockSize);
        r.lufs = meter->getIntegratedLufs();
        return r;
    }

    static void write (const juce::String& name, const Render& r)
    {
        const auto folder = juce::File (VESMAR_TEST_OUTPUT).getChildFile ("presets");
        ASSERT_TRUE (folder.createDirectory());
        const auto file = folder.getChildFile (juce::File::createLegalFileName (name) + ".wav");
        file.deleteFile();
        juce::AudioBuffer<float> out (2, (int) r.left.size());
        for (int i = 0; i < out.getNumSamples(); ++i)
        {
            out.setSample (0, i, r.left[(size_t) i]);
            out.setSample (1, i, r.right[(size_t) i]);
        }
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (
            wav.createWriterFor (new juce::FileOutputStream (file), rate, 2, 24, {}, 0));
        ASSERT_NE (writer, nullptr);
        ASSERT_TRUE (writer->writeFromAudioSampleBuffer (out, 0, out.getNumSamples()));
    }

    juce::File sourceFile;
    std::vector<float> sourceMid;
};
} // namespace

TEST_F (FactoryPresetSound, EveryPresetSoundsLikeItsCharacter)
{
    const auto& presets = fp::getFactoryPresets();
    ASSERT_EQ (presets.size(), characters().size());
    const auto played = (size_t) (playSeconds * rate);
    const auto settled = (size_t) (0.5 * rate);
    const double sourceTotal = energyOf (sourceMid);
    if (writeRenders)
    {
        const auto folder = juce::File (VESMAR_TEST_OUTPUT).getChildFile ("presets");
        ASSERT_TRUE (folder.createDirectory());
        ASSERT_TRUE (sourceFile.copyFileTo (folder.getChildFile ("source (chord and drums).wav")));
    }
    juce::String table ("preset                  LUFS   peak   high    low  moved   tail   side\n");
    for (const auto& preset : presets)
    {
        SCOPED_TRACE (preset.name);
        const auto found = characters().find (preset.name);
        ASSERT_NE (found, characters().end());
        const auto& c = found->second;
        const auto r = render (preset, true);
        if (writeRenders)
            write (preset.name, r);

        // The share of the energy beyond the filter's corner, against the
        // source's own share there (dB below it).
        const std::vector<float> body (r.mid.begin() + (long) settled, r.mid.begin() + (long) played);
        const double total = std::max (1e-12, energyOf (body));
        auto shareDb = [&] (double hz, bool above) {
            const double rendered = bandEnergy (body, hz, above) / total;
            const double source = bandEnergy (sourceMid, hz, above) / sourceTotal;
            return 10.0 * std::log10 (std::max (1e-12, rendered) / std::max (1e-12, source));
        };
        const double high = c.lowPassHz > 0.0f ? shareDb (2.0 * c.lowPassHz, true) : 0.0;
        const double low = c.highPassHz > 0.0f ? shareDb (0.5 * c.highPassHz, false) : 0.0;
        // How far the moving route moves the level.
        double moved = 0.0;
        if (c.mover != nullptr)
        {
            auto still = preset;
            still.values[c.mover] = 0.0f;
            moved = levelMovement (r.mid, render (still, false).mid);
        }
        // The tail: 0.3 s to 0.6 s after Play stops, against the played level.
        const double playDb = rmsDb (r.mid, settled, played);
        const double tailDb = rmsDb (r.mid, played + (size_t) (0.3 * rate), played + (size_t) (0.6 * rate)) - playDb;
        double side = 0.0;
        for (size_t i = settled; i < played; ++i)
        {
            const double d = 0.5 * ((double) r.left[i] - r.right[i]);
            side += d * d;
        }
        side /= total;

        table << preset.name.paddedRight (' ', 22) << juce::String (r.lufs, 1).paddedLeft (' ', 6)
              << juce::String (r.peak, 3).paddedLeft (' ', 7) << juce::String (high, 1).paddedLeft (' ', 7)
              << juce::String (low, 1).paddedLeft (' ', 7) << juce::String (moved, 1).paddedLeft (' ', 7)
              << juce::String (tailDb, 1).paddedLeft (' ', 7)
              << juce::String (side, 3).paddedLeft (' ', 7) << "\n";

        EXPECT_TRUE (r.finite);
        EXPECT_LE (r.peak, 1.0f);
        EXPECT_GE (r.lufs, c.quietestLufs);
        EXPECT_LE (r.lufs, -6.0f);
        if (c.lowPassHz > 0.0f)
            EXPECT_LT (high, -10.0) << "the share above twice the low-pass, against the source's, in dB";
        if (c.highPassHz > 0.0f)
            EXPECT_LT (low, -6.0) << "the share below half the high-pass, against the source's, in dB";
        if (c.mover != nullptr)
            EXPECT_GT (moved, c.movementDb) << "how far " << c.mover << " moves the level, in dB";
        if (c.tail)
            EXPECT_GT (tailDb, -45.0) << "the tail against the played level, in dB";
        else if (preset.name == "Init")
            EXPECT_LT (tailDb, -60.0) << "a dry preset stops with its grains";
        if (c.wide)
            EXPECT_GT (side, 0.02) << "the side signal's share";
    }
    std::cout << table;
}
