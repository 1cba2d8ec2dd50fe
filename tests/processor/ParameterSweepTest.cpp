// Every control reaches the sound: each parameter of the catalogue is moved,
// in a context where it acts, on a prepared processor with a loaded sample,
// and the render through processBlock must differ from the same context's
// render without the move. Fixed seeds make a render repeat bit for bit, which
// each context proves with two equal baselines before its rows are measured.
// The table of rows is ParameterSweepTable.h.
#include "ParameterSweepTable.h"
#include "TrackProcessorFixture.h"

#include "engine/Track.h"
#include "params/ModulationRoutes.h"
#include "params/ParameterCatalogue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <iostream>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

// The tables here are laid out by hand to read as tables.
// clang-format off

namespace sw = vesmar::sweep;

namespace
{
// Rows whose parameter is known not to reach the sound yet, for a cause that
// is being mended in the engine elsewhere: they are rendered and reported but
// do not fail. Empty this list as the fixes land.
const std::map<std::string, const char*> pendingEngineFixes {
};

constexpr double rate = 48000.0;
constexpr int blockSize = 512;
constexpr double sourceSeconds = 2.0;
constexpr int housekeepingBlocks = 14; // about 150 ms of blocks
// A move must change the output by more than this, as the RMS of the
// difference against the louder of the two renders: far above float noise
// (about -140 dB), far below any audible change.
constexpr double audibleDifferenceDb = -60.0;
// A render this quiet counts as silence: the move has nothing to change.
constexpr double silenceDb = -100.0;

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool sanitized = true;
#else
constexpr bool sanitized = false;
#endif

// Two seconds at 120 BPM: a soft C major triad with harmonics over noise
// clicks on every eighth note (onsets for hits, steps and rhythms). Stereo
// and deterministic.
juce::AudioBuffer<float> makeSource()
{
    const double pi = 3.14159265358979323846;
    const int n = (int) (sourceSeconds * rate);
    juce::AudioBuffer<float> source (2, n);
    std::uint32_t noise = 0x2468aceu;
    auto white = [&noise] {
        noise = noise * 1664525u + 1013904223u;
        return (float) ((double) (noise >> 8) / 8388608.0 - 1.0);
    };
    const double chord[] = { 261.6256, 329.6276, 391.9954 };
    for (int i = 0; i < n; ++i)
    {
        const double t = (double) i / rate;
        double tone = 0.0;
        for (double f : chord)
            for (int h = 1; h <= 5; ++h)
                tone += std::sin (2.0 * pi * f * h * t + 0.4 * h) / (double) (h * h);
        const double inEighth = std::fmod (t, 0.25);
        const int eighth = (int) (t / 0.25);
        const double click = (eighth % 2 == 0 ? 0.6 : 0.3) * white() * std::exp (-inEighth * 80.0);
        source.setSample (0, i, (float) (0.12 * tone + click));
        source.setSample (1, i, (float) (0.11 * tone + 0.9 * click));
    }
    return source;
}

// Two seconds of a sustained A minor chord without onsets: a source with no
// markers (the freeze runs free) and a second sound for other tracks.
juce::AudioBuffer<float> makePad()
{
    const double pi = 3.14159265358979323846;
    const int n = (int) (sourceSeconds * rate);
    juce::AudioBuffer<float> pad (2, n);
    const double chord[] = { 220.0, 261.6256, 329.6276 };
    for (int i = 0; i < n; ++i)
    {
        const double t = (double) i / rate;
        double tone = 0.0;
        for (double f : chord)
            for (int h = 1; h <= 3; ++h)
                tone += std::sin (2.0 * pi * f * h * t + 0.7 * h) / (double) h;
        // a slow swell keeps the level moving without an onset
        const double swell = 0.8 + 0.2 * std::sin (2.0 * pi * 0.5 * t);
        pad.setSample (0, i, (float) (0.1 * swell * tone));
        pad.setSample (1, i, (float) (0.09 * swell * tone));
    }
    return pad;
}

bool writeWav (const juce::AudioBuffer<float>& audio, const juce::File& file)
{
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (new juce::FileOutputStream (file), rate, 2, 24, {}, 0));
    return writer != nullptr && writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
}

// A host that reports a tempo and is not playing.
struct TempoPlayHead final : juce::AudioPlayHead
{
    double bpm = 0.0;
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setBpm (bpm);
        info.setIsPlaying (false);
        return info;
    }
};

// What a context may do to a fresh processor before it renders: set live
// values, give other tracks a sample and stored values, store scenes, place
// markers, hold MIDI notes, feed the input, report a host tempo.
struct Rig
{
    GranularSynthAudioProcessor& p;
    const juce::File& sourceFile;
    const juce::File& padFile;
    std::set<int> otherTracks;
    juce::MidiBuffer notes;
    bool liveInput = false;
    double hostTempo = 0.0;

