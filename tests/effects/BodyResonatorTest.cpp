/*
 * Exercises the complete resonator, its resampler and its voice input filters, from tuning and
 * voice routing to model switches, stability and allocation. Most tests build a body with
 * makeBody(), wrap it in a Driver that refreshes the parameters every 24 samples, and compare the
 * two outputs by energy, peak frequency or largest value. Changes made before start() take effect
 * at once, whereas changes made while running go through a fade and need enough samples to finish.
 * Several tests also read the body's internal fields to see which state it has reached.
 */
#include "effects/BodyResonator.h"

#include "BodyTestSignals.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

using granular::fx::BodyResampler;
using granular::fx::BodyResonator;

namespace
{
// A plain enum, so the values convert to the int that setParameters takes and can index the test
// arithmetic.
enum Model
{
    modal = 0,
    string = 1,
    sympathetic = 2,
    fmVoice = 3
};

struct Settings
{
    int model = modal;
    float frequency = 220.0f;
    float structure = 0.27f;
    float brightness = 0.5f;
    float damping = 0.5f;
    float position = 0.3f;
};

// Drives a resonator the way the body stage does: parameters every 24 samples.
struct Driver
{
    BodyResonator& body;
    Settings settings;
    long sample = 0;

    void apply()
    {
        body.setParameters (settings.model, settings.frequency, settings.structure, settings.brightness,
                            settings.damping, settings.position);
    }

    // Parameters go in first, so that startImmediately() begins from the chosen settings. The
    // sample counter is untouched, and the first step() therefore applies them again.
    void start()
    {
        apply();
        body.startImmediately();
    }

    granular::fx::StereoFrame step (float x, const float* voiceInputs = nullptr)
    {
        if (sample++ % 24 == 0)
            apply();
        return body.process (x, voiceInputs);
    }

    // The index given to input starts from 0 on each call, so every run with burst or impulse
    // excites the body anew. Outputs are appended, and a caller reusing its vectors must clear
    // them first.
    void run (int length, float (*input) (int), std::vector<float>* left = nullptr, std::vector<float>* right = nullptr)
    {
        for (int i = 0; i < length; ++i)
        {
            const auto y = step (input (i));
            if (left != nullptr)
                left->push_back (y.left);
            if (right != nullptr)
                right->push_back (y.right);
        }
    }
};

float impulse (int i) { return i == 0 ? 1.0f : 0.0f; }
float silence (int) { return 0.0f; }
float burst (int i)
{
    // Static, so later bursts continue the noise sequence instead of repeating it. The burst lasts
    // 2400 samples, 50 ms at 48 kHz, whatever rate the body runs at.
    static bodytest::Noise noise;
    return i < 2400 ? 0.5f * noise.next() : 0.0f;
}

std::unique_ptr<BodyResonator> makeBody (double rate)
{
    auto body = std::make_unique<BodyResonator>();
    body->prepare (rate);
    return body;
}
} // namespace

TEST (BodyResonator, InternalRateAndResamplerFollowTheTrackRate)
{
    struct Case
    {
        double rate;
        int decimation;
        double internal;
        int taps;
        int latency;
    };
    // The factor keeps the internal rate below 72 kHz: 71999 Hz passes straight through, while
    // 72000 Hz is halved to 36000 Hz. Latency is one less than the tap count, in track samples.
    // Rates of zero or below fall back to 48 kHz.
    const Case cases[] = {
        { 44100.0, 1, 44100.0, 0, 0 },    { 48000.0, 1, 48000.0, 0, 0 },   { 71999.0, 1, 71999.0, 0, 0 },
        { 72000.0, 2, 36000.0, 49, 48 },  { 96000.0, 2, 48000.0, 49, 48 }, { 144000.0, 4, 36000.0, 97, 96 },
        { 192000.0, 4, 48000.0, 97, 96 }, { 0.0, 1, 48000.0, 0, 0 },       { -5.0, 1, 48000.0, 0, 0 },
    };
    for (const auto& c : cases)
    {
        const auto body = makeBody (c.rate);
        EXPECT_EQ (body->decimation, c.decimation) << c.rate;
        EXPECT_EQ (body->internalRate, c.internal) << c.rate;
        EXPECT_EQ (body->latencySamples(), c.latency) << c.rate;
        // The factor is 1 / 48000, so qScale is 1 when the bank runs at 48 kHz. It must follow the
        // internal rate and not the track rate: 0.75 for a 72 kHz track.
        EXPECT_EQ (body->modalBank.qScale, static_cast<float> (c.internal * 0.000020833333)) << c.rate;
        if (c.taps > 0)
        {
            ASSERT_NE (body->resampler, nullptr);
            EXPECT_EQ (body->resampler->taps, c.taps) << c.rate;
        }
    }
}

