/*
 * Runs the diffuser, vibrato, flanger and chorus over whole buffers and compares the results with
 * closed-form delays, blends and gains, reading state fields directly. Processing is in place, so
 * tests that need the dry signal copy it first. State carries over between process calls, and
 * several tests rely on that: they split a fade across calls to see a stage stay active during the
 * ramp and clear on the next call. What prepare is given applies from the start, while a switch-on
 * first seen by process can hold the dry signal and then fade in. Allocation counters around
 * process and reset must read zero.
 */
#include "effects/Chorus.h"
#include "effects/Diffuser.h"
#include "effects/VibratoFlanger.h"
#include "support/AllocationCounter.h"

#include <JuceHeader.h>
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

using namespace granular::fx;

namespace
{
constexpr double rates[] = { 44100.0, 48000.0, 96000.0, 192000.0 };

// Two zero-filled channels and the pointer array that process takes. The pointers are fetched
// once, in the constructor, so the vectors must not be resized afterwards.
struct Chunk
{
    std::vector<float> left, right;
    float* ptrs[2];
    explicit Chunk (int n)
        : left (static_cast<size_t> (n))
        , right (static_cast<size_t> (n))
    {
        ptrs[0] = left.data();
        ptrs[1] = right.data();
    }
    float* const* channels() { return ptrs; }
};

float sineAt (int i, double fs, double hz = 440.0)
{
    return 0.5f * static_cast<float> (std::sin (2.0 * 3.141592653589793 * hz * i / fs));
}

// The block size of 512 is nominal here: tests pass thousands of samples to process in one call.
juce::dsp::ProcessSpec specFor (double fs, int channels = 2)
{
    return { fs, 512, static_cast<juce::uint32> (channels) };
}
} // namespace

TEST (Diffuser, RingLengthsAcrossRates)
{
    struct Case
    {
        double fs;
        int lengths[8];
    };
    // Lengths are rounded separately for each rate, not scaled from another row: stage 4 is 453 at
    // 96 kHz, and half of that, 226.5, becomes 227 at 48 kHz. Preparing one instance repeatedly
    // also shows that the rings are resized for the new rate.
    const Case cases[] = {
        { 44100.0, { 174, 248, 371, 612, 208, 283, 338, 558 } },
        { 48000.0, { 189, 270, 404, 666, 227, 308, 368, 608 } },
        { 96000.0, { 378, 540, 807, 1332, 453, 615, 735, 1215 } },
        { 192000.0, { 756, 1080, 1614, 2664, 906, 1230, 1470, 2430 } },
    };
    auto d = std::make_unique<Diffuser>();
    for (const auto& c : cases)
    {
        d->prepare (c.fs);
        for (int s = 0; s < 8; ++s)
            EXPECT_EQ (static_cast<int> (d->stages[s].buffer.size()), c.lengths[s]) << c.fs << " stage " << s;
        // The switch-on fade lasts 30 ms, so at 48 kHz the gain rises by 1/1440 per sample.
        EXPECT_FLOAT_EQ (d->fadeStep, 1.0f / static_cast<float> (0.03 * c.fs));
    }
}

TEST (Diffuser, BlendLawOnAnImpulse)
{
    // first output of four allpasses on an impulse: (-0.625)^4
    const float y0 = 0.152587890625f;
    struct Case
    {
        float amount, expected;
    };
    // One law covers the three rows: (1 + 1.04a - 1.04a^2) * ((1 - a) + a * y0). The level lift is
    // 1.26 at 0.5, 1.195 at 0.25 and back to 1 at full amount, where the dry part is gone.
    const Case cases[] = { { 0.5f, 1.26f * (0.5f + 0.5f * y0) },
                           { 1.0f, y0 },
                           { 0.25f, (1.0f + 1.04f * 0.25f - 1.04f * 0.0625f) * (0.75f + 0.25f * y0) } };
    for (const auto& c : cases)
    {
        auto d = std::make_unique<Diffuser>();
        d->process (nullptr, 0, 0, c.amount, false); // set the target, then snap it at prepare
        d->prepare (48000.0);
        Chunk chunk (48000);
        chunk.left[0] = chunk.right[0] = 1.0f;
        d->process (chunk.channels(), 2, 48000, c.amount, false);
        EXPECT_NEAR (chunk.left[0], c.expected, 1e-6f) << c.amount;
        if (c.amount == 1.0f)
        {
            // At full amount the output is purely the allpass chain, whose total energy equals the
            // impulse's. The 48000 samples give the tail time to die away, or the sum would fall
            // short of 1.
            double e = 0.0;
            for (float v : chunk.left)
                e += double (v) * v;
            EXPECT_NEAR (e, 1.0, 1e-4) << "four allpasses keep the energy";
        }
    }
}

