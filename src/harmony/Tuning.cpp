#include "harmony/Tuning.h"

#include "harmony/Scales.h"
#include "platform/NumberText.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace granular::tuning
{
namespace
{
constexpr int maxScalaNotes = 128;

bool isSpace (char c) noexcept { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

bool isDigit (char c) noexcept { return c >= '0' && c <= '9'; }

std::string lowerAscii (std::string_view text)
{
    std::string lower (text);
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char> (c - 'A' + 'a');
    return lower;
}

bool startsWith (std::string_view text, std::string_view prefix) noexcept
{
    return text.size() >= prefix.size() && text.substr (0, prefix.size()) == prefix;
}

std::string_view skipLeadingSpace (std::string_view text) noexcept
{
    std::size_t i = 0;
    while (i < text.size() && (isSpace (text[i]) || text[i] == '\v' || text[i] == '\f'))
        ++i;
    return text.substr (i);
}

// The leading integer of a text, as the C library reads one (leading white
// space, an optional sign, digits), saturating instead of overflowing. False
// when no digit is found. Independent of the process locale.
bool leadingInteger (std::string_view text, long long& value) noexcept
{
    text = skipLeadingSpace (text);
    std::size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    if (i >= text.size() || ! isDigit (text[i]))
        return false;
    constexpr long long limit = std::numeric_limits<long long>::max();
    long long v = 0;
    for (; i < text.size() && isDigit (text[i]); ++i)
    {
        const int digit = text[i] - '0';
        v = (v > (limit - digit) / 10) ? limit : v * 10 + digit;
    }
    value = negative ? -v : v;
    return true;
}

using platform::leadingNumber;

juce::String countMessage (const char* before, const char* after = "")
{
    return juce::String (before) + juce::String (maxScalaNotes) + juce::String (after);
}

// Stores at most 47 bytes of the name without splitting a UTF-8 sequence.
void storeName (TuningBlock& block, std::string_view name) noexcept
{
    std::size_t length = std::min<std::size_t> (name.size(), sizeof (block.name) - 1);
    if (length < name.size())
        while (length > 0 && (static_cast<unsigned char> (name[length]) & 0xC0) == 0x80)
            --length;
    std::memset (block.name, 0, sizeof (block.name));
    std::memcpy (block.name, name.data(), length);
}
} // namespace

TuningBlock makeJustTuningBlock() noexcept
{
    static constexpr double ratios[12] = { 1.0,         16.0 / 15.0, 9.0 / 8.0, 6.0 / 5.0, 5.0 / 4.0, 4.0 / 3.0,
                                           45.0 / 32.0, 3.0 / 2.0,   8.0 / 5.0, 5.0 / 3.0, 9.0 / 5.0, 15.0 / 8.0 };
    TuningBlock block;
    block.noteCount = 12;
    block.period = 12.0f;
    for (int i = 0; i < 12; ++i)
        block.pitches[i] = static_cast<float> (12.0 * std::log2 (ratios[i]));
    storeName (block, "Just");
    return block;
}

std::string_view trimText (std::string_view text) noexcept
{
    while (! text.empty() && isSpace (text.front()))
        text.remove_prefix (1);
    while (! text.empty() && isSpace (text.back()))
        text.remove_suffix (1);
    return text;
}

std::vector<std::string> splitLines (std::string_view text)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size())
    {
        const auto end = std::min (text.find_first_of ("\r\n", start), text.size());
        lines.emplace_back (text.substr (start, end - start));
        const bool crLf = end + 1 < text.size() && text[end] == '\r' && text[end + 1] == '\n';
        start = end + (crLf ? 2 : 1);
    }
    return lines;
}

bool nextContentLine (const std::vector<std::string>& lines, std::size_t& index, std::string_view& line) noexcept
{
    while (index < lines.size())
    {
        const std::string& candidate = lines[index++];
        if (! startsWith (candidate, "!"))
        {
            line = candidate;
            return true;
        }
    }
    return false;
}

