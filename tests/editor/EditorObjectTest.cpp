/*
 * Checks the editor as a whole: its size limits, closing and reopening over a processor that lives
 * on, the time that takes, and the link between controls and parameters in both directions. The
 * master view follows its parameter through the message loop, so those tests run the loop before
 * they look. The toggle buttons are expected to answer at once, and their test runs no loop.
 */
#include "EditorTestSupport.h"

#include <chrono>
#include <set>

using namespace vesmar::test;
using Editor = GranularSynthAudioProcessorEditor;

TEST_F (EditorTest, OpensAt1040ByTheDefaultHeightWithTheWindowLimits)
{
    EXPECT_EQ (editor->getWidth(), 1040);
    EXPECT_EQ (editor->getHeight(), editor->getDefaultHeight());
    auto* constrainer = editor->getConstrainer();
    ASSERT_NE (constrainer, nullptr);
    // The smallest allowed size equals the opening size in both directions, so the window can grow
    // from here but not shrink.
    EXPECT_EQ (constrainer->getMinimumWidth(), 1040);
    EXPECT_EQ (constrainer->getMaximumWidth(), 3840);
    EXPECT_EQ (constrainer->getMinimumHeight(), editor->getDefaultHeight());
    EXPECT_EQ (constrainer->getMaximumHeight(), 2160);
    EXPECT_TRUE (editor->isResizable());
}

TEST (EditorDefaultHeight, FollowsTheDisplayWithinItsLimits)
{
    struct Case
    {
        int userArea, expected;
    };
    // The results fit the area less 28, held between 600 and 760: 700 gives 672, 788 gives 760 and
    // 628 gives 600 exactly, while 620 would give 592 and is raised to 600, and 1040 is cut to
    // 760.
    for (auto c : { Case { 700, 672 }, Case { 620, 600 }, Case { 1040, 760 }, Case { 788, 760 }, Case { 628, 600 } })
        EXPECT_EQ (Editor::defaultHeightFor (c.userArea), c.expected) << c.userArea;
}

TEST_F (EditorTest, TearsDownAndOpensAgainOnTheSameProcessor)
{
    // Reset comes first because assigning from make_unique alone would build the second editor
    // while the first still exists.
    editor.reset();
    editor = std::make_unique<Editor> (*processor);
    editor->setSize (1300, 900);
    editor.reset();
    editor = std::make_unique<Editor> (*processor);
    // The same count after several openings shows that a new editor neither misses knobs nor
    // collects those of the old one.
    EXPECT_EQ (editor->getKnobs().size(), 153u);
}

TEST_F (EditorTest, OpeningAndResizingAreFastEnough)
{
    // The fixture's editor is closed before the clock starts, so the figure covers building one
    // editor and not tearing another down.
    editor.reset();
    const auto start = std::chrono::steady_clock::now();
    editor = std::make_unique<Editor> (*processor);
    const auto opened = std::chrono::steady_clock::now();
    editor->setSize (1400, 900);
    const auto resizedAt = std::chrono::steady_clock::now();
    const double openMs = std::chrono::duration<double, std::milli> (opened - start).count();
    const double resizeMs = std::chrono::duration<double, std::milli> (resizedAt - opened).count();
    std::printf ("editor open and layout: %.1f ms, resize: %.1f ms\n", openMs, resizeMs);
    // Generous bounds for a shared test machine; the figures are in the log.
    EXPECT_LT (openMs, 1500.0);
    EXPECT_LT (resizeMs, 200.0);
}

TEST_F (EditorTest, MasterViewFollowsTheParameterAlsoFromAnotherThread)
{
    EXPECT_EQ (editor->getShownMasterView(), 0);
    EXPECT_TRUE (editor->getMasterView (0)->isVisible());
    std::thread automation ([this] { setPlain ("masterView", 1.0f); });
    // After the join the parameter surely holds its new value, but the view can only change on the
    // message thread, so the loop has to run before the checks.
    automation.join();
    runMessageLoop (30);
    EXPECT_EQ (editor->getShownMasterView(), 1);
    EXPECT_FALSE (editor->getMasterView (0)->isVisible());
    EXPECT_TRUE (editor->getMasterView (1)->isVisible());
    setPlain ("masterView", 2.0f);
    runMessageLoop (30);
    EXPECT_TRUE (editor->getMasterView (2)->isVisible());
    EXPECT_FALSE (editor->getMasterView (1)->isVisible());
}

