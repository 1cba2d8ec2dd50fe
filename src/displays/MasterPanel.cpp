/*
 * Shows and edits nine level strips (four tracks, master, four sends) beside peak, gain-reduction
 * and loudness readouts. On each tick the timer pulls the feeds, applies the meter fall, gathers
 * what is shown into one array and repaints only where it differs from the array last shown. The
 * layout computes every rectangle once, and painting and hit testing both read those same
 * rectangles, so what is drawn is what can be clicked. A press picks a strip, opens a parameter
 * gesture where there is a parameter, and writes a value; the drag goes on writing and the release
 * closes the gesture. Strip values are read back from their source at the next paint and not kept
 * here.
 */
#include "displays/MasterPanel.h"

#include "lookandfeel/Dim.h"
#include "lookandfeel/TextMeasure.h"
#include "panels/PanelDrawing.h"
#include "params/ParameterNames.h"
#include "platform/FontShim.h"

#include <cmath>

namespace granular
{
namespace
{
const juce::Colour inkColour { 0xFF24262C };
// Used in place of a parameter id when learning or removing the mapping that follows the last
// touched control.
const juce::String lastTouchedTarget { "@lastTouched" };
// The order fixes the strip index used throughout: 0 to 3 are tracks, 4 is the master, 5 to 8 are
// the sends. Both name tables must keep it.
const char* const stripNames[MasterPanel::numStrips] { "T1",     "T2",     "T3",     "T4",    "MST",
                                                       "SEND 1", "SEND 2", "SEND 3", "SEND 4" };
const char* const shortNames[MasterPanel::numStrips] { "T1", "T2", "T3", "T4", "MST", "S1", "S2", "S3", "S4" };

// Takes up to `size` from the start of a remaining span.
int take (int& position, int& rest, int size)
{
    // Once the span runs out the later takes get less and then nothing: with 10 left, a request
    // for 13 gets 10 and the next gets 0. A negative size also takes 0, so a row that is too
    // narrow loses its right-hand items first.
    const int got = juce::jlimit (0, juce::jmax (0, rest), size);
    const int at = position;
    position += got;
    rest -= got;
    juce::ignoreUnused (at);
    return got;
}

// Halves go away from zero, so -14.26 becomes -14.3. The loudness figures are compared in this
// form, which keeps changes too small to show from causing a repaint.
float roundTenth (float v) noexcept { return (float) panel::roundHalfAway ((double) v * 10.0) / 10.0f; }
} // namespace

// The floor is -100 dB. Zero, negative and NaN gains all fail the test and land there, so the
// logarithm never sees them.
float gainToDecibels (float gain) noexcept
{
    return gain > 0.0f ? juce::jmax (-100.0f, 20.0f * std::log10 (gain)) : -100.0f;
}

MasterPanel::MasterPanel (TrackFeeds f, juce::AudioProcessorValueTreeState& state)
    : trackFeeds (std::move (f))
    , parameters (state)
{
    startTimer (33);
}

// Stopped before the members go, since the callback reads them.
MasterPanel::~MasterPanel() { stopTimer(); }

namespace
{
constexpr const char* sendIds[4] { "busSend1Db", "busSend2Db", "busSend3Db", "busSend4Db" };
// Sends 1 to 3 by their number, anything else the fourth.
const char* sendId (int send) noexcept { return sendIds[send >= 0 && send < 3 ? send : 3]; }
} // namespace

juce::String MasterPanel::sendParameterId (int send) { return sendId (send); }

// Tracks come from the feed, which reads as 0 dB when it is empty; master and sends come from the
// parameters. Any index outside 0 to 4 is treated as a send, and sendId turns unknown sends into
// the fourth.
float MasterPanel::getStripValue (int i) const
{
    if (i >= 0 && i < 4)
        return trackFeeds.trackVolumeDb ? trackFeeds.trackVolumeDb (i) : 0.0f;
    if (i == 4)
        return reads ("masterGainDb", 0.0f);
    return reads (sendId (i - 5), -60.0f);
}

// Tracks and master use the fader curve, sends a straight line from -60 to 0 dB: -30 dB gives (-30
// + 60) / 60 = 0.5. Sends outside that range stop at the ends.
float MasterPanel::stripPosition (int i, float v) noexcept
{
    if (i < 5)
        return fader::positionFromDecibels (v);
    return v < -60.0f ? 0.0f : (juce::jmin (v, 0.0f) + 60.0f) / 60.0f;
}

// Null for a track that is not the active one, as only the active track's volume has a parameter
// here, so callers must check. For tracks the result serves only to bracket a drag in a gesture;
// the value itself goes through the setTrackVolumeDb feed.
juce::RangedAudioParameter* MasterPanel::getStripParameter (int i) const
{
    auto& state = parameters;
    const int active = juce::jlimit (0, 3, trackFeeds.activeTrack ? trackFeeds.activeTrack() : 0);
    if (i >= 0 && i < 4)
        return i == active ? state.getParameter ("mainCloudVolumeDb") : nullptr;
    if (i == 4)
        return state.getParameter ("masterGainDb");
    if (i > 4 && i < numStrips)
        return state.getParameter (sendParameterId (i - 5));
    return nullptr;
}

// Takes a position, 0 at the bottom and 1 at the top, and turns it into decibels with the inverse
// of stripPosition. Mouse positions beyond the groove arrive here unclamped.
void MasterPanel::setStripValue (int i, float p)
{
    const float a = juce::jmin (p, 1.0f);
    if (i >= 0 && i < 5)
    {
        // Asking for p >= 0 rather than p < 0 sends a NaN to the bottom along with the negative
        // positions.
        const float db = fader::decibelsFromPosition (p >= 0.0f ? a : 0.0f);
        if (i == 4)
        {
            if (auto* parameter = getStripParameter (4))
                parameter->setValueNotifyingHost (parameter->convertTo0to1 (db));
        }
        else
        {
            if (trackFeeds.setTrackVolumeDb)
                trackFeeds.setTrackVolumeDb (i, db);
        }
        return;
    }
    if (i > 4 && i < numStrips)
        if (auto* parameter = getStripParameter (i))
        {
            // The lowest 3 % of a send's travel is a catch zone for its minimum, where the header
            // reads "off". Above it the line is straight: 0.5 gives 0.5 * 60 - 60 = -30 dB, and
            // 0.03 gives -60 rather than -58.2.
            const float db = (p >= 0.0f && a > 0.03f) ? a * 60.0f - 60.0f : -60.0f;
            parameter->setValueNotifyingHost (
                parameter->convertTo0to1 (parameter->getNormalisableRange().snapToLegalValue (db)));
        }
}

// The thumb's centre runs from the groove's bottom edge at 0 to its top edge at 1, so at either
// end half the thumb hangs over. The send grooves are inset for this and stripAt widens its hit
// area by the same half.
juce::Rectangle<float> MasterPanel::thumbRect (int i, float p) const
{
    const auto g = stripTrack[(size_t) juce::jlimit (0, 8, i)];
    // In short grooves the thumb shrinks to half the groove, but not below 5 pixels: a fader
    // groove of 20 gets a thumb of 10 instead of 14, one of 8 gets 5.
    const float h = juce::jmin (i < 5 ? 14.0f : 10.0f, juce::jmax (g.getHeight() / 2.0f, 5.0f));
    const float w = i < 5 ? 11.0f : stripSlot[(size_t) juce::jlimit (0, 8, i)].getWidth();
    const float cx = g.getX() + g.getWidth() / 2.0f;
    // The centre is rounded to a whole pixel, so the thumb moves in pixel steps.
    const float cy =
        (float) panel::roundHalfAway (g.getY() + g.getHeight() - g.getHeight() * juce::jlimit (0.0f, 1.0f, p));
    return { cx - w / 2.0f, cy - h / 2.0f, w, h };
}

// An empty feed counts as silence, no reduction or no loudness. The work runs in a fixed order:
// read, let the meters fall, compare with what is shown, then repaint.
void MasterPanel::timerCallback()
{
    const float limiterMax = feeds.takeLimiterReductionMax ? feeds.takeLimiterReductionMax() : 0.0f;
    const float totalMax = feeds.takeTotalReductionMax ? feeds.takeTotalReductionMax() : 0.0f;
    auto read = [] (const std::function<float()>& feed, float none) { return feed ? feed() : none; };
    const float peakLeft = read (trackFeeds.takeTruePeakLeft, 0.0f);
    const float peaks[2] { peakLeft, read (trackFeeds.takeTruePeakRight, 0.0f) };
    // Reductions up to 0.05 dB count as none and leave the peak meters alone.
    const float limiter = limiterMax > 0.05f ? limiterMax : 0.0f;
    float* meters[2] { &peakLeftDb, &peakRightDb };
    for (int c = 0; c < 2; ++c)
    {
        // -200 marks silence and stands apart from the -100 dB floor of a real reading. Zero, tiny
        // and non-finite peaks all become silence before the logarithm.
        float level = peaks[c] <= 0.00001f || ! std::isfinite (peaks[c])
                          ? -200.0f
                          : juce::jmax (20.0f * std::log10 (peaks[c]), -100.0f);
        // The limiter's reduction is added back on top of the peak: a peak of 1.0 is 0 dB, and
        // with 3 dB of reduction the meter reads +3. Silence is left out, or it would turn into a
        // level of its own.
        if (level > -200.0f)
            level += limiter;
        float& meter = *meters[c];
        // Rises at once and falls by two thirds of a decibel per tick, which is 20 dB a second at
        // 30 ticks a second.
        meter = level >= meter ? level : juce::jmax (meter - 0.6666667f, level);
        // A meter that has fallen to the floor jumps to the silence mark and then stays put, so it
        // stops asking for repaints.
        if (meter <= -100.0f)
            meter = -200.0f;
    }
    // An infinite reading would never fall again, since taking a step off infinity leaves
    // infinity.
    const float total = std::isfinite (totalMax) ? totalMax : 0.0f;
    reductionDb = total >= reductionDb ? total : juce::jmax (reductionDb - 0.6666667f, total);
    // Ends the fall at a true zero, at which paint leaves the bar out.
    if (reductionDb < 0.05f)
        reductionDb = 0.0f;
    shortTermLufs = read (trackFeeds.shortTermLufs, -200.0f);
    integratedLufs = read (trackFeeds.integratedLufs, -200.0f);

    // changedArea relies on these slots: 0 and 1 hold the peaks, 2 the reduction, 3 and 4 the
    // loudness figures, 5 to 13 the strips.
    std::array<float, 14> values { peakLeftDb, peakRightDb, reductionDb, roundTenth (shortTermLufs),
                                   roundTenth (integratedLufs) };
    for (int i = 0; i < numStrips; ++i)
        values[(size_t) (5 + i)] = getStripValue (i);
    // Everything the paint shows is in values or the focused strip (the look
    // and the layout repaint on their own), so a still panel paints nothing.
    const bool refocused = focusedStrip != shownFocusedStrip;
    // A new focus changes the header text and the colour of two names without changing a value, so
    // it has to be tracked on its own.
    bool differs = forceRepaint || refocused;
    // Written as "not within the tolerance" so that a NaN on either side counts as a change; a
    // plain greater-than would miss it.
    for (size_t i = 0; i < values.size() && ! differs; ++i)
        differs = ! (std::abs (values[i] - shown[i]) <= 0.0001f);
    if (differs)
    {
        // Must come before shown is overwritten, because changedArea compares the new values with
        // the old ones.
        const auto area = forceRepaint || refocused ? juce::Rectangle<int>() : changedArea (values);
        shown = values;
        shownFocusedStrip = focusedStrip;
        forceRepaint = false;
        if (area.isEmpty())
            repaint();
        else
            repaint (area);
    }
}

// The meters move every tick while anything plays, the strips only when
// touched: when only meters or loudness figures moved, only they are redrawn.
// Empty: everything.
juce::Rectangle<int> MasterPanel::changedArea (const std::array<float, 14>& values) const
{
    // Tests the slots from `from` up to but not including `to`, with the same NaN-proof comparison
    // as the timer.
    auto moved = [&] (size_t from, size_t to)
    {
        for (auto i = from; i < to; ++i)
            if (! (std::abs (values[i] - shown[i]) <= 0.0001f))
                return true;
        return false;
    };
    // A moved strip can alter its thumb and the header readout, which lie far apart, so the whole
    // panel is redrawn.
    if (moved (5, values.size()))
        return {};
    juce::Rectangle<int> area;
    // The three meters are redrawn as one block. The outward rounding and 2 extra pixels cover
    // edges that fall between whole pixels.
    if (moved (0, 3))
        area = meterL.getUnion (meterR).getUnion (grMeter).getSmallestIntegerContainer().expanded (2);
    if (moved (3, 5))
        area = area.isEmpty() ? loudnessRect.expanded (2) : area.getUnion (loudnessRect.expanded (2));
    return area.getIntersection (getLocalBounds());
}

// Works upwards from the bottom: dynamics, space, then what is left for the master, with gaps of
// 3. At height 400 and knobExtent 60 both lower sections are 86 high, at y 314 and 225, and the
// master gets 222. When height is short the master shrinks first.
void MasterPanel::resized()
{
    const int W = getWidth(), H = getHeight();
    const int secH = juce::jmax (0, knobExtent) + 26;
    int rest = H;
    {
        const int h = juce::jmin (rest, secH);
        dynamicsSection = { 0, H - h, W, h };
        rest -= h;
        rest -= juce::jmin (rest, 3);
        const int s = juce::jmin (rest, secH);
        spaceSection = { 0, rest - s, W, s };
        rest -= s;
        rest -= juce::jmin (rest, 3);
        masterSection = { 0, 0, W, rest };
    }
    // 22 pixels are kept for the title and 4 below the knobs, which together make the 26 added to
    // the section height above.
    dynamicsKnobArea = { 12, dynamicsSection.getY() + 22, juce::jmax (0, W - 24),
                         dynamicsSection.getHeight() > 22 ? juce::jmax (0, dynamicsSection.getHeight() - 26) : 0 };

    // SPACE
    const int spaceTop = spaceSection.getY() + 22;
    const int cH = spaceSection.getHeight() > 22 ? juce::jmax (0, spaceSection.getHeight() - 26) : 0;
    const int cW = juce::jmax (0, W - 24);
    // Room for two knobs, but at least 100 pixels stay with the sends while the width allows. At
    // width 200 and knobWidth 40 the limit is 200 - 124 = 76 rather than 80, and the area starts
    // at x 112.
    const int knobs = juce::jmin (2 * juce::jmax (1, knobWidth), juce::jmax (0, W - 124), cW);
    spaceKnobArea = { W <= 24 ? 12 - knobs : W - 12 - knobs, spaceTop, knobs, cH };
    const int nameH = juce::jmin (cH, 10);
    sendNameRow = juce::Rectangle<int> (12, spaceTop, cW - knobs - juce::jmin (cW - knobs, 4), nameH).toFloat();
    // What is left under the names and a gap of up to 2 becomes the height of the send strips.
    int sendRest = cH - nameH;
    const int sendGap = juce::jmin (juce::jmax (0, sendRest), 2);
    sendRest -= sendGap;
    const int sendTop = spaceTop + nameH + sendGap;
    const int sendH = juce::jmax (0, sendRest);

    // MASTER
    const int titleH = juce::jmin (masterSection.getHeight(), 22);
    int zone = juce::jmax (0, masterSection.getHeight() - titleH - 8);
    // Under 60 pixels the names are dropped and the faders keep the height; paint recognises this
    // by the empty nameRow. With a master section 222 high, zone is 192, the names sit at y 208
    // and the faders run from y 32 for 168 pixels.
    if (zone >= 60)
    {
        nameRow = juce::Rectangle<int> (12, titleH + 4 + zone - 10, cW, 10).toFloat();
        zone -= 10;
        zone -= juce::jmin (zone, 2);
    }
    else
    {
        nameRow = {};
    }
    const int pad = juce::jlimit (0, 6, zone / 6);
    const int faderTop = titleH + 4 + pad;
    const int faderH = juce::jmax (0, zone - 2 * pad);
    // 143 is the full row: five slots of 13, four gaps of 3, the scale's 26 and the meter block's
    // 40. The row is centred when there is room and starts at the left margin when there is not.
    const int left = juce::jlimit (0, cW, (cW - 143) / 2);
    int x = 12 + left;
    int rowRest = cW - left;
    for (int i = 0; i < 5; ++i)
    {
        // Kept before take moves x on to the next item.
        const int slotX = x;
        const int slotW = take (x, rowRest, 13);
        stripSlot[(size_t) i] = juce::Rectangle<int> (slotX, faderTop, slotW, faderH).toFloat();
        stripTrack[(size_t) i] =
            juce::Rectangle<int> (slotX + 2, faderTop, juce::jmax (0, slotW - 4), faderH).toFloat();
        if (i < 4)
            take (x, rowRest, 3);
    }
    {
        const int scaleX = x;
        const int scaleW = take (x, rowRest, 26);
        scaleRect = juce::Rectangle<int> (scaleX, faderTop, scaleW, faderH).toFloat();
        int blockX = x;
        int block = juce::jmin (juce::jmax (0, rowRest), 40);
        int blockRest = block;
        // The 12 is what the meters don't get: two gaps of 3 and the 6 of the reduction meter. A
        // full block of 40 gives (40 - 12) / 2 = 14 per meter, drawn 12 wide. In a block under 12
        // this can go negative, which take and jmax turn into 0.
        const int m = (block - 12) / 2;
        const int lx = blockX + 1;
        meterL = juce::Rectangle<int> (lx, faderTop, juce::jmax (0, juce::jmin (m, block) - 2), faderH).toFloat();
        int cursor = blockX;
        take (cursor, blockRest, juce::jmin (m, block));
        take (cursor, blockRest, 3);
        const int rx = cursor + 1;
        const int rw = take (cursor, blockRest, m);
        meterR = juce::Rectangle<int> (rx, faderTop, juce::jmax (0, rw - 2), faderH).toFloat();
        take (cursor, blockRest, 3);
        const int gx = cursor;
        const int gw = take (cursor, blockRest, 6);
        grMeter = juce::Rectangle<int> (gx, faderTop, gw, faderH).toFloat();
    }

    // The loudness text shares the title row, between 58 pixels kept for the title and 62 for the
    // readout.
    const int b = juce::jmax (0, W - 20);
    const int leftPart = juce::jmin (b, 58);
    const int rightPart = juce::jmin (b - leftPart, 62);
    loudnessRect = { 10 + leftPart, masterSection.getY(), b - leftPart - rightPart, 22 };
    // Only the right three fifths react to a click: at width 200 the text spans x 68 to 128 and
    // the reset area starts at 92.
    loudnessResetRect = loudnessRect.withLeft (loudnessRect.getX() + 2 * loudnessRect.getWidth() / 5);

    // The sends stand in the same columns as the tracks, so this must follow the loop that places
    // those. Their grooves are 5 pixels shorter at each end, half a send thumb, which keeps the
    // thumb inside the slot.
    for (int s = 0; s < 4; ++s)
    {
        const auto& slot = stripSlot[(size_t) s];
        const auto& groove = stripTrack[(size_t) s];
        stripSlot[(size_t) (5 + s)] = { slot.getX(), (float) sendTop, slot.getWidth(), (float) sendH };
        stripTrack[(size_t) (5 + s)] = { groove.getX(), (float) sendTop + 5.0f, juce::jmax (0.0f, groove.getWidth()),
                                         (float) juce::jmax (0, sendH - 10) };
    }
    // The next tick then repaints everything, even if no value has moved.
    forceRepaint = true;
}

// focusedStrip indexes the name table directly, so it must stay within 0 to 8.
juce::String MasterPanel::headerText() const
{
    const int i = focusedStrip;
    const float v = getStripValue (i);
    juce::String value;
    // The limits sit just above -60 and -100 so that a value slightly off the minimum through
    // rounding still reads as off or -inf.
    if (i > 4 && v <= -59.99f)
        value = "off";
    else if (i <= 4 && v <= -99.995f)
        value = "-inf dB";
    else
        value = (v > 0.0f ? "+" : "") + juce::String (v, 1) + " dB";
    return juce::String (stripNames[i]) + " " + value;
}

// Below -90 the figure reads as -inf, which includes the -200 used when a feed is empty.
juce::String MasterPanel::loudnessText() const
{
    auto text = [] (float v) { return v < -90.0f ? juce::String ("-inf") : juce::String (v, 1); };
    return "S " + text (shortTermLufs) + "  I " + text (integratedLufs) + " LUFS";
}

// The faders' grooves and thumbs.
void MasterPanel::paintStripThumbs (juce::Graphics& g)
{
    const auto tone = dim::findTone (this);
    auto col = [tone] (juce::Colour c) { return dim::toneColour (tone, c); };
    for (int i = 0; i < numStrips; ++i)
    {
        const auto groove = stripTrack[(size_t) i];
        if (groove.isEmpty())
            continue;
        g.setColour (col (juce::Colour (0xFF737478)));
        g.fillRoundedRectangle (groove, 2.0f);
        g.setColour (col (juce::Colour (0xFF97999F)));
        g.drawRoundedRectangle (groove.reduced (0.5f), 2.0f, 1.0f);
        // The thumb is placed from the value read back, not from the mouse, so it shows what the
        // parameter or feed now holds.
        const auto t = thumbRect (i, stripPosition (i, getStripValue (i)));
        g.setColour (col (juce::Colour ((juce::uint8) 0, 0, 0, (juce::uint8) 56)));
        g.fillRoundedRectangle (t.translated (1.0f, 1.5f), 2.0f);
        juce::ColourGradient body (juce::Colour (0xFF5B5B5B), 0.0f, t.getY(), juce::Colour (0xFF3D3D3D), 0.0f,
                                   t.getBottom(), false);
        g.setGradientFill (dim::toneGradient (tone, body));
        g.fillRoundedRectangle (t, 2.0f);
        g.setColour (col (juce::Colour (0x992A2A2A)));
        g.drawRoundedRectangle (t, 2.0f, 1.0f);
        {
            // The suspension lasts for this block only; the orange line after it is toned again.
            dim::ScopedSuspendToning untoned;
            juce::ColourGradient shine (juce::Colour (0x00FFFFFF), t.getX() + 1.5f, 0.0f, juce::Colour (0x00FFFFFF),
                                        t.getRight() - 1.5f, 0.0f, false);
            shine.addColour (0.3, juce::Colour ((juce::uint8) 255, 255, 255, (juce::uint8) 242));
            shine.addColour (0.7, juce::Colour ((juce::uint8) 255, 255, 255, (juce::uint8) 140));
            g.setGradientFill (shine);
            g.fillRect (juce::Rectangle<float> (t.getX() + 1.5f, t.getY() + 1.0f, t.getWidth() - 3.0f, 1.0f));
        }
        g.setColour (col (juce::Colour (0xFFFF9A3C)));
        g.fillRect (juce::Rectangle<float> (t.getX() + 1.0f, t.getY() + t.getHeight() / 2.0f - 1.0f,
                                            t.getWidth() - 2.0f, 2.0f));
    }
}

// The decibel scale between the faders and the meters.
void MasterPanel::paintScale (juce::Graphics& g)
{
    const auto tone = dim::findTone (this);
    auto col = [tone] (juce::Colour c) { return dim::toneColour (tone, c); };
    if (! scaleRect.isEmpty())
    {
        // Same curve, top and height as the faders, so a mark lines up with the centre of a thumb
        // at that level.
        auto yOf = [this] (float db)
        { return scaleRect.getBottom() - scaleRect.getHeight() * fader::positionFromDecibels (db); };
        g.setColour (col (inkColour));
        // The finer marks appear only if -8 and -10 dB lie at least 3 pixels apart; otherwise they
        // would run together.
        if (yOf (-10.0f) - yOf (-8.0f) >= 3.0f)
            for (float db : { 10.0f, 8.0f, 4.0f, 2.0f, -2.0f, -4.0f, -8.0f, -10.0f, -16.0f, -20.0f, -30.0f, -50.0f })
            {
                g.fillRect (juce::Rectangle<float> (scaleRect.getX() + 1.0f, yOf (db), 2.0f, 1.0f));
                g.fillRect (juce::Rectangle<float> (scaleRect.getRight() - 3.0f, yOf (db), 2.0f, 1.0f));
            }
        for (float db : { 12.0f, 6.0f, 0.0f, -6.0f, -12.0f, -24.0f, -40.0f, -60.0f, -100.0f })
        {
            g.fillRect (juce::Rectangle<float> (scaleRect.getX() + 1.0f, yOf (db), 4.0f, 1.0f));
            g.fillRect (juce::Rectangle<float> (scaleRect.getRight() - 5.0f, yOf (db), 4.0f, 1.0f));
        }
        if (scaleRect.getWidth() >= 48.0f)
        {
            g.setFont (platform::makeFont (7.0f));
            std::vector<float> drawn;
            for (int db : { 0, 12, -100, -12, -24, -40, 6, -6, -60 })
            {
                const float y = yOf ((float) db);
                if (std::any_of (drawn.begin(), drawn.end(), [y] (float o) { return std::abs (o - y) < 9.0f; }))
                    continue;
                drawn.push_back (y);
                const juce::String text = db == -100 ? juce::String ("-inf") : (db > 0 ? "+" : "") + juce::String (db);
                g.drawText (
                    text,
                    juce::Rectangle<float> (scaleRect.getX() + 5.0f, y - 5.0f, scaleRect.getWidth() - 10.0f, 10.0f),
                    juce::Justification::centred, false);
            }
        }
    }
}

void MasterPanel::paint (juce::Graphics& g)
{
    const auto tone = dim::findTone (this);
    auto col = [tone] (juce::Colour c) { return dim::toneColour (tone, c); };
    g.setColour (col (juce::Colour (0xFFD4D4D4)));
    g.fillRoundedRectangle (getLocalBounds().toFloat(), 2.0f);

    g.setColour (col (inkColour));
    g.setFont (platform::makeFont (11.5f, juce::Font::bold, 0.08f));
    const std::pair<juce::Rectangle<int>, const char*> titles[3] { { masterSection, "MASTER" },
                                                                   { spaceSection, "SPACE" },
                                                                   { dynamicsSection, "DYNAMICS" } };
    for (const auto& [s, title] : titles)
        g.drawFittedText (title, s.getX() + 10, s.getY(), s.getWidth() - 20, juce::jmin (s.getHeight(), 22),
                          juce::Justification::centredLeft, 1);

    const auto readout = platform::makeFont (9.0f);
    g.setFont (readout);
    g.drawFittedText (headerText(), 10, masterSection.getY(), juce::jmax (0, getWidth() - 20),
                      juce::jmin (masterSection.getHeight(), 22), juce::Justification::centredRight, 1);
    g.drawFittedText (loudnessText(), loudnessRect, juce::Justification::centred, 1);

    paintStripThumbs (g);

    paintScale (g);

    const juce::Colour meterBack ((juce::uint8) 0x6E, 0x72, 0x7C, (juce::uint8) 46);
    // Both meters are drawn in stacked colour bands, each cut off at the current level.
    for (const auto& [meter, value] :
         { std::pair<juce::Rectangle<float>, float> { meterL, peakLeftDb }, { meterR, peakRightDb } })
    {
        g.setColour (col (meterBack));
        g.fillRoundedRectangle (meter, 1.0f);
        if (value <= -100.0f || meter.isEmpty())
            continue;
        // The init-capture is needed because a C++17 lambda can't capture a structured binding by
        // its name.
        auto yOf = [&meter = meter] (float db)
        { return meter.getBottom() - meter.getHeight() * juce::jlimit (0.0f, 1.0f, fader::positionFromDecibels (db)); };
        const float level = yOf (value);
        const std::tuple<float, float, juce::Colour> bands[3] { { -100.0f, -6.0f, juce::Colour (0xFF6FBF7A) },
                                                                { -6.0f, 0.0f, juce::Colour (0xFFD8C25A) },
                                                                { 0.0f, 12.0f, juce::Colour (0xFFD8503F) } };
        for (const auto& [lo, hi, colour] : bands)
        {
            const float bottom = yOf (lo);
            // y grows downwards, so the larger value is the lower edge. At -3 dB the green band is
            // drawn whole, the yellow one stops at -3, and the red one gets a negative height and
            // is skipped below.
            const float top = juce::jmax (yOf (hi), level);
            if (bottom - top < 0.5f)
                continue;
            g.setColour (col (colour));
            g.fillRect (juce::Rectangle<float> (meter.getX(), top, meter.getWidth(), bottom - top));
        }
    }
    g.setColour (col (meterBack));
    g.fillRoundedRectangle (grMeter, 1.0f);
    if (reductionDb > 0.0f && ! grMeter.isEmpty())
    {
        // The bar hangs from the 0 dB height on the fader curve, so 6 dB of reduction ends level
        // with the scale's -6 mark.
        const float zero = grMeter.getBottom() - grMeter.getHeight() * fader::positionFromDecibels (0.0f);
        const float down = grMeter.getBottom() - grMeter.getHeight() * fader::positionFromDecibels (-reductionDb);
        g.setColour (col (juce::Colour (0xFFE09A3C)));
        g.fillRect (juce::Rectangle<float> (grMeter.getX(), zero, grMeter.getWidth(), juce::jmax (0.0f, down - zero)));
    }

    g.setFont (platform::makeFont (7.5f));
    auto nameColour = [&] (int strip)
    {
        return strip == focusedStrip ? col (juce::Colour ((juce::uint8) 0x3A, 0x3C, 0x42, (juce::uint8) 230))
                                     : col (inkColour);
    };
    if (! nameRow.isEmpty())
    {
        for (int i = 0; i < 5; ++i)
        {
            g.setColour (nameColour (i));
            const auto s = stripSlot[(size_t) i];
            // The text box is 3 pixels wider than the slot on both sides: a 13-pixel slot gives
            // its name 19 pixels.
            g.drawText (
                shortNames[i],
                juce::Rectangle<float> (s.getX() - 3.0f, nameRow.getY(), s.getWidth() + 6.0f, nameRow.getHeight()),
                juce::Justification::centred, false);
        }
        g.setColour (col (inkColour));
        g.drawText ("L", juce::Rectangle<float> (meterL.getX(), nameRow.getY(), meterL.getWidth(), nameRow.getHeight()),
                    juce::Justification::centred, false);
        g.drawText ("R", juce::Rectangle<float> (meterR.getX(), nameRow.getY(), meterR.getWidth(), nameRow.getHeight()),
                    juce::Justification::centred, false);
        g.drawText ("GR",
                    juce::Rectangle<float> (grMeter.getX() - 3.0f, nameRow.getY(), grMeter.getWidth() + 6.0f,
                                            nameRow.getHeight()),
                    juce::Justification::centred, false);
    }
    if (! sendNameRow.isEmpty())
        for (int s = 0; s < 4; ++s)
        {
            g.setColour (nameColour (5 + s));
            const auto slot = stripSlot[(size_t) (5 + s)];
            g.drawText (shortNames[5 + s],
                        juce::Rectangle<float> (slot.getX() - 3.0f, sendNameRow.getY(), slot.getWidth() + 6.0f,
                                                sendNameRow.getHeight()),
                        juce::Justification::centred, false);
        }
}

// Returns the strip under the point, or -1. The test area reaches 5 pixels to each side of the
// groove and half a thumb above and below, so a thumb at its end stop can still be caught.
// Neighbouring areas overlap by 3 pixels at full size, and the lower index wins there.
int MasterPanel::stripAt (juce::Point<float> p) const
{
    for (int i = 0; i < numStrips; ++i)
    {
        const auto g = stripTrack[(size_t) i];
        if (g.isEmpty())
            continue;
        const float half = thumbRect (i, 0.0f).getHeight() / 2.0f;
        const juce::Rectangle<float> hit (g.getX() - 5.0f, g.getY() - half, g.getWidth() + 10.0f,
                                          g.getHeight() + 2.0f * half);
        if (hit.contains (p))
            return i;
    }
    return -1;
}

// The id under which the strip's MIDI mapping is looked up. For tracks the feed supplies it;
// without that feed it is empty.
juce::String MasterPanel::targetId (int strip) const
{
    if (strip == 4)
        return "masterGainDb";
    if (strip > 4)
        return sendParameterId (strip - 5);
    return trackFeeds.trackVolumeTarget ? trackFeeds.trackVolumeTarget (strip) : juce::String();
}

// Searches the 128 controller numbers upwards and stops at the first match, so a target mapped to
// several shows just the lowest. Returns -1 when there is no match or no feed.
int MasterPanel::lowestControllerFor (const juce::String& target) const
{
    for (int cc = 0; cc < 128; ++cc)
        if (trackFeeds.learnedTarget && trackFeeds.learnedTarget (cc) == target)
            return cc;
    return -1;
}

// True only while learning is armed and its target is this one; a missing feed counts as not
// armed.
bool MasterPanel::learnArmedFor (const juce::String& target) const
{
    const bool armed = trackFeeds.learnArmed && trackFeeds.learnArmed();
    return armed && trackFeeds.learnTarget && trackFeeds.learnTarget() == target;
}

// The item numbers 1 to 4 are the cases in onMidiLearnMenuResult and must change together with
// them.
void MasterPanel::buildMidiLearnMenu (juce::PopupMenu& menu, int strip) const
{
    const auto target = targetId (strip);
    const bool armedHere = learnArmedFor (target);
    const bool armedLast = learnArmedFor (lastTouchedTarget);
    const int cc = lowestControllerFor (target);
    const int ccLast = lowestControllerFor (lastTouchedTarget);
    menu.addItem (1, armedHere ? "MIDI Learn (waiting for CC... click to cancel)" : "MIDI Learn", true, armedHere);
    if (cc >= 0)
        menu.addItem (2, "Remove MIDI (CC " + juce::String (cc) + ")");
    // Only master and sends offer the last-touched entries, the same strips that mouseDown reports
    // as last touched.
    if (strip >= 4)
    {
        menu.addItem (
            3, armedLast ? "MIDI Learn: last touched (waiting for CC... click to cancel)" : "MIDI Learn: last touched",
            true, armedLast);
        if (ccLast >= 0)
            menu.addItem (4, "Remove last touched MIDI (CC " + juce::String (ccLast) + ")");
    }
}

// The armed flags are those from when the menu opened, so a click does what the item's text said
// even if learning has ended since. A result outside 1 to 4, such as the 0 of a dismissed menu,
// does nothing.
void MasterPanel::onMidiLearnMenuResult (int result, int strip, bool armedHere, bool armedLast)
{
    const auto target = targetId (strip);
    auto call = [] (const std::function<void (const juce::String&)>& feed, const juce::String& id)
    {
        if (feed)
            feed (id);
    };
    auto cancel = [this]
    {
        if (trackFeeds.cancelLearn)
            trackFeeds.cancelLearn();
    };
    switch (result)
    {
        case 1:
            if (armedHere)
                cancel();
            else
                call (trackFeeds.beginLearn, target);
            break;
        case 2: call (trackFeeds.removeMappings, target); break;
        case 3:
            if (armedLast)
                cancel();
            else
                call (trackFeeds.beginLearn, lastTouchedTarget);
            break;
        case 4: call (trackFeeds.removeMappings, lastTouchedTarget); break;
        default: break;
    }
}

// The loudness reset is tested first and ends the press. On a strip, the left button jumps the
// value to the pointer and starts a drag, while the right button opens the menu and changes no
// value.
void MasterPanel::mouseDown (const juce::MouseEvent& e)
{
    if (loudnessResetRect.contains (e.getPosition()))
    {
        if (trackFeeds.resetLoudness)
            trackFeeds.resetLoudness();
        return;
    }
    const int i = stripAt (e.position);
    if (i < 0)
        return;
    // Reported for either button and before the menu is built.
    if (i >= 4)
        if (trackFeeds.setLastTouched)
            trackFeeds.setLastTouched (targetId (i));
    if (e.mods.isRightButtonDown())
    {
        juce::PopupMenu menu;
        buildMidiLearnMenu (menu, i);
        const auto target = targetId (i);
        const bool armedHere = learnArmedFor (target);
        const bool armedLast = learnArmedFor (lastTouchedTarget);
        // The menu answers later, when the panel may already be gone; the safe pointer is then
        // null and the answer is dropped.
        juce::Component::SafePointer<MasterPanel> safe (this);
        menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (this),
                            [safe, i, armedHere, armedLast] (int result)
                            {
                                if (auto* panel = safe.getComponent())
                                    panel->onMidiLearnMenuResult (result, i, armedHere, armedLast);
                            });
        return;
    }
    draggedStrip = focusedStrip = i;
    // The gesture has to open before the first value is written, so the host sees the jump and the
    // drag as one change. Inactive tracks have no parameter and skip it.
    if (auto* parameter = getStripParameter (i))
        parameter->beginChangeGesture();
    const auto g = stripTrack[(size_t) i];
    // Turns the pointer height into a position with 1 at the top: in a groove at y 32 and 168
    // high, a press at y 74 gives 1 - 42 / 168 = 0.75. stripAt has already skipped empty grooves,
    // so the height isn't zero.
    setStripValue (i, 1.0f - (e.position.y - g.getY()) / g.getHeight());
}

void MasterPanel::mouseDrag (const juce::MouseEvent& e)
{
    // Without a strip picked by a left press, as after a reset click, the drag is ignored.
    if (draggedStrip < 0)
        return;
    const auto g = stripTrack[(size_t) draggedStrip];
    setStripValue (draggedStrip, 1.0f - (e.position.y - g.getY()) / g.getHeight());
}

// Closes the gesture while draggedStrip still tells which parameter it belongs to, and only then
// forgets the strip. The focus stays, so the header goes on showing it.
void MasterPanel::mouseUp (const juce::MouseEvent&)
{
    if (draggedStrip >= 0)
        if (auto* parameter = getStripParameter (draggedStrip))
            parameter->endChangeGesture();
    draggedStrip = -1;
}
} // namespace granular
