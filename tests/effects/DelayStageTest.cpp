/*
 * Renders a DELAY stage through a small rig that stands in for the surrounding chain, then checks
 * echo times, levels, stability, switching, holding and memory use. The rig owns the stage, its
 * line, two saturators and the mix smoother, and keeps a running sample count, so consecutive
 * renders continue one signal. Tests change the rig's settings between renders and then read
 * either the returned audio or the stage's own state. Several tests run two or three rigs on the
 * same input and compare them, which works because the input depends only on the sample index.
 * Further tests check the tap layout and the tape head reads directly, without the rig.
 */
#include "effects/DelayStage.h"
#include "support/AllocationCounter.h"

#include <JuceHeader.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

using namespace granular;
using namespace granular::fx;

namespace
{
constexpr double pi = 3.141592653589793;
// The amplitude of -60 dB: 10^(-60/20) = 0.001.
constexpr float minus60dB = 0.001f;

DelaySettings plainSettings (float timeMs, float feedback)
{
    DelaySettings s;
    s.timeMs = timeMs;
    s.feedback = feedback;
    return s;
}

// One DELAY stage with its memory, saturators and mix smoother, rendered in
// chunks of 64 with the chain's block layout (a block every 512 samples).
struct Rig
{
    double fs;
    DelaySettings settings;
    std::unique_ptr<DelayStage> stage = std::make_unique<DelayStage>();
    // The same 262144 samples limit the time in the constructor and the expected echo distance in
    // the echo-time test, so the three numbers must change together.
    std::unique_ptr<MainDelayLine> line = std::make_unique<MainDelayLine> (262144);
    HalfBandResampler plain, tape;
    core::SineLawSmoother mix;
    float mixValue;
    std::vector<float> sendLeft = std::vector<float> (512), sendRight = std::vector<float> (512);
    int sendHold = 0;
    // Counts on across renders and is never reset, so input and send see one unbroken time line
    // and the position inside the 512-sample block follows from it.
    int sample = 0;
    int channels = 2;
    // When false, the stage writes each tape sample at once, which is the reference for the
    // held-writes test.
    bool tapeWritesWait = true;
    std::vector<float> keptRight; // channel 1 of every kept render, in order
    // Captures this in order to read fs, so a moved Rig would carry a function that still points
    // at the old object. Replacements must depend on the index alone wherever a test calls input
    // again to recover the dry signal.
    std::function<float (int)> input = [this] (int i) { return 0.4f * (float) std::sin (2.0 * pi * 55.0 * i / fs); };
    std::function<float (int)> send; // grain send, both channels

    // Snaps every ramp to the value its settings ask for, so the first render starts settled
    // instead of gliding in from defaults. Tests that look for a glide or a switch rely on this.
    Rig (double rate, DelaySettings s, float mixLevel = 1.0f)
        : fs (rate)
        , settings (s)
        , mixValue (mixLevel)
    {
        settings.sampleRate = fs;
        line->prepare ({ fs, 512, 2 });
        plain.prepare (2);
        tape.prepare (2);
        auto& d = *stage;
        // At 48 kHz these are 960 and 3840 samples.
        const int ramp20 = (int) (0.02 * fs), ramp80 = (int) (0.08 * fs);
        // Caps the time at what the line can hold. At 192 kHz that is 262144 * 1000 / 192000 =
        // 1365.3 ms, so a request for 2000 ms starts at 1365.3.
        d.time.snap (std::min (s.timeMs, (float) (262144.0 * 1000.0 / fs)), ramp80);
        d.feedback.snap (std::clamp (s.feedback, 0.0f, 0.97f), ramp20);
        d.repeatRate.snap (s.repeatRate, ramp80);
        d.intensity.snap (s.intensity, ramp20);
        d.tapShape.snap (s.tapShape, ramp20);
        d.tapWidth.snap (s.tapWidth, ramp20);
        d.tapCount.snap ((float) std::clamp (s.tapCount, 1, 16), ramp20);
        // The coefficient of a one-pole low-pass at 6 kHz. At 48 kHz it is 1 - exp(-0.785), about
        // 0.544.
        d.toneCoefficient = 1.0f - std::exp (-2.0f * juce::MathConstants<float>::pi * 6000.0f / (float) fs);
        // The increment that covers 0 to 1 in 10 ms, 1/480 at 48 kHz. The lower bound of one
        // sample keeps it from exceeding 1 at tiny rates.
        d.step = (float) (1.0 / std::max (1.0, 0.01 * fs));
        d.holdValue = s.hold ? 1.0f : 0.0f;
        // Packs the mode into two bits, vintage in bit 0 and taps in bit 1, the same coding that
        // modeSettings unpacks.
        d.prepare (fs, (s.taps ? 2 : 0) | (s.vintage ? 1 : 0));
        mix.length = ramp20;
        mix.snap (mixLevel);
    }

