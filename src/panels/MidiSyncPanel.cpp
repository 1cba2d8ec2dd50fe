/*
 * Shows and edits the MIDI clock settings, with the clock object as the only lasting store. A user
 * edit runs from a control's callback through saveSettings, which merges the controls into the
 * clock's settings; loadFromSettings copies the other way. The loading flag keeps programmatic
 * changes from being saved as edits. A timer polls the device lists, and rebuildDeviceRows
 * replaces the output rows when they differ from the last ones seen. The remembered input list
 * also gives the input box's item ids their meaning, so the two have to change together.
 */
#include "panels/MidiSyncPanel.h"

#include "lookandfeel/Dim.h"
#include "midisync/MidiClockSync.h"
#include "midisync/MidiDevices.h"
#include "platform/FontShim.h"

namespace granular
{
namespace
{
juce::String oneDecimal (double v) { return juce::String (v, 1); }
} // namespace

void MidiSyncPanel::setupHeadingLabel (juce::Label& label, const juce::String& text)
{
    label.setText (text, juce::dontSendNotification);
    label.setFont (platform::makeFont (13.0f, juce::Font::bold));
    label.setJustificationType (juce::Justification::centredLeft);
}

// A minimum horizontal scale of 1 keeps the text at full width: a line that is too long is cut
// short instead of squeezed.
void MidiSyncPanel::setupNoteLabel (juce::Label& label)
{
    label.setFont (platform::makeFont (13.0f));
    label.setJustificationType (juce::Justification::centredLeft);
    label.setMinimumHorizontalScale (1.0f);
}

// Item ids are the stored multiplier plus one, because a ComboBox reserves id 0 for "nothing
// selected". The stored values are therefore 0 for /2, 1 for x1 and 2 for x2, and x1 is
// preselected.
void MidiSyncPanel::fillMultiplierBox (juce::ComboBox& box)
{
    box.addItem ("/2", 1);
    box.addItem ("x1", 2);
    box.addItem ("x2", 3);
    box.setSelectedId (2, juce::dontSendNotification);
}

// Compares identifiers position by position, so the same devices in another order count as a
// different list. That strictness is needed because input box ids are positions in the list. A
// changed name under an unchanged identifier does not count as a difference.
bool MidiSyncPanel::sameDeviceList (const juce::Array<juce::MidiDeviceInfo>& a,
                                    const juce::Array<juce::MidiDeviceInfo>& b)
{
    if (a.size() != b.size())
        return false;
    for (int i = 0; i < a.size(); ++i)
        if (a[i].identifier != b[i].identifier)
            return false;
    return true;
}

// The panel keeps plain pointers to the clock and the device layer, so both must outlive it. A
// null layer selects the system's.
MidiSyncPanel::MidiSyncPanel (MidiClockSync& c, mididevices::Layer* layer)
    : clock (&c)
    , devices (layer != nullptr ? layer : &mididevices::systemLayer())
{
    setupHeadingLabel (headingOne, "CLOCK IN  --  another machine is the master");
    setupHeadingLabel (headingTwo, "CLOCK OUT  --  Vesmar is the master (or passes the clock on)");
    for (auto* l : { &clockInStatus, &clockOutStatus, &deviceMessages, &noOutputNote, &tempoLabel, &syncTestNote })
        setupNoteLabel (*l);
    tempoLabel.setText ("Tempo", juce::dontSendNotification);
    tempoLabel.setJustificationType (juce::Justification::centredRight);
    noOutputNote.setText ("No MIDI outputs connected.", juce::dontSendNotification);
    syncTestNote.setText ("a click on every beat -- set each Offset by ear", juce::dontSendNotification);
    deviceMessages.setColour (juce::Label::textColourId, juce::Colour (0xFFB03A2E));

    fillMultiplierBox (inputMultiplierBox);
    inputDeviceBox.setTextWhenNothingSelected ("choose a MIDI input");
    inputDeviceBox.setTextWhenNoChoicesAvailable ("no MIDI inputs connected");

    // The explicit initializer_list type is needed because the members are of different component
    // classes and would not deduce to one pointer type.
    for (juce::Component* control : std::initializer_list<juce::Component*> {
             &headingOne, &headingTwo, &clockInStatus, &clockOutStatus, &deviceMessages, &tempoLabel, &clockInToggle,
             &startStopInToggle, &inputDeviceBox, &inputMultiplierBox, &clockOutToggle, &startStopOutToggle,
             &clockWhileStoppedToggle, &syncTestToggle, &noOutputNote, &syncTestNote })
        addAndMakeVisible (control);
    for (auto* toggle : { &clockInToggle, &startStopInToggle, &clockOutToggle, &startStopOutToggle,
                          &clockWhileStoppedToggle, &syncTestToggle })
        toggle->onClick = [this] { onSettingChanged(); };
    inputDeviceBox.onChange = [this] { onSettingChanged(); };
    inputMultiplierBox.onChange = [this] { onSettingChanged(); };

    // Rows come first because panelHeight counts them. The explicit load after it is still needed:
    // with no devices connected, both lists equal the empty initial ones and rebuildDeviceRows
    // returns before its own load. The timer starts last, on a complete panel.
    refreshDeviceLists();
    loadFromSettings();
    updateStatusText();
    setSize (560, panelHeight());
    startTimer (250);
}

MidiSyncPanel::~MidiSyncPanel() { stopTimer(); }

// The returned window deletes itself once dismissed, so a caller that keeps the pointer must
// notice that before passing it in again. When a window is already open the clock argument is not
// used; the open panel stays bound to the clock it was built with.
juce::DialogWindow* MidiSyncPanel::showDialog (MidiClockSync& clock, juce::DialogWindow* openDialog)
{
    if (openDialog != nullptr)
    {
        openDialog->setVisible (true);
        openDialog->toFront (true);
        return openDialog;
    }
    juce::DialogWindow::LaunchOptions options;
    options.dialogTitle = "MIDI Sync";
    options.dialogBackgroundColour =
        juce::LookAndFeel::getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId);
    // The window owns the panel and deletes it along with itself, but it does not own the clock.
    options.content.setOwned (new MidiSyncPanel (clock));
    options.escapeKeyTriggersCloseButton = true;
    options.useNativeTitleBar = true;
    options.resizable = false;
    return options.launchAsync();
}

