// Sample loading into a track: the formats, the 60 s and two-channel limits,
// refused files that leave the track as it was, and the loop tempo.
#include "processor/TrackProcessorFixture.h"

#include "analysis/SampleAnalysis.h"
#include "engine/Track.h"
#include "state/LoopTempo.h"

#include <cmath>

namespace
{
using vesmar::test::TrackProcessorTest;

// Writes sound files with known content into the test's folder, loads them through the processor
// and looks at the record the track then publishes. Tests compare the record's address as well as
// its content: the same pointer after a load means that the track was not touched.
class SampleLoadingTest : public TrackProcessorTest
{
protected:
    // A file of the given format with channel c holding a sine of (c + 1) × 0.01 turns per sample.
    juce::File writeFile (const juce::String& name, juce::AudioFormat& format, double rate, int channels, int frames,
                          const juce::StringPairArray& metadata = {}, int bits = 16)
    {
        const auto file = root.getChildFile (name);
        // A FileOutputStream on an existing file appends to it, so an old file of this name has to
        // go first.
        file.deleteFile();
        juce::AudioBuffer<float> audio (channels, frames);
        // Channels differ in pitch, with 100 samples per cycle in the first and 50 in the second,
        // so a test can tell which one it got.
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < frames; ++i)
                audio.setSample (
                    c, i, 0.5f * std::sin (juce::MathConstants<float>::twoPi * 0.01f * (float) (c + 1) * (float) i));
        // The writer takes over the stream. It is destroyed when the function returns, which
        // completes the header and closes the file before a caller opens it. A quality index is
        // passed only to formats that offer a choice.
        std::unique_ptr<juce::AudioFormatWriter> writer (
            format.createWriterFor (new juce::FileOutputStream (file), rate, (unsigned int) channels, bits, metadata,
                                    format.getQualityOptions().isEmpty() ? 0 : 5));
        EXPECT_NE (writer, nullptr) << name;
        if (writer != nullptr)
            writer->writeFromAudioSampleBuffer (audio, 0, frames);
        return file;
    }

    juce::File writeWav (const juce::String& name, double rate, int channels, int frames,
                         const juce::StringPairArray& metadata = {})
    {
        juce::WavAudioFormat wav;
        return writeFile (name, wav, rate, channels, frames, metadata);
    }

    // Gives the track's current record, or null while no sample has been loaded. Ask again after
    // each successful load, since that publishes another record.
    const granular::core::SampleAnalysis* published (int track)
    {
        return processor->getEngine().track (track).analysis.current();
    }

    // The tempo in plain beats per minute, not normalised.
    float bpm() const
    {
        auto* parameter = processor->getValueTreeState().getParameter ("bpm");
        return parameter->convertFrom0to1 (parameter->getValue());
    }
};

TEST_F (SampleLoadingTest, EveryWritableFormatLoadsAndIsPublished)
{
    juce::WavAudioFormat wav;
    juce::AiffAudioFormat aiff;
    juce::FlacAudioFormat flac;
    juce::OggVorbisAudioFormat ogg;
    const struct
    {
        juce::AudioFormat* format;
        const char* name;
    } cases[] = { { &wav, "tone.wav" }, { &aiff, "tone.aiff" }, { &flac, "tone.flac" }, { &ogg, "tone.ogg" } };
    for (const auto& c : cases)
    {
        const auto file = writeFile (c.name, *c.format, 44100.0, 2, 22050);
        // Markers and hits are set before each load, so that the checks below prove the load
        // cleared them.
        processor->setTrackMarkers (1, { 0.25f, 0.5f });
        processor->setTrackStyleHits (1, { 0.1f, 0.2f, 0.3f, 0.4f, 0.5f });
        ASSERT_TRUE (processor->loadSampleIntoTrack (file, 1)) << c.name;
        const auto* record = published (1);
        ASSERT_NE (record, nullptr);
        EXPECT_EQ (record->sourceBuffer.getNumChannels(), 2) << c.name;
        EXPECT_NEAR (record->sourceBuffer.getNumSamples(), 22050, 2100) << c.name; // Ogg pads its last page
        // The sine peaks at 0.5; the lower limit of 0.3 allows for lossy coding but still rules
        // out silence.
        EXPECT_GT (record->sourceBuffer.getMagnitude (0, 0, 4000), 0.3f) << c.name;
        EXPECT_EQ (processor->trackSampleNames[1], juce::String (c.name));
        EXPECT_EQ (processor->trackSamplePaths[1], file.getFullPathName());
        EXPECT_EQ (record->sourceRate, 44100.0) << c.name;
        EXPECT_TRUE (processor->getTrackMarkers (1).empty());
        // The hits are not removed but set to -1, the value of an empty place.
        for (float hit : processor->getTrackStyleHits (1))
            EXPECT_EQ (hit, -1.0f);
    }
}

