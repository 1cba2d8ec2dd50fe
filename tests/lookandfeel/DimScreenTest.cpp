/*
 * Follows a screen dim choice from the menu result to a percent, then to the lightness amount in
 * use and the value kept in the settings file. It also checks which controls are marked to keep
 * their tone. Each test gets its own temporary folder and settings file. The dim amount is a
 * global, so the fixture resets it both before and after every test.
 */
#include "LafTestSupport.h"

#include "lookandfeel/DimScreen.h"
#include "lookandfeel/IconToggleButton.h"

using namespace granular;

namespace
{
struct DimScreenTest : ::testing::Test
{
    void SetUp() override
    {
        vesmar::test::resetDimGlobals();
        // Only an unused name is made here, which is why it can then become a folder.
        folder = juce::File::createTempFile ("dimscreen");
        folder.createDirectory();
        settings = std::make_unique<granular::platform::SettingsFile> (folder.getChildFile ("test.settings"), 3000);
    }

    void TearDown() override
    {
        // The settings object is destroyed first, so nothing can write into the folder while it is
        // being deleted.
        settings.reset();
        folder.deleteRecursively();
        vesmar::test::resetDimGlobals();
    }

    // Hands out the fixture's settings and counts how often it is asked, so a test can tell
    // whether a call went to the settings at all.
    std::function<granular::platform::SettingsFile*()> opener()
    {
        return [this]
        {
            ++opens;
            return settings.get();
        };
    }

    juce::File folder;
    std::unique_ptr<granular::platform::SettingsFile> settings;
    int opens = 0;
};
} // namespace

TEST_F (DimScreenTest, PercentsMapToAmountsAndInvalidOnesReadAsOff)
{
    struct Case
    {
        int percent;
        int valid;
        float amount;
    };
    // Only 0, 20, 35 and 45 are accepted. Another value is not rounded to a neighbour: 30 becomes
    // 0, which is Off.
    const Case cases[] = { { 0, 0, 0.0f },  { 20, 20, 7.2f }, { 35, 35, 13.4f }, { 45, 45, 18.1f },
                           { 30, 0, 0.0f }, { -20, 0, 0.0f }, { 100, 0, 0.0f } };
    for (const auto& c : cases)
    {
        EXPECT_EQ (dim::validDimPercent (c.percent), c.valid) << c.percent;
        EXPECT_EQ (dim::amountForDimPercent (c.percent), c.amount) << c.percent;
        dim::applyDimPercent (c.percent);
        EXPECT_EQ (dim::dimAmount, c.amount) << c.percent;
    }
}

TEST_F (DimScreenTest, StoredSettingIsReadValidated)
{
    EXPECT_EQ (dim::readDimPercent (nullptr), 0);
    EXPECT_EQ (dim::readDimPercent (settings.get()), 0);
    // A number stored as text still counts, while a word reads as Off. 1.0e30 does not fit an int,
    // and converting it directly would be undefined in C++, so it has to be caught and read as Off
    // too.
    for (const auto& [stored, expected] :
         { std::pair<juce::var, int> { 35, 35 }, { 30, 0 }, { "45", 45 }, { "dark", 0 }, { 1.0e30, 0 } })
    {
        settings->setValue (dim::dimPercentKey, stored);
        EXPECT_EQ (dim::readDimPercent (settings.get()), expected) << stored.toString();
    }
}

TEST_F (DimScreenTest, SetDimPercentStoresSavesAndApplies)
{
    int current = 0;
    juce::Component face;
    EXPECT_TRUE (dim::setDimPercent (current, 35, opener(), &face));
    EXPECT_EQ (current, 35);
    EXPECT_EQ (dim::dimAmount, 13.4f);
    EXPECT_EQ (opens, 1);
    ASSERT_TRUE (settings->getFile().existsAsFile());

    // what was saved is what a fresh reader of the file sees
    juce::PropertiesFile reread (settings->getFile(), juce::PropertiesFile::Options());
    EXPECT_EQ (reread.getIntValue (dim::dimPercentKey), 35);

    // the same value again touches nothing
    settings->getFile().deleteFile();
    EXPECT_FALSE (dim::setDimPercent (current, 35, opener(), &face));
    EXPECT_EQ (opens, 1);
    EXPECT_FALSE (settings->getFile().existsAsFile());

    // an invalid request is Off
    EXPECT_TRUE (dim::setDimPercent (current, 30, opener(), &face));
    EXPECT_EQ (current, 0);
    EXPECT_EQ (dim::dimAmount, 0.0f);
    // The fallback of -1 tells a stored 0 from a missing key: Off is written like any other
    // choice.
    EXPECT_EQ (settings->getIntValue (dim::dimPercentKey, -1), 0);
}

