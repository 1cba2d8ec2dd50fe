#include "editor/PluginEditor.h"

#include "controller/DeviceLink.h"
#include "editor/ControllerHost.h"
#include "editor/PanelFeeds.h"

#include "lookandfeel/Dim.h"
#include "lookandfeel/DimScreen.h"
#include "platform/FontShim.h"
#include "processor/PluginProcessor.h"

using Editor = GranularSynthAudioProcessorEditor;
using Item = granular::ChoiceGrid::Item;

namespace
{
const std::vector<Item> trigModeItems {
    { "Free", "Free-running: the phase never restarts (Sync still restarts it on Play)" },
    { "Trig", "Restarts at Start Phase on every Play" },
    { "Hold", "Latches the value it has when Play starts, until the next Play" },
};

granular::platform::SettingsFile* userSettings (GranularSynthAudioProcessor& p) { return p.getUserSettings(); }

// The stored "windowMaximised" flag; true without a settings file.
bool windowMaximisedSetting (GranularSynthAudioProcessor& p)
{
    if (auto* s = userSettings (p))
        return s->getBoolValue ("windowMaximised", true);
    return true;
}

// Marks a component for the look-and-feel's drawing rules.
void setFlag (juce::Component& c, const char* property) { c.getProperties().set (property, true); }
const juce::Colour accent (0xFFFF9A3C);
} // namespace

Editor::GranularSynthAudioProcessorEditor (GranularSynthAudioProcessor& p)
    : juce::AudioProcessorEditor (p)
    , audioProcessor (p)
    , tooltipWindow (this)
    , waveformDisplay1 (p.getValueTreeState(), 0)
    , waveformDisplay2 (p.getValueTreeState(), 1)
    , waveformDisplay3 (p.getValueTreeState(), 2)
    , waveformDisplay4 (p.getValueTreeState(), 3)
    , trackDisplays { &waveformDisplay1, &waveformDisplay2, &waveformDisplay3, &waveformDisplay4 }
    , grainCloudView (granular::feeds::grainCloud (p), p.getValueTreeState())
    , presetPanel (granular::feeds::presetPanel (p))
    , masterViewSelector (p.getValueTreeState(), "masterView",
                          { { "VISUAL", "The grain cloud on the Tal Vesmar" },
                            { "SCOPE", "The output's waveform" },
                            { "SPECTRUM", "The output's spectrum, and the sound before the EQ" } },
                          3)
    , masterPanel (granular::feeds::masterPanel (p), p.getValueTreeState())
    , filterTypeSelector (p.getValueTreeState(), "filterType",
                          { { "LP", "Low-pass" }, { "HP", "High-pass" }, { "BP", "Band-pass" } }, 3)
    , filterModelSelector (
          p.getValueTreeState(), "filterModel",
          { { "SVF", "State-variable filter, 12 dB per octave: clean, with an exact resonance peak. Every "
                     "earlier patch uses it." },
            { "Ladder", "Moog-style transistor ladder: 12 or 24 dB per octave, resonance up to "
                        "self-oscillation, and Drive." } },
          2)
    , filterSlopeSelector (p.getValueTreeState(), "filterSlope",
                           { { "12", "12 dB per octave (Ladder only)" }, { "24", "24 dB per octave (Ladder only)" } },
                           1)
    , ringsModelSelector (p.getValueTreeState(), "ringsModel",
                          { { "Modal", "Modal" },
                            { "String", "String" },
                            { "Symp", "Sympathetic" },
                            { "FM", "FM" },
                            { "Strike", "Strike" },
                            { "FM Voice", "FM Voice" } },
                          6)
    , reverbTypeSelector (p.getValueTreeState(), "reverbType",
                          { { "Plate", "Plate" },
                            { "Spring", "Vintage Spring" },
                            { "Room", "Room" },
                            { "Chamber", "Chamber" },
                            { "Hall", "Hall" } },
                          5)
    , lfoTrigModeSelector (p.getValueTreeState(), "lfoTrigMode", trigModeItems, 3)
    , lfo2TrigModeSelector (p.getValueTreeState(), "lfo2TrigMode", trigModeItems, 3)
    , lfoShapeSelector (p.getValueTreeState(), "lfoShape")
    , lfo2ShapeSelector (p.getValueTreeState(), "lfo2Shape")
{
    auto& apvts = p.getValueTreeState();

    setLookAndFeel (&lookAndFeel);
    juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel);
    setWantsKeyboardFocus (true);

    for (int i = 0; i < 4; ++i)
    {
        addAndMakeVisible (*trackDisplays[(size_t) i]);
        trackDisplays[(size_t) i]->setBackdrop (juce::Colour (windowBackground));
        trackDisplays[(size_t) i]->onFileDropped = [this, i] (const juce::String& path)
        { onTrackFileDropped (i, path); };
        trackDisplays[(size_t) i]->onClick = [this, i] (const juce::MouseEvent&) { onTrackDisplayClicked (i); };
    }

    addAndMakeVisible (grainCloudView);
    addAndMakeVisible (presetPanel);
    addAndMakeVisible (masterPanel);
    addAndMakeVisible (masterViewSelector);
    masterViewSelector.setJoined();

    eqCurveDisplay = makeEqCurveDisplay();
    scopeDisplay = makeScopeDisplay();
    addChildComponent (*eqCurveDisplay);
    addChildComponent (*scopeDisplay);

    apvts.addParameterListener ("masterView", this);

    addAndMakeVisible (cardViewport);
    cardViewport.setViewedComponent (&cardContent, false);
    cardViewport.setScrollBarsShown (true, false);

    // Header.
    fileButton.setColour (juce::ComboBox::outlineColourId, juce::Colour (0x00000000));
    optionsButton.setColour (juce::ComboBox::outlineColourId, juce::Colour (0x00000000));
    fileButton.onClick = [this] { showFileMenu(); };
    optionsButton.onClick = [this] { showOptionsMenu(); };
    playSampleButton.setTooltip ("Play Sample");
    recordButton.setTooltip ("Record");
    playSampleButton.onClick = [this] { onPlaySampleClicked(); };
    recordButton.onClick = [this] { onRecordClicked(); };
    recordTimeLabel.setJustificationType (juce::Justification::centredLeft);
    recordTimeLabel.setColour (juce::Label::textColourId, juce::Colour (0xFFFF4500));
    recordTimeLabel.setFont (granular::platform::makeFont (11.0f));
    audioDeviceStatusLabel.setJustificationType (juce::Justification::centredLeft);
    audioDeviceStatusLabel.setColour (juce::Label::textColourId, juce::Colour (0xFFFF4500));
    audioDeviceStatusLabel.setFont (granular::platform::makeFont (11.0f, juce::Font::bold));
    audioDeviceStatusLabel.setMinimumHorizontalScale (1.0f);
    for (auto* c : std::initializer_list<juce::Component*> { &fileButton, &optionsButton, &playSampleButton,
                                                             &recordButton, &recordTimeLabel })
        addAndMakeVisible (*c);
    addChildComponent (audioDeviceStatusLabel);

    for (auto* c : std::initializer_list<juce::Component*> {
             &filterTypeSelector, &filterModelSelector, &filterSlopeSelector, &ringsModelSelector, &reverbTypeSelector,
             &lfoShapeSelector, &lfo2ShapeSelector, &lfoTrigModeSelector, &lfo2TrigModeSelector })
        cardContent.addAndMakeVisible (*c);

    buildControls();
    buildCardsAndPages();
    buildKnobs();
    adoptCards();
    installModeTexts();

    setResizable (true, true);
    defaultHeight = 760;
    if (auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay())
        defaultHeight = defaultHeightFor ((int) display->userArea.getHeight());
    setResizeLimits (1040, defaultHeight, 3840, 2160);

    dimPercent = granular::dim::readDimPercent (userSettings (p));
    getProperties().set (granular::dim::faceRootId(), true);
    granular::dim::applyDimPercent (dimPercent);
    granular::dim::markKeepToneChildren (
        *this, &cardContent,
        [this] (juce::Component& c)
        { return dynamic_cast<granular::SteppedDisplay*> (&c) != nullptr || &c == &presetPanel; },
        [] (juce::Component& c) { return dynamic_cast<granular::SteppedDisplay*> (&c) != nullptr; });

    setSize (1040, defaultHeight);

    if (p.wrapperType == juce::AudioProcessor::wrapperType_Standalone && windowMaximisedSetting (p))
        postMaximiseWindow();
    else
        maximiseTracking = true;

    modulationRings = makeModulationRings();
    for (auto& k : knobs)
        modulationRings->addKnob (k.get());
    modulationRings->start();

    granular::SharedTimer::followVBlankOf (this);
    timerCallback();
    startTimerHz (10);
    startControllerLink();
}

