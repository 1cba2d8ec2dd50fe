/*
 * Builds, seeds, prepares and resets the state of a four-track grain engine, and passes other
 * code's requests on to the tracks. Construction makes the track blocks and gives their random
 * generators a start value; prepare then sizes tracks, master effects and output buffers for a
 * device, and resetEngine later returns the same storage to a clean start. The small methods after
 * these check a track number and then read or write one piece of that track's state, often just a
 * flag or value for the render to pick up. The audio rendering itself is done elsewhere.
 */
#include "engine/GranularEngine.h"

#include "engine/MasterBusPrepare.h"
#include "engine/ModulationSources.h"
#include "engine/ParameterMirror.h"
#include "engine/RenderJobs.h"
#include "engine/SourceState.h"
#include "engine/Track.h"
#include "engine/Transport.h"

#include <chrono>
#include <cmath>
#include <random>

namespace granular
{
namespace
{
// Scrambles 64 bits so that nearby inputs give unrelated outputs. Each step can be undone (a
// shifted XOR, or a multiplication by an odd number), so two different inputs never give the same
// result. Zero maps to zero, which is why callers need their own guard against it.
std::uint64_t splitMix64 (std::uint64_t z) noexcept
{
    z ^= z >> 30;
    z *= 0xbf58476d1ce4e5b9ull;
    z ^= z >> 27;
    z *= 0x94d049bb133111ebull;
    z ^= z >> 31;
    return z;
}

} // namespace

// Both opening the device and drawing from it may throw, so this is not noexcept; mixEntropy
// catches the failure.
std::uint32_t GranularEngine::drawSystemEntropy()
{
    std::random_device device;
    return device();
}

std::uint64_t GranularEngine::mixEntropy (std::uint64_t baseSeed, EntropyDraw draw) noexcept
{
    std::uint64_t seed = baseSeed;
    // The system's random device may be missing or fail: the address-and-clock
    // seed then stands on its own.
    try
    {
        // Both draws finish before the seed is touched, so a throw from the second leaves it whole
        // rather than half mixed. The first draw fills the high word: draws of 1 and 2 are XORed
        // in as 0x0000000100000002.
        const std::uint64_t a = draw();
        const std::uint64_t b = draw();
        seed ^= (a << 32) | b;
    }
    catch (...)
    {
    }
    return seed;
}

std::array<GranularEngine::TrackSeeds, GranularEngine::numTracks>
    GranularEngine::trackSeeds (std::uint64_t seed) noexcept
{
    std::array<TrackSeeds, numTracks> seeds {};
    for (int t = 0; t < numTracks; ++t)
    {
        // The odd multiplier gives each track a different input, and splitMix64 keeps different
        // inputs apart, so m differs for every track. Counting from t + 1 keeps track 0 from
        // hashing the bare seed.
        const std::uint64_t m = splitMix64 (seed + (std::uint64_t) (t + 1) * 0x9e3779b97f4a7c15ull);
        std::uint32_t harmony = (std::uint32_t) (m ^ (m >> 32));
        // An xorshift generator that starts at zero stays at zero forever, so a zero word is
        // swapped for a fixed non-zero one. The melody word below gets the same guard with another
        // constant.
        seeds[(size_t) t].harmony = harmony != 0 ? harmony : 0x2545f491u;

        // The melody word comes from the same m through a second mix, so the track's two
        // generators do not start from the same word. The added constant keeps m = 0 from giving x
        // = 0.
        std::uint64_t x = m * 0xd6e8feb86659fd93ull + 0x9e3779b97f4a7c15ull;
        x ^= x >> 32;
        x ^= x >> 29;
        const auto melody = (std::uint32_t) x;
        seeds[(size_t) t].melody = melody != 0 ? melody : 0x6a09e667u;
    }
    return seeds;
}

GranularEngine::GranularEngine()
    : GranularEngine (&GranularEngine::drawSystemEntropy)
{
}

// The track blocks must exist before seedTracks runs, because it writes straight into their
// harmony state.
GranularEngine::GranularEngine (EntropyDraw draw)
{
    tracks.reset (new core::Track[numTracks] { core::Track (0), core::Track (1), core::Track (2), core::Track (3) });
    lastTransport = std::make_unique<TransportInfo>();
    jobTable = std::make_unique<JobTable>();
    seedTracks (draw);
}

core::Track& GranularEngine::track (int index) noexcept { return tracks[(size_t) index]; }

const core::Track& GranularEngine::track (int index) const noexcept { return tracks[(size_t) index]; }

void GranularEngine::seedTracks (EntropyDraw draw) noexcept
{
    // The address separates two engines built on the same clock tick, and the clock separates runs
    // that happen to reuse an address.
    const auto address = (std::uint64_t) reinterpret_cast<std::uintptr_t> (this);
    const auto ticks = (std::uint64_t) std::chrono::steady_clock::now().time_since_epoch().count();
    const auto seeds = trackSeeds (mixEntropy (address ^ ticks, draw));
    for (int t = 0; t < numTracks; ++t)
    {
        tracks[(size_t) t].harmony.walk.rngState = seeds[(size_t) t].harmony;
        tracks[(size_t) t].harmony.melody.rng = seeds[(size_t) t].melody;
    }
}

GranularEngine::~GranularEngine()
{
    {
        // stopRenderHelpers expects engineLock to be held. The helpers are stopped before the
        // output buffers are released, and the inner scope gives the lock back in between.
        const juce::ScopedLock lock (engineLock);
        stopRenderHelpers();
    }
    for (auto& output : trackOutputs)
        output.setSize (0, 0);
}

void GranularEngine::prepare (double newSampleRate, int maximumBlockSize, int channels)
{
    // Helpers must be gone before any buffer below is resized, and they start again only as the
    // last step, once everything has its new size.
    stopRenderHelpers();
    hostSampleRate = newSampleRate;
    maxBlockSize = maximumBlockSize;

    for (int t = 0; t < numTracks; ++t)
    {
        auto& track = tracks[(size_t) t];
        prepareTrack (track, newSampleRate, maximumBlockSize, channels);
        track.index = t;
        // Each track's slice walk draws from its own sequence, so two tracks
        // walking the same slices do not jump in step.
        track.snapshotState.slices.walkState = ((std::uint32_t) (t + 1) * 0x9E3779B9u) ^ 0x2545F491u;
        for (int other = 0; other < numTracks; ++other)
            track.tracks[(size_t) other] = &tracks[(size_t) other];
    }

    // NaN, infinity, zero and negative rates all become 44100, so the ramp length and the master
    // effects below get a usable rate. The preview's ramp is 20 ms of it: 960 samples at 48000.
    sampleRate = std::isfinite (newSampleRate) && newSampleRate > 0.0 ? newSampleRate : 44100.0;
    // A new device or rate stops the sample preview: its position and ramp
    // belonged to the old rate.
    preview.gainRampLength = (int) std::floor (0.02 * sampleRate);
    preview.gain = 0.0f;
    preview.gainRemaining = 0;
    preview.playing = false;
    preview.startRequest = 0;
    preview.stopRequest = 0;
    preview.position = 0.0;

    clearEngineFilterStates();
    fx::prepareMasterEq (*this, sampleRate);
    fx::prepareMasterBusReverb (*this, sampleRate, maximumBlockSize);
    fx::prepareMasterDynamics (*this, sampleRate);

    // A host reporting zero channels or a zero block size still gets buffers of at least one
    // channel and one sample. Buffers that already have the right shape are left alone.
    const int outputChannels = juce::jmax (1, channels);
    const int outputSamples = juce::jmax (1, maximumBlockSize);
    for (auto& output : trackOutputs)
        if (output.getNumChannels() != outputChannels || output.getNumSamples() != outputSamples)
            output.setSize (outputChannels, outputSamples);
    // Costs measured on the old device would steer the first jobs.
    std::fill (std::begin (jobTable->trackCost), std::end (jobTable->trackCost), 0.0);

    // resetEngine reads this flag to decide whether the master effects have sizes it can prepare
    // again.
    prepared = true;
    startRenderHelpers();
}

void GranularEngine::resetEngine() noexcept
{
    for (int t = 0; t < numTracks; ++t)
    {
        resetTrack (tracks[(size_t) t]);
        tracks[(size_t) t].timing.waitingForBar = false;
    }

    beatAccumulator = 0.0;
    clockFlags[0] = clockFlags[1] = false;
    std::fill (std::begin (playEdges), std::end (playEdges), false);

    *lastTransport = TransportInfo {};
    engineClock = 0.0;
    // The start counter is carried over the reset so its count does not fall back to 0; everything
    // else in the transport returns to its defaults, including lastStartId at -1.
    const auto startCounter = transport.startCounter;
    transport = {};
    transport.startCounter = startCounter;

    for (int t = 0; t < numTracks; ++t)
        tracks[(size_t) t].liveInput.reset();

    preview.playing = false;
    preview.stopRequest = false;
    preview.gain = preview.gainTarget = 0.0f;
    preview.gainRemaining = 0;

    for (auto& output : trackOutputs)
        output.clear();
    inputLevel.store (0.0f, std::memory_order_relaxed);

    clearEngineFilterStates();

    // The master gain is read from track 0's mirror. At -100 dB or below it is exactly 0;
    // otherwise -20 dB gives 10^(0.05 * -20) = 0.1. Setting current and target alike with no
    // countdown makes the gain start at its value instead of ramping to it.
    const float gainDb = readMirror (0, slot::masterGainDb);
    const float gain = gainDb > -100.0f ? std::pow (10.0f, 0.05f * gainDb) : 0.0f;
    masterBus.masterGain.current = masterBus.masterGain.target = gain;
    masterBus.masterGain.countdown = 0;

    // The same sizes as the preparation, so nothing is reallocated; before the
    // first preparation there is nothing to re-prepare.
    if (prepared)
    {
        fx::prepareMasterEq (*this, sampleRate);
        fx::prepareMasterBusReverb (*this, sampleRate, juce::jmax (1, maxBlockSize));
        fx::prepareMasterDynamics (*this, sampleRate);
    }
}

void GranularEngine::clearEngineFilterStates() noexcept { masterBus.clearFilterStates(); }

void GranularEngine::onTransportStart() noexcept
{
    for (int t = 0; t < numTracks; ++t)
        resetTrackOnTransportStart (tracks[(size_t) t]);
}

void GranularEngine::captureLiveInput (int track, const juce::AudioBuffer<float>& input, int numSamples,
                                       int inputChannels, float gainDb, float feedback, bool frozenLive,
                                       bool liveMode) noexcept
{
    // The namespace has to be spelled out here: inside the class the plain name finds this method
    // and hides the free function that does the work.
    if (track >= 0 && track < numTracks)
        granular::captureLiveInput (tracks[(size_t) track], input, numSamples, inputChannels, gainDb, feedback,
                                    frozenLive, liveMode);
}

GranularEngine::ParameterMirror& GranularEngine::parameterMirror (int track) noexcept
{
    // A reference has to point at a real mirror, so a bad index is clamped (-1 gives track 0, 9
    // gives track 3), whereas readMirror and exchangeMirror reject it.
    return tracks[(size_t) juce::jlimit (0, numTracks - 1, track)].mirror;
}

const GranularEngine::ParameterMirror& GranularEngine::parameterMirror (int track) const noexcept
{
    return tracks[(size_t) juce::jlimit (0, numTracks - 1, track)].mirror;
}

float GranularEngine::readMirror (int track, int slot) const noexcept
{
    if (track < 0 || track >= numTracks || slot < 0 || slot >= ParameterMirror::numSlots)
        return 0.0f;
    return tracks[(size_t) track].mirror.readFloat (slot);
}

void GranularEngine::exchangeMirror (int track, int slot, float value) noexcept
{
    if (track < 0 || track >= numTracks || slot < 0 || slot >= ParameterMirror::numSlots)
        return;
    tracks[(size_t) track].mirror.exchangeValue (slot, value);
}

void GranularEngine::setTuning (const tuning::TuningBlock* block) noexcept
{
    // Compares addresses, not contents, so a changed tuning reaches the tracks only when it
    // arrives in a different block.
    if (block == tuningInForce)
        return;
    tuningInForce = block;
    for (int t = 0; t < numTracks; ++t)
        tracks[(size_t) t].tuning = block;
}

float GranularEngine::publishedSourceValue (int track, int source) const noexcept
{
    if (track < 0 || track >= numTracks || source < 0 || source >= numModSources)
        return 0.0f;
    // Relaxed order is enough for single values, but a reader may see one source's new value
    // beside another's older one.
    return publishedSourceWord (tracks[(size_t) track], source).load (std::memory_order_relaxed);
}

void GranularEngine::publishSourceValue (int track, int source, float value) noexcept
{
    if (track >= 0 && track < numTracks && source >= 0 && source < numModSources)
        publishedSourceWord (tracks[(size_t) track], source).store (value, std::memory_order_relaxed);
}

void GranularEngine::markParametersReplaced (int track) noexcept
{
    if (track >= 0 && track < numTracks)
        tracks[(size_t) track].timing.forceReset = true;
}

void GranularEngine::markJumpPending (int track, double position, std::uint64_t analysisId) noexcept
{
    if (track < 0 || track >= numTracks)
        return;
    // There is room for one jump per track: a second call before the first is taken replaces its
    // position and sample id.
    auto& timing = tracks[(size_t) track].timing;
    timing.jumpPending = true;
    timing.jumpPosition = position;
    timing.jumpSampleId = analysisId;
}

void GranularEngine::raiseLiveRecordReset (int track) noexcept
{
    if (track >= 0 && track < numTracks)
        tracks[(size_t) track].liveInput.resetRequest.store (1, std::memory_order_relaxed);
}

void GranularEngine::raiseModulationReset (int track) noexcept
{
    // Release order, unlike the relaxed store in raiseLiveRecordReset, lets a thread that reads
    // the flag with acquire also see what the caller wrote before raising it.
    if (track >= 0 && track < numTracks)
        tracks[(size_t) track].modulation.pendingReset.store (true, std::memory_order_release);
}
} // namespace granular
