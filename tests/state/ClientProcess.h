#pragma once

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace varnok::test
{
// The preset_store_client helper (PresetStoreClient.cpp) running as a process of its own, with
// this process's environment ($HOME included), its output collected.
class ClientProcess
{
public:
    struct Options
    {
        // The helper waits until every write end of this pipe is closed; both ends are close-on-exec.
        int releaseFd = -1;

        // Run as this user and group instead of ours (set when the test runs as root).
        const passwd* user = nullptr;

        // The helper binary to run; by default the one the build made.
        std::string binary = VARNOK_PRESET_CLIENT;
    };

    ClientProcess (const std::vector<std::string>& operations, const Options& options)
    {
        std::vector<std::string> args { options.binary };

        if (options.releaseFd >= 0)
            args.insert (args.end(), { "--wait-on-fd", std::to_string (options.releaseFd) });

        args.insert (args.end(), operations.begin(), operations.end());

        // Everything the child needs is made before the fork: between fork and exec it makes
        // system calls only.
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back (a.data());
        argv.push_back (nullptr);

        // Close-on-exec, so that no other child keeps this one's output open.
        int out[2];
        if (pipe2 (out, O_CLOEXEC) != 0)
            return;

        pid = fork();

        if (pid == 0)
        {
            dup2 (out[1], STDOUT_FILENO);

            if (options.releaseFd >= 0)
                fcntl (options.releaseFd, F_SETFD, 0);

            if (options.user != nullptr
                && (setgroups (0, nullptr) != 0 || setgid (options.user->pw_gid) != 0 || setuid (options.user->pw_uid) != 0))
                _exit (126);

            execve (argv[0], argv.data(), environ);
            _exit (127);
        }

        close (out[1]);
        outputFd = out[0];
    }

    ~ClientProcess() { finish(); }

    bool started() const { return pid > 0; }

    // Reads the output to its end and waits for the process; the output's lines.
    juce::StringArray finish()
    {
        if (outputFd >= 0)
        {
            char buffer[4096];

            for (;;)
            {
                const auto n = read (outputFd, buffer, sizeof (buffer));

                if (n < 0 && errno == EINTR)
                    continue;

                if (n <= 0)
                    break;

                output.append (buffer, (size_t) n);
            }

            close (outputFd);
            outputFd = -1;
        }

        if (pid > 0)
        {
            int status = 0;
            while (waitpid (pid, &status, 0) < 0 && errno == EINTR)
            {
            }
            exitCode = WIFEXITED (status) ? WEXITSTATUS (status) : 128 + WTERMSIG (status);
            pid = -1;
        }

        return lines();
    }

    juce::StringArray lines() const
    {
        auto result = juce::StringArray::fromLines (juce::String::fromUTF8 (output.data(), (int) output.size()));
        result.removeEmptyStrings();
        return result;
    }

    int exitCode = -1;

private:
    pid_t pid = -1;
    int outputFd = -1;
    std::string output;
};
} // namespace varnok::test
