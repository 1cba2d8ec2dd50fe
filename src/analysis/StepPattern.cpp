/*
 * Builds step patterns from slices or from a step sequence, copies and clears them, and looks up
 * step events for a track or its follower. Both builders clear the pattern first, so refused input
 * leaves stepCount at 0. Each step keeps its first event in the pattern's own arrays and further
 * simultaneous ones in the grid, with -1 marking an empty place. Patterns allocate only on
 * construction.
 */
#include "analysis/StepPattern.h"

#include "core/DisplayWords.h"
#include "core/TrackPattern.h"

#include <algorithm>
#include <cstring>
#include <numeric>

namespace granular
{
using StepEvent = core::StepEvent;
using RhythmGrid = core::RhythmGrid;
using StepPattern = core::StepPattern;
using FreezeRhythmSettings = core::FreezeRhythmSettings;

void initEventSlot (StepEvent& event) noexcept { event = StepEvent {}; }

void RhythmGrid::clear() noexcept
{
    std::fill (&event[0][0], &event[0][0] + rhythmGridRows * maxPatternSteps, -1);
    std::memset (accent, 0, sizeof (accent));
    std::memset (stepValue, 0, sizeof (stepValue));
    std::fill (&cellIndex[0][0], &cellIndex[0][0] + rhythmGridRows * maxPatternSteps, int16_t { -1 });
}

// A row is free while its event is negative, so marker must be 0 or more; a negative one would be
// overwritten by the next call for the step.
bool RhythmGrid::addEvent (int step, int32_t marker, uint8_t accentValue, uint8_t value, int16_t cell) noexcept
{
    if (step < 0 || step >= maxPatternSteps)
        return false;
    for (int row = 0; row < rhythmGridRows; ++row)
    {
        if (event[row][step] >= 0)
            continue;
        event[row][step] = marker;
        accent[row][step] = accentValue;
        stepValue[row][step] = value;
        cellIndex[row][step] = cell;
        return true;
    }
    return false;
}

StepPattern::StepPattern()
    : grid (std::make_unique<RhythmGrid>())
{
    clear();
}

StepPattern::StepPattern (const StepPattern& other)
    : grid (std::make_unique<RhythmGrid>())
{
    *this = other;
}

// Copies the grid's contents into the grid already owned, so patterns never share one and no
// allocation can fail here. Arrays are copied whole, beyond stepCount too. A new member must be
// added by hand.
StepPattern& StepPattern::operator= (const StepPattern& other) noexcept
{
    if (this == &other)
        return *this;
    stepCount = other.stepCount;
    totalLength = other.totalLength;
    stepLength = other.stepLength;
    level = other.level;
    std::memcpy (markerRef, other.markerRef, sizeof (markerRef));
    std::memcpy (role, other.role, sizeof (role));
    std::memcpy (startTime, other.startTime, sizeof (startTime));
    std::memcpy (accent, other.accent, sizeof (accent));
    std::memcpy (openHat, other.openHat, sizeof (openHat));
    barSteps = other.barSteps;
    fromUserSlices = other.fromUserSlices;
    std::memcpy (stepValue, other.stepValue, sizeof (stepValue));
    std::memcpy (cellIndex, other.cellIndex, sizeof (cellIndex));
    // Valid while RhythmGrid holds plain arrays only; a member owning memory would be duplicated
    // as raw bytes.
    std::memcpy (grid.get(), other.grid.get(), sizeof (RhythmGrid));
    return *this;
}

StepPattern::~StepPattern() = default;

void StepPattern::clear() noexcept
{
    stepCount = 0;
    totalLength = 0.0;
    stepLength = 0.0;
    level = 0.0f;
    std::fill (std::begin (markerRef), std::end (markerRef), -1);
    std::memset (role, 0, sizeof (role));
    std::memset (accent, 0, sizeof (accent));
    std::memset (openHat, 0, sizeof (openHat));
    std::memset (stepValue, 0, sizeof (stepValue));
    std::fill (std::begin (startTime), std::end (startTime), 0.0);
    barSteps = 0;
    fromUserSlices = false;
    std::fill (std::begin (cellIndex), std::end (cellIndex), int16_t { -1 });
    grid->clear();
}

// Compares each field by hand: a new one left out here would not trigger a rebuild. A default
// record, with variationDownPercent -1, differs from settings with 0 or more there.
bool FreezeRhythmSettings::differsFrom (const FreezeRhythmSettings& o) const noexcept
{
    return variationDownPercent != o.variationDownPercent || shufflePercent != o.shufflePercent
           || shuffleWidthPercent != o.shuffleWidthPercent || snapPercent != o.snapPercent
           || balancePercent != o.balancePercent || style != o.style || bpmTenths != o.bpmTenths
           || snareCycleSteps != o.snareCycleSteps || hatsCycleSteps != o.hatsCycleSteps || stepChoice != o.stepChoice
           || densityHundredths != o.densityHundredths || markerGeneration != o.markerGeneration
           || sequenceGeneration != o.sequenceGeneration || styleHitsGeneration != o.styleHitsGeneration
           || variationCount != o.variationCount || spare != o.spare || analysisSourceTrack != o.analysisSourceTrack
           || swayActive != o.swayActive || variationChangeCount != o.variationChangeCount;
}

void buildSliceSteps (double bpm, double sampleRate, double stepFactor, int sliceCount, StepPattern& pattern) noexcept
{
    pattern.clear();
    if (sliceCount < 1 || ! (sampleRate > 0.0) || ! (bpm > 0.0))
        return;
    pattern.level = 1.0f;
    pattern.fromUserSlices = true;
    const int n = std::min (std::max (sliceCount, 2), maxPatternSteps);
    // 15 / bpm seconds is a sixteenth note: 120 bpm at 48 kHz with factor 1 gives 6000 samples, so
    // three slices make 18000.
    pattern.stepLength = sampleRate * (15.0 / bpm) * stepFactor;
    pattern.stepCount = n;
    pattern.totalLength = n * pattern.stepLength;
    for (int i = 0; i < n; ++i)
    {
        pattern.markerRef[i] = i % sliceCount;
        pattern.role[i] = 0;
        pattern.startTime[i] = i * pattern.stepLength;
    }
}

bool anyStepLaneSet (const TrackPattern& p, int row, int step) noexcept
{
    if (row < 0 || row >= 16 || step < 0 || step >= 16)
        return false;
    return p.levelLock[row][step] != 0 || p.pitchLock[row][step] != 0 || p.panLock[row][step] != 0
           || p.reverseLock[row][step] != 0 || p.reverbLock[row][step] != 0 || p.delayLock[row][step] != 0
           || p.bodyLock[row][step] != 0 || p.sizeLock[row][step] != 0;
}

void buildSequenceSteps (const TrackPattern& seq, double bpm, double sampleRate, double stepFactor, int rowCount,
                         StepPattern& pattern) noexcept
{
    static constexpr int cycleTable[7] = { 16, 12, 14, 15, 18, 20, 24 };

    pattern.clear();
    if (rowCount < 1 || ! (sampleRate > 0.0) || ! (bpm > 0.0))
        return;
    const int rows = std::min (rowCount, 16);

    bool anySolo = false;
    for (int i = 0; i < rows; ++i)
        anySolo = anySolo || seq.rowSolo[i];

    int cycle[16] {};
    bool plays[16] {};
    int64_t lcmAll = 1;
    bool anyRow = false;
    for (int i = 0; i < rows; ++i)
    {
        cycle[i] = cycleTable[std::min<int> (seq.rowMode[i], 6)];
        // Mute wins over solo: a row with both set stays silent.
        plays[i] = ! seq.rowMute[i] && (! anySolo || seq.rowSolo[i]);
        if (! plays[i])
            continue;
        // A row without hits must not lengthen the pattern, so it stays out of the least common
        // multiple.
        bool hasStep = false;
        for (int s = 0; s < 16; ++s)
            hasStep = hasStep || seq.hitLength[i][s] != 0;
        if (! hasStep)
            continue;
        anyRow = true;
        lcmAll = std::lcm (lcmAll, static_cast<int64_t> (cycle[i]));
    }
    if (! anyRow)
        return;

    // The pattern repeats when each cycle and the 16-step bar end together: cycles 12 and 16 give
    // 48 steps. Cycles 14, 15 and 18 would need 5040 and are cut at 1680.
    pattern.stepCount = static_cast<int32_t> (std::min<int64_t> (std::lcm (lcmAll, int64_t { 16 }), maxPatternSteps));
    pattern.barSteps = 16;
    pattern.level = 1.0f;
    pattern.fromUserSlices = true;
    pattern.stepLength = sampleRate * 15.0 / bpm * stepFactor;
    pattern.totalLength = pattern.stepCount * pattern.stepLength;

    for (int p = 0; p < pattern.stepCount; ++p)
    {
        pattern.startTime[p] = p * pattern.stepLength;
        bool first = true;
        for (int i = 0; i < rows; ++i)
        {
            if (! plays[i])
                continue;
            const int m = p % cycle[i];
            // A cycle longer than 16 rests after its last stored step: at 20, positions 16 to 19
            // are silent and 20 plays step 0 again.
            if (m >= 16)
                continue;
            const int v = seq.hitLength[i][m];
            if (v == 0)
                continue;
            // A hit value of 1 is stored as 0, 2 to 8 as they are, and larger ones as 8.
            const auto value = static_cast<uint8_t> (v == 1 ? 0 : std::min (v, 8));
            // The cell number is row * 16 + step, so row 2 step 5 gives 37; -1 says that no lane
            // is set there.
            const auto cell = static_cast<int16_t> (anyStepLaneSet (seq, i, m) ? i * 16 + m : -1);
            // The lowest playing row takes the step's own place. The up to 15 others fit the 15
            // grid rows exactly.
            if (first)
            {
                pattern.markerRef[p] = i;
                pattern.role[p] = 0;
                pattern.stepValue[p] = value;
                pattern.cellIndex[p] = cell;
                first = false;
            }
            else if (! pattern.grid->addEvent (p, i, 0, value, cell))
            {
                break;
            }
        }
    }
}

int percentToTenths (int x) noexcept
{
    if (x <= 0)
        return 0;
    // Rounds halves up: 44 gives 4, 45 gives 5, and 105 or more is held at 10.
    if (x + 5 >= 110)
        return 10;
    return (x + 5) / 10;
}

bool isRhythmFreezeStyle (int style) noexcept { return (style >= 1 && style <= 6) || style == 9; }

int getFreezeStepCounter (const std::array<const std::atomic<int32_t>*, 4>& counters, int track) noexcept
{
    // Relaxed ordering makes the number itself consistent and orders no other data around it.
    const auto* counter = counters[static_cast<size_t> (std::clamp (track, 0, 3))];
    return counter != nullptr ? counter->load (std::memory_order_relaxed) : 0;
}

StepEvent stepEventAt (const core::StepEventLists& own, int subBlockOffset, const core::StepEventLists* followed,
                       bool followedHasRendered, int a) noexcept
{
    const int b = a + subBlockOffset;
    if (followed != nullptr)
    {
        const auto& list = followedHasRendered ? followed->liveEvents : followed->publishedEvents;
        const int count = followedHasRendered ? core::acquireCount (followed->liveCount) : followed->publishedCount;
        // The count and list size are both checked, so a sample past the rendered part gives an
        // empty event with step -1.
        if (b >= 0 && b < count && b < static_cast<int> (list.size()))
            return list[static_cast<size_t> (b)];
        return StepEvent {};
    }
    if (a <= 0)
        return own.lastEventOfPreviousBlock;
    // Own events are read one sample back: a = 5 at offset 32 reads index 36.
    if (b - 1 >= 0 && b - 1 < static_cast<int> (own.liveEvents.size()))
        return own.liveEvents[static_cast<size_t> (b - 1)];
    return StepEvent {};
}
} // namespace granular
