#include "processor/MirrorPublisher.h"

#include "params/ParameterNames.h"
#include "params/RowLookup.h"
#include "processor/PluginProcessor.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace granular
{
namespace
{
using Mirror = GranularEngine::ParameterMirror;
using Form = Mirror::Form;

constexpr const char* extraIds[] = { "sceneMorph", "sceneMorphY", "sceneMorphTime", "densitySyncHostTempo",
                                     "melodyOn",   "melodySteps", "filterType" };
static_assert (std::size (extraIds) == publish::numInputs - publish::sceneMorph);

// An extra input is a catalogue parameter without a slot of its own: an ID
// no row has, or one whose slot already publishes it, fails the build.
consteval bool extrasAreRowsWithoutSlots()
{
    for (const char* id : extraIds)
        if (params::rowFor (id).slot != params::SlotCopy::None)
            return false;
    return true;
}
static_assert (extrasAreRowsWithoutSlots());

std::int32_t truncated (float value) noexcept
{
    if (std::isnan (value))
        return 0;
    return (std::int32_t) std::clamp (value, -2147483520.0f, 2147483520.0f);
}

std::int32_t rounded (float value) noexcept
{
    return truncated (std::round (std::isnan (value) ? 0.0f : std::clamp (value, -2.0e9f, 2.0e9f)));
}

bool isMorphRoute (int route) noexcept
{
    const int destination = modulation::routeTable[(size_t) route].destination;
    return destination == scene::destinationMorphX || destination == scene::destinationMorphY;
}

// Scene field of each scene slot: an index into scene::floatFields, the
// window shape, or not a scene slot.
constexpr std::int8_t notScene = -1;
constexpr std::int8_t windowShapeField = scene::numFloatFields;

constexpr std::array<std::int8_t, slot::count> sceneFields = []
{
    std::array<std::int8_t, slot::count> fields {};
    fields.fill (notScene);
    for (int f = 0; f < scene::numFloatFields; ++f)
        fields[(size_t) scene::floatFields[f].slot] = (std::int8_t) f;
    fields[scene::windowShapeSlot] = windowShapeField;
    return fields;
}();

void writeSceneField (Mirror& mirror, int s, int field, const SceneCell& cell) noexcept
{
    if (field == windowShapeField)
        mirror.exchangeInt (s, cell.windowShape);
    else if (field >= 0 && field < scene::numFloatFields)
        mirror.exchangeFloat (s, cell.*scene::floatFields[field].member);
}

struct MorphRoutes
{
    std::array<int, modulation::numSources> x {}, y {};
};

constexpr MorphRoutes morphRoutes = []
{
    MorphRoutes routes;
    routes.x.fill (-1);
    routes.y.fill (-1);
    for (int r = 0; r < modulation::numRoutes; ++r)
    {
        const auto& row = modulation::routeTable[(size_t) r];
        if (row.destination == scene::destinationMorphX)
            routes.x[(size_t) row.source] = r;
        else if (row.destination == scene::destinationMorphY)
            routes.y[(size_t) row.source] = r;
    }
    return routes;
}();
} // namespace

namespace publish
{
const char* inputId (int input) noexcept
{
    if (input >= 0 && input < slot::count)
        return Mirror::slotInfo (input).id;
    if (input >= sceneMorph && input < numInputs)
        return extraIds[input - sceneMorph];
    return nullptr;
}

float tempo (bool followHost, float playHeadTempo, float bpm) noexcept
{
    if (followHost && playHeadTempo > 0.0f)
        return std::min (std::max (playHeadTempo, 20.0f), 300.0f);
    return bpm;
}

float sliceCount (float value) noexcept { return sliceCountAtIndex (sliceCountIndex (value)); }

std::int32_t chordNumber (float chordSet) noexcept
{
    // The chord list's display position, as the chord type that the
    // harmony code and the catalogue's names share.
    return harmony::chordTypeAtDisplayIndex (rounded (chordSet));
}

void melody (float length, float on, float steps, std::int32_t& melodyOn, std::int32_t& melodySteps) noexcept
{
    const std::int32_t legacy = truncated (length);
    if (legacy >= 1 && legacy <= 3)
    {
        melodyOn = 1;
        melodySteps = 8 << (legacy - 1);
        return;
    }
    melodyOn = on > 0.5f ? 1 : 0;
    melodySteps = std::clamp (truncated (steps), 1, 32);
}

void freezeVariation (float variation, float& depth, std::int32_t& steps) noexcept
{
    if (variation < -0.012f)
    {
        depth = std::min (-variation, 1.0f);
        steps = 0;
        return;
    }
    depth = 0.0f;
    steps = variation > 0.0f ? std::clamp (rounded (variation * 16.0f), 0, 16) : 0;
}

std::int32_t filterMode (float enabled, float type) noexcept
{
    if (! (enabled > 0.5f))
        return 0;
    const std::int32_t t = truncated (type);
    return t < 0 ? 1 : std::min (t, 2) + 1;
}

std::int32_t bodyFollow (float follow, float noteTracking) noexcept
{
    const std::int32_t t = std::min (truncated (follow), 2);
    if (t >= 1)
        return t;
    return noteTracking > 0.5f ? 1 : 0;
}

int morphRoute (int source, int destination) noexcept
{
    if (source < 0 || source >= modulation::numSources)
        return -1;
    if (destination == scene::destinationMorphX)
        return morphRoutes.x[(size_t) source];
    if (destination == scene::destinationMorphY)
        return morphRoutes.y[(size_t) source];
    return -1;
}
} // namespace publish

void LiveParameterTable::bind (juce::AudioProcessorValueTreeState& tree)
{
    for (int input = 0; input < publish::numInputs; ++input)
    {
        const char* id = publish::inputId (input);
        handles[(size_t) input] = id != nullptr ? tree.getRawParameterValue (id) : nullptr;
    }
}

ValueReader LiveParameterTable::reader() const noexcept
{
    return { [] (const void* context, int input) noexcept
             { return (*static_cast<const LiveParameterTable*> (context)) (input); },
             this };
}

namespace
{
// Slot s from the reader, in its stored form (not a scene slot).
void writeSlot (Mirror& mirror, int s, const ValueReader& R, const SceneCell& scene, bool morphOn, bool fromScenes,
                float playHeadTempo) noexcept
{
    switch (Mirror::slotInfo (s).form)
    {
        case Form::Reserved:
        case Form::ViaSource:
        case Form::Global:
        case Form::GlobalTempo: break;

        case Form::Value: mirror.exchangeFloat (s, R (s)); break;
        case Form::Percent: mirror.exchangeFloat (s, R (s) * 0.01f); break;
        case Form::Flag: mirror.exchangeInt (s, R (s) > 0.5f ? 1 : 0); break;
        case Form::Rounded: mirror.exchangeInt (s, rounded (R (s))); break;
        case Form::Index:
        {
            std::int32_t index = truncated (R (s));
            if (s == slot::bodyVoices || s == slot::bodyStrum)
                index = std::clamp (index, 0, (std::int32_t) Mirror::slotInfo (s).maximum);
            mirror.exchangeInt (s, index);
            break;
        }
        case Form::MorphFlag: mirror.exchangeFloat (s, morphOn ? 1.0f : 0.0f); break;
        case Form::RouteAmount:
        {
            const int route = s - slot::firstRouteAmount;
            mirror.exchangeFloat (s, fromScenes && ! isMorphRoute (route) ? scene.routeAmounts[(size_t) route] : R (s));
            break;
        }
        case Form::Tempo:
            mirror.exchangeFloat (s, publish::tempo (R (publish::densitySyncHostTempo) > 0.5f, playHeadTempo, R (s)));
            break;
        case Form::SliceCount: mirror.exchangeFloat (s, publish::sliceCount (R (s))); break;
        case Form::ChordNumber: mirror.exchangeInt (s, publish::chordNumber (R (s))); break;
        case Form::MelodyOn:
        case Form::MelodySteps:
        {
            std::int32_t on = 0, steps = 16;
            publish::melody (R (slot::melodyOn), R (publish::melodyOn), R (publish::melodySteps), on, steps);
            mirror.exchangeInt (s, s == slot::melodyOn ? on : steps);
            break;
        }
        case Form::FreezeDepth:
        case Form::FreezeSteps:
        {
            float depth = 0.0f;
            std::int32_t steps = 0;
            publish::freezeVariation (R (s), depth, steps);
            if (s == slot::freezeVariationDepth)
                mirror.exchangeFloat (s, depth);
            else
                mirror.exchangeInt (s, steps);
            break;
        }
        case Form::FilterMode: mirror.exchangeInt (s, publish::filterMode (R (s), R (publish::filterType))); break;
        case Form::BodyFollow: mirror.exchangeInt (s, publish::bodyFollow (R (s), R (slot::ringsNoteTracking))); break;
    }
}

// Whether slot s reads input `input` besides (or as) its own parameter.
bool slotReads (int s, int input) noexcept
{
    if (s == input)
        return true;
    switch (Mirror::slotInfo (s).form)
    {
        case Form::Tempo: return input == publish::densitySyncHostTempo;
        case Form::MelodyOn:
        case Form::MelodySteps:
            return input == slot::melodyOn || input == publish::melodyOn || input == publish::melodySteps;
        case Form::FilterMode: return input == publish::filterType;
        case Form::BodyFollow: return input == slot::ringsNoteTracking;
        default: return false;
    }
}
} // namespace

void writeTrackMirror (Mirror& mirror, const ValueReader& R, const SceneCell& scene, bool morphOn, bool fromScenes,
                       float playHeadTempo) noexcept
{
    for (int s = 0; s < Mirror::numSlots; ++s)
    {
        if (const int field = sceneFields[(size_t) s]; field != notScene)
            writeSceneField (mirror, s, field, scene);
        else
            writeSlot (mirror, s, R, scene, morphOn, fromScenes, playHeadTempo);
    }
}

bool writeTrackMirrorInput (Mirror& mirror, const ValueReader& R, int input, bool morphOn, bool fromScenes,
                            float playHeadTempo) noexcept
{
    if (input < 0 || input >= publish::numInputs || input == slot::morphOn || input == publish::sceneMorph
        || input == publish::sceneMorphY || input == publish::sceneMorphTime)
        return false;
    const bool routeSlot = input >= slot::firstRouteAmount && input < slot::firstRouteAmount + modulation::numRoutes;
    if (routeSlot && isMorphRoute (input - slot::firstRouteAmount))
        return false;
    SceneCell scene;
    if (input < slot::count && sceneFields[(size_t) input] != notScene)
    {
        if (morphOn)
            return true; // the morph's blend holds the scene values
        scene::readSceneValues (scene, R);
        writeSceneField (mirror, input, sceneFields[(size_t) input], scene);
        return true;
    }
    if (routeSlot && fromScenes)
        return true; // the morph's scenes hold the route amounts
    for (int s = 0; s < Mirror::numSlots; ++s)
        if (sceneFields[(size_t) s] == notScene && slotReads (s, input))
            writeSlot (mirror, s, R, scene, morphOn, fromScenes, playHeadTempo);
    return true;
}

void writeSceneSlots (Mirror& mirror, const SceneCell& scene) noexcept
{
    for (int s = 0; s < Mirror::numSlots; ++s)
        if (const int field = sceneFields[(size_t) s]; field != notScene)
            writeSceneField (mirror, s, field, scene);
}
} // namespace granular

