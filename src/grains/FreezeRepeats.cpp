/*
 * Starts freeze grains and fills the time after an event grain with short overlapping repeats.
 * scheduleFreezeRepeats plans a repeat slot, runFreezeVoiceSchedule counts slots and the delayed
 * grain down, and both kinds of grain go through startFreezeGrain, which applies the voice and
 * track caps. Countdowns are in output samples and drop by one per call, so the schedule has to
 * run once for every sample. Two further functions move a grain clear of the write head of a ring
 * being recorded, and estimate how many grains overlap.
 */
#include "grains/FreezeScheduling.h"
#include "grains/GrainRendering.h"

#include <algorithm>
#include <cmath>

namespace granular
{
void scheduleFreezeRepeats (core::FreezeRepeatSlot& slot, const FreezeRepeatRequest& r) noexcept
{
    // A ghost returns before the slot is cleared, so repeats already running carry on; any other
    // request ends them, even if it plans none itself.
    if (r.ghost)
        return;
    slot.active = false;
    const double L = r.sliceLength;
    if (! r.patternEvent || ! (r.stretch > 0.0f || r.cellSizeLock) || ! (L > 0.0) || r.params == nullptr)
        return;
    const double c = r.grainLength > 0 ? (double) r.grainLength : L;
    // g is how long the event grain itself sounds: its length, but no more than the slice. f below
    // is the length to be filled.
    const double g = c >= 8.0 ? std::min (L, c) : 8.0;
    const double f = r.stretchLength > 0.0 ? r.stretchLength : r.naturalLength;
    long y = std::lround (std::min (0.04 * r.outputRate, g));
    // Scales the gap left after the event grain. A size lock fills it exactly, as does a stretch
    // of 0.5; a stretch of 1 fills twice the gap.
    const double v = r.cellSizeLock ? 1.0 : 2.0 * (double) r.stretch;
    if (! (f > g + 8.0))
        return;
    const double A = (f - g) * v;
    y = std::max (16L, y);
    // Half the grain size, so two repeats overlap at a time.
    const long period = std::max (8L, y / 2);
    // Source samples read per output sample. It converts output lengths to source lengths below.
    const double B = r.outputRate > 0.0 ? std::abs ((double) r.params->pitchRatio) * r.sourceRate / r.outputRate : 0.0;
    if (! (A >= (double) period) || ! (B > 0.0) || ! std::isfinite (A))
        return;
    const double C = std::min (0.06 * r.sourceRate, g * B);
    slot.active = true;
    // Forward repeats stay in the last C source samples the event grain read. With B = 1, g =
    // 12000, y = 1920 and C = 2880 they start between 9120 and 10080 past the position, so the
    // latest ends at 12000, where the event grain stopped.
    slot.start = r.reversedSequence ? r.position + B * (double) y : r.position + B * g - C;
    // If one repeat already covers the whole region the span is 0, and all repeats start at the
    // same point.
    slot.span = std::max (0.0, C - B * (double) y);
    slot.size = (int32_t) y;
    slot.period = (int32_t) period;
    // The first repeat starts one period before the event grain ends, so that the two overlap: g =
    // 12000 and period 960 give 11040.
    slot.countdown = (int32_t) std::max (1L, std::lround (g) - period);
    // Counted from now, so it includes the wait before the first repeat. The limit keeps the sum
    // within 32 bits.
    slot.lifetime = (int32_t) std::min<double> (1.0e9, (double) slot.countdown + (double) std::lround (A));
    slot.count = 0;
    slot.params = *r.params;
    // Takes out the level factor of the event's window, since the repeats get a window of their
    // own.
    slot.params.amplitude = r.params->amplitude / std::max (r.windowFreezeFactor, 1.0e-6f);
    slot.params.kneeX = -1.0f;
    slot.params.attackKneeX = -1.0f;
    slot.params.windowModifiers = {};
    slot.params.attackSamples = 0;
    slot.windowFreeze = r.windowFreeze;
    if (! r.windowFreeze)
    {
        // Hann windows at half overlap add up to a constant, which holds the level steady between
        // repeats.
        slot.params.windowShape = 0;
        slot.params.windowTable = r.hannTable;
        slot.params.windowShapeParam = 0.5f;
    }
    else if (r.freezeTable != nullptr)
        slot.params.windowTable = r.freezeTable;
    slot.sends = r.sends;
}

int activeFreezeGrains (const TrackGrains& g, int voice) noexcept
{
    if (voice < 0 || voice >= TrackGrains::voices)
        return 0;
    const auto& pool = g.freezePools[voice];
    // highWater lists the cloud pools first, then the freeze pools. Scanning stops at that mark,
    // so a new grain has to be reported through noteGrainStarted or it may go uncounted.
    const int p = TrackGrains::voices + voice;
    const int last = std::min ((int) pool.size() - 1, g.highWater[p]);
    int n = 0;
    for (int i = 0; i <= last; ++i)
        n += pool[(size_t) i].active ? 1 : 0;
    return n;
}

// Stops counting at limit, so the result tells whether a cap is reached, not the full total beyond
// it.
int soundingTrackGrains (const TrackGrains& g, int limit) noexcept
{
    int n = 0;
    for (int p = 0; p < TrackGrains::poolCount && n < limit; ++p)
    {
        const auto& pool = p < TrackGrains::voices ? g.cloudPools[p] : g.freezePools[p - TrackGrains::voices];
        const int last = std::min ((int) pool.size() - 1, g.highWater[p]);
        for (int i = 0; i <= last && n < limit; ++i)
            n += pool[(size_t) i].active ? 1 : 0;
    }
    return n;
}

namespace
{
int countSounding (FreezeStartTarget& t) noexcept
{
    // A negative value means not counted yet. The count is then kept in the target and raised by
    // startFreezeGrain, but not lowered when grains end, until a caller sets it negative again.
    if (t.soundingGrains < 0)
    {
        const int limit = std::max (1, t.trackCap);
        t.soundingGrains = t.context != nullptr && t.context->soundingGrains != nullptr
                               ? t.context->soundingGrains (t.context->user, limit)
                               : soundingTrackGrains (*t.grains, limit);
    }
    return t.soundingGrains;
}

} // namespace

void publishFreezeGrainSends (TrackGrains& g, int voice, int slot, const core::FreezeGrainSends& sends) noexcept
{
    if (voice < 0 || voice >= TrackGrains::voices)
        return;
    auto& table = g.freezeGrainSends[voice];
    if (slot >= 0 && slot < (int) table.size())
        table[(size_t) slot] = sends;
    if (grainSendsInUse (sends))
        g.freezeSendsPresent = true;
}

core::Grain* startFreezeGrain (FreezeStartTarget& t, int sample, double start, int size,
                               const core::GrainParams& params) noexcept
{
    if (t.grains == nullptr || t.levels == nullptr || size < 1 || t.voice < 0 || t.voice >= TrackGrains::voices)
        return nullptr;
    auto& g = *t.grains;
    // Done before the counting and the slot search, so both see the pools as they stand at this
    // sample.
    renderGrainsUpTo (g, sample);
    if (activeFreezeGrains (g, t.voice) >= t.voiceCap || countSounding (t) >= t.trackCap)
        return nullptr;
    auto& pool = g.freezePools[t.voice];
    core::Grain* grain = findFreeGrain (pool.data(), (int) pool.size());
    if (grain == nullptr)
        return nullptr;
    // Has to come before startGrain, which takes start and size as they stand after this call.
    if (t.context != nullptr && t.context->liveGuard != nullptr)
        t.context->liveGuard (t.context->user, params, start, size);
    startGrain (*grain, *t.levels, t.sourceRate, t.outputRate, start, size, params);
    const int index = (int) (grain - pool.data());
    noteGrainStarted (g, TrackGrains::voices + t.voice, index);
    if (t.soundingGrains >= 0)
        ++t.soundingGrains;
    if (t.startedCounter != nullptr)
        ++*t.startedCounter;
    if (t.context != nullptr && t.context->grainStarted != nullptr)
        t.context->grainStarted (t.context->user, t.voice, *grain);
    return grain;
}

bool runFreezeVoiceSchedule (core::DelayedFreezeGrain& delayed, core::FreezeRepeatSlot* slots, FreezeStartTarget& t,
                             int sample) noexcept
{
    auto& g = *t.grains;
    if (delayed.pending && --delayed.countdown < 1)
    {
        delayed.pending = false;
        const int cap = t.voiceCap;
        // The delayed grain is held to at most 48 grains in its voice; the cap is put back before
        // the repeats run. If the start is refused the grain is dropped, as pending is already
        // cleared.
        t.voiceCap = std::min (cap, 48);
        if (auto* grain = startFreezeGrain (t, sample, delayed.start, delayed.size, delayed.params))
            publishFreezeGrainSends (g, t.voice, (int) (grain - g.freezePools[t.voice].data()), delayed.sends);
        t.voiceCap = cap;
    }
    bool waiting = delayed.pending;
    for (int k = 0; k < freezeRepeatSlots; ++k)
    {
        auto& slot = slots[k];
        if (! slot.active)
            continue;
        if (--slot.countdown < 1)
        {
            // Reloaded whether or not the start succeeds, so a refused repeat is tried again one
            // period later. count rises only on success, so no position is skipped.
            slot.countdown = slot.period;
            core::GrainParams params = slot.params;
            if (slot.windowFreeze && t.context != nullptr && t.context->setupWindow != nullptr)
                t.context->setupWindow (t.context->user, params, slot.size, 0.0f);
            // With a span of 960 the offsets run 0, 480, 240, 720, so neighbouring repeats do not
            // read the same spot.
            const double at = slot.start + vanDerCorput ((uint32_t) slot.count) * slot.span;
            if (auto* grain = startFreezeGrain (t, sample, at, slot.size, params))
            {
                publishFreezeGrainSends (g, t.voice, (int) (grain - g.freezePools[t.voice].data()), slot.sends);
                ++slot.count;
            }
        }
        if (--slot.lifetime < 1)
            slot.active = false;
        waiting = waiting || slot.active;
    }
    // True while a delayed grain or a repeat is still to come, so the caller must keep calling.
    return waiting;
}
} // namespace granular

