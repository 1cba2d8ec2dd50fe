/*
 * Turns parameter values into the stored form that the engine reads from each track's mirror. The
 * active track is read from the live parameters through LiveParameterTable, the others from their
 * stored values, and both paths meet in publishTrackParameters. That step moves the scene morph,
 * blends or reads the scene values and then writes the slots, so the morph position must be
 * settled before the blend. Inputs below slot::count share their number with a slot, and the extra
 * ones follow from sceneMorph on. PublishMemo spares the active track a full write when neither
 * its inputs nor its mirror have changed, while a single stored value can go through
 * writeTrackMirrorInput.
 */
#include "processor/MirrorPublisher.h"

#include "params/ParameterNames.h"
#include "params/RowLookup.h"
#include "processor/PluginProcessor.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

namespace granular
{
namespace
{
using Mirror = GranularEngine::ParameterMirror;
using Form = Mirror::Form;

// The order has to match the publish constants from sceneMorph on, since inputId indexes this list
// by the distance from it. The assertion below checks the length, not the order.
constexpr const char* extraIds[] = { "sceneMorph", "sceneMorphY", "sceneMorphTime", "densitySyncHostTempo",
                                     "melodyOn",   "melodySteps", "filterType" };
static_assert (std::size (extraIds) == publish::numInputs - publish::sceneMorph);

// An extra input is a catalogue parameter without a slot of its own: an ID
// no row has, or one whose slot already publishes it, fails the build.
consteval bool extrasAreRowsWithoutSlots()
{
    for (const char* id : extraIds)
        if (params::rowFor (id).slot != params::SlotCopy::None)
            return false;
    return true;
}
static_assert (extrasAreRowsWithoutSlots());

// Drops the fraction. NaN becomes 0, and the limit is the largest float below 2^31: 2147483647
// itself would round up to 2^31 as a float and overflow the conversion.
std::int32_t truncated (float value) noexcept
{
    if (std::isnan (value))
        return 0;
    return (std::int32_t) std::clamp (value, -2147483520.0f, 2147483520.0f);
}

// Halves go away from zero, so 2.5 gives 3 and -2.5 gives -3.
std::int32_t rounded (float value) noexcept
{
    return truncated (std::round (std::isnan (value) ? 0.0f : std::clamp (value, -2.0e9f, 2.0e9f)));
}

bool isMorphRoute (int route) noexcept
{
    const int destination = modulation::routeTable[(size_t) route].destination;
    return destination == scene::destinationMorphX || destination == scene::destinationMorphY;
}

// Scene value of each scene slot: an index into the cell's values, or not a
// scene slot.
constexpr std::int8_t notScene = -1;

// The reverse of scene::sceneSlots, built at compile time: if entry 2 there names slot 40, then
// element 40 here is 2. The writers use it to tell in one step whether a slot is fed by a scene
// cell or by the reader.
constexpr std::array<std::int8_t, slot::count> sceneFields = []
{
    std::array<std::int8_t, slot::count> fields {};
    fields.fill (notScene);
    for (size_t i = 0; i < scene::sceneSlots.size(); ++i)
        fields[(size_t) scene::sceneSlots[i]] = (std::int8_t) i;
    return fields;
}();

// The result says whether the slot changed, as the exchange reports it. A field outside the scene
// values writes nothing.
bool writeSceneField (Mirror& mirror, int s, int field, const SceneCell& cell) noexcept
{
    if (field < 0 || field >= params::numSceneValues)
        return false;
    const float value = cell.values[(size_t) field];
    if (params::sceneRows[(size_t) field]->kind == params::Kind::Choice)
        return mirror.exchangeInt (s, (std::int32_t) value);
    return mirror.exchangeFloat (s, value);
}

// For each modulation source, the route that leads to the morph's X or Y position, or -1 where the
// table has none.
struct MorphRoutes
{
    std::array<int, modulation::numSources> x {}, y {};
};

constexpr MorphRoutes morphRoutes = []
{
    MorphRoutes routes;
    routes.x.fill (-1);
    routes.y.fill (-1);
    for (int r = 0; r < modulation::numRoutes; ++r)
    {
        const auto& row = modulation::routeTable[(size_t) r];
        if (row.destination == scene::destinationMorphX)
            routes.x[(size_t) row.source] = r;
        else if (row.destination == scene::destinationMorphY)
            routes.y[(size_t) row.source] = r;
    }
    return routes;
}();
} // namespace

namespace publish
{
// Names an input for binding and for lookups by ID. Numbers in neither range give null, so callers
// test the result before using it.
const char* inputId (int input) noexcept
{
    if (input >= 0 && input < slot::count)
        return Mirror::slotInfo (input).id;
    if (input >= sceneMorph && input < numInputs)
        return extraIds[input - sceneMorph];
    return nullptr;
}

// A play-head tempo of 0 means that the host gave none, and the knob's own value is used even
// while following is on. The limits apply to the host's tempo alone; bpm is passed on as it is.
float tempo (bool followHost, float playHeadTempo, float bpm) noexcept
{
    // The host's tempo kept to the range a tempo typed into the BPM knob has.
    constexpr auto& bpmRow = params::rowFor ("bpm");
    if (followHost && playHeadTempo > 0.0f)
        return std::min (std::max (playHeadTempo, bpmRow.minimum), bpmRow.maximum);
    return bpm;
}

float sliceCount (float value) noexcept { return sliceCountAtIndex (sliceCountIndex (value)); }

std::int32_t chordNumber (float chordSet) noexcept
{
    // The chord list's display position, as the chord type that the
    // harmony code and the catalogue's names share.
    return harmony::chordTypeAtDisplayIndex (rounded (chordSet));
}

void melody (float length, float on, float steps, std::int32_t& melodyOn, std::int32_t& melodySteps) noexcept
{
    // Lengths 1, 2 and 3 are the older form of the setting and override the other two inputs: they
    // switch the melody on with 8, 16 and 32 steps. With any other length, the switch and a step
    // count held to 1 to 32 decide.
    const std::int32_t legacy = truncated (length);
    if (legacy >= 1 && legacy <= 3)
    {
        melodyOn = 1;
        melodySteps = 8 << (legacy - 1);
        return;
    }
    melodyOn = on > 0.5f ? 1 : 0;
    melodySteps = std::clamp (truncated (steps), 1, 32);
}

void freezeVariation (float variation, float& depth, std::int32_t& steps) noexcept
{
    // One control with two sides, of which at most one is in effect. -0.4 gives depth 0.4 and no
    // steps, 0.5 gives 8 steps and no depth, and from -0.012 up to 0 both stay zero.
    if (variation < -0.012f)
    {
        depth = std::min (-variation, 1.0f);
        steps = 0;
        return;
    }
    depth = 0.0f;
    steps = variation > 0.0f ? std::clamp (rounded (variation * 16.0f), 0, 16) : 0;
}

std::int32_t filterMode (float enabled, float type) noexcept
{
    // 0 is off, and the types 0, 1 and 2 become modes 1, 2 and 3, with types beyond either end
    // held to the nearest. The negated test makes a NaN switch count as off.
    if (! (enabled > 0.5f))
        return 0;
    const std::int32_t t = truncated (type);
    return t < 0 ? 1 : std::min (t, 2) + 1;
}

std::int32_t bodyFollow (float follow, float noteTracking) noexcept
{
    // A follow setting of 1 or 2 wins. At 0 or below, the note tracking switch decides between 1
    // and 0.
    const std::int32_t t = std::min (truncated (follow), 2);
    if (t >= 1)
        return t;
    return noteTracking > 0.5f ? 1 : 0;
}

int morphRoute (int source, int destination) noexcept
{
    if (source < 0 || source >= modulation::numSources)
        return -1;
    if (destination == scene::destinationMorphX)
        return morphRoutes.x[(size_t) source];
    if (destination == scene::destinationMorphY)
        return morphRoutes.y[(size_t) source];
    return -1;
}

// The reader keeps a pointer to the inputs instead of a copy, so they must outlive it. An input
// number out of range reads as 0.
ValueReader readerOf (const Inputs& inputs) noexcept
{
    return { [] (const void* context, int input) noexcept
             {
                 const auto& all = *static_cast<const Inputs*> (context);
                 return input >= 0 && input < numInputs ? all[(size_t) input] : 0.0f;
             },
             &inputs };
}
} // namespace publish

namespace
{
// Equal bits write equal slots; a value that compares equal but is stored
// differently (-0, another NaN) only costs one publish more.
bool sameBits (float a, float b) noexcept
{
    return std::bit_cast<std::uint32_t> (a) == std::bit_cast<std::uint32_t> (b);
}

bool sameScene (const SceneCell& a, const SceneCell& b) noexcept
{
    for (size_t i = 0; i < a.values.size(); ++i)
        if (! sameBits (a.values[i], b.values[i]))
            return false;
    // The route amounts are compared even when neither cell uses them; a difference there merely
    // causes one more publish.
    return a.hasRouteCells == b.hasRouteCells
           && std::memcmp (a.routeAmounts.data(), b.routeAmounts.data(), sizeof (a.routeAmounts)) == 0;
}
} // namespace

// True when a full write would store what the mirror already holds. The write count is part of the
// test: if something else, such as a controller, has changed a slot since, equal inputs no longer
// prove that the mirror is up to date.
bool PublishMemo::unchanged (const Basis& basis, std::uint64_t mirrorWrites) const noexcept
{
    return valid && basis.track == track && mirrorWrites == writes && basis.morphOn == morphOn
           && basis.fromScenes == fromScenes && sameBits (basis.playHeadTempo, playHeadTempo)
           && std::memcmp (basis.inputs.data(), inputs.data(), sizeof (inputs)) == 0 && sameScene (basis.scene, scene);
}

// To be called after a complete write with this basis, together with the count the mirror showed
// then. Any other count would make unchanged() answer for slots it knows nothing about.
void PublishMemo::remember (const Basis& basis, std::uint64_t mirrorWrites) noexcept
{
    valid = true;
    track = basis.track;
    writes = mirrorWrites;
    inputs = basis.inputs;
    scene = basis.scene;
    morphOn = basis.morphOn;
    fromScenes = basis.fromScenes;
    playHeadTempo = basis.playHeadTempo;
}

// Takes the listeners off the tree, so the bound tree has to live at least as long as this table.
LiveParameterTable::~LiveParameterTable() { unbind(); }

void LiveParameterTable::unbind()
{
    if (boundTree != nullptr)
        for (int input = 0; input < publish::numInputs; ++input)
            if (handles[(size_t) input] != &absent)
                boundTree->removeParameterListener (publish::inputId (input), this);
    boundTree = nullptr;
    handles = allAbsent();
}

void LiveParameterTable::bind (juce::AudioProcessorValueTreeState& tree)
{
    // Releasing the former tree first keeps this table from being registered twice when it is
    // bound again.
    unbind();
    boundTree = &tree;
    for (int input = 0; input < publish::numInputs; ++input)
    {
        const char* id = publish::inputId (input);
        auto* handle = id != nullptr ? tree.getRawParameterValue (id) : nullptr;
        // An input without a parameter points to the placeholder, which lets refresh() load all
        // handles without testing for null.
        handles[(size_t) input] = handle != nullptr ? handle : &absent;
        if (handle != nullptr)
            tree.addParameterListener (id, this);
    }
    // Counts as a change although no parameter moved, so the next refresh() reads from the new
    // handles instead of returning values of the former tree.
    changes.fetch_add (1, std::memory_order_release);
}

const publish::Inputs& LiveParameterTable::refresh() noexcept
{
    // The count is taken before the values: a change during the read moves
    // it past what is kept, and the next call reads again.
    const auto seen = changes.load (std::memory_order_acquire);
    if (seen == readAtChange)
        return values;
#pragma GCC unroll 4
    for (int input = 0; input < publish::numInputs; ++input)
        values[(size_t) input] = handles[(size_t) input]->load (std::memory_order_relaxed);
    readAtChange = seen;
    return values;
}

// The reader refers to this table and must not be used after it is gone.
ValueReader LiveParameterTable::reader() const noexcept
{
    return { [] (const void* context, int input) noexcept
             { return (*static_cast<const LiveParameterTable*> (context)) (input); },
             this };
}

namespace
{
// Slot s from the reader, in its stored form (not a scene slot).
bool writeSlot (Mirror& mirror, int s, const ValueReader& R, const SceneCell& scene, bool morphOn, bool fromScenes,
                float playHeadTempo) noexcept
{
    // The result tells whether the slot changed, and writeTrackMirror counts these. The first four
    // forms aren't filled from a track's values here and so report no change.
    switch (Mirror::slotInfo (s).form)
    {
        case Form::Reserved:
        case Form::ViaSource:
        case Form::Global:
        case Form::GlobalTempo: return false;

        case Form::Value: return mirror.exchangeFloat (s, R (s));
        case Form::Percent: return mirror.exchangeFloat (s, R (s) * 0.01f);
        case Form::Flag: return mirror.exchangeInt (s, R (s) > 0.5f ? 1 : 0);
        case Form::Rounded: return mirror.exchangeInt (s, rounded (R (s)));
        case Form::Index:
        {
            std::int32_t index = truncated (R (s));
            // These two are held to their slot's maximum; the other index slots are stored as
            // truncated.
            if (s == slot::bodyVoices || s == slot::bodyStrum)
                index = std::clamp (index, 0, (std::int32_t) Mirror::slotInfo (s).maximum);
            return mirror.exchangeInt (s, index);
        }
        case Form::MorphFlag: return mirror.exchangeFloat (s, morphOn ? 1.0f : 0.0f);
        case Form::RouteAmount:
        {
            // With scenes in charge, the amounts come from the blended cell, except for routes
            // that move the morph itself. Those decide where the blend is taken, so they can't
            // depend on its result.
            const int route = s - slot::firstRouteAmount;
            return mirror.exchangeFloat (s, fromScenes && ! isMorphRoute (route) ? scene.routeAmounts[(size_t) route]
                                                                                 : R (s));
        }
        case Form::Tempo:
            return mirror.exchangeFloat (
                s, publish::tempo (R (publish::densitySyncHostTempo) > 0.5f, playHeadTempo, R (s)));
        case Form::SliceCount: return mirror.exchangeFloat (s, publish::sliceCount (R (s)));
        case Form::ChordNumber: return mirror.exchangeInt (s, publish::chordNumber (R (s)));
        case Form::MelodyOn:
        case Form::MelodySteps:
        {
            // Both slots are worked out from the same three inputs, and each stores its own half.
            // This keeps them consistent when an old melody length sets the two at once.
            std::int32_t on = 0, steps = 16;
            publish::melody (R (slot::melodyOn), R (publish::melodyOn), R (publish::melodySteps), on, steps);
            return mirror.exchangeInt (s, s == slot::melodyOn ? on : steps);
        }
        case Form::FreezeDepth:
        case Form::FreezeSteps:
        {
            float depth = 0.0f;
            std::int32_t steps = 0;
            // Depth and steps are two views of one variation value, which each of the slots reads
            // through its own input.
            publish::freezeVariation (R (s), depth, steps);
            if (s == slot::freezeVariationDepth)
                return mirror.exchangeFloat (s, depth);
            return mirror.exchangeInt (s, steps);
        }
        case Form::FilterMode: return mirror.exchangeInt (s, publish::filterMode (R (s), R (publish::filterType)));
        case Form::BodyFollow: return mirror.exchangeInt (s, publish::bodyFollow (R (s), R (slot::ringsNoteTracking)));
    }
    return false;
}

// Whether slot s reads input `input` besides (or as) its own parameter.
bool slotReads (int s, int input) noexcept
{
    if (s == input)
        return true;
    switch (Mirror::slotInfo (s).form)
    {
        case Form::Tempo: return input == publish::densitySyncHostTempo;
        case Form::MelodyOn:
        case Form::MelodySteps:
            return input == slot::melodyOn || input == publish::melodyOn || input == publish::melodySteps;
        case Form::FilterMode: return input == publish::filterType;
        case Form::BodyFollow: return input == slot::ringsNoteTracking;
        default: return false;
    }
}
} // namespace

// Scene slots are filled from the given cell and never from the reader, so the caller must have
// blended or read the cell first. The returned number of changed slots lets publishTrackParameters
// detect a second writer.
int writeTrackMirror (Mirror& mirror, const ValueReader& R, const SceneCell& scene, bool morphOn, bool fromScenes,
                      float playHeadTempo) noexcept
{
    int changes = 0;
    for (int s = 0; s < Mirror::numSlots; ++s)
    {
        if (const int field = sceneFields[(size_t) s]; field != notScene)
            changes += writeSceneField (mirror, s, field, scene) ? 1 : 0;
        else
            changes += writeSlot (mirror, s, R, scene, morphOn, fromScenes, playHeadTempo) ? 1 : 0;
    }
    return changes;
}

// Writes the slots that depend on one input. False means the input steers the morph, or isn't an
// input at all, and nothing was written. True means it has been dealt with, which includes the
// cases where the scenes own the value and the slot is left alone.
bool writeTrackMirrorInput (Mirror& mirror, const ValueReader& R, int input, bool morphOn, bool fromScenes,
                            float playHeadTempo) noexcept
{
    if (input < 0 || input >= publish::numInputs || input == slot::morphOn || input == publish::sceneMorph
        || input == publish::sceneMorphY || input == publish::sceneMorphTime)
        return false;
    const bool routeSlot = input >= slot::firstRouteAmount && input < slot::firstRouteAmount + modulation::numRoutes;
    if (routeSlot && isMorphRoute (input - slot::firstRouteAmount))
        return false;
    SceneCell scene;
    if (input < slot::count && sceneFields[(size_t) input] != notScene)
    {
        if (morphOn)
            return true; // the morph's blend holds the scene values
        // The whole cell is read, but just the field of this input is written.
        scene::readSceneValues (scene, R);
        writeSceneField (mirror, input, sceneFields[(size_t) input], scene);
        return true;
    }
    if (routeSlot && fromScenes)
        return true; // the morph's scenes hold the route amounts
    // One input can feed several slots: melodySteps, for instance, reaches both melody slots. The
    // cell passed on is still empty, which does no harm, as route amounts taken from scenes have
    // already returned above.
    for (int s = 0; s < Mirror::numSlots; ++s)
        if (sceneFields[(size_t) s] == notScene && slotReads (s, input))
            writeSlot (mirror, s, R, scene, morphOn, fromScenes, playHeadTempo);
    return true;
}

// Refreshes the scene slots alone and leaves the other slots untouched.
void writeSceneSlots (Mirror& mirror, const SceneCell& scene) noexcept
{
    for (int s = 0; s < Mirror::numSlots; ++s)
        if (const int field = sceneFields[(size_t) s]; field != notScene)
            writeSceneField (mirror, s, field, scene);
}
} // namespace granular

