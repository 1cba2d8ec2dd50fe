/*
 * Runs the master chain in place on one sub-block: the reverb return is added to the channels,
 * then come the EQ and width, then gain, subsonic filter, compressor, drive and limiter. The
 * prepare methods set coefficients, ramps and states and have to run before processBlock, which
 * takes new targets from the settings on each call. Filters that aren't needed are switched off,
 * and their histories are cleared when they start again. A dynamics chain at rest on silence only
 * has its counters moved. Non-finite samples clear the filters they could poison and are counted,
 * and a long enough run makes processBlock return true.
 */
#include "effects/MasterBus.h"

#include "dsp/Silence.h"
#include "effects/FxDiagnostics.h"

#include <algorithm>
#include <cmath>

namespace granular::fx
{
namespace
{
constexpr double pi = 3.141592653589793;

// Second-order low-pass with every coefficient divided by 1 + alpha, so BiquadState::process needs
// no division. The b terms and 1 + a1 + a2 both come to 2 (1 - cw) / norm, which makes the gain at
// 0 Hz exactly one.
eq::Coefficients cookbookLowPass (double fs, double hz, double q) noexcept
{
    const double w = 2.0 * pi * hz / fs;
    const double cw = std::cos (w);
    const double alpha = std::sin (w) / (2.0 * q);
    const double norm = 1.0 + alpha;
    eq::Coefficients c;
    c.b0 = (1.0 - cw) / 2.0 / norm;
    c.b1 = (1.0 - cw) / norm;
    c.b2 = c.b0;
    c.a1 = -2.0 * cw / norm;
    c.a2 = (1.0 - alpha) / norm;
    return c;
}

// Values within 0.05 dB of zero, and NaN, which fails the comparison, become exactly 0.0, the
// value armEq reads as a band that is off. So 0.04 gives 0 and 20 gives 12.
double bandDb (float v) noexcept { return std::abs (v) >= 0.05f ? (double) limit (v, -12.0f, 12.0f) : 0.0; }

void raiseMeter (std::atomic<float>& meter, float value) noexcept
{
    // A failed exchange reloads stored, so the loop ends as soon as the meter holds a value at
    // least as large, whoever wrote it.
    float stored = meter.load (std::memory_order_relaxed);
    while (stored < value && ! meter.compare_exchange_weak (stored, value, std::memory_order_relaxed))
    {
    }
}

bool finite (double x) noexcept { return std::isfinite (x); }
} // namespace

MasterBus::EqTargets MasterBus::eqTargets (const Settings& s) noexcept
{
    EqTargets t;
    t.low = bandDb (s.eqLowDb);
    t.mid = bandDb (s.eqMidDb);
    t.high = bandDb (s.eqHighDb);
    t.midHz = limit (s.eqMidHz, 200.0f, 5000.0f);
    // 0.8f widened to double is about 0.800000012, so the default is mapped to the double 0.8; NaN
    // takes the same value.
    t.midQ = (s.eqMidQ == 0.8f || std::isnan (s.eqMidQ)) ? 0.8 : (double) limit (s.eqMidQ, 0.3f, 5.0f);
    t.width = limit (s.width, 0.0f, 2.0f);
    // The lower limit of exactly 20.0 doubles as the off position of the low cut, just as a width
    // of exactly 1.0 means no width processing.
    t.lowCut = limit (s.lowCutHz, 20.0f, 200.0f);
    return t;
}

// -6 dB gives about 0.501. NaN fails the comparison and gives silence.
float MasterBus::gainFor (float dB) noexcept { return dB > -100.0f ? std::pow (10.0f, dB / 20.0f) : 0.0f; }

// The default send of -60 dB lies under the threshold and is therefore fully off instead of a gain
// of 0.001.
float MasterBus::sendGainFor (float dB) noexcept { return dB > -59.99f ? std::pow (10.0f, dB / 20.0f) : 0.0f; }

void MasterBus::setSubsonic (double fs) noexcept
{
    // The two Q values are those of a fourth-order Butterworth filter. A section's gain at its
    // cutoff equals its Q, and 0.5412 * 1.3066 = 0.7071, or -3 dB at 15 Hz.
    subsonic[0] = designHighPass (fs, 15.0, 0.541196100146197);
    subsonic[1] = designHighPass (fs, 15.0, 1.3065629648763766);
    for (auto& channel : subsonicState)
        for (auto& section : channel)
            section.clear();
}

// Clears the histories of the EQ, low cut and width crossover only; coefficients, blends and the
// subsonic states stay as they are.
void MasterBus::clearFilterStates() noexcept
{
    for (int c = 0; c < 2; ++c)
    {
        lowState[c].clear();
        midState[c].clear();
        highState[c].clear();
        lowCutState[c].clear();
    }
    for (auto& s : widthStates)
        s.clear();
}

void MasterBus::designLowCut (double hz) noexcept
{
    lowCut = designHighPass (sampleRate, hz, 0.7071067811865475);
    // Remembered so that designEqSegment can tell whether the stored coefficients still fit.
    appliedLowCutHz = hz;
}

void MasterBus::prepareEqState (double fs, const Settings& s) noexcept
{
    sampleRate = fs > 0.0 ? fs : 48000.0;
    const auto t = eqTargets (s);
    // 20 ms, or 960 samples at 48 kHz.
    const int ramp = (int) std::floor (0.02 * sampleRate);
    const std::pair<SmootherD*, double> values[] = { { &lowDb, t.low },      { &midDb, t.mid },   { &midHz, t.midHz },
                                                     { &midQ, t.midQ },      { &highDb, t.high }, { &width, t.width },
                                                     { &lowCutHz, t.lowCut } };
    for (const auto& [smoother, value] : values)
    {
        // reset only fixes the ramp length for later changes; the next call puts the smoother on
        // its target, so playback starts without a glide.
        smoother->reset (ramp);
        smoother->setCurrentAndTargetValue (value);
    }
    lowShelf = eq::lowShelf (sampleRate, t.low);
    midPeak = eq::peak (sampleRate, t.midHz, t.mid, t.midQ);
    highShelf = eq::highShelf (sampleRate, t.high);
    // widthSample runs each of these twice in series. Two Butterworth sections per side make a
    // fourth-order Linkwitz-Riley crossover, whose low and high parts add up to a flat magnitude.
    crossLowPass = cookbookLowPass (sampleRate, 120.0, 0.70710678);
    crossHighPass = designHighPass (sampleRate, 120.0, 0.7071067811865476);
    designLowCut (t.lowCut);
    clearFilterStates();
    // These have to match the coefficients designed above, otherwise the first segment would
    // redesign them or keep ones that don't fit.
    appliedLowDb = t.low;
    appliedMidDb = t.mid;
    appliedMidHz = t.midHz;
    appliedMidQ = t.midQ;
    appliedHighDb = t.high;
    lowActive = t.low != 0.0;
    midActive = t.mid != 0.0;
    highActive = t.high != 0.0;
    widthActive = t.width != 1.0;
    lowCutActive = t.lowCut != 20.0;
    widthBlend.reset (ramp);
    // Starts fully wet or fully dry, so a width already in use isn't faded in after a prepare.
    widthBlend.setCurrentAndTargetValue (widthActive ? 1.0 : 0.0);
    lowCutBlend.reset (ramp);
    lowCutBlend.setCurrentAndTargetValue (lowCutActive ? 1.0 : 0.0);
}

void MasterBus::prepareBusReverbState (double fs, int size, const Settings& s)
{
    sampleRate = fs > 0.0 ? fs : 48000.0;
    const int B = std::max (1, size);
    // The last argument avoids reallocating when the memory already held is large enough.
    if (! busPrepared || sendBus.getNumSamples() != B || sendBus.getNumChannels() != 2)
        sendBus.setSize (2, B, false, true, true);
    sendBus.clear();
    busPrepared = true;

    const int ramp = (int) std::floor (0.02 * sampleRate);
    for (int t = 0; t < 4; ++t)
    {
        sendGains[t].reset (ramp);
        sendGains[t].setCurrentAndTargetValue (sendGainFor (s.sendDb[t]));
    }
    sendCarriesSignal = false;
    busHold = 0;
    busRunning = false;

    busPlate.inputFilterOn = false;
    busPlate.prepare (sampleRate);
    const int slow = (int) std::floor (0.25 * sampleRate);
    busSize.reset (slow);
    busSize.setCurrentAndTargetValue (clamp01 (s.busReverbSize));
    busDamping.reset (slow);
    busDamping.setCurrentAndTargetValue (clamp01 (s.busReverbDamping));
    // The plate gets the same values that are recorded as applied, so nothing is set again until a
    // control moves.
    busPlate.setSizeDamping (busSize.getCurrentValue(), busDamping.getCurrentValue());
    busAppliedSize = busSize.getCurrentValue();
    busAppliedDamping = busDamping.getCurrentValue();
    busCountdown = 0;

    // k is the damping, 1 / Q for a Q of 0.7071. The terms below build on g and k and on each
    // other, so their order matters.
    busHighPass.k = 1.4142135f;
    busHighPass.g = (float) std::tan (376.99111843077515 / std::max (1.0, sampleRate));
    busHighPass.a1 = 1.0f / (1.0f + busHighPass.g * (busHighPass.g + busHighPass.k));
    busHighPass.a2 = busHighPass.g * busHighPass.a1;
    busHighPass.a3 = busHighPass.g * busHighPass.a2;
    for (auto& channel : busHighPassState)
        for (auto& section : channel)
            section.clear();

    // 960 samples at 48 kHz. At least one, because an empty ring would make processBusReverb give
    // up and leave the index without a valid slot.
    const auto delayLength = (size_t) std::max (1L, std::lround (0.02 * sampleRate));
    for (auto& ring : busPreDelay)
        ring.assign (delayLength, 0.0f); // keeps its memory when the length holds
    busPreDelayIndex = 0;
}

// Sets up everything after the EQ except the subsonic filter and masterGain, which have to be
// prepared separately.
void MasterBus::prepareDynamicsState (double fs, const Settings& s)
{
    sampleRate = fs > 0.0 ? fs : 48000.0;
    const int ramp = (int) std::floor (0.02 * sampleRate);
    drive.reset (ramp);
    drive.setCurrentAndTargetValue (limit (s.drive, 0.0f, 1.0f));
    glue.reset (ramp);
    glue.setCurrentAndTargetValue (limit (s.glue, 0.0f, 1.0f));
    release.reset (ramp);
    release.setCurrentAndTargetValue (limit (s.releaseMs, 20.0f, 1000.0f));

    compressor.prepare (sampleRate);
    compressor.setControls (glue.getCurrentValue(), release.getCurrentValue());
    compressor.compActive = glue.getCurrentValue() != 0.0f;
    compressor.compBlend = compressor.compTarget = 1.0f;

    masterDrive.design (sampleRate);
    masterDrive.prepare();
    limiter.prepare (sampleRate);
    // limiter.n is only valid after limiter.prepare: 96 + 16 = 112 samples at 48 kHz.
    lookAheadSamples = limiter.n + 16;

    totalReductionDb.store (0.0f, std::memory_order_relaxed);
    limiterReductionDb.store (0.0f, std::memory_order_relaxed);
    nonFiniteRun = 0;
}

void MasterBus::processBusReverb (float* const* channels, int numChannels, int n, const Settings& s) noexcept
{
    if (sendCarriesSignal)
        busHold = (int) (12.0 * sampleRate);
    // The reverb keeps running for 12 seconds after the last block with a send signal so its tail
    // can ring out. At 48 kHz that is 576000 samples, or 1125 blocks of 512.
    if (busHold <= 0)
    {
        busRunning = false;
        return;
    }
    busHold = std::max (0, busHold - n);
    if (sendBus.getNumSamples() < n || sendBus.getNumChannels() < 2 || busPreDelay[0].empty())
        return;

    const float sizeTarget = clamp01 (s.busReverbSize);
    const float dampingTarget = clamp01 (s.busReverbDamping);
    busSize.setTargetValue (sizeTarget);
    busDamping.setTargetValue (dampingTarget);
    // After a rest, size and damping jump to their targets instead of gliding from wherever they
    // stood when the reverb stopped.
    if (! busRunning)
    {
        busSize.setCurrentAndTargetValue (sizeTarget);
        busDamping.setCurrentAndTargetValue (dampingTarget);
        busCountdown = 0;
    }
    busRunning = true;
    auto apply = [this]
    {
        busAppliedSize = busSize.getCurrentValue();
        busAppliedDamping = busDamping.getCurrentValue();
        busPlate.setSizeDamping (busAppliedSize, busAppliedDamping);
    };
    if (busSize.getCurrentValue() != busAppliedSize || busDamping.getCurrentValue() != busAppliedDamping)
        apply();

    // With one output channel, send channel 0 feeds both plate inputs and the two wet channels are
    // averaged below.
    const bool mono = numChannels < 2;
    const float* in[2] = { sendBus.getReadPointer (0), sendBus.getReadPointer (mono ? 0 : 1) };
    const int delayLength = (int) busPreDelay[0].size();
    for (int i = 0; i < n; ++i)
    {
        // While a control glides, the plate is updated every 32 samples. The countdown is a
        // member, so the steps keep their spacing across block borders, and it runs down to 0 even
        // after the glide has ended.
        if (busSize.isSmoothing() || busDamping.isSmoothing() || busCountdown >= 1)
        {
            if (busCountdown == 0)
            {
                busCountdown = 32;
                busSize.skip (32);
                busDamping.skip (32);
                apply();
            }
            --busCountdown;
        }
        float delayed[2];
        for (int c = 0; c < 2; ++c)
        {
            float x = busHighPassState[c][0].highPass (busHighPass, in[c][i]);
            x = busHighPassState[c][1].highPass (busHighPass, x);
            auto& ring = busPreDelay[c];
            // The slot is read before it is overwritten, which gives a delay of the whole ring
            // length.
            delayed[c] = ring[(size_t) busPreDelayIndex];
            ring[(size_t) busPreDelayIndex] = x;
        }
        // Both channels share this index, so it moves once per sample, after both have used it.
        if (++busPreDelayIndex >= delayLength)
            busPreDelayIndex = 0;
        const StereoFrame wet = busPlate.process (delayed[0], delayed[1]);
        if (mono)
            channels[0][i] += 0.5f * (wet.left + wet.right);
        else
        {
            channels[0][i] += wet.left;
            channels[1][i] += wet.right;
        }
    }
}

bool MasterBus::armEq (const EqTargets& t, bool stereo) noexcept
{
    lowDb.setTargetValue (t.low);
    midDb.setTargetValue (t.mid);
    midHz.setTargetValue (t.midHz);
    midQ.setTargetValue (t.midQ);
    highDb.setTargetValue (t.high);
    width.setTargetValue (t.width);
    lowCutHz.setTargetValue (t.lowCut);

    // A band stays on while its gain is still gliding to 0 dB, where the filter is flat, so
    // switching it off makes no step. The targets have to be set beforehand for isSmoothing to see
    // a new ramp. A band coming back on drops its stale history.
    auto band = [] (bool& active, double target, const SmootherD& smoother, BiquadState* states)
    {
        const bool now = target != 0.0 || smoother.isSmoothing();
        if (now && ! active)
            states[0].clear(), states[1].clear();
        active = now;
    };
    band (lowActive, t.low, lowDb, lowState);
    band (midActive, t.mid, midDb, midState);
    band (highActive, t.high, highDb, highState);

    // The low cut has no neutral setting to glide to, so it is faded against the dry signal
    // instead. lowCutActive falls only in a block that finds the fade finished at 0.
    if (t.lowCut != 20.0)
    {
        lowCutBlend.setTargetValue (1.0);
        if (! lowCutActive)
        {
            lowCutState[0].clear();
            lowCutState[1].clear();
            // No real cutoff equals -1, so designEqSegment is certain to design the filter for its
            // first segment.
            appliedLowCutHz = -1.0;
            lowCutActive = true;
        }
    }
    else
    {
        lowCutBlend.setTargetValue (0.0);
        if (lowCutBlend.getCurrentValue() == 0.0 && ! lowCutBlend.isSmoothing())
            lowCutActive = false;
    }

    // The crossover shifts phase even at width 1, so switching off takes two stages: the width
    // first glides to 1, then the blend fades to dry, about 40 ms together.
    if (t.width != 1.0 || width.isSmoothing())
    {
        widthBlend.setTargetValue (1.0);
        if (! widthActive)
        {
            for (auto& st : widthStates)
                st.clear();
            widthActive = true;
        }
    }
    else
    {
        widthBlend.setTargetValue (0.0);
        if (widthBlend.getCurrentValue() == 0.0 && ! widthBlend.isSmoothing())
            widthActive = false;
    }
    // The flag and the blend follow the setting on a mono output too, but the processing itself
    // needs two channels.
    return widthActive && stereo;
}

// Redesigns a filter only when a smoothed value differs from the one it was last built with.
// Filters that are off keep their old coefficients and the matching applied values, so the
// comparison still holds when they return. The histories are kept, since they hold past input and
// output samples that don't depend on the coefficients.
void MasterBus::designEqSegment (const EqSegment& g) noexcept
{
    if (lowCutActive && g.lowCutHz != appliedLowCutHz)
        designLowCut (g.lowCutHz);
    if (lowActive && g.lowDb != appliedLowDb)
    {
        lowShelf = eq::lowShelf (sampleRate, g.lowDb);
        appliedLowDb = g.lowDb;
    }
    if (midActive && (g.midDb != appliedMidDb || g.midHz != appliedMidHz || g.midQ != appliedMidQ))
    {
        midPeak = eq::peak (sampleRate, g.midHz, g.midDb, g.midQ);
        appliedMidDb = g.midDb;
        appliedMidHz = g.midHz;
        appliedMidQ = g.midQ;
    }
    if (highActive && g.highDb != appliedHighDb)
    {
        highShelf = eq::highShelf (sampleRate, g.highDb);
        appliedHighDb = g.highDb;
    }
}

double MasterBus::eqChannel (int c, double x, int j, const EqSegment& g) noexcept
{
    if (lowCutActive)
    {
        const double y = lowCutState[c].process (lowCut, x);
        // j + 1 makes the last sample of the segment land on lowCutEnd. In the first 16 samples of
        // a 960-sample fade the end is 0.0167, and j = 7 gives half of that.
        const double b = g.lowCutStart + (j + 1) * (g.lowCutEnd - g.lowCutStart) / g.length;
        // At full blend y is taken directly, without the rounding of x + (y - x).
        x = g.lowCutFull ? y : x + b * (y - x);
    }
    if (lowActive)
        x = lowState[c].process (lowShelf, x);
    if (midActive)
        x = midState[c].process (midPeak, x);
    if (highActive)
        x = highState[c].process (highShelf, x);
    return x;
}

void MasterBus::widthSample (double& L, double& R, int j, const EqSegment& g) noexcept
{
    // Only the side signal above 120 Hz is scaled, so the stereo content of the bass keeps its
    // width. For highs with L = 1 and R = 0, mid and side are both 0.5; a width of 2 gives 1.5 and
    // -0.5, the crossover's phase shift aside.
    const double mid = (L + R) / 2.0;
    const double side = (L - R) / 2.0;
    const double midLow = widthStates[1].process (crossLowPass, widthStates[0].process (crossLowPass, mid));
    const double midHigh = widthStates[3].process (crossHighPass, widthStates[2].process (crossHighPass, mid));
    const double sideLow = widthStates[5].process (crossLowPass, widthStates[4].process (crossLowPass, side));
    const double sideHigh = widthStates[7].process (crossHighPass, widthStates[6].process (crossHighPass, side));
    const double sideOut = sideLow + g.width * sideHigh;
    // The mid takes the same crossover although its level doesn't change, so it keeps the phase of
    // the side it is recombined with.
    const double midOut = midLow + midHigh;
    const double wl = midOut + sideOut;
    const double wr = midOut - sideOut;
    const double b = g.widthStart + (j + 1) * (g.widthEnd - g.widthStart) / g.length;
    L = g.widthFull ? wl : L + b * (wl - L);
    R = g.widthFull ? wr : R + b * (wr - R);
}

void MasterBus::processEq (float* const* channels, int numChannels, int n, const Settings& s) noexcept
{
    const auto t = eqTargets (s);
    const bool stereo = numChannels >= 2;
    const bool widthRuns = armEq (t, stereo);
    if (! (lowActive || midActive || highActive || widthRuns || lowCutActive))
    {
        // These ramps can be moving while nothing is audible, for example the mid frequency at 0
        // dB, and must still advance in time. The three gains need no skip, because a band that is
        // off has no ramp running.
        midHz.skip (n);
        midQ.skip (n);
        width.skip (n);
        widthBlend.skip (n);
        lowCutHz.skip (n);
        lowCutBlend.skip (n);
        return;
    }

    float* left = channels[0];
    // In mono, right aliases left so that the reads below stay valid; it isn't written back.
    float* right = stereo ? channels[1] : channels[0];
    for (int pos = 0; pos < n; pos += 16)
    {
        EqSegment g;
        const int P = std::min (16, n - pos);
        g.length = P;
        g.lowDb = lowDb.skip (P);
        g.midDb = midDb.skip (P);
        g.midHz = midHz.skip (P);
        g.midQ = midQ.skip (P);
        g.highDb = highDb.skip (P);
        g.width = width.skip (P);
        g.lowCutHz = lowCutHz.skip (P);
        // Has to be read before the skip, which moves the blend to the end of the segment.
        g.widthStart = widthBlend.getCurrentValue();
        g.widthEnd = widthBlend.skip (P);
        g.lowCutStart = lowCutBlend.getCurrentValue();
        g.lowCutEnd = lowCutBlend.skip (P);
        designEqSegment (g);
        g.lowCutFull = g.lowCutStart == 1.0 && g.lowCutEnd == 1.0;
        g.widthFull = g.widthStart == 1.0 && g.widthEnd == 1.0;

        for (int j = 0; j < P; ++j)
        {
            const int i = pos + j;
            double L = left[i];
            double R = right[i];
            // One bad sample would circulate in the recursive filters for good, so their histories
            // are dropped. The sample itself stays in the buffer, where runDynamics zeroes and
            // counts it.
            if (! finite (L) || ! finite (R))
            {
                clearFilterStates();
                recordNonFiniteStage (masterStage);
                continue;
            }
            L = eqChannel (0, L, j, g);
            if (stereo)
                R = eqChannel (1, R, j, g);
            if (widthRuns)
                widthSample (L, R, j, g);
            left[i] = (float) L;
            if (stereo)
                right[i] = (float) R;
        }
    }
}

// Gain, subsonic high-pass, glue, drive and limiter, sample by sample; right
// is null for a mono output.
void MasterBus::runDynamics (float* left, float* right, int n) noexcept
{
    const bool stereo = right != nullptr;
    int pieceLeft = 0;
    // The limiter takes the chain's output a chunk at a time, so that its
    // detectors can look at a whole chunk together.
    constexpr int chunk = TruePeakDetector::chunkLength;
    for (int from = 0; from < n; from += chunk)
    {
        const int to = std::min (n, from + chunk);
        float* chunkRight = stereo ? right + from : monoRight.data();
        for (int i = from; i < to; ++i)
        {
            if (pieceLeft == 0)
            {
                // The glue controls move every sample while an active compressor is gliding,
                // otherwise every 16. The limit of n - i makes the pieces add up to exactly n, so
                // both ramps advance by the block length. A piece may run on across a chunk
                // border.
                pieceLeft = std::min (compressor.compActive && glue.isSmoothing() ? 1 : 16, n - i);
                const float glueNow = glue.skip (pieceLeft);
                const float releaseNow = release.skip (pieceLeft);
                if (compressor.compActive)
                    compressor.setControls (glueNow, releaseNow);
            }
            --pieceLeft;

            const float g = masterGain.next();
            float L = g * left[i];
            float R = stereo ? g * right[i] : 0.0f;
            // A bad value in either channel silences both for this sample. The run counts samples,
            // not channels, and a single finite sample ends it.
            if (! isFiniteFloat (L) || ! isFiniteFloat (R))
            {
                L = R = 0.0f;
                for (auto& channel : subsonicState)
                    for (auto& section : channel)
                        section.clear();
                recordNonFiniteStage (masterStage);
                ++nonFiniteRun;
            }
            else
                nonFiniteRun = 0;

            L = (float) subsonicState[0][1].process (subsonic[1], subsonicState[0][0].process (subsonic[0], L));
            R = (float) subsonicState[1][1].process (subsonic[1], subsonicState[1][0].process (subsonic[0], R));

            compressor.applyInChain (L, R);
            masterDrive.process (L, R, drive.getNextValue());
            left[i] = L;
            chunkRight[i - from] = R;
        }
        limiter.processBlock (left + from, chunkRight, to - from);
    }
}

// The chain at rest on +0.0: unit gain steps or none (the ramp done), the
// subsonic states at +0.0, no glue, no drive, the drive and the limiter at
// rest. Every stage then takes +0.0 to +0.0 and keeps its state.
bool MasterBus::dynamicsRestOnSilence (const float* left, const float* right, int n) const noexcept
{
    // A ramp still in progress has to go through runDynamics, since passDynamicsSilence doesn't
    // advance any of them.
    if (compressor.compActive || glue.isSmoothing() || release.isSmoothing() || drive.isSmoothing()
        || drive.getTargetValue() > 0.0f)
        return false;
    // A negative gain would turn +0.0 into -0.0 and an infinite one would turn it into NaN, so
    // neither counts as rest.
    if (masterGain.countdown > 0 || ! isFiniteFloat (masterGain.target) || ! (masterGain.target >= 0.0f))
        return false;
    for (const auto& channel : subsonicState)
        for (const auto& section : channel)
            if (! section.restsAtZero())
                return false;
    if (! masterDrive.restsOnSilence() || ! limiter.restsOnSilence())
        return false;
    return allPositiveZero (left, n) && (right == nullptr || allPositiveZero (right, n));
}

// The block stays +0.0; only what the samples would count moves.
void MasterBus::passDynamicsSilence (int n) noexcept
{
    // Silent samples are finite, so they end a non-finite run just as they would in runDynamics.
    nonFiniteRun = 0;
    masterDrive.passSilence (n);
    limiter.passSilence (n);
}

bool MasterBus::processBlock (float* const* channels, int numChannels, int n, const Settings& s) noexcept
{
    if (n <= 0 || numChannels < 1)
        return false;
    processBusReverb (channels, numChannels, n, s);
    processEq (channels, numChannels, n, s);

    masterGain.setTarget (gainFor (s.gainDb));
    drive.setTargetValue (limit (s.drive, 0.0f, 1.0f));
    glue.setTargetValue (limit (s.glue, 0.0f, 1.0f));
    release.setTargetValue (limit (s.releaseMs, 20.0f, 1000.0f));
    // Comes after the new glue target is set, because both arguments are read from that smoother.
    compressor.updateOnOff (glue.getTargetValue(), glue.isSmoothing());

    const bool stereo = numChannels >= 2;
    float* left = channels[0];
    float* right = stereo ? channels[1] : nullptr;
    if (dynamicsRestOnSilence (left, right, n))
        passDynamicsSilence (n);
    else
        runDynamics (left, right, n);

    // The block extremes are read and put back to neutral here, so each block reports only its own
    // reduction.
    const float J = limiter.blockMinGain;
    limiter.blockMinGain = 1.0f;
    const float C = compressor.compActive ? (float) compressor.blockMaxReductionDb : 0.0f;
    compressor.blockMaxReductionDb = 0.0;
    // A lowest gain of 0.5 reads as about 6.02 dB. The floor of 0.000001 keeps the logarithm
    // finite and limits the reading to 120 dB.
    const float l = J >= 1.0f ? 0.0f : -20.0f * std::log10 (std::max (J, 0.000001f));
    // Adds the two block maxima, which need not have occurred at the same sample.
    raiseMeter (totalReductionDb, l + C);
    raiseMeter (limiterReductionDb, l);

    // The run carries over from block to block and is checked at the end of each: 2048 samples are
    // about 43 ms at 48 kHz. Starting again from 0 means another full run is needed before the
    // next reset is requested.
    if (nonFiniteRun >= 2048)
    {
        nonFiniteRun = 0;
        selfHealCount.fetch_add (1, std::memory_order_relaxed);
        return true;
    }
    return false;
}
} // namespace granular::fx
