/*
 * Paints a toggle button as a translucent background with a vector icon on top. For each paint the
 * button looks up its dim tone, fills the background for its state, sets the icon colour and hands
 * over to one IconPainter method. Those methods compute positions as fractions of the button's
 * width and height, with lower limits on some strokes so that small icons stay visible. They draw
 * in whatever colour the Graphics currently holds, so the colour has to be set before the icon is
 * drawn.
 */
#include "lookandfeel/IconToggleButton.h"

#include "lookandfeel/Dim.h"

namespace granular
{
namespace
{
// The values of accent, textColour, iconGrey and freezeBlue match accent, text, iconGrey and
// freezeBlue in GranularLookAndFeel and must be kept in step by hand; recordRed has no counterpart
// there.
const juce::Colour accent { 0xFFFF9A3C };
const juce::Colour textColour { 0xFF24262C };
const juce::Colour iconGrey { 0xFF6E727C };
const juce::Colour recordRed { 0xFFFF4500 };
const juce::Colour freezeBlue { 0xFF4FC3F7 };

// Sizes can drop below zero once a stroke's width is taken off: at W = 1, 0.68 - 1.2 is negative.
// Clamping gives JUCE an empty shape instead of a negative size.
float nonNegative (float v) { return juce::jmax (v, 0.0f); }

juce::PathStrokeType plainStroke (float thickness)
{
    return juce::PathStrokeType (thickness, juce::PathStrokeType::mitered, juce::PathStrokeType::butt);
}

// Lives for one paint call, since it keeps a reference to that call's Graphics. It is filled by
// aggregate initialisation, so the order of these members must match the braces in paintButton.
struct IconPainter
{
    juce::Graphics& g;
    dim::Tone tone;
    float W, H;
    bool on;

    // Icons that change colour go through here instead of g.setColour, or they would ignore the
    // dim tone. The new colour holds for everything drawn afterwards.
    void colour (juce::Colour c) const { g.setColour (dim::toneColour (tone, c)); }

    void line (float x1, float y1, float x2, float y2, float thickness) const
    {
        g.drawLine (x1, y1, x2, y2, thickness);
    }

