/*
 * Builds the File, Options and knob context menus, and carries out what the user picks in them.
 * Each menu goes through three steps: a const build method makes the items from the current state,
 * an asynchronous popup shows them, and a result method receives the chosen id. The ids are
 * therefore a contract between the build and result methods and must be changed in both. The knob
 * menu also carries a snapshot taken when it opened, so that its result acts on the knob and learn
 * state the user saw.
 */
#include "editor/PluginEditor.h"
#include "lookandfeel/DimScreen.h"
#include "params/ModulationRoutes.h"
#include "platform/StandaloneServices.h"
#include "processor/PluginProcessor.h"

using Editor = GranularSynthAudioProcessorEditor;

namespace
{
// Stands in for a parameter ID wherever a learn target is expected, so begin, remove and lookup
// treat it like any other target string.
const char* const lastTouchedId = "@lastTouched";

// The lowest controller whose mapping drives the target, or -1.
int controllerFor (const GranularSynthAudioProcessor& p, const juce::String& target)
{
    // Scans upwards, so if controllers 20 and 74 both drive the target the result is 20.
    for (int c = 0; c < 128; ++c)
    {
        // The empty check keeps an empty target from matching a slot that has an empty targetId.
        const auto& id = p.getMidiLearnSlot (c).targetId;
        if (id.isNotEmpty() && id == target)
            return c;
    }
    // Controller 0 is a valid result, so callers must test for c >= 0 and not for non-zero.
    return -1;
}
} // namespace

// ---- File menu -------------------------------------------------------------

juce::PopupMenu Editor::buildFileMenu() const
{
    juce::PopupMenu m;
    m.addItem (1, "Load Sample...");
    // Greyed out while the active track has no sample; the id stays reserved either way.
    m.addItem (2, "Save Sample...", activeTrackHasSample());
    m.addItem (3, "Sample Library...");
    m.addSeparator();
    m.addItem (4, "Load Preset...");
    m.addItem (5, "Save Preset...");
    m.addSeparator();
    m.addItem (6, "Load Sequence...");
    m.addItem (7, "Save Sequence...");
    return m;
}

void Editor::showFileMenu()
{
    // The popup returns at once and its callback runs later, when the editor may already be
    // deleted. The SafePointer is null by then, and the result is dropped.
    juce::Component::SafePointer<Editor> safe (this);
    buildFileMenu().showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&fileButton),
                                   [safe] (int id)
                                   {
                                       if (safe != nullptr)
                                           safe->onFileMenuResult (id);
                                   });
}

void Editor::onFileMenuResult (int id)
{
    // Dismissing the menu delivers 0, which falls through to default and does nothing.
    switch (id)
    {
        case 1: chooseSampleFile(); break;
        case 2: chooseSaveSampleFile(); break;
        case 3: chooseSampleLibraryFile(); break;
        case 4: chooseLoadPresetFile(); break;
        case 5: chooseSavePresetFile(); break;
        // Load and Save share one chooser: false loads, true saves.
        case 6: chooseSequenceFile (false); break;
        case 7: chooseSequenceFile (true); break;
        default: break;
    }
}

// ---- Tuning ------------------------------------------------------------------

juce::String Editor::tuningDisplayName() const
{
    const auto& name = audioProcessor.tuningFileName;
    const int dot = name.lastIndexOfChar ('.');
    // Cuts at the last dot only: "my.scale.scl" becomes "my.scale", and a name without a dot is
    // returned whole. An empty result makes the menus treat the file tuning as absent.
    return dot < 0 ? name : name.substring (0, dot);
}

juce::String Editor::tuningMenuTitle() const
{
    const int m = juce::roundToInt (readParameter ("tuningMode"));
    const auto n = tuningDisplayName();
    // Mode 2 without a display name falls through to the last line and is titled Equal, matching
    // the tick in the menu below.
    if (m == 2 && n.isNotEmpty())
        return "Tuning: " + n;
    return m == 1 ? "Tuning: Just" : "Tuning: Equal";
}

juce::PopupMenu Editor::buildTuningMenu() const
{
    const int m = juce::roundToInt (readParameter ("tuningMode"));
    const auto n = tuningDisplayName();
    juce::PopupMenu menu;
    // Equal takes the tick whenever neither other entry can, including mode 2 with no file name,
    // so exactly one entry is ticked.
    menu.addItem (20, "Equal", true, ! (m == 1 || (m == 2 && n.isNotEmpty())));
    menu.addItem (21, "Just", true, m == 1);
    if (n.isNotEmpty())
        menu.addItem (23, n, true, m == 2);
    menu.addSeparator();
    // Ids do not follow menu order: 22 loads a file and 23 selects the one already named.
    menu.addItem (22, "Load .scl / .tun...");
    return menu;
}

