// A private Xvfb for GUI tests: started on a display it picks itself (-displayfd), with an Xt
// application context on it, stopped at the end. One per test program (`shared()`): Motif keeps
// per-display caches that do not survive closing a display and opening another.
#pragma once

#include <X11/Intrinsic.h>
#include <X11/Shell.h>
#include <X11/StringDefs.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace kits::testing {

class XvfbSession {
public:
    XvfbSession() {
        int fds[2];
        if (pipe(fds) != 0)
            return;
        pid_ = fork();
        if (pid_ == 0) {
            close(fds[0]);
            // The server must not hold the test's output open after the test has gone.
            int null = open("/dev/null", O_RDWR);
            dup2(null, 0);
            dup2(null, 1);
            dup2(null, 2);
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            std::string fd = std::to_string(fds[1]);
            execl(QX_XVFB, "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1024x768x24",
                  "-nolisten", "tcp", static_cast<char *>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        std::string number;
        char ch;
        while (read(fds[0], &ch, 1) == 1 && ch != '\n')
            number += ch;
        close(fds[0]);
        if (number.empty())
            return;
        name_ = ":" + number;
        XtToolkitInitialize();
        app_ = XtCreateApplicationContext();
        int argc = 0;
        display_ = XtOpenDisplay(app_, name_.c_str(), "qx_test", "QX_test", nullptr, 0, &argc,
                                 nullptr);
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
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    XvfbSession(const XvfbSession &) = delete;
    XvfbSession &operator=(const XvfbSession &) = delete;

    bool ok() const { return display_ != nullptr; }
    const std::string &display_name() const { return name_; }
    XtAppContext app() const { return app_; }
    Display *display() const { return display_; }
    // A new top-level shell; the caller destroys it.
    Widget new_shell(int width = 640, int height = 400) {
        return XtVaAppCreateShell("qx_test", "QX_test", topLevelShellWidgetClass, display_,
                                  XtNwidth, width, XtNheight, height, nullptr);
    }

    // The kits' screenshot directory: kits/ of $QX_GUI_SHOTS_DIR, else of build/gui-screenshots.
    static std::string shots_dir() {
        const char *shots = std::getenv("QX_GUI_SHOTS_DIR");
        std::string dir = shots != nullptr && *shots != '\0' ? shots : QX_GUI_SHOTS_DEFAULT;
        mkdir(dir.c_str(), 0755);
        dir += "/kits";
        mkdir(dir.c_str(), 0755);
        return dir;
    }

    // Writes a PNG of a window into shots_dir() with xwd and ImageMagick.
    void screenshot(Widget w, const std::string &name) {
        if (w == nullptr || XtWindow(w) == 0)
            return;
        const std::string dir = shots_dir();
        flush();
        std::string command = "xwd -silent -display " + name_ + " -id " +
                              std::to_string(XtWindow(w)) + " | convert xwd:- '" + dir + "/" +
                              name + ".png'";
        if (std::system(command.c_str()) != 0)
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
    pid_t pid_ = -1;
    std::string name_;
    XtAppContext app_ = nullptr;
    Display *display_ = nullptr;
};

} // namespace kits::testing
