/*
 * Turns cutoff, resonance, mode and drive into ladder coefficients, and runs the ladder or a plain
 * saturation at four times the base rate, for one channel or two at once. Cutoff, resonance and
 * mode meet in setCutoff, which the other setters and both prepare methods reach through
 * recompute. Correction tables are built once per sample rate, shared by all filters and kept for
 * the life of the process. OversampledLadder::prepare must run before processing: it designs the
 * resampling filter, sets the ladder to the fourfold rate and then hands it the base-rate tables.
 */
#include "effects/LadderFilter.h"

#include "effects/LadderFilterLanes.h"

#include <JuceHeader.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <memory>
#include <mutex>
#include <vector>

namespace granular::fx
{
namespace
{
constexpr double twoPi = 6.283185307179586;

// Loop phase and gain of four stages and the feedback's one-sample delay at w.
void loopResponse (double p, double w, double& phase, double& gain) noexcept
{
    const std::complex<double> z1 = std::polar (1.0, -w);
    // One stage with its pole at p; the two numerator weights add up to 1, so its gain at zero
    // frequency is 1.
    const std::complex<double> h = (1.0 - p) * (0.76923076923 + 0.23076923076 * z1) / (1.0 - p * z1);
    phase = 4.0 * std::arg (h) - w;
    gain = std::pow (std::abs (h), 4.0);
}

// Bisects for the frequency where the loop phase reaches -pi, the point where inverted feedback
// adds to the signal. The phase starts at 0 and falls as w rises, so a phase still above -pi means
// the answer lies higher; 40 halvings narrow the range to about 3e-12.
double resonanceOmega (double fs, double fc) noexcept
{
    const double p = std::exp (-twoPi * fc / fs);
    double lo = 0.0, hi = juce::MathConstants<double>::pi;
    for (int k = 0; k < 40; ++k)
    {
        const double m = 0.5 * (lo + hi);
        double phase, gain;
        loopResponse (p, m, phase, gain);
        if (phase > -juce::MathConstants<double>::pi)
            lo = m;
        else
            hi = m;
    }
    return 0.5 * (lo + hi);
}

// The comparison is false for NaN too, so that also becomes 48000.
double positiveRate (double fs) noexcept { return fs > 0.0 ? fs : 48000.0; }

float interpolate (const float* table, float u) noexcept
{
    // Tables have 129 entries; stopping at 127.999 keeps i + 1 at 128 or below, and a NaN or
    // negative position reads entry 0. A u of 2.25 gives entry 2 plus a quarter of the way to
    // entry 3.
    u = u > 0.0f ? (u < 127.999f ? u : 127.999f) : 0.0f;
    const int i = (int) u;
    return table[i] + (u - (float) i) * (table[i + 1] - table[i]);
}

std::unique_ptr<LadderTuningTable> buildTuningTable (double requested)
{
    auto t = std::make_unique<LadderTuningTable>();
    // Keeps the rate as asked for, not the corrected one, because cachedTable looks it up by that
    // value.
    t->sampleRate = requested;
    const double fs = positiveRate (requested);
    const double g5 = ladderPeakGain (fs, 5000.0);
    for (int i = 0; i <= 128; ++i)
    {
        // Entries run from 0 to half the rate in steps of fs / 256, matching indexScale below.
        const double f = i * fs / 256.0;
        if (f <= 5000.0)
            t->compensation[i] = 1.0f;
        else
        {
            // Above 5 kHz the feedback is scaled down wherever the loop gain exceeds its value at
            // 5 kHz, and h adds a further cut that grows to 2% at 8 kHz and stays there.
            const double h = std::min (1.0, std::log2 (f / 5000.0) * 1.4747698473569486);
            t->compensation[i] = (float) ((1.0 - 0.02 * h) * std::min (1.0, g5 / ladderPeakGain (fs, f)));
        }
    }
    t->indexScale = (float) (256.0 / fs);
    return t;
}

std::unique_ptr<OversampledLadderTables> buildOversampledTables (double requested)
{
    auto t = std::make_unique<OversampledLadderTables>();
    t->sampleRate = requested;
    const double fs = positiveRate (requested);
    for (int i = 0; i <= 128; ++i)
    {
        // Entry 0 would otherwise be a cutoff of 0, and the ratio below divides by fc.
        const double fc = std::max (1.0, i * fs / 256.0);
        double g = 0.0;
        const double target = ladderPeakFrequency (fc, fs, g);
        // Searches for the cutoff that, at four times the rate, puts the resonance peak at the
        // frequency it has at the base rate.
        double lo = 0.25 * fc, hi = 1.5 * fc;
        for (int k = 0; k < 40; ++k)
        {
            const double m = 0.5 * (lo + hi);
            double unused;
            if (target > ladderPeakFrequency (m, 4.0 * fs, unused))
                lo = m;
            else
                hi = m;
        }
        const double x = 0.5 * (lo + hi);
        double g4 = 0.0;
        // Run again at the final x, because the search discarded its gains; g / g4 then gives the
        // oversampled loop the base-rate loop gain.
        ladderPeakFrequency (x, 4.0 * fs, g4);
        t->cutoffRatio[i] = (float) (x / fc);
        t->feedbackRatio[i] = g4 > 0.0 ? (float) (g / g4) : 1.0f;
    }
    t->indexScale = (float) (256.0 / fs);
    return t;
}

template<typename Table, typename Builder>
const Table* cachedTable (std::vector<std::unique_ptr<Table>>& list, std::mutex& lock, double rate, Builder build)
{
    // The lock is held while building, so two callers with the same new rate get one table. Tables
    // sit behind unique_ptr, so pointers handed out stay valid when the list grows. Locking and
    // allocation make this a call for preparation, not for each sample.
    const std::lock_guard<std::mutex> guard (lock);
    for (auto& t : list)
        if (t->sampleRate == rate)
            return t.get();
    list.push_back (build (rate));
    return list.back().get();
}

// Tap weights (before the factor 1.2), passband compensation and mode cutoff
// factor of the six responses.
struct ModeRow
{
    float c[5];
    float compensation;
    float cutoffFactor;
};
// With tap k as the signal after k stages of response L, { 1, -2, 1 } is (1 - L)^2 and { 0, 1, -1
// } is L * (1 - L). Rows whose weights add up to 0 cancel at zero frequency, where L is 1.
constexpr ModeRow modeRows[6] = {
    { { 0, 0, 1, 0, 0 }, 0.5f, 0.941f }, { { 1, -2, 1, 0, 0 }, 0.0f, 0.702f },  { { 0, 1, -1, 0, 0 }, 0.5f, 1.0f },
    { { 0, 0, 0, 0, 1 }, 0.5f, 1.395f }, { { 1, -4, 6, -4, 1 }, 0.0f, 0.463f }, { { 0, 0, 1, -2, 1 }, 0.5f, 1.0f },
};
using lanes::load4;
using lanes::splat;
using lanes::store4;
using lanes::Vec4;

// Two ladders in lanes 0 and 1, their gains and states held in registers
// over the four sub-samples of a base-rate sample.
struct LadderPair
{
    LadderGains<Vec4> gains;
    Vec4 tap[5], state[5];
    const float* table;

