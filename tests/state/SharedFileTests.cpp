// The file unit beneath the user-preset store on its own: what counts as missing, unreadable and
// read; how far a read goes; the lock; replacing a file through its links; the backup.
// Built twice: with the plug-in's POSIX implementation, and with the JUCE-only one that Windows and
// macOS use (VARNOK_SHARED_FILE_PORTABLE), which runs every test here but those of guarantees
// only the POSIX one gives.
#include "ResourceLimits.h"
#include "Watchdog.h"
#include "processor/presets/SharedFile.h"
#include "support/UniqueFolder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <functional>
#include <grp.h>
#include <pwd.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace varnok::test;
using varnok::SharedFile;

namespace
{
constexpr bool onJucePath = VARNOK_SHARED_FILE_PORTABLE;

// How far apart two versions of one size must be written to get different stamps: the JUCE path
// sees JUCE's file times, which here are whole seconds.
constexpr int stampTickMs = onJucePath ? 1100 : 0;

class SharedFileTest : public ::testing::Test
{
public:
    SharedFileTest() { EXPECT_TRUE (folder.isDirectory()); }
    ~SharedFileTest() override { folder.deleteRecursively(); }

    juce::File at (const juce::String& name) const { return folder.getChildFile (name); }

    static void link (const juce::String& target, const juce::File& at)
    {
        ASSERT_EQ (symlink (target.toRawUTF8(), at.getFullPathName().toRawUTF8()), 0);
    }

    static struct stat infoOf (const juce::File& file)
    {
        struct stat info {};
        EXPECT_EQ (stat (file.getFullPathName().toRawUTF8(), &info), 0) << file.getFullPathName();
        return info;
    }

    // Both builds of these tests run side by side.
    const juce::File folder { testsupport::makeUniqueFolder ("varnok-shared-file") };
};

// Temporary files left in a folder.
juce::StringArray temporariesIn (const juce::File& folder)
{
    juce::StringArray names;

    for (const auto& f : folder.findChildFiles (juce::File::findFiles, false, "*.tmp", juce::File::FollowSymlinks::no))
        names.add (f.getFileName());

    return names;
}

// Bytes this process has read so far, from any file.
juce::int64 bytesReadByThisProcess()
{
    const auto io = juce::File ("/proc/self/io").loadFileAsString();
    return io.fromFirstOccurrenceOf ("rchar:", false, false).upToFirstOccurrenceOf ("\n", false, false).trim().getLargeIntValue();
}
} // namespace

TEST_F (SharedFileTest, ReadTellsMissingFromUnreadableFromRead)
{
    constexpr size_t bound = 16;
    using Status = SharedFile::Status;

    struct Case
    {
        const char* what;
        std::function<juce::File (const SharedFileTest&)> make; // returns the path to read
        Status status;
        std::string bytes;
    };

    const auto fileWith = [] (const juce::File& f, const std::string& bytes)
    {
        EXPECT_TRUE (bytes.empty() ? f.create().wasOk() : f.replaceWithData (bytes.data(), bytes.size()));
        return f;
    };

    std::vector<Case> cases = {
        { "nothing there", [] (const SharedFileTest& t) { return t.at ("none"); }, Status::missing, {} },
        { "a link to nothing", [] (const SharedFileTest& t) { link ("none", t.at ("dangling")); return t.at ("dangling"); }, Status::missing, {} },
        { "a path through a file", [&] (const SharedFileTest& t) { return fileWith (t.at ("plain"), "x").getChildFile ("inside"); }, Status::missing, {} },
        { "an empty file", [&] (const SharedFileTest& t) { return fileWith (t.at ("empty"), ""); }, Status::read, "" },
        { "a file as long as the bound", [&] (const SharedFileTest& t) { return fileWith (t.at ("full"), std::string (bound, 'a')); }, Status::read, std::string (bound, 'a') },
        { "a file a byte longer", [&] (const SharedFileTest& t) { return fileWith (t.at ("long"), std::string (bound + 1, 'a')); }, Status::unreadable, {} },
        { "a chain of links to a file", [&] (const SharedFileTest& t)
          {
              fileWith (t.at ("target"), "<x/>");
              link ("target", t.at ("one"));
              link (t.at ("one").getFullPathName(), t.at ("two"));
              return t.at ("two");
          },
          Status::read, "<x/>" },
        { "a folder", [] (const SharedFileTest& t) { t.at ("sub").createDirectory(); return t.at ("sub"); }, Status::unreadable, {} },
        { "a link to a device", [] (const SharedFileTest& t) { link ("/dev/zero", t.at ("zero")); return t.at ("zero"); }, Status::unreadable, {} },
        { "a loop of links", [] (const SharedFileTest& t) { link ("b", t.at ("a")); link ("a", t.at ("b")); return t.at ("a"); }, Status::unreadable, {} },
    };

    // The JUCE path opens a pipe, and would wait for a writer.
    if (! onJucePath)
        cases.push_back ({ "a named pipe", [] (const SharedFileTest& t) { mkfifo (t.at ("fifo").getFullPathName().toRawUTF8(), 0600); return t.at ("fifo"); }, Status::unreadable, {} });

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const Watchdog watchdog (std::string ("reading ") + c.what, std::chrono::seconds (10));
        const auto contents = SharedFile (c.make (*this), bound).read();
        EXPECT_EQ (contents.status, c.status);
        EXPECT_EQ (contents.bytes.toString().toStdString(), c.bytes);
        if (c.status != Status::unreadable)
        {
            EXPECT_EQ (contents.stamp.exists, c.status == Status::read);
        }
    }
}

