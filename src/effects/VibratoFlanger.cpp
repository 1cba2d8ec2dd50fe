/*
 * Runs two sine-swept delay effects in place on a track's channels, one bending pitch and one
 * mixing a comb-like sweep with feedback. Each unit is prepared first, then processes blocks that
 * move smoothed targets, read a delay tap shared by the channels and write the blend back. The
 * on/off ramp decides between full work and a cheap idle path. Going idle clears the delay line,
 * and coming back starts a hold that both units step through the same helper.
 */
#include "effects/VibratoFlanger.h"

#include "dsp/DspPrimitives.h"

#include <algorithm>
#include <cmath>

namespace granular::fx
{
namespace
{
constexpr double twoPi = 6.283185307179586;

// Clamps that also send NaN to the lower bound.

inline bool vibratoOn (const Vibrato::Settings& s) noexcept { return s.vibratoEnabled > 0.5f; }
// There is no separate switch: a mix at or below 0.001 counts as off.
inline bool flangerOn (const Flanger::Settings& s) noexcept { return limit (s.flangerMix, 0.0f, 1.0f) > 0.001f; }

// A zero, negative or NaN rate fails the comparison and becomes 44100, so the later divisions by
// the rate stay finite.
juce::dsp::ProcessSpec sanitise (const juce::dsp::ProcessSpec& spec)
{
    auto s = spec;
    s.sampleRate = spec.sampleRate > 0.0 ? spec.sampleRate : 44100.0;
    s.maximumBlockSize = std::max<juce::uint32> (1, spec.maximumBlockSize);
    s.numChannels = std::max<juce::uint32> (1, spec.numChannels);
    return s;
}

inline ModulatedDelayLine::Tap clampedTap (const ModulatedDelayLine& line, float samples) noexcept
{
    return line.tapAt (std::clamp (samples, 0.0f, static_cast<float> (line.getMaximumDelayInSamples())));
}

// The shared wet hold: after a stage comes back from silence the wet path stays
// shut while the cleared line fills, then fades in.
inline void holdStep (int& holdSamples, juce::SmoothedValue<float>& onOff, bool enabled) noexcept
{
    // The block start may already have aimed the ramp at 1, so each held sample pins it back to 0.
    // A hold of 960 pins 959 samples, and the fade starts on the 960th.
    if (holdSamples > 0)
    {
        --holdSamples;
        if (holdSamples > 0)
            onOff.setCurrentAndTargetValue (0.0f);
    }
    if (holdSamples == 0 && enabled && onOff.getTargetValue() == 0.0f)
        onOff.setTargetValue (1.0f);
}
} // namespace

float vibratoDepthMs (float cents, float rateHz) noexcept
{
    const float c = limit (cents, 0.0f, 50.0f);
    const float r = rateHz >= 0.05f ? rateHz : 0.05f;
    // A sine sweep of half-width w ms changes the delay by at most 2 pi r w / 1000 per second, and
    // 159.15494 is 1000 / (2 pi). For 50 cents at 5 Hz this gives 31.83 * 0.0293, about 0.93 ms.
    const float w = 159.15494f / r * (std::exp2 (c / 1200.0f) - 1.0f);
    return limit (w, 0.0f, 8.0f);
}

void Vibrato::prepare (const juce::dsp::ProcessSpec& rawSpec, const Settings& settings)
{
    const auto spec = sanitise (rawSpec);
    sampleRate = spec.sampleRate;
    delayLine.setMaximumDelayInSamples (maximumDelay);
    delayLine.prepare (spec);
    preparedChannels = static_cast<int> (spec.numChannels);
    const int ramp = static_cast<int> (std::floor (0.02 * sampleRate));
    swing.reset (ramp);
    onOff.reset (ramp);
    // The rate is limited exactly as in process, so a first block with the same settings finds the
    // target already reached and does not ramp.
    swing.setCurrentAndTargetValue (
        vibratoDepthMs (settings.vibratoDepthMs, limit (settings.vibratoRateHz, 0.05f, 12.0f)));
    onOff.setCurrentAndTargetValue (vibratoOn (settings) ? 1.0f : 0.0f);
    phase = 0.0;
    sine.invalidate();
}

// Only the on/off ramp snaps to its setting; the swing keeps its current value and any ramp in
// progress.
void Vibrato::reset (const Settings& settings) noexcept
{
    delayLine.reset();
    phase = 0.0;
    sine.invalidate();
    onOff.setCurrentAndTargetValue (vibratoOn (settings) ? 1.0f : 0.0f);
}

void Vibrato::process (float* const* channels, int numChannels, int n, const Settings& settings) noexcept
{
    const float rate = limit (settings.vibratoRateHz, 0.05f, 12.0f);
    swing.setTargetValue (vibratoDepthMs (settings.vibratoDepthMs, rate));
    const bool enabled = vibratoOn (settings);
    onOff.setTargetValue (enabled ? 1.0f : 0.0f);

    // Switching off still renders until the fade has ended. After that the swing ramp is only
    // advanced, and the line is cleared once, so old audio cannot return on the next start.
    if (! enabled && onOff.getCurrentValue() <= 0.0001f)
    {
        swing.skip (n);
        if (wasActive)
            delayLine.reset();
        wasActive = false;
        return;
    }

    // The hold applies only when starting from fully shut. After a prepare or reset with the
    // effect enabled the ramp stands at 1, so the wet path is open at once.
    if (! wasActive && onOff.getCurrentValue() == 0.0f)
        holdSamples = static_cast<int> (0.02 * sampleRate);
    wasActive = true;

    // Channels beyond the prepared count are left untouched, that is, dry.
    const int used = std::min (numChannels, preparedChannels);
    const double step = twoPi * rate / sampleRate;
    const float msToSamples = static_cast<float> (0.001 * sampleRate);

    for (int i = 0; i < n; ++i)
    {
        const float s = swing.getNextValue();
        holdStep (holdSamples, onOff, enabled);
        const float m = onOff.getNextValue();
        // The swing is at most 8 ms, so the delay runs from the 0.1 ms floor to 16 ms, which is
        // 3072 samples at 192 kHz and within the 4096 maximum.
        const float d = std::max (0.1f, 8.0f + s * static_cast<float> (sine.next (phase, step).sin));
        const auto tap = clampedTap (delayLine, d * msToSamples);
        for (int c = 0; c < used; ++c)
        {
            const float x = channels[c][i];
            const float y = delayLine.read (c, tap);
            delayLine.push (c, x);
            channels[c][i] = x + m * (y - x);
        }
        phase += step;
        if (phase >= twoPi)
            phase -= twoPi;
    }
}

void Flanger::prepare (const juce::dsp::ProcessSpec& rawSpec, const Settings& settings)
{
    const auto spec = sanitise (rawSpec);
    sampleRate = spec.sampleRate;
    delayLine.setMaximumDelayInSamples (maximumDelay);
    delayLine.prepare (spec);
    preparedChannels = static_cast<int> (spec.numChannels);
    const int ramp = static_cast<int> (std::floor (0.02 * sampleRate));
    for (auto* s : { &depth, &feedback, &mix, &onOff })
        s->reset (ramp);
    depth.setCurrentAndTargetValue (limit (settings.flangerDepthMs, 0.0f, 8.0f));
    feedback.setCurrentAndTargetValue (limit (settings.flangerFeedback, -0.9f, 0.9f));
    mix.setCurrentAndTargetValue (limit (settings.flangerMix, 0.0f, 1.0f));
    onOff.setCurrentAndTargetValue (flangerOn (settings) ? 1.0f : 0.0f);
    phase = 0.0;
    sine.invalidate();
}

void Flanger::reset (const Settings& settings) noexcept
{
    delayLine.reset();
    phase = 0.0;
    sine.invalidate();
    onOff.setCurrentAndTargetValue (flangerOn (settings) ? 1.0f : 0.0f);
}

void Flanger::process (float* const* channels, int numChannels, int n, const Settings& settings) noexcept
{
    depth.setTargetValue (limit (settings.flangerDepthMs, 0.0f, 8.0f));
    feedback.setTargetValue (limit (settings.flangerFeedback, -0.9f, 0.9f));
    mix.setTargetValue (limit (settings.flangerMix, 0.0f, 1.0f));
    // Tests the limited target, not the smoothed mix, so it agrees with flangerOn.
    const bool enabled = mix.getTargetValue() > 0.001f;
    onOff.setTargetValue (enabled ? 1.0f : 0.0f);

    if (! enabled && onOff.getCurrentValue() <= 0.0001f)
    {
        depth.skip (n);
        feedback.skip (n);
        mix.skip (n);
        if (wasActive)
            delayLine.reset();
        wasActive = false;
        return;
    }

    if (! wasActive && onOff.getCurrentValue() == 0.0f)
        holdSamples = static_cast<int> (0.02 * sampleRate);
    wasActive = true;

    const int used = std::min (numChannels, preparedChannels);
    const double step = twoPi * limit (settings.flangerRateHz, 0.02f, 5.0f) / sampleRate;
    const float msToSamples = static_cast<float> (0.001 * sampleRate);

    for (int i = 0; i < n; ++i)
    {
        const float dp = depth.getNextValue();
        const float fb = feedback.getNextValue();
        const float mx = mix.getNextValue();
        holdStep (holdSamples, onOff, enabled);
        const float on = onOff.getNextValue();
        // The sweep runs from 0 to twice the depth, with a floor of 0.05 ms; a 2 ms depth reaches
        // 4 ms.
        const float d = std::max (0.05f, dp * (1.0f + static_cast<float> (sine.next (phase, step).sin)));
        const auto tap = clampedTap (delayLine, d * msToSamples);
        const float u = mx * on;
        // Lifts the level where dry and wet overlap: 1 at either end and 1.455 at u = 0.5, where
        // equal but unrelated signals would otherwise drop to about 0.71.
        const float G = 1.0f + 1.82f * u * (1.0f - u);
        for (int c = 0; c < used; ++c)
        {
            const float x = channels[c][i];
            const float y = delayLine.read (c, tap);
            // The input enters even while the wet path is held, which fills the line. Feedback has
            // gain fb for small signals and stays within 2 in size; it scales with the on/off
            // ramp, so it dies away with the fade.
            delayLine.push (c, x + on * 2.0f * std::tanh (0.5f * fb * y));
            channels[c][i] = G * (x + u * (y - x));
        }
        phase += step;
        if (phase >= twoPi)
            phase -= twoPi;
    }
}
} // namespace granular::fx
