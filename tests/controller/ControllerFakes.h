/*
 * Stands in for the hardware output, the host and its controls, so that controller code can run
 * without a device or plugin. Calls that change something are logged in plain vectors, which a
 * test reads afterwards. The test fills the host's targets first, because target names, kinds,
 * colours and control lists are all derived from them.
 */
#pragma once

#include "controller/ControllerInterfaces.h"

#include <vector>

// A host and controls over plain values, for the controller link's tests.
namespace
{
using namespace granular::lc3;

// Keeps a copy of each outgoing message in sending order.
struct FakeIo : Io
{
    std::vector<juce::MidiMessage> sent;
    void send (const juce::MidiMessage& m) override { sent.push_back (m); }
};

// A control over a plain value; stepped controls snap like a choice parameter.
struct FakeControl : Control
{
    // With storage given, reads and writes go to the caller's variable, which must outlive the
    // control. Otherwise the control uses its own value, which starts at 0.
    FakeControl (juce::String nameToUse, int stepsToUse = 0, double* storage = nullptr)
        : name (std::move (nameToUse))
        , steps (stepsToUse)
        , value (storage != nullptr ? storage : &own)
    {
    }
    juce::String getName() const override { return name; }
    juce::String getShortName() const override { return name.substring (0, 4); }
    juce::String getId() const override { return name.toLowerCase(); }
    double getValue() const override { return *value; }
    // Values outside 0 to 1 are clamped before they are stored.
    void setValue (double v) override { *value = juce::jlimit (0.0, 1.0, v); }
    juce::String getValueText() const override { return juce::String (*value, 3); }
    int getNumSteps() const override { return steps; }

    juce::String name;
    int steps;
    double own = 0.0;
    double* value;
};

struct FakeTarget
{
    juce::String name;
    int kind = 0;
    int colour = 41;
    int numControls = 0;
};

struct FakeHost : Host
{
    int getNumTracks() const override { return 4; }
    int getCurrentTrack() const override { return currentTrack; }
    // Each request is logged, even one out of range. Asking for track 7 adds 7 to the log and
    // leaves the current track alone.
    void selectTrack (int t) override
    {
        if (t >= 0 && t < 4)
            currentTrack = t;
        selected.push_back (t);
    }
    int getNumTargets() const override { return (int) targets.size(); }
    TargetInfo getTargetInfo (int t) const override
    {
        // An unknown target gives an empty name, kind 0 and colour 3, which differs from the
        // default target colour of 41.
        if (t < 0 || t >= (int) targets.size())
            return { {}, 0, 3 };
        return { targets[(size_t) t].name, targets[(size_t) t].kind, targets[(size_t) t].colour };
    }
    // Logs the target and then builds the same list as createTargetControls(), which logs nothing.
    // A test can thus tell activating a target from merely reading its controls.
    ControlList activateTarget (int t) override
    {
        activated.push_back (t);
        return createTargetControls (t);
    }
    ControlList createTargetControls (int t) override
    {
        ControlList list;
        // Controls are built anew on each call and start at 0, so values do not carry over. A
        // target named "Osc" with two controls gives "Osc0" and "Osc1"; an unknown target gives an
        // empty list.
        if (t >= 0 && t < (int) targets.size())
            for (int i = 0; i < targets[(size_t) t].numControls; ++i)
                list.push_back (std::make_unique<FakeControl> (targets[(size_t) t].name + juce::String (i)));
        return list;
    }
    void showTargetFrame (int t) override { frames.push_back (t); }
    std::unique_ptr<Control> createMixerControl (int encoder, bool sends) override
    {
        // Encoders 0 to 3 are sends in send mode, and 0 to 7 are pans otherwise. Encoders 8 to 12
        // are volumes in both modes. The rest have no control, such as encoder 5 in send mode.
        if (sends ? encoder < 4 : encoder < 8)
            return std::make_unique<FakeControl> ((sends ? "Send " : "Pan ") + juce::String (encoder));
        if (encoder >= 8 && encoder < 13)
            return std::make_unique<FakeControl> ("Vol " + juce::String (encoder));
        return nullptr;
    }
    // The first three buttons map straight to targets 0 to 2, whatever the target list holds;
    // higher buttons give -1.
    int getTargetForButton (int button) const override { return button < 3 ? button : -1; }

    int currentTrack = 0;
    std::vector<FakeTarget> targets;
    std::vector<int> selected, activated, frames;
};
} // namespace
