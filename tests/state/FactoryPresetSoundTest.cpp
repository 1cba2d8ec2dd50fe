// Every factory preset rendered through the processor from a generated source
// (a chord tone over a drum loop), written out for listening and measured
// against its character: loudness in a musical range, no clipping, finite
// samples, and the features its character names. In the release lane each
// render runs on after Play stops until its tail has died away, and the
// presets whose values are the implementer's choice sit within 3 LU of one
// loudness target; the table it prints is the tool to balance them by.
#include "state/FactoryPresets.h"

#include "processor/OutputMeters.h"
#include "engine/Track.h"
#include "processor/TrackProcessorFixture.h"
#include "support/ChordAndDrumsSource.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iostream>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace fp = granular::presets;

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 2048;
constexpr double playSeconds = 4.0;
constexpr double moverSeconds = playSeconds; // the render without the moving route

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool writeRenders = false; // the measurements still run; the files are for a listener
constexpr bool wholeTails = false; // a second of tail; the loudness window is not checked
constexpr double tailSeconds = 1.0;
#else
constexpr bool writeRenders = true;
constexpr bool wholeTails = true;
// A tail runs until its last half second lies 60 dB below the played level,
// or for this long at most.
constexpr double tailSeconds = 14.0;
#endif
constexpr double tailQuietDb = -60.0;

// The loudness the presets are balanced to (integrated over the render with
// its tail, on this source), and how far one may lie from it.
constexpr float targetLufs = -16.5f;
constexpr float targetWindowLu = 3.0f;

// The presets whose every value is given, value by value: they keep those
// values whatever they measure.
bool valuesAreGiven (const juce::String& name)
{
    static const juce::StringArray given { "Init",         "Warm Pad",       "Static Mist",
                                           "Slice Walker", "Walking Chords", "Chord Wheel",
                                           "Modal Bells",  "Ghost Choir",    "Frozen Tape Echo",
                                           "Tension Riser" };
    return given.contains (name);
}

// What a character text asks of the render.
struct Character
{
    float lowPassHz = 0.0f; // a low-pass: little energy above twice this
    float highPassHz = 0.0f; // a high-pass: less energy below half this (the kick lives there)
    const char* mover = nullptr; // the route that moves the level (an envelope, an LFO, Random to volume)
    bool tail = false; // a reverb or an echo rings on after Play stops
    bool wide = false; // spread, chorus, pan motion or a wide reverb: left and right differ
    float quietestLufs = -30.0f; // the floor of the loudness range
    double movementDb = 3.0; // how far the mover must move the level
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
        // Given value by value: two sparse Decay grains a second strike the
        // body; the quietest preset, at about -23.5 LUFS here.
        { "Modal Bells", { none, none, nullptr, true, false } },
        { "String Resonator", { none, none, nullptr, true, false } },
        { "Sympathetic Strings", { none, none, nullptr, true, false } },
        { "FM Voice Choir", { none, none, nullptr, true, true } },
        { "Choir Halo", { none, none, nullptr, true, true } },
        { "Whisper Choir", { none, 400, nullptr, true, true } },
        { "Ghost Choir", { none, none, nullptr, true, true } },
        { "Tape Ghosts", { 3000, none, nullptr, true, false } },
        { "Frozen Tape Echo", { 3500, none, nullptr, true, false } },
        // Random at 1/8 with bias 0.8, spread 0.5 and amount 0.3 gives a gain
        // of about 0.83..1.3 a step; the driven filter and the master
        // limiter (the render peaks at its -1 dBFS ceiling) press that motion
        // to about a dB.
        { "Tape Flutter", { 2800, none, "randomToVolume", true, true, -30.0f, 0.5 } },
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
    float lufs = granular::LoudnessMeter::noReading; // integrated over the whole render, tail and all
    double tailSeconds = 0.0; // how long the render ran on after Play stopped
    bool tailCut = false; // it was still sounding when the tail ended
    double aboveShare = 0.0, belowShare = 0.0; // past the character's low-pass and high-pass corners
};

