/*
 * Exercises the processor's user settings through their whole life: defaults, checks on reading,
 * saving and recovery at the next start. Values are set either through the processor's setters or
 * as raw text in the settings store, then read back through the getters. Replacing the processor
 * stands in for a restart, so whether the old one is destroyed before or after the new one is
 * built matters. The failure cases make the folder read-only, limit the file size or plant an
 * unreadable file.
 */
#include "processor/TrackProcessorFixture.h"

#include "platform/FolderProvider.h"
#include "support/FileSizeLimit.h"

#include <string>

using vesmar::test::TrackProcessorTest;

namespace
{
// The folder the getter falls back to when the stored one is absent or unusable.
juce::File music() { return granular::platform::getSpecialFolder (granular::platform::SpecialFolder::music); }
} // namespace

TEST_F (TrackProcessorTest, SettingsDefaultsOnAFreshInstallation)
{
    EXPECT_EQ (processor->getLastSampleDirectory(), music());
    EXPECT_TRUE (processor->getWindowMaximisedSetting());
    EXPECT_EQ (processor->getDimPercentSetting(), 0);
}

TEST_F (TrackProcessorTest, SettingsValuesAreCheckedWhenRead)
{
    auto* settings = processor->getUserSettings();
    const auto folder = root.getChildFile ("samples");
    ASSERT_TRUE (folder.createDirectory());
    processor->setLastSampleDirectory (folder.getFullPathName());
    EXPECT_EQ (processor->getLastSampleDirectory(), folder);
    // The stored path stays the same but its folder is gone, so existence has to be checked on
    // reading, not just on setting.
    folder.deleteRecursively();
    EXPECT_EQ (processor->getLastSampleDirectory(), music());
    settings->setValue ("lastSampleDirectory", "relative/path");
    EXPECT_EQ (processor->getLastSampleDirectory(), music());

    // Being within range is not enough: 30 lies between the accepted 20 and 35 and still gives 0.
    // The twenty-digit number does not fit an int and must not wrap to an accepted value.
    for (const auto& [stored, expected] : { std::pair { "30", 0 },
                                            { "35", 35 },
                                            { "45", 45 },
                                            { "20", 20 },
                                            { "-20", 0 },
                                            { "99999999999999999999", 0 },
                                            { "abc", 0 } })
    {
        settings->setValue ("dimPercent", stored);
        EXPECT_EQ (processor->getDimPercentSetting(), expected) << stored;
    }
    // The default is true, so only a value really read from the store can give false here.
    settings->setValue ("windowMaximised", "0");
    EXPECT_FALSE (processor->getWindowMaximisedSetting());
}

TEST_F (TrackProcessorTest, SettingsAreWrittenAtOnceAndReplacedWhole)
{
    const auto folder = root.getChildFile ("loops");
    ASSERT_TRUE (folder.createDirectory());
    processor->setLastSampleDirectory (folder.getFullPathName());
    const auto file = processor->getUserSettings()->getFile();
    ASSERT_TRUE (file.existsAsFile());
    {
        // A second reader that loads from disk, so the value cannot come from the processor's
        // memory. No save was asked for explicitly, so the setter itself must have written it.
        juce::PropertiesFile reread (file, juce::PropertiesFile::Options());
        EXPECT_EQ (reread.getValue ("lastSampleDirectory"), folder.getFullPathName());
    }
    // Saved through a temporary file beside it, renamed into place: nothing else is left.
    EXPECT_EQ (file.getParentDirectory().getNumberOfChildFiles (juce::File::findFiles, "*"), 1);

    // A folder that cannot be written keeps the previous file intact.
    const auto before = file.loadFileAsString();
    // Blocks creating or renaming files in the folder, which a save through a temporary file
    // needs.
    file.getParentDirectory().setReadOnly (true);
    processor->setLastSampleDirectory (root.getFullPathName());
    // Lifted before any check, so that later saves and the removal of the folder can work again.
    file.getParentDirectory().setReadOnly (false);
    if (file.loadFileAsString() != before) // running as root writes anyway; then the new file must be whole
        EXPECT_TRUE (juce::parseXML (file) != nullptr);
    else
        EXPECT_EQ (file.loadFileAsString(), before);

    auto again = std::make_unique<GranularSynthAudioProcessor>();
    // Either folder may be stored, depending on whether the blocked save went through, so only a
    // non-empty value is required.
    EXPECT_TRUE (again->getUserSettings()->getValue ("lastSampleDirectory").isNotEmpty());
}

TEST_F (TrackProcessorTest, AHalfWrittenSettingsSaveLosesNothingAtTheNextStart)
{
    const auto first = root.getChildFile ("first loops");
    const auto second = root.getChildFile ("second loops");
    ASSERT_TRUE (first.createDirectory());
    ASSERT_TRUE (second.createDirectory());
    processor->setLastSampleDirectory (first.getFullPathName());
    const auto file = processor->getUserSettings()->getFile();
    const auto before = file.loadFileAsString();
    {
        // The disk fills up while the settings are written.
        const vesmar::test::ScopedFileSizeLimit diskFull ((rlim_t) before.length() / 2);
        // The limit is half the old file's length, so a new file of similar size breaks off
        // partway. The block ends it before the processor is destroyed, because that last save has
        // to succeed.
        ASSERT_TRUE (diskFull.isActive());
        processor->setLastSampleDirectory (second.getFullPathName());
    }
    // The broken save must not have touched the file in place.
    EXPECT_EQ (file.loadFileAsString(), before);
    processor.reset(); // saves what it could not write before
    processor = std::make_unique<GranularSynthAudioProcessor>();
    EXPECT_EQ (processor->getLastSampleDirectory(), second);
}

TEST_F (TrackProcessorTest, ADeeplyNestedSettingsFileGivesTheDefaultsAndIsKeptAside)
{
    const auto file = processor->getUserSettings()->getFile();
    // Destroyed before the file is planted, so a save on destruction cannot overwrite it. The path
    // is fetched first because it comes from the processor.
    processor.reset();
    std::string nested =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES><VALUE name=\"dimPercent\" val=\"35\"/><VALUE name=\"x\">";
    // The tags are never closed, giving 200000 levels of nesting. The valid dimPercent of 35 ahead
    // of them shows whether part of the file was taken over: the getter must give 0.
    for (int i = 0; i < 200000; ++i)
        nested += "<a>";
    ASSERT_TRUE (file.getParentDirectory().createDirectory());
    ASSERT_TRUE (file.replaceWithData (nested.data(), nested.size()));

    processor = std::make_unique<GranularSynthAudioProcessor>(); // overflowed the stack before
    EXPECT_EQ (processor->getDimPercentSetting(), 0);
    EXPECT_EQ (processor->getLastSampleDirectory(), music());
    const auto aside = file.getSiblingFile (file.getFileName() + "-unreadable");
    ASSERT_TRUE (aside.existsAsFile());
    // Equal size means the file was set aside whole, not cut short.
    EXPECT_EQ (aside.getSize(), (juce::int64) nested.size());

    const auto folder = root.getChildFile ("loops");
    ASSERT_TRUE (folder.createDirectory());
    processor->setLastSampleDirectory (folder.getFullPathName());
    // The new processor is built before the assignment destroys the old one, so the folder must
    // already be on disk from the setter. This also shows that saving works again after the bad
    // file.
    processor = std::make_unique<GranularSynthAudioProcessor>();
    EXPECT_EQ (processor->getLastSampleDirectory(), folder);
}
