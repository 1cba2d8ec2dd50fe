/*
 * Drives the tuning parsers and the pitch lookups with fixture files and inline texts, and
 * compares notes, periods, names and messages with worked values. Text goes in through a file name
 * and its contents, comes back as a flag, a TuningBlock and a message, and the resulting record is
 * then passed to the lookups. Pitches and periods are in semitones, while decimal values in the
 * input texts are in cents. The tests share only the helpers at the top, except that the locale
 * test changes process-wide state and has to put it back before it can return.
 */
#include "harmony/Tuning.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <fstream>
#include <iterator>
#include <limits>
#include <locale>
#include <sstream>

using namespace granular::tuning;

namespace
{
// VESMAR_TEST_FIXTURES has to expand to something a std::string can be built from; the fixtures
// live in its tunings folder.
std::string fixturePath (const std::string& name) { return std::string (VESMAR_TEST_FIXTURES) + "/tunings/" + name; }

std::string readFixture (const std::string& name)
{
    // Binary mode keeps CR, LF and NUL bytes as stored. Text mode may translate line ends on some
    // platforms, and the line-ending tests would then no longer test what they claim.
    std::ifstream in (fixturePath (name), std::ios::binary);
    // This check is not fatal: a file that cannot be opened reads as an empty string, so a missing
    // fixture may also show up as an "empty file" result further on.
    EXPECT_TRUE (in.good()) << name;
    return std::string (std::istreambuf_iterator<char> (in), std::istreambuf_iterator<char>());
}

// The outcome of one parse. Look at ok first: after a failure the block is not a parsed tuning and
// message holds the reason.
struct Parsed
{
    bool ok = false;
    TuningBlock block;
    juce::String message;
};

// Hands over the bare name and not the path, since the parser takes both the format and the
// block's name from it. The contents pass through juce::String, which ends at a NUL character, so
// a fixture containing one has to go through parseTuningFileBytes instead.
Parsed parseFixture (const std::string& name)
{
    Parsed p;
    const std::string text = readFixture (name);
    p.ok = parseTuningFile (juce::String (name), juce::String::fromUTF8 (text.data(), (int) text.size()), p.block,
                            p.message);
    return p;
}

// Builds a key-mapped record in which key k sounds at k semitones, so a correct lookup returns its
// own input. The period is left at the default of 12.
TuningBlock equalTempered128()
{
    TuningBlock b;
    b.noteCount = 128;
    b.keyMapped = true;
    for (int k = 0; k < 128; ++k)
        b.pitches[k] = (float) k;
    return b;
}

const char* const knownMessages[] = { "not a .scl, .ascl or .tun file",
                                      "empty file",
                                      "no note count",
                                      "note count not 1..128",
                                      "more than 128 notes",
                                      "fewer values than the count",
                                      "the period must be above 1/1",
                                      "no [Exact Tuning] or [Tuning] notes",
                                      "file too large" };

// Accepts a message from the fixed list or a "bad value" message. The latter quotes the offending
// text, so only its prefix can be compared.
bool isKnownMessage (const juce::String& m)
{
    for (auto* known : knownMessages)
        if (m == known)
            return true;
    return m.startsWith ("bad value: ");
}

// A decimal comma for the C++ side, as a German locale would have.
struct CommaDecimal : std::numpunct<char>
{
    char do_decimal_point() const override { return ','; }
    // With the dot as group separator, locale-aware code could not read "150.5" as one hundred and
    // fifty and a half.
    char do_thousands_sep() const override { return '.'; }
    // A single char of numeric value 3, not the digit '3': digits are grouped in threes, as in
    // 1.234.567.
    std::string do_grouping() const override { return "\3"; }
};
} // namespace