// Id 23 tests the file name again, because the menu was built earlier and the name is read afresh
// here.
void Editor::handleTuningMenu (int id)
{
    if (id == 20)
        setTuningMode (0);
    else if (id == 21)
        setTuningMode (1);
    else if (id == 22)
        chooseTuningFile();
    else if (id == 23 && audioProcessor.tuningFileName.isNotEmpty())
        setTuningMode (2);
}

void Editor::setTuningMode (int mode)
{
    auto* p = audioProcessor.getValueTreeState().getParameter ("tuningMode");
    if (p == nullptr)
        return;
    // The mode is a plain value, but the host call takes a normalised one. It is first snapped to
    // the legal range and step, then converted; on a linear range of 0 to 2, mode 1 becomes 0.5.
    const float v = p->convertTo0to1 (p->getNormalisableRange().snapToLegalValue ((float) mode));
    // Picking the mode that is already set sends nothing to the host. The tolerance absorbs float
    // rounding from the conversion.
    if (std::abs (v - p->getValue()) > 1.0e-6f)
    {
        // The begin and end calls must stay paired around the change, so that a host recording
        // automation sees one complete edit.
        p->beginChangeGesture();
        p->setValueNotifyingHost (v);
        p->endChangeGesture();
    }
}

void Editor::toggleMidiKeyboardPlays()
{
    if (auto* p = audioProcessor.getValueTreeState().getParameter ("midiControlEnabled"))
        p->setValueNotifyingHost (p->getValue() > 0.5f ? 0.0f : 1.0f);
}

// Flips the source mode and requests a fresh record buffer in both directions. Only leaving Live
// Input goes on to reset the other parameters.
void Editor::toggleLiveInput()
{
    auto* p = audioProcessor.getValueTreeState().getParameter ("sourceMode");
    if (p == nullptr)
        return;
    const float v = p->getValue();
    p->setValueNotifyingHost (v > 0.5f ? 0.0f : 1.0f);
    // The track's record buffer starts again, so that entering Live Input
    // plays what comes in from now on, not what the buffer took in before
    // (the capture runs for every track all the time).
    audioProcessor.liveInputResetRequests[(size_t) juce::jlimit (0, 3, audioProcessor.activeTrack.load())].store (1);
    // v was read before the flip, so a high value means Live Input was on and has just been turned
    // off. On entering, the method ends here and the other parameters keep their values.
    if (! (v > 0.5f))
        return;
    // Must be taken before the loop below, which would otherwise overwrite the values to be kept
    // with defaults.
    const auto kept = audioProcessor.snapshotParameters (
        [] (const juce::String& id) { return GranularSynthAudioProcessor::isKeptOnPresetLoad (id); });
    // The flag stays up from here to the end of the method. An early return added in between would
    // leave it set.
    audioProcessor.parametersBusy.store (true);
    // The source mode itself is skipped, since its default could undo the value just written.
    for (auto* q : audioProcessor.getParameters())
        if (q != p)
            q->setValueNotifyingHost (q->getDefaultValue());
    // Has to follow the loop, so that the kept values win over the defaults.
    GranularSynthAudioProcessor::restoreParameters (kept);
    audioProcessor.resetActiveTrackScenes();
    // The sample's sound starts afresh: no step latch or Random value of the
    // live sound holds on into it.
    const int track = juce::jlimit (0, 3, audioProcessor.activeTrack.load());
    audioProcessor.modulationResetRequests[(size_t) track].store (true);
    audioProcessor.parametersBusy.store (false);
}

// ---- Options menu ------------------------------------------------------------

