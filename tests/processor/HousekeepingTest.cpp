/*
 * Drives runHousekeeping() and the log formatter behind it, checking what they leave in the
 * diagnostics log, in a parameter and in a track's analysis. The formatter is tested on its own
 * with fixed times under several time zones. The fixture tests put a condition in place, call
 * runHousekeeping() and read the result; further calls with nothing new must add no log line and
 * no new analysis. Processor tests that depend on a sample rate or on audio call prepareToPlay
 * first, because housekeeping acts on what preparation and processBlock left behind.
 */
#include "processor/PluginProcessor.h"

#include "analysis/SampleAnalysis.h"
#include "effects/FxDiagnostics.h"
#include "engine/Track.h"
#include "TrackProcessorFixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

namespace
{
// Runs a test body with the local time zone set, then puts it back.
struct ScopedTimeZone
{
    explicit ScopedTimeZone (const char* zone)
    {
        // Copied into a string before setenv, which may invalidate the pointer that getenv
        // returned.
        if (const char* old = std::getenv ("TZ"))
            previous = old;
        setenv ("TZ", zone, 1);
        // Makes the C library read TZ again, so that later local-time conversions use the new
        // zone.
        tzset();
    }
    ~ScopedTimeZone()
    {
        // previous stays empty when TZ was not set; the variable is then removed rather than left
        // as an empty string.
        if (previous.empty())
            unsetenv ("TZ");
        else
            setenv ("TZ", previous.c_str(), 1);
        tzset();
    }
    std::string previous;
};

// juce::Time counts months from 0, so March is passed as 3 and becomes 2. The final true reads the
// fields as local time, so the wanted zone must be in force before the call.
juce::Time localTime (int year, int month, int day, int hours, int minutes, int seconds, int millis)
{
    return juce::Time (year, month - 1, day, hours, minutes, seconds, millis, true);
}

// A processor with the special folders redirected, so the log lands in a scratch Documents folder.
class Housekeeping : public vesmar::test::TrackProcessorTest
{
};
} // namespace

TEST (DiagnosticsLine, ExactFormInEveryKindOfZone)
{
    struct Case
    {
        const char* zone;
        const char* expected;
    };
    const Case cases[] = {
        { "UTC", "2025-03-04T21:07:55.312Z  first-non-finite-stage=filter  self-heal-count=1  body-contained=0\r\n" },
        { "Europe/Berlin",
          "2025-03-04T21:07:55.312+01:00  first-non-finite-stage=filter  self-heal-count=1  body-contained=0\r\n" },
        { "Asia/Kolkata",
          "2025-03-04T21:07:55.312+05:30  first-non-finite-stage=filter  self-heal-count=1  body-contained=0\r\n" },
        // half-hour zones west of UTC keep their minutes positive
        { "America/St_Johns",
          "2025-03-04T21:07:55.312-03:30  first-non-finite-stage=filter  self-heal-count=1  body-contained=0\r\n" },
    };
    for (const auto& c : cases)
    {
        // Stands before localTime because both the conversion and the printed offset depend on it.
        // It ends with each pass, so the old zone is back before the next case.
        ScopedTimeZone zone (c.zone);
        const auto time = localTime (2025, 3, 4, 21, 7, 55, 312);
        EXPECT_EQ (GranularSynthAudioProcessor::formatDiagnosticsLine (time, 1, 1, 0), c.expected) << c.zone;
    }

    ScopedTimeZone zone ("UTC");
    const auto time = localTime (2025, 3, 4, 1, 2, 3, 4);
    // Covers both ends of the stage range: -1 means no stage yet, 0 and 9 still have names, and 10
    // lies past the last name and falls back to "none".
    const std::pair<int, const char*> stages[] = {
        { -1, "none" }, { 0, "grains" }, { 6, "delay" }, { 9, "chorus" }, { 10, "none" }
    };
    // The two spaces after the name are part of the search, so a longer name that merely starts
    // the same way does not match.
    for (const auto& [stage, name] : stages)
        EXPECT_TRUE (GranularSynthAudioProcessor::formatDiagnosticsLine (time, stage, 0, 0)
                         .contains (juce::String ("first-non-finite-stage=") + name + "  "));
    // 18446744073709551615 is the largest unsigned 64-bit value; passing through a signed type
    // would print it as -1.
    EXPECT_TRUE (GranularSynthAudioProcessor::formatDiagnosticsLine (time, 3, 18446744073709551615ull, 7)
                     .endsWith ("self-heal-count=18446744073709551615  body-contained=7\r\n"));
}