// 32 is one 26 px row plus the 6 px gap that resized adds. 336 covers the fixed rows, both 14 px
// margins and the last gap, so a row added to or resized in resized must be matched here. No
// outputs still count as one row, for the note: 368 px, against 432 px with three outputs.
int MidiSyncPanel::panelHeight() const noexcept { return juce::jmax ((int) rows.size(), 1) * 32 + 336; }

void MidiSyncPanel::refreshDeviceLists()
{
    if (loading)
        return;
    rebuildDeviceRows (devices->getInputs(), devices->getOutputs());
}

void MidiSyncPanel::rebuildDeviceRows (const juce::Array<juce::MidiDeviceInfo>& inputs,
                                       const juce::Array<juce::MidiDeviceInfo>& outputs)
{
    // Returns early when nothing changed, which leaves the rows and their sliders alone on an
    // ordinary timer tick. The last condition still forces a rebuild if outputs exist but no rows
    // were made for them.
    if (sameDeviceList (inputs, lastInputs) && sameDeviceList (outputs, lastOutputs)
        && ! (rows.empty() && ! outputs.isEmpty()))
        return;
    // Restores the previous value on exit, so the nested guard in loadFromSettings puts back true
    // here, not false, and the whole rebuild stays covered.
    const juce::ScopedValueSetter<bool> guard (loading, true);
    lastInputs = inputs;
    lastOutputs = outputs;

    inputDeviceBox.clear (juce::dontSendNotification);
    // An id is the list position plus one, even when an unnamed device is skipped. With names "A",
    // "" and "C" the ids are 1 and 3, so id - 1 still indexes lastInputs correctly.
    for (int i = 0; i < inputs.size(); ++i)
        if (inputs[i].name.isNotEmpty())
            inputDeviceBox.addItem (inputs[i].name, i + 1);

    for (auto& row : rows)
        for (juce::Component* c : std::initializer_list<juce::Component*> { &row->toggle, &row->multiplier,
                                                                            &row->offset, &row->offsetLabel })
            removeChildComponent (c);
    rows.clear();

    for (const auto& device : outputs)
    {
        auto row = std::make_unique<OutputRow>();
        row->identifier = device.identifier;
        row->name = device.name;
        row->toggle.setButtonText (device.name);
        fillMultiplierBox (row->multiplier);
        row->offset.setSliderStyle (juce::Slider::LinearHorizontal);
        row->offset.setTextBoxStyle (juce::Slider::TextBoxRight, false, 70, 22);
        row->offset.setRange (-50.0, 50.0, 0.5);
        row->offset.setValue (0.0, juce::dontSendNotification);
        row->offset.setTextValueSuffix (" ms");
        row->offset.setDoubleClickReturnValue (true, 0.0);
        row->offsetLabel.setText ("Offset", juce::dontSendNotification);
        setupNoteLabel (row->offsetLabel);
        row->offsetLabel.setJustificationType (juce::Justification::centredRight);
        // The callbacks hold a raw row pointer. That works because the row owns the slider that
        // calls them, and moving the unique_ptr into the vector does not move the row itself.
        auto* r = row.get();
        row->toggle.onClick = [this] { onSettingChanged(); };
        row->multiplier.onChange = [this] { onSettingChanged(); };
        // While dragging is set, value changes are not saved; the end of the drag clears it and
        // saves once. Without this, every step of a drag would write the settings file and refresh
        // the devices.
        row->offset.onDragStart = [r] { r->dragging = true; };
        row->offset.onDragEnd = [this, r]
        {
            r->dragging = false;
            onSettingChanged();
        };
        row->offset.onValueChange = [this, r] { onOffsetChanged (*r); };
        for (juce::Component* c : std::initializer_list<juce::Component*> { &row->toggle, &row->multiplier,
                                                                            &row->offset, &row->offsetLabel })
            addAndMakeVisible (c);
        rows.push_back (std::move (row));
    }

    // Fresh rows hold defaults, so the stored toggle, multiplier and offset are fetched again for
    // each of them.
    loadFromSettings();
    setSize (getWidth() < 1 ? 560 : getWidth(), panelHeight());
    // setSize lays out only when the size really changes. Swapping one device for another keeps
    // the height, and the new rows would be left without bounds but for this call.
    resized();
}