juce::PopupMenu Editor::buildOptionsMenu (bool standalone) const
{
    // Ids 5 and 6, the tuning items and the dim items are offered everywhere; the others are added
    // only in the standalone program.
    juce::PopupMenu m;
    // A block of 255 samples shows the note and one of 256 does not. The items stay selectable, so
    // the choice can be made in advance.
    const juce::String suffix = audioProcessor.getBlockSize() < 256 ? " (inactive: buffer under 256)" : "";
    if (standalone)
        m.addItem (1, "Audio/MIDI Settings...");
    m.addItem (5, "Live Input", true, readParameter ("sourceMode") > 0.5f);
    m.addItem (6, "MIDI Keyboard Plays", true, readParameter ("midiControlEnabled") > 0.5f);
    if (standalone)
    {
        m.addItem (7, "MIDI Sync...", true, audioProcessor.getMidiClockSync().isSyncActive());
        m.addItem (8, "Use Two CPU Cores" + suffix, true, audioProcessor.useTwoCpuCores);
        // Counts physical cores, so a machine with two cores and four hardware threads has this
        // item greyed out.
        m.addItem (9, "Use Multiple CPU Cores" + suffix, juce::SystemStats::getNumPhysicalCpus() >= 4,
                   audioProcessor.useMultipleCpuCores);
    }
    m.addSubMenu (tuningMenuTitle(), buildTuningMenu());
    if (standalone)
    {
        m.addSeparator();
        m.addItem (2, "Save current state...");
        m.addItem (3, "Load a saved state...");
    }
    m.addSeparator();
    m.addSubMenu ("Dim Screen", granular::dim::buildDimMenu (dimPercent));
    if (standalone)
    {
        m.addSeparator();
        m.addItem (4, "Reset to default state");
    }
    return m;
}

void Editor::showOptionsMenu()
{
    const bool standalone = granular::platform::getStandaloneServices().isAvailable();
    // The standalone flag is captured by value, so the result is judged by the same flag the menu
    // was built with.
    juce::Component::SafePointer<Editor> safe (this);
    buildOptionsMenu (standalone)
        .showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&optionsButton),
                        [safe, standalone] (int id)
                        {
                            if (safe != nullptr)
                                safe->onOptionsMenuResult (id, standalone);
                        });
}

// Routes by id range: 1 to 9 are this menu's own, 10 to 13 dimming, 20 to 23 tuning. New items
// must avoid these ranges. The test on standalone sits in the middle of the chain, so branches
// below it cannot run in a plug-in host.
void Editor::onOptionsMenuResult (int id, bool standalone)
{
    auto& services = granular::platform::getStandaloneServices();
    if (id == 5)
        toggleLiveInput();
    else if (id == 6)
        toggleMidiKeyboardPlays();
    else if (id >= 10 && id <= 13)
        granular::dim::setDimPercent (
            dimPercent, granular::dim::dimPercentForMenuResult (id),
            [this] { return audioProcessor.getUserSettings(); }, this);
    else if (id >= 20 && id <= 23)
        handleTuningMenu (id);
    else if (! standalone)
        return;
    else if (id == 1)
        services.showAudioSettings();
    else if (id == 2)
        services.askUserToSaveState();
    else if (id == 3)
        chooseStateFileToLoad();
    else if (id == 4)
        services.resetToDefaultState();
    else if (id == 7)
        showMidiSyncDialog();
    else if (id == 8 || id == 9)
    {
        // The two modes exclude each other: turning one on clears the other, while turning one off
        // leaves both off.
        if (id == 8)
        {
            audioProcessor.useTwoCpuCores = ! audioProcessor.useTwoCpuCores;
            if (audioProcessor.useTwoCpuCores)
                audioProcessor.useMultipleCpuCores = false;
        }
        else
        {
            audioProcessor.useMultipleCpuCores = ! audioProcessor.useMultipleCpuCores;
            if (audioProcessor.useMultipleCpuCores)
                audioProcessor.useTwoCpuCores = false;
        }
        // Without a settings object the choice still takes effect below, but is not stored.
        if (auto* settings = audioProcessor.getUserSettings())
        {
            settings->setValue ("useTwoCpuCores", audioProcessor.useTwoCpuCores);
            settings->setValue ("useMultipleCpuCores", audioProcessor.useMultipleCpuCores);
        }
        // Called last, once both flags have their final values.
        audioProcessor.applyCpuCoreSettings();
    }
}

// ---- Knob context menu and MIDI learn ---------------------------------------

void Editor::mouseDown (const juce::MouseEvent& e)
{
    // The event may come from a child component, so the target is eventComponent; anything that is
    // not a slider is ignored.
    auto* slider = dynamic_cast<juce::Slider*> (e.eventComponent);
    if (slider == nullptr)
        return;
    const auto id = slider->getComponentID();
    // Sliders whose component ID names no parameter get neither a menu nor last-touched status.
    if (id.isEmpty() || audioProcessor.getValueTreeState().getParameter (id) == nullptr)
        return;
    // Comes before the popup test, so a right click also counts as touching the knob.
    audioProcessor.setLastTouchedParameter (id);
    if (! e.mods.isPopupMenu())
        return;
    auto state = makeKnobMenuState (id);
    // When set, the override supplies the result synchronously, and that result takes the same
    // path as one from the real popup.
    if (knobMenuOverride)
    {
        onKnobMenuResult (state, knobMenuOverride (buildKnobMenu (state)));
        return;
    }
    juce::Component::SafePointer<Editor> safe (this);
    buildKnobMenu (state).showMenuAsync (juce::PopupMenu::Options().withTargetComponent (slider),
                                         [safe, state] (int result)
                                         {
                                             if (safe != nullptr)
                                                 safe->onKnobMenuResult (state, result);
                                         });
}

