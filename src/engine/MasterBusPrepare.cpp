#include "effects/MasterBus.h"

#include "engine/GranularEngine.h"

namespace granular::fx
{
void MasterBus::prepareEq(GranularEngine& engine, double sampleRate)
{
    engine.masterBus.sampleRate = sampleRate > 0.0 ? sampleRate : 48000.0;
}

void MasterBus::prepareBusReverb(GranularEngine& engine, double, int size)
{
    engine.masterBus.sendBus.setSize(2, juce::jmax(1, size), false, true, true);
    engine.masterBus.sendBus.clear();
}

void MasterBus::prepareDynamics(GranularEngine& engine, double)
{
    engine.masterBus.lookAheadSamples = 0;
}
} // namespace granular::fx
