#pragma once

#include "harmony/ChordCode.h"
#include "harmony/Melody.h"
#include "harmony/Scales.h"
#include "harmony/VoiceLeading.h"

#include <atomic>
#include <cstdint>

namespace granular::harmony
{
// Three words: the pinned plan as a chord code, its play order as a nibble
// list, and bits 0..3 slot (8..15 none), 4..7 sequence length, 8 cadence,
// 9..12 lastSlot + 1.
struct PinRecord
{
    std::uint64_t words[3] {};
};

// One word per chord slot for the chords panel.
using SlotSummary = std::uint32_t;

constexpr std::int32_t noChangeOffset = 2147483647;

// The sounding chord as the engine and the other tracks read it.
struct HarmonyFeed
{
    bool chordAvailable = false;
    Chord blockStartChord {};
    Chord currentChord {};
    std::int32_t firstChangeOffset = noChangeOffset;
    std::int64_t blockStartChangeCount = 0;
    std::int64_t changeCount = 0;
    float pitch = 0.0f;
    std::int32_t chordType = 0;
    bool keepTriadsPlain = false;
};

// A track's chord walk: plan, slots, clock, pin and stash, the words posted
// from the message thread and the words published for it.
struct TrackHarmonyState
{
    // Walk and slots (the track's block only)
    WalkPlan plan {};
    Chord slots[numChordSlots] {};
    std::int32_t sequenceSlot = 0;
    std::int32_t curSlot = 0;
    std::int32_t sequencePosition = 0;
    std::atomic<std::uint64_t> orderCode { 0 }; // written by the message thread
    std::uint64_t orderCodeSeen = 0;
    SlotOrder order {};
    std::int32_t auditionSlot = -1;
    std::int64_t bar = 0, originBar = 0, stepIndex = 0;
    std::int32_t barsPerChord = 0;
    std::int64_t prevBar = -1;
    std::int32_t heldCopy = -1;
    std::int32_t lastScale = -1;
    std::int32_t lastTickBar = -1;
    std::int32_t cycleCount = 0;
    std::int64_t changeCount = 0;
    std::int32_t lastMood = -1, lastLock = -1;
    std::uint32_t rngState = 0x2545F491u;
    bool active = false;

    // Settings of the block
    HarmonySettings settings {};
    std::int32_t rawChordLength = 4;
    bool rawCadence = false;
    std::int32_t walkLength = 0;
    std::int32_t lock = 0;
    std::int32_t mood = 0;
    float patience = 0.75f, mutate = 0.0f;
    double postHoldoff = 0.0;
    std::int32_t mutatedMask = 0;

    // Pin and stash
    bool stashValid = false;
    Chord stashChord {};
    WalkPlan pinCode {};
    HarmonySettings pinSettings {};
    Chord pinChord {};
    std::int32_t pinIndex = -1;
    WalkPlan stashCode {};
    HarmonySettings stashSettings {};
    std::int32_t stashIndex = -1;

    // Message thread -> audio thread
    std::atomic<std::uint64_t> postedPlanCode { 0 };
    std::atomic<std::int32_t> postedPlanFlag { 0 };
    std::atomic<std::uint8_t> regenRequest { 0 };
    std::atomic<bool> auditionHold { false };
    std::atomic<std::int32_t> auditionRequest { -1 };
    std::atomic<std::uint64_t> pinPost[3] {};
    std::atomic<std::int32_t> pinPostSeq { 0 };
    std::atomic<std::int32_t> pinPostPending { 0 };

    // Audio thread -> message thread
    std::atomic<std::uint64_t> publishedCode { 0 };
    std::atomic<SlotSummary> slotSummaries[numChordSlots] {};
    std::atomic<std::int32_t> curSlotOut { -1 };
    std::atomic<std::int32_t> lengthOut { 4 };
    std::atomic<float> patienceMeter { 0.0f };
    std::atomic<std::int32_t> mutatedOut { 0 };
    std::atomic<bool> uiValid { false };
    std::atomic<std::uint64_t> pinOut[3] {};
    std::atomic<std::int32_t> pinOutSeq { 0 };
    PinRecord pinOutLast {};

    // Working slots for the pinned chord's plan and the mutation checks.
    Chord scratch[numChordSlots] {};