namespace granular
{
void guardLiveFreezeGrain (const LiveGuardBlock& block, const core::GrainParams& params, double& start,
                           int& size) noexcept
{
    const double L = block.sourceLength;
    if (! (L > 64.0) || size < 1 || ! std::isfinite (start) || ! std::isfinite (block.writeHead))
        return;
    const double pitch = std::abs ((double) params.pitchRatio);
    const double glide = std::abs ((double) params.glideRatio);
    const bool noGlide = params.glideRatio == 0.0f || params.glideRatio == params.pitchRatio;
    const bool plain = noGlide && pitch == 1.0 && ! (params.ringDepth > 0.0f && params.ringPhaseStep > 0.0f);
    const double a = plain ? 24.0 : 60.0;
    const double b = plain ? 8.0 : 20.0;
    // r is the faster and q the slower of pitch and glide: r bounds how much source the grain can
    // read, q how far the write head can gain on it.
    double r = std::max (0.001, pitch);
    double q = pitch;
    if (params.glideRatio != 0.0f)
    {
        r = std::max (r, glide);
        q = std::min (q, glide);
    }
    double n = (double) size;
    // Shortens a grain that would read more than the ring holds: L = 1000, size 2000 at plain
    // pitch gives 976.
    if (L < r * n + a)
        n = std::max (8.0, std::floor ((L - a) / r));
    const double w = block.writeHead;
    // Distance from the write head forward to the start, wrapped into the ring. Small values are
    // the oldest audio, which is overwritten next.
    double d = (start - w) - L * std::floor ((start - w) / L);
    const double t = r * n + b;
    if (! params.reverse)
    {
        const double h = std::max (L - t, b);
        // The head advances one sample per output sample, so a slow grain needs a lead. For n =
        // 1000, q = 0.5 and a block of 1024 or less that is 500 + 1024 + 20 = 1544, limited to a
        // quarter of the ring and to h, the last start that does not run into the head.
        const double m =
            std::min ({ n * std::max (0.0, 1.0 - q) + std::max (block.blockLength, 1024) + b, L * 0.25, h });
        d = d < m ? m : std::min (h, d);
    }
    else
    {
        // A reversed grain reads back towards the head, so it has to start at least its whole
        // reach beyond it.
        const double m = std::min (L - b, t);
        d = d < m ? m : std::min (L - b, d);
    }
    double p = std::fmod (d + w, L);
    if (p < 0.0)
        p += L;
    start = p;
    size = (int) n;
}

float estimateFreezeOverlap (const FreezeOverlapInput& in, float previous, bool& stored) noexcept
{
    stored = false;
    double c = 0.0;
    // c is the number of grains expected from one gated voice.
    if (! in.freezePath)
        c = std::min (16.0, (double) in.grainSizeMs * in.freezeRate * 0.001);
    else if (in.rhythmStyle)
        c = 1.0;
    else
        c = in.patternBuilt ? std::min (48.0, in.patternExpectation) : 0.0;
    if (! std::isfinite (c) || c < 0.0)
        c = 0.0;
    int full = 0;
    double capped = 0.0;
    bool anyActive = false;
    for (int v = 0; v < in.voices; ++v)
    {
        const bool gate = in.gateOnFreezePath != nullptr && in.gateOnFreezePath[v];
        const int active = in.activeFreezeGrains != nullptr ? std::max (0, in.activeFreezeGrains[v]) : 0;
        anyActive = anyActive || active > 0;
        if (gate)
            ++full;
        else
            capped += std::min ((double) active, c);
    }
    // With no gate held but grains still ringing, the old estimate stands, and stored stays false
    // to tell the caller that nothing new was worked out.
    if (full == 0 && anyActive)
        return previous;
    // A gated voice counts in full, a released one by its remaining grains up to c: c = 3 with two
    // gated and one released holding a single grain gives 7.
    double e = c * full + capped;
    if (full == 0 && capped == 0.0)
        e = in.freezePath ? c : 0.0;
    stored = true;
    return (float) std::min (e, (double) std::max (0, in.grainLimit));
}
} // namespace granular
