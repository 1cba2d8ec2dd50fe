/*
 * Shows and edits the active track's step grid, one row per marker and 16 steps, with lock knobs
 * and a reverse box for one selected hit. The pattern is not kept here: an edit takes a copy
 * through patternOf, changes it and hands the whole of it back through writePattern. What the
 * panel holds itself is the selection, the drag in progress and the last polled values. The bounds
 * methods serve both painting and hit testing, and most depend on rowHeight. A timer drops a
 * selection whose hit is gone, follows the marker count and repaints when the step counter moves.
 */
#include "panels/SequencePanel.h"

#include "lookandfeel/Dim.h"
#include "lookandfeel/TextMeasure.h"
#include "panels/PanelDrawing.h"
#include "platform/FontShim.h"

#include <cmath>

namespace granular
{
namespace
{
const juce::Colour textColour (0xFF24262C);
const juce::Colour freezeBlue (0xFF4FC3F7);
const juce::Colour lockLilac (0xFFB992D6);
const juce::Colour slotGrey (0xFFBDBDBD);

constexpr int gridLeft = 44;
constexpr int gridTop = 30;

// Range, step, resting value and unit of one lock knob. The resting value is also the double-click
// value and stands for "no lock": 0 for six knobs, -1 for Body, whose 0 % is a real lock.
struct KnobSpec
{
    const char* name;
    double low, high, interval, defaultValue;
    const char* suffix;
};

// In knob order: Level, Pitch, Pan, Size, Reverb, Delay, Body.
constexpr KnobSpec knobSpecs[SequencePanel::numLockKnobs] = {
    { "seqLockLevel", -24.0, 12.0, 1.0, 0.0, " dB" }, { "seqLockPitch", -24.0, 24.0, 1.0, 0.0, " st" },
    { "seqLockPan", -100.0, 100.0, 1.0, 0.0, "" },    { "seqLockSize", 0.0, 2000.0, 10.0, 0.0, " ms" },
    { "seqLockReverb", 0.0, 100.0, 1.0, 0.0, " %" },  { "seqLockDelay", 0.0, 100.0, 1.0, 0.0, " %" },
    { "seqLockBody", -1.0, 100.0, 1.0, -1.0, " %" },
};

// One text per column, in column order. Reverse has a column but no knob, so there are eight
// labels for seven knobs and a knob's label is found through columnOfKnob: knob 3, Size, belongs
// to column 4.
constexpr const char* labelTexts[8] = { "Level", "Pitch", "Pan", "Reverse", "Size", "Reverb", "Delay", "Body" };

// The lock column (label order) of a knob: every column but 3, Reverse.
constexpr int columnOfKnob (int knob) noexcept { return knob < 3 ? knob : knob + 1; }

// Zero means "not locked" in all eight fields, so a lock of 0 dB or 0 st cannot be told from none.
// Body avoids this by storing its value plus 1, so a lock of 0 % is stored as 1 and counts here.
bool cellHasLock (const TrackPattern& p, int r, int s) noexcept
{
    return p.levelLock[r][s] != 0 || p.pitchLock[r][s] != 0 || p.panLock[r][s] != 0 || p.reverseLock[r][s] != 0
           || p.reverbLock[r][s] != 0 || p.delayLock[r][s] != 0 || p.bodyLock[r][s] != 0 || p.sizeLock[r][s] != 0;
}

juce::Colour dimmed (juce::Colour c, bool dim)
{
    if (! dim)
        return c;
    // Scales the alpha the colour already has: 255 becomes 89, and 140 becomes 49. The cast picks
    // JUCE's 0 to 255 overload of withAlpha; a float would be read as 0 to 1.
    return c.withAlpha ((juce::uint8) juce::jmin (255, (int) std::lround (c.getAlpha() * 0.35f)));
}

// JUCE keeps a component's alpha in 8 bits, so 0.45 reads back as 115 / 255, about 0.451. The
// tolerance absorbs that rounding; an exact comparison would set the alpha again on each timer
// tick.
void setAlphaIfChanged (juce::Component& c, float alpha)
{
    if (std::abs (c.getAlpha() - alpha) > 0.001f)
        c.setAlpha (alpha);
}
} // namespace

// Number of steps after which a row starts over. Modes outside 0 to 6 are clamped to the nearest
// end.
int SequencePanel::cycleLength (int mode) noexcept
{
    static constexpr int lengths[7] = { 16, 12, 14, 15, 18, 20, 24 };
    return lengths[juce::jlimit (0, 6, mode)];
}

SequencePanel::SequencePanel (TrackFeeds f, juce::AudioProcessorValueTreeState& state)
    : trackFeeds (std::move (f))
    , parameters (state)
{
    for (int i = 0; i < numLockKnobs; ++i)
    {
        const auto& spec = knobSpecs[i];
        auto knob =
            std::make_unique<juce::Slider> (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox);
        knob->setName (spec.name);
        knob->setRange (spec.low, spec.high, spec.interval);
        // Set before the callbacks are attached and without notification, so building the knobs
        // writes nothing to the pattern.
        knob->setValue (spec.defaultValue, juce::dontSendNotification);
        knob->setDoubleClickReturnValue (true, spec.defaultValue);
        knob->setColour (juce::Slider::thumbColourId, juce::Colour (0xFF484848));
        knob->setColour (juce::Slider::trackColourId, juce::Colour (0xFF484848));
        knob->setColour (juce::Slider::rotarySliderFillColourId, juce::Colour (0xFFFF9A3C));
        const juce::String suffix (spec.suffix);
        // Size and Body show a word at their resting value, where the row or the card decides
        // instead of the lock. The other knobs show the rounded number with their suffix.
        if (i == 3)
            knob->textFromValueFunction = [] (double v)
            { return v == 0.0 ? juce::String ("Row") : juce::String (panel::roundHalfAway (v)) + " ms"; };
        else if (i == 6)
            knob->textFromValueFunction = [] (double v)
            { return v < 0.0 ? juce::String ("Card") : juce::String (panel::roundHalfAway (v)) + " %"; };
        else
            knob->textFromValueFunction = [suffix] (double v)
            { return juce::String (panel::roundHalfAway (v)) + suffix; };
        knob->onValueChange = [this, i] { onLockValueChange (i); };
        knob->onDragStart = [this, i] { onLockDragStart (i); };
        knob->onDragEnd = [this, i] { onLockDragEnd (i); };
        addAndMakeVisible (*knob);
        lockKnobs[(size_t) i] = std::move (knob);
    }
    for (int i = 0; i < 8; ++i)
    {
        auto label = std::make_unique<juce::Label> (juce::String(), labelTexts[i]);
        label->setJustificationType (juce::Justification::centred);
        label->setBorderSize (juce::BorderSize<int> (1, 0, 1, 0));
        label->setMinimumHorizontalScale (1.0f);
        label->setFont (platform::makeFont (11.5f));
        label->setColour (juce::Label::textColourId, textColour);
        // Lets clicks on a label fall through to the panel.
        label->setInterceptsMouseClicks (false, false);
        addAndMakeVisible (*label);
        lockLabels[(size_t) i] = std::move (label);
    }
    // Needs every knob and label to exist, so it follows both loops; the timer, whose callback
    // touches them too, starts last.
    syncLockControls();
    startTimer (66);
}

SequencePanel::~SequencePanel()
{
    // The timer goes first, since its callback dereferences the knobs and labels released below.
    stopTimer();
    for (auto& knob : lockKnobs)
        knob.reset();
    for (auto& label : lockLabels)
        label.reset();
    onValueShown = nullptr;
    onGestureEnd = nullptr;
}

int SequencePanel::currentTrack() const
{
    return juce::jlimit (0, 3, trackFeeds.activeTrack ? trackFeeds.activeTrack() : 0);
}

float SequencePanel::parameterValue (const char* id) const { return reads (id); }

// A missing feed gives -1, which paintPlayingSteps takes as "nothing is playing".
int SequencePanel::stepCounter() const
{
    return feeds.freezeStepCounter ? feeds.freezeStepCounter (currentTrack()) : -1;
}

// Capped at 16, the number of rows an edit accepts; without a feed there are no rows.
int SequencePanel::rowCount() const
{
    return juce::jmin (trackFeeds.markerCount ? trackFeeds.markerCount (currentTrack()) : 0, 16);
}

// Returns a copy, so changing it has no effect until writePattern hands it back. Without a feed it
// is a default pattern.
TrackPattern SequencePanel::patternOf (int track) const
{
    return trackFeeds.pattern ? trackFeeds.pattern (track) : TrackPattern {};
}

juce::Rectangle<int> SequencePanel::gridBounds() const
{
    // The 134 pixels are 44 left of the grid for the row numbers and 90 right of it for the mode,
    // solo and mute boxes, the last of which ends 82 past the grid. The width never falls below 1,
    // because stepAtX divides by it.
    const int g = juce::jmax (getWidth() - 134, 1);
    return { gridLeft, gridTop, g, juce::jmax (rowHeight * rowCount(), 0) };
}

// Both edges are rounded down from the step number, so neighbours share an edge and leave no gap
// or overlap when the width does not divide by 16. With g = 100, step 2 spans 12 to 18 and step 3
// spans 18 to 25 from the grid's left edge.
juce::Rectangle<int> SequencePanel::cellBounds (int row, int step) const
{
    const int g = juce::jmax (getWidth() - 134, 1);
    const int x = gridLeft + (int) std::floor ((float) step * (float) g * 0.0625f);
    const int right = gridLeft + (int) std::floor ((float) (step + 1) * (float) g * 0.0625f);
    return { x, gridTop + row * rowHeight, juce::jmax (right - x, 1), rowHeight };
}

// The 33 is gridTop plus 3, which centres a box that is 6 lower than its row. The solo and mute
// boxes use the same offsets.
juce::Rectangle<int> SequencePanel::modeBoxBounds (int row) const
{
    const auto grid = gridBounds();
    return { grid.getRight() + 6, 33 + row * rowHeight, 38, juce::jmax (rowHeight - 6, 8) };
}

juce::Rectangle<int> SequencePanel::soloBoxBounds (int row) const
{
    const auto grid = gridBounds();
    return { grid.getRight() + 46, 33 + row * rowHeight, 16, juce::jmax (rowHeight - 6, 8) };
}

juce::Rectangle<int> SequencePanel::muteBoxBounds (int row) const
{
    const auto grid = gridBounds();
    return { grid.getRight() + 66, 33 + row * rowHeight, 16, juce::jmax (rowHeight - 6, 8) };
}

// Starts 22 below the grid, which leaves room for the help line. The height is 8 above the knobs,
// the knob band itself and 16 for the labels. Empty without rows, which callers test before laying
// anything out.
juce::Rectangle<int> SequencePanel::lockAreaBounds() const
{
    const int n = rowCount();
    if (n == 0)
        return {};
    return { 8, juce::jmax (rowHeight * n, 0) + 52, juce::jmax (getWidth() - 16, 1), lockAreaHeight + 24 };
}

juce::Rectangle<int> SequencePanel::reverseBoxBounds() const
{
    const auto lock = lockAreaBounds();
    if (lock.isEmpty())
        return {};
    // The first 78 pixels hold the title and the rest is split into eight columns, the same split
    // as in resized. For an area 718 wide, q is 80 and the box 64, so it sits 8 inside column 3.
    const int q = (lock.getWidth() - 78) / 8;
    const int k = juce::jmin (lockAreaHeight, 20);
    const int m = juce::jmin (q - 8, 64);
    return { lock.getX() + 78 + 3 * q + (q - m) / 2, lock.getY() + 8 + (lockAreaHeight - k) / 2, m, k };
}

void SequencePanel::resized()
{
    const int n = rowCount();
    // Shares what the lock area and the fixed margins leave among the rows: 200 pixels for 8 rows
    // give 25 each. The result must be set before lockAreaBounds is called, since that places the
    // area below the rows. At the minimum of 10 many rows can push the area past the bottom edge.
    rowHeight = juce::jlimit (10, 30, (getHeight() - lockAreaHeight - 84) / juce::jmax (n, 1));
    const auto lock = lockAreaBounds();
    if (lock.isEmpty())
    {
        // Without rows the controls get empty bounds, which leaves only the hint text that paint
        // draws.
        for (auto& knob : lockKnobs)
            knob->setBounds ({});
        for (auto& label : lockLabels)
            label->setBounds ({});
        return;
    }
    const int q = (lock.getWidth() - 78) / 8;
    // Each label is one pixel wider than its column on both sides.
    for (int i = 0; i < 8; ++i)
        lockLabels[(size_t) i]->setBounds (lock.getX() + 77 + i * q, lock.getY() + 8 + lockAreaHeight, q + 2, 16);
    // Knobs are square and centred in their column, limited by the band height or the column
    // width, whichever is smaller, and at least 1.
    const int z = juce::jmax (juce::jmin (lockAreaHeight, q - 4), 1);
    for (int k = 0; k < numLockKnobs; ++k)
    {
        const int columnX = lock.getX() + 78 + columnOfKnob (k) * q;
        const int bandY = lock.getY() + 8;
        lockKnobs[(size_t) k]->setBounds (columnX + (q - z) / 2, bandY + (lockAreaHeight - z) / 2, z, z);
    }
}

// With g = 800, x = 244 gives 200 * 16 / 800 = 4, the fifth step. Positions outside the grid clamp
// to the first or last step.
int SequencePanel::stepAtX (int x) const
{
    const int g = juce::jmax (getWidth() - 134, 1);
    return juce::jlimit (0, 15, (int) ((x - gridLeft) * 16 / g));
}

// The row is compared with the current count because markers can go away while a row is selected.
// Whether the cell still holds a hit is not checked here; timerCallback does that.
bool SequencePanel::hasValidSelection() const
{
    return selectedRow >= 0 && selectedStep >= 0 && selectedRow < rowCount();
}

void SequencePanel::writePattern (const TrackPattern& pattern)
{
    if (trackFeeds.setPattern)
        trackFeeds.setPattern (currentTrack(), pattern);
    repaint();
}

// A length of 1 or more sets or resizes the hit, up to 8 steps, and leaves its locks alone. A
// length of 0 removes it together with all its locks, so a hit placed there later starts without
// any.
void SequencePanel::setCell (int row, int step, int length)
{
    if (row < 0 || row > 15 || step < 0 || step > 15)
        return;
    auto pattern = patternOf (currentTrack());
    if (length >= 1)
        pattern.hitLength[row][step] = (std::uint8_t) juce::jmin (length, 8);
    else
    {
        pattern.hitLength[row][step] = 0;
        pattern.levelLock[row][step] = 0;
        pattern.pitchLock[row][step] = 0;
        pattern.panLock[row][step] = 0;
        pattern.reverseLock[row][step] = 0;
        pattern.reverbLock[row][step] = 0;
        pattern.delayLock[row][step] = 0;
        pattern.bodyLock[row][step] = 0;
        pattern.sizeLock[row][step] = 0;
    }
    writePattern (pattern);
}

void SequencePanel::cycleRowMode (int row, int delta)
{
    if (row < 0 || row > 15)
        return;
    auto pattern = patternOf (currentTrack());
    // The second modulo brings negative remainders back into range: from mode 0 with delta -1, -1
    // % 7 is -1, plus 7 is 6, the last mode.
    pattern.rowMode[row] = (std::uint8_t) (((pattern.rowMode[row] + delta) % 7 + 7) % 7);
    writePattern (pattern);
}

// Steps the selected hit through 0, 1 and 2, the order of the texts in paintLockArea, wrapping
// both ways. Without a valid selection it does nothing.
void SequencePanel::cycleReverse (int delta)
{
    if (! hasValidSelection())
        return;
    auto pattern = patternOf (currentTrack());
    auto& value = pattern.reverseLock[selectedRow][selectedStep];
    value = (std::uint8_t) (((value + delta) % 3 + 3) % 3);
    writePattern (pattern);
}

void SequencePanel::clearSelection()
{
    selectedRow = selectedStep = -1;
    syncLockControls();
    repaint();
}

// Loads the selected hit's locks into the knobs, or the resting values when nothing valid is
// selected. It has to run after each change of selection, because onLockValueChange writes all the
// knobs back and not just the one that moved.
void SequencePanel::syncLockControls()
{
    // While this is set, onLockValueChange ignores knob changes, so loading a hit cannot write to
    // the pattern.
    syncingControls = true;
    const bool valid = hasValidSelection();
    std::array<double, numLockKnobs> values { 0, 0, 0, 0, 0, 0, -1 };
    if (valid)
    {
        const auto& p = patternOf (currentTrack());
        const int r = selectedRow, s = selectedStep;
        // Same order as the knobs, not the columns. Body is stored plus 1: 0 becomes -1 (no lock),
        // 1 becomes 0 % and 101 becomes 100 %; larger values stop at 100.
        values = { (double) p.levelLock[r][s],
                   (double) p.pitchLock[r][s],
                   (double) p.panLock[r][s],
                   (double) p.sizeLock[r][s],
                   (double) p.reverbLock[r][s],
                   (double) p.delayLock[r][s],
                   p.bodyLock[r][s] == 0 ? -1.0 : (double) juce::jmin (p.bodyLock[r][s] - 1, 100) };
    }
    for (int i = 0; i < numLockKnobs; ++i)
    {
        auto& knob = *lockKnobs[(size_t) i];
        knob.setValue (values[(size_t) i], juce::dontSendNotification);
        knob.setEnabled (valid);
        knob.setAlpha (valid ? 1.0f : 115.0f / 255.0f);
    }
    for (auto& label : lockLabels)
        label->setAlpha (valid ? 1.0f : 115.0f / 255.0f);
    syncingControls = false;
    // Comes last because it has the final say on the alpha set above: outside the Sequence style
    // even a selected hit's controls are dimmed.
    updateStyleState();
}

// Only changes how the controls look. Whether a knob can be moved depends on the selection alone,
// as set in syncLockControls.
void SequencePanel::updateStyleState()
{
    const int style = (int) parameterValue ("freezeStyle");
    const bool bodyAvailable =
        parameterValue ("ringsEnabled") > 0.5f && ! (feeds.melodyDrivesBody && feeds.melodyDrivesBody (currentTrack()));
    // Style 8 is "Sequence". The reverse box is painted by the panel and is no component, so it
    // needs its own repaint, asked for only when the flag flips.
    const bool notSequence = style != 8;
    if (notSequence != notSequenceStyle)
    {
        notSequenceStyle = notSequence;
        repaint (reverseBoxBounds());
    }
    const float a = hasValidSelection() && style == 8 ? 1.0f : 0.45f;
    for (int k = 0; k < numLockKnobs; ++k)
    {
        // Body is also dimmed when "ringsEnabled" is off or the melody drives the body, whatever
        // is selected.
        const float alpha = (k == 6 && ! bodyAvailable) ? 0.45f : a;
        setAlphaIfChanged (*lockKnobs[(size_t) k], alpha);
        setAlphaIfChanged (*lockLabels[(size_t) columnOfKnob (k)], alpha);
    }
    // Column 3, Reverse, belongs to no knob, so the loop above never reaches its label.
    setAlphaIfChanged (*lockLabels[3], a);
}

void SequencePanel::onLockValueChange (int index)
{
    auto& knob = *lockKnobs[(size_t) index];
    if (syncingControls)
        return;
    // The value is reported before the selection is checked, so the readout does not depend on a
    // hit being selected.
    if (onValueShown)
        onValueShown (knob.getName(), labelTexts[columnOfKnob (index)], knob.getTextFromValue (knob.getValue()),
                      knob.isMouseButtonDown());
    if (! hasValidSelection())
        return;
    // Starts from the current pattern, so the fields without a knob, such as the hit length and
    // the reverse lock, are kept.
    auto pattern = patternOf (currentTrack());
    const int r = selectedRow, s = selectedStep;
    auto rounded = [this] (int i) { return panel::roundHalfAway (lockKnobs[(size_t) i]->getValue()); };
    // The store clamps every field; the casts only carry the value there.
    pattern.levelLock[r][s] = (std::int8_t) juce::jlimit (-128, 127, rounded (0));
    // Limits to the range of the field's type before the cast, since a value outside it would
    // wrap.
    pattern.pitchLock[r][s] = (std::int8_t) juce::jlimit (-128, 127, rounded (1));
    pattern.panLock[r][s] = (std::int8_t) juce::jlimit (-128, 127, rounded (2));
    pattern.sizeLock[r][s] = (std::uint16_t) juce::jlimit (0, 2000, rounded (3));
    pattern.reverbLock[r][s] = (std::uint8_t) juce::jlimit (0, 255, rounded (4));
    pattern.delayLock[r][s] = (std::uint8_t) juce::jlimit (0, 255, rounded (5));
    // The reverse of the mapping in syncLockControls: -1 is stored as 0, 0 % as 1 and 100 % as
    // 101.
    const int body = rounded (6);
    pattern.bodyLock[r][s] = (std::uint8_t) (body < 0 ? 0 : juce::jmin (body, 100) + 1);
    writePattern (pattern);
}

void SequencePanel::onLockDragStart (int index)
{
    auto& knob = *lockKnobs[(size_t) index];
    if (onValueShown)
        onValueShown (knob.getName(), labelTexts[columnOfKnob (index)], knob.getTextFromValue (knob.getValue()), true);
}

void SequencePanel::onLockDragEnd (int index)
{
    if (onGestureEnd)
        onGestureEnd (lockKnobs[(size_t) index]->getName());
}

// Tests the row boxes first, then the reverse box, then the grid. In the grid, a right or Alt
// click selects a hit without changing it. A plain click on a hit's first step removes the hit, on
// a later step it covers shortens the hit, and on a free step places a new hit that can be
// stretched by dragging.
void SequencePanel::mouseDown (const juce::MouseEvent& e)
{
    dragMode = 0;
    const auto pos = e.getPosition();
    const bool backwards = e.mods.isRightButtonDown() || e.mods.isShiftDown();
    const int n = rowCount();
    const int track = currentTrack();
    for (int r = 0; r < n; ++r)
    {
        if (modeBoxBounds (r).contains (pos))
        {
            cycleRowMode (r, backwards ? -1 : 1);
            return;
        }
        if (soloBoxBounds (r).contains (pos) || muteBoxBounds (r).contains (pos))
        {
            auto pattern = patternOf (track);
            // A reference into the local copy, so the toggle takes effect only through
            // writePattern.
            auto& flag = soloBoxBounds (r).contains (pos) ? pattern.rowSolo[r] : pattern.rowMute[r];
            flag = ! flag;
            writePattern (pattern);
            return;
        }
    }
    if (reverseBoxBounds().contains (pos))
    {
        cycleReverse (backwards ? -1 : 1);
        return;
    }
    const int g = juce::jmax (getWidth() - 134, 1);
    // The first test also guards the division by rowHeight below. The right and bottom edges are
    // exclusive, so row stays below n.
    if (rowHeight <= 0 || pos.y < gridTop || pos.y >= gridTop + rowHeight * n || pos.x < gridLeft
        || pos.x >= gridLeft + g)
        return;
    const int row = (pos.y - gridTop) / rowHeight;
    const int step = stepAtX (pos.x);
    // The pattern as it was before this click; later setCell calls work on copies of their own and
    // do not change it.
    const auto& pattern = patternOf (track);

    if (e.mods.isRightButtonDown() || e.mods.isAltDown())
    {
        // A hit is at most 8 steps long, so one covering this step starts no more than 7 before
        // it. It covers the step when its length exceeds the distance: a hit at 4 with length 3
        // reaches 6 (3 > 2), with length 2 it does not. The nearest start decides, so the search
        // stops there.
        for (int s = step; s >= juce::jmax (0, step - 7); --s)
        {
            const int length = pattern.hitLength[row][s];
            if (length > 0)
            {
                if (length > step - s)
                {
                    selectedRow = row;
                    selectedStep = s;
                    syncLockControls();
                    repaint();
                }
                break;
            }
        }
        return;
    }

    dragRow = row;
    dragStep = step;
    if (pattern.hitLength[row][step] > 0)
    {
        setCell (row, step, 0);
        // The selection would otherwise point at an empty cell until the next timer tick.
        if (row == selectedRow && step == selectedStep)
            clearSelection();
        dragMode = 2;
        return;
    }
    // The clicked step itself holds no hit start, so the search begins one before it.
    for (int s = step - 1; s >= juce::jmax (0, step - 7); --s)
    {
        const int length = pattern.hitLength[row][s];
        if (length > 0)
        {
            if (length > step - s)
            {
                // Ends the hit just before the clicked step: a hit at 4 clicked on 6 gets length
                // 2. As s is below step, the new length is at least 1 and this never removes the
                // hit.
                setCell (row, s, step - s);
                dragMode = 0;
                return;
            }
            break;
        }
    }
    setCell (row, step, 1);
    selectedRow = row;
    selectedStep = step;
    // Runs after setCell and the new selection, because it reads both back.
    syncLockControls();
    repaint();
    // Mode 1 lets mouseDrag stretch the new hit; modes 0 and 2 make it ignore the drag.
    dragMode = 1;
}

void SequencePanel::mouseDrag (const juce::MouseEvent& e)
{
    if (dragMode != 1 || dragRow < 0)
        return;
    const auto grid = gridBounds();
    // Keeps the pointer inside the grid, so a hit cannot be stretched past step 16.
    const int x = juce::jlimit (gridLeft, juce::jmax (gridLeft, grid.getRight() - 1), e.getPosition().x);
    // Counts the steps from the hit's start to the one under the pointer, both included: start 4
    // and pointer on 7 give 4. Dragging left of the start keeps 1.
    const int length = juce::jlimit (1, 8, stepAtX (x) - dragStep + 1);
    // Writes only when the length changes, not on each mouse move within the same step.
    if (length != patternOf (currentTrack()).hitLength[dragRow][dragStep])
        setCell (dragRow, dragStep, length);
}

void SequencePanel::mouseUp (const juce::MouseEvent&)
{
    dragMode = 0;
    dragRow = dragStep = -1;
}

void SequencePanel::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    const auto pos = e.getPosition();
    for (int r = 0; r < rowCount(); ++r)
        if (modeBoxBounds (r).contains (pos))
        {
            // Wheel up steps back and wheel down steps forward; a purely horizontal movement
            // changes nothing.
            if (wheel.deltaY > 0.0f)
                cycleRowMode (r, -1);
            else if (wheel.deltaY < 0.0f)
                cycleRowMode (r, 1);
            return;
        }
    if (reverseBoxBounds().contains (pos))
    {
        if (wheel.deltaY > 0.0f)
            cycleReverse (-1);
        else if (wheel.deltaY < 0.0f)
            cycleReverse (1);
    }
}

