#pragma once

#include "harmony/Scales.h"
#include "harmony/VoiceLeading.h"

#include <atomic>
#include <cstdint>

namespace granular::tuning
{
struct TuningBlock;
}

// A track's generated melody: the loop, its 72-byte code, the generator and
// the once-per-block update, and the playback that turns steps into pitches.
// Everything on the audio side runs on the thread that works the track's
// block, without allocation or locks; the two mailboxes from the message
// thread are taken by exchange and guarded by generation counters.
namespace granular::harmony
{
enum class MelodyRange : int
{
    oneOctave = 0,
    plusMinusOne,
    plusMinusTwo,
    home
};

constexpr int toInt (MelodyRange r) noexcept { return static_cast<int> (r); }

struct MelodySource
{
    std::int32_t scaleType = 0;
    float root = 0.0f;
    float pitch = 0.0f;
    std::int32_t chordType = 0;
};

struct MelodyScale
{
    std::int32_t notes[12] {};
    std::int32_t count = 0;
    std::int32_t degreeOffset = 0;
    bool isScale = false;
    std::int32_t scaleType = 0;
};

constexpr int maxMelodySteps = 32;

struct MelodyStep
{
    std::int8_t degree = 0;
    bool rest = false;
};

struct MelodyPattern
{
    bool active = false;
    bool home = false;
    std::int32_t length = 0;
    MelodyStep steps[maxMelodySteps] {};
    std::uint8_t restOrder[maxMelodySteps] {};
};

constexpr int melodyCodeBytes = 72;
constexpr int melodyCodeWords = melodyCodeBytes / 8;

struct MelodyCode
{
    std::uint8_t bytes[melodyCodeBytes] {};
};

constexpr int maxMelodyNotes = 64;

struct MelodyNote
{
    std::int32_t sample = 0;
    float pitch = 0.0f;
};

// The note-event clock of the melody that plays the body resonator.
struct MelodyEventClock
{
    std::int32_t sourceKey = -1;
    bool restart = false;
    std::int64_t lastEvent = -1;
    std::int64_t collectedCount = 0;
    std::int64_t scanFrom = 0;
    std::int32_t rateSixteenths = 1;
    bool followsHarmony = false;
    bool roomFlag = false;
    float lowestPitch = 0.0f;
    std::int32_t lowestVoice = 0;
    float lowestVoiceNote = 0.0f;
};

// The melody region of a track.
struct MelodyState
{
    MelodyPattern current {};
    MelodyPattern playing {};
    MelodySource source {};
    std::int32_t generationSize = 0;
    bool on = false;
    std::int32_t steps = 16;
    std::int32_t range = 1;
    std::int32_t mood = 0;
    std::int32_t lock = 0;
    float rest = 0.0f, patience = 0.0f, mutate = 0.0f, octave = 0.0f;
    std::int32_t degreeShift = 0;
    std::int32_t lastMood = -1, moodSeen = -1;
    double holdSamples = 0.0;
    bool posted = false;
    std::uint32_t rng = 0x6a09e667u;
    std::int32_t cyclesSinceNew = 0;
    bool lastSourceIsScale = false;
    std::int32_t lastChordType = 0;

    // From the message thread: "New", and a posted pattern (state 1) or
    // clear (state 2) whose code is guarded by an even, unchanged generation.
    std::atomic<std::int32_t> newRequest { 0 };
    std::atomic<std::int32_t> postedState { 0 };
    std::atomic<std::uint64_t> postedCode[melodyCodeWords] {};
    std::atomic<std::int32_t> postedGeneration { 0 };

    // For readers on the message thread.
    std::atomic<std::uint64_t> publishedCode[melodyCodeWords] {};
    std::atomic<std::int32_t> publishedSequence { 0 };
    std::atomic<bool> canShift { false };
    std::atomic<std::int32_t> publishedLength { 0 };
    std::atomic<std::int32_t> publishedIndex { -1 };
    std::atomic<float> publishedNote { 0.0f };