// A file that says it is empty but is not (as those under /proc) is read only one byte beyond the
// bound, however long it is.
TEST_F (SharedFileTest, AReadStopsOneByteBeyondTheBound)
{
    link ("/proc/self/maps", at ("maps"));
    ASSERT_EQ (infoOf (at ("maps")).st_size, 0);

    const auto whole = SharedFile (at ("maps"), 1 << 24).read();
    ASSERT_EQ (whole.status, SharedFile::Status::read);
    // Several times what the bounded read below may cost, even in the small test binary.
    ASSERT_GT (whole.bytes.getSize(), 4096u);

    const auto before = bytesReadByThisProcess();
    EXPECT_EQ (SharedFile (at ("maps"), 64).read().status, SharedFile::Status::unreadable);

    // What was read of the file, and the one read of /proc/self/io that the count includes.
    EXPECT_LT (bytesReadByThisProcess() - before, 1024);
}

TEST_F (SharedFileTest, TheLockExcludesEveryOtherHolderAndWaitsOnlyAsLongAsAsked)
{
    const SharedFile file (at ("data.xml"), 1024);
    const SharedFile sameFile (at ("data.xml"), 1024);

    {
        const SharedFile::Lock first (file, 0);
        ASSERT_TRUE (first.isLocked());
        EXPECT_TRUE (at ("data.xml.lock").existsAsFile());

        const Watchdog watchdog ("waiting for a lock that is held", std::chrono::seconds (10));
        EXPECT_FALSE (SharedFile::Lock (sameFile, 200).isLocked());
        EXPECT_FALSE (SharedFile::Lock (file, 0).isLocked());
    }

    EXPECT_TRUE (SharedFile::Lock (sameFile, 0).isLocked());
    EXPECT_FALSE (SharedFile::Lock (SharedFile (at ("no folder").getChildFile ("data.xml"), 1024), 0).isLocked());

    // A lock file that cannot be opened is no lock taken.
    ASSERT_TRUE (at ("blocked.xml.lock").createDirectory().wasOk());
    EXPECT_FALSE (SharedFile::Lock (SharedFile (at ("blocked.xml"), 1024), 0).isLocked());
}

namespace
{
// A child process that takes the lock and keeps it until told to go, then holds it a moment longer
// and ends without letting go itself: its end frees the lock.
class ProcessHoldingTheLock
{
public:
    explicit ProcessHoldingTheLock (const SharedFile& file)
    {
        int locked[2], go[2];

        if (pipe (locked) != 0 || pipe (go) != 0)
            return;

        pid = fork();

        if (pid == 0)
        {
            ::close (locked[0]);
            ::close (go[1]);
            const SharedFile::Lock lock (file, 0);
            const char answer = lock.isLocked() ? 'y' : 'n';
            char ignored;

            if (::write (locked[1], &answer, 1) == 1)
                juce::ignoreUnused (::read (go[0], &ignored, 1));

            juce::Thread::sleep (100);
            _exit (0);
        }

        ::close (locked[1]);
        ::close (go[0]);
        goFd = go[1];
        char answer = 0;
        holds = pid > 0 && ::read (locked[0], &answer, 1) == 1 && answer == 'y';
        ::close (locked[0]);
    }

    ~ProcessHoldingTheLock()
    {
        release();

        if (pid > 0)
            waitpid (pid, nullptr, 0);
    }

    void release()
    {
        if (goFd >= 0)
            ::close (goFd);

        goFd = -1;
    }

    bool holds = false;

private:
    pid_t pid = -1;
    int goFd = -1;
};
} // namespace

TEST_F (SharedFileTest, ALockThatAnotherProcessHoldsIsWaitedForUntilItGoes)
{
    const SharedFile file (at ("data.xml"), 1024);
    ProcessHoldingTheLock other (file);
    ASSERT_TRUE (other.holds);

    const Watchdog watchdog ("waiting for another process's lock", std::chrono::seconds (20));
    EXPECT_FALSE (SharedFile::Lock (file, 0).isLocked());
    EXPECT_FALSE (SharedFile::Lock (file, 200).isLocked());

    // Still held for a moment after this: the wait outlasts it.
    other.release();
    EXPECT_TRUE (SharedFile::Lock (file, 10000).isLocked());
}

