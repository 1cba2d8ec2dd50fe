/*
 * Tests the preset panel's two menus, the built-in factory list and the user's folder of XML
 * files. A choice is made in the combo box with a synchronous notification, the panel hands it to
 * the processor, and the test reads parameters, VIA digits, loops and patterns back from there.
 * The fixture redirects the special folders to a temporary one, which keeps the user preset list
 * under the test's control. The functions that build preset trees and fill the factory menu are
 * also tested directly.
 */
#include "PanelTestSupport.h"

#include "editor/PanelFeeds.h"
#include "panels/PresetPanel.h"
#include "platform/MessageBoxSink.h"
#include "state/FactoryPresets.h"
#include "state/PatternStrings.h"
#include "state/PresetFiles.h"

using namespace granular;
using namespace vesmar::test;

namespace
{
using PresetPanelTest = PanelTest;

// One line of a menu, either a group heading or a preset to choose.
struct MenuEntry
{
    juce::String text;
    int id;
    bool heading;
};

// Walks the popup menu itself, because the box's own item functions deal in selectable items while
// the headings and their places matter here.
std::vector<MenuEntry> entriesOf (juce::ComboBox& box)
{
    std::vector<MenuEntry> entries;
    // next has to be called before the first item can be read, so it doubles as the loop
    // condition.
    for (juce::PopupMenu::MenuItemIterator it (*box.getRootMenu()); it.next();)
    {
        const auto& item = it.getItem();
        entries.push_back ({ item.text, item.itemID, item.isSectionHeader });
    }
    return entries;
}

// Captures the warning boxes while it lives.
struct WarningCapture
{
    WarningCapture()
    {
        platform::setWarningBoxCapture ([this] (const platform::WarningBox& box) { boxes.push_back (box); });
    }
    // The handler holds a pointer to this object, so it has to be taken out before the object goes
    // away.
    ~WarningCapture() { platform::setWarningBoxCapture ({}); }
    std::vector<platform::WarningBox> boxes;
};

// With a synchronous notification the panel has finished its work when this returns, so results
// can be checked on the next line. Choosing the item that is already selected sends nothing.
void choose (juce::ComboBox& box, int id) { box.setSelectedId (id, juce::sendNotificationSync); }
} // namespace

TEST_F (PresetPanelTest, TheFactoryBoxListsTheGroupsInOrderAndStartsAtInit)
{
    PresetPanel panel (feeds::presetPanel (*processor));
    const auto entries = entriesOf (panel.getFactoryBox());
    const auto& list = presets::getFactoryPresets();
    std::vector<juce::String> headings;
    // Ids are positions in the factory list plus one, since a combo box uses 0 for no selection.
    // Headings take no id, so the ids run on across the groups.
    int expectedId = 1;
    for (const auto& entry : entries)
    {
        if (entry.heading)
        {
            headings.push_back (entry.text);
            continue;
        }
        EXPECT_EQ (entry.id, expectedId);
        EXPECT_EQ (entry.text, list[(size_t) expectedId - 1].name);
        ++expectedId;
    }
    // The counter ends one past the last id, so the menu holds 48 presets.
    EXPECT_EQ (expectedId, 49);
    EXPECT_EQ (headings, (std::vector<juce::String> { "PADS & DRONES", "TEXTURES", "RHYTHMIC PADS", "CHORDS & MELODY",
                                                      "NOTE", "BODY", "VOICES", "TAPE & ECHO", "FX & MOTION" }));
    EXPECT_FALSE (entries.front().heading); // "Init" has no heading
    EXPECT_EQ (panel.getFactoryBox().getSelectedId(), 1);
    EXPECT_EQ (panel.getFactoryBox().findColour (juce::ComboBox::backgroundColourId), juce::Colour (0xFFD7D9DF));
    EXPECT_TRUE ((bool) panel.getUserBox().getProperties()["cellListGrowsLeft"]);
    EXPECT_FALSE (panel.getFactoryBox().getProperties().contains ("cellListGrowsLeft"));
}

