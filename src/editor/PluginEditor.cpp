/*
 * Builds the plugin's window and wires it to the processor's parameters. The constructor creates
 * the displays and cards, hands the cards factories and callbacks instead of the processor itself,
 * then adds the knobs, sets the size and starts the modulation rings, the timer and the controller
 * link, in that order because the later steps use what the earlier ones made. Toolbar parts are
 * children of the editor, while card parts live in the scrolling card content. User actions come
 * back through the callbacks and end in the editor's handlers or in a parameter. The destructor
 * undoes the registrations made outside the editor before its members go.
 */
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
// Can give null, so windowMaximisedSetting tests the pointer before reading from it.
granular::platform::SettingsFile* userSettings (GranularSynthAudioProcessor& p) { return p.getUserSettings(); }

// The stored "windowMaximised" flag; true without a settings file.
bool windowMaximisedSetting (GranularSynthAudioProcessor& p)
{
    // The fallback for a missing key equals the one for a missing file, so a standalone window
    // opens maximised until false has been stored.
    if (auto* s = userSettings (p))
        return s->getBoolValue ("windowMaximised", true);
    return true;
}

const juce::Colour accent (0xFFFF9A3C);
} // namespace

// The number passed to a waveform display is its track, counted from 0, and trackDisplays keeps
// the same order, so index i is track i everywhere below. The array holds plain pointers to
// members and owns nothing.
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
{
    auto& apvts = p.getValueTreeState();

    // The second call covers components outside this window's tree, such as menus and dialogs,
    // which fall back to the default. The object is a member, so the destructor has to clear both
    // settings while it still exists.
    setLookAndFeel (&lookAndFeel);
    juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel);
    setWantsKeyboardFocus (true);

    // As a listener to every mouse event on the desktop the tooltip window
    // keeps JUCE polling the pointer ten times a second (an X round trip and
    // a wake-up of an idle window each); of those events it only needs the
    // clicks and wheel turns in this window, which come to it unpolled here.
    juce::Desktop::getInstance().removeGlobalMouseListener (&tooltipWindow);
    // The true brings in events of nested children too; without it a click on a card or knob would
    // not reach the tooltip window.
    addMouseListener (&tooltipWindow, true);

    // The lambdas copy i, so each display reports its own track after the loop has ended.
    for (int i = 0; i < 4; ++i)
    {
        addAndMakeVisible (*trackDisplays[(size_t) i]);
        trackDisplays[(size_t) i]->setBackdrop (juce::Colour (windowBackground));
        trackDisplays[(size_t) i]->onFileDropped = [this, i] (const juce::String& path)
        { onTrackFileDropped (i, path); };
        trackDisplays[(size_t) i]->onClick = [this, i] (const juce::MouseEvent&) { onTrackDisplayClicked (i); };
    }

    addAndMakeVisible (grainCloudView);
    grainCloudView.setBackdrop (juce::Colour (masterViewBackground));
    addAndMakeVisible (presetPanel);
    addAndMakeVisible (masterPanel);
    addAndMakeVisible (masterViewSelector);
    masterViewSelector.setJoined();

    // Both displays are added hidden, while the grain cloud above is added visible. They are
    // dereferenced without a test, so the two factories must return an object.
    eqCurveDisplay = makeEqCurveDisplay();
    scopeDisplay = makeScopeDisplay();
    addChildComponent (*eqCurveDisplay);
    addChildComponent (*scopeDisplay);

    // The callback may arrive on whichever thread changes the parameter, so anything it does to
    // components has to be passed on to the message thread. The destructor removes the listener
    // again.
    apvts.addParameterListener ("masterView", this);

    addAndMakeVisible (cardViewport);
    // The false leaves ownership here: cardContent is a member, and a viewport that deleted it
    // would free it twice. The scroll bar call allows vertical scrolling only.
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
    // At scale 1.0 the label does not squeeze its text; text that is too long is cut short
    // instead.
    audioDeviceStatusLabel.setMinimumHorizontalScale (1.0f);
    for (auto* c : std::initializer_list<juce::Component*> { &fileButton, &optionsButton, &playSampleButton,
                                                             &recordButton, &recordTimeLabel })
        addAndMakeVisible (*c);
    addChildComponent (audioDeviceStatusLabel);

    // The order of these steps matters. buildCardsAndPages registers the cards and adds listeners
    // to knobs inside the chords panel it has just built, and the ring loop further down needs the
    // knobs from buildKnobs.
    buildControls();
    buildCardsAndPages();
    buildKnobs();
    adoptCards();
    installModeTexts();

    setResizable (true, true);
    // 760 stands when there is no primary display to measure.
    defaultHeight = 760;
    if (auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay())
        defaultHeight = defaultHeightFor ((int) display->userArea.getHeight());
    // The default height is also the minimum, so on a low screen, where it comes out smaller, the
    // window may shrink further than on a tall one. The width starts at its minimum of 1040.
    setResizeLimits (1040, defaultHeight, 3840, 2160);

    dimPercent = granular::dim::readDimPercent (userSettings (p));
    getProperties().set (granular::dim::faceRootId(), true);
    granular::dim::applyDimPercent (dimPercent);
    // Both tests find stepped displays by their dynamic type, and the first also accepts the
    // preset panel by its address. This runs after the build steps so that the displays to be
    // marked exist.
    granular::dim::markKeepToneChildren (
        *this, &cardContent,
        [this] (juce::Component& c)
        { return dynamic_cast<granular::SteppedDisplay*> (&c) != nullptr || &c == &presetPanel; },
        [] (juce::Component& c) { return dynamic_cast<granular::SteppedDisplay*> (&c) != nullptr; });

    // Setting the size makes JUCE call resized(), so what the layout touches must exist by now.
    // modulationRings is still null here.
    setSize (1040, defaultHeight);

    // Only the standalone application has a window of its own to maximise. In a host, or when the
    // stored flag is false, tracking starts at once.
    if (p.wrapperType == juce::AudioProcessor::wrapperType_Standalone && windowMaximisedSetting (p))
        postMaximiseWindow();
    else
        maximiseTracking = true;

    // The rings are given raw pointers to the knobs, so they are made after them and must be
    // destroyed before them.
    modulationRings = makeModulationRings();
    for (auto& k : knobs)
        modulationRings->addKnob (k.get());
    modulationRings->start();

    granular::SharedTimer::followVBlankOf (this);
    // Called once by hand so that the window shows current values straight away instead of after
    // the first tick, 100 ms later at 10 Hz.
    timerCallback();
    startTimerHz (10);
    startControllerLink();
}

