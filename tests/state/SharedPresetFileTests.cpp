// The user-preset file as it is shared in the world: by several instances in one process and in
// processes of their own, through symbolic links into a synced folder, with permissions that keep
// its user out, as a pipe or a device, longer than the reader's bound, in ISO-8859-1 as older
// tools save it, damaged after it was read, and locked by an instance that does not let go.
#include "ClientProcess.h"
#include "StateTestSupport.h"
#include "Watchdog.h"
#include "processor/XmlInput.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace varnok::test;

namespace
{
juce::String presetElement (const juce::String& name, float thresh)
{
    return "<Preset name=\"" + name + "\"><PARAMS><PARAM id=\"thresh\" value=\"" + juce::String (thresh) + "\"/></PARAMS></Preset>";
}

juce::MemoryBlock bytesOf (const juce::File& file)
{
    juce::MemoryBlock block;
    file.loadFileAsData (block);
    return block;
}

// What a symbolic link says; empty when the file is no link.
std::string linkText (const juce::File& link)
{
    char text[4096];
    const auto length = readlink (link.getFullPathName().toRawUTF8(), text, sizeof (text));
    return length > 0 ? std::string (text, (size_t) length) : std::string();
}

int permissionsOf (const juce::File& file)
{
    struct stat info {};
    return stat (file.getFullPathName().toRawUTF8(), &info) == 0 ? (int) (info.st_mode & 07777) : -1;
}

// What a file made by this process gets: read and write for all, less the process's mask.
int defaultFilePermissions()
{
    const auto mask = umask (0);
    umask (mask);
    return 0666 & ~(int) mask;
}

// What a newly built instance lists: the file as it is now.
juce::StringArray namesInFile()
{
    VarnokCompAudioProcessor reader;
    return reader.userPresets.getPresetNames();
}

juce::StringArray sorted (juce::StringArray names)
{
    names.sort (false);
    return names;
}

class SharedPresetFileTest : public ::testing::Test
{
protected:
    juce::File presetFile() const { return UserPresetStore::getPresetFile(); }
    juce::File backupFile() const { return presetFile().getSiblingFile ("UserPresets.xml.bak"); }
    juce::File presetFolder() const { return presetFile().getParentDirectory(); }

    void makePresetFolder() const { ASSERT_TRUE (presetFolder().createDirectory().wasOk()); }

    static void writeBytes (const juce::File& file, const std::string& bytes)
    {
        ASSERT_TRUE (file.getParentDirectory().createDirectory().wasOk());
        ASSERT_TRUE (file.replaceWithData (bytes.data(), bytes.size()));
    }

    ScopedFreshHome home;
};
} // namespace

TEST_F (SharedPresetFileTest, InstancesInOneProcessEachApplyOnlyTheirOwnChange)
{
    VarnokCompAudioProcessor first, second;
    ASSERT_TRUE (first.userPresets.saveCurrentAs ("First"));
    ASSERT_TRUE (second.userPresets.saveCurrentAs ("Second"));
    EXPECT_EQ (namesInFile(), juce::StringArray ({ "First", "Second" }));
    EXPECT_EQ (second.userPresets.getPresetNames(), juce::StringArray ({ "First", "Second" }));

    // A name that only the file holds is deleted from it; one that is gone already is not, and
    // nothing is written then.
    ASSERT_TRUE (first.userPresets.deletePreset ("Second"));
    EXPECT_EQ (first.userPresets.getPresetNames(), juce::StringArray ("First"));
    const auto before = bytesOf (presetFile());
    EXPECT_FALSE (second.userPresets.deletePreset ("Second"));
    EXPECT_EQ (bytesOf (presetFile()), before);
    EXPECT_EQ (second.userPresets.getPresetNames(), juce::StringArray ("First"));

    // Saving a name that another instance saved replaces that preset.
    setValue (second, "thresh", -31.0f);
    ASSERT_TRUE (second.userPresets.saveCurrentAs ("First"));
    VarnokCompAudioProcessor third;
    EXPECT_EQ (third.userPresets.getPresetNames(), juce::StringArray ("First"));
    third.userPresets.loadPreset ("First");
    EXPECT_FLOAT_EQ (valueOf (third, "thresh"), -31.0f);
}

