#include "lookandfeel/SharedTimer.h"

#include <algorithm>
#include <memory>
#include <vector>

namespace granular
{
class SharedTick final : private juce::Timer
{
public:
    static SharedTick* find() { return holder().get(); }

    static SharedTick& get()
    {
        auto& h = holder();
        if (h == nullptr)
            h.reset (new SharedTick());
        return *h;
    }

    void add (SharedTimer& t)
    {
        if (std::find (timers.begin(), timers.end(), &t) == timers.end())
            timers.push_back (&t);
        retune();
    }

    // A timer stopped or deleted mid-tick leaves a hole, filled once the tick
    // is over, so the loop over the timers never skips or repeats one.
    void remove (SharedTimer& t)
    {
        const auto found = std::find (timers.begin(), timers.end(), &t);
        if (found == timers.end())
            return;
        *found = nullptr;
        holes = true;
        if (depth == 0)
            tidy();
        else
            retune();
    }

    int count() const { return (int) std::count_if (timers.begin(), timers.end(), [] (auto* t) { return t != nullptr; }); }
    int interval() const { return tickMs; }

private:
    SharedTick() = default;

    static std::unique_ptr<SharedTick>& holder()
    {
        static std::unique_ptr<SharedTick> h;
        return h;
    }

    void retune()
    {
        int shortest = 0;
        for (auto* t : timers)
            if (t != nullptr && (shortest == 0 || t->intervalMs < shortest))
                shortest = t->intervalMs;
        if (shortest == tickMs)
            return;
        tickMs = shortest;
        if (shortest > 0)
            startTimer (shortest);
        else
            stopTimer();
    }

    // Deletes the tick when no timer is left: the last line to run here.
    void tidy()
    {
        if (holes)
        {
            timers.erase (std::remove (timers.begin(), timers.end(), nullptr), timers.end());
            holes = false;
        }
        retune();
        if (timers.empty())
            holder().reset();
    }

    void timerCallback() override
    {
        const double now = juce::Time::getMillisecondCounterHiRes();
        const double slack = 0.5 * (double) tickMs;
        ++depth;
        // Timers started by a callback join in at the next tick.
        const size_t n = timers.size();
        for (size_t i = 0; i < n; ++i)
        {
            auto* t = timers[i];
            if (t == nullptr || now < t->dueMs - slack)
                continue;
            const double period = (double) t->intervalMs;
            t->dueMs += period;
            // A stall (a modal loop, a long paint) is not made up in a burst.
            if (t->dueMs - slack <= now)
                t->dueMs = now + period;
            t->timerCallback();
        }
        if (--depth == 0)
            tidy();
    }

    std::vector<SharedTimer*> timers;
    int tickMs = 0;
    int depth = 0;
    bool holes = false;
};

SharedTimer::~SharedTimer() { stopTimer(); }

void SharedTimer::startTimer (int intervalMilliseconds)
{
    intervalMs = juce::jmax (1, intervalMilliseconds);
    dueMs = juce::Time::getMillisecondCounterHiRes() + (double) intervalMs;
    SharedTick::get().add (*this);
}

void SharedTimer::startTimerHz (int timesPerSecond)
{
    if (timesPerSecond > 0)
        startTimer (1000 / timesPerSecond);
    else
        stopTimer();
}

void SharedTimer::stopTimer()
{
    if (intervalMs == 0)
        return;
    intervalMs = 0;
    if (auto* tick = SharedTick::find())
        tick->remove (*this);
}

int SharedTimer::runningSharedTimers()
{
    auto* tick = SharedTick::find();
    return tick != nullptr ? tick->count() : 0;
}

int SharedTimer::sharedTickInterval()
{
    auto* tick = SharedTick::find();
    return tick != nullptr ? tick->interval() : 0;
}
} // namespace granular
