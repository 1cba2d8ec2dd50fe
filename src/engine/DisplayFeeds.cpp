/*
 * Hands what the rendering thread knows about a track over to the displays without locks. Grain
 * records pass through three buffers: the writer fills one, publishes its index and moves to a
 * buffer that is neither published nor announced by the reader, while the reader announces an
 * index and copies only if it is still the published one. The same end-of-block pass refreshes the
 * shown playhead and its swept range, and moves the mark that tells which replaced sources are no
 * longer read. The swept range grows from block to block until a reader takes it and asks for a
 * restart. The remaining readers mostly load single published words, so values read one after
 * another may come from different blocks.
 */
#include "engine/DisplayFeeds.h"

#include "core/DisplayWords.h"
#include "engine/ModulationMaths.h"
#include "engine/ParameterMirror.h"
#include "engine/Track.h"
#include "params/ModulationRoutes.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace granular
{
using Track = core::Track;

namespace
{
// NaN stands for "no range", since any real number could be taken for a position.
constexpr double noRange = std::numeric_limits<double>::quiet_NaN();

// An out-of-range track shows the nearest valid one instead of failing: with four tracks, 7 reads
// track 3 and -1 reads track 0.
int clampTrack (int t) noexcept { return std::clamp (t, 0, GranularEngine::numTracks - 1); }

// Exchanges the write buffer into the published slot and picks the next write
// buffer: neither the one just published nor the one the reader announced.
void publishWriteBuffer (TrackDisplay& d, int count) noexcept
{
    // The count has to be in place before the index goes out, because a reader may use this buffer
    // as soon as it sees the index.
    d.headers[d.writeIndex] = count;
    const int published = d.writeIndex;
    d.publishedIndex.exchange (published); // sequentially consistent with the reader's announce
    // The reader's index is loaded after the exchange. Either this load sees the reader's
    // announcement, or the reader's second look sees the new index and it retries; in the other
    // order both could miss each other and the writer could fill a buffer being copied.
    const int reader = d.readerIndex.load();
    // Two buffers at most are taken, so one of the three is always free. With 1 published and 0
    // announced the next write goes to 2.
    for (int i = 0; i < 3; ++i)
        if (i != published && i != reader)
        {
            d.writeIndex = i;
            break;
        }
    // This count also tells publishGrainVisuals whether the displays still show grains that must
    // be cleared.
    core::publishWord (d.publishedCount, count);
}

float wrapFrom (float x, double writeFraction) noexcept
{
    // Measures a position in the live ring from the write head, so the head itself lands on 0. For
    // x = 0.2 and a head at 0.5, y is -0.3 and its floor -1, which gives 0.7.
    const double y = x - writeFraction;
    return (float) (y - std::floor (y));
}

// The oldest source generation still read by a sounding grain, over every
// grain the feed shows and those it has no room for.
struct SourceInUse
{
    bool sounding = false;
    std::uint64_t earliest = 0;

    void note (const core::Grain& g) noexcept
    {
        // The first grain sets the value outright, since the initial 0 would otherwise win every
        // minimum.
        earliest = sounding ? std::min (earliest, g.sourceGeneration) : g.sourceGeneration;
        sounding = true;
    }
};

void collectPool (const Track& track, const std::vector<core::Grain>& pool, std::uint8_t poolSet, double writeFraction,
                  core::GrainVisualInfo* out, int capacity, int& count, SourceInUse& inUse) noexcept
{
    const auto* live = &track.liveInput.recordBuffer;
    for (const auto& g : pool)
    {
        if (! g.active)
            continue;
        // Noted before the capacity test: a grain that finds no room in the feed still reads its
        // source, and leaving it out could release that source too early.
        inUse.note (g);
        if (count >= capacity)
            continue;
        auto& r = out[count++];
        // A negative write fraction switches the wrapping off for the whole pass. A grain started
        // from another buffer keeps its plain position even in live mode, because the write head
        // means nothing there.
        const bool readsLive = writeFraction >= 0.0 && g.levelBuffer == live;
        r.position = readsLive ? wrapFrom (g.startPositionNorm, writeFraction) : g.startPositionNorm;
        r.windowPhase = g.length > 1 ? (float) g.age * g.phaseStep : 0.0f;
        r.pan = std::clamp (g.pan, -1.0f, 1.0f);
        float progress = g.startPositionNorm;
        // Without a usable level length the start position stands in for the read position, which
        // also avoids dividing by zero.
        if (g.levelLength > 1.0)
            progress = (float) std::clamp (g.position / g.levelLength, 0.0, 1.0);
        r.readPosition = readsLive ? wrapFrom (progress, writeFraction) : progress;
        r.pitchRatio = g.pitchRatio;
        r.poolSet = poolSet;
        r.level = g.currentWindow();
    }
}

bool anyGrainActive (const Track& track) noexcept
{
    for (int v = 0; v < TrackGrains::voices; ++v)
        for (const auto* pool : { &track.grains.cloudPools[v], &track.grains.freezePools[v] })
            for (const auto& g : *pool)
                if (g.active)
                    return true;
    return false;
}

// The audio side's acknowledgement of replaced sources at the end of a
// rendered block: with nothing sounding every record retired before the
// block can go; otherwise the mark moves up to the oldest source a sounding
// grain was started from, never back.
void markSourcesInUse (Track& track, const SourceInUse& inUse) noexcept
{
    auto& a = track.analysis.state;
    const std::uint64_t block = a.blockGeneration.load();
    if (! inUse.sounding)
    {
        // With no grain sounding, all the samples started so far are marked as finished with, and
        // the whole block generation is acknowledged.
        a.samplesAtIdle.store (a.samplesStarted.load());
        a.acknowledgedGeneration.store (block);
        return;
    }
    // Sources from the earliest sounding generation onwards stay protected. With block 7, earliest
    // 5 and a mark at 3 the mark moves to 5; with earliest 2 it stays at 3.
    const std::uint64_t lowest = std::min (block, inUse.earliest);
    if (lowest > a.acknowledgedGeneration.load())
        a.acknowledgedGeneration.store (lowest);
}

bool sourceModulates (const Track& track, int destination) noexcept
{
    static constexpr int sources[6] { 0, 1, 2, 3, 6, 4 }; // LFO 1, LFO 2, Drift, Cloud Env 1, Cloud Env 2, Random
    for (int s : sources)
    {
        // A negative route means that this source cannot reach the destination. A route set to
        // exactly 0 counts as no modulation.
        const int r = modulation::findRoute (s, destination);
        if (r >= 0 && track.mirror.modAmount (r) != 0.0f)
            return true;
    }
    return false;
}
} // namespace

void collectAndPublishGrainVisuals (Track& track) noexcept
{
    auto& d = track.display;
    auto& buffer = d.grains[d.writeIndex];
    const int capacity = std::min ((int) buffer.size(), TrackDisplay::grainRecords);
    const auto& live = track.liveInput;
    const int length = live.recordBuffer.getNumSamples();
    // While the ring is still filling for the first time its start is the oldest material, so
    // positions are left as they are; only after that does the write head mark the oldest point.
    // -1 also covers other source modes and an empty buffer.
    const double writeFraction = track.mirrorIndex (slot::sourceMode) == 1 && ! live.filling && length > 0
                                     ? (double) live.writePos / (double) length
                                     : -1.0;
    // No voice above the highest one held since the preparation has ever
    // started a grain, so these pools hold every grain that may sound.
    const int highest = std::clamp (track.grains.highestNoteSlot, 0, TrackGrains::voices - 1);
    int count = 0;
    SourceInUse inUse;
    for (int v = 0; v <= highest; ++v)
        collectPool (track, track.grains.cloudPools[v], 0, writeFraction, buffer.data(), capacity, count, inUse);
    for (int v = 0; v <= highest; ++v)
        collectPool (track, track.grains.freezePools[v], 1, writeFraction, buffer.data(), capacity, count, inUse);
    publishWriteBuffer (d, count);
    d.publishedPlayhead = track.timing.playheads[0];
    updateModulatedPlayhead (track);
    markSourcesInUse (track, inUse);
}

void publishGrainVisuals (Track& track) noexcept
{
    // A source replaced while the track idles is acknowledged at once when no
    // grain could still read it.
    auto& a = track.analysis.state;
    // The generation is read before the grains are scanned, and only this value is acknowledged. A
    // source retired during the scan therefore waits for a later call.
    const std::uint64_t generation = a.retireGeneration.load();
    const bool retired = generation != a.lastSeenGeneration;
    if (retired)
        a.lastSeenGeneration = generation;
    auto& d = track.display;
    // A count of 0 means that the displays are already empty, so an idle track publishes once and
    // then leaves the buffers alone.
    const bool publish = d.publishedCount != 0;
    if (! retired && ! publish)
        return;
    const bool idle = ! anyGrainActive (track);
    if (retired && idle)
        a.acknowledgedGeneration.store (generation);
    if (! publish)
        return;
    publishWriteBuffer (d, 0);
    if (idle)
        a.samplesAtIdle.store (a.samplesStarted.load());
}

void updateModulatedPlayhead (Track& track) noexcept
{
    auto& d = track.display;
    const auto& timing = track.timing;
    const bool positionModulated = sourceModulates (track, 0);
    const bool sprayModulated = sourceModulates (track, 4);
    const int highest = std::clamp (track.grains.highestNoteSlot, 0, TrackGrains::voices - 1);
    bool anyGate = false;
    for (int v = 0; v <= highest; ++v)
        anyGate = anyGate || track.grains.noteActive[v];
    // The engine must be playing, not waiting for a bar or clock start, and at least one voice
    // must hold a note. Otherwise the plain playhead is shown and no range is added.
    const bool sounding =
        track.mirrorOn (slot::grainEnginePlaying) && ! timing.waitingForBar && ! timing.waitingForClock && anyGate;

    const int shown = std::clamp (d.shownVoice, 0, TrackGrains::voices - 1);
    const double lo = std::min (d.regionLow, d.regionHigh);
    const double hi = std::max (d.regionLow, d.regionHigh);
    double p = timing.playheads[0];
    if (positionModulated && sounding && track.grains.noteActive[shown])
    {
        // A non-finite offset is treated as none. With an offset of 0 the playhead is not folded
        // either, so it may lie outside the region.
        const double o = std::isfinite (d.positionOffset) ? d.positionOffset : 0.0;
        p = o + timing.playheads[shown];
        if (o != 0.0)
        {
            if (d.pingPong)
            {
                // Ping-pong reflects at 0 and 1 rather than at the region's edges: 1.3 becomes 0.7
                // and -0.2 becomes 0.2.
                p = std::fmod (std::abs (p), 2.0);
                if (p > 1.0)
                    p = 2.0 - p;
            }
            else if (hi - lo <= 1e-9)
                p = lo;
            else if (p < lo || p > hi)
            {
                // Reflects at the region's edges. For a region of 0.2 to 0.6 and p = 0.7, f is
                // 1.25 and folds to 0.75, giving 0.5. The branch above has already caught a region
                // too narrow to divide by.
                const double f = std::fmod (std::abs ((p - lo) / (hi - lo)), 2.0);
                p = std::clamp (lo + (hi - lo) * (f > 1.0 ? 2.0 - f : f), lo, hi);
            }
        }
    }
    else
    {
        // Clearing the shown voice makes the range code below follow voice 0 when only the spray
        // is modulated.
        d.positionOffset = 0.0;
        d.shownVoice = 0;
    }
    d.modulatedPlayhead.store (std::isfinite (p) ? std::clamp (p, 0.0, 1.0) : 0.0, std::memory_order_relaxed);

    if (sounding && (positionModulated || sprayModulated))
    {
        const auto& mod = track.modulation;
        const auto& e1 = mod.envelopes[0];
        const auto& e2 = mod.envelopes[1];
        constexpr auto r = std::memory_order_relaxed;
        // Position offsets add up, from both envelopes and the summed modulation, whereas the
        // spray scales further down multiply.
        const double m = e1.publishedPosition.load (r) + mod.destinationSums[0] + e2.publishedPosition.load (r);
        const double c = applyModulationDepth (timing.playheads[d.shownVoice], m, lo, hi, d.pingPong);
        // Motion counts for half and spread in full, capped at 1: motion 0.4 with spread 0.3 gives
        // 0.5.
        const float g = std::clamp (std::clamp (track.mirrorValue (slot::motionAmount), 0.0f, 1.0f) * 0.5f
                                        + std::clamp (track.mirrorValue (slot::positionSpread), 0.0f, 1.0f),
                                    0.0f, 1.0f);
        double h = (double) e1.publishedSpray.load (r) * e2.publishedSpray.load (r) * g;
        const double s = mod.destinationSums[4];
        // A positive sum moves the half-width towards 1 and a negative one towards 0. From 0.4, a
        // sum of 0.5 gives 0.7 and -0.5 gives 0.2; anything below -1 gives 0.
        if (s != 0.0)
        {
            const double l = std::clamp (h, 0.0, 1.0);
            if (s > 0.0)
                h = l + std::min (s, 1.0) * (1.0 - l);
            else if (s >= -1.0)
                h = l * (1.0 + s);
            else
                h = 0.0;
        }
        // A centre of 0.5 with a half-width of 0.1 widens the range to at least 0.4 to 0.6.
        // Non-finite values are skipped because the union would carry them on into later blocks.
        if (std::isfinite (c) && std::isfinite (h))
        {
            d.rangeMin = std::min (d.rangeMin, c - h);
            d.rangeMax = std::max (d.rangeMax, c + h);
        }
    }

    // The exchange reads and clears the request in one step, so a request made during this block
    // is kept for the next. On a restart the old union is dropped and only this block's range
    // counts.
    const bool restart = d.restartRequest.exchange (false, std::memory_order_acq_rel);
    double low = d.rangeMin, high = d.rangeMax;
    if (! restart)
    {
        low = std::min (low, d.lastMin);
        high = std::max (high, d.lastMax);
    }
    d.lastMin = low;
    d.lastMax = high;
    const bool some = high >= low;
    d.publishedMin.store (some ? low : noRange, std::memory_order_relaxed);
    d.publishedMax.store (some ? high : noRange, std::memory_order_relaxed);
    // The range is reset inside out, so the next value replaces both ends. If none arrives, high
    // stays below low and NaN is published.
    d.rangeMin = 1e9;
    d.rangeMax = -1e9;
}

int readGrainVisuals (const Track& track, core::GrainVisualInfo* destination, int capacity) noexcept
{
    const auto& d = track.display;
    int b = d.publishedIndex.load();
    if (b < 0 || destination == nullptr || capacity <= 0)
        return 0;
    for (int attempt = 0; attempt < 4; ++attempt)
    {
        // The announcement must come before the second look at the published index: it is what
        // keeps the writer away from this buffer while it is copied.
        d.readerIndex.exchange (b);
        const int c = d.publishedIndex.load();
        if (c == b)
        {
            // The copy is limited by the published count, the caller's capacity and the buffer's
            // own size, whichever is smallest.
            const int count = std::min (std::min (d.headers[b], capacity), (int) d.grains[b].size());
            std::copy_n (d.grains[b].data(), std::max (count, 0), destination);
            return std::max (count, 0);
        }
        // The writer published in between, so the older buffer may be reused at once. The next
        // attempt announces the newer index instead.
        b = c;
    }
    return 0;
}

int readGrainVisuals (const GranularEngine& engine, int t, core::GrainVisualInfo* destination, int capacity) noexcept
{
    if (t < 0 || t >= GranularEngine::numTracks)
        return 0;
    return readGrainVisuals (engine.track (t), destination, capacity);
}

double getModulatedPlayhead (const GranularEngine& engine, int t) noexcept
{
    return engine.track (clampTrack (t)).display.modulatedPlayhead.load (std::memory_order_relaxed);
}

std::pair<double, double> takePlayheadRange (GranularEngine& engine, int t) noexcept
{
    auto& d = engine.track (clampTrack (t)).display;
    const double low = d.publishedMin.load (std::memory_order_relaxed);
    const double high = d.publishedMax.load (std::memory_order_relaxed);
    // The request goes out after both loads. Until the rendering thread handles it, another call
    // still gets the old range.
    d.restartRequest.store (true, std::memory_order_release);
    return { low, high };
}

float getDestinationModulation (const GranularEngine& engine, int t, int d) noexcept
{
    const int k = std::clamp (d, 0, core::modDestinationCount - 1);
    return engine.track (clampTrack (t)).modulation.destinationSumsUi[(size_t) k].load (std::memory_order_relaxed);
}

float getModulationScale (const GranularEngine& engine, int t, int i) noexcept
{
    const auto& envelopes = engine.track (clampTrack (t)).modulation.envelopes;
    const auto scale = [i] (const core::CloudEnvelopeFollower& e)
    {
        constexpr auto r = std::memory_order_relaxed;
        switch (std::clamp (i, 0, 2))
        {
            case 0: return e.publishedSize.load (r);
            case 1: return e.publishedDensity.load (r);
            default: return e.publishedSpray.load (r);
        }
    };
    // The two envelopes scale independently, so 0.5 and 0.8 give 0.4. Index 0 selects size, 1
    // density and 2 spray, with other values clamped.
    return scale (envelopes[0]) * scale (envelopes[1]);
}

const juce::AudioBuffer<float>* getTrackSampleBuffer (const GranularEngine& engine, int t) noexcept
{
    // Here a bad track gives null instead of the nearest track. The returned pointer refers to the
    // buffer inside the current analysis, so it is valid only as long as that analysis is.
    if (t < 0 || t >= GranularEngine::numTracks)
        return nullptr;
    const auto* analysis = engine.track (t).analysis.current();
    return analysis != nullptr ? &analysis->sourceBuffer : nullptr;
}

core::WindowView readWindowView (const GranularEngine& engine, int t) noexcept
{
    return engine.track (clampTrack (t)).snapshotState.windowView.read();
}

core::PublishedRates readPublishedRates (const GranularEngine& engine, int t) noexcept
{
    const auto& track = engine.track (clampTrack (t));
    const auto& values = track.display.blockValues;
    constexpr auto r = std::memory_order_relaxed;
    core::PublishedRates rates;
    rates.lfo1ClockLocked = track.snapshotState.lfoClockLockedShown[0].load (r);
    rates.lfo2ClockLocked = track.snapshotState.lfoClockLockedShown[1].load (r);
    rates.lfo1Rate = values[0].load (r);
    rates.lfo2Rate = values[1].load (r);
    rates.density = values[2].load (r);
    rates.densityFloor = values[3].load (r);
    rates.grainSize = values[4].load (r);
    return rates;
}

std::array<core::EnvelopeEffectView, 2> readEnvelopeEffectViews (const GranularEngine& engine, int t) noexcept
{
    std::array<core::EnvelopeEffectView, 2> views {};
    const auto& envelopes = engine.track (clampTrack (t)).modulation.envelopes;
    constexpr auto r = std::memory_order_relaxed;
    for (int e = 0; e < 2; ++e)
    {
        views[(size_t) e].positionOffset = envelopes[e].publishedPosition.load (r);
        views[(size_t) e].sizeScale = envelopes[e].publishedSize.load (r);
        views[(size_t) e].densityScale = envelopes[e].publishedDensity.load (r);
        views[(size_t) e].sprayScale = envelopes[e].publishedSpray.load (r);
    }
    return views;
}

namespace
{
const core::LfoState& lfoOf (const GranularEngine& engine, int t, int n) noexcept
{
    // Clamping here covers the LFO readers built on this function: any n above 1 reads the second
    // LFO.
    return engine.track (clampTrack (t)).modulation.lfo[std::clamp (n, 0, 1)];
}

const core::RandomModulator& randomOf (const GranularEngine& engine, int t) noexcept
{
    return engine.track (clampTrack (t)).modulation.random;
}
} // namespace

float readLfoValue (const GranularEngine& engine, int t, int n) noexcept
{
    return lfoOf (engine, t, n).published.load (std::memory_order_relaxed);
}

float readLfoPhase (const GranularEngine& engine, int t, int n) noexcept
{
    return core::readWord (lfoOf (engine, t, n).phaseUi);
}

float readLfoRateFactor (const GranularEngine& engine, int t, int n) noexcept
{
    return core::readWord (lfoOf (engine, t, n).rateMultiplier);
}

bool readLfoHeld (const GranularEngine& engine, int t, int n) noexcept
{
    return core::readWord (lfoOf (engine, t, n).holdUi);
}

lfo::StepLatchView readStepLatchView (const GranularEngine& engine, int t, int view) noexcept
{
    const auto& shown = engine.track (clampTrack (t)).modulation.stepLatchViews[std::clamp (view, 0, 3)];
    lfo::StepLatchView v;
    v.active = core::readWord (shown.active);
    v.shape = core::readWord (shown.shape);
    v.stepCount = core::readWord (shown.stepCount);
    v.tilt = core::readWord (shown.tilt);
    v.previous = core::readWord (shown.previous);
    v.gridOffset = core::readWord (shown.gridOffset);
    return v;
}

float readRandomValue (const GranularEngine& engine, int t) noexcept
{
    return randomOf (engine, t).published.load (std::memory_order_relaxed);
}

float readRandomRawValue (const GranularEngine& engine, int t) noexcept
{
    return core::readWord (randomOf (engine, t).publishedOutput);
}

float readRandomLoopValue (const GranularEngine& engine, int t, int i, bool& valid) noexcept
{
    const auto& random = randomOf (engine, t);
    const int k = std::clamp (i, 0, core::randomLoopSize - 1);
    // The flag and the value are two separate words, so they can come from either side of an
    // update.
    valid = core::readWord (random.publishedValid[k]);
    return core::readWord (random.publishedLoop[k]);
}

int readRandomLoopIndex (const GranularEngine& engine, int t) noexcept
{
    return core::readWord (randomOf (engine, t).publishedLastIndex);
}

float readCloudEnvelopeLevel (const GranularEngine& engine, int t, int e) noexcept
{
    return engine.track (clampTrack (t))
        .modulation.envelopes[std::clamp (e, 0, 1)]
        .publishedLevel.load (std::memory_order_relaxed);
}

float readSyncTempo (const GranularEngine& engine, int t) noexcept
{
    return engine.readMirror (clampTrack (t), slot::globalTempo);
}

bool readLfoClockLocked (const GranularEngine& engine, int t, int n) noexcept
{
    return engine.track (clampTrack (t))
        .snapshotState.lfoClockLockedShown[std::clamp (n, 0, 1)]
        .load (std::memory_order_relaxed);
}

bool readHitsAvailable (const GranularEngine& engine, int t) noexcept
{
    return engine.track (clampTrack (t)).snapshotState.hitsAvailable.load (std::memory_order_relaxed);
}

bool readStepsAvailable (const GranularEngine& engine, int t) noexcept
{
    return engine.track (clampTrack (t)).snapshotState.stepsAvailable.load (std::memory_order_relaxed);
}

bool readFreezeStyleLocked (const GranularEngine& engine, int t) noexcept
{
    return engine.track (clampTrack (t)).snapshotState.freezeStyleLocked.load (std::memory_order_relaxed);
}

bool readWaitingForBar (const GranularEngine& engine, int t) noexcept
{
    return engine.track (clampTrack (t)).timing.waitingForBar.load (std::memory_order_relaxed);
}

int getFreezeStepCounter (const GranularEngine& engine, int t) noexcept
{
    return core::readWord (engine.track (clampTrack (t)).freezeSchedule.publishedStep);
}

float takeLimiterReductionMax (GranularEngine& engine) noexcept
{
    // Taking the value clears it, so with two callers each would see only the peaks since the
    // other's take.
    return engine.masterBus.limiterReductionDb.exchange (0.0f, std::memory_order_relaxed);
}

float takeTotalReductionMax (GranularEngine& engine) noexcept
{
    return engine.masterBus.totalReductionDb.exchange (0.0f, std::memory_order_relaxed);
}

int readSharedSourceTrack (const GranularEngine& engine, int t) noexcept
{
    const auto& state = engine.track (clampTrack (t)).analysis.state;
    // The pointer is tested first, since the source index only counts while a shared analysis is
    // published. An index outside the tracks is reported as the track's own source.
    if (state.publishedSharedAnalysis.load (std::memory_order_acquire) == nullptr)
        return -1;
    const int source = state.sharedAnalysisSource;
    return source >= 0 && source < GranularEngine::numTracks ? source : -1;
}

double readSampleRate (const GranularEngine& engine, int t) noexcept
{
    const auto* analysis = engine.track (clampTrack (t)).analysis.current();
    return analysis != nullptr ? analysis->sourceRate : 0.0;
}

std::uint64_t readSampleAnalysisId (const GranularEngine& engine, int t) noexcept
{
    const auto* analysis = engine.track (clampTrack (t)).analysis.current();
    return analysis != nullptr ? analysis->analysisId : 0;
}

std::vector<float> readOnsetPositions (const GranularEngine& engine, int t)
{
    std::vector<float> positions;
    const auto* analysis = engine.track (clampTrack (t)).analysis.current();
    if (analysis == nullptr || analysis->sourceBuffer.getNumSamples() <= 0)
        return positions;
    // The length was checked above, so the division is valid. An onset at sample 12000 of 48000
    // becomes 0.25, and one beyond the end is clamped to 1.
    const double scale = 1.0 / (double) analysis->sourceBuffer.getNumSamples();
    positions.reserve (analysis->sourceOnsets.size());
    for (const auto onset : analysis->sourceOnsets)
        positions.push_back ((float) std::clamp ((double) onset * scale, 0.0, 1.0));
    std::sort (positions.begin(), positions.end());
    return positions;
}

int readSoundingGrainCount (const GranularEngine& engine, int t) noexcept
{
    return core::readWord (engine.track (clampTrack (t)).display.publishedCount);
}

std::uint32_t readHitTrail (const GranularEngine& engine, int t, float* ring64) noexcept
{
    const auto& fs = engine.track (clampTrack (t)).freezeSchedule;
    // The count is read before the ring, so the copied slots may already hold hits newer than the
    // returned count. A null ring asks for the count alone.
    const std::uint32_t count = core::acquireCount (fs.triggeredCount);
    if (ring64 != nullptr)
        for (int i = 0; i < 64; ++i)
            ring64[i] = core::readWord (fs.triggeredMarkers[i]);
    return count;
}

std::array<float, 5> readAutoHitPositions (const GranularEngine& engine, int t) noexcept
{
    const auto& fs = engine.track (clampTrack (t)).freezeSchedule;
    std::array<float, 5> hits {};
    for (int i = 0; i < 5; ++i)
        hits[(size_t) i] = core::readWord (fs.displayMarkers[i]);
    return hits;
}

float readHitOffset (const GranularEngine& engine, int t) noexcept
{
    return core::readWord (engine.track (clampTrack (t)).freezeSchedule.shiftFraction);
}

float readHitSnapTolerance (const GranularEngine& engine, int t) noexcept
{
    return core::readWord (engine.track (clampTrack (t)).freezeSchedule.snapWindowFraction);
}

int readOnsetHits (const GranularEngine& engine, int t, float* positions, int* kinds, int capacity) noexcept
{
    const auto& fs = engine.track (clampTrack (t)).freezeSchedule;
    // The result is the number of markers copied, not the number published: with 40 published and
    // room for 32 it is 32. Either table may be null while the other is filled.
    const int n = std::clamp (core::acquireCount (fs.patternMarkerCount), 0, std::min (capacity, 48));
    for (int i = 0; i < n; ++i)
    {
        if (positions != nullptr)
            positions[i] = core::readWord (fs.patternMarkers[i]);
        if (kinds != nullptr)
            kinds[i] = (int) core::readWord (fs.patternMarkerClass[i]);
    }
    return n;
}

LiveCaptureView readLiveCapture (const GranularEngine& engine, int t, float* minima, float* maxima) noexcept
{
    const auto& s = engine.track (clampTrack (t)).liveInput;
    constexpr auto r = std::memory_order_relaxed;
    LiveCaptureView view;
    view.sampleRate = s.sampleRate;
    view.capacity = s.recordLength;
    view.filled = s.validLength.load (r);
    view.writePosition = s.writePosCopy.load (r);
    view.firstFill = s.fillingCopy.load (r);
    view.level = s.publishedInputLevel.load (r);
    // The tables take no capacity, so each one given must hold all 1024 columns, however much has
    // been captured.
    for (int i = 0; i < liveCaptureColumns; ++i)
    {
        if (minima != nullptr)
            minima[i] = core::readWord (s.workTable[(size_t) i]);
        if (maxima != nullptr)
            maxima[i] = core::readWord (s.workTable2[(size_t) i]);
    }
    return view;
}

float GranularEngine::trackDisplayValue (const GranularEngine& engine, int t) noexcept
{
    // The value shown is the leader tempo that the track's last snapshot left.
    return engine.track (clampTrack (t)).snapshotState.leaderTempoShown.load (std::memory_order_relaxed);
}
} // namespace granular
