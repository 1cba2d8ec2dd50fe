/*
 * Connects the editor's scopes, panels and displays to live values through small callbacks.
 * Helpers at the top read parameters and fall back to a set value when one is missing; the feed
 * methods then choose the edited track and a tempo, and the makers pack these reads into lambdas
 * that a display calls whenever it wants a value. connectEngineFeeds does the same for displays
 * that already exist, and passes each track display to connectTrackDisplay. The lambdas hold plain
 * pointers or references to the editor, processor, engine or parameter values, so those must
 * outlive every display that received them.
 */
#include "editor/PluginEditor.h"

#include "core/ModulationState.h"
#include "editor/ControlRules.h"
#include "editor/PanelFeeds.h"
#include "engine/DisplayFeeds.h"
#include "engine/ModulationMaths.h"
#include "engine/ParameterMirror.h"
#include "engine/Track.h"
#include "panels/ModulationRings.h"
#include "platform/StandaloneServices.h"
#include "processor/PluginProcessor.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <vector>

// The value feeds the editor hands its scopes and displays, and the makers
// that build each display with them. A feed reads a parameter of the live
// tree (always the edited track's values) or a word the engine published for
// the edited track; it keeps no state and takes no lock, so a display polls it
// at its own pace while the audio thread goes on writing.
using Editor = GranularSynthAudioProcessorEditor;
namespace rules = granular::rules;

namespace
{
using Raw = const std::atomic<float>*;

Raw rawOf (juce::AudioProcessorValueTreeState& apvts, const juce::String& id)
{
    // JUCE returns null for an ID the tree does not contain, which is why the helpers below accept
    // a null pointer and supply a fallback.
    return apvts.getRawParameterValue (id);
}

// Relaxed order is enough because each value is used by itself and no other data is published
// through it.
float valueOr (Raw p, float absent) noexcept { return p != nullptr ? p->load (std::memory_order_relaxed) : absent; }

// The comparison is strict: exactly 0.5 counts as off, and so do NaN and an absent parameter.
bool on (Raw p) noexcept { return p != nullptr && p->load (std::memory_order_relaxed) > 0.5f; }

// For choice parameters. Absent gives choice 0, but the result is not limited to a valid choice
// here, so callers that index a table clamp it themselves.
int rounded (Raw p) noexcept { return p != nullptr ? rules::roundChoice (p->load (std::memory_order_relaxed)) : 0; }

// A division index: truncated toward zero, clamped to the 22 divisions; an
// absent parameter or NaN gives the first.
int divisionIndex (Raw p) noexcept
{
    // Infinity is caught together with NaN and gives index 0, not the last division.
    const float v = valueOr (p, 0.0f);
    if (! std::isfinite (v))
        return 0;
    // The inner clamp comes before the cast because converting a float outside int's range is
    // undefined in C++. The outer clamp then fits the table: 7.9 becomes 7, -0.4 becomes 0, and 40
    // becomes 21.
    return std::clamp ((int) std::trunc (std::clamp (v, -1.0f, 64.0f)), 0, granular::core::noteDivisionCount - 1);
}

// Either switch is enough: with the global one on, an LFO is synced even if its own sync is off.
bool syncOn (Raw own, Raw global) noexcept { return on (own) || on (global); }

// The tempo a synced LFO runs at: the shared sync tempo, else the followed
// track's, else the track's own BPM (0 when absent).
double syncedTempo (double sync, double followed, Raw bpm) noexcept
{
    // Zero means that this source has no tempo. A negative or NaN value also fails the test and
    // passes the choice on to the next source.
    if (sync > 0.0)
        return sync;
    if (followed > 0.0)
        return followed;
    // The 0 for an absent BPM is not a usable tempo by itself; the LFO rate feed raises it to its
    // lower limit of 20.
    return valueOr (bpm, 0.0f);
}
} // namespace

bool Editor::isSyncActive (juce::AudioProcessorValueTreeState& apvts, const juce::String& syncParameterId)
{
    // Looks both parameters up by name on every call. The LFO feeds below apply the same rule
    // through pointers they resolved beforehand.
    return syncOn (rawOf (apvts, syncParameterId), rawOf (apvts, "globalSyncEnabled"));
}