// The outside links are cut first, while the components they may touch are still complete; the
// members then go in reverse order of declaration.
Editor::~GranularSynthAudioProcessorEditor()
{
    granular::SharedTimer::followVBlankOf (nullptr);
    removeMouseListener (&tooltipWindow);
    controllerLink.reset();
    controllerHost.reset();
    stopTimer();
    // getComponent() gives null once the dialog has been closed and deleted, so it is not deleted
    // twice.
    if (auto* dialog = midiSyncDialog.getComponent())
        delete dialog;
    // The parameter tree belongs to the processor and outlives the editor; a listener left behind
    // would be called after its death.
    audioProcessor.getValueTreeState().removeParameterListener ("masterView", this);
    setLookAndFeel (nullptr);
    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    // The enclosing window may outlive the editor, so it must not keep a pointer to this look and
    // feel. The comparison leaves a window with another one alone, and it comes after the default
    // was reset so that a mere fallback to the default does not match.
    if (auto* window = dynamic_cast<juce::DocumentWindow*> (getTopLevelComponent()))
        if (&window->getLookAndFeel() == &lookAndFeel)
            window->setLookAndFeel (nullptr);
    // Panels that listen to the cards go before the knobs they watch.
    modulationRings.reset();
}

// Takes 28 off the usable height and keeps the result between 600 and 760: 1080 gives 1052 and so
// 760, 768 gives 740, and 600 gives 572 and so 600.
int Editor::defaultHeightFor (int userAreaHeight)
{
    const int h = userAreaHeight - 28;
    return h < 600 ? 600 : (h > 760 ? 760 : h);
}