// Decimating and interpolating a low tone returns it 24 x factor samples late.
TEST (BodyResonator, ResamplerDelaysByTwentyFourInternalSamples)
{
    for (const int factor : { 2, 4 })
    {
        BodyResampler rs;
        rs.configure (factor);
        double sum = 0.0;
        for (int i = 0; i < rs.taps; ++i)
            sum += rs.h[i];
        // Taps that add up to 1 pass a constant signal at its own level.
        EXPECT_NEAR (sum, 1.0, 1e-5);

        std::vector<float> in, out;
        for (int i = 0; i < 4000; ++i)
        {
            const float x = std::sin (2.0f * 3.1415927f * 500.0f * i / (48000.0f * factor));
            // Slot 0 is the main input and slots 1 to 4 are the voice inputs, which stay unused
            // here because no voices are passed.
            float decimated[5];
            // push returns true once per factor samples, when a decimated frame is ready.
            // interpolate still runs for every track sample. Sending the negated signal to the
            // right shows that the two channels stay separate.
            if (rs.push (x, nullptr, decimated))
                rs.pushOutput ({ decimated[0], -decimated[0] });
            const auto y = rs.interpolate();
            in.push_back (x);
            out.push_back (y.left);
            EXPECT_EQ (y.right, -y.left);
        }
        const int lag = 24 * factor;
        float worst = 0.0f;
        // The first 400 samples are skipped because the filters are still filling. At factor 4 the
        // output is compared with the input 96 samples earlier.
        for (int i = 400; i < 4000; ++i)
            worst =
                std::max (worst, std::abs (out[static_cast<std::size_t> (i)] - in[static_cast<std::size_t> (i - lag)]));
        EXPECT_LT (worst, 0.01f) << factor;
    }
}

// Every voice input goes through the same filter as the main input, over the
// ring's wrap and at every factor: each output is the plain dot product of
// the taps with that input's newest samples.
TEST (BodyResonator, ResamplerFiltersEveryVoiceInputAlike)
{
    for (const int factor : { 1, 2, 4 })
    {
        BodyResampler rs;
        rs.configure (factor);
        std::vector<float> history[5];
        for (int i = 0; i < 700; ++i)
        {
            float voices[4];
            // Each voice gets its own frequency and its own spike time, so mixed-up channels or a
            // wrong ring offset cannot cancel out.
            for (int v = 0; v < 4; ++v)
                voices[v] = std::sin (0.013f * (float) (i * (v + 2))) + (i == 50 * (v + 1) ? 1.0f : 0.0f);
            const float x = std::cos (0.021f * (float) i);
            history[0].push_back (x);
            for (int v = 0; v < 4; ++v)
                history[1 + v].push_back (voices[v]);
            float decimated[5] {};
            if (! rs.push (x, voices, decimated))
                continue;
            for (int c = 0; c < 5; ++c)
            {
                float expected = 0.0f;
                // Adds from the newest sample to the oldest, with zeros before the start. The
                // comparison below is exact, so a filter that summed in another order could fail
                // through rounding alone.
                for (int j = 0; j < rs.taps; ++j)
                    expected += rs.h[j] * (i - j >= 0 ? history[c][(std::size_t) (i - j)] : 0.0f);
                ASSERT_EQ (decimated[c], expected) << "factor " << factor << " input " << c << " sample " << i;
            }
        }
    }
}

