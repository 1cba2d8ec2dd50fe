// The knobs: one per catalogue row that names a knob, made in the rows' knob
// order, with the settings single knobs get.
#include "editor/PluginEditor.h"

#include "params/ParameterCatalogue.h"
#include "params/SceneRows.h"
#include "processor/PluginProcessor.h"

#include <algorithm>

using Editor = GranularSynthAudioProcessorEditor;

namespace
{
using granular::params::ParameterRow;

// Rows with a knobOrder of zero or less drop out here and get no knob. The result holds pointers
// into the sections, which therefore have to outlive it. buildKnobs and adoptCards both walk this
// list, so they agree on which rows count.
std::vector<const ParameterRow*> knobRowsInOrder()
{
    namespace params = granular::params;
    std::vector<const ParameterRow*> rows;
    for (auto section :
         { params::grainRows(), params::mixerRows(), params::modulationSetupRows(), params::envelopeAndMidiRows() })
        for (const auto& row : section)
            if (row.knobOrder > 0)
                rows.push_back (&row);
    // std::sort is not stable: two rows sharing a knobOrder could come out either way round, so
    // the figures need to differ wherever the making order matters.
    std::sort (rows.begin(), rows.end(), [] (auto* a, auto* b) { return a->knobOrder < b->knobOrder; });
    return rows;
}

// Adds 0.5 before the cast cuts off the fraction, so 2.9 becomes 3 and 3.2 stays 3. This rounds to
// nearest for zero and above, which is what choice indices are.
int roundedChoice (juce::AudioProcessorValueTreeState& apvts, const char* id, int fallback)
{
    if (auto* raw = apvts.getRawParameterValue (id))
        return (int) (raw->load() + 0.5f);
    return fallback;
}
} // namespace

Editor::WheelTamedSlider* Editor::knobFor (std::string_view parameterId) const
{
    const auto found = knobsById.find (parameterId);
    return found != knobsById.end() ? found->second : nullptr;
}

// A knob wins over a choice row with the same ID. An ID known to neither gives nullptr, which the
// morph list in buildKnobs skips.
juce::Component* Editor::controlFor (std::string_view parameterId) const
{
    if (auto* knob = knobFor (parameterId))
        return knob;
    const auto found = choiceRowsById.find (parameterId);
    return found != choiceRowsById.end() ? found->second : nullptr;
}

const std::vector<Editor::WheelTamedSlider*>& Editor::knobsIn (granular::params::KnobPlace place) const
{
    return knobsByPlace[(size_t) place];
}