bool parsePitchLine (std::string_view line, float& semitones) noexcept
{
    std::string_view token = trimText (line);
    token = token.substr (0, token.find_first_of (" \t"));
    if (token.empty())
        return false;

    double pitch = 0.0;
    if (token.find ('.') != std::string_view::npos)
    {
        double cents = 0.0;
        if (! leadingNumber (token, cents))
            return false;
        pitch = cents * 0.01;
    }
    else
    {
        const auto slash = token.find ('/');
        long long numerator = 0, denominator = 1;
        if (! leadingInteger (token.substr (0, slash), numerator))
            return false;
        if (slash != std::string_view::npos && ! leadingInteger (token.substr (slash + 1), denominator))
            return false;
        if (numerator <= 0 || denominator <= 0)
            return false;
        pitch = 12.0 * std::log2 (static_cast<double> (numerator) / static_cast<double> (denominator));
    }

    const auto result = static_cast<float> (pitch);
    if (! std::isfinite (result) || std::abs (result) > maxTuningSemitones)
        return false;
    semitones = result;
    return true;
}

bool parseScalaText (std::string_view text, TuningBlock& block, juce::String& message)
{
    const auto lines = splitLines (text);
    std::size_t index = 0;
    std::string_view line;

    if (! nextContentLine (lines, index, line)) // the description
    {
        message = "empty file";
        return false;
    }
    if (! nextContentLine (lines, index, line))
    {
        message = "no note count";
        return false;
    }
    long long countValue = 0;
    if (! leadingInteger (trimText (line), countValue))
        countValue = 0;
    if (countValue <= 0)
    {
        message = countMessage ("note count not 1..");
        return false;
    }
    if (countValue > maxScalaNotes)
    {
        message = countMessage ("more than ", " notes");
        return false;
    }
    const int count = static_cast<int> (countValue);

    float values[maxScalaNotes] {};
    int collected = 0;
    while (collected < count)
    {
        if (! nextContentLine (lines, index, line))
        {
            message = "fewer values than the count";
            return false;
        }
        const std::string_view trimmed = trimText (line);
        if (trimmed.empty())
            continue;
        if (! parsePitchLine (trimmed, values[collected]))
        {
            message = "bad value: " + juce::String::fromUTF8 (trimmed.data(), static_cast<int> (trimmed.size()));
            return false;
        }
        ++collected;
    }

    const float period = values[count - 1];
    if (! (period > 0.01f))
    {
        message = "the period must be above 1/1";
        return false;
    }

    TuningBlock parsed;
    parsed.noteCount = count;
    parsed.period = period;
    parsed.pitches[0] = 0.0f;
    for (int i = 1; i < count; ++i)
        parsed.pitches[i] = values[i - 1];
    parsed.keyMapped = false;
    std::memcpy (parsed.name, block.name, sizeof (parsed.name));
    block = parsed;
    return true;
}

bool parseTunText (std::string_view text, TuningBlock& block, juce::String& message)
{
    enum Section
    {
        none = -1,
        exact = 0,
        plain = 1
    };
    float cents[2][128] {};
    bool given[2][128] {};
    int givenCount[2] {};
    Section section = none;

    for (const std::string& rawLine : splitLines (text))
    {
        const std::string_view line = trimText (rawLine);
        if (line.empty() || line.front() == ';' || line.front() == '/')
            continue;
        const std::string lower = lowerAscii (line);
        if (lower.front() == '[')
        {
            if (lower.size() >= 14 && startsWith (lower, "[exact tuning]"))
                section = exact;
            else if (lower.size() >= 8 && startsWith (lower, "[tuning]"))
                section = plain;
            else
                section = none;
            continue;
        }
        if (section == none || lower.size() < 4 || ! startsWith (lower, "note"))
            continue;
        const auto equals = lower.find ('=');
        if (equals == std::string::npos)
            continue;

        long long key = 0;
        if (! leadingInteger (trimText (std::string_view (lower).substr (4, equals - 4)), key) || key < 0 || key > 127)
            continue;
        double value = 0.0;
        if (! leadingNumber (trimText (std::string_view (lower).substr (equals + 1)), value)
            || ! std::isfinite (static_cast<float> (value)) || ! (std::abs (value * 0.01) <= maxTuningSemitones))
            continue;

        cents[section][key] = static_cast<float> (value);
        if (! given[section][key])
        {
            given[section][key] = true;
            ++givenCount[section];
        }
    }

    if (givenCount[exact] < 2 && givenCount[plain] < 2)
    {
        message = "no [Exact Tuning] or [Tuning] notes";
        return false;
    }
    const int use = givenCount[exact] >= 2 ? exact : plain;

    TuningBlock parsed;
    parsed.noteCount = 128;
    parsed.period = 12.0f;
    parsed.keyMapped = true;
    for (int key = 0; key < 128; ++key)
        parsed.pitches[key] = given[use][key] ? 0.01f * cents[use][key] : static_cast<float> (key);
    std::memcpy (parsed.name, block.name, sizeof (parsed.name));
    block = parsed;
    return true;
}

