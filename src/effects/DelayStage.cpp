/*
 * Renders a delay effect sample by sample, with its echoes read from one of two memories: the main
 * delay line or a pair of tape rings. Mode bit 0 picks the memory and bit 1 picks a spread of taps
 * instead of a single read or the tape heads. A block first turns its settings into ramp targets,
 * then looks for jumps that need a crossfade, then renders. Within a sample, all reads come before
 * the writes, and the write positions, meters and switch progress move last. While a switch runs,
 * an old and a new render sound together, and every helper shares the state held in DelayStage.
 */
#include "effects/DelayStage.h"

#include <algorithm>
#include <cmath>

namespace granular::fx
{
namespace
{
constexpr float halfPi = 1.5707963267948966f;
// tapMaximum is lineMaximum less 4, the same margin that the validity checks on reads of the main
// line add to the delay.
constexpr int lineMaximum = 262144;
constexpr float tapMaximum = 262140.0f;
// Bit j of a mask stands for head j. The first three settings play one head, then 3 is heads 0 and
// 1, 5 is heads 0 and 2, 6 is heads 1 and 2, and 7 is all three.
constexpr int headMasks[7] = { 1, 2, 4, 3, 5, 6, 7 };
// Head distances in seconds at a repeat rate r of 0..1: base + span r.
constexpr double headBase[3] = { 0.069, 0.131, 0.189 };
// Head 2 at full rate lies 0.189 + 0.3 = 0.489 s back. TapeEcho::prepare sizes the head rings by
// that figure, so the two must change together.
constexpr double headSpan[3] = { 0.108, 0.206, 0.3 };
// Wow and flutter depths, in seconds of tape.
constexpr double wowDepth = 0.0003183098861837907;
// At 48000 Hz the two depths come to about 15.3 and 1.1 samples, so the heads sway by at most some
// 16.4 samples either way.
constexpr double flutterDepth = 0.000023481876849623903;

// Linear ramps of the stage: one step on, n steps on, a new target.
float nextValue (LinearRamp& r) noexcept
{
    if (r.remaining > 0)
    {
        // The last step assigns the target itself, so rounding gathered over the ramp doesn't
        // remain in the settled value.
        if (--r.remaining > 0)
            r.current += r.step;
        else
            r.current = r.target;
    }
    return r.current;
}

void skipRamp (LinearRamp& r, int n) noexcept
{
    if (r.remaining <= 0 || n <= 0)
        return;
    // A skip that reaches or passes the end lands on the target rather than overshooting it, as n
    // calls of nextValue would.
    if (n >= r.remaining)
    {
        r.current = r.target;
        r.remaining = 0;
        return;
    }
    r.current += r.step * (float) n;
    r.remaining -= n;
}

void setRampTarget (LinearRamp& r, float target) noexcept
{
    // Targets are set again for every block, so an unchanged one has to leave a running ramp
    // alone. Without this the ramp would restart each block and approach its target ever more
    // slowly.
    if (target == r.target)
        return;
    r.target = target;
    if (r.length <= 0)
    {
        r.snap (target);
        return;
    }
    // A new target takes the full ramp length from wherever the value stands now, even in the
    // middle of an earlier ramp, so the value itself doesn't jump.
    r.remaining = r.length;
    r.step = (target - r.current) / (float) r.length;
}

float nearest (float v) noexcept { return std::round (v); } // halves away from zero

// A NaN fails the first comparison and comes out as lo, so a NaN setting passed through here turns
// into its lower bound.
float limitTo (float v, float lo, float hi) noexcept { return v > lo ? (v < hi ? v : hi) : lo; }

// The head farthest back in the mask, or -1 for an empty mask; mask 5 gives head 2.
int highestHead (int mask) noexcept { return (mask & 4) != 0 ? 2 : (mask & 2) != 0 ? 1 : (mask & 1) != 0 ? 0 : -1; }

int headCount (int mask) noexcept { return (mask & 1) + ((mask >> 1) & 1) + ((mask >> 2) & 1); }

// Where a linear read p samples behind a ring's write point falls: the slot
// at or before it, the one after (wrapping), the later one's weight, and the
// slot to fetch ahead.
struct RingPoint
{
    int i = 0, j = 0, ahead = 0;
    float frac = 0.0f;
};

[[gnu::always_inline]] inline RingPoint ringPoint (int length, int write, float p) noexcept
{
    // With length 100, write 10 and p 12.25, pos starts at -2.25 and wraps to 97.75, which gives
    // slot 97, weight 0.75 and next slot 98.
    float pos = (float) write - p;
    while (pos < 0.0f)
        pos += (float) length;
    // Adding the length to a tiny negative position can round up to the length itself; this brings
    // it back to the ring's start.
    while (pos >= (float) length)
        pos -= (float) length;
    RingPoint r;
    r.i = std::min ((int) pos, length - 1);
    r.frac = pos - (float) r.i;
    r.j = r.i + 1 < length ? r.i + 1 : 0;
    // The heads move up the ring a slot a sample, over tape written long ago
    // that has left the cache: fetching the line they reach next hides the
    // wait. A hint only, so the result is the same either way.
    r.ahead = r.i + 16 < length ? r.i + 16 : std::max (0, r.i + 16 - length);
    return r;
}

[[gnu::always_inline]] inline float readAt (const float* ring, const RingPoint& r) noexcept
{
    __builtin_prefetch (ring + r.ahead);
    const float a = ring[r.i];
    // A whole-number distance returns the stored sample unchanged. The hold relies on this: it
    // moves its reads to whole distances so that a loop isn't smoothed again on each pass.
    return r.frac > 0.0f ? a + r.frac * (ring[r.j] - a) : a;
}

float ringRead (const std::vector<float>& ring, int length, int write, float p) noexcept
{
    return readAt (ring.data(), ringPoint (length, write, p));
}

// The heads' read of the first `channels` (1 or 2) channels at one distance:
// where the read falls is worked out once for both. Inlined into the head
// sums, which read three heads a sample.
[[gnu::always_inline]] inline void readHeadPair (const TapeEcho& t, int channels, float p, float* out) noexcept
{
    // Reads that reach behind what has been written since the last restart give silence. The
    // comparison is negated so that a NaN distance lands here as well.
    if (t.headRings[0].empty() || ! ((float) t.fillCount >= p + 3.0f))
    {
        for (int c = 0; c < channels; ++c)
            out[c] = 0.0f;
        return;
    }
    // Both channels' rings share one length and one write slot, so a single point serves both.
    const auto point = ringPoint (t.headLength, t.headWrite, p);
    for (int c = 0; c < channels; ++c)
        out[c] = readAt (t.headRings[c].data(), point);
}
} // namespace

//==============================================================================
void TapLayout::invalidate() noexcept { std::fill (std::begin (key), std::end (key), -9.0f); }

void TapLayout::update (float s, float w, float c, float D, float E, float fb) noexcept
{
    // The taps are rebuilt only when a key value changes, which spares the powers and sines on
    // settled samples. invalidate() fills the key with -9, a value that limited shapes, widths,
    // counts and feedbacks can't take, so the next call rebuilds.
    if (s == key[0] && w == key[1] && c == key[2] && E == key[3] && fb == key[4])
        return;
    key[0] = s;
    key[1] = w;
    key[2] = c;
    key[3] = E;
    key[4] = fb;

    // A fractional count rounds up: c = 2.4 gives three taps, the last at f = 0.4 of its gain. The
    // small offset keeps a count that is a rounding error above a whole number from adding a tap.
    const int n = std::clamp ((int) std::ceil (c - 0.0001f), 1, maxTaps);
    taps.count = n;
    // Shape bends the spacing through the exponent 2^-s. With four taps the first sits at 0.25 D
    // for s = 0, at 0.5 D for s = 1 and at 0.0625 D for s = -1.
    const float p = std::exp2 (-s);
    const float v = std::max (c, 1.0f);
    const float f = limitTo (c - (float) (n - 1), 0.0f, 1.0f);
    for (int i = 0; i < n - 1; ++i)
    {
        const float pos = D * std::pow (std::min ((float) (i + 1) / v, 1.0f), p);
        // No earlier tap may lie beyond E. renderValues depends on it when it tests only the last
        // tap to find whether all of them are valid.
        taps.positions[i] = std::min (std::max (pos, 1.0f), E);
    }
    // The last tap sits on the full delay whatever the shape, because it supplies the loop, and on
    // tape the feedback too.
    taps.positions[n - 1] = E;

    const bool decays = c > 1.0001f;
    // The gains fall from 1 at the first tap to 1 - fb at the last. For fb = 0.5 and three taps
    // they are 1, 0.707 and 0.5 before scaling.
    const float base = std::max (1.0f - fb, 0.001f);
    const float span = std::max (c - 1.0f, 0.001f);
    float sum = 0.0f;
    for (int i = 0; i < n; ++i)
    {
        float g = decays ? std::pow (base, std::min ((float) i / span, 1.0f)) : 1.0f;
        if (i == n - 1)
            g *= f;
        taps.gains[i] = g;
        sum += g * g;
    }
    // Scaling makes the squared gains sum to 1, so the level doesn't climb with the number of
    // taps. The gains 1, 0.707 and 0.5 have squares summing to 1.75 and become 0.756, 0.535 and
    // 0.378.
    if (sum > 1.0e-12f)
    {
        const float scale = 1.0f / std::sqrt (sum);
        for (int i = 0; i < n; ++i)
            taps.gains[i] *= scale;
    }

    constexpr float quarterPi = 0.7853981633974483f;
    for (int i = 0; i < n; ++i)
    {
        // Even and odd taps move to opposite sides. At w = 0 every tap has gain 1 on both sides;
        // at w = 1 even taps are fully right and odd taps fully left, at gain 1.414; a negative w
        // swaps the sides.
        const float angle = quarterPi * ((i & 1) == 0 ? 1.0f + w : 1.0f - w);
        taps.left[i] = std::sqrt (2.0f) * std::cos (angle);
        taps.right[i] = std::sqrt (2.0f) * std::sin (angle);
    }
}

// Tells whether the rest of the shape ramp would carry some tap more than 40 ms. With two taps at
// 1000 ms, going from shape 0 to 1 moves the first from 500 to 707 ms and counts as a jump; at 100
// ms it moves about 21 ms and may glide.
bool TapLayout::shapeJumps (const LinearRamp& shape, float c, float timeMs) noexcept
{
    if (shape.remaining <= 0)
        return false;
    const int n = std::min (maxTaps, (int) std::ceil (c - 0.0001f));
    if (n <= 1)
        return false;
    const float v = std::max (c, 1.0f);
    const float pt = std::exp2 (-shape.target), pc = std::exp2 (-shape.current);
    // The last tap is left out because the shape doesn't move it.
    for (int i = 0; i <= n - 2; ++i)
    {
        const float g = std::min ((float) (i + 1) / v, 1.0f);
        if (std::abs (std::pow (g, pt) - std::pow (g, pc)) * timeMs > 40.0f)
            return true;
    }
    return false;
}

//==============================================================================
void TapeEcho::prepare (double rate)
{
    // Zero, negative, infinite and NaN rates all fall back to 44100, so the divisions and ring
    // sizes below stay finite.
    sampleRate = rate > 0.0 && std::isfinite (rate) ? rate : 44100.0;
    // Head fades take 15 ms and the removal of wow 10 ms, that is 720 and 480 samples at 48000 Hz.
    // The inner maximum keeps a step from exceeding 1.
    headFadeStep = (float) (1.0 / std::max (1.0, 0.015 * sampleRate));
    wowRemovalStep = (float) (1.0 / std::max (1.0, 0.01 * sampleRate));
    // The 256 extra slots leave room beyond the farthest head for wow, flutter and the read
    // margin; at 48000 Hz the ring has about 23728 slots.
    headLength = std::max (256, (int) std::ceil (0.489 * sampleRate) + 256);
    for (auto& ring : headRings)
        ring.assign ((size_t) headLength, 0.0f);
    for (auto& ring : longRings)
        ring.assign ((size_t) longLength, 0.0f);
    reset();
}

void TapeEcho::reset() noexcept
{
    for (auto* rings : { headRings, longRings })
        for (int c = 0; c < 2; ++c)
            std::fill (rings[c].begin(), rings[c].end(), 0.0f);
    headWrite = longWrite = 0;
    headFade = 1.0f;
    wowPhase = flutterPhase = 0.0;
    // The sine generators carry on from their previous step, so they have to be told when a phase
    // is set by hand.
    wowSine.invalidate();
    flutterSine.invalidate();
    wowOffset = 0.0f;
    wowRemoval = 0.0f;
    // Makes the next updateHeads place the heads straight at their targets instead of fading from
    // distances left by earlier playing.
    initialised = false;
    lastHoldHead = -1.0f;
    // The rings have just been zeroed, so every slot counts as written. restartTapeSide takes the
    // other way: it sets the count to 0 and leaves the old samples in place, hidden until they are
    // overwritten.
    fillCount = fullCount;
}

// Moves the current heads into the old set and starts a fade to the requested ones. Call it only
// once headFade has reached 1: in mid-fade it would drop the old set while that is still sounding.
void TapeEcho::beginHeadChange() noexcept
{
    oldHeadMask = headMask;
    std::copy (std::begin (heads), std::end (heads), std::begin (oldHeads));
    headMask = requestedMask;
    std::copy (std::begin (targetHeads), std::end (targetHeads), std::begin (heads));
    headFade = 0.0f;
}

float TapeEcho::readHead (int c, float p) const noexcept
{
    if (headRings[c].empty() || ! ((float) fillCount >= p + 3.0f))
        return 0.0f;
    return ringRead (headRings[c], headLength, headWrite, p);
}

void TapeEcho::readHeads (int channels, float p, float* out) const noexcept { readHeadPair (*this, channels, p, out); }

float TapeEcho::readLong (int c, float p) const noexcept
{
    // Keeps the read inside the ring, 3 slots short of its length, to match the margin tested
    // below.
    p = limitTo (p, 1.0f, (float) (longLength - 3));
    if (longRings[c].empty() || ! ((float) fillCount >= p + 3.0f))
        return 0.0f;
    return ringRead (longRings[c], longLength, longWrite, p);
}

//==============================================================================
void DelayStage::prepare (double rate, int newMode)
{
    // The rings get their memory here; reset and the rendering only reuse it.
    tape.prepare (rate);
    reset (newMode);
}

void DelayStage::reset (int newMode) noexcept
{
    tape.reset();
    phases[0] = phases[1] = 0.0f;
    wetPower = inputPower = inputPeak = 0.0f;
    switching = false;
    switchPosition = 1.0f;
    switchKind = 0;
    // The main delay line is reached through DelayUnits and isn't touched here. Counting it as
    // fully written lets its reads sound from the first sample.
    writtenCount = fullCount;
    plainInputGain = tapeInputGain = 1.0f;
    plainIdle = tapeIdle = 0;
    // The modes are 0 for a single plain read, 1 for the tape heads, 2 for taps on the main line
    // and 3 for taps on tape.
    mode = oldMode = newMode & 3;
    // Lets the first silent block restart both memories, as it would after sound.
    wasActive = true;
    layout.invalidate();
    layout.oldTaps.count = 0;
}

float delayWetGain (float mix) noexcept
{
    const float L = limitTo (mix, 0.0f, 1.0f);
    // A square root has an endless slope at 0, so the lowest hundredth uses a parabola. Both meet
    // at L = 0.01 with value 0.1 and slope 5, so the join is smooth.
    return L >= 0.01f ? std::sqrt (L) : L * (15.0f - 500.0f * L);
}

float delayDryGain (float mix) noexcept
{
    const float L = limitTo (mix, 0.0f, 1.0f);
    // The mirror image of the wet law. Between 0.01 and 0.99 the squares of the two gains sum to
    // 1.
    return L <= 0.99f ? std::sqrt (1.0f - L) : (1.0f - L) * (15.0f - 500.0f * (1.0f - L));
}

//==============================================================================
namespace
{
// One configuration to render: a mode with the delay time of its plain reads
// and the layout of its tap reads.
struct Render
{
    int mode = 0;
    float timeMs = 0.0f;
    // Points into the stage's own layout and must be set for modes 2 and 3, which dereference it.
    // Because it is a pointer, a layout updated after the renders are chosen is still seen by
    // them.
    const TapLayout::Taps* taps = nullptr;
};

// The feedback value goes through the saturator and is added to the input. The loop value skips
// both, and takes the place of input and feedback as the hold fades in.
struct RenderValues
{
    float wet[2] {};
    float feedback[2] {};
    float loop[2] {};
};

struct SampleState
{
    double fs = 48000.0;
    float fb = 0.0f, kg = 0.0f, h = 0.0f;
    int channels = 1;
    int tapeChannels = 1;
};

// Hides the line's old contents without clearing them: reads stay silent until enough new samples
// are written. The input gain starts again at 0, so new sound fades in.
void restartPlainSide (DelayUnits& u) noexcept
{
    u.stage.writtenCount = 0;
    u.stage.plainInputGain = 0.0f;
    u.plainSaturator.reset();
    u.stage.plainIdle = 0;
}

void restartTapeSide (DelayUnits& u) noexcept
{
    auto& d = u.stage;
    d.tape.fillCount = 0;
    d.tapeInputGain = 0.0f;
    u.tapeSaturator.reset();
    d.tapeIdle = 0;
    // The tone filter and the meters describe the sound now hidden, so they start from zero with
    // it.
    d.phases[0] = d.phases[1] = 0.0f;
    d.wetPower = d.inputPower = d.inputPeak = 0.0f;
}

// The tap ramps advance only on samples that use taps, so on entering a tap mode they may be stuck
// partway to an old setting. Snapping starts the taps where the settings are now.
void snapOnEnter (DelayStage& d) noexcept
{
    d.tapShape.snap (d.tapShape.target);
    d.tapWidth.snap (d.tapWidth.target);
    d.tapCount.snap (d.tapCount.target);
    d.layout.invalidate();
}

// The delay in samples moved toward a whole number while the hold fades in.
float heldDelay (float d, float h) noexcept { return h > 0.0f ? d + h * (nearest (d) - d) : d; }

void updateHeads (DelayStage& d, float r, int requested, double fs) noexcept
{
    auto& t = d.tape;
    for (int j = 0; j < 3; ++j)
        t.targetHeads[j] = std::max (1.0f, (float) ((headBase[j] + headSpan[j] * r) * fs));
    t.requestedMask = requested;
    // On the first use after a reset there is no old position to fade from, so both head sets
    // start on the targets.
    if (! t.initialised)
    {
        t.headMask = t.oldHeadMask = requested;
        std::copy (std::begin (t.targetHeads), std::end (t.targetHeads), std::begin (t.heads));
        std::copy (std::begin (t.targetHeads), std::end (t.targetHeads), std::begin (t.oldHeads));
        t.initialised = true;
    }
    const float J = (float) std::max (1.0, 0.04 * fs);
    // Head 2 has the largest span and therefore moves farthest, so it decides for all three. Moves
    // up to 40 ms, 1920 samples at 48000 Hz, are followed directly; larger ones crossfade.
    const bool near = std::abs (t.targetHeads[2] - t.heads[2]) <= J;
    // During a fade only near moves are followed. A new mask or a far move waits until advanceTape
    // finds the fade complete.
    if (t.headFade < 1.0f)
    {
        if (near)
            std::copy (std::begin (t.targetHeads), std::end (t.targetHeads), std::begin (t.heads));
    }
    else if (requested != t.headMask || ! near)
        t.beginHeadChange();
    else
        std::copy (std::begin (t.targetHeads), std::end (t.targetHeads), std::begin (t.heads));
    // A frozen tape keeps the mask it had when the hold began, so choosing other heads doesn't
    // change what the loop repeats.
    if (! t.frozen)
        t.holdMask = t.headMask;
}

// Both channels' sums of the heads in `mask`, each in the order headSum
// would add them.
void headSums (const TapeEcho& t, int channels, int mask, const float* H, float* out) noexcept
{
    const int count = headCount (mask);
    float sum[2] {};
    if (count != 0)
    {
        for (int j = 0; j < 3; ++j)
            if ((mask & (1 << j)) != 0)
            {
                float v[2];
                readHeadPair (t, channels, H[j] + t.wowOffset, v);
                for (int c = 0; c < channels; ++c)
                    sum[c] += v[c];
            }
        // Dividing by the root of the head count holds the power roughly level as heads are added,
        // as long as their signals are unrelated.
        for (int c = 0; c < channels; ++c)
            sum[c] /= std::sqrt ((float) count);
    }
    out[0] = sum[0];
    out[1] = sum[1];
}

// The value a held tape writes back to itself: the farthest held head alone, so that the loop has
// one length even when several heads sound.
float tapeHoldLoop (const TapeEcho& t, int c) noexcept
{
    const int k = highestHead (t.holdMask);
    if (k < 0)
        return 0.0f;
    if (t.headFade < 1.0f && t.oldHeads[k] != t.heads[k])
        return (1.0f - t.headFade) * t.readHead (c, t.oldHeads[k] + t.wowOffset)
               + t.headFade * t.readHead (c, t.heads[k] + t.wowOffset);
    float p = t.heads[k] + t.wowOffset;
    // As wowRemoval goes from 0 to 1, the read slides from the swaying distance to the nearest
    // whole one, such as 9072.4 to 9072, where reading needs no interpolation.
    p += t.wowRemoval * (nearest (t.heads[k]) - p);
    return t.readHead (c, p);
}

// Reads one render's wet, feedback and loop values without advancing any
// read position.
RenderValues renderValues (DelayUnits& u, const Render& r, const SampleState& s) noexcept
{
    auto& d = u.stage;
    auto& t = d.tape;
    RenderValues out;
    const float h = s.h;
    if (r.mode == 0)
    {
        const float delay = std::min (heldDelay (r.timeMs * (float) s.fs * 0.001f, h), (float) lineMaximum);
        // writtenCount starts at 0 on a restart, so the read is silent until the line holds the
        // delay plus a margin of 4 samples.
        const bool valid = (float) d.writtenCount >= delay + 4.0f;
        const auto tap = u.line.tapAt (std::max (0.0f, delay));
        for (int c = 0; c < s.channels; ++c)
        {
            const float y = valid ? u.line.read (c, tap) : 0.0f;
            out.wet[c] = y;
            out.feedback[c] = s.fb * y;
            out.loop[c] = y;
        }
        return out;
    }
    if (r.mode == 1)
    {
        float sums[2], oldSums[2];
        headSums (t, s.tapeChannels, t.headMask, t.heads, sums);
        // oldSums is filled only during a head fade, and the mix below reads it under the same
        // condition.
        if (t.headFade < 1.0f)
            headSums (t, s.tapeChannels, t.oldHeadMask, t.oldHeads, oldSums);
        for (int c = 0; c < s.tapeChannels; ++c)
        {
            float wet = sums[c];
            if (t.headFade < 1.0f)
                wet = (1.0f - t.headFade) * oldSums[c] + t.headFade * wet;
            out.wet[c] = wet;
            out.feedback[c] = s.kg * wet;
            out.loop[c] = h > 0.0f ? tapeHoldLoop (t, c) : 0.0f;
        }
        return out;
    }
    const auto& taps = *r.taps;
    const int n = taps.count;
    // An empty layout, as left when switching from a mode without taps, renders silence.
    if (n <= 0)
        return out;
    if (r.mode == 2)
    {
        const float E = taps.positions[n - 1];
        // The last position is the farthest, so once it is valid the others needn't be tested.
        const bool allValid = (float) d.writtenCount >= E + 4.0f;
        MainDelayLine::Tap reads[TapLayout::maxTaps];
        bool valid[TapLayout::maxTaps];
        for (int k = 0; k < n; ++k)
        {
            const float p = taps.positions[k];
            valid[k] = allValid || (float) d.writtenCount >= p + 4.0f;
            if (valid[k])
                reads[k] = u.line.tapAt (p);
        }
        for (int c = 0; c < s.channels; ++c)
        {
            float sum = 0.0f, last = 0.0f;
            for (int k = 0; k < n; ++k)
            {
                const float y = valid[k] ? u.line.read (c, reads[k]) : 0.0f;
                const float pan = c == 0 ? taps.left[k] : taps.right[k];
                sum += y * taps.gains[k] * pan;
                // After the loop this is the last tap alone, without gain or pan, which the hold
                // repeats. Mode 2 leaves its feedback at 0; there the feedback setting only shapes
                // the fall of the tap gains.
                last = y;
            }
            out.wet[c] = sum;
            out.loop[c] = last;
        }
        return out;
    }
    // taps on tape
    for (int c = 0; c < s.tapeChannels; ++c)
    {
        float sum = 0.0f, last = 0.0f;
        for (int k = 0; k < n; ++k)
        {
            const float y = t.readLong (c, taps.positions[k] + t.wowOffset);
            const float pan = c == 0 ? taps.left[k] : taps.right[k];
            sum += y * taps.gains[k] * pan;
            last = y;
        }
        // The hold takes wow out of the repeated tap in step with h, and at full hold reads a
        // whole-number distance.
        if (h > 0.0f)
        {
            const float p = taps.positions[n - 1];
            last = t.readLong (c, h >= 1.0f ? nearest (p) : p + t.wowOffset * (1.0f - h));
        }
        out.wet[c] = sum;
        out.feedback[c] = s.kg * last;
        out.loop[c] = last;
    }
    return out;
}

// Must agree with the factor renderValues put on the feedback: fb for mode 0, kg for both tape
// modes, 0 for mode 2.
float saturatorGain (const Render& r, const SampleState& s) noexcept
{
    return r.mode == 0 ? s.fb : (r.mode & 1) != 0 ? s.kg : 0.0f;
}

// Per-chunk change detection: mode changes, time and tap jumps.
void detectChange (DelayUnits& u, const DelaySettings& settings, int requested, float T, int c) noexcept
{
    auto& d = u.stage;
    const double fs = settings.sampleRate;
    const bool near = std::abs (T - d.time.current) <= 40.0f;
    const bool hasTaps = (d.mode & 2) != 0;
    const auto shapeJump = [&] { return hasTaps && TapLayout::shapeJumps (d.tapShape, (float) c, d.time.current); };
    // A switch in progress isn't interrupted. Near time changes still glide, while a far one is
    // found again by a later block once the switch has ended.
    if (d.switching)
    {
        if (shapeJump())
            d.tapShape.snap (d.tapShape.target);
        if (near)
            setRampTarget (d.time, T);
        return;
    }
    if (requested == d.mode)
    {
        // The tape heads are placed by the repeat rate, so in mode 1 a time change can't be heard
        // and is simply taken over.
        const bool timeJump = d.mode != 1 && ! near;
        const bool countChange = hasTaps && d.tapCount.target != (float) c;
        const bool shape = shapeJump();
        if (! timeJump && ! countChange && ! shape)
        {
            if (d.mode == 1)
                d.time.snap (T);
            else
                setRampTarget (d.time, T);
            if (! hasTaps)
                d.tapCount.snap ((float) c);
            return;
        }
        // The old time and taps have to be saved before the snaps below overwrite them, since the
        // outgoing render reads from them.
        d.oldTimeMs = d.time.current;
        d.layout.oldTaps = d.layout.taps;
        if (! hasTaps)
            d.layout.oldTaps.count = 0;
        if (timeJump)
            d.time.snap (T);
        else
            setRampTarget (d.time, T);
        d.tapCount.snap ((float) c);
        if (shape)
            d.tapShape.snap (d.tapShape.target);
        d.layout.invalidate();
        // Kind 1, a change of tap count alone, crossfades linearly; kind 0, a time or shape jump,
        // uses equal-power weights.
        d.switchKind = (countChange && ! timeJump && ! shape) ? 1 : 0;
        d.switchPosition = 0.0f;
        d.switchStep = (float) (1.0 / std::max (1.0, 0.015 * fs));
        d.switching = true;
        return;
    }
    const bool enteringTaps = (requested & 2) != 0 && ! hasTaps;
    if (enteringTaps)
        d.tapCount.snap ((float) c);
    // Both renders of a mode switch share one time. A far change is therefore left for after the
    // switch, except when leaving mode 1, whose heads don't use the time.
    if (d.mode == 1)
        d.time.snap (T);
    else if (near)
        setRampTarget (d.time, T);
    d.oldMode = d.mode;
    if (enteringTaps)
        snapOnEnter (d);
    d.mode = requested;
    d.switchPosition = 0.0f;
    d.switchStep = (float) (1.0 / std::max (1.0, 0.03 * fs));
    d.switching = true;
    // Modes that share bit 0 read the same memory, so a plain 30 ms crossfade between the two
    // reads is enough.
    if ((d.oldMode & 1) == (d.mode & 1))
    {
        d.switchKind = 2;
        return;
    }
    // With different memories, the new side starts out empty and the old one keeps ringing. Its
    // input fades out, its echoes play on for switchTail samples, and only then does its output
    // fade.
    d.switchKind = 3;
    if ((d.mode & 1) != 0)
        restartTapeSide (u);
    else
        restartPlainSide (u);
    float tail = 0.0f;
    if (d.oldMode == 1)
    {
        // The old heads count too, because a head fade may be under way.
        float longest = 0.0f;
        for (int j = 0; j < 3; ++j)
            longest = std::max ({ longest, d.tape.heads[j], d.tape.oldHeads[j] });
        tail = std::abs (d.tape.wowOffset) + longest;
    }
    else
        tail = std::min (0.001f * d.time.current * (float) fs, tapMaximum);
    // The tail covers the old side's longest read plus 32 samples, so its last input is heard
    // once: 500 ms at 48000 Hz gives 24032 samples.
    d.switchTail = (int) tail + 32;
    d.switchCount = 0;
}

// What the block asks for, worked out once at its start.
struct BlockRequest
{
    double fs = 48000.0;
    int channels = 1;
    bool hold = false;
    int requested = 0; // the mode asked for
    int tapCount = 1;
    float timeMs = 1.0f;
    int requestedHeads = 1;
    bool send = false; // the grain send feeds the line
    float toneCoefficient = 0.0f;
    float meterCoefficient = 0.0f;
    float peakDecay = 1.0f;
};

// One sample: the renders in play, their output weights and values, and the
// memory sides they feed.
struct DelayFrame
{
    Render renders[2];
    int renderCount = 1;
    float weights[2] { 1.0f, 0.0f }; // output weights: new, old
    bool usesTaps = false, usesTape = false, usesPlain = false;
    RenderValues values[2];
    float plainFeedback[2] {}, plainLoop[2] {}, tapeFeedback[2] {}, tapeLoop[2] {};
    float plainGain = 0.0f, tapeGain = 0.0f;
    // Input levels of the two memories; only the outgoing side of a kind 3 switch goes below 1.
    float plainSide = 1.0f, tapeSide = 1.0f;
    float limiter = 1.0f;

