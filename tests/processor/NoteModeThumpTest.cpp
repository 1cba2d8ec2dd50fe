// Note mode through the processor: its grain trains start and stop, with Play
// and with a MIDI key, without a low thump. A Note-mode grain repeats one
// span of the source once a period; whatever the span holds below the note
// (a kick under a chord, say) would sum to a DC level in the train, and
// switching that level on and off ahead of the master bus's high-pass is a
// thump.
#include "SoundMeasures.h"
#include "TrackProcessorFixture.h"

#include "state/FactoryPresets.h"
#include "support/ChordAndDrumsSource.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iostream>
#include <vector>

namespace
{
using namespace vesmar::test;

constexpr double rate = 48000.0;
constexpr int blockSize = 512;
constexpr double bandHz = 90.0;

// The band below `hz`: four low-pass sections.
std::vector<float> lowBand (const std::vector<float>& x, double hz)
{
    juce::IIRFilter stages[4];
    for (auto& stage : stages)
        stage.setCoefficients (juce::IIRCoefficients::makeLowPass (rate, hz));
    std::vector<float> y (x.size());
    for (size_t i = 0; i < x.size(); ++i)
    {
        float v = x[i];
        for (auto& stage : stages)
            v = stage.processSingleSampleRaw (v);
        y[i] = v;
    }
    return y;
}

double rmsDb (const std::vector<float>& x, double fromSeconds, double toSeconds)
{
    const auto from = (size_t) (fromSeconds * rate), to = std::min (x.size(), (size_t) (toSeconds * rate));
    double e = 0.0;
    for (size_t i = from; i < to; ++i)
        e += (double) x[i] * x[i];
    return to > from ? decibels (e / (double) (to - from)) : -300.0;
}

// The loudest 10 ms of the 150 ms that follow an event, in dB.
double loudestAfter (const std::vector<float>& x, double seconds)
{
    double loudest = -300.0;
    for (double t = seconds; t < seconds + 0.14; t += 0.005)
        loudest = std::max (loudest, rmsDb (x, t, t + 0.01));
    return loudest;
}

enum class Event
{
    PlayOn,
    PlayOff,
    NoteOff
};

struct NoteCase
{
    const char* name;
    const char* preset; // a factory preset, or Note mode on its own
    Event event;
};

class NoteModeThump : public TrackProcessorTest
{
protected:
    // Plays the case from a fresh processor: one second of Note mode, the
    // event at 1.5 s (Play, or a key held from 0.5 s, released then), and
    // another second. Returns the mid signal.
    std::vector<float> render (const NoteCase& c)
    {
        processor = std::make_unique<GranularSynthAudioProcessor>();
        processor->setPlayConfigDetails (2, 2, rate, blockSize);
        processor->prepareToPlay (rate, blockSize);
        const auto file = root.getChildFile ("chord-and-drums.wav");
        EXPECT_TRUE (writeWav (file, makeChordAndDrumsSource (rate, 4.0), rate));
        EXPECT_TRUE (processor->loadSampleIntoTrack (file, 0));
        if (c.preset != nullptr)
            for (const auto& preset : granular::presets::getFactoryPresets())
                if (preset.name == c.preset)
                    processor->applyPresetState (granular::presets::makeFactoryPresetTree (
                                                     preset, processor->getValueTreeState().state.getType()),
                                                 {});
        setLive ("densitySyncEnabled", 1.0f);
        setLive ("densitySyncDivision", 20.0f); // Note
        const bool keyed = c.event == Event::NoteOff;
        if (keyed)
            setLive ("midiControlEnabled", 1.0f);
        setLive ("grainEnginePlaying", c.event == Event::PlayOn ? 0.0f : 1.0f);

        std::vector<float> mid;
        const int eventBlock = (int) (1.5 * rate) / blockSize, keyBlock = (int) (0.5 * rate) / blockSize;
        juce::AudioBuffer<float> buffer (2, blockSize);
        for (int b = 0; b < (int) (2.5 * rate) / blockSize; ++b)
        {
            juce::MidiBuffer midi;
            if (keyed && b == keyBlock)
                midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);
            if (b == eventBlock)
            {
                if (keyed)
                    midi.addEvent (juce::MidiMessage::noteOff (1, 60), 0);
                else
                    setLive ("grainEnginePlaying", c.event == Event::PlayOn ? 1.0f : 0.0f);
            }
            buffer.clear();
            processor->processBlock (buffer, midi);
            for (int i = 0; i < blockSize; ++i)
                mid.push_back (0.5f * (buffer.getSample (0, i) + buffer.getSample (1, i)));
        }
        return mid;
    }
};
} // namespace

// The band below 90 Hz in the loudest 10 ms after the train starts or stops,
// against the level of the played note: a switched DC shows there as a
// swing nearly as loud as the note itself.
TEST_F (NoteModeThump, TrainsStartAndStopWithoutALowThump)
{
    const NoteCase cases[] {
        { "Play on", nullptr, Event::PlayOn },
        { "Play off", nullptr, Event::PlayOff },
        { "key released", nullptr, Event::NoteOff },
        { "Chord Wheel, Play on", "Chord Wheel", Event::PlayOn },
        { "Chord Wheel, Play off", "Chord Wheel", Event::PlayOff },
        { "Breathing Chord, Play on", "Breathing Chord", Event::PlayOn },
        { "Breathing Chord, Play off", "Breathing Chord", Event::PlayOff },
    };
    std::cout << "case                        played dB  band after dB  band played dB\n";
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto mid = render (c);
        const auto low = lowBand (mid, bandHz);
        const double eventAt = (double) ((int) (1.5 * rate) / blockSize * blockSize) / rate;
        const double playedFrom = c.event == Event::PlayOn ? eventAt + 0.5 : 0.6, playedTo = playedFrom + 0.8;
        const double played = rmsDb (mid, playedFrom, playedTo);
        const double after = loudestAfter (low, eventAt);
        const double steady = rmsDb (low, playedFrom, playedTo);
        std::cout << juce::String (c.name).paddedRight (' ', 26) << juce::String (played, 1).paddedLeft (' ', 11)
                  << juce::String (after, 1).paddedLeft (' ', 15) << juce::String (steady, 1).paddedLeft (' ', 16)
                  << "\n";
        EXPECT_GT (played, -40.0) << "the note plays";
        EXPECT_LT (after, played - 25.0) << "the band below 90 Hz after the event, against the played level, dB";
    }
}