TEST_F (SampleLoadingTest, Mp3ReaderIsRegistered)
{
    EXPECT_NE (processor->getFormatManager().findFormatForFileExtension ("mp3"), nullptr);
    const auto noise = root.getChildFile ("noise.mp3");
    juce::MemoryBlock junk (20000);
    // Fills the block with the same junk bytes on each run. The product is shifted before it is
    // cut to a byte: for i = 1, 7919 >> 3 is 989, whose low byte is 221.
    for (size_t i = 0; i < junk.getSize(); ++i)
        junk[i] = (char) (i * 7919u >> 3);
    ASSERT_TRUE (noise.replaceWithData (junk.getData(), junk.getSize()));
    // The extension finds a reader, but the content decides: the load is refused and nothing is
    // published on a track that had no sample.
    EXPECT_FALSE (processor->loadSampleIntoTrack (noise, 0));
    EXPECT_EQ (published (0), nullptr);
}

TEST_F (SampleLoadingTest, LongFilesAreCutAtSixtySecondsOfTheirOwnRate)
{
    const double rate = 8000.0;
    // At 8000 Hz, 90 seconds are 720000 frames, of which the first 480000 are kept. The low rate
    // keeps the test file small, and it shows that the limit is counted at the file's own rate.
    ASSERT_TRUE (processor->loadSampleIntoTrack (writeWav ("long.wav", rate, 2, 90 * 8000), 0));
    EXPECT_EQ (published (0)->sourceBuffer.getNumSamples(), 60 * 8000);
    EXPECT_EQ (published (0)->sourceRate, rate);

    // A file of exactly 60 seconds is at the limit and must lose nothing.
    ASSERT_TRUE (processor->loadSampleIntoTrack (writeWav ("exact.wav", rate, 2, 60 * 8000), 0));
    EXPECT_EQ (published (0)->sourceBuffer.getNumSamples(), 60 * 8000);
}

TEST_F (SampleLoadingTest, WideFilesLoadTheirFirstTwoChannelsAndMonoStaysMono)
{
    const auto wide = writeWav ("six.wav", 44100.0, 6, 4410);
    ASSERT_TRUE (processor->loadSampleIntoTrack (wide, 2));
    const auto& buffer = published (2)->sourceBuffer;
    ASSERT_EQ (buffer.getNumChannels(), 2);
    const float step = juce::MathConstants<float>::twoPi * 0.01f;
    // Frame 20 is 0.2 turns into the first channel's sine, about 0.476, and 0.4 turns into the
    // second's, about 0.294. The two are far enough apart to reveal a swap or a mix, and the
    // tolerance covers the 16-bit rounding.
    EXPECT_NEAR (buffer.getSample (0, 20), 0.5f * std::sin (step * 20.0f), 1e-3f);
    EXPECT_NEAR (buffer.getSample (1, 20), 0.5f * std::sin (2.0f * step * 20.0f), 1e-3f);

    // The track held two channels before, so this also shows that the channel count follows the
    // new file.
    ASSERT_TRUE (processor->loadSampleIntoTrack (writeWav ("mono.wav", 44100.0, 1, 4410), 2));
    EXPECT_EQ (published (2)->sourceBuffer.getNumChannels(), 1);
}

