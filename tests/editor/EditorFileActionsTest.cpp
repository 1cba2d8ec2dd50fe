/*
 * Calls the editor's handlers for tracks, scenes, keys, menus and files directly and reads the
 * results from the processor, the recorded message boxes and the disk. The file handlers take the
 * chosen file as an argument, an empty juce::File meaning a cancelled dialog, and the choosers run
 * through `chooserOverride`. Menus are built and compared as text, and their results go to the
 * handlers as item IDs. Parameters are set and read in plain units, often away from their defaults
 * first, so that a reset or a leak between tracks shows.
 */
#include "EditorTestSupport.h"
#include "params/ModulationRoutes.h"
#include "platform/MessageBoxSink.h"
#include "processor/PluginProcessor.h"
#include "support/FileSizeLimit.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

namespace
{
class EditorFileActionsTest : public vesmar::test::EditorBoxTest
{
};

TEST_F (EditorFileActionsTest, TrackOneToTwoToOneRestoresTrackOneExactly)
{
    const auto* route = granular::modulation::routeTable[3].id;
    set ("grainSizeMs", 123.0f);
    set (route, 0.37f);
    set ("grainEnginePlaying", 1.0f);
    set ("masterGainDb", -6.0f);
    // Holds the normalised value of each ranged parameter by its ID, taken before the first
    // switch, so that the last loop can compare the whole set and not just the four set above.
    std::map<juce::String, float> before;
    for (auto* p : processor->getParameters())
        if (auto* r = dynamic_cast<juce::RangedAudioParameter*> (p))
            before[r->getParameterID()] = r->getValue();

    editor->selectTrack (1);
    EXPECT_EQ (processor->activeTrack.load(), 1);
    EXPECT_FLOAT_EQ (get ("grainEnginePlaying"), 0.0f); // a never-visited track starts stopped
    EXPECT_NEAR (get (route), 0.0f, 1.0e-6f);
    EXPECT_NEAR (get ("masterGainDb"), -6.0f, 1.0e-3f); // session values stay
    // Changed on the second track so that a value leaking back into the first would differ from
    // the 123 stored there.
    set ("grainSizeMs", 40.0f);

    editor->selectTrack (0);
    EXPECT_EQ (processor->activeTrack.load(), 0);
    for (auto* p : processor->getParameters())
        if (auto* r = dynamic_cast<juce::RangedAudioParameter*> (p))
            EXPECT_FLOAT_EQ (r->getValue(), before[r->getParameterID()]) << r->getParameterID();
}

TEST_F (EditorFileActionsTest, StoreButtonsFillTheEditedTracksSceneSlot)
{
    // Entry 3 of the route table is also entry 3 of a scene cell's `routeAmounts`, which is
    // checked below.
    const auto* route = granular::modulation::routeTable[3].id;
    editor->selectTrack (1);
    set ("pitchSemitones", 12.0f);
    set ("grainSizeMs", 123.0f);
    set (route, 0.37f);
    ASSERT_TRUE (editor->morphCard.storeButtons[1].onClick != nullptr);
    editor->morphCard.storeButtons[1].onClick();
    // The first index is the track and the second the slot, both from 0. The loops below keep one
    // index and vary the other, so a store that swapped or spread them would be caught.
    const auto& cell = processor->sceneCells[1][1];
    EXPECT_TRUE (cell.stored);
    EXPECT_TRUE (cell.hasRouteCells);
    EXPECT_NEAR (cell.values[granular::params::sceneIndex ("pitchSemitones")], 12.0f, 1.0e-4f);
    EXPECT_NEAR (cell.values[granular::params::sceneIndex ("grainSizeMs")], 123.0f, 1.0e-3f);
    EXPECT_NEAR (cell.routeAmounts[3], 0.37f, 1.0e-4f);
    for (int slot : { 0, 2, 3 })
        EXPECT_FALSE (processor->sceneCells[1][(size_t) slot].stored) << slot;
    for (int track : { 0, 2, 3 })
        EXPECT_FALSE (processor->sceneCells[(size_t) track][1].stored) << track;

    // An out-of-range slot is clamped to D.
    editor->storeSceneSlot (9);
    EXPECT_TRUE (processor->sceneCells[1][3].stored);
}

TEST_F (EditorFileActionsTest, KeysSelectTracksAndStartTheEngine)
{
    EXPECT_TRUE (editor->keyPressed (juce::KeyPress ('3', {}, '3')));
    EXPECT_EQ (processor->activeTrack.load(), 2);
    EXPECT_TRUE (editor->keyPressed (juce::KeyPress (juce::KeyPress::downKey)));
    EXPECT_EQ (processor->activeTrack.load(), 3);
    // Already on the last track: the key is still reported as used, but the selection stays at 3
    // and does not wrap. The up key at track 0 behaves the same way.
    EXPECT_TRUE (editor->keyPressed (juce::KeyPress (juce::KeyPress::downKey)));
    EXPECT_EQ (processor->activeTrack.load(), 3);
    EXPECT_TRUE (editor->keyPressed (juce::KeyPress ('1', juce::ModifierKeys::ctrlModifier, '1')));
    EXPECT_EQ (processor->activeTrack.load(), 0);
    EXPECT_TRUE (editor->keyPressed (juce::KeyPress (juce::KeyPress::upKey)));
    EXPECT_EQ (processor->activeTrack.load(), 0);

    // Shift with space is left unhandled, so the return value is false, unlike plain space, which
    // toggles the engine.
    EXPECT_FALSE (
        editor->keyPressed (juce::KeyPress (juce::KeyPress::spaceKey, juce::ModifierKeys::shiftModifier, ' ')));
    const float playing = get ("grainEnginePlaying");
    EXPECT_TRUE (editor->keyPressed (juce::KeyPress (juce::KeyPress::spaceKey)));
    EXPECT_NE (get ("grainEnginePlaying"), playing);
    EXPECT_FALSE (editor->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
}

TEST_F (EditorFileActionsTest, TuningFileSizeLimit)
{
    set ("tuningMode", 0.0f);
    const auto big = file ("big.scl");
    // One byte more than 2 MiB (2 * 1024 * 1024 = 2,097,152). The block is reused below with its
    // last byte left out, so the two files differ in size alone.
    juce::MemoryBlock block (2097153, true);
    memset (block.getData(), ' ', block.getSize());
    ASSERT_TRUE (big.replaceWithData (block.getData(), block.getSize()));
    editor->onTuningFileChosen (big);
    ASSERT_EQ (boxes.size(), 1u);
    EXPECT_EQ (boxes[0].title, "Tuning");
    EXPECT_EQ (boxes[0].message, "big.scl: file too large\n\nThe tuning is unchanged.");
    EXPECT_FLOAT_EQ (get ("tuningMode"), 0.0f);

    editor->onTuningFileChosen (file ("missing.scl"));
    ASSERT_EQ (boxes.size(), 2u);
    EXPECT_EQ (boxes[1].message, "missing.scl: no such file\n\nThe tuning is unchanged.");

    // Exactly 2 MiB is read (and here rejected by the parser, not by size).
    const auto edge = file ("edge.scl");
    ASSERT_TRUE (edge.replaceWithData (block.getData(), 2097152));
    editor->onTuningFileChosen (edge);
    ASSERT_EQ (boxes.size(), 3u);
    // Any other message will do: the spaces are no valid tuning, and the test wants to know only
    // that the size did not cause the refusal.
    EXPECT_FALSE (boxes[2].message.contains ("file too large"));
    editor->onTuningFileChosen (juce::File()); // cancelled
    EXPECT_EQ (boxes.size(), 3u);
}

TEST_F (EditorFileActionsTest, TakeSaveKeepsABackupUntilTheNewFileIsInPlace)
{
    const auto target = file ("take.wav");
    ASSERT_TRUE (target.replaceWithText ("old take"));
    // Occupies the first backup name. The editor has to choose another, take-previous2.tmp, and
    // leave this file's contents alone.
    ASSERT_TRUE (file ("take-previous.tmp").replaceWithText ("someone else's"));
    const auto take = file ("recorded.wav");
    ASSERT_TRUE (take.replaceWithText ("new take"));

    EXPECT_TRUE (editor->onSaveRecordingChosen (take, target));
    EXPECT_EQ (target.loadFileAsString(), "new take");
    // The take is moved, not copied, from the user's point of view: after a successful save it
    // exists only at the target.
    EXPECT_FALSE (take.exists());
    EXPECT_FALSE (file ("take-previous2.tmp").exists()); // set aside, then removed
    EXPECT_EQ (file ("take-previous.tmp").loadFileAsString(), "someone else's");
}

TEST_F (EditorFileActionsTest, FailedTakeSaveRestoresTheOldFileAndSaysWhereTheTakeIs)
{
    const auto target = file ("take.wav");
    ASSERT_TRUE (target.replaceWithText ("old take"));
    // With no take to move, the save fails although the target could be written. The old file must
    // be back under its own name, and the box must give the take's path.
    const auto missingTake = file ("gone.wav"); // cannot be moved or copied
    EXPECT_FALSE (editor->onSaveRecordingChosen (missingTake, target));
    EXPECT_EQ (target.loadFileAsString(), "old take");
    ASSERT_EQ (boxes.size(), 1u);
    EXPECT_TRUE (boxes[0].message.contains (missingTake.getFullPathName()));
}

TEST_F (EditorFileActionsTest, ATakeCopiedToAnotherDiskIsDeletedOnlyOnceAllOfItIsThere)
{
    // Another file system than the take's: the move becomes a copy.
    const auto other = juce::File ("/dev/shm").getChildFile ("vesmar_take_target_" + juce::Uuid().toString());
    struct stat here
    {
    }, there {};
    // The directory must exist before its stat call, and the short-circuit keeps that order. Equal
    // device numbers mean one file system, where a plain rename would do and the copy would not be
    // tested.
    if (! other.createDirectory() || ::stat (root.getFullPathName().toRawUTF8(), &here) != 0
        || ::stat (other.getFullPathName().toRawUTF8(), &there) != 0 || here.st_dev == there.st_dev)
    {
        other.deleteRecursively();
        GTEST_SKIP() << "no second file system to copy to";
    }
    const auto take = file ("recorded.wav");
    const juce::String recorded = juce::String::repeatedString ("take ", 40000); // 200,000 bytes
    ASSERT_TRUE (take.replaceWithText (recorded));
    const auto target = other.getChildFile ("take.wav");
    ASSERT_TRUE (target.replaceWithText ("old take"));

    {
        // 200,000 bytes do not fit under the 50,000 limit, so the copy breaks off part way. The
        // limit ends with this block, which lets the second save below succeed.
        const vesmar::test::ScopedFileSizeLimit diskFull (50000); // the copy does not fit
        ASSERT_TRUE (diskFull.isActive());
        EXPECT_FALSE (editor->onSaveRecordingChosen (take, target));
    }
    EXPECT_EQ (take.loadFileAsString(), recorded); // the take is where the recorder wrote it
    EXPECT_EQ (target.loadFileAsString(), "old take"); // the earlier file is back
    // One file means that neither a partial copy nor the backup of the old take stays behind.
    EXPECT_EQ (other.getNumberOfChildFiles (juce::File::findFiles, "*"), 1);
    ASSERT_EQ (boxes.size(), 1u);
    EXPECT_EQ (boxes[0].message, "The take could not be saved to " + target.getFullPathName() + ". It remains at "
                                     + take.getFullPathName() + ".");

    EXPECT_TRUE (editor->onSaveRecordingChosen (take, target));
    EXPECT_EQ (target.loadFileAsString(), recorded);
    EXPECT_FALSE (take.exists());
    EXPECT_EQ (other.getNumberOfChildFiles (juce::File::findFiles, "*"), 1);
    // This directory lies outside the test's own `root`, so the test removes it itself.
    other.deleteRecursively();
}

TEST_F (EditorFileActionsTest, CancelledTakeSaveDeletesTheTake)
{
    const auto take = file ("recorded.wav");
    ASSERT_TRUE (take.replaceWithText ("new take"));
    // The result is false as for a failed save, but here the take is deleted, where a failed save
    // keeps it and says where it is.
    EXPECT_FALSE (editor->onSaveRecordingChosen (take, juce::File()));
    EXPECT_FALSE (take.exists());
}

TEST_F (EditorFileActionsTest, ChoosersAreInjectable)
{
    juce::String seenTitle, seenPatterns;
    editor->chooserOverride = [&] (const juce::String& title, const juce::File&, const juce::String& patterns, bool,
                                   std::function<void (const juce::File&)> done)
    {
        seenTitle = title;
        seenPatterns = patterns;
        // The file does not exist, so the tuning chooser's one box shows that the choice reached
        // the load code.
        done (file ("nothing-there.scl"));
    };
    editor->chooseTuningFile();
    EXPECT_EQ (seenTitle, "Load tuning (.scl / .tun)");
    EXPECT_EQ (seenPatterns, "*.scl;*.ascl;*.tun");
    ASSERT_EQ (boxes.size(), 1u);
    editor->chooseSampleFile();
    EXPECT_EQ (seenTitle, "Load sample");
    EXPECT_EQ (seenPatterns, "*.wav;*.aif;*.aiff;*.flac;*.mp3;*.ogg");
}
} // namespace

namespace
{
// Turns a menu into one string per item, its text, " [x]" if ticked, and its ID: a ticked Equal
// with ID 20 reads "Equal [x]#20". Separators are skipped, and the iterator does not go into
// submenus.
juce::StringArray itemTexts (const juce::PopupMenu& menu)
{
    juce::StringArray out;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        auto& item = it.getItem();
        if (! item.isSeparator)
            out.add (item.text + (item.isTicked ? " [x]" : "") + "#" + juce::String (item.itemID));
    }
    return out;
}

TEST_F (EditorFileActionsTest, TuningMenuFollowsTheModeAndTheFileName)
{
    // Mode 2 without a file name reads as Equal. Once a name is set the title shows it without its
    // last extension, so my.scale.scl becomes my.scale. Choosing Just then changes the title
    // though the file name is still set.
    set ("tuningMode", 2.0f);
    EXPECT_EQ (editor->tuningMenuTitle(), "Tuning: Equal");
    EXPECT_EQ (itemTexts (editor->buildTuningMenu()).joinIntoString ("|"),
               "Equal [x]#20|Just#21|Load .scl / .tun...#22");
    processor->tuningFileName = "my.scale.scl";
    EXPECT_EQ (editor->tuningMenuTitle(), "Tuning: my.scale");
    EXPECT_TRUE (itemTexts (editor->buildTuningMenu()).contains ("my.scale [x]#23"));
    editor->handleTuningMenu (21);
    EXPECT_FLOAT_EQ (get ("tuningMode"), 1.0f);
    EXPECT_EQ (editor->tuningMenuTitle(), "Tuning: Just");
}

TEST_F (EditorFileActionsTest, HostedOptionsMenuHasNoStandaloneItems)
{
    const auto hosted = itemTexts (editor->buildOptionsMenu (false)).joinIntoString ("|");
    EXPECT_FALSE (hosted.contains ("Audio/MIDI"));
    EXPECT_FALSE (hosted.contains ("CPU"));
    EXPECT_FALSE (hosted.contains ("state"));
    EXPECT_TRUE (hosted.contains ("Live Input#5"));
    const auto standalone = itemTexts (editor->buildOptionsMenu (true)).joinIntoString ("|");
    EXPECT_TRUE (standalone.contains ("Audio/MIDI Settings...#1"));
    EXPECT_TRUE (standalone.contains ("Reset to default state#4"));
}

TEST_F (EditorFileActionsTest, LeavingLiveInputResetsTheTrackButKeepsSessionValues)
{
    set ("sourceMode", 1.0f);
    set ("grainSizeMs", 222.0f);
    set ("masterGainDb", -4.0f);
    set ("liveInputGain", 0.3f);
    // Leaving live input returns the grain size to its default, while the master gain, a session
    // value, keeps its -4 dB.
    editor->toggleLiveInput();
    EXPECT_FLOAT_EQ (get ("sourceMode"), 0.0f);
    auto* size = processor->getValueTreeState().getParameter ("grainSizeMs");
    EXPECT_FLOAT_EQ (size->getValue(), size->getDefaultValue());
    EXPECT_NEAR (get ("masterGainDb"), -4.0f, 1.0e-3f);
    editor->toggleLiveInput(); // entering changes only the mode
    EXPECT_FLOAT_EQ (get ("sourceMode"), 1.0f);
}

TEST_F (EditorFileActionsTest, KnobMenuArmsLearnAndSetsVia)
{
    auto state = editor->makeKnobMenuState ("grainSizeMs");
    EXPECT_EQ (state.routeIndex, -1);
    EXPECT_EQ (itemTexts (editor->buildKnobMenu (state)).joinIntoString ("|"),
               "MIDI Learn#1|MIDI Learn: last touched#3");
    editor->onKnobMenuResult (state, 1);
    EXPECT_TRUE (processor->isMidiLearnArmed());
    // The menu state is a snapshot, so it has to be made again to show that this knob is now
    // waiting. Sending item 1 with that state cancels the learning.
    state = editor->makeKnobMenuState ("grainSizeMs");
    EXPECT_TRUE (state.learningThis);
    EXPECT_TRUE (
        itemTexts (editor->buildKnobMenu (state))[0].startsWith ("MIDI Learn (waiting for CC... click to cancel) [x]"));
    editor->onKnobMenuResult (state, 1);
    EXPECT_FALSE (processor->isMidiLearnArmed());

    auto route = editor->makeKnobMenuState ("lfoToPosition");
    EXPECT_EQ (route.routeIndex, 0);
    // Item 13 selects source 3 for route 0. The second mirror must stay at 0, since the choice
    // belongs to the edited track.
    editor->onKnobMenuResult (route, 13); // DRIFT
    EXPECT_EQ (processor->getEngine().parameterMirror (0).viaSource (0), 3);
    EXPECT_EQ (processor->getEngine().parameterMirror (1).viaSource (0), 0);
}
} // namespace
