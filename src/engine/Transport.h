#pragma once

#include "engine/GranularEngine.h"

#include <cstdint>

namespace granular
{
// What the processor hands the engine's transport every block.
struct GranularEngine::TransportInfo
{
    bool tempoSync = false; // a synchronised transport is in force this block
    bool following = false; // position and play state come from a followed MIDI clock
    bool clockRunning = false; // the followed clock's transport runs
    double clockPosition = 0.0; // followed clock position at the block start, sixteenths
    std::int32_t startCount = 0; // the followed clock's start counter
    bool reanchored = false; // the follower re-anchored its position this block
    float tempo = 120.0f; // BPM
};

// What the engine's transport update returns; the MIDI clock output schedules from it.
struct GranularEngine::TransportResult
{
    bool active = false;
    bool running = false;
    bool following = false;
    bool started = false;
    bool stopped = false;
    double positionSixteenths = 0.0;
    double samplesPerSixteenth = 0.0;
    std::int32_t startCounter = 0;
};
// True when the track produces grains this block: playing with a sample or the
// live input, or frozen with anything to freeze.
bool isTrackSounding (const core::Track& track) noexcept;

// Moves the track's four playheads for the position p inside the region
// low..high: re-seated on a new sample or a forced reset, following the
// position or the scan otherwise, and jumping where a jump for this sample
// was accepted. True when playhead 0 moved: its value changed, or it was
// re-seated or jumped (those count even when they land where it stood).
bool updatePlayheads (core::Track& track, double p, double low, double high, bool scanning, bool relative, bool morph,
                      std::uint64_t sampleId) noexcept;

// Once per block for every track, from the block render or the idle path:
// moves the playheads for the track's own sample and publishes voice 0's.
void updatePlayheadState (core::Track& track) noexcept;
} // namespace granular
