/*
 * Builds the bundles of callbacks through which the panels and displays read and steer the
 * processor and its engine. A builder keeps the processor's address in small lambdas and returns
 * them by value, so state is fetched when a panel calls a lambda, not when the bundle is made; the
 * preset tree's type is the exception, copied at once. The processor must therefore outlive the
 * bundles made from it. Harmony state is read through atomics, and requests go back through
 * functions that take the same track's walk.
 */
#include "editor/PanelFeeds.h"

#include "engine/ParameterMirror.h"
#include "engine/Track.h"
#include "processor/PluginProcessor.h"

namespace granular::feeds
{
namespace
{
// The walk as the audio thread last published it (its slots only once the
// first publish is complete), and the slot order the panel last posted.
ChordsPanel::WalkView walkView (const harmony::TrackHarmonyState& walk)
{
    // Whatever is not set before the early return keeps WalkView's own defaults.
    ChordsPanel::WalkView view;
    // The acquire load pairs with a release store: once it reads true, what was written before
    // that store is visible, so relaxed loads are enough below. Those loads are separate, so a
    // view is not one atomic snapshot of the walk.
    if (! walk.uiValid.load (std::memory_order_acquire))
    {
        // The order comes from the panel rather than from a publish, so it is handed over on both
        // paths.
        view.order = walk.orderCode.load (std::memory_order_relaxed);
        return view;
    }
    view.published = true;
    // The view's array sets the count, so slotSummaries needs at least as many entries.
    for (size_t i = 0; i < view.slotCodes.size(); ++i)
        view.slotCodes[i] = (std::int32_t) walk.slotSummaries[i].load (std::memory_order_relaxed);
    view.currentSlot = walk.curSlotOut.load (std::memory_order_relaxed);
    view.length = walk.lengthOut.load (std::memory_order_relaxed);
    view.chordCode = walk.publishedCode.load (std::memory_order_relaxed);
    view.restlessness = walk.patienceMeter.load (std::memory_order_relaxed);
    view.mutatedSlots = walk.mutatedOut.load (std::memory_order_relaxed);
    view.order = walk.orderCode.load (std::memory_order_relaxed);
    return view;
}
} // namespace

ChordsPanel::Feeds chordsPanel (GranularSynthAudioProcessor& processor)
{
    // The pointer is copied into each lambda, so the bundle does not depend on this function's
    // locals after it returns.
    auto* p = &processor;
    ChordsPanel::Feeds f;
    f.activeTrack = [p] { return p->activeTrack.load(); };
    f.walk = [p] (int track) { return walkView (p->getEngine().track (track).harmony.walk); };
    f.melody = [p] (int track)
    {
        const auto& melody = p->getEngine().track (track).harmony.melody;
        ChordsPanel::MelodyView view;
        // A length above zero stands for "published": 0 gives false, 1 or more gives true.
        view.published = melody.publishedLength.load (std::memory_order_relaxed) > 0;
        view.canShift = melody.canShift.load (std::memory_order_relaxed);
        return view;
    };
    // The leader belongs to the engine as a whole, so this callback takes no track.
    f.harmonyLeader = [p] { return p->getEngine().harmonyLeader.load (std::memory_order_relaxed); };
    f.playSlot = [p] (int track, int slot, bool hold)
    { harmony::requestAudition (p->getEngine().track (track).harmony.walk, slot, hold); };
    f.orderSlots = [p] (int track, std::uint64_t order)
    { harmony::postSlotOrder (p->getEngine().track (track).harmony.walk, order); };
    f.newWalk = [p] (int track) { harmony::requestNewWalk (p->getEngine().track (track).harmony.walk); };
    // A flag, not a counter: a second press while it still holds 1 changes nothing.
    f.newMelody = [p] (int track)
    { p->getEngine().track (track).harmony.melody.newRequest.store (1, std::memory_order_release); };
    return f;
}

// Row 0 reads mirror slot 22 and row 3 slot 25, so the route amounts must stay consecutive, in row
// order, and the 22 must follow them if the mirror's layout changes.
ModulationRings::TrackFeeds modulationRings (GranularSynthAudioProcessor& processor)
{
    auto* p = &processor;
    ModulationRings::TrackFeeds f;
    f.activeTrack = [p] { return p->activeTrack.load(); };
    // The route amounts follow the route rows' mirror slots.
    f.morphedRouteAmount = [p] (int track, int row) { return p->getEngine().readMirror (track, 22 + row); };
    return f;
}

ModMatrixPanel::TrackFeeds matrixPanel (GranularSynthAudioProcessor& processor)
{
    auto* p = &processor;
    ModMatrixPanel::TrackFeeds f;
    f.activeTrack = [p] { return p->activeTrack.load(); };
    // The via source is read from the engine's mirror, but a change goes through the processor's
    // setRouteMode, not into the mirror.
    f.viaSource = [p] (int track, int route) { return p->getEngine().parameterMirror (track).viaSource (route); };
    f.setRouteMode = [p] (int track, int route, int via) { p->setRouteMode (track, route, via); };
    f.publishedSourceValue = [p] (int track, int source)
    { return p->getEngine().publishedSourceValue (track, source); };
    return f;
}

SequencePanel::TrackFeeds sequencePanel (GranularSynthAudioProcessor& processor)
{
    auto* p = &processor;
    SequencePanel::TrackFeeds f;
    f.activeTrack = [p] { return p->activeTrack.load(); };
    f.markerCount = [p] (int track) { return (int) p->getTrackMarkers (track).size(); };
    f.pattern = [p] (int track) { return p->getTrackPattern (track); };
    // A pattern travels whole in both directions: an edit to one step hands back the complete
    // pattern for that track.
    f.setPattern = [p] (int track, const TrackPattern& pattern) { p->setTrackPattern (track, pattern); };
    return f;
}

PresetPanel::Feeds presetPanel (GranularSynthAudioProcessor& processor)
{
    auto* p = &processor;
    PresetPanel::Feeds f;
    f.loadPresetFile = [p] (const juce::File& file) { return p->loadPresetFile (file); };
    f.applyPreset = [p] (const juce::ValueTree& tree) { p->applyPresetState (tree, {}); };
    f.stateType = p->getValueTreeState().state.getType();
    return f;
}

MorphPad::TrackFeeds morphPad (GranularSynthAudioProcessor& processor)
{
    auto* p = &processor;
    MorphPad::TrackFeeds f;
    f.activeTrack = [p] { return p->activeTrack.load(); };
    // The pad gets the position from morphState's modulated entries, fetched one axis at a time,
    // rather than from the parameters.
    f.appliedPosition = [p] (int track)
    {
        using Entry = granular::scene::MorphState;
        return juce::Point<float> (p->morphState.get (Entry::modulatedX, track),
                                   p->morphState.get (Entry::modulatedY, track));
    };
    f.storedScenes = [p] (int track)
    {
        // The flags start false, and the loop copies just the stored flag of the track's four
        // cells, so the pad learns which slots are filled but not what they hold.
        std::array<bool, 4> stored {};
        for (int i = 0; i < 4; ++i)
            stored[(size_t) i] = p->sceneCells[(size_t) track][(size_t) i].stored;
        return stored;
    };
    return f;
}

GrainCloudVisualizer::TrackFeeds grainCloud (GranularSynthAudioProcessor& processor)
{
    auto* p = &processor;
    GrainCloudVisualizer::TrackFeeds f;
    f.activeTrack = [p] { return p->activeTrack.load(); };
    return f;
}

MasterPanel::TrackFeeds masterPanel (GranularSynthAudioProcessor& processor)
{
    auto* p = &processor;
    MasterPanel::TrackFeeds f;
    f.activeTrack = [p] { return p->activeTrack.load(); };
    // Reading and writing use the same parameter id and must stay alike, or a volume control would
    // show one value and change another. The track is passed in, so it need not be the active one.
    f.trackVolumeDb = [p] (int track) { return p->getTrackParameterValue (track, "mainCloudVolumeDb", 0.0f); };
    f.setTrackVolumeDb = [p] (int track, float db) { p->setTrackParameterValue (track, "mainCloudVolumeDb", db); };
    // The target id follows from the track number through a static function, so nothing is
    // captured.
    f.trackVolumeTarget = [] (int track) { return GranularSynthAudioProcessor::makeTrackVolumeTargetId (track); };
    f.takeTruePeakLeft = [p] { return p->getLoudnessMeter().takeTruePeakLeft(); };
    f.takeTruePeakRight = [p] { return p->getLoudnessMeter().takeTruePeakRight(); };
    f.shortTermLufs = [p] { return p->getLoudnessMeter().getShortTermLufs(); };
    f.integratedLufs = [p] { return p->getLoudnessMeter().getIntegratedLufs(); };
    f.resetLoudness = [p] { p->getLoudnessMeter().requestReset(); };
    f.learnedTarget = [p] (int controller) { return p->getMidiLearnSlot (controller).targetId; };
    f.learnArmed = [p] { return p->isMidiLearnArmed(); };
    f.learnTarget = [p] { return p->getMidiLearnTarget(); };
    f.beginLearn = [p] (const juce::String& target) { p->beginMidiLearn (target); };
    f.removeMappings = [p] (const juce::String& target) { p->removeMidiMappingsForTarget (target); };
    f.setLastTouched = [p] (const juce::String& target) { p->setLastTouchedParameter (target); };
    f.cancelLearn = [p] { p->cancelMidiLearn(); };
    return f;
}
} // namespace granular::feeds
