#include "grains/QueuedGrainRetune.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace granular;

namespace
{
harmony::Chord chord (float a, float b, float c)
{
    harmony::Chord out;
    out.count = 3;
    out.notes[0] = a;
    out.notes[1] = b;
    out.notes[2] = c;
    out.rootOffset = a;
    return out;
}

// The middle tone (4) of C major queued at stamp 1, gliding by `glide` semitones.
core::DelayedGrain queuedThird (float glide = 0.0f)
{
    core::DelayedGrain d;
    d.chordStamp = 1;
    d.noteIndex = 1;
    d.tonePitch = 4.0f;
    d.accumulatedShift = 4.0f;
    d.pitch = 4.0f;
    d.request.pitchRatio = std::exp2 (4.0f / 12.0f);
    d.request.glideRatio = glide != 0.0f ? d.request.pitchRatio * std::exp2 (glide / 12.0f) : 0.0f;
    d.request.hasPitchInfo = true;
    d.request.pitchSemitones = 4.0f + glide;
    return d;
}

QueuedRetuneInput inForce (const harmony::Chord& c, std::int64_t stamp)
{
    QueuedRetuneInput in;
    in.chord = &c;
    in.stamp = stamp;
    in.chordSet = 1;
    return in;
}
} // namespace

TEST (QueuedGrainRetune, AGrainWhoseChordDidNotChangeStartsUnchanged)
{
    const auto c = chord (5.0f, 9.0f, 12.0f);
    auto d = queuedThird (2.0f);
    const auto before = d;
    retuneQueuedGrain (d, inForce (c, 1));
    EXPECT_FALSE (d.retuned);
    EXPECT_EQ (d.request.pitchRatio, before.request.pitchRatio);
    EXPECT_EQ (d.request.glideRatio, before.request.glideRatio);
    EXPECT_EQ (d.pitch, before.pitch);
    // a chord without notes leaves it as queued too
    harmony::Chord empty;
    retuneQueuedGrain (d, inForce (empty, 7));
    EXPECT_FALSE (d.retuned);
}

// C major's third moves to F major's third: up five semitones.
TEST (QueuedGrainRetune, AQueuedToneTakesTheSameToneOfTheNewChord)
{
    const auto c = chord (5.0f, 9.0f, 12.0f);
    auto d = queuedThird();
    retuneQueuedGrain (d, inForce (c, 2));
    EXPECT_TRUE (d.retuned);
    EXPECT_NEAR (d.request.pitchRatio, std::exp2 (9.0f / 12.0f), 1e-5f);
    EXPECT_FLOAT_EQ (d.pitch, 9.0f);
    EXPECT_FLOAT_EQ (d.accumulatedShift, 9.0f);
    EXPECT_NEAR (d.request.pitchSemitones, 9.0f, 1e-4f);
    // a tone kept through chord changes does not move
    auto kept = queuedThird();
    kept.keepTone = true;
    retuneQueuedGrain (kept, inForce (c, 2));
    EXPECT_NEAR (kept.request.pitchRatio, std::exp2 (4.0f / 12.0f), 1e-6f);
}

// After the change the glide lands on the nearest tone of the new chord
// within 24 semitones in its direction, or stops.
TEST (QueuedGrainRetune, AGlideIsReAimedAtTheNearestNewChordTone)
{
    struct Case
    {
        float glide;
        float landing; // semitones above the retuned tone; 0 = no glide
    };
    const auto c = chord (5.0f, 9.0f, 12.0f); // from the new tone 9: 12 (+3), 17 (+8), 21 (+12); 5 (-4), 0 (-9)
    for (const Case k : { Case { 2.0f, 3.0f }, Case { 3.0f, 3.0f }, Case { 7.0f, 8.0f }, Case { -1.0f, -4.0f },
                          Case { -7.0f, -9.0f } })
    {
        auto d = queuedThird (k.glide);
        retuneQueuedGrain (d, inForce (c, 2));
        ASSERT_GT (d.request.glideRatio, 0.0f) << k.glide;
        EXPECT_NEAR (12.0f * std::log2 (d.request.glideRatio / d.request.pitchRatio), k.landing, 1e-4f) << k.glide;
        EXPECT_NEAR (d.request.pitchSemitones, 9.0f + k.landing, 1e-4f) << k.glide;
    }
    // with one pitch class in the chord the glide lands an octave up
    harmony::Chord single;
    single.count = 1;
    single.notes[0] = 4.0f;
    auto d = queuedThird (1.0f);
    d.noteIndex = 0;
    retuneQueuedGrain (d, inForce (single, 2));
    EXPECT_NEAR (12.0f * std::log2 (d.request.glideRatio / d.request.pitchRatio), 12.0f, 1e-4f);
}
