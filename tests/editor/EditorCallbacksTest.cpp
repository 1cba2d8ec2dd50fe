/*
 * Calls the editor's button, menu, knob and file handlers directly and checks what they change in
 * the processor, the engine, the track displays and on disk. File choosers are replaced by a
 * function that notes the request in `choosers` and answers at once with `answer`, so a test sets
 * `answer` before the step that opens one. Messages meant for the user are read back from `boxes`.
 * Periodic work runs when a test calls timerCallback(), and sound is produced when it calls
 * processBlock(). Full disks are imitated by a file size limit that lasts for one scope.
 */
#include "EditorTestSupport.h"
#include "support/FileSizeLimit.h"
#include "editor/ControllerHost.h"
#include "analysis/SampleAnalysis.h"
#include "engine/ParameterMirror.h"
#include "engine/Track.h"
#include "params/ModulationRoutes.h"
#include "platform/CheckedFileWriter.h"
#include "platform/MessageBoxSink.h"
#include "processor/PluginProcessor.h"
#include "state/PresetFiles.h"
#include "state/SequenceFiles.h"
#include "state/StateFiles.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fcntl.h>
#include <functional>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace
{

// One chooser request as the editor made it. `start` is a folder, or a proposed file as for Save
// sample, and `save` tells a save chooser from an open one.
struct ChooserCall
{
    juce::String title;
    juce::File start;
    juce::String patterns;
    bool save = false;
};

// GoogleTest makes a new fixture object for each test, so `choosers` starts empty and `answer`
// starts as the empty file that means cancelled.
class EditorCallbacksTest : public vesmar::test::EditorBoxTest
{
protected:
    void SetUp() override
    {
        EditorBoxTest::SetUp();
        // Every chooser is answered with `answer` (an empty file = cancelled).
        editor->chooserOverride = [this] (const juce::String& title, const juce::File& start,
                                          const juce::String& patterns, bool save,
                                          std::function<void (const juce::File&)> done)
        {
            // The request is noted before it is answered. done() runs the load or save within the
            // same call, so a test can check the outcome on its next line. `answer` is read at
            // that moment, not when the override was installed.
            choosers.push_back ({ title, start, patterns, save });
            done (answer);
        };
    }

    // Writes a 16-bit tone at 44.1 kHz; the default 4410 frames last a tenth of a second. The
    // writer owns the stream and completes the file when it is destroyed, which happens before the
    // caller goes on.
    juce::File writeTone (const juce::String& name, juce::AudioFormat& format, int channels = 1, int frames = 4410)
    {
        const auto f = file (name);
        std::unique_ptr<juce::AudioFormatWriter> writer (
            format.createWriterFor (new juce::FileOutputStream (f), 44100.0, (unsigned int) channels, 16, {}, 0));
        juce::AudioBuffer<float> tone (channels, frames);
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < frames; ++i)
                tone.setSample (c, i, 0.5f * std::sin (0.06f * (float) (i + 7 * c)));
        writer->writeFromAudioSampleBuffer (tone, 0, frames);
        return f;
    }
    juce::File writeWav (const juce::String& name, int channels = 1)
    {
        juce::WavAudioFormat wav;
        return writeTone (name, wav, channels);
    }
    // A file whose temporary sibling (the name plus about 13 characters) is too
    // long for the file system, so a save beside it must fail while it exists.
    // A file whose name is near the system's limit, so its new version must be
    // written under a temporary name of another form.
    juce::File longNamedFile (const juce::String& extension, const juce::String& content)
    {
        // 245 letters and a four-character extension make 249, which fits the usual limit of 255.
        // About 13 more characters for a temporary name would make 262, which does not.
        const auto f = file (juce::String::repeatedString ("a", 245) + extension);
        EXPECT_TRUE (granular::platform::replaceFileContents (f, content)); // JUCE's own temporary name would not fit
        EXPECT_EQ (f.loadFileAsString(), content);
        return f;
    }

    // Only the earlier file, nothing half written beside it.
    void expectOnlyTheEarlierFile (const juce::File& target, const juce::String& content)
    {
        EXPECT_EQ (target.loadFileAsString(), content);
        EXPECT_EQ (target.getParentDirectory()
                       .findChildFiles (juce::File::findFiles, false, "*", juce::File::FollowSymlinks::no)
                       .size(),
                   filesBefore);
    }
    int filesBefore = 0;
    // Null while the track has no sample. The pointer belongs to the engine and is the current one
    // at the time of the call, so ask again after a load.
    const granular::core::SampleAnalysis* sampleOf (int track)
    {
        return processor->getEngine().track (track).analysis.current();
    }
    // A display can show several messages, each in its own slot; slot 0 is the first.
    const granular::WaveformDisplay::FlashMessage& flash (int track, int slot = 0)
    {
        return editor->getTrackDisplays()[(size_t) track]->getFlashMessage (slot);
    }

    std::vector<ChooserCall> choosers;
    juce::File answer;
};

// ---- Callbacks: what each one changes ----------------------------------------

