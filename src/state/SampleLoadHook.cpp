// Sample loading into a track: the file is read on the message thread within
// the outside-input limits, analysed off the audio thread and handed to the
// audio side through the track's published analysis pointer.
#include "processor/PluginProcessor.h"

#include "analysis/SampleAnalysis.h"
#include "engine/Track.h"
#include "state/LoopTempo.h"
#include "state/SampleLoading.h"

#include <cmath>
#include <limits>

namespace
{
// The frames a load reads: at most 60 seconds at the file's own rate.
juce::int64 frameLimit(double rate) noexcept
{
    // At 44100 Hz and 60 seconds this is 2646000 frames. The rate must already be known to be
    // finite, as converting a NaN or infinity to an integer is undefined.
    return (juce::int64) (rate * granular::maximumSampleSeconds);
}

// True when an uncompressed file holds fewer bytes than its header claims for
// the frames to be read; compressed formats are checked by their decoders.
bool isTruncatedPcm(const juce::AudioFormatReader& reader, const juce::File& file, juce::int64 frames)
{
    const auto format = reader.getFormatName();
    if (! (format.startsWithIgnoreCase("WAV") || format.startsWithIgnoreCase("AIFF")))
        return false;
    // Bits are rounded up to whole bytes, so 12 bits take 2 bytes and a stereo 24-bit frame takes
    // 6.
    const auto bytesPerFrame = (juce::int64) reader.numChannels * (juce::int64) ((reader.bitsPerSample + 7) / 8);
    // A frame size of zero counts as truncated and also keeps the division from running. Dividing
    // the file size avoids the overflow that multiplying the frames could cause.
    return bytesPerFrame <= 0 || frames > file.getSize() / bytesPerFrame;
}
} // namespace

// Checks run from cheap to costly: path, extension, header, sizes, then decoding and analysis. The
// track's markers, style hits and sample details are replaced only after the analysis has
// succeeded. A refusal puts its reason in whyNot when the caller gave one.
bool GranularSynthAudioProcessor::loadSampleIntoTrack (const juce::File& file, int track, juce::String* whyNot)
{
    const auto refuse = [whyNot] (const juce::String& reason) {
        if (whyNot != nullptr)
            *whyNot = reason;
        return false;
    };
    // An out-of-range track number is moved to the nearest track and not refused.
    const int t = juce::jlimit (0, numTracks - 1, track);
    if (! juce::File::isAbsolutePath (file.getFullPathName()) || ! file.existsAsFile())
        return refuse ("the file does not exist");
    if (! file.hasFileExtension ("wav;aif;aiff;flac;mp3;ogg"))
        return refuse ("it is not a WAV, AIFF, FLAC, MP3 or Ogg Vorbis file");

    const std::unique_ptr<juce::AudioFormatReader> reader (formatManager.createReaderFor (file));
    if (reader == nullptr)
        return refuse ("its audio data cannot be decoded");
    const double rate = reader->sampleRate;
    // A NaN makes both comparisons false, so it needs the explicit finite test.
    if (! std::isfinite (rate) || rate < granular::minimumSourceRate || rate > granular::maximumSourceRate)
        return refuse (std::isfinite (rate) ? "its sample rate of " + juce::String (rate, 0, false)
                                                  + " Hz is outside 1000 to 768000 Hz"
                                            : juce::String ("its sample rate is not a number"));
    if (reader->numChannels < 1 || reader->lengthInSamples < 4)
        return refuse ("it holds no audio");

    // every limit is checked before the buffer is made
    const int channels = juce::jmin ((int) reader->numChannels, granular::maximumSampleChannels);
    const juce::int64 limit = frameLimit (rate);
    const bool truncated = reader->lengthInSamples > limit;
    const juce::int64 frames = truncated ? limit : reader->lengthInSamples;
    // The buffer and the read take int counts, so the frame count must fit before the casts below.
    if (frames > (juce::int64) std::numeric_limits<int>::max() || isTruncatedPcm (*reader, file, frames))
        return refuse ("the file is shorter than its header says");

    juce::AudioBuffer<float> buffer;
    try
    {
        // At 768000 Hz, 60 seconds are 46080000 frames, or about 184 MB per channel, so running
        // out of memory is reported as a refusal.
        buffer.setSize (channels, (int) frames);
    }
    catch (const std::bad_alloc&)
    {
        return refuse ("there is not enough memory for it");
    }
    // The last argument asks for the right channel, which is wanted only when the buffer has more
    // than one.
    if (! reader->read (&buffer, 0, (int) frames, 0, true, channels > 1))
        return refuse ("reading its audio failed");

    auto& state = engine.track (t).analysis.state;
    if (! granular::analyseSample (state, buffer, rate, engine.preview.playing, engine.sampleRate))
        return refuse ("its audio could not be analysed");

    // Markers and style hits describe the previous sample, so they go back to none; -1 is the
    // value parseStyleHits uses for no hit.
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

// Loads into the active track and, only when detectTempo is 1, sets the bpm parameter from the
// file. Once the sample is in, the result is true whether or not a tempo is found.
bool GranularSynthAudioProcessor::loadSample (const juce::File& file, int detectTempo, juce::String* whyNot)
{
    if (! loadSampleIntoTrack (file, juce::jlimit (0, numTracks - 1, activeTrack.load()), whyNot))
        return false;
    if (detectTempo != 1)
        return true;

    double tempo = 0.0;
    // The reader used for loading ended with loadSampleIntoTrack, so the file is opened again for
    // its metadata.
    if (const std::unique_ptr<juce::AudioFormatReader> reader (formatManager.createReaderFor (file)); reader != nullptr)
    {
        // This is the file's full length, even when the load was cut at the frame limit.
        const double seconds = reader->sampleRate > 0.0 ? (double) reader->lengthInSamples / reader->sampleRate : 0.0;
        tempo = granular::state::findLoopTempo (reader->metadataValues, seconds, file.getFileName());
    }
    else
    {
        return true;
    }

    // A tempo of 0 means none was found, and bpm then keeps its value.
    if (auto* bpm = apvts.getParameter ("bpm"); bpm != nullptr && tempo > 0.0)
    {
        // The gesture calls bracket the change so that the host sees one complete edit. The host
        // takes values from 0 to 1, hence the conversion through the parameter's range.
        bpm->beginChangeGesture();
        bpm->setValueNotifyingHost (bpm->getNormalisableRange().convertTo0to1 ((float) tempo));
        bpm->endChangeGesture();
    }
    return true;
}

void GranularSynthAudioProcessor::clearTrackSample (int track) noexcept
{
    auto& state = engine.track (juce::jlimit (0, numTracks - 1, track)).analysis.state;
    // Only the pointer is withdrawn; no memory is freed here. The release order makes earlier
    // writes visible to a thread that reads the null with acquire.
    state.publishedAnalysis.store (nullptr, std::memory_order_release);
}

namespace granular::state
{
// The reason continues the sentence after the colon, so the refusal texts above start in lower
// case and have no full stop.
juce::String makeSampleLoadMessage (const juce::File& file, const juce::String& reason)
{
    return "\"" + file.getFileName() + "\" could not be loaded: "
           + (reason.isNotEmpty() ? reason : juce::String ("it is not a sample this program can read"))
           + ". Nothing was changed.";
}
} // namespace granular::state
