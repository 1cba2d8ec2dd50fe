/*
 * Carries the editor's track switching, keyboard commands and file dialogs. Each dialog follows
 * one path: a method that picks the start folder and patterns calls launchChooser, which returns
 * at once, and the chosen file reaches a handler later. An empty file stands for a cancelled
 * dialog. The handlers pass the work to the processor or a helper and tell the user about failures
 * in a message box. The processor's active track index is shared by most of this, and switching it
 * swaps the whole set of live parameters.
 */
#include "editor/PluginEditor.h"
#include "analysis/SampleAnalysis.h"
#include "engine/Track.h"
#include "platform/CheckedFileWriter.h"
#include "platform/FolderProvider.h"
#include "platform/MessageBoxSink.h"
#include "platform/OutsideFiles.h"
#include "platform/OutsideText.h"
#include "platform/StandaloneServices.h"
#include "processor/PluginProcessor.h"
#include "state/PresetFiles.h"
#include "processor/SampleFiles.h"
#include "state/SequenceFiles.h"
#include "state/StateFiles.h"

using Editor = GranularSynthAudioProcessorEditor;

namespace
{
const char* const samplePatterns = "*.wav;*.aif;*.aiff;*.flac;*.mp3;*.ogg";
} // namespace

// ---- Track selection and keys ---------------------------------------------

void Editor::selectTrack (int index)
{
    // Clamped because it indexes the per-track parameter trees, which have four entries.
    const int current = juce::jlimit (0, 3, audioProcessor.activeTrack.load());
    if (index != current && index >= 0 && index <= 3)
    {
        // Stays set for the whole swap, since until the reset below the live parameters belong
        // partly to one track and partly to the other. An early return added in between would
        // leave it set.
        audioProcessor.parametersBusy.store (true);
        auto& vts = audioProcessor.getValueTreeState();
        // copyState flushes the parameter values into the tree under its lock.
        audioProcessor.trackParameterTrees[(size_t) current] = vts.copyState();

        // Session parameters belong to no single track. Their values are taken before the reset to
        // defaults and put back after the incoming tree is loaded, because both of those steps
        // overwrite them.
        const auto session = audioProcessor.snapshotParameters (
            [] (const juce::String& id) { return GranularSynthAudioProcessor::isSessionParameter (id); });
        // Starting from defaults keeps a value of the old track from leaking into the new one when
        // the incoming tree is missing or lacks that parameter.
        for (auto* p : audioProcessor.getParameters())
            p->setValueNotifyingHost (p->getDefaultValue());

        // An invalid tree means nothing is stored for this track yet, so the defaults stay and
        // playing is switched off. A stored tree is copied first: a ValueTree is a shared handle,
        // and without the copy later edits would write straight into the stored one.
        const auto& incoming = audioProcessor.trackParameterTrees[(size_t) index];
        if (incoming.isValid())
            vts.replaceState (incoming.createCopy());
        else if (auto* playing = vts.getParameter ("grainEnginePlaying"))
            playing->setValueNotifyingHost (0.0f);
        GranularSynthAudioProcessor::restoreParameters (session);

        // The edited index changes once the new values are in place. The publish call then takes
        // the old index, still held in current, whose tree was stored at the top of this block.
        audioProcessor.setEditedTrack (index);
        audioProcessor.publishStoredTrackParameters (current);
        audioProcessor.parametersBusy.store (false);
    }
    // Also runs when the index is out of range or already active, so selecting the current track
    // still refreshes the displays.
    refreshTrackDisplays();
}

void Editor::onTrackDisplayClicked (int track) { selectTrack (track); }

