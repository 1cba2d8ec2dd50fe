#pragma once

#include <JuceHeader.h>

#include <atomic>
#include <memory>

// Every document the program writes goes through here. JUCE 7.0.5's
// FileOutputStream::flush ignores the result of writing its buffer and a short
// write sets no error, so a file cut short by a full disk or a size limit
// would be reported as written and renamed over the old one. Here every write,
// the final flush and the sync to disk are checked, and the old file is
// replaced only by a complete new one.
namespace granular::platform
{
// A buffered output stream over a file whose every write is checked: a write
// the system takes only in part is continued, and any failure is sticky (the
// stream then writes nothing more and reports the failure).
class CheckedFileStream final : public juce::OutputStream
{
public:
    enum class Mode
    {
        createNew, // fails when the file exists
        replace, // creates the file or empties an existing one
    };

    // failureFlag, when given, is raised (from whichever thread writes) on the
    // first failure; it must outlive the stream.
    CheckedFileStream (const juce::File& file, Mode mode, std::atomic<bool>* failureFlag = nullptr);
    // Finishes the file when finish() was not called.
    ~CheckedFileStream() override;

    bool openedOk() const noexcept { return fd >= 0 || closed; }
    bool hasFailed() const noexcept { return failed.load (std::memory_order_acquire); }

    // Writes what is buffered, syncs the file to disk and closes it; false when
    // anything failed since it was opened. Further writes fail.
    bool finish();

    void flush() override; // writes the buffer out (no sync)
    juce::int64 getPosition() override { return position; }
    bool setPosition (juce::int64 newPosition) override;
    bool write (const void* data, size_t numBytes) override;

private:
    bool writeOut (const char* data, size_t numBytes) noexcept;
    bool flushBuffer() noexcept;
    void fail() noexcept;

    int fd = -1;
    bool closed = false;
    juce::HeapBlock<char> buffer;
    size_t buffered = 0;
    juce::int64 position = 0;
    std::atomic<bool> failed { false };
    std::atomic<bool>* externalFlag = nullptr;

    static constexpr size_t bufferSize = 65536;
    JUCE_DECLARE_NON_COPYABLE (CheckedFileStream)
};

// A new version of a file, written under a temporary name beside it (hidden,
// and named so that no file list takes it for a document) and moved over the
// target only when complete. An uncommitted temporary is removed; temporaries
// that a killed process left behind in the folder are removed when the next
// one is made there.
class PendingFile
{
public:
    explicit PendingFile (const juce::File& target);
    ~PendingFile();

    // False when the temporary could not be created (the target's folder does
    // not exist, no rights, a target that is a folder).
    bool isOpen() const noexcept;
    // Writes go here; check isOpen first.
    juce::OutputStream& getStream() noexcept { return *stream; }
    // A stream a writer may own (e.g. juce::AudioFormatWriter): it writes into
    // getStream() and deleting it leaves the file open.
    std::unique_ptr<juce::OutputStream> makeStreamForWriter();

    // Writes out and syncs the temporary; false when anything failed so far.
    bool finish();
    // finish(), then the temporary replaces the target in one rename; false
    // (and the temporary removed, the target untouched) on any failure.
    bool commit();

    const juce::File& getTemporary() const noexcept { return temporary; }

    // True for a name this class gives its temporaries.
    static bool isTemporaryName (const juce::String& fileName);

private:
    void discard();

    juce::File target;
    juce::File temporary;
    std::unique_ptr<CheckedFileStream> stream;
    bool finished = false;
    bool finishedOk = false;
    bool committed = false;
    JUCE_DECLARE_NON_COPYABLE (PendingFile)
};

// The whole of a file replaced by the given bytes, text (UTF-8, no
// byte-order mark) or XML document; true only when all of it is on disk.
bool replaceFileContents (const juce::File& target, const void* data, size_t numBytes);
bool replaceFileContents (const juce::File& target, const juce::String& text);
bool replaceFileWithXml (const juce::File& target, const juce::XmlElement& xml,
                         const juce::XmlElement::TextFormat& format = {});

// A copy of a regular file in place of the target, made the same way: true
// only when all of it is on disk. (JUCE's copyFileTo does not check the last
// piece it writes.)
bool copyFileContents (const juce::File& source, const juce::File& target);

// Moves a file over the target in one rename; across disks, a checked copy
// followed by removing the source. (JUCE's moveFileTo falls back to its
// unchecked copy and then deletes the source.) True when the file is in place.
bool moveFile (const juce::File& source, const juce::File& target);

// Removes the temporaries in folder whose writing process has ended (as a
// kill leaves them); the ones this process is writing stay. The number removed.
int removeStaleTemporaries (const juce::File& folder);
} // namespace granular::platform