TEST_F (EditorCallbacksTest, EachCallbackMakesItsChange)
{
    auto& e = *editor;
    auto& engine = processor->getEngine();
    const auto* route = granular::modulation::routeTable[3].id;
    // The cases run in order on one editor and build on each other. A name beginning with "..."
    // marks a case without an action, which looks at another effect of the steps before it, so
    // cases can't be moved or removed singly.
    struct Case
    {
        const char* name;
        std::function<void()> act;
        // Flags are turned into 0 or 1, so one numeric comparison serves flags, requests, indices
        // and parameter values.
        std::function<float()> observe;
        float expected;
    };
    const std::vector<Case> cases {
        { "Store C on track 2 marks the cell",
          [&]
          {
              // Track 2 stays the edited track for all the cases that follow, which is why the
              // track checks read index 1 and use index 0 to show that the other track was left
              // alone.
              e.selectTrack (1);
              set ("grainSizeMs", 123.0f);
              set (route, 0.37f);
              e.morphCard.storeButtons[2].onClick();
          },
          [&] { return processor->sceneCells[1][2].stored ? 1.0f : 0.0f; }, 1.0f },
        { "... with the live grain size",
          {},
          [&] { return processor->sceneCells[1][2].values[granular::params::sceneIndex ("grainSizeMs")]; },
          123.0f },
        { "... and the live route amounts", {}, [&] { return processor->sceneCells[1][2].routeAmounts[3]; }, 0.37f },
        { "... and no other track's cell C",
          {},
          [&] {
              // Gives 1 only if track 1's cell C holds the very value stored on track 2, so the
              // expected 0 passes with any other content.
              return processor->sceneCells[0][2].values[granular::params::sceneIndex ("grainSizeMs")] == 123.0f ? 1.0f
                                                                                                                : 0.0f;
          },
          0.0f },
        { "Store A writes slot A",
          [&]
          {
              // Slot A gets 50 after C was stored with 123. The next case reads C again, which
              // would catch a store that wrote to both slots.
              set ("grainSizeMs", 50.0f);
              e.morphCard.storeButtons[0].onClick();
          },
          [&] { return processor->sceneCells[1][0].values[granular::params::sceneIndex ("grainSizeMs")]; }, 50.0f },
        { "... leaving C as stored",
          {},
          [&] { return processor->sceneCells[1][2].values[granular::params::sceneIndex ("grainSizeMs")]; },
          123.0f },
        { "New asks the edited track for a new Random loop", [&] { e.randomCard.newSequenceButton.onClick(); },
          [&] { return engine.track (1).modulation.random.newSequenceRequest.load() ? 1.0f : 0.0f; }, 1.0f },
        { "... and no other track",
          {},
          [&] { return engine.track (0).modulation.random.newSequenceRequest.load() ? 1.0f : 0.0f; },
          0.0f },
        { "Play Sample on raises the start request",
          [&]
          {
              // The state is set silently and the handler called by hand afterwards. With a
              // notification JUCE would call onClick itself, and the handler would run twice.
              e.playSampleButton.setToggleState (true, juce::dontSendNotification);
              e.playSampleButton.onClick();
          },
          [&] { return (float) engine.preview.startRequest.load(); }, 1.0f },
        { "... marks the preview playing", {}, [&] { return engine.preview.playing.load() ? 1.0f : 0.0f; }, 1.0f },
        { "... and clears the stop request", {}, [&] { return (float) engine.preview.stopRequest.load(); }, 0.0f },
        { "Play Sample off raises the stop request",
          [&]
          {
              // Starting the preview cleared the stop request, as the case before showed, so the 1
              // read here comes from this click.
              e.playSampleButton.setToggleState (false, juce::dontSendNotification);
              e.playSampleButton.onClick();
          },
          [&] { return (float) engine.preview.stopRequest.load(); }, 1.0f },
        { "MODULATION shows the modulation page", [&] { e.modulationPageButton.onClick(); },
          [&] { return e.fxPageShown || e.sequencePageShown ? 1.0f : 0.0f; }, 0.0f },
        { "FX shows the FX page", [&] { e.fxPageButton.onClick(); }, [&] { return e.fxPageShown ? 1.0f : 0.0f; },
          1.0f },
        { "SEQUENCE shows the sequence page", [&] { e.sequencePageButton.onClick(); },
          [&] { return e.sequencePageShown ? 1.0f : 0.0f; }, 1.0f },
        { "... and leaves the FX flag set", {}, [&] { return e.fxPageShown ? 1.0f : 0.0f; }, 1.0f },
        { "A modulation tab becomes the shown tab", [&] { e.getModulationTabButton (5).onClick(); },
          [&] { return (float) e.modulationTab; }, 5.0f },
        { "CHORDS becomes the shown sub-tab", [&] { e.getSequenceSubTabButton (1).onClick(); },
          [&] { return (float) e.sequenceSubTab; }, 1.0f },
        { "The freeze source display writes its parameter", [&] { e.freezeCard.sourceDisplay->selectItem (3); },
          [&] { return get ("freezeSource"); }, 3.0f },
        { "... and the edited track's mirror slot at once",
          {},
          [&] { return engine.readMirror (1, granular::slot::freezeSource); },
          3.0f },
        { "... and no other track's", {}, [&] { return engine.readMirror (0, granular::slot::freezeSource); }, 0.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Calling an empty std::function throws, so cases that merely observe skip this step.
        if (c.act)
            c.act();
        EXPECT_NEAR (c.observe(), c.expected, 1.0e-3f);
    }
}

TEST_F (EditorCallbacksTest, PageAndTabSwitchesTellTheControllerOnlyWhenTheViewChanged)
{
    editor->setSize (1040, 760);
    // The host goes into the editor's own member, so the page and tab buttons notify it without
    // help from the test.
    editor->controllerHost = std::make_unique<GranularSynthAudioProcessorEditor::ControllerHost> (*editor);
    int notified = 0;
    editor->controllerHost->viewChanged = [&] (int, int) { ++notified; };
    struct Step
    {
        const char* name;
        std::function<void()> click;
        // The running total after the step, not the number of calls the step made. An extra
        // notification therefore fails this step and the later ones too.
        int notifiedAfter;
    };
    auto& e = *editor;
    // Repeating the current page or tab adds nothing. SEQUENCE and its sub-tabs don't count
    // either, so the total stays at 3 until MODULATION is opened again and makes it 4.
    const Step steps[] = {
        { "MODULATION from FX", [&] { e.modulationPageButton.onClick(); }, 1 },
        { "MODULATION again", [&] { e.modulationPageButton.onClick(); }, 1 },
        { "the current tab again", [&] { e.getModulationTabButton (e.modulationTab).onClick(); }, 1 },
        { "another tab", [&] { e.getModulationTabButton (3).onClick(); }, 2 },
        { "FX from MODULATION", [&] { e.fxPageButton.onClick(); }, 3 },
        { "FX again", [&] { e.fxPageButton.onClick(); }, 3 },
        { "SEQUENCE from FX", [&] { e.sequencePageButton.onClick(); }, 3 },
        { "a sequence sub-tab", [&] { e.getSequenceSubTabButton (1).onClick(); }, 3 },
        { "MODULATION from SEQUENCE", [&] { e.modulationPageButton.onClick(); }, 4 },
    };
    for (const auto& step : steps)
    {
        SCOPED_TRACE (step.name);
        step.click();
        EXPECT_EQ (notified, step.notifiedAfter);
    }
}

// Play Sample sounds the track's sample until the device is opened anew (a
// new rate or block size): the preview then stops, and the button shows it.
TEST_F (EditorCallbacksTest, ADeviceChangeStopsTheSamplePreview)
{
    processor->setPlayConfigDetails (2, 2, 48000.0, 256);
    processor->prepareToPlay (48000.0, 256);
    juce::WavAudioFormat wav;
    // The tone lasts one second, while 16 blocks of 256 frames at 48 kHz are about 85 ms. The
    // silence checked later can't come from the sample having run out.
    ASSERT_TRUE (processor->loadSampleIntoTrack (writeTone ("tone.wav", wav, 1, 44100), 0));
    auto peakOfBlocks = [this] (int blocks)
    {
        juce::AudioBuffer<float> buffer (2, 256);
        juce::MidiBuffer midi;
        float peak = 0.0f;
        for (int b = 0; b < blocks; ++b)
        {
            // processBlock takes its input from the same buffer it writes to, so the last block's
            // output is cleared before the next call.
            buffer.clear();
            processor->processBlock (buffer, midi);
            peak = std::max (peak, buffer.getMagnitude (0, 256));
        }
        return peak;
    };

    editor->playSampleButton.setToggleState (true, juce::dontSendNotification);
    editor->playSampleButton.onClick();
    ASSERT_GT (peakOfBlocks (16), 0.1f) << "the preview plays the sample";

    processor->prepareToPlay (44100.0, 256);
    EXPECT_FALSE (processor->getEngine().preview.playing.load());
    EXPECT_EQ (peakOfBlocks (16), 0.0f) << "the preview stays stopped on the new device";
    // The engine has already stopped the preview by itself. The button follows on the editor's
    // next timer tick, made here by hand.
    editor->timerCallback();
    EXPECT_FALSE (editor->playSampleButton.getToggleState());
    EXPECT_EQ (editor->playSampleButton.getButtonText(), "Play Sample");
    processor->releaseResources();
}

TEST_F (EditorCallbacksTest, FreezingAnotherTrackHandsItThatTracksSourceAtOnce)
{
    const auto tone = writeWav ("tone.wav");
    editor->selectTrack (2);
    ASSERT_TRUE (processor->loadSample (tone, 0));
    editor->selectTrack (0);
    auto& state = processor->getEngine().track (0).analysis.state;
    // A track that freezes its own sound holds no shared analysis, so the pointer seen further
    // down must come from the selection.
    ASSERT_EQ (state.sharedAnalysis, nullptr);

    // Item 0 is the track's own sound, so item numbers run one ahead of track indices: item 3 is
    // track index 2. With no block processed in between, the handler itself has to hand the
    // analysis over.
    editor->freezeCard.sourceDisplay->selectItem (3); // "T3", before any audio block
    EXPECT_EQ (state.sharedAnalysisSource, 2);
    ASSERT_NE (state.sharedAnalysis, nullptr);
    EXPECT_EQ (state.sharedAnalysis->sourceBuffer.getNumSamples(), sampleOf (2)->sourceBuffer.getNumSamples());

    editor->freezeCard.sourceDisplay->selectItem (0); // back to its own sound
    EXPECT_EQ (state.sharedAnalysis, nullptr);
}

TEST_F (EditorCallbacksTest, KnobMessagesAreHeldWhileDraggedAndFadeAfter)
{
    editor->selectTrack (2);
    auto* knob = editor->findKnob ("grainSizeMs");
    ASSERT_NE (knob, nullptr);
    // The press and release handlers are called directly. The press shows the parameter id as
    // title, then the knob's caption and its value as text, and holds the message.
    knob->onDragStart();
    EXPECT_EQ (flash (2).title, "grainSizeMs");
    EXPECT_EQ (flash (2).line1, knob->caption.getText());
    EXPECT_EQ (flash (2).line2, knob->getTextFromValue (knob->getValue()));
    EXPECT_TRUE (flash (2).held);
    EXPECT_TRUE (flash (0).title.isEmpty()); // only the edited track's display

    knob->onDragEnd();
    EXPECT_FALSE (flash (2).held);
    // No timer tick runs between the release and this check, so the time left has not begun to
    // count down.
    EXPECT_FLOAT_EQ (flash (2).timeLeft, 20.0f);

    // A change with no mouse press on the knob (wheel, MIDI, controller) fades by itself.
    auto* other = editor->findKnob ("densityHz");
    ASSERT_NE (other, nullptr);
    other->onValueChange();
    // The first knob's message is still fading in slot 0, so the second knob's goes to slot 1
    // instead of replacing it.
    EXPECT_EQ (flash (2, 1).title, "densityHz");
    EXPECT_FALSE (flash (2, 1).held);
}

TEST_F (EditorCallbacksTest, PanelReportsGoToTheEditedTracksDisplay)
{
    editor->selectTrack (3);
    editor->sequenceCard.sequencePanel->onValueShown ("seqLevel", "Level", "-3 dB", true);
    EXPECT_EQ (flash (3).title, "seqLevel");
    EXPECT_EQ (flash (3).line1, "Level");
    EXPECT_EQ (flash (3).line2, "-3 dB");
    EXPECT_TRUE (flash (3).held);
    // The end is reported by the other panel, under the same id. It releases the message all the
    // same, so the match is made by id and not by which panel began the gesture.
    editor->sequenceCard.chordsPanel->onGestureEnd ("seqLevel");
    EXPECT_FALSE (flash (3).held);
}

TEST_F (EditorCallbacksTest, RecordStartsATakeAndOffersItNamedAfterTheRecordedTrack)
{
    processor->prepareToPlay (48000.0, 512);
    editor->selectTrack (1);
    editor->recordButton.setToggleState (true, juce::dontSendNotification);
    editor->recordButton.onClick();
    ASSERT_TRUE (processor->getTakeRecorder().isRecording());
    // The take remembers the track index it started on; changing the edited track later must not
    // alter it.
    EXPECT_EQ (processor->recordedTrack, 1);

    juce::AudioBuffer<float> block (2, 512);
    juce::MidiBuffer midi;
    // Three blocks of 512 give the take 1536 frames, enough to be kept and offered. The next test
    // stops with none and gets no chooser.
    for (int i = 0; i < 3; ++i)
    {
        block.clear();
        processor->processBlock (block, midi);
    }
    editor->selectTrack (0); // the name follows the track the take started on
    // Stopping the take opens the chooser inside onClick, so the answer has to be in place before
    // the button is released.
    answer = file ("kept take.wav");
    editor->recordButton.setToggleState (false, juce::dontSendNotification);
    editor->recordButton.onClick();

    EXPECT_FALSE (processor->getTakeRecorder().isRecording());
    ASSERT_EQ (choosers.size(), 1u);
    EXPECT_EQ (choosers[0].title, "Save recording");
    // Names count tracks from 1, so track index 1 appears as "Track 2".
    EXPECT_TRUE (choosers[0].start.getFileName().startsWith ("Vesmar Track 2 ")) << choosers[0].start.getFileName();
    EXPECT_EQ (choosers[0].start.getFileExtension(), ".wav");
    EXPECT_TRUE (choosers[0].save);
    EXPECT_TRUE (answer.existsAsFile());
    // Saving must take the recording out of the take folder, not leave a second copy there.
    EXPECT_TRUE (GranularSynthAudioProcessor::getTakeFolder().findChildFiles (juce::File::findFiles, false).isEmpty());
    processor->releaseResources();
}

TEST_F (EditorCallbacksTest, ATakeTooShortToKeepOpensNoChooser)
{
    editor->recordButton.setToggleState (true, juce::dontSendNotification);
    editor->recordButton.onClick();
    ASSERT_TRUE (processor->getTakeRecorder().isRecording());
    // No block is processed between start and stop, so the take ends with no audio in it.
    editor->recordButton.setToggleState (false, juce::dontSendNotification);
    editor->recordButton.onClick();
    EXPECT_TRUE (choosers.empty());
}

TEST_F (EditorCallbacksTest, ATakeTheDiskCutShortSaysSoAndWhereItIsKept)
{
    processor->prepareToPlay (48000.0, 2048);
    editor->recordButton.setToggleState (true, juce::dontSendNotification);
    editor->recordButton.onClick();
    ASSERT_TRUE (processor->getTakeRecorder().isRecording());
    editor->timerCallback(); // the live state sees the take running
    {
        // 300,000 bytes for about 50,000 stereo frames is 6 bytes a frame. That is roughly 24
        // blocks of 2048, far fewer than the 200 the loop may write, so the limit is reached.
        const vesmar::test::ScopedFileSizeLimit diskFull (300000); // about 50,000 frames
        ASSERT_TRUE (diskFull.isActive());
        juce::AudioBuffer<float> block (2, 2048);
        juce::MidiBuffer midi;
        for (int i = 0; i < 200 && processor->getTakeRecorder().isRecording(); ++i)
        {
            for (int c = 0; c < 2; ++c)
                for (int n = 0; n < 2048; ++n)
                    block.setSample (c, n, 0.1f * std::sin (0.01f * (float) (i * 2048 + n)));
            // The block goes straight to the recorder, so the test does not depend on what the
            // engine would play.
            processor->getTakeRecorder().writeRecordingBlock (block, 2048, 2);
            juce::Thread::sleep (5);
        }
        // The recorder may notice the failure a little after the last block was handed over, so
        // this waits for it to stop, for up to 5 seconds.
        for (int i = 0; i < 500 && processor->getTakeRecorder().isRecording(); ++i)
            juce::Thread::sleep (10);
        ASSERT_FALSE (processor->getTakeRecorder().isRecording()) << "the take went on past the full disk";
        answer = juce::File(); // cancelled below; first the warning and the title
        editor->timerCallback(); // and sees it end by itself
    }
    ASSERT_EQ (boxes.size(), 1u);
    EXPECT_EQ (boxes[0].title, "Save recording");
    EXPECT_TRUE (boxes[0].message.startsWith ("Writing the take to the disk failed: the take stopped there and may be "
                                              "incomplete. What was recorded is kept in "))
        << boxes[0].message;
    EXPECT_TRUE (boxes[0].message.contains (GranularSynthAudioProcessor::getTakeFolder().getFullPathName()));
    // The warning box does not replace the chooser: the part that was recorded can still be saved,
    // and the title repeats that it may be incomplete.
    ASSERT_EQ (choosers.size(), 1u);
    EXPECT_EQ (choosers[0].title,
               "Save recording (writing to the disk failed -- the take stopped there and may be incomplete)");
    processor->releaseResources();
}

TEST_F (EditorCallbacksTest, ATakeThatCannotStartSaysSo)
{
    const auto takes = GranularSynthAudioProcessor::getTakeFolder();
    ASSERT_TRUE (takes.getParentDirectory().createDirectory());
    // A plain file at the folder's path means that neither the folder nor a take inside it can be
    // created.
    ASSERT_TRUE (takes.replaceWithText ("a file where the takes folder should be"));
    editor->recordButton.setToggleState (true, juce::dontSendNotification);
    editor->recordButton.onClick();
    EXPECT_FALSE (processor->getTakeRecorder().isRecording());
    // The click had switched the button on, so the handler has to switch it off again when no take
    // is running.
    EXPECT_FALSE (editor->recordButton.getToggleState());
    ASSERT_EQ (boxes.size(), 1u);
    EXPECT_EQ (boxes[0].title, "Record");
    EXPECT_EQ (boxes[0].message,
               "The take could not be started: no file could be written in " + takes.getFullPathName() + ".");
}

TEST_F (EditorCallbacksTest, ATuningFileThatIsAPipeIsRefusedWithoutWaiting)
{
    const auto pipe = file ("fifo.scl");
    // Opening a pipe for reading normally waits until someone opens it for writing, so a handler
    // that simply opened the chosen path would hang here.
    ASSERT_EQ (::mkfifo (pipe.getFullPathName().toRawUTF8(), 0644), 0);
    // Should the chooser's handler open the pipe, a writer comes after a while
    // to let the test fail rather than hang.
    std::atomic<bool> done { false }, unblocked { false };
    std::thread rescue (
        [&]
        {
            // Waits up to 5 seconds in steps of 10 ms, so that it ends soon after `done` is set.
            for (int i = 0; i < 500 && ! done; ++i)
                juce::Thread::sleep (10);
            if (done)
                return;
            // Set before the pipe is opened, because the open is what lets a waiting handler go
            // on; the flag is then already true when the handler returns.
            unblocked = true;
            const int fd = ::open (pipe.getFullPathName().toRawUTF8(), O_RDWR | O_NONBLOCK);
            ::close (fd);
        });
    editor->onTuningFileChosen (pipe);
    // `done` comes before the join, or the thread would wait its full time and open the pipe. No
    // ASSERT may stand between starting the thread and joining it: returning early would destroy a
    // joinable std::thread and end the program.
    done = true;
    rescue.join();
    EXPECT_FALSE (unblocked);
    ASSERT_EQ (boxes.size(), 1u);
    EXPECT_EQ (boxes[0].message, "fifo.scl: not a regular file\n\nThe tuning is unchanged.");
}

// ---- File menu ------------------------------------------------------------------

TEST_F (EditorCallbacksTest, FileMenuItemsOpenTheirChoosers)
{
    juce::AiffAudioFormat aiff;
    const auto loop = writeTone ("loop.aiff", aiff);
    // Loading through this handler also makes `root` the last sample folder, which the sample
    // choosers below start from.
    editor->onLoadSampleChosen (loop);
    ASSERT_NE (sampleOf (0), nullptr);
    ASSERT_EQ (processor->getLastSampleDirectory(), root);

    const auto presets = granular::presets::getUserPresetFolder();
    const auto sequences = granular::state::getSequenceFolder();
    const juce::String samples = "*.wav;*.aif;*.aiff;*.flac;*.mp3;*.ogg";
    struct Row
    {
        int id;
        const char* title;
        juce::File start;
        juce::String patterns;
        bool save;
    };
    // Save sample proposes the loaded file's name with the new extension: loop.aiff becomes
    // loop.wav. The library chooser starts in `root` too, the fallback when no library folder
    // exists.
    const Row rows[] = {
        { 1, "Load sample", root, samples, false },
        { 2, "Save sample", root.getChildFile ("loop.wav"), "*.wav", true },
        { 3, "Sample Library", root, samples, false },
        { 4, "Load preset", presets, "*.xml", false },
        { 5, "Save preset", presets, "*.xml", true },
        { 6, "Load sequence", sequences, "*.xml", false },
        { 7, "Save sequence", sequences, "*.xml", true },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.title);
        // Emptied for each row, so the count of one below belongs to this menu item alone.
        choosers.clear();
        editor->onFileMenuResult (row.id); // answered with "cancelled"
        ASSERT_EQ (choosers.size(), 1u);
        EXPECT_EQ (choosers[0].title, row.title);
        EXPECT_EQ (choosers[0].start, row.start);
        EXPECT_EQ (choosers[0].patterns, row.patterns);
        EXPECT_EQ (choosers[0].save, row.save);
    }
    EXPECT_TRUE (presets.isDirectory()); // made for the save chooser
    EXPECT_TRUE (sequences.isDirectory());
    EXPECT_TRUE (boxes.empty()); // a cancelled chooser changes nothing
    EXPECT_EQ (processor->trackSampleNames[0], "loop.aiff");

    // JUCE reports 0 when a menu is dismissed without a choice, and 8 is one past the last item.
    // Neither may open a chooser.
    choosers.clear();
    editor->onFileMenuResult (0);
    editor->onFileMenuResult (8);
    EXPECT_TRUE (choosers.empty());
}

