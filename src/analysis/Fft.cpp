/*
 * Computes real Fourier transforms of a power-of-two size, with FFTW for planned orders and JUCE's
 * FFT for other orders or when FFTW setup fails. A non-null setup means that both plans and all
 * three buffers exist, so the methods test only that to choose a path. Callers' data is copied
 * through the object's own buffers under a spin lock, so transforms sharing those buffers run one
 * at a time. The packed pair, forwardReal and inverseReal, uses size floats and leaves the inverse
 * unscaled; the full pair works in place on 2 * size floats and scales the inverse by 1/size.
 */
#include "analysis/Fft.h"

#include <fftw3.h>

#include <cmath>
#include <cstring>
#include <mutex>
#include <thread>

namespace granular
{
namespace
{
// FFTW's planner and plan destruction are not thread-safe; executing a plan is.
std::mutex& plannerMutex()
{
    static std::mutex m;
    return m;
}

constexpr int minPlannedOrder = 5;
constexpr int maxPlannedOrder = 26;
} // namespace

struct Fft::Plans
{
    fftwf_plan forward = nullptr;
    fftwf_plan inverse = nullptr;
};

Fft::Fft (int order)
{
    // The clamp keeps the shift within int32_t for any order.
    const int clampedOrder = juce::jlimit (0, 30, order);
    size = int32_t { 1 } << clampedOrder;

    if (order >= minPlannedOrder && order <= maxPlannedOrder)
    {
        // input holds size real samples, output and work size/2 + 1 complex bins
        const size_t floats = static_cast<size_t> (size) + 2;
        // FFTW's allocator gives the alignment its SIMD code wants. The transforms later run on
        // these same buffers, so the alignment the plans were made for holds whatever pointers a
        // caller passes.
        input = static_cast<float*> (fftwf_malloc (sizeof (float) * floats));
        output = static_cast<float*> (fftwf_malloc (sizeof (float) * floats));
        work = static_cast<float*> (fftwf_malloc (sizeof (float) * floats));

        if (input != nullptr && output != nullptr && work != nullptr)
        {
            std::memset (input, 0, sizeof (float) * floats);
            std::memset (output, 0, sizeof (float) * floats);
            std::memset (work, 0, sizeof (float) * floats);

            auto plans = std::make_unique<Plans>();
            {
                // Held over the clean-up below as well, because destroying a plan needs the same
                // protection as making one.
                const std::lock_guard<std::mutex> guard (plannerMutex());
                plans->forward =
                    fftwf_plan_dft_r2c_1d (size, input, reinterpret_cast<fftwf_complex*> (output), FFTW_ESTIMATE);
                plans->inverse =
                    fftwf_plan_dft_c2r_1d (size, reinterpret_cast<fftwf_complex*> (work), input, FFTW_ESTIMATE);
                // Both plans or neither: a lone plan is destroyed so that setup never points to
                // half a pair.
                if (plans->forward == nullptr || plans->inverse == nullptr)
                {
                    if (plans->forward != nullptr)
                        fftwf_destroy_plan (plans->forward);
                    if (plans->inverse != nullptr)
                        fftwf_destroy_plan (plans->inverse);
                    plans.reset();
                }
            }
            setup = plans.release();
        }

        if (setup == nullptr)
        {
            fftwf_free (input);
            fftwf_free (output);
            fftwf_free (work);
            // Cleared so that the destructor does not free these buffers a second time; input is
            // allocated anew below.
            input = output = work = nullptr;
        }
    }

    if (setup == nullptr)
    {
        fallback = std::make_unique<juce::dsp::FFT> (clampedOrder);
        // scratch for the packed transforms of the fallback path
        input = static_cast<float*> (fftwf_malloc (sizeof (float) * 2 * static_cast<size_t> (size)));
        if (input != nullptr)
            std::memset (input, 0, sizeof (float) * 2 * static_cast<size_t> (size));
    }
}

// Takes the planner mutex but not the transform lock, so no transform may still be running on this
// object.
Fft::~Fft()
{
    if (setup != nullptr)
    {
        const std::lock_guard<std::mutex> guard (plannerMutex());
        fftwf_destroy_plan (setup->forward);
        fftwf_destroy_plan (setup->inverse);
    }
    delete setup;
    fftwf_free (input);
    fftwf_free (output);
    fftwf_free (work);
}

// Spin lock around the shared buffers: one direct try, 20 quick retries, then yielding between
// tries. It is not recursive, so a method that holds it must not call another that takes it.
void Fft::acquire() noexcept
{
    int32_t expected = 0;
    if (lock.compare_exchange_strong (expected, 1, std::memory_order_acquire))
        return;
    for (int tries = 0; tries < 20; ++tries)
    {
        // A failed exchange stores the value it found in expected. Without the reset, expected
        // would be 1 and the next try would succeed on a lock that is still held.
        expected = 0;
        if (lock.compare_exchange_weak (expected, 1, std::memory_order_acquire))
            return;
    }
    for (;;)
    {
        std::this_thread::yield();
        expected = 0;
        if (lock.compare_exchange_weak (expected, 1, std::memory_order_acquire))
            return;
    }
}

// Release order pairs with the acquire above, so the next holder sees the finished buffer writes.
void Fft::release() noexcept { lock.exchange (0, std::memory_order_release); }

// Takes size samples in data and replaces them with magnitudes. The buffer must hold 2 * size
// floats even with positiveOnly, since the rest is zeroed.
void Fft::magnitudeSpectrum (float* data, bool positiveOnly)
{
    const int n = size;
    const int half = n / 2;
    const int used = positiveOnly ? half + 1 : n;

    if (setup == nullptr)
    {
        if (fallback == nullptr || n <= 1)
            return;
        fallback->performRealOnlyForwardTransform (data, positiveOnly);
        // ascending order reads bins 2i, 2i + 1 before entry i is overwritten
        for (int i = 0; i < used; ++i)
            data[i] = std::sqrt (data[2 * i] * data[2 * i] + data[2 * i + 1] * data[2 * i + 1]);
        std::fill (data + used, data + 2 * n, 0.0f);
        return;
    }

    acquire();
    std::memcpy (input, data, sizeof (float) * static_cast<size_t> (n));
    fftwf_execute_dft_r2c (setup->forward, input, reinterpret_cast<fftwf_complex*> (output));
    // For real input of even length, bin 0 and bin n/2 have no imaginary part, so the absolute
    // value is the magnitude.
    data[0] = std::abs (output[0]);
    data[half] = std::abs (output[2 * half]);
    for (int i = 1; i < half; ++i)
    {
        const float re = output[2 * i];
        const float im = output[2 * i + 1];
        data[i] = std::sqrt (re * re + im * im);
    }
    release();

    // The spectrum of real input is symmetric, so the upper bins mirror the lower ones: with 1024
    // points, entry 1000 equals entry 24.
    if (! positiveOnly)
        for (int i = half + 1; i < n; ++i)
            data[i] = data[n - i];
    std::fill (data + used, data + 2 * n, 0.0f);
}

// Packs the spectrum into size floats: out[0] is bin 0, out[1] is bin n/2, and real and imaginary
// pairs of bins 1 to n/2 - 1 follow. The input is copied first, so in and out may be the same
// buffer.
void Fft::forwardReal (const float* in, float* out)
{
    const int n = size;
    const int half = n / 2;
    if (setup == nullptr)
    {
        if (fallback == nullptr || input == nullptr)
            return;
        acquire();
        std::memcpy (input, in, sizeof (float) * static_cast<size_t> (n));
        std::fill (input + n, input + 2 * n, 0.0f);
        fallback->performRealOnlyForwardTransform (input, true);
        // A single point has only bin 0, and out has no room for a second value.
        if (n == 1)
        {
            out[0] = input[0];
        }
        else
        {
            out[0] = input[0];
            out[1] = input[2 * half];
            for (int k = 1; k < half; ++k)
            {
                out[2 * k] = input[2 * k];
                out[2 * k + 1] = input[2 * k + 1];
            }
        }
        release();
        return;
    }

    acquire();
    std::memcpy (input, in, sizeof (float) * static_cast<size_t> (n));
    fftwf_execute_dft_r2c (setup->forward, input, reinterpret_cast<fftwf_complex*> (output));
    out[0] = output[0];
    out[1] = output[2 * half];
    std::memcpy (out + 2, output + 2, sizeof (float) * static_cast<size_t> (n - 2));
    release();
}

// Reads the layout of forwardReal and does not normalise: a round trip at size 1024 turns 0.5 into
// 512, so the caller must divide by size.
void Fft::inverseReal (const float* in, float* out)
{
    const int n = size;
    const int half = n / 2;
    if (setup == nullptr)
    {
        if (fallback == nullptr || input == nullptr)
            return;
        acquire();
        if (n == 1)
        {
            out[0] = in[0];
            release();
            return;
        }
        // full conjugate-symmetric spectrum for JUCE's inverse
        input[0] = in[0];
        input[1] = 0.0f;
        input[2 * half] = in[1];
        input[2 * half + 1] = 0.0f;
        for (int k = 1; k < half; ++k)
        {
            input[2 * k] = in[2 * k];
            input[2 * k + 1] = in[2 * k + 1];
            // Bin n - k is the conjugate of bin k; at n = 32, bin 1 also fills bin 31.
            input[2 * (n - k)] = in[2 * k];
            input[2 * (n - k) + 1] = -in[2 * k + 1];
        }
        fallback->performRealOnlyInverseTransform (input);
        // JUCE normalises its inverse; the packed inverse is unnormalised
        for (int i = 0; i < n; ++i)
            out[i] = input[i] * static_cast<float> (n);
        release();
        return;
    }

    acquire();
    // FFTW's complex-to-real transform may overwrite its input, so the spectrum is unpacked into
    // work and the caller's data stays intact. The samples arrive in input, as the inverse plan
    // was made.
    work[0] = in[0];
    work[1] = 0.0f;
    std::memcpy (work + 2, in + 2, sizeof (float) * static_cast<size_t> (n - 2));
    work[2 * half] = in[1];
    work[2 * half + 1] = 0.0f;
    fftwf_execute_dft_c2r (setup->inverse, reinterpret_cast<fftwf_complex*> (work), input);
    std::memcpy (out, input, sizeof (float) * static_cast<size_t> (n));
    release();
}

// Replaces size samples with size complex bins in place, so data must hold 2 * size floats.
void Fft::forwardRealFull (float* data)
{
    const int n = size;
    const int half = n / 2;
    if (setup == nullptr)
    {
        if (fallback != nullptr)
            fallback->performRealOnlyForwardTransform (data, false);
        return;
    }

    acquire();
    std::memcpy (input, data, sizeof (float) * static_cast<size_t> (n));
    fftwf_execute_dft_r2c (setup->forward, input, reinterpret_cast<fftwf_complex*> (output));
    // FFTW delivers only bins 0 to n/2, which is n + 2 floats; the loop below adds the rest.
    std::memcpy (data, output, sizeof (float) * static_cast<size_t> (n + 2));
    release();

    data[1] = 0.0f;
    data[2 * half + 1] = 0.0f;
    // The source bins n - k lie below n/2, so the loop never reads a bin it has written.
    for (int k = half + 1; k < n; ++k)
    {
        data[2 * k] = data[2 * (n - k)];
        data[2 * k + 1] = -data[2 * (n - k) + 1];
    }
}

void Fft::inverseRealFull (float* data)
{
    const int n = size;
    if (setup == nullptr)
    {
        if (fallback != nullptr)
            fallback->performRealOnlyInverseTransform (data);
        return;
    }

    acquire();
    // Only bins 0 to n/2 are read on this path; changes a caller makes to the upper bins alone
    // have no effect.
    std::memcpy (work, data, sizeof (float) * static_cast<size_t> (n + 2));
    fftwf_execute_dft_c2r (setup->inverse, reinterpret_cast<fftwf_complex*> (work), input);
    // FFTW leaves its inverse unscaled; 1/n makes forwardRealFull followed by this call return the
    // original samples, in line with JUCE's normalised inverse on the other path.
    const float scale = 1.0f / static_cast<float> (n);
    for (int i = 0; i < n; ++i)
        data[i] = input[i] * scale;
    release();
    std::fill (data + n, data + 2 * n, 0.0f);
}
} // namespace granular