// Some branches below act on a whole group of knobs and are hung on one row of that group. They
// fetch the others with knobFor while the loop is still running, and the master and strike lists
// are dereferenced without a null test. Each knob in such a list must therefore have a knobOrder
// no higher than the row the branch is hung on; moving a row past it in the catalogue breaks the
// lookup.
void Editor::buildKnobs()
{
    auto& apvts = audioProcessor.getValueTreeState();
    for (const auto* row : knobRowsInOrder())
    {
        const juce::String id (row->id);
        auto* knob = addKnob (id, juce::String::fromUTF8 (row->knobCaption));
        knobsByPlace[(size_t) row->knobPlace].push_back (knob);

        if (id == "scanSpeed")
        {
            // The skew of 0.35 is symmetric about the middle, so zero sits at half travel and slow
            // speeds get most of the room: at three quarters of the travel the knob gives about
            // 0.55, not 2.
            knob->setNormalisableRange (juce::NormalisableRange<double> (-4.0, 4.0, 0.001, 0.35, true));
        }
        else if (id == "sliceCount")
            knob->useSixteenSteps();
        else if (id == "pitchSemitones")
            knob->setRange (-36.0, 36.0, 1.0);
        else if (id == "pitchSpread")
            knob->setRange (0.0, 12.0, 1.0);
        else if (id == "pitchGlide")
            knob->setRange (-12.0, 12.0, 1.0);
        else if (id == "strikeTune")
        {
            setFrequencyKnobRange (*knob, 40.0, 4000.0);
            auto* rings = knobFor ("ringsFrequencyHz");
            // With model 3 the rings knob keeps the range it was made with;
            // applyTextsAndVisibility switches it over later when the model changes.
            if (roundedChoice (apvts, "ringsModel", 0) != 3 && rings != nullptr)
                setFrequencyKnobRange (*rings, 20.0, 2000.0);
        }
        else if (id == "masterLowCutHz")
        {
            for (auto* k : { knobFor ("masterEqLowDb"), knobFor ("masterEqMidDb"), knobFor ("masterEqHighDb"),
                             knobFor ("masterEqMidHz"), knobFor ("masterEqMidQ"), knobFor ("masterLowCutHz") })
            {
                // Unlike addAndMakeVisible in the next branch, this leaves the visibility of the
                // knob and its caption as it was.
                addChildComponent (*k);
                addChildComponent (k->caption);
            }
        }
        else if (id == "masterCompReleaseMs")
        {
            for (auto* k : { knobFor ("busReverbSize"), knobFor ("busReverbDamping"), knobFor ("masterDrive"),
                             knobFor ("masterGlue"), knobFor ("masterCompReleaseMs"), knobFor ("masterWidth") })
            {
                addAndMakeVisible (*k);
                addAndMakeVisible (k->caption);
            }
        }
        else if (id == "strikeChance")
        {
            // Model 4 swaps the five rings knobs for the five strike knobs. This sets the starting
            // state; the timer keeps it up to date through computeVisibility.
            const bool strike = roundedChoice (apvts, "ringsModel", 0) == 4;
            for (auto* k : { knobFor ("ringsFrequencyHz"), knobFor ("ringsStructure"), knobFor ("ringsBrightness"),
                             knobFor ("ringsDamping"), knobFor ("ringsPosition") })
            {
                k->setVisible (! strike);
                k->caption.setVisible (! strike);
            }
            for (auto* k : { knobFor ("strikeTune"), knobFor ("strikeDecay"), knobFor ("strikeColor"),
                             knobFor ("strikeExcite"), knobFor ("strikeChance") })
            {
                k->setVisible (strike);
                k->caption.setVisible (strike);
            }
        }
        else if (id == "freezeBalance")
        {
            // The freeze and scale stepped displays and the scene morph controls
            // come between the freeze knobs and the morph knobs.
            buildFreezeAndMorphControls();
        }
    }

    // The scene morph drives the controls of the scene values.
    morphControlledComponents.clear();
    // Scene rows without a control are passed over. timerCallback dims the components collected
    // here while the morph is on.
    for (const auto* row : granular::params::sceneRows)
        if (auto* control = controlFor (row->id))
            morphControlledComponents.push_back (control);

    for (auto& k : knobs)
    {
        k->setColour (juce::Slider::thumbColourId, juce::Colour (0xFF484848));
        k->setColour (juce::Slider::trackColourId, juce::Colour (0xFF484848));
        k->setColour (juce::Slider::rotarySliderFillColourId, juce::Colour (0xFFFF9A3C));
        k->setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
        auto* raw = k.get();
        const auto id = raw->getComponentID();
        // The callbacks may hold the bare pointer because the knob itself stores them, so they go
        // when it goes. The drag end takes a copy of the ID instead.
        raw->onDragStart = [this, raw] { onKnobDragStart (*raw); };
        raw->onValueChange = [this, raw] { onKnobValueChange (*raw); };
        raw->onDragEnd = [this, id] { onKnobDragEnd (id); };
    }
    // Has to follow the loop above, which gives all knobs the orange fill and would overwrite this
    // yellow.
    for (auto* k : { knobFor ("bpm"), knobFor ("sliceCount"), knobFor ("sliceStep") })
        k->setColour (juce::Slider::rotarySliderFillColourId, juce::Colour (0xFFFFDE3C));
}

namespace
{
using granular::cardlayout::KnobRef;
using granular::params::KnobCard;

// A card's knobs: by the card's row (or section), by cell, the knobs sharing
// a cell in turn.
using CardGrid = std::vector<std::vector<std::vector<KnobRef>>>;

// Any index past the grid gives an empty KnobRef, so a card can ask for a cell that no row fills.
KnobRef knobAt (const CardGrid& grid, size_t row, size_t cell = 0, size_t share = 0)
{
    if (row < grid.size() && cell < grid[row].size() && share < grid[row][cell].size())
        return grid[row][cell][share];
    return {};
}

std::vector<KnobRef> cellAt (const CardGrid& grid, size_t row, size_t cell)
{
    return row < grid.size() && cell < grid[row].size() ? grid[row][cell] : std::vector<KnobRef> {};
}

// One row of a card as the card takes it: the first knob of each cell, in an
// array of the card's own size (so the size is written once, in the card) or
// in a list, or the cells whole.
struct RowOf
{
    // Held by reference, so a RowOf must not outlive its grid; adoptCards makes each one as a
    // temporary over a local grid. The parameter type of the card's setKnobs picks which
    // conversion below runs.
    const CardGrid& grid;
    size_t row = 0;

    size_t cells() const { return row < grid.size() ? grid[row].size() : 0; }

    template<size_t count>
    operator std::array<KnobRef, count>() const
    {
        // A row placing a knob past the card's cells would leave it unlaid.
        jassert (cells() <= count);
        // Cells without a knob stay empty refs: a row of two cells read into an array of four
        // gives two knobs and two empty refs.
        std::array<KnobRef, count> knobs {};
        for (size_t cell = 0; cell < count; ++cell)
            knobs[cell] = knobAt (grid, row, cell);
        return knobs;
    }
    operator std::vector<KnobRef>() const
    {
        std::vector<KnobRef> knobs;
        for (size_t cell = 0; cell < cells(); ++cell)
            knobs.push_back (knobAt (grid, row, cell));
        return knobs;
    }
    operator std::vector<std::vector<KnobRef>>() const
    {
        return row < grid.size() ? grid[row] : std::vector<std::vector<KnobRef>> {};
    }
};
} // namespace