TEST_F (Housekeeping, WritesOneLinePerChangeOfTheFaultCounters)
{
    const auto log = GranularSynthAudioProcessor::getDiagnosticsLogFile();
    processor->runHousekeeping();
    EXPECT_FALSE (log.existsAsFile()); // no fault, no line

    granular::fx::recordNonFiniteStage (granular::fx::delayStage);
    processor->runHousekeeping();
    granular::fx::recordNonFiniteStage (granular::fx::reverbStage); // the first stage stays
    processor->runHousekeeping();
    juce::StringArray lines;
    log.readLines (lines);
    // Blank entries are dropped so that the size counts written lines only.
    lines.removeEmptyStrings();
    ASSERT_EQ (lines.size(), 1);
    // Compares only the end of the line, since the time stamp at its start changes with every run.
    EXPECT_TRUE (lines[0].endsWith ("  first-non-finite-stage=delay  self-heal-count=0  body-contained=0"));
    EXPECT_TRUE (log.loadFileAsString().endsWith ("\r\n"));

    // Going from 0 to 1 is a new change, so the next call appends a second line although the stage
    // is still the same.
    granular::fx::bodyContainedCount.fetch_add (1);
    processor->runHousekeeping();
    lines.clear();
    log.readLines (lines);
    lines.removeEmptyStrings();
    EXPECT_EQ (lines.size(), 2);

    // the counters are process-wide: put them back for the other tests
    granular::fx::firstNonFiniteStage.store (-1);
    granular::fx::bodyContainedCount.store (0);
}

TEST_F (Housekeeping, LogsOnceThatTheHelpersCouldNotTakeRealtimePriority)
{
    const auto log = GranularSynthAudioProcessor::getDiagnosticsLogFile();
    processor->runHousekeeping();
    EXPECT_FALSE (log.existsAsFile());

    // Sets the engine's flag directly, so the result does not depend on whether this machine
    // grants realtime priority. It stays set over both calls, yet only one line may appear.
    processor->getEngine().helperRealtimeRefused.store (true);
    processor->runHousekeeping();
    processor->runHousekeeping();
    juce::StringArray lines;
    log.readLines (lines);
    lines.removeEmptyStrings();
    ASSERT_EQ (lines.size(), 1);
    EXPECT_TRUE (lines[0].endsWith ("  render-helpers=normal-priority (realtime priority refused)"));
    EXPECT_TRUE (log.loadFileAsString().endsWith ("\r\n"));
}

TEST_F (Housekeeping, HandsTheCapturedTempoToGlobalBpm)
{
    auto& globalBpm = *processor->getValueTreeState().getParameter ("globalBpm");
    // Normalised 0 is the bottom of the tempo range; the expected value below converts the same 0
    // back to beats per minute.
    processor->getValueTreeState().getParameter ("bpm")->setValueNotifyingHost (0.0f);
    processor->getValueTreeState().getParameter ("globalSyncEnabled")->setValueNotifyingHost (1.0f);
    processor->prepareToPlay (48000.0, 256);
    juce::AudioBuffer<float> buffer (2, 256);
    juce::MidiBuffer midi;
    processor->processBlock (buffer, midi); // switching sync on captures the track's tempo
    const float bpm = processor->getValueTreeState().getParameter ("bpm")->convertFrom0to1 (0.0f);
    processor->runHousekeeping();
    // getValue() is normalised, so it is converted to beats per minute before the comparison; the
    // tolerance absorbs float rounding.
    EXPECT_NEAR (globalBpm.convertFrom0to1 (globalBpm.getValue()), bpm, 0.01f);
}

TEST_F (Housekeeping, ReanalysesLoadedSamplesOnceAfterARateChange)
{
    processor->prepareToPlay (48000.0, 256);
    auto& state = processor->getEngine().track (1).analysis.state;
    juce::AudioBuffer<float> sample (1, 48000);
    // Each 4800-sample period starts with 48 samples at 0.9, which is 1 ms, giving ten clicks in
    // the one-second sample.
    for (int i = 0; i < sample.getNumSamples(); ++i)
        sample.setSample (0, i, (i % 4800) < 48 ? 0.9f : 0.0f); // clicks every 100 ms
    ASSERT_TRUE (granular::analyseSample (state, sample, 48000.0, false, 48000.0));
    processor->runHousekeeping();
    // Read after a housekeeping call at the unchanged rate, so a different id later can only come
    // from the rate change.
    const auto firstId = state.currentAnalysis->analysisId;

    processor->prepareToPlay (44100.0, 256);
    processor->runHousekeeping();
    ASSERT_NE (state.currentAnalysis, nullptr);
    // The analysis follows the new processor rate, while the source rate still describes the
    // sample itself, which was not changed.
    EXPECT_EQ (state.currentAnalysis->analysisRate, 44100.0);
    EXPECT_EQ (state.currentAnalysis->sourceRate, 48000.0);
    const auto secondId = state.currentAnalysis->analysisId;
    EXPECT_NE (secondId, firstId);
    processor->runHousekeeping(); // once only
    EXPECT_EQ (state.currentAnalysis->analysisId, secondId);
    EXPECT_EQ (processor->getEngine().track (0).analysis.state.currentAnalysis, nullptr); // empty tracks are skipped
}
