#include "state/TrackPosts.h"

namespace granular::state::posts
{
void postRandomLoop (GranularEngine::Track& track, const RandomLoopPost& loop) noexcept
{
    track.posted.randomLoopPost.post (loop);
    track.posted.standIn.publishedRandomLoop = loop;
}

void requestNewRandomSequence (GranularEngine::Track& track) noexcept
{
    track.modulation.random.newSequenceRequest.store (true, std::memory_order_release);
    // The source clears its valid flags and draws anew: no slot is valid until then.
    track.posted.standIn.publishedRandomLoop = {};
}

RandomLoopPost publishedRandomLoop (const GranularEngine::Track& track) noexcept
{
    return track.posted.standIn.publishedRandomLoop;
}

void setViaSources (GranularEngine::Track& track, const std::array<std::int32_t, modulation::numRoutes>& sources) noexcept
{
    for (int route = 0; route < modulation::numRoutes; ++route)
        track.mirror.storeViaSource (route, sources[(size_t) route]);
}

std::array<std::int32_t, modulation::numRoutes> viaSources (const GranularEngine::Track& track) noexcept
{
    std::array<std::int32_t, modulation::numRoutes> sources {};
    for (int route = 0; route < modulation::numRoutes; ++route)
        sources[(size_t) route] = track.mirror.viaSource (route);
    return sources;
}

void postWalkChord (GranularEngine::Track& track, std::int64_t code) noexcept
{
    auto& standIn = track.posted.standIn;
    standIn.walkChordCode.store (code, std::memory_order_relaxed);
    standIn.walkChordPending.store (1, std::memory_order_release);
    standIn.currentChordCode.store (code, std::memory_order_release);
}

std::int64_t currentChordCode (const GranularEngine::Track& track) noexcept
{
    return track.posted.standIn.currentChordCode.load (std::memory_order_acquire);
}

void setWalkOrder (GranularEngine::Track& track, std::int64_t word) noexcept
{
    track.posted.standIn.walkOrder.store (word, std::memory_order_release);
}

std::int64_t walkOrder (const GranularEngine::Track& track) noexcept
{
    return track.posted.standIn.walkOrder.load (std::memory_order_acquire);
}

void postHeldChords (GranularEngine::Track& track, const std::array<std::int64_t, 3>& codes, std::int32_t state) noexcept
{
    HeldChordCodes record;
    for (size_t k = 0; k < 3; ++k)
        record.codes[k] = codes[k];
    track.posted.standIn.heldPost.post (record, state);
}

std::array<std::int64_t, 3> heldChords (const GranularEngine::Track& track) noexcept
{
    const auto record = track.posted.standIn.heldPost.peek();
    return { record.codes[0], record.codes[1], record.codes[2] };
}

void postMelody (GranularEngine::Track& track, const harmony::PackedMelodyLoop& loop, std::int32_t state) noexcept
{
    track.posted.standIn.melodyPost.post (loop, state);
    track.posted.standIn.publishedMelody = state == 1 ? loop : harmony::PackedMelodyLoop {};
}

harmony::PackedMelodyLoop publishedMelody (const GranularEngine::Track& track) noexcept
{
    return track.posted.standIn.publishedMelody;
}
} // namespace granular::state::posts