TEST (BodyResonator, EachModelRingsAtTheBodyFrequency)
{
    struct Case
    {
        int model;
        double rate;
        float frequency;
    };
    const Case cases[] = {
        { modal, 48000.0, 220.0f },       { modal, 96000.0, 330.0f },       { modal, 44100.0, 500.0f },
        { string, 48000.0, 220.0f },      { string, 192000.0, 440.0f },     { string, 44100.0, 150.0f },
        { sympathetic, 48000.0, 220.0f }, { sympathetic, 96000.0, 180.0f }, { fmVoice, 48000.0, 220.0f },
        { fmVoice, 96000.0, 330.0f },
    };
    const float unison[8] = {};
    for (const auto& c : cases)
    {
        const auto body = makeBody (c.rate);
        body->setChordTuning (unison); // every sympathetic string on the body frequency
        Settings s;
        s.model = c.model;
        s.frequency = c.frequency;
        s.position = 0.0f;
        // The FM model is measured as a free-running drone, so it gets silence, whereas the other
        // models are struck with one impulse.
        if (c.model == fmVoice)
        {
            s.structure = 0.234f; // ratio 1
            s.brightness = 0.0f; // no modulation
            s.damping = 1.0f; // drone without input
        }
        Driver d { *body, s };
        d.start();
        std::vector<float> left, right;
        d.run (static_cast<int> (c.rate / 2), c.model == fmVoice ? silence : impulse, &left, &right);
        std::vector<float> sum;
        // Drops the first quarter of the half second so that the onset does not blur the peak.
        // Adding both outputs finds the body frequency whichever side carries it.
        for (std::size_t i = left.size() / 4; i < left.size(); ++i)
            sum.push_back (left[i] + right[i]);
        const double measured = bodytest::peakFrequency (sum, c.rate, c.frequency * 0.92, c.frequency * 1.08);
        EXPECT_NEAR (measured / c.frequency, 1.0, 0.004) << "model " << c.model << " at " << c.rate;
    }
}

// Even voices feed the left output, odd voices the right.
TEST (BodyResonator, VoicesAlternateBetweenTheOutputs)
{
    for (const int model : { modal, string, sympathetic, fmVoice })
        for (const int voices : { 2, 4 })
            for (int v = 0; v < voices; ++v)
            {
                const auto body = makeBody (48000.0);
                Settings s;
                s.model = model;
                Driver d { *body, s };
                // Requested before start(), so the count is already in force when it is checked,
                // with no sample processed.
                body->requestVoiceCount (voices);
                d.start();
                ASSERT_EQ (body->voiceCountNow(), voices);
                // Selecting one voice sends the burst to it alone. The opposite output must then
                // be exactly zero, which rules out even the slightest leak between the sides.
                body->selectVoice (v);
                std::vector<float> left, right;
                d.run (9600, burst, &left, &right);
                const double l = bodytest::energy (left, 0, left.size());
                const double r = bodytest::energy (right, 0, right.size());
                const bool toLeft = v % 2 == 0;
                EXPECT_GT (toLeft ? l : r, 1e-4) << model << " " << voices << " " << v;
                EXPECT_EQ (toLeft ? r : l, 0.0) << model << " " << voices << " " << v;
            }
}

