#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <memory>
#include <optional>

// Linux and the BSDs use the system's own file calls. Every other system (Windows, macOS) goes
// through JUCE only, with the weaker guarantees marked "JUCE path" below. The tests force the JUCE
// path to run it here as well.
#ifndef VARNOK_SHARED_FILE_PORTABLE
    #if JUCE_LINUX || JUCE_BSD
        #define VARNOK_SHARED_FILE_PORTABLE 0
    #else
        #define VARNOK_SHARED_FILE_PORTABLE 1
    #endif
#endif

namespace varnok
{
// A file of ours that other instances of the plug-in (in this process or others), other tools and
// the user share: possibly a symbolic link into a synced folder, possibly damaged, unreadable or
// not a file at all. It is read only when it is a regular file and only up to a bound; it is
// replaced atomically through its links, under an inter-process lock with a bounded wait.
class SharedFile
{
public:
    // maxBytes: the largest content read; a longer file counts as unreadable.
    SharedFile (juce::File path, size_t maxBytes);

    const juce::File& getPath() const noexcept { return path; }

    // Which version of the file is on disk, cheap to take: a save elsewhere, a copy over it or a
    // change of its permissions gives another stamp.
    // JUCE path: size, modification and creation time only, as precise as JUCE's file times (the
    // millisecond; the second on Linux and the BSDs). Two versions of one size written within one
    // such tick, or a change of permissions alone, may keep the stamp.
    struct Stamp
    {
        bool exists = false;
        std::uint64_t device = 0, inode = 0, size = 0;
        std::int64_t modified = 0, changed = 0; // nanoseconds; JUCE path: changed is the creation time

        bool operator== (const Stamp& other) const noexcept;
        bool operator!= (const Stamp& other) const noexcept { return ! operator== (other); }
    };

    enum class Status
    {
        missing, // nothing there, or a link to nothing
        unreadable, // no permission, not a regular file, longer than the bound, a read error
        read
    };

    struct Contents
    {
        Status status = Status::missing;
        juce::MemoryBlock bytes; // what was read (status read only)
        Stamp stamp; // of the version seen; exists is false when nothing was there to see
        int permissions = 0; // its permission bits (status read only); JUCE path: 0444 when read-only, else 0666
    };

    // Never blocks on a pipe or a device: they are refused without being opened. Never reads more
    // than the bound and one byte.
    // JUCE path: folders are refused, but on POSIX systems a pipe or a device counts as a file: it
    // is opened without O_NONBLOCK (a pipe blocks until a writer comes) and read up to the bound.
    // The stamp is taken by name before the file is opened, not from the open file.
    Contents read() const;

    Stamp currentStamp() const;

    // An exclusive lock on "<path>.lock" that other processes and other SharedFile objects of this
    // process respect, for the span of a read, change and write. It waits at most the timeout: a
    // lock that another process keeps is a failure, not a hang. The folder must exist.
    // JUCE path: a juce::InterProcessLock, which on POSIX systems is an fcntl lock on "<path>.lock"
    // and on Windows a named mutex (no file). Within this process, only Locks that name the file
    // by the same path exclude each other; a Lock is released on the thread that took it.
    class Lock
    {
    public:
        Lock (const SharedFile& file, int timeoutMilliseconds);
        ~Lock();

        bool isLocked() const noexcept { return held != nullptr; }

    private:
        struct Held;
        std::unique_ptr<Held> held;

        JUCE_DECLARE_NON_COPYABLE (Lock)
    };

    // Puts the bytes in the file's place whole or not at all: a temporary file beside the file's
    // final target (links followed, the links themselves kept) is written, flushed to disk and
    // renamed over the target, taking the target's permission bits, or newFilePermissions when
    // there is no target yet (nullopt: the process's default). The folder must exist. On success
    // returns the written version's stamp.
    // JUCE path: links are what JUCE reads as links (on Windows symbolic links and junctions; any
    // other reparse point, a cloud file say, is the file itself). Only a folder at the target is
    // refused (a pipe or a device is replaced). The temporary is made without O_EXCL, and the
    // folder is not flushed after the rename: a crash just after it may bring back the old file
    // (whole). Of the permissions only read-only is carried over, set after the rename; Windows
    // keeps the target's ACLs and may refuse to replace a read-only file. Where the rename is
    // refused, JUCE's fallback on POSIX systems copies over the target in place. The stamp is
    // taken by name after the rename.
    std::optional<Stamp> replaceWith (const void* data, size_t size, std::optional<int> newFilePermissions = std::nullopt) const;

    // Copies what was read from this file to "<path>.bak", replacing an older backup only once the
    // new copy is complete. False when the copy failed.
    bool keepCopyAside (const Contents& contents) const;

    juce::File getBackupPath() const { return path.getSiblingFile (path.getFileName() + ".bak"); }

private:
    juce::File path;
    size_t maxBytes;
};
} // namespace varnok
