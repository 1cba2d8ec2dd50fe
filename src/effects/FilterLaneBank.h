#pragma once

#include "effects/ChainInput.h"
#include "effects/LadderFilter.h"

#include <cstdint>

// The filter lane bank: while per-grain filtering is on, every one of the 21
// grain buses (lanes) runs through its own copy of the FILTER stage's filter,
// with a cutoff multiplied by the lane's own modulation, and the FILTER stage
// crossfades its output toward the sum of the lanes. Lanes run eight at a
// time (groups 0..2 of lanes 8g..8g+7; lanes 21..23 are always empty) on
// 8-lane units whose per-lane arithmetic is the scalar units'. Audio thread
// only, inside the track's effect job; no allocation after prepare.
namespace granular::fx
{
struct LaneModulation;

inline constexpr int laneWidth = 8;

// The LadderFilter arithmetic for eight lanes.
struct alignas (32) LadderFilter8
{
    alignas (32) float pole[laneWidth] {};
    alignas (32) float a0[laneWidth] {};
    alignas (32) float a1[laneWidth] {};
    alignas (32) float minusFourFeedback[laneWidth] {};
    alignas (32) float passbandCompensation[laneWidth] {};
    alignas (32) float inputLevel[laneWidth] {};
    alignas (32) float feedbackLevel[laneWidth] {};
    alignas (32) float inputGain[laneWidth] {};
    alignas (32) float feedbackSaturationGain[laneWidth] {};
    alignas (32) float twoOutputGain[laneWidth] {};
    alignas (32) float taps[5][laneWidth] {};
    alignas (32) float state[5][laneWidth] {};
    const float* tanh = nullptr;

    void loadLane (int k, const LadderFilter& unit) noexcept;
    void process (const float* in, float* out) noexcept;
    void copyState (const LadderFilter8& other) noexcept;
    void clearState() noexcept;
    bool stateBelow (float limit) const noexcept;
};

// A topology-preserving state-variable filter for eight lanes.
struct alignas (32) Svf8
{
    alignas (32) float g[laneWidth] {};
    alignas (32) float R2[laneWidth] {};
    alignas (32) float h[laneWidth] {};
    alignas (32) float s1[laneWidth] {};
    alignas (32) float s2[laneWidth] {};
    int type = 0; // 0 low-pass, 1 band-pass, 2 high-pass

    void setLane (int k, float cutoff, float q, double sampleRate) noexcept;
    void tick (const float* in, float* out) noexcept;
    void clearState() noexcept;
};

// Svf8::setLane of `count` lanes of a channel's SVFs (lane l in svf[l / 8]),
// bit for bit, their tangents taken together.
void setSvfLanes (Svf8* svf, const int* lanes, const float* cutoffs, int count, float q, double sampleRate) noexcept;

// The 4x oversampling FIR pair of OversamplingFir for eight lanes at once.
struct alignas (32) SaturationFir
{
    static constexpr int phaseLength = OversamplingFir::phaseLength;
    static constexpr int downLength = OversamplingFir::downLength;
    static constexpr int kernelLength = OversamplingFir::kernelLength;

    alignas (32) float upHistory[2 * phaseLength][laneWidth] {};
    int upIndex = 0;
    alignas (32) float downHistory[2 * downLength][laneWidth] {};
    int downIndex = 0;
    float upCoefficients[4 * phaseLength] {}; // phase 0 is the pass-through tap
    float downCoefficients[kernelLength] {};
    bool prepared = false;

    void prepare();
    void reset() noexcept;
    void upsample (const float* in, float (*out)[laneWidth]) noexcept;
    void downsample (const float (*in)[laneWidth], float* out) noexcept;
};

// A SaturationFir followed by a LadderFilter8 that runs at the 4x rate.
struct alignas (32) OversampledLadder8
{
    SaturationFir fir;
    LadderFilter8 ladder;

    void processLadder (const float* in, float* out) noexcept;
    void reset() noexcept;
};

// A SaturationFir around the table tanh: the SVF lanes' oversampled drive.
struct alignas (32) OversampledSaturator8
{
    SaturationFir fir;
    const float* tanh = nullptr;

