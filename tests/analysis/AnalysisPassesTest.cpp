/*
 * Checks the sample analysis passes on generated sound, from rate conversion through onset
 * detection and per-onset measures to marker choice and the repeating step grid. Most sounds are
 * drum hits mixed into silence at known times, so expected sample positions follow from seconds
 * times rate. The later passes are fed hand-written onset lists instead of detected ones, so a
 * change in detection does not spread into their results. Classes, strengths, purities and lengths
 * are parallel vectors with one entry per onset, and class 0 is the kick, 1 the snare and 2 the
 * hat. The last test pins the whole grid output as text.
 */
#include "analysis/AnalysisPasses.h"
#include "SyntheticDrums.h"
#include "engine/GranularEngine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iomanip>
#include <limits>
#include <memory>
#include <sstream>
#include <string>

using namespace granular;
using analysis_test::addHit;
using analysis_test::Hit;
using analysis_test::silence;

namespace
{
// Every channel gets the same samples, and the phase is zero at sample 0, so a test can work out
// the expected value at any output index from the time alone.
juce::AudioBuffer<float> sineBuffer (int channels, int length, double freq, double fs, float dc = 0.0f)
{
    juce::AudioBuffer<float> b (channels, length);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < length; ++i)
            b.setSample (c, i,
                         dc + static_cast<float> (std::sin (2.0 * juce::MathConstants<double>::pi * freq * i / fs)));
    return b;
}
} // namespace

// Rate conversion must keep level, length and timing in both the exact and the interpolated phase
// modes. The tone is compared sample by sample with an ideal sine at the new rate, so a delay or a
// drift in the read position fails even when the level is right.
TEST (AnalysisResampler, LengthsDcAndTonesAcrossPhaseModes)
{
    struct Case
    {
        // Rates in Hz. They are doubles because 44100.5 is one of the cases.
        double from, to;
    };
    // exact 160 phases, exact 147 phases (70 taps), interpolated (fractional), interpolated (L > 4096)
    const Case cases[] = { { 44100.0, 48000.0 }, { 48000.0, 44100.0 }, { 44100.5, 48000.0 }, { 44100.0, 48001.0 } };
    for (const auto& c : cases)
    {
        const int v = 3000;
        juce::AudioBuffer<float> dc (2, v);
        // The two channels hold different constants, so swapped or mixed channels would show.
        for (int ch = 0; ch < 2; ++ch)
            juce::FloatVectorOperations::fill (dc.getWritePointer (ch), ch == 0 ? 0.5f : -0.25f, v);
        const auto out = resampleForAnalysis (dc, c.from, c.to);
        ASSERT_EQ (out.getNumChannels(), 2);
        // The last output may not lie past the last input sample. For 44100 to 48000, 2999 * 48000
        // / 44100 = 3264.2, so indices 0 to 3264 exist and the length is 3265.
        ASSERT_EQ (out.getNumSamples(), static_cast<int> (std::floor ((v - 1) * c.to / c.from)) + 1) << c.from;
        for (int i = 0; i < out.getNumSamples(); ++i) // unit gain at DC, edges included
        {
            ASSERT_NEAR (out.getSample (0, i), 0.5f, 2e-5f) << c.from << " at " << i;
            ASSERT_NEAR (out.getSample (1, i), -0.25f, 2e-5f) << c.from << " at " << i;
        }

        const auto tone = resampleForAnalysis (sineBuffer (1, v, 1000.0, c.from), c.from, c.to);
        // The tone starts and stops abruptly, so outputs near the ends have no full set of tone
        // samples around them. 100 samples are left out on each side.
        for (int i = 100; i < tone.getNumSamples() - 100; ++i)
            ASSERT_NEAR (tone.getSample (0, i), std::sin (2.0 * juce::MathConstants<double>::pi * 1000.0 * i / c.to),
                         2e-3)
                << c.from << " -> " << c.to << " at " << i;
    }
}

// Where an output falls exactly on an input sample, the filter must hand that sample through.
// Noise makes this strict: any smoothing or shift by one sample would change the values far more
// than the tolerance.
TEST (AnalysisResampler, ExactModeHitsInputSamplesOnPhaseZero)
{
    juce::AudioBuffer<float> noise (1, 4000);
    analysis_test::Noise n;
    for (int i = 0; i < 4000; ++i)
        noise.setSample (0, i, n.next());
    // 44.1 -> 48 kHz: g = 300, L = 160, M = 147: output 160k sits on input 147k
    const auto out = resampleForAnalysis (noise, 44100.0, 48000.0);
    // k runs from 1 to 26: 26 * 147 = 3822 is below 3960, while 27 * 147 = 3969 is not. This keeps
    // the compared samples at least 40 away from both ends.
    for (int k = 1; k * 147 < 4000 - 40; ++k)
        EXPECT_NEAR (out.getSample (0, 160 * k), noise.getSample (0, 147 * k), 1e-5f) << k;

    // equal whole rates: one phase, the output is the input up to rounding
    const auto same = resampleForAnalysis (noise, 48000.0, 48000.0);
    ASSERT_EQ (same.getNumSamples(), 4000);
    for (int i = 0; i < 4000; ++i)
        ASSERT_NEAR (same.getSample (0, i), noise.getSample (0, i), 1e-5f);
}