TEST (Tuning, JustBlock)
{
    const TuningBlock just = makeJustTuningBlock();
    // Semitones of just ratios, 12 * log2 (ratio): 3/2 gives 7.01955 and 5/4 gives 3.863137.
    const float expected[12] = { 0.0f,      1.1173128f, 2.0391f,   3.1564128f, 3.863137f,  4.98045f,
                                 5.902237f, 7.01955f,   8.136863f, 8.843587f,  10.175962f, 10.882688f };
    EXPECT_EQ (just.noteCount, 12);
    EXPECT_FLOAT_EQ (just.period, 12.0f);
    EXPECT_FALSE (just.keyMapped);
    EXPECT_STREQ (just.name, "Just");
    for (int i = 0; i < 12; ++i)
        EXPECT_NEAR (just.pitches[i], expected[i], 1.0e-4f) << i;
    for (int i = 12; i < 128; ++i)
        EXPECT_EQ (just.pitches[i], 0.0f);

    // Tests further down set only a few fields of a default record and rely on these defaults,
    // above all the period of 12.
    const TuningBlock fresh;
    EXPECT_EQ (fresh.noteCount, 12);
    EXPECT_FLOAT_EQ (fresh.period, 12.0f);
    EXPECT_EQ (fresh.name[0], '\0');
}

TEST (Tuning, LineHelpers)
{
    EXPECT_EQ (trimText (" \t\r\n a b \r\n"), "a b");
    EXPECT_EQ (trimText ("\n\n"), "");
    // CR, LF and CR LF each end one line; a final line end starts no new line
    EXPECT_EQ (splitLines ("a\r\nb\rc\n"), (std::vector<std::string> { "a", "b", "c" }));
    EXPECT_EQ (splitLines ("one"), (std::vector<std::string> { "one" }));
    EXPECT_EQ (splitLines ("a\n\nb"), (std::vector<std::string> { "a", "", "b" }));
    // The first CR ends "a", the following CR LF ends an empty line, LF ends "b", and the last CR
    // ends one more empty line. LF CR therefore counts as two line ends, unlike CR LF.
    EXPECT_EQ (splitLines ("a\r\r\nb\n\r"), (std::vector<std::string> { "a", "", "b", "" }));
    // A lone line end closes one empty line, whereas empty text has no lines at all.
    EXPECT_EQ (splitLines ("\n"), (std::vector<std::string> { "" }));
    EXPECT_EQ (splitLines (""), (std::vector<std::string> {}));
    // The explicit lengths are needed because a plain literal would stop at the NUL; the NUL has
    // to survive inside the line.
    EXPECT_EQ (splitLines (std::string_view ("x\0y\n", 4)), (std::vector<std::string> { std::string ("x\0y", 3) }));

    const std::vector<std::string> lines { "!c", "", "!d", "x" };
    // The index carries the position from one call to the next. The first call skips "!c" and
    // returns the empty line, the second skips "!d" and returns "x", and the third finds nothing
    // left.
    std::size_t index = 0;
    std::string_view line;
    ASSERT_TRUE (nextContentLine (lines, index, line));
    EXPECT_EQ (line, ""); // an empty line is content
    ASSERT_TRUE (nextContentLine (lines, index, line));
    EXPECT_EQ (line, "x");
    EXPECT_FALSE (nextContentLine (lines, index, line));
}

TEST (Tuning, PitchLines)
{
    struct Case
    {
        const char* line;
        bool ok;
        float semitones;
    };
    // A dot makes the value cents, otherwise it is a ratio, and a whole number n means n/1. So
    // "100.0" is 1 semitone but "2" is an octave, 12. Text after the value is ignored, as in "2/1
    // an octave". The saturated numerator gives 12 * log2 (2^63) = 12 * 63 = 756.
    const Case cases[] = {
        { "100.0", true, 1.0f },
        { "3/2", true, 7.01955f },
        { "2", true, 12.0f },
        { "2/1 an octave", true, 12.0f },
        { "1200.0 cents", true, 12.0f },
        { "  -50.5\t", true, -0.505f },
        { ".5", true, 0.005f },
        { "+700.", true, 7.0f },
        { "0/1", false, 0 },
        { "-3/2", false, 0 },
        { "3/0", false, 0 },
        { "3/x", false, 0 },
        { "/2", false, 0 },
        { "abc", false, 0 },
        { "x.5", false, 0 },
        { "", false, 0 },
        { "   ", false, 0 },
        { "1e999.0", false, 0 },
        { "nan.0", false, 0 },
        { "99999999999999999999999/1", true, 756.0f }, // saturates at 2^63 - 1
    };
    for (const auto& c : cases)
    {
        // Starts far from the expected values, so a call that returns true without writing a
        // result fails the comparison.
        float semitones = -1000.0f;
        EXPECT_EQ (parsePitchLine (c.line, semitones), c.ok) << '"' << c.line << '"';
        if (c.ok)
            EXPECT_NEAR (semitones, c.semitones, 1.0e-4f) << c.line;
    }
}

