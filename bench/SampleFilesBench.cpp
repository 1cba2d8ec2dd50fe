// Refusing a 92-byte AIFF file whose comments chunk announces 65,535 comments,
// through the user's sample load. JUCE's AIFF reader would build three
// strings for each of them (about a second of the message thread per chunk);
// the load refuses the file before the reader is made.
#include "ProcessorRig.h"

#include <benchmark/benchmark.h>

namespace
{
juce::File writeAnnouncingAiff (const juce::File& folder)
{
    // FORM of 84 bytes: COMM (mono, 14 frames, 16 bits, 44100 Hz), SSND of
    // 36 zero bytes, COMT announcing 65,535 comments and holding none.
    static const unsigned char head[] = { 'F', 'O', 'R', 'M', 0,    0,    0,    84,   'A', 'I', 'F', 'F',
                                          'C', 'O', 'M', 'M', 0,    0,    0,    18,   0,   1,   0,   0,
                                          0,   14,  0,   16,  0x40, 0x0e, 0xac, 0x44, 0,   0,   0,   0,
                                          0,   0,   'S', 'S', 'N',  'D',  0,    0,    0,   36 };
    static const unsigned char tail[] = { 'C', 'O', 'M', 'T', 0, 0, 0, 2, 0xff, 0xff };
    juce::MemoryBlock bytes (head, sizeof (head));
    bytes.append (juce::MemoryBlock (36, true).getData(), 36);
    bytes.append (tail, sizeof (tail));
    const auto aiff = folder.getChildFile ("announces comments.aiff");
    aiff.replaceWithData (bytes.getData(), bytes.getSize());
    return aiff;
}

void refuseAiffAnnouncingComments (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI juce;
    const vesmar::bench::RigFolder folder;
    auto processor = std::make_unique<GranularSynthAudioProcessor>();
    const auto file = writeAnnouncingAiff (folder.root);
    for (auto _ : state)
        benchmark::DoNotOptimize (processor->loadSampleIntoTrack (file, 0));
    if (processor->getLastSampleLoadResult() == GranularSynthAudioProcessor::SampleLoadResult::loaded)
        state.SkipWithError ("the file loaded");
}
} // namespace

BENCHMARK (refuseAiffAnnouncingComments)->Unit (benchmark::kMicrosecond);