int Editor::feedTrack() const noexcept
{
    // The clamp keeps the result a valid index for the four tracks, whatever activeTrack holds at
    // that moment.
    return std::clamp (audioProcessor.activeTrack.load (std::memory_order_relaxed), 0, 3);
}

// Callers use the result only when it is above zero; otherwise they go on to the followed tempo.
double Editor::syncTempoFeed() const { return granular::readSyncTempo (audioProcessor.getEngine(), feedTrack()); }

double Editor::followedTempoFeed() const
{
    return granular::GranularEngine::trackDisplayValue (audioProcessor.getEngine(), feedTrack());
}

// Uses the same order as syncedTempo, but ends at 120 instead of 0 when the BPM parameter is
// absent. With no sync tempo and a followed tempo of 98, the result is 98 and the BPM knob's value
// is not read.
double Editor::currentTempoFeed() const
{
    const double sync = syncTempoFeed();
    if (sync > 0.0)
        return sync;
    const double followed = followedTempoFeed();
    if (followed > 0.0)
        return followed;
    return valueOr (rawOf (audioProcessor.getValueTreeState(), "bpm"), 120.0f);
}

// Asks the processor on each call, so a display that polls it sees a changed rate without being
// rebuilt.
double Editor::sampleRateFeed() const { return audioProcessor.getSampleRate(); }

bool Editor::grainEnginePlayingFeed() const
{
    const Raw p = rawOf (audioProcessor.getValueTreeState(), "grainEnginePlaying");
    // An absent parameter counts as playing here, whereas on() alone would report it as stopped.
    return p == nullptr || on (p);
}

// The last argument selects the envelope: 0 here, 1 in the next method. makeEnvelopeDisplay
// chooses between the two.
float Editor::cloudEnvLevelFeed() const
{
    return granular::readCloudEnvelopeLevel (audioProcessor.getEngine(), feedTrack(), 0);
}

float Editor::cloudEnv2LevelFeed() const
{
    return granular::readCloudEnvelopeLevel (audioProcessor.getEngine(), feedTrack(), 1);
}

