// Sample loading into a track: the file is read on the message thread within
// the outside-input limits, analysed off the audio thread and handed to the
// audio side through the track's published analysis pointer.
#include "processor/PluginProcessor.h"

#include "analysis/SampleAnalysis.h"
#include "engine/Track.h"
#include "platform/OutsideFiles.h"
#include "platform/OutsideText.h"
#include "state/LoopTempo.h"
#include "processor/SampleFiles.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

namespace
{
using LoadResult = GranularSynthAudioProcessor::SampleLoadResult;

constexpr const char* sampleExtensions = "wav;aif;aiff;flac;mp3;ogg";
// What a reader may read while it looks at a file's header and metadata
// (embedded pictures included) before its audio is known.
constexpr juce::int64 headerReadLimit = 64 * 1024 * 1024;

// The frames a load reads: at most 60 seconds at the file's own rate.
juce::int64 frameLimit (double rate) noexcept { return (juce::int64) (rate * granular::maximumSampleSeconds); }

// True when an uncompressed file holds fewer bytes than its header claims for
// the frames to be read; compressed formats are checked by their decoders.
bool isTruncatedPcm (const juce::AudioFormatReader& reader, const juce::File& file, juce::int64 frames)
{
    const auto format = reader.getFormatName();
    if (! (format.startsWithIgnoreCase ("WAV") || format.startsWithIgnoreCase ("AIFF")))
        return false;
    const auto bytesPerFrame = (juce::int64) reader.numChannels * (juce::int64) ((reader.bitsPerSample + 7) / 8);
    return bytesPerFrame <= 0 || frames > file.getSize() / bytesPerFrame;
}

bool startsWith (const char* bytes, size_t size, size_t at, const char* tag)
{
    const auto n = std::strlen (tag);
    return at + n <= size && std::memcmp (bytes + at, tag, n) == 0;
}

// The file begins as a file of its extension must. Without this a FLAC reader
// handed anything else searches the whole file for a frame (a 2 GB file of
// zeros takes seconds). MP3 files may start with anything and are left to
// their reader.
bool headerMatchesExtension (juce::InputStream& in, const juce::String& extension)
{
    char head[12] {};
    const auto got = (size_t) juce::jmax (0, in.read (head, (int) sizeof (head)));
    bool matches = true;
    if (extension == ".wav")
        matches = (startsWith (head, got, 0, "RIFF") || startsWith (head, got, 0, "RF64")
                   || startsWith (head, got, 0, "BW64"))
                  && startsWith (head, got, 8, "WAVE");
    else if (extension == ".aif" || extension == ".aiff")
        matches = startsWith (head, got, 0, "FORM")
                  && (startsWith (head, got, 8, "AIFF") || startsWith (head, got, 8, "AIFC"));
    else if (extension == ".ogg")
        matches = startsWith (head, got, 0, "OggS");
    else if (extension == ".flac")
    {
        matches = startsWith (head, got, 0, "fLaC");
        if (! matches && startsWith (head, got, 0, "ID3") && got >= 10)
        {
            // An ID3v2 tag (its size in four 7-bit bytes, a footer doubling its header) may come first.
            const auto* u = reinterpret_cast<const std::uint8_t*> (head);
            const juce::int64 tag =
                10
                + (((juce::int64) (u[6] & 0x7F) << 21) | ((u[7] & 0x7F) << 14) | ((u[8] & 0x7F) << 7) | (u[9] & 0x7F))
                + ((u[5] & 0x10) != 0 ? 10 : 0);
            char magic[4] {};
            matches = in.setPosition (tag) && in.read (magic, 4) == 4 && std::memcmp (magic, "fLaC", 4) == 0;
        }
    }
    return matches && in.setPosition (0);
}

// JUCE's AIFF reader makes three or four strings for every comment and marker
// that a comments or markers chunk announces, whatever the chunk holds: a file
// of a hundred bytes announcing 65,535 comments keeps the message thread for
// most of a second, and a file of a few such chunks for seconds. The program
// reads no AIFF metadata, so a file whose counts do not fit their chunks, that
// announces more entries than a sample plausibly carries, or whose chunks are
// too many to walk, is refused before the reader is made. The walk steps
// through the chunks as the reader does.
bool aiffEntriesWithinLimits (juce::InputStream& in)
{
    constexpr juce::int64 maxEntries = 4096;
    constexpr int maxChunks = 4096;
    constexpr juce::int64 entryBytes = 8; // the least a comment or a marker takes
    const auto bigEndian = [] (const std::uint8_t* b, int n)
    {
        std::uint32_t v = 0;
        for (int k = 0; k < n; ++k)
            v = (v << 8) | b[k];
        return v;
    };
    std::uint8_t head[10] {};
    if (! in.setPosition (4) || in.read (head, 4) != 4)
        return false;
    const auto fileEnd = in.getTotalLength();
    const auto formEnd = 8 + (juce::int64) (std::int32_t) bigEndian (head, 4);
    juce::int64 entries = 0;
    int chunks = 0;
    for (juce::int64 at = 12; at + 8 <= formEnd; ++chunks)
    {
        if (! in.setPosition (at) || in.read (head, 10) < 8)
            break;
        if (chunks == maxChunks)
            return false;
        const auto chunkEnd = at + 8 + (juce::int64) bigEndian (head + 4, 4);
        if (std::memcmp (head, "COMT", 4) == 0 || std::memcmp (head, "MARK", 4) == 0)
        {
            const auto count = (juce::int64) bigEndian (head + 8, 2);
            entries += count;
            if (chunkEnd > fileEnd || 2 + count * entryBytes > chunkEnd - at - 8 || entries > maxEntries)
                return false;
        }
        at = chunkEnd + (chunkEnd & 1);
    }
    return in.setPosition (0);
}

// A reader over the file whose input stops at headerReadLimit; `input` is the
// reader's stream, for the read limit of the audio.
std::unique_ptr<juce::AudioFormatReader> openSampleReader (juce::AudioFormatManager& formats, const juce::File& file,
                                                           granular::platform::OutsideFileInputStream*& input,
                                                           LoadResult& result)
{
    input = nullptr;
    const auto& path = file.getFullPathName();
    if (! granular::platform::isValidUtf8 (path))
    {
        result = LoadResult::unusableName;
        return nullptr;
    }
    if (! juce::File::isAbsolutePath (path) || ! granular::platform::isRegularFile (file))
    {
        result = LoadResult::notAFile;
        return nullptr;
    }
    if (! file.hasFileExtension (sampleExtensions))
    {
        result = LoadResult::wrongExtension;
        return nullptr;
    }
    auto stream = std::make_unique<granular::platform::OutsideFileInputStream> (file);
    if (! stream->openedOk())
    {
        result = LoadResult::notAFile;
        return nullptr;
    }
    stream->setReadLimit (headerReadLimit);
    const auto extension = file.getFileExtension().toLowerCase();
    auto* format = formats.findFormatForFileExtension (extension);
    if (format == nullptr || ! headerMatchesExtension (*stream, extension)
        || ((extension == ".aif" || extension == ".aiff") && ! aiffEntriesWithinLimits (*stream)))
    {
        result = LoadResult::notAudio;
        return nullptr;
    }
    auto* raw = stream.get();
    std::unique_ptr<juce::AudioFormatReader> reader (format->createReaderFor (stream.get(), false));
    if (reader == nullptr)
    {
        result = LoadResult::notAudio; // the stream is still ours
        return nullptr;
    }
    stream.release(); // the reader owns it now
    input = raw;
    result = LoadResult::loaded;
    return reader;
}
} // namespace

