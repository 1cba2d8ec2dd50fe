/*
 * Checks the controller protocol in both directions against literal bytes. Outgoing builders are
 * compared byte by byte, then incoming data is tested for handshake replies and decoded into typed
 * events. The last two tests cover turning Unicode text into the display's limited characters.
 * Most tests are tables of cases, so new behaviour is usually covered by adding a row.
 */
#include "controller/ControllerMessages.h"

#include <gtest/gtest.h>

#include <vector>

using namespace granular::lc3;

namespace
{
// Includes the F0 and F7 framing bytes, so the whole message is compared and not just its payload.
std::vector<int> bytesOf (const juce::MidiMessage& m)
{
    std::vector<int> out;
    for (int i = 0; i < m.getRawDataSize(); ++i)
        out.push_back (m.getRawData()[i]);
    return out;
}

// Needed for text with bytes above 127, which a juce::String built straight from a char pointer
// does not read as UTF-8.
juce::String utf8 (const char* text) { return juce::String::fromUTF8 (text); }
} // namespace

TEST (ControllerMessages, OutgoingBytes)
{
    using V = std::vector<int>;
    // On and off differ in the last data byte alone, 0x7F against 0x00.
    EXPECT_EQ (bytesOf (makeDawModeMessage (true)), (V { 0xF0, 0x00, 0x20, 0x29, 0x02, 0x16, 0x02, 0x7F, 0xF7 }));
    EXPECT_EQ (bytesOf (makeDawModeMessage (false)), (V { 0xF0, 0x00, 0x20, 0x29, 0x02, 0x16, 0x02, 0x00, 0xF7 }));
    EXPECT_EQ (bytesOf (makeDisplayModeMessage (53, 0x1F)),
               (V { 0xF0, 0x00, 0x20, 0x29, 0x02, 0x16, 0x04, 53, 0x1F, 0xF7 }));
    EXPECT_EQ (bytesOf (makeDisplayTextMessage (13, 1, "Hi")),
               (V { 0xF0, 0x00, 0x20, 0x29, 0x02, 0x16, 0x06, 13, 1, 'H', 'i', 0xF7 }));
    // Empty text still gives a complete message: F0, five header bytes, the command, target and
    // field, then F7, which makes 10.
    EXPECT_EQ (makeDisplayTextMessage (54, 0, "").getRawDataSize(), 10);
    // LED values are clamped to 0 to 127, so 300 becomes 127 and not its low seven bits, 44.
    EXPECT_EQ (bytesOf (makeLedMessage (13, 300)), (V { 0xB0, 13, 127 }));
    EXPECT_EQ (bytesOf (makeLedMessage (13, -4)), (V { 0xB0, 13, 0 }));
    // Sent as a control change on channel 7; the row selects the controller number.
    EXPECT_EQ (bytesOf (makeEncoderRowMessage (0)), (V { 0xB6, 0x45, 0x7F }));
    EXPECT_EQ (bytesOf (makeEncoderRowMessage (1)), (V { 0xB6, 0x48, 0x7F }));
    // The standard MIDI identity request, with 0x7F addressing all devices.
    EXPECT_EQ (bytesOf (makeIdentityRequest()), (V { 0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7 }));
    // data bytes are masked before they are written
    EXPECT_EQ (bytesOf (makeDisplayModeMessage (0x1B5, 0x80)),
               (V { 0xF0, 0x00, 0x20, 0x29, 0x02, 0x16, 0x04, 0x35, 0x00, 0xF7 }));
}

TEST (ControllerMessages, HandshakeAnswersAreLengthChecked)
{
    struct Case
    {
        std::vector<juce::uint8> bytes;
        bool answer;
    };
    // Three kinds of reply count, and each is followed by the same bytes cut one short, which must
    // fail. The row with 0x21 has the full length but a wrong maker id.
    const Case cases[] = {
        { { 0xB6, 0x1E, 0x01 }, true },
        { { 0xB6, 0x1E }, false },
        { { 0xF0, 0x00, 0x20, 0x29, 0x02, 0x16 }, true },
        { { 0xF0, 0x00, 0x20, 0x29, 0x02 }, false },
        { { 0xF0, 0x7E, 0x10, 0x06, 0x02, 0x00, 0x20, 0x29 }, true }, // device id not tested
        { { 0xF0, 0x7E, 0x10, 0x06, 0x02, 0x00, 0x20 }, false },
        { { 0xF0, 0x7E, 0x10, 0x06, 0x02, 0x00, 0x21, 0x29 }, false },
        { { 0x90, 0x3C, 0x40 }, false },
    };
    for (const auto& c : cases)
        EXPECT_EQ (isHandshakeAnswer (c.bytes.data(), (int) c.bytes.size()), c.answer);
    // A null pointer must be refused even when the length claims enough bytes.
    EXPECT_FALSE (isHandshakeAnswer (nullptr, 8));
}

