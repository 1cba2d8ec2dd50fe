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

// The rows marked with `keep` (their count and the array of their copies).
template<typename Keep>
constexpr int countRows (Keep&& keep)
{
    int n = 0;
    forEachRow ([&] (const params::ParameterRow& row) { n += keep (row) ? 1 : 0; });
    return n;
}

template<int count, typename Keep>
constexpr std::array<params::ParameterRow, (size_t) count> rowsWhere (Keep&& keep)
{
    std::array<params::ParameterRow, (size_t) count> rows {};
    size_t n = 0;
    forEachRow (
        [&] (const params::ParameterRow& row)
        {
            if (keep (row))
                rows[n++] = row;
        });
    return rows;
}

constexpr bool isKept (const params::ParameterRow& row) noexcept { return row.kept != params::Kept::No; }
constexpr bool isGlobal (const params::ParameterRow& row) noexcept { return row.slot == params::SlotCopy::Global; }

// The rows a preset load keeps: a short list, searched on every load.
inline constexpr int numKeptRows = countRows (isKept);
inline constexpr auto keptRows = rowsWhere<numKeptRows> (isKept);

// What a preset load does with parameter `id` (No for an ID no row has).
constexpr params::Kept keptOnPresetLoad (std::string_view id) noexcept
{
    for (const auto& row : keptRows)
        if (std::string_view (row.id) == id)
            return row.kept;
    return params::Kept::No;
}

// The rows whose value every track's mirror copies alike, in catalogue order.
inline constexpr int numGlobalRows = countRows (isGlobal);
inline constexpr auto globalRows = rowsWhere<numGlobalRows> (isGlobal);
} // namespace granular::parametersets