juce::String granular::describeSampleLoadResult (GranularSynthAudioProcessor::SampleLoadResult result,
                                                 const juce::File& file)
{
    if (result == LoadResult::unusableName)
        return "The file's name cannot be read as text, so it was not loaded.";
    const auto quoted = "\"" + file.getFileName() + "\"";
    switch (result)
    {
        case LoadResult::loaded: return {};
        case LoadResult::unusableName: break;
        case LoadResult::notAFile:
        {
            const auto kind = granular::platform::getFileKind (file);
            return quoted + " "
                   + (kind == granular::platform::FileKind::regular ? juce::String ("could not be opened")
                                                                    : granular::platform::describeFileKind (kind))
                   + ".";
        }
        case LoadResult::wrongExtension: return quoted + " is not a WAV, AIFF, FLAC, MP3 or Ogg file.";
        case LoadResult::notAudio: return quoted + " could not be read as audio.";
        case LoadResult::unsupportedRate: return quoted + " has a sample rate outside 1,000 to 768,000 Hz.";
        case LoadResult::noAudio: return quoted + " holds no audio.";
        case LoadResult::damaged: return quoted + " is damaged: it holds less audio than its header says.";
        case LoadResult::tooLarge: return quoted + " is too large to load.";
        case LoadResult::outOfMemory: return "There is not enough memory to load " + quoted + ".";
        case LoadResult::readFailed: return quoted + " could not be read to its end.";
        case LoadResult::analysisRefused: return quoted + " could not be analysed.";
    }
    return {};
}

