#include "processor/SceneMorph.h"

#include "engine/ParameterMirror.h"
#include "processor/PluginProcessor.h"

#include <algorithm>
#include <cmath>
#include <thread>

#if defined(__SSE2__) || defined(__x86_64__)
#include <immintrin.h>
#endif

namespace granular::scene
{
float blendCorners (float a, float b, float c, float d, float x, float y) noexcept
{
    const float top = a + x * (b - a);
    const float bottom = c + x * (d - c);
    return top + (1.0f - y) * (bottom - top);
}

float glide (float current, float target, float time, double blockSeconds) noexcept
{
    if (! (time > 0.001f))
        return target;
    const float step = (float) (blockSeconds / (double) time);
    return current + std::clamp (target - current, -step, step);
}

bool tryLock (std::atomic<int>& word) noexcept
{
    int expected = 0;
    return word.compare_exchange_strong (expected, 1, std::memory_order_acquire);
}

void lock (std::atomic<int>& word) noexcept
{
    if (tryLock (word))
        return;
    for (int attempt = 0; attempt < 20; ++attempt)
    {
#if defined(__SSE2__) || defined(__x86_64__)
        _mm_pause();
#endif
        if (tryLock (word))
            return;
    }
    while (! tryLock (word))
        std::this_thread::yield();
}

void readSceneValues (SceneCell& cell, const ValueReader& R) noexcept
{
    for (size_t i = 0; i < cell.values.size(); ++i)
    {
        const float value = R (sceneSlots[i]);
        if (params::sceneRows[i]->kind != params::Kind::Choice)
            cell.values[i] = value;
        else
            cell.values[i] = std::isfinite (value) ? (float) (std::int32_t) std::clamp (value, -1.0e9f, 1.0e9f) : 0.0f;
    }
}

void unlock (std::atomic<int>& word) noexcept { word.exchange (0, std::memory_order_release); }
} // namespace granular::scene

//==============================================================================
// The processor's scenes: capture, blend, the morph position and the morph of
// the tracks that are not being edited.

namespace
{
namespace slot = granular::slot;
using granular::SceneCell;

int clampedTrack (int track) noexcept { return std::clamp (track, 0, GranularSynthAudioProcessor::numTracks - 1); }

// Whether modulation source `source` of a track is on, from its mirror.
bool sourceOn (const granular::GranularEngine::ParameterMirror& mirror, int source) noexcept
{
    switch (source)
    {
        case 0: return mirror.readFloat (slot::lfoEnabled) > 0.5f;
        case 1: return mirror.readFloat (slot::lfo2Enabled) > 0.5f;
        case 2: return mirror.readFloat (slot::driftAmount) > 0.0f;
        case 3: return mirror.readFloat (slot::cloudEnvEnabled) > 0.5f;
        case 4: return mirror.readFloat (slot::randomEnabled) > 0.5f;
        case 5: return mirror.readFloat (slot::freeze) > 0.5f;
        case 6: return mirror.readFloat (slot::cloudEnv2Enabled) > 0.5f;
        default: return false;
    }
}
} // namespace

void GranularSynthAudioProcessor::captureSceneCell (SceneCell& cell, const granular::ValueReader& R) const noexcept
{
    granular::scene::readSceneValues (cell, R);
    for (int r = 0; r < granular::modulation::numRoutes; ++r)
        cell.routeAmounts[(size_t) r] = R (slot::routeAmount (r));
    cell.hasRouteCells = true;
    cell.stored = true;
}

float GranularSynthAudioProcessor::blendSceneValue (float a, float b, float c, float d, float x, float y,
                                                    const juce::RangedAudioParameter* parameter) noexcept
{
    if (parameter == nullptr)
        return granular::scene::blendCorners (a, b, c, d, x, y);
    const auto& range = parameter->getNormalisableRange();
    const auto normalised = [&range] (float v) { return range.convertTo0to1 (range.snapToLegalValue (v)); };
    const float blended =
        granular::scene::blendCorners (normalised (a), normalised (b), normalised (c), normalised (d), x, y);
    return range.snapToLegalValue (range.convertFrom0to1 (std::clamp (blended, 0.0f, 1.0f)));
}

SceneCell GranularSynthAudioProcessor::blendSceneCells (int track, float x, float y) const noexcept
{
    using granular::scene::blendCorners;
    const auto& cells = sceneCells[(size_t) clampedTrack (track)];
    const SceneCell& a = cells[0];
    const SceneCell& b = cells[1];
    const SceneCell& c = cells[2].stored ? cells[2] : a;
    const SceneCell& d = cells[3].stored ? cells[3] : b;

    SceneCell result;
    result.stored = true;
    // A choice comes from the nearest corner: the right column from x = 0.5,
    // the bottom row from y = 0.5 down.
    const SceneCell& nearest = 1.0f - y >= 0.5f ? (x >= 0.5f ? d : c) : (x >= 0.5f ? b : a);
    for (size_t i = 0; i < result.values.size(); ++i)
    {
        switch (granular::params::sceneBlendOf (*granular::params::sceneRows[i]))
        {
            case granular::params::SceneBlend::Plain:
                result.values[i] = blendCorners (a.values[i], b.values[i], c.values[i], d.values[i], x, y);
                break;
            case granular::params::SceneBlend::AlongRange:
                result.values[i] =
                    blendSceneValue (a.values[i], b.values[i], c.values[i], d.values[i], x, y, sceneParameters[i]);
                break;
            case granular::params::SceneBlend::NearestCorner: result.values[i] = nearest.values[i]; break;
        }
    }

    if (a.hasRouteCells && b.hasRouteCells && c.hasRouteCells && d.hasRouteCells)
    {
        result.hasRouteCells = true;
        for (size_t r = 0; r < result.routeAmounts.size(); ++r)
            result.routeAmounts[r] =
                blendCorners (a.routeAmounts[r], b.routeAmounts[r], c.routeAmounts[r], d.routeAmounts[r], x, y);
    }
    return result;
}

