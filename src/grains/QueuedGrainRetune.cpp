/*
 * Turns the change from a waiting grain's old chord tone to its new one into a shift in semitones,
 * then carries that shift into the request's ratios, glide and body offset. The voice's own copy
 * of the chord is built first, moved within the scale when the voice is off its base note, and the
 * later steps read that copy. The tone step runs when the stamps differ and also updates the
 * grain's accumulated shift and tuning reference. The chord body note comes last because it reads
 * the pitch ratio the tone step may have changed.
 */
#include "grains/QueuedGrainRetune.h"

#include "harmony/ScaleChords.h"
#include "harmony/Tuning.h"

#include <algorithm>
#include <cmath>

namespace granular
{
namespace
{
bool inSet (const harmony::PitchClassSet& set, float pitch) noexcept
{
    const int pc = harmony::pitchClass (pitch);
    for (int i = 0; i < std::clamp (set.count, 0, 12); ++i)
        if (set.members[i] == pc)
            return true;
    return false;
}

// Halves round away from zero on both sides: 2.5 gives 3 and -2.5 gives -3.
int roundedRoot (float root) noexcept
{
    return (int) (root >= 0.0f ? std::floor (root + 0.5f) : -std::floor (-root + 0.5f));
}
} // namespace

void retuneQueuedGrain (core::DelayedGrain& d, const QueuedRetuneInput& in) noexcept
{
    using namespace harmony;
    if (in.chord == nullptr)
        return; // no harmony track: the grain stays as queued
    auto& q = d.request;

    float p = in.voiceOffset + in.pitchBase;
    Chord chord = *in.chord;
    const auto scale = (ScaleType) std::clamp (in.scaleType, 0, numScaleTypes - 1);
    if (in.voiceOffset != 0.0f && in.quantizeAmount > 0.0f && in.scaleType != 0 && chord.count > 0)
    {
        const float moved = quantizePitch (p, scale, in.quantizeAmount, in.scaleRoot);
        chord = transposeChordInScale (chord, scale, in.scaleRoot, in.pitchBase, moved, (ChordType) in.chordType,
                                       in.keepTriadsPlain);
        // From here p is the quantised voice pitch, so the pitch-class tests below measure from
        // the same point the chord was moved to.
        p = moved;
    }

    const bool tuned = d.tuningMode != 0 && in.tuning != nullptr;
    const int R = roundedRoot (in.scaleRoot);
    // Mode 2 tunes x relative to the reference; any other mode ignores the reference.
    const auto tunedAt = [&] (float x, float reference)
    {
        return d.tuningMode == 2 ? tuning::retunePitch (*in.tuning, x, reference, R)
                                 : tuning::tunedPitchFraction (*in.tuning, x, R);
    };

    if (d.chordStamp >= 0 && in.stamp != d.chordStamp && chord.count >= 1)
    {
        // The new chord may have fewer notes than the old one: note index 4 on a three-note chord
        // reads notes[2].
        const int count = std::clamp (chord.count, 1, 5);
        float t;
        if (d.keepTone)
            t = d.tonePitch;
        else if (d.extensionIndex >= 0)
            t = chord.extensions[std::clamp (d.extensionIndex, 0, 2)];
        else if (in.harmonyOn && in.chordSet == 0)
            t = chord.rootOffset;
        else
            t = chord.notes[std::clamp (d.noteIndex, 0, count - 1)];

        float shift = t - d.tonePitch;
        const PitchClassSet set = d.extensionIndex >= 0 ? slotPitchClasses (chord) : chordPitchClasses (chord);
        const bool snapping = in.chordSnap && ! in.melodyActive;
        if (snapping)
        {
            // The snap acts on the total shift, not on this step alone. With 2 accumulated and a
            // shift of 3, u is 5; if that snaps to 4, the shift becomes 2 and the total lands on
            // 4.
            const float u = shift + d.accumulatedShift;
            if (! inSet (set, u - p))
                shift += snapToPitchClassSet (u, set, p) - u;
        }
        d.retuned = true;
        const bool glides = q.glideRatio > 0.0f && q.pitchRatio > 0.0f;
        // The glide interval has to be taken before pitchRatio is scaled below; ratios 1 and 2
        // give 12 semitones.
        const float g = glides ? 12.0f * std::log2 (q.glideRatio / q.pitchRatio) : 0.0f;

        float ratio = std::exp2 (shift / 12.0f);
        float e = shift;
        const float before = d.accumulatedShift;
        if (tuned)
        {
            // The old tuned pitch needs the old reference and the old total, so both are replaced
            // after it is read. A new reference alone can make the ratio differ from 1 while shift
            // is 0.
            const float a = tunedAt (d.accumulatedShift, d.tuningReference);
            const float reference = p + (float) chord.rootPitchClass;
            const float b = tunedAt (d.accumulatedShift + shift, reference);
            ratio = std::exp2 ((b - a) / 12.0f);
            e = b - a;
            d.tuningReference = reference;
        }
        d.accumulatedShift += shift;

        if (shift != 0.0f || ratio != 1.0f)
        {
            q.pitchRatio *= ratio;
            if (q.ripple && in.noteRateRipple)
            {
                q.ripplePhaseStep *= ratio;
                q.noiseStep *= ratio;
            }
            d.pitch += e;
        }

        if (in.bodyStrums && q.hasPitchInfo && ! d.bodyNoteFromChord)
        {
            float body = d.bodyNote;
            if (snapping)
                body = snapToPitchClassSet (body, set, p);
            if (tuned)
                body = tunedAt (body, d.tuningReference);
            q.pitchOffsetSemitones = d.pitch - body;
        }

        if (g != 0.0f)
        {
            // the nearest chord tone in the glide's direction within two octaves
            const float direction = g > 0.0f ? 1.0f : -1.0f;
            float best = 0.0f;
            bool found = false;
            // The search starts one semitone away, so the glide keeps its direction and never
            // shrinks to nothing. On a tie the smaller step stays: for a glide of 5 with tones at
            // 4 and 6, 4 wins.
            for (int k = 1; k <= 24; ++k)
            {
                const float c = (float) k * direction;
                if (inSet (chordPitchClasses (chord), before + shift - p + c)
                    && (! found || std::abs (c - g) < std::abs (best - g)))
                {
                    best = c;
                    found = true;
                }
            }
            if (found)
            {
                const float k = tuned ? tunedAt (d.accumulatedShift + best, d.tuningReference)
                                            - tunedAt (d.accumulatedShift, d.tuningReference)
                                      : best;
                q.glideRatio = std::exp2 (k / 12.0f) * q.pitchRatio;
            }
            else
                q.glideRatio = 0.0f;
        }

        if (q.hasPitchInfo)
        {
            // A gliding grain reports the pitch it glides to, not the one it starts from.
            const bool gliding = q.glideRatio > 0.0f && q.glideRatio != q.pitchRatio;
            q.pitchSemitones = 12.0f * std::log2 (gliding ? q.glideRatio : q.pitchRatio);
        }
    }

    if (d.bodyNoteFromChord && q.hasPitchInfo && q.pitchRatio > 0.0f && chord.count > 0)
    {
        const float note = chordNoteForGrain (chord, in.pitchBase, in.lowestOpenOffset, scale, in.quantizeAmount,
                                              in.scaleRoot, in.chordSnap, (ChordType) in.chordType, in.keepTriadsPlain,
                                              in.tuning, in.pedal, nullptr);
        q.noteSemitones = note;
        // With a ratio of 2, a note of 7 and 50 cents of fine pitch, the offset is 12 - 7 - 0.5 =
        // 4.5 semitones.
        q.pitchOffsetSemitones = 12.0f * std::log2 (q.pitchRatio) - note - in.pitchFineCents / 100.0f;
    }
}
} // namespace granular
