// The connection with retries, the launcher reply and the icon window.
#include "password_gui.h"

#include "kp_messages.h"

#include <X11/extensions/shape.h>
#include <X11/xpm.h>
#include <Xm/MessageB.h>
#include <Xm/Protocols.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

int retry_state = -1;

PasswordGui::PasswordGui(Widget parent, XtAppContext app) : parent_(parent), app_(app) {}

PasswordGui::~PasswordGui() = default;

int PasswordGui::password_function(char *login, char *password) const {
    return password_function_gui(login, password, parent_, app_);
}

int PasswordGui::password_function_gui(char *login, char *password, Widget parent,
                                       XtAppContext app) const {
    return get_password_gui(login, password, parent, app);
}

bool platform_connect_gui(Platform &platform, const DataUnit &host, const DataUnit &application,
                          Widget parent, XtAppContext app, const unsigned long &maxTries) {
    for (unsigned long attempt = 1; attempt <= maxTries; ++attempt) {
        if (platform.connect(host, application, VQA_DEFAULT_TIMEOUT))
            return true;
        if (!ask_retry_gui(platform, parent, app))
            return false;
        platform.reset_error();
    }
    return false;
}

void retry_cb(Widget, XtPointer, XtPointer) { retry_state = 1; }

void retry_cancel_cb(Widget, XtPointer, XtPointer) { retry_state = 0; }

bool ask_retry_gui(Error &error, Widget parent, XtAppContext app) {
    if (login_state == 0) {
        // The user cancelled the login window: no question follows.
        retry_state = 0;
        return false;
    }
    Widget dialog = XmCreateErrorDialog(parent, const_cast<char *>("ErrorDialog"), nullptr, 0);
    if (!dialog)
        return false;
    Widget shell = XtParent(dialog);
    XtVaSetValues(shell, XmNtitle, kp_message(808, "Error: Connection failed"), nullptr);
    XtUnmanageChild(XmMessageBoxGetChild(dialog, XmDIALOG_HELP_BUTTON));
    XmString message = XmStringCreateLtoR(const_cast<char *>(error.get_error_string()),
                                          const_cast<char *>(XmFONTLIST_DEFAULT_TAG));
    XtVaSetValues(dialog, XmNdialogStyle, XmDIALOG_FULL_APPLICATION_MODAL, XmNmessageString,
                  message, nullptr);
    XmStringFree(message);
    Atom protocols = XmInternAtom(XtDisplay(shell), const_cast<char *>("WM_PROTOCOLS"), False);
    Atom del = XmInternAtom(XtDisplay(shell), const_cast<char *>("WM_DELETE_WINDOW"), False);
    XmAddProtocolCallback(shell, protocols, del, retry_cancel_cb, nullptr);
    XmString retry = XmStringCreateLocalized(const_cast<char *>(kp_message(809, "Retry")));
    XmString cancel = XmStringCreateLocalized(const_cast<char *>(kp_message(806, "Cancel")));
    XtVaSetValues(dialog, XmNokLabelString, retry, XmNcancelLabelString, cancel, nullptr);
    XmStringFree(retry);
    XmStringFree(cancel);
    XtAddCallback(dialog, XmNokCallback, retry_cb, nullptr);
    XtAddCallback(dialog, XmNcancelCallback, retry_cancel_cb, nullptr);
    XtManageChild(XmMessageBoxGetChild(dialog, XmDIALOG_CANCEL_BUTTON));

    XtManageChild(dialog);
    retry_state = -1;
    // One source at a time (X event, timer or input such as an MIS message), so that an
    // answer given from a timer or input callback ends the loop as well as a click does.
    while (retry_state == -1)
        XtAppProcessEvent(app, XtIMAll);
    XtUnmanageChild(dialog);
    XtDestroyWidget(shell);
    return retry_state != 0;
}

namespace {

// Which descriptors the launcher handed over: those open when the process started, noted
// before any static object of the program can open one of its own under a number that the
// launcher named after it had been closed.
constexpr int inherited_limit = 1024;
unsigned char inherited[inherited_limit / 8];

__attribute__((constructor(101))) void note_inherited_descriptors() {
    for (int fd = 3; fd < inherited_limit; ++fd)
        if (::fcntl(fd, F_GETFD) != -1)
            inherited[fd / 8] |= static_cast<unsigned char>(1u << (fd % 8));
}

} // namespace

int kp_launcher_fd(int fd) {
    struct stat st {};
    if (fd < 3 || fd >= inherited_limit || (inherited[fd / 8] & (1u << (fd % 8))) == 0 ||
        ::fstat(fd, &st) != 0)
        return -1;
    if (!S_ISFIFO(st.st_mode) && !S_ISSOCK(st.st_mode))
        return -1;
    // Programs the tool starts (the help viewer) must not hold the launcher's end open.
    ::fcntl(fd, F_SETFD, ::fcntl(fd, F_GETFD) | FD_CLOEXEC);
    return fd;
}

void kp_panel_response(int fd, char *text) {
    if (text == nullptr || kp_launcher_fd(fd) == -1)
        return;
    const std::size_t n = std::strlen(text) + 1;
    ssize_t r;
    do {
        r = ::write(fd, text, n);
    } while (r < 0 && errno == EINTR);
    ::close(fd);
}

int kp_setupIconPixmap(char **xpmData, Widget shell, char *iconName, int width, int height) {
    Display *dpy = XtDisplay(shell);
    const int scr = DefaultScreen(dpy);
    Window root = RootWindow(dpy, scr);
    Window icon = XCreateSimpleWindow(dpy, root, 0, 0, static_cast<unsigned>(width),
                                      static_cast<unsigned>(height), 0, BlackPixel(dpy, scr),
                                      BlackPixel(dpy, scr));
    Pixmap pixmap = 0, mask = 0;
    if (XpmCreatePixmapFromData(dpy, root, xpmData, &pixmap, &mask, nullptr) != XpmSuccess) {
        XDestroyWindow(dpy, icon); // the shell keeps its icon
        return 0;
    }
    XSetWindowBackgroundPixmap(dpy, icon, pixmap);
    if (mask)
        XShapeCombineMask(dpy, icon, ShapeBounding, 0, 0, mask, ShapeSet);
    XtVaSetValues(shell, XmNiconWindow, icon, nullptr);
    XtVaSetValues(shell, XmNiconName, iconName, nullptr);
    return 0;
}