    // Renders n samples; returns channel 0 (channel 1 is checked finite).
    std::vector<float> render (int n, bool* allFinite = nullptr, bool keep = true)
    {
        // Whole chunks of 64 are rendered, so an n that is no multiple of 64 is rounded up: asking
        // for 1000 returns 1024 samples and moves the time line by as many.
        std::vector<float> out;
        // With keep false neither this buffer nor keptRight grows, so an allocation count taken
        // around render sees only the stage's own work.
        if (keep)
            out.reserve ((size_t) n);
        float left[64], right[64];
        float* ptrs[2] = { left, right };
        for (int done = 0; done < n; done += 64)
        {
            const int start = sample % 512;
            // The mix target and the grain send are refreshed only at the start of a 512-sample
            // block. A mixValue changed in mid-block waits for the next block, which is why tests
            // that need it at once also snap the smoother.
            if (start == 0)
            {
                mix.setTarget (mixValue);
                if (send)
                    for (int i = 0; i < 512; ++i)
                        sendLeft[(size_t) i] = sendRight[(size_t) i] = send (sample + i);
            }
            for (int i = 0; i < 64; ++i)
            {
                left[i] = input (sample + i);
                // The right channel is quieter and 17 samples ahead, so swapped or shared channels
                // would show in the output.
                right[i] = 0.7f * input (sample + i + 17);
            }
            DelayChunk chunk;
            chunk.channels = ptrs;
            chunk.numChannels = channels;
            chunk.n = 64;
            // The send buffers cover the whole block while the audio pointers cover only this
            // chunk, so the stage needs the chunk's position within the block to find its send
            // samples.
            chunk.chunkStart = start;
            chunk.chainEnd = 512;
            chunk.sendLeft = sendLeft.data();
            chunk.sendRight = sendRight.data();
            chunk.sendLength = 512;
            chunk.sendHold = send ? 1 : 0;
            renderDelayStage ({ *stage, *line, plain, tape, mix, 2, tapeWritesWait }, settings, chunk);
            for (int i = 0; i < 64; ++i)
            {
                if (keep)
                {
                    out.push_back (left[i]);
                    keptRight.push_back (right[i]);
                }
                // The flag is only ever cleared, so the caller must set it to true first and may
                // pass the same one to several renders.
                if (allFinite != nullptr && ! (std::isfinite (left[i]) && std::isfinite (right[i])))
                    *allFinite = false;
            }
            sample += 64;
        }
        return out;
    }
};

// The largest second difference of (a - b): a click shows as a kink, while
// the smooth 55 Hz test signal and smooth crossfades stay far below -60 dBFS.
float largestKink (const std::vector<float>& a, const std::vector<float>& b)
{
    float worst = 0.0f;
    for (size_t i = 2; i < a.size(); ++i)
    {
        // A constant offset or a steady slope between the signals cancels out, while a sudden step
        // remains: differences of 0, 0 and 0.01 give 0.01. The first two samples only serve as
        // history, and b must be at least as long as a.
        const float d0 = a[i] - b[i], d1 = a[i - 1] - b[i - 1], d2 = a[i - 2] - b[i - 2];
        worst = std::max (worst, std::abs (d0 - 2.0f * d1 + d2));
    }
    return worst;
}

// Mode 0 is plain, 1 tape, 2 taps and 3 taps on tape. The tap and tape values are filled in for
// every mode, so a switch between two modes changes nothing but the flags.
DelaySettings modeSettings (int mode, float timeMs = 300.0f)
{
    DelaySettings s = plainSettings (timeMs, 0.3f);
    s.vintage = (mode & 1) != 0;
    s.taps = (mode & 2) != 0;
    s.tapCount = 4;
    s.intensity = 0.5f;
    s.echoHeads = 6;
    s.repeatRate = 0.3f;
    return s;
}
} // namespace

TEST (DelayStage, MixLawHasEasedEnds)
{
    EXPECT_FLOAT_EQ (delayWetGain (1.0f), 1.0f);
    EXPECT_FLOAT_EQ (delayDryGain (1.0f), 0.0f);
    EXPECT_NEAR (delayWetGain (0.5f), 0.70711f, 1e-5f);
    EXPECT_NEAR (delayDryGain (0.5f), 0.70711f, 1e-5f);
    // Inside the eased end the gain lies below the square root, which would give 0.0707 here.
    EXPECT_NEAR (delayWetGain (0.005f), 0.0625f, 1e-6f);
    EXPECT_FLOAT_EQ (delayWetGain (0.0f), 0.0f);
    EXPECT_NEAR (delayWetGain (0.01f), 0.1f, 1e-6f); // meets the square-root law
    EXPECT_NEAR (delayDryGain (0.99f), 0.1f, 1e-5f);
    // A NaN mix has to come out as silence, since a NaN gain would spread to every output sample.
    EXPECT_FLOAT_EQ (delayWetGain (std::nanf ("")), 0.0f);
}

