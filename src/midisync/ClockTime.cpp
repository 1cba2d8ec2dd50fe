/*
 * Returns seconds from an atomically held replacement function when one is set, and from JUCE's
 * high-resolution counter otherwise.
 */
#include "midisync/ClockTime.h"

#include <JuceHeader.h>

#include <atomic>

namespace granular::clocktime
{
namespace
{
std::atomic<Source> source { nullptr };
}

double now() noexcept
{
    if (auto s = source.load (std::memory_order_acquire))
        return s();
    return juce::Time::getMillisecondCounterHiRes() * 0.001;
}

void setSource (Source s) noexcept { source.store (s, std::memory_order_release); }
} // namespace granular::clocktime