    void set (const char* id, float plain)
    {
        auto* parameter = p.getValueTreeState().getParameter (id);
        ASSERT_NE (parameter, nullptr) << id;
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (plain));
    }
    // Another track with the source and Play on; its stored values reach the
    // engine when the context is complete.
    void play (int track, bool pad = false)
    {
        ASSERT_TRUE (p.loadSampleIntoTrack (pad ? padFile : sourceFile, track));
        setOn (track, "grainEnginePlaying", 1.0f);
    }
    // Track 1 plays the pad instead of the source with onsets.
    void padOnTrack1() { ASSERT_TRUE (p.loadSampleIntoTrack (padFile, 0)); }
    void setOn (int track, const char* id, float plain)
    {
        p.setTrackParameterValue (track, id, plain);
        otherTracks.insert (track);
    }
    void note (int number) { notes.addEvent (juce::MidiMessage::noteOn (1, number, (juce::uint8) 100), 0); }
    // MIDI notes play the track: MIDI pitch and gate with the density synced
    // to the notes.
    void noteMode()
    {
        set ("midiControlEnabled", 1.0f);
        set ("densitySyncEnabled", 1.0f);
        set ("densitySyncDivision", 20.0f);
    }
    // Three keys over a chord: three voices of three chord-note lanes each.
    void noteModeChord()
    {
        noteMode();
        set ("chordSet", 9.0f);
        note (60);
        note (64);
        note (67);
    }
    void markers (int count) { p.setEvenTrackMarkers (0, count, 0.0f, 1.0f); }
    // Scenes that differ in every grain value; no route cells, so the route
    // amounts stay the parameters'.
    void scenes (int count)
    {
        const char* ids[] = { "position",         "positionSpread",     "grainSizeMs",     "grainSizeSpread",
                              "densityHz",        "pitchSemitones",     "pitchSpread",     "panSpread",
                              "windowShape",      "windowShapeParam",   "reverseProbability", "reverseAlternate" };
        const float corners[][std::size (ids)] = {
            { 0.7f, 0.3f, 200.0f, 0.5f, 40.0f, 5.0f, 0.0f, 0.8f, 1, 0.3f, 0.0f, 0.0f },
            { 0.1f, 0.0f, 30.0f, 0.0f, 80.0f, -7.0f, 3.0f, 0.1f, 2, 0.6f, 0.5f, 0.0f },
            { 0.5f, 0.1f, 600.0f, 0.1f, 10.0f, 12.0f, 0.0f, 0.5f, 3, 0.5f, 0.0f, 1.0f },
            { 0.9f, 0.6f, 60.0f, 0.3f, 60.0f, -12.0f, 6.0f, 1.0f, 4, 0.2f, 1.0f, 0.0f },
        };
        for (int c = 0; c < count; ++c)
        {
            auto& cell = p.sceneCells[0][(size_t) c];
            cell = granular::SceneCell {};
            cell.stored = true;
            for (size_t v = 0; v < std::size (ids); ++v)
                for (size_t i = 0; i < cell.values.size(); ++i)
                    if (std::strcmp (granular::params::sceneRows[i]->id, ids[v]) == 0)
                        cell.values[i] = corners[c][v];
        }
        set ("sceneMorphEnabled", 1.0f);
    }
    void finish()
    {
        for (int track : otherTracks)
            p.publishStoredTrackParameters (track);
    }
};

// Shared pieces of contexts.
void stagesOn (Rig& r)
{
    r.set ("vesmarLayer", 0.5f);
    r.set ("vesmarLayerWidth", 0.3f);
    r.set ("filterEnabled", 1.0f);
    r.set ("ringsEnabled", 1.0f);
    r.set ("delayMix", 0.3f);
    r.set ("reverbMix", 0.3f);
    r.set ("smear", 0.3f);
    r.set ("scanSpeed", 0.5f);
}
void sourcesOn (Rig& r)
{
    r.set ("lfoRateHz", 3.0f);
    r.set ("lfo2Enabled", 1.0f);
    r.set ("lfo2RateHz", 2.0f);
    r.set ("driftAmount", 1.0f);
    r.set ("driftRate", 2.0f);
    r.set ("cloudEnvEnabled", 1.0f);
    r.set ("cloudEnv2Enabled", 1.0f);
    r.set ("cloudEnv2AttackMs", 100.0f);
    r.set ("randomEnabled", 1.0f);
}
void freezeRhythm (Rig& r)
{
    r.set ("freeze", 1.0f);
    r.set ("freezeStyle", 1.0f);
}
void lfoToPitch (Rig& r, int lfo)
{
    if (lfo == 1)
    {
        r.set ("lfoRateHz", 3.0f);
        r.set ("lfoToPitch", 0.5f);
    }
    else
    {
        r.set ("lfo2Enabled", 1.0f);
        r.set ("lfo2RateHz", 3.0f);
        r.set ("lfo2ToPitch", 0.5f);
    }
}
void envelopeToVolume (Rig& r, int envelope, float attackMs = 80.0f)
{
    const juce::String prefix = envelope == 1 ? "cloudEnv" : "cloudEnv2";
    r.set ((prefix + "Enabled").toRawUTF8(), 1.0f);
    r.set ((prefix + "AttackMs").toRawUTF8(), attackMs);
    r.set ((prefix + "DecayMs").toRawUTF8(), 200.0f);
    r.set ((prefix + "Sustain").toRawUTF8(), 0.3f);
    r.set ((prefix + "ReleaseMs").toRawUTF8(), 300.0f);
    r.set ((prefix + "ToVolume").toRawUTF8(), 1.0f);
}

struct Context
{
    const char* name;
    double seconds;
    void (*setup) (Rig&);
    // Rendered before a row's move, for what the instrument sets up by
    // itself first (a captured tempo, a shared source).
    double settleSeconds = 0.0;
};