TEST (BodyResonator, VoiceCountSetsThePartialCounts)
{
    // More voices leave fewer partials for each: 1 x 60, 2 x 28, 4 x 12.
    for (const auto& [voices, partials] : { std::pair { 1, 60 }, { 2, 28 }, { 4, 12 } })
    {
        const auto body = makeBody (48000.0);
        Driver d { *body, {} };
        d.start();
        body->requestVoiceCount (voices);
        // The count is requested after start(), so a change needs time to fade through, and 4000
        // samples cover it. One voice is already the running state and needs no wait.
        d.run (voices == 1 ? 10 : 4000, burst);
        EXPECT_EQ (body->voiceCountNow(), voices);
        EXPECT_EQ (body->modalBank.modeCount, partials);
        for (const auto& bank : body->voiceBank->modal)
            EXPECT_EQ (bank.modeCount, partials);
    }
}

TEST (BodyResonator, ModelSwitchFadesRetargetsAndCancels)
{
    const auto body = makeBody (48000.0);
    Driver d { *body, {} };
    d.start();
    d.run (480, burst);

    d.settings.model = string;
    // Five milliseconds into the 30 ms fade down, the new model is pending and the old one still
    // sounds.
    d.run (240, burst);
    EXPECT_TRUE (body->switchingModel);
    EXPECT_EQ (body->pendingModel, string);
    EXPECT_EQ (body->currentModel, modal);

    d.settings.model = sympathetic; // retargets the switch under way
    // Retargeting changes the pending model without ending the switch.
    d.run (240, burst);
    EXPECT_TRUE (body->switchingModel);
    EXPECT_EQ (body->pendingModel, sympathetic);

    d.settings.model = modal; // back to the active model: cancelled
    d.run (24, burst);
    EXPECT_FALSE (body->switchingModel);
    EXPECT_EQ (body->pendingModel, modal);
    // Gives the fade time to climb back to full level after the cancellation.
    d.run (2000, burst);
    EXPECT_EQ (body->currentModel, modal);
    EXPECT_EQ (body->modelFade.getCurrentValue(), 1.0f);

    d.settings.model = fmVoice;
    d.run (1440, burst); // 30 ms down
    // By now 2984 samples have run, so the new model is first applied 16 samples into the previous
    // run, at sample 3000. The fade therefore ends 16 samples into this one, and without the extra
    // 24 the old model would still be active.
    d.run (24, burst);
    EXPECT_EQ (body->currentModel, fmVoice);
    EXPECT_EQ (body->activeModel, fmVoice);
    d.run (1440, burst); // 30 ms back up
    EXPECT_EQ (body->modelFade.getCurrentValue(), 1.0f);
}

// A switch never jumps: the output moves no more per sample than the ringing
// itself does.
TEST (BodyResonator, SwitchesDoNotClick)
{
    const auto body = makeBody (48000.0);
    Settings s;
    s.frequency = 110.0f;
    s.damping = 0.8f;
    Driver d { *body, s };
    d.start();
    // Covers the 50 ms burst and then 50 ms of free ringing, so the reference below is taken with
    // no input driving the body.
    d.run (4800, burst);
    float steady = 0.0f, previous = 0.0f;
    for (int i = 0; i < 480; ++i)
    {
        const float y = d.step (0.0f).left;
        steady = std::max (steady, std::abs (y - previous));
        previous = y;
    }
    // Changes the model and the voice count together, so both transitions overlap. previous
    // carries over from the loop above, so the very first sample of the switch is compared too.
    d.settings.model = string;
    body->requestVoiceCount (2);
    float worst = 0.0f;
    for (int i = 0; i < 9600; ++i)
    {
        const float y = d.step (0.0f).left;
        worst = std::max (worst, std::abs (y - previous));
        previous = y;
    }
    EXPECT_LE (worst, 1.5f * steady);
}

