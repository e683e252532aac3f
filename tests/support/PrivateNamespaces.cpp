/*
 * Gives the process private Linux namespaces and hides libcurl files inside them. The constructor
 * builds the uid and gid map lines. enter() unshares the requested namespaces, and when a plain
 * unshare fails it creates a user namespace along with them. findLibcurlFiles gathers the loader's
 * folders and picks the libcurl files in them. coverFiles bind-mounts /dev/null over each file.
 * The constructor and findLibcurlFiles allocate, so they run before a fork; enter() and coverFiles
 * only make system calls.
 */
#include "PrivateNamespaces.h"

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

namespace varnok::test
{
namespace
{
    // Uses one raw open and write with no allocation; if either fails, nothing is reported.
    void writeWholeFile (const char* path, const std::string& text) noexcept
    {
        const int fd = ::open (path, O_WRONLY);

        if (fd >= 0)
        {
            [[maybe_unused]] const auto written = ::write (fd, text.data(), text.size());
            ::close (fd);
        }
    }

    // Starts from the usual system folders and adds each line beginning with '/' from ld.so.conf
    // and from every file in ld.so.conf.d. A missing folder only sets error, and its iterator then
    // yields nothing instead of throwing.
    std::vector<std::string> libraryFolders()
    {
        std::vector<std::string> folders { "/lib", "/lib64", "/usr/lib", "/usr/lib64", "/usr/local/lib" };
        std::vector<std::filesystem::path> configs { "/etc/ld.so.conf" };
        std::error_code error;

        for (const auto& entry : std::filesystem::directory_iterator ("/etc/ld.so.conf.d", error))
            configs.push_back (entry.path());

        for (const auto& config : configs)
        {
            std::ifstream in (config);

            for (std::string line; std::getline (in, line);)
                if (line.rfind ("/", 0) == 0)
                    folders.push_back (line);
        }

        // The multiarch folders below them (x86_64-linux-gnu and the like).
        const auto count = folders.size();

        // count is taken before the loop, so multiarch folders appended here are not searched
        // again.
        for (size_t i = 0; i < count; ++i)
            for (const auto& entry : std::filesystem::directory_iterator (folders[i], error))
                if (entry.is_directory (error) && entry.path().filename().string().find ("-linux-") != std::string::npos)
                    folders.push_back (entry.path().string());

        return folders;
    }
} // namespace

// Maps id 0 in a new user namespace to the caller's real id, one id wide; uid 1000 gives "0 1000
// 1".
PrivateNamespaces::PrivateNamespaces (int cloneFlags)
    : flags (cloneFlags)
    , uidMap ("0 " + std::to_string (::getuid()) + " 1")
    , gidMap ("0 " + std::to_string (::getgid()) + " 1")
{
}

bool PrivateNamespaces::enter() const noexcept
{
    // The plain unshare is enough for root; the user-namespace path is for everyone else.
    if (::unshare (flags) != 0)
    {
        if (::unshare (CLONE_NEWUSER | flags) != 0)
            return false;

        // setgroups has to be denied before an unprivileged process may write gid_map.
        writeWholeFile ("/proc/self/setgroups", "deny");
        writeWholeFile ("/proc/self/uid_map", uidMap);
        writeWholeFile ("/proc/self/gid_map", gidMap);
    }

    // Marks every mount private and recursive, so bind mounts made afterwards stay inside this
    // namespace.
    return (flags & CLONE_NEWNS) == 0 || ::mount (nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}

std::vector<std::string> findLibcurlFiles()
{
    std::vector<std::string> files;
    std::error_code error;

    for (const auto& folder : libraryFolders())
        for (const auto& entry : std::filesystem::directory_iterator (folder, error))
        {
            const auto name = entry.path().filename().string();

            if (name.rfind ("libcurl", 0) == 0 && name.find (".so") != std::string::npos)
                files.push_back (entry.path().string());
        }

    return files;
}

bool coverFiles (const std::vector<std::string>& files) noexcept
{
    // Stops at the first failed bind mount and returns false, and mounts already made stay in
    // place. An empty list returns true.
    for (const auto& file : files)
        if (::mount ("/dev/null", file.c_str(), nullptr, MS_BIND, nullptr) != 0)
            return false;

    return true;
}
} // namespace varnok::test
