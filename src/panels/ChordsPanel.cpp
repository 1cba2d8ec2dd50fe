/*
 * Runs the chord panel: eight chord tiles, a status line and four framed sections of controls.
 * Track data arrives through the callbacks in feeds and settings through the parameters;
 * timerCallback gathers both, stores what the tiles need in members and repaints only when that
 * changed. Painting the tiles and testing clicks then work from those members and from
 * chordSlotBounds, so what is drawn and what reacts agree. One label index ties a caption to its
 * control, suffix and place in the layout, so the tables and calls that use it must keep the same
 * order. Clicks on tiles go back out through feeds and show up on a later pass of the timer.
 */
#include "panels/ChordsPanel.h"

#include "harmony/ChordCode.h"
#include "harmony/TrackHarmony.h"
#include "harmony/VoiceLeading.h"
#include "lookandfeel/Dim.h"
#include "lookandfeel/TextMeasure.h"
#include "panels/PanelDrawing.h"
#include "params/ParameterNames.h"
#include "platform/FontShim.h"

#include <algorithm>
#include <cmath>

namespace granular::harmony
{
// Reads the packed fields from the lowest bit up: 4 bits of root degree, 3 of quality, 3 of note
// count, 1 flag, then 5 bits for each interval after the first. Code 467335 gives root 7, quality
// 0, count 3 and the intervals 4 and 7.
ChordView unpackSlotChordCode (std::int32_t code) noexcept
{
    // Unsigned, so the right shifts bring in zeros even when the code is negative.
    const auto word = static_cast<std::uint32_t> (code);
    ChordView v;
    v.rootDegree = (int) (word & 15u);
    v.quality = (int) ((word >> 4) & 7u);
    // The field can hold up to 7, but there is room for only four packed intervals. Without the
    // limit, the loop would shift a 32-bit word by 36 for a count of 7, which is undefined.
    v.count = std::min ((int) ((word >> 7) & 7u), 5);
    v.intervalBuilt = ((word >> 10) & 1u) != 0;
    // Starts at 1 because the first interval is not packed; intervals[0] keeps its default from
    // ChordView.
    for (int k = 1; k < v.count; ++k)
        v.intervals[k] = (int) ((word >> (11 + 5 * (k - 1))) & 31u);
    return v;
}
} // namespace granular::harmony

