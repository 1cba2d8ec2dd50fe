/*
 * Feeds the master bus from the mirrored parameters of track 0. Each preparation makes the sample
 * rate usable, reads the settings afresh, sets the master gain to its value at once and only then
 * prepares its own stage: the equaliser, the send reverb or the dynamics. The block call reads the
 * settings again for each block, so a parameter change reaches the bus without a new preparation.
 */
#include "engine/MasterBusPrepare.h"

#include "effects/MasterBus.h"
#include "engine/GranularEngine.h"
#include "engine/ParameterMirror.h"

#include <cmath>

namespace granular::fx
{
namespace
{
// The master values every track's mirror carries; the bus reads track 0's.
MasterBus::Settings readSettings (const GranularEngine& engine) noexcept
{
    MasterBus::Settings s;
    auto read = [&engine] (int slot) { return engine.readMirror (0, slot); };
    s.gainDb = read (slot::masterGainDb);
    s.eqLowDb = read (slot::masterEqLowDb);
    s.eqMidDb = read (slot::masterEqMidDb);
    s.eqMidHz = read (slot::masterEqMidHz);
    s.eqMidQ = read (slot::masterEqMidQ);
    s.eqHighDb = read (slot::masterEqHighDb);
    s.width = read (slot::masterWidth);
    s.lowCutHz = read (slot::masterLowCutHz);
    s.busReverbSize = read (slot::busReverbSize);
    s.busReverbDamping = read (slot::busReverbDamping);
    s.drive = read (slot::masterDrive);
    s.glue = read (slot::masterGlue);
    s.releaseMs = read (slot::masterCompReleaseMs);
    // The four sends are read by offset, so their slots must follow on from busSend1Db without a
    // gap.
    for (int t = 0; t < 4; ++t)
        s.sendDb[t] = read (slot::busSend1Db + t);
    return s;
}

// A zero, negative, infinite or NaN rate becomes 48000, so what is derived from it stays finite
// and positive.
double usableRate (double fs) noexcept { return std::isfinite (fs) && fs > 0.0 ? fs : 48000.0; }

// Every master preparation starts from the current master gain, without a ramp.
void jumpToMasterGain (GranularEngine& engine, const MasterBus::Settings& s, double fs) noexcept
{
    auto& gain = engine.masterBus.masterGain;
    // The ramp length is 20 ms, 960 steps at 48000 Hz; it is set before the jump, which itself
    // takes no ramp.
    gain.stepsToTarget = (int) std::floor (0.02 * fs);
    gain.jump (MasterBus::gainFor (s.gainDb));
}
} // namespace

void prepareMasterEq (GranularEngine& engine, double sampleRate)
{
    const double fs = usableRate (sampleRate);
    const auto s = readSettings (engine);
    jumpToMasterGain (engine, s, fs);
    engine.masterBus.setSubsonic (fs);
    engine.masterBus.prepareEqState (fs, s);
}

void prepareMasterBusReverb (GranularEngine& engine, double sampleRate, int size)
{
    const double fs = usableRate (sampleRate);
    const auto s = readSettings (engine);
    jumpToMasterGain (engine, s, fs);
    engine.masterBus.prepareBusReverbState (fs, size, s);
}

void prepareMasterDynamics (GranularEngine& engine, double sampleRate)
{
    const double fs = usableRate (sampleRate);
    const auto s = readSettings (engine);
    jumpToMasterGain (engine, s, fs);
    engine.masterBus.prepareDynamicsState (fs, s);
}

void processMasterBus (GranularEngine& engine, juce::AudioBuffer<float>& output, int n) noexcept
{
    n = juce::jmin (n, output.getNumSamples());
    if (n <= 0 || output.getNumChannels() < 1)
        return;
    // A mono output passes null as its second channel and a count of 1; channels past the second
    // are left as they are.
    float* channels[2] = { output.getWritePointer (0),
                           output.getNumChannels() > 1 ? output.getWritePointer (1) : nullptr };
    const int numChannels = juce::jmin (2, output.getNumChannels());
    if (engine.masterBus.processBlock (channels, numChannels, n, readSettings (engine)))
        engine.resetEngine(); // persistent non-finite output: the engine starts clean
}
} // namespace granular::fx
