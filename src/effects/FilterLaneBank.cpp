/*
 * Runs many lanes of audio through their own filters, eight lanes to a group, and adds the results
 * into one sample per channel. The filter is a state-variable model for ids below 3 and a ladder
 * above, either at the base rate or blended with a path oversampled four times. After prepare,
 * beginChunk sets up a chunk: its inputs, the groups worth running and each lane's cutoff target.
 * Per sample, advanceSample glides the cutoff multipliers and applies drive changes, then laneSum
 * refreshes stale coefficients and filters one channel. A negative cached cutoff is the shared
 * signal that a lane's coefficients must be computed again.
 */
#include "effects/FilterLaneBank.h"

#include "dsp/CutoffTangent.h"
#include "effects/ChainModulation.h"
#include "effects/FxDiagnostics.h"
#include "effects/LadderFilterLanes.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace granular::fx
{
namespace
{
// About -140 dB. A group whose states are all under this can be skipped once its hold has run out.
constexpr float silentState = 1.0e-7f;

// The FIR sums run on two vectors per eight lanes, tap by tap in the scalar
// FIR's order, so each lane's arithmetic stays the scalar one.
using lanes::load4;
using lanes::splat;
using lanes::store4;
using lanes::Vec4;

inline Vec4 tableTanh4 (const float* table, Vec4 x) noexcept { return lanes::tableTanh (table, x); }

// The table tanh on eight lanes.
inline void tableTanh8 (const float* table, const float* x, float* out) noexcept
{
    // Each half is loaded before it is stored, so x and out may be the same array, as the callers
    // here use it.
    store4 (out, tableTanh4 (table, load4 (x)));
    store4 (out + 4, tableTanh4 (table, load4 (x + 4)));
}

template<typename Array>
void fill (Array& a, float v) noexcept
{
    std::fill (std::begin (a), std::end (a), v);
}

bool allBelow (const float* v, int count, float limit) noexcept
{
    // The negated comparison makes a NaN count as not below, so a broken state is not mistaken for
    // silence.
    for (int i = 0; i < count; ++i)
        if (! (std::abs (v[i]) < limit))
            return false;
    return true;
}

// Ids 0 to 5 repeat the types 0, 1, 2, and ids from 6 on continue at 3: id 4 gives 1, id 7 gives
// 4.
int ladderTypeOf (int id) noexcept
{
    const int r = id % 3;
    return id < 6 ? r : r + 3;
}

// Maps to the numbers Svf8::tick tests: remainder 0 is lowpass (0), 1 is highpass (2), 2 is
// bandpass (1).
int svfTypeOf (int id) noexcept
{
    const int r = id % 3;
    return r == 0 ? 0 : (r == 1 ? 2 : 1);
}

// The SVF's h of tangent t and resonance q, in double.
double laneGain (double t, double q) noexcept { return 1.0 / (t * t + t / q + 1.0); }

} // namespace

// ---------------------------------------------------------------------------
void LadderFilter8::loadLane (int k, const LadderFilter& u) noexcept
{
    // Copies one scalar filter's coefficients into column k, with the constant factors -4 and 2
    // multiplied in ahead of the sample loop. The state is untouched, so a cutoff change does not
    // interrupt the sound.
    pole[k] = u.pole;
    a0[k] = u.a0;
    a1[k] = u.a1;
    minusFourFeedback[k] = -(4.0f * u.feedback);
    passbandCompensation[k] = u.passbandCompensation;
    inputLevel[k] = u.inputLevel;
    feedbackLevel[k] = u.feedbackLevel;
    inputGain[k] = u.inputGain;
    feedbackSaturationGain[k] = u.feedbackSaturationGain;
    twoOutputGain[k] = 2.0f * u.outputGain;
    for (int t = 0; t < 5; ++t)
        taps[t][k] = u.tapWeights[t];
    // One table pointer serves all eight lanes; the last lane loaded sets it.
    tanh = u.tanh;
}

void LadderFilter8::process (const float* in, float* out) noexcept
{
    const float* table = tanh != nullptr ? tanh : tanhTable();
    for (int h = 0; h < laneWidth; h += 4)
    {
        // All reads for these four lanes come before the stores, so in and out may be the same
        // array, which processLadder relies on.
        const Vec4 a = tableTanh4 (table, splat (0.5f) * load4 (inputGain + h) * load4 (in + h));
        const Vec4 s0 = load4 (state[0] + h), s1 = load4 (state[1] + h), s2 = load4 (state[2] + h),
                   s3 = load4 (state[3] + h), s4 = load4 (state[4] + h);
        // The feedback uses the last stage's output from the previous sample, so the loop needs no
        // solving.
        const Vec4 f = tableTanh4 (table, s4 * load4 (feedbackSaturationGain + h));
        const Vec4 k1 = load4 (inputLevel + h);
        const Vec4 u = k1 * a
                       + load4 (minusFourFeedback + h)
                             * (load4 (feedbackLevel + h) * f - load4 (passbandCompensation + h) * k1 * a);
        const Vec4 p = load4 (pole + h), c0 = load4 (a0 + h), c1 = load4 (a1 + h);
        // state[0] holds the first stage's previous input and state[1] to state[4] the four
        // stages' previous outputs. Each stage combines its new input, its old input and its own
        // old output, so the old values must be read before any are stored.
        const Vec4 n1 = c0 * u + c1 * s0 + p * s1;
        const Vec4 n2 = c0 * n1 + c1 * s1 + p * s2;
        const Vec4 n3 = c0 * n2 + c1 * s2 + p * s3;
        const Vec4 n4 = c0 * n3 + c1 * s3 + p * s4;
        store4 (state[0] + h, u);
        store4 (state[1] + h, n1);
        store4 (state[2] + h, n2);
        store4 (state[3] + h, n3);
        store4 (state[4] + h, n4);
        // The filter type lies in these weights: they mix the ladder's input and its four stage
        // outputs into one response.
        const Vec4 y = load4 (taps[0] + h) * u + load4 (taps[1] + h) * n1 + load4 (taps[2] + h) * n2
                       + load4 (taps[3] + h) * n3 + load4 (taps[4] + h) * n4;
        store4 (out + h, y * load4 (twoOutputGain + h));
    }
}

// Moves the state alone; the target keeps its own coefficients, which may belong to a different
// sample rate.
void LadderFilter8::copyState (const LadderFilter8& other) noexcept
{
    std::memcpy (state, other.state, sizeof (state));
}

void LadderFilter8::clearState() noexcept { std::memset (state, 0, sizeof (state)); }

bool LadderFilter8::stateBelow (float limit) const noexcept { return allBelow (&state[0][0], 5 * laneWidth, limit); }

// ---------------------------------------------------------------------------
void Svf8::setLane (int k, float cutoff, float q, double fs) noexcept
{
    // Computed in double and narrowed at the end, so g and h are each rounded once.
    const double gd = std::tan (cutoffAngle (cutoff, fs));
    const double qd = (double) q;
    g[k] = (float) gd;
    h[k] = (float) laneGain (gd, qd);
    R2[k] = (float) (1.0 / qd);
}

// Sets many lanes that share one resonance, taking their tangents in batches. A lane whose h
// cannot be rounded with certainty from the quick tangent goes through setLane instead, at the
// price of a library tan.
void setSvfLanes (Svf8* svf, const int* lanes, const float* cutoffs, int count, float q, double fs) noexcept
{
    const double qd = (double) q;
    const float r2 = (float) (1.0 / qd);
    // h moves at most twice as much as the tangent, relative, so the slack
    // that holds g's rounding holds h's too
    const bool gainSure = qd >= 0.01 && qd <= 1000.0;
    constexpr int batch = FilterLaneBank::laneCount;
    for (int start = 0; start < count; start += batch)
    {
        const int used = std::min (batch, count - start);
        double angles[batch], near[batch];
        float tangents[batch];
        for (int i = 0; i < used; ++i)
            angles[i] = cutoffAngle (cutoffs[start + i], fs);
        cutoffTangents (angles, used, tangents, near);
        for (int i = 0; i < used; ++i)
        {
            // lanes holds bank-wide numbers: lane 19 is unit 2, column 3.
            Svf8& unit = svf[lanes[start + i] / laneWidth];
            const int k = lanes[start + i] % laneWidth;
            float hf;
            if (gainSure && roundsSurely (laneGain (near[i], qd), hf)) // NaN where g is the library's
            {
                unit.g[k] = tangents[i];
                unit.h[k] = hf;
                unit.R2[k] = r2;
            }
            else
                unit.setLane (k, cutoffs[start + i], q, fs);
        }
    }
}

void Svf8::tick (const float* in, float* out) noexcept
{
    for (int k = 0; k < laneWidth; ++k)
    {
        // h = 1 / (g*g + g*R2 + 1) solves the feedback loop for the current sample, so hp comes
        // first and bp and lp follow from it without a delay in the loop.
        const float hp = (in[k] - (g[k] + R2[k]) * s1[k] - s2[k]) * h[k];
        const float bp = g[k] * hp + s1[k];
        // The trapezoidal integrator update: the new state is the output plus the same increment
        // again. Writing s1 before bp is formed would corrupt the result.
        s1[k] = g[k] * hp + bp;
        const float lp = g[k] * bp + s2[k];
        s2[k] = g[k] * bp + lp;
        out[k] = type == 0 ? lp : (type == 1 ? bp : hp);
    }
}

void Svf8::clearState() noexcept
{
    fill (s1, 0.0f);
    fill (s2, 0.0f);
}

// ---------------------------------------------------------------------------
void SaturationFir::prepare()
{
    OversamplingFir design;
    design.design();
    for (int j = 0; j < phaseLength; ++j)
    {
        // Phase 0 is a unit impulse at tap 8, a plain delay of eight samples. upsample copies that
        // tap directly instead of running the sum.
        upCoefficients[j] = j == 8 ? 1.0f : 0.0f;
        upCoefficients[phaseLength + j] = design.phase1[j];
        upCoefficients[2 * phaseLength + j] = design.phase2[j];
        upCoefficients[3 * phaseLength + j] = design.phase3[j];
    }
    for (int t = 0; t < kernelLength; ++t)
        downCoefficients[t] = design.kernel[t];
    prepared = true;
    reset();
}

void SaturationFir::reset() noexcept
{
    std::memset (upHistory, 0, sizeof (upHistory));
    std::memset (downHistory, 0, sizeof (downHistory));
    upIndex = 0;
    downIndex = 0;
}

void SaturationFir::upsample (const float* in, float (*out)[laneWidth]) noexcept
{
    // The history runs backwards and each sample is stored twice, phaseLength apart. The newest
    // phaseLength samples are then contiguous from upIndex, newest first, and the sums need no
    // wrapping.
    upIndex = upIndex == 0 ? phaseLength - 1 : upIndex - 1;
    std::memcpy (upHistory[upIndex], in, sizeof (float) * laneWidth);
    std::memcpy (upHistory[upIndex + phaseLength], in, sizeof (float) * laneWidth);
    const float (*newest)[laneWidth] = upHistory + upIndex;
    std::memcpy (out[0], newest[8], sizeof (float) * laneWidth); // the pass-through phase
    for (int p = 1; p < 4; ++p)
    {
        const float* c = upCoefficients + p * phaseLength;
        Vec4 y0 {}, y1 {};
        for (int j = 0; j < phaseLength; ++j)
        {
            const Vec4 cj = Vec4 {} + c[j];
            y0 += cj * load4 (newest[j]);
            y1 += cj * load4 (newest[j] + 4);
        }
        store4 (out[p], y0);
        store4 (out[p] + 4, y1);
    }
}

void SaturationFir::downsample (const float (*in)[laneWidth], float* out) noexcept
{
    for (int s = 0; s < 4; ++s)
    {
        downIndex = downIndex == 0 ? downLength - 1 : downIndex - 1;
        std::memcpy (downHistory[downIndex], in[s], sizeof (float) * laneWidth);
        std::memcpy (downHistory[downIndex + downLength], in[s], sizeof (float) * laneWidth);
    }
    // After four pushes the newest entry is in[3], so skipping three lines the kernel up with
    // in[0]; the skipped three count from the next call on. downLength must be at least
    // kernelLength + 3 for this window to stay inside the doubled history.
    const float (*newest)[laneWidth] = downHistory + downIndex + 3;
    Vec4 y0 {}, y1 {};
    for (int t = 0; t < kernelLength; ++t)
    {
        const Vec4 c = Vec4 {} + downCoefficients[t];
        y0 += c * load4 (newest[t]);
        y1 += c * load4 (newest[t] + 4);
    }
    store4 (out, y0);
    store4 (out + 4, y1);
}

// The ladder steps four times per output sample, so its lanes must hold coefficients made for four
// times the sample rate, as those from laneLadder4x are.
void OversampledLadder8::processLadder (const float* in, float* out) noexcept
{
    float sub[4][laneWidth];
    fir.upsample (in, sub);
    for (auto& s : sub)
        ladder.process (s, s);
    fir.downsample (sub, out);
}

void OversampledLadder8::reset() noexcept
{
    fir.reset();
    ladder.clearState();
}

void OversampledSaturator8::processSaturation (const float* in, float drive, float gain, float* out) noexcept
{
    const float* table = tanh != nullptr ? tanh : tanhTable();
    float sub[4][laneWidth];
    fir.upsample (in, sub);
    for (auto& s : sub)
    {
        alignas (32) float x[laneWidth];
        for (int k = 0; k < laneWidth; ++k)
            x[k] = 0.5f * drive * s[k];
        tableTanh8 (table, x, x);
        for (int k = 0; k < laneWidth; ++k)
            s[k] = 2.0f * x[k] * gain;
    }
    fir.downsample (sub, out);
}

// ---------------------------------------------------------------------------
FilterLaneBank::FilterLaneBank()
{
    // -1 marks a cutoff as not computed yet; a multiplier of 1 leaves a lane at the common cutoff.
    fill (laneCutoff[0], -1.0f);
    fill (laneCutoff[1], -1.0f);
    fill (laneResonance[0], -1.0f);
    fill (laneResonance[1], -1.0f);
    fill (laneTarget, 1.0f);
    fill (laneMultiplier, 1.0f);
    fill (laneTarget1, 1.0f);
    fill (laneMultiplier1, 1.0f);
}

void FilterLaneBank::prepare (double fs)
{
    // A zero, negative, infinite or NaN rate falls back to 48 kHz.
    sampleRate = fs > 0.0 && std::isfinite (fs) ? fs : 48000.0;
    // A full crossfade takes 20 ms, or 960 samples at 48 kHz.
    crossfadeStep = (float) (50.0 / sampleRate);
    const auto* tables = oversampledLadderTables (sampleRate);
    for (int l = 0; l < laneCount; ++l)
    {
        laneLadder[l].prepare (sampleRate);
        laneLadder4x[l].prepare (4.0 * sampleRate);
        laneLadder4x[l].prepareOversampled (*tables);
    }
    for (int c = 0; c < 2; ++c)
        for (int g = 0; g < groupCount; ++g)
        {
            oversampledLadder8[c][g].fir.prepare();
            oversampledLadder8[c][g].ladder.clearState();
            oversampledLadder8[c][g].ladder.tanh = tanhTable();
            ladder8[c][g].tanh = tanhTable();
            oversampledSaturator8[c][g].fir.prepare();
            oversampledSaturator8[c][g].tanh = tanhTable();
        }
    reset();
    // No id is configured and no real drive is recorded, so the next chunk sets up both afresh.
    configuredId = -1;
    appliedDrive = -1.0f;
}

void FilterLaneBank::invalidateCaches() noexcept
{
    for (int c = 0; c < 2; ++c)
    {
        fill (laneCutoff[c], -1.0f);
        fill (laneResonance[c], -1.0f);
    }
}

// Clears both the base-rate and the oversampled paths of one channel's group, so a later switch
// between them finds no old sound. Coefficients are kept.
void FilterLaneBank::clearGroupStates (int c, int g) noexcept
{
    ladder8[c][g].clearState();
    svf8[c][g].clearState();
    oversampledLadder8[c][g].reset();
    oversampledSaturator8[c][g].fir.reset();
}

void FilterLaneBank::reset() noexcept
{
    for (auto& bus : grainHighPass)
        for (auto& h : bus)
            std::fill (std::begin (h), std::end (h), 0.0f);
    for (int c = 0; c < 2; ++c)
        for (int g = 0; g < groupCount; ++g)
            clearGroupStates (c, g);
    for (auto& l : laneLadder)
        l.clearState();
    for (auto& l : laneLadder4x)
        l.clearState();
    invalidateCaches();
    fill (laneTarget, 1.0f);
    fill (laneMultiplier, 1.0f);
    fill (laneTarget1, 1.0f);
    fill (laneMultiplier1, 1.0f);
    secondChannelModulated = false;
    std::fill (std::begin (groupHoldUntil), std::end (groupHoldUntil), (std::int64_t) 0);
    crossfade = 0.0f;
    configuredId = -1;
    appliedDrive = -1.0f;
    wanted = moving = staggered = false;
    std::fill (std::begin (groupActive), std::end (groupActive), false);
}

void FilterLaneBank::configure (int id) noexcept
{
    const int lt = ladderTypeOf (id);
    // Each scalar ladder serves one lane as a coefficient calculator; the audio itself runs
    // through the eight-lane units.
    for (int l = 0; l < laneCount; ++l)
    {
        laneLadder[l].setMode (lt);
        laneLadder4x[l].setMode (lt);
    }
    const int st = svfTypeOf (id);
    for (auto& channel : svf8)
        for (auto& unit : channel)
            unit.type = st;
    // States survive a change of type within one model, such as 3 to 4, but not a move between
    // models, such as 2 to 3, where the other model's states would be stale.
    if (configuredId < 0 || (configuredId > 2) != (id > 2))
        for (int c = 0; c < 2; ++c)
            for (int g = 0; g < groupCount; ++g)
                clearGroupStates (c, g);
    // The new mode changes the coefficients without changing the cutoff, so the cached cutoffs
    // would wrongly pass as current. Dropping appliedDrive makes advanceSample set the drive
    // again.
    invalidateCaches();
    appliedDrive = -1.0f;
}

// Checks both channels and both models, so a group is dropped as a whole or not at all.
bool FilterLaneBank::isGroupSilent (int g) const noexcept
{
    for (int c = 0; c < 2; ++c)
    {
        if (! ladder8[c][g].stateBelow (silentState) || ! oversampledLadder8[c][g].ladder.stateBelow (silentState))
            return false;
        if (! allBelow (svf8[c][g].s1, laneWidth, silentState) || ! allBelow (svf8[c][g].s2, laneWidth, silentState))
            return false;
    }
    return true;
}

bool FilterLaneBank::beginChunk (const FilterLaneChunk& chunk, int stageConfigId, int mode, bool switchFading,
                                 int channels, int j) noexcept
{
    wanted = chunk.perGrainFiltering && mode != 0 && ! switchFading;
    // Once filtering is no longer wanted, the bank keeps running until its crossfade has reached
    // zero, so it fades out instead of cutting off. False tells the caller there is nothing to
    // run.
    if (! wanted && crossfade <= 0.0f)
        return false;

    // A bank coming back from fully faded out starts from silence. reset also clears configuredId,
    // so the configure step below runs too.
    if (crossfade <= 0.0f && wanted)
        reset();
    wanted = chunk.perGrainFiltering && mode != 0 && ! switchFading; // reset clears it
    if (stageConfigId != configuredId)
    {
        configure (stageConfigId);
        configuredId = stageConfigId;
        // A new type fades in from zero.
        crossfade = 0.0f;
    }
    configId = stageConfigId;
    for (int l = 0; l < usedLanes; ++l)
        for (int c = 0; c < 2; ++c)
            inputs[l][c] = chunk.lanes[l][c];

    // Hold and active groups
    const auto hold = (std::int64_t) (0.5 * sampleRate);
    // A single lane with signal keeps its whole group of eight running for another half second,
    // 24000 samples at 48 kHz.
    for (int l = 0; l < laneCount; ++l)
        if (chunk.laneSignal[l])
            groupHoldUntil[l / laneWidth] = clock + hold;
    // Past the hold, a group still runs while its filters ring, so a long resonance is not cut
    // short.
    for (int g = 0; g < groupCount; ++g)
        groupActive[g] = clock < groupHoldUntil[g] || ! isGroupSilent (g);

    // Lane targets of channel 0
    laneTarget[0] = 1.0f;
    for (int l = usedLanes; l < laneCount; ++l)
        laneTarget[l] = 1.0f;
    moving = false;
    for (int l = 1; l < usedLanes; ++l)
    {
        float e = 0.0f;
        if (chunk.env1Amount != 0.0f && chunk.laneEnv1 != nullptr)
            e = (chunk.laneEnv1[l] - chunk.env1Value) * chunk.env1Amount;
        if (chunk.env2Amount != 0.0f && chunk.laneEnv2 != nullptr)
            e += (chunk.laneEnv2[l] - chunk.env2Value) * chunk.env2Amount;
        // Lanes from 1 on cycle through five classes: lanes 1 and 6 share class 0.
        const int c = (l - 1) % 5;
        // x is in octaves. An envelope product 0.25 above the shared value adds one octave, which
        // doubles the cutoff.
        const float x = 4.0f * e + chunk.classOffsets[0][c] + chunk.classOffsets[1][c];
        // Zero skips exp2 and gives exactly 1, the value that means no modulation; a NaN or
        // infinite x does too.
        laneTarget[l] = x != 0.0f && std::isfinite (x) ? std::exp2 (std::clamp (x, -16.0f, 16.0f)) : 1.0f;
        // A multiplier still away from 1 keeps `moving` set after its target has returned to 1, so
        // the lane glides back.
        moving = moving || laneTarget[l] != 1.0f || laneMultiplier[l] != 1.0f;
    }

    // LFO stagger
    laneModulation = chunk.modulation;
    const float a1 = laneModulation != nullptr ? laneModulation->staggerAmount (0) : 0.0f;
    const float a2 = laneModulation != nullptr ? laneModulation->staggerAmount (1) : 0.0f;
    staggered = a1 != 0.0f || a2 != 0.0f;
    if (staggered)
    {
        // Keeps the targets as they were before any stagger.
        std::copy (std::begin (laneTarget), std::end (laneTarget), std::begin (laneModulation->baseTargets));
        laneModulation->bank = this;
        moving = true;
    }
    // Channel 1 needs multipliers of its own just when an LFO with a nonzero amount has a stereo
    // offset; otherwise both channels use laneMultiplier.
    const bool second = staggered && channels >= 2
                        && ((a1 != 0.0f && laneModulation->laneStereoOffset[0] != 0.0)
                            || (a2 != 0.0f && laneModulation->laneStereoOffset[1] != 0.0));
    // Channel 1 starts from channel 0's present multipliers, so its cutoffs do not jump when it
    // splits off.
    if (second && ! secondChannelModulated)
        std::copy (std::begin (laneMultiplier), std::end (laneMultiplier), std::begin (laneMultiplier1));
    secondChannelModulated = second;
    if (staggered)
        laneModulation->update (j);
    return true;
}

void FilterLaneBank::advanceSample (int q, const LaneSample& s, bool prime, bool handBack, float m) noexcept
{
    crossfade = std::clamp (crossfade + (wanted ? crossfadeStep : -crossfadeStep), 0.0f, 1.0f);
    // The stagger targets are refreshed every 32 samples; the glide below smooths the steps
    // between.
    if (staggered && (q & 31) == 0 && laneModulation != nullptr)
        laneModulation->update (q);
    if (moving)
    {
        for (int l = 1; l < usedLanes; ++l)
        {
            // A one-pole glide: from 1 to a target of 2 with m = 0.1 it goes 1.1, 1.19, 1.271. The
            // snap ends it on the exact target, which the comparisons with 1.0f elsewhere need.
            laneMultiplier[l] += m * (laneTarget[l] - laneMultiplier[l]);
            if (std::abs (laneTarget[l] - laneMultiplier[l]) < 1.0e-6f)
                laneMultiplier[l] = laneTarget[l];
        }
        if (secondChannelModulated)
            for (int l = 1; l < usedLanes; ++l)
            {
                laneMultiplier1[l] += m * (laneTarget1[l] - laneMultiplier1[l]);
                if (std::abs (laneTarget1[l] - laneMultiplier1[l]) < 1.0e-6f)
                    laneMultiplier1[l] = laneTarget1[l];
            }
    }
    // setDrive acts on the scalar ladders alone, so the cached cutoffs must be dropped for laneSum
    // to load the new values into the lanes.
    if (s.drive != appliedDrive)
    {
        appliedDrive = s.drive;
        for (int l = 0; l < usedLanes; ++l)
        {
            laneLadder[l].setDrive (s.drive);
            laneLadder4x[l].setDrive (s.drive);
        }
        invalidateCaches();
    }
    // Lets the base-rate ladder carry on from the oversampled one's state. It has to come before
    // the prime step, which clears that state.
    if (handBack)
        for (int c = 0; c < 2; ++c)
            for (int g = 0; g < groupCount; ++g)
                ladder8[c][g].copyState (oversampledLadder8[c][g].ladder);
    // Starts the oversampled path from silence. The caches are dropped because plain samples skip
    // loading the 4x ladders, so their coefficients may be older than the cached cutoff suggests.
    if (prime)
    {
        for (int c = 0; c < 2; ++c)
            for (int g = 0; g < groupCount; ++g)
            {
                oversampledLadder8[c][g].reset();
                oversampledSaturator8[c][g].fir.reset();
            }
        invalidateCaches();
    }
}

// Brings one channel's lanes up to date. Without reload it computes just the lanes whose cache was
// dropped; with reload it also picks up moved cutoffs and resonance.
void FilterLaneBank::updateCoefficients (int c, bool reload, float F, float fcc, float resonance, bool plain) noexcept
{
    const float maxCutoff = (float) (0.45 * sampleRate);
    const bool svfModel = configId < 3;
    // the SVF lanes' tangents are taken together, after
    int moved[usedLanes];
    float movedCutoff[usedLanes];
    int movedCount = 0;
    for (int g = 0; g < groupCount; ++g)
    {
        // A sleeping group keeps its old cache, so it catches up at the first reload after it
        // wakes.
        if (! groupActive[g])
            continue;
        for (int k = 0; k < laneWidth; ++k)
        {
            const int l = laneWidth * g + k;
            if (l >= usedLanes)
                break;
            if (! reload && laneCutoff[c][l] >= 0.0f)
                continue;
            const float m = c == 1 && secondChannelModulated ? laneMultiplier1[l] : laneMultiplier[l];
            // Modulated lanes scale F and are held between 20 Hz and 0.45 of the sample rate: at
            // 48 kHz, F = 15000 with m = 2 gives 21600. Unmodulated lanes take fcc as it is.
            const float f = l >= 1 && m != 1.0f ? limit (F * m, 20.0f, maxCutoff) : fcc;
            if (f == laneCutoff[c][l] && resonance == laneResonance[c][l])
                continue;
            laneCutoff[c][l] = f;
            laneResonance[c][l] = resonance;
            if (svfModel)
            {
                moved[movedCount] = l;
                movedCutoff[movedCount++] = f;
            }
            else
            {
                // Both channels share the scalar ladder of lane l, so its result is loaded into
                // this channel's column before the other channel can overwrite it.
                const float r = ladderResonance (resonance);
                laneLadder[l].setCutoff (f);
                laneLadder[l].setResonance (r);
                ladder8[c][g].loadLane (k, laneLadder[l]);
                if (! plain)
                {
                    laneLadder4x[l].setCutoff (f);
                    laneLadder4x[l].setResonance (r);
                    oversampledLadder8[c][g].ladder.loadLane (k, laneLadder4x[l]);
                }
            }
        }
    }
    if (movedCount > 0)
        setSvfLanes (svf8[c], moved, movedCutoff, movedCount, resonance, sampleRate);
}

// Filters sample i of channel c through each active group and returns the sum, 0 when none is
// active. The crossfade is not applied here. Moved cutoffs are looked at on every eighth sample,
// which saves most of the coefficient work.
float FilterLaneBank::laneSum (int c, int i, int q, float F, float fcc, float resonance, const LaneSample& s) noexcept
{
    const bool svfModel = configId < 3;
    updateCoefficients (c, (q & 7) == 0, F, fcc, resonance, s.plain);
    float sum = 0.0f;
    for (int g = 0; g < groupCount; ++g)
    {
        if (! groupActive[g])
            continue;
        alignas (32) float v[laneWidth];
        for (int k = 0; k < laneWidth; ++k)
        {
            const int l = laneWidth * g + k;
            const float* bus = l < usedLanes ? inputs[l][c] : nullptr;
            // Missing buses and unused lanes feed zeros, so the fixed-width filters still get
            // eight defined inputs.
            v[k] = bus != nullptr ? bus[i] : 0.0f;
        }

        // Filtering
        alignas (32) float y[laneWidth];
        if (svfModel)
        {
            alignas (32) float x[laneWidth];
            const float* table = tanhTable();
            // A drive of exactly 1 bypasses the base-rate tanh, leaving that input unchanged.
            const bool driven = s.drive != 1.0f;
            if (driven)
            {
                for (int k = 0; k < laneWidth; ++k)
                    x[k] = 0.5f * (s.drive * v[k]);
                tableTanh8 (table, x, x);
                for (int k = 0; k < laneWidth; ++k)
                    x[k] = 2.0f * x[k] * s.driveGain;
            }
            else
                std::copy (std::begin (v), std::end (v), std::begin (x));
            if (! s.plain)
            {
                alignas (32) float sat[laneWidth];
                oversampledSaturator8[c][g].processSaturation (v, s.drive, s.driveGain, sat);
                // Blends from base-rate to oversampled saturation: x = 0.4, sat = 0.8 and blend =
                // 0.25 give 0.5. The filter after it runs at the base rate either way.
                for (int k = 0; k < laneWidth; ++k)
                    x[k] = x[k] + s.blend * (sat[k] - x[k]);
            }
            svf8[c][g].tick (x, y);
        }
        else if (s.plain)
            ladder8[c][g].process (v, y);
        else
        {
            alignas (32) float y4[laneWidth];
            oversampledLadder8[c][g].processLadder (v, y4);
            // At full blend the base-rate ladder is not run and its state goes stale, which is why
            // advanceSample offers handBack for the way back.
            if (s.blend >= 1.0f)
                for (int k = 0; k < laneWidth; ++k)
                    y[k] = s.blend * y4[k];
            else
            {
                // During a blend both ladders run on the same input, so both states stay current.
                ladder8[c][g].process (v, y);
                for (int k = 0; k < laneWidth; ++k)
                    y[k] = y[k] + s.blend * (y4[k] - y[k]);
            }
        }

        // One test on the sum covers all eight lanes, since an infinity or NaN in any of them
        // makes the sum non-finite.
        float groupSum = 0.0f;
        for (float value : y)
            groupSum += value;
        if (! isFiniteFloat (groupSum))
        {
            // a non-finite lane is contained here: the group's filters
            // start again from silence and the group adds nothing
            recordNonFiniteStage (filterStage);
            clearGroupStates (c, g);
            continue;
        }
        sum += groupSum;
    }
    return sum;
}
} // namespace granular::fx
