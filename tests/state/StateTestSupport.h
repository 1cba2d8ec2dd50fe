/*
 * Gives state tests a processor filled with distinctive values and the means to carry its state
 * around. A test typically calls fillEverything(), saves to a block, and restores that block into
 * a processor; xmlOf() and blockOf() convert between block and XML so the document can be
 * inspected or edited on the way. Most values depend on the track, so data that lands on the wrong
 * track shows up as a difference.
 */
#pragma once

#include "processor/TrackProcessorFixture.h"
#include "state/PatternStrings.h"

#include <cstring>

namespace vesmar::test
{
// A processor with every parameter of every track off its default, captured
// scenes, edited patterns, a file tuning and a sample on track 2.
class StateProcessorTest : public TrackProcessorTest
{
protected:
    // Scala format: a line starting with ! is a comment, then come the description, the note count
    // and one pitch per line. Numbers with a decimal point are cents and 2/1 is a ratio, here the
    // octave that closes the scale.
    static constexpr const char* scalaText =
        "! test.scl\nseven tones\n 7\n!\n 150.0\n 300.0\n 450.0\n 600.0\n 750.0\n 900.0\n 2/1\n";

    std::unique_ptr<GranularSynthAudioProcessor> makeProcessor()
    {
        return std::make_unique<GranularSynthAudioProcessor>();
    }

    juce::MemoryBlock save (GranularSynthAudioProcessor& p)
    {
        juce::MemoryBlock block;
        p.getStateInformation (block);
        return block;
    }

    static void restore (GranularSynthAudioProcessor& p, const juce::MemoryBlock& block)
    {
        p.setStateInformation (block.getData(), (int) block.getSize());
    }

    // Uses JUCE's own binary wrapping, the inverse of the one xmlOf() undoes, so edited XML can go
    // straight to restore().
    static juce::MemoryBlock blockOf (const juce::XmlElement& xml)
    {
        juce::MemoryBlock block;
        juce::AudioProcessor::copyXmlToBinary (xml, block);
        return block;
    }

    static std::unique_ptr<juce::XmlElement> xmlOf (const juce::MemoryBlock& block)
    {
        // Null when the block does not hold XML in JUCE's binary form.
        return juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
    }

    // A plain value in range, away from the default, different per track.
    static float offDefault (const juce::RangedAudioParameter& parameter, int track)
    {
        const auto& range = parameter.getNormalisableRange();
        // Tracks 0 to 3 start at 0.2, 0.37, 0.54 and 0.71 of the range. A start within 0.05 of the
        // default moves up by 0.1: with a default of 0.5, track 2 goes from 0.54 to 0.64.
        float normalised = 0.2f + 0.17f * (float) track;
        if (std::abs (normalised - parameter.getDefaultValue()) < 0.05f)
            normalised += 0.1f;
        // Snapping gives stepped parameters a value they can really hold, so a later comparison is
        // not upset by rounding.
        return range.snapToLegalValue (range.convertFrom0to1 (normalised));
    }

    juce::File writeTestWav (const juce::String& name)
    {
        const auto file = root.getChildFile (name);
        juce::WavAudioFormat wav;
        // The writer owns the stream and completes the file when it is destroyed, which happens on
        // return and so before a caller can load the file.
        std::unique_ptr<juce::AudioFormatWriter> writer (
            wav.createWriterFor (new juce::FileOutputStream (file), 44100.0, 1, 16, {}, 0));
        // 4410 samples at 44100 Hz make a tenth of a second of mono sound.
        juce::AudioBuffer<float> tone (1, 4410);
        for (int i = 0; i < tone.getNumSamples(); ++i)
            tone.setSample (0, i, 0.5f * std::sin (0.06f * (float) i));
        writer->writeFromAudioSampleBuffer (tone, 0, tone.getNumSamples());
        return file;
    }

