// The processor's 150 ms timer: the jobs the audio thread must not do itself.
#include "processor/PluginProcessor.h"

#include "analysis/SampleAnalysis.h"
#include "effects/FxDiagnostics.h"
#include "engine/ParameterMirror.h"
#include "engine/Track.h"
#include "platform/FolderProvider.h"

#include <cstdio>
#include <cstdlib>

void GranularSynthAudioProcessor::runHousekeeping()
{
    handOverCapturedTempo();
    keepForcedGlobalSync();
    reanalyseAfterRateChange();
    shareTrackSources();
    appendDiagnosticsLine();
    appendHelperPriorityLine();
}

// capturedTempo works as a one-value mailbox in which 0 means empty. It is emptied only after the
// host has been told, and only if it still holds the value read at the top.
void GranularSynthAudioProcessor::handOverCapturedTempo()
{
    float captured = capturedTempo.load();
    auto* globalBpm = globalBpmParameter;
    // The negated comparison turns away NaN as well as zero and negative values.
    if (! (captured > 0.0f) || globalBpm == nullptr)
        return;
    // The host takes values in 0..1, so the BPM is first snapped to a legal step of the range and
    // then normalised.
    const auto& range = globalBpm->getNormalisableRange();
    globalBpm->setValueNotifyingHost (range.convertTo0to1 (range.snapToLegalValue (captured)));
    // a tempo captured again in the meantime stays for the next tick
    capturedTempo.compare_exchange_strong (captured, 0.0f);
}

// Holds global sync on while MIDI clock is active and afterwards undoes only its own change. If
// sync was already on when the clock started, the forced flag stays clear and sync remains on when
// the clock stops. Switching it off while the clock runs lasts until the next tick, which turns it
// on again and sets the flag.
void GranularSynthAudioProcessor::keepForcedGlobalSync()
{
    auto* sync = apvts.getParameter ("globalSyncEnabled");
    if (! midiClockSync.areDevicesEnabled() || sync == nullptr)
        return;
    const bool on = sync->getValue() > 0.5f;
    if (midiClockSync.isSyncActive() && ! on)
    {
        sync->setValueNotifyingHost (1.0f);
        midiClockSync.setForcedGlobalSync (true);
    }
    else if (! midiClockSync.isSyncActive() && midiClockSync.isForcedGlobalSync())
    {
        // When sync is already off, only the flag is left to clear.
        if (on)
            sync->setValueNotifyingHost (0.0f);
        midiClockSync.setForcedGlobalSync (false);
    }
}

// Each analysis remembers the rate it was made for, so a track is redone only when that differs
// from the engine's. The work starts again from the stored source audio at its own rate, not from
// the previous result.
void GranularSynthAudioProcessor::reanalyseAfterRateChange()
{
    const double rate = engine.sampleRate;
    if (! (rate > 0.0))
        return;
    for (int t = 0; t < numTracks; ++t)
    {
        auto& state = engine.track (t).analysis.state;
        const auto* record = state.currentAnalysis.get();
        if (record == nullptr || record != state.publishedAnalysis.load() || record->analysisRate == rate)
            continue; // empty, a hand-over pending, or already at this rate
        // The record hangs off the same state that the call is given, so the audio is copied first
        // and does not depend on the record staying in place.
        const juce::AudioBuffer<float> copy (record->sourceBuffer);
        granular::analyseSample (state, copy, record->sourceRate, engine.preview.playing, rate);
    }
}

// Entry t of both arrays belongs to track t. They are filled for all tracks before the single
// call, which therefore sees the whole set at once.
void GranularSynthAudioProcessor::shareTrackSources()
{
    std::array<granular::core::TrackAnalysisState*, numTracks> states {};
    std::array<int, numTracks> freezeSources {};
    for (int t = 0; t < numTracks; ++t)
    {
        states[(size_t) t] = &engine.track (t).analysis.state;
        freezeSources[(size_t) t] = (int) engine.readMirror (t, granular::slot::freezeSource);
    }
    granular::shareTrackSource (states, freezeSources, engine.preview.playing);
}

