#pragma once

#include "analysis/Fft.h"
#include "core/EngineTypes.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace granular
{
// What the smear reads for its next frame: the source planes around the scan
// position, refreshed by the grain job when a work step is due.
struct core::SmearSource
{
    const float* channel0 = nullptr;
    const float* channel1 = nullptr; // null for mono
    int length = 0; // samples
    double position = 0.0; // samples
    bool wrap = false; // circular live buffer
    int writeHead = -1; // -1 none
    double regionStart = 0.0; // samples
    double regionEnd = 0.0; // samples
    double jitter = 0.0; // samples
    float ratio = 1.0f; // spectral stretch
};

// The Haze: short-time spectra of the source at the scan position,
// resynthesised with random phases and overlap-added. One per track. prepare,
// reset and freeBuffers run on the message thread (reset also at a Haze start
// on the job's thread: it only zeroes); processSample runs on the job's thread
// and never allocates.
struct core::SpectralSmear
{
    static constexpr int tableSize = 4096;

    std::unique_ptr<Fft> fft;
    int size = 0;
    int hop = 0;
    std::vector<float> frame;
    std::vector<float> spectrum;
    std::vector<float> work;
    std::vector<float> synthLeft, synthRight;
    std::vector<float> window;
    std::vector<float> ringLeft, ringRight;
    std::vector<float> magnitudes;
    std::vector<std::uint32_t> phases;
    std::vector<double> energy;
    std::array<float, tableSize> cosTable {};
    std::array<float, tableSize> sinTable {};
    std::int64_t outputCount = 0;
    std::int64_t framePosition = 0;
    std::int64_t nextStepAt = 0;
    int step = 0;
    bool primed = false;
    std::uint64_t seed = 1;
    std::uint64_t rng = 1;

    SpectralSmear() = default;
    ~SpectralSmear() { freeBuffers(); }
    SpectralSmear (const SpectralSmear&) = delete;
    SpectralSmear& operator= (const SpectralSmear&) = delete;

    void prepare (double sampleRate, std::uint64_t newSeed);
    void reset() noexcept;
    void freeBuffers() noexcept;
    void processSample (float& left, float& right, const SmearSource& source) noexcept;

    bool isSetUp() const noexcept { return fft != nullptr && size > 0; }
};

// N for a sample rate: 2^14 up to 70000 Hz, 2^15 up to 140000 Hz, 2^16 above.
int smearSizeFor (double sampleRate) noexcept;

// The dry and wet gains of a Haze amount: dry cos(a pi/2), wet 1.3 sin(a pi/2),
// exactly 0 and 1.3 at amount 1 and 1 and 0 at amount 0.
struct HazeGains
{
    float dry = 1.0f;
    float wet = 0.0f;
};
HazeGains hazeGains (float amount) noexcept;
} // namespace granular