namespace granular
{
namespace
{
const juce::Colour textColour (0xFF24262C);
const juce::Colour accent (0xFFFF9A3C);
const juce::Colour outline (0xFF97999F);

// Both colour tables are indexed by root degree, 0 to 11: this one for the slot now playing, the
// next one for the other slots.
constexpr std::uint32_t soundingColours[12] = {
    0xFF8EAF8E, 0xFFC495A6, 0xFF88A8C9, 0xFFA0A0C9, 0xFF81B19B, 0xFF7DADC2,
    0xFFBB97B7, 0xFFC39B81, 0xFFAA9DC5, 0xFF9CAC83, 0xFFB39ABF, 0xFFC7988B
};
constexpr std::uint32_t otherColours[12] = { 0xFFB7CBB7, 0xFFD8BBC5, 0xFFB4C6DB, 0xFFC1C1DB, 0xFFB0CCBE, 0xFFAEC9D6,
                                             0xFFD2BCCF, 0xFFD7BFAF, 0xFFC7BFD8, 0xFFBFC8B0, 0xFFCDBED4, 0xFFDABDB5 };
constexpr const char* numerals[12] = { "I", "bII", "II", "bIII", "III", "IV", "#IV", "V", "bVI", "VI", "bVII", "VII" };
constexpr const char* lowerNumerals[12] = { "i",   "bii", "ii",  "biii", "iii",  "iv",
                                            "#iv", "v",   "bvi", "vi",   "bvii", "vii" };
// The position in this table is the label index used by labels, suffixes, controlForLabel,
// setUpSlider and placeControl. Moving an entry means changing all of them.
constexpr const char* captionTexts[ChordsPanel::numLabels] = { "Walk",    "Length", "Mood",    "Patience", "Mutate",
                                                               "Voicing", "Colour", "Cadence", "Lock",     "New",
                                                               "Rate",    "Strum",  "Follow",  "Melody",   "Range",
                                                               "Rest",    "Steps",  "Octave" };
constexpr const char* followNames[5] = { "Off", "Root", "Chord", "Tones", "Pedal" };
// In the order of sectionBounds and titleBounds.
constexpr const char* titles[4] = { "WALK", "VOICING", "PLAY", "MELODY" };

// The set of distinct semitones above the root within one octave, with its size.
struct PitchClasses
{
    bool has[12] {};
    int count = 0;
};

// Folds intervals into one octave, so doubled notes count once: 0, 7 and 12 give a count of 2.
// Adding 12 before the second remainder keeps a negative interval in range, as -5 becomes 7.
PitchClasses pitchClassesOf (const harmony::ChordView& v)
{
    PitchClasses p;
    for (int i = 0; i < v.count; ++i)
    {
        const int pc = ((v.intervals[i] % 12) + 12) % 12;
        if (! p.has[pc])
        {
            p.has[pc] = true;
            ++p.count;
        }
    }
    return p;
}
} // namespace

// Names a chord by its distinct pitch classes, not by how many notes it has. Chords marked
// intervalBuilt are named from their intervals alone; the others start from their quality. The
// result is always a string literal, so callers need not check or free it.
const char* ChordsPanel::chordName (const harmony::ChordView& view) noexcept
{
    const auto p = pitchClassesOf (view);
    const int k = p.count;
    const auto& P = p.has;
    if (view.intervalBuilt)
    {
        // Two notes of one pitch class can only be an octave apart or in unison, so that is tested
        // before the single intervals.
        if (view.count == 2)
        {
            if (k == 1)
                return "Octave";
            if (P[7])
                return "Fifth";
            if (k == 2)
            {
                if (P[3])
                    return "Min 3rd";
                if (P[4])
                    return "Maj 3rd";
                if (P[5])
                    return "Fourth";
                if (P[6])
                    return "Tritone";
            }
        }
        else if (view.count == 3 && k == 2 && P[7])
            return "Power";
        // The count of 3 makes these exact: root, the 2 or 4 and the fifth, and nothing more. The
        // 7sus4 test below has no such limit and also accepts larger chords.
        if (P[2] && P[7] && k == 3)
            return "Sus2";
        if (P[5] && P[7] && k == 3)
            return "Sus4";
        if (P[5] && P[10])
            return "7sus4";
        return "Open";
    }
    const int q = view.quality;
    // Quality 4 stands for neither major, minor, diminished nor augmented here. The five-note name
    // is tested first because such a chord would also pass the 7sus4 test.
    if (k >= 4 && q == 4)
    {
        if (P[7] && P[10])
        {
            if (k >= 5 && P[5])
                return "9sus4";
            if (P[5])
                return "7sus4";
            if (P[2])
                return "7sus2";
        }
        return "Open";
    }
    // With three pitch classes or fewer, qualities 0 to 3 give the name directly; only other
    // qualities have to look at the intervals.
    if (k <= 3)
    {
        switch (q)
        {
            case 0: return "Major";
            case 1: return "Minor";
            case 2: return "Dim";
            case 3: return "Aug";
            default: break;
        }
        if (k == 3)
        {
            if (P[5] && P[7])
                return "Sus4";
            if (P[2] && P[7])
                return "Sus2";
        }
        return "Open";
    }
    // With four or more classes the seventh picks the family and a fifth class turns it into a
    // ninth: quality 0 with 0, 2, 4, 7 and 11 is Maj 9, and with 10 in place of 11 it is Dom 9.
    switch (q)
    {
        case 0: return P[11] ? (k >= 5 ? "Maj 9" : "Maj 7") : (k >= 5 ? "Dom 9" : "Dom 7");
        case 1: return P[10] ? (k >= 5 ? "Min 9" : "Min 7") : (k >= 5 ? "mMaj 9" : "mMaj 7");
        case 2: return P[10] ? "m7b5" : "Dim 7";
        case 3: return P[11] ? "Maj 7#5" : "Aug 7";
        default: return "Open";
    }
}

// Minor and diminished chords use lower case, and diminished and augmented ones add a sign: degree
// 11 with quality 2 gives viio. The degree is clamped because its 4-bit field can hold up to 15.
juce::String ChordsPanel::numeralText (const harmony::ChordView& view)
{
    const int d = juce::jlimit (0, 11, view.rootDegree);
    juce::String text = (view.quality == 1 || view.quality == 2) ? lowerNumerals[d] : numerals[d];
    if (view.quality == 2)
        text << "o";
    else if (view.quality == 3)
        text << "+";
    return text.substring (0, 15);
}

// Creates the controls before the labels are added, so labels lie on top and have to let the mouse
// through. The parameter IDs must match those of the value tree state.
ChordsPanel::ChordsPanel (Feeds f, juce::AudioProcessorValueTreeState& state)
    : feeds (std::move (f))
    , parameters (state)
{
    for (int i = 0; i < numLabels; ++i)
        labels[(size_t) i] = std::make_unique<juce::Label> (juce::String(), captionTexts[i]);

    walkLengthGrid = makeGrid ("walkLength", 1, {});
    walkSeqLengthGrid = makeGrid ("walkSeqLength", 1, {});
    walkMoodGrid = makeGrid ("walkMood", 1, {});
    walkVoicingGrid = makeGrid ("walkVoicing", 1, {});
    walkCadenceGrid = makeGrid ("walkCadence", 1, {});
    walkLockGrid = makeGrid ("walkLock", 1, {});
    // Cell order differs from choice order here. The grid fills columns first, so the left column
    // offers choices 0, 1, 5 and 6 and the right one 2, 7, 3 and 4.
    chordRateGrid = makeGrid ("chordRate", 2, { 0, 1, 5, 6, 2, 7, 3, 4 });
    walkFollowGrid = makeGrid ("walkFollow", 1, {});
    melodyOnGrid = makeGrid ("melodyOn", 1, {});
    melodyRangeGrid = makeGrid ("melodyRange", 2, {});

    if (auto* body = parameters.getParameter ("melodyBody"))
        bodyAttachment = std::make_unique<juce::ButtonParameterAttachment> (*body, bodyToggle);
    bodyToggle.getProperties().set ("gridCell", true);
    addAndMakeVisible (bodyToggle);

    // The number is the label index in captionTexts; it selects the caption and suffix that
    // reportSliderValue uses.
    setUpSlider (patienceKnob, patienceAttachment, "walkPatience", 3, " %");
    setUpSlider (mutateKnob, mutateAttachment, "walkMutate", 4, " %");
    setUpSlider (colourKnob, colourAttachment, "walkColour", 6, " %");
    setUpSlider (strumKnob, strumAttachment, "walkStrum", 11, " ms");
    setUpSlider (restKnob, restAttachment, "melodyRest", 15, " %");
    setUpSlider (stepsKnob, stepsAttachment, "melodySteps", 16, "");
    setUpSlider (octaveKnob, octaveAttachment, "melodyOctave", 17, " %");

    newButton.onClick = [this] { onNewClicked(); };
    addAndMakeVisible (newButton);

    for (auto& l : labels)
    {
        l->setJustificationType (juce::Justification::centred);
        l->setBorderSize (juce::BorderSize<int> (1, 0, 1, 0));
        l->setMinimumHorizontalScale (1.0f);
        l->setFont (platform::makeFont (11.5f));
        l->setColour (juce::Label::textColourId, textColour);
        l->setInterceptsMouseClicks (false, false);
        addAndMakeVisible (*l);
    }

    // Fills the cached state and dims the controls before the first paint, rather than 66 ms
    // later. It needs the grids and labels made above.
    timerCallback();
    startTimer (66);
}

// The timer stops first because its callback uses grids and labels without checking them. The
// attachments go while their knobs and the toggle still exist, since they unregister from them
// when destroyed.
ChordsPanel::~ChordsPanel()
{
    stopTimer();
    for (auto it = labels.rbegin(); it != labels.rend(); ++it)
        it->reset();
    for (auto* a : { &octaveAttachment, &stepsAttachment, &restAttachment, &strumAttachment, &colourAttachment,
                     &mutateAttachment, &patienceAttachment })
        a->reset();
    bodyAttachment.reset();
    for (auto* g : { &melodyRangeGrid, &melodyOnGrid, &walkFollowGrid, &chordRateGrid, &walkLockGrid, &walkCadenceGrid,
                     &walkVoicingGrid, &walkMoodGrid, &walkSeqLengthGrid, &walkLengthGrid })
        g->reset();
    onGestureEnd = nullptr;
    onValueShown = nullptr;
}

// Builds the captions and the value map from the same list, so cell k shows and writes choices[k].
// An empty list means all choices in their own order. The grid is returned even when it has no
// items, so callers may use the pointer without a null check.
ChoiceGridPtr ChordsPanel::makeGrid (const char* parameterId, int columns, std::vector<int> choices)
{
    std::vector<ChoiceGrid::Item> items;
    // The cast also gives null for an unknown ID; the grid then has no cells, paints nothing and
    // takes no clicks.
    if (auto* choice = dynamic_cast<juce::AudioParameterChoice*> (parameters.getParameter (parameterId)))
    {
        if (choices.empty())
            for (int i = 0; i < choice->choices.size(); ++i)
                choices.push_back (i);
        for (const int index : choices)
            items.push_back ({ choice->choices[index], {} });
    }
    else
        choices.clear();
    auto grid = makeChoiceGrid (parameters, parameterId, std::move (items), columns);
    grid->setValueMap (choices);
    addAndMakeVisible (*grid);
    return grid;
}

// Ties one knob to its parameter and to its caption. The callbacks are set after the attachment is
// made, so the attachment's first update of the knob does not trigger them.
void ChordsPanel::setUpSlider (juce::Slider& knob, std::unique_ptr<juce::SliderParameterAttachment>& attachment,
                               const char* parameterId, int captionIndex, const juce::String& suffix)
{
    knob.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    knob.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    // The name, and the ID by which the editor's knob menu finds a knob's parameter.
    knob.setName (parameterId);
    knob.setComponentID (parameterId);
    knob.setColour (juce::Slider::thumbColourId, juce::Colour (0xFF484848));
    knob.setColour (juce::Slider::trackColourId, juce::Colour (0xFF484848));
    knob.setColour (juce::Slider::rotarySliderFillColourId, accent);
    if (auto* parameter = parameters.getParameter (parameterId))
        attachment = std::make_unique<juce::SliderParameterAttachment> (*parameter, knob);
    knob.setTextValueSuffix (suffix);
    suffixes[(size_t) captionIndex] = suffix;
    // Capturing the knob by reference is valid because the callback belongs to that same knob and
    // cannot outlive it.
    knob.onDragStart = [this, &knob, captionIndex] { reportSliderValue (knob, captionIndex, true); };
    // The value also changes when the host moves the parameter, so the flag tells the listener
    // whether the mouse is holding the knob.
    knob.onValueChange = [this, &knob, captionIndex]
    { reportSliderValue (knob, captionIndex, knob.isMouseButtonDown()); };
    // A String copy, so the callback does not depend on how long the character pointer stays
    // valid.
    const juce::String id (parameterId);
    knob.onDragEnd = [this, id]
    {
        if (onGestureEnd)
            onGestureEnd (id);
    };
    addAndMakeVisible (knob);
}

// Finds the parameter through the knob's name, which setUpSlider set to the parameter ID, so a
// knob must not be renamed for display. The parameter formats the text itself, in at most 32
// characters.
void ChordsPanel::reportSliderValue (juce::Slider& knob, int captionIndex, bool flag)
{
    if (! onValueShown)
        return;
    juce::String text;
    if (auto* parameter = parameters.getParameter (knob.getName()))
        text = parameter->getText (parameter->convertTo0to1 ((float) knob.getValue()), 32);
    else
        text = knob.getTextFromValue (knob.getValue());
    onValueShown (knob.getName(), captionTexts[captionIndex], text + suffixes[(size_t) captionIndex], flag);
}

// Passes on the feed's number as it is. timerCallback treats a negative one as no track of its
// own, while activeTrackIndex clamps to 0 to 3 for calls that need a real track.
int ChordsPanel::editedTrack() const { return feeds.activeTrack ? feeds.activeTrack() : 0; }

int ChordsPanel::activeTrackIndex() const { return juce::jlimit (0, 3, editedTrack()); }

// Without a feed this returns a default view; callers test published before they use the rest.
ChordsPanel::WalkView ChordsPanel::walkOf (int track) const
{
    return feeds.walk ? feeds.walk (juce::jlimit (0, 3, track)) : WalkView {};
}

ChordsPanel::MelodyView ChordsPanel::melodyOf (int track) const
{
    return feeds.melody ? feeds.melody (juce::jlimit (0, 3, track)) : MelodyView {};
}

float ChordsPanel::value (const char* id) const { return reads (id); }

int ChordsPanel::rounded (const char* id) const { return panel::roundHalfAway (value (id)); }

// Takes a value in the parameter's own units, snaps it to a legal step and converts it to the 0 to
// 1 range that setValueNotifyingHost expects. An unknown ID does nothing.
void ChordsPanel::writeWithoutGesture (const char* id, float plain)
{
    if (auto* parameter = parameters.getParameter (id))
    {
        const auto& range = parameter->getNormalisableRange();
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (range.snapToLegalValue (plain)));
    }
}

