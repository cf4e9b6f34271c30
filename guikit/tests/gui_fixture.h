// One private X server and display connection per test program, a fresh top-level shell per
// test, and a temporary installation root with the help viewer and a help file in it.
#pragma once

#include <gtest/gtest.h>

#include "xvfb_session.h"

#include <X11/Intrinsic.h>

#include <functional>
#include <string>

// A temporary installation root: bin/hyperhelp (the help viewer) and help/qx_manual.hlp.
std::string make_help_home();

class GuiTest : public ::testing::Test {
protected:
    static void SetUpTestSuite();
    static void TearDownTestSuite();
    void SetUp() override;
    void TearDown() override;

    // Handles everything the server has sent.
    static void flush();
    // Runs `step` from inside the next local event loop (after `ms`), as a user's action would.
    static void later(int ms, std::function<void()> step);
    // Runs Xt events until `done` holds or ten seconds pass.
    static bool run_until(const std::function<bool()> &done);
    // The widget named `name` anywhere under `root` (XtNameToWidget's "*name").
    static Widget find(Widget root, const char *name);
    static std::string shot(Widget w, const std::string &name);
    // A real click (through the X server, so the tool's own dispatch handles it) in the middle
    // of a widget or gadget.
    static void click(Widget w);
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
};