TEST_F (DimScreenTest, WithoutASettingsFileTheChangeStillHolds)
{
    int current = 0;
    // There are two ways to have no settings: here the opener returns null, and below it is an
    // empty function, which would throw if called. In both cases the face pointer is null as well.
    EXPECT_TRUE (dim::setDimPercent (
        current, 45, [] { return static_cast<granular::platform::SettingsFile*> (nullptr); }, nullptr));
    EXPECT_EQ (current, 45);
    EXPECT_EQ (dim::dimAmount, 18.1f);
    EXPECT_TRUE (dim::setDimPercent (current, 20, {}, nullptr));
    EXPECT_EQ (dim::dimAmount, 7.2f);
}

TEST_F (DimScreenTest, DimMenuTicksTheCurrentPercent)
{
    const auto menu = dim::buildDimMenu (35);
    const std::pair<int, const char*> expected[] = { { 10, "Off" }, { 11, "-20 %" }, { 12, "-35 %" }, { 13, "-45 %" } };
    int i = 0;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next(); ++i)
    {
        // Stops before a fifth item could read past the expected list. The count after the loop
        // catches a menu that is too short.
        ASSERT_LT (i, 4);
        const auto& item = it.getItem();
        EXPECT_EQ (item.itemID, expected[i].first);
        EXPECT_EQ (item.text, juce::String (expected[i].second));
        EXPECT_TRUE (item.isEnabled);
        EXPECT_EQ (item.isTicked, item.itemID == 12);
    }
    EXPECT_EQ (i, 4);

    // JUCE reports 0 when a menu is closed without a choice. That has to give -1, since a percent
    // of 0 would switch the dim off.
    const std::pair<int, int> results[] = { { 10, 0 }, { 11, 20 }, { 12, 35 }, { 13, 45 },
                                            { 9, -1 }, { 14, -1 }, { 0, -1 } };
    for (const auto& [result, percent] : results)
        EXPECT_EQ (dim::dimPercentForMenuResult (result), percent) << result;
}

TEST_F (DimScreenTest, AccentButtonsKeepTheirTone)
{
    juce::TextButton tab ("tab");
    tab.setColour (juce::TextButton::buttonColourId, juce::Colour (0xFFFF9A3C));
    dim::updateAccentKeepTone (tab);
    EXPECT_TRUE (tab.getProperties().contains (dim::keepToneId()));

    // The same call also takes the mark away, so it can be repeated whenever the button's colour
    // changes.
    tab.setColour (juce::TextButton::buttonColourId, juce::Colour (0xFFD4D4D4));
    dim::updateAccentKeepTone (tab);
    EXPECT_FALSE (tab.getProperties().contains (dim::keepToneId()));

    // almost the accent is not the accent
    tab.setColour (juce::TextButton::buttonColourId, juce::Colour (0xFEFF9A3C));
    dim::updateAccentKeepTone (tab);
    EXPECT_FALSE (tab.getProperties().contains (dim::keepToneId()));
}

TEST_F (DimScreenTest, KeepMarksGoOnTheFixedKindsOnly)
{
    juce::Component editor, cards, card, grid, gridCell;
    IconToggleButton play (0, "Play Sample");
    juce::TextButton loose ("loose");
    juce::ToggleButton labelled ("Loop"), bare;
    editor.addChildComponent (play);
    editor.addChildComponent (loose);
    editor.addChildComponent (cards);
    cards.addChildComponent (card);
    card.addChildComponent (labelled);
    card.addChildComponent (bare);
    card.addChildComponent (grid);
    grid.addChildComponent (gridCell);
    grid.setComponentID ("choiceGrid");

    // The icon button directly on the editor is marked, the plain text button is not, and the card
    // containers are only walked through. Inside a card, a toggle with a label is marked and one
    // without is not. The last argument picks out components that are marked as a whole.
    dim::markKeepToneChildren (editor, &cards, {},
                               [] (juce::Component& c) { return c.getComponentID() == "choiceGrid"; });

    auto marked = [] (juce::Component& c) { return c.getProperties().contains (dim::keepToneId()); };
    EXPECT_TRUE (marked (play));
    EXPECT_FALSE (marked (loose));
    EXPECT_FALSE (marked (cards));
    EXPECT_FALSE (marked (card));
    EXPECT_TRUE (marked (labelled));
    EXPECT_FALSE (marked (bare));
    EXPECT_TRUE (marked (grid));
    EXPECT_FALSE (marked (gridCell)); // not descended into
}