    // Playback
    std::int64_t lastStep = -1;
    std::int64_t positionOffset = 0;
    std::int64_t lastPosition = 0;
    std::int64_t lastCycle = 0;
    std::int32_t lastGridId = -1;
    std::int32_t lastLength = 0;
    std::int32_t lastIndex = 0;
    bool lastSnap = false;
    std::int32_t notesPlayed = 0;
    float lastNote = 0.0f;
    float lastNoteTransposed = 0.0f;
    float voiceNotes[4] {};
    bool noteProduced = false;
    bool captured = false;
    float capturedNote = 0.0f;
    float rootShift = 0.0f;
    std::int32_t hitCursor = 0;
    MelodyNote notes[maxMelodyNotes] {};

    // The four freeze melody note words the rhythm scheduler writes; cleared
    // here when the melody turns off.
    float freezeNotes[4] {};
};

// Generator and update ---------------------------------------------------------

MelodyScale buildMelodyScale (const MelodySource& source) noexcept;
float melodyScalePitch (const MelodyScale& scale, const MelodySource& source, int degree) noexcept;
int pickWeightedIndex (std::uint32_t& rng, const float* weights, int k) noexcept;
int foldMelodyDegree (const MelodyScale& scale, int range, int degree) noexcept;
bool patternFitsShift (const MelodyPattern& pattern, const MelodyScale& scale, int range, int shift) noexcept;
int fitMelodyShift (const MelodyPattern& pattern, const MelodyScale& scale, int range, int shift) noexcept;
int pickMelodyDegree (std::uint32_t& rng, const MelodyScale& scale, int range) noexcept;
void placeMelodyRests (MelodyPattern& pattern, int steps, float rest) noexcept;
int nearestOctaveDegree (const MelodyScale& scale, int degree, int previous, int lo, int hi) noexcept;
int nearestDegreeToPitch (const MelodyScale& scale, const MelodySource& source, int degree, float target, int lo,
                          int hi) noexcept;
void remapMelodyDegrees (MelodyPattern& pattern, int oldSize, int newSize) noexcept;
float patienceExpired (float patience, int count) noexcept;
float patienceRatio (float patience, int count) noexcept;
// The range's degree bounds for a note set of n degrees.
void melodyRangeBounds (int range, int n, int& lo, int& hi) noexcept;

MelodyPattern generateMelody (std::uint32_t seed, int mood, int steps, int range, float rest,
                              const MelodySource& source, bool continueFromLast, float lastNote) noexcept;
MelodyCode encodeMelody (const MelodyPattern& pattern, int shift, int size) noexcept;
bool decodeMelody (const MelodyCode& code, MelodyPattern& pattern, int& shift, int& size) noexcept;

void regenerateMelody (MelodyState& m, int trackIndex) noexcept;
void preparePlayingMelody (MelodyState& m) noexcept;
std::int32_t publishMelody (MelodyState& m) noexcept;
void takePostedMelody (MelodyState& m, int mood, double sampleRate) noexcept;
void updateMelody (MelodyState& m, int trackIndex, double sampleRate, const MelodySource& source, bool on, int steps,
                   int range, float rest, int mood, int lock, float patience, float mutate, float octave,
                   int blockLength) noexcept;
// The stepping position back to the loop's start.
void resetMelodyStepping (MelodyState& m) noexcept;

// Message thread: post a pattern (1) or a clear (2), and read the published
// code (false while a write is under way).
void postMelody (MelodyState& m, const MelodyCode& code) noexcept;
void postMelodyClear (MelodyState& m) noexcept;
bool readPublishedMelody (const MelodyState& m, MelodyCode& out) noexcept;

// Playback --------------------------------------------------------------------

float melodyNoteAt (const MelodyPattern& pattern, int index, const MelodySource& source, int range, int shift,
                    bool snap, const Chord* chord, float rootShift) noexcept;
int melodyDegreePitchClass (const MelodyScale& scale, const MelodySource& source, int degree) noexcept;
bool nextMelodyNote (MelodyState& m, int trackIndex, std::int64_t step, std::int32_t gridId, bool snap,
                     const Chord* chord, float rootShift, float transpose, bool transposed, int voice,
                     float& note) noexcept;
bool melodyNoteAtStep (const MelodyState& m, const Chord* chord, float rootShift, float transpose, bool transposed,
                       float& note) noexcept;
} // namespace granular::harmony