// Renews the walk, the melody or both with one click. The conditions are repeated here because a
// dimmed button still takes clicks.
void ChordsPanel::onNewClicked()
{
    if (value ("walkLength") > 0.5f && feeds.newWalk)
        feeds.newWalk (activeTrackIndex());
    if (melodyActive() && feeds.newMelody)
        feeds.newMelody (activeTrackIndex());
}

// The old length parameter counts as well, so a melody from an old state is active even before
// timerCallback has converted it.
bool ChordsPanel::melodyActive() const { return value ("melodyOn") > 0.5f || rounded ("melodyLength") > 0; }

// Being switched on is not enough: there must also be a published melody, range choice 3, a scale
// type other than 0 or a chord set other than 0.
bool ChordsPanel::melodyShown() const
{
    if (! melodyActive())
        return false;
    return melodyOf (activeTrackIndex()).published || rounded ("melodyRange") == 3 || rounded ("pitchScaleType") != 0
           || rounded ("chordSet") != 0;
}

// Changes only the opacity; the component stays enabled and keeps taking input. The tolerance is
// needed because JUCE stores alpha in 8 bits, so 0.45 reads back as about 0.451, and an exact
// comparison would set it again on every timer pass.
void ChordsPanel::setControlEnabled (juce::Component& component, bool active)
{
    const float alpha = active ? 1.0f : 0.45f;
    if (std::abs (component.getAlpha() - alpha) > 0.01f)
        component.setAlpha (alpha);
}