// The caller takes ownership, and a new editor is made whenever the window is opened again, so
// anything that must last belongs in the processor or the settings.
juce::AudioProcessorEditor* GranularSynthAudioProcessor::createEditor()
{
    return new GranularSynthAudioProcessorEditor (*this);
}

//==============================================================================
std::unique_ptr<granular::SteppedDisplay> Editor::makeSteppedDisplay (const char* parameterId, bool filled)
{
    // An unknown parameter id gives null rather than an assertion, so callers test the result
    // before using it.
    auto* parameter = audioProcessor.getValueTreeState().getParameter (parameterId);
    if (parameter == nullptr)
        return nullptr;
    return std::make_unique<granular::SteppedDisplay> (*parameter, filled);
}

// Makes one grid whose cells stand for chosen values of a parameter. Labels come from texts by
// cell position, and beyond its end from the parameter's own choice names: values { 2, 5 } with
// texts { "A" } gives a cell "A" for value 2 and a cell named after choice 5.
granular::ChoiceGridPtr Editor::makeChoiceRow (const char* parameterId, int columns, std::vector<int> values,
                                               juce::StringArray texts)
{
    auto& apvts = audioProcessor.getValueTreeState();
    auto* choice = dynamic_cast<juce::AudioParameterChoice*> (apvts.getParameter (parameterId));
    // An empty list means one cell for every choice. For a parameter that is not a choice it stays
    // empty, and the grid gets no cells.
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
    // The map has to be set before the selection is worked out, because cell index and parameter
    // value differ: with values { 2, 5 }, a parameter at 5 selects cell 1.
    grid->setValueMap (values);
    grid->selectIndex (grid->indexFromParameter());
    grid->repaint();
    cardContent.addAndMakeVisible (*grid);
    // The table holds a plain pointer, while the caller owns the grid through the returned one. An
    // entry is good only as long as that owner keeps the grid.
    choiceRowsById.emplace (parameterId, grid.get());
    return grid;
}

// Moves the envelope between two sets of starting values when the source changes from 0 to another
// value or back. A change between two non-zero sources leaves it alone, and if one of the three
// parameters is missing, none is touched.
void Editor::onCloudEnvSourceChosen (const granular::EnvelopeDisplay::ParamIds& ids, int oldValue, int newValue)
{
    auto& apvts = audioProcessor.getValueTreeState();
    auto* attack = apvts.getParameter (ids.attack);
    auto* release = apvts.getParameter (ids.release);
    auto* sustain = apvts.getParameter (ids.sustain);
    if (attack == nullptr || release == nullptr || sustain == nullptr)
        return;

    // Changes a parameter only if it still sits at the old starting value, so a setting made by
    // the user survives. With from 300 and tolerance 0.5, a value of 300.3 is replaced and 320 is
    // kept.
    auto retune = [] (juce::RangedAudioParameter& p, float from, float to, float tolerance)
    {
        const auto& range = p.getNormalisableRange();
        // getValue() is normalised, so it is converted to the plain scale before the comparison.
        // The clamp keeps a stray value inside the 0 to 1 that the conversion expects.
        const float plain = range.snapToLegalValue (range.convertFrom0to1 (juce::jlimit (0.0f, 1.0f, p.getValue())));
        if (std::abs (plain - from) > tolerance)
            return;
        // The gesture calls let the host take the change as one complete edit, as it would a turn
        // of the knob.
        p.beginChangeGesture();
        p.setValueNotifyingHost (range.convertTo0to1 (range.snapToLegalValue (to)));
        p.endChangeGesture();
    };

    if (oldValue == 0 && newValue > 0)
    {
        // The parameters are judged one by one: with attack at 50 and release at 500, attack stays
        // and release becomes 200. Sustain's numbers are far smaller, hence its finer tolerance.
        retune (*attack, 300.0f, 10.0f, 0.5f);
        retune (*release, 500.0f, 200.0f, 0.5f);
        retune (*sustain, 0.7f, 0.3f, 0.001f);
    }
    else if (oldValue > 0 && newValue == 0)
    {
        // The mirror image of the branch above. The test sees the value and not how it got there,
        // so an attack set to 10 by hand also goes to 300.
        retune (*attack, 10.0f, 300.0f, 0.5f);
        retune (*release, 200.0f, 500.0f, 0.5f);
        retune (*sustain, 0.3f, 0.7f, 0.001f);
    }
}

