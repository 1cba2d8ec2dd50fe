// The callbacks of the scene store buttons, the freeze source display, the
// Random "New" button and the "Play Sample" and "Record" toggles (message thread).
#include "editor/PluginEditor.h"
#include "platform/MessageBoxSink.h"
#include "engine/ParameterMirror.h"
#include "engine/Track.h"
#include "processor/PluginProcessor.h"
#include "state/TrackPosts.h"

using Editor = GranularSynthAudioProcessorEditor;

// Gives the parameter's value in its own range, not normalised to 0..1; an unknown id reads as 0.
float Editor::parameterValueFeed (const char* parameterId) const
{
    if (auto* value = audioProcessor.getValueTreeState().getRawParameterValue (parameterId))
        return value->load();
    return 0.0f;
}

// Copies the active track's current values into one scene cell. Track and slot are clamped to
// 0..3, so slot 7 would overwrite slot 3.
void Editor::storeSceneSlot (int slot)
{
    const int track = juce::jlimit (0, 3, audioProcessor.activeTrack.load());
    // The lambda captures nothing and gets the editor through context. It is noexcept, so an
    // exception leaving it would end the program; the catch turns one into 0 instead.
    const granular::ValueReader reader { [] (const void* context, int input) noexcept
                                         {
                                             const char* id = granular::publish::inputId (input);
                                             if (id == nullptr)
                                                 return 0.0f;
                                             try
                                             {
                                                 return static_cast<const Editor*> (context)->parameterValueFeed (id);
                                             }
                                             catch (...)
                                             {
                                                 return 0.0f;
                                             }
                                         },
                                         this };
    // The values are read before the lock, which the audio thread tries every
    // block; it is held only for the copy.
    granular::SceneCell cell;
    audioProcessor.captureSceneCell (cell, reader);
    const granular::scene::ScopedLock lock (audioProcessor.sceneLock);
    audioProcessor.sceneCells[(size_t) track][(size_t) juce::jlimit (0, 3, slot)] = cell;
}

void Editor::selectFreezeSource (int index)
{
    auto* parameter = audioProcessor.getValueTreeState().getParameter ("freezeSource");
    // The old index has to be read before the parameter changes. Choosing the current source again
    // returns early, so the host sees no empty gesture.
    const int old = juce::roundToInt (readParameter ("freezeSource"));
    if (parameter == nullptr || index < 0 || index > 4 || index == old)
        return;
    // The gesture pair lets the host treat this as one user edit. The host takes normalised
    // values, hence the conversion of the index.
    parameter->beginChangeGesture();
    parameter->setValueNotifyingHost (parameter->convertTo0to1 ((float) index));
    parameter->endChangeGesture();
    onFreezeSourceChanged (old, index);
}

// Writes the new index to the active track's mirror, then shares the sources; the old index is not
// used.
void Editor::onFreezeSourceChanged (int, int newIndex)
{
    const int track = juce::jlimit (0, 3, audioProcessor.activeTrack.load());
    audioProcessor.getEngine().exchangeMirror (track, granular::slot::freezeSource,
                                               (float) juce::jlimit (0, 4, newIndex));
    audioProcessor.shareTrackSources();
}

void Editor::onNewRandomSequence()
{
    const int track = juce::jlimit (0, 3, audioProcessor.activeTrack.load());
    granular::state::posts::requestNewRandomSequence (audioProcessor.getEngine().track (track));
}

void Editor::onPlaySampleClicked()
{
    auto& preview = audioProcessor.getEngine().preview;
    if (playSampleButton.getToggleState())
    {
        preview.playing.store (true);
        // The stop request is cleared before the start request is raised, so a stop left by an
        // earlier click is not still pending when the start becomes visible. The other branch only
        // posts a stop and leaves playing as it is.
        preview.stopRequest.store (0);
        preview.startRequest.store (1);
    }
    else
    {
        preview.stopRequest.store (1);
    }
}

// The toggle state read here is the one after the click: off saves the take, on starts one.
void Editor::onRecordClicked()
{
    if (! recordButton.getToggleState())
        saveRecording();
    else if (! audioProcessor.startRecording())
    {
        // Puts the toggle back without a notification, since that could run this handler again,
        // which would find it off and go to saveRecording with no take started.
        recordButton.setToggleState (false, juce::dontSendNotification);
        granular::platform::showWarningBox ("Record",
                                            "The take could not be started: no file could be written in "
                                                + GranularSynthAudioProcessor::getTakeFolder().getFullPathName() + ".");
    }
}