// "Save Sample..." is greyed in the File menu while the edited track holds no
// sample, and choosing it then opens nothing.
TEST_F (EditorCallbacksTest, SaveSampleIsOfferedOnlyWhileTheTrackHasASample)
{
    // the iterator keeps a reference to its menu, so the menu must outlive the loop
    auto saveItemEnabled = [this]
    {
        const auto menu = editor->buildFileMenu();
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
            if (it.getItem().itemID == 2)
                return it.getItem().isEnabled;
        // ASSERT macros can't be used in a function that returns a value, so a missing item is
        // reported with ADD_FAILURE and a false result.
        ADD_FAILURE() << "no Save Sample item";
        return false;
    };
    EXPECT_FALSE (saveItemEnabled());
    // This call bypasses the greyed menu item, so the handler must check for a sample itself.
    editor->onFileMenuResult (2);
    EXPECT_TRUE (choosers.empty());

    editor->onLoadSampleChosen (writeWav ("tone.wav"));
    EXPECT_TRUE (saveItemEnabled());
    editor->selectTrack (1);
    EXPECT_FALSE (saveItemEnabled()) << "track 2 has no sample";
    editor->selectTrack (0);
    EXPECT_TRUE (saveItemEnabled());
    // the items around it stay as they were
    const auto menu = editor->buildFileMenu();
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        if (! it.getItem().isSeparator)
            EXPECT_TRUE (it.getItem().isEnabled) << it.getItem().text;
}

