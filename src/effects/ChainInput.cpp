/*
 * Filters, records and checks audio one chunk at a time. GrainHighPass works in place, fading a
 * high-pass in while its hold count runs and out again afterwards, on the main channels and the
 * grain buses alike. GrainFeedbackLoop leaves the chunk as it is and records it into a ring, where
 * a hold can keep the latest stretch repeating, and sets ready once enough history is there. The
 * blend, filter histories, write position and fill carry over between calls, so chunks must arrive
 * in time order.
 */
#include "effects/ChainInput.h"

#include "dsp/CpuFeatures.h"
#include "dsp/DspPrimitives.h"
#include "effects/FxDiagnostics.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#if defined(__x86_64__)
 #include <immintrin.h>
 #define VESMAR_STAGE_CHECK_AVX 1
#endif

namespace granular::fx
{
namespace
{
// A sample is NaN or infinite when its exponent bits are all set. The scans
// test those bits without a branch per sample, with one test at the end, so
// the check stays cheap beside the stage it guards.
bool anyNonFiniteFrom (const float* x, int i, int n, std::uint32_t found) noexcept
{
    for (; i < n; ++i)
    {
        std::uint32_t bits;
        std::memcpy (&bits, x + i, sizeof bits);
        found |= (std::uint32_t) ((bits & 0x7f800000u) == 0x7f800000u);
    }
    return found != 0;
}

#if defined(VESMAR_STAGE_CHECK_AVX)
// Sixteen samples a step. The masked exponent is a float with no mantissa,
// never a NaN, so comparing it with the infinity's bits is exact.
__attribute__ ((target ("avx"))) bool anyNonFiniteAvx (const float* x, int n) noexcept
{
    const __m256 exponent = _mm256_castsi256_ps (_mm256_set1_epi32 (0x7f800000));
    __m256 a = _mm256_setzero_ps(), b = _mm256_setzero_ps();
    int i = 0;
    for (; i + 16 <= n; i += 16)
    {
        a = _mm256_or_ps (a, _mm256_cmp_ps (_mm256_and_ps (_mm256_loadu_ps (x + i), exponent), exponent, _CMP_EQ_OQ));
        b = _mm256_or_ps (b, _mm256_cmp_ps (_mm256_and_ps (_mm256_loadu_ps (x + i + 8), exponent), exponent,
                                            _CMP_EQ_OQ));
    }
    // The mask is nonzero when any lane matched; it seeds the scalar scan, which covers the last n
    // % 16 samples.
    return anyNonFiniteFrom (x, i, n, (std::uint32_t) _mm256_movemask_ps (_mm256_or_ps (a, b)));
}
#endif

bool anyNonFinite (const float* x, int n) noexcept
{
#if defined(VESMAR_STAGE_CHECK_AVX)
    // The AVX version is compiled for that instruction set whatever the build flags, so the CPU
    // must be asked before it is called.
    if (cpu::hasAvx())
        return anyNonFiniteAvx (x, n);
#endif
    return anyNonFiniteFrom (x, 0, n, 0);
}
} // namespace

// Scans stop once firstNonFiniteStage is 0 or above, so with calls in chain order the stage kept
// is the first that failed, not the later ones its NaN spread to.
void checkStageFinite (const ChunkView& view, int n, int stage) noexcept
{
    if (n <= 0 || firstNonFiniteStage.load (std::memory_order_relaxed) >= 0)
        return;
    for (int c = 0; c < view.numChannels; ++c)
    {
        if (anyNonFinite (view.channels[c], n))
        {
            recordNonFiniteStage (stage);
            return;
        }
    }
}

void GrainHighPass::clearStates() noexcept
{
    for (auto& h : history)
        std::fill (std::begin (h), std::end (h), 0.0f);
}

void GrainHighPass::reset() noexcept
{
    blend = 0.0f;
    hold = 0;
    clearStates();
}

// Runs the biquad on x in place and crossfades from dry to filtered as b moves linearly toward
// target. Returns the blend reached, which depends only on n, from, target and step, so channels
// given the same values stay in step.
float GrainHighPass::filterChannel (float* x, int n, float from, float target, float step,
                                    HighPassHistory& h) const noexcept
{
    float b = from;
    float x1 = h[0], x2 = h[1], y1 = h[2], y2 = h[3];
    for (int i = 0; i < n; ++i)
    {
        b = b < target ? std::min (target, b + step) : std::max (target, b - step);
        const float in = x[i];
        const float y = b0 * in + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
        x2 = x1;
        x1 = in;
        y2 = y1;
        y1 = y;
        x[i] = in + b * (y - in);
    }
    // The outputs feed back, so one NaN would stay in the filter for good. Clearing the history
    // lets the next chunk recover; samples already written in this one stay as they are.
    if (! isFiniteFloat (y1) || ! isFiniteFloat (y2))
        x1 = x2 = y1 = y2 = 0.0f;
    h[0] = x1;
    h[1] = x2;
    h[2] = y1;
    h[3] = y2;
    return b;
}

void GrainHighPass::process (const ChunkView& view, int n, double fs, const GrainBusChunk* buses) noexcept
{
    const float target = hold >= 1 ? 1.0f : 0.0f;
    // The count is in samples and falls even when the chunk is left unfiltered; a chunk that
    // starts with at least 1 left fades in for its whole length.
    hold = std::max (0, hold - std::max (0, n));
    if (blend <= 0.0f && target == 0.0f)
        return;
    if (! (fs > 0.0) || n <= 0)
        return;

    // Second-order Butterworth high-pass at 30 Hz, worked out again only when the rate changes.
    if (fs != rate)
    {
        const double w = 2.0 * 3.141592653589793 * 30.0 / fs;
        const double cw = std::cos (w);
        const double alpha = std::sin (w) * 0.70710678;
        const double norm = 1.0 + alpha;
        b0 = (float) ((1.0 + cw) / 2.0 / norm);
        b1 = (float) (-(1.0 + cw) / norm);
        b2 = b0;
        a1 = (float) (-2.0 * cw / norm);
        a2 = (float) ((1.0 - alpha) / norm);
        rate = fs;
    }
    const int channels = std::min (view.numChannels, 2);
    // The fade starts from fully dry, so the histories date from an earlier stretch of audio;
    // filtering on from them would add a transient unrelated to the input.
    if (blend <= 0.0f)
    {
        clearStates();
        if (buses != nullptr && buses->history != nullptr)
            for (int bus = 0; bus < GrainBusChunk::busCount; ++bus)
                for (auto& h : buses->history[bus])
                    std::fill (std::begin (h), std::end (h), 0.0f);
    }

    // every channel, and every bus the grains fill, follows the same blend curve
    const float step = (float) (1.0 / (0.03 * fs));
    // A full fade takes 30 ms, 1440 samples at 48 kHz. Every call below gets the same start value,
    // and blend is stored only after the last.
    const float start = blend;
    float end = start;
    for (int c = 0; c < channels; ++c)
        end = filterChannel (view.channels[c], n, start, target, step, history[c]);
    if (buses != nullptr && buses->history != nullptr && buses->busSignal != nullptr)
        for (int bus = 0; bus < GrainBusChunk::busCount; ++bus)
            if (buses->busSignal[bus])
                for (int c = 0; c < channels; ++c)
                    if (buses->channels[bus][c] != nullptr)
                        filterChannel (buses->channels[bus][c], n, start, target, step, buses->history[bus][c]);
    blend = end;
}

// Leaves levels up to 7.2 untouched and bends larger ones toward a ceiling of 8. The slope at the
// knee is 0.8 * 1.25 = 1, so the curve joins without a corner; an input of 8 gives about 7.81.
// Non-finite input becomes 0, which keeps it out of the ring.
float GrainFeedbackLoop::softLimit (float x) noexcept
{
    if (! isFiniteFloat (x))
        return 0.0f;
    const float a = std::abs (x);
    if (a > 7.2f)
        return std::copysign (7.2f + 0.8f * std::tanh (1.25f * (a - 7.2f)), x);
    return x;
}

void GrainFeedbackLoop::activate() noexcept
{
    // The old ring content is not wiped here; process clears it in slices, so no single call pays
    // for the whole ring.
    pendingClear = length;
    writePosition = 0;
    fill = 0;
    sampleClock = 0;
    holdRamp = 0.0f;
    energyAccumulator = 0.0f;
    ready = false;
    lastPatternEventTime = -1;
    std::fill (std::begin (dcLastIn), std::end (dcLastIn), 0.0f);
    std::fill (std::begin (dcLastOut), std::end (dcLastOut), 0.0f);
    active = true;
}

// Returns true only from the call that activates the loop. When amount falls to 0, recording goes
// on for 2.5 seconds before the loop turns inactive, so a brief return to 0 keeps the history. A
// NaN amount counts as 0.
bool GrainFeedbackLoop::process (const ChunkView& view, int n, const Settings& s) noexcept
{
    const float amount = s.amount > 0.0f ? std::min (s.amount, 1.0f) : 0.0f;
    const double fs = s.sampleRate;
    bool activated = false;
    if (amount > 0.0f)
    {
        if (! active)
        {
            activate();
            activated = true;
        }
        releaseCountdown = (int) (2.5 * fs);
    }
    else
    {
        if (! active)
            return false;
        releaseCountdown -= n;
        if (releaseCountdown < 1)
        {
            active = false;
            ready = false;
            return false;
        }
    }

    const int J = std::min (length, ring.getNumSamples());
    if (J < 2 || ring.getNumChannels() < 1 || n <= 0)
        return activated;

    // loop length and read delay
    const double low = 0.025 * fs;
    minimumAge = fs * s.loopMs / 1000.0;
    minimumAge = minimumAge < low || ! std::isfinite (minimumAge) ? low : std::min (minimumAge, 0.9 * J);
    double bar = std::min (4.0 * fs, fs * s.beatPeriodMs / 1000.0);
    // The beat period counts only while a pattern event lies less than two periods back; otherwise
    // 100 ms stands in. At 48 kHz with loopMs 50 and a 500 ms beat, d is 24000 samples, or 4800
    // without a recent event.
    if (lastPatternEventTime < 0 || (double) (sampleClock - lastPatternEventTime) >= 2.0 * bar)
        bar = 0.1 * fs;
    const double wanted = std::nearbyint (std::max (minimumAge, bar));
    const int d = (int) std::clamp (wanted, 1.0, (double) (J - 1));

    bool holding = false;
    if (s.holdOn)
    {
        // While the ramp is above 0 the loop length stays as captured, so changes to d don't make
        // the read point jump, and a hold pressed again during the fade-out resumes the same loop.
        // A new hold waits until d samples have been recorded.
        if (holdRamp > 0.0f)
            holding = true;
        else if (fill >= d)
        {
            loopLength = d;
            loopStartTime = sampleClock;
            holding = true;
        }
    }

    const int m = std::min (ring.getNumChannels(), 8);
    const int k = std::min (view.numChannels, m);
    float* const* rc = ring.getArrayOfWritePointers();
    clear = false;
    for (int i = 0; i < n; ++i)
    {
        if (holding)
            holdRamp = std::min (1.0f, holdRamp + holdStep);
        else if (holdRamp > 0.0f)
            holdRamp = std::max (0.0f, holdRamp - holdStep);

        // Reading one loop length behind the write position and writing the result back copies the
        // loop forward, so it repeats while the write position keeps moving.
        int r = writePosition - loopLength;
        if (r < 0)
            r += J;
        r = std::clamp (r, 0, J - 1);
        for (int c = 0; c < m; ++c)
        {
            float x = 0.0f;
            // At full hold the input is dropped. With fewer input channels than ring channels, the
            // last input channel fills the rest.
            if (holdRamp < 1.0f && k >= 1)
                x = softLimit (view.channels[std::min (c, k - 1)][i]);
            // One-pole DC blocker; the cut below 1e-20 stops its decaying tail from reaching slow
            // denormal values.
            float y = dcCoefficient * dcLastOut[c] + x - dcLastIn[c];
            if (std::abs (y) < 1e-20f)
                y = 0.0f;
            dcLastIn[c] = x;
            dcLastOut[c] = y;
            if (holdRamp > 0.0f)
                y = y + holdRamp * (rc[c][r] - y);
            rc[c][writePosition] = y;
            energyAccumulator += y * y;
        }
        // Each entry is the mean square of 64 ring positions over the m channels; position 127
        // completes entry 1.
        if (writePosition % 64 == 63)
        {
            const auto entry = (size_t) (writePosition / 64);
            if (entry < levels.size())
                levels[entry] = energyAccumulator / (float) (std::max (1, m) * 64);
            energyAccumulator = 0.0f;
        }
        ++sampleClock;
        if (++writePosition >= J)
            writePosition = 0;
        fill = std::min (J, fill + 1);
    }

    if (pendingClear > 0)
    {
        const int top = std::min (pendingClear, J);
        // Clears from the top down, at most 16384 samples a call, and never below the write
        // position, where the new audio lies. With 100000 pending, the first call clears 83616 to
        // 99999.
        const int b = std::max (writePosition, top - 16384);
        if (b < top)
            for (int c = 0; c < ring.getNumChannels(); ++c)
                std::fill (rc[c] + b, rc[c] + top, 0.0f);
        pendingClear = b > writePosition ? b : 0;
    }

    // ready waits for two blocks plus the minimum age and 64 samples, capped at the ring size:
    // with blocks of 512 and an age of 2400, that is 3488 samples.
    const double needed = 2.0 * std::max (n, s.chainBlockLength) + minimumAge + 64.0;
    ready = amount > 0.0f && pendingClear == 0 && (double) fill >= std::min ((double) J, needed);
    return activated;
}

void copyChunkToRing (juce::AudioBuffer<float>& ring, bool& ringClear, const ChunkView& view, int position,
                      int n) noexcept
{
    const int size = ring.getNumSamples();
    if (size < 1 || ring.getNumChannels() < 1 || n <= 0)
        return;
    // Wraps negative positions too: -3 in a ring of 8 becomes 5.
    const int p = ((position % size) + size) % size;
    auto copyInto = [&] (int ringChannel, const float* from)
    {
        float* to = ring.getWritePointer (ringChannel);
        int w = p;
        int done = 0;
        // Copies in runs that end at the ring's edge; when n exceeds the ring size, later samples
        // overwrite earlier ones and the last size samples remain.
        while (done < n)
        {
            const int run = std::min (n - done, size - w);
            std::copy (from + done, from + done + run, to + w);
            done += run;
            w = 0;
        }
    };
    for (int c = 0; c < ring.getNumChannels() && c < view.numChannels; ++c)
    {
        ringClear = false;
        copyInto (c, view.channels[c]);
    }
    // A mono chunk fills both sides of a stereo ring, so the second channel doesn't keep older
    // audio.
    if (ring.getNumChannels() == 2 && view.numChannels == 1)
        copyInto (1, view.channels[0]);
}
} // namespace granular::fx