// Looks up each parameter once and lets the lambdas copy the resulting pointers, so polling costs
// an atomic read instead of a search by name. The pointers stay valid as long as the parameter
// tree exists. The caller names four of the parameters; the others are built from the LFO's
// prefix.
granular::LfoScope::Feeds Editor::lfoScopeFeeds (int lfo, const juce::String& enabledId, const juce::String& rateId,
                                                 const juce::String& syncId, const juce::String& divisionId)
{
    auto& apvts = audioProcessor.getValueTreeState();
    const int n = std::clamp (lfo, 0, 1);
    // The first LFO's prefix has no digit, so the step parameter is "lfoSteps" for LFO 0 and
    // "lfo2Steps" for LFO 1.
    const juce::String prefix = n == 0 ? "lfo" : "lfo2";
    auto* engine = &audioProcessor.getEngine();
    const Raw enabled = rawOf (apvts, enabledId), rate = rawOf (apvts, rateId), sync = rawOf (apvts, syncId),
              division = rawOf (apvts, divisionId), global = rawOf (apvts, "globalSyncEnabled"),
              playing = rawOf (apvts, "grainEnginePlaying"), freeze = rawOf (apvts, "freeze"),
              bpm = rawOf (apvts, "bpm"), steps = rawOf (apvts, prefix + "Steps"),
              smooth = rawOf (apvts, prefix + "Smooth"), stereo = rawOf (apvts, prefix + "StereoPhase"),
              tilt = rawOf (apvts, prefix + "Tilt"), start = rawOf (apvts, prefix + "StartPhase"),
              trigMode = rawOf (apvts, prefix + "TrigMode"), trigSource = rawOf (apvts, prefix + "TrigSource");
    // A function and not a stored number: each poll asks again, so the scope follows the user to
    // another track without new feeds.
    auto track = [this] { return feedTrack(); };
    // divisionIndex keeps the index inside the table, so this lookup needs no check of its own.
    auto beats = [division] { return (double) granular::core::noteDivisionBeats[divisionIndex (division)]; };

    granular::LfoScope::Feeds f;
    f.value = [engine, track, n] { return granular::readLfoValue (*engine, track(), n); };
    f.phase = [engine, track, n] { return granular::readLfoPhase (*engine, track(), n); };
    f.enabled = [enabled] { return on (enabled); };
    // Freeze alone also counts as running, so the scope is not reported as stopped while frozen
    // grains go on with playback off.
    f.running = [playing, freeze] { return on (playing) || on (freeze); };
    f.held = [engine, track, n] { return granular::readLfoHeld (*engine, track(), n); };
    // Gives cycles per second. Synced, that is beats per second divided by beats per cycle: 120
    // BPM with a division of half a beat gives 120 / 60 / 0.5 = 4 Hz. The engine's rate factor is
    // applied last, so a factor of 1.5 makes it 6 Hz.
    f.rate = [this, engine, track, n, rate, sync, global, bpm, beats]
    {
        double hz;
        if (syncOn (sync, global))
        {
            double tempo = syncedTempo (syncTempoFeed(), followedTempoFeed(), bpm);
            tempo = tempo >= 20.0 ? std::min (tempo, 300.0) : 20.0; // NaN gives 20 too
            hz = tempo / 60.0 / beats();
        }
        else
        {
            const double r = valueOr (rate, 0.01f);
            // Written so that NaN fails the comparison and gives 0.01, as in the tempo branch. The
            // limits of 0.01 and 20 Hz apply before the rate factor; the product is not limited
            // again.
            hz = r >= 0.01 ? std::min (r, 20.0) : 0.01;
        }
        return hz * granular::readLfoRateFactor (*engine, track(), n);
    };
    f.rateText = [engine, track, n, rate, sync, global, division]
    {
        const double factor = granular::readLfoRateFactor (*engine, track(), n);
        if (syncOn (sync, global))
        {
            juce::String text = juce::String (rules::noteDivisionName (divisionIndex (division))) + "  TEMPO";
            // The factor is shown only when it differs visibly from 1; the tolerance keeps
            // rounding noise from adding a pointless "x1.00". A factor of 1.5 appends "x1.50"
            // after the division name.
            if (std::abs (factor - 1.0) > 0.0001)
                text << "  x" << juce::String (factor, 2);
            return text;
        }
        // A free-running LFO has the factor multiplied into the number: a rate of 2 with a factor
        // of 1.5 reads "3.00 Hz".
        return juce::String (valueOr (rate, 0.0f) * factor, 2) + " Hz";
    };
    f.steps = [steps] { return rounded (steps); };
    f.smooth = [smooth] { return valueOr (smooth, 0.0f); };
    f.stereoPhase = [stereo] { return valueOr (stereo, 0.0f); };
    f.tilt = [tilt] { return valueOr (tilt, 0.0f); };
    f.startPhase = [start] { return valueOr (start, 0.0f); };
    f.triggerText = [trigMode, trigSource]
    {
        const int mode = rounded (trigMode), source = rounded (trigSource);
        // Only modes 1 and 2 with a source from 1 to 4 produce a label; any other combination
        // gives an empty string. Mode 2 with source 3 reads "HOLD TRACK 3".
        if ((mode == 1 || mode == 2) && source >= 1 && source <= 4)
            return juce::String (mode == 1 ? "TRIG TRACK " : "HOLD TRACK ") + juce::String (source);
        return juce::String();
    };
    // Zero tells the scope that the LFO runs free and has no length in beats.
    f.beatsPerCycle = [sync, global, beats] { return syncOn (sync, global) ? beats() : 0.0; };
    // The latches of both LFOs lie in one sequence, two channels each: LFO 0 uses 0 and 1, LFO 1
    // uses 2 and 3. Any channel other than 0 counts as the second.
    f.stepLatch = [engine, track, n] (int channel)
    { return granular::readStepLatchView (*engine, track(), 2 * n + (channel != 0 ? 1 : 0)); };
    return f;
}

