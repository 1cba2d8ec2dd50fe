/*
 * Polls an LFO's state and draws its recent course as a scope. Each timer tick runs refresh(),
 * which clamps the feed values into members, then asks for a repaint; paint() works from those
 * members, apart from the rate text and beats per cycle, which it takes from their feeds while
 * drawing. Plot positions run from 0 at the left (oldest) to 1 at the right (now), and time is
 * counted in cycles back from the present phase. Most shapes are recomputed by formula, while
 * shape 3 is read back from a ring of polled values, so it needs regular refresh() calls to have a
 * past.
 */
#include "panels/LfoScope.h"

#include "lookandfeel/Dim.h"
#include "lookandfeel/TextMeasure.h"
#include "panels/PanelDrawing.h"
#include "platform/TextSymbols.h"

#include <algorithm>
#include <cmath>

namespace granular
{
namespace
{
const juce::Colour ink { 0xFF5C626E };
const juce::Colour playhead { 0xFFFF9A3C };
const juce::Colour playheadRing { 0xFF78481C };

// Marks "no previous level". It lies outside the -1 to 1 range of levels, so it cannot be mistaken
// for one.
constexpr float noValue = 9.0f;
// A rate the plot can still hold: far more cycles than pixels.
constexpr double highestRate = 1.0e6;

// Indexed by the shape number, which refresh() clamps to 0..4. The order matters: the code below
// tests shapes 2, 3 and 4 by number.
const char* const shapeNames[5] { "SINE", "TRIANGLE", "SQUARE", "SAMPLE & HOLD", "RAMP" };

// Whole values, within 1e-9, drop the decimals; others get two, so 1.5 becomes 1.50.
juce::String number (double v)
{
    return std::abs (v - std::round (v)) >= 1e-9 ? juce::String (v, 2) : juce::String (v, 0);
}

// An unset feed is allowed and gives the fallback. T is deduced from fallback, lo and hi together,
// so the three must have the same type.
template<typename T, typename Fn>
T readFeed (const Fn& feed, T fallback, T lo, T hi)
{
    return feed ? panel::limitLow ((T) feed(), lo, hi) : fallback;
}
} // namespace

// Keeps a reference to the parameter state, which must outlive this component. Polling starts in
// visibilityChanged(), not here.
LfoScope::LfoScope (juce::AudioProcessorValueTreeState& state, juce::String shapeId, Feeds f)
    : parameters (state)
    , shapeParameterId (std::move (shapeId))
    , feeds (std::move (f))
{
    setInterceptsMouseClicks (false, false);
}

// Stops the timer while the members its callback reads still exist.
LfoScope::~LfoScope() { stopTimer(); }

void LfoScope::visibilityChanged()
{
    if (isVisible())
        startTimer (33);
    else
        stopTimer();
}

void LfoScope::timerCallback()
{
    if (getWidth() < 1 || getHeight() < 1)
        return;
    refresh();
    repaint();
}

// The shape is read first because a change of shape empties the history that the end of this
// method may add to.
void LfoScope::refresh()
{
    if (getWidth() < 1 || getHeight() < 1)
        return;
    // An unknown parameter ID gives null, and the last shape then stays.
    if (auto* raw = parameters.getRawParameterValue (shapeParameterId))
    {
        const int s = juce::jlimit (0, 4, panel::roundHalfAway (raw->load()));
        // Resetting the count is enough to forget old entries, since lookups are relative to
        // historyWrite and bounded by historyCount.
        if (s != shape)
            historyCount = 0;
        shape = s;
    }
    steps = readFeed (feeds.steps, 1, 1, 32);
    smooth = readFeed (feeds.smooth, 0.0f, 0.0f, 1.0f);
    stereoPhase = readFeed (feeds.stereoPhase, 0.0f, 0.0f, 180.0f);
    tilt = readFeed (feeds.tilt, 0.0f, -1.0f, 1.0f);
    // Channel 0 serves the main curve, channel 1 the curve with a stereo offset.
    for (int channel = 0; channel < 2; ++channel)
    {
        auto latch = feeds.stepLatch ? feeds.stepLatch (channel) : lfo::StepLatchView {};
        latch.shape = panel::limitLow (latch.shape, 0, 4);
        latch.stepCount = panel::limitLow (latch.stepCount, 1, 32);
        latch.tilt = panel::limitLow (latch.tilt, -1.0f, 1.0f);
        // The marker must skip the clamp, which would turn 9 into 1, a valid level.
        if (latch.previous != noValue)
            latch.previous = panel::limitLow (latch.previous, -1.0f, 1.0f);
        latch.gridOffset = panel::limitLow (latch.gridOffset, 0.0, 0.999);
        stepLatches[(size_t) channel] = latch;
    }
    startPhase = readFeed (feeds.startPhase, 0.0f, 0.0f, 360.0f);
    const float v = readFeed (feeds.value, 0.0f, -1.0f, 1.0f);
    phase = readFeed (feeds.phase, 0.0f, 0.0f, 1.0f);
    rate = feeds.rate ? panel::limitLow (feeds.rate(), 0.0, highestRate) : 0.0;
    enabled = feeds.enabled ? feeds.enabled() : true;
    running = feeds.running ? feeds.running() : true;
    held = feeds.held ? feeds.held() : false;
    triggerText = feeds.triggerText ? feeds.triggerText() : juce::String();

    // Compares with the value of the previous poll, so value may be overwritten only after this
    // block. An unchanged value adds no entry.
    if (enabled && shape == 3 && (historyCount == 0 || std::abs (v - value) > 1e-9f))
    {
        // Adding 63 modulo 64 steps back by one without going negative: 0, 63, 62 and so on. The
        // newest entry is thus at historyWrite and older ones follow it upwards; once 64 are
        // stored, the oldest is overwritten.
        historyWrite = (historyWrite + 63) % 64;
        history[(size_t) historyWrite] = v;
        historyCount = juce::jmin (historyCount + 1, 64);
    }
    value = v;
}

// At least 2 cycles, or 8 for shape 3; above that, as many cycles as pass in one second. A rate of
// 0.5 shows 2 cycles (4 s), a rate of 5 shows 5 (1 s). Never zero, so callers can divide by it.
double LfoScope::cyclesShown() const noexcept { return juce::jmax ((double) (float) rate, shape == 3 ? 8.0 : 2.0); }

// Level at plot position x, with offset in cycles. The cases go by priority: disabled is flat
// zero, held while running is flat at the present value, then the latched step, then history or
// formula.
float LfoScope::shapeValueAt (float x, double offset) const
{
    if (! enabled)
        return 0.0f;
    if (running && held)
        return value;
    // Cycles before now: with 2 cycles shown, x = 0.75 lies 0.5 cycles back.
    const double back = cyclesShown() * (1.0 - (double) panel::limitLow (x, 0.0f, 1.0f));
    const auto& latch = stepLatches[offset != 0.0 ? 1 : 0];
    if (latch.active)
    {
        const double p = phase - back + offset;
        // The latch holds for the step now playing, not for earlier ones. With 4 steps and phase
        // 0.6 the current step is 2: p = 0.55 gives 2.2, also step 2, and uses the latch, while p
        // = 0.4 gives 1.6, step 1, and falls through to the polled settings.
        if (std::floor (latch.stepCount * (phase + offset)) == std::floor (latch.stepCount * p))
            return lfo::lfoValue (latch.shape, p - std::floor (p), 0.0f, 0.0f, latch.stepCount, smooth, latch.tilt,
                                  latch.previous, latch.gridOffset);
    }
    // p goes negative for past cycles; subtracting its floor wraps it, so -0.3 becomes 0.7. Shape
    // 3 ignores the offset.
    const double p = phase - back + (shape == 3 ? 0.0 : offset);
    const double f = p - std::floor (p);
    if (shape != 3)
        return lfo::lfoValue (shape, f, 0.0f, 0.0f, steps, smooth, tilt, noValue, 0.0);

    // Whole cycles back serve as the history index: p = 0.4 gives 0, the newest entry, and p =
    // -0.3 gives 1.
    const double k = -std::floor (p);
    auto at = [this] (double index)
    {
        // Cycles without an entry read as zero.
        if (index < 0.0 || index >= (double) historyCount)
            return 0.0f;
        return history[(size_t) ((historyWrite + (int) index) % 64)];
    };
    const float newer = at (k);
    const float older = at (k + 1.0);
    // smooth is the part of a cycle spent gliding from the older level: with smooth 0.25 and f 0.1
    // the glide is 40 % done.
    if (smooth > 0.0f && f < smooth)
        return older + (newer - older) * (float) (f / smooth);
    return newer;
}

// Samples n + 1 even positions, then adds a pair of points around each jump so that edges stay
// steep instead of slanting between two samples. Needs n above 0. Points are in plot units, not
// pixels.
std::vector<juce::Point<float>> LfoScope::buildCurve (double offset, int n, float xStart, double cycles) const
{
    std::vector<juce::Point<float>> points;
    points.reserve ((size_t) n + 64);
    for (int i = 0; i <= n; ++i)
    {
        const float x = (float) i / (float) n;
        if (x >= xStart)
            points.push_back ({ x, shapeValueAt (x, offset) });
    }

    int jumps = 0;
    if (enabled && ! (running && held))
    {
        // Distance between jumps in cycles; 0 means none to add, as when smoothing is on.
        double c = 0.0;
        if (smooth <= 0.0f)
        {
            if (steps >= 2)
                c = shape == 3 ? 1.0 : 1.0 / steps;
            else if (shape == 2)
                c = 0.5;
            else if (shape == 3 || shape == 4)
                c = 1.0;
        }
        if (c > 0.0)
        {
            const double o = shape == 3 ? 0.0 : offset;
            const double now = phase + o;
            const double left = now - cycles;
            std::vector<double> origins { 0.0 };
            // Tilt moves the square's second edge, so the two are no longer half a cycle apart.
            // Each edge gets its own origin and repeats once per cycle: a break point of 0.3 gives
            // jumps at 0, 0.3, 1, 1.3.
            if (shape == 2 && steps < 2 && tilt != 0.0f)
            {
                origins.push_back (lfo::tiltBreakPoint (tilt));
                c = 1.0;
            }
            // nothing left of the curve start can show
            const double first = juce::jmax (left, now - cycles * (1.0 - (double) xStart));
            for (const double e : origins)
            {
                // Starts at the first jump not left of the visible part: c = 0.5 and first = -1.3
                // give ceil(-2.6) = -2, so g = -1. The limit of n jumps is shared by all origins
                // and bounds the work at high rates.
                for (double g = e + c * std::ceil ((first - e) / c); g <= now && jumps < n; g += c)
                {
                    const float xj = (float) (1.0 - (now - g) / cycles);
                    // The margins keep both points of the pair inside the drawn range.
                    if (xj > xStart + 0.0001f && xj < 0.9999f)
                    {
                        points.push_back ({ xj, shapeValueAt (xj - 0.0001f, offset) });
                        points.push_back ({ xj, shapeValueAt (xj + 0.0001f, offset) });
                        ++jumps;
                    }
                }
            }
        }
    }
    // Holds the count of the latest call, which is the stereo curve's when paint() draws one.
    lastJumpPoints = 2 * jumps;
    // The jump pairs were appended after the even samples, and the path needs its points from left
    // to right.
    std::stable_sort (points.begin(), points.end(), [] (auto a, auto b) { return a.x < b.x; });
    return points;
}

// Counts 4 beats to a bar: 6 gives 1.50 BARS, 0.25 gives 1/4 BEAT. b must be above zero.
juce::String LfoScope::beatsText (double b)
{
    if (b >= 4.0)
        return number (b / 4.0) + (std::abs (b / 4.0 - 1.0) < 1e-9 ? " BAR" : " BARS");
    if (b >= 1.0)
        return number (b) + (std::abs (b - 1.0) < 1e-9 ? " BEAT" : " BEATS");
    return "1/" + juce::String (juce::roundToInt (1.0 / b)) + " BEAT";
}

// The window is measured in beats when synced, otherwise in seconds. A missing, zero or non-finite
// beats feed selects seconds.
LfoScope::TimeGrid LfoScope::buildTimeGrid (float plotW) const
{
    TimeGrid grid;
    const double beatsPerCycle = feeds.beatsPerCycle ? feeds.beatsPerCycle() : 0.0;
    grid.synced = beatsPerCycle > 0.0 && std::isfinite (beatsPerCycle);
    const double cycles = cyclesShown();
    grid.windowLength = grid.synced ? cycles * beatsPerCycle : (rate > 0.0 ? cycles / rate : 0.0);
    // The negated test also catches NaN. The grid then goes back without lines or label.
    if (! (grid.windowLength > 0.0) || ! std::isfinite (grid.windowLength))
    {
        grid.windowLength = 0.0;
        return grid;
    }
    static const std::vector<double> beatSteps { 0.125, 0.25, 0.5, 1, 2, 4, 8, 16 };
    static const std::vector<double> secondSteps { 0.005, 0.01, 0.02, 0.05, 0.1, 0.2, 0.5, 1, 2, 5, 10 };
    const auto& candidates = grid.synced ? beatSteps : secondSteps;
    double major = candidates.back();
    // Takes the finest step whose lines are at least 44 pixels apart, or the coarsest if none
    // fits. For 440 pixels and 4 s, 0.2 s gives 22 and 0.5 s gives 55, so 0.5 s wins.
    for (const double c : candidates)
        if (plotW * c / grid.windowLength >= 44.0)
        {
            major = c;
            break;
        }
    grid.subdivisions = 1;
    // Minor ticks need 16 pixels: 55 / 5 = 11 is too tight, 55 / 2 = 27.5 fits, so the minor step
    // is 0.25 s.
    for (const int d : grid.synced ? std::vector<int> { 4, 2, 1 } : std::vector<int> { 5, 2, 1 })
        if (plotW * (major / d) / grid.windowLength >= 16.0)
        {
            grid.subdivisions = d;
            break;
        }
    grid.minorStep = major / grid.subdivisions;
    if (grid.synced)
        grid.label = beatsText (major);
    else if (major >= 1.0)
        grid.label = number (major) + " s";
    else
        grid.label = (major < 0.01 ? juce::String (major * 1000.0, 1) : juce::String (major * 1000.0, 0)) + " ms";
    grid.label << "  /  DIV";

    // The small addition keeps a line that falls exactly on the left edge from being lost to
    // rounding.
    const int last = (int) std::floor (grid.windowLength / grid.minorStep + 1e-6);
    // Counts back from the right edge, so the lines stand still while the curve moves.
    for (int k = 0; k <= last; ++k)
    {
        const double f = 1.0 - k * grid.minorStep / grid.windowLength;
        if (f < -0.0001 || f > 1.0001)
            continue;
        (k % grid.subdivisions == 0 ? grid.majorLines : grid.minorTicks).push_back ((float) f);
    }
    return grid;
}

void LfoScope::paint (juce::Graphics& g)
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
    // Screen y grows downwards, hence the minus: level +1 lands half the plot height above the
    // centre line.
    auto toScreen = [&] (juce::Point<float> p)
    { return juce::Point<float> (12.0f + p.x * plotW, centreY - p.y * plotH / 2.0f); };

