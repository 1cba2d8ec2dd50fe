/*
 * Drives a WaveformDisplay by direct calls: a test sends it mouse or file-drag events, or changes
 * a parameter or feed, and calls tick() to make it look again. Parameter edits travel through the
 * processor's value tree and are read back from there, while markers, pattern, onsets and sample
 * data belong to the fixture or the test and reach the display through callbacks. Repaint tests
 * install a RepaintAreas and read which rectangles a tick invalidated; paint tests render into
 * images and compare pixels. Order matters in the repaint tests: the display is ticked until it
 * settles, the recorded areas are cleared, and then the change under test is made.
 */
#include "panels/PanelTestSupport.h"

#include "displays/WaveformDisplay.h"
#include "editor/PanelFeeds.h"
#include "engine/ParameterMirror.h"

#include <cmath>

using namespace granular;
using namespace vesmar::test;

namespace
{
// Owns what the callbacks of make() read and write, so a display must not outlive its fixture. The
// getters return the current member on each call, which lets a test assign markers, pattern or
// onsetList directly and have the display meet the new value at its next query.
struct WaveformDisplayTest : PanelTest
{
    std::vector<float> markers;
    TrackPattern pattern {};
    int patternStores = 0;
    std::vector<float> onsetList;
    // One mono second at the 48000 Hz that the painting tests report. JUCE leaves the contents of
    // a new AudioBuffer undefined, so a test that shows this buffer calls fillSample() first.
    juce::AudioBuffer<float> sample { 1, 48000 };

    // The sample buffer, sample rate, playhead and grain feeds are left unset here, so a plain
    // display has nothing loaded or playing, and a test assigns the ones it needs before its next
    // tick(). At the default width of 400 px a normalised value v sits at x = 400 * v, which the
    // mouse coordinates below rely on.
    std::unique_ptr<WaveformDisplay> make (int track = 0, int width = 400, int height = 120)
    {
        auto d = std::make_unique<WaveformDisplay> (processor->getValueTreeState(), track);
        // What the editor routes to the processor; the sample, grains and
        // stores stay the test's own.
        const auto editorFeeds = feeds::waveformDisplay (*processor);
        d->feeds.engineValue = editorFeeds.engineValue;
        d->feeds.trackParameterValue = editorFeeds.trackParameterValue;
        d->feeds.postPositionJump = editorFeeds.postPositionJump;
        d->feeds.resetLiveInput = editorFeeds.resetLiveInput;
        d->feeds.syncDivisionBeats = editorFeeds.syncDivisionBeats;
        d->feeds.inputChannels = editorFeeds.inputChannels;
        d->feeds.deviceSampleRate = editorFeeds.deviceSampleRate;
        // The track argument is ignored in these callbacks: the one marker list and the one
        // pattern serve whichever track the display was made for.
        d->edits.getTrackMarkers = [this] (int) { return markers; };
        d->edits.setTrackMarkers = [this] (int, std::vector<float> m) { markers = std::move (m); };
        d->edits.getTrackPattern = [this] (int) { return pattern; };
        // Counting the stores lets a test prove that a refused edit wrote nothing, which comparing
        // patterns alone would miss if an equal pattern were stored again.
        d->edits.setTrackPattern = [this] (int, const TrackPattern& p)
        {
            pattern = p;
            ++patternStores;
        };
        d->edits.getSampleHitPositions = [this] (int, float, float) { return onsetList; };
        d->feeds.onsetPositions = [this] (int) { return onsetList; };
        d->setSize (width, height);
        return d;
    }

