// The sound print: a net for speed work. It renders every factory preset and
// the default cloud through processBlock (the benchmark's rig: generated
// sample, fixed seeds), plus the heavy presets on four tracks with and
// without render helpers, at small blocks and at 96 kHz, and prints one hash
// per render.
//
//   vesmar_soundprint write <folder>     renders, writes <folder>/<case>.f32 and hashes.txt
//   vesmar_soundprint compare <folder>   renders and compares with a written folder:
//                                        "same" when bit-identical, else the largest
//                                        difference in dBFS; exit 1 above -100 dB
//   vesmar_soundprint hash               renders and prints the hashes only
//
// A pure speed-up must print "same" everywhere; a change that moves samples
// stays below -100 dBFS.
#include "../ProcessorRig.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

namespace
{
using vesmar::bench::RigSettings;

struct Case
{
    juce::String name;
    RigSettings settings;
    double playSeconds = 3.0;
    double tailSeconds = 1.0;
    std::vector<float> samples; // interleaved stereo
    std::uint64_t hash = 0;
};

std::vector<Case> makeCases()
{
    std::vector<Case> cases;
    const auto add = [&cases] (const juce::String& name, RigSettings s, double play = 3.0)
    {
        Case c;
        c.name = name;
        c.settings = s;
        c.playSeconds = play;
        cases.push_back (std::move (c));
    };
    add ("default-1", { 48000.0, 256, 1, 0, {} });
    add ("default-4", { 48000.0, 256, 4, 0, {} });
    add ("default-4-h3", { 48000.0, 256, 4, 3, {} });
    for (const auto& preset : granular::presets::getFactoryPresets())
        add ("preset-" + juce::File::createLegalFileName (preset.name).replaceCharacter (' ', '_'),
             { 48000.0, 256, 1, 0, preset.name });
    const char* heavy[] = { "FM Voice Choir", "Deep Drone", "Frozen Tape Echo", "Sympathetic Strings", "Tape Flutter" };
    for (const char* preset : heavy)
    {
        const auto stem = juce::String (preset).replaceCharacter (' ', '_');
        add ("four-" + stem, { 48000.0, 256, 4, 0, preset }, 2.0);
        add ("four-" + stem + "-h3", { 48000.0, 256, 4, 3, preset }, 2.0);
        add ("four-" + stem + "-b64-h3", { 48000.0, 64, 4, 3, preset }, 2.0);
        add ("four-" + stem + "-96k-h3", { 96000.0, 256, 4, 3, preset }, 2.0);
    }
    add ("four-FM_Voice_Choir-b32-h3", { 48000.0, 32, 4, 3, "FM Voice Choir" }, 2.0);
    return cases;
}

std::uint64_t hashOf (const std::vector<float>& samples)
{
    std::uint64_t hash = 1469598103934665603ull;
    for (float v : samples)
    {
        std::uint32_t bits;
        std::memcpy (&bits, &v, sizeof bits);
        hash = (hash ^ bits) * 1099511628211ull;
    }
    return hash;
}

void runBlocks (Case& c, GranularSynthAudioProcessor& p, double seconds)
{
    const int n = c.settings.blockSize;
    juce::AudioBuffer<float> buffer (2, n);
    juce::MidiBuffer midi;
    const int count = (int) std::ceil (seconds * c.settings.rate / n);
    for (int b = 0; b < count; ++b)
    {
        buffer.clear();
        p.processBlock (buffer, midi);
        for (int i = 0; i < n; ++i)
        {
            c.samples.push_back (buffer.getSample (0, i));
            c.samples.push_back (buffer.getSample (1, i));
        }
    }
}

// Every case with Play on for its seconds, then off for the tail, a few
// processors at a time: they are built and their parameters set here on the
// message thread, their blocks run on a thread each.
void renderAll (std::vector<Case>& cases, const juce::File& source)
{
    constexpr size_t together = 6;
    for (size_t first = 0; first < cases.size(); first += together)
    {
        const auto last = std::min (cases.size(), first + together);
        std::vector<std::unique_ptr<GranularSynthAudioProcessor>> rigs;
        for (auto k = first; k < last; ++k)
            rigs.push_back (vesmar::bench::makeRig (cases[k].settings, source));
        const auto inParallel = [&] (bool tail)
        {
            std::vector<std::thread> threads;
            for (auto k = first; k < last; ++k)
                threads.emplace_back (
                    [&, k, tail]
                    {
                        auto& c = cases[k];
                        runBlocks (c, *rigs[k - first], tail ? c.tailSeconds : c.playSeconds);
                    });
            for (auto& t : threads)
                t.join();
        };
        inParallel (false);
        for (auto k = first; k < last; ++k)
        {
            auto& p = *rigs[k - first];
            for (int t = 0; t < cases[k].settings.tracks; ++t)
            {
                p.setTrackParameterValue (t, "grainEnginePlaying", 0.0f);
                p.publishStoredTrackParameters (t);
            }
        }
        inParallel (true);
        for (auto k = first; k < last; ++k)
            cases[k].hash = hashOf (cases[k].samples);
    }
}

double worstDifferenceDb (const std::vector<float>& a, const std::vector<float>& b)
{
    if (a.size() != b.size())
        return 0.0;
    double worst = 0.0;
    for (size_t i = 0; i < a.size(); ++i)
    {
        const double d = std::abs ((double) a[i] - (double) b[i]);
        worst = std::isfinite (d) ? std::max (worst, d) : 1.0;
    }
    return worst > 0.0 ? 20.0 * std::log10 (worst) : -1000.0;
}
} // namespace