// As hosts that run each plug-in in a process of its own have it: every process reads the file
// when its instance is built, then all save and delete at once.
TEST_F (SharedPresetFileTest, ProcessesSavingAndDeletingAtOnceEndWithExactlyTheirPresets)
{
    constexpr int processes = 6;

    // Presets from before: one for each process to delete, two that stay.
    {
        VarnokCompAudioProcessor setup;
        for (int i = 0; i < processes + 2; ++i)
            ASSERT_TRUE (setup.userPresets.saveCurrentAs ("Old " + juce::String (i)));
    }

    int release[2];
    ASSERT_EQ (pipe2 (release, O_CLOEXEC), 0);

    std::vector<std::unique_ptr<ClientProcess>> clients;
    std::vector<juce::StringArray> expectedLines;
    juce::StringArray expectedNames ({ "Old 6", "Old 7" });

    for (int i = 0; i < processes; ++i)
    {
        const auto own = "P" + std::to_string (i);
        const std::vector<std::string> operations { "save:" + own + " a", "save:" + own + " b", "save:" + own + " c",
                                                    "delete:" + own + " b", "delete:Old " + std::to_string (i), "save:" + own + " a" };
        ClientProcess::Options options;
        options.releaseFd = release[0];
        clients.push_back (std::make_unique<ClientProcess> (operations, options));
        ASSERT_TRUE (clients.back()->started());

        juce::StringArray lines;
        for (const auto& operation : operations)
            lines.add (juce::String (operation).replaceFirstOccurrenceOf (":", " ") + " 1");
        expectedLines.push_back (lines);
        expectedNames.add (own + " c");
        expectedNames.add (own + " a");
    }

    // Every process has built its instance and waits; closing the pipe lets all go at once.
    close (release[0]);
    close (release[1]);

    const Watchdog watchdog ("processes sharing the preset file");

    for (size_t i = 0; i < clients.size(); ++i)
    {
        EXPECT_EQ (clients[i]->finish(), expectedLines[i]) << "process " << i;
        EXPECT_EQ (clients[i]->exitCode, 0);
    }

    const auto names = namesInFile();
    EXPECT_EQ (sorted (names), sorted (expectedNames));

    // Each process's own order: the name saved again went to the end.
    for (int i = 0; i < processes; ++i)
        EXPECT_LT (names.indexOf ("P" + juce::String (i) + " c"), names.indexOf ("P" + juce::String (i) + " a"));

    EXPECT_TRUE (strayFiles (presetFolder()).isEmpty()) << strayFiles (presetFolder()).joinIntoString (", ");
}

