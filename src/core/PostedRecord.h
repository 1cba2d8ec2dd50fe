#pragma once

#include <atomic>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace granular
{
// The engine's three-slot hand-over of a record from the message thread to the
// audio side: a state word with the slot index in bits 0..1 and the "new" bit 4,
// and one slot index kept by each side. Only the newest post reaches the reader;
// a post overwritten before the reader's next block is dropped. Neither side
// blocks or allocates.
template<typename Record>
struct PostedRecord
{
    static constexpr int newBit = 4;

    Record slots[3] {};
    std::atomic<int> state { 0 };
    int writerSlot = 1; // message thread
    int readerSlot = 2; // audio thread

    // Message thread.
    void post (const Record& record) noexcept
    {
        slots[writerSlot] = record;
        writerSlot = state.exchange (writerSlot | newBit, std::memory_order_acq_rel) & 3;
    }

    // Audio thread: copies the newest post into `out`; false when nothing new.
    bool take (Record& out) noexcept
    {
        if ((state.load (std::memory_order_acquire) & newBit) == 0)
            return false;
        readerSlot = state.exchange (readerSlot, std::memory_order_acq_rel) & 3;
        out = slots[readerSlot];
        return true;
    }
};

// The sequence-counter hand-over: the writer makes the counter odd, writes the
// record, makes it even again and then sets the state word (0 nothing new). The
// reader exchanges the state with 0 and copies; when the counter was odd or
// moved during the copy it puts the state back, by compare-exchange so that a
// newer post is never overwritten, and tries again at its next block.
template<typename Record>
struct SequencedPost
{
    static_assert (std::is_trivially_copyable_v<Record> && sizeof (Record) % 8 == 0);
    static constexpr int numWords = (int) (sizeof (Record) / 8);

    std::atomic<std::uint64_t> words[numWords] {};
    std::atomic<std::int32_t> sequence { 0 };
    std::atomic<std::int32_t> state { 0 };

    // Message thread.
    void post (const Record& record, std::int32_t newState) noexcept
    {
        std::uint64_t w[numWords];
        std::memcpy (w, &record, sizeof (Record));
        const auto s = sequence.load (std::memory_order_relaxed);
        sequence.store (s + 1, std::memory_order_relaxed);
        std::atomic_thread_fence (std::memory_order_release);
        for (int i = 0; i < numWords; ++i)
            words[i].store (w[i], std::memory_order_relaxed);
        sequence.store (s + 2, std::memory_order_release);
        state.store (newState, std::memory_order_release);
    }

    // Reader: the state taken (0: nothing new, or a torn copy to retry) and the record.
    std::int32_t take (Record& out) noexcept
    {
        const auto taken = state.exchange (0, std::memory_order_acq_rel);
        if (taken == 0)
            return 0;
        const auto before = sequence.load (std::memory_order_acquire);
        std::uint64_t w[numWords];
        for (int i = 0; i < numWords; ++i)
            w[i] = words[i].load (std::memory_order_relaxed);
        std::atomic_thread_fence (std::memory_order_acquire);
        const auto after = sequence.load (std::memory_order_relaxed);
        if ((before & 1) != 0 || before != after)
        {
            std::int32_t expected = 0;
            state.compare_exchange_strong (expected, taken, std::memory_order_acq_rel);
            return 0;
        }
        std::memcpy (&out, w, sizeof (Record));
        return taken;
    }
};

// A posted marker list: positions 0..1, ascending.
struct MarkerPost
{
    float positions[16] {};
    std::int32_t count = 0;
};

// The five style-hit positions 0..1, -1 = not placed.
struct StyleHitPost
{
    float hits[5] { -1.0f, -1.0f, -1.0f, -1.0f, -1.0f };
};

// A loop for the Random source: 32 values -1..1 and their valid flags.
struct RandomLoopPost
{
    float values[32] {};
    std::uint8_t valid[32] {};
};
} // namespace granular
