#include "grains/CloudSpawner.h"

#include "harmony/Melody.h"
#include "harmony/ScaleChords.h"
#include "harmony/TrackHarmony.h"
#include "harmony/Tuning.h"
#include "params/ModulationRoutes.h"

using granular::modulation::modulateAboveFloor;
using granular::modulation::modulateUnit;

#include <algorithm>
#include <cmath>

namespace granular
{
namespace
{
constexpr double twoPi = 6.283185307179586;
using harmony::Chord;
using harmony::ScaleType;

float round1(float v) noexcept { return (float) harmony::roundToInt(v); }
double wrap01(double v) noexcept { return v - std::floor(v); }
float sizeScale(float x) noexcept { return x != 0.0f ? std::exp2(2.0f * x) : 1.0f; }
float dbToGain(float db) noexcept { return db > -100.0f ? std::pow(10.0f, 0.05f * db) : 0.0f; }

// The chord tone and grain pitch rules of one spawn (set up once per spawn).
struct PitchRules
{
    const SpawnContext& c;
    const Chord* walk = nullptr; // walk chord, null for none
    bool stack = false;
    bool melody = false;
    bool colour = false;
    int colourVariant = 0;
    bool minor = false, major = false;
    float scaleNotes[5] {};
    int scaleCount = 0;
    bool scaleSeventh = false;
    harmony::PitchClassSet chordSet {}, slotSet {};
    bool chordTones = false; // the walk chord's pitch classes are on
    float spread = 0.0f;
    float base = 0.0f, baseNoSpread = 0.0f, rootReference = 0.0f;
    bool retune = false;
    float modulation = 0.0f; // x of the grain pitch rule
    bool focus = false;
    // reported by the last evaluation
    float beforeTuning = 0.0f;
    float reference = 0.0f;

    explicit PitchRules(const SpawnContext& context) noexcept : c(context) {}

    int chordCount() const noexcept
    {
        if (c.harmony.walkActive && walk != nullptr)
            return walk->count;
        return scaleCount > 0 ? scaleCount : c.chord.chordNoteCount;
    }

    float toneOffset(int i) const noexcept
    {
        if (c.harmony.walkActive)
        {
            if (walk == nullptr)
                return 0.0f;
            const int n = std::max(1, walk->count);
            if (colour && (!stack || i == n - 1))
                return walk->extensions[std::clamp(colourVariant, 0, 2)];
            if (c.harmony.walkLengthOn && c.chord.chordSet == 0)
                return walk->rootOffset;
            return i < 0 ? walk->notes[0] : walk->notes[std::min(i, std::min(n, 5) - 1)];
        }
        if (scaleCount > 0)
        {
            const int k = std::max(0, i);
            return 12.0f * (float) (k / scaleCount) + scaleNotes[k % scaleCount] - base;
        }
        if (c.chord.chordIntervals == nullptr || c.chord.chordNoteCount <= 0)
            return 0.0f;
        const int k = c.chord.chordIntervals[std::clamp(i, 0, c.chord.chordNoteCount - 1)];
        if (minor || major)
        {
            const int d = harmony::floorMod(k, 12);
            if (d == 3 || d == 4)
                return (float) (k - d + (minor ? 3 : 4));
            if (minor && d == 11)
                return (float) (k - 1);
        }
        return (float) k;
    }

    float quantise(float p) const noexcept
    {
        return harmony::quantizePitch(p, (ScaleType) c.harmony.scaleType, c.harmony.quantizeAmount, c.harmony.scaleRoot);
    }

    float pitchFor(float a, int i, float e) noexcept
    {
        const float f = modulation + e;
        const float g = round1(modulation), gf = round1(f);
        const bool last = i == chordCount() - 1;
        float pitch = a;
        reference = rootReference;
        const bool focusMod = focus && focusPitch != 0.0f;
        if (chordTones && !melody && !(c.harmony.walkFollow == 3 && i < 1 && gf == 0.0f && spread == 0.0f))
        {
            const bool useSlot = colour && c.harmony.walkActive && i >= 0 && (!stack || last);
            pitch = harmony::snapToPitchClassSet(a + gf, useSlot ? slotSet : chordSet, baseNoSpread);
        }
        else if (scaleCount > 0 && !melody && gf == 0.0f && g == 0.0f)
            pitch = a;
        else if (scaleSeventh && !melody && !focusMod)
        {
            const float note0 = scaleNotes[0];
            const float q = quantise(gf + note0);
            pitch = a + (q - note0);
            reference = q;
        }
        else if (scaleCount > 0 && i >= 0 && g != 0.0f && !melody && !focusMod)
        {
            float notes[5] {};
            const int n = harmony::scaleChord((ScaleType) c.harmony.scaleType, c.harmony.scaleRoot, base + g,
                                              (harmony::ChordType) c.chord.chordSet, notes, stack);
            if (n >= 1)
            {
                pitch = 12.0f * (float) (i / n) + notes[i % n];
                reference = notes[0];
                if (e != 0.0f)
                {
                    pitch = quantise(pitch + gf - g);
                    reference = quantise(reference + gf - g);
                }
            }
        }
        else
        {
            auto snap = [&](float p) {
                return focusMod ? harmony::snapToPitchClassSet(p, c.harmony.randomFocusSet, c.harmony.scaleRoot) : quantise(p);
            };
            pitch = snap(a + gf);
            if (!(walk != nullptr && chordTones))
                reference = snap(rootReference + gf);
        }
        beforeTuning = pitch;
        if (c.harmony.tuning != nullptr)
        {
            const int root = harmony::roundToInt(c.harmony.scaleRoot);
            if (retune)
                pitch = tuning::retunePitch(*c.harmony.tuning, pitch, reference, root);
            else
            {
                const float r = round1(pitch);
                pitch = tuning::tunedPitch(*c.harmony.tuning, (int) r, root) + (pitch - r);
            }
        }
        return pitch + 0.01f * c.pitch.pitchFineCents;
    }

    // The glide target of a request (the unglided pitch when none is found).
    float glideTarget(float a, int i, float unglided) noexcept
    {
        const float keepBefore = beforeTuning, keepReference = reference;
        pitchFor(a, i, 0.0f);
        const float p0 = beforeTuning;
        float target = unglided;
        const int glide = c.pitch.pitchGlide;
        for (int k = 0; k <= 12; ++k)
        {
            const float e = (float) (glide > 0 ? glide + k : glide - k);
            const float p = pitchFor(a, i, e);
            if ((glide > 0 && beforeTuning > p0 + 0.5f) || (glide < 0 && beforeTuning < p0 - 0.5f))
            {
                target = p;
                break;
            }
        }
        beforeTuning = keepBefore;
        reference = keepReference;
        return target;
    }

