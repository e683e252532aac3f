// The checker's thread against a real HTTP server on 127.0.0.1 that each test starts itself, the
// cancellation of a request that hangs, and the test mode driven by the environment.

#include "LoopbackHttpServer.h"

#include "support/PrivateNamespaces.h"

#include "processor/PluginIdentity.h"
#include "update/UpdateChecker.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <dlfcn.h>
#include <optional>
#include <sched.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// The process environment, copied into the child's envp in runCurrentTestWithLibcurlHidden.
extern char** environ;

namespace
{
// Upper bound for every wait on a checker's thread; the timeout test below needs it to exceed the
// checker's connection timeout.
constexpr int threadFinishTimeoutMs = 15000;

// Builds {schema, comp: {free: {version, url, notes}}} as JSON. Schema 2 is the one the cases
// expect to be accepted, and the schema 3 case yields nothing. Each DynamicObject is released into
// a var, which then owns it.
juce::String manifestFor (const juce::String& version, const juce::String& url, const juce::String& notes, int schema = 2)
{
    auto edition = std::make_unique<juce::DynamicObject>();
    edition->setProperty ("version", version);
    edition->setProperty ("url", url);
    edition->setProperty ("notes", notes);

    auto product = std::make_unique<juce::DynamicObject>();
    product->setProperty ("free", juce::var (edition.release()));

    auto root = std::make_unique<juce::DynamicObject>();
    root->setProperty ("schema", schema);
    root->setProperty ("comp", juce::var (product.release()));

    return juce::JSON::toString (juce::var (root.release()));
}

// Sets or removes an environment variable for the length of a scope and puts the old value back.
class ScopedEnvironmentVariable
{
public:
    // Saves the old value before applying the new one. A variable that was unset stays nullopt, so
    // the destructor unsets it again instead of setting it empty.
    ScopedEnvironmentVariable (const char* variableName, std::optional<juce::String> value) : name (variableName)
    {
        if (const auto* old = std::getenv (name))
            previous = juce::String::fromUTF8 (old);

        apply (value);
    }

    ~ScopedEnvironmentVariable() { apply (previous); }

private:
    void apply (const std::optional<juce::String>& value)
    {
        if (value.has_value())
            ::setenv (name, value->toRawUTF8(), 1);
        else
            ::unsetenv (name);
    }

    // Must outlive the object; every caller here passes a string literal.
    const char* name;
    std::optional<juce::String> previous;
};

// Every network test runs with the test mode off, whatever the calling shell has set.
class CheckerTest : public ::testing::Test
{
protected:
    // Every test depends on the loopback server, so a failed listen stops the test before any
    // check runs.
    void SetUp() override { ASSERT_TRUE (server.isListening()); }

    // A check that times out is recorded as a failure, but whatever result is stored is still
    // returned, so the field comparisons run as well.
    UpdateInfo runCheck (const juce::String& path)
    {
        UpdateChecker checker (server.urlFor (path));
        checker.start();
        EXPECT_TRUE (checker.waitForThreadToExit (threadFinishTimeoutMs)) << "the check did not finish";
        return checker.getResult();
    }

