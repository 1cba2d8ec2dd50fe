#pragma once

#include "grains/GrainJobRecords.h"

#include <atomic>
#include <cstdint>

// Three helpers around a track's grains: glitch programs of the Glitch scatter
// order (planned per segment by a pure hash of the segment index and applied
// per output sample), the loudness match of grains that replay the grain
// feedback buffer, and the alignment of a scan splice. Audio side, no
// allocation; the buffers they read and write are the caller's.
namespace granular
{
// The glitch program of one segment.
struct GlitchProgram
{
    std::int64_t segmentIndex = -1;
    double segmentStart = 0.0;
    std::int32_t segmentLength = 0;
    bool active = false;
    float level = 0.0f;
    std::int32_t repeatLength = -1; // -1 none
    std::int32_t repeatSpan = 0;
    std::int32_t noiseStart = -1; // -1 none
    std::int32_t noiseLength = 0;
    std::uint32_t noiseSeed = 1;
    float noiseGain = 0.0f;
    std::int32_t muteStart = -1; // -1 none
    std::int32_t muteLength = 0;
    float foldAmount = 0.0f; // 0 none
    std::int32_t holdFactor = 0; // 0 or 2..16
    std::int32_t clickCount = 0; // 0..8
    std::int32_t clickPositions[8] {};
    float clickSigns[8] {};
    float clickAmplitude = 0.0f;
};

// The track's glitch state: the current program, the hold run, and a copy of
// the last fired program with the fired count for the displays.
struct GlitchState
{
    GlitchProgram program;
    std::uint32_t noiseState = 1;
    std::int32_t holdCounter = 0;
    float held[2] {};
    GlitchProgram lastFired;
    std::atomic<std::int32_t> firedCount { 0 };
};

// Where the glitch captures the segment's first samples (two channels).
struct GlitchCapture
{
    float* channels[2] {};
    std::int32_t capacity = 0;
};

// The 24-bit hash value and its uniform draw in [0, 1) for a segment and an offset.
std::uint32_t glitchHashValue (std::int64_t segmentIndex, std::uint64_t offset) noexcept;
float glitchDraw (std::int64_t segmentIndex, std::uint64_t offset) noexcept;

// Builds the segment's program (empty unless chance and amount are above 0
// and the fire draw falls below the chance) and makes it current.
void planGlitchSegment (GlitchState& state, std::int64_t index, double start, int length, float chance, float amount,
                        double outputRate, float level, int captureCapacity) noexcept;

// Applies the current program to the pair at sample `index` of the segment.
void applyGlitchSample (GlitchState& state, const GlitchCapture& capture, float& left, float& right,
                        int index) noexcept;

// The grain feedback ring as the loudness match reads it: one energy per 64
// samples, the write index, the filled length and the ring length in samples.
struct FeedbackEnergies
{
    const float* blockEnergies = nullptr;
    std::int32_t blockCount = 0;
    std::int32_t writeIndex = 0;
    std::int32_t filledLength = 0;
    std::int32_t ringLength = 0;
};

// The level compensation of a grain that replays the feedback buffer; updates
// the grain's source level, amplitude, meter scale and compensation and
// returns the gain (for the displays), or a negative value when no block was
// counted and nothing changed.
float matchLiveLoudness (const core::GrainLevelStats& stats, const FeedbackEnergies& ring, core::Grain& grain,
                         double startPosition, float pitch, bool reverse, double outputRate) noexcept;

// A source as the splice search reads it: up to two channels of `length` samples.
struct SpliceSource
{
    const float* channels[2] {};
    std::int32_t numChannels = 0;
    std::int32_t length = 0;
};

// The new scan position moved by up to 1024 samples to where the source best
// continues the old one (positions normalised; scale = samples per unit).
double alignScanSplice (const SpliceSource& source, bool isLive, double scale, double oldPosition, double newPosition,
                        double regionLow, double regionHigh) noexcept;
} // namespace granular