TEST (Tuning, ScalaFiles)
{
    const Parsed three = parseFixture ("three.scl");
    // Fatal, because the checks below mean nothing when the parse failed.
    ASSERT_TRUE (three.ok) << three.message;
    EXPECT_EQ (three.block.noteCount, 3);
    EXPECT_FLOAT_EQ (three.block.period, 12.0f);
    // Step 0 is the implied 1/1. The last value in a file becomes the period and is not stored as
    // a step, so a count of 3 fills pitches 0 to 2 and leaves index 3 at zero.
    EXPECT_FLOAT_EQ (three.block.pitches[0], 0.0f);
    EXPECT_NEAR (three.block.pitches[1], 1.0f, 1.0e-6f);
    EXPECT_NEAR (three.block.pitches[2], 7.01955f, 1.0e-5f);
    EXPECT_EQ (three.block.pitches[3], 0.0f);
    EXPECT_FALSE (three.block.keyMapped);
    EXPECT_STREQ (three.block.name, "three");

    const Parsed remarks = parseFixture ("remarks.ascl");
    ASSERT_TRUE (remarks.ok) << remarks.message;
    EXPECT_EQ (remarks.block.noteCount, 2);
    // A step may be as large as the period; here both are 12.
    EXPECT_FLOAT_EQ (remarks.block.pitches[1], 12.0f);
    EXPECT_FLOAT_EQ (remarks.block.period, 12.0f);

    // The extension matches in either case, and only the last one is removed from the name.
    const Parsed dotted = parseFixture ("my.tuning.SCL");
    ASSERT_TRUE (dotted.ok) << dotted.message;
    EXPECT_STREQ (dotted.block.name, "my.tuning");

    const Parsed huge = parseFixture ("ratio_huge.scl");
    ASSERT_TRUE (huge.ok) << huge.message;
    EXPECT_NEAR (huge.block.period, 756.0f, 1.0e-3f);
}

TEST (Tuning, FailureMessages)
{
    struct Case
    {
        const char* file;
        const char* message;
    };
    // Expected messages are compared in full. Counts that are too large have a message of their
    // own, apart from zero, negative or unreadable ones, and a bad value is quoted as it stands in
    // the file.
    const Case cases[] = {
        { "empty.scl", "empty file" },
        { "comments_only.scl", "empty file" },
        { "description_only.scl", "no note count" },
        { "count_zero.scl", "note count not 1..128" },
        { "count_letters.scl", "note count not 1..128" },
        { "count_negative.scl", "note count not 1..128" },
        { "count_129.scl", "more than 128 notes" },
        { "count_huge.scl", "more than 128 notes" },
        { "ratio_zero.scl", "bad value: 0/1" },
        { "ratio_negative.scl", "bad value: -3/2" },
        { "ratio_bad_denominator.scl", "bad value: 3/x" },
        { "cents_not_finite.scl", "bad value: 1e999.0" },
        { "fewer_values.scl", "fewer values than the count" },
        { "period_unity.scl", "the period must be above 1/1" },
        { "period_zero.scl", "the period must be above 1/1" },
        { "description_only_newline.scl", "no note count" },
        { "comments_only_newline.scl", "empty file" },
        { "cents_huge.scl", "bad value: 6e38." },
        { "period_huge.scl", "bad value: 3e40." },
        { "one_exact_key.tun", "no [Exact Tuning] or [Tuning] notes" },
        { "no_sections.tun", "no [Exact Tuning] or [Tuning] notes" },
    };
    for (const auto& c : cases)
    {
        // Starting from the just record gives the checks below something to recognise: its name
        // and its step 4 must both survive the failed parse.
        TuningBlock block = makeJustTuningBlock();
        const std::string text = readFixture (c.file);
        juce::String message;
        EXPECT_FALSE (parseTuningFile (c.file, juce::String::fromUTF8 (text.data(), (int) text.size()), block, message))
            << c.file;
        EXPECT_EQ (message, juce::String (c.message)) << c.file;
        // A failed parse leaves the record as it was.
        EXPECT_STREQ (block.name, "Just") << c.file;
        EXPECT_NEAR (block.pitches[4], 3.863137f, 1.0e-4f) << c.file;
    }

    TuningBlock block;
    juce::String message;
    // The text passed in is a valid one-note scale, so only the name can cause the refusal. "scl"
    // has no dot, and in "dir.scl/scale" the extension belongs to the folder.
    for (const char* name : { "scale.txt", "scale", "scl", "dir.scl/scale" })
    {
        EXPECT_FALSE (parseTuningFile (name, "x\n1\n2/1\n", block, message)) << name;
        EXPECT_EQ (message, "not a .scl, .ascl or .tun file");
    }
}

