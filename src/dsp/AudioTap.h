#pragma once

#include <atomic>

namespace granular
{
// A single-producer, single-consumer mono ring that hands a copy of the
// output from the audio thread to one display on the message thread. One slot
// always stays empty, so a full ring holds capacity - 1 samples; samples that
// do not fit are dropped rather than overwriting what the reader has not seen.
class AudioTap
{
public:
    static constexpr int capacity = 16384;

    AudioTap() noexcept = default;
    AudioTap (const AudioTap&) = delete;
    AudioTap& operator= (const AudioTap&) = delete;

    // Audio thread. right may be null; a stereo pair is mixed to mono.
    void push (const float* left, const float* right, int numSamples) noexcept;

    // Reader thread. Copies up to maxSamples of the oldest unread samples and
    // returns how many were copied.
    int pop (float* destination, int maxSamples) noexcept;

private:
    std::atomic<int> readIndex { 0 };
    std::atomic<int> writeIndex { 0 };
    alignas (32) float data[capacity] {};
};
} // namespace granular
