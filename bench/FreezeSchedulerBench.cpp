// A frozen track's freeze clock per 512-sample block at 48 kHz: four gated
// voices stepping the freeze pattern, starting event grains, repeats and
// lanes, and the rendering of those grains. `rtf` is the block's duration
// over the time spent on it. Rhythm: Rhythm 2 at 300 BPM on the 1/48 step
// with stretch 1 (the densest grid with repeats); Free: the free-running
// freeze (style Off) at 500 grains per second, the free cloud's path;
// Replay: the rhythm with the grain feedback ring running, so that events
// replay the ring matched in level (the ring's clock moves on every block).
#include "engine/FreezeScheduler.h"
#include "engine/Track.h"
#include "grains/GrainRendering.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

namespace
{
using namespace granular;
constexpr double kRate = 48000.0;
constexpr int kBlock = 512;

// A track with everything its freeze clock reads, driven without an engine. The snapshot holds
// plain pointers to the analysis, to the source buffer inside this object and, for replay, to the
// track's ring, so the object must stay where it was built.
struct FrozenTrack
{
    std::unique_ptr<core::Track> track = std::make_unique<core::Track> (0);
    std::unique_ptr<core::ParameterSnapshot> snapshot = std::make_unique<core::ParameterSnapshot>();
    std::unique_ptr<core::SampleAnalysis> analysis = std::make_unique<core::SampleAnalysis>();
    juce::AudioBuffer<float> source { 2, 96000 };
    FreezeContext context;
    // Samples played since construction; block() hands it on as the start of each block.
    int64_t now = 0;

    bool ringRuns = false;

    explicit FrozenTrack (bool rhythm, bool replay = false)
    {
        // Comes first, as the window table and the feedback ring used further down belong to the
        // prepared track.
        prepareTrack (*track, kRate, kBlock, 2);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < source.getNumSamples(); ++i)
                source.setSample (c, i, 0.5f * (float) std::sin (0.01 * i + c));
        auto& a = *analysis;
        a.analysisRate = a.sourceRate = kRate;
        // 24 markers 4000 samples apart fill the 96000-sample source exactly. The last starts at
        // 92000 and, with its length of 3000, ends at 95000, inside the buffer. The three classes
        // take turns, eight markers each.
        for (int i = 0; i < 24; ++i)
        {
            a.onsets.push_back (4000 * i);
            a.sourceOnsets.push_back (4000 * i);
            a.markerClasses.push_back ((uint8_t) (i % 3));
            a.markerStrengths.push_back (20.0f + (float) (i % 5));
            a.markerPurities.push_back (0.9f);
            a.markerLengths.push_back (3000);
            a.onsetLevels.push_back (0.5f);
            a.segmentPeaks.push_back (0.5f);
        }
        // Copied only after the loop has filled the full lists, so both pairs have the same number
        // of entries.
        a.reducedMarkerClasses = a.markerClasses;
        a.reducedMarkerLengths = a.markerLengths;
        a.maxSegmentPeak = 0.5f;
        a.meanSegmentLength = 4000.0;
        a.analysisId = 1;
        auto& s = *snapshot;
        s.freeze.style = rhythm ? 2 : 0;
        s.transport.tempo = 300.0f;
        s.freeze.step = 5;
        s.freeze.stepRatio = 1.0 / 3.0;
        s.freeze.snareCycle = 16;
        s.freeze.hatsCycle = 16;
        s.freeze.shuffleWidth = 1.0f;
        s.freeze.densityOverlap = 8.0f;
        s.freeze.grainRate = 500.0f;
        s.density.grainSizeMs = 60.0f;
        s.budget.maxGrains = 240;
        // Four voices here, the loop over v in block() and highestNoteSlot = 3 (slots 0 to 3)
        // describe the same voices and have to change together.
        s.budget.gatedVoices = 4;
        s.source.effectiveRate = kRate;
        s.source.length = source.getNumSamples();
        s.source.analysis = analysis.get();
        s.source.effectiveLevels.levels[0] = &source;
        s.source.effectiveLevels.count = 1;
        s.budget.freezeCompensation = 1.0f;
        s.window.freezeGain = 1.0f;
        s.window.table = track->windows.hann;
        s.source.captureTrack = -1;
        s.freeze.stereoWidth = 0.5f;
        context.records = granular::freezeRecordsOf (*snapshot);
        track->grains.highestNoteSlot = 3;
        if (replay)
        {
            auto& fb = track->feedback;
            for (int c = 0; c < fb.ring.getNumChannels(); ++c)
                for (int i = 0; i < fb.length; ++i)
                    fb.ring.setSample (c, i, 0.25f * (float) std::sin (0.01 * i + c));
            // 0.03125 is 0.25 * 0.25 / 2, the mean square of the sine just written to the ring. A
            // change of that amplitude calls for a change here.
            std::fill (fb.levels.begin(), fb.levels.end(), 0.03125f);
            fb.active = fb.ready = true;
            // The ring counts as full and its clock stands at one whole length, as all of its
            // samples were written above. The minimum age comes to 0.025 * 48000 = 1200 samples.
            fb.fill = fb.length;
            fb.minimumAge = 0.025 * kRate;
            fb.sampleClock = fb.length;
            s.source.feedbackAmount = 1.0f;
            s.source.feedbackLevels.levels[0] = &fb.ring;
            s.source.feedbackLevels.count = 1;
            ringRuns = true;
        }
    }