TEST (Tuning, LineEndingsAndFinalNewlinesReadAlike)
{
    const Parsed plain = parseFixture ("three.scl");
    ASSERT_TRUE (plain.ok) << plain.message;
    for (const char* file : { "three_cr.scl", "three_mixed.scl" })
    {
        const Parsed other = parseFixture (file);
        ASSERT_TRUE (other.ok) << file << ": " << other.message;
        EXPECT_EQ (other.block.noteCount, 3) << file;
        // Exact equality is intended: the same numbers behind other line ends must give the same
        // floats.
        EXPECT_EQ (other.block.period, plain.block.period) << file;
        // Covers the full array, so values left in slots beyond the note count would show up too.
        for (int i = 0; i < 128; ++i)
            EXPECT_EQ (other.block.pitches[i], plain.block.pitches[i]) << file << " " << i;
    }
    const Parsed third = parseFixture ("third_newline.scl");
    ASSERT_TRUE (third.ok) << third.message;
    EXPECT_EQ (third.block.noteCount, 2);
    EXPECT_NEAR (third.block.pitches[1], 3.8631371f, 1.0e-5f);

    // a final newline never changes a message
    for (const std::string text : { "d", "!a\n!b", "d\n0", "d\n2\n100.0", "d\n1\n1/1", "d\n1\nx/2" })
    {
        // "d\n" still splits into the single line "d", so the count stays absent and does not turn
        // into a blank line with a different message.
        TuningBlock a, b;
        juce::String without, with;
        EXPECT_FALSE (parseTuningFile ("t.scl", juce::String (text), a, without));
        EXPECT_FALSE (parseTuningFile ("t.scl", juce::String (text + "\n"), b, with));
        EXPECT_EQ (with, without) << text;
        EXPECT_FALSE (parseTuningFile ("t.scl", juce::String (text + "\r\n"), b, with));
        EXPECT_EQ (with, without) << text;
    }
}

TEST (Tuning, DescriptionBytesAreReadAsTheyAre)
{
    const std::string bytes = readFixture ("nul_description.scl");
    // Guards the fixture itself: if the NUL were lost, the rest of the test would pass without
    // testing anything.
    ASSERT_NE (bytes.find ('\0'), std::string::npos);
    TuningBlock block;
    juce::String message;
    ASSERT_TRUE (parseTuningFileBytes ("nul_description.scl", bytes, block, message)) << message;
    EXPECT_EQ (block.noteCount, 3);
    EXPECT_NEAR (block.pitches[2], 7.01955f, 1.0e-5f);
    EXPECT_STREQ (block.name, "nul_description");

    // the byte reader gives the text reader's verdict on every other fixture
    for (const char* file : { "three.scl", "remarks.ascl", "exact.tun", "fewer_values.scl", "three_cr.scl" })
    {
        const std::string raw = readFixture (file);
        const Parsed text = parseFixture (file);
        TuningBlock fromBytes;
        juce::String bytesMessage;
        // Compares the flag and the message, including for a file that is expected to fail; the
        // pitches are not compared here.
        EXPECT_EQ (parseTuningFileBytes (file, raw, fromBytes, bytesMessage), text.ok) << file;
        EXPECT_EQ (bytesMessage, text.message) << file;
    }
}

