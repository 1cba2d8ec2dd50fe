/*
 * Draws a scrolling trace of an envelope's level, with its settings as text above and the time
 * scale and state below. While the component is visible, a 33 ms timer calls tick, which rereads
 * the parameters, stores one timed level in a ring buffer and asks for a repaint. Painting works
 * from that stored state and takes the tempo from its feed. The span chosen by windowSeconds
 * scales both the grid and the trace, so the two stay aligned, with the newest sample at the right
 * edge.
 */
#include "panels/EnvelopeDisplay.h"

#include "core/ModulationState.h"
#include "lookandfeel/Dim.h"
#include "lookandfeel/TextMeasure.h"
#include "panels/PanelDrawing.h"
#include "platform/TextSymbols.h"

#include <cmath>
#include <vector>

namespace granular
{
namespace
{
const juce::Colour guide { 0xFFB2B6BE };
const juce::Colour ink { 0xFF5C626E };
const juce::Colour accent { 0xFFFF9A3C };
const juce::Colour textColour { 0xFF8E949E };

// Indexed by syncDivision, which readSettings limits to 0..21. The order has to match
// core::noteDivisionBeats, because windowSeconds looks up the beat length there with the same
// index.
const char* const divisionNames[22] { "4/1",  "2/1",  "1/1",   "1/2",  "1/4",   "1/8",  "1/16", "1/32",
                                      "2/1.", "4/1T", "1/1.",  "2/1T", "1/2.",  "1/1T", "1/4.", "1/2T",
                                      "1/8.", "1/4T", "1/16.", "1/8T", "1/32.", "1/16T" };

// Whole values print without decimals, others with two: 2.0 gives "2" and 1.5 gives "1.50". The
// tolerance absorbs rounding error left by a division.
juce::String number (double v)
{
    return std::abs (v - std::round (v)) < 1e-9 ? juce::String ((int) std::round (v)) : juce::String (v, 2);
}

// Rounds each share on its own, so shares shown together need not add up to 100: three equal
// thirds read 33, 33 and 33.
juce::String percent (double x) { return juce::String (juce::roundToInt (100.0 * x)); }
} // namespace

EnvelopeDisplay::EnvelopeDisplay (juce::AudioProcessorValueTreeState& state, std::function<float()> level,
                                  std::function<bool()> running, ParamIds paramIds)
    : parameters (state)
    , ids (std::move (paramIds))
    , levelFeed (std::move (level))
    , runningFeed (std::move (running))
{
    // Needs parameters and ids to be set already. It gives the text methods and paint real values
    // before the first tick.
    settings = readSettings();
}

EnvelopeDisplay::~EnvelopeDisplay() { stopTimer(); }

// Index 1 selects the second envelope and every other index the first. The list fills ParamIds by
// position, so its order must follow the order of the fields.
EnvelopeDisplay::ParamIds EnvelopeDisplay::paramIdsFor (int index)
{
    const juce::String p = index == 1 ? "cloudEnv2" : "cloudEnv";
    return { p + "AttackMs", p + "DecayMs", p + "Sustain", p + "ReleaseMs", p + "Curve", p + "Loop",
             p + "Enabled",  p + "Source",  p + "Band",    p + "Trigger",   p + "Sync",  p + "SyncDivision" };
}

void EnvelopeDisplay::setTempoFeed (std::function<double()> feed) { tempoFeed = std::move (feed); }

// An empty id yields the fallback, so an envelope may lack some of the parameters. The
// whole-number limits let windowSeconds and modeText index their tables without further checks.
EnvelopeDisplay::Settings EnvelopeDisplay::readSettings() const
{
    Settings s;
    auto read = [this] (const juce::String& id, float fallback)
    { return id.isEmpty() ? fallback : panel::rawValue (parameters, id, fallback); };
    // NaN fails v == v and becomes lo. The first limit comes before the cast because converting a
    // float outside int's range is undefined; the cast then drops the fraction, so 3.9 becomes 3.
    auto whole = [] (float v, int lo, int hi)
    { return v == v ? juce::jlimit (lo, hi, (int) juce::jlimit (-1.0e9f, 1.0e9f, v)) : lo; };
    s.attackMs = panel::limitLow (read (ids.attack, 300.0f), 10.0f, 8000.0f);
    s.decayMs = panel::limitLow (read (ids.decay, 800.0f), 10.0f, 8000.0f);
    s.sustain = panel::limitLow (read (ids.sustain, 0.7f), 0.0f, 1.0f);
    s.releaseMs = panel::limitLow (read (ids.release, 500.0f), 10.0f, 8000.0f);
    s.curve = panel::limitLow (read (ids.curve, 0.0f), -1.0f, 1.0f);
    s.loop = read (ids.loop, 0.0f) > 0.5f;
    s.enabled = read (ids.enabled, 0.0f) > 0.5f;
    s.source = whole (read (ids.source, 0.0f), 0, 5);
    s.band = whole (read (ids.band, 0.0f), 0, 3);
    s.trigger = whole (read (ids.trigger, 0.0f), 0, 6);
    s.sync = read (ids.sync, 0.0f) > 0.5f;
    s.syncDivision = whole (read (ids.syncDivision, 4.0f), 0, 21);
    return s;
}

void EnvelopeDisplay::visibilityChanged()
{
    if (isVisible())
    {
        // Starts an empty trace. Samples kept from before the component was hidden would otherwise
        // be joined to the new ones by a straight line across the gap.
        writeIndex = 0;
        count = 0;
        startTimer (33);
    }
    else
    {
        stopTimer();
    }
}

void EnvelopeDisplay::timerCallback() { tick (juce::Time::getMillisecondCounterHiRes()); }

void EnvelopeDisplay::tick (double nowMs)
{
    // Without an area no sample is taken, and the settings stay as they were.
    if (getWidth() < 1 || getHeight() < 1)
        return;
    settings = readSettings();
    const float level = levelFeed ? panel::limitLow (levelFeed(), 0.0f, 1.0f) : 0.0f;
    // An empty running feed counts as running, while an empty level feed reads as 0.
    latestRunning = runningFeed ? runningFeed() : true;
    // writeIndex points at the newest sample, not at the next free place. The first sample after a
    // reset lands on 0; once the buffer is full, each new one replaces the oldest.
    writeIndex = count > 0 ? (writeIndex + 1) % (int) history.size() : 0;
    history[(size_t) writeIndex] = { nowMs, level };
    count = juce::jmin (count + 1, (int) history.size());
    // Paint measures ages from this time instead of the clock, so a repaint between two ticks does
    // not shift the trace.
    latestTimeMs = nowMs;
    latestLevel = level;
    repaint();
}

double EnvelopeDisplay::tempo() const
{
    if (! tempoFeed)
        return 120.0;
    return panel::limitLow (tempoFeed(), 20.0, 300.0);
}

double EnvelopeDisplay::windowSeconds() const
{
    const auto& s = settings;
    if (s.source > 0)
        return juce::jlimit (2.0, 60.0, ((double) s.attackMs + s.releaseMs) * 0.002);
    if (s.sync)
    {
        const double p = juce::jmax ((double) core::noteDivisionBeats[s.syncDivision] * 60.0 / tempo(), 0.001);
        // Takes whole division periods, at least two and enough to fill one second: p = 0.3 s
        // needs four, so 1.2 s. The small subtraction stops rounding error from adding a period
        // when 1 / p is already whole. The 60 s cap can cut a period short: p = 48 s gives 60, not
        // 96.
        return juce::jmin (juce::jmax (std::ceil (1.0 / p - 1e-9), 2.0) * p, 60.0);
    }
    return juce::jlimit (1.0, 60.0, ((double) s.attackMs + s.decayMs + s.releaseMs) * 0.002);
}

// Picks the smallest step whose lines are at least 28 pixels apart. With a 1 s window at 120 bpm
// and 200 pixels, 0.25 beats gives 25 pixels and 0.5 gives 50, so 0.5 is chosen.
double EnvelopeDisplay::gridStepBeats (float plotWidth) const
{
    const double bpm = tempo();
    const double window = windowSeconds();
    for (const double step : { 0.125, 0.25, 0.5, 1.0, 2.0, 4.0, 8.0, 16.0 })
        if (step * 60.0 / (window * bpm) * plotWidth >= 28.0)
            return step;
    return 16.0;
}

// Counts four beats to a bar: 8 reads "2 BARS", 1 reads "1 BEAT" and 0.125 reads "1/8 BEAT".
juce::String EnvelopeDisplay::gridStepText (double s)
{
    if (s >= 4.0)
        return number (s / 4.0) + (std::abs (s / 4.0 - 1.0) < 1e-9 ? " BAR" : " BARS");
    if (s >= 1.0)
        return number (s) + (std::abs (s - 1.0) < 1e-9 ? " BEAT" : " BEATS");
    return "1/" + juce::String (juce::roundToInt (1.0 / s)) + " BEAT";
}

juce::String EnvelopeDisplay::formatTime (double ms)
{
    if (ms >= 1000.0)
        return juce::String (ms / 1000.0, 2) + " s";
    return juce::String (juce::roundToInt (ms)) + " ms";
}

juce::String EnvelopeDisplay::stageSummaryText() const
{
    const auto& s = settings;
    const juce::String c = s.curve != 0.0f ? "   C " + juce::String (s.curve, 2) : juce::String();
    // When the envelope follows a source, the sustain setting is shown as its sensitivity and
    // decay is left out.
    if (s.source > 0)
        return "A " + formatTime (s.attackMs) + "   R " + formatTime (s.releaseMs) + "   SENSITIVITY "
               + percent (s.sustain) + " %" + c;
    if (s.sync)
    {
        // In sync the stage times act as proportions, so they are shown as shares of their sum:
        // 300, 800 and 500 ms read 19, 50 and 31 %.
        const double sum = (double) s.attackMs + s.decayMs + s.releaseMs;
        return "A " + percent (s.attackMs / sum) + " %" + "   D " + percent (s.decayMs / sum) + " %" + "   S "
               + percent (s.sustain) + " %" + "   R " + percent (s.releaseMs / sum) + " %" + c;
    }
    return "A " + formatTime (s.attackMs) + "   D " + formatTime (s.decayMs) + "   S " + percent (s.sustain) + " %"
           + "   R " + formatTime (s.releaseMs) + c;
}

// The first matching case wins: following a source, then a trigger from the other envelope, then a
// track trigger, then sync or loop. The division is appended to the trigger texts too.
juce::String EnvelopeDisplay::modeText() const
{
    const auto& s = settings;
    const auto dot = "  " + platform::middleDot() + "  ";
    if (s.source > 0)
    {
        static const char* const sources[] { "OWN", "TRACK 1", "TRACK 2", "TRACK 3", "TRACK 4" };
        static const char* const bands[] { "", "  LOW", "  MID", "  HIGH" };
        // Source is 1..5 here, hence the offset: source 3 with band 1 reads "FOLLOW TRACK 2  LOW".
        return juce::String ("FOLLOW ") + sources[s.source - 1] + bands[s.band];
    }
    const juce::String d = s.sync ? dot + divisionNames[s.syncDivision] : juce::String();
    if (s.trigger == 5 || s.trigger == 6)
    {
        // The trigger id tells which envelope this is, so the literal must stay equal to what
        // paramIdsFor(1) builds. The number shown is the other envelope's.
        const bool second = ids.trigger == "cloudEnv2Trigger";
        const juce::String n = second ? "1" : "2";
        juce::String text = "TRIGGER ENV " + n + (s.trigger == 5 ? " PEAK" : " END");
        const auto other = paramIdsFor (second ? 0 : 1);
        // Read directly from the parameters, since settings holds only this envelope's values.
        // Being off takes precedence over following.
        if (panel::rawValue (parameters, other.enabled) < 0.5f)
            text << dot << "ENV " << n << " OFF";
        else if (panel::rawValue (parameters, other.source) > 0.5f)
            text << dot << "ENV " << n << " FOLLOWS";
        return text + d;
    }
    if (s.trigger >= 1)
        return "TRIGGER TRACK " + juce::String (s.trigger) + d;
    if (s.sync)
        return juce::String (s.loop ? "LOOP" : "SYNC") + d;
    return s.loop ? "LOOP" : "GATED";
}

void EnvelopeDisplay::paint (juce::Graphics& g)
{
    const float w = (float) getWidth(), h = (float) getHeight();
    if (w < 40.0f || h < 24.0f)
        return;
    const auto tone = dim::findTone (this);
    panel::drawScopeFrame (g, tone, w, h);

    const bool off = ! settings.enabled;
    const bool stopped = ! off && ! latestRunning;
    // Scales the alpha of every colour made by the lambda below, so anything new drawn in the plot
    // should take its colour from there to dim along with the rest.
    const float d = off ? 0.45f : (stopped ? 0.7f : 1.0f);
    auto colour = [&] (juce::Colour c, float alpha)
    { return dim::toneColour (tone, panel::withAlphaFactor (c, alpha * d)); };

    const auto font = defaultLabelFont();
    const float t = font.getHeight() + 4.0f;
    // Shares out the height inside 4 pixel margins: header first, then footer, then the plot with
    // a 4 pixel gap on either side. With h = 100 and t = 16 the plot is 52 high, from 24 to 76.
    const float a = juce::jmax (h - 8.0f, 0.0f);
    const float header = juce::jmin (a, t);
    const float footer = juce::jmin (a - header, t);
    const float ph = juce::jmax (a - header - footer - 8.0f, 0.0f);
    if (ph < 8.0f)
        return;
    const float pw = juce::jmax (w - 24.0f, 0.0f);
    const float y0 = header + 8.0f;
    const float yb = y0 + ph;
    const double window = windowSeconds();
    const double bpm = tempo();
    const bool beatGrid = settings.sync && settings.source <= 0;

    g.setColour (colour (guide, 0.55f));
    g.fillRect (12.0f, (float) (int) yb, pw, 1.0f);
    g.setColour (colour (guide, 0.3f));
    g.fillRect (12.0f, (float) (int) y0, pw, 1.0f);

    if (beatGrid)
    {
        const double s = gridStepBeats (pw);
        // The small subtraction drops a line that would fall on the left edge. A window of 2 beats
        // with a step of 0.5 draws three lines, not four. They are counted back from the right
        // edge, so they stay still while the trace moves.
        const double beats = window * bpm / 60.0 - 0.000001;
        for (int k = 1; k * s < beats; ++k)
            g.fillRect ((float) (int) ((1.0 - k * s * 60.0 / (window * bpm)) * pw + 12.0), y0, 1.0f, ph);
    }
    else
    {
        for (int i = 1; i <= 3; ++i)
            g.fillRect ((float) (int) (i * 0.25f * pw + 12.0f), y0, 1.0f, ph);
    }

    // Skipped when following, where sustain is a sensitivity and not a level.
    if (settings.source <= 0 && pw > 0.0f)
    {
        g.setColour (colour (guide, 0.6f));
        g.fillRect (12.0f, (float) (int) (yb - ph * juce::jlimit (0.0f, 1.0f, settings.sustain)), pw, 1.0f);
    }

    if (count > 0 || off)
    {
        std::vector<juce::Point<float>> points;
        if (off)
        {
            points = { { 0.0f, 0.0f }, { 1.0f, 0.0f } };
        }
        else
        {
            const double span = window * 1000.0;
            const double start = latestTimeMs - span;
            // Counts back from the newest sample, k = 0. Adding the size before the remainder
            // keeps the index from going negative.
            auto sampleAt = [this] (int k) -> const Sample&
            { return history[(size_t) ((writeIndex - k + (int) history.size()) % (int) history.size())]; };
            // Finds the newest sample at or before the left edge and interpolates towards the next
            // newer one, so the trace meets the edge. With the edge at 1000 ms, 0.2 at 990 and 0.5
            // at 1020 give 0.3. If no sample is that old, the trace starts further right.
            for (int k = 0; k < count; ++k)
            {
                const auto& s = sampleAt (k);
                if (s.timeMs <= start)
                {
                    float level = s.level;
                    if (k > 0)
                    {
                        const auto& newer = sampleAt (k - 1);
                        const double f =
                            newer.timeMs == s.timeMs ? 1.0 : (start - s.timeMs) / (newer.timeMs - s.timeMs);
                        level = (float) (s.level + (newer.level - s.level) * f);
                    }
                    if (level >= 0.0f)
                        points.push_back ({ 0.0f, level });
                    break;
                }
            }
            // Runs from oldest to newest so that x rises along the path.
            for (int k = count - 1; k >= 0; --k)
            {
                const auto& s = sampleAt (k);
                const double age = latestTimeMs - s.timeMs;
                if (age <= span)
                    points.push_back ({ (float) (1.0 - age * 0.001 / window), s.level });
            }
        }

        if (! points.empty())
        {
            juce::Path line;
            for (size_t i = 0; i < points.size(); ++i)
            {
                const juce::Point<float> p (12.0f + pw * points[i].x, yb - ph * juce::jlimit (0.0f, 1.0f, points[i].y));
                if (i == 0)
                    line.startNewSubPath (p);
                else
                    line.lineTo (p);
            }
            // Only the copy is closed down to the baseline; the line stays open, so the strokes do
            // not outline the bottom and sides.
            juce::Path fill (line);
            fill.lineTo (12.0f + pw * points.back().x, yb);
            fill.lineTo (12.0f + pw * points.front().x, yb);
            fill.closeSubPath();
            g.setColour (colour (ink, 0.1f));
            g.fillPath (fill);
            g.setColour (colour (ink, 0.18f));
            g.strokePath (line,
                          juce::PathStrokeType (5.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
            g.setColour (colour (ink, 1.0f));
            g.strokePath (line,
                          juce::PathStrokeType (1.8f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
        }
    }

    if (settings.enabled)
    {
        const float y = yb - ph * juce::jlimit (0.0f, 1.0f, latestLevel);
        const float x = pw + 12.0f;
        g.setColour (colour (accent, 0.35f));
        g.fillEllipse (x - 7.0f, y - 7.0f, 14.0f, 14.0f);
        g.setColour (colour (accent, 1.0f));
        g.fillEllipse (x - 4.0f, y - 4.0f, 8.0f, 8.0f);
        g.setColour (colour (juce::Colours::white, 0.9f));
        g.fillEllipse (x - 1.5f, y - 1.5f, 3.0f, 3.0f);
    }

    g.setFont (font);
    g.setColour (colour (textColour, 1.0f));
    const juce::Rectangle<float> headerRow (12.0f, 4.0f, w - 24.0f, t);
    const auto mode = modeText();
    const auto summary = stageSummaryText();
    g.drawText (mode, headerRow, juce::Justification::centredLeft, false);
    // The summary is left out unless both texts fit with 24 pixels between them; the mode text is
    // drawn regardless.
    if (w - 24.0f >= measureTextWidth (font, mode) + 24.0f + measureTextWidth (font, summary))
        g.drawText (summary, headerRow, juce::Justification::centredRight, false);

    const juce::Rectangle<float> footerRow (12.0f, h - 4.0f - t, w - 24.0f, t);
    g.drawText (beatGrid ? gridStepText (gridStepBeats (pw)) + "  /  DIV" : formatTime (window * 1000.0), footerRow,
                juce::Justification::centredLeft, false);
    g.drawText (off ? juce::String ("OFF") : (stopped ? juce::String ("STOPPED") : juce::String (latestLevel, 2)),
                footerRow, juce::Justification::centredRight, false);
}
} // namespace granular