// Input that cannot be converted comes back with its size and samples unchanged: a single sample,
// no channels, or a rate that is zero or negative.
TEST (AnalysisResampler, DegenerateInputsComeBackAsCopies)
{
    juce::AudioBuffer<float> one (2, 1);
    one.setSample (0, 0, 0.3f);
    one.setSample (1, 0, -0.7f);
    juce::AudioBuffer<float> none (0, 16);
    const auto tone = sineBuffer (1, 64, 1000.0, 44100.0);
    struct Case
    {
        // Points at a buffer owned by the test body, which outlives the loop over the cases.
        const juce::AudioBuffer<float>* in;
        double from, to;
    };
    for (const auto& c : { Case { &one, 44100.0, 48000.0 }, Case { &none, 44100.0, 48000.0 },
                           Case { &tone, 0.0, 48000.0 }, Case { &tone, 44100.0, -1.0 } })
    {
        const auto out = resampleForAnalysis (*c.in, c.from, c.to);
        ASSERT_EQ (out.getNumChannels(), c.in->getNumChannels());
        ASSERT_EQ (out.getNumSamples(), c.in->getNumSamples());
        // The comparison is exact because a copy involves no filtering. With no channels this loop
        // does not run, and the two size checks above are the whole test.
        for (int ch = 0; ch < out.getNumChannels(); ++ch)
            for (int i = 0; i < out.getNumSamples(); ++i)
                EXPECT_EQ (out.getSample (ch, i), c.in->getSample (ch, i));
    }
}

TEST (AnalysisResampler, DecimateByTwoLengthsDcAndBand)
{
    // The length is half the input rounded down, but never below one sample: 9 gives 4, and 1
    // still gives 1.
    for (auto [n, expected] : { std::pair { 9, 4 }, { 1, 1 }, { 8, 4 }, { 2, 1 } })
    {
        juce::AudioBuffer<float> dc (1, n);
        juce::FloatVectorOperations::fill (dc.getWritePointer (0), 0.75f, n);
        const auto out = decimateByTwo (dc);
        ASSERT_EQ (out.getNumSamples(), expected) << n;
        for (int i = 0; i < expected; ++i)
            EXPECT_NEAR (out.getSample (0, i), 0.75f, 1e-6f) << n;
    }

    // a tone at 0.1 of the input rate passes, one at 0.4 is stopped
    auto rms = [] (const juce::AudioBuffer<float>& b) { return b.getRMSLevel (0, 40, b.getNumSamples() - 80); };
    // At 48 kHz the tones are 4800 and 19200 Hz, and the output runs at 24 kHz. Without the
    // low-pass, 19200 Hz would fold to 24000 - 19200 = 4800 Hz and come out looking just like the
    // passed tone.
    const auto pass = decimateByTwo (sineBuffer (1, 2000, 0.1 * 48000.0, 48000.0));
    const auto stop = decimateByTwo (sineBuffer (1, 2000, 0.4 * 48000.0, 48000.0));
    // A sine of amplitude 1 has an RMS of 0.707. The limit of 0.003 for the stopped tone is about
    // 47 dB below that. The level is taken without the first and last 40 output samples, where the
    // tone is cut off.
    EXPECT_NEAR (rms (pass), std::sqrt (0.5f), 0.02f);
    EXPECT_LT (rms (stop), 0.003f);
}

TEST (SampleOnsets, ShortOrSilentSamplesHaveNone)
{
    // Filled beforehand, so the test also shows that the call empties the vector instead of
    // appending to it or leaving it alone.
    std::vector<int32_t> onsets { 1, 2, 3 };
    auto shortOne = silence (1, 44100.0, 0.0);
    // Sets the size in samples rather than seconds, to get exactly 2047. setSize does not zero the
    // new space by default, so the clear that follows is needed before a hit is mixed in.
    shortOne.setSize (1, 2047);
    shortOne.clear();
    addHit (shortOne, 44100.0, 0.01, Hit::kick);
    detectSampleOnsets (shortOne, 44100.0, onsets);
    EXPECT_TRUE (onsets.empty());

    auto quiet = silence (2, 44100.0, 0.0);
    quiet.setSize (2, 2048);
    quiet.clear();
    detectSampleOnsets (quiet, 44100.0, onsets);
    EXPECT_TRUE (onsets.empty());
}

// Runs the same six hits at three sample rates. The allowed error is given in time, so it grows
// with the rate: at 44.1 kHz an onset may lie 44 samples after the start of its hit or 176 before
// it, at 96 kHz 96 after or 384 before.
TEST (SampleOnsets, FindsEachHitNearItsStart)
{
    const double times[] = { 0.1, 0.4, 0.7, 1.0, 1.3, 1.6 };
    const Hit kinds[] = { Hit::kick, Hit::hat, Hit::snare, Hit::kick, Hit::hat, Hit::snare };
    for (double fs : { 44100.0, 48000.0, 96000.0 })
    {
        auto b = silence (2, fs, 2.0);
        for (int k = 0; k < 6; ++k)
            addHit (b, fs, times[k], kinds[k]);
        std::vector<int32_t> onsets;
        detectSampleOnsets (b, fs, onsets);
        ASSERT_EQ (onsets.size(), 6u) << fs;
        for (int k = 0; k < 6; ++k)
        {
            const double start = times[k] * fs;
            // refined to where the envelope rises, a little before the sound
            EXPECT_LE (onsets[static_cast<size_t> (k)], start + std::lround (0.001 * fs)) << fs << " hit " << k;
            EXPECT_GE (onsets[static_cast<size_t> (k)], start - std::lround (0.004 * fs)) << fs << " hit " << k;
            // Onsets must rise strictly, with no duplicates.
            if (k > 0)
                EXPECT_GT (onsets[static_cast<size_t> (k)], onsets[static_cast<size_t> (k - 1)]);
        }
    }
}

