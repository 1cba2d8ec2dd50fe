/*
 * Shows the sounding grains of the active track as dots in a slowly turning box, with fading
 * trails, a figure of nine triangles and a load bar. The timer tick reads grains and parameters
 * and eases all animated state; paint changes none of that state and sends each 3D point through
 * project. Activity fades the whole scene, and once it is exactly 0 only the surface and the bar
 * are left. The tick repaints at full rate while something moves, less often when idle, and not at
 * all when the picture would stay the same. Mouse input only changes the view angles, the zoom and
 * the bounds.
 */
#include "displays/GrainCloudVisualizer.h"

#include "lookandfeel/Dim.h"
#include "panels/PanelDrawing.h"

#include <algorithm>
#include <cmath>

namespace granular
{
namespace
{
const juce::Colour surface (0xFFDCDEE4);
const juce::Colour displayGrey (0xFF8E949E);
const juce::Colour accent (0xFFFF9A3C);
const juce::Colour outlineGrey (0xFF97999F);
const juce::Colour barTrack (0xFFE1E3E8);
constexpr double twoPi = juce::MathConstants<double>::twoPi;

// A row { a, b, c } is one triangle, symmetric about the vertical axis: a base at height a
// reaching b to either side, and a tip at height c.
constexpr float figure[9][3] = {
    { 0.739223f, 0.561719f, -0.100484f }, { 0.48531f, 0.659173f, -0.763999f },  { 0.27793f, 0.960601f, -1.0f },
    { 0.175921f, 0.309118f, -0.500142f }, { 0.058164f, 0.255276f, -0.266089f }, { -0.100484f, 0.35009f, 0.48531f },
    { -0.266089f, 0.963948f, 1.0f },      { -0.500142f, 0.680109f, 0.739223f }, { -0.763999f, 0.503155f, 0.27793f },
};

// Each channel c becomes 255 - (255 - c) / (1 + k), truncated; alpha kept.
juce::Colour brightened (juce::Colour c, float k)
{
    // A negative k darkens: with k = -0.175 a channel of 142 becomes 118. k must stay above -1, or
    // the divisor reaches 0.
    auto channel = [k] (juce::uint8 v)
    { return (juce::uint8) juce::jlimit (0, 255, (int) (255.0f - (255.0f - (float) v) / (1.0f + k))); };
    return juce::Colour (channel (c.getRed()), channel (c.getGreen()), channel (c.getBlue()), c.getAlpha());
}

// Moves by a share of the gap and snaps to the target within 0.002, because the easing alone would
// not arrive. The tick and paint test activity against exactly 0 and rely on the snap: at a rate
// of 0.15, going from 1 to 0 takes 39 ticks.
float approach (float value, float target, float rate)
{
    value += (target - value) * rate;
    return std::abs (target - value) < 0.002f ? target : value;
}
} // namespace

GrainCloudVisualizer::GrainCloudVisualizer (TrackFeeds f, juce::AudioProcessorValueTreeState& state)
    : trackFeeds (std::move (f))
    , parameters (state)
{
    startTimer (33);
}

GrainCloudVisualizer::~GrainCloudVisualizer() { stopTimer(); }

void GrainCloudVisualizer::timerCallback()
{
    auto raw = [this] (const char* id) { return reads (id); };
    const int track = juce::jlimit (0, 3, trackFeeds.activeTrack ? trackFeeds.activeTrack() : 0);

    std::array<core::GrainVisualInfo, maxPoints> records;
    int n = feeds.readGrainVisuals ? feeds.readGrainVisuals (track, records.data(), maxPoints) : 0;
    // The count indexes fixed arrays from here on, so it is held to their size whatever the reader
    // returns.
    n = juce::jlimit (0, maxPoints, n);

    // The share of the allowed grains now sounding; the jmax avoids dividing by 0. The eased value
    // sets the bar width and the speed of rotation and shimmer.
    const float target = juce::jlimit (0.0f, 1.0f, (float) n / (float) juce::jmax ((int) raw ("maxGrains"), 1));
    grainLoad += (target - grainLoad) * 0.15f;

    for (int i = 0; i < n; ++i)
    {
        const auto& r = records[(size_t) i];
        auto& q = points[(size_t) i];
        q.x = juce::jlimit (-1.0f, 1.0f, r.pan);
        q.y = juce::jlimit (0.0f, 1.0f, r.readPosition);
        q.z = 1.0f - r.windowPhase;
        // Pitch as a depth from 0 to 1 over four octaves: a ratio of 1 gives 0.5, 2 gives 0.75 and
        // 4 gives 1. The jmax keeps a ratio of 0 away from the logarithm.
        q.w = juce::jlimit (0.0f, 1.0f, 0.25f * std::log2 (juce::jmax (r.pitchRatio, 0.001f)) + 0.5f);
    }
    pointCount = n;

    // Sixty float steps of 1/60 leave a residue of rounding; it counts as 0,
    // so a trail fades out in 60 ticks.
    for (auto& t : trails)
        if (t.z > 0.0f)
        {
            t.z -= 1.0f / 60.0f;
            if (t.z < 1.0e-5f)
                t.z = 0.0f;
        }
    // New marks are added after the ageing above, so they start with a full life of 1. The ring
    // overwrites its oldest entries when it is full.
    if (activity > 0.01f)
        for (int i = 0; i < n; ++i)
        {
            const auto& q = points[(size_t) i];
            trails[(size_t) trailWrite] = { q.x, q.y, 1.0f, q.w };
            trailWrite = (trailWrite + 1) % trailCount;
        }

    layerOn = raw ("vesmarEnabled") > 0.5f;
    rotationTarget = raw ("scatterRotation");
    // Angles here are in turns, and the subtraction picks the shorter way round: from 0.95 to 0.05
    // d is -0.9, which wraps to +0.1, so the figure turns on through 0 and not back.
    const float d = rotationTarget - figureAngle;
    figureAngle += (d - std::floor (d + 0.5f)) * 0.25f;
    figureAngle -= std::floor (figureAngle);

    layerMix = approach (layerMix, layerOn ? 1.0f : 0.0f, 0.12f);

    panCentre = juce::jlimit (-1.0f, 1.0f, raw ("panCenter"));
    panSpread = juce::jlimit (0.0f, 1.0f, raw ("panSpread"));
    positionSpread = juce::jlimit (0.0f, 1.0f, raw ("positionSpread"));
    playhead =
        juce::jlimit (0.0f, 1.0f, feeds.getModulatedPlayhead ? (float) feeds.getModulatedPlayhead (track) : 0.5f);

    const bool running = raw ("grainEnginePlaying") > 0.5f || raw ("freeze") > 0.5f;
    activity = approach (activity, running ? 1.0f : 0.0f, 0.15f);

    for (int b = 0; b < 9; ++b)
    {
        float sum = 0.0f;
        int count = 0;
        // Grains are dealt out to the nine triangles in turn: band 0 averages points 0, 9, 18 and
        // so on.
        for (int i = b; i < n; i += 9)
        {
            sum += points[(size_t) i].z;
            ++count;
        }
        const float avg = count > 0 ? sum / (float) count : 0.0f;
        const float old = bandLevel[(size_t) b];
        bandLevel[(size_t) b] = old + (avg - old) * 0.3f;
        // Measured against the level before this tick's easing, so a sudden rise flashes at full
        // strength and then decays by 12 percent a tick.
        bandFlash[(size_t) b] = avg > old + 0.05f ? 1.0f : bandFlash[(size_t) b] * 0.88f;
        const float phase = bandPhase[(size_t) b] + bandLevel[(size_t) b] * 0.004f + 0.00025f;
        bandPhase[(size_t) b] = phase - std::floor (phase);
    }

    // After a drag the box rests until the hold has run out. One subtraction is enough for the
    // wrap, since a step is at most 0.0075.
    if (hold > 0)
        --hold;
    else
        yaw += 0.003 + 0.0045 * (double) grainLoad;
    if (yaw > twoPi)
        yaw -= twoPi;

    // The steps are 2 pi / 375 and 2 pi / 100: one shimmer cycle takes 375 ticks at no load and
    // about 79 at full load.
    shimmerClock += 0.016755160819145562 + 0.06283185307179587 * (double) grainLoad;

    bool liveTrail = false;
    for (const auto& t : trails)
        if (t.z > 0.0f)
        {
            liveTrail = true;
            break;
        }
    // A repaint here forgets the remembered still picture, so the first still tick after movement
    // paints once more.
    if (liveTrail || n > 0 || grainLoad >= 0.01f || hold != 0)
    {
        idleTicks = 0;
        shownStill.reset();
        repaint();
    }
    else if (++idleTicks % 3 == 0)
    {
        // A still cloud (nothing running, the figure faded out) shows only
        // its surface and the emptying bar: once those are painted as they
        // stand, a repaint would put back the same pixels.
        if (activity > 0.0f)
        {
            shownStill.reset();
            repaint();
        }
        else if (const auto still = stillLook(); ! shownStill || ! (*shownStill == still))
        {
            shownStill = still;
            repaint();
        }
    }
}

// The bar's fill is left out below a 4096th of a pixel, where it covers no
// pixel at any screen scale, so a draining bar comes to rest.
float GrainCloudVisualizer::barFillWidth() const noexcept
{
    const float w = juce::jmax (((float) getWidth() - 12.0f) * grainLoad, 0.0f);
    return w * 4096.0f >= 1.0f ? w : 0.0f;
}

GrainCloudVisualizer::StillLook GrainCloudVisualizer::stillLook() const
{
    // Holds what a still picture depends on. Yaw, pitch and zoom are absent because nothing is
    // projected while activity is 0. Whatever paint comes to draw in that state must be added
    // here, or its changes will not show.
    const auto tone = dim::findTone (this);
    return { tone.active, tone.keep, dim::dimAmount, getWidth(), getHeight(), barFillWidth() };
}

bool GrainCloudVisualizer::StillLook::operator== (const StillLook& o) const noexcept
{
    return toned == o.toned && kept == o.kept && dim == o.dim && width == o.width && height == o.height && bar == o.bar;
}

// Takes X and Z from -1 to 1 and Y from 0 to 1, turns them by yaw about the vertical axis, tilts
// them by pitch and divides by a mild perspective. With both angles 0, zoom 1 and a width of 212,
// the point (1, 0.5, 0) lands at x = 106 + 57.4.
GrainCloudVisualizer::Projected GrainCloudVisualizer::project (float X, float Y, float Z) const noexcept
{
    const float W = (float) getWidth(), H = (float) getHeight();
    const float barH = juce::jmin (H, 4.0f);
    const float Hs = H - barH;
    const float cx = W / 2.0f, sx = W / 2.0f - 6.0f, sy = (Hs - 12.0f) / 2.0f, cy = sy + 6.0f;
    const float g = 0.574f * zoom;
    const float cp = (float) std::cos (yaw), sp = (float) std::sin (yaw);
    const float cf = std::cos (pitch), sf = std::sin (pitch);
    const float a = Z * cp - X * sp;
    const float v = 2.0f * Y - 1.0f;
    const float l = a * cf + v * sf;
    // l grows away from the viewer, so far points shrink towards the centre. Inside the box l
    // stays within about 1.73 either way, so m is at least 0.65 and the divisions hold.
    const float m = 1.0f + 0.2f * l;
    return { cx + g * sx * (X * cp + Z * sp) / m, cy + g * sy * (v * cf - a * sf) / m, 1.0f / m,
             juce::jlimit (0.5f, 1.12f, 1.0f - 0.3f * l), l };
}

void GrainCloudVisualizer::paint (juce::Graphics& g)
{
    const auto tone = dim::findTone (this);
    auto col = [tone] (juce::Colour c) { return dim::toneColour (tone, c); };
    const float W = (float) getWidth(), H = (float) getHeight();
    const float barH = juce::jmin (H, 4.0f);
    const float Hs = H - barH;

    // An opaque component must cover all its pixels, and the rounded surface leaves the corners
    // open. They take the backdrop in the parent's tone, because they stand for what lies behind
    // this view.
    if (backdrop && isOpaque())
        g.fillAll (dim::toneColour (dim::findTone (getParentComponent()), *backdrop));
    g.setColour (col (surface));
    g.fillRoundedRectangle (0.0f, 0.0f, W, H, 2.0f);

    // The scene is left out once it has faded, or when the shorter side is under about 9.3 pixels.
    if (0.43f * juce::jmin (W, Hs) > 4.0f && activity > 0.0f)
    {
        const float cx = W / 2.0f, sx = W / 2.0f - 6.0f, sy = (Hs - 12.0f) / 2.0f;
        auto line = [&] (float x0, float y0, float z0, float x1, float y1, float z1, float alpha)
        {
            const auto p0 = project (x0, y0, z0), p1 = project (x1, y1, z1);
            g.setColour (col (displayGrey.withAlpha (alpha)));
            g.drawLine (p0.x, p0.y, p1.x, p1.y, 0.6f);
        };
        // The floor is at Y = 1, since a larger Y lies lower on the screen: five lines each way
        // from -1 to 1, the outer ones stronger.
        for (int k = 0; k <= 4; ++k)
        {
            const float D = 0.5f * (float) k - 1.0f;
            const float alpha = (k == 0 || k == 4 ? 0.1f : 0.055f) * activity;
            line (D, 1.0f, -1.0f, D, 1.0f, 1.0f, alpha);
            line (-1.0f, 1.0f, D, 1.0f, 1.0f, D, alpha);
        }
        for (const auto& c : { std::pair { -1.0f, -1.0f }, { 1.0f, -1.0f }, { -1.0f, 1.0f }, { 1.0f, 1.0f } })
            line (c.first, 0.0f, c.second, c.first, 1.0f, c.second, 0.05f * activity);

        // The Tal Vesmar figure.
        const float theta = juce::MathConstants<float>::twoPi * figureAngle;
        const float ct = std::cos (theta), st = std::sin (theta);
        // The figure is centred on the pan centre and the playhead, in flat pixels before any
        // projection.
        const float px = cx + sx * panCentre, py = 6.0f + (Hs - 12.0f) * playhead;
        for (int j = 0; j < 9; ++j)
        {
            const float s = 1.0f + 0.008f * std::sin (juce::MathConstants<float>::twoPi * bandPhase[(size_t) j])
                            + 0.004f * bandFlash[(size_t) j];
            // The spreads scale the figure after its own rotation, so the stretch stays aligned
            // with the pan and position axes whatever the angle.
            const float Rx = sx * panSpread * s, Ry = sy * positionSpread * s;
            const float a = figure[j][0], b = figure[j][1], c = figure[j][2];
            const float corners[3][2] = { { -b, a }, { b, a }, { 0.0f, c } };
            juce::Path path;
            for (int k = 0; k < 3; ++k)
            {
                const float u = corners[k][0], v = corners[k][1];
                const float u2 = u * ct - v * st, v2 = u * st + v * ct;
                const float x = px + Rx * u2, y = py - Ry * v2;
                // Back from flat pixels to box units, on the plane Z = 0, so the figure turns and
                // zooms with the grains.
                const auto p = project ((x - cx) / sx, (y - 6.0f) / (Hs - 12.0f), 0.0f);
                if (k == 0)
                    path.startNewSubPath (p.x, p.y);
                else
                    path.lineTo (p.x, p.y);
            }
            path.closeSubPath();
            // The limit of 1 applies before the fades, so a bright flash still dims with activity.
            // With the layer off, 5 percent of the strength remains.
            const float alpha = juce::jmin (0.33f + 0.35f * bandLevel[(size_t) j] + 0.4f * bandFlash[(size_t) j]
                                                + 0.05f * (float) std::sin (shimmerClock),
                                            1.0f)
                                * activity * (0.05f + 0.95f * layerMix);
            g.setColour (col (accent.withAlpha (alpha)));
            g.strokePath (path,
                          juce::PathStrokeType (0.35f + 0.22f * bandLevel[(size_t) j] + 0.3f * bandFlash[(size_t) j],
                                                juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
        }

        // Trails, in ring order. Their shade steps by 1/64 of the pitch
        // depth (well under a level of a channel), which keeps the set of
        // circle images small.
        dotSprites.begin (g, *this);
        for (const auto& t : trails)
        {
            if (t.z <= 0.0f)
                continue;
            const float life = t.z;
            // The same depth rule as for the grains below. As life runs from 1 to 0 the mark
            // drifts back by 0.6: at w = 0.5 from -0.3 to 0.3.
            const auto p = project (t.x, t.y, 1.4f * t.w - 0.4f - 0.6f * life);
            const float radius = (0.6f + 0.9f * life) * p.scale;
            const float shade = std::round (t.w * 64.0f) / 64.0f;
            const auto colour = col (
                brightened (displayGrey, 0.35f * (shade - 0.5f)).withAlpha (0.3f * life * life * p.depth * activity));
            // A fading trail's last ticks draw nothing.
            if (colour.isTransparent())
                continue;
            dotSprites.fill (g, { p.x, p.y }, radius, colour);
        }

        // Grains, farthest first.
        struct Dot
        {
            Projected p;
            float z, w;
        };
        std::array<Dot, maxPoints> dots;
        const int count = juce::jmin (pointCount, maxPoints);
        for (int i = 0; i < count; ++i)
        {
            const auto& q = points[(size_t) i];
            dots[(size_t) i] = { project (q.x, q.y, 1.4f * q.w - 0.4f - 0.6f * q.z), juce::jlimit (0.0f, 1.0f, q.z),
                                 q.w };
        }
        // The blending needs the far dots painted first, and a larger l is farther away. Only the
        // first count entries have been filled, so the sort stops there.
        std::sort (dots.begin(), dots.begin() + count, [] (const Dot& a, const Dot& b) { return a.p.l > b.p.l; });
        for (int i = 0; i < count; ++i)
        {
            const auto& d = dots[(size_t) i];
            // Grains up to the middle pitch are black; above it they lighten to a grey of 33 at w
            // = 1.
            const auto c = brightened (juce::Colours::black, juce::jmax (0.3f * (d.w - 0.5f), 0.0f));
            const float base = activity * d.p.depth;
            // The faint halo as a copy too, its shade in sixteenths of the
            // pitch depth (half a level at its alpha); the body and its
            // highlight, strong and small, stay exact paths.
            const float halo = (3.08f + 5.06f * d.z) * d.p.scale;
            const auto haloShade =
                brightened (juce::Colours::black, juce::jmax (0.3f * (std::round (d.w * 16.0f) / 16.0f - 0.5f), 0.0f));
            dotSprites.fill (g, { d.p.x, d.p.y }, halo, col (haloShade.withAlpha (0.2f * d.z * base)));
            const float r = (1.4f + 2.3f * d.z) * d.p.scale;
            g.setColour (col (c.withAlpha (juce::jmin (0.62f + 0.38f * d.z, 1.0f) * base)));
            g.fillEllipse (d.p.x - r, d.p.y - r, 2.0f * r, 2.0f * r);
            if (r > 1.6f)
            {
                // The highlight's centre is 0.54 r from the middle, up and to the left, so with
                // its radius of 0.42 r it stays inside the body.
                const float hr = 0.42f * r;
                const float hx = d.p.x - 0.38f * r, hy = d.p.y - 0.38f * r;
                g.setColour (col (juce::Colours::white.withAlpha ((0.38f + 0.4f * d.z) * base)));
                g.fillEllipse (hx - hr, hy - hr, 2.0f * hr, 2.0f * hr);
            }
        }
    }

    g.setColour (col (barTrack));
    g.fillRoundedRectangle (6.0f, Hs, juce::jmax (W - 12.0f, 0.0f), barH, 2.0f);
    g.setColour (col (accent));
    g.fillRoundedRectangle (6.0f, Hs, barFillWidth(), barH, 2.0f);
    g.setColour (col (outlineGrey));
    g.drawRoundedRectangle (0.5f, 0.5f, juce::jmax (W - 1.0f, 0.0f), juce::jmax (H - 1.0f, 0.0f), 2.0f, 1.0f);
}

void GrainCloudVisualizer::setBackdrop (juce::Colour colour)
{
    backdrop = colour;
    // While the view fills its parent it is not opaque, and paint then leaves the corners to
    // whatever is beneath.
    setOpaque (colour.isOpaque() && ! fillingParent);
    repaint();
}

void GrainCloudVisualizer::mouseDown (const juce::MouseEvent& e) { lastMouse = e.position; }

void GrainCloudVisualizer::mouseDrag (const juce::MouseEvent& e)
{
    // Sideways movement turns the box by 0.012 radians a pixel, and yaw is brought back into 0 to
    // 2 pi whichever way the drag goes.
    yaw += (double) (e.position.x - lastMouse.x) * 0.012;
    if (yaw > twoPi)
        yaw -= twoPi;
    if (yaw < 0.0)
        yaw += twoPi;
    // Stops the rotation for 120 ticks, about 4 s, and keeps the tick repainting, which is why the
    // drag needs no repaint of its own.
    hold = 120;
    // The tilt stays between almost level and about 66 degrees, so the view never goes under the
    // floor or straight overhead.
    pitch = juce::jlimit (0.06f, 1.15f, pitch + (e.position.y - lastMouse.y) * 0.008f);
    lastMouse = e.position;
}

void GrainCloudVisualizer::mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails& wheel)
{
    // A factor per wheel step, so zooming feels equal at any size. The tick's next repaint shows
    // it.
    zoom = juce::jlimit (0.55f, 2.2f, zoom * (1.0f + 0.6f * wheel.deltaY));
}

void GrainCloudVisualizer::mouseDoubleClick (const juce::MouseEvent&)
{
    auto* parent = getParentComponent();
    if (parent == nullptr)
        return;
    if (! fillingParent)
    {
        // Saved before the bounds change, as the second double click restores exactly these.
        savedBounds = getBounds();
        setBounds (0, 0, parent->getWidth(), parent->getHeight());
        toFront (true);
        fillingParent = true;
    }
    else
    {
        setBounds (savedBounds);
        fillingParent = false;
    }
    // Comes after the flag has changed, because the result depends on it; the same rule as in
    // setBackdrop.
    setOpaque (backdrop && backdrop->isOpaque() && ! fillingParent);
}
} // namespace granular
