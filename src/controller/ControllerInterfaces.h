#pragma once

#include <JuceHeader.h>

#include <memory>
#include <vector>

// The controller link meets the editor only at these three interfaces: the
// device-facing half knows the Launch Control 3 and nothing of the editor, the
// editor-facing half knows the editor and nothing of MIDI. Message thread only.
namespace granular::lc3
{
// Name, group and colour of one controller target (an editor section or a
// modulation-matrix page).
struct TargetInfo
{
    juce::String name;
    int kind = 0; // 0 main cards, 1 FX page cards, 2 modulation views; only compared
    int colour = 3; // device palette index the target's encoders are lit with
};

// One value an encoder can drive.
class Control
{
public:
    virtual ~Control() = default;
    virtual juce::String getName() const = 0;
    virtual juce::String getShortName() const = 0;
    virtual juce::String getId() const = 0;
    virtual double getValue() const = 0;
    // Implementations clamp to 0..1 and apply the value as a user change.
    virtual void setValue (double value) = 0;
    virtual juce::String getValueText() const = 0;
    // 2..64 for a stepped control, 0 for a continuous one.
    virtual int getNumSteps() const = 0;
};

// Entry page * 16 + e drives encoder e; a null entry keeps an encoder empty.
using ControlList = std::vector<std::unique_ptr<Control>>;

// What the protocol core may ask of, and do to, the editor.
class Host
{
public:
    virtual ~Host() = default;
    virtual int getNumTracks() const = 0;
    virtual int getCurrentTrack() const = 0;
    virtual void selectTrack (int track) = 0;
    virtual int getNumTargets() const = 0;
    virtual TargetInfo getTargetInfo (int target) const = 0;
    virtual ControlList activateTarget (int target) = 0;
    virtual ControlList createTargetControls (int target) = 0;
    virtual void showTargetFrame (int target) = 0;
    virtual std::unique_ptr<Control> createMixerControl (int encoder, bool sends) = 0;
    virtual int getTargetForButton (int button) const = 0;
};

// The way out to the device: hands over one complete message, never blocks
// for long, and may drop it when no output is open.
class Io
{
public:
    virtual ~Io() = default;
    virtual void send (const juce::MidiMessage& message) = 0;
};

// Two control lists are the same when their keys match position by position.
inline juce::String controlKey (const Control* control)
{
    return control != nullptr ? control->getId() + "|" + control->getName() : juce::String();
}
} // namespace granular::lc3