//==============================================================================
namespace
{
juce::String formatLogTime (const juce::Time& time)
{
    char stamp[64];
    // Milliseconds are folded into the seconds so that one field prints both: 9 s and 45 ms become
    // "09.045". Months count from 0 in JUCE, hence the + 1 below.
    const double seconds = time.getSeconds() + time.getMilliseconds() / 1000.0;
    std::snprintf (stamp, sizeof (stamp), "%04d-%02d-%02dT%02d:%02d:%06.03f", time.getYear(), time.getMonth() + 1,
                   time.getDayOfMonth(), time.getHours(), time.getMinutes(), seconds);

    juce::String line (stamp);
    const int offsetMinutes = time.getUTCOffsetSeconds() / 60;
    if (offsetMinutes == 0)
    {
        line << "Z";
    }
    else
    {
        // sign, hours and minutes apart, so half-hour zones west of UTC print "-03:30"
        char offset[16];
        // At -30 minutes the hour is 0 and could not carry a minus itself; the separate sign gives
        // "-00:30".
        std::snprintf (offset, sizeof (offset), "%c%02d:%02d", offsetMinutes < 0 ? '-' : '+',
                       std::abs (offsetMinutes) / 60, std::abs (offsetMinutes) % 60);
        line << offset;
    }
    return line;
}

bool appendLogLine (const juce::File& file, const juce::String& line)
{
    if (file == juce::File() || ! file.getParentDirectory().createDirectory())
        return false;
    juce::FileOutputStream out (file); // appends at the end, creating the file when missing
    if (! out.openedOk())
        return false;
    // No UTF-16, no byte-order mark, and a null line ending leaves the "\r\n" already in the line
    // untouched.
    out.writeText (line, false, false, nullptr);
    out.flush();
    return true;
}
} // namespace

juce::String GranularSynthAudioProcessor::formatDiagnosticsLine (const juce::Time& time, int stage,
                                                                 std::uint64_t selfHeals, std::uint64_t bodyContained)
{
    auto line = formatLogTime (time);
    line << "  first-non-finite-stage=" << granular::fx::stageName (stage)
         << "  self-heal-count=" << juce::String ((juce::uint64) selfHeals)
         << "  body-contained=" << juce::String ((juce::uint64) bodyContained) << "\r\n";
    return line;
}

juce::File GranularSynthAudioProcessor::getDiagnosticsLogFile() { return granular::platform::getDiagnosticsLogFile(); }

// Writes one line per observed change, not per event: a self-heal count going from 3 to 7 between
// two ticks gives a single line with 7. The three values are loaded separately, so a line can pair
// a new stage with an older count; the next tick then sees the difference and writes another.
void GranularSynthAudioProcessor::appendDiagnosticsLine()
{
    const int stage = granular::fx::firstNonFiniteStage.load (std::memory_order_relaxed);
    const auto selfHeals = granular::fx::selfHealCount.load (std::memory_order_relaxed);
    const auto contained = granular::fx::bodyContainedCount.load (std::memory_order_relaxed);
    if (stage == loggedStage && selfHeals == loggedSelfHeals && contained == loggedBodyContained)
        return;
    // remembered even when the line cannot be written, so the same state is not retried
    loggedStage = stage;
    loggedSelfHeals = selfHeals;
    loggedBodyContained = contained;

    appendLogLine (getDiagnosticsLogFile(),
                   formatDiagnosticsLine (juce::Time::getCurrentTime(), stage, selfHeals, contained));
}

juce::String GranularSynthAudioProcessor::formatHelperPriorityLine (const juce::Time& time)
{
    return formatLogTime (time) + "  render-helpers=normal-priority (realtime priority refused)\r\n";
}

void GranularSynthAudioProcessor::appendHelperPriorityLine()
{
    // once per run: the helpers keep working at the normal priority
    if (helperPriorityLogged || ! engine.helperRealtimeRefused.load (std::memory_order_relaxed))
        return;
    // Set before the write, so a log that cannot be opened is not tried again every tick.
    helperPriorityLogged = true;
    appendLogLine (getDiagnosticsLogFile(), formatHelperPriorityLine (juce::Time::getCurrentTime()));
}