    void processSaturation (const float* in, float drive, float gain, float* out) noexcept;
};

// What the effect job hands the bank for one chunk.
struct FilterLaneChunk
{
    bool perGrainFiltering = false; // the snapshot's flag
    const float* lanes[21][2] {}; // each grain bus channel from the chunk start; null reads silence
    bool laneSignal[24] {}; // lanes that carried signal in this block
    float env1Amount = 0.0f; // Cloud Env 1 and 2 toward the cutoff, after VIA
    float env2Amount = 0.0f;
    float env1Value = 0.0f; // the track's envelope values
    float env2Value = 0.0f;
    const float* laneEnv1 = nullptr; // 21 per-lane envelope values each; null: the track's
    const float* laneEnv2 = nullptr;
    float classOffsets[2][5] {}; // the snapshot's two rows of per-class offsets, octaves
    LaneModulation* modulation = nullptr; // LFO stagger of the lanes; null: none
};

// The stage-side values of one sample that the lane filters follow.
struct LaneSample
{
    float drive = 1.0f;
    float driveGain = 1.0f;
    float blend = 0.0f; // the stage's oversampling blend after this sample's step
    bool plain = true;
};

struct alignas (32) FilterLaneBank
{
    static constexpr int laneCount = 24;
    static constexpr int usedLanes = 21;
    static constexpr int groupCount = 3;

    LadderFilter8 ladder8[2][groupCount];
    Svf8 svf8[2][groupCount];
    OversampledLadder8 oversampledLadder8[2][groupCount];
    OversampledSaturator8 oversampledSaturator8[2][groupCount];
    LadderFilter laneLadder[laneCount];
    LadderFilter laneLadder4x[laneCount];
    float laneCutoff[2][laneCount];
    float laneResonance[2][laneCount];
    float laneTarget[laneCount];
    float laneMultiplier[laneCount];
    float laneTarget1[laneCount];
    float laneMultiplier1[laneCount];
    bool secondChannelModulated = false;
    std::int64_t groupHoldUntil[groupCount] {};
    float crossfade = 0.0f;
    float crossfadeStep = 1.0f;
    int configuredId = -1;
    float appliedDrive = -1.0f;
    double sampleRate = 48000.0;

    // The running sample clock of the hold times (advanced by the stage) and
    // the chunk's decisions.
    std::int64_t clock = 0;
    bool wanted = false;
    bool moving = false;
    bool staggered = false;
    bool groupActive[groupCount] {};
    LaneModulation* laneModulation = nullptr;
    const float* inputs[usedLanes][2] {};
    // Each grain bus's history of the chain's 30 Hz grain high-pass.
    HighPassHistory grainHighPass[usedLanes][2] {};
    int configId = 0;

    FilterLaneBank();

    void prepare (double fs);
    void reset() noexcept;
    void configure (int id) noexcept;
    bool isGroupSilent (int group) const noexcept;

    // Chunk setup: whether the bank is in use for this chunk, with the stage's
    // configuration, mode, whether its switch fade ramps, the chunk's channel
    // count and first block position j.
    bool beginChunk (const FilterLaneChunk& chunk, int stageConfigId, int mode, bool switchFading, int channels,
                     int j) noexcept;
    // The per-sample update before the channels, at block position q, with the
    // stage's drive and oversampling flags and its modulation coefficient.
    void advanceSample (int q, const LaneSample& s, bool prime, bool handBack, float coefficient) noexcept;
    // The sum of the lane filters of channel c at chunk sample i (block
    // position q); F is the stage's unclamped cutoff, fcc its clamped one.
    float laneSum (int c, int i, int q, float F, float fcc, float resonance, const LaneSample& s) noexcept;

private:
    // The coefficients of channel c's lanes in the active groups that are due
    // (every eighth sample, or invalidated), for the stage's cutoffs F and fcc.
    void updateCoefficients (int c, bool reload, float F, float fcc, float resonance, bool plain) noexcept;
    void clearGroupStates (int c, int g) noexcept;
    void invalidateCaches() noexcept;
};
} // namespace granular::fx
