#pragma once

#include <JuceHeader.h>

#include "effects/BodyResonator.h"
#include "effects/BodyStage.h"
#include "effects/ChainInput.h"
#include "effects/Chorus.h"
#include "effects/DelayStage.h"
#include "effects/Diffuser.h"
#include "effects/FilterStage.h"
#include "dsp/DspPrimitives.h"
#include "effects/FdnReverb.h"
#include "effects/HitDetector.h"
#include "effects/PlateReverb.h"
#include "effects/ReverbStage.h"
#include "effects/ShimmerShifter.h"
#include "effects/SpringReverb.h"
#include "effects/VibratoFlanger.h"

#include <memory>
#include <vector>

namespace granular::fx
{
// Every effect unit of a track's chain with the chain's own smoothers, in the
// order the chain runs them.
struct TrackEffects
{
    static constexpr int mainDelayMaximum = 262144;

    // The chain driver's own state: the grain high-pass on the chain input,
    // the running count, the grains' direct sends with their holds, the track
    // volume and the silence count (silentSamples).
    GrainHighPass grainHighPass;
    int runningSamples = 0; // since the last track reset, capped at 2^30
    int chainBlockLength = 0;
    enum Send
    {
        reverbSend = 0,
        delaySend = 1,
        bodySend = 2
    };
    bool sendActive[3] {}; // raised by the grain renderer, cleared per block
    int sendHold[3] {}; // countdowns in samples
    std::vector<float> sendBuffers[6]; // reverb L/R, delay L/R, body L/R, at least a block long
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> volumeGain;
    bool volumeFirstUse = true;
    ReverbStage reverb;

    FilterStage filter;
    // The FILTER stage's per-grain lanes: allocated by the first prepare, kept
    // for the life of the track.
    std::unique_ptr<FilterLaneBank> laneBank;
    DelayStage delay;

    Vibrato vibrato;
    Flanger flanger;
    Chorus chorus;
    Diffuser diffuser;

    // Body resonators: the dry path is delayed by the resonators' decimation
    // latency so the two stay aligned.
    BodyResonator bodies[2];
    int dryDelay = 0;

    HitDetector hitDetector;
    BodyStage bodyStage;
    StrumState strum; // the body strum's grain groups, written by the grain job
    float bodyTrackedNote = 0.0f; // semitones, set at the first chunk of each block

    // Strike: the exciter and the block positions of the strikes the grain
    // job posted for this block (at most maxStrikes; more are dropped).
    static constexpr int maxStrikes = 32;
    StrikeExciter strike;
    int strikePositions[maxStrikes] {};
    int strikeCount = 0;

    MainDelayLine mainDelay { mainDelayMaximum };

    // The delay's feedback saturator in the plain and tap modes.
    HalfBandResampler resampler;

    int silentSamples = 0;

    // The delay's feedback saturator in the tape modes.
    HalfBandResampler tailResampler;
};
} // namespace granular::fx