float GranularSynthAudioProcessor::sumSourceModulation (int track, float lfo2, float drift, float cloudEnv,
                                                        float random, float cloudEnv2) const noexcept
{
    const std::pair<int, float> terms[] = {
        { 1, lfo2 }, { 2, drift }, { 3, cloudEnv }, { 4, random }, { 6, cloudEnv2 }
    };
    float sum = 0.0f;
    for (const auto& [source, amount] : terms)
        if (amount != 0.0f)
            sum = std::fma (amount, engine.publishedSourceValue (track, source), sum);
    return sum;
}

float GranularSynthAudioProcessor::routeModulationAmount (int track, int source, int destination,
                                                          float amount) const noexcept
{
    const int route = granular::modulation::findRoute (source, destination);
    if (route < 0 || track < 0 || track >= numTracks)
        return amount;
    const auto& mirror = engine.parameterMirror (track);
    const int via = mirror.viaSource (route);
    if (via == 0 || amount == 0.0f)
        return amount;
    const int viaSource = via - 1;
    if (! sourceOn (mirror, viaSource))
        return amount;
    return amount * granular::modulation::sourceToUnit (viaSource, engine.publishedSourceValue (track, viaSource));
}

float GranularSynthAudioProcessor::modulatedMorphPosition (
    int track, float position, int destination,
    const std::array<float, granular::modulation::numSources>& amounts) const noexcept
{
    std::array<float, granular::modulation::numSources> scaled {};
    for (int source = 0; source < granular::modulation::numSources; ++source)
        if (source != 5) // Freeze has no morph route
            scaled[(size_t) source] = routeModulationAmount (track, source, destination, amounts[(size_t) source]);

    const float m = std::fma (scaled[0], engine.publishedSourceValue (track, 0),
                              sumSourceModulation (track, scaled[1], scaled[2], scaled[3], scaled[4], scaled[6]));
    const float p = position >= 0.0f ? std::min (position, 1.0f) : 0.0f; // NaN gives 0
    return granular::modulation::modulateUnit (p, m);
}

void GranularSynthAudioProcessor::applyMorphToTrack (int track, float x, float y) noexcept
{
    if (track < 0 || track >= numTracks)
        return;
    const SceneCell blend = blendSceneCells (track, x, y);
    auto& mirror = engine.parameterMirror (track);
    mirror.exchangeFloat (slot::morphOn, 1.0f);
    granular::writeSceneSlots (mirror, blend);
    if (blend.hasRouteCells)
    {
        for (int r = 0; r < granular::modulation::numRoutes; ++r)
        {
            const int destination = granular::modulation::routeTable[(size_t) r].destination;
            if (destination != granular::scene::destinationMorphX && destination != granular::scene::destinationMorphY)
                mirror.exchangeFloat (slot::routeAmount (r), blend.routeAmounts[(size_t) r]);
        }
    }
    morphRoutesFromScenes[(size_t) track].store (blend.hasRouteCells, std::memory_order_relaxed);
    morphState.set (granular::scene::MorphState::modulatedX, track, x);
    morphState.set (granular::scene::MorphState::modulatedY, track, y);
}

void GranularSynthAudioProcessor::updateInactiveTrackMorphs (int activeTrackIndex) noexcept
{
    const double blockSeconds = blockDurationSeconds.load (std::memory_order_relaxed);
    for (int track = 0; track < numTracks; ++track)
    {
        if (track == activeTrackIndex)
            continue;
        const auto& cells = sceneCells[(size_t) track];
        if (! (morphState.get (granular::scene::MorphState::morphOn, track) > 0.5f) || ! cells[0].stored
            || ! cells[1].stored)
            continue;

        const float time = morphState.get (granular::scene::MorphState::time, track);
        auto& position = morphPosition[(size_t) track];
        position[0] = granular::scene::glide (position[0], morphState.get (granular::scene::MorphState::targetX, track),
                                              time, blockSeconds);
        position[1] = granular::scene::glide (position[1], morphState.get (granular::scene::MorphState::targetY, track),
                                              time, blockSeconds);

        std::array<float, granular::modulation::numSources> amountsX {}, amountsY {};
        for (size_t source = 0; source < amountsX.size(); ++source)
        {
            if (const int entry = granular::scene::xAmountEntries[source]; entry >= 0)
                amountsX[source] = morphState.get (entry, track);
            if (const int entry = granular::scene::yAmountEntries[source]; entry >= 0)
                amountsY[source] = morphState.get (entry, track);
        }
        const float x = modulatedMorphPosition (track, position[0], granular::scene::destinationMorphX, amountsX);
        const float y = modulatedMorphPosition (track, position[1], granular::scene::destinationMorphY, amountsY);
        applyMorphToTrack (track, x, y);
    }
}

void GranularSynthAudioProcessor::resetActiveTrackScenes() noexcept
{
    const granular::scene::ScopedLock lock (sceneLock);
    for (auto& cell : sceneCells[(size_t) clampedTrack (activeTrack.load())])
        cell = SceneCell();
}