// Every context starts from track 1 (index 0) holding the source with Play on.
const Context contexts[] = {
    { "cloud", 1.0, [] (Rig&) {} },
    { "sparse cloud", 1.0, [] (Rig& r) { r.set ("densityHz", 2.0f); } },
    { "scanning", 1.5, [] (Rig& r) { r.set ("scanSpeed", 2.0f); } },
    { "vesmar layers", 1.0,
      [] (Rig& r) {
          r.set ("vesmarEnabled", 1.0f);
          r.set ("vesmarLayerWidth", 0.2f);
      } },
    { "grain size sync", 1.0, [] (Rig& r) { r.set ("grainSizeSyncEnabled", 1.0f); } },
    { "density sync", 1.0, [] (Rig& r) { r.set ("densitySyncEnabled", 1.0f); } },
    { "host tempo 90 BPM, density sync", 1.0,
      [] (Rig& r) {
          r.hostTempo = 90.0;
          r.set ("densitySyncEnabled", 1.0f);
      } },
    { "global sync", 1.5, [] (Rig& r) { r.set ("globalSyncEnabled", 1.0f); }, 0.5 },
    { "track 2 playing", 1.0, [] (Rig& r) { r.play (1); } },
    { "following track 2 steps", 2.0,
      [] (Rig& r) {
          r.play (1);
          r.setOn (1, "freeze", 1.0f);
          r.setOn (1, "freezeStyle", 1.0f);
          r.set ("stepsTrack", 2.0f);
          r.set ("stepsGrains", 3.0f);
      } },
    { "slices", 1.0, [] (Rig& r) { r.set ("sliceCount", 8.0f); } },
    { "slices and markers", 1.0,
      [] (Rig& r) {
          r.markers (6);
          r.set ("sliceCount", 8.0f);
      } },
    { "Note mode + MIDI notes", 1.0,
      [] (Rig& r) {
          r.noteMode();
          r.note (60);
          r.note (67);
      } },
    { "chord", 1.0, [] (Rig& r) { r.set ("chordSet", 9.0f); } },
    { "stacked chord", 1.0,
      [] (Rig& r) {
          r.set ("chordSet", 9.0f);
          r.set ("chordOrder", 4.0f);
      } },
    // At 300 BPM a bar lasts 0.8 s: a walk of two one-bar chords turns over
    // two and a half times in four seconds.
    { "chord at 300 BPM", 4.0,
      [] (Rig& r) {
          r.set ("bpm", 300.0f);
          r.set ("chordSet", 9.0f);
      } },
    { "chord walk", 4.0,
      [] (Rig& r) {
          r.set ("bpm", 300.0f);
          r.set ("chordSet", 9.0f);
          r.set ("walkLength", 1.0f);
          r.set ("walkSeqLength", 0.0f);
      } },
    { "track 2 walks chords", 4.0,
      [] (Rig& r) {
          r.set ("bpm", 300.0f);
          r.set ("chordSet", 9.0f);
          r.play (1);
          r.setOn (1, "bpm", 300.0f);
          r.setOn (1, "chordSet", 9.0f);
          r.setOn (1, "walkLength", 1.0f);
          r.setOn (1, "walkSeqLength", 0.0f);
      } },
    { "Major scale", 2.0, [] (Rig& r) { r.set ("pitchScaleType", 1.0f); } },
    { "melody", 2.0,
      [] (Rig& r) {
          r.set ("pitchScaleType", 1.0f);
          r.set ("melodyOn", 1.0f);
      } },
    { "melody and body", 2.0,
      [] (Rig& r) {
          r.set ("pitchScaleType", 1.0f);
          r.set ("melodyOn", 1.0f);
          r.set ("ringsEnabled", 1.0f);
      } },
    { "pitch spread", 1.0, [] (Rig& r) { r.set ("pitchSpread", 12.0f); } },
    { "scale and pitch spread", 1.0,
      [] (Rig& r) {
          r.set ("pitchSpread", 12.0f);
          r.set ("pitchScaleType", 1.0f);
      } },
    { "pitch 7 st", 1.0, [] (Rig& r) { r.set ("pitchSemitones", 7.0f); } },
    { "half reversed", 1.0, [] (Rig& r) { r.set ("reverseProbability", 0.5f); } },
    { "Tukey window", 1.0, [] (Rig& r) { r.set ("windowShape", 1.0f); } },
    { "Sinc window", 1.0, [] (Rig& r) { r.set ("windowShape", 5.0f); } },
    { "window vary", 1.0, [] (Rig& r) { r.set ("windowVary", 1.0f); } },
    { "window ripple", 1.0, [] (Rig& r) { r.set ("windowRipple", 0.8f); } },
    { "window ripple at a note rate", 1.0,
      [] (Rig& r) {
          r.set ("windowRipple", 0.8f);
          r.set ("windowRateMode", 1.0f);
      } },
    { "window ripple at a synced rate", 1.0,
      [] (Rig& r) {
          r.set ("windowRipple", 0.8f);
          r.set ("windowRateMode", 2.0f);
      } },
    { "scenes A and B, morph on", 1.0, [] (Rig& r) { r.scenes (2); } },
    { "scenes A and B, morph target B", 1.0,
      [] (Rig& r) {
          r.scenes (2);
          r.set ("sceneMorph", 1.0f);
      } },
    { "four scenes, morph on", 1.0, [] (Rig& r) { r.scenes (4); } },
    { "Drift to grain size", 1.0,
      [] (Rig& r) {
          r.set ("driftRate", 4.0f);
          r.set ("driftToGrainSize", 0.8f);
      } },
    { "Drift on, to grain size", 1.0,
      [] (Rig& r) {
          r.set ("driftAmount", 1.0f);
          r.set ("driftToGrainSize", 0.8f);
      } },
    { "live input", 1.0, [] (Rig& r) { r.liveInput = true; } },
    { "live input source", 1.0,
      [] (Rig& r) {
          r.liveInput = true;
          r.set ("sourceMode", 1.0f);
      } },
    { "freeze on", 1.0, [] (Rig& r) { r.set ("freeze", 1.0f); } },
    { "freeze shuffle", 1.0,
      [] (Rig& r) {
          r.set ("freeze", 1.0f);
          r.set ("freezeShuffleAmount", 1.0f);
      } },
    // Track 2 holds the pad; the track takes its source once the housekeeping
    // has shared it.
    { "freeze on, track 2 playing", 1.5,
      [] (Rig& r) {
          r.play (1, true);
          r.set ("freeze", 1.0f);
      } },
    { "freeze rhythm", 2.0, freezeRhythm },
    { "Freeze to reverb mix", 2.0,
      [] (Rig& r) {
          freezeRhythm (r);
          r.set ("reverbMix", 0.2f);
          r.set ("freezeToReverbMix", 1.0f);
      } },
    { "filter on", 1.0, [] (Rig& r) { r.set ("filterEnabled", 1.0f); } },
    { "ladder filter", 1.0,
      [] (Rig& r) {
          r.set ("filterEnabled", 1.0f);
          r.set ("filterModel", 1.0f);
      } },
    { "body on", 1.0, [] (Rig& r) { r.set ("ringsEnabled", 1.0f); } },
    { "body with four voices", 1.0,
      [] (Rig& r) {
          r.set ("ringsEnabled", 1.0f);
          r.set ("bodyVoices", 2.0f);
      } },
    { "body in Note mode", 1.0,
      [] (Rig& r) {
          r.set ("ringsEnabled", 1.0f);
          r.noteMode();
          r.note (67);
      } },
    { "strike body", 1.0,
      [] (Rig& r) {
          r.set ("ringsEnabled", 1.0f);
          r.set ("ringsModel", 4.0f);
      } },
    { "delay on", 1.0,
      [] (Rig& r) {
          r.set ("delayMix", 0.5f);
          r.set ("delayTimeMs", 400.0f);
      } },
    { "tape delay", 1.0,
      [] (Rig& r) {
          r.set ("delayMix", 0.5f);
          r.set ("delayVintage", 1.0f);
      } },
    { "tap delay", 1.0,
      [] (Rig& r) {
          r.set ("delayMix", 0.5f);
          r.set ("delayTaps", 1.0f);
      } },
    { "synced delay", 1.0,
      [] (Rig& r) {
          r.set ("delayMix", 0.5f);
          r.set ("delaySync", 1.0f);
      } },
    { "reverb on", 1.0, [] (Rig& r) { r.set ("reverbMix", 0.5f); } },
    { "shimmer reverb", 1.0,
      [] (Rig& r) {
          r.set ("reverbMix", 0.5f);
          r.set ("reverbShimmer", 0.7f);
      } },
    { "vibrato on", 1.0, [] (Rig& r) { r.set ("vibratoEnabled", 1.0f); } },
    { "flanger on", 1.0, [] (Rig& r) { r.set ("flangerMix", 0.5f); } },
    { "chorus on", 1.0, [] (Rig& r) { r.set ("chorusMix", 0.5f); } },
    { "four tracks playing", 1.0,
      [] (Rig& r) {
          for (int t = 1; t < 4; ++t)
              r.play (t);
      } },
    { "bus send 1 open", 1.0, [] (Rig& r) { r.set ("busSend1Db", 0.0f); } },
    { "EQ mid boost", 1.0, [] (Rig& r) { r.set ("masterEqMidDb", 12.0f); } },
    { "glue on", 1.0, [] (Rig& r) { r.set ("masterGlue", 1.0f); } },
    { "LFO 1 to pitch", 1.0, [] (Rig& r) { lfoToPitch (r, 1); } },
    { "LFO 1 synced to pitch", 1.0,
      [] (Rig& r) {
          lfoToPitch (r, 1);
          r.set ("lfoSyncEnabled", 1.0f);
      } },
    { "LFO 1 stepped to pitch", 1.0,
      [] (Rig& r) {
          lfoToPitch (r, 1);
          r.set ("lfoSteps", 4.0f);
      } },
    { "LFO 1 triggered to pitch", 1.0,
      [] (Rig& r) {
          lfoToPitch (r, 1);
          r.set ("lfoTrigMode", 1.0f);
      } },
    { "LFO 1 triggered by hits", 1.0,
      [] (Rig& r) {
          lfoToPitch (r, 1);
          r.set ("lfoTrigMode", 1.0f);
          r.set ("lfoTrigSource", 1.0f);
      } },
    { "LFO 1 to cutoff", 1.0,
      [] (Rig& r) {
          r.set ("filterEnabled", 1.0f);
          r.set ("lfoRateHz", 3.0f);
          r.set ("lfoToCutoff", 0.8f);
      } },
    { "LFO 2 to pitch", 1.0, [] (Rig& r) { lfoToPitch (r, 2); } },
    { "LFO 2 to cutoff", 1.0,
      [] (Rig& r) {
          r.set ("filterEnabled", 1.0f);
          r.set ("lfo2Enabled", 1.0f);
          r.set ("lfo2RateHz", 3.0f);
          r.set ("lfo2ToCutoff", 0.8f);
      } },
    { "LFO 2 synced to pitch", 1.0,
      [] (Rig& r) {
          lfoToPitch (r, 2);
          r.set ("lfo2SyncEnabled", 1.0f);
      } },
    { "LFO 2 stepped to pitch", 1.0,
      [] (Rig& r) {
          lfoToPitch (r, 2);
          r.set ("lfo2Steps", 4.0f);
      } },
    { "LFO 2 triggered to pitch", 1.0,
      [] (Rig& r) {
          lfoToPitch (r, 2);
          r.set ("lfo2TrigMode", 1.0f);
      } },
    { "LFO 2 triggered by hits", 1.0,
      [] (Rig& r) {
          lfoToPitch (r, 2);
          r.set ("lfo2TrigMode", 1.0f);
          r.set ("lfo2TrigSource", 1.0f);
      } },
    { "Note mode chord, LFO 1 to pitch", 1.0,
      [] (Rig& r) {
          r.noteModeChord();
          lfoToPitch (r, 1);
      } },
    // LFO 1 reaches a grain's pitch at the voice's own phase; its stagger
    // moves the lanes' volumes and cutoffs.
    { "Note mode chord, LFO 1 to volume", 1.0,
      [] (Rig& r) {
          r.noteModeChord();
          r.set ("lfoRateHz", 3.0f);
          r.set ("lfoToVolume", 0.8f);
      } },
    { "Note mode chord, LFO 2 to pitch", 1.0,
      [] (Rig& r) {
          r.noteModeChord();
          lfoToPitch (r, 2);
      } },
    { "Random to pitch", 1.0,
      [] (Rig& r) {
          r.set ("randomEnabled", 1.0f);
          r.set ("randomToPitch", 0.5f);
      } },
    { "Random to pitch on track 1 hits", 1.0,
      [] (Rig& r) {
          r.set ("randomEnabled", 1.0f);
          r.set ("randomToPitch", 0.5f);
          r.set ("randomRate", 9.0f);
      } },
    { "Random to pitch in a scale", 1.0,
      [] (Rig& r) {
          r.set ("randomEnabled", 1.0f);
          r.set ("randomToPitch", 0.5f);
          r.set ("pitchScaleType", 1.0f);
      } },
    { "Random deja vu to pitch", 1.0,
      [] (Rig& r) {
          r.set ("randomEnabled", 1.0f);
          r.set ("randomToPitch", 0.5f);
          r.set ("randomDejaVu", 1.0f);
      } },
    { "route from LFO 1", 1.0,
      [] (Rig& r) {
          stagesOn (r);
          r.set ("lfoRateHz", 3.0f);
      } },
    { "route from LFO 2", 1.0,
      [] (Rig& r) {
          stagesOn (r);
          r.set ("lfo2Enabled", 1.0f);
          r.set ("lfo2RateHz", 3.0f);
      } },
    { "route from Drift", 1.0,
      [] (Rig& r) {
          stagesOn (r);
          r.set ("driftAmount", 1.0f);
          r.set ("driftRate", 2.0f);
      } },
    { "route from Cloud Env 1", 1.0,
      [] (Rig& r) {
          stagesOn (r);
          r.set ("cloudEnvEnabled", 1.0f);
      } },
    { "route from Random", 1.0,
      [] (Rig& r) {
          stagesOn (r);
          r.set ("randomEnabled", 1.0f);
      } },
    { "route from Freeze", 2.0,
      [] (Rig& r) {
          stagesOn (r);
          freezeRhythm (r);
      } },
    { "route from Cloud Env 2", 1.0,
      [] (Rig& r) {
          stagesOn (r);
          r.set ("cloudEnv2Enabled", 1.0f);
      } },
    { "scene morph routes", 1.0,
      [] (Rig& r) {
          r.scenes (4);
          r.set ("sceneMorph", 0.5f);
          r.set ("sceneMorphY", 0.5f);
          sourcesOn (r);
      } },
    // The pad has no onsets: the freeze runs free and follows its position.
    { "freeze position routes", 1.0,
      [] (Rig& r) {
          r.padOnTrack1();
          r.set ("freeze", 1.0f);
          sourcesOn (r);
      } },
    { "envelope time routes", 2.0,
      [] (Rig& r) {
          sourcesOn (r);
          freezeRhythm (r);
          envelopeToVolume (r, 1);
          envelopeToVolume (r, 2);
          // looping, so that every stage keeps running for the time routes
          r.set ("cloudEnvLoop", 1.0f);
          r.set ("cloudEnv2Loop", 1.0f);
      } },
    { "LFO rate routes", 2.0,
      [] (Rig& r) {
          sourcesOn (r);
          freezeRhythm (r);
          r.set ("lfoToPitch", 0.5f);
          r.set ("lfo2ToPitch", 0.5f);
      } },
    { "Cloud Env 1 to volume", 1.0, [] (Rig& r) { envelopeToVolume (r, 1); } },
    { "Cloud Env 1 looped to volume", 1.0,
      [] (Rig& r) {
          envelopeToVolume (r, 1);
          r.set ("cloudEnvLoop", 1.0f);
      } },
    { "Cloud Env 1 following its track", 1.0,
      [] (Rig& r) {
          envelopeToVolume (r, 1);
          r.set ("cloudEnvSource", 1.0f);
      } },
    { "Cloud Env 1 to volume, track 2 playing", 1.0,
      [] (Rig& r) {
          r.play (1);
          envelopeToVolume (r, 1);
      } },
    // Track 2's hits; the attack outlasts the gap between them: Peak waits
    // for it, Always does not.
    { "Cloud Env 1 on track 2 hits", 1.5,
      [] (Rig& r) {
          r.play (1);
          envelopeToVolume (r, 1, 600.0f);
          r.set ("cloudEnvTrigger", 2.0f);
      } },
    { "Cloud Env 1 synced to volume", 1.0,
      [] (Rig& r) {
          envelopeToVolume (r, 1);
          r.set ("cloudEnvSync", 1.0f);
      } },
    { "Cloud Env 1 time-modulated", 1.0,
      [] (Rig& r) {
          envelopeToVolume (r, 1);
          r.set ("lfoRateHz", 3.0f);
          r.set ("lfo1ToEnv1Time", 0.8f);
      } },
    { "Note mode chord, Cloud Env 1 to volume", 1.0,
      [] (Rig& r) {
          r.noteModeChord();
          envelopeToVolume (r, 1);
      } },
    { "Cloud Env 2 to volume", 1.0, [] (Rig& r) { envelopeToVolume (r, 2); } },
    { "Cloud Env 2 looped to volume", 1.0,
      [] (Rig& r) {
          envelopeToVolume (r, 2);
          r.set ("cloudEnv2Loop", 1.0f);
      } },
    { "Cloud Env 2 following its track", 1.0,
      [] (Rig& r) {
          envelopeToVolume (r, 2);
          r.set ("cloudEnv2Source", 1.0f);
      } },
    { "Cloud Env 2 to volume, track 2 playing", 1.0,
      [] (Rig& r) {
          r.play (1);
          envelopeToVolume (r, 2);
      } },
    // Track 2's hits; the attack outlasts the gap between them: Peak waits
    // for it, Always does not.
    { "Cloud Env 2 on track 2 hits", 1.5,
      [] (Rig& r) {
          r.play (1);
          envelopeToVolume (r, 2, 600.0f);
          r.set ("cloudEnv2Trigger", 2.0f);
      } },
    { "Cloud Env 2 synced to volume", 1.0,
      [] (Rig& r) {
          envelopeToVolume (r, 2);
          r.set ("cloudEnv2Sync", 1.0f);
      } },
    { "Cloud Env 2 time-modulated", 1.0,
      [] (Rig& r) {
          envelopeToVolume (r, 2);
          r.set ("lfoRateHz", 3.0f);
          r.set ("lfo1ToEnv2Time", 0.8f);
      } },
    { "Note mode chord, Cloud Env 2 to volume", 1.0,
      [] (Rig& r) {
          r.noteModeChord();
          envelopeToVolume (r, 2);
      } },
};