TEST (DelayStage, SilentStagePassesInputExactly)
{
    // A mix of zero without a grain send must leave the input untouched to the last bit, even
    // though feedback is set.
    Rig rig (48000.0, plainSettings (250.0f, 0.5f), 0.0f);
    const auto out = rig.render (4096);
    for (int i = 0; i < 4096; ++i)
        ASSERT_EQ (out[(size_t) i], rig.input (i));
}

TEST (DelayStage, EchoTimesHeldInsideTheLineAtEveryRate)
{
    struct Case
    {
        int mode;
        // Given in seconds and scaled by the rate below: 0.00035 allows about 67 samples at 192
        // kHz on top of the fixed 3.
        float slack; // wow of the tape reads
    };
    const Case modes[] = { { 0, 0.0f }, { 2, 0.0f }, { 3, 0.00035f } };
    for (double fs : { 44100.0, 96000.0, 192000.0 })
        for (const auto& c : modes)
        {
            // Two seconds fit the line at 44.1 and 96 kHz, but at 192 kHz they would need 384000
            // samples, so that rate tests the cap. Zero feedback leaves a single echo to find.
            DelaySettings s = plainSettings (2000.0f, 0.0f);
            s.taps = (c.mode & 2) != 0;
            s.vintage = (c.mode & 1) != 0;
            s.tapCount = 1;
            Rig rig (fs, s);
            rig.input = [] (int i) { return i == 0 ? 1.0f : 0.0f; };
            // At the cap the plain echo is expected at the full 262144 samples, and the tap and
            // tape modes four samples earlier.
            const double wanted = std::min (2.0 * fs, c.mode == 0 ? 262144.0 : 262140.0);
            bool finite = true;
            const auto out = rig.render ((int) wanted + 4096, &finite);
            EXPECT_TRUE (finite);
            // The search skips sample 0, where the impulse itself enters, and takes the first
            // sample above 0.05 as the echo.
            int first = -1;
            for (size_t i = 1; i < out.size() && first < 0; ++i)
                if (std::abs (out[i]) > 0.05f)
                    first = (int) i;
            ASSERT_GE (first, 0) << "no echo, fs " << fs << " mode " << c.mode;
            EXPECT_NEAR (first, wanted, 3.0 + c.slack * fs) << "fs " << fs << " mode " << c.mode;
            EXPECT_LE (rig.stage->time.current * fs * 0.001, 262144.0 + 0.5);
        }
}

TEST (DelayStage, FeedbackAtItsMaximumStaysBoundedForAMinute)
{
    struct Case
    {
        int mode;
        float ceiling;
    };
    // Input peaks at 0.5; the saturator holds what is fed back near 2 (the
    // down-sampling half-band rings up to a fifth over on clipped noise), so a
    // plain echo stays under 0.5 + 2.4; the heads sum up to sqrt(3) such reads.
    const Case cases[] = { { 0, 2.9f }, { 1, 5.0f }, { 2, 2.9f }, { 3, 5.0f } };
    for (const auto& c : cases)
    {
        DelaySettings s = plainSettings (60.0f, 1.0f);
        s.vintage = (c.mode & 1) != 0;
        s.taps = (c.mode & 2) != 0;
        s.intensity = 1.0f;
        s.echoHeads = 6;
        s.tapCount = 16;
        Rig rig (48000.0, s);
        // A fixed seed gives each mode the same noise on every run, so a measured peak can be
        // reproduced.
        juce::Random random (7);
        rig.input = [&random] (int) { return random.nextFloat() - 0.5f; };
        // The requested feedback of 1 is limited to 0.97, so this is the strongest feedback the
        // stage runs with.
        EXPECT_FLOAT_EQ (rig.stage->feedback.current, 0.97f);
        bool finite = true;
        float peak = 0.0f;
        for (int second = 0; second < 60; ++second)
        {
            const auto out = rig.render (48000, &finite);
            for (float v : out)
                peak = std::max (peak, std::abs (v));
        }
        EXPECT_TRUE (finite) << "mode " << c.mode;
        EXPECT_LT (peak, c.ceiling) << "mode " << c.mode;
        // A silent stage would satisfy the ceiling too, so the output must also reach a clear
        // level.
        EXPECT_GT (peak, 0.1f) << "mode " << c.mode;
    }
}

