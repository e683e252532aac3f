/*
 * Implements the host's Linux run loop for the tests: each handler or timer registration takes one
 * reference on the handler, and each unregistration gives it back. The test drives the loop
 * through runFor, which repeats dispatchOnce until the time is up. dispatchOnce waits in poll on
 * every registered descriptor, but no longer than the time left or the nearest timer. It then
 * calls handlers whose descriptor is readable, hung up or failed, and after that fires the due
 * timers. Both passes walk copies of the lists and check isRegistered before each call, because a
 * callback may register or unregister while they run.
 */
#include "HostRunLoop.h"

#include <algorithm>
#include <poll.h>

using namespace Steinberg;

namespace varnok::test
{
HostRunLoop::~HostRunLoop()
{
    // A plug-in that is gone by now left these behind; their code may be unloaded, so they are
    // dropped without calling into them.
    eventHandlers.clear();
    timers.clear();
}

tresult PLUGIN_API HostRunLoop::queryInterface (const TUID iid, void** obj)
{
    if (FUnknownPrivate::iidEqual (iid, Linux::IRunLoop::iid) || FUnknownPrivate::iidEqual (iid, FUnknown::iid))
    {
        *obj = this;
        return kResultOk;
    }

    *obj = nullptr;
    return kNoInterface;
}

tresult PLUGIN_API HostRunLoop::registerEventHandler (Linux::IEventHandler* handler, Linux::FileDescriptor fd)
{
    if (handler == nullptr || fd < 0)
        return kInvalidArgument;

    handler->addRef();
    eventHandlers.push_back ({ handler, fd });
    return kResultOk;
}

tresult PLUGIN_API HostRunLoop::unregisterEventHandler (Linux::IEventHandler* handler)
{
    // One handler may watch several descriptors; it gives them all back at once.
    const auto firstRemoved = std::stable_partition (eventHandlers.begin(), eventHandlers.end(), [handler] (const auto& e)
                                                     { return e.handler != handler; });
    // One reference per removed entry is released, matching one addRef per registration: a handler
    // on two descriptors gives count 2 and two releases, while an unknown handler gives 0 and
    // kResultFalse.
    const auto count = std::distance (firstRemoved, eventHandlers.end());
    eventHandlers.erase (firstRemoved, eventHandlers.end());

    for (auto i = count; i > 0; --i)
        handler->release();

    return count > 0 ? kResultOk : kResultFalse;
}

tresult PLUGIN_API HostRunLoop::registerTimer (Linux::ITimerHandler* handler, Linux::TimerInterval milliseconds)
{
    if (handler == nullptr || milliseconds == 0)
        return kInvalidArgument;

    handler->addRef();
    // The first firing is one interval after registration, not at once.
    const std::chrono::milliseconds interval ((long long) milliseconds);
    timers.push_back ({ handler, interval, Clock::now() + interval });
    return kResultOk;
}

tresult PLUGIN_API HostRunLoop::unregisterTimer (Linux::ITimerHandler* handler)
{
    // Only the first matching entry goes, so a handler registered twice as a timer needs two
    // unregistrations.
    const auto it = std::find_if (timers.begin(), timers.end(), [handler] (const auto& t)
                                  { return t.handler == handler; });

    if (it == timers.end())
        return kResultFalse;

    timers.erase (it);
    handler->release();
    return kResultOk;
}

bool HostRunLoop::isRegistered (const EventHandlerEntry& entry) const
{
    return std::any_of (eventHandlers.begin(), eventHandlers.end(), [&entry] (const auto& e)
                        { return e.handler == entry.handler && e.fd == entry.fd; });
}

bool HostRunLoop::isRegistered (const Linux::ITimerHandler* handler) const
{
    return std::any_of (timers.begin(), timers.end(), [handler] (const auto& t)
                        { return t.handler == handler; });
}

void HostRunLoop::runFor (std::chrono::milliseconds duration)
{
    const auto end = Clock::now() + duration;

    // The remaining time caps each wait, so the last pass returns at the deadline.
    for (auto now = Clock::now(); now < end; now = Clock::now())
        dispatchOnce (std::chrono::duration_cast<std::chrono::milliseconds> (end - now));
}

void HostRunLoop::dispatchOnce (std::chrono::milliseconds longestWait)
{
    auto wait = longestWait;

    // With 100 ms left and a timer due in 30 ms, the wait is 30 ms; an overdue timer clamps it to
    // 0 so poll returns at once.
    for (const auto& t : timers)
        wait = std::min (wait, std::max (std::chrono::milliseconds (0), std::chrono::duration_cast<std::chrono::milliseconds> (t.due - Clock::now())));

    std::vector<pollfd> polled;

    for (const auto& e : eventHandlers)
        polled.push_back ({ e.fd, POLLIN, 0 });

    // The copy keeps index i of polled pointing at the same entry even if a callback changes
    // eventHandlers.
    const auto snapshot = eventHandlers;

    // With no descriptors, poll simply sleeps for the wait.
    if (::poll (polled.data(), polled.size(), (int) wait.count()) > 0)
    {
        // A callback may register or take back handlers: each one is called only while it is
        // still registered, and kept alive for the length of its call.
        for (size_t i = 0; i < polled.size(); ++i)
        {
            if ((polled[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0 || ! isRegistered (snapshot[i]))
                continue;

            snapshot[i].handler->addRef();
            snapshot[i].handler->onFDIsSet (snapshot[i].fd);
            snapshot[i].handler->release();
        }
    }

    const auto now = Clock::now();
    // Copied because onTimer may register or unregister timers.
    const auto dueTimers = timers;

    for (const auto& t : dueTimers)
    {
        if (t.due > now || ! isRegistered (t.handler))
            continue;

        // The next firing counts from now rather than the old due time, so a late timer fires once
        // instead of catching up.
        for (auto& live : timers)
            if (live.handler == t.handler)
                live.due = now + live.interval;

        t.handler->addRef();
        t.handler->onTimer();
        t.handler->release();
    }
}
} // namespace varnok::test
