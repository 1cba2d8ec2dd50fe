#pragma once

#include <JuceHeader.h>

#include "displays/EqCurveDisplay.h"
#include "editor/BodyCard.h"
#include "editor/ChorusCard.h"
#include "editor/DelayCard.h"
#include "editor/FilterCard.h"
#include "editor/FlangerCard.h"
#include "editor/FreezeCard.h"
#include "editor/GrainCard.h"
#include "editor/KnobRowCard.h"
#include "editor/ControlRules.h"
#include "editor/CloudEnvCard.h"
#include "editor/LfoCard.h"
#include "editor/MatrixCard.h"
#include "editor/MorphCard.h"
#include "editor/RandomCard.h"
#include "editor/SequenceCard.h"
#include "editor/WindowCard.h"
#include "editor/ReverbCard.h"
#include "editor/VibratoCard.h"
#include "displays/GrainCloudVisualizer.h"
#include "displays/MasterPanel.h"
#include "panels/ModMatrixPanel.h"
#include "displays/MorphPad.h"
#include "displays/ScopeDisplay.h"
#include "displays/WaveformDisplay.h"
#include "displays/WindowScope.h"
#include "lookandfeel/Decorations.h"
#include "lookandfeel/GranularLookAndFeel.h"
#include "lookandfeel/IconToggleButton.h"
#include "lookandfeel/ModulatedKnob.h"
#include "lookandfeel/SharedTimer.h"
#include "params/ParameterCatalogue.h"
#include "panels/ChoiceGrid.h"
#include "panels/ChordsPanel.h"
#include "panels/EnvelopeDisplay.h"
#include "panels/LfoScope.h"
#include "panels/ModulationRings.h"
#include "panels/PresetPanel.h"
#include "panels/RandomScope.h"
#include "panels/SequencePanel.h"
#include "panels/SteppedDisplay.h"

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

class GranularSynthAudioProcessor;

namespace granular::lc3
{
class DeviceLink;
class DeviceLayer;
}

namespace granular
{
class MidiClockSync;
}

