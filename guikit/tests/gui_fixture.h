// One private X server and display connection per test program, a fresh top-level shell per
// test, and a temporary installation root with the help viewer and a help file in it.
#pragma once

#include <gtest/gtest.h>

#include "xvfb_session.h"

#include <X11/Intrinsic.h>

#include <functional>
#include <memory>
#include <string>

// A temporary installation root: bin/hyperhelp (the help viewer) and help/qx_manual.hlp.
std::string make_help_home();

class GuiTest : public ::testing::Test {
protected:
    GuiTest();
    ~GuiTest() override;
    static void SetUpTestSuite();
    static void TearDownTestSuite();
    void SetUp() override;
    void TearDown() override;

    // How long one wait for a state may take, however busy the machine; and a whole test, after
    // which the watchdog ends the program (a local event loop nothing ends would hold it).
    static constexpr int wait_ms = 30000;
    static constexpr int test_ms = 180000;

    // Handles everything the server has sent.
    static void flush();
    // Runs `step` from inside the next local event loop (after `ms`), as a user's action would.
    static void later(int ms, std::function<void()> step);
    // Runs `step` from inside the local event loop under way once `ready` holds; when it does
    // not within wait_ms, the test fails naming `what`, with a screenshot, and `step` runs
    // anyway (its own checks fail, and it may still end the loop).
    static void when(std::function<bool()> ready, std::function<void()> step, std::string what);
    // Runs Xt events until `done` holds or wait_ms pass; then a screenshot of the screen, and
    // false.
    static bool run_until(const std::function<bool()> &done);
    // Whether the window of `w` (a widget or gadget) is mapped and viewable.
    static bool viewable(Widget w);
    // The widget named `name` anywhere under `root` (XtNameToWidget's "*name").
    static Widget find(Widget root, const char *name);
    static std::string shot(Widget w, const std::string &name);
    // A screenshot of the whole screen named after the test and `what`; its path.
    static std::string shot_screen(const std::string &what);
    // A real click (through the X server, so the tool's own dispatch handles it) in the middle
    // of a widget or gadget, once its window shows; false when it did not, or xdotool failed.
    static bool click(Widget w);
    // What a window manager sends when the user closes `shell`'s window.
    static void close_request(Widget shell);
    // The window a running help viewer put into the first record of its root-window
    // property; 0 while none has.
    static unsigned viewer_window();

    static xvfb::Session *server_;
    static XtAppContext app_;
    static Display *dpy_;
    static std::string home_; // QX_HOME of the test program
    Widget shell_ = nullptr;

private:
    class Watchdog;
    std::unique_ptr<Watchdog> watchdog_;
};