// Each card lays out the knobs whose rows name it, where their rows place them
// (the knob table keeps them in the card content).
void Editor::adoptCards()
{
    const auto rows = knobRowsInOrder();
    // Grows the grid to fit whatever spots the rows name. A first knob at row 1, cell 2, share 0
    // makes two rows, the second with three cells, of which the first two are empty. Spots must
    // not be negative, as they are cast to size_t and used as indices, and two knobs on one spot
    // would leave just the later one.
    auto gridOf = [this, &rows] (KnobCard card)
    {
        CardGrid grid;
        for (const auto* row : rows)
        {
            if (row->knobCard != card)
                continue;
            const auto spot = row->knobSpot;
            if (grid.size() <= (size_t) spot.row)
                grid.resize ((size_t) spot.row + 1);
            // Taken after the resize, since growing the grid can move its rows and leave an
            // earlier reference dangling.
            auto& cells = grid[(size_t) spot.row];
            if (cells.size() <= (size_t) spot.cell)
                cells.resize ((size_t) spot.cell + 1);
            auto& shared = cells[(size_t) spot.cell];
            if (shared.size() <= (size_t) spot.share)
                shared.resize ((size_t) spot.share + 1);
            // Needs buildKnobs to have run; a row whose knob is not found leaves an empty ref in
            // its spot.
            auto* knob = knobFor (row->id);
            shared[(size_t) spot.share] = { knob, knob != nullptr ? &knob->caption : nullptr };
        }
        return grid;
    };
    const CardGrid lfo1 = gridOf (KnobCard::Lfo1), lfo2 = gridOf (KnobCard::Lfo2);
    lfoCards[0].setKnobs (RowOf { lfo1 });
    lfoCards[1].setKnobs (RowOf { lfo2 });
    const CardGrid env1 = gridOf (KnobCard::CloudEnv1), env2 = gridOf (KnobCard::CloudEnv2);
    cloudEnvCards[0].setKnobs (RowOf { env1 });
    cloudEnvCards[1].setKnobs (RowOf { env2 });
    const auto window = gridOf (KnobCard::Window);
    windowCard.setKnobs ({ knobAt (window, 0), RowOf { window, 1 }, knobAt (window, 2), RowOf { window, 3 },
                           knobAt (window, 4), knobAt (window, 5) });
    const auto morph = gridOf (KnobCard::Morph);
    morphCard.setKnobs ({ RowOf { morph, 0 }, RowOf { morph, 1 } });
    const auto matrix = gridOf (KnobCard::Matrix), random = gridOf (KnobCard::Random);
    matrixCard.setKnobs (RowOf { matrix });
    randomCard.setKnobs (RowOf { random });
    const auto delay = gridOf (KnobCard::Delay);
    delayCard.setKnobs (RowOf { delay, 0 }, RowOf { delay, 1 });
    const auto grain = gridOf (KnobCard::Grain);
    granular::GrainCard::Rows grainCells;
    // The card's own array sets the bounds here, and the knobs sharing a cell are handed over
    // together. A row or cell beyond those bounds is left out without the assertion that RowOf
    // makes.
    for (size_t row = 0; row < grainCells.size(); ++row)
        for (size_t cell = 0; cell < grainCells[row].size(); ++cell)
            grainCells[row][cell] = cellAt (grain, row, cell);
    grainCard.setKnobs (std::move (grainCells));
    const auto freeze = gridOf (KnobCard::Freeze), timbre = gridOf (KnobCard::Timbre);
    freezeCard.setKnobs (RowOf { freeze });
    timbreCard.setKnobs (RowOf { timbre });
    const auto pitch = gridOf (KnobCard::Pitch), filter = gridOf (KnobCard::Filter);
    pitchCard.setKnobs (RowOf { pitch });
    filterCard.setKnobs (RowOf { filter });
    const auto body = gridOf (KnobCard::Body);
    std::array<std::pair<KnobRef, KnobRef>, 6> bodyColumns;
    // Each column pairs the two knobs that share a cell of row 0: share 0 comes first, share 1
    // second.
    for (size_t cell = 0; cell < bodyColumns.size(); ++cell)
        bodyColumns[cell] = { knobAt (body, 0, cell, 0), knobAt (body, 0, cell, 1) };
    bodyCard.setKnobs (bodyColumns);
    const auto vibrato = gridOf (KnobCard::Vibrato), reverb = gridOf (KnobCard::Reverb);
    vibratoCard.setKnobs (RowOf { vibrato });
    reverbCard.setKnobs (RowOf { reverb });
    const auto flanger = gridOf (KnobCard::Flanger), chorus = gridOf (KnobCard::Chorus);
    flangerCard.setKnobs (RowOf { flanger });
    chorusCard.setKnobs (RowOf { chorus, 0 }, RowOf { chorus, 1 });
}