TEST (Tuning, ValuesWhoseLookupsCouldOverflowAreRefused)
{
    // the bound itself still gives finite lookups at the farthest notes
    const Parsed near = parseFixture ("cents_near_bound.scl");
    ASSERT_TRUE (near.ok) << near.message;
    constexpr int lowest = std::numeric_limits<int>::min(), highest = std::numeric_limits<int>::max();
    // The worst case for overflow: with one note per period each step moves a whole period, and
    // the outermost note and root are about 4.3e9 steps apart. That many periods of the largest
    // allowed size must still fit in a float, which ends near 3.4e38.
    TuningBlock edge = near.block;
    edge.noteCount = 1;
    edge.period = maxTuningSemitones;
    edge.pitches[0] = -maxTuningSemitones;
    for (const TuningBlock* block : std::initializer_list<const TuningBlock*> { &near.block, &edge })
        for (int note : { lowest, highest, 0 })
            for (int root : { lowest, highest, 0 })
            {
                EXPECT_TRUE (std::isfinite (tunedPitch (*block, note, root))) << note << " " << root;
                EXPECT_TRUE (std::isfinite (tunedPitchFraction (*block, (float) note, root))) << note;
                EXPECT_TRUE (std::isfinite (retunePitch (*block, (float) note, (float) root, root))) << note;
            }

    float semitones = 0.0f;
    // The bound applies to both signs and is far below the float limit: 2e29 cents, or 2e27
    // semitones, is refused, while 1e28 cents, or 1e26 semitones, is accepted.
    EXPECT_FALSE (parsePitchLine ("6e38.", semitones));
    EXPECT_FALSE (parsePitchLine ("-2e29.", semitones));
    EXPECT_TRUE (parsePitchLine ("1e28.", semitones));

    // a .tun value beyond the bound is skipped like a non-finite one
    const Parsed tun = parseFixture ("exact_huge.tun");
    ASSERT_TRUE (tun.ok) << tun.message;
    // A skipped key keeps its equal-tempered value, and the file as a whole still parses.
    EXPECT_FLOAT_EQ (tun.block.pitches[61], 61.0f);
    EXPECT_FLOAT_EQ (tun.block.pitches[62], 62.0f);
    for (int note : { lowest, highest })
        EXPECT_TRUE (std::isfinite (tunedPitch (tun.block, note, 0)));
}

TEST (Tuning, BinaryJunkFailsCleanly)
{
    for (const char* file : { "binary_junk.scl", "binary_junk.tun" })
    {
        const std::string raw = readFixture (file);
        TuningBlock block;
        juce::String message;
        const bool isTun = std::string (file).find (".tun") != std::string::npos;
        // Calls the format's own parser directly on the raw bytes; the same fixture then goes
        // through the file-name route below.
        EXPECT_FALSE (isTun ? parseTunText (raw, block, message) : parseScalaText (raw, block, message)) << file;
        // Which check trips first depends on the junk, so any message from the known set will do.
        EXPECT_TRUE (isKnownMessage (message)) << file << ": " << message;

        const Parsed through = parseFixture (file);
        EXPECT_FALSE (through.ok) << file;
        EXPECT_TRUE (isKnownMessage (through.message)) << file << ": " << through.message;
    }
}

TEST (Tuning, TextSizeCap)
{
    const std::string head = "padded\n1\n2/1\n";
    std::string text = head;
    // Fills up to exactly the limit: the head, a run of '!' and one newline. The run is a single
    // comment line, so it adds size without adding content.
    text.append (maxTuningTextBytes - head.size() - 1, '!');
    text.push_back ('\n');
    ASSERT_EQ (text.size(), maxTuningTextBytes);

    TuningBlock block;
    juce::String message;
    EXPECT_TRUE (parseTuningFile ("padded.scl", juce::String (text), block, message)) << message;
    // One byte over the limit is enough to be refused.
    text.push_back ('!');
    EXPECT_FALSE (parseTuningFile ("padded.scl", juce::String (text), block, message));
    EXPECT_EQ (message, "file too large");
}