Editor::~GranularSynthAudioProcessorEditor()
{
    granular::SharedTimer::followVBlankOf (nullptr);
    controllerLink.reset();
    controllerHost.reset();
    stopTimer();
    if (auto* dialog = midiSyncDialog.getComponent())
        delete dialog;
    audioProcessor.getValueTreeState().removeParameterListener ("masterView", this);
    setLookAndFeel (nullptr);
    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    if (auto* window = dynamic_cast<juce::DocumentWindow*> (getTopLevelComponent()))
        if (&window->getLookAndFeel() == &lookAndFeel)
            window->setLookAndFeel (nullptr);
    // Panels that listen to the cards go before the knobs they watch.
    modulationRings.reset();
}

int Editor::defaultHeightFor (int userAreaHeight)
{
    const int h = userAreaHeight - 28;
    return h < 600 ? 600 : (h > 760 ? 760 : h);
}

juce::AudioProcessorEditor* GranularSynthAudioProcessor::createEditor()
{
    return new GranularSynthAudioProcessorEditor (*this);
}

//==============================================================================
std::unique_ptr<granular::SteppedDisplay> Editor::makeSteppedDisplay (const char* parameterId, bool filled)
{
    auto* parameter = audioProcessor.getValueTreeState().getParameter (parameterId);
    if (parameter == nullptr)
        return nullptr;
    return std::make_unique<granular::SteppedDisplay> (*parameter, filled);
}