    // A sine under a ramp that restarts every 4800 samples, giving ten swells that near 0.8. At
    // 400 px a column covers 120 samples, so one swell is 40 px wide and neighbouring columns
    // differ, which makes a misplaced repaint visible in the pixel comparisons.
    void fillSample()
    {
        for (int i = 0; i < sample.getNumSamples(); ++i)
            sample.setSample (0, i, 0.8f * std::sin ((float) i * 0.01f) * (float) (i % 4800) / 4800.0f);
    }
};

TEST (WaveformTimeText, MinutesSecondsAndTenths)
{
    EXPECT_EQ (WaveformDisplay::timeText (75.3), "01:15.3");
    EXPECT_EQ (WaveformDisplay::timeText (0.0), "00:00.0");
    // Negative and NaN times have no sensible text and read as zero.
    EXPECT_EQ (WaveformDisplay::timeText (-4.0), "00:00.0");
    EXPECT_EQ (WaveformDisplay::timeText (std::nan ("")), "00:00.0");
    // 5.25 is exact in binary, so the expected 5.2 rules out rounding half up to 5.3.
    EXPECT_EQ (WaveformDisplay::timeText (5.25), "00:05.2");
    EXPECT_EQ (WaveformDisplay::timeText (600.0), "10:00.0");
}

TEST (WaveformFiles, ExtensionsIgnoreCase)
{
    EXPECT_TRUE (WaveformDisplay::isLoadableAudioFile ("/x/A.WAV"));
    EXPECT_TRUE (WaveformDisplay::isLoadableAudioFile ("/x/b.Aiff"));
    EXPECT_TRUE (WaveformDisplay::isLoadableAudioFile ("/x/c.ogg"));
    // The whole extension has to match: "wave" merely begins with a known one, and in "a.wav.txt"
    // only the last suffix counts.
    EXPECT_FALSE (WaveformDisplay::isLoadableAudioFile ("/x/a.wave"));
    EXPECT_FALSE (WaveformDisplay::isLoadableAudioFile ("/x/a.wav.txt"));
}

// Drag kinds as the checks below show them: 0 is no drag, 1 sets the position, 2 moves regionStart
// and 3 moves regionEnd.
TEST_F (WaveformDisplayTest, EightPixelsFromAnEdgeGrabsItNinePixelsSetsThePosition)
{
    auto d = make();
    setPlain ("regionStart", 0.25f); // x = 100
    setPlain ("regionEnd", 0.75f); // x = 300
    GestureCounter start (param ("regionStart"));
    GestureCounter position (param ("position"));

    // The press alone moves the edge to the pointer, without any drag: 108 / 400 = 0.27. The
    // gesture begins here and stays open until mouseUp, so begins and ends are checked on either
    // side of the release.
    d->mouseDown (mouseAt (*d, { 108.0f, 60.0f }));
    EXPECT_EQ (d->getDragKind(), 2);
    EXPECT_EQ (start.begins, 1);
    EXPECT_NEAR (raw ("regionStart"), 108.0f / 400.0f, 1.0e-3f);
    d->mouseUp (mouseAt (*d, { 108.0f, 60.0f }));
    EXPECT_EQ (start.ends, 1);
    EXPECT_EQ (d->getDragKind(), 0);

    // The first press left the edge at x = 108, one pixel from the next press at 109. Putting it
    // back at x = 100 makes the distance 9 px, just past the reach of the grab.
    setPlain ("regionStart", 0.25f);
    d->mouseDown (mouseAt (*d, { 109.0f, 60.0f }));
    EXPECT_EQ (d->getDragKind(), 1);
    EXPECT_EQ (position.begins, 1);
    EXPECT_NEAR (raw ("position"), 109.0f / 400.0f, 1.0e-3f);
    EXPECT_NEAR (raw ("regionStart"), 0.25f, 1.0e-4f);
    d->mouseUp (mouseAt (*d, { 109.0f, 60.0f }));

    // The upper edge, 8 px inside it.
    d->mouseDown (mouseAt (*d, { 292.0f, 60.0f }));
    EXPECT_EQ (d->getDragKind(), 3);
    d->mouseUp (mouseAt (*d, { 292.0f, 60.0f }));
}

// With start above end, the left edge on screen belongs to regionEnd. The drag kind follows the
// parameter and not the side, so a press at x = 100 gives 3.
TEST_F (WaveformDisplayTest, InvertedRegionLeftEdgeIsTheEndAndNeverCrosses)
{
    auto d = make();
    setPlain ("regionStart", 0.75f);
    setPlain ("regionEnd", 0.25f);
    GestureCounter end (param ("regionEnd"));
    d->mouseDown (mouseAt (*d, { 100.0f, 60.0f }));
    EXPECT_EQ (d->getDragKind(), 3);
    // x = 390 asks for 0.975, beyond regionStart at 0.75. The dragged edge stops 0.005 short of
    // the other one, at 0.745, and the edge that is not held keeps its value.
    d->mouseDrag (mouseAt (*d, { 390.0f, 60.0f }, true));
    EXPECT_NEAR (raw ("regionEnd"), 0.745f, 1.0e-3f);
    EXPECT_NEAR (raw ("regionStart"), 0.75f, 1.0e-4f);
    d->mouseUp (mouseAt (*d, { 390.0f, 60.0f }));
    EXPECT_EQ (end.begins, 1);
    EXPECT_EQ (end.ends, 1);
}

TEST_F (WaveformDisplayTest, PositionDragIsOneGestureAndPostsTheLatestJump)
{
    auto d = make();
    // A full region puts its edges at x = 0 and x = 400, more than 8 px from the presses used
    // here, so the press at 40 sets the position instead of grabbing an edge.
    setPlain ("regionStart", 0.0f);
    setPlain ("regionEnd", 1.0f);
    GestureCounter position (param ("position"));
    auto& mailbox = processor->getPositionJumpMailbox (0);
    // The counter is compared with its value before the drag, so the check does not depend on what
    // was posted while the display was being set up.
    const int before = mailbox.sequence.load();

    d->mouseDown (mouseAt (*d, { 40.0f, 60.0f }));
    for (float x : { 60.0f, 80.0f, 100.0f })
        d->mouseDrag (mouseAt (*d, { x, 60.0f }, true));
    d->mouseUp (mouseAt (*d, { 100.0f, 60.0f }));
    EXPECT_EQ (position.begins, 1);
    EXPECT_EQ (position.ends, 1);
    // One change for the press and one for each of the three moves, all inside a single begin and
    // end pair, so a host sees one continuous edit.
    EXPECT_GE (position.changes, 4);

    // Each step posts a complete record; only the latest stands.
    EXPECT_EQ (mailbox.sequence.load(), before + 8);
    // Each post raises the sequence by two, so one press and three moves add 8. An even value
    // means that no record is half written; the last x, 100 of 400, leaves 0.25 in the mailbox.
    EXPECT_EQ (mailbox.sequence.load() % 2, 0);
    EXPECT_NEAR (mailbox.position.load(), 0.25f, 1.0e-3f);
}

// Nothing reads the mailbox between the two clicks, so the second record (320 / 400 = 0.8)
// replaces the first (0.1) instead of queueing behind it.
TEST_F (WaveformDisplayTest, TwoClicksBetweenBlocksOnlyTheSecondIsTaken)
{
    auto d = make();
    setPlain ("regionStart", 0.0f);
    setPlain ("regionEnd", 1.0f);
    auto& mailbox = processor->getPositionJumpMailbox (0);
    d->mouseDown (mouseAt (*d, { 40.0f, 60.0f }));
    d->mouseUp (mouseAt (*d, { 40.0f, 60.0f }));
    d->mouseDown (mouseAt (*d, { 320.0f, 60.0f }));
    d->mouseUp (mouseAt (*d, { 320.0f, 60.0f }));
    EXPECT_EQ (mailbox.sequence.load() % 2, 0);
    EXPECT_NEAR (mailbox.position.load(), 0.8f, 1.0e-3f);
    // The record carries the parameter generation of its track, which has to equal the processor's
    // current one after the last post.
    EXPECT_EQ (mailbox.generation.load(), processor->parameterGenerations[0].load());
}

// A press on a display that is not the current track reaches onClick and goes no further: no drag
// starts and the position keeps its exact value.
TEST_F (WaveformDisplayTest, OtherDisplaysOnlyAskToBeSelected)
{
    auto d = make (2);
    EXPECT_FALSE (d->isCurrentTrack());
    int clicks = 0;
    d->onClick = [&] (const juce::MouseEvent&) { ++clicks; };
    const float before = raw ("position");
    d->mouseDown (mouseAt (*d, { 200.0f, 60.0f }));
    EXPECT_EQ (clicks, 1);
    EXPECT_EQ (d->getDragKind(), 0);
    EXPECT_EQ (raw ("position"), before);
}

// Pattern row i belongs to marker i, so an insertion has to move the rows behind it. The press at
// 200 / 400 = 0.5 lands between 0.25 and 0.75 as marker 1: row 0 keeps 3, the new row 1 is empty,
// and the 5 moves from row 1 to row 2.
TEST_F (WaveformDisplayTest, AltClickAddsAMarkerAndShiftsPatternRows)
{
    auto d = make();
    markers = { 0.25f, 0.75f };
    pattern.hitLength[0][0] = 3;
    pattern.hitLength[1][0] = 5;
    const auto alt = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::altModifier);
    d->mouseDown (mouseAt (*d, { 200.0f, 60.0f }, false, alt));
    // Adding a marker is finished with the press; it does not start dragging the new one.
    EXPECT_EQ (d->getDragKind(), 0);
    ASSERT_EQ (markers.size(), 3u);
    EXPECT_FLOAT_EQ (markers[1], 0.5f);
    EXPECT_EQ (pattern.hitLength[0][0], 3);
    EXPECT_EQ (pattern.hitLength[1][0], 0);
    EXPECT_EQ (pattern.hitLength[2][0], 5);
    d->mouseUp (mouseAt (*d, { 200.0f, 60.0f }));

