#pragma once

#include "core/EngineTypes.h"

#include <cstdint>
#include <utility>

namespace granular
{
// Reshaping applied on top of a grain window. The constructor values are the
// neutral record: a window built with them is the plain shape.
struct core::WindowModifiers
{
    float skew = 0.5f; // phase where the window's centre lands
    int32_t morphType = -1; // window type blended in, -1 none
    float morphAmount = 0.0f;
    float morphParam = -1.0f; // negative: the window's own parameter
    float rise = 0.0f; // attack reshaping -1..1
    float fall = 0.0f; // release reshaping -1..1
    float riseStretch = 1.0f; // 1..2, see computeEdgeStretch
    float fallStretch = 1.0f;
    float ring = 0.0f; // side-lobe inversion of the Sinc window, 0..1

    bool isActive() const noexcept;
    // All nine fields equal (floats by ordered comparison, so a NaN never counts as a change).
    bool sameAs (const WindowModifiers& other) const noexcept;
    void limitSkew (int type, float p, float length, float minAttack, float minRelease) noexcept;
    void computeEdgeStretch (int type, float p, float length, float minAttack, float minRelease) noexcept;
};

// Where a window table's attack starts and how its energy is spread.
struct core::WindowMeasure
{
    float edgePoints[2] { 0.5f, 0.5f };
    float attackStart = 0.0f;
    bool cleanStart = true;
    double energyBefore = 0.0;
    double energyAttack = 0.5;
    double energyAfter = 0.5;
};

// Window types: 0 Hann, 1 Tukey, 2 Gaussian, 3 Decay, 4 Ramp, 5 Sinc, 6 Swell,
// 7 Bounce, 8 rise-hold-fall; any other value is Hann.
constexpr int kWindowTableSize = 1025;

using WindowEdges = std::pair<float, float>; // (attack point, release point)

float windowShapeValue (int type, float phase, float p) noexcept;
float decayWindowValue (float x, float p, float attack) noexcept;
float bounceWindowValue (float x, float p, float attack) noexcept;
WindowEdges shapeEdgePoints (int type, float p, float attack) noexcept;
float windowValueShaped (int type, float phase, float p, float attack, const core::WindowModifiers& modifiers) noexcept;
float remapBetweenEdges (float x, WindowEdges from, WindowEdges to) noexcept;
float windowValueModified (int type, float phase, float p, float attack,
                           const core::WindowModifiers& modifiers) noexcept;
WindowEdges windowEdgePoints (int type, float p, float attack, const core::WindowModifiers& modifiers) noexcept;
core::WindowModifiers makeWindowModifiers (int type, float warp, bool warpOff, float rise, float fall,
                                           float morph) noexcept;
float minimumEdgeFraction (bool anyOther, bool above, bool below, float length) noexcept;
float ringEdgeFraction (WindowEdges edges, float length, float ring, float direction, float minAttack,
                        float minRelease) noexcept;
WindowEdges ringWindowEdges (const core::WindowMeasure& measure, float length, float minimum, float ring, float rate,
                             float release) noexcept;

// Tables hold kWindowTableSize floats, entry i at phase i / 1024.
void fillPlainWindowTable (float* table, int type, float p) noexcept;
void fillSkewedWindowTable (float* table, int type, float p, float skew) noexcept;
void fillWindowTable (float* table, int type, float p, const core::WindowModifiers& modifiers, float attack) noexcept;
void measureWindowTable (core::WindowMeasure& out, const float* table, WindowEdges edges) noexcept;

// Deterministic noise: integer multiplies and shifts only.
float hashNoise (uint32_t seed, uint32_t key) noexcept;
float smoothValueNoise (uint32_t seed, double x) noexcept;

// Choice parameters turned into values.
bool isNoteDivision (int index) noexcept;
int followTrackIndex (int choice) noexcept;
int stepsGrainsCount (int index) noexcept;
bool sliceWalkActive (int sliceCount, bool walking, bool markers, bool live, int order) noexcept;
bool isTrackHitsRate (int choice) noexcept;
int randomLoopLength (int index) noexcept;
} // namespace granular
