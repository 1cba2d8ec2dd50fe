/*
 * Places the grains of a cloud on a plane, x feeding pan and y feeding position, and works out the
 * time between them. scatterPoint takes a point from the triangle figure, the glitch tables or a
 * running sequence, or jitters it around a held cluster centre, then shapes and rotates it. The
 * interval functions turn a mean spacing into glitch, ratchet or random spacing, and budgetCapRate
 * bounds the rate by the grains available. Sequence positions and counters belong to the caller's
 * voice state and advance with use, so skipping or repeating a call shifts what follows.
 */
#include "grains/CloudSpawner.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace granular
{
namespace
{
constexpr double twoPi = 6.283185307179586;

constexpr float vanDerCorput2[16] { -1.0f,   0.0f,   -0.5f,   0.5f,   -0.75f,  0.25f,  -0.25f,  0.75f,
                                    -0.875f, 0.125f, -0.375f, 0.625f, -0.625f, 0.375f, -0.125f, 0.875f };
constexpr float vanDerCorput3[16] { -0.3333f, 0.3333f,  -0.7778f, -0.1111f, 0.5556f, -0.5556f, 0.1111f,  0.7778f,
                                    -0.9259f, -0.2593f, 0.4074f,  -0.7037f, -0.037f, 0.6296f,  -0.4815f, 0.1852f };
constexpr int glitchMask[16] { 1, 0, 0, 1, 0, 1, 1, 0, 0, 0, 1, 0, 1, 0, 0, 1 };

constexpr float figureVertices[60][2] {
    { -0.963948f, -0.266089f }, { -0.551670f, -0.266089f }, { -0.756491f, 0.006394f },  { -0.177398f, -0.763999f },
    { -0.375736f, -0.500142f }, { -0.503155f, -0.763999f }, { 0.375736f, -0.500142f },  { 0.177398f, -0.763999f },
    { 0.503155f, -0.763999f },  { 0.963948f, -0.266089f },  { 0.756491f, 0.006394f },   { 0.551670f, -0.266089f },
    { 0.960601f, 0.277930f },   { 0.549753f, 0.277930f },   { 0.198545f, 0.739223f },   { 0.391865f, 0.485310f },
    { 0.561719f, 0.739223f },   { -0.198545f, 0.739223f },  { -0.561719f, 0.739223f },  { -0.391865f, 0.485310f },
    { -0.960601f, 0.277930f },  { -0.549753f, 0.277930f },  { -0.680109f, -0.500142f }, { 0.680109f, -0.500142f },
    { 0.659173f, 0.485310f },   { -0.659173f, 0.485310f },  { -0.262712f, -0.266089f }, { -0.404408f, 0.002409f },
    { -0.139189f, -0.500142f }, { 0.262712f, -0.266089f },  { 0.139189f, -0.500142f },  { 0.404408f, 0.002409f },
    { 0.253082f, 0.277930f },   { 0.139337f, 0.485310f },   { -0.139337f, 0.485310f },  { -0.253082f, 0.277930f },
    { -0.255328f, 0.058204f },  { -0.350059f, -0.100499f }, { -0.182667f, -0.100499f }, { -0.107010f, -0.266089f },
    { 0.182667f, -0.100499f },  { 0.107010f, -0.266089f },  { 0.350059f, -0.100499f },  { 0.255328f, 0.058204f },
    { 0.309138f, 0.175909f },   { 0.184906f, 0.175909f },   { 0.123879f, 0.277930f },   { -0.184906f, 0.175909f },
    { -0.123879f, 0.277930f },  { -0.309138f, 0.175909f },  { -0.162807f, -0.059307f }, { -0.130423f, -0.100499f },
    { 0.162807f, -0.059307f },  { 0.130423f, -0.100499f },  { 0.106089f, 0.058204f },   { 0.049269f, 0.175909f },
    { 0.000000f, 0.277930f },   { -0.049269f, 0.175909f },  { -0.106089f, 0.058204f },  { 0.000000f, -0.100499f }
};

// Each row holds three indices into figureVertices. Rows are sorted by layer, because
// figureLayerStart cuts this list into contiguous runs, and row i shares its index with
// figureWeights[i], so the tables must be reordered together.
constexpr int figureTriangles[44][3] { { 0, 1, 2 },    { 3, 4, 5 },    { 6, 7, 8 },    { 9, 10, 11 },  { 12, 13, 10 },
                                       { 14, 15, 16 }, { 17, 18, 19 }, { 20, 2, 21 },  { 22, 4, 1 },   { 6, 23, 11 },
                                       { 24, 15, 13 }, { 19, 25, 21 }, { 26, 27, 1 },  { 1, 4, 26 },   { 4, 28, 26 },
                                       { 29, 30, 6 },  { 29, 6, 11 },  { 29, 11, 31 }, { 32, 13, 15 }, { 33, 32, 15 },
                                       { 34, 19, 35 }, { 21, 35, 19 }, { 36, 37, 38 }, { 38, 26, 39 }, { 29, 40, 41 },
                                       { 42, 43, 40 }, { 43, 44, 45 }, { 45, 44, 32 }, { 32, 46, 45 }, { 47, 48, 35 },
                                       { 49, 47, 35 }, { 49, 36, 47 }, { 36, 38, 50 }, { 38, 51, 50 }, { 40, 52, 53 },
                                       { 52, 40, 43 }, { 54, 52, 43 }, { 54, 43, 45 }, { 45, 55, 54 }, { 55, 56, 57 },
                                       { 57, 47, 58 }, { 36, 58, 47 }, { 50, 58, 36 }, { 59, 54, 58 } };

// The smallest weight, 0.019214, appears again as the numerator for negative bias in
// pickFigurePoint. Changing the minimum here without changing it there would let that ratio leave
// the range up to 1.
constexpr float figureWeights[44] { 1.000000f, 0.765126f, 0.765126f, 1.000000f, 0.993072f, 0.820864f, 0.820864f,
                                    0.993072f, 0.634150f, 0.634150f, 0.493458f, 0.493458f, 0.690515f, 0.602032f,
                                    0.492774f, 0.492774f, 0.602032f, 0.690515f, 0.547558f, 0.466175f, 0.466175f,
                                    0.547558f, 0.236342f, 0.229520f, 0.229520f, 0.236342f, 0.130209f, 0.112796f,
                                    0.117321f, 0.117321f, 0.112796f, 0.130209f, 0.054730f, 0.019214f, 0.019214f,
                                    0.054730f, 0.155900f, 0.156343f, 0.142182f, 0.089463f, 0.142182f, 0.156343f,
                                    0.155900f, 0.299752f };

// Layer i covers triangles from entry i up to, but not including, entry i + 1, so layer 1 is
// triangles 8 to 11. The seventh entry is the total, which makes the read at b + 1 valid for the
// last layer.
constexpr int figureLayerStart[7] { 0, 8, 12, 22, 32, 43, 44 };
// The six factors average 1, so cluster lengths vary without drifting from the mean.
constexpr double clusterTimeMultipliers[6] { 1.0, 0.5, 1.5, 1.0, 0.75, 1.25 };
constexpr int clusterSixteenths[4] { 2, 1, 3, 2 };

// Dropping 11 of 64 bits leaves 53, which a double holds exactly, so the result lies in 0 up to
// but not including 1.
double unitDraw53 (XorShift128Plus& g) noexcept { return (double) (g.next() >> 11) * 0x1p-53; }

float fracf (float v) noexcept { return v - std::floor (v); }
double frac (double v) noexcept { return v - std::floor (v); }
} // namespace

// Walks figureIndex through the chosen band of layers, rejects triangles by weight when a bias is
// set, then draws a uniform point inside the accepted one. The walk position is written back
// through figureIndex, and the triangle's index is returned.
int pickFigurePoint (int& figureIndex, int voice, float layer, float width, int pattern, float bias,
                     XorShift128Plus& generator, float& x, float& y) noexcept
{
    const float p = std::clamp (layer, 0.0f, 1.0f);
    const float w = std::clamp (width, 0.0f, 1.0f);
    // The band slides with layer and grows with width. Layer 0.5 and width 0.4 give 1.5 and 3.5,
    // rounded to layers 2 to 4, which is triangles 12 to 42 and n = 31. Width 1 takes in all 44.
    const int a = std::clamp ((int) std::lround ((5.0f - 5.0f * w) * p), 0, 5);
    const int b = std::clamp ((int) std::lround ((5.0f - 5.0f * w) * p + 5.0f * w), a, 5);
    const int u = figureLayerStart[a];
    const int n = std::max (1, figureLayerStart[b + 1] - u);

    // A stride coprime to n visits the whole band before repeating. With the present layer sizes
    // 17 already qualifies for every band, so the loop matters only if the layers change.
    int stride = 17;
    if (n >= 2)
        while (std::gcd (stride, n) != 1)
            ++stride;
    const int offset = voice * std::max (1, n / 4);

    int triangle = u;
    for (int attempt = 0; attempt < 8; ++attempt)
    {
        // The band can shrink between calls and the index could be negative, so it is brought into
        // 0 to n - 1 before use.
        const int index = ((figureIndex % n) + n) % n;
        int e;
        if (pattern == 2)
            e = (index + 1) % n;
        else if (pattern == 3)
            e = (index + n - 1) % n;
        else if (pattern == 4)
            e = n > 1 ? (int) (((uint64_t) n * (generator.next() >> 32)) >> 32) : 0;
        else
            e = (index + stride) % n;
        figureIndex = e;
        triangle = u + (offset + e) % n;
        // Without bias the first candidate stands and no acceptance draw is made. The eighth
        // candidate is taken regardless, which bounds the work per grain.
        if (bias == 0.0f || attempt == 7)
            break;
        const float weight = figureWeights[triangle];
        // Positive bias favours large weights and negative bias small ones. At bias 1 a weight of
        // 0.5 would pass with probability 0.5 cubed, or 0.125, while a weight of 1 passes at once.
        const float q = bias > 0.0f ? weight : 0.019214f / weight;
        if (unitDraw53 (generator) <= std::pow ((double) q, 3.0 * std::abs ((double) bias)))
            break;
    }

    double s = unitDraw53 (generator);
    double t = unitDraw53 (generator);
    // Folding the far half of the unit square back keeps the point inside the triangle and evenly
    // spread: s 0.8 and t 0.6 become 0.2 and 0.4.
    if (s + t > 1.0)
    {
        s = 1.0 - s;
        t = 1.0 - t;
    }
    const auto& A = figureVertices[figureTriangles[triangle][0]];
    const auto& B = figureVertices[figureTriangles[triangle][1]];
    const auto& C = figureVertices[figureTriangles[triangle][2]];
    x = (float) (A[0] + t * (B[0] - A[0]) + s * (C[0] - A[0]));
    y = (float) (A[1] + t * (B[1] - A[1]) + s * (C[1] - A[1]));
    return triangle;
}

// Returns how many grains the next cluster holds, at least 3, and steps the counter that varies
// the length. Unsynced, 100 ms grains at 40 Hz give 0.2 s and 8 grains at counter 0, then 0.3 s
// and 12 grains at counter 2.
int clusterLength (float sizeMs, float densityHz, bool synced, float tempoBpm, int& counter) noexcept
{
    const double g = std::max (0.001 * (double) sizeMs, 0.002);
    double d = std::max (2.0 * g, 0.15);
    const double three = 3.0 / std::max ((double) densityHz, 0.05);
    const double bpm = std::clamp ((double) tempoBpm, 20.0, 300.0);
    double length;
    if (synced)
    {
        d = std::max (three, d);
        length = 240.0 / bpm;
        // Takes the shortest listed length that covers d, at 120 bpm one of 0.25, 0.5, 1 or 2 s.
        // If none is long enough, the longest stays.
        for (const double beats : { 30.0, 60.0, 120.0, 240.0 })
            if (beats / bpm >= d)
            {
                length = beats / bpm;
                break;
            }
        if (d <= 30.0 / bpm && three <= 15.0 / bpm)
            length = 15.0 / bpm * clusterSixteenths[((counter % 4) + 4) % 4];
    }
    else
    {
        d *= clusterTimeMultipliers[((counter % 6) + 6) % 6];
        length = std::max ({ d, g, three });
    }
    ++counter;
    return std::max (3, (int) std::lround (length * (double) densityHz));
}

void scatterPoint (const SpawnScatter& scatter, const SpawnDensity& density, const SpawnFrame& frame,
                   SpawnerVoiceState& v, XorShift128Plus& generator, int voice, const ScatterInput& in, float& x,
                   float& y, bool& glitchAdvanced) noexcept
{
    constexpr double stepX = 0.7320508075688772;
    constexpr double stepY = 0.6180339887498949;
    const bool cluster = scatter.order->placement == 1;
    const float exponent = scatter.points->biasScale;
    x = 0.0f;
    y = 0.0f;
    float figureX = 0.0f, figureY = 0.0f;

    if (scatter.figure->enabled)
    {
        // The figure is walked for each grain even in cluster placement, although a cluster uses
        // the point only when it picks a new centre.
        pickFigurePoint (v.figureIndex, voice, in.layerValue, scatter.figure->layerWidth, scatter.order->placement,
                         scatter.points->bias, generator, figureX, figureY);
        x = figureX;
        y = figureY;
    }
    else if (! cluster)
    {
        if (scatter.order->glitch)
        {
            // The mask lets a new table point through on seven of sixteen steps, and the other
            // grains repeat the last point. glitchAdvanced tells timeNextSpawn that the step has
            // already moved.
            if (glitchMask[v.glitchStep & 15] == 1)
            {
                v.glitchX = vanDerCorput3[v.glitchPoint & 15];
                v.glitchY = vanDerCorput2[v.glitchPoint & 15];
                v.glitchPoint = (v.glitchPoint + 1) % 16;
            }
            v.glitchStep = (v.glitchStep + 1) % 16;
            glitchAdvanced = true;
            if (scatter.pan->spreadTotal > 0.0f)
                x = signedPower (v.glitchX, exponent);
            if (scatter.spreads->position > 0.0f)
                y = signedPower (v.glitchY, exponent);
        }
        else
        {
            if (scatter.pan->spreadTotal > 0.0f)
                x = signedPower (nextScatterValue (v.scatterPhaseX, scatter.order->placement, generator, stepX),
                                 exponent);
            if (scatter.spreads->position > 0.0f)
                y = signedPower (nextScatterValue (v.scatterPhaseY, scatter.order->placement, generator, stepY),
                                 exponent);
        }
    }

    if (cluster)
    {
        if (v.clusterRemaining < 1)
        {
            v.clusterRemaining = clusterLength (in.sizeMs, density.settings->rate, density.settings->divisionSync,
                                                frame.tempoBpm, v.clusterLengthCounter);
            if (scatter.figure->enabled)
            {
                v.clusterCenterX = figureX;
                v.clusterCenterY = figureY;
            }
            else
            {
                if (scatter.spreads->position > 0.0f)
                {
                    const double cy = nextScatterValue (v.scatterPhaseY, 1, generator, stepY);
                    const double w = 2.0 * unitDraw53 (generator) - 1.0;
                    const double mix = scatter.spreads->motion;
                    double centre = cy + mix * (w - cy);
                    // Blending two independent values narrows their spread, and this division
                    // restores it: at mix 0.5 the divisor is about 0.707. The clamp catches the
                    // overshoot.
                    if (mix > 0.0 && mix < 1.0)
                        centre /= std::sqrt (mix * mix + (1.0 - mix) * (1.0 - mix));
                    v.clusterCenterY = std::clamp (centre, -1.0, 1.0);
                }
                if (scatter.pan->spreadTotal > 0.0f)
                    v.clusterCenterX = nextScatterValue (v.scatterPhaseX, 1, generator, stepX);
            }
        }
        v.clusterRemaining -= 1;
        // Fixed steps modulo 1 distribute the grains around the centre more evenly than
        // independent draws would.
        v.clusterWeylA = frac (v.clusterWeylA + 0.41421356237309515);
        v.clusterWeylB = frac (v.clusterWeylB + 0.30277563773199456);
        if (scatter.figure->enabled)
        {
            y = (float) std::clamp (v.clusterCenterY + 0.04 * (2.0 * v.clusterWeylA - 1.0), -1.0, 1.0);
            x = (float) std::clamp (v.clusterCenterX + 0.04 * (2.0 * v.clusterWeylB - 1.0), -1.0, 1.0);
        }
        else
        {
            if (scatter.pan->spreadTotal > 0.0f)
                x = signedPower ((float) std::clamp (v.clusterCenterX + 0.15 * (2.0 * v.clusterWeylB - 1.0), -1.0, 1.0),
                                 exponent);
            if (scatter.spreads->position > 0.0f)
                y = signedPower ((float) std::clamp (v.clusterCenterY + 0.12 * (2.0 * v.clusterWeylA - 1.0), -1.0, 1.0),
                                 exponent);
        }
    }

    if (! scatter.figure->enabled)
    {
        // Here x is derived from y, keeping its sign and raising its size to the power 0.6, so y =
        // 0.25 gives x of about 0.435.
        if (cluster && scatter.spreads->position > 0.0f)
            x = (y < 0.0f ? -1.0f : (y > 0.0f ? 1.0f : 0.0f)) * std::pow (std::abs (y), 0.6f);
        if (scatter.figure->layerWidth < 1.0f)
        {
            if (scatter.pan->spreadTotal > 0.0f)
                x = ringShape (x, in.layerValue, scatter.figure->layerWidth);
            if (scatter.spreads->position > 0.0f)
                y = ringShape (y, in.layerValue, scatter.figure->layerWidth);
        }
    }

    const float turns = in.rotationLfo + scatter.points->rotation + in.m[GrainModulation::rotate];
    const float f = fracf (turns);
    if (scatter.figure->enabled)
        rotatePoint (x, y, f);
    else if (scatter.pan->spreadTotal > 0.0f && scatter.spreads->position > 0.0f && f != 0.0f)
    {
        // The point is scaled to its real spreads before turning and scaled back afterwards, so
        // unequal spreads do not skew the rotation. Both must be above zero because of the
        // divisions.
        float sx = scatter.pan->spreadTotal * x, sy = scatter.spreads->position * y;
        rotatePoint (sx, sy, f);
        x = sx / scatter.pan->spreadTotal;
        y = sy / scatter.spreads->position;
    }
    (void) twoPi;
}

// Returns a factor on the mean interval. Mode 2 gives exponential gaps with mean 1, the floor on
// u2 limiting them to about 13.8, and the other random modes range from 0.7 to 1.3.
double intervalJitter (int intervalMode, bool noJitter, double u1, double u2) noexcept
{
    if (intervalMode == 1 || noJitter)
        return 1.0;
    if (intervalMode == 2)
        return -std::log (std::max (u2, 1e-6));
    return std::max (0.05, 0.7 + 0.6 * u1);
}

// Highest spawn rate at which one voice's share of the grains lasts. A cap of 60, no reserve, 2
// voices and 100 ms grains allow 300 spawns a second, or 100 with three notes each.
double budgetCapRate (int notesPerSpawn, int grainCap, int reserve, int openVoices, double nominalMs) noexcept
{
    const double p = std::max (1, notesPerSpawn);
    const double share = std::max (p, (double) (grainCap - reserve)) / (double) std::max (1, openVoices);
    return std::max (0.1, share * 1000.0 / (std::max (nominalMs, 1e-9) * p));
}

// Short steps of 0.4 r are paid back on the next masked step, so the mean rate holds: three steps
// take 0.4, 0.4 and 2.2 r, together 3 r.
double glitchInterval (double r, int glitchStep, int& repeats) noexcept
{
    ++repeats;
    if (glitchMask[((glitchStep % 16) + 16) % 16] == 1)
    {
        const double z = repeats;
        repeats = 0;
        return r * (z - 0.4 * (z - 1.0));
    }
    return 0.4 * r;
}

// Three short gaps and a long one add up to r. With r = 24000 samples at 48 kHz and 120 bpm, the
// gaps are 3000, 3000, 3000 and 15000.
double ratchetInterval (double r, double outputRate, double tempoBpm, int& counter) noexcept
{
    const double bpm = std::clamp (tempoBpm, 20.0, 300.0);
    const double a = std::min (0.25 * r, outputRate * 60.0 / bpm * 0.125);
    const int k = ((counter % 4) + 4) % 4;
    counter = (k + 1) % 4;
    return k == 3 ? std::max (a, r - 3.0 * a) : a;
}
} // namespace granular