    // Alt+Shift snaps to the nearest onset.
    onsetList = { 0.1f, 0.6f };
    const auto altShift = juce::ModifierKeys (alt.getRawFlags() | juce::ModifierKeys::shiftModifier);
    // x = 230 stands for 0.575, which is 0.025 from the onset at 0.6 and 0.475 from the one at
    // 0.1. The marker is stored at 0.6 exactly and sorted in as index 2, after 0.25 and 0.5.
    d->mouseDown (mouseAt (*d, { 230.0f, 60.0f }, false, altShift));
    ASSERT_EQ (markers.size(), 4u);
    EXPECT_FLOAT_EQ (markers[2], 0.6f);

    // Sixteen markers: nothing changes.
    markers.clear();
    for (int i = 0; i < 16; ++i)
        markers.push_back ((float) i / 16.0f);
    // A full list refuses the press at 0.975 altogether. The store count shows that the pattern
    // was not written either, so no row is shifted for a marker that was not added.
    const int stores = patternStores;
    d->mouseDown (mouseAt (*d, { 390.0f, 60.0f }, false, alt));
    EXPECT_EQ (markers.size(), 16u);
    EXPECT_EQ (patternStores, stores);
}

// A marker keeps its pattern row while it changes its place in the sorted list, so both the list
// and the rows are reordered during the drag, not at the release.
TEST_F (WaveformDisplayTest, DraggingAMarkerCarriesItsRowAndDoubleClickRemovesIt)
{
    auto d = make();
    markers = { 0.25f, 0.5f, 0.75f };
    pattern.hitLength[0][0] = 1;
    pattern.hitLength[1][0] = 2;
    pattern.hitLength[2][0] = 3;
    d->mouseDown (mouseAt (*d, { 100.0f, 60.0f }));
    EXPECT_EQ (d->getDragKind(), 5);
    // 380 / 400 = 0.95 passes the markers at 0.5 and 0.75, so the held marker goes from index 0 to
    // 2. Its row goes with it and the other two move up: 1, 2, 3 becomes 2, 3, 1.
    d->mouseDrag (mouseAt (*d, { 380.0f, 60.0f }, true));
    EXPECT_EQ (d->getDraggedMarker(), 2);
    EXPECT_FLOAT_EQ (markers[2], 0.95f);
    EXPECT_EQ (pattern.hitLength[0][0], 2);
    EXPECT_EQ (pattern.hitLength[1][0], 3);
    EXPECT_EQ (pattern.hitLength[2][0], 1);
    // Dropped on a neighbour's exact position while moving left: before it.
    d->mouseDrag (mouseAt (*d, { 100.0f, 60.0f }, true));
    // The other two markers stand at 0.5 and 0.75. Coming from 0.25, the held one reaches exactly
    // 0.5 and is reported as index 1, so equal positions still give it a definite place and a
    // definite row.
    d->mouseDrag (mouseAt (*d, { 200.0f, 60.0f }, true));
    EXPECT_EQ (d->getDraggedMarker(), 1);
    d->mouseUp (mouseAt (*d, { 200.0f, 60.0f }));
    EXPECT_EQ (d->getDraggedMarker(), -1);

    const auto before = markers;
    // Two markers share 0.5 at this point and the double click removes just one of them. The rows
    // close up behind it, which leaves row 2 empty.
    d->mouseDoubleClick (mouseAt (*d, { 200.0f, 60.0f }));
    ASSERT_EQ (markers.size(), 2u);
    EXPECT_EQ (pattern.hitLength[2][0], 0);
}

