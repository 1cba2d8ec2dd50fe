#pragma once

#include <JuceHeader.h>

#include "engine/ParameterMirror.h"
#include "processor/SceneMorph.h"
#include "processor/ValueReader.h"

#include <array>
#include <atomic>
#include <cstdint>

namespace granular
{
namespace publish
{
// What the publisher asks a value reader for: inputs 0..635 are the
// parameters of the mirror slots of the same number (slots without one
// give nullptr), the rest the parameters the computed slots and the
// morph need besides.
enum Extra : int
{
    sceneMorph = slot::count,
    sceneMorphY,
    sceneMorphTime,
    densitySyncHostTempo,
    melodyOn,
    melodySteps,
    filterType,
    numInputs
};

// The parameter ID of an input, or nullptr.
const char* inputId (int input) noexcept;

// The computed slots, from plain values.
float tempo (bool followHost, float playHeadTempo, float bpm) noexcept; // host tempo when valid, in the BPM row's range
float sliceCount (float value) noexcept;
std::int32_t chordNumber (float chordSet) noexcept;
void melody (float length, float on, float steps, std::int32_t& melodyOn, std::int32_t& melodySteps) noexcept;
void freezeVariation (float variation, float& depth, std::int32_t& steps) noexcept;
std::int32_t filterMode (float enabled, float type) noexcept;
std::int32_t bodyFollow (float follow, float noteTracking) noexcept;

// The route rows of the morph routes by source number (-1: none).
int morphRoute (int source, int destination) noexcept;

// Every input's plain value, read once.
using Inputs = std::array<float, numInputs>;
ValueReader readerOf (const Inputs& inputs) noexcept;
} // namespace publish

// What the active track's last publish was made from. A publish writes the
// mirror from these alone, so when none of them moved and no other writer
// changed the mirror since, publishing again would write nothing and is left
// out. Kept by the audio thread's publish only.
class PublishMemo
{
public:
    struct Basis
    {
        int track;
        const publish::Inputs& inputs;
        const SceneCell& scene;
        bool morphOn;
        bool fromScenes;
        float playHeadTempo;
    };

    // True when a publish from `basis` into a mirror that has counted
    // `mirrorWrites` changes would change nothing.
    bool unchanged (const Basis& basis, std::uint64_t mirrorWrites) const noexcept;
    void remember (const Basis& basis, std::uint64_t mirrorWrites) noexcept;
    void forget() noexcept { valid = false; }

private:
    bool valid = false;
    int track = -1;
    std::uint64_t writes = 0;
    publish::Inputs inputs {};
    SceneCell scene;
    bool morphOn = false;
    bool fromScenes = false;
    float playHeadTempo = 0.0f;
};

// The live values, through parameter handles looked up once, in input order.
// Each handle is the value of a parameter object of its own, so a read of
// all of them touches as many cache lines; the table hears every change of
// the bound parameters and reads them again only after one.
class LiveParameterTable : private juce::AudioProcessorValueTreeState::Listener
{
public:
    LiveParameterTable() = default;
    ~LiveParameterTable() override;
    LiveParameterTable (const LiveParameterTable&) = delete;
    LiveParameterTable& operator= (const LiveParameterTable&) = delete;

    void bind (juce::AudioProcessorValueTreeState& tree);
    float operator() (int input) const noexcept
    {
        return input >= 0 && input < publish::numInputs ? handles[(size_t) input]->load (std::memory_order_relaxed)
                                                        : 0.0f;
    }
    ValueReader reader() const noexcept;
    // Every input's value: read again when a bound parameter changed since
    // the last call, else as that call read them. One reader thread.
    const publish::Inputs& refresh() noexcept;

private:
    // A bound parameter's value is stored before its listeners are called,
    // so a refresh that sees the count moved also sees the new value.
    void parameterChanged (const juce::String&, float) override { changes.fetch_add (1, std::memory_order_release); }
    void unbind();

    using Handles = std::array<std::atomic<float>*, publish::numInputs>;
    // An input without a parameter reads this one, which stays 0: the read
    // of every input each block then takes no test.
    static inline std::atomic<float> absent { 0.0f };
    static Handles allAbsent() noexcept
    {
        Handles h;
        h.fill (&absent);
        return h;
    }
    Handles handles = allAbsent();
    juce::AudioProcessorValueTreeState* boundTree = nullptr;
    std::atomic<std::uint32_t> changes { 1 };
    std::uint32_t readAtChange = 0;
    publish::Inputs values {};
};

// Writes one track's mirror from a reader: every slot but the reserved ones,
// the via sources and the slots the global pull owns. The thirteen scene slots
// take `scene`'s values; the route amounts take the scene's when fromScenes,
// except the morph routes themselves. One exchange per slot that changes;
// returns how many changed.
int writeTrackMirror (GranularEngine::ParameterMirror& mirror, const ValueReader& reader, const SceneCell& scene,
                      bool morphOn, bool fromScenes, float playHeadTempo) noexcept;

// Writes the slots of one track's mirror that read reader input `input` (as
// writeTrackMirror would write them), leaving the scene slots and route
// amounts a running morph owns. False, writing nothing, for the inputs that
// steer the morph itself (its switch, position, time and routes): only a full
// publish, which captures the scenes, takes those.
bool writeTrackMirrorInput (GranularEngine::ParameterMirror& mirror, const ValueReader& reader, int input, bool morphOn,
                            bool fromScenes, float playHeadTempo) noexcept;

// The thirteen scene values of a mirror (0, 2, 16, 17, 466, 486, 488, 489,
// 513, 516, 517, 518, 519) from a cell; used by the morph between publishes.
void writeSceneSlots (GranularEngine::ParameterMirror& mirror, const SceneCell& scene) noexcept;
} // namespace granular
