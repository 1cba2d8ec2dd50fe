/*
 * Classifies paths by their file mode and reads regular files through POSIX calls. Both readers
 * open without blocking and then check the open descriptor, so the decision concerns the very file
 * that is read. One reader loads a whole file into memory under a size limit; the other is a
 * seekable stream that keeps its own position and a running total of bytes. The folder listing
 * applies the same regular-file test to each matching name.
 */
#include "platform/OutsideFiles.h"

#include "platform/OutsideText.h"

#include <cerrno>
#include <dirent.h>
#include <string>
#include <strings.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace granular::platform
{
namespace
{
FileKind kindOfMode (mode_t mode) noexcept
{
    if (S_ISREG (mode))
        return FileKind::regular;
    if (S_ISDIR (mode))
        return FileKind::folder;
    if (S_ISFIFO (mode))
        return FileKind::pipe;
    if (S_ISSOCK (mode))
        return FileKind::socket;
    if (S_ISCHR (mode) || S_ISBLK (mode))
        return FileKind::device;
    return FileKind::other;
}

// Closes the descriptor on every way out of readRegularFile, early returns included.
struct Descriptor
{
    int fd = -1;
    ~Descriptor()
    {
        if (fd >= 0)
            ::close (fd);
    }
};
} // namespace

FileKind getFileKind (const juce::File& file) noexcept
{
    const auto& path = file.getFullPathName();
    if (path.isEmpty())
        return FileKind::missing;
    struct stat info
    {
    };
    // Any failure counts as missing, including a parent folder that may not be searched.
    if (::stat (path.toRawUTF8(), &info) != 0)
        return FileKind::missing;
    return kindOfMode (info.st_mode);
}

bool isRegularFile (const juce::File& file) noexcept { return getFileKind (file) == FileKind::regular; }

juce::String describeFileKind (FileKind kind)
{
    switch (kind)
    {
        case FileKind::regular: return {};
        case FileKind::missing: return "does not exist";
        case FileKind::folder: return "is a folder, not a file";
        case FileKind::pipe: return "is a named pipe, not a file";
        case FileKind::socket: return "is a socket, not a file";
        case FileKind::device: return "is a device, not a file";
        case FileKind::other: break;
    }
    return "is not a regular file";
}

ReadResult readRegularFile (const juce::File& file, juce::int64 maxBytes, juce::MemoryBlock& bytes)
{
    // Emptied first and filled only at the very end, so the caller never sees part of a file.
    bytes.reset();
    const auto& path = file.getFullPathName();
    if (path.isEmpty())
        return ReadResult::notRegular;
    Descriptor in;
    // O_NONBLOCK lets the open of a pipe without a writer return at once; O_NOCTTY keeps a
    // terminal from becoming the controlling one.
    in.fd = ::open (path.toRawUTF8(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    // ENXIO is what opening a socket gives, so it counts as the wrong kind of file rather than a
    // failed read.
    if (in.fd < 0)
        return errno == ENOENT || errno == ENXIO ? ReadResult::notRegular : ReadResult::failed;
    struct stat info
    {
    };
    if (::fstat (in.fd, &info) != 0)
        return ReadResult::failed;
    if (! S_ISREG (info.st_mode))
        return ReadResult::notRegular;
    if (info.st_size > maxBytes)
        return ReadResult::tooLarge;

    // Read to the end, which may lie beyond the size seen above when the file
    // grows meanwhile, but never beyond the limit.
    juce::MemoryBlock data ((size_t) info.st_size + 4096, false);
    // The 4096 spare bytes let an unchanged file reach its end, a read of 0, without the buffer
    // growing.
    size_t got = 0;
    for (;;)
    {
        if (got == data.getSize())
        {
            if ((juce::int64) got > maxBytes)
                return ReadResult::tooLarge;
            // One byte past the limit is enough to prove a file too large. With maxBytes 10000 and
            // a full buffer of 5096, the new size is min(10192, 10001) = 10001; if that fills too,
            // the test above refuses the file.
            data.setSize ((size_t) juce::jmin ((juce::int64) got * 2, maxBytes + 1), false);
        }
        const auto n = ::read (in.fd, static_cast<char*> (data.getData()) + got, data.getSize() - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return ReadResult::failed;
        if (n == 0)
            break;
        got += (size_t) n;
    }
    // The first buffer may itself exceed the limit: a size of 9990 with a limit of 10000 gives
    // 14086 bytes, so a growing file can pass the limit without filling it.
    if ((juce::int64) got > maxBytes)
        return ReadResult::tooLarge;
    data.setSize (got);
    bytes = std::move (data);
    return ReadResult::done;
}

juce::Array<juce::File> findRegularFiles (const juce::File& folder, const juce::String& suffix)
{
    juce::Array<juce::File> found;
    const auto folderPath = folder.getFullPathName().toStdString();
    // A folder that cannot be opened gives an empty list, the same as one without matches.
    DIR* dir = ::opendir (folderPath.c_str());
    if (dir == nullptr)
        return found;
    const std::string wanted = suffix.toStdString();
    while (const auto* entry = ::readdir (dir))
    {
        const std::string name (entry->d_name);
        // The length test must come before the suffix is compared, or the pointer would start
        // before the name. For "a.WAV" and ".wav" the comparison starts at 5 - 4 = 1.
        if (name == "." || name == ".." || name.size() < wanted.size()
            || ::strcasecmp (name.c_str() + name.size() - wanted.size(), wanted.c_str()) != 0
            || ! isValidUtf8 (name.data(), name.size()))
            continue;
        struct stat info
        {
        };
        // Flags of 0 make fstatat follow links, and the name is looked up in the open folder.
        // Results keep readdir's order, unsorted.
        if (::fstatat (::dirfd (dir), name.c_str(), &info, 0) == 0 && S_ISREG (info.st_mode))
            found.add (folder.getChildFile (juce::String::fromUTF8 (name.data(), (int) name.size())));
    }
    ::closedir (dir);
    return found;
}

//==============================================================================
OutsideFileInputStream::OutsideFileInputStream (const juce::File& file)
{
    const auto& path = file.getFullPathName();
    if (path.isEmpty())
        return;
    const int opened = ::open (path.toRawUTF8(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (opened < 0)
        return;
    struct stat info
    {
    };
    if (::fstat (opened, &info) != 0)
    {
        ::close (opened);
        return;
    }
    kind = kindOfMode (info.st_mode);
    if (kind != FileKind::regular)
    {
        ::close (opened);
        return;
    }
    // fd is set only after every check has passed, which is what openedOk relies on.
    fd = opened;
    length = (juce::int64) info.st_size;
}

OutsideFileInputStream::~OutsideFileInputStream()
{
    if (fd >= 0)
        ::close (fd);
}

// Using up the limit does not show here until a further read is tried, as only that sets limitHit.
bool OutsideFileInputStream::isExhausted() { return fd < 0 || position >= length || limitHit; }

int OutsideFileInputStream::read (void* destBuffer, int maxBytesToRead)
{
    if (fd < 0 || maxBytesToRead <= 0)
        return 0;
    const auto allowed = readLimit - bytesRead;
    if (allowed <= 0)
    {
        limitHit = true;
        return 0;
    }
    // With a limit of 100 and 90 bytes already read, a request for 64 is cut to 10.
    const auto wanted = (size_t) juce::jmin ((juce::int64) maxBytesToRead, allowed);
    ssize_t n;
    do
        n = ::pread (fd, destBuffer, wanted, (off_t) position);
    while (n < 0 && errno == EINTR);
    // An error and the end of the file both read as 0 bytes, and neither moves the position.
    if (n <= 0)
        return 0;
    position += n;
    bytesRead += n;
    return (int) n;
}

bool OutsideFileInputStream::setPosition (juce::int64 newPosition)
{
    if (fd < 0 || newPosition < 0)
        return false;
    // A position past the end is accepted; the stream then counts as exhausted. Seeking back gives
    // no bytes back to the limit.
    position = newPosition;
    return true;
}
} // namespace granular::platform
