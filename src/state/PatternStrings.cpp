/*
 * Turns the pattern strings into records and back without keeping state between calls. A parser
 * first makes sure the text is valid UTF-8, itself or through splitAt, then cuts it at separators
 * or walks it with a cursor, and reads integers with readInteger and decimals with numberFromText.
 * Results are built in a local value, so a refused text cannot leave a half-filled record with the
 * caller. The formatters write the layout their parser reads, and the clamps on both sides keep
 * fields within what the text form and the arrays can hold.
 */
#include "state/PatternStrings.h"

#include "platform/OutsideText.h"
#include "state/StateDocument.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

namespace granular::state
{
namespace
{
bool isBlank (juce::juce_wchar c) noexcept { return juce::CharacterFunctions::isWhitespace (c); }
bool isDigit (juce::juce_wchar c) noexcept { return c >= '0' && c <= '9'; }

// Both letter cases are accepted, although formatRandomLoop writes lower case. The -1 for other
// characters lets the caller refuse the whole text.
int hexDigit (juce::juce_wchar c) noexcept
{
    if (c >= '0' && c <= '9')
        return (int) (c - '0');
    if (c >= 'a' && c <= 'f')
        return (int) (c - 'a') + 10;
    if (c >= 'A' && c <= 'F')
        return (int) (c - 'A') + 10;
    return -1;
}

// The comparison is made in 64 bits before narrowing. With the range 0 to 100 a value of 300
// becomes 100, where a plain cast to eight bits would have given 44.
template<typename Int>
Int clampTo (std::int64_t value, Int low, Int high) noexcept
{
    return (Int) std::clamp<std::int64_t> (value, low, high);
}

// Reads a leading integer at `pos` in a UTF-32 view: blanks, a sign, digits.
// Saturates at the limits; `digits` tells whether any digit was read.
std::int64_t readInteger (const std::u32string& text, size_t& pos, bool& digits) noexcept
{
    while (pos < text.size() && isBlank ((juce::juce_wchar) text[pos]))
        ++pos;
    bool negative = false;
    // Only one sign is taken. In "+-5" the second sign stops the digit loop, so the value is 0 and
    // digits stays false.
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-'))
        negative = text[pos++] == '-';
    digits = false;
    std::uint64_t magnitude = 0;
    // The negative range reaches one further than the positive one, so the magnitude limit depends
    // on the sign and is held unsigned.
    const std::uint64_t limit = negative ? (std::uint64_t) std::numeric_limits<std::int64_t>::max() + 1u
                                         : (std::uint64_t) std::numeric_limits<std::int64_t>::max();
    while (pos < text.size() && isDigit ((juce::juce_wchar) text[pos]))
    {
        digits = true;
        const auto d = (std::uint64_t) (text[pos++] - '0');
        // The test comes before the multiplication, so the product cannot overflow. For a positive
        // number at 922337203685477580, a next digit of 7 still fits exactly, while 8 gives the
        // limit. Once there, further digits keep it there but are still consumed, which leaves pos
        // behind the whole number.
        magnitude = magnitude > (limit - d) / 10u ? limit : magnitude * 10u + d;
    }
    // The magnitude of the lowest value has no positive counterpart in 64 signed bits, so that
    // case is returned directly and not negated.
    if (negative)
        return magnitude >= (std::uint64_t) std::numeric_limits<std::int64_t>::max() + 1u
                   ? std::numeric_limits<std::int64_t>::min()
                   : -(std::int64_t) magnitude;
    return (std::int64_t) magnitude;
}

// One array element per character lets a parser index and look ahead by position; indexing a UTF-8
// juce::String walks it from the start on each access.
std::u32string toUtf32 (const juce::String& text)
{
    std::u32string out;
    out.reserve ((size_t) text.length());
    for (auto p = text.getCharPointer(); ! p.isEmpty();)
        out.push_back ((char32_t) p.getAndAdvance());
    return out;
}

juce::String joinInts (const int* values, int count)
{
    juce::String out;
    // Four bytes per item is only a starting size; the string still grows for longer numbers.
    out.preallocateBytes ((size_t) count * 4);
    for (int i = 0; i < count; ++i)
    {
        if (i > 0)
            out << ",";
        out << values[i];
    }
    return out;
}
} // namespace

std::vector<juce::String> splitAt (const juce::String& text, juce::juce_wchar separator)
{
    std::vector<juce::String> items;
    // Without the empty test the loop below would return one empty item and not none.
    if (text.isEmpty() || ! platform::isValidUtf8 (text))
        return items;
    auto start = text.getCharPointer();
    for (auto p = start;;)
    {
        // The position before the character is kept so that a piece ends ahead of its separator.
        // The terminating zero also closes a piece, so "a," gives "a" and an empty item.
        const auto here = p;
        const auto c = p.getAndAdvance();
        if (c == 0 || c == separator)
        {
            items.emplace_back (start, here);
            if (c == 0)
                break;
            start = p;
        }
    }
    return items;
}

// Text after the number is ignored, so "12ab" gives 12. Callers that need a pure number check the
// characters first.
std::int64_t leadingInteger (const juce::String& text, bool* hadDigits) noexcept
{
    if (! platform::isValidUtf8 (text))
    {
        if (hadDigits != nullptr)
            *hadDigits = false;
        return 0;
    }
    const auto view = toUtf32 (text);
    size_t pos = 0;
    bool digits = false;
    const auto value = readInteger (view, pos, digits);
    if (hadDigits != nullptr)
        *hadDigits = digits;
    return value;
}

TrackPattern clampTrackPattern (const TrackPattern& in) noexcept
{
    TrackPattern out;
    for (int r = 0; r < 16; ++r)
    {
        // Unsigned fields need only an upper bound; the signed level, pitch and pan locks below
        // are clamped at both ends.
        out.rowMode[r] = std::min<std::uint8_t> (in.rowMode[r], 6);
        // Looks at the stored byte and not at the flag's value, so any non-zero byte becomes a
        // plain true.
        out.rowMute[r] = reinterpret_cast<const std::uint8_t&> (in.rowMute[r]) != 0;
        out.rowSolo[r] = reinterpret_cast<const std::uint8_t&> (in.rowSolo[r]) != 0;
        for (int s = 0; s < 16; ++s)
        {
            out.hitLength[r][s] = std::min<std::uint8_t> (in.hitLength[r][s], 8);
            out.reverseLock[r][s] = std::min<std::uint8_t> (in.reverseLock[r][s], 2);
            out.reverbLock[r][s] = std::min<std::uint8_t> (in.reverbLock[r][s], 100);
            out.delayLock[r][s] = std::min<std::uint8_t> (in.delayLock[r][s], 100);
            out.bodyLock[r][s] = std::min<std::uint8_t> (in.bodyLock[r][s], 101);
            out.sizeLock[r][s] = std::min<std::uint16_t> (in.sizeLock[r][s], 2000);
            out.levelLock[r][s] = std::clamp<std::int8_t> (in.levelLock[r][s], -24, 12);
            out.pitchLock[r][s] = std::clamp<std::int8_t> (in.pitchLock[r][s], -24, 24);
            out.panLock[r][s] = std::clamp<std::int8_t> (in.panLock[r][s], -100, 100);
        }
    }
    return out;
}

//==============================================================================
bool parseSequenceGridText (const juce::String& text, TrackPattern& out)
{
    // The layout is modes|hits|cells|flags. Modes and hits are required, while cells and flags may
    // be missing from the end.
    if (! platform::isValidUtf8 (text))
        return false;
    const int first = text.indexOfChar ('|');
    if (first < 0)
        return false;
    const int second = text.indexOfChar (first + 1, '|');
    // The guard matters: with second at -1 the search would start at 0 and find the first bar
    // again.
    const int third = second >= 0 ? text.indexOfChar (second + 1, '|') : -1;

    const auto modes = splitAt (text.substring (0, first), ',');
    // Without a second bar the hits run to the end of the text. The 256 characters are 16 rows of
    // 16 steps, one digit each.
    const auto hits = text.substring (first + 1, second >= 0 ? second : text.length()).trim();
    if (modes.size() != 16 || hits.length() != 256)
        return false;

    TrackPattern pattern;
    for (int r = 0; r < 16; ++r)
    {
        const auto item = modes[(size_t) r].trim();
        // leadingInteger would accept a sign or trailing text, so only pure digits get through
        // here. A mode such as 9 is then clamped to 6.
        if (item.isEmpty() || ! item.containsOnly ("0123456789"))
            return false;
        pattern.rowMode[r] = clampTo<std::uint8_t> (leadingInteger (item), 0, 6);
    }

    // A moving pointer reads the 256 characters in one pass.
    auto hitChars = hits.getCharPointer();
    for (int cell = 0; cell < 256; ++cell)
    {
        const auto c = hitChars.getAndAdvance();
        if (! isDigit (c))
            return false;
        // Cells run row by row: cell 35 is row 2, step 3. The digit 9 is accepted and stored as 8.
        pattern.hitLength[cell / 16][cell % 16] = (std::uint8_t) std::min (8, (int) (c - '0'));
    }

    if (third >= 0)
    {
        const auto flags = text.substring (third + 1).trim();
        // The 34 characters are M, 16 mute digits, S and 16 solo digits. Row 0 is at 1 and 18, row
        // 15 at 16 and 33. A fourth bar in the text ends up in this part and is refused by these
        // checks.
        if (flags.length() != 34 || flags[0] != 'M' || flags[17] != 'S')
            return false;
        for (int k = 0; k < 16; ++k)
        {
            const auto mute = flags[k + 1];
            const auto solo = flags[k + 18];
            if ((mute != '0' && mute != '1') || (solo != '0' && solo != '1'))
                return false;
            pattern.rowMute[k] = mute == '1';
            pattern.rowSolo[k] = solo == '1';
        }
    }

    if (second >= 0)
    {
        // Each cell reads row.step:level,pitch,pan,reverse,reverb,delay,body,size, with semicolons
        // between cells.
        const auto cells = text.substring (second + 1, third >= 0 ? third : text.length()).trim();
        for (const auto& raw : splitAt (cells, ';'))
        {
            const auto item = raw.trim();
            // An empty piece is no error, so a trailing semicolon is accepted.
            if (item.isEmpty())
                continue;
            const int dot = item.indexOfChar ('.');
            const int colon = item.indexOfChar (':');
            if (dot < 0 || colon < 0 || colon < dot)
                return false;
            const auto row = leadingInteger (item.substring (0, dot));
            const auto step = leadingInteger (item.substring (dot + 1, colon));
            // Both numbers index 16 by 16 arrays below, so a value outside 0 to 15 refuses the
            // text and is not clamped.
            if (row < 0 || row > 15 || step < 0 || step > 15)
                return false;
            const auto values = splitAt (item.substring (colon + 1), ',');
            // The eighth value, size, may be left out and is then stored as 0.
            if (values.size() != 7 && values.size() != 8)
                return false;
            std::int64_t v[8] {};
            for (size_t i = 0; i < values.size(); ++i)
            {
                const auto value = values[i].trim();
                if (value.isEmpty() || ! value.containsOnly ("-0123456789"))
                    return false;
                v[i] = leadingInteger (value);
            }
            const auto r = (size_t) row;
            const auto s = (size_t) step;
            // Every lock of the cell is written, so when a cell is listed twice the later entry
            // wins completely. A level of -30 is stored as -24.
            pattern.levelLock[r][s] = clampTo<std::int8_t> (v[0], -24, 12);
            pattern.pitchLock[r][s] = clampTo<std::int8_t> (v[1], -24, 24);
            pattern.panLock[r][s] = clampTo<std::int8_t> (v[2], -100, 100);
            pattern.reverseLock[r][s] = clampTo<std::uint8_t> (v[3], 0, 2);
            pattern.reverbLock[r][s] = clampTo<std::uint8_t> (v[4], 0, 100);
            pattern.delayLock[r][s] = clampTo<std::uint8_t> (v[5], 0, 100);
            pattern.bodyLock[r][s] = clampTo<std::uint8_t> (v[6], 0, 101);
            pattern.sizeLock[r][s] = values.size() == 8 ? clampTo<std::uint16_t> (v[7], 0, 2000) : (std::uint16_t) 0;
        }
    }

    // The caller's pattern is touched only here, after the last check has passed.
    out = pattern;
    return true;
}

// All four sections are written, even when no cell has locks. Each hit length must be a single
// digit, as the parser counts exactly 256 characters; clampTrackPattern guarantees that with its
// limit of 8.
juce::String formatSequenceGrid (const TrackPattern& p)
{
    int modes[16];
    for (int r = 0; r < 16; ++r)
        modes[r] = p.rowMode[r];
    juce::String out = joinInts (modes, 16);
    out << "|";
    for (int r = 0; r < 16; ++r)
        for (int s = 0; s < 16; ++s)
            out << (int) p.hitLength[r][s];
    out << "|";
    bool firstCell = true;
    for (int r = 0; r < 16; ++r)
    {
        for (int s = 0; s < 16; ++s)
        {
            const int v[8] = { p.levelLock[r][s],  p.pitchLock[r][s], p.panLock[r][s],  p.reverseLock[r][s],
                               p.reverbLock[r][s], p.delayLock[r][s], p.bodyLock[r][s], p.sizeLock[r][s] };
            // Cells without locks are left out, and the parser leaves unlisted cells as a new
            // TrackPattern has them. A lone pitch of 7 at row 2, step 5 is written as
            // 2.5:0,7,0,0,0,0,0,0.
            if (std::all_of (std::begin (v), std::end (v), [] (int x) { return x == 0; }))
                continue;
            // Skipped cells make the loop indices useless for placing separators, so a flag marks
            // the first cell written.
            if (! firstCell)
                out << ";";
            firstCell = false;
            out << r << "." << s << ":" << joinInts (v, 8);
        }
    }
    out << "|M";
    for (int r = 0; r < 16; ++r)
        out << (p.rowMute[r] ? "1" : "0");
    out << "S";
    for (int r = 0; r < 16; ++r)
        out << (p.rowSolo[r] ? "1" : "0");
    return out;
}

//==============================================================================
bool parseRandomLoop (const juce::String& text, RandomLoopPost& out)
{
    if (text.isEmpty() || ! platform::isValidUtf8 (text))
        return false;
    const auto items = splitAt (text, ',');
    if (items.size() != 32)
        return false;

    RandomLoopPost loop;
    for (size_t i = 0; i < 32; ++i)
    {
        const auto item = items[i].trim();
        // A dash marks a slot without a value; it stays as a new RandomLoopPost has it.
        if (item == "-")
            continue;
        if (item.isEmpty())
            return false;
        // An item is the bit pattern of a float in hexadecimal, so values survive the round trip
        // exactly: 3f800000 is 1.0 and bf000000 is -0.5.
        std::uint32_t bits = 0;
        for (auto p = item.getCharPointer(); ! p.isEmpty();)
        {
            const int d = hexDigit (p.getAndAdvance());
            if (d < 0)
                return false;
            bits = (bits << 4) | (std::uint32_t) d; // more than eight digits: the last eight count
        }
        float value;
        std::memcpy (&value, &bits, sizeof (value));
        // This must come before the clamp, which would let a NaN through unchanged.
        if (! std::isfinite (value))
            return false;
        loop.values[i] = std::clamp (value, -1.0f, 1.0f);
        loop.valid[i] = 1;
    }
    out = loop;
    return true;
}

juce::String formatRandomLoop (const RandomLoopPost& loop)
{
    juce::String out;
    for (int i = 0; i < 32; ++i)
    {
        if (i > 0)
            out << ",";
        if (loop.valid[i] == 0)
        {
            out << "-";
            continue;
        }
        std::uint32_t bits;
        std::memcpy (&bits, &loop.values[i], sizeof (bits));
        // Leading zeros are restored to give eight digits, so 0.0 is written as 00000000.
        out << juce::String::toHexString ((int) bits).toLowerCase().paddedLeft ('0', 8);
    }
    return out;
}

std::array<std::int32_t, modulation::numRoutes> parseViaSources (const juce::String& text)
{
    std::array<std::int32_t, modulation::numRoutes> sources {};
    if (text.isEmpty() || ! platform::isValidUtf8 (text))
        return sources;

    juce::String body = text;
    // The number before the colon must be 1. Text without a colon is read as bare digits, and any
    // other prefix gives all zeros.
    const int colon = text.indexOfChar (':');
    if (colon >= 0)
    {
        const auto prefix = text.substring (0, colon);
        if (prefix.isEmpty() || ! prefix.containsOnly ("0123456789") || leadingInteger (prefix) != 1)
            return sources;
        body = text.substring (colon + 1);
    }
    // With only 0 to 7 left, subtracting the character 0 below yields a source number in range.
    if (! body.containsOnly ("01234567"))
        return sources;

    // A short text leaves the remaining routes at 0, and digits beyond the last route are ignored.
    auto p = body.getCharPointer();
    for (int route = 0; route < modulation::numRoutes && ! p.isEmpty(); ++route)
        sources[(size_t) route] = (std::int32_t) (p.getAndAdvance() - '0');
    return sources;
}

juce::String formatViaSources (const std::array<std::int32_t, modulation::numRoutes>& sources)
{
    juce::String out ("1:");
    out.preallocateBytes (modulation::numRoutes + 4);
    // The clamp keeps every source to one character; the parser finds a route by its position
    // alone.
    for (const auto source : sources)
        out << (int) std::clamp (source, 0, 7);
    return out;
}

std::vector<float> parseMarkers (const juce::String& text)
{
    std::vector<float> markers;
    for (const auto& raw : splitAt (text, ','))
    {
        const auto item = raw.trim();
        if (item.isEmpty())
            continue;
        const auto value = (float) numberFromText (item);
        // One bad item discards the whole list. The character test refuses words such as nan, and
        // the finite test works on the narrowed value because 1e39 fits a double but not a float.
        if (! item.containsOnly ("0123456789.-eE+") || ! std::isfinite (value))
            return {};
        markers.push_back (value);
    }
    return markers;
}

juce::String formatFloat (float value)
{
    char buffer[32];
    // to_chars ignores the locale and writes no terminating zero, so the length comes from the
    // returned end pointer.
    const auto result = std::to_chars (buffer, buffer + sizeof (buffer), value);
    return juce::String (buffer, (size_t) (result.ptr - buffer));
}

juce::String formatMarkers (const std::vector<float>& markers)
{
    juce::String out;
    for (size_t i = 0; i < markers.size(); ++i)
    {
        if (i > 0)
            out << ",";
        out << formatFloat (markers[i]);
    }
    return out;
}

std::array<float, 5> parseStyleHits (const juce::String& text)
{
    std::array<float, 5> hits { -1.0f, -1.0f, -1.0f, -1.0f, -1.0f };
    const auto items = splitAt (text, ',');
    // A wrong count leaves all five at -1; there is no partial result.
    if (items.size() == 5)
        for (size_t k = 0; k < 5; ++k)
            hits[k] = (float) numberFromText (items[k]);
    return hits;
}

juce::String formatStyleHits (const std::array<float, 5>& hits)
{
    juce::String out;
    for (size_t k = 0; k < 5; ++k)
    {
        if (k > 0)
            out << ",";
        out << formatFloat (hits[k]);
    }
    return out;
}

std::array<std::int64_t, 3> parseHeldChords (const juce::String& text, bool& threeItems)
{
    std::array<std::int64_t, 3> codes {};
    const auto items = splitAt (text, ',');
    // The flag tells a real "0,0,0" from a text with the wrong item count, as both give zero
    // codes.
    threeItems = items.size() == 3;
    if (threeItems)
        for (size_t k = 0; k < 3; ++k)
            codes[k] = leadingInteger (items[k].trim());
    return codes;
}

juce::String formatHeldChords (const std::array<std::int64_t, 3>& codes)
{
    return juce::String (codes[0]) + "," + juce::String (codes[1]) + "," + juce::String (codes[2]);
}

// The layout is m1; then 32 notes, 32 order entries, the octave shift and the degree count, with
// an optional ;h at the end.
bool parseMelodyLoop (const juce::String& text, harmony::PackedMelodyLoop& out)
{
    if (! platform::isValidUtf8 (text) || ! text.startsWith ("m1;"))
        return false;
    const auto view = toUtf32 (text);
    size_t pos = 3;

    // Both lambdas advance the shared pos, so the calls must follow the order of the text. The
    // result is false when no digit was found, which callers treat as a refusal.
    auto counted = [&] (std::int32_t& value)
    {
        bool digits = false;
        const auto v = readInteger (view, pos, digits);
        value = clampTo<std::int32_t> (v, std::numeric_limits<std::int32_t>::min(),
                                       std::numeric_limits<std::int32_t>::max());
        return digits;
    };
    // Comma and semicolon are interchangeable here, so the same step also passes the semicolon
    // that ends a list.
    auto skipSeparator = [&]
    {
        if (pos < view.size() && (view[pos] == ',' || view[pos] == ';'))
            ++pos;
    };

    harmony::PackedMelodyLoop loop;
    for (int i = 0; i < 32; ++i)
    {
        std::int32_t note = 0;
        if (! counted (note))
            return false;
        loop.notes[i] = (std::int8_t) std::clamp (note, -127, 127);
        skipSeparator();
    }
    bool seen[32] {};
    for (int i = 0; i < 32; ++i)
    {
        std::int32_t entry = 0;
        // The range test must precede the array access. With 32 entries in 0 to 31 and no repeats,
        // the order is a full permutation.
        if (! counted (entry) || entry < 0 || entry > 31 || seen[entry])
            return false;
        seen[entry] = true;
        loop.order[i] = (std::uint8_t) entry;
        skipSeparator();
    }
    std::int32_t shift = 0, count = 0;
    if (! counted (shift))
        return false;
    if (pos < view.size() && view[pos] == ';')
        ++pos;
    if (! counted (count))
        return false;
    // The held mark counts only directly after the degree count; other trailing text is ignored.
    const bool held = pos + 1 < view.size() && view[pos] == ';' && view[pos + 1] == 'h';
    loop.header = harmony::PackedMelodyLoop::makeHeader (shift, count, held);
    out = loop;
    return true;
}

juce::String formatMelodyLoop (const harmony::PackedMelodyLoop& loop)
{
    // An invalid loop becomes an empty text, which parseMelodyLoop refuses for lack of the m1;
    // prefix.
    if (! loop.isValid())
        return {};
    int notes[32], order[32];
    for (int i = 0; i < 32; ++i)
    {
        notes[i] = loop.notes[i];
        order[i] = loop.order[i];
    }
    juce::String out ("m1;");
    out << joinInts (notes, 32) << ";" << joinInts (order, 32) << ";" << loop.octaveShift() << ";"
        << loop.degreeCount();
    if (loop.isHeld())
        out << ";h";
    return out;
}
} // namespace granular::state
