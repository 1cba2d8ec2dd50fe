/*
 * Turns a track's mirrored parameters and voice states into the block's freeze settings, motion
 * spreads, audio sources and grain budget. The three stages share the Build: buildSpreadsAndFreeze
 * fills in the settings, buildFreezeBlock tracks the freeze's start and release and counts the
 * gated voices, and buildSourcesAndBudget picks the buffers and divides the grain limit between
 * freeze and cloud. They depend on each other in that order, since the budget needs the freeze
 * rate, the position spread and the gated voice count. State that has to outlast a block, such as
 * freeze time, gates seen and kept grain totals, lives in the track's snapshotState.freeze.
 */
#include "engine/SnapshotStages.h"
#include "core/DisplayWords.h"
#include "engine/FreezeScheduler.h"

namespace granular
{
using snapshot::Build;
using snapshot::clampValue;
using snapshot::mirrorChoice;
using snapshot::mirrorRange;

// Level correction for a random grain gain spread evenly in dB over a range of a. The mean power
// of such a spread is sinh(x)/x with x = a * ln(10)/20, and the result is that power in dB,
// negated. A spread of 12 dB gives x = 1.382, a mean power of 1.35 and so about -1.3 dB.
float ampCompensationDb (float a) noexcept
{
    // Zero would divide zero by zero below; the negated test also sends a NaN to 0 dB.
    if (! (a > 0.0f))
        return 0.0f;
    return (float) (-10.0 * std::log10 (std::sinh (a * 0.11512925464970228) * 8.685889638065037 / a));
}

// Fits one note-mode trigger into the grains the freeze leaves over, giving up the second spread
// layer first and then chord voices from the top count down. With 4 tones, a pitch spread, 20
// grains free, 3 gated voices and 2 grains per start, the ratio is 20/48, then 20/24 with one
// layer, then 20/18 with 3 voices, where it stops.
NoteBudget noteModeBudget (int chordTones, bool melodyRunning, float pitchSpread, int maxGrains, float freezeEstimate,
                           int gatedVoices, int grainsPerStart) noexcept
{
    NoteBudget nb;
    nb.voices = melodyRunning ? 1 : std::clamp (chordTones, 1, 5);
    nb.layers = pitchSpread > 0.0f ? 2 : 1;
    nb.grainsPerTrigger = std::min (10, nb.voices * nb.layers);
    nb.spreadWidth = pitchSpread / 48.0f;
    const float available = std::max (0.0f, (float) maxGrains - freezeEstimate);
    // Both factors are at least 1, so the ratio never divides by zero.
    const float perTrigger = (float) (std::max (1, grainsPerStart) * std::max (1, gatedVoices));
    const auto ratio = [&] { return available / (perTrigger * (float) std::max (1, nb.grainsPerTrigger)); };
    float r = ratio();
    // The layer goes before any voice does, and the spread width goes with it, so that a single
    // layer is not spread.
    if (r < 1.0f && nb.layers == 2)
    {
        nb.layers = 1;
        nb.spreadWidth = 0.0f;
        nb.grainsPerTrigger = std::min (10, nb.voices);
        r = ratio();
    }
    // Stops at one voice even if the ratio is still below 1; the result is then over budget and
    // only the low headroom tells of it.
    while (r < 1.0f && nb.voices > 1)
    {
        --nb.voices;
        nb.grainsPerTrigger = std::min (10, nb.layers * nb.voices);
        r = ratio();
    }
    nb.ratio = r;
    // The two cases meet at a ratio of 1.25, where both give 0.25, so the headroom has no jump. It
    // is capped at 16, reached at a ratio of 17.
    nb.headroom = r >= 1.25f ? std::min (r - 1.0f, 16.0f) : 0.25f;
    return nb;
}

namespace snapshot
{
namespace
{
constexpr int styleMarkers = 7, styleSequence = 8;

// The rate of the level chain the grains read: the analysis rate, which
// differs from the file's own rate when the sample was resampled to the
// device rate at load.
double levelRate (const core::SampleAnalysis& analysis) noexcept
{
    return analysis.analysisRate > 0.0 ? analysis.analysisRate : analysis.sourceRate;
}

// Prepares the fade into a freeze. If an earlier freeze is still audible, only the ramp length is
// set here and the caller's rampTo starts the ramp; from silence the freeze is at full level at
// once.
void startFreezeFade (Build& b) noexcept
{
    auto& fade = b.track.grains.freezeSmoother;
    const float a = fade.current;
    if (a > 0.0f)
    {
        // The time shrinks with the level already reached, so the slope stays that of a full
        // quarter-second fade. From 0.6 at 48000 Hz it takes 0.1 s, or 4800 samples; the 1 ms
        // floor covers a level close to 1.
        fade.length = (int) std::floor (std::max (0.001, 0.25 - 0.25 * (double) a) * b.fs);
        fade.remaining = 0;
        fade.step = 0.0f;
        // Marks the length as shortened, so that buildFreezeBlock restores the quarter second for
        // the release.
        b.track.grains.freezeSmootherFlag = true;
        return;
    }
    // At level zero old grains are inaudible, but the jump to full level below would bring them
    // back, so they are ended first.
    for (auto& pool : b.track.grains.freezePools)
        for (auto& grain : pool)
            grain.active = false;
    fade.current = fade.target = 1.0f;
    fade.remaining = 0;
}
} // namespace

// Expects the position, amp and size spreads in the Build to be read already, as motion is added
// on top of them.
void buildSpreadsAndFreeze (Build& b) noexcept
{
    auto& track = b.track;
    auto& s = b.s;

    // Motion, spreads, pan and reverse
    s.spreads.pitch = mirrorRange (track, slot::pitchSpread);
    s.pan.spread = mirrorRange (track, slot::panSpread);
    s.pan.center = mirrorRange (track, slot::panCenter);
    s.spreads.reverseProbability = mirrorRange (track, slot::reverseProbability);
    s.spreads.reverseAlternate = mirrorRange (track, slot::reverseAlternate);
    const float motion = mirrorRange (track, slot::motionAmount);
    // In glitch order motion and the size spread drive the glitch settings instead, so the shared
    // amount is zero and none of the sums below gains from motion. Otherwise a motion of 0.5 adds
    // 0.25 to position, 3 dB to amp, 0.3 to pan and 0.2 to size.
    const float x = s.order.glitch ? 0.0f : motion;
    b.motion = x;
    s.glitch.motion = s.order.glitch ? motion : 0.0f;
    s.glitch.sizeSpread = s.order.glitch ? b.sizeSpread : 0.0f;
    s.spreads.position = clampValue (b.positionSpread + 0.5f * x, 0.0f, 1.0f);
    s.spreads.motion = clampValue (0.6f * x + mirrorRange (track, slot::reserved3, 0.0f, 1.0f), 0.0f, 1.0f);
    s.spreads.amp = clampValue (b.ampSpread + 6.0f * x, 0.0f, 24.0f);
    s.pan.spreadTotal = clampValue (s.pan.spread + 0.6f * x, 0.0f, 1.0f);
    s.spreads.size = clampValue (b.sizeSpread + 0.4f * x, 0.0f, 1.0f);
    // Uses the total amp spread, motion included, so it has to follow the sum above.
    s.level.ampCompensationDb = ampCompensationDb (s.spreads.amp);
    s.level.volumeDb = track.mirrorValue (slot::mainCloudVolumeDb);
    // With division sync the repeat is an eighth of a beat: 0.0625 s at 120 BPM, or 3000 samples
    // at 48000 Hz. Without it the repeat is a fixed 60 ms.
    const double t = s.order.glitch && s.density.divisionSync ? 7.5 / s.transport.tempo : 0.06;
    s.glitch.repeatSamples = std::max (64, (int) std::round (b.fs * t));

    // Freeze settings
    const float overlap = mirrorRange (track, slot::freezeDensityOverlap);
    s.freeze.densityOverlap = overlap;
    // Overlap divided by grain size gives the rate that keeps that many grains sounding: an
    // overlap of 4 with 50 ms grains needs 80 grains a second. A size of zero falls back to the
    // cloud's rate instead of dividing by it.
    s.freeze.grainRate = clampValue (
        s.density.grainSizeMs > 0.0f ? overlap * 1000.0f / s.density.grainSizeMs : s.density.rate, 0.1f, 500.0f);
    s.freeze.stereoWidth = mirrorRange (track, slot::freezeStereoWidth);
    s.freeze.sway = mirrorRange (track, slot::freezeSway);
    s.freeze.variationDepth = mirrorRange (track, slot::freezeVariationDepth, 0.0f, 1.0f);
    s.freeze.variationSteps = mirrorChoice (track, slot::freezeVariationSteps, 0, 16);
    s.freeze.balance = mirrorRange (track, slot::freezeBalance);
    s.freeze.style = mirrorChoice (track, slot::freezeStyle, 0, 9);
    s.freeze.step = track.mirrorIndex (slot::freezeStep);
    s.freeze.stepRatio = noteRatio (s.freeze.step);
    // The choices 0 to 6 index this table, so their range and its length must change together.
    static constexpr int cycles[7] { 16, 12, 14, 15, 18, 20, 24 };
    s.freeze.snareCycle = cycles[mirrorChoice (track, slot::freezeSnareCycle, 0, 6)];
    s.freeze.hatsCycle = cycles[mirrorChoice (track, slot::freezeHatsCycle, 0, 6)];
    // Linear rise per sample: 10 ms at 48000 Hz is 480 samples, so 1/480 each. The floor of one
    // sample keeps a zero time from dividing by zero.
    s.freeze.attackStep = (float) (1.0 / std::max (1.0, b.fs * mirrorRange (track, slot::freezeEnvAttackMs) * 0.001));
    // Per-sample factor that falls to e^-6.908, about 0.001 or -60 dB, over the decay time.
    s.freeze.releaseCoef =
        (float) std::exp (-6.908 / std::max (1.0, b.fs * mirrorRange (track, slot::freezeEnvDecayMs) * 0.001));
    s.freeze.position = mirrorRange (track, slot::freezePositionNorm);
    s.freeze.shuffleAmount = mirrorRange (track, slot::freezeShuffleAmount);
    s.freeze.shuffleGainDb = track.mirrorValue (slot::freezeShuffleGainDb);
    s.freeze.shuffleWidth = mirrorRange (track, slot::freezeShuffleWidth);
}

// Has to run before buildSourcesAndBudget, which consumes the variation request and the gated
// voice count set here.
void buildFreezeBlock (Build& b) noexcept
{
    auto& track = b.track;
    auto& s = b.s;
    auto& fz = track.snapshotState.freeze;
    const double fs = b.fs;
    const bool frozen = s.transport.freezeEngaged;

    if (! frozen)
        track.modulation.freezeEnvelopeLevel = 0.0f;
    // Only the Markers (7) and Sequence (8) styles play a step the grid lights.
    if (! frozen || (s.freeze.style != 7 && s.freeze.style != 8))
        core::publishWord (track.freezeSchedule.publishedStep, (int32_t) -1);

    // Without volume modulation nothing else in this stage moves these targets, so they are put
    // back to unity.
    if (! s.volumeMod.active)
        track.grains.job.cloudGainTarget = track.grains.job.freezeGainTarget = 1.0f;

    const auto& curves = track.curves;
    const auto needed = (size_t) (b.offset + b.n);
    // The curves are indexed from the start of the whole block, so the offset counts towards the
    // room needed.
    s.traceBuffersFit = curves.followCurves[0].size() >= needed && curves.followCurves[2].size() >= needed;

    // Freeze start and release
    bool started = false;
    // The smoother's target still holds the previous block's state here, which makes this true
    // only in the block where the freeze begins. It must be read before rampTo below moves the
    // target.
    b.freezeStarting = frozen && track.grains.freezeSmoother.target < 0.5f;
    if (b.freezeStarting)
    {
        fz.freezeTime = 0.0;
        // A variation depends on the analysis, which is read later, so style 0 only leaves a
        // request for freezeRhythmReady. The other styles start their fade right away.
        if (s.freeze.style == 0 && s.freeze.variationDepth > 0.0f)
            fz.variationRequest = true;
        else if (s.freeze.style >= 1)
        {
            startFreezeFade (b);
            started = true;
        }
    }
    else
        fz.variationRequest = false;
    // A release after a shortened fade gets the full quarter second back. The length must be set
    // before rampTo uses it.
    if (! started && ! frozen && track.grains.freezeSmootherFlag && track.grains.freezeSmoother.target > 0.5f)
    {
        track.grains.freezeSmoother.length = (int) std::floor (fs * 0.25);
        track.grains.freezeSmootherFlag = false;
    }
    rampTo (track.grains.freezeSmoother, frozen ? 1.0f : 0.0f);
    // Keeps the time at the start of this block, in samples, next to the advanced time at its end;
    // both are measured from the freeze's start.
    fz.previousFreezeTime = fz.freezeTime;
    if (frozen)
        fz.freezeTime += b.n;

    // Voices
    b.highestVoice = std::clamp (track.grains.highestNoteSlot, 0, TrackGrains::voices - 1);
    int gated = 0;
    for (int v = 0; v < TrackGrains::voices; ++v)
        gated += voiceGate (track, v) ? 1 : 0;
    // With no key held the budget is still worked out for one voice.
    b.gatedVoices = std::max (1, gated);

    // Forgetting the gates makes each held one look new to the loop below, which realigns its
    // clock to the host. The request is used up even while the host is stopped.
    if (b.resyncPending)
    {
        track.timing.resyncPending = false;
        if (s.transport.hostRunning)
        {
            std::fill (std::begin (fz.gateSeen), std::end (fz.gateSeen), false);
        }
    }

    // Gate alignment to the division grid
    for (int v = 0; v < TrackGrains::voices; ++v)
    {
        const bool gate = voiceGate (track, v);
        if (gate && b.playing && ! fz.gateSeen[v])
        {
            // A new gate starts the voice's clock afresh, its grid lock with it.
            auto& voice = track.grains.cloud.voice[v];
            voice.grainCountdown = 0.0;
            voice.retriggerPending = false;
            voice.burstGrains = 0;
            voice.gridDivision = 0.0;
            voice.gridLastGrainBeat = -1.0;
            // Only a running host with division sync has a grid to lock to; otherwise the
            // countdown of zero set above stands.
            if (s.transport.hostRunning && s.density.divisionSync && b.period > 0.0)
            {
                const double B = fs * b.period;
                const double S = fs * 15.0 / s.transport.tempo;
                // The transport position counts sixteenths, S samples each, and the offset adds
                // the samples into the block. F is then the distance past the last grid line and G
                // the distance to the next. The 1e-9 counts a position that rounding left just
                // short of a line as being on it.
                const double tt = S * track.timing.transportPosition + b.offset;
                const double F = tt - B * std::floor (tt / B + 1e-9);
                const double G = B - F;
                // Further than 10 ms from the next line, the voice counts from the line already
                // passed; closer than that, it waits for the next. At 48000 Hz with lines every
                // 6000 samples, 1500 past a line gives -1499, while 5700 past leaves 300 to go and
                // gives 301.
                if (G > 0.01 * fs)
                    voice.grainCountdown = 1.0 - F;
                else
                    voice.grainCountdown = G + 1.0;
            }
        }
        // Stopping playback clears this too, so a key held through a stop counts as new when
        // playback resumes.
        fz.gateSeen[v] = gate && b.playing;
    }
}

namespace
{
// The track's own source: the sample's levels, or the live ring once it holds
// audio; and the feedback ring.
void readOwnSource (Build& b) noexcept
{
    auto& track = b.track;
    auto& s = b.s;
    // Everything is reset first, so a track with neither sample nor live audio ends up with null
    // buffers and a length of zero.
    s.source.ownBuffer = nullptr;
    s.source.ownAnalysis = nullptr;
    s.source.levels = {};
    s.source.rate = b.fs;
    s.source.live = false;
    const int sourceMode = track.mirrorIndex (slot::sourceMode);
    const core::SampleAnalysis* own = sourceMode == 0 ? track.analysis.current() : nullptr;
    if (own != nullptr)
    {
        s.source.ownAnalysis = own;
        s.source.ownBuffer = &own->mipLevels[0];
        s.source.rate = levelRate (*own);
        s.source.levels.count = core::SourceLevels::kMaxLevels;
        for (int k = 0; k < core::SourceLevels::kMaxLevels; ++k)
        {
            // The level table holds non-const pointers, hence the cast; the analysis itself is not
            // written here. Empty levels become null, so an entry has to be checked before use.
            auto& level = const_cast<juce::AudioBuffer<float>&> (own->mipLevels[(size_t) k]);
            s.source.levels.levels[k] = level.getNumSamples() >= 1 ? &level : nullptr;
        }
    }
    else if (sourceMode == 1 && b.liveReady)
    {
        // Live audio has a single level and keeps the device rate set above.
        auto& live = const_cast<juce::AudioBuffer<float>&> (b.liveView);
        s.source.ownBuffer = &live;
        s.source.levels.levels[0] = &live;
        s.source.levels.count = 1;
        s.source.live = true;
    }
    s.source.ownLength = s.source.ownBuffer != nullptr ? s.source.ownBuffer->getNumSamples() : 0.0;
    s.source.feedbackLevels = {};
    if (track.feedback.ring.getNumSamples() > 0)
    {
        s.source.feedbackLevels.levels[0] = &track.feedback.ring;
        s.source.feedbackLevels.count = 1;
    }
}

// What the freeze and the markers read: the shared capture with the markers of
// the track it comes from, or else the own source.
void readCaptureSource (Build& b) noexcept
{
    auto& track = b.track;
    auto& s = b.s;
    s.source.markers = track.posted.markers;
    s.source.markerCount = std::clamp (track.posted.markerCount, 0, core::ParameterSnapshot::maxMarkers);
    s.source.markerGeneration = track.posted.markerGeneration;
    const core::SampleAnalysis* capture = track.analysis.shared();
    if (capture != nullptr)
    {
        s.source.buffer = &capture->mipLevels[0];
        s.source.effectiveLevels.count = core::SourceLevels::kMaxLevels;
        for (int k = 0; k < core::SourceLevels::kMaxLevels; ++k)
        {
            auto& level = const_cast<juce::AudioBuffer<float>&> (capture->mipLevels[(size_t) k]);
            s.source.effectiveLevels.levels[k] = level.getNumSamples() >= 1 ? &level : nullptr;
        }
        s.source.analysis = capture;
        s.source.effectiveRate = levelRate (*capture);
        s.source.length = capture->mipLevels[0].getNumSamples();
        s.source.liveUncaptured = false;
        const int choice = track.mirrorIndex (slot::freezeSource);
        // Choices 1 to 4 name tracks 0 to 3; any other value means this track itself.
        const int from = choice >= 1 && choice <= 4 ? choice - 1 : track.index;
        s.source.captureTrack = from;
        const core::Track* other = from == track.index ? &track : track.tracks[(size_t) std::clamp (from, 0, 3)];
        if (from >= 0 && from <= 3 && other != nullptr)
        {
            s.source.markers = other->posted.markers;
            s.source.markerCount = std::clamp (other->posted.markerCount, 0, core::ParameterSnapshot::maxMarkers);
            // Puts the source track into the number, so switching tracks shows as a change even
            // when both have the same generation: track 2 at generation 5 gives 3000005. This
            // holds while the generations stay below a million.
            s.source.markerGeneration = from * 1000000 + other->posted.markerGeneration + 1000000;
        }
    }
    else
    {
        s.source.buffer = s.source.ownBuffer;
        s.source.effectiveLevels = s.source.levels;
        s.source.length = s.source.ownLength;
        s.source.effectiveRate = s.source.rate;
        s.source.analysis = s.source.ownAnalysis;
        s.source.liveUncaptured = s.source.live;
        s.source.captureTrack = -1;
    }
    // Stamped last, because the resets and copies of the level sets above would overwrite it.
    const std::uint64_t generation = track.analysis.state.blockGeneration.load (std::memory_order_relaxed);
    s.source.levels.generation = s.source.effectiveLevels.generation = s.source.feedbackLevels.generation = generation;
}

// Starts a requested variation when the source can carry one, and tells
// whether the freeze rhythm has what it needs to build and a build is due
// (the scheduler's pattern was emptied, or built from another analysis).
bool freezeRhythmReady (Build& b) noexcept
{
    auto& track = b.track;
    auto& s = b.s;
    auto& fz = track.snapshotState.freeze;
    const auto* analysis = s.source.analysis;
    const bool hasOnsets = analysis != nullptr && ! analysis->onsets.empty();
    const bool sourceOk = s.source.buffer != nullptr && s.source.length > 4.0 && s.source.effectiveRate > 0.0;
    if (fz.variationRequest)
    {
        // Cleared whether or not the variation can start, so a request is never retried in a later
        // block.
        fz.variationRequest = false;
        if (analysis != nullptr && analysis->markerSteps.stepCount > 0 && hasOnsets && sourceOk)
        {
            startFreezeFade (b);
            // The ramp was already started in buildFreezeBlock with the old length; this starts it
            // again with the length just set.
            rampTo (track.grains.freezeSmoother, 1.0f);
        }
    }
    const int style = s.freeze.style;
    const bool markerStyle = style == styleMarkers || style == styleSequence;
    // Style 0 needs a variation depth and marker steps, the marker styles need markers, and all
    // others need onsets. The null check on the analysis has to stay ahead of the terms that read
    // through it.
    const bool ready = sourceOk && (style != 0 || s.freeze.variationDepth > 0.0f) && analysis != nullptr
                       && (style != 0 || analysis->markerSteps.stepCount > 0)
                       && (markerStyle ? s.source.markerCount > 0 : hasOnsets)
                       && (track.freezeSchedule.rebuildPending
                           || freezePatternAnalysisChanged (track.freezeSchedule, analysis->analysisId));
    fz.rhythmRuns = ready && s.transport.freezeEngaged;
    return ready;
}

// The grains the freeze keeps in reserve: a per-voice figure from the load the
// freeze scheduler stored with its pattern, counted over the gated voices and
// those still sounding.
void estimateFreezeGrains (Build& b, bool ready) noexcept
{
    auto& track = b.track;
    auto& s = b.s;
    auto& fz = track.snapshotState.freeze;
    const int style = s.freeze.style;
    s.budget.maxGrains = track.mirror.readInt (slot::maxGrains, 1, 320);
    float perVoice = 0.0f;
    if (ready)
    {
        // These styles are counted as one grain per voice, without looking at the stored load.
        if ((style >= 1 && style <= 6) || style == 9)
            perVoice = 1.0f;
        else if (track.freezeRhythm.pattern.stepCount > 0)
        {
            // In style 0 the load scales with the overlap, an overlap of 3 counting as the load
            // itself.
            const double e = style == 0 ? s.freeze.densityOverlap / 3.0 : 1.0;
            perVoice = (float) expectedFreezeGrains (track.freezeSchedule.load,
                                                     s.density.grainSizeMs * 0.001 * s.source.effectiveRate, e);
        }
    }
    else
        perVoice = std::min (16.0f, s.density.grainSizeMs * s.freeze.grainRate * 0.001f);

    float total = 0.0f;
    bool counted = false;
    bool anyGrains = false;
    for (int v = 0; v < TrackGrains::voices; ++v)
    {
        const int c = activeFreezeGrains (track.grains, v);
        anyGrains = anyGrains || c > 0;
        if (s.transport.freezeEngaged && voiceGate (track, v))
        {
            // A gated voice counts in full, a released one with no more than the grains it still
            // holds.
            total += perVoice;
            counted = true;
        }
        else if (c > 0)
            total += std::min ((float) c, perVoice);
    }
    // Once no frozen voice is gated, the last total is kept until the final grain ends, so the
    // estimate does not drop while the tail sounds. Three voices of 4 grains hold 12 through the
    // release, then go to 0 if the freeze is off.
    if (counted)
        fz.keptFreezeTotal = total;
    else if (! anyGrains)
        fz.keptFreezeTotal = s.transport.freezeEngaged ? perVoice : 0.0f;
    s.budget.freezeEstimate = std::min (fz.keptFreezeTotal, (float) s.budget.maxGrains);
}

// Cloud grains one voice is expected to hold at once outside note mode.
float expectedCloudGrains (const Build& b) noexcept
{
    const auto& s = b.s;
    float rate = s.density.rate;
    // The steps set the rate here: 2 grains per step of 6000 samples at 48000 Hz is 16 a second. A
    // step length of zero gives no grains instead of a division by zero.
    if (s.transport.followingSteps)
        rate = b.stepLength > 0.0 ? (float) (b.fs / b.stepLength * s.steps.grains) : 0.0f;
    float size = s.density.grainSizeMs;
    // Caps the counted size at the spacing, converted from samples to ms: 1200 samples at 48000 Hz
    // is 25 ms.
    if (s.steps.spacing > 0.0)
        size = std::min (size, (float) (s.steps.spacing * 1000.0 / b.fs));
    float expected = size * rate * (float) s.harmony.stackVoices * 0.001f;
    if (! s.transport.followingSteps)
    {
        float k = s.transport.timing == 3 ? 4.0f : (s.order.glitch ? 1.75f : 1.0f);
        const float v = b.values.value[0];
        if (s.lfo1Depths.grainSize != 0.0f && v != 0.0f)
            k *= limitSizeScale (s.density.grainSizeMs, bipolarToScale (v * s.lfo1Depths.grainSize));
        if (k != 1.0f)
            expected *= k;
    }
    return expected;
}

// Note mode's voices and layers within the grain budget; in note mode the
// expected grains per voice follow from them.
float budgetNoteMode (Build& b, float expected) noexcept
{
    auto& track = b.track;
    auto& s = b.s;
    // Neutral values for when note mode is off, in which case the expected count passes through
    // unchanged.
    s.note.periods = 2.0f;
    s.note.headroom = 16.0f;
    s.note.voices = s.note.spreadLayers = s.note.grainsPerTrigger = 1;
    s.note.spreadWidth = 0.0f;
    if (! s.density.noteMode)
        return expected;
    // A crossfade doubles the grains per start, which halves the ratio that noteModeBudget works
    // with.
    const bool crossfade = s.region.speed != 0.0f || track.mirrorIndex (slot::scanSync) > 0
                           || sprayCrossfadeWeight (s.spreads.position) > 0.0f;
    const auto nb = noteModeBudget (s.chord.toneCount, s.harmony.melodyRunning, s.spreads.pitch, s.budget.maxGrains,
                                    s.budget.freezeEstimate, b.gatedVoices, crossfade ? 2 : 1);
    s.note.voices = nb.voices;
    s.note.spreadLayers = nb.layers;
    s.note.grainsPerTrigger = nb.grainsPerTrigger;
    s.note.spreadWidth = nb.spreadWidth;
    s.note.headroom = nb.headroom;
    s.note.periods = mirrorRange (track, slot::grainSizePeriods);
    return 2.0f * (float) nb.grainsPerTrigger;
}

// The cloud's grain estimate over the gated and still-sounding voices, within
// what the freeze leaves of the budget.
void estimateCloudGrains (Build& b, float expected) noexcept
{
    auto& track = b.track;
    auto& s = b.s;
    auto& fz = track.snapshotState.freeze;
    // The freeze is served first; with a limit of 64 and a freeze estimate of 12 the cloud can
    // claim at most 52.
    const float available = std::max (0.0f, (float) s.budget.maxGrains - s.budget.freezeEstimate);
    float total = 0.0f;
    bool gatedAny = false, grainsAny = false;
    for (int v = 0; v < TrackGrains::voices; ++v)
    {
        if (voiceGate (track, v))
        {
            total += expected;
            gatedAny = true;
        }
        else
        {
            const int c = track.snapshotState.book.cloudCount[v];
            if (c > 0)
            {
                total += std::min (expected, (float) c);
                grainsAny = true;
            }
        }
    }
    // As with the freeze, the total is held while released voices still sound; in full silence it
    // becomes the figure for one voice.
    if (gatedAny)
        fz.keptCloudTotal = total;
    else if (! grainsAny)
        fz.keptCloudTotal = expected;
    s.budget.cloudEstimate = std::min (fz.keptCloudTotal, available);
}

// The own source's length and where the live input writes into it.
void placeOwnChannels (Build& b) noexcept
{
    auto& s = b.s;
    // A buffer without samples or channels counts as length zero, which also forces the write
    // position below to -1.
    s.source.samples = 0;
    const auto* own = s.source.ownBuffer;
    if (own != nullptr && own->getNumSamples() > 0 && own->getNumChannels() > 0)
        s.source.samples = own->getNumSamples();
    // -1 means no live write position: the source is not live, or the index lies outside the
    // buffer.
    s.source.liveWritePosition =
        s.source.live && b.liveWriteIndex >= 0 && b.liveWriteIndex < s.source.samples ? b.liveWriteIndex : -1;
}
} // namespace

// The order is fixed: sources before the rhythm check, that before the freeze estimate, and the
// freeze estimate before the note and cloud budgets that work with what it leaves.
void buildSourcesAndBudget (Build& b) noexcept
{
    auto& s = b.s;
    auto& fz = b.track.snapshotState.freeze;
    s.source.feedbackAmount = mirrorRange (b.track, slot::grainFeedbackAmount) * 0.9f;
    readOwnSource (b);
    readCaptureSource (b);
    const bool ready = freezeRhythmReady (b);
    estimateFreezeGrains (b, ready);
    b.expectedCloud = budgetNoteMode (b, expectedCloudGrains (b));
    estimateCloudGrains (b, b.expectedCloud);

    // Lowers the level by the square root of the grain count above two, as for uncorrelated
    // grains: an estimate of 8 gives 0.5. Up to 2 the factor is 1, which also keeps an estimate of
    // zero out of the division.
    s.budget.freezeCompensation = s.budget.freezeEstimate > 2.0f ? std::sqrt (2.0f / s.budget.freezeEstimate) : 1.0f;
    fz.freezeCompensation = s.budget.freezeCompensation;
    s.budget.gatedVoices = b.gatedVoices;
    // One grain above the whole overlap for each gated voice, at most 16 each: 90 a second at 50
    // ms is 4.5, so 5 per voice and 15 for three. It is zero while the freeze is off.
    s.budget.grainCap =
        s.transport.freezeEngaged ? std::min (
            s.budget.maxGrains,
            b.gatedVoices * std::min (16, (int) std::floor (s.freeze.grainRate * s.density.grainSizeMs * 0.001f) + 1))
                                  : 0;
    placeOwnChannels (b);
}
} // namespace snapshot
} // namespace granular
