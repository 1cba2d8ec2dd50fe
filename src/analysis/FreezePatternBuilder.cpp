/*
 * Turns a track's step pattern into the freeze pattern it plays. buildRhythmPattern resets the
 * result, fills a Build with inputs and derived sizes, copies and snaps the steps, adds timing
 * jitter, then runs the reshaping stages the settings ask for in a fixed order. A step holds one
 * first event (slot -1) plus grid rows packed from 0, and the stages change them through hit,
 * setHit, promote and addFillEvent. Stages talk to each other through the scratch marks for
 * protected, removed and fill-added steps, so protectSteps has to run before them. Random choices
 * are seeded from the settings, so equal inputs draw the same numbers.
 */
#include "analysis/FreezeBuild.h"
#include "analysis/PatternRandom.h"

#include "core/TrackPattern.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace granular
{
namespace freeze_detail
{
namespace
{
constexpr int metricDivisors[] = { 2, 3, 4, 6, 8, 12, 16, 24, 32, 48, 64 };
// Empty arrays that Build points at until an analysis is supplied; the size checks in markerRole
// and strength then find nothing, and no null test is needed.
const std::vector<uint8_t> noClasses;
const std::vector<float> noFloats;
const std::vector<int32_t> noInts;

int roundToInt (double x) noexcept { return static_cast<int> (std::round (x)); }
} // namespace

// Counts the listed divisions of the cycle whose grid passes through step i, so a higher result
// means a stronger beat. In a cycle of 16 the divisors 2, 4, 8 and 16 apply: steps 0 and 8 score
// 4, step 4 scores 3, step 2 scores 2 and step 1 scores 1. A cycle with none of the divisors, such
// as 5, gives 0 everywhere.
int Build::metricWeight (int i) const noexcept
{
    const int c = cycle;
    if (c < 1)
        return 0;
    // The double remainder keeps the position in 0..c-1 for a negative i too.
    const int p = ((i % c) + c) % c;
    int weight = 0;
    for (int d : metricDivisors)
        if (d <= c && c % d == 0 && p % (c / d) == 0)
            ++weight;
    return weight;
}

// Ranks steps even where metricWeight is flat: with no usable divisor, as in a cycle of 5, even
// steps get 1 and odd steps 0.
int Build::metricSortKey (int i) const noexcept
{
    const int c = cycle;
    bool anyDivisor = false;
    for (int d : metricDivisors)
        anyDivisor = anyDivisor || (d <= c && c % d == 0);
    if (! anyDivisor)
        return i % 2 == 0 ? 1 : 0;
    return metricWeight (i);
}

// With user slices two number ranges share one field: values from analysisMarkerBase up are onsets
// and take their analysis class, while values below m are the slices themselves and count as role
// 0. Without user slices the marker indexes the classes directly. Anything out of range gives -1.
int Build::markerRole (int32_t marker) const noexcept
{
    if (marker < 0)
        return -1;
    if (userSlices)
    {
        if (marker >= analysisMarkerBase)
        {
            const int32_t index = marker - analysisMarkerBase;
            return index < onsetCount && index < static_cast<int> (classes->size())
                       ? (*classes)[static_cast<size_t> (index)]
                       : -1;
        }
        return marker < m ? 0 : -1;
    }
    return marker < m && marker < static_cast<int> (classes->size()) ? (*classes)[static_cast<size_t> (marker)] : -1;
}

// Takes a plain onset index without the analysisMarkerBase offset; an index outside the array
// counts as strength 0.
float Build::strength (int32_t analysisMarker) const noexcept
{
    return analysisMarker >= 0 && analysisMarker < static_cast<int> (strengths->size())
               ? (*strengths)[static_cast<size_t> (analysisMarker)]
               : 0.0f;
}

// Stops at the first negative marker, so rows must stay packed from 0: a hit behind a gap would
// not be counted.
int Build::rowCount (int s) const noexcept
{
    int r = 0;
    while (r < rhythmGridRows && fp.grid->event[r][s] >= 0)
        ++r;
    return r;
}

Hit Build::hit (int s, int slot) const noexcept
{
    Hit h;
    if (slot < 0)
    {
        h.marker = fp.markerRef[s];
        h.accent = fp.accent[s];
        h.stepValue = fp.stepValue[s];
        h.cellIndex = fp.cellIndex[s];
        h.substituteRole = fp.substituteRole[s];
        h.pitchStep = fp.pitchStep[s];
    }
    else
    {
        h.marker = fp.grid->event[slot][s];
        h.accent = fp.grid->accent[slot][s];
        h.stepValue = fp.grid->stepValue[slot][s];
        h.cellIndex = fp.grid->cellIndex[slot][s];
        h.substituteRole = fp.gridExtras->substituteRole[slot][s];
        h.pitchStep = fp.gridExtras->pitchStep[slot][s];
    }
    return h;
}

// Writes one slot only. The step's time and its fillAdded mark are left alone, so a caller that
// puts a new first event in place has to set those itself.
void Build::setHit (int s, int slot, const Hit& h) noexcept
{
    if (slot < 0)
    {
        fp.markerRef[s] = h.marker;
        fp.accent[s] = h.accent;
        fp.stepValue[s] = h.stepValue;
        fp.cellIndex[s] = h.cellIndex;
        fp.substituteRole[s] = h.substituteRole;
        fp.pitchStep[s] = h.pitchStep;
    }
    else
    {
        fp.grid->event[slot][s] = h.marker;
        fp.grid->accent[slot][s] = h.accent;
        fp.grid->stepValue[slot][s] = h.stepValue;
        fp.grid->cellIndex[slot][s] = h.cellIndex;
        fp.gridExtras->substituteRole[slot][s] = h.substituteRole;
        fp.gridExtras->pitchStep[slot][s] = h.pitchStep;
    }
}

// Moves the later rows down by one and blanks the last used row, which keeps the packing rowCount
// depends on.
void Build::removeRow (int s, int r) noexcept
{
    const int count = rowCount (s);
    if (r < 0 || r >= count)
        return;
    for (int k = r; k + 1 < count; ++k)
        setHit (s, k, hit (s, k + 1));
    setHit (s, count - 1, Hit {});
}

// Drops the first event and puts row 0 in its place, or leaves the step empty when there are no
// rows. The time returns to the grid because the stored one belonged to the dropped event.
void Build::promote (int s) noexcept
{
    fp.time[s] = gridTime (s);
    w.fillAdded[s] = 0;
    if (rowCount (s) == 0)
    {
        setHit (s, -1, Hit {});
        return;
    }
    setHit (s, -1, hit (s, 0));
    removeRow (s, 0);
}

bool Build::appendRow (int s, const Hit& h) noexcept
{
    const int r = rowCount (s);
    if (r >= rhythmGridRows || h.marker < 0)
        return false;
    setHit (s, r, h);
    return true;
}

void Build::pushFirstIntoGrid (int s) noexcept
{
    if (hasFirst (s))
        appendRow (s, hit (s, -1)); // a full grid drops it
    setHit (s, -1, Hit {});
    w.fillAdded[s] = 0;
}

bool Build::hasRole (int s, int role, int accentWanted) const noexcept
{
    return findSlot (s, role, accentWanted) != -2;
}

// Returns -1 for the first event, a row number for a grid hit and -2 for no match, so callers must
// compare with -2 and not test for a negative value. A negative accentWanted accepts any accent.
int Build::findSlot (int s, int role, int accentWanted) const noexcept
{
    auto matches = [&] (int32_t marker, int accentValue)
    { return marker >= 0 && (accentWanted < 0 || accentValue == accentWanted) && markerRole (marker) == role; };
    if (matches (fp.markerRef[s], fp.accent[s]))
        return -1;
    for (int r = 0; r < rhythmGridRows; ++r)
    {
        const int32_t marker = fp.grid->event[r][s];
        if (marker < 0)
            break;
        if (matches (marker, fp.grid->accent[r][s]))
            return r;
    }
    return -2;
}

// Adds a marker to a step without doubling it. If the marker is already there, a plain add (accent
// 0) lifts the existing hit to plain and a weaker add changes nothing. Otherwise it becomes the
// first event of an empty step or goes into the next free row.
void Build::addFillEvent (int s, int32_t marker, uint8_t accent) noexcept
{
    if (marker < 0 || s < 0 || s >= n)
        return;
    if (fp.markerRef[s] == marker)
    {
        if (accent == 0)
        {
            fp.accent[s] = 0;
            w.fillAdded[s] = 0;
        }
        return;
    }
    const int rows = rowCount (s);
    for (int r = 0; r < rows; ++r)
    {
        if (fp.grid->event[r][s] == marker)
        {
            if (accent == 0)
                fp.grid->accent[r][s] = 0;
            return;
        }
    }
    Hit h;
    h.marker = marker;
    h.accent = accent;
    if (! hasFirst (s))
    {
        setHit (s, -1, h);
        fp.time[s] = gridTime (s);
        w.fillAdded[s] = accent != 0 ? 1 : 0;
        // eventCount counts steps that have a first event, so hits appended to the grid below
        // don't raise it.
        ++eventCount;
        return;
    }
    appendRow (s, h);
}

// Moves the plain kick of one step to another and settles what is left behind. With swapBack an
// accented kick on the target returns to the source; with hatFill a source left empty on a
// multiple of G gets a weak hat. Nothing happens when the source has no kick of accent 0.
void Build::moveKick (int from, int to, bool swapBack, bool hatFill) noexcept
{
    if (from < 0 || from >= n || to < 0 || to >= n || from == to)
        return;
    const int slot = findSlot (from, 0, 0);
    if (slot == -2)
        return;
    const Hit kick = hit (from, slot);
    if (slot < 0)
        promote (from);
    else
        removeRow (from, slot);

    Hit accented;
    bool haveAccented = false;
    if (swapBack)
    {
        // Takes at most one accented kick off the target before the plain one arrives. This comes
        // first because promote can change which event leads the target, and that decides the case
        // below.
        for (int r = -1; r < rhythmGridRows && ! haveAccented; ++r)
        {
            if (r >= 0 && r >= rowCount (to))
                break;
            const Hit h = hit (to, r);
            if (h.marker >= 0 && markerRole (h.marker) == 0 && h.accent != 0)
            {
                accented = h;
                haveAccented = true;
                if (r < 0)
                    promote (to);
                else
                    removeRow (to, r);
            }
        }
    }

    const bool fromOnGrid = G > 0 && from % G == 0;
    const int toRole = firstRole (to);
    Hit plainKick;
    plainKick.marker = kick.marker;
    if (! hasFirst (to) || toRole == 0)
    {
        addFillEvent (to, kick.marker, 0);
    }
    else if (toRole == 2 && ! hasFirst (from) && fromOnGrid)
    {
        // The target's leading hat and the kick trade places: the hat fills the emptied source,
        // and the kick leads the target without using up a grid row.
        Hit hat = hit (to, -1);
        hat.substituteRole = -1;
        hat.pitchStep = 0;
        setHit (from, -1, hat);
        fp.time[from] = gridTime (from);
        setHit (to, -1, plainKick);
        fp.time[to] = gridTime (to);
        w.fillAdded[to] = 0;
    }
    else
    {
        pushFirstIntoGrid (to);
        setHit (to, -1, plainKick);
        fp.time[to] = gridTime (to);
    }

    if (haveAccented)
        addFillEvent (from, accented.marker, accented.accent);
    else if (hatFill && ! hasFirst (from) && fromOnGrid)
        addFillEvent (from, hatMarker, 1);
}

// Says whether a marker may be picked as a replacement. Style 8 with user slices needs one of the
// first 16 sequence rows that is audible and has at least one hit; a muted row is refused even
// when soloed. Other user slices all qualify, and analysis markers need positive strength.
bool Build::allowedMarker (int32_t x) const noexcept
{
    if (x < 0 || x >= m)
        return false;
    if (style == 8 && userSlices)
    {
        if (sequence == nullptr || x >= 16)
            return false;
        const int rows = std::min (m, 16);
        bool anySolo = false;
        for (int i = 0; i < rows; ++i)
            anySolo = anySolo || sequence->rowSolo[i];
        if (sequence->rowMute[x] || (anySolo && ! sequence->rowSolo[x]))
            return false;
        for (int k = 0; k < 16; ++k)
            if (sequence->hitLength[x][k] != 0)
                return true;
        return false;
    }
    if (userSlices)
        return true;
    return strength (x) > 0.0f;
}

int Build::countReplacements (int32_t replaced, int role) const noexcept
{
    int count = 0;
    for (int32_t x = 0; x < m; ++x)
        if (x != replaced && allowedMarker (x) && (role < 0 || markerRole (x) == role))
            ++count;
    return count;
}

// Uses the same test as countReplacements, so any k from 0 to that count minus 1 finds a marker. k
// drops only on a match: with k = 1 the first match is passed over and the second returned.
int32_t Build::nthReplacement (int32_t replaced, int role, int k) const noexcept
{
    for (int32_t x = 0; x < m; ++x)
        if (x != replaced && allowedMarker (x) && (role < 0 || markerRole (x) == role) && k-- == 0)
            return x;
    return -1;
}

namespace
{
// Drops every hit marked -2: grid rows close up; a marked first event is replaced
// by the first remaining row (the step is removed when nothing is left).
void compactMarked (Build& b, int s) noexcept
{
    // Here -1 ends the rows while -2 marks a hole. Rows A, -2, C become A, C, C, and the second
    // loop then blanks the stale last C.
    int out = 0;
    for (int r = 0; r < rhythmGridRows; ++r)
    {
        const int32_t e = b.fp.grid->event[r][s];
        if (e == -1)
            break;
        if (e == -2)
            continue;
        if (out != r)
            b.setHit (s, out, b.hit (s, r));
        ++out;
    }
    for (int r = out; r < rhythmGridRows && b.fp.grid->event[r][s] != -1; ++r)
        b.setHit (s, r, Hit {});
    // Runs after the rows are packed, since promote relies on rowCount, which would stop at a -2
    // in row 0 and miss the hits behind it.
    if (b.fp.markerRef[s] == -2)
    {
        b.promote (s);
        if (! b.hasFirst (s))
            b.w.removed[s] = 1;
    }
}

void copyAndSnap (Build& b) noexcept
{
    auto& fp = b.fp;
    const auto& sp = b.sp;
    fp.stepCount = b.n;
    for (int r = 0; r < rhythmGridRows; ++r)
    {
        std::memcpy (fp.grid->event[r], sp.grid->event[r], sizeof (int32_t) * static_cast<size_t> (b.n));
        std::memcpy (fp.grid->accent[r], sp.grid->accent[r], static_cast<size_t> (b.n));
        std::memcpy (fp.grid->stepValue[r], sp.grid->stepValue[r], static_cast<size_t> (b.n));
        std::memcpy (fp.grid->cellIndex[r], sp.grid->cellIndex[r], sizeof (int16_t) * static_cast<size_t> (b.n));
    }
    for (int i = 0; i < b.n; ++i)
    {
        fp.markerRef[i] = sp.markerRef[i];
        fp.stepValue[i] = sp.stepValue[i];
        fp.cellIndex[i] = sp.cellIndex[i];
        const double g = i * b.L;
        if (sp.markerRef[i] < 0)
        {
            fp.time[i] = g;
            continue;
        }
        fp.accent[i] = sp.accent[i];
        // A start time that isn't finite falls back to the grid position.
        double s = std::isfinite (sp.startTime[i]) ? sp.startTime[i] : g;
        // Measures the offset the short way round the loop. With T = 16000, a start of 15900 for
        // step 0 becomes -100; at snap 0.5 that gives -50, wrapped below to 15950. Without this
        // the hit would be pulled to 7950, the middle of the loop.
        if (s - g > b.T * 0.5)
            s -= b.T;
        else if (g - s > b.T * 0.5)
            s += b.T;
        double t = s + b.snap * (g - s);
        if (t < 0.0)
            t += b.T;
        else if (t >= b.T)
            t -= b.T;
        fp.time[i] = t;
    }
}

// Gives each step a signed offset factor that shrinks on strong beats. In a cycle of 16, weight 4
// leaves a scale of 0.25 and weight 1 leaves 0.8125.
void timingJitter (Build& b) noexcept
{
    PatternRandom random (b.V * 1000003 + 4242);
    // The floor of 1 avoids a division by zero for cycles where every weight is 0.
    const double w0 = std::max (1, b.metricWeight (0));
    for (int i = 0; i < b.n; ++i)
    {
        const float u = random.uniform();
        const double scale = std::clamp (1.0 - 0.75 * b.metricWeight (i) / w0, 0.0, 1.0);
        b.fp.timingJitter[i] = static_cast<float> ((2.0 * u - 1.0) * scale);
    }
}

bool isAnalysisSnare (const Build& b, int32_t marker) noexcept
{
    if (b.markerRole (marker) != 1)
        return false;
    return b.userSlices ? marker >= analysisMarkerBase : true;
}

// Marks the steps that later stages must not move, swap or thin, and counts events and kicks for
// their budgets. Off treats the whole pattern as one segment and gives up protection as down
// rises: the snare above 0.8, the opening kick above 0.9. Other styles protect within each bar.
void protectSteps (Build& b) noexcept
{
    const bool off = b.style == 0;
    const int segmentLength = off ? b.n : b.B;
    const int segments = off ? 1 : b.bars;
    for (int seg = 0; seg < segments; ++seg)
    {
        const int start = seg * segmentLength;
        const int end = std::min (b.n, start + segmentLength);
        if ((! off || b.down <= 0.9f) && b.firstRole (start) == 0)
            b.w.isProtected[start] = 1;
        if (off && b.down > 0.8f)
            continue;
        int best = -1, bestWeight = -1;
        for (int i = start; i < end; ++i)
        {
            if (! b.hasFirst (i) || ! isAnalysisSnare (b, b.fp.markerRef[i]))
                continue;
            const int weight = b.metricWeight (i);
            // The strict comparison keeps the earliest snare on a tie. With snares on 4 and 12 of
            // a 16-step bar, both of weight 3, Off protects only step 4; the other styles go on to
            // protect both.
            if (weight > bestWeight)
            {
                best = i;
                bestWeight = weight;
            }
        }
        if (best < 0)
            continue;
        b.w.isProtected[best] = 1;
        if (off)
            continue;
        for (int i = start; i < end; ++i)
            if (b.hasFirst (i) && isAnalysisSnare (b, b.fp.markerRef[i]) && b.metricWeight (i) == bestWeight)
                b.w.isProtected[i] = 1;
    }
    b.eventCount = 0;
    b.kickCount = 0;
    for (int i = 0; i < b.n; ++i)
    {
        if (! b.hasFirst (i))
            continue;
        ++b.eventCount;
        if (b.firstRole (i) == 0)
            ++b.kickCount;
    }
}

// Swaps the markers of randomly picked unprotected first events for others of the same role, or of
// any role with probability width. Accent, time and grid rows stay as they were.
void shuffleOff (Build& b) noexcept
{
    PatternRandom random (static_cast<int64_t> (b.st.shufflePercent) * 1000003
                          + static_cast<int64_t> (b.st.shuffleWidthPercent) * 7919 + 101);
    int32_t* list = b.w.list;
    int count = 0;
    for (int i = 0; i < b.n; ++i)
        if (! b.w.isProtected[i] && b.hasFirst (i))
            list[count++] = i;
    random.shuffle (list, count);
    // The share is taken of all steps with a first event but capped by the unprotected ones: 10
    // events at 0.5 ask for 5, yet only 3 change if 3 are free.
    const int take = std::min (roundToInt (b.eventCount * b.shuffle), count);
    for (int k = 0; k < take; ++k)
    {
        const int s = list[k];
        const int32_t marker = b.fp.markerRef[s];
        int role = b.markerRole (marker);
        if (b.width > 0.0f && random.uniform() < b.width)
            role = -1;
        const int replacements = b.countReplacements (marker, role);
        if (replacements < 1)
            continue;
        b.fp.markerRef[s] = b.nthReplacement (marker, role, random.index (replacements));
    }
}

} // namespace

// How many steps back displaceOff may look for a free place. Short steps allow more, cycles
// divisible by 3 use 6 or 3 in place of 4 or 2, and a quarter of the cycle is the upper limit: a
// cycle of 8 with steps of 0.125 s gives 2.
int searchDistance (const Build& b) noexcept
{
    const double seconds = b.L / b.sampleRate;
    const int d = b.cycle % 3 != 0 ? (seconds <= 0.2 ? 4 : 2) : (seconds <= 0.12 ? 6 : 3);
    return std::min (std::max (1, b.cycle / 4), d);
}

namespace
{

// Moves unprotected first events back to an empty, metrically weaker step. Kicks are tried first,
// then snares, then hats, in random order within each role.
void displaceOff (Build& b) noexcept
{
    PatternRandom random (static_cast<int64_t> (b.st.variationDownPercent) * 1000003 + 12345);
    int32_t* list = b.w.list;
    int count = 0;
    for (int role = 0; role < 3; ++role)
    {
        const int begin = count;
        for (int i = 0; i < b.n; ++i)
            if (! b.w.isProtected[i] && b.firstRole (i) == role)
                list[count++] = i;
        random.shuffle (list + begin, count - begin);
    }
    // Half the kicks set the budget, reached in full at a down of about 0.6: 8 kicks at 0.3 give 4
    // * 0.5 = 2 moves. Snares and hats spend from the same budget once the kicks have been tried.
    const int wanted = b.down < 0.1f
                           ? 0
                           : std::max (1, roundToInt (std::max (1, b.kickCount / 2)
                                                      * std::min (1.0, 1.6666666 * static_cast<double> (b.down))));
    const int distance = searchDistance (b);
    int moved = 0;
    for (int k = 0; k < count && moved < wanted; ++k)
    {
        const int i = list[k];
        if (! b.hasFirst (i))
            continue;
        const int weight = b.metricWeight (i);
        int target = -1, targetWeight = -1;
        for (int back = 1; back <= distance; ++back)
        {
            const int j = ((i - back) % b.n + b.n) % b.n;
            // The search ends at the first occupied step, so an event never jumps over another; it
            // wraps from step 0 to the end of the pattern.
            if (b.hasFirst (j))
                break;
            const int wj = b.metricWeight (j);
            // Picks the strongest step that is still weaker than the origin. From step 4 (weight
            // 3) in a cycle of 16, with steps 1 to 3 empty, step 2 (weight 2) wins over 3 and 1.
            if (wj < weight && wj > targetWeight)
            {
                target = j;
                targetWeight = wj;
            }
        }
        if (target < 0)
            continue;
        Hit h = b.hit (i, -1);
        h.accent = 0;
        b.setHit (target, -1, h);
        b.fp.time[target] = b.gridTime (target);
        // If the origin had grid hits, the first of them now leads that step; otherwise the step
        // becomes empty.
        b.promote (i);
        ++moved;
    }
}

int totalEvents (const Build& b) noexcept
{
    int total = 0;
    for (int i = 0; i < b.n; ++i)
        total += b.hitCount (i);
    return total;
}

// Thins kicks for a positive balance and hats for a negative one, going on to snares only when
// those run out. Step 0 and protected steps are left alone.
void balanceStage (Build& b) noexcept
{
    PatternRandom random (b.V * 1000003 + static_cast<int64_t> (b.st.balancePercent + 100) * 7919 + 777);
    const int targetRole = b.balance > 0.0f ? 0 : 2;
    int32_t* list = b.w.list;
    int count = 0;
    for (int pass = 0; pass < 2; ++pass)
    {
        const int role = pass == 0 ? targetRole : 1;
        const int begin = count;
        for (int i = 1; i < b.n; ++i)
        {
            if (b.w.isProtected[i])
                continue;
            // Step and slot are packed into one number: the remainder by rhythmGridRows + 1 is 0
            // for the first event and r + 1 for row r. The loops below undo this.
            if (b.hasFirst (i) && b.firstRole (i) == role)
                list[count++] = i * (rhythmGridRows + 1);
            const int rows = b.rowCount (i);
            for (int r = 0; r < rows; ++r)
                if (b.markerRole (b.fp.grid->event[r][i]) == role)
                    list[count++] = i * (rhythmGridRows + 1) + r + 1;
        }
        random.shuffle (list + begin, count - begin);
    }
    // At most two thirds of the candidates go: 9 candidates at a balance of -0.5 give 3. The
    // removal loop also stops early, so that at least 3 hits stay in the pattern.
    const int take = roundToInt (std::abs (b.balance) * (2.0 / 3.0) * count);
    int remaining = totalEvents (b);
    // Hits are marked -2 first and dropped afterwards, which gives the same result
    // as dropping each at once (a dropped first event is replaced by its next hit).
    for (int k = 0; k < take && remaining - 1 > 2; ++k)
    {
        const int s = list[k] / (rhythmGridRows + 1);
        const int slot = list[k] % (rhythmGridRows + 1) - 1;
        if (slot < 0)
            b.fp.markerRef[s] = -2;
        else
            b.fp.grid->event[slot][s] = -2;
        --remaining;
    }
    // A step can appear several times and some may carry no mark because the loop above stopped
    // early; compactMarked leaves a step without marks unchanged.
    for (int k = 0; k < std::min (take, count); ++k)
    {
        const int s = list[k] / (rhythmGridRows + 1);
        compactMarked (b, s);
    }
}

} // namespace

void preferredRoleOrder (const Build& b, PatternRandom& random, int order[3]) noexcept
{
    // snare, hat, kick; with probability |balance| hat, snare, kick (positive) or kick, snare, hat (negative)
    order[0] = 1;
    order[1] = 2;
    order[2] = 0;
    // No number is drawn at zero balance, so the caller's random sequence moves on only when a
    // balance is set.
    if (b.balance != 0.0f && random.uniform() < std::abs (b.balance))
    {
        if (b.balance > 0.0f)
        {
            order[0] = 2;
            order[1] = 1;
            order[2] = 0;
        }
        else
        {
            order[0] = 0;
            order[1] = 1;
            order[2] = 2;
        }
    }
}

namespace
{

// Returns false when no role has replacement markers (the build then ends).
bool thinAndAddOff (Build& b) noexcept
{
    // Thins first events when down is above 0.75, then adds weak hits on empty steps for any down
    // that gives a count.
    PatternRandom random (static_cast<int64_t> (b.st.variationDownPercent) * 1000003 + 54321);
    const int targetRole = b.balance > 0.0f ? 0 : 2;
    if (b.down > 0.75f)
    {
        // Grows from 0 at 0.75 to a quarter of the events at 1: with 16 events, 0.875 removes 2
        // and 1.0 removes 4. The loop stops once 2 hits are left.
        const int wanted = roundToInt (std::max (1, b.eventCount / 4) * 4.0 * (b.down - 0.75));
        int remaining = totalEvents (b);
        for (int k = 0; k < wanted && remaining > 2; ++k)
        {
            const bool prefer = b.balance != 0.0f && random.uniform() < std::abs (b.balance);
            // Makes up to 8 random tries for a removable step. A failed try for the preferred role
            // is repeated without the role; if that fails too, the thinning ends.
            auto draw = [&] (bool preferred)
            {
                for (int tries = 0; tries < 8; ++tries)
                {
                    const int s = random.index (b.n);
                    if (s == 0 || b.w.isProtected[s] || ! b.hasFirst (s))
                        continue;
                    if (preferred && b.firstRole (s) != targetRole)
                        continue;
                    return s;
                }
                return -1;
            };
            int found = draw (prefer);
            if (found < 0 && prefer)
                found = draw (false);
            if (found < 0)
                break;
            remaining -= 1;
            // Only the leading hit goes. A step that ends up empty is marked as removed, so the
            // additions below don't fill it again.
            b.promote (found);
            if (! b.hasFirst (found))
                b.w.removed[found] = 1;
        }
    }
    // A quarter of the steps without an event, scaled by down: 32 steps with 12 events give 5, and
    // 2 of those at 0.4.
    const int additions = roundToInt (std::max (1, (b.n - b.eventCount) / 4) * static_cast<double> (b.down));
    int32_t* list = b.w.list;
    for (int k = 0; k < additions; ++k)
    {
        // The list is rebuilt every round because the last addition filled a step. Steps of weight
        // 0 or 1 come first, and stronger ones are used only when no weak step is free.
        int count = 0;
        for (int i = 0; i < b.n; ++i)
            if (! b.hasFirst (i) && ! b.w.removed[i] && b.metricWeight (i) <= 1)
                list[count++] = i;
        if (count == 0)
            for (int i = 0; i < b.n; ++i)
                if (! b.hasFirst (i) && ! b.w.removed[i])
                    list[count++] = i;
        if (count == 0)
            break;
        const int s = list[random.index (count)];
        int order[3];
        preferredRoleOrder (b, random, order);
        int32_t marker = -1;
        for (int role : order)
        {
            const int replacements = b.countReplacements (-1, role);
            if (replacements > 0)
            {
                marker = b.nthReplacement (-1, role, random.index (replacements));
                break;
            }
        }
        if (marker < 0)
            return false;
        Hit h;
        h.marker = marker;
        h.accent = 1;
        b.setHit (s, -1, h);
        b.fp.time[s] = b.gridTime (s);
    }
    return true;
}

// Brings hits of the analysis's marker pattern back into the rhythm. It collects the steps that
// can take one, ranks them by onset level and applies the top share given by shuffle.
void markerPatternShuffle (Build& b) noexcept
{
    const auto& ms = *b.markerSteps;
    const int cm = ms.stepCount;
    const double stepSeconds = ms.stepLength / b.sampleRate;
    const int g = cm % 3 == 0 ? (stepSeconds <= 0.12 ? 6 : 3) : (stepSeconds <= 0.2 ? 4 : 2);
    const int beatSteps = 4 * g;
    const bool useLevels = static_cast<int> (b.onsetLevels->size()) == b.onsetCount;
    // One scratch array serves three uses: candidate steps from 0, the marker for each step from
    // maxPatternSteps, and the sort order from 2 * maxPatternSteps.
    int32_t* list = b.w.list;
    int count = 0;
    auto isHat = [&] (int32_t marker) { return b.markerRole (marker) == 2; };
    for (int i = 0; i < b.n; ++i)
    {
        if (b.w.removed[i])
            continue;
        const int p = i % b.B;
        // Only steps that fall exactly on a marker step take part. With B = 32 and beatSteps = 16,
        // step 2 maps to marker step 1 and odd steps are skipped.
        if ((static_cast<int64_t> (p) * beatSteps) % b.B != 0)
            continue;
        // Later bars read later spans of the marker pattern: 32 marker steps in spans of 16
        // alternate between the two halves. The last remainder keeps the index valid when the
        // pattern is shorter than a span.
        const int index = static_cast<int> (
            (static_cast<int64_t> (p) * beatSteps / b.B + ((i / b.B) % std::max (1, cm / beatSteps)) * beatSteps) % cm);
        const int32_t marker = ms.markerRef[index];
        if (marker < 0 || marker >= b.onsetCount || ! (b.strength (marker) > 0.0f))
            continue;
        // With user slices the onset number needs the offset, or markerRole would read it as a
        // slice.
        const int32_t ref = b.userSlices ? marker + analysisMarkerBase : marker;
        const bool candidateIsHat = isHat (ref);
        const bool firstFill = b.hasFirst (i) && b.w.fillAdded[i];
        int slot = -3; // -3 skip, -1 first event, 0.. a weak-hat grid row
        if (b.drum)
        {
            if (candidateIsHat)
            {
                // A hat takes the place of a weak hat (accent 1) wherever that sits, is skipped
                // when a plain hat is present, and otherwise needs an empty step or one led by a
                // fill. findSlot can return -1 here, which means the first event.
                const int weak = b.findSlot (i, 2, 1);
                if (weak != -2)
                    slot = weak;
                else if (b.hasRole (i, 2, 0))
                    slot = -3;
                else if (! b.hasFirst (i) || firstFill)
                    slot = -1;
            }
            else
            {
                // A kick or snare is kept out by any non-hat, any accent 2 hit, or the first two
                // chosen markers. A leading fill doesn't count, because it may be replaced.
                bool blocked = false;
                for (int k = -1; k < b.rowCount (i) && ! blocked; ++k)
                {
                    if (k < 0 && (! b.hasFirst (i) || b.w.fillAdded[i]))
                        continue;
                    const Hit h = b.hit (i, k);
                    blocked = ! isHat (h.marker) || h.accent == 2 || h.marker == b.fp.chosenMarkers[0]
                              || h.marker == b.fp.chosenMarkers[1];
                }
                // A leading hat gives way only if the grid has a free row, since pushFirstIntoGrid
                // would otherwise lose it.
                if (blocked)
                    slot = -3;
                else if (! b.hasFirst (i) || firstFill)
                    slot = -1;
                else if (isHat (b.fp.markerRef[i]) && b.rowCount (i) < rhythmGridRows)
                    slot = -1;
            }
        }
        else
        {
            const bool stepHasHat = b.hasRole (i, 2, -1);
            if ((! b.hasFirst (i) || firstFill) && ! (stepHasHat && candidateIsHat))
                slot = -1;
            else if (! candidateIsHat && b.hasFirst (i) && isHat (b.fp.markerRef[i]) && b.fp.accent[i] == 1
                     && b.rowCount (i) < rhythmGridRows)
                slot = -1;
        }
        if (slot == -3)
            continue;
        b.w.carried[count] = slot;
        b.w.score[count] = useLevels ? (*b.onsetLevels)[static_cast<size_t> (marker)] : b.strength (marker);
        list[count++] = i;
        b.w.list[maxPatternSteps + i] = ref;
    }
    // order by score, largest first, lower step first on ties
    int32_t* order = b.w.list + 2 * maxPatternSteps;
    for (int k = 0; k < count; ++k)
        order[k] = k;
    // The tie on equal scores is settled by step number, which keeps the order repeatable although
    // std::sort isn't stable.
    std::sort (order, order + count,
               [&] (int32_t x, int32_t y)
               {
                   if (b.w.score[x] != b.w.score[y])
                       return b.w.score[x] > b.w.score[y];
                   return list[x] < list[y];
               });
    const int take = std::min (count, roundToInt (count * b.shuffle));
    for (int t = 0; t < take; ++t)
    {
        const int k = order[t];
        const int i = list[k];
        const int slot = b.w.carried[k];
        Hit h;
        h.marker = b.w.list[maxPatternSteps + i];
        if (slot >= 0)
        {
            h.accent = 0;
            b.setHit (i, slot, h);
            continue;
        }
        // Read before the first event is overwritten; afterwards the old hat can no longer be
        // recognised.
        const bool wasWeakHatFirst = b.hasFirst (i) && isHat (b.fp.markerRef[i]) && b.fp.accent[i] == 1;
        if (b.hasFirst (i))
        {
            // A replaced fill is dropped, except that drum builds keep a hat by moving it into the
            // grid.
            const bool keep = ! b.w.fillAdded[i] || (b.drum && isHat (b.fp.markerRef[i]));
            if (keep)
                b.pushFirstIntoGrid (i);
        }
        b.setHit (i, -1, h);
        b.fp.time[i] = b.gridTime (i);
        b.w.fillAdded[i] = 0;
        if (b.drum && wasWeakHatFirst && isHat (h.marker))
            b.w.shufflePlaced[i] = 1;
    }
}
} // namespace
} // namespace freeze_detail

double freezeStepFactor (int stepChoice) noexcept
{
    static constexpr double factors[6] = { 2.0, 4.0 / 3.0, 1.0, 2.0 / 3.0, 0.5, 1.0 / 3.0 };
    return stepChoice >= 0 && stepChoice < 6 ? factors[stepChoice] : 1.0;
}

void buildRhythmPattern (TrackFreezeRhythm& track, const core::SampleAnalysis* analysis,
                         const core::StepPattern& stepPattern, const core::FreezeRhythmSettings& settings,
                         double sampleRate, int markerCount, const TrackPattern* sequence) noexcept
{
    using namespace freeze_detail;
    auto& fp = track.pattern;
    // Comes before every early return, so a failed build leaves an empty pattern and not the
    // previous one.
    fp.reset();
    if (track.scratch == nullptr)
        return;
    auto& w = *track.scratch;

    const bool drumStyle = isRhythmFreezeStyle (settings.style);
    Build b { fp, w, stepPattern, settings, sequence, &noClasses, &noFloats, &noFloats, &noInts, &noFloats, nullptr };
    b.style = settings.style;
    b.userSlices = stepPattern.fromUserSlices;
    b.drum = drumStyle && ! b.userSlices;
    if (analysis != nullptr)
    {
        b.classes = b.drum ? &analysis->getMarkerClasses (true) : &analysis->markerClasses;
        b.strengths = &analysis->markerStrengths;
        b.purities = &analysis->markerPurities;
        b.lengths = &analysis->markerLengths;
        b.onsetLevels = &analysis->onsetLevels;
        b.markerSteps = &analysis->markerSteps;
        b.onsetCount = static_cast<int> (std::min<size_t> (analysis->onsets.size(), 1u << 24));
    }
    b.m = b.userSlices ? markerCount : b.onsetCount;
    b.n = stepPattern.stepCount;
    b.L = stepPattern.stepLength;
    b.T = stepPattern.totalLength;
    // The bar is capped at the pattern length, and a barSteps below 1 makes the whole pattern one
    // bar. max(1, n) keeps B usable until n is checked below.
    b.B = stepPattern.barSteps >= 1 ? std::min (stepPattern.barSteps, std::max (1, b.n)) : b.n;
    b.cycle = b.B;
    // Only whole bars count: 40 steps with bars of 16 give 2, so the per-bar loop in protectSteps
    // doesn't reach steps 32 to 39.
    b.bars = std::max (1, b.B > 0 ? b.n / b.B : 1);
    b.sampleRate = sampleRate;

    // The upper limit on n protects the fixed-size arrays, and the negated comparisons also reject
    // NaN.
    if (b.n < 2 || b.n > maxPatternSteps || ! (b.L > 0.0) || ! (b.T > 0.0) || ! std::isfinite (b.T)
        || ! (sampleRate > 0.0) || b.m < 1)
        return;
    if (! b.userSlices
        && (analysis == nullptr || static_cast<int> (analysis->markerClasses.size()) != b.onsetCount
            || static_cast<int> (analysis->markerStrengths.size()) != b.onsetCount))
        return;

    const int vdp = settings.variationDownPercent;
    b.down = std::clamp (vdp * 0.01f, 0.0f, 1.0f);
    // Above style 0 the seed value comes from the same percentToTenths result as level, so the
    // random choices change only when that does; Off uses the raw percentage.
    b.V = settings.style > 0 ? static_cast<int64_t> (percentToTenths (vdp)) * 10 : vdp;
    b.shuffle = std::clamp (settings.shufflePercent * 0.01f, 0.0f, 1.0f);
    b.width = std::clamp (settings.shuffleWidthPercent * 0.01f, 0.0f, 1.0f);
    b.snap = std::clamp (settings.snapPercent * 0.01f, 0.0f, 1.0f);
    b.balance = std::clamp (settings.balancePercent * 0.01f, -1.0f, 1.0f);
    b.level = percentToTenths (vdp);
    b.U = std::max (1, b.B / 16);
    const double f = freezeStepFactor (settings.stepChoice);
    // F is the number of chosen steps in 16 sixteenths and G their spacing in pattern steps. A bar
    // of 48 with F = 12 gives G = 4; a bar of 16 can't be split into 12, so G falls back to U = 1.
    b.F = std::clamp (static_cast<int> (std::round (16.0 / f)), 1, 64);
    b.G = b.B % b.F == 0 ? b.B / b.F : b.U;

    // The scratch is reused between builds, and marks left from the last one would block or
    // protect the wrong steps.
    std::memset (w.isProtected, 0, sizeof (w.isProtected));
    std::memset (w.removed, 0, sizeof (w.removed));
    std::memset (w.fillAdded, 0, sizeof (w.fillAdded));
    std::memset (w.fillOverride, 0, sizeof (w.fillOverride));
    std::memset (w.shufflePlaced, 0, sizeof (w.shufflePlaced));

    copyAndSnap (b);
    timingJitter (b);

    // Snap and jitter have already been applied, so with these four settings at rest the steps
    // keep their copied hits until the drum passes.
    const bool reshape =
        vdp > 0 || settings.shufflePercent > 0 || settings.balancePercent != 0 || settings.swayActive != 0;
    if (reshape)
    {
        // The stages below read its marks and counts. Fills run before the balance stage, so the
        // hits they add can be thinned as well.
        protectSteps (b);
        if (b.style == 0 && settings.shufflePercent > 0)
            shuffleOff (b);
        if (b.style == 0 && vdp > 0)
            displaceOff (b);
        if (b.style == 7 || b.style == 8 || drumStyle)
            runFills (b);
        // Has the same seed as the generator inside balanceStage but is a separate one, so the
        // added hits draw from the start of the sequence whether or not thinning ran.
        PatternRandom balanceRandom (b.V * 1000003 + static_cast<int64_t> (settings.balancePercent + 100) * 7919 + 777);
        if (settings.balancePercent != 0)
            balanceStage (b);
        if ((b.style == 7 || b.style == 8) && b.userSlices && b.level >= 1)
            runUserSliceAddedHits (b, balanceRandom);
        if (b.style == 0 && vdp > 0 && ! thinAndAddOff (b))
            return;
        if (b.style > 0 && settings.shufflePercent > 0 && b.markerSteps != nullptr && b.markerSteps->stepCount > 0
            && b.markerSteps->stepLength > 0.0 && analysis != nullptr
            && static_cast<int> (analysis->markerClasses.size()) == b.onsetCount
            && static_cast<int> (analysis->markerStrengths.size()) == b.onsetCount)
            markerPatternShuffle (b);
    }
    // Runs for drum builds even when no reshaping was asked for.
    if (b.drum)
        runFinalDrumPasses (b);
}
} // namespace granular