void SequencePanel::timerCallback()
{
    const int n = rowCount();
    const int counter = stepCounter();
    const int track = currentTrack();
    // The selection is checked first, so the indices are in range when the pattern is read. A hit
    // can be gone because the pattern was replaced from outside this panel.
    const bool hitGone = hasValidSelection() && patternOf (track).hitLength[selectedRow][selectedStep] == 0;
    if (track != lastTrack || selectedRow >= n || hitGone)
    {
        lastTrack = track;
        if (selectedRow >= 0)
        {
            selectedRow = selectedStep = -1;
            syncLockControls();
            repaint();
        }
    }
    // A new marker count changes rowHeight and the lock area though the panel's size stays the
    // same, so the layout is run by hand.
    if (n != lastRowCount)
    {
        lastRowCount = n;
        resized();
        repaint();
    }
    else if (counter != lastStepCounter)
        repaint();
    lastStepCounter = counter;
    updateStyleState();
}

juce::String SequencePanel::helpText() const
{
    const int style = (int) parameterValue ("freezeStyle");
    // Variation counts only when negative and at least 5 % after rounding: -0.05 counts, -0.04 and
    // any positive value do not.
    const bool reshaped = panel::roundHalfAway (100.0 * juce::jmax (-parameterValue ("freezeVariation"), 0.0f)) >= 5
                          || parameterValue ("freezeShuffleAmount") != 0.0f || parameterValue ("freezeBalance") != 0.0f;
    const int n = rowCount();
    // The line is drawn 34 below the rows' total height and is 16 high, so it needs 50 in all;
    // without that room it is left out.
    if (n == 0 || getHeight() < n * rowHeight + 50)
        return {};
    if (style != 8)
        return "Freeze Rhythm \"Sequence\" plays this grid";
    return reshaped ? "Variation, Amount and Balance are reshaping this grid" : juce::String();
}