int main (int argc, char* argv[])
{
    const juce::String mode = argc > 1 ? argv[1] : "hash";
    const juce::File folder = argc > 2 ? juce::File::getCurrentWorkingDirectory().getChildFile (argv[2]) : juce::File();
    if ((mode != "hash" && mode != "write" && mode != "compare") || (mode != "hash" && folder == juce::File()))
    {
        std::fprintf (stderr, "usage: vesmar_soundprint hash | write <folder> | compare <folder>\n");
        return 2;
    }

    juce::ScopedJuceInitialiser_GUI runtime;
    int result = 0;
    {
        vesmar::bench::RigFolder rig;
        const auto source = vesmar::bench::writeRigSource (rig.root);
        auto cases = makeCases();
        renderAll (cases, source);

        if (mode == "write")
            folder.createDirectory();
        juce::String hashes;
        double worstOfAll = -1000.0;
        for (auto& c : cases)
        {
            const auto file = folder.getChildFile (c.name + ".f32");
            juce::String verdict;
            if (mode == "write")
            {
                file.replaceWithData (c.samples.data(), c.samples.size() * sizeof (float));
            }
            else if (mode == "compare")
            {
                juce::MemoryBlock stored;
                if (! file.loadFileAsData (stored) || stored.getSize() != c.samples.size() * sizeof (float))
                {
                    verdict = "no reference";
                    result = 1;
                }
                else
                {
                    std::vector<float> reference (c.samples.size());
                    std::memcpy (reference.data(), stored.getData(), stored.getSize());
                    const double db = worstDifferenceDb (c.samples, reference);
                    worstOfAll = std::max (worstOfAll, db);
                    verdict = db <= -1000.0 ? juce::String ("same") : juce::String (db, 1) + " dBFS";
                    if (db > -100.0)
                        result = 1;
                }
            }
            const auto line = juce::String::toHexString ((juce::int64) c.hash).paddedLeft ('0', 16) + "  " + c.name;
            hashes << line << "\n";
            std::printf ("%s%s%s\n", line.toRawUTF8(), verdict.isEmpty() ? "" : "  ", verdict.toRawUTF8());
        }
        // With and without helpers the tracks render the same samples.
        for (const auto& c : cases)
            if (c.name.endsWith ("-h3") && ! c.name.contains ("-b") && ! c.name.contains ("-96k"))
                for (const auto& d : cases)
                    if (d.name == c.name.dropLastCharacters (3) && d.hash != c.hash)
                    {
                        std::printf ("helpers change the sound: %s\n", c.name.toRawUTF8());
                        result = 1;
                    }
        if (mode == "write")
            folder.getChildFile ("hashes.txt").replaceWithText (hashes);
        if (mode == "compare")
            std::printf ("worst difference over all renders: %s\n",
                         worstOfAll <= -1000.0 ? "none (bit-identical)"
                                               : (juce::String (worstOfAll, 1) + " dBFS").toRawUTF8());
    }
    return result;
}