TEST_F (PresetPanelTest, TheBoxesSplitTheWidthWithAFivePixelGap)
{
    PresetPanel panel (feeds::presetPanel (*processor));
    panel.setSize (200, 24);
    // 200 less the gap of 5 leaves 195. Half of that rounds down to 97, and the user box takes the
    // remaining 98 from x = 102.
    EXPECT_EQ (panel.getFactoryBox().getBounds(), juce::Rectangle<int> (0, 0, 97, 24));
    EXPECT_EQ (panel.getUserBox().getBounds(), juce::Rectangle<int> (102, 0, 98, 24));
    // Narrower than the gap itself: the widths stop at 1 and 0 instead of turning negative.
    panel.setSize (3, 10);
    EXPECT_EQ (panel.getFactoryBox().getBounds(), juce::Rectangle<int> (0, 0, 1, 10));
    EXPECT_EQ (panel.getUserBox().getBounds(), juce::Rectangle<int> (3, 0, 0, 10));
}

TEST_F (PresetPanelTest, TheUserBoxListsTheFoldersPresetsSorted)
{
    {
        PresetPanel empty (feeds::presetPanel (*processor));
        EXPECT_EQ (empty.getUserBox().getNumItems(), 0);
        EXPECT_EQ (empty.getUserBox().getTextWhenNoChoicesAvailable(), "My Presets (none saved yet)");
        EXPECT_EQ (empty.getUserBox().getTextWhenNothingSelected(), "My Presets");
    }
    const auto folder = presets::getUserPresetFolder();
    ASSERT_TRUE (folder.createDirectory());
    // Written in reverse order, so that the listing has to be sorted. The text file and the preset
    // in the subfolder must not show up, as only XML files directly in the folder count.
    folder.getChildFile ("b.xml").replaceWithText ("<PARAMETERS/>");
    folder.getChildFile ("A.xml").replaceWithText ("<PARAMETERS/>");
    folder.getChildFile ("notes.txt").replaceWithText ("x");
    folder.getChildFile ("sub").createDirectory();
    folder.getChildFile ("sub").getChildFile ("c.xml").replaceWithText ("<PARAMETERS/>");

    PresetPanel panel (feeds::presetPanel (*processor));
    auto& box = panel.getUserBox();
    ASSERT_EQ (box.getNumItems(), 2);
    EXPECT_EQ (box.getItemText (0), "A");
    EXPECT_EQ (box.getItemId (0), 1);
    EXPECT_EQ (box.getItemText (1), "b");
    EXPECT_EQ (box.getItemId (1), 2);

    // Refreshing with a name selects that preset. A name without a file leaves nothing selected,
    // id 0, but the box still shows the name.
    panel.refreshUserPresets ("b");
    EXPECT_EQ (box.getSelectedId(), 2);
    panel.refreshUserPresets ("zz");
    EXPECT_EQ (box.getSelectedId(), 0);
    EXPECT_EQ (box.getText(), "zz");
}

TEST_F (PresetPanelTest, ChoosingAUserPresetLoadsItOrShowsWhyNot)
{
    const auto folder = presets::getUserPresetFolder();
    ASSERT_TRUE (folder.createDirectory());
    folder.getChildFile ("Big.xml").replaceWithText (
        "<PARAMETERS presetHasSample=\"0\"><PARAM id=\"grainSizeMs\" value=\"777\"/></PARAMETERS>");
    folder.getChildFile ("Gone.xml").replaceWithText ("<PARAMETERS/>");
    PresetPanel panel (feeds::presetPanel (*processor));
    WarningCapture capture;

    // Ids follow the sorted names, so 1 is Big and 2 is Gone.
    choose (panel.getUserBox(), 1);
    EXPECT_FLOAT_EQ (param ("grainSizeMs").convertFrom0to1 (param ("grainSizeMs").getValue()), 777.0f);
    EXPECT_TRUE (capture.boxes.empty());

    // Moves the parameter off the loaded 777, so that the check after the failed load can tell an
    // untouched value from a reloaded one.
    setPlain ("grainSizeMs", 50.0f);
    // The file goes after the panel has listed it, so the menu still offers a preset that can no
    // longer be read.
    ASSERT_TRUE (folder.getChildFile ("Gone.xml").deleteFile());
    choose (panel.getUserBox(), 2);
    ASSERT_EQ (capture.boxes.size(), 1u);
    EXPECT_EQ (capture.boxes[0].title, "Preset");
    EXPECT_EQ (capture.boxes[0].message, "\"Gone\" could not be read. Nothing was changed.");
    EXPECT_FLOAT_EQ (param ("grainSizeMs").convertFrom0to1 (param ("grainSizeMs").getValue()), 50.0f);
}