TEST (Tuning, Names)
{
    struct Case
    {
        const char* file;
        const char* name;
    };
    // Both slash styles separate folders, and a dot in a folder name, as in "archive.v2", must not
    // cut the name short.
    const Case cases[] = {
        { "/home/me/scales/bohlen.scl", "bohlen" },
        { "C:\\Scales\\werck.SCL", "werck" },
        { "archive.v2/old.ascl", "old" },
        { "noext.tun", "noext" },
    };
    const std::string scala = "x\n1\n2/1\n";
    const std::string tun = "[Tuning]\nnote 0 = 0\nnote 1 = 100\n";
    for (const auto& c : cases)
    {
        TuningBlock block;
        juce::String message;
        const bool isTun = juce::String (c.file).endsWithIgnoreCase (".tun");
        // The extension selects the parser, so the text has to be in the matching format.
        ASSERT_TRUE (parseTuningFile (c.file, isTun ? tun : scala, block, message)) << c.file << message;
        EXPECT_STREQ (block.name, c.name);
    }

    // At most 47 bytes, never splitting a UTF-8 sequence: 46 ASCII bytes then
    // a two-byte letter must stop at 46.
    TuningBlock block;
    juce::String message;
    const juce::String longName =
        juce::String (std::string (46, 'a')) + juce::String::fromUTF8 ("\xc3\xa9\xc3\xa9.scl");
    ASSERT_TRUE (parseTuningFile (longName, scala, block, message));
    EXPECT_EQ (std::string (block.name), std::string (46, 'a'));
    // Plain ASCII fills all 47 bytes, which shows that the stop at 46 above comes from the
    // two-byte letter and not from a lower limit.
    const juce::String plainLong = juce::String (std::string (60, 'b')) + ".scl";
    ASSERT_TRUE (parseTuningFile (plainLong, scala, block, message));
    EXPECT_EQ (std::string (block.name), std::string (47, 'b'));
}

TEST (Tuning, TunFiles)
{
    const Parsed exact = parseFixture ("exact.tun");
    ASSERT_TRUE (exact.ok) << exact.message;
    EXPECT_TRUE (exact.block.keyMapped);
    EXPECT_EQ (exact.block.noteCount, 128);
    EXPECT_FLOAT_EQ (exact.block.period, 12.0f);
    EXPECT_FLOAT_EQ (exact.block.pitches[60], 60.0f);
    EXPECT_NEAR (exact.block.pitches[61], 61.1173f, 1.0e-4f);
    EXPECT_NEAR (exact.block.pitches[124], 123.9f, 1.0e-4f);
    // Keys not given in the section used, or given outside it, stay equal-tempered.
    EXPECT_FLOAT_EQ (exact.block.pitches[0], 0.0f);
    // Key k without a usable entry stays at k semitones, so a partial file still yields 128
    // playable keys.
    EXPECT_FLOAT_EQ (exact.block.pitches[1], 1.0f);
    EXPECT_FLOAT_EQ (exact.block.pitches[62], 62.0f);
    EXPECT_FLOAT_EQ (exact.block.pitches[63], 63.0f);
    EXPECT_FLOAT_EQ (exact.block.pitches[127], 127.0f);

    const Parsed tuningOnly = parseFixture ("tuning_only.tun");
    ASSERT_TRUE (tuningOnly.ok) << tuningOnly.message;
    EXPECT_FLOAT_EQ (tuningOnly.block.pitches[60], 60.5f);
    EXPECT_FLOAT_EQ (tuningOnly.block.pitches[61], 61.5f);
    EXPECT_FLOAT_EQ (tuningOnly.block.pitches[59], 59.0f);
    EXPECT_STREQ (tuningOnly.block.name, "tuning_only");

    // note 100 with root 0 folds key 160 down three octaves to 124.
    EXPECT_NEAR (tunedPitch (exact.block, 100, 0), 123.9f - 60.0f + 36.0f, 1.0e-4f);
    // A key-mapped lookup reads key 60 + note - root, subtracts 60 and adds the root. Note 1 with
    // root 0 and note 3 with root 2 both read key 61, but the second result lies 2 semitones
    // higher.
    EXPECT_NEAR (tunedPitch (exact.block, 1, 0), 61.1173f - 60.0f, 1.0e-4f);
    EXPECT_NEAR (tunedPitch (exact.block, 3, 2), 61.1173f - 60.0f + 2.0f, 1.0e-4f);
}

