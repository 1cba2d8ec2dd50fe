/*
 * Filters up to two channels in place with an SVF or a ladder, picked by a configuration id from 0
 * to 8 of which 0 to 2 are the SVF. Once prepare has run, setTargets hands in new control values
 * and process moves toward them sample by sample. For each chunk process settles the
 * configuration, the modulation and the lane bank, then plans cutoffs in short runs; each sample
 * steps the controls, updates coefficients, runs the oversampled path if it is blended in, and
 * mixes. A configuration switch fades out from copies of the old filters, and the lane bank's sum
 * is crossfaded in last.
 */
#include "effects/FilterStage.h"

#include "dsp/CutoffTangent.h"

#include <algorithm>
#include <cmath>

// The per-sample steps go into the sample loop whole: as calls, their
// argument traffic cost more than their arithmetic.
#define VESMAR_SAMPLE_STEP inline __attribute__ ((always_inline))

namespace granular::fx
{
namespace
{
using SvfType = TptFilter::Type;

// Rounds down to whole samples: 0.02 s at 48000 Hz gives 960.
int rampSamples (double seconds, double fs) noexcept { return (int) std::floor (seconds * fs); }

// The ladder type of a configuration id (also given for the SVF ids).
int ladderType (int id) noexcept
{
    // Ids 0 to 2 and 3 to 5 both map to 0 to 2, while 6 to 8 map to 3 to 5; id 7 has remainder 1
    // and gives type 4.
    const int r = id % 3;
    return id < 6 ? r : r + 3;
}

SvfType svfType (int id) noexcept
{
    // The remainder runs low-pass, high-pass, band-pass, which is not the order of Svf8::type
    // (low-pass, band-pass, high-pass), so the two numberings must not be mixed.
    const int r = id % 3;
    return r == 0 ? SvfType::lowpass : (r == 1 ? SvfType::highpass : SvfType::bandpass);
}
} // namespace

int filterConfigId (int mode, int model, int slope) noexcept
{
    // Mode 0 (off) lands on the same offset as mode 1, so an id is valid even while the stage is
    // off. Mode 3 with model 1 and slope 1 gives 2 + 6 = 8; with any model other than 1 the slope
    // is ignored.
    const int m = std::clamp (mode - 1, 0, 2);
    if (model != 1)
        return m;
    return slope >= 1 ? m + 6 : m + 3;
}

void FilterStage::prepare (double fs, int maxBlock, const FilterSettings& s, float cutoffHz, float resonance,
                           float drive, float mix)
{
    juce::ignoreUnused (maxBlock); // no unit here keeps block-sized state
    sampleRate = fs > 0.0 ? fs : 48000.0;
    const double rate = sampleRate;
    drive = limit (drive, 1.0f, 10.0f);
    for (int c = 0; c < 2; ++c)
    {
        svf[c].prepare (rate);
        ladder[c].prepare (rate);
        ladder[c].setDrive (drive);
        oversampledLadder[c].prepare (rate);
        oversampledLadder[c].ladder.setDrive (drive);
        previous[c].svf.prepare (rate);
        previous[c].ladder.prepare (rate);
        previous[c].oversampledLadder.prepare (rate);
    }
    oversampleBlend = 0.0f;
    // The oversampling blend takes 5 ms from end to end: at 48000 Hz the step is 1/240. The lower
    // bound of one sample keeps the step from exceeding 1.
    oversampleStep = (float) (1.0 / std::max (1.0, 0.005 * rate));
    reprimeNeeded = false;
    const float on = s.mode != 0 ? 1.0f : 0.0f;
    onOff.reset (rampSamples (0.02, rate));
    // Current and target value are set together here and for the smoothers below, so playback
    // starts at the settings instead of ramping to them.
    onOff.setCurrentAndTargetValue (on);
    switchFade.reset (rampSamples (0.03, rate));
    switchFade.setCurrentAndTargetValue (0.0f);
    cutoffModulation[0] = cutoffModulation[1] = 1.0f;
    // One-pole coefficient with a time constant of about 3 ms; at 48000 Hz it is 1 -
    // exp(-0.00694), roughly 0.0069 per sample.
    modulationCoefficient = (float) (1.0 - std::exp (-333.3333 / rate));
    const int ramp20 = rampSamples (0.02, rate);
    const float fc = limit (cutoffHz, 20.0f, (float) (0.45 * rate));
    cutoffSmoother.reset (ramp20);
    cutoffSmoother.setCurrentAndTargetValue (fc);
    cutoffGlide.reset (ramp20);
    cutoffGlide.setCurrentAndTargetValue (fc);
    glideActive = false;
    resonanceSmoother.reset (ramp20);
    resonanceSmoother.setCurrentAndTargetValue (limit (resonance, 0.1f, 10.0f));
    driveSmoother.reset (ramp20);
    driveSmoother.setCurrentAndTargetValue (drive);
    mixSmoother.reset (ramp20);
    mixSmoother.setCurrentAndTargetValue (limit (mix, 0.0f, 1.0f));
    driveGain = std::pow (drive, -0.8f);
    configId = filterConfigId (s.mode, s.model, s.slope);
    configureFilter (configId);
}

// Sets configId directly instead of going through switchFilterConfig, so a reset never starts a
// crossfade. The cutoff, resonance, drive and mix smoothers keep their values.
void FilterStage::reset (const FilterSettings& s) noexcept
{
    onOff.setCurrentAndTargetValue (s.mode != 0 ? 1.0f : 0.0f);
    configId = filterConfigId (s.mode, s.model, s.slope);
    configureFilter (configId);
    switchFade.setCurrentAndTargetValue (0.0f);
    for (auto& o : oversampledLadder)
        o.reset();
    oversampleBlend = 0.0f;
    reprimeNeeded = false;
    cutoffModulation[0] = cutoffModulation[1] = 1.0f;
}

void FilterStage::setTargets (float cutoffHz, float resonance, float drive, float mix) noexcept
{
    const float target = limit (cutoffHz, 20.0f, (float) (0.45 * sampleRate));
    const float q = limit (resonance, 0.1f, 10.0f);
    if (glideActive)
    {
        // A changed target redirects the running glide. The plain smoother is parked on the same
        // target, so it can take over without a jump when the glide ends.
        if (target != cutoffGlide.getTargetValue())
        {
            cutoffGlide.setTargetValue (target);
            cutoffSmoother.setCurrentAndTargetValue (target);
        }
    }
    else
    {
        const float current = cutoffSmoother.getCurrentValue();
        // This is still the target from the previous call, because the new resonance is only set
        // further down.
        const float rTarget = resonanceSmoother.getTargetValue();
        // With resonance above 1, a cutoff jump of more than an octave either way gets its own
        // longer glide; from 1000 Hz that means a target above 2000 Hz or below 500 Hz.
        if (current > 0.0f && rTarget > 1.0f && (target > 2.0f * current || target < 0.5f * current))
        {
            // The glide lengthens with resonance: 4 gives 0.02 + 3 * 0.00667 = 0.04 s, and 10
            // gives 0.08 s.
            const double seconds = 0.02 + (std::min (rTarget, 10.0f) - 1.0f) * 0.006666667;
            cutoffGlide.reset (sampleRate, seconds);
            cutoffGlide.setCurrentAndTargetValue (current);
            cutoffGlide.setTargetValue (target);
            cutoffSmoother.setCurrentAndTargetValue (target);
            glideActive = true;
        }
        else
            cutoffSmoother.setTargetValue (target);
    }
    resonanceSmoother.setTargetValue (q);
    driveSmoother.setTargetValue (limit (drive, 1.0f, 10.0f));
    mixSmoother.setTargetValue (limit (mix, 0.0f, 1.0f));
}

void FilterStage::configureFilter (int id) noexcept
{
    const auto type = svfType (id);
    const int lt = ladderType (id);
    for (int c = 0; c < 2; ++c)
    {
        svf[c].reset();
        svf[c].setType (type);
        ladder[c].setMode (lt);
        oversampledLadder[c].ladder.setMode (lt);
        // Real cutoffs, resonances and drives are positive, so -1 never matches one. It forces the
        // next sample to recompute the coefficients and, through appliedDrive below, the drive
        // gain or the ladders' drive.
        appliedCutoff[c] = appliedResonance[c] = -1.0f;
    }
    // If the oversampled path is blended in across the change, it must be primed again for the new
    // configuration; nextControls uses up this flag.
    reprimeNeeded = true;
    appliedDrive = -1.0f;
}

// Changes the configuration, with a 30 ms crossfade from the old filters if the stage can be
// heard. The copies must be taken before configureFilter, which resets the SVFs and changes the
// types. A switch during a running fade overwrites the copies and starts the fade anew.
void FilterStage::switchFilterConfig (int newId, bool audible) noexcept
{
    const int old = configId;
    if (audible)
    {
        for (int c = 0; c < 2; ++c)
        {
            auto& p = previous[c];
            p.svf = svf[c];
            p.ladder = ladder[c];
            p.oversampledLadder = oversampledLadder[c];
            p.oversampleBlend = oversampleBlend;
            // appliedDrive is still -1 if no sample ran since the last configuration; unity drive
            // stands in then.
            p.drive = appliedDrive > 0.0f ? appliedDrive : 1.0f;
            p.driveGain = driveGain;
            p.isLadder = old > 2;
        }
        switchFade.setCurrentAndTargetValue (1.0f);
        switchFade.setTargetValue (0.0f);
    }
    configureFilter (newId);
    if (audible)
    {
        for (int c = 0; c < 2; ++c)
        {
            // Within one family the new filter carries on from the old one's state, so it does not
            // start cold. Between SVF and ladder nothing is carried over.
            if (old > 2 && newId > 2)
                ladder[c].copyState (previous[c].ladder);
            else if (old < 3 && newId < 3)
            {
                // The assignment below brings the old type along with the state, so the new type
                // is saved first and set again after.
                const auto type = svf[c].getType();
                svf[c] = previous[c].svf;
                svf[c].setType (type);
            }
        }
    }
    configId = newId;
}

// Steps the cutoff by one sample, from the glide while one is active and otherwise from the
// smoother. The step that ends the glide still returns the glide's value; the smoother takes over
// on the next sample.
VESMAR_SAMPLE_STEP float FilterStage::nextCutoff() noexcept
{
    if (glideActive)
    {
        const float v = cutoffGlide.getNextValue();
        if (! cutoffGlide.isSmoothing())
            glideActive = false;
        cutoffSmoother.skip (1);
        return v;
    }
    return cutoffSmoother.getNextValue();
}

// Works out cutoff, resonance and SVF tangent for the next count samples into cutoffRun. It steps
// the smoothers and the modulation, so it must run exactly once for each run of samples. m0 and m1
// are references because the last evaluated modulation has to carry over into the next run.
void FilterStage::planCutoffs (const CutoffModulation& modulation, bool modulated, int q0, int count, int channelCount,
                               float& m0, float& m1) noexcept
{
    const float maxCutoff = (float) (0.45 * sampleRate);
    auto& r = cutoffRun;
    // Where nothing moves the cutoff or the resonance, the smoothers hand out
    // their targets without a step and one entry serves the whole run.
    r.steady = ! modulated && ! glideActive && ! cutoffSmoother.isSmoothing() && ! resonanceSmoother.isSmoothing();
    if (r.steady)
        count = 1;
    // The SVF's tangents: a cutoff that holds keeps its entry (the filter's
    // own tangent to begin with); the others are taken together after.
    const bool svfTangents = configId < 3;
    // Slots 0 and 1 hold the tangents the two filters already use; new ones go in from slot 2. In
    // the worst case both channels change on every sample, hence two slots per sample.
    float tangents[2 + 2 * cutoffRunLength] { svf[0].g, svf[1].g };
    double angles[2 * cutoffRunLength];
    int entry[cutoffRunLength][2];
    float held[2] { svf[0].cutoff, svf[1].cutoff };
    int heldEntry[2] { 0, 1 };
    int taken = 0;
    for (int k = 0; k < count; ++k)
    {
        const int q = q0 + k;
        if (modulated)
        {
            // The modulation is evaluated only at block positions divisible by 32; the one-pole
            // below smooths the steps in between.
            if ((q & 31) == 0)
                modulation.evaluate (q, m0, m1);
            cutoffModulation[0] += modulationCoefficient * (m0 - cutoffModulation[0]);
            cutoffModulation[1] += modulationCoefficient * (m1 - cutoffModulation[1]);
        }
        const float fc = nextCutoff();
        r.resonance[k] = resonanceSmoother.getNextValue();
        for (int c = 0; c < 2; ++c)
        {
            r.unclamped[k][c] = modulated ? fc * cutoffModulation[c] : fc;
            // Without modulation fc is already within range, since setTargets limits the target.
            // The unclamped product is kept for the lane bank: 15000 Hz times 2 stays 30000 there,
            // while the stage's own filter at 48000 Hz gets 21600.
            r.clamped[k][c] = modulated ? limit (r.unclamped[k][c], 20.0f, maxCutoff) : fc;
            if (svfTangents && c < channelCount && r.clamped[k][c] != held[c])
            {
                held[c] = r.clamped[k][c];
                angles[taken] = svf[c].angleOf (held[c]);
                // If both channels change on the first sample they take slots 2 and 3, and later
                // samples with the same cutoffs point back to those slots without another tangent.
                heldEntry[c] = 2 + taken++;
            }
            entry[k][c] = heldEntry[c];
        }
    }
    // The ladder needs no tangents. The run's tangent entries then keep old values, which
    // nextControls copies but only svfControls reads.
    if (! svfTangents)
        return;
    cutoffTangents (angles, taken, tangents + 2);
    for (int k = 0; k < count; ++k)
        for (int c = 0; c < 2; ++c)
            r.tangent[k][c] = tangents[entry[k][c]];
}

// Stands in for the sample loop when the stage is off and all fades are done. The audio is left
// alone, but the smoothers advance by the whole chunk so that they are where they should be when
// the stage comes back.
void FilterStage::skipIdle (const CutoffModulation& modulation, float* const* channels, int channelCount, int j, int n,
                            bool modulated, float m0, float m1, FilterLaneBank* bank) noexcept
{
    if (bank != nullptr)
        bank->crossfade = 0.0f; // the chunk passes unchanged: the lanes are let go
    if (glideActive)
    {
        cutoffGlide.skip (n);
        if (! cutoffGlide.isSmoothing())
            glideActive = false;
    }
    cutoffSmoother.skip (n);
    resonanceSmoother.skip (n);
    driveSmoother.skip (n);
    mixSmoother.skip (n);
    onOff.skip (n);
    oversampleBlend = 0.0f;
    // Only the newest 33 samples are pushed to the oversampler's history; for n = 64 those are
    // samples 31 to 63.
    const int keep = std::min (n, 33);
    for (int c = 0; c < channelCount; ++c)
        for (int i = n - keep; i < n; ++i)
            oversampledLadder[c].pushHistory (channels[c][i]);
    // With nothing audible there is no need to smooth, so the modulation jumps straight to its
    // value at the chunk's last sample.
    if (modulated)
    {
        modulation.evaluate (j + n - 1, m0, m1);
        cutoffModulation[0] = m0;
        cutoffModulation[1] = m1;
    }
}

// Steps every per-sample control once and fills the frame that both channels share. It must run
// once per sample, not per channel, and after planCutoffs has filled entry k.
VESMAR_SAMPLE_STEP void FilterStage::nextControls (const FilterSettings& s, int k, Frame& f) noexcept
{
    const float w = mixSmoother.getNextValue();
    const float o = onOff.getNextValue();
    f.fade = switchFade.isSmoothing() ? switchFade.getNextValue() : 0.0f;
    f.resonance = cutoffRun.resonance[k];
    f.tangent[0] = cutoffRun.tangent[k][0];
    f.tangent[1] = cutoffRun.tangent[k][1];
    const float d = driveSmoother.getNextValue();
    f.drive = d;

    if (d != appliedDrive)
    {
        // The SVF path applies drive outside the filter and needs the make-up gain, while the
        // ladders take the drive themselves. The power function runs only when the drive changes.
        if (configId < 3)
            driveGain = std::pow (std::max (1.0f, d), -0.8f);
        else
            for (int c = 0; c < 2; ++c)
            {
                ladder[c].setDrive (d);
                oversampledLadder[c].ladder.setDrive (d);
            }
        appliedDrive = d;
    }
    f.driven = configId < 3 && d != 1.0f;

    // The oversampled path blends in while the drive colours the sound and
    // out again after.
    const float T = (s.mode != 0 && d != 1.0f && oversampledLadder[0].historyFull()) ? 1.0f : 0.0f;
    if (oversampleBlend != 0.0f || T != 0.0f)
    {
        f.plain = false;
        const float B0 = oversampleBlend;
        // The path is primed on the sample where it starts from zero, or after a configuration
        // change. handBack marks the first sample of the way out, when the base-rate ladder has
        // been standing still and needs the 4x ladder's state.
        f.prime = B0 == 0.0f || reprimeNeeded;
        f.handBack = B0 == 1.0f && T == 0.0f;
        reprimeNeeded = false;
        // Moves one step toward T without passing it. The frame carries the blend after this step,
        // so on a handBack sample it is already below 1 and the base-rate ladder runs at once.
        oversampleBlend = T > B0 ? std::min (T, B0 + oversampleStep) : std::max (T, B0 - oversampleStep);
    }
    f.blend = oversampleBlend;
    f.amount = w * o;
    // only the ladder reads it, and its logarithm would otherwise run on
    // every sample of a modulated SVF
    f.ladderQ = configId >= 3 ? ladderResonance (f.resonance) : 0.0f;
}

VESMAR_SAMPLE_STEP void FilterStage::svfControls (int c, float fcc, const Frame& f) noexcept
{
    if (fcc != appliedCutoff[c] || f.resonance != appliedResonance[c])
    {
        // With equal settings the second channel copies the first one's coefficients. This relies
        // on channel 0 having been updated earlier in the same sample.
        if (c == 1 && fcc == appliedCutoff[0] && f.resonance == appliedResonance[0])
            svf[1].copyCoefficients (svf[0]);
        else
            svf[c].setCutoffAndResonance (fcc, f.resonance, f.tangent[c]);
        appliedCutoff[c] = fcc;
        appliedResonance[c] = f.resonance;
    }
    if (! f.plain && f.prime)
        oversampledLadder[c].prime (false, f.drive, driveGain, nullptr);
}

// The SVF itself runs at the base rate; only the saturation in front of it is oversampled. The
// blend therefore acts on the filter's input, and the dry signal moves to the oversampler's
// delayed input by the same share.
VESMAR_SAMPLE_STEP void FilterStage::svfSample (int c, float x, float sat, const Frame& f, float& wet,
                                                float& dry) noexcept
{
    const float xd = f.driven ? softSaturate (f.drive * x) * driveGain : x;
    if (f.plain)
    {
        wet = svf[c].processSample (xd);
        dry = x;
    }
    else
    {
        wet = svf[c].processSample (xd + f.blend * (sat - xd));
        dry = x + f.blend * (oversampledLadder[c].delayedInput() - x);
    }
}

VESMAR_SAMPLE_STEP void FilterStage::ladderControls (int c, float fcc, const Frame& f) noexcept
{
    auto& ov = oversampledLadder[c];
    if (fcc != appliedCutoff[c] || f.resonance != appliedResonance[c])
    {
        ladder[c].setCutoff (fcc);
        ladder[c].setResonance (f.ladderQ);
        // The 4x ladder is not kept up to date while it is unused, which is why priming below sets
        // its coefficients even if cutoff and resonance have not changed.
        if (! f.plain)
        {
            ov.ladder.setCutoff (fcc);
            ov.ladder.setResonance (f.ladderQ);
        }
        appliedCutoff[c] = fcc;
        appliedResonance[c] = f.resonance;
    }
    if (f.plain)
        return;
    if (f.prime)
    {
        ov.ladder.setCutoff (fcc);
        ov.ladder.setResonance (f.ladderQ);
        ov.prime (true, f.drive, driveGain, &ladder[c]);
    }
    if (f.handBack)
        ladder[c].copyState (ov.ladder);
}

VESMAR_SAMPLE_STEP void FilterStage::ladderSample (int c, float x, float y4, const Frame& f, float& wet,
                                                   float& dry) noexcept
{
    if (f.plain)
    {
        wet = ladder[c].process (x);
        dry = x;
    }
    else
    {
        // At full blend the base-rate ladder is skipped to save work, so its state goes stale
        // until ladderControls copies the 4x state back.
        if (f.blend >= 1.0f)
            wet = f.blend * y4;
        else
        {
            const float y1 = ladder[c].process (x);
            wet = y1 + f.blend * (y4 - y1);
        }
        dry = x + f.blend * (oversampledLadder[c].delayedInput() - x);
    }
}

// Expects pushHistory to have taken this sample and the controls to be set, as the caller does.
// Two channels go through the pair versions; with one channel y[1] is left untouched.
void FilterStage::runOversampled (const Frame& f, const float* x, int channelCount, float* y) noexcept
{
    auto& a = oversampledLadder[0];
    auto& b = oversampledLadder[1];
    const bool isLadder = configId >= 3;
    if (channelCount < 2)
        y[0] = isLadder ? a.processLadder (x[0]) : a.processSaturation (x[0], f.drive, driveGain);
    else if (isLadder)
        OversampledLadder::processLadderPair (a, b, x[0], x[1], y[0], y[1]);
    else
        OversampledLadder::processSaturationPair (a, b, x[0], x[1], f.drive, driveGain, y[0], y[1]);
}

// Continues the filter from before the switch, with drive, blend and coefficients frozen at that
// moment. Only the wet amount k follows the live controls, so both sides of the crossfade use the
// same mix.
float FilterStage::previousSample (int c, float x, float k) noexcept
{
    auto& p = previous[c];
    p.oversampledLadder.pushHistory (x);
    const float P = p.oversampleBlend;
    float wetOld, dryOld;
    if (p.isLadder)
    {
        if (P != 0.0f)
        {
            const float y4 = p.oversampledLadder.processLadder (x);
            const float y1 = P < 1.0f ? p.ladder.process (x) : 0.0f;
            wetOld = y1 + P * (y4 - y1);
            dryOld = x + P * (p.oversampledLadder.delayedInput() - x);
        }
        else
        {
            wetOld = p.ladder.process (x);
            dryOld = x;
        }
    }
    else
    {
        const float xd = p.drive == 1.0f ? x : softSaturate (p.drive * x) * p.driveGain;
        if (P != 0.0f)
        {
            const float sat = p.oversampledLadder.processSaturation (x, p.drive, p.driveGain);
            wetOld = p.svf.processSample (xd + P * (sat - xd));
            dryOld = x + P * (p.oversampledLadder.delayedInput() - x);
        }
        else
        {
            wetOld = p.svf.processSample (xd);
            dryOld = x;
        }
    }
    return dryOld + k * (wetOld - dryOld);
}

void FilterStage::process (const FilterSettings& s, const CutoffModulation& modulation, float* const* channels, int nch,
                           int j, int n, FilterLaneBank* bank, const FilterLaneChunk* lanes) noexcept
{
    if (n <= 0)
        return;
    const int channelCount = std::min (2, nch);

    onOff.setTargetValue (s.mode != 0 ? 1.0f : 0.0f);
    // While the stage is switched off the old configuration stays, so the fade-out is heard
    // through the filter that was playing.
    if (s.mode != 0)
    {
        const int id = filterConfigId (s.mode, s.model, s.slope);
        // If the on/off fade is practically at zero, the switch happens without a crossfade, since
        // there is no old sound to fade from.
        if (id != configId)
            switchFilterConfig (id, onOff.getCurrentValue() > 0.0001f);
    }

    float m0 = 1.0f, m1 = 1.0f;
    if (modulation.routed)
        modulation.evaluate (j, m0, m1);
    // After the routing is removed, modulated processing goes on with targets of 1 until both
    // smoothed factors reach exactly 1, so the cutoff does not jump back.
    const bool modulated = modulation.routed || cutoffModulation[0] != 1.0f || cutoffModulation[1] != 1.0f;

    // Must follow the switch above, so that the bank sees the new configId and whether its fade is
    // running.
    const bool lanesInUse = bank != nullptr && lanes != nullptr
                            && bank->beginChunk (*lanes, configId, s.mode, switchFade.isSmoothing(), nch, j);
    // The clock advances after beginChunk, which thus sees the time of the chunk's start, and it
    // also runs while the lanes are not in use.
    if (bank != nullptr)
        bank->clock += n;

    const bool runs = s.mode != 0 || onOff.getCurrentValue() > 0.0001f || switchFade.isSmoothing();
    if (! runs)
    {
        skipIdle (modulation, channels, channelCount, j, n, modulated, m0, m1, bank);
        return;
    }

    for (int i = 0; i < n; ++i)
    {
        const int q = j + i;
        if (i % cutoffRunLength == 0)
            planCutoffs (modulation, modulated, q, std::min (cutoffRunLength, n - i), channelCount, m0, m1);
        // A steady run has only entry 0 filled, so every sample of it must read that one.
        const int k = cutoffRun.steady ? 0 : i % cutoffRunLength;

        Frame f;
        nextControls (s, k, f);
        LaneSample lane;
        if (lanesInUse)
        {
            lane.drive = f.drive;
            lane.driveGain = driveGain;
            lane.blend = f.blend;
            lane.plain = f.plain;
            bank->advanceSample (q, lane, f.prime, f.handBack, modulationCoefficient);
        }
        const float L = lanesInUse ? bank->crossfade : 0.0f;

        // The channels' filters are independent: their controls first, then
        // both oversampled paths together, then the rest channel by channel.
        float xs[2] {}, unclampedCutoff[2] {}, clampedCutoff[2] {}, oversampled[2] {};
        for (int c = 0; c < channelCount; ++c)
        {
            xs[c] = channels[c][i];
            unclampedCutoff[c] = cutoffRun.unclamped[k][c];
            clampedCutoff[c] = cutoffRun.clamped[k][c];
            // The history is fed even while the oversampled path is idle, so that it is full when
            // the drive rises and the blend can begin.
            oversampledLadder[c].pushHistory (xs[c]);
            if (configId < 3)
                svfControls (c, clampedCutoff[c], f);
            else
                ladderControls (c, clampedCutoff[c], f);
        }
        // Runs after both channels' controls, because those may just have primed the path or
        // changed the 4x ladder's coefficients.
        if (! f.plain)
            runOversampled (f, xs, channelCount, oversampled);

        for (int c = 0; c < channelCount; ++c)
        {
            const float x = xs[c];
            const float fcc = clampedCutoff[c];
            const float unclamped = unclampedCutoff[c];
            float wet, dry;
            if (configId < 3)
                svfSample (c, x, oversampled[c], f, wet, dry);
            else
                ladderSample (c, x, oversampled[c], f, wet, dry);
            float out = dry + f.amount * (wet - dry);

            // The fade runs from 1 (old filter only) to 0 (new filter only). The old filter is
            // processed only as long as this lasts.
            if (f.fade > 0.0f)
                out = out + f.fade * (previousSample (c, x, f.amount) - out);
            if (L > 0.0f)
            {
                const float S = bank->laneSum (c, i, q, unclamped, fcc, f.resonance, lane);
                const float z = f.plain ? x : dry;
                // The lane sum gets the same dry signal and wet amount as the stage's own filter,
                // so the crossfade changes only the filtering. With L = 0.25, out = 0.4 and
                // laneOut = 0.8 the result is 0.5.
                const float laneOut = z + f.amount * (S - z);
                out = out + L * (laneOut - out);
            }
            channels[c][i] = out;
        }
    }
}
} // namespace granular::fx
