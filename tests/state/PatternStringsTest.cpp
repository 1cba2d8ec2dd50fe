/*
 * Checks the readers and writers that turn patterns, random loops, routes, markers, style hits,
 * chords and melodies into text and back. Small helpers build well-formed texts, and each test
 * bends one of them or sends values through the writer and the reader again. Texts that cannot be
 * used must give a refusal or a neutral result, while many numbers out of range are clamped
 * instead. Targets are often filled with other values first, so that a reader that leaves them
 * untouched, or wrongly changes them, is noticed. The last test sends malformed UTF-8 through the
 * readers.
 */
#include "state/PatternStrings.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace st = granular::state;
using granular::TrackPattern;

namespace
{
juce::String zeros (int n) { return juce::String::repeatedString ("0", n); }
// Joins count copies with commas: the defaults give the 16 row modes of a grid text, and an empty
// item gives 15 bare commas.
juce::String modes (const juce::String& item = "0", int count = 16)
{
    juce::StringArray items;
    for (int i = 0; i < count; ++i)
        items.add (item);
    return items.joinIntoString (",");
}
// The 256 digits are the hit lengths of 16 rows of 16 steps.
juce::String emptyGrid() { return modes() + "|" + zeros (256); }

// Writes the float's bit pattern as eight hex digits, so 0.25 becomes 3e800000. The padding
// matters for values such as 0, whose pattern would otherwise be a single digit.
juce::String hexOf (float value)
{
    std::uint32_t bits;
    std::memcpy (&bits, &value, 4);
    return juce::String::toHexString ((int) bits).paddedLeft ('0', 8);
}

// Puts the item under test in the first slot and a dash, which marks an empty slot, in the others.
juce::String loopText (const juce::String& first, int count = 32)
{
    juce::StringArray items;
    items.add (first);
    for (int i = 1; i < count; ++i)
        items.add ("-");
    return items.joinIntoString (",");
}

// Comparing the bytes takes in all fields at once, but also any padding between them.
bool samePattern (const TrackPattern& a, const TrackPattern& b) { return std::memcmp (&a, &b, sizeof (a)) == 0; }
} // namespace

TEST (SequenceGridText, AcceptsTheShortestFormAsAnEmptyPattern)
{
    TrackPattern p;
    // A leftover hit that the text does not mention: the reader has to replace the whole pattern,
    // not merge into it.
    p.hitLength[3][3] = 5;
    ASSERT_TRUE (st::parseSequenceGridText (emptyGrid(), p));
    EXPECT_TRUE (samePattern (p, TrackPattern {}));
}

TEST (SequenceGridText, RejectsMalformedTextsAndLeavesThePatternAlone)
{
    // The bar opens the section of step locks, whose entries read row.step:values. A further bar
    // opens the mutes and solos.
    const juce::String cells = emptyGrid() + "|";
    // Each text breaks one rule: 16 modes, 256 digits, rows and steps from 0 to 15, at least seven
    // whole numbers in a lock, and M then S, each with 16 digits of 0 or 1 and nothing after them.
    const juce::String rejected[] = {
        "",
        modes ("0", 15) + "|" + zeros (256),
        modes() + "|" + zeros (255),
        modes() + "|a" + zeros (255),
        modes ("-1") + "|" + zeros (256),
        modes ("") + "|" + zeros (256),
        cells + "16.0:0,0,0,0,0,0,0",
        cells + "0.-1:0,0,0,0,0,0,0",
        cells + "0.0:0,0,0,0,0,0",
        cells + "0.0:0,1.5,0,0,0,0,0",
        cells + "0.0:0,,0,0,0,0,0",
        cells + "0:0.0,0,0,0,0,0,0",
        cells + "|M" + zeros (15) + "S" + zeros (16),
        cells + "|S" + zeros (16) + "M" + zeros (16),
        cells + "|M" + zeros (15) + "2S" + zeros (16),
        cells + "|M" + zeros (16) + "S" + zeros (16) + "|",
    };
    for (const auto& text : rejected)
    {
        TrackPattern p;
        // A value other than the default, so a reader that cleared the pattern before refusing the
        // text would be caught.
        p.rowMode[0] = 4;
        EXPECT_FALSE (st::parseSequenceGridText (text, p)) << text;
        EXPECT_EQ (p.rowMode[0], 4);
    }
}

