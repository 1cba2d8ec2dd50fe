#pragma once

namespace granular
{
// The per-grain modulation record: the summed route amounts of one grain, as
// the grain job's modulation evaluation hands them to the spawner.
struct GrainModulation
{
    float position = 0.0f;
    float size = 0.0f;
    float density = 0.0f;
    float pitch = 0.0f;
    float quantisedPitch = 0.0f;
    float centre = 0.0f;
    float layer = 0.0f;
    float rotate = 0.0f;
    float spray = 0.0f;
    float panVary = 0.0f;
    float randomPitch = 0.0f;   // the Random -> Pitch share (focus snapping)
    float driftDensity = 0.0f;  // the summed Drift -> Density amount
};
} // namespace granular