TEST_F (WaveformDisplayTest, DropHandsOnTheFirstLoadableExistingFile)
{
    auto d = make (1); // works on displays that are not current too
    const auto wave = root.getChildFile ("A.WAV");
    const auto second = root.getChildFile ("b.wav");
    // The text "x" is no audio, so this step checks the name and the existence of a file, not its
    // contents. notes.txt and a.wave are not created, and fail on their extensions as well.
    ASSERT_TRUE (wave.replaceWithText ("x"));
    ASSERT_TRUE (second.replaceWithText ("x"));
    juce::StringArray loaded;
    d->onFileDropped = [&] (const juce::String& path) { loaded.add (path); };

    const juce::StringArray files { root.getChildFile ("notes.txt").getFullPathName(),
                                    root.getChildFile ("a.wave").getFullPathName(), wave.getFullPathName(),
                                    second.getFullPathName() };
    EXPECT_TRUE (d->isInterestedInFileDrag (files));
    d->fileDragEnter (files, 10, 10);
    EXPECT_TRUE (d->isDragHovering());
    // The drop ends the hover state by itself, without a fileDragExit call, and hands on one path
    // even though b.wav would qualify too.
    d->filesDropped (files, 10, 10);
    EXPECT_FALSE (d->isDragHovering());
    ASSERT_EQ (loaded.size(), 1);
    EXPECT_EQ (loaded[0], wave.getFullPathName());

    // No sample file, a missing one or a relative path: nothing is loaded.
    loaded.clear();
    // Each entry fails for its own reason: a wrong extension, a path that is not absolute, and a
    // loadable name with no file behind it.
    d->filesDropped ({ "notes.txt", "relative.wav", root.getChildFile ("gone.flac").getFullPathName() }, 0, 0);
    EXPECT_TRUE (loaded.isEmpty());
    EXPECT_FALSE (d->isInterestedInFileDrag ({ "/a/b.wave" }));
}

// There are two slots, and a message is known by its title. The last argument holds a message
// until it is released; otherwise it runs out after a number of ticks.
TEST_F (WaveformDisplayTest, FlashMessagesPickSlotsAndFade)
{
    auto d = make();
    d->showFlashMessage ("A", "Gain", "1 dB", true);
    d->showFlashMessage ("B", "Pan", "L", false);
    EXPECT_EQ (d->getFlashMessage (0).title, "A");
    EXPECT_EQ (d->getFlashMessage (1).title, "B");
    d->tick();
    // Slot 1 has less time left: a third title replaces it.
    d->showFlashMessage ("C", "Size", "10 ms", false);
    EXPECT_EQ (d->getFlashMessage (1).title, "C");
    // A title that is already showing is updated in its own slot, so a knob that sends many values
    // does not push the other message out.
    d->showFlashMessage ("A", "Gain", "2 dB", true);
    EXPECT_EQ (d->getFlashMessage (0).line2, "2 dB");

    d->releaseFlashMessage ("A");
    // Release starts a count of 1200 ticks: after 1199 the message still stands, and the next tick
    // clears it.
    for (int i = 0; i < 1199; ++i)
        d->tick();
    EXPECT_EQ (d->getFlashMessage (0).title, "A");
    d->tick();
    EXPECT_TRUE (d->getFlashMessage (0).title.isEmpty());

    d->showFlashMessage ("H", "x", "y", true);
    // 1500 ticks exceed the 1200 after which the released message went, so H stays because it is
    // held. Losing the current track clears even a held message.
    for (int i = 0; i < 1500; ++i)
        d->tick();
    EXPECT_EQ (d->getFlashMessage (0).title, "H");
    d->setIsCurrentTrack (false);
    EXPECT_TRUE (d->getFlashMessage (0).title.isEmpty());
}

// Each half of the buffer has its signal in a different channel. Column 0 finds its peak in
// channel 0 and column 399 in channel 1, so the maximum has to be taken over both channels.
TEST_F (WaveformDisplayTest, OverviewIsOneMinMaxPairPerColumnIncludingZero)
{
    auto d = make();
    juce::AudioBuffer<float> positive (2, 1000);
    positive.clear();
    for (int i = 0; i < 1000; ++i)
        positive.setSample (i < 500 ? 0 : 1, i, 0.5f);
    d->feeds.getTrackSampleBuffer = [&] (int) { return &positive; };
    d->tick();
    // One pair for each pixel of the 400 px width, here 2.5 samples a column. The first of a pair
    // is the minimum and the second the maximum.
    ASSERT_EQ (d->getOverview().size(), 400u);
    EXPECT_FLOAT_EQ (d->getOverview()[0].first, 0.0f);
    EXPECT_FLOAT_EQ (d->getOverview()[0].second, 0.5f);
    EXPECT_FLOAT_EQ (d->getOverview()[399].second, 0.5f);

    // A null buffer means that no sample is loaded. The overview is emptied, so the columns of the
    // former sample are not drawn again.
    d->feeds.getTrackSampleBuffer = [] (int) { return nullptr; };
    d->tick();
    EXPECT_TRUE (d->getOverview().empty());
}

TEST_F (WaveformDisplayTest, IdleDisplayRepaintsOnlyWhatMoves)
{
    auto d = make();
    auto& repaints = countRepaints (*d);
    d->tick(); // the first tick paints (values not read yet)
    EXPECT_EQ (repaints.count, 1);
    repaints.count = 0;
    // Nothing changed: no periodic whole repaint either.
    for (int i = 0; i < 90; ++i)
        d->tick();
    EXPECT_EQ (repaints.count, 0);

    // A moving playhead repaints every tick.
    double playhead = 0.1;
    // The value moves on with each call, so a tick cannot read the same playhead as the one before
    // it. Exactly ten repaints also means that a tick asks once and not several times.
    d->feeds.getModulatedPlayhead = [&] (int) { return playhead += 0.001; };
    repaints.count = 0;
    for (int i = 0; i < 10; ++i)
        d->tick();
    EXPECT_EQ (repaints.count, 10);
}

// Remembers the areas a visible component asked to repaint.
struct RepaintAreas : juce::CachedComponentImage
{
    explicit RepaintAreas (juce::Component& c)
        : owner (c)
    {
    }
    // Left empty because the tests draw through paintEntireComponent or not at all, and that call
    // does not pass through the cached image.
    void paint (juce::Graphics&) override {}
    // A whole repaint is recorded as the local bounds, so a test recognises it by comparing
    // getBounds() with getLocalBounds(). Returning false tells JUCE that the request is dealt with
    // and need not go on to a parent or window.
    bool invalidateAll() override
    {
        areas.add (owner.getLocalBounds());
        return false;
    }
    bool invalidate (const juce::Rectangle<int>& r) override
    {
        areas.add (r);
        return false;
    }
    void releaseResources() override {}
    juce::Component& owner;
    // A RectangleList keeps its rectangles from overlapping, so a request inside an area already
    // recorded adds nothing to the count. Tests clear it before the tick they want to measure.
    juce::RectangleList<int> areas;
};

