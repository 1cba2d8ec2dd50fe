#include "dsp/TruePeakDetector.h"

#include "dsp/Bessel.h"

#include <algorithm>
#include <cmath>

namespace granular
{
void TruePeakDetector::prepare(double) noexcept
{
    constexpr double beta = 10.0;
    // 0.49 of the input rate, expressed in radians per sample of the 8x rate.
    constexpr double omega = 0.38484510006474965;
    const double i0Beta = dsp::besselI0(beta);

    std::array<double, numTaps> h {};
    for (int i = 0; i < numTaps; ++i)
    {
        const double c = (double) (i - 128);
        const double s = (i == 128) ? 1.0 : std::sin(c * omega) / (c * omega);
        const double w = dsp::besselI0(beta * std::sqrt(std::max(0.0, 1.0 - c * c / 16384.0))) / i0Beta;
        h[(size_t) i] = w * s;
    }

    double largestAbsSum = 1.0;
    for (int m = 1; m < numPhases; ++m)
    {
        double g = 0.0;
        for (int j = 0; j < tapsPerPhase; ++j)
            g += h[(size_t) (m + numPhases * j)];

        double absSum = 0.0;
        auto& phase = coefficients[(size_t) (m - 1)];
        for (int j = 0; j < tapsPerPhase; ++j)
        {
            phase[(size_t) j] = (float) (h[(size_t) (m + numPhases * j)] / g);
            absSum += std::abs((double) phase[(size_t) j]);
        }
        largestAbsSum = std::max(largestAbsSum, absSum);
    }
    gain = (float) (1.0001 * largestAbsSum);
    reset();
}

void TruePeakDetector::reset() noexcept
{
    history.fill(0.0f);
    writePosition = 0;
}

float TruePeakDetector::processSample(float x, float runningMax) noexcept
{
    writePosition = (writePosition == 0) ? tapsPerPhase - 1 : writePosition - 1;
    history[(size_t) writePosition] = x;
    history[(size_t) (writePosition + tapsPerPhase)] = x;

    const float* newest = history.data() + writePosition;
    const float centre = std::abs(newest[centreDelay]);

    float peak = 0.0f;
    for (int j = 0; j < tapsPerPhase; ++j)
        peak = std::max(peak, std::abs(newest[j]));

    if (runningMax >= peak * gain)
        return centre;

    float result = centre;
    for (const auto& phase : coefficients)
    {
        float y = 0.0f;
        for (int j = 0; j < tapsPerPhase; ++j)
            y += phase[(size_t) j] * newest[j];
        result = std::max(result, std::abs(y));
    }
    return result;
}
} // namespace granular