TEST (Diffuser, SwitchOnFadeOnlyOnAWarmTrackWithSignal)
{
    struct Case
    {
        bool warm;
        float level;
        bool fades;
    };
    // The fade needs both conditions: a warm track and an audible level. The last row is warm, but
    // 0.00005 is about -86 dBFS and counts as silence.
    const Case cases[] = { { true, 0.5f, true }, { false, 0.5f, false }, { true, 0.00005f, false } };
    for (const auto& c : cases)
    {
        auto d = std::make_unique<Diffuser>();
        d->prepare (48000.0);
        Chunk chunk (1440);
        std::fill (chunk.left.begin(), chunk.left.end(), c.level);
        std::fill (chunk.right.begin(), chunk.right.end(), c.level);
        d->process (chunk.channels(), 2, 64, 1.0f, c.warm);
        if (c.fades)
        {
            EXPECT_NEAR (d->fadeGain, 64.0f / 1440.0f, 1e-5f);
            // Together the two calls cover 64 + 1440 = 1504 samples, more than the 1440 of the
            // fade, so the gain must have stopped at exactly 1.
            d->process (chunk.channels(), 2, 1440, 1.0f, c.warm); // past 30 ms
            EXPECT_EQ (d->fadeGain, 1.0f);
        }
        else
        {
            EXPECT_EQ (d->fadeGain, 1.0f);
        }
    }
}

TEST (Diffuser, SwitchingOffClearsTheRingsOnceAndMonoUsesChainZero)
{
    auto d = std::make_unique<Diffuser>();
    d->prepare (48000.0);
    Chunk chunk (960);
    for (int i = 0; i < 960; ++i)
        chunk.left[i] = chunk.right[i] = sineAt (i, 48000.0);
    d->process (chunk.channels(), 1, 960, 1.0f, false);
    // Adds magnitudes, so positive and negative samples cannot cancel and a result of 0 means the
    // rings are empty. Stages 0 to 3 form chain 0, stages 4 to 7 chain 1.
    auto ringEnergy = [&] (int from, int to)
    {
        double e = 0.0;
        for (int s = from; s < to; ++s)
            for (float v : d->stages[s].buffer)
                e += std::abs (v);
        return e;
    };
    EXPECT_GT (ringEnergy (0, 4), 0.0);
    EXPECT_EQ (ringEnergy (4, 8), 0.0) << "mono leaves chain 1 alone";

    // Allocated before the counter starts, so that the copy made later needs no memory of its own.
    std::vector<float> before (960);
    vesmar::test::AllocationCounter allocations;
    // At 48 kHz, 960 samples are exactly the 20 ms ramp. The stage therefore still counts as
    // active after this call, and the next one clears the rings.
    d->process (chunk.channels(), 2, 960, 0.0f, false); // the 20 ms ramp down still runs
    EXPECT_TRUE (d->wasActive);
    std::copy (chunk.left.begin(), chunk.left.end(), before.begin());
    d->process (chunk.channels(), 2, 960, 0.0f, false);
    EXPECT_FALSE (d->wasActive);
    EXPECT_EQ (ringEnergy (0, 8), 0.0);
    EXPECT_EQ (chunk.left, before) << "an inactive stage leaves the chunk untouched";
    d->reset();
    EXPECT_EQ (allocations.count(), 0u);
}

TEST (Vibrato, DepthLaw)
{
    struct Case
    {
        float cents, rate, ms;
    };
    // Depth in ms is 1000 * (2^(cents/1200) - 1) / (2 * pi * rate): 17 cents at 5 Hz gives 0.3141.
    // Cents are limited to 0 to 50, so 80 matches 50 and -4 gives 0. The result is capped at 8 ms,
    // which also covers a rate of 0.
    const Case cases[] = { { 17.0f, 5.0f, 0.3141f }, { 50.0f, 12.0f, 0.3886f }, { 50.0f, 0.05f, 8.0f },
                           { 0.0f, 3.0f, 0.0f },     { -4.0f, 3.0f, 0.0f },     { 80.0f, 12.0f, 0.3886f },
                           { 17.0f, 0.0f, 8.0f } };
    for (const auto& c : cases)
        EXPECT_NEAR (vibratoDepthMs (c.cents, c.rate), c.ms, 1e-4f) << c.cents << " cents at " << c.rate;
}