granular::ChoiceGridPtr Editor::makeChoiceRow (const char* parameterId, int columns, std::vector<int> values,
                                               juce::StringArray texts)
{
    auto& apvts = audioProcessor.getValueTreeState();
    auto* choice = dynamic_cast<juce::AudioParameterChoice*> (apvts.getParameter (parameterId));
    if (values.empty() && choice != nullptr)
        for (int i = 0; i < choice->choices.size(); ++i)
            values.push_back (i);
    std::vector<Item> cells;
    for (size_t i = 0; i < values.size(); ++i)
    {
        juce::String text;
        if ((int) i < texts.size())
            text = texts[(int) i];
        else if (choice != nullptr)
            text = choice->choices[values[i]];
        cells.push_back ({ text, {} });
    }
    auto grid = granular::makeChoiceGrid (apvts, parameterId, std::move (cells), columns);
    grid->setValueMap (values);
    grid->selectIndex (grid->indexFromParameter());
    grid->repaint();
    cardContent.addAndMakeVisible (*grid);
    return grid;
}

void Editor::onCloudEnvSourceChosen (const granular::EnvelopeDisplay::ParamIds& ids, int oldValue, int newValue)
{
    auto& apvts = audioProcessor.getValueTreeState();
    auto* attack = apvts.getParameter (ids.attack);
    auto* release = apvts.getParameter (ids.release);
    auto* sustain = apvts.getParameter (ids.sustain);
    if (attack == nullptr || release == nullptr || sustain == nullptr)
        return;

    auto retune = [] (juce::RangedAudioParameter& p, float from, float to, float tolerance)
    {
        const auto& range = p.getNormalisableRange();
        const float plain = range.snapToLegalValue (range.convertFrom0to1 (juce::jlimit (0.0f, 1.0f, p.getValue())));
        if (std::abs (plain - from) > tolerance)
            return;
        p.beginChangeGesture();
        p.setValueNotifyingHost (range.convertTo0to1 (range.snapToLegalValue (to)));
        p.endChangeGesture();
    };

    if (oldValue == 0 && newValue > 0)
    {
        retune (*attack, 300.0f, 10.0f, 0.5f);
        retune (*release, 500.0f, 200.0f, 0.5f);
        retune (*sustain, 0.7f, 0.3f, 0.001f);
    }
    else if (oldValue > 0 && newValue == 0)
    {
        retune (*attack, 10.0f, 300.0f, 0.5f);
        retune (*release, 200.0f, 500.0f, 0.5f);
        retune (*sustain, 0.3f, 0.7f, 0.001f);
    }
}

void Editor::styleCaption (juce::Label& label, const juce::String& text, bool leftAligned)
{
    granular::cardlayout::styleCaption (label, text, leftAligned);
    cardContent.addAndMakeVisible (label);
}

void Editor::buildControls()
{
    buildScopesAndEnvelopeDisplays();
    buildFxSwitchesAndCells();
    buildToolbarSteppedDisplays();
    buildLfoAndRandomSwitches();
    buildCloudEnvelopeRows();
    buildModulationChoiceRows();
    styleModulationCaptions();
    bindToolbarButtons();
}

// The LFO scopes with their shape titles and rate readouts, and the envelope displays.
void Editor::buildScopesAndEnvelopeDisplays()
{
    lfoScope = makeLfoScope (0, "lfoShape", "lfoEnabled", "lfoRateHz", "lfoSyncEnabled", "lfoSyncDivision");
    lfo2Scope = makeLfoScope (1, "lfo2Shape", "lfo2Enabled", "lfo2RateHz", "lfo2SyncEnabled", "lfo2SyncDivision");
    for (auto* title : { &lfoShapeTitle, &lfo2ShapeTitle })
    {
        title->setText ("WAVEFORM", juce::dontSendNotification);
        title->setComponentID ("cardTitle");
        title->setFont (granular::platform::makeFont (11.5f, juce::Font::bold, 0.08f));
        title->setColour (juce::Label::textColourId, juce::Colour (0xFF24262C));
        title->setJustificationType (juce::Justification::centredLeft);
        title->setMinimumHorizontalScale (1.0f);
        cardContent.addAndMakeVisible (*title);
    }
    for (auto* readout : { &lfoRateReadout, &lfo2RateReadout })
    {
        readout->setColour (juce::Label::textColourId, juce::Colour (0xFF24262C));
        readout->setJustificationType (juce::Justification::centredLeft);
        readout->setMinimumHorizontalScale (1.0f);
        cardContent.addAndMakeVisible (*readout);
    }

    // Envelope displays.
    cloudEnvDisplay = makeEnvelopeDisplay (0);
    cloudEnv2Display = makeEnvelopeDisplay (1);
    for (auto* d : { cloudEnvDisplay.get(), cloudEnv2Display.get() })
        cardContent.addAndMakeVisible (*d);
}

