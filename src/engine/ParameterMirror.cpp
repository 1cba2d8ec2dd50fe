#include "engine/ParameterMirror.h"

#include "params/ModulationRoutes.h"
#include "params/ParameterCatalogue.h"
#include "params/RowLookup.h"
#include "params/SceneRows.h"

#include <bit>
#include <algorithm>
#include <cmath>
#include <limits>
#include <span>
#include <string_view>

namespace granular
{
namespace
{
using Mirror = GranularEngine::ParameterMirror;
using Form = Mirror::Form;

constexpr float fromCatalogue = std::numeric_limits<float>::quiet_NaN();

// A per-track slot as the slot list gives it. The start value and the legal
// range come from the parameter's catalogue row in the slot's form; a row names
// them only where the slot is not a plain copy of its parameter, or where a
// fresh engine track starts other than a fresh parameter set (it plays, and its
// grain size note starts at 1/4 until the first publish).
struct LayoutRow
{
    int slot;
    const char* id;
    Form form;
    float defaultValue = fromCatalogue;
    float minimum = fromCatalogue;
    float maximum = fromCatalogue;
};

constexpr const params::ParameterRow* findCatalogueRow (std::string_view id) noexcept
{
    for (auto rows :
         { params::grainRows(), params::mixerRows(), params::modulationSetupRows(), params::envelopeAndMidiRows() })
        for (const auto& row : rows)
            if (row.id != nullptr && std::string_view (row.id) == id)
                return &row;
    return nullptr;
}

constexpr Form formOf (params::SlotCopy copy) noexcept
{
    switch (copy)
    {
        case params::SlotCopy::Value: return Form::Value;
        case params::SlotCopy::Index: return Form::Index;
        case params::SlotCopy::Rounded: return Form::Rounded;
        case params::SlotCopy::Flag: return Form::Flag;
        case params::SlotCopy::Percent: return Form::Percent;
        case params::SlotCopy::Global: return Form::Global;
        case params::SlotCopy::None: break;
    }
    return Form::Reserved;
}

// A listed copy's form is the one its catalogue row declares (Reserved for an
// ID the catalogue lacks). Found by value: sanitizer builds do not fold a test
// of a pointer into the tables while compiling.
constexpr Form listedForm (std::string_view id) noexcept
{
    for (auto rows :
         { params::grainRows(), params::mixerRows(), params::modulationSetupRows(), params::envelopeAndMidiRows() })
        for (const auto& row : rows)
            if (std::string_view (row.id) == id)
                return formOf (row.slot);
    return Form::Reserved;
}

constexpr bool everyListedCopyIsMarkedInItsRow() noexcept
{
    for (const auto& listed : slot::listedCopies)
        if (listedForm (listed.id) == Form::Reserved)
            return false;
    return true;
}
static_assert (everyListedCopyIsMarkedInItsRow(),
               "a SLOT of the mirror slot list names a parameter whose catalogue row is not marked .mirrored()");

// A row that feeds one of the list's own slots is not marked as well: it would
// get a second slot.
constexpr bool noAppendedRowFeedsAListedSlot() noexcept
{
    bool none = true;
    slot::forEachRowSlot (
        [&] (const params::ParameterRow& row, int)
        {
            for (auto other : slot::listedOthers)
                none = none && other != row.id;
        });
    return none;
}
static_assert (noAppendedRowFeedsAListedSlot(),
               "a row marked .mirrored() already feeds a SLOT_SET of the mirror slot list");

// The global pull writes the master slots of the list only.
constexpr bool noAppendedRowIsGlobal() noexcept
{
    bool none = true;
    slot::forEachRowSlot ([&] (const params::ParameterRow& row, int)
                          { none = none && row.slot != params::SlotCopy::Global; });
    return none;
}
static_assert (noAppendedRowIsGlobal(), "a new mirror slot is per track: the global pull writes only the listed ones");

#define VESMAR_LAYOUT_ROW(name) { slot::name, #name, listedForm (#name) },
#define VESMAR_LAYOUT_ROW_SET(name, id, form, defaultValue, minimum, maximum) \
    { slot::name, id, Form::form, defaultValue, minimum, maximum },
#define VESMAR_NO_LAYOUT_ROWS()
constexpr LayoutRow layoutRows[] = { VESMAR_MIRROR_SLOTS (VESMAR_LAYOUT_ROW, VESMAR_LAYOUT_ROW_SET,
                                                          VESMAR_NO_LAYOUT_ROWS) };
#undef VESMAR_LAYOUT_ROW
#undef VESMAR_LAYOUT_ROW_SET
#undef VESMAR_NO_LAYOUT_ROWS

static_assert (std::size (layoutRows) == slot::firstRowSlot - (slot::lastViaSourceEnd - slot::firstRouteAmount));

bool isIntForm (Form form) noexcept
{
    switch (form)
    {
        case Form::Index:
        case Form::Rounded:
        case Form::Flag:
        case Form::ChordNumber:
        case Form::MelodyOn:
        case Form::MelodySteps:
        case Form::FreezeSteps:
        case Form::FilterMode:
        case Form::BodyFollow:
        case Form::ViaSource: return true;
        default: return false;
    }
}

using params::choiceCount;

// The plain range of a parameter: bools 0..1, choices 0..count-1.
void plainRange (const params::ParameterRow& row, float& minimum, float& maximum) noexcept
{
    switch (row.kind)
    {
        case params::Kind::Bool:
            minimum = 0.0f;
            maximum = 1.0f;
            return;
        case params::Kind::Choice:
            minimum = 0.0f;
            maximum = (float) (choiceCount (row) - 1);
            return;
        case params::Kind::Float:
        case params::Kind::Int:
            minimum = row.minimum;
            maximum = row.maximum;
            return;
    }
}

// A parameter's default in a slot's form.
float slotDefault (const params::ParameterRow& row, Form form) noexcept
{
    const float value = row.defaultValue;
    switch (form)
    {
        case Form::Index: return std::trunc (value);
        case Form::Rounded: return std::round (value);
        case Form::Flag: return value > 0.5f ? 1.0f : 0.0f;
        case Form::Percent: return value * 0.01f;
        default: return value;
    }
}

Mirror::SlotInfo resolve (const LayoutRow& layout) noexcept
{
    const auto* row = layout.id != nullptr ? findCatalogueRow (layout.id) : nullptr;
    float defaultValue = layout.defaultValue;
    if (std::isnan (defaultValue))
        defaultValue = row != nullptr ? slotDefault (*row, layout.form) : 0.0f;
    Mirror::SlotInfo info { layout.id,    layout.form,    isIntForm (layout.form),
                            defaultValue, layout.minimum, layout.maximum };
    if (! std::isnan (layout.minimum))
        return info;

    float minimum = defaultValue, maximum = defaultValue;
    if (row != nullptr)
        plainRange (*row, minimum, maximum);

    switch (layout.form)
    {
        case Form::Index:
            minimum = std::trunc (minimum);
            maximum = std::trunc (maximum);
            break;
        case Form::Rounded:
            minimum = std::round (minimum);
            maximum = std::round (maximum);
            break;
        case Form::Flag:
            minimum = 0.0f;
            maximum = 1.0f;
            break;
        case Form::Percent:
            minimum *= 0.01f;
            maximum *= 0.01f;
            break;
        case Form::Tempo:
            // the host's tempo lands here too, kept to the BPM row's range
            minimum = std::min (minimum, params::rowFor ("bpm").minimum);
            maximum = std::max (maximum, params::rowFor ("bpm").maximum);
            break;
        default: break;
    }
    info.minimum = std::min (minimum, defaultValue);
    info.maximum = std::max (maximum, defaultValue);
    return info;
}

struct SlotTable
{
    std::array<Mirror::SlotInfo, slot::count> slots {};
    Mirror::SlotInfo outside { nullptr, Form::Reserved, false, 0.0f, 0.0f, 0.0f };

