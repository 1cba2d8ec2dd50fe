#pragma once

#include "params/ParameterCatalogue.h"

#include <array>
#include <string_view>

// The processor's sets of parameters, each read from the marks on the
// catalogue rows, so that a new row joins its set by its own mark.
namespace granular::parametersets
{
template<typename Visit>
constexpr void forEachRow (Visit&& visit)
{
    for (auto section :
         { params::grainRows(), params::mixerRows(), params::modulationSetupRows(), params::envelopeAndMidiRows() })
        for (const auto& row : section)
            visit (row);
}

// What a preset load does with parameter `id` (No for an ID no row has).
constexpr params::Kept keptOnPresetLoad (std::string_view id) noexcept
{
    auto kept = params::Kept::No;
    forEachRow (
        [&] (const params::ParameterRow& row)
        {
            if (std::string_view (row.id) == id)
                kept = row.kept;
        });
    return kept;
}

// The rows whose value every track's mirror copies alike, in catalogue order.
inline constexpr int numGlobalRows = []
{
    int n = 0;
    forEachRow ([&] (const params::ParameterRow& row) { n += row.slot == params::SlotCopy::Global ? 1 : 0; });
    return n;
}();

inline constexpr auto globalRows = []
{
    std::array<params::ParameterRow, numGlobalRows> rows {};
    int n = 0;
    forEachRow (
        [&] (const params::ParameterRow& row)
        {
            if (row.slot == params::SlotCopy::Global)
                rows[(size_t) n++] = row;
        });
    return rows;
}();
} // namespace granular::parametersets
