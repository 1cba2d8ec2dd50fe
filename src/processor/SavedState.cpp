// The saved state: the whole instrument as one block, written by
// getStateInformation and restored by setStateInformation (message thread).
#include "processor/PluginProcessor.h"

#include "state/PatternStrings.h"
#include "state/SceneCellCodec.h"
#include "state/StateDocument.h"
#include "state/StateMigration.h"

#include <cmath>
#include <limits>
#include <utility>

namespace
{
namespace st = granular::state;

const juce::Identifier paramType { "PARAM" };
const juce::Identifier idKey { "id" };
const juce::Identifier valueKey { "value" };
const juce::Identifier trackSlotKey { "trackSlot" };
const juce::Identifier stateVersionKey { "stateVersion" };
const juce::Identifier activeTrackKey { "activeTrackIndex" };
const juce::Identifier tuningNameKey { "tuningFileName" };
const juce::Identifier tuningTextKey { "tuningFileText" };
const juce::Identifier mappingsKey { "midiCcMappings" };

constexpr const char* cellLetters[] = { "A", "B", "C", "D" };

juce::String trackPrefix (int track) { return "track" + juce::String (track); }
juce::String cellPrefix (int track, int cell) { return trackPrefix (track) + "Scene" + cellLetters[cell]; }

void setPlain (juce::RangedAudioParameter& parameter, float plain)
{
    const auto& range = parameter.getNormalisableRange();
    parameter.setValueNotifyingHost (range.convertTo0to1 (range.snapToLegalValue (plain)));
}
} // namespace

//==============================================================================
void GranularSynthAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    auto tree = apvts.copyState();

    // The legacy single-track cell prefixes are read, never written.
    for (int i = tree.getNumProperties(); --i >= 0;)
    {
        const auto name = tree.getPropertyName (i).toString();
        if (name.startsWith ("sceneA") || name.startsWith ("sceneB"))
            tree.removeProperty (tree.getPropertyName (i), nullptr);
    }

    tree.setProperty (stateVersionKey, st::currentStateVersion, nullptr);
    tree.setProperty (activeTrackKey, juce::jlimit (0, numTracks - 1, activeTrack.load()), nullptr);

    for (int t = 0; t < numTracks; ++t)
    {
        std::array<granular::SceneCell, granular::scene::numCells> cells;
        {
            const granular::scene::ScopedLock lock (sceneLock);
            cells = sceneCells[(size_t) t];
        }
        for (int c = 0; c < granular::scene::numCells; ++c)
            st::writeSceneCell (tree, cellPrefix (t, c), cells[(size_t) c]);

        const auto prefix = trackPrefix (t);
        tree.setProperty (prefix + "LoadedSampleName", trackSampleNames[(size_t) t], nullptr);
        tree.setProperty (prefix + "LoadedSamplePath", trackSamplePaths[(size_t) t], nullptr);
        for (const auto& field : st::patternFields)
            tree.setProperty (prefix + field.suffix, encodeTrackPattern (t, field.field), nullptr);
    }

    tree.setProperty (tuningNameKey, tuningFileName, nullptr);
    tree.setProperty (tuningTextKey, tuningFileText, nullptr);

    juce::StringArray mappings;
    for (int cc = 0; cc < 128; ++cc)
        if (const auto& id = midiLearnTable[(size_t) cc].targetId; id.isNotEmpty())
            mappings.add (juce::String (cc) + ":" + id);
    tree.setProperty (mappingsKey, mappings.joinIntoString (";"), nullptr);

    const int active = juce::jlimit (0, numTracks - 1, activeTrack.load());
    for (int t = 0; t < numTracks; ++t)
    {
        if (t == active || ! trackParameterTrees[(size_t) t].isValid())
            continue;
        auto copy = trackParameterTrees[(size_t) t].createCopy();
        copy.setProperty (trackSlotKey, t, nullptr);
        tree.appendChild (copy, nullptr);
    }

    if (const auto xml = tree.createXml())
        copyXmlToBinary (*xml, destData);
}

//==============================================================================
void GranularSynthAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    restoreState (data, sizeInBytes);
}