TEST (DelayStage, SwitchesNeverClick)
{
    struct Case
    {
        const char* name;
        DelaySettings before, after;
    };
    auto withTaps = [] (DelaySettings s, int count, float shape = 0.0f)
    {
        s.tapCount = count;
        s.tapShape = shape;
        return s;
    };
    const Case cases[] = {
        { "time 200 -> 500", modeSettings (0, 200.0f), modeSettings (0, 500.0f) },
        { "plain -> taps", modeSettings (0), modeSettings (2) },
        { "taps 4 -> 5", modeSettings (2), withTaps (modeSettings (2), 5) },
        { "tap shape 0 -> 1", modeSettings (2, 1000.0f), withTaps (modeSettings (2, 1000.0f), 4, 1.0f) },
        { "plain -> tape", modeSettings (0), modeSettings (1) },
        { "tape -> plain", modeSettings (1), modeSettings (0) },
        { "taps -> taps on tape", modeSettings (2), modeSettings (3) },
        { "tape -> taps on tape", modeSettings (1), modeSettings (3) },
    };
    const double fs = 48000.0;
    const int before = 48000, after = 72000;
    for (const auto& c : cases)
    {
        // Both rigs share the same history up to the switch. Afterwards kept supplies the old
        // sound that the switched one has to fade away from.
        Rig switched (fs, c.before), kept (fs, c.before);
        // the new configuration's reference: steady when it shares the memory
        // side; a tape change restarts the new side, like a stage that wakes up
        const bool tapeChange = c.before.vintage != c.after.vintage;
        Rig fresh (fs, c.after, tapeChange ? 0.0f : 1.0f);
        auto a = switched.render (before);
        auto b = kept.render (before);
        fresh.render (before);
        switched.settings = c.after;
        if (tapeChange)
        {
            // Both assignments are needed. The switch comes 384 samples into a block, so the snap
            // opens the mix at once, and without the new mixValue the next block, 128 samples
            // later, would send it back to zero.
            fresh.mixValue = 1.0f;
            fresh.mix.snap (1.0f);
        }
        bool finite = true;
        const auto a2 = switched.render (after, &finite);
        const auto oldRun = kept.render (after, &finite);
        const auto newRun = fresh.render (after, &finite);
        ASSERT_TRUE (finite) << c.name;
        // the crossfaded reference: the old render's weight by the switch law
        const auto& d = *switched.stage;
        std::vector<float> reference (oldRun.size());
        // Fades of 15 and 30 ms as steps per sample, 1/720 and 1/1440 at 48 kHz.
        const float fade15 = (float) (1.0 / (0.015 * fs)), fade30 = (float) (1.0 / (0.03 * fs));
        // The expected fade law is picked by the case's name, so renaming a row or adding one can
        // change what it is compared with. Names starting with "time" or "tap shape" get the
        // equal-power fade, the exact name "taps 4 -> 5" a linear one of 15 ms, and other switches
        // on the same memory a linear one of 30 ms.
        const bool equalPower =
            (std::string (c.name).rfind ("time", 0) == 0 || std::string (c.name).rfind ("tap shape", 0) == 0);
        const bool countChange = std::string (c.name) == "taps 4 -> 5";
        for (size_t i = 0; i < reference.size(); ++i)
        {
            const float k = (float) i;
            float co, cn;
            if (tapeChange)
            {
                // On a tape change the new side enters at full weight while the old one stays at
                // full weight for switchTail samples and then falls in a line over 30 ms. At 48
                // kHz it is at one half 720 samples after the tail ends.
                cn = 1.0f;
                co = i <= (size_t) d.switchTail ? 1.0f : std::max (0.0f, 1.0f - (k - (float) d.switchTail) * fade30);
            }
            else if (equalPower)
            {
                const float x = std::min (1.0f, k * fade15);
                // Half way through, both weights are 0.707, so their squares still add up to 1;
                // the linear fade below has 0.5 and 0.5 there.
                co = std::cos (x * (float) pi * 0.5f);
                cn = std::sin (x * (float) pi * 0.5f);
            }
            else
            {
                const float x = std::min (1.0f, k * (countChange ? fade15 : fade30));
                co = 1.0f - x;
                cn = x;
            }
            reference[i] = co * oldRun[i] + cn * newRun[i];
        }
        // The part before the switch goes in front because the kink measure needs two earlier
        // samples; comparing only the later parts would miss a click right at the seam.
        a.insert (a.end(), a2.begin(), a2.end());
        b.insert (b.end(), reference.begin(), reference.end());
        EXPECT_LT (largestKink (a, b), minus60dB) << c.name;
    }
}

