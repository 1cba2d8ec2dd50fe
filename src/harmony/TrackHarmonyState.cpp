/*
 * Brings a track's chord walk up to date: each update takes in what the message thread posted,
 * settles the plan, hold and pin, rebuilds the chord slots, puts the sounding chord into the feed
 * and publishes the results. The steps share their findings through a HarmonyUpdate and depend on
 * their order. Single words and flags cross threads as plain atomics, while the three-word pin
 * record goes through a counter-guarded copy in both directions. Readers of the feed use a change
 * offset to choose between the chord at the block start and the current one.
 */
#include "harmony/TrackHarmony.h"

#include "harmony/WalkGenerator.h"

#include <algorithm>
#include <atomic>
#include <cmath>

namespace granular::harmony
{
namespace
{
constexpr auto relaxed = std::memory_order_relaxed;

bool lockIsChord (int lock) noexcept { return lock == toInt (WalkLock::chord); }

// Gives -1 without an order, which settings.lastSlot carries as no last slot.
int lastEntry (const SlotOrder& order) noexcept
{
    const int count = std::clamp (order.count, 0, 8);
    return count > 0 ? order.entries[count - 1] : -1;
}

int firstEntry (const SlotOrder& order) noexcept { return order.count > 0 ? order.entries[0] : 0; }

int barsFor (int walkLength) noexcept { return walkLength == 2 ? 2 : (walkLength == 3 ? 4 : 1); }

std::int64_t barAt (double beats) noexcept
{
    // A bar is four beats. The small offset keeps a position that rounding left just under a bar
    // line in the new bar: 7.9999999999 beats gives bar 2, not 1.
    const double b = std::floor (beats * 0.25 + 1e-9);
    return std::isfinite (b) ? static_cast<std::int64_t> (std::clamp (b, -9.0e15, 9.0e15)) : 0;
}

SlotOrder orderFrom (std::uint64_t code) noexcept
{
    return unpackNibbleList (static_cast<std::uint32_t> (code & 0xffffffffu));
}

// A seqlock copy of three words: the counter must be even and unchanged.
bool readSequenced (const std::atomic<std::int32_t>& seq, const std::atomic<std::uint64_t> (&words)[3],
                    std::uint64_t (&out)[3]) noexcept
{
    // Pairs with the release store that ends writeSequenced, so an even counter seen here brings
    // the words of that write with it.
    const auto first = seq.load (std::memory_order_acquire);
    for (int k = 0; k < 3; ++k)
        out[k] = words[k].load (relaxed);
    // Keeps the word loads ahead of the second counter load. If a word came from a newer write,
    // the counter then no longer matches.
    std::atomic_thread_fence (std::memory_order_acquire);
    const auto second = seq.load (relaxed);
    // Counters 4 and 4 accept the copy; 4 and 5, or 5 and 5, reject it. On false, out may mix
    // words of two writes and must be discarded.
    return (first & 1) == 0 && first == second;
}

// Allows one writer at a time, because the counter is loaded and stored back rather than
// incremented atomically. One write takes it from 4 through 5 to 6.
void writeSequenced (std::atomic<std::int32_t>& seq, std::atomic<std::uint64_t> (&words)[3],
                     const std::uint64_t (&in)[3]) noexcept
{
    const auto first = seq.load (relaxed);
    seq.store (first + 1, relaxed);
    // Makes the odd counter visible before the new words; without it a reader could accept new
    // words under the old even count.
    std::atomic_thread_fence (std::memory_order_release);
    for (int k = 0; k < 3; ++k)
        words[k].store (in[k], relaxed);
    seq.store (first + 2, std::memory_order_release);
}

void publishPin (TrackHarmonyState& t) noexcept
{
    // Stays all zero without a pin. A real pin cannot look like that, since its packed length is
    // at least 2.
    PinRecord record;
    if (t.pinIndex >= 0 && t.pinCode.valid)
        record = packPinRecord (t.pinCode, t.pinSettings, t.pinIndex);
    // An unchanged record is not rewritten, so the counter rests and readers are not made to fail
    // for nothing.
    if (std::equal (std::begin (record.words), std::end (record.words), std::begin (t.pinOutLast.words)))
        return;
    t.pinOutLast = record;
    writeSequenced (t.pinOutSeq, t.pinOut, record.words);
}

void takePostedPin (TrackHarmonyState& t) noexcept
{
    // The value is 0 for nothing posted, 1 for a pin to set and 2 for a pin to clear.
    const auto f = t.pinPostPending.exchange (0, std::memory_order_acquire);
    if (f == 0)
        return;
    std::uint64_t words[3] {};
    if (! readSequenced (t.pinPostSeq, t.pinPost, words))
    {
        // The copy was torn, so the request goes back for the next update instead of making the
        // audio thread wait.
        t.pinPostPending.store (f, std::memory_order_release);
        return;
    }
    const WalkPlan p = unpackChordCode (words[0]);
    const auto slot = static_cast<int> (words[2] & 15u);
    if (f == 1 && p.valid && slot < 8)
    {
        t.pinCode = p;
        t.pinSettings = t.settings;
        t.pinSettings.order = orderFrom (words[1]);
        const auto length = static_cast<int> ((words[2] >> 4) & 15u);
        // Brings the nibble into 2..8: 0 and 1 become 2, and 9..15 become 8.
        t.pinSettings.chordLength = length <= 1 ? 2 : std::min (length, 8);
        t.pinSettings.cadence = ((words[2] >> 8) & 1u) != 0;
        t.pinSettings.lastSlot = static_cast<int> ((words[2] >> 9) & 15u) - 1;
        // Takes over the plan and settings but not the chord: pinChord is built by
        // rebuildWalkSlots later in the same update, if the pin is still set then.
        t.pinIndex = slot;
    }
    else
        t.pinIndex = -1;
}

// One block's harmony update: its inputs, and what its steps find out for the steps after them.
struct HarmonyUpdate
{
    const HarmonyTrackContext& ctx;
    const HarmonySettings& s;
    int walkLength = 0;
    int mood = 0;
    int lock = 0;
    bool recent = false; // within the hold-off after a posted plan
    bool request = false;
    // Set without request, changed or moodChanged when the plan was merely invalid;
    // stashSoundingChord keeps no chord in that case.
    bool regen = false;
    bool changed = false;
    bool moodChanged = false;
    bool heldNew = false;
    // Noted before the slots are rebuilt and acted on afterwards, because the new pin may copy a
    // rebuilt slot.
    bool pinMissing = false;
    bool stashFromPlan = false;
};

// Length and cadence stay latched: they change only on a step boundary.
void storeBlockSettings (TrackHarmonyState& t, const HarmonyUpdate& u, float patience, float mutate) noexcept
{
    const int keptLength = t.settings.chordLength;
    const bool keptCadence = t.settings.cadence;
    t.settings = u.s;
    t.settings.chordLength = keptLength;
    t.settings.cadence = keptCadence;
    // The finite test is needed because clamp passes a NaN through unchanged.
    t.mutate = std::isfinite (mutate) ? std::clamp (mutate, 0.0f, 1.0f) : 0.0f;
    t.patience = std::isfinite (patience) ? std::clamp (patience, 0.0f, 1.0f) : 0.0f;
    t.walkLength = u.walkLength;
    t.mood = u.mood;
}

// A plan posted from the message thread replaces the walk and holds off the automatic changes for half a second.
void takePostedPlan (TrackHarmonyState& t, const HarmonyUpdate& u) noexcept
{
    if (t.postedPlanFlag.exchange (0, std::memory_order_acquire) != 1)
        return;
    t.plan = unpackChordCode (t.postedPlanCode.load (relaxed));
    // Counted in samples: 22050 at 44100 Hz.
    t.postHoldoff = u.ctx.sampleRate * 0.5;
    t.cycleCount = 0;
    // A plan that arrives with a held slot counts as already locked, so holdOrReleaseChord does
    // not replace that slot with the current one.
    t.lastLock = t.plan.heldSlot >= 0 ? toInt (WalkLock::chord) : u.lock;
    t.mutatedMask = 0;
    t.lastMood = u.mood;
    // Both indexes belong to the replaced plan. A pin posted along with the new plan survives,
    // because takePostedPin runs after this.
    t.pinIndex = t.stashIndex = -1;
}

// A request, a missing plan, or (while unlocked) a changed scale family, scale or mood asks for a new walk.
void askForNewWalk (TrackHarmonyState& t, HarmonyUpdate& u) noexcept
{
    const bool scaleValid = isWalkScale (u.s.scaleType);
    // The exchange clears the request, so several requests between two updates yield one new walk.
    u.request = t.regenRequest.exchange (0, std::memory_order_acquire) != 0;
    u.regen = u.request || ! t.plan.valid;
    if (u.lock == toInt (WalkLock::off) && ! u.recent)
    {
        if (t.plan.valid)
        {
            if (t.plan.degreeForm != scaleValid)
                u.changed = u.regen = true;
            // Moving between two scales that both fail isWalkScale leaves a plan of the matching
            // form alone.
            if (scaleValid && isWalkScale (t.lastScale) && t.lastScale != u.s.scaleType)
                u.changed = u.regen = true;
        }
        // lastMood starts at -1, so the first mood seen is not a change.
        if (t.lastMood >= 0 && t.lastMood != u.mood)
            u.moodChanged = u.regen = true;
    }
    // Recorded during a lock or hold-off too, so a mood changed then does not start a new walk
    // afterwards.
    t.lastMood = u.mood;
    t.lastScale = u.s.scaleType;
}

// Walk Lock Chord holds the sounding slot; any other lock releases it, stashing a pinned chord that differs from
// its slot so the release does not jump before the next bar.
void holdOrReleaseChord (TrackHarmonyState& t, HarmonyUpdate& u) noexcept
{
    if (lockIsChord (u.lock))
    {
        if (t.lastLock != toInt (WalkLock::chord) || t.plan.heldSlot < 0)
        {
            t.plan.heldSlot = t.curSlot;
            u.heldNew = true;
        }
        // A pin posted for this update has already set pinIndex and is therefore kept.
        u.pinMissing = t.pinIndex < 0;
        t.heldCopy = -1;
    }
    else if (! u.recent && t.plan.heldSlot >= 0 && t.active)
    {
        // Keeps the released slot sounding: soundingSlot ranks this copy above an audition and the
        // sequence once heldSlot is cleared.
        t.heldCopy = t.plan.heldSlot;
        const Chord& slotChord = t.slots[std::clamp (t.plan.heldSlot, 0, 7)];
        if (t.pinIndex >= 0 && t.lastLock == toInt (WalkLock::chord) && ! t.stashValid
            && ! (sameChordNotes (t.pinChord, slotChord) && sameChordShape (t.pinChord, slotChord)))
        {
            t.stashChord = t.pinChord;
            t.stashCode = t.pinCode;
            t.stashSettings = t.pinSettings;
            t.stashIndex = t.pinIndex;
            t.stashValid = true;
        }
        t.plan.heldSlot = -1;
        t.pinIndex = -1;
    }
}

// Keeps the sounding chord until the next bar when the walk is replaced.
void stashSoundingChord (TrackHarmonyState& t, HarmonyUpdate& u) noexcept
{
    // An earlier stash is kept, so repeated requests before it is released still hold the chord
    // that was sounding first.
    if (! (u.regen && (u.request || u.moodChanged || u.changed) && t.active && t.feed.currentChord.count > 0
           && ! t.stashValid))
        return;
    t.stashValid = true;
    t.stashChord = t.feed.currentChord;
    if (t.pinIndex >= 0)
    {
        t.stashCode = t.pinCode;
        t.stashSettings = t.pinSettings;
        t.stashIndex = t.pinIndex;
    }
    else
    {
        // Still the old plan here, since regenerateWalk runs later in the update.
        t.stashCode = t.plan;
        t.stashIndex = t.curSlot;
        u.stashFromPlan = true;
    }
}

// The unlatched values wait for the walk clock's next step; an inactive walk latches them at once.
void latchLengthAndOrder (TrackHarmonyState& t, const HarmonyUpdate& u) noexcept
{
    t.rawChordLength = u.s.chordLength;
    t.rawCadence = u.s.cadence;
    if (! t.active)
    {
        t.settings.chordLength = u.s.chordLength;
        t.settings.cadence = u.s.cadence;
        t.orderCodeSeen = t.orderCode.load (relaxed);
        t.order = orderFrom (t.orderCodeSeen);
        t.auditionSlot = -1;
    }
    else
        t.settings.chordLength = std::clamp (t.settings.chordLength, 2, 8);
    // Both come from the latched order, replacing whatever order the caller's settings held.
    t.settings.lastSlot = lastEntry (t.order);
    t.settings.order = t.order;
    // Copied here rather than in stashSoundingChord, because the length and order are settled only
    // now.
    if (u.stashFromPlan)
        t.stashSettings = t.settings;
}

// A newly held slot keeps the chord stashed when the lock came on; otherwise the pin is the plan's chord.
void pinHeldSlot (TrackHarmonyState& t, const HarmonyUpdate& u) noexcept
{
    if (! (lockIsChord (u.lock) && u.pinMissing))
        return;
    if (u.heldNew && t.stashValid && t.stashIndex >= 0)
    {
        t.pinCode = t.stashCode;
        t.pinSettings = t.stashSettings;
        t.pinChord = t.stashChord;
        t.pinIndex = t.stashIndex;
    }
    else
    {
        const int h = std::clamp (t.plan.heldSlot, 0, 7);
        t.pinCode = t.plan;
        t.pinSettings = t.settings;
        t.pinChord = t.slots[h];
        t.pinIndex = h;
    }
}

// The first active block starts the walk on its first slot, in the bar the transport stands in.
void activateOnce (TrackHarmonyState& t, const HarmonyUpdate& u) noexcept
{
    if (t.active)
        return;
    t.active = true;
    t.stashValid = false;
    t.feed.currentChord = t.feed.blockStartChord = t.slots[0];
    // Counted even if the chord has the same notes as before, so followers see the switch-on as a
    // change.
    ++t.changeCount;
    t.feed.changeCount = t.feed.blockStartChangeCount = t.changeCount;
    t.curSlot = 0;
    t.sequenceSlot = firstEntry (t.order);
    t.sequencePosition = 0;
    t.lastTickBar = -1;
    t.stepIndex = 0;
    t.bar = t.originBar = t.prevBar = barAt (u.ctx.walkBeatPosition);
    t.barsPerChord = barsFor (u.walkLength);
    t.heldCopy = -1;
    // An audition requested while the walk was off is dropped.
    t.auditionRequest.store (-1, relaxed);
}

// Slots beyond a shortened plan wrap back into it.
void wrapSlotsIntoSequence (TrackHarmonyState& t) noexcept
{
    const int length = std::clamp (t.settings.chordLength, 2, 8);
    const bool ordered = t.order.count > 0;
    // With length 4, slot 6 becomes 2. A play order may name slots beyond the length, so its
    // entries are not wrapped.
    if (! ordered && t.sequenceSlot >= length)
        t.sequenceSlot %= length;
    // chordForSlot compares against heldSlot, so the held slot has to follow the pin. pinIndex
    // keeps its own value, as it indexes the pin's own plan.
    if (t.plan.heldSlot >= 0 && t.pinIndex >= 0)
        t.plan.heldSlot = (! ordered && t.pinIndex >= length) ? t.pinIndex % length : t.pinIndex;
    else if (! ordered && t.plan.heldSlot >= length)
        t.plan.heldSlot %= length;
}

void publishOutputs (TrackHarmonyState& t) noexcept
{
    t.publishedCode.store (packChordCode (t.plan), relaxed);
    publishSlotSummaries (t);
    t.curSlotOut.store (t.curSlot, relaxed);
    // Shows the requested length even while the walk still waits to latch it. A play order can
    // reach all eight slots, so it reports 8.
    t.lengthOut.store (t.order.count > 0 ? 8 : std::clamp (t.rawChordLength, 2, 8), relaxed);
    t.patienceMeter.store (patienceRatio (t.patience, t.cycleCount), relaxed);
    t.mutatedOut.store (t.mutatedMask, relaxed);
    // Stored last with release, so a reader that acquires true also sees the values above.
    t.uiValid.store (true, std::memory_order_release);
}
} // namespace

// Packs root in bits 0..3, quality in 4..6, note count in 7..9, fixed shape in bit 10, then up to
// four intervals of five bits. A major triad 0, 4, 7 on root 0 gives 384 + 8192 + 458752 = 467328.
SlotSummary makeSlotSummary (const Chord& c) noexcept
{
    const int count = std::clamp (c.count, 0, 7);
    SlotSummary word = static_cast<SlotSummary> (c.rootPitchClass) & 15u;
    word |= (static_cast<SlotSummary> (c.quality) & 7u) << 4;
    word |= static_cast<SlotSummary> (count) << 7;
    if (c.fixedShape)
        word |= 1u << 10;
    // Interval 0 is left out, and the limit of 5 keeps the index inside the array when the count
    // is larger.
    for (int k = 1; k <= 4; ++k)
        if (k < std::min (count, 5))
            word |= static_cast<SlotSummary> (std::clamp (c.intervals[k], 0, 31)) << (11 + 5 * (k - 1));
    return word;
}

PinRecord packPinRecord (const WalkPlan& pinCode, const HarmonySettings& pinSettings, int pinIndex) noexcept
{
    PinRecord r;
    r.words[0] = packChordCode (pinCode);
    r.words[1] = packNibbleList (pinSettings.order);
    const auto length = static_cast<std::uint64_t> (std::clamp (pinSettings.chordLength, 2, 8));
    // Length 4 with cadence, last slot 3 and pin index 2 packs as 64 + 256 + 2048 + 2 = 2370.
    const auto tail = (length | (pinSettings.cadence ? 16u : 0u)) << 4;
    const auto last = static_cast<std::uint64_t> (std::clamp (pinSettings.lastSlot, -1, 7) + 1) << 9;
    r.words[2] = (static_cast<std::uint64_t> (std::clamp (pinIndex, 0, 15))) | tail | last;
    return r;
}

const Chord& chordForSlot (const TrackHarmonyState& t, int slot) noexcept
{
    const int d = std::clamp (slot, 0, 7);
    // A stashed chord answers for whichever slot is asked, ahead of the pin and the plan. The
    // returned reference points into the track, so copy it before the state changes.
    if (t.stashValid)
        return t.stashChord;
    if (lockIsChord (t.lock) && t.pinIndex >= 0 && d == t.plan.heldSlot)
        return t.pinChord;
    return t.slots[d];
}

void selectChordSlot (TrackHarmonyState& t, int slot, int offset, int subBlockOffset) noexcept
{
    const Chord& source = chordForSlot (t, slot);
    t.curSlot = std::clamp (slot, 0, 7);
    // An equal chord moves curSlot but leaves the change count alone, so followers are not told of
    // a change they could not hear.
    if (sameChordNotes (source, t.feed.currentChord) && sameChordShape (source, t.feed.currentChord))
        return;
    ++t.changeCount;
    t.feed.currentChord = source;
    t.feed.changeCount = t.changeCount;
    // Keeps the earliest change, counted from the rendered block's start: offset 10 in a sub-block
    // at 64 gives 74, and a later change at 90 leaves it there.
    t.feed.firstChangeOffset = std::min (t.feed.firstChangeOffset, std::max (offset, 0) + subBlockOffset);
}

void publishSlotSummaries (TrackHarmonyState& t) noexcept
{
    for (int i = 0; i < numChordSlots; ++i)
    {
        // Follows the pin rule of chordForSlot but ignores the stash, so the panel shows the new
        // plan while an old chord still sounds.
        const bool pinned = lockIsChord (t.lock) && t.pinIndex >= 0 && i == t.plan.heldSlot;
        t.slotSummaries[i].store (makeSlotSummary (pinned ? t.pinChord : t.slots[i]), relaxed);
    }
}

void pinWalkSlot (TrackHarmonyState& t, int slot) noexcept
{
    const int b = std::clamp (slot, 0, 7);
    t.pinCode = t.plan;
    t.pinSettings = t.settings;
    t.pinIndex = b;
    t.pinChord = t.slots[b];
}

void rebuildWalkSlots (TrackHarmonyState& t) noexcept
{
    buildChordSlots (t.plan, t.settings, t.slots);
    if (t.pinIndex < 0)
        return;
    // The pin keeps its own length, cadence, last slot and order but takes the remaining settings
    // from the current block, so the pinned chord follows changes to them.
    HarmonySettings p = t.settings;
    p.chordLength = t.pinSettings.chordLength;
    p.cadence = t.pinSettings.cadence;
    p.lastSlot = t.pinSettings.lastSlot;
    p.order = t.pinSettings.order;
    // Copied first so that a differing held slot cannot be what sets the two plans apart.
    t.pinCode.heldSlot = t.plan.heldSlot;
    const int index = std::clamp (t.pinIndex, 0, 7);
    if (sameWalkPlan (t.pinCode, t.plan) && p.chordLength == t.settings.chordLength && p.cadence == t.settings.cadence
        && p.lastSlot == t.settings.lastSlot && packNibbleList (p.order) == packNibbleList (t.settings.order))
    {
        t.pinChord = t.slots[index];
        return;
    }
    // Built in scratch so the walk's own slots are not overwritten.
    buildChordSlots (t.pinCode, p, t.scratch);
    t.pinChord = t.scratch[index];
}

void regenerateWalk (TrackHarmonyState& t, int trackIndex) noexcept
{
    // An xorshift state of zero would stay zero for good, hence the seed guard before the step.
    t.rngState = seedOrGolden (t.rngState);
    xorshift32 (t.rngState);
    // Tracks with equal generator states still get different seeds. Adding 1 makes the multiplier
    // count for track 0 too.
    const std::uint32_t seed = t.rngState ^ (static_cast<std::uint32_t> (trackIndex + 1) * 0x9E3779B1u);
    WalkPlan candidate = generateWalkPlan (seed, t.mood, t.settings);
    auto sameIgnoringHeld = [&] (WalkPlan a)
    {
        a.heldSlot = t.plan.heldSlot;
        return sameWalkPlan (a, t.plan);
    };
    // Tries up to eight further seeds when the candidate equals the current plan apart from its
    // held slot. The bound keeps the work finite, so an equal plan can still be accepted.
    for (std::uint32_t i = 1; i <= 8 && t.plan.valid && sameIgnoringHeld (candidate); ++i)
        candidate = generateWalkPlan (seed + i * 0x9E3779B9u, t.mood, t.settings);
    // A held slot outlives the new plan, so a lock stays on the same position.
    candidate.heldSlot = t.plan.heldSlot;
    t.plan = candidate;
    t.cycleCount = 0;
    t.mutatedMask = 0;
    rebuildWalkSlots (t);
}

void deactivateTrackHarmony (TrackHarmonyState& t, bool clearStash) noexcept
{
    if (! t.active)
        return;
    t.active = false;
    if (clearStash)
        t.stashValid = false;
    t.feed.chordAvailable = false;
    t.uiValid.store (false, relaxed);
    t.auditionRequest.store (-1, relaxed);
    t.curSlotOut.store (-1, relaxed);
}

int soundingSlot (const TrackHarmonyState& t) noexcept
{
    if (lockIsChord (t.lock) && t.plan.heldSlot >= 0)
        return t.plan.heldSlot;
    if (t.heldCopy >= 0)
        return t.heldCopy;
    if (t.auditionSlot >= 0)
        return t.auditionSlot;
    return t.sequenceSlot;
}

void updateTrackHarmony (TrackHarmonyState& t, const HarmonyTrackContext& ctx, const HarmonySettings& s, int walkLength,
                         int mood, int lock, float patience, float mutate, int sampleCount) noexcept
{
    HarmonyUpdate u { ctx, s, walkLength, mood, lock };
    storeBlockSettings (t, u, patience, mutate);
    takePostedPlan (t, u);
    takePostedPin (t);

    // Read before the countdown, so the block that receives a plan is covered too: 22050 samples
    // in blocks of 512 protect 44 blocks.
    u.recent = t.postHoldoff > 0.0;
    t.postHoldoff = std::max (0.0, t.postHoldoff - static_cast<double> (sampleCount));

    askForNewWalk (t, u);
    holdOrReleaseChord (t, u);
    // Left alone in the hold-off, so the lock state set by takePostedPlan stands until it ends.
    if (! u.recent)
        t.lastLock = lock;
    t.lock = lock;
    // Must come before regenerateWalk, which overwrites the plan that the stash copies.
    stashSoundingChord (t, u);
    latchLengthAndOrder (t, u);

    if (u.regen)
        regenerateWalk (t, ctx.trackIndex);
    else
        rebuildWalkSlots (t);

    pinHeldSlot (t, u);
    activateOnce (t, u);
    wrapSlotsIntoSequence (t);
    // Runs after the pin, activation and wrapping, which decide the slot and its chord; the change
    // is dated to the start of the sub-block.
    selectChordSlot (t, soundingSlot (t), 0, ctx.subBlockOffset);

    t.feed.chordAvailable = true;
    t.feed.pitch = s.pitch;
    t.feed.chordType = s.chordType;
    t.feed.keepTriadsPlain = s.mood == toInt (WalkMood::calm);
    publishPin (t);
    publishOutputs (t);
}

void refreshHarmonyFeed (TrackHarmonyState& t, bool walkOn) noexcept
{
    t.feed.blockStartChord = t.feed.currentChord;
    t.feed.blockStartChangeCount = t.feed.changeCount;
    // Current and block-start chord are equal at this point, so the offset starts at its maximum
    // and chordInFeed gives the block-start chord until a change lowers it.
    t.feed.firstChangeOffset = noChangeOffset;
    t.feed.chordAvailable = walkOn && t.feed.currentChord.count > 0;
    t.blockStartFeed = t.feed;
}

void restartWalkClock (TrackHarmonyState& t) noexcept
{
    t.bar = t.originBar = t.stepIndex = 0;
    t.sequenceSlot = firstEntry (t.order);
    t.sequencePosition = 0;
    t.lastTickBar = -1;
    t.cycleCount = 0;
    // Without the stash, the next selectChordSlot takes the pin or the plan's slot again.
    t.stashValid = false;
}

void restartWalkClock (TrackHarmony& h) noexcept
{
    h.walkBeatPosition = 0.0;
    restartWalkClock (h.walk);
}

StampedChord chordInFeed (const HarmonyFeed& feed, std::int32_t time) noexcept
{
    // With a change at 74, time 73 still reads the old chord and 74 the new one. The pointer
    // refers into the feed, so the feed must outlive its use.
    if (time < feed.firstChangeOffset)
        return { &feed.blockStartChord, feed.blockStartChangeCount };
    return { &feed.currentChord, feed.changeCount };
}

void postChordWalk (TrackHarmonyState& t, std::uint64_t code) noexcept
{
    t.postedPlanCode.store (code, relaxed);
    // The code is stored before this release, so the update that sees the flag also sees the code.
    t.postedPlanFlag.store (1, std::memory_order_release);
    t.publishedCode.store (code, relaxed);
}

void postHeldChord (TrackHarmonyState& t, const PinRecord& words) noexcept
{
    const bool pin = unpackChordCode (words.words[0]).valid;
    const std::uint64_t zeros[3] {};
    // A code that does not unpack to a valid plan is sent as zeros with request 2, which removes
    // the pin.
    writeSequenced (t.pinPostSeq, t.pinPost, pin ? words.words : zeros);
    t.pinPostPending.store (pin ? 1 : 2, std::memory_order_release);
}

void postSlotOrder (TrackHarmonyState& t, std::uint64_t orderList) noexcept { t.orderCode.store (orderList, relaxed); }

void requestAudition (TrackHarmonyState& t, int slot, bool hold) noexcept
{
    t.auditionHold.store (hold, relaxed);
    // Released after the hold flag, so a reader that acquires the request sees the matching hold.
    // Negative slots are stored as -1, no audition.
    t.auditionRequest.store (std::max (slot, -1), std::memory_order_release);
}

void requestNewWalk (TrackHarmonyState& t) noexcept { t.regenRequest.store (1, std::memory_order_release); }

bool readPublishedPin (const TrackHarmonyState& t, PinRecord& out) noexcept
{
    // Makes one attempt without waiting; on false the caller has to ignore out and try again
    // later.
    return readSequenced (t.pinOutSeq, t.pinOut, out.words);
}
} // namespace granular::harmony
