#pragma once

#include <JuceHeader.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Tunings that replace the equal-tempered grid of the grain pitches: the
// record, the parsers for Scala (".scl", ".ascl") and ".tun" text, and the
// lookups the audio side runs per grain.
namespace granular::tuning
{
// Immutable once published: the audio side reads it through a pointer and the
// processor keeps every published record alive.
struct TuningBlock
{
    std::int32_t noteCount = 12; // steps per period; 128 for a key-mapped record
    float period = 12.0f; // period in semitones
    float pitches[128] {}; // semitones above step 0, or per MIDI key when key-mapped
    bool keyMapped = false; // pitches maps all 128 keys directly
    char name[48] {}; // zero-terminated, at most 47 bytes
};

// The built-in just-intonation record ("Just") the processor holds from
// construction.
TuningBlock makeJustTuningBlock() noexcept;

// Texts above this size are refused before any parsing.
constexpr std::size_t maxTuningTextBytes = 2097152;

// A pitch or period further than this from 0 (2^90 semitones) is a bad value:
// the lookups multiply the period by up to 2^32 periods (an int note less an
// int root) and add a pitch and the root, and must stay finite.
constexpr float maxTuningSemitones = 0x1p90f;

bool parseTuningFile (const juce::String& fileName, const juce::String& text, TuningBlock& block,
                      juce::String& message);
// The same over the file's bytes as they are (a NUL byte is just a byte).
bool parseTuningFileBytes (const juce::String& fileName, std::string_view bytes, TuningBlock& block,
                           juce::String& message);

std::string_view trimText (std::string_view text) noexcept;
// CR, LF and CR LF each end a line; a final line end starts no new line.
std::vector<std::string> splitLines (std::string_view text);
// Advances index to the next line that does not begin with "!" and returns
// it; false when the lines are used up.
bool nextContentLine (const std::vector<std::string>& lines, std::size_t& index, std::string_view& line) noexcept;
bool parsePitchLine (std::string_view line, float& semitones) noexcept;
bool parseScalaText (std::string_view text, TuningBlock& block, juce::String& message);
bool parseTunText (std::string_view text, TuningBlock& block, juce::String& message);

float tunedPitch (const TuningBlock& block, int note, int root) noexcept;
float tunedPitchFraction (const TuningBlock& block, float pitch, int root) noexcept;
float retunePitch (const TuningBlock& block, float pitch, float referencePitch, int root) noexcept;
} // namespace granular::tuning