TEST_F (EditorCallbacksTest, SaveSampleWritesTheTracksSampleAsWav)
{
    ASSERT_TRUE (processor->loadSample (writeWav ("stereo.wav", 2), 0));
    const auto folder = file ("exports");
    ASSERT_TRUE (folder.createDirectory());
    const auto target = folder.getChildFile ("saved.wav");
    // The target already exists, so the save has to replace it, not merely create a file.
    ASSERT_TRUE (target.replaceWithText ("an earlier file"));

    answer = target;
    editor->chooseSaveSampleFile();
    EXPECT_EQ (processor->getLastSampleDirectory(), folder);
    juce::WavAudioFormat wav;
    // The reader takes over the released stream. The `true` makes createReaderFor delete the
    // stream if the file can't be opened as WAV.
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (target.createInputStream().release(), true));
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->numChannels, 2u);
    EXPECT_EQ (reader->lengthInSamples, (juce::int64) sampleOf (0)->sourceBuffer.getNumSamples());
    EXPECT_DOUBLE_EQ (reader->sampleRate, sampleOf (0)->sourceRate);
    EXPECT_TRUE (boxes.empty());
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFiles), 1); // no temporary left behind
}

TEST_F (EditorCallbacksTest, AFailedSampleSaveKeepsTheOldFileAndSaysSo)
{
    ASSERT_TRUE (processor->loadSample (writeWav ("tone.wav"), 0));
    const auto target = longNamedFile (".wav", "an earlier file");
    filesBefore = target.getParentDirectory().getNumberOfChildFiles (juce::File::findFiles, "*");
    {
        // The sample has 4410 frames, so its file would pass 1024 bytes even at one byte a frame.
        // The limit ends with the scope, before the folder is checked and the later saves are
        // tried.
        const vesmar::test::ScopedFileSizeLimit diskFull (1024); // the sample needs more
        ASSERT_TRUE (diskFull.isActive());
        EXPECT_FALSE (editor->onSaveSampleChosen (target));
    }
    expectOnlyTheEarlierFile (target, "an earlier file");
    ASSERT_EQ (boxes.size(), 1u);
    EXPECT_EQ (boxes[0].title, "Save sample");
    EXPECT_TRUE (boxes[0].message.contains (target.getFullPathName()));

    // A missing parent folder is an error, not something to create on the way.
    EXPECT_FALSE (editor->onSaveSampleChosen (file ("no such folder").getChildFile ("x.wav")));
    EXPECT_FALSE (file ("no such folder").exists());
    EXPECT_FALSE (editor->onSaveSampleChosen (juce::File())); // cancelled: nothing
    // One box for the full disk and one for the missing folder. Cancelling also returns false but
    // adds none.
    EXPECT_EQ (boxes.size(), 2u);

    // Without the limit the same long name saves.
    EXPECT_TRUE (editor->onSaveSampleChosen (target));
    EXPECT_NE (target.loadFileAsString(), "an earlier file");
}

