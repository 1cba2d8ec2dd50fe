/*
 * Draws the grain window scope from a view pulled out of a feed once per paint. A timer asks for
 * repaints; paint sets the plot geometry, then calls refreshTables, which caches window tables and
 * edge positions. The value methods read those caches and add vary, ripple and steps for each
 * point, and levelToY turns the result into a pixel row. Everything after refreshTables, the two
 * text lines included, relies on the same stored view, so one frame is consistent in itself.
 */
#include "displays/WindowScope.h"

#include "lookandfeel/Dim.h"
#include "lookandfeel/TextMeasure.h"
#include "panels/PanelDrawing.h"
#include "platform/TextSymbols.h"

#include <cmath>

namespace granular
{
namespace
{
const juce::Colour ink { 0xFF5C626E };
const juce::Colour accent { 0xFFFF9A3C };
constexpr int grainCapacity = 320;

const char* const typeNames[8] { "HANN", "TUKEY", "GAUSSIAN", "DECAY", "RAMP", "SINC", "SWELL", "BOUNCE" };
const char* const syncNames[10] { "1/4", "1/4T", "1/8", "1/8T", "1/16", "1/16T", "1/32", "1/32T", "1/64", "1/64T" };

// A view whose non-finite fields read as the empty-feed values, so nothing
// broken reaches the window maths or a path.
core::WindowView sanitised (core::WindowView v)
{
    const core::WindowView d {};
    auto fix = [] (float& f, float fallback)
    {
        if (! std::isfinite (f))
            f = fallback;
    };
    fix (v.shape, d.shape);
    fix (v.warp, d.warp);
    fix (v.attackMs, d.attackMs);
    fix (v.rise, d.rise);
    fix (v.fall, d.fall);
    fix (v.vary, d.vary);
    fix (v.morph, d.morph);
    fix (v.grainMs, d.grainMs);
    fix (v.morphShape, d.morphShape);
    fix (v.shapeShown, d.shapeShown);
    fix (v.ripple, d.ripple);
    fix (v.ring, d.ring);
    fix (v.rippleCycles, d.rippleCycles);
    fix (v.noteRatio, d.noteRatio);
    fix (v.rippleRate, d.rippleRate);
    fix (v.alternateSkew, d.alternateSkew);
    return v;
}

float readTable (const std::array<float, kWindowTableSize>& table, float x)
{
    // The index stops at 1023 so that i + 1 stays within the table: x = 1 gives position 1024, i =
    // 1023 and f = 1, which returns entry 1024 exactly.
    const float position = 1024.0f * panel::limitLow (x, 0.0f, 1.0f);
    const int i = juce::jmin ((int) position, 1023);
    const float f = position - (float) i;
    return table[(size_t) i] + (table[(size_t) i + 1] - table[(size_t) i]) * f;
}

// Compares just the fields that go into the tables. The attack counts as on or off, because its
// length is applied later in edgesFor; vary, ripple and steps are also applied at read time. The
// exact comparison needs sanitised views: a NaN differs from itself and would force a rebuild on
// every frame.
bool sameShaping (const core::WindowView& a, const core::WindowView& b)
{
    return a.windowType == b.windowType && a.shape == b.shape && a.warp == b.warp
           && (a.attackMs > 0.0f) == (b.attackMs > 0.0f) && a.rise == b.rise && a.fall == b.fall && a.morph == b.morph
           && a.grainMs == b.grainMs && a.morphShape == b.morphShape && a.ring == b.ring
           && a.alternateSkew == b.alternateSkew;
}
} // namespace

WindowScope::WindowScope (WindowFeed window, GrainFeed grain)
    : windowFeed (std::move (window))
    , grainFeed (std::move (grain))
    , grains ((size_t) grainCapacity)
{
    setInterceptsMouseClicks (false, false);
    startTimer (33);
}

WindowScope::~WindowScope() { stopTimer(); }

void WindowScope::timerCallback()
{
    if (isVisible() && isShowing())
        repaint();
}

// Replaces the view on each call but rebuilds the tables only when sameShaping fails. A new field
// that alters a table must be added to that comparison, or the scope keeps showing the old curve.
void WindowScope::refreshTables()
{
    view = sanitised (windowFeed ? windowFeed() : core::WindowView {});
    // tablesBuilt forces the first build even when the first view equals the default builtView.
    if (! tablesBuilt || ! sameShaping (view, builtView))
    {
        const int t = juce::jlimit (0, 7, view.windowType);
        auto m =
            makeWindowModifiers (view.windowType, view.warp, view.attackMs > 0.0f, view.rise, view.fall, view.morph);
        if (m.morphType >= 0)
            m.morphParam = view.morphShape;
        // The view's ring reaches the table only when type 5 is the window itself or a morph
        // partner with a non-zero amount.
        if (view.ring > 0.0f && (t == 5 || (m.morphAmount > 0.0f && m.morphType == 5)))
            m.ring = view.ring;
        sincRing = m.ring;
        const bool tukey = t == 1 || (m.morphAmount > 0.0f && m.morphType == 1);
        // These minimums are members because edgesFor needs them on later frames that skip the
        // rebuild.
        minAttackMs = tukey ? 3.0f : 0.5f;
        minReleaseMs = tukey ? 3.0f : 2.0f;
        const float grain = juce::jmax (view.grainMs, 1.0f);
        m.limitSkew (t, view.shape, grain, minAttackMs, minReleaseMs);
        m.computeEdgeStretch (t, view.shape, grain, minAttackMs, minReleaseMs);
        fillWindowTable (windowTable.data(), t, view.shape, m, 0.0f);
        measureWindowTable (tableMeasure, windowTable.data(), windowEdgePoints (t, view.shape, 0.0f, m));

        // Starts from the edges measured in the table. For a small non-zero minimum edge fraction,
        // below 0.03, they are replaced by edges computed with that fraction, provided both pairs
        // lie strictly between 0 and 1.
        edgeCache = { tableMeasure.edgePoints[0], tableMeasure.edgePoints[1] };
        const int u = m.morphAmount > 0.0f ? m.morphType : -1;
        const float f = minimumEdgeFraction (t == 3 || u == 3, t == 7 || u == 7, t == 6 || u == 6, grain);
        if (f > 0.0f && f < 0.03f)
        {
            const auto e = windowEdgePoints (t, view.shape, f, m);
            const float a = tableMeasure.edgePoints[0], r = tableMeasure.edgePoints[1];
            if (e.first > 0.0f && e.second < 1.0f && a > 0.0f && a < 1.0f && r > 0.0f && r < 1.0f)
                edgeCache = { e.first, e.second };
        }

        // A negative skew means there is no alternate window. The table then keeps its old
        // contents, and paint skips it by the same test.
        if (view.alternateSkew >= 0.0f)
        {
            auto alt = m;
            alt.skew = juce::jlimit (0.001f, 0.999f, view.alternateSkew);
            // Morph, rise and fall need the full fill with modifiers; without them the simpler
            // skewed fill is enough.
            if (alt.morphAmount > 0.0f || alt.rise != 0.0f || alt.fall != 0.0f)
                fillWindowTable (alternateTable.data(), t, view.shape, alt, 0.0f);
            else
                fillSkewedWindowTable (alternateTable.data(), t, view.shape, view.alternateSkew);
        }
        builtView = view;
        tablesBuilt = true;
        ++builds;
    }
    // Worked out on every call, outside the rebuild, because ripple and steps can change while the
    // tables stay valid.
    signedDisplay = view.ring > 0.0f && (view.ripple > 0.0f || sincRing > 0.0f);
    textured = view.ripple > 0.0f || view.steps > 0;
}

// Returns where the attack starts and where it ends, as fractions of the grain, for vary offset o.
// A first value of -1 means there is no separate start. A set attack time takes precedence over
// warp, and with neither warp nor vary the cached edge is used as it is.
std::pair<float, float> WindowScope::edgesFor (float o) const
{
    const float grain = juce::jmax (view.grainMs, 1.0f);
    if (view.attackMs > 0.0f)
        return ringWindowEdges (tableMeasure, grain, view.attackMs, view.vary, o, minReleaseMs);
    if (view.vary > 0.0f || view.warp != 0.0f)
        return { -1.0f,
                 ringEdgeFraction ({ edgeCache[0], edgeCache[1] }, grain, view.vary, o, minAttackMs, minReleaseMs) };
    return { -1.0f, edgeCache[0] };
}

float WindowScope::tableValue (float x, float o) const
{
    const float a = tableMeasure.edgePoints[0];
    const float n = tableMeasure.attackStart;
    const auto [k, p] = edgesFor (o);
    // Edges at 0 or 1 would divide by zero below, and with a == p and no attack start the mapping
    // would change nothing.
    if (a > 0.0f && a < 1.0f && p > 0.0f && p < 1.0f && (a != p || k >= 0.0f))
    {
        // Three straight pieces map 0..k to 0..n, k..p to n..a and p..1 to a..1. With k = 0.2, p =
        // 0.6, n = 0.1 and a = 0.5, x = 0.4 reads the table at 0.3.
        if (k > 0.0f && p > k && n > 0.0f && a > n)
        {
            if (x <= k)
                x = x / k * n;
            else if (x <= p)
                x = n + (x - k) / (p - k) * (a - n);
            else
                x = a + (x - p) / (1.0f - p) * (1.0f - a);
        }
        else
        {
            x = x <= p ? x / p * a : a + (x - p) / (1.0f - p) * (1.0f - a);
        }
        x = juce::jmin (x, 1.0f);
    }
    return readTable (windowTable, x);
}

float WindowScope::rippleValue (float x, float o) const
{
    const float v = tableValue (x, o);
    const float r = view.ripple;
    if (r <= 0.0f)
        return v;
    const float a = tableMeasure.edgePoints[0];
    float c = edgesFor (o).second;
    // Moves the ripple centre from the attack edge to the middle between the two measured edges,
    // scaled like the release side in tableValue. With edges 0.25 and 0.75 and the attack edge
    // moved to 0.4, c becomes 0.6.
    if (a > 0.0f && a < 1.0f)
        c += (1.0f - c) / (1.0f - a) * (tableMeasure.edgePoints[1] - a) * 0.5f;
    const float h = juce::jmax (view.rippleCycles, 0.0f);
    const float w = view.drift != 0 ? smoothValueNoise (6031841u, ((double) (x - c) * 2.0 + 2.0) * h)
                                    : std::cos (juce::MathConstants<float>::twoPi * h * (x - c));
    // At w = 1 the factor is 1 for any ring, so ripple peaks touch the plain window. At w = -1 it
    // is 1 - r - r * ring: full ripple dips to 0 without ring and to -1 with ring at 1.
    return v * (1.0f - r + r * ((1.0f + view.ring) * w + (1.0f - view.ring)) / 2.0f);
}

float WindowScope::valueAt (float x, float o) const
{
    if (! textured)
        return tableValue (x, o);
    if (view.steps <= 0)
        return rippleValue (x, o);
    const int s = view.steps;
    // The cap puts x = 1 into the last step instead of one past it.
    const int k = juce::jmin ((int) ((float) s * panel::limitLow (x, 0.0f, 1.0f)), s - 1);
    float sum = 0.0f;
    for (int i = 0; i < 8; ++i)
    {
        // Averages eight evenly spaced points inside step k, so every x in the step gets the same
        // level. With 4 steps, x = 0.3 falls in step 1 and samples from 0.265625 to 0.484375.
        const float phase = (float) (((double) k + 0.0625 + 0.125 * i) / s);
        sum += view.ripple > 0.0f ? rippleValue (phase, o) : tableValue (phase, o);
    }
    return sum / 8.0f;
}

// Needs plotY and plotH from paint. With plotY 20 and plotH 100, level 1 lands on 20 in both
// modes, while level 0 lands on 120 normally and on 70 when signed. Levels may overshoot by 5
// percent.
float WindowScope::levelToY (float v) const
{
    if (signedDisplay)
        return plotY + plotH / 2.0f - plotH / 2.0f * panel::limitLow (v, -1.05f, 1.05f);
    return plotY + plotH - plotH * panel::limitLow (v, 0.0f, 1.05f);
}

juce::String WindowScope::percentText (float x) { return juce::String (juce::roundToInt (100.0f * x)) + "%"; }

juce::String WindowScope::curveText (float x)
{
    // Rounding comes before the sign is looked at, so 0.004 reads 0 rather than LOG 0%; -0.25
    // reads EXP 25%.
    const int n = juce::roundToInt (100.0f * std::abs (x));
    if (n == 0)
        return "0";
    return (x >= 0.0f ? "LOG " : "EXP ") + juce::String (n) + "%";
}

juce::String WindowScope::headerText() const
{
    const auto dot = "  " + platform::middleDot() + "  ";
    const int t = juce::jlimit (0, 7, view.windowType);
    juce::String text = typeNames[t];
    // The morph partner is the next type in the list, and the last one wraps round to the first.
    if (view.morph > 0.0f)
        text << " > " << typeNames[(t + 1) % 8] << " " << percentText (view.morph);
    text << dot << "SHAPE " << (view.hard != 0 ? juce::String ("HARD") : percentText (view.shapeShown));
    if (view.ripple > 0.0f)
    {
        text << dot << "RIPPLE " << percentText (view.ripple) << (view.drift != 0 ? " DRIFT" : " SINE") << dot
             << "RATE ";
        if (view.rateMode == 1)
            text << platform::timesSign() << juce::String (view.noteRatio, 2) << " NOTE";
        else if (view.rateMode == 2)
            text << syncNames[juce::jlimit (0, 9, view.syncDivision)] << " SYNC";
        else
        {
            const float rate = view.rippleRate;
            text << (rate < 10.0f && std::abs (rate - std::round (rate)) > 0.05f ? juce::String (rate, 1)
                                                                                 : juce::String ((double) rate, 0));
        }
    }
    if (signedDisplay)
        text << dot << "RING " << percentText (view.ring);
    if (view.steps > 0)
        text << dot << "STEPS " << view.steps;
    return text;
}

juce::String WindowScope::footerText() const
{
    const auto dot = "  " + platform::middleDot() + "  ";
    juce::String text;
    // Attack replaces warp in the text just as it does in edgesFor.
    if (view.attackMs > 0.0f)
    {
        const float a = juce::jmax (view.attackMs, 2.0f);
        text << "ATTACK " << (view.attackMs < 10.0f ? juce::String (a, 1) : juce::String ((double) a, 0)) << " MS";
    }
    else
    {
        text << "WARP " << percentText (view.warp);
    }
    text << dot << "RISE " << curveText (view.rise) << dot << "FALL " << curveText (view.fall) << dot << "VARY "
         << percentText (view.vary);
    if (view.vary > 0.0f)
        text << (view.varyMode == 1 ? " ROUND" : " RANDOM");
    return text;
}

void WindowScope::paint (juce::Graphics& g)
{
    const float W = (float) getWidth(), H = (float) getHeight();
    if (W < 40.0f || H < 24.0f)
        return;
    const auto tone = dim::findTone (this);
    auto colour = [&] (juce::Colour c, float alpha) { return dim::toneColour (tone, c.withAlpha (alpha)); };
    panel::drawScopeFrame (g, tone, W, H);

    const auto font = defaultLabelFont();
    const float r = font.getHeight() + 4.0f;
    // Height goes to the header row first, then the footer, and the plot gets what is left. With H
    // = 100 and r = 16, the plot starts at 24 and is 52 high, and the footer starts at 80. The
    // clamps keep a short component from producing negative heights.
    const float inner = juce::jmax (H - 8.0f, 0.0f);
    const float top = juce::jmin (r, inner);
    const float rest = inner - top;
    const float bottom = juce::jmin (r, rest);
    plotY = top + 8.0f;
    const float plotW = juce::jmax (W - 24.0f, 0.0f);
    plotH = juce::jmax (rest - bottom - 8.0f, 0.0f);
    const float footerY = top + 4.0f + rest - bottom;

    // Must come before the first levelToY or valueAt call, which depend on signedDisplay, textured
    // and the tables.
    refreshTables();

    g.setColour (colour (ink, 0.16f));
    for (int i = 1; i <= 3; ++i)
        g.fillRect ((float) (int) (12.0f + (float) i * plotW / 4.0f), plotY, 1.0f, plotH);
    g.setColour (colour (ink, 0.28f));
    g.fillRect (12.0f, (float) (int) levelToY (0.0f), plotW, 1.0f);
    g.setColour (colour (ink, 0.12f));
    g.fillRect (12.0f, (float) (int) plotY, plotW, 1.0f);

    // Ripple and steps have finer detail than the plain curve, so they get three points per pixel:
    // a 300 pixel plot uses 901 points instead of 301.
    const int N = juce::jmax (32, (int) ((textured ? 3.0f : 1.0f) * plotW));
    auto point = [&] (float x, float v) { return juce::Point<float> (12.0f + x * plotW, levelToY (v)); };

    // The band runs left to right along the highest of the three vary offsets, then back along the
    // lowest, which closes it into one fillable shape.
    if (view.vary > 0.0f)
    {
        juce::Path band;
        for (int j = 0; j <= N; ++j)
        {
            const float x = (float) j / (float) N;
            const auto p = point (x, juce::jmax (valueAt (x, 0.0f), valueAt (x, 1.0f), valueAt (x, -1.0f)));
            if (j == 0)
                band.startNewSubPath (p);
            else
                band.lineTo (p);
        }
        for (int j = N; j >= 0; --j)
        {
            const float x = (float) j / (float) N;
            band.lineTo (point (x, juce::jmin (valueAt (x, 0.0f), valueAt (x, 1.0f), valueAt (x, -1.0f))));
        }
        band.closeSubPath();
        g.setColour (colour (ink, 0.18f));
        g.fillPath (band);
    }

    // The fill is closed down to the zero level, while the curve stays open so that its stroke
    // does not trace the baseline.
    juce::Path curve, fill;
    fill.startNewSubPath (point (0.0f, 0.0f));
    for (int j = 0; j <= N; ++j)
    {
        const float x = (float) j / (float) N;
        const auto p = point (x, valueAt (x, 0.0f));
        fill.lineTo (p);
        if (j == 0)
            curve.startNewSubPath (p);
        else
            curve.lineTo (p);
    }
    fill.lineTo (point (1.0f, 0.0f));
    fill.closeSubPath();
    g.setColour (colour (ink, 0.1f));
    g.fillPath (fill);
    g.setColour (colour (ink, 1.0f));
    g.strokePath (curve, juce::PathStrokeType (1.8f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));

    alternateShown = view.alternateSkew >= 0.0f;
    if (alternateShown)
    {
        juce::Path alt;
        for (int j = 0; j <= N; ++j)
        {
            const float x = (float) j / (float) N;
            // Read straight from its table, so vary, ripple and steps do not show in this curve.
            const auto p = point (x, readTable (alternateTable, x));
            if (j == 0)
                alt.startNewSubPath (p);
            else
                alt.lineTo (p);
        }
        g.setColour (colour (ink, 0.45f));
        g.strokePath (alt, juce::PathStrokeType (1.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }

    if (view.attackMs > 0.0f)
    {
        g.setColour (colour (accent, 1.0f));
        g.fillRect ((float) (int) (12.0f + plotW * edgesFor (0.0f).second), plotY + plotH - 6.0f, 1.0f, 6.0f);
    }

    int n = 0;
    // The buffer holds grainCapacity entries from construction on; limiting the returned count
    // keeps the loop inside it.
    if (grainFeed)
        n = juce::jlimit (0, grainCapacity, grainFeed (grains.data(), grainCapacity));
    for (int i = 0; i < n; ++i)
    {
        const auto& grain = grains[(size_t) i];
        const float x = 12.0f + plotW * panel::limitLow (grain.windowPhase, 0.0f, 1.0f);
        const float y = levelToY (grain.level);
        g.setColour (colour (grain.poolSet == 0 ? accent : ink, 0.85f));
        g.fillEllipse (x - 2.5f, y - 2.5f, 5.0f, 5.0f);
    }
    grainsDrawn = n;

    g.setFont (font);
    g.setColour (colour (ink, 1.0f));
    // Leaves 90 pixels on the right for the grain length drawn next on the same row.
    g.drawFittedText (headerText(), { 12, 4, juce::jmax (juce::roundToInt (plotW) - 90, 0), juce::roundToInt (top) },
                      juce::Justification::centredLeft, 1, 0.8f);
    g.drawText ("GRAIN " + juce::String (juce::roundToInt (view.grainMs)) + " MS",
                juce::Rectangle<float> (12.0f, 4.0f, plotW, top), juce::Justification::centredRight, true);
    g.drawFittedText (footerText(),
                      { 12, juce::roundToInt (footerY), juce::roundToInt (plotW), juce::roundToInt (bottom) },
                      juce::Justification::centredLeft, 1, 0.8f);
}
} // namespace granular
