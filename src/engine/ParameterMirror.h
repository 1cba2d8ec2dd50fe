#pragma once

#include "engine/GranularEngine.h"
#include "engine/ParameterMirrorSlots.h"
#include "params/ParameterCatalogue.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <string_view>

namespace granular
{
// Slot numbers of the per-track parameter mirror: first the closed list of
// ParameterMirrorSlots.h, then one slot for each catalogue row marked
// .mirrored() that the list does not name, in catalogue order.
namespace slot
{
inline constexpr int firstRouteAmount = 22; // route r at 22 + r, float -1..1
inline constexpr int firstViaSource = 208; // route r at 208 + r, int 0..7
inline constexpr int lastViaSourceEnd = 394; // one past the last via source

namespace order
{
#define VESMAR_SLOT_ORDER(name, ...) name,
#define VESMAR_ROUTE_ORDER() \
    routeBlockFirst, routeBlockLast = routeBlockFirst + (lastViaSourceEnd - firstRouteAmount) - 1,
enum : int
{
    VESMAR_MIRROR_SLOTS (VESMAR_SLOT_ORDER, VESMAR_SLOT_ORDER, VESMAR_ROUTE_ORDER) end
};
#undef VESMAR_SLOT_ORDER
#undef VESMAR_ROUTE_ORDER
static_assert (routeBlockFirst == firstRouteAmount);
} // namespace order

#define VESMAR_SLOT_NUMBER(name, ...) inline constexpr int name = order::name;
#define VESMAR_NO_ROUTE_NUMBER()
VESMAR_MIRROR_SLOTS (VESMAR_SLOT_NUMBER, VESMAR_SLOT_NUMBER, VESMAR_NO_ROUTE_NUMBER)
#undef VESMAR_SLOT_NUMBER
#undef VESMAR_NO_ROUTE_NUMBER

inline constexpr int firstRowSlot = order::end; // the first slot a catalogue row appends

// The listed slots that copy a parameter of their own name, and the IDs the
// other listed slots take their values from.
struct ListedSlot
{
    std::string_view id;
    int slot;
};
#define VESMAR_LISTED_SLOT(name) ListedSlot { #name, name },
#define VESMAR_NOT_LISTED(...)
inline constexpr ListedSlot listedCopies[] = { VESMAR_MIRROR_SLOTS (VESMAR_LISTED_SLOT, VESMAR_NOT_LISTED,
                                                                    VESMAR_NOT_LISTED) };
#undef VESMAR_LISTED_SLOT
constexpr std::string_view idOrNone (const char* id) noexcept { return id != nullptr ? id : ""; }
#define VESMAR_LISTED_OTHER(name, id, ...) idOrNone (id),
inline constexpr std::string_view listedOthers[] = { VESMAR_MIRROR_SLOTS (VESMAR_NOT_LISTED, VESMAR_LISTED_OTHER,
                                                                          VESMAR_NOT_LISTED) };
#undef VESMAR_LISTED_OTHER
#undef VESMAR_NOT_LISTED

constexpr int listedCopy (std::string_view id) noexcept
{
    for (const auto& listed : listedCopies)
        if (listed.id == id)
            return listed.slot;
    return -1;
}

// Calls visit (row, slot) for each row marked .mirrored() that the list does
// not name, with the slot it appends, in catalogue order; returns their count.
template<typename Visit>
constexpr int forEachRowSlot (Visit&& visit)
{
    int next = firstRowSlot;
    for (auto section :
         { params::grainRows(), params::mixerRows(), params::modulationSetupRows(), params::envelopeAndMidiRows() })
        for (const auto& row : section)
            if (row.slot != params::SlotCopy::None && listedCopy (row.id) < 0)
                visit (row, next++);
    return next - firstRowSlot;
}

inline constexpr int count = firstRowSlot + forEachRowSlot ([] (const params::ParameterRow&, int) {});

// The slot that copies parameter `id`, -1 when none does.
constexpr int find (std::string_view id) noexcept
{
    int found = listedCopy (id);
    if (found < 0)
        forEachRowSlot (
            [&] (const params::ParameterRow& row, int s)
            {
                if (std::string_view (row.id) == id)
                    found = s;
            });
    return found;
}

// The slot a catalogue row marked .mirrored() declares, for its readers: an ID
// no slot copies fails to compile.
consteval int of (std::string_view id)
{
    const int s = find (id);
    if (s < 0)
        throw "no mirror slot copies this parameter: mark its catalogue row .mirrored()";
    return s;
}

constexpr int routeAmount (int route) noexcept { return firstRouteAmount + route; }
constexpr int viaSource (int route) noexcept { return firstViaSource + route; }
} // namespace slot

// One track's parameter values in the form the engine wants them: slot::count
// slots of 32 bits, each a float or a 32-bit signed int by a fixed table, each read and
// written as one atomic operation. There is no lock and no consistency across
// slots; the next block reads the complete set.
//
// Every read is clamped to the slot's legal range (a non-finite float reads as
// the slot's default), so a reader can trust what it gets whatever was stored.
struct GranularEngine::ParameterMirror
{
    static constexpr int numSlots = slot::count;