TEST_F (PresetPanelTest, ChoosingAFactoryPresetAppliesItToTheActiveTrack)
{
    PresetPanel panel (feeds::presetPanel (*processor));
    // Sets up state on both sides of the rule. Markers, pattern, master gain and source mode have
    // to survive a factory preset, while the random loop stored last has to be replaced.
    processor->setTrackMarkers (0, { 0.2f, 0.6f });
    granular::TrackPattern pattern;
    pattern.hitLength[0][1] = 2;
    processor->setTrackPattern (0, pattern);
    setPlain ("masterGainDb", -6.0f);
    setPlain ("sourceMode", 1.0f);
    processor->decodeTrackPattern (0, state::randomLoopField, "3e1e2598" + juce::String::repeatedString (",-", 31));

    // Warm Pad: its values, the one VIA on route 7 from Drift, nothing else kept.
    choose (panel.getFactoryBox(), 2);
    EXPECT_FLOAT_EQ (param ("grainSizeMs").convertFrom0to1 (param ("grainSizeMs").getValue()), 280.0f);
    const auto via = processor->encodeTrackPattern (0, state::viaField);
    // The encoded VIA text has one digit per route after a prefix of two characters, so route r is
    // at 2 + r.
    for (int r = 0; r < modulation::numRoutes; ++r)
        EXPECT_EQ (via[2 + r], r == 7 ? '3' : '0') << r;
    EXPECT_NE (processor->encodeTrackPattern (0, state::randomLoopField).substring (0, 8), "3e1e2598");
    EXPECT_FLOAT_EQ (param ("masterGainDb").convertFrom0to1 (param ("masterGainDb").getValue()), -6.0f);
    EXPECT_EQ (raw ("sourceMode"), 1.0f);
    EXPECT_EQ (processor->getTrackMarkers (0), (std::vector<float> { 0.2f, 0.6f }));
    EXPECT_EQ (processor->getTrackPattern (0).hitLength[0][1], 2);
    for (const auto& cell : processor->sceneCells[0])
        EXPECT_FALSE (cell.stored);

    // Static Mist hands its loop to the Random source; Init clears every VIA.
    choose (panel.getFactoryBox(), 21);
    // Id 21 is entry 20 of the list, because ids start at 1.
    EXPECT_EQ (processor->encodeTrackPattern (0, state::randomLoopField), presets::getFactoryPresets()[20].randomLoop);
    choose (panel.getFactoryBox(), 1);
    const auto cleared = processor->encodeTrackPattern (0, state::viaField);
    // Skips the two-character prefix, so that only route digits are searched. A digit other than 0
    // would be a VIA left over from an earlier preset.
    EXPECT_FALSE (cleared.substring (2).containsAnyOf ("1234567")) << cleared;
    // Init also has to bring the amount of each route in the table back to zero, not just its VIA.
    for (const auto& row : modulation::routeTable)
        EXPECT_EQ (param (row.id).convertFrom0to1 (param (row.id).getValue()), 0.0f) << row.id;
}

