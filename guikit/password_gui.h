// Login to the MIS from a Motif tool: the login window as the connection's password source,
// the connection with a retry question after each failed attempt, the reply to the launching
// program and the shell's icon window.
#pragma once

// Before any X header: Xlib defines Status as a macro, which the management API uses as a name.

#include "vqa/data_unit.h"
#include "vqa/error.h"
#include "vqa/platform.h"

#include <X11/Intrinsic.h>

// While it exists, a login of the platform asks for the user and password in the login window.
class PasswordGui : public PasswordTty {
public:
    PasswordGui(Widget parent, XtAppContext app);
    ~PasswordGui() override;
    PasswordGui(const PasswordGui &) = delete;
    PasswordGui &operator=(const PasswordGui &) = delete;

    int password_function(char *login, char *password) const override;
    int password_function_gui(char *login, char *password, Widget parent, XtAppContext app) const;

private:
    Widget parent_;
    XtAppContext app_;
};

// 1 when the user confirmed (login and password then hold the user's texts, each at most
// PasswordTty::buffer_size bytes with its NUL), 0 when the user cancelled (both left as they
// were). `login` holds the proposed login on entry.
int get_password_gui(char *login, char *password, Widget parent, XtAppContext app);

// Connects with up to maxTries attempts, asking after each failed one whether to retry.
bool platform_connect_gui(Platform &platform, const DataUnit &host, const DataUnit &application,
                          Widget parent, XtAppContext app, const unsigned long &maxTries);
// True when the user chose Retry.
bool ask_retry_gui(Error &error, Widget parent, XtAppContext app);

// The launcher's descriptor of `-fd`, checked right after option parsing: `fd` when it is 3 or
// more, was open when the process started and is a pipe or socket, otherwise -1, so that the
// option is ignored. Standard input, output and error, and a number that was closed at start
// (which the tool's own pipes and its MIS or X connection take), are never answered.
int kp_launcher_fd(int fd);
// Writes `text` with its NUL to the launcher's descriptor and closes it; nothing for -1 or a
// descriptor that kp_launcher_fd refuses.
void kp_panel_response(int fd, char *text);
// Gives the shell an icon window showing the XPM image, shaped by its mask; always 0.
int kp_setupIconPixmap(char **xpmData, Widget shell, char *iconName, int width, int height);

// The outcomes of the last login window and retry dialog: -1 open (or never shown), 1 OK or
// Retry, 0 Cancel.
extern int login_state;
extern int retry_state;

void okay_cb(Widget, XtPointer, XtPointer);
void cancel_cb(Widget, XtPointer, XtPointer);
void help_cb(Widget, XtPointer, XtPointer);
void login_cb(Widget, XtPointer, XtPointer);
void passwd_cb(Widget, XtPointer, XtPointer);
void retry_cb(Widget, XtPointer, XtPointer);
void retry_cancel_cb(Widget, XtPointer, XtPointer);
