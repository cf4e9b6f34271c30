// The framework's GUI tests' Xt layer over the private X server.
#include "xvfb_session.h"

#include <poll.h>
#include <stdlib.h>

#include <chrono>
#include <stdexcept>

#include <X11/StringDefs.h>

namespace xvfb {

// The static server is made once, so after a failed start each later call throws the same error
// again instead of trying a new one. The returned reference stays valid until the statics are
// destroyed at exit.
const std::string& display() {
    static const Session server;
    if (server.display().empty()) {
        throw std::runtime_error(server.error());
    }
    static const bool exported = ::setenv("DISPLAY", server.display().c_str(), 1) == 0;
    (void)exported;
    return server.display();
}

int xdotool(const std::vector<std::string>& args) {
    display();
    std::vector<std::string> argv{"xdotool"};
    argv.insert(argv.end(), args.begin(), args.end());
    return run(argv);
}

bool pumpUntil(XtAppContext app, const std::function<bool()>& done, double seconds) {
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    Display* d = nullptr;
    Display** displays = nullptr;
    Cardinal count = 0;
    XtGetDisplays(app, &displays, &count);
    // The wait below polls the connection of the last display in the list. With no display open,
    // the loop turns without sleeping.
    if (count > 0) {
        d = displays[count - 1];
    }
    XtFree(reinterpret_cast<char*>(displays));
    for (;;) {
        // Bounded too: a stream of events that never ends must not hang the test.
        while (XtAppPending(app) != 0 && std::chrono::steady_clock::now() <= end) {
            XtAppProcessEvent(app, XtIMAll);
        }
        if (done()) {
            return true;
        }
        // The condition gets one last look after the time is up, as the events just processed may
        // have made it true.
        if (std::chrono::steady_clock::now() > end) {
            return done();
        }
        // Requests still buffered would never bring the events awaited, so they go out before the
        // sleep. The sleep ends after 10 ms at the latest, so Xt timers and done() are looked at
        // even when the server is silent.
        if (d != nullptr) {
            XFlush(d);
            pollfd p{ConnectionNumber(d), POLLIN, 0};
            poll(&p, 1, 10);
        }
    }
}

// The time-out passed on is one second longer than the wait, so the condition ends the loop in the
// normal case.
void pumpFor(XtAppContext app, double seconds) {
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    pumpUntil(
        app, [&] { return std::chrono::steady_clock::now() > end; }, seconds + 1);
}

std::string screenshot(Window window, const std::string& name) {
    return screenshot(display(), window, "app/" + name);
}

int click(Widget w, int x, int y, int button, int count) {
    // A gadget has no window of its own: click its place in its parent's.
    while (w != nullptr && !XtIsWidget(w)) {
        Position gx = 0;
        Position gy = 0;
        XtVaGetValues(w, XtNx, &gx, XtNy, &gy, nullptr);
        x += gx;
        y += gy;
        w = XtParent(w);
    }
    if (w == nullptr) {
        return -1;
    }
    XFlush(XtDisplay(w));
    std::string id = std::to_string(XtWindow(w));
    std::vector<std::string> args{"mousemove",       "--window",        id,
                                  std::to_string(x), std::to_string(y), "click"};
    // A double click with button 1 ends as "click --repeat 2 --delay 40 1": the options must stand
    // before the button number.
    if (count > 1) {
        args.insert(args.end(), {"--repeat", std::to_string(count), "--delay", "40"});
    }
    args.push_back(std::to_string(button));
    return xdotool(args);
}

} // namespace xvfb
