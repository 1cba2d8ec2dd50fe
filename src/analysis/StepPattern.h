#pragma once

#include "core/EngineTypes.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace granular
{
struct TrackPattern;

// Most steps any pattern holds: 2^4 * 3 * 5 * 7, so bar divisions by 2..8 land on whole steps.
inline constexpr int maxPatternSteps = 1680;
inline constexpr int rhythmGridRows = 15;
// Analysis markers added to slice or row patterns are written above this bound.
inline constexpr int32_t analysisMarkerBase = 1 << 24;

// Per-sample step event that followers of a track read.
struct core::StepEvent
{
    float level = 0.0f; // > 0 hit, < 0 ghost, 0 none
    float interval = 0.0f; // samples to the next event, ghosts counted
    float intervalNoGhosts = 0.0f; // samples to the next event, ghosts skipped
    int32_t step = -1;
    float value = 0.0f; // the scheduler's own value, copied only
    int32_t eventIndex = -1;
};

void initEventSlot (core::StepEvent& event) noexcept;

// Further events of each step: 15 rows under the step's own first event.
// Rows of a step are filled from row 0 without gaps; readers stop at the first
// negative event.
struct core::RhythmGrid
{
    int32_t event[rhythmGridRows][maxPatternSteps];
    uint8_t accent[rhythmGridRows][maxPatternSteps];
    uint8_t stepValue[rhythmGridRows][maxPatternSteps];
    int16_t cellIndex[rhythmGridRows][maxPatternSteps];

    RhythmGrid() noexcept { clear(); }
    void clear() noexcept;
    // Writes into the first free row of the step; false when all rows hold events.
    bool addEvent (int step, int32_t marker, uint8_t accentValue, uint8_t value, int16_t cell) noexcept;
};

struct core::StepPattern
{
    int32_t stepCount = 0;
    double totalLength = 0.0;
    double stepLength = 0.0;
    float level = 0.0f;
    int32_t markerRef[maxPatternSteps];
    uint8_t role[maxPatternSteps];
    double startTime[maxPatternSteps];
    uint8_t accent[maxPatternSteps];
    uint8_t openHat[maxPatternSteps];
    int32_t barSteps = 0;
    bool fromUserSlices = false;
    uint8_t stepValue[maxPatternSteps];
    int16_t cellIndex[maxPatternSteps];
    std::unique_ptr<RhythmGrid> grid;

    StepPattern();
    StepPattern (const StepPattern& other);
    StepPattern& operator= (const StepPattern& other) noexcept;
    ~StepPattern();

    void clear() noexcept;
};

// The settings a freeze pattern was built from; compared every block to decide a rebuild.
struct core::FreezeRhythmSettings
{
    int32_t variationDownPercent = -1;
    int32_t shufflePercent = 0;
    int32_t shuffleWidthPercent = 0;
    int32_t snapPercent = 0;
    int32_t balancePercent = 0;
    int32_t style = 0;
    int32_t bpmTenths = 0;
    int32_t snareCycleSteps = 0;
    int32_t hatsCycleSteps = 0;
    int32_t stepChoice = 0;
    int32_t densityHundredths = 0;
    int32_t markerGeneration = 0;
    int32_t sequenceGeneration = 0;
    int32_t styleHitsGeneration = 0;
    int32_t variationCount = 0;
    int32_t spare = 0;
    int32_t analysisSourceTrack = -1;
    uint8_t swayActive = 0;
    int32_t variationChangeCount = 0;

    bool differsFrom (const FreezeRhythmSettings& other) const noexcept;
};

// Step lists a track publishes for its followers: the live list (one event per
// sample of the block, sized at prepare), its published copy, and the last event
// of the previous block.
struct core::StepEventLists
{
    std::vector<StepEvent> liveEvents;
    int32_t liveCount = 0;
    std::vector<StepEvent> publishedEvents;
    int32_t publishedCount = 0;
    StepEvent lastEventOfPreviousBlock;
};

// Markers style: evenly spaced user slices, one per step (a single slice still gives two steps).
void buildSliceSteps (double bpm, double sampleRate, double stepFactor, int sliceCount,
                      core::StepPattern& pattern) noexcept;
// Sequence style from the track's posted step sequence.
void buildSequenceSteps (const TrackPattern& sequence, double bpm, double sampleRate, double stepFactor, int rowCount,
                         core::StepPattern& pattern) noexcept;
bool anyStepLaneSet (const TrackPattern& sequence, int row, int step) noexcept;

int percentToTenths (int x) noexcept;
bool isRhythmFreezeStyle (int style) noexcept;
// The freeze step counter of a track, the index clamped into 0..3.
int getFreezeStepCounter (const std::array<const std::atomic<int32_t>*, 4>& counters, int track) noexcept;

// The event at sample a of the current chunk: from the followed track's live list
// when it has rendered this block (else its published list), or, without a followed
// track, the track's own previous-sample event.
core::StepEvent stepEventAt (const core::StepEventLists& own, int subBlockOffset, const core::StepEventLists* followed,
                             bool followedHasRendered, int a) noexcept;
} // namespace granular
