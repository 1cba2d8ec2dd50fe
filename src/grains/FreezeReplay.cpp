/*
 * Finds a piece of the track's recent output to replay in place of a fresh grain, and works out
 * gains for replayed and directly read grains. recordFreezeEvent fills a circular history that
 * findPatternReplay searches from newest to oldest, while findFreeReplay picks an age without it.
 * Both return an age and a size that place a segment in the ring. matchFreezeReplayLevel compares
 * such a segment with the source grain in 64-sample slices, and acceptFreezeReplayLevel tests a
 * level against a running memory. The remaining functions fit a grain's start into the source and
 * correct its level for overlap or window shape. History, level memory and overlap cache belong to
 * the caller and carry over between calls.
 */
#include "grains/FreezeReplay.h"

#include <algorithm>
#include <cmath>

namespace granular
{
namespace
{
// Mean square over the channels at a (fractional) source position, clamped or wrapped.
float meanSquareAt (const juce::AudioBuffer<float>& b, double position, double length, bool wrap) noexcept
{
    const int n = std::min (b.getNumSamples(), (int) length);
    const int channels = b.getNumChannels();
    // A non-finite position has to go before the integer casts below, where it would be undefined
    // behaviour.
    if (n < 2 || channels < 1 || ! std::isfinite (position))
        return 0.0f;
    if (wrap)
    {
        // fmod keeps the sign of its first argument: with n = 100, position -103 gives -3, and
        // adding n makes it 97.
        position = std::fmod (position, (double) n);
        if (position < 0.0)
            position += n;
    }
    else
        position = std::clamp (position, 0.0, (double) (n - 1));
    // Adding n to a tiny negative remainder can round to exactly n, so the index is capped. The
    // fraction then becomes 1 and the read lands on sample 0, the correct wrapped value.
    const int i = std::min ((int) position, n - 1);
    const int j = wrap ? (i + 1) % n : std::min (i + 1, n - 1);
    const float f = (float) (position - (double) i);
    float sum = 0.0f;
    for (int c = 0; c < channels; ++c)
    {
        const float* x = b.getReadPointer (c);
        const float v = x[i] + f * (x[j] - x[i]);
        sum += v * v;
    }
    return sum / (float) channels;
}

// The energy of one 64-sample slice of a grain read from the source.
double sliceEnergy (const FreezeLevelMatchInput& in, const FreezeMeasuredGrain& g, int sliceStart) noexcept
{
    // Lanes may come without params and then add nothing. The source and both rates are not tested
    // here; matchFreezeReplayLevel checks them first.
    if (g.params == nullptr || g.size < 1)
        return 0.0;
    // Source samples per output sample. The sign of the ratio is dropped because the direction
    // comes from the reverse flag alone.
    const double speed = std::abs ((double) g.params->pitchRatio) * in.sourceRate / in.outputRate;
    const double direction = g.params->reverse ? -1.0 : 1.0;
    double sum = 0.0;
    for (int i = 0; i < 8; ++i)
    {
        // Eight midpoints spread over the slice: 4, 12, 20 up to 60 output samples after its
        // start.
        const double t = (double) sliceStart + 64.0 * (2.0 * i + 1.0) / 16.0;
        sum += meanSquareAt (*in.source, g.start + direction * t * speed, in.sourceLength, g.params->loop);
    }
    // One window value at the slice centre stands for the whole slice, squared below because this
    // is an energy. The index is capped for a last slice that is cut short.
    const float w = g.params->windowAt (std::min (sliceStart + 32, g.size - 1), g.size);
    return sum / 8.0 * (double) w * (double) w;
}
} // namespace

int32_t freezeLaneMaskBit (int marker, int cls, bool userSlice, bool userMarker) noexcept
{
    // A user slice wins over marker and class, so all slices share one lane.
    if (userSlice)
        return 1 << 30;
    // Marker 0 takes bit 4, and markers from 25 up share bit 29, which keeps bit 30 free for
    // slices.
    if (userMarker && marker >= 0)
        return 1 << std::min (marker + 4, 29);
    return cls >= 0 && cls <= 2 ? 1 << cls : 1;
}

void recordFreezeEvent (core::FreezeEventHistory& h, int64_t time, int32_t laneMask, int32_t length, float level,
                        bool ghost) noexcept
{
    if (h.count > 0)
    {
        // head is the next slot to write, so the newest entry lies one before it. Adding 63
        // instead of subtracting 1 keeps the index from going negative: head 0 gives 63.
        auto& newest = h.entries[(h.head + freezeHistoryEntries - 1) % freezeHistoryEntries];
        if (newest.time == time)
        {
            // A merged entry keeps the level of its first event. The count grows so that
            // matchFreezeReplayLevel can scale the source energy by the number of events.
            newest.laneMask |= laneMask;
            newest.length = std::max (newest.length, length);
            newest.count += 1;
            // One audible event is enough to make the entry replayable, since findPatternReplay
            // skips ghosts.
            newest.ghost = newest.ghost && ghost;
            return;
        }
    }
    auto& e = h.entries[h.head];
    e.time = time;
    e.laneMask = laneMask;
    e.length = length;
    e.level = level;
    e.count = 1;
    e.ghost = ghost;
    // Once the table is full, head points at the oldest entry, which the next event overwrites.
    h.head = (h.head + 1) % freezeHistoryEntries;
    h.count = std::min (freezeHistoryEntries, h.count + 1);
}

FreezeReplayMatch findPatternReplay (const core::FreezeEventHistory& h, const FreezeRingView& ring, int64_t eventTime,
                                     int32_t laneMask, int sampleIndex, int size, int sizeLimit) noexcept
{
    FreezeReplayMatch m;
    // With the hold ramp complete, the ring is treated as a loop of P samples that ended at
    // loopStartTime.
    const bool held = ring.holdRamp >= 1.0f && ring.loopLength >= 1;
    const int64_t P = ring.loopLength;
    const int count = std::clamp (h.count, 0, freezeHistoryEntries);
    for (int k = 0; k < count; ++k)
    {
        // Twice the table size keeps the dividend positive at the far end: head 0 and k = 63 give
        // 64, hence slot 0.
        const int index = (h.head - 1 - k + 2 * freezeHistoryEntries) % freezeHistoryEntries;
        const auto& e = h.entries[index];
        if (held)
        {
            // Entries run backwards in time, so once one precedes the held loop the older ones do
            // too. Those at or after the loop start are skipped.
            if (e.time < ring.loopStartTime - P)
                break;
            if (e.time >= ring.loopStartTime)
                continue;
        }
        // The whole mask must match: an entry merged from bits 0 and 2 holds 5 and does not serve
        // an event with mask 1.
        if (e.laneMask != laneMask || e.ghost)
            continue;
        double N = std::min ((double) e.length, (double) std::max (8, sizeLimit));
        if (k > 0)
        {
            const auto& newer = h.entries[(index + 1) % freezeHistoryEntries];
            // The segment ends where the next newer event begins, so that hit is not replayed
            // along with it.
            N = std::min (N, (double) (newer.time - e.time));
        }
        if (held)
            N = std::min (N, (double) (ring.loopStartTime - e.time));
        int64_t source = e.time;
        if (held)
        {
            // The held material recurs every P samples, so the entry moves forward by as many
            // whole loops as leave the required lead. With P = 48000, a distance of 150000 and a
            // lead of 4842, three loops fit and the age becomes 6000.
            const double lead = std::max ((double) sampleIndex + N + 32.0, ring.minimumAge);
            const int64_t loops = (int64_t) std::floor (((double) (eventTime - e.time) - lead) / (double) P);
            if (loops >= 1)
                source = e.time + loops * P;
        }
        const double w = (double) (eventTime - source);
        if (w > (double) ring.fill)
            break;
        if (w < ring.minimumAge)
            continue;
        // The segment must end at least 32 samples before the write head, which lies sampleIndex
        // before the event. An age of 6000 with sampleIndex 10 leaves room for 5958 samples, then
        // N limits it.
        const double O = std::min (std::floor (w - sampleIndex - 32.0), N);
        // A segment shorter than 64 samples is refused unless the requested grain is shorter
        // still. The other tests keep it inside the written part of the ring with a margin.
        if (O < (double) std::min (size, 64) || w < O + sampleIndex + 32.0 || w > (double) ring.fill - 16.0
            || O + w >= (double) ring.length - 64.0)
            continue;
        m.found = true;
        m.age = w;
        m.size = (int32_t) O;
        m.entryTime = e.time;
        m.eventCount = std::max (1, e.count);
        m.entryLevel = e.level;
        return m;
    }
    return m;
}

FreezeReplayMatch findFreeReplay (const FreezeRingView& ring, int sampleIndex, int size, float u) noexcept
{
    FreezeReplayMatch m;
    const double lead = (double) sampleIndex + size + 32.0;
    // The age spreads over one grain length beyond the nearest allowed one. For size 4800,
    // sampleIndex 10 and u = 0.5 it is 4842 + 2400 = 7242, if minimumAge is no larger than 4842.
    const double w = std::max (lead, ring.minimumAge) + (double) size * std::clamp ((double) u, 0.0, 1.0);
    if (size < 1 || w < lead || w > (double) ring.fill - 16.0 || (double) size + w >= (double) ring.length - 64.0)
        return m;
    m.found = true;
    m.age = w;
    m.size = size;
    return m;
}

float matchFreezeReplayLevel (const FreezeLevelMatchInput& in) noexcept
{
    const auto* ring = in.ring;
    const float L = in.main.level;
    // The negated comparisons also reject NaN.
    if (in.source == nullptr || ! (in.sourceLength > 4.0) || ! (in.sourceRate > 0.0) || ! (in.outputRate > 0.0)
        || ring == nullptr || ring->energies == nullptr || ring->energyCount < 4 || ring->length < 64
        || in.ringParams == nullptr || in.ringSize < 1 || in.main.params == nullptr)
        return 0.0f;
    const int O = in.ringSize;
    // Rounded up so that a partial last slice counts: 100 samples make two slices.
    const int slices = (O + 63) / 64;
    double sourceMean = 0.0, sourcePeak = 0.0, ringMean = 0.0, ringPeak = 0.0;
    int sourceCount = 0, ringCount = 0;
    for (int k = 0; k < slices; ++k)
    {
        const int at = 64 * k;
        double E = sliceEnergy (in, in.main, at) * (double) std::max (1, in.eventCount);
        if (in.accent && L > 0.0f)
        {
            const double L2 = (double) L * L;
            // Estimates the slice after a tanh stage with a drive of 3, using 16 points on a
            // quarter sine. The level goes in before the curve and is divided out after it, since
            // v is multiplied by L at the end. Quiet slices gain about 2.56 times in energy, while
            // loud ones level off near 0.57 / L2.
            const double a = 3.0 * std::sqrt (E * L2);
            double sum = 0.0;
            for (int j = 0; j < 16; ++j)
            {
                const double t = std::tanh (a * std::sin (M_PI * (2.0 * j + 1.0) / 64.0));
                sum += 0.28444445 * t * t / L2;
            }
            E = sum / 8.0;
        }
        // the lanes at their levels relative to the event level, which v carries
        for (int l = 0; l < in.laneCount && in.lanes != nullptr; ++l)
            if (in.lanes[l].size > at && L > 0.0f)
            {
                // Squared below because energies add: a lane at half the event level contributes a
                // quarter of its slice energy.
                const double relative = (double) in.lanes[l].level / (double) L;
                E += sliceEnergy (in, in.lanes[l], at) * relative * relative;
            }
        sourceMean += E;
        sourcePeak = std::max (sourcePeak, E);
        ++sourceCount;

        // the ring segment from the energy map: only entries written and within the fill
        const int64_t centre = in.ringStartTime + at + 32;
        const int64_t age = ring->sampleClock - centre;
        // The 64-sample block holding the centre ends at most 63 samples after it, so an age of 64
        // puts the whole block behind the write head.
        if (age < 64 || age > (int64_t) ring->fill)
            continue;
        // Absolute time maps to a ring index by modulo; the second modulo handles negative times.
        // In a ring of 1024, centre -10 gives 1014 and entry 15.
        const int64_t index = ((centre % ring->length) + ring->length) % ring->length;
        const int entry = (int) (index / 64);
        if (entry >= ring->energyCount)
            continue;
        const float w = in.ringParams->windowAt (std::min (at + 32, O - 1), O);
        const double R = (double) ring->energies[entry] * (double) w * (double) w;
        ringMean += R;
        ringPeak = std::max (ringPeak, R);
        ++ringCount;
    }
    if (sourceCount == 0 || ringCount == 0)
        return 0.0f;
    // Each mean has its own count because slices without a usable ring entry still count for the
    // source.
    sourceMean /= sourceCount;
    ringMean /= ringCount;
    if (sourceMean <= 1.0e-14 || ringMean <= 1.0e-14 || ! (ringPeak > 1.0e-6 * sourcePeak))
        return 0.0f;
    // The mean ratio sets the gain, capped at 1.41 times the peak ratio so that a peaky ring
    // segment is not raised too far. Means of 0.04 and 0.01 ask for 2, but equal peaks hold it to
    // 1.41.
    const double v =
        std::min (1.41 * std::sqrt (sourcePeak / ringPeak), std::sqrt (sourceMean / ringMean)) * (double) L;
    return std::isfinite (v) ? (float) v : 0.0f;
}

bool acceptFreezeReplayLevel (float& memory, float V) noexcept
{
    if (! std::isfinite (V) || V < 0.0f)
        return false;
    // A memory of 0 means not set yet, so the 4 times limit does not apply to the first level.
    if (! (memory > 0.0f) || ! std::isfinite (memory))
    {
        // the first measured replay sets the memory
        if (V > 0.0f)
            memory = V;
        return true;
    }
    // A refused level leaves the memory as it was, so repeated loud attempts do not raise the
    // limit.
    if (V > 4.0f * memory)
        return false;
    // A step in the log domain: memory 1 and V = 2 give about 1.07. A V of 0, which
    // matchFreezeReplayLevel also returns when it cannot measure, is accepted without moving the
    // memory.
    if (V > 0.0f)
        memory = memory * std::pow (V / memory, 0.1f);
    return true;
}

double fitGrainStart (double start, int size, double speed, bool reverse, double sourceLength) noexcept
{
    const double lo = 1.0, hi = sourceLength - 3.0;
    if (! (hi > lo))
        return start;
    // Limiting the span to the usable range keeps the bounds of the clamps below in order, even
    // for a grain longer than the source.
    const double span = std::min (std::max (0.0, (double) size * std::abs (speed)), hi - lo);
    // A reversed grain reads downwards and needs its span below the start. With length 10000, size
    // 1000 and speed 2, a reversed start of 500 moves to 2001 and a forward start of 9000 to 7997.
    if (reverse)
        return std::clamp (start, lo + span, hi);
    return std::clamp (start, lo, hi - span);
}

float freezeOverlapGain (FreezeOverlapCache& c, const juce::AudioBuffer<float>* source, double sourceLength,
                         double start, double speed, double period, double jitter, int size,
                         const core::GrainParams& p) noexcept
{
    if (source == nullptr || size < 2 || ! (period > 0.0) || ! (sourceLength > 1.0))
        return 1.0f;
    // The comparison is exact: a steady freeze with identical arguments skips the correlation
    // loops, and the smallest change of start or period runs them again.
    if (c.valid && c.source == source && c.start == start && c.speed == speed && c.period == period
        && c.jitter == jitter && c.size == size && c.sourceLength == sourceLength && c.windowTable == p.windowTable
        && c.windowShape == p.windowShape && c.windowShapeParam == p.windowShapeParam)
        return c.gain;

    // the windowed grain at up to 4096 points
    constexpr int maxPoints = 4096;
    // Bounds the work for long grains: 8192 samples are read at 4096 points, two samples apart.
    const int n = std::min (size, maxPoints);
    const double dt = (double) size / (double) n; // output samples per point
    const int channels = source->getNumChannels();
    const int length = std::min (source->getNumSamples(), (int) sourceLength);
    // Channels are averaged with their sign, unlike in meanSquareAt, because the correlation
    // depends on whether copies add or cancel.
    auto read = [&] (double position) -> double
    {
        position = std::clamp (position, 0.0, (double) (length - 1));
        const int i = std::min ((int) position, length - 1);
        const int j = std::min (i + 1, length - 1);
        const double f = position - (double) i;
        double sum = 0.0;
        for (int ch = 0; ch < channels; ++ch)
        {
            const float* x = source->getReadPointer (ch);
            sum += (double) x[i] + f * ((double) x[j] - (double) x[i]);
        }
        return channels > 0 ? sum / channels : 0.0;
    };
    auto window = [&] (double t) -> double { return (double) p.windowAt ((int32_t) t, size); };

    double single = 0.0;
    for (int i = 0; i < n; ++i)
    {
        const double t = i * dt;
        const double g = window (t) * read (start + t * speed);
        single += g * g;
    }
    if (! (single > 1.0e-20))
    {
        // A silent grain is cached too, so silence is not measured again on the next call. The
        // values follow the member order of FreezeOverlapCache, which must stay in step.
        c = { source,       start, speed,         period,        jitter,
              sourceLength, size,  p.windowTable, p.windowShape, p.windowShapeParam,
              1.0f,         true };
        return 1.0f;
    }
    const double offsets[5] { 0.0, 0.5, -0.5, 1.5, -1.5 };
    const double weights[5] { 1.0, 0.75, 0.75, 0.5, 0.5 };
    // With jitter the copies do not start at the same place, so the correlation is averaged over
    // five offsets, larger ones weighing less. Without it the aligned pair is enough.
    const int offsetCount = jitter > 0.0 ? 5 : 1;
    double total = single;
    // Visits the copies that still overlap this grain: period 400 and size 1000 give lags of 400
    // and 800.
    for (int k = 1; (double) k * period < (double) size; ++k)
    {
        const double lag = k * period;
        double weighted = 0.0, weightSum = 0.0;
        for (int o = 0; o < offsetCount; ++o)
        {
            const double delta = offsets[o] * jitter; // source samples between the two copies
            double r = 0.0;
            for (int i = 0; i < n; ++i)
            {
                const double t = i * dt;
                if (t + lag >= (double) size)
                    break;
                // The windows are exchanged between the two factors, but their product equals
                // pairing each reading with its own window.
                const double a = window (t) * read (start + (t + lag) * speed);
                const double b = window (t + lag) * read (start + delta + t * speed);
                r += a * b;
            }
            weighted += weights[o] * r;
            weightSum += weights[o];
        }
        total += 2.0 * weighted / weightSum; // the copy before and the copy after
    }
    // Cancelling copies can push the total to zero or below, so the clamp keeps the root valid and
    // the gain within 0.25..4. A ratio of 4 gives 0.5.
    const double ratio = std::clamp (total / single, 0.0625, 16.0);
    const float gain = (float) (1.0 / std::sqrt (ratio));
    c = { source, start, speed, period, jitter, sourceLength, size, p.windowTable, p.windowShape, p.windowShapeParam,
          gain,   true };
    return gain;
}

float matchWindowFreezeLevel (const juce::AudioBuffer<float>* source, double sourceLength, double start, int size,
                              double speed, bool reverse, bool loop, const core::GrainParams& p,
                              double outputRate) noexcept
{
    if (source == nullptr || size < 8 || ! (sourceLength >= 8.0) || ! (outputRate > 0.0))
        return 1.0f;
    constexpr int points = 48 * 12;
    const double direction = reverse ? -1.0 : 1.0;
    // The reference envelope rises over 1 ms and falls over 5 ms, each at least one sample: 48 and
    // 240 samples at 48000 Hz.
    const double release = std::max (1.0, 0.005 * outputRate), attack = std::max (1.0, 0.001 * outputRate);
    double C = 0.0, B = 0.0, peakC = 0.0, peakB = 0.0;
    for (int i = 0; i < points; ++i)
    {
        const double x = ((double) i + 0.5) / points;
        const double age = x * (size - 1);
        const float ms = meanSquareAt (*source, start + direction * age * speed, sourceLength, loop);
        // the window at three positions around the point
        const double half = 0.5 * (size - 1) / points;
        // Averaging across the point's own cell keeps a steep window edge from being judged by a
        // single reading.
        const double w = ((double) p.windowAt ((int32_t) std::max (0.0, age - half), size)
                          + (double) p.windowAt ((int32_t) age, size)
                          + (double) p.windowAt ((int32_t) std::min ((double) (size - 1), age + half), size))
                         / 3.0;
        const double e =
            std::min (1.0, std::min (((1.0 - x) * (size - 1) + 1.0) / release, (x * (size - 1) + 1.0) / attack));
        // The same source energy is weighted by the reference envelope and by the grain's window,
        // so their ratio shows what the window takes away.
        const double c = (double) ms * e * e, b = (double) ms * w * w;
        C += c;
        B += b;
        peakC = std::max (peakC, c);
        peakB = std::max (peakB, b);
    }
    if (! (B > 1.0e-20) || ! (peakB > 1.0e-20))
        return 1.0f;
    const double G = std::clamp (std::sqrt (C / B), 0.25, 8.0);
    // The peak ratio caps the mean-based factor: four times the energy asks for 2, but equal peaks
    // allow 1.19.
    const double H = std::min (1.19 * std::sqrt (peakC / peakB), G);
    // The peak cap can pull the factor below the lower bound of G, so the floor is applied again.
    const double factor = std::max (0.25, H);
    return std::isfinite (factor) ? (float) factor : 1.0f;
}
} // namespace granular
