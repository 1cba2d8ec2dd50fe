/*
 * Times the sample analysis as a whole, its two separately measured passes and the per-sample
 * onset detector, all on synthetic drum audio built before the timed loop starts. Whole runs make
 * a new track state for every iteration, call analyseSample and read the results through
 * currentAnalysis before that state is destroyed. Some of them also report the onset count, memory
 * use or a digest of the record, so a change in speed can be set against a change in the result.
 * The material comes from a fixed seed, which makes these figures comparable between runs of the
 * same build.
 */
#include "analysis/AnalysisPasses.h"
#include "analysis/OnsetDetector.h"
#include "analysis/SampleAnalysis.h"
#include "engine/GranularEngine.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <cmath>
#include <memory>
#include <vector>

namespace
{
// The kernel keeps this figure as a high-water mark for the whole process, so it never falls when
// memory is freed. A difference between two readings therefore shows only growth beyond the
// highest earlier peak, and it is 0 if an earlier benchmark already used more.
double peakRssMiB()
{
    rusage usage {};
    getrusage (RUSAGE_SELF, &usage);
    return static_cast<double> (usage.ru_maxrss) / 1024.0; // kilobytes on Linux
}

// Stereo drum-like material: a hit every 125 ms over quiet noise.
juce::AudioBuffer<float> drums (double fs, double seconds)
{
    const int n = static_cast<int> (seconds * fs);
    juce::AudioBuffer<float> b (2, n);
    // The xorshift state must not be zero, or every later value would be zero too. A fixed start
    // gives the same samples on every call with the same rate and length, which the digest
    // comparison relies on.
    uint32_t x = 0x9e3779b9u;
    auto noise = [&x]
    {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        // The upper 24 bits fit a float exactly. They run from 0 to 16777215, so scaling by 2/2^24
        // and subtracting 1 gives values from -1 up to just below 1.
        return static_cast<float> (x >> 8) * (2.0f / 16777216.0f) - 1.0f;
    };
    // The period is cut to whole samples: 6000 at 48 kHz, but 5512 instead of 5512.5 at 44.1 kHz,
    // so hits there come slightly early.
    const int period = static_cast<int> (0.125 * fs);
    for (int i = 0; i < n; ++i)
    {
        const int k = i / period;
        const double t = (i % period) / fs;
        // The envelope restarts at 1 with each hit and has fallen to exp(-3.75), about 0.024, when
        // the next one begins.
        const float env = static_cast<float> (std::exp (-t * 30.0));
        float v = 0.002f * noise();
        // Four hits make a pattern of half a second: a 60 Hz thump, a soft tick, a louder noise
        // burst, a soft tick. Squaring the envelope makes the ticks die away twice as fast. The
        // noise hits draw a second random value, independent of the noise floor.
        switch (k % 4)
        {
            case 0: v += env * static_cast<float> (std::sin (2.0 * juce::MathConstants<double>::pi * 60.0 * t)); break;
            case 2: v += 0.5f * env * noise(); break;
            default: v += 0.2f * env * env * noise(); break;
        }
        b.setSample (0, i, 0.7f * v);
        b.setSample (1, i, 0.6f * v);
    }
    return b;
}

void BM_AnalyseSample60sStereo44kTo48k (benchmark::State& state)
{
    const auto buffer = drums (44100.0, 60.0);
    // Read after the source has been built, so the source's own memory is not counted as growth.
    const double rssBefore = peakRssMiB();
    size_t onsets = 0;
    for (auto _ : state)
    {
        // Creating and destroying the state is part of the timed work, and no iteration can reuse
        // the results of the one before.
        auto track = std::make_unique<granular::core::TrackAnalysisState>();
        const bool ok = granular::analyseSample (*track, buffer, 44100.0, false, 48000.0);
        benchmark::DoNotOptimize (ok);
        onsets = track->currentAnalysis->onsets.size();
    }
    state.counters["onsets"] = static_cast<double> (onsets);
    state.counters["peakRssMiB"] = peakRssMiB();
    state.counters["peakRssGrowthMiB"] = peakRssMiB() - rssBefore;
}
BENCHMARK (BM_AnalyseSample60sStereo44kTo48k)->Unit (benchmark::kMillisecond)->Iterations (2);

// The analysis speed goal: a 60 s stereo file at the engine's 48 kHz (no resampling).
void BM_AnalyseSample60sStereo48k (benchmark::State& state)
{
    const auto buffer = drums (48000.0, 60.0);
    for (auto _ : state)
    {
        auto track = std::make_unique<granular::core::TrackAnalysisState>();
        const bool ok = granular::analyseSample (*track, buffer, 48000.0, false, 48000.0);
        benchmark::DoNotOptimize (ok);
    }
}
BENCHMARK (BM_AnalyseSample60sStereo48k)->Unit (benchmark::kMillisecond)->Iterations (3);

// A 32-bit digest of everything the analysis hands on, so a faster analysis
// can be shown to give the very same record.
struct Digest
{
    // FNV-1a hashing: each byte is XORed in and the sum multiplied modulo 2^32, so the order of
    // the bytes matters as well as their values.
    uint32_t h = 2166136261u;
    void bytes (const void* data, size_t size)
    {
        const auto* p = static_cast<const unsigned char*> (data);
        for (size_t i = 0; i < size; ++i)
            h = (h ^ p[i]) * 16777619u;
    }
    template<typename T>
    void add (const std::vector<T>& v)
    {
        // Only the raw element bytes are hashed, not the length, so an empty vector leaves h
        // unchanged. T must have no padding or pointers if equal contents are to give equal
        // digests.
        bytes (v.data(), v.size() * sizeof (T));
    }
    void add (const juce::AudioBuffer<float>& b)
    {
        // Samples are compared by their bits, so even a rounding difference in the last place, or
        // -0.0 in place of 0.0, changes the digest.
        for (int c = 0; c < b.getNumChannels(); ++c)
            bytes (b.getReadPointer (c), static_cast<size_t> (b.getNumSamples()) * sizeof (float));
    }
};

// The order of the calls below is part of the digest: moving, adding or dropping one changes the
// value for an identical record, and digests noted earlier can no longer be compared.
uint32_t digestOf (const granular::core::SampleAnalysis& r)
{
    Digest d;
    for (const auto& level : r.mipLevels)
        d.add (level);
    if (r.resampledBuffer != nullptr)
        d.add (*r.resampledBuffer);
    d.add (r.onsets);
    d.add (r.sourceOnsets);
    d.add (r.onsetLevels);
    d.add (r.onsetBrightness);
    d.add (r.markerLengths);
    d.add (r.reducedMarkerLengths);
    d.add (r.markerClasses);
    d.add (r.reducedMarkerClasses);
    d.add (r.markerStrengths);
    d.add (r.markerPurities);
    d.add (r.segmentPeaks);
    for (size_t i = 0; i < 5; ++i)
    {
        d.add (r.loudnessFrames[i]);
        d.add (r.loudnessGains[i]);
        d.bytes (&r.loudnessHops[i], sizeof (int32_t));
    }
    d.bytes (&r.meanSegmentLength, sizeof (double));
    d.bytes (&r.maxSegmentPeak, sizeof (float));
    d.bytes (r.markerSteps.startTime, sizeof (r.markerSteps.startTime));
    return d.h;
}

// The largest source the loader takes: 60 s of stereo at 768 kHz, analysed at
// the engine's 48 kHz.
void BM_AnalyseSample60sStereo768kTo48k (benchmark::State& state)
{
    // This is 46,080,000 frames per channel, about 352 MiB of float samples for the source alone.
    const auto buffer = drums (768000.0, 60.0);
    size_t onsets = 0;
    uint32_t digest = 0;
    for (auto _ : state)
    {
        auto track = std::make_unique<granular::core::TrackAnalysisState>();
        const bool ok = granular::analyseSample (*track, buffer, 768000.0, false, 48000.0);
        benchmark::DoNotOptimize (ok);
        onsets = track->currentAnalysis->onsets.size();
        // The record belongs to the track, so it has to be hashed before the iteration ends; the
        // hashing time is included in the result.
        digest = digestOf (*track->currentAnalysis);
    }
    state.counters["onsets"] = static_cast<double> (onsets);
    // A double holds every 32-bit integer exactly, so the counter loses no digits of the digest.
    state.counters["digest"] = static_cast<double> (digest);
}
BENCHMARK (BM_AnalyseSample60sStereo768kTo48k)->Unit (benchmark::kMillisecond)->Iterations (1)->UseRealTime();

// One iteration is one sample, so the time per iteration is the detector's cost per sample. The
// arguments are the sample rate and a flag for the fine setting.
void BM_OnsetDetectorProcessSample (benchmark::State& state)
{
    const double fs = static_cast<double> (state.range (0));
    const bool fine = state.range (1) != 0;
    granular::OnsetDetector detector;
    granular::prepareOnsetDetector (detector, fs, fine);
    const auto source = drums (fs, 1.0);
    const int length = static_cast<int> (fs); // one second, looped
    const float* x = source.getReadPointer (0);
    int i = 0;
    int64_t hits = 0;
    for (auto _ : state)
    {
        hits += detector.processSample (x[i]) ? 1 : 0;
        // The wrap leads from the tail of the last hit straight to the start of the first. At 48
        // kHz the second holds exactly eight hits, so the rhythm stays even across it.
        if (++i == length)
            i = 0;
    }
    benchmark::DoNotOptimize (hits);
    state.SetItemsProcessed (state.iterations());
}
BENCHMARK (BM_OnsetDetectorProcessSample)
    ->ArgNames ({ "rate", "fine" })
    ->Args ({ 48000, 1 })
    ->Args ({ 192000, 1 })
    ->Args ({ 48000, 0 })
    ->Args ({ 192000, 0 });
} // namespace

namespace
{
// The passes that took the most time in the analysis profile, one at a time.
void BM_AnalysisLoudnessCurves (benchmark::State& state)
{
    // One iteration measures all five window lengths, so the reported time is their sum. The
    // output vectors live outside the loop and are handed to every call again.
    const auto buffer = drums (48000.0, 60.0);
    std::vector<int32_t> frames;
    std::vector<float> gains;
    int32_t hop = 0;
    for (auto _ : state)
        for (double seconds : { 0.05, 0.1, 0.2, 0.4, 0.8 })
            granular::measureLoudnessCurves (buffer, 48000.0, seconds, frames, hop, gains);
    benchmark::DoNotOptimize (gains.data());
}
BENCHMARK (BM_AnalysisLoudnessCurves)->Unit (benchmark::kMillisecond)->Iterations (3);

void BM_AnalysisOnsets (benchmark::State& state)
{
    const auto buffer = drums (48000.0, 60.0);
    std::vector<int32_t> onsets;
    for (auto _ : state)
        granular::detectSampleOnsets (buffer, 48000.0, onsets);
    benchmark::DoNotOptimize (onsets.data());
}
BENCHMARK (BM_AnalysisOnsets)->Unit (benchmark::kMillisecond)->Iterations (3);
} // namespace