juce::String GranularSynthAudioProcessor::restoreState (const void* data, int sizeInBytes)
{
    for (auto& volume : pendingTrackVolumes)
        volume.store (std::numeric_limits<float>::quiet_NaN());

    juce::String problem;
    const auto xml = st::readXmlBlock (data, sizeInBytes, &problem);
    if (xml == nullptr)
        return problem;
    if (! xml->hasTagName ("PARAMETERS"))
        return "it holds another kind of document";
    auto tree = juce::ValueTree::fromXml (*xml);
    if (! tree.isValid())
        return "it holds another kind of document";

    // Held from before the scene cells are reset until the end, so no block
    // publishes a half-restored track.
    parametersBusy.store (true, std::memory_order_release);
    clearTracksForRestore();
    if (! st::detectStateVersion (tree).windowShapesUpgraded)
        st::upgradeSceneWindowShapes (tree);
    restoreTrackSets (tree);

    {
        const granular::scene::ScopedLock lock (sceneLock);
        wasSynced = false;
        capturedHostTempoSwitch = false;
        capturedTempo.store (0.0f);
    }

    const int active = restoreActiveTrack (tree);
    const auto afterLoad = restoreTrackPatterns (tree);
    restoreMidiMappings (tree);
    restoreTuning (tree);
    for (const auto& key : { mappingsKey, tuningNameKey, tuningTextKey })
        tree.removeProperty (key, nullptr);

    const bool hasGlobalBpm = tree.getChildWithProperty (idKey, "globalBpm").isValid();
    restoreParameters (tree, active);
    restoreTrackSamples (afterLoad);
    restoreTempoSync (hasGlobalBpm);

    for (auto& request : liveInputResetRequests)
        request.store (1);
    for (auto& request : modulationResetRequests)
        request.store (true);
    parametersBusy.store (false, std::memory_order_release);
    return {};
}

void GranularSynthAudioProcessor::clearTracksForRestore()
{
    const granular::scene::ScopedLock lock (sceneLock);
    for (int t = 0; t < numTracks; ++t)
    {
        trackParameterTrees[(size_t) t] = {};
        trackSampleNames[(size_t) t].clear();
        trackSamplePaths[(size_t) t].clear();
        for (auto& cell : sceneCells[(size_t) t])
            cell = granular::SceneCell();
    }
}

// Track sets: any child with a "trackSlot"; for two with one slot the earlier
// in the document wins. One pass, whatever the number of children.
void GranularSynthAudioProcessor::restoreTrackSets (juce::ValueTree& tree)
{
    std::array<juce::ValueTree, numTracks> sets;
    juce::Array<juce::ValueTree> kept;
    for (const auto& child : tree)
    {
        if (! child.hasProperty (trackSlotKey))
        {
            kept.add (child);
            continue;
        }
        const int slot = st::readClampedInt (child, trackSlotKey, 0, numTracks - 1, 0);
        if (! sets[(size_t) slot].isValid())
            sets[(size_t) slot] = child;
    }
    const auto rootFlags = st::detectStateVersion (tree);
    for (int t = 0; t < numTracks; ++t)
    {
        if (! sets[(size_t) t].isValid())
            continue;
        auto copy = sets[(size_t) t].createCopy();
        copy.removeProperty (trackSlotKey, nullptr);
        st::upgradeStateTree (copy, rootFlags);
        st::sanitiseParameterTree (copy, getParameters());
        trackParameterTrees[(size_t) t] = copy;
    }
    tree.removeAllChildren (nullptr);
    for (auto& child : kept)
        tree.appendChild (child, nullptr);
}

int GranularSynthAudioProcessor::restoreActiveTrack (const juce::ValueTree& tree)
{
    const int active = st::readClampedInt (tree, activeTrackKey, 0, numTracks - 1, 0);
    setEditedTrack (active);
    return active;
}

// Markers, style hits and the step sequence wait for the track's sample: the
// load clears the markers, and with them every row's mute and solo flags, so
// the sequence is decoded after the markers come back. Their texts are handed
// back for that.
GranularSynthAudioProcessor::PatternsAfterLoad GranularSynthAudioProcessor::restoreTrackPatterns (juce::ValueTree& tree)
{
    const bool hasActiveTrack = tree.hasProperty (activeTrackKey);
    PatternsAfterLoad afterLoad;
    for (int t = 0; t < numTracks; ++t)
    {
        const auto prefix = trackPrefix (t);
        {
            const granular::scene::ScopedLock lock (sceneLock);
            for (int c = 0; c < granular::scene::numCells; ++c)
                st::readSceneCell (tree, cellPrefix (t, c), sceneCells[(size_t) t][(size_t) c]);
        }
        trackSamplePaths[(size_t) t] = tree.getProperty (prefix + "LoadedSamplePath").toString();
        trackSampleNames[(size_t) t] = tree.getProperty (prefix + "LoadedSampleName").toString();

        int aside = 0;
        for (const auto& field : st::patternFields)
        {
            const juce::Identifier key (prefix + field.suffix);
            const bool present = tree.hasProperty (key);
            const auto text = tree.getProperty (key).toString();
            tree.removeProperty (key, nullptr);
            if (field.afterSampleLoad != 0 || field.field == st::sequenceField)
                afterLoad[(size_t) t][(size_t) aside++] = text;
            else if (present || field.keepWhenAbsent == 0)
                decodeTrackPattern (t, field.field, text);
        }
    }

    if (! hasActiveTrack)
    {
        {
            const granular::scene::ScopedLock lock (sceneLock);
            st::readSceneCell (tree, "sceneA", sceneCells[0][0]);
            st::readSceneCell (tree, "sceneB", sceneCells[0][1]);
        }
        setEditedTrack (0);
    }
    return afterLoad;
}