void MidiSyncPanel::loadFromSettings()
{
    const juce::ScopedValueSetter<bool> guard (loading, true);
    const auto s = clock->getSettings();
    clockInToggle.setToggleState (s.clockIn, juce::dontSendNotification);
    startStopInToggle.setToggleState (s.followTransport, juce::dontSendNotification);
    inputMultiplierBox.setSelectedId (s.inputMultiplier + 1, juce::dontSendNotification);
    // Stays 0 when the saved input is not connected, which leaves the box on its "choose" text
    // while the clock keeps the saved identifier.
    int inputId = 0;
    for (int i = 0; i < lastInputs.size(); ++i)
        if (lastInputs[i].identifier == s.inputIdentifier)
            inputId = i + 1;
    if (inputId > 0)
        inputDeviceBox.setSelectedId (inputId, juce::dontSendNotification);
    else
        inputDeviceBox.setSelectedId (0, juce::dontSendNotification);
    clockOutToggle.setToggleState (s.clockOut, juce::dontSendNotification);
    startStopOutToggle.setToggleState (s.transportOut, juce::dontSendNotification);
    clockWhileStoppedToggle.setToggleState (s.clockWhileStopped, juce::dontSendNotification);
    syncTestToggle.setToggleState (s.syncTest, juce::dontSendNotification);

    for (auto& row : rows)
    {
        // Points into the local copy s, so it is valid only within this function. A device without
        // a stored entry shows off, x1 and 0 ms.
        const MidiClockSync::OutputSettings* entry = nullptr;
        for (const auto& o : s.outputs)
            if (o.identifier == row->identifier)
                entry = &o;
        row->toggle.setToggleState (entry != nullptr && entry->enabled, juce::dontSendNotification);
        row->multiplier.setSelectedId (entry != nullptr ? entry->multiplier + 1 : 2, juce::dontSendNotification);
        row->offset.setValue (entry != nullptr ? entry->offsetMs : 0.0, juce::dontSendNotification);
    }
}