TEST_F (SharedFileTest, ReplacingWritesThroughLinksAndGivesEachVersionItsStamp)
{
    const auto target = at ("synced").getChildFile ("data.xml");
    ASSERT_TRUE (target.getParentDirectory().createDirectory().wasOk());
    ASSERT_TRUE (target.replaceWithText ("old"));
    link ("synced/data.xml", at ("data.xml"));

    const SharedFile file (at ("data.xml"), 1024);
    const auto stamp = file.replaceWith ("new", 3);
    ASSERT_TRUE (stamp.has_value());

    char text[64] {};
    ASSERT_EQ (readlink (at ("data.xml").getFullPathName().toRawUTF8(), text, sizeof (text) - 1), 15);
    EXPECT_STREQ (text, "synced/data.xml");
    EXPECT_EQ (target.loadFileAsString(), "new");
    EXPECT_EQ (*stamp, file.currentStamp());
    EXPECT_TRUE (temporariesIn (target.getParentDirectory()).isEmpty());
    EXPECT_TRUE (temporariesIn (folder).isEmpty());

    // Every replacement is another version.
    juce::Thread::sleep (stampTickMs);
    const auto second = file.replaceWith ("new", 3);
    ASSERT_TRUE (second.has_value());
    EXPECT_NE (*second, *stamp);

    // A file made through a link to nothing leaves the link in place.
    link ("made.xml", at ("new.xml"));
    ASSERT_TRUE (SharedFile (at ("new.xml"), 1024).replaceWith ("x", 1).has_value());
    EXPECT_EQ (at ("made.xml").loadFileAsString(), "x");
    EXPECT_TRUE (at ("new.xml").isSymbolicLink());
}

#if ! VARNOK_SHARED_FILE_PORTABLE
TEST_F (SharedFileTest, ReplacingKeepsPermissionBitsAndGroupAndAChangeOfThemIsAnotherVersion)
{
    const auto target = at ("synced").getChildFile ("data.xml");
    ASSERT_TRUE (target.getParentDirectory().createDirectory().wasOk());
    ASSERT_TRUE (target.replaceWithText ("old"));
    ASSERT_EQ (chmod (target.getFullPathName().toRawUTF8(), 0640), 0);

    // Another group than ours that we may give the file: root may give any.
    const gid_t ownGroup = getegid();
    gid_t otherGroup = geteuid() == 0 ? 65534 : ownGroup;

    if (geteuid() != 0)
    {
        gid_t groups[64];
        const int n = getgroups (64, groups);

        for (int i = 0; i < n; ++i)
            if (groups[i] != ownGroup)
                otherGroup = groups[i];
    }

    ASSERT_EQ (chown (target.getFullPathName().toRawUTF8(), (uid_t) -1, otherGroup), 0);
    link ("synced/data.xml", at ("data.xml"));

    const SharedFile file (at ("data.xml"), 1024);
    const auto stamp = file.replaceWith ("new", 3);
    ASSERT_TRUE (stamp.has_value());
    EXPECT_EQ (infoOf (target).st_mode & 07777, 0640u);
    EXPECT_EQ (infoOf (target).st_gid, otherGroup);

    // The status time has the file system's clock tick as its resolution.
    juce::Thread::sleep (20);
    ASSERT_EQ (chmod (target.getFullPathName().toRawUTF8(), 0600), 0);
    EXPECT_NE (file.currentStamp(), *stamp);

    // A file made through a link to nothing takes the permissions asked for.
    link ("made.xml", at ("new.xml"));
    ASSERT_TRUE (SharedFile (at ("new.xml"), 1024).replaceWith ("x", 1, 0604).has_value());
    EXPECT_EQ (infoOf (at ("made.xml")).st_mode & 07777, 0604u);
}
#endif

namespace
{
// The scope runs as "nobody" when the tests run as root, whom no permission bit stops (and whom
// JUCE reports as allowed to write anything); root comes back at its end. Real and effective IDs
// both change: access() asks with the real one.
class ScopedUnprivileged
{
public:
    ScopedUnprivileged()
    {
        if (geteuid() != 0)
        {
            active = true;
            return;
        }

        if (const passwd* nobody = getpwnam ("nobody"))
            active = switched = setresuid (nobody->pw_uid, nobody->pw_uid, 0) == 0;
    }

    ~ScopedUnprivileged()
    {
        if (switched)
            juce::ignoreUnused (setresuid (0, 0, 0));
    }

    bool active = false;

private:
    bool switched = false;
};
} // namespace

