#include "harmony/VoiceLeading.h"

#include "harmony/ScaleChords.h"

#include <algorithm>
#include <cmath>

namespace granular::harmony
{
namespace
{
constexpr int majorStack[5] = { 0, 4, 7, 11, 14 };
constexpr int minorStack[5] = { 0, 3, 7, 10, 14 };
constexpr int dominantStack[5] = { 0, 4, 7, 10, 14 };
constexpr int plainMajorTriad[3] = { 0, 4, 7 };
constexpr int cadenceRoots[5] = { 7, 5, 10, 2, 9 };
constexpr bool cadenceMinor[5] = { false, false, false, true, true };

void sortNotes (float* notes, int count) noexcept { std::sort (notes, notes + std::clamp (count, 0, 5)); }

ScaleType scaleOf (int type) noexcept { return static_cast<ScaleType> (std::clamp (type, 0, numScaleTypes - 1)); }

ChordType chordOf (int type) noexcept { return static_cast<ChordType> (std::clamp (type, 0, numChordTypes - 1)); }

Chord fixedShapeChord (float root, ChordType type) noexcept
{
    const IntervalSet own = chordIntervals (type);
    return makeChord (root, own.intervals, own.count, true);
}

// A chord on a scale degree, as a degree-form slot builds it. `exactFit`
// reports whether a fixed shape fitted the scale unchanged.
Chord chordOnDegree (IntervalSet scale, ScaleType type, int degree, const HarmonySettings& s, const ChordSizeInfo& info,
                     int suspension, bool* exactFit) noexcept
{
    const float x = static_cast<float> (scaleNoteAt (scale, degree)) + s.scaleRoot - s.pitch;
    if (info.fixedShape)
    {
        int shape[5] {};
        int count = 0;
        const bool exact = chordShapeOnDegree (scale, type, degree, chordOf (s.chordType), shape, count);
        if (exactFit != nullptr)
            *exactFit = exact;
        return makeChord (x, shape, std::max (count, 1), true);
    }
    int intervals[5] {};
    const int size = std::clamp (info.size, 1, 5);
    if (! ((suspension == sus2Kind || suspension == sus4Kind)
           && suspendedChordOnDegree (scale, type, degree, suspension, size, intervals)))
        stackedChordIntervals (scale, type, degree, size, intervals);
    return makeChord (x, intervals, size, false);
}

bool qualityIsPlain (const Chord& c) noexcept
{
    return c.quality == toInt (ChordQuality::major) || c.quality == toInt (ChordQuality::minor);
}

Chord cadenceChord (const Chord (&slots)[numChordSlots], const HarmonySettings& s, int scaleType, int pen,
                    const ChordSizeInfo& info) noexcept
{
    const Chord& home = slots[0];
    const Chord& penChord = slots[std::clamp (pen, 0, 7)];
    const bool restricted = s.mood == toInt (WalkMood::calm);
    auto differs = [&] (const Chord& c) { return ! samePitchClasses (c, home) && ! samePitchClasses (c, penChord); };

    if (isWalkScale (scaleType))
    {
        const ScaleType type = scaleOf (scaleType);
        const IntervalSet scale = scaleIntervals (type);
        const int n = scale.count;
        const int d0 = nearestScaleDegree (scale, s.pitch - s.scaleRoot);
        for (int pass = 0; pass < 2; ++pass)
            for (int candidate : cadenceRoots)
            {
                const int d = nearestScaleDegree (scale, static_cast<float> (scaleNoteAt (scale, d0) + candidate));
                if (n > 0 && floorMod (d - d0, n) == 0)
                    continue;
                bool exact = false;
                const Chord c = chordOnDegree (scale, type, d, s, info, 0, &exact);
                if (! differs (c))
                    continue;
                if (pass == 0 && restricted && ! ((info.fixedShape && exact) || qualityIsPlain (c)))
                    continue;
                return c;
            }
        for (int j = 1; j < n; ++j)
        {
            const Chord c = chordOnDegree (scale, type, d0 + j, s, info, 0, nullptr);
            if (differs (c))
                return c;
        }
        return dominantChord (s, scaleType);
    }

    const int size = std::clamp (info.size, 1, 5);
    for (int k = 0; k < 5; ++k)
    {
        const auto root = static_cast<float> (cadenceRoots[k]);
        Chord c;
        if (info.fixedShape)
            c = fixedShapeChord (root, chordOf (s.chordType));
        else if (k == 0)
            c = makeChord (root, size >= 4 ? dominantStack : majorStack, size, false);
        else
            c = makeChord (root, cadenceMinor[k] ? minorStack : majorStack, size, false);
        if (! differs (c))
            continue;
        if (restricted && ! (info.fixedShape || qualityIsPlain (c)))
            continue;
        return c;
    }
    return dominantChord (s, scaleType);
}
} // namespace

void leadVoices (Chord& c, const Chord& previous) noexcept
{
    const int n = std::clamp (c.count, 0, 5);
    if (c.fixedShape || n < 2 || c.count != previous.count)
    {
        const float shift = c.rootOffset - (c.notes[0] - static_cast<float> (c.intervals[0]));
        for (int k = 0; k < n; ++k)
            c.notes[k] += shift;
        return;
    }

    float base[5] {};
    for (int k = 0; k < n; ++k)
        base[k] = c.rootOffset + static_cast<float> (c.intervals[k]);

    float best[5] {};
    float bestCost = 1e9f;
    for (int r = 0; r < n; ++r)
        for (int o = -3; o <= 3; ++o)
        {
            float candidate[5] {};
            for (int k = 0; k < n; ++k)
                candidate[k] = base[k] + (k < r ? 12.0f : 0.0f) + 12.0f * static_cast<float> (o);
            sortNotes (candidate, n);
            float cost = 0.0f;
            for (int k = 0; k < n; ++k)
                cost += std::abs (candidate[k] - previous.notes[k]);
            if (candidate[0] < -12.5f || candidate[n - 1] > 26.5f)
                cost += 100.0f;
            cost += 0.001f * std::abs (candidate[0]);
            if (cost < bestCost)
            {
                bestCost = cost;
                std::copy (candidate, candidate + n, best);
            }
        }
    std::copy (best, best + n, c.notes);
}

Chord buildChordNotes (const HomeChordSource& s, bool stacked) noexcept
{
    const ChordType type = chordOf (s.chordType);
    const ChordSizeInfo info = chordSize (type);
    const IntervalSet ivs = chordIntervals (type);
    const bool validScale = isWalkScale (s.scaleType);
    const ScaleType scaleType = scaleOf (s.scaleType);

    if (ivs.count > 0 && ! validScale)
        return makeChord (0.0f, ivs.intervals, ivs.count, info.fixedShape);

    if (ivs.count > 0)
    {
        float notes[5] {};
        const int n = std::clamp (scaleChord (scaleType, s.scaleRoot, s.pitch, type, notes, stacked), 0, 5);
        if (n == 0)
            return makeChord (0.0f, ivs.intervals, ivs.count, info.fixedShape);
        int intervals[5] {};
        for (int k = 0; k < n; ++k)
            notes[k] -= s.pitch;
        for (int k = 0; k < n; ++k)
            intervals[k] = roundToInt (notes[k] - notes[0]);
        Chord c = makeChord (notes[0], intervals, n, info.fixedShape);
        std::copy (notes, notes + n, c.notes);
        sortNotes (c.notes, n);
        return c;
    }

    if (validScale)
    {
        const IntervalSet scale = scaleIntervals (scaleType);
        const int d = nearestScaleDegree (scale, s.pitch - s.scaleRoot);
        int triad[3] {};
        stackedChordIntervals (scale, scaleType, d, 3, triad);
        const float x = static_cast<float> (scaleNoteAt (scale, d)) + s.scaleRoot - s.pitch;
        return makeChord (x, triad, 3, false);
    }
    return makeChord (0.0f, plainMajorTriad, 3, false);
}

Chord dominantChord (const HarmonySettings& s, int scaleType) noexcept
{
    const ChordType chordType = chordOf (s.chordType);
    const ChordSizeInfo info = chordSize (chordType);
    const int size = std::clamp (info.size, 1, 5);
    if (isWalkScale (scaleType))
    {
        const ScaleType type = scaleOf (scaleType);
        const IntervalSet scale = scaleIntervals (type);
        const int d0 = nearestScaleDegree (scale, s.pitch - s.scaleRoot);
        const int d = nearestScaleDegree (scale, static_cast<float> (scaleNoteAt (scale, d0) + 7));
        return chordOnDegree (scale, type, d, s, info, 0, nullptr);
    }
    if (info.fixedShape)
        return fixedShapeChord (7.0f, chordType);
    return makeChord (7.0f, size >= 4 ? dominantStack : majorStack, size, false);
}

void buildChordSlots (const WalkPlan& plan, const HarmonySettings& s, Chord (&slots)[numChordSlots]) noexcept
{
    const ChordType chordType = chordOf (s.chordType);
    const ChordSizeInfo info = chordSize (chordType);
    const int size = std::clamp (info.size, 1, 5);
    slots[0] = buildChordNotes (homeSourceOf (s), true);
    int scaleType = s.scaleType;

    if (! plan.valid)
    {
        for (int i = 1; i < numChordSlots; ++i)
            slots[i] = slots[0];
    }
    else if (! plan.degreeForm)
    {
        const bool scaled = isWalkScale (s.scaleType);
        const ScaleType type = scaleOf (s.scaleType);
        const bool convert = plan.relative && plan.homeMinor != info.minorFamily;
        TriadCode stored = plan.homeMinor ? 16 : 0;
        int root = 0;
        bool minor = info.minorFamily;
        for (int i = 1; i < numChordSlots; ++i)
        {
            const TriadCode code = std::clamp (plan.slots[i] + 16, 0, 31);
            const int codeRoot = code & 15;
            const bool codeMinor = code >= 16;
            if (convert)
            {
                const int t = findTriadTransform (stored, code);
                if (t >= 0)
                {
                    const TriadCode moved =
                        applyTriadTransform (root + (minor ? 16 : 0), static_cast<TriadTransform> (t));
                    root = moved & 15;
                    minor = moved >= 16;
                }
                else
                {
                    root = codeRoot;
                    minor = ! codeMinor;
                }
                stored = code;
            }
            else
            {
                root = codeRoot;
                minor = codeMinor;
            }

            const auto r = static_cast<float> (root);
            slots[i] = info.fixedShape ? fixedShapeChord (r, chordType)
                                       : makeChord (r, minor ? minorStack : majorStack, size, false);
            leadVoices (slots[i], slots[i - 1]);
            if (scaled)
            {
                const int n = std::clamp (slots[i].count, 0, 5);
                for (int k = 0; k < n; ++k)
                    slots[i].notes[k] =
                        quantizeToScale (s.pitch + slots[i].notes[k] - s.scaleRoot, type) + s.scaleRoot - s.pitch;
                sortNotes (slots[i].notes, n);
            }
        }
    }
    else
    {
        scaleType = isWalkScale (s.scaleType) ? s.scaleType : plan.scaleType;
        const ScaleType type = scaleOf (scaleType);
        const IntervalSet scale = scaleIntervals (type);
        const int d0 = nearestScaleDegree (scale, s.pitch - s.scaleRoot);
        const bool adjust = ! info.fixedShape && s.mood == toInt (WalkMood::calm);
        int prev = 0;
        for (int i = 1; i < numChordSlots; ++i)
        {
            int d = plan.slots[i];
            if (adjust && plan.suspensions[i] == 0)
                d = findTriadDegree (scale, type, d0, d, prev, i < 7 ? plan.slots[i + 1] : noExcludedOffset);
            prev = d;
            slots[i] = chordOnDegree (scale, type, d0 + d, s, info, plan.suspensions[i], nullptr);
            leadVoices (slots[i], slots[i - 1]);
        }
    }

    if (plan.valid && s.cadence)
    {
        const int length = std::clamp (s.chordLength, 2, 8);
        const int last = s.lastSlot >= 0 ? std::min (s.lastSlot, 7) : length - 1;
        if (last >= 1)
        {
            int pen = last - 1;
            const int count = std::clamp (s.order.count, 0, 8);
            if (count >= 2)
                for (int j = 1; j < count; ++j)
                    if (s.order.entries[j] == last)
                        pen = s.order.entries[j - 1];
            slots[last] = cadenceChord (slots, s, scaleType, pen, info);
            leadVoices (slots[last], slots[last - 1]);
        }
    }

    if (plan.valid && s.order.count >= 2)
    {
        const int count = std::min<int> (s.order.count, 8);
        for (int j = 1; j < count; ++j)
        {
            const int a = s.order.entries[j], b = s.order.entries[j - 1];
            if (a >= 1 && a <= 7 && b >= 0 && b <= 7)
                leadVoices (slots[a], slots[b]);
        }
    }

    const ScaleType extensionScale = scaleOf (scaleType);
    for (auto& slot : slots)
    {
        const int n = std::clamp (slot.count, 0, 5);
        if (n >= 3 && ! slot.fixedShape && s.voicing != toInt (Voicing::close))
        {
            if (s.voicing == toInt (Voicing::drop2))
                slot.notes[n - 2] -= 12.0f;
            else if (s.voicing == toInt (Voicing::spread))
                for (int k = 1; k < n; k += 2)
                    slot.notes[k] += 12.0f;
            sortNotes (slot.notes, n);
        }
        fillChordExtensions (slot, extensionScale, s.scaleRoot, s.pitch);
    }
}

bool samePitchClasses (const Chord& a, const Chord& b) noexcept
{
    auto mask = [] (const Chord& c)
    {
        int m = 0;
        for (int k = 0; k < std::clamp (c.count, 0, 5); ++k)
            m |= 1 << pitchClass (static_cast<float> (roundToInt (c.notes[k])));
        return m;
    };
    return mask (a) == mask (b);
}

bool sameRootAndQuality (const Chord* slots, int a, int b) noexcept
{
    if (a == b || slots == nullptr)
        return false;
    a = std::clamp (a, 0, 7);
    b = std::clamp (b, 0, 7);
    return pitchClass (static_cast<float> (roundToInt (slots[a].rootOffset)))
               == pitchClass (static_cast<float> (roundToInt (slots[b].rootOffset)))
           && slots[a].quality == slots[b].quality;
}
} // namespace granular::harmony
