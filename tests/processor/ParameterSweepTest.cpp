// Every control reaches the sound while the instrument plays: each parameter
// of the catalogue is moved, in a context where it acts, on a prepared
// processor with a loaded sample, once the track has played long enough for
// its cloud to settle. The move is made as the editor or a host makes it, on
// the parameter, and the render through processBlock after it must differ
// from the same context's render without the move; a value the engine read
// only once, at the first block, would not. Where the control's meaning gives
// a direction (longer grains, higher, brighter, further right, wider, a longer
// tail), a measure of the sound must move that way. Each choice's options,
// moved to in turn, must sound unlike one another. Fixed seeds make a render
// repeat bit for bit, which each context proves with two equal baselines, and
// every moved render equals its baseline up to the move.
// The tables of rows are ParameterSweepTable.h.
#include "ParameterSweepTable.h"
#include "SoundMeasures.h"
#include "TrackProcessorFixture.h"

#include "engine/Track.h"
#include "params/ModulationRoutes.h"
#include "params/ParameterCatalogue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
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
// do not fail. A key is a row's parameter, or a choice's parameter followed by
// " options" for its row of options. Empty this list as the fixes land.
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

// Two seconds of a sine that rises from 200 Hz to 1.6 kHz, exponentially,
// without onsets: where a grain reads it, and at what pitch, shows as the
// frequency it sounds at.
juce::AudioBuffer<float> makeTone()
{
    const double pi = 3.14159265358979323846;
    const int n = (int) (sourceSeconds * rate);
    juce::AudioBuffer<float> tone (2, n);
    const double octaves = 3.0, start = 200.0;
    double phase = 0.0;
    for (int i = 0; i < n; ++i)
    {
        const double f = start * std::exp2 (octaves * (double) i / (double) n);
        phase += 2.0 * pi * f / rate;
        const float v = (float) (0.25 * std::sin (phase));
        tone.setSample (0, i, v);
        tone.setSample (1, i, v);
    }
    return tone;
}

// Two seconds of struck bells: inharmonic partials that ring out, struck
// anew every 0.4 s. A fourth sound, unlike the other three.
juce::AudioBuffer<float> makeBells()
{
    const double pi = 3.14159265358979323846;
    const int n = (int) (sourceSeconds * rate);
    juce::AudioBuffer<float> bells (2, n);
    const double partials[] = { 523.0, 1244.0, 1871.0, 2793.0 };
    for (int i = 0; i < n; ++i)
    {
        const double t = (double) i / rate;
        const double sinceStrike = std::fmod (t, 0.4);
        double v = 0.0;
        for (size_t k = 0; k < std::size (partials); ++k)
            v += std::sin (2.0 * pi * partials[k] * t) * std::exp (-sinceStrike * (4.0 + 3.0 * (double) k)) / (double) (k + 1);
        bells.setSample (0, i, (float) (0.2 * v));
        bells.setSample (1, i, (float) (0.18 * v));
    }
    return bells;
}