    // The ASSERT macros return from this method only, which is why it must be void. A caller goes
    // on after a failure unless it checks for one itself.
    void fillEverything (GranularSynthAudioProcessor& p)
    {
        // Tracks 1 to 3 are set with plain values through the per-track setter; the track 0 values
        // follow through the host parameters, which take normalised values and hence need
        // convertTo0to1.
        for (int t = 1; t < 4; ++t)
            for (auto* item : p.getParameters())
                if (auto* parameter = dynamic_cast<juce::RangedAudioParameter*> (item))
                    p.setTrackParameterValue (t, parameter->getParameterID(),
                                              parameter->getParameterID() == "sourceMode" ? 0.0f
                                                                                          : offDefault (*parameter, t));
        for (auto* item : p.getParameters())
            if (auto* parameter = dynamic_cast<juce::RangedAudioParameter*> (item))
                if (parameter->getParameterID() != "sourceMode") // a restore switches every track to the sample
                    parameter->setValueNotifyingHost (parameter->convertTo0to1 (offDefault (*parameter, 0)));

        {
            // The lock covers all writes to the scene cells, and the enclosing block releases it
            // before the tuning and samples are loaded.
            const granular::scene::ScopedLock lock (p.sceneLock);
            for (int t = 0; t < 4; ++t)
                for (int c = 0; c < 4; ++c)
                {
                    auto& cell = p.sceneCells[(size_t) t][(size_t) c];
                    // The third scene of each track stays marked as not stored although its values
                    // are filled in, so the state holds both kinds of cell.
                    cell.stored = c != 2;
                    // Every scene value somewhere of its own inside its range, a
                    // choice at a whole index.
                    for (size_t i = 0; i < cell.values.size(); ++i)
                    {
                        const auto& row = *granular::params::sceneRows[i];
                        // Lies between 0.05 and 0.95, so a continuous value never sits at an end
                        // of its range.
                        const float unit = 0.5f + 0.45f * std::sin ((float) (i * 5 + (size_t) t * 3 + (size_t) c));
                        cell.values[i] = row.kind == granular::params::Kind::Choice
                                             ? (float) ((t + c + (int) i) % granular::params::choiceCount (row))
                                             : row.minimum + (row.maximum - row.minimum) * unit;
                    }
                    // True for scenes 0 and 2. As scene 2 is not stored, scene 0 is the only
                    // stored one with route cells.
                    cell.hasRouteCells = c % 2 == 0;
                    for (size_t r = 0; r < cell.routeAmounts.size(); ++r)
                    {
                        const auto& row = granular::modulation::routeTable[r];
                        const float unit = 0.5f + 0.5f * std::sin ((float) (r + (size_t) t * 3 + (size_t) c));
                        cell.routeAmounts[r] = row.minimum + (row.maximum - row.minimum) * unit;
                    }
                }
        }

        juce::String error;
        ASSERT_TRUE (p.loadTuningText ("seven.scl", scalaText, error, true)) << error;
        const auto sample = writeTestWav ("loop.wav");
        for (int t = 0; t < 4; ++t)
            ASSERT_TRUE (p.loadSampleIntoTrack (sample, t));

        for (int t = 0; t < 4; ++t)
        {
            namespace st = granular::state;
            p.decodeTrackPattern (t, st::markersField, "0.1,0.35," + juce::String (0.5f + 0.01f * (float) t));
            p.decodeTrackPattern (t, st::styleHitsField, "0.2,-1,0.4,-1," + juce::String (0.1f * (float) t));
            granular::TrackPattern pattern;
            // The row moves with the track, and the pitch lock below runs from 0 to -3, so signed
            // values are covered as well.
            pattern.hitLength[t][3] = 4;
            pattern.pitchLock[t][3] = (std::int8_t) -t;
            pattern.rowMute[1] = true;
            p.setTrackPattern (t, pattern);
            // After the prefix comes one digit per route, each from 0 to 7 and shifted by the
            // track: track 1 begins 1:1234.
            juce::String via ("1:");
            for (int r = 0; r < granular::modulation::numRoutes; ++r)
                via << (r + t) % 8;
            p.decodeTrackPattern (t, st::viaField, via);
            juce::StringArray loop;
            // A loop has 32 entries. Every fifth is a dash, and the rest are hex numbers that
            // differ by step and track.
            for (int i = 0; i < 32; ++i)
                loop.add (i % 5 == 0 ? "-" : juce::String::toHexString ((int) 0x3e000000u + i * 997 + t));
            p.decodeTrackPattern (t, st::randomLoopField, loop.joinIntoString (","));
            p.decodeTrackPattern (t, st::chordWalkField, juce::String (1000 + t));
            p.decodeTrackPattern (t, st::chordWalkOrderField, juce::String (0x4321 + t));
        }
    }
};
} // namespace vesmar::test
