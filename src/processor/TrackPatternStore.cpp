// The pattern store and the pattern strings of the processor: markers, style
// hits and step sequences with their posts to the engine, and the nine text
// fields that states and presets carry.
#include "processor/PluginProcessor.h"

#include "harmony/ChordCode.h"
#include "state/PatternStrings.h"
#include "state/TrackPosts.h"

#include <algorithm>
#include <cmath>

namespace
{
// A track number outside the range lands on the nearest end, so -1 becomes 0 and numTracks becomes
// numTracks - 1. The methods below index their per-track arrays and the engine through it.
int clampTrack (int track) noexcept { return juce::jlimit (0, GranularSynthAudioProcessor::numTracks - 1, track); }

// NaN becomes 0.
float clampUnit (float value) noexcept { return value >= 0.0f ? std::min (value, 1.0f) : 0.0f; }
} // namespace

namespace posts = granular::state::posts;

const std::array<float, 5>& GranularSynthAudioProcessor::getTrackStyleHits (int track) const
{
    return trackStyleHits[(size_t) clampTrack (track)];
}

// The stored copy and the post come from the same clamped pattern, so the sequence text that
// encodeTrackPattern writes matches what was posted.
void GranularSynthAudioProcessor::setTrackPattern (int track, const granular::TrackPattern& pattern)
{
    const int t = clampTrack (track);
    trackPatterns[(size_t) t] = granular::state::clampTrackPattern (pattern);
    engine.track (t).posted.patternPost.post (trackPatterns[(size_t) t]);
}

void GranularSynthAudioProcessor::setTrackMarkers (int track, std::vector<float> positions)
{
    const int t = clampTrack (track);
    // Non-finite values must go before the sort, because a NaN breaks the ordering that
    // partial_sort relies on. An infinity is dropped too, not pulled to 1.
    positions.erase (std::remove_if (positions.begin(), positions.end(), [] (float v) { return ! std::isfinite (v); }),
                     positions.end());
    for (auto& v : positions)
        v = juce::jlimit (0.0f, 1.0f, v);
    // The 16 lowest, ascending: a partial sort keeps long lists linear.
    const size_t kept = std::min<size_t> (positions.size(), 16);
    std::partial_sort (positions.begin(), positions.begin() + (std::ptrdiff_t) kept, positions.end());
    positions.resize (kept);
    trackMarkers[(size_t) t] = positions;

    granular::MarkerPost post;
    post.count = (std::int32_t) kept;
    for (size_t i = 0; i < kept; ++i)
        post.positions[i] = clampUnit (positions[i]);
    engine.track (t).posted.markerPost.post (post);

    // Rows with no marker behind them lose their mute and solo. With 4 markers kept, rows 4 to 15
    // are cleared; the pattern is stored and posted again only when a flag really changed.
    auto pattern = trackPatterns[(size_t) t];
    bool changed = false;
    for (size_t row = kept; row < 16; ++row)
    {
        if (pattern.rowMute[row] || pattern.rowSolo[row])
        {
            pattern.rowMute[row] = false;
            pattern.rowSolo[row] = false;
            changed = true;
        }
    }
    if (changed)
        setTrackPattern (t, pattern);
}

void GranularSynthAudioProcessor::setTrackStyleHits (int track, const std::array<float, 5>& hits)
{
    const int t = clampTrack (track);
    granular::StyleHitPost post;
    for (size_t k = 0; k < 5; ++k)
    {
        const float v = hits[k];
        // Negative and non-finite hits become -1, and values above 1 become 1. Infinity counts as
        // non-finite, so it gives -1 and not 1.
        post.hits[k] = (! std::isfinite (v) || v < 0.0f) ? -1.0f : std::min (v, 1.0f);
        trackStyleHits[(size_t) t][k] = post.hits[k];
    }
    engine.track (t).posted.styleHitPost.post (post);
}

void GranularSynthAudioProcessor::setTrackStyleHit (int track, int index, float value)
{
    // The cast turns a negative index into a very large number, so one comparison rejects both
    // ends.
    if ((unsigned) index > 4u)
        return;
    // The post carries the five hits together, so one hit is changed in a copy and the whole set
    // goes through setTrackStyleHits, which also limits the value.
    auto hits = trackStyleHits[(size_t) clampTrack (track)];
    hits[(size_t) index] = value;
    setTrackStyleHits (track, hits);
}

// Places count markers, limited to 1 to 16, at the starts of equal parts of the range. With count
// 4, start 0.2 and end 0.6 they land at 0.2, 0.3, 0.4 and 0.5; the end gets none. An empty or
// reversed range means the whole 0 to 1.
int GranularSynthAudioProcessor::setEvenTrackMarkers (int track, int count, float start, float end)
{
    const int n = count <= 0 ? 1 : std::min (count, 16);
    start = clampUnit (start);
    end = clampUnit (end);
    float low = 0.0f, high = 1.0f;
    if (end > start)
    {
        low = start;
        high = end;
    }
    const float span = high - low;
    const float step = 1.0f / (float) n;
    std::vector<float> markers;
    markers.reserve ((size_t) n);
    for (int i = 0; i < n; ++i)
        markers.push_back (span * (float) i * step + low);
    setTrackMarkers (track, std::move (markers));
    return (int) trackMarkers[(size_t) clampTrack (track)].size();
}

