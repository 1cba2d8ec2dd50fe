// The receiving half of the MIDI clock: the input ring, the block clock, the
// clock estimator and the follower that fills the engine's transport record.
#include "midisync/MidiClockSync.h"

#include "midisync/ClockTime.h"

#include <cmath>

namespace granular
{
namespace
{
// A mean of 12 residuals scatters by about rms / sqrt (12), so this limit stands for 4.5 standard
// errors.
constexpr double biasLimit = 1.299038105676658; // 4.5 / sqrt(12)

double periodOrDefault (double secondsPerTick) { return secondsPerTick > 0.0 ? secondsPerTick : 0.02; }

double inputFactor (int multiplier) { return multiplier <= 0 ? 0.5 : (multiplier == 1 ? 1.0 : 2.0); }

// A clock stamp is taken when the message arrives, so a real one lies within a
// stalled block or two of now; one further than this either way is refused.
constexpr double maxStampDistance = 10.0;
} // namespace

//==============================================================================
void MidiClockSync::BlockClock::update (double now, int numSamples, double processorRate, int latencySamples) noexcept
{
    const double rate = processorRate > 0.0 ? processorRate : 48000.0;
    if (numSamples >= 1)
    {
        bool restart = true;
        if (initialised && std::abs (rate - loopRate) <= 1e-6)
        {
            // The previous block's length, not this one's, separates the two callbacks. An error
            // above 80 ms, or NaN, restarts the loop at now.
            const double predicted = loopTime + previousBlockSize * loopSecondsPerSample;
            const double error = now - predicted;
            if (std::abs (error) <= 0.08)
            {
                // second-order loop with 0.1 Hz bandwidth
                const double w = 0.6283185307179586 * previousBlockSize * loopSecondsPerSample;
                // Only a small share of the callback's jitter gets through: with 480 samples at 48
                // kHz w is about 0.0063, so a callback 1 ms late moves the block start by about 9
                // us. The next line slowly learns the device's true rate, held within 0.5 % of
                // nominal.
                loopTime = predicted + std::sqrt (2.0) * w * error;
                loopSecondsPerSample += w * w * error / previousBlockSize;
                loopSecondsPerSample = juce::jlimit (0.995 / rate, 1.005 / rate, loopSecondsPerSample);
                previousBlockSize = numSamples;
                blockStartTime = loopTime;
                restart = false;
            }
        }
        if (restart)
        {
            initialised = true;
            loopRate = rate;
            loopSecondsPerSample = 1.0 / rate;
            loopTime = now;
            previousBlockSize = numSamples;
            blockStartTime = now;
        }
    }
    else
    {
        blockStartTime = now;
    }
    secondsPerSample = loopSecondsPerSample > 0.0 ? loopSecondsPerSample : 1.0 / rate;
    outputLatency = juce::jmax (0, latencySamples) * secondsPerSample;
    rawNow = now;
    sampleRate = rate;
}

//==============================================================================
double MidiClockSync::ClockInEstimator::addTick (std::int64_t tick, double t) noexcept
{
    // Offsets are taken from the first entry to keep the fit's sums small. The origin stays put
    // when that entry later drops out of the full window.
    if (count == 0)
    {
        originTime = t;
        originTick = tick;
    }
    if (count == windowSize)
    {
        head = (head + 1) % windowSize;
        count = windowSize - 1;
    }
    const auto index = (size_t) ((head + count) % windowSize);
    const double offset = (double) (tick - originTick);
    tickOffsets[index] = offset;
    timeOffsets[index] = t - originTime;
    ++count;
    lastTick = tick;
    return offset;
}

// Drops the oldest entries by moving the head; nothing is copied and the origin is unchanged.
void MidiClockSync::ClockInEstimator::keepNewest (int n) noexcept
{
    if (count <= n)
        return;
    head = (head + (count - n)) % windowSize;
    count = n;
}

// Least-squares line of arrival time over tick number: slope is seconds per tick, intercept is
// relative to originTime, and spread is the summed squared distance of the tick numbers from their
// mean. On false the outputs are left unwritten.
bool MidiClockSync::ClockInEstimator::fitClockLine (int n, double& intercept, double& slope,
                                                    double& spread) const noexcept
{
    if (n < 2 || n > count)
        return false;
    double sx = 0.0, sy = 0.0, sxx = 0.0, sxy = 0.0;
    for (int i = count - n; i < count; ++i)
    {
        const double x = entryTick (i);
        const double y = entryTime (i);
        sx += x;
        sy += y;
        sxx += x * x;
        sxy += x * y;
    }
    const double d = n * sxx - sx * sx;
    if (! (d > 0.0))
        return false;
    slope = (n * sxy - sx * sy) / d;
    intercept = (sy - sx * slope) / n;
    spread = sxx - sx * sx / n;
    return true;
}

// Returns the scatter around the line, with n - 2 because the line used up two degrees of freedom.
// recentMean always divides by 12, so it is a true mean only for n of 12 or more; the caller reads
// it from 48 up.
double MidiClockSync::ClockInEstimator::measureResiduals (int n, double intercept, double slope,
                                                          double& recentMean) const noexcept
{
    double sumSquares = 0.0;
    double recentSum = 0.0;
    for (int i = count - n; i < count; ++i)
    {
        const double r = entryTime (i) - (intercept + slope * entryTick (i));
        sumSquares += r * r;
        if (i >= count - 12)
            recentSum += r;
    }
    recentMean = recentSum / 12.0;
    return std::sqrt (sumSquares / juce::jmax (n - 2, 1));
}

void MidiClockSync::ClockInEstimator::updateClockEstimate() noexcept
{
    int n = count;
    if (n < 2)
    {
        lastTickFitTime = originTime + (n == 1 ? entryTime (0) : 0.0);
        return;
    }

    double intercept = 0.0, slope = 0.0, spread = 0.0;
    if (! fitClockLine (n, intercept, slope, spread))
        return;

    // While a period is held, only the line's height is fitted, since a few ticks give a poor
    // slope. The hold ends at 24 ticks, or from 12 if the fitted slope disagrees by over 3 %: held
    // 0.0200 against 0.0207 is 3.5 % off and lets go.
    const bool heldOnEntry = heldPeriod > 0.0;
    if (heldOnEntry)
    {
        if (n >= 24 || (n >= 12 && std::abs (slope / heldPeriod - 1.0) > 0.03))
        {
            heldPeriod = 0.0;
        }
        else
        {
            double sx = 0.0, sy = 0.0;
            for (int i = 0; i < n; ++i)
            {
                sx += entryTick (i);
                sy += entryTime (i);
            }
            slope = heldPeriod;
            intercept = (sy - heldPeriod * sx) / n;
        }
    }

    double recentMean = 0.0;
    double rms = measureResiduals (n, intercept, slope, recentMean);

    // Checks a long window for a slow tempo change that single ticks don't reveal. Three updates
    // in a row must lean, so one noisy stretch does not throw away history.
    if (! heldOnEntry && n >= 48)
    {
        if (std::abs (recentMean) > rms * biasLimit)
        {
            if (++biasRun >= 3)
            {
                // the newest ticks lean away from the line: the tempo moved
                biasRun = 0;
                keepNewest (24);
                n = count;
                if (! fitClockLine (n, intercept, slope, spread))
                    return;
                rms = measureResiduals (n, intercept, slope, recentMean);
            }
        }
        else
        {
            biasRun = 0;
        }
    }
    else
    {
        biasRun = 0;
    }

    // The limits correspond to 400 and 10 BPM at 24 ticks per quarter.
    secondsPerTick = juce::jlimit (0.00625, 0.25, slope);
    // The newest tick's time as read off the line, not as it arrived, so positions extrapolated
    // from it carry less jitter.
    lastTickFitTime = originTime + intercept + slope * (double) (lastTick - originTick);
    if (n >= 8)
        jitter = rms;
    // The slope's standard error as a fraction of the slope; acceptTempo sizes its dead band from
    // it. Below 8 ticks a coarse 5 % is assumed.
    relativeJitter = (spread > 0.0 && slope > 0.0 && n >= 8) ? jitter / std::sqrt (spread) / slope : 0.05;
}

// Called once per tick. Start and continue wait here because the tick after them is the one that
// sounds at the requested position. A start goes to 0; a continue takes the pending song position,
// or else the tick after the stop.
void MidiClockSync::ClockInEstimator::advancePosition() noexcept
{
    if (pendingRequest == 1)
    {
        playing = true;
        ++relocations;
        position = 0;
        pendingRequest = 0;
        pendingSongPosition = -1;
    }
    else if (pendingRequest == 2)
    {
        playing = true;
        pendingRequest = 0;
        position = pendingSongPosition >= 0 ? pendingSongPosition : stoppedPosition + 1;
        pendingSongPosition = -1;
    }
    else if (playing)
    {
        // A song position received while playing replaces the normal step and counts as a
        // relocation, which makes beginBlock re-anchor.
        if (pendingSongPosition >= 0)
        {
            position = pendingSongPosition;
            pendingSongPosition = -1;
            ++relocations;
        }
        else
        {
            ++position;
        }
    }
}

// Position in clock ticks, with a fraction: position 96, a period of 20 ms and t 5 ms after the
// fitted tick give 96.25. A stopped position of -1, left by song position 0, reads as 0.
double MidiClockSync::ClockInEstimator::getPositionAt (double t) const noexcept
{
    if (! playing)
        return (double) juce::jmax<std::int64_t> (stoppedPosition, 0);
    if (secondsPerTick > 0.0)
        return (double) position + (t - lastTickFitTime) / secondsPerTick;
    return (double) position;
}

// Keeps the held tempo until the new one differs by more than three relative jitters, and at least
// 0.03 %. With little jitter and 120 held, 120.03 is ignored and 120.05 is taken.
double MidiClockSync::ClockInEstimator::acceptTempo (double& held, double newValue, double relJitter) noexcept
{
    if (newValue > 0.0 && (held <= 0.0 || std::abs (newValue - held) > juce::jmax (3.0 * relJitter, 0.0003) * held))
        held = newValue;
    return held;
}

// Forgets the old ticks but holds their period, so the tempo survives while the window refills
// from this one tick.
void MidiClockSync::ClockInEstimator::restartWindow (double t) noexcept
{
    count = 0;
    outlierRun = 0;
    outlierSign = 0;
    biasRun = 0;
    heldPeriod = secondsPerTick;
    ++tickCounter;
    addTick (tickCounter, t);
    lastTickFitTime = t;
}

void MidiClockSync::ClockInEstimator::handleTick (double t) noexcept
{
    const bool wasReceiving = receiving;
    // A gap of three periods, and at least 250 ms, counts as an interruption. beginBlock may
    // already have cleared alive for the same gap.
    if (receiving && t - lastTickTime > juce::jmax (3.0 * periodOrDefault (secondsPerTick), 0.25))
        alive = false;
    const bool resumed = receiving && ! alive;
    receiving = true;
    alive = true;
    lastTickTime = t;

    if (! wasReceiving)
    {
        count = 0;
        outlierRun = 0;
        outlierSign = 0;
        biasRun = 0;
        tickCounter = 0;
        addTick (0, t);
        updateClockEstimate();
        advancePosition();
        return;
    }

    if (resumed)
    {
        // land the advance below on the master's extrapolated position
        if (playing && pendingRequest == 0)
            position = (std::int64_t) std::round (getPositionAt (t)) - 1;
        // This must follow the extrapolation above, because it overwrites lastTickFitTime.
        restartWindow (t);
        advancePosition();
        return;
    }

    const double limit = juce::jmax (3.5 * jitter, 0.0003);
    if (count >= 12 && secondsPerTick > 0.0)
    {
        const double deviation = t - (lastTickFitTime + secondsPerTick);
        // An off-time tick right after a start or continue means the master restarted its clock
        // phase, so the window restarts at once instead of waiting for six outliers.
        if (pendingRequest != 0 && std::abs (deviation) > limit)
        {
            restartWindow (t);
            advancePosition();
            return;
        }

        // Counts successive outliers on the same side of the prediction. One on the other side
        // begins a new run at 1, and a tick within the limit clears it.
        const int sign = deviation > 0.0 ? 1 : -1;
        const bool outlier = std::abs (deviation) > limit;
        if (outlier && (outlierRun == 0 || sign == outlierSign))
            ++outlierRun;
        else
            outlierRun = outlier ? 1 : 0;
        outlierSign = sign;
        if (outlierRun == 1)
            firstOutlier = deviation;
        lastOutlier = deviation;
    }

    ++tickCounter;
    addTick (tickCounter, t);

    // Six strays in a row are a real change, not jitter. The seven newest entries are those six
    // and the tick before them. Six ticks all about 5 ms late are a phase jump; lateness growing
    // from 1 to 6 ms is a tempo change, so the period is fitted anew.
    if (outlierRun >= 6)
    {
        keepNewest (7);
        outlierRun = 0;
        // a steady offset is a phase jump: keep the period while the window refills
        if (std::abs (lastOutlier - firstOutlier) < juce::jmax (2.0 * jitter, 0.0003) && heldPeriod <= 0.0)
            heldPeriod = secondsPerTick;
    }

    updateClockEstimate();
    // The lock outlasts a pause in the ticks; alive tells whether they still come.
    if (count >= 6)
        locked = true;
    advancePosition();
}

void MidiClockSync::ClockInEstimator::handleMessage (const InputEvent& event) noexcept
{
    switch (event.status)
    {
        case 0xf2:
            // Song position counts sixteenths in two 7-bit halves, at 6 clocks each: data1 = 4 and
            // data2 = 1 give 768 + 24 = 792 clocks.
            pendingSongPosition = (event.data2 & 0x7f) * 768 + (event.data1 & 0x7f) * 6;
            // One less than the target, so that a continue, which adds one, would land on it.
            if (! playing)
                stoppedPosition = pendingSongPosition - 1;
            break;
        case 0xfa:
            pendingRequest = 1;
            pendingSongPosition = -1;
            break;
        case 0xfb: pendingRequest = 2; break;
        case 0xfc:
            // Read before playing is cleared, since getPositionAt then returns the stopped
            // position. With position 95 and a stop 1.3 periods after the fitted tick, 96 is kept.
            if (playing)
                stoppedPosition = juce::jmax (position, (std::int64_t) std::floor (getPositionAt (event.time)));
            playing = false;
            pendingRequest = 0;
            break;
        case 0xf8: handleTick (event.time); break;
        default: break;
    }
}

//==============================================================================
void MidiClockSync::handleIncomingMidiMessage (juce::MidiInput*, const juce::MidiMessage& message)
{
    queueClockMessage (message.getRawData(), message.getRawDataSize(), clocktime::now());
}

void MidiClockSync::queueClockMessage (const juce::uint8* data, int size, double time) noexcept
{
    if (data == nullptr || size < 1)
        return;
    const auto status = data[0];
    const bool realTime = status == 0xf8 || status == 0xfa || status == 0xfb || status == 0xfc;
    if (! realTime && ! (status == 0xf2 && size >= 3))
        return;
    if (! (std::abs (time - clocktime::now()) <= maxStampDistance)) // also refuses NaN and infinities
        return;

    // One slot stays empty so that equal indices can only mean an empty ring. When it is full the
    // new message is dropped.
    const int read = ringReadIndex.load (std::memory_order_acquire);
    const int write = ringWriteIndex.load (std::memory_order_relaxed);
    int freeSlots = read - write - 1;
    if (write >= read)
        freeSlots += ringCapacity;
    if (freeSlots <= 0)
        return;

    auto& entry = ring[(size_t) write];
    entry.time = time;
    entry.status = status;
    entry.data1 = size >= 2 ? data[1] : 0;
    entry.data2 = size >= 3 ? data[2] : 0;
    // Published only after the entry is filled; the acquire load in drainClockInput then sees the
    // whole entry.
    ringWriteIndex.exchange (write + 1 == ringCapacity ? 0 : write + 1, std::memory_order_acq_rel);
}

void MidiClockSync::drainClockInput() noexcept
{
    // The write index is read once, so messages arriving during the loop wait for the next block.
    const int write = ringWriteIndex.load (std::memory_order_acquire);
    int read = ringReadIndex.load (std::memory_order_relaxed);
    while (read != write)
    {
        estimator.handleMessage (ring[(size_t) read]);
        read = read + 1 == ringCapacity ? 0 : read + 1;
    }
    ringReadIndex.exchange (read, std::memory_order_acq_rel);
}

GranularEngine::TransportInfo MidiClockSync::beginBlock (int numSamples, double sampleRate,
                                                         int processorLatency) noexcept
{
    // Comes first because the timeout and output time below use its results.
    blockClock.update (clocktime::now(), numSamples, sampleRate,
                       deviceLatencySamples.load (std::memory_order_relaxed) + juce::jmax (0, processorLatency));

    const auto generation = settingsGeneration.load (std::memory_order_acquire);
    if (generation != settingsGenerationSeen)
    {
        // Resetting before the drain lets this block's messages count towards the fresh estimate.
        settingsGenerationSeen = generation;
        estimator.reset();
        follower.reset();
        tempoOnlyAcceptedTempo = 0.0;
    }

    drainClockInput();

    auto& e = estimator;
    // handleTick runs only when a tick arrives, so silence has to be noticed here.
    if (e.receiving && blockClock.rawNow - e.lastTickTime > juce::jmax (3.0 * periodOrDefault (e.secondsPerTick), 0.25))
        e.alive = false;

    const bool wanted = clockInWanted.load (std::memory_order_relaxed);
    double factor = inputFactor (inputMultiplier.load (std::memory_order_relaxed));
    const double rawTempo = e.secondsPerTick > 0.0 ? 60.0 / (24.0 * e.secondsPerTick) : 0.0;
    // A multiplier that leaves 20 to 300 BPM is ignored: 160 BPM doubled would be 320, so 160 is
    // used.
    if (e.locked && (rawTempo * factor > 300.0 || rawTempo * factor < 20.0))
        factor = 1.0;
    statusFollowing.store (wanted && e.alive && e.locked, std::memory_order_relaxed);
    statusClockPlaying.store (wanted && e.playing, std::memory_order_relaxed);
    statusTempoLocked.store (wanted && e.locked, std::memory_order_relaxed);
    if (wanted && e.locked)
        statusShownTempo.store ((float) (rawTempo * factor), std::memory_order_relaxed);

    GranularEngine::TransportInfo info;
    info.tempoSync = syncActive.load (std::memory_order_relaxed);
    info.tempo = 120.0f;

    if (! info.tempoSync)
    {
        follower.reset();
        return info;
    }

    // Once playing, the clock is followed even if the input closes; its position is then
    // extrapolated.
    const bool follow = wanted && followTransport.load (std::memory_order_relaxed) && (e.locked || e.playing)
                        && (inputOpen.load (std::memory_order_relaxed) || e.playing);
    if (! follow)
    {
        follower.reset();
        // Zero is handed on while no tempo is locked.
        float tempo = 0.0f;
        if (wanted && e.locked)
        {
            const double accepted =
                ClockInEstimator::acceptTempo (tempoOnlyAcceptedTempo, rawTempo * factor, e.relativeJitter);
            tempo = (float) (accepted >= 20.0 ? juce::jmin (accepted, 300.0) : 20.0);
        }
        info.tempo = tempo;
        return info;
    }

    auto& f = follower;
    const double rate = blockClock.sampleRate;
    // The position is asked for the moment the block's first sample leaves the output, not for
    // when it is computed.
    const double outTime = blockClock.blockStartTime + blockClock.outputLatency;
    const double accepted =
        e.locked ? ClockInEstimator::acceptTempo (f.acceptedTempo, rawTempo * factor, e.relativeJitter) : 0.0;
    const double clocks = e.getPositionAt (outTime);
    // Six clocks make a sixteenth: 96 clocks are 16 sixteenths, or 32 with factor 2.
    const double p = std::isfinite (clocks) ? juce::jmax (clocks / 6.0 * factor, 0.0) : 0.0;
    if (accepted > 0.0 && f.outputTempo <= 0.0)
        f.outputTempo = accepted;

    info.following = true;
    info.startCount = e.relocations;

    if (! e.playing)
    {
        // Without a prediction the next start takes the measured position directly.
        f.predictedPosition = -1.0;
        if (accepted > 0.0)
            f.outputTempo = juce::jlimit (20.0, 300.0, accepted);
        f.wasPlaying = false;
        info.clockRunning = false;
        info.clockPosition = p;
        info.tempo = (float) f.outputTempo;
        return info;
    }

    bool continuing =
        e.relocations == f.relocationsSeen && f.wasPlaying && f.predictedPosition >= 0.0 && f.outputTempo > 0.0;
    double handed = p;
    if (continuing)
    {
        // Converts sixteenths to seconds: 0.1 at 120 BPM is 12.5 ms. Above 30 ms the position
        // jumps to the clock; below that the tempo is bent instead.
        const double error = (p - f.predictedPosition) * 60.0 / f.outputTempo * 0.25;
        if (std::abs (error) > 0.03)
        {
            info.reanchored = true;
            continuing = false;
        }
        else
        {
            // Smooths the error over roughly half a second, whatever the block size.
            const double gain = juce::jmin (2.0 * numSamples / rate, 1.0);
            f.filteredPhaseError += (error - f.filteredPhaseError) * gain;
            // Half the error, limited to 2 %, in tempo steps of 0.02 %: a clock 4 ms ahead gives
            // 10 steps, so 120 becomes 120.24. The 0.75 threshold, wider than half a step, stops
            // flicker between neighbouring steps.
            const double target = juce::jlimit (-0.02, 0.02, 0.5 * f.filteredPhaseError) * 5000.0;
            if (std::abs (target - f.nudgeSteps) > 0.75)
                f.nudgeSteps = (std::int32_t) std::round (target);
            if (accepted > 0.0)
                f.outputTempo = accepted * (1.0 + f.nudgeSteps * 0.0002);
            // The prediction is handed on, not the measurement, so positions join without a gap
            // from block to block.
            handed = f.predictedPosition;
        }
    }
    if (! continuing)
    {
        if (accepted > 0.0)
            f.outputTempo = accepted;
        f.nudgeSteps = 0;
        f.filteredPhaseError = 0.0;
        handed = p;
    }

    if (f.outputTempo > 0.0)
    {
        f.outputTempo = juce::jlimit (20.0, 300.0, f.outputTempo);
        const float tempo = (float) f.outputTempo;
        // Uses the float tempo that is handed out, so rounding cannot make the prediction drift
        // from it. At 48 kHz and 120 BPM a sixteenth is 6000 samples, so 480 samples add 0.08.
        f.predictedPosition = handed + numSamples / (rate * 60.0 / tempo * 0.25);
        info.tempo = tempo;
    }
    else
    {
        // Playing without a known tempo allows no prediction, so the next block anchors to the
        // measured position again.
        f.predictedPosition = -1.0;
        info.tempo = 0.0f;
    }
    f.wasPlaying = true;
    f.relocationsSeen = e.relocations;

    info.clockRunning = true;
    info.clockPosition = handed;
    return info;
}
} // namespace granular
