/*
 * Mixes up to four modulated delay taps into the signal in place. For each chunk, process() sets
 * the ramp targets, leaves early while the effect is off, and otherwise lets beginBlock() prepare
 * the voices. Each sample then advances the ramps, reads the taps, pushes the dry input into the
 * delay line, filters the wet sum and a band of the dry signal, and blends them. A plain path and
 * two register paths share the ramps, delay line, filter states and phases, so each of these must
 * move exactly once per sample whichever path runs.
 */
#include "effects/Chorus.h"

#include "dsp/DspPrimitives.h"

#include <algorithm>
#include <cmath>

namespace granular::fx
{
namespace
{
// These limited targets are shared by the places that set the ramps, so a ramp prepared from some
// settings already rests where the same settings would send it later.
inline float depthTarget (const Chorus::Settings& s) noexcept { return limit (s.chorusDepthMs, 0.0f, 10.0f); }
inline float mixTarget (const Chorus::Settings& s) noexcept { return limit (s.chorusMix, 0.0f, 1.0f); }
inline float toneTarget (const Chorus::Settings& s) noexcept { return limit (s.chorusToneHz, 20.0f, 2000.0f); }
inline int voicesOf (const Chorus::Settings& s) noexcept { return std::clamp (s.chorusVoices, 1, 4); }
} // namespace

// At 10 ms depth the centre is at least 14.118 ms, even if 5 ms is set: 0.85 x 14.118 is 12 ms,
// and the full swing of 11 ms leaves 1 ms.
float Chorus::centreDelayMs (const Settings& s) noexcept
{
    // leaves the shortest voice (factor 0.85) at least 1 ms for a swing of 1.1 x depth
    return std::max (limit (s.chorusDelayMs, 5.0f, 40.0f), 1.1764705f + 1.2941176f * depthTarget (s));
}

// The row is the voice count less one. A third voice sits in the centre, and a fourth moves the
// inner pair to a third left and right; entries of unused voices are 0.
float Chorus::panEntry (int voices, int voice) noexcept
{
    static constexpr float table[4][voiceCount] = {
        { 0.0f, 0.0f, 0.0f, 0.0f },
        { -1.0f, 1.0f, 0.0f, 0.0f },
        { -1.0f, 1.0f, 0.0f, 0.0f },
        { -1.0f, 1.0f, -1.0f / 3.0f, 1.0f / 3.0f },
    };
    return table[std::clamp (voices, 1, 4) - 1][std::clamp (voice, 0, voiceCount - 1)];
}

void Chorus::setToneFilters (float toneHz) noexcept
{
    wetHighPass.setCutoff (toneHz, sampleRate);
    bandHighPass.setCutoff (0.461f * toneHz, sampleRate);
}

void Chorus::clearFilters() noexcept
{
    for (int c = 0; c < maxChannels; ++c)
    {
        wetHighPassState[c].clear();
        wetLowPassState[c].clear();
        bandHighPassState[c].clear();
        bandLowPassState[c].clear();
    }
}

void Chorus::prepare (const juce::dsp::ProcessSpec& rawSpec, const Settings& settings)
{
    // A missing sample rate becomes 44100 and a zero block size or channel count becomes 1, so
    // everything below can divide by and size with these values.
    auto spec = rawSpec;
    spec.sampleRate = rawSpec.sampleRate > 0.0 ? rawSpec.sampleRate : 44100.0;
    spec.maximumBlockSize = std::max<juce::uint32> (1, rawSpec.maximumBlockSize);
    spec.numChannels = std::max<juce::uint32> (1, rawSpec.numChannels);
    sampleRate = spec.sampleRate;
    // At 48 kHz this is 3120 + 16 samples. Taps are clamped to the line's maximum, so a longer
    // delay is cut there rather than read beyond it.
    delayLine.setMaximumDelayInSamples (static_cast<int> (std::ceil (0.065 * sampleRate)) + 16);
    delayLine.prepare (spec);
    preparedChannels = static_cast<int> (spec.numChannels);

    const int ramp = static_cast<int> (std::floor (0.02 * sampleRate));
    for (auto* s : { &depth, &mix, &onOff, &tone })
        s->reset (ramp);
    // The centre delay glides over 80 ms and the other ramps over 20 ms. A moving read position
    // bends the pitch, and the longer glide spreads that out. As depth can thus run ahead of the
    // centre, nextSweep() limits it again.
    baseDelay.reset (static_cast<int> (std::floor (0.08 * sampleRate)));
    depth.setCurrentAndTargetValue (depthTarget (settings));
    baseDelay.setCurrentAndTargetValue (centreDelayMs (settings));
    mix.setCurrentAndTargetValue (mixTarget (settings));
    onOff.setCurrentAndTargetValue (settings.chorusMix > 0.001f ? 1.0f : 0.0f);
    tone.setCurrentAndTargetValue (toneTarget (settings));
    for (int i = 0; i < voiceCount; ++i)
    {
        voiceGain[i].reset (ramp);
        voicePan[i].reset (ramp);
        voiceGain[i].setCurrentAndTargetValue (i < voicesOf (settings) ? 1.0f : 0.0f);
        // Pans start in the centre and glide to their places once beginBlock() sets the spread.
        voicePan[i].setCurrentAndTargetValue (0.0f);
    }

    wetHighPass.k = 1.4142135f;
    wetLowPass.k = 1.4142135f;
    bandHighPass.k = 2.2f;
    bandLowPass.k = 1.8f;
    setToneFilters (tone.getCurrentValue());
    wetLowPass.setCutoff (9000.0f, sampleRate);
    bandLowPass.setCutoff (14286.6f, sampleRate);
    clearFilters();
    lfoPhase = wobblePhase = 0.0;
    wobbleSine.invalidate();
    // Forces the pan gains to be worked out on the first sample even if no pan is gliding then.
    pansReady = false;
    wasActive = false;
}

// Clears the audio memory and restarts the phases, but leaves the depth, delay, mix, tone and
// voice ramps where they are. Clearing wasActive makes the next active chunk go through the hold
// and fade-in again.
void Chorus::reset (const Settings& settings) noexcept
{
    delayLine.reset();
    lfoPhase = wobblePhase = 0.0;
    wobbleSine.invalidate();
    clearFilters();
    onOff.setCurrentAndTargetValue (settings.chorusMix > 0.001f ? 1.0f : 0.0f);
    wasActive = false;
}

bool Chorus::skipWhenSilent (int n) noexcept
{
    // The effect still counts as active after being switched off until the on/off ramp has come
    // down to 0.0001, so the fade-out is heard in full. process() must therefore have set the
    // ramp's target before this call.
    const bool active = onOff.getTargetValue() == 1.0f || onOff.getCurrentValue() > 0.0001f;
    if (active)
        return false;
    // The ramps move on by the whole chunk, so a restart finds them where they would have been.
    // The LFO phases stand still meanwhile.
    depth.skip (n);
    baseDelay.skip (n);
    mix.skip (n);
    if (tone.isSmoothing())
    {
        tone.skip (n);
        setToneFilters (tone.getCurrentValue());
    }
    for (int i = 0; i < voiceCount; ++i)
    {
        voiceGain[i].skip (n);
        voicePan[i].skip (n);
    }
    // The line and filters are cleared only in the first silent chunk after an active one;
    // otherwise old audio would come back at the next start.
    if (wasActive)
    {
        delayLine.reset();
        clearFilters();
    }
    wasActive = false;
    return true;
}

void Chorus::beginBlock (const Settings& settings) noexcept
{
    if (! wasActive)
    {
        // For the first 65 ms the wet level is held at 0 while the input fills the empty line.
        // nextWet() does not advance the mix ramp during that time, so the fade from 0 set here
        // begins after the hold.
        holdSamples = static_cast<int> (std::ceil (0.065 * sampleRate));
        mix.setCurrentAndTargetValue (0.0f);
        mix.setTargetValue (mixTarget (settings));
        // The switch is fully on at once, leaving the fade-in to the mix ramp alone; with both
        // rising, their product would bend the fade.
        onOff.setCurrentAndTargetValue (1.0f);
    }
    wasActive = true;

    const int voices = voicesOf (settings);
    const float spread = limit (settings.chorusSpread, 0.0f, 1.0f);
    // A change of voice count fades voices in or out instead of switching them. Going from 2 to 4
    // voices at spread 0.6, the new pair heads for pans -0.2 and 0.2.
    for (int i = 0; i < voiceCount; ++i)
    {
        voiceGain[i].setTargetValue (i < voices ? 1.0f : 0.0f);
        voicePan[i].setTargetValue (spread * panEntry (voices, i));
    }
    // The gain, pan and tone targets are set only in active chunks, so a change made during
    // silence starts to glide when the effect comes back.
    tone.setTargetValue (toneTarget (settings));
}

float Chorus::nextWet() noexcept
{
    float w;
    if (holdSamples > 0)
    {
        --holdSamples;
        w = 0.0f;
    }
    else
    {
        const float m = mix.getNextValue();
        w = std::clamp (m * onOff.getNextValue(), 0.0f, 1.0f);
    }
    // The wet level maps to an angle of up to a third of pi, so full wet gives a cosine of 0.5 and
    // a sine of 0.866. Both are kept until the level changes, which saves the trigonometry at
    // rest.
    if (w != lastWet)
    {
        cosWet = std::cos (w * 1.0471976f);
        sinWet = std::sin (w * 1.0471976f);
        lastWet = w;
    }
    return w;
}

Chorus::Sweep Chorus::nextSweep (Frame& f, const Block& b) noexcept
{
    Sweep sw;
    sw.D = baseDelay.getNextValue();
    // Keeps 0.85 x D - 1.1 x dp at 1 ms or more while the two ramps are at different points. At D
    // = 5 the limit is 2.9545, and 4.25 - 3.25 leaves exactly 1 ms.
    sw.dp = std::min (depth.getNextValue(), 0.77272725f * sw.D - 0.9090909f);
    f.wet = nextWet();

    // Read before the ramp advances, so that its last step still reaches the filters; afterwards
    // isSmoothing() would already be false.
    sw.toneMoved = tone.isSmoothing();
    if (sw.toneMoved)
        setToneFilters (tone.getNextValue());

    constexpr double twoPi = 6.283185307179586;
    sw.wobble = wobbleSine.next (twoPi * wobblePhase, twoPi * b.wobbleStep);
    return sw;
}

// The voices' power-sum normalisers, whose root is taken again only when a
// sum moved.
void Chorus::updateNorms (float sumL, float sumR) noexcept
{
    if (sumL != lastSumLeft)
    {
        // Four centred voices at full gain sum to 2 on a side, giving a factor of 0.707. A side
        // with practically no voice power gets 0 instead of a huge gain.
        normLeft = sumL > 0.000001f ? 1.0f / std::sqrt (sumL) : 0.0f;
        lastSumLeft = sumL;
    }
    if (sumR != lastSumRight)
    {
        normRight = sumR > 0.000001f ? 1.0f / std::sqrt (sumR) : 0.0f;
        lastSumRight = sumR;
    }
}

// The equal-power pan of one voice, worked out again only while it glides
// (or before the first sample), since the square roots are the costly part.
void Chorus::nextVoicePan (int i, int numChannels) noexcept
{
    // Taken before the ramp moves, so the step that ends a glide is still worked out.
    const bool panMoving = voicePan[i].isSmoothing();
    const float P = voicePan[i].getNextValue();
    if (! panMoving && pansReady)
        return;
    if (numChannels < 2)
    {
        // With one channel there is no panning; the normaliser alone evens out the voice count,
        // four full voices giving 1 / sqrt (4) = 0.5.
        panLeft[i] = panRight[i] = 1.0f;
    }
    else
    {
        // A pan of -1 gives 1 and 0, and the centre gives 0.707 on both sides. Pan targets stay
        // within -1..1, which keeps the roots' arguments from going negative.
        panLeft[i] = std::sqrt (0.5f - 0.5f * P);
        panRight[i] = std::sqrt (0.5f + 0.5f * P);
    }
}

void Chorus::nextVoices (Frame& f, const Block& b, int numChannels) noexcept
{
    const auto sw = nextSweep (f, b);
    const float D = sw.D;
    const float dp = sw.dp;

    // A voice whose gain is 0 is not heard, so its read position is not
    // needed; the line still advances once per channel.
    // The voices' wobbles are a quarter turn apart: sin, -sin, cos, -cos.
    const double wobbles[voiceCount] = { sw.wobble.sin, -sw.wobble.sin, sw.wobble.cos, -sw.wobble.cos };
    float sumL = 0.0f, sumR = 0.0f;
    for (int i = 0; i < voiceCount; ++i)
    {
        // The gain ramp moves for silent voices too; otherwise a voice being switched on would
        // never leave 0.
        f.gains[i] = voiceGain[i].getNextValue();
        if (f.gains[i] > 0.0f)
        {
            double p = voiceOffsets[i] + lfoPhase;
            if (p >= 1.0)
                p -= 1.0;
            // The triangle runs from 1 at phase 0 through 0 at 0.25 to -1 at 0.5 and back.
            const float tri = static_cast<float> (4.0 * std::abs (p - 0.5) - 1.0);
            // With D = 20, depth 2, factor 0.85 and both waves at -1 this is 17 - 2.2 = 14.8 ms,
            // or 710.4 samples at 48 kHz.
            const float di = std::max (1.0f, D * voiceFactors[i] + dp * (tri + 0.1f * static_cast<float> (wobbles[i])));
            f.taps[i] = delayLine.tapAt (std::clamp (di * b.msToSamples, 0.0f, b.maxDelay));
        }

        nextVoicePan (i, numChannels);
        sumL += f.gains[i] * f.gains[i] * panLeft[i] * panLeft[i];
        sumR += f.gains[i] * f.gains[i] * panRight[i] * panRight[i];
    }
    // Set only after the loop, since every voice must have worked out its pan gains once before
    // any of them may skip it.
    pansReady = true;

    updateNorms (sumL, sumR);
}

// The plain voice step with the four voices' read positions worked out in
// one register each: every lane does the plain form's operations in its
// order, so each voice's tap has the plain form's bits. Silent voices get a
// position too (unread), which keeps the lanes free of branches.
void Chorus::nextTapLanes (Frame& f, const Block& b, const Sweep& sw) const noexcept
{
    const __m128d oneD = _mm_set1_pd (1.0);
    const __m128d halfD = _mm_set1_pd (0.5);
    const __m128d fourD = _mm_set1_pd (4.0);
    // Masks off the sign bit, which is the absolute value of a double.
    const __m128d absD = _mm_castsi128_pd (_mm_set1_epi64x (0x7fffffffffffffffLL));
    const __m128d phase = _mm_set1_pd (lfoPhase);
    __m128d p01 = _mm_add_pd (_mm_setr_pd (voiceOffsets[0], voiceOffsets[1]), phase);
    __m128d p23 = _mm_add_pd (_mm_setr_pd (voiceOffsets[2], voiceOffsets[3]), phase);
    // The comparison gives all ones or all zeros, so the masked value is 1 or 0: the branch-free
    // form of wrapping the phase.
    p01 = _mm_sub_pd (p01, _mm_and_pd (_mm_cmpge_pd (p01, oneD), oneD));
    p23 = _mm_sub_pd (p23, _mm_and_pd (_mm_cmpge_pd (p23, oneD), oneD));
    const __m128d t01 = _mm_sub_pd (_mm_mul_pd (fourD, _mm_and_pd (_mm_sub_pd (p01, halfD), absD)), oneD);
    const __m128d t23 = _mm_sub_pd (_mm_mul_pd (fourD, _mm_and_pd (_mm_sub_pd (p23, halfD), absD)), oneD);
    // The triangle is computed in double and narrowed only here, as in the plain form; narrowing
    // the phases earlier would change the low bits.
    const __m128 tri = _mm_movelh_ps (_mm_cvtpd_ps (t01), _mm_cvtpd_ps (t23));
    const __m128 wobble = _mm_movelh_ps (_mm_cvtpd_ps (_mm_setr_pd (sw.wobble.sin, -sw.wobble.sin)),
                                         _mm_cvtpd_ps (_mm_setr_pd (sw.wobble.cos, -sw.wobble.cos)));

    const __m128 one = _mm_set1_ps (1.0f);
    const __m128 factors = _mm_setr_ps (voiceFactors[0], voiceFactors[1], voiceFactors[2], voiceFactors[3]);
    const __m128 swing = _mm_mul_ps (_mm_set1_ps (sw.dp), _mm_add_ps (tri, _mm_mul_ps (_mm_set1_ps (0.1f), wobble)));
    // max (x, 1) keeps the plain std::max (1, x): 1 wherever x is not above it
    const __m128 di = _mm_max_ps (_mm_add_ps (_mm_mul_ps (_mm_set1_ps (sw.D), factors), swing), one);
    // the line's own limit to 0 .. its maximum is the same clamp, so it is not repeated
    const __m128 delay = _mm_min_ps (_mm_set1_ps (b.maxDelay),
                                     _mm_max_ps (_mm_setzero_ps(), _mm_mul_ps (di, _mm_set1_ps (b.msToSamples))));

    // the delay is never negative, so truncation is the line's floor
    __m128i whole = _mm_cvttps_epi32 (delay);
    __m128 frac = _mm_sub_ps (delay, _mm_cvtepi32_ps (whole));
    // Where there is a whole sample to spare, the window starts one earlier, so the read point
    // falls between its two middle samples. A delay of 710.4 becomes offset 709 and fraction 1.4.
    // The mask is -1 as an integer, so adding it steps back by one; a delay below 1 keeps offset
    // 0.
    const __m128i earlier = _mm_cmpgt_epi32 (whole, _mm_setzero_si128());
    frac = _mm_add_ps (frac, _mm_and_ps (_mm_castsi128_ps (earlier), one)); // frac is never -0, so + 0 keeps it
    whole = _mm_add_epi32 (whole, earlier);
    _mm_store_si128 (reinterpret_cast<__m128i*> (f.offsets), whole);

    const __m128 sign = _mm_set1_ps (-0.0f);
    const __m128 d1 = _mm_sub_ps (frac, one);
    const __m128 d2 = _mm_sub_ps (frac, _mm_set1_ps (2.0f));
    const __m128 d3 = _mm_sub_ps (frac, _mm_set1_ps (3.0f));
    const __m128 minusD1 = _mm_xor_ps (d1, sign);
    const __m128 sixth = _mm_set1_ps (6.0f);
    const __m128 half = _mm_set1_ps (0.5f);
    f.frac = frac;
    // Third-order Lagrange weights for the four samples. The factor frac is left out of c2 to c4
    // and applied once in laneWet(). At frac = 1 only c2 is non-zero, with value 1, so the read
    // returns the second sample exactly.
    f.c1 = _mm_div_ps (_mm_mul_ps (_mm_mul_ps (minusD1, d2), d3), sixth);
    f.c2 = _mm_mul_ps (_mm_mul_ps (d2, d3), half);
    f.c3 = _mm_mul_ps (_mm_mul_ps (minusD1, d3), half);
    f.c4 = _mm_div_ps (_mm_mul_ps (d1, d2), sixth);
}

// The plain form's gain, pan and normaliser steps, skipped once nothing in
// them moves: the skipped samples would repeat the last one's values.
void Chorus::nextGainsAndPans (Frame& f, Block& b, int numChannels) noexcept
{
    // The flag and the frame's lanes live for one chunk. The first sample of each chunk therefore
    // always takes the full path, fills the lanes and sees targets that beginBlock() has just
    // changed.
    if (b.voicesSettled)
        return;
    float sumL = 0.0f, sumR = 0.0f;
    bool moving = false;
    for (int i = 0; i < voiceCount; ++i)
    {
        f.gains[i] = voiceGain[i].getNextValue();
        nextVoicePan (i, numChannels);
        sumL += f.gains[i] * f.gains[i] * panLeft[i] * panLeft[i];
        sumR += f.gains[i] * f.gains[i] * panRight[i] * panRight[i];
        // Tested after both ramps have moved, so the voices count as settled only once their final
        // values are in the lanes.
        moving = moving || voiceGain[i].isSmoothing() || voicePan[i].isSmoothing();
    }
    pansReady = true;
    b.voicesSettled = ! moving;

    updateNorms (sumL, sumR);
    f.gainLanes = _mm_loadu_ps (f.gains);
    f.heard = _mm_cmpgt_ps (f.gainLanes, _mm_setzero_ps());
    f.panLanes[0] = _mm_loadu_ps (panLeft);
    f.panLanes[1] = _mm_loadu_ps (panRight);
}

// The result tells the caller that the tone coefficients changed. runStereoLanes() needs it
// because it works on copies of them; mixChannel() reads the members directly.
bool Chorus::nextVoiceLanes (Frame& f, Block& b, int numChannels) noexcept
{
    const auto sw = nextSweep (f, b);
    nextTapLanes (f, b, sw);
    nextGainsAndPans (f, b, numChannels);
    return sw.toneMoved;
}

// A voice at gain 0 must be skipped here, because nextVoices() leaves its tap unwritten.
float Chorus::plainWet (int c, const Frame& f) const noexcept
{
    const float* pan = c == 0 ? panLeft : panRight;
    float wet = 0.0f;
    for (int i = 0; i < voiceCount; ++i)
        if (f.gains[i] > 0.0f)
            wet += f.gains[i] * delayLine.read (c, f.taps[i]) * pan[i];
    return wet;
}

// The four voices' reads as lanes: each voice's four neighbouring samples are
// loaded as a row and turned into columns, so the Lagrange weighing runs once
// for all voices in the plain read's order. The voice sum stays a left-to-right
// scalar sum, as the plain loop adds.
float Chorus::laneWet (int c, const Frame& f) const noexcept
{
    __m128 s0 = _mm_loadu_ps (delayLine.window (c, f.offsets[0]));
    __m128 s1 = _mm_loadu_ps (delayLine.window (c, f.offsets[1]));
    __m128 s2 = _mm_loadu_ps (delayLine.window (c, f.offsets[2]));
    __m128 s3 = _mm_loadu_ps (delayLine.window (c, f.offsets[3]));
    _MM_TRANSPOSE4_PS (s0, s1, s2, s3);
    const __m128 inner = _mm_add_ps (_mm_add_ps (_mm_mul_ps (s1, f.c2), _mm_mul_ps (s2, f.c3)), _mm_mul_ps (s3, f.c4));
    const __m128 read = _mm_add_ps (_mm_mul_ps (s0, f.c1), _mm_mul_ps (f.frac, inner));
    const __m128 voice = _mm_mul_ps (_mm_mul_ps (f.gainLanes, read), f.panLanes[c]);
    // a voice that is not heard adds -0, which leaves any sum as it was, as
    // skipping it does
    const __m128 sign = _mm_set1_ps (-0.0f);
    const __m128 terms = _mm_or_ps (_mm_and_ps (f.heard, voice), _mm_andnot_ps (f.heard, sign));
    alignas (16) float t[voiceCount];
    _mm_store_ps (t, terms);
    return (((0.0f + t[0]) + t[1]) + t[2]) + t[3];
}

float Chorus::mixChannel (int c, float x, float wet, const Frame& f) noexcept
{
    const float norm = c == 0 ? normLeft : normRight;
    // The wet value passed in was read before this push, so a tap never sees the current input
    // sample. The push happens at wet 0 too, which is what fills the line during the hold.
    delayLine.push (c, x);

    const float wf = wetLowPassState[c].lowPass (wetLowPass, wetHighPassState[c].highPass (wetHighPass, wet * norm));
    // Both filter chains run even while the wet level is 0, so their states are current when the
    // fade-in starts.
    const float band = bandLowPassState[c].lowPass (bandLowPass, bandHighPassState[c].highPass (bandHighPass, x));
    // At full wet, half of the dry band is taken out and the filtered voices are added at 0.866;
    // dry sound outside the band passes unchanged. At wet 0 the input is returned bit for bit.
    return f.wet > 0.0f ? x - (1.0f - cosWet) * band + sinWet * wf : x;
}

// The four filter sections of both channels as the lanes of one register per
// stage: wet left, wet right, band left, band right. Each lane runs the plain
// section's step in its order.
struct Chorus::FilterLanes
{
    struct Stage
    {
        __m128 s1, s2, a1, a2, a3, k;

