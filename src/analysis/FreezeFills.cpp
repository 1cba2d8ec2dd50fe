/*
 * Rewrites the hits of a freeze pattern in place, through the Build that the passes share. The
 * fills come first: swaps for user slices, or bar fills, nudges and a kick clean-up for drum
 * patterns. Further entry points add one hit per bar and run the closing drum passes. Marker roles
 * 0, 1 and 2 are kick, snare and hat; accent 0 is plain and 2 is a ghost. The scratch lists in b.w
 * are refilled by each pass that uses them, so nothing in them may be kept across passes. The
 * override flags left by the bar fills are read later, when open hats are resolved.
 */
#include "analysis/AnalysisPasses.h"
#include "analysis/FreezeBuild.h"
#include "analysis/PatternRandom.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace granular::freeze_detail
{
namespace
{
// Halves round away from zero, so 1.5 hits become 2 and 0.5 becomes 1.
int roundToInt (double x) noexcept { return static_cast<int> (std::round (x)); }

int barStart (const Build& b, int bar) noexcept { return bar * b.B; }

// A partial last bar is not counted: 40 steps with 16 per bar give 2, and steps 32..39 are left
// alone by the per-bar loops. A bar length of 0 gives 0 bars.
int wholeBars (const Build& b) noexcept { return b.B > 0 ? b.n / b.B : 0; }

// k counts sixteenths from the bar start: with 32 steps per bar and U = 2, sixteenth 3 of bar 1 is
// step 32 + 6 = 38.
int sixteenthStep (const Build& b, int bar, int k) noexcept { return barStart (b, bar) + k * b.U; }

// Fills out[i] with the marker of the nearest step before i (wrapping from the
// pattern end) for which pick(step) gives a marker, -1 when no step does.
template<typename Pick>
void nearestEarlier (const Build& b, int32_t* out, Pick pick) noexcept
{
    // Searching back from the end finds the marker that the steps before the first match inherit
    // by wrapping.
    int32_t last = -1;
    for (int i = b.n - 1; i >= 0 && last < 0; --i)
        last = pick (i);
    for (int i = 0; i < b.n; ++i)
    {
        // Written before step i itself is looked at, so a step never gets its own marker unless it
        // wraps round to it. With marker 5 on step 2 and marker 9 on step 6 of 8, steps 0..2 get
        // 9, steps 3..6 get 5 and step 7 gets 9.
        out[i] = last;
        const int32_t here = pick (i);
        if (here >= 0)
            last = here;
    }
}

void findPatternMarkers (Build& b) noexcept
{
    // Must run before the bar fills, which add hits with these markers. A role that the pattern
    // lacks stays at -1.
    b.kickMarker = b.snareMarker = b.hatMarker = -1;
    for (int s = 0; s < b.n; ++s)
    {
        for (int slot = -1; slot < b.rowCount (s); ++slot)
        {
            const Hit h = b.hit (s, slot);
            if (h.marker < 0)
                continue;
            const int role = b.markerRole (h.marker);
            // Kick and snare markers come from plain hits, while a hat of any accent will do. The
            // first match in step order wins, the first event before the grid rows.
            if (role == 0 && h.accent == 0 && b.kickMarker < 0)
                b.kickMarker = h.marker;
            else if (role == 1 && h.accent == 0 && b.snareMarker < 0)
                b.snareMarker = h.marker;
            else if (role == 2 && b.hatMarker < 0)
                b.hatMarker = h.marker;
        }
    }
}

// --- user-slice fills -------------------------------------------------------

bool movable (const Build& b, int s) noexcept
{
    // Does not test that the step has a first event, so the caller asks hasFirst before using the
    // answer.
    return b.fp.accent[s] == 0 && ! b.w.isProtected[s] && b.fp.markerRef[s] < analysisMarkerBase;
}

// Looks at the grid rows only; the first event has to be compared separately.
bool gridHolds (const Build& b, int s, int32_t marker) noexcept
{
    const int rows = b.rowCount (s);
    for (int r = 0; r < rows; ++r)
        if (b.fp.grid->event[r][s] == marker)
            return true;
    return false;
}

void userSliceSwaps (Build& b) noexcept
{
    // Levels 1..3 give one swap per bar, 4..6 two and 7..10 three. The offset cycles 0, 1, 2
    // inside each group, so level 5 makes two swaps from the second candidate on, and level 10
    // starts from the fourth.
    const int swapsPerBar = std::min (3, (b.level - 1) / 3 + 1);
    const int startOffset = b.level == 10 ? 3 : (b.level - 1) % 3;
    const int distance = searchDistance (b);
    int32_t* list = b.w.list;
    for (int bar = 0; bar < wholeBars (b); ++bar)
    {
        const int start = barStart (b, bar);
        int count = 0;
        for (int role = 0; role < 3; ++role)
        {
            // The candidates are grouped by role, kicks then snares then hats, and only the group
            // just added is sorted: highest metric key first, the earlier step on a tie. This
            // fixed order makes the start offset select the same hit each time.
            const int begin = count;
            for (int i = start; i < start + b.B; ++i)
                if (b.hasFirst (i) && b.fp.accent[i] == 0 && ! b.w.isProtected[i] && b.firstRole (i) == role)
                    list[count++] = i;
            std::sort (list + begin, list + count,
                       [&] (int32_t x, int32_t y)
                       {
                           const int kx = b.metricSortKey (x), ky = b.metricSortKey (y);
                           return kx != ky ? kx > ky : x < y;
                       });
        }
        int done = 0;
        for (int t = 0; t < count && done < swapsPerBar; ++t)
        {
            // The offset wraps round the list: with 2 candidates and offset 3 the order is entry
            // 1, then entry 0.
            const int i = list[(startOffset + t) % count];
            // A swap made earlier may have emptied this step or put another hit on it, so the
            // conditions of the list are tested again.
            if (! b.hasFirst (i) || b.fp.accent[i] != 0 || b.w.isProtected[i])
                continue;
            const int key = b.metricSortKey (i);
            int target = -1, targetKey = -1;
            // Walks back at most distance steps, wrapping from the pattern start to its end. A
            // protected step or a hit that may not move ends the walk, so no hit jumps over one;
            // hits marked fillAdded do not stop it. The target is the step with the highest key
            // still below the candidate's own, and the nearest such step on a tie.
            for (int back = 1; back <= distance; ++back)
            {
                const int j = ((i - back) % b.n + b.n) % b.n;
                if (b.w.isProtected[j])
                    break;
                if (b.hasFirst (j) && ! movable (b, j) && ! b.w.fillAdded[j])
                    break;
                const int kj = b.metricSortKey (j);
                if (kj < key && kj > targetKey)
                {
                    target = j;
                    targetKey = kj;
                }
            }
            if (target < 0)
                continue;
            const Hit candidate = b.hit (i, -1);
            // Skips the swap when either step would end up with the same marker twice, once as
            // first event and once in its grid.
            if (gridHolds (b, target, candidate.marker)
                || (b.hasFirst (target) && gridHolds (b, i, b.fp.markerRef[target])))
                continue;
            // An ordinary hit on the target goes back to step i. One marked fillAdded is simply
            // overwritten.
            const bool returnTarget = b.hasFirst (target) && ! b.w.fillAdded[target];
            // Read before setHit overwrites the target's first event.
            const Hit former = b.hit (target, -1);
            Hit moved = candidate;
            moved.accent = 0;
            b.setHit (target, -1, moved);
            b.fp.time[target] = b.gridTime (target);
            b.w.fillAdded[target] = 0;
            b.promote (i);
            if (returnTarget)
            {
                // If step i still has a first event after promote, the displaced hit joins its
                // grid; otherwise it becomes the first event, at the plain grid time.
                if (! b.hasFirst (i))
                {
                    b.setHit (i, -1, former);
                    b.fp.time[i] = b.gridTime (i);
                }
                else
                {
                    b.appendRow (i, former);
                }
            }
            ++done;
        }
    }
}

// --- drum bar fills -----------------------------------------------------------

int lastPlainKickSixteenth (const Build& b, int bar) noexcept
{
    // Sixteenth 0 is not searched, so a downbeat kick is never the one that a fill moves. Plain
    // kicks on 0, 6 and 10 give 10; no plain kick after the downbeat gives -1.
    int last = -1;
    for (int k = 1; k < 16; ++k)
        if (b.hasRole (sixteenthStep (b, bar, k), 0, 0))
            last = k;
    return last;
}

// Override 1 forces open and 0 defers to the step pattern; the value 2 written by the bar rewrites
// forces closed.
bool openSource (const Build& b, int s) noexcept
{
    return b.w.fillOverride[s] == 1 || (b.w.fillOverride[s] == 0 && b.sp.openHat[s] != 0);
}

// Moves a bar's hits into scratch and empties its steps, ready for refillFrom. The open state has
// to be saved for the whole bar here, before the caller starts to rewrite fillOverride. The caller
// checks that the bar fits the scratch arrays.
void copyBar (Build& b, int start) noexcept
{
    auto& w = b.w;
    for (int a = 0; a < b.B; ++a)
    {
        const int s = start + a;
        for (int slot = -1; slot < rhythmGridRows; ++slot)
        {
            const Hit h = b.hit (s, slot);
            // Rows are shifted by one: index 0 holds the first event and index 1 the first grid
            // row.
            w.barMarker[slot + 1][a] = h.marker;
            w.barAccent[slot + 1][a] = h.accent;
            w.barStepValue[slot + 1][a] = h.stepValue;
            w.barCellIndex[slot + 1][a] = h.cellIndex;
        }
        w.barProtected[a] = w.isProtected[s];
        w.barOpen[a] = openSource (b, s) ? 1 : 0;
        for (int slot = -1; slot < rhythmGridRows; ++slot)
            b.setHit (s, slot, Hit {});
        w.fillAdded[s] = 0;
        b.fp.time[s] = b.gridTime (s);
    }
}

// Adds the copied hits of bar position a (roles selected by the mask: bit r = role r) to step s.
void refillFrom (Build& b, int s, int a, int roleMask) noexcept
{
    auto& w = b.w;
    for (int slot = 0; slot <= rhythmGridRows; ++slot)
    {
        const int32_t marker = w.barMarker[slot][a];
        if (marker < 0)
        {
            // An empty first event does not mean an empty step, so the rows are still read. An
            // empty row ends the list, because rows are filled without gaps.
            if (slot == 0)
                continue;
            break;
        }
        const int role = b.markerRole (marker);
        // max keeps the shift from being negative. A hit without a role therefore passes with bit
        // 0 or bit 3: the mask 1 | 2 | 8 takes it and the mask 4 leaves it out, so it is copied
        // once with the kicks and snares and not again with the hats.
        if (((roleMask >> std::max (role, 0)) & 1) == 0 && ! (role < 0 && (roleMask & 8) != 0))
            continue;
        Hit h;
        h.marker = marker;
        h.accent = w.barAccent[slot][a];
        h.stepValue = w.barStepValue[slot][a];
        h.cellIndex = w.barCellIndex[slot][a];
        // The first accepted hit becomes the first event and later ones go into the grid, so two
        // calls for one step add up instead of overwriting.
        if (! b.hasFirst (s))
            b.setHit (s, -1, h);
        else
            b.appendRow (s, h);
    }
}

void swapAndRoll (Build& b, int bar) noexcept
{
    // Bars longer than the scratch arrays are left as they are.
    if (b.B > FreezeRhythmScratch::maxBarCopy)
        return;
    const int start = barStart (b, bar);
    copyBar (b, start);
    const int Q = b.B / 4;
    const int eighth = b.B / 8;
    // Hats repeat an eighth only if that length falls on the freeze grid; otherwise the length is
    // a whole quarter and their last quarter is unchanged.
    const int roll = (eighth > 0 && eighth % b.G == 0) ? eighth : Q;
    // Maps a bar position to the one it copies: the middle quarters change places and the last
    // repeats its opening. With 16 steps, position 6 reads 10, position 9 reads 5, and 12..15 read
    // 12, 13, 12, 13 for a repeat length of 2.
    auto source = [&] (int a, int lastQuarterLength)
    {
        const int q = a / Q;
        switch (q)
        {
            case 0: return a;
            case 1: return a % Q + 2 * Q;
            case 2: return a % Q + Q;
            default: return (a % Q) % std::max (1, lastQuarterLength) + 3 * Q;
        }
    };
    for (int a = 0; a < b.B; ++a)
    {
        const int s = start + a;
        const int e = source (a, eighth);
        const int h = source (a, roll);
        // Kicks and snares always roll by the eighth, hats by the length chosen above, so the two
        // sources can differ in the last quarter only.
        refillFrom (b, s, e, 1 | 2 | 8);
        refillFrom (b, s, h, 4);
        b.w.isProtected[s] = b.w.barProtected[e];
        // Always an explicit 1 or 2: a 0 would fall back to the step pattern's open hat at the new
        // position instead of the one the hat came from.
        b.w.fillOverride[s] = b.w.barOpen[h] ? 1 : 2;
    }
}

void reverseBar (Build& b, int bar) noexcept
{
    if (b.B > FreezeRhythmScratch::maxBarCopy)
        return;
    const int start = barStart (b, bar);
    // Noted before copyBar empties the step.
    const bool downbeatKick = b.firstRole (start) == 0 && b.fp.accent[start] == 0;
    const Hit former = b.hit (start, -1);
    copyBar (b, start);
    // The mirror turns on a unit common to sixteenths and freeze steps, which keeps hits on both
    // grids. With 32 steps, U = 2 and G = 1, r is 2 and step 0 reads step 30; a plain mirror would
    // move the hit of step 30 to step 1, between sixteenths.
    const int r = std::min (b.B, std::lcm (b.U, b.G));
    for (int a = 0; a < b.B; ++a)
    {
        const int s = start + a;
        const int src = ((b.B - r - a) % b.B + b.B) % b.B;
        refillFrom (b, s, src, 1 | 2 | 4 | 8);
        b.w.isProtected[s] = b.w.barProtected[src];
        b.w.fillOverride[s] = b.w.barOpen[src] ? 1 : 2;
    }
    // A plain kick on the downbeat survives the reversal. Whatever landed there is pushed into the
    // grid, and the step is protected from later edits. The mirrored copy of the kick at position
    // B - r stays as well.
    if (downbeatKick)
    {
        b.pushFirstIntoGrid (start);
        b.setHit (start, -1, former);
        b.fp.time[start] = b.gridTime (start);
        b.w.isProtected[start] = 1;
    }
}

void barFill (Build& b, int bar) noexcept
{
    const bool odd = bar % 2 == 1;
    switch (b.level)
    {
        case 1:
        {
            // All snares are sampled before the first hit is added, so the pickups answer only
            // snares that were there already. Snares on 4 and 12 get accent 1 hits on 3 and 11;
            // one on sixteenth 0 gets none, since its pickup would lie in the bar before.
            bool plainSnare[16];
            for (int k = 0; k < 16; ++k)
                plainSnare[k] = b.hasRole (sixteenthStep (b, bar, k), 1, 0);
            for (int k = 1; k < 16; ++k)
                if (plainSnare[k])
                    b.addFillEvent (sixteenthStep (b, bar, k - 1), b.snareMarker, 1);
            break;
        }
        case 2:
            if (odd)
                b.addFillEvent (sixteenthStep (b, bar, 1), b.kickMarker, 0);
            break;
        case 3:
        {
            const int k = lastPlainKickSixteenth (b, bar);
            if (k < 0)
                break;
            // A last kick on 10 moves to 14. From 12 on, a move by four would leave the bar, so a
            // kick is added on 14 instead.
            if (k + 4 <= 15)
                b.moveKick (sixteenthStep (b, bar, k), sixteenthStep (b, bar, k + 4), true, true);
            else
                b.addFillEvent (sixteenthStep (b, bar, 14), b.kickMarker, 0);
            break;
        }
        case 4:
        {
            const int k = lastPlainKickSixteenth (b, bar);
            if (k < 0)
                break;
            // A last kick on 10 moves forward to 15, one on 11 moves back to 6. The kick on 3 is
            // added after the move, so it is tested against the changed bar.
            if (k + 5 <= 15)
                b.moveKick (sixteenthStep (b, bar, k), sixteenthStep (b, bar, k + 5), true, true);
            else if (k - 5 > 0)
                b.moveKick (sixteenthStep (b, bar, k), sixteenthStep (b, bar, k - 5), true, true);
            if (! b.hasRole (sixteenthStep (b, bar, 3), 0, 0))
                b.addFillEvent (sixteenthStep (b, bar, 3), b.kickMarker, 0);
            break;
        }
        case 5:
            if (odd)
                swapAndRoll (b, bar);
            break;
        case 6:
            if (odd)
                reverseBar (b, bar);
            break;
        default: break;
    }
}

// --- sway marking and nudges ----------------------------------------------------

// Marks in strongest[k] the bar's sixteenths whose plain snare has the bar's highest metric weight.
void strongestSnares (const Build& b, int bar, bool strongest[16]) noexcept
{
    int best = -1;
    for (int k = 0; k < 16; ++k)
    {
        strongest[k] = false;
        const int s = sixteenthStep (b, bar, k);
        if (b.hasRole (s, 1, 0))
            best = std::max (best, b.metricWeight (s));
    }
    for (int k = 0; k < 16; ++k)
    {
        const int s = sixteenthStep (b, bar, k);
        // Snares of equal weight are all marked, for example two backbeats. A bar without a plain
        // snare marks none.
        strongest[k] = best >= 0 && b.hasRole (s, 1, 0) && b.metricWeight (s) == best;
    }
}

void markNudges (Build& b, core::PatternVariation& v) noexcept
{
    // The flags live in the variation, so old ones have to be cleared before new ones are set.
    std::memset (v.kickNudgeEnabled, 0, sizeof (v.kickNudgeEnabled));
    std::memset (v.snareNudgeEnabled, 0, sizeof (v.snareNudgeEnabled));
    for (int bar = 1; bar < wholeBars (b); bar += 2)
    {
        bool strongest[16];
        strongestSnares (b, bar, strongest);
        // Downbeats are never marked, and neither are the bar's strongest snares, so these anchors
        // stay in place. Only every second bar is marked, from bar 1 on.
        for (int k = 1; k < 16; ++k)
        {
            const int s = sixteenthStep (b, bar, k);
            if (b.w.isProtected[s])
                continue;
            if (b.hasRole (s, 0, 0))
                v.kickNudgeEnabled[s] = true;
            if (b.hasRole (s, 1, -1) && ! strongest[k])
                v.snareNudgeEnabled[s] = true;
        }
    }
}

bool firstBarHasKick (const Build& b, int k) noexcept { return b.hasRole (sixteenthStep (b, 0, k), 0, -1); }

// The target of a nudge from s by dir sixteenths, -1 when it may not move there.
int nudgeTarget (const Build& b, int s, int dir, bool kick) noexcept
{
    const int t = s + dir * b.U;
    // The sign is tested before the division: -1 / 16 is 0 in C++ and would pass for bar 0. Nudges
    // stay inside their bar.
    if (t < 0 || t >= b.n || t / b.B != s / b.B)
        return -1;
    const int pos = t % b.B;
    if (pos % b.U != 0)
        return -1;
    const int k = pos / b.U;
    // The downbeat, protected steps and steps with a kick or snare of any accent are refused; hats
    // do not block.
    if (k < 1 || k > 15 || b.w.isProtected[t] || b.hasRole (t, 0, -1) || b.hasRole (t, 1, -1))
        return -1;
    // The same rule as in kickCleanUp, so a nudge never creates a kick that the clean-up would
    // have to move.
    if (kick && (k == 7 || k == 8 || k == 10) && ! firstBarHasKick (b, k))
        return -1;
    return t;
}

void nudgeSnare (Build& b, int s, int t) noexcept
{
    // -2 stands for no slot, as -1 is already the first event. Ghost snares are passed over here
    // even though markNudges flags them.
    int slot = -2;
    for (int k = -1; k < b.rowCount (s); ++k)
    {
        const Hit h = b.hit (s, k);
        if (h.marker >= 0 && b.markerRole (h.marker) == 1 && h.accent != 2)
        {
            slot = k;
            break;
        }
    }
    if (slot == -2)
        return;
    const Hit snare = b.hit (s, slot);
    if (slot < 0)
        b.promote (s);
    else
        b.removeRow (s, slot);
    // On a step led by a hat the snare takes the first event and the hat goes into the grid. The
    // snare keeps its marker and accent but not its step value and cell index.
    if (b.firstRole (t) == 2)
    {
        b.pushFirstIntoGrid (t);
        Hit h = snare;
        h.stepValue = 0;
        h.cellIndex = -1;
        b.setHit (t, -1, h);
        b.fp.time[t] = b.gridTime (t);
    }
    else
    {
        b.addFillEvent (t, snare.marker, snare.accent);
    }
}

void applyNudges (Build& b, const core::PatternVariation& v) noexcept
{
    // Later nudges are handled from the pattern end, earlier ones from its start, so a moved hit
    // lands on a step already visited and moves only once per pass. It also frees room: with kicks
    // on 4 and 5 both nudged later, 5 goes to 6 first and 4 can then take 5.
    for (int pass = 0; pass < 2; ++pass)
    {
        const int value = pass == 0 ? 1 : -1;
        for (int k = 0; k < b.n; ++k)
        {
            const int s = pass == 0 ? b.n - 1 - k : k;
            if (v.kickNudgeEnabled[s] && v.kickNudge[s] == value && b.hasRole (s, 0, 0))
            {
                const int t = nudgeTarget (b, s, value, true);
                if (t >= 0)
                    b.moveKick (s, t, false, false);
            }
            if (v.snareNudgeEnabled[s] && v.snareNudge[s] == value)
            {
                const int t = nudgeTarget (b, s, value, false);
                if (t >= 0)
                    nudgeSnare (b, s, t);
            }
        }
    }
}

void kickCleanUp (Build& b) noexcept
{
    static constexpr int awkward[3] = { 7, 8, 10 };
    // Bar 0 is the reference: a kick on 7, 8 or 10 may stay in a later bar only if bar 0 has one
    // on the same sixteenth. Bar 0 itself is therefore never changed.
    auto allowed = [&] (int j) { return (j != 7 && j != 8 && j != 10) || firstBarHasKick (b, j); };
    for (int bar = 0; bar < wholeBars (b); ++bar)
    {
        for (int k : awkward)
        {
            const int s = sixteenthStep (b, bar, k);
            if (! b.hasRole (s, 0, 0) || firstBarHasKick (b, k))
                continue;
            auto free = [&] (int j)
            {
                const int t = sixteenthStep (b, bar, j);
                return allowed (j) && ! b.w.isProtected[t] && ! b.hasRole (t, 0, -1) && ! b.hasRole (t, 1, 0);
            };
            int target = -1;
            // Later sixteenths are tried first, then earlier ones down to 1. With none of the
            // three allowed, a kick on 7 skips 8 and goes to 9 if that is free. If nothing is free
            // it stays.
            for (int j = k + 1; j <= 15 && target < 0; ++j)
                if (free (j))
                    target = j;
            for (int j = k - 1; j >= 1 && target < 0; --j)
                if (free (j))
                    target = j;
            if (target >= 0)
                b.moveKick (s, sixteenthStep (b, bar, target), false, true);
        }
    }
}

void markAlternates (Build& b, core::PatternVariation& v) noexcept
{
    std::memset (v.kickAlternateEnabled, 0, sizeof (v.kickAlternateEnabled));
    std::memset (v.snareAlternateEnabled, 0, sizeof (v.snareAlternateEnabled));
    std::memset (v.hatAlternateEnabled, 0, sizeof (v.hatAlternateEnabled));
    for (int bar = 1; bar < wholeBars (b); bar += 2)
    {
        bool strongest[16];
        strongestSnares (b, bar, strongest);
        const int start = barStart (b, bar);
        for (int s = start; s < start + b.B; ++s)
        {
            if (b.w.isProtected[s])
                continue;
            const int pos = s - start;
            // strongest is indexed by sixteenth, so a step between two sixteenths can never count
            // as the strongest snare.
            const bool strongestStep = pos % b.U == 0 && strongest[pos / b.U];
            for (int slot = -1; slot < b.rowCount (s); ++slot)
            {
                const int role = b.roleOf (s, slot);
                if (role < 0 || role > 2 || (role == 1 && strongestStep))
                    continue;
                // One flag per role and step, shared by all hits of that role on the step.
                v.alternateEnabled (role)[s] = true;
            }
        }
    }
}

// --- final drum passes ----------------------------------------------------------

float densityAmount (const Build& b) noexcept
{
    const int d = b.st.densityHundredths;
    if (d <= 50)
        return 0.0f;
    // The factor is 1/750: density 200 gives 0.2, and the amount reaches 1 at 800.
    return static_cast<float> (std::clamp ((d - 50) * 0.0013333333333333333, 0.0, 1.0));
}

void densityKicks (Build& b, float a) noexcept
{
    // Up to three kicks per bar, falling to one as the balance rises to 1. Amount 0.5 at balance 0
    // gives 1.5, rounded to 2.
    const double t = b.balance > 0.0f ? 3.0 - 2.0 * b.balance : 3.0;
    const int perBar = roundToInt (a * t);
    if (perBar <= 0 || b.n % b.B != 0)
        return;
    int32_t* carried = b.w.nearest[0];
    // Filled before any kick is added, so new kicks copy only the plain kicks already in the
    // pattern. Without one, every entry is -1 and nothing is added.
    nearestEarlier (b, carried,
                    [&] (int s)
                    { return b.hasFirst (s) && b.firstRole (s) == 0 && b.fp.accent[s] == 0 ? b.fp.markerRef[s] : -1; });
    // A fixed order of preference over the sixteenths after the downbeat; a higher density keeps
    // the earlier choices and adds to them.
    static constexpr int order[15] = { 7, 6, 1, 15, 3, 13, 9, 11, 5, 14, 2, 10, 12, 4, 8 };
    for (int bar = 0; bar < wholeBars (b); ++bar)
    {
        int added = 0;
        for (int k : order)
        {
            if (added >= perBar)
                break;
            const int s = sixteenthStep (b, bar, k);
            if (b.w.removed[s] || carried[s] < 0)
                continue;
            const int role = b.firstRole (s);
            const bool ghost = b.hasFirst (s) && b.fp.accent[s] == 2 && role == 1;
            // A kick may take an empty step or go in front of a hat or ghost snare, which moves
            // into the grid. Any other first event keeps its place.
            if (b.hasFirst (s) && ! ghost && role != 2)
                continue;
            b.pushFirstIntoGrid (s);
            Hit h;
            h.marker = carried[s];
            b.setHit (s, -1, h);
            b.fp.time[s] = b.gridTime (s);
            ++added;
        }
    }
}

void densityGhosts (Build& b, float a) noexcept
{
    if (! (a > 0.0f))
        return;
    // True when the freeze grid neither divides 16 nor is a multiple of it: 12 or 24 steps per bar
    // qualify, 8 or 32 do not. Ghosts then follow the freeze step instead of the sixteenth.
    const bool tripletSteps = b.F % 16 != 0 && 16 % b.F != 0 && b.B % b.F == 0;
    const int hatStep = tripletSteps ? b.G : b.U;
    int32_t* list = b.w.list;
    int count = 0;
    for (int s = 0; s < b.n; ++s)
        if ((s % b.B) % hatStep == 0 && ! b.w.removed[s] && ! b.hasFirst (s))
            list[count++] = s;
    // Only when no empty step is left may ghosts go in front of hats, and then just of those with
    // accent 1 or placed by the shuffle.
    const bool hatCandidates = count == 0;
    if (hatCandidates)
        for (int s = 0; s < b.n; ++s)
            if ((s % b.B) % hatStep == 0 && ! b.w.removed[s] && b.firstRole (s) == 2
                && (b.fp.accent[s] == 1 || b.w.shufflePlaced[s]))
                list[count++] = s;
    if (count == 0)
        return;

    const int beat = 4 * b.U;
    for (int k = 0; k < count; ++k)
    {
        const int s = list[k];
        const int next = (s + hatStep) % b.n;
        int rank = 2;
        // Best are steps leading straight into a plain hit on a beat, then the eighth between two
        // beats, then the rest.
        if ((next % b.B) % beat == 0 && b.hasFirst (next) && b.fp.accent[next] == 0)
            rank = 0;
        else if (hatStep == b.U && (s % b.B) % beat == 2 * b.U)
            rank = 1;
        // Packs rank, bar position and step into one integer, so a plain sort orders by all three
        // and the remainder gives the step back. Step 19 of 16-step bars with rank 0 becomes 3 *
        // maxPatternSteps + 19. Equal positions of different bars are thus taken before the next
        // position.
        b.w.keys[k] = (static_cast<int64_t> (rank) * maxPatternSteps + s % b.B) * maxPatternSteps + s;
    }
    std::sort (b.w.keys, b.w.keys + count);
    for (int k = 0; k < count; ++k)
        list[k] = static_cast<int32_t> (b.w.keys[k] % maxPatternSteps);
    const int take = std::min (roundToInt (count * a), count);

    int32_t* source = b.w.nearest[0];
    if (! hatCandidates)
    {
        nearestEarlier (b, source, [&] (int s) { return b.fp.markerRef[s]; });
    }
    else
    {
        bool anyPlainSnare = false;
        for (int s = 0; s < b.n && ! anyPlainSnare; ++s)
            anyPlainSnare = b.firstRole (s) == 1 && b.fp.accent[s] == 0;
        // Ghosts in front of hats copy plain snares, or plain kicks if no step has a plain snare
        // as its first event.
        const int role = anyPlainSnare ? 1 : 0;
        nearestEarlier (
            b, source, [&] (int s) { return b.firstRole (s) == role && b.fp.accent[s] == 0 ? b.fp.markerRef[s] : -1; });
    }
    int32_t* balanced = b.w.nearest[1];
    if (b.balance != 0.0f)
    {
        const bool positive = b.balance > 0.0f;
        nearestEarlier (b, balanced,
                        [&] (int s)
                        {
                            for (int slot = -1; slot < b.rowCount (s); ++slot)
                            {
                                const Hit h = b.hit (s, slot);
                                const int role = b.markerRole (h.marker);
                                if (h.marker >= 0
                                    && (positive ? role == 2 && h.accent != 2 : role == 0 && h.accent == 0))
                                    return h.marker;
                            }
                            return int32_t { -1 };
                        });
    }
    const int32_t styleGhost =
        b.fp.styleHitMarkers[3] >= 0 && b.fp.styleHitMarkers[3] < b.m ? b.fp.styleHitMarkers[3] : -1;
    const float absBalance = std::abs (b.balance);
    // markers first, then placement, so that a new ghost never feeds a later one
    for (int k = 0; k < take; ++k)
    {
        const int s = list[k];
        int32_t marker = styleGhost >= 0 ? styleGhost : source[s];
        // Spreads the balanced share evenly: a ghost takes the balanced marker when the rounded
        // running total goes up. At 0.5 the totals are 1, 1, 2, 2, so ghosts 0 and 2 take it.
        if (b.balance != 0.0f && roundToInt ((k + 1) * absBalance) != roundToInt (k * absBalance) && balanced[s] >= 0)
        {
            marker = balanced[s];
            // These steps already have a hat, so no second one is added; -1 makes the placement
            // loop pass them by.
            if (b.balance > 0.0f && hatCandidates)
                marker = -1;
        }
        b.w.carried[k] = marker;
    }
    for (int k = 0; k < take; ++k)
    {
        const int s = list[k];
        if (b.w.carried[k] < 0)
            continue;
        b.pushFirstIntoGrid (s);
        Hit h;
        h.marker = b.w.carried[k];
        h.accent = 2;
        b.setHit (s, -1, h);
        b.fp.time[s] = b.gridTime (s);
    }
}

void resolveOpenHats (Build& b) noexcept
{
    for (int s = 0; s < b.n; ++s)
    {
        bool hat = false;
        for (int slot = -1; slot < b.rowCount (s) && ! hat; ++slot)
        {
            const Hit h = b.hit (s, slot);
            // A ghost hat alone does not open a step. Roles are read here before any substitution.
            hat = h.marker >= 0 && b.markerRole (h.marker) == 2 && h.accent != 2;
        }
        b.fp.openHat[s] = hat && openSource (b, s) ? 1 : 0;
    }
}

int firstMarker (const Build& b, int role, bool plainOnly, bool skipGhosts) noexcept
{
    for (int s = 0; s < b.n; ++s)
        for (int slot = -1; slot < b.rowCount (s); ++slot)
        {
            const Hit h = b.hit (s, slot);
            if (h.marker < 0 || b.markerRole (h.marker) != role)
                continue;
            if ((plainOnly && h.accent != 0) || (skipGhosts && h.accent == 2))
                continue;
            return h.marker;
        }
    return -1;
}

void substitutions (Build& b) noexcept
{
    auto* v = b.fp.variation.get();
    // Needs at least two whole bars, because only every second bar is changed and the first stays
    // as the reference.
    const bool alternates = b.st.swayActive != 0 && v != nullptr && v->anyChange;
    if (! (b.level >= 7 || alternates) || b.B % 16 != 0 || wholeBars (b) < 2)
        return;
    const int32_t plainKick = firstMarker (b, 0, true, false);
    const int32_t plainSnare = firstMarker (b, 1, true, false);
    const int32_t hat = firstMarker (b, 2, false, true);
    const int32_t firstOfRole[3] = { plainKick, plainSnare, hat };

    if (alternates)
    {
        for (int r = 0; r < 3; ++r)
            b.w.roleMarkerCount[r] = 0;
        // Filled in ascending marker order, which the binary search further down relies on.
        for (int32_t x = 0; x < b.m; ++x)
        {
            const int r = b.markerRole (x);
            if (r >= 0 && r <= 2 && b.strength (x) > 0.0f && b.w.roleMarkerCount[r] < maxFreezeMarkers)
                b.w.roleMarkers[r][b.w.roleMarkerCount[r]++] = x;
        }
    }

    int listCount = 0;
    if (b.level == 8 || b.level == 10)
    {
        for (int32_t x = 0; x < b.m && listCount < maxFreezeMarkers; ++x)
        {
            if (! (b.strength (x) > 0.0f) || x == plainKick || x == plainSnare || x == hat || x == b.fp.openHatMarker)
                continue;
            bool styleHit = false;
            for (int32_t h : b.fp.styleHitMarkers)
                styleHit = styleHit || h == x;
            if (! styleHit)
                b.w.markers[listCount++] = x;
        }
        // Seeded by level and style alone, so the variation amount does not alter the order.
        PatternRandom random (static_cast<int64_t> (b.level) * 104729 + static_cast<int64_t> (b.style) * 7919 + 9001);
        random.shuffle (b.w.markers, listCount);
    }

    for (int bar = 1; bar < wholeBars (b); bar += 2)
    {
        // Both counters restart in each bar, so every changed bar begins the same sequence again.
        int cursor = 0;
        int hatNumber = 0;
        const int start = barStart (b, bar);
        for (int s = start; s < start + b.B; ++s)
        {
            for (int slot = -1; slot < b.rowCount (s); ++slot)
            {
                Hit h = b.hit (s, slot);
                const int role = b.markerRole (h.marker);
                if (h.marker < 0 || role < 0 || role > 2)
                    continue;
                int32_t marker = h.marker;
                if (b.level == 7 || b.level == 10)
                {
                    // Kicks and snares trade markers; if the pattern has no plain hit of the other
                    // role, the hit keeps its own.
                    if (role == 0 && plainSnare >= 0)
                        marker = plainSnare;
                    else if (role == 1 && plainKick >= 0)
                        marker = plainKick;
                }
                if ((b.level == 8 || b.level == 10) && role == 2 && listCount > 0)
                    marker = b.w.markers[cursor++ % listCount];
                if (alternates)
                {
                    const int c = v->alternate (role)[s];
                    // The alternate is chosen within the role of the marker after the exchange
                    // above, while the choice number still comes from the hit's original role.
                    const int newRole = b.markerRole (marker);
                    if (c >= 1 && c <= 3 && newRole >= 0 && newRole <= 2)
                    {
                        const int32_t* list = b.w.roleMarkers[newRole];
                        const int listSize = b.w.roleMarkerCount[newRole];
                        const int32_t skipA = firstOfRole[newRole], skipB = marker;
                        auto listed = [&] (int32_t x)
                        { return x >= 0 && std::binary_search (list, list + listSize, x); };
                        // Counts the markers left after leaving out the role's main marker and the
                        // current one, each only if listed and once if they are the same. For 2,
                        // 5, 8, 11 without 2 and 5 the count is 2, so choice 1 gives 8, choice 2
                        // gives 11 and choice 3 wraps to 8.
                        const int count =
                            listSize - (listed (skipA) ? 1 : 0) - (skipB != skipA && listed (skipB) ? 1 : 0);
                        if (count > 0)
                        {
                            int k = (c - 1) % count;
                            for (int j = 0; j < listSize; ++j)
                            {
                                const int32_t x = list[j];
                                if (x == skipA || x == skipB)
                                    continue;
                                if (k-- == 0)
                                {
                                    marker = x;
                                    break;
                                }
                            }
                        }
                    }
                }
                if (marker != h.marker)
                {
                    h.marker = marker;
                    // Keeps the role from before the change; mergeDuplicates uses it to tell a
                    // replaced hat from an original one.
                    h.substituteRole = static_cast<int8_t> (role);
                }
                // Goes by the original role: hats climb 1..8 and start over at the ninth, snares
                // get -7 and kicks 0.
                if (b.level == 9 || b.level == 10)
                    h.pitchStep = static_cast<int8_t> (role == 2 ? 1 + (hatNumber++ % 8) : role == 1 ? -7 : 0);
                else
                    h.pitchStep = 0;
                b.setHit (s, slot, h);
            }
        }
    }
}

void mergeDuplicates (Build& b) noexcept
{
    const bool useOpenMarker = b.st.shuffleWidthPercent >= 1 && b.fp.openHatMarker >= 0;
    Hit hits[rhythmGridRows + 1];
    bool alive[rhythmGridRows + 1];
    for (int s = 0; s < b.n; ++s)
    {
        const int rows = b.rowCount (s);
        if (! b.hasFirst (s) || rows == 0)
            continue;
        const int count = rows + 1;
        for (int k = 0; k < count; ++k)
        {
            hits[k] = b.hit (s, k - 1);
            alive[k] = true;
        }
        auto openLike = [&] (int k) {
            // An unreplaced hat on an open step counts as the open-hat marker, so it can duplicate
            // a hit whose own marker differs.
            return useOpenMarker && b.fp.openHat[s] && hits[k].substituteRole == -1
                   && b.markerRole (hits[k].marker) == 2;
        };
        auto countsAs = [&] (int k) { return openLike (k) ? b.fp.openHatMarker : hits[k].marker; };
        bool changed = false;
        for (int vi = 0; vi < count; ++vi)
        {
            for (int d = vi + 1; d < count && alive[vi]; ++d)
            {
                if (! alive[d] || countsAs (vi) != countsAs (d))
                    continue;
                changed = true;
                const bool vOpen = openLike (vi), dOpen = openLike (d);
                // When an open hat meets a hit that has the open-hat marker itself, the later,
                // explicit hit stays and the open one goes.
                if (vOpen && ! dOpen)
                {
                    alive[vi] = false;
                    break;
                }
                // Otherwise the earlier slot stays, but a plain duplicate passes on its accent and
                // data, so merging never weakens a plain hit.
                if (! vOpen && ! dOpen && hits[d].accent == 0 && hits[vi].accent != 0)
                {
                    hits[vi].accent = 0;
                    hits[vi].stepValue = hits[d].stepValue;
                    hits[vi].cellIndex = hits[d].cellIndex;
                    hits[vi].substituteRole = hits[d].substituteRole;
                    hits[vi].pitchStep = hits[d].pitchStep;
                }
                alive[d] = false;
            }
        }
        if (! changed)
            continue;
        // Closes the gaps: the first survivor becomes the first event and the others fill the rows
        // from 0. The rows left over are cleared, since an empty row marks the end.
        int out = -1;
        for (int k = 0; k < count; ++k)
            if (alive[k])
                b.setHit (s, out++, hits[k]);
        for (; out < rhythmGridRows; ++out)
            b.setHit (s, out, Hit {});
    }
}
} // namespace

void runFills (Build& b) noexcept
{
    if ((b.style == 7 || b.style == 8) && b.userSlices)
    {
        if (b.level >= 1)
            userSliceSwaps (b);
        return;
    }
    // The drum fills address sixteenths as whole steps, hence the test for a bar length divisible
    // by 16.
    if (! b.drum || b.B % 16 != 0 || ! (b.level >= 1 || b.st.swayActive != 0))
        return;
    findPatternMarkers (b);
    if (b.level >= 1 && b.level <= 6)
        for (int bar = 0; bar < wholeBars (b); ++bar)
            barFill (b, bar);
    auto* v = b.fp.variation.get();
    const bool sway = b.st.swayActive != 0 && v != nullptr;
    if (sway)
    {
        // Nudges work on the bars as filled, the clean-up then corrects kicks wherever they ended
        // up, and alternates are marked last so that the flags match the final positions.
        markNudges (b, *v);
        applyNudges (b, *v);
    }
    kickCleanUp (b);
    if (sway)
        markAlternates (b, *v);
}

void runUserSliceAddedHits (Build& b, PatternRandom& random) noexcept
{
    int32_t* list = b.w.list;
    for (int bar = 0; bar < wholeBars (b); ++bar)
    {
        const int start = barStart (b, bar);
        int count = 0;
        for (int s = start; s < start + b.B; ++s)
        {
            if (b.w.removed[s])
                continue;
            // A hat with accent 1 can give way only if its grid has a free row to take it.
            const bool weakHat = b.firstRole (s) == 2 && b.fp.accent[s] == 1 && b.rowCount (s) < rhythmGridRows;
            if (! b.hasFirst (s) || weakHat)
                list[count++] = s;
        }
        if (count == 0)
            continue;
        std::sort (list, list + count,
                   [&] (int32_t x, int32_t y)
                   {
                       const int kx = b.metricSortKey (x), ky = b.metricSortKey (y);
                       return kx != ky ? kx > ky : x < y;
                   });
        int order[3];
        preferredRoleOrder (b, random, order);
        int32_t marker = -1;
        for (int role : order)
        {
            const int replacements = b.countReplacements (-1, role);
            // The random number is drawn only for the role that has markers, so empty roles use up
            // none.
            if (replacements > 0)
            {
                marker = b.nthReplacement (-1, role, random.index (replacements));
                break;
            }
        }
        // Ends the whole pass, not just this bar.
        if (marker < 0)
            return;
        // Needs a level of at least 1. Level 5 with three candidates picks entry 1.
        const int s = list[(b.level - 1) % count];
        int16_t cell = -1;
        bool found = false;
        // Takes the cell index of the nearest earlier hit with the same marker. The search does
        // not wrap, so a marker not heard before keeps -1.
        for (int j = s - 1; j >= 0 && ! found; --j)
            for (int slot = -1; slot < b.rowCount (j) && ! found; ++slot)
            {
                const Hit h = b.hit (j, slot);
                if (h.marker == marker)
                {
                    cell = h.cellIndex;
                    found = true;
                }
            }
        b.pushFirstIntoGrid (s);
        Hit h;
        h.marker = marker;
        h.accent = 1;
        h.cellIndex = cell;
        b.setHit (s, -1, h);
        b.fp.time[s] = b.gridTime (s);
        b.w.fillAdded[s] = 1;
    }
}

void runFinalDrumPasses (Build& b) noexcept
{
    if (b.B % 16 == 0)
    {
        const float a = densityAmount (b);
        densityKicks (b, a);
        densityGhosts (b, a);
    }
    resolveOpenHats (b);
    b.fp.openHatMarker = -1;
    // The lengths are used only if there is one for each onset. A valid style marker overrides the
    // result.
    if (static_cast<int> (b.lengths->size()) == b.onsetCount)
        b.fp.openHatMarker = chooseLongestHatMarker (*b.classes, *b.strengths, *b.purities, *b.lengths);
    if (b.fp.styleHitMarkers[4] >= 0 && b.fp.styleHitMarkers[4] < b.m)
        b.fp.openHatMarker = b.fp.styleHitMarkers[4];
    substitutions (b);
    mergeDuplicates (b);
}
} // namespace granular::freeze_detail