// Returns true for a key it has used, and false lets JUCE offer the key to other components.
bool Editor::keyPressed (const juce::KeyPress& key)
{
    const auto mods = key.getModifiers();
    const bool plain = ! mods.isShiftDown() && ! mods.isCtrlDown() && ! mods.isAltDown();
    const int active = juce::jlimit (0, 3, audioProcessor.activeTrack.load());
    if (key.getKeyCode() == juce::KeyPress::spaceKey && plain)
    {
        // The synchronous notification makes the button's listeners and its attachment react as
        // they would to a click.
        playGrainButton.setToggleState (! playGrainButton.getToggleState(), juce::sendNotificationSync);
        return true;
    }
    const auto typed = key.getTextCharacter();
    // Tests the typed character and ignores the modifiers. '1' is track 0, so '3' gives '3' - '1'
    // = 2.
    if (typed >= '1' && typed <= '4')
    {
        selectTrack ((int) (typed - '1'));
        return true;
    }
    if (key.getKeyCode() == juce::KeyPress::upKey && plain)
    {
        // At the first track the clamp turns -1 into 0, so the key is still used up but the track
        // stays.
        selectTrack (juce::jlimit (0, 3, active - 1));
        return true;
    }
    if (key.getKeyCode() == juce::KeyPress::downKey && plain)
    {
        selectTrack (juce::jlimit (0, 3, active + 1));
        return true;
    }
    // Read from the desktop, so Escape is used up here only while kiosk mode is on.
    const bool kiosk = juce::Desktop::getInstance().getKioskModeComponent() != nullptr;
    if (plain && kiosk && (key.getKeyCode() == juce::KeyPress::escapeKey || key.getKeyCode() == juce::KeyPress::F11Key))
    {
        // Set around both calls so that any resize they trigger on the way can be told apart from
        // one made by the user.
        leavingKioskMode = true;
        juce::Desktop::getInstance().setKioskModeComponent (nullptr);
        if (wasFullScreenBeforeKiosk)
            if (auto* window = dynamic_cast<juce::ResizableWindow*> (getTopLevelComponent()))
                window->setFullScreen (true);
        leavingKioskMode = false;
        return true;
    }
    if (plain && ! kiosk && key.getKeyCode() == juce::KeyPress::F11Key)
    {
        // Inside a plug-in host the top component may not be a JUCE window; F11 is then left to
        // others.
        auto* window = dynamic_cast<juce::ResizableWindow*> (getTopLevelComponent());
        if (window == nullptr)
            return false;
        // Must be read before kiosk mode starts, as it decides whether leaving kiosk mode brings
        // full screen back.
        wasFullScreenBeforeKiosk = window->isFullScreen();
        juce::Desktop::getInstance().setKioskModeComponent (window);
        return true;
    }
    return false;
}

// ---- File choosers ----------------------------------------------------------

int Editor::chooserFlags (bool save)
{
    // Without canSelectFiles JUCE's browser lists folders only.
    return (save ? (juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::warnAboutOverwriting)
                 : juce::FileBrowserComponent::openMode)
           | juce::FileBrowserComponent::canSelectFiles;
}

// Shows a dialog without blocking. The slot owns the chooser, which has to outlive this call while
// its dialog is open; launching again on the same slot replaces the earlier chooser.
void Editor::launchChooser (std::unique_ptr<juce::FileChooser>& slot, const juce::String& title,
                            const juce::File& start, const juce::String& patterns, bool save,
                            std::function<void (const juce::File&)> onResult)
{
    // With an override set, no dialog is made and the override receives the callback to run
    // itself.
    if (chooserOverride)
    {
        chooserOverride (title, start, patterns, save, std::move (onResult));
        return;
    }
    slot = std::make_unique<juce::FileChooser> (title, start, patterns);
    // The callbacks passed in capture a plain this, so the test on this pointer is what stops them
    // from running after the editor has been deleted.
    juce::Component::SafePointer<Editor> safe (this);
    slot->launchAsync (chooserFlags (save),
                       [safe, onResult = std::move (onResult)] (const juce::FileChooser& chooser)
                       {
                           if (safe != nullptr)
                               onResult (chooser.getResult());
                       });
}

void Editor::chooseSampleFile()
{
    launchChooser (sampleChooser, "Load sample", audioProcessor.getLastSampleDirectory(), samplePatterns, false,
                   [this] (const juce::File& f) { onLoadSampleChosen (f); });
}

void Editor::onLoadSampleChosen (const juce::File& file)
{
    // The dialog was cancelled.
    if (file == juce::File())
        return;
    // Stored before the load, so the next dialog opens in this folder even if the file turns out
    // to be unreadable.
    audioProcessor.setLastSampleDirectory (file.getParentDirectory().getFullPathName());
    loadSampleOrSayWhy (file);
}

void Editor::loadSampleOrSayWhy (const juce::File& file)
{
    // The user picked this file: a load that changes nothing must say why.
    if (! audioProcessor.loadSample (file, 1))
        granular::platform::showWarningBox (
            "Sample", granular::describeSampleLoadResult (audioProcessor.getLastSampleLoadResult(), file)
                          + " Nothing was changed.");
}

// A track without a current analysis counts as having no sample.
bool Editor::activeTrackHasSample() const
{
    const int track = juce::jlimit (0, 3, audioProcessor.activeTrack.load());
    return audioProcessor.getEngine().track (track).analysis.current() != nullptr;
}

