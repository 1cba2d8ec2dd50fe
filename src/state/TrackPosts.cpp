#include "state/TrackPosts.h"

#include "core/DisplayWords.h"
#include "harmony/ChordCode.h"

#include <algorithm>
#include <cstring>

namespace granular::state::posts
{
namespace
{
static_assert (sizeof (harmony::PackedMelodyLoop) == sizeof (harmony::MelodyCode),
               "the packed loop of the pattern string is the melody code's byte form");

constexpr auto relaxed = std::memory_order_relaxed;

// A copy guarded by a sequence counter the audio side writes: retried while the
// counter is odd or moves; after a bounded number of tries the last copy stands
// (the writer holds the counter odd only for a few word stores).
template<typename Read>
void readGuarded (Read&& read) noexcept
{
    for (int attempt = 0; attempt < 1000; ++attempt)
        if (read())
            return;
}

harmony::MelodyCode codeOf (const harmony::PackedMelodyLoop& loop) noexcept
{
    harmony::MelodyCode code;
    std::memcpy (code.bytes, &loop, sizeof (code.bytes));
    return code;
}

harmony::PackedMelodyLoop loopOf (const harmony::MelodyCode& code) noexcept
{
    harmony::PackedMelodyLoop loop;
    std::memcpy (&loop, code.bytes, sizeof (code.bytes));
    return loop;
}
} // namespace

void postRandomLoop (core::Track& track, const RandomLoopPost& loop) noexcept
{
    // The loop replaces a new sequence asked for earlier and not yet drawn,
    // which would clear it when the source takes both at once. Withdrawn
    // before the post, so the source never takes the loop and then the request.
    track.modulation.random.newSequenceRequest.store (false, std::memory_order_release);
    track.posted.randomLoopPost.post (loop);
}

void requestNewRandomSequence (core::Track& track) noexcept
{
    track.modulation.random.newSequenceRequest.store (true, std::memory_order_release);
}

RandomLoopPost publishedRandomLoop (const core::Track& track) noexcept
{
    const auto& random = track.modulation.random;
    RandomLoopPost loop;
    // A new sequence asked for: the source clears its valid flags and draws anew.
    if (random.newSequenceRequest.load (std::memory_order_acquire))
        return loop;
    // A loop not taken yet; the message thread is the only writer of the slots.
    const auto& post = track.posted.randomLoopPost;
    const int state = post.state.load (std::memory_order_acquire);
    if ((state & PostedRecord<RandomLoopPost>::newBit) != 0)
        return post.slots[state & 3];
    // The audio side rewrites its copies every block: each word is read as
    // it publishes them, one relaxed atomic at a time.
    for (int i = 0; i < core::randomLoopSize; ++i)
    {
        loop.values[i] = core::readWord (random.publishedLoop[i]);
        loop.valid[i] = core::readWord (random.publishedValid[i]) ? 1 : 0;
    }
    return loop;
}

void setViaSources (core::Track& track, const std::array<std::int32_t, modulation::numRoutes>& sources) noexcept
{
    for (int route = 0; route < modulation::numRoutes; ++route)
        track.mirror.storeViaSource (route, sources[(size_t) route]);
}

std::array<std::int32_t, modulation::numRoutes> viaSources (const core::Track& track) noexcept
{
    std::array<std::int32_t, modulation::numRoutes> sources {};
    for (int route = 0; route < modulation::numRoutes; ++route)
        sources[(size_t) route] = track.mirror.viaSource (route);
    return sources;
}

void postWalkChord (core::Track& track, std::int64_t code) noexcept
{
    harmony::postChordWalk (track.harmony.walk, (std::uint64_t) code);
}

std::int64_t currentChordCode (const core::Track& track) noexcept
{
    return (std::int64_t) track.harmony.walk.publishedCode.load (relaxed);
}

void setWalkOrder (core::Track& track, std::int64_t word) noexcept
{
    harmony::postSlotOrder (track.harmony.walk, (std::uint64_t) word);
}

std::int64_t walkOrder (const core::Track& track) noexcept
{
    return (std::int64_t) track.harmony.walk.orderCode.load (relaxed);
}

void postHeldChords (core::Track& track, const std::array<std::int64_t, 3>& codes) noexcept
{
    harmony::PinRecord record;
    for (size_t k = 0; k < 3; ++k)
        record.words[k] = (std::uint64_t) codes[k];
    harmony::postHeldChord (track.harmony.walk, record);
}

std::array<std::int64_t, 3> heldChords (const core::Track& track) noexcept
{
    const auto& walk = track.harmony.walk;
    harmony::PinRecord record;
    if (const auto pending = walk.pinPostPending.load (std::memory_order_acquire); pending != 0)
    {
        // Not taken yet: the posted words, as the walk will install them (a
        // chord and a slot 0..7) or clear them.
        for (int k = 0; k < 3; ++k)
            record.words[k] = walk.pinPost[k].load (relaxed);
        if (pending != 1 || ! harmony::unpackChordCode (record.words[0]).valid || (record.words[2] & 15u) >= 8)
            record = {};
    }
    else
    {
        readGuarded ([&] { return harmony::readPublishedPin (walk, record); });
    }
    return { (std::int64_t) record.words[0], (std::int64_t) record.words[1], (std::int64_t) record.words[2] };
}

void postMelody (core::Track& track, const harmony::PackedMelodyLoop& loop) noexcept
{
    if (loop.isValid())
        harmony::postMelody (track.harmony.melody, codeOf (loop));
    else
        harmony::postMelodyClear (track.harmony.melody);
}

harmony::PackedMelodyLoop publishedMelody (const core::Track& track) noexcept
{
    const auto& melody = track.harmony.melody;
    switch (melody.postedState.load (std::memory_order_acquire))
    {
        case 1:
        {
            // Not taken yet; the message thread is the only writer of the posted code.
            harmony::MelodyCode code;
            for (int w = 0; w < harmony::melodyCodeWords; ++w)
            {
                const std::uint64_t word = melody.postedCode[w].load (relaxed);
                std::memcpy (code.bytes + 8 * w, &word, 8);
            }
            return loopOf (code);
        }
        case 2: return {};
        default: break;
    }
    harmony::MelodyCode code;
    readGuarded ([&] { return harmony::readPublishedMelody (melody, code); });
    return loopOf (code);
}
} // namespace granular::state::posts
