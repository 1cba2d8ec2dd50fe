/*
 * Moves samples through the ring without locks: push alone advances writeIndex and pop alone
 * advances readIndex, and each loads the other's index with acquire before touching data.
 */
#include "dsp/AudioTap.h"

#include <algorithm>

namespace granular
{
void AudioTap::push (const float* left, const float* right, int numSamples) noexcept
{
    if (left == nullptr || numSamples <= 0)
        return;

    const int write = writeIndex.load (std::memory_order_relaxed);
    const int read = readIndex.load (std::memory_order_acquire);
    // Equal indexes mean an empty ring: with both at 10, free is 16384 and at most 16383 samples
    // are accepted, so a full ring never looks empty.
    const int free = read - write + (write >= read ? capacity : 0);
    const int n = std::min (numSamples, free - 1);
    if (n <= 0)
        return;

    const int first = std::min (n, capacity - write);
    if (right != nullptr)
    {
        for (int i = 0; i < first; ++i)
            data[write + i] = (left[i] + right[i]) * 0.5f;
        for (int i = first; i < n; ++i)
            data[i - first] = (left[i] + right[i]) * 0.5f;
    }
    else
    {
        std::copy (left, left + first, data + write);
        std::copy (left + first, left + n, data);
    }

    // The index moves after the samples are written; its release half pairs with the acquire load
    // in pop, so the reader sees complete data.
    writeIndex.exchange ((write + n) % capacity, std::memory_order_acq_rel);
}

int AudioTap::pop (float* destination, int maxSamples) noexcept
{
    if (destination == nullptr || maxSamples <= 0)
        return 0;

    const int read = readIndex.load (std::memory_order_relaxed);
    const int write = writeIndex.load (std::memory_order_acquire);
    const int ready = write - read + (write < read ? capacity : 0);
    const int n = std::min (maxSamples, ready);
    if (n <= 0)
        return 0;

    const int first = std::min (n, capacity - read);
    std::copy (data + read, data + read + first, destination);
    std::copy (data, data + (n - first), destination + first);

    readIndex.exchange ((read + n) % capacity, std::memory_order_acq_rel);
    return n;
}

} // namespace granular
