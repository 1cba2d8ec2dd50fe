#include "platform/SettingsFile.h"

#include "platform/CheckedFileWriter.h"
#include "platform/OutsideFiles.h"
#include "platform/OutsideText.h"

#include <cstdio>
#include <mutex>
#include <set>
#include <unistd.h>

namespace granular::platform
{
namespace
{
constexpr const char* valueTag = "VALUE";
constexpr const char* nameAttribute = "name";
constexpr const char* valueAttribute = "val";

// JUCE's reader takes text that starts with "<" after space as a document.
bool looksLikeXml (const juce::String& value) { return value.trimStart().startsWithChar ('<'); }

// A value that is itself an XML document is stored as the element's child, as
// JUCE's properties files do.
std::unique_ptr<juce::XmlElement> valueAsXml (const juce::String& value)
{
    if (! looksLikeXml (value))
        return nullptr;
    const char* raw = value.toRawUTF8();
    const auto size = value.getNumBytesAsUTF8();
    return parseOutsideXml (raw, size);
}

std::mutex noticeMutex;
std::function<void (const juce::File&)> notSavedNotice;
std::set<juce::String> foldersNoticed;

// Whether files can be made in the folder, or in the nearest folder above it
// that exists (a save makes the rest). Root passes every mode check, but not
// an immutable folder or a read-only file system.
bool canMakeFilesIn (juce::File folder)
{
    while (! folder.isDirectory())
    {
        const auto parent = folder.getParentDirectory();
        if (folder.exists() || parent == folder)
            return false;
        folder = parent;
    }
    return ::access (folder.getFullPathName().toRawUTF8(), W_OK | X_OK) == 0;
}

// The first failure to save in a folder, once a run.
void noticeNotSaved (const juce::File& folder)
{
    std::function<void (const juce::File&)> notice;
    {
        const std::lock_guard<std::mutex> lock (noticeMutex);
        if (notSavedNotice == nullptr || ! foldersNoticed.insert (folder.getFullPathName()).second)
            return;
        notice = notSavedNotice;
    }
    notice (folder);
}
} // namespace

void setSettingsNotSavedNotice (std::function<void (const juce::File& folder)> notice)
{
    const std::lock_guard<std::mutex> lock (noticeMutex);
    notSavedNotice = std::move (notice);
}

SettingsFile::SettingsFile (const juce::File& settingsFile, int millisecondsBeforeSaving, bool ignoreCaseOfKeyNames)
    : juce::PropertySet (ignoreCaseOfKeyNames)
    , file (settingsFile)
    , saveDelayMs (millisecondsBeforeSaving)
{
    open();
    // Said at the start: most settings, the session among them, are saved
    // only as the program closes, too late to tell anyone.
    if (file != juce::File() && (neverWrite || ! canMakeFilesIn (file.getParentDirectory())))
        noticeNotSaved (file.getParentDirectory());
}

void SettingsFile::open()
{
    const auto kind = getFileKind (file);
    if (kind == FileKind::missing)
        return;
    if (kind == FileKind::folder)
    {
        loadResult = LoadResult::unreadable;
        neverWrite = true;
        return;
    }
    if (kind == FileKind::regular && load())
    {
        loadResult = LoadResult::loaded;
        return;
    }

    // Keep what cannot be read out of the way, for the user to look at, and
    // start from the defaults.
    const auto aside =
        file.getParentDirectory().getNonexistentChildFile (file.getFileName() + "-unreadable", "", false);
    if (std::rename (file.getFullPathName().toRawUTF8(), aside.getFullPathName().toRawUTF8()) == 0)
    {
        loadResult = LoadResult::setAside;
        setAsideFile = aside;
    }
    else
    {
        loadResult = LoadResult::unreadable;
        neverWrite = true;
    }
}

SettingsFile::~SettingsFile()
{
    stopTimer();
    saveIfNeeded();
}

bool SettingsFile::load()
{
    juce::MemoryBlock bytes;
    if (readRegularFile (file, maxFileBytes, bytes) != ReadResult::done)
        return false;
    const auto doc = parseOutsideXml (bytes.getData(), bytes.getSize());
    if (doc == nullptr || ! doc->hasTagName (rootTag))
        return false;

    auto& values = getAllProperties();
    for (const auto* element : doc->getChildWithTagNameIterator (valueTag))
    {
        const auto name = element->getStringAttribute (nameAttribute);
        if (name.isEmpty())
            continue;
        if (const auto* child = element->getFirstChildElement())
        {
            values.set (name, child->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader()));
            continue;
        }
        // A value read as XML later (the wrapper's audio set-up, getXmlValue)
        // goes to JUCE's reader unchecked, so one that looks like XML in an
        // attribute must pass the same check as the file.
        const auto value = element->getStringAttribute (valueAttribute);
        if (looksLikeXml (value) && valueAsXml (value) == nullptr)
            return false;
        values.set (name, value);
    }
    return true;
}

bool SettingsFile::save()
{
    const juce::ScopedLock lock (getLock());
    stopTimer();
    if (file == juce::File())
        return false;
    if (neverWrite || ! file.getParentDirectory().createDirectory().wasOk() || ! writeValues())
    {
        noticeNotSaved (file.getParentDirectory());
        return false;
    }
    needsWriting = false;
    return true;
}

bool SettingsFile::writeValues()
{
    juce::XmlElement doc (rootTag);
    const auto& values = getAllProperties();
    for (int i = 0; i < values.size(); ++i)
    {
        auto* element = doc.createNewChildElement (valueTag);
        element->setAttribute (nameAttribute, values.getAllKeys()[i]);
        const auto& value = values.getAllValues()[i];
        if (auto child = valueAsXml (value))
            element->addChildElement (child.release());
        else
            element->setAttribute (valueAttribute, value);
    }
    return replaceFileWithXml (file, doc);
}

bool SettingsFile::saveIfNeeded()
{
    const juce::ScopedLock lock (getLock());
    return ! needsWriting || save();
}

bool SettingsFile::needsToBeSaved() const
{
    const juce::ScopedLock lock (getLock());
    return needsWriting;
}

void SettingsFile::propertyChanged()
{
    needsWriting = true;
    if (saveDelayMs > 0)
        startTimer (saveDelayMs);
    else if (saveDelayMs == 0)
        save();
}

void SettingsFile::timerCallback() { saveIfNeeded(); }
} // namespace granular::platform