void Editor::buildControls()
{
    buildFxSwitchesAndCells();
    buildToolbarSteppedDisplays();
    buildLfoAndRandomSwitches();
    buildCloudEnvelopeCards();
    buildModulationChoiceRows();
    bindToolbarButtons();
}

// The FX page's power switches, the body's stepped cells and the delay and reverb toggles.
void Editor::buildFxSwitchesAndCells()
{
    auto& apvts = audioProcessor.getValueTreeState();
    // These helpers refer to the processor's parameter tree and to the editor, not to objects
    // local to this function, so a card may keep them after the build.
    auto attach = [&apvts] (const char* id, juce::Button& button) { return makeButtonAttachment (apvts, id, button); };
    auto grid = [&apvts] (const char* id, std::vector<granular::ChoiceGrid::Item> items, int columns)
    { return granular::makeChoiceGrid (apvts, id, std::move (items), columns); };
    auto stepped = [this] (const char* id) { return makeSteppedDisplay (id, false); };

    grainCard.build();
    cardContent.addAndMakeVisible (grainCard);
    for (auto* card : { &timbreCard, &pitchCard })
    {
        card->build();
        cardContent.addAndMakeVisible (*card);
    }
    filterCard.build ({ attach, grid });
    cardContent.addAndMakeVisible (filterCard);

    bodyCard.build ({ attach, grid, stepped });
    cardContent.addAndMakeVisible (bodyCard);

    // The list of head names starts empty and is filled only when the parameter exists and is a
    // choice.
    granular::DelayCard::Feeds delayFeeds { attach, stepped, {} };
    if (auto* heads = dynamic_cast<juce::AudioParameterChoice*> (apvts.getParameter ("delayEchoHeads")))
        delayFeeds.echoHeadChoices = heads->choices;
    delayCard.build (std::move (delayFeeds));
    cardContent.addAndMakeVisible (delayCard);
    chorusCard.build();
    cardContent.addAndMakeVisible (chorusCard);

    reverbCard.build ({ attach, grid });
    cardContent.addAndMakeVisible (reverbCard);
    vibratoCard.build ({ attach, accent });
    cardContent.addAndMakeVisible (vibratoCard);
    flangerCard.build();
    cardContent.addAndMakeVisible (flangerCard);
}

