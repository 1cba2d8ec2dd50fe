// Sample loading into a track: the file is read on the message thread within
// the outside-input limits, analysed off the audio thread and handed to the
// audio side through the track's published analysis pointer.
#include "processor/PluginProcessor.h"

#include "analysis/SampleAnalysis.h"
#include "engine/Track.h"
#include "state/LoopTempo.h"

#include <cmath>
#include <limits>

namespace
{
// The frames a load reads: at most 60 seconds at the file's own rate.
juce::int64 frameLimit(double rate) noexcept
{
    return (juce::int64) (rate * granular::maximumSampleSeconds);
}

// True when an uncompressed file holds fewer bytes than its header claims for
// the frames to be read; compressed formats are checked by their decoders.
bool isTruncatedPcm(const juce::AudioFormatReader& reader, const juce::File& file, juce::int64 frames)
{
    const auto format = reader.getFormatName();
    if (! (format.startsWithIgnoreCase("WAV") || format.startsWithIgnoreCase("AIFF")))
        return false;
    const auto bytesPerFrame = (juce::int64) reader.numChannels * (juce::int64) ((reader.bitsPerSample + 7) / 8);
    return bytesPerFrame <= 0 || frames > file.getSize() / bytesPerFrame;
}
} // namespace

bool GranularSynthAudioProcessor::loadSampleIntoTrack (const juce::File& file, int track)
{
    const int t = juce::jlimit (0, numTracks - 1, track);
    if (! juce::File::isAbsolutePath (file.getFullPathName()) || ! file.existsAsFile()
        || ! file.hasFileExtension ("wav;aif;aiff;flac;mp3;ogg"))
        return false;

    const std::unique_ptr<juce::AudioFormatReader> reader (formatManager.createReaderFor (file));
    if (reader == nullptr)
        return false;
    const double rate = reader->sampleRate;
    if (! std::isfinite (rate) || rate < granular::minimumSourceRate || rate > granular::maximumSourceRate
        || reader->numChannels < 1 || reader->lengthInSamples < 4)
        return false;

    // every limit is checked before the buffer is made
    const int channels = juce::jmin ((int) reader->numChannels, granular::maximumSampleChannels);
    const juce::int64 limit = frameLimit (rate);
    const bool truncated = reader->lengthInSamples > limit;
    const juce::int64 frames = truncated ? limit : reader->lengthInSamples;
    if (frames > (juce::int64) std::numeric_limits<int>::max() || isTruncatedPcm (*reader, file, frames))
        return false;

    juce::AudioBuffer<float> buffer;
    try
    {
        buffer.setSize (channels, (int) frames);
    }
    catch (const std::bad_alloc&)
    {
        return false;
    }
    if (! reader->read (&buffer, 0, (int) frames, 0, true, channels > 1))
        return false;

    auto& state = engine.track (t).analysis.state;
    if (! granular::analyseSample (state, buffer, rate, engine.preview.playing, engine.sampleRate))
        return false;

    setTrackMarkers (t, {});
    setTrackStyleHits (t, { -1.0f, -1.0f, -1.0f, -1.0f, -1.0f });
    shareTrackSources();
    trackSampleNames[(size_t) t] = file.getFileName();
    trackSamplePaths[(size_t) t] = file.getFullPathName();
    trackSampleRates[(size_t) t] = rate;
    trackSampleChannels[(size_t) t] = channels;
    trackSampleTruncated[(size_t) t] = truncated;
    return true;
}

bool GranularSynthAudioProcessor::loadSample (const juce::File& file, int detectTempo)
{
    if (! loadSampleIntoTrack (file, juce::jlimit (0, numTracks - 1, activeTrack.load())))
        return false;
    if (detectTempo != 1)
        return true;

    double tempo = 0.0;
    if (const std::unique_ptr<juce::AudioFormatReader> reader (formatManager.createReaderFor (file)); reader != nullptr)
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
