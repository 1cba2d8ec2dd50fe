/*
 * Renders the grains of a track's voices into sample planes shared through VoiceBuses, and keeps
 * decaying level statistics of the cloud grains. Pool v holds a voice's cloud grains and pool v +
 * voices its freeze grains. renderGrainsUpTo is the main path: it moves renderedUpTo forward,
 * clears planes on their first use in a chunk, runs the grains over the span cut at stat and probe
 * marks, and zeroes non-finite output. A lone sample goes through renderGrainsAtSample, while
 * stepGrainFades may render fading grains ahead into small rings that the next span adds in. Marks
 * have to be set before the range they lie in is rendered, and grains have to be rendered up to a
 * sample before their state is changed there.
 */
#include "grains/GrainRendering.h"

#include "dsp/DspPrimitives.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace granular
{
namespace
{
using core::Grain;
using core::GrainStatSums;
using core::VoiceBuses;
using Sends = core::FreezeGrainSends;

constexpr int voices = TrackGrains::voices;
constexpr int poolSize = TrackGrains::poolSize;

// The clamp keeps the index valid when highestNoteSlot is negative, in which case voice 0 is still
// visited. Pools of voices above the result count as empty.
int lastVoice (const TrackGrains& g) noexcept { return std::clamp (g.highestNoteSlot, 0, voices - 1); }

// Calls f(grain, voice, slot) for every visited slot of pool p, ascending.
template<typename F>
void visitPool (TrackGrains& g, int p, F&& f) noexcept
{
    // The count is already clamped to poolSize, so neither the list nor the grain array is read
    // past its end.
    const int n = poolVisitCount (g, p);
    if (n <= 0)
        return;
    Grain* grains = g.pool (p);
    const int voice = p % voices;
    if (g.useActiveList[p])
    {
        // A grain can end after it was listed, and the plain scan below passes over free slots
        // too, so f has to cope with inactive grains in both modes.
        const std::uint16_t* list = g.activeList[p];
        for (int k = 0; k < n; ++k)
            if (list[k] < poolSize)
                f (grains[list[k]], voice, (int) list[k]);
    }
    else
        for (int k = 0; k < n; ++k)
            f (grains[k], voice, k);
}

// Counts slots to visit, not active grains, so a pool whose grains have all ended can still answer
// true. Callers use it to avoid clearing planes when nothing can sound.
bool anyVisits (const TrackGrains& g, bool freeze) noexcept
{
    for (int v = 0; v <= lastVoice (g); ++v)
        if (poolVisitCount (g, freeze ? v + voices : v) > 0)
            return true;
    return false;
}

// Clears [start, end); an empty or reversed range does nothing. The plane must be at least end
// samples long.
void zeroRange (std::vector<float>& plane, int start, int end) noexcept
{
    if (end > start)
        std::fill (plane.begin() + start, plane.begin() + end, 0.0f);
}

// The chunk's cloud destinations cleared on their first use.
void clearCloudPlanes (VoiceBuses& vb) noexcept
{
    // The whole chunk is cleared, not just the span about to be rendered, because mainWritten
    // tells later spans to add to the planes without clearing them again.
    const int a = vb.chunkStart, b = vb.chunkEnd;
    vb.mainWritten = true;
    if (b <= a)
        return;
    zeroRange (vb.mainLeft, a, b);
    zeroRange (vb.mainRight, a, b);
    if (vb.glitchPair)
    {
        zeroRange (vb.glitchLeft, a, b);
        zeroRange (vb.glitchRight, a, b);
    }
    // cloudRoute picks discard only for outputMode 1 or 2, so mode 0 can leave these planes alone.
    if (vb.outputMode != 0)
    {
        zeroRange (vb.discardLeft, a, b);
        zeroRange (vb.discardRight, a, b);
    }
    if (vb.busRouting)
        for (int c = 0; c < 2 * grainBusCount; ++c)
        {
            // The bus planes lie one after another in a single array, each vb.size samples long.
            // With a size of 512, plane 3 starts at element 1536.
            float* bus = vb.buses.data() + (std::size_t) c * (std::size_t) vb.size;
            std::fill (bus + a, bus + b, 0.0f);
        }
}

// Clears the send planes once and then returns early until sendsWritten is reset. Both
// clearFreezePlanes and the sending grains call this, and a second clear would wipe sends that
// earlier grains have added.
void clearSendPlanes (VoiceBuses& vb) noexcept
{
    if (vb.sendsWritten)
        return;
    vb.sendsWritten = true;
    for (auto* plane : { &vb.freezeSendALeft, &vb.freezeSendARight, &vb.freezeSendBLeft, &vb.freezeSendBRight,
                         &vb.freezeSendCLeft, &vb.freezeSendCRight })
        zeroRange (*plane, vb.chunkStart, vb.chunkEnd);
}

void clearFreezePlanes (VoiceBuses& vb) noexcept
{
    vb.freezeWritten = true;
    zeroRange (vb.freezeLeft, vb.chunkStart, vb.chunkEnd);
    zeroRange (vb.freezeRight, vb.chunkStart, vb.chunkEnd);
    if (vb.freezeDrive)
    {
        zeroRange (vb.freezeDrivenLeft, vb.chunkStart, vb.chunkEnd);
        zeroRange (vb.freezeDrivenRight, vb.chunkStart, vb.chunkEnd);
    }
    if (vb.freezeSends)
        clearSendPlanes (vb);
}

// Starts of a left and a right plane, addressed with absolute sample indices, not with offsets
// into the current span.
struct Pair
{
    float* left;
    float* right;
};

// Where a cloud grain's sound goes. A discarded grain is still rendered, so its age, level and
// statistics advance as on any other route.
enum class Route
{
    main,
    glitch,
    discard,
    bus
};

// The routing rule of a cloud grain.
Route cloudRoute (const VoiceBuses& vb, const Grain& grain) noexcept
{
    // The altBus test comes first, so with a glitch pair an altBus grain does not reach a bus.
    // With outputMode 1 the altBus grains go to glitch and the rest to discard; with outputMode 2
    // the altBus grains go to discard and the rest to a bus or main.
    if (vb.glitchPair && grain.altBus)
        return vb.outputMode == 2 ? Route::discard : Route::glitch;
    // Without a glitch pair or bus routing, outputMode has no effect. renderGrainsAtSample relies
    // on this when it mixes straight into main without asking for a route.
    if (! vb.busRouting && ! vb.glitchPair)
        return Route::main;
    if (vb.outputMode == 1)
        return Route::discard;
    if (vb.busRouting)
        return Route::bus;
    return Route::main;
}

Pair cloudPair (VoiceBuses& vb, const Grain& grain) noexcept
{
    switch (cloudRoute (vb, grain))
    {
        case Route::glitch: return { vb.glitchLeft.data(), vb.glitchRight.data() };
        case Route::discard: return { vb.discardLeft.data(), vb.discardRight.data() };
        case Route::bus: return { vb.getBus (grain.routeTag, 0), vb.getBus (grain.routeTag, 1) };
        case Route::main:
        default: return { vb.mainLeft.data(), vb.mainRight.data() };
    }
}

Pair freezePair (VoiceBuses& vb, const Grain& grain) noexcept
{
    // The driven pair is cleared and guarded only while freezeDrive is set, so the same condition
    // has to hold before a grain is sent there.
    if (vb.freezeDrive && grain.routeTag == 1)
        return { vb.freezeDrivenLeft.data(), vb.freezeDrivenRight.data() };
    return { vb.freezeLeft.data(), vb.freezeRight.data() };
}

// The freeze slot's sends record when sends apply and it sends anything, else null.
const Sends* sendsFor (TrackGrains& g, int voice, int slot) noexcept
{
    const VoiceBuses& vb = g.voiceBuses;
    if (! (g.freezeSendsPresent && vb.freezeSends))
        return nullptr;
    const auto& records = g.freezeGrainSends[voice];
    // The records may be fewer than the pool's slots; a slot past their end counts as a grain
    // without sends.
    if ((std::size_t) slot >= records.size())
        return nullptr;
    const Sends* s = &records[(std::size_t) slot];
    return grainSendsInUse (*s) ? s : nullptr;
}

// Takes the sample as the grain made it, before dryGain, so a grain with a dry gain of 0 still
// feeds its sends.
void addSends (VoiceBuses& vb, const Sends& s, float l, float r, int i) noexcept
{
    if (s.sendA != 0.0f)
    {
        vb.freezeSendALeft[(std::size_t) i] += s.sendA * l;
        vb.freezeSendARight[(std::size_t) i] += s.sendA * r;
    }
    if (s.sendB != 0.0f)
    {
        vb.freezeSendBLeft[(std::size_t) i] += s.sendB * l;
        vb.freezeSendBRight[(std::size_t) i] += s.sendB * r;
    }
    if (s.sendC != 0.0f)
    {
        vb.freezeSendCLeft[(std::size_t) i] += s.sendC * l;
        vb.freezeSendCRight[(std::size_t) i] += s.sendC * r;
    }
}

// Flags are only raised here, so a grain that leaves a send at 0 does not hide another grain's use
// of it.
void markSendsUsed (TrackGrains& g, const Sends& s) noexcept
{
    g.freezeSendUsed[0] = g.freezeSendUsed[0] || s.sendA != 0.0f;
    g.freezeSendUsed[1] = g.freezeSendUsed[1] || s.sendB != 0.0f;
    g.freezeSendUsed[2] = g.freezeSendUsed[2] || s.sendC != 0.0f;
}

// A cloud grain's sample added to a stat event's sums.
void addToSums (GrainStatSums& s, const Grain& grain, float l, float r) noexcept
{
    s.allLeft += l;
    s.allRight += r;
    const float e = l * l + r * r;
    s.allEnergy += e;
    if (grain.feedbackSource)
    {
        const float c = grain.levelCompensation;
        const float c2 = c * c;
        // The energy is a squared amplitude, so the compensation is divided out squared. With l =
        // 0.6, r = 0.8 and a compensation of 2, e is 1 and 0.25 is added. A compensation of 0
        // leaves e as it is instead of dividing by zero.
        s.matchedNormEnergy += c2 > 0.0f ? e / c2 : e;
        s.matchedSourceLevel += grain.sourceLevel;
        s.matchedCount += 1;
    }
    else
    {
        s.otherEnergy += e;
        s.otherCount += 1;
        s.otherLeft += l;
        s.otherRight += r;
    }
}

// The same into the stat planes at index p.
void addToPlanes (VoiceBuses& vb, int p, const Grain& grain, float l, float r) noexcept
{
    const auto i = (std::size_t) p;
    // The values are assigned by member order, so this list must follow the declaration of
    // GrainStatSums, and so must the one in planeSums. A reordered member would silently mix up
    // the sums.
    GrainStatSums s { vb.otherEnergy[i], vb.matchedNormEnergy[i], vb.matchedSourceLevel[i],
                      vb.allEnergy[i],   vb.otherLeft[i],         vb.otherRight[i],
                      vb.allLeft[i],     vb.allRight[i],          vb.otherCount[i],
                      vb.matchedCount[i] };
    addToSums (s, grain, l, r);
    vb.otherEnergy[i] = s.otherEnergy;
    vb.matchedNormEnergy[i] = s.matchedNormEnergy;
    vb.matchedSourceLevel[i] = s.matchedSourceLevel;
    vb.allEnergy[i] = s.allEnergy;
    vb.otherLeft[i] = s.otherLeft;
    vb.otherRight[i] = s.otherRight;
    vb.allLeft[i] = s.allLeft;
    vb.allRight[i] = s.allRight;
    vb.otherCount[i] = s.otherCount;
    vb.matchedCount[i] = s.matchedCount;
}

GrainStatSums planeSums (const VoiceBuses& vb, int p) noexcept
{
    const auto i = (std::size_t) p;
    return {
        vb.otherEnergy[i], vb.matchedNormEnergy[i], vb.matchedSourceLevel[i], vb.allEnergy[i],  vb.otherLeft[i],
        vb.otherRight[i],  vb.allLeft[i],           vb.allRight[i],           vb.otherCount[i], vb.matchedCount[i]
    };
}

bool isStatEvent (const VoiceBuses& vb, int i) noexcept
{
    return vb.statEvents && vb.statMarked && vb.statMarks[(std::size_t) i] != 0;
}

bool isProbeMark (const VoiceBuses& vb, int i) noexcept
{
    return vb.probeEnabled && vb.probeMarks[(std::size_t) i] != 0;
}

// A grain with sends, one sample at index i: the sample times the dry gain
// into the pair, the sample times each send into its send pair. Returns false
// when the grain was not active; dl, dr receive the dry sample.
bool renderSentSample (VoiceBuses& vb, const Sends& s, Grain& grain, float& left, float& right, int i, float& dl,
                       float& dr) noexcept
{
    if (! grain.active)
        return false;
    float l = 0.0f, r = 0.0f;
    grain.renderSample (l, r);
    dl = l * s.dryGain;
    dr = r * s.dryGain;
    left += dl;
    right += dr;
    addSends (vb, s, l, r, i);
    return true;
}

void addProbeLevelAt (VoiceBuses& vb, int i, float level) noexcept
{
    // A non-finite level is left out, since a single NaN would stay in the accumulated probe
    // value.
    if (fx::isFiniteFloat (level))
        vb.levelProbe[(std::size_t) i] += (double) level;
}

void addProbeLevel (VoiceBuses& vb, int i, const Grain& grain) noexcept
{
    addProbeLevelAt (vb, i, grain.currentLevel());
}

// Tests whether every value of the range is finite; zeroes the ones that are not.
bool sanitizeRange (float* x, int start, int end) noexcept
{
    // The first pass only reads, so a finite range is not written to at all; the second pass runs
    // only after a failure.
    bool clean = true;
    for (int i = start; i < end; ++i)
        clean &= fx::isFiniteFloat (x[i]);
    if (clean)
        return true;
    for (int i = start; i < end; ++i)
        if (! fx::isFiniteFloat (x[i]))
            x[i] = 0.0f;
    return false;
}

// The amplitude products are tested because two finite factors can still overflow: 1e30 times 1e30
// is beyond the float limit of about 3.4e38.
bool grainStateFinite (const Grain& g) noexcept
{
    return fx::isFiniteFloat (g.amplitude * g.gainLeft) && fx::isFiniteFloat (g.amplitude * g.gainRight)
           && fx::isFiniteFloat (g.filterState) && fx::isFiniteFloat (g.rippleGain) && std::isfinite (g.position)
           && std::isfinite (g.step);
}
// A grain whose state is no longer finite ends before it renders a span.
void stopIfBroken (Grain& grain) noexcept
{
    if (grain.active && ! grainStateFinite (grain))
        grain.stop();
}
} // namespace

int poolVisitCount (const TrackGrains& g, int p) noexcept
{
    if (p < 0 || p >= TrackGrains::poolCount || p % voices > lastVoice (g))
        return 0;
    // highWater is the highest slot in use, so the scan needs one more than that: 6 gives 7 slots
    // and -1 gives none. In list mode the count is the number of list entries instead.
    const int n = g.useActiveList[p] ? g.activeCount[p] : g.highWater[p] + 1;
    return std::clamp (n, 0, poolSize);
}

// Folds one stat event into running sums: each sum is scaled by its decay factor and the event's
// value is added. Energies and their counts decay by the same factor, so their ratio is a weighted
// mean in which newer events weigh more.
void updateGrainStats (core::GrainLevelStats& st, const GrainStatSums& event) noexcept
{
    // an event that met a broken grain counts with empty sums
    const bool finite = fx::isFiniteFloat (event.otherEnergy) && fx::isFiniteFloat (event.matchedNormEnergy)
                        && fx::isFiniteFloat (event.matchedSourceLevel) && fx::isFiniteFloat (event.allEnergy)
                        && fx::isFiniteFloat (event.otherLeft) && fx::isFiniteFloat (event.otherRight)
                        && fx::isFiniteFloat (event.allLeft) && fx::isFiniteFloat (event.allRight);
    const GrainStatSums s = finite ? event : GrainStatSums {};
    const double a = st.decay, b = st.crossDecay;
    st.sumOtherEnergy = a * st.sumOtherEnergy + (double) s.otherEnergy;
    st.sumOtherCount = a * st.sumOtherCount + (double) s.otherCount;
    st.sumMatchedNormEnergy = a * st.sumMatchedNormEnergy + (double) s.matchedNormEnergy;
    st.sumMatchedCount = a * st.sumMatchedCount + (double) s.matchedCount;
    st.sumMatchedSourceLevel = a * st.sumMatchedSourceLevel + (double) s.matchedSourceLevel;
    // The energy of all grains added together, to be set against the sum of their single energies.
    // Two grains with a left sample of 1 each give 4 against 2; with 1 and -1 they give 0 against
    // 2.
    const float coherent = s.allLeft * s.allLeft + s.allRight * s.allRight;
    st.sumCoherentEnergy = a * st.sumCoherentEnergy + (double) coherent;
    st.sumAllEnergy = a * st.sumAllEnergy + (double) s.allEnergy;
    st.sumAllCount = a * st.sumAllCount + (double) (s.otherCount + s.matchedCount);
    // An empty event also counts here and decays the sums above, so averages per event fall during
    // silence while averages per grain hold.
    st.sumEvents = a * st.sumEvents + 1.0;
    // Cross terms need two different grains. Events with fewer leave the two cross sums untouched,
    // without even decaying them.
    if (s.otherCount >= 2)
    {
        // Squaring the sum and taking off the single energies leaves the products between
        // different grains. Left samples 1 and 2 give 9 - 5 = 4, which is 2 * 1 * 2.
        const float cross = s.otherLeft * s.otherLeft + s.otherRight * s.otherRight - s.otherEnergy;
        st.sumOtherCross = b * st.sumOtherCross + (double) cross;
        // This is the value cross reaches when the grains are all equal: two left samples of 1
        // give a cross of 2 and a norm of 2 * 1 = 2. The ratio of the two sums therefore peaks at
        // 1.
        st.sumOtherCrossNorm = b * st.sumOtherCrossNorm + (double) s.otherEnergy * (double) (s.otherCount - 1);
    }
}

void renderGrainSampleInto (bool statEvent, GrainStatSums& sums, Grain& grain, float& left, float& right) noexcept
{
    if (! grain.active)
        return;
    if (! statEvent)
    {
        grain.renderSample (left, right);
        return;
    }
    // The statistics need this grain's sample on its own, while left and right already hold the
    // mix, so it is rendered into zeroed locals first.
    float l = 0.0f, r = 0.0f;
    grain.renderSample (l, r);
    left += l;
    right += r;
    addToSums (sums, grain, l, r);
}

// Renders one grain over a span that holds marks. With stat events present the run is cut so that
// each marked sample can be rendered and measured alone; with probe marks only, it stays whole and
// the levels are worked out afterwards. The split indices must ascend and lie within the span.
void renderGrainSpan (const core::GrainSpan& span, Grain& grain, float* left, float* right) noexcept
{
    VoiceBuses& vb = *span.buses;
    if (span.statEventsPresent)
    {
        int v = span.start;
        // The extra turn at k == splitCount takes p = end and renders what follows the last mark.
        for (int k = 0; k <= span.splitCount; ++k)
        {
            const int p = k < span.splitCount ? span.splitIndices[k] : span.end;
            const bool isStat = p < span.end && vb.statMarks[(std::size_t) p] != 0;
            // A stat mark's sample is left out of the run and rendered alone below, while a sample
            // with just a probe mark stays in it. With v = 10 and a mark at 14, a stat mark runs
            // samples 10 to 13 and a probe mark 10 to 14. Either way the probe reads the level
            // after the sample.
            const int stop = isStat ? p : std::min (p + 1, span.end);
            if (stop > v)
                renderGrain (grain, left + v, right + v, stop - v);
            if (p >= span.end)
                return;
            if (isStat && grain.active)
            {
                float l = 0.0f, r = 0.0f;
                grain.renderSample (l, r);
                left[p] += l;
                right[p] += r;
                addToPlanes (vb, p, grain, l, r);
            }
            if (span.probeMarksPresent && vb.probeMarks[(std::size_t) p] != 0)
                addProbeLevel (vb, p, grain);
            v = p + 1;
        }
        return;
    }
    // probe marks only: one run, then the level after the sample at each mark
    const bool wasActive = grain.active;
    // Read before the run, because rendering moves the grain's age on.
    const int a0 = grain.age;
    const int n = renderGrain (grain, left + span.start, right + span.start, span.end - span.start);
    if (! wasActive)
        return;
    for (int k = 0; k < span.splitCount; ++k)
    {
        const int p = span.splitIndices[k];
        const int y = p - span.start;
        // Marks at or past n lie after the grain's end and add nothing. The extra 1 gives the age
        // after the marked sample, as when currentLevel is read after renderSample: with a0 = 100,
        // a start of 32 and a mark at 40, y is 8 and the age is 109.
        if (y < n)
            addProbeLevelAt (vb, p, grain.levelAt (a0 + y + 1));
    }
}

namespace
{
// Zeroes non-finite samples the grains of one kind left in [from, end) and
// stops every grain of that kind whose state is no longer finite.
void guardPlanes (TrackGrains& g, bool freeze, int from, int end) noexcept
{
    VoiceBuses& vb = g.voiceBuses;
    bool clean = true;
    if (! freeze)
    {
        // The &= form still calls sanitizeRange after an earlier failure, so the later planes are
        // repaired too; a short-circuiting && would skip them.
        clean &= sanitizeRange (vb.mainLeft.data(), from, end);
        clean &= sanitizeRange (vb.mainRight.data(), from, end);
        if (vb.glitchPair)
        {
            clean &= sanitizeRange (vb.glitchLeft.data(), from, end);
            clean &= sanitizeRange (vb.glitchRight.data(), from, end);
        }
        if (vb.busRouting)
            for (int c = 0; c < 2 * grainBusCount; ++c)
                clean &= sanitizeRange (vb.buses.data() + (std::size_t) c * (std::size_t) vb.size, from, end);
    }
    else
    {
        clean &= sanitizeRange (vb.freezeLeft.data(), from, end);
        clean &= sanitizeRange (vb.freezeRight.data(), from, end);
        if (vb.freezeDrive)
        {
            clean &= sanitizeRange (vb.freezeDrivenLeft.data(), from, end);
            clean &= sanitizeRange (vb.freezeDrivenRight.data(), from, end);
        }
    }
    if (vb.sendsWritten)
        for (auto* plane : { &vb.freezeSendALeft, &vb.freezeSendARight, &vb.freezeSendBLeft, &vb.freezeSendBRight,
                             &vb.freezeSendCLeft, &vb.freezeSendCRight })
            clean &= sanitizeRange (plane->data(), from, end);
    // The grains are searched only once a bad sample has turned up, which keeps the usual case to
    // a scan of the planes.
    if (clean)
        return;
    for (int v = 0; v <= lastVoice (g); ++v)
        visitPool (g, freeze ? v + voices : v,
                   [] (Grain& grain, int, int)
                   {
                       if (grain.active && ! grainStateFinite (grain))
                           grain.stop();
                   });
}

// The freeze grains over [from, end).
void renderFreezeGrains (TrackGrains& g, int from, int end) noexcept
{
    VoiceBuses& vb = g.voiceBuses;
    // The freeze planes are cleared on first need. While no freeze pool has a slot to visit,
    // freezeWritten stays false and this function leaves them untouched.
    if (! vb.freezeWritten)
    {
        if (! anyVisits (g, true))
            return;
        clearFreezePlanes (vb);
    }
    const bool single = end - from == 1;
    for (int v = 0; v <= lastVoice (g); ++v)
        visitPool (g, v + voices,
                   [&] (Grain& grain, int voice, int slot)
                   {
                       // For a single sample the state is not checked beforehand; guardPlanes
                       // catches a broken grain by its output afterwards.
                       if (! single)
                           stopIfBroken (grain);
                       const Pair pair = freezePair (vb, grain);
                       const Sends* s = sendsFor (g, voice, slot);
                       if (s == nullptr)
                       {
                           if (single)
                               grain.renderSample (pair.left[from], pair.right[from]);
                           else
                               renderGrain (grain, pair.left + from, pair.right + from, end - from);
                           return;
                       }
                       if (! grain.active)
                           return;
                       clearSendPlanes (vb);
                       float dl = 0.0f, dr = 0.0f;
                       // Goes sample by sample because the sends need the grain's own sample
                       // before it disappears into the mix. It stops at the first sample where the
                       // grain is no longer active.
                       for (int i = from; i < end; ++i)
                           if (! renderSentSample (vb, *s, grain, pair.left[i], pair.right[i], i, dl, dr))
                               break;
                       markSendsUsed (g, *s);
                   });
    guardPlanes (g, true, from, end);
}

// One cloud grain over the span: one run, or the run cut at the span's marks.
void renderCloudGrain (const core::GrainSpan& span, Grain& grain) noexcept
{
    VoiceBuses& vb = *span.buses;
    stopIfBroken (grain);
    const Pair pair = cloudPair (vb, grain);
    if (span.splitCount == 0)
        renderGrain (grain, pair.left + span.start, pair.right + span.start, span.end - span.start);
    else
        renderGrainSpan (span, grain, pair.left, pair.right);
}

// Finds the ring of a fading grain, or -1 for a grain that was not rendered ahead. Grains are
// matched by address, so the pools must not move while samples wait in the rings.
int aheadSlotOf (const GrainFadesAhead& a, const Grain& grain) noexcept
{
    for (int e = 0; e < a.count; ++e)
        if (a.grains[e] == &grain)
            return e;
    return -1;
}

// A fading grain's turn in a span: its samples rendered ahead, then the rest
// of the span as any other grain.
void renderAheadGrain (const core::GrainSpan& span, int e, Grain& grain, Pair pair) noexcept
{
    VoiceBuses& vb = *span.buses;
    const GrainFadesAhead& a = vb.fadesAhead;
    // The grain itself already stands at a.end, so samples before that come from the ring and must
    // not be rendered again. For a span from 100 to 164 with a.end at 140, samples 100 to 139 are
    // added from the ring and 140 to 163 are rendered. If a.end lies past the span, the remainder
    // waits for the next one.
    const int split = std::min (span.end, a.end);
    for (int i = span.start; i < split; ++i)
    {
        // The ring slot is the low bits of the absolute sample index, which needs fadeAheadSpan to
        // be a power of two. With 64, for instance, sample 130 uses slot 2.
        const int k = i & (fadeAheadSpan - 1);
        pair.left[i] += a.left[e][k];
        pair.right[i] += a.right[e][k];
        if (span.probeMarksPresent && vb.probeMarks[(std::size_t) i] != 0)
            vb.levelProbe[(std::size_t) i] += (double) a.probe[e][k];
    }
    if (split >= span.end)
        return;
    stopIfBroken (grain);
    core::GrainSpan rest = span;
    rest.start = split;
    // Marks before the split were served from the ring above, and renderGrainSpan expects its
    // marks to begin at its own start. The trimming is done on a copy, since the other grains
    // still need the full span.
    while (rest.splitCount > 0 && *rest.splitIndices < split)
    {
        ++rest.splitIndices;
        --rest.splitCount;
    }
    if (rest.splitCount == 0)
        renderGrain (grain, pair.left + split, pair.right + split, span.end - split);
    else
        renderGrainSpan (rest, grain, pair.left, pair.right);
}

bool anyMark (const std::vector<std::uint8_t>& marks, int from, int end) noexcept
{
    for (int i = from; i < end; ++i)
        if (marks[(std::size_t) i] != 0)
            return true;
    return false;
}
} // namespace

// Renders cloud and freeze grains from renderedUpTo up to but not including end, clipped to the
// chunk. An end already reached renders nothing, so callers may repeat a call freely.
void renderGrainsUpTo (TrackGrains& g, std::int32_t end) noexcept
{
    VoiceBuses& vb = g.voiceBuses;
    // a grain may start right after any render call
    vb.cloudSoundsUntil = -1;
    const int from = vb.renderedUpTo;
    end = std::min (end, vb.chunkEnd);
    if (end <= from)
        return;
    vb.renderedUpTo = end;
    // a single sample with fading grains waiting takes the span path, which adds them
    if (end - from == 1 && vb.fadesAhead.end <= from)
    {
        renderGrainsAtSample (g, from);
        return;
    }

    const bool statPresent = vb.statEvents && vb.statMarked && anyMark (vb.statMarks, from, end);
    const bool probePresent = vb.probeEnabled && anyMark (vb.probeMarks, from, end);
    // Marks of both kinds go into one ascending list, built once and shared by the span's cloud
    // grains. It stays empty without marks, which lets each grain run in one piece.
    int splitCount = 0;
    if (statPresent || probePresent)
        for (int i = from; i < end; ++i)
            if ((statPresent && vb.statMarks[(std::size_t) i] != 0)
                || (probePresent && vb.probeMarks[(std::size_t) i] != 0))
                vb.splitIndices[(std::size_t) splitCount++] = i;

    bool cloud = true;
    if (! vb.mainWritten)
    {
        if (! anyVisits (g, false))
        {
            cloud = false;
            // With no cloud slots to visit the planes stay uncleared, but the stat events still
            // count, with empty sums, so that the statistics keep decaying.
            if (statPresent)
                for (int i = from; i < end; ++i)
                    if (vb.statMarks[(std::size_t) i] != 0)
                        updateGrainStats (g.grainLevelStats, GrainStatSums {});
        }
        else
            clearCloudPlanes (vb);
    }

    if (cloud)
    {
        const core::GrainSpan span { from, end, vb.splitIndices.data(), splitCount, statPresent, probePresent, &vb };
        const bool ahead = vb.fadesAhead.end > from;
        for (int v = 0; v <= lastVoice (g); ++v)
            visitPool (g, v,
                       [&] (Grain& grain, int, int)
                       {
                           // A grain with samples in a ring has already moved past the start of
                           // this span. Rendered like the others, it would skip ahead and its ring
                           // samples would be lost.
                           const int e = ahead ? aheadSlotOf (vb.fadesAhead, grain) : -1;
                           if (e >= 0)
                               renderAheadGrain (span, e, grain, cloudPair (vb, grain));
                           else
                               renderCloudGrain (span, grain);
                       });
        guardPlanes (g, false, from, end);
        // Done after the grain loop, because each grain adds its whole span at a time and an
        // event's sums are complete only when the last grain has run.
        if (statPresent)
            for (int i = from; i < end; ++i)
                if (vb.statMarks[(std::size_t) i] != 0)
                    updateGrainStats (g.grainLevelStats, planeSums (vb, i));
    }

    renderFreezeGrains (g, from, end);
}

namespace
{
// Fading grains go ahead only where each adds one product per plane sample:
// no stat events.
bool fadesCanGoAhead (const TrackGrains& g) noexcept
{
    return ! g.voiceBuses.statEvents;
}

// Order matters, because ring e belongs to entry e. A null entry in the cloud's list also makes
// the two differ, since the ahead list holds only non-null grains.
bool sameFadingGrains (const GrainFadesAhead& a, const CloudSpawnerState& cloud) noexcept
{
    if (a.count != cloud.fadeCount)
        return false;
    for (int e = 0; e < a.count; ++e)
        if (a.grains[e] != cloud.grainFades[e].grain)
            return false;
    return true;
}

// The sample at index i of fading grain e, as the one-sample render makes it
// (the rings start at -0, which adding leaves any value as it is); false when
// it or the grain's state is not finite.
bool renderAheadSample (VoiceBuses& vb, int e, int i) noexcept
{
    GrainFadesAhead& a = vb.fadesAhead;
    Grain& grain = *a.grains[e];
    const int k = i & (fadeAheadSpan - 1);
    float l = -0.0f, r = -0.0f;
    grain.renderSample (l, r);
    a.left[e][k] = l;
    a.right[e][k] = r;
    float level = 0.0f;
    // The level has to be stored now; by the time the span is mixed, the grain has moved on to
    // later samples.
    if (isProbeMark (vb, i))
    {
        level = grain.currentLevel();
        level = fx::isFiniteFloat (level) ? level : 0.0f;
    }
    a.probe[e][k] = level;
    return fx::isFiniteFloat (l) && fx::isFiniteFloat (r) && (! grain.active || grainStateFinite (grain));
}

// The fading grains rendered up to `sample` ahead of the others.
void renderFadesAhead (TrackGrains& g, std::int32_t sample) noexcept
{
    VoiceBuses& vb = g.voiceBuses;
    GrainFadesAhead& a = vb.fadesAhead;
    // When the set of fading grains changes while samples are waiting, those are mixed first.
    // Otherwise a ring would be credited to the wrong grain, or its samples dropped.
    if (a.end > vb.renderedUpTo && ! sameFadingGrains (a, g.cloud))
        renderGrainsUpTo (g, a.end);
    // Nothing is waiting, so the current fading grains can take over the rings, starting where the
    // mix stands.
    if (a.end <= vb.renderedUpTo)
    {
        a.count = 0;
        for (int f = 0; f < g.cloud.fadeCount; ++f)
            if (g.cloud.grainFades[f].grain != nullptr)
                a.grains[a.count++] = g.cloud.grainFades[f].grain;
        a.end = vb.renderedUpTo;
    }
    const int end = std::min (sample, vb.chunkEnd);
    for (int i = a.end; i < end; ++i)
    {
        // The ring is full and this sample would overwrite one not yet mixed. With a span of 64
        // and renderedUpTo at 100, sample 164 falls on slot 36, the same as sample 100, so
        // everything before 164 is rendered first.
        if (i - vb.renderedUpTo >= fadeAheadSpan)
            renderGrainsUpTo (g, i);
        bool finite = true;
        for (int e = 0; e < a.count; ++e)
            finite &= renderAheadSample (vb, e, i);
        // Has to move before the render call below, which takes a.end as the point where the ring
        // samples stop. With the old value, sample i would be left out of the mix and the grain
        // rendered on from a later position.
        a.end = i + 1;
        // a broken grain is caught at its sample, as the one-sample render does
        if (! finite)
            renderGrainsUpTo (g, i + 1);
    }
}

} // namespace

// Brings the fading grains up to `sample` before advanceGrainFades changes them, so the new fade
// state applies from `sample` on. On the ahead path the other grains are left for a later, longer
// run; with stat events on, all grains are rendered together.
void stepGrainFades (TrackGrains& g, std::int32_t sample) noexcept
{
    if (fadesCanGoAhead (g))
        renderFadesAhead (g, sample);
    else
        renderGrainsUpTo (g, sample);
    advanceGrainFades (g.cloud.grainFades, g.cloud.fadeCount);
}

namespace
{
// The fewest samples any visited cloud grain surely renders without ending
// or being stopped as broken.
int shortestCloudRun (TrackGrains& g) noexcept
{
    // Stays at the largest int when no grain is active. A broken grain counts as a run of 0, which
    // makes the caller render instead of waiting.
    int shortest = std::numeric_limits<int>::max();
    for (int v = 0; v <= lastVoice (g); ++v)
        visitPool (g, v,
                   [&] (const Grain& grain, int, int)
                   {
                       if (grain.active)
                           shortest = std::min (shortest, grainStateFinite (grain) ? (int) grain.soundingRun() : 0);
                   });
    return shortest;
}
} // namespace

// Renders up to end only if a cloud grain could end or be stopped before it. Otherwise the work is
// put off, so that later calls can cover longer spans.
void settleCloudGrainsUpTo (TrackGrains& g, std::int32_t end) noexcept
{
    VoiceBuses& vb = g.voiceBuses;
    end = std::min (end, vb.chunkEnd);
    if (end <= vb.renderedUpTo)
        return;
    // With ring samples waiting, the fading grains are ahead of renderedUpTo and their remaining
    // runs cannot be counted from there, so the shortcut is skipped.
    if (vb.fadesAhead.end <= vb.renderedUpTo)
    {
        // The result is kept until a render call sets it back to -1, so repeated calls scan the
        // pools once. With renderedUpTo at 100 and a shortest run of 30, an end up to 130 returns
        // without rendering and 131 renders. The sum is taken in 64 bits because the run may be
        // the largest int.
        if (vb.cloudSoundsUntil < vb.renderedUpTo)
            vb.cloudSoundsUntil =
                (int) std::min<std::int64_t> ((std::int64_t) vb.renderedUpTo + shortestCloudRun (g), vb.chunkEnd);
        if (end <= vb.cloudSoundsUntil)
            return;
    }
    renderGrainsUpTo (g, end);
}

// Mixes one sample of the cloud grains by route. Main and glitch are gathered in locals that start
// from the plane values and are written back at the end, while bus grains add to their planes
// directly. Discarded sound ends in scratch but still counts in the statistics. The cloud planes
// must have been cleared for the chunk beforehand.
void mixGrainsAtSample (TrackGrains& g, std::int32_t index, bool statEvent) noexcept
{
    VoiceBuses& vb = g.voiceBuses;
    const auto i = (std::size_t) index;
    float main[2] { vb.mainLeft[i], vb.mainRight[i] };
    float glitch[2] { vb.glitchPair ? vb.glitchLeft[i] : 0.0f, vb.glitchPair ? vb.glitchRight[i] : 0.0f };
    float scratch[2] { 0.0f, 0.0f };
    GrainStatSums sums {};
    for (int v = 0; v <= lastVoice (g); ++v)
        visitPool (g, v,
                   [&] (Grain& grain, int, int)
                   {
                       float* l = main;
                       float* r = main + 1;
                       switch (cloudRoute (vb, grain))
                       {
                           case Route::glitch:
                               l = glitch;
                               r = glitch + 1;
                               break;
                           case Route::discard:
                               l = scratch;
                               r = scratch + 1;
                               break;
                           case Route::bus:
                               l = vb.getBus (grain.routeTag, 0) + index;
                               r = vb.getBus (grain.routeTag, 1) + index;
                               break;
                           case Route::main:
                           default: break;
                       }
                       renderGrainSampleInto (statEvent, sums, grain, *l, *r);
                   });
    vb.mainLeft[i] = main[0];
    vb.mainRight[i] = main[1];
    if (vb.glitchPair)
    {
        vb.glitchLeft[i] = glitch[0];
        vb.glitchRight[i] = glitch[1];
    }
    if (statEvent)
        updateGrainStats (g.grainLevelStats, sums);
}

// Renders one sample of every visited grain without touching renderedUpTo, which renderGrainsUpTo
// has already moved. A second call for the same index would advance the grains again and add
// another sample there.
void renderGrainsAtSample (TrackGrains& g, std::int32_t index) noexcept
{
    VoiceBuses& vb = g.voiceBuses;
    if (index < 0 || index >= vb.size)
        return;
    const auto i = (std::size_t) index;
    const bool statEvent = isStatEvent (vb, index);
    bool cloud = true;
    if (! vb.mainWritten)
    {
        if (! anyVisits (g, false))
        {
            cloud = false;
            if (statEvent)
                updateGrainStats (g.grainLevelStats, GrainStatSums {});
        }
        else
            clearCloudPlanes (vb);
    }
    if (cloud)
    {
        if (! statEvent && ! vb.busRouting && ! vb.glitchPair)
        {
            float l = vb.mainLeft[i], r = vb.mainRight[i];
            for (int v = 0; v <= lastVoice (g); ++v)
                visitPool (g, v, [&] (Grain& grain, int, int) { grain.renderSample (l, r); });
            vb.mainLeft[i] = l;
            vb.mainRight[i] = r;
        }
        else
            mixGrainsAtSample (g, index, statEvent);
        // Levels are read in a second pass, after the grains have rendered the sample, to match
        // the span path.
        if (isProbeMark (vb, index))
            for (int v = 0; v <= lastVoice (g); ++v)
                visitPool (g, v, [&] (Grain& grain, int, int) { addProbeLevel (vb, index, grain); });
        guardPlanes (g, false, index, index + 1);
    }
    renderFreezeGrains (g, index, index + 1);
}

// Rebuilds each visited pool's list from the grains' active flags and decides whether visitPool
// uses the list or a plain scan. Slots are listed in ascending order, so both ways add the grains
// in the same order. Pools of voices above highestNoteSlot keep their old lists.
void rebuildActiveLists (TrackGrains& g) noexcept
{
    g.freezeSendsPresent = false;
    for (int v = 0; v <= lastVoice (g); ++v)
        for (const int p : { v, v + voices })
        {
            const bool freeze = p >= voices;
            // A value of -1 means an unused pool and makes the loop below empty; the upper bound
            // keeps the scan inside the pool.
            const int top = std::clamp (g.highWater[p], -1, poolSize - 1);
            g.highWater[p] = top;
            const Grain* grains = g.pool (p);
            const auto& records = g.freezeGrainSends[v];
            int count = 0;
            for (int k = 0; k <= top; ++k)
            {
                if (! grains[k].active)
                    continue;
                g.activeList[p][count++] = (std::uint16_t) k;
                if (freeze && (std::size_t) k < records.size() && grainSendsInUse (records[(std::size_t) k]))
                    g.freezeSendsPresent = true;
            }
            g.activeCount[p] = count;
            // The list is used only when it saves at least 16 visits over the scan. With top = 40
            // the scan takes 41 visits, so 25 active grains choose the list and 26 choose the
            // scan.
            g.useActiveList[p] = top + 1 >= count + 16;
        }
}

// Must be called for each started grain, or it may stay unvisited until a rebuild. Both the
// high-water mark and the list are updated, so the grain is found in whichever mode the pool is
// in. A pool or slot out of range is ignored.
void noteGrainStarted (TrackGrains& g, int p, int slot) noexcept
{
    if (p < 0 || p >= TrackGrains::poolCount || slot < 0 || slot >= poolSize)
        return;
    g.highWater[p] = std::max (g.highWater[p], slot);
    insertActiveGrainIndex (g.activeList[p], g.activeCount[p], (std::uint16_t) slot);
}

// Empties the bookkeeping but does not stop the grains themselves. One that is still active would
// be visited again once a later start raises highWater to its slot or beyond.
void resetGrainRendering (TrackGrains& g) noexcept
{
    std::fill (std::begin (g.highWater), std::end (g.highWater), -1);
    std::fill (std::begin (g.activeCount), std::end (g.activeCount), 0);
    std::fill (std::begin (g.useActiveList), std::end (g.useActiveList), false);
    for (auto& records : g.freezeGrainSends)
        for (auto& r : records)
            resetGrainSends (r);
    g.freezeSendsPresent = false;
    std::fill (std::begin (g.freezeSendUsed), std::end (g.freezeSendUsed), false);
    zeroGrainLevelSums (g.grainLevelStats);
    g.voiceBuses.beginChunk (0, 0);
}

void prepareGrainRendering (TrackGrains& g, int maximumBlockSize, double sampleRate)
{
    // A zero, negative or non-finite rate falls back to 44100, which keeps the divisions below
    // meaningful.
    const double fs = std::isfinite (sampleRate) && sampleRate > 0.0 ? sampleRate : 44100.0;
    g.voiceBuses.resize (maximumBlockSize);
    // The factors apply once per stat event. After fs events a contribution has shrunk to exp(-2),
    // about 0.14, while a cross sum after as many updates is at exp(-1), about 0.37, and so
    // remembers longer.
    g.grainLevelStats.decay = std::exp (-2.0 / fs);
    g.grainLevelStats.crossDecay = std::exp (-1.0 / fs);
    resetGrainRendering (g);
}
} // namespace granular