TEST (BodyResonator, MelodyModeWithOneVoiceHearsOnlyNoteStrikes)
{
    for (const int model : { modal, string, sympathetic, fmVoice })
    {
        const auto body = makeBody (48000.0);
        Settings s;
        s.model = model;
        Driver d { *body, s };
        body->setMelodyMode (true);
        d.start();
        std::vector<float> left, right;
        // The burst must leave no trace at all, because in this mode with one voice the audio
        // input does not excite the body.
        d.run (4800, burst, &left, &right);
        EXPECT_EQ (bodytest::energy (left, 0, left.size()) + bodytest::energy (right, 0, right.size()), 0.0) << model;

        // A note strike excites the body by itself, so the silent input that follows must still
        // yield sound.
        body->nextVoice();
        left.clear();
        right.clear();
        d.run (4800, silence, &left, &right);
        EXPECT_GT (bodytest::energy (left, 0, left.size()) + bodytest::energy (right, 0, right.size()), 1e-6) << model;
    }
}

TEST (BodyResonator, ChordTuningSetsTheSympatheticStrings)
{
    const auto body = makeBody (48000.0);
    Settings s;
    s.model = sympathetic;
    s.frequency = 100.0f;
    Driver d { *body, s };
    d.start();
    // In semitones relative to the body frequency: 12 gives 200 Hz, -12 gives 50 Hz.
    const float chord[8] = { 0.0f, 4.0f, 7.0f, 12.0f, -12.0f, 16.0f, 19.0f, 24.0f };
    body->setChordTuning (chord);
    d.run (24, silence);
    // f0 is stored as a fraction of the sample rate, hence the factor 48000. The 24 samples just
    // run contain one parameter update, which is enough for the new chord to reach the strings.
    for (int j = 0; j < 8; ++j)
        EXPECT_NEAR (body->sympathetic.strings[j].f0 * 48000.0f, 100.0f * std::exp2 (chord[j] / 12.0f), 0.01f) << j;
}

TEST (BodyResonator, SilenceInGivesSilenceOut)
{
    for (const int model : { modal, string, sympathetic, fmVoice })
        for (const int voices : { 1, 2, 4 })
        {
            const auto body = makeBody (48000.0);
            Settings s;
            s.model = model;
            // The FM model can be included because damping stays at 0.5; at 1 it would drone
            // without input.
            s.structure = 0.1f; // dispersion and its noise on for the strings
            Driver d { *body, s };
            body->requestVoiceCount (voices);
            d.start();
            std::vector<float> left, right;
            d.run (9600, silence, &left, &right);
            EXPECT_EQ (bodytest::energy (left, 0, left.size()) + bodytest::energy (right, 0, right.size()), 0.0)
                << model << " " << voices;
        }
}

TEST (BodyResonator, TailsDieAway)
{
    // Flushes denormal numbers to zero in this scope, as decaying feedback would otherwise drift
    // into that range and could slow the long runs badly.
    juce::ScopedNoDenormals noDenormals;
    struct Case
    {
        int model;
        float damping;
        int seconds;
    };
    const Case cases[] = { { modal, 0.5f, 6 }, { string, 0.3f, 6 }, { fmVoice, 0.5f, 6 }, { sympathetic, 0.0f, 40 } };
    for (const auto& c : cases)
    {
        const auto body = makeBody (48000.0);
        Settings s;
        s.model = c.model;
        s.damping = c.damping;
        Driver d { *body, s };
        d.start();
        // The burst fills just the first 50 ms and the rest is silence. The next 100 ms must then
        // lie below 1e-5, which is -100 dB.
        d.run (48000 * c.seconds, burst);
        std::vector<float> left, right;
        d.run (4800, silence, &left, &right);
        for (std::size_t i = 0; i < left.size(); ++i)
            ASSERT_LT (std::max (std::abs (left[i]), std::abs (right[i])), 1e-5f) << c.model;
    }
}