TEST_F (WaveformDisplayTest, PlayingRepaintsOnlyTheMovingColumnsAndTheWholeWhenAnythingElseChanges)
{
    auto d = make();
    d->setVisible (true);
    auto* areas = new RepaintAreas (*d);
    d->setCachedComponentImage (areas);
    double playhead = 0.25;
    float grain = 0.5f;
    d->feeds.getModulatedPlayhead = [&] (int) { return playhead; };
    d->feeds.pendingGrains = [] (int) { return 1; };
    d->feeds.readGrainVisuals = [&] (int, core::GrainVisualInfo* out, int)
    {
        out[0].readPosition = grain;
        out[0].windowPhase = 0.5f;
        return 1;
    };
    d->tick();
    // The first ticks paint the whole display because nothing has been read yet. They are
    // discarded with the clear below, so what follows shows the effect of one change alone.
    d->tick();
    areas->areas.clear();

    // The playhead moves from x 100 to 104 and the grain from 200 to 201:
    // one strip over both and the band around the playhead, from the plot's
    // top to its bottom, short of the display's width.
    playhead = 0.26;
    grain = 0.5025f;
    d->tick();
    const auto strip = areas->areas.getBounds();
    EXPECT_EQ (areas->areas.getNumRectangles(), 1);
    // The margins cover both the old and the new place of each line, or a trace of the former
    // frame would stay on screen. In height the strip leaves out 14 px at the top and 14 px at the
    // bottom, where texts are drawn.
    EXPECT_LE (strip.getX(), 98);
    EXPECT_GE (strip.getRight(), 203);
    EXPECT_LT (strip.getWidth(), 300);
    EXPECT_EQ (strip.getY(), 14);
    EXPECT_EQ (strip.getBottom(), 106);

    // A new CPU figure alone: its own span of the status row (the third of
    // four over the row's 376 px, with a few pixels of margin).
    areas->areas.clear();
    d->setCpuText ("CPU 12%", false);
    d->tick();
    ASSERT_EQ (areas->areas.getNumRectangles(), 2);
    // The row starts 12 px in and a quarter of 376 is 94, so the third span begins at 12 + 2 * 94
    // = 200. With 3 px of margin on each side it runs from 197 to 297, which is the 100 px asked
    // for here.
    EXPECT_TRUE (areas->areas.containsRectangle ({ 197, 106, 100, 14 }));
    EXPECT_FALSE (areas->areas.intersectsRectangle ({ 0, 106, 190, 14 }));

    // A region edge moved: the whole display.
    areas->areas.clear();
    playhead = 0.27;
    // The region shades large parts of the plot, so a strip around the playhead would not cover
    // the change, even though the playhead moves in the same tick.
    setPlain ("regionEnd", 0.5f);
    d->tick();
    EXPECT_EQ (areas->areas.getBounds(), d->getLocalBounds());

    // Still playing: the 30th tick after a whole repaint is a whole one.
    int whole = 0;
    for (int i = 0; i < 30; ++i)
    {
        // Clearing inside the loop measures each tick on its own. Without it the strips would add
        // up and a later tick could pass for a whole repaint.
        areas->areas.clear();
        playhead += 0.001;
        d->tick();
        whole += areas->areas.getBounds() == d->getLocalBounds() ? 1 : 0;
    }
    EXPECT_EQ (whole, 1);
    d->setCachedComponentImage (nullptr);
}

// A new CPU or block-time figure repaints only its own span of the status
// row, at any pixel scale, and the window then looks exactly as it does when
// the whole display is painted afresh with the same figures.
TEST_F (WaveformDisplayTest, ANewFigureRepaintsItsOwnSpanAndLooksAsAWholePaint)
{
    fillSample();
    struct Case
    {
        float scale;
        const char* cpu;
        bool cpuWarning;
        const char* block;
        bool blockWarning;
    };
    // From the starting texts "CPU 2.0%" and "BLK 0.10/5.33ms", the first case changes the CPU
    // figure alone, the second the block time alone, and the last two change both. The fractional
    // scales make the edges of a span fall between device pixels.
    const std::vector<Case> cases {
        { 1.0f, "CPU 97.5%", true, "BLK 0.10/5.33ms", false },
        { 1.0f, "CPU 2.0%", false, "BLK 6.02/5.33ms !", true },
        { 1.5f, "CPU 13.1%", false, "BLK 0.35/5.33ms", false },
        { 1.25f, "CPU 97.5%", true, "BLK 6.02/5.33ms !", true },
    };
    // Builds the display that is updated later and the fresh one it is compared with along the
    // same path, so the figures are the one difference between them.
    auto prepare = [this] (const char* cpu, bool cpuWarning, const char* block, bool blockWarning)
    {
        auto d = make (0, 400, 120);
        d->setVisible (true);
        d->setIsCurrentTrack (true);
        d->feeds.getTrackSampleBuffer = [this] (int) { return &sample; };
        d->feeds.sampleRate = [] (int) { return 48000.0; };
        d->setCpuText (cpu, cpuWarning);
        d->setBlockTimeText (block, blockWarning);
        d->tick();
        return d;
    };
    // Paints the display into the image at the scale, within the area (in
    // the display's pixels) after clearing it, as the window's peer does.
    auto paintInto = [] (juce::Image& image, WaveformDisplay& d, float scale, juce::Rectangle<int> area)
    {
        // Rounding outwards keeps edges that fall inside a device pixel: at 1.25 the status row
        // starts at 106 * 1.25 = 132.5, so device row 132 is cleared and painted again as a whole.
        // The clip is set before the scale is added because this rectangle is already in device
        // pixels.
        const auto device = (area.toFloat() * scale).getSmallestIntegerContainer();
        image.clear (device);
        juce::Graphics g (image);
        g.reduceClipRegion (device);
        g.addTransform (juce::AffineTransform::scale (scale));
        d.paintEntireComponent (g, false);
    };
    for (const auto& c : cases)
    {
        const auto name = juce::String (c.scale) + " " + c.cpu + " " + c.block;
        auto d = prepare ("CPU 2.0%", false, "BLK 0.10/5.33ms", false);
        auto* areas = new RepaintAreas (*d);
        d->setCachedComponentImage (areas);
        d->tick();
        // Rounded up so that the last partial pixel has room; 400 x 120 at 1.25 gives 500 x 150.
        const int w = (int) std::ceil (400.0f * c.scale), h = (int) std::ceil (120.0f * c.scale);
        juce::Image shown (juce::Image::ARGB, w, h, true);
        paintInto (shown, *d, c.scale, d->getLocalBounds());

        areas->areas.clear();
        d->setCpuText (c.cpu, c.cpuWarning);
        d->setBlockTimeText (c.block, c.blockWarning);
        d->tick();
        const auto area = areas->areas.getBounds();
        EXPECT_EQ (area.getY(), 106) << name;
        EXPECT_EQ (area.getBottom(), 120) << name;
        // The source and rate texts keep their pixels.
        EXPECT_GT (area.getX(), 190) << name;
        // Only the recorded rectangles are painted into the old picture. A pixel that changed
        // outside them keeps its old colour and is counted as differing below.
        for (const auto& r : areas->areas)
            paintInto (shown, *d, c.scale, r);

        auto fresh = prepare (c.cpu, c.cpuWarning, c.block, c.blockWarning);
        juce::Image whole (juce::Image::ARGB, w, h, true);
        paintInto (whole, *fresh, c.scale, fresh->getLocalBounds());
        int differing = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                differing += shown.getPixelAt (x, y) == whole.getPixelAt (x, y) ? 0 : 1;
        EXPECT_EQ (differing, 0) << name;
        d->setCachedComponentImage (nullptr);
    }
}

