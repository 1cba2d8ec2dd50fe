// User preset files as the processor loads and saves them: one into the active
// track with its companion sample, the active track as one (message thread).
#include "processor/PluginProcessor.h"

#include "analysis/SampleAnalysis.h"
#include "engine/Track.h"
#include "platform/CheckedFileWriter.h"
#include "platform/OutsideFiles.h"
#include "state/PatternStrings.h"
#include "state/PresetFiles.h"
#include "state/SceneCellCodec.h"
#include "state/StateDocument.h"
#include "state/StateMigration.h"

#include <cmath>

namespace
{
namespace gp = granular::presets;
namespace st = granular::state;
} // namespace

std::function<void()> GranularSynthAudioProcessor::loadPresetSample (bool needsSample, const juce::File& companion)
{
    return [this, needsSample, companion]
    {
        const int t = juce::jlimit (0, numTracks - 1, activeTrack.load());
        lastPresetSampleFailed = false;
        // loadPresetFile loads the companion before it applies anything, so
        // here it is usually in place already.
        if (needsSample && trackSamplePaths[(size_t) t] == companion.getFullPathName()
            && engine.track (t).analysis.current() != nullptr)
            return;
        if (needsSample && loadSampleIntoTrack (companion, t))
            return;
        lastPresetSampleFailed = needsSample;
        clearTrackSample (t);
        trackSampleNames[(size_t) t].clear();
        trackSamplePaths[(size_t) t].clear();
    };
}

int GranularSynthAudioProcessor::loadPresetFile (const juce::File& file)
{
    if (file.getFullPathName().isEmpty() || ! granular::platform::isRegularFile (file))
        return gp::presetUnreadable;
    const auto xml = gp::readXmlFile (file);
    if (xml == nullptr)
        return gp::presetUnreadable;
    auto tree = juce::ValueTree::fromXml (*xml);
    if (! tree.isValid() || tree.getType().toString() != apvts.state.getType().toString())
        return gp::presetNotAPreset;

    const auto companion = file.withFileExtension (".wav");
    const auto companionKind = granular::platform::getFileKind (companion);
    static const juce::Identifier hasSampleKey { "presetHasSample" };
    // Something other than a folder in the companion's place counts as one
    // (a pipe there is then refused as unreadable, not waited on).
    const bool companionThere =
        companionKind != granular::platform::FileKind::missing && companionKind != granular::platform::FileKind::folder;
    bool needsSample = companionThere;
    if (const auto* flag = tree.getPropertyPointer (hasSampleKey))
    {
        double number = 0.0;
        needsSample = st::readStoredNumber (*flag, number) ? number != 0.0 : (bool) *flag;
    }
    if (needsSample)
    {
        if (companion.getFullPathName().isEmpty() || ! companionThere)
            return gp::presetSampleMissing;
        // The companion goes into the track before anything else changes: a
        // companion that cannot be loaded (a pipe, a damaged file, one the
        // analysis refuses) leaves the track exactly as it was, as the
        // message says.
        if (! loadSampleIntoTrack (companion, juce::jlimit (0, numTracks - 1, activeTrack.load())))
            return gp::presetSampleUnreadable;
    }
    tree.removeProperty (hasSampleKey, nullptr);

    const auto flags = st::detectStateVersion (tree);
    st::upgradeStateTree (tree, flags);
    if (! flags.windowShapesUpgraded)
        st::upgradeSceneWindowShapes (tree);
    st::removeVersionMarkers (tree);

    lastPresetSampleFailed = false;
    applyPresetState (tree, loadPresetSample (needsSample, companion));
    return lastPresetSampleFailed ? gp::presetSampleUnreadable : gp::presetDone;
}

int GranularSynthAudioProcessor::savePresetFile (const juce::File& file)
{
    if (file.getFullPathName().isEmpty() || file.isDirectory())
        return gp::presetSaveFailed;
    const int t = juce::jlimit (0, numTracks - 1, activeTrack.load());

    juce::ValueTree root (apvts.state.getType());
    static const juce::Identifier paramType { "PARAM" };
    for (auto* item : getParameters())
        if (auto* parameter = dynamic_cast<juce::RangedAudioParameter*> (item))
        {
            juce::ValueTree child (paramType);
            child.setProperty ("id", parameter->getParameterID(), nullptr);
            child.setProperty ("value",
                               (double) parameter->convertFrom0to1 (juce::jlimit (0.0f, 1.0f, parameter->getValue())),
                               nullptr);
            root.appendChild (child, nullptr);
        }
    root.setProperty ("stateVersion", st::currentStateVersion, nullptr);
    const auto* analysis = engine.track (t).analysis.current();
    root.setProperty ("presetHasSample", analysis != nullptr ? 1 : 0, nullptr);
    {
        const granular::scene::ScopedLock lock (sceneLock);
        for (int c = 0; c < granular::scene::numCells; ++c)
            st::writeSceneCell (root, juce::String ("scene") + "ABCD"[c], sceneCells[(size_t) t][(size_t) c]);
    }
    for (const auto& field : st::patternFields)
        root.setProperty (field.name, encodeTrackPattern (t, field.field), nullptr);

    const auto xml = root.createXml();
    if (xml == nullptr)
        return gp::presetSaveFailed;

    // Both files are written beside their targets first; the targets are
    // replaced only when both are complete and on disk, so a failed save leaves
    // the old files as they were.
    granular::platform::PendingFile document (file);
    if (! document.isOpen())
        return gp::presetSaveFailed;
    xml->writeTo (document.getStream());
    if (! document.finish())
        return gp::presetSaveFailed;
    std::unique_ptr<granular::platform::PendingFile> sample;
    if (analysis != nullptr)
    {
        sample = std::make_unique<granular::platform::PendingFile> (file.withFileExtension (".wav"));
        if (! gp::writeWavFile (*sample, analysis->sourceBuffer, analysis->sourceRate))
            return gp::presetSaveFailed;
    }
    if (sample != nullptr && ! sample->commit())
        return gp::presetSaveFailed;
    if (! document.commit())
        return gp::presetSaveFailed;
    return gp::presetDone;
}