    const float a = ! enabled ? 0.45f : (! running ? 0.7f : 1.0f);
    auto colour = [&] (juce::Colour c, float f) { return dim::toneColour (tone, panel::withAlphaFactor (c, f)); };

    TimeGrid grid;
    const bool gridShown = plotW >= 40.0f && rate > 0.0;
    if (gridShown)
    {
        grid = buildTimeGrid (plotW);
        g.setColour (colour (ink, 0.7f * a));
        for (const float f : grid.majorLines)
            if (f > 0.004f && f < 0.996f)
                g.fillRect ((float) (int) (12.0f + f * plotW), plotY, 1.0f, plotH);
        for (const float f : grid.minorTicks)
            if (f > 0.004f && f < 0.996f)
                g.fillRect ((float) (int) (12.0f + f * plotW), centreY - 3.0f, 1.0f, 6.0f);
    }

    g.setColour (colour (ink, 0.85f * a));
    g.fillRect (12.0f, (float) (int) centreY, plotW, 1.0f);

    const double cycles = cyclesShown();
    float xStart = 0.0f;
    if (enabled && ! (running && held) && shape == 3)
    {
        const double v = ((double) historyCount - phase) / cycles;
        xStart = v > 1.0 ? 0.0f : (float) juce::jmin (1.0 - v, 1.0);
    }
    // About one sample per pixel.
    const int n = juce::jmax (16, (int) plotW);
    auto pathOf = [&] (const std::vector<juce::Point<float>>& points)
    {
        juce::Path path;
        for (size_t i = 0; i < points.size(); ++i)
        {
            const auto p = toScreen (points[i]);
            if (i == 0)
                path.startNewSubPath (p);
            else
                path.lineTo (p);
        }
        return path;
    };