// The FX page's power switches, the body's stepped cells and the delay and reverb toggles.
void Editor::buildFxSwitchesAndCells()
{
    auto& apvts = audioProcessor.getValueTreeState();
    auto bind = [&apvts] (AttachmentPtr& attachment, const char* id, juce::Button& button)
    { attachment = makeButtonAttachment (apvts, id, button); };

    bind (ringsEnabledAttachment, "ringsEnabled", ringsEnabledButton);
    bind (filterEnabledAttachment, "filterEnabled", filterEnabledButton);
    cardContent.addAndMakeVisible (ringsEnabledButton);
    cardContent.addAndMakeVisible (filterEnabledButton);
    setFlag (filterEnabledButton, "powerSwitch");
    setFlag (filterEnabledButton, "powerTile");
    for (auto* b : { &ringsEnabledButton, &sceneMorphEnabledButton, &lfoEnabledButton, &lfo2EnabledButton,
                     &cloudEnvEnabledButton, &cloudEnv2EnabledButton, &vibratoEnabledButton })
        setFlag (*b, "powerSwitch");
    for (auto* b : { &ringsEnabledButton, &sceneMorphEnabledButton, &lfoEnabledButton, &lfo2EnabledButton,
                     &cloudEnvEnabledButton, &cloudEnv2EnabledButton, &vibratoEnabledButton })
        setFlag (*b, "powerTile");

    for (auto* g : { &lfoTrigModeSelector, &lfo2TrigModeSelector, &reverbTypeSelector, &ringsModelSelector })
        g->setJoined();
    reverbTypeSelector.setFitToTexts();
    ringsModelSelector.setFitToTexts();

    // BODY stepped displays.
    struct BodyRow
    {
        std::unique_ptr<granular::SteppedDisplay>* display;
        const char* id;
        juce::Label* caption;
        const char* captionText;
        juce::StringArray names;
    };
    BodyRow bodyRows[] = {
        { &bodyFollowDisplay, "bodyFollow", &bodyFollowCaption, "Follow", { "Off", "Note", "Scale" } },
        { &bodyVoicesDisplay, "bodyVoices", &bodyVoicesCaption, "Voices", { "1", "2", "4" } },
        { &bodyStrumDisplay, "bodyStrum", &bodyStrumCaption, "Strum", { "Hits", "1", "2", "4", "8" } },
    };
    for (auto& row : bodyRows)
    {
        *row.display = makeSteppedDisplay (row.id, false);
        if (auto* d = row.display->get())
        {
            d->setItemNames (row.names);
            setFlag (*d, "gridCell");
            cardContent.addAndMakeVisible (*d);
        }
        styleCaption (*row.caption, row.captionText, true);
    }

    // DELAY and REVERB toggles.
    bind (delayVintageAttachment, "delayVintage", delayVintageButton);
    bind (delaySyncAttachment, "delaySync", delaySyncButton);
    bind (delayHoldAttachment, "delayHold", delayHoldButton);
    bind (delayTapsAttachment, "delayTaps", delayTapsButton);
    for (auto* b : { &delaySyncButton, &delayVintageButton, &delayTapsButton, &delayHoldButton })
    {
        setFlag (*b, "gridCell");
        cardContent.addAndMakeVisible (*b);
    }
    bind (reverbHoldAttachment, "reverbHold", reverbHoldButton);
    setFlag (reverbHoldButton, "gridCell");
    cardContent.addAndMakeVisible (reverbHoldButton);
    delayEchoHeadsDisplay = makeSteppedDisplay ("delayEchoHeads", false);
    if (delayEchoHeadsDisplay != nullptr)
    {
        setFlag (*delayEchoHeadsDisplay, "gridCell");
        cardContent.addAndMakeVisible (*delayEchoHeadsDisplay);
    }

    vibratoEnabledButton.setColour (juce::ToggleButton::tickColourId, accent);
    bind (vibratoEnabledAttachment, "vibratoEnabled", vibratoEnabledButton);
    cardContent.addAndMakeVisible (vibratoEnabledButton);
}

// The toolbar's stepped displays, children of the editor rather than of the cards.
void Editor::buildToolbarSteppedDisplays()
{
    densitySyncDivisionDisplay = makeSteppedDisplay ("densitySyncDivision", false);
    if (auto* d = densitySyncDivisionDisplay.get())
    {
        d->setItemNames ({ "1/1",   "1/2",   "1/4",     "1/8",     "1/16",    "1/32",    "1/2.",
                           "1/1T",  "1/4.",  "1/2T",    "1/8.",    "1/4T",    "1/16.",   "1/8T",
                           "1/32.", "1/16T", "Steps 1", "Steps 2", "Steps 3", "Steps 4", "Note" });
        d->setSelectableItems ({ 0, 6, 7, 1, 8, 9, 2, 10, 11, 3, 12, 13, 4, 14, 15, 5, 20 });
        d->setTooltip ("Note division Density Sync locks the grain rate to");
    }
    stepsTrackDisplay = makeSteppedDisplay ("stepsTrack", false);
    if (stepsTrackDisplay)
        stepsTrackDisplay->setItemNames ({ "Follow Off", "Follow 1", "Follow 2", "Follow 3", "Follow 4" });
    stepsModeDisplay = makeSteppedDisplay ("stepsMode", false);
    stepsGrainsDisplay = makeSteppedDisplay ("stepsGrains", false);
    if (stepsGrainsDisplay)
        stepsGrainsDisplay->setItemNames ({ "Grains 1", "Grains 2", "Grains 3", "Grains 4", "Grains 6", "Grains 8" });
    stepsGhostsDisplay = makeSteppedDisplay ("stepsGhosts", false);
    if (stepsGhostsDisplay)
        stepsGhostsDisplay->setItemNames ({ "Hits", "Hits + Ghosts", "Steps" });
    stepsEveryDisplay = makeSteppedDisplay ("stepsEvery", false);
    for (auto* d : { densitySyncDivisionDisplay.get(), stepsTrackDisplay.get(), stepsModeDisplay.get(),
                     stepsGrainsDisplay.get(), stepsGhostsDisplay.get(), stepsEveryDisplay.get() })
        if (d != nullptr)
            addAndMakeVisible (*d);
}

