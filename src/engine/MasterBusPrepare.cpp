#include "effects/MasterBus.h"

#include "engine/GranularEngine.h"
#include "engine/ParameterMirror.h"

#include <cmath>

namespace granular::fx
{
void MasterBus::prepareEq(GranularEngine& engine, double sampleRate)
{
    engine.masterBus.sampleRate = sampleRate > 0.0 ? sampleRate : 48000.0;
}

void MasterBus::prepareBusReverb(GranularEngine& engine, double sampleRate, int size)
{
    auto& bus = engine.masterBus;
    bus.sendBus.setSize(2, juce::jmax(1, size), false, true, true);
    bus.sendBus.clear();
    bus.sendCarriesSignal = false;

    // Each send starts at its level, ramping later changes over 20 ms.
    const double rate = sampleRate > 0.0 ? sampleRate : 44100.0;
    for (int t = 0; t < 4; ++t)
    {
        const float dB = engine.readMirror(0, granular::slot::busSend1Db + t);
        const float gain = dB > -59.99f && dB > -100.0f ? std::pow(10.0f, dB * 0.05f) : 0.0f;
        bus.sendGains[t].reset(rate, 0.02);
        bus.sendGains[t].setCurrentAndTargetValue(gain);
    }
}

// Stand-in until the master section lands: the output passes unchanged.
void MasterBus::process(GranularEngine&, juce::AudioBuffer<float>&, int) noexcept {}

void MasterBus::prepareDynamics(GranularEngine& engine, double)
{
    engine.masterBus.lookAheadSamples = 0;
}
} // namespace granular::fx
