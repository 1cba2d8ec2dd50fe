/*
 * Checks the melody generator and the block-by-block playback around it. Patterns come from a
 * seed, get rests, and can be packed into a code and read back; a Player then runs them through
 * updateMelody, which takes in parameter changes and posted melodies once per block, while
 * nextMelodyNote advances the steps. The later tests cover chord snapping, the cap on collected
 * notes and the absence of heap use. In the full chain each block updates the melody first, then
 * the chord rate, and collects notes last.
 */
#include "harmony/TrackHarmony.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

using namespace granular::harmony;

namespace
{
// Only scale type and pitch vary between tests; the chord type is fixed to major.
MelodySource scaleSource (ScaleType type, float pitch = 0.0f)
{
    return { toInt (type), 0.0f, pitch, toInt (ChordType::major) };
}

// Steps past the length are not counted, so a stale rest there needs its own check.
int restCount (const MelodyPattern& p)
{
    int rests = 0;
    for (int i = 0; i < p.length; ++i)
        rests += p.steps[i].rest ? 1 : 0;
    return rests;
}

// Compares all maxMelodySteps entries and the rest order, not just the sounding length, so
// leftovers behind a short pattern count as a difference.
bool samePattern (const MelodyPattern& a, const MelodyPattern& b)
{
    if (a.active != b.active || a.home != b.home || a.length != b.length)
        return false;
    for (int i = 0; i < maxMelodySteps; ++i)
        if (a.steps[i].degree != b.steps[i].degree || a.steps[i].rest != b.steps[i].rest
            || a.restOrder[i] != b.restOrder[i])
            return false;
    return true;
}

// A melody region that plays, fed one block at a time.
struct Player
{
    // The state is allocated with the Player, which lets the allocation test build it before
    // counting starts.
    std::unique_ptr<MelodyState> m = std::make_unique<MelodyState>();
    MelodyEventClock clock;
    MelodySource source = scaleSource (ScaleType::major);
    int range = 1, mood = 0, lock = 0, steps = 16;
    // With mutate, octave and rest at 0, a melody changes only through patience or an action of
    // the test.
    float rest = 0.0f, patience = 0.75f, mutate = 0.0f, octave = 0.0f;

    void block (int length = 512)
    {
        // Every setting is passed again on each call, so a test changes a field and sees the
        // effect after the next block().
        updateMelody (*m, 0, 48000.0, source, true, steps, range, rest, mood, lock, patience, mutate, octave, length);
    }
};
} // namespace

TEST (Melody, RestsLeaveAtLeastOneStepSounding)
{
    MelodyPattern p = generateMelody (5u, 0, 16, 1, 0.0f, scaleSource (ScaleType::major), false, 0.0f);
    // Full rest on 16 steps still leaves one note: 15 rests. A single step therefore gets none,
    // and half of 8 gives 4.
    placeMelodyRests (p, 16, 1.0f);
    EXPECT_EQ (p.length, 16);
    EXPECT_EQ (restCount (p), 15);
    placeMelodyRests (p, 1, 1.0f);
    EXPECT_EQ (restCount (p), 0);
    // The same pattern is reused on purpose: each call must replace the earlier rests, including
    // those past the new length of 8.
    placeMelodyRests (p, 8, 0.5f);
    EXPECT_EQ (restCount (p), 4);
    for (int i = 8; i < maxMelodySteps; ++i)
        EXPECT_FALSE (p.steps[i].rest);
}

TEST (Melody, SameSeedSameMelodyAndZeroSeedIsGolden)
{
    const auto source = scaleSource (ScaleType::dorian, 3.0f);
    for (int mood = 0; mood < 3; ++mood)
        for (int range = 0; range < 4; ++range)
        {
            const auto a = generateMelody (77u, mood, 12, range, 0.3f, source, false, 0.0f);
            EXPECT_TRUE (samePattern (a, generateMelody (77u, mood, 12, range, 0.3f, source, false, 0.0f)));
            // Seed 0 must act exactly like the seed 0x9e3779b9, for every mood and range tried
            // here.
            EXPECT_TRUE (samePattern (generateMelody (0u, mood, 12, range, 0.3f, source, false, 0.0f),
                                      generateMelody (0x9e3779b9u, mood, 12, range, 0.3f, source, false, 0.0f)));
        }
}