TEST (BodyResonator, StaysBoundedOverTheParameterRange)
{
    bodytest::Noise random;
    // Maps noise from -1..1 onto lo..hi: for 20 to 100, a draw of 0 gives 60.
    const auto pick = [&random] (float lo, float hi) { return lo + (hi - lo) * 0.5f * (random.next() + 1.0f); };
    for (const double rate : { 48000.0, 96000.0 })
        for (const int model : { modal, string, sympathetic, fmVoice })
            for (const int voices : { 1, 2, 4 })
            {
                const auto body = makeBody (rate);
                Driver d { *body, {} };
                d.settings.model = model;
                body->requestVoiceCount (voices);
                d.start();
                float peak = 0.0f;
                for (int i = 0; i < static_cast<int> (rate); ++i)
                {
                    if (i % 960 == 0)
                    {
                        const float edges[] = { 0.0f, 1.0f };
                        // Every third 960-sample segment sets all four shape parameters to the
                        // same extreme, alternating between 0 and 1. The other segments draw each
                        // one at random.
                        const bool edge = (i / 960) % 3 == 0;
                        auto value = [&] { return edge ? edges[(i / 960 / 3 + model) % 2] : pick (0.0f, 1.0f); };
                        // Braces evaluate left to right, so the random draws are assigned in a
                        // fixed order. At 96 kHz the frequency reaches up to 43.2 kHz, well above
                        // half the 48 kHz internal rate.
                        d.settings = { model,   pick (20.0f, static_cast<float> (0.45 * rate)),
                                       value(), value(),
                                       value(), value() };
                        body->setMelodyMode ((i / 960) % 7 == 3);
                        if ((i / 960) % 5 == 0)
                            body->nextVoice();
                    }
                    // Alternates 4800 samples of loud noise with 4800 of silence, so both driven
                    // and freely ringing states are covered. nextVoice() falls on the same
                    // boundaries.
                    const float x = (i / 4800) % 2 == 0 ? 2.0f * random.next() : 0.0f;
                    const auto y = d.step (x);
                    ASSERT_TRUE (std::isfinite (y.left) && std::isfinite (y.right)) << model << " " << voices;
                    peak = std::max ({ peak, std::abs (y.left), std::abs (y.right) });
                }
                EXPECT_LT (peak, 20.0f) << "model " << model << " voices " << voices << " at " << rate;
            }
}

TEST (BodyResonator, NonFiniteInputLeavesTheOutputFinite)
{
    const auto body = makeBody (48000.0);
    Driver d { *body, {} };
    d.start();
    d.run (480, burst);
    // One NaN sample: the output and the envelope must be finite on that very sample. After the
    // reset, an impulse must ring again, which shows that the body has not simply gone mute.
    const auto y = d.step (std::numeric_limits<float>::quiet_NaN());
    EXPECT_TRUE (std::isfinite (y.left) && std::isfinite (y.right));
    EXPECT_TRUE (std::isfinite (body->outputEnvelope));

    body->reset();
    std::vector<float> left;
    d.run (4800, impulse, &left);
    for (const float v : left)
        ASSERT_TRUE (std::isfinite (v));
    EXPECT_GT (bodytest::energy (left, 0, left.size()), 0.0);
}

TEST (BodyResonator, ProcessingAndSwitchingAllocateNothing)
{
    for (const double rate : { 48000.0, 192000.0 })
    {
        const auto body = makeBody (rate);
        Driver d { *body, {} };
        d.start();
        const float chord[8] = { 0, 3, 7, 12, 0, 3, 7, 12 };
        const float four[4] = { 0, 7, 12, 19 };
        const float two[2] = { 0, 12 };

        // Created after the body and the driver, so their own allocations are not counted. The
        // runs below pass no output vectors, since push_back would allocate.
        vesmar::test::AllocationCounter allocations;
        // Starts with string because the body begins as modal, so each pass of the outer loop is a
        // real model change.
        for (const int model : { string, sympathetic, fmVoice, modal })
            for (const int voices : { 2, 4, 1 })
            {
                d.settings.model = model;
                body->requestVoiceCount (voices);
                body->setChordTuning (chord);
                body->setVoiceChordTuning (four, two);
                body->setMelodyMode (voices == 2);
                body->setFollowMode (voices == 4);
                body->setPerVoiceNotes (voices == 4);
                body->setVoiceSemitones (1, 7.0f);
                body->nextVoice();
                // A tenth of a second per setting leaves room for a fade of 30 ms down and 30 ms
                // up.
                d.run (static_cast<int> (rate / 10), burst);
            }
        body->reset();
        body->startImmediately();
        d.run (480, burst);
        EXPECT_EQ (allocations.count(), 0u) << rate;
    }
}

