/*
 * Builds a complete analysis record for a sample, publishes it to a track and manages the lifetime
 * of the records it replaces. The work runs on a private copy of the audio, partly in parallel
 * tasks, and the track is touched only once the record is finished. Readers see a record through
 * an atomic pointer, while ownership stays in the track. A replaced record therefore goes to a
 * retired list and is freed only when the track's counters permit. A track can also hold a copy of
 * another track's analysis, published and retired in the same manner.
 */
#include "analysis/SampleAnalysis.h"

#include "analysis/AnalysisPasses.h"

#include <algorithm>
#include <cmath>
#include <future>
#include <initializer_list>

namespace granular
{
using SampleAnalysis = core::SampleAnalysis;
using TrackAnalysisState = core::TrackAnalysisState;

namespace
{
using analysis_detail::roundHalfAway;

// Both limits are inclusive.
bool rateAcceptable (double rate)
{
    return std::isfinite (rate) && rate >= minimumSourceRate && rate <= maximumSourceRate;
}

// Stamps the record with the samplesStarted count and a new generation, the two values
// trimAnalysisQueue checks before freeing it. Callers swap the published pointer first, so a
// record on this list is no longer the one newly handed out. A null record uses up no generation.
void retire (TrackAnalysisState& track, std::unique_ptr<SampleAnalysis> record)
{
    if (record == nullptr)
        return;
    const uint64_t generation = track.retireGeneration.fetch_add (1) + 1;
    track.retiredAnalyses.push_back ({ std::move (record), track.samplesStarted.load(), generation });
}

// Converts positions and lengths from source samples to working samples. For 96000 samples
// resampled to 48000 the ratio is 0.5, so an onset at 1000 moves to 500. The clamps keep rounded
// values inside the working buffer; workingLength must be at least 1 for the onset range to be
// valid.
void carryPositions (SampleAnalysis& r, int64_t workingLength, int64_t sourceLength)
{
    const double ratio =
        static_cast<double> (workingLength) / static_cast<double> (std::max<int64_t> (1, sourceLength));
    const int64_t w = workingLength;
    for (auto& onset : r.onsets)
        onset = static_cast<int32_t> (std::clamp<int64_t> (roundHalfAway (onset * ratio), 0, w - 1));

    // Runs after the onsets are converted, because the limit is the room left behind the new onset
    // position. With 48000 working samples and an onset at 47990, a length can be at most 10.
    for (auto* lengths : { &r.markerLengths, &r.reducedMarkerLengths })
    {
        const size_t count = std::min (lengths->size(), r.onsets.size());
        for (size_t k = 0; k < count; ++k)
        {
            auto& entry = (*lengths)[k];
            // Entries of zero or less stay as they are; the clamp to at least 1 would otherwise
            // turn them into real lengths.
            if (entry <= 0)
                continue;
            const int64_t limit = std::max<int64_t> (1, w - r.onsets[k]);
            entry = static_cast<int32_t> (std::clamp<int64_t> (roundHalfAway (entry * ratio), 1, limit));
        }
    }

    for (size_t i = 0; i < r.loudnessHops.size(); ++i)
    {
        const int64_t hop =
            std::clamp<int64_t> (roundHalfAway (r.loudnessHops[i] * ratio), 1, std::max<int64_t> (1, w));
        r.loudnessHops[i] = static_cast<int32_t> (hop);
        // Frame starts are held back so that a frame of one hop still ends inside the buffer.
        const int64_t lastStart = std::max<int64_t> (0, w - hop);
        for (auto& start : r.loudnessFrames[i])
            start = static_cast<int32_t> (std::clamp<int64_t> (roundHalfAway (start * ratio), 0, lastStart));
    }

    // These times are doubles and are scaled without rounding.
    r.markerSteps.totalLength *= ratio;
    r.markerSteps.stepLength *= ratio;
    for (double& t : r.markerSteps.startTime)
        t *= ratio;
}

// Level 0 is the mean of all channels, and later levels are built by decimating the one before.
void buildLevelChain (SampleAnalysis& r, const juce::AudioBuffer<float>& working)
{
    const int w = working.getNumSamples();
    const int channels = working.getNumChannels();
    auto& level0 = r.mipLevels[0];
    level0.setSize (1, w);
    level0.clear();
    const float inv = 1.0f / static_cast<float> (channels);
    float* dst = level0.getWritePointer (0);
    for (int i = 0; i < w; ++i)
    {
        float sum = 0.0f;
        for (int c = 0; c < channels; ++c)
            sum += working.getSample (c, i);
        dst[i] = sum * inv;
    }
    for (size_t k = 1; k < r.mipLevels.size(); ++k)
    {
        // A level shorter than 8 samples is not decimated further, so for short samples the
        // remaining levels keep their initial state.
        if (r.mipLevels[k - 1].getNumSamples() < 8)
            break;
        r.mipLevels[k] = decimateByTwo (r.mipLevels[k - 1]);
    }
}
} // namespace

// Returns false for input it refuses, before anything in the track has changed, so the previous
// analysis stays in use. On success the track owns the new record and the old one is retired.
bool analyseSample (TrackAnalysisState& track, const juce::AudioBuffer<float>& buffer, double sourceRate, bool keepAll,
                    double targetRate)
{
    const int v = buffer.getNumSamples();
    const int channels = buffer.getNumChannels();
    if (v < 4 || channels < 1 || channels > maximumSampleChannels)
        return false;
    // Has to come before the fallback below: NaN fails the comparison with 0 and would otherwise
    // be taken as 44100.
    if (! std::isfinite (sourceRate))
        return false;
    const double rate = sourceRate > 0.0 ? sourceRate : 44100.0;
    if (! rateAcceptable (rate))
        return false;
    // A target of zero or less, NaN, or exactly the source rate means the source itself is the
    // working buffer.
    const bool resample = targetRate > 0.0 && targetRate != rate;
    if (resample && ! rateAcceptable (targetRate))
        return false;
    if (static_cast<double> (v) > std::ceil (maximumSampleSeconds * rate))
        return false;

    auto record = std::make_unique<SampleAnalysis>();
    // the record's own copy is the source of every pass; non-finite samples read
    // as silence, huge ones are bounded so every sum stays finite
    record->sourceBuffer.makeCopyOf (buffer);
    for (int c = 0; c < channels; ++c)
    {
        float* x = record->sourceBuffer.getWritePointer (c);
        for (int i = 0; i < v; ++i)
            x[i] = std::isfinite (x[i]) ? std::clamp (x[i], -maximumSampleMagnitude, maximumSampleMagnitude) : 0.0f;
    }
    const juce::AudioBuffer<float>& source = record->sourceBuffer;
    record->sourceRate = rate;

    record->analysisRate = resample ? targetRate : rate;
    SampleAnalysis& r = *record;

    // The resampling with the level chain and the loudness curves read only
    // the source and fill fields of their own, so they run beside the onset
    // passes: a long sample at a high rate is analysed in the time of its
    // longest chain of passes, with the same results.
    juce::AudioBuffer<float> resampled;
    // The tasks hold references to locals, so the futures are declared after the record and the
    // resampled buffer. If a pass throws, the futures are destroyed first and wait for their tasks
    // before that memory goes away.
    auto workingPasses = std::async (std::launch::async,
                                     [&]
                                     {
                                         if (resample)
                                             resampled = resampleForAnalysis (source, rate, targetRate);
                                         buildLevelChain (r, resample ? resampled : source);
                                     });
    // Window lengths in seconds. The two loudness tasks take indices 0 and 2, and 1, 3 and 4, so
    // together they fill all five slots without writing to the same one.
    static constexpr double windows[5] = { 0.05, 0.1, 0.2, 0.4, 0.8 };
    auto measureLoudness = [&] (std::initializer_list<size_t> which)
    {
        for (size_t i : which)
            measureLoudnessCurves (source, rate, windows[i], r.loudnessFrames[i], r.loudnessHops[i],
                                   r.loudnessGains[i]);
    };
    auto shortLoudness = std::async (std::launch::async, [&] { measureLoudness ({ 0, 2 }); });
    auto longLoudness = std::async (std::launch::async, [&] { measureLoudness ({ 1, 3, 4 }); });
    // The marker bands do not depend on the markers: filtered once, beside the
    // onset search, for both length measures.
    auto markerBands = std::async (std::launch::async, [&] { return filterMarkerBands (source, rate); });

    // The order matters: the spectral passes need the finished onset list, and the purity pass
    // also needs the classes from the line before it.
    detectSampleOnsets (source, rate, r.onsets);
    measureSpectrum (source, rate, r.onsets, r.onsetLevels, r.onsetBrightness);
    classifyOnsetBands (source, rate, r.onsets, r.markerClasses, r.markerStrengths);
    measureBandPurity (source, rate, r.onsets, r.markerClasses, r.markerPurities);

    r.segmentPeaks.clear();
    r.maxSegmentPeak = 0.0f;
    if (! r.onsets.empty())
    {
        const int longest = std::max (1, static_cast<int> (roundHalfAway (rate * 0.15)));
        const int shortest = static_cast<int> (roundHalfAway (rate * 0.01));
        r.segmentPeaks.assign (r.onsets.size(), 0.0f);
        for (size_t k = 0; k < r.onsets.size(); ++k)
        {
            const int64_t next = k + 1 < r.onsets.size() ? r.onsets[k + 1] : v;
            const int64_t span = next - r.onsets[k];
            // The stretch runs to the next onset, or the end of the sample, but is held between 10
            // and 150 ms. At 48000 Hz a gap of 200 samples is measured over 480, and one of 20000
            // over 7200. Taking the smaller lower bound keeps the clamp range valid at any rate.
            const int length = static_cast<int> (std::clamp<int64_t> (span, std::min (shortest, longest), longest));
            r.segmentPeaks[k] = segmentPeak (source, r.onsets[k], length);
            r.maxSegmentPeak = std::max (r.maxSegmentPeak, r.segmentPeaks[k]);
        }
    }

    // Waits for the filtering task and passes on any exception it threw. The bands are kept
    // because they serve both length measurements.
    const MarkerBands bands = markerBands.get();
    measureMarkerLengths (source, rate, r.onsets, r.markerClasses, bands, r.markerLengths);
    // The reduced lists start as copies and differ from the full ones at no more than one index,
    // that of the main marker.
    r.reducedMarkerClasses = r.markerClasses;
    r.reducedMarkerLengths = r.markerLengths;

    const int32_t main = chooseMainMarker (source, rate, r.onsets, r.markerClasses, r.markerStrengths, r.markerPurities,
                                           r.markerLengths);
    // A negative or out-of-range index leaves the reduced lists identical to the full ones.
    if (main >= 0 && static_cast<size_t> (main) < r.reducedMarkerClasses.size())
    {
        r.reducedMarkerClasses[static_cast<size_t> (main)] = 0;
        std::vector<int32_t> again;
        measureMarkerLengths (source, rate, r.onsets, r.reducedMarkerClasses, bands, again);
        // Only the main marker's length is taken over; other lengths that came out differently
        // under the changed class are dropped.
        if (again.size() == r.reducedMarkerLengths.size())
            r.reducedMarkerLengths[static_cast<size_t> (main)] = again[static_cast<size_t> (main)];
    }

    buildMarkerSteps (r.onsets, r.markerClasses, r.markerStrengths, rate, v, r.markerSteps);

    // All tasks must be finished before the working buffer is read and before carryPositions
    // rewrites the loudness frames and hops they fill. get() also rethrows a failure here, while
    // the track is still untouched.
    for (auto* pass : { &workingPasses, &shortLoudness, &longLoudness })
        pass->get();
    const juce::AudioBuffer<float>& working = resample ? resampled : source;

    // Saved before the conversion, so these positions stay in source samples while r.onsets moves
    // to the working rate.
    r.sourceOnsets = r.onsets;

    const int64_t w = working.getNumSamples();
    if (resample)
        carryPositions (r, w, v);
    // Divides the whole working length by the number of onsets, so 48000 samples with 4 onsets
    // give 12000. Audio before the first onset is included.
    if (r.onsets.size() >= 2 && w > 0)
        r.meanSegmentLength = static_cast<double> (w) / static_cast<double> (r.onsets.size());

    if (resample)
    {
        // The move empties the local buffer that working refers to, so working must not be read
        // after this; its length was taken earlier.
        r.resampledBuffer = std::make_shared<const juce::AudioBuffer<float>> (std::move (resampled));
        r.resampledRate = r.analysisRate;
    }

    // hand-over: everything above only touched the new record
    r.analysisId = ++track.nextAnalysisId;
    track.currentSourceRate = rate;
    track.currentAnalysisRate = r.analysisRate;
    // The new pointer is published before the old record is retired, so the stamps are taken when
    // new readers already get the new record. Moving the unique_ptr afterwards does not move the
    // record, so the published address stays valid.
    track.publishedAnalysis.store (record.get());
    retire (track, std::move (track.currentAnalysis));
    track.currentAnalysis = std::move (record);
    trimAnalysisQueue (track, keepAll);
    return true;
}

// Frees a retired record once samplesAtIdle has passed its stamp or its generation has been
// acknowledged; either is enough. A record stamped 5 stays while samplesAtIdle is 5 and goes at 6.
// With keepAll set nothing is freed, and the list waits for a later call.
void trimAnalysisQueue (TrackAnalysisState& track, bool keepAll)
{
    if (keepAll)
        return;
    const uint64_t idle = track.samplesAtIdle.load();
    const uint64_t acknowledged = track.acknowledgedGeneration.load();
    auto& list = track.retiredAnalyses;
    list.erase (std::remove_if (list.begin(), list.end(),
                                [&] (const core::RetiredAnalysis& entry)
                                { return entry.samplesAtRetire < idle || entry.generation <= acknowledged; }),
                list.end());
}

// Counts the current record, the shared copy and those still waiting on the retired list.
size_t heldAnalysisRecords (const TrackAnalysisState& track) noexcept
{
    return (track.currentAnalysis != nullptr ? 1u : 0u) + (track.sharedAnalysis != nullptr ? 1u : 0u)
           + track.retiredAnalyses.size();
}

// Gives each track a copy of the analysis its freeze source points to, and returns true if any
// track gained, replaced or lost one. Null tracks are skipped.
bool shareTrackSource (const std::array<TrackAnalysisState*, 4>& tracks, const std::array<int, 4>& freezeSources,
                       bool previewPlaying)
{
    bool changed = false;
    for (int i = 0; i < 4; ++i)
    {
        TrackAnalysisState* track = tracks[static_cast<size_t> (i)];
        if (track == nullptr)
            continue;
        const int v = freezeSources[static_cast<size_t> (i)];
        // Sources count from 1, so 3 means index 2. Zero or less means none, and values above 4
        // are taken as 4.
        const int src = v > 0 ? std::min (v, 4) - 1 : -1;
        TrackAnalysisState* from = src >= 0 ? tracks[static_cast<size_t> (src)] : nullptr;

        // A track that names itself needs no copy, so it falls to the branch that drops any shared
        // analysis, as does a source without a published record.
        if (src >= 0 && src != i && from != nullptr && from->publishedAnalysis.load() != nullptr
            && from->currentAnalysis != nullptr)
        {
            // The source index is compared as well as the id, because ids come from a counter in
            // each track and two tracks can reach the same number.
            const bool upToDate = track->sharedAnalysisSource == src
                                  && track->sharedAnalysisId == from->currentAnalysis->analysisId
                                  && track->publishedSharedAnalysis.load() != nullptr;
            if (! upToDate)
            {
                // A separate record lets the source track retire its own without regard to this
                // one; the two lifetimes are handled independently.
                auto copy = std::make_unique<SampleAnalysis> (*from->currentAnalysis);
                track->sharedAnalysisRate = copy->analysisRate > 0.0 ? copy->analysisRate : 44100.0;
                track->sharedAnalysisSource = src;
                track->publishedSharedAnalysis.store (copy.get());
                retire (*track, std::move (track->sharedAnalysis));
                track->sharedAnalysisId = copy->analysisId;
                track->sharedAnalysis = std::move (copy);
                changed = true;
            }
        }
        else if (track->publishedSharedAnalysis.load() != nullptr || track->sharedAnalysisSource >= 0)
        {
            // Null is published before the copy is retired, so no new reader can pick up a record
            // that is on its way out.
            track->publishedSharedAnalysis.store (nullptr);
            retire (*track, std::move (track->sharedAnalysis));
            track->sharedAnalysisSource = -1;
            track->sharedAnalysisId = 0;
            changed = true;
        }
        // Runs even for tracks without a change, so that records held back earlier are freed once
        // the counters have moved on.
        trimAnalysisQueue (*track, previewPlaying);
    }
    return changed;
}
} // namespace granular
