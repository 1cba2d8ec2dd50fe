/*
 * Turns a spot in a source buffer into a continuous stereo texture: a windowed mono frame is
 * reduced to its magnitudes, and each output channel is rebuilt from them with randomised phases
 * and overlap-added into a ring. prepare allocates the buffers and must come before processSample,
 * which outputs zeros until set up. processSample drives runStep, which splits a frame into four
 * steps spread over a hop. The steps hand data on through the shared magnitudes, phases and
 * synthesis buffers, so they must run in order.
 */
#include "grains/SpectralSmear.h"

#include <algorithm>
#include <cmath>

namespace granular
{
namespace
{
constexpr std::uint64_t outputMultiplier = 0x2545f4914f6cdd1dull;

// One xorshift64* step: the state moves, the scrambled output is returned.
inline std::uint64_t nextRandom (std::uint64_t& x) noexcept
{
    x ^= x >> 12;
    x ^= x << 25;
    x ^= x >> 27;
    return x * outputMultiplier;
}

int orderOf (int n) noexcept
{
    int order = 0;
    while ((1 << order) < n)
        ++order;
    return order;
}

// Energy below the fractional bin edge x, linearly interpolated between the
// cumulative sums; 0 at and below 0, the total at and above bins + 1.
double cumulativeAt (const std::vector<double>& energy, int last, double x) noexcept
{
    if (! (x > 0.0))
        return 0.0;
    if (x >= (double) last)
        return energy[(size_t) last];
    const int i = (int) x;
    const double f = x - (double) i;
    return energy[(size_t) i] + (energy[(size_t) i + 1] - energy[(size_t) i]) * f;
}

void analyse (core::SpectralSmear& s, const core::SmearSource& d) noexcept
{
    const int n = s.size;
    // Drawn even when jitter is off, so that setting doesn't shift the random sequence.
    const std::uint64_t u = nextRandom (s.rng);
    const double jitter =
        d.jitter > 0.0 && std::isfinite (d.jitter) ? ((double) (u >> 11) * 0x1.0p-52 - 1.0) * d.jitter : 0.0;

    float* frame = s.frame.data();
    const float* w = s.window.data();
    if (d.channel0 != nullptr && d.length > 0 && std::isfinite (d.position))
    {
        const float* c0 = d.channel0;
        const float* c1 = d.channel1 != nullptr ? d.channel1 : d.channel0;
        const std::int64_t length = d.length;
        double e = d.position + jitter - (double) (n / 2);
        if (d.wrap)
        {
            if (d.writeHead >= 0 && d.writeHead < d.length && n < d.length)
            {
                // g is the distance from the frame start to the write head. A head inside the
                // frame would put the join of newest and oldest samples there, so the frame takes
                // the shorter way out: with n = 16384, g = 10000 moves it back 6384 to end at the
                // head, g = 3000 forward 3000 to start there.
                double g = std::fmod ((double) d.writeHead - e, (double) length);
                if (g < 0.0)
                    g += (double) length;
                if (g > 0.0 && g < (double) n)
                    e = g >= (double) (n / 2) ? e - ((double) n - g) : e + g;
            }
            double wrapped = std::fmod (std::floor (e), (double) length);
            if (wrapped < 0.0)
                wrapped += (double) length;
            auto k = std::min ((std::int64_t) wrapped, length - 1);
            for (int i = 0; i < n; ++i)
            {
                frame[i] = 0.5f * (c1[k] + c0[k]) * w[i];
                if (++k == length)
                    k = 0;
            }
        }
        else
        {
            const double lo = std::clamp (d.regionStart, 0.0, (double) length);
            const double hi = std::max (lo, std::min (d.regionEnd, (double) length));
            // A region of at least n samples holds the whole frame. A shorter one is centred in
            // the frame with zeros around it: 0 to 1000 with n = 16384 starts at -7692.
            const double start = hi - lo >= (double) n ? std::max (lo, std::min (e, hi - (double) n))
                                                       : (hi + lo) * 0.5 - (double) (n / 2);
            const auto first = (std::int64_t) std::floor (start);
            const auto loIndex = (std::int64_t) lo, hiIndex = (std::int64_t) hi;
            for (int i = 0; i < n; ++i)
            {
                const std::int64_t k = first + i;
                frame[i] = k >= loIndex && k < hiIndex ? 0.5f * (c1[k] + c0[k]) * w[i] : 0.0f;
            }
        }
    }
    else
    {
        std::fill (s.frame.begin(), s.frame.end(), 0.0f);
    }

    float* spectrum = s.spectrum.data();
    s.fft->forwardReal (frame, spectrum);
    const int half = n / 2;
    float* mag = s.magnitudes.data();
    // The packed spectrum keeps the purely real DC and Nyquist bins in slots 0 and 1.
    mag[0] = std::abs (spectrum[0]);
    mag[half] = std::abs (spectrum[1]);
    for (int k = 1; k < half; ++k)
    {
        const float re = spectrum[2 * k], im = spectrum[2 * k + 1];
        mag[k] = std::sqrt (re * re + im * im);
    }

    if (std::isfinite (d.ratio))
    {
        const double rho = std::clamp ((double) d.ratio, 0.0625, 16.0);
        if (rho != 1.0)
        {
            auto& energy = s.energy;
            const int last = half + 1;
            energy[0] = 0.0;
            for (int k = 1; k <= last; ++k)
                energy[(size_t) k] = energy[(size_t) k - 1] + (double) mag[k - 1] * (double) mag[k - 1];
            // Moves energy, not magnitude, to rho times its frequency. Source bin k spans k to k +
            // 1 in the cumulative sums, hence the + 0.5. With rho = 2, output bin 2 covers 1.25 to
            // 1.75 and gets half the energy of source bin 1.
            double below = cumulativeAt (energy, last, (0.0 - 0.5) / rho + 0.5);
            for (int k = 0; k <= half; ++k)
            {
                const double above = cumulativeAt (energy, last, ((double) k + 0.5) / rho + 0.5);
                mag[k] = (float) std::sqrt (std::max (0.0, above - below));
                below = above;
            }
        }
    }

    for (int k = 0; k <= half; ++k)
        s.phases[(size_t) k] = (std::uint32_t) (nextRandom (s.rng) >> 32);
}

void synthesise (core::SpectralSmear& s, float* out) noexcept
{
    const int half = s.size / 2;
    const float* mag = s.magnitudes.data();
    float* packed = s.work.data();
    auto jittered = [&s] (int k)
    {
        const auto r = (std::int32_t) (std::uint32_t) (nextRandom (s.rng) >> 32);
        // 29491 / 65536 is 0.45, so each channel strays up to 0.225 of a turn, 81 degrees, from
        // the shared phases: left and right differ but stay related. The product needs 64 bits,
        // and the unsigned sum wraps as an angle does.
        const auto offset = (std::int32_t) (((std::int64_t) r * 29491) >> 16);
        return (s.phases[(size_t) k] + (std::uint32_t) offset) >> 20;
    };
    packed[0] = mag[0] * s.cosTable[jittered (0)];
    for (int k = 1; k < half; ++k)
    {
        const auto index = jittered (k);
        packed[2 * k] = mag[k] * s.cosTable[index];
        packed[2 * k + 1] = mag[k] * s.sinTable[index];
    }
    packed[1] = mag[half] * s.cosTable[jittered (half)];
    s.fft->inverseReal (packed, out);
}

void overlapAdd (core::SpectralSmear& s, std::int64_t position) noexcept
{
    const int n = s.size;
    const std::int64_t ring = 2 * (std::int64_t) n;
    const float scale = 1.3333334f / (float) n;
    // Priming frames start before sample 0, and their part at negative positions is skipped.
    for (std::int64_t i = std::max<std::int64_t> (0, -position); i < n; ++i)
    {
        std::int64_t r = (position + i) % ring;
        if (r < 0)
            r += ring;
        const float g = scale * s.window[(size_t) i];
        s.ringLeft[(size_t) r] += g * s.synthLeft[(size_t) i];
        s.ringRight[(size_t) r] += g * s.synthRight[(size_t) i];
    }
}

void runStep (core::SpectralSmear& s, int step, const core::SmearSource& source) noexcept
{
    switch (step)
    {
        // Only this step reads source, so a changed position takes effect with the next frame
        // analysed.
        case 0: analyse (s, source); break;
        case 1: synthesise (s, s.synthLeft.data()); break;
        case 2: synthesise (s, s.synthRight.data()); break;
        default: overlapAdd (s, s.framePosition); break;
    }
}
} // namespace

// Doubling the size with the rate keeps a frame near 341 ms: 16384 at 48000 Hz, 32768 at 96000,
// 65536 at 192000.
int smearSizeFor (double sampleRate) noexcept
{
    if (sampleRate > 140000.0)
        return 1 << 16;
    if (sampleRate > 70000.0)
        return 1 << 15;
    return 1 << 14;
}

HazeGains hazeGains (float amount) noexcept
{
    HazeGains g;
    // Quarter-sine curves, with wet scaled by 1.3: amount 0.5 gives dry 0.707 and wet 0.919. Full
    // amount is set to 0 directly, since cos of a rounded half pi isn't exactly 0.
    g.dry = amount >= 1.0f ? 0.0f : std::cos (amount * 1.5707964f);
    g.wet = ! (amount > 0.0f) ? 0.0f : 1.3f * (amount >= 1.0f ? 1.0f : std::sin (amount * 1.5707964f));
    return g;
}

void core::SpectralSmear::prepare (double sampleRate, std::uint64_t newSeed)
{
    const int n = smearSizeFor (sampleRate);
    if (n != size || ! isSetUp())
    {
        freeBuffers();
        try
        {
            fft = std::make_unique<Fft> (orderOf (n));
            frame.assign ((size_t) n, 0.0f);
            spectrum.assign ((size_t) n, 0.0f);
            work.assign ((size_t) n, 0.0f);
            synthLeft.assign ((size_t) n, 0.0f);
            synthRight.assign ((size_t) n, 0.0f);
            window.resize ((size_t) n);
            ringLeft.assign ((size_t) (2 * n), 0.0f);
            ringRight.assign ((size_t) (2 * n), 0.0f);
            magnitudes.assign ((size_t) (n / 2 + 1), 0.0f);
            phases.assign ((size_t) (n / 2 + 1), 0u);
            energy.assign ((size_t) (n / 2 + 2), 0.0);
        }
        catch (const std::bad_alloc&)
        {
            freeBuffers();
            return;
        }
        // Dividing by n, not n - 1, makes the window periodic, so copies a quarter frame apart add
        // up to a constant.
        for (int i = 0; i < n; ++i)
            window[(size_t) i] = (float) (0.5 - 0.5 * std::cos (2.0 * juce::MathConstants<double>::pi * i / n));
        for (int k = 0; k < tableSize; ++k)
        {
            const double angle = 2.0 * juce::MathConstants<double>::pi * k / tableSize;
            cosTable[(size_t) k] = (float) std::cos (angle);
            sinTable[(size_t) k] = (float) std::sin (angle);
        }
        size = n;
        hop = n / 4;
    }
    seed = newSeed;
    reset();
}

void core::SpectralSmear::reset() noexcept
{
    if (! isSetUp())
        return;
    std::fill (ringLeft.begin(), ringLeft.end(), 0.0f);
    std::fill (ringRight.begin(), ringRight.end(), 0.0f);
    outputCount = framePosition = nextStepAt = 0;
    step = 0;
    primed = false;
    rng = seed * 0x9e3779b97f4a7c15ull + 0xd1b54a32d192ed03ull;
    // A zero state would stay zero through each xorshift step.
    if (rng == 0)
        rng = 1;
}

void core::SpectralSmear::freeBuffers() noexcept
{
    fft.reset();
    for (auto* v : { &frame, &spectrum, &work, &synthLeft, &synthRight, &window, &ringLeft, &ringRight, &magnitudes })
        std::vector<float>().swap (*v);
    std::vector<std::uint32_t>().swap (phases);
    std::vector<double>().swap (energy);
    size = hop = 0;
    primed = false;
}

void core::SpectralSmear::processSample (float& left, float& right, const SmearSource& source) noexcept
{
    if (! isSetUp())
    {
        left = right = 0.0f;
        return;
    }
    if (! primed)
    {
        // Three earlier frames fill the overlap, so the output starts at full level instead of
        // fading in. All this work falls within the first call after a reset.
        for (int f = 3; f >= 1; --f)
        {
            analyse (*this, source);
            synthesise (*this, synthLeft.data());
            synthesise (*this, synthRight.data());
            overlapAdd (*this, -(std::int64_t) f * hop);
        }
        framePosition = 0;
        step = 0;
        nextStepAt = 0;
        primed = true;
    }
    while (outputCount == nextStepAt)
    {
        runStep (*this, step, source);
        if (++step == 4)
        {
            framePosition += hop;
            step = 0;
        }
        // With n = 16384 the hop is 4096. Sample 0 runs all four steps of the first frame plus the
        // analysis of the second, whose other steps follow at 1024, 2048 and 3072, 1024 samples
        // before it is due.
        nextStepAt = std::max<std::int64_t> (0, framePosition + (std::int64_t) step * (hop / 4) - hop);
    }
    const auto index = (size_t) (outputCount % (2 * (std::int64_t) size));
    left = ringLeft[index];
    right = ringRight[index];
    // overlapAdd accumulates, so a slot must be cleared before the ring comes round to it again.
    ringLeft[index] = ringRight[index] = 0.0f;
    ++outputCount;
}
} // namespace granular
