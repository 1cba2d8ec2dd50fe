/*
 * Implements two clickable selectors, ChoiceGrid and WaveformSelector, each bound to one parameter
 * of the value tree state. In both, cellBounds works out a cell from the component's current size,
 * and cellAt and paint both use it, so the drawn area and the clickable area agree. A click writes
 * the parameter and moves selectedIndex at once, while the timer re-reads the parameter and
 * repaints only if the index differs. No layout is cached, so a setter that changes geometry only
 * has to repaint. In ChoiceGrid, text size and cell size depend on each other, and fontHeight and
 * cellBounds split that work so that neither recurses endlessly.
 */
#include "panels/ChoiceGrid.h"

#include "lookandfeel/Dim.h"
#include "lookandfeel/TextMeasure.h"
#include "panels/PanelDrawing.h"
#include "platform/FontShim.h"

#include <cmath>

namespace granular
{
namespace
{
const juce::Colour accent { 0xFFFF9A3C };
const juce::Colour surface { 0xFFDCDEE4 };
const juce::Colour outline { 0xFF97999F };
const juce::Colour textColour { 0xFF24262C };

// Names of component properties that paint reads. A property that was never set reads as a void
// var, which converts to false.
const juce::Identifier boldTextId { "boldText" };
const juce::Identifier openTabToneId { "openTabTone" };

// Leaves 2 px free on the left and right: a cell 40 px wide gives a caption 36 px wide. The clamps
// keep a very narrow cell from giving a negative width.
juce::Rectangle<int> captionArea (juce::Rectangle<float> r)
{
    return { juce::roundToInt (r.getX()) + 2, juce::roundToInt (r.getY()),
             juce::jmax (juce::roundToInt (r.getWidth()) - 4, 0), juce::jmax (juce::roundToInt (r.getHeight()), 0) };
}
} // namespace

// The value lookup uses the member parameterId, which is declared before value and so is already
// set; the argument id has been moved from by then. Column counts below 2 become 1, so the
// divisions by columns are valid.
ChoiceGrid::ChoiceGrid (juce::AudioProcessorValueTreeState& state, juce::String id, std::vector<Item> newItems,
                        int columnCount)
    : parameters (state)
    , parameterId (std::move (id))
    , value (parameters.getRawParameterValue (parameterId))
    , items (std::move (newItems))
    , columns (columnCount < 2 ? 1 : columnCount)
{
    // Division rounded up: 7 or 8 items in 2 columns both give 4 rows. An empty list counts as one
    // item, so rows is at least 1 and can be divided by.
    rows = (juce::jmax (1, (int) items.size()) + columns - 1) / columns;
    selectedIndex = indexFromParameter();
    startTimer (33);
}

ChoiceGrid::~ChoiceGrid() { stopTimer(); }

// Entry k of the map is the parameter value that cell k stands for; an empty map makes cell k
// stand for k. The selection is worked out again because the same parameter value may now belong
// to another cell.
void ChoiceGrid::setValueMap (std::vector<int> map)
{
    valueMap = std::move (map);
    selectedIndex = indexFromParameter();
    repaint();
}

// Zero for either size means no limit. The width limit has no effect on joined cells.
void ChoiceGrid::setMaxCellSize (float width, float height)
{
    if (width != maxCellWidth || height != maxCellHeight)
    {
        maxCellWidth = width;
        maxCellHeight = height;
        repaint();
    }
}

void ChoiceGrid::setJoined()
{
    joined = true;
    repaint();
}

// Takes effect only together with setJoined and a single row, as fittedBar requires; otherwise the
// cells stay equally wide.
void ChoiceGrid::setFitToTexts()
{
    fitToTexts = true;
    repaint();
}

// In a fitted bar this width replaces the measured one for every caption; zero goes back to
// measuring.
void ChoiceGrid::setFixedTextCellWidth (float width)
{
    if (width != fixedTextCellWidth)
    {
        fixedTextCellWidth = width;
        repaint();
    }
}

void ChoiceGrid::setFixedFontHeight (float height)
{
    fixedFontHeight = height;
    repaint();
}

juce::String ChoiceGrid::getItemText (int i) const
{
    return i >= 0 && i < getNumItems() ? items[(size_t) i].text : juce::String();
}

// The component width that gives cells of width w with the 2 px gaps of separate cells: 3 columns
// of 40 need 124. It does not count the overlap of joined cells.
float ChoiceGrid::widthForCellWidth (float w) const noexcept
{
    return w * (float) columns + 2.0f * (float) (columns - 1);
}

// Adds 3 px on either side of the text. The font follows fontHeight, so unless the height is fixed
// the result depends on the current bounds and is meaningful only after layout.
float ChoiceGrid::textCellWidth (const juce::String& text) const
{
    return measureTextWidth (platform::makeFont (fontHeight()), text) + 6.0f;
}

float ChoiceGrid::fittedCellHeight() const noexcept
{
    float c = (float) getHeight();
    if (maxCellHeight > 0.0f)
        c = juce::jmin (c, maxCellHeight);
    return c;
}

// k must be a valid item index, since it is not checked here. The font should be the one the
// caption is drawn at, or the cell will not fit its text.
float ChoiceGrid::captionWidth (int k, const juce::Font& font) const
{
    if (fixedTextCellWidth > 0.0f)
        return fixedTextCellWidth;
    return measureTextWidth (font, items[(size_t) k].text) + 6.0f;
}

// A fixed height wins. Otherwise one height is chosen for all captions so that the longest text
// fits. The fitted bar must not ask cellBounds for its size here, because cellBounds calls
// fontHeight for such a bar and the two would recurse without end.
float ChoiceGrid::fontHeight() const
{
    if (fixedFontHeight > 0.0f)
        return fixedFontHeight;

    const int n = getNumItems();
    if (fittedBar())
    {
        const float c = fittedCellHeight();
        // The cell height less 2 px, kept between 6.5 and 12: a 10 px cell gives 8, a 20 px cell
        // gives 12.
        float h = c >= 8.5f ? juce::jmin (c - 2.0f, 12.0f) : 6.5f;
        const auto font = platform::makeFont (h);
        float sum = 0.0f;
        for (const auto& item : items)
            sum += measureTextWidth (font, item.text);
        // Each caption takes 6 px of padding and neighbours share 1 px, so 4 items in 200 px leave
        // 200 - (24 - 3) = 179 px for text.
        const float available = (float) getWidth() - (float) (6 * n - (n - 1));
        // Text width grows roughly in proportion to its height, so one scaling is enough: texts
        // 240 px wide at height 12 shrink to 179 * 12 / 240 = 8.95. The 6.5 floor wins over
        // fitting.
        if (sum > available && sum > 0.0f)
            h = juce::jmax (juce::jmax (available, 1.0f) * h / sum, 6.5f);
        return h;
    }

    const auto first = n > 0 ? cellBounds (0) : juce::Rectangle<float>();
    const float cw = first.getWidth();
    const float ch = first.getHeight();
    float h = ch - 2.0f >= 6.5f ? juce::jmin (ch - 2.0f, 12.0f) : 6.5f;
    const float available = juce::jmax (cw - 6.0f, 1.0f);
    const auto font = platform::makeFont (h);
    float widest = 0.0f;
    // Equal cells are limited by the widest caption alone: 48 px of text at height 12 in 34 px of
    // room gives 8.5.
    for (const auto& item : items)
        widest = juce::jmax (widest, measureTextWidth (font, item.text));
    if (widest > available)
        h = juce::jmax (available * h / widest, 6.5f);
    return h;
}

// Returns an empty rectangle for an index outside the grid or when the cells would be 1 px or
// smaller; paint and cellAt treat that as no cell.
juce::Rectangle<float> ChoiceGrid::cellBounds (int i) const
{
    const int n = getNumItems();
    if (i < 0 || i >= rows * columns)
        return {};
    const float W = (float) getWidth();
    const float H = (float) getHeight();

    if (fittedBar())
    {
        const float c = fittedCellHeight();
        if (c <= 1.0f || i >= n)
            return {};
        const auto font = platform::makeFont (fontHeight());
        float sum = 0.0f;
        for (int k = 0; k < n; ++k)
            sum += captionWidth (k, font);
        // S is the bar's natural width, and what is left of W is shared equally. Captions of 30,
        // 40 and 50 in 148 px give S = 118 and 10 px extra each, so the cells are 40, 50 and 60
        // wide and start at 0, 39 and 88.
        const float S = sum - (float) (n - 1);
        const float spare = juce::jmax (W - S, 0.0f) / (float) n;
        float x = 0.0f;
        for (int k = 0; k < i; ++k)
            x += captionWidth (k, font) + spare - 1.0f;
        // The last cell takes whatever remains, so rounding errors cannot leave a gap at the right
        // edge.
        const float width = i == n - 1 ? W - x : captionWidth (i, font) + spare;
        return { x, (H - c) / 2.0f, width, c };
    }

    // Joined columns overlap by 1 px so that neighbours share one outline. G is the sum of all
    // gaps: for 3 columns, -2 when joined and 4 when apart. Rows keep a 2 px gap either way.
    const float g = joined ? -1.0f : 2.0f;
    const float G = joined ? -(float) (columns - 1) : 2.0f * (float) (columns - 1);
    float cw = (W - G) / (float) columns;
    if (maxCellWidth > 0.0f && ! joined)
        cw = juce::jmin (cw, maxCellWidth);
    float ch = (H - 2.0f * (float) (rows - 1)) / (float) rows;
    if (maxCellHeight > 0.0f)
        ch = juce::jmin (ch, maxCellHeight);
    if (cw <= 1.0f || ch <= 1.0f)
        return {};
    // Indices run down a column before moving right: with 4 rows, item 5 is in column 1, row 1.
    const int column = i / rows;
    const int row = i % rows;
    // When a size limit leaves room over, the block of cells is centred in both directions.
    const float x = (W - (cw * (float) columns + G)) / 2.0f + (float) column * (cw + g);
    const float y = (H - (ch * (float) rows + 2.0f * (float) (rows - 1))) / 2.0f + (float) row * (ch + 2.0f);
    return { x, y, cw, ch };
}

// Joined cells overlap, so a point on the shared pixel belongs to the lower index. Gaps and
// margins give -1.
int ChoiceGrid::cellAt (juce::Point<float> p) const
{
    for (int i = 0; i < getNumItems(); ++i)
        if (cellBounds (i).contains (p))
            return i;
    return -1;
}

// Without a map the value is clamped to the items. With a map the first matching entry wins, and a
// value the grid does not offer gives -1, which lights no cell.
int ChoiceGrid::indexFromParameter() const
{
    auto* raw = value;
    if (raw == nullptr)
        return 0;
    const int v = panel::roundHalfAway (raw->load());
    if (valueMap.empty())
        return v < 0 ? 0 : juce::jmin (v, getNumItems() - 1);
    for (size_t k = 0; k < valueMap.size(); ++k)
        if (valueMap[k] == v)
            return (int) k;
    return -1;
}

// Ignores the -1 of a missed click and the cell already selected, so onChange is not called for
// either.
void ChoiceGrid::selectIndex (int i)
{
    if (i < 0 || i >= getNumItems() || i == selectedIndex)
        return;
    auto* parameter = parameters.getParameter (parameterId);
    auto* raw = parameters.getRawParameterValue (parameterId);
    // Has to be read before the write below, which changes the raw value. It is -1 when the
    // parameter does not exist.
    const int previous = parameter != nullptr && raw != nullptr ? panel::roundHalfAway (raw->load()) : -1;
    // This local hides the member pointer of the same name. Cells beyond the end of the map stand
    // for their own index.
    const int value = i < (int) valueMap.size() ? valueMap[(size_t) i] : i;
    if (parameter != nullptr)
    {
        parameter->beginChangeGesture();
        parameter->setValueNotifyingHost (parameter->convertTo0to1 ((float) value));
        parameter->endChangeGesture();
    }
    selectedIndex = i;
    repaint();
    if (onChange)
        onChange (previous, value);
}

void ChoiceGrid::mouseMove (const juce::MouseEvent& e)
{
    const int i = cellAt (e.position);
    if (i != hoverIndex)
    {
        hoverIndex = i;
        repaint();
    }
}

void ChoiceGrid::mouseExit (const juce::MouseEvent&)
{
    if (hoverIndex >= 0)
    {
        hoverIndex = -1;
        repaint();
    }
}

void ChoiceGrid::mouseDown (const juce::MouseEvent& e) { selectIndex (cellAt (e.position)); }

// A result of -1 is taken over as well, so the highlight goes out when the parameter moves to a
// value without a cell.
void ChoiceGrid::timerCallback()
{
    const int i = indexFromParameter();
    if (i != selectedIndex)
    {
        selectedIndex = i;
        repaint();
    }
}

void ChoiceGrid::paint (juce::Graphics& g)
{
    const int n = getNumItems();
    if (n == 0 || cellBounds (0).isEmpty())
        return;

    const auto tone = dim::findTone (this);
    auto toned = [tone] (juce::Colour c) { return dim::toneColour (tone, c); };
    const bool bold = getProperties()[boldTextId];
    const bool openTab = getProperties()[openTabToneId];
    g.setFont (platform::makeFont (fontHeight(), bold ? juce::Font::bold : juce::Font::plain));

    auto drawCell = [&] (int i)
    {
        const auto r = cellBounds (i);
        if (r.isEmpty())
            return;
        // The shape is 1 px smaller than the cell and moved by half a pixel, so the 1 px stroke
        // stays inside the cell and lands on whole pixels.
        const float hs = juce::jmax (r.getHeight() - 1.0f, 0.0f);
        const float radius = juce::jmin (0.3f * hs, 2.0f);
        const juce::Rectangle<float> shapeArea (r.getX() + 0.5f, r.getY() + 0.5f,
                                                juce::jmax (r.getWidth() - 1.0f, 0.0f), hs);
        const bool first = i == 0;
        const bool last = i == n - 1;
        // In a joined bar only the first and last cells receive rounded corners; a lone cell is
        // both, so all of its corners are rounded.
        const auto shape = joined ? panel::roundedCells (shapeArea, radius, first, last, first, last)
                                  : panel::roundedCells (shapeArea, radius, true, true, true, true);

        juce::Colour caption = textColour;
        if (i == selectedIndex)
        {
            // The openTabTone property turns on keep in a copy of the tone, for this fill only;
            // outline and caption still use the plain tone.
            g.setColour (dim::toneColour ({ tone.active, tone.keep || openTab }, accent));
        }
        else
        {
            const bool hovered = i == hoverIndex;
            g.setColour (toned (panel::dividedRgb (surface, hovered ? 1.1f : 1.02f)));
            caption = textColour.withAlpha ((juce::uint8) (hovered ? 255 : 204));
        }
        g.fillPath (shape);
        g.setColour (toned (outline));
        g.strokePath (shape, juce::PathStrokeType (1.0f));
        g.setColour (toned (caption));
        g.drawFittedText (items[(size_t) i].text, captionArea (r), juce::Justification::centred, 1, 1.0f);
    };

    // The selected cell is drawn last so that its fill and outline cover the pixel it shares with
    // joined neighbours.
    for (int i = 0; i < n; ++i)
        if (i != selectedIndex)
            drawCell (i);
    if (selectedIndex >= 0 && selectedIndex < n)
        drawCell (selectedIndex);
}

// Lets ChoiceGridPtr destroy a grid through deleteChoiceGrid, so the delete expression stands in
// one place.
void ChoiceGridDeleter::operator() (ChoiceGrid* grid) const noexcept { deleteChoiceGrid (grid); }

void deleteChoiceGrid (ChoiceGrid* grid) noexcept { delete grid; }

ChoiceGridPtr makeChoiceGrid (juce::AudioProcessorValueTreeState& parameters, const char* parameterId,
                              std::vector<ChoiceGrid::Item> items, int columns)
{
    return ChoiceGridPtr (new ChoiceGrid (parameters, juce::String (parameterId), std::move (items), columns));
}

//==============================================================================
namespace
{
// Indexed by the parameter value. The order has to match the cases that draw the icons in
// WaveformSelector::paint.
const char* const shapeNames[] { "Sine", "Tri", "Sqr", "S&H", "Ramp" };
}

WaveformSelector::WaveformSelector (juce::AudioProcessorValueTreeState& state, juce::String id)
    : parameters (state)
    , parameterId (std::move (id))
{
    selectedIndex = readIndex();
    startTimer (33);
}

WaveformSelector::~WaveformSelector() { stopTimer(); }

juce::String WaveformSelector::shortName (int i)
{
    return i >= 0 && i < 5 ? juce::String (shapeNames[i]) : juce::String();
}

// The clamp keeps the result a valid cell, so unlike ChoiceGrid this selector has no state without
// a selection.
int WaveformSelector::readIndex() const
{
    auto* raw = parameters.getRawParameterValue (parameterId);
    if (raw == nullptr)
        return 0;
    return juce::jlimit (0, 4, panel::roundHalfAway (raw->load()));
}

// The 24 px are the four 6 px gaps. At 524 px wide a cell would be 100 px but is held to 96, so
// the block is 504 px and starts at 10.
juce::Rectangle<float> WaveformSelector::cellBounds (int i) const
{
    if (i < 0 || i > 4)
        return {};
    const float W = (float) getWidth();
    const float H = (float) getHeight();
    const float cw = juce::jmin ((W - 24.0f) * 0.2f, 96.0f);
    const float ch = juce::jmin (H, 56.0f);
    if (cw <= 1.0f || ch <= 1.0f)
        return {};
    return { (W - (5.0f * cw + 24.0f)) / 2.0f + (float) i * (cw + 6.0f), (H - ch) / 2.0f, cw, ch };
}

int WaveformSelector::cellAt (juce::Point<float> p) const
{
    for (int i = 0; i < 5; ++i)
        if (cellBounds (i).contains (p))
            return i;
    return -1;
}

void WaveformSelector::mouseMove (const juce::MouseEvent& e)
{
    const int i = cellAt (e.position);
    if (i != hoverIndex)
    {
        hoverIndex = i;
        repaint();
    }
}

void WaveformSelector::mouseExit (const juce::MouseEvent&)
{
    if (hoverIndex >= 0)
    {
        hoverIndex = -1;
        repaint();
    }
}

// A click in a gap or on the selected cell does nothing. The index is set here too, so the
// highlight does not wait for the next timer tick.
void WaveformSelector::mouseDown (const juce::MouseEvent& e)
{
    const int i = cellAt (e.position);
    if (i < 0 || i == selectedIndex)
        return;
    if (auto* parameter = parameters.getParameter (parameterId))
    {
        parameter->beginChangeGesture();
        parameter->setValueNotifyingHost (parameter->convertTo0to1 ((float) i));
        parameter->endChangeGesture();
    }
    selectedIndex = i;
    repaint();
}

void WaveformSelector::timerCallback()
{
    const int i = readIndex();
    if (i != selectedIndex)
    {
        selectedIndex = i;
        repaint();
    }
}

void WaveformSelector::paint (juce::Graphics& g)
{
    const auto tone = dim::findTone (this);
    auto toned = [tone] (juce::Colour c) { return dim::toneColour (tone, c); };
    const auto font = platform::makeFont (13.0f);
    g.setFont (font);

    for (int i = 0; i < 5; ++i)
    {
        const auto r = cellBounds (i);
        if (r.isEmpty())
            continue;
        const float x = r.getX(), y = r.getY(), w = r.getWidth(), h = r.getHeight();
        const float bh = juce::jmax (h - 1.0f, 0.0f);
        const juce::Rectangle<float> box (x + 0.5f, y + 0.5f, juce::jmax (w - 1.0f, 0.0f), bh);
        const float radius = juce::jmin (0.2f * bh, 2.0f);

        juce::Colour caption = textColour;
        if (i == selectedIndex)
        {
            g.setColour (toned (accent));
        }
        else
        {
            const bool hovered = i == hoverIndex;
            g.setColour (toned (panel::dividedRgb (surface, hovered ? 1.1f : 1.02f)));
            caption = textColour.withAlpha ((juce::uint8) (hovered ? 255 : 204));
        }
        g.fillRoundedRectangle (box, radius);
        g.setColour (toned (outline));
        g.drawRoundedRectangle (box, radius, 1.0f);

        // Divides the cell into icon and label. With h = 56 and a font 13 px high, u is 48, the
        // label takes 15 and starts at y + 37, and the icon gets 27 from y + 7, which leaves 3 px
        // between them.
        const float u = juce::jmax (h - 8.0f, 0.0f);
        const float lh = juce::jmin (font.getHeight() + 2.0f, 0.45f * u, u);
        const float labelTop = y + 4.0f + u - lh;
        const float b = juce::jmax (u - lh - 6.0f, 0.0f);
        g.setColour (toned (caption));

        // In a low cell the icon is left out and only the label is drawn.
        if (b > 4.0f)
        {
            const float L = x + 8.0f, T = y + 7.0f, D = juce::jmax (w - 16.0f, 0.0f), C = T + b / 2.0f;
            juce::Path icon;
            switch (i)
            {
                case 0:
                    // One full period in 32 segments. The sine is subtracted because y grows
                    // downwards, so the wave rises first.
                    for (int j = 0; j <= 32; ++j)
                    {
                        const float px = L + D * (float) j / 32.0f;
                        const float py =
                            C - (b / 2.0f) * std::sin (juce::MathConstants<float>::twoPi * (float) j / 32.0f);
                        if (j == 0)
                            icon.startNewSubPath (px, py);
                        else
                            icon.lineTo (px, py);
                    }
                    break;
                case 1:
                    icon.startNewSubPath (L, C);
                    icon.lineTo (L + D / 4.0f, T);
                    icon.lineTo (L + 3.0f * D / 4.0f, T + b);
                    icon.lineTo (L + D, C);
                    break;
                case 2:
                    icon.startNewSubPath (L, T + b);
                    icon.lineTo (L + D / 2.0f, T + b);
                    icon.lineTo (L + D / 2.0f, T);
                    icon.lineTo (L + D, T);
                    break;
                case 3:
                {
                    // Levels relative to the centre line, where 1 is half the icon's height. Each
                    // is held for a sixth of the width, and the lineTo to the next level draws the
                    // vertical step.
                    const float levels[] { 0.3f, -0.7f, 0.9f, -0.2f, 0.5f, -0.9f };
                    for (int j = 0; j < 6; ++j)
                    {
                        const float py = C - (b / 2.0f) * levels[j];
                        const float px = L + D * (float) j / 6.0f;
                        if (j == 0)
                            icon.startNewSubPath (px, py);
                        else
                            icon.lineTo (px, py);
                        icon.lineTo (L + D * (float) (j + 1) / 6.0f, py);
                    }
                    break;
                }
                // Index 4, the ramp: a straight rise followed by a vertical drop.
                default:
                    icon.startNewSubPath (L, T + b);
                    icon.lineTo (L + D, T);
                    icon.lineTo (L + D, T + b);
                    break;
            }
            g.strokePath (icon,
                          juce::PathStrokeType (1.6f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
        }

        const juce::Rectangle<int> label (juce::roundToInt (x + 6.0f), juce::roundToInt (labelTop),
                                          juce::roundToInt (juce::jmax (w - 12.0f, 0.0f)), juce::roundToInt (lh));
        g.drawFittedText (shortName (i), label, juce::Justification::centred, 1, 1.0f);
    }
}
} // namespace granular
