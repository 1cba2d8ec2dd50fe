#pragma once

#include <JuceHeader.h>

#include <atomic>
#include <cstdint>
#include <memory>

namespace granular
{
// Real FFT of size 2^order. Orders 5..26 run on FFTW (single precision) with
// PFFFT's ordered real layout and unnormalised inverses; other orders fall back
// to juce::dsp::FFT. Plans are made in the constructor (message thread only);
// the transforms may be called from any thread, and several threads may share
// one object: a spin lock serialises the use of the shared work buffers.
class Fft
{
public:
    explicit Fft (int order);
    ~Fft();

    int getSize() const noexcept { return size; }
    bool hasSetup() const noexcept { return setup != nullptr; }

    // data holds 2 * size floats, the first size of them real input. On return
    // data[0 .. size/2] hold the magnitudes of bins 0 .. size/2; without
    // positiveOnly, data[size/2 + 1 .. size - 1] hold the mirrored magnitudes;
    // everything after is 0.
    void magnitudeSpectrum (float* data, bool positiveOnly);

    // Ordered packed real transform: size real samples in; out[0] = DC,
    // out[1] = Nyquist, then (re, im) of bins 1 .. size/2 - 1. in and out may
    // be the same array.
    void forwardReal (const float* in, float* out);
    // Inverse of forwardReal, unnormalised: size * x comes back.
    void inverseReal (const float* in, float* out);

    // Full-spectrum real transforms on a 2 * size float buffer of interleaved
    // (re, im) bins: forward reads size real samples and writes all size bins
    // (bins above size/2 the conjugates of their mirrors); inverse reads that
    // layout and writes size real samples scaled by 1/size (the upper half of
    // the buffer is overwritten).
    void forwardRealFull (float* data);
    void inverseRealFull (float* data);

private:
    struct Plans;

    void acquire() noexcept;
    void release() noexcept;

    int32_t size = 0;
    Plans* setup = nullptr;
    float* input = nullptr;
    float* output = nullptr;
    float* work = nullptr;
    std::unique_ptr<juce::dsp::FFT> fallback;
    std::atomic<int32_t> lock { 0 };

    JUCE_DECLARE_NON_COPYABLE (Fft)
};
} // namespace granular
