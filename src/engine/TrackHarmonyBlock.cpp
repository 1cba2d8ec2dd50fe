/*
 * Feeds the harmony code from a track: values from the mirror, index and sample rate are clamped
 * into plain settings and a context, then passed on with the track's walk, melody or clock state.
 * A block start takes the posted melody first, then updates or deactivates the walk. Pitch reads
 * go from the source track number to that track's region, choose its live or block-start feed, and
 * resolve a melody step against it.
 */
#include "engine/TrackHarmonyBlock.h"

#include "engine/Track.h"

#include <algorithm>
#include <cmath>

namespace granular::harmony
{
namespace
{
// Indexed by a mirror value clamped to 0..2, so index 1 gives 4; that clamp must follow the entry
// count.
constexpr int chordLengths[3] = { 2, 4, 8 };

HarmonyTrackContext contextOf (const core::Track& track) noexcept
{
    HarmonyTrackContext ctx;
    ctx.trackIndex = std::clamp (track.index, 0, GranularEngine::numTracks - 1);
    ctx.sampleRate = track.sampleRate > 0.0 ? track.sampleRate : core::Track::fallbackSampleRate;
    ctx.subBlockOffset = track.timing.renderOffset;
    ctx.walkBeatPosition = track.harmony.walkBeatPosition;
    return ctx;
}

// The finite test is needed because std::clamp hands a NaN straight back; infinity also becomes 0
// here, not 1.
float fractionOf (float v) noexcept { return std::isfinite (v) ? std::clamp (v, 0.0f, 1.0f) : 0.0f; }
} // namespace

HarmonySettings harmonySettingsFromMirror (const core::Track& track) noexcept
{
    const auto& m = track.mirror;
    HarmonySettings s;
    s.chordType = m.readInt (slot::chordNumber, 0, 22);
    s.scaleType = m.readInt (slot::pitchScaleType, 0, 15);
    s.scaleRoot = static_cast<float> (m.readInt (slot::pitchScaleRoot, 0, 11));
    const float pitch = m.readFloat (slot::pitchSemitones);
    s.pitch = std::isfinite (pitch) ? pitch : 0.0f;
    s.voicing = m.readInt (slot::walkVoicing, 0, 2);
    s.cadence = m.readInt (slot::walkCadence) > 0;
    s.chordLength = chordLengths[m.readInt (slot::walkSeqLength, 0, 2)];
    s.lastSlot = -1;
    s.order = {};
    s.mood = m.readInt (slot::walkMood, 0, 2);
    return s;
}

void beginHarmonyBlock (core::Track& track, int sampleCount) noexcept
{
    auto& h = track.harmony;
    const auto& m = track.mirror;
    const HarmonyTrackContext ctx = contextOf (track);
    // Runs before the Chord Walk test below, so a posted melody is picked up and its hold keeps
    // counting down even with the walk off.
    takePostedMelody (h.melody, m.readInt (slot::walkMood, 0, 2), ctx.sampleRate);
    // A negative count is treated as 0 and the hold stops at 0: 100 samples left in a 512-sample
    // block gives 0, not -412.
    h.melody.holdSamples = std::max (0.0, h.melody.holdSamples - static_cast<double> (std::max (sampleCount, 0)));

    // Capped above but not below, since zero and negative values mean off; a stored 7 runs as 3.
    const int walkLength = std::min (m.readInt (slot::walkLength), 3);
    if (walkLength <= 0)
    {
        deactivateTrackHarmony (h.walk, true);
        return;
    }
    const HarmonySettings s = harmonySettingsFromMirror (track);
    updateTrackHarmony (h.walk, ctx, s, walkLength, s.mood, m.readInt (slot::walkLock, 0, 2),
                        fractionOf (m.readFloat (slot::walkPatience)), fractionOf (m.readFloat (slot::walkMutate)),
                        sampleCount);
}

// Unlike the block start, this has no off state: a walkLength of 0 is raised to 1 and the walk is
// still updated.
void updateTrackHarmony (core::Track& track, const HarmonySettings& s, int walkLength, int mood, int lock,
                         float patience, float mutate, int sampleCount) noexcept
{
    updateTrackHarmony (track.harmony.walk, contextOf (track), s, std::clamp (walkLength, 1, 3),
                        std::clamp (mood, 0, 2), std::clamp (lock, 0, 2), fractionOf (patience), fractionOf (mutate),
                        sampleCount);
}

void advanceHarmony (core::Track& track, int sample, bool followSteps, int tick, bool clockRunning) noexcept
{
    auto& h = track.harmony;
    const WalkClockInput in { h.blockStartBeat, h.beatsPerSample, track.timing.renderOffset };
    advanceHarmony (h.walk, in, std::clamp (track.index, 0, GranularEngine::numTracks - 1), sample, followSteps, tick,
                    clockRunning);
}

const HarmonyFeed& harmonyStateFor (const TrackHarmony& reader, const TrackHarmony& other, int otherIndex) noexcept
{
    const int o = std::clamp (otherIndex, 0, GranularEngine::numTracks - 1);
    // Another track's live feed is used once it is marked as rendered in this block; before that
    // the reader gets its block-start feed. A track reading itself takes the live one whatever its
    // flag says.
    if (&reader == &other || reader.renderedThisBlock[o])
        return other.walk.feed;
    return other.walk.blockStartFeed;
}

StampedChord chordAtSample (const TrackHarmony& reader, const TrackHarmony& other, int otherIndex,
                            std::int32_t t) noexcept
{
    return chordInFeed (harmonyStateFor (reader, other, otherIndex), t);
}

const TrackHarmony* harmonySourceOf (const core::Track& track) noexcept
{
    const int source = track.harmony.harmonySourceTrack;
    // Tested before the table lookup below, so an out-of-range number means no source.
    if (source < 0 || source >= GranularEngine::numTracks)
        return nullptr;
    const int own = std::clamp (track.index, 0, GranularEngine::numTracks - 1);
    // A track following itself uses its own reference and needs no entry in the table.
    const core::Track* other = source == own ? &track : track.tracks[(size_t) source];
    return other != nullptr ? &other->harmony : nullptr;
}

MelodyPitchContext melodyPitchContext (const TrackHarmony& own, int ownIndex, int subBlockOffset,
                                       const TrackHarmony* source, const tuning::TuningBlock* tuning) noexcept
{
    MelodyPitchContext ctx;
    // The engine keeps track i at index i, so the source's index is the one
    // the region names.
    if (source != nullptr)
        ctx.feed = &harmonyStateFor (own, *source, own.harmonySourceTrack);
    ctx.subBlockOffset = subBlockOffset;
    ctx.followMode = own.followMode;
    ctx.tuning = tuning;
    ctx.trackIndex = std::clamp (ownIndex, 0, GranularEngine::numTracks - 1);
    return ctx;
}

bool melodyPitchAt (core::Track& track, std::int64_t step, bool snap, int sampleOffset, float& pitch) noexcept
{
    const auto ctx = melodyPitchContext (track.harmony, track.index, track.timing.renderOffset, harmonySourceOf (track),
                                         track.tuning);
    return melodyPitchAt (track.harmony.melody, track.harmony.eventClock, ctx, step, snap, sampleOffset, pitch);
}
} // namespace granular::harmony
