/*
 * Starts grains and finds slots for them. A start resets the grain, then passes one shared record
 * through a chain of steps that pick the source level, place and shorten the read path, shape the
 * window and choose the interpolation and fast path. The order matters, because later steps read
 * what earlier ones wrote: the window phase needs the final length, and the ripple gain needs the
 * finished window. The grain's window methods compute the rippled window for any sample without
 * running state, and the start uses them to measure the ripple's energy.
 */
#include "grains/Grain.h"

#include "grains/GrainInterpolation.h"
#include "grains/GrainStep.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace granular
{
using Grain = core::Grain;

namespace
{
constexpr double kTwoPi = 6.283185307179586;

// Rounds down, so -0.5 lies in cell -1 and the fraction left over is not negative. The clamp keeps
// the cast within int64 range, and a value that is not finite gives cell 0.
inline int64_t cellOf (double x) noexcept
{
    const double c = std::floor (x);
    return std::isfinite (c) ? (int64_t) std::clamp (c, -9.0e18, 9.0e18) : 0;
}
} // namespace

float Grain::analyticWindowAt (float phase) const noexcept
{
    return hasWindowModifiers ? windowValueModified (windowShape, phase, windowShapeParam, 0.0f, windowModifiers)
                              : windowShapeValue (windowShape, phase, windowShapeParam);
}

// Worked out directly from the starting phase or noise position, so samples can be asked for in
// any order.
float Grain::rippleWave (int32_t y) const noexcept
{
    if (rippleDrift)
        return smoothValueNoise (noiseSeed, noisePosition + (double) y * noiseStep);
    return (float) std::cos (ripplePhase + (double) y * ripplePhaseStep);
}

// One value for the whole step that holds sample y: the mean of the rippled window at eight points
// centred in the step's eighths. A step of 100 samples starting at 0 reads 6, 18, 31 and so on up
// to 93. Needs rippleSteps above 0 and stepLength already set.
float Grain::rippleAt (int32_t y) const noexcept
{
    const int n = rippleSteps;
    const double l = stepLength;
    // The cap keeps a division that rounds up at the grain's end from naming a step past the last.
    const int b = (int) std::min ((double) (n - 1), std::trunc ((double) y / l));
    float sum = 0.0f;
    for (int i = 0; i < 8; ++i)
    {
        const auto x = (int32_t) std::min (std::trunc ((b + 0.125 * i + 0.0625) * l), (double) (length - 1));
        sum += windowShapeAt (warpPhase (phaseAt (x))) * rippleFactor (*this, rippleWave (x));
    }
    return sum * 0.125f;
}

float Grain::rippledWindowAt (int32_t y) const noexcept
{
    if (rippleSteps > 0)
        return rippleAt (y) * stepFade (y);
    return windowShapeAt (warpPhase (phaseAt (y))) * rippleFactor (*this, rippleWave (y));
}

namespace
{
// Keeps a grain's energy when a ripple is laid over its window.
float rippleCompensation (const Grain& g, const core::GrainParams& request) noexcept
{
    double e0 = 0.0, e1 = 0.0;
    int32_t points[64];
    for (int j = 0; j < 64; ++j)
    {
        // The middles of 64 equal parts of the grain; the unstepped ripple is measured at the same
        // points, so both sums compare directly.
        points[j] = (int32_t) std::trunc ((j + 0.5) / 64.0 * (double) (g.length - 1));
        const double w = g.windowShapeAt (g.warpPhase (g.phaseAt (points[j])));
        e0 += w * w;
    }

    const int n = g.rippleSteps;
    if (n > 0)
    {
        double sum = 0.0;
        for (int b = 0; b < n; ++b)
        {
            const double v = g.rippleAt ((int32_t) std::trunc ((b + 0.5) * g.stepLength));
            sum += v * v;
        }
        // One value per step, scaled up to 64 points to match e0: 16 steps count four times each.
        e1 = (64.0 / n) * sum;
    }
    else if (! request.rippleEstimateOnly && ! (g.ripplePhaseStep / kTwoPi * (double) (g.length - 1) > 12.0))
    {
        for (int j = 0; j < 64; ++j)
        {
            const double v = (double) g.rippledWindowAt (points[j]);
            e1 += v * v;
        }
    }
    else
    {
        const double spread = g.rippleDrift ? 0.24761904761904763 : 0.5;
        // The average energy of an offset plus a scaled wave, where 0.5 is the mean square of a
        // cosine. Offset 1 and depth 0.5 give 1.125 * e0 and so a gain of about 0.943.
        e1 = e0 * ((double) g.rippleOffset * g.rippleOffset + (double) g.rippleDepth * g.rippleDepth * spread);
    }

    if (e1 > 1e-12 && e0 > 1e-12)
    {
        const double gain = std::sqrt (e0 / e1);
        // Written as a negation so that NaN also ends at the lower limit.
        if (! (gain >= 0.5))
            return 0.5f;
        return (float) std::min (gain, 4.0);
    }
    return 1.0f;
}
} // namespace

namespace
{
// One start of a grain on its way through the steps: the call's inputs and
// what each step decided for the steps after it.
struct GrainStart
{
    Grain& g;
    const core::SourceLevels& source;
    const core::GrainParams& req;
    // In samples of level 0; bindLevel converts it to the chosen level.
    double startPosition = 0.0;
    int32_t requestedLength = 0;
    double rate = 1.0; // source samples per output sample
    double startStep = 0.0, endStep = 0.0;
    double widen = 1.0; // the vibrato's widest step over the plain step
    double peak = 0.0; // the widest step in source samples
    int count = 0; // usable levels of the source
    int level = 0;
    double scale = 1.0; // source samples per sample of the chosen level
    // The part of one step, 0 to 1, by which the first read is moved on.
    double startFraction = 0.0;
};

// Steps are signed, and a reversed grain has negative ones. A pitch of 1.5 with a 44100 Hz source
// and 48000 Hz output gives about 1.378 source samples per output sample. Without a glide both
// ends are equal, so later code can use the larger of the two in either case.
void setSteps (GrainStart& s) noexcept
{
    auto& g = s.g;
    const auto& req = s.req;
    s.startStep = (double) req.pitchRatio * (double) req.rateFactor * s.rate;
    if (req.reverse)
        s.startStep = -s.startStep;
    g.glide = req.glideRatio != 0.0f && req.glideRatio != req.pitchRatio;
    g.glideRate = (req.glideFraction > 0.0f && req.glideFraction < 1.0f) ? 1.0 / (double) req.glideFraction : 1.0;
    s.endStep = s.startStep;
    if (g.glide)
    {
        s.endStep = (double) req.glideRatio * (double) req.rateFactor * s.rate;
        if (req.reverse)
            s.endStep = -s.endStep;
    }
}

void setVibrato (GrainStart& s) noexcept
{
    auto& g = s.g;
    const auto& req = s.req;
    s.widen = 1.0;
    if (! (req.ringDepth > 0.0f && req.ringPhaseStep > 0.0f))
        return;
    g.ring = true;
    g.ringDepth = req.ringDepth;
    // Start values for a sine recurrence. The cosine is taken half a step ahead, so ringSin +
    // ringCoeff * ringCos is exactly the sine one step later; changing one of the three alone
    // breaks that identity.
    g.ringCoeff = 2.0 * std::sin ((double) req.ringPhaseStep / 2.0);
    g.ringSin = std::sin ((double) req.ringPhase);
    g.ringCos = std::cos ((double) req.ringPhase + (double) req.ringPhaseStep / 2.0);
    if (req.ringDecay > 0.0f)
    {
        const double d = std::min ((double) req.ringDecay, 1.0);
        // A factor per sample: raised to the requested length it gives exp(-8 * d^3.5), about
        // 0.0003 at full decay and close to 1 for small values.
        g.ringDecay = (float) std::exp (-8.0 * std::pow (d, 3.5) / std::max (1.0, (double) s.requestedLength));
    }
    s.widen = 1.0 + (double) g.ringDepth;
}

// The highest level at or below this one that the source has.
int usableLevel (const GrainStart& s, int level) noexcept
{
    level = std::min (std::max (level, 0), s.count - 1);
    while (level > 0 && s.source.levels[level] == nullptr)
        --level;
    return level;
}

// The level the grain reads (a fast grain reads a decimated one) and whether
// it reads through the band-limited kernel.
void chooseLevel (GrainStart& s) noexcept
{
    auto& g = s.g;
    s.count = std::clamp (s.source.count, 0, core::SourceLevels::kMaxLevels);
    int roundedLevel = 0, floorLevel = 0;
    if (s.count > 1 && s.peak > 1.0)
    {
        // Each level halves the rate, so the logarithm of the step names the level. A peak of 3
        // rounds to level 2 and floors to level 1.
        const double l2 = std::log2 (s.peak);
        roundedLevel = usableLevel (s, (int) std::round (l2));
        floorLevel = usableLevel (s, (int) std::floor (l2));
    }
    s.level = roundedLevel;
    const double floorScale = std::exp2 ((double) floorLevel);
    const double exactRatio = std::abs (s.startStep) / floorScale;
    // A constant step of exactly one sample on the floor level, or of zero, needs no kernel and
    // can later use fixed weights.
    if (g.glide || g.ring || ! (exactRatio == 1.0 || exactRatio == 0.0))
    {
        const double x = s.peak / floorScale;
        // Beyond 2 samples per read on the floor level, for example when the matching level is
        // absent, the grain stays on the rounded level without the kernel.
        if (x <= 2.0)
        {
            g.sinc = true;
            s.level = floorLevel;
            int cutoff = 0;
            if (x > 1.0)
                cutoff = std::clamp ((int) std::ceil (16.0 * std::log2 (x) - 1e-9), 0, kSincCutoffs - 1);
            g.sincPhases = getSincTable() + cutoff * kSincBlockFloats;
        }
    }
}

// The chosen level's buffer, and the position, steps and length on it.
void bindLevel (GrainStart& s) noexcept
{
    auto& g = s.g;
    const auto& req = s.req;
    const auto& source = s.source;
    const int count = s.count;
    s.scale = std::exp2 ((double) s.level);
    const double scale = s.scale;
    const juce::AudioBuffer<float>* buffer = count >= 1 ? source.levels[s.level] : nullptr;
    if (buffer != nullptr)
    {
        g.levelBuffer = buffer;
        g.levelSamples = buffer->getNumSamples();
        g.numChannels = buffer->getNumChannels();
        g.levelLength = (double) g.levelSamples;
        // Together with the lower limit of 1 in placeStart, this keeps one sample before and two
        // after the read cell inside the buffer.
        g.levelLastSafe = g.levelLength - 3.0;
        // The grain borrows these pointers from the source's buffer, so that buffer must not be
        // freed or resized while the grain reads it.
        g.channels = buffer->getArrayOfReadPointers();
        g.channelGain = g.numChannels > 0 ? 1.0f / (float) g.numChannels : 0.0f;
    }
    else
    {
        g.levelLastSafe = -3.0;
    }

    g.position = s.startPosition / scale;
    // From here on steps are in samples of the chosen level: a source step of 3 on level 1 becomes
    // 1.5.
    g.step = g.stepStart = s.startStep / scale;
    g.stepEnd = s.endStep / scale;

    g.hasStartFraction = req.startFraction >= 0.0f;
    s.startFraction = 0.0;
    if (g.hasStartFraction)
    {
        s.startFraction = std::min ((double) req.startFraction, 1.0);
        if (s.startFraction > 0.0)
            g.position += g.step * s.startFraction;
    }

    g.length = std::max (1, s.requestedLength);
    g.age = 0;

    // Without the kernel, a grain that still skips samples on its level gets a smoothing
    // coefficient that falls as the step grows; a step of 2 gives about 0.757.
    if (s.peak / scale > 1.0 && ! g.sinc)
        g.filterCoeff = (float) (1.0 - std::exp (-2.827433466911316 * scale / s.peak));
    g.filterState = 0.0f;

    // Normalised by level 0 whichever level is read, because the start position is in level 0
    // samples.
    const double level0Length =
        (count >= 1 && source.levels[0] != nullptr) ? (double) source.levels[0]->getNumSamples() : g.levelLength;
    g.startPositionNorm = level0Length > 0.0 ? (float) (s.startPosition / level0Length) : 0.0f;
}

void copyRequest (Grain& g, const core::GrainParams& req) noexcept
{
    g.windowShape = req.windowShape;
    g.windowTable = req.windowTable;
    g.windowShapeParam = req.windowShapeParam;
    if (req.windowModifiers.isActive())
    {
        g.windowModifiers = req.windowModifiers;
        g.hasWindowModifiers = true;
    }
    g.amplitude = req.amplitude;
    g.meterScale = req.meterScale;
    g.loop = req.loop;
    g.altBus = req.altBus;
    g.feedbackSource = req.feedbackSource;
    g.routeTag = req.routeTag;
    g.pitchRatio = req.pitchRatio;
    g.pitchOffsetSemitones = req.pitchOffsetSemitones;
    g.pitchSemitones = req.pitchSemitones;
    g.hasPitchInfo = req.hasPitchInfo;
    g.noteSemitones = req.noteSemitones;
    g.chordNote = req.chordNote;
    // The base that matchLiveLoudness divides out when it first sets a compensation.
    g.levelCompensation = 1.0f;
    g.sourceLevel = 0.0f;

    g.pan = std::clamp (req.pan, -1.0f, 1.0f);
    // Equal-power panning: the angle runs from 0 to a quarter turn, so the squared gains add up to
    // 1 and the centre gives about 0.707 on both sides.
    const float theta = (g.pan + 1.0f) * 0.7853982f;
    g.gainLeft = std::cos (theta);
    g.gainRight = std::sin (theta);
}

// The start inside the level's safe range (or wrapped onto a looping one).
void placeStart (Grain& g) noexcept
{
    g.active = g.levelLength > 1.0 && g.numChannels > 0;
    if (! g.active)
        return;
    if (! g.loop)
    {
        // One step of margin on the side the grain moves towards. A level of 1000 samples and a
        // step of 2 allow starts from 1 to 995; if the level is too short for both limits, the
        // lower one wins.
        const double m = std::max ({ std::abs (g.stepStart), std::abs (g.stepEnd), 1.0 });
        const double low = 1.0 + (g.step < 0.0 ? m : 0.0);
        const double high = g.levelLastSafe - (g.step > 0.0 ? m : 0.0);
        g.position = g.position < low ? low : std::min (std::max (high, low), g.position);
    }
    else
    {
        g.position -= std::floor (g.position / g.levelLength) * g.levelLength;
        // Wrapping a tiny negative position can round to exactly the level's length, which would
        // be one past the last sample.
        if (g.position >= g.levelLength)
            g.position -= g.levelLength;
        if (g.position < 0.0)
            g.position = 0.0;
    }
}

// A grain that would read off the level moves back, or is shortened to fit.
void fitIntoLevel (Grain& g, double widen) noexcept
{
    if (! (g.active && ! g.loop))
        return;
    // Takes the larger step as if it lasted for the whole grain, so a glide can cover less than
    // the room reserved here but not more.
    const double larger = std::abs (g.stepStart) >= std::abs (g.stepEnd) ? g.stepStart : g.stepEnd;
    const double q = widen * larger;
    if (q == 0.0)
        return;
    const double dq = std::abs (q);
    auto room = [&] { return q > 0.0 ? g.levelLastSafe - g.position : g.position - 1.0; };
    double k = room() / dq;
    if (k < (double) g.length)
    {
        // Moves the start back by the missing distance. With step 2, position 900, length 100 and
        // a last safe position of 997 there is room for 48.5 steps, so the start moves by 103 to
        // 797 and the full length fits.
        const double shift = dq * ((double) g.length - std::max (k, 0.0));
        if (q > 0.0)
            g.position = std::max (g.position - shift, 1.0);
        else
            g.position = std::min (g.position + shift, g.levelLastSafe);
        // The shift stops at the far limit, so the room is measured again: the length drops to the
        // whole steps that fit, and a grain without room for one step is switched off.
        k = room() / dq;
        if (k >= 1.0)
            g.length = (int32_t) std::min (std::max (std::floor (k), 1.0), (double) g.length);
        else
            g.active = false;
    }
}

// Must follow fitIntoLevel, which may shorten the grain. Normally the phase runs from 0 to exactly
// 1, so 5 samples step by 0.25. With a start fraction, 4 samples and a fraction of 0.5 give 0.125,
// 0.375, 0.625 and 0.875.
void setWindowPhase (Grain& g, double startFraction) noexcept
{
    g.phaseStep = g.length > 1 ? 1.0f / (float) (g.length - 1) : 1.0f;
    g.phaseStart = 0.0f;
    if (g.hasStartFraction && g.length > 1)
    {
        g.phaseStep = 1.0f / (float) g.length;
        g.phaseStart = (float) startFraction / (float) g.length;
    }
}

// The window's knee: a fixed attack length, or the request's knee points.
void setKnee (Grain& g, const core::GrainParams& req) noexcept
{
    g.knee = false;
    g.attackKnee = false;
    g.kneeY = 0.5f;
    // The length test keeps the knee below half the grain, so neither slope divides by zero. An
    // attack of 100 in 1001 samples puts kneeX at 0.1, with slopes of 5 and about 0.556.
    if (req.attackSamples > 0 && (int64_t) g.length > 2 * (int64_t) req.attackSamples + 1)
    {
        g.knee = true;
        g.kneeX = (float) req.attackSamples * g.phaseStep;
        g.kneeLowSlope = 0.5f / g.kneeX;
        g.kneeHighSlope = 0.5f / (1.0f - g.kneeX);
        g.kneeY = 0.5f;
    }
    else if (req.kneeX > 0.0f && req.kneeX < 1.0f && req.kneeY > 0.0f && req.kneeY < 1.0f
             && (req.kneeX != req.kneeY || (req.attackKneeX > 0.0f && req.attackKneeX != req.attackKneeY))
             && g.length > 2 && req.windowShape != 8)
    {
        g.knee = true;
        g.kneeX = req.kneeX;
        g.kneeY = req.kneeY;
        g.kneeLowSlope = req.kneeY / req.kneeX;
        g.kneeHighSlope = (1.0f - req.kneeY) / (1.0f - req.kneeX);
        if (req.attackKneeX > 0.0f && req.attackKneeX < req.kneeX && req.attackKneeY > 0.0f
            && req.attackKneeY < req.kneeY)
        {
            g.attackKnee = true;
            g.attackKneeX = req.attackKneeX;
            g.attackKneeY = req.attackKneeY;
            g.attackKneeSlope = req.attackKneeY / req.attackKneeX;
            // The lower segment now starts at the attack knee, so its slope is taken from there:
            // attack (0.1, 0.4) and knee (0.5, 0.8) give slopes 4 and then 1.
            g.kneeLowSlope = (req.kneeY - req.attackKneeY) / (req.kneeX - req.attackKneeX);
        }
    }
}

// A grain at a whole step reads with weights fixed for its whole life.
void chooseInterpolation (Grain& g) noexcept
{
    if (g.sinc)
    {
        g.interpolation = core::GrainInterpolation::Sinc;
        g.fixedWeights = false;
    }
    else if (! g.glide && ! g.ring && (g.step == 1.0 || g.step == -1.0 || g.step == 0.0))
    {
        double i = std::floor (g.position);
        float t = (float) (g.position - i);
        // A fraction just under 1 can round up to 1 as a float; the read then moves to the next
        // sample, wrapped on a loop.
        if (t >= 1.0f)
        {
            i += 1.0;
            t = 0.0f;
            if (g.loop && i >= (double) g.levelSamples)
                i -= (double) g.levelSamples;
        }
        // Rebuilt from the rounded fraction so that the position, the index and the weights agree.
        g.position = i + (double) t;
        fixedCubicWeights (t, g.weights);
        g.readIndex = g.active ? (int32_t) i : 0;
        g.readIndexStep = (int32_t) g.step;
        g.fixedWeights = true;
        g.interpolation = core::GrainInterpolation::FixedCubic;
    }
    else
    {
        g.interpolation = core::GrainInterpolation::Cubic;
        g.fixedWeights = false;
    }
    g.filterBypass = g.filterCoeff == 1.0f;
    g.safeRun = 0;
}

void setRipple (Grain& g, const core::GrainParams& req) noexcept
{
    g.ripple = false;
    g.rippleGain = 1.0f;
    if (! (req.ripple && g.length > 2))
        return;
    // Remembers whether the plain fast path was allowed before turning it off, so this must run
    // after startGrain has set monoFastPath.
    g.rippleFastPath = g.monoFastPath;
    g.monoFastPath = false;
    g.ripple = true;
    g.rippleDrift = req.rippleDrift;
    g.rippleOffset = req.rippleOffset;
    g.rippleDepth = req.rippleDepth;
    g.ripplePhase = req.ripplePhase;
    g.ripplePhaseStep = req.ripplePhaseStep;
    g.noisePosition = std::isfinite (req.noisePosition) ? req.noisePosition : 0.0;
    // a noise coordinate that jumps without bound would never settle on a cell
    g.noiseStep = std::isfinite (req.noiseStep) ? req.noiseStep : 0.0;
    g.noiseSeed = req.noiseSeed;
    g.rippleSteps = std::max (0, req.rippleSteps);
    g.stepFadeIn = std::max (1, req.stepFadeIn);
    g.stepFadeOut = std::max (1, req.stepFadeOut);
    // Sine and cosine of the phase and of one step are what the angle-sum formulas need to advance
    // the wave sample by sample.
    g.rippleStepSin = std::sin (g.ripplePhaseStep);
    g.rippleStepCos = std::cos (g.ripplePhaseStep);
    g.rippleSin = std::sin (g.ripplePhase);
    g.rippleCos = std::cos (g.ripplePhase);
    g.noiseCell = cellOf (g.noisePosition);
    g.noiseFraction = g.noisePosition - (double) g.noiseCell;
    // The lattice values on both sides of the current position are stored with the cell, ready for
    // interpolation.
    g.noiseValue0 = rippleNoiseLattice (g.noiseSeed, g.noiseCell);
    g.noiseValue1 = rippleNoiseLattice (g.noiseSeed, g.noiseCell + 1);
    g.stepLength = g.rippleSteps > 0 ? (double) g.length / (double) g.rippleSteps : 0.0;
    g.nextStepAge = 0;
    g.stepValue = 0.0f;
    // Comes last because it reads the ripple through the fields set above, stepLength among them.
    g.rippleGain = rippleCompensation (g, req);
    g.amplitude *= g.rippleGain;
}

void setDelayedFade (Grain& g, const core::GrainParams& req) noexcept
{
    // A fade that would begin at or after the grain's end is dropped, and -1 marks that there is
    // none.
    if (req.fadeStart >= 0 && req.fadeLength > 0 && req.fadeStart < g.length)
    {
        g.fadeStart = req.fadeStart;
        g.fadeRate = 1.0f / (float) req.fadeLength;
        g.monoFastPath = false;
        g.rippleFastPath = false;
    }
    else
    {
        g.fadeStart = -1;
        g.fadeRate = 0.0f;
    }
}

// At most one fast path: plain, ripple without knee, knee without ripple.
void chooseFastPath (Grain& g) noexcept
{
    if (! g.knee)
        return;
    if (g.monoFastPath)
    {
        g.kneeFastPath = true;
        g.monoFastPath = false;
    }
    else
    {
        // A knee combined with a ripple, or with any other feature that rules out the plain path,
        // leaves no fast path on.
        g.rippleFastPath = false;
    }
}
} // namespace

void startGrain (Grain& g, const core::SourceLevels& source, double sourceRate, double outputRate, double startPosition,
                 int32_t requestedLength, const core::GrainParams& req) noexcept
{
    // Clears whatever the slot's previous grain left behind; the steps set many fields only under
    // a condition and rely on the defaults for the rest.
    g = Grain {};
    g.sourceGeneration = source.generation;
    g.fxLane = 255;
    GrainStart s { g, source, req };
    s.startPosition = startPosition;
    s.requestedLength = requestedLength;
    s.rate = outputRate > 0.0 ? sourceRate / outputRate : 1.0;
    setSteps (s);
    setVibrato (s);
    // The greatest speed the grain can reach, which decides the level and the filtering.
    s.peak = std::max (std::abs (s.startStep), std::abs (s.endStep)) * s.widen;

    // A step, vibrato or start that is not a number could never be bounded.
    if (! std::isfinite (s.peak) || ! std::isfinite (startPosition)
        || (g.ring && ! (std::isfinite (g.ringCoeff) && std::isfinite (g.ringSin) && std::isfinite (g.ringCos))))
        return;

    chooseLevel (s);
    bindLevel (s);
    copyRequest (g, req);
    placeStart (g);
    fitIntoLevel (g, s.widen);
    setWindowPhase (g, s.startFraction);
    setKnee (g, req);
    chooseInterpolation (g);
    g.monoFastPath = ! g.loop && ! g.glide && ! g.ring && g.numChannels == 1 && g.windowTable != nullptr;
    g.rippleFastPath = false;
    g.kneeFastPath = false;
    setRipple (g, req);

    // Offset and slope are accepted as a pair: if either is not finite, both become 0.
    const bool line = std::isfinite (req.sourceOffset) && std::isfinite (req.sourceSlope);
    g.sourceOffset = line ? req.sourceOffset : 0.0f;
    g.sourceSlope = line ? req.sourceSlope : 0.0f;
    setDelayedFade (g, req);
    chooseFastPath (g);
}

// Returns the first inactive slot, or else takes over the grain whose window is lowest at its
// current age, with ties going to the earlier slot. Amplitude plays no part in the choice. The
// result is null for an empty pool, or if no window value compares below the limit, as with NaN.
Grain* findFreeGrain (Grain* pool, int count) noexcept
{
    if (pool == nullptr || count <= 0)
        return nullptr;
    for (int i = 0; i < count; ++i)
        if (! pool[i].active)
            return &pool[i];

    Grain* quietest = nullptr;
    float lowest = FLT_MAX;
    for (int i = 0; i < count; ++i)
    {
        const float w = pool[i].windowAt (pool[i].age);
        if (w < lowest)
        {
            lowest = w;
            quietest = &pool[i];
        }
    }
    if (quietest != nullptr)
        quietest->active = false;
    return quietest;
}
} // namespace granular