// Collects the special cases of detection: one onset alone, channels that cancel, a hit just
// before the loop point, and a missing sample rate.
TEST (SampleOnsets, SingleHitCancellingChannelsLoopSeamAndRateZero)
{
    const double fs = 44100.0;
    std::vector<int32_t> onsets;

    auto single = silence (1, fs, 1.0);
    addHit (single, fs, 0.3, Hit::kick);
    detectSampleOnsets (single, fs, onsets);
    EXPECT_TRUE (onsets.empty()) << "a lone onset is dropped";

    // exact opposites: the mono mix is silent, channel 0 alone is analysed
    auto opposite = silence (2, fs, 1.5);
    for (double t : { 0.2, 0.6, 1.0 })
        addHit (opposite, fs, t, Hit::snare);
    // Overwrites channel 1 with the negated channel 0, so the two sum to exactly zero at every
    // sample.
    juce::FloatVectorOperations::negate (opposite.getWritePointer (1), opposite.getReadPointer (0),
                                         opposite.getNumSamples());
    detectSampleOnsets (opposite, fs, onsets);
    EXPECT_EQ (onsets.size(), 3u);

    // a loop starting on a hit and ending with one within 20 ms of its end
    auto loop = silence (1, fs, 1.2);
    for (double t : { 0.0, 0.4, 0.8 })
        addHit (loop, fs, t, Hit::kick);
    addHit (loop, fs, 1.2 - 0.012, Hit::hat);
    detectSampleOnsets (loop, fs, onsets);
    // Four hits go in and three onsets come out. 882 samples are 20 ms at 44.1 kHz, so the last
    // two checks show that the hit at the start was kept and the hat 12 ms before the end was the
    // one dropped.
    ASSERT_EQ (onsets.size(), 3u);
    EXPECT_LT (onsets.front(), 882);
    EXPECT_LT (onsets.back(), loop.getNumSamples() - 882);

    std::vector<int32_t> atZero, at44;
    // A rate of 0 must behave as 44100 does. The buffer with cancelling channels is used again
    // because it is known to give three onsets, so the comparison is not between two empty lists.
    detectSampleOnsets (opposite, 0.0, atZero);
    detectSampleOnsets (opposite, 44100.0, at44);
    EXPECT_EQ (atZero, at44);
}

TEST (SampleOnsets, LowSampleRateStaysFinite)
{
    // at 1 kHz the 600 Hz high-pass corner lies above Nyquist and must be held below it
    const double fs = 1000.0;
    auto b = silence (1, fs, 4.0);
    for (double t : { 0.5, 1.5, 2.5 })
        addHit (b, fs, t, Hit::thump);
    std::vector<int32_t> onsets;
    detectSampleOnsets (b, fs, onsets);
    for (int32_t o : onsets)
    {
        EXPECT_GE (o, 0);
        EXPECT_LT (o, b.getNumSamples());
    }
    // Without this lower bound the range checks above would pass on an empty list. One of the
    // three hits may be missed at this rate.
    EXPECT_GE (onsets.size(), 2u);
}

// Levels are relative to the loudest onset. A hit at a tenth of the amplitude reads 0.5, not 0.1,
// so the scale follows decibels rather than amplitude.
TEST (OnsetSpectra, LevelsBrightnessAndSilence)
{
    const double fs = 44100.0;
    auto b = silence (1, fs, 1.0);
    addHit (b, fs, 0.1, Hit::thump, 0.8f);
    addHit (b, fs, 0.4, Hit::thump, 0.08f); // 20 dB below
    addHit (b, fs, 0.7, Hit::hat, 0.2f);
    // The hit times 0.1, 0.4 and 0.7 s in samples at 44.1 kHz.
    const std::vector<int32_t> onsets { 4410, 17640, 30870 };
    std::vector<float> levels, brightness;
    measureSpectrum (b, fs, onsets, levels, brightness);
    ASSERT_EQ (levels.size(), 3u);
    EXPECT_FLOAT_EQ (levels[0], 1.0f);
    EXPECT_NEAR (levels[1], 0.5f, 0.01f);
    EXPECT_LT (brightness[0], 0.15f); // a 100 Hz centroid
    EXPECT_GT (brightness[2], 0.6f);

    auto quiet = silence (1, fs, 1.0);
    measureSpectrum (quiet, fs, onsets, levels, brightness);
    // Silence still gives one zero per onset, so the results stay parallel to the onset list. A
    // rate of 0 below empties them instead.
    EXPECT_EQ (levels, std::vector<float> (3, 0.0f));
    EXPECT_EQ (brightness, std::vector<float> (3, 0.0f));

    measureSpectrum (b, 0.0, onsets, levels, brightness);
    EXPECT_TRUE (levels.empty());
}

