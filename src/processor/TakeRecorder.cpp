#include "processor/TakeRecorder.h"

#include "platform/CheckedFileWriter.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace granular
{
namespace
{
std::uint32_t readLE32 (const std::uint8_t* p) noexcept
{
    return (std::uint32_t) p[0] | ((std::uint32_t) p[1] << 8) | ((std::uint32_t) p[2] << 16)
           | ((std::uint32_t) p[3] << 24);
}

int readLE16 (const std::uint8_t* p) noexcept { return (int) p[0] | ((int) p[1] << 8); }

bool hasId (const std::uint8_t* p, const char* id) noexcept
{
    return std::equal (p, p + 4, reinterpret_cast<const std::uint8_t*> (id));
}

bool putLE32 (int fd, off_t at, std::uint32_t value) noexcept
{
    const std::uint8_t bytes[4] = { (std::uint8_t) value, (std::uint8_t) (value >> 8), (std::uint8_t) (value >> 16),
                                    (std::uint8_t) (value >> 24) };
    ssize_t n;
    do
        n = ::pwrite (fd, bytes, 4, at);
    while (n < 0 && errno == EINTR);
    return n == 4;
}

// Cuts (or keeps) the file at newSize and rewrites the RIFF and data chunk
// sizes; every step checked, the result synced to disk.
bool rewriteSizes (const juce::File& file, std::int64_t newSize, std::int64_t dataSizeOffset, std::uint32_t dataSize)
{
    const int fd = ::open (file.getFullPathName().toRawUTF8(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return false;
    bool ok = ::ftruncate (fd, (off_t) newSize) == 0 && putLE32 (fd, 4, (std::uint32_t) (newSize - 8))
              && putLE32 (fd, (off_t) dataSizeOffset, dataSize) && ::fsync (fd) == 0;
    ok = ::close (fd) == 0 && ok;
    return ok && file.getSize() == newSize;
}

// A chunk header that fits in the file: four printable characters and a size
// within what is left.
bool looksLikeChunk (const juce::File& file, std::int64_t at, std::int64_t size)
{
    if (at < 0 || at + 8 > size)
        return false;
    std::uint8_t header[8] {};
    juce::FileInputStream in (file);
    if (! in.openedOk() || ! in.setPosition (at) || in.read (header, 8) != 8)
        return false;
    for (int i = 0; i < 4; ++i)
        if (header[i] < 0x20 || header[i] > 0x7E)
            return false;
    return (std::int64_t) readLE32 (header + 4) <= size - at - 8;
}
} // namespace

TakeRecorder::TakeRecorder (std::int64_t takeLimitInSamples)
    : maxSamples (std::max<std::int64_t> (1, takeLimitInSamples))
    , takeLimit (std::max<std::int64_t> (1, takeLimitInSamples))
{
}

TakeRecorder::~TakeRecorder()
{
    if (recording.load() || threadedWriter != nullptr)
    {
        const auto path = stopRecording();
        if (path.isNotEmpty())
            juce::File (path).deleteFile();
    }
    recorderThread.stopThread (2000);
}

juce::File TakeRecorder::makeTakeFile (const juce::File& folder)
{
    return folder.getNonexistentChildFile ("Vesmar take", ".wav", false);
}

bool TakeRecorder::startRecording (const juce::File& file, double sampleRate)
{
    if (recording.load() || threadedWriter != nullptr)
        return false;

    const double rate = sampleRate > 0.0 ? sampleRate : 44100.0;

    if (file.getFullPathName().isEmpty() || file.isDirectory())
        return false;
    if (! file.getParentDirectory().createDirectory())
        return false;
    if (file.existsAsFile() && ! file.deleteFile())
        return false;

    // Every write of the take is checked: a full disk raises diskFailed, which
    // ends the take and is reported, instead of passing unseen.
    diskFailed.store (false);
    auto stream =
        std::make_unique<platform::CheckedFileStream> (file, platform::CheckedFileStream::Mode::replace, &diskFailed);
    if (! stream->openedOk())
    {
        stream.reset();
        file.deleteFile();
        return false;
    }

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), rate, 2, bitsPerSample, {}, 0));
    if (writer == nullptr)
    {
        stream.reset();
        file.deleteFile();
        return false;
    }
    stream.release(); // the writer owns it now

    // About three seconds of audio, so a slow disk does not refuse blocks.
    const int bufferSamples = std::max (65536, (int) std::min (rate * 3.0, 8.0e6));
    auto threaded = std::make_unique<Writer> (writer.release(), recorderThread, bufferSamples);
    // The recording thread rewrites the header about once a second, so a take
    // cut off by a crash or a kill still says how much audio it holds.
    threaded->setFlushInterval ((int) std::clamp (rate, 1000.0, 1.0e6));
    if (! recorderThread.isThreadRunning())
        recorderThread.startThread();

    takeSampleRate.store (rate);
    samplesWritten.store (0);
    maxSamples = takeLimit;
    writeFailed.store (false);
    repairedFlag.store (false);
    checkFailed.store (false);
    takeFile = file.getFullPathName();
    threadedWriter = std::move (threaded);
    activeWriter.store (threadedWriter.get());
    recording.store (true);
    return true;
}