TEST (DelayStage, SmallTimeChangeGlidesAndLargeOneCrossfades)
{
    // A step from 200 to 230 ms must glide on the ramp, while one from 230 to 500 ms must start a
    // crossfade between two read positions.
    Rig rig (48000.0, modeSettings (0, 200.0f));
    rig.render (4096);
    rig.settings.timeMs = 230.0f;
    rig.render (64);
    EXPECT_FALSE (rig.stage->switching);
    EXPECT_GT (rig.stage->time.remaining, 0);
    // Longer than the 3840-sample glide, so the time rests at exactly 230 ms before the large
    // change; oldTimeMs is checked against that value below.
    rig.render (8192);
    rig.settings.timeMs = 500.0f;
    rig.render (64);
    EXPECT_TRUE (rig.stage->switching);
    EXPECT_EQ (rig.stage->switchKind, 0);
    // In a crossfade the current time takes the new value at once, and the old one is kept apart
    // for the side that fades out.
    EXPECT_FLOAT_EQ (rig.stage->time.current, 500.0f);
    EXPECT_FLOAT_EQ (rig.stage->oldTimeMs, 230.0f);
}

TEST (DelayStage, HardSwitchWouldClick)
{
    // A control for the click measure: two steady renders are spliced at sample 30000 without any
    // fade, and the kink must exceed the limit that the real switches stay under.
    Rig first (48000.0, modeSettings (0, 200.0f)), second (48000.0, modeSettings (0, 500.0f));
    const auto a = first.render (48000);
    const auto b = second.render (48000);
    std::vector<float> hard (a.begin(), a.begin() + 30000);
    hard.insert (hard.end(), b.begin() + 30000, b.end());
    EXPECT_GT (largestKink (hard, a), minus60dB);
}

TEST (DelayStage, HoldLoopsWholeSamplesWithoutDecay)
{
    // 100.3 ms is 4814.4 samples, deliberately not a whole number, so the held loop has to settle
    // on 4814 for one pass to repeat the last.
    DelaySettings s = plainSettings (100.3f, 0.4f);
    Rig rig (48000.0, s);
    rig.render (48000);
    rig.settings.hold = true;
    rig.render (4800); // the hold fade and a loop's worth
    const auto out = rig.render (48000);
    const int period = (int) std::lround (100.3 * 48.0); // 4814.4 -> 4814
    float worst = 0.0f, level = 0.0f;
    for (size_t i = (size_t) period; i < out.size(); ++i)
    {
        // Each sample is compared with the one a full loop earlier, so decay from pass to pass or
        // a loop of another length would show up as a difference.
        worst = std::max (worst, std::abs (out[i] - out[i - (size_t) period]));
        level = std::max (level, std::abs (out[i]));
    }
    // A loop of silence would repeat perfectly, so the held sound must also be loud enough.
    EXPECT_GT (level, 0.1f);
    EXPECT_LT (worst, 1e-4f);
    // the mode is locked while holding
    rig.settings.taps = true;
    // Taps are requested in the middle of the hold, and the stage must still report the plain mode
    // after a whole block.
    rig.render (512);
    EXPECT_EQ (rig.stage->mode, 0);
}

TEST (DelayStage, GrainSendIsHeardAtUnitLevelWithMixZero)
{
    // With the mix at zero any echo can only come from the grain send. The pulse of 0.5 at sample
    // 100 returns once, 480 samples later, because feedback is zero.
    Rig rig (48000.0, plainSettings (10.0f, 0.0f), 0.0f);
    rig.send = [] (int i) { return i == 100 ? 0.5f : 0.0f; };
    const auto out = rig.render (4096);
    float echo = 0.0f;
    for (size_t i = 0; i < out.size(); ++i)
    {
        const float wet = out[i] - rig.input ((int) i); // the dry part passes unchanged (gain 1)
        echo = std::max (echo, std::abs (wet));
    }
    EXPECT_NEAR (echo, 0.5f, 0.03f);
}

TEST (DelayStage, NothingAllocatesInAnyModeOrSwitch)
{
    for (int mode = 0; mode < 4; ++mode)
    {
        Rig rig (48000.0, modeSettings (mode));
        rig.render (512);
        // Created after the rig is built and a first block rendered, so that set-up and the
        // buffers kept by that render stay out of the count.
        vesmar::test::AllocationCounter allocations;
        bool finite = true;
        rig.render (4096, &finite, false);
        // The next mode is taken with wrap-around, 0 to 1, 1 to 2, 2 to 3 and 3 to 0, and the time
        // jumps from 300 to 700 ms along with it, so a switch of mode falls in the counted
        // stretch.
        rig.settings = modeSettings ((mode + 1) & 3, 700.0f);
        rig.settings.tapCount = 9;
        rig.render (8192, &finite, false);
        rig.settings.hold = true;
        rig.render (4096, &finite, false);
        EXPECT_EQ (allocations.count(), 0u) << "mode " << mode;
        EXPECT_TRUE (finite);
    }
}

