// Waiting for a tool's busy cursor to go, through the X fixes extension (link Xfixes).
#pragma once

#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>

#include <chrono>

namespace e2e {

// The cursor the pointer shows now.
inline unsigned long cursor_serial(Display* d) {
    XFixesCursorImage* image = XFixesGetCursorImage(d);
    if (!image)
        return 0;
    const unsigned long serial = image->cursor_serial;
    XFree(image);
    return serial;
}

// Waits until the tool's window no longer shows the busy cursor that it keeps while it reads
// its nodes: the pointer over the window shows the root window's cursor again.
inline bool wait_not_busy(Display* d, Window w) {
    int event_base = 0, error_base = 0;
    if (!XFixesQueryExtension(d, &event_base, &error_base))
        return false;
    const Window root = DefaultRootWindow(d);
    XWindowAttributes a{};
    if (!XGetWindowAttributes(d, w, &a))
        return false;
    Window child = 0;
    int rx = 0, ry = 0;
    XTranslateCoordinates(d, w, root, 0, 0, &rx, &ry, &child);
    // Off the window, right of it or below it, for the root window's own cursor.
    const int screen_w = DisplayWidth(d, DefaultScreen(d));
    const int off_x = rx + a.width + 5 < screen_w ? rx + a.width + 5 : rx;
    const int off_y = off_x == rx ? ry + a.height + 5 : ry;
    XWarpPointer(d, None, root, 0, 0, 0, 0, off_x, off_y);
    XSync(d, False);
    const unsigned long plain = cursor_serial(d);
    XWarpPointer(d, None, w, 0, 0, 0, 0, 3, 3);
    XSync(d, False);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < end) {
        if (cursor_serial(d) == plain)
            return true;
        XSync(d, False);
    }
    return false;
}

} // namespace e2e
