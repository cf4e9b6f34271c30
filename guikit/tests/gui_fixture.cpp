/*
 * Gives each GUI test a realized shell on a private X server, and the means to drive it. The
 * server, the Xt context, the display and a temporary help directory are made once per suite and
 * shared through static members, while the shell and a watchdog thread are made anew for each
 * test. Callbacks run only while a test processes events, so the helpers either empty the queue,
 * wait for a condition or set a timer that acts later inside a nested loop. Each of these waits
 * has a limit, and the watchdog ends the program when a test outlasts its own.
 */
#include "gui_fixture.h"

#include "run_until.h"

#include "XtHelp.h"

#include <X11/IntrinsicP.h>
#include <X11/Shell.h>
#include <Xm/Xm.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <thread>

namespace {

// Outside a running test there is no test info, and "test" stands in for the name.
std::string test_name() {
    const auto *info = ::testing::UnitTest::GetInstance()->current_test_info();
    return info ? std::string(info->test_suite_name()) + "." + info->name() : "test";
}

using Clock = std::chrono::steady_clock;

// SIGTERM to every child of this process (the X server, help viewers), which an exit that
// runs no destructors would leave behind.
void end_children() {
    const pid_t me = ::getpid();
    DIR *proc = ::opendir("/proc");
    if (!proc)
        return;
    while (const dirent *e = ::readdir(proc)) {
        // Entries of /proc that are not processes, such as "self", give 0 and are skipped.
        const pid_t pid = static_cast<pid_t>(std::atoi(e->d_name));
        if (pid <= 0)
            continue;
        // read(2): a stream would throw once the process has gone (ESRCH).
        char buf[512] = {};
        const int fd = ::open((std::string("/proc/") + e->d_name + "/stat").c_str(), O_RDONLY);
        if (fd < 0)
            continue;
        const ssize_t n = ::read(fd, buf, sizeof buf - 1);
        ::close(fd);
        const std::string stat(buf, n > 0 ? static_cast<std::size_t>(n) : 0);
        // "pid (comm) state ppid ...": the name may hold blanks and parentheses.
        const std::size_t close = stat.rfind(')');
        if (close != std::string::npos && close + 4 < stat.size() &&
            std::atoi(stat.c_str() + close + 4) == me)
            ::kill(pid, SIGTERM);
    }
    ::closedir(proc);
}

} // namespace

// Ends the test program, with a screenshot, once a test has run test_ms: a local event loop
// that nothing ends would otherwise hold it until the test driver's own time-out.
class GuiTest::Watchdog {
public:
    // The name is taken before the thread starts, so the watching thread doesn't have to ask the
    // test framework for it.
    Watchdog() : test_(test_name()), thread_([this] { watch(); }) {}
    ~Watchdog() {
        {
            // The flag is set under the mutex. Otherwise it could change between the watcher's
            // check and its sleep, the wake-up would be lost, and join() would wait for the whole
            // time limit.
            std::lock_guard<std::mutex> lock(mutex_);
            done_ = true;
        }
        wake_.notify_one();
        thread_.join();
    }
    Watchdog(const Watchdog &) = delete;
    Watchdog &operator=(const Watchdog &) = delete;

private:
    void watch() {
        std::unique_lock<std::mutex> lock(mutex_);
        // The condition is looked at again at each wake-up, so a spurious one doesn't end the
        // wait. After a time-out the mutex stays locked, and a test that finishes just then blocks
        // in the destructor until the program ends.
        if (wake_.wait_for(lock, std::chrono::milliseconds(test_ms), [this] { return done_; }))
            return;
        const std::string png =
            server_ ? xvfb::screenshot(server_->display(), 0, "hung-" + test_) : std::string();
        std::fprintf(stderr, "%s: still running after %d s, ended by the watchdog; the screen: %s\n",
                     test_.c_str(), test_ms / 1000, png.empty() ? "(no screenshot)" : png.c_str());
        // _Exit runs no destructors and flushes no streams, so the message and the child processes
        // have to be dealt with before it.
        std::fflush(stderr);
        end_children();
        std::_Exit(1);
    }

    const std::string test_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool done_ = false;
    std::thread thread_; // last: it starts once the rest is made
};

// The watchdog lives as long as the fixture object, so its time covers SetUp and TearDown as well
// as the test itself.
GuiTest::GuiTest() : watchdog_(std::make_unique<Watchdog>()) {}
// Defined here because the unique_ptr can delete a Watchdog only where the class is complete.
GuiTest::~GuiTest() = default;

xvfb::Session *GuiTest::server_ = nullptr;
XtAppContext GuiTest::app_ = nullptr;
Display *GuiTest::dpy_ = nullptr;
std::string GuiTest::home_;

