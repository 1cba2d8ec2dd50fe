/*
 * Turns an input signal into struck-material sounds by shaping it with a short burst and
 * convolving it with a synthesised response. A trigger from rest picks materials, has
 * buildResponse render them at the wanted pitch and decay for each channel, and hands the result
 * to StrikeConvolver; configure repeats the build while sounding when the settings have moved
 * enough. The convolver computes the start of the response directly and the rest with FFT
 * partitions, and crossfades between two slots when a response is replaced. process then drives it
 * sample by sample and limits the sum.
 */
#include "effects/StrikeExciter.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace granular::fx
{
namespace
{
// The columns are name, class, offset, length in samples at 44.1 kHz and reference frequency. The
// offsets are 0 here and filled in by MaterialTable.
constexpr StrikeMaterial materialRows[strikeMaterialCount] = {
    { "Wood Cylinder Hit 17 #2", 0, 0, 7405, 2724.0f },  { "Wood Cylinder Hit 16 #4", 0, 0, 17640, 2734.7f },
    { "Wood Cylinder Hit 16 #2", 0, 0, 12847, 2756.2f }, { "Wood Cylinder Hit 16 #3", 0, 0, 10810, 2702.4f },
    { "Wood Block Hit 5 #2", 0, 0, 16968, 2121.0f },     { "Wood Block Hit 5 #3", 0, 0, 17269, 2110.3f },
    { "Wood Block Hit 5 #1", 0, 0, 16398, 2142.6f },     { "Wood Block Hit 3 #2", 0, 0, 17433, 2271.8f },
    { "Wood Block Hit 4 #2", 1, 0, 10977, 1292.0f },     { "Wood Block Hit 4 #3", 1, 0, 10668, 1292.0f },
    { "Wood Block Hit 4 #4", 1, 0, 10358, 1292.0f },     { "Wood Block Hit 4 #5", 1, 0, 17408, 1292.0f },
    { "Wood Block Hit 4 #6", 1, 0, 11170, 1184.3f },     { "Wood Block Hit 4 #7", 1, 0, 10349, 1184.3f },
    { "Wood Block Hit 4 #9", 1, 0, 10079, 1184.3f },     { "Wood Block Hit 15 #1", 1, 0, 15791, 1248.9f },
    { "Wood Block Hit 17 #1", 1, 0, 17640, 1248.9f },    { "Wood Block Hit 1 #4", 1, 0, 17160, 1302.8f },
    { "Wood Cylinder Hit 13 #1", 2, 0, 17467, 387.6f },  { "Wood Cylinder Hit 14 #1", 2, 0, 16369, 721.4f },
    { "Wood Cylinder Hit 15 #1", 2, 0, 17422, 721.4f },  { "Wood Cylinder Hit 6 #2", 2, 0, 17640, 387.6f },
    { "Wood Block Hit 4 #1", 2, 0, 10493, 947.5f },      { "Wood Smack 16 #1", 2, 0, 17640, 732.1f },
    { "Wood Smack 27 #1", 2, 0, 12009, 721.4f },         { "Wood Cylinder Hit 3 #1", 2, 0, 17081, 721.4f },
};

// Keeps the materials back to back in one array, so the rows start at 0, 7405, 25045 and so on.
// The offsets and the array size must be settled before synthesise runs, because it writes through
// them.
struct MaterialTable
{
    StrikeMaterial rows[strikeMaterialCount];
    std::vector<std::int16_t> samples;

    MaterialTable()
    {
        int offset = 0;
        for (int i = 0; i < strikeMaterialCount; ++i)
        {
            rows[i] = materialRows[i];
            rows[i].offset = offset;
            offset += rows[i].length;
        }
        samples.assign ((size_t) offset, 0);
        for (int i = 0; i < strikeMaterialCount; ++i)
            synthesise (rows[i], i);
    }

    // A struck wooden bar: a few inharmonic, quickly decaying partials over
    // the reference frequency and a short noise click; darker classes ring
    // longer.
    void synthesise (const StrikeMaterial& m, int index)
    {
        constexpr double fs = 44100.0;
        static constexpr double ratios[4] = { 1.0, 2.756, 5.404, 8.933 };
        static constexpr double levels[4] = { 1.0, 0.45, 0.22, 0.1 };
        const double baseDecay = m.materialClass == 0 ? 0.035 : (m.materialClass == 1 ? 0.055 : 0.09);
        // The length spreads the decay between 0.8 and 1.2 of the base. For 7405 samples the
        // remainder is 33, the factor 0.9375 and the decay of class 0 about 33 ms.
        const double decayTime = baseDecay * (0.8 + 0.4 * (double) (m.length % 97) / 96.0);
        XorShift128Plus noise;
        // A fixed seed for each row makes the clicks differ between rows but come out the same in
        // each run.
        noise.seed (0x5eedull + (std::uint64_t) index * 7919u);
        std::vector<double> x ((size_t) m.length, 0.0);
        double peak = 0.0;
        for (int n = 0; n < m.length; ++n)
        {
            const double t = n / fs;
            double v = 0.0;
            for (int k = 0; k < 4; ++k)
            {
                const double f = m.referenceHz * ratios[k];
                // The ratios rise, so the first partial at or above 19845 Hz ends the loop before
                // anything can alias. For 2724 Hz the fourth would lie at 24333 Hz and is left
                // out.
                if (f >= 0.45 * fs)
                    break;
                v += levels[k] * std::exp (-t * (1.0 + 1.5 * k) / decayTime) * std::sin (2.0 * M_PI * f * t);
            }
            v += 0.6 * std::exp (-t / 0.0006) * (2.0 * noise.nextFloat() - 1.0);
            // The last 220 samples, 5 ms, ramp down so that the material does not end in a step.
            const int fade = std::min (m.length / 2, 220);
            if (n >= m.length - fade)
                v *= (double) (m.length - n) / fade;
            x[(size_t) n] = v;
            peak = std::max (peak, std::abs (v));
        }
        // Brings each row to the same peak of 24000, inside the 16-bit range; a silent row would
        // stay 0.
        const double g = peak > 0.0 ? 24000.0 / peak : 0.0;
        for (int n = 0; n < m.length; ++n)
            samples[(size_t) (m.offset + n)] = (std::int16_t) std::lround (x[(size_t) n] * g);
    }
};

// Built once, on first use. The StrikeExciter constructor calls it so that the allocation and
// synthesis do not fall into a strike.
const MaterialTable& materialTable()
{
    static const MaterialTable table;
    return table;
}

// A NaN fails the comparison and gives 0.
float clamp01 (float v) noexcept { return v > 0.0f ? std::min (v, 1.0f) : 0.0f; }

// The top 53 bits fill a double's mantissa exactly, so the result lies in 0 to just below 1.
double uniform53 (XorShift128Plus& g) noexcept { return (double) (g.next() >> 11) * 0x1p-53; }

// One biquad low-pass section (direct form I, double precision).
struct LowPassSection
{
    double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;

    // w is the cutoff in radians per sample and must lie between 0 and pi. Dividing by a0 gives
    // the section a gain of 1 at 0 Hz.
    LowPassSection (double w, double q)
    {
        const double c = std::cos (w), alpha = std::sin (w) / (2.0 * q), a0 = 1.0 + alpha;
        b0 = (1.0 - c) * 0.5 / a0;
        b1 = (1.0 - c) / a0;
        b2 = b0;
        a1 = -2.0 * c / a0;
        a2 = (1.0 - alpha) / a0;
    }
    double process (double x) noexcept
    {
        const double y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        return y;
    }
};
} // namespace

// An index outside the table takes the nearest row.
const StrikeMaterial& strikeMaterial (int index) noexcept
{
    return materialTable().rows[std::clamp (index, 0, strikeMaterialCount - 1)];
}

const std::vector<std::int16_t>& strikeMaterialSamples() { return materialTable().samples; }

//==============================================================================
StrikeConvolver::StrikeConvolver()
{
    // Everything is sized here for the longest response and for two slots, so that load and
    // convolve need no allocation. One slot sounds while the other can be filled.
    for (int s = 0; s < 2; ++s)
        for (int c = 0; c < 2; ++c)
        {
            kernel[s][c].assign (blockSize, 0.0f);
            spectraRe[s][c].assign ((size_t) maxPartitions * bins, 0.0f);
            spectraIm[s][c].assign ((size_t) maxPartitions * bins, 0.0f);
            blockOut[s][c].assign (blockSize, 0.0f);
            tail[s][c].assign (blockSize, 0.0f);
        }
    for (int c = 0; c < 2; ++c)
    {
        // A ring with the spectra of the last blockSize input blocks. Its index wraps with a mask,
        // so blockSize must be a power of two.
        lineRe[c].assign ((size_t) blockSize * bins, 0.0f);
        lineIm[c].assign ((size_t) blockSize * bins, 0.0f);
        history[c].assign (2 * blockSize, 0.0f);
        inputBlock[c].assign (blockSize, 0.0f);
    }
    work.assign (4 * blockSize, 0.0f);
    accRe.assign (bins, 0.0f);
    accIm.assign (bins, 0.0f);
}

// Clears the signal history and pending output, but leaves the kernels and partition spectra of
// the loaded response in place.
void StrikeConvolver::reset() noexcept
{
    for (int c = 0; c < 2; ++c)
    {
        std::fill (lineRe[c].begin(), lineRe[c].end(), 0.0f);
        std::fill (lineIm[c].begin(), lineIm[c].end(), 0.0f);
        std::fill (history[c].begin(), history[c].end(), 0.0f);
        std::fill (inputBlock[c].begin(), inputBlock[c].end(), 0.0f);
        for (int s = 0; s < 2; ++s)
        {
            std::fill (blockOut[s][c].begin(), blockOut[s][c].end(), 0.0f);
            std::fill (tail[s][c].begin(), tail[s][c].end(), 0.0f);
        }
    }
    historyIndex = lineIndex = blockPosition = 0;
}

// Takes over a response, either directly into the sounding slot or into the spare one for a
// crossfade. Only the pointers are kept, and transformPartitions reads through them over several
// later blocks, so the caller must leave the buffers unchanged until the last partition is done.
// The direct kernel is filled at once. A length beyond the partitions is cut.
void StrikeConvolver::load (const float* left, const float* right, int length, bool intoSpare) noexcept
{
    response[0] = left;
    response[1] = right;
    responseLength = std::clamp (length, 1, maxPartitions * blockSize);
    const int partitions = (responseLength + blockSize - 1) / blockSize;
    if (intoSpare)
    {
        buildSlot = 1 - currentSlot;
        partitionsPending = partitions;
        crossfadePending = true;
        crossfadeReady = false;
        for (int c = 0; c < 2; ++c)
        {
            std::fill (tail[buildSlot][c].begin(), tail[buildSlot][c].end(), 0.0f);
            std::fill (blockOut[buildSlot][c].begin(), blockOut[buildSlot][c].end(), 0.0f);
        }
    }
    else
    {
        buildSlot = currentSlot;
        partitionsActive = partitions;
        // The direct kernel covers partition 0, so the response can sound immediately; its later
        // partitions join as their spectra become ready.
        partitionsReady = 1;
        partitionsPending = partitions;
    }
    for (int c = 0; c < 2; ++c)
    {
        auto& k = kernel[buildSlot][c];
        // Stored backwards because the history window in convolve runs from oldest to newest: the
        // last kernel entry is tap 0 and meets the newest sample.
        for (int m = 0; m < blockSize; ++m)
            k[(size_t) (blockSize - 1 - m)] = m < responseLength ? response[c][m] : 0.0f;
    }
    nextPartition = 1;
    transformPartitions();
}

// Transforms a limited number of partitions per call, which spreads the cost of a long response
// over several blocks. nextPartition carries the progress; once it reaches the count, further
// calls do nothing. Partition 0 is skipped because the direct kernel handles it.
void StrikeConvolver::transformPartitions() noexcept
{
    const int target = crossfadePending ? buildSlot : currentSlot;
    const int count = crossfadePending ? partitionsPending : partitionsActive;
    for (int done = 0; done < transformsPerCall && nextPartition < count; ++done, ++nextPartition)
    {
        const int start = nextPartition * blockSize;
        for (int c = 0; c < 2; ++c)
        {
            // Each partition fills the first half of the buffer at most; the zeros behind it leave
            // room for the linear convolution, which would otherwise wrap around.
            std::fill (work.begin(), work.end(), 0.0f);
            const int available = std::min (blockSize, responseLength - start);
            if (response[c] != nullptr && available > 0)
                std::memcpy (work.data(), response[c] + start, sizeof (float) * (size_t) available);
            fft.forwardRealFull (work.data());
            float* re = spectraRe[target][c].data() + (size_t) nextPartition * bins;
            float* im = spectraIm[target][c].data() + (size_t) nextPartition * bins;
            for (int k = 0; k < bins; ++k)
            {
                re[k] = work[(size_t) (2 * k)];
                im[k] = work[(size_t) (2 * k + 1)];
            }
        }
    }
    // Lets blockStep use the finished partitions of the sounding slot while the rest are still to
    // come.
    if (target == currentSlot && ! crossfadePending)
        partitionsReady = std::max (partitionsReady, std::min (nextPartition, partitionsActive));
}

// Adds the direct part of the current sample to the block output computed in advance, so the
// convolution has no latency. Call it for channel 0 and then channel 1 for each sample: the shared
// positions advance only on channel 1, and that call also runs blockStep at the end of a block.
float StrikeConvolver::convolve (int c, float v) noexcept
{
    auto& h = history[c];
    // Writing each sample twice, blockSize apart, keeps the last blockSize samples contiguous at
    // window without any wrapping.
    h[(size_t) historyIndex] = v;
    h[(size_t) (historyIndex + blockSize)] = v;
    inputBlock[c][(size_t) blockPosition] = v;
    const float* window = h.data() + historyIndex + 1;

    const auto fir = [&] (int slot)
    {
        const float* k = kernel[slot][c].data();
        // Eight independent sums let the loop run in vector lanes with a fixed order of additions.
        // blockSize must be a multiple of 8.
        float lanes[8] {};
        for (int m = 0; m < blockSize; m += 8)
            for (int l = 0; l < 8; ++l)
                lanes[l] += k[m + l] * window[m + l];
        return ((lanes[0] + lanes[1]) + (lanes[2] + lanes[3])) + ((lanes[4] + lanes[5]) + (lanes[6] + lanes[7]));
    };

    float y = fir (currentSlot) + blockOut[currentSlot][c][(size_t) blockPosition];
    if (crossfadeReady)
    {
        const int other = 1 - currentSlot;
        // A linear crossfade over one block, from the old response at position 0. Both slots share
        // the input history, so the new direct kernel has its full past from the first sample.
        const float yNew = fir (other) + blockOut[other][c][(size_t) blockPosition];
        y += (yNew - y) * (float) blockPosition / (float) blockSize;
    }

    if (c == 1)
    {
        historyIndex = (historyIndex + 1) & (blockSize - 1);
        if (++blockPosition >= blockSize)
        {
            blockPosition = 0;
            blockStep();
        }
    }
    return y;
}

// Computes the FFT part of a slot's next output block: the spectra of earlier input blocks times
// the partitions of matching age, summed before a single inverse transform.
void StrikeConvolver::accumulate (int slot, int c, int partitions) noexcept
{
    std::fill (accRe.begin(), accRe.end(), 0.0f);
    std::fill (accIm.begin(), accIm.end(), 0.0f);
    // Partition i meets the input block i - 1 blocks before the newest one:
    // its first half lands in the block that starts now.
    for (int i = 1; i < partitions; ++i)
    {
        const int line = (lineIndex - i + 1 + blockSize) & (blockSize - 1);
        const float* xr = lineRe[c].data() + (size_t) line * bins;
        const float* xi = lineIm[c].data() + (size_t) line * bins;
        const float* hr = spectraRe[slot][c].data() + (size_t) i * bins;
        const float* hi = spectraIm[slot][c].data() + (size_t) i * bins;
        for (int k = 0; k < bins; ++k)
        {
            accRe[(size_t) k] += xr[k] * hr[k] - xi[k] * hi[k];
            accIm[(size_t) k] += xr[k] * hi[k] + xi[k] * hr[k];
        }
    }
    constexpr int n = 2 * blockSize;
    for (int k = 0; k < bins; ++k)
    {
        work[(size_t) (2 * k)] = accRe[(size_t) k];
        work[(size_t) (2 * k + 1)] = accIm[(size_t) k];
    }
    // The products cover only the lower bins. For a real signal the upper half is the complex
    // conjugate in reverse order, so bin n - k supplies bin k.
    for (int k = bins; k < n; ++k)
    {
        work[(size_t) (2 * k)] = accRe[(size_t) (n - k)];
        work[(size_t) (2 * k + 1)] = -accIm[(size_t) (n - k)];
    }
    fft.inverseRealFull (work.data());
    auto& out = blockOut[slot][c];
    auto& t = tail[slot][c];
    for (int j = 0; j < blockSize; ++j)
    {
        // Overlap-add: the first half completes the block that starts now, and the second half
        // waits in tail for the following one.
        out[(size_t) j] = work[(size_t) j] + t[(size_t) j];
        t[(size_t) j] = work[(size_t) (j + blockSize)];
    }
}

// Runs between two blocks, and its order matters. A crossfade that has just ended swaps the slots
// first, so that the rest works on the new response. The finished input block must be transformed
// before accumulate, because partition 1 needs it for the very next sample.
void StrikeConvolver::blockStep() noexcept
{
    if (crossfadeReady)
    {
        currentSlot = 1 - currentSlot;
        partitionsActive = partitionsReady = partitionsPending;
        crossfadePending = crossfadeReady = false;
    }
    transformPartitions();

    lineIndex = (lineIndex + 1) & (blockSize - 1);
    for (int c = 0; c < 2; ++c)
    {
        std::fill (work.begin(), work.end(), 0.0f);
        std::memcpy (work.data(), inputBlock[c].data(), sizeof (float) * blockSize);
        fft.forwardRealFull (work.data());
        float* re = lineRe[c].data() + (size_t) lineIndex * bins;
        float* im = lineIm[c].data() + (size_t) lineIndex * bins;
        for (int k = 0; k < bins; ++k)
        {
            re[k] = work[(size_t) (2 * k)];
            im[k] = work[(size_t) (2 * k + 1)];
        }
    }
    const int partitions = std::min (partitionsActive, partitionsReady);
    for (int c = 0; c < 2; ++c)
        accumulate (currentSlot, c, partitions);

    // The spare slot joins only when its last partition is transformed. Its first block is
    // prepared here, the next block fades over to it, and the following blockStep swaps.
    if (crossfadePending && nextPartition >= partitionsPending)
    {
        for (int c = 0; c < 2; ++c)
            accumulate (buildSlot, c, partitionsPending);
        crossfadeReady = true;
    }
}

//==============================================================================
StrikeExciter::StrikeExciter()
{
    (void) materialTable();
    // The working buffers get their full size here, so later rebuilds allocate nothing. The random
    // generator starts from fixed values, so the choices repeat from run to run.
    for (auto& r : responses)
        r.assign (maxResponse, 0.0f);
    scratch.assign (maxResponse, 0.0f);
    for (auto& m : materialBuffers)
        m.assign (maxResponse, 0.0f);
    filtered.assign (maxResponse, 0.0f);
    random.s[0] = 0xf4f0bea39efe301eull;
    random.s[1] = 0xde5ba0998de8abd1ull;
    reset();
}

// Stops the sound but keeps the materials and the response settings. With active false, the next
// trigger chooses and builds afresh.
void StrikeExciter::reset() noexcept
{
    convolver.reset();
    active = false;
    burstPosition = 0;
    limiterEnvelope = 0.0f;
    outputPeak = 0.0f;
    quietSamples = 0;
}

// Takes the settings for the coming block and decides whether the response has to be rebuilt.
// blockLength only advances the time since the last build.
void StrikeExciter::configure (double rate, int blockLength, float tuneHz, float decaySeconds, float newColor,
                               float newExcite) noexcept
{
    const double fs = rate > 0.0 ? rate : 48000.0;
    // Squaring gives finer control at the low end, and the floor of 0.03 keeps some continuous
    // drive: 0.5 gives 0.03 + 0.97 * 0.25 = 0.27.
    excite = 0.03f + 0.97f * clamp01 (newExcite) * clamp01 (newExcite);
    // Time constants of 2 ms for the attack and 250 ms for the release.
    limiterAttack = (float) std::exp (-500.0 / fs);
    limiterRelease = (float) std::exp (-4.0 / fs);
    tune = std::isfinite (tuneHz) ? std::clamp (tuneHz, 20.0f, 20000.0f) : 220.0f;
    decay = std::isfinite (decaySeconds) ? std::clamp (decaySeconds, 0.005f, 10.0f) : 0.3f;
    color = clamp01 (newColor);
    if (fs != sampleRate)
    {
        sampleRate = fs;
        dirty = true;
    }
    // Small movements are ignored to save rebuilds: 0.4 % in tune, about 7 cents, 2 % in decay and
    // 0.002 in colour. They are measured against the built values, so slow drifts still add up and
    // trigger one.
    if (std::abs (tune / std::max (builtTune, 1.0f) - 1.0f) > 0.004f
        || std::abs (decay / std::max (builtDecay, 0.005f) - 1.0f) > 0.02f || std::abs (color - builtColor) > 0.002f)
        dirty = true;

    // A sounding response is rebuilt at most every 40 ms and not while a crossfade is pending,
    // since the convolver still reads the response buffers then. dirty stays set meanwhile, so the
    // change is made later rather than lost.
    if (dirty && ! convolver.crossfadePending
        && (materialA < 0 || (active && samplesSinceBuild >= (int) (0.04 * sampleRate))))
        rebuild();
    else
        samplesSinceBuild =
            (int) std::min<std::int64_t> ((std::int64_t) samplesSinceBuild + std::max (blockLength, 0), 1 << 30);
}

// From rest, a strike picks new materials and builds their response. While active it keeps the
// response and only restarts the burst, so repeated strikes ring into each other.
void StrikeExciter::trigger (double rate, float e) noexcept
{
    if (rate > 0.0 && rate != sampleRate)
    {
        sampleRate = rate;
        dirty = true;
    }
    const double u1 = uniform53 (random);
    const double u2 = uniform53 (random);
    if (! active)
    {
        chooseMaterials();
        // active must still be false here: rebuild passes it on to load, which then fills the
        // sounding slot directly instead of preparing a crossfade.
        rebuild();
        sustainRamp = 0.0f;
    }
    burstPosition = 0;
    active = true;
    const double ee = clamp01 (e);
    // Harder strikes last longer, with a random spread of 18 % either way. At e = 0.5 the base is
    // 3 + 54 = 57 ms, so the burst lasts about 47 to 68 ms.
    burstLength = (int) (sampleRate * (0.003 + 0.217 * ee * ee) * (0.82 + 0.36 * u1));
    if (burstLength < 5)
        burstLength = 4;
    // The attack is 0.25 ms, 12 samples at 48 kHz, but at most a third of the burst.
    burstAttack = std::max (1, std::min ((int) (sampleRate * 0.00025), burstLength / 3));
    // Bursts longer than 60 ms are turned down by the square root of the ratio to hold their
    // energy steady: 120 ms gives 0.71. A random 12 % either way varies the level.
    burstGain =
        (float) (std::min (1.0, std::sqrt (0.06 * sampleRate / std::max (burstLength, 1))) * (0.88 + 0.24 * u2));
}

// Draws a random row of a class and tries up to five times to avoid the previous one, so an
// immediate repeat is unlikely but possible.
int StrikeExciter::pick (int materialClass, int previous) noexcept
{
    int rows[strikeMaterialCount];
    int j = 0;
    for (int i = 0; i < strikeMaterialCount; ++i)
        if (materialRows[i].materialClass == materialClass)
            rows[j++] = i;
    if (j == 0)
        return 0;
    if (j == 1)
        return rows[0];
    int choice = rows[0];
    for (int attempt = 0; attempt < 5; ++attempt)
    {
        // Scales 32 random bits to 0 up to j - 1 without a division: with j = 8, a draw of
        // 0x80000000 gives 4.
        const auto r = (int) (((std::uint64_t) j * (random.next() >> 32)) >> 32);
        choice = rows[std::clamp (r, 0, j - 1)];
        if (choice != previous)
            break;
    }
    return choice;
}

// Picks from the two neighbouring classes that buildResponse blends. A colour of 0.3 doubles to
// 0.6, which means classes 0 and 1; at 1.0 only class 2 is left and both materials are the same.
void StrikeExciter::chooseMaterials() noexcept
{
    const int c = std::clamp ((int) (2.0f * color), 0, 2);
    materialA = pick (c, materialA);
    materialB = c < 2 ? pick (c + 1, materialB) : materialA;
}

// Renders both channels with the current settings and hands them to the convolver, crossfading if
// a strike is sounding. The settings used are remembered so that configure can measure later
// changes against them.
void StrikeExciter::rebuild() noexcept
{
    if (materialA < 0)
        chooseMaterials();
    // The channels are detuned by about 7 cents down and up, which widens the stereo image.
    const int left = buildResponse (tune * 0.99596244f, responses[0].data());
    const int right = buildResponse (tune * 1.004054f, responses[1].data());
    responseLength = std::max (left, right);
    for (int c = 0; c < 2; ++c)
    {
        const int own = c == 0 ? left : right;
        // The convolver takes one length for both channels, so the shorter one is cleared up to
        // it; otherwise remains of an earlier response would sound.
        std::fill (responses[c].begin() + own, responses[c].begin() + responseLength, 0.0f);
    }
    convolver.load (responses[0].data(), responses[1].data(), responseLength, active);
    builtTune = tune;
    builtDecay = decay;
    builtColor = color;
    dirty = false;
    samplesSinceBuild = 0;
}

// Resamples a stored material so that its reference frequency lands on the wanted one, and returns
// the number of samples written. A reference of 387.6 Hz played at 220 Hz gives d = 0.568; at 48
// kHz the read position then moves 0.52 stored samples per output sample.
int StrikeExciter::renderMaterial (int index, float frequency, float* out) noexcept
{
    const auto& table = materialTable();
    const auto& m = table.rows[std::clamp (index, 0, strikeMaterialCount - 1)];
    const double fs = sampleRate;
    const double d = std::clamp ((double) frequency / m.referenceHz, 1.0 / 32.0, 4.0);
    const double step = d * 44100.0 / fs;
    const int count = m.length;
    // Lower pitches stretch the material: 17640 samples at d = 0.568 become about 33800 at 48 kHz.
    // 1.36 s and the buffer size cap the result.
    const int length = std::min ({ (int) (count * fs / (44100.0 * d)), (int) (1.36 * fs), maxResponse });
    const std::int16_t* raw = table.samples.data() + m.offset;
    const int stored = std::min (count, maxResponse);
    for (int i = 0; i < stored; ++i)
        filtered[(size_t) i] = (float) raw[i] * 0x1p-15f;
    if (step > 1.02)
    {
        // Reading faster than the stored rate would fold high partials back. The cutoff sits at
        // 0.45 of the output rate, expressed in stored samples, and the two Q values form a
        // fourth-order Butterworth low-pass.
        const double w = std::min (2.0 * M_PI * 0.45 * fs / (44100.0 * d), M_PI * 0.999);
        LowPassSection s1 (w, 0.5412), s2 (w, 1.3066);
        for (int i = 0; i < stored; ++i)
            filtered[(size_t) i] = (float) s2.process (s1.process (filtered[(size_t) i]));
    }
    const auto at = [&] (long long i) { return i >= 0 && i < stored ? filtered[(size_t) i] : 0.0f; };
    for (int i = 0; i < length; ++i)
    {
        const double pos = i * step;
        const auto i0 = (long long) std::floor (pos);
        const float t = (float) (pos - (double) i0);
        // Catmull-Rom interpolation; positions outside the stored data read as 0.
        const float xm = at (i0 - 1), x0 = at (i0), x1 = at (i0 + 1), x2 = at (i0 + 2);
        out[i] =
            x0 + 0.5f * t * (x1 - xm + t * (2.0f * xm - 5.0f * x0 + 4.0f * x1 - x2 + t * (3.0f * (x0 - x1) + x2 - xm)));
    }
    return std::max (length, 0);
}

// Estimates the time in which x falls by 60 dB, by fitting a straight line to its block levels in
// dB after the loudest block. Blocks last 2.5 ms. Fewer than eight of them are too few to judge
// and give 0.05 s.
float StrikeExciter::measureDecay (const float* x, int n, double fs) noexcept
{
    int b = std::max (8, (int) (0.0025 * fs));
    if (b < 9)
        b = 8;
    const int blocks = n / b;
    if (blocks < 8)
        return 0.05f;
    double loudest = -1e300;
    int jMax = 0;
    const auto level = [&] (int j)
    {
        double sum = 0.0;
        for (int i = 0; i < b; ++i)
            sum += (double) x[j * b + i] * x[j * b + i];
        return 10.0 * std::log10 (sum / b + 1e-20);
    };
    for (int j = 0; j < blocks; ++j)
    {
        const double l = level (j);
        if (l > loudest)
        {
            loudest = l;
            jMax = j;
        }
    }
    // The fit skips 20 ms after the loudest block, where the click still dominates, and stops once
    // the level is 50 dB down.
    const int j0 = jMax + std::max (2, (int) (0.02 * fs) / b);
    int end = blocks;
    for (int j = j0; j < blocks; ++j)
        if (level (j) <= loudest - 50.0)
        {
            end = j;
            break;
        }
    // Too few blocks for a line: three times the length up to the end of the range serves as the
    // estimate.
    if (end - j0 < 4)
        return (float) std::max (0.02, end * b * 3.0 / fs);
    double st = 0, sl = 0, stt = 0, stl = 0;
    const int count = end - j0;
    for (int j = j0; j < end; ++j)
    {
        const double t = j * (double) b / fs, l = level (j);
        st += t;
        sl += l;
        stt += t * t;
        stl += t * l;
    }
    const double denominator = std::max (count * stt - st * st, 1e-12);
    const double s = (count * stl - st * sl) / denominator;
    // A slope above -1 dB per second is flat or rising, so it counts as the maximum of 10 s.
    // Otherwise -120 dB per second gives 60 / 120 = 0.5 s.
    if (s >= -1.0)
        return 10.0f;
    return (float) std::clamp (-60.0 / s, 0.02, 10.0);
}

// Renders a finished response into x, which must hold maxResponse samples, and returns its length.
// The steps build on each other: blend the materials, measure their decay, bend it to the wanted
// one, trim the end and normalise.
int StrikeExciter::buildResponse (float frequency, float* x) noexcept
{
    const double fs = sampleRate > 0.0 ? sampleRate : 48000.0;
    const float xc = 2.0f * color;
    const int k = std::clamp ((int) xc, 0, 2);
    const float blend = k == 2 ? 0.0f : clamp01 (xc - (float) k);
    int length = renderMaterial (materialA, frequency, x);
    if (blend > 0.0f && materialB != materialA && materialB >= 0)
    {
        float* other = materialBuffers[0].data();
        const int lengthB = renderMaterial (materialB, frequency, other);
        const int longer = std::max (length, lengthB);
        // Square-root gains keep the power constant over the blend, as the two materials are
        // largely uncorrelated.
        const float ga = std::sqrt (1.0f - blend), gb = std::sqrt (blend);
        for (int i = 0; i < longer; ++i)
            x[i] = ga * (i < length ? x[i] : 0.0f) + gb * (i < lengthB ? other[i] : 0.0f);
        length = longer;
    }

    const double T = measureDecay (x, length, fs);
    const double Z = decay;
    if (T > Z)
    {
        // 6.908 is ln (1000), a fall of 60 dB. The factor adds just the missing decay: with T =
        // 0.4 s and Z = 0.2 s it reaches -30 dB at 0.2 s, where the material itself is at -30 dB.
        const double rate = 6.908 * (1.0 / (fs * T) - 1.0 / (fs * Z));
        for (int n = 0; n < length; ++n)
            x[n] *= (float) std::exp (n * rate);
    }
    else if (T * 1.05 < Z)
    {
        float peak = 0.0f;
        for (int n = 0; n < length; ++n)
            peak = std::max (peak, std::abs (x[n]));
        int E = 0;
        for (int n = length - 1; n >= 0; --n)
            if (std::abs (x[n]) > 0.0003f * peak)
            {
                E = n;
                break;
            }
        const int start = (int) (0.03 * fs);
        const double rate = 6.908 * (1.0 / (fs * T) - 1.0 / (fs * Z));
        // The strike's first 30 ms stay as they are. After that the gain slows the decay, capped
        // at 7.943, or 18 dB, so that it does not lift the noise of the tail without limit.
        for (int n = start; n < length; ++n)
            x[n] *= (float) std::min (std::exp ((n - start) * rate), 7.943);
        // The stored material ends too early for a long decay, so its last stretch, up to 80 ms,
        // is repeated as overlapping grains at half-length hops. Stretches of 255 samples or fewer
        // are too short to loop and are left alone.
        const int L = std::min (E / 2, (int) (0.08 * fs));
        const int H = L / 2;
        const int maxLength = std::min ((int) (1.36 * fs), maxResponse);
        const int s0 = E - L;
        if (L > 255 && s0 >= 0)
        {
            float* g = scratch.data();
            // The grain is a Hann window over that stretch, with the measured decay divided out so
            // that repeats can be given the new one. It must be copied before the loops below fade
            // and clear x.
            for (int i = 0; i < L; ++i)
                g[i] =
                    x[s0 + i]
                    * (float) ((0.5 - 0.5 * std::cos (2.0 * M_PI * (i + 0.5) / L)) * std::exp (6.908 * i / (T * fs)));
            // This falling half matches the rising half of the first grain, and the two gains add
            // up to 1.
            for (int i = 0; i < H; ++i)
                x[s0 + i] *= (float) (0.5 + 0.5 * std::cos (2.0 * M_PI * (i + 0.5) / L));
            for (int i = s0 + H; i < maxLength; ++i)
                x[i] = 0.0f;
            int end = s0 + H;
            for (int m = 0;; ++m)
            {
                // Stops when further grains would be inaudible, below 0.0003; the check below
                // stops when the next one would no longer fit.
                if (m > 0 && std::exp (-6.908 * m * H / (Z * fs)) * 0.5 < 0.0003)
                    break;
                for (int i = 0; i < L && s0 + m * H + i < maxLength; ++i)
                    x[s0 + m * H + i] += g[i] * (float) std::exp (-6.908 * (m * H + i) / (Z * fs));
                end = std::min (maxLength, s0 + m * H + L);
                if (! ((m + 1) * H + E <= maxLength))
                    break;
            }
            length = end;
        }
    }

    float peak = 0.0f;
    for (int n = 0; n < length; ++n)
        peak = std::max (peak, std::abs (x[n]));
    int last = 0;
    for (int n = length - 1; n >= 0; --n)
        if (std::abs (x[n]) > 0.0003f * peak)
        {
            last = n;
            break;
        }
    // Drops the tail below 0.0003 of the peak, about -70 dB, since a shorter response costs fewer
    // partitions. At least 256 samples are kept, padded with zeros.
    length = std::min (length, last + 1);
    const int N = std::min (std::max (256, length), maxResponse);
    for (int n = length; n < N; ++n)
        x[n] = 0.0f;
    // Fades the last 5 ms down to exactly 0 at the final sample, so that the cut does not click.
    const int M = std::min (N / 2, (int) (0.005 * fs));
    for (int i = 0; i < M; ++i)
        x[N - 1 - i] *= (float) i / (float) M;
    // Scales the first 30 ms to an energy of 1, so strikes stay about equally loud whatever the
    // material, tune and decay. A response that is practically silent is left unscaled.
    double energy = 0.0;
    for (int n = 0; n < std::min (N, (int) (0.03 * fs)); ++n)
        energy += (double) x[n] * x[n];
    if (energy > 1e-12)
    {
        const auto g = (float) (1.0 / std::sqrt (energy));
        for (int n = 0; n < N; ++n)
            x[n] *= g;
    }
    return N;
}

// Produces one stereo sample, or zeros while inactive. The input is multiplied by a drive made of
// the burst and a steady part, then convolved, with the burst itself added on top.
StrikeExciter::Output StrikeExciter::process (float a, float b) noexcept
{
    if (! active)
        return {};
    // Fades in the steady part over the attack. It is cleared only by a strike from rest, so a
    // repeated strike does not interrupt the drive.
    sustainRamp = std::min (1.0f, sustainRamp + 1.0f / (float) std::max (burstAttack, 1));
    float e = 0.0f;
    const bool bursting = burstPosition < burstLength;
    if (bursting)
    {
        const int p = burstPosition++;
        if (p < burstAttack)
            e = (float) p / (float) burstAttack;
        else
        {
            const float q = (float) (p - burstAttack) / (float) std::max (1, burstLength - burstAttack);
            // The burst falls as a square: half way through it is at 0.25.
            e = (1.0f - q) * (1.0f - q);
        }
    }
    // excite moves the drive from almost only the burst at 0.03 to a constant drive at 1, where
    // the response resonates with the input throughout.
    const float drive = (excite * sustainRamp + (1.0f - excite) * e) * burstGain;
    const float convL = convolver.convolve (0, drive * a);
    const float convR = convolver.convolve (1, drive * b);
    float yL = a * e * burstGain + convL;
    float yR = b * e * burstGain + convR;
    const float peakNow = std::max (std::abs (yL), std::abs (yR));
    outputPeak = peakNow > outputPeak ? peakNow : outputPeak * 0.9995f;

    yL *= 0.8f;
    yR *= 0.8f;
    const float peak = std::max (std::abs (yL), std::abs (yR));
    // A peak follower, fast upwards and slow downwards. Above 0.9 both channels get the same gain,
    // which keeps the stereo balance.
    limiterEnvelope = peak + (limiterEnvelope - peak) * (limiterEnvelope < peak ? limiterAttack : limiterRelease);
    if (limiterEnvelope > 0.9f)
    {
        const float g = 0.9f / limiterEnvelope;
        yL *= g;
        yR *= g;
    }
    const auto clip = [] (float y)
    {
        const float m = std::abs (y);
        if (! (m > 0.9f))
            return y;
        // Catches peaks that pass while the limiter is still reacting. The curve leaves 0.9 with
        // slope 1 and approaches 1.0: an input of 1.0 gives 0.9 + 0.1 / 2 = 0.95.
        const float c = 0.9f + (m - 0.9f) / (1.0f + 9.999998f * (m - 0.9f));
        return y < 0.0f ? -c : c;
    };
    yL = clip (yL);
    yR = clip (yR);

    if (! bursting && burstPosition >= burstLength && outputPeak < 1e-6f
        && std::abs (drive * a) + std::abs (drive) < 1e-7f)
    {
        if (++quietSamples > responseLength + 256)
            reset();
    }
    else
        quietSamples = 0;
    return { yL, yR };
}
} // namespace granular::fx
