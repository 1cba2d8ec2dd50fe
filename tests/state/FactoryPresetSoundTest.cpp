// Every factory preset rendered through the processor from a generated source
// (a chord tone over a drum loop), written out for listening and measured
// against its character: loudness in a musical range, no clipping, finite
// samples, and the features its character names.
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
constexpr double tailSeconds = 1.0;
constexpr double moverSeconds = playSeconds; // the render without the moving route

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool writeRenders = false; // the measurements still run; the files are for a listener
#else
constexpr bool writeRenders = true;
#endif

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
    float lufs = granular::LoudnessMeter::noReading;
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
        int helpers = -1;        // render helper threads, when 0 or more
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
            job.result.left.insert (job.result.left.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + blockSize);
            job.result.right.insert (job.result.right.end(), buffer.getReadPointer (1), buffer.getReadPointer (1) + blockSize);
        }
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
        const auto played = std::min (r.left.size(), (size_t) (playSeconds * rate));
        for (size_t start = 0; start < played; start += blockSize)
            meter->processBlock (r.left.data() + start, r.right.data() + start, (int) std::min<size_t> (blockSize, played - start));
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
                job.result.left.reserve ((size_t) ((job.seconds + tailSeconds) * rate) + 2 * blockSize);
                job.result.right.reserve (job.result.left.capacity());
            }
            auto inParallel = [&] (auto blocksOf, bool thenMeasure) {
                std::vector<std::thread> threads;
                for (auto j = first; j < last; ++j)
                    threads.emplace_back ([this, &jobs, j, blocksOf, thenMeasure] {
                        run (jobs[j], blocksOf (jobs[j]));
                        if (thenMeasure)
                            measure (jobs[j].result, characters().at (jobs[j].preset.name));
                    });
                for (auto& t : threads)
                    t.join();
            };
            inParallel ([] (const Job& job) { return (int) std::ceil (job.seconds * rate / blockSize); }, false);
            for (auto j = first; j < last; ++j)
                setPlain (*jobs[j].processor, "grainEnginePlaying", 0.0f);
            inParallel ([] (const Job& job) { return job.withTail ? (int) std::ceil (tailSeconds * rate / blockSize) : 0; }, true);
            for (auto j = first; j < last; ++j)
                jobs[j].processor.reset();
        }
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
} // namespace

TEST_F (FactoryPresetSound, EveryPresetSoundsLikeItsCharacter)
{
    const auto& presets = fp::getFactoryPresets();
    ASSERT_EQ (presets.size(), characters().size());
    const auto played = (size_t) (playSeconds * rate);
    const auto settled = (size_t) (0.5 * rate);
    if (writeRenders)
    {
        const auto folder = juce::File (VESMAR_TEST_OUTPUT).getChildFile ("presets");
        ASSERT_TRUE (folder.createDirectory());
        ASSERT_TRUE (sourceFile.copyFileTo (folder.getChildFile ("source (chord and drums).wav")));
    }
    juce::String table ("preset                  LUFS   peak   high    low  moved   tail   side\n");
    // Every preset with its tail, and each one with a mover again without that
    // route (long enough for the movement measure).
    std::vector<Job> jobs;
    std::map<juce::String, size_t> stillJob;
    for (const auto& preset : presets)
    {
        const auto found = characters().find (preset.name);
        ASSERT_NE (found, characters().end()) << preset.name;
        Job job;
        job.preset = preset;
        job.withTail = true;
        jobs.push_back (std::move (job));
    }
    for (const auto& preset : presets)
        if (const auto* mover = characters().at (preset.name).mover)
        {
            Job still;
            still.preset = preset;
            still.preset.values[mover] = 0.0f;
            still.seconds = moverSeconds;
            stillJob[preset.name] = jobs.size();
            jobs.push_back (std::move (still));
        }
    render (jobs);

    for (size_t k = 0; k < presets.size(); ++k)
    {
        const auto& preset = presets[k];
        SCOPED_TRACE (preset.name);
        const auto& c = characters().at (preset.name);
        const auto& r = jobs[k].result;
        if (writeRenders)
            write (preset.name, r);

        // The share of the energy beyond the filter's corner, against the
        // source's own share there (dB below it).
        const double high = r.aboveShare, low = r.belowShare;
        const double total = std::max (1e-12, energyOf (r.mid, settled, played));
        // How far the moving route moves the level.
        const double moved = c.mover != nullptr ? levelMovement (r.mid, jobs[stillJob[preset.name]].result.mid) : 0.0;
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
        // A routed cutoff modulation opens the filter part of the time by
        // design, so over the whole render less is held back.
        bool cutoffMoves = false;
        for (const auto& [id, value] : preset.values)
            cutoffMoves = cutoffMoves || (id.endsWith ("ToCutoff") && value != 0.0f);
        if (c.lowPassHz > 0.0f)
            EXPECT_LT (high, cutoffMoves ? -6.0 : -10.0) << "the share above twice the low-pass, against the source's, in dB";
        if (c.highPassHz > 0.0f)
            EXPECT_LT (low, cutoffMoves ? -3.0 : -6.0) << "the share below half the high-pass, against the source's, in dB";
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

// With the same seeds fresh processors render a preset bit for bit alike,
// each one on its own thread beside the others, with or without render helper
// threads.
TEST_F (FactoryPresetSound, SameSeedsRenderBitEqual)
{
    const auto& presets = fp::getFactoryPresets();
    for (const char* name : { "Melody Line", "Walking Chords" })
    {
        SCOPED_TRACE (name);
        const auto found = std::find_if (presets.begin(), presets.end(), [&] (const auto& p) { return p.name == name; });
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