// The sounds a track of a context can hold.
enum class Sound
{
    Clicks, // the chord with clicks on the eighths
    Pad, // the sustained chord
    Tone, // the rising sine
    Bells, // struck inharmonic bells
};
constexpr int numSounds = 4;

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
    const juce::File* files; // one per Sound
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
    // Another track with a sound and Play on; its stored values reach the
    // engine when the context is complete.
    void play (int track, Sound sound = Sound::Clicks)
    {
        ASSERT_TRUE (p.loadSampleIntoTrack (files[(int) sound], track));
        setOn (track, "grainEnginePlaying", 1.0f);
    }
    // Track 1 plays another sound than the chord with clicks.
    void onTrack1 (Sound sound) { ASSERT_TRUE (p.loadSampleIntoTrack (files[(int) sound], 0)); }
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
    // A tuning file read as the editor reads one, without choosing File: a
    // twelve-step scale of 110-cent steps, unlike the equal and just ones.
    void stretchedTuningFile()
    {
        juce::String text ("! stretched.scl\nTwelve steps of 110 cents\n12\n");
        for (int step = 1; step <= 12; ++step)
            text << juce::String (110.0 * step, 1) << "\n";
        juce::String error;
        ASSERT_TRUE (p.loadTuningText ("stretched.scl", text, error, false)) << error;
    }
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
// A looping envelope runs attack, decay and release over and over (580 ms a
// cycle here), so its times and curve keep acting while the track plays.
void loopedEnvelopeToVolume (Rig& r, int envelope)
{
    envelopeToVolume (r, envelope);
    r.set (envelope == 1 ? "cloudEnvLoop" : "cloudEnv2Loop", 1.0f);
}
// Short grains, few of them, no density link: the gaps between grains are
// silent, so a grain's length, their count and what fills the gaps show.
void sparse (Rig& r)
{
    r.set ("densityLinkEnabled", 0.0f);
    r.set ("densityHz", 4.0f);
    r.set ("grainSizeMs", 20.0f);
    r.set ("grainSizeSpread", 0.0f);
}
// Sparse grains at random times (Rain): what repeats in the level is an echo,
// not the grain clock.
void sparseRain (Rig& r)
{
    sparse (r);
    r.set ("densityHz", 6.0f);
    r.set ("scatterOrder", 6.0f);
}
// Tracks 2 to 4 play the chord with clicks, each with its own grains, so
// each gives hits of its own.
void otherTracksPlaying (Rig& r)
{
    const float densities[] = { 31.75f, 8.0f, 3.0f };
    const float sizes[] = { 90.0f, 40.0f, 250.0f };
    for (int t = 1; t < 4; ++t)
    {
        r.play (t);
        r.setOn (t, "densityHz", densities[t - 1]);
        r.setOn (t, "grainSizeMs", sizes[t - 1]);
        r.setOn (t, "position", 0.2f * (float) t);
    }
}
// Tracks 2 to 4 step through three different freeze rhythms on three
// different grids (1/16, 1/8, 1/16T).
void otherTracksStepping (Rig& r)
{
    const float steps[] = { 2.0f, 0.0f, 3.0f };
    for (int t = 1; t < 4; ++t)
    {
        r.play (t);
        r.setOn (t, "freeze", 1.0f);
        r.setOn (t, "freezeStyle", (float) t);
        r.setOn (t, "freezeStep", steps[t - 1]);
    }
}
// Track 1 follows the steps of track 2's freeze rhythm, three grains a step.
void followTrack2Steps (Rig& r)
{
    r.play (1);
    r.setOn (1, "freeze", 1.0f);
    r.setOn (1, "freezeStyle", 1.0f);
    r.set ("stepsTrack", 2.0f);
    r.set ("stepsGrains", 3.0f);
}
// At 300 BPM a bar lasts 0.8 s: a walk of one-bar chords at the sequence
// length's index (0: two chords, 2: eight).
void chordWalk (Rig& r, float sequenceLength)
{
    r.set ("bpm", 300.0f);
    r.set ("chordSet", 9.0f);
    r.set ("walkLength", 1.0f);
    r.set ("walkSeqLength", sequenceLength);
}
// Track 2 walks its chords so; track 1 plays the same chord type.
void track2Walks (Rig& r, float sequenceLength)
{
    r.set ("bpm", 300.0f);
    r.set ("chordSet", 9.0f);
    r.play (1);
    r.setOn (1, "bpm", 300.0f);
    r.setOn (1, "chordSet", 9.0f);
    r.setOn (1, "walkLength", 1.0f);
    r.setOn (1, "walkSeqLength", sequenceLength);
}
void lfoTriggeredByHits (Rig& r, int lfo)
{
    lfoToPitch (r, lfo);
    r.set (lfo == 1 ? "lfoTrigMode" : "lfo2TrigMode", 1.0f);
    r.set (lfo == 1 ? "lfoTrigSource" : "lfo2TrigSource", 1.0f);
}
// An envelope that loops quickly (300 ms a cycle) and routes nowhere: its
// peaks and ends trigger the other envelope.
void fastLoopingEnvelope (Rig& r, int envelope)
{
    const juce::String prefix = envelope == 1 ? "cloudEnv" : "cloudEnv2";
    r.set ((prefix + "Enabled").toRawUTF8(), 1.0f);
    for (const char* stage : { "AttackMs", "DecayMs", "ReleaseMs" })
        r.set ((prefix + stage).toRawUTF8(), 100.0f);
    r.set ((prefix + "Loop").toRawUTF8(), 1.0f);
}
// Hits of the chord with clicks come every quarter second: a count of 8
// against 16 parts at the ninth hit, two seconds on.
constexpr double tenHits = 2.5;

struct Context
{
    const char* name;
    double seconds;
    void (*setup) (Rig&);
    // How long the track plays before the row's move: the cloud has settled,
    // and what the instrument sets up by itself first (a captured tempo, a
    // shared source) is done. `seconds` is rendered after the move.
    double settleSeconds = 0.5;
};

