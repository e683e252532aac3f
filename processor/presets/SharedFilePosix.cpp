#include "SharedFile.h"

#if ! VARNOK_SHARED_FILE_PORTABLE

    #if ! (JUCE_LINUX || JUCE_BSD)
        #error "The POSIX SharedFile is written for Linux and the BSDs (open flags, flock, struct stat's st_mtim)"
    #endif

    #include "SharedFileDetail.h"

    #include <cerrno>
    #include <fcntl.h>
    #include <string>
    #include <sys/file.h>
    #include <sys/stat.h>
    #include <unistd.h>

namespace varnok
{
namespace
{
    // The descriptor is closed whichever way the scope is left.
    struct ScopedDescriptor
    {
        explicit ScopedDescriptor (int descriptor)
            : fd (descriptor)
        {
        }
        ~ScopedDescriptor()
        {
            if (fd >= 0)
                ::close (fd);
        }

        int fd;

        JUCE_DECLARE_NON_COPYABLE (ScopedDescriptor)
    };

    std::string folderOf (const std::string& path)
    {
        const auto slash = path.rfind ('/');
        return slash == std::string::npos ? std::string (".") : slash == 0 ? std::string ("/")
                                                                           : path.substr (0, slash);
    }

    // The path with the links in its last component followed to the end, relative ones from the
    // folder of the link; a link to nothing gives the path it points at. Links among the folders need
    // no following: the folder of the result is the one to write in. nullopt for a loop.
    std::optional<std::string> finalTarget (std::string path)
    {
        for (int hop = 0; hop < sharedfile::maxLinkHops; ++hop)
        {
            struct stat info
            {
            };

            if (::lstat (path.c_str(), &info) != 0 || ! S_ISLNK (info.st_mode))
                return path;

            char target[4096];
            const auto length = ::readlink (path.c_str(), target, sizeof (target));

            if (length <= 0 || (size_t) length >= sizeof (target))
                return std::nullopt;

            const std::string next (target, (size_t) length);
            path = next[0] == '/' ? next : folderOf (path) + "/" + next;
        }

        return std::nullopt;
    }

    std::int64_t nanoseconds (const timespec& t) { return (std::int64_t) t.tv_sec * 1000000000 + t.tv_nsec; }

    SharedFile::Stamp stampOf (const struct stat& info)
    {
        SharedFile::Stamp stamp;
        stamp.exists = true;
        stamp.device = (std::uint64_t) info.st_dev;
        stamp.inode = (std::uint64_t) info.st_ino;
        stamp.size = (std::uint64_t) info.st_size;
        stamp.modified = nanoseconds (info.st_mtim);
        stamp.changed = nanoseconds (info.st_ctim);
        return stamp;
    }

    bool isMissing (int error) { return error == ENOENT || error == ENOTDIR; }

    std::ptrdiff_t readRetrying (int fd, void* buffer, size_t size)
    {
        for (;;)
        {
            const auto n = ::read (fd, buffer, size);

            if (n >= 0 || errno != EINTR)
                return n;
        }
    }

    bool writeAll (int fd, const char* data, size_t size)
    {
        while (size > 0)
        {
            const auto n = ::write (fd, data, size);

            if (n < 0 && errno == EINTR)
                continue;

            if (n <= 0)
                return false;

            data += n;
            size -= (size_t) n;
        }

        return true;
    }

    // A new file beside the target, opened for writing; an empty name when none could be made.
    std::string createTemporaryBeside (const std::string& target, int& fd)
    {
        juce::Random random;

        for (int attempt = 0; attempt < 16; ++attempt)
        {
            const auto name = sharedfile::temporaryNameBeside (target, random).toStdString();
            fd = ::open (name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);

            if (fd >= 0)
                return name;

            if (errno != EEXIST)
                break;
        }

        return {};
    }

    // The written content under the target's name, on disk before the rename makes it visible, so that
    // a crash leaves either the old file or the new one.
    std::optional<SharedFile::Stamp> commitTemporary (int fd, const std::string& temporary, const std::string& target, const struct stat* existing, std::optional<int> newFilePermissions)
    {
        if (existing != nullptr)
        {
            // Keep the group that may read the file; failing that (not one of its members) is allowed.
            struct stat own
            {
            };

            if (::fstat (fd, &own) == 0 && own.st_gid != existing->st_gid)
                juce::ignoreUnused (::fchown (fd, (uid_t) -1, existing->st_gid));

            newFilePermissions = (int) (existing->st_mode & 07777);
        }

        if (newFilePermissions.has_value() && ::fchmod (fd, (mode_t) *newFilePermissions) != 0)
            return std::nullopt;

        if (::fsync (fd) != 0 || ::rename (temporary.c_str(), target.c_str()) != 0)
            return std::nullopt;

        // The rename itself reaches the disk with the folder.
        const ScopedDescriptor folder (::open (folderOf (target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));

        if (folder.fd >= 0)
            ::fsync (folder.fd);

        // Taken after the rename, which changes the file's status time.
        struct stat written
        {
        };
        return ::fstat (fd, &written) == 0 ? stampOf (written) : SharedFile::Stamp { true };
    }
} // namespace

struct SharedFile::Lock::Held
{
    explicit Held (int descriptor)
        : file (descriptor)
    {
    }

