#include "processor/TakeRecorder.h"

#include <algorithm>
#include <thread>
#include <vector>

namespace granular
{
namespace
{
std::uint32_t readLE32(const std::uint8_t* p) noexcept
{
    return (std::uint32_t) p[0] | ((std::uint32_t) p[1] << 8) | ((std::uint32_t) p[2] << 16) | ((std::uint32_t) p[3] << 24);
}

int readLE16(const std::uint8_t* p) noexcept
{
    return (int) p[0] | ((int) p[1] << 8);
}

bool hasId(const std::uint8_t* p, const char* id) noexcept
{
    return std::equal(p, p + 4, reinterpret_cast<const std::uint8_t*>(id));
}

// Cuts the file to newSize and rewrites the RIFF and data chunk sizes.
bool rewriteSizes(const juce::File& file, std::int64_t newSize, std::int64_t dataSizeOffset, std::uint32_t dataSize)
{
    juce::FileOutputStream out(file, 16384);
    if (! out.openedOk())
        return false;
    if (! out.setPosition(newSize) || out.truncate().failed())
        return false;
    if (! out.setPosition(4) || ! out.writeInt((int) (std::uint32_t) (newSize - 8)))
        return false;
    if (! out.setPosition(dataSizeOffset) || ! out.writeInt((int) dataSize))
        return false;
    out.flush();
    return out.getStatus().wasOk() && file.getSize() == newSize;
}
} // namespace

TakeRecorder::TakeRecorder(std::int64_t takeLimitInSamples)
    : maxSamples(std::max<std::int64_t>(1, takeLimitInSamples)),
      takeLimit(std::max<std::int64_t>(1, takeLimitInSamples))
{
}

TakeRecorder::~TakeRecorder()
{
    if (recording.load() || threadedWriter != nullptr)
    {
        const auto path = stopRecording();
        if (path.isNotEmpty())
            juce::File(path).deleteFile();
    }
    recorderThread.stopThread(2000);
}

juce::File TakeRecorder::makeTakeFile(const juce::File& folder)
{
    return folder.getNonexistentChildFile("Vesmar take", ".wav", false);
}

bool TakeRecorder::startRecording(const juce::File& file, double sampleRate)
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

    auto stream = std::make_unique<juce::FileOutputStream>(file);
    if (! stream->openedOk())
    {
        stream.reset();
        file.deleteFile();
        return false;
    }

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer(
        wav.createWriterFor(stream.get(), rate, 2, bitsPerSample, {}, 0));
    if (writer == nullptr)
    {
        stream.reset();
        file.deleteFile();
        return false;
    }
    stream.release(); // the writer owns it now

    // About three seconds of audio, so a slow disk does not refuse blocks.
    const int bufferSamples = std::max(65536, (int) std::min(rate * 3.0, 8.0e6));
    auto threaded = std::make_unique<Writer>(writer.release(), recorderThread, bufferSamples);
    if (! recorderThread.isThreadRunning())
        recorderThread.startThread();

    takeSampleRate.store(rate);
    samplesWritten.store(0);
    maxSamples = takeLimit;
    writeFailed.store(false);
    repairedFlag.store(false);
    checkFailed.store(false);
    takeFile = file.getFullPathName();
    threadedWriter = std::move(threaded);
    activeWriter.store(threadedWriter.get());
    recording.store(true);
    return true;
}

void TakeRecorder::writeRecordingBlock(const juce::AudioBuffer<float>& buffer, int numSamples, int numChannels) noexcept
{
    if (numSamples <= 0)
        return;

    busy.exchange(true);

    if (auto* writer = activeWriter.load())
    {
        if (repairedFlag.load())
        {
            recording.store(false);
        }
        else
        {
            const std::int64_t written = samplesWritten.load(std::memory_order_relaxed);
            const std::int64_t left = maxSamples - written;
            if (left < 1)
            {
                recording.store(false);
            }
            else
            {
                const int n = (int) std::min<std::int64_t>(std::min(numSamples, buffer.getNumSamples()), left);
                const int channels = std::min(buffer.getNumChannels(), numChannels);
                if (channels > 0 && n > 0)
                {
                    const float* pointers[2] = { buffer.getReadPointer(0),
                                                 buffer.getReadPointer(channels > 1 ? 1 : 0) };
                    if (writer->write(pointers, n))
                    {
                        samplesWritten.store(written + n, std::memory_order_relaxed);
                    }
                    else
                    {
                        writeFailed.store(true);
                        recording.store(false);
                    }
                }
                if (samplesWritten.load(std::memory_order_relaxed) >= maxSamples)
                    recording.store(false);
            }
        }
    }

    busy.exchange(false);
}

juce::String TakeRecorder::stopRecording()
{
    recording.store(false);
    activeWriter.exchange(nullptr);
    while (busy.load())
        std::this_thread::yield();

    // Deleting the writer flushes what is buffered and finalises the header.
    threadedWriter.reset();

    if (takeFile.isNotEmpty())
    {
        const juce::File file(takeFile);
        // A take that is about to be deleted needs no verdict.
        if (file.existsAsFile() && samplesWritten.load() >= 4)
        {
            const int verdict = checkRecordedFile(file);
            if (verdict == repaired)
                repairedFlag.store(true);
            else if (verdict != consistent)
                checkFailed.store(true);
        }
    }

    const juce::String path = takeFile;
    takeFile = {};

    if (path.isEmpty())
        return {};
    const juce::File file(path);
    if (! file.existsAsFile())
        return {};
    if (samplesWritten.load() < 4)
    {
        file.deleteFile();
        return {};
    }
    return path;
}

int TakeRecorder::checkRecordedFile(const juce::File& file)
{
    const std::int64_t size = file.getSize();
    if (size <= 43 || ! file.existsAsFile())
        return noVerdict;
    // The 32-bit RIFF size cannot describe anything larger.
    if (size - 8 > (std::int64_t) 0xFFFFFFFFu)
        return noVerdict;

    const int toRead = (int) std::min<std::int64_t>(size, 65536);
    std::vector<std::uint8_t> bytes((size_t) toRead);
    {
        juce::FileInputStream in(file);
        if (! in.openedOk() || in.read(bytes.data(), toRead) != toRead)
            return noVerdict;
    }

    if (toRead < 20 || ! hasId(bytes.data(), "RIFF") || ! hasId(bytes.data() + 8, "WAVE"))
        return noVerdict;

    int blockAlign = 0;
    std::int64_t offset = 12;
    while (offset + 8 <= toRead)
    {
        const std::uint8_t* chunk = bytes.data() + offset;
        const std::uint32_t chunkSize = readLE32(chunk + 4);

        if (hasId(chunk, "fmt "))
        {
            if (offset + 22 <= toRead)
                blockAlign = readLE16(chunk + 20);
        }
        else if (hasId(chunk, "data"))
        {
            if (blockAlign <= 0)
                return noVerdict;
            const std::int64_t present = size - (offset + 8);
            if (present >= (std::int64_t) chunkSize)
                return consistent;

            const std::int64_t cut = present % blockAlign;
            const bool ok = rewriteSizes(file, size - cut, offset + 4, (std::uint32_t) (present - cut));
            return ok ? repaired : repairFailed;
        }

        offset += 8 + (std::int64_t) chunkSize + (chunkSize & 1u);
    }
    return noVerdict;
}
} // namespace granular