    // How a slot's value is derived from its parameter.
    enum class Form : std::uint8_t
    {
        Value, // plain value, float
        Index, // plain value truncated toward zero, int
        Rounded, // plain value rounded, halves away from zero, int
        Flag, // 1 when the plain value is above 0.5, else 0, int
        Percent, // 0..100 stored as a fraction, float
        MorphFlag, // 1.0 while the scene morph is on, float
        Reserved, // no writer: keeps its default, float
        Tempo, // the track's tempo (bpm or the host's), float
        SliceCount, // the nearest legal slice count, float
        Global, // the same value in every track's mirror, float
        GlobalTempo, // the effective global tempo, 0 while global sync is off, float
        ChordNumber, // the engine's chord number for a display position, int
        MelodyOn, // int 0/1
        MelodySteps, // int 1..32
        FreezeDepth, // continuous freeze variation depth, float
        FreezeSteps, // freeze variation step count, int
        FilterMode, // 0 off, 1 low-pass, 2 high-pass, 3 band-pass, int
        BodyFollow, // body follow mode, int
        RouteAmount, // a modulation route's amount, float
        ViaSource, // a route's via source, int 0..7
    };

    struct SlotInfo
    {
        const char* id; // the parameter the slot comes from (nullptr: none)
        Form form;
        bool isInt; // stored as a 32-bit int rather than a float
        float defaultValue; // what setDefaultParameters writes
        float minimum; // legal range of a read
        float maximum;
    };

    // The table entry of a slot; slot numbers outside the table give a reserved
    // entry that reads 0.
    static const SlotInfo& slotInfo (int slot) noexcept;
    static bool isIntSlot (int slot) noexcept { return slotInfo (slot).isInt; }

    ParameterMirror() noexcept
        : entries (slotEntries())
    {
        setDefaultParameters();
    }
    ParameterMirror (const ParameterMirror&) = delete;
    ParameterMirror& operator= (const ParameterMirror&) = delete;

    // Every slot to its default; route amounts to the route table's defaults,
    // via sources to 0.
    void setDefaultParameters() noexcept;

    // Clamped reads, of either slot type. readInt truncates a float slot's
    // clamped value; readFloat converts an int slot's clamped value.
    float readFloat (int slot) const noexcept;
    float readFloat (int slot, float minimum, float maximum) const noexcept;
    int readInt (int slot) const noexcept;
    int readInt (int slot, int minimum, int maximum) const noexcept;
    // Float slots: above 0.5; int slots: above 0.
    bool readFlag (int slot) const noexcept;

    // Route r's amount clamped to -1..1 (0 for a route outside 0..185) and its
    // via source 0..7 (0 outside).
    float modAmount (int route) const noexcept;
    int viaSource (int route) const noexcept;

    // The stored 32 bits, unclamped: for tests and diagnostics only.
    std::uint32_t loadBits (int slot) const noexcept;

    // Writes are one sequentially consistent exchange, left out when the slot
    // already holds the value; a slot outside the table is ignored. exchangeValue converts to the slot's type (int slots truncate
    // toward zero, saturating; NaN gives 0). True when the slot changed.
    bool exchangeFloat (int slot, float value) noexcept;
    bool exchangeInt (int slot, std::int32_t value) noexcept;
    bool exchangeValue (int slot, float value) noexcept;
    // A route's via source, clamped to 0..7, as a plain store; route outside
    // 0..185 ignored.
    void storeViaSource (int route, int source) noexcept;

    // How many slot changes the mirror has taken so far, from any writer: each
    // write that changes a slot counts one, after the slot holds its new bits.
    // A writer that knows how many changes it made itself can tell from two
    // readings whether anyone else wrote in between.
    std::uint64_t writeCount() const noexcept { return writes.load(); }

private:
    std::array<std::atomic<std::uint32_t>, numSlots> slots;
    std::atomic<std::uint64_t> writes { 0 };
    // The table's entries, taken once at construction so that the reads,
    // which run hundreds of times a block, skip the table's first-use guard.
    const SlotInfo* entries;

    static const SlotInfo* slotEntries() noexcept;

    bool writeBits (std::atomic<std::uint32_t>& slot, std::uint32_t bits) noexcept;
};
} // namespace granular