void SequencePanel::paint (juce::Graphics& g)
{
    const auto tone = dim::findTone (this);
    auto col = [tone] (juce::Colour c) { return dim::toneColour (tone, c); };
    const int W = getWidth(), H = getHeight();
    const int n = rowCount();
    const int gw = juce::jmax (W - 134, 1);
    const int track = currentTrack();

    if (n == 0)
    {
        g.setColour (col (textColour));
        g.setFont (defaultLabelFont());
        g.drawFittedText ("Place markers on the waveform: Alt+click adds one, drag moves it, double-click removes it.\n"
                          "Each marker is a row here; Freeze Rhythm \"Sequence\" plays the grid while Freeze is on.",
                          { 16, 16, juce::jmax (W - 32, 0), juce::jmax (H - 32, 0) }, juce::Justification::centred, 3);
        return;
    }

    const auto pattern = patternOf (track);
    const bool freezeOn = parameterValue ("freeze") > 0.5f;
    paintStepNumbers (g);
    paintPlayingSteps (g, pattern, n);

    // Found over all rows before any is painted, because one solo dims the rows that lack it,
    // including those above it.
    bool anySolo = false;
    for (int r = 0; r < n; ++r)
        anySolo = anySolo || pattern.rowSolo[r];
    for (int r = 0; r < n; ++r)
        paintRow (g, pattern, r, anySolo, freezeOn, gw);

    const auto help = helpText();
    if (help.isNotEmpty())
    {
        g.setColour (col (textColour));
        g.setFont (platform::makeFont (10.5f));
        g.drawText (help, gridLeft, n * rowHeight + 34, gw + 82, 16, juce::Justification::centredLeft, false);
    }

    paintLockArea (g, pattern);
}