const Context* findContext (const std::string& name)
{
    for (const auto& c : contexts)
        if (name == c.name)
            return &c;
    return nullptr;
}

// Every parameter ID of the catalogue, in layout order.
std::vector<std::string> catalogueIds()
{
    namespace gp = granular::params;
    std::vector<std::string> ids;
    for (auto rows : { gp::grainRows(), gp::mixerRows(), gp::modulationSetupRows() })
        for (const auto& row : rows)
            ids.emplace_back (row.id);
    for (const auto& route : granular::modulation::routeTable)
        ids.emplace_back (route.id);
    for (const auto& row : gp::envelopeAndMidiRows())
        ids.emplace_back (row.id);
    return ids;
}

struct Render
{
    std::vector<float> samples; // left and right interleaved
    bool finite = true;
    juce::String problem;       // set when the render could not be made as asked
};

// The difference of two renders: the RMS of their difference against the
// louder one, in dB, and whether they are equal bit for bit.
struct Difference
{
    double db = -400.0;
    double loudestDb = -400.0;
    bool bitEqual = true;
};

double rmsDb (double sumOfSquares, size_t n)
{
    const double mean = n > 0 ? sumOfSquares / (double) n : 0.0;
    return mean > 1e-40 ? 10.0 * std::log10 (mean) : -400.0;
}