// The LFO and RANDOM power and sync switches, Random's New button and its scope.
void Editor::buildLfoAndRandomSwitches()
{
    auto& apvts = audioProcessor.getValueTreeState();
    auto bind = [&apvts] (AttachmentPtr& attachment, const char* id, juce::Button& button)
    { attachment = makeButtonAttachment (apvts, id, button); };

    lfoEnabledButton.setColour (juce::ToggleButton::tickColourId, accent);
    bind (lfoEnabledAttachment, "lfoEnabled", lfoEnabledButton);
    bind (lfoSyncAttachment, "lfoSyncEnabled", lfoSyncButton);
    lfo2EnabledButton.setColour (juce::ToggleButton::tickColourId, accent);
    bind (lfo2EnabledAttachment, "lfo2Enabled", lfo2EnabledButton);
    bind (lfo2SyncAttachment, "lfo2SyncEnabled", lfo2SyncButton);
    for (auto* b : { &lfoEnabledButton, &lfoSyncButton, &lfo2EnabledButton, &lfo2SyncButton })
        cardContent.addAndMakeVisible (*b);

    granular::RandomCard::Feeds feeds;
    feeds.attachButton = [&apvts] (const char* id, juce::Button& button)
    { return makeButtonAttachment (apvts, id, button); };
    feeds.makeChoiceRow = [this] (const char* id, int columns, std::vector<int> values, juce::StringArray texts)
    { return makeChoiceRow (id, columns, std::move (values), std::move (texts)); };
    feeds.makeDecor = [] { return makeMorphPageDecor(); };
    feeds.scope = randomScopeFeeds();
    feeds.onNewSequence = [this] { onNewRandomSequence(); };
    feeds.accent = accent;
    randomCard.build (std::move (feeds));
    cardContent.addAndMakeVisible (randomCard);
}

// Both cloud envelopes: power and loop bindings, their choice rows and sync switches.
void Editor::buildCloudEnvelopeRows()
{
    auto& apvts = audioProcessor.getValueTreeState();
    auto bind = [&apvts] (AttachmentPtr& attachment, const char* id, juce::Button& button)
    { attachment = makeButtonAttachment (apvts, id, button); };

    for (int e = 0; e < 2; ++e)
    {
        auto env = cloudEnvControls (e);
        const auto ids = granular::EnvelopeDisplay::paramIdsFor (e);
        env.enabledButton.setColour (juce::ToggleButton::tickColourId, accent);
        env.enabledAttachment = std::make_unique<ButtonAttachment> (apvts, ids.enabled, env.enabledButton);
        cardContent.addAndMakeVisible (env.enabledButton);
        env.loopButton.setColour (juce::ToggleButton::tickColourId, accent);
        env.loopAttachment = std::make_unique<ButtonAttachment> (apvts, ids.loop, env.loopButton);
        cardContent.addAndMakeVisible (env.loopButton);
        const juce::String prefix = e == 0 ? "cloudEnv" : "cloudEnv2";
        env.sourceRow = makeChoiceRow (ids.source.toRawUTF8(), 2, {});
        env.bandRow = makeChoiceRow (ids.band.toRawUTF8(), 1, {});
        env.followRow = makeChoiceRow ((prefix + "Follow").toRawUTF8(), 2, { 0, 1, 2, 3, 4 },
                                       { "Level", "Hits", "Bright", "Delta", "Flux" });
        env.follow2Row = makeChoiceRow ((prefix + "Follow2").toRawUTF8(), 2, { 0, 1, 2, 3, 4, 5 },
                                        { "Off", "Level", "Hits", "Bright", "Delta", "Flux" });
        env.sourceRow->onChange = [this, ids] (int oldValue, int newValue)
        { onCloudEnvSourceChosen (ids, oldValue, newValue); };
        env.triggerRow = makeChoiceRow (ids.trigger.toRawUTF8(), 2, { 0, 1, 2, 3, 4, 5, 6 },
                                        { "Play", "Track 1", "Track 2", "Track 3", "Track 4", "Peak", "End" });
    }
    cloudEnvRetriggerRow = makeChoiceRow ("cloudEnvRetrigger", 1, {});
    cloudEnv2RetriggerRow = makeChoiceRow ("cloudEnv2Retrigger", 1, {});
    cloudEnvTimeRow = makeChoiceRow ("cloudEnvTime", 1, {});
    cloudEnv2TimeRow = makeChoiceRow ("cloudEnv2Time", 1, {});

    bind (cloudEnvSyncAttachment, "cloudEnvSync", cloudEnvSyncButton);
    bind (cloudEnv2SyncAttachment, "cloudEnv2Sync", cloudEnv2SyncButton);
    bind (windowFreezeStyleAttachment, "windowFreezeStyle", windowFreezeStyleButton);
    for (auto* b : { &cloudEnvSyncButton, &cloudEnv2SyncButton, &windowFreezeStyleButton })
        cardContent.addAndMakeVisible (*b);
    for (auto* b : { &windowFreezeStyleButton, &cloudEnvLoopButton, &cloudEnv2LoopButton, &cloudEnvSyncButton,
                     &cloudEnv2SyncButton })
        setFlag (*b, "labelFullBlack");
}