void SequencePanel::paintStepNumbers (juce::Graphics& g) const
{
    const auto tone = dim::findTone (this);
    auto col = [tone] (juce::Colour c) { return dim::toneColour (tone, c); };
    for (int s = 0; s < 16; ++s)
    {
        // Row 0 serves only for the horizontal position. The bold numbers are 1, 5, 9 and 13.
        const auto cell = cellBounds (0, s);
        const bool bold = s % 4 == 0;
        g.setColour (col (textColour));
        g.setFont (platform::makeFont (10.0f, bold ? juce::Font::bold : juce::Font::plain));
        g.drawText (juce::String (s + 1), cell.getX(), 8, cell.getWidth(), 22, juce::Justification::centred, false);
    }
}

// The step each row plays now, while Freeze plays the grid.
void SequencePanel::paintPlayingSteps (juce::Graphics& g, const TrackPattern& pattern, int n) const
{
    const auto tone = dim::findTone (this);
    auto col = [tone] (juce::Colour c) { return dim::toneColour (tone, c); };
    const int style = (int) parameterValue ("freezeStyle");
    const bool freezeOn = parameterValue ("freeze") > 0.5f;
    const int counter = stepCounter();
    if (freezeOn && style == 8 && counter >= 0)
        for (int r = 0; r < n; ++r)
        {
            // Each row wraps at its own length: at counter 14 a row of 12 is on index 2 and a row
            // of 16 on 14. Rows longer than 16 show no highlight while beyond the grid: with 20
            // steps, counter 38 gives 18.
            const int p = counter % juce::jmax (cycleLength (pattern.rowMode[r]), 1);
            if (p < 16)
            {
                g.setColour (col (freezeBlue.withAlpha ((juce::uint8) 41)));
                g.fillRect (cellBounds (r, p));
            }
        }
}