// Each onset gets the class of the band that rises there, with a strength; purity then measures
// how far the sound keeps to that band.
TEST (OnsetSpectra, ClassesStrengthsAndPurity)
{
    const double fs = 44100.0;
    auto b = silence (1, fs, 1.5);
    addHit (b, fs, 0.1, Hit::thump);
    addHit (b, fs, 0.5, Hit::snare);
    addHit (b, fs, 0.9, Hit::hat);
    addHit (b, fs, 1.2, Hit::hat, 0.05f);
    // Marker 1 (0.3 s) lies in silence between two hits. Markers 4 and 5 lie 5 samples apart at
    // the faint hat, which leaves marker 4 almost nothing to measure before the next one begins.
    const std::vector<int32_t> onsets { 4410, 13230, 22050, 39690, 52920, 52925 };
    std::vector<uint8_t> classes;
    std::vector<float> strengths, purities;
    classifyOnsetBands (b, fs, onsets, classes, strengths);
    ASSERT_EQ (classes.size(), 6u);
    EXPECT_EQ (classes[0], 0);
    EXPECT_GT (strengths[0], 30.0f);
    EXPECT_LE (strengths[0], 60.0f);
    EXPECT_EQ (classes[1], 0) << "silence: no band rises, the tie goes to the lowest";
    EXPECT_EQ (strengths[1], 0.0f);
    EXPECT_EQ (classes[2], 1);
    EXPECT_EQ (classes[3], 2);

    // Takes the classes found by the call above, one per onset. With two classes for six onsets,
    // as tried below, the result is empty rather than partly filled.
    measureBandPurity (b, fs, onsets, classes, purities);
    ASSERT_EQ (purities.size(), 6u);
    EXPECT_GT (purities[0], 0.9f);
    EXPECT_GT (purities[3], 0.5f);
    EXPECT_EQ (purities[4], 0.0f) << "the next marker lies 5 samples on";

    const std::vector<uint8_t> shortClasses { 0, 1 };
    measureBandPurity (b, fs, onsets, shortClasses, purities);
    EXPECT_TRUE (purities.empty());
}

// A marker's length is how long its sound lasts in the band of its class, at most up to the next
// marker and at least 10 ms.
TEST (MarkerMeasures, LengthsFollowTheDecayInTheMarkersBand)
{
    const double fs = 44100.0;
    auto b = silence (1, fs, 2.0);
    addHit (b, fs, 0.2, Hit::thump);
    addHit (b, fs, 1.0, Hit::thump);
    // Marker 1 starts with the second thump, but marker 2 follows only 100 samples (2.3 ms) later,
    // so marker 1 gets the minimum of 441 samples. Marker 2 has the rest of the buffer to itself.
    const std::vector<int32_t> onsets { 8820, 44100, 44200 };
    std::vector<int32_t> lengths;

    measureMarkerLengths (b, fs, onsets, { 0, 2, 0 }, lengths);
    ASSERT_EQ (lengths.size(), 3u);
    // the thump decays by 30 dB after about 0.15 * ln(31.6) / 5 = 104 ms
    EXPECT_GT (lengths[0], static_cast<int> (0.08 * fs));
    EXPECT_LT (lengths[0], static_cast<int> (0.14 * fs));
    EXPECT_EQ (lengths[1], 441) << "a stretch shorter than 10 ms gets the minimum";
    const int asKick = lengths[2];

    // a kick-band sound measured as a hat comes out short
    std::vector<int32_t> asHat;
    // Only the class of marker 2 changes from 0 to 2; sound and position stay the same. The
    // shorter result therefore comes from the band alone.
    measureMarkerLengths (b, fs, onsets, { 0, 2, 2 }, asHat);
    EXPECT_LT (asHat[2], asKick);

    // classes of another length: the raw channels decide
    std::vector<int32_t> raw;
    measureMarkerLengths (b, fs, onsets, { 0 }, raw);
    ASSERT_EQ (raw.size(), 3u);
    // Within 30 ms, or 1323 samples: the thump is the only sound there, so the raw channels should
    // decay much as its own band does.
    EXPECT_NEAR (raw[0], lengths[0], 0.03 * fs);
}

// The peak is taken from the mean of the channels, over the part of the segment that lies inside
// the buffer.
TEST (MarkerMeasures, SegmentPeakClipsToTheBuffer)
{
    juce::AudioBuffer<float> b (2, 40);
    for (int i = 0; i < 40; ++i)
    {
        // The mean is (0.01 - 0.03) * i / 2 = -0.01 * i. The peak of a single channel would be up
        // to three times as large, so the two readings cannot be confused.
        b.setSample (0, i, 0.01f * static_cast<float> (i));
        b.setSample (1, i, -0.03f * static_cast<float> (i));
    }
    // Cutting off the part before sample 0 must also shorten the segment. Keeping all 20 samples
    // from 0 on would reach sample 19 and read 0.19.
    EXPECT_FLOAT_EQ (segmentPeak (b, -10, 20), 0.09f); // samples 0..9, |mean| = 0.01 * i
    EXPECT_FLOAT_EQ (segmentPeak (b, 50, 10), 0.0f);
    EXPECT_FLOAT_EQ (segmentPeak (b, 30, 100), 0.39f);
    juce::AudioBuffer<float> empty (0, 10);
    EXPECT_FLOAT_EQ (segmentPeak (empty, 0, 10), 0.0f);
}