TEST (TapLayout, PatternsFromTheirEdgeCases)
{
    struct Case
    {
        float shape, width, count, feedback;
        std::vector<float> positions; // D = E = 1000
        std::vector<float> rawGains; // before normalisation
        std::vector<float> left, right;
    };
    const float r2 = std::sqrt (2.0f);
    // With k running from 1 to N, shape 0 spaces the taps evenly at k/N, shape 1 follows the
    // square root of k/N (1/4 gives 500) and shape -1 its square (1/4 gives 62.5). In the last row
    // the final tap's raw gain is 1 - 0.97 = 0.03, and full width puts the two taps on opposite
    // sides.
    const Case cases[] = {
        { 0.0f, 0.0f, 1.0f, 0.5f, { 1000.0f }, { 1.0f }, { 1.0f }, { 1.0f } },
        { 0.0f, 0.0f, 4.0f, 0.0f, { 250.0f, 500.0f, 750.0f, 1000.0f }, { 1, 1, 1, 1 }, { 1, 1, 1, 1 }, { 1, 1, 1, 1 } },
        { 1.0f, 0.0f, 4.0f, 0.0f, { 500.0f, 707.1f, 866.0f, 1000.0f }, { 1, 1, 1, 1 }, { 1, 1, 1, 1 }, { 1, 1, 1, 1 } },
        { -1.0f, 0.0f, 4.0f, 0.0f, { 62.5f, 250.0f, 562.5f, 1000.0f }, { 1, 1, 1, 1 }, { 1, 1, 1, 1 }, { 1, 1, 1, 1 } },
        { 0.0f, 1.0f, 2.0f, 0.97f, { 500.0f, 1000.0f }, { 1.0f, 0.03f }, { 0.0f, r2 }, { r2, 0.0f } },
    };
    for (const auto& c : cases)
    {
        TapLayout layout;
        layout.update (c.shape, c.width, c.count, 1000.0f, 1000.0f, c.feedback);
        ASSERT_EQ (layout.taps.count, (int) c.positions.size());
        float sum = 0.0f;
        // The expected gains are scaled so that their squares add up to 1: four equal taps come
        // out at 0.5 each.
        for (float g : c.rawGains)
            sum += g * g;
        for (size_t i = 0; i < c.positions.size(); ++i)
        {
            EXPECT_NEAR (layout.taps.positions[i], c.positions[i], 0.1f);
            EXPECT_NEAR (layout.taps.gains[i], c.rawGains[i] / std::sqrt (sum), 1e-5f);
            EXPECT_NEAR (layout.taps.left[i], c.left[i], 1e-5f);
            EXPECT_NEAR (layout.taps.right[i], c.right[i], 1e-5f);
        }
    }
    // a shape ramp from 0 to 1 at 1000 ms with four taps moves the first tap
    // from 250 to 500 ms: a jump, not a sweep
    LinearRamp shape;
    // The target and the remaining count are set by hand to describe a ramp that is just starting
    // from 0.
    shape.snap (0.0f, 960);
    shape.target = 1.0f;
    shape.remaining = 960;
    EXPECT_TRUE (TapLayout::shapeJumps (shape, 4.0f, 1000.0f));
    // At 50 ms the same ramp moves the first tap only from 12.5 to 25 ms, which counts as a sweep.
    // A single tap sits at the full time for every shape, so it does not move at all.
    EXPECT_FALSE (TapLayout::shapeJumps (shape, 4.0f, 50.0f));
    EXPECT_FALSE (TapLayout::shapeJumps (shape, 1.0f, 1000.0f));
}

TEST (DelayStage, TapeHeadsReadAtTheirDistances)
{
    DelaySettings s = plainSettings (300.0f, 0.0f);
    s.vintage = true;
    s.repeatRate = 1.0f;
    s.echoHeads = 6; // "1+2+3"
    s.intensity = 0.0f;
    Rig rig (48000.0, s);
    rig.input = [] (int i) { return i == 0 ? 1.0f : 0.0f; };
    const auto out = rig.render (48000);
    const double heads[] = { 0.177, 0.337, 0.489 };
    // The heads are expected near samples 8496, 16176 and 23472. The window of 20 samples either
    // side leaves room for small shifts of the read position.
    for (double seconds : heads)
    {
        const int centre = (int) (seconds * 48000.0);
        float peak = 0.0f;
        for (int i = centre - 20; i <= centre + 20; ++i)
            peak = std::max (peak, std::abs (out[(size_t) i]));
        // a linear read spreads the impulse over two samples
        EXPECT_GT (peak, 0.5f / std::sqrt (3.0f)) << seconds;
        // Three heads share the power, so each one has a gain of 1/sqrt(3), about 0.577; that is
        // reached when a read falls on a whole sample. Half way between two samples a linear read
        // gives half of it, 0.289, the lower bound.
        EXPECT_LT (peak, 1.0f / std::sqrt (3.0f) + 1e-4f) << seconds;
    }
    // and nothing between the heads
    for (int i = 200; i < (int) (0.17 * 48000.0); ++i)
        ASSERT_EQ (out[(size_t) i], 0.0f);
}

