/*
 * Deals new grains out to four rotating voice groups and measures how loud each group is. The
 * block's period comes from strumPeriodFor, and with a period of 0 assignStrumGroups leaves grains
 * and levels untouched. Otherwise it walks the active grains, has labelGrain place those without a
 * group, and adds up the window gains. The running group, its grain count, the events and the
 * levels live in the track's StrumState, so a group can carry on from one call to the next.
 */
#include "engine/BodyStrum.h"

#include "engine/ParameterMirror.h"
#include "engine/Track.h"
#include "grains/GrainRendering.h"

#include <algorithm>
#include <cmath>

namespace granular::fx
{
namespace
{
float grainPitch (const core::Grain& g) noexcept
{
    // A gliding grain counts at the pitch its glide ends on. Reverse playback has a negative
    // ratio, so the size alone matters: 2 and -2 both give 12 semitones. Zero or a non-finite
    // ratio gives 0, which keeps the logarithm finite.
    double r = g.pitchRatio;
    if (g.glide && g.stepStart != 0.0)
        r *= g.stepEnd / g.stepStart;
    r = std::abs (r);
    if (! (r > 0.0) || ! std::isfinite (r))
        return 0.0f;
    return (float) (12.0 * std::log2 (r));
}

void labelGrain (core::Grain& g, StrumState& strum, bool bodyNotes, int p) noexcept
{
    // The test comes before the count, so with a period of 2 the third grain opens the next group
    // and is itself the one described by the event.
    if (strum.strumCount >= strum.strumPeriod)
    {
        strum.strumGroup = (std::uint8_t) ((strum.strumGroup + 1) % 4);
        strum.strumCount = 0;
        // With the event list full the group still advances and only its event is dropped.
        if (strum.strumEventCount < StrumState::maxEvents)
        {
            const int k = strum.strumEventCount++;
            strum.eventTime[k] = p;
            strum.eventGroup[k] = strum.strumGroup;
            strum.eventFirst[k] = g.pitchOffsetSemitones;
            strum.eventSecond[k] = g.pitchSemitones;
            strum.eventSecondFlag[k] = g.hasPitchInfo;
            strum.eventReference[k] = g.noteSemitones;
            strum.eventReferenceFlag[k] = g.chordNote;
            strum.eventPitch[k] = bodyNotes ? grainPitch (g) : 0.0f;
        }
    }
    g.strumGroup = strum.strumGroup;
    strum.strumCount += 1;
}
} // namespace

int strumPeriodFor (bool bodyOn, int model, int bodyVoices, int bodyStrum) noexcept
{
    const int strum = std::clamp (bodyStrum, 0, 4);
    if (strum < 1 || ! bodyOn || bodyVoices < 1 || model == 3 || model == 4)
        return 0;
    // Settings 1, 2, 3 and 4 give 1, 2, 4 and 8 grains per group.
    return 1 << (strum - 1);
}

void assignStrumGroups (TrackGrains& grains, StrumState& strum, bool bodyNotes, int p, float h) noexcept
{
    if (strum.strumPeriod < 1)
        return;
    float sums[4] {};
    const int last = std::clamp (grains.highestNoteSlot, 0, TrackGrains::voices - 1);
    for (int v = 0; v <= last; ++v)
        for (const int pool : { v, v + TrackGrains::voices })
        {
            const bool secondary = pool >= TrackGrains::voices;
            core::Grain* slots = grains.pool (pool);
            const int n = poolVisitCount (grains, pool);
            for (int k = 0; k < n; ++k)
            {
                const int index = grains.useActiveList[pool] ? (int) grains.activeList[pool][k] : k;
                if (index < 0 || index >= TrackGrains::poolSize || ! slots[index].active)
                    continue;
                auto& g = slots[index];
                // 255 marks a grain without a group. Once labelled it keeps its group on later
                // passes and only its gain is added again.
                if (g.strumGroup == 255)
                    labelGrain (g, strum, bodyNotes, p);
                const float w = g.windowAt (g.age);
                if (std::isfinite (w))
                    sums[g.strumGroup % 4] += secondary ? w * h : w;
            }
        }
    const int frame = p / 16;
    if (frame >= 0 && frame < strum.frameCapacity())
    {
        // Four levels are stored per frame: p = 40 falls in frame 2 and fills entries 8 to 11. A
        // later call within the same 16 samples overwrites them.
        std::copy (std::begin (sums), std::end (sums), strum.groupLevels.begin() + (std::ptrdiff_t) frame * 4);
        strum.groupLevelFrames = std::max (strum.groupLevelFrames, frame + 1);
    }
}

void assignStrumGroups (core::Track& track, int p, float h) noexcept
{
    const bool bodyNotes = track.mirrorOn (slot::ringsEnabled) && track.mirrorIndex (slot::bodyFollow) != 0;
    assignStrumGroups (track.grains, track.effects.strum, bodyNotes, p, h);
}
} // namespace granular::fx
