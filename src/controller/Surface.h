#pragma once

#include "controller/ControllerInterfaces.h"
#include "controller/ControllerMessages.h"

#include <array>
#include <deque>
#include <map>
#include <set>
#include <string>
#include <utility>

namespace granular::lc3
{
// The protocol core of the controller link: what the program knows of the
// device's state, which control sits on which of the 16 encoders, the feedback
// that keeps the device in step with the editor, and what the device's input
// does. It only appends to `outgoing`; the device link sends that queue.
// Every LED value, display mode and display line is cached, so steady-state
// refreshes send nothing. Message thread only.
class Surface
{
public:
    static constexpr int numEncoders = 16;

    Surface (Io& io, Host& host);

    // Feedback
    void setLed (int controller, int value);
    void setDisplayMode (int target, int mode);
    void setDisplayText (int target, int line, const juce::String& text);
    void showMessage (const juce::String& line0, const juce::String& line1);
    void assignControls();
    void refreshButtonLeds();
    void refreshPageDisplay();
    void refreshValueTexts();
    void refreshAll (bool clearCaches);

    // Input and navigation
    void handleMessage (const juce::MidiMessage& message);
    void turnEncoder (int encoder, int delta);
    void resetEncoders();
    void stepTarget (int start, int direction);
    void jumpTargetGroup (int direction);
    void followEditorTarget (int target, int controlIndex);

    int pageCount() const { return (static_cast<int> (controls.size()) + 15) / 16; }
    int lastPage() const { return juce::jmax (1, pageCount()) - 1; }

    Io* io;
    Host* host;
    bool enabled = false;
    int layout = 1;
    bool shift = false;
    bool sends = false;
    int target = 0;
    int page = 0;
    ControlList controls;
    std::array<std::unique_ptr<Control>, numEncoders> mixerControls;
    std::array<Control*, numEncoders> assigned {};
    std::array<double, numEncoders> steeredValue {};
    std::array<double, numEncoders> lastReadValue {};
    std::array<int, numEncoders> stepTicks {};
    std::array<bool, numEncoders> valueKnown {};
    std::array<bool, numEncoders> textDirty {};
    std::array<int, numEncoders> lastAbsolute {};
    std::array<int, 2> lastRowMessage {};
    int tick = 0;
    std::set<int> reportedControllers;
    int lastTrack = -1;
    int refreshCountdown = 0;
    std::deque<juce::MidiMessage> outgoing;
    std::map<int, int> ledCache;
    std::map<std::pair<int, int>, std::string> textCache;
    std::map<int, int> modeCache;

private:
    void reassignAndRefresh();
    void clampPage();
    void handleButtonEvent (const InputEvent& event);
};
} // namespace granular::lc3