TEST (DelayStage, RepeatRateSnapsOnLargeChangesAndGlidesOnSmallOnes)
{
    // A step from 0.2 to 0.5 must land at once, one from 0.5 to 0.6 must ramp. After 64 of the
    // 3840 ramp samples the value has moved by only about 0.0017, hence the bound of 0.51.
    DelaySettings s = modeSettings (1);
    s.repeatRate = 0.2f;
    Rig rig (48000.0, s);
    rig.render (512);
    rig.settings.repeatRate = 0.5f;
    rig.render (64);
    EXPECT_FLOAT_EQ (rig.stage->repeatRate.current, 0.5f);
    rig.settings.repeatRate = 0.6f;
    rig.render (64);
    EXPECT_LT (rig.stage->repeatRate.current, 0.51f);
    EXPECT_GT (rig.stage->repeatRate.remaining, 0);
}

TEST (DelayStage, FirstSilentChunkAfterResetRestartsBothSides)
{
    Rig rig (48000.0, plainSettings (100.0f, 0.5f), 0.0f);
    // A prepared stage counts as active, so the first chunk with the mix at zero is seen as the
    // moment it falls silent and triggers the restart.
    EXPECT_TRUE (rig.stage->wasActive);
    rig.render (64);
    EXPECT_FALSE (rig.stage->wasActive);
    EXPECT_EQ (rig.stage->writtenCount, 0);
    EXPECT_EQ (rig.stage->tape.fillCount, 0);
    EXPECT_EQ (rig.stage->plainInputGain, 0.0f);
    // waking up: the restarted memory reads silence until refilled
    rig.mixValue = 1.0f;
    rig.mix.snap (1.0f);
    // 4096 samples are 85 ms, shorter than the 100 ms delay, and a full mix has no dry part. The
    // output must therefore be exactly zero unless something stale was left in the memory.
    const auto out = rig.render (4096);
    for (int i = 0; i < 4096; ++i)
        ASSERT_EQ (out[(size_t) i], 0.0f);
}

// Both channels read together must give each channel's own read to the bit,
// across the ring's wrap, whole and fractional distances, and the unfilled part.
TEST (TapeEcho, PairedHeadReadMatchesEachChannelsRead)
{
    auto tape = std::make_unique<TapeEcho>();
    tape->prepare (48000.0);
    juce::Random random (11);
    // Noise in every cell makes a read from a wrong index or the wrong channel give a different
    // value.
    for (auto& ring : tape->headRings)
        for (auto& v : ring)
            v = random.nextFloat() * 2.0f - 1.0f;
    struct Case
    {
        int write;
        int fill;
    };
    // Write positions at the start and on the last cell push reads across the wrap, and the fill
    // counts of 9000 and 300 put many distances in the part not yet filled.
    const Case cases[] = {
        { 0, TapeEcho::fullCount }, { 5, TapeEcho::fullCount }, { tape->headLength - 1, 9000 }, { 12345, 300 }
    };
    for (const auto& c : cases)
    {
        tape->headWrite = c.write;
        tape->fillCount = c.fill;
        for (int k = 0; k < 4000; ++k)
        {
            // The first half draws fractional distances from 1 up to somewhat past the ring's
            // length. The second half alternates between whole and half-sample distances, starting
            // from 0.
            const float p = k < 2000 ? 1.0f + random.nextFloat() * (float) (tape->headLength + 40)
                                     : (float) random.nextInt (tape->headLength + 8) + (k % 2 == 0 ? 0.0f : 0.5f);
            for (int channels : { 1, 2 })
            {
                // The value 7 lies outside the noise range of -1 to 1, so an output that readHeads
                // failed to write would not match.
                float both[2] { 7.0f, 7.0f };
                tape->readHeads (channels, p, both);
                for (int ch = 0; ch < channels; ++ch)
                    ASSERT_EQ (both[ch], tape->readHead (ch, p)) << "write " << c.write << " p " << p;
            }
        }
    }
}

