/*
 * Feeds known signals through an AudioTap into the scope and the EQ display, then checks the
 * traces, curve, spectrum columns, bars and peaks they work out. A test pushes samples and then
 * calls tick, which takes in what the tap holds, so the order of the two matters. The EQ tests use
 * a small parameter tree of their own instead of a full processor. Each tap is created before the
 * display that is handed its raw pointer, and so outlives it.
 */
#include "panels/PanelTestSupport.h"

#include "displays/EqCurveDisplay.h"
#include "displays/ScopeDisplay.h"
#include "support/NullProcessor.h"

#include <cmath>
#include <memory>

using namespace granular;
using namespace vesmar::test;

namespace
{
// The phase is passed by reference and carried on, so successive blocks join into one unbroken
// sine. A break between blocks would add a false crossing for the scope and stray energy to the
// spectrum. At 1000 Hz and 48000 Hz one cycle takes 48 samples.
void pushSine (AudioTap& tap, double frequency, double rate, int count, double& phase, float amplitude = 1.0f)
{
    std::vector<float> block ((size_t) count);
    for (auto& s : block)
    {
        s = amplitude * (float) std::sin (phase);
        phase += 2.0 * juce::MathConstants<double>::pi * frequency / rate;
    }
    tap.push (block.data(), nullptr, count);
}

struct MasterDisplaysTest : LafTest
{
};

TEST (ScopeDisplayMaths, WindowAndSearchLengths)
{
    // The window is 20 ms long, 0.02 x 48000 = 960 samples, and the search ends at 70 ms, 3360
    // samples. A rate that is not a number falls back to the same 160 samples as the lowest rate.
    EXPECT_EQ (ScopeDisplay::windowLength (48000.0), 960);
    EXPECT_EQ (ScopeDisplay::searchEnd (48000.0), 3360);
    EXPECT_EQ (ScopeDisplay::windowLength (8000.0), 160);
    EXPECT_EQ (ScopeDisplay::windowLength (2000.0), 160); // raised to 8 kHz
    EXPECT_EQ (ScopeDisplay::windowLength (1.0e6), 6000); // a quarter of the ring
    EXPECT_EQ (ScopeDisplay::windowLength (std::nan ("")), 160);
}

TEST_F (MasterDisplaysTest, ScopeTriggersOnARisingCrossingAndKeepsElevenTraces)
{
    auto tap = std::make_unique<AudioTap>();
    ScopeDisplay scope (tap.get(), [] { return 48000.0; });
    scope.setAnalyseHidden (true);
    scope.setSize (320, 140);
    double phase = 0.3;
    // 1600 samples are 33 1/3 cycles, so the second push ends at another point of the wave than
    // the first. The two traces can match only if each is lined up on a crossing.
    pushSine (*tap, 1000.0, 48000.0, 1600, phase);
    scope.tick();
    // A copy is needed here, because the next tick makes another trace the newest one at index 0.
    const auto first = scope.trace (0);
    pushSine (*tap, 1000.0, 48000.0, 1600, phase);
    scope.tick();
    ASSERT_EQ (first.size(), (size_t) scope.getPlotArea().getWidth());
    const auto& second = scope.trace (0);
    ASSERT_EQ (second.size(), first.size());
    for (size_t i = 0; i < first.size(); ++i)
        EXPECT_NEAR (first[i], second[i], 1.0e-3f) << i;
    // From an upward crossing: starts near zero and rises.
    EXPECT_GE (second[0], 0.0f);
    EXPECT_LT (second[0], 0.2f);
    EXPECT_GT (second[3], second[0]);
    // The crossing lies at least one window of 960 samples back, which leaves a full window to
    // draw after it.
    EXPECT_GE (scope.lastTriggerOffset(), 960);

    // Together with the two ticks above this makes 14, more than the 11 traces that are kept.
    for (int i = 0; i < 12; ++i)
        scope.tick();
    EXPECT_EQ (scope.tracesFilled(), 11);
    auto image = render (scope);
    savePng (image, "displays_output_scope.png");

    scope.setSize (200, 140);
    EXPECT_EQ (scope.tracesFilled(), 0);
    scope.setSize (6, 140); // plot under 2 px: no trace
    scope.tick();
    EXPECT_EQ (scope.tracesFilled(), 0);
}

TEST_F (MasterDisplaysTest, ScopeFullScaleReachesThePlotEdges)
{
    auto tap = std::make_unique<AudioTap>();
    ScopeDisplay scope (tap.get(), {});
    scope.setAnalyseHidden (true);
    scope.setSize (320, 140);
    std::vector<float> square (4000);
    // The wave changes sign every 200 samples and swings between +2 and -2, which must show as ink
    // on the plot's very edges.
    for (size_t i = 0; i < square.size(); ++i)
        square[i] = (i / 200) % 2 == 0 ? 2.0f : -2.0f;
    tap->push (square.data(), nullptr, (int) square.size());
    scope.tick();
    const auto plot = scope.getPlotArea();
    auto image = render (scope);
    savePng (image, "displays_output_scope_square.png");
    // The newest trace is dark ink on the top and bottom edges of the plot.
    auto darkest = [&image] (juce::Rectangle<int> area)
    {
        float best = 1.0f;
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                best = std::min (best, image.getPixelAt (x, y).getBrightness());
        return best;
    };
    // Ten pixels are left out at each side, and each strip is two rows high so that it straddles
    // the edge.
    const int x = (int) plot.getX() + 10, w = (int) plot.getWidth() - 20;
    EXPECT_LT (darkest ({ x, (int) plot.getY() - 1, w, 2 }), 0.4f);
    EXPECT_LT (darkest ({ x, (int) plot.getBottom() - 1, w, 2 }), 0.4f);
}

struct EqFixture : LafTest
{
};

// A tiny parameter tree holding the master EQ parameters.
struct EqTree
{
    vesmar::test::NullProcessor owner;

