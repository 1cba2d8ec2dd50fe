#pragma once

#include "panels/ChordsPanel.h"
#include "panels/ModMatrixPanel.h"
#include "panels/ModulationRings.h"
#include "panels/PresetPanel.h"
#include "panels/SequencePanel.h"

class GranularSynthAudioProcessor;

// The glue between the processor and the panels: each panel is handed what
// it shows and where its requests go, so no panel reaches into the
// processor or the engine. The editor and the panel tests build them alike.
namespace granular::feeds
{
ChordsPanel::Feeds chordsPanel (GranularSynthAudioProcessor&);
ModulationRings::TrackFeeds modulationRings (GranularSynthAudioProcessor&);
ModMatrixPanel::TrackFeeds matrixPanel (GranularSynthAudioProcessor&);
SequencePanel::TrackFeeds sequencePanel (GranularSynthAudioProcessor&);
PresetPanel::Feeds presetPanel (GranularSynthAudioProcessor&);
} // namespace granular::feeds
