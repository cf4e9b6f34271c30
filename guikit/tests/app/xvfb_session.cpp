// The private X server of the framework's GUI tests.
#include "xvfb_session.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include <X11/StringDefs.h>
#include <stdexcept>

namespace xvfb {
namespace {

struct Server {
    pid_t pid = -1;
    std::string name;

    Server() {
        int fds[2];
        if (pipe(fds) != 0) {
            throw std::runtime_error("pipe");
        }
        pid = fork();
        if (pid == 0) {
            // The server ends with the test process, however that ends.
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            close(fds[0]);
            std::string fd = std::to_string(fds[1]);
            int null = open("/dev/null", O_WRONLY);
            if (null >= 0) {
                dup2(null, 2);
            }
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1024x768x24",
                   "-nolisten", "tcp", "-noreset", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        std::string digits;
        char c;
        // The server writes its display number and a newline once it accepts clients.
        while (read(fds[0], &c, 1) == 1 && c != '\n') {
            digits += c;
        }
        close(fds[0]);
        if (digits.empty()) {
            throw std::runtime_error("Xvfb did not start");
        }
        name = ":" + digits;
        setenv("DISPLAY", name.c_str(), 1);
    }
    ~Server() {
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
    }
};

Server& server() {
    static Server s;
    return s;
}

} // namespace

const std::string& display() {
    return server().name;
}

int run(const std::vector<std::string>& argv) {
    display();
    pid_t pid = fork();
    if (pid == 0) {
        std::vector<char*> args;
        for (const auto& a : argv) {
            args.push_back(const_cast<char*>(a.c_str()));
        }
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int xdotool(const std::vector<std::string>& args) {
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
        if (std::chrono::steady_clock::now() > end) {
            return done();
        }
        if (d != nullptr) {
            XFlush(d);
            pollfd p{ConnectionNumber(d), POLLIN, 0};
            poll(&p, 1, 10);
        }
    }
}

void pumpFor(XtAppContext app, double seconds) {
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    pumpUntil(
        app, [&] { return std::chrono::steady_clock::now() > end; }, seconds + 1);
}

std::string screenshot(Window window, const std::string& name) {
    const char* shots = std::getenv("QX_GUI_SHOTS_DIR");
    std::string dir = shots != nullptr && *shots != '\0' ? shots : QX_GUI_SHOTS_DEFAULT;
    mkdir(dir.c_str(), 0755);
    dir += "/app";
    mkdir(dir.c_str(), 0755);
    std::string path = dir + "/" + name + ".png";
    char id[32];
    std::snprintf(id, sizeof id, "0x%lx", window);
    if (run({"import", "-display", display(), "-window", id, path}) != 0) {
        return "";
    }
    return path;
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
    if (count > 1) {
        args.insert(args.end(), {"--repeat", std::to_string(count), "--delay", "40"});
    }
    args.push_back(std::to_string(button));
    return xdotool(args);
}

} // namespace xvfb
