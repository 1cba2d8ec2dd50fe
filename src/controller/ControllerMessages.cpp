/*
 * Builds the messages sent to the device, recognises its handshake answers, turns incoming MIDI
 * into InputEvents and reduces Unicode text to the device's display bytes. Device-specific SysEx
 * goes through makeDeviceSysEx, which puts one header in front and masks the bytes that follow to
 * seven bits. Text should pass through toDisplayText before makeDisplayTextMessage, which masks
 * bytes but neither translates nor shortens them. No function here keeps state between calls.
 */
#include "controller/ControllerMessages.h"

namespace granular::lc3
{
namespace
{
// isHandshakeAnswer looks for the same five bytes after 0xf0, so the two must change together.
constexpr juce::uint8 sysExHeader[] = { 0x00, 0x20, 0x29, 0x02, 0x16 };

juce::MidiMessage makeDeviceSysEx (std::initializer_list<int> body, const std::string& tail = {})
{
    juce::MemoryBlock data;
    data.append (sysExHeader, sizeof (sysExHeader));
    for (auto byte : body)
    {
        // A data byte with its top bit set would read as a status byte and break off the SysEx,
        // hence the masks here and below.
        const auto b = static_cast<juce::uint8> (byte & 0x7f);
        data.append (&b, 1);
    }
    for (auto c : tail)
    {
        const auto b = static_cast<juce::uint8> (static_cast<unsigned char> (c) & 0x7f);
        data.append (&b, 1);
    }
    // JUCE adds the 0xf0 and 0xf7 around the data, so neither may be in it.
    return juce::MidiMessage::createSysExMessage (data.getData(), static_cast<int> (data.getSize()));
}

void appendText (std::string& out, const char* text) { out += text; }
} // namespace

juce::MidiMessage makeDawModeMessage (bool on) { return makeDeviceSysEx ({ 0x02, on ? 0x7f : 0x00 }); }

juce::MidiMessage makeDisplayModeMessage (int target, int mode) { return makeDeviceSysEx ({ 0x04, target, mode }); }

juce::MidiMessage makeDisplayTextMessage (int target, int line, const std::string& deviceText)
{
    return makeDeviceSysEx ({ 0x06, target, line }, deviceText);
}

juce::MidiMessage makeLedMessage (int controller, int value)
{
    // A control change on channel 1. The controller number wraps under its mask but the value is
    // clamped: 200 becomes 127, not 72.
    return juce::MidiMessage (0xb0, controller & 0x7f, juce::jlimit (0, 127, value));
}

juce::MidiMessage makeEncoderRowMessage (int row) { return juce::MidiMessage (0xb6, row == 0 ? 0x45 : 0x48, 0x7f); }

juce::MidiMessage makeIdentityRequest()
{
    // The standard universal identity request: 0x7f addresses any device. The reply carries 06 02
    // in place of 06 01, which isHandshakeAnswer tests for.
    const juce::uint8 body[] = { 0x7e, 0x7f, 0x06, 0x01 };
    return juce::MidiMessage::createSysExMessage (body, static_cast<int> (sizeof (body)));
}

bool isHandshakeAnswer (const juce::uint8* data, int size)
{
    if (data == nullptr || size < 3)
        return false;
    if (data[0] == 0xb6 && data[1] == 0x1e)
        return true;
    if (data[0] != 0xf0)
        return false;
    // The size test stands first, so data[5] is read only when at least six bytes are there.
    if (size >= 6 && data[1] == 0x00 && data[2] == 0x20 && data[3] == 0x29 && data[4] == 0x02 && data[5] == 0x16)
        return true;
    // An identity reply. data[2] is the answering device's own ID, which can vary, so it is not
    // compared.
    return size >= 8 && data[1] == 0x7e && data[3] == 0x06 && data[4] == 0x02 && data[5] == 0x00 && data[6] == 0x20
           && data[7] == 0x29;
}

InputEvent decodeInput (const juce::MidiMessage& message)
{
    InputEvent event;
    if (message.isSysEx())
    {
        event.type = InputType::foreign;
        return event;
    }
    // Notes, pitch bend and the like keep the type none, while a controller on a channel without a
    // mapping becomes foreign.
    if (! message.isController())
        return event;

    const int channel = message.getChannel();
    const int number = message.getControllerNumber() & 0x7f;
    const int value = message.getControllerValue() & 0x7f;
    event.value = value;
    event.pressed = value != 0;

    auto set = [&event] (InputType type, int index = -1)
    {
        event.type = type;
        event.index = index;
        return event;
    };

    // getChannel counts from 1: case 16 is status byte 0xbf, case 7 is 0xb6 and case 1 is 0xb0.
    switch (channel)
    {
        case 16:
            if (number >= 77 && number <= 92)
            {
                // 64 means no movement: a value of 67 gives +3, 62 gives -2.
                event.delta = value - 64;
                return set (InputType::relativeEncoder, number - 77);
            }
            if (number >= 13 && number <= 28)
                return set (InputType::absoluteEncoder, number - 13);
            return set (InputType::foreign);
        case 7:
            if (number == 63)
                return set (InputType::shift);
            if (number == 30)
                return set (InputType::layout);
            return set (InputType::foreign);
        case 1:
            if (number >= 37 && number <= 44)
                return set (InputType::trackButton, number - 37);
            // Both button sets map to 0..7, so controllers 38 and 46 are both track button 1.
            if (number >= 45 && number <= 52)
                return set (InputType::trackButton, number - 45);
            if (number == previousTrackButton)
                return set (InputType::previousTrack);
            if (number == nextTrackButton)
                return set (InputType::nextTrack);
            if (number == pageLeftButton)
                return set (InputType::pageLeft);
            if (number == pageRightButton)
                return set (InputType::pageRight);
            // Here the index is the raw controller number, not a position counted from 0.
            return set (InputType::otherButton, number);
        default: return set (InputType::foreign);
    }
}

char foldLatinLetter (juce::juce_wchar c)
{
    // One letter for each code point from 0xe0 to 0xff. The slash only fills the place of the
    // division sign 0xf7, which never gets looked up, so that the letters after it stay aligned.
    static constexpr char table[] = "aaaaaaaceeeeiiiidnooooo/ouuuuyty";
    if (c >= 0xe0 && c <= 0xff && c != 0xf7)
        return table[c - 0xe0];
    // Capitals lie 0x20 below small letters in both Latin-1 and ASCII, so one table serves both:
    // 0xc9 gives index 9, 'e', and then 'E'. The range stops at 0xde because 0xdf is a small
    // letter; it ends up as 0.
    if (c >= 0xc0 && c <= 0xde && c != 0xd7)
        return static_cast<char> (table[c - 0xc0] - 0x20);
    switch (c)
    {
        case 0x104: return 'A';
        case 0x105: return 'a';
        case 0x10c: return 'C';
        case 0x10d: return 'c';
        case 0x116:
        case 0x118: return 'E';
        case 0x117:
        case 0x119: return 'e';
        case 0x12e: return 'I';
        case 0x12f: return 'i';
        case 0x160: return 'S';
        case 0x161: return 's';
        case 0x16a:
        case 0x172: return 'U';
        case 0x16b:
        case 0x173: return 'u';
        case 0x17d: return 'Z';
        case 0x17e: return 'z';
        default: return 0;
    }
}

std::string toDisplayText (const juce::String& text)
{
    std::string out;
    // The length is tested before each character, and one character can add three bytes: 19 bytes
    // plus "1/4" make 22, which the cut after the loop brings back to 20.
    for (auto p = text.getCharPointer(); ! p.isEmpty() && static_cast<int> (out.size()) < maxDisplayBytes;)
    {
        const juce::juce_wchar c = p.getAndAdvance();
        if (c >= 0x20 && c <= 0x7e)
            out += static_cast<char> (c);
        else if (c == 0xb0)
            appendText (out, "o");
        else if (c == 0xb5 || c == 0x3bc)
            appendText (out, "u");
        else if (c == 0xbc)
            appendText (out, "1/4");
        else if (c == 0xbd)
            appendText (out, "1/2");
        else if (c == 0xd7)
            appendText (out, "x");
        else if ((c >= 0xc0 && c <= 0xd6) || (c >= 0xd8 && c <= 0x17f))
        {
            const char folded = foldLatinLetter (c);
            out += folded != 0 ? folded : '?';
        }
        else if (c == 0x2013 || c == 0x2014 || c == 0x2212)
            appendText (out, "-");
        else if (c == 0x2026)
            appendText (out, "...");
        else if (c == 0x2190)
            appendText (out, "<");
        else if (c == 0x2192)
            appendText (out, ">");
        else if (c == 0x266d)
            out += '\x1d';
        else if (c == 0x266f)
            appendText (out, "#");
        else if (c == 0xa0 || c == 0x2009 || c == 0x202f)
            appendText (out, " ");
        else
            appendText (out, "?");
    }
    if (static_cast<int> (out.size()) > maxDisplayBytes)
        out.resize (maxDisplayBytes);
    return out;
}
} // namespace granular::lc3
