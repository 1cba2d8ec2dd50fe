#include "engine/TrackHarmonyBlock.h"

#include "engine/Track.h"

#include <algorithm>
#include <cmath>

namespace granular::harmony
{
namespace
{
constexpr int chordLengths[3] = { 2, 4, 8 };

HarmonyTrackContext contextOf (const core::Track& track) noexcept
{
    HarmonyTrackContext ctx;
    ctx.trackIndex = std::clamp (track.index, 0, GranularEngine::numTracks - 1);
    ctx.sampleRate = track.sampleRate > 0.0 ? track.sampleRate : core::Track::fallbackSampleRate;
    ctx.subBlockOffset = track.harmony.subBlockOffset;
    ctx.walkBeatPosition = track.harmony.walkBeatPosition;
    return ctx;
}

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
    takePostedMelody (h.melody, m.readInt (slot::walkMood, 0, 2), ctx.sampleRate);
    h.melody.holdSamples = std::max (0.0, h.melody.holdSamples - static_cast<double> (std::max (sampleCount, 0)));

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
    const WalkClockInput in { h.blockStartBeat, h.beatsPerSample, h.subBlockOffset };
    advanceHarmony (h.walk, in, std::clamp (track.index, 0, GranularEngine::numTracks - 1), sample, followSteps, tick,
                    clockRunning);
}

const HarmonyFeed& harmonyStateFor (const core::Track& reader, const core::Track& other) noexcept
{
    const int o = std::clamp (other.index, 0, GranularEngine::numTracks - 1);
    if (&reader == &other || reader.harmony.renderedThisBlock[o])
        return other.harmony.walk.feed;
    return other.harmony.walk.blockStartFeed;
}

StampedChord chordAtSample (const core::Track& reader, const core::Track& other, std::int32_t t) noexcept
{
    return chordInFeed (harmonyStateFor (reader, other), t);
}
MelodyPitchContext melodyPitchContext (const core::Track& track) noexcept
{
    MelodyPitchContext ctx;
    const auto& h = track.harmony;
    const int source = h.harmonySourceTrack;
    const int own = std::clamp (track.index, 0, GranularEngine::numTracks - 1);
    if (source >= 0 && source < GranularEngine::numTracks)
    {
        const core::Track* other = source == own ? &track : track.tracks[(size_t) source];
        if (other != nullptr)
            ctx.feed = &harmonyStateFor (track, *other);
    }
    ctx.subBlockOffset = h.subBlockOffset;
    ctx.followMode = h.followMode;
    ctx.tuning = track.tuning;
    ctx.trackIndex = own;
    return ctx;
}

bool melodyPitchAt (core::Track& track, std::int64_t step, bool snap, int sampleOffset, float& pitch) noexcept
{
    return melodyPitchAt (track.harmony.melody, track.harmony.eventClock, melodyPitchContext (track), step, snap,
                          sampleOffset, pitch);
}
} // namespace granular::harmony