TEST (Vibrato, EnabledFromSilenceHoldsThenFadesToTheDelayedSignal)
{
    for (double fs : rates)
    {
        auto v = std::make_unique<Vibrato>();
        Vibrato::Settings off;
        // Prepared with the effect off, so that the first process call sees a switch-on and has to
        // hold.
        v->prepare (specFor (fs), off);
        Vibrato::Settings on;
        on.vibratoEnabled = 1.0f;
        on.vibratoDepthMs = 0.0f; // no sweep: a plain 8 ms delay

        const int n = static_cast<int> (0.1 * fs);
        Chunk chunk (n);
        for (int i = 0; i < n; ++i)
            chunk.left[i] = chunk.right[i] = sineAt (i, fs, 200.0);
        const auto input = chunk.left;
        vesmar::test::AllocationCounter allocations;
        v->process (chunk.channels(), 2, n, on);
        EXPECT_EQ (allocations.count(), 0u);

        // For the first 20 ms the output must equal the input exactly. The loop stops one sample
        // short of the hold's end, leaving the boundary itself unchecked.
        const int hold = static_cast<int> (0.02 * fs);
        for (int i = 0; i < hold - 1; ++i)
            ASSERT_EQ (chunk.left[i], input[i]) << fs << " sample " << i;
        EXPECT_NE (chunk.left[hold + hold / 2], input[hold + hold / 2]);
        const double delay = 0.008 * fs;
        // By 60 ms the fade is over and the output is the delayed signal alone. At 44.1 kHz, 8 ms
        // is 352.8 samples, so the expected value lies 0.8 of the way from input[i - 352] to
        // input[i - 353].
        for (int i = 3 * hold; i < n; ++i)
        {
            const int k = i - static_cast<int> (std::floor (delay));
            const double frac = delay - std::floor (delay);
            const double expected = input[k] + frac * (input[k - 1] - input[k]);
            ASSERT_NEAR (chunk.left[i], expected, 2e-4) << fs << " sample " << i;
        }
    }
}

TEST (Vibrato, DisablingFadesOutThenClears)
{
    auto v = std::make_unique<Vibrato>();
    Vibrato::Settings on;
    on.vibratoEnabled = 1.0f;
    on.vibratoDepthMs = 30.0f;
    v->prepare (specFor (48000.0), on);
    Chunk chunk (4800);
    for (int i = 0; i < 4800; ++i)
        chunk.left[i] = chunk.right[i] = sineAt (i, 48000.0);
    v->process (chunk.channels(), 2, 4800, on);
    EXPECT_EQ (v->holdSamples, 0) << "prepared on: no hold";
    Vibrato::Settings off = on;
    off.vibratoEnabled = 0.0f;
    // These 960 samples are the 20 ms fade-out, during which the stage remains active. The
    // following call finds the fade finished and deactivates it.
    v->process (chunk.channels(), 2, 960, off);
    EXPECT_TRUE (v->wasActive);
    v->process (chunk.channels(), 2, 960, off);
    EXPECT_FALSE (v->wasActive);
    // back on from silence: a fresh hold
    v->process (chunk.channels(), 2, 10, on);
    // A hold is 20 ms, 960 samples, and counts down by one per sample, so the 10 just processed
    // leave 950.
    EXPECT_EQ (v->holdSamples, 960 - 10);
}

TEST (Flanger, SwitchingAndDelayLimits)
{
    auto f = std::make_unique<Flanger>();
    Flanger::Settings s;
    s.flangerMix = 0.001f; // strictly greater is needed
    f->prepare (specFor (48000.0), s);
    Chunk chunk (480);
    for (int i = 0; i < 480; ++i)
        chunk.left[i] = chunk.right[i] = sineAt (i, 48000.0);
    const auto input = chunk.left;
    f->process (chunk.channels(), 2, 480, s);
    EXPECT_FALSE (f->wasActive);
    EXPECT_EQ (chunk.left, input);

    // depth 0 keeps the delay at 0.05 ms; without feedback the output is the
    // dry/delayed blend under the level lift
    s.flangerMix = 0.5f;
    s.flangerDepthMs = 0.0f;
    s.flangerFeedback = 0.0f;
    // Preparing again with the new settings starts the flanger at mix 0.5, so the comparison needs
    // no allowance for a switch-on.
    f->prepare (specFor (48000.0), s);
    const int n = 4800;
    Chunk run (n);
    for (int i = 0; i < n; ++i)
        run.left[i] = run.right[i] = sineAt (i, 48000.0, 100.0);
    const auto dry = run.left;
    f->process (run.channels(), 2, n, s);
    const double delay = 0.05e-3 * 48000.0; // 2.4 samples
    // Starting at 100 leaves the delay line well filled. The delay of 2.4 samples is read as 0.6
    // of dry[i - 2] plus 0.4 of dry[i - 3], and 1.455 is the level lift at mix 0.5.
    for (int i = 100; i < n; ++i)
    {
        const int k = i - 2;
        const double delayed = dry[k] + (delay - 2.0) * (dry[k - 1] - dry[k]);
        const double expected = 1.455 * (dry[i] + 0.5 * (delayed - dry[i]));
        ASSERT_NEAR (run.left[i], expected, 1e-4) << i;
    }
}