TEST_F (EditorCallbacksTest, SampleLibraryFolderIsTheFirstThatExists)
{
    // The arguments are in order of preference. The test starts with neither library folder
    // present and adds them from the weaker to the stronger, so the result has to change at each
    // step.
    const auto exe = file ("exe"), appData = file ("appdata"), last = file ("last");
    EXPECT_EQ (GranularSynthAudioProcessorEditor::findSampleLibraryFolder (exe, appData, last), last);
    ASSERT_TRUE (appData.getChildFile ("Vesmar Granular").getChildFile ("Samples").createDirectory());
    EXPECT_EQ (GranularSynthAudioProcessorEditor::findSampleLibraryFolder (exe, appData, last),
               appData.getChildFile ("Vesmar Granular").getChildFile ("Samples"));
    ASSERT_TRUE (exe.getChildFile ("Samples").createDirectory());
    EXPECT_EQ (GranularSynthAudioProcessorEditor::findSampleLibraryFolder (exe, appData, last),
               exe.getChildFile ("Samples"));
}

TEST_F (EditorCallbacksTest, ASampleFromTheLibraryLeavesTheLastSampleFolder)
{
    const auto folder = file ("library");
    ASSERT_TRUE (folder.createDirectory());
    // The last folder is set to something other than the library first, so a handler that
    // overwrote it would be noticed.
    processor->setLastSampleDirectory (root.getFullPathName());
    const auto tone = writeWav ("library/tone.wav");
    editor->onSampleLibraryChosen (tone);
    EXPECT_EQ (processor->trackSampleNames[0], "tone.wav");
    EXPECT_EQ (processor->getLastSampleDirectory(), root);
}