// Positions are fractions of the whole source, not of the range asked for: onset 12000 in 48000
// frames gives 0.25. The result is empty when there is no analysis or it has no frames.
std::vector<float> GranularSynthAudioProcessor::getSampleHitPositions (int track, float start, float end) const
{
    std::vector<float> positions;
    const auto* analysis = engine.track (clampTrack (track)).analysis.current();
    if (analysis == nullptr)
        return positions;
    const auto frames = analysis->sourceBuffer.getNumSamples();
    if (frames <= 0)
        return positions;
    float low = 0.0f, high = 1.0f;
    if (end > start)
    {
        low = start;
        high = end;
    }
    const double scale = 1.0 / (double) frames;
    for (const auto onset : analysis->sourceOnsets)
    {
        // The test is half-open, so an onset on the border of two adjoining ranges is reported for
        // the later one alone.
        const auto position = (float) ((double) onset * scale);
        if (low <= position && position < high)
            positions.push_back (position);
    }
    std::sort (positions.begin(), positions.end());
    return positions;
}

bool GranularSynthAudioProcessor::parseSequenceGrid (int track, const juce::String& text)
{
    // Parsing fills a fresh pattern, so rejected text leaves the stored one and the engine
    // untouched.
    granular::TrackPattern pattern;
    if (! granular::state::parseSequenceGridText (text, pattern))
        return false;
    setTrackPattern (track, pattern);
    return true;
}

//==============================================================================
void GranularSynthAudioProcessor::decodeTrackPattern (int track, int field, const juce::String& text)
{
    namespace st = granular::state;
    const int t = clampTrack (track);
    auto& engineTrack = engine.track (t);
    switch (field)
    {
        case st::randomLoopField:
        {
            granular::RandomLoopPost loop;
            if (st::parseRandomLoop (text, loop))
                posts::postRandomLoop (engineTrack, loop);
            else
                posts::requestNewRandomSequence (engineTrack);
            break;
        }
        case st::viaField: posts::setViaSources (engineTrack, st::parseViaSources (text)); break;
        case st::markersField: setTrackMarkers (t, st::parseMarkers (text)); break;
        case st::styleHitsField: setTrackStyleHits (t, st::parseStyleHits (text)); break;
        // Empty or rejected text stores a default pattern; without this the steps of the former
        // state would stay.
        case st::sequenceField:
            if (text.isEmpty() || ! parseSequenceGrid (t, text))
                setTrackPattern (t, granular::TrackPattern {});
            break;
        case st::chordWalkField: posts::postWalkChord (engineTrack, st::leadingInteger (text)); break;
        case st::chordWalkOrderField: posts::setWalkOrder (engineTrack, st::leadingInteger (text)); break;
        case st::chordWalkHeldField:
        {
            bool threeItems = false;
            auto codes = st::parseHeldChords (text, threeItems);
            // Chords count as held only with three items and a first code that unpacks as valid.
            // Otherwise the codes are reset before the post, so a former hold is replaced.
            const bool held =
                threeItems && granular::harmony::unpackChordCode ((granular::harmony::ChordCode) codes[0]).valid;
            if (! held)
                codes = {};
            posts::postHeldChords (engineTrack, codes);
            break;
        }
        case st::melodyLoopField:
        {
            granular::harmony::PackedMelodyLoop loop;
            // The loop is reset after a failed parse, so nothing a partial read left in it reaches
            // the engine.
            if (! st::parseMelodyLoop (text, loop))
                loop = {};
            posts::postMelody (engineTrack, loop);
            break;
        }
        default: break;
    }
}

// Counterpart of decodeTrackPattern. Markers, style hits and the sequence come from the
// processor's own arrays, the rest is read back from the engine track; an unknown field gives an
// empty string.
juce::String GranularSynthAudioProcessor::encodeTrackPattern (int track, int field) const
{
    namespace st = granular::state;
    const int t = clampTrack (track);
    const auto& engineTrack = engine.track (t);
    switch (field)
    {
        case st::randomLoopField: return st::formatRandomLoop (posts::publishedRandomLoop (engineTrack));
        case st::viaField: return st::formatViaSources (posts::viaSources (engineTrack));
        case st::markersField: return st::formatMarkers (trackMarkers[(size_t) t]);
        case st::styleHitsField: return st::formatStyleHits (trackStyleHits[(size_t) t]);
        case st::sequenceField: return st::formatSequenceGrid (trackPatterns[(size_t) t]);
        case st::chordWalkField: return juce::String (posts::currentChordCode (engineTrack));
        case st::chordWalkOrderField: return juce::String (posts::walkOrder (engineTrack));
        case st::chordWalkHeldField: return st::formatHeldChords (posts::heldChords (engineTrack));
        case st::melodyLoopField: return st::formatMelodyLoop (posts::publishedMelody (engineTrack));
        default: return {};
    }
}