// The voices' input low-passes and DC blockers step side by side; each lane
// must give the bits a single filter gives, over cutoffs from closed to past
// the cap, every voice count (the voices above it keep their state) and
// inputs that are not finite.
TEST (BodyResonator, VoiceInputLanesMatchSingleFiltersToTheBit)
{
    using granular::fx::BodyDcBlocker;
    using granular::fx::BodyDcBlockerLanes;
    using granular::fx::BodyInputLowPass;
    using granular::fx::BodyInputLowPassLanes;
    // Compares bit patterns, so +0 and -0 count as different. Two NaNs count as equal whatever
    // their payload.
    const auto same = [] (float a, float b)
    {
        std::uint32_t x, y;
        std::memcpy (&x, &a, sizeof x);
        std::memcpy (&y, &b, sizeof y);
        return x == y || (std::isnan (a) && std::isnan (b));
    };
    const float cutoffs[4] = { 10.0f / 48000.0f, 0.02f, 0.3f, 2.0f };
    const float dampings[4] = { 1.25f, 0.6666667f, 1.25f, 0.0f };
    const float coefficients[4] = { 0.9997917f, 0.99979f, 0.9f, 0.0f };
    for (int count = 1; count <= 4; ++count)
    {
        BodyInputLowPassLanes lanes;
        BodyDcBlockerLanes dcLanes;
        BodyInputLowPass alone[4];
        BodyDcBlocker dcAlone[4];
        for (int v = 0; v < 4; ++v)
        {
            lanes.setCutoff (v, cutoffs[v], dampings[v]);
            alone[v].setCutoff (cutoffs[v], dampings[v]);
            dcLanes.coefficient[v] = dcAlone[v].coefficient = coefficients[v];
        }
        std::uint32_t noise = 4321u;
        int mismatches = 0;
        for (int n = 0; n < 4000; ++n)
        {
            float in[4];
            for (float& x : in)
            {
                noise = noise * 1664525u + 1013904223u;
                // The top 24 bits fit a float exactly, giving values from -0.5 up to just under
                // 0.5. The unsigned multiply above wraps by definition, so the sequence is the
                // same on every platform.
                x = static_cast<float> (noise >> 8) / 16777216.0f - 0.5f;
            }
            if (n == 3000)
                in[count - 1] = std::numeric_limits<float>::infinity();
            if (n == 3500)
                in[0] = std::numeric_limits<float>::quiet_NaN();
            float lp[4], blocked[4];
            lanes.processFour (in, count, lp);
            dcLanes.processFour (lp, count, blocked);
            for (int v = 0; v < count; ++v)
            {
                // Each single filter pair keeps its state across all 4000 samples, so an early
                // difference in a lane would carry on into later ones.
                const float expect = dcAlone[v].process (alone[v].process (in[v]));
                if (! same (blocked[v], expect))
                    ++mismatches;
            }
        }
        EXPECT_EQ (mismatches, 0) << count << " voices";
        // Lanes above the voice count received no audio, so their state must still be the initial
        // zero.
        for (int v = count; v < 4; ++v)
        {
            EXPECT_EQ (lanes.s1[v], 0.0f) << count << " voices, voice " << v;
            EXPECT_EQ (lanes.s2[v], 0.0f) << count << " voices, voice " << v;
            EXPECT_EQ (dcLanes.previousOutput[v], 0.0f) << count << " voices, voice " << v;
        }
    }
}
