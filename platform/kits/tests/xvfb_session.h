// The kits' GUI tests on the one private Xvfb (xvfb::Session), with an Xt application context
// on it, stopped at the end. One per test program (`shared()`): Motif keeps per-display caches
// that do not survive closing a display and opening another.
#pragma once

#include "xvfb_testing/xvfb_session.h"

#include <X11/Intrinsic.h>
#include <X11/Shell.h>
#include <X11/StringDefs.h>

#include <cstdio>
#include <string>

namespace kits::testing {

class XvfbSession {
public:
    XvfbSession() {
        if (server_.display().empty())
            return;
        XtToolkitInitialize();
        app_ = XtCreateApplicationContext();
        int argc = 0;
        display_ = XtOpenDisplay(app_, server_.display().c_str(), "qx_test", "QX_test", nullptr,
                                 0, &argc, nullptr);
        // Two presses of a test are a double click however loaded the machine is.
        if (display_ != nullptr)
            XtSetMultiClickTime(display_, 5000);
    }
    static XvfbSession &shared() {
        static XvfbSession session;
        return session;
    }
    ~XvfbSession() {
        if (display_ != nullptr) {
            flush();
            XtCloseDisplay(display_);
        }
    }
    XvfbSession(const XvfbSession &) = delete;
    XvfbSession &operator=(const XvfbSession &) = delete;

    bool ok() const { return display_ != nullptr; }
    // Why the server did not start; empty when it did.
    const std::string &error() const { return server_.error(); }
    const std::string &display_name() const { return server_.display(); }
    XtAppContext app() const { return app_; }
    Display *display() const { return display_; }
    // A new top-level shell; the caller destroys it.
    Widget new_shell(int width = 640, int height = 400) {
        return XtVaAppCreateShell("qx_test", "QX_test", topLevelShellWidgetClass, display_,
                                  XtNwidth, width, XtNheight, height, nullptr);
    }

    // The kits' screenshot directory: kits/ of $QX_GUI_SHOTS_DIR, else of build/gui-screenshots.
    static std::string shots_dir() { return xvfb::shots_dir("kits"); }

    // Writes a PNG of a window into shots_dir().
    void screenshot(Widget w, const std::string &name) {
        if (w == nullptr || XtWindow(w) == 0)
            return;
        flush();
        if (xvfb::screenshot(server_.display(), XtWindow(w), "kits/" + name).empty())
            std::fprintf(stderr, "screenshot %s failed\n", name.c_str());
    }

    // Handles every event the server has sent, including those the handling causes.
    void flush() {
        for (int round = 0; round < 5; ++round) {
            XSync(display_, False);
            while (XtAppPending(app_) != 0)
                XtAppProcessEvent(app_, XtIMAll);
        }
    }

    // Lets the program wait with nothing else to do for a moment, so that idle work runs.
    void idle() {
        bool waited = false;
        XtAppAddTimeOut(
            app_, 50, [](XtPointer done, XtIntervalId *) { *static_cast<bool *>(done) = true; },
            &waited);
        while (!waited)
            XtAppProcessEvent(app_, XtIMAll);
        flush();
    }

private:
    xvfb::Session server_;
    XtAppContext app_ = nullptr;
    Display *display_ = nullptr;
};

} // namespace kits::testing