TEST_F (SampleLoadingTest, RefusedFilesLeaveTheTrackAsItWas)
{
    const auto good = writeWav ("good.wav", 44100.0, 1, 4410);
    ASSERT_TRUE (processor->loadSampleIntoTrack (good, 3));
    processor->setTrackMarkers (3, { 0.3f });
    // The address of the good record; each refused load below must leave this very record in
    // place.
    const auto* before = published (3);

    auto bytes = [this] (const juce::String& name, const juce::MemoryBlock& data)
    {
        const auto file = root.getChildFile (name);
        EXPECT_TRUE (file.replaceWithData (data.getData(), data.getSize()));
        return file;
    };
    juce::MemoryBlock wavBytes;
    good.loadFileAsData (wavBytes);
    // The first half of a good file: its header still promises all the audio, but half of the
    // bytes are gone.
    juce::MemoryBlock cut (wavBytes.getData(), wavBytes.getSize() / 2);
    juce::MemoryBlock huge (wavBytes);
    // the data chunk's size field claims far more than the file holds
    for (size_t i = 12; i + 8 <= huge.getSize(); ++i)
        if (std::memcmp (static_cast<const char*> (huge.getData()) + i, "data", 4) == 0)
        {
            // The size is little-endian, so these four bytes read as 0x7fffffff, the largest
            // positive 32-bit number.
            huge[i + 4] = huge[i + 5] = huge[i + 6] = (char) 0xff;
            huge[i + 7] = 0x7f;
            break;
        }
    const juce::MemoryBlock text ("just some text, not audio at all", 32);

    // Besides damaged content, the list has good bytes under a wrong extension, rates that are too
    // low and too high, a sound of three frames and paths with no file behind them.
    const juce::File refused[] = {
        bytes ("empty.wav", {}),
        bytes ("text.wav", text),
        bytes ("cut.wav", cut),
        bytes ("huge.wav", huge),
        bytes ("good.txt", wavBytes),
        writeWav ("slow.wav", 500.0, 1, 4410),
        writeWav ("fast.wav", 1000000.0, 1, 4410),
        writeWav ("tiny.wav", 44100.0, 1, 3),
        root.getChildFile ("missing.wav"),
        juce::File::getCurrentWorkingDirectory().getChildFile ("relative/../good.wav"),
    };
    for (const auto& file : refused)
    {
        // All cases run against the same track one after the other, so each check also confirms
        // that the cases before it left no trace.
        EXPECT_FALSE (processor->loadSampleIntoTrack (file, 3)) << file.getFileName();
        EXPECT_EQ (published (3), before) << file.getFileName();
        EXPECT_EQ (processor->trackSampleNames[3], juce::String ("good.wav"));
        EXPECT_EQ (processor->trackSamplePaths[3], good.getFullPathName());
        EXPECT_EQ (processor->getTrackMarkers (3), std::vector<float> { 0.3f });
    }
}

namespace
{
// An AIFF file of 16-bit mono audio at 44.1 kHz, with the chunks given after
// its sound (a chunk is a type and its body).
juce::MemoryBlock aiffWith (int frames, const std::vector<std::pair<const char*, juce::MemoryBlock>>& chunks)
{
    juce::MemoryOutputStream body;
    // Writes the type, the big-endian size and the body. IFF chunks start at even offsets, so an
    // odd body gets a padding byte that its size does not count: three bytes are announced as 3
    // and take up 4.
    auto chunk = [&body] (const char* type, const juce::MemoryBlock& data)
    {
        body.write (type, 4);
        body.writeIntBigEndian ((int) data.getSize());
        body.write (data.getData(), data.getSize());
        if ((data.getSize() & 1) != 0)
            body.writeByte (0);
    };
    // The form type is part of the body, because the size in the FORM header counts it.
    body.write ("AIFF", 4);
    juce::MemoryOutputStream comm;
    // Channels, frames, bits and the rate make 18 bytes.
    comm.writeShortBigEndian (1);
    comm.writeIntBigEndian (frames);
    comm.writeShortBigEndian (16);
    const unsigned char rate[10] = { 0x40, 0x0e, 0xac, 0x44, 0, 0, 0, 0, 0, 0 }; // 44100 as an 80-bit float
    comm.write (rate, sizeof (rate));
    chunk ("COMM", comm.getMemoryBlock());
    juce::MemoryOutputStream sound;
    // The sound chunk opens with its offset and block size, both zero here, before the first
    // sample.
    sound.writeIntBigEndian (0);
    sound.writeIntBigEndian (0);
    for (int i = 0; i < frames; ++i)
        sound.writeShortBigEndian ((short) (12000.0 * std::sin (0.05 * i)));
    chunk ("SSND", sound.getMemoryBlock());
    for (const auto& [type, data] : chunks)
        chunk (type, data);
    // The outer header comes last because its size is known only once all the chunks are written.
    juce::MemoryOutputStream file;
    file.write ("FORM", 4);
    file.writeIntBigEndian ((int) body.getDataSize());
    file << body.getMemoryBlock();
    return file.getMemoryBlock();
}

// A comments chunk announcing `announced` comments and holding `held` of them.
juce::MemoryBlock comments (int announced, int held)
{
    // The count is written as told, whatever follows, so a chunk can claim more than it has. Each
    // comment held takes 12 bytes; comments (0xFFFF, 0) is just the two bytes of the count.
    juce::MemoryOutputStream out;
    out.writeShortBigEndian ((short) announced);
    for (int i = 0; i < held; ++i)
    {
        out.writeIntBigEndian (i); // time stamp
        out.writeShortBigEndian (0); // marker
        out.writeShortBigEndian (4);
        out.write ("take", 4);
    }
    return out.getMemoryBlock();
}

// A markers chunk holding `held` markers.
juce::MemoryBlock markers (int announced, int held)
{
    // Works like comments, with 10 bytes for each marker: number, position, and a name led by its
    // length. The length byte and three letters are even together, so the name needs no padding.
    juce::MemoryOutputStream out;
    out.writeShortBigEndian ((short) announced);
    for (int i = 0; i < held; ++i)
    {
        out.writeShortBigEndian ((short) (i + 1));
        out.writeIntBigEndian (i * 10);
        out.writeByte (3);
        out.write ("cue", 3);
    }
    return out.getMemoryBlock();
}
} // namespace

