// Driving a private X server from outside the programs on it, as a user would: find a
// top-level window by its title, type and click with xdotool, close a window as a window
// manager does (WM_DELETE_WINDOW), and keep screenshots. There is no window manager: top-level
// windows are the root window's children.
#pragma once

#include <X11/Xlib.h>

#include <functional>
#include <string>
#include <vector>

namespace e2e {

class XDriver {
public:
    // Opens a connection of its own to `display` (":N"); ok() is false when that failed. X
    // errors of the process are ignored from then on: a window may go while it is looked at.
    explicit XDriver(const std::string& display);
    ~XDriver();
    XDriver(const XDriver&) = delete;
    XDriver& operator=(const XDriver&) = delete;

    bool ok() const { return dpy_ != nullptr; }
    const std::string& display_name() const { return name_; }
    Display* display() const { return dpy_; }

    // The newest viewable top-level window whose title contains `title` (other than
    // `other_than`), waiting up to `timeout_ms`; 0 when none came.
    Window wait_window(const std::string& title, Window other_than = 0, int timeout_ms = 30000);
    // Waits until `w` is mapped and viewable; false when it is not within `timeout_ms`.
    bool wait_viewable(Window w, int timeout_ms = 30000);
    // Waits until `w` is gone or no longer viewable; false when it still shows.
    bool wait_gone(Window w, int timeout_ms = 30000);
    // The title of a window; empty when it has none or is gone.
    std::string title(Window w);

    // xdotool with these arguments on this display; its exit status.
    int xdotool(const std::vector<std::string>& args);
    // A drag that another program starts, as xdotool's pointer commands (mousemove [--window W]
    // X Y, mousedown B, mouseup B, click [--repeat N] [--delay MS] B, sleep S), sent through
    // XTest in one write: a Motif drag source stops the display's other clients from its press
    // to its release, so the release must already be queued when it starts. False, sending
    // nothing, for any other command.
    bool drag(const std::vector<std::string>& chain);
    // The keyboard focus on `w`, then `text` typed key by key; false when xdotool failed.
    bool type(Window w, const std::string& text);
    // The keyboard focus on `w`, then keys by their names ("Return", "ctrl+a").
    bool key(Window w, const std::string& keys);
    // Types `text` (maybe empty) and presses Return, as a user fills in and accepts a dialog.
    bool type_and_return(Window w, const std::string& text);
    // `count` clicks of `button` at (x, y) of `w`.
    bool click(Window w, int x, int y, int button = 1, int count = 1);
    // The popup (a posted menu: an override-redirect window) on top at a point of the root
    // window, waiting up to `timeout_ms`; 0 when none came.
    Window wait_popup_at(int root_x, int root_y, int timeout_ms = 30000);
    // The same at a point of `w`: the menu posted over it.
    Window wait_menu(Window w, int x, int y, int timeout_ms = 30000);
    // A menu entry: a click at (x, y) of `w` (a menu bar's or option menu's button), then,
    // once the menu it posts covers (entry_x, entry_y) of `w`, a click there.
    bool choose(Window w, int x, int y, int entry_x, int entry_y);
    // What a window manager sends when the user closes the window.
    bool close(Window w);

    // A PNG of `w` (0: the whole screen) in the screenshot directory under `name` (which may
    // hold a sub-directory, "tool/window"); the path written, empty on failure.
    std::string shot(Window w, const std::string& name);

private:
    // The root's child that `pick` finds among the root's children (bottom to top), waiting up
    // to `timeout_ms`; 0 when none came.
    Window wait_root_child(const std::function<Window(const Window*, unsigned)>& pick,
                           int timeout_ms);

    std::string name_;
    Display* dpy_ = nullptr;
    bool xtest_ = false;
};

} // namespace e2e
