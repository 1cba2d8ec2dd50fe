#pragma once

#include <cmath>

namespace granular::fx
{
// sin and cos of a phase that moves on by a fixed step every sample, made by
// rotating the last pair instead of calling std::sin and std::cos. The owner
// keeps its own phase exactly as before and hands it in each sample; the pair
// is taken afresh from that phase every `reseedInterval` samples, whenever
// the step changes and after `invalidate` (call it whenever the phase jumps),
// so the rotation's rounding never builds up: the values stay within about
// 1e-14 of std::sin (phase) and std::cos (phase).
class PhaseRotator
{
public:
    static constexpr int reseedInterval = 64;

    struct Pair
    {
        double sin = 0.0;
        double cos = 1.0;
    };

    // The pair at `phase`, which must be the phase of the previous call plus
    // `step` (less whole turns) unless the rotator was invalidated.
    Pair next (double phase, double step) noexcept
    {
        if (countdown > 0 && step == lastStep)
        {
            const double s = pair.sin * stepCos + pair.cos * stepSin;
            pair.cos = pair.cos * stepCos - pair.sin * stepSin;
            pair.sin = s;
            --countdown;
            return pair;
        }
        if (! (step == lastStep))
        {
            lastStep = step;
            stepSin = std::sin (step);
            stepCos = std::cos (step);
        }
        pair = { std::sin (phase), std::cos (phase) };
        countdown = reseedInterval - 1;
        return pair;
    }

    void invalidate() noexcept { countdown = 0; }

private:
    Pair pair;
    double lastStep = 0.0;
    double stepSin = 0.0;
    double stepCos = 1.0;
    int countdown = 0;
};
} // namespace granular::fx