    const auto main = pathOf (buildCurve (0.0, n, xStart, cycles));
    if (! main.isEmpty() && ! g.getClipBounds().isEmpty())
    {
        g.setColour (colour (ink, a));
        g.strokePath (main, juce::PathStrokeType (1.8f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }

    // Shape 3 is left out because it ignores the offset, so a second curve would cover the first.
    // Degrees become cycles: 90 gives 0.25.
    if (enabled && ! (running && held) && shape != 3 && stereoPhase > 0.0f)
    {
        const auto stereo = pathOf (buildCurve (stereoPhase / 360.0, n, xStart, cycles));
        juce::Path dashed;
        const float dashes[] { 4.0f, 3.0f };
        // The dashed stroke is an outline of the dashes, so it is filled rather than stroked.
        juce::PathStrokeType (1.0f, juce::PathStrokeType::curved, juce::PathStrokeType::butt)
            .createDashedStroke (dashed, stereo, dashes, 2);
        g.setColour (colour (ink, 0.7f * a));
        g.fillPath (dashed);
    }

    if (enabled)
    {
        // Uses the curve's own level at x = 1 instead of the polled value, so the dot sits on the
        // end of the main curve.
        const auto p = toScreen ({ 1.0f, shapeValueAt (1.0f, 0.0) });
        g.setColour (colour (playhead, a));
        g.fillEllipse (p.x - 4.5f, p.y - 4.5f, 9.0f, 9.0f);
        g.setColour (colour (playheadRing, a));
        g.drawEllipse (p.x - 4.5f, p.y - 4.5f, 9.0f, 9.0f, 1.5f);
    }

    const auto dot = "  " + platform::middleDot() + "  ";
    juce::String head = shapeNames[shape];
    if (steps >= 2 && shape != 3)
        head << dot << steps << " STEPS";
    // A trigger text takes the place of HOLD.
    if (triggerText.isNotEmpty())
        head << dot << triggerText;
    else if (enabled && running && held)
        head << dot << "HOLD";
    if (startPhase > 0.0f)
        head << dot << panel::roundHalfAway (startPhase) << platform::degreeSign();
    // A tilt that rounds to 0 % is not shown. Negative numbers bring their own sign, so only the
    // plus is added.
    const int t = juce::roundToInt (100.0f * tilt);
    if (shape != 3 && t != 0)
        head << dot << "TILT " << (t > 0 ? "+" : "") << t << " %";

    g.setFont (defaultLabelFont());
    g.setColour (colour (ink, a));
    const juce::Rectangle<float> header (12.0f, 4.0f, W - 24.0f, panel::scopeCaptionHeight);
    const juce::Rectangle<float> footer (12.0f, H - 4.0f - panel::scopeCaptionHeight, W - 24.0f,
                                         panel::scopeCaptionHeight);
    g.drawText (head, header, juce::Justification::centredLeft, false);
    if (feeds.rateText)
        g.drawText (feeds.rateText(), header, juce::Justification::centredRight, false);
    // A zero rate has no period, and the test also avoids dividing by zero.
    if (rate > 0.0)
    {
        const juce::String period =
            1.0 / rate >= 1.0 ? juce::String (1.0 / rate, 2) + " s" : juce::String (1000.0 / rate, 0) + " ms";
        g.drawText (period, footer, juce::Justification::centredLeft, false);
    }
    if (gridShown && grid.windowLength > 0.0 && grid.label.isNotEmpty())
        g.drawText (grid.label, footer, juce::Justification::centred, false);
    // OFF takes precedence over STOPPED; the signed value appears only while the LFO is enabled
    // and running.
    if (! enabled || ! running)
    {
        g.drawText (! enabled ? "OFF" : "STOPPED", footer, juce::Justification::centredRight, false);
    }
    else
    {
        g.setColour (colour (playheadRing, a));
        g.drawText ((value >= 0.0f ? "+" : "") + juce::String (value, 2), footer, juce::Justification::centredRight,
                    false);
    }
}
} // namespace granular
