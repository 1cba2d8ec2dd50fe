#pragma once

#include <JuceHeader.h>

#include <atomic>
#include <cstdint>
#include <memory>

namespace granular
{
// Records the output into a stereo WAV file (a take). The audio thread hands
// each block to a threaded writer whose buffer the "Vesmar recording" thread
// drains to disk, bringing the header up to date about once a second and
// checking every write; a write the disk refuses ends the take. Stopping
// closes the file, checks it and repairs a header that claims more or less
// audio than the file holds.
class TakeRecorder
{
public:
    // What checkRecordedFile found.
    enum CheckResult
    {
        noVerdict = 0, // not a WAV file this check can read
        consistent = 1, // the data chunk holds exactly what its header claims
        repaired = 2, // the header claimed more or less; file and sizes were set to the whole frames present
        repairFailed = 3, // the header is wrong, but the file could not be rewritten
    };

    static constexpr int bitsPerSample = 24;
    static constexpr int bytesPerFrame = 2 * bitsPerSample / 8;
    // Keeps the file below the 4 GiB that a WAV header's 32-bit sizes can describe.
    static constexpr std::int64_t defaultTakeLimit = (std::int64_t) ((0xFFFFFFFFull - 65536ull) / bytesPerFrame);

    explicit TakeRecorder (std::int64_t takeLimitInSamples = defaultTakeLimit);
    // A take still open is stopped and its file deleted.
    ~TakeRecorder();

    TakeRecorder (const TakeRecorder&) = delete;
    TakeRecorder& operator= (const TakeRecorder&) = delete;

    // Message thread. A new file name inside folder for the next take.
    static juce::File makeTakeFile (const juce::File& folder);

    // Message thread. Starts writing a take into file (replacing a file of
    // that name) at sampleRate (44100 when not positive). Returns false and
    // leaves recording off when a take is already open or the file cannot be
    // created.
    bool startRecording (const juce::File& file, double sampleRate);

    // Audio thread, while isRecording(). Writes channels 0 and 1 of the
    // buffer (channel 0 twice for mono) into the take.
    void writeRecordingBlock (const juce::AudioBuffer<float>& buffer, int numSamples, int numChannels) noexcept;

    // Message thread. Closes the take and checks its file. Returns the file's
    // path when a usable take exists; a take of fewer than 4 samples is
    // deleted and gives an empty string.
    juce::String stopRecording();

    // Examines a WAV file and repairs a header that claims more audio than the
    // file holds, or less (audio after the data chunk's declared end, where no
    // further chunk follows).
    static int checkRecordedFile (const juce::File& file);

    // Stops handing blocks to the writer without closing it (the audio
    // device is being prepared); stopRecording still closes the file.
    void clearRecordingFlag() noexcept { recording.store (false); }

    bool isRecording() const noexcept { return recording.load(); }
    double getTakeSampleRate() const noexcept { return takeSampleRate.load (std::memory_order_relaxed); }
    std::int64_t getSamplesWritten() const noexcept { return samplesWritten.load (std::memory_order_relaxed); }
    // The writer refused a block (the disk fell behind); the take stopped there.
    bool hasWriteFailed() const noexcept { return writeFailed.load(); }
    // The disk refused a write of the take (full, or a file size limit); the
    // take stopped there and holds what reached the file.
    bool hasDiskWriteFailed() const noexcept { return diskFailed.load (std::memory_order_acquire); }
    // The finished file's header had to be repaired.
    bool wasRepaired() const noexcept { return repairedFlag.load(); }
    // The finished file is not a readable WAV or its header could not be
    // repaired: the take may be incomplete.
    bool hasCheckFailed() const noexcept { return checkFailed.load(); }

private:
    using Writer = juce::AudioFormatWriter::ThreadedWriter;

    std::atomic<bool> recording { false };
    std::atomic<double> takeSampleRate { 44100.0 };
    juce::TimeSliceThread recorderThread { "Vesmar recording" };
    std::unique_ptr<Writer> threadedWriter;
    std::atomic<Writer*> activeWriter { nullptr };
    juce::String takeFile;
    std::atomic<std::int64_t> samplesWritten { 0 };
    std::int64_t maxSamples = defaultTakeLimit;
    const std::int64_t takeLimit;
    std::atomic<bool> writeFailed { false };
    std::atomic<bool> repairedFlag { false };
    std::atomic<bool> checkFailed { false };
    std::atomic<bool> diskFailed { false };
    std::atomic<bool> busy { false };
};
} // namespace granular
