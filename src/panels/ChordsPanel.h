#pragma once

#include <JuceHeader.h>

#include "lookandfeel/SharedTimer.h"
#include "panels/PanelDrawing.h"
#include "panels/ChoiceGrid.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace granular::harmony
{
// A slot chord code unpacked for drawing: at most five notes, the root degree
// (semitones above the scale root), the quality (0 major, 1 minor, 2
// diminished, 3 augmented, 4 suspended), the intervals above the root (the
// first 0) and whether the chord is one of the fixed interval chords.
struct ChordView
{
    int count = 0;
    int rootDegree = 0;
    int quality = 0;
    int intervals[5] {};
    bool intervalBuilt = false;
};

// The slot chord code (the walk's slot summary word) into its view.
ChordView unpackSlotChordCode (std::int32_t code) noexcept;
} // namespace granular::harmony

namespace granular
{
// The CHORDS page: the current track's chord walk and melody controls in
// four framed sections (WALK, VOICING, PLAY, MELODY) and a row of eight chord
// slots showing what the walk plays. Clicks on the slots post jump, hold and
// order requests to the active track's walk; "New" posts new-walk and
// new-melody requests. A 66 ms timer follows the walk the engine publishes,
// repaints when what the slots show changes and dims controls that have no
// effect. Message thread only.
class ChordsPanel : public juce::Component, private SharedTimer
{
public:
    // What the panel shows of a track's chord walk, read once a tick: the
    // slot chord codes, the slot that sounds (-1 none), the loop length, the
    // chord the walk publishes, how restless it is (0..1), the slots the last
    // mutation changed (bits) and the slot order list. Unpublished: nothing
    // but the order.
    struct WalkView
    {
        bool published = false;
        std::array<std::int32_t, 8> slotCodes {};
        int currentSlot = -1;
        int length = 4;
        std::uint64_t chordCode = 0;
        float restlessness = 0.0f;
        int mutatedSlots = 0;
        std::uint64_t order = 0;
    };

    // What it shows of a track's melody: whether one is published and
    // whether it can shift by octaves.
    struct MelodyView
    {
        bool published = false;
        bool canShift = false;
    };

    // What the panel follows and posts to: the edited track (unclamped, as
    // the processor holds it), a track's walk and melody, the track whose
    // walk the others follow (-1 none), and a track's requests: play or hold
    // a slot, a new slot order, a new walk, a new melody. An empty feed reads
    // as track 0, nothing published, no leader, and drops the request.
    struct Feeds
    {
        std::function<int()> activeTrack;
        std::function<WalkView (int track)> walk;
        std::function<MelodyView (int track)> melody;
        std::function<int()> harmonyLeader;
        std::function<void (int track, int slot, bool hold)> playSlot;
        std::function<void (int track, std::uint64_t order)> orderSlots;
        std::function<void (int track)> newWalk;
        std::function<void (int track)> newMelody;
    };

    ChordsPanel (Feeds feeds, juce::AudioProcessorValueTreeState& parameters);
    ~ChordsPanel() override;

    std::function<void (const juce::String&, const juce::String&, const juce::String&, bool)> onValueShown;
    std::function<void (const juce::String&)> onGestureEnd;

    // Layout metrics the editor's layout sets, each change followed by resized.
    int knobSize = 48;
    int buttonWidth = 56;
    float gridCellMaxWidth = 39.0f;
    float gridRowHeight = 12.0f;

    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override;
    void timerCallback() override;

    static const char* chordName (const harmony::ChordView& view) noexcept;
    static juce::String numeralText (const harmony::ChordView& view);

    // Shown state, geometry and controls, for the editor and for tests.
    juce::String statusText() const;
    juce::Rectangle<int> chordSlotBounds (int slot) const;
    int controlAreaHeight() const;
    const std::array<juce::Rectangle<int>, 4>& getSectionBounds() const noexcept { return sectionBounds; }
    const std::array<juce::Rectangle<int>, 4>& getTitleBounds() const noexcept { return titleBounds; }
    int getUsedSlots() const noexcept { return usedSlots; }
    int getLoopLength() const noexcept { return loopLength; }
    int getCurrentSlot() const noexcept { return currentSlot; }
    int getShownTrack() const noexcept { return shownTrack; }
    bool isChordHeld() const noexcept { return chordHeld; }
    float getRestlessness() const noexcept { return restlessness; }
    std::uint64_t getOrderList() const noexcept { return orderList; }
    std::int32_t getSlotCode (int slot) const noexcept { return slotCodes[(size_t) juce::jlimit (0, 7, slot)]; }
    juce::Component* controlForLabel (int index) const;
    juce::Label& label (int index) { return *labels[(size_t) juce::jlimit (0, 17, index)]; }
    juce::TextButton& getNewButton() noexcept { return newButton; }

    static constexpr int numLabels = 18;

    // The panel's knobs; the editor listens to their mouse for its knob menu.
    juce::Slider patienceKnob, mutateKnob, colourKnob, strumKnob, restKnob, stepsKnob, octaveKnob;

private:
    ChoiceGridPtr makeGrid (const char* parameterId, int columns, std::vector<int> choices);
    void setUpSlider (juce::Slider& knob, std::unique_ptr<juce::SliderParameterAttachment>& attachment,
                      const char* parameterId, int captionIndex, const juce::String& suffix);
    void reportSliderValue (juce::Slider& knob, int captionIndex, bool flag);
    void onNewClicked();
    juce::Font labelFont() const;
    void placeControl (int labelIndex, juce::Rectangle<int> column, int rowTop, int gridRows, int gridColumns);
    bool melodyActive() const;
    bool melodyShown() const;
    static void setControlEnabled (juce::Component& component, bool active);
    float value (const char* id) const;
    int rounded (const char* id) const;
    void writeWithoutGesture (const char* id, float plain);
    int activeTrackIndex() const;
    int editedTrack() const;
    WalkView walkOf (int track) const;
    MelodyView melodyOf (int track) const;

    Feeds feeds;
    juce::AudioProcessorValueTreeState& parameters;
    // Read every tick: each name is looked up once, then read through its pointer.
    panel::RawReads reads { parameters };

    ChoiceGridPtr walkLengthGrid, walkSeqLengthGrid, walkMoodGrid, walkVoicingGrid, walkCadenceGrid, walkLockGrid,
        chordRateGrid, walkFollowGrid, melodyOnGrid, melodyRangeGrid;
    juce::ToggleButton bodyToggle { "Body" };
    std::unique_ptr<juce::ButtonParameterAttachment> bodyAttachment;
    std::unique_ptr<juce::SliderParameterAttachment> patienceAttachment, mutateAttachment, colourAttachment,
        strumAttachment, restAttachment, stepsAttachment, octaveAttachment;
    juce::TextButton newButton { "New" };
    std::array<std::unique_ptr<juce::Label>, numLabels> labels;

    std::array<std::int32_t, 8> slotCodes {};
    std::int32_t usedSlots = 0;
    std::int32_t loopLength = 4;
    std::int32_t currentSlot = -1;
    std::int32_t shownTrack = -1;
    bool chordHeld = false;
    bool loopLocked = false;
    float restlessness = 0.0f;
    std::int32_t newSlotBits = 0;
    std::uint64_t orderList = 0;

    std::array<juce::Rectangle<int>, 4> sectionBounds;
    std::array<juce::Rectangle<int>, 4> titleBounds;
    std::array<juce::String, numLabels> suffixes;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ChordsPanel)
};
} // namespace granular
