#pragma once

#include <JuceHeader.h>

#include <functional>

// A settings file in JUCE's properties XML form (a "PROPERTIES" root with one
// "VALUE" element per key, a value that is itself XML stored as the element's
// child), read and written by the program itself: JUCE's PropertiesFile hands
// the whole file to its XML reader unchecked (a deeply nested file overflows
// the stack at every start) and writes it through a stream that can cut it
// short unnoticed. Here the file is read within the outside-input limits and
// written through the checked writer. Message thread.
namespace granular::platform
{
class SettingsFile final : public juce::PropertySet, private juce::Timer
{
public:
    // What reading the file at construction found.
    enum class LoadResult
    {
        missing, // no file yet: the defaults
        loaded,
        // unreadable (not XML, too deep, not plain, not UTF-8, too large, not a
        // properties file, a value that looks like XML and is not): moved
        // aside, the defaults
        setAside,
        unreadable // unreadable and could not be moved aside: the defaults, and the file is never written over
    };

    // Reads the file, and tells the not-saved notice when its folder cannot
    // be written. Changes are saved millisecondsBeforeSaving after the last
    // one (0: at once; below 0: only by save and saveIfNeeded).
    SettingsFile (const juce::File& file, int millisecondsBeforeSaving, bool ignoreCaseOfKeyNames = false);
    // Saves what is not saved yet.
    ~SettingsFile() override;

    const juce::File& getFile() const noexcept { return file; }
    LoadResult getLoadResult() const noexcept { return loadResult; }
    // Where an unreadable file was moved (empty unless setAside).
    const juce::File& getSetAsideFile() const noexcept { return setAsideFile; }

    // Writes every value now; false (and the old file as it was) on failure,
    // the first one in the file's folder told to the not-saved notice.
    bool save();
    bool saveIfNeeded();
    bool needsToBeSaved() const;

    // Settings files larger than this are not read.
    static constexpr juce::int64 maxFileBytes = 64 * 1024 * 1024;
    static constexpr const char* rootTag = "PROPERTIES";

private:
    void propertyChanged() override;
    void timerCallback() override;
    void open();
    bool load();
    bool writeValues();

    const juce::File file;
    const int saveDelayMs;
    bool needsWriting = false;
    bool neverWrite = false;
    LoadResult loadResult = LoadResult::missing;
    juce::File setAsideFile;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SettingsFile)
};

// Called with the folder the first time in a run that settings cannot be
// saved there: a file opened in a folder that cannot be written, or a save
// that fails (a full disk). A musician who changes the audio set-up or the
// dimming would otherwise find the change gone at the next start, and the
// session with it. The app shows it; without one (tests, and while the app
// closes) failures are only returned.
void setSettingsNotSavedNotice (std::function<void (const juce::File& folder)> notice);
} // namespace granular::platform