void Editor::chooseSaveSampleFile()
{
    if (! activeTrackHasSample())
        return;
    const int track = juce::jlimit (0, 3, audioProcessor.activeTrack.load());
    // Characters that are not allowed in file names are removed, which can leave nothing, hence
    // the fallback name.
    auto name = juce::File::createLegalFileName (audioProcessor.trackSampleNames[(size_t) track]);
    if (name.isEmpty())
        name = "sample";
    // Replaces an existing extension, so "kick.aif" is suggested as "kick.wav".
    const auto suggested = audioProcessor.getLastSampleDirectory().getChildFile (name).withFileExtension ("wav");
    launchChooser (saveSampleChooser, "Save sample", suggested, "*.wav", true,
                   [this] (const juce::File& f) { onSaveSampleChosen (f); });
}

// Returns true only when the file was written. Cancelling gives false without a message, a failure
// gives false with one.
bool Editor::onSaveSampleChosen (const juce::File& file)
{
    if (file == juce::File())
        return false;
    audioProcessor.setLastSampleDirectory (file.getParentDirectory().getFullPathName());
    const int track = juce::jlimit (0, 3, audioProcessor.activeTrack.load());
    const auto* analysis = audioProcessor.getEngine().track (track).analysis.current();
    // The dialog ran asynchronously, so the track may no longer hold a sample. The null test comes
    // first, and the message below tells the two cases apart.
    if (analysis != nullptr
        && granular::presets::replaceWithWavFile (file, analysis->sourceBuffer, analysis->sourceRate))
        return true;
    // The new file is written beside the target first, so an earlier file there is untouched.
    granular::platform::showWarningBox (
        "Save sample", "The sample could not be saved to " + file.getFullPathName()
                           + (analysis != nullptr ? ". The track still holds it." : ". The track holds no sample."));
    return false;
}

// Takes all its folders as arguments. The first existing "Samples" folder wins, and the last
// sample folder is the fallback, returned without checking that it exists.
juce::File Editor::findSampleLibraryFolder (const juce::File& executableFolder, const juce::File& appDataFolder,
                                            const juce::File& lastSampleFolder)
{
    for (const auto& folder : { executableFolder.getChildFile ("Samples"),
                                appDataFolder.getChildFile ("Vesmar Granular").getChildFile ("Samples") })
        if (folder.isDirectory())
            return folder;
    return lastSampleFolder;
}

juce::File Editor::sampleLibraryFolder()
{
    // In a plug-in, currentExecutableFile is where possible the plug-in's own binary and not the
    // host, so the samples are looked for beside the plug-in.
    return findSampleLibraryFolder (
        juce::File::getSpecialLocation (juce::File::currentExecutableFile).getParentDirectory(),
        granular::platform::getSpecialFolder (granular::platform::SpecialFolder::applicationData),
        audioProcessor.getLastSampleDirectory());
}

void Editor::chooseSampleLibraryFile()
{
    // Uses the same chooser slot as chooseSampleFile, so the two dialogs replace each other.
    launchChooser (sampleChooser, "Sample Library", sampleLibraryFolder(), samplePatterns, false,
                   [this] (const juce::File& f) { onSampleLibraryChosen (f); });
}

void Editor::onSampleLibraryChosen (const juce::File& file)
{
    if (file == juce::File())
        return;
    loadSampleOrSayWhy (file); // the last sample folder stays as it was
}

// ---- Presets and sequences --------------------------------------------------

void Editor::chooseLoadPresetFile()
{
    launchChooser (presetChooser, "Load preset", granular::presets::getUserPresetFolder(), "*.xml", false,
                   [this] (const juce::File& f) { onLoadPresetChosen (f); });
}

void Editor::chooseSavePresetFile()
{
    const auto folder = granular::presets::getUserPresetFolder();
    // Made when absent, so that the dialog has a folder to open in.
    if (! folder.isDirectory())
        folder.createDirectory();
    launchChooser (presetChooser, "Save preset", folder, "*.xml", true,
                   [this] (const juce::File& f) { onSavePresetChosen (f); });
}

void Editor::onLoadPresetChosen (const juce::File& file)
{
    // Covers both a cancelled dialog and a typed name that matches no file; neither shows a
    // message.
    if (file.getFullPathName().isEmpty() || ! file.existsAsFile())
        return;
    presetPanel.loadUserPreset (file);
}