TEST (Flanger, FeedbackIsSoftClippedAndStaysBounded)
{
    auto f = std::make_unique<Flanger>();
    Flanger::Settings s;
    s.flangerMix = 1.0f;
    s.flangerDepthMs = 3.0f;
    s.flangerFeedback = -0.9f;
    s.flangerRateHz = 2.0f;
    f->prepare (specFor (96000.0), s);
    Chunk chunk (96000);
    // A full-scale square with 50 samples per half-cycle, 960 Hz at 96 kHz, pushes the feedback
    // path hard for a second.
    for (int i = 0; i < 96000; ++i)
        chunk.left[i] = chunk.right[i] = (i / 50) % 2 == 0 ? 1.0f : -1.0f;
    f->process (chunk.channels(), 2, 96000, s);
    float peak = 0.0f;
    for (float v : chunk.left)
        peak = std::max (peak, std::abs (v));
    EXPECT_LT (peak, 3.1f); // input 1 plus an injection that never exceeds 2
    // For an input of 1 the soft clip returns -0.8438 instead of the linear -0.9, and tanh keeps
    // the magnitude below 2 however large the input gets.
    EXPECT_NEAR (2.0f * std::tanh (0.5f * -0.9f * 1.0f), -0.8438f, 1e-4f);
}

TEST (Chorus, CentreDelayAndLineLength)
{
    Chorus::Settings s;
    s.chorusDepthMs = 10.0f;
    s.chorusDelayMs = 5.0f;
    // A 5 ms delay is too short for a swing of 10 ms, so the centre is raised to 14.1176 ms. At 40
    // ms there is room enough and the setting passes unchanged.
    EXPECT_NEAR (Chorus::centreDelayMs (s), 14.1176f, 1e-3f);
    s.chorusDelayMs = 40.0f;
    EXPECT_FLOAT_EQ (Chorus::centreDelayMs (s), 40.0f);

    for (double fs : rates)
    {
        auto c = std::make_unique<Chorus>();
        c->prepare (specFor (fs), s);
        // The line holds 65 ms plus 16 samples, 3120 + 16 = 3136 at 48 kHz. The longest voice
        // needs 52 + 11 = 63 ms, so raising the delay, depth or voice spread limits means
        // lengthening the line too.
        EXPECT_EQ (c->delayLine.getMaximumDelayInSamples(), static_cast<int> (std::ceil (0.065 * fs)) + 16);
        // the longest voice: 40 ms x 1.3 plus 1.1 x 10 ms of swing
        EXPECT_GT (c->delayLine.getMaximumDelayInSamples(), 0.063 * fs);
        EXPECT_EQ (c->panEntry (4, 2), -1.0f / 3.0f);
    }
}

TEST (Chorus, StaysSilentThenHoldsDryThenFadesIn)
{
    for (double fs : rates)
    {
        auto c = std::make_unique<Chorus>();
        Chorus::Settings s; // defaults: mix 0
        c->prepare (specFor (fs), s);
        const int n = static_cast<int> (0.2 * fs);
        Chunk chunk (n);
        for (int i = 0; i < n; ++i)
        {
            chunk.left[i] = sineAt (i, fs, 3000.0);
            chunk.right[i] = sineAt (i, fs, 2000.0);
        }
        const auto input = chunk.left;
        c->process (chunk.channels(), 2, n, s);
        EXPECT_EQ (chunk.left, input);
        EXPECT_FALSE (c->wasActive);

        for (float exactlyOff : { 0.001f })
        {
            // A mix of exactly 0.001 still counts as off; the stage needs more than that to switch
            // on.
            s.chorusMix = exactlyOff;
            c->process (chunk.channels(), 2, 64, s);
            EXPECT_FALSE (c->wasActive);
        }

        s.chorusMix = 1.0f;
        vesmar::test::AllocationCounter allocations;
        c->process (chunk.channels(), 2, n, s);
        EXPECT_EQ (allocations.count(), 0u);
        // The dry hold spans the 65 ms of the delay line, so the voices are not heard until the
        // line has filled with signal.
        const int hold = static_cast<int> (std::ceil (0.065 * fs));
        for (int i = 0; i < hold; ++i)
            ASSERT_EQ (chunk.left[i], input[i]) << fs << " sample " << i;
        double changed = 0.0;
        // Counting starts 20 ms after the hold, once the fade-in has had its time. The sum is
        // divided by the full n, skipped samples included, so 0.01 understates the real average
        // change.
        for (int i = hold + static_cast<int> (0.02 * fs); i < n; ++i)
            changed += std::abs (chunk.left[i] - input[i]);
        EXPECT_GT (changed / n, 0.01);
        EXPECT_EQ (c->lastWet, 1.0f);
        // Full mix corresponds to an angle of 60 degrees, not 90: the wet gain is sin 60 = 0.866
        // and the dry signal stays in at cos 60 = 0.5.
        EXPECT_NEAR (c->sinWet, 0.8660254f, 1e-6f);
        EXPECT_NEAR (c->cosWet, 0.5f, 1e-6f);
    }
}

