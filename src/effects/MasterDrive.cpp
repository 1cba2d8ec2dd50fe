/*
 * Adds a correction, worked out at four times the rate, to a stereo signal delayed by 16 samples.
 * Each process call pushes one sample pair into the dry ring and the up-samplers, then splits on
 * the drive amount. Above 0 the correction is a tanh saturation and the sum runs through the
 * shelf; otherwise it is a soft ceiling, computed only while an over may sit in the filter window.
 * design sets the rate and prepare clears the signal state, so both belong before the first
 * process call.
 */
#include "effects/MasterDrive.h"

#include "dsp/Silence.h"

#include <algorithm>
#include <cmath>

namespace granular::fx
{
float MasterDrive::ceilingTerm (float P) noexcept
{
    if (! isFiniteFloat (P))
        return -1.0f; // Z = 0
    if (P <= overLevel)
        return 0.0f;
    // The two constants multiply to 1, so the curve leaves the threshold at slope 1 without a kink
    // and levels off near 7.96. For P = 8, Z is about 6.56 and the result about -0.18.
    const float Z = overLevel + 5.9670315f * std::tanh ((P - overLevel) * 0.16758752f);
    return Z / P - 1.0f;
}

void MasterDrive::design (double fs)
{
    sampleRate = fs > 0.0 ? fs : 48000.0;
    for (auto& f : fir)
        f.design();
    // Equals no positive drive amount, so the shelf counts as undesigned for the new rate.
    designedDrive = -1.0f;
}

void MasterDrive::prepare() noexcept
{
    for (auto& f : fir)
        f.clearHistories();
    for (auto& ring : dryDelay)
        std::fill (std::begin (ring), std::end (ring), 0.0f);
    dryIndex = 0;
    for (auto& s : postShelf)
        s.s1 = s.s2 = 0.0f;
    running = false;
    lastDrive = 0.0f;
    flushCount = 0;
    overCountdown = 0;
}

void MasterDrive::designShelf (float x) noexcept
{
    // high shelf at slope 1, -4 dB per unit of drive
    const double A = std::pow (10.0, -x / 10.0);
    const double A2 = A * A;
    // Keeps the corner below half the rate: 3600 Hz at a rate of 8000.
    const double f = std::min (4000.0, 0.45 * sampleRate);
    const double w = 2.0 * 3.141592653589793 * f / sampleRate;
    const double c = std::cos (w);
    const double s = std::sqrt (A) * std::sin (w);
    const double r = (A - 1.0) * c;
    constexpr double sqrt2 = 1.414213562373095;
    const double a0 = A + 1.0 - r + sqrt2 * s;
    for (auto& shelf : postShelf)
    {
        shelf.b0 = static_cast<float> (A * (A + 1.0 + r + sqrt2 * s) / a0);
        shelf.b1 = static_cast<float> (-2.0 * ((A2 - A) + (A2 + A) * c) / a0);
        shelf.b2 = static_cast<float> (A * (A + 1.0 + r - sqrt2 * s) / a0);
        shelf.a1 = static_cast<float> (2.0 * ((A - 1.0) - (A + 1.0) * c) / a0);
        shelf.a2 = static_cast<float> ((A + 1.0 - r - sqrt2 * s) / a0);
    }
    designedDrive = x;
}

float MasterDrive::pushDry (int channel, float x) noexcept
{
    // written now at dryIndex; the slot after it was written 16 samples ago
    dryDelay[channel][dryIndex] = x;
    return dryDelay[channel][dryIndex + 1 >= dryLength ? 0 : dryIndex + 1];
}

bool MasterDrive::restsOnSilence() const noexcept
{
    if (overCountdown != 0 || flushCount < 17)
        return false;
    for (int c = 0; c < 2; ++c)
        if (! allPositiveZero (dryDelay[c], dryLength)
            || ! allPositiveZero (fir[c].upHistory, 2 * OversamplingFir::phaseLength))
            return false;
    return true;
}

void MasterDrive::passSilence (int count) noexcept
{
    if (count <= 0)
        return;
    running = false;
    lastDrive = 0.0f;
    // The caller must have seen restsOnSilence hold: with only zeros in the ring, moving the
    // position equals writing more of them. From 15, five samples lead to 20 % 17 = 3.
    dryIndex = (dryIndex + count) % dryLength;
    for (auto& f : fir)
    {
        // push steps its index down by one
        f.upIndex = ((f.upIndex - count) % OversamplingFir::phaseLength + OversamplingFir::phaseLength)
                    % OversamplingFir::phaseLength;
    }
}

void MasterDrive::process (float& left, float& right, float x) noexcept
{
    float* io[2] = { &left, &right };
    float u[2][4];
    float delayed[2];
    bool over = false;
    for (int c = 0; c < 2; ++c)
    {
        delayed[c] = pushDry (c, *io[c]);
        fir[c].push (*io[c]);
        // the window's largest input times the gain bound, input by input
        over = over || std::abs (*io[c]) * fir[0].worstCaseGain > overLevel;
    }
    dryIndex = dryIndex + 1 >= dryLength ? 0 : dryIndex + 1;
    // An over makes the count last phaseLength samples, its own included, which is how long that
    // input stays in the window.
    overCountdown = over ? OversamplingFir::phaseLength : std::max (0, overCountdown - 1);
    // The sub-samples are worked out only where they are used.
    const auto upsample = [&]
    {
        for (int c = 0; c < 2; ++c)
            fir[c].subSamples (u[c]);
    };

    if (x > 0.0f)
    {
        upsample();
        if (! running)
        {
            running = true;
            for (auto& s : postShelf)
                s.s1 = s.s2 = 0.0f;
            designShelf (x);
            lastDrive = -1.0f;
        }
        if (x != lastDrive)
        {
            const float b = std::min (x, 1.0f);
            // At x = 1 the pre-gain is 10 and the makeup 0.24, so quiet input rises by 2.4 and the
            // tanh tops out at 0.48. Beyond 1 only the shelf still changes.
            preGain = 1.0f + 9.0f * b * b * std::sqrt (b);
            makeup = std::pow (preGain, -0.62f);
            wet = x >= 0.05f ? 1.0f : 20.0f * x;
            lastDrive = x;
            if (x != designedDrive)
                designShelf (x);
        }

        float s[2][4];
        for (int j = 0; j < 4; ++j)
        {
            const float P = std::max (std::abs (u[0][j]), std::abs (u[1][j]));
            // The negated test also lets a NaN peak through to ceilingTerm.
            const float term = wet < 1.0f && ! (P <= overLevel) ? ceilingTerm (P) : 0.0f;
            for (int c = 0; c < 2; ++c)
            {
                // u is subtracted because the delayed dry signal is added back in full after
                // down-sampling. This needs the dry delay to match that of the filters.
                s[c][j] = wet * (2.0f * makeup * std::tanh (preGain * u[c][j] * 0.5f) - u[c][j]);
                s[c][j] += (1.0f - wet) * term * u[c][j];
            }
        }
        for (int c = 0; c < 2; ++c)
            *io[c] = postShelf[c].process (fir[c].downsample (s[c]) + delayed[c]);
        return;
    }

    running = false;
    lastDrive = 0.0f;

    if (overCountdown > 0)
    {
        flushCount = 0;
        upsample();
        float s[2][4];
        for (int j = 0; j < 4; ++j)
        {
            const float term = ceilingTerm (std::max (std::abs (u[0][j]), std::abs (u[1][j])));
            for (int c = 0; c < 2; ++c)
                s[c][j] = term * u[c][j];
        }
        for (int c = 0; c < 2; ++c)
            *io[c] = fir[c].downsample (s[c]) + delayed[c];
    }
    else if (flushCount < 17)
    {
        // Zeros push the last ceiling corrections out of the down-samplers, so their tail is not
        // cut off.
        ++flushCount;
        const float zeros[4] = {};
        for (int c = 0; c < 2; ++c)
            *io[c] = fir[c].downsample (zeros) + delayed[c];
    }
    else
    {
        left = delayed[0];
        right = delayed[1];
    }
}
} // namespace granular::fx