// The sync division, trigger, random and window choice rows, and the window scope.
void Editor::buildModulationChoiceRows()
{
    auto divisionRows = [this] (std::array<granular::ChoiceGridPtr, 3>& rows, const char* id)
    {
        rows[0] = makeChoiceRow (id, 8, { 0, 1, 2, 3, 4, 5, 6, 7 });
        rows[1] = makeChoiceRow (id, 7, { 8, 10, 12, 14, 16, 18, 20 });
        rows[2] = makeChoiceRow (id, 7, { 9, 11, 13, 15, 17, 19, 21 });
    };
    divisionRows (cloudEnvSyncDivisionRows, "cloudEnvSyncDivision");
    divisionRows (cloudEnv2SyncDivisionRows, "cloudEnv2SyncDivision");
    divisionRows (lfoSyncDivisionRows, "lfoSyncDivision");
    divisionRows (lfo2SyncDivisionRows, "lfo2SyncDivision");
    lfoTrigSourceRow =
        makeChoiceRow ("lfoTrigSource", 5, { 0, 1, 2, 3, 4 }, { "Play", "Track 1", "Track 2", "Track 3", "Track 4" });
    lfo2TrigSourceRow =
        makeChoiceRow ("lfo2TrigSource", 5, { 0, 1, 2, 3, 4 }, { "Play", "Track 1", "Track 2", "Track 3", "Track 4" });
    lfoTrigEveryRow = makeChoiceRow ("lfoTrigEvery", 7, {});
    lfo2TrigEveryRow = makeChoiceRow ("lfo2TrigEvery", 7, {});
    windowShapeRow = makeChoiceRow ("windowShape", 8, {});
    windowVaryModeRow = makeChoiceRow ("windowVaryMode", 1, {});
    windowRippleShapeRow = makeChoiceRow ("windowRippleShape", 1, {});
    windowRateModeRow = makeChoiceRow ("windowRateMode", 1, {});

    windowScope = makeWindowScope();
    cardContent.addAndMakeVisible (*windowScope);
}

void Editor::styleModulationCaptions()
{
    styleCaption (lfoSyncNoteCaption, "Sync Note", false);
    styleCaption (lfo2SyncNoteCaption, "Sync Note", false);
    styleCaption (lfoTriggerCaption, "Trigger", false);
    styleCaption (lfo2TriggerCaption, "Trigger", false);
    styleCaption (lfoEveryCaption, "Every", false);
    styleCaption (lfo2EveryCaption, "Every", false);
    for (int which = 0; which < 2; ++which)
    {
        auto envRefs = cloudEnvControls (which);
        auto* env = &envRefs;
        styleCaption (env->sourceCaption, "Source", false);
        styleCaption (env->bandCaption, "Band", false);
        styleCaption (env->followCaption, "Follow", false);
        styleCaption (env->follow2Caption, "Follow 2", false);
        styleCaption (env->triggerCaption, "Trigger", false);
        styleCaption (env->retriggerCaption, "Retrigger", false);
        styleCaption (env->timeCaption, "Time", false);
        styleCaption (env->syncNoteCaption, "Sync Note", false);
    }
}

// The toolbar's switches and the scatter order display.
void Editor::bindToolbarButtons()
{
    auto& apvts = audioProcessor.getValueTreeState();
    auto bind = [&apvts] (AttachmentPtr& attachment, const char* id, juce::Button& button)
    { attachment = makeButtonAttachment (apvts, id, button); };

    bind (globalSyncAttachment, "globalSyncEnabled", globalSyncButton);
    bind (freezeAttachment, "freeze", freezeButton);
    bind (playGrainAttachment, "grainEnginePlaying", playGrainButton);
    bind (scanPingPongAttachment, "scanPingPong", scanPingPongButton);
    for (auto* b : { &globalSyncButton, &freezeButton, &playGrainButton, &scanPingPongButton })
        addAndMakeVisible (*b);
    scatterOrderDisplay = makeSteppedDisplay ("scatterOrder", true);
    if (scatterOrderDisplay)
    {
        scatterOrderDisplay->setTooltip (
            "Scatter Order: how consecutive grains step through the scatter set. Pulse: grains strictly every "
            "1/Density (synchronous) -- above about 20 Hz the Density is heard as a pitch. Rain: grains at random "
            "moments around the Density (asynchronous, Poisson), placed at random. Ratchet: on every Density beat "
            "a burst of four grains a 1/32 note apart, all four from the same place, swinging left and right; the "
            "next burst takes a new place. Timbre: Position picks grains by loudness instead of by time -- left the "
            "quietest parts of the sample (note tails), right the loudest (bodies and hits). Duo: two kinds of "
            "grains at once -- most are short (a quarter of Grain Size), one in four is long (twice Grain Size). "
            "Glitch: a band of long grains at the read head runs through the cloud, and the band is what breaks "
            "-- Motion is when (how much of the time, in 32nd notes when Density Sync or Global Sync is on), Vary "
            "is how hard: a stuck buffer buzzing, spikes and bursts of wrong data, dropouts, overflow, aliasing. "
            "Move Position and the band moves with it. The cloud around it stays clean and runs like a stuck CD: "
            "a few quick grains from one place, a gap, then a skip to another.");
        addAndMakeVisible (*scatterOrderDisplay);
    }
    bind (vesmarAttachment, "vesmarEnabled", vesmarButton);
    bind (densitySyncAttachment, "densitySyncEnabled", densitySyncButton);
    bind (densityLinkAttachment, "densityLinkEnabled", densityLinkButton);
    bind (grainSizeSyncAttachment, "grainSizeSyncEnabled", grainSizeSyncButton);
    for (auto* b : { &vesmarButton, &densitySyncButton, &densityLinkButton, &grainSizeSyncButton })
        addAndMakeVisible (*b);
}

