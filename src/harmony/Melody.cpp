/*
 * Builds a repeating loop of scale degrees from a seed and keeps it in step with a track's
 * settings, block by block. updateMelody drives it: it takes a posted pattern, stores the settings
 * in MelodyState, then either regenerates the loop or keeps it. The loop lives twice: current
 * holds the degrees as generated or posted, and playing is rebuilt from it with the present
 * length, rests and note count. Settings must be in MelodyState before regenerateMelody or
 * preparePlayingMelody runs, since both read them from there. Codes cross threads through two
 * counters that are odd while words are being written.
 */
#include "harmony/Melody.h"

#include "harmony/WalkGenerator.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace granular::harmony
{
namespace
{
constexpr auto relaxed = std::memory_order_relaxed;
constexpr int homeRange = toInt (MelodyRange::home);

// Advances the caller's generator state in place. Xorshift cannot leave a zero state, so the state
// passes through seedOrGolden before each step.
std::uint32_t draw (std::uint32_t& rng) noexcept
{
    rng = seedOrGolden (rng);
    return xorshift32 (rng);
}

float uniform (std::uint32_t& rng) noexcept { return uniformOf (draw (rng)); }

// Largest octave shift, up or down, that a range allows. Home patterns count in octaves and may
// move by one; the one-octave range gets 0, which also disables canShift.
int maxShiftFor (int range) noexcept
{
    if (range == toInt (MelodyRange::plusMinusTwo))
        return 2;
    return (range == toInt (MelodyRange::plusMinusOne) || range == homeRange) ? 1 : 0;
}

MelodyPattern inactivePattern() noexcept { return MelodyPattern {}; }

// Compares what would be heard over the loop's length. Steps past the length and the rest order
// are ignored, but the degree under a rest still counts as a difference.
bool samePlaying (const MelodyPattern& a, const MelodyPattern& b) noexcept
{
    if (a.active != b.active || a.home != b.home || a.length != b.length)
        return false;
    for (int i = 0; i < std::clamp (a.length, 0, maxMelodySteps); ++i)
        if (a.steps[i].degree != b.steps[i].degree || a.steps[i].rest != b.steps[i].rest)
            return false;
    return true;
}

// The words are relaxed atomics, so a reader racing this loop can get a mix of old and new words.
// Callers must wrap it in the odd/even counter protocol for a reader to notice that.
void storeCode (std::atomic<std::uint64_t> (&words)[melodyCodeWords], const MelodyCode& code) noexcept
{
    for (int w = 0; w < melodyCodeWords; ++w)
    {
        std::uint64_t v = 0;
        std::memcpy (&v, code.bytes + 8 * w, 8);
        words[w].store (v, relaxed);
    }
}

MelodyCode loadCode (const std::atomic<std::uint64_t> (&words)[melodyCodeWords]) noexcept
{
    MelodyCode code;
    for (int w = 0; w < melodyCodeWords; ++w)
    {
        const std::uint64_t v = words[w].load (relaxed);
        std::memcpy (code.bytes + 8 * w, &v, 8);
    }
    return code;
}

// Drops the loop but leaves playing, the settings and the generator state alone. With current
// inactive, the next updateMelody that finds the melody on generates a new one.
void clearMelody (MelodyState& m) noexcept
{
    m.current = inactivePattern();
    m.generationSize = 0;
    m.degreeShift = 0;
    m.posted = false;
}

int stepWeightsIndex (int mood) noexcept { return (mood >= 0 && mood <= 2) ? mood : 1; }

// Columns are stay, step up, step down and leap; rows are moods. Columns 1 and 2 must stay equal,
// because generateMelody tests the downward step against twice column 1. In the first row the
// total is 17, so a step stays put with chance 10/17 and leaps with 3/17.
constexpr float homeStepWeights[3][4] = { { 10, 2, 2, 3 }, { 6, 3, 3, 5 }, { 3, 4, 4, 8 } };
constexpr float lineStepWeights[3][4] = { { 5, 6, 6, 4 }, { 5, 5, 5, 10 }, { 2, 3, 3, 12 } };
} // namespace

// Both bounds are inclusive. With n = 7, range 0 gives 0..7, range 1 gives -7..14 and range 2
// gives -14..21. Range 3 counts octaves, not degrees, so n plays no part; unknown values fall back
// to the range 1 bounds.
void melodyRangeBounds (int range, int n, int& lo, int& hi) noexcept
{
    switch (range)
    {
        case 0:
            lo = 0;
            hi = n;
            break;
        case 2:
            lo = -2 * n;
            hi = 3 * n;
            break;
        case 3:
            lo = -1;
            hi = 1;
            break;
        default:
            lo = -n;
            hi = 2 * n;
            break;
    }
}

// Scale types 1..15 give a scale; any other value falls back to the chord type, clamped to the
// valid list.
MelodyScale buildMelodyScale (const MelodySource& source) noexcept
{
    MelodyScale s;
    if (source.scaleType >= 1 && source.scaleType <= 15)
    {
        const auto type = static_cast<ScaleType> (source.scaleType);
        const IntervalSet scale = scaleIntervals (type);
        s.count = std::clamp<int> (scale.count, 0, 12);
        std::copy (scale.intervals, scale.intervals + s.count, s.notes);
        // Makes melody degree 0 the scale note nearest the source's pitch, not the scale's root.
        s.degreeOffset = nearestScaleDegree (scale, source.pitch - source.root);
        s.isScale = true;
        s.scaleType = source.scaleType;
        return s;
    }
    const IntervalSet chord =
        chordIntervals (static_cast<ChordType> (std::clamp (source.chordType, 0, numChordTypes - 1)));
    // Chord intervals are folded into one octave without repeats and then sorted, because the
    // degree arithmetic needs ascending notes within an octave. Intervals 0, 4, 7, 14 become 0, 2,
    // 4, 7.
    for (int k = 0; k < chord.count && s.count < 12; ++k)
    {
        const int pc = floorMod (chord.intervals[k], 12);
        if (std::find (s.notes, s.notes + s.count, pc) == s.notes + s.count)
            s.notes[s.count++] = pc;
    }
    std::sort (s.notes, s.notes + s.count);
    return s;
}

// The result is in semitones, relative to the source's pitch for a scale and to the chord's zero
// interval for a chord. Floor division makes negative degrees descend properly: with notes 0 2 4 5
// 7 9 11 and no offset, degree -1 reads note 11 and subtracts 12, giving -1.
float melodyScalePitch (const MelodyScale& scale, const MelodySource& source, int degree) noexcept
{
    const int n = scale.count;
    if (n <= 0)
        return 0.0f;
    const int i = degree + scale.degreeOffset;
    const auto note = static_cast<float> (scale.notes[floorMod (i, n)] + 12 * floorDiv (i, n));
    return scale.isScale ? note + source.root - source.pitch : note;
}

// Weights that are zero, negative or NaN count as nothing. With weights 3, 2, 1 and a draw of 0.5,
// r starts at 3, becomes 0 after the first weight and -2 after the second, so index 1 is picked.
int pickWeightedIndex (std::uint32_t& rng, const float* weights, int k) noexcept
{
    float sum = 0.0f;
    for (int i = 0; i < k; ++i)
        sum += weights[i] > 0.0f ? weights[i] : 0.0f;
    // With nothing to choose from, index 0 is returned and no random number is used up.
    if (! (sum > 0.0f))
        return 0;
    float r = uniform (rng) * sum;
    for (int i = 0; i < k; ++i)
    {
        if (weights[i] > 0.0f)
            r -= weights[i];
        if (r < 0.0f)
            return i;
    }
    // Reached when rounding leaves r at or above zero after the last weight.
    return k - 1;
}

// Moves a degree by whole octaves of n until it lies in the range, rounding the number of octaves
// up. With n = 7 and range 0, degree 15 is 8 too high, so two octaves come off and 1 remains. The
// home range borrows the plus-minus-one bounds here, as its own are in octaves.
int foldMelodyDegree (const MelodyScale& scale, int range, int degree) noexcept
{
    const int n = scale.count;
    if (n <= 0)
        return degree;
    int lo = 0, hi = 0;
    melodyRangeBounds (range == homeRange ? toInt (MelodyRange::plusMinusOne) : range, n, lo, hi);
    if (degree > hi)
        degree -= n * ((degree - hi + n - 1) / n);
    if (degree < lo)
        degree += n * ((lo - degree + n - 1) / n);
    return degree;
}

// Tells whether all sounding steps stay in range after the shift; rests are skipped, so the answer
// can change with the rest amount. With n = 7 and bounds -7..14, a shift of 1 takes degree 7 to
// 14, which fits, but degree 8 to 15, which does not. Shift 0 is accepted without a look at the
// steps.
bool patternFitsShift (const MelodyPattern& pattern, const MelodyScale& scale, int range, int shift) noexcept
{
    if (shift == 0 || ! pattern.active)
        return true;
    const int n = scale.count;
    int lo = 0, hi = 0;
    melodyRangeBounds (range, n, lo, hi);
    for (int i = 0; i < std::clamp (pattern.length, 0, maxMelodySteps); ++i)
    {
        if (pattern.steps[i].rest)
            continue;
        const int d = pattern.steps[i].degree;
        if (pattern.home)
        {
            const int v = shift + std::clamp (d, -1, 1);
            if (v < -1 || v > 1)
                return false;
        }
        else
        {
            const int v = foldMelodyDegree (scale, range, d) + shift * n;
            if (v < lo || v > hi)
                return false;
        }
    }
    return true;
}

int fitMelodyShift (const MelodyPattern& pattern, const MelodyScale& scale, int range, int shift) noexcept
{
    // Walks one octave at a time towards zero, so the loop ends at 0 at the latest and the sign
    // never flips.
    while (shift != 0 && ! patternFitsShift (pattern, scale, range, shift))
        shift += shift < 1 ? 1 : -1;
    return shift;
}

// Draws a degree within one octave by weight, then an octave jump. The weights apply to melody
// degrees, so for a scale the favoured first degree is the one nearest the source's pitch. The
// result stays within the range's bounds: with n = 7, plus-minus-one gives at least -7 and at most
// 13.
int pickMelodyDegree (std::uint32_t& rng, const MelodyScale& scale, int range) noexcept
{
    const int n = scale.count;
    float w[12] {};
    for (int i = 0; i < 12; ++i)
        w[i] = i < n ? 1.0f : 0.0f;
    if (n == 7)
    {
        if (scale.isScale
            && (scale.scaleType == toInt (ScaleType::hijaz) || scale.scaleType == toInt (ScaleType::byzantine)))
        {
            w[0] = 3.0f;
            w[4] = 2.0f;
        }
        else
        {
            constexpr float seven[7] = { 3, 2, 3, 3, 3, 2, 1 };
            std::copy (seven, seven + 7, w);
        }
    }
    else if (n == 5 && ! (scale.isScale && scale.scaleType == toInt (ScaleType::minorPentatonic)))
        w[0] = 2.0f;
    const int d = pickWeightedIndex (rng, w, std::max (n, 1));

    int jump = 0;
    if (range == toInt (MelodyRange::plusMinusOne) || range == homeRange)
    {
        const float u = uniform (rng);
        jump = u < 0.6f ? 0 : (u < 0.8f ? 1 : -1);
    }
    else if (range == toInt (MelodyRange::plusMinusTwo))
    {
        const float u = uniform (rng);
        jump = u < 0.4f ? 0 : (u < 0.6f ? 1 : (u < 0.8f ? -1 : (u < 0.9f ? 2 : -2)));
    }
    return d + n * jump;
}

// Marks the first k in-range entries of restOrder as rests, so raising the amount adds rests
// without moving those already there. At length 16, an amount of 0.25 gives 4 rests.
void placeMelodyRests (MelodyPattern& pattern, int steps, float rest) noexcept
{
    const int length = std::clamp (steps, 1, maxMelodySteps);
    pattern.length = length;
    const float r = std::isfinite (rest) ? std::clamp (rest, 0.0f, 1.0f) : 0.0f;
    // Capped at length - 1 so that at least one step sounds, even at a rest amount of 1.
    const int k = std::clamp (roundToInt (r * static_cast<float> (length)), 0, length - 1);
    int marked = 0;
    for (int i = 0; i < maxMelodySteps; ++i)
    {
        const int s = pattern.restOrder[i];
        if (s >= maxMelodySteps)
            continue;
        if (s < length)
        {
            pattern.steps[s].rest = marked < k;
            if (marked < k)
                ++marked;
        }
        else
            pattern.steps[s].rest = false;
    }
}

// Keeps the note but picks the octave nearest the previous degree, unless d is already in bounds
// and at most n away. With n = 7, d = 13, previous 0 and bounds -7..7, both 6 and -1 are possible
// and -1 wins. Ties go to the lower degree; if no octave fits, d comes back unchanged.
int nearestOctaveDegree (const MelodyScale& scale, int d, int previous, int lo, int hi) noexcept
{
    const int n = scale.count;
    if (n <= 0)
        return d;
    if (d >= lo && d <= hi && std::abs (d - previous) <= n)
        return d;
    int best = d, bestDistance = -1;
    for (int k = -4; k <= 4; ++k)
    {
        const int c = d + k * n;
        if (c < lo || c > hi)
            continue;
        const int distance = std::abs (c - previous);
        if (bestDistance < 0 || distance < bestDistance)
        {
            best = c;
            bestDistance = distance;
        }
    }
    return best;
}

// First tries octave copies of d, which keeps the chosen scale note. If the best is more than 5
// semitones off, or none is in bounds, the other degrees in lo..hi compete too and the note itself
// may change.
int nearestDegreeToPitch (const MelodyScale& scale, const MelodySource& source, int d, float target, int lo,
                          int hi) noexcept
{
    const int n = scale.count;
    int best = d;
    float bestDistance = -1.0f;
    for (int k = -6; k <= 6 && n > 0; ++k)
    {
        const int c = d + k * n;
        if (c < lo || c > hi)
            continue;
        const float distance = std::abs (melodyScalePitch (scale, source, c) - target);
        if (bestDistance < 0.0f || distance < bestDistance)
        {
            best = c;
            bestDistance = distance;
        }
    }
    if ((bestDistance < 0.0f || bestDistance > 5.0f) && lo <= hi)
        for (int c = lo; c <= hi; ++c)
        {
            const float distance = std::abs (melodyScalePitch (scale, source, c) - target);
            if (bestDistance < 0.0f || distance < bestDistance)
            {
                best = c;
                bestDistance = distance;
            }
        }
    return best;
}

// Carries degrees over to a note set of another size, keeping the octave and scaling the position
// within it. From 7 to 5 notes, degree 9 is octave 1, position 2, and becomes 5 + 10 / 7 = 6.
// Going to fewer notes merges some degrees and cannot be undone, so it is applied to playing and
// not to current.
void remapMelodyDegrees (MelodyPattern& pattern, int oldSize, int newSize) noexcept
{
    if (oldSize <= 0 || newSize <= 0)
        return;
    for (auto& step : pattern.steps)
    {
        const int d = step.degree;
        const int v = newSize * floorDiv (d, oldSize) + (newSize * floorMod (d, oldSize)) / oldSize;
        step.degree = static_cast<std::int8_t> (std::clamp (v, -127, 127));
    }
}

// Returns the Poisson probability of a value up to count, with mean 2 + 30a². It rises towards 1
// as count grows, and a higher patience makes it rise later: at 0.5 the mean is 9.5. Patience 1
// never expires and patience 0 has expired at once, whatever the count.
float patienceExpired (float patience, int count) noexcept
{
    const float a = std::isfinite (patience) ? std::clamp (patience, 0.0f, 1.0f) : 0.0f;
    if (a >= 1.0f)
        return 0.0f;
    if (a <= 0.0f)
        return 1.0f;
    if (count < 0)
        return 0.0f;
    const double lambda = 2.0 + 30.0 * static_cast<double> (a) * static_cast<double> (a);
    // Iterative terms: e^-l l^k / k!, stopping once they no longer add.
    double term = std::exp (-lambda), sum = term;
    for (int k = 1; k <= count; ++k)
    {
        term *= lambda / static_cast<double> (k);
        sum += term;
        // Terms may still grow while k is below lambda, so a tiny term ends the sum only past that
        // point.
        if (sum >= 1.0 || (static_cast<double> (k) > lambda && term < 1e-18))
            break;
    }
    return static_cast<float> (std::clamp (sum, 0.0, 1.0));
}

// A linear counterpart of patienceExpired over the same mean: patience 0.5 and count 4 give 4 /
// 9.5, about 0.42.
float patienceRatio (float patience, int count) noexcept
{
    const float a = std::isfinite (patience) ? std::max (patience, 0.0f) : 0.0f;
    if (a >= 1.0f)
        return 0.0f;
    const float ratio = static_cast<float> (count) / (2.0f + 30.0f * a * a);
    return std::clamp (ratio, 0.0f, 1.0f);
}

// The same arguments give the same pattern. All 32 steps and the full rest order are drawn
// whatever the length, so steps and rest affect only the final placement and can change later
// without altering the melody. An inactive pattern comes back when steps is below 1 or a non-home
// range has no notes.
MelodyPattern generateMelody (std::uint32_t seed, int mood, int steps, int range, float rest,
                              const MelodySource& source, bool continueFromLast, float lastNote) noexcept
{
    MelodyPattern p = inactivePattern();
    const MelodyScale scale = buildMelodyScale (source);
    const int n = scale.count;
    const bool home = range == homeRange;
    if ((n < 1 && ! home) || steps < 1)
        return p;

    std::uint32_t rng = seedOrGolden (seed);
    const float* w = home ? homeStepWeights[stepWeightsIndex (mood)] : lineStepWeights[stepWeightsIndex (mood)];
    const float total = w[0] + w[1] + w[2] + w[3];
    // In the calm mood a non-home melody must span at most n degrees in total, enforced by a
    // window that narrows as notes are added.
    const bool calmWindow = mood == toInt (WalkMood::calm) && ! home;

    int lo = 0, hi = 0;
    melodyRangeBounds (range, n, lo, hi);
    int windowLo = lo, windowHi = hi;
    int lowest = 0, highest = 0;
    int x = 0;
    for (int i = 0; i < maxMelodySteps; ++i)
    {
        bool leap = i == 0;
        int candidate = x;
        if (! leap)
        {
            // Subtracting the stay weight first makes a negative r mean "repeat the note"; what
            // remains is split into up, down and leap. A step that would leave the window turns
            // the other way.
            const float r = uniform (rng) * total - w[0];
            if (r < 0.0f)
                candidate = x;
            else if (r < w[1])
                candidate = x + 1 > windowHi ? x - 1 : x + 1;
            else if (r < 2.0f * w[1])
                candidate = x - 1 < windowLo ? x + 1 : x - 1;
            else
                leap = true;
        }
        if (leap)
        {
            if (home)
            {
                const float u = uniform (rng);
                candidate = u < 0.6f ? 0 : (u < 0.8f ? 1 : -1);
            }
            else
                candidate = pickMelodyDegree (rng, scale, range);
        }
        // A leap keeps its note but moves to the octave nearest the previous degree. The first
        // step has no predecessor and is exempt.
        if (calmWindow && leap && i > 0)
            candidate = nearestOctaveDegree (scale, candidate, x, windowLo, windowHi);
        candidate = std::clamp (candidate, windowLo, windowHi);

        bool continued = false;
        if (i == 0 && continueFromLast && mood == toInt (WalkMood::calm))
        {
            if (home)
            {
                // Finds which octave the last note was in, limited to -1..1. Starting at -1 after
                // a note in octave 1 would be a jump of two, so the start becomes 0 instead.
                const float reference = scale.isScale ? melodyScalePitch (scale, source, 0) : 0.0f;
                const int o = std::clamp (roundToInt ((lastNote - reference) / 12.0f), -1, 1);
                if (std::abs (candidate - o) > 1)
                    candidate = 0;
            }
            else
            {
                candidate = nearestDegreeToPitch (scale, source, candidate, lastNote, lo, hi);
                // The degree closest to the last note joins the window as if it had been played,
                // so the new loop's span also takes in where the old one left off.
                int nearest = lo;
                float nearestDistance = -1.0f;
                for (int u = lo; u <= hi; ++u)
                {
                    const float distance = std::abs (melodyScalePitch (scale, source, u) - lastNote);
                    if (nearestDistance < 0.0f || distance < nearestDistance)
                    {
                        nearest = u;
                        nearestDistance = distance;
                    }
                }
                lowest = std::min (candidate, nearest);
                highest = std::max (candidate, nearest);
                continued = true;
            }
        }
        if (calmWindow)
        {
            if (i == 0 && ! continued)
                lowest = highest = candidate;
            lowest = std::min (lowest, candidate);
            highest = std::max (highest, candidate);
            // With n = 7 in a wide range, a first degree of 3 allows -4..10; once 10 has been
            // played, the window is 3..10.
            windowLo = std::max (lo, highest - n);
            windowHi = std::min (hi, lowest + n);
        }
        p.steps[i].degree = static_cast<std::int8_t> (std::clamp (candidate, -127, 127));
        p.steps[i].rest = false;
        x = candidate;
    }

    for (int i = 0; i < maxMelodySteps; ++i)
        p.restOrder[i] = static_cast<std::uint8_t> (i);
    // Shuffles the rest order from the end down. The modulo keeps j within 0..i even if the
    // product reaches i + 1. The result must hold each step index once, as decodeMelody rejects
    // anything else.
    for (int i = maxMelodySteps - 1; i >= 1; --i)
    {
        const int j = static_cast<int> (uniform (rng) * static_cast<float> (i + 1)) % (i + 1);
        std::swap (p.restOrder[i], p.restOrder[j]);
    }
    p.active = true;
    p.home = home;
    placeMelodyRests (p, steps, rest);
    return p;
}

// Bytes 0..31 hold degrees, 32..63 the rest order and 64..71 a low-byte-first header: bit 0
// active, bits 1..3 shift + 2, bits 4..7 note count, bit 8 home. Shift 1 with 7 notes gives 1 + 6
// + 112 = 119. Length and rest flags are not stored, as they follow from the track's settings.
MelodyCode encodeMelody (const MelodyPattern& pattern, int shift, int size) noexcept
{
    MelodyCode code;
    for (int i = 0; i < maxMelodySteps; ++i)
    {
        code.bytes[i] = static_cast<std::uint8_t> (pattern.steps[i].degree);
        code.bytes[32 + i] = pattern.restOrder[i];
    }
    std::uint64_t header = 0;
    if (pattern.active)
    {
        header = 1u;
        header |= static_cast<std::uint64_t> (std::clamp (shift, -2, 2) + 2) << 1;
        header |= static_cast<std::uint64_t> (std::clamp (size, 0, 12)) << 4;
        if (pattern.home)
            header |= 1u << 8;
    }
    for (int b = 0; b < 8; ++b)
        code.bytes[64 + b] = static_cast<std::uint8_t> (header >> (8 * b));
    return code;
}

// On false the output arguments are untouched, because the active bit and the rest order are
// checked before anything is written.
bool decodeMelody (const MelodyCode& code, MelodyPattern& pattern, int& shift, int& size) noexcept
{
    std::uint64_t header = 0;
    for (int b = 0; b < 8; ++b)
        header |= static_cast<std::uint64_t> (code.bytes[64 + b]) << (8 * b);
    if ((header & 1u) == 0)
        return false;
    bool seen[maxMelodySteps] {};
    for (int i = 0; i < maxMelodySteps; ++i)
    {
        const int v = code.bytes[32 + i];
        if (v >= maxMelodySteps || seen[v])
            return false;
        seen[v] = true;
    }
    pattern = inactivePattern();
    pattern.active = true;
    pattern.home = ((header >> 8) & 1u) != 0;
    // A provisional length; preparePlayingMelody sets the real one from the track's steps on the
    // playing copy.
    pattern.length = 16;
    for (int i = 0; i < maxMelodySteps; ++i)
    {
        pattern.steps[i].degree = static_cast<std::int8_t> (code.bytes[i]);
        pattern.steps[i].rest = false;
        pattern.restOrder[i] = code.bytes[32 + i];
    }
    shift = std::clamp (static_cast<int> ((header >> 1) & 7u) - 2, -2, 2);
    size = std::clamp (static_cast<int> ((header >> 4) & 15u), 0, 12);
    return true;
}

// The count is odd during the write and even afterwards. The fence keeps the new words from being
// seen without the odd count, and the final release store makes them visible with the even one.
// The plain load and store of the count require a single writer.
std::int32_t publishMelody (MelodyState& m) noexcept
{
    const MelodyCode code = encodeMelody (m.current, m.degreeShift, m.generationSize);
    const auto first = m.publishedSequence.load (relaxed);
    m.publishedSequence.store (first + 1, relaxed);
    std::atomic_thread_fence (std::memory_order_release);
    storeCode (m.publishedCode, code);
    m.publishedSequence.store (first + 2, std::memory_order_release);
    return first + 2;
}

// Succeeds when the count was even and did not change during the copy. On false, out has still
// been overwritten and may mix two codes, so it must be discarded.
bool readPublishedMelody (const MelodyState& m, MelodyCode& out) noexcept
{
    const auto first = m.publishedSequence.load (std::memory_order_acquire);
    out = loadCode (m.publishedCode);
    std::atomic_thread_fence (std::memory_order_acquire);
    return (first & 1) == 0 && m.publishedSequence.load (relaxed) == first;
}

void postMelody (MelodyState& m, const MelodyCode& code) noexcept
{
    const auto first = m.postedGeneration.load (relaxed);
    m.postedGeneration.store (first + 1, relaxed);
    std::atomic_thread_fence (std::memory_order_release);
    storeCode (m.postedCode, code);
    m.postedGeneration.store (first + 2, std::memory_order_release);
    // Stored last, so whoever takes state 1 also sees the finished code. There is one slot: a
    // later post or clear replaces one not yet taken.
    m.postedState.store (1, std::memory_order_release);
}

void postMelodyClear (MelodyState& m) noexcept { m.postedState.store (2, std::memory_order_release); }

// Starts again from current each time, so a change of note count and back restores the original
// degrees. Home patterns count in octaves and are not remapped.
void preparePlayingMelody (MelodyState& m) noexcept
{
    m.playing = m.current;
    const int count = buildMelodyScale (m.source).count;
    if (m.playing.active && ! m.playing.home && m.generationSize > 0 && count > 0 && m.generationSize != count)
        remapMelodyDegrees (m.playing, m.generationSize, count);
    placeMelodyRests (m.playing, m.steps, m.rest);
}

void regenerateMelody (MelodyState& m, int trackIndex) noexcept
{
    draw (m.rng);
    // Mixes in the track index so that tracks with equal generator states get different seeds; the
    // unsigned arithmetic wraps by design.
    const std::uint32_t seed = m.rng ^ (0x538453d7u - static_cast<std::uint32_t> (trackIndex) * 0x61c8864fu);
    const bool continueFromLast = m.noteProduced && m.on;
    MelodyPattern p = generateMelody (seed, m.mood, m.steps, m.range, m.rest, m.source, continueFromLast, m.lastNote);
    // Tries up to 8 further seeds if the result matches what is playing, so a new melody is nearly
    // always audibly new. This must come before playing is rebuilt below.
    for (std::uint32_t i = 1; i <= 8 && m.current.active && samePlaying (p, m.playing); ++i)
        p = generateMelody (seed - i * 0x61c88647u, m.mood, m.steps, m.range, m.rest, m.source, continueFromLast,
                            m.lastNote);
    m.current = p;
    m.lastMood = m.mood;
    m.generationSize = m.range == homeRange ? 0 : buildMelodyScale (m.source).count;
    m.degreeShift = 0;
    m.cyclesSinceNew = 0;
    preparePlayingMelody (m);
    publishMelody (m);
}

// Empties the mailbox by exchange, so a post is applied once. A code that fails to decode is
// ignored while a melody is active.
void takePostedMelody (MelodyState& m, int mood, double sampleRate) noexcept
{
    const auto state = m.postedState.exchange (0, std::memory_order_acquire);
    if (state == 0)
        return;
    if (state == 1)
    {
        const auto first = m.postedGeneration.load (std::memory_order_acquire);
        const MelodyCode code = loadCode (m.postedCode);
        std::atomic_thread_fence (std::memory_order_acquire);
        const auto second = m.postedGeneration.load (relaxed);
        if ((first & 1) != 0 || first != second)
        {
            // Torn: taken again next block, nothing applied now.
            m.postedState.store (1, std::memory_order_release);
            return;
        }
        MelodyPattern pattern;
        int shift = 0, size = 0;
        if (decodeMelody (code, pattern, shift, size))
        {
            m.current = pattern;
            m.degreeShift = shift;
            m.generationSize = size;
            m.posted = true;
        }
        else if (m.current.active)
            return;
        else
            clearMelody (m);
    }
    else if (state == 2 || ! m.current.active)
        clearMelody (m);
    else
        return;

    m.cyclesSinceNew = 0;
    // For half a second, 24000 samples at 48 kHz, updateMelody does not let mood, range or source
    // changes replace the pattern. Taking over the current mood below stops the post itself from
    // looking like a mood change.
    m.holdSamples = sampleRate * 0.5;
    m.lastMood = m.moodSeen = mood;
    m.captured = false;
    publishMelody (m);
}

void resetMelodyStepping (MelodyState& m) noexcept
{
    m.lastStep = -1;
    m.positionOffset = 0;
    m.lastCycle = 0;
    m.lastIndex = 0;
}

void updateMelody (MelodyState& m, int trackIndex, double sampleRate, const MelodySource& source, bool onFlag,
                   int steps, int range, float rest, int mood, int lock, float patience, float mutate, float octave,
                   int blockLength) noexcept
{
    auto fraction = [] (float v) { return std::isfinite (v) ? std::clamp (v, 0.0f, 1.0f) : 0.0f; };
    mood = std::clamp (mood, 0, 2);
    range = std::clamp (range, 0, 3);
    lock = std::clamp (lock, 0, 2);

    // Must come first, since the hold and the posted flag it sets decide below whether the pattern
    // survives this block.
    takePostedMelody (m, mood, sampleRate);
    const bool holding = m.holdSamples > 0.0;
    m.holdSamples = std::max (0.0, m.holdSamples - static_cast<double> (blockLength));

    m.source = source;
    m.steps = std::clamp (steps, 1, maxMelodySteps);
    m.range = range;
    m.mood = mood;
    m.rest = fraction (rest);
    m.mutate = fraction (mutate);
    m.patience = fraction (patience);
    m.octave = fraction (octave);

    const bool home = range == homeRange;
    const bool unlocked = lock == toInt (WalkLock::off);
    const bool homeMismatch = m.current.active && m.current.home != home && ! holding && unlocked;
    const MelodyScale scale = buildMelodyScale (source);
    const bool on = onFlag && (home || scale.count >= 1);
    const bool wasOn = m.on;
    m.on = on;

    // While a pattern is held or freshly posted, the mood is absorbed silently. A mood change made
    // under a lock is not absorbed, so it takes effect once the lock is off.
    if (holding || m.posted || ! m.current.active || m.lastMood < 0)
        m.lastMood = mood;
    const bool moodChanged = m.current.active && mood != m.lastMood && unlocked && ! holding;
    m.moodSeen = mood;

    // The early return leaves posted and newRequest pending: a pattern posted while off is kept
    // when the melody turns on, and a request for a new one is served then.
    if (! on)
    {
        if (wasOn)
        {
            m.publishedIndex.store (-1, relaxed);
            m.publishedLength.store (0, relaxed);
            m.noteProduced = false;
            m.captured = false;
            std::fill (std::begin (m.freezeNotes), std::end (m.freezeNotes), 0.0f);
        }
        m.lock = lock;
        return;
    }

    if (lock == toInt (WalkLock::chord))
    {
        // Captures the last note once per lock, and waits if nothing has sounded yet.
        if (! m.captured && m.noteProduced)
        {
            m.captured = true;
            m.capturedNote = m.lastNote;
        }
    }
    else
        m.captured = false;
    m.lock = lock;

    const bool isScale = source.scaleType >= 1 && source.scaleType <= 15;
    // Counts a switch between scale and chord, or another chord type. Moving from one scale to
    // another does not count; the loop is kept and remapped if the sizes differ.
    const bool sourceChanged = ! home
                               && (isScale != m.lastSourceIsScale
                                   || (! isScale && ! m.lastSourceIsScale && source.chordType != m.lastChordType));
    const bool request = m.newRequest.exchange (0, std::memory_order_acquire) != 0;
    const bool keep = m.posted || holding || ! unlocked;

    // A missing pattern or an explicit request regenerates even under a lock or hold. Turning on
    // or a changed source gives way to a posted, held or locked pattern.
    if (! m.current.active || request || moodChanged || homeMismatch || ((! wasOn || sourceChanged) && ! keep))
    {
        regenerateMelody (m, trackIndex);
        resetMelodyStepping (m);
    }
    else
    {
        if (! wasOn)
            resetMelodyStepping (m);
        preparePlayingMelody (m);
    }

    // Pulls the shift back towards 0 when the range or note set no longer has room, and to 0 when
    // the octave amount is 0. The code carries the shift, so a change is published again.
    if (! holding && m.degreeShift != 0)
    {
        const int shift =
            (m.octave > 0.0f && maxShiftFor (range) > 0) ? fitMelodyShift (m.playing, scale, range, m.degreeShift) : 0;
        if (shift != m.degreeShift)
        {
            m.degreeShift = shift;
            publishMelody (m);
        }
    }

    const int maxShift = maxShiftFor (range);
    auto shiftFits = [&] (int s) { return std::abs (s) <= maxShift && patternFitsShift (m.playing, scale, range, s); };
    // True if the loop could move one octave up or down from where it is now.
    m.canShift.store (maxShift > 0 && (shiftFits (m.degreeShift + 1) || shiftFits (m.degreeShift - 1)), relaxed);
    m.posted = false;
    m.lastSourceIsScale = isScale;
    m.lastChordType = source.chordType;
    m.publishedLength.store (m.playing.length, relaxed);
}
} // namespace granular::harmony
