/*
 * Adds the body sound to a chunk of audio in place: process drives one resonator per channel,
 * while processStrike runs the strike exciter used when the model setting is 4. For each chunk,
 * process derives a local Block of pitches, values and flags from the settings, and processSample
 * then carries each sample in a Frame through conditioning, hit and note handling, the resonators,
 * level compensation and the mix. Smoothers, read positions and hold counters are members that
 * carry over from chunk to chunk. The chunks of a block must therefore come in order, starting at
 * offset 0, where event reading restarts and the resonators get their values.
 */
#include "effects/BodyStage.h"

#include "effects/FxDiagnostics.h"

#include <algorithm>
#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace granular::fx
{
namespace
{
constexpr int resonatorStageNumber = 3;

// Keeps NaN and infinity out of the smoothers and filters, whose state would otherwise hold on to
// them.
float finiteOr (float v, float fallback) noexcept { return std::isfinite (v) ? v : fallback; }
int roundHalfAway (float v) noexcept { return (int) std::lround (v); }

// Level compensation (dB) of the FM Voice under the strum: rows by voices
// (2, 4) and strum grains per step (1, 2, 4, 8), columns by damping.
constexpr float strumCompensation[2][4][8] = {
    { { 0, 0, 0, 0.2f, 0.8f, 1.4f, 2, 2.6f },
      { 0, 0, 0.5f, 1.7f, 2.3f, 2.9f, 3.4f, 3.8f },
      { 0, 0, 1.3f, 2.2f, 2.9f, 3.5f, 4, 4.5f },
      { 0, 0, 0.6f, 1.8f, 2.8f, 3.6f, 4.2f, 4.7f } },
    { { 0, 0.3f, 1.6f, 3, 4.5f, 5.8f, 6.6f, 7.4f },
      { 0, 1.1f, 3, 4.8f, 6.3f, 7.5f, 8.3f, 8.9f },
      { 0, 0.6f, 3, 5.2f, 6.8f, 8, 8.8f, 9.5f },
      { 0, 0, 1.2f, 3.4f, 5.6f, 7.4f, 8.7f, 9.6f } },
};

float fmCompensation (int voices, int strumGrains, float damping) noexcept
{
    float c = 1.0f;
    if (voices >= 2 && strumGrains >= 1)
    {
        const int row = strumGrains >= 8 ? 3 : (strumGrains >= 4 ? 2 : (strumGrains >= 2 ? 1 : 0));
        const auto& L = strumCompensation[voices >= 4 ? 1 : 0][row];
        const float x = std::clamp ((damping - 0.2f) * 10.0f, 0.0f, 7.0f);
        // Capped at 6 so that L[j + 1] stays inside the eight columns; at x = 7 the fraction
        // becomes 1 and the last column is read exactly.
        const int j = std::min (6, (int) x);
        const float dB = L[j] + (x - (float) j) * (L[j + 1] - L[j]);
        if (dB > 0.0f)
            c = std::pow (10.0f, -dB / 20.0f);
    }
    if (damping > 0.9f)
    {
        // As damping goes from 0.9 to 1, a falls from 1 to 0 and b rises to 1 by 0.95. The divisor
        // starts at 1, so there is no step at 0.9, and ends at 1 + 2.3 + 0.334 + 0.7682 = 4.4022.
        const float a = std::max (0.0f, 10.0f - 10.0f * damping);
        const float b = std::min (1.0f, 2.0f * (1.0f - a));
        c /= 1.0f + 2.3f * (1.0f - a) + 0.334f * b + 0.7682f * b * (1.0f - a);
    }
    return c;
}
} // namespace

void StrumState::prepare (int maxBlock)
{
    // One row of four levels per 16 samples plus two spare rows, since strumVoiceInputs asks for
    // the row of a sample and the one after it. A block of 512 gives 34 rows, or 136 floats.
    groupLevels.assign ((size_t) (std::max (0, maxBlock) / 16 + 2) * 4, 0.0f);
    reset();
}

void StrumState::reset() noexcept
{
    strumGroup = 3;
    strumCount = 1 << 30;
    strumEventCount = 0;
    groupLevelFrames = 0;
}

void StrumState::beginBlock (int period) noexcept
{
    strumPeriod = std::max (0, period);
    strumEventCount = 0;
    groupLevelFrames = 0;
}

// Drops earlier entries and reserves the space up front: readStrumEvents appends only while size
// is below capacity, so logging never allocates during processing. A capacity of zero or less
// turns the log off.
void BodyDisplay::enableNoteLog (int capacity)
{
    noteLog.clear();
    noteLog.reserve ((size_t) std::max (0, capacity));
    noteLogEnabled = capacity > 0;
}

// Folds the four strum groups onto n voices by group index modulo n and scales the weights to sum
// to 1. With n = 2 and levels 0.8, 0.2, 0.4, 0.6, voice 0 gets 1.2 / 2 = 0.6 and voice 1 gets 0.4.
// Without levels, outside the frame range or in silence, the fallback is kept.
void strumVoiceWeights (const StrumFrames& strum, int n, int k, const float* fallback, float* out) noexcept
{
    for (int v = 0; v < 4; ++v)
        out[v] = fallback[v];
    if (strum.levels == nullptr || k < 0 || k >= strum.frames)
        return;
    n = n >= 4 ? 4 : (n >= 2 ? 2 : 1);
    const float* s = strum.levels[k];
    float w[4] {};
    w[0] = s[0];
    w[1 % n] += s[1];
    w[2 % n] += s[2];
    w[3 % n] += s[3];
    const float total = s[0] + s[1] + s[2] + s[3];
    // Written as a negated comparison so that a NaN total also keeps the fallback, besides
    // guarding the division.
    if (! (total > 1e-9f))
        return;
    for (int v = 0; v < 4; ++v)
        out[v] = w[v] / total;
}

// Interpolates each voice's gain between two weight sets and feeds both channels at half level,
// the same scaling processSample gives the main input. The energy is summed from channel 0 alone,
// without the half, and adds to what the caller already has.
void strumVoiceFeedPlain (const float* from, const float* to, float share, const float (&u)[2],
                          float (&voiceInputs)[2][4], double (&energy)[4]) noexcept
{
    for (int v = 0; v < 4; ++v)
    {
        const float g = from[v] + share * (to[v] - from[v]);
        voiceInputs[0][v] = 0.5f * g * u[0];
        voiceInputs[1][v] = 0.5f * g * u[1];
        energy[v] += (double) (g * u[0]) * (double) (g * u[0]);
    }
}

// Does the work of strumVoiceFeedPlain on four lanes, with the multiplications in the same order
// so that the two agree; a change to one belongs in the other.
void strumVoiceFeed (const float* from, const float* to, float share, const float (&u)[2], float (&voiceInputs)[2][4],
                     double (&energy)[4]) noexcept
{
#if defined(__SSE2__)
    const __m128 a = _mm_loadu_ps (from);
    const __m128 g = _mm_add_ps (a, _mm_mul_ps (_mm_set1_ps (share), _mm_sub_ps (_mm_loadu_ps (to), a)));
    const __m128 halfG = _mm_mul_ps (_mm_set1_ps (0.5f), g);
    _mm_storeu_ps (voiceInputs[0], _mm_mul_ps (halfG, _mm_set1_ps (u[0])));
    _mm_storeu_ps (voiceInputs[1], _mm_mul_ps (halfG, _mm_set1_ps (u[1])));
    const __m128 fed = _mm_mul_ps (g, _mm_set1_ps (u[0]));
    const __m128d fedLow = _mm_cvtps_pd (fed);
    // Energy is kept in doubles, which fit two to a register, so the upper two lanes are moved
    // down and widened separately.
    const __m128d fedHigh = _mm_cvtps_pd (_mm_movehl_ps (fed, fed));
    _mm_storeu_pd (energy, _mm_add_pd (_mm_loadu_pd (energy), _mm_mul_pd (fedLow, fedLow)));
    _mm_storeu_pd (energy + 2, _mm_add_pd (_mm_loadu_pd (energy + 2), _mm_mul_pd (fedHigh, fedHigh)));
#else
    strumVoiceFeedPlain (from, to, share, u, voiceInputs, energy);
#endif
}

// Puts the offset closest to zero into slot 0 by a swap, the earliest one winning a tie: 7, 0, 4
// becomes 0, 7, 4. If none lies within 0.5 of zero, slot 0 is overwritten with a zero and its old
// value is lost: 3, 5, 7 becomes 0, 5, 7.
void rootFirst (float* offsets, int count) noexcept
{
    if (offsets == nullptr || count <= 0)
        return;
    int best = 0;
    for (int i = 1; i < count; ++i)
        if (std::abs (offsets[i]) < std::abs (offsets[best]))
            best = i;
    if (std::abs (offsets[best]) >= 0.5f)
        offsets[0] = 0.0f;
    else
        std::swap (offsets[0], offsets[best]);
}

// The tables are indexed by the resonator's model number, not by the setting. Two and four voices
// share one factor: model 2 gives 0.738 alone and 0.738 * 1.679, about 1.239, with more voices.
float BodyStage::modelGain (int model, int voiceCount) noexcept
{
    static constexpr float gains[4] = { 1.763f, 1.737f, 0.738f, 1.3623f };
    static constexpr float voiceGain[4] = { 1.0f, 1.0f, 1.679f, 0.881f };
    const int m = std::clamp (model, 0, 3);
    return gains[m] * (voiceCount >= 2 ? voiceGain[m] : 1.0f);
}

// Remembers the last result, because followCompensation asks on every sample of the FM model and
// the power function need only run again when an argument changes.
float BodyStage::fmCompensationOf (int voices, int strumGrains, float damping) noexcept
{
    if (! (voices == fmCompensationVoices && strumGrains == fmCompensationGrains && damping == fmCompensationDamping))
    {
        fmCompensationValue = fmCompensation (voices, strumGrains, damping);
        fmCompensationVoices = voices;
        fmCompensationGrains = strumGrains;
        fmCompensationDamping = damping;
    }
    return fmCompensationValue;
}

// Sets the rate-dependent steps and clears the history. Clearing smoothersReady and setting
// compensationModel to -1 make the next processing jump to its values rather than glide from old
// ones. The current value of mixSmoother is left alone.
void BodyStage::prepare (double rate, int latencySamples) noexcept
{
    const double fs = rate > 0.0 ? rate : 48000.0;
    preparedRate = fs;
    mixSmoother.length = std::max (1, (int) (0.02 * fs));
    inputGainStep = 1.0f / (float) std::max (1.0, 0.03 * fs);
    melodyWetStep = 1.0f / (float) std::max (1.0, 0.02 * fs);
    melodyWet = 0.0f;
    melodyFrequency = 0.0f;
    std::fill (std::begin (lastGate), std::end (lastGate), false);
    std::fill (std::begin (lastVoicePitch), std::end (lastVoicePitch), 0.0f);
    lastMelodyNote = -1;
    strumEventRead = melodyEventRead = 0;
    trackedNote = lowestHeldPitch = chordRootPitch = chordRootDelta = 0.0f;
    lowestHeldSlot = 0;
    chordRootValid = false;
    chordSetsValid[0] = chordSetsValid[1] = chordSetsValid[2] = false;
    // One-pole coefficient for a corner of 0.5 Hz, as 2 * pi * 0.5 = pi. At 48000 Hz it is about
    // 0.0000654, slow enough to follow offset rather than sound.
    dcCoefficient = (float) (1.0 - std::exp (-juce::MathConstants<double>::pi / fs));
    // The delay has to be shorter than the ring, or the read position would fall on the slot being
    // written.
    latency = std::clamp (latencySamples, 0, dryRingSize - 1);
    strikeMix.reset (fs, 0.02);
    strikeRate = fs;
    smoothersReady = false;
    running = false;
    compensationModel = -1;
    inputDc[0] = inputDc[1] = wetDc[0] = wetDc[1] = 0.0f;
    for (auto& ring : dryRing)
        std::fill (std::begin (ring), std::end (ring), 0.0f);
    dryIndex = 0;
    retriggerHold = 0;
    trackedNoteValid = false;
    detectorActive = false;
}

void BodyStage::reset (BodyResonator (&resonators)[2]) noexcept
{
    for (auto& r : resonators)
        r.reset();
    // Runs before the mixes are zeroed, because prepare keeps the mix value and strikeMix.reset
    // jumps to its target. Afterwards both start from fully dry.
    prepare (preparedRate, latency);
    mixSmoother.snap (0.0f);
    strikeMix.setCurrentAndTargetValue (0.0f);
}

// Returns false while the mix is still fading out, so that process goes on rendering the tail.
// Once faded, it bypasses the resonators but keeps the dry delay running, so the track's timing is
// the same with the stage on or off.
bool BodyStage::passWhenOff (BodyResonator (&resonators)[2], float* const* channels, int numChannels, int n) noexcept
{
    if (! (mixSmoother.getCurrentValue() <= 0.0001f && ! mixSmoother.isSmoothing()))
        return false;
    mixSmoother.skip (n);
    inputDc[0] = inputDc[1] = wetDc[0] = wetDc[1] = 0.0f;
    if (latency > 0)
        for (int i = 0; i < n; ++i)
        {
            for (int c = 0; c < numChannels && c < 2; ++c)
            {
                float& slot = dryRing[c][dryIndex];
                const float x = channels[c][i];
                // The buffer is processed in place, so the input is saved in x before the delayed
                // sample overwrites it.
                channels[c][i] = dryRing[c][(dryIndex - latency + dryRingSize) % dryRingSize];
                slot = x;
            }
            dryIndex = (dryIndex + 1) % dryRingSize;
        }
    // Resets the resonators just once, on the first bypassed chunk after a run.
    if (running)
        for (auto& r : resonators)
            r.reset();
    running = false;
    smoothersReady = false;
    compensationModel = -1;
    return true;
}

// Settles the values that hold for the whole chunk. Voice count and melody mode are passed to the
// resonators before the count is read back for b.multi.
void BodyStage::readBlockValues (const BodySettings& s, BodyResonator (&resonators)[2], Block& b) noexcept
{
    // Base frequency.
    b.nyquistLimit = (float) (0.45 * b.fs);
    b.F = std::clamp (finiteOr (s.frequencyHz, 220.0f), 20.0f, b.nyquistLimit);
    const float m13 = finiteOr (s.frequencyModulation, 0.0f);
    // Modulation moves the pitch in whole semitones, up to 24 for a value of 1. A value of 0.3
    // gives 7.2, rounded to 7, which takes 220 Hz to about 329.6 Hz.
    if (m13 != 0.0f)
        b.F = std::clamp (b.F * std::exp2 ((float) roundHalfAway (24.0f * m13) / 12.0f), 20.0f, b.nyquistLimit);

    // Values, model, follow and voices.
    b.structure = clamp01 (finiteOr (s.structure, 0.5f));
    b.brightness = clamp01 (finiteOr (s.brightness, 0.5f));
    b.damping = clamp01 (finiteOr (s.damping, 0.5f));
    b.position = clamp01 (finiteOr (s.position, 0.5f));
    // Setting 5 is the resonator's model 3; the other settings are clamped to models 0 to 2.
    b.model = s.model == 5 ? 3 : std::clamp (s.model, 0, 2);
    b.melody = s.melodyMode;
    b.follow = b.melody ? 2 : std::clamp (s.follow, 0, 2);
    // The setting is a choice rather than a count: 0, 1 and 2 stand for 1, 2 and 4 voices.
    voiceTarget = s.voices >= 2 ? 4 : (s.voices == 1 ? 2 : 1);
    for (auto& r : resonators)
    {
        r.setFollowMode (b.follow != 0);
        r.requestVoiceCount (voiceTarget);
        r.setMelodyMode (b.melody);
    }
    // Uses the count in force, not the one requested, since a change takes effect only after the
    // resonator has faded out.
    b.multi = resonators[0].voiceCountNow() >= 2 || b.melody;
    b.strumByGrains = s.strumGrains >= 1 && b.multi && ! b.melody;
    for (auto& r : resonators)
    {
        r.setAllVoicesInput (b.strumByGrains);
        r.setPerVoiceNotes (b.strumByGrains);
    }
}

// Turns the follow mode into a transposition of b.F and ends with b.target, the frequency to glide
// to. Mode 2 adds the scale pitch and, for the sympathetic model only, the chord sets; mode 1 adds
// the tracked note. Outside mode 2 the sets are withdrawn, so old tunings do not linger.
void BodyStage::applyFollowing (const BodySettings& s, BodyResonator (&resonators)[2], Block& b) noexcept
{
    if (b.follow == 2)
    {
        const float p = finiteOr (s.scalePitch, 0.0f);
        if (p != 0.0f)
            b.F *= std::exp2 (p / 12.0f);
        const bool sets = b.model == 2;
        for (auto& r : resonators)
        {
            r.setChordTuning (sets ? s.chordSet8 : nullptr);
            r.setVoiceChordTuning (sets ? s.chordSet4 : nullptr, sets ? s.chordSet2 : nullptr);
        }
        const bool shown = sets && s.chordSet8 != nullptr;
        display.chordSetValid.store (shown, std::memory_order_relaxed);
        if (shown)
            for (int k = 0; k < 8; ++k)
                display.chordSet[k].store (s.chordSet8[k], std::memory_order_relaxed);
    }
    else
        for (auto& r : resonators)
        {
            r.setChordTuning (nullptr);
            r.setVoiceChordTuning (nullptr, nullptr);
        }
    b.trackedNote = finiteOr (s.trackedNote, 0.0f);
    if (b.follow == 1)
        b.F *= std::exp2 (b.trackedNote / 12.0f);
    // Melody mode keeps the frequency of its last note.
    if (b.melody)
    {
        // On entering melody mode the current target is held until the first note arrives, so the
        // switch itself does not move the pitch.
        if (! (melodyFrequency > 0.0f) && smoothersReady)
            melodyFrequency = frequencySmoother.getTargetValue();
    }
    else
        melodyFrequency = 0.0f;
    // The transpositions above are not clamped to the 20 Hz limit again; the floor keeps the
    // target above zero.
    b.target = std::max (b.melody && melodyFrequency > 0.0f ? melodyFrequency : b.F, 0.001f);
}

// Decides whether this chunk starts a new voice. The results go into b.retrigger, which
// aimSmoothers acts on, so it has to run before that.
void BodyStage::checkRetrigger (const BodySettings& s, Block& b) noexcept
{
    bool noteJump = false;
    if (trackedNoteValid && std::abs (b.trackedNote - previousTrackedNote) > 0.4f)
        noteJump = true;
    // The reference moves only on a jump, so slow drift adds up: from 0, a reading of 0.3 does
    // nothing, but a following 0.5 exceeds 0.4 and counts as a new note.
    if (noteJump || ! trackedNoteValid)
    {
        previousTrackedNote = b.trackedNote;
        trackedNoteValid = true;
    }
    bool gateChange = s.gateChange;
    if (s.voiceGates != nullptr && s.voicePitches != nullptr)
        for (int v = 0; v < std::min (s.voiceSlots, 4); ++v)
        {
            const bool gate = s.voiceGates[v];
            // A held gate counts as a change too when its pitch differs, which catches legato
            // notes.
            if (gate && (! lastGate[v] || s.voicePitches[v] != lastVoicePitch[v]))
                gateChange = true;
            lastGate[v] = gate;
            lastVoicePitch[v] = s.voicePitches[v];
        }
    // The 10 ms hold, 480 samples at 48000 Hz, merges a gate edge and the pitch jump that follows
    // it into one retrigger. A change arriving during the hold is dropped, not postponed.
    // detectHit counts the hold down.
    if (b.multi && b.follow == 1 && ! b.strumByGrains && (gateChange || noteJump) && retriggerHold <= 0)
    {
        b.retrigger = true;
        retriggerHold = (int) (0.01 * b.fs);
    }
    else if (s.melodyNoteChange && b.multi && ! b.strumByGrains && ! b.melody && b.follow != 0 && retriggerHold <= 0)
    {
        b.retrigger = true;
        retriggerHold = (int) (0.01 * b.fs);
    }
}

// Points the smoothers at the chunk's values. On the first chunk after a start they are set
// outright, so the sound does not sweep in from stale values.
void BodyStage::aimSmoothers (BodyResonator (&resonators)[2], const Block& b, int chunkOffset) noexcept
{
    const bool wereReady = smoothersReady;
    if (! smoothersReady)
    {
        frequencySmoother.reset (b.fs, 0.01);
        structureSmoother.reset (b.fs, 0.04);
        brightnessSmoother.reset (b.fs, 0.01);
        dampingSmoother.reset (b.fs, 0.01);
        frequencySmoother.setCurrentAndTargetValue (b.target);
        structureSmoother.setCurrentAndTargetValue (b.structure);
        brightnessSmoother.setCurrentAndTargetValue (b.brightness);
        dampingSmoother.setCurrentAndTargetValue (b.damping);
        smoothersReady = true;
    }
    frequencySmoother.setTargetValue (b.target);
    if (b.retrigger)
    {
        // A new voice starts right at its pitch instead of gliding from the previous note.
        frequencySmoother.setCurrentAndTargetValue (b.target);
        for (auto& r : resonators)
            r.nextVoice();
        ++retriggerCount;
    }
    displayFrequency = b.target;
    structureSmoother.setTargetValue (b.structure);
    brightnessSmoother.setTargetValue (b.brightness);
    dampingSmoother.setTargetValue (b.damping);

    // Parameters at the block start.
    if (chunkOffset == 0)
    {
        // Covers position 0 of the block, which the 24-sample refresh in processSample leaves out.
        for (auto& r : resonators)
            r.setParameters (b.model, frequencySmoother.getCurrentValue(), structureSmoother.getCurrentValue(),
                             brightnessSmoother.getCurrentValue(), dampingSmoother.getCurrentValue(), b.position);
        if (! wereReady)
            for (auto& r : resonators)
                r.startImmediately();
    }
}

// Prepares the delayed dry signal f.d, the resonator input f.u and the wet gain. The dry path is
// delayed by the stage's latency so that it lines up with the resonators' output.
void BodyStage::conditionInput (const BodySettings& s, const Block& b, Frame& f) noexcept
{
    f.d[0] = f.x[0];
    f.d[1] = f.x[1];
    if (latency > 0)
    {
        const int read = (dryIndex - latency + dryRingSize) % dryRingSize;
        for (int c = 0; c < 2; ++c)
        {
            f.d[c] = dryRing[c][read];
            dryRing[c][dryIndex] = f.x[c];
        }
        dryIndex = (dryIndex + 1) % dryRingSize;
    }

    for (int c = 0; c < 2; ++c)
    {
        inputDc[c] += dcCoefficient * (f.x[c] - inputDc[c]);
        // A non-finite value would never leave this recursive average, so it starts over from
        // zero.
        if (! std::isfinite (inputDc[c]))
            inputDc[c] = 0.0f;
        const float share = 250.0f * std::abs (inputDc[c]);
        // Offset is removed from the resonator input gradually: nothing below 0.004, all of it
        // from 0.008. An offset of 0.006 gives a share of 1.5 and z = 0.5, so half is subtracted.
        // The soft onset avoids a step when the offset crosses a threshold.
        const float z = share < 1.0f ? 0.0f : std::min (share - 1.0f, 1.0f);
        f.u[c] = inputGain * (f.x[c] - z * inputDc[c]);
    }
    inputGain = std::min (1.0f, inputGain + inputGainStep);

    f.wetGain = std::sqrt (f.m);
    if (b.ducking)
    {
        // The side bus must be heard at a level that does not depend on the mix. Both inputs are
        // divided by w here and the wet output is multiplied by w later, leaving sqrt(m) on the
        // track and 1 on the side bus. With m = 0.25 and a floor of 0, w is 0.5. The minimum of
        // 0.05 prevents a division by zero at m = 0.
        const float w = std::max ({ std::sqrt (f.m), 0.05f, s.sideBusFloor });
        for (int c = 0; c < 2; ++c)
            f.u[c] = f.u[c] * std::sqrt (f.m) / w + finiteOr (s.sideBus[c][f.P], 0.0f) / w;
        f.wetGain = w;
    }
}

// Moves on to the next voice when a hit is detected, at most once per 40 ms. The hold counter is
// shared with checkRetrigger and runs down on every sample, with or without detection.
void BodyStage::detectHit (BodyResonator (&resonators)[2], HitDetector& hitDetector, const Block& b,
                           const Frame& f) noexcept
{
    if (detectorActive)
    {
        if (retriggerHold > 0)
            --retriggerHold;
        // The detector is pushed before the hold is tested, so it still sees each sample while
        // hits are being ignored.
        if (hitDetector.push ((f.u[0] + f.u[1]) * 0.25f) && retriggerHold == 0)
        {
            retriggerHold = (int) (0.04 * b.fs);
            frequencySmoother.setCurrentAndTargetValue (frequencySmoother.getTargetValue());
            for (auto& r : resonators)
            {
                r.nextVoice();
                r.setParameters (b.model, frequencySmoother.getCurrentValue(), f.structure, f.brightness, f.damping,
                                 b.position);
            }
            ++retriggerCount;
        }
    }
    else if (retriggerHold > 0)
        --retriggerHold;
}

// Applies the strum events due up to this sample. They must be sorted by time, because reading
// stops at the first later one; the read position is a member so that later chunks of the block
// continue there.
void BodyStage::readStrumEvents (const BodySettings& s, BodyResonator (&resonators)[2], const Block& b,
                                 const Frame& f) noexcept
{
    const auto& strum = *s.strumEvents;
    const int count = std::min (strum.strumEventCount, StrumState::maxEvents);
    while (strumEventRead < count && strum.eventTime[strumEventRead] <= f.P)
    {
        const int k = strumEventRead++;
        const int voice = strum.eventGroup[k];
        float t = finiteOr (strum.eventFirst[k], 0.0f);
        // In chord root mode the offset is restated relative to the current root: an offset of 3
        // from reference 62 with a root of 60 becomes 5.
        if (s.chordRootMode && strum.eventReferenceFlag[k] && strum.eventReference[k] != s.chordRootPitch)
            t += finiteOr (strum.eventReference[k] - s.chordRootPitch, 0.0f);
        if (std::abs (t) < 0.01f)
            t = 0.0f;
        frequencySmoother.setCurrentAndTargetValue (frequencySmoother.getTargetValue());
        for (auto& r : resonators)
        {
            if (b.follow == 1 && strum.eventSecondFlag[k])
                r.setVoiceHz (voice,
                              std::max (0.001f, std::exp2 (finiteOr (strum.eventSecond[k], 0.0f) / 12.0f) * b.F));
            else
                r.setVoiceSemitones (voice, t);
            r.selectVoice (voice);
            r.setParameters (b.model, frequencySmoother.getCurrentValue(), f.structure, f.brightness, f.damping,
                             b.position);
        }
        ++retriggerCount;
        auto& log = display.noteLog;
        if (display.noteLogEnabled && b.follow != 0 && strum.eventSecondFlag[k] && log.size() < log.capacity())
        {
            // Logged as semitones above the base frequency, so a voice at 440 Hz over a base of
            // 220 Hz is entered as 12.
            const float hz = resonators[0].voiceFrequencyOf (resonators[0].currentVoiceIndex());
            log.push_back ({ 12.0f * std::log2 (std::max (hz, 0.001f) / b.F), strum.eventPitch[k],
                             s.followChordSteady ? 1.0f : 0.0f });
        }
    }
}

// Plays the melody notes due up to this sample and tells followCompensation whether one started.
// The read position belongs to the caller and advances through the pointer, so it is not restarted
// here.
bool BodyStage::readMelodyEvents (const BodySettings& s, BodyResonator (&resonators)[2], const Block& b,
                                  const Frame& f) noexcept
{
    bool melodyRetrigger = false;
    while (*s.melodyEventRead < s.melodyEventCount && s.melodyEvents[*s.melodyEventRead].sample <= f.P)
    {
        const float pitch = finiteOr (s.melodyEvents[(*s.melodyEventRead)++].pitch, 0.0f);
        const float hz = std::clamp (b.F * std::exp2 (pitch / 12.0f), 20.0f, b.nyquistLimit);
        frequencySmoother.setCurrentAndTargetValue (hz);
        // Remembered so that applyFollowing aims at this note in later chunks; otherwise the
        // smoother would glide back to the base frequency.
        melodyFrequency = hz;
        for (auto& r : resonators)
        {
            r.nextVoice();
            r.setParameters (b.model, hz, f.structure, f.brightness, f.damping, b.position);
        }
        displayFrequency = hz;
        ++retriggerCount;
        melodyRetrigger = true;
        const int slot = display.melodyLogIndex;
        display.melodyLogBeats[slot] = s.beatPosition + (double) f.P * s.beatsPerSample;
        display.melodyLogSamples[slot] = (double) (s.blockStartSample + f.P);
        display.melodyLogIndex = (slot + 1) % BodyDisplay::melodyLogSize;
    }
    return melodyRetrigger;
}

// Refreshes the voice weights every 16 samples and interpolates in between: at position 24 the
// share is 8 / 16, halfway from one row to the next. The grid counts from the block start, so a
// chunk that begins between two rows uses the weights held in the members.
void BodyStage::strumVoiceInputs (BodyResonator (&resonators)[2], const Block& b, const Frame& f,
                                  float (&voiceInputs)[2][4], double (&energy)[4]) noexcept
{
    if (f.P % 16 == 0)
    {
        // Copied first because the next call overwrites voiceGains, while both calls need the
        // earlier weights as their fallback.
        const float previous[4] = { voiceGains[0], voiceGains[1], voiceGains[2], voiceGains[3] };
        strumVoiceWeights (b.frames, resonators[0].voiceCountNow(), f.P / 16, previous, voiceGains);
        strumVoiceWeights (b.frames, resonators[0].voiceCountNow(), f.P / 16 + 1, previous, nextVoiceGains);
    }
    strumVoiceFeed (voiceGains, nextVoiceGains, (float) (f.P % 16) / 16.0f, f.u, voiceInputs, energy);
}

// Moves the member compensation toward the wanted gain and returns that gain, which
// containNonFinite uses to recover. A model change jumps, since the new model has a level of its
// own; other changes are smoothed.
float BodyStage::followCompensation (const BodySettings& s, int model, int voices, const Block& b, const Frame& f,
                                     bool melodyRetrigger, bool firstSample) noexcept
{
    const int M = model;
    float C = M == 3 ? fmCompensationOf (voices, b.strumByGrains ? s.strumGrains : 0, f.damping) : 1.0f;
    if (M == 3 && b.melody)
        C = voices >= 2 ? 0.533f : 0.4f;
    if (M != compensationModel)
    {
        compensation = compensationTarget = C;
        compensationFollowing = b.melody;
    }
    else if (b.melody && compensationFollowing)
    {
        // In melody mode the target is taken over only when a note starts, so a ringing note keeps
        // its level. The step below then closes the gap with a time constant of about 0.5 ms.
        if (melodyRetrigger || (firstSample && b.retrigger))
            compensationTarget = C;
        compensation += (compensationTarget - compensation) * std::min (1.0f, 1999.9999f / (float) b.fs);
    }
    else
    {
        // A steady slope of 50 per second, or 2 per second after melody mode until within 1
        // percent. Going from 0.4 to 1.0 takes 12 ms at the fast rate and about 0.3 s at the slow
        // one.
        const float rate = (compensationFollowing ? 2.0f : 50.0f) / (float) b.fs;
        const float diff = C - compensation;
        compensation += std::clamp (diff, -rate, rate);
        if (compensationFollowing && std::abs (C - compensation) < 0.01f * C)
            compensationFollowing = false;
        compensationTarget = compensation;
    }
    compensationModel = M;
    return C;
}

// Resets a resonator whose output is NaN or infinite, as the value would otherwise keep
// circulating in its feedback, and mutes that sample. In mono wet[1] is a copy of wet[0], so both
// are cleared together.
void BodyStage::containNonFinite (BodyResonator (&resonators)[2], bool stereo, float target, float (&wet)[2]) noexcept
{
    if (! std::isfinite (compensation))
        compensation = compensationTarget = target;
    if (! std::isfinite (wet[0]))
    {
        resonators[0].reset();
        bodyContainedCount.fetch_add (1, std::memory_order_relaxed);
        recordNonFiniteStage (resonatorStageNumber);
        wet[0] = 0.0f;
        if (! stereo)
            wet[1] = 0.0f;
    }
    if (stereo && ! std::isfinite (wet[1]))
    {
        resonators[1].reset();
        bodyContainedCount.fetch_add (1, std::memory_order_relaxed);
        recordNonFiniteStage (resonatorStageNumber);
        wet[1] = 0.0f;
    }
}

// The smoothers advance exactly once per sample, before hits and notes that may set the frequency
// outright. Those in turn come before the resonators run, so a new note sounds from its own sample
// on.
void BodyStage::processSample (const BodySettings& s, BodyResonator (&resonators)[2], HitDetector& hitDetector,
                               float* const* channels, const Block& b, int i, int chunkOffset,
                               double (&energy)[4]) noexcept
{
    float* left = channels[0];
    float* right = b.stereo ? channels[1] : nullptr;
    Frame f;
    f.P = chunkOffset + i;
    const float frequency = frequencySmoother.getNextValue();
    f.structure = structureSmoother.getNextValue();
    f.brightness = brightnessSmoother.getNextValue();
    f.damping = dampingSmoother.getNextValue();
    // Parameters are refreshed every 24 samples, counted from the block start so that the way a
    // block is cut into chunks does not shift the grid.
    if (f.P > 0 && f.P % 24 == 0)
        for (auto& r : resonators)
            r.setParameters (b.model, frequency, f.structure, f.brightness, f.damping, b.position);

    f.m = clamp01 (mixSmoother.getNextValue());
    f.x[0] = left[i];
    f.x[1] = b.stereo ? right[i] : left[i];
    conditionInput (s, b, f);
    detectHit (resonators, hitDetector, b, f);

    // Strum events: each retunes and selects the voice of its group.
    if (b.strumByGrains && s.strumEvents != nullptr)
        readStrumEvents (s, resonators, b, f);
    // Melody events: each note plucks the next voice at its pitch.
    bool melodyRetrigger = false;
    if (b.melody && s.melodyEvents != nullptr && s.melodyEventRead != nullptr)
        melodyRetrigger = readMelodyEvents (s, resonators, b, f);

    float voiceInputs[2][4] {};
    const bool perVoice = b.strumByGrains;
    if (perVoice)
        strumVoiceInputs (resonators, b, f, voiceInputs, energy);

    float wet[2];
    // Each resonator serves one channel, and its stereo pair is summed back into that channel.
    const auto a = resonators[0].process (0.5f * f.u[0], perVoice ? voiceInputs[0] : nullptr);
    wet[0] = 1.41421354f * (a.left + a.right);
    if (b.stereo)
    {
        const auto r = resonators[1].process (0.5f * f.u[1], perVoice ? voiceInputs[1] : nullptr);
        wet[1] = 1.41421354f * (r.left + r.right);
    }
    else
        wet[1] = wet[0];

    // Reads the model now sounding rather than the one requested, so the gain does not switch
    // while the old model is still fading out.
    const int M = std::clamp (resonators[0].currentModel, 0, 3);
    const int voices = resonators[0].voiceCountNow();
    const float G = modelGain (M, voices);
    const float C = followCompensation (s, M, voices, b, f, melodyRetrigger, i == 0);
    for (int c = 0; c < 2; ++c)
        wet[c] *= compensation * G;
    containNonFinite (resonators, b.stereo, C, wet);

    const float D = std::sqrt (1.0f - f.m);
    melodyWet = b.melody ? std::min (1.0f, melodyWet + melodyWetStep) : std::max (0.0f, melodyWet - melodyWetStep);
    float wetGain = f.wetGain;
    // Melody mode turns the wet gain from sqrt(m) to m over 20 ms. At m = 0.25 it goes from 0.5 to
    // 0.25, while at 0 and 1 nothing changes.
    if (b.melody && ! b.ducking)
        wetGain = std::sqrt (f.m) + melodyWet * (f.m - std::sqrt (f.m));
    for (int c = 0; c < (b.stereo ? 2 : 1); ++c)
    {
        wetDc[c] += dcCoefficient * (wet[c] - wetDc[c]);
        if (! std::isfinite (wetDc[c]))
            wetDc[c] = 0.0f;
        // The input's offset passes at full level and only the rest is scaled by the dry gain, so
        // moving the mix does not shift the baseline. The wet signal loses its own offset. With m
        // = 0 and no side bus the result is just f.d.
        const float y = inputDc[c] + D * (f.d[c] - inputDc[c]) + wetGain * (wet[c] - wetDc[c]);
        channels[c][i] = y;
    }
}

// Adds to or replaces nothing outside samples 0 to n - 1 of the channels; chunkOffset is where
// they lie in the block and is what event times and the side bus are indexed by.
void BodyStage::process (const BodySettings& s, BodyResonator (&resonators)[2], HitDetector& hitDetector,
                         float* const* channels, int numChannels, int chunkOffset, int n) noexcept
{
    if (n <= 0 || numChannels <= 0)
        return;
    Block b;
    b.fs = s.sampleRate > 0.0 ? s.sampleRate : 48000.0;
    if (b.fs != preparedRate)
        prepare (b.fs, latency);
    float* left = channels[0];
    float* right = numChannels > 1 ? channels[1] : nullptr;
    b.stereo = right != nullptr;

    // Enable and mix.
    const bool on = s.enabled && s.model != 3 && s.model != 4;
    b.ducking = on && ! s.melodyMode && s.sideBus[0] != nullptr && s.sideBus[1] != nullptr
                && s.sideBusLength >= s.blockLength && s.sideBusLength >= chunkOffset + n;
    mixSmoother.setTarget (on ? clamp01 (s.mix) : 0.0f);
    if (! on && passWhenOff (resonators, channels, numChannels, n))
        return;

    // Start.
    if (! running && s.trackWarm)
    {
        // If the track is already sounding when the stage starts, the input fades in over 30 ms,
        // so that the sudden onset does not strike the resonators. A start from silence keeps full
        // gain and so the first attack. Four samples are enough to tell.
        inputGain = 1.0f;
        for (int i = 0; i < std::min (4, n); ++i)
            if (std::abs (left[i]) > 0.0001f || (b.stereo && std::abs (right[i]) > 0.0001f))
                inputGain = 0.0f;
    }
    running = true;

    readBlockValues (s, resonators, b);
    applyFollowing (s, resonators, b);
    checkRetrigger (s, b);

    // Hit detection.
    const bool detect =
        b.multi && b.follow != 1 && ! b.strumByGrains && ! b.melody && ! (s.melodyActive && b.follow == 2);
    // Cleared on activation so that levels from an earlier period are not taken for a hit.
    if (detect && ! detectorActive)
        hitDetector.reset();
    detectorActive = detect;

    aimSmoothers (resonators, b, chunkOffset);

    if (chunkOffset == 0)
        strumEventRead = 0;
    double energy[4] {};
    b.frames = s.strumEvents != nullptr ? s.strumEvents->frames() : s.strum;
    for (int i = 0; i < n; ++i)
        processSample (s, resonators, hitDetector, channels, b, i, chunkOffset, energy);

    // The energy is gathered locally and published once per chunk. A load followed by a store is
    // not an atomic addition, so this relies on there being a single writer.
    for (int v = 0; v < 4; ++v)
        if (energy[v] > 0.0)
            display.voiceEnergy[v].store (display.voiceEnergy[v].load (std::memory_order_relaxed) + energy[v],
                                          std::memory_order_relaxed);
    display.retriggers.store (retriggerCount, std::memory_order_relaxed);
    display.frequencyHz.store (displayFrequency, std::memory_order_relaxed);
}

// Counterpart of process for model setting 4, with its own mix smoother and rate, so one can fade
// out while the other fades in. When off and faded it leaves the audio untouched.
void BodyStage::processStrike (const BodySettings& s, StrikeExciter& exciter, float* const* channels, int numChannels,
                               int chunkOffset, int n) noexcept
{
    if (n <= 0 || numChannels <= 0)
        return;
    const double fs = s.sampleRate > 0.0 ? s.sampleRate : 48000.0;
    if (fs != strikeRate)
    {
        strikeRate = fs;
        strikeMix.reset (fs, 0.02);
    }
    const bool on = s.enabled && s.model == 4;
    strikeMix.setTargetValue (on ? clamp01 (finiteOr (s.mix, 0.0f)) : 0.0f);
    if (! on && strikeMix.getCurrentValue() <= 0.0001f)
    {
        strikeMix.skip (n);
        if (exciter.active)
            exciter.reset();
        return;
    }

    float tune = std::clamp (finiteOr (s.strikeTune, 220.0f), 20.0f, (float) (0.45 * fs));
    const float m13 = finiteOr (s.frequencyModulation, 0.0f);
    if (m13 != 0.0f)
        tune = std::clamp (tune * std::exp2 ((float) roundHalfAway (24.0f * m13) / 12.0f), 20.0f, (float) (0.45 * fs));
    float decayMs = std::clamp (finiteOr (s.strikeDecayMs, 300.0f), 20.0f, 2500.0f);
    const float m14 = finiteOr (s.structureModulation, 0.0f);
    // Full modulation spans three octaves of time: 1 takes 300 ms to 2400 ms, and the result is
    // clamped again.
    if (m14 != 0.0f)
        decayMs = std::clamp (decayMs * std::exp2 (3.0f * m14), 20.0f, 2500.0f);
    const float excite = clamp01 (finiteOr (s.strikeExcite, 0.5f));
    // Configured once per block and for its whole length, so later chunks keep the values of the
    // first.
    if (chunkOffset == 0)
        exciter.configure (fs, s.blockLength, tune, decayMs / 1000.0f, clamp01 (finiteOr (s.strikeColor, 0.3f)),
                           excite);

    const bool ducking = on && s.sideBus[0] != nullptr && s.sideBus[1] != nullptr && s.sideBusLength >= s.blockLength
                         && s.sideBusLength >= chunkOffset + n;
    float* left = channels[0];
    float* right = numChannels > 1 ? channels[1] : nullptr;
    int consumed = 0;
    const int pending = s.strikeCount != nullptr && s.strikePositions != nullptr ? std::max (0, *s.strikeCount) : 0;
    for (int i = 0; i < n; ++i)
    {
        const int P = chunkOffset + i;
        // Positions count from the block start and must be ascending; several strikes on one
        // sample each trigger.
        while (consumed < pending && s.strikePositions[consumed] <= P)
        {
            exciter.trigger (fs, excite);
            ++consumed;
        }
        const float m = clamp01 (strikeMix.getNextValue());
        const float x[2] = { left[i], right != nullptr ? right[i] : left[i] };
        float v[2] = { x[0], x[1] };
        float W = std::sqrt (m);
        if (ducking)
        {
            const float w = std::max ({ std::sqrt (m), 0.05f, s.sideBusFloor });
            for (int c = 0; c < 2; ++c)
                v[c] = x[c] * std::sqrt (m) / w + finiteOr (s.sideBus[c][P], 0.0f) / w;
            W = w;
        }
        const auto out = exciter.process (0.5f * v[0], 0.5f * v[1]);
        float sl = out.left * 4.554f;
        float sr = right != nullptr ? out.right * 4.554f : sl;
        // One exciter makes both channels, so a bad value in either mutes both and resets it.
        if (! std::isfinite (sl) || ! std::isfinite (sr))
        {
            sl = sr = 0.0f;
            exciter.reset();
            bodyContainedCount.fetch_add (1, std::memory_order_relaxed);
            recordNonFiniteStage (resonatorStageNumber);
        }
        const float D = std::sqrt (1.0f - m);
        left[i] = D * x[0] + W * sl;
        if (right != nullptr)
            right[i] = D * x[1] + W * sr;
    }
    if (consumed > 0 && s.strikeCount != nullptr)
    {
        // Strikes not yet reached move to the front for the next chunk: with 3 pending and 2
        // consumed, entry 2 goes to slot 0 and the count becomes 1. Copying upward from the lowest
        // index is fine because the target lies before the source.
        for (int k = consumed; k < pending; ++k)
            s.strikePositions[k - consumed] = s.strikePositions[k];
        *s.strikeCount = pending - consumed;
    }
}
} // namespace granular::fx