Difference compare (const std::vector<float>& a, const std::vector<float>& b)
{
    Difference d;
    const size_t n = std::min (a.size(), b.size());
    double ea = 0.0, eb = 0.0, ed = 0.0;
    for (size_t i = 0; i < n; ++i)
    {
        ea += (double) a[i] * a[i];
        eb += (double) b[i] * b[i];
        const double e = (double) a[i] - (double) b[i];
        ed += e * e;
        d.bitEqual = d.bitEqual && std::memcmp (&a[i], &b[i], sizeof (float)) == 0;
    }
    d.bitEqual = d.bitEqual && a.size() == b.size();
    d.loudestDb = std::max (rmsDb (ea, n), rmsDb (eb, n));
    d.db = rmsDb (ed, n) - d.loudestDb;
    return d;
}

class ParameterSweep : public vesmar::test::TrackProcessorTest
{
protected:
    void SetUp() override
    {
        TrackProcessorTest::SetUp();
        processor.reset(); // every render makes its own
        source = makeSource();
        sourceFile = root.getChildFile ("chord-and-clicks.wav");
        padFile = root.getChildFile ("pad.wav");
        ASSERT_TRUE (writeWav (source, sourceFile));
        ASSERT_TRUE (writeWav (makePad(), padFile));
    }

