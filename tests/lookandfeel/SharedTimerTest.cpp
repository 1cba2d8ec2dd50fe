#include <JuceHeader.h>
#include <gtest/gtest.h>

#include "lookandfeel/SharedTimer.h"

#include <functional>
#include <memory>

using granular::SharedTimer;

namespace
{
struct Counted : SharedTimer
{
    int calls = 0;
    std::function<void()> onTick;
    void timerCallback() override
    {
        ++calls;
        if (onTick)
            onTick();
    }
};

void runMessageLoop (int milliseconds)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) milliseconds;
    while (juce::Time::getMillisecondCounter() < end)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
}
} // namespace

// The widgets' rates, on one shared tick: none is called more often than it
// asked for (a loaded machine may call any of them less often).
TEST (SharedTimer, EachTimerKeepsItsOwnRateOnOneTick)
{
    juce::ScopedJuceInitialiser_GUI gui;
    Counted fast, slow, tenHertz;
    fast.startTimer (10);
    slow.startTimer (40);
    tenHertz.startTimerHz (10);
    EXPECT_EQ (SharedTimer::runningSharedTimers(), 3);
    EXPECT_EQ (SharedTimer::sharedTickInterval(), 10);
    EXPECT_EQ (tenHertz.getTimerInterval(), 100);

    const auto start = juce::Time::getMillisecondCounterHiRes();
    runMessageLoop (600);
    const double elapsed = juce::Time::getMillisecondCounterHiRes() - start;
    for (const auto& [timer, interval] :
         { std::pair<const Counted*, double> { &fast, 10.0 }, { &slow, 40.0 }, { &tenHertz, 100.0 } })
    {
        EXPECT_GE (timer->calls, 1) << interval;
        EXPECT_LE (timer->calls, (int) ((elapsed + 5.0) / interval) + 1) << interval;
    }
    EXPECT_GT (fast.calls, slow.calls);

    fast.stopTimer();
    EXPECT_EQ (SharedTimer::sharedTickInterval(), 40);
    slow.stopTimer();
    tenHertz.stopTimer();
    EXPECT_EQ (SharedTimer::runningSharedTimers(), 0);
    EXPECT_EQ (SharedTimer::sharedTickInterval(), 0);
}

// A callback that stops itself, deletes another timer or starts a new one
// leaves the others ticking, and no timer is called after it is gone.
TEST (SharedTimer, CallbacksMayStopDeleteAndStartTimers)
{
    juce::ScopedJuceInitialiser_GUI gui;
    auto victim = std::make_unique<Counted>();
    auto late = std::make_unique<Counted>();
    Counted killer, survivor;
    killer.onTick = [&]
    {
        victim.reset();
        killer.stopTimer();
        late->startTimer (5);
    };
    victim->startTimer (5);
    survivor.startTimer (5);
    killer.startTimer (5);

    runMessageLoop (300);
    EXPECT_EQ (victim, nullptr);
    EXPECT_EQ (killer.calls, 1);
    EXPECT_FALSE (killer.isTimerRunning());
    EXPECT_GE (survivor.calls, 2);
    EXPECT_GE (late->calls, 1);
    EXPECT_EQ (SharedTimer::runningSharedTimers(), 2);

    late.reset();
    survivor.stopTimer();
    EXPECT_EQ (SharedTimer::runningSharedTimers(), 0);
}