// Frames follow each other without overlap, quiet ones are gated out, and the rest are sorted from
// soft to loud with a gain for each.
TEST (MarkerMeasures, LoudnessFramesGateOrderAndGain)
{
    const double fs = 8000.0;
    std::vector<int32_t> starts;
    std::vector<float> gains;
    int32_t hop = 0;

    auto tiny = silence (1, fs, 0.03);
    // 0.05 s at 8 kHz is a hop of 400, longer than the 240 samples of the buffer. One frame at 0
    // is still returned.
    measureLoudnessCurves (tiny, fs, 0.05, starts, hop, gains);
    EXPECT_EQ (hop, 400);
    ASSERT_EQ (starts.size(), 1u);
    EXPECT_EQ (starts[0], 0);

    // silent but for one loud second with a quieter and a louder half
    auto b = silence (1, fs, 4.0);
    float cycle[20]; // 400 Hz: every 800-sample frame holds the same samples
    for (int i = 0; i < 20; ++i)
        cycle[i] = static_cast<float> (std::sin (2.0 * juce::MathConstants<double>::pi * i / 20.0));
    for (int i = 8000; i < 16000; ++i)
        b.setSample (0, i, (i < 12000 ? 0.05f : 0.5f) * cycle[i % 20]);
    measureLoudnessCurves (b, fs, 0.1, starts, hop, gains);
    EXPECT_EQ (hop, 800);
    // The loud second holds 8000 / 800 = 10 frames.
    ASSERT_EQ (starts.size(), 10u); // only frames of the loud second pass the gate
    // Frames of one half are equally loud, so their order shows that ties keep time order: 8000,
    // 8800 and so on to 11200, then 12000 to 15200.
    for (size_t k = 0; k < 5; ++k) // the quiet half first, equal frames in time order
    {
        EXPECT_EQ (starts[k], static_cast<int32_t> (8000 + 800 * k));
        EXPECT_EQ (starts[k + 5], static_cast<int32_t> (12000 + 800 * k));
    }
    // Gains lift the soft frames and lower the loud ones, and the lift is limited to 4.
    EXPECT_GT (gains[0], 1.0f);
    EXPECT_LT (gains[9], 1.0f);
    EXPECT_LE (gains[0], 4.0f);

    juce::AudioBuffer<float> none (0, 100);
    measureLoudnessCurves (none, fs, 0.2, starts, hop, gains);
    // The hop is set from the rate and frame time even when there is no channel to measure.
    EXPECT_EQ (hop, 1600);
    EXPECT_TRUE (starts.empty());
}

// The result has one slot per class holding an index into the marker lists, or -1 when the class
// has no usable marker. Purity decides between markers only when they are strong enough.
TEST (MarkerChoice, StrongestPerClassPrefersPureMarkers)
{
    int32_t out[3];
    // With no purities given, strength alone decides: marker 1 beats marker 2 by 5 to 4. No marker
    // has class 1, so that slot stays -1.
    findStrongestMarkerPerClass ({ 0, 2, 2 }, { 10.0f, 5.0f, 4.0f }, {}, out);
    EXPECT_EQ (out[0], 0);
    EXPECT_EQ (out[1], -1);
    EXPECT_EQ (out[2], 1);

    findStrongestMarkerPerClass ({ 2, 2 }, { 10.0f, 10.0f }, { 0.9f, 0.85f }, out);
    EXPECT_EQ (out[2], 0) << "equal strength: the earlier pure hat";
    findStrongestMarkerPerClass ({ 2, 2 }, { 20.0f, 8.0f }, { 0.7f, 0.85f }, out);
    EXPECT_EQ (out[2], 1) << "the pure hat wins over a stronger impure one";
    findStrongestMarkerPerClass ({ 1, 1 }, { 5.0f, 4.0f }, { 0.1f, 0.99f }, out);
    EXPECT_EQ (out[1], 0) << "below strength 6 the first pass decides";
    findStrongestMarkerPerClass ({ 1, 1 }, { 7.0f, 9.0f }, { 0.5f, 0.4f }, out);
    EXPECT_EQ (out[1], 0) << "no pure marker: the purest";
    // Class 1 does occur here, but its strength is missing, and the answer is -1 rather than a
    // guess.
    findStrongestMarkerPerClass ({ 1 }, {}, {}, out);
    EXPECT_EQ (out[1], -1);

    // Marker 2 is the longest at 900 but is not a hat, so the hat with length 300 wins. In the
    // next case the shorter hat wins because it is much purer, 0.9 against 0.6.
    EXPECT_EQ (chooseLongestHatMarker ({ 2, 2, 1 }, { 4.0f, 3.0f, 9.0f }, { 0.5f, 0.6f, 1.0f }, { 100, 300, 900 }), 1);
    EXPECT_EQ (chooseLongestHatMarker ({ 2, 2 }, { 4.0f, 3.0f }, { 0.9f, 0.6f }, { 100, 300 }), 0);
    EXPECT_EQ (chooseLongestHatMarker ({ 2, 2 }, { 4.0f, 3.0f }, { 0.5f, 0.6f }, { 300, 300 }), 0);
    EXPECT_EQ (chooseLongestHatMarker ({ 2 }, { 4.0f }, {}, {}), -1);
}

