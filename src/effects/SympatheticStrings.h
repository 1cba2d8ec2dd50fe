#pragma once

#include "effects/StringVoice.h"

namespace granular::fx
{
// Semitone offsets of n = 8, 4 or 2 sympathetic strings for a structure
// value: the root first, then strings reaching higher in the interval table,
// then slightly detuned copies of the first ones.
void sympatheticIntervals (float structure, int count, float* out) noexcept;

// Eight strings tuned to intervals around the body frequency, split into one
// group per body voice. In melody mode only the first string of a group is
// struck; the others ring from it, glide to their tuning and have their
// pickups swept by slow oscillators.
struct SympatheticStrings
{
    static constexpr int stringCount = 8;

    struct Oscillator
    {
        float b = 0.5f;
        float p = 0.0f;
        float c = 2.0f;
        float output = 1.0f;
    };

    struct Output
    {
        float left = 0.0f;
        float right = 0.0f;
    };

    // While the lanes are live they, not the strings, hold the per-sample
    // state (the strings keep their tuning, copied in after every retune):
    // four strings then step together in vector registers. Retuning or a
    // path that needs the full string (a slow clock, dispersion, melody
    // mode) hands the state back to the strings first.
    struct Lanes
    {
        alignas (32) float delay[stringCount] {};
        alignas (32) float delayTarget[stringCount] {};
        alignas (32) float correction[stringCount] {};
        alignas (32) float correctionTarget[stringCount] {};
        alignas (32) float position[stringCount] {};
        alignas (32) float positionTarget[stringCount] {};
        alignas (32) float mix[stringCount] {};
        alignas (32) float mixTarget[stringCount] {};
        alignas (32) float gain[stringCount] {};
        alignas (32) float gainTarget[stringCount] {};
        alignas (32) float history1[stringCount] {};
        alignas (32) float history2[stringCount] {};
        alignas (32) float g[stringCount] {};
        alignas (32) float k[stringCount] {};
        alignas (32) float a1[stringCount] {};
        alignas (32) float s1[stringCount] {};
        alignas (32) float s2[stringCount] {};
        alignas (32) float lastMain[stringCount] {};
        alignas (32) float previousMain[stringCount] {};
        alignas (32) float lastTap[stringCount] {};
        alignas (32) float previousTap[stringCount] {};
        alignas (32) int glideCountdown[stringCount] {};
        alignas (32) int loopIndex[stringCount] {};
    };

    StringVoice strings[stringCount];
    Lanes lanes;
    // All eight strings in one AVX2 register where the processor has it
    // (the same bits as four at a time in SSE2, which runs otherwise).
    static bool wideLanesAvailable() noexcept;
    bool wideLanes = true;
    bool lanesLive = false;
    // Every string runs at the rate without dispersion, the only case the
    // lanes model.
    bool lanesFit = false;
    double sampleRate = 48000.0;
    bool melodyMode = false;
    int groups = 1;
    int lfoPeriod = 24;
    int lfoCounter = 0;
    float melodyBrightness = 0.0f;
    float melodyDamping = 0.7f;
    float position = 0.5f;
    float positionDepth = 0.0f;
    float melodyGlide = 1.0f;
    float stringFrequency[stringCount] {};
    float stringFraction[stringCount] {};
    Oscillator oscillator[stringCount];
    bool chordSetValid = false;
    float chordSet[stringCount] {};

    void prepare (double internalRate) noexcept;
    void reset() noexcept;
    void resetOscillators() noexcept;
    void configure (int groupCount, float brightness, float damping, float newPosition) noexcept;
    void updateOscillators() noexcept;
    // Glides string i to its tuning over the given number of samples.
    void startGlide (int i, int samples) noexcept;

    // Tunes the strings for groupCount voices (1, 2 or 4) at the given voice
    // frequencies. intervalSet holds 8 / groupCount semitones, or is null to
    // derive them from the structure.
    void tune (int groupCount, const float* voiceFrequencies, const float* intervalSet, float structure,
               float brightness, float damping, float newPosition) noexcept;

    // One voice: every string hears u.
    Output processShared (float u) noexcept;
    // One voice, melody mode: the first string hears u, the others its sound.
    Output processMelodyShared (float u) noexcept;
    // Several voices: inputs[v] drives the strings of voice v, whose sum goes
    // to left[v] and right[v] (separate arrays: the caller reads them one
    // value at a time, and pairs stored together and read back apart stall).
    void processGroups (const float* inputs, float* left, float* right) noexcept;
    // Several voices, melody mode: inputs[v] strikes the first string of voice v.
    void processMelodyGroups (const float* inputs, float* left, float* right) noexcept;

private:
    // Hands the state back to the strings (before a retune or a string path).
    void useStrings() noexcept;
    // Moves the state into the lanes when they fit; true when they are live.
    bool useLanes() noexcept;
    void refreshFit() noexcept;
    // The lane forms of processShared and of processGroups for g groups.
    Output sharedLanes (float u) noexcept;
    void groupLanes (int g, const float* inputs, float* left, float* right) noexcept;
};
} // namespace granular::fx