void Editor::onSavePresetChosen (const juce::File& file)
{
    if (file.getFullPathName().isEmpty())
        return;
    // The file written can differ from the one chosen, so the error message and the list below use
    // the target.
    const auto target = granular::presets::presetSaveTarget (file);
    const int code = audioProcessor.savePresetFile (target);
    if (code != granular::presets::presetDone)
    {
        granular::presets::showPresetMessage (granular::presets::makePresetMessage (code, target));
        return;
    }
    // Only a preset saved directly in the user folder refreshes the panel, which is given the new
    // preset's name. One saved elsewhere, even in a subfolder, does not.
    if (target.getParentDirectory() == granular::presets::getUserPresetFolder())
        presetPanel.refreshUserPresets (granular::presets::presetBaseName (target));
}

void Editor::chooseSequenceFile (bool save)
{
    const auto folder = granular::state::getSequenceFolder();
    if (! folder.isDirectory())
        folder.createDirectory();
    // The direction is captured by value, so one handler serves both loading and saving.
    launchChooser (sequenceChooser, save ? "Save sequence" : "Load sequence", folder, "*.xml", save,
                   [this, save] (const juce::File& f) { onSequenceFileChosen (f, save); });
}

void Editor::onSequenceFileChosen (const juce::File& file, bool save)
{
    if (file.getFullPathName().isEmpty())
        return;
    // Both directions give a result code that goes through the same message path, success
    // included. For a save the message names the real save target.
    const int result = save ? audioProcessor.saveSequenceFile (file) : audioProcessor.loadSequenceFile (file);
    granular::state::showSequenceMessage (
        granular::state::makeSequenceMessage (result, save ? granular::state::sequenceSaveTarget (file) : file));
}

void Editor::onTrackFileDropped (int track, const juce::String& path)
{
    // The order matters: the text is checked to be non-empty, valid and absolute before a
    // juce::File is built from it, as that class expects absolute paths.
    if (path.isEmpty() || ! granular::platform::isValidUtf8 (path) || ! juce::File::isAbsolutePath (path)
        || ! granular::platform::isRegularFile (juce::File (path)))
        return;
    // The load call takes no track index, so the track under the drop is made active first.
    selectTrack (track);
    const juce::File file (path);
    audioProcessor.setLastSampleDirectory (file.getParentDirectory().getFullPathName());
    loadSampleOrSayWhy (file);
}

void Editor::chooseTuningFile()
{
    launchChooser (tuningChooser, "Load tuning (.scl / .tun)", audioProcessor.getLastSampleDirectory(),
                   "*.scl;*.ascl;*.tun", false, [this] (const juce::File& f) { onTuningFileChosen (f); });
}

// Works through kind, bounded read and parsing. The first step that fails sets the error text, and
// all failures share the ending below.
void Editor::onTuningFileChosen (const juce::File& file)
{
    if (file == juce::File())
        return;
    auto& vts = audioProcessor.getValueTreeState();
    // Remembered up front so that a failed load can put the mode back.
    const int previousMode = juce::roundToInt (readParameter ("tuningMode"));
    juce::String error;
    bool ok = false;
    const auto kind = granular::platform::getFileKind (file);
    juce::MemoryBlock bytes;
    if (kind == granular::platform::FileKind::missing || kind == granular::platform::FileKind::folder)
        error = "no such file";
    else if (kind != granular::platform::FileKind::regular)
        error = "not a regular file"; // a pipe would block the reader until someone writes to it
    else if (const auto read = granular::platform::readRegularFile (file, maxTuningFileBytes, bytes);
             read == granular::platform::ReadResult::tooLarge)
        error = "file too large";
    else if (read != granular::platform::ReadResult::done)
        error = "no such file";
    else
        ok = audioProcessor.loadTuningText (file.getFileName(),
                                            juce::String::createStringFromData (bytes.getData(), (int) bytes.getSize()),
                                            error, true);
    if (ok)
        return;
    // setValueNotifyingHost expects a value from 0 to 1, while previousMode is a plain mode
    // number, so it is converted first.
    if (auto* mode = vts.getParameter ("tuningMode"))
        mode->setValueNotifyingHost (mode->convertTo0to1 ((float) previousMode));
    // The error can still be empty when the parser refused the text without giving a reason.
    const juce::String message =
        file.getFileName() + ": " + (error.isEmpty() ? juce::String ("not a tuning this program can read") : error);
    granular::platform::showWarningBox ("Tuning", message + "\n\nThe tuning is unchanged.");
}

// ---- Saved states --------------------------------------------------------------

void Editor::chooseStateFileToLoad()
{
    launchChooser (stateChooser, "Load a saved state", granular::platform::getStandaloneServices().getLastStateFile(),
                   {}, false, [this] (const juce::File& f) { onStateFileChosen (f); });
}