// While playing, a frame that changes only what the headers or the overlap
// pill say (a sample's name, the grain size, the grain cap) repaints the whole
// display at once, not at the next catch-up.
TEST_F (WaveformDisplayTest, PlayingRepaintsTheWholeWhenAHeaderOrThePillChanges)
{
    struct Case
    {
        const char* what;
        std::function<void()> change;
    };
    // Captured by reference in the cases and in the feed, so an assignment in change() is what the
    // display reads at its next tick.
    juce::String name ("tone.wav");
    const std::vector<Case> cases {
        { "sample name", [&] { name = "other.wav"; } },
        { "grain size", [&] { setPlain ("grainSizeMs", 400.0f); } },
        { "grain cap", [&] { setPlain ("maxGrains", 1.0f); } },
    };
    // The processor lives through all cases, so an earlier case's settings stay in force. Each
    // case makes a new display, which takes those values as its starting point.
    for (const auto& c : cases)
    {
        auto d = make();
        d->setVisible (true);
        auto* areas = new RepaintAreas (*d);
        d->setCachedComponentImage (areas);
        double playhead = 0.25;
        d->feeds.getModulatedPlayhead = [&] (int) { return playhead; };
        d->feeds.pendingGrains = [] (int) { return 1; };
        d->edits.trackSampleName = [&] (int) { return name; };
        d->tick();
        d->tick();
        areas->areas.clear();
        playhead = 0.26;
        d->tick();
        // The control step: a playhead that moves alone must not repaint everything. Otherwise the
        // check after c.change() would pass whatever that change did.
        EXPECT_NE (areas->areas.getBounds(), d->getLocalBounds()) << c.what;

        areas->areas.clear();
        playhead = 0.27;
        c.change();
        d->tick();
        EXPECT_EQ (areas->areas.getBounds(), d->getLocalBounds()) << c.what;
        d->setCachedComponentImage (nullptr);
    }
}

// A still display (nothing loaded or playing) is not repainted every 30th
// tick; a change to how it looks that no watched value covers (here a marker
// added from elsewhere) still shows within 30 ticks.
TEST_F (WaveformDisplayTest, StillDisplayRepaintsOnlyWhenItsLookChanged)
{
    auto d = make();
    d->setVisible (true);
    auto* areas = new RepaintAreas (*d);
    d->setCachedComponentImage (areas);
    // Hides the fixture's member of the same name, and the getter is replaced to read this list.
    // Assigning it later stands for an edit that did not go through the display.
    std::vector<float> markers;
    d->edits.getTrackMarkers = [&] (int) { return markers; };
    for (int i = 0; i < 3; ++i)
        d->tick();

    areas->areas.clear();
    for (int i = 0; i < 90; ++i)
        d->tick();
    EXPECT_TRUE (areas->areas.isEmpty()) << areas->areas.getBounds().toString();

    markers = { 0.5f };
    int whole = 0;
    for (int i = 0; i < 30; ++i)
    {
        areas->areas.clear();
        d->tick();
        whole += areas->areas.getBounds() == d->getLocalBounds() ? 1 : 0;
    }
    // Exactly one: the new marker shows within the period, and once it is drawn the display is
    // still again and does not repeat the repaint.
    EXPECT_EQ (whole, 1);
    d->setCachedComponentImage (nullptr);
}