// The only maker here that also places its component in a parent. JUCE does not take ownership in
// addAndMakeVisible, so the caller must keep the returned pointer for as long as the scope should
// be shown.
std::unique_ptr<granular::LfoScope> Editor::makeLfoScope (int lfo, const juce::String& shapeId,
                                                          const juce::String& enabledId, const juce::String& rateId,
                                                          const juce::String& syncId, const juce::String& divisionId)
{
    auto scope = std::make_unique<granular::LfoScope> (audioProcessor.getValueTreeState(), shapeId,
                                                       lfoScopeFeeds (lfo, enabledId, rateId, syncId, divisionId));
    cardContent.addAndMakeVisible (*scope);
    return scope;
}

granular::RandomScope::Feeds Editor::randomScopeFeeds()
{
    auto& apvts = audioProcessor.getValueTreeState();
    auto* engine = &audioProcessor.getEngine();
    auto track = [this] { return feedTrack(); };
    // Resolved once and captured by value, as for the LFO scope.
    const Raw enabled = rawOf (apvts, "randomEnabled"), playing = rawOf (apvts, "grainEnginePlaying"),
              rate = rawOf (apvts, "randomRate"), spread = rawOf (apvts, "randomSpread"),
              dejaVu = rawOf (apvts, "randomDejaVu"), maxStep = rawOf (apvts, "randomMaxStep"),
              bias = rawOf (apvts, "randomBias"), length = rawOf (apvts, "randomLength");

    granular::RandomScope::Feeds f;
    f.enabled = [enabled] { return on (enabled); };
    f.playing = [playing] { return on (playing); };
    // Passes on the rounded choice number, not a frequency; the conversion is left to the scope.
    f.rate = [rate] { return rounded (rate); };
    f.spread = [spread] { return valueOr (spread, 0.0f); };
    f.dejaVu = [dejaVu] { return valueOr (dejaVu, 0.0f); };
    f.maxStep = [maxStep] { return valueOr (maxStep, 0.0f); };
    f.bias = [bias] { return valueOr (bias, 0.0f); };
    f.length = [length]
    {
        static constexpr int steps[] { 1, 4, 8, 16, 32 };
        // The parameter holds a choice, not a step count: choice 3 means 16 steps. The clamp keeps
        // a value outside the list within the table, and an absent parameter gives 1 step.
        return steps[std::clamp (rounded (length), 0, 4)];
    };
    // The engine's answer comes in two parts: the slot's value as the result, and through the
    // reference whether that value is valid.
    f.loopValue = [engine, track] (int slot, bool& valid)
    { return granular::readRandomLoopValue (*engine, track(), slot, valid); };
    f.loopIndex = [engine, track] { return granular::readRandomLoopIndex (*engine, track()); };
    f.output = [engine, track] { return granular::readRandomValue (*engine, track()); };
    f.stepValue = [engine, track] { return granular::readRandomRawValue (*engine, track()); };
    return f;
}

std::unique_ptr<granular::EnvelopeDisplay> Editor::makeEnvelopeDisplay (int envelope)
{
    // Any index other than 0 means the second envelope. The same flag selects both the level feed
    // and the parameter IDs, so the moving level belongs to the curve being drawn.
    const bool second = envelope != 0;
    // Both branches are wrapped in std::function because two capturing lambdas have unrelated
    // types, which the conditional operator cannot combine.
    auto display = std::make_unique<granular::EnvelopeDisplay> (
        audioProcessor.getValueTreeState(),
        second ? std::function<float()> ([this] { return cloudEnv2LevelFeed(); })
               : std::function<float()> ([this] { return cloudEnvLevelFeed(); }),
        [this] { return grainEnginePlayingFeed(); }, granular::EnvelopeDisplay::paramIdsFor (second ? 1 : 0));
    display->setTempoFeed ([this] { return currentTempoFeed(); });
    return display;
}