TEST_F (EditorCallbacksTest, DroppingASampleOnAnotherTrackSwitchesToItFirst)
{
    const auto folder = file ("drops");
    ASSERT_TRUE (folder.createDirectory());
    const auto tone = writeWav ("drops/tone.wav");
    // Track 1 is the edited track when the file lands on track 3's display. If the load came
    // before the switch, the sample would end up in track 1, which the check for null below rules
    // out.
    editor->getTrackDisplays()[2]->onFileDropped (tone.getFullPathName());
    EXPECT_EQ (processor->activeTrack.load(), 2);
    EXPECT_EQ (processor->trackSampleNames[2], "tone.wav");
    EXPECT_NE (sampleOf (2), nullptr);
    EXPECT_EQ (sampleOf (0), nullptr);
    // A drop does move the last sample folder, unlike a choice from the library.
    EXPECT_EQ (processor->getLastSampleDirectory(), folder);
}

// ---- Presets ---------------------------------------------------------------------

TEST_F (EditorCallbacksTest, PresetSavedAndLoadedBackThroughTheChoosers)
{
    set ("grainSizeMs", 111.0f);
    answer = granular::presets::getUserPresetFolder().getChildFile ("My Pad.txt");
    editor->onFileMenuResult (5);
    // A preset's extension is replaced: "My Pad.txt" is saved as "My Pad.xml", and nothing is
    // written under the name that was chosen.
    const auto saved = answer.getSiblingFile ("My Pad.xml");
    EXPECT_TRUE (saved.existsAsFile());
    EXPECT_FALSE (answer.exists());
    EXPECT_TRUE (boxes.empty());
    EXPECT_EQ (editor->presetPanel.getUserBox().getText(), "My Pad"); // the list knows it at once

    // Moved away from the saved value, so the 111 checked below must have come from the file.
    set ("grainSizeMs", 40.0f);
    answer = saved;
    editor->onFileMenuResult (4);
    EXPECT_NEAR (get ("grainSizeMs"), 111.0f, 1.0e-3f);
    EXPECT_TRUE (boxes.empty());
}

