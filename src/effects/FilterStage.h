#pragma once

#include <JuceHeader.h>

#include "dsp/TptFilter.h"
#include "effects/FilterLaneBank.h"
#include "effects/LadderFilter.h"

namespace granular::fx
{
// The frozen old configuration of one channel while a switch fades it out.
struct FilterSwitchSnapshot
{
    TptFilter svf;
    LadderFilter ladder;
    OversampledLadder oversampledLadder;
    float oversampleBlend = 0.0f;
    float drive = 1.0f;
    float driveGain = 1.0f;
    bool isLadder = false;
};

// Per-sample cutoff multipliers handed in by the chain (the LFOs and the other
// modulation sources toward the cutoff); `valueAt` gives channel 0's and
// channel 1's multiplier targets at a block position.
struct CutoffModulation
{
    bool routed = false; // some amount toward the cutoff is nonzero
    const void* context = nullptr;
    void (*valueAt) (const void* context, int blockPosition, float& m0, float& m1) = nullptr;

    void evaluate (int q, float& m0, float& m1) const noexcept
    {
        if (valueAt != nullptr)
            valueAt (context, q, m0, m1);
        else
            m0 = m1 = 1.0f;
    }
};

// What the stage reads of the track's parameters once per chunk.
struct FilterSettings
{
    int mode = 0; // 0 off, 1 low-pass, 2 high-pass, 3 band-pass
    int model = 0; // 0 SVF, 1 ladder
    int slope = 0; // 0 12 dB, 1 24 dB
};

int filterConfigId (int mode, int model, int slope) noexcept;

// The FILTER stage: state-variable filter or 2/4-pole ladder, drive with a
// blended 4x path, crossfaded configuration switches, on/off and mix.
struct FilterStage
{
    using Linear = juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear>;
    using Multiplicative = juce::SmoothedValue<float, juce::ValueSmoothingTypes::Multiplicative>;

    float cutoffModulation[2] { 1.0f, 1.0f };
    float modulationCoefficient = 0.0f;
    Linear cutoffSmoother;
    Multiplicative cutoffGlide;
    bool glideActive = false;
    Linear resonanceSmoother;
    float appliedCutoff[2] { -1.0f, -1.0f };
    float appliedResonance[2] { -1.0f, -1.0f };
    // The next samples' resonance and cutoffs, before and after the clamp,
    // worked out ahead of them so that the SVF's tangents of a run are taken
    // together: tangent[k][c] is the SVF's for clamped[k][c]. A steady run
    // keeps only the first entry, for all its samples.
    static constexpr int cutoffRunLength = 32;
    struct CutoffRun
    {
        bool steady = false;
        float resonance[cutoffRunLength];
        float unclamped[cutoffRunLength][2];
        float clamped[cutoffRunLength][2];
        float tangent[cutoffRunLength][2];
    };
    CutoffRun cutoffRun {};
    Linear driveSmoother;
    float appliedDrive = -1.0f;
    float driveGain = 1.0f;
    Linear onOff;
    Linear mixSmoother;
    int configId = 0;
    Linear switchFade;
    TptFilter svf[2];
    LadderFilter ladder[2];
    OversampledLadder oversampledLadder[2];
    float oversampleBlend = 0.0f;
    float oversampleStep = 1.0f;
    bool reprimeNeeded = false;
    FilterSwitchSnapshot previous[2];
    double sampleRate = 48000.0;

    // Prepare and reset take the parameters' current values (drive 1..10, mix 0..1).
    void prepare (double fs, int maxBlock, const FilterSettings& s, float cutoffHz, float resonance, float drive,
                  float mix);
    void reset (const FilterSettings& s) noexcept;

    // The block's targets (set once per block): cutoff in Hz, resonance 0.1..10
    // after its modulation, drive 1..10, mix 0..1. Starts or re-aims the glide.
    void setTargets (float cutoffHz, float resonance, float drive, float mix) noexcept;

    void configureFilter (int id) noexcept;
    void switchFilterConfig (int id, bool audible) noexcept;

    // Runs the stage in place on the first two channels of a chunk starting at
    // block position j. With a lane bank and its chunk the stage also filters
    // the grain buses lane by lane and blends their sum in.
    void process (const FilterSettings& s, const CutoffModulation& modulation, float* const* channels, int nch, int j,
                  int n, FilterLaneBank* bank = nullptr, const FilterLaneChunk* lanes = nullptr) noexcept;

private:
    // One sample's controls, shared by both channels.
    struct Frame
    {
        float fade = 0.0f; // the switch fade's share of the previous filter
        float resonance = 0.0f;
        float tangent[2] {}; // the SVF's for each channel's clamped cutoff
        float drive = 1.0f;
        bool driven = false;
        bool plain = true; // no oversampled path this sample
        bool prime = false;
        bool handBack = false;
        float blend = 0.0f; // the oversampled path's share
        float amount = 0.0f; // mix x on/off
        float ladderQ = 0.0f;
    };

    float nextCutoff() noexcept;
    // The cutoff run of the `count` samples from block position q0 (at most
    // cutoffRunLength), with the modulation's targets m0, m1 carried along.
    void planCutoffs (const CutoffModulation& modulation, bool modulated, int q0, int count, int channelCount,
                      float& m0, float& m1) noexcept;
    void skipIdle (const CutoffModulation& modulation, float* const* channels, int channelCount, int j, int n,
                   bool modulated, float m0, float m1, FilterLaneBank* bank) noexcept;
    // One sample's controls; k is its place in the cutoff run.
    void nextControls (const FilterSettings& s, int k, Frame& f) noexcept;
    // A channel's coefficients for its clamped cutoff, and the priming or the
    // hand-back of its oversampled path, before that path runs.
    void svfControls (int c, float cutoff, const Frame& f) noexcept;
    void ladderControls (int c, float cutoff, const Frame& f) noexcept;
    // Both channels' oversampled paths at once (saturator or ladder), into y.
    void runOversampled (const Frame& f, const float* x, int channelCount, float* y) noexcept;
    // A channel's wet and dry, given its oversampled path's output.
    void svfSample (int c, float x, float oversampled, const Frame& f, float& wet, float& dry) noexcept;
    void ladderSample (int c, float x, float oversampled, const Frame& f, float& wet, float& dry) noexcept;
    // The filter being faded out after a switch, mixed by the same amount.
    float previousSample (int c, float x, float amount) noexcept;
};
} // namespace granular::fx