// Builds the directory that QX_HOME will name: the test viewer under the name hyperhelp, and a
// manual with a few topics. Topic 400 is the one the file chooser's help asks for. An empty result
// means it could not be made.
std::string make_help_home() {
    char tmpl[] = "/tmp/qx-guikit-XXXXXX";
    if (!::mkdtemp(tmpl))
        return {};
    std::string home = tmpl;
    ::mkdir((home + "/bin").c_str(), 0755);
    ::mkdir((home + "/help").c_str(), 0755);
    if (::symlink(QX_HELPVIEW, (home + "/bin/hyperhelp").c_str()) != 0)
        return {};
    std::ofstream help(home + "/help/qx_manual.hlp");
    help << ".topic 10 Logging In\n"
            "Type your password and press OK. The login is the one the MIS proposes.\n"
            ".topic 400 Selecting a File\n"
            "Pick a directory on the left and a file on the right.\n"
            ".topic 3590 Overview\n"
            "The tools of the platform.\n";
    return home;
}

// The environment is set before the server and any viewer are started, since child processes
// inherit it. When the server doesn't start, dpy_ stays null and SetUp fails each test with a
// message.
void GuiTest::SetUpTestSuite() {
    home_ = make_help_home();
    ::setenv("QX_HOME", home_.c_str(), 1);
    ::setenv("QX_HELPVIEW_LOG", (home_ + "/viewer.log").c_str(), 1);
    server_ = new xvfb::Session;
    if (server_->display().empty())
        return;
    XtToolkitInitialize();
    app_ = XtCreateApplicationContext();
    int argc = 0;
    dpy_ = XtOpenDisplay(app_, server_->display().c_str(), "guikittest", "QX_guikittest", nullptr,
                         0, &argc, nullptr);
}

void GuiTest::TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
    if (!home_.empty())
        xvfb::run({"rm", "-rf", home_});
}

void GuiTest::SetUp() {
    ASSERT_NE(dpy_, nullptr) << "Xvfb did not start";
    shell_ = XtVaAppCreateShell("guikittest", "QX_guikittest", applicationShellWidgetClass, dpy_,
                                XmNwidth, 300, XmNheight, 200, nullptr);
    XtRealizeWidget(shell_);
    flush();
}

void GuiTest::TearDown() {
    if (shell_)
        XtDestroyWidget(shell_);
    flush();
}

void GuiTest::flush() {
    // Waits until the server has handled all requests sent so far, so that the events they cause
    // have arrived before the loop looks for them.
    XSync(dpy_, False);
    // Bounded: a timer that keeps adding itself would keep the queue busy.
    const auto end = Clock::now() + std::chrono::milliseconds(wait_ms);
    while (XtAppPending(app_) && Clock::now() < end)
        XtAppProcessEvent(app_, XtIMAll);
}

// The step runs after this call has returned, and an Xt timer can carry only a pointer, so the
// function is kept on the heap. The timer fires once, and its callback deletes the function after
// running it.
void GuiTest::later(int ms, std::function<void()> step) {
    auto *f = new std::function<void()>(std::move(step));
    XtAppAddTimeOut(
        app_, static_cast<unsigned long>(ms),
        [](XtPointer c, XtIntervalId *) {
            auto *fn = static_cast<std::function<void()> *>(c);
            (*fn)();
            delete fn;
        },
        f);
}

// Returns at once; even a condition that already holds is first looked at from a timer of 0 ms.
// After a time-out the failure is recorded and the step still runs, so a step that is to end a
// nested event loop gets its chance and the test doesn't hang.
void GuiTest::when(std::function<bool()> ready, std::function<void()> step, std::string what) {
    struct Wait {
        std::function<bool()> ready;
        std::function<void()> step;
        std::string what;
        Clock::time_point end;
        // Looks again every 10 ms until `ready` holds or the time is up, then runs the step.
        static void look(XtPointer c, XtIntervalId *) {
            auto *w = static_cast<Wait *>(c);
            if (!w->ready()) {
                if (Clock::now() < w->end) {
                    // The same Wait goes on to the next timer. It is deleted only on the path that
                    // runs the step, so it must not be freed here.
                    XtAppAddTimeOut(app_, 10, look, w);
                    return;
                }
                ADD_FAILURE() << "never came: " << w->what << "; the screen: "
                              << shot_screen("never-" + w->what);
            }
            w->step();
            delete w;
        }
    };
    XtAppAddTimeOut(app_, 0, Wait::look,
                    new Wait{std::move(ready), std::move(step), std::move(what),
                             Clock::now() + std::chrono::milliseconds(wait_ms)});
}