// Marker 2 is weaker and less pure than the other snare, marker 0, yet it is chosen: it has a low
// thump under it and lasts longer.
TEST (MarkerChoice, MainMarkerIsTheSnareWithALowBody)
{
    const double fs = 44100.0;
    auto b = silence (1, fs, 2.0);
    addHit (b, fs, 0.1, Hit::snare);
    addHit (b, fs, 0.5, Hit::hat);
    addHit (b, fs, 0.9, Hit::snare);
    addHit (b, fs, 0.9, Hit::thump, 1.0f); // a snare with a strong body
    addHit (b, fs, 1.3, Hit::hat);
    const std::vector<int32_t> onsets { 4410, 22050, 39690, 57330 };
    const std::vector<uint8_t> classes { 1, 2, 1, 2 };
    const std::vector<float> strengths { 30.0f, 30.0f, 20.0f, 30.0f };
    const std::vector<float> purities { 0.5f, 0.9f, 0.3f, 0.9f };
    const std::vector<int32_t> lengths { 4000, 1500, 5000, 1500 };
    EXPECT_EQ (chooseMainMarker (b, fs, onsets, classes, strengths, purities, lengths), 2);

    // a detected kick means no main marker
    EXPECT_EQ (chooseMainMarker (b, fs, onsets, { 0, 2, 1, 2 }, strengths, purities, lengths), -1);
    // re-classing marker 2 would change the chosen snare: with no other candidate it still wins
    EXPECT_EQ (chooseMainMarker (b, fs, onsets, classes, { 10.0f, 30.0f, 20.0f, 30.0f }, purities, lengths), 2);
    EXPECT_EQ (chooseMainMarker (b, fs, {}, {}, {}, {}, {}), -1);
}

// Hits that repeat are folded into one cycle, which is divided into equal steps. At 1 kHz one
// sample is one millisecond, so positions read directly as times.
TEST (MarkerSteps, GridFromRegularHits)
{
    const double fs = 1000.0; // positions only: a low rate keeps the fixture small
    auto strongList = [] (size_t n) { return std::vector<float> (n, 10.0f); };
    auto pattern = std::make_unique<core::StepPattern>();

    // eight hits 0.5 s apart in 4 s: the cycle is 1 s, only steps 0 and 4 fill
    std::vector<int32_t> onsets;
    for (int k = 0; k < 8; ++k)
        onsets.push_back (500 * k);
    buildMarkerSteps (onsets, std::vector<uint8_t> (8, 0), strongList (8), fs, 4000, *pattern);
    EXPECT_EQ (pattern->stepCount, 0);
    // -1 marks an unfilled step, since 0 is a valid onset index.
    EXPECT_EQ (pattern->markerRef[0], -1);

    // a further hit 0.25 s after each: steps 0, 2, 4 and 6 of 8
    std::vector<int32_t> both;
    std::vector<uint8_t> classes;
    for (int k = 0; k < 8; ++k)
    {
        // The main and the extra hit are added in turn, which keeps the onsets in ascending order
        // and puts the first extra hit at index 1.
        both.push_back (500 * k);
        classes.push_back (0);
        both.push_back (500 * k + 250);
        classes.push_back (2);
    }
    buildMarkerSteps (both, classes, strongList (16), fs, 4000, *pattern);
    ASSERT_EQ (pattern->stepCount, 8);
    // The 1000 ms cycle in 8 steps gives 125 ms each. Onset 1 at 250 ms falls on step 250 / 125 =
    // 2 and brings its class along as the role.
    EXPECT_DOUBLE_EQ (pattern->totalLength, 1000.0);
    EXPECT_DOUBLE_EQ (pattern->stepLength, 125.0);
    EXPECT_EQ (pattern->markerRef[0], 0);
    EXPECT_EQ (pattern->markerRef[2], 1);
    EXPECT_EQ (pattern->role[2], 2);
    EXPECT_DOUBLE_EQ (pattern->startTime[2], 250.0);
    EXPECT_EQ (pattern->markerRef[1], -1);
    EXPECT_GE (pattern->level, 0.3f);

    // five strong markers, or a sample shorter than 0.8 s: empty
    std::vector<float> fiveStrong = strongList (16);
    // The sixteen onsets stay as they were and only their strengths drop to 0, so the refusal
    // comes from having too few strong markers.
    for (size_t k = 5; k < 16; ++k)
        fiveStrong[k] = 0.0f;
    buildMarkerSteps (both, classes, fiveStrong, fs, 4000, *pattern);
    EXPECT_EQ (pattern->stepCount, 0);
    std::vector<int32_t> dense;
    for (int k = 0; k < 8; ++k)
        dense.push_back (98 * k);
    buildMarkerSteps (dense, std::vector<uint8_t> (8, 0), strongList (8), fs, 790, *pattern);
    EXPECT_EQ (pattern->stepCount, 0);
}