TEST (Tuning, ParsingIgnoresTheLocale)
{
    // Try a comma-decimal C locale; none may be installed, so the C++ side
    // always gets a comma-decimal global locale through a numpunct facet.
    const std::string previousC = std::setlocale (LC_NUMERIC, nullptr);
    bool cLocaleSet = false;
    for (const char* name : { "de_DE.UTF-8", "de_DE.utf8", "de_DE", "fr_FR.UTF-8", "nl_NL.UTF-8" })
        if (std::setlocale (LC_NUMERIC, name) != nullptr)
        {
            cLocaleSet = true;
            break;
        }
    // The locale takes ownership of the facet by reference count, so nothing here deletes it.
    const std::locale previousCpp = std::locale::global (std::locale (std::locale::classic(), new CommaDecimal));
    // A stream picks up the global locale when it is constructed, so the probe must be created
    // after the change.
    std::ostringstream probe;
    probe << 1.5;
    EXPECT_EQ (probe.str(), "1,5"); // the comma locale is in force

    float semitones = 0.0f;
    EXPECT_TRUE (parsePitchLine ("150.5", semitones));
    // 150.5 cents is 1.505 semitones; a reader that stopped at the dot would give 1.5.
    EXPECT_FLOAT_EQ (semitones, 1.505f);
    const Parsed three = parseFixture ("three.scl");
    const Parsed exact = parseFixture ("exact.tun");

    // Restoring a named C++ global locale also sets the C locale, so LC_NUMERIC is put back after
    // it. The saved name is a std::string copy because later setlocale calls may overwrite the
    // text behind the returned pointer.
    std::locale::global (previousCpp);
    std::setlocale (LC_NUMERIC, previousC.c_str());

    // The fatal checks wait until the locales are restored: a failed ASSERT returns at once and
    // would leave the comma locale in force for the tests that follow.
    ASSERT_TRUE (three.ok);
    EXPECT_NEAR (three.block.pitches[1], 1.0f, 1.0e-6f);
    ASSERT_TRUE (exact.ok);
    EXPECT_NEAR (exact.block.pitches[61], 61.1173f, 1.0e-4f);
    if (! cLocaleSet)
        std::cout << "[ note ] no comma-decimal C locale installed; checked with a C++ numpunct facet only\n";
}