// The toolbar's stepped displays, children of the editor rather than of the cards.
void Editor::buildToolbarSteppedDisplays()
{
    densitySyncDivisionDisplay = makeSteppedDisplay ("densitySyncDivision", false);
    if (auto* d = densitySyncDivisionDisplay.get())
    {
        // The names are looked up by parameter value, so their order must match the parameter's
        // choices and not the note lengths.
        d->setItemNames ({ "1/1",   "1/2",   "1/4",     "1/8",     "1/16",    "1/32",    "1/2.",
                           "1/1T",  "1/4.",  "1/2T",    "1/8.",    "1/4T",    "1/16.",   "1/8T",
                           "1/32.", "1/16T", "Steps 1", "Steps 2", "Steps 3", "Steps 4", "Note" });
        // Lists values from the longest note to the shortest: 0 is "1/1", 6 is "1/2.", 7 is
        // "1/1T", 1 is "1/2". "Note" comes last. Values 16 to 19, the "Steps" entries, are left
        // out here but keep their names above.
        d->setSelectableItems ({ 0, 6, 7, 1, 8, 9, 2, 10, 11, 3, 12, 13, 4, 14, 15, 5, 20 });
        d->setTooltip ("Note division Density Sync locks the grain rate to");
    }
    stepsTrackDisplay = makeSteppedDisplay ("stepsTrack", false);
    if (stepsTrackDisplay)
        stepsTrackDisplay->setItemNames ({ "Follow Off", "Follow 1", "Follow 2", "Follow 3", "Follow 4" });
    stepsModeDisplay = makeSteppedDisplay ("stepsMode", false);
    // The value is a position in the list and not a grain count: value 4 reads "Grains 6".
    stepsGrainsDisplay = makeSteppedDisplay ("stepsGrains", false);
    if (stepsGrainsDisplay)
        stepsGrainsDisplay->setItemNames ({ "Grains 1", "Grains 2", "Grains 3", "Grains 4", "Grains 6", "Grains 8" });
    stepsGhostsDisplay = makeSteppedDisplay ("stepsGhosts", false);
    if (stepsGhostsDisplay)
        stepsGhostsDisplay->setItemNames ({ "Hits", "Hits + Ghosts", "Steps" });
    stepsEveryDisplay = makeSteppedDisplay ("stepsEvery", false);
    // A display whose parameter was not found is null and is skipped.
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

    // The first LFO's ids have no number: which 0 gives "lfoShape" and which 1 gives "lfo2Shape".
    for (int which = 0; which < 2; ++which)
    {
        const juce::String prefix = which == 0 ? "lfo" : "lfo2";
        granular::LfoCard::Feeds lfo;
        lfo.attachButton = [&apvts] (const char* id, juce::Button& button)
        { return makeButtonAttachment (apvts, id, button); };
        lfo.makeChoiceRow = [this] (const char* id, int columns, std::vector<int> values, juce::StringArray texts)
        { return makeChoiceRow (id, columns, std::move (values), std::move (texts)); };
        lfo.makeSelector = [&apvts] (const char* id, std::vector<Item> items, int columns)
        { return granular::makeChoiceGrid (apvts, id, std::move (items), columns); };
        lfo.makeShapeSelector = [&apvts] (const char* id)
        { return std::make_unique<granular::WaveformSelector> (apvts, id); };
        // which and prefix are captured by copy, because the card calls this after the names of
        // this loop pass may be gone.
        lfo.makeScope = [this, which, prefix]
        {
            return makeLfoScope (which, prefix + "Shape", prefix + "Enabled", prefix + "RateHz", prefix + "SyncEnabled",
                                 prefix + "SyncDivision");
        };
        lfo.makeDecor = [] { return makeMorphPageDecor(); };
        lfo.accent = accent;
        lfoCards[(size_t) which].build (which, std::move (lfo));
        cardContent.addAndMakeVisible (lfoCards[(size_t) which]);
    }

    granular::RandomCard::Feeds feeds;
    feeds.attachButton = [&apvts] (const char* id, juce::Button& button)
    { return makeButtonAttachment (apvts, id, button); };
    feeds.makeChoiceRow = [this] (const char* id, int columns, std::vector<int> values, juce::StringArray texts)
    { return makeChoiceRow (id, columns, std::move (values), std::move (texts)); };
    feeds.makeDecor = [] { return makeMorphPageDecor(); };
    // Here the card receives the scope's feeds, where the LFO card receives a function that makes
    // the scope.
    feeds.scope = randomScopeFeeds();
    feeds.onNewSequence = [this] { onNewRandomSequence(); };
    feeds.accent = accent;
    randomCard.build (std::move (feeds));
    cardContent.addAndMakeVisible (randomCard);
}

