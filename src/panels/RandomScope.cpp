/*
 * Polls a set of feed callbacks, turns the raw loop draws into bar heights and paints them between
 * a caption row and a status row. refresh copies what the feeds return into members through store,
 * and when one differs it recomputes shapedValues and asks for a repaint. paint reads those
 * members and calls no feed, so a frame shows the result of a single poll. The timer is started
 * when the component becomes visible and stopped when it is hidden or destroyed.
 */
#include "panels/RandomScope.h"

#include "dsp/RandomDrift.h"
#include "lookandfeel/Dim.h"
#include "lookandfeel/TextMeasure.h"
#include "panels/PanelDrawing.h"
#include "platform/TextSymbols.h"

namespace granular
{
namespace
{
const juce::Colour guide { 0xFFB2B6BE };
const juce::Colour barInk { 0xFF5C626E };
const juce::Colour accent { 0xFFFF9A3C };
const juce::Colour textColour { 0xFF8E949E };

// Indexed by the rate number, so the order is fixed: 0 is the grain rate and 9 to 12 are the track
// hits, which paint tests by number. The 27 entries match the 0 to 26 clamp in rateName and
// refresh.
const char* const rateNames[27] { "GRAIN",        "4/1",   "2/1",  "1/1",          "1/2",          "1/4",
                                  "1/8",          "1/16",  "1/32", "TRACK 1 HITS", "TRACK 2 HITS", "TRACK 3 HITS",
                                  "TRACK 4 HITS", "2/1.",  "4/1T", "1/1.",         "2/1T",         "1/2.",
                                  "1/1T",         "1/4.",  "1/2T", "1/8.",         "1/4T",         "1/16.",
                                  "1/8T",         "1/32.", "1/16T" };

// Raises changed on a difference and never clears it, so one flag gathers the result of a whole
// run of calls.
template<typename T>
void store (T& target, T value, bool& changed)
{
    if (! (target == value))
    {
        target = value;
        changed = true;
    }
}

// An unset feed yields the fallback as it stands; a set one is converted to T first and then
// limited to the range.
template<typename T, typename Fn>
T readFeed (const Fn& feed, T fallback, T lo, T hi)
{
    return feed ? panel::limitLow ((T) feed(), lo, hi) : fallback;
}
} // namespace

RandomScope::RandomScope (Feeds f)
    : feeds (std::move (f))
{
    setInterceptsMouseClicks (false, false);
}

RandomScope::~RandomScope() { stopTimer(); }

juce::String RandomScope::rateName (int r) { return rateNames[juce::jlimit (0, 26, r)]; }

void RandomScope::visibilityChanged()
{
    if (isVisible())
    {
        // Polls at once, so the first frame after showing does not wait for a timer tick.
        refresh();
        startTimer (33);
    }
    else
    {
        stopTimer();
    }
}

void RandomScope::timerCallback() { refresh(); }

bool RandomScope::refresh()
{
    if (getWidth() < 1 || getHeight() < 1)
        return false;
    bool changed = false;
    store (enabled, feeds.enabled ? feeds.enabled() : true, changed);
    store (playing, feeds.playing ? feeds.playing() : true, changed);
    store (rate, readFeed (feeds.rate, 0, 0, 26), changed);
    store (spread, readFeed (feeds.spread, 0.5f, 0.0f, 1.0f), changed);
    store (dejaVu, readFeed (feeds.dejaVu, 0.0f, 0.0f, 1.0f), changed);
    store (maxStep, readFeed (feeds.maxStep, 1.0f, 0.0f, 1.0f), changed);
    store (bias, readFeed (feeds.bias, 0.0f, -1.0f, 1.0f), changed);
    store (length, readFeed (feeds.length, 8, 1, 32), changed);
    store (loopIndex, readFeed (feeds.loopIndex, 0, 0, 31), changed);
    const float out = readFeed (feeds.output, 0.0f, -1.0f, 1.0f);
    store (output, out, changed);
    // Without a feed of its own the step value follows the output.
    store (stepValue, feeds.stepValue ? panel::limitLow (feeds.stepValue(), -1.0f, 1.0f) : out, changed);
    if (feeds.loopValue)
    {
        for (int i = 0; i < 32; ++i)
        {
            bool valid = false;
            float v = feeds.loopValue (i, valid);
            // Only NaN differs from itself. Stored as it is, it would also compare unequal in
            // store on each poll and force a repaint every time.
            if (! (v == v))
                v = 0.0f; // a broken draw is shown as an empty bar
            store (loopValues[(size_t) i], v, changed);
            store (loopValid[(size_t) i], valid, changed);
        }
    }
    if (! changed)
        return false;

    // Bias is applied to the raw draw first and spread to its result; an invalid slot gets 0.
    for (size_t i = 0; i < 32; ++i)
        shapedValues[i] =
            loopValid[i] ? modulation::randomSpreadShape (modulation::randomBiasShape (loopValues[i], bias), spread)
                         : 0.0f;
    // loopIndex can reach 31 while the loop is shorter: index 20 in a loop of 8 becomes slot 7. If
    // that slot is valid, it takes stepValue instead of the value shaped above.
    const int c = juce::jmin (loopIndex, length - 1);
    if (loopValid[(size_t) c])
        shapedValues[(size_t) c] = stepValue;
    // Walks the loop once from the slot after the current one and limits each valid value against
    // the valid one before it, so the order matters. With length 4 and c = 2 the slots visited are
    // 3, 0 and 1. Invalid slots are stepped over and leave w unchanged.
    if (maxStep < 1.0f)
    {
        float w = stepValue;
        for (int k = 1; k < length; ++k)
        {
            const auto j = (size_t) ((c + k) % length);
            if (loopValid[j])
            {
                shapedValues[j] = modulation::randomMaxStepLimit (shapedValues[j], w, maxStep, spread);
                w = shapedValues[j];
            }
        }
    }
    repaint();
    return true;
}

void RandomScope::paint (juce::Graphics& g)
{
    const float W = (float) getWidth(), H = (float) getHeight();
    if (W < 40.0f || H < 24.0f)
        return;
    const auto tone = dim::findTone (this);
    panel::drawScopeFrame (g, tone, W, H);

    const auto plot = panel::scopePlotArea (W, H);
    if (! plot.valid)
        return;
    const float plotY = plot.y, plotW = plot.width, plotH = plot.height, centreY = plot.centreY;

    // Off outranks stopped; the factor scales the alpha of the guides, bars, marker and texts
    // alike.
    const float a = ! enabled ? 0.45f : (! playing ? 0.7f : 1.0f);
    auto colour = [&] (juce::Colour c, float f) { return dim::toneColour (tone, panel::withAlphaFactor (c, f)); };

    g.setColour (colour (guide, 0.55f * a));
    g.fillRect (12.0f, (float) (int) centreY, plotW, 1.0f);
    g.setColour (colour (guide, 0.3f * a));
    g.fillRect (12.0f, (float) (int) plotY, plotW, 1.0f);
    g.fillRect (12.0f, (float) (int) (centreY + plotH / 2.0f), plotW, 1.0f);

    const int L = length;
    // Slot and bar width: a plot 320 wide with 8 slots gives 40 and, after the clamp, 14; with 32
    // slots it gives 10 and 5.
    const float s = plotW / (float) L;
    const float b = juce::jlimit (2.0f, 14.0f, s / 2.0f);
    for (int i = 0; i < L; ++i)
    {
        const float cx = 12.0f + ((float) i + 0.5f) * s;
        if (! loopValid[(size_t) i])
        {
            g.setColour (colour (guide, 0.5f * a));
            g.fillRect (cx - b / 2.0f, centreY - 1.0f, b, 2.0f);
            continue;
        }
        // Values from -1 to 1 span the plot height: with plotH 100, a value of 0.5 ends 25 above
        // the centre line. The minimum height of 1 keeps a zero value visible.
        const float y = centreY - plotH * shapedValues[(size_t) i] / 2.0f;
        const juce::Rectangle<float> bar (cx - b / 2.0f, juce::jmin (y, centreY), b,
                                          juce::jmax (std::abs (y - centreY), 1.0f));
        if (i == loopIndex)
        {
            // The halo goes down before the bar, which then covers its middle.
            g.setColour (colour (accent, 0.35f * a));
            g.fillRoundedRectangle (bar.expanded (2.0f), 2.0f);
            g.setColour (colour (accent, a));
        }
        else
        {
            g.setColour (colour (barInk, 0.85f * a));
        }
        g.fillRoundedRectangle (bar, 1.5f);
    }

    const int m = juce::jmin (loopIndex, L - 1);
    if (enabled && loopValid[(size_t) m])
    {
        const float x = 12.0f + ((float) m + 0.5f) * s;
        const float y = centreY - plotH * shapedValues[(size_t) m] / 2.0f;
        g.setColour (colour (accent, a));
        g.fillEllipse (x - 4.0f, y - 4.0f, 8.0f, 8.0f);
        g.setColour (colour (juce::Colours::white, 0.9f * a));
        g.fillEllipse (x - 1.5f, y - 1.5f, 3.0f, 3.0f);
    }

    const auto dot = "  " + platform::middleDot() + "  ";
    g.setFont (defaultLabelFont());
    g.setColour (colour (textColour, a));
    const juce::Rectangle<float> header (12.0f, 4.0f, W - 24.0f, panel::scopeCaptionHeight);
    const juce::Rectangle<float> footer (12.0f, H - 4.0f - panel::scopeCaptionHeight, W - 24.0f,
                                         panel::scopeCaptionHeight);
    g.drawText (rateName (rate) + dot + juce::String (length) + (length == 1 ? " STEP" : " STEPS"), header,
                juce::Justification::centredLeft, false);
    g.drawText (rate == 0 ? "A DRAW PER GRAIN" : (rate >= 9 && rate <= 12 ? "A STEP PER HIT" : "TEMPO"), header,
                juce::Justification::centredRight, false);
    juce::String left = "SPREAD " + juce::String (juce::roundToInt (100.0f * spread)) + " %" + dot + "DEJA VU "
                        + juce::String (juce::roundToInt (100.0f * dejaVu)) + " %";
    if (maxStep < 1.0f)
        left << dot << "MAX STEP " << juce::roundToInt (100.0f * maxStep) << " %";
    g.drawText (left, footer, juce::Justification::centredLeft, false);
    const juce::String state = ! enabled   ? juce::String ("OFF")
                               : ! playing ? juce::String ("STOPPED")
                                           : (output >= 0.0f ? "+" : "") + juce::String (output, 2);
    g.drawText (state, footer, juce::Justification::centredRight, false);
}
} // namespace granular
