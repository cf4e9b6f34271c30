// Waiting for what real input through the X server, or the program's own idle work, brings
// about: the program's events are served until the awaited state holds, under one deadline
// however busy the machine is.
#pragma once

#include <X11/Intrinsic.h>

#include <chrono>
#include <functional>

namespace kits::testing {

// Serves the events of `app` (on `dpy`) as its main loop does, idle work included, until
// `done` holds; false when it does not within `timeout_ms`.
inline bool run_until(XtAppContext app, Display *dpy, const std::function<bool()> &done,
                      int timeout_ms = 30000) {
    using Clock = std::chrono::steady_clock;
    const auto end = Clock::now() + std::chrono::milliseconds(timeout_ms);
    while (!done()) {
        if (Clock::now() >= end)
            return false;
        XSync(dpy, False);
        // One event, one timer or, with nothing to do, the idle work while it waits: never
        // longer than the tick.
        bool ticked = false;
        const XtIntervalId tick = XtAppAddTimeOut(
            app, 10, [](XtPointer t, XtIntervalId *) { *static_cast<bool *>(t) = true; },
            &ticked);
        XtAppProcessEvent(app, XtIMAll);
        if (!ticked)
            XtRemoveTimeOut(tick);
    }
    return true;
}

// Whether the window of `w` is mapped and viewable.
inline bool viewable(Widget w) {
    XWindowAttributes a{};
    return w != nullptr && XtIsRealized(w) &&
           XGetWindowAttributes(XtDisplay(w), XtWindow(w), &a) != 0 && a.map_state == IsViewable;
}

} // namespace kits::testing