std::unique_ptr<granular::EqCurveDisplay> Editor::makeEqCurveDisplay()
{
    // The spectrum tap is passed as a pointer and remains the processor's, so the display must be
    // destroyed before the processor.
    return std::make_unique<granular::EqCurveDisplay> (
        audioProcessor.getValueTreeState(), [this] { return sampleRateFeed(); }, &audioProcessor.getSpectrumTap());
}

std::unique_ptr<granular::ScopeDisplay> Editor::makeScopeDisplay()
{
    return std::make_unique<granular::ScopeDisplay> (&audioProcessor.getScopeTap(),
                                                     [this] { return sampleRateFeed(); });
}

std::unique_ptr<granular::WindowScope> Editor::makeWindowScope()
{
    auto* engine = &audioProcessor.getEngine();
    // feedTrack() is called inside the lambdas, so each read uses the track edited at that moment.
    // The scope supplies the grain array and its capacity.
    return std::make_unique<granular::WindowScope> (
        [this, engine] { return granular::readWindowView (*engine, feedTrack()); },
        [this, engine] (granular::core::GrainVisualInfo* out, int capacity)
        { return granular::readGrainVisuals (*engine, feedTrack(), out, capacity); });
}

namespace
{
// Whether the track's route amounts stand blended from its scenes in the mirror.
std::function<bool (int)> sceneMorphAppliedFeed (GranularSynthAudioProcessor& processor)
{
    // The matrix panel and the knob rings both use this function, so they agree on whether scenes
    // set the amounts. The clamp protects the array index from a track number out of range.
    return [&processor] (int track)
    { return processor.morphRoutesFromScenes[(size_t) std::clamp (track, 0, 3)].load (std::memory_order_relaxed); };
}
} // namespace

std::unique_ptr<granular::ModMatrixPanel> Editor::makeMatrixPanel()
{
    auto panel = std::make_unique<granular::ModMatrixPanel> (granular::feeds::matrixPanel (audioProcessor),
                                                             audioProcessor.getValueTreeState(), this);
    auto* engine = &audioProcessor.getEngine();
    // Set after construction, so the panel's constructor sees only what matrixPanel() supplied;
    // code that needs this feed or the next must run later.
    panel->feeds.lfoClockLocked = [engine] (int track, int lfo)
    { return granular::readLfoClockLocked (*engine, track, lfo); };
    panel->feeds.sceneMorphApplied = sceneMorphAppliedFeed (audioProcessor);
    return panel;
}

std::unique_ptr<granular::SequencePanel> Editor::makeSequencePanel()
{
    auto panel = std::make_unique<granular::SequencePanel> (granular::feeds::sequencePanel (audioProcessor),
                                                            audioProcessor.getValueTreeState());
    auto* engine = &audioProcessor.getEngine();
    panel->feeds.freezeStepCounter = [engine] (int track) { return granular::getFreezeStepCounter (*engine, track); };
    // Reads the engine's track directly instead of through a reader function, so it clamps the
    // track number itself.
    panel->feeds.melodyDrivesBody = [engine] (int track) {
        return engine->track (std::clamp (track, 0, 3))
            .snapshotState.melodyBodyPublished.load (std::memory_order_relaxed);
    };
    return panel;
}

// The knob rings read the rates, envelope effects and modulation sums the
// engine published for the edited track, and whether its scenes set the
// route amounts.
std::unique_ptr<granular::ModulationRings> Editor::makeModulationRings()
{
    auto rings = std::make_unique<granular::ModulationRings> (granular::feeds::modulationRings (audioProcessor),
                                                              audioProcessor.getValueTreeState());
    auto* engine = &audioProcessor.getEngine();
    // Must be a reference: filling a copy would leave the rings' own feeds unchanged.
    auto& f = rings->engineFeeds;
    f.publishedRates = [engine] (int track) { return granular::readPublishedRates (*engine, track); };
    f.envelopeViews = [engine] (int track) { return granular::readEnvelopeEffectViews (*engine, track); };
    f.destinationModulation = [engine] (int track, int destination)
    { return granular::getDestinationModulation (*engine, track, destination); };
    f.sceneMorphApplied = sceneMorphAppliedFeed (audioProcessor);
    return rings;
}