// The entries must stand in the order of captionTexts. The casts are there because this method is
// const but its callers move and dim the controls.
juce::Component* ChordsPanel::controlForLabel (int index) const
{
    juce::Component* controls[numLabels] = { walkLengthGrid.get(),
                                             walkSeqLengthGrid.get(),
                                             walkMoodGrid.get(),
                                             const_cast<juce::Slider*> (&patienceKnob),
                                             const_cast<juce::Slider*> (&mutateKnob),
                                             walkVoicingGrid.get(),
                                             const_cast<juce::Slider*> (&colourKnob),
                                             walkCadenceGrid.get(),
                                             walkLockGrid.get(),
                                             const_cast<juce::TextButton*> (&newButton),
                                             chordRateGrid.get(),
                                             const_cast<juce::Slider*> (&strumKnob),
                                             walkFollowGrid.get(),
                                             melodyOnGrid.get(),
                                             melodyRangeGrid.get(),
                                             const_cast<juce::Slider*> (&restKnob),
                                             const_cast<juce::Slider*> (&stepsKnob),
                                             const_cast<juce::Slider*> (&octaveKnob) };
    return index >= 0 && index < numLabels ? controls[index] : nullptr;
}

// Runs on every timer tick, once from the constructor and again after a tile is added to or taken
// from the order. The steps build on each other: conversion comes before any reading of the melody
// parameters, and captions come after the controls they copy.
void ChordsPanel::timerCallback()
{
    // 1. An old state's melody length becomes the melody switch and steps.
    const int oldLength = rounded ("melodyLength");
    // Lengths 1, 2 and 3 become 8, 16 and 32 steps. Setting the old value to 0 makes this happen
    // once; otherwise each pass would overwrite the steps the user has since chosen.
    if (oldLength >= 1 && oldLength <= 3)
    {
        writeWithoutGesture ("melodyOn", 1.0f);
        writeWithoutGesture ("melodySteps", (float) (8 << (oldLength - 1)));
        writeWithoutGesture ("melodyLength", 0.0f);
    }

    // 2. What to show.
    const int a = editedTrack();
    const bool walkOn = value ("walkLength") > 0.5f;
    const int follow = rounded ("walkFollow");
    const int leader = feeds.harmonyLeader ? feeds.harmonyLeader() : -1;
    static constexpr int seqLengths[3] = { 2, 4, 8 };
    int length = seqLengths[juce::jlimit (0, 2, rounded ("walkSeqLength"))];

    // The edited track's own walk comes first, then that of another track that leads the harmony.
    // -1 means only the home chord is shown.
    int shown = -1;
    if (walkOn)
        shown = a >= 0 ? a : -1;
    else if (leader >= 0 && leader != a)
        shown = leader;

    // These defaults describe the home chord alone: one used slot, nothing playing, no order.
    std::array<std::int32_t, 8> slots {};
    int current = -1, used = 1, newBits = 0;
    bool held = false, locked = false;
    float restless = 0.0f;
    std::uint64_t order = 0;
    const auto walk = shown >= 0 ? walkOf (shown) : WalkView {};
    if (walk.published)
    {
        slots = walk.slotCodes;
        current = walk.currentSlot;
        length = juce::jlimit (2, 8, walk.length);
        // A held chord takes precedence over a locked loop, so at most one of the two flags is
        // set. Lock and restlessness are shown only for the edited track's own walk, not for one
        // it follows.
        held = harmony::unpackChordCode (walk.chordCode).heldSlot >= 0;
        locked = ! held && shown == a && rounded ("walkLock") == 1;
        restless = shown == a ? walk.restlessness : 0.0f;
        newBits = walk.mutatedSlots;
        order = walk.order;
        used = 8;
    }
    else
    {
        // Reached also when a track was chosen but has published nothing yet. Resetting shown
        // makes the status line say so and makes mouseDown ignore the tiles. The home chord is
        // then worked out from the parameters alone.
        shown = -1;
        harmony::HomeChordSource source;
        source.chordType = harmony::chordTypeAtDisplayIndex (juce::jlimit (0, 22, rounded ("chordSet")));
        source.scaleType = juce::jlimit (0, 15, rounded ("pitchScaleType"));
        source.scaleRoot = (float) rounded ("pitchScaleRoot");
        source.pitch = value ("pitchSemitones");
        slots[0] = (std::int32_t) harmony::makeSlotSummary (harmony::buildChordNotes (source, true));
    }
    // Rounds to steps of 0.05, so 0.43 becomes 0.45. A slow drift then repaints only when it
    // crosses a step.
    restless = (float) panel::roundHalfAway (restless * 20.0f) / 20.0f;

    // 3. Repaint only on a change.
    if (slots != slotCodes || used != usedSlots || current != currentSlot || shown != shownTrack || length != loopLength
        || held != chordHeld || locked != loopLocked || newBits != newSlotBits || order != orderList
        || std::abs (restless - restlessness) > 0.001f)
    {
        slotCodes = slots;
        usedSlots = used;
        currentSlot = current;
        shownTrack = shown;
        loopLength = length;
        chordHeld = held;
        loopLocked = locked;
        newSlotBits = newBits;
        orderList = order;
        restlessness = restless;
        repaint();
    }

    // 4. Which controls are active.
    const bool M = walkOn;
    const bool R = melodyShown();
    const int chordSet = rounded ("chordSet");
    const bool chordOn = chordSet != 0;
    // Follow choice 2 takes over the chord of another track, so the chord controls count as active
    // even when this track has no chord set.
    const bool followingOther = ! M && follow == 2 && leader >= 0 && leader != a;
    const bool chordActive = followingOther || chordOn;
    const bool chordWalk = followingOther || (M && chordOn);
    const int mood = rounded ("walkMood");
    const auto chordType =
        static_cast<harmony::ChordType> (harmony::chordTypeAtDisplayIndex (juce::jlimit (0, 22, chordSet)));
    // When this holds, the walk alone does not light Mutate; a shown melody still can.
    const bool plain =
        rounded ("pitchScaleType") == 0 && (mood == 0 || (mood == 1 && harmony::chordSize (chordType).fixedShape));
    const bool noteSync = (value ("globalSyncEnabled") > 0.5f || value ("densitySyncEnabled") > 0.5f)
                          && rounded ("densitySyncDivision") == 20;
    const bool stack = rounded ("chordOrder") == 4;
    const bool patience = value ("walkPatience") > 0.0f;
    const auto melody = melodyOf (activeTrackIndex());
    const int ringsModel = rounded ("ringsModel");

    setControlEnabled (*walkLengthGrid, true);
    setControlEnabled (*melodyOnGrid, true);
    // A custom order replaces the loop length, so the length grid is dimmed while one exists. This
    // relies on step 3 having stored the new orderList.
    setControlEnabled (*walkSeqLengthGrid, M && orderList == 0);
    setControlEnabled (*walkMoodGrid, M || R);
    setControlEnabled (patienceKnob, M || R);
    setControlEnabled (mutateKnob, ((M && ! plain) || R) && patience);
    setControlEnabled (*walkVoicingGrid, M);
    setControlEnabled (colourKnob, chordWalk && ! R);
    setControlEnabled (*walkCadenceGrid, M);
    setControlEnabled (*walkLockGrid, M || R);
    setControlEnabled (newButton, M || R);
    setControlEnabled (*walkFollowGrid, ! M);
    // The rate applies to chords that are not stacked and the strum to stacked ones. A shown
    // melody lights the rate and dims the strum, so the two are never lit together.
    setControlEnabled (*chordRateGrid, (chordActive && ! stack && ! noteSync) || R);
    setControlEnabled (strumKnob, chordActive && stack && rounded ("sourceMode") != 1 && ! R);
    setControlEnabled (*melodyRangeGrid, R);
    setControlEnabled (restKnob, R);
    setControlEnabled (stepsKnob, R);
    const bool canShift = melody.canShift;
    setControlEnabled (octaveKnob, R && rounded ("melodyRange") >= 1 && canShift && patience);
    setControlEnabled (bodyToggle, R && value ("ringsEnabled") > 0.5f && ringsModel != 3 && ringsModel != 4);

    // 5. Captions follow their controls.
    for (int i = 0; i < numLabels; ++i)
        if (auto* control = controlForLabel (i))
        {
            // 0.9 lies between the two opacities that setControlEnabled uses, so this reads the
            // control's state without depending on exact values.
            const float alpha = control->getAlpha() > 0.9f ? 1.0f : 0.45f;
            if (std::abs (labels[(size_t) i]->getAlpha() - alpha) > 0.01f)
                labels[(size_t) i]->setAlpha (alpha);
        }
}

