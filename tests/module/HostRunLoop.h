#pragma once

#include <pluginterfaces/base/funknown.h>
#include <pluginterfaces/gui/iplugview.h>

#include <chrono>
#include <vector>

namespace varnok::test
{
// The host's side of the VST3 run loop on Linux: the plug-in hands it file descriptors and timers,
// and the host's UI thread (here the test's) polls those and calls back, as a host's event loop
// does. It holds a reference to every handler while it is registered.
class HostRunLoop final : public Steinberg::Linux::IRunLoop
{
public:
    HostRunLoop() = default;
    ~HostRunLoop();

    Steinberg::tresult PLUGIN_API queryInterface (const Steinberg::TUID iid, void** obj) override;
    // Owned by the test, never deleted through its reference count.
    Steinberg::uint32 PLUGIN_API addRef() override { return 1; }
    Steinberg::uint32 PLUGIN_API release() override { return 1; }

    Steinberg::tresult PLUGIN_API registerEventHandler (Steinberg::Linux::IEventHandler* handler,
                                                        Steinberg::Linux::FileDescriptor fd) override;
    Steinberg::tresult PLUGIN_API unregisterEventHandler (Steinberg::Linux::IEventHandler* handler) override;
    Steinberg::tresult PLUGIN_API registerTimer (Steinberg::Linux::ITimerHandler* handler,
                                                 Steinberg::Linux::TimerInterval milliseconds) override;
    Steinberg::tresult PLUGIN_API unregisterTimer (Steinberg::Linux::ITimerHandler* handler) override;

    // Dispatches ready descriptors and due timers until the time is up.
    void runFor (std::chrono::milliseconds duration);

    // Handlers and timers the plug-in has registered and not yet taken back.
    size_t getNumRegistrations() const noexcept { return eventHandlers.size() + timers.size(); }

private:
    using Clock = std::chrono::steady_clock;

    struct EventHandlerEntry
    {
        Steinberg::Linux::IEventHandler* handler;
        Steinberg::Linux::FileDescriptor fd;
    };

    struct TimerEntry
    {
        Steinberg::Linux::ITimerHandler* handler;
        std::chrono::milliseconds interval;
        Clock::time_point due;
    };

    bool isRegistered (const EventHandlerEntry& entry) const;
    bool isRegistered (const Steinberg::Linux::ITimerHandler* handler) const;
    void dispatchOnce (std::chrono::milliseconds longestWait);

    std::vector<EventHandlerEntry> eventHandlers;
    std::vector<TimerEntry> timers;
};
} // namespace varnok::test