    float focusPitch = 0.0f;
};

struct SourceChoice
{
    const core::SourceLevels* levels = nullptr;
    double length = 0.0;
    int head = 0;
    double rate = 48000.0;
    bool loops = false;
    bool feedback = false;
};

int sliceAt(const SpawnContext& c, double position, double& start, double& end, int k) noexcept
{
    const int count = std::max(1, c.slices.sliceCount);
    auto startOf = [&](int i) {
        if (c.slices.sliceFromMarkers && c.slices.sliceMarkers != nullptr)
            return c.slices.sliceMarkers[std::clamp(i, 0, count - 1)];
        return c.source.regionLow + (double) i * c.slices.sliceLength;
    };
    if (k < 0)
    {
        k = 0;
        for (int i = 1; i < count; ++i)
            if (position >= startOf(i))
                k = i;
    }
    k = std::clamp(k, 0, count - 1);
    start = startOf(k);
    end = k + 1 < count ? startOf(k + 1) : c.slices.sliceEnd;
    return k;
}

void insertActiveIndex(SpawnerVoiceState& v, int index) noexcept
{
    int i = 0;
    while (i < v.activeCount && v.activeIndices[i] < index)
        ++i;
    if (i < v.activeCount && v.activeIndices[i] == index)
        return;
    if (v.activeCount >= (int) (sizeof(v.activeIndices) / sizeof(v.activeIndices[0])))
        return;
    for (int j = v.activeCount; j > i; --j)
        v.activeIndices[j] = v.activeIndices[j - 1];
    v.activeIndices[i] = index;
    ++v.activeCount;
    v.highestIndex = std::max(v.highestIndex, index);
}
} // namespace

void maybeListStrike(CloudSpawnerState& state, float chance, int32_t centre) noexcept
{
    if (state.strikeCount >= CloudSpawnerState::maxStrikes || ! (state.strikeGenerator.nextFloat() < chance))
        return;
    state.addStrike(centre);
}

void resetCloudSpawner(CloudSpawnerState& s) noexcept
{
    for (auto& v : s.voice)
        v = SpawnerVoiceState {};
    s.fadeCount = 0;
    s.strikeCount = 0;
    s.hits.count = 0;
    s.hits.hitCounter = 0;
    s.hits.lastHitTime = -1.0e300;
    s.stepShare = StepShareState {};
    s.spawnLogCount = 0;
    s.pitchEventCount = 0;
    s.trackedBodyNote = 0.0f;
    s.currentNoteIndex = 0;
    s.rippleEnd = 0.0;
    s.varyCounter = 0;
    s.rippleCounter = 0;
    std::fill(std::begin(s.positionHistogram), std::end(s.positionHistogram), 0);
    s.positionRange[0] = s.spreadRange[0] = 1.0;
    s.positionRange[1] = s.spreadRange[1] = 0.0;
}

void copyHitsForMelody(const TrackHitList& list, harmony::MelodyHit* copy,
                       harmony::MelodyCollectInput& in) noexcept
{
    const int n = std::clamp(list.count, 0, TrackHitList::kCapacity);
    if (copy == nullptr)
    {
        in.hits = nullptr;
        in.hitCount = 0;
        return;
    }
    for (int k = 0; k < n; ++k)
        copy[k] = {list.entries[k].sampleOffset, list.entries[k].hitNumber, list.entries[k].accent};
    in.hits = copy;
    in.hitCount = n;
}

void spawnGrain(TrackGrains& grains, const SpawnContext& c, const VoiceSpawnValues& values, int voice,
                int sampleOffset, int noteSlot) noexcept
{
    voice = std::clamp(voice, 0, TrackGrains::voices - 1);
    auto& state = grains.cloud;
    auto& v = state.voice[voice];
    auto& gen = grains.spawnerGenerators[voice];
    const double rate = c.frame.outputRate > 0.0 ? c.frame.outputRate : 48000.0;

    // 1. catch up
    if (c.hooks.renderGrainsUpTo != nullptr)
        c.hooks.renderGrainsUpTo(c.hooks.jobUser, sampleOffset);

    // 2. mode
    const bool noteMode = noteSlot >= 0 && c.noteMode.on;
    const int copies = std::max(1, c.noteMode.copies);
    const int noteIndex = noteMode ? noteSlot / copies : 0;
    const int copyIndex = noteMode ? noteSlot % copies : 0;
    const int P = noteMode ? 1 : std::max(1, c.chord.notesPerSpawn);
    const bool stack = !noteMode && c.chord.stackActive && P > 1;
    const bool isDuo = c.scatter.isDuo && !noteMode;
    const bool isGlitch = c.scatter.isGlitch && !noteMode;
    const bool isTimbre = c.scatter.isTimbre && !noteMode;
    state.currentNoteIndex = noteMode ? std::clamp(noteIndex, 0, 4) : 0;

    // 3. per-grain LFO value and Random step
    const int lane = state.currentNoteIndex;
    float lfo1 = values.lfo1Value != nullptr ? values.lfo1Value(values.user, lane) : 0.0f;
    const float lfoSize = sizeScale(lfo1 * c.modulation.lfo1Amount[SpawnModulation::lfoGrainSize]);
    float randomOutput = c.modulation.randomOutput;
    if (c.modulation.randomPerGrain && !noteMode && c.modulation.stepRandomModulator != nullptr)
        randomOutput = c.modulation.stepRandomModulator(c.modulation.randomUser, c.modulation.randomDejaVu, c.modulation.randomLength, c.modulation.randomSpread);

    // 4. per-grain modulation
    GrainModulation m = values.modulation != nullptr ? values.modulation(values.user, lane) : GrainModulation {};
    if (lane >= 1 && c.modulation.lanePhaseOffset[lane])
    {
        state.currentNoteIndex = 0;
        lfo1 = values.lfo1Value != nullptr ? values.lfo1Value(values.user, 0) : 0.0f;
        const GrainModulation second = values.modulation != nullptr ? values.modulation(values.user, 0) : m;
        m.values[GrainModulation::density] = second[GrainModulation::density];
        m.values[GrainModulation::layer] = second[GrainModulation::layer];
        m.values[GrainModulation::rotate] = second[GrainModulation::rotate];
        state.currentNoteIndex = lane;
    }
    float modSize = sizeScale(m[GrainModulation::grainSize]);
    {
        const float ceiling = std::max(1.0f, 4000.0f / std::max(noteMode ? 0.0f : c.size.sizeMs, 1.0f));
        if (lfoSize * modSize > ceiling)
            modSize = ceiling / lfoSize;
    }

    // 5. budget
    const int reserve = c.hooks.grainReserve != nullptr ? c.hooks.grainReserve(c.hooks.jobUser) : 0;
    const int capOrP = std::max(c.density.grainCap, P);
    const int freeGrains = reserve < 1 ? capOrP : c.density.grainCap - reserve;
    const int cloudCount = c.hooks.countCloudGrains != nullptr ? c.hooks.countCloudGrains(c.hooks.jobUser, freeGrains + 1) : 0;
    const int allCount = c.hooks.countGrainsInUse != nullptr ? c.hooks.countGrainsInUse(c.hooks.jobUser, capOrP + 1) : 0;
    bool allowed = freeGrains >= P + cloudCount && capOrP >= P + allCount && c.density.trackAllowance;

    // 6. harmony chord
    harmony::StampedChord walk {};
    if (c.harmony.harmonyActive && c.harmony.harmonyFeed != nullptr)
    {
        walk = harmony::chordInFeed(*c.harmony.harmonyFeed, c.frame.subBlockOffset + sampleOffset);
        if (walk.chord != nullptr && walk.chord->count <= 0)
            walk.chord = nullptr;
    }
    Chord moved {};
    const Chord* walkChord = walk.chord;

    // 7. voice pitch
    float vOffset = values.voicePitchOffset;
    const float b = c.pitch.pitchSemitones + c.harmony.followTranspose;
    bool quantised = false;
    if (vOffset != 0.0f && c.harmony.quantizeAmount > 0.0f && c.harmony.scaleType != 0 && (walkChord != nullptr || c.melody.melodyActive))
    {
        vOffset = harmony::quantizePitch(vOffset + b, (ScaleType) c.harmony.scaleType, c.harmony.quantizeAmount, c.harmony.scaleRoot) - b;
        quantised = true;
        if (walkChord != nullptr)
        {
            const int type = c.harmony.harmonyFeed != nullptr ? c.harmony.harmonyFeed->chordType : 0;
            const bool plain = c.harmony.harmonyFeed != nullptr && c.harmony.harmonyFeed->keepTriadsPlain;
            moved = harmony::transposeChordInScale(*walkChord, (ScaleType) c.harmony.scaleType, c.harmony.scaleRoot, b, vOffset + b,
                                                   (harmony::ChordType) type, plain);
            walkChord = &moved;
        }
    }

    // 8. chord step and snap flag
    const double beats = c.frame.beatsAtStart + (double) sampleOffset * c.frame.beatsPerSample;
    const bool counterKnown = c.steps.followSteps && c.frame.stepCounter >= 0;
    int64_t t = -1;
    bool snap = true;
    static constexpr int sixteenthsPerStep[8] { 0, 0, 4, 16, 0, 1, 2, 8 };
    switch (c.chord.chordRate)
    {
        case 0: t = -1; break;
        case 1:
            t = c.steps.followSteps ? c.frame.followedStepCount : -1;
            snap = !(c.steps.followSteps && c.frame.stepCounter >= 0 && c.frame.stepCounter % 8 != 0);
            break;
        case 4:
            if (walkChord != nullptr && c.harmony.harmonyFeed != nullptr)
                t = walk.stamp;
            else
                t = counterKnown ? c.frame.stepCounter / 16 : (int64_t) std::floor(0.25 * beats + 1e-9);
            break;
        default:
        {
            const int S = sixteenthsPerStep[std::clamp(c.chord.chordRate, 0, 7)];
            t = counterKnown ? c.frame.stepCounter / S : (int64_t) std::floor(beats * 4.0 / S + 1e-9);
            snap = ((int64_t) S * t) % 8 == 0;
            break;
        }
    }

    // 9. melody
    bool rest = false;
    bool melodyNote = false;
    float melodyOffset = 0.0f;
    const float rootShift = (walkChord != nullptr && c.harmony.walkFollow == 1) ? walkChord->rootOffset : 0.0f;
    if (c.melody.melodyActive && c.melody.melodyState != nullptr)
    {
        bool ok = false;
        if (c.melody.melodyBody && c.melody.melodyClock != nullptr && c.melody.melodyPitch != nullptr && c.melody.melodyCollect != nullptr)
        {
            if (!c.melody.melodyFollowsSteps)
            {
                if (allowed && (!noteMode || noteIndex == 0))
                {
                    HitClock clock { c.frame.trackClock, 0.0, c.frame.beatsPerSample, c.frame.tempoBpm, rate };
                    recordTrackHit(state.hits, clock, sampleOffset);
                }
            }
            else
            {
                const int64_t h = std::max<int64_t>(0, c.frame.followedStepCount - 1);
                auto& hl = state.hits;
                if (hl.count < TrackHitList::kCapacity && (hl.count == 0 || hl.entries[hl.count - 1].hitNumber != h))
                    hl.entries[hl.count++] = { sampleOffset, 0, h, snap };
            }
            copyHitsForMelody(state.hits, c.melody.melodyHits, *c.melody.melodyCollect);
            harmony::collectMelodyNotes(*c.melody.melodyState, *c.melody.melodyClock, *c.melody.melodyPitch, *c.melody.melodyCollect, sampleOffset,
                                        true);
            ok = harmony::melodyNoteForEvent(*c.melody.melodyState, *c.melody.melodyClock, c.melody.melodyEventSource, walkChord, rootShift,
                                             vOffset, quantised, melodyOffset);
        }
        else
        {
            int64_t w = t;
            int code = 0;
            switch (c.chord.chordRate)
            {
                case 0: break;
                case 1:
                    if (c.steps.followSteps)
                    {
                        w = std::max<int64_t>(0, c.frame.followedStepCount - 1);
                        code = 1;
                    }
                    break;
                case 4:
                    if (walkChord != nullptr)
                        code = 4;
                    else
                    {
                        w = counterKnown ? c.frame.stepCounter / 16 : (int64_t) std::floor(0.25 * beats + 1e-9);
                        code = counterKnown ? 2 : 3;
                        snap = true;
                    }
                    break;
                default: code = counterKnown ? 2 : 3; break;
            }
            if (noteMode && w < 0)
            {
                w = (int64_t) std::floor(beats + 1e-9);
                snap = w % 2 == 0;
                code = 5;
            }
            if (w < 0)
            {
                w = sharedVoiceStepIndex(state.stepShare, c.frame.openGates, voice);
                snap = w % 4 == 0;
            }
            ok = harmony::nextMelodyNote(*c.melody.melodyState, c.frame.trackIndex, w, code + 8 * c.chord.chordRate, snap, walkChord,
                                         rootShift, vOffset, quantised, voice, melodyOffset);
        }
        rest = !ok;
        melodyNote = ok;
    }

    // 10. budget rescue
    if (!allowed && !rest && c.steps.followSteps && v.burstGrains == c.steps.stepsGrains && c.density.trackAllowance)
    {
        int needed = std::max(P + cloudCount - freeGrains, allCount + P - capOrP) - state.fadeCount;
        while (needed >= 1)
        {
            core::Grain* quietest = nullptr;
            float lowest = 3.4e38f;
            for (auto& pool : grains.cloudPools)
                for (auto& g : pool)
                {
                    if (!g.active)
                        continue;
                    bool listed = false;
                    for (int f = 0; f < state.fadeCount && !listed; ++f)
                        listed = state.grainFades[f].grain == &g;
                    if (listed)
                        continue;
                    const float w = g.windowAt(g.age);
                    if (w < lowest)
                    {
                        lowest = w;
                        quietest = &g;
                    }
                }
            if (quietest == nullptr)
                break;
            if (state.fadeCount >= CloudSpawnerState::maxFades)
                quietest->stop();
            else
            {
                const int fade = std::max(1, (int) std::lround(0.003 * rate));
                state.grainFades[state.fadeCount++] = { quietest, quietest->getAmplitude(), fade, fade,
                                                        quietest->altBus ? 1 : 0 };
            }
            --needed;
        }
        allowed = needed <= 0;
    }

    // 11. Note-mode overflow
    const bool overflow = noteMode && (noteIndex >= c.noteMode.notes || (noteIndex > 0 && c.melody.melodyActive));

    // 12. start
    bool started = false;
    bool glitchAdvanced = false;
    int lastLength = 0;
    const float baseNominal = std::max(2.0f, values.envelopeSize * c.size.sizeMs * lfoSize * modSize);
    float nominalMs = baseNominal;
    if (allowed && !rest && !overflow)
    {
        // 12.1 glitch hold
        bool hold = false;
        if (isGlitch)
            hold = (v.ghostCounter++ % 4) == 3;

        // 12.2 request
        core::GrainParams request {};
        request.windowShape = c.window.shape;
        request.windowShapeParam = c.window.shapeParam;
        request.windowTable = c.window.table;
        request.windowModifiers = c.window.modifiers;
        request.altBus = hold;

        // 12.3 pitch set-up
        PitchRules rules(c);
        rules.walk = walkChord;
        rules.stack = stack;
        rules.melody = c.melody.melodyActive;
        rules.spread = (!noteMode && c.pitch.pitchSpread > 0.0f) ? round1(randomSymmetric(gen, c.pitch.pitchSpread)) : 0.0f;
        if (!noteMode && c.pitch.colourChance > 0.0f && walkChord != nullptr)
        {
            const float u = gen.nextFloat();
            if (u < c.pitch.colourChance)
            {
                rules.colour = true;
                rules.colourVariant = std::clamp((int) (3.0f * gen.nextFloat()), 0, 2);
            }
        }
        if (walkChord != nullptr && !c.harmony.walkActive && c.harmony.walkFollow == 1 && c.harmony.quantizeAmount == 0.0f && c.chord.chordSet > 0)
        {
            const auto info = harmony::chordSize((harmony::ChordType) c.chord.chordSet);
            if (!info.fixedShape && !harmony::isSeventhChordType(c.chord.chordSet))
            {
                rules.minor = walkChord->quality == harmony::toInt(harmony::ChordQuality::minor);
                rules.major = walkChord->quality == harmony::toInt(harmony::ChordQuality::major);
            }
        }
        rules.base = rules.spread + vOffset + c.pitch.pitchSemitones;
        if (walkChord != nullptr)
            rules.base += c.harmony.followTranspose + (c.harmony.walkFollow == 1 ? walkChord->rootOffset : 0.0f);
        rules.baseNoSpread = vOffset + c.pitch.pitchSemitones + c.harmony.followTranspose;
        if (!c.harmony.walkActive && c.chord.chordNoteCount > 0 && c.chord.chordSet > 0 && c.harmony.quantizeAmount > 0.0f)
        {
            rules.scaleCount = harmony::scaleChord((ScaleType) c.harmony.scaleType, c.harmony.scaleRoot, rules.base,
                                                   (harmony::ChordType) c.chord.chordSet, rules.scaleNotes, stack);
            rules.scaleSeventh = rules.scaleCount >= 1 && harmony::isSeventhChordType(c.chord.chordSet);
        }
        rules.chordTones = c.harmony.walkTonesOn && walkChord != nullptr;
        if (rules.chordTones)
        {
            rules.chordSet = harmony::chordPitchClasses(*walkChord);
            rules.slotSet = harmony::slotPitchClasses(*walkChord);
        }
        if (walkChord != nullptr && (c.harmony.walkActive || c.harmony.walkTonesOn))
            rules.rootReference = (float) walkChord->rootPitchClass + rules.baseNoSpread;
        else if (rules.scaleCount == 0)
            rules.rootReference = round1(rules.base);
        else
            rules.rootReference = rules.scaleNotes[0];
        rules.retune = c.harmony.tuning != nullptr && c.harmony.tuningRetune && !c.melody.melodyActive
                       && (rules.chordTones || c.chord.chordNoteCount > 0 || rules.scaleCount > 0);
        rules.modulation = 12.0f * lfo1 * c.modulation.lfo1Amount[SpawnModulation::lfoPitch] + m[GrainModulation::quantisedPitch] + c.pitch.driftPitchOffset
                           + m[GrainModulation::pitch];
        rules.focus = c.harmony.randomFocusActive;
        rules.focusPitch = round1(m[GrainModulation::randomPitch]);

        // 12.4 chord order
        int tone = 0;
        const int n = rules.chordCount();
        const bool haveChord = (walkChord != nullptr && c.harmony.walkActive) || n > 0;
        if (noteMode)
            tone = noteIndex;
        else if (!stack && !c.melody.melodyActive && haveChord && n > 0)
        {
            if (t < 0 || t != v.lastChordStep)
            {
                tone = nextChordTone(c.chord.chordOrder, n, v.chordNoteIndex, gen);
                if (t >= 0)
                {
                    v.lastChordStep = t;
                    v.lastChordNote = tone;
                }
            }
            else
                tone = std::clamp(v.lastChordNote, 0, n - 1);
        }

        auto requestedPitch = [&](int i) {
            return rules.base + (melodyNote ? melodyOffset : rules.toneOffset(i));
        };
        float pitch = rules.pitchFor(requestedPitch(stack ? 0 : tone), stack ? 0 : tone, 0.0f);
        float pitchBeforeTuning = rules.beforeTuning;
        float glideTarget = pitch;
        if (c.pitch.pitchGlide != 0)
            glideTarget = rules.glideTarget(requestedPitch(stack ? 0 : tone), stack ? 0 : tone, pitch);
        double notePeriod = 0.0;
        float periods = c.noteMode.periods;
        if (noteMode)
        {
            const float d = copies > 1 ? (copyIndex == 0 ? -c.noteMode.detune : c.noteMode.detune) : 0.0f;
            float D = values.envelopeDensity * std::exp2(lfo1 * c.modulation.lfo1Amount[SpawnModulation::lfoDensity])
                      * (m[GrainModulation::density] != 0.0f ? std::exp2(m[GrainModulation::density]) : 1.0f);
            if (m[GrainModulation::driftDensity] != 0.0f && values.driftBank != nullptr)
                D *= std::exp2(m[GrainModulation::driftDensity]
                               * (values.driftAmount * values.driftBank[std::clamp(noteSlot, 0, 9)] - values.driftSource));
            const double f = std::clamp(261.6256103515625 * std::exp2((double) (d + pitch) / 12.0) * D,
                                        16.351600646972656, 2093.0048828125);
            notePeriod = rate / f;
            v.slotPeriods[std::clamp(noteSlot, 0, 9)] = notePeriod;
            state.trackedBodyNote = (float) (f * 0.0038222557747929885);
            request.pitchRatio = 1.0f;
            request.glideRatio = c.pitch.pitchGlide != 0 ? std::exp2((glideTarget - pitch) / 12.0f) : 0.0f;
            periods = std::clamp(periods * values.envelopeSize * lfoSize * modSize, 0.25f,
                                 std::max(0.25f, c.noteMode.periodCeiling));
            request.startFraction = (float) std::clamp(-v.slotCountdowns[std::clamp(noteSlot, 0, 9)], 0.0, 1.0);
        }
        else
        {
            request.pitchRatio = std::exp2(pitch / 12.0f);
            if (c.pitch.pitchGlide != 0)
            {
                request.glideRatio = std::exp2(glideTarget / 12.0f);
                request.glideFraction = 0.25f;
            }
        }

        // 12.5 amplitude
        float db = 0.0f;
        if (!noteMode && c.size.ampSpreadDb > 0.0f)
            db = c.size.ampSpreadCompensationDb + randomSymmetric(gen, 0.5f * c.size.ampSpreadDb);
        float w = c.window.gain;
        if (!noteMode && c.window.gainCoherent != w && c.source.sourceRate > 0.0 && w > 0.0f)
        {
            const double dd = c.size.sizeMs * std::abs(c.size.referenceRate - request.rateFactor * request.pitchRatio);
            const double s = c.scatter.positionSpread * c.source.sourceLength / c.source.sourceRate;
            const double k = 0.25 * dd * dd + 250000.0 * s * s;
            if (k < 30.0)
            {
                const double a = 0.7 * std::clamp((c.size.sizeMs - 20.0) / 60.0, 0.0, 1.0) * std::exp(-k);
                if (a > 1e-4)
                    w = (float) (w * std::pow((double) c.window.gainCoherent / w, a));
            }
        }
        float amplitude = w * dbToGain(db);
        if (c.modulation.randomPerGrain && c.modulation.randomToVolume != 0.0f)
            amplitude *= std::max(0.0f, 1.0f + c.modulation.randomToVolume * randomOutput);
        request.meterScale = db != 0.0f ? 1.0f / dbToGain(db) : 1.0f;
        if (c.steps.followSteps)
        {
            amplitude *= v.burstLevel;
            if (c.steps.stepsMode == 2 && c.steps.stepsGrains >= 2)
                amplitude /= std::sqrt((float) c.steps.stepsGrains);
        }
        if (noteMode)
            amplitude = v.pairGain * dbToGain(2.0f * db) * overlapGain(c.size.expectedOverlap) * 2.0f
                        * std::sqrt(2.0f / periods) * amplitude;
        else
        {
            const int sounding = c.hooks.countCloudGrains != nullptr ? c.hooks.countCloudGrains(c.hooks.jobUser, 320) : 0;
            amplitude = 2.0f * overlapGain(std::max(c.size.expectedOverlap, (float) sounding)) * amplitude;
        }

        // 12.6 scatter, pan, reverse
        const float layerValue = modulateUnit(std::clamp(c.scatter.figureLayer, 0.0f, 1.0f),
                                              lfo1 * c.modulation.lfo1Amount[SpawnModulation::lfoLayer] + m[GrainModulation::layer]);
        float sx = 0.0f, sy = 0.0f;
        if (!noteMode)
        {
            ScatterInput in { lfo1 * c.modulation.lfo1Amount[SpawnModulation::lfoRotate], m, layerValue, c.size.sizeMs };
            scatterPoint(c.scatter, c.density, c.frame, v, gen, voice, in, sx, sy, glitchAdvanced);
        }
        if (hold)
            sx = sy = 0.0f;
        const float panSpread = modulateUnit(c.scatter.panSpread, m[GrainModulation::panVary]);
        const float centre = modulateAboveFloor(c.scatter.panCenter, lfo1 * c.modulation.lfo1Amount[SpawnModulation::lfoCenter] + m[GrainModulation::centre],
                                                -1.0f);
        if (noteMode)
        {
            float s = 0.0f;
            const int slots = c.noteMode.slots;
            if (slots >= 2)
                s = (float) noteSlot * 2.0f / (float) (slots - 1) - 1.0f;
            else
            {
                int below = 0, open = 0;
                for (int k = 0; k < TrackGrains::voices; ++k)
                    if ((c.frame.openGates >> k) & 1u)
                    {
                        ++open;
                        below += k < voice ? 1 : 0;
                    }
                s = open >= 2 ? 2.0f * (float) below / (float) (open - 1) - 1.0f : 0.0f;
            }
            request.pan = std::clamp(s * panSpread + centre, -1.0f, 1.0f);
            request.reverse = c.scatter.reverseProbability >= 0.5f;
        }
        else
        {
            float offset = sx * panSpread;
            if (c.scatter.intervalMode == 3)
                offset = (v.ratchetCounter % 2 == 0) ? -panSpread : panSpread;
            request.pan = std::clamp(offset + centre, -1.0f, 1.0f);
            const bool flip = randomChance(gen, c.scatter.reverseProbability);
            request.reverse = reverseDecision(flip, c.scatter.reverseProbability, c.scatter.reverseAlternate, v.reverseRateAccumulator,
                                              v.reverseCountAccumulator);
        }

        // 12.6 source
        float spreadBase = c.scatter.positionSpread;
        if (noteMode)
        {
            const float s = c.scatter.positionSpread;
            spreadBase = (c.source.sourceLength > 0.0 && rate > 0.0)
                             ? (float) (c.source.sourceRate / rate * notePeriod * std::clamp((s - 0.7) / 0.3, 0.0, 1.0) * s
                                        * s / c.source.sourceLength)
                             : 0.0f;
        }
        const float W = modulateUnit(spreadBase * values.envelopeSpray, m[GrainModulation::spray]);
        SourceChoice src;
        if (c.source.feedbackChance > 0.0f && !noteMode && c.source.feedback.levels != nullptr && c.source.feedback.filledLength > 0
            && c.source.feedback.ringLength > 0 && randomChance(gen, c.source.feedbackChance))
        {
            src = { c.source.feedback.levels, (double) c.source.feedback.ringLength, c.source.feedback.writeIndex, rate, true, true };
            request.feedbackSource = true;
        }
        else
            src = { c.source.sourceLevels, c.source.sourceLength, c.source.recordHead, c.source.sourceRate, c.source.sourceLoops, false };
        request.loop = src.loops;
        request.routeTag = (noteMode && !src.feedback) ? std::clamp(voice, 0, 3) * 5 + 1 + std::clamp(noteIndex, 0, 4)
                                                       : 0;

        // spread offset
        double offset = 0.0;
        if (W > 0.0f && !hold)
        {
            const double a = (double) W * sy;
            const double nDraw = randomSymmetric(gen, W);
            if (noteMode)
                offset = nDraw;
            else if (c.scatter.scatterPattern == 1)
                offset = a;
            else if (src.loops && !src.feedback && !c.scatter.figureEnabled && !c.source.isLiveSource)
                offset = nDraw;
            else
            {
                const double mix = c.scatter.scatterMix;
                offset = a + mix * (nDraw - a);
                if (mix > 0.0 && mix < 1.0)
                    offset /= std::sqrt(mix * mix + (1.0 - mix) * (1.0 - mix));
            }
            const int bin = std::clamp((int) (16.0 * std::clamp(0.5 * offset / W + 0.5, 0.0, 0.999999)), 0, 15);
            ++state.positionHistogram[bin];
        }
        else if (W > 0.0f)
            randomSymmetric(gen, W);

        // scan position
        const double lo = c.source.regionLow, hi = c.source.regionHigh;
        double s = noteMode ? values.pairPosition
                            : lo + (hi - lo) * ((double) values.scanPhase + 0.5 * lfo1 * c.modulation.lfo1Amount[SpawnModulation::lfoPosition]
                                               + values.envelopePositionOffset + c.source.driftPositionOffset + m[GrainModulation::position]);
        if (!src.feedback && !(noteMode && src.loops))
        {
            state.spreadRange[0] = std::min(state.spreadRange[0], s - W);
            state.spreadRange[1] = std::max(state.spreadRange[1], s + W);
        }

        double position;
        if (src.feedback)
        {
            const double filled = std::min(c.source.feedback.filledLength, c.source.feedback.ringLength);
            const double far = std::max(16.0, filled - 1.0);
            double d = c.source.feedback.loopDelay - offset * c.source.feedback.ringLength;
            if (d < 0.0)
                d = -d;
            if (d > far)
                d = 2.0 * far - d;
            d = std::clamp(d, std::min(far, (double) sampleOffset + 40.0), far);
            position = ((double) c.source.feedback.writeIndex + sampleOffset - d) / (double) c.source.feedback.ringLength;
        }
        else
            position = s + offset;

        const double length = src.length;
        const int m8 = c.source.blockLength;
        if (src.loops && length > 0.0)
        {
            if (!src.feedback && !noteMode)
            {
                double p = foldUnit(position) * length;
                p -= c.source.isLiveSource ? 0.0 : (double) (m8 - sampleOffset);
                p = std::clamp(p, 0.0, length - 1.0) + (double) src.head;
                p = std::fmod(p, length);
                if (p < 0.0)
                    p += length;
                position = p / length;
            }
            position = wrap01(position);
            if (length > 2.0 * m8 + 16.0)
            {
                double q = position - (double) src.head / length;
                q -= std::floor(q + 0.5);
                if (q >= 0.0 && q < ((double) m8 + 8.0) / length)
                    position = wrap01(((double) src.head + m8 + 8.0) / length);
                else if (q > -8.0 / length && q < 0.0)
                    position = wrap01(((double) src.head - 8.0) / length);
            }
        }
        else if (!src.loops)
        {
            const double width = hi - lo;
            if (width <= 1e-9)
                position = lo;
            else if (position < lo || position > hi)
                position = std::clamp(lo + width * foldUnit((position - lo) / width), lo, hi);
        }

        // slices
        bool sliced = false;
        double sliceStart = 0.0, sliceSpan = 0.0, slicePhase = 0.0;
        if (c.slices.sliceActive && !src.loops && c.slices.sliceCount > 0 && !isTimbre)
        {
            double sStart = 0.0, sEnd = 0.0;
            const double width = hi - lo;
            const double scan = width <= 1e-9 ? lo : std::clamp(lo + width * foldUnit((s - lo) / width), lo, hi);
            const double now = c.frame.trackClock + sampleOffset;
            int k;
            if (!c.slices.sliceWalk)
            {
                k = sliceAt(c, scan, sStart, sEnd, -1);
                if (v.sliceIndex >= 0 && v.sliceIndex < c.slices.sliceCount && k != v.sliceIndex)
                {
                    double cs = 0.0, ce = 0.0;
                    sliceAt(c, scan, cs, ce, v.sliceIndex);
                    const double quarter = 0.25 * (ce - cs);
                    const bool first = v.sliceIndex == 0, last = v.sliceIndex == c.slices.sliceCount - 1;
                    if ((first || scan >= cs - quarter) && (last || scan < ce + quarter))
                        k = sliceAt(c, scan, sStart, sEnd, v.sliceIndex);
                }
            }
            else if (c.slices.sliceEventCount > 0 || c.slices.lastSliceEventTime >= 0.0)
            {
                // the walk driven by the track's slice events
                int slice = c.slices.lastSliceEventSlice;
                double eventTime = c.slices.lastSliceEventTime;
                for (int e = 0; e < c.slices.sliceEventCount; ++e)
                    if (c.slices.sliceEvents[e].offset <= sampleOffset)
                    {
                        slice = c.slices.sliceEvents[e].index;
                        eventTime = c.frame.trackClock + c.slices.sliceEvents[e].offset;
                    }
                k = sliceAt(c, scan, sStart, sEnd, harmony::floorMod(slice, c.slices.sliceCount));
                const double span = std::max(0.0, sEnd - sStart);
                const double duration = std::max(0.005, span * c.source.sourceLength / std::max(1.0, c.source.sourceRate)) * rate;
                slicePhase = std::clamp((now - eventTime) / duration, 0.0, 0.999999);
            }
            else
            {
                const double sliceSamples = std::max(1.0, c.slices.sliceLength * c.source.sourceLength / std::max(1.0, c.source.sourceRate) * rate);
                const int64_t clockIndex = c.steps.followSteps ? c.frame.followedStepCount - 1
                                                         : (int64_t) std::floor(now / sliceSamples + 1e-6);
                if (v.sliceWalkLastStep < 0 && clockIndex >= 0)
                    v.sliceWalkIndex = 0; // the walk starts here
                else if (clockIndex > v.sliceWalkLastStep)
                {
                    const int64_t moves = std::min<int64_t>(clockIndex - v.sliceWalkLastStep, 4096);
                    for (int64_t e = 0; e < moves; ++e)
                        v.sliceWalkIndex = c.slices.advanceSliceWalk != nullptr
                                               ? c.slices.advanceSliceWalk(c.slices.walkUser, v.sliceWalkIndex, c.slices.sliceCount,
                                                                    c.slices.sliceWalkAmount)
                                               : v.sliceWalkIndex + 1;
                }
                else if (clockIndex < v.sliceWalkLastStep)
                    v.sliceWalkIndex = 0;
                v.sliceWalkLastStep = clockIndex;
                k = sliceAt(c, scan, sStart, sEnd, (int) harmony::floorMod((int) (v.sliceWalkIndex % c.slices.sliceCount), c.slices.sliceCount));
                slicePhase = std::clamp(now / sliceSamples - std::floor(now / sliceSamples), 0.0, 0.999999);
            }
            sliceSpan = std::max(0.0, sEnd - sStart);
            if (!c.slices.sliceWalk)
            {
                if (sStart != v.lastSliceStart || now < v.lastSliceTime)
                {
                    v.lastSliceStart = sStart;
                    v.lastSliceTime = now;
                }
                const double duration = std::max(0.005, sliceSpan * c.source.sourceLength / std::max(1.0, c.source.sourceRate)) * rate;
                slicePhase = wrap01((now - v.lastSliceTime) / duration);
            }
            else if (sliceSpan > 0.0)
                slicePhase = wrap01(slicePhase + (s - std::clamp((double) c.source.positionParameter, lo, hi)) / sliceSpan);
            v.sliceIndex = k;
            sliceStart = sStart;
            if (noteMode || c.slices.sliceFromMarkers)
                position = sStart + sliceSpan * foldUnit(std::abs(offset));
            else
                position = sStart + sliceSpan * foldUnit(std::abs(slicePhase + 0.5 * offset));
            sliced = true;
        }

        // ratchet and followed-step holds
        if (!src.loops && c.scatter.intervalMode == 3 && !c.steps.followSteps)
        {
            if (v.ratchetCounter % 4 == 0)
                v.heldRatchetPosition = position;
            else
                position = v.heldRatchetPosition;
        }
        else if (!src.loops && c.steps.followSteps)
        {
            if (!v.burstIndex)
            {
                v.heldStepPosition = position;
                v.burstIndex = true;
            }
            else
                position = v.heldStepPosition;
        }

        // 12.7 size (the Timbre frame needs it first)
        const float spreadFactor = (c.size.sizeSpread > 0.0f && !isGlitch && !noteMode)
                                       ? std::exp(randomSymmetric(gen, c.size.sizeSpread))
                                       : 1.0f;
        float duoFactor = 1.0f;
        if (isDuo)
            duoFactor = gen.nextFloat() < 0.75f ? 0.25f : 2.0f;
        else if (hold)
            duoFactor = 4.0f;
        float sizeMs = std::max(2.0f, spreadFactor * values.envelopeSize * c.size.sizeMs * (lfoSize * (duoFactor * modSize)));
        double stepLimit = 0.0;
        if (c.steps.stepPeriodSamples > 0.0)
            stepLimit = (c.steps.stepsFollowIsSteps && v.burstSpacing > 0.0) ? v.burstSpacing : c.steps.stepPeriodSamples;
        if (stepLimit > 0.0)
            sizeMs = std::min(sizeMs, (float) (stepLimit * 1000.0 / rate));
        nominalMs = sizeMs / duoFactor;
        int grainLength;
        float windowMs;
        if (noteMode)
        {
            grainLength = std::max(4, (int) std::ceil(periods * notePeriod));
            windowMs = 48.0f * periods;
        }
        else
        {
            grainLength = std::max(8, (int) std::lround(sizeMs * rate * 0.001));
            windowMs = sizeMs;
        }
        if (!c.window.perGrain)
            applyWindowEdges(c.window, request, windowMs, noteMode, true);

        // Timbre
        if (isTimbre && !src.loops && !c.slices.sliceFromMarkers && c.timbre.analysisPresent && length > 0.0)
        {
            const float nominal = std::max(2.0f, values.envelopeSize * c.size.sizeMs * lfoSize * modSize * duoFactor);
            const int cls = nominal <= 50.0f ? 0 : nominal <= 100.0f ? 1 : nominal <= 200.0f ? 2 : nominal <= 400.0f ? 3 : 4;
            const auto& list = c.timbre.loudness[cls];
            if (list.frames != nullptr && list.count > 0)
            {
                int count = 0;
                for (int i = 0; i < list.count; ++i)
                    if (list.frames[i] >= lo * length && list.frames[i] < hi * length)
                        ++count;
                if (count >= 1)
                {
                    const double f = std::clamp((position - lo) / std::max(1e-9, hi - lo), 0.0, 1.0);
                    const int j = std::clamp((int) std::floor(f * count), 0, count - 1);
                    const double fr = std::clamp(f * count - j, 0.0, 1.0);
                    int seen = -1;
                    for (int i = 0; i < list.count; ++i)
                        if (list.frames[i] >= lo * length && list.frames[i] < hi * length && ++seen == j)
                        {
                            const double room = std::max(0.0, (double) list.hop - std::trunc((double) grainLength));
                            position = ((double) list.frames[i] + fr * room) / length;
                            if (list.gains != nullptr && i < list.gainCount)
                                amplitude *= list.gains[i];
                            break;
                        }
                    sliced = false;
                }
            }
        }

        // start sample
        double start = position * length;
        if (!src.loops && length > 8.0)
            start = std::clamp(start, 2.0, length - 4.0);
        if (!sliced)
        {
            state.positionRange[0] = std::min(state.positionRange[0], position);
            state.positionRange[1] = std::max(state.positionRange[1], position);
        }

        // ratios over the grain's notes
        float ratioLow = request.pitchRatio, ratioHigh = request.pitchRatio;
        auto widen = [&](float r) {
            if (r > 0.0f)
            {
                ratioLow = std::min(ratioLow, r);
                ratioHigh = std::max(ratioHigh, r);
            }
        };
        widen(request.glideRatio);
        float stackPitches[5] {};
        float stackGlides[5] {};
        float stackBefore[5] {};
        float stackReference[5] {};
        if (stack)
            for (int i = 0; i < std::min(P, 5); ++i)
            {
                stackPitches[i] = rules.pitchFor(requestedPitch(i), i, 0.0f);
                stackBefore[i] = rules.beforeTuning;
                stackReference[i] = rules.reference;
                stackGlides[i] = c.pitch.pitchGlide != 0 ? rules.glideTarget(requestedPitch(i), i, stackPitches[i])
                                                   : stackPitches[i];
                widen(std::exp2(stackPitches[i] / 12.0f));
                if (c.pitch.pitchGlide != 0)
                    widen(std::exp2(stackGlides[i] / 12.0f));
            }

        // slice fit
        if (sliced && length > 8.0)
        {
            const double g = (src.rate / rate) * ratioHigh * grainLength / length;
            const double room = std::max(sliceSpan - g, sliceSpan * 0.5 * sliceSpan / (g + sliceSpan));
            double inside = std::abs(0.5 * offset * sliceSpan + std::min(slicePhase * sliceSpan, room));
            if (room > 0.0)
            {
                inside = std::fmod(inside, 2.0 * room);
                if (inside > room)
                    inside = 2.0 * room - inside;
            }
            else
                inside = 0.0;
            const double p = request.reverse ? sliceStart + sliceSpan - inside : sliceStart + inside;
            start = std::clamp(p * length, 2.0, length - 4.0);
            if (c.scatter.intervalMode == 3 && !c.steps.followSteps && v.ratchetCounter % 4 == 0)
                v.heldRatchetPosition = start / length;
            state.positionRange[0] = std::min(state.positionRange[0], start / length);
            state.positionRange[1] = std::max(state.positionRange[1], start / length);
        }

        // live ring fit
        if (src.loops && length > 64.0)
        {
            const bool anyRatio = ratioLow != 1.0f || ratioHigh != 1.0f || c.body.ring.active;
            const double before = anyRatio ? 20.0 : 8.0, after = anyRatio ? 40.0 : 16.0;
            const double lead = request.reverse ? ratioHigh + 1.0 : std::max(0.0, 1.0 - ratioLow);
            const double trail = request.reverse ? 0.0 : ratioHigh;
            const double freeRoom = length - before - (after + m8);
            const double reserveRoom = (freeRoom - m8 * std::max(1.0f, ratioHigh) >= 64.0) ? m8 * std::max(1.0f, ratioHigh)
                                                                                             : 0.0;
            if (lead + trail > 0.0 && grainLength * (lead + trail) > freeRoom - reserveRoom)
                grainLength = std::max(8, (int) ((freeRoom - reserveRoom) / (lead + trail)));
            const double nLen = grainLength;
            const double head = src.head;
            double q = std::fmod(start - head, length);
            if (q < 0.0)
                q += length;
            const double reserveFwd = request.reverse ? 0.0 : reserveRoom;
            if (q < lead * nLen + before + m8)
                start = head + lead * nLen + before + m8;
            else if (q > length - (reserveFwd + trail * nLen + before))
                start = head - (reserveFwd + trail * nLen + before);
            start = std::fmod(start, length);
            if (start < 0.0)
                start += length;
        }

        applyWindowVary(c.window, state, request, grainLength, nullptr, windowMs, noteMode);
        request.amplitude *= amplitude;
        amplitude = request.amplitude;
        if (noteMode)
        {
            const int slot = std::clamp(noteSlot, 0, 9);
            if (src.levels != nullptr)
            {
                LoudnessInput li;
                li.source = src.levels;
                li.sourceLength = (int32_t) length;
                li.loops = src.loops;
                li.start = start;
                li.step = (request.reverse ? -1.0 : 1.0) * src.rate / rate * request.rateFactor * request.pitchRatio;
                li.length = grainLength;
                li.period = notePeriod;
                li.voice = voice;
                li.slot = slot;
                li.pairSecond = v.pairSecond;
                li.pairPosition = values.pairPosition;
                li.reverse = request.reverse;
                li.window = &request;
                li.varyOn = c.window.vary > 0.0f;
                amplitude *= estimateGrainLoudness(c.window, c.ripple, state, li);
                float& smoothed = v.slotSmoothed[slot];
                if (smoothed < 1.0f)
                    smoothed = v.loudness[slot][v.pairSecond ? 1 : 0].levelFactor;
                amplitude *= smoothed;
                applySourceLine(request, v.loudness[slot][v.pairSecond ? 1 : 0]);
            }
        }

        // 12.8 notes
        const int notes = stack ? std::min(P, 5) : 1;
        for (int i = 0; i < notes; ++i)
        {
            core::GrainParams note = request;
            float notePitch = pitch, noteBefore = pitchBeforeTuning, noteReference = rules.reference;
            if (stack)
            {
                notePitch = stackPitches[i];
                noteBefore = stackBefore[i];
                noteReference = stackReference[i];
                note.pitchRatio = std::exp2(notePitch / 12.0f);
                if (c.pitch.pitchGlide != 0)
                    note.glideRatio = std::exp2(stackGlides[i] / 12.0f);
            }
            const float noteGlide = stack ? stackGlides[i] : glideTarget;
            if (c.body.bodyOnGrains)
            {
                const int toneIndex = stack ? i : tone;
                float p0;
                bool fromChord = false;
                if (c.body.bodyFollow == 2 && walkChord != nullptr && !c.melody.melodyActive && !c.melody.melodyBody)
                {
                    const int type = c.harmony.harmonyFeed != nullptr ? c.harmony.harmonyFeed->chordType : 0;
                    const bool plain = c.harmony.harmonyFeed != nullptr && c.harmony.harmonyFeed->keepTriadsPlain;
                    p0 = harmony::chordNoteForGrain(*walkChord, rules.baseNoSpread, rules.toneOffset(toneIndex),
                                                    (ScaleType) c.harmony.scaleType, c.harmony.quantizeAmount, c.harmony.scaleRoot,
                                                    c.harmony.walkTonesOn, (harmony::ChordType) type, plain, c.harmony.tuning, false,
                                                    nullptr)
                         + 0.01f * c.pitch.pitchFineCents;
                    fromChord = true;
                }
                else
                {
                    // the same rule without the spread
                    const float keepBase = rules.base, keepSpread = rules.spread;
                    const float keepBefore = rules.beforeTuning, keepReference = rules.reference;
                    rules.base -= rules.spread;
                    rules.spread = 0.0f;
                    p0 = rules.pitchFor(requestedPitch(toneIndex), toneIndex, 0.0f);
                    rules.base = keepBase;
                    rules.spread = keepSpread;
                    rules.beforeTuning = keepBefore;
                    rules.reference = keepReference;
                }
                note.hasPitchInfo = true;
                note.pitchSemitones = c.pitch.pitchGlide != 0 ? noteGlide : notePitch;
                note.pitchOffsetSemitones = notePitch - p0;
                note.noteSemitones = p0;
                note.chordNote = fromChord;
            }
            if (c.ripple.on)
                setupWindowRipple(c.window, c.ripple, state, note, grainLength, sampleOffset, drawRippleVariation(c.window, state),
                                  amplitude, false);
            else
                note.amplitude = amplitude;
            if (c.pitch.recordPitchEvents && (!stack || c.pitch.strumSamples < 1 || i == 0)
                && state.pitchEventCount < CloudSpawnerState::logCapacity)
            {
                float p = notePitch - c.pitch.pitchFineCents / 100.0f;
                if (note.glideRatio > 0.0f && note.pitchRatio > 0.0f)
                    p += 12.0f * std::log2(note.glideRatio / note.pitchRatio);
                state.pitchEvents[state.pitchEventCount++] = { c.frame.trackClock + sampleOffset, p };
            }
            if (c.body.ring.active)
            {
                const float u1 = gen.nextFloat(), u2 = gen.nextFloat(), u3 = gen.nextFloat();
                if (u1 < c.body.ring.chance)
                {
                    note.ringDepth = (1.0f - u2 * c.body.ring.spread) * c.body.ring.depth;
                    note.ringDecay = c.body.ring.decay;
                    note.ringPhaseStep = (float) (twoPi
                                                  * std::min((double) c.body.ring.ratio * c.body.ring.frequency * note.pitchRatio,
                                                             0.25 * rate)
                                                  / rate);
                    note.ringPhase = (float) (twoPi * u3);
                }
                else
                    note.ringDepth = 0.0f;
            }
            if (stack && i > 0 && c.pitch.strumSamples >= 1 && !src.loops && v.delayedCount < SpawnerVoiceState::maxDelayed)
            {
                auto& d = v.delayed[v.delayedCount++];
                d = SpawnDelayedGrain {};
                d.delay = i * c.pitch.strumSamples;
                d.fromFeedback = src.feedback;
                d.startPosition = start;
                d.length = grainLength;
                d.pitch = notePitch - 0.01f * c.pitch.pitchFineCents;
                d.request = note;
                if (note.ripple && c.ripple.rateMode == 2)
                {
                    d.request.ripplePhase += d.delay * note.ripplePhaseStep;
                    d.request.noisePosition += d.delay * note.noiseStep;
                }
                else if (note.ripple && c.ripple.rateMode == 1 && note.rippleDepth != 0.0f)
                    state.rippleEnd = std::max(state.rippleEnd, (double) (sampleOffset + grainLength + d.delay));
                d.keepTone = !c.harmony.walkActive && walkChord != nullptr && c.harmony.walkTonesOn && !c.melody.melodyActive
                             && (c.harmony.walkFollow == 3 || c.harmony.walkFollow == 4);
                d.chordStamp = (walkChord != nullptr && (c.harmony.walkActive || d.keepTone)) ? walk.stamp : -1;
                d.noteIndex = i;
                d.extensionIndex = (d.chordStamp >= 0 && !d.keepTone && rules.colour && i == n - 1)
                                       ? rules.colourVariant
                                       : -1;
                d.tonePitch = rules.toneOffset(i);
                d.accumulatedShift = noteBefore;
                d.tuningReference = noteReference;
                d.tuningMode = c.harmony.tuning == nullptr ? 0 : (rules.retune ? 2 : 1);
                d.bodyNote = note.noteSemitones;
                d.bodyNoteFromChord = note.chordNote;
                continue;
            }
            auto& pool = grains.cloudPools[voice];
            core::Grain* g = findFreeGrain(pool.data(), (int) pool.size());
            if (g == nullptr)
                break;
            insertActiveIndex(v, (int) (g - pool.data()));
            const core::SourceLevels empty {};
            startGrain(*g, src.levels != nullptr ? *src.levels : empty, src.rate, rate, start, grainLength, note);
            if (src.feedback && c.hooks.matchLiveLoudness != nullptr)
                c.hooks.matchLiveLoudness(c.hooks.jobUser, *g, start, note.pitchRatio, note.reverse);
            state.startedGrains.value.fetch_add(1, std::memory_order_relaxed);
            started = true;
            lastLength = grainLength;
            if (c.body.strikeActive)
                maybeListStrike(state, c.body.strikeChance, grainLength / 2 + sampleOffset);
        }
    }

    // 13. Note mode ends here
    if (noteMode)
    {
        const int slot = std::clamp(noteSlot, 0, 9);
        if (v.pairSecond)
            v.slotCountdowns[slot] += v.slotPeriods[slot];
        state.trackedBodyNote = 0.0f;
        state.currentNoteIndex = 0;
        return;
    }

    // 14. interval
    double Q = c.density.densityHz * std::exp2(lfo1 * c.modulation.lfo1Amount[SpawnModulation::lfoDensity]) * values.envelopeDensity
               * (m[GrainModulation::density] != 0.0f ? std::exp2(m[GrainModulation::density]) : 1.0f);
    const double L = nominalMs;
    if (c.density.densityLinkActive && L > 0.0)
        Q = std::max(Q, std::min((double) c.density.densityLinkOverlap * 2600.0 / L, 500.0));
    bool capped = false;
    if (L > 0.0)
    {
        const double cap = budgetCapRate(P, c.density.grainCap, reserve, c.frame.openVoices, L);
        if (Q > cap)
        {
            Q = cap;
            capped = true;
        }
    }
    const double R = rate / std::max(Q, 1e-9);
    const double u1 = gen.nextFloat();
    const double u2 = (c.scatter.intervalMode == 2 && !c.scatter.noJitter) ? (double) gen.nextFloat() : 0.0;
    const double j = intervalJitter(c.scatter.intervalMode, c.scatter.noJitter, u1, u2);
    double I;
    if (c.scatter.intervalMode == 3)
        I = ratchetInterval(R, rate, c.frame.tempoBpm, v.ratchetCounter);
    else if (c.scatter.intervalMode == 4)
    {
        if (!glitchAdvanced)
            v.glitchStep = (v.glitchStep + 1) % 16;
        I = glitchInterval(R, v.glitchStep, v.glitchRepeats);
    }
    else
        I = R * j;

    bool addTime = true;
    bool replace = false;
    double interval = 1.0;
    bool plainRule = false;
    if (c.steps.followSteps)
    {
        v.burstGrains -= 1;
        if (v.burstGrains > 0)
        {
            if (c.steps.stepsMode == 2)
                interval = 1.0;
            else if (c.steps.stepsMode == 1)
                interval = v.burstSpacing > 0.0 ? v.burstSpacing
                           : c.steps.stepPeriodSamples > 0.0 ? c.steps.stepPeriodSamples / std::max(1, c.steps.stepsGrains)
                                                       : rate / std::max(0.05, Q);
            else
            {
                const double limit = (c.steps.stepsFollowIsSteps && v.burstSpacing > 0.0) ? v.burstSpacing
                                                                                     : c.steps.stepPeriodSamples;
                interval = limit > 0.0 ? limit : 1.0;
            }
            interval = std::max(1.0, interval);
        }
        else
        {
            v.burstGrains = 0;
            addTime = false;
        }
    }
    else if (capped && !c.scatter.noJitter)
    {
        if (allowed)
        {
            double i = lastLength > 0 ? (double) lastLength * P / std::max(1, c.density.grainCap) : R;
            if (c.density.grainCap >= 2 && Q >= 20.0)
                i *= j;
            interval = std::max(1.0, i);
        }
        else
        {
            v.retriggerPending = true;
            addTime = false;
        }
    }
    else if (c.density.densitySync && c.density.syncPeriodSamples > 0.0 && c.density.syncPeriodUnits > 0.0)
    {
        const double V = std::max(1e-9, Q * c.density.syncPeriodSamples / rate);
        const double k = c.density.syncWholeGrains ? std::max(1.0, std::round(V)) : std::exp2(std::round(std::log2(V)));
        const double period = c.density.syncPeriodUnits / k;
        const double now = c.density.gridOrigin + sampleOffset * c.density.gridStep;
        const double next = c.hooks.roundToStepGrid != nullptr ? c.hooks.roundToStepGrid(c.hooks.jobUser, now + 0.5 * period, period)
                                                         : std::ceil((now + 0.5 * period) / period - 1e-9) * period;
        double delta = next - now;
        if (c.hooks.snapNearInteger != nullptr)
            delta = c.hooks.snapNearInteger(c.hooks.jobUser, delta);
        else if (c.density.gridUnit > 0.0)
        {
            delta /= c.density.gridUnit;
            if (std::abs(delta - std::round(delta)) < 1e-4)
                delta = std::round(delta);
        }
        interval = std::max(1.0, delta);
        replace = true;
        v.syncPeriod = period;
        v.syncNext = next;
        v.syncNow = now;
        v.syncLength = c.density.syncPeriodUnits;
    }
    else
    {
        interval = std::max(1.0, I);
        plainRule = !c.scatter.noJitter && !capped;
    }
    if (!replace)
        v.syncPeriod = 0.0;

    if (replace)
        v.grainCountdown = interval;
    else if (addTime)
        v.grainCountdown += interval;
    if (v.pendingDelay > 0.0 && !replace)
        v.grainCountdown += v.pendingDelay;
    v.pendingDelay = 0.0;
    v.publishedRate = plainRule ? c.density.densityHz : 0.0f;

    // 15. spawn log
    if (started)
    {
        bool lowerOpen = false;
        for (int k = 0; k < voice; ++k)
            lowerOpen = lowerOpen || ((c.frame.openGates >> k) & 1u) != 0;
        const double time = c.frame.trackClock + sampleOffset;
        const bool later = state.spawnLogCount == 0 || time > state.spawnLog[state.spawnLogCount - 1].time;
        if (!lowerOpen && later && state.spawnLogCount < CloudSpawnerState::logCapacity)
        {
            double logged = v.grainCountdown;
            if (v.retriggerPending || (c.steps.followSteps && v.burstGrains <= 0) || logged < 0.0)
                logged = 0.0;
            state.spawnLog[state.spawnLogCount++] = { time, logged };
        }
    }
}
} // namespace granular
