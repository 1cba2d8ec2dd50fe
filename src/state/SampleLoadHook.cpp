// The hook through which saved states and presets put a sample file into a
// track. Reading the audio and building the track's analysis belong to the
// sample loading code, which replaces the body of loadSampleIntoTrack; until
// then the hook checks the file as a load would, records it and clears the
// track's markers and style hits, as a successful load does.
#include "processor/PluginProcessor.h"

#include "engine/Track.h"

#include <cmath>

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
    if (! std::isfinite (rate) || rate < 1000.0 || rate > 768000.0 || reader->numChannels < 1
        || reader->lengthInSamples < 1)
        return false;

    setTrackMarkers (t, {});
    setTrackStyleHits (t, { -1.0f, -1.0f, -1.0f, -1.0f, -1.0f });
    trackSampleNames[(size_t) t] = file.getFileName();
    trackSamplePaths[(size_t) t] = file.getFullPathName();
    return true;
}

void GranularSynthAudioProcessor::clearTrackSample (int track) noexcept
{
    auto& state = engine.track (juce::jlimit (0, numTracks - 1, track)).analysis.state;
    state.publishedAnalysis.store (nullptr, std::memory_order_release);
}