void TakeRecorder::writeRecordingBlock (const juce::AudioBuffer<float>& buffer, int numSamples,
                                        int numChannels) noexcept
{
    if (numSamples <= 0)
        return;

    busy.exchange (true);

    if (auto* writer = activeWriter.load())
    {
        if (repairedFlag.load() || diskFailed.load (std::memory_order_acquire))
        {
            // The disk refused what the recording thread wrote: the take ends
            // here, and what reached the file is kept.
            recording.store (false);
        }
        else
        {
            const std::int64_t written = samplesWritten.load (std::memory_order_relaxed);
            const std::int64_t left = maxSamples - written;
            if (left < 1)
            {
                recording.store (false);
            }
            else
            {
                const int n = (int) std::min<std::int64_t> (std::min (numSamples, buffer.getNumSamples()), left);
                const int channels = std::min (buffer.getNumChannels(), numChannels);
                if (channels > 0 && n > 0)
                {
                    const float* pointers[2] = { buffer.getReadPointer (0),
                                                 buffer.getReadPointer (channels > 1 ? 1 : 0) };
                    if (writer->write (pointers, n))
                    {
                        samplesWritten.store (written + n, std::memory_order_relaxed);
                    }
                    else
                    {
                        writeFailed.store (true);
                        recording.store (false);
                    }
                }
                if (samplesWritten.load (std::memory_order_relaxed) >= maxSamples)
                    recording.store (false);
            }
        }
    }

    busy.exchange (false);
}

juce::String TakeRecorder::stopRecording()
{
    recording.store (false);
    activeWriter.exchange (nullptr);
    while (busy.load())
        std::this_thread::yield();

    // Deleting the writer flushes what is buffered and finalises the header.
    threadedWriter.reset();

    if (takeFile.isNotEmpty())
    {
        const juce::File file (takeFile);
        // A take that is about to be deleted needs no verdict.
        if (file.existsAsFile() && samplesWritten.load() >= 4)
        {
            const int verdict = checkRecordedFile (file);
            if (verdict == repaired)
                repairedFlag.store (true);
            else if (verdict != consistent)
                checkFailed.store (true);
        }
    }

    const juce::String path = takeFile;
    takeFile = {};

    if (path.isEmpty())
        return {};
    const juce::File file (path);
    if (! file.existsAsFile())
        return {};
    if (samplesWritten.load() < 4)
    {
        file.deleteFile();
        return {};
    }
    return path;
}

int TakeRecorder::checkRecordedFile (const juce::File& file)
{
    const std::int64_t size = file.getSize();
    if (size <= 43 || ! file.existsAsFile())
        return noVerdict;
    // The 32-bit RIFF size cannot describe anything larger.
    if (size - 8 > (std::int64_t) 0xFFFFFFFFu)
        return noVerdict;

    const int toRead = (int) std::min<std::int64_t> (size, 65536);
    std::vector<std::uint8_t> bytes ((size_t) toRead);
    {
        juce::FileInputStream in (file);
        if (! in.openedOk() || in.read (bytes.data(), toRead) != toRead)
            return noVerdict;
    }

    if (toRead < 20 || ! hasId (bytes.data(), "RIFF") || ! hasId (bytes.data() + 8, "WAVE"))
        return noVerdict;

    int blockAlign = 0;
    std::int64_t offset = 12;
    while (offset + 8 <= toRead)
    {
        const std::uint8_t* chunk = bytes.data() + offset;
        const std::uint32_t chunkSize = readLE32 (chunk + 4);

        if (hasId (chunk, "fmt "))
        {
            if (offset + 22 <= toRead)
                blockAlign = readLE16 (chunk + 20);
        }
        else if (hasId (chunk, "data"))
        {
            if (blockAlign <= 0)
                return noVerdict;
            const std::int64_t present = size - (offset + 8);
            if (present == (std::int64_t) chunkSize)
                return consistent;
            if (present > (std::int64_t) chunkSize)
            {
                // More follows the data than the header admits: another chunk
                // after the data, or audio written after the header was last
                // brought up to date (a take whose writing was cut off).
                const std::int64_t end = offset + 8 + (std::int64_t) chunkSize + (chunkSize & 1u);
                if (end == size || looksLikeChunk (file, end, size))
                    return consistent;
            }

            const std::int64_t cut = present % blockAlign;
            const std::int64_t kept = present - cut;
            if (kept > (std::int64_t) 0xFFFFFFFFu)
                return noVerdict;
            const bool ok = rewriteSizes (file, size - cut, offset + 4, (std::uint32_t) kept);
            return ok ? repaired : repairFailed;
        }

        offset += 8 + (std::int64_t) chunkSize + (chunkSize & 1u);
    }
    return noVerdict;
}
} // namespace granular
