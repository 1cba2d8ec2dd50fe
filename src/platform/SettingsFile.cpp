#include "platform/SettingsFile.h"

#include "platform/CheckedFileWriter.h"
#include "platform/OutsideFiles.h"
#include "platform/OutsideText.h"

#include <cstdio>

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
} // namespace

SettingsFile::SettingsFile (const juce::File& settingsFile, int millisecondsBeforeSaving, bool ignoreCaseOfKeyNames)
    : juce::PropertySet (ignoreCaseOfKeyNames)
    , file (settingsFile)
    , saveDelayMs (millisecondsBeforeSaving)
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
    if (neverWrite || file == juce::File() || ! file.getParentDirectory().createDirectory().wasOk())
        return false;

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

    if (! replaceFileWithXml (file, doc))
        return false;
    needsWriting = false;
    return true;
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