    // Plays one block: all four voices are stepped at sample i before any moves on to i + 1, and
    // the grains they started are rendered together at the end.
    void block()
    {
        core::StepEvent event;
        const GrainModulation none {};
        const FreezeTrackView view = freezeTrackViewOf (*track);
        // Must be set before the loop, which moves now on by a whole block.
        snapshot->timeline.blockStartSample = (double) now;
        track->grains.voiceBuses.beginChunk (0, kBlock);
        for (int i = 0; i < kBlock; ++i, ++now)
            for (int v = 0; v < 4; ++v)
            {
                auto& vs = track->freezeSchedule.voices[v];
                // A countdown of 3 reaches 0 on the third sample and fires there. The step has to
                // raise it again, or it would fire at every following sample.
                vs.countdown -= 1.0;
                if (vs.countdown <= 0.0)
                    runFreezeRhythmStep (view, context, v, i, 0, 0.0f, none, event);
                // Runs after the step, so that grains the step schedules for this sample can still
                // start on it.
                runScheduledFreezeGrains (view, context, v, i);
            }
        renderGrainsUpTo (track->grains, kBlock);
        if (ringRuns)
            track->feedback.sampleClock += kBlock;
    }
};

void frozenTrackBlock (benchmark::State& state, bool rhythm, bool replay = false)
{
    FrozenTrack f (rhythm, replay);
    // 200 blocks are 102400 samples, about 2.1 seconds of playing before the timing starts.
    for (int k = 0; k < 200; ++k) // the pattern built, the pools filled
        f.block();
    for (auto _ : state)
    {
        f.block();
        benchmark::DoNotOptimize (f.track->grains.voiceBuses.mainLeft.data());
    }
    // Seconds of audio divided by the seconds measured: 1000 blocks are 10.67 s of audio, so 0.5 s
    // of work gives about 21. Higher is faster, and below 1 the track could not keep up.
    state.counters["rtf"] =
        benchmark::Counter ((double) state.iterations() * kBlock / kRate, benchmark::Counter::kIsRate);
    // Counted once after the loop, so it shows the state at the end and not an average.
    state.counters["freeze_grains"] = (double) soundingTrackGrains (f.track->grains, 1000);
    if (replay)
        state.counters["replays"] = (double) f.track->freezeSchedule.replays;
}

// Without a third argument replay stays false, so only the last of these runs the ring.
BENCHMARK_CAPTURE (frozenTrackBlock, Rhythm4Voices, true)->Unit (benchmark::kMicrosecond);
BENCHMARK_CAPTURE (frozenTrackBlock, Free4Voices, false)->Unit (benchmark::kMicrosecond);
BENCHMARK_CAPTURE (frozenTrackBlock, Replay4Voices, true, true)->Unit (benchmark::kMicrosecond);
} // namespace