TEST_F (SharedFileTest, AReadOnlyFileStaysReadOnlyAndSoDoesItsFirstBackup)
{
    const auto nobodys = at ("nobody's");
    ASSERT_TRUE (nobodys.createDirectory().wasOk());
    const auto data = nobodys.getChildFile ("data.xml");
    ASSERT_TRUE (data.replaceWithText ("<old/>"));
    ASSERT_EQ (chmod (data.getFullPathName().toRawUTF8(), 0444), 0);

    const passwd* nobody = getpwnam ("nobody");
    ASSERT_TRUE (geteuid() != 0 || nobody != nullptr) << "no user \"nobody\" to run as";

    if (geteuid() == 0)
    {
        ASSERT_EQ (chown (nobodys.getFullPathName().toRawUTF8(), nobody->pw_uid, (gid_t) -1), 0);
        ASSERT_EQ (chmod (folder.getFullPathName().toRawUTF8(), 0755), 0);
    }

    const ScopedUnprivileged unprivileged;
    ASSERT_TRUE (unprivileged.active);
    ASSERT_NE (access (data.getFullPathName().toRawUTF8(), W_OK), 0);

    const SharedFile file (data, 1024);
    const auto contents = file.read();
    ASSERT_EQ (contents.status, SharedFile::Status::read);
    EXPECT_EQ (contents.permissions & 0222, 0);

    ASSERT_TRUE (file.keepCopyAside (contents));
    EXPECT_EQ (infoOf (file.getBackupPath()).st_mode & 0222, 0u);

    ASSERT_TRUE (file.replaceWith ("<new/>", 6).has_value());
    EXPECT_EQ (data.loadFileAsString(), "<new/>");
    EXPECT_EQ (infoOf (data).st_mode & 0222, 0u);
}

TEST_F (SharedFileTest, OnlyARegularFileIsReplaced)
{
    ASSERT_TRUE (at ("folder").createDirectory().wasOk());
    link ("b", at ("a"));
    link ("a", at ("b"));
    std::vector<const char*> names { "folder", "a" };

    // The JUCE path replaces a pipe.
    if (! onJucePath)
    {
        ASSERT_EQ (mkfifo (at ("fifo").getFullPathName().toRawUTF8(), 0600), 0);
        names.push_back ("fifo");
    }

    for (const auto* name : names)
    {
        SCOPED_TRACE (name);
        const Watchdog watchdog (std::string ("replacing ") + name, std::chrono::seconds (10));
        EXPECT_FALSE (SharedFile (at (name), 1024).replaceWith ("x", 1).has_value());
    }

    EXPECT_TRUE (at ("folder").isDirectory());
    EXPECT_TRUE (temporariesIn (folder).isEmpty());
}

// The older backup gives way only to a complete copy; a file that was not read is never copied.
TEST_F (SharedFileTest, ACopyAsideReplacesAnOlderBackupOnlyOnceItIsComplete)
{
    const SharedFile file (at ("data.xml"), 1024);
    const auto backup = at ("data.xml.bak");
    const std::string damaged ("<data><unfinished");
    ASSERT_TRUE (at ("data.xml").replaceWithData (damaged.data(), damaged.size()));
    ASSERT_EQ (chmod (at ("data.xml").getFullPathName().toRawUTF8(), 0600), 0);
    ASSERT_TRUE (backup.replaceWithText ("older"));

    const auto contents = file.read();
    ASSERT_EQ (contents.status, SharedFile::Status::read);

    {
        const ScopedIgnoredFileSizeSignal ignoreFileSizeSignal;
        const ScopedResourceLimit roomForFiveBytes (RLIMIT_FSIZE, 5);
        ASSERT_TRUE (roomForFiveBytes.active);
        EXPECT_FALSE (file.keepCopyAside (contents));
    }

    EXPECT_EQ (backup.loadFileAsString(), "older");
    EXPECT_TRUE (temporariesIn (folder).isEmpty());

    ASSERT_TRUE (file.keepCopyAside (contents));
    EXPECT_EQ (backup.loadFileAsString().toStdString(), damaged);

    // A first backup is as private as the file it keeps (the JUCE path keeps read-only only).
    ASSERT_TRUE (backup.deleteFile());
    ASSERT_TRUE (file.keepCopyAside (contents));

    if (! onJucePath)
    {
        EXPECT_EQ (infoOf (backup).st_mode & 07777, 0600u);
    }

    // Nothing read, nothing copied.
    ASSERT_TRUE (backup.deleteFile());
    EXPECT_FALSE (SharedFile (at ("none.xml"), 1024).keepCopyAside (SharedFile (at ("none.xml"), 1024).read()));
    EXPECT_FALSE (SharedFile (at ("data.xml"), 4).keepCopyAside (SharedFile (at ("data.xml"), 4).read()));
    EXPECT_FALSE (backup.exists());
    EXPECT_FALSE (at ("none.xml.bak").exists());
}
