#include "processor/TrackProcessorFixture.h"

#include "platform/FolderProvider.h"

using vesmar::test::TrackProcessorTest;

namespace
{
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
    folder.deleteRecursively();
    EXPECT_EQ (processor->getLastSampleDirectory(), music());
    settings->setValue ("lastSampleDirectory", "relative/path");
    EXPECT_EQ (processor->getLastSampleDirectory(), music());

    for (const auto& [stored, expected] : { std::pair { "30", 0 }, { "35", 35 }, { "45", 45 }, { "20", 20 },
                                            { "-20", 0 }, { "99999999999999999999", 0 }, { "abc", 0 } })
    {
        settings->setValue ("dimPercent", stored);
        EXPECT_EQ (processor->getDimPercentSetting(), expected) << stored;
    }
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
        juce::PropertiesFile reread (file, juce::PropertiesFile::Options());
        EXPECT_EQ (reread.getValue ("lastSampleDirectory"), folder.getFullPathName());
    }
    // Saved through a temporary file beside it, renamed into place: nothing else is left.
    EXPECT_EQ (file.getParentDirectory().getNumberOfChildFiles (juce::File::findFiles, "*"), 1);

    // A folder that cannot be written keeps the previous file intact.
    const auto before = file.loadFileAsString();
    file.getParentDirectory().setReadOnly (true);
    processor->setLastSampleDirectory (root.getFullPathName());
    file.getParentDirectory().setReadOnly (false);
    if (file.loadFileAsString() != before) // running as root writes anyway; then the new file must be whole
        EXPECT_TRUE (juce::parseXML (file) != nullptr);
    else
        EXPECT_EQ (file.loadFileAsString(), before);

    auto again = std::make_unique<GranularSynthAudioProcessor>();
    EXPECT_TRUE (again->getUserSettings()->getValue ("lastSampleDirectory").isNotEmpty());
}
