// Every window shape through the processor on a sine: a cloud of 20 ms grains
// must carry the spectrum of its window's own curve, with no clicks beside it.
#include "SoundMeasures.h"
#include "TrackProcessorFixture.h"

#include "dsp/WindowShapes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iostream>
#include <vector>

namespace
{
using namespace vesmar::test;

constexpr double rate = 48000.0;
constexpr int blockSize = 512;
constexpr double toneHz = 1000.0;
constexpr double grainMs = 20.0;
constexpr double toneBandHz = 500.0; // the tone's line, widened by the grain windows
constexpr size_t frame = 8192;

// The share of a single grain's energy farther than the band from the tone:
// the grain is the window's curve times the sine, with the curve from the
// window functions themselves. Averaged over a few start phases.
double curveOffToneDb (int shape, float parameter)
{
    const int n = (int) std::lround (grainMs * 0.001 * rate);
    double off = 0.0, total = 0.0;
    for (int k = 0; k < 4; ++k)
    {
        std::vector<std::complex<double>> x (1u << 15);
        for (int i = 0; i < n; ++i)
            x[(size_t) i] = { (double) granular::windowShapeValue (shape, (float) i / (float) (n - 1), parameter)
                                  * std::sin (2.0 * soundPi * toneHz * i / rate + 0.4 * k),
                              0.0 };
        fftInPlace (x);
        std::vector<double> power (x.size() / 2 + 1);
        for (size_t b = 0; b < power.size(); ++b)
            power[b] = std::norm (x[b]);
        const double all = spectrumTotal (power);
        total += all;
        off += all - spectrumBand (power, rate, toneHz - toneBandHz, toneHz + toneBandHz);
    }
    return decibels (off / total);
}

struct WindowFigures
{
    double toneDb = 0.0; // the tone's RMS level, dB
    double offToneDb = 0.0; // the energy away from the tone against the total
    double stepRatio = 0.0; // the largest sample step over the steepest slope of a sine as loud as the peak
};

class WindowShapeSound : public TrackProcessorTest
{
protected:
    // A fresh processor with the sine on track 0 and the shape set.
    WindowFigures render (int shape, float parameter)
    {
        processor = std::make_unique<GranularSynthAudioProcessor>();
        processor->setPlayConfigDetails (2, 2, rate, blockSize);
        processor->prepareToPlay (rate, blockSize);
        const int n = (int) (4.0 * rate);
        juce::AudioBuffer<float> source (1, n);
        for (int i = 0; i < n; ++i)
            source.setSample (0, i, 0.5f * (float) std::sin (2.0 * soundPi * toneHz * i / rate));
        const auto file = root.getChildFile ("sine.wav");
        EXPECT_TRUE (writeWav (file, source, rate));
        EXPECT_TRUE (processor->loadSampleIntoTrack (file, 0));
        setLive ("windowShape", (float) shape);
        setLive ("windowShapeParam", parameter);
        setLive ("grainSizeMs", (float) grainMs);
        setLive ("grainSizeSpread", 0.0f);
        setLive ("densityLinkEnabled", 0.0f); // below the overlap at which the auto gain joins in
        setLive ("grainEnginePlaying", 1.0f);

        const auto left = renderLeft (*processor, (int) (4.0 * rate) / blockSize, blockSize);
        const auto from = (size_t) (0.5 * rate);
        const auto spectrum = powerSpectrum (left, from, left.size(), frame);
        const double total = spectrumTotal (spectrum);
        const double tone = spectrumBand (spectrum, rate, toneHz - toneBandHz, toneHz + toneBandHz);
        WindowFigures f;
        // the Hann analysis frame keeps 3/8 of the energy
        f.toneDb = decibels (tone / (0.375 * (double) frame * (double) frame));
        f.offToneDb = decibels ((total - tone) / total);
        const double slope = 2.0 * soundPi * toneHz / rate * (double) peakOf (left, from, left.size());
        f.stepRatio = (double) largestStep (left, from, left.size()) / std::max (1e-9, slope);
        return f;
    }
};

struct ShapeCase
{
    const char* name;
    int shape;
    float parameter;
};
} // namespace

// One table for every shape: the cloud's energy away from the tone stays
// within 3 dB of what a single grain of the window's own curve carries (the
// render's floor aside), and no sample steps much further than the sine
// itself does. A window warped to the wrong edges sounds as a short blip at
// each grain start: far more energy away from the tone, and steep steps.
TEST_F (WindowShapeSound, EveryShapeSoundsAsItsCurve)
{
    const ShapeCase cases[] {
        { "Hann", 0, 0.5f }, { "Tukey", 1, 0.5f }, { "Gaussian", 2, 0.5f }, { "Decay", 3, 0.5f },
        { "Ramp", 4, 0.5f }, { "Sinc", 5, 0.5f },  { "Swell", 6, 0.5f },    { "Bounce", 7, 0.5f },
    };
    std::cout << "window     tone dB  off-tone dB  curve dB  step\n";
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto f = render (c.shape, c.parameter);
        const double curve = curveOffToneDb (c.shape, c.parameter);
        std::cout << juce::String (c.name).paddedRight (' ', 9) << juce::String (f.toneDb, 1).paddedLeft (' ', 9)
                  << juce::String (f.offToneDb, 1).paddedLeft (' ', 13) << juce::String (curve, 1).paddedLeft (' ', 10)
                  << juce::String (f.stepRatio, 2).paddedLeft (' ', 6) << "\n";
        EXPECT_LT (f.offToneDb, std::max (curve, -75.0) + 3.0) << "the energy away from the tone against the total, dB";
        EXPECT_LT (f.stepRatio, 1.5) << "the largest sample step against the sine's steepest";
    }
}
