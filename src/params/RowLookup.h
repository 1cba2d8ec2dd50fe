#pragma once

#include "params/ParameterCatalogue.h"

#include <string_view>

// A row found by its ID while compiling, for the code that needs one fact of
// one parameter (its default as a fallback, its range as a clamp): an ID no
// row has fails the build instead of falling back to a number of its own.
namespace granular::params
{
consteval const ParameterRow& rowFor (std::string_view id)
{
    for (auto section : { grainRows(), mixerRows(), modulationSetupRows(), envelopeAndMidiRows() })
        for (const auto& row : section)
            if (std::string_view (row.id) == id)
                return row;
    throw "no catalogue row has this ID";
}

consteval float defaultOf (std::string_view id) { return rowFor (id).defaultValue; }
} // namespace granular::params