// Starts from the clock's current settings rather than from blank ones, so that entries for
// outputs that are not connected now survive a save.
void MidiSyncPanel::saveSettings()
{
    auto s = clock->getSettings();
    s.clockIn = clockInToggle.getToggleState();
    s.followTransport = startStopInToggle.getToggleState();
    // The reverse of fillMultiplierBox: id 3, "x2", is stored as 2. The clamp keeps the value
    // within 0..2.
    s.inputMultiplier = juce::jlimit (0, 2, inputMultiplierBox.getSelectedId() - 1);
    const int selected = inputDeviceBox.getSelectedId() - 1;
    // With nothing selected the index is -1 and the stored input is left as it is, so changing
    // another control does not forget an unplugged input.
    if (selected >= 0 && selected < lastInputs.size())
    {
        s.inputIdentifier = lastInputs[selected].identifier;
        s.inputName = lastInputs[selected].name;
    }
    s.clockOut = clockOutToggle.getToggleState();
    s.transportOut = startStopOutToggle.getToggleState();
    s.clockWhileStopped = clockWhileStoppedToggle.getToggleState();
    s.syncTest = syncTestToggle.getToggleState();

    for (const auto& row : rows)
    {
        MidiClockSync::OutputSettings entry;
        entry.identifier = row->identifier;
        entry.name = row->name;
        entry.enabled = row->toggle.getToggleState();
        entry.multiplier = juce::jlimit (0, 2, row->multiplier.getSelectedId() - 1);
        entry.offsetMs = (float) row->offset.getValue();
        // An existing entry is always overwritten, even with defaults, since the user may have
        // just switched it off. A new entry is added only if it differs from off, x1 and 0 ms, so
        // merely connected devices do not fill the list.
        int existing = -1;
        for (int i = 0; i < s.outputs.size(); ++i)
            if (s.outputs[i].identifier == entry.identifier)
                existing = i;
        if (existing >= 0)
            s.outputs.getReference (existing) = entry;
        else if (entry.enabled || entry.multiplier != 1 || std::abs (entry.offsetMs) > 1.0e-6f)
            s.outputs.add (entry);
    }
    clock->setSettings (s);
    clock->saveSyncSettings();
    clock->refreshSyncDevices();
    ++saveCount;
    // Comes last because it reads settings and status back from the clock; the controls are then
    // enabled or greyed at once rather than at the next timer tick.
    updateStatusText();
}

void MidiSyncPanel::onSettingChanged()
{
    if (! loading)
        saveSettings();
}

void MidiSyncPanel::onOffsetChanged (OutputRow& row)
{
    // Leaves the saving to onDragEnd while the slider is held. A value change that arrives with no
    // drag and no button down is saved here at once.
    if (loading || row.dragging || row.offset.isMouseButtonDown())
        return;
    saveSettings();
}

void MidiSyncPanel::updateStatusText()
{
    const auto status = clock->getStatus();
    const auto s = clock->getSettings();

    // The order of the tests matters, as the first that applies wins: switched off, device not
    // open, following, holding the last tempo, and nothing received so far.
    juce::String inLine;
    if (! s.clockIn)
        inLine = "Off -- Vesmar keeps its own tempo.";
    else if (! status.inputOpen)
        inLine = "Waiting for the device.";
    else if (status.following)
        inLine = oneDecimal (status.shownTempo) + " BPM, " + (status.clockPlaying ? "playing." : "stopped.");
    else if (status.tempoLocked)
        inLine = "No clock now -- playing on at " + oneDecimal (status.shownTempo) + " BPM.";
    else
        inLine = "No clock arriving yet.";
    clockInStatus.setText (inLine, juce::dontSendNotification);

    juce::String outLine;
    if (! s.clockOut)
        outLine = "Off.";
    else if (status.activeOutputs <= 0)
        outLine = "Tick the devices to send to.";
    else
    {
        outLine = "Sending to " + juce::String (status.activeOutputs)
                  + (status.activeOutputs == 1 ? " device." : " devices.");
        // A relaxed load is enough: this is a single number for display, and no other data is read
        // on the strength of it.
        const float latency = clock->deviceLatencyMs.load (std::memory_order_relaxed);
        bool early = false;
        // An offset counts as too early when it lies below minus the latency. With 8.0 ms latency,
        // an enabled output at -12.0 ms brings up the note, while one at exactly -8.0 ms does not.
        // Disabled outputs are ignored.
        for (const auto& o : s.outputs)
            early = early || (o.enabled && o.offsetMs < -latency);
        if (latency > 0.0f && early)
            outLine << "  An Offset below -" << oneDecimal (latency) << " ms acts as -" << oneDecimal (latency)
                    << " ms (the audio latency).";
    }
    clockOutStatus.setText (outLine, juce::dontSendNotification);
    deviceMessages.setText (status.messages.joinIntoString ("\n"), juce::dontSendNotification);

    for (auto& row : rows)
    {
        // The output that belongs to the clock input's device is locked, so the clock cannot be
        // sent back to its own master. Only the controls are disabled; the stored tick is not
        // cleared. With Clock In off there is no loop to prevent.
        const bool loop = s.clockIn && MidiClockSync::isSameDevice (row->name, s.inputName);
        row->toggle.setEnabled (! loop);
        // The row's tick stays usable while Clock Out is off, so devices can be chosen beforehand;
        // multiplier and offset wait for Clock Out.
        row->multiplier.setEnabled (s.clockOut && ! loop);
        row->offset.setEnabled (s.clockOut && ! loop);
    }
    inputDeviceBox.setEnabled (s.clockIn);
    inputMultiplierBox.setEnabled (s.clockIn);
    startStopInToggle.setEnabled (s.clockIn);
    startStopOutToggle.setEnabled (s.clockOut);
    clockWhileStoppedToggle.setEnabled (s.clockOut);
}

