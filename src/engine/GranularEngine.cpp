#include "engine/GranularEngine.h"

#include "engine/ParameterMirror.h"
#include "engine/Transport.h"

namespace granular
{
GranularEngine::GranularEngine() : mirrors(std::make_unique<ParameterMirror[]>(numTracks)) {}

GranularEngine::~GranularEngine()
{
    const juce::ScopedLock lock(engineLock);
    stopRenderHelpers();
}

void GranularEngine::prepare(double newSampleRate, int maximumBlockSize, int channels)
{
    hostSampleRate = newSampleRate;
    sampleRate = newSampleRate > 0.0 ? newSampleRate : 44100.0;
    stopRenderHelpers();
    maxBlockSize = maximumBlockSize;

    clearEngineFilterStates();
    fx::MasterBus::prepareEq(*this, sampleRate);
    fx::MasterBus::prepareBusReverb(*this, sampleRate, maximumBlockSize);
    fx::MasterBus::prepareDynamics(*this, sampleRate);

    const int outputChannels = juce::jmax(1, channels);
    const int outputSamples = juce::jmax(1, maximumBlockSize);
    for (auto& output : trackOutputs)
        if (output.getNumChannels() != outputChannels || output.getNumSamples() != outputSamples)
            output.setSize(outputChannels, outputSamples);

    startRenderHelpers();
}

void GranularEngine::resetEngine() noexcept
{
    for (auto& output : trackOutputs)
        output.clear();
    inputLevel.store(0.0f, std::memory_order_relaxed);
    clearEngineFilterStates();
    // Same sizes as the preparation, so nothing is reallocated.
    fx::MasterBus::prepareEq(*this, sampleRate);
    fx::MasterBus::prepareBusReverb(*this, sampleRate, maxBlockSize);
    fx::MasterBus::prepareDynamics(*this, sampleRate);
}

void GranularEngine::clearEngineFilterStates() noexcept {}

void GranularEngine::onTransportStart() noexcept {}

void GranularEngine::updateTransport(TransportResult& result, const TransportInfo& info) noexcept
{
    result = {};
    result.active = info.tempoSync;
    result.following = info.following;
}

void GranularEngine::captureLiveInput(int, const juce::AudioBuffer<float>&, int, int, float, float, bool,
                                      bool) noexcept
{
}

void GranularEngine::renderEngineBlock(juce::AudioBuffer<float>& output, int numSamples) noexcept
{
    output.clear(0, juce::jmin(numSamples, output.getNumSamples()));
}

void GranularEngine::startRenderHelpers()
{
    // Small blocks render faster on the audio thread alone.
    runningHelperCount = maxBlockSize >= 256 ? requestedHelperCount : 0;
    ++helperStartCount;
}

void GranularEngine::stopRenderHelpers()
{
    runningHelperCount = 0;
}

GranularEngine::ParameterMirror& GranularEngine::parameterMirror(int track) noexcept
{
    return mirrors[(size_t) juce::jlimit(0, numTracks - 1, track)];
}

const GranularEngine::ParameterMirror& GranularEngine::parameterMirror(int track) const noexcept
{
    return mirrors[(size_t) juce::jlimit(0, numTracks - 1, track)];
}

float GranularEngine::readMirror(int track, int slot) const noexcept
{
    if (track < 0 || track >= numTracks || slot < 0 || slot >= mirrorSlotCount)
        return 0.0f;
    return mirrors[(size_t) track].readFloat(slot);
}

void GranularEngine::exchangeMirror(int track, int slot, float value) noexcept
{
    if (track < 0 || track >= numTracks || slot < 0 || slot >= mirrorSlotCount)
        return;
    mirrors[(size_t) track].exchangeValue(slot, value);
}

float GranularEngine::publishedSourceValue(int track, int source) const noexcept
{
    if (track < 0 || track >= numTracks || source < 0 || source >= numModSources)
        return 0.0f;
    return publishedSources[(size_t) track][(size_t) source].load(std::memory_order_relaxed);
}

void GranularEngine::publishSourceValue(int track, int source, float value) noexcept
{
    if (track >= 0 && track < numTracks && source >= 0 && source < numModSources)
        publishedSources[(size_t) track][(size_t) source].store(value, std::memory_order_relaxed);
}

void GranularEngine::markParametersReplaced(int track) noexcept
{
    if (track >= 0 && track < numTracks)
        trackRequests[(size_t) track].parametersReplaced = true;
}

void GranularEngine::markJumpPending(int track, double position, std::uint64_t analysisId) noexcept
{
    if (track < 0 || track >= numTracks)
        return;
    auto& requests = trackRequests[(size_t) track];
    requests.jumpPending = true;
    requests.jumpPosition = position;
    requests.jumpSampleId = analysisId;
}

void GranularEngine::raiseLiveRecordReset(int track) noexcept
{
    if (track >= 0 && track < numTracks)
        trackRequests[(size_t) track].liveRecordReset = true;
}
} // namespace granular