TEST_F (EditorCallbacksTest, BadPresetFilesAreRefusedWithTheirMessageAndChangeNothing)
{
    set ("grainSizeMs", 77.0f);
    const auto junk = file ("junk.xml");
    ASSERT_TRUE (junk.replaceWithText ("not a document"));
    const auto lower = file ("lower.xml");
    // This one is well-formed XML but not in the form of a preset, so it gets another message than
    // the unreadable file. Had its 300 been applied, the check for 77 at the end would fail.
    ASSERT_TRUE (lower.replaceWithText ("<parameters><PARAM id=\"grainSizeMs\" value=\"300\"/></parameters>"));

    editor->onLoadPresetChosen (junk);
    editor->onLoadPresetChosen (lower);
    editor->onLoadPresetChosen (file ("missing.xml")); // not an existing file: nothing
    editor->onLoadPresetChosen (juce::File()); // cancelled: nothing
    ASSERT_EQ (boxes.size(), 2u);
    EXPECT_EQ (boxes[0].title, "Preset");
    EXPECT_EQ (boxes[0].message, "\"junk\" could not be read. Nothing was changed.");
    EXPECT_EQ (boxes[1].message, "\"lower\" is not a Vesmar preset. Nothing was changed.");
    EXPECT_NEAR (get ("grainSizeMs"), 77.0f, 1.0e-3f);
}

TEST_F (EditorCallbacksTest, AFailedPresetSaveKeepsTheOldFile)
{
    const auto target = longNamedFile (".xml", "an earlier preset");
    // Counted after the earlier preset is written, so the target itself is included and a leftover
    // temporary file would raise the number.
    filesBefore = target.getParentDirectory().getNumberOfChildFiles (juce::File::findFiles, "*");
    {
        const vesmar::test::ScopedFileSizeLimit diskFull (1024); // the document needs more
        ASSERT_TRUE (diskFull.isActive());
        editor->onSavePresetChosen (target);
    }
    expectOnlyTheEarlierFile (target, "an earlier preset");
    ASSERT_EQ (boxes.size(), 1u);
    EXPECT_EQ (boxes[0].title, "Preset");
    EXPECT_EQ (boxes[0].message,
               "\"" + target.getFileNameWithoutExtension() + "\" could not be saved. Nothing was written.");
    // Cancelling a save adds no box, so the count stays at the one from the failed attempt.
    editor->onSavePresetChosen (juce::File());
    EXPECT_EQ (boxes.size(), 1u);
}

// ---- Sequences -------------------------------------------------------------------

TEST_F (EditorCallbacksTest, SequenceSavedAndLoadedBackThroughTheChoosers)
{
    processor->setTrackMarkers (0, { 0.2f, 0.6f });
    answer = granular::state::getSequenceFolder().getChildFile ("Groove.txt");
    editor->chooseSequenceFile (true);
    // Sequences keep the typed extension and add their own, giving "Groove.txt.xml", where a
    // preset would have had its extension replaced.
    const auto saved = answer.getSiblingFile ("Groove.txt.xml");
    ASSERT_TRUE (saved.existsAsFile());

    processor->setTrackMarkers (0, { 0.9f });
    answer = saved;
    editor->chooseSequenceFile (false);
    EXPECT_EQ (choosers.back().title, "Load sequence");
    // The vectors are compared exactly, so the markers must come back from the file as the same
    // float values, not merely close ones.
    EXPECT_EQ (processor->getTrackMarkers (0), (std::vector<float> { 0.2f, 0.6f }));
    EXPECT_TRUE (boxes.empty());
}

