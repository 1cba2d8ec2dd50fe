/*
 * Builds the 1025-entry Hann table and derives gains that bring another window's RMS or mean to
 * that of Hann. The gain functions divide a reference, computed once from a fresh Hann table, by
 * the same measure of the given table.
 */
#include "grains/WindowTables.h"

#include "dsp/WindowShapes.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace granular
{
float* fillHannTable (float* destination) noexcept
{
    float table[kWindowTableSize];
    for (int i = 0; i < kWindowTableSize; ++i)
    {
        // 0x1p-10f is 1 / 1024, so entry 512 falls on the peak and entry 1024 on phase 1.
        const float x = std::clamp ((float) i * 0x1p-10f, 0.0f, 1.0f);
        table[i] = 0.5f - 0.5f * std::cos (6.2831855f * x);
    }
    std::memcpy (destination, table, sizeof (table));
    return destination;
}

double windowRms (const float* table) noexcept
{
    double sum = 0.0;
    for (int i = 0; i < kWindowTableSize; ++i)
        sum += (double) table[i] * (double) table[i];
    // The factor is 1 / 1025, the entry count with both ends.
    return std::sqrt (sum * 0.000975609756097561);
}

double windowMean (const float* table) noexcept
{
    double sum = 0.0;
    for (int i = 0; i < kWindowTableSize; ++i)
        sum += (double) table[i];
    return sum / (double) kWindowTableSize;
}

namespace
{
struct HannReference
{
    double rms;
    double mean;
};

const HannReference& hannReference()
{
    static const HannReference reference = []
    {
        float table[kWindowTableSize];
        fillHannTable (table);
        return HannReference { windowRms (table), windowMean (table) };
    }();
    return reference;
}
} // namespace

float windowRmsGain (const float* table) noexcept
{
    const double hann = hannReference().rms;
    const double r = windowRms (table);
    // A nearly silent table gets gain 1 instead of a huge one; an all-ones table gets about 0.61.
    return r > 1e-6 ? (float) (hann / r) : 1.0f;
}

float windowMeanGain (const float* table) noexcept
{
    const double hann = hannReference().mean;
    const double m = windowMean (table);
    return m > 1e-6 ? (float) (hann / m) : 1.0f;
}
} // namespace granular
