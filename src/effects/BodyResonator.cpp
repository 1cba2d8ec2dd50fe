#include "effects/BodyResonator.h"

#include "dsp/Bessel.h"
#include "dsp/DspPrimitives.h"

#include <algorithm>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <iterator>
#include <cmath>

namespace granular::fx
{
namespace
{
constexpr float pi = 3.1415927f;

float curve (float b) noexcept { return b * (2.0f - b); }

int modeCountFor (int voices) noexcept
{
    if (voices <= 1)
        return 60;
    return std::clamp ((64 / voices - 4) & ~1, 2, 64);
}
} // namespace

//==============================================================================
namespace
{
struct LowPassCoefficients
{
    float g, k, a1;
};

LowPassCoefficients lowPassCoefficients (float normalisedCutoff, float damping) noexcept
{
    const float c = std::min (normalisedCutoff, 0.499f);
    const float g = c * (pi + 11.583946f * c * c);
    return { g, damping, 1.0f / (1.0f + g * (g + damping)) };
}

float lowPassStep (float g, float k, float a1, float& s1, float& s2, float x) noexcept
{
    const float hp = (x - (g + k) * s1 - s2) * a1;
    const float bp = g * hp + s1;
    const float lp = g * bp + s2;
    s1 = bp + g * hp;
    s2 = lp + g * bp;
    return lp;
}

float dcStep (float coefficient, float& previousInput, float& previousOutput, float x) noexcept
{
    const float y = x - previousInput + coefficient * previousOutput;
    previousInput = x;
    previousOutput = y;
    return y;
}

#if defined(__SSE2__)
__m128 laneMask (int count) noexcept
{
    return _mm_castsi128_ps (_mm_cmplt_epi32 (_mm_setr_epi32 (0, 1, 2, 3), _mm_set1_epi32 (count)));
}

void storeLanes (float* to, __m128 mask, __m128 value) noexcept
{
    const __m128 old = _mm_load_ps (to);
    _mm_store_ps (to, _mm_or_ps (_mm_and_ps (mask, value), _mm_andnot_ps (mask, old)));
}
#endif
} // namespace

void BodyInputLowPass::setCutoff (float normalisedCutoff, float damping) noexcept
{
    const auto c = lowPassCoefficients (normalisedCutoff, damping);
    g = c.g;
    k = c.k;
    a1 = c.a1;
}

float BodyInputLowPass::process (float x) noexcept { return lowPassStep (g, k, a1, s1, s2, x); }

void BodyInputLowPassLanes::setCutoff (int v, float normalisedCutoff, float damping) noexcept
{
    const auto c = lowPassCoefficients (normalisedCutoff, damping);
    g[v] = c.g;
    k[v] = c.k;
    a1[v] = c.a1;
}

void BodyInputLowPassLanes::clear() noexcept
{
    std::fill (std::begin (s1), std::end (s1), 0.0f);
    std::fill (std::begin (s2), std::end (s2), 0.0f);
}

float BodyInputLowPassLanes::process (int v, float x) noexcept
{
    return lowPassStep (g[v], k[v], a1[v], s1[v], s2[v], x);
}

void BodyInputLowPassLanes::processFour (const float* in, int count, float* out) noexcept
{
#if defined(__SSE2__)
    const __m128 x = _mm_loadu_ps (in);
    const __m128 gv = _mm_load_ps (g);
    const __m128 s1v = _mm_load_ps (s1);
    const __m128 s2v = _mm_load_ps (s2);
    const __m128 hp = _mm_mul_ps (_mm_sub_ps (_mm_sub_ps (x, _mm_mul_ps (_mm_add_ps (gv, _mm_load_ps (k)), s1v)), s2v),
                                  _mm_load_ps (a1));
    const __m128 bp = _mm_add_ps (_mm_mul_ps (gv, hp), s1v);
    const __m128 lp = _mm_add_ps (_mm_mul_ps (gv, bp), s2v);
    const __m128 mask = laneMask (count);
    storeLanes (s1, mask, _mm_add_ps (bp, _mm_mul_ps (gv, hp)));
    storeLanes (s2, mask, _mm_add_ps (lp, _mm_mul_ps (gv, bp)));
    _mm_storeu_ps (out, lp);
#else
    for (int v = 0; v < 4; ++v)
        out[v] = v < count ? process (v, in[v]) : 0.0f;
#endif
}

float BodyDcBlocker::process (float x) noexcept { return dcStep (coefficient, previousInput, previousOutput, x); }

void BodyDcBlockerLanes::clear() noexcept
{
    std::fill (std::begin (previousInput), std::end (previousInput), 0.0f);
    std::fill (std::begin (previousOutput), std::end (previousOutput), 0.0f);
}

float BodyDcBlockerLanes::process (int v, float x) noexcept
{
    return dcStep (coefficient[v], previousInput[v], previousOutput[v], x);
}

void BodyDcBlockerLanes::processFour (const float* in, int count, float* out) noexcept
{
#if defined(__SSE2__)
    const __m128 x = _mm_loadu_ps (in);
    const __m128 y = _mm_add_ps (_mm_sub_ps (x, _mm_load_ps (previousInput)),
                                 _mm_mul_ps (_mm_load_ps (coefficient), _mm_load_ps (previousOutput)));
    const __m128 mask = laneMask (count);
    storeLanes (previousInput, mask, x);
    storeLanes (previousOutput, mask, y);
    _mm_storeu_ps (out, y);
#else
    for (int v = 0; v < 4; ++v)
        out[v] = v < count ? process (v, in[v]) : 0.0f;
#endif
}

//==============================================================================
void BodyExciter::reset() noexcept
{
    g = 0.03142751f;
    k = 1.0f;
    a1 = 0.9686026f;
    s1 = s2 = 0.0f;
    std::fill (std::begin (ring), std::end (ring), 0.0f);
    ringIndex = 0;
    random[0] = 0xd1b54a32d1927cc0ull;
    random[1] = 0x94d049bb1330326dull;
    burstCountdown = 0;
    combDelay = 0.0f;
    combFeedback = 0.0f;
}

float BodyExciter::nextNoise() noexcept
{
    std::uint64_t a = random[0];
    const std::uint64_t b = random[1];
    random[0] = b;
    a ^= a << 23;
    random[1] = a ^ b ^ (a >> 17) ^ (b >> 26);
    const std::uint64_t output = random[1] + b;
    return static_cast<float> (static_cast<double> (output >> 11) * 0x1.0p-52 - 1.0);
}

float BodyExciter::process (float e) noexcept
{
    float noise = 0.0f;
    if (burstCountdown > 0)
    {
        noise = nextNoise();
        --burstCountdown;
    }

    const float d = combDelay;
    const int whole = static_cast<int> (d);
    const int j = (ringIndex + whole) & 255;
    const float frac = d - static_cast<float> (whole);
    const float w = (ring[j] + frac * (ring[(j + 1) & 255] - ring[j])) * combFeedback + noise;
    ring[ringIndex] = w;

    const float lp = lowPassStep (g, k, a1, s1, s2, w);
    ringIndex = (ringIndex - 1) & 255;
    return lp + e;
}

//==============================================================================
void BodyVoiceBank::reset() noexcept
{
    for (auto& m : modal)
        m.reset();
    for (auto& s : string)
        s.reset();
    input.clear();
    for (auto& e : exciter)
        e.reset();
    dc.clear();
}

//==============================================================================
void BodyResampler::configure (int decimationFactor) noexcept
{
    const int d = std::clamp (decimationFactor, 1, 4);
    factor = d;
    taps = 24 * d + 1;

    const double i0Beta = dsp::besselI0 (6.2);
    const double span = 12.0 * d;
    double coefficients[ringSize] {};
    double total = 0.0;
    for (int i = 0; i < taps; ++i)
    {
        const double x = i - span;
        const double sinc = x == 0.0 ? 1.0 / d : std::sin (3.141592653589793 * x / d) / (3.141592653589793 * x);
        const double m = std::max (0.0, 1.0 - (x / span) * (x / span));
        coefficients[i] = sinc * dsp::besselI0 (6.2 * std::sqrt (m)) / i0Beta;
        total += coefficients[i];
    }
    std::fill (std::begin (h), std::end (h), 0.0f);
    for (int i = 0; i < taps; ++i)
        h[i] = static_cast<float> (coefficients[i] / total);
    clear();
}

void BodyResampler::clear() noexcept
{
    for (auto& frame : inFrames)
        std::fill (std::begin (frame), std::end (frame), 0.0f);
    for (auto& r : outRing)
        std::fill (std::begin (r), std::end (r), 0.0f);
    writeIndex = 0;
    outIndex = 0;
    phase = 0;
}

bool BodyResampler::push (float x, const float* voiceInputs, float* decimated) noexcept
{
    writeIndex = writeIndex + 1 >= ringSize ? 0 : writeIndex + 1;
    float frame[frameWidth] {};
    frame[0] = x;
    for (int v = 0; v < 4; ++v)
        frame[1 + v] = voiceInputs != nullptr ? voiceInputs[v] : 0.0f;
    std::copy (std::begin (frame), std::end (frame), inFrames[writeIndex]);
    std::copy (std::begin (frame), std::end (frame), inFrames[writeIndex + ringSize]);

    if (++phase < factor)
        return false;
    phase = 0;

    // Each input's sum runs over the taps in the same order as a plain
    // per-input loop would, so the lanes change the speed, not the result.
    const int newest = writeIndex + ringSize;
    float sums[frameWidth];
#if defined(__SSE2__)
    __m128 low = _mm_setzero_ps(), high = _mm_setzero_ps();
    for (int j = 0; j < taps; ++j)
    {
        const __m128 coefficient = _mm_set1_ps (h[j]);
        const float* f = inFrames[newest - j];
        low = _mm_add_ps (low, _mm_mul_ps (coefficient, _mm_load_ps (f)));
        high = _mm_add_ps (high, _mm_mul_ps (coefficient, _mm_load_ps (f + 4)));
    }
    _mm_storeu_ps (sums, low);
    _mm_storeu_ps (sums + 4, high);
#else
    std::fill (std::begin (sums), std::end (sums), 0.0f);
    for (int j = 0; j < taps; ++j)
        for (int c = 0; c < frameWidth; ++c)
            sums[c] += h[j] * inFrames[newest - j][c];
#endif
    const int channels = voiceInputs != nullptr ? 5 : 1;
    for (int c = 0; c < channels; ++c)
        decimated[c] = sums[c];
    return true;
}

void BodyResampler::pushOutput (StereoFrame frame) noexcept
{
    outIndex = (outIndex + 1) & (outputRingSize - 1);
    outRing[0][outIndex] = frame.left;
    outRing[1][outIndex] = frame.right;
}

StereoFrame BodyResampler::interpolate() const noexcept
{
    float left = 0.0f, right = 0.0f;
    int m = 0;
    for (int j = phase; j < taps; j += factor, ++m)
    {
        const int index = (outIndex - m) & (outputRingSize - 1);
        left += h[j] * outRing[0][index];
        right += h[j] * outRing[1][index];
    }
    const float gain = static_cast<float> (factor);
    return { gain * left, gain * right };
}

//==============================================================================
BodyResonator::BodyResonator()
    : voiceBank (std::make_unique<BodyVoiceBank>())
{
}

void BodyResonator::prepare (double sampleRate)
{
    const double fs = sampleRate > 0.0 ? sampleRate : 48000.0;
    decimation = fs >= 144000.0 ? 4 : (fs >= 72000.0 ? 2 : 1);
    if (decimation > 1 && resampler == nullptr)
        resampler = std::make_unique<BodyResampler>();
    if (resampler != nullptr)
        resampler->configure (decimation);

    internalRate = fs / decimation;
    const float rateFactor = static_cast<float> (48000.0 / std::max (internalRate, 1.0));
    inputFilter.rateFactor = rateFactor;
    inputFilter.clear();
    voiceBank->input.rateFactor = rateFactor;
    voiceBank->input.clear();

    modalBank.prepare (internalRate);
    string.prepare (internalRate);
    sympathetic.prepare (internalRate);
    fmVoices.prepare (internalRate);
    for (int v = 0; v < 3; ++v)
    {
        voiceBank->modal[v].prepare (internalRate);
        voiceBank->string[v].prepare (internalRate);
    }
    const float dcCoefficient = static_cast<float> (1.0 - 10.0 / internalRate);
    std::fill (std::begin (voiceBank->dc.coefficient), std::end (voiceBank->dc.coefficient), dcCoefficient);
    voiceBank->dc.clear();
    resetExciters();

    outputEnvelope = 0.5f;
    const int fadeSteps = static_cast<int> (std::floor (0.03 * internalRate));
    modelFade.reset (fadeSteps);
    voiceFade.reset (fadeSteps);
    modelFade.setCurrentAndTargetValue (1.0f);
    voiceFade.setCurrentAndTargetValue (1.0f);
    // Every unit was just reset, so the model in use is the one set up here.
    currentModel = activeModel = pendingModel = 0;
    activeVoiceCount = pendingVoiceCount = voiceCount;
    switchingModel = switchingVoices = false;
    lastComputedModel = -1;
}

void BodyResonator::reset() noexcept
{
    inputFilter.clear();
    modalBank.reset();
    string.reset();
    sympathetic.reset();
    fmVoices.reset();
    voiceBank->reset();
    if (resampler != nullptr)
        resampler->clear();

    outputEnvelope = 0.5f;
    activeModel = pendingModel = currentModel;
    activeVoiceCount = pendingVoiceCount = voiceCount;
    switchingModel = switchingVoices = false;
    modelFade.setCurrentAndTargetValue (1.0f);
    voiceFade.setCurrentAndTargetValue (1.0f);
    std::fill (std::begin (voiceSemitones), std::end (voiceSemitones), 0.0f);
    std::fill (std::begin (voiceHz), std::end (voiceHz), 0.0f);
    lastComputedModel = -1;
}

void BodyResonator::setParameters (int model, float frequencyHz, float s, float b, float d, float p) noexcept
{
    rawFrequency = frequencyHz;
    requestedModel = std::clamp (model, 0, 3);

    float f = frequencyHz;
    const int v = currentVoice;
    if (perVoiceNotes && voiceCount > 1)
    {
        if (voiceHz[v] > 0.0f)
            f = voiceHz[v];
        else if (voiceSemitones[v] != 0.0f)
            f = f * std::exp2 (voiceSemitones[v] / 12.0f);
    }
    frequency = f;
    if (voiceCount > 1)
        voiceFrequency[v] = f;

    if (retriggerPending)
    {
        retriggerPending = false;
        stringOf (v).glideCountdown = 24;
        const int groupSize = voiceCount >= 4 ? 4 : (voiceCount >= 2 ? 2 : 1);
        for (int i = v % groupSize; i < SympatheticStrings::stringCount; i += groupSize)
            sympathetic.startGlide (i, 24);
    }

    structure = s;
    brightness = b;
    damping = d;
    position = p;
    parametersSet = true;

    if (f == lastFrequency && s == lastStructure && b == lastBrightness && d == lastDamping && p == lastPosition
        && lastComputedModel == currentModel)
        return;
    recompute();
}

void BodyResonator::recompute() noexcept
{
    updateInputFilters();
    computeVoiceCoefficients();
    lastFrequency = frequency;
    lastStructure = structure;
    lastBrightness = brightness;
    lastDamping = damping;
    lastPosition = position;
    lastComputedModel = currentModel;
}

void BodyResonator::updateInputFilters() noexcept
{
    const float rate = static_cast<float> (internalRate);
    const float q = curve (clamp01 (brightness));
    const float wide = 0.4f * inputFilter.rateFactor * std::exp2 (9.0f * (q - 1.0f));
    const float melodyShape = std::exp2 (8.0f * (q - 0.5f));

    if (voiceCount <= 1)
    {
        if (melodyMode)
        {
            const float c = std::min (frequency / rate * melodyShape, 0.499f);
            inputFilter.setCutoff (c, 0.6666667f);
            melodyCutoff = c;
        }
        else
        {
            inputFilter.setCutoff (wide, 1.25f);
        }
        return;
    }

    const float closed = 10.0f / rate;
    auto& lp = voiceBank->input;
    for (int i = 0; i < 4; ++i)
    {
        if (melodyMode)
        {
            if (i == currentVoice)
            {
                const float c = std::min (voiceFrequency[i] / rate * melodyShape, 0.499f);
                lp.setCutoff (i, c, 0.6666667f);
                melodyCutoff = c;
            }
            else
            {
                lp.setCutoff (i, closed, 0.6666667f);
            }
        }
        else
        {
            const bool open = i == currentVoice || allVoicesInput;
            lp.setCutoff (i, open ? 0.4f * lp.rateFactor * std::exp2 (9.0f * (q - 1.0f)) : closed, 1.25f);
        }
    }
}

void BodyResonator::computeVoiceCoefficients() noexcept
{
    const int n = voiceCount;
    const auto frequencyOf = [this, n] (int v) { return n <= 1 ? frequency : voiceFrequency[v]; };

    switch (currentModel)
    {
        case 0:
            for (int v = 0; v < n; ++v)
                modalOf (v).setParameters (frequencyOf (v), structure, brightness * brightness, damping, position);
            break;
        case 1:
        {
            const float dispersion = structureToDispersion (structure);
            for (int v = 0; v < n; ++v)
                stringOf (v).setParameters (frequencyOf (v), dispersion, brightness, damping, position, 1.0f);
            break;
        }
        case 2:
        {
            if (n <= 1)
                sympathetic.tune (1, &frequency, chordSetValid ? chordSet : nullptr, structure, brightness, damping,
                                  position);
            else if (n == 2)
                sympathetic.tune (2, voiceFrequency, voiceSet4Valid ? voiceSet4 : nullptr, structure, brightness,
                                  damping, position);
            else
                sympathetic.tune (4, voiceFrequency, voiceSet2Valid ? voiceSet2 : nullptr, structure, brightness,
                                  damping, position);
            break;
        }
        default:
            for (int v = 0; v < n; ++v)
            {
                auto& fm = fmOf (v);
                fm.f0 = frequencyOf (v) / fm.sampleRate;
                fm.structure = structure;
                fm.brightness = brightness;
                fm.damping = damping;
                fm.position = position;
            }
            break;
    }
}

void BodyResonator::resetExciters() noexcept
{
    for (auto& e : voiceBank->exciter)
        e.reset();
}

void BodyResonator::resetModelUnit (int model) noexcept
{
    switch (model)
    {
        case 0: modalBank.reset(); break;
        case 1: string.reset(); break;
        case 2: sympathetic.reset(); break;
        default: fmVoices.resetVoice (0); break;
    }
    if (voiceCount > 1)
    {
        voiceBank->reset();
        for (int v = 1; v < FmVoiceBank::size; ++v)
            fmVoices.resetVoice (v);
    }
    resetExciters();
}

void BodyResonator::applyVoiceCount (int n) noexcept
{
    voiceCount = n;
    currentVoice = 0;
    if (perVoiceNotes)
    {
        std::fill (std::begin (voiceSemitones), std::end (voiceSemitones), 0.0f);
        std::fill (std::begin (voiceHz), std::end (voiceHz), 0.0f);
        frequency = rawFrequency;
    }
    std::fill (std::begin (voiceFrequency), std::end (voiceFrequency), frequency);

    const int modes = modeCountFor (n);
    modalBank.modeCount = modes;
    for (auto& m : voiceBank->modal)
    {
        if (m.modeCount != modes)
            m.initialised = false;
        m.modeCount = modes;
    }

    inputFilter.clear();
    modalBank.reset();
    string.reset();
    sympathetic.reset();
    fmVoices.reset();
    voiceBank->reset();
    if (parametersSet)
        recompute();
}

void BodyResonator::requestVoiceCount (int n) noexcept { requestedVoiceCount = n >= 4 ? 4 : (n < 2 ? 1 : 2); }

void BodyResonator::nextVoice() noexcept
{
    retriggerPending = true;
    if (melodyMode)
        strikePending = true;
    if (voiceCount > 1)
    {
        currentVoice = (currentVoice + 1) % voiceCount;
        if (parametersSet)
            updateInputFilters();
    }
    lastComputedModel = -1;
}

void BodyResonator::selectVoice (int v) noexcept
{
    retriggerPending = true;
    if (melodyMode)
        strikePending = true;
    if (voiceCount > 1)
    {
        currentVoice = ((v % voiceCount) + voiceCount) % voiceCount;
        if (parametersSet)
            updateInputFilters();
    }
    lastComputedModel = -1;
}

void BodyResonator::setVoiceSemitones (int v, float semitones) noexcept
{
    if (voiceCount <= 1)
        return;
    const int i = ((v % voiceCount) + voiceCount) % voiceCount;
    voiceSemitones[i] = semitones;
    voiceHz[i] = 0.0f;
}

void BodyResonator::setVoiceHz (int v, float hz) noexcept
{
    if (voiceCount <= 1)
        return;
    const int i = ((v % voiceCount) + voiceCount) % voiceCount;
    voiceHz[i] = hz;
    voiceSemitones[i] = 0.0f;
}

void BodyResonator::setPerVoiceNotes (bool flag) noexcept
{
    if (flag == perVoiceNotes)
        return;
    perVoiceNotes = flag;
    std::fill (std::begin (voiceSemitones), std::end (voiceSemitones), 0.0f);
    std::fill (std::begin (voiceHz), std::end (voiceHz), 0.0f);
    lastComputedModel = -1;
}

void BodyResonator::setAllVoicesInput (bool flag) noexcept
{
    if (flag == allVoicesInput)
        return;
    allVoicesInput = flag;
    if (voiceCount > 1 && parametersSet)
        updateInputFilters();
}

float BodyResonator::voiceFrequencyOf (int v) const noexcept { return voiceFrequency[std::clamp (v, 0, 3)]; }

void BodyResonator::setMelodyMode (bool flag) noexcept
{
    if (flag == melodyMode)
        return;
    melodyMode = flag;
    sympathetic.melodyMode = flag;
    strikePending = false;
    resetExciters();
    lastComputedModel = -1;
    if (parametersSet)
    {
        updateInputFilters();
        computeVoiceCoefficients();
    }
}

void BodyResonator::setFollowMode (bool flag) noexcept
{
    string.setPitchCompensation (flag);
    for (auto& s : voiceBank->string)
        s.setPitchCompensation (flag);
}

void BodyResonator::setChordTuning (const float* eightSemitones) noexcept
{
    const bool valid = eightSemitones != nullptr;
    bool changed = valid != chordSetValid;
    if (valid && ! changed)
        changed = ! std::equal (eightSemitones, eightSemitones + 8, chordSet);
    if (! changed)
        return;

    chordSetValid = valid;
    if (valid)
        std::copy (eightSemitones, eightSemitones + 8, chordSet);
    sympathetic.chordSetValid = valid;
    std::copy (std::begin (chordSet), std::end (chordSet), sympathetic.chordSet);
    lastComputedModel = -1;
}

void BodyResonator::setVoiceChordTuning (const float* four, const float* two) noexcept
{
    const bool fourValid = four != nullptr;
    const bool twoValid = two != nullptr;
    bool changed = fourValid != voiceSet4Valid || twoValid != voiceSet2Valid;
    if (! changed && fourValid)
        changed = ! std::equal (four, four + 4, voiceSet4);
    if (! changed && twoValid)
        changed = ! std::equal (two, two + 2, voiceSet2);
    if (! changed)
        return;

    voiceSet4Valid = fourValid;
    voiceSet2Valid = twoValid;
    if (fourValid)
        std::copy (four, four + 4, voiceSet4);
    if (twoValid)
        std::copy (two, two + 2, voiceSet2);
    if (voiceCount > 1)
        lastComputedModel = -1;
}

void BodyResonator::startImmediately() noexcept
{
    if (! parametersSet)
        return;

    if (requestedVoiceCount != voiceCount)
        applyVoiceCount (requestedVoiceCount);
    activeVoiceCount = pendingVoiceCount = voiceCount;
    switchingVoices = false;
    voiceFade.setCurrentAndTargetValue (1.0f);

    currentModel = activeModel = pendingModel = requestedModel;
    switchingModel = false;
    modelFade.setCurrentAndTargetValue (1.0f);

    recompute();
    resetModelUnit (currentModel);
    // A reset modal bank stays silent until its partials are computed again.
    recompute();
}

//==============================================================================
StereoFrame BodyResonator::process (float x, const float* voiceInputs) noexcept
{
    if (decimation <= 1 || resampler == nullptr)
        return renderInternal (x, voiceInputs);

    auto& rs = *resampler;
    float decimated[5];
    if (rs.push (x, voiceInputs, decimated))
        rs.pushOutput (renderInternal (decimated[0], voiceInputs != nullptr ? decimated + 1 : nullptr));
    return rs.interpolate();
}

StereoFrame BodyResonator::renderInternal (float x, const float* voiceInputs) noexcept
{
    // Model crossfade: out, reconfigure at the bottom, back in.
    if (requestedModel != pendingModel)
    {
        if (switchingModel && requestedModel == activeModel)
        {
            pendingModel = activeModel;
            switchingModel = false;
            modelFade.setTargetValue (1.0f);
        }
        else
        {
            pendingModel = requestedModel;
            switchingModel = true;
            modelFade.setTargetValue (0.0f);
        }
    }
    const float modelGain = modelFade.getNextValue();
    if (switchingModel && ! modelFade.isSmoothing() && modelGain <= 0.0005f)
    {
        currentModel = pendingModel;
        computeVoiceCoefficients();
        lastComputedModel = -1;
        resetModelUnit (currentModel);
        if (parametersSet)
            recompute();
        activeModel = pendingModel;
        switchingModel = false;
        modelFade.setTargetValue (1.0f);
    }

    float voiceGain = voiceFade.getCurrentValue();
    if (requestedVoiceCount != voiceCount || switchingVoices || voiceGain != 1.0f)
    {
        if (requestedVoiceCount != pendingVoiceCount)
        {
            if (switchingVoices && requestedVoiceCount == activeVoiceCount)
            {
                pendingVoiceCount = activeVoiceCount;
                switchingVoices = false;
                voiceFade.setTargetValue (1.0f);
            }
            else
            {
                pendingVoiceCount = requestedVoiceCount;
                switchingVoices = true;
                voiceFade.setTargetValue (0.0f);
            }
        }
        voiceGain = voiceFade.getNextValue();
        if (switchingVoices && ! voiceFade.isSmoothing() && voiceGain <= 0.0005f)
        {
            applyVoiceCount (pendingVoiceCount);
            activeVoiceCount = pendingVoiceCount;
            switchingVoices = false;
            voiceFade.setTargetValue (1.0f);
        }
    }

    if (voiceCount > 1)
        return renderVoices (x, voiceInputs, modelGain * voiceGain);

    if (melodyMode)
        x = melodyStrike();
    const float lp = inputFilter.process (x);

    float left = 0.0f, right = 0.0f;
    float drive = 1.4f;
    auto& bank = *voiceBank;
    switch (currentModel)
    {
        case 0:
        {
            const auto o = modalBank.process (lp);
            left = o.even;
            right = o.odd;
            break;
        }
        case 1:
        {
            const float e = 0.70710677f * lp;
            const float u = melodyMode ? bank.dc.process (0, bank.exciter[0].process (e)) : bank.dc.process (0, e);
            const auto o = string.process (u);
            left = o.main;
            right = o.tap;
            break;
        }
        case 2:
        {
            drive = 1.0f;
            SympatheticStrings::Output o;
            if (melodyMode)
                o = sympathetic.processMelodyShared (bank.dc.process (0, bank.exciter[0].process (0.25f * lp)));
            else
                o = sympathetic.processShared (0.25f * bank.dc.process (0, lp));
            left = o.left;
            right = o.right;
            break;
        }
        default:
        {
            drive = 0.7f;
            const auto o = fmVoices.processFirst (x);
            left = o.left;
            right = o.right;
            break;
        }
    }

    left *= modelGain;
    right *= modelGain;
    if (voiceGain != 1.0f)
    {
        left *= voiceGain;
        right *= voiceGain;
    }
    return outputStage (left, right, drive);
}

StereoFrame BodyResonator::renderVoices (float x, const float* voiceInputs, float gain) noexcept
{
    const int n = voiceCount;
    auto& bank = *voiceBank;

    float in[4] {};
    if (melodyMode)
        in[currentVoice] = melodyStrike();
    else if (voiceInputs != nullptr)
        std::copy (voiceInputs, voiceInputs + 4, in);
    else
        in[currentVoice] = x;

    float outL[4] {}, outR[4] {};
    float drive = 1.4f;
    switch (currentModel)
    {
        case 0:
            for (int v = 0; v < n; ++v)
            {
                const auto o = modalOf (v).process (bank.input.process (v, in[v]));
                outL[v] = o.even;
                outR[v] = o.odd;
            }
            break;
        case 1:
            for (int v = 0; v < n; ++v)
            {
                const float e = 0.70710677f * bank.input.process (v, in[v]);
                const float u = melodyMode ? bank.dc.process (v, bank.exciter[v].process (e)) : bank.dc.process (v, e);
                const auto o = stringOf (v).process (u);
                outL[v] = o.main;
                outR[v] = o.tap;
            }
            break;
        case 2:
        {
            drive = 1.0f;
            const float scale = n == 2 ? 0.35355338f : 0.5f;
            float drives[4] {};
            if (melodyMode)
            {
                for (int v = 0; v < n; ++v)
                    drives[v] = bank.dc.process (v, bank.exciter[v].process (scale * bank.input.process (v, in[v])));
                sympathetic.processMelodyGroups (drives, outL, outR);
            }
            else
            {
                float lp[4], blocked[4];
                bank.input.processFour (in, n, lp);
                bank.dc.processFour (lp, n, blocked);
                for (int v = 0; v < n; ++v)
                    drives[v] = scale * blocked[v];
                sympathetic.processGroups (drives, outL, outR);
            }
            break;
        }
        default:
            drive = 0.7f;
            fmVoices.process (in, n, outL, outR);
            break;
    }

    float left = 0.0f, right = 0.0f;
    for (int v = 0; v < n; v += 2)
        left += outL[v] + outR[v];
    for (int v = 1; v < n; v += 2)
        right += outL[v] + outR[v];
    return outputStage (gain * left, gain * right, drive);
}

StereoFrame BodyResonator::outputStage (float left, float right, float drive) noexcept
{
    const float l = left * drive;
    const float r = right * drive;
    const float peak = std::max ({ std::abs (l), std::abs (r), std::abs (r - l) });
    const float env = outputEnvelope;
    outputEnvelope += (peak - env) * (peak > env ? 0.05f : 0.00002f);
    if (! isFiniteFloat (outputEnvelope))
        outputEnvelope = 0.5f;
    outputEnvelope = std::min (outputEnvelope, 1000000.0f);

    const auto shape = [this] (float v)
    {
        float y = 0.8f * (outputEnvelope > 1.0f ? v / outputEnvelope : v);
        if (! isFiniteFloat (y))
            return 0.0f;
        if (std::abs (y) < 1.0e9f)
            return y * (27.0f + y * y) / (27.0f + 9.0f * y * y);
        return y / 9.0f;
    };
    return { shape (l), shape (r) };
}

float BodyResonator::melodyStrike() noexcept
{
    if (! strikePending)
        return 0.0f;
    strikePending = false;
    const int v = voiceCount <= 1 ? 0 : currentVoice;

    if (currentModel == 3)
    {
        fmVoices.strike (v);
        return 0.0f;
    }
    if (currentModel == 0)
    {
        const float c = std::max (melodyCutoff, 0.00001f);
        return std::exp2 (2.0f * c * c) * 0.25f / c;
    }

    const float c = melodyCutoff;
    const float fv = voiceCount <= 1 ? frequency : voiceFrequency[v];
    const float p = clamp01 (position);
    float h = (0.05f + 0.9f * p) / std::max (fv / static_cast<float> (internalRate), 0.000001f);
    auto& e = voiceBank->exciter[v];
    e.burstCountdown = static_cast<int> (std::min (h, 1000000.0f));
    while (h >= 255.0f)
        h *= 0.5f;
    e.combDelay = h;
    const auto coefficients = lowPassCoefficients (8.0f * c, 1.0f);
    e.g = coefficients.g;
    e.combFeedback = 0.8f - 0.8f * p;
    e.a1 = coefficients.a1;
    e.k = coefficients.k;
    return 0.0f;
}
} // namespace granular::fx