// Puts the line together from optional parts, for example "Track 2 walks, Order 1 > 3, its loop
// locked; Melody 16". The order and melody parts are empty strings when they do not apply.
juce::String ChordsPanel::statusText() const
{
    juce::String melodySuffix;
    if (melodyShown())
    {
        const int old = rounded ("melodyLength");
        const int n = old >= 1 && old <= 3 ? (8 << (old - 1)) : juce::jlimit (1, 32, rounded ("melodySteps"));
        melodySuffix = "; Melody " + juce::String (n);
    }
    juce::String orderText;
    // The order list sits in the low 32 bits. Its entries count slots from 0 and are shown
    // counting from 1.
    const auto order = harmony::unpackNibbleList ((std::uint32_t) (orderList & 0xFFFFFFFFu));
    if (order.count > 0)
    {
        juce::StringArray entries;
        for (int j = 0; j < order.count; ++j)
            entries.add (juce::String (order.entries[j] + 1));
        orderText = ", Order " + entries.joinIntoString (" > ");
    }
    // Tested first because below this point shownTrack is used as a real track number.
    if (shownTrack < 0)
        return "Walk Off: Home only" + melodySuffix;
    const juce::String number (shownTrack + 1);
    if (shownTrack == editedTrack())
        return "Track " + number + " walks" + orderText
               + (loopLocked ? ", its loop locked" : (chordHeld ? ", its chord held" : "")) + melodySuffix;
    const int follow = rounded ("walkFollow");
    if (follow < 1)
        return "Track " + number + " walks; Follow joins it" + melodySuffix;
    return "Follows Track " + number + " (" + followNames[juce::jlimit (1, 4, follow)] + ")" + orderText + melodySuffix;
}

// The layout measures titles with this font and paint draws them with it, so both must call this
// method or the gaps in the frames will not fit.
juce::Font ChordsPanel::labelFont() const { return platform::makeFont (11.5f, juce::Font::bold, 0.08f); }

// The height the four sections need. A, B and M are grids of 4, 2 and 5 rows with 2 px gaps, or a
// knob if that is taller. The left section stacks A and B; the right side stacks M and B with
// another title between. With c = 18, a knob of 38 or less and half = 8, that is max(164, 206) + 8
// = 214. The constants must agree with resized.
int ChordsPanel::controlAreaHeight() const
{
    const int k = knobSize;
    const float c = gridRowHeight;
    const int th = (int) std::ceil (labelFont().getHeight()) + 2;
    const int half = th / 2;
    const int A = juce::jmax (panel::roundHalfAway (4.0f * c + 6.0f), k);
    const int B = juce::jmax (panel::roundHalfAway (2.0f * c + 2.0f), k);
    const int M = juce::jmax (panel::roundHalfAway (5.0f * c + 8.0f), k);
    return juce::jmax (A + B + 48, M + B + half + 62) + half;
}