Editor::MidiLearnMenuState Editor::makeKnobMenuState (const juce::String& parameterId) const
{
    MidiLearnMenuState s;
    s.parameterId = parameterId;
    s.lastTouchedId = lastTouchedId;
    const bool armed = audioProcessor.isMidiLearnArmed();
    s.learningThis = armed && audioProcessor.getMidiLearnTarget() == parameterId;
    s.learningLastTouched = armed && audioProcessor.getMidiLearnTarget() == s.lastTouchedId;
    // Only a parameter found in the route table gets a routeIndex here; the Via submenu depends on
    // it.
    for (int r = 0; r < granular::modulation::numRoutes; ++r)
        if (parameterId == granular::modulation::routeTable[(size_t) r].id)
        {
            s.routeIndex = r;
            break;
        }
    return s;
}

juce::PopupMenu Editor::buildKnobMenu (const MidiLearnMenuState& s) const
{
    juce::PopupMenu m;
    m.addItem (1, s.learningThis ? "MIDI Learn (waiting for CC... click to cancel)" : "MIDI Learn", true,
               s.learningThis);
    // Remove items appear only for a target with a mapping, and the label names the lowest
    // controller if there are several.
    if (const int c = controllerFor (audioProcessor, s.parameterId); c >= 0)
        m.addItem (2, "Remove MIDI (CC " + juce::String (c) + ")");
    m.addItem (3,
               s.learningLastTouched ? "MIDI Learn: last touched (waiting for CC... click to cancel)"
                                     : "MIDI Learn: last touched",
               true, s.learningLastTouched);
    if (const int c = controllerFor (audioProcessor, s.lastTouchedId); c >= 0)
        m.addItem (4, "Remove last touched MIDI (CC " + juce::String (c) + ")");
    if (s.routeIndex >= 0)
    {
        const int track = audioProcessor.activeTrack.load();
        // With a track outside 0 to 3 no mirror is read, and None gets the tick.
        const int via = (track >= 0 && track <= 3)
                            ? audioProcessor.getEngine().parameterMirror (track).viaSource (s.routeIndex)
                            : 0;
        juce::PopupMenu sub;
        sub.addItem (10, "None", true, via == 0);
        // The list sets the display order only. An id is 11 plus the table index, and via is one
        // higher than the index because 0 means None: source 4 has id 15 and is ticked when via is
        // 5.
        for (int source : { 0, 1, 4, 3, 6, 2, 5 })
            sub.addItem (11 + source, granular::modulation::sourceTable[(size_t) source].name, true, via == source + 1);
        m.addSeparator();
        m.addSubMenu ("Via (scale this depth by a source)", sub);
    }
    return m;
}

void Editor::onKnobMenuResult (const MidiLearnMenuState& s, int id)
{
    if (id >= 10 && id <= 17 && s.routeIndex >= 0)
    {
        // Undoes the id offset: 10 gives mode 0 for None, and 15 gives mode 5, the via value of
        // source 4. The active track is read now, not when the menu opened.
        audioProcessor.setRouteMode (juce::jlimit (0, 3, audioProcessor.activeTrack.load()), s.routeIndex, id - 10);
        if (matrixCard.panel != nullptr)
            matrixCard.panel->repaint();
        return;
    }
    if (id == 1)
    {
        // Uses the state from when the menu opened, so the action agrees with the label that was
        // clicked.
        if (s.learningThis)
            audioProcessor.cancelMidiLearn();
        else
            audioProcessor.beginMidiLearn (s.parameterId);
    }
    else if (id == 2)
        audioProcessor.removeMidiMappingsForTarget (s.parameterId);
    else if (id == 3)
    {
        if (s.learningLastTouched)
            audioProcessor.cancelMidiLearn();
        else
            audioProcessor.beginMidiLearn (s.lastTouchedId);
    }
    else if (id == 4)
        audioProcessor.removeMidiMappingsForTarget (s.lastTouchedId);
}
