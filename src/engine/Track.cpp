/*
 * Constructs a track, prepares it for a rate and block size, and resets its running state.
 * prepareTrack turns the requested figures into usable ones once and hands them through a fixed
 * series of stages, which allocate; the first of them stores the rate in the track. resetTrack
 * clears much of the same state but keeps buffers and sizes. Both read the effects' settings
 * through the same small functions, so an effect starts from the current parameters either way.
 * The rest works out the delay time and tail length and restarts the chord order and the
 * transport-bound clocks.
 */
#include "engine/Track.h"

#include "core/DisplayWords.h"

#include "grains/CloudSpawner.h"
#include "engine/ModulationSources.h"

#include "engine/BlockRender.h"

#include "dsp/DspPrimitives.h"
#include "grains/GrainRendering.h"
#include "grains/WindowTables.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace granular
{
namespace
{
using fx::limit;

// Length in whole samples, rounded down: 20 ms at 44100 is 882.
int rampLength (double seconds, double rate) noexcept { return (int) std::floor (seconds * rate); }

double frac (double y) noexcept { return y - std::floor (y); }

template<typename T>
void assignZeroed (std::vector<T>& v, size_t size, const T& value = T {})
{
    // assign overwrites each element even if the size stays the same, so nothing from an earlier
    // preparation survives.
    v.assign (size, value);
}

// Packs two switches into one number: taps add 2 and vintage adds 1, so both together give 3.
int delayMode (const core::Track& track) noexcept
{
    return (track.mirrorOn (slot::delayTaps) ? 2 : 0) | (track.mirrorOn (slot::delayVintage) ? 1 : 0);
}

void resetHalfBand (fx::HalfBandResampler& r) noexcept { r.reset(); }

// Stops the grains of the cloud and freeze pools in all voices by clearing their active flag; the
// rest of each grain's data stays.
void markAllGrainsInactive (TrackGrains& g) noexcept
{
    for (auto* pools : { g.cloudPools, g.freezePools })
        for (int v = 0; v < TrackGrains::voices; ++v)
            for (auto& grain : pools[v])
                grain.active = false;
}

void resetGrainJobState (TrackGrains& g) noexcept
{
    resetCloudSpawner (g.cloud);
    resetGrainJobState (g.job);
    g.stepEvents.liveCount = g.stepEvents.publishedCount = 0;
    g.stepEvents.lastEventOfPreviousBlock = {};
    g.stepEntries.liveCount = g.stepEntries.publishedCount = 0;
    g.hazeAmount = 0.0f;
    // -1 differs from the amount of 0 set above, so the two do not count as equal after a reset.
    g.hazeAmountSeen = -1.0f;
    g.hazeRunning = false;
}

void resetStrikeState (fx::TrackEffects& e) noexcept
{
    e.bodyStage.reset (e.bodies);
    e.bodyTrackedNote = 0.0f;
    e.strike.reset();
    e.strikeCount = 0;
}

void resetDelayStageFlags (core::Track& track) noexcept
{
    auto& e = track.effects;
    e.delay.mode = delayMode (track);
}

// Covers the loop's running state alone. The ring, its length and its write position are left to
// the caller.
void clearFeedbackRunningState (fx::GrainFeedbackLoop& f) noexcept
{
    f.active = false;
    f.releaseCountdown = 0;
    f.ready = false;
    f.pendingClear = 0;
    f.fill = 0;
    f.holdRamp = 0.0f;
    f.sampleClock = 0;
    // The sample clock starts at 0, so -1 lies before any time it can show.
    f.lastPatternEventTime = -1;
    f.energyAccumulator = 0.0f;
}

// The MIDI voices' release state, the grain buses and the modulation sums:
// preparation and reset leave them alike.
void clearVoicesAndModulationSums (core::Track& track, double rate) noexcept
{
    auto& g = track.grains;
    auto& mod = track.modulation;
    std::fill (std::begin (g.noteQuickRelease), std::end (g.noteQuickRelease), false);
    g.noteQuickFlag = false;
    std::fill (std::begin (g.noteReleaseAge), std::end (g.noteReleaseAge), -1);

    clearGrainBusState (track);

    mod.gain = 1.0f;
    // The published values follow the sums at once, so a reader does not see modulation from
    // before the reset.
    mod.volumeGainPublished.store (1.0f, std::memory_order_relaxed);
    mod.hazeAmountPublished.store (0.0f, std::memory_order_relaxed);
    mod.sources[0] = {};
    std::fill (std::begin (mod.destinationSums), std::end (mod.destinationSums), 0.0f);
    mod.delayMixRouted = false;
}

void clearCurveCounts (TrackCurves& c) noexcept
{
    // The curve storage keeps its size and contents; a count of zero marks it as empty.
    c.followLengths[0] = c.followLengths[1] = 0;
    c.hitCounts[0] = c.hitCounts[1] = 0;
    c.eventCounts[0] = c.eventCounts[1] = 0;
}
} // namespace

fx::FilterSettings filterSettings (const core::Track& track) noexcept
{
    fx::FilterSettings s;
    // The mode is limited to 0 to 3 here, while model and slope are handed on as the mirror holds
    // them.
    s.mode = std::clamp (track.mirrorIndex (slot::filterMode), 0, 3);
    s.model = track.mirrorIndex (slot::filterModel);
    s.slope = track.mirrorIndex (slot::filterSlope);
    return s;
}

fx::Vibrato::Settings vibratoSettings (const core::Track& track) noexcept
{
    fx::Vibrato::Settings s;
    s.vibratoEnabled = track.mirrorValue (slot::vibratoEnabled);
    s.vibratoRateHz = track.mirrorValue (slot::vibratoRateHz);
    s.vibratoDepthMs = track.mirrorValue (slot::vibratoDepthMs);
    return s;
}

fx::Flanger::Settings flangerSettings (const core::Track& track) noexcept
{
    fx::Flanger::Settings s;
    s.flangerRateHz = track.mirrorValue (slot::flangerRateHz);
    s.flangerDepthMs = track.mirrorValue (slot::flangerDepthMs);
    s.flangerFeedback = track.mirrorValue (slot::flangerFeedback);
    s.flangerMix = track.mirrorValue (slot::flangerMix);
    return s;
}

fx::Chorus::Settings chorusSettings (const core::Track& track) noexcept
{
    fx::Chorus::Settings s;
    s.chorusRateHz = track.mirrorValue (slot::chorusRateHz);
    s.chorusDepthMs = track.mirrorValue (slot::chorusDepthMs);
    s.chorusDelayMs = track.mirrorValue (slot::chorusDelayMs);
    s.chorusVoices = track.mirrorIndex (slot::chorusVoices);
    s.chorusSpread = track.mirrorValue (slot::chorusSpread);
    s.chorusToneHz = track.mirrorValue (slot::chorusToneHz);
    s.chorusMix = track.mirrorValue (slot::chorusMix);
    return s;
}

fx::ReverbSettings reverbSettings (const core::Track& track) noexcept
{
    fx::ReverbSettings s;
    s.type = track.mirrorIndex (slot::reverbType);
    s.size = track.mirrorValue (slot::reverbSize);
    s.damping = track.mirrorValue (slot::reverbDamping);
    s.hold = track.mirrorValue (slot::reverbHold);
    s.shimmer = track.mirrorValue (slot::reverbShimmer);
    s.shift = track.mirrorIndex (slot::reverbShift);
    return s;
}

// Says how many samples the track may sound on after its input ends: the base tail alone, or one
// delay time plus 0.3 s if that is longer.
int tailLengthSamples (const core::Track& track) noexcept
{
    const int baseTail = track.grains.baseTail;
    // The delay counts as idle when its mix is at most 0.001, nothing modulates the mix, no
    // samples remain in it and the grain feedback is off. Any one of these failing asks for the
    // longer tail.
    const bool delayIdle = track.mirrorValue (slot::delayMix) <= 0.001f && ! track.modulation.delayMixRouted
                           && track.effects.delay.remainingSamples <= 0
                           && ! (track.mirrorValue (slot::grainFeedbackAmount) > 0.0f);
    if (delayIdle)
        return baseTail;
    // Vintage mode without taps uses this fixed time in seconds; all other modes use the set time,
    // kept between 1 ms and 5 s.
    double t = 0.491;
    if (! (track.mirrorOn (slot::delayVintage) && ! track.mirrorOn (slot::delayTaps)))
        t = std::clamp (effectiveDelayTimeMs (track, track.timing.ownClock.tempo, track.sampleRate, track.sampleRate)
                            * 0.001,
                        0.001, 5.0);
    // With a 500 ms delay at 48000 this comes to about 38400 samples, against a base tail of
    // 12000.
    return std::max (baseTail, (int) ((t + 0.3) * track.sampleRate));
}

// Sets up what does not depend on the sample rate: links, the Hann table, the random generators
// and the display buffers. The seeds come from the track index, so a track with the same index
// repeats the same random sequences.
core::Track::Track (int trackIndex)
    : index (trackIndex)
{
    // -1 stands for no linked track; 0 would be a valid index.
    links.lfo1TriggerTrack = links.lfo2TriggerTrack = links.randomHitTrack = -1;

    fillHannTable (windows.hann);

    const auto x = (std::uint64_t) trackIndex;
    for (int v = 0; v < TrackGrains::voices; ++v)
    {
        // Unsigned arithmetic wraps without harm here. The two different offsets below keep a
        // voice's spawner and freeze generators apart.
        const std::uint64_t k = x * 0xd1b54a32d192ed03ull + (std::uint64_t) v * 0xbf58476d1ce4e5b9ull;
        grains.spawnerGenerators[v].seed (k + 0x9e3779b97f4a7c15ull);
        grains.freezeGenerators[v].seed (k + 0x2545f4914f6cdd1dull);
    }

    auto& lfo1 = modulation.lfo[0];
    auto& lfo2 = modulation.lfo[1];
    lfo1.generator.seed (x * 0x94d049bb133111ebull + 0x9e3779b97f4a7c15ull);
    modulation.drift.rng.seed (x * 0xa0761d6478bd642full + 0xd21f7a11ce5eed01ull);
    modulation.random.rng.seed (x * 0xe7037ed1a0b428dbull + 0x7f4a7c159e3779b9ull);
    // The generator must be seeded before this draw, which gives the held value a random start
    // instead of zero.
    lfo1.held = lfo1.generator.nextFloatInRange (-1.0f, 1.0f);
    // For track 0 the product is zero, and the sum would equal the seed that modulation.random
    // receives above; a separate constant keeps the two sequences apart.
    lfo2.generator.seed (trackIndex == 0 ? 0xc2b2ae3d27d4eb4full : x * 0xbf58476d1ce4e5b9ull + 0x7f4a7c159e3779b9ull);
    lfo2.held = lfo2.generator.nextFloatInRange (-1.0f, 1.0f);

    for (int b = 0; b < 3; ++b)
    {
        display.grains[b].resize ((size_t) TrackDisplay::grainRecords);
        display.headers[b] = 0;
    }
    // No display buffer has been published yet.
    display.publishedIndex = -1;
}

core::Track::~Track() = default;

// Works out the delay time in milliseconds, from a note division when synced and from the time
// setting when not. fs limits the synced time, while trackRate limits both to what the delay line
// can hold.
float effectiveDelayTimeMs (const core::Track& track, float tempo, double fs, double trackRate) noexcept
{
    // Lengths in beats, with one beat at index 9. The thirds are the triplet values.
    static constexpr float divisionBeats[16] = { 0.125f, 1.0f / 6.0f, 0.1875f, 0.25f, 1.0f / 3.0f, 0.375f,
                                                 0.5f,   2.0f / 3.0f, 0.75f,   1.0f,  4.0f / 3.0f, 1.5f,
                                                 2.0f,   8.0f / 3.0f, 3.0f,    4.0f };
    float result = 1.0f;
    // Either switch is enough to sync the delay.
    if (track.mirrorOn (slot::delaySync) || track.mirrorOn (slot::globalSyncEnabled))
    {
        const float globalTempo = track.mirrorValue (slot::globalTempo);
        // A global tempo above zero wins, then the caller's tempo, then the track's own parameter.
        // A caller without a tempo can therefore pass 0.
        float t = globalTempo > 0.0f ? globalTempo : (tempo > 0.0f ? tempo : track.mirrorValue (slot::tempo));
        t = limit (t, 20.0f, 300.0f);
        const int division = std::clamp (track.mirrorIndex (slot::delaySyncDivision), 0, 15);
        // Three quarters of a beat at 120 gives 375 ms.
        const float ms = divisionBeats[division] * 60000.0f / t;
        if (ms >= 1.0f)
            result = std::min (ms, std::min ((float) (2.6208e8 / std::max (fs, 1.0)), 5000.0f));
    }
    else
    {
        const float ms = track.mirrorValue (slot::delayTimeMs);
        // Free times end at 2000 ms. A time below 1 ms, or a NaN, fails the test and leaves the
        // result at 1 ms.
        if (ms >= 1.0f)
            result = std::min (ms, 2000.0f);
    }
    // The main delay line holds 262,144 samples: keep every time inside it at
    // the rate the track runs at, whatever rate the caller reasons in.
    const float lineMs = (float) (2.6208e8 / std::max (trackRate > 0.0 ? trackRate : 44100.0, 1.0));
    // The constant allows 262080 samples, a little under the line's length. At 192000 the delay is
    // thus held to 1365 ms.
    return std::min (result, lineMs);
}

// Puts every cloud voice and the freeze schedule back on the chord's first note. Called when chord
// settings change and when the transport starts.
void restartChordOrder (core::Track& track) noexcept
{
    for (auto& voice : track.grains.cloud.voice)
    {
        voice.chordNoteIndex = 0;
        // -1 matches no step index, so the first step that comes is seen as a new one.
        voice.lastChordStep = -1;
    }
    std::fill (std::begin (track.freezeSchedule.chordNoteIndex), std::end (track.freezeSchedule.chordNoteIndex), 0);
}

// Rewinds what is tied to the song position: walk clock, chord order, note mode, slices and freeze
// rhythm. Sounding grains and effect tails are left alone. Preparation calls it too.
void resetTrackOnTransportStart (core::Track& track) noexcept
{
    harmony::restartWalkClock (track.harmony);
    restartChordOrder (track);

    auto& kept = track.snapshotState;
    // Note mode counts as newly on at the next build: its clocks restart too.
    kept.noteMode = false;
    kept.slices.restart();

    // The freeze rhythm from the top of its pattern; the pattern is emptied
    // and built again from its stored settings before it next plays.
    restartFreezeRhythm (track.freezeSchedule);
    track.freezeRhythm.pattern.reset();
    track.freezeSchedule.rebuildPending = true;
}

void clearGrainBusState (core::Track& track) noexcept
{
    auto& g = track.grains;
    std::fill (std::begin (g.busGains), std::end (g.busGains), 1.0f);
}

namespace
{
// What preparing a track works from: the rate and sizes as asked for, and as made usable.
struct TrackPreparation
{
    double requestedRate = 0.0; // as it came in: the onset detector and the envelopes pick their own fallback
    double rate = 0.0;
    int maximumBlockSize = 0;
    int channels = 0;
    int B = 1; // the usable block size
    int C = 1; // the usable channel count
    size_t Bs = 1;
    int ramp20 = 0; // the 20 ms smoothers' length
};

// The rate first, as everything after reads it; the grain feedback ring holds six seconds.
void prepareFeedbackLoop (core::Track& track, const TrackPreparation& prep)
{
    const double rate = prep.rate;
    const int maximumBlockSize = prep.maximumBlockSize;
    const int C = prep.C;
    const int channels = prep.channels;

    track.sampleRate = rate;
    // Receives the block size and channel count as asked for, since it applies its own minimums;
    // the rate has already been made usable.
    track.liveInput.prepare (rate, maximumBlockSize, channels);

    // Grain feedback loop
    auto& fb = track.feedback;
    // Rounded up to a multiple of 64, because fb.levels below holds one entry per 64 samples. At
    // 44100, 264600 samples become 264640.
    const int J = std::max (1024, (((int) (6.0 * rate) + 63) / 64) * 64);
    if (fb.ring.getNumChannels() != C || fb.ring.getNumSamples() != J)
        fb.ring.setSize (C, J);
    fb.length = J;
    assignZeroed (fb.levels, (size_t) (J / 64));
    fb.ring.clear();
    // The flag lets resetTrack skip clearing the whole ring when nothing has been written to it.
    fb.clear = true;
    fb.writePosition = 0;
    clearFeedbackRunningState (fb);
    fb.dcCoefficient = (float) (1.0 - 18.84955592153876 / std::max (rate, 1.0));
    track.freezeRhythm.prepare();
    resetFreezeSchedule (track.freezeSchedule);
}

// Grain scratch buffer
void prepareGrainScratch (core::Track& track, const TrackPreparation& prep)
{
    const double rate = prep.rate;
    auto& mod = track.modulation;
    // Eight milliseconds rounded up, at least 8 samples: 353 at 44100.
    const int M = std::max (8, (int) std::ceil (0.008 * rate));
    mod.scratchLength = M;
    if (mod.scratch.getNumChannels() != 2 || mod.scratch.getNumSamples() != M)
        mod.scratch.setSize (2, M);
    mod.scratch.clear();
}

// The grains stop and forget their bookkeeping; the transport-start state and the note voices start over.
void prepareGrainsAndVoices (core::Track& track, const TrackPreparation& prep)
{
    auto& mod = track.modulation;
    const double rate = prep.rate;
    const int B = prep.B;
    auto& g = track.grains;
    // Grains stop before their buffers are prepared, so none plays on with state from the former
    // rate.
    markAllGrainsInactive (g);
    mod.random.grainValue = 0.0f;
    prepareGrainRendering (g, B, rate);
    prepareGrainJobState (g.job, rate);
    // Tracks 0 to 3 get the seeds 24228 to 24231, so their smear differs but repeats from one
    // preparation to the next.
    track.smear.prepare (rate, 24228u + (std::uint64_t) std::clamp (track.index, 0, 3));
    // Covers about 63 percent of a change in 10 ms.
    g.hazeSmoothing = (float) (1.0 - std::exp (-100.0 / rate));
    g.hazeAmount = 0.0f;
    g.hazeAmountSeen = -1.0f;
    g.hazeRunning = false;

    resetTrackOnTransportStart (track);

    // Freeze smoother and MIDI voices
    g.freezeGain = 1.0f;
    // Note slot 0 is on from the start; slots 1 to 3 start switched off.
    g.noteActive[0] = true;
    g.noteActive[1] = g.noteActive[2] = g.noteActive[3] = false;
    std::fill (std::begin (g.noteOffset), std::end (g.noteOffset), 0.0f);
    g.highestNoteSlot = 0;
}

// The playheads start at the Position, inside the region.
void preparePlayheads (core::Track& track, const TrackPreparation&)
{
    auto& g = track.grains;
    auto& t = track.timing;
    const float p = track.mirrorValue (slot::position);
    const float a = limit (track.mirrorValue (slot::regionStart), 0.0f, 1.0f);
    const float b = limit (track.mirrorValue (slot::regionEnd), 0.0f, 1.0f);
    // The region's ends may be set in reverse order, so they are sorted first. With ends 0.6 and
    // 0.2, a position of 0.9 starts at 0.6.
    const float low = std::min (a, b);
    const float high = std::max (a, b);
    // A NaN position fails the comparison and starts at the low end.
    const double head = p >= low ? std::min (p, high) : low;
    std::fill (std::begin (t.playheads), std::end (t.playheads), head);
    t.lastPosition = p;
    t.sampleId = 0;
    t.offset = 0.0;
    std::fill (std::begin (t.directions), std::end (t.directions), 1.0);
    // Taken from the gates prepareGrainsAndVoices has just set, so that stage must come first;
    // otherwise the first block could see gate changes that never happened.
    std::copy (std::begin (g.noteActive), std::end (g.noteActive), t.previousGates);
    t.previousScanning = std::abs (track.mirrorValue (slot::scanSpeed)) > 0.000001f;
    t.forceReset = t.jumpPending = false;
    std::fill (std::begin (t.holdFlags), std::end (t.holdFlags), false);
}

// Grain output gains
void prepareOutputGains (core::Track& track, const TrackPreparation& prep)
{
    auto& mod = track.modulation;
    auto& g = track.grains;
    const double rate = prep.rate;

    // Note voices
    g.noteLevel.snap (1.0f, rampLength (0.015, rate));
    clearVoicesAndModulationSums (track, rate);
}

// Effect-chain smoothers
void prepareChainSmoothers (core::Track& track, const TrackPreparation& prep)
{
    auto& g = track.grains;
    auto& e = track.effects;
    const double rate = prep.rate;
    const int ramp20 = prep.ramp20;
    // The delay's equal-power mix smoother (the reverb's is set with its stage).
    e.delay.mix.length = ramp20;
    // Jumps to the last target, so preparing again does not start a fade of the mix.
    e.delay.mix.snap (e.delay.mix.lastTarget);
    const float volumeDb = track.mirrorValue (slot::mainCloudVolumeDb);
    e.volumeGain.reset (ramp20);
    // Converts decibels to gain, -6 dB being about 0.5. At -100 dB or below the gain is exactly 0.
    e.volumeGain.setCurrentAndTargetValue (volumeDb > -100.0f ? std::pow (10.0f, volumeDb * 0.05f) : 0.0f);
    e.volumeFirstUse = true;

    // Tails
    g.baseTail = std::max (1, (int) (0.25 * rate));

    // Nothing renders while the track is prepared and every grain has stopped,
    // so every record retired so far is acknowledged; the message thread,
    // which alone owns the retire list, frees them at its next trim.
    {
        auto& a = track.analysis.state;
        a.samplesAtIdle.store (a.samplesStarted.load());
        a.acknowledgedGeneration.store (a.retireGeneration.load());
    }

    // Starts at the end value of the switch, so a track that is already frozen does not go through
    // the 250 ms fade first.
    g.freezeSmoother.snap (track.mirrorOn (slot::freeze) ? 1.0f : 0.0f, rampLength (0.25, rate));
    g.freezeSmootherFlag = false;

    e.diffuser.prepare (rate);
}

// Delay stage
void prepareDelayAndFilterStages (core::Track& track, const TrackPreparation& prep)
{
    auto& g = track.grains;
    auto& e = track.effects;
    const double rate = prep.rate;
    const int B = prep.B;
    const int ramp20 = prep.ramp20;
    const int ramp80 = rampLength (0.08, rate);
    // No tempo is known here, so 0 is passed and a synced delay uses the global or the track's
    // tempo. The line limit uses the real rate. Snapping makes the delay start at its set time
    // instead of gliding there.
    e.delay.time.snap (effectiveDelayTimeMs (track, 0.0f, 48000.0, rate), ramp80);
    e.delay.feedback.snap (limit (track.mirrorValue (slot::delayFeedback), 0.0f, 0.97f), ramp20);
    e.delay.repeatRate.snap (limit (track.mirrorValue (slot::delayRepeatRate), 0.0f, 1.0f), ramp80);
    e.delay.intensity.snap (limit (track.mirrorValue (slot::delayIntensity), 0.0f, 1.0f), ramp20);
    e.delay.tapShape.snap (limit (track.mirrorValue (slot::delayTapShape), -1.0f, 1.0f), ramp20);
    e.delay.tapWidth.snap (limit (track.mirrorValue (slot::delayTapWidth), -1.0f, 1.0f), ramp20);
    // Held as a float because it is smoothed like the other tap values.
    e.delay.tapCount.snap ((float) std::clamp (track.mirrorIndex (slot::delayTapCount), 1, 16), ramp20);

    // FILTER stage
    e.filter.prepare (rate, B, filterSettings (track), track.mirrorValue (slot::filterCutoffHz),
                      track.mirrorValue (slot::filterResonance), track.mirrorValue (slot::filterDrive),
                      track.mirrorValue (slot::filterMix));
    // Made once and kept through later preparations, so only its contents are prepared again.
    if (e.laneBank == nullptr)
        e.laneBank = std::make_unique<fx::FilterLaneBank>();
    e.laneBank->prepare (rate);

    resetGrainJobState (g);
}

// Body resonators run decimated at high rates; the dry path waits for them.
void prepareBodies (core::Track& track, const TrackPreparation& prep)
{
    auto& g = track.grains;
    auto& e = track.effects;
    const double rate = prep.rate;
    const int B = prep.B;
    for (auto& body : e.bodies)
        body.prepare (rate);
    // All bodies were prepared with the same rate, so the first one's factor serves for all.
    const int decimation = e.bodies[0].decimation;
    // The dry delay is 24 samples per decimation step, capped at 127: a factor of 2 gives 48 and a
    // factor of 6 gives 127. Without decimation there is nothing to wait for.
    e.dryDelay = decimation > 1 ? std::min (127, 24 * decimation) : 0;

    e.hitDetector.prepare (rate);
    resetStrikeState (e);
    e.strum.prepare (B);
}

// Main delay line
void prepareDelayLine (core::Track& track, const TrackPreparation& prep)
{
    auto& mod = track.modulation;
    auto& e = track.effects;
    const double rate = prep.rate;
    const int B = prep.B;
    const int C = prep.C;
    // Block size and channel count are at least 1 here, so the effects do not get an empty
    // specification.
    const juce::dsp::ProcessSpec spec { rate, (juce::uint32) B, (juce::uint32) C };
    e.mainDelay.prepare (spec);
    e.delay.prepare (rate, delayMode (track));
    const float R = (float) rate;
    // One-pole coefficient for a 6 kHz corner.
    e.delay.toneCoefficient = 1.0f - std::exp (-2.0f * juce::MathConstants<float>::pi * 6000.0f / R);
    e.delay.phases[0] = e.delay.phases[1] = 0.0f;

    // Change per sample that covers 0 to 1 in 10 ms, 441 samples at 44100. The maximum keeps the
    // divisor at 1 or more at very low rates.
    e.delay.step = (float) (1.0 / std::max (1.0, 0.01 * rate));
    mod.random.grainGlide = (float) (1.0 - std::exp (-800.0 / rate));
    mod.random.grainValue = 0.0f;
    // Starts where the switch stands, so a delay already on hold does not ramp into it.
    e.delay.holdValue = track.mirrorOn (slot::delayHold) ? 1.0f : 0.0f;
    resetDelayStageFlags (track);

    e.vibrato.prepare (spec, vibratoSettings (track));
    e.flanger.prepare (spec, flangerSettings (track));
    e.chorus.prepare (spec, chorusSettings (track));
}

// Grain scheduler
void prepareSchedulerAndCurves (core::Track& track, const TrackPreparation& prep)
{
    auto& g = track.grains;
    const double sampleRate = prep.requestedRate;
    const int maximumBlockSize = prep.maximumBlockSize;
    const int B = prep.B;
    const auto Bs = prep.Bs;
    g.preparedBlockLength = B;
    // Room for 48 stretches of one block each.
    assignZeroed (g.busTable, 48 * Bs);

    // Follow curves, snapshots, onset detectors
    for (auto& curve : track.curves.followCurves)
        assignZeroed (curve, Bs);
    track.curves.followLengths[0] = track.curves.followLengths[1] = 0;
    for (auto& snapshot : track.snapshots)
        if (snapshot == nullptr)
            snapshot = std::make_unique<core::ParameterSnapshot>();
    // The detector picks its own fallback for a rate that is not positive; a
    // non-finite rate is handed over as none.
    prepareOnsetDetector (track.analysis.onsetDetector, std::isfinite (sampleRate) ? sampleRate : 0.0, true);

    // Cloud envelopes: sized here, then cleared with a 20 ms fade.
    prepareCloudEnvelopes (track, std::isfinite (sampleRate) ? sampleRate : 0.0);

    // Hit curves, sized with the rate as it came in; a hop that is not a
    // usable number counts as one sample.
    const double hopSamples = 0.05 * sampleRate;
    // Capped before the cast, since a huge rate would not fit an int. A NaN fails the comparison
    // and gives 1.
    const int hop = hopSamples >= 1.0 ? (int) std::min (hopSamples, (double) std::numeric_limits<int>::max()) : 1;
    // One value per 50 ms hop and two spare: at 48000 the hop is 2400, so a block of 9600 needs 6.
    // Small blocks still get 4.
    const int H = std::max (4, maximumBlockSize / hop + 2);
    for (auto& curve : track.curves.hitCurves)
        assignZeroed (curve, (size_t) H);
    track.curves.hitCounts[0] = track.curves.hitCounts[1] = 0;
}

// Block events
void prepareBlockEvents (core::Track& track, const TrackPreparation& prep)
{
    auto& g = track.grains;
    auto& e = track.effects;
    const auto Bs = prep.Bs;
    for (auto& list : track.curves.shortEvents)
        assignZeroed (list, Bs + 1);
    for (auto& list : track.curves.eventSlots)
        assignZeroed (list, Bs);
    {
        auto& steps = g.stepEvents;
        // Sized for one event per sample of the largest block. The live and published lists must
        // stay equally long.
        steps.liveEvents.assign (Bs, core::StepEvent {});
        steps.publishedEvents.assign (Bs, core::StepEvent {});
        steps.liveCount = steps.publishedCount = 0;
        steps.lastEventOfPreviousBlock = {};
        auto& entries = g.stepEntries;
        entries.live.assign (Bs, {});
        entries.published.assign (Bs, {});
        entries.liveCount = entries.publishedCount = 0;
    }
    clearCurveCounts (track.curves);
    e.silentSamples = 0;
}

// Reverb stage, the grains' direct sends and the chain's running count
void prepareReverbAndResamplers (core::Track& track, const TrackPreparation& prep)
{
    auto& fb = track.feedback;
    auto& e = track.effects;
    const double rate = prep.rate;
    const int C = prep.C;
    const auto Bs = prep.Bs;
    const int ramp20 = prep.ramp20;
    e.reverb.mix.length = ramp20;
    e.reverb.prepare (rate, reverbSettings (track));
    for (auto& buffer : e.sendBuffers)
        assignZeroed (buffer, Bs);
    std::fill (std::begin (e.sendActive), std::end (e.sendActive), false);
    std::fill (std::begin (e.sendHold), std::end (e.sendHold), 0);
    e.grainHighPass.reset();
    e.runningSamples = 0;
    e.chainBlockLength = 0;
    // Moves the feedback hold from 0 to 1 in 10 ms, like the delay's step.
    fb.holdStep = (float) (1.0 / std::max (1.0, 0.01 * rate));

    // The half-band designs depend only on the channel count: keep them when
    // that holds and start from clear histories.
    for (auto* resampler : { &e.resampler, &e.tailResampler })
    {
        if (resampler->channels != C || resampler->upDesign.length == 0)
            resampler->prepare (C);
        else
            resetHalfBand (*resampler);
    }
}

} // namespace

// Makes the track ready for a rate, block size and channel count. It may allocate and replaces
// buffers, so nothing may render the track meanwhile. The stages keep their order: the first
// stores track.sampleRate, and the playheads copy the note gates set just before them.
void prepareTrack (core::Track& track, double sampleRate, int maximumBlockSize, int channels)
{
    TrackPreparation prep;
    prep.requestedRate = sampleRate;
    const bool usableRate = std::isfinite (sampleRate) && sampleRate > 0.0;
    // Zero, negative, infinite and NaN rates are replaced, because ramp lengths, buffer sizes and
    // coefficients are all derived from this value.
    prep.rate = usableRate ? sampleRate : core::Track::fallbackSampleRate;
    prep.maximumBlockSize = maximumBlockSize;
    prep.channels = channels;
    // A block size or channel count of zero or less counts as 1, so the buffers sized from it are
    // not empty.
    prep.B = std::max (1, maximumBlockSize);
    prep.C = std::max (1, channels);
    prep.Bs = (size_t) prep.B;
    prep.ramp20 = rampLength (0.02, prep.rate);

    prepareFeedbackLoop (track, prep);
    prepareGrainScratch (track, prep);
    prepareGrainsAndVoices (track, prep);
    preparePlayheads (track, prep);
    prepareOutputGains (track, prep);
    prepareChainSmoothers (track, prep);
    prepareDelayAndFilterStages (track, prep);
    prepareBodies (track, prep);
    prepareDelayLine (track, prep);
    prepareSchedulerAndCurves (track, prep);
    prepareBlockEvents (track, prep);
    prepareReverbAndResamplers (track, prep);
}

// Silences the track and clears its running state without resizing anything, so it relies on an
// earlier prepareTrack for the sizes. Playheads, note gates and the walk clock stay where they
// are.
void resetTrack (core::Track& track) noexcept
{
    auto& g = track.grains;
    auto& e = track.effects;
    auto& mod = track.modulation;
    const double rate = track.sampleRate;

    // Set as in preparation, so the volume gain is treated as fresh again.
    e.volumeFirstUse = true;
    e.runningSamples = 0;
    resetFreezeSchedule (track.freezeSchedule);
    e.grainHighPass.reset();

    markAllGrainsInactive (g);
    resetGrainRendering (g);

    // The effects take their current settings along with the reset, so they restart from the
    // present parameters and not from those last prepared.
    e.filter.reset (filterSettings (track));
    // The bank does not exist before the first preparation.
    if (e.laneBank != nullptr)
        e.laneBank->reset();

    resetGrainJobState (g);
    track.smear.reset();

    for (auto& body : e.bodies)
        body.reset();

    e.hitDetector.reset();
    resetStrikeState (e);
    e.strum.reset();

    e.mainDelay.reset();
    e.delay.reset (delayMode (track));
    e.delay.phases[0] = e.delay.phases[1] = 0.0f;

    resetDelayStageFlags (track);

    e.vibrato.reset (vibratoSettings (track));
    e.flanger.reset (flangerSettings (track));
    e.chorus.reset (chorusSettings (track));

    clearCurveCounts (track.curves);

    mod.previousPlaying = mod.previousActive = false;
    for (auto& lfo : mod.lfo)
    {
        lfo.hold = false;
        // The display's copy is lowered together with the flag itself, so the two do not drift
        // apart.
        core::publishWord (lfo.holdUi, false);
    }
    resetCloudEnvelopes (track);

    // Given without a length here, unlike in prepareOutputGains, which sets 15 ms.
    g.noteLevel.snap (1.0f);
    clearVoicesAndModulationSums (track, rate);

    e.reverb.reset (reverbSettings (track));
    e.silentSamples = 0;

    resetHalfBand (e.resampler);
    resetHalfBand (e.tailResampler);

    auto& fb = track.feedback;
    // Clearing six seconds of audio is costly, so it is left out if the ring is still clear. The
    // running state is reset in both cases.
    if (! fb.clear)
    {
        fb.ring.clear();
        fb.clear = true;
    }
    clearFeedbackRunningState (fb);

    e.diffuser.reset();
}
} // namespace granular
