/*
 * Keeps time for a track's freeze events: clears the schedule, walks the pattern from one marked
 * step to the next, and turns steps into sample intervals. A step with a negative markerRef is a
 * rest, and the walk passes over it. upcomingFreezeGrid chains nextMarkedStep, freezeStepsAdvanced
 * and freezeStepInterval to look ahead without touching the schedule. The remaining functions
 * limit grain counts, carry a position over to a new tempo ratio, sway intervals and draw replays;
 * what must survive between events lives in the schedule, the clock or a caller's reference.
 */
#include "grains/FreezeScheduling.h"
#include "core/DisplayWords.h"

#include <algorithm>
#include <cmath>

namespace granular
{
void resetFreezeSchedule (TrackFreezeSchedule& s) noexcept
{
    for (auto& v : s.voices)
        v = core::FreezeVoiceState {};
    s.clock = core::FreezeClock {};
    s.lastEvent = core::FreezeEventInfo {};
    s.eventIntervalTable = EventIntervalTable {};
    s.overlapEstimate = 0.0f;
    // Clearing the flag is enough, because scheduleFreezeRepeats fills the other slot fields again
    // whenever it activates one.
    for (auto& voice : s.repeats)
        for (auto& slot : voice)
            slot.active = false;
    for (auto& d : s.delayed)
        d.pending = false;
    std::fill (std::begin (s.scheduled), std::end (s.scheduled), false);
    for (auto& m : s.memory)
        std::fill (std::begin (m.valid), std::end (m.valid), (uint8_t) 0);
    s.history.head = 0;
    s.history.count = 0;
    std::fill (std::begin (s.lastStart), std::end (s.lastStart), -1.0);
    std::fill (std::begin (s.repeatCounter), std::end (s.repeatCounter), 0);
    s.carriedFraction = 0.0;
    s.carriedSamples = 0.0;
    core::publishWord (s.publishedStep, (int32_t) -1);
    // With -1 here, an event time of zero or more cannot match a decision left over from before
    // the reset.
    s.replayDecisionTime = -1;
    s.replayedEventTime = -1;
    s.replayedEntryTime = -1;
    s.replayLevelMemory[0] = s.replayLevelMemory[1] = 0.0f;
    for (auto& c : s.overlap)
        c.valid = false;
    s.replayDecision = false;
}

// Lighter than resetFreezeSchedule: repeats, delayed grains, history and replay state stay as they
// are, so grains already queued still come due. In exchange it also rewinds the position and
// cursor of the memories, which the full reset leaves alone.
void restartFreezeRhythm (TrackFreezeSchedule& s) noexcept
{
    for (auto& v : s.voices)
        v = core::FreezeVoiceState {};
    s.clock = core::FreezeClock {};
    s.lastEvent = core::FreezeEventInfo {};
    for (auto& m : s.memory)
    {
        std::fill (std::begin (m.position), std::end (m.position), 0.0f);
        std::fill (std::begin (m.cursor), std::end (m.cursor), (int32_t) -1);
        std::fill (std::begin (m.valid), std::end (m.valid), (uint8_t) 0);
    }
    s.carriedFraction = 0.0;
    s.carriedSamples = 0.0;
    core::publishWord (s.publishedStep, (int32_t) -1);
}

// Rate times length in seconds is the mean number of overlapping grains, and one is added to its
// floor: 20 grains a second of 120 ms give 2.4, so 3. The result stays within 1 to 16, and
// non-finite input gives 1.
int freezeVoiceGrainCap (float grainRate, float grainSizeMs) noexcept
{
    const double product = std::isfinite (grainRate) && std::isfinite (grainSizeMs)
                               ? std::max (0.0, (double) grainRate * (double) grainSizeMs * 0.001)
                               : 0.0;
    return (int) std::min (16.0, std::floor (std::min (product, 1.0e6)) + 1.0);
}

int freezeGrainCap (int gatedVoices, float grainRate, float grainSizeMs, int maxGrains) noexcept
{
    const int voices = std::max (1, gatedVoices);
    return std::min (std::max (0, maxGrains), voices * freezeVoiceGrainCap (grainRate, grainSizeMs));
}

double freezeStepTime (const core::FreezePattern& p, int step, double tick) noexcept
{
    if (step < 0 || step >= p.stepCount)
        return 0.0;
    return p.markerRef[step] < 0 ? (double) step * tick : p.time[step];
}

// Returns current when no other step is marked, even if current itself is a rest, so a caller has
// to check markerRef on the result.
int nextMarkedStep (const core::FreezePattern& p, int current) noexcept
{
    const int n = p.stepCount;
    if (n < 2 || current < 0 || current >= n)
        return current;
    for (int k = 1; k < n; ++k)
    {
        const int s = (current + k) % n;
        if (p.markerRef[s] >= 0)
            return s;
    }
    return current;
}

double freezeStepInterval (const core::FreezePattern& p, int current, int next, double tick,
                           double patternLength) noexcept
{
    const double L = patternLength;
    if (! (L > 0.0))
        return 0.0;
    if (next == current)
        return L;
    // Adding L before the modulo carries the interval over the pattern end: from 14000 to 2000
    // with L = 16000 gives 4000. Two different steps at the same time give 0 here and count as a
    // whole pattern, so the walk cannot stall.
    const double d = std::fmod (freezeStepTime (p, next, tick) - freezeStepTime (p, current, tick) + L, L);
    return d > 0.0 ? d : L;
}

int skipRestSteps (const core::FreezePattern& p, int step) noexcept
{
    const int n = p.stepCount;
    if (n <= 0)
        return 0;
    // The double modulo also wraps negative steps: -1 of 16 becomes 15. If the whole pattern is
    // rests, the loop goes round once and ends on this same step.
    int s = ((step % n) + n) % n;
    for (int k = 0; k < n && p.markerRef[s] < 0; ++k)
        s = (s + 1) % n;
    return s;
}

int freezeStepsAdvanced (int current, int next, int n) noexcept
{
    if (n <= 0)
        return 0;
    if (next == current)
        return n;
    return ((next - current) % n + n) % n;
}

void advanceFreezeClock (core::FreezeClock& clock, int tick) noexcept
{
    if (clock.running && clock.lastTick >= 0)
    {
        // Only a fall of more than half a cycle counts as a wrap; a smaller step backwards leaves
        // the cycle count alone.
        if (tick < clock.lastTick - freezeCycleTicks / 2)
            ++clock.cycles;
    }
    else
        clock.cycles = 0;
    clock.lastTick = tick;
    clock.running = true;
}

FreezeRescale rescaleFreezePosition (double ratio, int step, int n, int tick) noexcept
{
    FreezeRescale r;
    if (n > 0 && step >= 0)
    {
        // The small epsilon keeps a product that lands just under a whole number from being
        // floored one too low. With ratio 2, step 10 of 16 goes to 20 and wraps to 4.
        const double scaled = std::floor (ratio * step + 1.0e-6);
        r.step = (int) (((int64_t) scaled % n + n) % n);
    }
    else
        r.step = step;
    const double t = ratio * tick;
    const double whole = std::floor (t + 1.0e-6);
    r.tick = (int) (((int64_t) whole % freezeCycleTicks + freezeCycleTicks) % freezeCycleTicks);
    // The epsilon can lift whole slightly above t, hence the floor at zero.
    r.fraction = std::max (0.0, t - whole);
    return r;
}

double swayFreezeInterval (double interval, double sway, double u, double& swayOffset) noexcept
{
    if (sway > 0.0)
    {
        // swayOffset is how far the last event sits off the grid, and it is paid back before the
        // new shift is added, so sway does not accumulate. With interval 1000, sway 1 and u = 1
        // the result is 1250 and the offset 250; u = -1 next gives 500 and -250. A debt above half
        // an interval is paid in parts. The interval must not be negative, or the clamp bounds
        // cross.
        const double owed = std::clamp (swayOffset, -interval / 2.0, interval / 2.0);
        const double d = interval * sway * u * 0.25;
        swayOffset = swayOffset - owed + d;
        return std::max (1.0, interval - owed + d);
    }
    const double paid = std::max (1.0, interval - swayOffset);
    swayOffset = 0.0;
    return paid;
}

// Fills four groups of eight times: the first event on a tick divisible by each divisor, the same
// for events with accent 0, the next eight events, and the next eight with accent 0. Entries not
// found stay at -1. The walk ends after 16 pattern lengths, as some divisors may never be met.
void upcomingFreezeGrid (const core::FreezePattern& p, int current, int tickPosition, double tick, double L,
                         double out[32]) noexcept
{
    static constexpr int divisors[8] = { 2, 3, 4, 5, 6, 7, 8, 16 };
    std::fill (out, out + 32, -1.0);
    const int n = p.stepCount;
    if (n <= 0 || current < 0 || current >= n)
        return;
    int filled = 0, events = 0, mains = 0;
    int event = current;
    int64_t walked = 0;
    double time = 0.0;
    const int64_t limit = 16 * (int64_t) n;
    bool first = true;
    while (filled < 32)
    {
        const int following = nextMarkedStep (p, event);
        walked += freezeStepsAdvanced (event, following, n);
        if (! first) // times count from the next event
            time += freezeStepInterval (p, event, following, tick, L);
        first = false;
        event = following;
        // A rest here means nextMarkedStep found no marked step at all.
        if (walked > limit || p.markerRef[event] < 0)
            break;
        const int at = (int) ((tickPosition + walked) % freezeCycleTicks);
        const bool main = p.accent[event] == 0;
        for (int k = 0; k < 8; ++k)
        {
            if (at % divisors[k] != 0)
                continue;
            if (out[k] < 0.0)
            {
                out[k] = time;
                ++filled;
            }
            if (main && out[8 + k] < 0.0)
            {
                out[8 + k] = time;
                ++filled;
            }
        }
        if (events < 8)
        {
            out[16 + events++] = time;
            ++filled;
        }
        if (main && mains < 8)
        {
            out[24 + mains++] = time;
            ++filled;
        }
    }
}

float freezeReplayChance (float a) noexcept
{
    return std::isfinite (a) && a >= 0.0f ? std::min (a, 1.0f) * 0.9f : 0.0f;
}

// Calls with the same pattern event time share one draw, so they agree and the generator advances
// once. Other calls draw afresh. When a precondition fails, neither the generator nor the counters
// move.
bool drawFreezeReplay (TrackFreezeSchedule& s, float amount, bool active, bool ready, int ringLength, bool patternEvent,
                       int64_t eventTime, XorShift128Plus& generator) noexcept
{
    const float p = freezeReplayChance (amount);
    if (! (p > 0.0f) || ! active || ! ready || ringLength <= 1024)
        return false;
    if (patternEvent)
    {
        if (s.replayDecisionTime == eventTime)
            return s.replayDecision;
        s.replayDecisionTime = eventTime;
        s.replayDecision = p > generator.nextFloat();
        ++s.replayDecisions;
        s.replayPasses += s.replayDecision ? 1 : 0;
        return s.replayDecision;
    }
    ++s.replayDecisions;
    const bool pass = p > generator.nextFloat();
    s.replayPasses += pass ? 1 : 0;
    return pass;
}

// Mirrors the bits of n behind the binary point: 0, 1, 2, 3 give 0, 0.5, 0.25, 0.75. Successive
// values spread evenly over 0 to 1 however many are taken, which runFreezeVoiceSchedule uses to
// place repeats.
double vanDerCorput (uint32_t n) noexcept
{
    double v = 0.0, base = 0.5;
    while (n != 0)
    {
        if ((n & 1u) != 0)
            v += base;
        base *= 0.5;
        n >>= 1;
    }
    return v;
}
} // namespace granular
