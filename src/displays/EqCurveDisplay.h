#pragma once

#include <JuceHeader.h>

#include "analysis/Fft.h"
#include "dsp/EqCoefficients.h"
#include "lookandfeel/SharedTimer.h"
#include "panels/PanelDrawing.h"
#include "dsp/AudioTap.h"

#include <functional>
#include <memory>
#include <vector>

namespace granular
{
namespace eq
{
// Response of one biquad in dB at a frequency; -200 for a degenerate response.
double magnitudeDb (const Coefficients& c, double sampleRate, double frequency) noexcept;
} // namespace eq

// The master section's spectrum: 1/6-octave-ish bars with peak markers of the
// output, a dashed line of the spectrum with the master EQ taken out, the EQ's
// mid-frequency marker and a log grid from 20 Hz to 20 kHz over -72..0 dB.
// Drains the spectrum tap every 16 ms while showing. Takes no mouse input.
// Message thread only.
class EqCurveDisplay : public juce::Component, private SharedTimer
{
public:
    static constexpr int fftOrder = 12;
    static constexpr int fftSize = 1 << fftOrder;
    static constexpr int numBins = fftSize / 2 + 1;

    EqCurveDisplay (juce::AudioProcessorValueTreeState& parameters, std::function<double()> sampleRate,
                    AudioTap* spectrumTap);
    ~EqCurveDisplay() override;

    juce::Rectangle<float> getPlotArea() const;
    void computeCurve();
    static void initHannWindow (std::vector<float>& window);

    // State the tests look at.
    const std::vector<float>& getCurve() const noexcept { return curve; }
    const std::vector<float>& getColumns() const noexcept { return columns; }
    const std::vector<float>& getBars() const noexcept { return bars; }
    const std::vector<float>& getPeaks() const noexcept { return peaks; }
    int bandCount() const noexcept { return (int) bandBin.size(); }
    double bandCentre (int band) const noexcept;
    void tick() { timerCallback(); }
    void setAnalyseHidden (bool on) noexcept { analyseHidden = on; }

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    void timerCallback() override;
    void rebuildTables();
    float yOf (float db, juce::Rectangle<float> plot) const noexcept;

    juce::AudioProcessorValueTreeState& parameters;
    // The six EQ values are read every tick, shown or not.
    panel::RawReads reads { parameters };
    std::function<double()> sampleRateFunction;
    AudioTap* tap;
    float lowGain = 0.0f, midGain = 0.0f, midFrequency = 1000.0f, midQ = 0.8f, highGain = 0.0f, lowCut = 20.0f;
    double cachedRate = 48000.0;
    std::vector<float> curve;
    int curveColumns = 0;
    std::unique_ptr<Fft> fft;
    std::vector<float> window;
    std::vector<float> scratch;
    std::vector<float> history;
    int historyWrite = 0;
    std::vector<float> fftBuffer;
    std::vector<float> columns;
    std::vector<float> bars, peaks;
    std::vector<int> holds;
    std::vector<float> smoothed, level;
    std::vector<int> bandBin;
    std::vector<float> bandFraction, bandWidth;
    std::vector<int> columnWeightStart, columnFirstBand, columnBandCount;
    std::vector<float> weights, tilt;
    int tableColumns = -1;
    double tableRate = 0.0;
    bool analyseHidden = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EqCurveDisplay)
};
} // namespace granular
