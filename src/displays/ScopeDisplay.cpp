/*
 * Shows the latest stretch of an audio tap as a waveform that stands still on periodic input, with
 * older traces fading behind it. Each timer tick drains the tap into a circular history, looks
 * back for a rising zero crossing and averages the window after it into one value per pixel
 * column. The result goes into a ring of traces, which paint draws over the grid; newest and
 * filled tell it where the ring starts and how much of it is valid.
 */
#include "displays/ScopeDisplay.h"

#include "lookandfeel/Dim.h"
#include "lookandfeel/TextMeasure.h"
#include "panels/PanelDrawing.h"

#include <cmath>

namespace granular
{
namespace
{
const juce::Colour gridColour { 0xFFB2B6BE };
const juce::Colour inkColour { 0xFF24262C };

// A NaN or infinite rate, or one below 8000, becomes 8000, so the window lengths derived from it
// stay finite and positive.
double effectiveRate (double value) noexcept { return std::isfinite (value) ? juce::jmax (value, 8000.0) : 8000.0; }
} // namespace

ScopeDisplay::ScopeDisplay (AudioTap* scopeTap, std::function<double()> sampleRate)
    : tap (scopeTap)
    , sampleRateFunction (std::move (sampleRate))
    , history ((size_t) historySize, 0.0f)
    , scratch ((size_t) scratchSize, 0.0f)
{
    setInterceptsMouseClicks (false, false);
    startTimer (33);
}

ScopeDisplay::~ScopeDisplay() { stopTimer(); }

void ScopeDisplay::resized()
{
    // A trace holds one value per column of the old plot width, so traces from before a resize are
    // dropped rather than stretched.
    for (auto& t : traces)
        t.clear();
    filled = 0;
}

const std::vector<float>& ScopeDisplay::trace (int stepsOld) const
{
    // Adding traceCount after the first remainder keeps the index from going negative: with newest
    // at 0, one step back is -1 and wraps to traceCount - 1.
    return traces[(size_t) (((newest - stepsOld) % traceCount + traceCount) % traceCount)];
}

juce::Rectangle<float> ScopeDisplay::getPlotArea() const
{
    auto r = getLocalBounds().toFloat().reduced (3.0f);
    r.setSize (juce::jmax (0.0f, r.getWidth()), juce::jmax (0.0f, r.getHeight()));
    const auto font = defaultLabelFont();
    // The strip below holds the time labels and the one on the left the level labels. Each is
    // limited to the space left, so a tiny component yields an empty plot, not a negative one.
    r.removeFromBottom (juce::jmin (r.getHeight(), font.getHeight() + 2.0f));
    const float g = juce::jmin (r.getWidth(), measureTextWidth (font, "0 dB") + 5.0f);
    r.removeFromLeft (g);
    return r;
}

int ScopeDisplay::windowLength (double sampleRate) noexcept
{
    // The window covers 20 ms, 960 samples at 48000 Hz, and is capped at a quarter of the history
    // to leave older samples for the trigger search.
    const int l = panel::roundHalfAway (effectiveRate (sampleRate) * 0.02);
    return l <= 15 ? 16 : juce::jmin (l, historySize / 4);
}

int ScopeDisplay::searchEnd (double sampleRate) noexcept
{
    const double rate = effectiveRate (sampleRate);
    // Allows 50 ms of search beyond the window, up to 3360 at 48000 Hz. The cap at historySize - 2
    // matters because the search also reads the sample before each candidate, which must not wrap
    // round to the newest data.
    return juce::jmin (windowLength (sampleRate) + (int) (rate * 0.05), historySize - 2);
}

float ScopeDisplay::sampleAt (std::int64_t index) const noexcept
{
    // A true modulo: indices behind the write position may be negative.
    const auto m = ((index % historySize) + historySize) % historySize;
    return history[(size_t) m];
}

void ScopeDisplay::timerCallback()
{
    if (tap == nullptr || ! (isShowing() || analyseHidden))
        return;
    for (;;)
    {
        const int n = tap->pop (scratch.data(), scratchSize);
        for (int i = 0; i < n; ++i)
        {
            history[(size_t) writeIndex] = scratch[(size_t) i];
            writeIndex = (writeIndex + 1) % historySize;
        }
        // A short read means the tap had no more to give; a full one may have left samples behind,
        // so it pops again.
        if (n < scratchSize)
            break;
    }
    const auto plot = getPlotArea();
    const int d = juce::jmax (0, (int) plot.getWidth());
    if (d < 2)
        return;
    const double rate = sampleRateFunction ? sampleRateFunction() : 48000.0;
    const int l = windowLength (sampleRateFunction ? rate : 48000.0);
    const int e = searchEnd (sampleRateFunction ? rate : 48000.0);
    const std::int64_t w = writeIndex;
    // Counts samples back from the write position. Starting at the window length guarantees a full
    // window after the trigger, and the first match is the most recent crossing. Without a match
    // the newest window is shown untriggered.
    int a = l;
    for (int candidate = l; candidate < e; ++candidate)
        if (sampleAt (w - candidate - 1) < 0.0f && sampleAt (w - candidate) >= 0.0f)
        {
            a = candidate;
            break;
        }
    lastTrigger = a;
    // Advancing first means the oldest slot in a full ring is the one overwritten.
    newest = (newest + 1) % traceCount;
    auto& t = traces[(size_t) newest];
    t.resize ((size_t) d);
    for (int j = 0; j < d; ++j)
    {
        // Column j averages its share of the window. With 960 samples over 400 columns, column 1
        // runs from 2 up to but not including 4. When there are more columns than samples, the
        // minimum of one sample avoids a division by zero.
        const int o = (int) ((double) j / d * l);
        const int end = juce::jmax (o + 1, (int) ((double) (j + 1) / d * l));
        double sum = 0.0;
        for (int k = o; k < end; ++k)
            sum += sampleAt (w - a + k);
        t[(size_t) j] = (float) (sum / (end - o));
    }
    filled = juce::jmin (filled + 1, traceCount);
    repaint();
}

void ScopeDisplay::paint (juce::Graphics& g)
{
    const auto tone = dim::findTone (this);
    const float w = (float) getWidth(), h = (float) getHeight();
    {
        juce::ColourGradient gradient (juce::Colour (0xFFF1F2F4), 0.0f, 0.0f, juce::Colour (0xFFFBFBFC), 0.0f, h,
                                       false);
        g.setGradientFill (dim::toneGradient (tone, gradient));
        g.fillRoundedRectangle (getLocalBounds().toFloat(), 2.0f);
        g.setColour (dim::toneColour (tone, juce::Colour (0xFF97999F)));
        g.drawRoundedRectangle ({ 0.5f, 0.5f, juce::jmax (w - 1.0f, 0.0f), juce::jmax (h - 1.0f, 0.0f) }, 2.0f, 1.0f);
    }
    const auto plot = getPlotArea();
    const float c = plot.getY() + plot.getHeight() / 2.0f;
    // Full scale reaches the plot's top and bottom edges, and louder samples are clipped there.
    auto yOf = [&] (float v) { return c - plot.getHeight() * juce::jlimit (-1.0f, 1.0f, v) * 0.5f; };

    g.setColour (dim::toneColour (tone, panel::withAlphaFactor (gridColour, 0.55f)));
    g.fillRect (juce::Rectangle<float> (plot.getX(), (float) juce::roundToInt (c), plot.getWidth(), 1.0f));
    g.setColour (dim::toneColour (tone, panel::withAlphaFactor (gridColour, 0.3f)));
    // Half amplitude is about -6 dB, which is why these lines carry the -6 labels.
    for (float v : { 0.5f, -0.5f })
        g.fillRect (juce::Rectangle<float> (plot.getX(), yOf (v), plot.getWidth(), 1.0f));
    for (int i = 1; i <= 3; ++i)
        g.fillRect (juce::Rectangle<float> ((float) juce::roundToInt (plot.getX() + (float) i * plot.getWidth() / 4.0f),
                                            plot.getY(), 1.0f, plot.getHeight()));

    // Runs from oldest to newest so the current trace ends up on top.
    for (int n = filled - 1; n >= 0; --n)
    {
        const auto& t = trace (n);
        if (t.size() < 2)
            continue;
        juce::Path path;
        for (size_t i = 0; i < t.size(); ++i)
        {
            const juce::Point<float> p (plot.getX() + (float) i * plot.getWidth() / (float) (t.size() - 1), yOf (t[i]));
            if (i == 0)
                path.startNewSubPath (p);
            else
                path.lineTo (p);
        }
        float alpha = 1.0f;
        if (n > 0)
        {
            // Age 1 gives a base of 0.9 and an alpha of about 0.41. From age 10 the base is no
            // longer positive and the trace is invisible; the check also keeps pow away from a
            // negative base, which would give NaN.
            const float base = 1.0f - 0.1f * (float) n;
            alpha = base > 0.0f ? 0.05f + 0.42f * std::pow (base, 1.4f) : 0.0f;
        }
        g.setColour (dim::toneColour (tone, n == 0 ? inkColour : panel::withAlphaFactor (inkColour, alpha)));
        g.strokePath (path, juce::PathStrokeType (n == 0 ? 1.4f : 1.0f, juce::PathStrokeType::curved,
                                                  juce::PathStrokeType::rounded));
    }

    const auto font = defaultLabelFont();
    g.setFont (font);
    g.setColour (dim::toneColour (tone, inkColour));
    const float fh = font.getHeight();
    const float boxW = plot.getX() - 5.0f;
    auto level = [&] (const juce::String& text, float top)
    {
        g.drawText (text, juce::Rectangle<float> (2.0f, top, juce::jmax (0.0f, boxW), fh),
                    juce::Justification::centredRight, false);
    };
    level ("0 dB", plot.getY() - 1.0f);
    level ("-6", c - plot.getHeight() / 4.0f - fh / 2.0f);
    level ("0", c - fh / 2.0f);
    level ("-6", c + plot.getHeight() / 4.0f - fh / 2.0f);
    level ("0 dB", plot.getBottom() + 1.0f - fh);
    for (int j = 0; j < 3; ++j)
    {
        // The labels 0, 10 and 20 ms match the 20 ms window at its left edge, middle and right
        // edge.
        const juce::String text = juce::String (j * 10) + " ms";
        const float bw = measureTextWidth (font, text) + 2.0f;
        const float x = plot.getX() + (float) j * plot.getWidth() / 2.0f;
        // Centres the label on its time but keeps the outer two inside the plot; the inner jmax
        // keeps the limits in order when the label is wider than the plot.
        const float left = juce::jlimit (plot.getX(), juce::jmax (plot.getX(), plot.getRight() - bw), x - bw / 2.0f);
        g.drawText (text, juce::Rectangle<float> (left, plot.getBottom() + 1.0f, bw, fh + 1.0f),
                    juce::Justification::centred, false);
    }
}
} // namespace granular
