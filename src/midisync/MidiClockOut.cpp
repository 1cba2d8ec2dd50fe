// The sending half of the MIDI clock: per-output byte scheduling on the audio
// thread, the 1 ms sender and the sync-test click.
#include "midisync/MidiClockSync.h"

#include "midisync/ClockTime.h"

#include <cmath>

namespace granular
{
namespace
{
double outputFactor(int multiplier) { return multiplier <= 0 ? 0.5 : (multiplier == 1 ? 1.0 : 2.0); }

std::int64_t ceilToTick(double x) { return (std::int64_t) std::ceil(x - 1e-9); }

constexpr int maxTicksPerBlock = 4096;
// Positions (sixteenths) beyond this, and non-finite ones, schedule nothing:
// 2^40 sixteenths are centuries at any tempo, and every tick number derived
// from them stays well inside the range of int64_t and of exact doubles.
constexpr double maxPositionSixteenths = 1099511627776.0;

bool usablePosition(double sixteenths) { return std::abs(sixteenths) <= maxPositionSixteenths; }
constexpr int maxBytesPerTimerTick = 64;
} // namespace

void MidiClockSync::pushClockEvent(OutputQueue& queue, double wantedTime, std::uint8_t status) noexcept
{
    // never earlier than now, and 10 us after the previous byte so bytes keep their order
    const double time = juce::jmax(wantedTime, blockClock.rawNow, queue.lastEventTime + 0.00001);
    const int read = queue.readIndex.load(std::memory_order_acquire);
    const int write = queue.writeIndex.load(std::memory_order_relaxed);
    int freeSlots = read - write - 1;
    if (write >= read)
        freeSlots += OutputQueue::capacity;
    if (freeSlots <= 0)
        return;
    queue.entries[(size_t) write] = { time, status, queue.generation.load(std::memory_order_acquire) };
    queue.writeIndex.exchange(write + 1 == OutputQueue::capacity ? 0 : write + 1, std::memory_order_acq_rel);
    queue.lastEventTime = time;
}

void MidiClockSync::renderSyncClick(juce::AudioBuffer<float>& buffer, int from, int numSamples) noexcept
{
    const int clickLength = juce::jmax(1, (int) (clickSampleRate * 0.003));
    const int channels = buffer.getNumChannels();
    const int end = juce::jmin(numSamples, buffer.getNumSamples());
    for (int i = juce::jmax(0, from); i < end && clickRemaining > 0; ++i)
    {
        const auto value = (float) (std::sin(clickPhase) * ((double) clickRemaining / clickLength));
        clickPhase += clickFrequency * juce::MathConstants<double>::twoPi / clickSampleRate;
        for (int ch = 0; ch < channels; ++ch)
        {
            auto* samples = buffer.getWritePointer(ch);
            samples[i] = juce::jlimit(-1.0f, 1.0f, samples[i] + 0.25f * value);
        }
        --clickRemaining;
    }
}

void MidiClockSync::scheduleClockOut(const GranularEngine::TransportResult& transport,
                                     juce::AudioBuffer<float>& buffer, int numSamples) noexcept
{
    const bool playing = transport.running;
    transportRunning.store(transport.active && playing, std::memory_order_relaxed);

    const double s = transport.samplesPerSixteenth;
    const double p = transport.positionSixteenths;
    if (! transport.active || numSamples < 1 || ! (s >= 1.0 && s < 1.0e12) || ! usablePosition(p))
    {
        freeRunningValid = false;
        for (auto& queue : queues)
            queue.started = false;
        return;
    }

    const int n = numSamples;
    const double q = p / 4.0;
    const double r = 0.25 / s;
    const double sps = blockClock.secondsPerSample;
    auto heardAt = [this, sps](int i) { return blockClock.blockStartTime + blockClock.outputLatency + i * sps; };

    // A position that keeps moving while stopped, so a clock sent while stopped stays even.
    if (playing)
    {
        freeRunningPosition = q + r * n;
        freeRunningValid = true;
    }
    const double freeRunning = freeRunningValid && usablePosition(4.0 * freeRunningPosition) ? freeRunningPosition : 0.0;
    if (! playing)
    {
        freeRunningPosition = freeRunning + r * n;
        freeRunningValid = true;
    }
    const double q0 = playing ? q : freeRunning;
    const bool emit = clockWhileStopped.load(std::memory_order_relaxed) || playing;
    const bool sendTransport = transportOut.load(std::memory_order_relaxed);

    const double nextBar = std::ceil(p / 16.0 - 1e-9);
    const double withinBar = q - 4.0 * std::floor(p / 16.0 + 1e-9);
    const bool onBarLine = withinBar < 1e-6 || withinBar > 3.999999;

    if (clockOutActive.load(std::memory_order_relaxed))
    {
        for (auto& queue : queues)
        {
            if (! queue.active.load(std::memory_order_relaxed))
            {
                queue.started = false;
                continue;
            }
            const double f = outputFactor(queue.multiplier.load(std::memory_order_relaxed));
            const double o = queue.offset.load(std::memory_order_relaxed) * 0.001;
            const auto generation = queue.generation.load(std::memory_order_acquire);

            if (! queue.started || generation != queue.generationSeen)
            {
                queue.generationSeen = generation;
                queue.lastEventTime = 0.0;
                queue.started = true;
                queue.nextTick = ceilToTick(24.0 * f * q0);
                queue.currentFactor = f;
                queue.pendingStart = playing && ! transport.started && sendTransport;
            }
            if (std::abs(f - queue.currentFactor) > 1e-9)
            {
                queue.nextTick = ceilToTick(24.0 * f * q0);
                queue.currentFactor = f;
            }

            enum class Step { startNow, waitForBar, stopCheck };
            Step step;
            if (transport.started)
            {
                const bool immediately = onBarLine || transport.following || ! sendTransport;
                queue.pendingStart = ! immediately;
                step = immediately ? Step::startNow : Step::waitForBar;
            }
            else if (transport.stopped || ! sendTransport)
            {
                queue.pendingStart = false;
                step = Step::stopCheck;
            }
            else
            {
                step = queue.pendingStart ? Step::waitForBar : Step::stopCheck;
            }

            if (step == Step::waitForBar && ! playing)
                step = transport.started ? Step::startNow : Step::stopCheck;

            if (step == Step::waitForBar)
            {
                if (4.0 * nextBar >= q + r * n - 1e-9)
                    continue; // the bar line is not in this block
                const int i = juce::jlimit(0, n - 1, (int) std::ceil((16.0 * nextBar - p) * s - 1e-6));
                queue.nextTick = ceilToTick(96.0 * f * nextBar);
                queue.pendingStart = false;
                queue.currentFactor = f;
                pushClockEvent(queue, heardAt(i) + o - 0.001, 0xfa);
                queue.lastEventTime += 0.00099;
            }
            else if (step == Step::startNow)
            {
                // The first tick is the one at the start position (or within half a
                // tick before it). Ticks for positions before the start were never
                // heard, so none are sent: they would leave as one burst at the
                // block's first sample.
                queue.nextTick = ceilToTick(24.0 * f * juce::jmax(0.0, q - 1.0 / (48.0 * f)));
                queue.currentFactor = f;
                if (sendTransport)
                {
                    pushClockEvent(queue, heardAt(0) + o - 0.001, 0xfa);
                    queue.lastEventTime += 0.00099;
                }
            }
            else if (transport.stopped && sendTransport)
            {
                pushClockEvent(queue, heardAt(0) + o, 0xfc);
            }

            if (emit && r > 0.0)
            {
                const double cf = queue.currentFactor;
                const double origin = 24.0 * cf * q0;
                const double ticksPerSample = cf * 6.0 / s;
                const double end = 24.0 * cf * (q0 + r * n) - 1e-9;
                for (int sent = 0; (double) queue.nextTick < end && sent < maxTicksPerBlock; ++sent)
                {
                    const int i = juce::jlimit(0, n - 1,
                                               (int) std::ceil(((double) queue.nextTick - origin) / ticksPerSample - 1e-6));
                    pushClockEvent(queue, heardAt(i) + o, 0xf8);
                    ++queue.nextTick;
                }
            }
            else
            {
                queue.nextTick = ceilToTick(f * (24.0 * q0 + 6.0 * n / s));
                queue.currentFactor = f;
            }
        }
    }

    // Sync-test click on every quarter note, higher on the bar.
    clickSampleRate = blockClock.sampleRate;
    const int clickLength = juce::jmax(1, (int) (clickSampleRate * 0.003));
    renderSyncClick(buffer, 0, n);
    const bool clickOn = syncTest.load(std::memory_order_relaxed) && syncActive.load(std::memory_order_relaxed)
                         && (playing
                             || (clockOutActive.load(std::memory_order_relaxed)
                                 && clockWhileStopped.load(std::memory_order_relaxed)));
    if (clickOn)
    {
        const double end = q0 + r * n;
        if (transport.started)
            lastClickedQuarter = -1;
        // at most one click starts on each sample of the block
        int clicks = 0;
        for (auto k = juce::jmax((std::int64_t) std::ceil(q0 - 1e-9), lastClickedQuarter + 1);
             (double) k < end - 1e-9 && clicks < n; ++k, ++clicks)
        {
            const int i = juce::jlimit(0, n - 1, (int) std::ceil(((double) k - q0) * s * 4.0 - 1e-6));
            lastClickedQuarter = k;
            clickRemaining = clickLength;
            clickPhase = 0.0;
            clickFrequency = (k % 4 + 4) % 4 == 0 ? 1500.0f : 1000.0f;
            renderSyncClick(buffer, i, n);
        }
    }
    else
    {
        lastClickedQuarter = -1;
        clickRemaining = 0;
    }
}

void MidiClockSync::hiResTimerCallback() { sendDueClockBytes(clocktime::now() + 0.0005); }

void MidiClockSync::sendDueClockBytes(double now)
{
    const juce::ScopedLock lock(outputsLock);
    for (int slot = 0; slot < maxOutputs; ++slot)
    {
        auto& queue = queues[(size_t) slot];
        for (int sent = 0; sent < maxBytesPerTimerTick; ++sent)
        {
            const int read = queue.readIndex.load(std::memory_order_relaxed);
            if (read == queue.writeIndex.load(std::memory_order_acquire))
                break;
            const auto& entry = queue.entries[(size_t) read];
            if (entry.generation == queue.generation.load(std::memory_order_acquire))
            {
                if (now < entry.time)
                    break;
                if (auto* output = outputs[(size_t) slot].get())
                    output->sendMessageNow(juce::MidiMessage(entry.status));
            }
            // old generations and slots without a device are dropped unsent
            queue.readIndex.exchange(read + 1 == OutputQueue::capacity ? 0 : read + 1, std::memory_order_acq_rel);
        }
    }
}
} // namespace granular