// Eight equal tiles between 8 px margins. A width of 616 leaves 600, so gaps are 8, tiles 68 wide
// and tile 2 starts at 160. Indices outside 0 to 7 give the nearest tile's place.
juce::Rectangle<int> ChordsPanel::chordSlotBounds (int i) const
{
    const int inner = juce::jmax (getWidth() - 16, 1);
    const int gap = inner < 560 ? 6 : 8;
    const int q = (inner - 7 * gap) / 8;
    const int cw = juce::jmax (q, 1);
    const int x = i < 0 ? 8 : 8 + juce::jmin (i, 7) * (q + gap);
    // Tiles get the height the controls leave over, but at least 24, and no more than 1.16 times
    // their width: 79 for a width of 68.
    int h = juce::jmin (juce::jmax (getHeight() - controlAreaHeight() - 46, 24), panel::roundHalfAway (cw * 1.16));
    if (h <= 0)
        h = 1;
    return { x, 30, cw, h };
}

// Puts the caption in the top 16 px of the row and the control below it. Only grids use gridRows
// and gridColumns, so knobs and the button pass 0.
void ChordsPanel::placeControl (int labelIndex, juce::Rectangle<int> column, int rowTop, int gridRows, int gridColumns)
{
    labels[(size_t) labelIndex]->setBounds (column.getX(), rowTop, column.getWidth(), 16);
    auto* control = controlForLabel (labelIndex);
    const int k = knobSize;
    const float c = gridRowHeight;
    if (auto* grid = dynamic_cast<ChoiceGrid*> (control))
    {
        // Keeps 4 px of the column free and takes off the 2 px gaps: 2 columns in 100 px give
        // cells of 47, unless gridCellMaxWidth is smaller.
        const float cell = juce::jmin ((float) (column.getWidth() - 4 - 2 * (gridColumns - 1)) / (float) gridColumns,
                                       gridCellMaxWidth);
        grid->setMaxCellSize (cell, c);
        grid->setBounds (column.getX(), rowTop + 16, column.getWidth(),
                         panel::roundHalfAway ((float) gridRows * c + 2.0f * (float) (gridRows - 1)));
    }
    else if (control == &newButton)
    {
        // The button is centred in the height a knob would have, so it lines up with its
        // neighbours: for k = 36 it is 24 high and sits 6 lower.
        const int h = juce::jlimit (14, 24, 2 * k / 3);
        const int w = juce::jmin (buttonWidth + 6, column.getWidth() - 4);
        newButton.setBounds (column.getX() + (column.getWidth() - w) / 2, rowTop + 16 + (k - h) / 2, w, h);
    }
    else if (control != nullptr)
        control->setBounds (column.getX() + (column.getWidth() - k) / 2, rowTop + 16, k, k);
}

// Works from the top down: tile height, then the section frames, then the controls inside them.
// Everything comes from the current size, so no earlier layout is needed.
void ChordsPanel::resized()
{
    const auto font = labelFont();
    const int th = (int) std::ceil (font.getHeight()) + 2;
    const int half = th / 2;
    const int area = controlAreaHeight();
    const int k = knobSize;
    const float c = gridRowHeight;
    const int s = chordSlotBounds (0).getHeight();
    const int inner = juce::jmax (getWidth() - 16, 1);
    // The 48 px are three times 12 px inside the sections plus two 6 px gaps. An inner width of
    // 648 leaves 600, shared 40, 30 and 30 percent, so the sections are 252, 192 and 192 wide.
    const int spare = juce::jmax (inner - 48, 0);
    const int g = panel::roundHalfAway (0.4 * spare);
    const int v = panel::roundHalfAway (0.3 * spare);
    const int m = juce::jmax (panel::roundHalfAway (5.0f * c + 8.0f), k);
    // The tiles start at 30, followed by an 8 px gap and the half of the title that rises above
    // the frame.
    const int top = half + s + 38;
    const int p = juce::jmax (inner - v - g - 36, 1);

    sectionBounds[0] = { 8, top, g + 12, area - half };
    sectionBounds[1] = { g + 26, top, v + 12, m + 28 };
    sectionBounds[2] = { g + v + 44, top, p, m + 28 };
    // Places the melody section 6 px plus half a title below the two sections above it. Its height
    // is whatever makes its lower edge line up with that of the first section.
    const int melodyY = s + 2 * half + m + 72;
    sectionBounds[3] = { g + 26, melodyY, v + p + 18, juce::jmax (area + s + 38 - melodyY, 1) };

    // Titles sit astride the upper edge of their frame, half above and half below.
    for (int i = 0; i < 4; ++i)
        titleBounds[(size_t) i] = { sectionBounds[(size_t) i].getX() + 10, sectionBounds[(size_t) i].getY() - half,
                                    (int) std::ceil (measureTextWidth (font, titles[i])) + 8, th };

    // Rounds the two edges, not the width, so neighbouring columns meet without a gap or overlap:
    // thirds of 100 px give edges at 33 and 67 and widths of 33, 34 and 33. The height stays 0
    // because placeControl uses only x and width.
    auto column = [this] (int section, double f0, double f1)
    {
        const auto& b = sectionBounds[(size_t) section];
        const int innerWidth = juce::jmax (b.getWidth() - 12, 0);
        const int x0 = panel::roundHalfAway (innerWidth * f0);
        const int x1 = panel::roundHalfAway (innerWidth * f1);
        return juce::Rectangle<int> (b.getX() + 6 + x0, b.getY(), juce::jmax (x1 - x0, 1), 0);
    };
    const int walkTop = sectionBounds[0].getY() + 6;
    // The second row begins below the tallest control of the first: 6 px of inset, 16 px of
    // caption, the four-row grid or knob, and 4 px of space.
    const int r2 = sectionBounds[0].getY() + juce::jmax (panel::roundHalfAway (4.0f * c + 6.0f), k) + 26;
    const int melodyTop = sectionBounds[3].getY() + 6;

    placeControl (0, column (0, 0.0, 0.25), walkTop, 4, 1);
    placeControl (1, column (0, 0.25, 0.5), walkTop, 3, 1);
    placeControl (2, column (0, 0.5, 0.75), walkTop, 3, 1);
    placeControl (8, column (0, 0.75, 1.0), walkTop, 3, 1);
    placeControl (7, column (0, 0.0, 0.25), r2, 2, 1);
    placeControl (3, column (0, 0.25, 0.5), r2, 0, 0);
    placeControl (4, column (0, 0.5, 0.75), r2, 0, 0);
    placeControl (9, column (0, 0.75, 1.0), r2, 0, 0);
    placeControl (5, column (1, 0.0, 1.0 / 3.0), walkTop, 3, 1);
    placeControl (6, column (1, 1.0 / 3.0, 2.0 / 3.0), walkTop, 0, 0);
    placeControl (11, column (1, 2.0 / 3.0, 1.0), walkTop, 0, 0);
    placeControl (10, column (2, 0.0, 2.0 / 3.0), walkTop, 4, 2);
    placeControl (12, column (2, 2.0 / 3.0, 1.0), walkTop, 5, 1);
    placeControl (13, column (3, 0.0, 1.0 / 6.0), melodyTop, 2, 1);
    placeControl (16, column (3, 1.0 / 6.0, 1.0 / 3.0), melodyTop, 0, 0);
    placeControl (14, column (3, 1.0 / 3.0, 2.0 / 3.0), melodyTop, 2, 2);
    placeControl (15, column (3, 2.0 / 3.0, 5.0 / 6.0), melodyTop, 0, 0);
    placeControl (17, column (3, 5.0 / 6.0, 1.0), melodyTop, 0, 0);

    const auto& melodyTitle = titleBounds[3];
    // The toggle sits on the melody frame's upper edge beside the title, between 8 and 12 px high.
    // This has to come after placeControl for label 13, because textCellWidth and fontHeight
    // depend on the size melodyOnGrid has just been given.
    const int z = juce::jmax (juce::jmin (panel::roundHalfAway (c), th, 12), 8);
    bodyToggle.setBounds (melodyTitle.getRight() + 4, melodyTitle.getY() + th / 2 - z / 2,
                          panel::roundHalfAway (melodyOnGrid->textCellWidth (bodyToggle.getButtonText())) + 8, z);
    bodyToggle.getProperties().set ("gridCellFont", juce::jmin ((float) (z - 2), melodyOnGrid->fontHeight()));
}

