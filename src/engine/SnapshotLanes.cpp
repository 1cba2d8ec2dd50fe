#include "engine/SnapshotStages.h"

#include "analysis/CloudEnvelope.h"
#include "effects/FilterLaneBank.h"

// Per-voice lanes of Note mode: which cloud envelopes run per voice this
// block, whether the voices play on their own buses, and whether the FILTER
// stage filters each voice's bus with its own cutoff. The grain job and the
// effect chain read what this stage settles.
namespace granular::snapshot
{
namespace
{
bool isPlainOneShotEnvelope (const core::CloudEnvelopeSettings& e) noexcept
{
    return e.enabled && ! e.loop && ! e.following && ! e.hitTriggered;
}

// The generator part of an envelope (level, stage, segment and event flags)
// into a per-voice copy.
void copyEnvelopeGenerator (core::CloudEnvelopeFollower& to, const core::CloudEnvelopeFollower& from) noexcept
{
    to.level = from.level;
    to.stage = from.stage;
    to.segmentStart = from.segmentStart;
    to.segmentEnd = from.segmentEnd;
    to.segmentRemaining = from.segmentRemaining;
    to.previousGate = from.previousGate;
    to.started = from.started;
    to.peakEvent = from.peakEvent;
    to.endEvent = from.endEvent;
    to.startedWithoutGate = from.startedWithoutGate;
    to.eventCounts = from.eventCounts;
}
} // namespace

float envelopeVolumeGain (const core::Track& track, const core::ParameterSnapshot::VolumeModulation& volume) noexcept
{
    const float amounts[2] { volume.env1, volume.env2 };
    float g = 1.0f;
    for (int k = 0; k < 2; ++k)
        if (amounts[k] != 0.0f)
        {
            const auto& env = track.modulation.envelopes[k];
            g *= volumeRouteGain (env.curved, amounts[k], env.fadeValue);
        }
    return std::isfinite (g) ? g : 1.0f;
}

void buildVoiceLanes (Build& b) noexcept
{
    auto& track = b.track;
    auto& s = b.s;
    auto& mod = track.modulation;
    auto& lanes = mod.lanes;
    const bool midiControl = track.grains.midiVoicesActive;

    // Per-voice envelopes
    const int staggerSlots[2] { slot::cloudEnvStagger, slot::cloudEnv2Stagger };
    const float volume[2] { s.volumeMod.env1, s.volumeMod.env2 };
    bool perVoice[2] {};
    bool envelopeLanes = false;
    for (int k = 0; k < 2; ++k)
    {
        const auto& settings = k == 0 ? s.env1.settings : s.env2.settings;
        const float stagger = std::clamp (track.mirrorValue (staggerSlots[k]), 0.0f, 1.0f);
        const bool plain = isPlainOneShotEnvelope (settings);
        perVoice[k] = s.density.noteMode && settings.enabled && ! settings.following
                      && (stagger > 0.0f || (plain && midiControl));
        envelopeLanes = envelopeLanes || (perVoice[k] && volume[k] != 0.0f);
    }
    // Voices with envelopes of their own release each on its own age: a new
    // key must not restart the ages of the keys let go before it.
    track.grains.noteQuickFlag = perVoice[0] || perVoice[1];

    // Lanes possible, fading, wanted
    const auto* bank = track.effects.laneBank.get();
    const bool possible = bank != nullptr && b.offset + b.n <= track.grains.preparedBlockLength;
    const bool fading = possible && bank->crossfade > 0.0f;
    const bool filterMode = track.mirrorIndex (slot::filterMode) != 0;
    const bool staggerLanes = s.density.noteMode && (mod.lfo[0].staggerVolume || mod.lfo[1].staggerVolume);
    const bool wanted = possible && ((s.density.noteMode && filterMode) || envelopeLanes || staggerLanes || fading);

    if (wanted != lanes.lanesOn)
    {
        const float g = envelopeVolumeGain (track, s.volumeMod);
        auto& cloudGain = track.grains.job.cloudGain;
        if (wanted)
        {
            // The voices' bus gains carry the envelope's share from here on.
            if (g > 1e-6f)
            {
                cloudGain /= g;
                std::fill (std::begin (track.grains.job.busGains), std::end (track.grains.job.busGains), g);
            }
            std::fill (std::begin (lanes.laneFlags), std::end (lanes.laneFlags), false);
        }
        else
            cloudGain *= g;
        lanes.lanesOn = wanted;
    }

    // Envelope copies: a generator that starts to run per voice hands its
    // state to every lane; a shared one shows its value on every lane.
    for (int k = 0; k < 2; ++k)
    {
        if (perVoice[k] && ! lanes.perVoiceEnvelope[k])
            for (auto& copy : mod.voiceEnvelopes[k])
                copyEnvelopeGenerator (copy, mod.envelopes[k]);
        if (! perVoice[k])
            std::fill (std::begin (lanes.laneEnvelopes[k]), std::end (lanes.laneEnvelopes[k]), mod.envelopes[k].curved);
        lanes.perVoiceEnvelope[k] = perVoice[k];
    }

    lanes.perVoiceFilter = lanes.lanesOn && s.density.noteMode && filterMode;

    // The FILTER stage filters the lanes while the per-voice filter runs and
    // fades its lane sum out by itself once that stops. No per-class offsets
    // of their own: the lanes' modulation carries their cutoff differences.
    s.lanes.filtering = lanes.perVoiceFilter;
    for (auto& row : s.lanes.cutoffOffsets)
        std::fill (std::begin (row), std::end (row), 0.0f);

    // The grain job sets the lanes' signal flags afresh in each block.
    if (b.offset == 0)
        std::fill (std::begin (lanes.laneFlags), std::end (lanes.laneFlags), false);
}
} // namespace granular::snapshot