TEST_F (SharedPresetFileTest, ALinkedFileIsWrittenThroughItsLinksWhichStayWithThePermissions)
{
    const auto synced = home.folder().getChildFile ("Synced");
    const auto other = home.folder().getChildFile ("Other");
    const auto target = synced.getChildFile ("UserPresets.xml");

    struct Case
    {
        const char* what;
        std::vector<std::pair<juce::File, std::string>> links; // each link and what it says
        bool targetExists;
    };

    const auto absolute = target.getFullPathName().toStdString();
    const std::vector<Case> cases = {
        { "an absolute link", { { presetFile(), absolute } }, true },
        { "a relative link", { { presetFile(), "../../../Synced/UserPresets.xml" } }, true },
        { "a chain of two links", { { presetFile(), other.getChildFile ("link.xml").getFullPathName().toStdString() }, { other.getChildFile ("link.xml"), "../Synced/UserPresets.xml" } }, true },
        { "a link to a file not made yet", { { presetFile(), absolute } }, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        home.folder().getChildFile (".config").deleteRecursively();
        synced.deleteRecursively();
        other.deleteRecursively();
        makePresetFolder();
        ASSERT_TRUE (synced.createDirectory().wasOk());
        ASSERT_TRUE (other.createDirectory().wasOk());

        if (c.targetExists)
        {
            writeBytes (target, ("<UserPresets>" + presetElement ("Synced", -12) + "</UserPresets>").toStdString());
            ASSERT_EQ (chmod (target.getFullPathName().toRawUTF8(), 0640), 0);
        }

        for (const auto& [link, text] : c.links)
            ASSERT_EQ (symlink (text.c_str(), link.getFullPathName().toRawUTF8()), 0);

        // The links stay as they were, the target holds the preset or not, with its permissions.
        const auto expectWrittenThrough = [&] (bool holdsNew)
        {
            for (const auto& [link, text] : c.links)
                EXPECT_EQ (linkText (link), text) << link.getFullPathName();

            EXPECT_EQ (target.loadFileAsString().contains ("name=\"New\""), holdsNew);
            EXPECT_EQ (permissionsOf (target), c.targetExists ? 0640 : defaultFilePermissions());
        };

        VarnokCompAudioProcessor processor;
        const auto existing = c.targetExists ? juce::StringArray ("Synced") : juce::StringArray();
        EXPECT_EQ (processor.userPresets.getPresetNames(), existing);
        ASSERT_TRUE (processor.userPresets.saveCurrentAs ("New"));
        expectWrittenThrough (true);

        juce::StringArray expected (existing);
        expected.add ("New");
        EXPECT_EQ (namesInFile(), expected);

        // A delete goes the same way.
        ASSERT_TRUE (processor.userPresets.deletePreset ("New"));
        expectWrittenThrough (false);

        EXPECT_TRUE (strayFiles (synced).isEmpty()) << strayFiles (synced).joinIntoString (", ");
        EXPECT_TRUE (strayFiles (presetFolder()).isEmpty()) << strayFiles (presetFolder()).joinIntoString (", ");
    }
}

// Permission bits stop every user but root, and the tests run as root in CI: there the instance
// runs as "nobody" in a process of its own, in a home that belongs to it.
TEST_F (SharedPresetFileTest, AFileItsUserCannotReadKeepsItsBackupAndIsNeverReplaced)
{
    const passwd* user = geteuid() == 0 ? getpwnam ("nobody") : nullptr;
    ASSERT_TRUE (geteuid() != 0 || user != nullptr) << "no user \"nobody\" to run as";

    writeBytes (presetFile(), ("<UserPresets>" + presetElement ("Mine", -9) + "</UserPresets>").toStdString());
    writeBytes (backupFile(), "an older backup");
    const auto original = bytesOf (presetFile());

    ClientProcess::Options options;

    if (user != nullptr)
    {
        // The helper where that user may run it, and everything under the home its own.
        const auto bin = home.folder().getChildFile ("bin");
        ASSERT_TRUE (bin.createDirectory().wasOk());
        const auto copy = bin.getChildFile ("preset_store_client");
        ASSERT_TRUE (juce::File (VARNOK_PRESET_CLIENT).copyFileTo (copy));
        ASSERT_TRUE (copy.setExecutePermission (true));
        options.binary = copy.getFullPathName().toStdString();
        options.user = user;

        auto everything = home.folder().findChildFiles (juce::File::findFilesAndDirectories, true, "*", juce::File::FollowSymlinks::no);
        everything.add (home.folder());

        for (const auto& f : everything)
            ASSERT_EQ (lchown (f.getFullPathName().toRawUTF8(), user->pw_uid, user->pw_gid), 0) << f.getFullPathName();
    }

    ASSERT_EQ (chmod (presetFile().getFullPathName().toRawUTF8(), 0), 0);

    ClientProcess client ({ "readable:" + presetFile().getFullPathName().toStdString(), "list", "save:New", "delete:Mine" }, options);
    ASSERT_TRUE (client.started());
    const auto lines = client.finish();
    EXPECT_EQ (client.exitCode, 0);

    // "readable 0" shows the permission really applied to that process; it lists nothing.
    EXPECT_EQ (lines, juce::StringArray ({ "readable 0", "save New 0", "delete Mine 0" }));

    EXPECT_EQ (permissionsOf (presetFile()), 0);
    ASSERT_EQ (chmod (presetFile().getFullPathName().toRawUTF8(), 0600), 0);
    EXPECT_EQ (bytesOf (presetFile()), original);
    EXPECT_EQ (backupFile().loadFileAsString(), "an older backup");
    EXPECT_TRUE (strayFiles (presetFolder()).isEmpty()) << strayFiles (presetFolder()).joinIntoString (", ");
}

TEST_F (SharedPresetFileTest, PipesDevicesAndOverlongFilesAreRefusedWithoutBeingReadWhole)
{
    struct Case
    {
        const char* what;
        std::function<void (const juce::File&)> make;
    };

    const std::vector<Case> cases = {
        { "a named pipe", [] (const juce::File& f) { ASSERT_EQ (mkfifo (f.getFullPathName().toRawUTF8(), 0600), 0); } },
        { "a link to /dev/zero", [] (const juce::File& f) { ASSERT_EQ (symlink ("/dev/zero", f.getFullPathName().toRawUTF8()), 0); } },
        { "a file one byte longer than the reader's bound",
          [] (const juce::File& f)
          {
              // Whole presets up to the bound, so that only the length counts against it.
              auto text = ("<UserPresets>" + presetElement ("Long", -3)).toStdString();
              const std::string end ("</UserPresets>");
              text.append (varnok::xmlLimits::maxDocumentBytes + 1 - text.size() - end.size(), ' ');
              writeBytes (f, text + end);
          } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        home.folder().getChildFile (".config").deleteRecursively();
        makePresetFolder();
        c.make (presetFile());
        writeBytes (backupFile(), "an older backup");

        struct stat before {};
        ASSERT_EQ (lstat (presetFile().getFullPathName().toRawUTF8(), &before), 0);

        {
            const Watchdog watchdog (std::string ("an instance with ") + c.what + " as its preset file", std::chrono::seconds (10));
            VarnokCompAudioProcessor processor;
            EXPECT_TRUE (processor.userPresets.getPresetNames().isEmpty());
            EXPECT_FALSE (processor.userPresets.saveCurrentAs ("New"));
            EXPECT_FALSE (processor.userPresets.refresh());
        }

        // Nothing was copied aside, nothing replaced.
        EXPECT_TRUE (backupFile().loadFileAsString() == "an older backup") << "the backup has " << backupFile().getSize() << " bytes";
        struct stat after {};
        ASSERT_EQ (lstat (presetFile().getFullPathName().toRawUTF8(), &after), 0);
        EXPECT_EQ (after.st_ino, before.st_ino);
        EXPECT_EQ (after.st_mode, before.st_mode);
        EXPECT_EQ (after.st_size, before.st_size);
        EXPECT_TRUE (strayFiles (presetFolder()).isEmpty()) << strayFiles (presetFolder()).joinIntoString (", ");
    }
}

// As older editors and tools save text: one byte a character, CRLF, and a declaration that says so.
TEST_F (SharedPresetFileTest, AnIso88591FileIsReadAsSuchAndSavedAsUtf8)
{
    const auto bass = juce::String::fromUTF8 ("B\xc3\xa4ss Cr\xc3\xa8me");
    const auto cafe = juce::String::fromUTF8 ("Caf\xc3\xa9 & \xc2\xb5");

    for (const std::string declaration : { "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>",
                                           "<?xml version='1.0' encoding='iso-8859-1'?>",
                                           "<?xml version=\"1.0\" encoding = \"latin1\" standalone=\"yes\"?>",
                                           "<?xml version=\"1.0\" encoding=\"Latin-1\"?>",
                                           "<?xml version=\"1.0\" encoding=\"ISO_8859-1\"?>" })
    {
        SCOPED_TRACE (declaration);
        home.folder().getChildFile (".config").deleteRecursively();
        writeBytes (presetFile(), declaration + "\r\n"
                                                "<UserPresets>\r\n"
                                                "  <Preset name=\"B\xe4ss Cr\xe8me\">\r\n"
                                                "    <PARAMS>\r\n"
                                                "      <PARAM id=\"thresh\" value=\"-24\"/>\r\n"
                                                "    </PARAMS>\r\n"
                                                "  </Preset>\r\n"
                                                "  <Preset name=\"Caf\xe9 &amp; \xb5\"><PARAMS/></Preset>\r\n"
                                                "</UserPresets>\r\n");

        VarnokCompAudioProcessor processor;
        EXPECT_EQ (processor.userPresets.getPresetNames(), juce::StringArray (bass, cafe));
        EXPECT_FALSE (backupFile().exists());
        processor.userPresets.loadPreset (bass);
        EXPECT_FLOAT_EQ (valueOf (processor, "thresh"), -24.0f);

        // Written as always: UTF-8, every character beyond ASCII as a reference.
        ASSERT_TRUE (processor.userPresets.saveCurrentAs ("New"));
        const auto written = presetFile().loadFileAsString();
        EXPECT_TRUE (written.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"));
        EXPECT_TRUE (written.contains ("name=\"B&#228;ss Cr&#232;me\""));
        EXPECT_TRUE (written.contains ("name=\"Caf&#233; &amp; &#181;\""));
        EXPECT_EQ (namesInFile(), juce::StringArray (bass, cafe, "New"));
    }
}

// A tool damaged the file after this instance read it: the damaged file is kept aside before the
// save replaces it, and the presets this instance read stay.
TEST_F (SharedPresetFileTest, AFileDamagedSinceItWasReadIsKeptAsideBeforeASaveReplacesIt)
{
    VarnokCompAudioProcessor processor;
    ASSERT_TRUE (processor.userPresets.saveCurrentAs ("Mine"));

    const std::string damaged ("<UserPresets><Preset name=\"Mine\"><PARA");
    writeBytes (presetFile(), damaged);
    writeBytes (backupFile(), "an older backup");

    ASSERT_TRUE (processor.userPresets.saveCurrentAs ("After"));
    EXPECT_EQ (backupFile().loadFileAsString().toStdString(), damaged);
    EXPECT_EQ (namesInFile(), juce::StringArray ({ "Mine", "After" }));
}

TEST_F (SharedPresetFileTest, AnotherInstancesLockIsWaitedForButNotForever)
{
    VarnokCompAudioProcessor processor;
    ASSERT_TRUE (processor.userPresets.saveCurrentAs ("First"));
    const auto before = bytesOf (presetFile());
    const auto lockPath = presetFile().getFullPathName() + ".lock";

    // Another instance holds the lock and does not let go: the save fails, promptly.
    const int holder = open (lockPath.toRawUTF8(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE (holder, 0);
    ASSERT_EQ (flock (holder, LOCK_EX), 0);

    {
        const Watchdog watchdog ("a save while another instance keeps the lock", std::chrono::seconds (10));
        EXPECT_FALSE (processor.userPresets.saveCurrentAs ("Second"));
    }

    EXPECT_EQ (bytesOf (presetFile()), before);

    // One that lets go soon is waited for.
    std::thread letGo ([holder]
                       {
                           std::this_thread::sleep_for (std::chrono::milliseconds (200));
                           close (holder);
                       });
    EXPECT_TRUE (processor.userPresets.saveCurrentAs ("Second"));
    letGo.join();
    EXPECT_EQ (namesInFile(), juce::StringArray ({ "First", "Second" }));
}

TEST_F (SharedPresetFileTest, RefreshReadsTheFileAgainOnlyWhenItChanged)
{
    VarnokCompAudioProcessor mine, other;
    EXPECT_FALSE (mine.userPresets.refresh());

    ASSERT_TRUE (other.userPresets.saveCurrentAs ("Theirs"));
    EXPECT_TRUE (mine.userPresets.refresh());
    EXPECT_EQ (mine.userPresets.getPresetNames(), juce::StringArray ("Theirs"));
    EXPECT_FALSE (mine.userPresets.refresh());

    // Its own save is no change to read again.
    ASSERT_TRUE (mine.userPresets.saveCurrentAs ("Mine"));
    EXPECT_FALSE (mine.userPresets.refresh());

    // A damaged or unreadable file leaves the list as it was; once whole again it is read.
    const auto whole = bytesOf (presetFile());
    writeBytes (presetFile(), "<UserPresets><Preset");
    EXPECT_FALSE (mine.userPresets.refresh());
    EXPECT_EQ (mine.userPresets.getPresetNames(), juce::StringArray ({ "Theirs", "Mine" }));
    ASSERT_TRUE (presetFile().replaceWithData (whole.getData(), whole.getSize()));
    EXPECT_TRUE (mine.userPresets.refresh());

    // A file removed lists nothing.
    ASSERT_TRUE (presetFile().deleteFile());
    EXPECT_TRUE (mine.userPresets.refresh());
    EXPECT_TRUE (mine.userPresets.getPresetNames().isEmpty());
}