TEST (Tuning, Lookups)
{
    const TuningBlock just = makeJustTuningBlock();
    // Note 6 is 4 steps above root 2, so the result is the root plus step 4.
    EXPECT_NEAR (tunedPitch (just, 6, 2), 2.0f + 3.863137f, 1.0e-4f);
    // Steps below the root use floor division: -1 is step 11 one period down, and -13 is step 11
    // two periods down.
    EXPECT_NEAR (tunedPitch (just, -1, 0), 10.882688f - 12.0f, 1.0e-4f);
    EXPECT_NEAR (tunedPitch (just, 24, 0), 24.0f, 1.0e-4f);
    EXPECT_NEAR (tunedPitch (just, -13, 0), 10.882688f - 24.0f, 1.0e-4f);

    // The note is rounded to the nearest step and the remainder is added unchanged: 4.3 is step 4
    // plus 0.3. By the same rule 4.5 becomes step 5 minus 0.5, and -0.5 becomes note -1 plus 0.5.
    EXPECT_NEAR (tunedPitchFraction (just, 4.3f, 0), 3.863137f + 0.3f, 1.0e-4f);
    EXPECT_NEAR (tunedPitchFraction (just, 4.5f, 0), 4.98045f - 0.5f, 1.0e-4f); // halves away from zero
    EXPECT_NEAR (tunedPitchFraction (just, -0.5f, 0), 10.882688f - 12.0f + 0.5f, 1.0e-4f);
    EXPECT_TRUE (std::isnan (tunedPitchFraction (just, std::numeric_limits<float>::quiet_NaN(), 0)));

    // Key-mapped lookups fold by whole octaves at any distance.
    const TuningBlock et = equalTempered128();
    // The tolerance grows with the note because a float holds about seven significant digits, too
    // few for exact values in the millions and beyond.
    for (int note : { 0, 67, 100, -100, 12000000, -12000000, std::numeric_limits<int>::max() / 2 })
        EXPECT_NEAR (tunedPitch (et, note, 0), (double) note, std::abs ((double) note) * 1.0e-6 + 1.0e-4) << note;
    EXPECT_NEAR (tunedPitch (et, 5, 3), 5.0f, 1.0e-5f);
    // Far-apart note and root neither overflow nor loop.
    EXPECT_TRUE (std::isfinite (tunedPitch (et, std::numeric_limits<int>::max(), std::numeric_limits<int>::min())));
    EXPECT_TRUE (std::isfinite (tunedPitch (just, std::numeric_limits<int>::min(), std::numeric_limits<int>::max())));

    // A record whose step count is out of range reads safely.
    TuningBlock odd;
    // Far more steps than the 128 pitches the array holds; the lookup must not index by this
    // count.
    odd.noteCount = 4000;
    EXPECT_TRUE (std::isfinite (tunedPitch (odd, 3999, 0)));
    odd.noteCount = 0;
    // A count of zero is read as twelve steps: 13 is one period up plus step 1, whose pitch is 0
    // in a default record, giving 12.
    EXPECT_FLOAT_EQ (tunedPitch (odd, 13, 0), 12.0f);
}

TEST (Tuning, RetuneToNearestStep)
{
    const Parsed seven = parseFixture ("just_major.scl");
    ASSERT_TRUE (seven.ok) << seven.message;
    const TuningBlock& block = seven.block;
    // The nearest-step search applies only to records that are neither twelve-step nor key-mapped,
    // so the count of 7 matters for the checks below.
    ASSERT_EQ (block.noteCount, 7);

    // The interval 4 above the reference goes to the nearest step, 5/4.
    EXPECT_NEAR (retunePitch (block, 4.2f, 0.0f, 0), 3.863137f + 0.2f, 1.0e-4f);
    // Reference 7 is one period up on a seven-step record.
    EXPECT_NEAR (retunePitch (block, 14.0f, 7.0f, 0), 12.0f + 7.01955f, 1.0e-4f);
    // Below the reference the period before is searched.
    EXPECT_NEAR (retunePitch (block, -1.0f, 0.0f, 0), 10.882688f - 12.0f, 1.0e-4f);

    // Ties go to the earlier candidate: lower period first, then table order.
    TuningBlock two;
    two.noteCount = 2;
    // With the default period of 12, the candidates lie at ..., -6, 0, 6, 12, ...
    two.pitches[1] = 6.0f;
    // 3 is equally far from 0 and 6 in the same period, so the earlier step, 0, wins. Below, -3
    // lies midway between -6 and 0, and the lower period wins.
    EXPECT_FLOAT_EQ (retunePitch (two, 3.0f, 0.0f, 0), 0.0f);
    EXPECT_FLOAT_EQ (retunePitch (two, -3.0f, 0.0f, 0), -6.0f);

    // Twelve-step and key-mapped records take the plain lookup.
    const TuningBlock just = makeJustTuningBlock();
    // The reference of 7 has no effect here: 4.25 is simply step 4 plus 0.25.
    EXPECT_NEAR (retunePitch (just, 4.25f, 7.0f, 0), 3.863137f + 0.25f, 1.0e-4f);
    const TuningBlock et = equalTempered128();
    EXPECT_NEAR (retunePitch (et, 61.3f, 60.0f, 0), 61.3f, 1.0e-4f);
    EXPECT_TRUE (std::isnan (retunePitch (block, std::numeric_limits<float>::quiet_NaN(), 0.0f, 0)));
}