// The two halves use different numbering: texts and enabled count from 0, while the results passed
// to applyMarkerMenuResult count from 1, so the entry at index 2 is result 3.
TEST_F (WaveformDisplayTest, MarkerMenuItemsAndResults)
{
    auto d = make();
    for (int i = 0; i < 40; ++i)
        onsetList.push_back ((float) i / 40.0f);
    juce::PopupMenu menu;
    d->buildSliceMarkerMenu (menu, 0.0f, 1.0f);
    juce::StringArray texts;
    std::vector<bool> enabled;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        if (! it.getItem().isSeparator)
        {
            texts.add (it.getItem().text);
            enabled.push_back (it.getItem().isEnabled);
        }
    ASSERT_EQ (texts.size(), 5);
    EXPECT_EQ (texts[2], "Markers at onsets (16 of 40)");
    EXPECT_FALSE (enabled[0]); // no sample
    EXPECT_FALSE (enabled[3]); // no markers
    EXPECT_TRUE (enabled[2]);

    // The 40 onsets are thinned to 16 by taking index k * 40 / 16, rounded down: 0, 2.5, 5 and 7.5
    // give onsets 0, 2, 5 and 7. The markers thus spread over the whole sample instead of stopping
    // at its sixteenth onset.
    d->applyMarkerMenuResult (3, 0, 0.0f, 1.0f);
    ASSERT_EQ (markers.size(), 16u);
    EXPECT_FLOAT_EQ (markers[0], 0.0f);
    EXPECT_FLOAT_EQ (markers[1], 2.0f / 40.0f);
    EXPECT_FLOAT_EQ (markers[2], 5.0f / 40.0f);
    EXPECT_FLOAT_EQ (markers[3], 7.0f / 40.0f);

    d->applyMarkerMenuResult (4, 0, 0.0f, 1.0f);
    EXPECT_TRUE (markers.empty());

    const float slice = raw ("sliceMarkers");
    d->applyMarkerMenuResult (5, 0, 0.0f, 1.0f);
    EXPECT_NE (raw ("sliceMarkers"), slice);
    // Reaching the end without a crash is the whole check for a result outside the range.
    d->applyMarkerMenuResult (42, 0, 0.0f, 1.0f); // outside 1..9: nothing
}

TEST_F (WaveformDisplayTest, DrawsHeaderRegionMarkersAndDropOverlay)
{
    fillSample();
    auto d = make (0, 480, 140);
    d->feeds.getTrackSampleBuffer = [this] (int) { return &sample; };
    d->feeds.sampleRate = [] (int) { return 48000.0; };
    d->edits.trackSampleName = [] (int) { return juce::String ("loop.wav"); };
    d->feeds.readGrainVisuals = [] (int, core::GrainVisualInfo* out, int capacity)
    {
        // The feed must not write past the capacity it is given. The twelve grains run from 0.30
        // to 0.52, all inside the region.
        const int n = juce::jmin (capacity, 12);
        for (int i = 0; i < n; ++i)
        {
            out[i].readPosition = 0.3f + 0.02f * (float) i;
            out[i].windowPhase = 0.5f;
        }
        return n;
    };
    markers = { 0.3f, 0.5f, 0.62f };
    setPlain ("regionStart", 0.2f);
    setPlain ("regionEnd", 0.8f);
    d->showFlashMessage ("Size", "Grain Size", "120 ms", true);
    d->tick();
    auto image = render (*d);
    savePng (image, "displays_waveform.png");

    // Outside the region: darkened by black at 0.45.
    const auto outside = colourAt (image, 20, 70);
    const auto inside = colourAt (image, 250, 30);
    EXPECT_LT (outside.getBrightness(), inside.getBrightness());
    // A marker line in the marker colour.
    const auto marker = colourAt (image, (int) (0.5f * 480.0f), 80);
    EXPECT_GT (marker.getBlue(), marker.getRed());

    d->fileDragEnter ({ "/x/a.wav" }, 0, 0);
    auto dropping = render (*d);
    savePng (dropping, "displays_waveform_drop.png");
    // The accent outline 2 px in.
    EXPECT_TRUE (nearColour (colourAt (dropping, 240, 2), juce::Colour (0xFFFF9A3C), 40));
}

TEST_F (WaveformDisplayTest, NoSampleDrawsNoSignalAndNoRuler)
{
    auto d = make (1, 300, 100);
    auto image = render (*d);
    savePng (image, "displays_waveform_empty.png");
    // "NO SIGNAL" in its grey somewhere in the plot's centre.
    const auto c = mostOpaquePixel (image, { 110, 40, 80, 20 });
    EXPECT_GT (c.getAlpha(), 0);
}
} // namespace