TEST (Melody, RangesAndTheCalmWindowHold)
{
    const auto source = scaleSource (ScaleType::minorPentatonic);
    for (std::uint32_t seed = 1; seed < 60; ++seed)
    {
        // The scale has five notes, so degree 5 is the octave and the smallest range spans 0 to 5
        // inclusive. The seed also cycles through the three moods.
        const auto oneOctave = generateMelody (seed, (int) (seed % 3), 16, 0, 0.0f, source, false, 0.0f);
        for (const auto& step : oneOctave.steps)
        {
            EXPECT_GE (step.degree, 0);
            EXPECT_LE (step.degree, 5);
        }
        // Mood 0 must stay inside a window of five degrees even though range 2 would allow more.
        const auto calm = generateMelody (seed, 0, 16, 2, 0.0f, source, false, 0.0f);
        int lo = 127, hi = -127;
        for (const auto& step : calm.steps)
        {
            lo = std::min<int> (lo, step.degree);
            hi = std::max<int> (hi, step.degree);
        }
        EXPECT_LE (hi - lo, 5) << seed;
        // Range 3 makes a home pattern, whose degrees are limited to -1, 0 and 1.
        const auto home = generateMelody (seed, 2, 16, 3, 0.0f, source, false, 0.0f);
        EXPECT_TRUE (home.home);
        for (const auto& step : home.steps)
            EXPECT_LE (std::abs (step.degree), 1);
    }
}

TEST (Melody, PentatonicWeights)
{
    // Minor Pentatonic weighs all five notes alike; Major Pentatonic its first double.
    int minorFirst = 0, majorFirst = 0;
    const MelodyScale minor = buildMelodyScale (scaleSource (ScaleType::minorPentatonic));
    const MelodyScale major = buildMelodyScale (scaleSource (ScaleType::majorPentatonic));
    // Each pick advances its seed variable. The fixed starts make the counts repeat on every run,
    // so the tolerance cannot fail by chance.
    std::uint32_t a = 1u, b = 1u;
    for (int i = 0; i < 6000; ++i)
    {
        minorFirst += pickMelodyDegree (a, minor, 0) == 0 ? 1 : 0;
        majorFirst += pickMelodyDegree (b, major, 0) == 0 ? 1 : 0;
    }
    EXPECT_NEAR (minorFirst / 6000.0, 1.0 / 5.0, 0.03);
    // A first note of weight 2 beside four of weight 1 is picked 2 times in 6.
    EXPECT_NEAR (majorFirst / 6000.0, 2.0 / 6.0, 0.03);
}

TEST (Melody, CodeRoundTripAndRefusals)
{
    MelodyPattern p = generateMelody (9u, 1, 16, 3, 0.25f, scaleSource (ScaleType::major), false, 0.0f);
    const MelodyCode code = encodeMelody (p, 1, 7);
    MelodyPattern back;
    int shift = 0, size = 0;
    ASSERT_TRUE (decodeMelody (code, back, shift, size));
    EXPECT_EQ (shift, 1);
    EXPECT_EQ (size, 7);
    EXPECT_TRUE (back.home);
    EXPECT_EQ (back.length, 16);
    // Rests are not part of the code: the pattern made with a rest amount of 0.25 comes back with
    // none, while its degrees survive.
    EXPECT_EQ (restCount (back), 0);
    for (int i = 0; i < maxMelodySteps; ++i)
        EXPECT_EQ (back.steps[i].degree, p.steps[i].degree);

    MelodyCode repeated = code;
    // From here each copy of the good code is damaged in one place, so a refusal can be tied to
    // that byte. Two equal neighbours at 32 and 33 are refused.
    repeated.bytes[33] = repeated.bytes[32];
    EXPECT_FALSE (decodeMelody (repeated, back, shift, size));
    MelodyCode large = code;
    large.bytes[40] = 32;
    EXPECT_FALSE (decodeMelody (large, back, shift, size));
    MelodyCode invalid = code;
    // The lowest bit of byte 64 marks the code as valid; clearing it refuses the code even with
    // all else intact.
    invalid.bytes[64] &= 0xfe;
    EXPECT_FALSE (decodeMelody (invalid, back, shift, size));

    // Shift and size fields out of range are clamped.
    MelodyCode wild = code;
    // All ones keep the valid bit set and push shift and size past their limits, so they come back
    // as 2 and 12 and the code is not refused.
    wild.bytes[64] = 0xff;
    ASSERT_TRUE (decodeMelody (wild, back, shift, size));
    EXPECT_EQ (shift, 2);
    EXPECT_EQ (size, 12);
}

TEST (Melody, PatienceCurves)
{
    // The two ends are exact: full patience never expires, whatever the count, and zero patience
    // expires at count 0.
    EXPECT_EQ (patienceExpired (1.0f, 1000), 0.0f);
    EXPECT_EQ (patienceExpired (0.0f, 0), 1.0f);
    EXPECT_NEAR (patienceExpired (0.5f, 0), std::exp (-9.5), 1e-6);
    // The count is close to the largest 32-bit int, so arithmetic on it in int could overflow.
    EXPECT_NEAR (patienceExpired (0.75f, 2000000000), 1.0f, 1e-6) << "no overflow on huge counts";
    EXPECT_GT (patienceExpired (0.5f, 10), patienceExpired (0.5f, 5));
    EXPECT_EQ (patienceRatio (1.0f, 5), 0.0f);
    EXPECT_FLOAT_EQ (patienceRatio (0.0f, 1), 0.5f);
}