TEST (ControllerMessages, DecodesInput)
{
    struct Case
    {
        juce::MidiMessage message;
        InputType type;
        int index;
        int value;
        int delta;
        bool pressed;
    };
    // Channel and controller number together decide the type: controller 30 is layout on channel 7
    // but an ordinary button on channel 1. Relative encoders start at 77, so 80 has index 3, and
    // their delta is the value minus 64: 63 gives -1. Track buttons 37 and 52 give 0 and 7, while
    // an ordinary button keeps its controller number as index. In these rows pressed means a value
    // above zero.
    const Case cases[] = {
        { juce::MidiMessage::controllerEvent (16, 77, 64), InputType::relativeEncoder, 0, 64, 0, true },
        { juce::MidiMessage::controllerEvent (16, 78, 65), InputType::relativeEncoder, 1, 65, 1, true },
        { juce::MidiMessage::controllerEvent (16, 92, 63), InputType::relativeEncoder, 15, 63, -1, true },
        { juce::MidiMessage::controllerEvent (16, 80, 0), InputType::relativeEncoder, 3, 0, -64, false },
        { juce::MidiMessage::controllerEvent (16, 13, 90), InputType::absoluteEncoder, 0, 90, 0, true },
        { juce::MidiMessage::controllerEvent (16, 40, 1), InputType::foreign, -1, 1, 0, true },
        { juce::MidiMessage::controllerEvent (7, 63, 127), InputType::shift, -1, 127, 0, true },
        { juce::MidiMessage::controllerEvent (7, 30, 2), InputType::layout, -1, 2, 0, true },
        { juce::MidiMessage::controllerEvent (7, 31, 2), InputType::foreign, -1, 2, 0, true },
        { juce::MidiMessage::controllerEvent (1, 30, 127), InputType::otherButton, 30, 127, 0, true },
        { juce::MidiMessage::controllerEvent (1, 37, 127), InputType::trackButton, 0, 127, 0, true },
        { juce::MidiMessage::controllerEvent (1, 52, 0), InputType::trackButton, 7, 0, 0, false },
        { juce::MidiMessage::controllerEvent (1, 103, 127), InputType::previousTrack, -1, 127, 0, true },
        { juce::MidiMessage::controllerEvent (1, 102, 127), InputType::nextTrack, -1, 127, 0, true },
        { juce::MidiMessage::controllerEvent (1, 106, 127), InputType::pageLeft, -1, 127, 0, true },
        { juce::MidiMessage::controllerEvent (1, 107, 127), InputType::pageRight, -1, 127, 0, true },
        { juce::MidiMessage::controllerEvent (3, 10, 5), InputType::foreign, -1, 5, 0, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.message.getDescription().toStdString());
        const auto event = decodeInput (c.message);
        EXPECT_EQ (event.type, c.type);
        EXPECT_EQ (event.index, c.index);
        EXPECT_EQ (event.value, c.value);
        EXPECT_EQ (event.delta, c.delta);
        EXPECT_EQ (event.pressed, c.pressed);
    }
    // A note is ignored as none, while an unrelated SysEx message is reported as foreign.
    EXPECT_EQ (decodeInput (juce::MidiMessage::noteOn (16, 60, (juce::uint8) 100)).type, InputType::none);
    // The framing bytes are left out because createSysExMessage() adds them.
    const juce::uint8 sysex[] = { 0x00, 0x20, 0x29 };
    EXPECT_EQ (decodeInput (juce::MidiMessage::createSysExMessage (sysex, 3)).type, InputType::foreign);
}

TEST (ControllerMessages, DisplayText)
{
    struct Case
    {
        juce::String text;
        std::string bytes;
    };
    // Some literals are split because a hex escape takes in every hex digit after it: "\x9f"
    // followed directly by "e" would be read as one number. A character without a replacement
    // becomes one question mark, however many bytes it had. Replacements may be longer than one
    // character, as with the half sign giving "1/2". Output stops at 20 characters, which the last
    // two rows test at and beyond the limit.
    const Case cases[] = {
        { "Grain Size 80 ms", "Grain Size 80 ms" },
        { utf8 ("Gro\xc3\x9f"
                "e"),
          "Gro?e" },
        { utf8 ("\xc4\x84\xc5\xbeuolas"), "Azuolas" },
        { utf8 ("\xe2\x88\x92"
                "3 dB"),
          "-3 dB" },
        { utf8 ("B\xe2\x99\xad"), std::string ("B\x1d") },
        { utf8 ("C\xe2\x99\xaf 4\xc2\xb0 \xc2\xb5s \xc2\xbd\xc3\x97"), "C# 4o us 1/2x" },
        { utf8 ("\xc3\x89t\xc3\xa9 \xc3\xb7"), "Ete ?" },
        { utf8 ("a\xe2\x86\x92"
                "b\xe2\x86\x90"
                "c\xe2\x80\x94"
                "d\xc2\xa0"
                "e"),
          "a>b<c-d e" },
        { utf8 ("tab\there"), "tab?here" },
        { utf8 ("\xe4\xb8\xad"), "?" },
        { "", "" },
        { "0123456789012345678" + utf8 ("\xe2\x80\xa6"), "0123456789012345678." },
        { "abcdefghijklmnopqrstuvwxyz", "abcdefghijklmnopqrst" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text.toStdString());
        EXPECT_EQ (toDisplayText (c.text), c.bytes);
    }
}

TEST (ControllerMessages, FoldsLatinLetters)
{
    // Zero means that there is no folded letter. That includes plain 'A' (0x41), so a caller must
    // deal with ASCII itself, and the multiply and divide signs, which sit among the accented
    // letters. Case is kept: 0xC0 gives 'A' and 0xE0 gives 'a'.
    const std::pair<juce::juce_wchar, char> cases[] = {
        { 0xE0, 'a' }, { 0xE7, 'c' }, { 0xF1, 'n' },  { 0xF8, 'o' },  { 0xFE, 't' },  { 0xFF, 'y' }, { 0xC0, 'A' },
        { 0xD8, 'O' }, { 0xDE, 'T' }, { 0x104, 'A' }, { 0x119, 'e' }, { 0x17E, 'z' }, { 0xF7, 0 },   { 0xD7, 0 },
        { 0xDF, 0 },   { 0x100, 0 },  { 0x103, 0 },   { 0x141, 0 },   { 0x41, 0 },
    };
    // The cast makes a failing code point print as a hex number.
    for (const auto& [codePoint, letter] : cases)
        EXPECT_EQ (foldLatinLetter (codePoint), letter) << std::hex << (int) codePoint;
}
