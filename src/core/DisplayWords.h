#pragma once

#include <atomic>

namespace granular::core
{
// Plain record fields the rendering thread publishes for the displays and the
// message thread polls: each word is written and read as a relaxed atomic, so
// a reader gets the last block's value or the one before, never a torn word,
// and neither side waits.
template <typename T>
inline void publishWord (T& word, T value) noexcept
{
    std::atomic_ref<T> (word).store (value, std::memory_order_relaxed);
}

template <typename T>
inline T readWord (const T& word) noexcept
{
    return std::atomic_ref<T> (const_cast<T&> (word)).load (std::memory_order_relaxed);
}
} // namespace granular::core