void Editor::buildFreezeAndMorphControls()
{
    auto& apvts = audioProcessor.getValueTreeState();
    const juce::Colour blue (0xFF4FC3F7);

    freezeStyleDisplay = makeSteppedDisplay ("freezeStyle", true);
    if (auto* d = freezeStyleDisplay.get())
    {
        d->setSelectableItems ({ 0, 1, 2, 3, 4, 6, 9, 5, 7, 8 });
        d->setAccentColour (blue);
        d->setTooltip ("Freeze Rhythm: a drum & bass template played with this loop's own hits at the track's BPM");
    }
    freezeSnareCycleDisplay = makeSteppedDisplay ("freezeSnareCycle", true);
    if (auto* d = freezeSnareCycleDisplay.get())
    {
        d->setAccentColour (blue);
        d->setTooltip ("Snare cycle: the snare line's own length in steps against the kick's sixteen (Buchla 252e)");
    }
    freezeHatsCycleDisplay = makeSteppedDisplay ("freezeHatsCycle", true);
    if (auto* d = freezeHatsCycleDisplay.get())
    {
        d->setAccentColour (blue);
        d->setTooltip ("Hats cycle: the hat line's own length in steps against the kick's sixteen (Buchla 252e)");
    }
    freezeStepDisplay = makeSteppedDisplay ("freezeStep", true);
    if (freezeStepDisplay)
        freezeStepDisplay->setAccentColour (blue);
    freezeSourceDisplay = makeSteppedDisplay ("freezeSource", true);
    if (auto* d = freezeSourceDisplay.get())
    {
        d->setItemNames ({ "Own", "T1", "T2", "T3", "T4" });
        d->onSelect = [this] (int index) { selectFreezeSource (index); };
        d->setAccentColour (blue);
        cardContent.addAndMakeVisible (*d);
    }
    pitchScaleTypeDisplay = makeSteppedDisplay ("pitchScaleType", true);
    if (auto* d = pitchScaleTypeDisplay.get())
    {
        d->setItemNames ({ "Chrom", "Major", "Minor", "Maj Pent", "Min Pent", "Dorian", "Akebono", "Lydian", "Whole T",
                           "Hijaz", "Byzant", "Harm Min", "Mixolyd", "Lyd Dom", "Ryukyu", "Yo" });
        d->setTooltip ("Scale: Pitch, Spread, Chord, Random and track-triggered LFOs snap to this scale "
                       "(Chromatic = off)");
    }
    for (auto* d : { freezeStyleDisplay.get(), freezeSnareCycleDisplay.get(), freezeHatsCycleDisplay.get(),
                     freezeStepDisplay.get(), pitchScaleTypeDisplay.get() })
        if (d != nullptr)
            addAndMakeVisible (*d);

    sceneMorphEnabledAttachment =
        std::make_unique<ButtonAttachment> (apvts, "sceneMorphEnabled", sceneMorphEnabledButton);
    cardContent.addAndMakeVisible (sceneMorphEnabledButton);
    int sceneSlot = 0;
    for (auto* b : { &storeSceneAButton, &storeSceneBButton, &storeSceneCButton, &storeSceneDButton })
    {
        b->onClick = [this, slot = sceneSlot++] { storeSceneSlot (slot); };
        b->getProperties().set ("labelFont", true);
        b->setColour (juce::ComboBox::outlineColourId, juce::Colour (0xFF78481C));
        cardContent.addAndMakeVisible (*b);
    }
    morphPad = makeMorphPad();
    cardContent.addAndMakeVisible (*morphPad);

    morphTabDecor = makeMorphPageDecor();
    morphTabDecor->showFrame[0] = false;
    cardContent.addAndMakeVisible (*morphTabDecor);
    morphTabDecor->toBehind (&storeSceneAButton);
    cloudEnvTabDecor = makeMorphPageDecor();
    lfoTabDecor = makeMorphPageDecor();
    windowTabDecor = makeMorphPageDecor();
    for (auto* d : { cloudEnvTabDecor.get(), lfoTabDecor.get(), windowTabDecor.get() })
        cardContent.addAndMakeVisible (*d);
    windowTabDecor->showFrame = { true, true, true };
}

// The knobs each card lays out (the knob table keeps them in the card content).
void Editor::adoptCards()
{
    auto ref = [this] (const char* id) -> granular::cardlayout::KnobRef
    {
        auto* k = knobFor (id);
        return { k, &k->caption };
    };
    randomCard.setKnobs (
        { ref ("randomSpread"), ref ("randomDejaVu"), ref ("randomFocus"), ref ("randomMaxStep"), ref ("randomBias") });
}

void Editor::styleCardTitle (juce::Label& label, const juce::String& text)
{
    granular::cardlayout::styleCardTitle (label, text);
    cardContent.addAndMakeVisible (label);
}

