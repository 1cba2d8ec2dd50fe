#include "grains/GrainJobRecords.h"

#include <cmath>

namespace granular
{
namespace
{
template <typename T>
void sizePlane(std::vector<T>& plane, std::size_t n, const T& value = T {})
{
    plane.assign(n, value);
}
} // namespace

void core::VoiceBuses::resize(int length)
{
    size = std::max(1, length);
    const auto n = (std::size_t) size;
    for (auto* plane : { &mainLeft, &mainRight, &glitchLeft, &glitchRight, &freezeLeft, &freezeRight,
                         &freezeDrivenLeft, &freezeDrivenRight, &freezeSendALeft, &freezeSendARight,
                         &freezeSendBLeft, &freezeSendBRight, &freezeSendCLeft, &freezeSendCRight, &discardLeft,
                         &discardRight, &otherEnergy, &matchedNormEnergy, &matchedSourceLevel, &allEnergy,
                         &otherLeft, &otherRight, &allLeft, &allRight })
        sizePlane(*plane, n);
    sizePlane(buses, (std::size_t) (2 * grainBusCount) * n);
    sizePlane(levelProbe, n);
    sizePlane(probeMarks, n);
    sizePlane(statMarks, n);
    sizePlane(splitIndices, n);
    sizePlane(otherCount, n);
    sizePlane(matchedCount, n);
    sizePlane(controls, n);
    const auto plan = (std::size_t) gainPlanLength();
    sizePlane(trackGainPlan, plan, 1.0f);
    sizePlane(freezeGainPlan, plan, 1.0f);
    sizePlane(busGainPlan, (std::size_t) grainBusCount * plan, 1.0f);
    beginChunk(0, 0);
}

void core::VoiceBuses::beginChunk(int start, int end) noexcept
{
    chunkStart = std::clamp(start, 0, size);
    chunkEnd = std::clamp(end, chunkStart, size);
    renderedUpTo = chunkStart;
    mainWritten = false;
    freezeWritten = false;
    sendsWritten = false;
    statMarked = false;
}

void advanceGrainFades(GrainFadeList& fades) noexcept
{
    int i = 0;
    while (i < fades.count)
    {
        GrainFade& f = fades.entries[i];
        bool done = f.grain == nullptr || ! f.grain->active;
        if (! done)
        {
            f.remaining -= 1;
            if (f.remaining > 0)
                f.grain->amplitude = (float) f.remaining * f.startGain / (float) std::max(1, f.total);
            else
                done = true;
        }
        if (done)
        {
            if (f.grain != nullptr)
                f.grain->stop();
            fades.entries[i] = fades.entries[fades.count - 1];
            fades.entries[fades.count - 1] = GrainFade {};
            fades.count -= 1;
            continue; // the moved entry is examined at the same index
        }
        ++i;
    }
}

void insertActiveGrainIndex(std::uint16_t* list, std::int32_t& count, std::uint16_t index) noexcept
{
    int lo = 0, hi = count;
    while (lo < hi)
    {
        const int mid = (lo + hi) / 2;
        if (list[mid] < index)
            lo = mid + 1;
        else
            hi = mid;
    }
    if (lo < count && list[lo] == index)
        return;
    for (int k = count; k > lo; --k)
        list[k] = list[k - 1];
    list[lo] = index;
    count += 1;
}

double liveBufferPosition(double x, int writeHead, int length, double lag) noexcept
{
    if (length <= 0)
        return 0.0;
    const double f = std::fmod(std::abs(x), 2.0);
    double u = f > 1.0 ? 2.0 - f : f;
    if (! std::isfinite(u))
        u = 0.0;
    const double L = (double) length;
    double p = std::clamp(L * u - (std::isfinite(lag) ? lag : 0.0), 0.0, L - 1.0) + (double) writeHead;
    p = std::fmod(p, L);
    if (p < 0.0)
        p += L;
    return p;
}
} // namespace granular
