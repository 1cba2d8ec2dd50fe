#pragma once

#include <JuceHeader.h>

#include "dsp/BiquadHistory.h"
#include "dsp/DspPrimitives.h"
#include "dsp/EqCoefficients.h"
#include "effects/GlueCompressor.h"
#include "effects/LookAheadLimiter.h"
#include "effects/MasterDrive.h"
#include "effects/PlateReverb.h"

#include <atomic>
#include <vector>

namespace granular::fx
{
// The master section inside the engine: the bus reverb fed by the track sends,
// low cut, three-band EQ and width, master gain, subsonic high-pass, glue
// compressor, drive and look-ahead limiter, the reduction meters and the
// self-heal after persistent non-finite output.
struct MasterBus
{
    using Smoother = juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear>;
    using SmootherD = juce::SmoothedValue<double, juce::ValueSmoothingTypes::Linear>;

    // One biquad's direct form I history, run with the coefficients handed in.
    struct BiquadState : BiquadHistory
    {
        inline double process (const eq::Coefficients& c, double x) noexcept
        {
            const double y = c.b0 * x + c.b1 * x1 + c.b2 * x2 - c.a1 * y1 - c.a2 * y2;
            x2 = x1;
            x1 = x;
            y2 = y1;
            y1 = y;
            return y;
        }
    };

    // The master settings of one sub-block, read from track 0's mirror.
    struct Settings
    {
        float gainDb = 0.0f;
        float eqLowDb = 0.0f, eqMidDb = 0.0f, eqMidHz = 1000.0f, eqMidQ = 0.8f, eqHighDb = 0.0f;
        float width = 1.0f;
        float lowCutHz = 20.0f;
        float busReverbSize = 0.5f, busReverbDamping = 0.5f;
        float drive = 0.0f, glue = 0.0f, releaseMs = 100.0f;
        float sendDb[4] { -60.0f, -60.0f, -60.0f, -60.0f };
    };

    // The EQ targets after limiting.
    struct EqTargets
    {
        double low = 0.0, mid = 0.0, midHz = 1000.0, midQ = 0.8, high = 0.0, width = 1.0, lowCut = 20.0;
    };
    static EqTargets eqTargets (const Settings& s) noexcept;
    static float gainFor (float dB) noexcept; // 0 at or below -100 dB
    static float sendGainFor (float dB) noexcept; // 0 at or below -59.99 dB

    double sampleRate = 48000.0;
    int lookAheadSamples = 0; // the limiter's delay, n + 16; the drive adds 16 to the reported latency

    // Master gain, ramped linearly over `stepsToTarget` samples.
    struct GainRamp
    {
        float current = 1.0f;
        float target = 1.0f;
        int countdown = 0;
        float step = 0.0f;
        int stepsToTarget = 0;

        void jump (float value) noexcept
        {
            current = target = value;
            countdown = 0;
        }
        void setTarget (float value) noexcept
        {
            if (value == target)
                return;
            if (stepsToTarget <= 0)
            {
                jump (value);
                return;
            }
            target = value;
            countdown = stepsToTarget;
            step = (target - current) / (float) countdown;
        }
        float next() noexcept
        {
            if (countdown <= 0)
                return target;
            --countdown;
            current = countdown > 0 ? current + step : target;
            return current;
        }
    };
    GainRamp masterGain;

    // Bus reverb. The track send mix adds each track's output times its send
    // gain into sendBus and raises sendCarriesSignal.
    juce::AudioBuffer<float> sendBus;
    Smoother sendGains[4];
    bool sendCarriesSignal = false;
    bool busPrepared = false;
    int busHold = 0;
    bool busRunning = false;
    PlateReverb busPlate; // input filter off
    Smoother busSize, busDamping; // 250 ms
    float busAppliedSize = -1.0f, busAppliedDamping = -1.0f;
    int busCountdown = 0;
    SvfCoefficients busHighPass; // 60 Hz, two sections in series per channel
    SvfState busHighPassState[2][2];
    std::vector<float> busPreDelay[2]; // 20 ms
    int busPreDelayIndex = 0;

    // EQ, width and low cut.
    SmootherD lowDb, midDb, midHz, midQ, highDb, width, lowCutHz, widthBlend, lowCutBlend;
    eq::Coefficients lowShelf, midPeak, highShelf, lowCut, crossLowPass, crossHighPass;
    double appliedLowDb = 0.0, appliedMidDb = 0.0, appliedMidHz = 0.0, appliedMidQ = 0.0, appliedHighDb = 0.0,
           appliedLowCutHz = 0.0;
    bool lowActive = false, midActive = false, highActive = false, widthActive = false, lowCutActive = false;
    BiquadState lowState[2], midState[2], highState[2], lowCutState[2];
    BiquadState widthStates[8]; // mid low x2, mid high x2, side low x2, side high x2

    // Subsonic: a fourth-order Butterworth high-pass at 15 Hz in two sections.
    eq::Coefficients subsonic[2];
    BiquadState subsonicState[2][2];

    // Dynamics
    Smoother drive, glue, release;
    GlueCompressor compressor;
    MasterDrive masterDrive;
    LookAheadLimiter limiter;
    // The right channel of a mono output between the drive and the limiter.
    std::array<float, TruePeakDetector::chunkLength> monoRight {};

    // Meters: the largest reduction since the panel last took them.
    std::atomic<float> totalReductionDb { 0.0f };
    std::atomic<float> limiterReductionDb { 0.0f };
    int nonFiniteRun = 0;

    // The bus DSP, given its settings (the engine side, engine/MasterBusPrepare.h,
    // reads them from the mirror).
    void setSubsonic (double fs) noexcept;
    void prepareEqState (double fs, const Settings& s) noexcept;
    void prepareBusReverbState (double fs, int size, const Settings& s);
    void prepareDynamicsState (double fs, const Settings& s);
    void clearFilterStates() noexcept;

    // One sub-block; returns true when the self-heal is due (2048 non-finite
    // output samples in a row), after which the caller resets the engine.
    bool processBlock (float* const* channels, int numChannels, int n, const Settings& s) noexcept;
    void processBusReverb (float* const* channels, int numChannels, int n, const Settings& s) noexcept;
    void processEq (float* const* channels, int numChannels, int n, const Settings& s) noexcept;

private:
    // A 16-sample segment of the EQ: its smoothed values and blend ramps.
    struct EqSegment
    {
        int length = 16;
        double lowDb = 0.0, midDb = 0.0, midHz = 0.0, midQ = 0.0, highDb = 0.0, width = 1.0, lowCutHz = 20.0;
        double widthStart = 0.0, widthEnd = 0.0, lowCutStart = 0.0, lowCutEnd = 0.0;
        bool lowCutFull = false, widthFull = false;
    };

    // Sets the targets and starts or lets go of the bands; true when the
    // width runs.
    bool armEq (const EqTargets& t, bool stereo) noexcept;
    void designEqSegment (const EqSegment& g) noexcept;
    double eqChannel (int c, double x, int j, const EqSegment& g) noexcept;
    void widthSample (double& L, double& R, int j, const EqSegment& g) noexcept;
    void designLowCut (double hz) noexcept;
    void runDynamics (float* left, float* right, int n) noexcept;
    bool dynamicsRestOnSilence (const float* left, const float* right, int n) const noexcept;
    void passDynamicsSilence (int n) noexcept;
};
} // namespace granular::fx
