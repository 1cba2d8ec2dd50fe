/*
 * Holds the form of the plate reverb that renders ahead to the exact bits of its one-sample form.
 * Rendering ahead means that renderAhead gives the output of a run before the run's input is
 * known, and absorbInputs feeds that input in afterwards. The first test drives two bare plates
 * side by side, the second two whole stages, one of them barred from rendering ahead. Both sides
 * of a pair get the same input and the same setting changes at the same sample, so a single
 * differing bit fails.
 */
#include "effects/PlateReverb.h"
#include "effects/ReverbStage.h"

#include <JuceHeader.h>
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

using namespace granular::fx;

namespace
{
// Compares as integers, because a NaN is unequal to itself as a float and 0.0f equals -0.0f. As
// bits, identical NaNs match and a flipped sign of zero shows.
std::uint32_t bitsOf (float v) { return std::bit_cast<std::uint32_t> (v); }

// An input sample: noise, with an optional burst of non-finite values.
float inputAt (juce::Random& random, int i, float special)
{
    // i counts from the start of the case, not of the run. A special of 0 means no burst, and NaN
    // gets through because NaN != 0 is true.
    if (special != 0.0f && i >= 3000 && i < 3004)
        return special;
    return random.nextFloat() * 2.0f - 1.0f;
}
} // namespace