TEST (Melody, LoopStepsAndCyclesWithFullPatience)
{
    Player p;
    // Full patience stops replacement and the default mutate of 0 stops changes to single steps,
    // so six cycles must leave the pattern untouched.
    p.patience = 1.0f;
    p.block();
    ASSERT_TRUE (p.m->on);
    const MelodyPattern first = p.m->current;
    float note = 0.0f;
    for (int step = 0; step < 16 * 6; ++step)
        nextMelodyNote (*p.m, 0, step, 7, false, nullptr, 0.0f, 0.0f, false, 0, note);
    EXPECT_TRUE (samePattern (first, p.m->current)) << "never replaced, mutate is 0";
    // The step number keeps rising and wraps by the length: the last step, 95, lands on index 15.
    EXPECT_EQ (p.m->lastIndex, (16 * 6 - 1) % 16);
}

TEST (Melody, NoPatienceReplacesAtEveryCycle)
{
    Player p;
    p.patience = 0.0f;
    p.block();
    float note = 0.0f;
    int replaced = 0;
    for (int cycle = 0; cycle < 10; ++cycle)
    {
        const MelodyPattern before = p.m->current;
        // Steps run on across cycles, 0 to 159, because the melody finds its cycle ends from the
        // step number.
        for (int i = 0; i < 16; ++i)
            nextMelodyNote (*p.m, 0, 16 * cycle + i, 7, false, nullptr, 0.0f, 0.0f, false, 0, note);
        replaced += samePattern (before, p.m->current) ? 0 : 1;
    }
    // Nine of ten leaves room for one cycle that ends with the pattern it began with.
    EXPECT_GE (replaced, 9);
}

TEST (Melody, LockSeqKeepsTheMelodyThroughAMoodChange)
{
    Player p;
    p.block();
    const MelodyPattern first = p.m->current;
    p.lock = 1;
    p.mood = 2;
    p.block();
    EXPECT_TRUE (samePattern (first, p.m->current));
    // The mood is not touched again here. The change made under the lock is still pending and
    // takes effect in the first block after unlocking.
    p.lock = 0;
    p.block();
    EXPECT_FALSE (samePattern (first, p.m->current));
}

TEST (Melody, PostedMelodyHoldsAgainstMoodChanges)
{
    Player p;
    p.block();
    const MelodyPattern other = generateMelody (4242u, 1, 16, 1, 0.0f, p.source, false, 0.0f);
    // Posting only hands the code over; the next block takes it in, so block() has to follow
    // before the current pattern is read.
    postMelody (*p.m, encodeMelody (other, 0, 7));
    p.block();
    EXPECT_EQ (p.m->current.steps[3].degree, other.steps[3].degree);
    p.mood = 2;
    // The held time adds up to 20480 samples, so the mood change must not replace the posted
    // melody within it.
    for (int i = 0; i < 40; ++i) // 40 x 512 < 24000
        p.block();
    EXPECT_EQ (p.m->current.steps[3].degree, other.steps[3].degree);
    MelodyCode published;
    ASSERT_TRUE (readPublishedMelody (*p.m, published));
    MelodyPattern back;
    int shift = 0, size = 0;
    ASSERT_TRUE (decodeMelody (published, back, shift, size));

    postMelodyClear (*p.m);
    p.block();
    // 7 is the number of notes in the major scale, which shows that a new melody was generated.
    EXPECT_EQ (p.m->generationSize, 7) << "cleared, then a new one at once since the melody is on";
}

TEST (Melody, TornPostIsRetried)
{
    Player p;
    p.block();
    const MelodyPattern other = generateMelody (31u, 1, 16, 1, 0.0f, p.source, false, 0.0f);
    postMelody (*p.m, encodeMelody (other, 0, 7));
    // One extra count makes the copy look unfinished. The block must then leave the post waiting,
    // with state 1, and not take half a melody; the second count ends the copy and the next block
    // takes it.
    p.m->postedGeneration.fetch_add (1); // a writer mid-copy
    p.block();
    EXPECT_EQ (p.m->postedState.load(), 1);
    p.m->postedGeneration.fetch_add (1);
    p.block();
    EXPECT_EQ (p.m->postedState.load(), 0);
    for (int i = 0; i < maxMelodySteps; ++i)
        EXPECT_EQ (p.m->current.steps[i].degree, other.steps[i].degree);
}

