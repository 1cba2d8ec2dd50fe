// The records the grain job fills field by field for its units: a field the
// job forgets keeps whatever the record held, so the job fills them over two
// different byte patterns and every byte must come out the same in both.
#include "EngineTestSupport.h"

#include "engine/BlockRender.h"
#include "engine/GrainJob.h"
#include "engine/Track.h"
#include "grains/FreezeScheduling.h"
#include "grains/QueuedGrainRetune.h"
#include "grains/SpawnContext.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

using granular::GranularEngine;
using namespace enginetest;

namespace
{
// The patterns differ in every bit, so a byte that gets the same value in both records can equal
// at most one of them. Even a written 0xA5 is noticed, because the second record then no longer
// holds 0x5A.
constexpr unsigned char patternA = 0xA5, patternB = 0x5A;

// The fields of a record filled over patternA and over patternB: a field is
// written when not all of its bytes still hold the patterns.
class Written
{
public:
    // Keeps bare pointers, so both records must outlive this object and stay where they are.
    Written (const void* overA, const void* overB)
        : a (static_cast<const unsigned char*> (overA))
        , b (static_cast<const unsigned char*> (overB))
    {
    }

    // `field` is a field of the record filled over patternA.
    template<class Field>
    void bytes (const std::string& name, const Field& field)
    {
        // The offset is taken in the first record and used in both, so field must be a reference
        // into that record; a copy would give an offset that means nothing.
        const auto offset = (std::size_t) (reinterpret_cast<const unsigned char*> (&field) - a);
        bool left = true;
        // One changed byte is enough to call the field written. Padding inside a field may keep
        // the pattern without a report, but so may a member of a nested struct, which is why
        // nested records get a visit of their own.
        for (std::size_t i = 0; i < sizeof (Field); ++i)
            left = left && a[offset + i] == patternA && b[offset + i] == patternB;
        if (left)
            missing.push_back (name);
    }