// The plate rendered ahead run by run, with the size, damping and hold
// changing between runs, against the same plate sample by sample.
TEST (PlateReverb, RenderedAheadMatchesSampleBySampleToTheBit)
{
    struct Case
    {
        double fs;
        float size, damping;
        int runLength; // 0: random lengths up to the longest span
        float special;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const Case cases[] = {
        { 44100.0, 0.5f, 0.5f, 0, 0.0f },  { 48000.0, 0.0f, 0.0f, 1, 0.0f },   { 48000.0, 1.0f, 1.0f, 0, 0.0f },
        { 96000.0, -3.0f, 7.0f, 0, 0.0f }, { 192000.0, 2.0f, -1.0f, 0, 0.0f }, { 48000.0, 0.7f, 0.2f, 0, nan },
        { 44100.0, 0.3f, 0.9f, 0, inf },   { 48000.0, 0.6f, 0.4f, 256, 0.0f },
    };
    for (const auto& c : cases)
    {
        auto plain = std::make_unique<PlateReverb>();
        auto ahead = std::make_unique<PlateReverb>();
        for (auto* p : { plain.get(), ahead.get() })
        {
            p->inputFilterOn = true;
            p->prepare (c.fs);
            p->setSizeDamping (c.size, c.damping);
        }
        // Must stop the test when it fails: nextInt below needs a bound above zero.
        ASSERT_GE (ahead->aheadSpan, 128) << c.fs;
        // Run lengths have their own generator, so drawing them does not shift the noise.
        juce::Random random (11), lengths (3);
        std::vector<float> inL (PlateReverb::maxAheadSpan), inR (PlateReverb::maxAheadSpan);
        std::vector<float> outL (PlateReverb::maxAheadSpan), outR (PlateReverb::maxAheadSpan);
        int sample = 0;
        for (int run = 0; run < 120; ++run)
        {
            // nextInt (n) gives 0 to n - 1, so a random length lies between 1 and the span.
            const int m =
                c.runLength > 0 ? std::min (c.runLength, ahead->aheadSpan) : 1 + lengths.nextInt (ahead->aheadSpan);
            const bool holdOn = run >= 40 && run < 70;
            plain->hold = ahead->hold = holdOn;
            // a glide step part way through the run, as the stage gives it
            const int split = m / 3;
            // Climbs from 0 to 0.06 over seven runs and falls back: run 6 gives 0.06, run 7 gives
            // 0.
            const float glide = 0.01f * (float) (run % 7);
            for (int i = 0; i < m; ++i)
            {
                inL[(size_t) i] = inputAt (random, sample + i, c.special);
                inR[(size_t) i] = 0.5f * inputAt (random, sample + i, c.special);
            }
            // The first part still runs with the settings of the run before. A run of 256 splits
            // into 85 and 171; a run of 1 has split 0, so this call then asks for no samples at
            // all.
            ahead->renderAhead (split, outL.data(), outR.data());
            ahead->setSizeDamping (c.size + glide, c.damping - glide);
            ahead->renderAhead (m - split, outL.data() + split, outR.data() + split);
            // Comes once, after both parts, with the input of the whole run. The next run's output
            // depends on it.
            ahead->absorbInputs (inL.data(), inR.data(), m);
            for (int i = 0; i < m; ++i)
            {
                // Same place as in the ahead form: the new settings first count for the sample at
                // split.
                if (i == split)
                    plain->setSizeDamping (c.size + glide, c.damping - glide);
                const auto expected = plain->process (inL[(size_t) i], inR[(size_t) i]);
                ASSERT_EQ (bitsOf (outL[(size_t) i]), bitsOf (expected.left)) << c.fs << " sample " << sample + i;
                ASSERT_EQ (bitsOf (outR[(size_t) i]), bitsOf (expected.right)) << c.fs << " sample " << sample + i;
            }
            sample += m;
        }
    }
}

// The stage takes the ahead form for the plate wherever no type switch is
// due; with the ahead form barred it runs the plate sample by sample. Both
// must write the same bits through glides, holds, shimmer, the send, type
// switches in and out of the plate, mono chunks and chunks longer than a run.
TEST (ReverbStage, PlateAheadMatchesSampleBySampleToTheBit)
{
    struct Case
    {
        double fs;
        int channels;
        int chunk;
        float shimmer;
        int shift;
        bool send;
    };
    const Case cases[] = {
        { 48000.0, 2, 256, 0.8f, 2, false },  { 44100.0, 2, 64, 1.0f, 0, true }, { 96000.0, 1, 512, 0.5f, 3, false },
        { 192000.0, 2, 1000, 0.0f, 1, true }, { 48000.0, 2, 1, 0.6f, 1, false }, { 48000.0, 2, 37, 7.0f, 9, false },
    };
    for (const auto& c : cases)
    {
        std::unique_ptr<ReverbStage> stages[2] = { std::make_unique<ReverbStage>(), std::make_unique<ReverbStage>() };
        ReverbSettings settings;
        settings.shimmer = c.shimmer;
        settings.shift = c.shift;
        for (auto& s : stages)
        {
            s->mix.length = (int) (0.02 * c.fs);
            s->prepare (c.fs, settings);
            s->mix.setTarget (0.6f);
        }
        // Set after prepare, so that nothing prepare does to the span can undo the zero.
        stages[1]->plate.aheadSpan = 0;
        std::vector<float> buffers[2][2], send[2];
        for (auto& b : buffers)
            b[0].resize ((size_t) c.chunk), b[1].resize ((size_t) c.chunk);
        send[0].resize ((size_t) c.chunk);
        send[1].resize ((size_t) c.chunk);
        juce::Random random (23);
        const int chunks = (int) (1.5 * c.fs) / c.chunk;
        for (int k = 0; k < chunks; ++k)
        {
            // Time at the start of the chunk. Settings therefore change only between chunks, at
            // the same one for both stages.
            const double t = (double) k * c.chunk / c.fs;
            settings.size = t < 0.3 ? 0.2f : 0.9f;
            settings.damping = t < 0.5 ? 0.8f : -0.5f;
            settings.hold = t > 0.6 && t < 0.8 ? 1.0f : 0.0f;
            settings.type = t > 1.0 && t < 1.2 ? 4 : 0;
            // Drawn once and copied to both stages. The stage writes its result over the chunk, so
            // the buffers are filled afresh each time.
            for (int i = 0; i < c.chunk; ++i)
            {
                const float x = random.nextFloat() - 0.5f, y = random.nextFloat() - 0.5f;
                for (auto& b : buffers)
                    b[0][(size_t) i] = x, b[1][(size_t) i] = y;
                send[0][(size_t) i] = 0.3f * y;
                send[1][(size_t) i] = 0.3f * x;
            }
            for (int s = 0; s < 2; ++s)
            {
                float* ch[2] = { buffers[s][0].data(), buffers[s][1].data() };
                ReverbChunk chunk;
                chunk.channels = ch;
                chunk.numChannels = c.channels;
                chunk.n = c.chunk;
                chunk.chainEnd = c.chunk;
                chunk.trackWarm = true;
                chunk.sendLeft = send[0].data();
                chunk.sendRight = send[1].data();
                chunk.sendLength = c.chunk;
                chunk.sendHold = c.send ? 1 : 0;
                stages[s]->process (settings, chunk);
            }
            // The mono case compares the second channel too: both sides start it with the same
            // noise.
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < c.chunk; ++i)
                    ASSERT_EQ (bitsOf (buffers[0][ch][(size_t) i]), bitsOf (buffers[1][ch][(size_t) i]))
                        << c.fs << " chunk " << k << " channel " << ch << " sample " << i;
        }
    }
}