void Editor::onStateFileChosen (const juce::File& file)
{
    if (file == juce::File())
        return;
    // Remembered before reading, so the next dialog starts at this file even if restoring it
    // fails.
    granular::platform::getStandaloneServices().setLastStateFile (file);
    juce::String message;
    // readStateFile gets the restore step as a function, and reports a failure through message.
    const auto restore = [this] (const void* data, int size) { return audioProcessor.restoreState (data, size); };
    if (! granular::state::readStateFile (restore, file, message))
        granular::platform::showWarningBox ("Saved state", message);
}

// ---- Recorded takes -----------------------------------------------------------

void Editor::saveRecording()
{
    auto& recorder = audioProcessor.getTakeRecorder();
    // Read before the recorder is stopped. It alters only the dialog title, while the flags read
    // after the stop also cover the check of the finished file.
    const bool fellBehind = recorder.hasWriteFailed();
    const auto path = recorder.stopRecording();
    // The disk refused a write, or the finished file was not what the
    // recorder wrote (its header had to be repaired, or could not be).
    const bool writeFailed = recorder.hasDiskWriteFailed() || recorder.hasCheckFailed() || recorder.wasRepaired();
    // Without a path there is nothing to save. The user hears about it only if the disk was the
    // cause.
    if (path.isEmpty())
    {
        if (recorder.hasDiskWriteFailed())
            granular::platform::showWarningBox ("Save recording", "Writing the take to the disk failed before anything "
                                                                  "was recorded: there is no take to save.");
        return;
    }
    // The dialog still opens after this warning, because the part that was recorded can be saved.
    if (writeFailed)
        granular::platform::showWarningBox ("Save recording",
                                            "Writing the take to the disk failed: the take stopped "
                                            "there and may be incomplete. What was recorded is kept in "
                                                + path + ".");
    // The track that was recorded, which need not be the active one by now. It is shown counting
    // from one, so index 0 reads "Vesmar Track 1".
    const int track = juce::jlimit (0, 3, audioProcessor.recordedTrack);
    const auto name =
        "Vesmar Track " + juce::String (track + 1) + " " + juce::Time::getCurrentTime().formatted ("%Y-%m-%d %H-%M-%S");
    const auto suggested = audioProcessor.getLastSampleDirectory().getChildFile (name).withFileExtension ("wav");
    // A failed write takes precedence over falling behind when both happened.
    const juce::String title =
        writeFailed  ? "Save recording (writing to the disk failed -- the take stopped there and may be incomplete)"
        : fellBehind ? "Save recording (the disk fell behind -- the take is shorter than the timer said)"
                     : "Save recording";
    // Captured by value, so the handler still knows the take's path after this method has
    // returned.
    const juce::File take (path);
    launchChooser (recordingChooser, title, suggested, "*.wav", true,
                   [this, take] (const juce::File& f) { onSaveRecordingChosen (take, f); });
}

// Returns true only when the take has reached the target.
bool Editor::onSaveRecordingChosen (const juce::File& take, const juce::File& target)
{
    if (target == juce::File())
    {
        // Cancelling the dialog discards the recording.
        take.deleteFile();
        return false;
    }
    // The earlier file is set aside and only deleted once the take is in place.
    // Every move and copy is checked to its end: the take is deleted only once
    // all of it is at the target.
    juce::File backup;
    if (target.existsAsFile())
    {
        // Placed in the target's own folder under an unused name, such as "song-previous.tmp" for
        // "song.wav"; a number is added if that name is taken.
        auto aside = target.getParentDirectory().getNonexistentChildFile (
            target.getFileNameWithoutExtension() + "-previous", ".tmp", false);
        if (granular::platform::moveFile (target, aside))
            backup = aside;
        else if (granular::platform::copyFileContents (target, aside))
            backup = aside; // the move failed, a copy still keeps the old take safe
    }
    if (granular::platform::moveFile (take, target))
    {
        backup.deleteFile();
        return true;
    }
    // A copy is the second attempt when the move fails. It leaves the source behind, so the take
    // has to be deleted here.
    if (granular::platform::copyFileContents (take, target))
    {
        take.deleteFile();
        backup.deleteFile();
        return true;
    }
    // Neither attempt worked, so the earlier file goes back to its old name. The take is not
    // deleted on this path, and the message tells where it is.
    if (backup != juce::File())
        granular::platform::moveFile (backup, target);
    granular::platform::showWarningBox ("Save recording", "The take could not be saved to " + target.getFullPathName()
                                                              + ". It remains at " + take.getFullPathName() + ".");
    return false;
}