    SlotTable() noexcept
    {
        for (const auto& row : layoutRows)
            slots[(size_t) row.slot] = resolve (row);
        for (int r = 0; r < modulation::numRoutes; ++r)
        {
            const auto& route = modulation::routeTable[(size_t) r];
            slots[(size_t) slot::routeAmount (r)] = { route.id, Form::RouteAmount, false, route.defaultValue, -1.0f,
                                                      1.0f };
            slots[(size_t) slot::viaSource (r)] = { nullptr, Form::ViaSource, true, 0.0f, 0.0f, 7.0f };
        }
        slot::forEachRowSlot (
            [this] (const params::ParameterRow& row, int s) {
                slots[(size_t) s] = resolve ({ s, row.id, formOf (row.slot) });
            });
    }
};

// Built from constant tables on first use, which is the first mirror's
// construction on the message thread; later readers on any thread only pass
// the initialisation guard.
const SlotTable& table() noexcept
{
    static const SlotTable slotTable;
    return slotTable;
}

std::int32_t saturatingTrunc (float value) noexcept
{
    if (std::isnan (value))
        return 0;
    if (value >= 2147483520.0f)
        return std::numeric_limits<std::int32_t>::max();
    if (value <= -2147483648.0f)
        return std::numeric_limits<std::int32_t>::min();
    return (std::int32_t) value;
}

bool validSlot (int s) noexcept { return s >= 0 && s < slot::count; }

} // namespace

// The publisher writes every slot of a track and nearly all hold what they
// held: a locked exchange for each would cost more than the block's parameter
// reads, so an unchanged slot is left as it is (and not counted).
bool Mirror::writeBits (std::atomic<std::uint32_t>& slot, std::uint32_t bits) noexcept
{
    if (slot.load (std::memory_order_relaxed) == bits)
        return false;
    slot.exchange (bits);
    writes.fetch_add (1);
    return true;
}

const Mirror::SlotInfo* Mirror::slotEntries() noexcept { return table().slots.data(); }

const Mirror::SlotInfo& Mirror::slotInfo (int s) noexcept
{
    return validSlot (s) ? table().slots[(size_t) s] : table().outside;
}

void Mirror::setDefaultParameters() noexcept
{
    for (int s = 0; s < numSlots; ++s)
    {
        const auto& info = table().slots[(size_t) s];
        const auto bits = info.isInt ? std::bit_cast<std::uint32_t> (saturatingTrunc (info.defaultValue))
                                     : std::bit_cast<std::uint32_t> (info.defaultValue);
        slots[(size_t) s].store (bits);
    }
    writes.fetch_add (1);
}

namespace
{
// A slot's bits as a value of the asked form and range: both read forms, with
// the caller's range or the slot's own, go through these.
float floatValue (const Mirror::SlotInfo& info, std::uint32_t bits, float minimum, float maximum) noexcept
{
    float value = info.isInt ? (float) std::bit_cast<std::int32_t> (bits) : std::bit_cast<float> (bits);
    if (! std::isfinite (value))
        value = info.defaultValue;
    return std::clamp (value, minimum, std::max (minimum, maximum));
}

int intValue (const Mirror::SlotInfo& info, std::uint32_t bits, int minimum, int maximum) noexcept
{
    maximum = std::max (minimum, maximum);
    if (info.isInt)
        return std::clamp ((int) std::bit_cast<std::int32_t> (bits), minimum, maximum);
    float value = std::bit_cast<float> (bits);
    if (! std::isfinite (value))
        value = info.defaultValue;
    return std::clamp ((int) saturatingTrunc (value), minimum, maximum);
}
} // namespace

float Mirror::readFloat (int s, float minimum, float maximum) const noexcept
{
    if (! validSlot (s))
        return std::clamp (0.0f, minimum, std::max (minimum, maximum));
    return floatValue (entries[s], slots[(size_t) s].load(), minimum, maximum);
}

// The one-argument reads take the slot's entry once: they run for every slot
// of every track each block.
float Mirror::readFloat (int s) const noexcept
{
    if (! validSlot (s))
        return 0.0f;
    const auto& info = entries[s];
    return floatValue (info, slots[(size_t) s].load(), info.minimum, info.maximum);
}

int Mirror::readInt (int s, int minimum, int maximum) const noexcept
{
    if (! validSlot (s))
        return std::clamp (0, minimum, std::max (minimum, maximum));
    return intValue (entries[s], slots[(size_t) s].load(), minimum, maximum);
}

int Mirror::readInt (int s) const noexcept
{
    if (! validSlot (s))
        return 0;
    const auto& info = entries[s];
    return intValue (info, slots[(size_t) s].load(), (int) info.minimum, (int) info.maximum);
}

bool Mirror::readFlag (int s) const noexcept
{
    if (! validSlot (s))
        return false;
    return entries[s].isInt ? readInt (s) > 0 : readFloat (s) > 0.5f;
}

float Mirror::modAmount (int route) const noexcept
{
    if (route < 0 || route >= modulation::numRoutes)
        return 0.0f;
    return readFloat (slot::routeAmount (route), -1.0f, 1.0f);
}

int Mirror::viaSource (int route) const noexcept
{
    if (route < 0 || route >= modulation::numRoutes)
        return 0;
    return readInt (slot::viaSource (route), 0, 7);
}

std::uint32_t Mirror::loadBits (int s) const noexcept { return validSlot (s) ? slots[(size_t) s].load() : 0u; }

bool Mirror::exchangeFloat (int s, float value) noexcept
{
    return validSlot (s) && writeBits (slots[(size_t) s], std::bit_cast<std::uint32_t> (value));
}

bool Mirror::exchangeInt (int s, std::int32_t value) noexcept
{
    return validSlot (s) && writeBits (slots[(size_t) s], std::bit_cast<std::uint32_t> (value));
}

bool Mirror::exchangeValue (int s, float value) noexcept
{
    if (validSlot (s) && entries[s].isInt)
        return exchangeInt (s, saturatingTrunc (value));
    return exchangeFloat (s, value);
}

void Mirror::storeViaSource (int route, int source) noexcept
{
    if (route < 0 || route >= modulation::numRoutes)
        return;
    slots[(size_t) slot::viaSource (route)].store (
        std::bit_cast<std::uint32_t> ((std::int32_t) std::clamp (source, 0, 7)));
    writes.fetch_add (1);
}
} // namespace granular
