#include "SharedFile.h"

#if VARNOK_SHARED_FILE_PORTABLE

    #include "SharedFileDetail.h"

    #include <chrono>
    #include <condition_variable>
    #include <limits>
    #include <mutex>

// SharedFile through JUCE alone, for the systems without the POSIX implementation. The header
// says where its guarantees are weaker.

namespace varnok
{
namespace
{
    // The path with the links in its last component followed to the end, relative ones from the
    // folder of the link; a link to nothing gives the path it points at (File::getLinkedTarget on
    // Windows would give the link itself, and the link would be replaced by a file). A reparse point
    // that is no link (a cloud file on Windows) is the file itself. nullopt for a loop.
    std::optional<juce::File> finalTarget (juce::File file)
    {
        for (int hop = 0; hop < sharedfile::maxLinkHops; ++hop)
        {
            if (! file.isSymbolicLink())
                return file;

            const auto next = file.getNativeLinkedTarget();

            if (next.isEmpty())
                return file;

            file = file.getSiblingFile (next);
        }

        return std::nullopt;
    }

    SharedFile::Stamp stampOf (const juce::File& file)
    {
        SharedFile::Stamp stamp;

        if (! file.exists())
            return stamp;

        constexpr std::int64_t nanosecondsPerMillisecond = 1000000;
        stamp.exists = true;
        stamp.size = (std::uint64_t) file.getSize();
        stamp.modified = file.getLastModificationTime().toMilliseconds() * nanosecondsPerMillisecond;
        stamp.changed = file.getCreationTime().toMilliseconds() * nanosecondsPerMillisecond;
        return stamp;
    }

    // A name beside the target that nothing has yet, not even a link to nothing; an invalid File when
    // none was found.
    juce::File temporaryBeside (const juce::File& target)
    {
        juce::Random random;

        for (int attempt = 0; attempt < 16; ++attempt)
        {
            const juce::File candidate (sharedfile::temporaryNameBeside (target.getFullPathName(), random));

            if (! candidate.exists() && ! candidate.isSymbolicLink())
                return candidate;
        }

        return {};
    }

    // Unbuffered, since FileOutputStream::flush does not report a buffered write that fell short.
    bool writeToDisk (const juce::File& file, const void* data, size_t size)
    {
        juce::FileOutputStream out (file, 0);

        if (! out.openedOk() || out.getPosition() != 0)
            return false;

        if (size > 0 && ! out.write (data, size))
            return false;

        out.flush();
        return out.getStatus().wasOk();
    }

    // JUCE's lock is reentrant within a process (an fcntl lock belongs to the process, a Windows mutex
    // to its thread), so the Locks of this process first wait for each other here.
    class LocksOfThisProcess
    {
    public:
        static LocksOfThisProcess& get()
        {
            static LocksOfThisProcess instance;
            return instance;
        }

        bool claim (const juce::String& name, std::chrono::steady_clock::time_point deadline)
        {
            std::unique_lock<std::mutex> lock (mutex);

            if (! released.wait_until (lock, deadline, [&]
                                       { return ! held.contains (name); }))
                return false;

            held.add (name);
            return true;
        }

        void release (const juce::String& name)
        {
            {
                const std::lock_guard<std::mutex> lock (mutex);
                held.removeString (name);
            }

            released.notify_all();
        }

    private:
        std::mutex mutex;
        std::condition_variable released;
        juce::StringArray held;
    };

    juce::String lockNameFor (const juce::File& file)
    {
        const auto lockPath = file.getFullPathName() + ".lock";

    #if JUCE_WINDOWS
        // A mutex's name: no backslash, at most MAX_PATH characters; paths compare without case.
        return "VarnokSharedFile-" + juce::String::toHexString (lockPath.toLowerCase().hashCode64());
    #else
        // An absolute name is where JUCE puts its lock file: beside the file, as the POSIX build does.
        return lockPath;
    #endif
    }
} // namespace

struct SharedFile::Lock::Held
{
    // Claimed in this process already.
    Held (const juce::String& lockName, int timeoutMilliseconds)
        : name (lockName)
        , lock (lockName)
    {
        entered = lock.enter (timeoutMilliseconds);
    }

    ~Held()
    {
        if (entered)
            lock.exit();

        LocksOfThisProcess::get().release (name);
    }

    juce::String name;
    juce::InterProcessLock lock;
    bool entered = false;
};

SharedFile::Contents SharedFile::read() const
{
    Contents contents;
    const auto target = finalTarget (path);

    if (! target.has_value())
    {
        contents.status = Status::unreadable;
        return contents;
    }

    if (! target->exists())
        return contents;

    contents.stamp = stampOf (*target);
    contents.status = Status::unreadable;

    if (! target->existsAsFile() || (std::uint64_t) target->getSize() > maxBytes)
        return contents;

    juce::FileInputStream in (*target);

    if (in.failedToOpen())
    {
        if (! target->exists())
            contents = {};

        return contents;
    }

    const auto readSome = [&in] (void* buffer, size_t size) -> std::ptrdiff_t
    {
        return in.read (buffer, (int) juce::jmin (size, (size_t) std::numeric_limits<int>::max()));
    };

    // A failed read looks like the end of the file to the stream; only its status tells.
    if (! sharedfile::readAtMost (readSome, maxBytes, (size_t) contents.stamp.size, contents.bytes) || in.getStatus().failed())
    {
        contents.bytes.reset();
        return contents;
    }

    contents.permissions = target->hasWriteAccess() ? 0666 : 0444;
    contents.status = Status::read;
    return contents;
}

SharedFile::Stamp SharedFile::currentStamp() const
{
    const auto target = finalTarget (path);
    return target.has_value() ? stampOf (*target) : Stamp {};
}

SharedFile::Lock::Lock (const SharedFile& file, int timeoutMilliseconds)
{
    // JUCE would make the missing folders for its lock file.
    if (! file.path.getParentDirectory().isDirectory())
        return;

    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds (juce::jmax (0, timeoutMilliseconds));
    const auto name = lockNameFor (file.path);

    if (! LocksOfThisProcess::get().claim (name, deadline))
        return;

    const auto remaining = std::chrono::duration_cast<std::chrono::milliseconds> (deadline - Clock::now()).count();
    auto candidate = std::make_unique<Held> (name, (int) juce::jmax ((decltype (remaining)) 0, remaining));

    if (candidate->entered)
        held = std::move (candidate);
}

SharedFile::Lock::~Lock() = default;

std::optional<SharedFile::Stamp> SharedFile::replaceWith (const void* data, size_t size, std::optional<int> newFilePermissions) const
{
    const auto target = finalTarget (path);

    if (! target.has_value() || target->isDirectory())
        return std::nullopt;

    const bool readOnly = target->exists() ? ! target->hasWriteAccess()
                                           : newFilePermissions.has_value() && (*newFilePermissions & 0222) == 0;
    const auto temporary = temporaryBeside (*target);

    if (temporary == juce::File())
        return std::nullopt;

    // Deletes the temporary file, should it still be there, whichever way the scope is left.
    const juce::TemporaryFile replacement (*target, temporary);

    if (! writeToDisk (temporary, data, size) || ! replacement.overwriteTargetFileWithTemporary())
        return std::nullopt;

    // The content is in place either way: a file that stays writable is no failed save.
    if (readOnly)
        target->setReadOnly (true);

    return stampOf (*target);
}
} // namespace varnok

#endif