    // Shows a play triangle when off and a rounded stop square when on. Strokes are centred on
    // their path, so the box is inset by half the thickness a on each side. At 24 by 24, a is
    // about 1.8 and the usable area about 14.5 by 12.6.
    void playSample() const
    {
        const float a = juce::jmax (0.0748f * W, 1.2f);
        const float x0 = 0.16f * W + a / 2.0f;
        const float y0 = 0.2f * H + a / 2.0f;
        const float aw = nonNegative (0.68f * W - a);
        const float ah = nonNegative (nonNegative (0.6f * H) - a);

        if (! on)
        {
            // The triangle is 0.9 of its height in width, or less if the button is narrow, and is
            // then centred. At 24 by 24, s is about 11.3 and x1 about 6.3.
            const float s = juce::jmin (0.9f * ah, aw);
            const float x1 = x0 + (aw - s) / 2.0f;
            juce::Path triangle;
            triangle.addTriangle (x1, y0, x1, y0 + ah, x1 + s, y0 + ah / 2.0f);
            g.strokePath (triangle,
                          juce::PathStrokeType (a, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
        }
        else
        {
            const float m = juce::jmin (aw, ah);
            g.drawRoundedRectangle (x0 + (aw - m) / 2.0f, y0 + (ah - m) / 2.0f, m, m, 1.5f, a);
        }
    }

    // Draws five vertical bars, centred as a group, like a small waveform. Scaling by the shorter
    // side keeps the spacing even in a button that isn't square.
    void playGrain() const
    {
        const float s = juce::jmin (W, H);
        const float b = juce::jmax (0.0588f * s, 1.2f);
        constexpr float offsets[] = { -0.247f, -0.1235f, 0.0f, 0.1235f, 0.247f };
        constexpr float heights[] = { 0.248f, 0.62f, 0.341f, 0.496f, 0.1984f };
        for (int i = 0; i < 5; ++i)
        {
            const float x = W / 2.0f + offsets[i] * s;
            // A bar is never shorter than it is wide, so the rounded ends always fit. The limit
            // matters only for very small icons: the shortest bar, 0.1984 * s, falls below 1.2
            // when s is about 6.
            const float h = juce::jmax (heights[i] * s, b);
            g.fillRoundedRectangle (x - b / 2.0f, H / 2.0f - h / 2.0f, b, h, b / 2.0f);
        }
    }

    void recordCircle() const
    {
        // The circle takes the smaller of the two limits and is centred in the rest. In a 40 by 20
        // button d is 11.2 and left is 8.8 + 5.6 = 14.4, which puts the centre at x = 20.
        const float d = juce::jmin (0.56f * H, 0.56f * W);
        const float left = 0.22f * W + (0.56f * W - d) / 2.0f;
        const float top = 0.22f * H + (0.56f * H - d) / 2.0f;
        if (on)
        {
            // Replaces the accent set by paintButton, so an active record button is red.
            colour (recordRed);
            g.fillEllipse (left, top, d, d);
        }
        else
        {
            g.drawEllipse (left, top, d, d, juce::jmax (0.12f * d, 1.5f));
        }
    }

    void keyboardIcon() const
    {
        const float kx = 0.14f * W, ky = 0.28f * H;
        const float kw = nonNegative (0.72f * W), kh = nonNegative (0.44f * H);
        g.drawRoundedRectangle (kx, ky, kw, kh, 1.5f, 1.2f);
        // Four dividers make five white keys. Black keys sit on dividers 1, 2 and 4; skipping 3
        // gives the gap a piano has between E and F. Subtracting 0.055 * kw, half a black key's
        // width, centres each on its divider.
        const float c = 0.2f * kw;
        for (int i = 1; i <= 4; ++i)
            line (kx + (float) i * c, ky, kx + (float) i * c, ky + kh, 1.0f);
        for (const int p : { 1, 2, 4 })
            g.fillRect (juce::Rectangle<float> (kx + (float) p * c - 0.055f * kw, ky, 0.11f * kw, 0.6f * kh));
    }

    // Builds a gem with a flat top and a point at the bottom, symmetrical about the middle: its
    // top corners lie at about 0.36 W and 0.64 W.
    void freezeGem() const
    {
        const float B = nonNegative (0.64f * W), G = nonNegative (0.72f * H);
        const juce::Point<float> topLeft (0.5f * W - 0.22f * B, 0.14f * H);
        const juce::Point<float> topRight (0.18f * W + 0.72f * B, 0.14f * H);
        const juce::Point<float> right (0.18f * W + B, 0.14f * H + 0.38f * G);
        const juce::Point<float> bottom (0.5f * W, 0.14f * H + G);
        const juce::Point<float> left (0.18f * W, 0.14f * H + 0.38f * G);

        juce::Path gem;
        gem.startNewSubPath (topLeft);
        gem.lineTo (topRight);
        gem.lineTo (right);
        gem.lineTo (bottom);
        gem.lineTo (left);
        gem.closeSubPath();

        if (on)
        {
            // The body is filled first and the colour then switched, so the facet lines below show
            // up white on blue. When off, the outline uses the colour from paintButton before the
            // facets switch to a fainter grey.
            colour (freezeBlue);
            g.fillPath (gem);
            colour (juce::Colours::white.withAlpha (0.55f));
        }
        else
        {
            g.strokePath (gem, plainStroke (1.4f));
            colour (iconGrey.withAlpha (0.6f));
        }

        g.drawLine (juce::Line<float> (left, right), 1.0f);
        g.drawLine (juce::Line<float> (topLeft, bottom), 1.0f);
        g.drawLine (juce::Line<float> (topRight, bottom), 1.0f);
    }

    // Strokes three overlapping triangles, each with a horizontal edge and an apex on the centre
    // line.
    void vesmarTriangles() const
    {
        const float r = 0.42f * juce::jmin (W, H);
        // Each row holds the edge's height, its half width and the apex's height as fractions of
        // r. Heights count upwards from the centre, hence the subtractions below. At 24 by 24, r
        // is 10.08, so the first row has its edge at y = 9.2 and its apex at y = 22.08, pointing
        // down. The third row points up.
        constexpr float rows[3][3] = { { 0.27793f, 0.960601f, -1.0f },
                                       { 0.963948f, 1.0f, 0.48531f },
                                       { -0.763999f, -0.500142f, 0.680109f } };
        for (const auto& row : rows)
        {
            const float p = row[0], q = row[1], z = row[2];
            juce::Path triangle;
            triangle.addTriangle (W / 2.0f - r * q, H / 2.0f - r * p, W / 2.0f + r * q, H / 2.0f - r * p, W / 2.0f,
                                  H / 2.0f - r * z);
            g.strokePath (triangle, plainStroke (on ? 1.2f : 1.0f));
        }
    }

    // Draws a tapered body, 0.6 W wide at the base and about 0.22 W at the top, with a swinging
    // arm.
    void metronome() const
    {
        const float bw = nonNegative (0.6f * W), bh = nonNegative (0.68f * H);
        juce::Path body;
        body.startNewSubPath (0.5f * W - 0.18f * bw, 0.16f * H);
        body.lineTo (0.2f * W + 0.68f * bw, 0.16f * H);
        body.lineTo (0.8f * W, 0.84f * H);
        body.lineTo (0.2f * W, 0.84f * H);
        body.closeSubPath();
        g.strokePath (body, juce::PathStrokeType (1.3f, juce::PathStrokeType::mitered, juce::PathStrokeType::rounded));

        const juce::Point<float> pivot (0.5f * W, 0.84f * H - 0.08f * bh);
        // The arm is 0.78 * bh long and leans 24 degrees to the right: 0.78 * sin 24 is 0.317 and
        // 0.78 * cos 24 is 0.713. Both offsets scale with bh, so the angle holds for any button
        // shape.
        line (pivot.x, pivot.y, pivot.x + 0.31725457f * bh, pivot.y - 0.7125654f * bh, 1.3f);
        const float weight = 0.2f * bw;
        // Places the weight 0.72 of the way along the arm. If the arm's offsets change, these must
        // change in the same ratio, or the weight leaves the line.
        const juce::Point<float> centre (pivot.x + 0.2284233f * bh, pivot.y - 0.5130471f * bh);
        g.fillEllipse (juce::Rectangle<float> (weight, weight).withCentre (centre));
    }

    // Draws a double-headed arrow between two upright walls.
    void pingPong() const
    {
        const float iw = nonNegative (0.66f * W), ih = nonNegative (0.66f * H);
        const float t = juce::jmax (0.085f * iw, 1.2f);
        const float leftX = 0.17f * W, rightX = 0.17f * W + iw;
        const float cy = 0.17f * H + ih / 2.0f;
        line (leftX, 0.17f * H + 0.08f * ih, leftX, 0.17f * H + 0.92f * ih, t);
        line (rightX, 0.17f * H + 0.08f * ih, rightX, 0.17f * H + 0.92f * ih, t);
        // The shaft stops half a stroke short of each arrow tip, so its square ends don't blunt
        // the points. The tips themselves sit t from the wall's centre line, which leaves a gap of
        // t / 2 to the wall's edge.
        line (leftX + 1.5f * t, cy, rightX - 1.5f * t, cy, 0.8f * t);
        IconToggleButton::drawArrowHead (g, leftX + t, cy, -1.0f, 0.14f * iw);
        IconToggleButton::drawArrowHead (g, rightX - t, cy, 1.0f, 0.14f * iw);
    }

    void chainLinks() const
    {
        const float iw = nonNegative (0.66f * W), ih = nonNegative (0.66f * H);
        const float t = juce::jmax (0.085f * iw, 1.2f);
        const float cx = 0.5f * W, cy = 0.5f * H;
        // The links overlap in a band 0.22 * iw wide around the centre. The corner radius is half
        // of linkH, which makes the ends semicircular.
        const float linkW = 0.62f * iw, linkH = 0.44f * ih, corner = 0.22f * ih;
        const float top = cy - 0.22f * ih;

        g.drawRoundedRectangle (cx - 0.51f * iw, top, linkW, linkH, corner, t);
        {
            // the right link passes under the left one at the crossing
            juce::Graphics::ScopedSaveState saved (g);
            g.excludeClipRegion (
                juce::Rectangle<int> (juce::roundToInt (cx - 0.11f * iw - t), juce::roundToInt (cy - 0.44f * ih),
                                      juce::roundToInt (2.0f * t + 0.22f * iw), juce::roundToInt (0.88f * ih)));
            g.drawRoundedRectangle (cx - 0.11f * iw, top, linkW, linkH, corner, t);
        }
        g.drawRoundedRectangle (cx - 0.11f * iw + 0.0385f * iw, top, nonNegative (linkW - 0.0385f * iw), linkH, corner,
                                t);
    }

    // Draws a note with two slanted flags. The head is sized from iw alone and so keeps its shape
    // in a tall button, while the stem and flags stretch with ih. The stem ends inside the head,
    // leaving no gap.
    void densityNote() const
    {
        const float iw = nonNegative (0.66f * W), ih = nonNegative (0.66f * H);
        const float t = 0.9f * juce::jmax (0.085f * iw, 1.2f);
        const float s = 0.17f * W + 0.4f * iw;
        line (s, 0.17f * H + ih - 0.19f * iw, s, 0.17f * H, t);
        g.fillEllipse (s - 0.2945f * iw, 0.17f * H + ih - 0.38f * iw, 0.38f * iw, 0.3325f * iw);
        line (s, 0.17f * H + t, 0.17f * W + iw, 0.17f * H + 0.26f * ih, t);
        line (s, 0.17f * H + 0.22f * ih, 0.17f * W + iw, 0.17f * H + 0.46f * ih, t);
    }

    // Draws a note with one flag above a bracket that spans the icon's width.
    void grainSizeNote() const
    {
        const float iw = nonNegative (0.66f * W), ih = nonNegative (0.66f * H);
        const float t = juce::jmax (0.085f * iw, 1.2f);
        const float lt = 0.9f * t;
        const float left = 0.17f * W, right = 0.17f * W + iw;
        // Half of the line width lt is 0.45 * t. Insetting the bracket by that much keeps the
        // outer edges of its strokes within the icon box.
        const float b = 0.17f * H + ih - 0.45f * t;
        line (left, b, right, b, lt);
        line (left + 0.45f * t, b - 0.2f * ih, left + 0.45f * t, b, lt);
        line (right - 0.45f * t, b - 0.2f * ih, right - 0.45f * t, b, lt);

        // The note takes 0.64 of the width with 0.18 left free on each side. Its base at 0.68 * ih
        // stays clear of the bracket: at 24 by 24 it lies at y = 14.9, and the bracket's ends
        // reach up to 16.1.
        const float n = 0.64f * iw;
        const float s = 0.17f * W + 0.18f * iw + 0.4f * n;
        const float base = 0.17f * H + 0.68f * ih;
        line (s, base - 0.24f * n, s, 0.17f * H, lt);
        g.fillEllipse (s - 0.372f * n, base - 0.48f * n, 0.48f * n, 0.42f * n);
        line (s, 0.17f * H + 0.9f * t, 0.17f * W + 0.18f * iw + n, 0.17f * H + 0.3f * 0.68f * ih, lt);
    }
};
} // namespace

// The kind is stored unchecked and stays fixed for the button's life; paintButton deals with
// values outside the enum.
IconToggleButton::IconToggleButton (int kind, const juce::String& name)
    : juce::Button (name)
    , iconKind (kind)
{
    setButtonText (name);
    setTooltip (name);
    // Without this a click would leave the toggle state as it was, and the icon would never switch
    // to its on form by itself.
    setClickingTogglesState (true);
}

// The base lies size behind the tip and is 1.44 * size high. With the tip at x = 10, direction 1
// and size 5, it stands at x = 5 and reaches 3.6 above and below y.
void IconToggleButton::drawArrowHead (juce::Graphics& g, float x, float y, float direction, float size)
{
    juce::Path head;
    head.addTriangle (x, y, x - size * direction, y - 0.72f * size, x - size * direction, y + 0.72f * size);
    g.fillPath (head);
}

// Paints the background first and the icon over it, both in the tone found once for this call.
void IconToggleButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    const float W = (float) getWidth();
    const float H = (float) getHeight();
    const bool on = getToggleState();
    const auto tone = dim::findTone (this);