// JUCE's AIFF reader makes strings for every comment and marker a chunk
// announces: a tiny file that announces tens of thousands is refused before
// the reader sees it, as is one that holds more than a sample plausibly
// carries; comments and markers as files hold them load.
TEST_F (SampleLoadingTest, AiffCommentsAndMarkersLoadOnlyWithinTheirChunksAndLimit)
{
    const auto good = writeWav ("good.wav", 44100.0, 1, 4410);
    ASSERT_TRUE (processor->loadSampleIntoTrack (good, 3));
    const auto* before = published (3);
    auto file = [this] (const juce::String& name, const juce::MemoryBlock& data)
    {
        const auto f = root.getChildFile (name);
        EXPECT_TRUE (f.replaceWithData (data.getData(), data.getSize()));
        return f;
    };

    // Eight tiny chunks that each announce 65535 entries test that the limit holds when the claims
    // are spread out. Five thousand empty chunks test the number of chunks itself, with no comment
    // or marker in them.
    std::vector<std::pair<const char*, juce::MemoryBlock>> eight, crowded;
    for (int i = 0; i < 8; ++i)
        eight.emplace_back (i % 2 == 0 ? "COMT" : "MARK", comments (0xFFFF, 0));
    for (int i = 0; i < 5000; ++i)
        crowded.emplace_back ("JUNK", juce::MemoryBlock());
    // The pairs sit close to the limits: 2048 markers with 2048 comments load, while one comment
    // more is refused. The chunk announcing 400 markers holds 39 in 392 bytes, fewer bytes than
    // the markers it claims.
    const struct
    {
        const char* name;
        juce::MemoryBlock bytes;
        bool loads;
    } cases[] = {
        { "notes.aiff", aiffWith (4410, { { "MARK", markers (3, 3) }, { "COMT", comments (2, 2) } }), true },
        { "many notes.aiff", aiffWith (4410, { { "MARK", markers (2048, 2048) }, { "COMT", comments (2048, 2048) } }),
          true },
        { "announces 65535.aiff", aiffWith (14, { { "COMT", comments (0xFFFF, 0) } }), false },
        { "eight chunks of 65535.aif", aiffWith (14, eight), false },
        { "more than it holds.aiff", aiffWith (4410, { { "MARK", markers (400, 39) } }), false },
        { "too many.aiff", aiffWith (4410, { { "MARK", markers (2048, 2048) }, { "COMT", comments (2049, 2049) } }),
          false },
        { "5000 chunks.aiff", aiffWith (4410, crowded), false },
    };
    // Confirms how small the third case is: 12 bytes of FORM header, 26 for COMM, 44 for SSND with
    // 14 frames, and 10 for the comments chunk.
    EXPECT_EQ (cases[2].bytes.getSize(), 92u);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto f = file (c.name, c.bytes);
        EXPECT_EQ (processor->loadSampleIntoTrack (f, 3), c.loads);
        if (c.loads)
        {
            ASSERT_NE (published (3), nullptr);
            EXPECT_EQ (published (3)->sourceBuffer.getNumSamples(), 4410);
            EXPECT_EQ (processor->trackSampleNames[3], juce::String (c.name));
            // A case that loads replaces the good sample. It is put back and its new address
            // noted, or the next refused case would be compared with a record that is no longer
            // current.
            ASSERT_TRUE (processor->loadSampleIntoTrack (good, 3));
            before = published (3);
            continue;
        }
        // The reason must be that the file is no audio, as for content that cannot be read, not
        // merely that the load failed.
        EXPECT_EQ (processor->getLastSampleLoadResult(), GranularSynthAudioProcessor::SampleLoadResult::notAudio);
        EXPECT_EQ (published (3), before);
        EXPECT_EQ (processor->trackSampleNames[3], juce::String ("good.wav"));
    }
}