bool GranularSynthAudioProcessor::loadSampleIntoTrack (const juce::File& file, int track)
{
    lastSampleLoadResult = readSampleIntoTrack (file, track);
    return lastSampleLoadResult == SampleLoadResult::loaded;
}

GranularSynthAudioProcessor::SampleLoadResult GranularSynthAudioProcessor::readSampleIntoTrack (const juce::File& file,
                                                                                                int track)
{
    const int t = juce::jlimit (0, numTracks - 1, track);
    granular::platform::OutsideFileInputStream* input = nullptr;
    SampleLoadResult result = SampleLoadResult::loaded;
    const auto reader = openSampleReader (formatManager, file, input, result);
    if (reader == nullptr)
        return result;
    const double rate = reader->sampleRate;
    if (! std::isfinite (rate) || rate < granular::minimumSourceRate || rate > granular::maximumSourceRate)
        return SampleLoadResult::unsupportedRate;
    if (reader->numChannels < 1 || reader->lengthInSamples < 4)
        return SampleLoadResult::noAudio;

    // every limit is checked before the buffer is made
    const int channels = juce::jmin ((int) reader->numChannels, granular::maximumSampleChannels);
    const juce::int64 limit = frameLimit (rate);
    const juce::int64 frames = std::min (reader->lengthInSamples, limit);
    if (frames > (juce::int64) std::numeric_limits<int>::max())
        return SampleLoadResult::tooLarge;
    if (isTruncatedPcm (*reader, file, frames))
        return SampleLoadResult::damaged;

    // Decoding the frames needs at most about their size as PCM of all the
    // file's channels; a decoder that reads far more is searching a damaged
    // file and is stopped there.
    const auto bytesPerSample = (juce::int64) juce::jmax (2, (int) (reader->bitsPerSample + 7) / 8);
    input->setReadLimit (input->getBytesRead() + 2 * frames * (juce::int64) reader->numChannels * bytesPerSample
                         + (1 << 20));

    juce::AudioBuffer<float> buffer;
    try
    {
        buffer.setSize (channels, (int) frames);
    }
    catch (const std::bad_alloc&)
    {
        return SampleLoadResult::outOfMemory;
    }
    if (! reader->read (&buffer, 0, (int) frames, 0, true, channels > 1))
        return SampleLoadResult::readFailed;
    if (input->hitReadLimit())
        return SampleLoadResult::damaged;

    auto& state = engine.track (t).analysis.state;
    if (! granular::analyseSample (state, buffer, rate, engine.preview.playing, engine.sampleRate))
        return SampleLoadResult::analysisRefused;

    setTrackMarkers (t, {});
    setTrackStyleHits (t, { -1.0f, -1.0f, -1.0f, -1.0f, -1.0f });
    shareTrackSources();
    trackSampleNames[(size_t) t] = file.getFileName();
    trackSamplePaths[(size_t) t] = file.getFullPathName();
    return SampleLoadResult::loaded;
}

bool GranularSynthAudioProcessor::loadSample (const juce::File& file, int detectTempo)
{
    if (! loadSampleIntoTrack (file, juce::jlimit (0, numTracks - 1, activeTrack.load())))
        return false;
    if (detectTempo != 1)
        return true;

    double tempo = 0.0;
    granular::platform::OutsideFileInputStream* input = nullptr;
    SampleLoadResult opened = SampleLoadResult::loaded;
    if (const auto reader = openSampleReader (formatManager, file, input, opened); reader != nullptr)
    {
        const double seconds = reader->sampleRate > 0.0 ? (double) reader->lengthInSamples / reader->sampleRate : 0.0;
        tempo = granular::state::findLoopTempo (reader->metadataValues, seconds, file.getFileName());
    }
    else
    {
        return true;
    }

    if (auto* bpm = apvts.getParameter ("bpm"); bpm != nullptr && tempo > 0.0)
    {
        bpm->beginChangeGesture();
        bpm->setValueNotifyingHost (bpm->getNormalisableRange().convertTo0to1 ((float) tempo));
        bpm->endChangeGesture();
    }
    return true;
}

void GranularSynthAudioProcessor::clearTrackSample (int track) noexcept
{
    auto& state = engine.track (juce::jlimit (0, numTracks - 1, track)).analysis.state;
    state.publishedAnalysis.store (nullptr, std::memory_order_release);
}
