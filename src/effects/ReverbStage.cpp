/*
 * Runs the reverb for one chunk at a time: process sets the ramp targets, decides whether an
 * engine must run, is ringing out or can rest, and then sends the samples through mixSample, which
 * fades, mixes and writes back in place. The engine is called sample by sample, or, for a settled
 * plate, rendered ahead in blocks. A type change fades the wet signal to silence, resets and
 * configures the new engine there, and fades back up. The applied size, damping and type record
 * what the engine was last given, so coefficients are refreshed only on a difference or along a
 * ramp. prepare must come first.
 */
#include "effects/ReverbStage.h"

#include <algorithm>
#include <cmath>

namespace granular::fx
{
namespace
{
int clampType (int t) noexcept { return std::clamp (t, 0, 4); }
} // namespace

void ReverbTypeSwitch::setType (int t) noexcept
{
    if (t == requestedType)
        return;
    // A request for a third type during the fade-out skips this branch and only replaces
    // requestedType; the fade keeps heading for zero.
    if (switching && t == currentType)
    {
        // back before the switch happened: cancel it, nothing is reset
        requestedType = currentType;
        switching = false;
        fade.setTargetValue (1.0f);
        return;
    }
    requestedType = t;
    switching = true;
    fade.setTargetValue (0.0f);
}

float ReverbTypeSwitch::advance (ReverbStage& stage, bool trackWarm) noexcept
{
    const float v = fade.getNextValue();
    // The swap waits until the fade has finished and is practically silent, so clearing the engine
    // cannot be heard as a click in its output.
    if (switching && ! fade.isSmoothing() && v <= 0.0005f)
    {
        // The new engine's input then rises from zero over 30 ms instead of starting in the middle
        // of a sound.
        if (trackWarm)
            stage.inputFade = 0.0f;
        stage.shimmer.reset();
        const int t = clampType (requestedType);
        const float size = stage.size.getCurrentValue();
        const float damping = stage.damping.getCurrentValue();
        if (t == 0)
        {
            stage.plate.reset();
            stage.plate.setSizeDamping (size, damping);
        }
        else if (t == 1)
        {
            stage.spring.reset();
            stage.spring.setSizeDamping (size, damping);
        }
        else
        {
            const int room = ReverbStage::roomFor (t);
            // Types 2, 3 and 4 share one network, so its lengths are changed only when the room
            // really differs. The reset below follows in either case, since the network may hold
            // an old tail.
            if (room != stage.network.room)
            {
                stage.network.room = room;
                stage.network.setRoomLengths();
            }
            stage.network.reset();
            stage.network.setSizeDamping (size, damping);
        }
        // Recording what was just applied keeps process from setting the same coefficients again
        // on the next chunk.
        stage.appliedSize = size;
        stage.appliedDamping = damping;
        stage.appliedType = t;
        currentType = t;
        switching = false;
        fade.setTargetValue (1.0f);
    }
    return v;
}

// Types 0 and 1 also give room 2, so while they are selected in prepare or reset the network is
// already laid out for type 4.
int ReverbStage::roomFor (int type) noexcept
{
    if (type == 2)
        return 0;
    if (type == 3)
        return 1;
    return 2;
}

void ReverbStage::prepare (double fs, const ReverbSettings& settings)
{
    sampleRate = fs > 0.0 ? fs : 44100.0;
    const int type = clampType (settings.type);
    size.reset ((int) std::floor (0.25 * sampleRate));
    size.setCurrentAndTargetValue (clamp01 (settings.size));
    damping.reset ((int) std::floor (0.25 * sampleRate));
    damping.setCurrentAndTargetValue (clamp01 (settings.damping));
    mix.length = (int) std::floor (0.02 * sampleRate);
    inputFade = 1.0f;
    // The input fade lasts 30 ms: 1440 steps of 1/1440 at 48000.
    inputFadeStep = (float) (1.0 / std::max (1.0, 0.03 * sampleRate));

    plate.inputFilterOn = true;
    plate.prepare (sampleRate);
    spring.prepare (sampleRate);
    shimmer.prepare (sampleRate);
    network.room = roomFor (type);
    network.prepare (sampleRate);

    // 30 ms as the single-precision 0.03 gives it: one sample short of
    // 0.03 x rate at the usual rates.
    typeSwitch.fade.reset ((int) std::floor ((double) 0.03f * sampleRate));
    typeSwitch.fade.setCurrentAndTargetValue (1.0f);
    typeSwitch.currentType = typeSwitch.requestedType = type;
    typeSwitch.switching = false;

    coefficientCountdown = 0;
    // No clamped size or damping and no valid type equals -1, so the next chunk that runs has to
    // apply its coefficients.
    appliedSize = appliedDamping = -1.0f;
    appliedType = -1;
    tailCountdown = 0;
    tailRunning = false;
    wasActive = false;
}

// Clears all engines, not just the selected one, so no old tail is left to return after a later
// type change.
void ReverbStage::clearEngines() noexcept
{
    plate.reset();
    spring.reset();
    network.reset();
    shimmer.reset();
}

void ReverbStage::selectRoom (int type) noexcept
{
    const int room = roomFor (type);
    if (room != network.room)
    {
        network.room = room;
        network.setRoomLengths();
        network.reset();
    }
}

// The size and damping ramps are not touched here; with wasActive false, the next process call
// jumps them to their targets.
void ReverbStage::reset (const ReverbSettings& settings) noexcept
{
    const int type = clampType (settings.type);
    clearEngines();
    selectRoom (type);
    typeSwitch.currentType = typeSwitch.requestedType = type;
    typeSwitch.switching = false;
    typeSwitch.fade.setCurrentAndTargetValue (1.0f);
    inputFade = 1.0f;
    coefficientCountdown = 0;
    appliedType = -1;
    tailCountdown = 0;
    tailRunning = false;
    wasActive = false;
}

void ReverbStage::applySizeDamping (int type) noexcept
{
    const float s = size.getCurrentValue();
    const float d = damping.getCurrentValue();
    if (type == 0)
        plate.setSizeDamping (s, d);
    else if (type == 1)
        spring.setSizeDamping (s, d);
    else
        network.setSizeDamping (s, d);
    appliedSize = s;
    appliedDamping = d;
    appliedType = type;
}

bool ReverbStage::engineActive() const noexcept
{
    switch (typeSwitch.currentType)
    {
        case 0: return plate.isActive();
        case 1: return spring.isActive();
        default: return network.isActive();
    }
}

StereoFrame ReverbStage::runEngine (int type, float left, float right) noexcept
{
    if (type == 0)
        return plate.process (left, right);
    if (type == 1)
        return spring.process (left, right);
    return network.process (left, right);
}

void ReverbStage::process (const ReverbSettings& settings, const ReverbChunk& chunk) noexcept
{
    const int n = chunk.n;
    typeSwitch.setType (clampType (settings.type));
    size.setTargetValue (clamp01 (settings.size));
    damping.setTargetValue (clamp01 (settings.damping));
    const float s = clamp01 (settings.shimmer);
    const int k = std::clamp (settings.shift, 0, 3);
    shimmer.setShift (k);

    // The send counts only if both sides exist and reach the end of the chain, because mixSample
    // reads it at offset + i without a bounds test.
    const bool sendLive = chunk.sendHold >= 1 && chunk.sendLeft != nullptr && chunk.sendRight != nullptr
                          && chunk.sendLength >= chunk.chainEnd;
    const bool holdOn = settings.hold > 0.5f;
    // Every engine gets the hold flag, so a type switch during a hold finds the new engine already
    // holding.
    plate.hold = spring.hold = network.hold = holdOn;

    const bool needed = mix.getTargetValue() > 0.001f || mix.getCurrentValue() > 0.001f || mix.isSmoothing()
                        || typeSwitch.switching || sendLive || holdOn || engineActive();
    if (needed)
    {
        // The countdown is refilled to 8 seconds while the reverb is needed, 384000 samples at
        // 48000, so the tail is timed from the last chunk that needed it.
        tailCountdown = (int) (8.0 * sampleRate);
        tailRunning = false;
    }
    else if (tailCountdown >= 1)
    {
        // With 100 samples left and a chunk of 512 this reaches 0, and the chunk is already
        // treated as idle below.
        tailCountdown = std::max (0, tailCountdown - n);
        tailRunning = tailCountdown >= 1;
    }
    else
        tailRunning = false;
    const bool runs = needed || tailCountdown >= 1;

    // On stopping or starting there is no sounding tail to protect, so the ramps jump to their
    // targets instead of gliding from old values.
    if (! runs || ! wasActive)
    {
        size.setCurrentAndTargetValue (size.getTargetValue());
        damping.setCurrentAndTargetValue (damping.getTargetValue());
        coefficientCountdown = 0;
    }

    if (! runs)
    {
        mix.skip (std::max (0, n));
        // The engines are cleared once, in the first idle chunk; later idle chunks only move the
        // mix ramp on.
        if (wasActive)
        {
            clearEngines();
            appliedType = -1;
        }
        wasActive = false;
        return;
    }

    if (size.getCurrentValue() != appliedSize || damping.getCurrentValue() != appliedDamping
        || typeSwitch.currentType != appliedType)
        applySizeDamping (typeSwitch.currentType);

    if (wasActive || n < 1 || ! chunk.trackWarm)
    {
        wasActive = true;
        if (n < 1)
            return;
    }
    else
    {
        // back from silence after warm-up: fade the input in when sound is
        // already flowing
        float peak = 0.0f;
        // Looks at no more than the first four samples of each channel to tell whether the chunk
        // begins in the middle of a sound.
        for (int c = 0; c < chunk.numChannels; ++c)
            for (int i = 0; i < std::min (4, n); ++i)
                peak = std::max (peak, std::abs (chunk.channels[c][i]));
        inputFade = (peak > 0.0001f || sendLive) ? 0.0f : 1.0f;
        wasActive = true;
    }

    ChunkContext context;
    context.L = chunk.channels[0];
    // For mono both pointers name the same buffer; the stereo flag keeps mixSample from mixing
    // into it twice.
    context.R = chunk.numChannels > 1 ? chunk.channels[1] : chunk.channels[0];
    context.stereo = chunk.numChannels > 1;
    context.sendL = chunk.sendLeft;
    context.sendR = chunk.sendRight;
    context.offset = chunk.chunkStart;
    context.sendLive = sendLive;
    context.trackWarm = chunk.trackWarm;
    context.shimmerAmount = s;
    context.shift = k;

    // Without a pending type switch the engine stays the same for the chunk.
    if (! typeSwitch.switching && typeSwitch.currentType == 0 && plate.inputFilterOn && plate.aheadSpan >= 1)
        processPlateAhead (context, n);
    else
        processSamples (context, n);
}

// Called once per sample; returns true on every 32nd call while a ramp moves. The ramps jump 32
// samples at once, so a 12000-sample ramp gives 375 updates. The countdown runs out even after the
// ramps stop, so a new target cannot trigger an update before the samples already skipped have
// passed.
bool ReverbStage::coefficientsDue() noexcept
{
    if (! (size.isSmoothing() || damping.isSmoothing() || coefficientCountdown >= 1))
        return false;
    bool due = false;
    if (coefficientCountdown == 0)
    {
        coefficientCountdown = 32;
        size.skip (32);
        damping.skip (32);
        due = true;
    }
    --coefficientCountdown;
    return due;
}

template<typename Engine>
void ReverbStage::mixSample (const ChunkContext& c, int i, Engine&& engine) noexcept
{
    // The fade must advance before the type and inputFade are read, because this call may switch
    // engines and set inputFade to zero for this very sample.
    const float g = typeSwitch.advance (*this, c.trackWarm);
    const int type = typeSwitch.currentType;

    const float m = mix.getNextValue();
    float shape = 1.0f;
    if (g < 1.0f)
    {
        // A squared sine gives the fade a smooth start and end: 0 stays 0, 0.5 gives 0.5 and 1
        // gives 1.
        const float a = std::sin (1.5707964f * g);
        shape = a * a;
    }
    const float w = clamp01 (m * shape);
    if (w != lawInput) // the equal-power pair only changes while the mix or the fade moves
    {
        lawInput = w;
        lawDry = std::sqrt (1.0f - w);
        lawWet = std::sqrt (w);
    }
    const float dry = lawDry;
    float wet = lawWet;

    const float f = inputFade;
    if (f < 1.0f)
        inputFade = std::min (1.0f, f + inputFadeStep);
    float inL = f * c.L[i];
    float inR = f * c.R[i];

    if (c.sendLive)
    {
        // The send should come out at full level whatever the mix. It is divided by p here and the
        // engine output is multiplied by p later, while the input keeps its net gain of wet. With
        // wet 0.01, p is 0.05, the input is scaled by 0.2, and 0.2 x 0.05 is 0.01 again. The floor
        // also avoids dividing by zero.
        const float p = std::max (wet, 0.05f);
        inL = (wet / p) * inL + c.sendL[c.offset + i] / p;
        inR = (wet / p) * inR + c.sendR[c.offset + i] / p;
        wet = p;
    }

    const float s = c.shimmerAmount;
    const float shimmerTarget =
        type == 0 ? s * plateShimmerGains[c.shift] : (type == 4 ? s * hallShimmerGains[c.shift] : 0.0f);
    shimmer.setTarget (shimmerTarget);
    // Read once after the target is set, so feeding and processing the shimmer always go together
    // within a sample.
    const bool shimmerOn = shimmer.isActive();
    if (shimmerOn)
        shimmer.feedInput (inL, inR);

    StereoFrame out = engine (type, inL, inR);
    if (shimmerOn)
        shimmer.process (out.left, out.right);
    out.left *= outputGains[type];
    out.right *= outputGains[type];

    c.L[i] = dry * c.L[i] + wet * out.left;
    if (c.stereo)
        c.R[i] = dry * c.R[i] + wet * out.right;
}

// The context is copied to a local so the sample stores cannot alias it and
// force its values to be read again every sample.
void ReverbStage::processSamples (const ChunkContext& shared, int n) noexcept
{
    const ChunkContext context = shared;
    for (int i = 0; i < n; ++i)
    {
        // Coefficients change before the sample is run; renderPlateRun keeps this order by ending
        // its run just before the sample that is due.
        if (coefficientsDue())
            applySizeDamping (typeSwitch.currentType);
        mixSample (context, i, [this] (int type, float left, float right) { return runEngine (type, left, right); });
    }
}

// The coefficients change between runs exactly where the sample-by-sample
// form would change them; only the tank reads them.
void ReverbStage::renderPlateRun (int n, float* left, float* right) noexcept
{
    // Marks the first sample not yet rendered. With 20 calls left on the countdown and both ramps
    // moving, 100 samples split into runs of 20, 32, 32 and 16.
    int from = 0;
    for (int i = 0; i < n; ++i)
    {
        if (! coefficientsDue())
            continue;
        if (i > from)
            plate.renderAhead (i - from, left + from, right + from);
        // Type 0 can be fixed here because process chooses this path only for the plate with no
        // switch pending.
        applySizeDamping (0);
        from = i;
    }
    plate.renderAhead (n - from, left + from, right + from);
}

void ReverbStage::processPlateAhead (const ChunkContext& shared, int n) noexcept
{
    const ChunkContext context = shared;
    float aheadL[PlateReverb::maxAheadSpan], aheadR[PlateReverb::maxAheadSpan];
    float inputL[PlateReverb::maxAheadSpan], inputR[PlateReverb::maxAheadSpan];
    // The caller has checked that aheadSpan is at least 1, without which this loop would not
    // advance. A chunk of 600 with a span of 256 is done as 256, 256 and 88.
    for (int start = 0; start < n; start += plate.aheadSpan)
    {
        const int m = std::min (n - start, plate.aheadSpan);
        renderPlateRun (m, aheadL, aheadR);
        for (int i = 0; i < m; ++i)
            mixSample (context, start + i,
                       [&] (int, float left, float right)
                       {
                           // The engine call only stores its input, after the input fade and send
                           // have been applied, and hands back the output rendered earlier for the
                           // same sample.
                           inputL[i] = left;
                           inputR[i] = right;
                           return StereoFrame { aheadL[i], aheadR[i] };
                       });
        // Must come before the next block is rendered: it supplies the inputs still owed to the
        // pre-delay and brings the pending count back to zero, which keeps each block within the
        // span.
        plate.absorbInputs (inputL, inputR, m);
    }
}
} // namespace granular::fx