TEST (Melody, SnapToChordTonesInTheScale)
{
    // C major, chord C E G: degree 1 (D) snaps to C or E, degree 3 (F) to E or G.
    MelodyPattern p;
    // A hand-built pattern needs its active flag and length set, which generateMelody otherwise
    // does.
    p.active = true;
    p.length = 2;
    p.steps[0].degree = 1;
    p.steps[1].degree = 3;
    const auto source = scaleSource (ScaleType::major);
    const int triad[3] = { 0, 4, 7 };
    const Chord c = makeChord (0.0f, triad, 3, false);
    EXPECT_EQ (melodyNoteAt (p, 0, source, 1, 0, false, &c, 0.0f), 2.0f);
    // D at 2 is equally far from C at 0 and E at 4, and the tie goes down to C.
    EXPECT_EQ (melodyNoteAt (p, 0, source, 1, 0, true, &c, 0.0f), 0.0f);
    // F at 5 is one semitone from E and two from G, so it snaps to 4.
    EXPECT_EQ (melodyNoteAt (p, 1, source, 1, 0, true, &c, 0.0f), 4.0f);

    // A home pattern with shift 1 plays an octave above its degrees.
    MelodyPattern home;
    home.active = home.home = true;
    home.length = 1;
    home.steps[0].degree = 5; // read as +1
    // Degree +1 gives 12 and the shift of 1 adds another 12.
    EXPECT_EQ (melodyNoteAt (home, 0, source, 3, 1, false, nullptr, 0.0f), 24.0f);
}

TEST (Melody, NoteListNeverExceedsSixtyFour)
{
    Player p;
    p.rest = 0.0f;
    p.block();
    ChordRateInput rate;
    rate.chordRate = 5; // 1/16
    rate.melodyBodyActive = true;
    updateChordRate (p.clock, *p.m, rate);

    MelodyCollectInput in;
    in.melodyBody = true;
    in.clockRate = 0.25; // a sixteenth every sample
    MelodyPitchContext ctx;
    // 500 samples at this rate ask for far more than 64 notes, so the list must stop at its cap.
    // The next call adds to the same full list and must leave the count alone.
    collectMelodyNotes (*p.m, p.clock, ctx, in, 499, false);
    EXPECT_EQ (p.clock.collectedCount, 64);
    collectMelodyNotes (*p.m, p.clock, ctx, in, 999, false);
    EXPECT_EQ (p.clock.collectedCount, 64);

    // A hit list walks the same cap.
    MelodyHit hits[100];
    // One hit per sample, 100 in all, again more than the list holds.
    for (int i = 0; i < 100; ++i)
        hits[i] = { i, i, false };
    updateChordRate (p.clock, *p.m, rate);
    in.hitMode = true;
    in.hits = hits;
    in.hitCount = 100;
    collectMelodyNotes (*p.m, p.clock, ctx, in, 511, false);
    EXPECT_EQ (p.clock.collectedCount, 64);
}

TEST (Melody, BlockStepsAllocateNothing)
{
    Player p;
    // Low patience, full mutate and octave, and a wide range make replacements and changes likely,
    // so those paths run while allocations are counted.
    p.patience = 0.2f;
    p.mutate = 1.0f;
    p.octave = 1.0f;
    p.range = 2;
    p.block();
    ChordRateInput rate;
    rate.chordRate = 2;
    rate.melodyBodyActive = true;
    MelodyCollectInput in;
    in.melodyBody = true;
    in.clockRate = 0.01;
    const int triad[3] = { 0, 3, 7 };
    HarmonyFeed feed;
    feed.currentChord = feed.blockStartChord = makeChord (2.0f, triad, 3, false);
    // The context keeps a pointer to feed, which must outlive it.
    MelodyPitchContext ctx { &feed, 0, 1, nullptr, 0 };
    const MelodyPattern other = generateMelody (3u, 1, 16, 1, 0.0f, p.source, false, 0.0f);
    postMelody (*p.m, encodeMelody (other, 1, 7));

    // Counting starts here, after the first block, the chord and the posted melody are ready, so
    // only the repeated block work is measured. The post is still waiting and is taken in while
    // counting.
    vesmar::test::AllocationCounter allocations;
    for (int block = 0; block < 200; ++block)
    {
        // The mood runs 0, 1, 2, 0 and changes at blocks 50, 100 and 150.
        p.mood = (block / 50) % 3;
        p.block (512);
        updateChordRate (p.clock, *p.m, rate);
        // The clock moves on by 512 x 0.01 = 5.12 per block, so each block starts where the last
        // one ended.
        in.clockStart = block * 512 * 0.01;
        collectMelodyNotes (*p.m, p.clock, ctx, in, 511, false);
    }
    EXPECT_EQ (allocations.count(), 0u);
}
