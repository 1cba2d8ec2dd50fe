#pragma once

#include <JuceHeader.h>

#include <string>

// Every message exchanged with a Launch Control 3 in its DAW mode, the device's
// display character set and the decoding of incoming controller messages.
namespace granular::lc3
{
// LED and display numbers on the device.
constexpr int firstEncoderNumber = 13; // encoders 0..15: LED and display 13..28
constexpr int firstTrackButton = 37; // track buttons 0..7, first set
constexpr int secondTrackButton = 45; // track buttons 0..7, second set
constexpr int pageDisplayTarget = 53;
constexpr int messageDisplayTarget = 54;
constexpr int nextTrackButton = 102;
constexpr int previousTrackButton = 103;
constexpr int pageLeftButton = 106;
constexpr int pageRightButton = 107;
constexpr int maxDisplayBytes = 20;

juce::MidiMessage makeDawModeMessage (bool on);
juce::MidiMessage makeDisplayModeMessage (int target, int mode);
juce::MidiMessage makeDisplayTextMessage (int target, int line, const std::string& deviceText);
juce::MidiMessage makeLedMessage (int controller, int value);
juce::MidiMessage makeEncoderRowMessage (int row);
juce::MidiMessage makeIdentityRequest();

// True for the messages that answer the DAW-mode handshake. Works on raw bytes
// because it runs on the MIDI thread; every index is checked against the size.
bool isHandshakeAnswer (const juce::uint8* data, int size);

enum class InputType
{
    none,
    relativeEncoder,
    absoluteEncoder,
    shift,
    layout,
    trackButton,
    previousTrack,
    nextTrack,
    pageLeft,
    pageRight,
    otherButton,
    foreign
};

struct InputEvent
{
    InputType type = InputType::none;
    int index = -1;
    int value = 0; // the controller value
    int delta = 0; // relative encoders: value - 64
    bool pressed = false;
};

InputEvent decodeInput (const juce::MidiMessage& message);

// Converts any text to at most 20 device display bytes.
std::string toDisplayText (const juce::String& text);
// An accented Latin letter folded to its plain ASCII letter, or 0.
char foldLatinLetter (juce::juce_wchar codePoint);
} // namespace granular::lc3