    // Member by member: the implicit constructor clears the whole frame with
    // a string store first, slow to start for every sample.
    DelayFrame() noexcept {}
};

// The tape side's writes of a run of samples, held back to the run's end so
// its feedback saturates as one run. Only while no read in the run can reach
// a sample written in it (tapeWritesCanWait).
struct TapeWrites
{
    static constexpr int capacity = 64;
    int count = 0;
    float gains[capacity];
    float feedback[2 * capacity]; // the saturator's input pairs, then its output
    float inputs[2 * capacity];
    float loops[2 * capacity];
    float holds[capacity];
    int headSlots[capacity];
    int longSlots[capacity];

    // Left unset: each entry is written before it is read.
    TapeWrites() noexcept {}
};

// Whether the tape writes of the next `length` samples may wait to their end:
// no render reads taps off the long rings (taps come as close as a sample),
// and every head read, the hold's included, stays further behind the write
// point than the run is long and inside the ring. The bounds hold for the
// heads as they stand and for heads set at any repeat rate in the run (with
// slack for the ramp's rounding), moved by wow and flutter and rounded by the
// hold.
bool tapeWritesCanWait (const DelayStage& d, double fs, int length) noexcept
{
    const bool readsTaps = (d.mode & 2) != 0 || (d.switching && (d.oldMode & 2) != 0);
    if (readsTaps || length > TapeWrites::capacity)
        return false;
    const auto& t = d.tape;
    // Covers the full sway and the present offset, whichever is larger, plus one sample for the
    // hold's rounding.
    const double wobble = std::max ((wowDepth + flutterDepth) * fs, (double) std::abs (t.wowOffset)) + 1.0;
    double closest = 1.0e300, farthest = 0.0;
    for (int j = 0; j < 3; ++j)
    {
        closest = std::min ({ closest, std::max (1.0, (headBase[j] - 0.01 * headSpan[j]) * fs), (double) t.heads[j],
                              (double) t.oldHeads[j] });
        farthest = std::max (
            { farthest, (headBase[j] + 1.01 * headSpan[j]) * fs, (double) t.heads[j], (double) t.oldHeads[j] });
    }
    // At 48000 Hz the nearest head stays some 3240 samples back, far more than a run of 64, so a
    // delayed write isn't missed by a read.
    return closest - wobble >= (double) length + 2.0 && farthest + wobble <= (double) t.headLength - 2.0;
}

// The tape side's feedback through its tone low-pass, mixed with the input
// and the hold's loop, onto both rings.
void writeTape (DelayStage& d, float toneCoefficient, int ch, int headSlot, int longSlot, float value, float feedback,
                float loop, float h) noexcept
{
    auto& t = d.tape;
    // The low-pass acts on the feedback alone, so each repeat gets darker while the input goes to
    // tape unfiltered.
    d.phases[ch] += toneCoefficient * (feedback - d.phases[ch]);
    const float fed = value + d.phases[ch];
    // Full hold writes the loop value as it is, with no arithmetic that could wear it down over
    // many passes.
    const float written = h >= 1.0f ? loop : h == 0.0f ? fed : h * loop + (1.0f - h) * fed;
    // Both rings get the same sample whichever mode plays, so a switch between heads and tape taps
    // finds its history in place.
    t.headRings[ch][(size_t) headSlot] = written;
    t.longRings[ch][(size_t) longSlot] = written;
}

void writeHeldTape (DelayUnits& u, const BlockRequest& q, int tapeChannels, TapeWrites& w) noexcept
{
    auto& d = u.stage;
    u.tapeSaturator.processRun (tapeChannels, d.tapeIdle, w.gains, w.feedback, w.count);
    // The samples go in order because writeTape carries the low-pass state from one to the next.
    for (int k = 0; k < w.count; ++k)
        for (int ch = 0; ch < tapeChannels; ++ch)
            writeTape (d, q.toneCoefficient, ch, w.headSlots[k], w.longSlots[k], w.inputs[2 * k + ch],
                       w.feedback[2 * k + ch], w.loops[2 * k + ch], w.holds[k]);
    w.count = 0;
}

BlockRequest readRequest (DelayUnits& u, const DelaySettings& settings, const DelayChunk& chunk, double fs,
                          int channels) noexcept
{
    auto& d = u.stage;
    auto& t = d.tape;
    BlockRequest q;
    q.fs = fs;
    q.channels = channels;

    // requested mode: hold locks it
    q.hold = settings.hold;
    // The mode stays locked until the hold has also faded out, since the loop lives in the memory
    // of the present mode.
    q.requested = (q.hold || d.holdValue > 0.0f) ? d.mode : ((settings.taps ? 2 : 0) | (settings.vintage ? 1 : 0));

    // targets
    setRampTarget (d.tapShape, limitTo (settings.tapShape, -1.0f, 1.0f));
    setRampTarget (d.tapWidth, limitTo (settings.tapWidth, -1.0f, 1.0f));
    q.tapCount = std::clamp (settings.tapCount, 1, 16);
    // The longest time the main line can hold, about 5461 ms at 48000 Hz.
    const float lineMs = (float) (lineMaximum * 1000.0 / fs);
    q.timeMs = limitTo (std::isfinite (settings.timeMs) ? settings.timeMs : 1.0f, 1.0f, lineMs);
    setRampTarget (d.feedback, limitTo (settings.feedback, 0.0f, 0.97f));
    const float rate = limitTo (settings.repeatRate, 0.0f, 1.0f);
    setRampTarget (d.repeatRate, rate);
    // The 300 is head 2's span in milliseconds. A rate change of 0.2 would move it 60 ms, so the
    // ramp is skipped and updateHeads crossfades; 0.1 moves it 30 ms and glides.
    if (std::abs (d.repeatRate.target - d.repeatRate.current) * 300.0f > 40.0f)
        d.repeatRate.snap (d.repeatRate.target);
    setRampTarget (d.intensity, limitTo (settings.intensity, 0.0f, 1.0f));
    q.requestedHeads = headMasks[std::clamp (settings.echoHeads, 0, 6)];

    // tape hold bookkeeping
    const bool frozen = q.hold || d.holdValue > 0.0f;
    if (! frozen)
    {
        t.holdMask = t.headMask;
        t.wowRemoval = 0.0f;
        // No head distance is negative, so the first frozen sample counts as a moved head and
        // removal of wow starts a sample later.
        t.lastHoldHead = -1.0f;
    }
    t.frozen = frozen;

    // grain send
    q.send = chunk.sendHold >= 1 && chunk.sendLeft != nullptr && chunk.sendRight != nullptr
             && chunk.sendLength >= chunk.chainEnd && chunk.sendLength >= chunk.chunkStart + chunk.n;
    return q;
}

// A silent stage with nothing held or sent only follows its settings.
bool skipWhenSilent (DelayUnits& u, const BlockRequest& q, int n) noexcept
{
    auto& d = u.stage;
    // Returns true when the block needs no rendering, and the channels are then left as they are.
    // A hold, a fading hold or a send keeps the stage running even at zero mix, because the memory
    // is still in use.
    if (! (u.mix.getTargetValue() <= 0.001f && ! u.mix.isSmoothing() && ! q.hold && ! q.send && d.holdValue == 0.0f))
        return false;
    d.switching = false;
    d.switchPosition = 1.0f;
    if (q.requested != d.mode)
    {
        if ((q.requested & 2) != 0 && (d.mode & 2) == 0)
            snapOnEnter (d);
        d.mode = q.requested;
    }
    d.time.snap (q.timeMs);
    d.tapCount.snap ((float) q.tapCount);
    // The ramps move on by the length of the block, so the settings are up to date when the mix
    // opens again.
    for (auto* r : { &d.time, &d.feedback, &d.repeatRate, &d.intensity, &d.tapShape, &d.tapWidth, &d.tapCount })
        skipRamp (*r, n);
    u.mix.skip (n);
    // Done once, on the first silent block after sound, so that echoes from before the silence
    // don't return later.
    if (d.wasActive)
    {
        restartPlainSide (u);
        restartTapeSide (u);
    }
    d.wasActive = false;
    return true;
}

// The renders and their weights: one, or the new and the old while switching.
void chooseRenders (DelayStage& d, float tMs, DelayFrame& f) noexcept
{
    if (! d.switching)
        f.renders[0] = { d.mode, tMs, &d.layout.taps };
    else
    {
        f.renderCount = 2;
        const float x = d.switchPosition;
        // Kinds 0 and 1 play one mode with two times or layouts; kinds 2 and 3 play two modes with
        // the same time and layout.
        if (d.switchKind <= 1)
        {
            f.renders[0] = { d.mode, tMs, &d.layout.taps };
            f.renders[1] = { d.mode, d.oldTimeMs, &d.layout.oldTaps };
        }
        else
        {
            f.renders[0] = { d.mode, tMs, &d.layout.taps };
            f.renders[1] = { d.oldMode, tMs, &d.layout.taps };
        }
        if (d.switchKind == 0)
        {
            // Halfway through, both weights are 0.707, which keeps the power steady for unrelated
            // signals.
            f.weights[0] = std::sin (x * halfPi);
            f.weights[1] = std::cos (x * halfPi);
        }
        else if (d.switchKind <= 2)
        {
            f.weights[0] = x;
            f.weights[1] = 1.0f - x;
        }
        else
        {
            // The new render stays at its default weight of 1. The old one holds 1 through the
            // tail and then falls by switchStep a sample, 1440 samples at 48000 Hz.
            f.weights[1] = d.switchCount <= d.switchTail
                               ? 1.0f
                               : std::max (0.0f, 1.0f - (float) (d.switchCount - d.switchTail) * d.switchStep);
        }
    }

    for (int j = 0; j < f.renderCount; ++j)
    {
        f.usesTaps |= (f.renders[j].mode & 2) != 0;
        f.usesTape |= (f.renders[j].mode & 1) != 0;
        f.usesPlain |= (f.renders[j].mode & 1) == 0;
    }
}

// The memory sides: feedback and loop mixes, saturated.
void mixMemorySides (DelayUnits& u, const SampleState& s, DelayFrame& f, TapeWrites* held) noexcept
{
    auto& d = u.stage;
    const float x = d.switchPosition;
    float sideWeights[2] { 1.0f, 0.0f }; // new, old
    // Two renders feeding one memory share it with weights that sum to 1, even where the output
    // uses equal-power weights, so the loop gain doesn't rise during the fade. In kind 3 each
    // render has its own memory and feeds it in full.
    if (d.switching && d.switchKind <= 2)
    {
        sideWeights[0] = x;
        sideWeights[1] = 1.0f - x;
    }
    for (int j = 0; j < f.renderCount; ++j)
    {
        const bool tapeRender = (f.renders[j].mode & 1) != 0;
        const float weight = (d.switching && d.switchKind == 3) ? 1.0f : sideWeights[j];
        if (d.switching && d.switchKind == 3 && j == 1)
            (tapeRender ? f.tapeSide : f.plainSide) = 1.0f - x;
        float* fbOut = tapeRender ? f.tapeFeedback : f.plainFeedback;
        float* loopOut = tapeRender ? f.tapeLoop : f.plainLoop;
        for (int ch = 0; ch < s.channels; ++ch)
        {
            fbOut[ch] += weight * f.values[j].feedback[ch];
            loopOut[ch] += weight * f.values[j].loop[ch];
        }
        (tapeRender ? f.tapeGain : f.plainGain) += weight * saturatorGain (f.renders[j], s);
    }
    if (f.usesPlain)
        u.plainSaturator.process (s.channels, d.plainIdle, f.plainGain, f.plainFeedback);
    if (f.usesTape && held != nullptr)
    {
        // Only the saturator's input is stored here; writeChannels adds the input and loop, and
        // renderSample the hold and slots, under the same index before the count goes up.
        held->gains[held->count] = f.tapeGain;
        held->feedback[2 * held->count] = f.tapeFeedback[0];
        held->feedback[2 * held->count + 1] = f.tapeFeedback[1];
    }
    else if (f.usesTape)
        u.tapeSaturator.process (s.tapeChannels, d.tapeIdle, f.tapeGain, f.tapeFeedback);

    // level limiter of the tape side
    if (f.usesTape)
    {
        // The tape's wet power may reach 6.25 times the recent input peak power, or 0.09 if that
        // is more. With inputPeak 0.04 the limit is 0.25, and a wetPower of 1 gives a gain of 0.5.
        const float P0 = std::max (6.25f * d.inputPeak, 0.09f);
        if (P0 < d.wetPower)
            f.limiter = std::sqrt (P0 / d.wetPower);
    }
}

// Mixes the sample's wet into each channel and writes the lines; the tape
// side's meter sums come back in sumIn, sumWet and measured.
void writeChannels (DelayUnits& u, const BlockRequest& q, const DelayChunk& chunk, int i, float m, float h,
                    const DelayFrame& f, TapeWrites* held, float& sumIn, float& sumWet, int& measured) noexcept
{
    auto& d = u.stage;
    auto& t = d.tape;
    const float W = delayWetGain (m), Dg = delayDryGain (m);
    // The send is divided by M and the wet multiplied by it, so its level doesn't follow the mix,
    // while the dry feed still ends up scaled by W. The floor of 0.05 limits the boost to 20 and
    // avoids a division by zero at zero mix.
    const float M = std::max (W, 0.05f);
    for (int ch = 0; ch < q.channels; ++ch)
    {
        float* data = chunk.channels[ch] + i;
        const float dry = *data;
        float P = dry;
        if (q.send)
        {
            const float sendValue = (ch == 0 ? chunk.sendLeft : chunk.sendRight)[chunk.chunkStart + i];
            P = dry * W / M + sendValue / M;
        }
        float tw = 0.0f, wet = 0.0f;
        for (int j = 0; j < f.renderCount; ++j)
        {
            const float v = f.weights[j] * f.values[j].wet[ch];
            wet += v;
            if ((f.renders[j].mode & 1) != 0)
                tw += v;
        }
        // Only the tape's share of the wet is turned down. What is written to tape isn't affected
        // by the limiter.
        if (f.limiter < 1.0f)
            wet += tw * (f.limiter - 1.0f);
        if (f.usesTape && ch < 2)
        {
            sumIn += P * P;
            // Measured before limiting; otherwise the limiter would lower its own reading and let
            // go.
            sumWet += tw * tw;
            ++measured;
        }
        if (f.usesPlain)
        {
            const float value = f.plainSide * d.plainInputGain * P;
            const float fed = value + f.plainFeedback[ch];
            const float written = h > 0.0f ? h * f.plainLoop[ch] + (1.0f - h) * fed : fed;
            u.line.push (ch, written);
        }
        if (f.usesTape && ch < 2)
        {
            const float value = f.tapeSide * d.tapeInputGain * P;
            if (held != nullptr)
            {
                held->inputs[2 * held->count + ch] = value;
                held->loops[2 * held->count + ch] = f.tapeLoop[ch];
            }
            else
                writeTape (d, q.toneCoefficient, ch, t.headWrite, t.longWrite, value, f.tapeFeedback[ch],
                           f.tapeLoop[ch], h);
        }
        *data = Dg * dry + (q.send ? M : W) * wet;
    }
}

// The tape moves on: meters, write heads, head fades, the hold's wow
// removal, and wow and flutter.
void advanceTape (DelayStage& d, const BlockRequest& q, float h, float sumIn, float sumWet, int measured) noexcept
{
    auto& t = d.tape;
    const double fs = q.fs;
    // The meters stand still during a hold, because the loop plays on without regard to the input.
    if (h == 0.0f && measured > 0)
    {
        d.wetPower += q.meterCoefficient * (sumWet / (float) measured - d.wetPower);
        d.inputPower += q.meterCoefficient * (sumIn / (float) measured - d.inputPower);
        d.inputPeak = std::max (d.inputPower, d.inputPeak * q.peakDecay);
    }
    // The write slots move only after this sample's writes, or the noting of its slots, are done.
    t.headWrite = t.headWrite + 1 < t.headLength ? t.headWrite + 1 : 0;
    t.longWrite = t.longWrite + 1 < TapeEcho::longLength ? t.longWrite + 1 : 0;
    t.fillCount = std::min (TapeEcho::fullCount, t.fillCount + 1);
    if (t.headFade < 1.0f)
    {
        t.headFade = std::min (1.0f, t.headFade + t.headFadeStep);
        if (t.headFade >= 1.0f)
        {
            // With the fade over, both sets are equal again. If the request changed meanwhile, the
            // next fade starts here; otherwise small drifts are taken over.
            t.oldHeadMask = t.headMask;
            std::copy (std::begin (t.heads), std::end (t.heads), std::begin (t.oldHeads));
            const float J = (float) std::max (1.0, 0.04 * fs);
            if (t.headMask == t.requestedMask && std::abs (t.targetHeads[2] - t.heads[2]) <= J)
                std::copy (std::begin (t.targetHeads), std::end (t.targetHeads), std::begin (t.heads));
            else
                t.beginHeadChange();
        }
    }
    if (t.frozen)
    {
        const int kh = highestHead (t.holdMask);
        const float distance = kh >= 0 ? t.heads[kh] : -1.0f;
        // Wow is removed only while the held head rests at exactly the same distance as a sample
        // ago; once it moves, the wow returns at the same pace.
        const bool still = kh >= 0 && t.headFade >= 1.0f && t.lastHoldHead == distance;
        t.lastHoldHead = distance;
        t.wowRemoval =
            still ? std::min (1.0f, t.wowRemoval + t.wowRemovalStep) : std::max (0.0f, t.wowRemoval - t.wowRemovalStep);
    }
    constexpr double twoPi = 6.283185307179586;
    const double wowStep = twoPi * 0.9 / fs, flutterStep = twoPi * 6.1 / fs;
    t.wowPhase += wowStep;
    if (t.wowPhase >= twoPi)
        t.wowPhase -= twoPi;
    t.flutterPhase += flutterStep;
    if (t.flutterPhase >= twoPi)
        t.flutterPhase -= twoPi;
    // Wow runs at 0.9 Hz and flutter at 6.1 Hz. The offset found here, in samples, is used by the
    // reads of the next sample.
    t.wowOffset = (float) ((wowDepth * t.wowSine.next (t.wowPhase, wowStep).cos
                            + flutterDepth * t.flutterSine.next (t.flutterPhase, flutterStep).cos)
                           * fs);
    d.tapeInputGain = std::min (1.0f, d.tapeInputGain + d.step);
}

// The switch's progress; a tail switch ends once the old render is silent.
void advanceSwitch (DelayStage& d, float oldWeight) noexcept
{
    if (! d.switching)
        return;
    if (d.switchKind == 3)
    {
        // The position reaches 1 when the input fade ends, long before the tail does, so the end
        // is judged by the old render's weight.
        const bool ended = oldWeight <= 0.0f;
        d.switchPosition = std::min (1.0f, d.switchPosition + d.switchStep);
        ++d.switchCount;
        if (ended)
        {
            d.switching = false;
            d.switchPosition = 1.0f;
        }
    }
    else
    {
        d.switchPosition += d.switchStep;
        if (d.switchPosition >= 1.0f)
        {
            d.switching = false;
            d.switchPosition = 1.0f;
        }
    }
}

// One sample of the stage; the tape writes wait in `held` when it is given.
void renderSample (DelayUnits& u, const BlockRequest& q, SampleState& s, const DelayChunk& chunk, int i,
                   TapeWrites* held) noexcept
{
    auto& d = u.stage;
    const double fs = q.fs;
    const float tMs = nextValue (d.time);
    s.fb = nextValue (d.feedback);
    const float m = u.mix.getNextValue();
    const float r = nextValue (d.repeatRate);
    const float k = nextValue (d.intensity);
    // Hold fades in and out by the same step, and holdValue stays above 0 until the release is
    // complete.
    d.holdValue = q.hold ? std::min (1.0f, d.holdValue + d.step) : std::max (0.0f, d.holdValue - d.step);
    s.h = d.holdValue;
    // At full intensity the tape feedback gain is 1.08, above 1, so repeats can build up before
    // the saturator acts on them.
    s.kg = 1.08f * k;
    const float h = s.h;

    DelayFrame f;
    chooseRenders (d, tMs, f);
    if (f.usesTaps)
    {
        const float sh = nextValue (d.tapShape), w = nextValue (d.tapWidth), cnt = nextValue (d.tapCount);
        const float D = std::min (tMs * (float) fs * 0.001f, tapMaximum);
        // Has to follow chooseRenders, which tells whether taps are used, and come before the
        // reads, which see the new layout through their pointers.
        d.layout.update (sh, w, cnt, D, heldDelay (D, h), s.fb);
    }
    if (f.usesTape)
        updateHeads (d, r, q.requestedHeads, fs);
    // Every render reads before anything is written, so the old and new renders see the same
    // memory.
    for (int j = 0; j < f.renderCount; ++j)
        f.values[j] = renderValues (u, f.renders[j], s);
    mixMemorySides (u, s, f, held);

    float sumIn = 0.0f, sumWet = 0.0f;
    int measured = 0;
    writeChannels (u, q, chunk, i, m, h, f, held, sumIn, sumWet, measured);

    if (f.usesPlain)
    {
        d.writtenCount = std::min (DelayStage::fullCount, d.writtenCount + 1);
        d.plainInputGain = std::min (1.0f, d.plainInputGain + d.step);
    }
    if (f.usesTape && held != nullptr)
    {
        // The slots are noted before advanceTape moves the write heads, so writeHeldTape can later
        // put each sample where it belongs.
        held->holds[held->count] = h;
        held->headSlots[held->count] = d.tape.headWrite;
        held->longSlots[held->count] = d.tape.longWrite;
        ++held->count;
    }
    if (f.usesTape)
        advanceTape (d, q, h, sumIn, sumWet, measured);
    advanceSwitch (d, f.weights[1]);
}
} // namespace

void renderDelayStage (DelayUnits u, const DelaySettings& settings, const DelayChunk& chunk) noexcept
{
    auto& d = u.stage;
    const int n = chunk.n;
    if (n <= 0 || chunk.channels == nullptr)
        return;
    const double fs = settings.sampleRate > 0.0 ? settings.sampleRate : 44100.0;
    const int channels = std::clamp (std::min (chunk.numChannels, u.lineChannels), 0, 2);
    if (channels <= 0)
        return;

    auto q = readRequest (u, settings, chunk, fs, channels);
    if (skipWhenSilent (u, q, n))
        return;
    // Needs the ramp targets that readRequest has set. A switch starts only here, so within the
    // runs below one can end but not begin.
    detectChange (u, settings, q.requested, q.timeMs, q.tapCount);
    d.wasActive = true;

    SampleState s;
    s.fs = fs;
    s.channels = channels;
    s.tapeChannels = std::min (channels, 2);
    // Without a coefficient of its own, the tone filter is a one-pole low-pass at 6000 Hz, which
    // gives about 0.544 at 48000 Hz.
    q.toneCoefficient = d.toneCoefficient > 0.0f
                            ? d.toneCoefficient
                            : 1.0f - std::exp (-2.0f * juce::MathConstants<float>::pi * 6000.0f / (float) fs);
    // The power meters settle with a time constant of 0.4 s, and the input peak falls with one of
    // about 1 s.
    q.meterCoefficient = 2.5f / (float) fs;
    q.peakDecay = 1.0f - 1.0f / (float) fs;

    TapeWrites writes;
    for (int runStart = 0; runStart < n; runStart += TapeWrites::capacity)
    {
        const int runEnd = std::min (n, runStart + TapeWrites::capacity);
        // Decided anew for each run, because heads and switches move on: 150 samples make runs of
        // 64, 64 and 22.
        TapeWrites* held = u.tapeWritesWait && tapeWritesCanWait (d, fs, runEnd - runStart) ? &writes : nullptr;
        for (int i = runStart; i < runEnd; ++i)
            renderSample (u, q, s, chunk, i, held);
        // The waiting writes must reach the rings before the next run, whose reads may need them.
        if (held != nullptr && writes.count > 0)
            writeHeldTape (u, q, s.tapeChannels, writes);
    }
}
} // namespace granular::fx