TEST (SequenceGridText, ClampsWhatItAccepts)
{
    auto rows = modes();
    // Cuts the first two items off and puts "9, 3 ," in their place, which keeps the count at 16
    // and tests spaces around a number.
    rows = "9, 3 ," + rows.fromFirstOccurrenceOf (",", false, false).fromFirstOccurrenceOf (",", false, false);
    // The first lock has seven values, so its size lock stays 0; the second has the optional
    // eighth, 3000, which comes down to 2000. The empty entry between the semicolons and the blank
    // one at the end are passed over.
    const auto text = rows + "|9" + zeros (255) + "|0.1:100,0,0,5,0,0,0;;2.3:0,0,0,0,0,0,0,3000; |M1" + zeros (15) + "S"
                      + zeros (15) + "1";
    TrackPattern p;
    ASSERT_TRUE (st::parseSequenceGridText (text, p));
    EXPECT_EQ (p.rowMode[0], 6);
    EXPECT_EQ (p.rowMode[1], 3);
    EXPECT_EQ (p.hitLength[0][0], 8);
    EXPECT_EQ (p.levelLock[0][1], 12);
    // Reverse is the fourth value of a lock: 5 comes down to 2, as the level of 100 comes down to
    // 12.
    EXPECT_EQ (p.reverseLock[0][1], 2);
    EXPECT_EQ (p.sizeLock[0][1], 0);
    EXPECT_EQ (p.sizeLock[2][3], 2000);
    EXPECT_TRUE (p.rowMute[0]);
    EXPECT_TRUE (p.rowSolo[15]);
    EXPECT_FALSE (p.rowSolo[0]);
}

TEST (SequenceGridText, WritingAndReadingReproducesAnyPattern)
{
    // The fixed seed repeats the same patterns on each run, so a failure can be reproduced.
    juce::Random random (7);
    for (int round = 0; round < 50; ++round)
    {
        TrackPattern p;
        for (int r = 0; r < 16; ++r)
        {
            p.rowMode[r] = (std::uint8_t) random.nextInt (7);
            p.rowMute[r] = random.nextBool();
            p.rowSolo[r] = random.nextBool();
            for (int s = 0; s < 16; ++s)
            {
                if (random.nextInt (3) != 0)
                    continue;
                // The ranges are those the reader accepts unclamped, for example -24 to 12 for the
                // level. A length of 0 can come up beside locks that are set, so locks on a step
                // without a hit must survive as well.
                p.hitLength[r][s] = (std::uint8_t) random.nextInt (9);
                p.levelLock[r][s] = (std::int8_t) (random.nextInt (37) - 24);
                p.pitchLock[r][s] = (std::int8_t) (random.nextInt (49) - 24);
                p.panLock[r][s] = (std::int8_t) (random.nextInt (201) - 100);
                p.reverseLock[r][s] = (std::uint8_t) random.nextInt (3);
                p.reverbLock[r][s] = (std::uint8_t) random.nextInt (101);
                p.delayLock[r][s] = (std::uint8_t) random.nextInt (101);
                p.bodyLock[r][s] = (std::uint8_t) random.nextInt (102);
                p.sizeLock[r][s] = (std::uint16_t) random.nextInt (2001);
            }
        }
        TrackPattern back;
        ASSERT_TRUE (st::parseSequenceGridText (st::formatSequenceGrid (p), back));
        EXPECT_TRUE (samePattern (p, back));
    }
}

TEST (TrackPatternRecord, ClampsEveryFieldToItsRange)
{
    TrackPattern p;
    p.hitLength[0][0] = 200;
    p.levelLock[0][0] = -100;
    p.bodyLock[0][0] = 255;
    p.sizeLock[0][0] = 65535;
    p.rowMode[0] = 9;
    std::uint8_t seven = 7;
    // Assigning 7 to a bool would store 1, so the raw byte is copied in, as it could arrive in a
    // binary record.
    std::memcpy (&p.rowMute[0], &seven, 1);
    const auto c = st::clampTrackPattern (p);
    EXPECT_EQ (c.hitLength[0][0], 8);
    EXPECT_EQ (c.levelLock[0][0], -24);
    EXPECT_EQ (c.bodyLock[0][0], 101);
    EXPECT_EQ (c.sizeLock[0][0], 2000);
    EXPECT_EQ (c.rowMode[0], 6);
    // Read back as a byte too, because a bool holding something other than 0 or 1 may not be read
    // as one.
    std::uint8_t mute;
    std::memcpy (&mute, &c.rowMute[0], 1);
    EXPECT_EQ (mute, 1);
}