    // Names in the order of the visits; empty when every visited field was written.
    std::vector<std::string> missing;

private:
    const unsigned char* a;
    const unsigned char* b;
};

// Calls macro(x) for each argument (up to 256 of them).
#define VESMAR_PARENS ()
// Four levels of four nested calls make 256 rescans of the argument. Each rescan lets the list
// below take one more step, which sets the limit on its length.
#define VESMAR_EXPAND(...) VESMAR_EXPAND4 (VESMAR_EXPAND4 (VESMAR_EXPAND4 (VESMAR_EXPAND4 (__VA_ARGS__))))
#define VESMAR_EXPAND4(...) VESMAR_EXPAND3 (VESMAR_EXPAND3 (VESMAR_EXPAND3 (VESMAR_EXPAND3 (__VA_ARGS__))))
#define VESMAR_EXPAND3(...) VESMAR_EXPAND2 (VESMAR_EXPAND2 (VESMAR_EXPAND2 (VESMAR_EXPAND2 (__VA_ARGS__))))
#define VESMAR_EXPAND2(...) VESMAR_EXPAND1 (VESMAR_EXPAND1 (VESMAR_EXPAND1 (VESMAR_EXPAND1 (__VA_ARGS__))))
#define VESMAR_EXPAND1(...) __VA_ARGS__
// __VA_OPT__ makes an empty list expand to nothing, where the step macro would otherwise be called
// without a first argument.
#define VESMAR_FOR_EACH(macro, ...) __VA_OPT__ (VESMAR_EXPAND (VESMAR_FOR_EACH_NEXT (macro, __VA_ARGS__)))
// A macro is not expanded again inside its own expansion, so the step does not call itself. It
// leaves VESMAR_FOR_EACH_AGAIN next to parentheses that only appear after the scan has passed it,
// and the next rescan joins them. For (m, a, b) this gives m (a), then m (b), and stops as nothing
// is left.
#define VESMAR_FOR_EACH_NEXT(macro, first, ...) \
    macro (first) __VA_OPT__ (VESMAR_FOR_EACH_AGAIN VESMAR_PARENS (macro, __VA_ARGS__))
#define VESMAR_FOR_EACH_AGAIN() VESMAR_FOR_EACH_NEXT

// Binds every field of a record by name and visits each. The binding needs
// exactly as many names as the record has fields, so a field added to a
// record and not named here stops this file from compiling.
#define VESMAR_VISIT_FIELD(f) visit (w, prefix + #f, f);
// The binding is by reference, so the names refer to the fields inside the record and their
// addresses give the right offsets. Names are matched to fields by position: two swapped names
// still compile but report each other's field.
#define VESMAR_VISIT_RECORD(record, ...)                  \
    {                                                     \
        const auto& [__VA_ARGS__] = record;               \
        VESMAR_FOR_EACH (VESMAR_VISIT_FIELD, __VA_ARGS__) \
    }

// The fallback for a field without an overload of its own: it is checked as one block of bytes. A
// struct that ends up here passes as soon as any one of its members is written.
template<class Field>
void visit (Written& w, const std::string& name, const Field& field)
{
    w.bytes (name, field);
}
// Checks each element by itself, so an array filled halfway is reported as name[i] for each
// element left out.
template<class Element, std::size_t n>
void visit (Written& w, const std::string& name, const Element (&array)[n])
{
    for (std::size_t i = 0; i < n; ++i)
        visit (w, name + "[" + std::to_string (i) + "]", array[i]);
}
void visit (Written& w, const std::string& name, const granular::core::WindowMeasure& m)
{
    // The prefix grows with each level, so a nested field is reported by its whole path, such as
    // window.measure.edgePoints.
    const std::string prefix = name + ".";
    VESMAR_VISIT_RECORD (m, edgePoints, attackStart, cleanStart, energyBefore, energyAttack, energyAfter)
}
// One visit per record of the spawner's context.
#define VESMAR_VISIT_TYPE(Type, ...)                                \
    void visit (Written& w, const std::string& name, const Type& m) \
    {                                                               \
        const std::string prefix = name + ".";                      \
        VESMAR_VISIT_RECORD (m, __VA_ARGS__)                        \
    }

// A nested record's visit must stand above that of the record holding it, as Ring does before
// SpawnBody and Feedback before SpawnSource. Declared later, it would not be found there, and the
// byte-wise fallback would be taken without an error.
VESMAR_VISIT_TYPE (granular::SpawnFrame, outputRate, trackIndex, subBlockOffset, trackClock, beatsAtStart,
                   beatsPerSample, stepCounter, followedStepCount, openGates, openVoices, tempoBpm)
VESMAR_VISIT_TYPE (granular::SpawnChord, settings, notesPerSpawn)
VESMAR_VISIT_TYPE (granular::SpawnNoteMode, settings, highPassHold, blockOffset)
VESMAR_VISIT_TYPE (granular::SpawnMelody, melodyBody, melodyFollowsSteps, melodyEventSource, melodyState, melodyClock,
                   melodyPitch, melodyCollect, melodyHits)
VESMAR_VISIT_TYPE (granular::SpawnHarmony, settings, walkLengthOn, harmonyFeed, scale, randomFocusActive,
                   randomFocusSet)
VESMAR_VISIT_TYPE (granular::SpawnPitch, settings, spreads, drift)
VESMAR_VISIT_TYPE (granular::SpawnModulation, randomPerGrain, randomDejaVu, randomLength, randomSpread, randomToVolume,
                   randomOutput, stepRandomModulator, randomUser, lfo1Amount, lanePhaseOffset)
VESMAR_VISIT_TYPE (granular::SpawnScatter, order, intervalMode, points, figure, pan, spreads)
VESMAR_VISIT_TYPE (granular::SpawnDensity, settings, syncPeriodUnits, gridOrigin, gridStep, gridLocked, grainCap)
VESMAR_VISIT_TYPE (granular::SpawnSteps, following, settings)
VESMAR_VISIT_TYPE (granular::SpawnBody::Ring, active, chance, depth, spread, decay, frequency, ratio)
VESMAR_VISIT_TYPE (granular::SpawnBody, bodyFollow, bodyOnGrains, ring, strike)
VESMAR_VISIT_TYPE (granular::SpawnSource::Feedback, levels, ringLength, filledLength, writeIndex, loopDelay)
VESMAR_VISIT_TYPE (granular::SpawnSource, settings, sourceLevels, sourceLength, sourceRate, blockLength, region,
                   cloud, drift, feedback)
VESMAR_VISIT_TYPE (granular::SpawnSlices, settings, sliceEvents, sliceEventCount, lastSliceEventTime,
                   lastSliceEventSlice, advanceSliceWalk, walkUser)
VESMAR_VISIT_TYPE (granular::SpawnTimbre::LoudnessList, frames, gains, count, gainCount, hop)
VESMAR_VISIT_TYPE (granular::SpawnTimbre, loudness, analysisPresent)
VESMAR_VISIT_TYPE (granular::SpawnSize, sizeMs, expectedOverlap, referenceRate, spreads, level)
VESMAR_VISIT_TYPE (granular::SpawnWindow, outputRate, windowChange, shape, shapeParam, table, modifiers, gain,
                   gainCoherent, nominalMs, measure, attackLimitMs, releaseLimitMs, perGrain, edgesFixed, vary,
                   varyRound, attackMs)
VESMAR_VISIT_TYPE (granular::SpawnRipple, on, amount, shape, drift, rateMode, rate, rateNote, syncRate, clockOrigin,
                   clockStep, stepsIndex, seed)
VESMAR_VISIT_TYPE (granular::SpawnHooks, jobUser, renderGrainsUpTo, grainReserve, countCloudGrains, countGrainsInUse,
                   roundToStepGrid, snapNearInteger, matchLiveLoudness)

void visitSpawnContext (Written& w, const granular::SpawnContext& c)
{
    // The macro needs a prefix in scope; at the top level there is nothing to put in front, so
    // names start with the field, as in frame.outputRate.
    const std::string prefix;
    VESMAR_VISIT_RECORD (c, frame, chord, noteMode, melody, harmony, pitch, modulation, scatter, density, steps, body,
                         source, slices, timbre, size, window, ripple, hooks)
}

void visitRetuneInput (Written& w, const granular::QueuedRetuneInput& c)
{
    // The test comes here just for the run in which the fill reports a harmony source.
    const std::string prefix;
    VESMAR_VISIT_RECORD (c, chord, stamp, chordType, keepTriadsPlain, voiceOffset, pitchBase, scaleType, quantizeAmount,
                         scaleRoot, harmonyOn, chordSet, chordSnap, melodyActive, tuning, bodyStrums, noteRateRipple,
                         lowestOpenOffset, pitchFineCents, pedal)
}

void visitFreezeContext (Written& w, const granular::FreezeContext& c)
{
    const std::string prefix;
    VESMAR_VISIT_RECORD (c, records, user, setupWindow, setupPosition, patternChanged, patternChangedSecond,
                         soundingGrains, grainStarted, harmony, liveGuard, overlapEstimate)
}

// Track 0 after a few blocks with settings off their defaults, so the fill
// takes its less travelled branches too (a walk, a leader's pitch, sync).
std::unique_ptr<GranularEngine> playedEngine (bool synced)
{
    auto engine = makeEngine (0, 512);
    playSine (*engine, 0);
    namespace slot = granular::slot;
    // The settings are stored before the blocks below are rendered, so the rendering already works
    // with them and the track's state matches.
    engine->exchangeMirror (0, slot::pitchGlide, 3.0f);
    engine->exchangeMirror (0, slot::walkColour, 0.5f);
    engine->exchangeMirror (0, slot::windowVary, 0.4f);
    engine->exchangeMirror (0, slot::windowRipple, 0.5f);
    engine->exchangeMirror (0, slot::grainFeedbackAmount, 0.5f);
    if (synced)
    {
        engine->exchangeMirror (0, slot::densitySyncEnabled, 1.0f);
        engine->exchangeMirror (0, slot::sliceCount, 4.0f);
        engine->exchangeMirror (0, slot::sliceStep, 0.5f);
        // The walk gives the track a harmony source, so the synced engine is the one for which the
        // retune record is checked.
        engine->exchangeMirror (0, slot::walkLength, 1.0f);
    }
    juce::AudioBuffer<float> buffer (2, 512);
    for (int b = 0; b < 8; ++b)
        engine->renderEngineBlock (buffer, 512);
    return engine;
}
} // namespace

