/*
 * Reports haze as active whenever the snapshot's amount is non-zero, and marks each control sample
 * it is given as having no valid haze.
 */
#include "engine/SmearPlaceholder.h"

#include "engine/Track.h"

namespace granular
{
bool hazeIsActive (const GranularEngine::Track&, const GranularEngine::ParameterSnapshot& snapshot) noexcept
{
    return snapshot.hazeAmount != 0.0f;
}

void runHazeSample (GranularEngine::Track&, GranularEngine::ParameterSnapshot&, int,
                    GranularEngine::SampleControl& control) noexcept
{
    control.hazeValid = false;
}
} // namespace granular