    // A fresh processor in the context, the row's move applied when given,
    // rendered block by block. Runs on any thread: the processor is this
    // call's own from construction to destruction.
    Render render (const Context& context, const sw::SweepRow* move) const
    {
        Render result;
        auto p = std::make_unique<GranularSynthAudioProcessor>();
        p->setPlayConfigDetails (2, 2, rate, blockSize);
        p->prepareToPlay (rate, blockSize);
        const auto seeds = granular::GranularEngine::trackSeeds (0x5eedu);
        for (int t = 0; t < granular::GranularEngine::numTracks; ++t)
        {
            auto& track = p->getEngine().track (t);
            track.harmony.walk.rngState = seeds[(size_t) t].harmony;
            track.harmony.melody.rng = seeds[(size_t) t].melody;
        }
        if (! p->loadSampleIntoTrack (sourceFile, 0))
        {
            result.problem = "the source did not load";
            return result;
        }
        Rig rig { *p, sourceFile, padFile };
        rig.set ("grainEnginePlaying", 1.0f);
        context.setup (rig);
        rig.finish();

        TempoPlayHead playHead;
        playHead.bpm = rig.hostTempo;
        if (rig.hostTempo > 0.0)
            p->setPlayHead (&playHead);

        const int blocks = (int) std::ceil (context.seconds * rate / blockSize);
        const int settleBlocks = (int) std::ceil (context.settleSeconds * rate / blockSize);
        result.samples.reserve ((size_t) blocks * blockSize * 2);
        juce::AudioBuffer<float> buffer (2, blockSize);
        for (int b = 0; b < blocks; ++b)
        {
            if (b == settleBlocks && move != nullptr)
            {
                result.problem = applyMove (*p, *move);
                if (result.problem.isNotEmpty())
                    break;
            }
            buffer.clear();
            if (rig.liveInput)
                for (int c = 0; c < 2; ++c)
                    for (int i = 0; i < blockSize; ++i)
                        buffer.setSample (c, i, source.getSample (c, (b * blockSize + i) % source.getNumSamples()));
            juce::MidiBuffer midi;
            if (b == 0)
                midi = rig.notes;
            p->processBlock (buffer, midi);
            for (int i = 0; i < blockSize; ++i)
                for (int c = 0; c < 2; ++c)
                {
                    const float v = buffer.getSample (c, i);
                    result.finite = result.finite && std::isfinite (v);
                    result.samples.push_back (v);
                }
            // the processor's 150 ms timer, between blocks as in the app
            if ((b + 1) % housekeepingBlocks == 0)
                p->runHousekeeping();
        }
        p->setPlayHead (nullptr);
        if (move != nullptr && move->effect == sw::Effect::DisplayOnly)
        {
            auto* parameter = p->getValueTreeState().getParameter (move->id);
            if (std::abs (parameter->convertFrom0to1 (parameter->getValue()) - move->value) > 1e-4f)
                result.problem = "the moved value was not kept";
        }
        return result;
    }