TEST_F (EditorCallbacksTest, BadSequenceFilesAreRefusedWithTheirMessageAndChangeNothing)
{
    processor->setTrackMarkers (0, { 0.3f });
    const auto junk = file ("junk.xml");
    ASSERT_TRUE (junk.replaceWithText ("not a document"));
    const auto old = file ("old.xml");
    // The 0.7 here is a valid marker, so a reader that skipped the checks on the document would
    // put it in place of the 0.3.
    ASSERT_TRUE (old.replaceWithText ("<VESMAR_SEQUENCE version=\"0\" grid=\"\" markers=\"0.7\"/>"));
    const auto badMarker = file ("marker.xml");
    // One marker with a stray letter makes the whole file refused; reading it as 0.5 would replace
    // the track's markers.
    ASSERT_TRUE (badMarker.replaceWithText ("<vesmar_sequence version=\"1\" grid=\"\" markers=\"0.5x\"/>"));

    editor->onSequenceFileChosen (junk, false);
    editor->onSequenceFileChosen (old, false);
    editor->onSequenceFileChosen (badMarker, false);
    editor->onSequenceFileChosen (juce::File(), false);
    // Four calls but three boxes: the empty file counts as a cancelled chooser and is passed over
    // silently.
    ASSERT_EQ (boxes.size(), 3u);
    EXPECT_EQ (boxes[0].title, "Sequence");
    EXPECT_EQ (boxes[0].message, "Could not read \"junk.xml\".");
    EXPECT_EQ (boxes[1].message, "\"old.xml\" is not a Vesmar sequence. Nothing was changed.");
    EXPECT_EQ (boxes[2].message, "\"marker.xml\" is not a Vesmar sequence. Nothing was changed.");
    EXPECT_EQ (processor->getTrackMarkers (0), (std::vector<float> { 0.3f }));
}

TEST_F (EditorCallbacksTest, AFailedSequenceSaveKeepsTheOldFileAndSaysSo)
{
    const auto target = longNamedFile (".xml", "an earlier sequence");
    filesBefore = target.getParentDirectory().getNumberOfChildFiles (juce::File::findFiles, "*");
    {
        const vesmar::test::ScopedFileSizeLimit diskFull (128); // the document needs more
        ASSERT_TRUE (diskFull.isActive());
        editor->onSequenceFileChosen (target, true);
    }
    expectOnlyTheEarlierFile (target, "an earlier sequence");
    ASSERT_EQ (boxes.size(), 1u);
    EXPECT_EQ (boxes[0].title, "Sequence");
    // This message gives the file name with its extension, while the preset message leaves it out.
    EXPECT_EQ (boxes[0].message, "Could not write \"" + target.getFileName() + "\". Nothing was saved.");
}

// A saved state whose sample is no longer at its path: after the restore one
// box names the file, once, whether the state is restored before the editor
// exists (the app's start) or loaded from the editor; nothing else changes.
TEST_F (EditorCallbacksTest, ASampleNoLongerAtItsPathIsNamedOnceAfterTheRestore)
{
    // Track 1's sample stays in place throughout, to show that one missing file doesn't disturb
    // the other tracks.
    ASSERT_TRUE (processor->loadSample (writeWav ("kept.wav"), 0));
    editor->selectTrack (1);
    const auto gone = writeWav ("gone.wav");
    editor->onLoadSampleChosen (gone);
    editor->selectTrack (0);
    juce::MemoryBlock state;
    // The state is taken twice, in memory for the start of the app and as a file for loading from
    // the editor. Both are made while gone.wav still exists, so they name it as a normal sample.
    processor->getStateInformation (state);
    const auto stateFile = file ("session.state");
    ASSERT_TRUE (granular::state::writeStateFile (*processor, stateFile));
    ASSERT_TRUE (gone.deleteFile());

    // The app's start: the wrapper restores the state, then makes the editor.
    editor.reset();
    processor = std::make_unique<GranularSynthAudioProcessor>();
    // No editor exists at this point, so the news of the missing file has to be kept until one is
    // there to show it.
    processor->setStateInformation (state.getData(), (int) state.getSize());
    editor = std::make_unique<GranularSynthAudioProcessorEditor> (*processor);
    // Several ticks, so a message repeated on each timer call would show as more than one box.
    for (int tick = 0; tick < 3; ++tick)
        editor->timerCallback();
    ASSERT_EQ (boxes.size(), 1u);
    EXPECT_EQ (boxes[0].title, "Saved state");
    EXPECT_EQ (boxes[0].message, "Track 2: the sample \"" + gone.getFullPathName()
                                     + "\" was not found.\n\nThe track plays no sample; the saved state still names "
                                       "the file.");
    EXPECT_EQ (processor->trackSampleNames[0], "kept.wav");
    // The name is empty because nothing is loaded, while the path is kept.
    EXPECT_EQ (processor->trackSampleNames[1], "");
    EXPECT_EQ (processor->trackSamplePaths[1], gone.getFullPathName()) << "the next save still points at it";

    // Loaded again from the editor: one more box.
    boxes.clear();
    editor->onStateFileChosen (stateFile);
    editor->timerCallback();
    editor->timerCallback();
    ASSERT_EQ (boxes.size(), 1u);
    EXPECT_TRUE (boxes[0].message.contains (gone.getFullPathName()));

    // With every file in place nothing is said.
    boxes.clear();
    // Writing the tone again puts a file back at the path the saved state names, so this restore
    // finds both samples.
    ASSERT_TRUE (processor->loadSample (writeWav ("gone.wav"), 1));
    processor->setStateInformation (state.getData(), (int) state.getSize());
    editor->timerCallback();
    EXPECT_TRUE (boxes.empty());
}
} // namespace