// One row: its number, empty slots, hits with their lengths, beat lines and
// the mode, solo and mute boxes; a muted row, or one outside the solo, dims.
void SequencePanel::paintRow (juce::Graphics& g, const TrackPattern& pattern, int r, bool anySolo, bool freezeOn,
                              int gw) const
{
    const auto tone = dim::findTone (this);
    auto col = [tone] (juce::Colour c) { return dim::toneColour (tone, c); };
    const int R = rowHeight;
    // Top offset and total vertical margin of a slot. A row of 25 gets a slot of 19 with 3 above
    // and below; a row under 16 keeps just 1 on each side.
    const int e = R < 16 ? 31 : 33;
    const int f = R < 16 ? 2 : 6;
    const int cycle = cycleLength (pattern.rowMode[r]);
    const bool rowDim = pattern.rowMute[r] || (anySolo && ! pattern.rowSolo[r]);
    // Also dims the steps a short row never reaches: with a cycle of 12, indices 12 to 15.
    auto dimAt = [&] (int s) { return rowDim || (cycle < 16 && s >= cycle); };

    g.setColour (col (textColour));
    g.setFont (platform::makeFont (13.0f));
    g.drawText (juce::String (r + 1), 8, gridTop + r * R, 30, R, juce::Justification::centredRight, false);

    for (int s = 0; s < 16; ++s)
    {
        if (pattern.hitLength[r][s] > 0)
            continue;
        const auto cell = cellBounds (r, s);
        g.setColour (col (dimmed (slotGrey, dimAt (s))));
        g.fillRoundedRectangle ((float) cell.getX() + 2.0f, (float) (r * R + e),
                                (float) juce::jmax (cell.getWidth() - 4, 0), (float) juce::jmax (R - f, 0), 2.0f);
    }
    // A second pass after the empty slots, so a long hit covers the slots of the steps it spans.
    for (int s = 0; s < 16; ++s)
    {
        const int length = pattern.hitLength[r][s];
        if (length == 0)
            continue;
        const auto first = cellBounds (r, s);
        // The last cell is clamped to the grid, whatever length the pattern holds.
        const auto last = cellBounds (r, juce::jmin (s + length - 1, 15));
        const juce::Rectangle<float> hit ((float) first.getX() + 2.0f, (float) (r * R + e),
                                          (float) juce::jmax (last.getRight() - 2 - (first.getX() + 2), 0),
                                          (float) juce::jmax (R - f, 0));
        auto colour = cellHasLock (pattern, r, s) ? lockLilac : freezeBlue;
        if (! freezeOn)
            colour = colour.withAlpha ((juce::uint8) 140);
        g.setColour (col (dimmed (colour, dimAt (s))));
        g.fillRoundedRectangle (hit, 2.0f);
        if (length > 1 && R > 13)
        {
            g.setColour (col (textColour.withAlpha ((juce::uint8) 115)));
            g.setFont (platform::makeFont (9.0f, juce::Font::bold));
            g.drawText (juce::String (length), hit, juce::Justification::centred, false);
        }
        if (r == selectedRow && s == selectedStep)
        {
            g.setColour (col (textColour));
            g.drawRoundedRectangle (hit.expanded (1.0f), 3.0f, 1.5f);
        }
    }
    // Beat lines before steps 5, 9 and 13, placed with the same rounding as cellBounds so that
    // they fall on cell edges.
    g.setColour (col (textColour.withAlpha ((juce::uint8) 46)));
    for (int k = 4; k <= 12; k += 4)
        g.fillRect (gridLeft + (int) std::floor ((float) k * (float) gw / 16.0f), gridTop + r * R, 1, R);

    const auto mode = modeBoxBounds (r);
    g.setColour (col (freezeBlue.withAlpha ((juce::uint8) 89)));
    g.fillRoundedRectangle (mode.toFloat(), 2.0f);
    // Follows the box height between 8 and 11: a box 12 high gets 8, one 19 high gets 11.
    const float boxFont = mode.getHeight() >= 12 ? (float) juce::jmin (mode.getHeight() - 4, 11) : 8.0f;
    g.setColour (col (textColour));
    g.setFont (platform::makeFont (boxFont, juce::Font::bold).withHorizontalScale (0.86f));
    g.drawText (juce::String (cycle), mode, juce::Justification::centred, false);

    const auto solo = soloBoxBounds (r);
    const auto mute = muteBoxBounds (r);
    g.setColour (col (pattern.rowSolo[r] ? freezeBlue.withAlpha ((juce::uint8) 217) : slotGrey));
    g.fillRoundedRectangle (solo.toFloat(), 2.0f);
    g.setColour (col (pattern.rowMute[r] ? lockLilac.withAlpha ((juce::uint8) 217) : slotGrey));
    g.fillRoundedRectangle (mute.toFloat(), 2.0f);
    g.setColour (col (textColour));
    g.setFont (platform::makeFont (boxFont, juce::Font::bold));
    g.drawText ("S", solo, juce::Justification::centred, false);
    g.drawText ("M", mute, juce::Justification::centred, false);
}