TEST (Chorus, PanGainsAndPowerNormalisers)
{
    struct Case
    {
        int voices;
        int channels;
        float norm;
        float panLeft0;
    };
    // The normaliser is 1 / sqrt (sum of squared pan gains) for a channel. One centred voice gives
    // 1 / 0.7071 = sqrt (2). Two hard-panned voices put 1 and 0 on the left, giving 1. In mono,
    // four unit gains give 1 / sqrt (4) = 0.5.
    const Case cases[] = {
        { 1, 2, std::sqrt (2.0f), 0.70710677f }, // one voice stays centred
        { 2, 2, 1.0f, 1.0f }, // two voices hard left and right
        { 2, 1, 1.0f / std::sqrt (2.0f), 1.0f }, // mono: unit pan gains
        { 4, 1, 0.5f, 1.0f },
    };
    for (const auto& c : cases)
    {
        auto chorus = std::make_unique<Chorus>();
        Chorus::Settings s;
        s.chorusVoices = c.voices;
        s.chorusSpread = 1.0f;
        s.chorusMix = 0.5f;
        chorus->prepare (specFor (48000.0, c.channels), s);
        Chunk chunk (4800);
        // The chunk is silent because the gains alone matter here; 4800 samples are 100 ms, well
        // past the settling time.
        chorus->process (chunk.channels(), c.channels, 4800, s); // pans settle within 20 ms
        EXPECT_NEAR (chorus->normLeft, c.norm, 1e-5f) << c.voices << " voices, " << c.channels << " channels";
        EXPECT_NEAR (chorus->panLeft[0], c.panLeft0, 1e-5f);
        if (c.channels == 2)
            EXPECT_NEAR (chorus->normRight, c.norm, 1e-5f);
    }
}

TEST (Chorus, WobbleRateIsCappedAtSevenHertz)
{
    struct Case
    {
        float rate;
        double wobbleHz;
    };
    // The wobble runs at 8.7261 times the chorus rate. At 5 Hz that would be 43.6 Hz, so the 7 Hz
    // cap applies; at 0.5 Hz it is 4.363 Hz and the cap has no effect.
    const Case cases[] = { { 5.0f, 7.0 }, { 0.5f, 0.5 * 8.726114649681529 } };
    for (const auto& c : cases)
    {
        auto chorus = std::make_unique<Chorus>();
        Chorus::Settings s;
        s.chorusMix = 1.0f;
        s.chorusRateHz = c.rate;
        chorus->prepare (specFor (48000.0), s);
        Chunk chunk (1000);
        chorus->process (chunk.channels(), 2, 1000, s);
        // Both phases start at 0 and are kept in the range 0 to 1. After 1000 samples at 7 Hz the
        // wobble stands at 7000 / 48000, about 0.1458.
        EXPECT_NEAR (chorus->wobblePhase, std::fmod (1000.0 * c.wobbleHz / 48000.0, 1.0), 1e-9) << c.rate;
        EXPECT_NEAR (chorus->lfoPhase, std::fmod (1000.0 * c.rate / 48000.0, 1.0), 1e-6);
    }
}

TEST (ModulatedStages, ResetAllocatesNothing)
{
    auto vibrato = std::make_unique<Vibrato>();
    auto flanger = std::make_unique<Flanger>();
    auto chorus = std::make_unique<Chorus>();
    vibrato->prepare (specFor (48000.0), {});
    flanger->prepare (specFor (48000.0), {});
    chorus->prepare (specFor (48000.0), {});
    // Counting starts after the prepare calls, so buffers they set up are not included and the
    // result covers the three resets alone.
    vesmar::test::AllocationCounter allocations;
    vibrato->reset ({});
    flanger->reset ({});
    chorus->reset ({});
    EXPECT_EQ (allocations.count(), 0u);
}