//==============================================================================
// The processor's publishers: the active track from the live values every
// block, the other tracks from their stored values.

void GranularSynthAudioProcessor::publishTrackParameters (int track, const granular::ValueReader& R,
                                                          const granular::publish::Inputs* liveInputs) noexcept
{
    using granular::SceneCell;
    namespace slot = granular::slot;
    namespace publish = granular::publish;
    if (track < 0 || track >= numTracks)
        return;

    // The first publish with the morph on fills scene cells that were never stored with the
    // track's present values, so the blend below doesn't start from an empty cell.
    const bool morphOn = R (slot::morphOn) > 0.5f;
    auto& cells = sceneCells[(size_t) track];
    if (morphOn)
        for (int cell = 0; cell < 2; ++cell)
            if (! cells[(size_t) cell].stored)
                captureSceneCell (cells[(size_t) cell], R);

    // Morph step: the position glides toward the targets, or jumps.
    const float targetX = R (publish::sceneMorph);
    const float targetY = R (publish::sceneMorphY);
    const float time = R (publish::sceneMorphTime);
    // The exchange uses up the request, so one jump is made and later publishes glide again.
    const bool snap = morphSnap[(size_t) track].exchange (false);
    auto& position = morphPosition[(size_t) track];
    if (! snap && morphOn && time > 0.001f)
    {
        const double blockSeconds = blockDurationSeconds.load (std::memory_order_relaxed);
        position[0] = granular::scene::glide (position[0], targetX, time, blockSeconds);
        position[1] = granular::scene::glide (position[1], targetY, time, blockSeconds);
    }
    else
    {
        // With the morph off the position still follows its targets. Switching it on later
        // therefore glides from where the targets stood and not from an old position.
        position = { targetX, targetY };
    }

    // Sources without a route to the morph keep the amount 0 and so add nothing to the position.
    std::array<float, granular::modulation::numSources> amountsX {}, amountsY {};
    for (int source = 0; source < granular::modulation::numSources; ++source)
    {
        if (const int route = publish::morphRoute (source, granular::scene::destinationMorphX); route >= 0)
            amountsX[(size_t) source] = R (slot::routeAmount (route));
        if (const int route = publish::morphRoute (source, granular::scene::destinationMorphY); route >= 0)
            amountsY[(size_t) source] = R (slot::routeAmount (route));
    }
    const float x = modulatedMorphPosition (track, position[0], granular::scene::destinationMorphX, amountsX);
    const float y = modulatedMorphPosition (track, position[1], granular::scene::destinationMorphY, amountsY);

    morphState.set (granular::scene::MorphState::modulatedX, track, x);
    morphState.set (granular::scene::MorphState::modulatedY, track, y);
    morphState.set (granular::scene::MorphState::morphOn, track, morphOn ? 1.0f : 0.0f);
    morphState.set (granular::scene::MorphState::targetX, track, targetX);
    morphState.set (granular::scene::MorphState::time, track, time);
    morphState.set (granular::scene::MorphState::targetY, track, targetY);
    // The amounts are shared through morphState as well, for the sources that have an entry there;
    // a negative entry means there is none.
    for (size_t source = 0; source < amountsX.size(); ++source)
    {
        if (const int entry = granular::scene::xAmountEntries[source]; entry >= 0)
            morphState.set (entry, track, amountsX[source]);
        if (const int entry = granular::scene::yAmountEntries[source]; entry >= 0)
            morphState.set (entry, track, amountsY[source]);
    }

    SceneCell values;
    bool fromScenes = false;
    if (morphOn)
    {
        // The blend needs the modulated position from above. It also tells whether its cells carry
        // route amounts; if not, writeSlot takes these from the reader.
        values = blendSceneCells (track, x, y);
        fromScenes = values.hasRouteCells;
    }
    else
    {
        granular::scene::readSceneValues (values, R);
    }
    // Remembered for publishStoredTrackValue, which writes a single value without blending and
    // couldn't tell otherwise who owns the route amounts.
    morphRoutesFromScenes[(size_t) track].store (fromScenes, std::memory_order_relaxed);

    auto& mirror = engine.parameterMirror (track);
    const float tempo = lastPlayHeadTempo.load (std::memory_order_relaxed);
    // Publishes from stored values always write in full, and the memo stays as it is, since it
    // describes the active track.
    if (liveInputs == nullptr)
    {
        granular::writeTrackMirror (mirror, R, values, morphOn, fromScenes, tempo);
        return;
    }
    const granular::PublishMemo::Basis basis { track, *liveInputs, values, morphOn, fromScenes, tempo };
    // Read before writing, so the count expected afterwards can be worked out. From 100 with 3
    // changed slots it must be 103; a count of 104 shows that another writer came in between.
    const auto writesBefore = mirror.writeCount();
    if (activePublish.unchanged (basis, writesBefore))
        return;
    const auto writesAfter =
        writesBefore + (std::uint64_t) granular::writeTrackMirror (mirror, R, values, morphOn, fromScenes, tempo);
    // Another writer's change while this one wrote leaves the count ahead:
    // the next block publishes in full again.
    if (mirror.writeCount() == writesAfter)
        activePublish.remember (basis, writesAfter);
    else
        activePublish.forget();
}

