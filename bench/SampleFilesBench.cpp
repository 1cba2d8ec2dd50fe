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
    juce::MemoryOutputStream body;
    auto chunk = [&body] (const char* type, const juce::MemoryBlock& data)
    {
        body.write (type, 4);
        body.writeIntBigEndian ((int) data.getSize());
        body.write (data.getData(), data.getSize());
        if ((data.getSize() & 1) != 0)
            body.writeByte (0);
    };
    body.write ("AIFF", 4);
    juce::MemoryOutputStream comm;
    comm.writeShortBigEndian (1);
    comm.writeIntBigEndian (14);
    comm.writeShortBigEndian (16);
    const unsigned char rate[10] = { 0x40, 0x0e, 0xac, 0x44, 0, 0, 0, 0, 0, 0 }; // 44100 Hz
    comm.write (rate, sizeof (rate));
    chunk ("COMM", comm.getMemoryBlock());
    chunk ("SSND", juce::MemoryBlock (36, true));
    juce::MemoryOutputStream comt;
    comt.writeShortBigEndian ((short) 0xFFFF);
    chunk ("COMT", comt.getMemoryBlock());
    juce::MemoryOutputStream file;
    file.write ("FORM", 4);
    file.writeIntBigEndian ((int) body.getDataSize());
    file << body.getMemoryBlock();
    const auto aiff = folder.getChildFile ("announces comments.aiff");
    aiff.replaceWithData (file.getData(), file.getDataSize());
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
