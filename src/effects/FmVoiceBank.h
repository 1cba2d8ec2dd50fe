#pragma once

#include "effects/FmVoice.h"

#include <cstdint>

namespace granular::fx
{
// Four FM voices stepped together in vector lanes. Each lane does its voice's
// operations in the voice's own order and rounding, so a lane's output is the
// output of an FmVoice fed the same input, to the bit; the per-sample state
// lives here in one array per quantity, the settings in controls.
struct alignas (16) FmVoiceBank
{
    static constexpr int size = 4;

    // The double-precision phase work two lanes to a register (SSE2) or four
    // (AVX, where the processor has it: avx falls back to sse2 elsewhere).
    // Both give the same bits; the choice is kept for pinning them together.
    enum class Lanes : std::uint8_t
    {
        sse2,
        avx
    };
    static Lanes widestLanes() noexcept;
    Lanes lanes = widestLanes();

    // The owner writes each voice's f0 (fraction of the rate), structure,
    // brightness, damping and position here.
    FmVoiceControls controls[size];
    const float* sine = FmVoice::silentTable();

    alignas (16) float lowCoefficient[size] {};
    alignas (16) float highCoefficient[size] {};
    alignas (16) float lowAttack[size] {};
    alignas (16) float lowRelease[size] {};
    alignas (16) float midAttack[size] {};
    alignas (16) float midRelease[size] {};
    alignas (16) float highAttack[size] {};
    alignas (16) float highRelease[size] {};

    alignas (16) float lp1[size] {};
    alignas (16) float bp1[size] {};
    alignas (16) float lp2[size] {};
    alignas (16) float bp2[size] {};
    alignas (16) float envLow[size] {};
    alignas (16) float envMid[size] {};
    alignas (16) float envHigh[size] {};
    alignas (16) float brightnessTrack[size] {};
    alignas (16) float level[size] {};
    alignas (16) float indexEnvelope[size] {};
    alignas (16) float amplitude[size] {};
    alignas (16) float index[size] {};
    alignas (16) float feedback[size] {};

    alignas (16) float carrierRate[size] {};
    alignas (16) float carrierStep[size] {};
    alignas (16) float modulatorRate[size] {};
    alignas (16) float modulatorStep[size] {};
    alignas (16) float brightnessRamp[size] {};
    alignas (16) float brightnessStep[size] {};
    alignas (16) float positionRamp[size] {};
    alignas (16) float positionStep[size] {};
    alignas (16) float positionTarget[size] {};
    alignas (16) float releaseEnable[size] { 1.0f, 1.0f, 1.0f, 1.0f };
    alignas (16) float levelRelease[size] {};
    alignas (16) float indexRelease[size] {};

    alignas (16) std::uint32_t carrierPhase[size] {};
    alignas (16) std::uint32_t modulatorPhase[size] {};
    int controlCounter[size] {};

    void prepare (double rate) noexcept;
    void reset() noexcept;
    // As FmVoice::reset and FmVoice::strike for one voice.
    void resetVoice (int v) noexcept;
    void strike (int v) noexcept;

    // One sample of voices 0..count-1 (1..4) from in[0..3]: their outputs go
    // to left and right[0..3]; the other voices keep their state untouched.
    void process (const float* in, int count, float* left, float* right) noexcept;
    FmVoice::Output processFirst (float x) noexcept;

private:
    void updateControls (int v) noexcept;
};
} // namespace granular::fx