// Runs for the active track with the live values. An unknown host tempo is kept as 0, which
// publish::tempo answers with the track's own BPM.
void GranularSynthAudioProcessor::publishActiveTrackParameters (int track) noexcept
{
    // The play-head tempo of this block, kept for the stored publishes too.
    lastPlayHeadTempo.store (hostTempoValid.load() ? (float) hostTempo : 0.0f, std::memory_order_relaxed);
    // One reading of every value: the publish writes what the memo compares.
    const auto& liveInputs = liveParameters.refresh();
    publishTrackParameters (track, granular::publish::readerOf (liveInputs), &liveInputs);
}

void GranularSynthAudioProcessor::publishStoredTrackParameters (int track)
{
    // The active track is turned away because its values come from the live parameters; its stored
    // ones could overwrite the mirror with something older.
    if (track < 0 || track >= numTracks || track == juce::jlimit (0, numTracks - 1, activeTrack.load()))
        return;
    // The stored values are looked up by name before the lock is taken, so
    // the audio thread, which skips its publish while the lock is held, loses
    // as little as possible.
    const TrackParameterReader trackReader { this, track };
    const auto trackValues = trackReader.reader();
    granular::publish::Inputs values {};
    for (int input = 0; input < granular::publish::numInputs; ++input)
        values[(size_t) input] = trackValues (input);

    // Held until the return. publishTrackParameters takes no lock itself, yet it changes the
    // track's scene cells and morph position.
    const granular::scene::ScopedLock lock (sceneLock);
    publishTrackParameters (track, granular::publish::readerOf (values));
}

// The short way for one changed value: it finds the inputs with this ID and writes the slots that
// depend on them. It neither moves the morph nor touches the scene cells, and an ID that no input
// has writes nothing.
void GranularSynthAudioProcessor::publishStoredTrackValue (int track, const juce::String& parameterId)
{
    if (track < 0 || track >= numTracks || track == juce::jlimit (0, numTracks - 1, activeTrack.load()))
        return;
    const TrackParameterReader trackReader { this, track };
    const auto R = trackReader.reader();
    const bool morphOn = R (granular::slot::morphOn) > 0.5f;
    // Tells what the track's last full publish found, so the amounts written by the scenes aren't
    // replaced by a stored one.
    const bool fromScenes = morphRoutesFromScenes[(size_t) track].load (std::memory_order_relaxed);
    const float tempo = lastPlayHeadTempo.load (std::memory_order_relaxed);
    // The values that steer the morph (its switch, position, time and routes)
    // wait for the track's next full publish, which also captures its scenes.
    for (int input = 0; input < granular::publish::numInputs; ++input)
        if (const char* id = granular::publish::inputId (input); id != nullptr && parameterId == id)
            granular::writeTrackMirrorInput (engine.parameterMirror (track), R, input, morphOn, fromScenes, tempo);
}