    static juce::AudioProcessorValueTreeState::ParameterLayout layout()
    {
        juce::AudioProcessorValueTreeState::ParameterLayout l;
        auto add = [&l] (const char* id, float lo, float hi, float def)
        {
            l.add (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID (id, 1), id,
                                                                juce::NormalisableRange<float> (lo, hi), def));
        };
        add ("masterEqLowDb", -12.0f, 12.0f, 0.0f);
        add ("masterEqMidDb", -12.0f, 12.0f, 0.0f);
        add ("masterEqMidHz", 200.0f, 5000.0f, 1000.0f);
        add ("masterEqMidQ", 0.3f, 5.0f, 0.8f);
        add ("masterEqHighDb", -12.0f, 12.0f, 0.0f);
        add ("masterLowCutHz", 20.0f, 200.0f, 20.0f);
        return l;
    }
    // The owner must stay declared above this member: members are built in order of declaration,
    // and the state is constructed from it.
    juce::AudioProcessorValueTreeState state { owner, nullptr, "PARAMETERS", layout() };

    void set (const char* id, float plain)
    {
        auto* p = state.getParameter (id);
        // The host call expects a value from 0 to 1, so the plain one is converted first: 6 dB in
        // -12 to 12 becomes 0.75.
        p->setValueNotifyingHost (p->convertTo0to1 (plain));
    }
};

TEST_F (EqFixture, FlatSettingsGiveAFlatCurve)
{
    EqTree tree;
    EqCurveDisplay display (
        tree.state, [] { return 48000.0; }, nullptr);
    display.setSize (300, 120);
    display.tick();
    ASSERT_FALSE (display.getCurve().empty());
    for (float v : display.getCurve())
        EXPECT_EQ (v, 0.0f);

    tree.set ("masterEqMidDb", 6.0f);
    display.tick();
    const auto& curve = display.getCurve();
    const int n = (int) curve.size();
    // The axis is logarithmic from 20 Hz to 20 kHz, so 1 kHz lies at log (1000 / 20) / log (20000
    // / 20), about 0.566 of the width. With 201 points that is index 113.
    const int at1k = juce::roundToInt ((n - 1) * std::log (50.0) / std::log (1000.0));
    EXPECT_NEAR (curve[(size_t) at1k], 6.0f, 0.2f);
    EXPECT_NEAR (curve[0], 0.0f, 0.3f);
}

TEST_F (EqFixture, MagnitudeOfDegenerateFilterIsMinus200)
{
    // With all coefficients at 0 the logarithm would run to minus infinity, so the result is held
    // at -200. Default coefficients, by contrast, pass the signal unchanged at 0 dB.
    eq::Coefficients zero { 0.0, 0.0, 0.0, 0.0, 0.0 };
    EXPECT_EQ (eq::magnitudeDb (zero, 48000.0, 1000.0), -200.0);
    EXPECT_NEAR (eq::magnitudeDb ({}, 48000.0, 1000.0), 0.0, 1e-9);
}

