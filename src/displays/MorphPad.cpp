/*
 * Turns mouse drags into writes to the two morph parameters and draws the pad that shows them. A
 * timer polls the parameters and the track feeds into the shown members, and paint takes its state
 * from those members, so a value has to reach them before it appears. X grows to the right and Y
 * grows upwards, so both the mouse code and the drawing flip Y against the component's downward
 * axis.
 */
#include "displays/MorphPad.h"

#include "lookandfeel/Dim.h"
#include "panels/PanelDrawing.h"
#include "platform/FontShim.h"

namespace granular
{
namespace
{
const juce::Colour outline (0xFF97999F);
const juce::Colour crossGrey (0xFFB2B6BE);
const juce::Colour letterGrey (0xFF8E949E);
const juce::Colour textColour (0xFF24262C);
const juce::Colour accent (0xFFFF9A3C);
} // namespace

MorphPad::MorphPad (TrackFeeds f, juce::AudioProcessorValueTreeState& state)
    : trackFeeds (std::move (f))
    , parameters (state)
{
    // getParameter returns null for an unknown id, so each later use of the two pointers checks
    // them first.
    morphXParameter = parameters.getParameter ("sceneMorph");
    morphYParameter = parameters.getParameter ("sceneMorphY");
    setMouseCursor (juce::MouseCursor::CrosshairCursor);
}

MorphPad::~MorphPad() { stopTimer(); }

int MorphPad::currentTrack() const
{
    return juce::jlimit (0, 3, trackFeeds.activeTrack ? trackFeeds.activeTrack() : 0);
}

// Leaves margins of 14 pixels at the sides and 12 above and below, then centres the largest square
// in the rest. At 228 by 124 the rest is 200 by 100, so the square is 100 wide and starts at (64,
// 12).
juce::Rectangle<float> MorphPad::padSquare() const noexcept
{
    const float a = juce::jmax ((float) getWidth() - 28.0f, 0.0f);
    const float b = juce::jmax ((float) getHeight() - 24.0f, 0.0f);
    const float s = juce::jmin (a, b);
    return { 14.0f + a / 2.0f - s / 2.0f, 12.0f + b / 2.0f - s / 2.0f, s, s };
}

void MorphPad::visibilityChanged()
{
    if (isVisible())
    {
        // Refreshes at once, since the shown values went stale while polling was stopped and the
        // first tick is an interval away.
        timerCallback();
        startTimer (33);
    }
    else
        stopTimer();
}

void MorphPad::setFromMouse (juce::Point<float> p, bool begin)
{
    const auto square = padSquare();
    const float s = square.getWidth();
    if (s <= 0.0f || morphXParameter == nullptr || morphYParameter == nullptr)
        return;
    // Clamping lets a drag leave the square and stick to its edge. With the square at (64, 12) and
    // 100 wide, a pointer at (89, 37) gives x 0.25 and y 0.75.
    const float x = juce::jlimit (0.0f, 1.0f, (p.x - square.getX()) / s);
    const float y = juce::jlimit (0.0f, 1.0f, 1.0f - (p.y - square.getY()) / s);
    // Both gestures open before the first value is sent, so the host sees the whole drag as part
    // of them.
    if (begin)
    {
        morphXParameter->beginChangeGesture();
        morphYParameter->beginChangeGesture();
    }
    // The position is taken as a value in the parameter's own range, so it is normalised before it
    // goes to the host.
    morphXParameter->setValueNotifyingHost (morphXParameter->convertTo0to1 (x));
    morphYParameter->setValueNotifyingHost (morphYParameter->convertTo0to1 (y));
    // Moves the handle with the pointer without waiting for the next poll.
    shownX = x;
    shownY = y;
    repaint();
}

void MorphPad::mouseDown (const juce::MouseEvent& e)
{
    // Returning here leaves the drag flag unset, so the drag and release that follow do nothing.
    if (e.mods.isRightButtonDown())
        return;
    dragging = true;
    setFromMouse (e.position, true);
}

void MorphPad::mouseDrag (const juce::MouseEvent& e)
{
    if (dragging)
        setFromMouse (e.position, false);
}

void MorphPad::mouseUp (const juce::MouseEvent&)
{
    if (! dragging)
        return;
    dragging = false;
    if (morphXParameter != nullptr)
        morphXParameter->endChangeGesture();
    if (morphYParameter != nullptr)
        morphYParameter->endChangeGesture();
}

void MorphPad::timerCallback()
{
    if (getWidth() <= 0 || getHeight() <= 0)
        return;
    const float x = panel::rawValue (parameters, "sceneMorph", 0.0f);
    const float y = panel::rawValue (parameters, "sceneMorphY", 0.0f);
    const bool enabled = panel::rawValue (parameters, "sceneMorphEnabled", 0.0f) > 0.5f;
    const int t = currentTrack();
    const auto applied = trackFeeds.appliedPosition ? trackFeeds.appliedPosition (t) : juce::Point<float>();
    const float dx = juce::jlimit (0.0f, 1.0f, applied.x);
    const float dy = juce::jlimit (0.0f, 1.0f, applied.y);
    const auto stored = trackFeeds.storedScenes ? trackFeeds.storedScenes (t) : std::array<bool, 4> {};

    // The applied position counts only while the morph is on, because the ring is drawn only then;
    // otherwise its movement would cause needless repaints.
    const bool changed = x != shownX || y != shownY || enabled != shownEnabled
                         || (enabled && (dx != shownDisplayX || dy != shownDisplayY)) || stored != shownStored;
    shownX = x;
    shownY = y;
    shownEnabled = enabled;
    shownDisplayX = dx;
    shownDisplayY = dy;
    shownStored = stored;
    if (changed)
        repaint();
}

void MorphPad::paint (juce::Graphics& g)
{
    const float w = (float) getWidth(), h = (float) getHeight();
    if (w < 40.0f || h < 40.0f)
        return;
    const auto tone = dim::findTone (this);
    auto col = [tone] (juce::Colour c) { return dim::toneColour (tone, c); };
    // Everything that depends on the morph state fades to 70 percent when it is off; the literal
    // pairs below, such as 0.3 and 0.21, keep the same ratio.
    const float k = shownEnabled ? 1.0f : 0.7f;

    g.setGradientFill (dim::toneGradient (
        tone, juce::ColourGradient (juce::Colour (0xFFF1F2F4), 0.0f, 0.0f, juce::Colour (0xFFFBFBFC), 0.0f, h, false)));
    g.fillRoundedRectangle (0.0f, 0.0f, w, h, 2.0f);
    g.setColour (col (outline));
    g.drawRoundedRectangle (0.5f, 0.5f, juce::jmax (w - 1.0f, 0.0f), juce::jmax (h - 1.0f, 0.0f), 2.0f, 1.0f);

    const auto square = padSquare();
    const float L = square.getX(), T = square.getY(), s = square.getWidth();
    // Must use the same margins as padSquare, or the cross drawn from a and b misses the centre of
    // the square.
    const float a = juce::jmax (w - 28.0f, 0.0f), b = juce::jmax (h - 24.0f, 0.0f);
    g.setColour (col (panel::withAlphaFactor (outline, k)));
    g.drawRect (square, 1.0f);

    if (s > 0.0f)
    {
        g.setColour (col (panel::withAlphaFactor (crossGrey, shownEnabled ? 0.3f : 0.21f)));
        // The cast drops the fraction so the one pixel line starts on a whole pixel.
        g.fillRect (L, (float) (int) (12.0f + b / 2.0f), s, 1.0f);
        g.fillRect ((float) (int) (14.0f + a / 2.0f), T, 1.0f, s);
    }

    g.setFont (platform::makeFont (13.0f));
    static const char* letters[4] = { "A", "B", "C", "D" };
    for (int i = 0; i < 4; ++i)
    {
        // Scenes 0 to 3 sit top left, top right, bottom left and bottom right. Each letter box
        // lies outside the square, within the margins padSquare leaves.
        const bool right = i == 1 || i == 3;
        const bool bottom = i >= 2;
        const float cx = right ? L + s : L;
        const float cy = bottom ? T + s : T;
        // The two fades multiply: an empty scene with the morph off gets 0.4 times 0.7, an alpha
        // of 71 out of 255.
        const float f = shownStored[(size_t) i] ? 1.0f : 0.4f;
        g.setColour (col (letterGrey.withAlpha ((juce::uint8) juce::roundToInt (f * k * 255.0f))));
        const juce::Rectangle<float> box (right ? cx + 2.0f : cx - 14.0f, bottom ? cy : cy - 12.0f, 12.0f, 12.0f);
        g.drawText (letters[i], box, juce::Justification::centred, false);
    }

    if (shownEnabled)
    {
        const float cx = L + s * shownDisplayX, cy = T + s * (1.0f - shownDisplayY);
        g.setColour (col (textColour.withAlpha ((juce::uint8) 230)));
        g.drawEllipse (cx - 5.0f, cy - 5.0f, 10.0f, 10.0f, 1.2f);
    }

    // Drawn after the ring, so the handle stays on top where the two meet.
    const float cx = L + s * shownX, cy = T + s * (1.0f - shownY);
    g.setColour (col (panel::withAlphaFactor (accent, shownEnabled ? 0.35f : 0.245f)));
    g.fillEllipse (cx - 7.0f, cy - 7.0f, 14.0f, 14.0f);
    g.setColour (col (panel::withAlphaFactor (accent, k)));
    g.fillEllipse (cx - 4.0f, cy - 4.0f, 8.0f, 8.0f);
    g.setColour (col (panel::withAlphaFactor (juce::Colours::white, shownEnabled ? 0.9f : 0.63f)));
    g.fillEllipse (cx - 1.5f, cy - 1.5f, 3.0f, 3.0f);
}
} // namespace granular
