#pragma once

#include <atomic>

namespace granular::core
{
// Plain record fields the rendering thread publishes for the displays and the
// message thread polls: each word is written and read as a relaxed atomic, so
// a reader gets the last block's value or the one before, never a torn word,
// and neither side waits.
template<typename T>
inline void publishWord (T& word, T value) noexcept
{
    std::atomic_ref<T> (word).store (value, std::memory_order_relaxed);
}

template<typename T>
inline T readWord (const T& word) noexcept
{
    return std::atomic_ref<T> (const_cast<T&> (word)).load (std::memory_order_relaxed);
}

// A count of filled list entries that one track's render job grows while a
// job of another track, on another thread, reads the entries below it: the
// entries are written before the count is released, and a reader that
// acquires the count sees every entry below it complete.
template<typename T>
inline void releaseCount (T& count, T value) noexcept
{
    std::atomic_ref<T> (count).store (value, std::memory_order_release);
}

template<typename T>
inline T acquireCount (const T& count) noexcept
{
    return std::atomic_ref<T> (const_cast<T&> (count)).load (std::memory_order_acquire);
}
} // namespace granular::core
