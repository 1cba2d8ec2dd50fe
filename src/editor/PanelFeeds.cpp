#include "editor/PanelFeeds.h"

#include "engine/ParameterMirror.h"
#include "engine/Track.h"
#include "processor/PluginProcessor.h"

namespace granular::feeds
{
ChordsPanel::Feeds chordsPanel (GranularSynthAudioProcessor& processor)
{
    auto* p = &processor;
    ChordsPanel::Feeds f;
    f.activeTrack = [p] { return p->activeTrack.load(); };
    f.walk = [p] (int track) { return &p->getEngine().track (track).harmony.walk; };
    f.melody = [p] (int track) { return &p->getEngine().track (track).harmony.melody; };
    f.harmonyLeader = [p] { return p->getEngine().harmonyLeaderShown.load (std::memory_order_relaxed); };
    return f;
}

ModulationRings::Feeds modulationRings (GranularSynthAudioProcessor& processor)
{
    auto* p = &processor;
    ModulationRings::Feeds f;
    f.activeTrack = [p] { return p->activeTrack.load(); };
    // The route amounts follow the route rows' mirror slots.
    f.morphedRouteAmount = [p] (int track, int row) { return p->getEngine().readMirror (track, 22 + row); };
    return f;
}
} // namespace granular::feeds