// Both cloud envelope cards.
void Editor::buildCloudEnvelopeCards()
{
    auto& apvts = audioProcessor.getValueTreeState();
    for (int which = 0; which < 2; ++which)
    {
        granular::CloudEnvCard::Feeds feeds;
        feeds.attachButton = [&apvts] (const char* id, juce::Button& button)
        { return makeButtonAttachment (apvts, id, button); };
        feeds.makeChoiceRow = [this] (const char* id, int columns, std::vector<int> values, juce::StringArray texts)
        { return makeChoiceRow (id, columns, std::move (values), std::move (texts)); };
        feeds.makeDisplay = [this, which] { return makeEnvelopeDisplay (which); };
        // The ids are worked out now and stored in the lambda, so a new source on one envelope
        // reaches only that envelope's attack, release and sustain.
        feeds.onSourceChosen = [this, ids = granular::EnvelopeDisplay::paramIdsFor (which)] (int oldValue, int newValue)
        { onCloudEnvSourceChosen (ids, oldValue, newValue); };
        feeds.makeDecor = [] { return makeMorphPageDecor(); };
        feeds.accent = accent;
        cloudEnvCards[(size_t) which].build (which, std::move (feeds));
        cardContent.addAndMakeVisible (cloudEnvCards[(size_t) which]);
    }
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

    auto& apvts = audioProcessor.getValueTreeState();
    granular::WindowCard::Feeds window;
    window.attachButton = [&apvts] (const char* id, juce::Button& button)
    { return makeButtonAttachment (apvts, id, button); };
    window.makeChoiceRow = [this] (const char* id, int columns, std::vector<int> values, juce::StringArray texts)
    { return makeChoiceRow (id, columns, std::move (values), std::move (texts)); };
    window.makeScope = [this] { return makeWindowScope(); };
    window.makeDecor = [] { return makeMorphPageDecor(); };
    // Read afresh at each call, so the card sees the current mode. Parameters are floats, and
    // rounding keeps a value such as 1.9999 from being cut to 1.
    window.rateMode = [this] { return juce::roundToInt (readParameter ("windowRateMode")); };
    windowCard.build (std::move (window));
    cardContent.addAndMakeVisible (windowCard);
}

// The toolbar's switches and the scatter order display.
void Editor::bindToolbarButtons()
{
    auto& apvts = audioProcessor.getValueTreeState();
    // The attachment keeps button and parameter in step only while it lives, so it goes into a
    // member; it must also be gone before its button is.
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
        // All ten styles from 0 to 9 are offered; only their sequence on screen differs from the
        // parameter's. A stored value keeps its meaning when this list is reordered.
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
    // The card gets a way to make its own stepped displays and reports a chosen source by index to
    // selectFreezeSource.
    freezeCard.build ({ [this] (const char* id) { return makeSteppedDisplay (id, true); },
                        [this] (int index) { selectFreezeSource (index); }, blue });
    cardContent.addAndMakeVisible (freezeCard);
    pitchScaleTypeDisplay = makeSteppedDisplay ("pitchScaleType", true);
    if (auto* d = pitchScaleTypeDisplay.get())
    {
        // Sixteen short names in order of parameter value; the first, "Chrom", is the setting the
        // tooltip calls off.
        d->setItemNames ({ "Chrom", "Major", "Minor", "Maj Pent", "Min Pent", "Dorian", "Akebono", "Lydian", "Whole T",
                           "Hijaz", "Byzant", "Harm Min", "Mixolyd", "Lyd Dom", "Ryukyu", "Yo" });
        d->setTooltip ("Scale: Pitch, Spread, Chord, Random and track-triggered LFOs snap to this scale "
                       "(Chromatic = off)");
    }
    for (auto* d : { freezeStyleDisplay.get(), freezeSnareCycleDisplay.get(), freezeHatsCycleDisplay.get(),
                     freezeStepDisplay.get(), pitchScaleTypeDisplay.get() })
        if (d != nullptr)
            addAndMakeVisible (*d);

    granular::MorphCard::Feeds morph;
    morph.attachButton = [&apvts] (const char* id, juce::Button& button)
    { return makeButtonAttachment (apvts, id, button); };
    morph.makePad = [this] { return makeMorphPad(); };
    // The slot number passes straight through to storeSceneSlot, so the card's numbering and the
    // scene slots must agree.
    morph.onStoreScene = [this] (int slot) { storeSceneSlot (slot); };
    morph.makeDecor = [] { return makeMorphPageDecor(); };
    morphCard.build (std::move (morph));
    cardContent.addAndMakeVisible (morphCard);
}