    LadderPair (const LadderFilter& a, const LadderFilter& b) noexcept
        : table (a.tanh)
    {
        const auto both = [] (float x, float y) { return Vec4 { x, y, 0.0f, 0.0f }; };
        const auto ga = a.gains(), gb = b.gains();
        // Filled by position, so this order must match the fields of LadderGains.
        gains = { both (ga.halfInputGain, gb.halfInputGain),
                  both (ga.feedbackSaturationGain, gb.feedbackSaturationGain),
                  both (ga.inputLevel, gb.inputLevel),
                  both (ga.fourFeedback, gb.fourFeedback),
                  both (ga.feedbackLevel, gb.feedbackLevel),
                  both (ga.compensatedInput, gb.compensatedInput),
                  both (ga.a0, gb.a0),
                  both (ga.a1, gb.a1),
                  both (ga.pole, gb.pole),
                  both (ga.outputGain, gb.outputGain) };
        for (int k = 0; k < 5; ++k)
        {
            tap[k] = both (a.tapWeights[k], b.tapWeights[k]);
            state[k] = both (a.state[k], b.state[k]);
        }
    }

    // LadderFilter::process on both lanes.
    Vec4 step (Vec4 x) noexcept
    {
        return ladderStep (x, state, tap, gains, [this] (Vec4 v) { return lanes::tableTanh<2> (table, v); });
    }