namespace
{
// One onset set for the marker step grid: every onset with its class and strength.
struct MarkerSet
{
    // The three vectors share one index, and entries are added through add() to keep them the same
    // length.
    std::vector<int32_t> onsets;
    std::vector<uint8_t> classes;
    std::vector<float> strengths;
    // Appends without sorting, so callers add hits in time order. Times are rounded to the nearest
    // sample with halves going up: 0.375 s at 44.1 kHz is 16537.5 and becomes 16538, as in the
    // pinned drum figure.
    void add (double seconds, double fs, uint8_t role, float strength)
    {
        onsets.push_back (static_cast<int32_t> (std::llround (seconds * fs)));
        classes.push_back (role);
        strengths.push_back (strength);
    }
};

// Hits every `spacing` seconds over `seconds`, each moved by up to `jitter`
// seconds and given a class and strength from a fixed seed.
MarkerSet seededHits (double fs, double seconds, double spacing, double jitter, uint32_t seed)
{
    // The order of the hits is kept only while the jitter is below half the spacing. The widest
    // use here moves hits by 0.06 s at a spacing of 0.137 s.
    MarkerSet set;
    auto next = [&seed]
    {
        // Unsigned arithmetic wraps at 32 bits by definition, so the sequence is the same on every
        // platform. The top 24 bits divided by 2^24 give a value from 0 up to but not including 1,
        // and next() * 3 below therefore never reaches 3.
        seed = seed * 1664525u + 1013904223u;
        return static_cast<double> (seed >> 8) / 16777216.0;
    };
    for (double t = 0.0; t < seconds - 0.01; t += spacing)
    {
        // Each draw for position and role has its own statement because the order in which
        // function arguments are evaluated is not fixed. Drawing them inside the add() call could
        // change the sets and with them the pinned grids. The lower limit keeps the first hit from
        // moving before 0.
        const double moved = std::max (0.0, t + jitter * (2.0 * next() - 1.0));
        const auto role = static_cast<uint8_t> (next() * 3.0);
        // About a fifth of the hits get strength 0; the others lie between 1 and 21.
        set.add (moved, fs, role, next() < 0.2 ? 0.0f : static_cast<float> (1.0 + 20.0 * next()));
    }
    return set;
}

// A compact print of a built grid: the counts and lengths, then each filled
// step as index:marker/role@start; "empty" when nothing is set anywhere.
std::string describeSteps (const core::StepPattern& p)
{
    std::ostringstream out;
    // 17 digits identify a double exactly and 9 a float, so two grids print alike only when their
    // printed values are equal.
    out << std::setprecision (17);
    bool anyFilled = false;
    // Scans every slot, not just the first stepCount, so a marker left behind in an unused step is
    // seen.
    for (int i = 0; i < maxPatternSteps; ++i)
        anyFilled = anyFilled || p.markerRef[i] >= 0;
    // Each field must be reset for this word. A refused build that leaves, say, an old cycle
    // length prints in full and fails the comparison.
    if (p.stepCount == 0 && ! anyFilled && p.totalLength == 0.0 && p.stepLength == 0.0 && p.level == 0.0f)
        return "empty";
    out << "n=" << p.stepCount << " cycle=" << p.totalLength << " step=" << p.stepLength
        << " level=" << std::setprecision (9) << p.level << std::setprecision (17);
    for (int i = 0; i < maxPatternSteps; ++i)
        if (p.markerRef[i] >= 0)
            out << " " << i << ":" << p.markerRef[i] << "/" << int (p.role[i]) << "@" << p.startTime[i];
    return out.str();
}
} // namespace

