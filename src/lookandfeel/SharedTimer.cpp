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
        {
            h.reset (new SharedTick());
            h->follow (followed());
        }
        return *h;
    }

    static juce::Component*& followed()
    {
        static juce::Component* c = nullptr;
        return c;
    }

    void follow (juce::Component* c)
    {
        vblank = c != nullptr ? juce::VBlankAttachment (c, [this] { onVBlank(); }) : juce::VBlankAttachment();
        if (c == nullptr && fromVBlank)
        {
            fromVBlank = false;
            if (tickMs > 0)
                startTimer (tickMs);
        }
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

    void release() { holder().reset(); }

    int count() const
    {
        return (int) std::count_if (timers.begin(), timers.end(), [] (auto* t) { return t != nullptr; });
    }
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
        if (shortest <= 0)
        {
            stopTimer();
            fromVBlank = false;
        }
        else if (! fromVBlank)
            startTimer (shortest);
    }

    // Refreshes drive the tick from the first one on; the timer falls back in
    // when they stop (the window closed, or it lost its peer). Refreshes stop
    // only with the peer, when nothing is on screen to keep up to date, so the
    // watch looks seldom: each look wakes the timer thread and the message
    // loop of an idle window.
    static constexpr int watchMs = 1000;

    void onVBlank()
    {
        const double now = juce::Time::getMillisecondCounterHiRes();
        if (lastVBlankMs > 0.0)
            vblankMs = juce::jlimit (1.0, 50.0, now - lastVBlankMs);
        lastVBlankMs = now;
        if (! fromVBlank && tickMs > 0)
        {
            fromVBlank = true;
            startTimer (watchMs);
        }
        tick (now, 0.5 * juce::jmin (vblankMs, (double) tickMs));
    }

    // Deletes the tick when no timer is left and no window is followed (a
    // refresh callback must not delete what it runs in): the last line to
    // run here.
    void tidy()
    {
        if (holes)
        {
            timers.erase (std::remove (timers.begin(), timers.end(), nullptr), timers.end());
            holes = false;
        }
        retune();
        if (timers.empty() && followed() == nullptr)
            holder().reset();
    }

    void timerCallback() override
    {
        const double now = juce::Time::getMillisecondCounterHiRes();
        if (fromVBlank)
        {
            if (now - lastVBlankMs < (double) watchMs)
                return;
            fromVBlank = false;
            startTimer (tickMs);
        }
        tick (now, 0.5 * (double) tickMs);
    }

    void tick (double now, double slack)
    {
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
    juce::VBlankAttachment vblank;
    double lastVBlankMs = 0.0, vblankMs = 16.0;
    bool fromVBlank = false;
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

void SharedTimer::followVBlankOf (juce::Component* component)
{
    SharedTick::followed() = component;
    if (auto* tick = SharedTick::find())
    {
        tick->follow (component);
        if (component == nullptr && SharedTimer::runningSharedTimers() == 0)
            tick->release();
    }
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
