// Finding, typing into, clicking and closing the windows of a private X server.
#include "x_driver.h"

#include "xvfb_session.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <chrono>
#include <thread>

namespace e2e {

namespace {

bool viewable(Display* dpy, Window w) {
    XWindowAttributes a;
    return XGetWindowAttributes(dpy, w, &a) != 0 && a.map_state == IsViewable;
}

// A window that goes away while it is looked at must not end the test program.
int ignore_errors(Display*, XErrorEvent*) {
    return 0;
}

} // namespace

XDriver::XDriver(const std::string& display) : name_(display) {
    if (!display.empty())
        dpy_ = XOpenDisplay(display.c_str());
    if (dpy_)
        XSetErrorHandler(ignore_errors);
}

XDriver::~XDriver() {
    if (dpy_)
        XCloseDisplay(dpy_);
}

std::string XDriver::title(Window w) {
    char* name = nullptr;
    std::string text;
    if (XFetchName(dpy_, w, &name) && name) {
        text = name;
        XFree(name);
    }
    return text;
}

Window XDriver::wait_window(const std::string& title_part, Window other_than, int timeout_ms) {
    if (!dpy_)
        return 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    do {
        Window root, parent, *kids = nullptr;
        unsigned n = 0;
        Window found = 0;
        // Children come bottom to top: the last match is the newest window mapped.
        if (XQueryTree(dpy_, DefaultRootWindow(dpy_), &root, &parent, &kids, &n)) {
            for (unsigned i = 0; i < n; ++i) {
                if (kids[i] != other_than && title(kids[i]).find(title_part) != std::string::npos &&
                    viewable(dpy_, kids[i]))
                    found = kids[i];
            }
            if (kids)
                XFree(kids);
        }
        if (found)
            return found;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    } while (std::chrono::steady_clock::now() < end);
    return 0;
}

bool XDriver::wait_viewable(Window w, int timeout_ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (!viewable(dpy_, w)) {
        if (std::chrono::steady_clock::now() >= end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

bool XDriver::wait_gone(Window w, int timeout_ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (viewable(dpy_, w)) {
        if (std::chrono::steady_clock::now() >= end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

int XDriver::xdotool(const std::vector<std::string>& args) {
    std::vector<std::string> argv{"xdotool"};
    argv.insert(argv.end(), args.begin(), args.end());
    return xvfb::run(argv, {{"DISPLAY", name_}});
}

bool XDriver::type(Window w, const std::string& text) {
    if (xdotool({"windowfocus", "--sync", std::to_string(w)}) != 0)
        return false;
    return text.empty() || xdotool({"type", "--delay", "20", text}) == 0;
}

bool XDriver::key(Window w, const std::string& keys) {
    return xdotool({"windowfocus", "--sync", std::to_string(w)}) == 0 &&
           xdotool({"key", keys}) == 0;
}

bool XDriver::type_and_return(Window w, const std::string& text) {
    return type(w, text) && xdotool({"key", "Return"}) == 0;
}

bool XDriver::click(Window w, int x, int y, int button, int count) {
    // A click on a window not yet mapped would land on whatever is below it.
    if (!wait_viewable(w))
        return false;
    std::vector<std::string> args{"mousemove",       "--window",        std::to_string(w),
                                  std::to_string(x), std::to_string(y), "click"};
    if (count > 1)
        args.insert(args.end(), {"--repeat", std::to_string(count), "--delay", "40"});
    args.push_back(std::to_string(button));
    return xdotool(args) == 0;
}

bool XDriver::close(Window w) {
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = w;
    ev.xclient.message_type = XInternAtom(dpy_, "WM_PROTOCOLS", False);
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = static_cast<long>(XInternAtom(dpy_, "WM_DELETE_WINDOW", False));
    ev.xclient.data.l[1] = CurrentTime;
    const bool sent = XSendEvent(dpy_, w, False, NoEventMask, &ev) != 0;
    XSync(dpy_, False);
    return sent;
}

std::string XDriver::shot(Window w, const std::string& name) {
    XSync(dpy_, False);
    return xvfb::screenshot(name_, w, name);
}

} // namespace e2e
