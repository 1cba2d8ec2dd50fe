// Pitched up by whole octaves, a grain reads the half- or quarter-rate copy of
// its source one sample per output sample; whatever those copies alias lands
// between the harmonics of the played note.
#include "SoundMeasures.h"
#include "TrackProcessorFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iostream>
#include <vector>

namespace
{
using namespace vesmar::test;

constexpr double rate = 48000.0;
constexpr int blockSize = 512;
constexpr double sawHz = 440.0;
constexpr size_t frame = 16384;

// A sawtooth at 440 Hz from its harmonics below the Nyquist frequency.
juce::AudioBuffer<float> bandLimitedSaw (double seconds)
{
    const int n = (int) (seconds * rate);
    juce::AudioBuffer<float> b (1, n);
    b.clear();
    for (int h = 1; h * sawHz < 0.5 * rate; ++h)
    {
        const double w = 2.0 * soundPi * h * sawHz / rate, a = 0.3 / h;
        float* d = b.getWritePointer (0);
        for (int i = 0; i < n; ++i)
            d[i] += (float) (a * std::sin (w * i));
    }
    return b;
}

// The energy more than `guard` Hz from every harmonic of f0, against the total.
double offHarmonicDb (const std::vector<double>& power, double f0, double guard, double above = 0.0)
{
    const double binHz = rate / (2.0 * (double) (power.size() - 1));
    double off = 0.0;
    for (size_t k = 0; k < power.size(); ++k)
    {
        const double f = (double) k * binHz;
        const double nearest = std::max (1.0, std::round (f / f0)) * f0;
        if (std::abs (f - nearest) > guard && f >= above)
            off += power[k];
    }
    return decibels (off / spectrumTotal (power));
}

class OctaveAliasSound : public TrackProcessorTest
{
protected:
    // The alias energy above 19 kHz (off the harmonics) against the whole
    // render, dB, of a cloud of 100 ms grains at the pitch.
    double aliasDb (float semitones, float cents)
    {
        processor = std::make_unique<GranularSynthAudioProcessor>();
        processor->setPlayConfigDetails (2, 2, rate, blockSize);
        processor->prepareToPlay (rate, blockSize);
        const auto file = root.getChildFile ("saw.wav");
        EXPECT_TRUE (writeWav (file, bandLimitedSaw (6.0), rate));
        EXPECT_TRUE (processor->loadSampleIntoTrack (file, 0));
        setLive ("pitchSemitones", semitones);
        setLive ("pitchFineCents", cents);
        setLive ("grainSizeMs", 100.0f);
        setLive ("grainSizeSpread", 0.0f);
        setLive ("grainEnginePlaying", 1.0f);
        const auto left = renderLeft (*processor, (int) (3.0 * rate) / blockSize, blockSize);
        const auto spectrum = powerSpectrum (left, (size_t) (0.5 * rate), left.size(), frame);
        const double f0 = sawHz * std::pow (2.0, (semitones + 0.01 * cents) / 12.0);
        return offHarmonicDb (spectrum, f0, 120.0, 19000.0);
    }
};
} // namespace

// At exact octaves a grain reads the copy at step 1 with fixed weights; one
// cent off it takes the sinc read of the same copy. Either way the copies'
// half-band filter (a 33-tap Blackman low-pass at 0.45 of the rate it halves)
// sets the floor: its transition band folds the source's top octave-half into
// the top of each copy, about 50 dB down at +12 and 45 dB at +24. A read of
// the full-rate source at step 2 or 4, or a copy without its filter, comes out
// far louder there.
TEST_F (OctaveAliasSound, OctavesReadTheFilteredCopies)
{
    struct Case
    {
        float semitones, cents;
        double ceilingDb;
    };
    const Case cases[] {
        { 12.0f, 0.0f, -45.0 }, { 12.0f, 1.0f, -45.0 }, { 24.0f, 0.0f, -41.0 }, { 24.0f, 1.0f, -41.0 }
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (::testing::Message() << c.semitones << " semitones " << c.cents << " cents");
        const double alias = aliasDb (c.semitones, c.cents);
        std::cout << c.semitones << " semitones " << c.cents << " cents: alias energy above 19 kHz " << alias
                  << " dB\n";
        EXPECT_LT (alias, c.ceilingDb);
    }
}