TEST (TrackPatternRecord, CopiesAndClearsWholeRows)
{
    TrackPattern source;
    source.rowMode[4] = 3;
    source.rowSolo[4] = true;
    source.hitLength[4][7] = 2;
    source.sizeLock[4][7] = 900;
    source.bodyLock[4][1] = 50;
    TrackPattern p;
    p.copyRowFrom (9, source, 4);
    EXPECT_EQ (p.rowMode[9], 3);
    EXPECT_TRUE (p.rowSolo[9]);
    EXPECT_EQ (p.hitLength[9][7], 2);
    EXPECT_EQ (p.sizeLock[9][7], 900);
    EXPECT_EQ (p.bodyLock[9][1], 50);
    // Clearing row 9 must give back a wholly default pattern, which also proves that the copy
    // wrote to no other row.
    p.clearRow (9);
    EXPECT_TRUE (samePattern (p, TrackPattern {}));
}

TEST (RandomLoopText, RefusesUnusableTexts)
{
    granular::RandomLoopPost loop;
    EXPECT_FALSE (st::parseRandomLoop ("", loop));
    // One slot short of the 32 that a loop needs.
    EXPECT_FALSE (st::parseRandomLoop (loopText ("-", 31), loop));
    EXPECT_FALSE (st::parseRandomLoop (loopText ("12g4"), loop));
    EXPECT_FALSE (st::parseRandomLoop (loopText (""), loop));
    EXPECT_FALSE (st::parseRandomLoop (loopText (hexOf (std::numeric_limits<float>::infinity())), loop));
    EXPECT_FALSE (st::parseRandomLoop (loopText ("7fc00000"), loop)); // NaN
}

TEST (RandomLoopText, ReadsSlotsClampedAndRoundTrips)
{
    granular::RandomLoopPost loop;
    ASSERT_TRUE (st::parseRandomLoop (loopText ("-"), loop));
    for (int i = 0; i < 32; ++i)
        EXPECT_EQ (loop.valid[i], 0);

    // The nearest float below -1 is clamped to -1, while infinity and NaN are refused in the test
    // above.
    ASSERT_TRUE (st::parseRandomLoop (loopText (hexOf (std::nextafter (-1.0f, -2.0f))), loop));
    EXPECT_EQ (loop.values[0], -1.0f);
    // Eight zeros are a stored value of 0, unlike a dash, which leaves the slot not valid.
    ASSERT_TRUE (st::parseRandomLoop (loopText ("00000000"), loop));
    EXPECT_EQ (loop.valid[0], 1);
    EXPECT_EQ (loop.values[0], 0.0f);
    ASSERT_TRUE (st::parseRandomLoop (loopText ("ff" + hexOf (0.25f)), loop)); // the last eight digits count
    EXPECT_EQ (loop.values[0], 0.25f);

    granular::RandomLoopPost written;
    for (int i = 0; i < 32; ++i)
    {
        // Empty slots must hold 0 because a dash carries no value and the bytes are compared
        // below. The factor keeps the others inside -1 to 1, where nothing is clamped.
        written.values[i] = i % 3 == 0 ? 0.0f : std::sin ((float) i) * 0.99f;
        written.valid[i] = i % 3 == 0 ? 0 : 1;
    }
    granular::RandomLoopPost back;
    ASSERT_TRUE (st::parseRandomLoop (st::formatRandomLoop (written), back));
    EXPECT_EQ (std::memcmp (&written, &back, sizeof (back)), 0);
}