// The displays the editor holds as members: the cloud view reads the grain
// records and the modulated playhead of the track it shows, the master panel
// takes the master bus's reduction maxima, and each track display's
// "Overlap" pill counts a synced slice walk's grains as the engine does.
void Editor::connectEngineFeeds()
{
    auto* engine = &audioProcessor.getEngine();
    // Here the view passes the track number itself, unlike the scopes above, which are tied to
    // feedTrack().
    grainCloudView.feeds.readGrainVisuals = [engine] (int track, granular::core::GrainVisualInfo* out, int capacity)
    { return granular::readGrainVisuals (*engine, track, out, capacity); };
    grainCloudView.feeds.getModulatedPlayhead = [engine] (int track)
    { return granular::getModulatedPlayhead (*engine, track); };
    masterPanel.feeds.takeLimiterReductionMax = [engine] { return granular::takeLimiterReductionMax (*engine); };
    masterPanel.feeds.takeTotalReductionMax = [engine] { return granular::takeTotalReductionMax (*engine); };
    // The pointers are dereferenced without a test, so the track displays must exist before this
    // method runs.
    for (auto* display : trackDisplays)
        connectTrackDisplay (*display);
}

// A track display's feeds: the sample, its analysis and what the engine
// publishes for the track (grains, playhead and swept range, modulation,
// rhythm hits, live capture, the mirror's values), and the processor's
// marker, pattern and style-hit stores for its edits.
namespace granular::feeds
{
namespace
{
int mirrorSlot (WaveformDisplay::EngineValue value) noexcept
{
    using V = WaveformDisplay::EngineValue;
    // There is no default case, so a compiler with switch warnings enabled can report an
    // enumerator that was added but not mapped. Such a value would end at the -1 below.
    switch (value)
    {
        case V::position: return slot::position;
        case V::positionSpread: return slot::positionSpread;
        case V::motionAmount: return slot::motionAmount;
        case V::regionStart: return slot::regionStart;
        case V::regionEnd: return slot::regionEnd;
        case V::freeze: return slot::freeze;
        case V::freezePositionNorm: return slot::freezePositionNorm;
        case V::freezeStyle: return slot::freezeStyle;
        case V::freezeVariationDepth: return slot::freezeVariationDepth;
        case V::sliceMarkers: return slot::sliceMarkers;
        case V::sourceMode: return slot::sourceMode;
        case V::tempo: return slot::tempo;
        case V::globalSyncEnabled: return slot::globalSyncEnabled;
    }
    return -1;
}
} // namespace

// The lambdas copy the two pointers and not the local reference, so the feeds can be kept after
// this function returns. Unlike the editor's scopes, they take the track number as an argument,
// which lets one set of feeds answer for any track.
WaveformDisplay::Feeds waveformDisplay (GranularSynthAudioProcessor& p)
{
    using Display = WaveformDisplay;
    auto* engine = &p.getEngine();
    auto* processor = &p;
    Display::Feeds f;
    // Translates the display's own enumeration into a mirror slot, so the display needs no
    // knowledge of the slot numbering.
    f.engineValue = [engine] (int t, Display::EngineValue value) { return engine->readMirror (t, mirrorSlot (value)); };
    f.trackParameterValue = [processor] (int t, const juce::String& id, float fallback)
    { return processor->getTrackParameterValue (t, id, fallback); };
    // The generation tells the audio side which parameter set the jump was
    // made against, so that a jump from before a track switch is dropped.
    f.postPositionJump = [processor] (int t, float position, std::uint64_t analysisId)
    {
        // Read before posting: if the track's parameter set changes after this load, the jump
        // still carries the older generation and can be recognised as stale. The track number
        // indexes the array directly, so it must be valid.
        const int counter = processor->parameterGenerations[(size_t) t].load (std::memory_order_acquire);
        processor->getPositionJumpMailbox (t).post (position, analysisId, counter);
    };
    // Only raises a request. Repeated calls before it is picked up leave the same 1, so they merge
    // into one reset.
    f.resetLiveInput = [processor] (int t) { processor->liveInputResetRequests[(size_t) t].store (1); };
    f.syncDivisionBeats = [] (int division) { return syncDivisionBeats (division); };
    f.getTrackSampleBuffer = [engine] (int t) { return getTrackSampleBuffer (*engine, t); };
    f.sampleRate = [engine] (int t) { return readSampleRate (*engine, t); };
    f.sharedSourceTrack = [engine] (int t) { return readSharedSourceTrack (*engine, t); };
    f.sampleAnalysisId = [engine] (int t) { return readSampleAnalysisId (*engine, t); };
    f.onsetPositions = [engine] (int t) { return readOnsetPositions (*engine, t); };
    f.readGrainVisuals = [engine] (int t, core::GrainVisualInfo* out, int capacity)
    { return readGrainVisuals (*engine, t, out, capacity); };
    f.getModulatedPlayhead = [engine] (int t) { return getModulatedPlayhead (*engine, t); };
    f.takePlayheadRange = [engine] (int t) { return takePlayheadRange (*engine, t); };
    f.getDestinationModulation = [engine] (int t, int d) { return getDestinationModulation (*engine, t, d); };
    f.getModulationScale = [engine] (int t, int i) { return getModulationScale (*engine, t, i); };
    f.pendingGrains = [engine] (int t) { return readSoundingGrainCount (*engine, t); };
    f.grainsPerSyncPeriod = [] (double density, double period) { return grainsPerSyncPeriod (density, period); };
    f.hitTrail = [engine] (int t, float* ring64) { return readHitTrail (*engine, t, ring64); };
    f.autoHitPositions = [engine] (int t) { return readAutoHitPositions (*engine, t); };
    f.hitOffset = [engine] (int t) { return readHitOffset (*engine, t); };
    f.hitSnapTolerance = [engine] (int t) { return readHitSnapTolerance (*engine, t); };
    f.onsetHits = [engine] (int t)
    {
        std::array<float, 48> positions {};
        std::array<int, 48> kinds {};
        // Passing the array size limits a read to 48 hits. The count returned sets the size of the
        // vector, and zero gives an empty one.
        const int n = readOnsetHits (*engine, t, positions.data(), kinds.data(), (int) positions.size());
        std::vector<Display::OnsetHit> hits ((size_t) n);
        // Joins the two parallel arrays, so that each position stays with the kind found at the
        // same index.
        for (int i = 0; i < n; ++i)
            hits[(size_t) i] = { positions[(size_t) i], kinds[(size_t) i] };
        return hits;
    };
    // The display keeps the pointers only while it paints, and paints on the
    // message thread, the only caller: one pair of tables per display does.
    auto summary = std::make_shared<std::array<float, 2 * liveCaptureColumns>>();
    // The shared pointer is captured by value, which keeps the tables alive as long as the feed.
    // std::function needs a copyable callable, which a unique_ptr capture would prevent; copies of
    // the feed therefore share one pair of tables.
    f.captureState = [engine, summary] (int t)
    {
        float* minima = summary->data();
        // One block holds both tables: the first liveCaptureColumns values are minima, the
        // following ones maxima.
        float* maxima = minima + liveCaptureColumns;
        const auto live = readLiveCapture (*engine, t, minima, maxima);
        Display::CaptureView view;
        view.sampleRate = live.sampleRate;
        view.capacity = live.capacity;
        view.filled = live.filled;
        view.writePosition = live.writePosition;
        view.firstFill = live.firstFill;
        // These point into the shared tables and are not copies: the next call, even for another
        // track, overwrites what an earlier view shows.
        view.summaryMin = minima;
        view.summaryMax = maxima;
        view.level = live.level;
        return view;
    };
    f.inputChannels = [processor] { return processor->getTotalNumInputChannels(); };
    // One level for the whole engine, so this feed takes no track number.
    f.inputPeakLevel = [engine] { return engine->inputLevel.load (std::memory_order_relaxed); };
    f.recordingActive = [processor] { return processor->getTakeRecorder().isRecording(); };
    // Without an open device the processor's rate is only the wrapper's
    // placeholder: no rate is shown then.
    f.deviceSampleRate = [processor]
    {
        // Three cases: with a device open the processor's rate is shown; with none open but the
        // standalone services available the result is 0; in a host, where those services are not
        // available, the processor's rate is used again.
        auto& services = platform::getStandaloneServices();
        // An open device means the app runs standalone, so the common case looks
        // the window up once, not twice (this is asked 240 times a second).
        return ! services.isAudioDeviceOpen() && services.isAvailable() ? 0.0 : processor->getSampleRate();
    };
    return f;
}

WaveformDisplay::TrackEdits waveformEdits (GranularSynthAudioProcessor& p)
{
    auto* processor = &p;
    WaveformDisplay::TrackEdits e;
    e.getTrackPattern = [processor] (int t) { return processor->getTrackPattern (t); };
    // The pattern parameter p hides the outer p, the processor. The body still reaches the
    // processor because it goes through the captured pointer.
    e.setTrackPattern = [processor] (int t, const TrackPattern& p) { processor->setTrackPattern (t, p); };
    e.getTrackMarkers = [processor] (int t) { return processor->getTrackMarkers (t); };
    // Takes the list by value and moves it on, so handing it to the processor needs no second copy
    // here.
    e.setTrackMarkers = [processor] (int t, std::vector<float> m) { processor->setTrackMarkers (t, std::move (m)); };
    e.setEvenTrackMarkers = [processor] (int t, int n, float start, float end)
    { return processor->setEvenTrackMarkers (t, n, start, end); };
    e.getSampleHitPositions = [processor] (int t, float start, float end)
    { return processor->getSampleHitPositions (t, start, end); };
    e.trackStyleHits = [processor] (int t) { return processor->getTrackStyleHits (t); };
    e.setTrackStyleHit = [processor] (int t, int hit, float position)
    { processor->setTrackStyleHit (t, hit, position); };
    e.setTrackStyleHits = [processor] (int t, std::array<float, 5> hits) { processor->setTrackStyleHits (t, hits); };
    // The lambda's deduced return type is a value, so the display gets its own copy of the name
    // and not a reference into the processor's array.
    e.trackSampleName = [processor] (int t) { return processor->trackSampleNames[(size_t) std::clamp (t, 0, 3)]; };
    return e;
}
} // namespace granular::feeds

