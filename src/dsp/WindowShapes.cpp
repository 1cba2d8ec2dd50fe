/*
 * Computes grain windows as values over a phase of 0 to 1 and as 1025-entry tables, and finds
 * where their attack and release edges lie. windowValueModified undoes the skew, lines up the
 * edges of two morphed shapes, and passes each phase to windowValueShaped, which bends attack and
 * release before reading the plain shape. The edge functions follow the same steps, so a change to
 * a shape's peak or attack rule must be made in both. limitSkew belongs before computeEdgeStretch,
 * which measures edges with the skew applied. Nothing here keeps state between calls.
 */
#include "dsp/WindowShapes.h"

#include <algorithm>
#include <cmath>

namespace granular
{
namespace
{
constexpr float kPi = 3.14159265f;
constexpr float kTwoPi = 6.2831855f;

// NaN falls to the low end, so a broken phase never indexes anything odd.
inline float clampf (float v, float lo, float hi) noexcept { return v > lo ? (v < hi ? v : hi) : lo; }

inline float roundHalfAway (float v) noexcept { return std::round (v); }

// Gives 1 to 6; a tie rounds up, so p = 0.5 makes round(2.5) + 1 = 4.
inline int sincLobes (float p) noexcept { return (int) roundHalfAway (5.0f * clampf (p, 0.0f, 1.0f)) + 1; }

struct BounceLayout
{
    int count;
    float sum; // sum of 0.7^j over the bounces
};

// Gives 2 to 5 bounces. At p = 0.5 there are 4, and sum = 1 + 0.7 + 0.49 + 0.343 = 2.533, so a
// first bounce 1 / sum wide makes them all fill the window exactly.
inline BounceLayout bounceLayout (float p) noexcept
{
    const int count = (int) roundHalfAway (3.0f * clampf (p, 0.0f, 1.0f)) + 2;
    float sum = 0.0f, w = 1.0f;
    for (int j = 0; j < count; ++j)
    {
        sum += w;
        w *= 0.7f;
    }
    return { count, sum };
}

inline bool hasMorph (const core::WindowModifiers& m) noexcept { return m.morphAmount > 0.0f && m.morphType >= 0; }

inline float morphParameter (const core::WindowModifiers& m, float p) noexcept
{
    return m.morphParam >= 0.0f ? m.morphParam : p;
}
} // namespace

// The stretches and morphParam are left out because they have no effect while rise, fall and morph
// are neutral.
bool core::WindowModifiers::isActive() const noexcept
{
    return ! (skew == 0.5f && ! hasMorph (*this) && rise == 0.0f && fall == 0.0f && ring <= 0.0f);
}

// Linear rise to 1 at x = a, then an exponential fall. Subtracting g and dividing by 1 - g makes
// the fall start at exactly 1 and end at 0 at x = 1. The caller must keep a below 1; a = 0 simply
// skips the rise.
float decayWindowValue (float x, float p, float a) noexcept
{
    if (x < a)
        return x / a;
    const float k = -(1.0f + 11.0f * clampf (p, 0.0f, 1.0f));
    const float g = std::exp (k);
    return (std::exp (k * (x - a) / (1.0f - a)) - g) / (1.0f - g);
}

float bounceWindowValue (float x, float p, float a) noexcept
{
    const BounceLayout layout = bounceLayout (p);
    float start = 0.0f, width = 1.0f / layout.sum, height = 1.0f;
    // The last bounce is taken without a test, so rounding in the summed widths cannot push x = 1
    // past the end.
    for (int j = 0; j < layout.count - 1; ++j)
    {
        if (x < start + width)
            break;
        start += width;
        width *= 0.7f;
        height *= 0.6f;
    }
    // The attack a is a fraction of the whole window, so dividing by width turns it into a
    // fraction of this bounce; the cap keeps at least half of a narrow bounce for its decay.
    return height * decayWindowValue (clampf ((x - start) / width, 0.0f, 1.0f), 0.5f, std::min (a / width, 0.5f));
}

float windowShapeValue (int type, float phase, float p) noexcept
{
    const float x = clampf (phase, 0.0f, 1.0f);
    switch (type)
    {
        case 1:
        {
            const float r = clampf (p, 0.0001f, 1.0f);
            if (x < 0.5f * r)
                return 0.5f + 0.5f * std::cos ((kTwoPi / r) * x - kPi);
            if (x > 1.0f - 0.5f * r)
                return 0.5f + 0.5f * std::cos ((kTwoPi / r) * (x + 0.5f * r - 1.0f));
            return 1.0f;
        }
        case 2:
        {
            const float q = clampf (p, 0.0f, 1.0f);
            const float s = std::max (0.01f, 0.01f * std::pow (100.0f, q));
            const float g = (x - 0.5f) / s;
            const float v = std::exp (-0.5f * g * g);
            // The Gaussian's value at phase 0 and 1, where g is 0.5 / s. Removing it brings both
            // ends to 0 while the centre stays 1.
            const float f = std::exp (-0.125f / (s * s));
            return (v - f) / (1.0f - f);
        }
        case 3: return decayWindowValue (x, p, 0.03f);
        case 4:
        {
            const float l = clampf (p, 0.02f, 0.98f);
            return x < l ? x / l : (1.0f - x) / (1.0f - l);
        }
        case 5:
        {
            // The argument runs from -n pi to n pi, so both ends fall on zeros of the sine. Near
            // the centre the quotient would become 0 / 0, hence the fixed 1.
            const float a = (float) sincLobes (p) * (kTwoPi * x - kPi);
            return std::abs (a) < 1e-6f ? 1.0f : std::abs (std::sin (a) / a);
        }
        case 6: return decayWindowValue (1.0f - x, p, 0.03f);
        case 7: return bounceWindowValue (x, p, 0.03f);
        case 8:
        {
            const float f = clampf (p, 0.0005f, 0.5f);
            if (x < 0.5f)
                return 2.0f * x;
            if (x > 1.0f - f)
                return (1.0f - x) / f;
            return 1.0f;
        }
        default: return 0.5f - 0.5f * std::cos (kTwoPi * x);
    }
}

// Returns the phases where the attack ends and the release begins, equal for a shape with a single
// peak. An attack a of 0 or less selects the built-in 0.03 for types 3, 6 and 7; the limits match
// those in windowValueShaped.
WindowEdges shapeEdgePoints (int type, float p, float a) noexcept
{
    switch (type)
    {
        case 1:
        {
            const float r = clampf (p, 0.0001f, 1.0f);
            return { 0.5f * r, 1.0f - 0.5f * r };
        }
        case 3:
        {
            const float e = a > 0.0f ? std::min (a, 0.5f) : 0.03f;
            return { e, e };
        }
        case 4:
        {
            const float l = clampf (p, 0.02f, 0.98f);
            return { l, l };
        }
        case 6:
        {
            const float b = (a > 0.0f && a < 0.03f) ? a : 0.03f;
            return { 1.0f - b, 1.0f - b };
        }
        case 7:
        {
            const float s = bounceLayout (p).sum;
            // The first bounce is 1 / s wide, so a * s is the attack as a share of it, capped at
            // half as in bounceWindowValue.
            const float e = std::min (std::max (a, 0.03f) * s, 0.5f) / s;
            return { e, e };
        }
        default: return { 0.5f, 0.5f };
    }
}

float windowValueShaped (int type, float phase, float p, float a, const core::WindowModifiers& m) noexcept
{
    float x = phase;
    if (m.rise != 0.0f || m.fall != 0.0f)
    {
        const WindowEdges e = shapeEdgePoints (type, p, a);
        const float r = m.rise, f = m.fall;
        if (r != 0.0f && x < e.first && e.first > 0.0f)
        {
            const float t = x / e.first;
            float l, o, mm;
            if (r >= 0.0f)
            {
                l = 1.0f + r * (m.riseStretch - 1.0f);
                o = 1.0f / (2.0f * r + 1.0f);
                mm = 2.0f + 2.0f * r * (m.riseStretch - 1.0f);
            }
            else
            {
                l = 1.0f;
                o = 1.0f - 2.0f * r;
                mm = 2.0f;
            }
            // A cubic through (0, 0) and (1, 1) with slope l at the start and o at the edge.
            // Because mm is always 2 * l, t = 1 lands on e.first and the edge stays put. With r =
            // 1 and riseStretch = 1, t = 0.5 becomes 0.583, so the attack is read further along.
            x = e.first * t * (l + t * ((3.0f - mm - o) + t * (o + l - 2.0f)));
        }
        else if (f != 0.0f && x > e.second && e.second < 1.0f)
        {
            const float v = (x - e.second) / (1.0f - e.second);
            float h, g;
            if (f >= 0.0f)
            {
                h = 1.0f / (2.0f * f + 1.0f);
                g = 1.0f;
            }
            else
            {
                h = 1.0f - 2.0f * f;
                g = 1.0f - f * (m.fallStretch - 1.0f);
            }
            // The same kind of cubic for the release, with slope h at the edge and g at the end,
            // so both the edge and phase 1 keep their places.
            x = e.second + (1.0f - e.second) * v * (h + v * ((3.0f - 2.0f * h - g) + v * (g + h - 2.0f)));
        }
        x = clampf (x, 0.0f, 1.0f);
    }

    float value;
    // An attack equal to the built-in 0.03 needs no override. Type 7 only accepts a longer one and
    // type 6 only a shorter one; other cases fall back to the plain shape.
    if (a > 0.0f && a != 0.03f)
    {
        x = clampf (x, 0.0f, 1.0f);
        if (type == 3)
            value = decayWindowValue (x, p, std::min (a, 0.5f));
        else if (type == 7 && a > 0.03f)
            value = bounceWindowValue (x, p, a);
        else if (type == 6 && a < 0.03f)
            value = decayWindowValue (1.0f - x, p, a);
        else
            value = windowShapeValue (type, x, p);
    }
    else
    {
        value = windowShapeValue (type, x, p);
    }

    if (type == 5 && m.ring > 0.0f)
    {
        const int n = sincLobes (p);
        // Counts lobes outward from the main lobe, 0. With 4 lobes, x = 0.3 gives 1.6, so lobe 1.
        // The odd lobes are those where sin(a) / a is negative before the absolute value, so ring
        // = 0.5 silences them and ring = 1 restores their sign.
        const auto lobe = (long long) std::abs ((float) n * (2.0f * x - 1.0f));
        if ((lobe & 1) != 0)
            value *= 1.0f - 2.0f * m.ring;
    }
    return value;
}

// Piecewise linear map that keeps 0 and 1 fixed and moves each edge of from onto the matching edge
// of to. The tests on a0 and a1 avoid dividing by an empty segment.
float remapBetweenEdges (float x, WindowEdges from, WindowEdges to) noexcept
{
    const float a0 = from.first, a1 = from.second, b0 = to.first, b1 = to.second;
    if (x <= a0)
        return a0 <= 0.0f ? b0 : x * b0 / a0;
    if (x >= a1)
        return a1 >= 1.0f ? b1 : b1 + (x - a1) * (1.0f - b1) / (1.0f - a1);
    return a1 <= a0 ? b0 : b0 + (x - a0) * (b1 - b0) / (a1 - a0);
}

float windowValueModified (int type, float phase, float p, float a, const core::WindowModifiers& m) noexcept
{
    float y = clampf (phase, 0.0f, 1.0f);
    const float s = m.skew;
    // Maps phase s to the centre 0.5, stretching one side and squeezing the other. With s = 0.25,
    // a phase of 0.625 reads the shape at 0.75.
    if (s != 0.5f)
        y = y <= s ? y * 0.5f / s : 0.5f + (y - s) * 0.5f / (1.0f - s);

    if (! hasMorph (m))
        return windowValueShaped (type, y, p, a, m);

    const float g = m.morphAmount;
    const float p2 = morphParameter (m, p);
    const WindowEdges o = shapeEdgePoints (type, p, a);
    const WindowEdges u = shapeEdgePoints (m.morphType, p2, a);
    // Each shape is read at the phase that brings its own edges onto the blended ones, so peaks
    // coincide instead of crossfading into two humps. Edges of 0.5 and 0.03 at g = 0.5 meet at
    // 0.265.
    const WindowEdges blended { o.first + g * (u.first - o.first), o.second + g * (u.second - o.second) };
    const float e = windowValueShaped (type, clampf (remapBetweenEdges (y, blended, o), 0.0f, 1.0f), p, a, m);
    const float i = windowValueShaped (m.morphType, clampf (remapBetweenEdges (y, blended, u), 0.0f, 1.0f), p2, a, m);
    return e + g * (i - e);
}

WindowEdges windowEdgePoints (int type, float p, float a, const core::WindowModifiers& m) noexcept
{
    WindowEdges e = shapeEdgePoints (type, p, a);
    if (hasMorph (m))
    {
        const WindowEdges u = shapeEdgePoints (m.morphType, morphParameter (m, p), a);
        e.first += m.morphAmount * (u.first - e.first);
        e.second += m.morphAmount * (u.second - e.second);
    }
    const float s = m.skew;
    if (s != 0.5f)
    {
        // Inverse of the skew in windowValueModified: shape phase 0.5 goes back to s. Rise and
        // fall need no step here since their curves leave the edges in place.
        auto skewPoint = [s] (float z) { return z <= 0.5f ? 2.0f * s * z : s + 2.0f * (z - 0.5f) * (1.0f - s); };
        e.first = skewPoint (e.first);
        e.second = skewPoint (e.second);
    }
    return e;
}

core::WindowModifiers makeWindowModifiers (int type, float warp, bool warpOff, float rise, float fall,
                                           float morph) noexcept
{
    core::WindowModifiers m;
    if (! warpOff && warp != 0.0f)
        m.skew = 0.5f + 0.45f * clampf (warp, -1.0f, 1.0f);
    if (morph > 0.0f && type >= 0 && type <= 7)
    {
        // Blends towards the next type, with 7 wrapping to 0. morphParam stays negative, so the
        // second shape uses the window's own p.
        m.morphType = (type + 1) % 8;
        m.morphAmount = std::min (morph, 1.0f);
    }
    m.rise = clampf (rise, -1.0f, 1.0f);
    m.fall = clampf (fall, -1.0f, 1.0f);
    return m;
}

void core::WindowModifiers::limitSkew (int type, float p, float length, float minAttack, float minRelease) noexcept
{
    if (skew == 0.5f || length <= 0.0f)
        return;
    // Edges are measured with the skew neutral, because the limits below are solved for the skew
    // itself.
    WindowModifiers centred = *this;
    centred.skew = 0.5f;
    const WindowEdges g = windowEdgePoints (type, p, 0.0f, centred);
    float lo = 0.05f, hi = 0.95f;
    if (g.first > 0.0f && g.first <= 0.5f)
        lo = std::max (0.5f * minAttack / (g.first * length), 0.05f);
    if (g.second >= 0.5f && g.second < 1.0f)
        hi = std::min (1.0f - 0.5f * minRelease / ((1.0f - g.second) * length), 0.95f);
    if (lo > hi)
        lo = hi = 0.5f;
    // The bounds always include 0.5, so the limit never forces a skew across the centre and
    // std::clamp gets ordered bounds.
    skew = std::clamp (skew, std::min (lo, 0.5f), std::max (hi, 0.5f));
}

void core::WindowModifiers::computeEdgeStretch (int type, float p, float length, float minAttack,
                                                float minRelease) noexcept
{
    riseStretch = 1.0f;
    fallStretch = 1.0f;
    // Only a positive rise or a negative fall reads its stretch. It grows from 1 at four minimum
    // lengths to 2 at eight: an attack of 24 with minAttack 4 gives 24 / 16 = 1.5.
    if (rise > 0.0f || fall < 0.0f)
    {
        const WindowEdges g = windowEdgePoints (type, p, 0.0f, *this);
        riseStretch = clampf (g.first * length / std::max (4.0f * minAttack, 0.001f), 1.0f, 2.0f);
        fallStretch = clampf ((1.0f - g.second) * length / std::max (4.0f * minRelease, 0.001f), 1.0f, 2.0f);
    }
}

float minimumEdgeFraction (bool anyOther, bool above, bool below, float length) noexcept
{
    const float l = std::max (length, 0.001f);
    // Length 100 gives 0.02, length 40 gives 0.03 and length 10 gives 0.05. A result the flags do
    // not ask for becomes 0, which windowValueShaped reads as the built-in attack.
    const float x = std::min (0.5f, std::max (0.5f / l, std::min (2.0f / l, 0.03f)));
    if ((anyOther && x != 0.03f) || (above && x > 0.03f) || (below && x < 0.03f))
        return x;
    return 0.0f;
}

namespace
{
// Share of the time after the attack point that is release; 1 when the two edges coincide.
inline float releaseRatio (WindowEdges e) noexcept
{
    return e.first >= 1.0f ? 1.0f : (1.0f - e.second) / (1.0f - e.first);
}
} // namespace

float ringEdgeFraction (WindowEdges edges, float length, float ring, float direction, float minAttack,
                        float minRelease) noexcept
{
    const float a0 = edges.first;
    float shifted = a0;
    if (ring > 0.0f && direction != 0.0f && a0 > 0.0f && a0 < 1.0f)
        shifted = 1.0f / (1.0f + std::exp (-(std::log (a0 / (1.0f - a0)) + 2.2f * ring * direction)));
    const float q = std::max (releaseRatio (edges), 0.001f);
    const float m1 = minAttack / length;
    const float m2 = minRelease / (q * length);
    // When both minimums cannot fit, they share the length in proportion: m1 = 0.3 and m2 = 0.9
    // give 0.25. This also keeps the clamp bounds below in order. length must be above 0.
    if (m1 + m2 >= 1.0f)
        return minAttack / (length * (m1 + m2));
    return std::clamp (shifted, m1, 1.0f - m2);
}

WindowEdges ringWindowEdges (const core::WindowMeasure& measure, float length, float minimum, float ring, float rate,
                             float release) noexcept
{
    float m = std::max (minimum, 2.0f);
    if (ring > 0.0f && rate != 0.0f)
        m = std::max (m * std::exp2 (1.5f * ring * rate), 2.0f);
    const float attack = std::min (m, 0.5f * length);
    float r = length * measure.attackStart;
    // A clean start holds nothing louder than the threshold, so the lead-in may be cut to the
    // attack length; otherwise it is kept whole.
    if (measure.cleanStart)
        r = std::min (r, attack);
    const float q = std::max (releaseRatio ({ measure.edgePoints[0], measure.edgePoints[1] }), 0.001f);
    // Latest attack end that still leaves room for the release. If y passes it, the end moves
    // back, but no further than the midpoint of start and end or t, whichever is later, and the
    // start stays within the first half of that span.
    const float t = 1.0f - release / (q * length);
    const float x = r / length;
    const float y = (attack + r) / length;
    if (y > t)
    {
        const float u = std::max (0.5f * (std::min (y, 1.0f) + x), t);
        return { std::min (0.5f * u, x), u };
    }
    return { x, y };
}

void fillPlainWindowTable (float* table, int type, float p) noexcept
{
    for (int i = 0; i < kWindowTableSize; ++i)
        table[i] = windowShapeValue (type, (float) i / 1024.0f, p);
}

void fillSkewedWindowTable (float* table, int type, float p, float skew) noexcept
{
    // Keeps both divisors below away from 0.
    const float s = clampf (skew, 0.001f, 0.999f);
    for (int i = 0; i < kWindowTableSize; ++i)
    {
        const float f = (float) i / 1024.0f;
        const float y = f <= s ? f * 0.5f / s : 0.5f + (f - s) * 0.5f / (1.0f - s);
        table[i] = windowShapeValue (type, clampf (y, 0.0f, 1.0f), p);
    }
}

void fillWindowTable (float* table, int type, float p, const core::WindowModifiers& modifiers, float attack) noexcept
{
    if (! modifiers.isActive() && attack <= 0.0f)
    {
        fillPlainWindowTable (table, type, p);
        return;
    }
    for (int i = 0; i < kWindowTableSize; ++i)
        table[i] = windowValueModified (type, (float) i / 1024.0f, p, attack, modifiers);
}

void measureWindowTable (core::WindowMeasure& out, const float* table, WindowEdges edges) noexcept
{
    out.edgePoints[0] = edges.first;
    out.edgePoints[1] = edges.second;
    const int j = (int) std::round (1024.0f * clampf (edges.first, 0.0f, 1.0f));
    const float threshold = 0.05f * std::max (table[j], 1e-9f);
    int e = 0;
    // Walks back from the attack point to the nearest entry at or below 5 % of its value. A plain
    // Hann stops at entry 73, so attackStart is about 0.071. If none is found, e stays 0 and the
    // check below clears cleanStart.
    for (int k = j; k >= 0; --k)
    {
        if (table[k] <= threshold)
        {
            e = k;
            break;
        }
    }
    out.attackStart = (float) e / 1024.0f;
    out.cleanStart = true;
    for (int k = 0; k <= e; ++k)
        if (std::abs (table[k]) > threshold)
            out.cleanStart = false;

    double before = 0.0, attack = 0.0, after = 0.0;
    for (int k = 0; k < kWindowTableSize; ++k)
    {
        const double v = (double) table[k] * (double) table[k];
        if (k < e)
            before += v;
        else if (k <= j)
            attack += v;
        else
            after += v;
    }
    const double total = before + attack + after;
    // A silent table leaves the energy fields of out as they were.
    if (total > 0.0)
    {
        out.energyBefore = before / total;
        out.energyAttack = attack / total;
        out.energyAfter = after / total;
    }
}

float hashNoise (uint32_t seed, uint32_t key) noexcept
{
    uint32_t h = seed ^ (key * 0x9e3779b1u);
    h ^= h >> 16;
    h *= 0x7feb352du;
    h ^= h >> 15;
    h *= 0x846ca68bu;
    h ^= h >> 16;
    // The top 24 bits fit a float exactly, so the result lies in [-1, 1) and 2^23 maps to 0.
    return (float) (h >> 8) * 0x1p-23f - 1.0f;
}

float smoothValueNoise (uint32_t seed, double x) noexcept
{
    const double cell = std::floor (x);
    // only the low 32 bits of the cell matter; keep the conversion defined
    const double bounded = std::isfinite (cell) ? std::clamp (cell, -9.0e18, 9.0e18) : 0.0;
    // Going through a signed integer makes negative cells wrap: cell -1 becomes 0xffffffff and its
    // neighbour i + 1 wraps to 0, so the noise stays continuous across x = 0.
    const auto i = (uint32_t) (uint64_t) (int64_t) bounded;
    const float a = hashNoise (seed, i);
    const float b = hashNoise (seed, i + 1u);
    const double t = x - cell;
    // Smoothstep weight with zero slope at both ends, so neighbouring cells join without a corner.
    const double s = t * t * (3.0 - 2.0 * t);
    return (float) (a + (b - a) * s);
}

bool isNoteDivision (int index) noexcept { return index == 20; }

int followTrackIndex (int choice) noexcept { return (choice >= 1 && choice <= 4) ? choice - 1 : -1; }

int stepsGrainsCount (int index) noexcept
{
    static constexpr int counts[] { 1, 2, 3, 4, 6, 8 };
    // Negative indexes give 1 and those past the table give its last entry, 8.
    return index < 0 ? 1 : counts[std::min (index, 5)];
}

bool sliceWalkActive (int sliceCount, bool walking, bool markers, bool live, int order) noexcept
{
    return sliceCount > 0 && walking && ! markers && ! live && order != 6 && order != 7 && order != 10;
}

bool isTrackHitsRate (int choice) noexcept { return choice >= 9 && choice <= 12; }

int randomLoopLength (int index) noexcept
{
    static constexpr int lengths[] { 1, 4, 8, 16, 32 };
    return index < 0 ? 1 : lengths[std::min (index, 4)];
}

bool core::WindowModifiers::sameAs (const WindowModifiers& o) const noexcept
{
    // There is no tolerance: the smallest difference between two numbers counts, while 0.0 and
    // -0.0 match.
    const auto differs = [] (float a, float b) { return a < b || a > b; };
    return morphType == o.morphType && ! differs (skew, o.skew) && ! differs (morphAmount, o.morphAmount)
           && ! differs (morphParam, o.morphParam) && ! differs (rise, o.rise) && ! differs (fall, o.fall)
           && ! differs (riseStretch, o.riseStretch) && ! differs (fallStretch, o.fallStretch)
           && ! differs (ring, o.ring);
}
} // namespace granular
