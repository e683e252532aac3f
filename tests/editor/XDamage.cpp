// Kept apart from JUCE: Xlib's headers and JUCE's names do not mix in one file.
#include "XDamage.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xdamage.h>

namespace varnok::test
{
struct DamageRecorder::Impl
{
    Display* display = nullptr;
    // Stays 0 unless the display opened and the extension exists; isRecording and the destructor
    // test it.
    Damage damage = 0;
    // Damage events are numbered from this base, which take() adds to XDamageNotify to recognise
    // them.
    int eventBase = 0;
};

DamageRecorder::DamageRecorder (unsigned long window) : impl (std::make_unique<Impl>())
{
    impl->display = XOpenDisplay (nullptr);

    if (impl->display == nullptr)
        return;

    int errorBase = 0;

    if (! XDamageQueryExtension (impl->display, &impl->eventBase, &errorBase))
        return;

    // Raw rectangles give one event per drawing request instead of one merged region.
    impl->damage = XDamageCreate (impl->display, (Window) window, XDamageReportRawRectangles);
    // The round trip makes the damage object exist on the server before the caller draws anything.
    XSync (impl->display, False);
}

DamageRecorder::~DamageRecorder()
{
    if (impl->display == nullptr)
        return;

    // Without the extension the display is open but damage is 0, and the display must still be
    // closed.
    if (impl->damage != 0)
        XDamageDestroy (impl->display, impl->damage);

    XCloseDisplay (impl->display);
}

bool DamageRecorder::isRecording() const { return impl->damage != 0; }

std::vector<DrawnArea> DamageRecorder::take()
{
    std::vector<DrawnArea> areas;

    if (! isRecording())
        return areas;

    // A round trip: the server has sent every report of what it did before answering it.
    XSync (impl->display, False);

    // Drains every event queued after the sync; events of other types are read and dropped.
    while (XPending (impl->display) > 0)
    {
        XEvent event;
        XNextEvent (impl->display, &event);

        if (event.type == impl->eventBase + XDamageNotify)
        {
            const auto& notify = reinterpret_cast<const XDamageNotifyEvent&> (event);
            areas.push_back ({ notify.area.x, notify.area.y, notify.area.width, notify.area.height });
        }
    }

    return areas;
}

bool movePointerTo (int x, int y)
{
    auto* display = XOpenDisplay (nullptr);

    if (display == nullptr)
        return false;

    // With no source window and the root as destination, x and y are absolute screen coordinates.
    XWarpPointer (display, None, DefaultRootWindow (display), 0, 0, 0, 0, x, y);
    XSync (display, False);
    XCloseDisplay (display);
    return true;
}
} // namespace varnok::test
