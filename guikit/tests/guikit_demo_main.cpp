// qx_guikit_demo: a small tool on the shared GUI utilities, for the end-to-end tests. It logs
// in to the MIS through the login window (five attempts), answers its launcher on -fd, shows a
// captioned summary window, and then follows commands read from the pipe named by -cmd:
// "error", "question", "warning", "info" (a message box of that kind), "modal" (an error box
// answered in a local event loop), "busy" and "unbusy"
// (the busy cursor and windows), "features" (asks the MIS while the window is up), "help N"
// (topic N in the help viewer), "quit". Each command is answered on standard output. Closing
// its window (WM_DELETE_WINDOW) quits too.
// The management API first: Xlib defines Status as a macro.
#include "password_gui.h"

#include "AppsDialogBox.h"
#include "KwCaption.h"
#include "XtHelp.h"
#include "busy_cursor.h"
#include "xtpump/xtpump.h"

#include "evloop/evloop.h"

#include <X11/Shell.h>
#include <Xm/Label.h>
#include <Xm/Protocols.h>
#include <Xm/TextF.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

Platform platform;
Widget shell = nullptr;
int cmd_fd = -1;
std::string pending;
std::vector<std::unique_ptr<AppsDialogBox>> boxes;

void say(const std::string &line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

void row(Widget cap, const char *caption, const std::string &value) {
    XmString s = XmStringCreateLocalized(const_cast<char *>(caption));
    XtVaCreateManagedWidget("caption", xmLabelWidgetClass, cap, XmNlabelString, s, nullptr);
    XmStringFree(s);
    Widget f = XtVaCreateManagedWidget("value", xmTextFieldWidgetClass, cap, XmNeditable, False,
                                       XmNcolumns, 28, KwNstretchHorizontal, True, nullptr);
    XmTextFieldSetString(f, const_cast<char *>(value.c_str()));
}

std::string features_text() {
    AuthFeatures features;
    if (!platform.get_authorized_features(features))
        return std::string("(") + platform.get_error_string() + ")";
    std::string text;
    for (const std::string &f : features.names())
        text += (text.empty() ? "" : ",") + f;
    return text;
}

void quit() {
    delete help; // asks the viewer it started to quit
    help = nullptr;
    XSync(XtDisplay(shell), False);
    say("bye");
    std::exit(0);
}

void run_command(const std::string &cmd) {
    char message[] = "The operation could not be completed.\nCheck the MIS and try again.";
    if (cmd == "error" || cmd == "question" || cmd == "warning" || cmd == "info") {
        AppsDialogBox *box = nullptr;
        if (cmd == "error")
            box = new ErrDialogBox(shell, message);
        else if (cmd == "question")
            box = new QuestionDialogBox(shell, message);
        else if (cmd == "warning")
            box = new WarningDialogBox(shell, message);
        else
            box = new InformationDialogBox(shell, message);
        box->add_callback(OK_BUTTON, [](Widget, XtPointer, XtPointer) { say("answered OK"); },
                          nullptr);
        box->manage();
        boxes.emplace_back(box);
        say("shown " + cmd);
    } else if (cmd == "modal") {
        // A modal question answered in a local loop of the classic kind; MIS input is served
        // inside it.
        ErrDialogBox box(shell, message);
        bool answered = false;
        box.add_callback(OK_BUTTON,
                         [](Widget, XtPointer c, XtPointer) { *static_cast<bool *>(c) = true; },
                         &answered);
        box.manage();
        say("shown modal");
        while (!answered) {
            XEvent ev;
            XtAppNextEvent(XtWidgetToApplicationContext(shell), &ev);
            XtDispatchEvent(&ev);
        }
        say("modal done");
    } else if (cmd == "close") {
        boxes.clear();
        say("closed");
    } else if (cmd == "busy") {
        set_busy_cursor(shell);
        kpapp_setBusyCursor(shell);
        say("busy " + std::to_string(kpapp_busyWindowList.size()));
    } else if (cmd == "unbusy") {
        kpapp_resetBusyCursor(shell);
        reset_busy_cursor(shell);
        say("unbusy " + std::to_string(kpapp_busyWindowList.size()));
    } else if (cmd == "features") {
        say("features " + features_text());
    } else if (cmd.rfind("help ", 0) == 0) {
        if (!help) {
            help = new XtHelp;
            help->initialize(shell, nullptr, nullptr);
        }
        help->setHelpFile("qx_manual.hlp");
        int rc = help->showHelpOnTopic(std::atoi(cmd.c_str() + 5));
        say(rc == 0 ? "help shown" : std::string("help failed: ") + help->getMessage());
    } else if (cmd == "quit") {
        quit();
    }
}

// Commands arrive through the dispatcher, which the Xt loop serves.
void on_command(void *, void *) {
    char buf[256];
    ssize_t n = ::read(cmd_fd, buf, sizeof buf);
    if (n > 0) {
        pending.append(buf, static_cast<std::size_t>(n));
        std::size_t nl;
        while ((nl = pending.find('\n')) != std::string::npos) {
            std::string cmd = pending.substr(0, nl);
            pending.erase(0, nl + 1);
            run_command(cmd);
        }
    }
    post_fd_read_callback(cmd_fd, on_command, nullptr);
}

void on_disconnect(void *, void *) { say("MIS connection lost"); }

} // namespace

int main(int argc, char **argv) {
    int fd = -1;
    std::string host = "localhost", cmd_path;
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string a = argv[i];
        if (a == "-fd")
            fd = std::atoi(argv[i + 1]);
        else if (a == "-host")
            host = argv[i + 1];
        else if (a == "-cmd")
            cmd_path = argv[i + 1];
    }
    fd = kp_launcher_fd(fd); // before the X and MIS connections take descriptors
    XtAppContext app;
    int xargc = 1;
    shell = XtVaOpenApplication(&app, "QX_guidemo", nullptr, 0, &xargc, argv, nullptr,
                                applicationShellWidgetClass, XmNtitle, "Demo Tool",
                                XmNallowShellResize, True, nullptr);
    set_app_context(app);
    // Closing the window from the window manager ends the tool as "quit" does.
    XtVaSetValues(shell, XmNdeleteResponse, XmDO_NOTHING, nullptr);
    XmAddWMProtocolCallback(shell, XmInternAtom(XtDisplay(shell), "WM_DELETE_WINDOW", False),
                            [](Widget, XtPointer, XtPointer) { quit(); }, nullptr);
    XtRealizeWidget(shell);

    {
        PasswordGui source(shell, app);
        if (!platform_connect_gui(platform, DataUnit(host), DataUnit("qx_guidemo"), shell, app, 5)) {
            say("login failed");
            return 0; // as the tools end after a failed login
        }
    }
    platform.when(DataUnit(Platform::DISCONNECTED), on_disconnect, nullptr);
    say("connected");

    Widget cap = XtVaCreateManagedWidget("summary", kwCaptionWidgetClass, shell,
                                         XmNhorizontalSpacing, 10, XmNmarginWidth, 8,
                                         XmNmarginHeight, 8, nullptr);
    row(cap, "MIS host:", host);
    row(cap, "Application:", "qx_guidemo");
    row(cap, "Features:", features_text());

    if (!cmd_path.empty()) {
        // Read and write, so that the pipe never reads as ended between two writers.
        cmd_fd = ::open(cmd_path.c_str(), O_RDWR | O_CLOEXEC);
        if (cmd_fd >= 0)
            post_fd_read_callback(cmd_fd, on_command, nullptr);
    }
    kp_panel_response(fd, argv[0]);
    XtAppMainLoop(app);
    return 0;
}