TEST_F (EditorTest, AChangeMessageAfterTheEditorIsGoneDoesNothing)
{
    // The order matters: the change is made while the editor exists, and the loop runs only after
    // it is gone. A notice still waiting then must find nobody to call; reaching the end without a
    // crash is the result.
    setPlain ("masterView", 1.0f);
    editor.reset();
    runMessageLoop (30);
    SUCCEED();
}

TEST_F (EditorTest, TwentyNineToggleAttachmentsMoveTheirParameters)
{
    EXPECT_EQ (editor->countButtonAttachments(), 29);
    struct Binding
    {
        juce::Button* button;
        const char* id;
    };
    auto& e = *editor;
    const Binding bindings[] = {
        { &e.filterCard.enabledButton, "filterEnabled" },
        { &e.bodyCard.enabledButton, "ringsEnabled" },
        { &e.delayCard.vintageButton, "delayVintage" },
        { &e.delayCard.syncButton, "delaySync" },
        { &e.delayCard.holdButton, "delayHold" },
        { &e.delayCard.tapsButton, "delayTaps" },
        { &e.reverbCard.holdButton, "reverbHold" },
        { &e.morphCard.enabledButton, "sceneMorphEnabled" },
        { &e.globalSyncButton, "globalSyncEnabled" },
        { &e.freezeButton, "freeze" },
        { &e.playGrainButton, "grainEnginePlaying" },
        { &e.scanPingPongButton, "scanPingPong" },
        { &e.vesmarButton, "vesmarEnabled" },
        { &e.densitySyncButton, "densitySyncEnabled" },
        { &e.grainSizeSyncButton, "grainSizeSyncEnabled" },
        { &e.densityLinkButton, "densityLinkEnabled" },
        { &e.lfoCards[0].syncButton, "lfoSyncEnabled" },
        { &e.lfoCards[0].enabledButton, "lfoEnabled" },
        { &e.lfoCards[1].syncButton, "lfo2SyncEnabled" },
        { &e.lfoCards[1].enabledButton, "lfo2Enabled" },
        { &e.randomCard.enabledButton, "randomEnabled" },
        { &e.cloudEnvCards[0].enabledButton, "cloudEnvEnabled" },
        { &e.cloudEnvCards[0].loopButton, "cloudEnvLoop" },
        { &e.cloudEnvCards[0].syncButton, "cloudEnvSync" },
        { &e.cloudEnvCards[1].enabledButton, "cloudEnv2Enabled" },
        { &e.cloudEnvCards[1].loopButton, "cloudEnv2Loop" },
        { &e.cloudEnvCards[1].syncButton, "cloudEnv2Sync" },
        { &e.windowCard.freezeStyleButton, "windowFreezeStyle" },
        { &e.vibratoCard.enabledButton, "vibratoEnabled" },
    };
    std::set<juce::String> ids;
    for (auto& b : bindings)
    {
        ids.insert (b.id);
        // Made before the click so that it sees the gesture start. One click must open one
        // gesture, which is what lets a host record it as a single edit.
        GestureCounter gestures (param (b.id));
        const bool before = raw (b.id) > 0.5f;
        // Synchronous notification runs the button's listeners before the call returns, so the
        // parameter can be read on the next line.
        b.button->setToggleState (! before, juce::sendNotificationSync);
        EXPECT_EQ (raw (b.id) > 0.5f, ! before) << b.id;
        EXPECT_EQ (gestures.begins, 1) << b.id;
        // ...and the parameter moves the button back.
        setPlain (b.id, before ? 1.0f : 0.0f);
        // Going back to the old state tests the other direction and leaves the parameter as it was
        // for the bindings that follow.
        EXPECT_EQ (b.button->getToggleState(), before) << b.id;
    }
    // A set drops duplicates, so an id listed twice would bring the size below 29 even though the
    // loop had passed.
    EXPECT_EQ (ids.size(), 29u);
}