void Editor::buildCardsAndPages()
{
    // The list holds members of the editor, so the cards live as long as the content that lays
    // them out.
    cardContent.setCards (cards());
    // The cards whose title grows with their block when the block is stretched
    // to the column's end.
    for (const auto& entry : std::initializer_list<std::pair<granular::cardlayout::SpanningCard*, juce::Label*>> {
             { &pitchCard, &pitchCard.title },
             { &vibratoCard, &vibratoCard.title },
             { &reverbCard, &reverbCard.title },
             { &flangerCard, &flangerCard.title },
             { &delayCard, &delayCard.title },
             { &chorusCard, &chorusCard.title },
             { &windowCard, &windowCard.title },
             { &lfoCards[0], &lfoCards[0].title },
             { &lfoCards[1], &lfoCards[1].title },
             { &randomCard, &randomCard.title },
             { &cloudEnvCards[0], &cloudEnvCards[0].title },
             { &cloudEnvCards[1], &cloudEnvCards[1].title },
             { &morphCard, &morphCard.title } })
        entry.first->setStretchedWithFrame (entry.second);

    fxPageButton.onClick = [this] { onFxPageClicked(); };
    modulationPageButton.onClick = [this] { onModulationPageClicked(); };
    sequencePageButton.onClick = [this] { onSequencePageClicked(); };
    for (auto* b : { &sequencePageButton, &fxPageButton, &modulationPageButton })
        cardContent.addAndMakeVisible (*b);
    // A property is just a named mark on the component: it takes effect where other code looks up
    // the same name, so the spelling must match there.
    for (auto* b : { &fxPageButton, &modulationPageButton, &sequencePageButton })
        b->getProperties().set ("segmentedBar", true);

    masterViewSelector.getProperties().set ("boldText", true);
    masterViewSelector.getProperties().set ("openTabTone", true);

    // A text's position is the tab's number: "WINDOW" is tab 2, and a click on it calls
    // onModulationTabClicked (2). Moving a text means changing the code that handles that number
    // too.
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
    matrixCard.build ({ [this] { return makeMatrixPanel(); } });
    cardContent.addAndMakeVisible (matrixCard);

    granular::SequenceCard::Feeds sequence;
    sequence.makeSequencePanel = [this] { return makeSequencePanel(); };
    sequence.makeChordsPanel = [this] { return makeChordsPanel(); };
    // Both callbacks carry the parameter's id, so the end of a gesture can be matched to the
    // message its value put up.
    sequence.onValueShown = [this] (const juce::String& id, const juce::String& label, const juce::String& text,
                                    bool held) { showTrackFlashMessage (id, label, text, held); };
    sequence.onGestureEnd = [this] (const juce::String& id) { releaseTrackFlashMessage (id); };
    sequenceCard.build (std::move (sequence));
    cardContent.addAndMakeVisible (sequenceCard);
    // The panel exists only after sequenceCard.build() has called makeChordsPanel, so this must
    // stay below it.
    auto& chordsPanel = sequenceCard.chordsPanel;
    // These knobs belong to the panel, so the editor listens to them from outside. The false
    // limits this to events on the knob itself, without those of its children.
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
        // Added hidden, unlike the page and modulation tab buttons, until something shows them.
        // Index 0 is GRID and 1 is CHORDS.
        cardContent.addChildComponent (b);
    }
}