// Draws the tiles from the state timerCallback stored, then the frames and titles. The order of
// fills, outlines and texts matters, since later ones cover earlier ones.
void ChordsPanel::paint (juce::Graphics& g)
{
    const auto tone = dim::findTone (this);
    auto col = [tone] (juce::Colour c) { return dim::toneColour (tone, c); };
    const int W = getWidth();

    g.setFont (platform::makeFont (11.5f));
    g.setColour (col (textColour.withAlpha ((juce::uint8) 0xA6)));
    g.drawText (statusText(), 8, 8, W - 16, 18, juce::Justification::centredLeft, true);

    const auto order = harmony::unpackNibbleList ((std::uint32_t) (orderList & 0xFFFFFFFFu));
    auto orderPosition = [&order] (int slot)
    {
        for (int j = 0; j < order.count; ++j)
            if (order.entries[j] == slot)
                return j;
        return -1;
    };

    for (int i = 0; i < 8; ++i)
    {
        const auto r = chordSlotBounds (i);
        const int x = r.getX(), y = r.getY(), w = r.getWidth(), h = r.getHeight();
        // Slots without a chord are drawn blank; with only the home chord, that is the last seven.
        if (i >= usedSlots)
        {
            g.setColour (col (juce::Colour (0xFFE8E5E0).withAlpha ((juce::uint8) 115)));
            g.fillRect (r);
            g.setColour (col (juce::Colours::black.withAlpha ((juce::uint8) 64)));
            g.drawRect (r, 1);
            continue;
        }
        // Lit means the slot takes part: the home tile when it is alone, the slots listed when
        // there is an order, and otherwise those within the loop length.
        const bool lit = usedSlots == 1 ? i == 0 : (order.count == 0 ? i < loopLength : orderPosition (i) >= 0);
        const bool sounding = i == currentSlot;
        const auto view = harmony::unpackSlotChordCode (slotCodes[(size_t) i]);
        const int degree = juce::jlimit (0, 11, view.rootDegree);
        const juce::Colour fill (sounding ? soundingColours[degree] : otherColours[degree]);
        g.setColour (col (fill.withAlpha ((juce::uint8) (lit ? 255 : 115))));
        g.fillRect (r);
        g.setColour (col (juce::Colours::black.withAlpha ((juce::uint8) 64)));
        g.drawRect (r, 1);
        if (sounding)
        {
            g.setColour (col (accent));
            g.drawRect (r, 2);
        }
        // The bar along the lower edge grows with restlessness: at 0.5 a tile 68 px wide shows 33
        // px.
        if (lit && restlessness > 0.0f)
        {
            g.setColour (col (accent));
            g.fillRect ((float) x + 1.0f, (float) (y + h - 3), (float) (w - 2) * juce::jmin (restlessness, 1.0f), 2.0f);
        }

        g.setColour (col (textColour.withAlpha ((juce::uint8) (lit ? 255 : 102))));
        // Sizes the numeral and the name from the tile, then shrinks the numeral if both lines do
        // not fit. The 32 px taken from h keep room for the tags at top and bottom. A tile of 68
        // by 79 has z = 47, a name size of about 11 and a numeral just under 28.4.
        const float small = juce::jlimit (9.0f, 13.0f, juce::jmin (0.2f * (float) w, 0.14f * (float) h));
        const float z = (float) juce::jmax (h - 32, 0);
        const float large =
            juce::jmax (juce::jmin (juce::jlimit (12.0f, 40.0f, juce::jmin (0.5f * (float) w, 0.36f * (float) h)),
                                    (z - 1.3f * small) / 1.15f),
                        10.0f);
        const int block = (int) juce::jmin ((float) (int) (1.15f * large + 1.3f * small), z);
        // Centres the two lines in the space between the tags, which starts 17 px below the tile's
        // upper edge.
        const int top = y + ((int) z - block) / 2 + 17;
        const int numeralHeight = juce::jmin (block, (int) (1.15f * large));
        g.setFont (platform::makeFont (large, juce::Font::bold));
        g.drawFittedText (numeralText (view), x + 3, top, juce::jmax (w - 6, 0), numeralHeight,
                          juce::Justification::centred, 1, 0.7f);
        g.setFont (platform::makeFont (small));
        g.drawFittedText (chordName (view), x + 3, top + numeralHeight, juce::jmax (w - 6, 0), block - numeralHeight,
                          juce::Justification::centred, 1, 0.7f);

        const int tagWidth = juce::jmax (w - 8, 0);
        const int tagArea = juce::jmax (h - 6, 0);
        g.setFont (platform::makeFont (9.0f));
        g.setColour (col (textColour.withAlpha ((juce::uint8) 0xB2)));
        if (i == 0)
            g.drawText ("HOME", x + 4, y + 3, tagWidth, juce::jmin (tagArea, 12), juce::Justification::topLeft, true);
        // The badge shows the slot's place in the custom order, counted from 1. It changes font
        // and colour, so both are set back at the end for the HELD and NEW tags.
        if (const int j = orderPosition (i); j >= 0)
        {
            const int b = juce::jmin (tagWidth, 14);
            const juce::Rectangle<float> badge ((float) (x + 4 + tagWidth - b), (float) (y + 3), (float) b,
                                                (float) juce::jmin (tagArea, 14));
            g.setColour (col (accent));
            g.fillEllipse (badge);
            g.setColour (col (juce::Colours::white));
            g.setFont (platform::makeFont (9.5f, juce::Font::bold));
            g.drawText (juce::String (j + 1), badge, juce::Justification::centred, false);
            g.setFont (platform::makeFont (9.0f));
            g.setColour (col (textColour.withAlpha ((juce::uint8) 0xB2)));
        }
        // Both tags share the bottom line, HELD on the right and NEW on the left, so a slot can
        // show them together. Bit i of newSlotBits belongs to slot i.
        const int t = juce::jmin (tagArea, 12);
        if (sounding && chordHeld)
            g.drawText ("HELD", x + 4, y + 3 + tagArea - t, tagWidth, t, juce::Justification::bottomRight, true);
        if ((newSlotBits >> i) & 1)
            g.drawText ("NEW", x + 4, y + 3 + tagArea - t, tagWidth, t, juce::Justification::bottomLeft, true);
    }

    {
        // Cuts the titles and the toggle out of the clip region so the frame lines break around
        // them. The saved state has to end before the titles are drawn, or they would be clipped
        // away as well.
        juce::Graphics::ScopedSaveState save (g);
        for (const auto& t : titleBounds)
            g.excludeClipRegion (t);
        g.excludeClipRegion (bodyToggle.getBounds().expanded (3));
        g.setColour (col (outline));
        for (const auto& s : sectionBounds)
            if (! s.isEmpty())
                g.drawRoundedRectangle ((float) s.getX() + 0.5f, (float) s.getY() + 0.5f,
                                        (float) juce::jmax (s.getWidth() - 1, 0),
                                        (float) juce::jmax (s.getHeight() - 1, 0), 2.0f, 1.0f);
    }
    g.setFont (labelFont());
    g.setColour (col (textColour));
    for (int i = 0; i < 4; ++i)
        g.drawText (titles[i], titleBounds[(size_t) i], juce::Justification::centred, false);
}

