#pragma once

#include "dsp/DspPrimitives.h"
#include "dsp/PhaseRotator.h"

#include <vector>

namespace granular::fx
{
// Pitch shifter inside the track reverb's loop: two read heads sweep a delay at
// the rate that gives the wanted ratio and are crossfaded with sine-squared
// windows whose length follows a splice period measured by normalised
// autocorrelation on a decimated copy of the input.
struct ShimmerShifter
{
    static constexpr int intervals[4] = { -12, 7, 12, 19 };

    struct Head
    {
        double base = 1.0;
        double phase = 0.0;
        double length = 2.0;
    };

    double sampleRate = 48000.0;
    int N = 2942;
    // The heads' delays reach 1.4 N + 1 samples, so the rings are longer than N.
    int ringLength = 4124;
    std::vector<float> rings[2];
    int writeIndex = 0;

    double ratio = 2.0;
    int shiftIndex = 2;
    Head headA, headB;
    // sin (pi phase / length) of each head; invalidated whenever a head's
    // phase or length is set other than by the step of one sample
    PhaseRotator windowA, windowB;
    double period = 1471.0;

    // analysis
    int decimation = 4;
    int decimationCounter = 0;
    float lowPassCoefficient = 0.0f;
    float analysisState1 = 0.0f, analysisState2 = 0.0f;
    std::vector<float> history;
    int historyWrite = 0;
    int window = 480;
    int minLag = 257;
    int maxLag = 479;
    int interval = 960;
    std::vector<float> linearCopy;
    std::vector<double> prefixSquares;
    std::vector<double> newCurve, smoothCurve;
    double referenceEnergy = 0.0;
    int state = 0; // 0 idle, 1 scanning
    int sampleCounter = 0;
    int scanLag = 0;
    int summedUpTo = 0; // lags below this are already in newCurve
    bool curveValid = false;
    int changeCount = 0;

    // output filters, per channel
    float lowPassC = 0.0f, highPassC = 0.0f;
    float low1[2] {}, low2[2] {}, high[2] {};

    float shiftedLeft = 0.0f, shiftedRight = 0.0f;
    float amount = 0.0f;
    float target = 0.0f;
    float amountStep = 50.0f / 48000.0f;

    void prepare (double fs);
    void reset() noexcept;
    void setShift (int index) noexcept;
    void setTarget (float x) noexcept;
    bool isActive() const noexcept { return amount > 0.0f || target > 0.0f; }

    // Before the reverb engine runs: adds the last shifted output to its input.
    void feedInput (float& left, float& right) noexcept;
    // After the reverb engine: takes its wet output.
    void process (float wetLeft, float wetRight) noexcept;

    // The period hysteresis: a candidate replaces the period only when three
    // evaluations in a row found it different.
    void acceptCandidate (double candidate) noexcept;
    // Current delay of a head in samples.
    double headDelay (const Head& head) const noexcept { return head.base + head.phase * (1.0 - ratio); }

private:
    void analyse (float s) noexcept;
    void startAnalysis() noexcept;
    void scanOneLag() noexcept;
    void sumLags (int firstLag, int endLag) noexcept;
    double lagCorrelation (int lag, double sum) const noexcept;
    void evaluate() noexcept;
    double curveAt (double lag) const noexcept;
    void restartWindow (Head& head, const Head& other) noexcept;
    // Both channels at a head's delay.
    StereoFrame readHead (const Head& head) const noexcept;
};
} // namespace granular::fx