// The main window content: owns every control, card, panel and display, the
// look-and-feel, and lays them out in cards, pages and tabs. Message thread only,
// apart from parameterChanged, which only posts to the message thread.
class GranularSynthAudioProcessorEditor : public juce::AudioProcessorEditor,
                                          public granular::SharedTimer,
                                          public juce::AudioProcessorValueTreeState::Listener
{
public:
    using ButtonAttachment = juce::AudioProcessorValueTreeState::ButtonAttachment;
    using AttachmentPtr = std::unique_ptr<ButtonAttachment>;

    // The editor's knob: a rotary slider bound to one parameter, with its caption
    // and modulation ring data; wheel steps, snapping intervals and note mode.
    class WheelTamedSlider : public juce::Slider, public granular::ModulatedKnob
    {
    public:
        WheelTamedSlider();
        ~WheelTamedSlider() override;

        void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
        double snapValue (double value, juce::Slider::DragMode) override;

        int wheelNotches (const juce::MouseEvent&, const juce::MouseWheelDetails&);
        void useSixteenSteps();

        std::function<double()> snapInterval;
        int wheelSteps = 0;
        juce::Time lastWheelTime;
        float wheelRemainder = 0.0f;
        std::function<double (double)> snapIntervalAt;
        juce::Label caption;
        std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> attachment;

    private:
        double wheelDelta (const juce::MouseWheelDetails&) const;
    };

    explicit GranularSynthAudioProcessorEditor (GranularSynthAudioProcessor&);
    ~GranularSynthAudioProcessorEditor() override;

    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    // What the editor fills itself with, under the track displays too.
    static constexpr juce::uint32 windowBackground = 0xFFF2EFEA;
    // The master view's panel, under the grain cloud too.
    static constexpr juce::uint32 masterViewBackground = 0xFFD4D4D4;
    bool keyPressed (const juce::KeyPress&) override;
    void resized() override;
    // Dresses the standalone window soon after the editor is inside it, so a
    // window that is never resized is dressed too.
    void parentHierarchyChanged() override;
    void timerCallback() override;
    void parameterChanged (const juce::String& parameterID, float newValue) override;

    // Header and master view.
    void showMasterView();
    void onMasterViewChanged() { showMasterView(); }

    // The card layout: returns the content height.
    int layoutCards (int width, float scale, int extraPageHeight, int* outLeftColumnBottom = nullptr,
                     int* outPageBottom = nullptr, int* outTopA = nullptr, int* outTopB = nullptr,
                     int* outTopC = nullptr, int* outTopD = nullptr);
    void collapseFxPage();
    void collapseModulationPage();
    void balanceCardPads (int width, float scale);
    void refreshTrackDisplays();
    juce::DocumentWindow* findDocumentWindow() const;
    void postMaximiseWindow();
    // The first-call window set-up (name, version, icon, title colours); the
    // wrapper's own "Options" button, which the editor's menus replace and
    // which covers the icon and the title, is hidden.
    void dressWindow();
    // Unmutes the wrapper's input for Live Input. The wrapper then drops its
    // "input is muted" bar and shrinks its window to the editor, which takes
    // a maximised window out of that state: it is maximised again.
    void unmuteInputKeepingWindow();

    // Page and tab buttons.
    void onFxPageClicked();
    void onModulationPageClicked();
    void onSequencePageClicked();
    void onModulationTabClicked (int index);
    void onSequenceSubTabClicked (int index);

    // Knob factory and the note-mode helpers.
    WheelTamedSlider* addKnob (const juce::String& parameterId, const juce::String& captionText);
    static void setFrequencyKnobRange (WheelTamedSlider& knob, double lowHz, double highHz);
    static void setHertzKnobMode (WheelTamedSlider& knob, juce::RangedAudioParameter& parameter);
    static juce::String noteNameText (double hz);
    static double noteNameToFrequency (const juce::String& text);

    // Rows and envelope source handling.
    granular::ChoiceGridPtr makeChoiceRow (const char* parameterId, int columns, std::vector<int> values,
                                           juce::StringArray texts = {});
    void onCloudEnvSourceChosen (const granular::EnvelopeDisplay::ParamIds& ids, int oldValue, int newValue);

    // Read-only access for tests and the live-state parts.
    const std::vector<std::unique_ptr<WheelTamedSlider>>& getKnobs() const noexcept { return knobs; }
    WheelTamedSlider* findKnob (const juce::String& parameterId) const;
    // The knob of a parameter (nullptr: it has none), and the knobs of one place
    // in the window, in making order.
    WheelTamedSlider* knobFor (std::string_view parameterId) const;
    // The control that sets a parameter: its knob, or else the first choice
    // row made for it (nullptr: neither).
    juce::Component* controlFor (std::string_view parameterId) const;
    const std::vector<WheelTamedSlider*>& knobsIn (granular::params::KnobPlace place) const;
    int countButtonAttachments() const;
    juce::Component& getCardContent() noexcept { return cardContent; }
    juce::Viewport& getCardViewport() noexcept { return cardViewport; }
    float getLayoutScale() const noexcept { return layoutScale; }
    int getScaleFitCount() const noexcept { return scaleFitCount; }
    int getDefaultHeight() const noexcept { return defaultHeight; }
    int getShownMasterView() const noexcept { return shownMasterView; }
    juce::Rectangle<int> getMasterViewArea() const noexcept { return masterViewArea; }
    std::array<granular::WaveformDisplay*, 4> getTrackDisplays() const noexcept { return trackDisplays; }
    juce::Component* getMasterView (int v) noexcept;
    juce::TextButton& getPageButton (int i) noexcept;
    juce::TextButton& getModulationTabButton (int i) noexcept { return modulationTabButtons[(size_t) i]; }
    juce::TextButton& getSequenceSubTabButton (int i) noexcept { return sequenceSubTabButtons[(size_t) i]; }
    juce::TextButton& getFileButton() noexcept { return fileButton; }
    // Every card; each owns its block and rule, and the card content draws the
    // blocks under all of its children.
    std::array<granular::cardlayout::SpanningCard*, 20> cards() noexcept;
    static int defaultHeightFor (int userAreaHeight);

    // Live state (the 10 Hz timer): parameter reads, section dimming and the
    // per-control rules, texts and visibility.
    float readParameter (const char* parameterId) const;
    float inactiveAlpha (juce::Component*, float requestedAlpha) const;
    void setControlAlpha (juce::Component*, float targetAlpha);
    void setKnobAlpha (WheelTamedSlider*, float targetAlpha);
    void updateSectionStates();
    granular::rules::LiveFacts liveFacts() const;
    std::vector<juce::Component*> knobsWithPrefix (std::initializer_list<const char*> prefixes,
                                                   const char* except) const;
    // Track selection (keys, displays, drops) and the file actions.
    void selectTrack (int index);
    void onTrackDisplayClicked (int track);
    void onTrackFileDropped (int track, const juce::String& path);
    void chooseSampleFile();
    void onLoadSampleChosen (const juce::File&);
    // Loads a file the user picked (menu, library, drop) into the active
    // track; a failed load shows the "Sample" box with the reason.
    void loadSampleOrSayWhy (const juce::File&);
    void chooseTuningFile();
    void onTuningFileChosen (const juce::File&);
    static constexpr juce::int64 maxTuningFileBytes = 2097152;
    // The other file actions: saving the active track's sample, the sample
    // library, presets and sequences (their loading and saving is the state
    // code's; these choose the file and report).
    // "Save Sample..." is offered only while the active track holds a sample.
    bool activeTrackHasSample() const;
    void chooseSaveSampleFile();
    bool onSaveSampleChosen (const juce::File&);
    void chooseSampleLibraryFile();
    void onSampleLibraryChosen (const juce::File&);
    // The first existing of: "Samples" beside the executable, "Vesmar
    // Granular/Samples" in the application-data folder, the last sample folder.
    static juce::File findSampleLibraryFolder (const juce::File& executableFolder, const juce::File& appDataFolder,
                                               const juce::File& lastSampleFolder);
    juce::File sampleLibraryFolder();
    void chooseLoadPresetFile();
    void chooseSavePresetFile();
    void onLoadPresetChosen (const juce::File&);
    void onSavePresetChosen (const juce::File&);
    // Options > "Load a saved state...": the wrapper's chooser, but the
    // program loads the file and shows the "Saved state" box when it fails.
    void chooseStateFileToLoad();
    void onStateFileChosen (const juce::File&);
    void chooseSequenceFile (bool save);
    void onSequenceFileChosen (const juce::File&, bool save);
    // Closes a take whose recording stopped and offers it for saving.
    void saveRecording();
    // Moves the take onto the target, keeping the earlier target aside until
    // the take is in place; a cancelled choice (empty target) deletes the take.
    bool onSaveRecordingChosen (const juce::File& take, const juce::File& target);
    // Menus: File, Options (standalone or hosted form) with the Tuning and Dim
    // Screen submenus, and the knob context menu with MIDI learn and VIA.
    juce::PopupMenu buildFileMenu() const;
    void showFileMenu();
    void onFileMenuResult (int id);
    juce::String tuningDisplayName() const;
    juce::String tuningMenuTitle() const;
    juce::PopupMenu buildTuningMenu() const;
    void handleTuningMenu (int id);
    void setTuningMode (int mode);
    void toggleMidiKeyboardPlays();
    void toggleLiveInput();
    juce::PopupMenu buildOptionsMenu (bool standalone) const;
    void showOptionsMenu();
    void onOptionsMenuResult (int id, bool standalone);
    struct MidiLearnMenuState
    {
        juce::String parameterId, lastTouchedId;
        bool learningThis = false, learningLastTouched = false;
        int routeIndex = -1;
    };
    MidiLearnMenuState makeKnobMenuState (const juce::String& parameterId) const;
    juce::PopupMenu buildKnobMenu (const MidiLearnMenuState&) const;
    void onKnobMenuResult (const MidiLearnMenuState&, int id);
    // The knob menu opens from mouseDown; tests install knobMenuOverride to
    // see the menu and answer with an item id at once (0 = dismissed).
    std::function<int (const juce::PopupMenu&)> knobMenuOverride;
    // Every chooser goes through launchChooser; tests install chooserOverride
    // to answer with a file of their own (an empty file = cancelled).
    using ChooserOverride =
        std::function<void (const juce::String& title, const juce::File& start, const juce::String& patterns, bool save,
                            std::function<void (const juce::File&)> onResult)>;
    ChooserOverride chooserOverride;
    // The browser flags of an open or a save chooser; both list the files the
    // patterns match (a save dialog shows what a save would replace).
    static int chooserFlags (bool save);
    void launchChooser (std::unique_ptr<juce::FileChooser>& slot, const juce::String& title, const juce::File& start,
                        const juce::String& patterns, bool save, std::function<void (const juce::File&)> onResult);
    // The controller link (standalone application only): the editor's side of
    // it, the frame around the driven target, and its start.
    class ControllerHost;
    class ControllerFrame;
    void startControllerLink();
    // The host and the link wired together, the link on the given MIDI ports
    // (null: the system's); the standalone start above and tests come here.
    void connectControllerLink (granular::lc3::DeviceLayer* layer);
    void notifyViewChanged();
    // Button and panel callbacks: scene store, freeze source, Random "New",
    // sample preview and the take.
    void storeSceneSlot (int slot);
    float parameterValueFeed (const char* parameterId) const;
    void selectFreezeSource (int index);
    void onFreezeSourceChanged (int oldIndex, int newIndex);
    void onNewRandomSequence();
    void onPlaySampleClicked();
    void onRecordClicked();
    // Display feeds: the getters the scopes and displays poll (each reads the
    // live parameters or what the engine published for the edited track), and
    // the makers that build each display with its feeds.
    static bool isSyncActive (juce::AudioProcessorValueTreeState&, const juce::String& syncParameterId);
    int feedTrack() const noexcept;
    double syncTempoFeed() const; // the edited track's shared sync tempo slot, 0 while Global Sync is off
    double followedTempoFeed() const; // the tempo it takes from the track it follows, 0 when none
    double currentTempoFeed() const;
    double sampleRateFeed() const;
    bool grainEnginePlayingFeed() const;
    float cloudEnvLevelFeed() const;
    float cloudEnv2LevelFeed() const;
    granular::LfoScope::Feeds lfoScopeFeeds (int lfo, const juce::String& enabledId, const juce::String& rateId,
                                             const juce::String& syncId, const juce::String& divisionId);
    std::unique_ptr<granular::LfoScope> makeLfoScope (int lfo, const juce::String& shapeId,
                                                      const juce::String& enabledId, const juce::String& rateId,
                                                      const juce::String& syncId, const juce::String& divisionId);
    granular::RandomScope::Feeds randomScopeFeeds();
    std::unique_ptr<granular::EnvelopeDisplay> makeEnvelopeDisplay (int envelope);
    std::unique_ptr<granular::EqCurveDisplay> makeEqCurveDisplay();
    std::unique_ptr<granular::ScopeDisplay> makeScopeDisplay();
    std::unique_ptr<granular::WindowScope> makeWindowScope();
    std::unique_ptr<granular::ModMatrixPanel> makeMatrixPanel();
    std::unique_ptr<granular::SequencePanel> makeSequencePanel();
    std::unique_ptr<granular::ModulationRings> makeModulationRings();
    void connectEngineFeeds();
    void connectTrackDisplay (granular::WaveformDisplay& display);
    std::unique_ptr<granular::ChordsPanel> makeChordsPanel();
    std::unique_ptr<granular::MorphPad> makeMorphPad();
    static std::unique_ptr<granular::MorphPageDecor> makeMorphPageDecor();
    static AttachmentPtr makeButtonAttachment (juce::AudioProcessorValueTreeState&, const juce::String& parameterId,
                                               juce::Button&);
    // The MIDI Sync dialog (at most one) and the BPM knob's clock state.
    void showMidiSyncDialog();
    static juce::String externalClockText (const granular::MidiClockSync&);
    void applyBpmKnobState (bool globalSync);

private:
    struct RuleTarget
    {
        juce::String id;
        std::vector<juce::Component*> components;
    };
    std::vector<RuleTarget> ruleTargets;
    std::vector<bool> sectionInactive;
    void buildSectionGroups();
    void buildRuleTargets();
    void applyControlRules (const granular::rules::Terms&, const granular::rules::LiveFacts&);
    void applyNoteModeTexts (bool noteMode);
    void applyTextsAndVisibility (const granular::rules::Terms&, const granular::rules::LiveFacts&);
    int shownScaleType (const granular::rules::LiveFacts&) const;
    void applyPlayGrainBlink();
    void reportSamplesNotFound();
    void applyTransportTexts();
    void installModeTexts();

    void buildControls();
    void buildFxSwitchesAndCells();
    void buildToolbarSteppedDisplays();
    void buildLfoAndRandomSwitches();
    void buildCloudEnvelopeCards();
    void buildModulationChoiceRows();
    void bindToolbarButtons();
    void buildCardsAndPages();
    void buildKnobs();
    void buildFreezeAndMorphControls();
    void adoptCards();
    std::unique_ptr<granular::SteppedDisplay> makeSteppedDisplay (const char* parameterId, bool filled);
    int widestChoiceCell() const;
    void layoutLeftColumn (juce::Rectangle<int>& area, int* outTopA, int* outTopC);
    int layoutFxPage (juce::Rectangle<int> page, int extra, int* outTopB, int* outTopD);
    juce::Rectangle<int> layoutFilterCard (juce::Rectangle<int>& page);
    int layoutBodyCard (juce::Rectangle<int>& page, int* outTopD);
    void layoutVibratoReverbFlangerRow (juce::Rectangle<int>& page, int bodySwitchX, int widestCell, int* outTopB);
    void layoutDelayChorusRow (juce::Rectangle<int>& page, int extra, int widestCell);
    int layoutModulationPage (juce::Rectangle<int> page, int extra);
    int layoutSequencePage (juce::Rectangle<int> page, int extra);
    int layoutToolbar (int y2, int r2, int W, int iw);
    void followMaximisedState (int width, int height);
    void layoutMenuRow (int width, int rowHeight);
    int fittedStripHeight (int height, float scale, int innerWidth, int innerHeight);
    void layoutTrackStrip (int width, int innerWidth, int top, int height);
    void fitLayoutScale (int viewWidth, int viewHeight);
    int layoutCardsFinal (bool keep, int viewWidth, int viewHeight);
    void stretchLowestCards (int total, int viewHeight);
    void setKnobBoundsWithCaption (WheelTamedSlider* k, juce::Rectangle<int> b);
    void onKnobDragStart (WheelTamedSlider& knob);
    void onKnobValueChange (WheelTamedSlider& knob);
    void onKnobDragEnd (const juce::String& id);
    void showTrackFlashMessage (const juce::String& id, const juce::String& label, const juce::String& text, bool held);
    void releaseTrackFlashMessage (const juce::String& id);
    granular::WaveformDisplay* currentTrackDisplay() const;

    // Fixed layout metrics of one card-layout pass.
    granular::cardlayout::Metrics m;
    int pageButtonRowBottom = 0;
    int scaleFitCount = 0;

public:
    // -- Members in declaration order --------------------------------------
    bool maximiseTracking = false;
    // Set while the window is being maximised again after the unmute; the
    // maximised state is then not followed (nor stored, nor restored).
    bool remaximising = false;

    GranularSynthAudioProcessor& audioProcessor;
    granular::GranularLookAndFeel lookAndFeel;
    juce::TooltipWindow tooltipWindow;
    granular::WaveformDisplay waveformDisplay1, waveformDisplay2, waveformDisplay3, waveformDisplay4;
    std::array<granular::WaveformDisplay*, 4> trackDisplays;
    granular::GrainCloudVisualizer grainCloudView;
    granular::PresetPanel presetPanel;
    granular::ChoiceGrid masterViewSelector;
    std::unique_ptr<granular::EqCurveDisplay> eqCurveDisplay;
    std::unique_ptr<granular::ScopeDisplay> scopeDisplay;
    granular::MasterPanel masterPanel;
    juce::Viewport cardViewport { {} };
    granular::cardlayout::CardContent cardContent;
    juce::TextButton fileButton { "File" }, optionsButton { "Options" };
    granular::IconToggleButton playSampleButton { 0, "Play Sample" };
    std::unique_ptr<juce::FileChooser> saveSampleChooser, presetChooser, sequenceChooser, recordingChooser,
        stateChooser;
    granular::IconToggleButton recordButton { 2, "Record" };
    juce::Label recordTimeLabel;
    juce::Label audioDeviceStatusLabel; // says so while the app has no audio device open
    int dimPercent = 0;
    granular::GrainCard grainCard;
    granular::FreezeCard freezeCard;
    granular::KnobRowCard timbreCard { "TIMBRE" }, pitchCard { "PITCH" };
    granular::FilterCard filterCard;
    std::unique_ptr<granular::SteppedDisplay> pitchScaleTypeDisplay;
    std::unique_ptr<juce::FileChooser> tuningChooser;
    granular::ReverbCard reverbCard;
    granular::BodyCard bodyCard;
    granular::DelayCard delayCard;
    granular::ChorusCard chorusCard;
    granular::MorphCard morphCard;
    granular::IconToggleButton globalSyncButton { 6, "Global Sync" };
    AttachmentPtr globalSyncAttachment;
    granular::IconToggleButton freezeButton { 4, "Freeze" };
    AttachmentPtr freezeAttachment;
    granular::IconToggleButton playGrainButton { 1, "Play Grain" };
    AttachmentPtr playGrainAttachment;
    granular::IconToggleButton scanPingPongButton {
        7, "Ping-Pong: the scan bounces between Region Start/End instead of wrapping"
    };
    AttachmentPtr scanPingPongAttachment;
    granular::IconToggleButton vesmarButton { 5, "Vesmar" };
    AttachmentPtr vesmarAttachment;
    granular::IconToggleButton densitySyncButton {
        9, "Density Sync: grain rate from the tempo and the note division beside this"
    };
    AttachmentPtr densitySyncAttachment;
    std::unique_ptr<granular::SteppedDisplay> densitySyncDivisionDisplay, stepsGrainsDisplay, stepsGhostsDisplay,
        stepsEveryDisplay, stepsTrackDisplay, stepsModeDisplay;
    granular::IconToggleButton grainSizeSyncButton {
        10, "Grain Size Sync: grain length as a note value at the tempo -- the Grain Size knob picks the note"
    };
    AttachmentPtr grainSizeSyncAttachment;
    granular::IconToggleButton densityLinkButton {
        8, "Link: hold the grain rate high enough for the current Grain Size to leave no gaps"
    };
    AttachmentPtr densityLinkAttachment;
    std::array<granular::LfoCard, 2> lfoCards;
    granular::RandomCard randomCard;
    std::array<juce::TextButton, 9> modulationTabButtons;
    int modulationTab = 0;
    granular::MatrixCard matrixCard;
    std::unique_ptr<granular::ModulationRings> modulationRings;

    std::array<granular::CloudEnvCard, 2> cloudEnvCards;
    float gridCellMaxWidth = 39.0f, gridCellMaxHeight = 12.0f;
    granular::WindowCard windowCard;
    juce::TextButton fxPageButton { "FX" }, modulationPageButton { "MODULATION" };
    bool fxPageShown = true;
    juce::TextButton sequencePageButton { "SEQUENCE" };
    bool sequencePageShown = false;
    granular::SequenceCard sequenceCard;
    std::array<juce::TextButton, 2> sequenceSubTabButtons;
    int sequenceSubTab = 0;
    std::vector<std::unique_ptr<WheelTamedSlider>> knobs;
    std::unordered_map<std::string_view, WheelTamedSlider*> knobsById;
    std::map<std::string, granular::ChoiceGrid*, std::less<>> choiceRowsById;
    struct ParameterRead
    {
        std::atomic<float>* raw = nullptr;
        juce::RangedAudioParameter* normalised = nullptr;
    };
    mutable std::map<std::string, ParameterRead, std::less<>> parameterReads;
    // The same entries by the address of the name a caller passed: nearly every
    // read names its parameter with a literal, so the address alone finds it
    // (the name is still compared, since a caller's buffer may be reused).
    mutable std::unordered_map<const char*, const std::pair<const std::string, ParameterRead>*> parameterReadsByAddress;
    const std::pair<const std::string, ParameterRead>* findParameterRead (const char* parameterId) const;
    std::array<std::vector<WheelTamedSlider*>, granular::params::numKnobPlaces> knobsByPlace;
    std::unique_ptr<granular::SteppedDisplay> scatterOrderDisplay;
    juce::Component::SafePointer<juce::DialogWindow> midiSyncDialog;
    std::unique_ptr<granular::SteppedDisplay> freezeStyleDisplay, freezeSnareCycleDisplay, freezeHatsCycleDisplay,
        freezeStepDisplay;
    granular::VibratoCard vibratoCard;
    granular::FlangerCard flangerCard;
    std::unique_ptr<juce::FileChooser> sampleChooser;
    std::unique_ptr<ControllerHost> controllerHost;
    std::unique_ptr<ControllerFrame> controllerFrame;
    std::unique_ptr<granular::lc3::DeviceLink> controllerLink;

private:
    // The plain values and knob slots only the editor's own code reads.
    std::function<juce::String (double)> savedDensityText;
    bool densityShowsNote = false;
    std::function<juce::String (double)> savedReverseText, savedPitchSpreadText;
    std::function<double (const juce::String&)> savedPitchSpreadParse;
    bool noteTextsBound = false;
    bool windowDressed = false;
    int defaultHeight = 760;
    bool wasMaximised = false;
    bool wasFullScreenBeforeKiosk = false, leavingKioskMode = false, wasRecording = false;
    juce::Rectangle<int> globalSyncTileArea, toolbarGroupArea, toolbarGroupFrame;
    std::vector<int> toolbarSeparators;
    juce::Rectangle<int> masterViewArea, masterViewBodyArea, eqCaptionArea;
    int shownMasterView = -1;
    std::vector<std::vector<juce::Component*>> sectionGroups;
    std::unordered_set<juce::Component*> alphaCappedComponents;
    int filterEnabledShown = -1;
    std::vector<juce::Component*> morphControlledComponents;
    bool morphAlphaState = false, windowLockApplied = false;
    int blinkTicks = 0;
    juce::String lastStatusKey;
    std::array<double, 15> lastStatusInputs {};
    int windowRateModeShown = -1;
    juce::Rectangle<int> contentRepaintArea;
    int cardColumnPadA = 0, cardColumnPadB = 0;
    bool keepLayoutScale = false;
    float layoutScale = 0.0f;
    int stripHeight = 0;
    juce::Rectangle<int> lastLayoutBounds;
    int leftColumnBottom = 0;
    std::array<int, 11> pageExtentCache { -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1 };
    bool sourceModeFlag = false;
    int lastLaidOutTrack = -1;
    bool timerShownFlags[2] { false, false };
    juce::String fixedKnobTextValue;
    int freezeVariationActiveShown = -1;

    juce::Component::SafePointer<juce::Component> focusBeforeFit;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GranularSynthAudioProcessorEditor)
};
