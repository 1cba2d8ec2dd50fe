// A preset tree replaces the active track's sound; the instrument-wide
// settings stay (message thread).
#include "processor/PluginProcessor.h"

#include "params/ModulationRoutes.h"
#include "processor/ParameterSets.h"
#include "state/PatternStrings.h"
#include "state/SceneCellCodec.h"
#include "state/StateDocument.h"

#include <cmath>
#include <string_view>

namespace
{
// Applies a preset in a fixed order: applyPresetState snapshots the values that must survive,
// resets every parameter, writes the preset's values, then puts the snapshots back. Scenes, the
// optional sample step and the patterns follow. Snapshots hold plain values in each parameter's
// own units, which setPlain turns into the 0 to 1 form the host is given. parametersBusy stays set
// from the first reset until the last pattern is decoded.
granular::params::Kept keptOnPresetLoad (const juce::String& id)
{
    return granular::parametersets::keptOnPresetLoad (std::string_view (id.toRawUTF8(), id.getNumBytesAsUTF8()));
}

void setPlain (juce::RangedAudioParameter& parameter, float plain)
{
    const auto& range = parameter.getNormalisableRange();
    parameter.setValueNotifyingHost (range.convertTo0to1 (range.snapToLegalValue (plain)));
}
} // namespace

bool GranularSynthAudioProcessor::isSessionParameter (const juce::String& id)
{
    return keptOnPresetLoad (id) == granular::params::Kept::Session;
}

// Session parameters are included, since every kind but No counts as kept.
bool GranularSynthAudioProcessor::isKeptOnPresetLoad (const juce::String& id)
{
    return keptOnPresetLoad (id) != granular::params::Kept::No;
}

bool GranularSynthAudioProcessor::isSourceModeParameter (const juce::String& id) { return id == "sourceMode"; }

GranularSynthAudioProcessor::SavedParameterValues
    GranularSynthAudioProcessor::snapshotParameters (const std::function<bool (const juce::String&)>& predicate) const
{
    SavedParameterValues values;
    for (auto* item : getParameters())
    {
        // Parameters without a range or an ID are left out of the snapshot.
        auto* parameter = dynamic_cast<juce::RangedAudioParameter*> (item);
        if (parameter == nullptr || ! predicate (parameter->getParameterID()))
            continue;
        const auto& range = parameter->getNormalisableRange();
        values.emplace_back (parameter, range.snapToLegalValue (
                                            range.convertFrom0to1 (juce::jlimit (0.0f, 1.0f, parameter->getValue()))));
    }
    return values;
}

void GranularSynthAudioProcessor::restoreParameters (const SavedParameterValues& values)
{
    for (const auto& [parameter, value] : values)
        setPlain (*parameter, value);
}

void GranularSynthAudioProcessor::applyPresetState (const juce::ValueTree& preset,
                                                    const std::function<void()>& sampleStep)
{
    namespace st = granular::state;
    static const juce::Identifier idKey { "id" };
    static const juce::Identifier valueKey { "value" };

    const auto kept = snapshotParameters ([] (const juce::String& id) { return isKeptOnPresetLoad (id); });
    const bool hasSourceMode = preset.getChildWithProperty (idKey, "sourceMode").isValid();
    // Taken before the reset, because afterwards the track's current mode would be gone.
    const auto sourceSnapshot = snapshotParameters ([] (const juce::String& id) { return isSourceModeParameter (id); });

    parametersBusy.store (true, std::memory_order_release);

    // Kept parameters are reset here too; only the later restore brings them back.
    for (auto* item : getParameters())
        item->setValueNotifyingHost (item->getDefaultValue());

    // Routes start from zero whatever their default, so a route the preset does not list ends up
    // at zero.
    for (const auto& row : granular::modulation::routeTable)
        if (auto* parameter = apvts.getParameter (row.id))
            setPlain (*parameter, 0.0f);

    for (const auto& child : preset)
    {
        const auto id = child.getProperty (idKey).toString();
        // A kept parameter stored in the preset is ignored.
        if (id.isEmpty() || ! child.hasProperty (valueKey) || isKeptOnPresetLoad (id))
            continue;
        auto* parameter = apvts.getParameter (id);
        if (parameter == nullptr)
            continue;
        double number = 0.0;
        const auto& range = parameter->getNormalisableRange();
        // A value that is not a finite number leaves the parameter at its default.
        if (st::readStoredNumber (child.getProperty (valueKey), number))
            setPlain (*parameter, juce::jlimit (range.start, range.end, (float) number));
    }

    restoreParameters (kept);
    // The test looks for the id alone: a sourceMode entry with an unreadable value still counts as
    // present, and the old mode is not put back from this snapshot.
    if (! hasSourceMode)
        restoreParameters (sourceSnapshot);

    resetActiveTrackScenes();
    {
        const int active = juce::jlimit (0, numTracks - 1, activeTrack.load());
        // Held for the four-letter cell names (c = 0 reads "sceneA") and released before the
        // sample step, which may load a file.
        const granular::scene::ScopedLock lock (sceneLock);
        for (int c = 0; c < granular::scene::numCells; ++c)
            st::readSceneCell (preset, juce::String ("scene") + "ABCD"[c], sceneCells[(size_t) active][(size_t) c]);
    }

    // Must come before the patterns: loading a sample empties the track's markers and style hits,
    // which would wipe out any decoded earlier.
    if (sampleStep)
        sampleStep();

    const int active = activeTrack.load();
    for (const auto& field : st::patternFields)
        if (sampleStep || field.tiedToSample == 0)
            decodeTrackPattern (active, field.field, preset.getProperty (field.name).toString());

    parametersBusy.store (false, std::memory_order_release);

    // This index is not clamped as the scene one is, and a negative value cast to size_t would
    // land far outside the arrays.
    if (active >= 0 && active < numTracks)
    {
        parameterGenerations[(size_t) active].fetch_add (1);
        liveInputResetRequests[(size_t) active].store (1);
        modulationResetRequests[(size_t) active].store (true);
    }
}