TEST (GrainJobContexts, EveryFieldOfTheSpawnerFreezeAndRetuneRecordsIsWritten)
{
    for (const bool synced : { false, true })
    {
        SCOPED_TRACE (synced ? "synced" : "free");
        auto engine = playedEngine (synced);
        auto& track = engine->track (0);

        // The records are filled in pairs from the same track, so a difference between the two can
        // only come from bytes that were not written.
        auto spawnA = std::make_unique<granular::SpawnContext>();
        auto spawnB = std::make_unique<granular::SpawnContext>();
        granular::FreezeContext freezeA, freezeB;
        granular::QueuedRetuneInput retuneA, retuneB;
        // The overwrite has to come after construction: default values set by a constructor would
        // otherwise look like fields the job had written. The cast to void* marks the raw
        // overwrite of a class object as intended.
        std::memset (static_cast<void*> (spawnA.get()), patternA, sizeof (granular::SpawnContext));
        std::memset (static_cast<void*> (spawnB.get()), patternB, sizeof (granular::SpawnContext));
        std::memset (static_cast<void*> (&freezeA), patternA, sizeof freezeA);
        std::memset (static_cast<void*> (&freezeB), patternB, sizeof freezeB);
        std::memset (static_cast<void*> (&retuneA), patternA, sizeof retuneA);
        std::memset (static_cast<void*> (&retuneB), patternB, sizeof retuneB);
        const bool harmony = granular::writeGrainJobContexts (track, *spawnA, freezeA, retuneA);
        // Both fills must report the same, since a field is judged by both copies together and
        // that needs the same path through the fill.
        ASSERT_EQ (granular::writeGrainJobContexts (track, *spawnB, freezeB, retuneB), harmony);
        // Without this check a synced engine that lost its harmony source would skip the retune
        // record and the test would still pass.
        ASSERT_EQ (harmony, synced) << "the walk gives the track a harmony source";

        Written spawn (spawnA.get(), spawnB.get());
        // The record visited must be the one given first to Written, as offsets are measured from
        // its start.
        visitSpawnContext (spawn, *spawnA);
        // ADD_FAILURE does not end the test, so one run lists every missing field.
        for (const auto& name : spawn.missing)
            ADD_FAILURE() << "SpawnContext::" << name << " is never written";
        Written freeze (&freezeA, &freezeB);
        visitFreezeContext (freeze, freezeA);
        for (const auto& name : freeze.missing)
            ADD_FAILURE() << "FreezeContext::" << name << " is never written";
        if (harmony)
        {
            Written retune (&retuneA, &retuneB);
            visitRetuneInput (retune, retuneA);
            for (const auto& name : retune.missing)
                ADD_FAILURE() << "QueuedRetuneInput::" << name << " is never written";
        }
    }
}

// The check finds a field nobody wrote, and nothing else.
TEST (GrainJobContexts, TheCheckFindsTheFieldNobodyWrote)
{
    // The field left out sits between two written ones, so a wrong offset would blame a neighbour.
    // Padding between the fields keeps the pattern too, but belongs to no field and is not
    // reported.
    struct Record
    {
        bool written = false;
        double forgotten = 0.0;
        int alsoWritten = 0;
    };
    Record x, y;
    std::memset (static_cast<void*> (&x), patternA, sizeof x);
    std::memset (static_cast<void*> (&y), patternB, sizeof y);
    // Neither true nor any byte of 7 equals a pattern byte, so both fields count as written.
    x.written = y.written = true;
    x.alsoWritten = y.alsoWritten = 7;
    Written w (&x, &y);
    const std::string prefix;
    // Expands in place and uses the local w and prefix. It names the three fields in their
    // declared order, and the middle one must be the single name reported.
    VESMAR_VISIT_RECORD (x, written, forgotten, alsoWritten)
    ASSERT_EQ (w.missing.size(), 1u);
    EXPECT_EQ (w.missing.front(), "forgotten");
}
