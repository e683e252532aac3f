#pragma once

#include <csignal>
#include <sys/resource.h>

namespace varnok::test
{
// A process limit lowered for one scope (the soft limit; the hard one stays).
struct ScopedResourceLimit
{
    ScopedResourceLimit (int resource, rlim_t softLimit) : which (resource)
    {
        getrlimit (which, &previous);
        auto limited = previous;
        limited.rlim_cur = softLimit;
        active = setrlimit (which, &limited) == 0;
    }

    ~ScopedResourceLimit() { setrlimit (which, &previous); }

    int which;
    rlimit previous {};
    bool active = false;
};

// Past the file-size limit write() fails with EFBIG instead of the signal killing the process.
struct ScopedIgnoredFileSizeSignal
{
    ScopedIgnoredFileSizeSignal() : previous (std::signal (SIGXFSZ, SIG_IGN)) {}
    ~ScopedIgnoredFileSizeSignal() { std::signal (SIGXFSZ, previous); }

    void (*previous) (int);
};
} // namespace varnok::test
