// Finding, typing into, clicking and closing the windows of a private X server.
#include "x_driver.h"

#include "xvfb_session.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <chrono>
#include <functional>
#include <cstdlib>
#include <thread>

namespace e2e {

namespace {

// Drives the windows of one X display for the tests, through its own Xlib connection and through
// xdotool run as a process on the same display. Windows are found by polling the root's children
// until one fits or time runs out, and only a viewable window counts as there. Typing, keys and
// clicks go through xdotool, while drag sends its whole chain over the driver's connection with
// XTEST. The error handler set by the constructor lets the lookups go on when a window vanishes
// between two calls.
bool viewable(Display* dpy, Window w) {
    XWindowAttributes a;
    return XGetWindowAttributes(dpy, w, &a) != 0 && a.map_state == IsViewable;
}

// A window that goes away while it is looked at must not end the test program.
int ignore_errors(Display*, XErrorEvent*) {
    // Xlib's default handler would exit the process. With this one the failed call just returns
    // its failure value, such as 0 from XGetWindowAttributes, and viewable() gives false.
    return 0;
}

} // namespace

XDriver::XDriver(const std::string& display) : name_(display) {
    // Xlib takes an empty name as a request for the display in DISPLAY, which could be another
    // screen than the one meant.
    if (!display.empty())
        dpy_ = XOpenDisplay(display.c_str());
    if (dpy_) {
        // The handler holds for the whole process, not just for this connection.
        XSetErrorHandler(ignore_errors);
        // A Motif drag grabs the server until its button is released: the driver, as a real
        // mouse, must get through that grab, or the release it is to send never comes.
        int event = 0, error = 0, major = 0, minor = 0;
        xtest_ = XTestQueryExtension(dpy_, &event, &error, &major, &minor) != 0;
        if (xtest_)
            XTestGrabControl(dpy_, True);
    }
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

// Asks pick again every 20 ms, and at least once even with a timeout of 0. The array given to pick
// is freed right after the call, so pick may return an id from it but must not keep the pointer.
// Only direct children of the root are seen.
Window XDriver::wait_root_child(const std::function<Window(const Window*, unsigned)>& pick,
                                int timeout_ms) {
    if (!dpy_)
        return 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    do {
        Window root, parent, *kids = nullptr;
        unsigned n = 0;
        Window found = 0;
        if (XQueryTree(dpy_, DefaultRootWindow(dpy_), &root, &parent, &kids, &n)) {
            found = pick(kids, n);
            if (kids)
                XFree(kids);
        }
        if (found)
            return found;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    } while (std::chrono::steady_clock::now() < end);
    return 0;
}

// Pass a known window as other_than to wait for a second one whose title also matches.
Window XDriver::wait_window(const std::string& title_part, Window other_than, int timeout_ms) {
    return wait_root_child(
        [&](const Window* kids, unsigned n) {
            Window found = 0;
            // Children come bottom to top: the last match is the newest window mapped.
            for (unsigned i = 0; i < n; ++i) {
                if (kids[i] != other_than && title(kids[i]).find(title_part) != std::string::npos &&
                    viewable(dpy_, kids[i]))
                    found = kids[i];
            }
            return found;
        },
        timeout_ms);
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

// Gone means no longer viewable: a window that is merely unmapped counts as well as a destroyed
// one.
bool XDriver::wait_gone(Window w, int timeout_ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (viewable(dpy_, w)) {
        if (std::chrono::steady_clock::now() >= end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

bool XDriver::drag(const std::vector<std::string>& args) {
    if (!xtest_)
        return false;
    // The whole text must be a decimal number: "12" passes, "" and "12px" do not.
    auto number = [](const std::string& text, long& value) {
        char* end = nullptr;
        value = std::strtol(text.c_str(), &end, 10);
        return !text.empty() && end != nullptr && *end == '\0';
    };
    // Checked whole before anything is sent: a chain is sent entirely here or by xdotool.
    struct Step {
        enum Kind { move, down, up, click, pause } kind;
        Window window = 0;
        long x = 0, y = 0, button = 1, repeat = 1, delay_ms = 12;
        double seconds = 0;
    };
    std::vector<Step> steps;
    // No step in the loop header: each branch moves i past the words it has used.
    for (std::size_t i = 0; i < args.size();) {
        const std::string& command = args[i++];
        Step step{};
        // Moves on only if the name and a valid number are both there. Otherwise i stays, and the
        // word left over fails the number check that follows, which refuses the chain.
        auto option = [&](const char* name, long& value) {
            if (i + 1 < args.size() && args[i] == name && number(args[i + 1], value)) {
                i += 2;
                return true;
            }
            return false;
        };
        if (command == "mousemove") {
            step.kind = Step::move;
            // Takes the options in either order; --sync is accepted but has no effect here.
            // "mousemove --window 42 10 20" uses two words in this loop and leaves 10 and 20 as x
            // and y.
            for (bool more = true; more;) {
                long w = 0;
                more = false;
                if (option("--window", w)) {
                    step.window = static_cast<Window>(w);
                    more = true;
                } else if (i < args.size() && args[i] == "--sync") {
                    ++i;
                    more = true;
                }
            }
            if (i + 1 >= args.size() || !number(args[i], step.x) || !number(args[i + 1], step.y))
                return false;
            i += 2;
        } else if (command == "mousedown" || command == "mouseup") {
            step.kind = command == "mousedown" ? Step::down : Step::up;
            if (i >= args.size() || !number(args[i], step.button))
                return false;
            ++i;
        } else if (command == "click") {
            step.kind = Step::click;
            // The condition does the work, reading both options in any order.
            while (option("--repeat", step.repeat) || option("--delay", step.delay_ms)) {
            }
            if (i >= args.size() || !number(args[i], step.button))
                return false;
            ++i;
        } else if (command == "sleep") {
            step.kind = Step::pause;
            if (i >= args.size())
                return false;
            char* end = nullptr;
            step.seconds = std::strtod(args[i].c_str(), &end);
            if (end == nullptr || *end != '\0' || step.seconds < 0 || step.seconds > 10)
                return false;
            ++i;
        } else {
            return false;
        }
        steps.push_back(step);
    }
    const Window root = DefaultRootWindow(dpy_);
    for (const Step& step : steps) {
        switch (step.kind) {
        case Step::move: {
            int x = static_cast<int>(step.x), y = static_cast<int>(step.y);
            Window child = 0;
            // XTEST moves the pointer in root coordinates: 10,20 in a window whose origin is at
            // 100,50 becomes 110,70. Without a window the numbers are root coordinates already.
            if (step.window != 0 &&
                !XTranslateCoordinates(dpy_, step.window, root, x, y, &x, &y, &child))
                return false;
            XTestFakeMotionEvent(dpy_, DefaultScreen(dpy_), x, y, CurrentTime);
            break;
        }
        case Step::down:
        case Step::up:
            XTestFakeButtonEvent(dpy_, static_cast<unsigned>(step.button), step.kind == Step::down,
                                 CurrentTime);
            break;
        case Step::click:
            for (long n = 0; n < step.repeat; ++n) {
                // Waits between clicks only: three clicks with a delay of 40 wait twice, 80 ms in
                // all.
                if (n > 0)
                    std::this_thread::sleep_for(std::chrono::milliseconds(step.delay_ms));
                XTestFakeButtonEvent(dpy_, static_cast<unsigned>(step.button), True, CurrentTime);
                XTestFakeButtonEvent(dpy_, static_cast<unsigned>(step.button), False, CurrentTime);
                XFlush(dpy_);
            }
            break;
        case Step::pause:
            // Without the flush the events before the pause could stay in Xlib's buffer and arrive
            // only after it.
            XFlush(dpy_);
            std::this_thread::sleep_for(std::chrono::duration<double>(step.seconds));
            break;
        }
    }
    // One write for the chain, as a device would deliver it: a press answered by a grab
    // before the rest has arrived would keep the rest queued behind that grab.
    XSync(dpy_, False);
    return true;
}

int XDriver::xdotool(const std::vector<std::string>& args) {
    std::vector<std::string> argv{"xdotool"};
    argv.insert(argv.end(), args.begin(), args.end());
    return xvfb::run(argv, {{"DISPLAY", name_}});
}

// The text goes to whichever window has the focus, so the focus is set first and --sync waits for
// it. An empty text only moves the focus.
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
    // Return needs no focus step of its own, since type() has just set it.
    return type(w, text) && xdotool({"key", "Return"}) == 0;
}

bool XDriver::click(Window w, int x, int y, int button, int count) {
    // A click on a window not yet mapped would land on whatever is below it.
    if (!wait_viewable(w))
        return false;
    // Move and click go in one xdotool call; a double click at 5,7 ends in "5 7 click --repeat 2
    // --delay 40 1".
    std::vector<std::string> args{"mousemove",       "--window",        std::to_string(w),
                                  std::to_string(x), std::to_string(y), "click"};
    if (count > 1)
        args.insert(args.end(), {"--repeat", std::to_string(count), "--delay", "40"});
    args.push_back(std::to_string(button));
    return xdotool(args) == 0;
}

Window XDriver::wait_popup_at(int root_x, int root_y, int timeout_ms) {
    return wait_root_child(
        [&](const Window* kids, unsigned n) -> Window {
            // Top to bottom: the first window there is what a click there reaches.
            for (unsigned i = n; i-- > 0;) {
                XWindowAttributes a;
                if (XGetWindowAttributes(dpy_, kids[i], &a) == 0 || a.map_state != IsViewable)
                    continue;
                // A window at x 100 with width 50 covers 100 to 149; the far edges are outside.
                if (root_x < a.x || root_y < a.y || root_x >= a.x + a.width ||
                    root_y >= a.y + a.height)
                    continue;
                // Menus set override_redirect to bypass the window manager. An ordinary window on
                // top here means that the popup is not up yet, so 0 keeps the polling going.
                return a.override_redirect ? kids[i] : 0;
            }
            return 0;
        },
        timeout_ms);
}

Window XDriver::wait_menu(Window w, int x, int y, int timeout_ms) {
    int rx = 0, ry = 0;
    Window child = 0;
    // The point is turned into root coordinates once, before the wait, so w should not move
    // meanwhile.
    if (!XTranslateCoordinates(dpy_, w, DefaultRootWindow(dpy_), x, y, &rx, &ry, &child))
        return 0;
    return wait_popup_at(rx, ry, timeout_ms);
}

// The entry's position is relative to w, not to the menu. Waiting for the popup there keeps the
// second click from reaching w itself.
bool XDriver::choose(Window w, int x, int y, int entry_x, int entry_y) {
    return click(w, x, y) && wait_menu(w, entry_x, entry_y) != 0 && click(w, entry_x, entry_y);
}

// Asks the window's program to close, as a window manager does, and leaves the window to it. True
// means only that the request was sent; use wait_gone to see the result.
bool XDriver::close(Window w) {
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = w;
    ev.xclient.message_type = XInternAtom(dpy_, "WM_PROTOCOLS", False);
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = static_cast<long>(XInternAtom(dpy_, "WM_DELETE_WINDOW", False));
    ev.xclient.data.l[1] = CurrentTime;
    // With an empty event mask the server delivers the event to the client that created the
    // window.
    const bool sent = XSendEvent(dpy_, w, False, NoEventMask, &ev) != 0;
    XSync(dpy_, False);
    return sent;
}

std::string XDriver::shot(Window w, const std::string& name) {
    XSync(dpy_, False);
    return xvfb::screenshot(name_, w, name);
}

} // namespace e2e