// The grid's whole output pinned for a spread of onset sets, from the early
// refusals (too few strong markers, too short, too long) through plain,
// triplet, jittered and doubled rhythms.
TEST (MarkerSteps, PinnedGridsForOnsetSets)
{
    const double slow = 1000.0, fs = 44100.0;
    // Places a kick of strength 10 at each multiple of the spacing and, when the offset is above
    // 0, a weaker hit of the given role after it. The tiny margin in the loop keeps a rounded sum
    // from adding a hit at the very end.
    auto regular = [] (double fs, double seconds, double spacing, double offset, uint8_t role)
    {
        MarkerSet set;
        for (double t = 0.0; t < seconds - 1.0e-9; t += spacing)
        {
            set.add (t, fs, 0, 10.0f);
            if (offset > 0.0)
                set.add (t + offset, fs, role, 6.0f);
        }
        return set;
    };
    MarkerSet fiveStrong = regular (slow, 4.0, 0.5, 0.25, 2);
    for (size_t k = 5; k < fiveStrong.strengths.size(); ++k)
        fiveStrong.strengths[k] = 0.0f;
    MarkerSet triplets;
    // Three hits a second, with strength rising from 5 to 16. The one-second cycle repeats four
    // times, and its steps take onsets 9, 10 and 11, the strongest ones of the last round.
    for (int k = 0; k < 12; ++k)
        triplets.add (k / 3.0, fs, static_cast<uint8_t> (k % 3), 5.0f + k);
    MarkerSet doubled; // every second bar adds a hit: the rhythm repeats every two bars
    for (int bar = 0; bar < 4; ++bar)
    {
        const double t = bar * 1.0;
        doubled.add (t, fs, 0, 12.0f);
        doubled.add (t + 0.5, fs, 1, 12.0f);
        if (bar % 2 == 1)
            doubled.add (t + 0.75, fs, 2, 9.0f);
    }
    // Hits repeat every 0.4 s, and the grid found is 0.8 s long, so 3.7 s hold 4.625 cycles.
    MarkerSet uneven = regular (fs, 3.7, 0.4, 0.2, 1); // the sample ends mid-cycle
    MarkerSet sixteenths; // a one-bar drum figure on sixteenths, four times
    for (int bar = 0; bar < 4; ++bar)
        for (int s : { 0, 3, 4, 6, 10, 12, 14, 15 })
            sixteenths.add (bar * 2.0 + s * 0.125, fs, static_cast<uint8_t> (s % 3), 4.0f + s);
    MarkerSet fine; // thirty-second hits over a two-second bar
    for (int bar = 0; bar < 3; ++bar)
        for (int s : { 0, 1, 5, 8, 13, 17, 22, 24, 27, 31 })
            fine.add (bar * 2.0 + s * 0.0625, fs, 2, 3.0f + s % 5);

    // The length is in samples at the case's own rate, and expected is the exact text from
    // describeSteps().
    struct Case
    {
        const char* name;
        MarkerSet set;
        double fs;
        int64_t length;
        const char* expected;
    };
    // Start times are the onsets' own positions within the cycle, not the grid lines. In "jittered
    // loose", step 0 holds an onset at 65969 of 66150: it came 181 samples early, so it belongs to
    // the start of the next round. The largest length must be refused without overflowing. Levels
    // are pinned to 9 digits, so even a change in the order of float operations can show here.
    const Case cases[] = {
        { "five strong", fiveStrong, slow, 4000, "empty" },
        { "under 0.8 s", regular (slow, 0.79, 0.098, 0.0, 0), slow, 790, "empty" },
        { "huge", regular (slow, 4.0, 0.5, 0.25, 2), slow, std::numeric_limits<int64_t>::max(), "empty" },
        { "1e7 frames", regular (slow, 4.0, 0.5, 0.25, 2), slow, 40000000, "empty" },
        { "0.8 s: no lag to look at", regular (slow, 0.8, 0.098, 0.0, 0), slow, 800, "empty" },
        { "no rate", regular (slow, 4.0, 0.5, 0.25, 2), 0.0, 4000, "empty" },
        { "classes missing", MarkerSet { regular (slow, 4.0, 0.5, 0.25, 2).onsets, {}, std::vector<float> (16, 10.0f) },
          slow, 4000, "empty" },
        { "two steps filled", regular (slow, 4.0, 0.5, 0.0, 0), slow, 4000, "empty" },
        { "eighths", regular (slow, 4.0, 0.5, 0.25, 2), slow, 4000,
          "n=8 cycle=1000 step=125 level=0.74380368 0:0/0@0 2:1/2@250 4:2/0@500 6:3/2@750" },
        { "triplets", triplets, fs, 4 * 44100,
          "n=12 cycle=44100 step=3675 level=0.741669357 0:9/0@0 4:10/1@14700 8:11/2@29400" },
        { "doubled bar", doubled, fs, 4 * 44100,
          "n=8 cycle=88200 step=11025 level=0.583897889 0:0/0@0 2:1/1@22050 4:2/0@44100 6:3/1@66150 7:4/2@77175" },
        { "uneven end", uneven, fs, static_cast<int64_t> (3.7 * 44100),
          "n=8 cycle=35280 step=4410 level=0.760063827 0:0/0@0 2:1/1@8820 4:2/0@17640 6:3/1@26460" },
        { "drum figure", sixteenths, fs, 8 * 44100,
          "n=16 cycle=88200 step=5512.5 level=0.746939778 0:0/0@0 3:1/0@16538 4:2/1@22050 6:3/0@33075 10:4/1@55125 12:5/0@66150 14:6/2@77175 15:7/0@82688" },
        { "thirty-seconds", fine, fs, 6 * 44100,
          "n=32 cycle=88200 step=2756.25 level=0.662310779 0:0/2@0 1:1/2@2756 5:2/2@13781 8:3/2@22050 13:4/2@35831 17:5/2@46856 22:6/2@60638 24:7/2@66150 27:8/2@74419 31:9/2@85444" },
        { "jittered sixteenths", seededHits (fs, 4.0, 0.125, 0.004, 7u), fs, 4 * 44100, "empty" },
        { "jittered loose", seededHits (fs, 6.0, 0.25, 0.02, 99u), fs, 6 * 44100,
          "n=12 cycle=66150 step=5512.5 level=0.498261482 0:12/2@65969 2:13/0@10457 4:2/2@21766 6:21/2@32757 8:4/1@44296 10:23/0@55154" },
        { "scattered", seededHits (fs, 5.0, 0.137, 0.06, 3u), fs, 5 * 44100, "empty" },
    };
    // One pattern serves all cases in turn, so whatever a build fails to reset shows up in the
    // next one.
    auto pattern = std::make_unique<core::StepPattern>();
    for (const auto& c : cases)
    {
        pattern->markerRef[3] = 7; // left over from an earlier build: must be cleared
        buildMarkerSteps (c.set.onsets, c.set.classes, c.set.strengths, c.fs, c.length, *pattern);
        EXPECT_EQ (describeSteps (*pattern), c.expected) << c.name;
    }
}
