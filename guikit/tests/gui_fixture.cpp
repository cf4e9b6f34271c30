#include "gui_fixture.h"

#include "XtHelp.h"

#include <X11/IntrinsicP.h>
#include <X11/Shell.h>
#include <Xm/Xm.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <cstdlib>
#include <fstream>

xvfb::Session *GuiTest::server_ = nullptr;
XtAppContext GuiTest::app_ = nullptr;
Display *GuiTest::dpy_ = nullptr;
std::string GuiTest::home_;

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
    XSync(dpy_, False);
    while (XtAppPending(app_))
        XtAppProcessEvent(app_, XtIMAll);
}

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

bool GuiTest::run_until(const std::function<bool()> &done) {
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done() && std::chrono::steady_clock::now() < end) {
        XSync(dpy_, False);
        if (XtAppPending(app_))
            XtAppProcessEvent(app_, XtIMAll);
        else
            ::usleep(5000);
    }
    return done();
}

Widget GuiTest::find(Widget root, const char *name) {
    std::string pattern = std::string("*") + name;
    return XtNameToWidget(root, pattern.c_str());
}

std::string GuiTest::shot(Widget w, const std::string &name) {
    flush();
    return xvfb::screenshot(server_->display(), XtWindow(w), name);
}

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

void GuiTest::click(Widget w) {
    flush();
    Window window = XtWindowOfObject(w);
    int x = w->core.width / 2, y = w->core.height / 2;
    if (!XtIsWidget(w)) {
        x += w->core.x;
        y += w->core.y;
    }
    int rx = 0, ry = 0;
    Window child;
    XTranslateCoordinates(dpy_, window, DefaultRootWindow(dpy_), x, y, &rx, &ry, &child);
    xvfb::run({"xdotool", "mousemove", std::to_string(rx), std::to_string(ry), "click",
               "1"},
              {{"DISPLAY", server_->display()}});
}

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