        // One step of a state-variable filter: it returns the low-pass output and hands the
        // band-pass output back through bp.
        __m128 tick (__m128 x, __m128& bp) noexcept
        {
            const __m128 two = _mm_set1_ps (2.0f);
            const __m128 e = _mm_sub_ps (x, s2);
            bp = _mm_add_ps (_mm_mul_ps (a1, s1), _mm_mul_ps (a2, e));
            const __m128 lp = _mm_add_ps (_mm_add_ps (s2, _mm_mul_ps (a2, s1)), _mm_mul_ps (a3, e));
            // Both outputs have to be computed before either state moves, because lp still needs
            // the old s1.
            s1 = _mm_sub_ps (_mm_mul_ps (two, bp), s1);
            s2 = _mm_sub_ps (_mm_mul_ps (two, lp), s2);
            return lp;
        }

        __m128 lowPass (__m128 x) noexcept
        {
            __m128 bp;
            return tick (x, bp);
        }

        __m128 highPass (__m128 x) noexcept
        {
            __m128 bp;
            const __m128 lp = tick (x, bp);
            // The high-pass is what remains of the input without the damped band-pass and the
            // low-pass.
            return _mm_sub_ps (_mm_sub_ps (x, _mm_mul_ps (k, bp)), lp);
        }

