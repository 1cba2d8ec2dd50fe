/*
 * Sums left and right to mono, passes it through a high-pass, a pre-delay, a one-pole band limit
 * and four diffusers, and feeds two tanks that each take in the other's previous output; fourteen
 * taps inside the tanks make the two output sides. There are two routes over the same state:
 * process takes one sample at a time, while renderAhead produces outputs first and absorbInputs
 * then delivers the matching inputs. prepare sizes the rings and must come before either route. A
 * hold fade h, from 0 to 1, moves the tank gains toward lossless and shuts out new input.
 */
#include "effects/PlateReverb.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace granular::fx
{
namespace
{
constexpr double twoPi = 6.283185307179586;
// The position in this table is the tap number used by tapRings and by the index choices in
// process and readTaps, so the three must be changed together.
constexpr int referenceTaps[14] = { 266, 2974, 2111, 1913, 335, 1996, 121, 1990, 353, 3627, 187, 1228, 1066, 2673 };

// A tank gain eased toward 1 as the hold comes in.
inline float heldGain (float gain, float h) noexcept { return gain + h * (1.0f - gain); }

inline float bandwidthStep (float& state, float x, float h) noexcept
{
    // At h = 1 the input term vanishes and the state shrinks to 0.0005 of itself each sample, so a
    // full hold lets nothing new into the tank.
    state += 0.9995f * (x * (1.0f - h) - state);
    return state;
}

// The tank's one-pole damping, then its decay gain.
inline float dampStep (float& state, float x, float K, float D) noexcept
{
    // With K and D both at 1, as in a full hold, the state simply becomes x and comes back
    // unscaled, so the loop loses nothing here.
    state += K * (x - state);
    return state * D;
}

// One side's seven taps, added in this order.
inline float tapSum (float a, float b, float c, float d, float e, float f, float g) noexcept
{
    return 0.6f * (a + b - c + d - e - f - g);
}
} // namespace

void PlateReverb::Ring::setLength (int length)
{
    // At least one slot is kept because delay() reads and writes data[index] without testing for
    // an empty ring.
    data.assign (static_cast<size_t> (std::max (1, length)), 0.0f);
    index = 0;
}

void PlateReverb::Ring::clear() noexcept
{
    std::fill (data.begin(), data.end(), 0.0f);
    index = 0;
}

void PlateReverb::Ring::peekRun (int n, float* out) const noexcept
{
    // The run may cross the end of the ring, so it is copied in two parts. With length 10, index 7
    // and n = 5, slots 7 to 9 come first, then 0 and 1.
    const int first = std::min (n, length() - index);
    std::copy_n (data.data() + index, first, out);
    std::copy_n (data.data(), n - first, out + first);
}

void PlateReverb::Ring::pushRun (const float* x, int n) noexcept
{
    const int first = std::min (n, length() - index);
    std::copy_n (x, first, data.data() + index);
    std::copy_n (x + first, n - first, data.data());
    index += n;
    // One subtraction is enough: index starts below the length and n is at most the length.
    if (index >= length())
        index -= length();
}

void PlateReverb::Ring::delayRun (float* x, int n) noexcept
{
    for (int i = 0; i < n; ++i)
        x[i] = delay (x[i]);
}

void PlateReverb::Ring::tapRun (int t, int n, float* out) const noexcept
{
    // The newest sample sits at index - 1, so the first of the last n writes sits at index - n,
    // and its tap lies t slots further back. With length 10, index 2, n = 3 and t = 4, start is
    // -5, wraps to 5, and slots 5 to 7 are copied; slot 7 is what tap (4) returns now.
    int start = index - n - t;
    while (start < 0)
        start += length();
    const int first = std::min (n, length() - start);
    std::copy_n (data.data() + start, first, out);
    std::copy_n (data.data(), n - first, out + first);
}

namespace
{
// One sample of a modulated allpass, written once for the sample and the
// run forms so the run's loop keeps it inline.
inline float modulatedStep (PlateReverb::ModulatedAllpass& m, float x, float freeze) noexcept
{
    // The hold also fades the modulation out, so a held tank circulates with a fixed delay.
    const float e = static_cast<float> (m.sine.next (m.phase, m.increment).sin) * m.excursion * (1.0f - freeze);
    m.phase += m.increment;
    if (m.phase >= twoPi)
        m.phase -= twoPi;

    const int length = static_cast<int> (m.ring.size());
    float r = static_cast<float> (m.writeIndex) - (m.baseDelay + e);
    while (r < 0.0f)
        r += static_cast<float> (length);
    int i = static_cast<int> (r);
    const float f = r - static_cast<float> (i);
    // Adding the length to a tiny negative r can round to exactly the length, which would index
    // one past the end; this brings it back to slot 0.
    if (i >= length)
        i -= length;
    const int next = i + 1 >= length ? 0 : i + 1;
    const float g =
        m.ring[static_cast<size_t> (i)] + f * (m.ring[static_cast<size_t> (next)] - m.ring[static_cast<size_t> (i)]);

    // The delayed value is read before this write, and the same 0.7 is used in the feedback here
    // and the feedforward below, which keeps the stage allpass.
    const float v = x + 0.7f * g;
    m.ring[static_cast<size_t> (m.writeIndex)] = v;
    if (++m.writeIndex >= length)
        m.writeIndex = 0;
    return g - 0.7f * v;
}
} // namespace

float PlateReverb::ModulatedAllpass::process (float x, float freeze) noexcept
{
    return modulatedStep (*this, x, freeze);
}

void PlateReverb::ModulatedAllpass::processRun (float* x, const float* freeze, int n) noexcept
{
    for (int i = 0; i < n; ++i)
        x[i] = modulatedStep (*this, x[i], freeze[i]);
}

int PlateReverb::scaledLength (float scale, int referenceLength) noexcept
{
    // nearbyint rounds halves to even under the default rounding mode
    return std::max (4, static_cast<int> (std::nearbyint (scale * static_cast<float> (referenceLength))));
}

void PlateReverb::prepare (double fs)
{
    // A zero or negative rate falls back to 44100. The factor on the next line is 1 / 29761, so at
    // 48000 the scale is about 1.613 and the 266 tap becomes 429.
    sampleRate = fs > 0.0 ? fs : 44100.0;
    const float a = static_cast<float> (sampleRate) * 0.00003360102147105272f;

    // A complete hold fade lasts 10 ms, which is 480 steps at 48000.
    holdStep = 1.0f / static_cast<float> (std::max (1.0, 0.01 * sampleRate));

    inputHighPass.k = 1.4142135f;
    // 376.99 is pi times 120, so this is the usual tangent prewarp for a 120 Hz corner. The limit
    // on the rate guards the division.
    inputHighPass.g = static_cast<float> (std::tan (376.99111843077515 / std::max (1.0, sampleRate)));
    inputHighPass.a1 = 1.0f / (1.0f + inputHighPass.g * (inputHighPass.g + inputHighPass.k));
    inputHighPass.a2 = inputHighPass.g * inputHighPass.a1;
    inputHighPass.a3 = inputHighPass.g * inputHighPass.a2;

    // 20 ms, or 960 samples at 48000. This length also limits how far renderAhead can go, since
    // its outputs may depend only on inputs already stored.
    preDelay.setLength (std::max (1, static_cast<int> (std::lround (0.02 * sampleRate))));

    const int diffuserLengths[4] = { 142, 107, 379, 277 };
    const float diffuserCoefficients[4] = { 0.75f, 0.75f, 0.625f, 0.625f };
    for (int i = 0; i < 4; ++i)
    {
        inputDiffusers[i].ring.setLength (scaledLength (a, diffuserLengths[i]));
        inputDiffusers[i].coefficient = diffuserCoefficients[i];
    }

    auto setUpModulated = [&] (ModulatedAllpass& m, int reference, double increment, double start)
    {
        const int base = std::max (8, scaledLength (a, reference));
        m.baseDelay = static_cast<float> (base);
        m.excursion = 8.0f * a;
        // The ring must hold the base delay at its deepest excursion plus the neighbour used for
        // interpolation. At 48000, modAllpass1 has base 1084 and excursion 12.9, so the longest
        // delay is about 1096.9 in a ring of 1101.
        m.ring.assign (static_cast<size_t> (static_cast<int> (std::ceil (8.0f * a)) + base + 4), 0.0f);
        m.writeIndex = 0;
        m.increment = increment;
        m.startPhase = start;
        m.phase = start;
        m.sine.invalidate();
    };
    setUpModulated (modAllpass1, 672, 5.340707511102648 / sampleRate, 0.0);
    // The second sine starts half a turn from the first and runs at 1.15 Hz against 0.85 Hz, so
    // the two tanks are not modulated in step.
    setUpModulated (modAllpass2, 908, 7.225663103256523 / sampleRate, 3.141592653589793);

    delay1a.setLength (scaledLength (a, 4453));
    delay1b.setLength (scaledLength (a, 3720));
    delay2a.setLength (scaledLength (a, 4217));
    delay2b.setLength (scaledLength (a, 3163));
    decayAllpass1.ring.setLength (scaledLength (a, 1800));
    decayAllpass1.coefficient = 0.7f;
    decayAllpass2.ring.setLength (scaledLength (a, 2656)); // its coefficient follows the size

    for (int i = 0; i < 14; ++i)
        taps[i] = scaledLength (a, referenceTaps[i]);
    // Must follow the ring lengths and taps above, because the span is worked out from them.
    aheadSpan = longestAheadSpan();

    reset();
}

namespace
{
// The ring each tap reads, in tap order.
std::array<const PlateReverb::Ring*, 14> tapRings (const PlateReverb& p) noexcept
{
    return { &p.delay2a, &p.delay2a, &p.delay2a, &p.decayAllpass2.ring, &p.decayAllpass2.ring, &p.delay2b, &p.delay2b,
             &p.delay1a, &p.delay1a, &p.delay1a, &p.decayAllpass1.ring, &p.decayAllpass1.ring, &p.delay1b, &p.delay1b };
}
} // namespace

// A run rendered ahead must read the pre-delay and the cross-feeding tank
// delays before it writes them, so it is no longer than any of them; and
// the taps are read after the run's writes, so no write may reach a slot a
// tap still wants.
int PlateReverb::longestAheadSpan() const noexcept
{
    int span = std::min ({ maxAheadSpan, preDelay.length(), delay1b.length(), delay2b.length() });
    const auto rings = tapRings (*this);
    // The oldest sample tapRun reads lies n + tap slots back and must still be in the ring. At
    // 8000 Hz, tap 11 sets the limit: 484 - 1 - 330 = 153, below the pre-delay's 160.
    for (int i = 0; i < 14; ++i)
        span = std::min (span, rings[(size_t) i]->length() - 1 - taps[i]);
    // At very low rates a ring and its tap can both be clamped to 4, giving -1; zero then tells
    // the caller that the ahead form cannot be used.
    return std::max (0, span);
}

// Clears the audio state but keeps lengths, taps, coefficients and the hold fade, so isActive can
// still be true afterwards.
void PlateReverb::reset() noexcept
{
    for (auto& s : inputHighPassState)
        s.clear();
    preDelay.clear();
    for (auto& d : inputDiffusers)
        d.ring.clear();
    for (auto* m : { &modAllpass1, &modAllpass2 })
    {
        std::fill (m->ring.begin(), m->ring.end(), 0.0f);
        m->writeIndex = 0;
        m->phase = m->startPhase;
        m->sine.invalidate();
    }
    for (auto* r : { &delay1a, &delay1b, &delay2a, &delay2b, &decayAllpass1.ring, &decayAllpass2.ring })
        r->clear();
    bandwidthState = dampState1 = dampState2 = tankOut1 = tankOut2 = 0.0f;
    pendingAhead = 0;
}

void PlateReverb::setSizeDamping (float size, float dampingAmount) noexcept
{
    const float s = std::clamp (size, 0.0f, 1.0f);
    const float d = std::clamp (dampingAmount, 0.0f, 1.0f);
    decay = 0.12f + 0.55f * s;
    // The coefficient grows with size until it meets the upper limit: size 0 gives 0.27, and from
    // about 0.42 upward it stays at 0.5.
    decayAllpass2.coefficient = std::clamp (0.27f + 0.55f * s, 0.25f, 0.5f);
    // This is the one-pole coefficient K, so a smaller value means a darker tail: 0.9995 with no
    // damping, 0.05 at full damping.
    damping = 0.9995f - 0.9495f * d;
}

StereoFrame PlateReverb::process (float left, float right) noexcept
{
    const float h = stepHoldAmount();
    const float D = heldGain (decay, h);
    const float K = heldGain (damping, h);

    float x = (left + right) * 0.5f;
    if (inputFilterOn)
    {
        x = inputHighPassState[0].highPass (inputHighPass, x);
        x = inputHighPassState[1].highPass (inputHighPass, x);
        x = preDelay.delay (x);
    }

    float u = bandwidthStep (bandwidthState, x, h);
    for (auto& d : inputDiffusers)
        u = d.process (u);

    // Both sums are formed before either tank output is updated; otherwise the second tank would
    // hear the first one sample early.
    const float t1 = u + tankOut2;
    const float t2 = u + tankOut1;

    const float o1 = delay1a.delay (modAllpass1.process (t1, h));
    tankOut1 = delay1b.delay (decayAllpass1.process (dampStep (dampState1, o1, K, D)));

    const float o2 = delay2a.delay (modAllpass2.process (t2, h));
    tankOut2 = delay2b.delay (decayAllpass2.process (dampStep (dampState2, o2, K, D)));

    StereoFrame out;
    // The taps are read after both tanks have written this sample. readTaps repeats the same ring
    // and tap order, so the additions round alike in both forms.
    out.left =
        tapSum (delay2a.tap (taps[0]), delay2a.tap (taps[1]), decayAllpass2.ring.tap (taps[3]), delay2b.tap (taps[5]),
                delay1a.tap (taps[7]), decayAllpass1.ring.tap (taps[10]), delay1b.tap (taps[12]));
    out.right =
        tapSum (delay1a.tap (taps[8]), delay1a.tap (taps[9]), decayAllpass1.ring.tap (taps[11]), delay1b.tap (taps[13]),
                delay2a.tap (taps[2]), decayAllpass2.ring.tap (taps[4]), delay2b.tap (taps[6]));
    return out;
}

void PlateReverb::stepHold (int n, HoldRun& run) noexcept
{
    for (int i = 0; i < n; ++i)
    {
        const float h = stepHoldAmount();
        run.h[i] = h;
        run.D[i] = heldGain (decay, h);
        run.K[i] = heldGain (damping, h);
    }
}

// Pre-delay out (written a whole pre-delay ago), band limit and diffusers.
void PlateReverb::renderInputSide (int n, const HoldRun& run, float* u) noexcept
{
    // The pre-delay has not moved since the last absorbInputs, so reading starts pendingAhead
    // slots further on: index 900 with 100 pending in a ring of 960 reads from slot 40. The index
    // is put back because absorbInputs must write from the old place.
    const int saved = preDelay.index;
    preDelay.index = (preDelay.index + pendingAhead) % preDelay.length();
    preDelay.peekRun (n, u);
    preDelay.index = saved;
    for (int i = 0; i < n; ++i)
        u[i] = bandwidthStep (bandwidthState, u[i], run.h[i]);
    for (auto& d : inputDiffusers)
        d.processRun (u, n);
}

// Each half of the tank reads the other's output of the sample before, which
// left its delay a whole delay length ago: both are read first, then each
// half runs through its stages a run at a time.
void PlateReverb::renderTank (int n, const HoldRun& run, const float* u) noexcept
{
    float out1[maxAheadSpan], out2[maxAheadSpan], t1[maxAheadSpan], t2[maxAheadSpan];
    delay1b.peekRun (n, out1);
    delay2b.peekRun (n, out2);
    for (int i = 0; i < n; ++i)
    {
        // The first sample takes the tank outputs saved from the previous run, the others the
        // output one place earlier, which is the one-sample lag process has.
        t1[i] = u[i] + (i == 0 ? tankOut2 : out2[i - 1]);
        t2[i] = u[i] + (i == 0 ? tankOut1 : out1[i - 1]);
    }
    tankOut1 = out1[n - 1];
    tankOut2 = out2[n - 1];

    const auto half = [&] (float* t, ModulatedAllpass& m, Ring& a, float& state, Allpass& decayStage, Ring& b)
    {
        m.processRun (t, run.h, n);
        a.delayRun (t, n);
        for (int i = 0; i < n; ++i)
            t[i] = dampStep (state, t[i], run.K[i], run.D[i]);
        decayStage.processRun (t, n);
        // The old contents were already read by peekRun above, so only the writes remain.
        b.pushRun (t, n);
    };
    half (t1, modAllpass1, delay1a, dampState1, decayAllpass1, delay1b);
    half (t2, modAllpass2, delay2a, dampState2, decayAllpass2, delay2b);
}

void PlateReverb::readTaps (int n, float* left, float* right) const noexcept
{
    float r[14][maxAheadSpan];
    const auto rings = tapRings (*this);
    for (int k = 0; k < 14; ++k)
        rings[(size_t) k]->tapRun (taps[k], n, r[k]);
    for (int i = 0; i < n; ++i)
    {
        left[i] = tapSum (r[0][i], r[1][i], r[3][i], r[5][i], r[7][i], r[10][i], r[12][i]);
        right[i] = tapSum (r[8][i], r[9][i], r[11][i], r[13][i], r[2][i], r[4][i], r[6][i]);
    }
}

void PlateReverb::renderAhead (int n, float* left, float* right) noexcept
{
    // renderTank reads element n - 1, so an empty run must stop here.
    if (n < 1)
        return;
    HoldRun run;
    float u[maxAheadSpan];
    stepHold (n, run);
    renderInputSide (n, run, u);
    renderTank (n, run, u);
    readTaps (n, left, right);
    pendingAhead += n;
}

// The filtering happens here rather than in renderAhead because the inputs are only known now. The
// pre-delay index moves on by n, which equals pendingAhead, so the count can go back to zero.
void PlateReverb::absorbInputs (const float* left, const float* right, int n) noexcept
{
    float x[maxAheadSpan];
    for (int i = 0; i < n; ++i)
    {
        const float mono = (left[i] + right[i]) * 0.5f;
        x[i] = inputHighPassState[1].highPass (inputHighPass, inputHighPassState[0].highPass (inputHighPass, mono));
    }
    preDelay.pushRun (x, n);
    pendingAhead = 0;
}
} // namespace granular::fx