    // Moves the row's parameter; says why when the move is not a real one.
    static juce::String applyMove (GranularSynthAudioProcessor& p, const sw::SweepRow& move)
    {
        auto* parameter = p.getValueTreeState().getParameter (move.id);
        if (parameter == nullptr)
            return "no such parameter";
        const auto& range = parameter->getNormalisableRange();
        const float tolerance = 1e-4f * (range.end - range.start);
        const float before = parameter->convertFrom0to1 (parameter->getValue());
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (move.value));
        const float after = parameter->convertFrom0to1 (parameter->getValue());
        juce::String problem;
        if (std::abs (after - move.value) > tolerance)
            problem << "the value " << move.value << " is not legal (it became " << after << ")";
        else if (std::abs (after - before) <= tolerance)
            problem << "the context already holds " << before;
        return problem;
    }

    // Runs `count` jobs on a few threads; each job is independent.
    template <typename Job>
    static void inParallel (size_t count, Job&& job)
    {
        const unsigned threads = std::max (1u, std::min (sanitized ? 2u : 4u, std::thread::hardware_concurrency()));
        std::atomic<size_t> next { 0 };
        std::vector<std::thread> pool;
        for (unsigned t = 0; t < threads; ++t)
            pool.emplace_back ([&] {
                for (size_t i = next++; i < count; i = next++)
                    job (i);
            });
        for (auto& thread : pool)
            thread.join();
    }

    struct Outcome
    {
        const sw::SweepRow* row = nullptr;
        Difference difference;
        Render moved;
    };

    // Sweeps the given rows; returns the text of the report.
    juce::String sweep (const std::vector<const sw::SweepRow*>& rows)
    {
        std::vector<const Context*> used;
        for (const auto* row : rows)
        {
            const auto* context = findContext (row->context);
            if (context == nullptr)
            {
                ADD_FAILURE() << row->id << ": no context \"" << row->context << "\"";
                return {};
            }
            if (std::find (used.begin(), used.end(), context) == used.end())
                used.push_back (context);
        }

        // Two baselines per context: the second proves the render repeats.
        std::vector<Render> baselines (used.size() * 2);
        inParallel (baselines.size(), [&] (size_t i) { baselines[i] = render (*used[i / 2], nullptr); });
        std::map<const Context*, const Render*> baselineOf;
        for (size_t c = 0; c < used.size(); ++c)
        {
            const auto& first = baselines[2 * c];
            const auto& second = baselines[2 * c + 1];
            SCOPED_TRACE (used[c]->name);
            if (first.problem.isNotEmpty())
            {
                ADD_FAILURE() << first.problem;
                return {};
            }
            EXPECT_TRUE (first.finite);
            const auto repeat = compare (first.samples, second.samples);
            EXPECT_TRUE (repeat.bitEqual) << "two renders of one context differ by " << repeat.db << " dB";
            baselineOf[used[c]] = &first;
        }

        std::vector<Outcome> outcomes (rows.size());
        inParallel (rows.size(), [&] (size_t i) {
            auto& o = outcomes[i];
            o.row = rows[i];
            const auto* context = findContext (o.row->context);
            o.moved = render (*context, o.row);
            o.difference = compare (baselineOf.at (context)->samples, o.moved.samples);
            o.moved.samples = {}; // only the measure is kept
        });

        juce::String report;
        int passed = 0, pending = 0, failed = 0;
        for (const auto& o : outcomes)
        {
            const auto& d = o.difference;
            const auto* row = o.row;
            juce::String verdict;
            bool ok = false;
            if (o.moved.problem.isNotEmpty())
                verdict = o.moved.problem;
            else if (! o.moved.finite)
                verdict = "non-finite samples";
            else if (row->effect == sw::Effect::DisplayOnly)
            {
                ok = d.bitEqual;
                verdict = ok ? "display only, the sound is bit-equal" : "a display-only move changed the sound";
            }
            else if (d.loudestDb < silenceDb)
                verdict = "both renders are silent";
            else
            {
                ok = d.db > audibleDifferenceDb;
                verdict = ok ? "changes the sound" : "does not change the sound";
            }

            const auto found = pendingEngineFixes.find (row->id);
            const bool isPending = found != pendingEngineFixes.end();
            juce::String line;
            line << juce::String (row->id).paddedRight (' ', 28) << juce::String (row->context).paddedRight (' ', 40)
                 << juce::String (d.db, 1).paddedLeft (' ', 8) << " dB  " << verdict;
            if (isPending)
                line << (ok ? "  (pending, but passes now)" : juce::String ("  (pending: ") + found->second + ")");
            report << line << "\n";
            if (ok && ! isPending)
                ++passed;
            else if (isPending)
                ++pending;
            else
            {
                ++failed;
                ADD_FAILURE() << row->id << " in \"" << row->context << "\" moved to " << row->value << ": " << verdict
                              << " (difference " << d.db << " dB against the louder render at " << d.loudestDb << " dBFS)";
            }
        }
        const auto displayOnly = std::count_if (rows.begin(), rows.end(),
                                                [] (const auto* r) { return r->effect == sw::Effect::DisplayOnly; });
        report << rows.size() << " rows (" << (int) rows.size() - (int) displayOnly << " change the sound, "
               << (int) displayOnly << " a display only) in " << used.size() << " contexts: " << passed << " pass, "
               << pending << " pending, " << failed << " fail\n";
        return report;
    }

    juce::AudioBuffer<float> source;
    juce::File sourceFile, padFile;
};