namespace
{
// One row of the current display's "Overlap" pill: the settings, what the
// sync-division grain count feed returns, and the text and colour shown.
struct OverlapCase
{
    const char* name;
    float densitySync, division, density, sizeMs, link, linkOverlap, maxGrains, follow, sliceCount, sliceStep;
    int walkGrains;
    const char* text;
    juce::uint32 colour;
};

// The base figure is density times grain length in seconds: 10 Hz * 0.2 s = 2.0, 10 * 0.1 = 1.0, 5
// * 0.1 = 0.5. The cap does not change the number shown: 100 * 0.2 stays 20.0 and the suffix names
// the limit of 8.
TEST_F (WaveformDisplayTest, OverlapPillCountsTheGrainsThatOverlap)
{
    const OverlapCase cases[] = {
        { "exactly 2 is gapless", 0, 2, 10, 200, 0, 1, 60, 0, 0, 0, 0, "Overlap 2.0x  (gapless)", 0xFF5FD68A },
        { "exactly 1 is amber", 0, 2, 10, 100, 0, 1, 60, 0, 0, 0, 0,
          "Overlap 1.0x  (raise Density/Grain Size for no gaps)", 0xFFE0C34A },
        { "below 1 is red", 0, 2, 5, 100, 0, 1, 60, 0, 0, 0, 0, "Overlap 0.5x  (raise Density/Grain Size for no gaps)",
          0xFFE0685A },
        { "the link raises it", 0, 2, 5, 100, 1, 1, 60, 0, 0, 0, 0, "Overlap 2.6x  (linked, no gaps)", 0xFF5FD68A },
        { "capped by Max Grains", 0, 2, 100, 200, 0, 1, 8, 0, 0, 0, 0, "Overlap 20.0x  (capped ~8x by Max Grains)",
          0xFFE0685A },
        { "following shows no suffix", 0, 2, 10, 200, 0, 1, 60, 2, 0, 0, 0, "Overlap 2.0x", 0xFFA8A8A8 },
        { "synced: one grain a division", 1, 2, 10, 500, 1, 4, 60, 0, 0, 0, 0,
          "Overlap 1.0x  (raise Density/Grain Size for no gaps)", 0xFFE0C34A },
        { "a synced walk counts its grains", 1, 2, 10, 200, 0, 1, 60, 0, 4, 50, 6, "Overlap 2.4x  (gapless)",
          0xFF5FD68A },
    };
    for (const auto& c : cases)
    {
        auto d = make();
        d->setIsCurrentTrack (true);
        // Starting at -1 makes the checks below fail if the feed is not asked at all.
        double askedDensity = -1.0, askedPeriod = -1.0;
        d->feeds.grainsPerSyncPeriod = [&] (double density, double period)
        {
            askedDensity = density;
            askedPeriod = period;
            return c.walkGrains;
        };
        // 120 beats a minute makes a beat 0.5 s, which is the period expected below. The value is
        // placed in the engine's mirror directly, so no transport has to run.
        processor->getEngine().exchangeMirror (0, slot::tempo, 120.0f);
        processor->getEngine().exchangeMirror (0, slot::globalSyncEnabled, 0.0f);
        // All rows share one processor, so each writes even the settings it leaves at zero.
        // Otherwise a row would inherit sync, link or follow from the one before it.
        setPlain ("densitySyncEnabled", c.densitySync);
        setPlain ("densitySyncDivision", c.division);
        setPlain ("densityHz", c.density);
        setPlain ("grainSizeSyncEnabled", 0.0f);
        setPlain ("grainSizeMs", c.sizeMs);
        setPlain ("densityLinkEnabled", c.link);
        setPlain ("densityLinkOverlap", c.linkOverlap);
        setPlain ("maxGrains", c.maxGrains);
        setPlain ("stepsTrack", c.follow);
        setPlain ("sliceCount", c.sliceCount);
        setPlain ("sliceStep", c.sliceStep);
        setPlain ("sliceMarkers", 0.0f);
        setPlain ("sourceMode", 0.0f);
        setPlain ("scatterOrder", 0.0f);
        const auto pill = d->overlapPill();
        EXPECT_EQ (pill.text, juce::String (c.text)) << c.name;
        EXPECT_EQ (pill.colour.getARGB(), c.colour) << c.name;
        if (c.walkGrains > 0)
        {
            EXPECT_FLOAT_EQ ((float) askedDensity, c.density) << c.name;
            EXPECT_DOUBLE_EQ (askedPeriod, 0.5) << c.name;
        }
        juce::Image image (juce::Image::ARGB, 400, 120, true);
        juce::Graphics g (image);
        d->paint (g); // draws the pill without fault
    }
}
} // namespace

// The kept layer drawn as its RGB middle and its rim looks exactly as the
// layer drawn whole, at any pixel scale and wherever the display sits on the
// device grid, over what lies under it.
TEST_F (WaveformDisplayTest, LayerDrawnAsMiddleAndRimLooksAsTheWholeLayer)
{
    fillSample();
    struct Case
    {
        float scale;
        juce::Point<int> origin;
        bool loaded;
        bool backdrop;
    };
    // At a fractional scale the origin also decides where the edges fall: 13 and 7 at 1.25 become
    // 16.25 and 8.75 device pixels, between pixels on both axes. At scale 2 the edges stay on the
    // grid.
    const std::vector<Case> cases {
        { 1.0f, { 0, 0 }, true, false },  { 1.25f, { 13, 7 }, true, true },  { 1.25f, { 1, 3 }, false, false },
        { 1.5f, { 5, 2 }, true, false },  { 1.75f, { 3, 9 }, true, true },   { 2.0f, { 7, 1 }, false, true },
        { 1.25f, { 0, 0 }, true, false }, { 1.5f, { 11, 4 }, false, false },
    };
    for (const auto& c : cases)
    {
        const auto name = juce::String (c.scale) + " at " + c.origin.toString() + (c.loaded ? " loaded" : " empty");
        auto d = make (0, 400, 120);
        d->setVisible (true);
        d->setIsCurrentTrack (true);
        if (c.loaded)
        {
            d->feeds.getTrackSampleBuffer = [this] (int) { return &sample; };
            d->feeds.sampleRate = [] (int) { return 48000.0; };
        }
        if (c.backdrop)
            d->setBackdrop (juce::Colour (0xFF2A2D33));
        d->tick();
        // Leaves room for the largest origins, 13 + 400 and 9 + 120, so no case is cut off at the
        // right or the bottom.
        const int w = (int) std::ceil (430.0f * c.scale), h = (int) std::ceil (140.0f * c.scale);
        auto paint = [&] (bool asPieces)
        {
            d->drawsOpaqueInteriorAsRgb = asPieces;
            // Created without clearing, so its pixels are undefined until the next line fills it
            // with an opaque colour. That colour shows wherever the layer is not opaque, which
            // makes differences in blending at the rim visible.
            juce::Image image (juce::Image::ARGB, w, h, false);
            image.clear (image.getBounds(), juce::Colour (0xFF6B4F9E));
            juce::Graphics g (image);
            g.addTransform (juce::AffineTransform::scale (c.scale));
            // Set after the scale, so the origin is counted in the display's own pixels and scaled
            // along with them.
            g.setOrigin (c.origin);
            d->paintEntireComponent (g, false);
            return image;
        };
        const auto whole = paint (false);
        const auto pieces = paint (true);
        // Asked after the second paint: it confirms that an RGB middle was really kept, as two
        // equal pictures would also result if both runs had drawn the layer whole.
        EXPECT_TRUE (d->keepsOpaqueInterior()) << name;
        int differing = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                differing += whole.getPixelAt (x, y) == pieces.getPixelAt (x, y) ? 0 : 1;
        EXPECT_EQ (differing, 0) << name;
    }
}
