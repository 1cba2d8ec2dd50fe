#pragma once

#include "params/ParameterCatalogueGrain.h"
#include "params/ParameterCatalogueMixer.h"
#include "params/ParameterCatalogueModulation.h"
#include "params/ParameterRow.h"
#include "params/ModulationRoutes.h"

#include <span>

// The parameter catalogue as data: one row per parameter, in layout order. The
// rows are constant tables here, so that what is derived from them (the
// engine's mirror slots) is derived while compiling.
namespace granular::params
{
// Catalogue sections in layout order; the route parameters sit between the
// modulation set-up and the envelopes.
constexpr std::span<const ParameterRow> grainRows() { return grainCatalogue::rows; } // position .. freezeStereoWidth
constexpr std::span<const ParameterRow> mixerRows() { return mixerCatalogue::rows; } // mainCloudVolumeDb .. chorusMix
constexpr std::span<const ParameterRow> modulationSetupRows() // lfoEnabled .. randomBias
{
    return modulationCatalogue::setupRows;
}
constexpr std::span<const ParameterRow> envelopeAndMidiRows() // cloudEnvEnabled .. midiControlEnabled
{
    return modulationCatalogue::envelopeRows;
}

// Every parameter: the rows and one amount per modulation route.
inline constexpr int numParameters =
    (int) (grainRows().size() + mixerRows().size() + modulationSetupRows().size() + envelopeAndMidiRows().size())
    + modulation::numRoutes;
} // namespace granular::params
