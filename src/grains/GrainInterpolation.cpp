/*
 * Builds a shared table of windowed-sinc coefficients and reads audio samples through it. The fill
 * runs once, under a once flag, and the table is only read after that. For a read near a level's
 * edge, gatherSincTaps first collects 24 samples into a buffer, which an interpolator then weighs
 * with a row blended between two phases.
 */
#include "grains/GrainInterpolation.h"

#include "dsp/Bessel.h"

#include <cmath>
#include <mutex>

namespace granular
{
namespace
{
// A row is 192 bytes and its difference half starts at byte 96, both multiples of 16, so the
// aligned SSE loads in sincInterpolate24 hold for each row.
alignas (64) float sincTable[kSincTableFloats];
std::once_flag sincTableOnce;

constexpr double kPi = 3.14159265358979323846;

void fillSincTable()
{
    const double bessel9 = dsp::besselI0 (9.0);
    // One row more than is stored: phase 127 needs the difference to phase 128, a whole sample on.
    double rows[kSincPhases + 1][kSincTaps];
    float stored[kSincPhases + 1][kSincTaps];

    for (int block = 0; block < kSincCutoffs; ++block)
    {
        const double cutoff = std::pow (2.0, -block / 16.0);
        for (int j = 0; j <= kSincPhases; ++j)
        {
            double sum = 0.0;
            for (int k = 0; k < kSincTaps; ++k)
            {
                const double x = (double) (k - kSincCentreTap) - (double) j / 128.0;
                // At x = 0 the quotient would be 0/0; its limit is the cutoff.
                const double s = std::abs (x) >= 1e-12 ? std::sin (kPi * cutoff * x) / (kPi * x) : cutoff;
                double w = 0.0;
                if (std::abs (x / 12.0) < 1.0)
                {
                    // I0(9 sqrt(1 - (x/12)^2)) summed in terms of x
                    const double r = 1.0 - x * x / 144.0;
                    double term = 1.0, total = 1.0;
                    for (int l = 1; l < 64; ++l)
                    {
                        const double f = 4.5 / l;
                        term *= f * f * r;
                        total += term;
                        if (term < 1e-17 * total)
                            break;
                    }
                    w = total / bessel9;
                }
                rows[j][k] = s * w;
                sum += rows[j][k];
            }
            // Dividing by the sum gives each row unit gain for a constant level, whatever the
            // phase or cutoff.
            for (int k = 0; k < kSincTaps; ++k)
                stored[j][k] = (float) (rows[j][k] / sum);
        }

        float* out = sincTable + block * kSincBlockFloats;
        for (int j = 0; j < kSincPhases; ++j)
        {
            float* row = out + j * kSincRowFloats;
            for (int k = 0; k < kSincTaps; ++k)
            {
                row[k] = stored[j][k];
                row[kSincTaps + k] = stored[j + 1][k] - stored[j][k];
            }
        }
    }
}
} // namespace

void buildSincTable() { std::call_once (sincTableOnce, fillSincTable); }

const float* getSincTable()
{
    buildSincTable();
    return sincTable;
}

float sincInterpolate24Scalar (const float* block, const float* taps, float t) noexcept
{
    float u;
    const float* row = sincRow (block, t, u);
    float acc[8];
    for (int lane = 0; lane < 8; ++lane)
    {
        acc[lane] = (row[lane] + u * row[kSincTaps + lane]) * taps[lane];
        for (int b = 1; b < 3; ++b)
        {
            const int k = 8 * b + lane;
            acc[lane] = acc[lane] + (row[k] + u * row[kSincTaps + k]) * taps[k];
        }
    }
    float four[4];
    for (int lane = 0; lane < 4; ++lane)
        four[lane] = acc[lane] + acc[lane + 4];
    // Float sums depend on order, so regrouping these would break the bit match with the SSE fold.
    const float two0 = four[0] + four[2];
    const float two1 = four[1] + four[3];
    return two0 + two1;
}

// n must be at least 1.
void gatherSincTaps (const float* data, int n, int i, bool wrap, float* out) noexcept
{
    for (int k = 0; k < kSincTaps; ++k)
    {
        int j = i + k - kSincCentreTap;
        if (wrap)
        {
            // One turn only: with n = 5, tap -11 becomes -6, and the modulo below brings it to 4.
            j = wrapTap (j, n);
            // a level shorter than the kernel needs more than one turn
            if (j < 0 || j >= n)
                j = ((j % n) + n) % n;
        }
        else
        {
            j = clampTap (j, n);
        }
        out[k] = data[j];
    }
}
} // namespace granular
