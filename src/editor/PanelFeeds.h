#pragma once

#include "displays/GrainCloudVisualizer.h"
#include "displays/MasterPanel.h"
#include "displays/MorphPad.h"
#include "displays/WaveformDisplay.h"
#include "panels/ChordsPanel.h"
#include "panels/ModMatrixPanel.h"
#include "panels/ModulationRings.h"
#include "panels/PresetPanel.h"
#include "panels/SequencePanel.h"

class GranularSynthAudioProcessor;

// The glue between the processor and the panels and displays: each one is handed what
// it shows and where its requests go, so none reaches into the processor
// or the engine. The editor and the tests build them alike.
namespace granular::feeds
{
ChordsPanel::Feeds chordsPanel (GranularSynthAudioProcessor&);
ModulationRings::TrackFeeds modulationRings (GranularSynthAudioProcessor&);
ModMatrixPanel::TrackFeeds matrixPanel (GranularSynthAudioProcessor&);
SequencePanel::TrackFeeds sequencePanel (GranularSynthAudioProcessor&);
PresetPanel::Feeds presetPanel (GranularSynthAudioProcessor&);
MorphPad::TrackFeeds morphPad (GranularSynthAudioProcessor&);
GrainCloudVisualizer::TrackFeeds grainCloud (GranularSynthAudioProcessor&);
MasterPanel::TrackFeeds masterPanel (GranularSynthAudioProcessor&);
WaveformDisplay::Feeds waveformDisplay (GranularSynthAudioProcessor&);
WaveformDisplay::TrackEdits waveformEdits (GranularSynthAudioProcessor&);
} // namespace granular::feeds
