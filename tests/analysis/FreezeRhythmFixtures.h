/*
 * Builds ready-made analysis records from short marker lists, so a test sets class, strength,
 * purity and length directly and no audio is analysed. Each call returns a fresh record that the
 * caller owns.
 */
#pragma once

#include "analysis/SampleAnalysis.h"

#include <cstdint>
#include <memory>
#include <vector>

// Hand-written analysis records for the freeze rhythm tests.
namespace freeze_test
{
struct Marker
{
    uint8_t cls;
    float strength;
    float purity;
    int32_t length;
};

inline std::unique_ptr<granular::core::SampleAnalysis> makeAnalysis (const std::vector<Marker>& markers,
                                                                     double rate = 48000.0)
{
    auto a = std::make_unique<granular::core::SampleAnalysis>();
    a->analysisRate = rate;
    int32_t position = 0;
    for (const auto& m : markers)
    {
        // Onsets land at 0, 4800, 9600 and so on, which is 0.1 s apart at the default rate; the
        // spacing stays 4800 samples when another rate is passed.
        a->onsets.push_back (position);
        a->markerClasses.push_back (m.cls);
        a->markerStrengths.push_back (m.strength);
        a->markerPurities.push_back (m.purity);
        a->markerLengths.push_back (m.length);
        a->onsetLevels.push_back (0.5f);
        position += 4800;
    }
    a->reducedMarkerClasses = a->markerClasses;
    a->reducedMarkerLengths = a->markerLengths;
    return a;
}

// Kick 0, snare 1, hat 2, then further kicks, snares and hats of lower strength.
inline std::unique_ptr<granular::core::SampleAnalysis> drumKit (int markerCount = 9)
{
    std::vector<Marker> markers;
    for (int i = 0; i < markerCount; ++i)
    {
        const auto cls = static_cast<uint8_t> (i % 3);
        // The first hit of each class gets 30; later ones stay between 12 and 18, for example
        // marker 3 gets 15 and marker 7 gets 12.
        const float strength = i < 3 ? 30.0f : 12.0f + static_cast<float> (i % 7);
        markers.push_back ({ cls, strength, 0.9f, 2000 + 100 * i });
    }
    return makeAnalysis (markers);
}
} // namespace freeze_test