TEST (ViaText, ReadsRoutesAndRefusesOtherVersions)
{
    // The two literals join into ten digits, one per route, so the 3 in eighth place belongs to
    // route 7.
    const auto sources = st::parseViaSources ("1:00000003"
                                              "00");
    for (int r = 0; r < granular::modulation::numRoutes; ++r)
        EXPECT_EQ (sources[(size_t) r], r == 7 ? 3 : 0);

    // Another version, a digit that is too large and a missing or unreadable version give the same
    // answer as an empty text: all zeros, with no separate error.
    for (const juce::String text : { "2:0000000300", "1:0000000900", ":1", "x:1", "" })
    {
        const auto none = st::parseViaSources (text);
        EXPECT_TRUE (std::all_of (none.begin(), none.end(), [] (int v) { return v == 0; })) << text;
    }
    // Without a version in front the digits are still read from the first route on, and a short
    // list is enough.
    EXPECT_EQ (st::parseViaSources ("0051")[2], 5);

    std::array<std::int32_t, granular::modulation::numRoutes> all {};
    for (int r = 0; r < granular::modulation::numRoutes; ++r)
        all[(size_t) r] = r % 8;
    EXPECT_EQ (st::parseViaSources (st::formatViaSources (all)), all);
}

TEST (MarkerText, KeepsNumbersAndDropsTheWholeListOnABadItem)
{
    // Blank items and spaces are skipped, but in the next two checks one unreadable or overflowing
    // number costs the whole list.
    EXPECT_EQ (st::parseMarkers ("0.5, 0.25 ,,1e-1"), (std::vector<float> { 0.5f, 0.25f, 0.1f }));
    EXPECT_TRUE (st::parseMarkers ("0.5,0.2x").empty());
    EXPECT_TRUE (st::parseMarkers ("0.5,1e999").empty());
    EXPECT_EQ (st::formatMarkers ({ 0.125f, 0.5f }), "0.125,0.5");
    // These values need enough digits to come back as the same float; the last is the nearest
    // float below 1.
    const std::vector<float> odd { 1.0f / 3.0f, 0.1f, 1.0e-7f, 0.99999994f };
    EXPECT_EQ (st::parseMarkers (st::formatMarkers (odd)), odd);
}

TEST (StyleHitText, NeedsExactlyFiveItems)
{
    EXPECT_EQ (st::parseStyleHits ("0.1,0.2,0.3,0.4"), (std::array<float, 5> { -1, -1, -1, -1, -1 }));
    // With five items the list is kept: an unreadable one becomes 0, and 2 is not clamped.
    EXPECT_EQ (st::parseStyleHits ("0.2,x,-1,-1,2"), (std::array<float, 5> { 0.2f, 0, -1, -1, 2 }));
    const std::array<float, 5> hits { 0.1f, -1.0f, 1.0f / 3.0f, 0.0f, 1.0f };
    EXPECT_EQ (st::parseStyleHits (st::formatStyleHits (hits)), hits);
}