    void storeStates (LadderFilter& a, LadderFilter& b) const noexcept
    {
        // step works on copies, so without this write-back both filters would start the next
        // sample from their old states.
        for (int k = 0; k < 5; ++k)
        {
            a.state[k] = state[k][0];
            b.state[k] = state[k][1];
        }
    }
};

// A channel's three interpolated sub-samples as one vector sum over the
// interleaved phases, tap by tap in the scalar order; its history holds x.
inline void interpolatePhases (const OversampledLadder& o, float* out4) noexcept
{
    const float* newest = o.fir.upHistory + o.fir.upIndex;
    Vec4 y {};
    for (int j = 0; j < OversamplingFir::phaseLength; ++j)
        y += load4 (o.upPhases[j]) * splat (newest[j]);
    // The first sub-sample is a stored input passed on unfiltered; the other three are the
    // filtered sums. The new input must already have been pushed.
    out4[0] = newest[8];
    out4[1] = y[0];
    out4[2] = y[1];
    out4[3] = y[2];
}

void upsampleBoth (OversampledLadder& a, OversampledLadder& b, float xa, float xb, float* outA, float* outB) noexcept
{
    a.fir.push (xa);
    b.fir.push (xb);
    interpolatePhases (a, outA);
    interpolatePhases (b, outB);
}
} // namespace

double ladderPeakGain (double sampleRate, double coefficientCutoff) noexcept
{
    const double w = resonanceOmega (sampleRate, coefficientCutoff);
    double phase, gain;
    loopResponse (std::exp (-twoPi * coefficientCutoff / sampleRate), w, phase, gain);
    return gain;
}

double ladderPeakFrequency (double coefficientCutoff, double sampleRate, double& peakGain) noexcept
{
    const double w = resonanceOmega (sampleRate, coefficientCutoff);
    double phase;
    loopResponse (std::exp (-twoPi * coefficientCutoff / sampleRate), w, phase, peakGain);
    return w * sampleRate / twoPi;
}

const LadderTuningTable* ladderTuningTable (double sampleRate)
{
    static std::mutex lock;
    static std::vector<std::unique_ptr<LadderTuningTable>> list;
    return cachedTable (list, lock, sampleRate, buildTuningTable);
}

const OversampledLadderTables* oversampledLadderTables (double baseRate)
{
    static std::mutex lock;
    static std::vector<std::unique_ptr<OversampledLadderTables>> list;
    return cachedTable (list, lock, baseRate, buildOversampledTables);
}

const float* tanhTable() noexcept
{
    struct Table
    {
        float v[1025];
        Table()
        {
            // 1025 points from -5 to 5 in steps of 10 / 1024, with 0 at entry 512. The static is
            // built on the first call, which LadderFilter::prepare makes ahead of processing.
            for (int i = 0; i <= 1024; ++i)
                v[i] = std::tanh ((float) i * 0.009765625f - 5.0f);
        }
    };
    static const Table table;
    return table.v;
}

float fastTanh (float x) noexcept { return fastTanhWith (tanhTable(), x); }

float ladderResonance (float q) noexcept
{
    // Also catches NaN. The curve starts at 0 here, as 1.4144272 * 0.707 is about 1, and reaches 1
    // at a q of 10.
    if (! (q > 0.707f))
        return 0.0f;
    return limit (std::log (1.4144272f * q) * 0.3774568f, 0.0f, 1.0f);
}

void LadderFilter::prepare (double rate)
{
    sampleRate = positiveRate (rate);
    // Negative, so that exp (cutoff * omegaScale) gives the pole directly.
    omegaScale = (float) (-twoPi / sampleRate);
    tuningTable = ladderTuningTable (sampleRate);
    tanh = tanhTable();
    // The table and scale must be in place before recompute uses them; the reset value gets past
    // setCutoff's early return.
    appliedCutoff = -1.0f;
    recompute();
    clearState();
}

void LadderFilter::prepareOversampled (const OversampledLadderTables& tables)
{
    // Replaces the table prepare chose for the fourfold rate: compensation is looked up by the
    // cutoff at the base rate, while omegaScale stays at the fourfold one.
    tuningTable = ladderTuningTable (tables.sampleRate);
    std::copy (std::begin (tables.cutoffRatio), std::end (tables.cutoffRatio), cutoffRatio);
    std::copy (std::begin (tables.feedbackRatio), std::end (tables.feedbackRatio), feedbackRatio);
    oversampledIndexScale = tables.indexScale;
    oversampled = true;
    appliedCutoff = -1.0f;
    recompute();
}

void LadderFilter::recompute() noexcept
{
    // Saved first, then applied again as if new, so a change in mode, resonance or rate takes
    // effect with the cutoff unmoved.
    const float c = cutoff;
    appliedCutoff = -1.0f;
    setCutoff (c);
}

void LadderFilter::setCutoff (float c) noexcept
{
    if (c == appliedCutoff)
        return;
    appliedCutoff = cutoff = c;
    // The mode's factor and the resonance rarely move while the cutoff glides.
    if (modeCutoffFactor != cutoffFactorBase || resonance != cutoffFactorResonance)
    {
        cutoffFactorBase = modeCutoffFactor;
        cutoffFactorResonance = resonance;
        // Resonance fades the mode's factor out: 1.395 applies in full at resonance 0, is about
        // 1.18 at 0.5 and becomes 1 at full resonance.
        cutoffFactorPower = std::pow (modeCutoffFactor, 1.0f - resonance);
    }
    const float b = c * cutoffFactorPower;
    if (tuningTable != nullptr)
        resonanceCompensation = interpolate (tuningTable->compensation, b * tuningTable->indexScale);
    float fcEffective = b;
    if (oversampled)
    {
        // Both ratios are read at the base-rate position of b, and only the cutoff used for the
        // pole is corrected.
        const float v = b * oversampledIndexScale;
        oversampledFeedbackRatio = interpolate (feedbackRatio, v);
        feedback = oversampledFeedbackRatio * feedbackBase * resonanceCompensation;
        fcEffective = interpolate (cutoffRatio, v) * b;
    }
    else
        feedback = resonanceCompensation * feedbackBase;
    const float p = std::exp (fcEffective * omegaScale);
    pole = p;
    // a0 + a1 equals 1 - p, so each stage keeps a gain of 1 at zero frequency whatever the cutoff.
    a0 = 0.7692308f * (1.0f - p);
    a1 = 0.23076923f * (1.0f - p);
}

void LadderFilter::setResonance (float x) noexcept
{
    const float a = limit (x, 0.0f, 1.0f);
    feedbackBase = 0.1f + 0.9f * a;
    // Enough when the resonance is unchanged. A new value also shifts the mode's cutoff factor, so
    // it needs the full recompute.
    feedback = feedbackBase * (oversampled ? oversampledFeedbackRatio : 1.0f) * resonanceCompensation;
    if (a != resonance)
    {
        resonance = a;
        recompute();
    }
}

void LadderFilter::setMode (int t) noexcept
{
    t = std::clamp (t, 0, 5);
    // Setting the same mode again must not clear the state in mid-signal; typeApplied lets the
    // first call through even if type already matches.
    if (t == type && typeApplied)
        return;
    type = t;
    typeApplied = true;
    for (int k = 0; k < 5; ++k)
        tapWeights[k] = modeRows[t].c[k] * 1.2f;
    passbandCompensation = modeRows[t].compensation;
    modeCutoffFactor = modeRows[t].cutoffFactor;
    recompute();
    clearState();
}

void LadderFilter::setDrive (float d) noexcept
{
    // Drives below 1, and NaN, count as 1. A drive of 2 gives a feedback saturation gain of 1.04,
    // an input level of about 0.488 and an output gain of about 0.574 / 0.488 = 1.18.
    const float dd = d > 1.0f ? d : 1.0f;
    inputGain = dd;
    feedbackSaturationGain = 0.96f + 0.04f * dd;
    inputLevel = 0.3903f + 0.6103f * std::pow (dd, -2.642f);
    feedbackLevel = 0.3903f + 0.6103f * std::pow (feedbackSaturationGain, -2.642f);
    outputGain = dd > 1.0f ? std::pow (dd, -0.8f) / inputLevel : 1.0f;
}

void LadderFilter::copyState (const LadderFilter& other) noexcept
{
    // Copies the signal state alone; coefficients and mode stay this filter's own.
    std::copy (std::begin (other.state), std::end (other.state), state);
}

void LadderFilter::clearState() noexcept { std::fill (std::begin (state), std::end (state), 0.0f); }

void OversampledLadder::prepare (double rate)
{
    const double fs = positiveRate (rate);
    // Must come before the loop, which interleaves the designed phases so that one load fetches
    // the same tap of all three; the fourth lane is padding.
    fir.design();
    for (int j = 0; j < OversamplingFir::phaseLength; ++j)
    {
        upPhases[j][0] = fir.phase1[j];
        upPhases[j][1] = fir.phase2[j];
        upPhases[j][2] = fir.phase3[j];
        upPhases[j][3] = 0.0f;
    }
    ladder.prepare (4.0 * fs);
    ladder.prepareOversampled (*oversampledLadderTables (fs));
    reset();
}

void OversampledLadder::reset() noexcept
{
    fir.clearHistories();
    std::fill (std::begin (history), std::end (history), 0.0f);
    historyIndex = 0;
    historyCount = 0;
    ladder.clearState();
}

float OversampledLadder::processLadder (float x) noexcept
{
    float sub[4];
    fir.upsample (x, sub);
    for (float& s : sub)
        s = ladder.process (s);
    return fir.downsample (sub);
}

float OversampledLadder::processSaturation (float x, float drive, float gain) noexcept
{
    const float* table = tanhTable();
    float sub[4];
    fir.upsample (x, sub);
    for (float& s : sub)
        s = 2.0f * fastTanhWith (table, 0.5f * drive * s) * gain;
    return fir.downsample (sub);
}

void OversampledLadder::processLadderPair (OversampledLadder& a, OversampledLadder& b, float xa, float xb, float& ya,
                                           float& yb) noexcept
{
    alignas (16) float subA[4], subB[4];
    upsampleBoth (a, b, xa, xb, subA, subB);
    // Gains are read once here and hold for all four sub-samples; control changes take effect at
    // the next base-rate sample.
    LadderPair pair (a.ladder, b.ladder);
    for (int k = 0; k < 4; ++k)
    {
        const Vec4 y = pair.step (Vec4 { subA[k], subB[k], 0.0f, 0.0f });
        subA[k] = y[0];
        subB[k] = y[1];
    }
    pair.storeStates (a.ladder, b.ladder);
    downsamplePair (a.fir, b.fir, subA, subB, ya, yb);
}

void OversampledLadder::processSaturationPair (OversampledLadder& a, OversampledLadder& b, float xa, float xb,
                                               float drive, float gain, float& ya, float& yb) noexcept
{
    const float* table = tanhTable();
    alignas (16) float subA[4], subB[4];
    upsampleBoth (a, b, xa, xb, subA, subB);
    // The scalar version also multiplies 0.5 by drive first, so grouping it this way keeps the
    // same rounding.
    const Vec4 halfDrive = splat (0.5f * drive);
    store4 (subA, 2.0f * lanes::tableTanh (table, halfDrive * load4 (subA)) * gain);
    store4 (subB, 2.0f * lanes::tableTanh (table, halfDrive * load4 (subB)) * gain);
    downsamplePair (a.fir, b.fir, subA, subB, ya, yb);
}

// Fills the cleared resampling histories by replaying 31 past inputs and dropping the results, so
// that switching this path in does not start from silence. A ladder state given in from is copied
// first and then runs on through the replay; with null the ladder continues from its own.
void OversampledLadder::prime (bool useLadder, float drive, float gain, const LadderFilter* from) noexcept
{
    fir.clearHistories();
    if (from != nullptr)
        ladder.copyState (*from);
    for (int n = 31; n >= 1; --n)
    {
        // Oldest first. The added 33 handles a negative remainder: index 5 with n = 31 gives -26,
        // which becomes 7.
        const float x = history[((historyIndex - n) % 33 + 33) % 33];
        if (useLadder)
            processLadder (x);
        else
            processSaturation (x, drive, gain);
    }
}
} // namespace granular::fx