bool GuiTest::run_until(const std::function<bool()> &done) {
    if (kits::testing::run_until(app_, dpy_, done, wait_ms))
        return true;
    std::fprintf(stderr, "the screen when the wait ended: %s\n", shot_screen("timeout").c_str());
    return false;
}

// IsViewable also requires that all ancestors are mapped, so a mapped child of a hidden shell
// doesn't count. An unrealized widget has no window to ask about. For a gadget the window is that
// of its parent.
bool GuiTest::viewable(Widget w) {
    if (!w || !XtIsRealized(w))
        return false;
    XWindowAttributes a{};
    return XGetWindowAttributes(dpy_, XtWindowOfObject(w), &a) && a.map_state == IsViewable;
}

// The leading "*" lets the name match at any depth, popups included, so "ErrorDialog" is found
// below the main shell. The result is null when there is none.
Widget GuiTest::find(Widget root, const char *name) {
    std::string pattern = std::string("*") + name;
    return XtNameToWidget(root, pattern.c_str());
}

std::string GuiTest::shot(Widget w, const std::string &name) {
    // Redraws still waiting in the queue have to be done first, or the picture would show the
    // window half painted.
    flush();
    return xvfb::screenshot(server_->display(), XtWindow(w), name);
}

std::string GuiTest::shot_screen(const std::string &what) {
    XSync(dpy_, False);
    const std::string png = xvfb::screenshot(server_->display(), 0, test_name() + "-" + what);
    return png.empty() ? "(no screenshot)" : png;
}

// Sends the message a window manager sends for its close button, so no window manager has to run.
// With an empty event mask the server delivers it to the client that created the window.
void GuiTest::close_request(Widget shell) {
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = XtWindow(shell);
    ev.xclient.message_type = XInternAtom(dpy_, "WM_PROTOCOLS", False);
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = static_cast<long>(XInternAtom(dpy_, "WM_DELETE_WINDOW", False));
    ev.xclient.data.l[1] = CurrentTime;
    XSendEvent(dpy_, XtWindow(shell), False, NoEventMask, &ev);
}

bool GuiTest::click(Widget w) {
    if (!run_until([w] { return viewable(w); })) {
        ADD_FAILURE() << "no click: " << (w ? XtName(w) : "(no widget)") << " is not shown";
        return false;
    }
    flush();
    Window window = XtWindowOfObject(w);
    // The middle of the widget in its own coordinates. A gadget draws in its parent's window, so
    // its position is added: one 40 wide at x = 10 is clicked at 10 + 20 = 30.
    int x = w->core.width / 2, y = w->core.height / 2;
    if (!XtIsWidget(w)) {
        x += w->core.x;
        y += w->core.y;
    }
    int rx = 0, ry = 0;
    Window child;
    // xdotool is given a place on the screen, so the point is translated from the window to the
    // root window.
    XTranslateCoordinates(dpy_, window, DefaultRootWindow(dpy_), x, y, &rx, &ry, &child);
    // True means that xdotool succeeded, not that the widget has reacted: its callbacks run when
    // the caller next processes events.
    return xvfb::run({"xdotool", "mousemove", std::to_string(rx), std::to_string(ry), "click",
                      "1"},
                     {{"DISPLAY", server_->display()}}) == 0;
}

// Reads the window id from the record kept as a property of the root window. The result is 0 when
// the property is absent or shorter than a whole record.
unsigned GuiTest::viewer_window() {
    Atom atom = XInternAtom(dpy_, XtHelp::atom_name, False), type;
    int format;
    unsigned long n, after;
    unsigned char *data = nullptr;
    std::uint32_t window = 0;
    if (XGetWindowProperty(dpy_, DefaultRootWindow(dpy_), atom, 0, 61440, False, AnyPropertyType,
                           &type, &format, &n, &after, &data) == Success &&
        data) {
        if (n >= static_cast<unsigned long>(XtHelp::record_size))
            std::memcpy(&window, data + XtHelp::window_offset, 4);
        XFree(data);
    }
    return window;
}

// Motif's own leaks, which the sanitizer build would report at exit: the default render table
// each new shell gets, and the copy of a text that a verify callback refuses.
extern "C" const char *__lsan_default_suppressions() {
    return "leak:XmFontListAppendEntry\n"
           "leak:XmFontListEntryLoad\n"
           "leak:_XmTextFieldReplaceText\n";
}

// Xt and Motif are built without frame pointers: only the slow unwinder sees through them to
// the Motif functions named above.
extern "C" const char *__asan_default_options() { return "fast_unwind_on_malloc=0"; }
