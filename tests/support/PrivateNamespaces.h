#pragma once

#include <string>
#include <vector>

namespace varnok::test
{
// Namespaces of the process's own for tests that change what it sees of the system: no network, or
// no libcurl. Root enters them directly; anyone else inside a user namespace in which they are
// root. Everything that allocates happens in the constructor, so that enter() and coverFiles()
// make only system calls and may run in a forked child of a threaded process.
class PrivateNamespaces
{
public:
    // cloneFlags: CLONE_NEWNS, CLONE_NEWNET or both.
    explicit PrivateNamespaces (int cloneFlags);

    // A private mount namespace also stops mount events from spreading back to the system.
    bool enter() const noexcept;

private:
    int flags;
    std::string uidMap, gidMap;
};

// Every libcurl file in the folders that the dynamic loader searches.
std::vector<std::string> findLibcurlFiles();

// Covers each file with an empty one (/dev/null), in a private mount namespace.
bool coverFiles (const std::vector<std::string>& files) noexcept;
} // namespace varnok::test