// Tape writes held back over a run of samples must give what writing each
// sample at once gives, bit for bit, in every mode, switch and hold, at the
// rates the app runs at, and through broken input.
TEST (DelayStage, HeldTapeWritesMatchWritingEverySample)
{
    struct Case
    {
        const char* name;
        DelaySettings before, after;
        double fs = 48000.0;
        int channels = 2;
        bool brokenInput = false;
    };
    // The settings come in by value, so each change applies to a copy and the shared presets stay
    // as they are for the other rows.
    const auto with = [] (DelaySettings s, const std::function<void (DelaySettings&)>& change)
    {
        change (s);
        return s;
    };
    const auto tape = modeSettings (1);
    const auto tapeTaps = modeSettings (3);
    // The rows aim at moments when held writes could be read too early. The time of 0.2 ms is 9.6
    // samples at 48 kHz, far less than a chunk of 64, so taps need samples written within the same
    // chunk; mode switches, hold and head changes alter the reads between chunks.
    const Case cases[] = {
        { "tape", tape, tape },
        { "tape at 44.1 kHz", tape, tape, 44100.0 },
        { "tape at 96 kHz", tape, tape, 96000.0 },
        { "tape at 192 kHz, mono", tape, tape, 192000.0, 1 },
        { "tape, mono", tape, tape, 48000.0, 1 },
        { "shortest heads, full intensity",
          with (tape,
                [] (auto& s)
                {
                    s.repeatRate = 0.0f;
                    s.intensity = 1.0f;
                }),
          with (tape,
                [] (auto& s)
                {
                    s.repeatRate = 0.0f;
                    s.intensity = 1.0f;
                    s.echoHeads = 0;
                }) },
        { "longest heads, out-of-range settings", with (tape, [] (auto& s) { s.repeatRate = 1.0f; }),
          with (tape,
                [] (auto& s)
                {
                    s.repeatRate = 7.0f;
                    s.intensity = -3.0f;
                    s.echoHeads = 99;
                }) },
        { "heads change", tape,
          with (tape,
                [] (auto& s)
                {
                    s.echoHeads = 2;
                    s.repeatRate = 0.8f;
                }) },
        { "intensity off clears the saturator", tape, with (tape, [] (auto& s) { s.intensity = 0.0f; }) },
        { "hold", tape, with (tape, [] (auto& s) { s.hold = true; }) },
        { "plain -> tape", modeSettings (0), tape },
        { "tape -> plain", tape, modeSettings (0) },
        { "tape -> taps on tape", tape, tapeTaps },
        { "taps on tape -> tape", tapeTaps, tape },
        { "taps on tape a few samples behind", modeSettings (3, 1.0f), modeSettings (3, 0.2f) },
        { "tape, NaN and infinite input", tape, tape, 48000.0, 2, true },
    };
    for (const auto& c : cases)
    {
        Rig held (c.fs, c.before), written (c.fs, c.before);
        // The only difference between the two rigs, so a mismatch below can only come from holding
        // the writes back.
        written.tapeWritesWait = false;
        for (auto* rig : { &held, &written })
        {
            rig->channels = c.channels;
            if (c.brokenInput)
                rig->input = [fs = c.fs] (int i)
                {
                    if (i % 5000 == 1234)
                        return std::numeric_limits<float>::quiet_NaN();
                    if (i % 7000 == 99)
                        return -std::numeric_limits<float>::infinity();
                    return 0.4f * (float) std::sin (2.0 * pi * 55.0 * i / fs);
                };
            // The send stops after 9000 samples, so the first render covers both the stretch with
            // grains and the stretch without.
            rig->send = [] (int i) { return i < 9000 ? 0.2f : 0.0f; };
        }
        // Rounded down to whole chunks so that render returns exactly this many samples: 44100
        // becomes 689 * 64 = 44096, while 48000 stays.
        const int half = (int) c.fs / 64 * 64;
        auto a = held.render (half);
        auto b = written.render (half);
        held.settings = written.settings = c.after;
        // Assigning the new settings also replaced the rate stored by the constructor, so it is
        // put back before rendering goes on.
        held.settings.sampleRate = written.settings.sampleRate = c.fs;
        const auto a2 = held.render (half);
        const auto b2 = written.render (half);
        a.insert (a.end(), a2.begin(), a2.end());
        b.insert (b.end(), b2.begin(), b2.end());
        ASSERT_EQ (a.size(), b.size());
        // the same bits, but any NaN for a NaN: the compiler may swap the
        // operands of an add, and which of two NaNs comes out is not the sound
        const auto same = [] (float x, float y) { return std::memcmp (&x, &y, sizeof x) == 0 || (x != x && y != y); };
        for (size_t i = 0; i < a.size(); ++i)
        {
            ASSERT_TRUE (same (a[i], b[i])) << c.name << ": left at " << i << " (" << a[i] << " vs " << b[i] << ")";
            // keptRight gathers both renders in order, so its index lines up with the joined left
            // channel.
            ASSERT_TRUE (same (held.keptRight[i], written.keptRight[i])) << c.name << ": right at " << i;
        }
        float echo = 0.0f; // what the stage added to the dry input: the echoes were heard
        for (size_t i = 0; i < b.size(); ++i)
            if (std::isfinite (b[i]))
                echo = std::max (echo, std::abs (b[i] - written.input ((int) i)));
        EXPECT_GT (echo, 0.01f) << c.name;
    }
}
