#pragma once

#include "dsp/DspPrimitives.h"

namespace granular::fx
{
// The master drive: a tanh saturation at four times the rate, level-matched and
// followed by a gentle high shelf, blended in by the drive amount. Off, it
// only soft-limits overs. Either way the master is delayed by 16 samples.
struct MasterDrive
{
    static constexpr int dryLength = 17;
    static constexpr float overLevel = 1.9952623f; // +6 dBFS

    double sampleRate = 48000.0;
    OversamplingFir fir[2];
    float dryDelay[2][dryLength] {};
    int dryIndex = 0;

    bool running = false;
    float lastDrive = 0.0f;
    float preGain = 1.0f; // k
    float makeup = 1.0f; // M
    float wet = 0.0f;
    int flushCount = 0;
    // Pushes left until no input of the up-samplers' windows can reach the
    // soft ceiling: 0 once the newest window is quiet.
    int overCountdown = 0;

    struct Shelf
    {
        float b0 = 1.0f, b1 = 0.0f, b2 = 0.0f, a1 = 0.0f, a2 = 0.0f;
        float s1 = 0.0f, s2 = 0.0f;

        inline float process (float x) noexcept
        {
            const float y = b0 * x + s1;
            s1 = b1 * x - a1 * y + s2;
            s2 = b2 * x - a2 * y;
            return y;
        }
    };
    Shelf postShelf[2];
    float designedDrive = -1.0f;

    // Designs both channels' oversampling filters for the rate.
    void design (double fs);
    // Clears the histories, the dry delay and the shelf states.
    void prepare() noexcept;
    void process (float& left, float& right, float amount) noexcept;
    // Whether samples of +0.0 at a drive amount of 0 would only pass +0.0
    // through: the dry delay and the up-samplers' histories hold +0.0, no over
    // is pending and the down-samplers are flushed.
    bool restsOnSilence() const noexcept;
    // What count such samples do: the positions move, the drive stops.
    void passSilence (int count) noexcept;

    // Stereo-linked soft ceiling of the dry part above +6 dB: the gain factor
    // Z / P - 1 for the peak P of a sub-sample position.
    static float ceilingTerm (float peak) noexcept;

private:
    void designShelf (float amount) noexcept;
    float pushDry (int channel, float x) noexcept;
};
} // namespace granular::fx
