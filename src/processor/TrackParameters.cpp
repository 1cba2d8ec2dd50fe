// The per-track parameter model: one set of parameters holding the active
// track's values, a stored tree per track for the others, and the route via
// sources that live only in each track's mirror.
#include "processor/PluginProcessor.h"

#include "engine/ParameterMirror.h"

#include <cmath>

namespace
{
// Reads and writes a parameter by track, whichever store holds it: the edited track's values are
// in the live apvts parameters, another track's in a tree of PARAM children with an id and a
// value. The getter and setter choose by comparing the track with the clamped activeTrack. A write
// to a stored track also goes on to the engine, since changing the tree alone would not reach the
// sound. TrackParameterReader offers the same lookup as a plain callback.
const juce::Identifier paramType { "PARAM" };
const juce::Identifier idProperty { "id" };
const juce::Identifier valueProperty { "value" };

bool isTrack (int track) noexcept { return track >= 0 && track < GranularSynthAudioProcessor::numTracks; }

// The default in the parameter's own units, snapped to a legal step: with a range of 0 to 10 in
// steps of 1, a normalised default of 0.52 gives 5.2 and then 5.
float defaultPlainValue (const juce::RangedAudioParameter& parameter)
{
    const auto& range = parameter.getNormalisableRange();
    return range.snapToLegalValue (range.convertFrom0to1 (juce::jlimit (0.0f, 1.0f, parameter.getDefaultValue())));
}
} // namespace

float GranularSynthAudioProcessor::readLiveParameter (const char* parameterId) const
{
    auto* value = apvts.getRawParameterValue (parameterId);
    return value != nullptr ? value->load (std::memory_order_relaxed) : 0.0f;
}

void GranularSynthAudioProcessor::setEditedTrack (int track) noexcept
{
    // The clamped index goes to all three copies, so the processor, the audio side and the
    // engine's clock agree on the track; -1 becomes 0.
    const int edited = juce::jlimit (0, numTracks - 1, track);
    activeTrack.store (edited);
    audioActiveTrack.store (edited, std::memory_order_release);
    engine.clockTrack.store (edited, std::memory_order_relaxed);
}

float GranularSynthAudioProcessor::getTrackParameterValue (int track, const juce::String& parameterId,
                                                           float fallback) const
{
    if (! isTrack (track))
        return fallback;

    if (track == juce::jlimit (0, numTracks - 1, activeTrack.load()))
    {
        auto* value = apvts.getRawParameterValue (parameterId);
        return value != nullptr ? value->load (std::memory_order_relaxed) : fallback;
    }

    // A track that has no tree yet has no children to visit, so the loop is passed over and the
    // fallback returned.
    const auto& tree = trackParameterTrees[(size_t) track];
    for (const auto& child : tree)
    {
        if (child.getType() != paramType || child.getProperty (idProperty).toString() != parameterId)
            continue;
        // A missing property would convert to 0, which could pass for a real setting.
        if (! child.hasProperty (valueProperty))
            return fallback;
        const float value = (float) child.getProperty (valueProperty);
        // A stored value that is no number at all plays as the default.
        return std::isfinite (value) ? value : fallback;
    }
    return fallback;
}

void GranularSynthAudioProcessor::setTrackParameterValue (int track, const juce::String& parameterId, float value)
{
    if (! isTrack (track))
        return;

    if (track == juce::jlimit (0, numTracks - 1, activeTrack.load()))
    {
        // The value arrives in plain units, but the host call takes 0 to 1.
        if (auto* parameter = apvts.getParameter (parameterId))
            parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
        return;
    }

    auto& tree = trackParameterTrees[(size_t) track];
    // The first write to a track without a tree fills in a complete set of defaults, so its other
    // parameters have stored values too.
    if (! tree.isValid())
    {
        juce::ValueTree fresh (apvts.state.getType());
        for (auto* item : getParameters())
        {
            auto* parameter = dynamic_cast<juce::RangedAudioParameter*> (item);
            if (parameter == nullptr)
                continue;
            // Play starts at 0 whatever its declared default, so storing some other value does not
            // switch the track on.
            const float initial =
                parameter->getParameterID() == "grainEnginePlaying" ? 0.0f : defaultPlainValue (*parameter);
            fresh.appendChild (juce::ValueTree (paramType, { { idProperty, parameter->getParameterID() },
                                                             { valueProperty, initial } }),
                               nullptr);
        }
        tree = fresh;
    }

    bool found = false;
    // Copying a ValueTree copies a handle to shared data, so setting the property on child changes
    // the stored tree.
    for (auto child : tree)
    {
        if (child.getType() == paramType && child.getProperty (idProperty).toString() == parameterId)
        {
            child.setProperty (valueProperty, value, nullptr);
            found = true;
            break;
        }
    }
    if (! found)
        tree.appendChild (juce::ValueTree (paramType, { { idProperty, parameterId }, { valueProperty, value } }),
                          nullptr);

    // The tree is written before this point because publishStoredTrackValue is given only the
    // track and the id, not the value.
    if (parameterId == "mainCloudVolumeDb")
        engine.parameterMirror (track).exchangeFloat (granular::slot::mainCloudVolumeDb, value);
    else if (parameterId == "panCenter")
        engine.parameterMirror (track).exchangeFloat (granular::slot::panCenter, value);
    else
        // The track sounds with the new value now, not at its next switch or load.
        publishStoredTrackValue (track, parameterId);
}

void GranularSynthAudioProcessor::setRouteMode (int track, int route, int viaSource) noexcept
{
    if (! isTrack (track) || route < 0 || route >= granular::modulation::numRoutes)
        return;
    engine.parameterMirror (track).storeViaSource (route, viaSource);
}

float GranularSynthAudioProcessor::TrackParameterReader::operator() (const char* parameterId) const
{
    if (processor == nullptr || parameterId == nullptr)
        return 0.0f;
    // A track with nothing stored for this id reads as the parameter's default; an unknown id
    // reads as 0.
    float fallback = 0.0f;
    if (auto* parameter = processor->apvts.getParameter (parameterId))
        fallback = defaultPlainValue (*parameter);
    return processor->getTrackParameterValue (track, parameterId, fallback);
}

granular::ValueReader GranularSynthAudioProcessor::TrackParameterReader::reader() const noexcept
{
    // The callback keeps a bare pointer to this object, which must outlive the returned reader.
    return { [] (const void* context, int input) noexcept
             {
                 const char* id = granular::publish::inputId (input);
                 if (id == nullptr)
                     return 0.0f;
                 // The lookup builds strings and may throw; an exception leaving a noexcept
                 // function would end the program, so it becomes 0.
                 try
                 {
                     return (*static_cast<const TrackParameterReader*> (context)) (id);
                 }
                 catch (...)
                 {
                     return 0.0f;
                 }
             },
             this };
}

void GranularSynthAudioProcessor::bindTrackParameters()
{
    // Parameters are looked up by id once and kept in sceneRows order, so index i means the same
    // scene value here as in that table. An id that apvts does not know leaves a null entry.
    liveParameters.bind (apvts);
    for (size_t i = 0; i < sceneParameters.size(); ++i)
        sceneParameters[i] = apvts.getParameter (granular::params::sceneRows[i]->id);
}