TEST (ChordTexts, LeadingIntegersSaturateAndHeldChordsNeedThreeItems)
{
    EXPECT_EQ (st::leadingInteger (""), 0);
    EXPECT_EQ (st::leadingInteger ("  -42abc"), -42);
    EXPECT_EQ (st::leadingInteger ("99999999999999999999999"), std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ (st::leadingInteger ("-99999999999999999999999"), std::numeric_limits<std::int64_t>::min());
    // Set to the opposite of the expected answer, so the reader has to write the flag itself; the
    // later call starts from false in the same way.
    bool three = true;
    EXPECT_EQ (st::parseHeldChords ("5,6", three), (std::array<std::int64_t, 3> {}));
    EXPECT_FALSE (three);
    // The first code does not fit in 32 bits, so a narrower type on the way would change it.
    const std::array<std::int64_t, 3> codes { -9000000000000LL, 17, 0 };
    EXPECT_EQ (st::parseHeldChords (st::formatHeldChords (codes), three), codes);
    EXPECT_TRUE (three);
}

TEST (MelodyText, ClampsRejectsAndRoundTrips)
{
    juce::StringArray notes, order;
    // The order runs from 31 down to 0, naming each position once, and the first note lies below
    // the range.
    for (int i = 0; i < 32; ++i)
    {
        notes.add (juce::String (i == 0 ? -300 : i - 10));
        order.add (juce::String (31 - i));
    }
    const auto body = "m1;" + notes.joinIntoString (",") + ";" + order.joinIntoString (",");
    granular::harmony::PackedMelodyLoop loop;
    // The octave shift of 5 becomes 2 and the degree count of 40 becomes 12, just as the note of
    // -300 becomes -127.
    ASSERT_TRUE (st::parseMelodyLoop (body + ";5;40;h", loop));
    EXPECT_EQ (loop.notes[0], -127);
    EXPECT_EQ (loop.order[0], 31);
    EXPECT_EQ (loop.octaveShift(), 2);
    EXPECT_EQ (loop.degreeCount(), 12);
    EXPECT_TRUE (loop.isHeld());
    EXPECT_TRUE (loop.isValid());

    granular::harmony::PackedMelodyLoop back;
    ASSERT_TRUE (st::parseMelodyLoop (st::formatMelodyLoop (loop), back));
    EXPECT_EQ (std::memcmp (&loop, &back, sizeof (loop)), 0);

    auto repeated = order;
    // Now 31 appears twice and 30 not at all, which is refused because the order must be a
    // permutation; it is not repaired by clamping.
    repeated.set (1, "31");
    EXPECT_FALSE (
        st::parseMelodyLoop ("m1;" + notes.joinIntoString (",") + ";" + repeated.joinIntoString (",") + ";0;7", loop));
    // The cut removes "m1;", so only the tag differs from a text that is accepted.
    EXPECT_FALSE (st::parseMelodyLoop ("m2;" + body.substring (3) + ";0;7", loop));
    EXPECT_FALSE (st::parseMelodyLoop (body + ";;7", loop));
    // Drops the last order item and leaves out the fields after it.
    EXPECT_FALSE (st::parseMelodyLoop (body.upToLastOccurrenceOf (",", false, false), loop));
    EXPECT_EQ (st::formatMelodyLoop ({}), "");
}

TEST (PatternStrings, TextsThatAreNotUtf8AreRefusedLikeAnyUnusableText)
{
    // The fuzzer's find: a VIA text with a stray continuation byte, long
    // enough that JUCE's substring copies past its buffer.
    const std::string via = "1:\x80" + std::string (200000, '3');
    const auto sources = st::parseViaSources (juce::String::fromUTF8 (via.data(), (int) via.size()));
    for (auto source : sources)
        EXPECT_EQ (source, 0);

    // Every reader, with malformed bytes where its text matters and at its end.
    for (const std::string bad :
         { std::string ("\x80"), std::string ("\xF0"), std::string ("\xFF\xFF"), std::string ("\xC3") })
    {
        // Places the bad bytes after `before` and again at the very end, with 200,000 digits
        // between them, so both a long malformed text and a sequence cut off by the end are tried.
        auto text = [&] (const juce::String& before, const juce::String& after = {})
        {
            const auto bytes = before.toStdString() + bad + std::string (200000, '3') + after.toStdString() + bad;
            return juce::String::fromUTF8 (bytes.data(), (int) bytes.size());
        };
        TrackPattern pattern;
        pattern.rowMode[0] = 3;
        auto kept = pattern;
        EXPECT_FALSE (st::parseSequenceGridText (text (modes() + "|" + zeros (256) + "|"), kept));
        EXPECT_EQ (kept.rowMode[0], 3);
        // Here the bad bytes come first, in the row modes, with the digits of the cells still in
        // place behind them.
        EXPECT_FALSE (st::parseSequenceGridText (text ("", "|" + zeros (256)), kept));
        granular::RandomLoopPost loop;
        EXPECT_FALSE (st::parseRandomLoop (text ("3f000000,"), loop));
        EXPECT_TRUE (st::parseMarkers (text ("0.5,")).empty());
        EXPECT_EQ (st::parseStyleHits (text ("0.1,0.2,0.3,0.4,")), (std::array<float, 5> { -1, -1, -1, -1, -1 }));
        bool three = true;
        EXPECT_EQ (st::parseHeldChords (text ("1,2,"), three), (std::array<std::int64_t, 3> {}));
        EXPECT_FALSE (three);
        granular::harmony::PackedMelodyLoop melody;
        EXPECT_FALSE (st::parseMelodyLoop (text ("m1;"), melody));
        bool digits = true;
        // The 12 in front is not rescued: the result is 0 and the flag says that no digits were
        // found.
        EXPECT_EQ (st::leadingInteger (text ("12"), &digits), 0);
        EXPECT_FALSE (digits);
        // The comma before the bad bytes gives no items either; the text is refused as a whole.
        EXPECT_TRUE (st::splitAt (text ("a,b"), ',').empty());
        for (auto source : st::parseViaSources (text ("1:")))
            EXPECT_EQ (source, 0);
    }
}
