/*
 * Replaces files so that the target holds either its old contents or the complete new ones. Bytes
 * go through a buffered stream into a hidden temporary in the target's folder; commit syncs and
 * closes it, then renames it over the target, and a pending file destroyed without a commit
 * removes its temporary. A write error sticks to the stream, so callers may write freely and learn
 * the outcome at commit. The paths being written are kept in one set for the whole process,
 * guarded by a mutex, so the sweep for leftovers spares them.
 */
#include "platform/CheckedFileWriter.h"

#include "platform/OutsideFiles.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <set>
#include <signal.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace granular::platform
{
namespace
{
// ".vesmar-save-<pid>-<8 hex digits>.part": hidden, and with no document's
// extension, so neither a file chooser's pattern nor a folder listing of
// presets or sequences picks it up.
constexpr const char* temporaryPrefix = ".vesmar-save-";
constexpr const char* temporarySuffix = ".part";

// The temporaries this process is writing, which the stale sweep must leave.
std::mutex pendingMutex;
// Hold pendingMutex for as long as the returned reference is used.
std::set<std::string>& pendingPaths()
{
    static std::set<std::string> paths;
    return paths;
}

void registerPending (const std::string& path)
{
    const std::lock_guard<std::mutex> lock (pendingMutex);
    pendingPaths().insert (path);
}

void unregisterPending (const std::string& path)
{
    const std::lock_guard<std::mutex> lock (pendingMutex);
    pendingPaths().erase (path);
}

bool isPending (const std::string& path)
{
    const std::lock_guard<std::mutex> lock (pendingMutex);
    return pendingPaths().count (path) != 0;
}

// The writing process's id in a temporary's name, or -1 when the name is not one.
long temporaryOwner (std::string_view name)
{
    const std::string_view prefix (temporaryPrefix);
    const std::string_view suffix (temporarySuffix);
    // The length test comes first: it keeps prefix and suffix from overlapping and the subtraction
    // below from wrapping.
    if (name.size() <= prefix.size() + suffix.size() || name.substr (0, prefix.size()) != prefix
        || name.substr (name.size() - suffix.size()) != suffix)
        return -1;
    const auto middle = name.substr (prefix.size(), name.size() - prefix.size() - suffix.size());
    const auto dash = middle.find ('-');
    // For "1234-0a1b2c3d" the dash is at 4 and 13 - 4 - 1 = 8 digits follow. At most ten digits of
    // process id are taken, so the sum below fits a 64-bit long.
    if (dash == 0 || dash == std::string_view::npos || middle.size() - dash - 1 != 8 || dash > 10)
        return -1;
    long pid = 0;
    for (char c : middle.substr (0, dash))
    {
        if (c < '0' || c > '9')
            return -1;
        pid = pid * 10 + (c - '0');
    }
    for (char c : middle.substr (dash + 1))
        if (! ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return -1;
    return pid;
}

juce::String makeTemporaryName()
{
    static std::atomic<std::uint32_t> counter { 0 };
    // The counter gives two calls within the same clock tick different seeds.
    juce::Random random ((juce::int64) juce::Time::getHighResolutionTicks()
                         ^ ((juce::int64) counter.fetch_add (1) << 32));
    // toHexString drops leading zeros; without the padding temporaryOwner would not recognise the
    // name and the sweep would leave the file behind.
    return juce::String (temporaryPrefix) + juce::String ((int) ::getpid()) + "-"
           + juce::String::toHexString ((int) random.nextInt()).paddedLeft ('0', 8) + temporarySuffix;
}

// A rename survives a power cut only once the folder itself is synced. Errors are ignored because
// the new file is already in place by then.
void syncFolder (const juce::File& folder) noexcept
{
    const int fd = ::open (folder.getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0)
    {
        ::fsync (fd);
        ::close (fd);
    }
}

// Lets a writer that insists on owning its stream write into a pending file.
class ForwardingStream final : public juce::OutputStream
{
public:
    explicit ForwardingStream (juce::OutputStream& s)
        : target (s)
    {
    }
    void flush() override { target.flush(); }
    bool setPosition (juce::int64 p) override { return target.setPosition (p); }
    juce::int64 getPosition() override { return target.getPosition(); }
    bool write (const void* data, size_t n) override { return target.write (data, n); }

private:
    // Not owned: deleting this wrapper leaves the target open, and the target must outlive it.
    juce::OutputStream& target;
};
} // namespace

//==============================================================================
CheckedFileStream::CheckedFileStream (const juce::File& file, Mode mode, std::atomic<bool>* failureFlag)
    : externalFlag (failureFlag)
{
    // With O_EXCL the open fails if the name exists, even as a symbolic link, so createNew never
    // writes into another writer's file.
    const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | O_NOCTTY | (mode == Mode::createNew ? O_EXCL : O_TRUNC);
    const auto& path = file.getFullPathName();
    if (path.isNotEmpty())
        fd = ::open (path.toRawUTF8(), flags, 0666);
    if (fd < 0)
        fail();
    else
        buffer.malloc (bufferSize);
}

CheckedFileStream::~CheckedFileStream() { finish(); }

// The failure is permanent: nothing here clears either flag. The external flag must outlive the
// stream, since the destructor can still fail through finish.
void CheckedFileStream::fail() noexcept
{
    failed.store (true, std::memory_order_release);
    if (externalFlag != nullptr)
        externalFlag->store (true, std::memory_order_release);
}

bool CheckedFileStream::writeOut (const char* data, size_t numBytes) noexcept
{
    // One call may take only part of the data: if 1000 of 4096 bytes are accepted, the loop goes
    // on with the other 3096.
    while (numBytes > 0)
    {
        const auto n = ::write (fd, data, numBytes);
        if (n < 0 && errno == EINTR)
            continue;
        // Zero counts as a failure too, otherwise the loop could spin without progress.
        if (n <= 0)
        {
            // A full disk, a file size limit (with SIGXFSZ ignored) or an I/O error.
            fail();
            return false;
        }
        data += n;
        numBytes -= (size_t) n;
    }
    return true;
}

bool CheckedFileStream::flushBuffer() noexcept
{
    if (hasFailed() || fd < 0)
        return false;
    const auto n = buffered;
    // Emptied before writing, so a block that failed is not written a second time by a later
    // flush.
    buffered = 0;
    return n == 0 || writeOut (buffer.get(), n);
}

void CheckedFileStream::flush() { flushBuffer(); }

bool CheckedFileStream::setPosition (juce::int64 newPosition)
{
    // Buffered bytes belong at the old position and must go out before the seek. A negative
    // position is refused without marking the stream as failed.
    if (! flushBuffer() || newPosition < 0)
        return false;
    if (::lseek (fd, (off_t) newPosition, SEEK_SET) != (off_t) newPosition)
    {
        fail();
        return false;
    }
    position = newPosition;
    return true;
}

bool CheckedFileStream::write (const void* data, size_t numBytes)
{
    if (hasFailed() || fd < 0)
        return false;
    const auto* bytes = static_cast<const char*> (data);
    // Flushing first keeps the bytes in order. It also means the buffer is empty whenever the
    // large-block branch below writes straight to the file.
    if (buffered + numBytes > bufferSize && ! flushBuffer())
        return false;
    if (numBytes >= bufferSize)
    {
        if (! writeOut (bytes, numBytes))
            return false;
    }
    else
    {
        std::memcpy (buffer.get() + buffered, bytes, numBytes);
        buffered += numBytes;
    }
    // Counts accepted bytes, including those still in the buffer; true therefore doesn't mean they
    // reached the disk.
    position += (juce::int64) numBytes;
    return true;
}

bool CheckedFileStream::finish()
{
    // A repeated call reports the first outcome, and a stream that never opened reports false.
    if (fd < 0)
        return ! hasFailed() && closed;
    // The result needs no check here, as a failed write has already set the failure flag.
    flushBuffer();
    if (! hasFailed())
    {
        int result;
        do
            result = ::fsync (fd);
        while (result != 0 && errno == EINTR);
        // EINVAL and EROFS mean that this kind of file cannot be synced, not that data was lost.
        if (result != 0 && errno != EINVAL && errno != EROFS)
            fail();
    }
    // Some file systems report a late write error only on close. After EINTR, Linux has already
    // released the descriptor, so close is not repeated.
    if (::close (fd) != 0 && errno != EINTR)
        fail();
    fd = -1;
    closed = true;
    return ! hasFailed();
}

//==============================================================================
PendingFile::PendingFile (const juce::File& targetFile)
    : target (targetFile)
{
    // Each early return leaves the stream null, which isOpen reports as false.
    const auto& path = target.getFullPathName();
    if (! juce::File::isAbsolutePath (path) || target.isDirectory())
        return;
    // The folder must exist: a save into a folder that is gone fails rather
    // than making it again.
    const auto folder = target.getParentDirectory();
    if (! folder.isDirectory())
        return;
    removeStaleTemporaries (folder);

    for (int attempt = 0; attempt < 4 && stream == nullptr; ++attempt)
    {
        temporary = folder.getChildFile (makeTemporaryName());
        // Registered before the file exists, so a sweep on another thread can't take it for a
        // leftover between the two steps.
        registerPending (temporary.getFullPathName().toStdString());
        auto opened = std::make_unique<CheckedFileStream> (temporary, CheckedFileStream::Mode::createNew);
        if (opened->openedOk())
        {
            stream = std::move (opened);
            break;
        }
        // Most likely a name another writer took at the same moment: try another.
        unregisterPending (temporary.getFullPathName().toStdString());
        // Forgets the name, so discard can't delete a file that belongs to someone else.
        temporary = juce::File();
    }
    if (stream == nullptr)
        return;

    // The new version keeps the old one's permissions (a private file stays private).
    struct stat old
    {
    };
    // Set explicitly because the mode given to open is narrowed by the umask. A new target keeps
    // that narrowed mode.
    if (::stat (path.toRawUTF8(), &old) == 0 && S_ISREG (old.st_mode))
        ::chmod (temporary.getFullPathName().toRawUTF8(), old.st_mode & 07777);
}

PendingFile::~PendingFile()
{
    if (! committed)
        discard();
}

bool PendingFile::isOpen() const noexcept { return stream != nullptr && ! stream->hasFailed(); }

std::unique_ptr<juce::OutputStream> PendingFile::makeStreamForWriter()
{
    // The writer may delete the stream it gets, but must do so before this object goes.
    if (stream == nullptr)
        return nullptr;
    return std::make_unique<ForwardingStream> (*stream);
}

bool PendingFile::finish()
{
    if (stream == nullptr)
        return false;
    if (! finished)
    {
        finished = true;
        finishedOk = stream->finish();
    }
    return finishedOk;
}

bool PendingFile::commit()
{
    if (committed)
        return true;
    if (! finish())
    {
        discard();
        return false;
    }
    // Both paths share a folder, so the rename stays on one file system and swaps the files in a
    // single step.
    if (::rename (temporary.getFullPathName().toRawUTF8(), target.getFullPathName().toRawUTF8()) != 0)
    {
        discard();
        return false;
    }
    committed = true;
    unregisterPending (temporary.getFullPathName().toStdString());
    syncFolder (target.getParentDirectory());
    return true;
}

void PendingFile::discard()
{
    // Closes the descriptor first. The path is unregistered only after the unlink, and clearing it
    // makes a second call harmless.
    stream.reset();
    if (temporary != juce::File())
    {
        ::unlink (temporary.getFullPathName().toRawUTF8());
        unregisterPending (temporary.getFullPathName().toStdString());
        temporary = juce::File();
    }
}

bool PendingFile::isTemporaryName (const juce::String& fileName) { return temporaryOwner (fileName.toStdString()) > 0; }

//==============================================================================
bool replaceFileContents (const juce::File& target, const void* data, size_t numBytes)
{
    PendingFile pending (target);
    // When any step fails, the destructor of pending removes the temporary and the target stays
    // untouched. With zero bytes the write is skipped, so data may be null and the target becomes
    // empty.
    return pending.isOpen() && (numBytes == 0 || pending.getStream().write (data, numBytes)) && pending.commit();
}

bool replaceFileContents (const juce::File& target, const juce::String& text)
{
    return replaceFileContents (target, text.toRawUTF8(), text.getNumBytesAsUTF8());
}

bool replaceFileWithXml (const juce::File& target, const juce::XmlElement& xml,
                         const juce::XmlElement::TextFormat& format)
{
    PendingFile pending (target);
    if (! pending.isOpen())
        return false;
    // writeTo returns nothing; a write error shows up as a failed commit.
    xml.writeTo (pending.getStream(), format);
    return pending.commit();
}

bool copyFileContents (const juce::File& source, const juce::File& target)
{
    // Opened before the pending file, so an unreadable source creates no temporary.
    OutsideFileInputStream in (source);
    if (! in.openedOk())
        return false;
    PendingFile pending (target);
    if (! pending.isOpen())
        return false;
    juce::HeapBlock<char> buffer (65536);
    juce::int64 copied = 0;
    for (;;)
    {
        const int n = in.read (buffer.get(), 65536);
        if (n <= 0)
            break;
        if (! pending.getStream().write (buffer.get(), (size_t) n))
            return false;
        copied += n;
    }
    // The read loop ends alike at the end of the file and on an error; comparing the lengths tells
    // them apart.
    return copied == in.getTotalLength() && pending.commit();
}

bool moveFile (const juce::File& source, const juce::File& target)
{
    if (source.getFullPathName().isEmpty() || target.getFullPathName().isEmpty() || target.isDirectory())
        return false;
    if (::rename (source.getFullPathName().toRawUTF8(), target.getFullPathName().toRawUTF8()) == 0)
    {
        syncFolder (target.getParentDirectory());
        return true;
    }
    // EXDEV means the paths lie on different file systems. The source is deleted only after the
    // copy is committed, so false can also mean that both files exist.
    return errno == EXDEV && copyFileContents (source, target) && ::unlink (source.getFullPathName().toRawUTF8()) == 0;
}

int removeStaleTemporaries (const juce::File& folder)
{
    const auto folderPath = folder.getFullPathName().toStdString();
    DIR* dir = ::opendir (folderPath.c_str());
    if (dir == nullptr)
        return 0;
    int removed = 0;
    const long self = (long) ::getpid();
    while (const auto* entry = ::readdir (dir))
    {
        const std::string name (entry->d_name);
        const long owner = temporaryOwner (name);
        if (owner <= 0)
            continue;
        // Signal 0 only probes the process, and ESRCH alone proves it gone; EPERM means it runs
        // under another user. A name carrying our own id but not registered was left by an earlier
        // process with the same id.
        const bool stale =
            owner == self ? ! isPending (folderPath + "/" + name) : ::kill ((pid_t) owner, 0) != 0 && errno == ESRCH;
        // Deletes relative to the open folder, so renaming that folder meanwhile can't redirect
        // the unlink.
        if (stale && ::unlinkat (::dirfd (dir), name.c_str(), 0) == 0)
            ++removed;
    }
    ::closedir (dir);
    return removed;
}
} // namespace granular::platform