void MidiSyncPanel::timerCallback()
{
    if (isShowing())
    {
        refreshDeviceLists();
        updateStatusText();
    }
}

void MidiSyncPanel::resized()
{
    const int c = getWidth() - 28;
    const int bottom = getHeight() - 14;
    int y = 14;
    // Hands out the next strip from the top, 6 px apart. The height is clamped to what is left, so
    // in a panel that is too short the last strips get height 0 instead of a negative one.
    auto take = [&] (int h)
    {
        const int height = juce::jmax (0, juce::jmin (h, bottom - y));
        const int top = y;
        y += height + 6;
        return juce::Rectangle<int> (14, top, juce::jmax (c, 0), height);
    };

    headingOne.setBounds (take (22));
    {
        auto row = take (26);
        clockInToggle.setBounds (row.withWidth (juce::jmin (c, 110)));
        auto right = row;
        inputMultiplierBox.setBounds (right.removeFromRight (64));
        tempoLabel.setBounds (right.removeFromRight (56));
        const int boxX = 14 + 110;
        // Fills what lies between the toggle column and the tempo label. At the default width of
        // 560 the label starts at 426, so the box runs from 124 with a width of 426 - 8 - 124 =
        // 294.
        inputDeviceBox.setBounds (boxX, row.getY(), juce::jmax (0, tempoLabel.getX() - 8 - boxX), row.getHeight());
    }
    startStopInToggle.setBounds (take (26).withWidth (juce::jmin (c, 200)));
    clockInStatus.setBounds (take (26));
    // Widens the gap between the two sections to 12 px; paint draws the dividing line in the
    // middle of it.
    y += 6;
    headingTwo.setBounds (take (22));
    {
        auto row = take (26);
        clockOutToggle.setBounds (row.removeFromLeft (110));
        startStopOutToggle.setBounds (row.removeFromLeft (150));
        clockWhileStoppedToggle.setBounds (row.removeFromLeft (200));
    }
    clockOutStatus.setBounds (take (26));
    noOutputNote.setVisible (rows.empty());
    if (rows.empty())
        noOutputNote.setBounds (take (26));
    else
        noOutputNote.setBounds ({});
    for (auto& r : rows)
    {
        auto line = take (26);
        line.removeFromLeft (16);
        // Carved from the right, so the device name takes whatever remains: at 560 px that is 532
        // - 16 - 300 = 216 px.
        r->offset.setBounds (line.removeFromRight (170));
        r->offsetLabel.setBounds (line.removeFromRight (52));
        line.removeFromRight (6);
        r->multiplier.setBounds (line.removeFromRight (64));
        line.removeFromRight (8);
        r->toggle.setBounds (line);
    }
    {
        auto row = take (26);
        syncTestToggle.setBounds (row.removeFromLeft (110));
        syncTestNote.setBounds (row);
    }
    deviceMessages.setBounds (take (48));
}

void MidiSyncPanel::paint (juce::Graphics& g)
{
    const auto tone = dim::findTone (this);
    g.fillAll (dim::toneColour (tone, getLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId)));
    g.setColour (dim::toneColour (tone, headingTwo.findColour (juce::Label::textColourId).withAlpha (0.25f)));
    g.fillRect (14, headingTwo.getY() - 6, getWidth() - 28, 1);
}
} // namespace granular
