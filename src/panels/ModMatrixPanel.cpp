/*
 * Shows modulation routes as a grid, with sources as rows and destinations as columns split over
 * two pages, and edits the selected route in a footer. Each cell is a slider attached to its
 * route's parameter, and selectRoute ties the footer's amount box to that same parameter, so
 * either one moves the other. While the panel is visible a timer feeds the source scopes and picks
 * up VIA changes, and on every sixth tick updateRows works out which cells are dimmed. The layout
 * methods store rectangles and column edges that paint only reads, so anything that alters a name,
 * the page or the size must lay out again before repainting.
 */
#include "panels/ModMatrixPanel.h"

#include "lookandfeel/Dim.h"
#include "lookandfeel/TextMeasure.h"
#include "panels/PanelDrawing.h"
#include "platform/FontShim.h"

#include <cmath>

namespace granular
{
namespace
{
using namespace modulation;

const juce::Colour textColour (0xFF24262C);
const juce::Colour accent (0xFFFF9A3C);
const juce::Colour outline (0xFF97999F);
const juce::Colour dashGrey (0xFF6E727C);
// Cosine and sine of 45 degrees, used both to size the slanted header and to rotate its text.
constexpr float diagonal = 0.70710677f;

const juce::String helpText ("Drag: amount     Shift: fine     Double-click: zero     Right-click: MIDI / VIA");
const juce::String morphHelpText ("SCENE MORPH ON: the scenes' blend is applied, these depths are what a Store keeps");

// A run of countA + countB consecutive destinations starting at first.
struct Page
{
    const char* title;
    int first, countA, countB;
};
// The pages cover destinations 0..12 and 13..28. pageOfDestination repeats these bounds as
// literals, so the two must be changed together.
constexpr Page pages[2] = { { "MATRIX 1", 0, 8, 5 }, { "MATRIX 2", 13, 6, 10 } };

juce::Font plainFont() { return platform::makeFont (13.0f); }

// Rounds up, since a box rounded down could cut off the end of its text.
int ceilWidth (const juce::Font& f, const juce::String& text) { return (int) std::ceil (measureTextWidth (f, text)); }

juce::String plusMinus() { return juce::String::fromUTF8 ("\xc2\xb1"); }

// Shared by the grid cells and the footer's amount box so that both feel alike under the mouse. A
// full sweep takes 200 px of dragging, Shift switches to velocity mode while held, and a
// double-click or an Alt-click returns to zero.
void setUpRouteSlider (juce::Slider& s)
{
    s.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    s.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    s.setMouseDragSensitivity (200);
    s.setVelocityModeParameters (0.5, 1, 0.0, true, juce::ModifierKeys::shiftModifier);
    s.setDoubleClickReturnValue (true, 0.0, juce::ModifierKeys::altModifier);
    s.setWantsKeyboardFocus (false);
}

// Everything outside 13..28 belongs to page 0, including the -1 that destinationOfCell gives for
// an unknown cell.
int pageOfDestination (int d) noexcept { return d >= 13 && d <= 28 ? 1 : 0; }

// A source whose switch (or amount) is off in the tree.
bool sourceInactiveIn (const juce::AudioProcessorValueTreeState& tree, int source)
{
    auto v = [&tree] (const char* id) { return panel::rawValue (tree, id, 0.0f); };
    switch (source)
    {
        case 0: return v ("lfoEnabled") < 0.5f;
        case 1: return v ("lfo2Enabled") < 0.5f;
        // This source has no switch of its own, so an amount of zero or less stands for off.
        case 2: return v ("driftAmount") <= 0.0f;
        case 3: return v ("cloudEnvEnabled") < 0.5f;
        case 4: return v ("randomEnabled") < 0.5f;
        case 5: return v ("freeze") < 0.5f;
        case 6: return v ("cloudEnv2Enabled") < 0.5f;
        // An unknown source counts as inactive. liveRouteIn relies on this to skip such a route
        // before it indexes sourceTable with it.
        default: return true;
    }
}

// Some route to the destination outside group 1 has an active source and an
// amount that counts.
bool liveRouteIn (const juce::AudioProcessorValueTreeState& tree, int destination)
{
    for (const auto& row : routeTable)
    {
        if (row.destination != destination || row.group == 1 || sourceInactiveIn (tree, row.source))
            continue;
        const float amount = panel::rawValue (tree, row.id, 0.0f);
        // For a unipolar source only a positive amount counts; for a bipolar one any non-zero
        // amount does. An amount of -0.2 therefore makes a bipolar route live but not a unipolar
        // one.
        if (sourceTable[(size_t) row.source].unipolar ? amount > 0.0f : amount != 0.0f)
            return true;
    }
    return false;
}
} // namespace

//==============================================================================
ModMatrixPanel::Cell::Cell (ModMatrixPanel& p, int i, int r)
    : panel (&p)
    , index (i)
    , route (r)
{
    setUpRouteSlider (*this);
}

// Draws the slider as a number on a tinted plate. The selected cell is filled and outlined over
// its full area; others get a smaller plate behind the text.
void ModMatrixPanel::Cell::paint (juce::Graphics& g)
{
    const auto tone = dim::findTone (this);
    auto col = [tone] (juce::Colour c) { return dim::toneColour (tone, c); };
    const bool dimmed = isDimmed();
    const float w = (float) getWidth(), h = (float) getHeight();
    const double v = getValue();
    // Half a percent is the limit below which the text would read 0. A value of 0.004 is thus
    // drawn as a dash without a plate, although the parameter is not exactly zero.
    const bool zero = std::abs (v) < 0.005;
    const auto text = formatPercent (v, unipolarRange);
    const auto font = plainFont();
    const bool selected = panel != nullptr && panel->getSelectedCell() == index;
    if (! zero)
    {
        // The cast selects the alpha overload that runs from 0 to 255; 64 is about a quarter
        // opaque and 26 about a tenth.
        g.setColour (col (accent.withAlpha ((juce::uint8) (dimmed ? 26 : 64))));
        if (selected)
            g.fillRoundedRectangle (1.5f, 1.5f, w - 3.0f, h - 3.0f, 2.0f);
        else
        {
            // The plate takes 78 % of the width, grows if the text needs more, and stops 1 px
            // short of either side. In a 40 px cell it is 31.2 px wide, or up to 38 px for long
            // text.
            const float fw = juce::jmin (juce::jmax (0.78f * w, measureTextWidth (font, text) + 8.0f), w - 2.0f);
            const float fh = juce::jmin (juce::jmax (0.68f * h, font.getHeight() + 4.0f), h - 2.0f);
            g.fillRoundedRectangle ((w - fw) * 0.5f, (h - fh) * 0.5f, fw, fh, 2.0f);
        }
    }
    if (selected)
    {
        g.setColour (col (dimmed ? accent.withAlpha ((juce::uint8) 102) : accent));
        g.drawRoundedRectangle (1.5f, 1.5f, w - 3.0f, h - 3.0f, 2.0f, 1.5f);
    }
    g.setFont (font);
    const auto textCol = col (panel::withAlphaFactor (textColour, dimmed ? 0.4f : 1.0f));
    // A small V in the top right corner marks a route that has a VIA source.
    if (via != 0)
    {
        g.setColour (textCol);
        g.drawText ("V", juce::Rectangle<float> (w - 11.0f, 0.5f, 10.0f, 10.0f), juce::Justification::centred, false);
    }
    if (zero)
    {
        g.setColour (col (panel::withAlphaFactor (dashGrey, dimmed ? 0.4f : 1.0f)));
        g.drawText (juce::String::fromUTF8 ("\xe2\x80\x93"), getLocalBounds(), juce::Justification::centred, false);
    }
    else
    {
        g.setColour (textCol);
        g.drawText (text, getLocalBounds(), juce::Justification::centred, false);
    }
}

// Selects the route before the slider sees the press, so the footer is already attached to this
// parameter when a drag begins to change it. A right click only selects and never starts a drag.
void ModMatrixPanel::Cell::mouseDown (const juce::MouseEvent& e)
{
    if (panel != nullptr)
        panel->selectRoute (index);
    if (e.mods.isRightButtonDown())
        return;
    juce::Slider::mouseDown (e);
}

void ModMatrixPanel::Cell::mouseDrag (const juce::MouseEvent& e)
{
    // Matches mouseDown: the slider was not told about a right press, so it must not receive the
    // drag that follows it.
    if (e.mods.isRightButtonDown() || ! isEnabled())
        return;
    juce::Slider::mouseDrag (e);
}

//==============================================================================
ModMatrixPanel::SourceScope::SourceScope (bool unipolarSource)
    : unipolar (unipolarSource)
{
    // The scope is display only; clicks fall through to whatever lies behind it.
    setInterceptsMouseClicks (false, false);
}

// Stores one value in a ring of 60. After the write, writeIndex points at the oldest entry, which
// is where paint starts reading. NaN is replaced because it would pass through the clamp and spoil
// the path's coordinates.
void ModMatrixPanel::SourceScope::push (float v) noexcept
{
    history[writeIndex] = std::isnan (v) ? -1.0f : juce::jlimit (-1.0f, 1.0f, v);
    writeIndex = (writeIndex + 1) % 60;
}

// Draws the ring from oldest at the left to newest at the right. At one value per 33 ms tick the
// full width spans about two seconds.
void ModMatrixPanel::SourceScope::paint (juce::Graphics& g)
{
    const float a = (float) getWidth() - 1.0f, b = (float) getHeight() - 1.0f;
    if (a < 4.0f || b < 3.0f)
        return;
    const auto tone = dim::findTone (this);
    // Inactive wins over idle: a source that is switched off is drawn at 35 % whether or not the
    // engine plays, an active one at 70 % while the engine is idle.
    const float e = inactive ? 0.35f : (idle ? 0.7f : 1.0f);
    g.setColour (dim::toneColour (tone, dashGrey.withAlpha ((juce::uint8) juce::roundToInt (114.75f * e))));
    // The zero line lies at the bottom for a unipolar source and in the middle for a bipolar one.
    const int zeroY = unipolar ? (int) (b + 0.5f) : (int) (b / 2.0f + 0.5f);
    g.fillRect (0.5f, (float) zeroY, a, 1.0f);
    juce::Path trace;
    for (int i = 0; i < 60; ++i)
    {
        // An inactive source is drawn as a flat line at zero, but push keeps filling the ring, so
        // the recent curve is there as soon as the source is switched on.
        const float v = inactive ? 0.0f : history[(i + writeIndex) % 60];
        const float x = (float) i * a / 59.0f + 0.5f;
        // The half pixel centres the 1 px stroke on a pixel row. With b = 20 a bipolar 1 lands at
        // 0.5, 0 at 10.5 and -1 at 20.5.
        const float y = unipolar ? b + 0.5f - b * v : b / 2.0f + 0.5f - b * v / 2.0f;
        if (i == 0)
            trace.startNewSubPath (x, y);
        else
            trace.lineTo (x, y);
    }
    g.setColour (dim::toneColour (tone, panel::withAlphaFactor (juce::Colours::black, e)));
    g.strokePath (trace, juce::PathStrokeType (1.0f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
}

//==============================================================================
ModMatrixPanel::AmountBox::AmountBox (ModMatrixPanel& p)
    : panel (&p)
{
    setUpRouteSlider (*this);
}

// The number comes from the box's own slider value, while dimming and sign style come from the
// selected cell. With no cell selected it is drawn undimmed and in bipolar style.
void ModMatrixPanel::AmountBox::paint (juce::Graphics& g)
{
    const auto* cell = panel != nullptr ? panel->getCell (panel->getSelectedCell()) : nullptr;
    const bool dimmed = cell != nullptr && cell->isDimmed();
    const bool unipolar = cell != nullptr && cell->unipolarRange;
    const auto tone = dim::findTone (this);
    const juce::Rectangle<float> r (0.5f, 0.5f, (float) getWidth() - 1.0f, (float) getHeight() - 1.0f);
    g.setColour (dim::toneColour (tone, panel::withAlphaFactor (accent, dimmed ? 0.1f : 0.25f)));
    g.fillRoundedRectangle (r, 2.0f);
    g.setColour (dim::toneColour (tone, panel::withAlphaFactor (accent, dimmed ? 0.4f : 1.0f)));
    g.drawRoundedRectangle (r, 2.0f, 1.0f);
    g.setColour (dim::toneColour (tone, panel::withAlphaFactor (textColour, dimmed ? 0.4f : 1.0f)));
    g.setFont (plainFont());
    g.drawText (formatPercent (getValue(), unipolar) + " %", getLocalBounds(), juce::Justification::centred, false);
}

//==============================================================================
ModMatrixPanel::ModMatrixPanel (TrackFeeds f, juce::AudioProcessorValueTreeState& state, juce::MouseListener* editor)
    : trackFeeds (std::move (f))
    , parameters (state)
    , mouseListener (editor)
    , headerFont (plainFont())
{
    // -1 marks a source and destination pair without a route; getCell turns it into a null
    // pointer.
    for (auto& row : cellIndex)
        for (auto& c : row)
            c = -1;
    sourceRows.fill ({});

    for (int d = 0; d < numDestinations; ++d)
    {
        auto label = std::make_unique<juce::Label> (juce::String(), getRowName (d));
        // Fully transparent text: paint draws the column names itself, slanted, and these labels
        // only carry the name and the bounds.
        label->setColour (juce::Label::textColourId, juce::Colour (0x00000000));
        label->setInterceptsMouseClicks (false, false);
        addAndMakeVisible (*label);
        destinationLabels[(size_t) d] = std::move (label);
    }
    for (int s = 0; s < numSources; ++s)
    {
        auto label = std::make_unique<juce::Label> (juce::String(), sourceTable[(size_t) s].name);
        label->setJustificationType (juce::Justification::centredLeft);
        label->setColour (juce::Label::textColourId, textColour);
        label->setBorderSize (juce::BorderSize<int> (0, 2, 0, 2));
        label->setMinimumHorizontalScale (1.0f);
        label->setInterceptsMouseClicks (false, false);
        addAndMakeVisible (*label);
        sourceLabels[(size_t) s] = std::move (label);
    }
    for (int s = 0; s < numSources; ++s)
    {
        scopes[(size_t) s] = std::make_unique<SourceScope> (sourceTable[(size_t) s].unipolar);
        addAndMakeVisible (*scopes[(size_t) s]);
    }

    auto& tree = parameters;
    // Creates cells ordered by source and then destination, at most one per pair. A route whose
    // parameter is missing from the tree is skipped, leaving the pair empty unless a later table
    // row fills it.
    for (int s = 0; s < numSources; ++s)
        for (int d = 0; d < numDestinations; ++d)
            for (int r = 0; r < numRoutes; ++r)
            {
                const auto& row = routeTable[(size_t) r];
                if (row.source != s || row.destination != d)
                    continue;
                auto* parameter = tree.getParameter (row.id);
                if (parameter == nullptr)
                    continue;
                // The cell is told its own position, which is the vector's size before the push.
                // cellIndex stores the same number, so cells must never be reordered or erased.
                auto cell = std::make_unique<Cell> (*this, (int) cells.size(), r);
                // The component id doubles as the parameter id: selectRoute, refreshAmountDisplay
                // and onResetRoute look the parameter up through it.
                cell->setComponentID (row.id);
                // Taken from the parameter's range and not from the source, since it decides
                // whether this cell's number carries a plus sign.
                cell->unipolarRange = parameter->getNormalisableRange().start >= 0.0f;
                if (mouseListener != nullptr)
                    cell->addMouseListener (mouseListener, false);
                cell->attachment =
                    std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (tree, row.id, *cell);
                // Set again because attaching replaces the slider's return value with the
                // parameter's default, and here a reset has to mean zero. selectRoute does the
                // same for the amount box.
                cell->setDoubleClickReturnValue (true, 0.0, juce::ModifierKeys::altModifier);
                cellIndex[s][d] = (int) cells.size();
                addAndMakeVisible (*cell);
                cells.push_back (std::move (cell));
                break;
            }

    for (auto* l : { &descriptionLabel, &helpLabel, &amountCaption, &viaCaption })
    {
        l->setColour (juce::Label::textColourId, textColour);
        l->setBorderSize (juce::BorderSize<int> (0));
        l->setMinimumHorizontalScale (1.0f);
        l->setJustificationType (juce::Justification::centredLeft);
    }
    amountCaption.setText ("Amount", juce::dontSendNotification);
    viaCaption.setText ("VIA source", juce::dontSendNotification);
    helpLabel.setText (helpText, juce::dontSendNotification);
    // Added without being shown. They only hold text; routeLabel's text also tells
    // refreshAmountDisplay whether the title has changed.
    addChildComponent (routeLabel);
    addChildComponent (amountLabel);
    addAndMakeVisible (descriptionLabel);
    addAndMakeVisible (helpLabel);
    addAndMakeVisible (amountCaption);
    addAndMakeVisible (viaCaption);

    amountBox = std::make_unique<AmountBox> (*this);
    amountBox->onValueChange = [this] { onAmountChanged(); };
    addAndMakeVisible (*amountBox);

    // Item 0 is "None" and item i + 1 is the source at displayOrder[i]. onViaChanged and
    // refreshAmountDisplay convert with the same offset.
    juce::StringArray viaNames { "None" };
    for (const int s : displayOrder)
        viaNames.add (sourceTable[(size_t) s].name);
    // Supplies the selector with its item names and is not added to the tree here. The real VIA
    // setting travels through trackFeeds.
    viaChoice = std::make_unique<juce::AudioParameterChoice> ("matrixViaDisplay", "VIA source", viaNames, 0);
    viaSelector = std::make_unique<SteppedDisplay> (*viaChoice, false);
    viaSelector->onSelect = [this] (int item) { onViaChanged (item); };
    addAndMakeVisible (*viaSelector);

    resetButton.onClick = [this] { onResetRoute(); };
    addAndMakeVisible (resetButton);

    // Needs the amount box and the selector, which refreshAmountDisplay uses without a null check.
    // The forced update then brings all dimming flags in line with the tree instead of waiting for
    // a change.
    selectRoute (0);
    updateRows (true);
}

// Stops the callbacks before anything is taken down. The listener is removed from the cells it was
// added to, the attachment goes before the amount box it refers to, and the selector before the
// choice parameter it was built on.
ModMatrixPanel::~ModMatrixPanel()
{
    stopTimer();
    if (mouseListener != nullptr)
        for (auto& cell : cells)
            cell->removeMouseListener (mouseListener);
    amountAttachment.reset();
    viaSelector.reset();
}

// 5.2 times the unit, but at least 200: a unit of 50 gives 260, and a unit of 30 gives 200 rather
// than 156.
int ModMatrixPanel::scaledHeight (int unit) { return juce::jmax (200, (int) ((float) unit * 5.2f)); }

// The raw track number, which may lie outside 0..3. VIA access checks it and does nothing for a
// bad one; display code goes through activeTrack, which clamps it instead.
int ModMatrixPanel::editedTrack() const { return trackFeeds.activeTrack ? trackFeeds.activeTrack() : 0; }

int ModMatrixPanel::activeTrack() const
{
    const int t = editedTrack();
    return t < 0 ? 0 : juce::jmin (t, 3);
}

// A VIA value is 0 for none and otherwise the source number plus one. An invalid track or a
// missing feed reads as none.
int ModMatrixPanel::viaOf (int route) const
{
    const int t = editedTrack();
    if (t < 0 || t > 3 || ! trackFeeds.viaSource)
        return 0;
    return trackFeeds.viaSource (t, route);
}

float ModMatrixPanel::value (const char* id) const { return panel::rawValue (parameters, id, 0.0f); }

ModMatrixPanel::Cell* ModMatrixPanel::getCell (int index) const noexcept
{
    return index >= 0 && index < (int) cells.size() ? cells[(size_t) index].get() : nullptr;
}

ModMatrixPanel::Cell* ModMatrixPanel::cellFor (int source, int destination) const noexcept
{
    if (source < 0 || source >= numSources || destination < 0 || destination >= numDestinations)
        return nullptr;
    return getCell (cellIndex[source][destination]);
}

int ModMatrixPanel::sourceOfCell (int cell) const noexcept
{
    // Searches the table that maps pairs to cells. The test for cell >= 0 is essential: empty
    // pairs hold -1 and would otherwise match a request for cell -1.
    for (int s = 0; s < numSources; ++s)
        for (int d = 0; d < numDestinations; ++d)
            if (cellIndex[s][d] == cell && cell >= 0)
                return s;
    return -1;
}

int ModMatrixPanel::destinationOfCell (int cell) const noexcept
{
    for (int s = 0; s < numSources; ++s)
        for (int d = 0; d < numDestinations; ++d)
            if (cellIndex[s][d] == cell && cell >= 0)
                return d;
    return -1;
}

int ModMatrixPanel::pageFirst() const noexcept { return firstDestinationOf (page); }
int ModMatrixPanel::pageCount() const noexcept { return destinationCountOf (page); }

int ModMatrixPanel::firstDestinationOf (int p) noexcept { return pages[juce::jlimit (0, 1, p)].first; }

int ModMatrixPanel::destinationCountOf (int p) noexcept
{
    const auto& shown = pages[juce::jlimit (0, 1, p)];
    return shown.countA + shown.countB;
}

// Gives the names that replace destinations 13..18 under models 3 and 4, and an empty string in
// all other cases. Destination 14 under model 3 is "Ratio", destination 13 under model 4 is
// "Tune".
juce::String ModMatrixPanel::bodyModelRowName (int destination, int model)
{
    static const char* model3[6] = { "Rate", "Ratio", "Depth", "Decay", "Spread", "Mix" };
    static const char* model4[6] = { "Tune", "Decay", "Color", "Excite", "Chance", "Mix" };
    if (destination < 13 || destination > 18 || (model != 3 && model != 4))
        return {};
    return (model == 3 ? model3 : model4)[destination - 13];
}

juce::String ModMatrixPanel::getRowName (int destination) const
{
    // Clamped before any table access, so -1 yields the name of destination 0.
    const int d = juce::jlimit (0, numDestinations - 1, destination);
    const auto over = bodyModelRowName (d, bodyModel);
    return over.isNotEmpty() ? over : juce::String (destinationTable[(size_t) d].name);
}

// Switching pages moves the selection along if it would end up hidden: the first source with a
// route to the page's first destination is selected. If there is none, the old selection stays.
// The final layout is needed because the columns, the header and the set of shown rows all depend
// on the page.
void ModMatrixPanel::setPage (int newPage)
{
    newPage = juce::jlimit (0, 1, newPage);
    if (newPage == page)
        return;
    page = newPage;
    if (pageOfDestination (destinationOfCell (selectedCell)) != page)
    {
        const int first = pages[page].first;
        for (int s = 0; s < numSources; ++s)
            if (cellIndex[s][first] >= 0)
            {
                selectRoute (cellIndex[s][first]);
                break;
            }
    }
    resized();
    repaint();
}

// Whole percent, with a plus sign only for positive bipolar amounts: 0.25 gives "+25", or "25"
// when unipolar. Zero is tested after rounding, so 0.004 gives "0" and not "+0".
juce::String ModMatrixPanel::formatPercent (double amount, bool unipolar)
{
    const int n = juce::roundToInt (amount * 100.0);
    if (n == 0)
        return "0";
    if (unipolar || n < 0)
        return juce::String (n);
    return "+" + juce::String (n);
}

// Turns an amount into the effect it has at the destination. A unipolar source pushes one way, so
// its text names a single end point; a bipolar one swings both ways, so its text gives a
// plus-minus value or a range.
juce::String ModMatrixPanel::formatAmount (int source, int destination, float amount, int model)
{
    const double a = std::abs ((double) amount);
    // The signed amount, used where direction matters, beside its magnitude a.
    const double s = amount;
    const bool P = source >= 0 && source < numSources && sourceTable[(size_t) source].unipolar;
    const juce::String sign = s >= 0.0 ? "+" : "-";
    auto num = [] (double x, int decimals = 0) { return juce::String (x, decimals); };
    // For amount -0.5 and destination 0, a unipolar source gives "-25 % buffer at peak", while a
    // bipolar source gives the same 25 with a plus-minus sign and no "at peak".
    auto polar = [&] (const juce::String& t) { return P ? sign + t + " at peak" : plusMinus() + t; };
    auto pct = [&] (const juce::String& word) { return polar (num (a * 100.0) + " % " + word); };
    auto range = [&] (double lo, double hi, const juce::String& tail = {})
    { return "x" + num (lo, 2) + " .. x" + num (hi, 2) + tail; };
    if (destination < 0)
        destination = 0;
    switch (destination)
    {
        case 0: return polar (num (a * 50.0) + " % buffer");
        case 1:
            // A factor around 1, kept within 0..2. An amount of 0.5 gives "x1.50 at peak" for a
            // unipolar source and "x0.50 .. x1.50" for a bipolar one.
            return P ? "x" + num (s < -1.0 ? 0.0 : juce::jmin (s + 1.0, 2.0), 2) + " at peak"
                     : range (juce::jmax (1.0 - a, 0.0), juce::jmin (a + 1.0, 2.0));
        case 2:
            // The bipolar range is exponential, two octaves to either side at full amount: 0.5
            // gives "x0.50 .. x2.00". The unipolar form is linear and reaches "x0.50" for the same
            // amount.
            return P ? "x" + num (1.0 - a, 2) + " at floor" : range (std::pow (2.0, -2.0 * a), std::pow (2.0, 2.0 * a));
        case 3: return P ? "x" + num (1.0 - a, 2) + " at floor" : range (std::pow (2.0, -a), std::pow (2.0, a));
        case 4: return P ? "x" + num (1.0 - a, 2) + " at floor" : plusMinus() + num (a * 100.0) + " % spray";
        case 5: return polar (num (a, 2) + " turn");
        case 6: return pct ("layer");
        case 7: return pct ("smear");
        case 9: return pct ("pan (Center)");
        case 10: return polar (num (a * 12.0, 1) + " st");
        case 11: return polar (num (a * 4.0, 2) + " oct");
        case 12:
            return P ? "x" + num (std::pow (2.0, 2.0 * s), 2) + " Q at peak"
                     : range (std::pow (2.0, -2.0 * a), std::pow (2.0, 2.0 * a), " Q");
        case 13: return polar (num (2.0 * a, 2) + " oct");
        case 14:
        case 15:
        case 16:
        case 17:
        case 18:
        {
            // Models 3 and 4 supply their own words, keeping the description in line with the
            // column name; otherwise the fixed words apply, indexed from destination 14.
            const auto over = bodyModelRowName (destination, model);
            if (over.isNotEmpty())
                return pct (over.toLowerCase());
            static const char* words[5] = { "structure", "brightness", "damping", "position", "body mix" };
            return pct (words[destination - 14]);
        }
        case 19: return pct ("delay");
        case 20: return pct ("reverb");
        case 21:
            if (source == 5)
                return "x" + num (s + 1.0, 2) + " on a hit";
            return P ? "x" + num (1.0 - s, 2) + " at floor" : range (1.0 - a, a + 1.0);
        case 22: return pct ("Pan Vary");
        case 23: return pct ("X travel");
        case 24: return pct ("Y travel");
        case 25:
        case 26:
            return P ? "x" + num (std::pow (2.0, 2.0 * s), 2) + " at peak"
                     : range (std::pow (2.0, -2.0 * a), std::pow (2.0, 2.0 * a));
        default: return {};
    }
}

// Ignores an index out of range, so the constructor's call is harmless when no cell was made. Both
// the old and the new cell are repainted, as each draws its own selection frame.
void ModMatrixPanel::selectRoute (int cell)
{
    if (cell < 0 || cell >= (int) cells.size())
        return;
    if (auto* previous = getCell (selectedCell))
        previous->repaint();
    // Must precede the new attachment: attaching sets the amount box's value, which can call
    // refreshAmountDisplay, and that reads selectedCell.
    selectedCell = cell;
    auto& c = *cells[(size_t) cell];
    c.repaint();
    // The old attachment has to go before the new one is built. With both alive, loading the new
    // route's value into the box would also write it into the old route's parameter.
    amountAttachment.reset();
    amountAttachment = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (
        parameters, c.getComponentID(), *amountBox);
    amountBox->setDoubleClickReturnValue (true, 0.0, juce::ModifierKeys::altModifier);
    refreshAmountDisplay();
    repaint();
}

// Brings the selector, title, amount and description in line with the selected route. It runs on
// every amount change, so the costlier title layout is done only when the route text differs.
void ModMatrixPanel::refreshAmountDisplay()
{
    auto* cell = getCell (selectedCell);
    if (cell == nullptr)
        return;
    const int source = sourceOfCell (selectedCell);
    const int destination = destinationOfCell (selectedCell);
    const int via = viaOf (cell->route);
    int item = 0;
    // Finds the selector item for the stored VIA value. With via 0 the search is for -1, which
    // matches no source and leaves item 0, "None".
    for (int i = 0; i < numSources; ++i)
        if (displayOrder[(size_t) i] == via - 1)
            item = i + 1;
    viaSelector->setDisplayedIndex (item);

    const juce::String sourceName = sourceTable[(size_t) juce::jlimit (0, 6, source)].name;
    const auto rowName = getRowName (destination);
    const auto routeText = sourceName + " > " + rowName;
    if (routeText != routeLabel.getText())
    {
        routeLabel.setText (routeText, juce::dontSendNotification);
        titleSource = sourceName;
        titleDestination = rowName;
        layoutTitleRow();
        repaint (footerBox);
    }
    amountBox->repaint();
    // The parameter itself: its listeners (this box, the cell, the tree's raw
    // value) hear of a change in no fixed order.
    double v = 0.0;
    if (auto* parameter = parameters.getParameter (cell->getComponentID()))
        v = parameter->convertFrom0to1 (parameter->getValue());
    amountLabel.setText (formatPercent (v, cell->unipolarRange) + " %", juce::dontSendNotification);
    descriptionLabel.setText ("=  " + formatAmount (source, destination, (float) v, bodyModel),
                              juce::dontSendNotification);
}

void ModMatrixPanel::onAmountChanged() { refreshAmountDisplay(); }

// Converts a selector item back to a VIA value: item 3 becomes displayOrder[2] + 1, and anything
// outside 1..7 becomes 0.
void ModMatrixPanel::onViaChanged (int item)
{
    auto* cell = getCell (selectedCell);
    if (cell == nullptr)
        return;
    const int via = (item >= 1 && item <= 7) ? displayOrder[(size_t) (item - 1)] + 1 : 0;
    const int t = editedTrack();
    if (t >= 0 && t <= 3 && trackFeeds.setRouteMode)
        trackFeeds.setRouteMode (t, cell->route, juce::jmin (via, 7));
    // Read back from the feed instead of taken from the request, so the cell shows what is really
    // in force, even if no track accepted the change.
    cell->via = viaOf (cell->route);
    cell->repaint();
    refreshAmountDisplay();
    repaint();
}

void ModMatrixPanel::onResetRoute()
{
    auto* cell = getCell (selectedCell);
    if (cell == nullptr)
        return;
    if (auto* parameter = parameters.getParameter (cell->getComponentID()))
    {
        // Snapped to the parameter's own range and step, then normalised, because
        // setValueNotifyingHost expects 0..1. The gesture calls around it let the host record the
        // reset as one edit.
        const float zero = parameter->getNormalisableRange().snapToLegalValue (0.0f);
        parameter->beginChangeGesture();
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (zero));
        parameter->endChangeGesture();
    }
    const int t = editedTrack();
    // The VIA source is cleared as well, but only when one is assigned, which avoids a needless
    // write to the track.
    if (t >= 0 && t <= 3 && viaOf (cell->route) != 0)
    {
        if (trackFeeds.setRouteMode)
            trackFeeds.setRouteMode (t, cell->route, 0);
        cell->via = 0;
        cell->repaint();
        refreshAmountDisplay();
        repaint();
    }
}

// While hidden the timer is stopped and the flags may go stale, so showing the panel forces a full
// update before the timer starts again.
void ModMatrixPanel::visibilityChanged()
{
    if (isVisible())
    {
        updateRows (true);
        startTimer (33);
    }
    else
        stopTimer();
}

void ModMatrixPanel::timerCallback()
{
    // Clamped, so the scopes still show a track when the edited one is out of range.
    const int t = activeTrack();
    for (int s = 0; s < numSources; ++s)
    {
        scopes[(size_t) s]->push (trackFeeds.publishedSourceValue ? trackFeeds.publishedSourceValue (t, s) : 0.0f);
        scopes[(size_t) s]->repaint();
    }
    for (auto& cell : cells)
    {
        // Notices VIA changes made elsewhere, or a switch to another track. Only cells whose value
        // changed are repainted, and the footer follows if the selected one is among them.
        const int via = viaOf (cell->route);
        if (via != cell->via)
        {
            cell->via = via;
            cell->repaint();
            if (cell->index == selectedCell)
                refreshAmountDisplay();
        }
    }
    // The parameter checks run about every 200 ms instead of every 33 ms, as they read many values
    // and can lead to a new layout.
    if (++tickCount % 6 == 0)
        updateRows (false);
}

bool ModMatrixPanel::isSourceInactive (int source) const { return sourceInactiveIn (parameters, source); }

bool ModMatrixPanel::hasLiveRoute (int destination) const { return liveRouteIn (parameters, destination); }

// Tells whether anything now moves sound across the stereo field; updateRows marks destination 5
// dead when nothing does. Scene morph counts as active without further tests.
bool ModMatrixPanel::isStereoMotionActive (juce::AudioProcessorValueTreeState& tree)
{
    auto v = [&tree] (const char* id) { return panel::rawValue (tree, id, 0.0f); };
    if (v ("sceneMorphEnabled") > 0.5f)
        return true;
    const bool figure = v ("vesmarEnabled") > 0.5f;
    const bool frozen = v ("freeze") > 0.5f;
    // The stored style applies only under this condition and is otherwise read as 0. updateRows
    // states the same rule through liveSource, so keep the two in step.
    const int style =
        (v ("sourceMode") <= 0.5f || v ("freezeSource") >= 0.5f) ? juce::roundToInt (v ("freezeStyle")) : 0;
    const float width = v ("freezeStereoWidth");
    const float shuffle = v ("freezeShuffleAmount");
    // With style 0 the figure alone is enough, or width together with shuffle. With a higher style
    // width is required in either case: figure on and width 0 gives true for style 0 but false for
    // style 2.
    const bool freezeMotion =
        frozen
        && (style < 1 ? (figure || (width > 0.0f && shuffle > 0.0f)) : (width > 0.0f && (figure || shuffle > 0.0f)));
    // From here on, three cases leave the frozen part as the only possible source of motion: a
    // freeze with the engine stopped, smear at its maximum, and the sync setting that updateRows
    // calls noteSync.
    if (frozen && panel::rawValue (tree, "grainEnginePlaying", 0.0f) < 0.5f)
        return freezeMotion;
    if (v ("smear") >= 0.9999f)
        return freezeMotion;
    if ((v ("globalSyncEnabled") > 0.5f || v ("densitySyncEnabled") > 0.5f)
        && juce::roundToInt (v ("densitySyncDivision")) == 20)
        return freezeMotion;
    if (figure)
        return true;
    const float motion = juce::roundToInt (v ("scatterOrder")) == 10 ? 0.0f : v ("motionAmount");
    // Both a spread of positions and a spread of pan are needed. Motion feeds both, so it suffices
    // alone; otherwise each side may also come from a live route, to destination 4 or 22.
    const bool spread = v ("positionSpread") > 0.0f || motion > 0.0f || liveRouteIn (tree, 4);
    const bool pan = v ("panSpread") > 0.0f || motion > 0.0f || liveRouteIn (tree, 22);
    return (spread && pan) || freezeMotion;
}

// Compares fresh values with cached ones and touches only the components that differ; force treats
// everything as changed. Layout and repaint are collected in two flags so that several changes
// cost one pass each.
void ModMatrixPanel::updateRows (bool force)
{
    bool layoutNeeded = false, repaintNeeded = false;

    bool inactive[numSources];
    for (int s = 0; s < numSources; ++s)
        inactive[s] = isSourceInactive (s);

    // Adding 0.5 rounds to the nearest model instead of cutting off the fraction.
    const int model = (int) (value ("ringsModel") + 0.5f);
    if (model != bodyModel || force)
    {
        // Stored before the names are fetched, because getRowName reads it. New names have other
        // widths, hence the layout request.
        bodyModel = model;
        for (int d = 0; d < numDestinations; ++d)
            destinationLabels[(size_t) d]->setText (getRowName (d), juce::dontSendNotification);
        refreshAmountDisplay();
        layoutNeeded = repaintNeeded = true;
    }

    const bool idle = value ("grainEnginePlaying") < 0.5f;
    if (idle != engineIdle || force)
    {
        engineIdle = idle;
        for (auto& scope : scopes)
        {
            scope->idle = idle;
            scope->repaint();
        }
    }

    for (int s = 0; s < numSources; ++s)
        if (inactive[s] != sourceInactive[s] || force)
        {
            sourceInactive[s] = inactive[s];
            // 102 of 255 is 40 %, the strength that dimmed names and numbers have elsewhere in the
            // panel.
            sourceLabels[(size_t) s]->setAlpha (inactive[s] ? 102.0f / 255.0f : 1.0f);
            scopes[(size_t) s]->inactive = inactive[s];
            scopes[(size_t) s]->repaint();
            for (int d = 0; d < numDestinations; ++d)
                if (auto* cell = cellFor (s, d))
                {
                    cell->sourceInactive = inactive[s];
                    cell->repaint();
                }
            repaintNeeded = true;
        }

    // The readings below decide which destinations can have no audible effect at present. A cell
    // in such a column is dimmed but stays attached and keeps its value.
    const bool freezeOff = value ("freeze") < 0.5f;
    const bool playing = value ("grainEnginePlaying") > 0.5f;
    const bool noteSync = (value ("globalSyncEnabled") > 0.5f || value ("densitySyncEnabled") > 0.5f)
                          && juce::roundToInt (value ("densitySyncDivision")) == 20;
    const bool liveSource = value ("sourceMode") > 0.5f && value ("freezeSource") < 0.5f;
    const int style = ! liveSource ? juce::roundToInt (value ("freezeStyle")) : 0;
    const bool frozenIdle = value ("freeze") > 0.5f && value ("grainEnginePlaying") < 0.5f;
    const int t = activeTrack();

    // Starts all false, so a destination not assigned below is never marked dead.
    bool dead[numDestinations] {};
    dead[8] =
        (freezeOff && playing) || (! liveSource && (value ("freezeStyle") > 0.5f || value ("freezeVariation") < 0.0f));
    dead[2] = (value ("smear") >= 0.9999f && freezeOff && ! noteSync)
              || (frozenIdle && style >= 1 && style <= 9 && style != 7);
    dead[5] = ! isStereoMotionActive (parameters);
    dead[27] = value ("cloudEnvEnabled") < 0.5f || value ("cloudEnvSource") > 0.5f || value ("cloudEnvSync") > 0.5f;
    dead[28] = value ("cloudEnv2Enabled") < 0.5f || value ("cloudEnv2Source") > 0.5f || value ("cloudEnv2Sync") > 0.5f;
    // Compared with a small tolerance, so a scan speed that is practically zero counts as standing
    // still, unless scan sync is on.
    dead[1] = frozenIdle || (std::abs (value ("scanSpeed")) < 0.000001f && value ("scanSync") < 0.5f);
    dead[25] = value ("lfoEnabled") < 0.5f || (feeds.lfoClockLocked && feeds.lfoClockLocked (t, 0));
    dead[26] = value ("lfo2Enabled") < 0.5f || (feeds.lfoClockLocked && feeds.lfoClockLocked (t, 1));
    dead[7] = frozenIdle || noteSync;

    for (int d = 0; d < numDestinations; ++d)
        if (dead[d] != destinationDead[d] || force)
        {
            destinationDead[d] = dead[d];
            for (int s = 0; s < numSources; ++s)
                if (auto* cell = cellFor (s, d))
                {
                    cell->destinationDead = dead[d];
                    cell->repaint();
                }
            repaintNeeded = true;
        }

    const bool morph = feeds.sceneMorphApplied && feeds.sceneMorphApplied (t);
    if (morph != morphActive || force)
    {
        morphActive = morph;
        for (auto& cell : cells)
        {
            const int d = routeTable[(size_t) cell->route].destination;
            // Routes to these two destinations keep their normal look during a morph; all others
            // are dimmed.
            if (d != 23 && d != 24)
            {
                cell->morphDimmed = morph;
                cell->repaint();
            }
        }
        helpLabel.setText (morph ? morphHelpText : helpText, juce::dontSendNotification);
        // The VIA legend disappears during a morph and the help text takes its space, so the help
        // row must be laid out again.
        layoutNeeded = repaintNeeded = true;
    }

    // Runs after all flags and names are up to date, since the layout measures the names and
    // checks morphActive.
    if (layoutNeeded)
        resized();
    if (repaintNeeded)
        repaint();
}

juce::Font ModMatrixPanel::titleFont (int rowHeight) const
{
    // 3 px smaller than the row, within 12..16: a 16 px row gives 13, a 22 px row gives the
    // maximum of 16.
    return platform::makeFont ((float) juce::jlimit (12, 16, rowHeight - 3), juce::Font::bold);
}

// Splits the title row between the route's name and its description. An empty row clears both, so
// paint draws no title.
void ModMatrixPanel::layoutTitleRow()
{
    if (titleRow.isEmpty())
    {
        titleTextArea = {};
        descriptionLabel.setBounds ({});
        return;
    }
    const auto font = titleFont (titleRow.getHeight());
    // 26 is the arrow's 14 px plus 6 px on either side, the same steps paint takes. For a 400 px
    // row with names of 60 and 80 px, the title takes 168 and the description 220 after a 12 px
    // gap.
    const int textW = juce::jmin (
        titleRow.getWidth(),
        (int) std::ceil (measureTextWidth (font, titleSource) + 26.0f + measureTextWidth (font, titleDestination)) + 2);
    titleTextArea = titleRow.withWidth (textW);
    const int rest = titleRow.getWidth() - textW;
    const int gap = juce::jmin (rest, 12);
    descriptionLabel.setBounds (titleRow.getX() + textW + gap, titleRow.getY(), rest - gap, titleRow.getHeight());
}

// True if the source has a cell on the current page. It says nothing about whether the source is
// switched on; an inactive source keeps its row.
bool ModMatrixPanel::liveRow (int source) const
{
    const int first = pageFirst(), count = pageCount();
    for (int d = first; d < first + count; ++d)
        if (cellIndex[source][d] >= 0)
            return true;
    return false;
}

void ModMatrixPanel::resized()
{
    const int W = getWidth(), H = getHeight();
    const int innerW = juce::jmax (0, W - 12), innerH = juce::jmax (0, H - 8);
    // Too small for a useful layout: the previous rectangles are kept as they are. This is also
    // the way out when updateRows asks for a layout before the panel has a size.
    if (innerW <= 39 || innerH <= 39)
        return;
    const int rowA = juce::jlimit (16, 22, innerH / 14);
    const int rowB = juce::jlimit (18, 24, innerH / 12);
    // Only a tall panel has room for the 18 px help row below the footer box.
    const bool tall = innerH >= 280;

    // Footer.
    const int footerH = juce::jmin (innerH, rowA + rowB + 11 + (tall ? 18 : 0));
    // With a height of 408, innerH is 400, the rows are 22 and 24 px and the footer is 22 + 24 +
    // 11 + 18 = 75 px high. It starts at 408 - 4 - 75 = 329, and the grid gets 400 - 75 - 6 = 319.
    const int footerTop = H - 4 - footerH;
    const int gridH = innerH - footerH - juce::jmin (innerH - footerH, 6);
    const int boxH = juce::jmin (footerH, rowA + rowB + 11);
    footerBox = { 6, footerTop, innerW, boxH };
    const int rowW = juce::jmax (0, W - 31);
    const int inner = juce::jmax (0, boxH - 8);
    titleRow = { 17, footerTop + 4, rowW, juce::jmin (inner, rowA) };
    const int controlsTop = titleRow.getBottom() + juce::jmin (3, inner - titleRow.getHeight());
    const int controlsH = juce::jmin (juce::jmax (0, inner - titleRow.getHeight() - 3), rowB);
    // The footer controls take their left edge from titleRow, so that must be set before this
    // call.
    layoutFooterControls (rowW, controlsTop, controlsH);
    layoutTitleRow();
    layoutHelpRow (tall, W, footerTop, footerH, boxH);

    // Columns come before rows: placeSourceRows reads the column edges, the header height and the
    // name width that this call stores.
    const int rowH = layoutGridColumns (W, innerW, gridH);
    placeSourceRows (H, rowH);
}

// The Amount box, the VIA selector and Reset in the footer, their captions
// only where the row has room for them.
void ModMatrixPanel::layoutFooterControls (int rowW, int controlsTop, int controlsH)
{
    const auto font = plainFont();
    const int amountCaptionW = ceilWidth (font, "Amount");
    const int viaCaptionW = ceilWidth (font, "VIA source");
    const int amountW = juce::jmax (52, ceilWidth (font, "-100 %") + 16);
    // The height matters already while the text is measured below; the width of 100 is provisional
    // and replaced by place.
    viaSelector->setSize (100, juce::jmax (controlsH, 1));
    float widest = 0.0f;
    for (const auto& name : viaSelector->getItemNames())
        widest = juce::jmax (widest, measureTextWidth (viaSelector->valueFont(), name));
    const int selectorTextW = (int) std::ceil (widest + 22.0f);
    const int selectorW = selectorTextW + 16;
    const int resetTextW = ceilWidth (font, resetButton.getButtonText());
    const int resetW = resetTextW + 22;
    // 82 is the sum of the extras: 16 and 22 px of padding for selector and Reset, 6 px after each
    // of two captions and two gaps of 16 px. If it does not fit, both captions go, so the controls
    // keep their width for longer.
    const bool captions = rowW >= amountW + amountCaptionW + viaCaptionW + selectorTextW + resetTextW + 82;

    int x = titleRow.getX();
    const int right = titleRow.getX() + rowW;
    // Places from left to right and clamps to the space left, so on a narrow panel the controls at
    // the right shrink, down to width 0, and never pass the edge.
    auto place = [&] (juce::Component& c, int width)
    {
        const int w = juce::jmax (0, juce::jmin (width, right - x));
        c.setBounds (x, controlsTop, w, controlsH);
        x += w;
    };
    auto gap = [&] (int width) { x += juce::jmax (0, juce::jmin (width, right - x)); };
    if (captions)
        place (amountCaption, amountCaptionW + 6);
    else
        amountCaption.setBounds ({});
    place (*amountBox, amountW);
    gap (16);
    if (captions)
        place (viaCaption, viaCaptionW + 6);
    else
        viaCaption.setBounds ({});
    place (*viaSelector, selectorW);
    gap (16);
    place (resetButton, resetW);
    routeLabel.setBounds ({});
    amountLabel.setBounds ({});
}

// The help text and, unless a scene morph is active, the VIA legend beside it,
// on a tall panel only.
void ModMatrixPanel::layoutHelpRow (bool tall, int W, int footerTop, int footerH, int boxH)
{
    if (! tall)
    {
        helpLabel.setBounds ({});
        legendArea = {};
    }
    else
    {
        // Divides the 18 extra pixels of a tall footer into a 2 px gap and a 16 px line.
        const int gapH = juce::jmin (footerH - boxH, 2);
        const int top = footerTop + boxH + gapH;
        const int height = juce::jmin (footerH - boxH - gapH, 16);
        int width = juce::jmax (0, W - 14);
        legendArea = {};
        if (! morphActive)
        {
            const auto lf = defaultLabelFont();
            const int legendW = juce::jmin (
                width, (int) std::ceil (measureTextWidth (lf, "V") + 6.0f + measureTextWidth (lf, "VIA assigned")) + 2);
            legendArea = { 8 + width - legendW, top, legendW, height };
            width = juce::jmax (0, width - legendW - 8);
        }
        helpLabel.setBounds (8, top, width, height);
    }
}

// The shown destinations' columns and their slanted header, the header font
// shrunk to the column width. Returns the height of one source row.
int ModMatrixPanel::layoutGridColumns (int W, int innerW, int gridH)
{
    // Begins again from the full size each time, because the loop below only shrinks the font;
    // otherwise it would never grow back when the panel gets wider.
    headerFont = plainFont();
    const auto font = plainFont();
    // 26 % of the inner width, within 110..200. A 700 px panel gives 178.
    nameColumn = W <= 12 ? 110 : juce::jlimit (110, 200, 26 * (W - 12) / 100);
    const int first = pageFirst(), n = juce::jmax (1, pageCount());
    firstDestination = first;
    columnCount = n;
    int liveRows = 0;
    int nameW = 0;
    for (int s = 0; s < numSources; ++s)
        if (liveRow (s))
        {
            ++liveRows;
            nameW = juce::jmax (nameW, ceilWidth (font, sourceTable[(size_t) s].name) + 12);
        }
    // Keeps at least 30 px of the name column free for the scope and its spacing, even with long
    // source names.
    sourceNameWidth = juce::jmin (nameW, nameColumn - 30);
    int colW = juce::jmax (1, (innerW - nameColumn) / n);
    int avail = innerW - nameColumn;
    // Font size, overhang and column width depend on each other: a smaller font shortens the
    // overhang, which widens the columns. Three rounds bring them close enough together.
    for (int round = 0; round < 3; ++round)
    {
        // Neighbouring slanted names lie only colW * 0.707 apart. Columns of 20 px leave 14.1 px,
        // so the font may be 13.1 px high at most; it is never made smaller than 8.
        if ((float) colW * diagonal < headerFont.getHeight() + 1.0f)
        {
            const float t = (float) colW * diagonal - 1.0f;
            headerFont.setHeight (t >= 8.0f ? juce::jmin (headerFont.getHeight(), t) : 8.0f);
        }
        // The last name rises to the right beyond its own column, and that part is kept free. A 90
        // px name over a 30 px column needs 64 + 4 - 30 = 38 px.
        const int overhang = juce::jmax (
            0, juce::roundToInt (measureTextWidth (headerFont, getRowName (first + n - 1)) * diagonal) + 4 - colW);
        avail = innerW - overhang - nameColumn;
        colW = juce::jmax (1, avail / n);
    }
    columnWidth = colW;
    float widestName = 0.0f;
    for (int d = first; d < first + n; ++d)
        widestName = juce::jmax (widestName, measureTextWidth (headerFont, getRowName (d)));
    // The height of the slanted text box, plus 3 px for the distance between the names and the
    // rows. A 90 px name in a 13 px font needs 73 + 3 = 76.
    int headerH = (int) std::ceil (diagonal * (widestName + headerFont.getHeight())) + 3;
    const int rows = juce::jmax (1, liveRows);
    const int rowH = juce::jlimit (10, 40, (gridH - headerH) / rows);
    const int rest = gridH - rowH * rows;
    // Pixels left over by the whole-number row height go to the header, up to 24 more. With 319
    // px, a 76 px header and 7 rows, each row gets 34 and the header grows to 81.
    if (rest >= headerH)
        headerH = juce::jmin (rest, headerH + 24);

    const int span = juce::jmax (n, avail);
    // Multiplying before dividing spreads the remainder over the columns: 500 px over 13 gives
    // edges at 0, 38, 76 and 115, so widths differ by at most one. Entries past the last edge
    // collapse to the left border.
    for (int i = 0; i < (int) columnEdges.size(); ++i)
        columnEdges[(size_t) i] = nameColumn + 6 + (i <= n ? i * span / n : 0);
    gridLeft = nameColumn + 6;
    gridArea = { 6, 4, juce::jmax (0, span + nameColumn), juce::jmax (0, rowH * rows + headerH) };
    headerArea = { 6, 4, innerW, juce::jmin (gridH, headerH) };
    const int rowsTop = 4 + headerArea.getHeight();

    const int placedNameCol = juce::jmin (nameColumn, innerW);
    // Clears all destinations first, so names from the other page keep neither bounds nor anchors.
    for (int d = 0; d < numDestinations; ++d)
    {
        destinationLabels[(size_t) d]->setBounds ({});
        headerAnchors[(size_t) d] = {};
    }
    for (int c = 0; c < n; ++c)
    {
        const int d = first + c;
        const int colX = placedNameCol + 6 + (columnEdges[(size_t) c] - columnEdges[0]);
        const int w =
            juce::jmax (0, juce::jmin (columnEdges[(size_t) c + 1] - columnEdges[(size_t) c], 6 + innerW - colX));
        destinationLabels[(size_t) d]->setText (getRowName (d), juce::dontSendNotification);
        destinationLabels[(size_t) d]->setBounds (colX, 4, w, headerArea.getHeight());
        // The point where the slanted text begins, 4 px into the column and 3 px above the first
        // row; paint uses it as the origin of its rotation.
        headerAnchors[(size_t) d] = { (float) colX + 4.0f, (float) rowsTop - 3.0f };
    }
    return rowH;
}

// One row per live source: its name, its scope and its cells.
void ModMatrixPanel::placeSourceRows (int H, int rowH)
{
    const int first = firstDestination, n = columnCount;
    const int rowsTop = 4 + headerArea.getHeight();
    int y = rowsTop;
    sourceRows.fill ({});
    // Emptied up front because the loop below reaches only cells on the current page; the others
    // would stay visible at their old places.
    for (auto& cell : cells)
        cell->setBounds ({});
    // Rows follow displayOrder, not the source numbers, and sources without a cell on this page
    // take no space.
    for (const int s : displayOrder)
    {
        auto& label = *sourceLabels[(size_t) s];
        auto& scope = *scopes[(size_t) s];
        if (! liveRow (s))
        {
            label.setBounds ({});
            scope.setBounds ({});
            continue;
        }
        const int h = juce::jmax (0, juce::jmin (rowH, H - y));
        sourceRows[(size_t) s] = { 6, y, gridArea.getWidth(), h };
        const int nw = juce::jmin (nameColumn, sourceNameWidth);
        label.setBounds (10, y, juce::jmax (0, nw - 4), h);
        const int innerRow = juce::jmax (0, rowH - 4);
        int scopeH = juce::jmin (innerRow, 10);
        // Prefers two thirds of the row height, centred: a 34 px row has 30 px inside the margins
        // and gets a 22 px scope, 6 px below the row's top.
        if (2 * rowH / 3 >= scopeH)
            scopeH = juce::jmin (juce::jmax (1, innerRow), 2 * rowH / 3);
        scope.setBounds (nw + 12, y + 2 + (innerRow - scopeH) / 2, juce::jmax (0, nameColumn - nw - 12), scopeH);
        for (int c = 0; c < n; ++c)
            if (auto* cell = cellFor (s, first + c))
            {
                const int cx = columnEdges[(size_t) c];
                const int cw = columnEdges[(size_t) c + 1] - cx;
                // Inset by 1 px on every side, so the lines that paint draws beneath the cells
                // stay visible.
                cell->setBounds (cx + 1, y + 1, juce::jmax (0, cw - 2), juce::jmax (0, h - 2));
            }
        y += h;
    }
}

// Runs before the child components draw, so the cells and scopes lie on top of the highlight and
// the lines. Nothing is drawn until a layout has set the columns.
void ModMatrixPanel::paint (juce::Graphics& g)
{
    const auto tone = dim::findTone (this);
    auto col = [tone] (juce::Colour c) { return dim::toneColour (tone, c); };
    const int n = columnCount;
    if (n <= 0 || gridArea.isEmpty())
        return;

    // 1. The selected route's row and column.
    const int selSource = sourceOfCell (selectedCell);
    // Negative or beyond the last column when the selected route is not on this page; the column
    // highlight is then left out.
    const int selColumn = destinationOfCell (selectedCell) - firstDestination;
    g.setColour (col (accent.withAlpha ((juce::uint8) 26)));
    if (selSource >= 0 && ! sourceRows[(size_t) selSource].isEmpty())
        g.fillRect (sourceRows[(size_t) selSource]);
    if (selColumn >= 0 && selColumn < n)
        g.fillRect (columnEdges[(size_t) selColumn], gridArea.getY(),
                    columnEdges[(size_t) selColumn + 1] - columnEdges[(size_t) selColumn], gridArea.getHeight());

    // 2. Lines.
    g.setColour (col (outline));
    int firstRowTop = -1, lastRowBottom = -1;
    for (const int s : displayOrder)
    {
        const auto& r = sourceRows[(size_t) s];
        if (r.isEmpty())
            continue;
        g.fillRect (r.getX(), r.getBottom() - 1, r.getWidth(), 1);
        if (firstRowTop < 0)
            firstRowTop = r.getY();
        lastRowBottom = r.getBottom();
    }
    const int lineTop = headerArea.getHeight() > 0 ? headerArea.getBottom() : gridArea.getY();
    // The first line sits on the grid's left edge, the others on the last pixel of the column
    // before them, which the cells' inset leaves uncovered.
    for (int c = 0; c < n; ++c)
        g.fillRect (columnEdges[(size_t) c] - (c > 0 ? 1 : 0), lineTop, 1, gridArea.getBottom() - lineTop);
    if (firstRowTop >= 0)
        g.fillRect (sourceNameWidth + 6, firstRowTop + 4, 1, juce::jmax (0, lastRowBottom - 4 - (firstRowTop + 4)));

    // 3. Column names rising at 45 degrees.
    g.setFont (headerFont);
    for (int c = 0; c < n; ++c)
    {
        const int d = firstDestination + c;
        const auto anchor = headerAnchors[(size_t) d];
        g.setColour (col (destinationDead[d] ? textColour.withAlpha ((juce::uint8) 102) : textColour));
        juce::Graphics::ScopedSaveState save (g);
        // Rotates by 45 degrees and moves the origin to the anchor, so text drawn at 0, 0 climbs
        // to the right: 10 px along the text is 7.07 right and 7.07 up. The saved state undoes the
        // transform before the next name.
        g.addTransform (juce::AffineTransform (diagonal, diagonal, anchor.x, -diagonal, diagonal, anchor.y));
        g.drawSingleLineText (getRowName (d), 0, 0);
    }

    // 4. Header bottom line.
    g.setColour (col (outline));
    g.fillRect (headerArea.getX(), headerArea.getBottom() - 1, headerArea.getWidth(), 1);

    // 5. Footer box.
    const auto fb = footerBox.toFloat();
    if (! footerBox.isEmpty())
    {
        g.setColour (col (accent));
        g.fillRoundedRectangle (fb.getX() + 0.5f, fb.getY() + 0.5f, 5.0f, fb.getHeight() - 1.0f, 2.0f);
        g.setColour (col (outline));
        g.drawRoundedRectangle (fb.getX() + 0.5f, fb.getY() + 0.5f, fb.getWidth() - 1.0f, fb.getHeight() - 1.0f, 2.0f,
                                1.0f);
    }

    // 6. Title: source, arrow, destination.
    if (! titleTextArea.isEmpty())
    {
        const auto tf = titleFont (titleRow.getHeight());
        g.setFont (tf);
        g.setColour (col (textColour));
        auto area = titleTextArea;
        // Takes the source name's width first, then 6, 14 and 6 px for the arrow, in step with the
        // sum in layoutTitleRow. Each step is limited to what is left, so a short row loses the
        // destination first.
        const int sw = juce::jmin (area.getWidth(), (int) std::ceil (measureTextWidth (tf, titleSource)) + 1);
        g.drawText (titleSource, area.removeFromLeft (sw), juce::Justification::centredLeft, false);
        area.removeFromLeft (juce::jmin (6, area.getWidth()));
        const auto arrow = area.removeFromLeft (juce::jmin (14, area.getWidth())).toFloat();
        if (arrow.getWidth() > 0.0f)
        {
            const float my = arrow.getCentreY(), tip = arrow.getRight();
            juce::Path p;
            p.startNewSubPath (arrow.getX(), my);
            p.lineTo (tip, my);
            p.startNewSubPath (tip - 4.5f, my - 4.0f);
            p.lineTo (tip, my);
            p.lineTo (tip - 4.5f, my + 4.0f);
            g.strokePath (p, juce::PathStrokeType (1.6f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
        }
        area.removeFromLeft (juce::jmin (6, area.getWidth()));
        g.drawText (titleDestination, area, juce::Justification::centredLeft, false);
    }

    // 7. Legend.
    if (! legendArea.isEmpty())
    {
        const auto f = plainFont();
        g.setFont (f);
        g.setColour (col (textColour));
        auto area = legendArea;
        // Uses the same 6 px between sign and text that layoutHelpRow allowed for in the legend's
        // width.
        const int vw = juce::jmin (area.getWidth(), ceilWidth (f, "V"));
        g.drawText ("V", area.removeFromLeft (vw), juce::Justification::centredLeft, false);
        area.removeFromLeft (juce::jmin (6, area.getWidth()));
        g.drawText ("VIA assigned", area, juce::Justification::centredLeft, false);
    }
}
} // namespace granular