class FactoryPresetSound : public vesmar::test::TrackProcessorTest
{
protected:
    void SetUp() override
    {
        TrackProcessorTest::SetUp();
        sourceFile = root.getChildFile ("chord-and-drums.wav");
        const auto source = vesmar::test::makeChordAndDrumsSource (rate, playSeconds);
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

    struct Job
    {
        fp::FactoryPreset preset;
        double seconds = playSeconds; // with Play on
        bool withTail = false;
        int helpers = -1; // render helper threads, when 0 or more
        int stillOf = -1; // the job whose preset this one plays without its mover
        std::unique_ptr<GranularSynthAudioProcessor> processor;
        Render result;
    };

    // Blocks of a job's processor, appended to its result.
    static void run (Job& job, int blocks)
    {
        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;
        for (int b = 0; b < blocks; ++b)
        {
            buffer.clear();
            job.processor->processBlock (buffer, midi);
            job.result.left.insert (job.result.left.end(), buffer.getReadPointer (0),
                                    buffer.getReadPointer (0) + blockSize);
            job.result.right.insert (job.result.right.end(), buffer.getReadPointer (1),
                                     buffer.getReadPointer (1) + blockSize);
        }
    }

    // Mean power of both channels over [from, to).
    static double powerOf (const Render& r, size_t from, size_t to)
    {
        to = std::min (to, r.left.size());
        double e = 0.0;
        for (size_t i = from; i < to; ++i)
            e += 0.5 * ((double) r.left[i] * r.left[i] + (double) r.right[i] * r.right[i]);
        return to > from ? e / (double) (to - from) : 0.0;
    }

    // The tail after Play stops: at least a second, then on until the last
    // half second lies tailQuietDb below the played level, at most tailSeconds.
    static void runTail (Job& job)
    {
        auto& r = job.result;
        const auto stopped = r.left.size();
        const double played = powerOf (r, (size_t) (0.5 * rate), stopped);
        const double quiet = played * std::pow (10.0, tailQuietDb / 10.0);
        const auto window = (size_t) (0.5 * rate);
        const int most = (int) std::ceil (tailSeconds * rate / blockSize);
        const int least = std::min (most, (int) std::ceil (rate / blockSize));
        int b = 0;
        for (; b < most; ++b)
        {
            if (wholeTails && b >= least && powerOf (r, r.left.size() - window, r.left.size()) <= quiet)
                break;
            run (job, 1);
        }
        r.tailSeconds = (double) (r.left.size() - stopped) / rate;
        r.tailCut = b >= most && wholeTails;
    }

    // The energy share of the played part after the first half second beyond
    // `hz` (above or below), and the same share of the source, cached.
    double shareAgainstSourceDb (const std::vector<float>& mid, double hz, bool above)
    {
        const auto settled = (size_t) (0.5 * rate);
        const auto played = std::min (mid.size(), (size_t) (playSeconds * rate));
        const std::vector<float> body (mid.begin() + (long) settled, mid.begin() + (long) played);
        const double rendered = bandEnergy (body, hz, above) / std::max (1e-12, energyOf (body));
        double source = 0.0;
        const auto key = std::make_pair (hz, above);
        {
            const std::lock_guard<std::mutex> lock (sourceShareLock);
            const auto found = sourceShares.find (key);
            source = found != sourceShares.end() ? found->second : -1.0;
        }
        if (source < 0.0)
        {
            source = bandEnergy (sourceMid, hz, above) / std::max (1e-12, energyOf (sourceMid));
            const std::lock_guard<std::mutex> lock (sourceShareLock);
            sourceShares[key] = source;
        }
        return 10.0 * std::log10 (std::max (1e-12, rendered) / std::max (1e-12, source));
    }

    void measure (Render& r, const Character& c)
    {
        r.mid.resize (r.left.size());
        for (size_t i = 0; i < r.left.size(); ++i)
        {
            r.finite = r.finite && std::isfinite (r.left[i]) && std::isfinite (r.right[i]);
            r.peak = std::max ({ r.peak, std::abs (r.left[i]), std::abs (r.right[i]) });
            r.mid[i] = 0.5f * (r.left[i] + r.right[i]);
        }
        auto meter = std::make_unique<granular::LoudnessMeter>();
        meter->prepare (rate);
        const auto rendered = r.left.size();
        for (size_t start = 0; start < rendered; start += blockSize)
            meter->processBlock (r.left.data() + start, r.right.data() + start,
                                 (int) std::min<size_t> (blockSize, rendered - start));
        r.lufs = meter->getIntegratedLufs();
        if (c.lowPassHz > 0.0f)
            r.aboveShare = shareAgainstSourceDb (r.mid, 2.0 * c.lowPassHz, true);
        if (c.highPassHz > 0.0f)
            r.belowShare = shareAgainstSourceDb (r.mid, 0.5 * c.highPassHz, false);
    }

    // Each job on a fresh processor with the source on track 0 and its preset
    // applied: Play on for its seconds, then (with the tail) Play off for the
    // tail. The processors are built and their parameters set here, on the
    // message thread; their blocks run on one thread each, a few at a time.
    void render (std::vector<Job>& jobs)
    {
        constexpr size_t together = 4;
        for (size_t first = 0; first < jobs.size(); first += together)
        {
            const auto last = std::min (jobs.size(), first + together);
            for (auto j = first; j < last; ++j)
            {
                auto& job = jobs[j];
                job.processor = std::make_unique<GranularSynthAudioProcessor>();
                auto& p = *job.processor;
                p.setPlayConfigDetails (2, 2, rate, blockSize);
                p.prepareToPlay (rate, blockSize);
                // A session seeds the melody and the chord walk afresh; fixed
                // seeds make every render repeat from run to run, and a render
                // without its moving route walk the same chords and melody.
                const auto seeds = granular::GranularEngine::trackSeeds (0x5eedu);
                for (int t = 0; t < granular::GranularEngine::numTracks; ++t)
                {
                    auto& track = p.getEngine().track (t);
                    track.harmony.walk.rngState = seeds[(size_t) t].harmony;
                    track.harmony.melody.rng = seeds[(size_t) t].melody;
                }
                if (job.helpers >= 0)
                {
                    auto& engine = p.getEngine();
                    const juce::ScopedLock lock (engine.engineLock);
                    engine.requestedHelperCount = job.helpers;
                    engine.stopRenderHelpers();
                    engine.startRenderHelpers();
                    EXPECT_EQ (engine.runningHelperCount.load() > 0, job.helpers > 0);
                }
                EXPECT_TRUE (p.loadSampleIntoTrack (sourceFile, 0));
                p.applyPresetState (fp::makeFactoryPresetTree (job.preset, p.getValueTreeState().state.getType()), {});
                setPlain (p, "grainEnginePlaying", 1.0f);
                job.result.left.reserve ((size_t) ((job.seconds + (job.withTail ? tailSeconds : 0.0)) * rate)
                                         + 2 * blockSize);
                job.result.right.reserve (job.result.left.capacity());
            }
            auto inParallel = [&] (bool tail)
            {
                std::vector<std::thread> threads;
                for (auto j = first; j < last; ++j)
                    threads.emplace_back (
                        [this, &jobs, j, tail]
                        {
                            auto& job = jobs[j];
                            if (! tail)
                                run (job, (int) std::ceil (job.seconds * rate / blockSize));
                            else
                            {
                                if (job.withTail)
                                    runTail (job);
                                measure (job.result, characters().at (job.preset.name));
                            }
                        });
                for (auto& t : threads)
                    t.join();
            };
            inParallel (false);
            for (auto j = first; j < last; ++j)
                setPlain (*jobs[j].processor, "grainEnginePlaying", 0.0f);
            inParallel (true);
            for (auto j = first; j < last; ++j)
                jobs[j].processor.reset();
        }
    }

    // A job with its tail for every preset, then one more for each preset
    // with a mover: the same preset without that route, for the movement.
    static std::vector<Job> jobsFor (const std::vector<fp::FactoryPreset>& presets)
    {
        std::vector<Job> jobs;
        for (const auto& preset : presets)
        {
            Job job;
            job.preset = preset;
            job.withTail = true;
            jobs.push_back (std::move (job));
        }
        for (size_t k = 0; k < presets.size(); ++k)
            if (const auto* mover = characters().at (presets[k].name).mover)
            {
                Job still;
                still.preset = presets[k];
                still.preset.values[mover] = 0.0f;
                still.seconds = moverSeconds;
                still.stillOf = (int) k;
                jobs.push_back (std::move (still));
            }
        return jobs;
    }

    // The render of job k's preset without its mover, when it has one.
    static const Render* stillRender (const std::vector<Job>& jobs, size_t k)
    {
        for (const auto& job : jobs)
            if (job.stillOf == (int) k)
                return &job.result;
        return nullptr;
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
    std::mutex sourceShareLock;
    std::map<std::pair<double, bool>, double> sourceShares;
};

// The spread of the integrated loudness of all presets and of the balanced
// ones, the median, how many lie outside the window, and how many reach the
// limiter's ceiling.
juce::String loudnessSummary (std::vector<float> all, std::vector<float> balanced, int atCeiling)
{
    auto describe = [] (std::vector<float>& v, const char* what)
    {
        if (v.empty())
            return juce::String();
        std::sort (v.begin(), v.end());
        const float median = v.size() % 2 == 1 ? v[v.size() / 2] : 0.5f * (v[v.size() / 2 - 1] + v[v.size() / 2]);
        int outside = 0;
        for (float x : v)
            outside += std::abs (x - targetLufs) > targetWindowLu ? 1 : 0;
        return juce::String (what) + ": " + juce::String (v.front(), 1) + " .. " + juce::String (v.back(), 1)
               + " LUFS (" + juce::String (v.back() - v.front(), 1) + " LU), median " + juce::String (median, 1) + ", "
               + juce::String (outside) + " of " + juce::String ((int) v.size()) + " outside "
               + juce::String (targetLufs, 1) + " +-" + juce::String (targetWindowLu, 0) + " LU\n";
    };
    return describe (all, "all presets") + describe (balanced, "balanced presets") + juce::String (atCeiling)
           + " reach the limiter's ceiling\n";
}

// What the character checks and the table read from one render.
struct Figures
{
    double high = 0.0, low = 0.0; // the share beyond the filter's corner, against the source's own share there (dB)
    double moved = 0.0; // how far the moving route moves the level (dB)
    double tailDb = 0.0; // 0.3 s to 0.6 s after Play stops, against the played level
    double side = 0.0; // the side signal's share of the played part
    double endDb = 0.0; // the render's last half second, against the played level
};

Figures figuresOf (const Render& r, const Character& c, const Render* still)
{
    const auto played = (size_t) (playSeconds * rate);
    const auto settled = (size_t) (0.5 * rate);
    Figures f;
    f.high = r.aboveShare;
    f.low = r.belowShare;
    f.moved = c.mover != nullptr && still != nullptr ? levelMovement (r.mid, still->mid) : 0.0;
    const double playDb = rmsDb (r.mid, settled, played);
    f.tailDb = rmsDb (r.mid, played + (size_t) (0.3 * rate), played + (size_t) (0.6 * rate)) - playDb;
    const double total = std::max (1e-12, energyOf (r.mid, settled, played));
    for (size_t i = settled; i < played; ++i)
    {
        const double d = 0.5 * ((double) r.left[i] - r.right[i]);
        f.side += d * d;
    }
    f.side /= total;
    f.endDb = rmsDb (r.mid, r.mid.size() - (size_t) (0.5 * rate), r.mid.size()) - playDb;
    return f;
}

const char* const tableHeading =
    "preset                  LUFS target   peak   high    low  moved   tail   side  tail s    end\n";

// One row: the loudness and its offset from the target (in brackets for the
// presets given value by value), the peak, the character figures, and how
// long the tail ran ("+": still sounding when it was cut).
juce::String tableRow (const juce::String& name, const Render& r, const Figures& f)
{
    const bool given = valuesAreGiven (name);
    const float off = r.lufs - targetLufs;
    return name.paddedRight (' ', 22) + juce::String (r.lufs, 1).paddedLeft (' ', 6)
           + ((given ? "  (" : "   ") + juce::String (off >= 0.0f ? "+" : "") + juce::String (off, 1)
              + (given ? ")" : " "))
                 .paddedRight (' ', 7)
           + juce::String (r.peak, 3).paddedLeft (' ', 7) + juce::String (f.high, 1).paddedLeft (' ', 7)
           + juce::String (f.low, 1).paddedLeft (' ', 7) + juce::String (f.moved, 1).paddedLeft (' ', 7)
           + juce::String (f.tailDb, 1).paddedLeft (' ', 7) + juce::String (f.side, 3).paddedLeft (' ', 7)
           + (juce::String (r.tailSeconds, 1) + (r.tailCut ? "+" : " ")).paddedLeft (' ', 8)
           + juce::String (f.endDb, 1).paddedLeft (' ', 7) + "\n";
}

// The checks of a preset's render against its character and the loudness target.
void checkCharacter (const fp::FactoryPreset& preset, const Render& r, const Figures& f)
{
    const auto& c = characters().at (preset.name);
    EXPECT_TRUE (r.finite);
    EXPECT_LE (r.peak, 1.0f);
    EXPECT_GE (r.lufs, c.quietestLufs);
    EXPECT_LE (r.lufs, -6.0f);
    // A routed cutoff modulation opens the filter part of the time by
    // design, so over the whole render less is held back.
    bool cutoffMoves = false;
    for (const auto& [id, value] : preset.values)
        cutoffMoves = cutoffMoves || (id.endsWith ("ToCutoff") && value != 0.0f);
    if (c.lowPassHz > 0.0f)
        EXPECT_LT (f.high, cutoffMoves ? -6.0 : -10.0)
            << "the share above twice the low-pass, against the source's, in dB";
    if (c.highPassHz > 0.0f)
        EXPECT_LT (f.low, cutoffMoves ? -3.0 : -6.0)
            << "the share below half the high-pass, against the source's, in dB";
    if (c.mover != nullptr)
        EXPECT_GT (f.moved, c.movementDb) << "how far " << c.mover << " moves the level, in dB";
    if (c.tail)
        EXPECT_GT (f.tailDb, -45.0) << "the tail against the played level, in dB";
    else if (preset.name == "Init")
        EXPECT_LT (f.tailDb, -60.0) << "a dry preset stops with its grains";
    if (c.wide)
        EXPECT_GT (f.side, 0.02) << "the side signal's share";
    // The presets whose values are the implementer's choice sit near one
    // loudness; the ones given value by value keep their values.
    if (wholeTails && ! valuesAreGiven (preset.name))
        EXPECT_NEAR (r.lufs, targetLufs, targetWindowLu) << "integrated loudness against the target, LU";
    // A frozen track holds its sound after Play stops; every other tail dies away.
    const auto freeze = preset.values.find ("freeze");
    if (wholeTails && ! (freeze != preset.values.end() && freeze->second > 0.5f))
        EXPECT_FALSE (r.tailCut) << "the render ends before its tail has died away";
}
} // namespace

TEST_F (FactoryPresetSound, EveryPresetSoundsLikeItsCharacter)
{
    const auto& presets = fp::getFactoryPresets();
    ASSERT_EQ (presets.size(), characters().size());
    for (const auto& preset : presets)
        ASSERT_NE (characters().find (preset.name), characters().end()) << preset.name;
    if (writeRenders)
    {
        const auto folder = juce::File (VESMAR_TEST_OUTPUT).getChildFile ("presets");
        ASSERT_TRUE (folder.createDirectory());
        ASSERT_TRUE (sourceFile.copyFileTo (folder.getChildFile ("source (chord and drums).wav")));
    }
    auto jobs = jobsFor (presets);
    render (jobs);

    juce::String table (tableHeading);
    std::vector<float> loudness, balanced;
    int atCeiling = 0;
    for (size_t k = 0; k < presets.size(); ++k)
    {
        const auto& preset = presets[k];
        SCOPED_TRACE (preset.name);
        const auto& r = jobs[k].result;
        if (writeRenders)
            write (preset.name, r);
        const auto f = figuresOf (r, characters().at (preset.name), stillRender (jobs, k));
        table << tableRow (preset.name, r, f);
        loudness.push_back (r.lufs);
        if (! valuesAreGiven (preset.name))
            balanced.push_back (r.lufs);
        atCeiling += r.peak >= 0.89f ? 1 : 0;
        checkCharacter (preset, r, f);
    }
    std::cout << table << loudnessSummary (loudness, balanced, atCeiling);
}

// With the same seeds fresh processors render a preset bit for bit alike,
// each one on its own thread beside the others, with or without render helper
// threads.
TEST_F (FactoryPresetSound, SameSeedsRenderBitEqual)
{
    const auto& presets = fp::getFactoryPresets();
    for (const char* name : { "Melody Line", "Walking Chords" })
    {
        SCOPED_TRACE (name);
        const auto found =
            std::find_if (presets.begin(), presets.end(), [&] (const auto& p) { return p.name == name; });
        ASSERT_NE (found, presets.end());
        const int helpers[] = { 0, 0, 3 };
        std::vector<Job> jobs (std::size (helpers));
        for (size_t j = 0; j < jobs.size(); ++j)
        {
            jobs[j].preset = *found;
            jobs[j].withTail = true;
            jobs[j].helpers = helpers[j];
        }
        render (jobs);
        const auto& first = jobs[0].result;
        for (size_t j = 1; j < jobs.size(); ++j)
        {
            SCOPED_TRACE (juce::String (helpers[j]) + " helpers");
            const auto& other = jobs[j].result;
            ASSERT_EQ (first.left.size(), other.left.size());
            size_t firstDifference = SIZE_MAX;
            for (size_t i = 0; i < first.left.size() && firstDifference == SIZE_MAX; ++i)
                if (std::memcmp (&first.left[i], &other.left[i], sizeof (float)) != 0
                    || std::memcmp (&first.right[i], &other.right[i], sizeof (float)) != 0)
                    firstDifference = i;
            EXPECT_EQ (firstDifference, SIZE_MAX) << "the first sample that differs";
        }
    }
}

// The balancing tool, run by hand: renders the presets named in
// VESMAR_PRESETS (separated by ";") once as they are and once with each trial
// of VESMAR_TRY ("id=value,id=value;id=value": trials separated by ";", the
// values of one trial by ","), and prints the table rows of every render
// together with the character checks a trial would fail. Only ids a preset
// already lists may be tried (a factory preset keeps its value count).
//   VESMAR_PRESETS="Whisper Choir" VESMAR_TRY="filterResonance=1.6;filterResonance=2" \
//     build/tests/test_state --gtest_also_run_disabled_tests --gtest_filter='*TrialValues'
TEST_F (FactoryPresetSound, DISABLED_TrialValues)
{
    const auto names = juce::StringArray::fromTokens (
        juce::String (
            juce::CharPointer_UTF8 (std::getenv ("VESMAR_PRESETS") != nullptr ? std::getenv ("VESMAR_PRESETS") : "")),
        ";", "");
    auto trials = juce::StringArray::fromTokens (
        juce::String (juce::CharPointer_UTF8 (std::getenv ("VESMAR_TRY") != nullptr ? std::getenv ("VESMAR_TRY") : "")),
        ";", "");
    trials.insert (0, {});
    std::vector<fp::FactoryPreset> tried;
    juce::StringArray labels;
    for (const auto& name : names)
    {
        const auto& presets = fp::getFactoryPresets();
        const auto found =
            std::find_if (presets.begin(), presets.end(), [&] (const auto& p) { return p.name == name; });
        ASSERT_NE (found, presets.end()) << name;
        for (const auto& trial : trials)
        {
            auto preset = *found;
            for (const auto& pair : juce::StringArray::fromTokens (trial, ",", ""))
            {
                const auto id = pair.upToFirstOccurrenceOf ("=", false, false).trim();
                ASSERT_EQ (preset.values.count (id), 1u) << name << " does not list " << id;
                preset.values[id] = pair.fromFirstOccurrenceOf ("=", false, false).getFloatValue();
            }
            tried.push_back (preset);
            labels.add (trial.isEmpty() ? juce::String ("as it is") : trial);
        }
    }
    auto jobs = jobsFor (tried);
    render (jobs);
    juce::String table (tableHeading);
    for (size_t k = 0; k < tried.size(); ++k)
    {
        SCOPED_TRACE (tried[k].name + " with " + labels[(int) k]);
        const auto& r = jobs[k].result;
        const auto f = figuresOf (r, characters().at (tried[k].name), stillRender (jobs, k));
        table << tableRow (tried[k].name, r, f) << "    " << labels[(int) k] << "\n";
        checkCharacter (tried[k], r, f);
    }
    std::cout << table;
}
