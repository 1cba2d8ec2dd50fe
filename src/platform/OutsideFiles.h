#pragma once

#include <JuceHeader.h>

#include <limits>

// What a path names before anything opens it. juce::File::existsAsFile is true
// for named pipes, devices and sockets, and opening a pipe for reading blocks
// until someone writes to it: every file the program reads from a path it was
// given is checked here first.
namespace granular::platform
{
enum class FileKind
{
    missing,
    regular,
    folder,
    pipe,
    socket,
    device,
    other,
};

// The kind of what the path names, following symbolic links.
FileKind getFileKind (const juce::File& file) noexcept;

// True for an existing regular file (or a link to one).
bool isRegularFile (const juce::File& file) noexcept;

// Why a path that is not a regular file cannot be read, as a message
// fragment ("is a named pipe, not a file"); empty for a regular file.
juce::String describeFileKind (FileKind kind);

enum class ReadResult
{
    done,
    notRegular, // missing, a folder, a pipe, a device or a socket
    tooLarge,
    failed,
};

// Reads a whole regular file of at most maxBytes. The file is opened without
// waiting and checked once open, so a pipe put in its place after a check is
// refused rather than waited on.
ReadResult readRegularFile (const juce::File& file, juce::int64 maxBytes, juce::MemoryBlock& bytes);

// The regular files (or links to them) directly inside folder whose names end
// in suffix, compared without regard to case. Listed without JUCE's directory
// reader, which decodes every name as UTF-8 unchecked: a name that is not
// valid UTF-8 is left out.
juce::Array<juce::File> findRegularFiles (const juce::File& folder, const juce::String& suffix);

// An input stream over a regular file, opened without waiting (a pipe, device
// or socket does not open), that can be held to a number of bytes: once it has
// read that many in all it reads as if the file ended there. A reader handed
// a damaged file then stops instead of searching the whole file.
class OutsideFileInputStream final : public juce::InputStream
{
public:
    explicit OutsideFileInputStream (const juce::File& file);
    ~OutsideFileInputStream() override;

    bool openedOk() const noexcept { return fd >= 0; }

    // Reading stops once this many bytes have been read since the stream was
    // opened, seeks and rereads included.
    void setReadLimit (juce::int64 totalBytes) noexcept { readLimit = totalBytes; }
    juce::int64 getBytesRead() const noexcept { return bytesRead; }
    bool hitReadLimit() const noexcept { return limitHit; }

    juce::int64 getTotalLength() override { return length; }
    bool isExhausted() override;
    int read (void* destBuffer, int maxBytesToRead) override;
    juce::int64 getPosition() override { return position; }
    bool setPosition (juce::int64 newPosition) override;

private:
    int fd = -1;
    FileKind kind = FileKind::missing;
    juce::int64 length = 0;
    juce::int64 position = 0;
    juce::int64 bytesRead = 0;
    juce::int64 readLimit = std::numeric_limits<juce::int64>::max();
    bool limitHit = false;
    JUCE_DECLARE_NON_COPYABLE (OutsideFileInputStream)
};
} // namespace granular::platform
