#pragma once

#include <JuceHeader.h>

#include "engine/ParameterMirror.h"
#include "params/ModulationRoutes.h"
#include "params/SceneRows.h"
#include "processor/ValueReader.h"
#include "state/SceneCell.h"

#include <array>
#include <atomic>
#include <cstdint>

namespace granular
{
namespace scene
{
// The mirror slot of each scene value, in scene order.
inline constexpr std::array<int, (size_t) params::numSceneValues> sceneSlots = []
{
    std::array<int, (size_t) params::numSceneValues> slots {};
    for (size_t i = 0; i < slots.size(); ++i)
    {
        slots[i] = slot::find (params::sceneRows[i]->id);
        if (slots[i] < 0)
            throw "a scene value needs a mirror slot: mark its catalogue row .mirrored()";
    }
    return slots;
}();

inline constexpr int numCells = 4; // A top left, B top right, C bottom left, D bottom right
inline constexpr int destinationMorphX = 23;
inline constexpr int destinationMorphY = 24;

// Bilinear blend of corner values: y = 1 is the A-B row, y = 0 the C-D row.
float blendCorners (float a, float b, float c, float d, float x, float y) noexcept;

// The scene values of a cell through a reader, a choice truncated; the
// route amounts and flags are left alone.
void readSceneValues (SceneCell& cell, const ValueReader& reader) noexcept;

// The morph position's glide: moves `current` toward `target` by at most
// blockSeconds / time, or jumps when time is 0.001 s or less.
float glide (float current, float target, float time, double blockSeconds) noexcept;

// The per-track morph record the editor's pad reads without a lock: entry
// e of track t. Written with relaxed stores under the scene lock.
struct MorphState
{
    enum Entry
    {
        morphOn = 0,
        targetX = 1,
        time = 2,
        lfoToX = 3,
        lfo2ToX = 4,
        driftToX = 5,
        cloudEnvToX = 6,
        targetY = 7,
        lfoToY = 8,
        lfo2ToY = 9,
        driftToY = 10,
        cloudEnvToY = 11,
        cloudEnv2ToX = 12,
        cloudEnv2ToY = 13,
        randomToX = 14,
        randomToY = 15,
        modulatedX = 16,
        modulatedY = 17,
        numEntries = 18
    };

    float get (int entry, int track) const noexcept
    {
        return values[(size_t) entry][(size_t) track].load (std::memory_order_relaxed);
    }
    void set (int entry, int track, float value) noexcept
    {
        values[(size_t) entry][(size_t) track].store (value, std::memory_order_relaxed);
    }

    std::array<std::array<std::atomic<float>, 4>, numEntries> values {};
};

// MorphState entries of the route amount from each morph source (by source
// number; -1 for Freeze, which has no morph route), for X and for Y.
inline constexpr std::array<int, modulation::numSources> xAmountEntries {
    MorphState::lfoToX,      MorphState::lfo2ToX,   MorphState::driftToX,
    MorphState::cloudEnvToX, MorphState::randomToX, -1,
    MorphState::cloudEnv2ToX
};
inline constexpr std::array<int, modulation::numSources> yAmountEntries {
    MorphState::lfoToY,      MorphState::lfo2ToY,   MorphState::driftToY,
    MorphState::cloudEnvToY, MorphState::randomToY, -1,
    MorphState::cloudEnv2ToY
};

// The scene lock word: 0 free, 1 held. The audio thread only ever tries
// once; the message thread spins briefly, then yields its time slice.
bool tryLock (std::atomic<int>& lock) noexcept;
void lock (std::atomic<int>& lock) noexcept;
void unlock (std::atomic<int>& lock) noexcept;

struct ScopedLock
{
    explicit ScopedLock (std::atomic<int>& word) noexcept
        : lockWord (word)
    {
        lock (lockWord);
    }
    ~ScopedLock() { unlock (lockWord); }
    ScopedLock (const ScopedLock&) = delete;
    ScopedLock& operator= (const ScopedLock&) = delete;
    std::atomic<int>& lockWord;
};
} // namespace scene
} // namespace granular