    // Members are built in declaration order and destroyed in reverse. The test variables are
    // cleared before the server starts and restored only after it is gone.
    ScopedEnvironmentVariable noTestVersion { "VARNOK_UPDATE_TEST", std::nullopt };
    ScopedEnvironmentVariable noTestNotes { "VARNOK_UPDATE_TEST_NOTES", std::nullopt };
    LoopbackHttpServer server;
};

// Writes the little-endian mark, then each UTF-16 unit through writeShort, which writes
// little-endian. The loop stops at the terminator, so none is written.
juce::MemoryBlock utf16LittleEndianWithMark (const juce::String& text)
{
    juce::MemoryOutputStream out;
    out.writeByte ((char) 0xff);
    out.writeByte ((char) 0xfe);

    for (auto p = text.toUTF16(); ! p.isEmpty(); ++p)
        out.writeShort ((short) *p);

    return out.getMemoryBlock();
}

// Writes the byte-order mark, then the text's UTF-8 bytes without the terminating zero.
juce::MemoryBlock utf8WithMark (const juce::String& text)
{
    juce::MemoryOutputStream out;
    out.write ("\xef\xbb\xbf", 3);
    out.write (text.toRawUTF8(), text.getNumBytesAsUTF8());
    return out.getMemoryBlock();
}

// One response to serve and the full result the check should give. The default UpdateInfo stands
// for nothing available.
struct ServedCase
{
    const char* name;
    LoopbackHttpServer::Response response;
    UpdateInfo expected;
};

TEST_F (CheckerTest, ResultFollowsWhatTheServerSends)
{
    const juce::String japaneseNotes = juce::String::fromUTF8 (u8"・速くなりました\n・不具合を直しました");
    const auto newer = manifestFor ("1.0.3", "https://example.com/download", japaneseNotes);

    // A manifest too long to be read whole: its JSON goes on well past 69631 bytes.
    const auto oversized = manifestFor ("9.9.9", "u", juce::String::repeatedString ("x", 80000));
    // A long one that still fits: read whole, notes intact.
    const auto longNotes = juce::String::repeatedString ("y", 60000);
    const auto largeButFitting = manifestFor ("1.1.0", "u", longNotes);
    // These asserts keep the two fixtures on either side of the limit if manifestFor's output ever
    // changes size.
    ASSERT_GT (oversized.getNumBytesAsUTF8(), 69631u);
    ASSERT_LT (largeButFitting.getNumBytesAsUTF8(), 65536u);

    const UpdateInfo none;
    // All cases share one server; each case gets its own route, so a wrong route would show as a
    // mismatch rather than as a stale answer.
    const ServedCase cases[] = {
        { "newer version", LoopbackHttpServer::text (newer), { true, "1.0.3", "https://example.com/download", japaneseNotes } },
        { "nothing newer", LoopbackHttpServer::text (manifestFor ("1.0.2", "u", "n")), none },
        { "older version", LoopbackHttpServer::text (manifestFor ("0.9.0", "u", "n")), none },
        { "schema 3", LoopbackHttpServer::text (manifestFor ("9.9.9", "u", "n", 3)), none },
        { "body over the limit", LoopbackHttpServer::text (oversized), none },
        { "large body within the limit", LoopbackHttpServer::text (largeButFitting), { true, "1.1.0", "u", longNotes } },
        { "not JSON", LoopbackHttpServer::text ("<html><body>Hello</body></html>", 200, "text/html"), none },
        { "empty body", LoopbackHttpServer::text (""), none },
        { "UTF-16 with byte-order mark", LoopbackHttpServer::bytes (utf16LittleEndianWithMark (newer)),
          { true, "1.0.3", "https://example.com/download", japaneseNotes } },
        { "UTF-8 with byte-order mark", LoopbackHttpServer::bytes (utf8WithMark (newer)),
          { true, "1.0.3", "https://example.com/download", japaneseNotes } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The path comes from the case name, so "nothing newer" becomes "/nothing-newer.json".
        const auto path = "/" + juce::String (c.name).replaceCharacter (' ', '-') + ".json";
        server.setRoute (path, c.response);

        // The request log grows across cases, so the count before this check locates this check's
        // line.
        const auto before = server.getRequestLines().size();
        const auto info = runCheck (path);

        EXPECT_EQ (info.available, c.expected.available);
        EXPECT_EQ (info.version, c.expected.version);
        EXPECT_EQ (info.url, c.expected.url);
        EXPECT_EQ (info.notes, c.expected.notes);

        // One plain GET per check, no retry.
        const auto lines = server.getRequestLines();
        // ASSERT rather than EXPECT, so lines[before] is never read out of range.
        ASSERT_EQ (lines.size(), before + 1);
        EXPECT_EQ (lines[before], "GET " + path + " HTTP/1.1");
    }
}

TEST_F (CheckerTest, ServerErrorPageYieldsNothing)
{
    // No route: the server answers 404 with an HTML page, which is read and fails to parse.
    EXPECT_FALSE (runCheck ("/missing.json").available);

    server.setRoute ("/broken.json", LoopbackHttpServer::text ("Internal Server Error", 500, "text/plain"));
    EXPECT_FALSE (runCheck ("/broken.json").available);
}

// /r1 reaches the manifest through /r2, two redirects. /r0 adds a third hop, and that chain is
// expected to give nothing.
TEST_F (CheckerTest, FollowsTwoRedirectsButNotThree)
{
    server.setRoute ("/manifest.json", LoopbackHttpServer::text (manifestFor ("1.0.3", "u", "n")));
    server.setRoute ("/r1", LoopbackHttpServer::redirect (server.urlFor ("/r2")));
    server.setRoute ("/r2", LoopbackHttpServer::redirect (server.urlFor ("/manifest.json")));
    server.setRoute ("/r0", LoopbackHttpServer::redirect (server.urlFor ("/r1")));

    EXPECT_TRUE (runCheck ("/r1").available);
    EXPECT_FALSE (runCheck ("/r0").available);
}

TEST_F (CheckerTest, RefusedConnectionYieldsNothing)
{
    // Binds a listener on a port the system chooses and closes it when probe leaves the scope.
    // This leaves a port that has just been free with nothing listening, so the connection should
    // be refused.
    int closedPort = 0;
    {
        juce::StreamingSocket probe;
        ASSERT_TRUE (probe.createListener (0, "127.0.0.1"));
        closedPort = probe.getBoundPort();
    }

    UpdateChecker checker ("http://127.0.0.1:" + juce::String (closedPort) + "/manifest.json");
    checker.start();
    ASSERT_TRUE (checker.waitForThreadToExit (threadFinishTimeoutMs));
    EXPECT_FALSE (checker.getResult().available);
}

// start is called twice while the thread runs and once after it has exited. The test expects
// exactly one request and the first check's result.
TEST_F (CheckerTest, StartsOnlyOnce)
{
    server.setRoute ("/manifest.json", LoopbackHttpServer::text (manifestFor ("1.0.3", "u", "n")));

    UpdateChecker checker (server.urlFor ("/manifest.json"));
    EXPECT_FALSE (checker.isThreadRunning());
    checker.start();
    checker.start();
    ASSERT_TRUE (checker.waitForThreadToExit (threadFinishTimeoutMs));
    checker.start();
    EXPECT_FALSE (checker.isThreadRunning());

    // Leaves time for any request a later start had made to reach the server before the log is
    // counted.
    juce::Thread::sleep (200);
    EXPECT_EQ (server.getRequestLines().size(), 1);
    EXPECT_TRUE (checker.getResult().available);
}

// Constructed but never started, so no request is made; the expected address comes from the
// build's identity.
TEST_F (CheckerTest, DefaultAddressIsTheBuildsManifestUrl)
{
    const UpdateChecker checker;
    EXPECT_EQ (checker.getManifestAddress(), juce::String (varnok::identity::manifestUrl));
    EXPECT_EQ (checker.getThreadName(), "VarnokUpdateCheck");
    EXPECT_FALSE (checker.getResult().available);
}

//==============================================================================
double millisecondsToDestroy (std::unique_ptr<UpdateChecker>& checker)
{
    // Times only the destruction through reset(), so any wait for the thread inside the destructor
    // counts. The pointer is null afterwards.
    const auto start = juce::Time::getMillisecondCounterHiRes();
    checker.reset();
    return juce::Time::getMillisecondCounterHiRes() - start;
}

TEST_F (CheckerTest, DestroyingWhileTheServerHangsCancelsTheRequest)
{
    server.setRoute ("/hang.json", LoopbackHttpServer::hanging());

    // Requests from earlier rounds are still counted, so round n waits for n + 1 hanging
    // connections.
    for (int round = 0; round < 3; ++round)
    {
        auto checker = std::make_unique<UpdateChecker> (server.urlFor ("/hang.json"));
        checker->start();

        // The server holds the connection and never answers; the checker is blocked waiting.
        ASSERT_TRUE (server.waitForHangingConnections (round + 1, 5000));
        // Gives the thread time to settle into waiting for a reply before destruction begins.
        juce::Thread::sleep (300);
        ASSERT_TRUE (checker->isThreadRunning());

        const auto elapsed = millisecondsToDestroy (checker);
        std::cout << "[ measure  ] destroying during a hanging request took " << juce::String (elapsed, 1) << " ms"
                  << std::endl;
        // Adds the duration to gtest's report as one key per round, for example destroyHangingMs0.
        RecordProperty ("destroyHangingMs" + std::to_string (round), juce::roundToInt (elapsed));
        EXPECT_LT (elapsed, 6000.0);

        // Left alone the request would only give up after the connection timeout (see the test
        // below); returning well before that shows the destructor's cancel ended it.
        EXPECT_LT (elapsed, UpdateChecker::connectionTimeoutMs - 1500.0);
    }
}

TEST_F (CheckerTest, DestroyingRightAfterStartReturnsPromptly)
{
    server.setRoute ("/hang.json", LoopbackHttpServer::hanging());

    // Destroy at several points of the thread's start-up, before and around stream creation.
    for (int delayMs : { 0, 1, 5, 20 })
    {
        auto checker = std::make_unique<UpdateChecker> (server.urlFor ("/hang.json"));
        checker->start();
        // A delay of 0 may destroy the checker before its thread has run at all.
        juce::Thread::sleep (delayMs);

        EXPECT_LT (millisecondsToDestroy (checker), 6000.0) << "after " << delayMs << " ms";
    }

    auto neverStarted = std::make_unique<UpdateChecker> (server.urlFor ("/hang.json"));
    // A checker that was never started has no thread to stop, so its destruction is held to a far
    // tighter bound.
    EXPECT_LT (millisecondsToDestroy (neverStarted), 100.0);
}

TEST_F (CheckerTest, HangingServerLeftAloneTimesOutWithNothing)
{
    server.setRoute ("/hang.json", LoopbackHttpServer::hanging());

    UpdateChecker checker (server.urlFor ("/hang.json"));
    const auto start = juce::Time::getMillisecondCounterHiRes();
    checker.start();

    // The request gives up after about the connection timeout; nothing is stored.
    ASSERT_TRUE (checker.waitForThreadToExit (threadFinishTimeoutMs));
    const auto elapsed = juce::Time::getMillisecondCounterHiRes() - start;
    std::cout << "[ measure  ] an unanswered request ended by itself after " << juce::String (elapsed, 1) << " ms"
              << std::endl;
    // Only a lower bound, with 500 ms slack. A much earlier end would mean the request failed for
    // another reason, and the destroy tests above would then show nothing.
    EXPECT_GE (elapsed, UpdateChecker::connectionTimeoutMs - 500.0);
    EXPECT_FALSE (checker.getResult().available);
}

TEST_F (CheckerTest, ResultCanBePolledWhileTheCheckRuns)
{
    server.setRoute ("/manifest.json", LoopbackHttpServer::text (manifestFor ("1.0.3", "u", "n")));

    UpdateChecker checker (server.urlFor ("/manifest.json"));
    checker.start();

    // The way the editor's timer reads it: never a half-written result.
    while (checker.isThreadRunning())
    {
        const auto info = checker.getResult();
        // Each read has to be either the empty default or the complete result, never a mix of the
        // two.
        EXPECT_TRUE ((! info.available && info.version.isEmpty()) || (info.available && info.version == "1.0.3"));
    }

    const auto info = checker.getResult();
    EXPECT_TRUE (info.available);
    EXPECT_EQ (info.version, "1.0.3");
}

//==============================================================================
const juce::String defaultTestNotes = juce::String::fromUTF8 (u8"・これは表示の確認用です（通信していません）\n"
                                                              u8"・VARNOK_UPDATE_TEST を外せば出なくなります");

struct TestModeCase
{
    const char* name;
    std::optional<juce::String> testVersion;
    std::optional<juce::String> testNotes;
    bool simulated; // false: the ordinary network check runs
    UpdateInfo expected;
};

// Both variables are set only around start. The request count then tells whether the network check
// ran.
TEST_F (CheckerTest, TestModeFollowsTheEnvironment)
{
    server.setRoute ("/manifest.json", LoopbackHttpServer::text (manifestFor ("1.0.5", "net-url", "net-notes")));
    const juce::String shop = varnok::identity::shopPageUrl;
    const UpdateInfo fromNetwork { true, "1.0.5", "net-url", "net-notes" };

    // The cases encode these rules: a non-empty test version always gives the shop URL and is
    // available only above the plug-in's own 1.0.2. An unset notes variable gives
    // defaultTestNotes, while a set but empty one gives empty notes. An empty or unset version
    // runs the network check and ignores the notes.
    const TestModeCase cases[] = {
        { "newer test version, default notes", juce::String ("9.9.9"), std::nullopt, true, { true, "9.9.9", shop, defaultTestNotes } },
        { "own version: kept but not available", juce::String ("1.0.2"), std::nullopt, true, { false, "1.0.2", shop, defaultTestNotes } },
        { "older test version", juce::String ("0.1"), std::nullopt, true, { false, "0.1", shop, defaultTestNotes } },
        { "empty notes variable gives empty notes", juce::String ("9.9.9"), juce::String(), true, { true, "9.9.9", shop, "" } },
        { "own notes", juce::String ("1.0.3-rc"), juce::String ("first\nsecond"), true, { true, "1.0.3-rc", shop, "first\nsecond" } },
        { "empty test variable: normal check", juce::String(), juce::String ("ignored"), false, fromNetwork },
        { "no test variable: normal check", std::nullopt, juce::String ("ignored"), false, fromNetwork },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto requestsBefore = server.getRequestLines().size();

        // Constructed before the variables are set and checked after they are restored, so only
        // start can have read them.
        UpdateChecker checker (server.urlFor ("/manifest.json"));
        {
            const ScopedEnvironmentVariable version ("VARNOK_UPDATE_TEST", c.testVersion);
            const ScopedEnvironmentVariable notes ("VARNOK_UPDATE_TEST_NOTES", c.testNotes);
            checker.start();
        }

        if (c.simulated)
        {
            // Filled synchronously by start; no thread, no request.
            EXPECT_FALSE (checker.isThreadRunning());
            // A thread or request started by mistake would have time to show up in the count
            // below.
            juce::Thread::sleep (100);
        }
        else
        {
            ASSERT_TRUE (checker.waitForThreadToExit (threadFinishTimeoutMs));
        }

        EXPECT_EQ (server.getRequestLines().size(), requestsBefore + (c.simulated ? 0 : 1));

        const auto info = checker.getResult();
        EXPECT_EQ (info.available, c.expected.available);
        EXPECT_EQ (info.version, c.expected.version);
        EXPECT_EQ (info.url, c.expected.url);
        EXPECT_EQ (info.notes, c.expected.notes);
    }
}

TEST_F (CheckerTest, TestModeIsReadOnceByStart)
{
    UpdateChecker checker (server.urlFor ("/manifest.json"));

    // Set before construction: nothing is read until start.
    {
        // The variable is set after construction but before start, and the result is checked to
        // still be empty in between.
        const ScopedEnvironmentVariable version ("VARNOK_UPDATE_TEST", juce::String ("9.9.9"));
        EXPECT_FALSE (checker.getResult().available);
        checker.start();
    }

    // The second start, under another value, must neither replace the stored 9.9.9 nor start a
    // thread.
    const ScopedEnvironmentVariable laterVersion ("VARNOK_UPDATE_TEST", juce::String ("5.0.0"));
    checker.start();

    EXPECT_EQ (checker.getResult().version, "9.9.9");
    EXPECT_FALSE (checker.isThreadRunning());
}

//==============================================================================
// A system without any libcurl. The check runs in a child process with a mount namespace of its
// own, in which every libcurl file of the folders that the dynamic loader searches is covered by
// an empty file, so that none of the names the update check tries can be opened there.

constexpr const char* libcurlHiddenVariable = "VARNOK_TEST_LIBCURL_HIDDEN";

// Runs the current test again in a child process whose libcurl files are all hidden; returns the
// child's wait status. Everything the child needs is prepared before the fork: after it, only
// system calls.
int runCurrentTestWithLibcurlHidden()
{
    // Builds a filter that names only this test, so the re-executed binary runs it alone.
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string filter = std::string ("--gtest_filter=") + test->test_suite_name() + "." + test->name();
    const auto files = varnok::test::findLibcurlFiles();
    // Constructed before the fork, so the map strings are allocated in the parent.
    const varnok::test::PrivateNamespaces namespaces (CLONE_NEWNS);

    // Puts the marker first in a copy of the whole environment. The child sees the marker and runs
    // the real checks instead of forking again.
    std::vector<std::string> environment { std::string (libcurlHiddenVariable) + "=1" };

    for (auto** e = environ; *e != nullptr; ++e)
        environment.emplace_back (*e);

    // These pointers point into environment's strings, which stay alive in this frame until
    // execve.
    std::vector<char*> envp;

    for (auto& e : environment)
        envp.push_back (e.data());

    envp.push_back (nullptr);

    // /proc/self/exe, opened by the child, names the running test binary, so the same program
    // starts again without knowing its path.
    std::string self = "/proc/self/exe";
    std::vector<char*> argv { self.data(), const_cast<char*> (filter.c_str()), nullptr };

    const pid_t pid = ::fork();

    if (pid == 0)
    {
        // Each exit code names the failed stage: 90 entering the namespace, 91 covering the files,
        // 92 execve. _exit skips the parent's atexit handlers and the stdio buffers copied into
        // the child.
        if (! namespaces.enter())
            ::_exit (90);

        if (! varnok::test::coverFiles (files))
            ::_exit (91);

        ::execve (argv[0], argv.data(), envp.data());
        ::_exit (92);
    }

    // If the fork fails, status stays -1, and the caller's WIFEXITED check then reports the child
    // as dead.
    int status = -1;

    if (pid > 0)
        ::waitpid (pid, &status, 0);

    return status;
}

TEST_F (CheckerTest, WithoutAnyLibcurlFindsNothingAndCarriesOn)
{
    // Without the marker this is the parent run: it forks the child and judges only its exit
    // status.
    if (std::getenv (libcurlHiddenVariable) == nullptr)
    {
        const auto status = runCurrentTestWithLibcurlHidden();
        ASSERT_TRUE (WIFEXITED (status)) << "the process without libcurl died (wait status " << status << ")";

        // Only a failed enter() counts as a skip; 91 and 92 mean the namespace worked but a later
        // step did not.
        if (WEXITSTATUS (status) == 90)
            GTEST_SKIP() << "libcurl cannot be hidden here: no mount namespace (needs root or user namespaces)";

        EXPECT_EQ (WEXITSTATUS (status), 0) << "91, 92: the files could not be covered or the test not started again; "
                                               "127: the test program itself needs libcurl to start; "
                                               "1: a check failed in the process without libcurl (its output is above)";
        return;
    }

    // The environment is what it claims to be: none of the names the check tries opens.
    for (const auto* name : { "libcurl.so.4", "libcurl-gnutls.so.4", "libcurl.so" })
    {
        // If any handle comes back, a file escaped the covering; the handle is closed again.
        void* handle = dlopen (name, RTLD_NOW | RTLD_LOCAL);
        EXPECT_EQ (handle, nullptr) << name << " can still be opened";

        if (handle != nullptr)
            dlclose (handle);
    }

    server.setRoute ("/manifest.json", LoopbackHttpServer::text (manifestFor ("1.0.3", "u", "n")));

    // A second check after the first failed lookup must also end with nothing.
    for (int check = 0; check < 2; ++check)
    {
        const auto info = runCheck ("/manifest.json");
        EXPECT_FALSE (info.available);
        EXPECT_TRUE (info.version.isEmpty());
    }

    // No request line at all: without libcurl the check never reaches the server.
    EXPECT_TRUE (server.getRequestLines().isEmpty());
}
} // namespace