void GranularSynthAudioProcessor::restoreMidiMappings (const juce::ValueTree& tree)
{
    cancelMidiLearn();
    for (auto& slot : midiLearnTable)
    {
        slot.kind.store (0);
        slot.parameter.store (nullptr);
        slot.targetId.clear();
        slot.pickedUp.store (false);
        slot.lastValue.store (-1.0f);
    }

    juce::StringArray tokens;
    tokens.addTokens (tree.getProperty (mappingsKey).toString(), ";", "");
    for (const auto& token : tokens)
    {
        const int colon = token.indexOfChar (':');
        if (colon <= 0)
            continue;
        const auto cc = st::leadingInteger (token.substring (0, colon));
        const auto target = token.substring (colon + 1);
        if (cc < 0 || cc > 127 || target.isEmpty())
            continue;
        auto& slot = midiLearnTable[(size_t) cc];
        if (const int kind = pseudoTargetKind (target); kind > 0)
        {
            slot.parameter.store (nullptr);
            slot.targetId = target;
            slot.kind.store (kind);
        }
        else if (auto* parameter = apvts.getParameter (target))
        {
            slot.kind.store (0);
            slot.targetId = target;
            slot.parameter.store (parameter);
        }
    }
}

void GranularSynthAudioProcessor::restoreTuning (const juce::ValueTree& tree)
{
    const auto name = tree.getProperty (tuningNameKey).toString();
    const auto text = tree.getProperty (tuningTextKey).toString();
    if (text.isNotEmpty())
    {
        juce::String ignored;
        loadTuningText (name, text, ignored, false);
    }
    else
    {
        tuningFileName.clear();
        tuningFileText.clear();
        fileTuning.store (nullptr, std::memory_order_release);
    }
}

void GranularSynthAudioProcessor::restoreParameters (juce::ValueTree& tree, int active)
{
    for (auto* item : getParameters())
        item->setValueNotifyingHost (item->getDefaultValue());

    st::upgradeStateTree (tree, st::detectStateVersion (tree));
    st::removeVersionMarkers (tree);
    st::sanitiseParameterTree (tree, getParameters());

    apvts.replaceState (tree);

    for (auto& snap : morphSnap)
        snap.store (true);
    for (int t = 0; t < numTracks; ++t)
        publishStoredTrackParameters (t);

    // No track takes live input after a restore.
    if (auto* sourceMode = apvts.getParameter ("sourceMode"))
        setPlain (*sourceMode, 0.0f);
    for (int t = 0; t < numTracks; ++t)
    {
        auto& stored = trackParameterTrees[(size_t) t];
        if (t == active || ! stored.isValid())
            continue;
        for (auto child : stored)
            if (child.hasType (paramType) && child.getProperty (idKey).toString() == "sourceMode")
            {
                child.setProperty (valueKey, 0.0, nullptr);
                break;
            }
        publishStoredTrackParameters (t);
    }
}

void GranularSynthAudioProcessor::restoreTrackSamples (const PatternsAfterLoad& afterLoad)
{
    for (int t = 0; t < numTracks; ++t)
    {
        const auto path = trackSamplePaths[(size_t) t];
        bool loaded = false;
        bool fileExists = false;
        if (path.isNotEmpty() && juce::File::isAbsolutePath (path))
        {
            const juce::File file (path);
            fileExists = file.existsAsFile();
            if (file.getFullPathName().isNotEmpty() && fileExists)
                loaded = loadSampleIntoTrack (file, t);
        }
        decodeTrackPattern (t, st::markersField, loaded ? afterLoad[(size_t) t][0] : juce::String());
        decodeTrackPattern (t, st::styleHitsField, loaded ? afterLoad[(size_t) t][1] : juce::String());
        decodeTrackPattern (t, st::sequenceField, afterLoad[(size_t) t][2]);
        samplesNotFound[(size_t) t] = path.isNotEmpty() && ! fileExists ? path : juce::String();
        if (! loaded)
        {
            clearTrackSample (t);
            trackSampleNames[(size_t) t].clear();
            // A missing file keeps its path, so the next save still points at it.
            if (fileExists)
                trackSamplePaths[(size_t) t].clear();
        }
    }
}

std::array<juce::String, GranularSynthAudioProcessor::numTracks> GranularSynthAudioProcessor::takeSamplesNotFound()
{
    return std::exchange (samplesNotFound, {});
}

void GranularSynthAudioProcessor::restoreTempoSync (bool hasGlobalBpm)
{
    const float sync = readLiveParameter ("globalSyncEnabled");
    if (sync > 0.5f && ! hasGlobalBpm && globalBpmParameter != nullptr)
        setPlain (*globalBpmParameter, readLiveParameter ("bpm"));

    const granular::scene::ScopedLock lock (sceneLock);
    wasSynced = sync > 0.5f;
    capturedHostTempoSwitch = sync > 0.5f && readLiveParameter ("densitySyncHostTempo") > 0.5f;
}