    juce::Colour background;
    bool drawBackground = true;
    // The on state is tested first, so hovering over an active button changes nothing and only
    // pressing it deepens the fill. An idle button that is off gets no fill, and whatever lies
    // behind it shows through.
    if (on)
        background = accent.withAlpha (down ? 0.35f : 0.25f);
    else if (highlighted || down)
        background = juce::Colours::white.withAlpha (down ? 0.14f : 0.08f);
    else
        drawBackground = false;

    if (drawBackground)
    {
        g.setColour (dim::toneColour (tone, background));
        // The corner radius is 2 pixels unless the button is lower than about 6.7 pixels, where
        // 0.3 * H is smaller.
        if (squareBackground)
            g.fillRect (juce::Rectangle<float> (0.0f, 0.0f, W, H));
        else
            g.fillRoundedRectangle (0.0f, 0.0f, W, H, juce::jmin (0.3f * H, 2.0f));
    }

    // An unknown kind leaves just the background. The upper bound is the last enumerator, so a
    // kind added after it needs this test and the switch extended.
    if (iconKind < 0 || iconKind > grainSizeSync)
        return;

    // Relies on the enum's order: playSample, playGrain and record, values 0 to 2, are dark when
    // off, and later kinds are grey. Renumbering the enum would change these colours.
    const auto offColour = iconKind <= record ? textColour : iconGrey;
    IconPainter painter { g, tone, W, H, on };
    // Must come before the switch, because most icon methods set no colour of their own.
    painter.colour (on ? accent : offColour);

    switch (iconKind)
    {
        case playSample: painter.playSample(); break;
        case playGrain: painter.playGrain(); break;
        case record: painter.recordCircle(); break;
        case keyboard: painter.keyboardIcon(); break;
        case freeze: painter.freezeGem(); break;
        case vesmar: painter.vesmarTriangles(); break;
        case globalSync: painter.metronome(); break;
        case pingPong: painter.pingPong(); break;
        case link: painter.chainLinks(); break;
        case densitySync: painter.densityNote(); break;
        case grainSizeSync: painter.grainSizeNote(); break;
        default: break;
    }
}
} // namespace granular