TEST_F (SampleLoadingTest, AcidChunkTempoSetsBpmBeforeTheName)
{
    // loadSample is given no track, so the active one is fixed first.
    processor->activeTrack = 0;
    juce::StringPairArray acid;
    // The name says 90 and the chunk 128, and the chunk wins. Eight beats in this one second would
    // give 480, so a stated tempo also goes before one worked out from beats.
    acid.set ("acid tempo", "128");
    acid.set ("acid beats", "8");
    ASSERT_TRUE (processor->loadSample (writeWav ("loop_90bpm.wav", 44100.0, 1, 44100, acid), 1));
    EXPECT_EQ (bpm(), 128.0f);

    juce::StringPairArray beatsOnly;
    // With a tempo of 0, the beats and the length decide: 4000 frames at 1000 Hz last 4 seconds,
    // and 8 beats in 4 seconds make 120 per minute.
    beatsOnly.set ("acid beats", "8");
    beatsOnly.set ("acid tempo", "0");
    ASSERT_TRUE (processor->loadSample (writeWav ("four.wav", 1000.0, 1, 4000, beatsOnly), 1));
    EXPECT_EQ (bpm(), 120.0f);

    juce::StringPairArray oneShot;
    // For a one-shot the chunk's 140 is passed over and the name's 95 is used.
    oneShot.set ("acid one shot", "1");
    oneShot.set ("acid tempo", "140");
    ASSERT_TRUE (processor->loadSample (writeWav ("hit_95bpm.wav", 44100.0, 1, 4410, oneShot), 1));
    EXPECT_EQ (bpm(), 95.0f);

    juce::StringPairArray oneBeat;
    // A single beat does not count as a loop, so its 150 is ignored. The name has no tempo either,
    // and the parameter stays at 95 from the load before.
    oneBeat.set ("acid beats", "1");
    oneBeat.set ("acid tempo", "150");
    ASSERT_TRUE (processor->loadSample (writeWav ("beat.wav", 44100.0, 1, 4410, oneBeat), 1));
    EXPECT_EQ (bpm(), 95.0f);

    // the preset companion form never detects
    ASSERT_TRUE (processor->loadSample (writeWav ("Drums_128bpm.wav", 44100.0, 1, 4410), 0));
    // The name would have given 128, but with 0 as the second argument the load leaves the tempo
    // alone.
    EXPECT_EQ (bpm(), 95.0f);
    // A load that fails must not set the tempo, even though the name of the missing file holds
    // one.
    EXPECT_FALSE (processor->loadSample (root.getChildFile ("none_100bpm.wav"), 1));
    EXPECT_EQ (bpm(), 95.0f);
}

TEST (LoopTempo, NamesGiveTheDigitsNextToBpm)
{
    // An expected 0.0 means that no tempo was found. The cases show 20 and 300 accepted and 350
    // refused. In 15bpm_140bpm the 15 is too low, so the search goes on to 140. Case and a space
    // or hyphen between the digits and the word do not matter, and a number too long for an
    // integer must not wrap round into the range.
    const struct
    {
        const char* name;
        double tempo;
    } cases[] = {
        { "Drums_128bpm.wav", 128.0 }, { "loop bpm 95.wav", 95.0 },
        { "bpm120.wav", 120.0 },       { "15bpm_140bpm.wav", 140.0 },
        { "92.5bpm.wav", 0.0 },        { "bpm.wav", 0.0 },
        { "350bpm.wav", 0.0 },         { "LOOP-20-BPM.aif", 20.0 },
        { "300bpm.wav", 300.0 },       { "99999999999999999999bpm.wav", 0.0 },
    };
    // Exact comparison is fine here, because the expected tempos are whole numbers that a double
    // holds exactly.
    for (const auto& c : cases)
        EXPECT_EQ (granular::state::loopTempoFromName (c.name), c.tempo) << c.name;
}
} // namespace
