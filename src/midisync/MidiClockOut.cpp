// The sending half of the MIDI clock: per-output byte scheduling on the audio
// thread, the 1 ms sender and the sync-test click.
#include "midisync/MidiClockSync.h"

#include "midisync/ClockTime.h"

#include <cmath>

namespace granular
{
namespace
{
double outputFactor (int multiplier) { return multiplier <= 0 ? 0.5 : (multiplier == 1 ? 1.0 : 2.0); }

std::int64_t ceilToTick (double x) { return (std::int64_t) std::ceil (x - 1e-9); }

constexpr int maxTicksPerBlock = 4096;
// Positions (sixteenths) beyond this, and non-finite ones, schedule nothing:
// 2^40 sixteenths are centuries at any tempo, and every tick number derived
// from them stays well inside the range of int64_t and of exact doubles.
constexpr double maxPositionSixteenths = 1099511627776.0;

bool usablePosition (double sixteenths) { return std::abs (sixteenths) <= maxPositionSixteenths; }
constexpr int maxBytesPerTimerTick = 64;
} // namespace

void MidiClockSync::pushClockEvent (OutputQueue& queue, double wantedTime, std::uint8_t status) noexcept
{
    // never earlier than now, and 10 us after the previous byte so bytes keep their order
    const double time = juce::jmax (wantedTime, blockClock.rawNow, queue.lastEventTime + 0.00001);
    const int read = queue.readIndex.load (std::memory_order_acquire);
    const int write = queue.writeIndex.load (std::memory_order_relaxed);
    int freeSlots = read - write - 1;
    if (write >= read)
        freeSlots += OutputQueue::capacity;
    if (freeSlots <= 0)
        return;
    queue.entries[(size_t) write] = { time, status, queue.generation.load (std::memory_order_acquire) };
    queue.writeIndex.exchange (write + 1 == OutputQueue::capacity ? 0 : write + 1, std::memory_order_acq_rel);
    queue.lastEventTime = time;
}

void MidiClockSync::renderSyncClick (juce::AudioBuffer<float>& buffer, int from, int numSamples) noexcept
{
    const int clickLength = juce::jmax (1, (int) (clickSampleRate * 0.003));
    const int channels = buffer.getNumChannels();
    const int end = juce::jmin (numSamples, buffer.getNumSamples());
    for (int i = juce::jmax (0, from); i < end && clickRemaining > 0; ++i)
    {
        const auto value = (float) (std::sin (clickPhase) * ((double) clickRemaining / clickLength));
        clickPhase += clickFrequency * juce::MathConstants<double>::twoPi / clickSampleRate;
        for (int ch = 0; ch < channels; ++ch)
        {
            auto* samples = buffer.getWritePointer (ch);
            samples[i] = juce::jlimit (-1.0f, 1.0f, samples[i] + 0.25f * value);
        }
        --clickRemaining;
    }
}

// One block's clock-out request: the transport's position and rate, worked out once for every output.
struct ClockOutBlock
{
    const GranularEngine::TransportResult& transport;
    int n = 0;
    double p = 0.0; // position, sixteenths
    double s = 0.0; // samples per sixteenth
    double q = 0.0; // position, quarters
    double r = 0.0; // quarters per sample
    double q0 = 0.0; // where the ticks count from: the position, or the free-running one while stopped
    bool playing = false;
    bool emit = false;
    bool sendTransport = false;
    double nextBar = 0.0;
    bool onBarLine = false;
};

namespace
{
enum class ClockStep
{
    startNow,
    waitForBar,
    stopCheck
};

// A new output, a changed device generation or a changed multiplier re-counts the ticks from the position.
void restartQueue (MidiClockSync::OutputQueue& queue, const ClockOutBlock& b, double f) noexcept
{
    const auto generation = queue.generation.load (std::memory_order_acquire);
    if (! queue.started || generation != queue.generationSeen)
    {
        queue.generationSeen = generation;
        queue.lastEventTime = 0.0;
        queue.started = true;
        queue.nextTick = ceilToTick (24.0 * f * b.q0);
        queue.currentFactor = f;
        queue.pendingStart = b.playing && ! b.transport.started && b.sendTransport;
    }
    if (std::abs (f - queue.currentFactor) > 1e-9)
    {
        queue.nextTick = ceilToTick (24.0 * f * b.q0);
        queue.currentFactor = f;
    }
}

// A start off the bar line waits for the next bar unless it follows the clock in or sends no transport bytes.
ClockStep chooseClockStep (MidiClockSync::OutputQueue& queue, const ClockOutBlock& b) noexcept
{
    ClockStep step;
    if (b.transport.started)
    {
        const bool immediately = b.onBarLine || b.transport.following || ! b.sendTransport;
        queue.pendingStart = ! immediately;
        step = immediately ? ClockStep::startNow : ClockStep::waitForBar;
    }
    else if (b.transport.stopped || ! b.sendTransport)
    {
        queue.pendingStart = false;
        step = ClockStep::stopCheck;
    }
    else
    {
        step = queue.pendingStart ? ClockStep::waitForBar : ClockStep::stopCheck;
    }

    if (step == ClockStep::waitForBar && ! b.playing)
        step = b.transport.started ? ClockStep::startNow : ClockStep::stopCheck;
    return step;
}
} // namespace

double MidiClockSync::heardAt (int sample) const noexcept
{
    const double sps = blockClock.secondsPerSample;
    return blockClock.blockStartTime + blockClock.outputLatency + sample * sps;
}

// A position that keeps moving while stopped, so a clock sent while stopped stays even. Returns where this block's
// ticks count from.
double MidiClockSync::advanceFreeRunning (const ClockOutBlock& b) noexcept
{
    if (b.playing)
    {
        freeRunningPosition = b.q + b.r * b.n;
        freeRunningValid = true;
    }
    const double freeRunning =
        freeRunningValid && usablePosition (4.0 * freeRunningPosition) ? freeRunningPosition : 0.0;
    if (! b.playing)
    {
        freeRunningPosition = freeRunning + b.r * b.n;
        freeRunningValid = true;
    }
    return b.playing ? b.q : freeRunning;
}

void MidiClockSync::scheduleClockOut (const GranularEngine::TransportResult& transport,
                                      juce::AudioBuffer<float>& buffer, int numSamples) noexcept
{
    const bool playing = transport.running;
    transportRunning.store (transport.active && playing, std::memory_order_relaxed);

    const double s = transport.samplesPerSixteenth;
    const double p = transport.positionSixteenths;
    if (! transport.active || numSamples < 1 || ! (s >= 1.0 && s < 1.0e12) || ! usablePosition (p))
    {
        freeRunningValid = false;
        for (auto& queue : queues)
            queue.started = false;
        return;
    }

    ClockOutBlock b { transport };
    b.n = numSamples;
    b.p = p;
    b.s = s;
    b.q = p / 4.0;
    b.r = 0.25 / s;
    b.playing = playing;
    b.q0 = advanceFreeRunning (b);
    b.emit = clockWhileStopped.load (std::memory_order_relaxed) || playing;
    b.sendTransport = transportOut.load (std::memory_order_relaxed);
    b.nextBar = std::ceil (p / 16.0 - 1e-9);
    const double withinBar = b.q - 4.0 * std::floor (p / 16.0 + 1e-9);
    b.onBarLine = withinBar < 1e-6 || withinBar > 3.999999;

    if (clockOutActive.load (std::memory_order_relaxed))
        for (auto& queue : queues)
            scheduleQueue (queue, b);

    renderQuarterClicks (buffer, b);
}

void MidiClockSync::scheduleQueue (OutputQueue& queue, const ClockOutBlock& b) noexcept
{
    if (! queue.active.load (std::memory_order_relaxed))
    {
        queue.started = false;
        return;
    }
    const double f = outputFactor (queue.multiplier.load (std::memory_order_relaxed));
    const double o = queue.offset.load (std::memory_order_relaxed) * 0.001;
    restartQueue (queue, b, f);
    if (sendTransportByte (queue, b, f, o))
        sendClockTicks (queue, b, f, o);
}

// Start and stop bytes lead the ticks by a millisecond so a receiver has started before the first tick. Returns
// false while a start waits for a bar line beyond this block: no ticks go out until it.
bool MidiClockSync::sendTransportByte (OutputQueue& queue, const ClockOutBlock& b, double f, double o) noexcept
{
    const auto step = chooseClockStep (queue, b);
    if (step == ClockStep::waitForBar)
    {
        if (4.0 * b.nextBar >= b.q + b.r * b.n - 1e-9)
            return false; // the bar line is not in this block
        const int i = juce::jlimit (0, b.n - 1, (int) std::ceil ((16.0 * b.nextBar - b.p) * b.s - 1e-6));
        queue.nextTick = ceilToTick (96.0 * f * b.nextBar);
        queue.pendingStart = false;
        queue.currentFactor = f;
        pushClockEvent (queue, heardAt (i) + o - 0.001, 0xfa);
        queue.lastEventTime += 0.00099;
    }
    else if (step == ClockStep::startNow)
    {
        // The first tick is the one at the start position (or within half a
        // tick before it). Ticks for positions before the start were never
        // heard, so none are sent: they would leave as one burst at the
        // block's first sample.
        queue.nextTick = ceilToTick (24.0 * f * juce::jmax (0.0, b.q - 1.0 / (48.0 * f)));
        queue.currentFactor = f;
        if (b.sendTransport)
        {
            pushClockEvent (queue, heardAt (0) + o - 0.001, 0xfa);
            queue.lastEventTime += 0.00099;
        }
    }
    else if (b.transport.stopped && b.sendTransport)
    {
        pushClockEvent (queue, heardAt (0) + o, 0xfc);
    }
    return true;
}

// A clock that is not sent still counts on, so it resumes in step.
void MidiClockSync::sendClockTicks (OutputQueue& queue, const ClockOutBlock& b, double f, double o) noexcept
{
    if (b.emit && b.r > 0.0)
    {
        const double cf = queue.currentFactor;
        const double origin = 24.0 * cf * b.q0;
        const double ticksPerSample = cf * 6.0 / b.s;
        const double end = 24.0 * cf * (b.q0 + b.r * b.n) - 1e-9;
        for (int sent = 0; (double) queue.nextTick < end && sent < maxTicksPerBlock; ++sent)
        {
            const int i =
                juce::jlimit (0, b.n - 1, (int) std::ceil (((double) queue.nextTick - origin) / ticksPerSample - 1e-6));
            pushClockEvent (queue, heardAt (i) + o, 0xf8);
            ++queue.nextTick;
        }
    }
    else
    {
        queue.nextTick = ceilToTick (f * (24.0 * b.q0 + 6.0 * b.n / b.s));
        queue.currentFactor = f;
    }
}

// Sync-test click on every quarter note, higher on the bar.
void MidiClockSync::renderQuarterClicks (juce::AudioBuffer<float>& buffer, const ClockOutBlock& b) noexcept
{
    const int n = b.n;
    const double q0 = b.q0;
    clickSampleRate = blockClock.sampleRate;
    const int clickLength = juce::jmax (1, (int) (clickSampleRate * 0.003));
    renderSyncClick (buffer, 0, n);
    const bool clickOn =
        syncTest.load (std::memory_order_relaxed) && syncActive.load (std::memory_order_relaxed)
        && (b.playing
            || (clockOutActive.load (std::memory_order_relaxed) && clockWhileStopped.load (std::memory_order_relaxed)));
    if (clickOn)
    {
        const double end = q0 + b.r * n;
        if (b.transport.started)
            lastClickedQuarter = -1;
        // at most one click starts on each sample of the block
        int clicks = 0;
        for (auto k = juce::jmax ((std::int64_t) std::ceil (q0 - 1e-9), lastClickedQuarter + 1);
             (double) k < end - 1e-9 && clicks < n; ++k, ++clicks)
        {
            const int i = juce::jlimit (0, n - 1, (int) std::ceil (((double) k - q0) * b.s * 4.0 - 1e-6));
            lastClickedQuarter = k;
            clickRemaining = clickLength;
            clickPhase = 0.0;
            clickFrequency = (k % 4 + 4) % 4 == 0 ? 1500.0f : 1000.0f;
            renderSyncClick (buffer, i, n);
        }
    }
    else
    {
        lastClickedQuarter = -1;
        clickRemaining = 0;
    }
}

void MidiClockSync::hiResTimerCallback() { sendDueClockBytes (clocktime::now() + 0.0005); }

void MidiClockSync::sendDueClockBytes (double now)
{
    const juce::ScopedLock lock (outputsLock);
    for (int slot = 0; slot < maxOutputs; ++slot)
    {
        auto& queue = queues[(size_t) slot];
        for (int sent = 0; sent < maxBytesPerTimerTick; ++sent)
        {
            const int read = queue.readIndex.load (std::memory_order_relaxed);
            if (read == queue.writeIndex.load (std::memory_order_acquire))
                break;
            const auto& entry = queue.entries[(size_t) read];
            if (entry.generation == queue.generation.load (std::memory_order_acquire))
            {
                if (now < entry.time)
                    break;
                if (auto* output = outputs[(size_t) slot].get())
                    output->sendMessageNow (juce::MidiMessage (entry.status));
            }
            // old generations and slots without a device are dropped unsent
            queue.readIndex.exchange (read + 1 == OutputQueue::capacity ? 0 : read + 1, std::memory_order_acq_rel);
        }
    }
}
} // namespace granular
