// The framework's GUI tests on the one private Xvfb (xvfb::Session), started once per test
// process and stopped at exit, with DISPLAY naming it; xdotool, screenshots and clicks against
// it; pumping the Xt loop until a condition holds.
#pragma once

#include "xvfb_testing/xvfb_session.h"

#include <X11/Intrinsic.h>

#include <functional>
#include <string>
#include <vector>

namespace xvfb {

// Starts the server on first call and sets DISPLAY; the display name (":N"). Throws, saying
// why, when the server did not start.
const std::string& display();
// xdotool with these arguments; its exit status.
int xdotool(const std::vector<std::string>& args);
// Processes Xt events, timers and inputs until done() or the time-out; done()'s last answer.
bool pumpUntil(XtAppContext app, const std::function<bool()>& done, double seconds = 20);
// Processes what arrives for about this long.
void pumpFor(XtAppContext app, double seconds);
// Saves the window as PNG in app/ of the screenshot directory ($QX_GUI_SHOTS_DIR, else
// build/gui-screenshots); the path, empty on failure.
std::string screenshot(Window window, const std::string& name);
// Clicks button at (x, y) of the widget's window, count times.
int click(Widget w, int x, int y, int button = 1, int count = 1);

} // namespace xvfb
