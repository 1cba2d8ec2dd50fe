/*
 * Decides for each freeze event of a voice which grains sound, where they read, how loud they are
 * and how long the voice waits for its next event. runFreezeRhythmStep gathers its inputs in one
 * RhythmStep and passes it through a fixed chain of helpers, each reading what the earlier ones
 * left there; updateFreezePattern runs near the start of that chain and rebuilds the track's
 * pattern when its settings record or the analysis changed. An event becomes one or more
 * PreparedGrains, started from the source or replaced by one grain from the feedback ring. Repeats
 * and take-over grains wait in the track's schedule until runScheduledFreezeGrains starts them.
 * Pattern, schedule and clock are shared by the track's voices, so hits, trigger records and clock
 * steps come from the first gated voice alone.
 */
#include "engine/FreezeScheduler.h"

#include "analysis/DrumStyles.h"
#include "core/DisplayWords.h"
#include "effects/ChainInput.h"
#include "engine/Track.h"
#include "grains/CloudSpawner.h"
#include "grains/FreezePitch.h"
#include "grains/FreezeReplay.h"
#include "grains/GrainRendering.h"
#include "grains/SpawnContext.h"
#include "grains/SpawnerHelpers.h"
#include "harmony/ScaleChords.h"
#include "harmony/TrackHarmony.h"
#include "params/ModulationRoutes.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace granular
{
namespace
{
// Styles 7 and 8 are the marker-list styles: their steps come from the user's markers or the
// posted pattern, not from the analysis, and the `rhythm` flag stays false for them.
constexpr int markersStyle = 7;
constexpr int sequenceStyle = 8;
// Level of a kind 1 event, and of a lane grain whose kind is not 0.
constexpr float laneLevel = 0.3548134f; // -9 dB
// Level of a ghost (kind 2) in style 1, and of class 2 hits in styles 2 and 3.
constexpr float halfLevel = 0.501187f; // -6 dB
// Level of a ghost in the styles other than 1.
constexpr float quarterLevel = 0.2511886f; // -12 dB
constexpr float feedbackChanceScale = 0.9f; // the snapshot's feedback amount is the grain feedback x 0.9

float dbToGain (float db) noexcept { return std::pow (10.0f, db / 20.0f); }

// The block's snapshot records, read under the snapshot's own names.
struct SnapshotReads
{
    using Snapshot = core::ParameterSnapshot;
    // All eighteen pointers are dereferenced here, while snapshotRecordsOf tests `source` alone,
    // so a context that fills `source` has to fill the other records too. The members are
    // references: the records must outlive this object.
    explicit SnapshotReads (const FreezeSnapshotRecords& r) noexcept
        : source (*r.source)
        , transport (*r.transport)
        , timeline (*r.timeline)
        , budget (*r.budget)
        , density (*r.density)
        , spreads (*r.spreads)
        , pan (*r.pan)
        , window (*r.window)
        , pitch (*r.pitch)
        , harmony (*r.harmony)
        , drift (*r.drift)
        , lfo1Depths (*r.lfo1Depths)
        , freeze (*r.freeze)
        , strike (*r.strike)
        , fm (*r.fm)
        , scatter (*r.scatter)
        , order (*r.order)
        , vesmar (*r.vesmar)
    {
    }
    const Snapshot::Source& source;
    const Snapshot::Transport& transport;
    const Snapshot::Timeline& timeline;
    const Snapshot::Budget& budget;
    const Snapshot::Density& density;
    const Snapshot::Spreads& spreads;
    const Snapshot::Pan& pan;
    const Snapshot::Window& window;
    const Snapshot::Pitch& pitch;
    const Snapshot::Harmony& harmony;
    const Snapshot::Drift& drift;
    const Snapshot::LfoDepths& lfo1Depths;
    const Snapshot::Freeze& freeze;
    const Snapshot::Strike& strike;
    const Snapshot::BodyFm& fm;
    const Snapshot::Scatter& scatter;
    const Snapshot::Order& order;
    const Snapshot::Vesmar& vesmar;
};

// The context's records, else those of the track's own snapshot; false when
// there are none.
bool snapshotRecordsOf (const core::ParameterSnapshot* own, const FreezeContext& ctx,
                        FreezeSnapshotRecords& out) noexcept
{
    // A non-null `source` stands for the whole set. The context's records win over the track's own
    // snapshot even when both exist.
    if (ctx.records.source != nullptr)
    {
        out = ctx.records;
        return true;
    }
    if (own == nullptr)
        return false;
    out = freezeRecordsOf (*own);
    return true;
}

// The analysis markers in source samples.
struct MarkerView
{
    // Borrowed from a vector of the analysis, so a view is good only while that analysis lives and
    // its marker list is unchanged. A default view has count 0, and `valid` then refuses every
    // index.
    const int32_t* data = nullptr;
    int count = 0;
    // Factor from the list's own rate to the rate asked for; `at` applies it on each read, so the
    // stored integers stay as the analysis wrote them.
    double scale = 1.0;

    double at (int i) const noexcept { return (double) data[i] * scale; }
    bool valid (int i) const noexcept { return i >= 0 && i < count; }
};

// Picks one of the two marker lists and the factor that turns it into samples at `sourceRate`.
// Without an analysis, or with both lists empty, the result has count 0, which callers test before
// they use a marker.
MarkerView markersOf (const core::SampleAnalysis* a, double sourceRate) noexcept
{
    MarkerView v;
    if (a == nullptr)
        return v;
    // The markers at the analysis rate come first: the classes and lengths
    // are listed in their order, and the level chain the grains read runs at
    // that rate. The file-rate list is converted to the rate asked for.
    if (! a->onsets.empty())
    {
        v.data = a->onsets.data();
        v.count = (int) a->onsets.size();
        // With an analysis rate of 22050 and a source rate of 44100 the scale is 2, and marker
        // value 1000 lies at sample 2000. If either rate is not positive the values are taken as
        // they are, which avoids a division by zero.
        v.scale = a->analysisRate > 0.0 && sourceRate > 0.0 ? sourceRate / a->analysisRate : 1.0;
    }
    else if (! a->sourceOnsets.empty())
    {
        v.data = a->sourceOnsets.data();
        v.count = (int) a->sourceOnsets.size();
        v.scale = a->sourceRate > 0.0 && sourceRate > 0.0 ? sourceRate / a->sourceRate : 1.0;
    }
    return v;
}

int markerClass (const core::SampleAnalysis* a, int marker) noexcept
{
    // The result is -1 for no analysis, a negative marker or an index past the class list, so
    // callers must be ready for a marker of unknown class.
    if (a == nullptr || marker < 0)
        return -1;
    const auto& classes = a->markerClasses;
    return marker < (int) classes.size() ? (int) classes[(size_t) marker] : -1;
}

// The event's class: the class byte, or the marker's class when the byte is 255.
int eventClass (const core::SampleAnalysis* a, int marker, uint8_t classByte) noexcept
{
    if (marker < 0)
        return -1;
    // Marker numbers from analysisMarkerBase up have the base taken off before the class list is
    // read. A class byte of 0, 1 or 2 is the class itself, 255 asks for the marker's own class,
    // and the values between give -1.
    const int analysisMarker = marker >= analysisMarkerBase ? marker - analysisMarkerBase : marker;
    return classByte == 255 ? markerClass (a, analysisMarker) : (classByte <= 2 ? (int) classByte : -1);
}

// In the marker-list styles a pattern marker below analysisMarkerBase is a
// user marker (0..15) and one above it an analysis marker; elsewhere every
// marker is an analysis marker.
int analysisMarkerOf (int marker, bool markerList) noexcept
{
    if (marker < 0)
        return -1;
    if (! markerList)
        return marker;
    // A user marker gives -1 here. MarkerView::valid refuses that, so shiftedPosition and
    // markerSlice return 0 for it and user markers need their own position and slice.
    return marker >= analysisMarkerBase ? marker - analysisMarkerBase : -1;
}

bool isUserMarker (int marker, bool markerList) noexcept
{
    return markerList && marker >= 0 && marker < analysisMarkerBase;
}

// The first analysis marker after `from` (the count when none).
int firstMarkerAfter (const MarkerView& m, double from) noexcept
{
    // Binary search, so the markers must be in ascending order. Markers equal to `from` count as
    // passed: with markers at 0, 100 and 200, a `from` of 100 gives index 2, and 250 gives the
    // count, 3.
    int lo = 0, hi = m.count;
    while (lo < hi)
    {
        const int mid = (lo + hi) / 2;
        if (m.at (mid) <= from)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

// The slice of a user marker: from its position to the first analysis marker
// after position + 5 ms, else to the source end; at least 8 samples.
double userMarkerSlice (const MarkerView& m, double position, double length, double rate) noexcept
{
    // The 5 ms margin stops a marker set slightly early from getting a tiny slice. At 48000 Hz it
    // is 240 samples: a user marker at 10000 with analysis markers at 10100 and 22000 skips the
    // first and gets 12000 samples, not 100.
    const int next = firstMarkerAfter (m, position + 0.005 * rate);
    const double end = next < m.count ? m.at (next) : length;
    return std::max (8.0, end - position);
}

// What the repeats of a user marker's hit spread over: when the marker lies
// within 5 ms of the analysis marker its slice starts on, and the analysis
// measured one reduced length per marker, that marker's sound (its reduced
// length less the user marker's offset from it); 0 otherwise, and the repeats
// take the slice.
double userMarkerRepeatSpan (const core::SampleAnalysis* a, const MarkerView& m, double position,
                             double rate) noexcept
{
    // The reduced lengths belong to the analysis-rate list, so a view made from the file-rate list
    // cannot be paired with them and gives 0.
    if (a == nullptr || m.count == 0 || m.data != a->onsets.data())
        return 0.0;
    const auto& lengths = a->getMarkerLengths (true);
    const double reach = 0.005 * rate;
    // The last analysis marker at or before position + 5 ms, which may lie on either side of the
    // user marker. It is -1 when the first marker comes later than that.
    const int k = firstMarkerAfter (m, position + reach) - 1;
    // The list sizes must agree before k indexes the lengths. Writing the distance test as a
    // negated `<=` refuses a NaN position as well.
    if ((int) lengths.size() != m.count || k < 0 || ! (std::abs (position - m.at (k)) <= reach))
        return 0.0;
    // With a reduced length of 4000, a scale of 2 and a user marker 50 samples after the analysis
    // marker, the span is 8000 - 50 = 7950. A user marker ahead of the analysis marker gets a
    // longer span, since the offset is then negative.
    return std::max (0.0, (double) lengths[(size_t) k] * m.scale - (position - m.at (k)));
}

// The source's peak over `span` samples from `position` (channel data of level 0).
float sourcePeak (const core::SourceLevels& levels, double position, double span) noexcept
{
    if (levels.count < 1 || levels.levels[0] == nullptr)
        return 0.0f;
    const auto& b = *levels.levels[0];
    const int n = b.getNumSamples();
    // Both ends are clamped to the buffer, and `to` cannot fall below `from`. A position past the
    // end thus gives an empty range and peak 0, which markerLevelNormal turns into a gain of 1
    // rather than a huge one.
    const int from = std::clamp ((int) position, 0, n);
    const int to = std::clamp ((int) (position + span), from, n);
    float peak = 0.0f;
    for (int c = 0; c < b.getNumChannels(); ++c)
    {
        const float* x = b.getReadPointer (c);
        for (int i = from; i < to; ++i)
            peak = std::max (peak, std::abs (x[i]));
    }
    return peak;
}

// Measures each user marker's peak once per set of markers and source (a
// rebuild for another tempo or setting keeps the table).
void measureUserMarkerPeaks (TrackFreezeSchedule& fs, const core::ParameterSnapshot::Source& source,
                             const core::SampleAnalysis& a, double rate) noexcept
{
    // The table is used for at most 16 markers. Analysis id, marker generation and count together
    // are its key; if one of them differs, all the peaks are measured again.
    const int count = std::min (16, std::max (0, source.markerCount));
    if (fs.userMarkerPeakAnalysis == a.analysisId && fs.userMarkerPeakGeneration == source.markerGeneration
        && fs.userMarkerPeakCount == count)
        return;
    for (int m = 0; m < count; ++m)
    {
        const double at = source.markers != nullptr ? std::clamp (source.markers[m], 0.0, 1.0) * source.length : 0.0;
        // Markers are stored as fractions of the source, so they are clamped to 0..1 and scaled by
        // its length. The peak covers the first 150 ms, which is 7200 samples at 48000 Hz, over
        // every channel.
        fs.userMarkerPeaks[m] = sourcePeak (source.effectiveLevels, at, 0.15 * rate);
    }
    fs.userMarkerPeakCount = count;
    fs.userMarkerPeakAnalysis = a.analysisId;
    fs.userMarkerPeakGeneration = source.markerGeneration;
}

// User marker m's peak: from the table when it was measured for these markers
// and this source, else measured now.
float userMarkerPeak (const TrackFreezeSchedule& fs, const core::ParameterSnapshot::Source& source,
                      const core::SampleAnalysis& a, int m, double length, double rate) noexcept
{
    // The table is trusted only while analysis and marker generation match the current ones.
    // Otherwise up to 150 ms of source is scanned on the spot, which gives the same kind of value
    // at a higher cost to the caller.
    if (m < fs.userMarkerPeakCount && fs.userMarkerPeakAnalysis == a.analysisId
        && fs.userMarkerPeakGeneration == source.markerGeneration)
        return fs.userMarkerPeaks[m];
    const double at = m < std::min (16, source.markerCount) && source.markers != nullptr
                          ? std::clamp (source.markers[m], 0.0, 1.0) * length
                          : 0.0;
    return sourcePeak (source.effectiveLevels, at, 0.15 * rate);
}

struct ShiftState
{
    // Both distances are in source samples. `shift` moves the markers, `window` is how far a moved
    // position may be pulled to a nearby marker, and both are 0 when no shift applies.
    double shift = 0.0;
    double window = 0.0;
    int steps = 0; // N when the shift is active
};

// Turns the variation steps into a distance of N sixteenths of a bar, wrapped at the source
// length. At 120 BPM and 48000 Hz a bar is 96000 samples, so N = 4 gives a shift of 24000 and a
// window of 3000, provided the source is longer than 24000 samples.
ShiftState patternShift (const SnapshotReads& s, const core::SampleAnalysis* a, bool rhythm) noexcept
{
    ShiftState out;
    const int N = std::clamp (s.freeze.variationSteps, 0, 16);
    const double length = s.source.length, rate = s.source.effectiveRate;
    if (! rhythm || ! isRhythmFreezeStyle (s.freeze.style) || N <= 0 || ! (length > 0.0) || ! (rate > 0.0))
        return out;
    // A tempo below 1 is raised to 1, since it divides the bar length.
    const double T = std::max (1.0, (double) s.transport.tempo);
    double bar = 240.0 / T * rate;
    if (a != nullptr && a->markerSteps.stepCount > 0 && a->markerSteps.totalLength > 0.0)
    {
        // The analysed bar replaces the computed one, then is halved or doubled until its own
        // tempo lies within half an octave of the set tempo. At 48000 Hz a bar of 192000 samples
        // means 60 BPM; against a set 120 the first loop halves it once to 96000. Eight rounds
        // bound each loop if the two tempos are far apart.
        bar = a->markerSteps.totalLength;
        for (int k = 0; k < 8 && ! (T * 0.70710678 <= rate * 240.0 / bar); ++k)
            bar *= 0.5;
        for (int k = 0; k < 8 && T * 1.41421356 <= rate * 240.0 / bar; ++k)
            bar *= 2.0;
    }
    // The wrap keeps the shift inside the source. A remainder within 1 ms of either end would put
    // the markers practically where they were, so it counts as no shift, and `steps` becomes 0
    // with it.
    double shift = std::fmod ((double) N * bar / 16.0, length);
    if (shift < 0.001 * rate || shift > length - 0.001 * rate)
        shift = 0.0;
    out.shift = shift;
    out.window = shift > 0.0 ? std::min (bar / 32.0, length / 2.0) : 0.0;
    out.steps = shift > 0.0 ? N : 0;
    return out;
}

// The marker position moved by the shift and snapped to a marker within the window.
double shiftedPosition (const MarkerView& m, int marker, const ShiftState& sh, double length) noexcept
{
    if (! m.valid (marker))
        return 0.0;
    const double base = m.at (marker);
    if (! (sh.shift > 0.0) || ! (length > 0.0))
        return base;
    // The moved marker wraps past the end to the start: base 90000 with a shift of 24000 in a
    // source of 96000 lands at 18000.
    const double p = std::fmod (base + sh.shift, length);
    // `best` starts as the unsnapped position, so that is what comes back when no marker lies
    // within the window.
    double best = p, bestDistance = std::numeric_limits<double>::max();
    // binary search of the first marker at or after p
    int lo = 0, hi = m.count;
    while (lo < hi)
    {
        const int mid = (lo + hi) / 2;
        if (m.at (mid) < p)
            lo = mid + 1;
        else
            hi = mid;
    }
    // The markers on either side of p are the nearest ones in line, while the first and last can
    // be nearer across the wrap. In a source of 96000, p = 95900 is only 150 samples from a marker
    // at 50. Indices outside the list, such as lo - 1 = -1, are refused by `valid`.
    const int candidates[4] = { lo - 1, lo, 0, m.count - 1 };
    for (int c : candidates)
    {
        if (! m.valid (c))
            continue;
        double d = std::abs (m.at (c) - p);
        d = std::min (d, length - d); // across the wrap
        // At equal distance the marker with the smaller position wins, so the result does not
        // depend on the order of the candidates.
        const bool earlier = d == bestDistance && m.at (c) < best;
        if (d <= sh.window && (d < bestDistance || earlier))
        {
            bestDistance = d;
            best = m.at (c);
        }
    }
    return best;
}

// Distance to the next marker in source samples; the last marker runs to the end of the source. An
// invalid marker gives 0, which prepareEventGrain later raises to its minimum of 8 samples.
double markerSlice (const MarkerView& m, int marker, double length) noexcept
{
    if (! m.valid (marker))
        return 0.0;
    if (marker + 1 < m.count)
        return m.at (marker + 1) - m.at (marker);
    return std::max (0.0, length - m.at (marker));
}

// The gain that brings a peak to about 0.708. A peak of 0.354 gets 2; a peak of 0.01 would need
// 70.8 and is held at 15.85. Peaks under 0.0001, NaN and infinity get 1, so near silence is not
// lifted.
float markerLevelNormal (float peak) noexcept
{
    if (! (peak >= 1.0e-4f) || ! std::isfinite (peak))
        return 1.0f;
    return std::min (15.848932f, 0.70794576f / peak);
}

// Time (source samples) from `current` to the next step whose main event or
// lane has the class and ghost flag; the pattern length when none.
double classTime (const core::FreezePattern& p, const core::SampleAnalysis* a, int current, int cls, bool ghost,
                  double tick, double L) noexcept
{
    const int n = p.stepCount;
    // k runs up to n itself, so the current step is the last candidate, after all the others have
    // been tried.
    for (int k = 1; k <= n; ++k)
    {
        const int s = (current + k) % n;
        // The step's main event is tested first, and its lanes only if that misses. Both the class
        // and the ghost flag have to agree, so a ghost does not end the time of a main hit of the
        // same class.
        bool hit = p.markerRef[s] >= 0 && eventClass (a, p.markerRef[s], (uint8_t) p.substituteRole[s]) == cls
                   && (p.accent[s] == 2) == ghost;
        for (int r = 0; ! hit && p.grid != nullptr && r < rhythmGridRows; ++r)
        {
            // Lanes are filled from row 0 without gaps, so the first negative entry ends the
            // step's list.
            const int m = p.grid->event[r][s];
            if (m < 0)
                break;
            // Without the extra grid no class bytes exist, and 255 makes eventClass use the
            // marker's own class.
            const uint8_t byte = p.gridExtras != nullptr ? (uint8_t) p.gridExtras->substituteRole[r][s] : 255;
            hit = eventClass (a, m, byte) == cls && (p.grid->accent[r][s] == 2) == ghost;
        }
        if (hit)
            return freezeStepInterval (p, current, s, tick, L);
    }
    return L;
}

double timeToStep (const core::FreezePattern& p, int from, double tick, double L,
                   bool (*test) (const core::FreezePattern&, int)) noexcept
{
    // Unlike classTime this stops before coming back to `from`. It returns -1 when no other step
    // passes the test, because the callers want different fallbacks: the pattern length, or what
    // is left of it after the interval. A step without a marker is skipped before `test` sees it.
    const int n = p.stepCount;
    for (int k = 1; k < n; ++k)
    {
        const int s = (from + k) % n;
        if (p.markerRef[s] >= 0 && test (p, s))
            return freezeStepInterval (p, from, s, tick, L);
    }
    return -1.0;
}

struct CellLocks
{
    // The defaults are neutral: gain 1, ratio 1, no pan offset and no direction or size lock. An
    // event that belongs to no cell therefore plays unchanged.
    float level = 1.0f;
    float pitchRatio = 1.0f;
    int pitchLock = 0;
    float panOffset = 0.0f;
    int reverse = 0;
    float sizeMs = 0.0f;
    core::FreezeGrainSends sends {};
};

CellLocks cellLocks (const TrackPattern& pattern, int cell) noexcept
{
    CellLocks c;
    // Events without a cell carry an index outside 0..255 and keep the neutral defaults. Inside
    // the range the index is row x 16 + step, so cell 37 is row 2, step 5.
    if (cell < 0 || cell >= 256)
        return c;
    const int row = cell / 16, step = cell % 16;
    const int level = std::clamp ((int) pattern.levelLock[row][step], -24, 12);
    // The lock is in decibels, held to -24..12, and 6 gives a gain of about 2.
    c.level = level != 0 ? dbToGain ((float) level) : 1.0f;
    const int pitch = std::clamp ((int) pattern.pitchLock[row][step], -24, 24);
    // Twelve semitones double the ratio: a lock of 12 gives 2 and one of -12 gives 0.5. The
    // semitones are kept next to the ratio because applyPitchLock needs them when the note goes
    // through the harmony.
    c.pitchRatio = std::exp2 ((float) pitch / 12.0f);
    c.pitchLock = pitch;
    c.panOffset = 0.01f * (float) std::clamp ((int) pattern.panLock[row][step], -100, 100);
    // 0 leaves the direction to the event, 1 forces forward and 2 forces reverse; a larger byte
    // counts as 0.
    c.reverse = pattern.reverseLock[row][step] <= 2 ? pattern.reverseLock[row][step] : 0;
    c.sizeMs = (float) std::min<int> (2000, pattern.sizeLock[row][step]);
    c.sends.sendA = 0.01f * (float) std::min<int> (100, pattern.reverbLock[row][step]);
    c.sends.sendB = 0.01f * (float) std::min<int> (100, pattern.delayLock[row][step]);
    const int body = pattern.bodyLock[row][step];
    // The stored value is one above the percentage so that 0 can mean no lock: 1 locks the body
    // send to 0, 51 to 0.5, and 101 or more to 1. The result -1 keeps "no lock" apart from "locked
    // to 0".
    c.sends.wet = body >= 1 ? 0.01f * (float) (std::min (101, body) - 1) : -1.0f;
    return c;
}

// Everything one event's grains share.
struct EventGrains
{
    // The pointers borrow from the RhythmStep and its caller, so this object must not outlast the
    // step. fillEventGrains sets the shared values, eventPitchRatio then adds `pitch`, and the
    // voice cap in `target` is set just before a grain starts.
    const FreezeTrackView* view = nullptr;
    const FreezeContext* ctx = nullptr;
    const SnapshotReads* snap = nullptr;
    const core::SampleAnalysis* analysis = nullptr;
    MarkerView markers;
    ShiftState shift;
    int voice = 0;
    int sample = 0;
    int step = -1;
    float lfo = 0.0f;
    const GrainModulation* mod = nullptr;
    // `length`, `tick` and the durations `interval` to `stretchLength` below are in source
    // samples.
    double outRate = 44100.0, srcRate = 0.0, length = 0.0, tick = 0.0;
    bool grid = false, pattern = false, sequence = false, markerList = false;
    bool rhythm23 = false, stretchStep = false;
    float stretch = 0.0f;
    double interval = 0.0, ghostDuration = 0.0, naturalLength = 0.0, stretchLength = 0.0;
    // These caps are in output samples, unlike the durations above, so they can be compared with a
    // grain size directly.
    double classCapSamples[3] { 0.0, 0.0, 0.0 };
    float balance = 0.0f;
    bool windowFreeze = false;
    const SpawnContext* harmony = nullptr;
    FreezeEventPitch pitch {};
    FreezeStartTarget target {};
};

float stepPitchRatio (const EventGrains& e, int code) noexcept
{
    return freezeStepPitchRatio (e.harmony, e.pitch, code, e.snap->pitch.fineCents);
}

// The cell's pitch lock on the grain's ratio; a grain on a step pitch code moves by the lock alone.
float applyPitchLock (const EventGrains& e, const CellLocks& locks, float ratio, bool stepCode) noexcept
{
    if (locks.pitchLock == 0)
        return ratio;
    // A step code has already fixed the note, so the lock just multiplies the ratio. Otherwise the
    // lock goes through freezePitchLockRatio together with the harmony and the event's pitch.
    if (stepCode)
        return ratio * locks.pitchRatio;
    return freezePitchLockRatio (e.harmony, e.pitch, ratio, locks.pitchLock, e.snap->pitch.fineCents);
}

// A positive balance lowers the classes other than 2, a negative one those other than 0, down to
// half at 1 or -1. With b = 0.5 class 0 gets 0.75 and class 2 stays at 1. Class -1 is lowered
// either way, and the marker-list styles are left alone.
float balanceFactor (float b, int cls, bool markerList) noexcept
{
    if (b == 0.0f || markerList)
        return 1.0f;
    const bool scaled = b > 0.0f ? cls != 2 : cls != 0;
    return scaled ? 1.0f - std::abs (b) / 2.0f : 1.0f;
}

int baseGrainSize (const EventGrains& e) noexcept
{
    const auto& s = *e.snap;
    const double base = std::max (0.0f, s.density.grainSizeMs);
    // The LFO works in octaves of length, two per unit: depth 0.5 at an LFO value of 1 gives 2^1,
    // a grain twice as long. The same scale is used for the modulation value below, which is held
    // to -4..4.
    const double a =
        s.lfo1Depths.grainSize != 0.0f && e.lfo != 0.0f ? std::exp2 (2.0 * s.lfo1Depths.grainSize * e.lfo) : 1.0;
    const float sm = (*e.mod)[GrainModulation::grainSize];
    const double b = sm != 0.0f ? std::exp2 (2.0 * std::clamp (sm, -4.0f, 4.0f)) : 1.0;
    // The combined factor may not take the grain past 4000 ms, so a base of 100 ms can grow at
    // most 40 times. The limit itself is at least 1, so a base already above 4000 ms is not
    // shortened by it.
    const double ab = std::min (a * b, std::max (1.0, 4000.0 / std::max (1.0, base)));
    // Milliseconds become output samples, with a floor of 8: 50 ms at 48000 Hz is 2400.
    return (int) std::max (8.0, std::round (ab * base * 0.001 * e.outRate));
}

// The body note a grain carries while grains strike the body, and the
// per-grain FM operator of the FM body model (or of a cell's body lock).
void setBodyNote (EventGrains& e, core::GrainParams& p, const CellLocks& locks) noexcept
{
    const auto& s = *e.snap;
    const SpawnContext* c = e.harmony;
    // Taken from the final ratio, so step codes and cell locks are included. The floor of 0.000001
    // keeps the logarithm finite for a ratio of 0.
    const float pitch = 12.0f * std::log2 (std::max (1.0e-6f, std::abs (p.pitchRatio)));
    if (c != nullptr && c->body.bodyOnGrains)
    {
        // The body follows the event's pitch by default. The chord note takes its place only with
        // follow mode 2, a chord in the event and no melody running, so that a melody keeps the
        // lead over the chord.
        float followed = e.pitch.pitch;
        bool fromChord = false;
        if (c->body.bodyFollow == 2 && e.pitch.hasChord && ! c->harmony.settings->melodyRunning
            && ! c->melody.melodyBody)
        {
            const int type = c->harmony.harmonyFeed != nullptr ? c->harmony.harmonyFeed->chordType : 0;
            const bool plain = c->harmony.harmonyFeed != nullptr && c->harmony.harmonyFeed->keepTriadsPlain;
            followed = harmony::chordNoteForGrain (
                e.pitch.chord, e.pitch.base, 0.0f, (harmony::ScaleType) c->harmony.scale->type, c->harmony.scale->active,
                c->harmony.scale->root, c->harmony.settings->linked, (harmony::ChordType) type, plain,
                c->harmony.scale->tuning, c->chord.settings->order == 4, nullptr);
            fromChord = true;
        }
        p.hasPitchInfo = true;
        p.pitchSemitones = pitch;
        p.noteSemitones = followed;
        // What remains of the grain's pitch above the followed note. With a chord note the fine
        // tuning is taken out as well: a grain at 7.2 semitones over note 7 with 20 cents of fine
        // tuning leaves 0.
        p.pitchOffsetSemitones = pitch - followed - (fromChord ? s.pitch.fineCents / 100.0f : 0.0f);
        p.chordNote = fromChord;
    }
    const bool fm = s.fm.audible; // the FM body model runs with its mix above 0
    // A body lock counts here only while the FM body is active. With it a cell can give its grain
    // the operator even when `audible` is false.
    const bool lock = locks.sends.wet >= 0.0f && s.fm.active;
    if (fm || lock)
    {
        auto& gen = e.view->grains.freezeGenerators[e.voice];
        // All three numbers are drawn before the test, so the voice's generator moves on by the
        // same amount whether or not this grain gets the operator.
        const float r1 = gen.nextFloat(), r2 = gen.nextFloat(), r3 = gen.nextFloat();
        // x is the chance that the grain gets the operator: the cell's lock if there is one, else
        // the mix. At 0.25 a draw below 0.25 passes; otherwise the depth is set to 0.
        const float x = lock ? locks.sends.wet : std::clamp (s.fm.mix, 0.0f, 1.0f);
        if (r1 < x)
        {
            constexpr double twoPi = 6.283185307179586;
            p.ringDepth = (1.0f - r2 * std::clamp (s.fm.position, 0.0f, 1.0f)) * std::max (0.0f, s.fm.brightness);
            // The operator frequency follows the grain's pitch but stops at a quarter of the
            // output rate. The value stored is radians per output sample, at most pi / 2 for a
            // positive frequency.
            p.ringPhaseStep = (float) (std::min (e.outRate / 4.0, (double) s.fm.frequencyHz * s.fm.ratio
                                                                      * std::abs ((double) p.pitchRatio))
                                       * twoPi / e.outRate);
            p.ringPhase = (float) (twoPi * r3);
            p.ringDecay = std::clamp (s.fm.damping, 0.0f, 1.0f);
        }
        else
            p.ringDepth = 0.0f;
    }
}

// One event grain, decided but not yet started.
struct PreparedGrain
{
    bool valid = false;
    core::GrainParams params;
    // `position` is in source samples, while `size`, `sliceLength` and `lockSize` are in output
    // samples. Mixing the two goes unnoticed while both rates and the pitch ratio agree, and
    // breaks as soon as they differ.
    double position = 0.0;
    int size = 0;
    double sliceLength = 0.0;
    int lockSize = 0;
    core::FreezeGrainSends sends {};
    int marker = -1;
    int cls = -1;
    bool userMarker = false;
    bool ghost = false;
    bool laneGrain = false;
    bool windowFreeze = false;
    // Already multiplied into the amplitude; kept separately because the repeats are handed it
    // too.
    float windowFreezeFactor = 1.0f;
    // One bit of the event's mask. launchGridEvent joins the bits of all its grains, and the
    // replay search compares events by that mask.
    int32_t laneMask = 0;
};

// The table of an event grain off the rhythm window: with the window-freeze
// style on every such grain, pattern event or not, plays the freeze window.
const float* eventWindowTable (const SnapshotReads& s) noexcept
{
    return s.window.freezeEvents && s.window.freezeTable != nullptr ? s.window.freezeTable : s.window.table;
}

// An event grain that plays off the rhythm window on a table other than the
// freeze table keeps the window scope showing the freeze marker for 64 blocks.
void holdFreezeMarker (const FreezeTrackView& view, const SnapshotReads& s, const core::GrainParams& p) noexcept
{
    if (p.windowTable != s.window.freezeTable)
        view.windowMarkerCountdown = 64;
}

// Decides one grain of the event (the main grain unless `laneGrain`): pitch
// code, cell locks, start, size and window.
PreparedGrain prepareEventGrain (EventGrains& e, int marker, uint8_t kind, uint8_t classByte, uint8_t sizeCode,
                                 int pitchCode, int cell, float level, float ratioBeforeCode, float pan, bool reverse,
                                 bool laneGrain)
{
    const auto& view = *e.view;
    const auto& s = *e.snap;
    PreparedGrain out;
    const bool userMarker = isUserMarker (marker, e.markerList);
    const int analysisMarker = analysisMarkerOf (marker, e.markerList);
    const int cls = eventClass (e.analysis, marker, classByte);
    out.marker = marker;
    out.cls = cls;
    out.userMarker = userMarker;
    out.ghost = kind == 2;
    out.laneGrain = laneGrain;
    out.laneMask = freezeLaneMaskBit (marker, cls, e.markerList && marker >= analysisMarkerBase, userMarker);

    core::GrainParams& p = out.params;
    // The order matters: a pitch code replaces the event's ratio, the cell's lock then moves the
    // result, and setBodyNote reads the ratio as it will be played. A later change of the ratio
    // would leave the body note behind.
    p.pitchRatio = ratioBeforeCode;
    if (pitchCode > 0)
        p.pitchRatio = stepPitchRatio (e, pitchCode);
    const CellLocks locks = cellLocks (view.posted.pattern, cell);
    p.amplitude = level * locks.level;
    p.pitchRatio = applyPitchLock (e, locks, p.pitchRatio, pitchCode > 0);
    setBodyNote (e, p, locks);
    p.pan = std::clamp (pan + locks.panOffset, -1.0f, 1.0f);
    p.reverse = locks.reverse == 1 ? false : (locks.reverse == 2 ? true : reverse);
    out.sends = locks.sends;

    // start position
    double position = 0.0;
    // A pattern can name a user marker that the current list does not hold. Such an event reads
    // from position 0 and gets no measured repeat span.
    const bool placedUserMarker =
        userMarker && marker < std::min (16, s.source.markerCount) && s.source.markers != nullptr;
    if (userMarker)
        position = placedUserMarker ? std::clamp (s.source.markers[marker], 0.0, 1.0) * e.length : 0.0;
    else
        position = shiftedPosition (e.markers, analysisMarker, e.shift, e.length);
    const double slice = userMarker ? userMarkerSlice (e.markers, position, e.length, e.srcRate)
                                    : markerSlice (e.markers, analysisMarker, e.length);
    if (! laneGrain)
    {
        // Only the main grain writes the voice's cursor and marker length. Lanes are prepared
        // after it and would otherwise replace them, and moveSnapCursor and scheduleNextEvent read
        // these values later.
        auto& vs = view.schedule.voices[e.voice];
        vs.markerCursor = marker;
        vs.markerLength = slice;
    }

    // size
    int size = baseGrainSize (e);
    // A size code counts ticks. Code 2 with a tick of 6000 source samples gives 12000 output
    // samples at equal rates. In a sequence, code 0 sets size to 0, which from here on means that
    // no limit was asked for.
    if (e.grid && sizeCode > 0)
        size = (int) std::max (8.0, std::round (sizeCode * e.tick * e.outRate / e.srcRate));
    else if (e.sequence && e.grid && sizeCode == 0)
        size = 0;
    const int lockSize = locks.sizeMs > 0.0f ? (int) std::max (8.0, std::round (locks.sizeMs * 0.001 * e.outRate)) : 0;
    // A cell's size lock shortens a sequence hit or supplies the missing limit; it cannot lengthen
    // a hit whose size code is shorter.
    if (e.sequence && lockSize > 0)
        size = size == 0 ? lockSize : std::min (size, lockSize);
    // Source samples read per output sample. With ratio 2, a source at 44100 and output at 48000
    // it is 1.8375.
    const double t = std::abs ((double) p.pitchRatio) * e.srcRate / e.outRate;
    double sliceLength = 0.0;
    if (e.pattern && t > 0.0 && e.srcRate > 0.0)
    {
        // A is the time the slice takes to play: 9600 source samples at t = 2 last 4800 output
        // samples. B is the time until the event should give way, converted to output samples. The
        // shorter one wins, so a hit neither runs into the next slice nor past its natural length.
        const double A = std::max (8.0, std::max (8.0, slice) / t);
        const double natural = e.stretchStep && e.stretchLength > 0.0 ? e.stretchLength : e.naturalLength;
        const double B = e.interval > 0.0 ? natural * e.outRate / e.srcRate : A;
        double sized = std::min (A, B);
        // a sequence hit keeps to its size code and cell lock; a rhythm hit
        // sounds its slice, whatever the grain size
        if (e.sequence && size > 0)
            sized = std::min (sized, (double) size);
        size = (int) std::max (8.0, std::round (sized));
        // The repeats of a sequence hit may spread over the sound measured at its user marker.
        // When nothing was measured they take the slice A, as all other pattern hits do.
        const double span = e.sequence && placedUserMarker
                                ? userMarkerRepeatSpan (e.analysis, e.markers, position, e.srcRate)
                                : 0.0;
        sliceLength = span > 0.0 ? std::max (8.0, span / t) : A;
    }
    // Styles 2 and 3 cap the hit by class: class 0 in style 2 stops at 120 ms, which is 5760
    // samples at 48000 Hz. A class 2 hit on a stretched step is exempt, since the cap would undo
    // its stretched length.
    if (e.rhythm23 && cls >= 0 && ! (cls == 2 && e.stretchStep) && e.classCapSamples[cls] > 0.0)
        size = std::min (size, (int) std::max (8.0, e.classCapSamples[cls]));
    size = std::max (8, size);

    // window
    if (e.pattern && ! e.windowFreeze)
    {
        // Pattern hits use a computed window, not a table: a rise of 1 ms, and a parameter equal
        // to half of 5 ms relative to what follows the rise. At 48000 Hz a size of 4848 gives 0.5
        // x 240 / 4800 = 0.025. The clamp covers very short and very long grains.
        p.windowShape = 8;
        p.windowTable = nullptr;
        const long rise = std::max (1L, std::lround (0.001 * e.outRate));
        p.attackSamples = (int32_t) rise;
        p.windowShapeParam = std::clamp ((float) (0.5 * (double) std::max (1L, std::lround (0.005 * e.outRate))
                                                  / (double) std::max (1L, (long) size - rise)),
                                         0.0005f, 0.5f);
    }
    else
    {
        p.windowShape = s.window.shape;
        p.windowShapeParam = s.window.shapeParam;
        p.windowTable = eventWindowTable (s);
        holdFreezeMarker (view, s, p);
        if (e.ctx->setupWindow != nullptr)
            e.ctx->setupWindow (e.ctx->user, p, size, 0.0f);
    }
    // Played backwards, the hit starts at the far end of what it covers: position 10000, size 4800
    // and t = 1 start at 14800. The clamp keeps the start on the last sample of a short source.
    if (e.sequence && p.reverse && userMarker)
        position = std::clamp (position + size * t, 0.0, std::max (0.0, e.length - 1.0));
    if (e.windowFreeze)
    {
        const auto* source = s.source.effectiveLevels.count > 0 ? s.source.effectiveLevels.levels[0] : nullptr;
        // Needs the final position, size and window parameters, so it comes last. The factor
        // changes the amplitude here and also travels with the grain for its repeats.
        out.windowFreezeFactor =
            matchWindowFreezeLevel (source, e.length, position, size, t, p.reverse, p.loop, p, e.outRate);
        p.amplitude *= out.windowFreezeFactor;
    }
    out.windowFreeze = e.windowFreeze;
    out.position = position;
    out.size = size;
    out.sliceLength = sliceLength;
    out.lockSize = lockSize;
    out.valid = true;
    return out;
}

void setEventCaps (EventGrains& e) noexcept
{
    const auto& s = *e.snap;
    // The most grains the voice may hold depends on the event: 128 on a sequence grid, 48 for
    // other pattern events, 16 for the rest.
    const int partCap = e.sequence && e.grid ? 128 : (e.pattern ? 48 : 16);
    int voiceCap = partCap;
    if (s.budget.grainCap > 0)
        voiceCap = std::min (voiceCap, std::max (1, s.budget.grainCap / std::max (1, s.budget.gatedVoices)));
    e.target.voiceCap = voiceCap;
}

// The steady-position counter of the voice's main grain.
void countSteadyStarts (TrackFreezeSchedule& fs, int voice, double position) noexcept
{
    // Counts starts that stay within one sample of the previous one, up to 8. A negative `last`
    // means no start yet and sets 8 at once, while a jump resets to 0, so eight more steady starts
    // are needed before launchFreeEvent applies its overlap correction again.
    double& last = fs.lastStart[voice];
    int& counter = fs.repeatCounter[voice];
    counter = last < 0.0 ? 8 : (std::abs (position - last) > 1.0 ? 0 : std::min (8, counter + 1));
    last = position;
}

// The grain's sends in the voice's per-grain send table.
void storeGrainSends (TrackGrains& pools, int voice, const core::Grain& grain,
                      const core::FreezeGrainSends& sends) noexcept
{
    // The table index is the grain's distance from the first element of the voice's pool, so the
    // grain has to come from exactly that pool.
    publishFreezeGrainSends (pools, voice, (int) (&grain - pools.freezePools[voice].data()), sends);
}

// The Strike exciter's pending strike of a started grain: the main grain by
// the strike chance or its body send, a lane grain by its body send only.
void postFreezeStrike (EventGrains& e, bool laneGrain, const core::FreezeGrainSends& sends, int size) noexcept
{
    const auto& snap = *e.snap;
    auto& cloud = e.view->grains.cloud;
    // The strike is placed at the middle of the grain, so a grain of 4800 samples strikes 2400
    // after its start. A body send settles the matter without a draw, so a grain lists at most one
    // strike.
    if (snap.strike.model && sends.wet > 0.0f)
        cloud.addStrike (e.sample + size / 2);
    else if (! laneGrain && snap.strike.model && snap.strike.chance > 0.0f)
        maybeListStrike (cloud, snap.strike.chance, e.sample + size / 2); // the track's strike generator decides
}

// Starts a prepared grain and schedules its repeats. Returns the grain size, 0 when none started.
int launchEventGrain (EventGrains& e, PreparedGrain& g)
{
    const auto& view = *e.view;
    auto& fs = view.schedule;
    // The caps are worked out on each launch because startFreezeGrain reads them from the target.
    setEventCaps (e);
    core::Grain* grain = startFreezeGrain (e.target, e.sample, g.position, g.size, g.params);
    // A refused grain must leave no trace: sends, steady counter, repeats and strike all follow
    // this test.
    if (grain == nullptr)
        return 0;
    storeGrainSends (view.grains, e.voice, *grain, g.sends);
    if (! g.laneGrain)
        countSteadyStarts (fs, e.voice, g.position);

    // repeats
    int slot = 0;
    // Picks the repeat schedule this hit takes over. In a sequence each user marker has its own
    // slot 0..15 and analysis markers share 16. Elsewhere a stretched hit uses 3 and a pattern hit
    // its class 0..2, so a new class 0 hit does not cut off the repeats of a class 2 hit.
    if (e.sequence)
        slot = g.userMarker ? std::clamp (g.marker, 0, 15) : 16;
    else if (e.stretchStep && e.stretchLength > 0.0)
        slot = 3;
    else if (e.pattern && e.naturalLength > 0.0 && g.cls >= 0)
        slot = g.cls;
    FreezeRepeatRequest r;
    r.position = g.position;
    r.sliceLength = g.sliceLength;
    r.grainLength = g.size;
    r.params = &g.params;
    r.ghost = g.ghost;
    r.sends = g.sends;
    r.cellSizeLock = g.lockSize > 0;
    // The lengths in the request are output samples, while the event holds source samples; a
    // source rate below 1 is raised to 1 so that it can divide.
    r.stretchLength = e.stretchStep ? e.stretchLength * e.outRate / std::max (1.0, e.srcRate) : 0.0;
    r.naturalLength = e.naturalLength * e.outRate / std::max (1.0, e.srcRate);
    r.patternEvent = e.pattern;
    r.stretch = e.stretch;
    r.reversedSequence = e.sequence && g.params.reverse;
    r.windowFreeze = g.windowFreeze;
    r.windowFreezeFactor = g.windowFreezeFactor;
    r.hannTable = view.hannTable;
    r.freezeTable = e.snap->window.freezeTable;
    r.sourceRate = e.srcRate;
    r.outputRate = e.outRate;
    scheduleFreezeRepeats (fs.repeats[e.voice][slot], r);
    // The flag is only raised here, because another slot or a take-over grain may still be
    // waiting. runScheduledFreezeGrains is where it is recomputed and can fall again.
    fs.scheduled[e.voice] = fs.scheduled[e.voice] || fs.repeats[e.voice][slot].active;

    postFreezeStrike (e, g.laneGrain, g.sends, g.size);
    return g.size;
}
// The grain feedback ring as the replay reads it.
FreezeRingView ringViewOf (const fx::GrainFeedbackLoop& fb) noexcept
{
    FreezeRingView v;
    // The smaller of the stated length and the real buffer, so that positions wrapped at this
    // length stay inside the buffer.
    const int J = std::min (fb.length, fb.ring.getNumSamples());
    if (J < 2 || fb.ring.getNumChannels() < 1)
        return v;
    // These pointers belong to the feedback loop; the view is made afresh for each replay and must
    // not be kept.
    v.channels = fb.ring.getArrayOfReadPointers();
    v.numChannels = fb.ring.getNumChannels();
    v.length = J;
    v.energies = fb.levels.data();
    v.energyCount = (int32_t) fb.levels.size();
    v.fill = fb.fill;
    v.minimumAge = fb.minimumAge;
    v.holdRamp = fb.holdRamp;
    v.loopLength = fb.loopLength;
    v.loopStartTime = fb.loopStartTime;
    v.sampleClock = fb.sampleClock;
    return v;
}

// The ring replay of an event's main grain: search, level match, limiter,
// the replay grain and the source grain that takes over after the onset.
// True when the ring grain replaced the source grain; `replayLevel` gets its level.
bool replayFromFeedbackRing (EventGrains& e, PreparedGrain& main, const PreparedGrain* lanes, int laneCount,
                             int32_t laneMask, int ringOffset, bool accent, float& replayLevel)
{
    const auto& view = *e.view;
    auto& fs = view.schedule;
    const auto& s = *e.snap;
    const FreezeRingView ring = ringViewOf (view.feedback);
    // A ring of 1024 samples or less, or one without a readable level, is refused, and the caller
    // then plays the source grain.
    if (ring.length <= 1024 || s.source.feedbackLevels.count < 1 || s.source.feedbackLevels.levels[0] == nullptr)
        return false;
    // Time on the ring's own sample clock, with the event's distance into the chunk being written
    // added, so events of one chunk at different samples stay apart.
    const int64_t eventTime = ring.sampleClock + ringOffset;
    FreezeReplayMatch match;
    // A pattern event is looked up in the recorded history by its lane mask. A free event has no
    // such entry and searches the ring with a random number instead.
    if (e.pattern)
        match = findPatternReplay (fs.history, ring, eventTime, laneMask, ringOffset, main.size, main.size);
    else
        match = findFreeReplay (ring, ringOffset, main.size, view.grains.freezeNoise.nextFloat());
    if (! match.found)
        return false;
    const int O = match.size;
    const bool reverse = main.params.reverse;

    // the replay grain
    core::GrainParams ringParams = main.params;
    // The ring is read one sample per output sample: ratio 1 here, and the output rate as its
    // source rate further down. Looping carries a read across the ring's end, and a depth of 0
    // leaves out the FM operator.
    ringParams.pitchRatio = 1.0f;
    ringParams.glideRatio = 0.0f;
    ringParams.loop = true;
    ringParams.feedbackSource = true;
    ringParams.ringDepth = 0.0f;
    if (e.pattern)
    {
        ringParams.windowShape = 8;
        ringParams.windowTable = nullptr;
        ringParams.windowModifiers = {};
        // The rise is 2 ms, but at most a quarter of the grain: at 48000 Hz a match of 200 samples
        // rises over 50, not 96.
        const long rise = std::min (std::max (1L, (long) O / 4), std::max (1L, std::lround (0.002 * e.outRate)));
        ringParams.attackSamples = (int32_t) rise;
        ringParams.windowShapeParam = std::clamp ((float) (0.5 / (double) std::max (1L, (long) O - rise)
                                                           * (double) std::max (1L, std::lround (0.005 * e.outRate))),
                                                  0.0005f, 0.5f);
    }
    const int64_t startTime = eventTime - (int64_t) match.age;
    // A reversed grain starts at the end of the matched stretch. fmod keeps the sign of a negative
    // time, so one ring length is added: -100 in a ring of 48000 becomes 47900.
    double ringPosition = std::fmod ((double) startTime + (reverse ? (double) O : 0.0), (double) ring.length);
    if (ringPosition < 0.0)
        ringPosition += ring.length;

    // the level match and its limiter
    const float L = main.params.amplitude;
    float v = 0.0f;
    const auto* source = s.source.effectiveLevels.count > 0 ? s.source.effectiveLevels.levels[0] : nullptr;
    if (source != nullptr && e.length > 4.0 && e.srcRate > 0.0 && ring.energyCount >= 4)
    {
        const double speed = std::abs ((double) main.params.pitchRatio) * e.srcRate / e.outRate;
        // The lanes are measured along with the main grain because they are not started when the
        // replay succeeds: the one ring grain then stands for the whole event.
        FreezeMeasuredGrain measuredLanes[rhythmGridRows];
        int measured = 0;
        for (int l = 0; l < laneCount && measured < rhythmGridRows; ++l)
        {
            const double laneSpeed = std::abs ((double) lanes[l].params.pitchRatio) * e.srcRate / e.outRate;
            measuredLanes[measured++] = { fitGrainStart (lanes[l].position, lanes[l].size, laneSpeed,
                                                         lanes[l].params.reverse, e.length),
                                          lanes[l].size, &lanes[l].params, lanes[l].params.amplitude };
        }
        FreezeLevelMatchInput in;
        in.source = source;
        in.sourceLength = e.length;
        in.sourceRate = e.srcRate;
        in.outputRate = e.outRate;
        in.main = { fitGrainStart (main.position, main.size, speed, reverse, e.length), main.size, &main.params, L };
        in.accent = accent;
        in.eventCount = e.pattern ? match.eventCount : 1;
        in.lanes = measuredLanes;
        in.laneCount = measured;
        in.ring = &ring;
        in.ringStartTime = startTime;
        in.ringSize = O;
        in.ringParams = &ringParams;
        v = matchFreezeReplayLevel (in);
        if (v > 0.0f && L > 0.0f)
        {
            const float entryLevel = e.pattern ? match.entryLevel : L;
            // The gain relative to the main grain's level, times the level the matched entry was
            // recorded with. Pattern and free events keep separate memories. A refusal returns
            // before anything has started, so the source grain can still play.
            const float V = v / L * std::max (entryLevel, 1.0e-6f);
            if (! acceptFreezeReplayLevel (fs.replayLevelMemory[e.pattern ? 0 : 1], V))
            {
                ++fs.refusedReplays;
                return false;
            }
        }
    }

    // the split: the source grain takes over after the onset
    int split = -1;
    // The same entry at the same event time has already been replayed, for instance by another
    // voice, so no second take-over is planned.
    const bool samePair = fs.replayedEventTime == eventTime && fs.replayedEntryTime == match.entryTime;
    const bool plainRhythmWindow = main.params.windowShape == 8 && main.params.windowTable == nullptr;
    if (! samePair && (main.windowFreeze || plainRhythmWindow))
    {
        // l is 5 ms. Both the replay and the source grain's remainder must be longer than two such
        // overlaps. At 48000 Hz l is 240, so a match of 4800 for a grain of 12000 splits at 4560,
        // 240 samples before the ring grain ends.
        const int l = (int) std::max (1L, std::lround (0.005 * e.outRate));
        if (2 * l < O && 2 * l < main.size - O)
            split = O - l;
    }

    ringParams.amplitude = v;
    ringParams.meterScale = 1.0f;
    FreezeStartTarget ringTarget = e.target;
    ringTarget.levels = &s.source.feedbackLevels;
    ringTarget.sourceRate = e.outRate;
    setEventCaps (e);
    // ringTarget was copied before setEventCaps ran, so the fresh cap has to be copied over as
    // well.
    ringTarget.voiceCap = e.target.voiceCap;
    core::Grain* grain = startFreezeGrain (ringTarget, e.sample, ringPosition, O, ringParams);
    if (grain == nullptr)
        return false;
    storeGrainSends (view.grains, e.voice, *grain, main.sends);
    postFreezeStrike (e, false, main.sends, O);
    // Stored only once the grain has started, so a replay refused by the pool does not block the
    // take-over of a later one.
    fs.replayedEventTime = eventTime;
    fs.replayedEntryTime = match.entryTime;
    ++fs.replays;
    replayLevel = v;

    if (split >= 0 && e.srcRate > 0.0)
    {
        auto& d = fs.delayed[e.voice];
        d.sends = main.sends;
        if (main.windowFreeze)
        {
            // With the freeze window the delayed grain is the full source grain from its own
            // start, counted down over main.size - split samples.
            d.size = main.size;
            d.start = main.position;
            d.params = main.params;
            d.countdown = std::max (1, main.size - split);
        }
        else
        {
            const int rest = main.size - split;
            // Source samples the main grain would have read by the split. The take-over starts
            // that much further on, or further back when reversed, so it continues where the
            // source grain would have been: 4560 samples on at equal rates and ratio 1.
            const double moved = (double) split * std::abs ((double) main.params.pitchRatio) * e.srcRate / e.outRate;
            d.size = rest;
            d.start = main.position + (reverse ? -moved : moved);
            d.params = main.params;
            // A quarter of the remainder fades the take-over in.
            const int rise = std::min (rest, std::max (1, rest / 4));
            d.params.attackSamples = rise;
            d.params.windowShape = 8;
            d.params.windowTable = nullptr;
            d.params.windowShapeParam = std::clamp ((float) (0.5 / (double) std::max (1, rest - rise)
                                                             * (double) std::max (1L, std::lround (0.005 * e.outRate))),
                                                    0.0005f, 0.5f);
            d.countdown = split + 1;
        }
        // the take-over always follows the onset it continues
        d.pending = d.size >= 8;
        fs.scheduled[e.voice] = fs.scheduled[e.voice] || d.pending;
    }
    return true;
}

// The five display markers and the distinct pattern markers for the waveform display (rhythm styles).
void publishFreezeMarkers (TrackFreezeSchedule& fs, const core::FreezePattern& fp, const SnapshotReads& s,
                           const MarkerView& markers) noexcept
{
    const double length = s.source.length;
    // The display polls these words: each is stored whole, and the count is
    // released after the entries below it.
    for (auto& m : fs.displayMarkers)
        core::publishWord (m, -1.0f);
    // The count drops to 0 before the entries are rewritten, so the display sees an empty list
    // meanwhile. The early return leaves it empty for styles without a rhythm and for a source
    // without markers.
    int32_t count = 0;
    core::releaseCount (fs.patternMarkerCount, count);
    if (! isRhythmFreezeStyle (s.freeze.style) || markers.count == 0 || ! (length > 0.0))
        return;
    const ShiftState shift = patternShift (s, s.source.analysis, true);
    auto place = [&] (int marker) -> float
    {
        if (! markers.valid (marker))
            return -1.0f;
        return (float) std::clamp (shiftedPosition (markers, marker, shift, length) / length, 0.0, 1.0);
    };
    // Slots 0 to 2 are the markers the pattern chose, slot 3 is the first ghost found in step
    // order, main event before lanes, and slot 4 is the open hat marker.
    int slots[5] { fp.chosenMarkers[0], fp.chosenMarkers[1], fp.chosenMarkers[2], -1, -1 };
    for (int st = 0; st < fp.stepCount && slots[3] < 0; ++st)
    {
        if (fp.markerRef[st] >= 0 && fp.accent[st] == 2)
            slots[3] = fp.markerRef[st];
        for (int r = 0; slots[3] < 0 && fp.grid != nullptr && r < rhythmGridRows && fp.grid->event[r][st] >= 0; ++r)
            if (fp.grid->accent[r][st] == 2)
                slots[3] = fp.grid->event[r][st];
    }
    // A pinned marker takes precedence over the ghost found by the search.
    if (fs.pinnedSlots[3] >= 0)
        slots[3] = fs.pinnedSlots[3];
    bool anyStretch = false;
    for (int st = 0; st < fp.stepCount && ! anyStretch; ++st)
        anyStretch = fp.openHat[st] != 0;
    // The open hat is shown only if it can be heard: the pattern has a marker for it, the width is
    // above 0 and at least one step is stretched.
    if (fp.openHatMarker >= 0 && s.freeze.shuffleWidth > 0.0f && anyStretch)
        slots[4] = fp.openHatMarker;
    for (int k = 0; k < 5; ++k)
        core::publishWord (fs.displayMarkers[k], place (slots[k]));

    auto list = [&] (int marker, uint8_t classByte)
    {
        // The list holds at most 48 entries; further markers are left out.
        if (! markers.valid (marker) || count >= 48)
            return;
        for (int k : slots)
            if (k == marker)
                return;
        const float at = place (marker);
        // Two markers can be snapped to one place by the shift, so positions are compared, not
        // marker numbers. Exact comparison works because both values come from the same `place`
        // calculation.
        for (int k = 0; k < count; ++k)
            if (fs.patternMarkers[k] == at)
                return;
        const int cls = classByte == 255 ? markerClass (s.source.analysis, marker) : (int) classByte;
        core::publishWord (fs.patternMarkers[count], at);
        // Stored one higher, so that class -1 becomes 0 and classes 0..2 become 1..3.
        core::publishWord (fs.patternMarkerClass[count], (float) (cls + 1));
        ++count;
    };
    for (int st = 0; st < fp.stepCount && count < 48; ++st)
    {
        list (fp.markerRef[st], (uint8_t) fp.substituteRole[st]);
        for (int r = 0; fp.grid != nullptr && r < rhythmGridRows && fp.grid->event[r][st] >= 0; ++r)
            list (fp.grid->event[r][st],
                  fp.gridExtras != nullptr ? (uint8_t) fp.gridExtras->substituteRole[r][st] : 255);
    }
    core::releaseCount (fs.patternMarkerCount, count);
}

// One played rhythm hit into the display's ring of the last 64.
void publishTriggeredMarker (TrackFreezeSchedule& fs, float position) noexcept
{
    const uint32_t n = fs.triggeredCount;
    // The entry is written before the count that announces it. The unsigned count may wrap: 64
    // divides its range, so the ring index carries on from 63 to 0 as usual.
    core::publishWord (fs.triggeredMarkers[n % 64u], position);
    core::releaseCount (fs.triggeredCount, n + 1u);
}

// Builds the record that updateFreezePattern compares to decide on a rebuild. Values are rounded
// to whole percents or tenths, so a control moving by less than that does not rebuild the pattern.
core::FreezeRhythmSettings freezeRhythmSettingsFor (const TrackPosted& posted, const core::FreezePattern& pattern,
                                                    int trackIndex, const SnapshotReads& s) noexcept
{
    core::FreezeRhythmSettings r;
    const int style = s.freeze.style;
    const bool markerList = style == markersStyle || style == sequenceStyle;
    const float magnitude = std::clamp (s.freeze.variationDepth, 0.0f, 1.0f);
    r.variationDownPercent = (int32_t) std::lround (100.0f * magnitude);
    r.shufflePercent = (int32_t) std::lround (100.0f * s.freeze.shuffleAmount);
    r.shuffleWidthPercent = (int32_t) std::lround (200.0f * s.freeze.shuffleWidth);
    r.snapPercent = (int32_t) std::lround (100.0f * s.window.snap);
    r.balancePercent = (int32_t) std::lround (100.0f * s.freeze.balance);
    r.style = style;
    // Tempo, cycles, step and density enter the record only outside style 0, so moving them in
    // style 0 does not cause a rebuild.
    if (style != 0)
    {
        r.bpmTenths = (int32_t) std::lround (10.0f * s.transport.tempo);
        r.snareCycleSteps = s.freeze.snareCycle;
        r.hatsCycleSteps = s.freeze.hatsCycle;
        r.stepChoice = s.freeze.step;
        r.densityHundredths = (int32_t) std::lround (100.0f * std::min (8.0f, s.freeze.densityOverlap));
    }
    // Each generation counts only in the styles that use it and is 0 elsewhere, so editing a
    // marker or a cell leaves the patterns of the other styles alone.
    r.markerGeneration = markerList ? s.source.markerGeneration : 0;
    r.sequenceGeneration = style == sequenceStyle ? posted.patternVersion : 0;
    r.styleHitsGeneration = isRhythmFreezeStyle (style) ? posted.styleHitVersion : 0;
    const bool rhythm =
        style > 0 && ! markerList && s.source.analysis != nullptr && markersOf (s.source.analysis, 1.0).count > 0;
    r.variationCount = patternShift (s, s.source.analysis, rhythm).steps;
    r.spare = 0;
    r.analysisSourceTrack = s.source.captureTrack >= 0 ? s.source.captureTrack : trackIndex;
    // the variation keeps playing its changes once Sway is back at 0, until a clear
    const auto* variation = pattern.variation.get();
    const bool holdsChanges = variation != nullptr && variation->anyChange;
    r.swayActive = (uint8_t) (rhythm && (s.freeze.sway > 0.0f || holdsChanges) ? 1 : 0);
    // The change count makes the record differ after the variation has changed or been cleared,
    // which is what brings the rebuilt pattern.
    r.variationChangeCount = r.swayActive != 0 && variation != nullptr ? variation->changeCount : 0;
    return r;
}
} // namespace

void estimateFreezePatternLoad (FreezePatternLoad& load, const core::FreezePattern& p,
                                const core::StepPattern& stepPattern, bool sequence, int userMarkerCount,
                                double sourceLength, double sourceRate) noexcept
{
    load.tickLength = stepPattern.stepLength;
    load.patternLength = stepPattern.totalLength;
    double sum = 0.0;
    int mains = 0;
    const bool sequenceLoad = sequence && userMarkerCount > 0 && sourceLength > 0.0 && sourceRate > 0.0;
    for (int s = 0; s < p.stepCount; ++s)
    {
        if (p.markerRef[s] >= 0)
        {
            // Outside a sequence the accent value is the weight: a main event (0) adds nothing to
            // the sum and is counted in `mains`, a kind 1 event adds 1 and a ghost 2. In a
            // sequence load each event adds 1 and the main count is given as 0.
            sum += sequenceLoad ? 1.0 : (double) p.accent[s];
            mains += p.accent[s] == 0 ? 1 : 0;
        }
        for (int r = 0; p.grid != nullptr && r < rhythmGridRows && p.grid->event[r][s] >= 0; ++r)
        {
            sum += sequenceLoad ? 1.0 : (double) p.grid->accent[r][s];
            mains += p.grid->accent[r][s] == 0 ? 1 : 0;
        }
    }
    load.load = sum;
    load.mainEvents = sequenceLoad ? 0 : mains;
}

double expectedFreezeGrains (const FreezePatternLoad& load, double grainSizeSource, double e) noexcept
{
    // Written so that a NaN length is refused together with 0 and negative ones.
    if (! (load.patternLength > 0.0))
        return 0.0;
    // Main events cover a grain length each, the other load is counted in ticks. Four mains of
    // 6000 samples and a load of 6 ticks of 6000 over a pattern of 96000 give 60000 / 96000 =
    // 0.625 with e = 1. The result is held to 0..48.
    const double v =
        ((double) load.mainEvents * grainSizeSource + load.load * load.tickLength) * e / load.patternLength;
    return std::clamp (v, 0.0, 48.0);
}

// Called on each rhythm step, so the common case is the early return after the settings
// comparison. The result tells whether there is a pattern to walk; false sends the voice to its
// free-running events.
bool updateFreezePattern (const FreezeTrackView& view, const FreezeContext& ctx) noexcept
{
    FreezeSnapshotRecords records;
    if (! snapshotRecordsOf (view.ownSnapshot, ctx, records))
        return false;
    const SnapshotReads s (records);
    const auto* a = s.source.analysis;
    const int style = s.freeze.style;
    const bool markerList = style == markersStyle || style == sequenceStyle;
    const float magnitude = std::clamp (s.freeze.variationDepth, 0.0f, 1.0f);
    const double rate = s.source.effectiveRate;
    const MarkerView markers = markersOf (a, rate);
    // Nothing can be built without an analysis and a rate. Style 0 also needs some variation depth
    // and analysed steps, the marker-list styles a user marker, and the others at least one
    // analysis marker.
    if (a == nullptr || ! (rate > 0.0) || (style == 0 && (magnitude <= 0.0f || a->markerSteps.stepCount <= 0))
        || (markerList && s.source.markerCount <= 0) || (! markerList && style != 0 && markers.count == 0))
        return false;

    auto& fs = view.schedule;
    auto& rhythm = view.rhythm;
    auto& fp = rhythm.pattern;
    core::FreezeRhythmSettings settings = freezeRhythmSettingsFor (view.posted, fp, view.trackIndex, s);
    const bool analysisChanged = freezePatternAnalysisChanged (fs, a->analysisId);
    // An unchanged record keeps the present pattern. `rebuildPending` forces a rebuild even when
    // the settings look the same.
    if (! analysisChanged && ! fs.rebuildPending && ! settings.differsFrom (fs.storedSettings))
        return fp.stepCount > 0;

    // off the hot path: only here, when the record or the analysis changed
    const auto& old = fs.storedSettings;
    // a variation that holds changes does not outlive the sample or the main
    // settings it was made on
    auto* variation = fp.variation.get();
    if (variation != nullptr && variation->anyChange)
    {
        // The depth is compared in tenths, so a move that stays within one tenth keeps the
        // variation's changes, although it still rebuilds the pattern.
        const bool coarse =
            percentToTenths (settings.variationDownPercent) != percentToTenths (old.variationDownPercent)
            || settings.style != old.style || settings.snapPercent != old.snapPercent
            || settings.snareCycleSteps != old.snareCycleSteps || settings.hatsCycleSteps != old.hatsCycleSteps
            || settings.stepChoice != old.stepChoice || settings.analysisSourceTrack != old.analysisSourceTrack;
        if (analysisChanged || coarse)
        {
            variation->clear();
            ++variation->changeCount;
            // the record takes the new count, and the sway flag what is left to hold
            settings = freezeRhythmSettingsFor (view.posted, fp, view.trackIndex, s);
        }
    }
    // The old step numbers mean nothing in a pattern made from another analysis. -1 makes
    // placeVoiceOnPattern seat each voice anew.
    if (analysisChanged)
        for (auto& v : fs.voices)
            v.currentStep = -1;
    const bool rescale = ! analysisChanged && fs.built && old.bpmTenths > 0 && fs.load.tickLength > 0.0;
    // Tempo times tick length. For a tick that is a fixed part of a beat this product does not
    // move with the tempo, so a difference further down shows that the step's musical length
    // changed. It must be taken now, as the load is overwritten later on.
    const double oldSpan = rescale ? (double) old.bpmTenths * fs.load.tickLength : 0.0;

    const double bpm = std::clamp ((double) s.transport.tempo, 20.0, 300.0);
    const double stepFactor = freezeStepFactor (s.freeze.step);
    auto& steps = view.stepPattern;
    const int tenths = percentToTenths (settings.variationDownPercent);
    if (style == sequenceStyle)
        buildSequenceSteps (view.posted.pattern, bpm, rate, stepFactor, s.source.markerCount, steps);
    else if (style == markersStyle)
        buildSliceSteps (bpm, rate, stepFactor, s.source.markerCount, steps);
    else if (style != 0)
    {
        // -1 means no pin. A stored pin is a fraction of the source and becomes the nearest
        // marker; negative and NaN values are passed over, and of two equally near markers the
        // earlier one is taken.
        int32_t pins[5] { -1, -1, -1, -1, -1 };
        for (int k = 0; k < 5; ++k)
        {
            const float pin = view.posted.styleHits[k];
            if (! (pin >= 0.0f) || markers.count == 0 || ! isRhythmFreezeStyle (style))
                continue;
            const double target = (double) std::lround (pin * s.source.length);
            int lo = 0, hi = markers.count;
            while (lo < hi)
            {
                const int mid = (lo + hi) / 2;
                if (markers.at (mid) < target)
                    lo = mid + 1;
                else
                    hi = mid;
            }
            int best = std::min (lo, markers.count - 1);
            if (lo > 0 && (lo >= markers.count || target - markers.at (lo - 1) <= markers.at (lo) - target))
                best = lo - 1;
            pins[k] = best;
        }
        std::copy (std::begin (pins), std::end (pins), std::begin (fs.pinnedSlots));
        std::copy (std::begin (pins), std::end (pins), std::begin (fp.styleHitMarkers));
        buildRhythmStepsFromAnalysis (*a, style, bpm, tenths == 5 || tenths == 6, s.freeze.snareCycle,
                                      s.freeze.hatsCycle, rate, stepFactor, steps,
                                      (int) std::lround (0.15 * settings.snapPercent),
                                      tenths > 0 || settings.swayActive != 0, pins, fp.chosenMarkers);
    }
    // Style 0 plays the steps of the analysis itself; the other styles play the ones just built.
    const auto& inUse = style == 0 ? a->markerSteps : steps;
    buildRhythmPattern (rhythm, a, inUse, settings, rate, s.source.markerCount, &view.posted.pattern);

    const double newSpan = (double) settings.bpmTenths * inUse.stepLength;
    if (rescale && newSpan > 0.0 && std::abs (newSpan - oldSpan) > 1.0e-6 * oldSpan && fp.stepCount > 0)
    {
        // How many new ticks one old tick covers: halving the step length gives 2. Voice positions
        // and the clock are multiplied by it, so playback goes on at the same musical place.
        const double ratio = oldSpan / newSpan;
        for (auto& v : fs.voices)
        {
            const auto r = rescaleFreezePosition (ratio, v.currentStep, fp.stepCount, v.tickPosition);
            // A voice that was not on the pattern stays at -1 and is still seated in the usual
            // way.
            v.currentStep = v.currentStep >= 0 ? r.step : v.currentStep;
            v.tickPosition = r.tick;
        }
        if (fs.clock.running && fs.clock.lastTick >= 0)
        {
            // Cycles and tick are joined into one count, scaled and split again. The added
            // 0.000001 keeps a product that falls just short of a whole tick from losing that
            // tick.
            const double total =
                std::floor (ratio * ((double) fs.clock.cycles * freezeCycleTicks + fs.clock.lastTick) + 1.0e-6);
            fs.clock.cycles = (int32_t) std::floor (total / freezeCycleTicks);
            fs.clock.lastTick = (int32_t) (total - (double) fs.clock.cycles * freezeCycleTicks);
        }
        // The part of a tick the whole positions cannot hold, 0.5 for a ratio of 1.5. findNextStep
        // takes it off the coming interval, so the next event is not late by it.
        fs.carriedFraction = std::max (0.0, ratio - std::floor (ratio));
        fs.carriedSamples = fs.carriedFraction * inUse.stepLength;
    }
    if (markerList)
        measureUserMarkerPeaks (fs, s.source, *a, rate);
    publishFreezeMarkers (fs, fp, s, markers);
    // Replaces the tick length that the rescaling above read as the old one, so it must not move
    // ahead of it.
    estimateFreezePatternLoad (fs.load, fp, inUse, style == sequenceStyle, s.source.markerCount, s.source.length, rate);
    const bool hasSteps = fp.stepCount > 0;
    if (ctx.patternChanged != nullptr)
        ctx.patternChanged (ctx.user, hasSteps);
    if (ctx.patternChangedSecond != nullptr)
        ctx.patternChangedSecond (ctx.user, hasSteps);
    // The keys are stored after the work is done; the next call with the same settings and
    // analysis takes the early return.
    fs.storedAnalysis = a->analysisId;
    fs.storedSettings = settings;
    fs.built = true;
    fs.rebuildPending = false;
    ++fs.rebuilds;
    return hasSteps;
}

namespace
{
// What the steps of one freeze rhythm step share: the voice's state, the
// event it plays and the values that flow from one step to the next.
struct RhythmStep
{
    // References and constants are bound once in runFreezeRhythmStep. The remaining fields start
    // neutral and are filled along the chain, so a helper may read only what an earlier one has
    // set.
    const FreezeTrackView& view;
    FreezeContext& ctx;
    const SnapshotReads& s;
    TrackFreezeSchedule& fs;
    core::FreezeVoiceState& vs;
    core::FreezePattern& fp;
    const GrainModulation& grainModulation;
    core::StepEvent& stepEvent;
    const int voice;
    const int sample;
    const bool first;
    const double outRate, srcRate, length;
    const core::SampleAnalysis* const a;
    const float lfo;

    // mode and pattern
    int style = 0;
    bool markerList = false, rhythm = false, rhythm23 = false;
    MarkerView markers {};
    ShiftState shift {};
    float stretch = 0.0f;
    double caps[3] { 0.0, 0.0, 0.0 };
    int n = 0;
    double tick = 0.0, L = 0.0, density = 1.0;
    bool walk = false;

    // the walk
    bool placedOnly = false, advanced = false;
    // Source samples, like the tick and the pattern length; scheduleNextEvent and
    // publishTriggerRecord convert them.
    double interval = 0.0, ghostDuration = 0.0, mainGap = 0.0;
    int current = -1, next = -1, eventTick = -1;
    double naturalLength = 0.0, stretchLength = 0.0;
    bool stretchStep = false;

    // the event
    int marker = -1;
    uint8_t kind = 0, classByte = 255;
    int cls = -1;
    float kindLevel = 1.0f, classAdjust = 1.0f, balance = 1.0f;
    bool grid = false, patternEvent = false, recall = false, sounds = false, replayDrawn = false;
    int ringOffset = 0;
    int mainSize = 0;
    float triggerLevel = 0.0f;
};

// The per-grain shaping of one event: pitch, level, pan and direction.
struct EventVoicing
{
    float ratio = 1.0f;
    float shuffleGain = 1.0f, windowGain = 1.0f, eventNormal = 1.0f, level = 1.0f;
    float pan = 0.0f;
    bool reverse = false;
    float shuffleY = 0.0f;
};

// Catch up, read the mode, publish the shift, set the class caps and keep the pattern current.
void prepareRhythmStep (RhythmStep& r) noexcept
{
    const auto& s = r.s;
    auto& fs = r.fs;
    // Sounding grains are rendered up to this sample first, so what the step starts or switches
    // off takes effect from here on and not earlier in the block.
    renderGrainsUpTo (r.view.grains, r.sample);

    r.style = s.freeze.style;
    const int style = r.style;
    r.markerList = style == markersStyle || style == sequenceStyle;
    r.markers = markersOf (r.a, r.srcRate);
    r.rhythm = style > 0 && ! r.markerList && r.a != nullptr && r.markers.count > 0;

    r.shift = patternShift (s, r.a, r.rhythm);
    if (r.rhythm && r.length > 0.0)
    {
        core::publishWord (fs.shiftFraction, (float) (r.shift.shift / r.length));
        core::publishWord (fs.snapWindowFraction, (float) (r.shift.window / r.length));
    }

    r.rhythm23 = r.rhythm && (style == 2 || style == 3);
    r.stretch = std::clamp (s.freeze.shuffleWidth, 0.0f, 1.0f);
    if (r.rhythm23)
    {
        const double ms2[3] { 120.0, 90.0, 40.0 }, ms3[3] { 150.0, 120.0, 60.0 };
        // Milliseconds to output samples: 90 ms for class 1 in style 2 is 4320 at 48000 Hz.
        for (int c = 0; c < 3; ++c)
            r.caps[c] = (style == 2 ? ms2[c] : ms3[c]) * 0.001 * r.outRate;
    }
    // Slot 3 holds the repeats of stretched hits. When stretching no longer applies they are
    // stopped here, since no new hit would take the slot over.
    if (! r.rhythm23 || r.stretch <= 0.0f)
        fs.repeats[r.voice][3].active = false;

    // Cleared before the update, so only a rebuild made in this very step can shorten the next
    // interval.
    fs.carriedSamples = 0.0;
    const bool playable = updateFreezePattern (r.view, r.ctx);
    r.n = r.fp.stepCount;
    r.tick = fs.load.tickLength;
    r.L = fs.load.patternLength;
    r.walk = playable && r.n >= 1 && r.tick > 0.0 && r.L > 0.0;
    // Style 0 stretches or packs the steps by the overlap: 3 keeps the timing, 6 halves the
    // intervals, and anything up to 0.5 makes them six times as long.
    r.density = style == 0 ? 3.0 / std::max (0.5f, s.freeze.densityOverlap) : 1.0;
    r.mainGap = r.L;
}

// A voice off the pattern takes its first step (a sequence waits for the next tick).
void placeVoiceOnPattern (RhythmStep& r) noexcept
{
    const auto& s = r.s;
    auto& fp = r.fp;
    if (r.first && r.rhythm && fp.variation != nullptr)
    {
        // When the first voice enters a rhythm pattern, the variation starts over. The raised
        // change count makes the next settings record differ, so the pattern is rebuilt without
        // the old changes.
        if (fp.variation->anyChange)
        {
            fp.variation->clear();
            ++fp.variation->changeCount;
        }
        fp.variation->mutationCount = 0;
    }
    const int n = r.n;
    const double tick = r.tick, L = r.L;
    int step = 0;
    if (r.style == sequenceStyle)
    {
        // The step follows the timeline, not the moment the voice started. With a tick of 6000 and
        // 13000 samples into the pattern, y is 3 and the wait w is 5000. Close to the pattern's
        // end y can reach n, and the modulo brings it back to step 0.
        const double p = (double) r.sample + s.timeline.blockStartSample;
        const double src = std::max (0.0, p * r.srcRate / r.outRate);
        const double h = std::fmod (src, L);
        const double y = std::ceil (h / tick - 1.0e-6);
        const double w = std::max (0.0, y * tick - h);
        step = (int) ((int64_t) y % n);
        // Not on a tick yet: the voice takes its step and sleeps until then without a sound.
        // Within 0.01 sample of the tick it plays at once.
        if (w > 0.01)
        {
            r.placedOnly = true;
            r.interval = w;
        }
    }
    else
    {
        // Style 0 enters at the tick nearest the freeze position; the other styles enter at step
        // 0. Rests at that place are skipped, so the first step has something to play.
        if (r.style == 0)
            step =
                (int) (std::lround (std::fmod (std::clamp (s.freeze.position, 0.0f, 1.0f) * r.length, L) / tick) % n);
        step = skipRestSteps (fp, step);
    }
    r.vs.currentStep = step;
    r.vs.tickPosition = step % freezeCycleTicks;
}

// The step that follows and the times to it, to the next sounding step and to the next main one.
void findNextStep (RhythmStep& r) noexcept
{
    const auto& fp = r.fp;
    const auto& fs = r.fs;
    const double tick = r.tick, L = r.L;
    r.next = nextMarkedStep (fp, r.current);
    r.interval = freezeStepInterval (fp, r.current, r.next, tick, L);
    // Applied only if more than one sample would remain, so the interval cannot reach zero.
    if (fs.carriedSamples > 0.0 && r.interval > fs.carriedSamples + 1.0)
        r.interval -= fs.carriedSamples;
    if (fp.accent[r.next] == 2)
    {
        const double g =
            timeToStep (fp, r.next, tick, L, [] (const core::FreezePattern& p, int st) { return p.accent[st] != 2; });
        // The time from the coming ghost to the next step that is not a ghost. Without one it is
        // the rest of the pattern after this interval.
        r.ghostDuration = g >= 0.0 ? g : L - r.interval;
    }
    if (fp.accent[r.next] != 0)
    {
        const double g =
            timeToStep (fp, r.next, tick, L, [] (const core::FreezePattern& p, int st) { return p.accent[st] == 0; });
        // The wait from the next event to the main event after it. It is 0 when the next event is
        // itself a main one, so the two countdowns published later agree.
        r.mainGap = g >= 0.0 ? g : L;
    }
    else
        r.mainGap = 0.0;
    r.advanced = true;
}

void walkPattern (RhythmStep& r) noexcept
{
    if (! r.walk)
        return;
    // A rebuild can leave a pattern with fewer steps, so a position past the end is treated like
    // no position.
    if (r.vs.currentStep < 0 || r.vs.currentStep >= r.n)
        placeVoiceOnPattern (r);
    r.current = r.vs.currentStep;
    r.eventTick = r.vs.tickPosition;
    if (! r.placedOnly)
        findNextStep (r);
}

// The event's marker, kind and class, its class timing and its level factors.
void classifyEvent (RhythmStep& r) noexcept
{
    const auto& fp = r.fp;
    const auto* a = r.a;
    const int current = r.current;
    const double tick = r.tick, L = r.L;
    const int rawMarker = r.walk && ! r.placedOnly ? fp.markerRef[current] : -1;
    r.marker = rawMarker;
    r.kind = r.walk && current >= 0 ? fp.accent[current] : 0;
    r.classByte = r.walk && current >= 0 ? (uint8_t) fp.substituteRole[current] : 255;
    r.cls = eventClass (a, r.marker, r.classByte);
    if (r.walk && ! r.placedOnly && r.rhythm && r.marker >= 0)
    {
        // At least the step interval, otherwise the time until the same class sounds again with
        // the same ghost flag. An unknown class is looked up as class 0.
        r.naturalLength = std::max (r.interval, classTime (fp, a, current, std::max (0, r.cls), r.kind == 2, tick, L));
        // Only styles 2 and 3 stretch, on steps marked as open and with the width above 0.
        r.stretchStep = fp.openHat[current] != 0 && r.rhythm23 && r.stretch > 0.0f;
        if (r.stretchStep)
        {
            double t = timeToStep (fp, current, tick, L,
                                   [] (const core::FreezePattern& p, int st) { return p.openHat[st] != 0; });
            t = t >= 0.0 ? t : L;
            const double lo = std::max (r.interval, classTime (fp, a, current, 2, false, tick, L));
            r.stretchLength = lo
                              + std::max (0.0, std::clamp (r.interval, std::min (lo, t), std::max (lo, t)) - lo)
                                    * std::clamp (2.0 * r.stretch, 0.0, 1.0);
        }
        // The open hat's marker sounds in place of the written one. `cls` keeps the class of the
        // original marker, so levels and balance still treat the hit as class 2.
        if (fp.openHat[current] != 0 && r.stretch > 0.0f && r.cls == 2 && r.markers.valid (fp.openHatMarker))
            r.marker = fp.openHatMarker;
    }
    const uint8_t kind = r.kind;
    r.kindLevel = kind == 0 ? 1.0f : (kind == 1 ? laneLevel : (r.style == 1 ? halfLevel : quarterLevel));
    r.classAdjust = 1.0f;
    // Divides the kind's level out again, so a class 2 hit ends at halfLevel whether it is kind 0
    // or 1: 0.3548 x 1.4125 gives 0.501. Ghosts keep their own level.
    if (r.rhythm23 && r.cls == 2 && kind != 2)
        r.classAdjust = halfLevel / r.kindLevel;
    r.balance = balanceFactor (std::clamp (r.s.freeze.balance, -1.0f, 1.0f), r.cls, r.markerList);
}

// The hits the display lights up: the main marker and every lane's,
// a stretched hat as the fill marker that sounds in its place.
void publishShownMarkers (RhythmStep& r) noexcept
{
    auto& fs = r.fs;
    const auto& fp = r.fp;
    const int current = r.current;
    if (r.walk && current >= 0)
        core::publishWord (fs.publishedStep, (int32_t) current);
    // Reported by the first voice alone, so several gated voices on one pattern light a hit once.
    if (! (r.first && r.rhythm && r.walk && ! r.placedOnly && r.markers.valid (r.marker) && r.length > 0.0))
        return;
    const auto& markers = r.markers;
    auto shown = [&] (int m)
    { return (float) std::clamp (shiftedPosition (markers, m, r.shift, r.length) / r.length, 0.0, 1.0); };
    publishTriggeredMarker (fs, shown (r.marker));
    for (int row = 0; fp.grid != nullptr && row < rhythmGridRows; ++row)
    {
        int lm = fp.grid->event[row][current];
        if (lm < 0)
            break;
        const uint8_t lbyte = fp.gridExtras != nullptr ? (uint8_t) fp.gridExtras->substituteRole[row][current] : 255;
        // The same replacement that classifyEvent makes for the main marker, limited to lanes that
        // carry no class byte of their own.
        if (lbyte == 255 && markerClass (r.a, lm) == 2 && fp.openHat[current] != 0 && r.stretch > 0.0f
            && markers.valid (fp.openHatMarker))
            lm = fp.openHatMarker;
        if (markers.valid (lm))
            publishTriggeredMarker (fs, shown (lm));
    }
}

// Grid or free event, a recalled position, whether it sounds and the ring replay's draw.
void decideEventKinds (RhythmStep& r) noexcept
{
    const auto& s = r.s;
    r.grid = r.advanced;
    // A pattern event is a grid event in a rhythm style or in the sequence style with an analysis.
    // Style 0 and style 7 walk the grid too, but keep the ordinary windows and sizes.
    r.patternEvent = r.grid && ((r.style == sequenceStyle && r.a != nullptr) || r.rhythm);
    const float magnitude = std::clamp (s.freeze.variationDepth, 0.0f, 1.0f);
    auto& generator = r.view.grains.freezeGenerators[r.voice];
    // The draw is made only off the grid and with a depth above 0, so other events leave the
    // generator where it was. At 0.3, about three in ten free events ask for a remembered
    // position.
    r.recall = ! r.grid && magnitude > 0.0f && generator.nextFloat() < magnitude;

    // On the grid a step without a marker is silent. Off it each event sounds, except for a voice
    // that is merely waiting for its tick.
    r.sounds = r.grid ? r.marker >= 0 : ! r.placedOnly;
    // the event's distance from the feedback ring's write head (the ring is written chunk by chunk)
    r.ringOffset = std::max (0, r.sample - r.view.grains.voiceBuses.chunkStart);
    r.replayDrawn = false;
    if (! r.sounds)
        return;
    // the ring replay's draw (once per event time for pattern events)
    auto& fb = r.view.feedback;
    // the snapshot holds min(a, 1) x 0.9 of the grain feedback amount a; the draw takes a itself
    const float amount = s.source.feedbackAmount / feedbackChanceScale;
    if (freezeReplayChance (amount) > 0.0f && fb.active)
    {
        const int64_t eventTime = fb.sampleClock + r.ringOffset;
        if (r.patternEvent)
            fb.lastPatternEventTime = eventTime;
        r.replayDrawn = drawFreezeReplay (r.fs, amount, fb.active, fb.ready, fb.length, r.patternEvent, eventTime,
                                          r.view.grains.freezeNoise);
    }
}

// The first voice's sounding main events are the track's hits (accented on
// every eighth tick), taken before the event's pitch so that a body melody
// stepping on the hits has stepped for this one when the grains ask for it.
void recordFreezeHit (RhythmStep& r) noexcept
{
    if (r.first && r.grid && r.marker >= 0 && r.kind == 0)
        appendTrackHit (r.view.grains.cloud.hits, r.sample, r.eventTick >= 0 && r.eventTick % 8 == 0);
}

// The body melody's notes up to the event's sample, from the hits listed so
// far or from its clock, before the event grain asks for its note.
void collectFreezeMelodyNotes (const RhythmStep& r) noexcept
{
    const SpawnContext* c = r.ctx.harmony;
    if (c == nullptr || ! c->melody.melodyBody)
        return;
    const auto& m = c->melody;
    if (m.melodyState == nullptr || m.melodyClock == nullptr || m.melodyPitch == nullptr || m.melodyCollect == nullptr)
        return;
    // The hit that recordFreezeHit has just listed is copied over before the notes are collected;
    // the other way round the melody would lag one hit behind.
    if (m.melodyHits != nullptr)
        copyHitsForMelody (r.view.grains.cloud.hits, m.melodyHits, *m.melodyCollect);
    harmony::collectMelodyNotes (*m.melodyState, *m.melodyClock, *m.melodyPitch, *m.melodyCollect, r.sample, true);
}

void fillEventGrains (RhythmStep& r, EventGrains& e) noexcept
{
    const auto& s = r.s;
    e.view = &r.view;
    e.ctx = &r.ctx;
    e.snap = &s;
    e.analysis = r.a;
    e.markers = r.markers;
    e.shift = r.shift;
    e.voice = r.voice;
    e.sample = r.sample;
    e.step = r.current;
    e.lfo = r.lfo;
    e.mod = &r.grainModulation;
    e.outRate = r.outRate;
    e.srcRate = r.srcRate;
    e.length = r.length;
    e.tick = r.tick;
    e.grid = r.grid;
    e.pattern = r.patternEvent;
    e.sequence = r.style == sequenceStyle;
    e.markerList = r.markerList;
    e.rhythm23 = r.rhythm23;
    e.stretchStep = r.stretchStep;
    e.stretch = r.stretch;
    e.interval = r.interval;
    e.ghostDuration = r.ghostDuration;
    // Outside the rhythm styles, or for silent steps, the length is the interval plus any ghosts
    // that follow: an interval of 6000 and 6000 more of ghosts let the hit last 12000. An active
    // shift leaves the ghost time out.
    e.naturalLength =
        r.naturalLength > 0.0 ? r.naturalLength : r.interval + (r.shift.shift > 0.0 ? 0.0 : r.ghostDuration);
    e.stretchLength = r.stretchLength;
    std::copy (std::begin (r.caps), std::end (r.caps), std::begin (e.classCapSamples));
    e.balance = s.freeze.balance;
    e.target.grains = &r.view.grains;
    e.target.voice = r.voice;
    e.target.levels = &s.source.effectiveLevels;
    e.target.sourceRate = r.srcRate;
    e.target.outputRate = r.outRate;
    e.target.trackCap = s.budget.maxGrains;
    e.target.soundingGrains = -1;
    e.target.context = &r.ctx;
    e.target.startedCounter = &r.fs.startedGrains;
    // Only pattern events take the freeze window this way; other events choose their table in
    // eventWindowTable.
    e.windowFreeze = r.patternEvent && s.window.freezeEvents;
    e.harmony = r.ctx.harmony;
}

// The event's pitch, through the harmony and the voice's chord and melody walk.
float eventPitchRatio (RhythmStep& r, EventGrains& e) noexcept
{
    const auto& s = r.s;
    auto& fs = r.fs;
    const int voice = r.voice;
    auto& generator = r.view.grains.freezeGenerators[voice];
    // The voice's place in the chord and its trigger count are lent to the pitch choice and
    // written back below. Leaving out the write-back would keep the walk on the same note.
    FreezePitchVoice pitchVoice { fs.chordNoteIndex[voice], fs.melodyTriggers[voice] };
    // Must come before the pitch is asked for, so that a note due at this sample is already known.
    collectFreezeMelodyNotes (r);
    e.pitch = freezeEventPitch (r.ctx.harmony, s.pitch.semitones, s.harmony.leaderPitchOffset, s.pitch.fineCents,
                                r.lfo * s.lfo1Depths.pitch * 12.0f + r.grainModulation[GrainModulation::pitch],
                                r.view.grains.noteOffset[voice], r.sample, voice, pitchVoice, &generator);
    fs.chordNoteIndex[voice] = pitchVoice.chordNoteIndex;
    fs.melodyTriggers[voice] = pitchVoice.triggers;
    fs.publishedPitch = harmony::roundToInt (e.pitch.pitch);
    ++fs.pitchEvents;
    return e.pitch.ratio;
}

// A marker's level normal: grid events play every marker at one loudness.
float markerPeakNormal (const RhythmStep& r, int m) noexcept
{
    const auto* a = r.a;
    const auto& s = r.s;
    const auto& markers = r.markers;
    const auto& shift = r.shift;
    const double length = r.length;
    if (! r.grid || a == nullptr)
        return 1.0f;
    // Style 0 uses one peak for the whole source, so its markers keep their loudness relative to
    // one another.
    if (r.style == 0)
        return markerLevelNormal (a->maxSegmentPeak);
    if (isUserMarker (m, r.markerList))
        return markerLevelNormal (userMarkerPeak (r.fs, s.source, *a, m, length, r.srcRate));
    const int am = analysisMarkerOf (m, r.markerList);
    // The peaks can be read by marker number only when the list has one entry per marker;
    // otherwise the level stays as it is.
    if (am >= 0 && am < markers.count && (int) a->segmentPeaks.size() == markers.count)
    {
        if (shift.shift > 0.0 && std::abs (shiftedPosition (markers, am, shift, length) - markers.at (am)) > 0.5)
        {
            const double at = shiftedPosition (markers, am, shift, length);
            bool onMarker = false;
            for (int k = std::max (0, am - 64); k < std::min (markers.count, am + 64) && ! onMarker; ++k)
                onMarker = std::abs (markers.at (k) - at) < 0.5;
            // The shift has landed between markers, where no peak was measured, so the source is
            // scanned there over the slice, at most 150 ms of it.
            if (! onMarker)
                return markerLevelNormal (
                    sourcePeak (s.source.effectiveLevels, at,
                                std::min (std::max (1.0, markerSlice (markers, am, length)), 0.15 * r.srcRate)));
        }
        return markerLevelNormal (a->segmentPeaks[(size_t) am]);
    }
    return 1.0f;
}

void eventLevel (RhythmStep& r, EventVoicing& v) noexcept
{
    const auto& s = r.s;
    // At -100 dB and below the gain is exactly 0, and the upper end is held at 24 dB.
    v.shuffleGain = s.freeze.shuffleGainDb <= -100.0f ? 0.0f : dbToGain (std::min (24.0f, s.freeze.shuffleGainDb));
    v.windowGain = r.patternEvent ? 1.0f : (s.window.freezeGain > 0.0f ? s.window.freezeGain : 1.0f);
    v.eventNormal = 1.0f;
    if (r.grid)
        v.eventNormal = s.budget.freezeCompensation > 0.0f ? s.budget.freezeCompensation : 1.0f;
    else
    {
        const int limit = 320;
        const int sounding = r.ctx.soundingGrains != nullptr ? r.ctx.soundingGrains (r.ctx.user, limit)
                                                             : soundingTrackGrains (r.view.grains, limit);
        // Counts the grains already sounding, asked for up to 320, and takes the estimate when
        // that is higher. More than two grains are lowered by the square root of 2 / nG: eight of
        // them give 0.5.
        const float nG = std::max (s.budget.freezeEstimate, (float) sounding);
        v.eventNormal = nG > 2.0f ? std::sqrt (2.0f / nG) : 1.0f;
    }
    // All factors multiply, so a 0 in one of them silences the event. The cell's own level lock is
    // not among them; prepareEventGrain adds it for each grain.
    v.level = markerPeakNormal (r, r.marker) * v.windowGain * v.shuffleGain * (r.kind != 0 ? r.kindLevel : 1.0f)
              * r.classAdjust * r.balance * v.eventNormal;
}

// The event's scatter point: the figure's, else the stereo (x) and shuffle (y)
// sequences of the scatter order, bent by the bias and kept in the layer; then
// turned by the rotation.
void eventScatterPoint (RhythmStep& r, float& x, float& y) noexcept
{
    const auto& s = r.s;
    auto& fs = r.fs;
    const int voice = r.voice;
    auto& generator = r.view.grains.freezeGenerators[voice];
    const float layer = modulation::modulateUnit (std::clamp (s.vesmar.layer, 0.0f, 1.0f),
                                                  r.lfo * s.lfo1Depths.layer
                                                      + r.grainModulation[GrainModulation::layer]);
    const float width = std::clamp (s.vesmar.layerWidth, 0.0f, 1.0f);
    x = y = 0.0f;
    const bool figure = s.vesmar.enabled;
    const bool stereo = s.freeze.stereoWidth > 0.0f, shuffle = s.freeze.shuffleAmount > 0.0f;
    if (figure)
        pickFigurePoint (fs.figureIndex[voice], voice, layer, width, s.order.placement, s.scatter.bias, generator, x,
                         y);
    else
    {
        // Advances one axis: next value, bias, then the ring shape when the width is below 1. It
        // runs only for an axis in use, so an unused one leaves its phase and the generator alone.
        const auto sequence = [&] (double& phase, double step)
        {
            float v = signedPower (nextScatterValue (phase, s.order.placement, generator, step), s.scatter.biasScale);
            if (width < 1.0f)
                v = ringShape (v, layer, width);
            return v;
        };
        if (stereo)
            x = sequence (fs.scatterPhase[voice][0], 0.5698402909980532);
        if (shuffle)
            y = sequence (fs.scatterPhase[voice][1], 0.41421356237309515);
    }
    // Turning needs both axes. With one axis active the other is 0, and a rotation would leak pan
    // into the position offset or the other way round.
    if (figure || (stereo && shuffle))
    {
        const float turns = r.lfo * s.lfo1Depths.rotate + s.scatter.rotation + r.grainModulation[GrainModulation::rotate];
        // Whole turns are dropped: 1.25 becomes 0.25, and -0.25 becomes 0.75. A value that is not
        // finite leaves the point unturned.
        const float f = turns - std::floor (turns);
        if (std::isfinite (f) && f != 0.0f)
            rotatePoint (x, y, f);
    }
}

// Pan from the scatter point around the centre; direction from the reverse chance and its
// alternation; the shuffle's scatter value.
void eventPanAndDirection (RhythmStep& r, EventVoicing& v) noexcept
{
    const auto& s = r.s;
    auto& fs = r.fs;
    const int voice = r.voice;
    float px = 0.0f, py = 0.0f;
    eventScatterPoint (r, px, py);
    float centre = std::clamp (s.pan.center, -1.0f, 1.0f);
    const float m = std::clamp (r.lfo * s.lfo1Depths.center + r.grainModulation[GrainModulation::centre], -1.0f, 1.0f);
    // The modulation uses the room left on its side, so the centre cannot leave -1..1. From 0.5, a
    // modulation of 0.5 goes to 0.75, and -0.5 goes to -0.25.
    centre = centre + (m > 0.0f ? m - m * centre : m + m * centre);
    v.pan = std::clamp (px * s.freeze.stereoWidth + centre, -1.0f, 1.0f);

    auto& generator = r.view.grains.freezeGenerators[voice];
    const float q = std::clamp (s.spreads.reverseProbability, 0.0f, 1.0f);
    // The random draw is made whenever the probability is above 0, also when the alternation below
    // replaces its result.
    v.reverse = q > 0.0f && generator.nextFloat() < q;
    const float alternate = std::clamp (s.spreads.reverseAlternate, 0.0f, 1.0f);
    if (alternate > 0.0f)
    {
        // the alternation: a second accumulator fills by q each time the first passes 1
        double* acc = fs.reverseAccumulators[voice];
        acc[0] += alternate;
        // The first accumulator picks the events that count, the second the share of them that is
        // reversed. With alternate 0.5 and q 1 every second event is reversed; so it is with
        // alternate 1 and q 0.5. Comparing with slightly less than 1 allows for rounding in sums
        // such as ten times 0.1.
        if (acc[0] >= 0.999999999)
        {
            acc[0] -= 1.0;
            acc[1] += q;
        }
        v.reverse = acc[1] >= 0.999999999;
        if (v.reverse)
            acc[1] -= 1.0;
    }
    v.shuffleY = py;
}

// A grid event: the main grain and its lanes (decided before the main grain so that
// a replay can measure them), played or replayed from the feedback ring.
void launchGridEvent (RhythmStep& r, EventGrains& e, const EventVoicing& v) noexcept
{
    const auto& s = r.s;
    auto& fs = r.fs;
    const auto& fp = r.fp;
    const int current = r.current;
    const int pitchCode = fp.pitchStep[current];
    // The main grain is prepared first, since this call also sets the voice's cursor and marker
    // length.
    PreparedGrain main = prepareEventGrain (e, r.marker, r.kind, r.classByte, fp.stepValue[current], pitchCode,
                                            fp.cellIndex[current], v.level, v.ratio, v.pan, v.reverse, false);
    PreparedGrain lanes[rhythmGridRows];
    int laneCount = 0;
    int32_t laneMask = main.laneMask;
    for (int row = 0; fp.grid != nullptr && row < rhythmGridRows; ++row)
    {
        const int lm = fp.grid->event[row][current];
        if (lm < 0)
            break;
        const uint8_t lkind = fp.grid->accent[row][current];
        const uint8_t lbyte = fp.gridExtras != nullptr ? (uint8_t) fp.gridExtras->substituteRole[row][current] : 255;
        const int lcls = eventClass (r.a, lm, lbyte);
        // Lanes have their own gain rule: halfLevel for class 2 in styles 2 and 3, laneLevel for
        // another lane whose kind is not 0, and full level otherwise.
        const float laneGain = r.rhythm23 && lcls == 2 ? halfLevel : (lkind != 0 ? laneLevel : 1.0f);
        const float laneLevelValue = v.shuffleGain * v.windowGain * balanceFactor (s.freeze.balance, lcls, r.markerList)
                                     * laneGain * v.eventNormal * markerPeakNormal (r, lm);
        const int lcode = fp.gridExtras != nullptr ? fp.gridExtras->pitchStep[row][current] : 0;
        lanes[laneCount] =
            prepareEventGrain (e, lm, lkind, lbyte, fp.grid->stepValue[row][current], lcode,
                               fp.grid->cellIndex[row][current], laneLevelValue, v.ratio, v.pan, v.reverse, true);
        // The mask describes the event as a whole, so a later search can look for one with the
        // same set of sounds.
        laneMask |= lanes[laneCount].laneMask;
        ++laneCount;
    }
    float replayLevel = 0.0f;
    const bool accent = r.style == 2 && (r.cls == 0 || r.cls == 1);
    const bool replaced =
        r.replayDrawn
        && replayFromFeedbackRing (e, main, lanes, laneCount, laneMask, r.ringOffset, accent, replayLevel);
    int longest = 0;
    // A replay replaces main grain and lanes together, so no lane is launched in this case.
    if (replaced)
        r.mainSize = main.size;
    else
    {
        r.mainSize = launchEventGrain (e, main);
        longest = r.mainSize;
        // Lanes start only if the main grain did, and the first refused lane ends the list.
        for (int l = 0; r.mainSize > 0 && l < laneCount; ++l)
        {
            const int size = launchEventGrain (e, lanes[l]);
            if (size == 0)
                break;
            longest = std::max (longest, size);
        }
    }
    // the event history for later replays (while the ring runs and is not held)
    const auto& fb = r.view.feedback;
    // Nothing is recorded while the ring is held. The stored size is that of the longest grain
    // started, so a later replay can cover lanes that outlast the main grain.
    if (r.patternEvent && fb.active && fb.holdRamp <= 0.0f)
        recordFreezeEvent (fs.history, fb.sampleClock + r.ringOffset, laneMask, std::max (longest, r.mainSize),
                           replaced ? replayLevel : main.params.amplitude, r.kind == 2);
    if (r.kind != 2)
        fs.publishedLevel = std::clamp (cellLocks (r.view.posted.pattern, fp.cellIndex[current]).level * r.balance
                                            * r.kindLevel * r.classAdjust,
                                        0.0f, 1.0f);
}

// Where a free-running grain reads: the freeze position, remembered or jittered, snapped toward a marker.
struct FreePosition
{
    // `e0` is the position as a fraction of the source, `position` the place in source samples,
    // and `snap` the share 0..1 of the way to the marker.
    double e0 = 0.0, position = 0.0, snap = 0.0;
    bool recalled = false, liveRing = false;
};

// How many markers the shuffled snap cursor steps on (1..M): with the
// variation on and both marker features listed, a walk weighted toward the
// markers that sound like the one the voice's memory holds, else an even pick.
int shuffledSnapStep (const RhythmStep& r, int M, int remembered) noexcept
{
    const auto& s = r.s;
    const int C = r.markers.count;
    const float u = r.view.grains.freezeGenerators[r.voice].nextFloat();
    const auto* a = r.a;
    const bool features = a != nullptr && (int) a->onsetLevels.size() == C && (int) a->onsetBrightness.size() == C;
    if (! (s.freeze.variationDepth > 0.0f && features && remembered >= 0 && remembered < C))
        return std::clamp ((int) ((float) M * u) + 1, 1, M);
    const float levelAt = a->onsetLevels[(size_t) remembered], brightnessAt = a->onsetBrightness[(size_t) remembered];
    const auto weight = [&] (int j)
    {
        const int m = (r.vs.markerCursor + j) % C;
        const double da = (double) (a->onsetLevels[(size_t) m] - levelAt);
        const double db = (double) (a->onsetBrightness[(size_t) m] - brightnessAt);
        // Markers alike in level and brightness weigh near 1. A difference of 0.25 in both gives
        // exp (-1), about 0.37, so unlike markers become rarer but stay possible.
        return std::exp (-8.0 * da * da - 8.0 * db * db);
    };
    double total = 0.0;
    for (int j = 1; j <= M; ++j)
        total += weight (j);
    const double goal = (double) u * total;
    double sum = 0.0;
    for (int j = 1; j <= M; ++j)
    {
        sum += weight (j);
        // Walks the running sum until it reaches the drawn share of the total. The return of M
        // after the loop catches a sum that rounding has left just short.
        if (sum >= goal)
            return j;
    }
    return M;
}

// The snap cursor: nearest marker first, a recalled one, else a step of j
// markers (`remembered`: the marker the memory entry at the write index holds, -1 none).
void moveSnapCursor (RhythmStep& r, FreePosition& f, int recalled, int remembered) noexcept
{
    auto& vs = r.vs;
    const auto& markers = r.markers;
    const int C = markers.count;
    const double position = f.position;
    // A cursor outside the list, at the first event or left by another style or a longer marker
    // list, is set to the nearest marker; on a tie the earlier one wins.
    if (vs.markerCursor < 0 || vs.markerCursor >= C)
    {
        int lo = 0, hi = C;
        while (lo < hi)
        {
            const int mid = (lo + hi) / 2;
            if (markers.at (mid) < position)
                lo = mid + 1;
            else
                hi = mid;
        }
        int best = std::min (lo, C - 1);
        if (lo > 0 && (lo >= C || position - markers.at (lo - 1) <= markers.at (lo) - position))
            best = lo - 1;
        vs.markerCursor = best;
    }
    else if (recalled >= 0 && recalled < C)
        vs.markerCursor = recalled;
    else
    {
        int j = 1;
        const float k = std::clamp (r.s.freeze.shuffleAmount, 0.0f, 1.0f);
        if (k > 0.0f && C >= 2)
            j = shuffledSnapStep (r, (int) ((float) (C - 1) * k) + 1, remembered);
        vs.markerCursor = (vs.markerCursor + j) % C;
    }
    const double at = markers.at (vs.markerCursor);
    // The last marker is followed by the first one of the next round, so its length includes the
    // start of the source up to that marker.
    const double following = vs.markerCursor + 1 < C ? markers.at (vs.markerCursor + 1) : markers.at (0) + r.length;
    vs.markerLength = std::max (0.0, following - at);
    // Snap pulls part of the way: from 1000 toward a marker at 2000, 0.25 gives 1250, and 1 lands
    // on the marker.
    f.position += f.snap * (at - f.position);
}

FreePosition freeEventPosition (RhythmStep& r, const EventVoicing& v) noexcept
{
    const auto& s = r.s;
    auto& vs = r.vs;
    auto& memory = r.fs.memory[r.voice];
    auto& generator = r.view.grains.freezeGenerators[r.voice];
    const double length = r.length, srcRate = r.srcRate;
    FreePosition f;
    // The memory loops over as many entries as there are markers, between 2 and
    // freezeMemoryEntries, and over 16 without markers to follow.
    const int ring = r.a != nullptr && r.markers.count >= 2 ? std::clamp (r.markers.count, 2, freezeMemoryEntries) : 16;
    // The double modulo also brings a negative index into range; it is needed because the ring may
    // have become shorter since the last event.
    vs.memoryIndex = ((vs.memoryIndex % ring) + ring) % ring;
    f.e0 = std::clamp ((double) s.freeze.position, 0.0, 1.0);
    // the free-running Off style and a live-input freeze follow the
    // routes to Freeze Position
    f.liveRing = s.source.liveUncaptured;
    if (r.style == 0 || f.liveRing)
        f.e0 = foldUnit (f.e0 + (double) r.grainModulation[GrainModulation::freezePosition]);
    if (s.freeze.shuffleAmount > 0.0f)
        f.e0 = std::clamp (f.e0 + (double) s.freeze.shuffleAmount * s.freeze.shuffleWidth * v.shuffleY, 0.0, 1.0);
    // A recall needs an entry that was written before. Otherwise the event takes the current
    // position and fills the entry.
    f.recalled = r.recall && memory.valid[vs.memoryIndex] != 0;
    f.position = (f.recalled ? (double) memory.position[vs.memoryIndex] : f.e0) * length;
    if (! f.recalled && srcRate > 0.0)
    {
        // A jitter of up to 0.5 ms either way, 24 samples at 48000 Hz. Recalled positions are
        // exempt and come back exactly.
        const double u = (double) generator.nextFloatInRange (-1.0f, 1.0f);
        f.position = std::clamp (f.position + std::round (u * 0.0005 * srcRate), 0.0, std::max (0.0, length));
    }
    // on a live ring the grain job maps the position onto the ring
    if (r.ctx.setupPosition != nullptr)
        f.position = r.ctx.setupPosition (r.ctx.user, r.voice, f.position);
    f.snap = std::clamp (s.window.snap, 0.0f, 1.0f);
    const bool snapping = f.snap > 0.0 && r.markers.count > 0;
    if (snapping)
    {
        // Read before the entry is rewritten below: it serves the recall and is also what
        // shuffledSnapStep compares markers with.
        const int remembered = memory.valid[vs.memoryIndex] != 0 ? memory.cursor[vs.memoryIndex] : -1;
        moveSnapCursor (r, f, f.recalled ? remembered : -1, remembered);
    }
    if (! f.recalled)
    {
        // Stored before jitter and snap and as a fraction, so a recall is scaled to the length of
        // the source at that time.
        memory.position[vs.memoryIndex] = (float) f.e0;
        memory.cursor[vs.memoryIndex] = snapping ? vs.markerCursor : -1;
        memory.valid[vs.memoryIndex] = 1;
    }
    vs.memoryIndex = (vs.memoryIndex + 1) % ring;
    return f;
}

// A free-running event: one grain at the free position, played or replayed from the feedback ring.
void launchFreeEvent (RhythmStep& r, EventGrains& e, const EventVoicing& v) noexcept
{
    const auto& s = r.s;
    auto& fs = r.fs;
    const int voice = r.voice;
    const double srcRate = r.srcRate;
    const FreePosition f = freeEventPosition (r, v);
    const double position = f.position;
    core::GrainParams p;
    p.windowShape = s.window.shape;
    p.windowShapeParam = s.window.shapeParam;
    p.windowTable = eventWindowTable (s);
    holdFreezeMarker (r.view, s, p);
    const int size = baseGrainSize (e);
    if (r.ctx.setupWindow != nullptr)
        r.ctx.setupWindow (r.ctx.user, p, size, 0.0f);
    p.pitchRatio = v.ratio;
    p.amplitude = v.level;
    p.pan = v.pan;
    p.reverse = v.reverse;
    p.loop = f.liveRing; // a grain on the record ring reads on across its end
    setBodyNote (e, p, CellLocks {});
    PreparedGrain freeGrain;
    freeGrain.valid = true;
    freeGrain.params = p;
    freeGrain.position = position;
    freeGrain.size = size;
    float replayLevel = 0.0f;
    // A free event has no lanes and a plain mask of 1. If the replay takes over, the overlap
    // correction and the start below are skipped.
    const bool replaced =
        r.replayDrawn && replayFromFeedbackRing (e, freeGrain, nullptr, 0, 1, r.ringOffset, false, replayLevel);
    if (replaced)
    {
        r.mainSize = size;
        return;
    }
    // a steady free-running freeze: the overlap correction of its copies
    const double grainRate = s.freeze.grainRate;
    // The correction assumes identical copies at a regular distance, so shuffle, sway, snap and
    // reverse must be off and the start must have been steady for eight events.
    if (s.freeze.shuffleAmount <= 0.0f && s.freeze.sway <= 0.0f && f.snap <= 0.0 && ! v.reverse && grainRate > 0.0
        && fs.repeatCounter[voice] == 8 && srcRate > 0.0)
    {
        const auto* source = s.source.effectiveLevels.count > 0 ? s.source.effectiveLevels.levels[0] : nullptr;
        const double speed = std::abs ((double) v.ratio) * srcRate / r.outRate;
        const double jitter = f.recalled ? 0.0 : 0.0005 * srcRate;
        // Worked out from the position without jitter; the jitter's width is passed separately.
        // The distance between copies is outRate / grainRate, so 20 grains a second at 48000 Hz
        // start 2400 samples apart.
        double steady = f.e0 * r.length;
        if (f.liveRing && r.ctx.setupPosition != nullptr)
            steady = r.ctx.setupPosition (r.ctx.user, voice, steady);
        p.amplitude *= freezeOverlapGain (fs.overlap[voice], source, r.length, steady, speed,
                                          r.outRate / std::clamp (grainRate, 0.1, 500.0), jitter, size, p);
    }
    // Free grains are held to 16 per voice, less when the voice's share of the budget is smaller.
    e.target.voiceCap = 16;
    if (s.budget.grainCap > 0)
        e.target.voiceCap = std::min (16, std::max (1, s.budget.grainCap / std::max (1, s.budget.gatedVoices)));
    if (auto* grain = startFreezeGrain (e.target, r.sample, position, size, p))
    {
        storeGrainSends (r.view.grains, voice, *grain, core::FreezeGrainSends {}); // none: clear the slot's old ones
        r.mainSize = size;
        countSteadyStarts (fs, voice, position);
        postFreezeStrike (e, false, core::FreezeGrainSends {}, size);
    }
}

void soundEvent (RhythmStep& r) noexcept
{
    if (! (r.sounds && r.s.source.levels.count >= 0))
        return;
    EventGrains e;
    fillEventGrains (r, e);
    EventVoicing v;
    // Pitch, level, pan and direction are decided once per event, so the main grain and its lanes
    // share them. The first and last of these calls draw from the same voice generator; changing
    // their order would change the random sequence.
    v.ratio = eventPitchRatio (r, e);
    eventLevel (r, v);
    eventPanAndDirection (r, v);
    if (r.grid)
        launchGridEvent (r, e, v);
    else
        launchFreeEvent (r, e, v);
}

// The voice moves to the next step; the first voice may vary the pattern at a new bar pair.
void advanceOnPattern (RhythmStep& r) noexcept
{
    if (! r.advanced)
        return;
    const auto& s = r.s;
    auto& vs = r.vs;
    const int n = r.n, current = r.current, next = r.next;
    const int steps = freezeStepsAdvanced (current, next, n);
    // Counts the ticks actually passed, rests included, so the accent on every eighth tick keeps
    // its place in the cycle.
    vs.tickPosition = (vs.tickPosition + steps) % freezeCycleTicks;
    const double sway = std::clamp (s.freeze.sway, 0.0f, 1.0f);
    if (r.first && r.rhythm && sway > 0.0)
    {
        int B = r.view.stepPattern.barSteps > 0 ? r.view.stepPattern.barSteps : n;
        B = std::max (1, B);
        // True when the next step opens an even-numbered bar other than the present one. With 16
        // steps to a bar the move from 31 to 32 qualifies, and the one from 15 to 16 does not.
        if ((next / B) % 2 == 0 && next / B != current / B)
            mutateFreezePattern (r.fp, r.fs.storedSettings, (float) sway);
    }
    vs.currentStep = next;
}

// The first voice's trigger level, event counts and the freeze clock.
void triggerAndClock (RhythmStep& r) noexcept
{
    r.triggerLevel = 0.0f;
    if (! (r.first && r.grid && r.marker >= 0))
        return;
    const auto& s = r.s;
    auto& fs = r.fs;
    const float cellLevel = cellLocks (r.view.posted.pattern, r.fp.cellIndex[r.current]).level;
    // The floor of 0.0001 keeps the level from becoming 0, because the sign carries information:
    // kinds other than 0 are reported as negative levels.
    r.triggerLevel = std::clamp (r.kindLevel * r.balance * cellLevel * r.classAdjust, 1.0e-4f, 3.9810717f);
    if (r.kind != 0)
        r.triggerLevel = -r.triggerLevel;
    ++fs.eventCount;
    if (r.kind == 0)
        ++fs.mainEventCount;
    if (r.eventTick >= 0 && r.tick > 0.0 && r.srcRate > 0.0)
    {
        advanceFreezeClock (fs.clock, r.eventTick);
        // Takes the sway off again, giving the time the event would have had on a straight grid.
        // It must run before scheduleNextEvent passes the offset on for the following event.
        fs.clock.eventTime = r.view.clockAtStart + (double) r.sample - r.vs.swayOffset;
        const double sixteenth = 15.0 / std::max (1.0, (double) s.transport.tempo) * r.outRate;
        // Position in sixteenth notes since the clock began: ticks become output samples and are
        // divided by the length of a sixteenth, which is 6000 samples at 120 BPM and 48000 Hz.
        fs.clock.gridPosition = ((double) fs.clock.cycles * freezeCycleTicks + fs.clock.lastTick + fs.carriedFraction)
                                * r.tick * r.outRate / r.srcRate * r.density / sixteenth;
        fs.clock.stepLength = s.freeze.stepRatio;
    }
}

// The countdown to the voice's next event: the step interval on the pattern, else the
// grain rate (longer on long snapped markers), swayed off the rhythm styles.
void scheduleNextEvent (RhythmStep& r) noexcept
{
    const auto& s = r.s;
    auto& vs = r.vs;
    const double outRate = r.outRate, srcRate = r.srcRate;
    double next_ = 0.0;
    // A voice on the pattern, or waiting for its tick, uses the step interval converted to output
    // samples. At least one sample passes, so two events cannot fall on the same sample through a
    // tiny interval.
    if ((r.placedOnly || r.advanced) && r.interval > 0.0 && srcRate > 0.0)
        next_ = std::max (1.0, r.interval * outRate / srcRate * r.density);
    else
    {
        next_ = std::max (1.0, outRate / std::clamp ((double) s.freeze.grainRate, 0.1, 500.0));
        const double snap = std::clamp (s.window.snap, 0.0f, 1.0f);
        const double R = r.a != nullptr ? r.a->meanSegmentLength : 0.0;
        // Long markers are left to sound longer. With snap 0.5 and a marker three times the mean
        // length the wait is 1 + 0.5 x (3 - 1) = 2 times as long; the length ratio is held to
        // 0.25..4.
        if (snap > 0.0 && vs.markerLength > 0.0 && R > 0.0)
            next_ = std::max (1.0, next_ * (1.0 + snap * (std::clamp (vs.markerLength / R, 0.25, 4.0) - 1.0)));
    }
    // In the rhythm styles sway drives the pattern's variation, so it does not move the timing
    // there.
    if (! r.rhythm)
    {
        const double sway = std::clamp (s.freeze.sway, 0.0f, 1.0f);
        double u = 0.0;
        if (sway > 0.0)
            u = r.advanced ? (double) r.fp.timingJitter[r.next]
                           : (double) r.view.grains.freezeGenerators[r.voice].nextFloatInRange (-1.0f, 1.0f);
        // the Drift share of the deviation
        const double k = std::clamp ((double) s.drift.amount, 0.0, 1.0);
        if (sway > 0.0 && k > 0.0)
        {
            const double drift = std::clamp ((double) r.view.drift.output1, -1.0, 1.0);
            // The drift amount blends from that deviation to the drift signal: at 0.25 three
            // quarters of the deviation remain. A drift that is not finite counts as 0.
            u = u * (1.0 - k) + k * (std::isfinite (drift) ? drift : 0.0);
        }
        next_ = swayFreezeInterval (next_, sway, u, vs.swayOffset);
    }
    // Added, not assigned, so a remainder left in the countdown carries over and timing errors do
    // not pile up.
    vs.countdown += next_;
}

// The upcoming grid, published from the countdown, and the every-N table: the n-th next
// event is entry n - 1 of the next events (all, then main only) counted from the next one.
void publishUpcomingGrid (RhythmStep& r, core::FreezeEventInfo& info, int row) noexcept
{
    auto& fs = r.fs;
    double times[32];
    upcomingFreezeGrid (r.fp, r.current, r.eventTick, r.tick, r.L, times);
    auto& record = fs.gridRecords[fs.gridRecordIndex];
    // Times come in source samples from the next event, so the countdown is added after
    // conversion. A negative time means there is no such event and is stored as 0.
    for (int k = 0; k < 32; ++k)
        record[k] = times[k] >= 0.0 ? (float) (r.vs.countdown + times[k] * r.outRate * r.density / r.srcRate) : 0.0f;
    info.gridRecord = fs.gridRecordIndex;
    // The records form a ring of 64. The event carries the index, so its record keeps its contents
    // until 64 further ones have been written.
    fs.gridRecordIndex = (fs.gridRecordIndex + 1) % 64;
    auto& table = fs.eventIntervalTable;
    for (int k = 0; k < EventIntervalTable::span; ++k)
    {
        table.withGhosts[row][k] = times[17 + k] >= 0.0 ? record[17 + k] : 0.0f;
        table.withoutGhosts[row][k] = times[25 + k] >= 0.0 ? record[25 + k] : 0.0f;
    }
}

// The first voice's record of the event: its level, the countdowns and the step event.
void publishTriggerRecord (RhythmStep& r) noexcept
{
    if (! (r.first && r.grid && r.marker >= 0 && r.srcRate > 0.0))
        return;
    auto& fs = r.fs;
    const double outRate = r.outRate, srcRate = r.srcRate;
    // Filled after scheduleNextEvent, because both countdowns are read from the voice's new
    // countdown.
    auto& info = fs.lastEvent;
    info.level = r.triggerLevel;
    // the Freeze modulation source rises toward the event's level
    auto& source = r.view.modulationClock;
    source.freezeTarget = std::min (1.0f, std::abs (r.triggerLevel));
    source.freezeAttacking = true;
    info.countdownToNext = (float) std::max (1.0, r.vs.countdown);
    info.countdownToNextMain = info.countdownToNext + (float) (outRate / srcRate * r.mainGap * r.density);
    info.tick = r.eventTick;
    info.tickLength = (float) (outRate / srcRate * r.tick * r.density);
    // -1 says that no grid belongs to this event; publishUpcomingGrid replaces it when the next
    // step has a marker.
    info.gridRecord = -1;
    const int row = r.current % EventIntervalTable::entries;
    // Cleared first, so that a row reused for this step does not show the times of an earlier
    // event if no new ones follow.
    fs.eventIntervalTable.clearRow (row);
    if (r.next >= 0 && r.fp.markerRef[r.next] >= 0)
        publishUpcomingGrid (r, info, row);
    auto& stepEvent = r.stepEvent;
    stepEvent.level = r.triggerLevel;
    stepEvent.interval = info.countdownToNext;
    stepEvent.intervalNoGhosts = info.countdownToNextMain;
    stepEvent.step = r.eventTick;
    stepEvent.eventIndex = r.current % 64;
}
} // namespace

FreezeTrackView freezeTrackViewOf (core::Track& track) noexcept
{
    // The view holds references into the track, so it must not outlive it. A negative render
    // offset adds nothing to the clock.
    return FreezeTrackView {
        .grains = track.grains,
        .schedule = track.freezeSchedule,
        .rhythm = track.freezeRhythm,
        .stepPattern = track.analysis.stepPattern,
        .posted = track.posted,
        .feedback = track.feedback,
        .drift = track.modulation.drift,
        .modulationClock = track.modulation.grainClock,
        .windowMarkerCountdown = track.snapshotState.freeze.windowMarkerCountdown,
        .hannTable = track.windows.hann,
        .ownSnapshot = track.snapshots[0].get(),
        .sampleRate = track.sampleRate,
        .clockAtStart = track.timing.ownClock.anchorClock + (double) std::max (track.timing.renderOffset, 0),
        .trackIndex = track.index,
    };
}

void runFreezeRhythmStep (const FreezeTrackView& view, FreezeContext& ctx, int voice, int sample, int firstGatedVoice,
                          float lfo1Value, const GrainModulation& grainModulation, core::StepEvent& stepEvent) noexcept
{
    FreezeSnapshotRecords records;
    // An invalid voice or missing records end the step before anything changes: the step event,
    // the countdown and the schedule stay as they were.
    if (voice < 0 || voice >= freezeVoices || ! snapshotRecordsOf (view.ownSnapshot, ctx, records))
        return;
    const SnapshotReads s (records);
    RhythmStep r {
        .view = view,
        .ctx = ctx,
        .s = s,
        .fs = view.schedule,
        .vs = view.schedule.voices[voice],
        .fp = view.rhythm.pattern,
        .grainModulation = grainModulation,
        .stepEvent = stepEvent,
        .voice = voice,
        .sample = sample,
        .first = voice == firstGatedVoice,
        .outRate = view.sampleRate > 0.0 ? view.sampleRate : core::Track::fallbackSampleRate,
        .srcRate = s.source.effectiveRate,
        .length = s.source.length,
        .a = s.source.analysis,
        .lfo = std::isfinite (lfo1Value) ? std::clamp (lfo1Value, -1.0f, 1.0f) : 0.0f,
    };
    // The order is fixed. The pattern must be current before it is walked, the hit is listed
    // before the event's pitch is chosen, the clock reads the sway before it is renewed, and the
    // trigger record needs the finished countdown. Moving a call would hand it values of the
    // previous event or defaults.
    prepareRhythmStep (r);
    walkPattern (r);
    classifyEvent (r);
    publishShownMarkers (r);
    decideEventKinds (r);
    recordFreezeHit (r);
    soundEvent (r);
    advanceOnPattern (r);
    triggerAndClock (r);
    scheduleNextEvent (r);
    publishTriggerRecord (r);
}

void runScheduledFreezeGrains (const FreezeTrackView& view, FreezeContext& ctx, int voice, int sample) noexcept
{
    FreezeSnapshotRecords records;
    // The flag keeps this call cheap for voices with nothing waiting; it is raised when repeats or
    // a take-over grain are scheduled.
    if (voice < 0 || voice >= freezeVoices || ! view.schedule.scheduled[voice]
        || ! snapshotRecordsOf (view.ownSnapshot, ctx, records))
        return;
    const SnapshotReads s (records);
    auto& fs = view.schedule;
    FreezeStartTarget t;
    t.grains = &view.grains;
    t.voice = voice;
    t.levels = &s.source.effectiveLevels;
    t.sourceRate = s.source.effectiveRate;
    t.outputRate = view.sampleRate;
    // Repeats and take-overs may use up to 48 grains of the voice, or its share of the track's
    // budget if that is smaller.
    t.voiceCap = 48;
    if (s.budget.grainCap > 0)
        t.voiceCap = std::min (48, std::max (1, s.budget.grainCap / std::max (1, s.budget.gatedVoices)));
    t.trackCap = s.budget.maxGrains;
    t.soundingGrains = -1;
    t.context = &ctx;
    t.startedCounter = &fs.startedGrains;
    // The flag is assigned from the outcome of the run, not just raised, so this is where a voice
    // whose schedule has run out stops being visited.
    fs.scheduled[voice] = runFreezeVoiceSchedule (fs.delayed[voice], fs.repeats[voice], t, sample);
}
} // namespace granular