void Editor::buildCardsAndPages()
{
    std::pair<juce::Label*, const char*> cardTitles[] = {
        { &grainCardTitle, "GRAIN" },
        { &pitchCardTitle, "PITCH" },
        { &bodyCardTitle, "BODY" },
        { &timbreCardTitle, "TIMBRE" },
        { &filterCardTitle, "FILTER" },
        { &delayCardTitle, "DELAY" },
        { &reverbCardTitle, "REVERB" },
        { &vibratoCardTitle, "VIBRATO" },
        { &chorusCardTitle, "CHORUS" },
        { &flangerCardTitle, "FLANGER" },
        { &lfoCardTitle, "LFO 1" },
        { &lfo2CardTitle, "LFO 2" },
        { &cloudEnvCardTitle, "CLOUD ENVELOPE 1" },
        { &cloudEnv2CardTitle, "CLOUD ENVELOPE 2" },
    };
    for (auto& [label, text] : cardTitles)
        styleCardTitle (*label, text);

    for (auto* label : { &grainCardTitle,  &freezeCardTitle,  &timbreCardTitle, &pitchCardTitle,    &filterCardTitle,
                         &bodyCardTitle,   &vibratoCardTitle, &chorusCardTitle, &flangerCardTitle,  &reverbCardTitle,
                         &delayCardTitle,  &lfoCardTitle,     &lfo2CardTitle,   &cloudEnvCardTitle, &cloudEnv2CardTitle,
                         &sceneMorphTitle, &driftTitle,       &freezeSubTitle,  &scenesTitle,       &morphTitle,
                         &envelopeTitle,   &routingTitle,     &windowTitle,     &shapeTitle,        &contourTitle,
                         &textureTitle,    &timingTitle,      &shapingTitle,    &triggerTitle })
    {
        label->setComponentID ("cardTitle");
        label->setFont (granular::platform::makeFont (11.5f, juce::Font::bold, 0.08f));
    }

    std::pair<juce::Label*, const char*> sectionTitles[] = {
        { &freezeCardTitle, "FREEZE" }, { &sceneMorphTitle, "SCENE MORPH" },
        { &driftTitle, "DRIFT" },       { &scenesTitle, "SCENES" },
        { &morphTitle, "MORPH" },       { &envelopeTitle, "ENVELOPE" },
        { &routingTitle, "ROUTING" },   { &windowTitle, "WINDOW" },
        { &shapeTitle, "SHAPE" },       { &contourTitle, "CONTOUR" },
        { &textureTitle, "TEXTURE" },   { &timingTitle, "TIMING" },
        { &shapingTitle, "SHAPING" },   { &triggerTitle, "TRIGGER" },
        { &freezeSubTitle, "FREEZE" },
    };
    for (auto& [label, text] : sectionTitles)
        styleCardTitle (*label, text);

    for (auto& block : cardBlocks)
    {
        block.setBlockColour (juce::Colour (0xFFD4D4D4));
        block.setInterceptsMouseClicks (false, false);
        cardContent.addAndMakeVisible (block);
        block.toBack();
    }

    fxPageButton.onClick = [this] { onFxPageClicked(); };
    modulationPageButton.onClick = [this] { onModulationPageClicked(); };
    sequencePageButton.onClick = [this] { onSequencePageClicked(); };
    for (auto* b : { &sequencePageButton, &fxPageButton, &modulationPageButton })
        cardContent.addAndMakeVisible (*b);
    for (auto* b : { &fxPageButton, &modulationPageButton, &sequencePageButton })
        b->getProperties().set ("segmentedBar", true);

    masterViewSelector.getProperties().set ("boldText", true);
    masterViewSelector.getProperties().set ("openTabTone", true);

    const char* tabTexts[] = { "MATRIX 1", "MATRIX 2",    "WINDOW",      "LFO 1", "LFO 2",
                               "RANDOM",   "CLOUD ENV 1", "CLOUD ENV 2", "MORPH" };
    for (int i = 0; i < 9; ++i)
    {
        auto& b = modulationTabButtons[(size_t) i];
        b.setButtonText (tabTexts[i]);
        b.onClick = [this, i] { onModulationTabClicked (i); };
        b.getProperties().set ("segmentedBar", true);
        cardContent.addAndMakeVisible (b);
    }

    connectEngineFeeds();
    modMatrixPanel = makeMatrixPanel();
    cardContent.addAndMakeVisible (*modMatrixPanel);

    sequencePanel = makeSequencePanel();
    cardContent.addAndMakeVisible (*sequencePanel);
    sequencePanel->onValueShown = [this] (const juce::String& id, const juce::String& label, const juce::String& text,
                                          bool held) { showTrackFlashMessage (id, label, text, held); };
    sequencePanel->onGestureEnd = [this] (const juce::String& id) { releaseTrackFlashMessage (id); };

    chordsPanel = makeChordsPanel();
    cardContent.addChildComponent (*chordsPanel);
    chordsPanel->onValueShown = sequencePanel->onValueShown;
    chordsPanel->onGestureEnd = sequencePanel->onGestureEnd;
    for (auto* s :
         { &chordsPanel->patienceKnob, &chordsPanel->mutateKnob, &chordsPanel->colourKnob, &chordsPanel->strumKnob })
        s->addMouseListener (this, false);

    const char* subTabTexts[] = { "GRID", "CHORDS" };
    for (int i = 0; i < 2; ++i)
    {
        auto& b = sequenceSubTabButtons[(size_t) i];
        b.setButtonText (subTabTexts[i]);
        b.onClick = [this, i] { onSequenceSubTabClicked (i); };
        b.getProperties().set ("segmentedBar", true);
        cardContent.addChildComponent (b);
    }
}
