#pragma once

#include <JuceHeader.h>

#include "effects/BodyResonator.h"
#include "effects/Chorus.h"
#include "effects/Diffuser.h"
#include "dsp/DspPrimitives.h"
#include "effects/FdnReverb.h"
#include "effects/HitDetector.h"
#include "effects/PlateReverb.h"
#include "effects/ShimmerShifter.h"
#include "effects/SpringReverb.h"
#include "effects/VibratoFlanger.h"
#include "dsp/LinearRamp.h"

#include <vector>

namespace granular::fx
{
// The ring the grain output feeds back through, with its per-64-sample level
// vector and DC blocker.
struct GrainFeedbackLoop
{
    juce::AudioBuffer<float> ring;
    std::vector<float> levels;
    int length = 0;
    int writePosition = 0;
    int levelIndex = 0;
    bool clear = false;
    bool flags[2] {};
    float running[4] {};
    double coefficients[2] { 1.0, 1.0 };
    double decayFactors[2] {};
    float dcCoefficient = 0.0f;
    float gain = 1.0f;
    float levelState[4] {};
    bool active = false;      // the loop runs
    int releaseCountdown = 0; // samples it keeps running after the amount went to 0
};

struct FilterStage
{
    LinearRamp cutoff, resonance, drive, mix;
    LinearRamp onOff, configSwitch;
    float values[4] { -1.0f, -1.0f, -1.0f, -1.0f };
    float lastValue = -1.0f;
    float unitGain = 1.0f;
    bool pending = false;
    float lastDrive = -1.0f;
    int configId = 0;
};

struct DelayStage
{
    LinearRamp time, feedback, repeatRate, intensity, tapShape, tapWidth, tapCount;
    LinearRamp crossfadeAngle;
    float crossfadeAmount = 0.0f;
    float tapValues[5] { -9.0f, -9.0f, -9.0f, -9.0f, -9.0f };
    float holdValue = 0.0f;
    float step = 1.0f;
    int mode = 0; // bit 0 vintage, bit 1 taps
    bool displayFlag = false;
    float displayGain = 1.0f;
    int remainingSamples = 0;
    bool fed = false;
    float toneCoefficient = 0.0f;
    float phaseIncrements[2] {};
    float phases[2] {};
    int counter = 0;
};

using MainDelayLine = juce::dsp::DelayLine<float, juce::dsp::DelayLineInterpolationTypes::Lagrange3rd>;

// Every effect unit of a track's chain with the chain's own smoothers, in the
// order the chain runs them.
struct TrackEffects
{
    static constexpr int mainDelayMaximum = 262144;
    static constexpr int dryRingSize = 128;

    // Chain scratch
    bool scratchFlag = false;
    std::vector<float> scratch[2];
    std::vector<float> laneValues;
    float scratchTables[2][128] {};
    bool scratchFlag2 = false;
    float scratchValues[2] {};

    // The high-pass the grain output passes first, with its blend-in counter.
    struct GrainHighPass
    {
        int blendCounter = 0;
        float history[2][2] {};
    };
    GrainHighPass grainHighPass;

    float grainOutputGains[2] { 1.0f, 1.0f };
    float grainOutputCoefficient = 0.0f;
    FilterStage filter;
    DelayStage delay;
    LinearRamp trackVolume;
    float trackVolumeGains[2] { 1.0f, 1.0f };
    bool trackVolumeFlag = true;
    std::int64_t chorusValue = 0;

    Vibrato vibrato;
    Flanger flanger;
    Chorus chorus;
    Diffuser diffuser;

    // Body resonators: the dry path is delayed by the resonators' decimation
    // latency so the two stay aligned.
    BodyResonator bodies[2];
    int bodyDecimation = 1;
    int dryDelay = 0;
    float dryRings[2][dryRingSize] {};
    int dryIndex = 0;
    LinearRamp bodyCrossfadeAngle;
    float bodyCrossfadeAmount = 0.0f;
    float bodyCoefficient = 0.0f;
    std::int64_t bodyValues[2] {};
    float bodyGains[2] { 1.0f, 1.0f };

    HitDetector hitDetector;

    // Strike and body state
    int strikeCounter = 0;
    bool strikeFlag = false;
    float strikeGain = 1.0f;
    int strikeMarker = -1;
    bool strikeFlag2 = false;
    float strikeGain2 = 1.0f;
    int strikeCounters[2] {};
    std::vector<float> strikeScratch;
    int strikeMode = 3;
    float strikeFactor = 2.0f;
    struct StrikeRecord
    {
        float gain = 1.0f;
        float values[3] {};
    };
    StrikeRecord strikeRecords[2] {};
    bool exciterFlag = false;
    int exciterCounter = 0;

    juce::dsp::StateVariableTPTFilter<float> svf[2];

    MainDelayLine mainDelay { mainDelayMaximum };
    juce::AudioBuffer<float> tapBuffer;

    PlateReverb plate;
    bool platePrepared = false;
    SpringReverb spring;
    float springStep = 0.0f;
    FdnReverb fdn;
    struct ReverbSwitch
    {
        LinearRamp fade;
        int currentType = 0;
        int requestedType = 0;
        bool switching = false;
        float gain = 1.0f;
        float gainTarget = 1.0f;
    };
    ReverbSwitch reverbSwitch;
    ShimmerShifter shimmer;
    HalfBandResampler resampler;

    // Ramps ahead of the diffuser, the body and the track volume.
    float stageGains[3] { 1.0f, 1.0f, 1.0f };
    float stageGainStep = 1.0f;
    int stageCounter = 0;
    bool delayReadFlag = true;
    int silentSamples = 0;
    bool silentFlag = false;

    // Chain tail
    float tailValues[4] { 2.0f, 1.0f, 1.0f, 1.0f };
    float tailStep = 1.0f;
    HalfBandResampler tailResampler;
    LinearRamp reverbSize, reverbDamping;
    float tailValue = 0.0f;
};
} // namespace granular::fx
