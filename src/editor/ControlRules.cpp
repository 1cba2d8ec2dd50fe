/*
 * Turns parameter values into what the editor shows: which controls and sections are dimmed, which
 * of several alternative knobs is visible, and what captions and value texts read. computeTerms
 * runs first and condenses the raw parameters and live facts into shared Terms. controlActive
 * passes those Terms through four groups of ID-based rules, and computeVisibility reads them too,
 * so both work from the same view of one tick. Parameters arrive through the reader passed in, and
 * nothing is remembered between calls; the one counter that advances, in blinkAlpha, belongs to
 * the caller.
 */
#include "editor/ControlRules.h"

#include "analysis/StepPattern.h"
#include "core/ModulationState.h"
#include "dsp/WindowShapes.h"
#include "params/ModulationRoutes.h"
#include "params/ParameterNames.h"
#include "platform/NumberText.h"

#include <cmath>
#include <cstring>
#include <optional>

namespace granular::rules
{
// Choice parameters arrive as floats, so they are rounded to the nearest index: 2.5 gives 3 and
// -0.5 gives -1. NaN and infinity give 0, which the rules then treat as the first choice.
int roundChoice (float value) noexcept
{
    if (! std::isfinite (value))
        return 0;
    const double r = std::round ((double) value); // halves away from zero
    // The limits fit in an int, so the cast stays defined even for a huge value.
    return (int) juce::jlimit (-1.0e9, 1.0e9, r);
}

namespace
{
// Stops at the first amount that is not zero, so later IDs may not be read at all.
bool allZero (const ParameterReader& r, std::initializer_list<const char*> ids)
{
    for (auto* id : ids)
        if (! isZeroAmount (r (id)))
            return false;
    return true;
}

// The first letters differ for most pairs the rules compare, every tick.
bool same (const char* a, const char* b) { return a[0] == b[0] && std::strcmp (a, b) == 0; }

bool oneOf (const char* id, std::initializer_list<const char*> ids)
{
    for (auto* c : ids)
        if (same (id, c))
            return true;
    return false;
}

// True for shapes 0 and 1 while fewer than two steps are set. The result means inactive, the
// opposite sense of the rule functions further down.
bool lfoSmoothDim (int shape, int steps) { return (shape == 0 || shape == 1) && steps < 2; }
} // namespace

// The order of the assignments matters, as later terms are built from earlier ones: freezeIdle
// needs freezeOn, rhythmDriven needs effectiveStyle, and windowLocked needs both of those as well
// as hazeLock. Moving a line up would make it read a field that has not been set yet.
Terms computeTerms (const ParameterReader& r, const LiveFacts& f)
{
    Terms t;
    t.globalSync = isOn (r ("globalSyncEnabled"));
    t.freezeOn = isOn (r ("freeze"));
    t.engineOn = isOn (r ("grainEnginePlaying"));
    // Frozen with the grain engine stopped. engineOnly below is the reverse case, engine running
    // without freeze; with both switched on neither term holds.
    t.freezeIdle = t.freezeOn && r ("grainEnginePlaying") < 0.5f;
    t.engineOnly = r ("freeze") < 0.5f && t.engineOn;
    t.noteMode =
        (t.globalSync || isOn (r ("densitySyncEnabled"))) && isNoteDivision (roundChoice (r ("densitySyncDivision")));
    // While the live source is on and freezeSource is at its low setting, the chosen freeze style
    // is ignored and style 0 applies. Rules that go by effectiveStyle follow this, whereas the
    // value texts further down read the stored style.
    t.liveOwn = isOn (r ("sourceMode")) && r ("freezeSource") < 0.5f;
    t.effectiveStyle = t.liveOwn ? 0 : roundChoice (r ("freezeStyle"));
    // Style 8 is added by hand, so rhythmDriven covers more than isRhythmFreezeStyle alone is
    // asked for. Rules that must leave style 8 to that function call it directly.
    t.rhythmDriven = isRhythmFreezeStyle (t.effectiveStyle) || t.effectiveStyle == 8;
    // The threshold sits just under 1 so that a knob at its end still counts after float rounding.
    // Note mode or an idle freeze cancels the haze, and hazeLock further requires freeze to be
    // off.
    t.fullHaze = r ("smear") >= 0.9999f && ! t.freezeIdle && ! t.noteMode;
    t.hazeLock = t.fullHaze && r ("freeze") < 0.5f;
    t.windowLocked = t.hazeLock || (t.freezeIdle && t.rhythmDriven && r ("windowFreezeStyle") < 0.5f);
    const int followed = followTrackIndex (roundChoice (r ("stepsTrack")));
    t.following = followed >= 0 && followed <= 3;
    // The range check above must come first, because followed indexes the live arrays here.
    // Without hits, the track still counts as having events if stepsGhosts is 2 and its steps are
    // available. When no track is followed, followedEvents keeps its default.
    if (t.following)
        t.followedEvents = f.hitsAvailable[(size_t) followed]
                           || (roundChoice (r ("stepsGhosts")) == 2 && f.stepsAvailable[(size_t) followed]);
    t.grains = stepsGrainsCount (roundChoice (r ("stepsGrains")));
    // Requires walkFollow to be exactly choice 2, a leader, and a leader other than the active
    // track. Through chordActive this stands in for a chord set of its own, but melodyOn rules out
    // both.
    t.walkFollowsLeader = ! isOn (r ("walkLength")) && f.harmonyLeader >= 0 && f.harmonyLeader != f.activeTrack
                          && roundChoice (r ("walkFollow")) == 2;
    t.chordActive = r ("melodyOn") < 0.5f && (t.walkFollowsLeader || roundChoice (r ("chordSet")) >= 1);
    t.filterOn = isOn (r ("filterEnabled"));
    t.freezeSequence = t.freezeOn && t.effectiveStyle == 8;
    return t;
}

// Looser than the term walkFollowsLeader: any walkFollow choice from 1 up counts here, not just 2,
// while the leader must lie in 0 to 3. The two are not interchangeable: this one dims the scale
// controls, the other feeds chordActive.
bool walkFollowsLead (const ParameterReader& r, const LiveFacts& f)
{
    return ! isOn (r ("walkLength")) && r ("walkFollow") > 0.5f && f.harmonyLeader >= 0 && f.harmonyLeader <= 3
           && f.harmonyLeader != f.activeTrack;
}

// True means the section is inactive, the reverse of controlActive. The position in the array
// identifies the section, so entries must not be reordered or renumbered on this side alone.
std::array<bool, numSectionGroups> sectionInactiveFlags (const ParameterReader& r)
{
    // Default live facts are enough here, because the terms used below (freezeOn, freezeIdle,
    // effectiveStyle, freezeSequence and noteMode) come from parameters only. A flag that needed
    // followedEvents or chordActive would require the real facts.
    LiveFacts none;
    const Terms t = computeTerms (r, none);
    std::array<bool, numSectionGroups> f {};
    f[0] = ! isOn (r ("ringsEnabled")) && ! t.freezeSequence;
    f[1] = ! isOn (r ("vibratoEnabled"));
    // Effects count as silent at or below 0.0005. Written as a negated comparison, the test also
    // treats NaN as silent. The section stays lit with its mix at zero if a modulation route could
    // raise it or freeze style 8 is in force.
    f[2] = ! (r ("reverbMix") > 0.0005f) && ! t.freezeSequence
           && allZero (r, { "lfoToReverbMix", "lfo2ToReverbMix", "randomToReverbMix", "driftToReverbMix",
                            "cloudEnvToReverbMix", "cloudEnv2ToReverbMix", "freezeToReverbMix" });
    // The delay has one more reason to stay lit than the reverb: a grain feedback amount above the
    // threshold, even with the delay mix at zero.
    f[3] = ! (r ("delayMix") > 0.0005f) && ! t.freezeSequence && ! (r ("grainFeedbackAmount") > 0.0005f)
           && allZero (r, { "lfoToDelayMix", "lfo2ToDelayMix", "randomToDelayMix", "driftToDelayMix",
                            "cloudEnvToDelayMix", "cloudEnv2ToDelayMix", "freezeToDelayMix" });
    f[4] = ! (r ("flangerMix") > 0.0005f);
    f[5] = ! (r ("chorusMix") > 0.0005f);
    f[6] = ! isOn (r ("lfoEnabled"));
    f[7] = ! isOn (r ("lfo2Enabled"));
    f[8] = ! isOn (r ("randomEnabled"));
    f[9] = ! isOn (r ("cloudEnvEnabled"));
    f[10] = ! isOn (r ("cloudEnv2Enabled"));
    f[11] = ! isOn (r ("sceneMorphEnabled"));
    {
        // With vesmarEnabled on, the width becomes a count from 5 down to 0, and the section dims
        // when that rounds to 0. A width of 0.8 gives 1 and stays lit; 0.95 gives 0.25, which
        // rounds to 0 and dims. With it off, only a width of 1 or more dims.
        const float w = r ("vesmarLayerWidth");
        if (isOn (r ("vesmarEnabled")))
            f[12] = roundChoice (5.0f - 5.0f * juce::jlimit (0.0f, 1.0f, w)) < 1;
        else
            f[12] = w >= 1.0f;
    }
    f[13] = t.freezeIdle;
    // Shuffle keeps this section lit only in style 0; in other styles the stereo width alone
    // decides.
    f[14] = t.freezeIdle
            && ! (r ("freezeStereoWidth") > 0.0f || (t.effectiveStyle == 0 && r ("freezeShuffleAmount") > 0.0f));
    f[15] = t.freezeOn && t.effectiveStyle == 0 && ! (r ("freezeShuffleAmount") > 0.0f);
    // Flags 16 and 18 dim when smoothing does not apply to the shape, flags 17 and 19 when shape 2
    // has its smoothing at zero. The two LFOs must stay in step, so change both pairs together.
    f[16] = lfoSmoothDim (roundChoice (r ("lfoShape")), roundChoice (r ("lfoSteps")));
    f[17] = roundChoice (r ("lfoShape")) == 2 && ! (r ("lfoSmooth") > 0.0f);
    f[18] = lfoSmoothDim (roundChoice (r ("lfo2Shape")), roundChoice (r ("lfo2Steps")));
    f[19] = roundChoice (r ("lfo2Shape")) == 2 && ! (r ("lfo2Smooth") > 0.0f);
    f[20] = isZeroAmount (r ("masterEqMidDb"));
    // The bus sends are read normalised: the caller's reader gives the
    // normalised value for the IDs with the "norm:" prefix.
    f[21] = ! (r ("norm:busSend1Db") > 0.0f) && ! (r ("norm:busSend2Db") > 0.0f) && ! (r ("norm:busSend3Db") > 0.0f)
            && ! (r ("norm:busSend4Db") > 0.0f);
    // The count is snapped before the test, so a raw value that snaps to zero slices counts as
    // none.
    f[22] = isZeroAmount (snapSliceCount (r ("sliceCount"))) && ! isOn (r ("sliceMarkers"));
    f[23] = roundChoice (r ("chordSet")) == 0;
    f[24] = ! (r ("randomDejaVu") > 0.0f);
    f[25] = t.noteMode && ! t.freezeOn;
    return f;
}

// True as soon as one route from this source has an amount. The source numbers are those of the
// route table; bpmActive passes 0 and 1 for the LFOs, 4 for random, and 3 and 6 for the cloud
// envelopes.
bool sourceHasRoutes (const ParameterReader& r, int source)
{
    for (const auto& row : modulation::routeTable)
        if (row.source == source && ! isZeroAmount (r (row.id)))
            return true;
    return false;
}

namespace
{
// Tells whether the tempo knob affects anything. The early exits are ranked: an external clock
// overrides everything, then global sync makes the knob count, then following another track takes
// it out of use even if, say, the delay is synced. Only after those are the single users of the
// tempo checked.
bool bpmActive (const ParameterReader& r, const Terms& t, const LiveFacts& f)
{
    if (f.clockInEnabled)
        return false;
    if (t.globalSync)
        return true;
    const int followed = followTrackIndex (roundChoice (r ("stepsTrack")));
    if (t.following && followed != f.activeTrack)
        return false;
    const bool live = isOn (r ("sourceMode"));
    const int randomRate = roundChoice (r ("randomRate"));
    // Modulators count only when they are enabled, synced and routed somewhere, so a synced LFO
    // with all its amounts at zero leaves the tempo dimmed. The first group needs the grain
    // engine's own timing and is skipped while freeze is idle.
    return (! t.freezeIdle
            && ((isOn (r ("densitySyncEnabled")) && ! t.following && ! t.noteMode)
                || roundChoice (r ("scatterOrder")) == 7 || (roundChoice (r ("scanSync")) > 0 && ! live)))
           || isOn (r ("grainSizeSyncEnabled"))
           || (isOn (r ("lfoEnabled")) && isOn (r ("lfoSyncEnabled")) && sourceHasRoutes (r, 0))
           || (isOn (r ("lfo2Enabled")) && isOn (r ("lfo2SyncEnabled")) && sourceHasRoutes (r, 1))
           || (isOn (r ("randomEnabled")) && randomRate >= 1 && ! isTrackHitsRate (randomRate)
               && sourceHasRoutes (r, 4))
           || (isOn (r ("delaySync")) && r ("delayMix") > 0.0f) || (t.freezeOn && t.effectiveStyle > 0)
           || (isOn (r ("cloudEnvEnabled")) && isOn (r ("cloudEnvSync")) && sourceHasRoutes (r, 3))
           || (isOn (r ("cloudEnv2Enabled")) && isOn (r ("cloudEnv2Sync")) && sourceHasRoutes (r, 6));
}

// The parameter names an LFO's stagger rule reads, written out so that a tick
// builds no name of its own.
struct LfoStaggerNames
{
    const char *toPitch, *toGrainSize, *toPositionSpread, *toPanSpread, *toPan, *toVolume, *toCutoff;
    const char *enabled, *shape, *trigMode;
};
constexpr LfoStaggerNames lfoStaggerNames[2] = {
    { "lfoToPitch", "lfoToGrainSize", "lfoToPositionSpread", "lfoToPanSpread", "lfoToPan", "lfoToVolume", "lfoToCutoff",
      "lfoEnabled", "lfoShape", "lfoTrigMode" },
    { "lfo2ToPitch", "lfo2ToGrainSize", "lfo2ToPositionSpread", "lfo2ToPanSpread", "lfo2ToPan", "lfo2ToVolume",
      "lfo2ToCutoff", "lfo2Enabled", "lfo2Shape", "lfo2TrigMode" },
};

bool lfoStaggerActive (const ParameterReader& r, const Terms& t, const LfoStaggerNames& n)
{
    // The cutoff amount counts only while the filter is on; the other six destinations count by
    // themselves.
    const bool routed = ! isZeroAmount (r (n.toPitch)) || ! isZeroAmount (r (n.toGrainSize))
                        || ! isZeroAmount (r (n.toPositionSpread)) || ! isZeroAmount (r (n.toPanSpread))
                        || ! isZeroAmount (r (n.toPan)) || ! isZeroAmount (r (n.toVolume))
                        || (t.filterOn && ! isZeroAmount (r (n.toCutoff)));
    // Stagger needs note mode and an active chord. Shape 3 and trigger mode 2 rule it out, however
    // strongly the LFO is routed.
    return t.noteMode && t.chordActive && r (n.enabled) >= 0.5f && roundChoice (r (n.shape)) != 3
           && roundChoice (r (n.trigMode)) != 2 && routed;
}

// True means inactive, so the caller negates it. Only limits that come from the freeze style or a
// neighbouring knob belong here; the engineOnly condition is added by the caller. Freeze controls
// not named here fall through to false and depend on that condition alone.
bool freezeKnobOwnInactive (const char* id, const ParameterReader& r, const Terms& t)
{
    const int s = t.effectiveStyle;
    const bool markers = s == 7, sequence = s == 8;
    if (same (id, "freezePositionNorm"))
        return s != 0;
    if (same (id, "freezeShuffleWidth"))
        return markers || (s == 0 && ! (r ("freezeShuffleAmount") > 0.0f));
    if (same (id, "freezeShuffleAmount"))
        return markers;
    if (same (id, "freezeDensityOverlap"))
        return markers || sequence;
    if (same (id, "freezeSnap"))
        return sequence;
    if (same (id, "freezeVariation"))
        return t.liveOwn && r ("freezeVariation") > 0.0f;
    return false;
}

// Figure rules for scatterBias, vesmarLayer and vesmarLayerWidth.
bool figureActive (const char* id, const ParameterReader& r, const Terms& t)
{
    // An example for idle freeze in style 0, with vesmarEnabled off, no stereo width, and shuffle
    // at 0.2. Spread is true, so scatterBias and vesmarLayerWidth are active. With the layer width
    // at 1, vesmarLayer is dimmed; at 0.5, narrow is true and vesmarLayer becomes active too.
    const bool stereo = r ("freezeStereoWidth") > 0.0f;
    const bool spread = stereo || r ("freezeShuffleAmount") > 0.0f;
    const bool figure = isOn (r ("vesmarEnabled"));
    const bool narrow = r ("vesmarLayerWidth") < 1.0f;
    const bool rhythmFreeze = t.freezeIdle && t.effectiveStyle >= 1;
    if (same (id, "scatterBias"))
        return rhythmFreeze ? stereo : (! t.freezeIdle || spread || figure);
    const bool layer = same (id, "vesmarLayer");
    if (rhythmFreeze)
        return layer ? (stereo && narrow) : stereo;
    if (! t.freezeIdle || figure || (narrow && spread))
        return layer ? true : (! t.freezeIdle || figure || spread);
    return layer ? false : spread;
}

// The names a cloud envelope's rules compare and read, written out so that a
// tick builds no name of its own.
struct EnvelopeNames
{
    const char* prefix;
    const char *source, *trigger, *sync, *enabled, *toVolume;
    int timeDestination;
};
// The last number must match the destination used for this envelope's time in the route table, or
// TimeRow would follow the wrong routes.
constexpr EnvelopeNames envelopeNames[2] = {
    { "cloudEnv", "cloudEnvSource", "cloudEnvTrigger", "cloudEnvSync", "cloudEnvEnabled", "cloudEnvToVolume", 27 },
    { "cloudEnv2", "cloudEnv2Source", "cloudEnv2Trigger", "cloudEnv2Sync", "cloudEnv2Enabled", "cloudEnv2ToVolume",
      28 },
};

bool startsWith (const char* id, const char* prefix) { return std::strncmp (id, prefix, std::strlen (prefix)) == 0; }

// Nothing for the envelope's controls that follow no rule (its attack, sustain,
// release and curve stay as bright as their section).
std::optional<bool> envelopeActive (const char* id, const ParameterReader& r, const EnvelopeNames& n)
{
    // "cloudEnv" is also the start of "cloudEnv2", so the first envelope has to turn away the
    // second one's IDs. The test compares addresses, so n must refer to the table entry itself; a
    // copy would slip past it.
    if (! startsWith (id, n.prefix) || (&n == &envelopeNames[0] && startsWith (id, envelopeNames[1].prefix)))
        return std::nullopt;
    // What is left after the prefix is the same for both envelopes: "cloudEnv2DecayMs" and
    // "cloudEnvDecayMs" both become "DecayMs".
    const char* rest = id + std::strlen (n.prefix);
    // A source above its first choice makes the envelope a follower. That takes precedence over
    // the trigger, so a trigger mode still stored has no effect on the rows below.
    const bool follower = r (n.source) > 0.5f;
    const bool triggered = ! follower && r (n.trigger) > 0.5f;
    const bool synced = isOn (r (n.sync));
    if (same (rest, "SyncDivisionRows"))
        return synced;
    if (oneOf (rest, { "BandRow", "FollowRow", "Follow2Row" }))
        return follower;
    if (same (rest, "DecayMs"))
        return ! follower;
    if (same (rest, "LoopButton"))
        return ! (follower || triggered);
    if (same (rest, "TriggerRow"))
        return ! follower;
    if (same (rest, "RetriggerRow"))
        return triggered;
    if (same (rest, "TimeRow"))
    {
        // Only this row asks whether a route reaches the time: the route
        // table is long, and the other rows are looked at every tick too.
        bool timeRouted = false;
        for (const auto& row : modulation::routeTable)
            if (row.destination == n.timeDestination && ! isZeroAmount (r (row.id)))
                timeRouted = true;
        return timeRouted && ! follower && ! synced;
    }
    return std::nullopt;
}

// Grain size, density, reverse and window controls.
std::optional<bool> grainAndWindowRule (const char* id, const ParameterReader& r, const Terms& t)
{
    // Read only by the rows that need them: most controls ask for neither.
    auto live = [&r] { return isOn (r ("sourceMode")); };
    auto ripple = [&r, &t] { return r ("windowRipple") > 0.0f && ! t.windowLocked; };

    if (oneOf (id, { "grainSizeSyncButton", "densityLinkButton", "ampSpreadDb" }))
        return ! t.noteMode;
    if (same (id, "cloudEnvStagger") || same (id, "cloudEnv2Stagger"))
    {
        // Only the enabled switch, source 0 and a volume route or an active filter matter beyond
        // note mode and the chord. A follower envelope has no stagger.
        const auto& n = envelopeNames[same (id, "cloudEnvStagger") ? 0 : 1];
        return t.noteMode && t.chordActive && isOn (r (n.enabled)) && roundChoice (r (n.source)) == 0
               && (! isZeroAmount (r (n.toVolume)) || t.filterOn);
    }
    if (same (id, "lfoStagger"))
        return lfoStaggerActive (r, t, lfoStaggerNames[0]);
    if (same (id, "lfo2Stagger"))
        return lfoStaggerActive (r, t, lfoStaggerNames[1]);
    if (same (id, "lfoRateHz"))
        return ! (isOn (r ("lfoSyncEnabled")) || t.globalSync);
    if (same (id, "lfo2RateHz"))
        return ! (isOn (r ("lfo2SyncEnabled")) || t.globalSync);
    if (same (id, "densityHz"))
    {
        // Under sync the free density applies only where a slice walk takes place, so the slice
        // settings are read just in this branch. Without sync the walk does not matter.
        if (t.globalSync || isOn (r ("densitySyncEnabled")))
        {
            const int slices = (int) snapSliceCount (r ("sliceCount"));
            const bool walk = sliceWalkActive (slices, std::abs (r ("sliceStep")) > 0.1f, isOn (r ("sliceMarkers")),
                                               live(), roundChoice (r ("scatterOrder")));
            return ! t.following && ! t.noteMode && walk && ! t.freezeIdle && ! t.fullHaze;
        }
        return ! t.following && ! t.freezeIdle && ! t.fullHaze;
    }
    if (oneOf (id, { "grainSizeMs", "grainSizeSyncDivision", "grainSizePeriods" }))
        return ! (t.hazeLock || (t.freezeIdle && t.rhythmDriven));
    // Alternation needs a mix of directions: at 0 or 1 all grains run the same way and the control
    // dims, while 0.5 keeps it active.
    if (same (id, "reverseAlternate"))
        return r ("reverseProbability") > 0.0f && r ("reverseProbability") < 1.0f;
    if (same (id, "windowFreezeStyleButton"))
        return t.rhythmDriven;
    // An attack time above zero takes the warp out of use, even when the window is not locked.
    if (same (id, "windowWarp"))
        return ! (t.windowLocked || r ("windowAttackMs") > 0.0f);
    if (oneOf (id, { "windowMorph", "windowAttackMs", "windowRise", "windowFall", "windowVary", "windowRipple",
                     "windowSteps" }))
        return ! t.windowLocked;
    if (same (id, "windowShapeRow"))
        return ! t.windowLocked;
    if (same (id, "windowVaryModeRow"))
        return r ("windowVary") > 0.0f && ! t.windowLocked;
    if (same (id, "windowShapeParam"))
        return ! t.windowLocked && (roundChoice (r ("windowShape")) != 0 || r ("windowMorph") > 0.0f);
    if (oneOf (id, { "windowRate", "windowRatio", "windowSyncDiv", "windowRippleShapeRow", "windowRateModeRow" }))
        return ripple();
    if (same (id, "windowRing"))
    {
        const int shape = roundChoice (r ("windowShape"));
        // Shape 5 rings outright; shape 4 does so only once morph moves it off its own form.
        // Otherwise the ring knob depends on ripple, which already includes the window lock.
        const bool ringing = shape == 5 || (shape == 4 && r ("windowMorph") > 0.0f);
        return ! (t.windowLocked || ! (ripple() || ringing));
    }
    return std::nullopt;
}

// Step displays, tempo, master release and the LFO rows.
std::optional<bool> displayAndLfoRule (const char* id, const ParameterReader& r, const Terms& t, const LiveFacts& f)
{
    auto live = [&r] { return isOn (r ("sourceMode")); };

    if (same (id, "densitySyncDivisionDisplay"))
    {
        // Note mode is settled first, because the division then depends on the source alone.
        // Outside it, following a track leaves the division useful only when that track has
        // events, stepsMode is 0 and more than one grain is made per event.
        if (t.noteMode)
            return ! live();
        return ! t.following || (t.followedEvents && roundChoice (r ("stepsMode")) == 0 && t.grains > 1);
    }
    if (same (id, "stepsTrackDisplay"))
        return ! (t.noteMode || (t.following && ! t.followedEvents));
    if (oneOf (id, { "stepsGrainsDisplay", "stepsGhostsDisplay", "stepsEveryDisplay" }))
        return ! t.noteMode && t.followedEvents;
    if (same (id, "stepsModeDisplay"))
        return ! t.noteMode && t.followedEvents && t.grains > 1;
    if (same (id, "bpm"))
        return bpmActive (r, t, f);
    if (same (id, "masterCompReleaseMs"))
        return r ("masterGlue") > 0.0f;
    if (same (id, "densitySyncButton"))
        return ! (t.globalSync || t.following);
    if (same (id, "lfoStereoPhase"))
        return t.filterOn && ! isZeroAmount (r ("lfoToCutoff"));
    if (same (id, "lfo2StereoPhase"))
        return t.filterOn && ! isZeroAmount (r ("lfo2ToCutoff"));
    if (oneOf (id, { "lfoTilt", "lfoSteps" }))
        return roundChoice (r ("lfoShape")) != 3;
    if (oneOf (id, { "lfo2Tilt", "lfo2Steps" }))
        return roundChoice (r ("lfo2Shape")) != 3;
    if (same (id, "lfoTrigSourceRow"))
        return r ("lfoTrigMode") > 0.5f;
    if (same (id, "lfo2TrigSourceRow"))
        return r ("lfo2TrigMode") > 0.5f;
    if (same (id, "lfoSyncDivisionRows"))
        return isOn (r ("lfoSyncEnabled")) || t.globalSync;
    if (same (id, "lfo2SyncDivisionRows"))
        return isOn (r ("lfo2SyncEnabled")) || t.globalSync;
    return std::nullopt;
}

// Freeze, position, slices, scan, scatter and trigger rows.
std::optional<bool> freezeAndMotionRule (const char* id, const ParameterReader& r, const Terms& t, const LiveFacts& f)
{
    auto live = [&r] { return isOn (r ("sourceMode")); };

    // Two separate reasons can dim these: the knob's own style limit, or the engine running
    // without freeze, which leaves all nine idle.
    if (oneOf (id, { "freezePositionNorm", "freezeShuffleWidth", "freezeShuffleAmount", "freezeDensityOverlap",
                     "freezeSnap", "freezeVariation", "freezeStereoWidth", "freezeShuffleGainDb", "freezeSway" }))
        return ! freezeKnobOwnInactive (id, r, t) && ! t.engineOnly;
    if (same (id, "freezeSourceDisplay"))
        return ! t.engineOnly;
    if (same (id, "freezeStyleDisplay"))
        return ! (t.engineOnly || t.liveOwn || f.freezeStyleLocked);
    if (same (id, "freezeBalance"))
        return ! t.engineOnly && ! t.liveOwn && (t.effectiveStyle > 0 || r ("freezeVariation") < 0.0f);
    if (oneOf (id, { "freezeSnareCycleDisplay", "freezeHatsCycleDisplay" }))
        return isRhythmFreezeStyle (t.effectiveStyle) && ! t.engineOnly;
    if (same (id, "freezeStepDisplay"))
        return t.effectiveStyle >= 1 && ! t.engineOnly;
    if (oneOf (id, { "position", "positionSpread", "motionAmount", "regionStart", "regionEnd" }))
        return ! t.freezeIdle;
    if (oneOf (id, { "sliceCount", "sliceStep" }))
        return ! (t.freezeIdle || live());
    if (oneOf (id, { "smear", "grainSizeSpread", "densityLinkOverlap" }))
        return ! (t.freezeIdle || t.noteMode);
    if (same (id, "scanSpeed"))
        return ! t.freezeIdle && ! isOn (r ("scanSync"));
    if (same (id, "scanSync"))
        return ! (live() || t.freezeIdle);
    // These bypass the plain freezeIdle test, since style, stereo width and shuffle can bring them
    // back into use during an idle freeze.
    if (oneOf (id, { "scatterBias", "vesmarLayer", "vesmarLayerWidth" }))
        return figureActive (id, r, t);
    if (same (id, "scatterRotation"))
        return f.stereoMotionActive;
    // The interval needs both a trigger mode and a source beyond the first choice, whereas
    // lfoTrigSourceRow asks only for the mode.
    if (same (id, "lfoTrigEveryRow"))
        return r ("lfoTrigMode") > 0.5f && r ("lfoTrigSource") > 0.5f;
    if (same (id, "lfo2TrigEveryRow"))
        return r ("lfo2TrigMode") > 0.5f && r ("lfo2TrigSource") > 0.5f;
    if (same (id, "randomEveryRow"))
        return isTrackHitsRate (roundChoice (r ("randomRate")));
    return std::nullopt;
}

// Filter, body, pitch, delay, reverb, live input and the cloud envelopes.
std::optional<bool> toneAndEffectRule (const char* id, const ParameterReader& r, const Terms& t, const LiveFacts& f)
{
    // Read only by the rows that need them: most controls ask for none.
    auto live = [&r] { return isOn (r ("sourceMode")); };
    auto model = [&r] { return (int) (r ("ringsModel") + 0.5f); };
    auto followsLead = [&r, &f] { return walkFollowsLead (r, f); };
    auto vintage = [&r] { return isOn (r ("delayVintage")); };
    auto taps = [&r] { return isOn (r ("delayTaps")); };

    if (oneOf (id, { "filterCutoffHz", "filterResonance", "filterDrive", "filterMix", "filterTypeSelector",
                     "filterModelSelector" }))
        return t.filterOn;
    if (same (id, "filterSlopeSelector"))
        return t.filterOn && r ("filterModel") > 0.5f;
    if (oneOf (id, { "bodyFollowDisplay", "bodyVoicesDisplay" }))
    {
        const int m = model();
        return ! (m == 3 || m == 4);
    }
    if (same (id, "bodyStrumDisplay"))
    {
        const int m = model();
        return m != 3 && m != 4 && roundChoice (r ("bodyVoices")) != 0;
    }
    // Dims only for model 2 with bodyFollow at 2, and only when a chord set or a scale is chosen;
    // with neither, the knob stays in use.
    if (same (id, "ringsStructure"))
        return ! (model() == 2 && roundChoice (r ("bodyFollow")) == 2
                  && (roundChoice (r ("chordSet")) >= 1 || roundChoice (r ("pitchScaleType")) >= 1));
    if (same (id, "pitchScaleTypeDisplay"))
        return ! followsLead();
    if (same (id, "randomFocus"))
        return r ("pitchScaleType") >= 0.5f;
    if (same (id, "pitchScaleRoot"))
        return r ("pitchScaleType") >= 0.5f && ! followsLead();
    // Taps override the vintage mode. Vintage without taps swaps the time, division and feedback
    // controls for repeat rate and echo heads; with taps on, the first set is active again and the
    // second dims. Keep these rules in step so that one set is lit at a time.
    if (same (id, "delaySyncButton"))
        return ! (t.globalSync || (vintage() && ! taps()));
    if (oneOf (id, { "delayTimeMs", "delaySyncDivision", "delayFeedback" }))
        return ! vintage() || taps();
    if (oneOf (id, { "delayRepeatRate", "delayEchoHeadsDisplay" }))
        return vintage() && ! taps();
    if (same (id, "delayIntensity"))
        return vintage();
    if (oneOf (id, { "delayTapCount", "delayTapShape", "delayTapWidth" }))
        return taps();
    if (same (id, "reverbShimmer"))
        return roundChoice (r ("reverbType")) == 0 || roundChoice (r ("reverbType")) == 4;
    if (same (id, "reverbShift"))
        return (roundChoice (r ("reverbType")) == 0 || roundChoice (r ("reverbType")) == 4)
               && r ("reverbShimmer") > 0.0005f;
    if (oneOf (id, { "liveInputGain", "liveFeedback" }))
        return ! (live() && t.freezeOn);
    // The longer prefix must be tested first. In the other order, an ID such as
    // cloudEnv2TriggerRow would match "cloudEnv", be turned away by envelopeActive and come back
    // without a rule, leaving the second envelope's rows bright.
    if (startsWith (id, envelopeNames[1].prefix))
        return envelopeActive (id, r, envelopeNames[1]);
    if (startsWith (id, envelopeNames[0].prefix))
        return envelopeActive (id, r, envelopeNames[0]);
    return std::nullopt;
}
} // namespace

namespace
{
// The first group that knows the control answers, in the rules' own order.
std::optional<bool> controlRule (const char* id, const ParameterReader& r, const Terms& t, const LiveFacts& f)
{
    if (const auto answer = grainAndWindowRule (id, r, t))
        return answer;
    if (const auto answer = displayAndLfoRule (id, r, t, f))
        return answer;
    if (const auto answer = freezeAndMotionRule (id, r, t, f))
        return answer;
    return toneAndEffectRule (id, r, t, f);
}
} // namespace

// A control without a rule counts as active. A misspelt ID therefore raises no error; its control
// simply stays bright.
bool controlActive (const char* id, const ParameterReader& r, const Terms& t, const LiveFacts& f)
{
    return controlRule (id, r, t, f).value_or (true);
}

// Runs the real rules with a reader that answers 0 for everything and looks only at whether an
// answer came back. This works because no branch for a known ID returns an empty result; a new
// rule that did so for some values would break it.
bool hasControlRule (const char* id)
{
    // Whether a group knows the control depends on its ID alone, not on the values.
    return controlRule (
               id, [] (const char*) { return 0.0f; }, Terms {}, LiveFacts {})
        .has_value();
}

// The alternatives share one place, so their conditions must exclude each other. For grain size
// exactly one is true: periods in note mode, otherwise division or milliseconds by the sync
// switch. The later fields are negations of earlier ones and must be set after them.
Visibility computeVisibility (const ParameterReader& r, const Terms& t)
{
    Visibility v;
    const bool sizeSync = isOn (r ("grainSizeSyncEnabled"));
    v.grainSizeMs = ! sizeSync && ! t.noteMode;
    v.grainSizeSyncDivision = sizeSync && ! t.noteMode;
    v.grainSizePeriods = t.noteMode;
    v.delayTimeMs = ! isOn (r ("delaySync")) && ! t.globalSync;
    v.delaySyncDivision = ! v.delayTimeMs;
    v.regionKnobs = ! isOn (r ("sourceMode"));
    v.liveKnobs = ! v.regionKnobs;
    const int model = (int) (r ("ringsModel") + 0.5f);
    v.resonatorKnobs = model != 4;
    v.strikeKnobs = model == 4;
    return v;
}

std::array<const char*, 5> bodyCaptions (int model)
{
    if (model == 3)
        return { "Rate", "Ratio", "Depth", "Decay", "Spread" };
    return { "Frequency", "Structure", "Brightness", "Damping", "Position" };
}

const char* freezeSnapCaption (int s) { return isRhythmFreezeStyle (s) ? "Rotate" : "Snap"; }
const char* freezeSwayCaption (int s) { return isRhythmFreezeStyle (s) ? "Turing" : "Sway"; }
const char* sliceCountCaption (bool markers) { return markers ? "Markers" : "Slices"; }
const char* delayFeedbackCaption (bool taps) { return taps ? "Taper" : "Feedback"; }
const char* sustainCaption (float source) { return source > 0.5f ? "Sensitivity" : "Sustain"; }

// Divides the sample count n by the rate q and drops the fraction. 178800000 samples at 48000 are
// 3725 seconds: h is 1, m is 62 - 60 = 2 and c is 5, giving "REC 1:02:05". A rate or count that is
// not positive shows "REC 0:00".
juce::String recordTimeText (juce::int64 n, double q)
{
    juce::int64 s = 0;
    if (q > 0.0 && std::isfinite (q) && n > 0)
        s = (juce::int64) ((double) n / q);
    const int h = (int) (s / 3600), m = (int) (s / 60 - 60 * (s / 3600)), c = (int) (s % 60);
    if (h >= 1)
        return juce::String::formatted ("REC %d:%02d:%02d", h, m, c);
    return juce::String::formatted ("REC %d:%02d", m, c);
}

// The time one block lasts: 512 samples at 48000 give about 10.67 ms. Without a valid rate it
// returns 0, which blockTimeText takes as no budget, so no overrun is flagged.
double blockBudgetMs (int blockSize, double sampleRate)
{
    return sampleRate > 0.0 ? (double) blockSize * 1000.0 / sampleRate : 0.0;
}

StatusText blockTimeText (double t, int blockSize, double sampleRate)
{
    const double b = blockBudgetMs (blockSize, sampleRate);
    const bool over = b > 0.0 && t > b;
    return { "BLK " + juce::String (t, 2) + "/" + juce::String (b, 2) + "ms" + (over ? " !" : ""), over };
}

// Usage is a fraction, so 0.905 reads "CPU 90.5%" and sets the warning; exactly 90 does not.
StatusText cpuText (bool standalone, double usage)
{
    if (! standalone)
        return { "CPU --", false };
    const double u = usage * 100.0;
    return { "CPU " + juce::String (u, 1) + "%", u > 90.0 };
}

juce::String audioDeviceStatusText (bool standalone, bool deviceOpen)
{
    if (! standalone || deviceOpen)
        return {};
    return "No audio device is open. Choose one in Options > Audio/MIDI Settings...";
}

const char* noteDivisionName (int d)
{
    // The order must match core::noteDivisionBeats, since cloudEnvTimeText uses one index for
    // both. The limit of 21 is the last of these 22 names and has to move if the table grows.
    static const char* const names[] = { "4/1",  "2/1",  "1/1",   "1/2",  "1/4",   "1/8",  "1/16", "1/32",
                                         "2/1.", "4/1T", "1/1.",  "2/1T", "1/2.",  "1/1T", "1/4.", "1/2T",
                                         "1/8.", "1/4T", "1/16.", "1/8T", "1/32.", "1/16T" };
    return names[juce::jlimit (0, 21, d)];
}

juce::String lfoRateStatus (bool ownSync, bool globalSync, float division, float rateHz)
{
    if (ownSync || globalSync)
    {
        // The inner limit keeps the float in range before the cast, which drops the fraction; the
        // outer one brings -1 up to 0 and large values down to 21. Own sync takes precedence, so
        // the Global Sync note appears only when that alone sets the tempo.
        const int d = std::isfinite (division) ? juce::jlimit (0, 21, (int) juce::jlimit (-1.0f, 99.0f, division)) : 0;
        return juce::String ("Tempo-synced ") + noteDivisionName (d) + (ownSync ? "" : " (Global Sync)");
    }
    return juce::String (rateHz, 2) + " Hz, free-running";
}

juce::String onOffText (double value) { return value >= 0.5 ? "On" : "Off"; }

juce::String scaledCentsText (double value)
{
    // The factor is 1 / 0.48, the inverse of the one in scaledValueFromText, so both must change
    // together. A value of 6 reads "±12.5 c" and 24 reads "±50 c".
    const double x = value * 2.083333333333333;
    if (! (x > 0.0))
        return "Off";
    // Whole numbers start at 24.95 because one decimal would already round that to 25.0.
    return juce::String::fromUTF8 ("\xc2\xb1") + (x < 24.95 ? juce::String (x, 1) : juce::String (juce::roundToInt (x)))
           + " c";
}

double scaledValueFromText (const juce::String& text)
{
    // Drops the sign, unit and spaces and accepts a decimal comma, so "±12,5 c" becomes 12.5 and
    // returns 6. A minus sign is lost as well: "-10" gives 4.8.
    const juce::String kept = text.retainCharacters ("0123456789.,").replaceCharacter (',', '.');
    double v = 0.0;
    if (! platform::leadingNumber (kept.toStdString(), v) || ! std::isfinite (v))
        return 0.0;
    return v * 0.48;
}

namespace
{
int styleIndex (const ParameterReader& r) { return (int) (r ("freezeStyle") + 0.5f); }
double clamp01 (double v) { return std::isfinite (v) ? juce::jlimit (0.0, 1.0, v) : 0.0; }
int roundHalfAway (double v) { return (int) std::round (v); }
} // namespace

// Goes by the stored freeze style, not effectiveStyle, so the texts below do not change when the
// live source overrides the style.
bool isRhythmStyle (const ParameterReader& r) { return isRhythmFreezeStyle (styleIndex (r)); }

juce::String freezeSwayText (double v, const ParameterReader& r, const juce::String& fallback)
{
    return isRhythmStyle (r) ? juce::String (roundHalfAway (clamp01 (v) * 100.0)) + "%" : fallback;
}

// Rhythm styles show the 0 to 1 range as 0 to 15 steps: 0.5 is 7.5, rounded away from zero to
// "+8".
juce::String freezeSnapText (double v, const ParameterReader& r, const juce::String& fallback)
{
    return isRhythmStyle (r) ? "+" + juce::String (roundHalfAway (clamp01 (v) * 15.0)) : fallback;
}

// The two directions have different scales. Positive values count sixteenths, so 0.25 reads
// "+4/16", whatever styleOn says. Negative ones are shown in tenths only when styleOn is set:
// -0.37 gives p = 37, then 42 / 10 = 4, so "-0.4". Values too small for a step, and NaN, read
// "0.0" with the style on and the fallback without it.
juce::String freezeVariationText (double v, bool styleOn, const juce::String& fallback)
{
    const int n = std::isfinite (v) ? roundHalfAway (juce::jlimit (-100.0, 100.0, v) * 16.0) : 0;
    if (v > 0.0 && n > 0)
        return "+" + juce::String (std::min (n, 16)) + "/16";
    if (! styleOn)
        return fallback;
    const int p = v <= 0.0 ? roundHalfAway (std::min (-v, 1.0) * 100.0) : 0;
    if (p < 1)
        return "0.0";
    const int b = p + 5 >= 110 ? 10 : (p + 5) / 10;
    return b == 0 ? juce::String ("0.0") : "-" + juce::String (b * 0.1, 1);
}

double freezeVariationSnap (const ParameterReader& r) { return styleIndex (r) >= 1 ? 0.1 : 0.0; }

// Positive values snap in steps of 1/16 to match the sixteenths in freezeVariationText; zero and
// below use tenths, or no step in style 0.
double freezeVariationSnapAt (double v, const ParameterReader& r) { return v > 0.0 ? 0.0625 : freezeVariationSnap (r); }

// Only the part before the slash counts: "4/16" gives 4 * 0.0625 = 0.25, and so does "4/8". Text
// without a slash returns nothing, which leaves the caller free to read it another way.
std::optional<double> divisionFromText (const juce::String& text)
{
    if (! text.containsChar ('/'))
        return std::nullopt;
    double head = 0.0;
    if (! platform::leadingNumber (text.upToFirstOccurrenceOf ("/", false, false).trim().toStdString(), head))
        head = 0.0;
    return clamp01 (head * 0.0625);
}

juce::String ringsStructureText (double v, const ParameterReader& r, const juce::String& fallback)
{
    if ((int) (r ("ringsModel") + 0.5f) != 3)
        return fallback;
    static const char* const ratios[] = { "x0.5", "x1", "x1.5", "x2", "x3", "x4" };
    // Scaling by 5.999 instead of 6 keeps a full value of 1 on index 5, while 0.5 gives 2.9995 and
    // so index 2, "x1.5". Negative and non-finite values take the first ratio.
    const int i = (v < 0.0 || ! std::isfinite (v)) ? 0 : juce::jlimit (0, 5, (int) (std::min (v, 1.0) * 5.999));
    return ratios[i];
}

// Shows one stage of a synced envelope as its share of the note division. k selects attack, decay
// or release and must be 0, 1 or 2, as it indexes the arrays unchecked. Without sync, or with the
// envelope as a follower, the fallback is returned.
juce::String cloudEnvTimeText (double v, int envelope, int k, const ParameterReader& r, double syncTempo,
                               double followedTempo, const juce::String& fallback)
{
    const juce::String p = envelope == 0 ? "cloudEnv" : "cloudEnv2";
    auto rd = [&] (const char* suffix) { return r ((p + suffix).toRawUTF8()); };
    if (! (rd ("Sync") >= 0.5f && rd ("Source") <= 0.5f))
        return fallback;
    const char* ids[] = { "AttackMs", "DecayMs", "ReleaseMs" };
    auto clampTime = [] (double t) { return std::isfinite (t) ? juce::jlimit (10.0, 8000.0, t) : 10.0; };
    double times[3];
    // The value being displayed replaces the stored one for stage k, so the text fits v even when
    // the parameter has not caught up. The lower limit of 10 keeps the sum above zero for the
    // division below.
    for (int i = 0; i < 3; ++i)
        times[i] = clampTime (i == k ? v : (double) rd (ids[i]));
    const double f = times[k] / (times[0] + times[1] + times[2]);
    const float division = rd ("SyncDivision");
    const int d = std::isfinite (division) ? juce::jlimit (0, 21, (int) juce::jlimit (-1.0f, 99.0f, division)) : 0;
    // With stages of 100, 100 and 200 and k = 2, f is 0.5, so a division of one beat gives g = 0.5
    // beats and the text starts with "50 %".
    const double g = f * core::noteDivisionBeats[d];
    const juce::String head =
        juce::String (juce::roundToInt (f * 100.0)) + " %" + juce::String::fromUTF8 (" \xc2\xb7 ");
    for (int j = 0; j < core::noteDivisionCount; ++j)
        if (std::abs ((double) core::noteDivisionBeats[j] - g) <= g * 0.005)
            return head + noteDivisionName (j);
    // The sync tempo comes first, then the followed one, then the bpm parameter. At 120, g = 0.4
    // beats gives 200 ms; from 1000 ms up the text changes to seconds.
    double tempo = syncTempo > 0.0 ? syncTempo : (followedTempo > 0.0 ? followedTempo : (double) r ("bpm"));
    tempo = std::isfinite (tempo) ? juce::jlimit (20.0, 300.0, tempo) : 120.0;
    const double ms = g * 60000.0 / tempo;
    if (ms < 1000.0)
        return head + juce::String (juce::roundToInt (ms)) + " ms";
    return head + juce::String (ms / 1000.0, 2) + " s";
}

// Call once per tick with the same counter. Ticks 1 and 2 are bright, 3 to 5 dim, 6 to 8 bright
// again. Resetting the counter when the wait ends makes the next one start bright.
float blinkAlpha (bool waiting, int& blinkTicks)
{
    if (! waiting)
    {
        blinkTicks = 0;
        return 1.0f;
    }
    ++blinkTicks;
    return ((blinkTicks / 3) % 2) == 1 ? 0.35f : 1.0f;
}
} // namespace granular::rules