    // The live feed, and its copy taken at each sub-block start.
    HarmonyFeed feed {};
    HarmonyFeed blockStartFeed {};
};

// What a harmony step needs of its track besides the harmony region: plain
// values the engine passes in.
struct HarmonyTrackContext
{
    int trackIndex = 0;
    double sampleRate = 44100.0;
    int subBlockOffset = 0; // where the sub-block starts in the rendered block
    double walkBeatPosition = 0.0;
};

// The walk clock's inputs for one sub-block.
struct WalkClockInput
{
    double blockStartBeat = 0.0;
    double beatsPerSample = 0.0;
    int subBlockOffset = 0;
};

SlotSummary makeSlotSummary (const Chord& chord) noexcept;
PinRecord packPinRecord (const WalkPlan& pinCode, const HarmonySettings& pinSettings, int pinIndex) noexcept;

void updateTrackHarmony (TrackHarmonyState& t, const HarmonyTrackContext& ctx, const HarmonySettings& s, int walkLength,
                         int mood, int lock, float patience, float mutate, int sampleCount) noexcept;
// The walk switched off: the plan, slots and pin stay for the next switch-on.
void deactivateTrackHarmony (TrackHarmonyState& t, bool clearStash) noexcept;
void regenerateWalk (TrackHarmonyState& t, int trackIndex) noexcept;
void rebuildWalkSlots (TrackHarmonyState& t) noexcept;
void pinWalkSlot (TrackHarmonyState& t, int slot) noexcept;
void publishSlotSummaries (TrackHarmonyState& t) noexcept;
void selectChordSlot (TrackHarmonyState& t, int slot, int offset, int subBlockOffset) noexcept;
// The slot that sounds: a chord lock's held slot, a released hold's copy or an audition before the sequence's.
int soundingSlot (const TrackHarmonyState& t) noexcept;
// The chord selectChordSlot would take for a slot (stash, pin or slot).
const Chord& chordForSlot (const TrackHarmonyState& t, int slot) noexcept;
// The sub-block start refresh of the feed (the engine render calls it for
// every track before any renders).
void refreshHarmonyFeed (TrackHarmonyState& t, bool walkOn) noexcept;
// Restarts the walk clock: plan, slots, pin and sounding chord stay.
void restartWalkClock (TrackHarmonyState& t) noexcept;

// One sample of the walk clock.
void advanceHarmony (TrackHarmonyState& t, const WalkClockInput& in, int trackIndex, int sample, bool followSteps,
                     int tick, bool clockRunning) noexcept;

// The chord of a feed in force at time t (counted from the rendered block's
// start) and its change stamp.
struct StampedChord
{
    const Chord* chord = nullptr;
    std::int64_t stamp = 0;
};
StampedChord chordInFeed (const HarmonyFeed& feed, std::int32_t time) noexcept;

// Message thread side of the hand-offs.
void postChordWalk (TrackHarmonyState& t, std::uint64_t code) noexcept;
void postHeldChord (TrackHarmonyState& t, const PinRecord& words) noexcept;
void postSlotOrder (TrackHarmonyState& t, std::uint64_t orderList) noexcept;
void requestAudition (TrackHarmonyState& t, int slot, bool hold) noexcept;
void requestNewWalk (TrackHarmonyState& t) noexcept;
// A consistent copy of the published pin, or false while one is written.
bool readPublishedPin (const TrackHarmonyState& t, PinRecord& out) noexcept;
// Melody playback with the chord of the harmony source ---------------------

// What the melody's pitch needs besides the melody region: the harmony
// source's feed as this track must read it (null without a source), where the
// sub-block starts, the follow mode and the tuning.
struct MelodyPitchContext
{
    const HarmonyFeed* feed = nullptr;
    int subBlockOffset = 0;
    int followMode = 0;
    const tuning::TuningBlock* tuning = nullptr;
    int trackIndex = 0;
};

// One entry of the block's hit list.
struct MelodyHit
{
    std::int32_t sample = 0;
    std::int64_t count = 0;
    bool accent = false;
};

// The block's inputs of the note collector.
struct MelodyCollectInput
{
    bool melodyBody = false; // the melody plays the body resonator
    bool hitMode = false; // any of the three event-source flags
    const MelodyHit* hits = nullptr;
    int hitCount = 0;
    double clockStart = 0.0; // quarters at sample 0
    double clockRate = 0.0; // quarters per sample
};

// The chord-rate choice as an interval in sixteenths.
int chordRateSixteenths (int chordRate) noexcept;

// `eventSource`: one of the snapshot builder's three event-source flags is set.
bool melodyNoteForEvent (const MelodyState& m, const MelodyEventClock& clock, bool eventSource, const Chord* chord,
                         float rootShift, float transpose, bool transposed, float& note) noexcept;
bool melodyPitchAt (MelodyState& m, const MelodyEventClock& clock, const MelodyPitchContext& ctx, std::int64_t step,
                    bool snap, int sampleOffset, float& pitch) noexcept;
// Appends the melody notes from the clock's scanFrom up to upTo (at most 64
// per block).
void collectMelodyNotes (MelodyState& m, MelodyEventClock& clock, const MelodyPitchContext& ctx,
                         const MelodyCollectInput& in, int upTo, bool atPosition) noexcept;

// The block's voice inputs of updateChordRate.
struct ChordRateInput
{
    bool roomFlag = false;
    int chordRate = 0;
    bool harmonySource = false; // a harmony source track is set this block
    bool eventSources[3] {};
    int eventSourceIndex = 0;
    bool melodyBodyActive = false;
    const bool* voiceGates = nullptr; // four
    const float* voicePitchOffsets = nullptr; // four
    int lastVoiceIndex = 0;
    float heldLowestPitch = 0.0f;
    int heldLowestVoice = 0;
};
void updateChordRate (MelodyEventClock& clock, MelodyState& m, const ChordRateInput& in) noexcept;
} // namespace granular::harmony

namespace granular
{
// A track's harmony region: the chord walk, the melody and its body note
// clock, and the walk's beat clock. The engine seeds the two xorshift32 words
// (walk.rngState, melody.rng) right after the tracks are built.
struct TrackHarmony
{
    harmony::TrackHarmonyState walk;
    harmony::MelodyState melody;
    harmony::MelodyEventClock eventClock;

    // The walk's beat clock, in quarter-note beats.
    double walkBeatPosition = 0.0;
    double blockStartBeat = 0.0;
    double beatsPerSample = 0.0;

    // The track whose harmony this track follows (possibly itself), -1 none,
    // and the follow mode (the melody shifts by the chord root when it is 1).
    int harmonySourceTrack = -1;
    int followMode = 0;
    bool melodyBodyActive = false;
    bool melodyEventSources[3] {};
    int melodyEventSourceIndex = 0;

    // Per other track whether it has rendered in this block already.
    bool renderedThisBlock[4] {};
};

namespace harmony
{
// Restarts the walk clock with its beat clock at 0.
void restartWalkClock (TrackHarmony& h) noexcept;
} // namespace harmony
} // namespace granular