void writeReport (const juce::String& report)
{
    const auto folder = juce::File (VESMAR_TEST_OUTPUT);
    if (folder.createDirectory())
        folder.getChildFile ("parameter-sweep.txt").replaceWithText (report);
}
} // namespace

// The table holds every parameter of the catalogue once, each row in a known
// context, and every pending entry names a row.
TEST (ParameterSweepTable, HoldsEveryParameterOnceInAKnownContext)
{
    const auto ids = catalogueIds();
    ASSERT_EQ ((int) ids.size(), granular::params::numParameters);
    const std::set<std::string> catalogue (ids.begin(), ids.end());
    std::map<std::string, int> rowsOf;
    for (const auto& row : sw::sweepRows)
    {
        ++rowsOf[row.id];
        EXPECT_EQ (catalogue.count (row.id), 1u) << row.id << " is no parameter of the catalogue";
        EXPECT_NE (findContext (row.context), nullptr) << row.id << ": no context \"" << row.context << "\"";
    }
    for (const auto& id : ids)
        EXPECT_EQ (rowsOf.count (id) != 0 ? rowsOf.at (id) : 0, 1) << id << " needs exactly one row";
    for (const auto& [id, reason] : pendingEngineFixes)
        EXPECT_EQ (rowsOf.count (id), 1u) << id << " is pending but has no row";
}

// A few rows of different kinds, cheap enough for the sanitizer lanes: a
// grain value, an effect, the display-only row, a route, and two routes that
// once did not reach the sound (Rotate from LFO 2, Morph X from LFO 1).
TEST_F (ParameterSweep, ASmallSetOfControlsReachTheSound)
{
    const std::set<std::string> few { "position",      "filterCutoffHz",        "masterView",     "lfoToPitch",
                                      "delayFeedback", "lfo2ToScatterRotation", "lfoToSceneMorph" };
    std::vector<const sw::SweepRow*> rows;
    for (const auto& row : sw::sweepRows)
        if (few.count (row.id) != 0)
            rows.push_back (&row);
    ASSERT_EQ (rows.size(), few.size());
    std::cout << sweep (rows);
}

TEST_F (ParameterSweep, EveryControlReachesTheSound)
{
    if (sanitized)
        GTEST_SKIP() << "the whole table runs in the release lane";
    std::vector<const sw::SweepRow*> rows;
    for (const auto& row : sw::sweepRows)
        rows.push_back (&row);
    const auto start = std::chrono::steady_clock::now();
    const auto report = sweep (rows);
    const double seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
    writeReport (report + juce::String (seconds, 1) + " s\n");
    // The whole table is written to test-output; the console gets the rows
    // that fail or wait for a fix.
    juce::StringArray lines;
    lines.addLines (report);
    for (const auto& line : lines)
        if (! line.contains ("changes the sound") && ! line.contains ("display only, the sound") || line.contains ("pending"))
            std::cout << line << "\n";
    std::cout << "swept in " << seconds << " s\n";
}
// clang-format on
