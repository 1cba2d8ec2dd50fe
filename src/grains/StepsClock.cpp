#include "grains/StepsClock.h"

#include "analysis/StepPattern.h"

#include <algorithm>
#include <cmath>

namespace granular
{
namespace
{
bool everyFires (int every, std::int64_t n) noexcept { return every < 2 || n % every == 0; }

int tickOf (std::int64_t n) noexcept { return n < 0 ? 0 : (int) (n % maxPatternSteps); }
} // namespace

StepsClockEvent advanceStepsClock (StepsClockState& st, const StepsClockBlock& b, int s,
                                   const core::StepEvent& followedEvent, bool stepList, int stepsConsumed,
                                   float stepValue) noexcept
{
    StepsClockEvent out;
    const int every = std::max (1, b.every);
    const double spt = std::max (1.0, b.samplesPerTick);

    if (b.generation != st.generation)
    {
        st.generation = b.generation;
        st.eventCounter = 0;
        st.lastIndex = -1;
        st.lastStart = st.lastPosition = -1.0;
        out.generationChanged = true;
    }

    int subMode = -1;
    if (b.steps)
        subMode = ! (b.stepLength > 0.0) ? (stepList ? 3 : 0) : (b.gridMode == 2 ? 2 : 1);
    if (subMode != st.subMode)
    {
        st.subModeChanged = st.subMode >= 0 && subMode >= 0;
        st.subMode = subMode;
    }
    st.sinceEvent += 1.0;

    double o = 0.0;
    if (b.hits)
    {
        const float level = followedEvent.level;
        if (level > 0.0f || (level < 0.0f && b.ghosts))
        {
            if (everyFires (every, st.eventCounter))
            {
                out.level = std::abs (level);
                st.stepCounter += 1;
                st.currentTick = followedEvent.step;
                o = b.ghosts ? followedEvent.interval : followedEvent.intervalNoGhosts;
                // every 2..8: the distance to the N-th next event, when the table knows it
                if (every >= 2 && every <= 8 && b.intervals != nullptr)
                {
                    const float d = b.intervals->distance (followedEvent.eventIndex, every, b.ghosts);
                    if (d >= 1.0f)
                        o = d;
                }
            }
            st.eventCounter += 1;
        }
    }
    else if (subMode == 0)
    {
        const double t = s / spt + b.tickPosition;
        const auto n = (std::int64_t) std::floor (t + 1e-9);
        const double f = t - (double) n;
        if (st.lastIndex >= 0 || f < 1.0 / spt)
        {
            if (n > st.lastIndex)
            {
                st.lastIndex = n;
                if (n >= 0 && everyFires (every, n))
                {
                    out.level = 1.0f;
                    st.stepCounter += 1;
                    st.currentTick = tickOf (n);
                    o = every * spt;
                }
            }
        }
        else
            st.lastIndex = n; // the first sample falls inside a tick
    }
    else if (subMode == 3)
    {
        const auto n = (std::int64_t) std::floor (s / spt + b.tickPosition + 1e-9);
        st.lastIndex = n;
        if (stepsConsumed > 0)
        {
            if (everyFires (every, st.eventCounter))
            {
                out.level = 1.0f;
                st.stepCounter += 1;
                st.currentTick = tickOf (n);
                o = stepValue >= 1.0f ? every * (double) stepValue : 0.0;
            }
            st.eventCounter += 1;
        }
    }
    else if (subMode == 1 || subMode == 2)
    {
        if (b.gridMode != st.gridModeSeen)
        {
            st.gridModeSeen = b.gridMode;
            st.lastStart = st.lastPosition = -1.0;
        }
        const double L = b.stepLength;
        const double x = b.positionBase + b.positionIncrement * s;
        const double q = x / L;
        const auto n = (std::int64_t) std::floor (q + 1e-9);
        const double start = (double) n * L;
        const bool jumped = st.lastPosition >= 0.0 && start > st.lastPosition + 1e-9 * L && x - start < 0.5 * L;
        st.lastPosition = x;
        if ((q - (double) n < b.positionIncrement / L || jumped) && st.lastStart + 1e-6 * L < start)
        {
            st.lastStart = start;
            if (n >= 0 && everyFires (every, n))
            {
                out.level = 1.0f;
                st.stepCounter += 1;
                st.currentTick = (int) ((std::int64_t) std::floor (4.0 * start + 1e-6) % maxPatternSteps);
                o = b.positionIncrement > 0.0 ? every * L / b.positionIncrement : 0.0;
            }
        }
        st.lastIndex = (std::int64_t) std::floor (s / spt + b.tickPosition + 1e-9);
    }

    if (out.level > 0.0f && b.steps && ! b.hits)
    {
        double c = spt;
        if (subMode == 1 || subMode == 2)
            c = b.stepLength / std::max (1e-12, b.positionIncrement);
        else if (subMode == 3)
            c = o / std::max (1, every);
        const double a = c * std::max (1, every);
        if (st.subModeChanged)
        {
            st.subModeChanged = false;
            const bool bothSet = a > 0.0 && st.lastInterval > 0.0;
            const double span = bothSet ? std::min (a, st.lastInterval) : std::max (a, st.lastInterval);
            if (0.5 * span > st.sinceEvent)
            {
                out.level = 0.0f;
                st.stepCounter -= 1;
            }
        }
        if (out.level > 0.0f)
        {
            st.sinceEvent = 0.0;
            st.lastInterval = a;
        }
    }

    if (out.level > 0.0f)
    {
        out.tick = st.currentTick;
        out.interval = o;
        if (o >= 1.0)
        {
            out.burstSpacing = b.stepsGrains >= 2 ? o / b.stepsGrains : 0.0;
            st.smoothedStepLength =
                st.smoothedStepLength > 0.0 ? st.smoothedStepLength + 0.25 * (o - st.smoothedStepLength) : o;
        }
    }
    return out;
}
} // namespace granular