    // Closing the descriptor lets go of the lock.
    ScopedDescriptor file;
};

SharedFile::Contents SharedFile::read() const
{
    Contents contents;
    const auto target = finalTarget (path.getFullPathName().toStdString());
    struct stat info
    {
    };

    if (! target.has_value() || ::stat (target->c_str(), &info) != 0)
    {
        contents.status = target.has_value() && isMissing (errno) ? Status::missing : Status::unreadable;
        return contents;
    }

    contents.stamp = stampOf (info);
    contents.status = Status::unreadable;

    // A pipe would block the open or the read, a device could be endless: neither is opened.
    if (! S_ISREG (info.st_mode) || (std::uint64_t) info.st_size > maxBytes)
        return contents;

    // Should the name have been replaced by a link or a pipe since, the open fails or does not
    // wait, and the descriptor shows what it really is.
    const ScopedDescriptor file (::open (target->c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC));

    if (file.fd < 0)
    {
        if (isMissing (errno))
            contents = {};

        return contents;
    }

    if (::fstat (file.fd, &info) != 0 || ! S_ISREG (info.st_mode))
        return contents;

    contents.stamp = stampOf (info);
    contents.permissions = (int) (info.st_mode & 07777);

    const auto readSome = [fd = file.fd] (void* buffer, size_t size)
    { return readRetrying (fd, buffer, size); };

    if (! sharedfile::readAtMost (readSome, maxBytes, (size_t) info.st_size, contents.bytes))
    {
        contents.bytes.reset();
        return contents;
    }

    contents.status = Status::read;
    return contents;
}

SharedFile::Stamp SharedFile::currentStamp() const
{
    struct stat info
    {
    };

    if (::stat (path.getFullPathName().toRawUTF8(), &info) != 0)
        return {};

    return stampOf (info);
}

SharedFile::Lock::Lock (const SharedFile& file, int timeoutMilliseconds)
{
    const auto lockPath = file.path.getFullPathName() + ".lock";
    const int candidate = ::open (lockPath.toRawUTF8(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);

    if (candidate < 0)
        return;

    struct stat info
    {
    };
    const auto deadline = juce::Time::getMillisecondCounterHiRes() + timeoutMilliseconds;

    // flock belongs to the open file, so a second SharedFile in this process waits as well.
    if (::fstat (candidate, &info) == 0 && S_ISREG (info.st_mode))
    {
        for (;;)
        {
            if (::flock (candidate, LOCK_EX | LOCK_NB) == 0)
            {
                held = std::make_unique<Held> (candidate);
                return;
            }

            if ((errno != EWOULDBLOCK && errno != EINTR) || juce::Time::getMillisecondCounterHiRes() >= deadline)
                break;

            juce::Thread::sleep (2);
        }
    }

    ::close (candidate);
}

SharedFile::Lock::~Lock() = default;

std::optional<SharedFile::Stamp> SharedFile::replaceWith (const void* data, size_t size, std::optional<int> newFilePermissions) const
{
    const auto target = finalTarget (path.getFullPathName().toStdString());

    if (! target.has_value())
        return std::nullopt;

    struct stat existing
    {
    };
    const bool exists = ::lstat (target->c_str(), &existing) == 0;

    // Only a regular file is replaced; a folder, a pipe or a device keeps its place.
    if (exists && ! S_ISREG (existing.st_mode))
        return std::nullopt;

    int fd = -1;
    const auto temporary = createTemporaryBeside (*target, fd);

    if (temporary.empty())
        return std::nullopt;

    const ScopedDescriptor file (fd);
    std::optional<Stamp> stamp;

    if (writeAll (fd, static_cast<const char*> (data), size))
        stamp = commitTemporary (fd, temporary, *target, exists ? &existing : nullptr, newFilePermissions);

    if (! stamp.has_value())
        ::unlink (temporary.c_str());

    return stamp;
}
} // namespace varnok

#endif
