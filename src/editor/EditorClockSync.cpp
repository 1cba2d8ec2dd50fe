#include "editor/PluginEditor.h"

#include "midisync/MidiClockSync.h"
#include "panels/MidiSyncPanel.h"
#include "processor/PluginProcessor.h"

// The editor's side of the MIDI clock: the one "MIDI Sync" dialog, and the
// BPM knob, which follows the global tempo under Global Sync and shows the
// external clock's tempo (ignoring the mouse) while the clock input is on.
using Editor = GranularSynthAudioProcessorEditor;

// At most one dialog: an open one is raised; otherwise a fresh panel (its
// sixteen controls bound to the clock's settings, the devices and stored
// settings read, sized and polling every 250 ms) goes into a new "MIDI Sync"
// dialog that owns it, centred on the screen, closed by Escape.
void Editor::showMidiSyncDialog()
{
    midiSyncDialog =
        granular::MidiSyncPanel::showDialog (audioProcessor.getMidiClockSync(), midiSyncDialog.getComponent());
    if (auto* dialog = midiSyncDialog.getComponent())
        dialog->setVisible (true);
}

juce::String Editor::externalClockText (const granular::MidiClockSync& clock)
{
    const auto status = clock.getStatus();
    if (status.tempoLocked)
        return "EXT " + juce::String (status.shownTempo, 1);
    return "EXT " + juce::String::fromUTF8 ("\xe2\x80\x93");
}

void Editor::applyBpmKnobState (bool globalSync)
{
    auto* knob = knobFor ("bpm");
    if (knob == nullptr)
        return;
    auto& clock = audioProcessor.getMidiClockSync();
    const bool clockIn = clock.isClockInWanted();

    if (globalSync != timerShownFlags[0] || (! clockIn && timerShownFlags[1]))
    {
        timerShownFlags[0] = globalSync;
        timerShownFlags[1] = false;
        // The new attachment brings the parameter's range, value and texts.
        knob->attachment.reset();
        knob->attachment = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (
            audioProcessor.getValueTreeState(), globalSync ? "globalBpm" : "bpm", *knob);
        knob->setInterceptsMouseClicks (true, true);
    }

    if (! clockIn)
        return;
    const auto text = externalClockText (clock);
    if (! timerShownFlags[1])
    {
        timerShownFlags[1] = true;
        knob->textFromValueFunction = [this] (double) { return fixedKnobTextValue; };
        knob->setInterceptsMouseClicks (false, false);
        fixedKnobTextValue = {};
    }
    if (text != fixedKnobTextValue)
    {
        fixedKnobTextValue = text;
        knob->updateText();
    }
}