        // Touches only the coefficients, so it can be called in mid-run without disturbing the
        // filter memory.
        void setCoefficients (const SvfCoefficients& wet, const SvfCoefficients& band) noexcept
        {
            a1 = _mm_setr_ps (wet.a1, wet.a1, band.a1, band.a1);
            a2 = _mm_setr_ps (wet.a2, wet.a2, band.a2, band.a2);
            a3 = _mm_setr_ps (wet.a3, wet.a3, band.a3, band.a3);
            k = _mm_setr_ps (wet.k, wet.k, band.k, band.k);
        }
    };

    Stage highPass, lowPass;
};

// Takes working copies of the states and coefficients for a run. Until storeFilterLanes() is
// called, the member states are out of date.
void Chorus::loadFilterLanes (FilterLanes& lanes) const noexcept
{
    const auto load = [] (FilterLanes::Stage& st, const SvfState* wet, const SvfState* band)
    {
        st.s1 = _mm_setr_ps (wet[0].s1, wet[1].s1, band[0].s1, band[1].s1);
        st.s2 = _mm_setr_ps (wet[0].s2, wet[1].s2, band[0].s2, band[1].s2);
    };
    load (lanes.highPass, wetHighPassState, bandHighPassState);
    load (lanes.lowPass, wetLowPassState, bandLowPassState);
    lanes.highPass.setCoefficients (wetHighPass, bandHighPass);
    lanes.lowPass.setCoefficients (wetLowPass, bandLowPass);
}

// Hands the states back so that the next chunk, on whichever path, carries on from them.
// Coefficients need no copying back, as the lanes never change them.
void Chorus::storeFilterLanes (const FilterLanes& lanes) noexcept
{
    const auto store = [] (const FilterLanes::Stage& st, SvfState* wet, SvfState* band)
    {
        alignas (16) float s1[4], s2[4];
        _mm_store_ps (s1, st.s1);
        _mm_store_ps (s2, st.s2);
        wet[0] = { s1[0], s2[0] };
        wet[1] = { s1[1], s2[1] };
        band[0] = { s1[2], s2[2] };
        band[1] = { s1[3], s2[3] };
    };
    store (lanes.highPass, wetHighPassState, bandHighPassState);
    store (lanes.lowPass, wetLowPassState, bandLowPassState);
}

void Chorus::advancePhases (const Block& b) noexcept
{
    // One subtraction is enough to wrap, since a step is at most 5 or 7 cycles divided by the
    // sample rate.
    lfoPhase += b.lfoStep;
    if (lfoPhase >= 1.0)
        lfoPhase -= 1.0;
    wobblePhase += b.wobbleStep;
    if (wobblePhase >= 1.0)
        wobblePhase -= 1.0;
}

// Two channels with the voices and the filters side by side.
void Chorus::runStereoLanes (float* const* channels, int numChannels, int n, Block& b) noexcept
{
    FilterLanes lanes;
    loadFilterLanes (lanes);
    Frame f;
    for (int s = 0; s < n; ++s)
    {
        // The tone ramp updates the member coefficients, so the copies in the lanes have to be
        // refreshed before this sample is filtered.
        if (nextVoiceLanes (f, b, numChannels))
        {
            lanes.highPass.setCoefficients (wetHighPass, bandHighPass);
            lanes.lowPass.setCoefficients (wetLowPass, bandLowPass);
        }
        const float xl = channels[0][s];
        const float xr = channels[1][s];
        // Both channels are read before either is pushed, which keeps the order of read, then
        // push, that mixChannel() relies on.
        const float wetL = laneWet (0, f);
        const float wetR = laneWet (1, f);
        delayLine.push (0, xl);
        delayLine.push (1, xr);

        const __m128 in = _mm_setr_ps (wetL * normLeft, wetR * normRight, xl, xr);
        alignas (16) float o[4]; // wet left, wet right, band left, band right
        _mm_store_ps (o, lanes.lowPass.lowPass (lanes.highPass.highPass (in)));
        // The same blend as in mixChannel(), with the band and wet outputs taken from their lanes.
        channels[0][s] = f.wet > 0.0f ? xl - (1.0f - cosWet) * o[2] + sinWet * o[0] : xl;
        channels[1][s] = f.wet > 0.0f ? xr - (1.0f - cosWet) * o[3] + sinWet * o[1] : xr;
        advancePhases (b);
    }
    storeFilterLanes (lanes);
}

void Chorus::process (float* const* channels, int numChannels, int n, const Settings& settings) noexcept
{
    const float dc = depthTarget (settings);
    depth.setTargetValue (dc);
    baseDelay.setTargetValue (centreDelayMs (settings));
    mix.setTargetValue (mixTarget (settings));
    // A mix of 0.001 or less counts as off. This has to come before skipWhenSilent(), which
    // decides by this target.
    onOff.setTargetValue (mix.getTargetValue() > 0.001f ? 1.0f : 0.0f);
    if (skipWhenSilent (n))
        return;
    beginBlock (settings);

    const float rate = limit (settings.chorusRateHz, 0.05f, 5.0f);
    Block b;
    b.lfoStep = rate / sampleRate;
    // The wobble runs about 8.73 times as fast as the main sweep, up to 7 Hz: a rate of 0.5 Hz
    // gives 4.36 Hz, and the cap takes hold just above 0.8 Hz.
    b.wobbleStep = 8.726114649681529 * rate > 7.0 ? 7.0 / sampleRate : 8.726114649681529 * rate / sampleRate;
    b.msToSamples = static_cast<float> (0.001 * sampleRate);
    b.maxDelay = static_cast<float> (delayLine.getMaximumDelayInSamples());
    // Channels beyond this count are left as they are.
    const int used = std::min ({ numChannels, preparedChannels, maxChannels });

    // One frame for the chunk: a sample reads only the taps it wrote, and
    // building the frame anew cleared them with a string store every sample.
    if (voicesSideBySide && used == 2)
    {
        runStereoLanes (channels, numChannels, n, b);
        return;
    }
    Frame f;
    for (int s = 0; s < n; ++s)
    {
        if (voicesSideBySide)
        {
            nextVoiceLanes (f, b, numChannels);
            for (int c = 0; c < used; ++c)
                channels[c][s] = mixChannel (c, channels[c][s], laneWet (c, f), f);
        }
        else
        {
            nextVoices (f, b, numChannels);
            for (int c = 0; c < used; ++c)
                channels[c][s] = mixChannel (c, channels[c][s], plainWet (c, f), f);
        }
        // The phases move once per sample, after all channels, so both sides hear the same sweep
        // position.
        advancePhases (b);
    }
}
} // namespace granular::fx
