#pragma once

#include "analysis/Fft.h"

#include <memory>
#include <vector>

namespace granular
{
// Sample-at-a-time onset detector. Two modes: spectral flux against an adaptive
// median (optionally joined by a finer, longer-window detector that compares
// against frames a range of lags back), or an energy detector on a history of
// decibel levels. Sized on the message thread by prepareOnsetDetector; then fed
// by one thread at a time, allocating nothing.
struct OnsetDetector
{
    OnsetDetector() = default;

    // Clears rings, histories and counters; keeps the sizes, threshold and mode.
    void reset();
    // Feeds one sample; true when an onset is detected at this sample.
    bool processSample (float x);

    double sampleRate = 48000.0;
    int order = 0, frameSize = 0, hop = 0, numBins = 0;
    std::unique_ptr<Fft> fft;
    std::vector<float> ring, window, frame, history;
    std::vector<float> fluxHistory, medianScratch; // medianScratch: the history sorted (first fluxCount values)
    int historyIndex = 0, writePos = 0, filled = 0, hopCounter = 0, frameCount = 0;
    int medianLength = 1;
    int fluxCount = 0, fluxWritePos = 0;
    int minGap = 0;
    int samplesSinceOnset = 1 << 30;
    float lastFlux = 0.0f, prevFlux = 0.0f;
    float rmsFollower = 1.0e-6f, rmsDecay = 0.0f;
    float magScale = 0.0f;
    float threshold = 0.1f;
    int mode = 0;

    std::vector<float> dbHistory;
    float energy = 0.0f, peak = 1.0e-12f;
    float energyCoeff = 0.0f, peakDecay = 0.0f;
    int energyStep = 1, dbWritePos = 0, energyCounter = 0, energyHoldoff = 0;

    bool fineEnabled = false;
    int fineOrder = 0, fineSize = 0, fineHop = 0, fineBins = 0;
    std::unique_ptr<Fft> fineFft;
    std::vector<float> fineRing, fineWindow, fineFrame, fineHistory;
    std::vector<float> fineFluxHistory, fineScratch; // fineScratch: the fine history sorted
    int fineWritePos = 0, fineFilled = 0, fineHopCounter = 0, fineFrameCount = 0, fineHistoryIndex = 0;
    int fineHistoryLength = 0;
    int lagMin = 1, lagMax = 2;
    int fineMedianLength = 3;
    int fineFluxCount = 0, fineFluxWritePos = 0;
    int fineMinGap = 0;
    float fineLastFlux = 0.0f, finePrevFlux = 0.0f;
    float fineRmsFollower = 1.0e-6f, fineRmsDecay = 0.0f;
    float fineMagScale = 0.0f;

    static constexpr int historyRows = 14;
    static constexpr int dbSlots = 30;
    static constexpr int maxSinceOnset = 1 << 30;

private:
    bool processEnergy (float x);
    bool processMain (float x);
    bool processFine (float x);
};

// Sizes a detector for a rate (0 or below means 48000) with or without the
// finer detector, then resets it. Message thread only: allocates.
void prepareOnsetDetector (OnsetDetector& detector, double sampleRate, bool fine);
} // namespace granular
