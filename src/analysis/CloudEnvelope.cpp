/*
 * Computes one modulation envelope sample by sample and turns it into density, size and spray
 * multipliers, a position offset and a level. Each sample either advances an attack-decay-release
 * state machine, in one of four modes, or follows the input signal through level, onset and
 * spectrum measures. Both paths leave their value in the same level smoother, so switching between
 * them continues from the last value. Two envelopes can trigger each other through the peak and
 * end events, which stay set until their owner's next sample. The buffers must be allocated before
 * spectral following works, and prepare resets the running state without resizing them.
 */
#include "analysis/CloudEnvelope.h"

#include <algorithm>
#include <cmath>

namespace granular
{
namespace
{
using Env = core::CloudEnvelopeFollower;
using Settings = core::CloudEnvelopeSettings;

enum Stage : std::int32_t
{
    idle = 0,
    attack = 1,
    decay = 2,
    sustain = 3,
    release = 4
};

// NaN fails the first comparison and comes out as lo.
float clampTo (float v, float lo, float hi) noexcept { return v > lo ? (v < hi ? v : hi) : lo; }

float finiteOr (float v, float fallback) noexcept { return std::isfinite (v) ? v : fallback; }

// Meant for non-negative states: it ends an exponential decay at exact zero before it reaches
// denormal numbers.
float flushTiny (float v) noexcept { return v < 1e-9f ? 0.0f : v; }

double validRate (double fs) noexcept { return fs > 0.0 && std::isfinite (fs) ? fs : 44100.0; }

// Rounds down, so 1 ms at 44100 Hz is 44 samples. NaN and negative products give 0, and the cap
// keeps the cast within int.
int rampSamples (double seconds, double fs) noexcept
{
    const double n = std::floor (seconds * fs);
    return n > 0.0 ? (int) std::min (n, 1.0e9) : 0;
}

// Free ADSR times in seconds (at least 1 ms), or the synced cycle's shares.
struct SegmentTimes
{
    double attack, decay, release;
};

// Synced times are shares of the cycle and ignore timeScale: a quarter of 48000 samples at 48 kHz
// is 0.25 s. The 1 ms floor comes last, so it also catches zero shares, a missing cycle length and
// non-finite settings.
SegmentTimes segmentTimes (const Env& env, const Settings& s, double timeScale) noexcept
{
    const double fs = env.sampleRate;
    if (! std::isfinite (timeScale) || timeScale <= 0.0)
        timeScale = 1.0;
    SegmentTimes t {};
    if (s.syncedAdsr)
    {
        const double spc = std::isfinite (s.samplesPerCycle) ? std::max (s.samplesPerCycle, 0.0) : 0.0;
        t = { spc * s.attackFraction / fs, spc * s.decayFraction / fs, spc * s.releaseFraction / fs };
    }
    else
        t = { s.attackMs * 0.001 * timeScale, s.decayMs * 0.001 * timeScale, s.releaseMs * 0.001 * timeScale };
    auto floorTime = [] (double x) { return std::isfinite (x) ? std::max (x, 0.001) : 0.001; };
    return { floorTime (t.attack), floorTime (t.decay), floorTime (t.release) };
}

bool rampFinished (const Env& env) noexcept { return ! env.level.isSmoothing(); }

// An event fails to count only if the run began without a gate and there is still none. The other
// envelope ignores such events when it takes its triggers from this one.
void countEvent (Env& env, bool gate) noexcept { env.eventCounts = gate || ! env.startedWithoutGate; }

void startAttack (Env& env, bool gate, double seconds) noexcept
{
    env.stage = attack;
    env.startedWithoutGate = ! gate;
    env.started = true;
    modulation::rampEnvelopeTo (env, seconds, 1.0f);
}

// Runs attack, decay and release once per trigger, without holding at the sustain level. Triggers
// come from the input's onsets or from the other envelope's events. Of two linked envelopes, the
// one processed first sees the other's events from the previous sample.
void advanceTriggered (Env& env, const Env& other, const Settings& s, bool gate, bool trigger,
                       const SegmentTimes& t) noexcept
{
    bool trig = trigger;
    if (s.otherTrigger == 1)
        trig = other.peakEvent && other.eventCounts;
    else if (s.otherTrigger == 2)
        trig = other.endEvent && other.eventCounts;

    // Two envelopes that wait for each other would never start. With both idle, an open gate
    // starts the one processed first; the second then finds its partner no longer idle and waits
    // for the event.
    const bool mutualStart = s.mutualTrigger && gate && env.stage == idle && other.stage == idle;
    if (mutualStart || (trig && (! s.retriggerAtPeak || env.stage != attack)))
    {
        // With retriggerAtPeak, a trigger during the attack is ignored, and a later one shortens
        // the attack to the distance left: from level 0.75, a 100 ms attack takes 25 ms. Otherwise
        // the full time is used from whatever level is current.
        double r = 1.0;
        if (s.retriggerAtPeak)
        {
            const float current = env.level.getCurrentValue();
            r = current > 1.0f ? 0.0 : std::min (1.0 - current, 1.0);
        }
        startAttack (env, gate, std::max (r * t.attack, 0.001));
    }
    else if (env.stage == sustain)
    {
        // This mode does not enter sustain itself; the stage can remain from one-shot mode and is
        // released here.
        env.stage = release;
        modulation::rampEnvelopeTo (env, t.release, 0.0f);
    }
    else if (rampFinished (env))
    {
        if (env.stage == attack)
        {
            env.stage = decay;
            modulation::rampEnvelopeTo (env, t.decay, s.sustain);
            env.peakEvent = true;
            countEvent (env, gate);
        }
        else if (env.stage == decay)
        {
            env.stage = release;
            modulation::rampEnvelopeTo (env, t.release, 0.0f);
        }
        else if (env.stage == release)
        {
            env.stage = idle;
            env.endEvent = true;
            countEvent (env, gate);
        }
    }
    // If the mode changes to one-shot while the gate is held, the gate then counts as newly
    // opened.
    env.previousGate = false;
}

// Cycles through attack, decay and release at free-running times, with or without a gate, which
// affects only whether the events count.
void advanceLooping (Env& env, const Settings& s, bool gate, const SegmentTimes& t) noexcept
{
    if (env.stage == idle)
    {
        startAttack (env, gate, t.attack);
        return;
    }
    // A ramp between equal values, such as a decay with sustain at 1, may count as finished at
    // once. The sample countdown still holds the stage for its full time, so the loop keeps its
    // period.
    if (! rampFinished (env) || env.segmentRemaining > 0)
        return;
    if (env.stage == attack)
    {
        env.stage = decay;
        modulation::rampEnvelopeTo (env, t.decay, s.sustain);
        env.peakEvent = true;
        countEvent (env, gate);
    }
    else if (env.stage == decay || env.stage == sustain)
    {
        env.stage = release;
        modulation::rampEnvelopeTo (env, t.release, 0.0f);
    }
    else
    {
        // The event is judged before the restart, because startAttack overwrites
        // startedWithoutGate, which still describes the cycle that just ended.
        env.endEvent = true;
        countEvent (env, gate);
        startAttack (env, gate, t.attack);
    }
}

// Derives the stage from the beat position on each sample instead of waiting for ramps to end, so
// the loop stays locked to the clock through jumps and tempo changes. Without a clock it
// accumulates its own position, from 0 whenever loopValid was cleared.
void advanceSyncedLoop (Env& env, const Settings& s, int sampleIndex, bool gate) noexcept
{
    double b, p;
    if (s.clockSynced)
    {
        b = s.clockBeatsPerSample;
        p = s.clockBeatPosition + s.clockBeatsPerSample * sampleIndex;
    }
    else
    {
        b = s.beatsPerSample;
        p = env.loopValid ? env.loopLastPosition + b : 0.0;
    }
    if (! std::isfinite (b) || b < 0.0)
        b = 0.0;
    if (! std::isfinite (p))
        p = 0.0;

    const double c = std::isfinite (s.cycleBeats) ? std::max (s.cycleBeats, 1e-6) : 1.0;
    // The middle of the sample decides the cycle and stage, so rounding errors in a position that
    // falls on a boundary do not flip the result. With c = 1, shares of 0.25 each and m = 2.3, the
    // cycle is 2 and x = 0.3, which lies in the decay.
    const double m = p + b / 2.0;
    const double n = std::floor (m / c);
    const double x = m - n * c;
    const double aF = std::clamp (std::isfinite (s.attackFraction) ? s.attackFraction : 0.0, 0.0, 1.0);
    // The decay gets at most what the attack leaves: shares of 0.8 and 0.5 become 0.8 and 0.2,
    // with nothing left for the release.
    const double dF = std::clamp (std::isfinite (s.decayFraction) ? s.decayFraction : 0.0, 0.0, 1.0 - aF);
    const double attackEnd = aF * c;
    const double decayEnd = (aF + dF) * c;
    const std::int32_t wanted = x < attackEnd ? attack : (x < decayEnd ? decay : release);

    auto rampTo = [&] (double boundary, float target)
    {
        // The half sample added back undoes the midpoint offset in x. At b = 0.01 and position 0,
        // a boundary at 0.25 gives (0.25 - 0.005) / 0.01 + 0.5 = 25 samples. A stopped clock uses
        // one sample.
        double samples = b > 0.0 ? std::round ((boundary - x) / b + 0.5) : 1.0;
        samples = std::isfinite (samples) ? std::clamp (samples, 1.0, 1.0e9) : 1.0;
        // The tiny surplus keeps the rounding down in rampSamples from losing a sample when the
        // division and multiplication by the rate come out just below a whole number.
        modulation::rampEnvelopeTo (env, (samples + 1e-6) / env.sampleRate, target);
    };
    auto boundaryOf = [&] (std::int32_t stage)
    { return stage == attack ? attackEnd : (stage == decay ? decayEnd : c); };
    auto targetOf = [&] (std::int32_t stage) { return stage == attack ? 1.0f : (stage == decay ? s.sustain : 0.0f); };

    const bool sameCycle = env.stage != idle && env.loopValid && n == env.loopLastCycle && p >= env.loopLastPosition;
    if (sameCycle && wanted == env.stage)
    {
        // Within a stage the running ramp is left alone unless the tempo changed; then the rest of
        // the stage is ramped afresh from the current level.
        if (b != env.loopLastRate)
            rampTo (boundaryOf (wanted), targetOf (wanted));
    }
    else
    {
        if (wanted == attack)
        {
            // Only forward movement out of a release into a later cycle ends a cycle. Jumping
            // back, or leaving another stage early, restarts the attack without an end event.
            if (env.loopValid && n > env.loopLastCycle && p >= env.loopLastPosition && env.stage == release)
            {
                env.endEvent = true;
                countEvent (env, gate);
            }
            env.started = true;
            env.startedWithoutGate = ! gate;
        }
        else if (wanted == decay && env.stage == attack && env.loopValid && n == env.loopLastCycle)
        {
            env.peakEvent = true;
            countEvent (env, gate);
        }
        env.stage = wanted;
        rampTo (boundaryOf (wanted), targetOf (wanted));
    }
    env.loopLastPosition = p;
    env.loopLastCycle = n;
    env.loopLastRate = b;
    env.loopValid = true;
}

// Follows the gate: its opening starts the attack from the current level, its closing starts the
// release from any stage. An open gate also starts an idle envelope, so one that was idled by
// following or disabling picks up a held note.
void advanceOneShot (Env& env, const Settings& s, bool gate, const SegmentTimes& t) noexcept
{
    if (gate && (! env.previousGate || env.stage == idle))
    {
        env.stage = attack;
        env.started = true;
        env.startedWithoutGate = false;
        modulation::rampEnvelopeTo (env, t.attack, 1.0f);
    }
    else if (! gate && env.previousGate)
    {
        env.stage = release;
        modulation::rampEnvelopeTo (env, t.release, 0.0f);
    }
    else
    {
        if (rampFinished (env))
        {
            if (env.stage == attack)
            {
                env.stage = decay;
                env.peakEvent = true;
                env.eventCounts = true;
                modulation::rampEnvelopeTo (env, t.decay, s.sustain);
            }
            else if (env.stage == decay)
                env.stage = sustain;
            else if (env.stage == release)
            {
                env.stage = idle;
                env.endEvent = true;
                env.eventCounts = true;
            }
        }
        // A held level glides to a changed sustain setting over 20 ms instead of stepping.
        // Comparing with the ramp's target rather than its current value avoids restarting the
        // glide on each sample.
        if (env.stage == sustain && std::abs (env.level.getTargetValue() - s.sustain) > 1.0e-6f)
            modulation::rampEnvelopeTo (env, 0.02, s.sustain);
    }
    env.previousGate = gate;
}
} // namespace

// Buffers that already have the right size keep their contents, so repeated calls do not allocate
// them again. The onset detector is prepared on each call because it depends on the rate.
void core::CloudEnvelopeFollower::allocate (double fs)
{
    fs = validRate (fs);
    if (ring.size() != (size_t) spectrumSize)
        ring.assign ((size_t) spectrumSize, 0.0f);
    if (previousSpectrum.size() != (size_t) spectrumHop)
        previousSpectrum.assign ((size_t) spectrumHop, 0.0f);
    if (work.size() != (size_t) (2 * spectrumSize))
        work.assign ((size_t) (2 * spectrumSize), 0.0f);
    if (window.size() != (size_t) spectrumSize)
    {
        window.resize ((size_t) spectrumSize);
        // Hann window divided by its length rather than length - 1, the periodic form suited to
        // spectrum analysis.
        for (int i = 0; i < spectrumSize; ++i)
            window[(size_t) i] =
                (float) (0.5 - 0.5 * std::cos (2.0 * juce::MathConstants<double>::pi * i / spectrumSize));
    }
    if (fft == nullptr)
        fft = std::make_unique<Fft> (10);
    prepareOnsetDetector (onset, fs, true);
}

void core::CloudEnvelopeFollower::prepare (double fs, double fadeSeconds, bool enabled) noexcept
{
    sampleRate = validRate (fs);
    // Ends a running ramp at its target; the level is kept, not zeroed.
    level.setCurrentAndTargetValue (level.getTargetValue());
    stage = idle;
    segmentStart = segmentEnd = 0.0f;
    segmentRemaining = 0;
    previousGate = startedWithoutGate = false;
    peakEvent = endEvent = started = triggered = false;
    eventCounts = true;
    timeRemainder = 0.0f;
    loopLastPosition = loopLastCycle = loopLastRate = 0.0;
    loopValid = false;
    followLastPosition = followLastCycle = 0.0;
    followValid = false;
    captureCount = 0;
    capturedPeak = syncedOutput = 0.0f;

    // An invalid or zero fade time leaves the earlier fade length in place. The fade then starts
    // at its end value, so preparing causes no fade-in.
    if (fadeSeconds > 0.0 && std::isfinite (fadeSeconds))
        fade.reset (rampSamples (fadeSeconds, sampleRate));
    fade.setCurrentAndTargetValue (enabled ? 1.0f : 0.0f);

    bandState[0] = bandState[1] = 0.0f;
    slotOutput[0] = slotOutput[1] = slotPeak[0] = slotPeak[1] = 0.0f;
    followedValue = medium = fast20 = slow30 = 0.0f;
    holdCount = 0;
    // The detector is reset at its next use, in detectEnvelopeOnset.
    onsetResetPending = true;
    onsetUsed = false;
    std::fill (ring.begin(), ring.end(), 0.0f);
    ringWrite = 0;
    hopCountdown = spectrumHop;
    brightness = flux = 0.0f;
    std::fill (previousSpectrum.begin(), previousSpectrum.end(), 0.0f);
    std::fill (work.begin(), work.end(), 0.0f);

    densityMultiplier = sizeMultiplier = sprayMultiplier = 1.0f;
    positionOffset = levelOutput = 0.0f;
    curved = 1.0f;
    fadeValue = 0.0f;
    publishedFollowed.store (0.0f, std::memory_order_relaxed);
    publishedPosition.store (0.0f, std::memory_order_relaxed);
    publishedSize.store (1.0f, std::memory_order_relaxed);
    publishedDensity.store (1.0f, std::memory_order_relaxed);
    publishedSpray.store (1.0f, std::memory_order_relaxed);
}

namespace modulation
{
// Maps -1 to 1 onto exponents from 1/4 to 4. Zero returns exactly 1, which lets applyEnvelopeCurve
// skip the power.
float envelopeCurveExponent (float curve) noexcept
{
    const float c = std::isfinite (curve) ? clampTo (curve, -1.0f, 1.0f) : 0.0f;
    return c == 0.0f ? 1.0f : std::pow (4.0f, c);
}

// Computes the coefficients of the state-variable filter in followerInput: low-pass at 160 Hz,
// band-pass at 900 Hz or high-pass at 3500 Hz. Band 0 leaves the old coefficients, which are not
// used then. Call it again when the rate changes.
void setFollowerBand (Settings& s, int band, double fs) noexcept
{
    fs = validRate (fs);
    s.band = std::clamp (band, 0, 3);
    if (s.band == 0)
        return;
    double fc = s.band == 1 ? 160.0 : (s.band == 2 ? 900.0 : 3500.0);
    // Keeps the tangent below away from its pole at half the sample rate: at 6000 Hz the high-pass
    // moves down to 2700 Hz.
    fc = std::min (fc, 0.45 * fs);
    const double q = s.band == 2 ? 0.6 : 0.7071;
    const float g = (float) std::tan (juce::MathConstants<double>::pi * fc / fs);
    s.k = (float) (1.0 / q);
    s.a1 = 1.0f / (1.0f + g * (g + s.k));
    s.a2 = g * s.a1;
    s.a3 = g * s.a2;
}

// Starts a linear ramp from the current level and records both ends, which the curve needs later.
// Since it starts where the level is, a stage can be cut short without a jump in the raw level.
void rampEnvelopeTo (Env& env, double seconds, float target) noexcept
{
    if (! std::isfinite (seconds) || seconds < 0.0)
        seconds = 0.001;
    target = std::isfinite (target) ? clampTo (target, 0.0f, 1.0f) : 0.0f;
    const float current = env.level.getCurrentValue();
    env.segmentStart = current;
    env.segmentEnd = target;
    env.segmentRemaining = (std::int32_t) std::min (std::lround (seconds * env.sampleRate), 1000000000L);
    // Order matters: setting a new length can snap the smoother to its old target, so that target
    // is first made the current level. The new target must come last to use the new length.
    env.level.setCurrentAndTargetValue (current);
    env.level.reset (rampSamples (seconds, env.sampleRate));
    env.level.setTargetValue (target);
}

// Bends the linear level between the ends of its segment, for rising and falling ramps alike. From
// 0.5 to 1 with exponent 2, level 0.75 becomes 0.5 + 0.5 * 0.25 = 0.625. The ends map to
// themselves, so completed segments join up.
float applyEnvelopeCurve (const Env& env, const Settings& s, float level) noexcept
{
    const float a = s.curveExponent;
    level = finiteOr (level, 0.0f);
    if (a == 1.0f || ! std::isfinite (a) || a <= 0.0f || env.segmentStart == env.segmentEnd)
        return level;
    const float lo = std::min (env.segmentStart, env.segmentEnd);
    const float hi = std::max (env.segmentStart, env.segmentEnd);
    const float x = clampTo ((level - lo) / (hi - lo), 0.0f, 1.0f);
    return lo + (hi - lo) * std::pow (x, a);
}

// Triggering takes precedence over looping, and synced times without a loop run as a one-shot. The
// stage is chosen before the level moves, so a new ramp takes its first step in the same sample.
float advanceEnvelope (Env& env, const Env& other, const Settings& s, int sampleIndex, bool gate, bool trigger,
                       bool timeModulated, float speed, double timeScale) noexcept
{
    const auto t = segmentTimes (env, s, timeScale);
    const bool synced = s.syncedAdsr && s.loop && ! (s.hitTriggered || s.otherTrigger != 0);
    if (s.hitTriggered || s.otherTrigger != 0)
        advanceTriggered (env, other, s, gate, trigger, t);
    else if (s.loop && ! s.syncedAdsr)
        advanceLooping (env, s, gate, t);
    else if (synced)
        advanceSyncedLoop (env, s, sampleIndex, gate);
    else
        advanceOneShot (env, s, gate, t);
    // Makes the synced loop find its place anew after any other mode has run.
    if (! synced)
        env.loopValid = false;

    const int target = s.timeTarget;
    const bool inTarget = target == 0 || (target == 1 && env.stage == attack) || (target == 2 && env.stage == decay)
                          || (target == 3 && env.stage == release);
    if (timeModulated && ! s.syncedAdsr && inTarget)
    {
        speed = std::isfinite (speed) ? clampTo (speed, 0.0625f, 16.0f) : 1.0f;
        // Whole steps are taken and the fraction is carried over: speed 2.5 advances by 2, 3, 2, 3
        // samples, and 0.25 by one sample in every four. Synced envelopes are left out, as their
        // times belong to the cycle.
        env.timeRemainder += speed;
        const int k = (int) std::floor (env.timeRemainder);
        env.timeRemainder -= (float) k;
        if (k > 0 && env.level.isSmoothing())
            env.level.skip (k);
        env.segmentRemaining = std::max (env.segmentRemaining - k, 0);
    }
    else
    {
        env.segmentRemaining = std::max (env.segmentRemaining - 1, 0);
        env.level.getNextValue();
    }
    return applyEnvelopeCurve (env, s, env.level.getCurrentValue());
}

// Resets the detector before use if it was idle for a sample or its mode changed, so state from an
// earlier stretch of signal cannot cause an onset.
bool detectEnvelopeOnset (Env& env, const Settings& s, float x) noexcept
{
    if (env.onsetResetPending)
    {
        env.onset.reset();
        env.onsetResetPending = false;
    }
    const int energyMode = s.band == 1 ? 1 : 0;
    if (env.onset.mode != energyMode)
    {
        env.onset.mode = energyMode;
        env.onset.reset();
    }
    env.onset.threshold = std::max (finiteOr (s.onsetThreshold, 0.1f), 0.0001f);
    env.onsetUsed = true;
    return env.onset.processSample (finiteOr (x, 0.0f));
}

// Turns one measurement into a value from 0 to 1. Each slot has its own smoothing state, so two
// modes can run side by side and be multiplied. An unknown mode returns 1, which leaves that
// product unchanged.
float followModeValue (Env& env, const Settings& s, int mode, int slot, float r) noexcept
{
    float& o = env.slotOutput[slot];
    float& q = env.slotPeak[slot];
    float target = 0.0f;
    switch (mode)
    {
        case 0:
            // The peak jumps up at once and falls with the release; the output then approaches it
            // at the attack rate.
            q = r > q ? r : q + (r - q) * s.releaseCoef;
            o += (q - o) * s.attackCoef;
            q = flushTiny (q);
            o = flushTiny (o);
            return clampTo (o * s.followGain, 0.0f, 1.0f);
        case 1:
            if (env.holdCount > 0)
                o += (1.0f - o) * s.holdRiseCoef;
            else
                o -= o * s.releaseCoef;
            o = flushTiny (o);
            return clampTo (o, 0.0f, 1.0f);
        case 2: target = env.medium > 0.001f ? env.brightness : 0.0f; break;
        case 3:
            // Measures how far the fast average exceeds the slow one, relative to the slow one:
            // 0.12 against 0.1 gives 3 * 0.02 / 0.1 = 0.6. The threshold avoids dividing by near
            // silence.
            target = env.slow30 > 0.001f ? clampTo (3.0f * (env.fast20 - env.slow30) / env.slow30, 0.0f, 1.0f) : 0.0f;
            break;
        case 4: target = env.medium > 0.001f ? env.flux : 0.0f; break;
        default: return 1.0f;
    }
    o += (target - o) * (target > o ? s.attackCoef : s.releaseCoef);
    o = flushTiny (o);
    return clampTo (o * s.followGain, 0.0f, 1.0f);
}

float followerInput (Env& env, const Settings& s, float x) noexcept
{
    x = finiteOr (x, 0.0f);
    float filtered = x;
    if (s.band != 0)
    {
        float& s1 = env.bandState[0];
        float& s2 = env.bandState[1];
        const float d = x - s2;
        const float bp = s.a1 * s1 + s.a2 * d;
        const float lp = s2 + s.a2 * s1 + s.a3 * d;
        s1 = 2.0f * bp - s1;
        s2 = 2.0f * lp - s2;
        // A non-finite state would feed back into all later samples, so the filter restarts from
        // zero.
        if (! std::isfinite (s1) || ! std::isfinite (s2))
            s1 = s2 = 0.0f;
        // Scaling by k gives the band-pass unit gain at its centre; the high-pass is the input
        // minus the other two parts.
        filtered = s.band == 1 ? lp : (s.band == 2 ? s.k * bp : x - s.k * bp - lp);
    }
    return finiteOr (0.5f * filtered, 0.0f);
}

void analyseFollowerSpectrum (Env& env) noexcept
{
    constexpr int N = Env::spectrumSize;
    if (env.fft == nullptr || env.work.size() < (size_t) (2 * N) || env.ring.size() < (size_t) N
        || env.window.size() < (size_t) N || env.previousSpectrum.size() < (size_t) Env::spectrumHop)
        return;
    float* w = env.work.data();
    // ringWrite points at the oldest sample, so this unrolls the ring in time order. The mask
    // requires a power-of-two size.
    for (int i = 0; i < N; ++i)
        w[i] = env.ring[(size_t) ((env.ringWrite + i) & (N - 1))] * env.window[(size_t) i];
    std::fill (w + N, w + 2 * N, 0.0f);
    env.fft->magnitudeSpectrum (w, true);

    const double binHz = env.sampleRate / N;
    double F = 0.0, C = 0.0;
    for (int k = 1; k < N / 2; ++k)
    {
        F += w[k];
        C += k * binHz * w[k];
    }
    // Written as a negated comparison so that NaN also takes this branch. Near silence, both
    // measures drop to 0 and the stored spectrum stays for the next comparison.
    if (! (F >= 1.024) || ! std::isfinite (F) || ! std::isfinite (C))
    {
        env.brightness = env.flux = 0.0f;
        return;
    }
    const double centroid = std::max (C / F, 100.0);
    // Logarithmic scale from 100 Hz at 0 to 12 kHz at 1; a centroid of 1 kHz gives about 0.48.
    env.brightness = clampTo ((float) (std::log2 (centroid / 100.0) / std::log2 (120.0)), 0.0f, 1.0f);
    double fluxSum = 0.0;
    for (int k = 1; k < N / 2; ++k)
    {
        // Dividing by the total removes loudness, so flux reacts to changes in the spectrum's
        // shape. Only bins that rise are added, as each rise has a matching fall elsewhere.
        const float n = (float) (w[k] / F);
        fluxSum += std::max (n - env.previousSpectrum[(size_t) k], 0.0f);
        env.previousSpectrum[(size_t) k] = n;
    }
    env.flux = clampTo ((float) fluxSum, 0.0f, 1.0f);
}

float followerStep (Env& env, const Settings& s, int sampleIndex, float x) noexcept
{
    const float r = std::abs (x);
    // Mode 0 needs none of these averages, so they are skipped if it runs alone or in both slots.
    if (! (s.followMode == 0 && s.followMode2 <= 0))
    {
        env.medium += (r - env.medium) * (r > env.medium ? s.mediumRiseCoef : s.mediumFallCoef);
        env.fast20 += (r - env.fast20) * s.fast20Coef;
        env.slow30 += (r - env.slow30) * s.slow30Coef;
    }
    // The count is set before the modes are evaluated and reduced after them, so the hold covers
    // the onset's own sample and lasts holdSamples in total.
    if (s.onsetsNeeded && detectEnvelopeOnset (env, s, x))
        env.holdCount = std::max (1, s.holdSamples);
    if (s.spectrumNeeded && env.ring.size() == (size_t) Env::spectrumSize)
    {
        env.ring[(size_t) env.ringWrite] = x;
        env.ringWrite = (env.ringWrite + 1) & (Env::spectrumSize - 1);
        if (--env.hopCountdown <= 0)
        {
            env.hopCountdown = Env::spectrumHop;
            analyseFollowerSpectrum (env);
        }
    }

    float v = followModeValue (env, s, std::clamp (s.followMode, 0, 4), 0, r);
    if (s.followMode2 >= 0)
        v *= followModeValue (env, s, s.followMode2, 1, r);
    if (env.holdCount > 0)
        --env.holdCount;

    if (s.syncedFollow)
    {
        double b, p;
        if (s.clockSynced)
        {
            b = s.clockBeatsPerSample;
            p = s.clockBeatPosition + s.clockBeatsPerSample * sampleIndex;
        }
        else
        {
            b = s.beatsPerSample;
            p = env.followValid ? env.followLastPosition + b : 0.0;
        }
        if (! std::isfinite (b) || b < 0.0)
            b = 0.0;
        if (! std::isfinite (p))
            p = 0.0;
        const double c = std::isfinite (s.cycleBeats) ? std::max (s.cycleBeats, 1e-6) : 1.0;
        const double n = std::floor ((p + b / 2.0) / c);
        // A new cycle, a jump backwards or the first synced sample begins a new capture. On the
        // very first, the output takes the value directly instead of slewing from an old one.
        if (! env.followValid || n != env.followLastCycle || p < env.followLastPosition)
        {
            if (! env.followValid)
                env.syncedOutput = v;
            env.captureCount = 0;
            env.capturedPeak = v;
        }
        else
        {
            env.captureCount = env.captureCount < 1000000000 ? env.captureCount + 1 : env.captureCount;
            // The peak is gathered early in the cycle, for at most half of it, and then held to
            // the end. With a cycle of 1 beat and 0.0001 beats per sample, the half is 5000
            // samples. The small divisor covers a stopped clock.
            const double window = std::min (0.5 * c / std::max (b, 1e-12), s.followCaptureSamples);
            if (env.captureCount < window)
                env.capturedPeak = std::max (env.capturedPeak, v);
        }
        const float slew = std::isfinite (s.followSlew) ? std::max (s.followSlew, 0.0f) : 0.0f;
        env.syncedOutput += clampTo (env.capturedPeak - env.syncedOutput, -slew, slew);
        env.followLastPosition = p;
        env.followLastCycle = n;
        env.followValid = true;
        v = clampTo (env.syncedOutput, 0.0f, 1.0f);
    }
    else
        env.followValid = false;

    env.followedValue = clampTo (v, 0.0f, 1.0f);
    return env.followedValue;
}

// Call once per sample for each envelope. Events are cleared first, then the envelope or follower
// runs, and the result is blended in by the enable fade.
void processCloudEnvelope (Env& env, const Env& other, const Settings& s, int sampleIndex, bool gate, float input,
                           bool traceBuffersFit, bool timeModulated, float speed) noexcept
{
    env.fade.setTargetValue (s.enabled ? 1.0f : 0.0f);
    env.peakEvent = env.endEvent = false;
    env.onsetUsed = false;
    const float xIn = traceBuffersFit ? finiteOr (input, 0.0f) : 0.0f;

    bool trigger = false;
    if (s.hitTriggered)
        trigger = detectEnvelopeOnset (env, s, followerInput (env, s, xIn));
    env.triggered = trigger;

    float e;
    if (s.following)
    {
        const float f = followerStep (env, s, sampleIndex, followerInput (env, s, xIn));
        // The followed value spans 0 to 1, so the curve must too. Copying it into the level and
        // idling the stage lets an envelope that takes over start from there.
        env.segmentStart = 0.0f;
        env.segmentEnd = 1.0f;
        env.level.setCurrentAndTargetValue (f);
        env.stage = idle;
        env.previousGate = false;
        e = applyEnvelopeCurve (env, s, f);
    }
    else
    {
        env.followValid = false;
        if (s.enabled)
            e = advanceEnvelope (env, other, s, sampleIndex, gate, trigger, timeModulated, speed, 1.0);
        else
        {
            // While the fade-out runs, the last level is held so the outputs glide to neutral;
            // after that, 1 stands for no effect.
            e = env.fade.isSmoothing() ? applyEnvelopeCurve (env, s, env.level.getCurrentValue()) : 1.0f;
            env.stage = idle;
            env.previousGate = false;
        }
    }
    if (! s.enabled || s.following)
        env.loopValid = false;

    e = std::isfinite (e) ? clampTo (e, 0.0f, 1.0f) : 0.0f;
    const float h = clampTo (env.fade.getNextValue(), 0.0f, 1.0f);
    const float D = clampTo (s.densityAmount, 0.0f, 1.0f);
    const float S = clampTo (s.sizeAmount, 0.0f, 1.0f);
    const float P = clampTo (s.sprayAmount, 0.0f, 1.0f);
    env.curved = e;
    env.fadeValue = h;
    // Each multiplier moves from 1 towards the envelope by its amount, then by the fade: amount
    // 0.5 and envelope 0.5 give 0.75 at full fade. Density alone is kept at 0.02 or more, so it
    // does not reach zero.
    env.densityMultiplier = 1.0f + h * (std::max (0.02f, D * e + 1.0f - D) - 1.0f);
    env.sizeMultiplier = 1.0f + h * ((S * e + 1.0f - S) - 1.0f);
    env.sprayMultiplier = 1.0f + h * ((P * e + 1.0f - P) - 1.0f);
    env.positionOffset = h * clampTo (s.positionAmount, -1.0f, 1.0f) * e * 0.5f;
    env.levelOutput = h * e;
    if (! s.enabled && ! env.fade.isSmoothing())
        env.positionOffset = env.levelOutput = 0.0f;
    // A sample without detection leaves a gap in the detector's history, so its next use starts
    // with a reset.
    if (! env.onsetUsed)
        env.onsetResetPending = true;
}

// Both arrays must hold modSourceCount entries. A sum of 0.5 doubles the speed, and the clamp
// limits it to 1/16 to 16, the same range advanceEnvelope accepts.
float envelopeTimeSpeed (const float* amounts, const float* values) noexcept
{
    float sum = 0.0f;
    for (int src = 0; src < core::modSourceCount; ++src)
        sum += finiteOr (amounts[src], 0.0f) * finiteOr (values[src], 0.0f);
    return std::pow (4.0f, clampTo (sum, -2.0f, 2.0f));
}

// Relaxed stores make each value whole by itself but do not tie them together; a reader may see
// values from two different calls.
void publishCloudEnvelope (Env& env) noexcept
{
    env.publishedLevel.store (env.levelOutput, std::memory_order_relaxed);
    env.publishedPosition.store (env.positionOffset, std::memory_order_relaxed);
    env.publishedSize.store (env.sizeMultiplier, std::memory_order_relaxed);
    env.publishedDensity.store (env.densityMultiplier, std::memory_order_relaxed);
    env.publishedSpray.store (env.sprayMultiplier, std::memory_order_relaxed);
}

void updateEnvelopeStagger (EnvelopeStagger& out, float stagger, bool densityFollowsNotes, bool enabled,
                            bool following) noexcept
{
    const float s = std::isfinite (stagger) ? clampTo (stagger, 0.0f, 1.0f) : 0.0f;
    out.staggerOn = densityFollowsNotes && s > 0.0f;
    if (s > 0.0f)
    {
        const double d = s;
        // Powers of 3 with opposite exponents pair a faster and a slower scale around 1: full
        // stagger gives 1, 0.33, 3, 0.58 and 1.73.
        const double scales[5] = { 1.0, std::pow (3.0, -d), std::pow (3.0, d), std::pow (3.0, -d / 2),
                                   std::pow (3.0, d / 2) };
        std::copy (std::begin (scales), std::end (scales), out.timeScales);
    }
    else
        std::fill (std::begin (out.timeScales), std::end (out.timeScales), 1.0);
    if (densityFollowsNotes && enabled && ! following && s > 0.0f)
    {
        // Squaring keeps the offsets small at low settings: stagger 0.5 gives at most 0.0625, full
        // stagger 0.25. Unlike the time scales, they also require an enabled envelope that is not
        // following.
        const float q = s * s;
        const float offsets[5] = { 0.0f, q / 4, -q / 4, q / 8, -q / 8 };
        std::copy (std::begin (offsets), std::end (offsets), out.offsets);
    }
    else
        std::fill (std::begin (out.offsets), std::end (out.offsets), 0.0f);
}
} // namespace modulation
} // namespace granular