// The selected hit's lock area: its name and its reverse box.
void SequencePanel::paintLockArea (juce::Graphics& g, const TrackPattern& pattern) const
{
    const auto tone = dim::findTone (this);
    auto col = [tone] (juce::Colour c) { return dim::toneColour (tone, c); };
    const auto lock = lockAreaBounds();
    // Skipped when the area does not fit the panel completely, as can happen with many rows at the
    // minimum height.
    if (! lock.isEmpty() && getLocalBounds().contains (lock))
    {
        const bool valid = hasValidSelection();
        g.setColour (col (textColour));
        g.setFont (platform::makeFont (13.0f));
        const juce::String title =
            valid ? "Hit\n" + juce::String (selectedRow + 1) + " / step " + juce::String (selectedStep + 1)
                  : juce::String ("Alt+click\na hit");
        g.drawFittedText (title, lock.getX(), lock.getY() + 8, 72, lockAreaHeight, juce::Justification::centredLeft, 2);

        const float a = notSequenceStyle ? 0.45f : 1.0f;
        const auto box = reverseBoxBounds();
        const auto fill = valid ? freezeBlue.withAlpha ((juce::uint8) 89) : slotGrey;
        g.setColour (col (fill.withMultipliedAlpha (a)));
        g.fillRoundedRectangle (box.toFloat(), 2.0f);
        // Limited to 2 because it indexes the three texts below; without a selection the box shows
        // the first.
        const int value = valid ? juce::jmin ((int) pattern.reverseLock[selectedRow][selectedStep], 2) : 0;
        static const char* reverseTexts[3] = { "KNOB", "FORWARD", "BACKWARD" };
        g.setColour (col (textColour.withMultipliedAlpha (a)));
        g.setFont (platform::makeFont (10.5f, juce::Font::bold).withHorizontalScale (0.86f));
        g.drawText (reverseTexts[value], box, juce::Justification::centred, false);
    }
}
} // namespace granular