TEST (FactoryPresetTree, InitAndStaticMistBuildTheirTrees)
{
    const auto& list = presets::getFactoryPresets();
    const auto init = presets::makeFactoryPresetTree (list[0], "PARAMETERS");
    EXPECT_EQ (init.getType().toString(), "PARAMETERS");
    EXPECT_EQ (init.getNumProperties(), 0);
    // Children are sorted by id as plain text, which puts cloudEnv2 before cloudEnvTo because the
    // digit 2 sorts before a capital T.
    const char* order[] = { "cloudEnv2ToDensity",  "cloudEnv2ToGrainSize",
                            "cloudEnv2ToPosition", "cloudEnv2ToPositionSpread",
                            "cloudEnvToDensity",   "cloudEnvToGrainSize",
                            "cloudEnvToPosition",  "cloudEnvToPositionSpread",
                            "driftToPitch",        "driftToPosition" };
    ASSERT_EQ (init.getNumChildren(), 10);
    for (int i = 0; i < 10; ++i)
    {
        const auto child = init.getChild (i);
        EXPECT_EQ (child.getType().toString(), "PARAM");
        EXPECT_EQ (child.getPropertyName (0).toString(), "id");
        EXPECT_EQ (child.getPropertyName (1).toString(), "value");
        EXPECT_EQ (child["id"].toString(), order[i]);
        // Checks the stored type before the value, because the cast on the next line would also
        // accept an integer or a text.
        EXPECT_TRUE (child["value"].isDouble());
        EXPECT_EQ ((double) child["value"], 0.0);
    }
    const auto mist = presets::makeFactoryPresetTree (list[20], "PARAMETERS");
    EXPECT_EQ (mist.getNumChildren(), 27);
    // The loop and VIA properties are written only for presets that have them: Static Mist has a
    // loop but no VIA.
    EXPECT_TRUE (mist.hasProperty ("randomLoop"));
    EXPECT_FALSE (mist.hasProperty ("via"));
    const auto warm = presets::makeFactoryPresetTree (list[1], "PARAMETERS");
    EXPECT_EQ (warm.getNumChildren(), 33);
    EXPECT_TRUE (warm.hasProperty ("via"));
}

TEST_F (PresetPanelTest, AFactoryIdOutsideTheListChangesNothing)
{
    PresetPanel panel (feeds::presetPanel (*processor));
    setPlain ("grainSizeMs", 55.0f);
    // 0 means no selection, and 49 is one past the last of the 48 presets.
    for (int id : { 0, 49, -3 })
    {
        panel.getFactoryBox().setSelectedId (id, juce::dontSendNotification);
        // The selection was changed silently, so the handler is called by hand.
        panel.onFactoryPresetChosen();
        EXPECT_FLOAT_EQ (param ("grainSizeMs").convertFrom0to1 (param ("grainSizeMs").getValue()), 55.0f);
    }
}

TEST_F (PresetPanelTest, UnplacedPresetsFollowUnderMoreAndARepeatedNameIsPlacedOnce)
{
    std::vector<presets::FactoryPreset> list (4);
    list[0].name = "One";
    list[1].name = "Two";
    list[2].name = "Three";
    list[3].name = "Four";
    const std::array<presets::FactoryMenuGroup, 2> groups { {
        { "FIRST", { "Two", "Nobody", "One" } },
        { "SECOND", { "Two", "Four" } },
    } };
    juce::ComboBox box;
    fillFactoryPresetBox (box, list, groups);
    std::vector<juce::String> texts;
    // Folds heading, name and id into one text per line, so that a single comparison covers them
    // all together with their order.
    for (const auto& entry : entriesOf (box))
        texts.push_back (entry.heading ? "#" + entry.text : entry.text + "=" + juce::String (entry.id));
    // Ids stay tied to the position in the list, not in the menu: Two comes first but keeps id 2.
    // Three is named by no group, so it lands under the added MORE heading and can still be
    // chosen.
    EXPECT_EQ (texts,
               (std::vector<juce::String> { "#FIRST", "Two=2", "One=1", "#SECOND", "Four=4", "#MORE", "Three=3" }));
}