TEST_F (EqFixture, FullScaleSineReadsAboutZeroDbAtOneKilohertz)
{
    EqTree tree;
    auto tap = std::make_unique<AudioTap>();
    EqCurveDisplay display (
        tree.state, [] { return 48000.0; }, tap.get());
    display.setAnalyseHidden (true);
    display.setSize (300, 120);
    double phase = 0.0;
    for (int i = 0; i < 16; ++i)
    {
        pushSine (*tap, 1000.0, 48000.0, 2048, phase);
        display.tick();
    }
    const auto& columns = display.getColumns();
    const int n = (int) columns.size();
    const int at1k = juce::roundToInt ((n - 1) * std::log (50.0) / std::log (1000.0));
    EXPECT_NEAR (columns[(size_t) at1k], 0.0f, 1.5f);
    EXPECT_LT (columns[10], -30.0f);
    const auto& bars = display.getBars();
    // This is (n + 2) / 6 rounded down, and at least 1: 300 columns would give 50 bars.
    ASSERT_EQ ((int) bars.size(), juce::jmax (1, (int) (n * 0.16666667f + 0.33333334f)));
    auto image = render (display);
    savePng (image, "displays_eq_curve.png");

    // Silence: the bars fall at once; a peak holds (at most 90 ticks since it
    // was last raised), then falls 0.6666667 dB per tick.
    const auto peaksBefore = display.getPeaks();
    const auto best = (size_t) (std::max_element (peaksBefore.begin(), peaksBefore.end()) - peaksBefore.begin());
    std::vector<float> silence (4096, 0.0f);
    int held = 0;
    // When the loop breaks, held is the number of silent ticks that left the peak alone; the tick
    // that broke it has already taken the first step down.
    for (; held < 100; ++held)
    {
        tap->push (silence.data(), nullptr, 4096);
        display.tick();
        if (display.getPeaks()[best] != peaksBefore[best])
            break;
    }
    // The tone ran for 16 ticks. A peak last raised on the first of them has used up 15 of its 90
    // ticks before the silence, which leaves 75.
    EXPECT_GE (held, 75);
    EXPECT_LE (held, 90);
    EXPECT_NEAR (display.getPeaks()[best], peaksBefore[best] - 0.6666667f, 1.0e-4f);
    tap->push (silence.data(), nullptr, 4096);
    display.tick();
    EXPECT_NEAR (display.getPeaks()[best], peaksBefore[best] - 2.0f * 0.6666667f, 1.0e-4f);
    EXPECT_LT (display.getBars()[best], peaksBefore[best] - 20.0f);
}

TEST_F (EqFixture, BandTableFollowsTheSampleRate)
{
    EqTree tree;
    for (double rate : { 44100.0, 96000.0 })
    {
        auto tap = std::make_unique<AudioTap>();
        EqCurveDisplay display (
            tree.state, [rate] { return rate; }, tap.get());
        display.setAnalyseHidden (true);
        display.setSize (200, 100);
        display.tick();
        const double top = display.bandCentre (display.bandCount() - 1);
        // The limit is just under half the rate, about 22039 Hz at 44100, or 28284 Hz when that is
        // lower, as at 96000. The last band but one must lie inside it, and the top band, raised
        // by 1/96 octave, must come up to it.
        EXPECT_LE (display.bandCentre (display.bandCount() - 2), std::min (rate * 0.499755859375, 28284.2713));
        EXPECT_GT (top * std::pow (2.0, 1.0 / 96.0), std::min (rate * 0.499755859375, 28284.2713) * 0.999);
    }
    // A plot 6 px wide: one bar.
    auto tap = std::make_unique<AudioTap>();
    // Six columns give (6 + 2) / 6, rounded down to 1.
    EqCurveDisplay narrow (
        tree.state, [] { return 48000.0; }, tap.get());
    narrow.setAnalyseHidden (true);
    narrow.setSize (12, 60);
    narrow.tick();
    EXPECT_EQ (narrow.getBars().size(), 1u);
}
} // namespace
