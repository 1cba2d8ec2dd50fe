#pragma once

#include <JuceHeader.h>

namespace granular
{
// A timer for the window's widgets, with juce::Timer's calls. Every running
// juce::Timer costs the timer thread wake-ups of its own and the message loop
// posts of its own, which is most of what an idle window spends; these timers
// share one. It ticks at the shortest interval asked for and calls each timer
// when its own interval is due, so each keeps its rate on average (a call may
// come up to half a shared tick early or late). Message thread only.
//
// With a window to follow, the tick comes from its display's refresh instead,
// which the window's peer is woken for anyway, just before it paints what the
// timers asked to repaint; the shared juce::Timer then only checks now and
// then that refreshes still come (none come without a peer).
class SharedTimer
{
public:
    SharedTimer() = default;
    SharedTimer (const SharedTimer&) = delete;
    SharedTimer& operator= (const SharedTimer&) = delete;
    virtual ~SharedTimer();

    virtual void timerCallback() = 0;

    void startTimer (int intervalMilliseconds);
    void startTimerHz (int timesPerSecond);
    void stopTimer();
    bool isTimerRunning() const noexcept { return intervalMs > 0; }
    int getTimerInterval() const noexcept { return intervalMs; }

    // The component (the editor) whose display refresh drives the tick, or
    // nullptr; it must be cleared before the component is deleted.
    static void followVBlankOf (juce::Component* component);

    // Timers sharing the tick, and the tick's interval (0 when none runs).
    static int runningSharedTimers();
    static int sharedTickInterval();

private:
    friend class SharedTick;
    int intervalMs = 0;
    double dueMs = 0.0;
};
} // namespace granular