bool parseTuningFile (const juce::String& fileName, const juce::String& text, TuningBlock& block, juce::String& message)
{
    return parseTuningFileBytes (fileName, text.toStdString(), block, message);
}

bool parseTuningFileBytes (const juce::String& fileName, std::string_view body, TuningBlock& block,
                           juce::String& message)
{
    const std::string name = fileName.toStdString();
    const auto dot = name.rfind ('.');
    const std::string extension =
        dot == std::string::npos ? std::string() : lowerAscii (std::string_view (name).substr (dot));
    const bool isTun = extension == ".tun";
    if (! isTun && extension != ".scl" && extension != ".ascl")
    {
        message = "not a .scl, .ascl or .tun file";
        return false;
    }
    if (body.size() > maxTuningTextBytes)
    {
        message = "file too large";
        return false;
    }

    TuningBlock parsed = block;
    if (! (isTun ? parseTunText (body, parsed, message) : parseScalaText (body, parsed, message)))
        return false;

    std::string_view baseName = std::string_view (name).substr (0, dot);
    const auto slash = baseName.find_last_of ("/\\");
    if (slash != std::string_view::npos)
        baseName.remove_prefix (slash + 1);
    storeName (parsed, baseName);
    block = parsed;
    return true;
}

float tunedPitch (const TuningBlock& block, int note, int root) noexcept
{
    const long long d = static_cast<long long> (note) - root;
    if (block.keyMapped)
    {
        // Fold the key into 0..127 in whole octaves (no stepping loop).
        long long key = d + 60;
        long long octaves = 0;
        if (key > 127)
            octaves = (key - 127 + 11) / 12;
        else if (key < 0)
            octaves = -((-key + 11) / 12);
        key -= 12 * octaves;
        return block.pitches[key] - block.pitches[60] + static_cast<float> (root)
               + 12.0f * static_cast<float> (octaves);
    }

    const long long steps = block.noteCount > 0 ? std::min (block.noteCount, 128) : 12;
    long long octave = d / steps;
    if (d % steps != 0 && d < 0)
        --octave;
    const long long index = d - steps * octave;
    return block.pitches[index] + static_cast<float> (octave) * block.period + static_cast<float> (root);
}

float tunedPitchFraction (const TuningBlock& block, float pitch, int root) noexcept
{
    if (! std::isfinite (pitch))
        return pitch;
    const int n = harmony::roundToInt (pitch);
    return tunedPitch (block, n, root) + (pitch - static_cast<float> (n));
}

float retunePitch (const TuningBlock& block, float pitch, float referencePitch, int root) noexcept
{
    if (! std::isfinite (pitch) || ! std::isfinite (referencePitch))
        return pitch;
    const int n = harmony::roundToInt (pitch);
    const float fraction = pitch - static_cast<float> (n);
    if (block.keyMapped || block.noteCount == 12)
        return tunedPitch (block, n, root) + fraction;

    const int m = harmony::roundToInt (referencePitch);
    const float d = static_cast<float> (static_cast<long long> (n) - m);
    const float P = (block.period > 0.01f && std::isfinite (block.period)) ? block.period : 12.0f;
    const int s = block.noteCount > 0 ? std::min (block.noteCount, 128) : 12;
    const float c = std::floor (d / P);

    // The nearest step of the tuning to the interval, one period either side.
    float best = d;
    float bestDistance = 1.0e9f;
    for (int j = -1; j <= 1; ++j)
        for (int i = 0; i < s; ++i)
        {
            const float candidate = (c + static_cast<float> (j)) * P + block.pitches[i];
            const float distance = std::abs (candidate - d);
            if (distance < bestDistance)
            {
                bestDistance = distance;
                best = candidate;
            }
        }
    return tunedPitch (block, m, root) + best + fraction;
}
} // namespace granular::tuning
