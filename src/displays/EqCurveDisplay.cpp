/*
 * Turns the samples of an audio tap into a smoothed spectrum and paints it as bars and as a line
 * with the EQ's response subtracted. A timer tick drives it: it rereads the EQ values, recomputes
 * the response when one changed, and then takes the samples through FFT bins, narrow bands and
 * pixel columns to bars with held peaks. paint only reads what the tick left behind. The band and
 * column tables depend on width and sample rate, so the tick rebuilds them after a change of
 * either and before it sums a spectrum.
 */
#include "displays/EqCurveDisplay.h"

#include "dsp/DspPrimitives.h"
#include "lookandfeel/Dim.h"
#include "lookandfeel/TextMeasure.h"
#include "panels/PanelDrawing.h"

#include <cmath>

namespace granular
{
namespace eq
{
// Evaluates numerator and denominator on the unit circle at the angle w. Both imaginary parts have
// their sign flipped, which the squares make irrelevant. n / d is a ratio of powers, hence 10 and
// not 20 times the logarithm. A NaN fails the comparison and ends at -200 as well.
double magnitudeDb (const Coefficients& c, double fs, double f) noexcept
{
    const double w = 2.0 * juce::MathConstants<double>::pi * f / fs;
    const double cw = std::cos (w), c2w = std::cos (2.0 * w), sw = std::sin (w), s2w = std::sin (2.0 * w);
    const double dRe = 1.0 + c.a1 * cw + c.a2 * c2w, dIm = c.a1 * sw + c.a2 * s2w;
    const double nRe = c.b0 + c.b1 * cw + c.b2 * c2w, nIm = c.b1 * sw + c.b2 * s2w;
    const double d = dRe * dRe + dIm * dIm, n = nRe * nRe + nIm * nIm;
    if (d > 1e-300 && n > 1e-300)
        return 10.0 * std::log10 (n / d);
    return -200.0;
}
} // namespace eq

namespace
{
const juce::Colour gridColour { 0xFFB2B6BE };
const juce::Colour inkColour { 0xFF24262C };
const juce::Colour greenColour { 0xFF6FBF7A };
const juce::Colour yellowColour { 0xFFD8C25A };
const juce::Colour redColour { 0xFFD8503F };
const juce::Colour greyColour { 0xFF8E949E };
// The lowest level a column, bar or peak can hold. It lies below the -72 dB bottom of the plot, so
// silence is drawn flat on the edge.
constexpr float floorDb = -80.0f;
} // namespace

// The rate function may be empty and the tap null: the tick then assumes 48 kHz or leaves the
// spectrum out. The curve computed here has no columns yet, because the component has no size
// before resized.
EqCurveDisplay::EqCurveDisplay (juce::AudioProcessorValueTreeState& state, std::function<double()> sampleRate,
                                AudioTap* spectrumTap)
    : parameters (state)
    , sampleRateFunction (std::move (sampleRate))
    , tap (spectrumTap)
    , fft (std::make_unique<Fft> (fftOrder))
    , scratch ((size_t) fftSize)
    , history ((size_t) fftSize, 0.0f)
    , fftBuffer ((size_t) (2 * fftSize), 0.0f)
    , smoothed ((size_t) numBins, 0.0f)
    , level ((size_t) numBins, -200.0f)
{
    initHannWindow (window);
    setInterceptsMouseClicks (false, false);
    computeCurve();
    startTimer (16);
}

EqCurveDisplay::~EqCurveDisplay() { stopTimer(); }

// A periodic Hann window, divided by the size and not by size - 1: entry 0 is 0, entry 2048 is 1
// and the sum is 2048, which the power scale in the tick counts on.
void EqCurveDisplay::initHannWindow (std::vector<float>& w)
{
    w.resize ((size_t) fftSize);
    for (int i = 0; i < fftSize; ++i)
        w[(size_t) i] = (float) (0.5 - 0.5 * std::cos (2.0 * juce::MathConstants<double>::pi * i / fftSize));
}

juce::Rectangle<float> EqCurveDisplay::getPlotArea() const
{
    auto r = getLocalBounds().toFloat().reduced (3.0f);
    r.setSize (juce::jmax (0.0f, r.getWidth()), juce::jmax (0.0f, r.getHeight()));
    // The label font's height is fixed; making the font every tick costs more
    // than the rest of the tick when nothing plays.
    static const float labelHeight = defaultLabelFont().getHeight();
    // Room for the frequency labels under the plot; the jmin keeps the height from going negative
    // when the component is lower than a label.
    r.removeFromBottom (juce::jmin (r.getHeight(), labelHeight + 2.0f));
    return r;
}

// Bands sit 96 to the octave from 14.14 Hz, half an octave under 20 Hz: band 48 is 20 Hz and band
// 96 is 28.28 Hz.
double EqCurveDisplay::bandCentre (int band) const noexcept { return 14.142135623730951 * std::pow (2.0, band / 96.0); }

void EqCurveDisplay::resized()
{
    const float w = getPlotArea().getWidth();
    // One column per pixel, started at the floor. Below one pixel there are none, and the tick
    // then stops before it touches the tap.
    columns.assign (w < 1.0f ? 0 : (size_t) juce::roundToInt (w), floorDb);
    std::fill (smoothed.begin(), smoothed.end(), 0.0f);
    computeCurve();
}

// Adds up the dB responses of the filters that are on, one sum per pixel column; adding decibels
// treats the filters as a chain.
void EqCurveDisplay::computeCurve()
{
    const float w = getPlotArea().getWidth();
    const int n = w < 1.0f ? 0 : juce::roundToInt (w);
    curve.assign ((size_t) n, 0.0f);
    curveColumns = n;
    const double sr = cachedRate;
    const auto highPass = fx::designHighPass (sr, juce::jmin (lowCut, 200.0f), 0.7071067811865476);
    const auto shelfLow = eq::lowShelf (sr, lowGain);
    // jlimit would let a NaN through, so it is replaced first.
    const double q = std::isnan (midQ) ? 0.8 : juce::jlimit (0.3, 5.0, (double) midQ);
    const auto peak = eq::peak (sr, midFrequency, midGain, q);
    const auto shelfHigh = eq::highShelf (sr, highGain);
    for (int i = 0; i < n; ++i)
    {
        // Even steps in log frequency from 20 Hz to 20 kHz: with 101 columns, i = 50 gives 632 Hz.
        // The jmax keeps a single column from dividing by 0.
        const double f = 20.0 * std::pow (1000.0, (double) i / juce::jmax (n - 1, 1));
        double db = 0.0;
        if (lowCut > 20.0f)
            db += eq::magnitudeDb (highPass, sr, f);
        if (lowGain != 0.0f)
            db += eq::magnitudeDb (shelfLow, sr, f);
        if (midGain != 0.0f)
            db += eq::magnitudeDb (peak, sr, f);
        if (highGain != 0.0f)
            db += eq::magnitudeDb (shelfHigh, sr, f);
        curve[(size_t) i] = (float) db;
    }
    repaint();
}

// Works out what depends only on rate and width, so that the tick needs no exp per weight. A band
// gets the FFT bin below it, the fraction towards the next bin and its width in bins. A column
// gets a run of bands, whose weights lie one run after the other in a shared array.
void EqCurveDisplay::rebuildTables()
{
    const double sr = cachedRate;
    const int j = (int) columns.size();
    // 0.499755859375 is 2047 / 4096, so the first limit is the frequency of bin 2047. At 48 kHz
    // top is 23988 Hz and k is 1030, which makes 1031 bands. At high rates the second limit stops
    // the count at 1054, well inside the scratch buffer.
    const double top = juce::jmin (sr * 0.499755859375, 28284.271247461904);
    const int k = (int) std::ceil (std::log2 (top / 14.142135623730951) * 96.0);
    const int bands = k >= 2 ? k + 1 : 2;
    const int lastBand = k >= 2 ? k : 1;
    bandBin.resize ((size_t) bands);
    bandFraction.resize ((size_t) bands);
    bandWidth.resize ((size_t) bands);
    for (int b = 0; b < bands; ++b)
    {
        const double ratio = std::pow (2.0, b / 96.0);
        // 57926.1875 is 14.1421 * 4096, so p is the band centre in bins, 1.207 for band 0 at 48
        // kHz. The upper limit truncates to bin 2046, which leaves a bin + 1 to interpolate
        // towards.
        const double p = juce::jlimit (1.0, 2046.999999, ratio * 57926.18751480197 / sr);
        bandBin[(size_t) b] = (int) p;
        bandFraction[(size_t) b] = (float) (p - (int) p);
        // The bins between half a band below the centre and half a band above it: about 0.62 at 1
        // kHz and a rate of 48 kHz.
        bandWidth[(size_t) b] = (float) (418.24438305021056 / sr * ratio);
    }
    columnWeightStart.assign ((size_t) j, 0);
    columnFirstBand.assign ((size_t) j, 0);
    columnBandCount.assign ((size_t) j, 0);
    tilt.assign ((size_t) j, 0.0f);
    weights.clear();
    for (int i = 0; i < j; ++i)
    {
        const double r = std::pow (1000.0, (double) i / juce::jmax (j - 1, 1));
        // 1.5 dB per octave around 1 kHz, where r is 50 and the tilt 0: about -8.5 dB at 20 Hz and
        // +6.5 dB at 20 kHz.
        tilt[(size_t) i] = (float) (1.5 * std::log2 (r * 0.02));
        // The column's own place in band numbers; 48 bands to each side are half an octave. At 1
        // kHz q is 589.8 and the run goes from 541 to 638. Both ends are clamped to the table, so
        // a column above the last band still gets one band.
        const double q = 96.0 * std::log2 (r * 1.4142135623730954);
        const int first = juce::jlimit (0, lastBand, (int) std::floor (q - 48.0));
        const int last = juce::jlimit (0, lastBand, (int) std::ceil (q + 48.0));
        columnWeightStart[(size_t) i] = (int) weights.size();
        columnFirstBand[(size_t) i] = first;
        columnBandCount[(size_t) i] = last - first + 1;
        for (int d = first; d <= last; ++d)
        {
            // A bell over the distance in octaves: 1 at the centre, 0.61 a sixth of an octave away
            // and 0.011 at the ends of the run, so little is lost by stopping there.
            const double l = std::log2 (bandCentre (d) / (20.0 * r));
            weights.push_back ((float) ((2.0 / 3.0) * std::exp (-18.0 * l * l) * bandWidth[(size_t) d]));
        }
    }
    tableColumns = j;
    tableRate = sr;
}

void EqCurveDisplay::timerCallback()
{
    auto read = [this] (const char* id, float fallback) { return reads (id, fallback); };
    const float values[6] { read ("masterEqLowDb", 0.0f),    read ("masterEqMidDb", 0.0f),
                            read ("masterEqMidHz", 1000.0f), read ("masterEqMidQ", 0.8f),
                            read ("masterEqHighDb", 0.0f),   read ("masterLowCutHz", 20.0f) };
    double rate = sampleRateFunction ? sampleRateFunction() : 48000.0;
    // Negated so that a NaN rate falls back too.
    if (! (rate > 1000.0))
        rate = 48000.0;
    const float w = getPlotArea().getWidth();
    const int n = w < 1.0f ? 0 : juce::roundToInt (w);
    // Done before the test for a hidden view, so the curve is already current when the view
    // appears.
    if (values[0] != lowGain || values[1] != midGain || values[2] != midFrequency || values[3] != midQ
        || values[4] != highGain || values[5] != lowCut || rate != cachedRate || n != curveColumns)
    {
        lowGain = values[0];
        midGain = values[1];
        midFrequency = values[2];
        midQ = values[3];
        highGain = values[4];
        lowCut = values[5];
        cachedRate = rate;
        computeCurve();
    }
    if (tap == nullptr || ! (isShowing() || analyseHidden) || columns.empty())
        return;

    // Drained until a read comes back short, so the history ends with the newest samples however
    // long the gap since the last tick. historyWrite is then the oldest sample, where the windowed
    // copy below starts.
    for (;;)
    {
        const int got = tap->pop (scratch.data(), fftSize);
        for (int i = 0; i < got; ++i)
        {
            history[(size_t) historyWrite] = scratch[(size_t) i];
            historyWrite = (historyWrite + 1) % fftSize;
        }
        if (got < fftSize)
            break;
    }
    std::fill (fftBuffer.begin(), fftBuffer.end(), 0.0f);
    for (int i = 0; i < fftSize; ++i)
        fftBuffer[(size_t) i] = history[(size_t) ((historyWrite + i) % fftSize)] * window[(size_t) i];
    fft->magnitudeSpectrum (fftBuffer.data(), true);

    if (tableColumns != (int) columns.size() || tableRate != cachedRate)
        rebuildTables();

    for (int k = 0; k < numBins; ++k)
    {
        const float m = fftBuffer[(size_t) k];
        // 1048576 is 1024 squared. An unscaled transform peaks at 1024 for a full-scale sine under
        // this window, half the window's sum, so such a sine reads 0 dB.
        const float p = m * m * (1.0f / 1048576.0f);
        auto& s = smoothed[(size_t) k];
        // Power rises by half the gap per tick but falls by about 5 percent, which is 0.24 dB a
        // tick once the input stops. The 1e-20 below keeps silence at -200 dB instead of minus
        // infinity.
        s += (p - s) * (s < p ? 0.5f : 0.05404053f);
        level[(size_t) k] = 10.0f * std::log10 (s + 1e-20f);
    }
    const int j = (int) columns.size();
    std::vector<float>& bandPower = scratch; // reused: at most fftSize bands
    const int bands = (int) bandBin.size();
    for (int b = 0; b < bands && b < fftSize; ++b)
    {
        const int bin = bandBin[(size_t) b];
        // Interpolated in dB and then turned back into power, because the columns add up powers.
        const float l =
            level[(size_t) bin] + (level[(size_t) bin + 1] - level[(size_t) bin]) * bandFraction[(size_t) b];
        bandPower[(size_t) b] = std::pow (10.0f, 0.1f * l);
    }
    for (int i = 0; i < j; ++i)
    {
        double sum = 0.0;
        const int start = columnWeightStart[(size_t) i];
        for (int d = 0; d < columnBandCount[(size_t) i]; ++d)
            sum += (double) weights[(size_t) (start + d)] * bandPower[(size_t) (columnFirstBand[(size_t) i] + d)];
        columns[(size_t) i] = juce::jmax ((float) (10.0 * std::log10 (1e-20 + sum)) + tilt[(size_t) i], floorDb);
    }

    // Bars are 4 pixels wide with gaps of 2, so this is (j + 2) / 6 rounded down: 300 columns give
    // 50 bars, which take 298 pixels.
    const int count = juce::jmax (1, (int) ((float) j * 0.16666667f + 0.33333334f));
    if ((int) bars.size() != count)
    {
        bars.assign ((size_t) count, floorDb);
        peaks.assign ((size_t) count, floorDb);
        holds.assign ((size_t) count, 0);
    }
    for (int i = 0; i < count; ++i)
    {
        // A bar shows the loudest of its columns and covers at least one: with 300 columns and 50
        // bars, bar 2 takes columns 12 to 17.
        const int from = (int) std::floor ((double) i * j / count);
        const int to = juce::jmax (from + 1, (int) std::floor ((double) (i + 1) * j / count));
        float value = floorDb;
        for (int c = juce::jmax (0, from); c < juce::jmin (to, j); ++c)
            value = juce::jmax (value, columns[(size_t) c]);
        bars[(size_t) i] = value;
        // A peak that is met or passed is held for 90 ticks, about 1.4 s, and then sinks 0.67 dB a
        // tick, though not below the bar.
        if (value >= peaks[(size_t) i])
        {
            peaks[(size_t) i] = value;
            holds[(size_t) i] = 90;
        }
        else if (holds[(size_t) i] > 0)
        {
            --holds[(size_t) i];
        }
        else
        {
            peaks[(size_t) i] = juce::jmax (value, peaks[(size_t) i] - 0.6666667f);
        }
    }
    repaint();
}

// 0 dB is the top edge, -72 dB the bottom and -36 dB the middle; levels outside that range stick
// to the nearer edge.
float EqCurveDisplay::yOf (float db, juce::Rectangle<float> plot) const noexcept
{
    return plot.getBottom() - juce::jlimit (0.0f, 1.0f, (db + 72.0f) / 72.0f) * plot.getHeight();
}

void EqCurveDisplay::paint (juce::Graphics& g)
{
    const auto tone = dim::findTone (this);
    auto col = [tone] (juce::Colour c, float alpha = 1.0f)
    { return dim::toneColour (tone, alpha >= 1.0f ? c : panel::withAlphaFactor (c, alpha)); };
    const float w = (float) getWidth(), h = (float) getHeight();
    {
        juce::ColourGradient gradient (juce::Colour (0xFFF1F2F4), 0.0f, 0.0f, juce::Colour (0xFFFBFBFC), 0.0f, h,
                                       false);
        g.setGradientFill (dim::toneGradient (tone, gradient));
        g.fillRoundedRectangle (getLocalBounds().toFloat(), 2.0f);
        g.setColour (col (juce::Colour (0xFF97999F)));
        g.drawRoundedRectangle ({ 0.5f, 0.5f, juce::jmax (w - 1.0f, 0.0f), juce::jmax (h - 1.0f, 0.0f) }, 2.0f, 1.0f);
    }
    const auto plot = getPlotArea();
    auto xOf = [&] (double f)
    { return plot.getX() + plot.getWidth() * (float) (std::log (f / 20.0) / std::log (1000.0)); };
    const double gridFrequencies[5] { 63.0, 250.0, 1000.0, 4000.0, 16000.0 };
    g.setColour (col (gridColour, 0.55f));
    for (double f : gridFrequencies)
        g.fillRect (juce::Rectangle<float> ((float) juce::roundToInt (xOf (f)), plot.getY(), 1.0f, plot.getHeight()));
    g.setColour (col (gridColour, 0.3f));
    for (float db : { -24.0f, -48.0f })
        g.fillRect (juce::Rectangle<float> (plot.getX(), yOf (db, plot), plot.getWidth(), 1.0f));

    const int count = (int) bars.size();
    if (! columns.empty() && count > 0 && plot.getWidth() > 2.0f && plot.getHeight() > 2.0f)
    {
        const float rowWidth = (float) (count * 6 - 2);
        const float left = plot.getX() + juce::jmax ((plot.getWidth() - rowWidth) / 2.0f, 0.0f);
        const float y6 = yOf (-6.0f, plot);
        for (int i = 0; i < count; ++i)
        {
            const float x = left + (float) (i * 6);
            const float yv = yOf (bars[(size_t) i], plot);
            // The colour changes at -6 dB. Screen y grows downward, so jmax ends the green at y6
            // when the bar is louder, and the yellow part takes over from there.
            const float greenTop = juce::jmax (yv, y6);
            if (plot.getBottom() > greenTop)
            {
                g.setColour (col (greenColour));
                g.fillRect (juce::Rectangle<float> (x, greenTop, 4.0f, plot.getBottom() - greenTop));
            }
            const float yellowTop = juce::jmax (yv, plot.getY());
            if (y6 > yellowTop)
            {
                g.setColour (col (yellowColour));
                g.fillRect (juce::Rectangle<float> (x, yellowTop, 4.0f, y6 - yellowTop));
            }
            if (peaks[(size_t) i] > -72.0f)
            {
                const float yp = yOf (peaks[(size_t) i], plot);
                // Red needs a peak of 0 dB or more, since that is where yOf reaches the top edge.
                const auto c = yp <= plot.getY() ? redColour : (yp <= y6 ? yellowColour : greenColour);
                g.setColour (col (c, 0.6f));
                g.fillRect (juce::Rectangle<float> (x, yp - 1.0f, 4.0f, 1.0f));
            }
        }
    }

    if (! columns.empty())
    {
        juce::Path line;
        const int j = (int) columns.size();
        for (int i = 0; i < j; ++i)
        {
            float v = columns[(size_t) i];
            if (curve.size() > 1)
            {
                const int c = juce::jlimit (0, (int) curve.size() - 1,
                                            juce::roundToInt ((double) (curve.size() - 1) * i / juce::jmax (j - 1, 1)));
                // Columns at the floor stay there. Without the test, a 12 dB cut would lift a
                // silent column from -80 to -68 dB and draw a line where there is no sound.
                v = v > -79.0f ? juce::jmax (v - curve[(size_t) c], floorDb) : floorDb;
            }
            else if (! (v > -79.0f))
            {
                v = floorDb;
            }
            const juce::Point<float> p (plot.getX() + (float) i, yOf (v, plot));
            if (i == 0)
                line.startNewSubPath (p);
            else
                line.lineTo (p);
        }
        juce::Path dashed;
        const float dashes[2] { 3.0f, 2.5f };
        // The dashes come back as an outline, so they are filled and not stroked again.
        juce::PathStrokeType (1.0f).createDashedStroke (dashed, line, dashes, 2);
        g.setColour (col (greyColour, 0.95f));
        g.fillPath (dashed);
    }

    g.setColour (col (greyColour, 0.35f));
    g.fillRect (juce::Rectangle<float> (xOf (midFrequency), plot.getY(), 1.0f, plot.getHeight()));

    const auto font = defaultLabelFont();
    g.setFont (font);
    const char* const names[5] { "63", "250", "1k", "4k", "16k" };
    for (int i = 0; i < 5; ++i)
    {
        const float bw = measureTextWidth (font, names[i]) + 2.0f;
        // Centred on its grid line but pushed inside the plot; the inner jmax keeps the limits in
        // order when a label is wider than the plot.
        const float x = juce::jlimit (plot.getX(), juce::jmax (plot.getX(), plot.getRight() - bw),
                                      xOf (gridFrequencies[i]) - bw / 2.0f);
        g.setColour (col (inkColour));
        g.drawText (names[i], juce::Rectangle<float> (x, plot.getBottom() + 1.0f, bw, font.getHeight() + 1.0f),
                    juce::Justification::centred, false);
    }
    for (int db : { 0, -24, -48, -72 })
    {
        const juce::String text (db);
        const float bw = measureTextWidth (font, text) + 4.0f;
        const float y = yOf ((float) db, plot);
        // The 0 dB label hangs under its line and the others stand on theirs, which keeps the
        // first and the last inside the plot.
        const float top = db == 0 ? y + 1.0f : y - 1.0f - font.getHeight();
        const juce::Rectangle<float> box (plot.getRight() - 1.0f - bw, top, bw, font.getHeight());
        g.setColour (col (juce::Colour (0xFFF1F2F4), 0.85f));
        g.fillRoundedRectangle (box, 1.5f);
        g.setColour (col (inkColour));
        g.drawText (text, box, juce::Justification::centred, false);
    }
}
} // namespace granular