//==============================================================================
// The processor's publishers: the active track from the live values every
// block, the other tracks from their stored values.

void GranularSynthAudioProcessor::publishTrackParameters (int track, const granular::ValueReader& R) noexcept
{
    using granular::SceneCell;
    namespace slot = granular::slot;
    namespace publish = granular::publish;
    if (track < 0 || track >= numTracks)
        return;

    const bool morphOn = R (slot::morphOn) > 0.5f;
    auto& cells = sceneCells[(size_t) track];
    if (morphOn)
        for (int cell = 0; cell < 2; ++cell)
            if (! cells[(size_t) cell].stored)
                captureSceneCell (cells[(size_t) cell], R);

    // Morph step: the position glides toward the targets, or jumps.
    const float targetX = R (publish::sceneMorph);
    const float targetY = R (publish::sceneMorphY);
    const float time = R (publish::sceneMorphTime);
    const bool snap = morphSnap[(size_t) track].exchange (false);
    auto& position = morphPosition[(size_t) track];
    if (! snap && morphOn && time > 0.001f)
    {
        const double blockSeconds = blockDurationSeconds.load (std::memory_order_relaxed);
        position[0] = granular::scene::glide (position[0], targetX, time, blockSeconds);
        position[1] = granular::scene::glide (position[1], targetY, time, blockSeconds);
    }
    else
    {
        position = { targetX, targetY };
    }

    std::array<float, granular::modulation::numSources> amountsX {}, amountsY {};
    for (int source = 0; source < granular::modulation::numSources; ++source)
    {
        if (const int route = publish::morphRoute (source, granular::scene::destinationMorphX); route >= 0)
            amountsX[(size_t) source] = R (slot::routeAmount (route));
        if (const int route = publish::morphRoute (source, granular::scene::destinationMorphY); route >= 0)
            amountsY[(size_t) source] = R (slot::routeAmount (route));
    }
    const float x = modulatedMorphPosition (track, position[0], granular::scene::destinationMorphX, amountsX);
    const float y = modulatedMorphPosition (track, position[1], granular::scene::destinationMorphY, amountsY);

    morphState.set (granular::scene::MorphState::modulatedX, track, x);
    morphState.set (granular::scene::MorphState::modulatedY, track, y);
    morphState.set (granular::scene::MorphState::morphOn, track, morphOn ? 1.0f : 0.0f);
    morphState.set (granular::scene::MorphState::targetX, track, targetX);
    morphState.set (granular::scene::MorphState::time, track, time);
    morphState.set (granular::scene::MorphState::targetY, track, targetY);
    for (size_t source = 0; source < amountsX.size(); ++source)
    {
        if (const int entry = granular::scene::xAmountEntries[source]; entry >= 0)
            morphState.set (entry, track, amountsX[source]);
        if (const int entry = granular::scene::yAmountEntries[source]; entry >= 0)
            morphState.set (entry, track, amountsY[source]);
    }

    SceneCell values;
    bool fromScenes = false;
    if (morphOn)
    {
        values = blendSceneCells (track, x, y);
        fromScenes = values.hasRouteCells;
    }
    else
    {
        granular::scene::readSceneValues (values, R);
    }
    morphRoutesFromScenes[(size_t) track].store (fromScenes, std::memory_order_relaxed);

    granular::writeTrackMirror (engine.parameterMirror (track), R, values, morphOn, fromScenes,
                                lastPlayHeadTempo.load (std::memory_order_relaxed));
}

