#pragma once

#include <JuceHeader.h>

#include "lookandfeel/SharedTimer.h"

#include <memory>
#include <vector>

namespace granular
{
class MidiClockSync;
namespace mididevices
{
class Layer;
}

// The content of the "MIDI Sync" dialog: the clock-in and clock-out settings
// of the processor's MIDI clock, two status lines and the device problems of
// the last refresh. Every change is written into the clock, stored in the
// settings file and followed by a device refresh. Polls the device lists and
// the status every 250 ms while showing. Message thread only.
class MidiSyncPanel : public juce::Component, private SharedTimer
{
public:
    struct OutputRow
    {
        juce::String identifier;
        juce::String name;
        juce::ToggleButton toggle;
        juce::ComboBox multiplier;
        juce::Slider offset;
        juce::Label offsetLabel;
        bool dragging = false; // between the slider's drag start and end
    };

    // `devices` lists the MIDI ports; null means the system's.
    explicit MidiSyncPanel (MidiClockSync& clock, mididevices::Layer* devices = nullptr);
    ~MidiSyncPanel() override;

    // Brings an open dialog to the front, or builds a panel for the clock and
    // launches it in a new "MIDI Sync" dialog window; returns the window.
    static juce::DialogWindow* showDialog (MidiClockSync& clock, juce::DialogWindow* openDialog);

    static void setupHeadingLabel (juce::Label& label, const juce::String& text);
    static void setupNoteLabel (juce::Label& label);
    static void fillMultiplierBox (juce::ComboBox& box);
    static bool sameDeviceList (const juce::Array<juce::MidiDeviceInfo>& a, const juce::Array<juce::MidiDeviceInfo>& b);

    void refreshDeviceLists();
    void rebuildDeviceRows (const juce::Array<juce::MidiDeviceInfo>& inputs,
                            const juce::Array<juce::MidiDeviceInfo>& outputs);
    void loadFromSettings();
    void saveSettings();
    void updateStatusText();
    void onSettingChanged();
    void onOffsetChanged (OutputRow& row);

    void paint (juce::Graphics&) override;
    void resized() override;
    void timerCallback() override;

    // For tests.
    int getNumRows() const noexcept { return (int) rows.size(); }
    OutputRow& getRow (int i) { return *rows[(size_t) juce::jlimit (0, juce::jmax (0, (int) rows.size() - 1), i)]; }
    juce::ToggleButton& getClockInToggle() noexcept { return clockInToggle; }
    juce::ToggleButton& getStartStopInToggle() noexcept { return startStopInToggle; }
    juce::ComboBox& getInputDeviceBox() noexcept { return inputDeviceBox; }
    juce::ComboBox& getInputMultiplierBox() noexcept { return inputMultiplierBox; }
    juce::ToggleButton& getClockOutToggle() noexcept { return clockOutToggle; }
    juce::ToggleButton& getStartStopOutToggle() noexcept { return startStopOutToggle; }
    juce::ToggleButton& getSyncTestToggle() noexcept { return syncTestToggle; }
    juce::Label& getClockInStatus() noexcept { return clockInStatus; }
    juce::Label& getClockOutStatus() noexcept { return clockOutStatus; }
    juce::Label& getNoOutputNote() noexcept { return noOutputNote; }
    int getSaveCount() const noexcept { return saveCount; }

private:
    int panelHeight() const noexcept;

    bool loading = false;
    MidiClockSync* clock;
    mididevices::Layer* devices;
    juce::Label headingOne, headingTwo, clockInStatus, clockOutStatus, deviceMessages, tempoLabel;
    juce::ToggleButton clockInToggle { "Clock In" }, startStopInToggle { "Start/Stop In" };
    juce::ComboBox inputDeviceBox, inputMultiplierBox;
    juce::ToggleButton clockOutToggle { "Clock Out" }, startStopOutToggle { "Start/Stop Out" },
        clockWhileStoppedToggle { "Clock While Stopped" }, syncTestToggle { "Sync Test" };
    juce::Label noOutputNote, syncTestNote;
    std::vector<std::unique_ptr<OutputRow>> rows;
    juce::Array<juce::MidiDeviceInfo> lastInputs, lastOutputs;
    int saveCount = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MidiSyncPanel)
};
} // namespace granular