void Editor::connectTrackDisplay (granular::WaveformDisplay& display)
{
    // Replaces both sets as a whole, so a callback assigned to this display earlier is lost;
    // individual changes must come after this call.
    display.feeds = granular::feeds::waveformDisplay (audioProcessor);
    display.edits = granular::feeds::waveformEdits (audioProcessor);
}

std::unique_ptr<granular::ChordsPanel> Editor::makeChordsPanel()
{
    return std::make_unique<granular::ChordsPanel> (granular::feeds::chordsPanel (audioProcessor),
                                                    audioProcessor.getValueTreeState());
}

std::unique_ptr<granular::MorphPad> Editor::makeMorphPad()
{
    return std::make_unique<granular::MorphPad> (granular::feeds::morphPad (audioProcessor),
                                                 audioProcessor.getValueTreeState());
}

std::unique_ptr<granular::MorphPageDecor> Editor::makeMorphPageDecor()
{
    auto decor = std::make_unique<granular::MorphPageDecor>();
    // Neither the decoration nor its children take mouse events, so clicks reach the controls
    // beneath it.
    decor->setInterceptsMouseClicks (false, false);
    return decor;
}

Editor::AttachmentPtr Editor::makeButtonAttachment (juce::AudioProcessorValueTreeState& apvts,
                                                    const juce::String& parameterId, juce::Button& button)
{
    // The attachment keeps the button and its parameter in step for as long as it exists. It
    // refers to the button, so the caller must destroy it before the button.
    return std::make_unique<ButtonAttachment> (apvts, parameterId, button);
}
