/*
 * Draws random chord walks and swaps single chords in them, with every draw taken from one
 * xorshift32 state that the caller's seed starts. A walk has two forms: with a scale, slots hold
 * degree offsets from the home degree; without one, they hold triad codes less 16, reached by
 * transforms of the previous triad. Generation makes a plan, builds its chords through
 * buildChordSlots, scores it and keeps the best of up to 24 tries. Mutation draws from the same
 * mood weights but also checks that the new chord still leads into the next one. The number and
 * order of draws decide the result, so an added or removed draw changes what a seed gives.
 */
#include "harmony/WalkGenerator.h"

#include "harmony/ScaleChords.h"

#include <algorithm>
#include <cmath>

namespace granular::harmony
{
namespace
{
// One row per mood and one column per triad transform. A zero keeps that transform out of the
// weighted draw, so closingTransform has to allow the same set as this table.
constexpr float transformWeights[3][numTriadTransforms] = {
    { 0.0f, 1.0f, 1.0f, 0.0f, 0.0f, 0.0f },
    { 0.8f, 1.0f, 1.0f, 0.0f, 0.0f, 0.0f },
    { 0.7f, 0.7f, 0.7f, 0.5f, 0.4f, 0.3f },
};

int clampMood (int mood) noexcept { return std::clamp (mood, 0, 2); }

ScaleType scaleOf (int type) noexcept { return static_cast<ScaleType> (std::clamp (type, 0, numScaleTypes - 1)); }
ChordType chordOf (int type) noexcept { return static_cast<ChordType> (std::clamp (type, 0, numChordTypes - 1)); }

// Copies the mood's row so that callers can zero single entries without touching the shared table.
// A fixed chord shape also loses P.
void moodTransformWeights (int mood, bool fixedShape, float (&w)[numTriadTransforms]) noexcept
{
    const float* row = transformWeights[clampMood (mood)];
    std::copy (row, row + numTriadTransforms, w);
    if (fixedShape)
        w[toInt (TriadTransform::P)] = 0.0f;
}

// With stacked chords a degree is plain when its triad has a minor or major third and a perfect
// fifth: 3-7 and 4-7 pass, a diminished 3-6 fails. With a fixed shape, chordShapeOnDegree decides
// instead.
bool isPlainDegree (const WalkContext& ctx, int index) noexcept
{
    if (ctx.fixedShape)
    {
        int shape[5] {};
        int count = 0;
        return chordShapeOnDegree (ctx.scale, scaleOf (ctx.scaleType), index, chordOf (ctx.chordType), shape, count);
    }
    int triad[3] {};
    stackedChordIntervals (ctx.scale, scaleOf (ctx.scaleType), index, 3, triad);
    return (triad[1] == 3 || triad[1] == 4) && triad[2] == 7;
}

// Compares degrees regardless of octave. With n = 7, offsets -3 and 4 are the same degree; an
// empty scale makes nothing congruent.
bool congruent (int a, int b, int n) noexcept { return n > 0 && floorMod (a - b, n) == 0; }

// Keeps a walk from drifting away by moving it one scale octave back, which leaves the degree the
// same. With n = 7, a move of 3 from 12 gives 15, which becomes 8.
int wrapTarget (int target, int n) noexcept
{
    if (target > 12)
        target -= n;
    if (target < -12)
        target += n;
    return target;
}

// Plans are compared and scored with the cadence off, so switching the cadence does not change
// which plan a seed gives.
HarmonySettings withoutCadence (const HarmonySettings& s) noexcept
{
    HarmonySettings t = s;
    t.cadence = false;
    return t;
}

// Major triads take codes 0 to 11 and minor ones 16 to 27, so a minor triad on root 2 is 18 and is
// stored in a slot as 2, its major as -14.
TriadCode triadCode (int root, bool minor) noexcept { return floorMod (root, 12) + (minor ? 16 : 0); }

bool closingTransform (int t, int mood, bool fixedShape) noexcept
{
    if (t == toInt (TriadTransform::L) || t == toInt (TriadTransform::R))
        return true;
    if (t == toInt (TriadTransform::P))
        return mood != toInt (WalkMood::calm) && ! fixedShape;
    return t > toInt (TriadTransform::R) && mood == toInt (WalkMood::strange);
}

// Fills slots 1 to 7; slot 0 stays at offset 0, the home chord. The flag distinct is only ever
// cleared here, so the caller must set it first.
void generateDegreeSlots (WalkPlan& plan, std::uint32_t& state, int mood, const HarmonySettings& s,
                          bool& distinct) noexcept
{
    const WalkContext ctx = makeWalkContext (s, s.scaleType);
    const int n = ctx.noteCount;
    int prev = 0, prevprev = noDegree;
    int keys[8] {};
    for (int i = 1; i < 8; ++i)
    {
        float w[7] {};
        degreeMoveWeights (ctx, mood, prev, prevprev, noDegree, w);
        int k = pickWeighted (state, w, 7);
        // The mood can rule out every move. The first fallback takes a plain degree other than the
        // current one, the second takes any other degree. A failed pickWeighted leaves the state
        // unstepped, so these attempts cost no random numbers.
        if (k < 0)
        {
            float plain[7] {};
            for (int j = 0; j < 7; ++j)
            {
                const int d = j - 3;
                plain[j] =
                    (! congruent (d, 0, n) && n > 0 && isPlainDegree (ctx, ctx.homeDegree + prev + d)) ? 1.0f : 0.0f;
            }
            k = pickWeighted (state, plain, 7);
            if (k < 0)
            {
                float any[7] {};
                for (int j = 0; j < 7; ++j)
                    any[j] = (j != 3 && ! congruent (j - 3, 0, n)) ? 1.0f : 0.0f;
                k = pickWeighted (state, any, 7);
                // Reached with a one-note scale, where every move lands on the same degree; index
                // 4 is a move of one step up.
                if (k < 0)
                    k = 4;
            }
        }
        const int target = wrapTarget (prev + (k - 3), n);
        plan.slots[i] = std::clamp (target, -15, 15);
        if (mood == toInt (WalkMood::strange) && ctx.canSuspend)
            plan.suspensions[i] = chooseSuspension (state, ctx, s, target);
        // Joins degree and suspension in one number, so a degree that returns with a different
        // suspension still counts as distinct. Slot 0 has key 0, the plain home degree.
        keys[i] = (n > 0 ? floorMod (target, n) : 0) * 3 + plan.suspensions[i];
        for (int j = 0; j < i; ++j)
            if (keys[j] == keys[i])
                distinct = false;
        prevprev = prev;
        prev = target;
    }
}

void generateTriadSlots (WalkPlan& plan, std::uint32_t& state, int mood, bool fixedShape, bool& distinct) noexcept
{
    const TriadCode home = triadCode (0, plan.homeMinor);
    TriadCode current = home;
    TriadCode seen[8] { home };
    int previous = -1;
    for (int i = 1; i < 8; ++i)
    {
        float w[numTriadTransforms] {};
        moodTransformWeights (mood, fixedShape, w);
        // P, L and R each undo themselves, so using one twice in a row would go straight back to
        // the chord before.
        if (previous >= 0)
            w[previous] = 0.0f;
        int t = pickWeighted (state, w, numTriadTransforms);
        if (t < 0)
            t = toInt (TriadTransform::R);
        current = applyTriadTransform (current, static_cast<TriadTransform> (t));
        plan.slots[i] = current - 16;
        for (int j = 0; j < i; ++j)
            if (seen[j] == current)
                distinct = false;
        seen[i] = current;
        previous = t;
    }
}

// Two suspended chords on different roots can hold the same notes: C-F-G is both Csus4 and Fsus2.
// The degree keys cannot see this, so the built chords are compared and the suspension of a
// repeated one is dropped.
void clearRepeatedSuspensions (WalkPlan& plan, const HarmonySettings& s, int length) noexcept
{
    bool any = false;
    for (int j = 1; j < 8; ++j)
        any = any || plan.suspensions[j] != 0;
    if (! any)
        return;
    const HarmonySettings plain = withoutCadence (s);
    Chord slots[numChordSlots];
    buildChordSlots (plan, plain, slots);
    for (int j = 1; j < 8; ++j)
    {
        if (plan.suspensions[j] == 0)
            continue;
        // A slot within the chord length is compared only with others in that length; a slot
        // beyond it is compared with all eight.
        const int end = j < length ? length : 8;
        for (int k = 0; k < end; ++k)
            if (k != j && samePitchClasses (slots[j], slots[k]))
            {
                plan.suspensions[j] = 0;
                // Later comparisons must see the chord without its suspension, so the slots are
                // built again before the loop goes on.
                buildChordSlots (plan, plain, slots);
                break;
            }
    }
}
} // namespace

// From a nonzero state this runs through all nonzero 32-bit values before repeating, so it never
// reaches zero by itself.
std::uint32_t xorshift32 (std::uint32_t& state) noexcept
{
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
}

// The scale, chord type and fixedShape must be set before the count below, because isPlainDegree
// reads them from the context.
WalkContext makeWalkContext (const HarmonySettings& s, int scaleType) noexcept
{
    WalkContext ctx;
    ctx.scaleType = std::clamp (scaleType, 0, numScaleTypes - 1);
    ctx.scale = scaleIntervals (scaleOf (ctx.scaleType));
    ctx.noteCount = ctx.scale.count;
    ctx.chordType = std::clamp (s.chordType, 0, numChordTypes - 1);
    ctx.fixedShape = chordSize (chordOf (ctx.chordType)).fixedShape;
    const int n = ctx.noteCount;
    ctx.homeDegree = n > 0 ? nearestScaleDegree (ctx.scale, s.pitch - s.scaleRoot) : 0;
    int plain = 0;
    for (int j = 1; j < n; ++j)
        if (isPlainDegree (ctx, ctx.homeDegree + j))
            ++plain;
    // The count leaves out the home degree, so a scale of four notes reaches 3 at most and always
    // counts as having few.
    ctx.fewPlainTriads = n == 5 || plain < 4 || n < 2;
    ctx.canSuspend = ! ctx.fixedShape && hasOnlyPlainTriads (scaleOf (ctx.scaleType));
    return ctx;
}

// Weighs the moves -3 to +3 from prev, with w[i] standing for the move i - 3. The argument next is
// simply a degree to avoid: mutateWalkSlot passes the slot's current degree there to force a
// change.
void degreeMoveWeights (const WalkContext& ctx, int mood, int prev, int prevprev, int next, float (&w)[7]) noexcept
{
    const int n = ctx.noteCount;
    mood = clampMood (mood);
    bool plain[7] {};
    bool anyPlain = false;

    auto pass = [&] (bool neighbours)
    {
        anyPlain = false;
        for (int i = 0; i < 7; ++i)
        {
            const int d = i - 3;
            const int ad = std::abs (d);
            const int target = prev + d;
            float v = 0.0f;
            if (ad == 1)
            {
                if (mood == toInt (WalkMood::calm))
                    v = neighbours ? (n == 5 ? 1.0f : 0.6f) : 0.0f;
                else if (mood == toInt (WalkMood::film))
                    v = n == 5 ? 0.3f : 0.6f;
                else
                    v = 1.0f;
            }
            else if (ad >= 2)
                v = mood == toInt (WalkMood::strange) ? 0.8f : 1.0f;

            // Rules out staying on the same degree, going straight back to prevprev and landing on
            // the avoided degree. With few plain triads, home is ruled out too, except for film on
            // a five-note scale.
            if (n <= 0 || congruent (d, 0, n) || (prevprev != noDegree && congruent (target, prevprev, n))
                || (next != noDegree && congruent (target, next, n))
                || (ctx.fewPlainTriads && congruent (target, 0, n) && ! (mood == toInt (WalkMood::film) && n == 5)))
                v = 0.0f;
            w[i] = v;
            plain[i] = n > 0 && isPlainDegree (ctx, ctx.homeDegree + target);
            anyPlain = anyPlain || (v > 0.0f && plain[i]);
        }
    };

    pass (ctx.fewPlainTriads);
    // Calm first tries leaps only. If none of them reaches a plain degree, the second pass
    // rewrites all weights with single steps allowed.
    if (mood == toInt (WalkMood::calm) && ! anyPlain && ! ctx.fewPlainTriads)
        pass (true);

    for (int i = 0; i < 7; ++i)
    {
        if (plain[i])
            continue;
        // Calm drops the other degrees only while a plain one remains, so this filter cannot empty
        // the choice. Film makes them rarer, and strange leaves them as they are.
        if (mood == toInt (WalkMood::calm) && anyPlain)
            w[i] = 0.0f;
        else if (mood == toInt (WalkMood::film))
            w[i] *= 0.3f;
    }
}

// Returns an index with a chance in proportion to its weight, or -1 without stepping the state
// when no weight is positive. For weights 0, 1, 1 and a draw of 0.5, r starts at 1, stays 1, falls
// to 0, then to -1, which picks index 2.
int pickWeighted (std::uint32_t& state, const float* weights, int count) noexcept
{
    auto weightOf = [&] (int j) { return std::isfinite (weights[j]) ? std::max (weights[j], 0.0f) : 0.0f; };
    float sum = 0.0f;
    for (int j = 0; j < count; ++j)
        sum += weightOf (j);
    if (! (sum > 0.0f))
        return -1;
    float r = uniformOf (xorshift32 (state)) * sum;
    int last = -1;
    for (int j = 0; j < count; ++j)
    {
        const float w = weightOf (j);
        r -= w;
        if (w > 0.0f)
            last = j;
        if (r < 0.0f)
            return j;
    }
    // Rounding can leave r at or just above zero after the last entry; the last positive weight is
    // then taken, never a zero one.
    return last;
}

// Returns 0 for no suspension, else the kind. The state is stepped only if a kind fits, and a
// second time only if both fit and the draw grants one.
int chooseSuspension (std::uint32_t& state, const WalkContext& ctx, const HarmonySettings& s, int offset) noexcept
{
    const int size = chordSize (chordOf (s.chordType)).size;
    const int degree = ctx.homeDegree + offset;
    const ScaleType type = scaleOf (ctx.scaleType);
    int candidates[2] {};
    int found = 0;
    for (int kind = sus2Kind; kind <= sus4Kind; ++kind)
    {
        // A five-note chord can already hold the ninth, the same pitch class as the second of a
        // sus2, so only sus4 is tried at that size.
        if (size < 3 || size > 5 || ! hasOnlyPlainTriads (type) || ! (size < 5 || kind == sus4Kind))
            continue;
        int ivs[5] {};
        stackedChordIntervals (ctx.scale, type, degree, size, ivs);
        // Only chords with a perfect fifth and, from four notes up, a minor seventh are suspended.
        // The third is then replaced by 2 or 5 semitones, and every resulting note must lie in the
        // scale.
        if (ivs[2] != 7 || (size >= 4 && ivs[3] != 10))
            continue;
        ivs[1] = kind == sus2Kind ? 2 : 5;
        bool inScale = true;
        const int root = scaleNoteAt (ctx.scale, degree);
        for (int k = 0; k < size && inScale; ++k)
        {
            const int pc = floorMod (root + ivs[k], 12);
            bool member = false;
            for (int m = 0; m < ctx.scale.count; ++m)
                member = member || floorMod (ctx.scale.intervals[m], 12) == pc;
            inScale = member;
        }
        if (inScale)
            candidates[found++] = kind;
    }
    if (found == 0)
        return 0;
    // The chance grows with chord size: 28 percent for three notes, 50 for four and 75 for five.
    const float limit = size == 3 ? 0.28f : (size == 4 ? 0.5f : 0.75f);
    if (uniformOf (xorshift32 (state)) >= limit)
        return 0;
    if (found == 1)
        return candidates[0];
    const auto x = xorshift32 (state);
    // The top 24 bits divided by 2^23 lie in [0, 2), so the cast gives 0 or 1: 12582912 becomes
    // 1.5 and picks index 1.
    return candidates[((int) ((float) (x >> 8) * (1.0f / 8388608.0f))) % 2];
}

WalkPlan generateWalkPlan (std::uint32_t seed, int mood, const HarmonySettings& s) noexcept
{
    std::uint32_t state = seedOrGolden (seed);
    mood = clampMood (mood);
    const ChordSizeInfo info = chordSize (chordOf (s.chordType));
    const int length = std::clamp (s.chordLength, 2, 8);
    const HarmonySettings plain = withoutCadence (s);

    WalkPlan kept;
    int bestScore = -1;
    // The state runs on from try to try, so each one draws a new plan. Eight slots on a seven-note
    // scale must repeat a degree unless suspensions tell them apart; without them the score stops
    // at 3 and the loop runs at least 13 tries.
    for (int c = 1; c <= 24; ++c)
    {
        WalkPlan plan;
        plan.valid = true;
        plan.degreeForm = isWalkScale (s.scaleType);
        plan.scaleType = s.scaleType;
        plan.heldSlot = -1;
        plan.relative = true;
        plan.homeMinor = info.minorFamily;
        bool distinct = true;

        if (plan.degreeForm)
        {
            generateDegreeSlots (plan, state, mood, s, distinct);
            if (mood == toInt (WalkMood::strange))
                clearRepeatedSuspensions (plan, s, length);
        }
        else
            generateTriadSlots (plan, state, mood, info.fixedShape, distinct);

        Chord slots[numChordSlots];
        buildChordSlots (plan, plain, slots);
        bool noRepeats = true;
        for (int j = 1; j < length; ++j)
            for (int k = 0; k < j; ++k)
                if (samePitchClasses (slots[k], slots[j]))
                {
                    distinct = false;
                    // Equal neighbours are the worse kind of repeat. The last and first slots
                    // count as neighbours because the sequence wraps.
                    if (j == k + 1 || (j == length - 1 && k == 0))
                        noRepeats = false;
                }

        // Only an unordered triad walk has to get from its last slot back to home by a transform
        // its mood allows.
        bool closing = plan.degreeForm || s.order.count > 0;
        if (! closing)
        {
            const TriadCode last = std::clamp (plan.slots[length - 1] + 16, 0, 31);
            const int t = findTriadTransform (last, triadCode (0, info.minorFamily));
            closing = t >= 0 && closingTransform (t, mood, info.fixedShape);
        }

        // Distinct chords outweigh a good close: 4 or 2 for the repeats plus 1 for closing. The
        // first try always beats -1, so a valid plan is kept, and on a tie the earlier one stays.
        const int score = (distinct ? 4 : (noRepeats ? 2 : 0)) + (closing ? 1 : 0);
        if (score > bestScore)
        {
            bestScore = score;
            kept = plan;
        }
        if (distinct && closing)
            break;
        if (c >= 13 && bestScore >= 2)
            break;
    }
    return kept;
}

// Returns false with the plan untouched when no replacement fits; mutateOneChord then goes on to
// its next candidate slot. Slot 0, the home chord, is refused.
bool mutateWalkSlot (WalkPlan& plan, int c, std::uint32_t seed, int mood, const HarmonySettings& s) noexcept
{
    if (! plan.valid || c < 1 || c > 7)
        return false;
    std::uint32_t state = seedOrGolden (seed);
    mood = clampMood (mood);
    const ChordSizeInfo info = chordSize (chordOf (s.chordType));
    const int length = std::clamp (s.chordLength, 2, 8);

    if (plan.degreeForm)
    {
        // If the settings no longer name a scale, the degrees are read in the scale the plan was
        // made with.
        const int type = isWalkScale (s.scaleType) ? s.scaleType : plan.scaleType;
        const WalkContext ctx = makeWalkContext (s, type);
        const int n = ctx.noteCount;
        // The folding loops below step by n and would never end with an empty scale.
        if (n < 1)
            return false;
        const int cur = plan.slots[c];
        const int prev = c == 1 ? 0 : plan.slots[c - 1];
        const int prevprev = c >= 2 ? (c == 2 ? 0 : plan.slots[c - 2]) : noDegree;
        const int next = c + 1 < length ? plan.slots[c + 1] : noDegree;
        const int next2 = c + 2 < length ? plan.slots[c + 2] : noDegree;

        float w[7] {};
        degreeMoveWeights (ctx, mood, prev, prevprev, cur, w);
        float keptWeights[7] {};
        int targets[7] {};
        for (int i = 0; i < 7; ++i)
        {
            if (! (w[i] > 0.0f))
                continue;
            const int target = wrapTarget (prev + i - 3, n);
            if (congruent (target, cur, n) || congruent (target, 0, n))
                continue;
            if (next != noDegree)
            {
                if (congruent (target, next, n) || (next2 != noDegree && congruent (target, next2, n)))
                    continue;
                // Folds the move to the next chord into -3 to 3 by whole octaves: with n = 7, from
                // -2 to 4 is 6, which becomes -1. Scales of more than seven notes can leave a move
                // outside that range, and the target is then skipped.
                int j = next - target;
                while (j > 3)
                    j -= n;
                while (j < -3)
                    j += n;
                if (j < -3 || j > 3)
                    continue;
                float onward[7] {};
                // The next chord stays as it is, so the move onward from the new one must also
                // have a weight in this mood.
                degreeMoveWeights (ctx, mood, target, prev, noDegree, onward);
                if (! (onward[j + 3] > 0.0f))
                    continue;
            }
            targets[i] = std::clamp (target, -15, 15);
            keptWeights[i] = w[i];
        }
        const int k = pickWeighted (state, keptWeights, 7);
        if (k < 0)
            return false;
        plan.slots[c] = targets[k];
        // The old suspension belonged to the old degree, so it is drawn again or cleared.
        plan.suspensions[c] =
            (mood == toInt (WalkMood::strange) && ctx.canSuspend) ? chooseSuspension (state, ctx, s, plan.slots[c]) : 0;
        if (plan.suspensions[c] != 0)
        {
            Chord slots[numChordSlots];
            buildChordSlots (plan, withoutCadence (s), slots);
            if (samePitchClasses (slots[c], slots[c - 1]) || (c >= 2 && samePitchClasses (slots[c], slots[c - 2]))
                || (c + 1 < length && samePitchClasses (slots[c], slots[c + 1])))
                plan.suspensions[c] = 0;
        }
        return true;
    }

    const TriadCode home = triadCode (0, plan.relative ? plan.homeMinor : info.minorFamily);
    auto codeAt = [&] (int i) { return i == 0 ? home : std::clamp (plan.slots[i] + 16, 0, 31); };
    const TriadCode prevCode = codeAt (c - 1);
    // The transforms that led into the previous chord and lead out of the next one are looked up,
    // since repeating either beside itself would undo it. A negative result means no single
    // transform joins the two.
    const int arrival = c >= 2 ? findTriadTransform (codeAt (c - 2), prevCode) : -1;
    const bool hasNext = c + 1 < length;
    const TriadCode next = hasNext ? codeAt (c + 1) : -1;
    const int departure = (hasNext && c + 2 < length) ? findTriadTransform (next, codeAt (c + 2)) : -1;
    const TriadCode current = codeAt (c);

    float w[numTriadTransforms] {};
    moodTransformWeights (mood, info.fixedShape, w);
    float keptWeights[numTriadTransforms] {};
    TriadCode results[numTriadTransforms] {};
    for (int t = 0; t < numTriadTransforms; ++t)
    {
        if (! (w[t] > 0.0f) || t == arrival)
            continue;
        const TriadCode q = applyTriadTransform (prevCode, static_cast<TriadTransform> (t));
        if (q == current || q == home)
            continue;
        if (hasNext)
        {
            const int r = findTriadTransform (q, next);
            // The new triad must reach the unchanged next one by one transform the mood allows,
            // differing from both the one before it and the one after.
            if (q == next || r < 0 || ! (w[r] > 0.0f) || r == t || r == departure)
                continue;
        }
        results[t] = q;
        keptWeights[t] = w[t];
    }
    const int t = pickWeighted (state, keptWeights, numTriadTransforms);
    if (t < 0)
        return false;
    plan.slots[c] = results[t] - 16;
    return true;
}
} // namespace granular::harmony