// A plain click plays a slot, Alt or the right button plays and holds it, and Shift adds the slot
// to the order or takes it out.
void ChordsPanel::mouseDown (const juce::MouseEvent& e)
{
    const auto pos = e.getEventRelativeTo (this).getPosition();
    int slot = -1;
    for (int i = 0; i < 8 && slot < 0; ++i)
        if (chordSlotBounds (i).contains (pos))
            slot = i;
    const int track = activeTrackIndex();
    // Only the edited track's own walk can be changed. A followed walk and the home chord alone
    // ignore clicks.
    if (slot < 0 || shownTrack < 0 || shownTrack != editedTrack() || ! feeds.walk)
        return;
    if (e.mods.isShiftDown())
    {
        // Starts from the order the feed reports now, not from the copy of the last timer pass.
        // With the order 0, 2, 5, a click on slot 2 leaves 0, 5, and a click on slot 3 gives 0, 2,
        // 5, 3.
        auto order = harmony::unpackNibbleList ((std::uint32_t) (walkOf (track).order & 0xFFFFFFFFu));
        harmony::SlotOrder next;
        bool removed = false;
        for (int j = 0; j < order.count; ++j)
        {
            if (order.entries[j] == slot)
                removed = true;
            else
                next.entries[next.count++] = order.entries[j];
        }
        if (! removed && next.count < 8)
            next.entries[next.count++] = slot;
        if (feeds.orderSlots)
            feeds.orderSlots (track, harmony::packNibbleList (next));
        // Shows the new order at once instead of on the next tick.
        timerCallback();
        return;
    }
    // Comes after the Shift branch, so a slot beyond the loop can still be put in the order but
    // not played directly.
    if (slot >= loopLength)
        return;
    const bool hold = e.mods.isAltDown() || e.mods.isRightButtonDown();
    // The lock parameter is written before the slot is played, so the feed is called with the new
    // lock choice already in place.
    if (hold)
        writeWithoutGesture ("walkLock", 2.0f);
    if (feeds.playSlot)
        feeds.playSlot (track, slot, hold);
}
} // namespace granular