// Every context starts from track 1 (index 0) holding the source with Play on.
const Context contexts[] = {
    { "cloud", 1.0, [] (Rig&) {} },
    { "sparse cloud", 1.0, [] (Rig& r) { r.set ("densityHz", 2.0f); } },
    { "tone cloud", 1.0, [] (Rig& r) { r.onTrack1 (Sound::Tone); } },
    { "sparse tone cloud", 1.0,
      [] (Rig& r) {
          r.onTrack1 (Sound::Tone);
          sparse (r);
      } },
    { "tone freeze", 1.0,
      [] (Rig& r) {
          r.onTrack1 (Sound::Tone);
          r.set ("freeze", 1.0f);
      } },
    { "sparse clicks", 1.0, sparseRain },
    { "sparse reverb", 1.0,
      [] (Rig& r) {
          sparseRain (r);
          r.set ("reverbMix", 0.5f);
      } },
    { "sparse delay", 1.5,
      [] (Rig& r) {
          sparseRain (r);
          r.set ("delayMix", 0.5f);
          r.set ("delayTimeMs", 150.0f);
      } },
    { "sparse, bus send 1 open", 1.0,
      [] (Rig& r) {
          sparseRain (r);
          r.set ("busSend1Db", 0.0f);
      } },
    { "scanning", 1.5, [] (Rig& r) { r.set ("scanSpeed", 2.0f); } },
    { "vesmar layers", 1.0,
      [] (Rig& r) {
          r.set ("vesmarEnabled", 1.0f);
          r.set ("vesmarLayerWidth", 0.2f);
      } },
    { "grain size sync", 1.0, [] (Rig& r) { r.set ("grainSizeSyncEnabled", 1.0f); } },
    { "density sync", 1.0, [] (Rig& r) { r.set ("densitySyncEnabled", 1.0f); } },
    // At 300 BPM every division's grid lines fall within the render, even
    // the first line after the move, which comes half a division after the
    // last grain at the earliest.
    { "density sync at 300 BPM", 1.5,
      [] (Rig& r) {
          r.set ("bpm", 300.0f);
          r.set ("densitySyncEnabled", 1.0f);
      } },
    { "host tempo 90 BPM, density sync", 1.0,
      [] (Rig& r) {
          r.hostTempo = 90.0;
          r.set ("densitySyncEnabled", 1.0f);
      } },
    { "global sync", 1.0, [] (Rig& r) { r.set ("globalSyncEnabled", 1.0f); } },
    { "track 2 playing", 1.0, [] (Rig& r) { r.play (1); } },
    { "tracks 2 to 4 stepping", 1.5,
      [] (Rig& r) {
          otherTracksStepping (r);
          r.set ("stepsGrains", 3.0f);
          r.set ("stepsGhosts", 2.0f);
      } },
    // Every step of track 2's rhythm, a sixteenth apart: the counts up to 16
    // all fall within the render.
    { "following every step of track 2", 2.0,
      [] (Rig& r) {
          followTrack2Steps (r);
          r.set ("stepsGhosts", 2.0f);
      } },
    { "following track 2 steps", 2.0, followTrack2Steps },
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
    { "chord walk", 4.0, [] (Rig& r) { chordWalk (r, 0.0f); } },
    { "chord walk of eight chords", 4.0, [] (Rig& r) { chordWalk (r, 2.0f); } },
    // Without patience the walk makes a new sequence at every turn, unless
    // it is locked.
    { "chord walk without patience", 4.0,
      [] (Rig& r) {
          chordWalk (r, 0.0f);
          r.set ("walkPatience", 0.0f);
      } },
    { "track 2 walks chords", 4.0, [] (Rig& r) { track2Walks (r, 0.0f); } },
    // Track 2 walks eight chords, so the chord tones change often; track 1
    // strums a stacked chord, whose late tones keep to the chord they began
    // on in the tone-keeping follow modes.
    { "track 2 walks eight chords, strummed", 4.0,
      [] (Rig& r) {
          track2Walks (r, 2.0f);
          r.set ("chordOrder", 4.0f);
          r.set ("walkStrum", 40.0f);
      } },
    { "Major scale", 2.0, [] (Rig& r) { r.set ("pitchScaleType", 1.0f); } },
    { "melody", 2.0,
      [] (Rig& r) {
          r.set ("pitchScaleType", 1.0f);
          r.set ("melodyOn", 1.0f);
      } },
    // The melody may leap by octaves: its range sets how far.
    { "melody, octave leaps", 2.0,
      [] (Rig& r) {
          r.set ("pitchScaleType", 1.0f);
          r.set ("melodyOn", 1.0f);
          r.set ("melodyOctave", 100.0f);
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
    { "pitch 7 st, a tuning file loaded", 1.0,
      [] (Rig& r) {
          r.set ("pitchSemitones", 7.0f);
          r.stretchedTuningFile();
      } },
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
    // The morph point glides toward B over ten seconds: a shorter morph time
    // speeds the glide up while it runs.
    { "scenes A and B, gliding to B", 1.0,
      [] (Rig& r) {
          r.scenes (2);
          r.set ("sceneMorphTime", 10.0f);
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
    // Grains read the input just behind the write head, so what the input
    // settings do after the move is heard within the render.
    { "live input source", 1.0,
      [] (Rig& r) {
          r.liveInput = true;
          r.set ("sourceMode", 1.0f);
          r.set ("position", 0.9f);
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
          r.play (1, Sound::Pad);
          r.set ("freeze", 1.0f);
      } },
    { "freeze on, tracks 2 to 4 playing", 1.5,
      [] (Rig& r) {
          r.play (1, Sound::Pad);
          r.play (2, Sound::Bells);
          r.play (3, Sound::Tone);
          r.set ("freeze", 1.0f);
      } },
    { "freeze on, six markers", 1.0,
      [] (Rig& r) {
          r.markers (6);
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
    { "body in Note mode, in a scale", 1.0,
      [] (Rig& r) {
          r.set ("ringsEnabled", 1.0f);
          r.set ("pitchScaleType", 2.0f);
          r.set ("pitchScaleRoot", 3.0f);
          r.noteMode();
          r.note (66);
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
    // At 240 BPM a whole note lasts a second: every division's echoes fall
    // within the render.
    { "synced delay", 1.0,
      [] (Rig& r) {
          r.set ("bpm", 240.0f);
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
    { "LFO 1 triggered to pitch, tracks 2 to 4 playing", 1.0,
      [] (Rig& r) {
          otherTracksPlaying (r);
          lfoToPitch (r, 1);
          r.set ("lfoTrigMode", 1.0f);
      } },
    { "LFO 1 triggered by hits", 1.0, [] (Rig& r) { lfoTriggeredByHits (r, 1); } },
    { "LFO 1 triggered by ten hits", tenHits, [] (Rig& r) { lfoTriggeredByHits (r, 1); } },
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
    { "LFO 2 triggered to pitch, tracks 2 to 4 playing", 1.0,
      [] (Rig& r) {
          otherTracksPlaying (r);
          lfoToPitch (r, 2);
          r.set ("lfo2TrigMode", 1.0f);
      } },
    { "LFO 2 triggered by hits", 1.0, [] (Rig& r) { lfoTriggeredByHits (r, 2); } },
    { "LFO 2 triggered by ten hits", tenHits, [] (Rig& r) { lfoTriggeredByHits (r, 2); } },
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
    // At 300 BPM every division but 4/1 steps within the render. To the pan
    // every step is heard, where a pitch would round small steps away.
    { "Random to pan at 300 BPM, tracks 2 to 4 playing", 3.0,
      [] (Rig& r) {
          otherTracksPlaying (r);
          r.set ("bpm", 300.0f);
          r.set ("randomEnabled", 1.0f);
          r.set ("randomToPan", 1.0f);
      } },
    { "Random to pitch on track 1 hits", 1.0,
      [] (Rig& r) {
          r.set ("randomEnabled", 1.0f);
          r.set ("randomToPitch", 0.5f);
          r.set ("randomRate", 9.0f);
      } },
    { "Random to pan on ten of track 1's hits", tenHits,
      [] (Rig& r) {
          r.set ("randomEnabled", 1.0f);
          r.set ("randomToPan", 1.0f);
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
          r.onTrack1 (Sound::Pad);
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
    { "Cloud Env 1 looped to volume", 2.0, [] (Rig& r) { loopedEnvelopeToVolume (r, 1); } },
    { "Cloud Env 1 following its track", 1.0,
      [] (Rig& r) {
          envelopeToVolume (r, 1);
          r.set ("cloudEnvSource", 1.0f);
      } },
    // The other envelope loops, for the triggers on its peak and end.
    { "Cloud Env 1 to volume, tracks 2 to 4 playing, Env 2 looping", 1.0,
      [] (Rig& r) {
          otherTracksPlaying (r);
          envelopeToVolume (r, 1);
          fastLoopingEnvelope (r, 2);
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
    { "Cloud Env 1 looped, synced to volume", 1.0,
      [] (Rig& r) {
          loopedEnvelopeToVolume (r, 1);
          r.set ("cloudEnvSync", 1.0f);
      } },
    { "Cloud Env 1 looped, time-modulated", 1.0,
      [] (Rig& r) {
          loopedEnvelopeToVolume (r, 1);
          r.set ("lfoRateHz", 3.0f);
          r.set ("lfo1ToEnv1Time", 0.8f);
      } },
    { "Note mode chord, Cloud Env 1 looped to volume", 1.0,
      [] (Rig& r) {
          r.noteModeChord();
          loopedEnvelopeToVolume (r, 1);
      } },
    { "Cloud Env 2 to volume", 1.0, [] (Rig& r) { envelopeToVolume (r, 2); } },
    { "Cloud Env 2 looped to volume", 2.0, [] (Rig& r) { loopedEnvelopeToVolume (r, 2); } },
    { "Cloud Env 2 following its track", 1.0,
      [] (Rig& r) {
          envelopeToVolume (r, 2);
          r.set ("cloudEnv2Source", 1.0f);
      } },
    // The other envelope loops, for the triggers on its peak and end.
    { "Cloud Env 2 to volume, tracks 2 to 4 playing, Env 1 looping", 1.0,
      [] (Rig& r) {
          otherTracksPlaying (r);
          envelopeToVolume (r, 2);
          fastLoopingEnvelope (r, 1);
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
    { "Cloud Env 2 looped, synced to volume", 1.0,
      [] (Rig& r) {
          loopedEnvelopeToVolume (r, 2);
          r.set ("cloudEnv2Sync", 1.0f);
      } },
    { "Cloud Env 2 looped, time-modulated", 1.0,
      [] (Rig& r) {
          loopedEnvelopeToVolume (r, 2);
          r.set ("lfoRateHz", 3.0f);
          r.set ("lfo1ToEnv2Time", 0.8f);
      } },
    { "Note mode chord, Cloud Env 2 looped to volume", 1.0,
      [] (Rig& r) {
          r.noteModeChord();
          loopedEnvelopeToVolume (r, 2);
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
    size_t moveFrame = 0; // the first frame rendered after the move (or where it would be)
    bool finite = true;
    juce::String problem; // set when the render could not be made as asked
    std::map<std::string, float> choicesAtMove; // a baseline's: every choice's option as the move would find it
};

// The difference of two renders from a frame on: the RMS of their difference
// against the louder one, in dB, and whether they are equal bit for bit.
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

Difference compare (const std::vector<float>& a, const std::vector<float>& b, size_t fromFrame, size_t toFrame)
{
    Difference d;
    const size_t from = 2 * fromFrame, to = std::min ({ 2 * toFrame, a.size(), b.size() });
    double ea = 0.0, eb = 0.0, ed = 0.0;
    for (size_t i = from; i < to; ++i)
    {
        ea += (double) a[i] * a[i];
        eb += (double) b[i] * b[i];
        const double e = (double) a[i] - (double) b[i];
        ed += e * e;
        d.bitEqual = d.bitEqual && std::memcmp (&a[i], &b[i], sizeof (float)) == 0;
    }
    d.bitEqual = d.bitEqual && a.size() == b.size();
    const size_t n = to > from ? to - from : 0;
    d.loudestDb = std::max (rmsDb (ea, n), rmsDb (eb, n));
    d.db = rmsDb (ed, n) - d.loudestDb;
    return d;
}

Difference afterTheMove (const Render& a, const Render& b)
{
    return compare (a.samples, b.samples, a.moveFrame, std::numeric_limits<size_t>::max() / 2);
}

// A measure of the sound after the move, in the unit its least change is
// given in; and that least change, the smallest move that counts as a
// direction (well above what two renders of one sound differ by).
struct MeasureInfo
{
    const char* name;
    const char* unit;
    double leastChange;
};

MeasureInfo infoOf (sw::Measure m)
{
    switch (m)
    {
        case sw::Measure::Level:         return { "level", "dB", 0.5 };
        case sw::Measure::RightOverLeft: return { "right against left", "dB", 1.0 };
        case sw::Measure::SideOverMid:   return { "side against mid", "dB", 1.0 };
        case sw::Measure::Centroid:      return { "centroid", "octaves above 1 Hz", 0.015 };
        case sw::Measure::QuietCentroid: return { "quiet frames' centroid", "octaves above 1 Hz", 0.015 };
        case sw::Measure::Spread:        return { "spectral spread", "octaves", 0.02 };
        case sw::Measure::MidBand:       return { "700 Hz to 1.4 kHz share", "dB", 0.5 };
        case sw::Measure::Occupancy:     return { "occupancy", "of the time", 0.02 };
        case sw::Measure::Onsets:        return { "onsets", "per second", 1.0 };
        case sw::Measure::Tail:          return { "quiet frames' level", "dB", 1.0 };
        case sw::Measure::Repeat:        return { "repeat", "ms", 20.0 };
        case sw::Measure::None:          break;
    }
    return { "none", "", 0.0 };
}

double measure (sw::Measure m, const Render& r)
{
    namespace t = vesmar::test;
    const auto s = t::StereoSignal::fromInterleaved (r.samples, r.moveFrame, rate);
    switch (m)
    {
        case sw::Measure::Level:         return t::levelDb (s);
        case sw::Measure::RightOverLeft: return t::rightOverLeftDb (s);
        case sw::Measure::SideOverMid:   return t::sideOverMidDb (s);
        case sw::Measure::Centroid:      return std::log2 (std::max (1.0, t::spectralShape (s).centroidHz));
        case sw::Measure::QuietCentroid: return std::log2 (std::max (1.0, t::quietCentroidHz (s)));
        case sw::Measure::Spread:        return t::spectralShape (s).spreadOctaves;
        case sw::Measure::MidBand:       return t::bandShareDb (s, 700.0, 1400.0);
        case sw::Measure::Occupancy:     return t::occupancy (s);
        case sw::Measure::Onsets:        return t::onsetsPerSecond (s);
        case sw::Measure::Tail:          return t::quietLevelDb (s);
        case sw::Measure::Repeat:        return t::repeatMs (s);
        case sw::Measure::None:          break;
    }
    return 0.0;
}

// A choice's options that may sound alike in a row's context: "0=1 3=4".
bool mayBeAlike (const char* alike, int a, int b)
{
    if (alike == nullptr)
        return false;
    juce::StringArray groups;
    groups.addTokens (alike, " ", {});
    for (const auto& group : groups)
    {
        juce::StringArray members;
        members.addTokens (group, "=", {});
        if (members.contains (juce::String (a)) && members.contains (juce::String (b)))
            return true;
    }
    return false;
}

bool isPending (const std::string& key, juce::String& why)
{
    const auto found = pendingEngineFixes.find (key);
    if (found == pendingEngineFixes.end())
        return false;
    why = found->second;
    return true;
}

class ParameterSweep : public vesmar::test::TrackProcessorTest
{
protected:
    void SetUp() override
    {
        TrackProcessorTest::SetUp();
        processor.reset(); // every render makes its own
        source = makeSource();
        const juce::AudioBuffer<float> sounds[numSounds] = { source, makePad(), makeTone(), makeBells() };
        const char* names[numSounds] = { "chord-and-clicks.wav", "pad.wav", "tone.wav", "bells.wav" };
        for (int i = 0; i < numSounds; ++i)
        {
            files[i] = root.getChildFile (names[i]);
            ASSERT_TRUE (vesmar::test::writeWav (files[i], sounds[i], rate));
        }
    }

    struct Move
    {
        const char* id;
        float value;
        sw::Effect effect = sw::Effect::Sound;
    };

    // A fresh processor in the context; it plays until the cloud has settled,
    // then the move is made as the editor or a host makes it (the value set
    // on the parameter) and it plays on. Runs on any thread: the processor is
    // this call's own from construction to destruction.
    Render render (const Context& context, const Move* move) const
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
        if (! p->loadSampleIntoTrack (files[0], 0))
        {
            result.problem = "the source did not load";
            return result;
        }
        Rig rig { *p, files };
        rig.set ("grainEnginePlaying", 1.0f);
        context.setup (rig);
        rig.finish();

        TempoPlayHead playHead;
        playHead.bpm = rig.hostTempo;
        if (rig.hostTempo > 0.0)
            p->setPlayHead (&playHead);

        const int settleBlocks = (int) std::ceil (context.settleSeconds * rate / blockSize);
        const int blocks = settleBlocks + (int) std::ceil (context.seconds * rate / blockSize);
        result.moveFrame = (size_t) settleBlocks * blockSize;
        result.samples.reserve ((size_t) blocks * blockSize * 2);
        juce::AudioBuffer<float> buffer (2, blockSize);
        for (int b = 0; b < blocks; ++b)
        {
            if (b == settleBlocks)
            {
                if (move != nullptr)
                    result.problem = applyMove (*p, *move);
                else
                    result.choicesAtMove = choicesOf (*p);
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
        if (move != nullptr && move->effect == sw::Effect::DisplayOnly && result.problem.isEmpty())
        {
            auto* parameter = p->getValueTreeState().getParameter (move->id);
            if (std::abs (parameter->convertFrom0to1 (parameter->getValue()) - move->value) > 1e-4f)
                result.problem = "the moved value was not kept";
        }
        return result;
    }

    static std::map<std::string, float> choicesOf (GranularSynthAudioProcessor& p)
    {
        std::map<std::string, float> values;
        for (auto* parameter : p.getParameters())
            if (auto* choice = dynamic_cast<juce::AudioParameterChoice*> (parameter))
                values[choice->paramID.toStdString()] = (float) choice->getIndex();
        return values;
    }

    // Moves the parameter; says why when the move is not a real one.
    static juce::String applyMove (GranularSynthAudioProcessor& p, const Move& move)
    {
        auto* parameter = p.getValueTreeState().getParameter (move.id);
        if (parameter == nullptr)
            return "no such parameter";
        const auto& range = parameter->getNormalisableRange();
        const float tolerance = 1e-4f * (range.end - range.start);
        const float before = parameter->convertFrom0to1 (parameter->getValue());
        parameter->beginChangeGesture();
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (move.value));
        parameter->endChangeGesture();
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

    // What one row or one choice's options came to: the verdict, and whether
    // it passed.
    struct Verdict
    {
        juce::String key; // the row's parameter, or the parameter and " options"
        juce::String line; // the report's line
        juce::String failure; // empty when it passed
    };

    // The moved render against the baseline: the part before the move must be
    // the baseline's bit for bit (the move is the only difference), the part
    // after it must differ, and in the row's direction when it names one.
    static juce::String judgeRow (const sw::SweepRow& row, const Render& baseline, const Render& moved, juce::String& detail)
    {
        if (moved.problem.isNotEmpty())
            return moved.problem;
        if (! moved.finite)
            return "non-finite samples";
        if (! compare (baseline.samples, moved.samples, 0, moved.moveFrame).bitEqual)
            return "the render before the move differs from the baseline";
        const auto d = afterTheMove (baseline, moved);
        detail << juce::String (d.db, 1).paddedLeft (' ', 8) << " dB";
        if (row.effect == sw::Effect::DisplayOnly)
            return d.bitEqual ? juce::String() : juce::String ("a display-only move changed the sound");
        if (d.loudestDb < silenceDb)
            return "both renders are silent";
        if (d.db <= audibleDifferenceDb)
            return "does not change the sound";
        if (row.direction.measure == sw::Measure::None)
            return {};
        const auto info = infoOf (row.direction.measure);
        const double before = measure (row.direction.measure, baseline);
        const double after = measure (row.direction.measure, moved);
        const double change = (after - before) * (double) row.direction.sign;
        detail << ", " << info.name << " " << juce::String (before, 3) << " -> " << juce::String (after, 3) << " "
               << info.unit;
        if (change < info.leastChange)
            return juce::String ("moves the ") + info.name + (change <= -info.leastChange ? " the wrong way" : " too little");
        return {};
    }

    // Each option of a choice against every other after the move.
    struct OptionRenders
    {
        const sw::OptionRow* row = nullptr;
        int count = 0; // options
        int contextOption = -1;
        std::vector<Render> renders; // one per option; the context's own option is left empty
        std::atomic<int> left { 0 }; // renders still to make
    };

    static juce::String judgeOptions (const OptionRenders& o, const Render& baseline, const juce::StringArray& names)
    {
        auto of = [&] (int k) -> const Render& { return k == o.contextOption ? baseline : o.renders[(size_t) k]; };
        juce::String problems;
        for (int k = 0; k < o.count; ++k)
        {
            const auto& r = of (k);
            if (k == o.contextOption)
                continue;
            if (r.problem.isNotEmpty())
                problems << "\"" << names[k] << "\": " << r.problem << "; ";
            else if (! r.finite)
                problems << "\"" << names[k] << "\": non-finite samples; ";
            else if (! compare (baseline.samples, r.samples, 0, r.moveFrame).bitEqual)
                problems << "\"" << names[k] << "\": the render before the move differs from the baseline; ";
        }
        if (problems.isNotEmpty())
            return problems;
        // Options that sound alike, gathered in groups: each group names its
        // first option (the lowest index) as the one the others sound as.
        std::vector<int> groupOf ((size_t) o.count);
        for (int k = 0; k < o.count; ++k)
            groupOf[(size_t) k] = k;
        for (int a = 0; a < o.count; ++a)
            for (int b = a + 1; b < o.count; ++b)
                if (groupOf[(size_t) b] == b && ! mayBeAlike (o.row->alike, a, b))
                {
                    const auto d = afterTheMove (of (a), of (b));
                    if (d.loudestDb < silenceDb || d.db <= audibleDifferenceDb)
                        groupOf[(size_t) b] = groupOf[(size_t) a];
                }
        for (int k = 0; k < o.count; ++k)
        {
            juce::StringArray alike;
            for (int j = k + 1; j < o.count; ++j)
                if (groupOf[(size_t) j] == k)
                    alike.add ("\"" + names[j] + "\"");
            if (alike.isEmpty())
                continue;
            const bool silent = afterTheMove (of (k), of (k)).loudestDb < silenceDb; // against itself: its level
            problems << alike.joinIntoString (", ") << (alike.size() > 1 ? " sound" : " sounds") << " as \""
                     << names[k] << "\"" << (silent ? ", all silent" : "") << "; ";
        }
        return problems;
    }

    // Sweeps the given rows and choices; returns the text of the report.
    juce::String sweep (const std::vector<const sw::SweepRow*>& rows, const std::vector<const sw::OptionRow*>& options)
    {
        std::vector<const Context*> used;
        auto use = [&] (const char* id, const char* name) {
            const auto* context = findContext (name);
            if (context == nullptr)
                ADD_FAILURE() << id << ": no context \"" << name << "\"";
            else if (std::find (used.begin(), used.end(), context) == used.end())
                used.push_back (context);
            return context != nullptr;
        };
        for (const auto* row : rows)
            if (! use (row->id, row->context))
                return {};
        for (const auto* option : options)
            if (! use (option->id, option->context))
                return {};

        // Two baselines per context: the second proves the render repeats.
        // The sanitizer lanes leave the proof to the release lane: it needs
        // no sanitizer, and a render there costs many times its length.
        const size_t copies = sanitized ? 1 : 2;
        std::vector<Render> baselines (used.size() * copies);
        inParallel (baselines.size(), [&] (size_t i) { baselines[i] = render (*used[i / copies], nullptr); });
        std::map<const Context*, const Render*> baselineOf;
        for (size_t c = 0; c < used.size(); ++c)
        {
            auto& first = baselines[copies * c];
            SCOPED_TRACE (used[c]->name);
            if (first.problem.isNotEmpty())
            {
                ADD_FAILURE() << first.problem;
                return {};
            }
            EXPECT_TRUE (first.finite);
            if (copies == 2)
            {
                auto& second = baselines[2 * c + 1];
                const auto repeat = compare (first.samples, second.samples, 0, std::numeric_limits<size_t>::max() / 2);
                EXPECT_TRUE (repeat.bitEqual) << "two renders of one context differ by " << repeat.db << " dB";
                second = {};
            }
            baselineOf[used[c]] = &first;
        }

        // The jobs: a row is one render, a choice one render per option; a
        // row is judged when its render is done, a choice when its last one
        // is, and the renders are then let go. The costliest go first, a
        // choice's options one after another, so that the threads finish
        // together and few renders are kept at once.
        std::vector<Verdict> verdicts (rows.size() + options.size());
        std::vector<std::pair<double, std::function<void()>>> jobs;
        for (size_t i = 0; i < rows.size(); ++i)
        {
            const auto* row = rows[i];
            const auto* context = findContext (row->context);
            jobs.emplace_back (context->settleSeconds + context->seconds, [this, row, context, &verdicts, &baselineOf, i] {
                const Move move { row->id, row->value, row->effect };
                const auto moved = render (*context, &move);
                juce::String detail;
                auto& v = verdicts[i];
                v.key = row->id;
                v.failure = judgeRow (*row, *baselineOf.at (context), moved, detail);
                v.line << juce::String (row->id).paddedRight (' ', 28) << juce::String (row->context).paddedRight (' ', 44)
                       << detail << "  " << (v.failure.isEmpty() ? juce::String ("changes the sound") : v.failure);
                if (v.failure.isEmpty() && row->effect == sw::Effect::DisplayOnly)
                    v.line = v.line.replace ("changes the sound", "display only, the sound is bit-equal");
            });
        }
        std::vector<std::unique_ptr<OptionRenders>> choices;
        for (size_t i = 0; i < options.size(); ++i)
        {
            const auto* option = options[i];
            const auto* context = findContext (option->context);
            const auto& baseline = *baselineOf.at (context);
            const auto names = optionNames (option->id);
            const auto found = baseline.choicesAtMove.find (option->id);
            if (names.isEmpty() || found == baseline.choicesAtMove.end())
            {
                ADD_FAILURE() << option->id << " is no choice parameter";
                return {};
            }
            auto& o = *choices.emplace_back (std::make_unique<OptionRenders>());
            o.row = option;
            o.count = names.size();
            o.contextOption = (int) found->second;
            o.renders.resize ((size_t) o.count);
            o.left = o.count - 1;
            const double cost = (context->settleSeconds + context->seconds) * (o.count - 1);
            for (int k = 0; k < o.count; ++k)
                if (k != o.contextOption)
                    jobs.emplace_back (cost, [this, &o, context, &baseline, names, k, &verdicts, slot = rows.size() + i] {
                        const Move move { o.row->id, (float) k };
                        o.renders[(size_t) k] = render (*context, &move);
                        if (--o.left > 0)
                            return;
                        auto& v = verdicts[slot];
                        v.key = juce::String (o.row->id) + " options";
                        v.failure = judgeOptions (o, baseline, names);
                        v.line << juce::String (v.key).paddedRight (' ', 28)
                               << juce::String (o.row->context).paddedRight (' ', 44) << juce::String (o.count)
                               << " options  "
                               << (v.failure.isEmpty() ? juce::String ("each sounds unlike the others") : v.failure);
                        o.renders = {};
                    });
        }
        std::stable_sort (jobs.begin(), jobs.end(), [] (const auto& a, const auto& b) { return a.first > b.first; });
        inParallel (jobs.size(), [&] (size_t i) { jobs[i].second(); });

        juce::String report;
        int passed = 0, pending = 0, failed = 0;
        for (const auto& v : verdicts)
        {
            juce::String why;
            const bool waits = isPending (v.key.toStdString(), why);
            auto line = v.line;
            if (waits)
                line << (v.failure.isEmpty() ? juce::String ("  (pending, but passes now)") : "  (pending: " + why + ")");
            report << line << "\n";
            if (v.failure.isEmpty() && ! waits)
                ++passed;
            else if (waits)
                ++pending;
            else
            {
                ++failed;
                ADD_FAILURE() << v.key << ": " << v.failure;
            }
        }
        const auto directed = std::count_if (rows.begin(), rows.end(),
                                             [] (const auto* r) { return r->direction.measure != sw::Measure::None; });
        report << rows.size() << " rows (" << (int) directed << " with a direction) and " << options.size()
               << " choices by option in " << used.size() << " contexts: " << passed << " pass, " << pending
               << " pending, " << failed << " fail\n";
        return report;
    }

    static juce::StringArray optionNames (const char* id)
    {
        static const auto names = [] {
            std::map<std::string, juce::StringArray> all;
            auto p = std::make_unique<GranularSynthAudioProcessor>();
            for (auto* parameter : p->getParameters())
                if (auto* choice = dynamic_cast<juce::AudioParameterChoice*> (parameter))
                    all[choice->paramID.toStdString()] = choice->choices;
            return all;
        }();
        const auto found = names.find (id);
        return found == names.end() ? juce::StringArray() : found->second;
    }

    juce::AudioBuffer<float> source;
    juce::File files[numSounds];
};

void writeReport (const juce::String& report)
{
    const auto folder = juce::File (VESMAR_TEST_OUTPUT);
    if (folder.createDirectory())
        folder.getChildFile ("parameter-sweep.txt").replaceWithText (report);
}

template <typename Row, size_t N>
std::vector<const Row*> rowsOf (const Row (&table)[N], const std::set<std::string>& only = {})
{
    std::vector<const Row*> rows;
    for (const auto& row : table)
        if (only.empty() || only.count (row.id) != 0)
            rows.push_back (&row);
    return rows;
}
} // namespace

// The table holds every parameter of the catalogue once, each row in a known
// context, every choice of more than two options has its options' row, and
// every pending entry names a row.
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
        EXPECT_TRUE (row.direction.measure == sw::Measure::None || row.direction.sign != 0) << row.id;
    }
    for (const auto& id : ids)
        EXPECT_EQ (rowsOf.count (id) != 0 ? rowsOf.at (id) : 0, 1) << id << " needs exactly one row";
    namespace gp = granular::params;
    std::set<std::string> choices;
    for (auto rows : { gp::grainRows(), gp::mixerRows(), gp::modulationSetupRows(), gp::envelopeAndMidiRows() })
        for (const auto& row : rows)
        {
            const int options = row.list == gp::ChoiceList::Literal && row.choices != nullptr
                                    ? juce::StringArray::fromTokens (row.choices, "|", "").size()
                                    : row.numChoices;
            if (row.kind == gp::Kind::Choice && row.automatable && options > 2)
                choices.insert (row.id);
        }
    std::map<std::string, int> optionRowsOf;
    for (const auto& row : sw::optionRows)
    {
        ++optionRowsOf[row.id];
        EXPECT_EQ (choices.count (row.id), 1u) << row.id << " is no choice of more than two options";
        EXPECT_NE (findContext (row.context), nullptr) << row.id << ": no context \"" << row.context << "\"";
    }
    for (const auto& id : choices)
        EXPECT_EQ (optionRowsOf.count (id) != 0 ? optionRowsOf.at (id) : 0, 1) << id << " needs one row of options";
    for (const auto& context : contexts)
    {
        const auto serves = [&context] (const auto& row) { return std::string (row.context) == context.name; };
        EXPECT_TRUE (std::any_of (std::begin (sw::sweepRows), std::end (sw::sweepRows), serves)
                     || std::any_of (std::begin (sw::optionRows), std::end (sw::optionRows), serves))
            << "no row plays in \"" << context.name << "\"";
    }
    for (const auto& [key, reason] : pendingEngineFixes)
    {
        const auto id = juce::String (key).upToFirstOccurrenceOf (" options", false, false).toStdString();
        EXPECT_TRUE (juce::String (key).endsWith (" options") ? optionRowsOf.count (id) == 1 : rowsOf.count (id) == 1)
            << key << " is pending but has no row";
    }
}

// A few rows of different kinds, cheap enough for the sanitizer lanes: a
// grain value, an effect, the display-only row, a route, two routes that once
// did not reach the sound (Rotate from LFO 2, Morph X from LFO 1), rows with
// a direction (pan, cutoff, an envelope time, position in the sample), and
// one choice by option (the reverb types).
TEST_F (ParameterSweep, ASmallSetOfControlsReachTheSound)
{
    const std::set<std::string> few { "position",        "filterCutoffHz", "masterView",       "lfoToPitch",
                                      "delayFeedback",   "panCenter",      "cloudEnvAttackMs", "lfo2ToScatterRotation",
                                      "lfoToSceneMorph" };
    const auto rows = rowsOf (sw::sweepRows, few);
    ASSERT_EQ (rows.size(), few.size());
    const auto options = rowsOf (sw::optionRows, { "reverbType" });
    ASSERT_EQ (options.size(), 1u);
    std::cout << sweep (rows, options);
}

TEST_F (ParameterSweep, EveryControlReachesTheSoundWhileItPlays)
{
    if (sanitized)
        GTEST_SKIP() << "the whole table runs in the release lane";
    const auto start = std::chrono::steady_clock::now();
    const auto report = sweep (rowsOf (sw::sweepRows), rowsOf (sw::optionRows));
    const double seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
    writeReport (report + juce::String (seconds, 1) + " s\n");
    // The whole table is written to test-output; the console gets the rows
    // that fail or wait for a fix.
    juce::StringArray lines;
    lines.addLines (report);
    for (const auto& line : lines)
        if ((! line.contains ("changes the sound") && ! line.contains ("display only, the sound")
             && ! line.contains ("each sounds unlike the others"))
            || line.contains ("pending"))
            std::cout << line << "\n";
    std::cout << "swept in " << seconds << " s\n";
}
// clang-format on