void GranularSynthAudioProcessor::publishActiveTrackParameters (int track) noexcept
{
    // The play-head tempo of this block, kept for the stored publishes too.
    lastPlayHeadTempo.store (hostTempoValid.load() ? (float) hostTempo : 0.0f, std::memory_order_relaxed);
    publishTrackParameters (track, liveParameters.reader());
}

void GranularSynthAudioProcessor::publishStoredTrackParameters (int track)
{
    if (track < 0 || track >= numTracks || track == juce::jlimit (0, numTracks - 1, activeTrack.load()))
        return;
    // The stored values are looked up by name before the lock is taken, so
    // the audio thread, which skips its publish while the lock is held, loses
    // as little as possible.
    const TrackParameterReader trackReader { this, track };
    const auto trackValues = trackReader.reader();
    std::array<float, granular::publish::numInputs> values {};
    for (int input = 0; input < granular::publish::numInputs; ++input)
        values[(size_t) input] = trackValues (input);
    const granular::ValueReader prefetched {
        [] (const void* context, int input) noexcept
        {
            const auto& all = *static_cast<const std::array<float, granular::publish::numInputs>*> (context);
            return input >= 0 && input < granular::publish::numInputs ? all[(size_t) input] : 0.0f;
        },
        &values
    };

    const granular::scene::ScopedLock lock (sceneLock);
    publishTrackParameters (track, prefetched);
}

void GranularSynthAudioProcessor::publishStoredTrackValue (int track, const juce::String& parameterId)
{
    if (track < 0 || track >= numTracks || track == juce::jlimit (0, numTracks - 1, activeTrack.load()))
        return;
    const TrackParameterReader trackReader { this, track };
    const auto R = trackReader.reader();
    const bool morphOn = R (granular::slot::morphOn) > 0.5f;
    const bool fromScenes = morphRoutesFromScenes[(size_t) track].load (std::memory_order_relaxed);
    const float tempo = lastPlayHeadTempo.load (std::memory_order_relaxed);
    // The values that steer the morph (its switch, position, time and routes)
    // wait for the track's next full publish, which also captures its scenes.
    for (int input = 0; input < granular::publish::numInputs; ++input)
        if (const char* id = granular::publish::inputId (input); id != nullptr && parameterId == id)
            granular::writeTrackMirrorInput (engine.parameterMirror (track), R, input, morphOn, fromScenes, tempo);
}
