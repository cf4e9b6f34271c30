// The file chooser and its message boxes.
#include "fchooser.h"

#include "XtHelp.h"
#include "kp_messages.h"

#include "kits/xd_runtime.h"

#include <Xm/DialogS.h>
#include <Xm/FileSB.h>
#include <Xm/MessageB.h>
#include <Xm/TextF.h>

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Runs one file chooser for the whole process, with its widgets, mode, handler and chosen name
// kept in the variables below. create_file_chooser_shell() must come first; fchooser_setup() then
// stores the mode and handler and shows the box. OK copies the typed name into chosen and either
// hands over the name or opens the file and passes the stream to the handler. When reading or
// saving, a handler returns 0 for success, which hides the chooser; failure brings up an error box
// and leaves the chooser open.
constexpr std::size_t name_size = 1024;

Widget chooser_parent = nullptr;
Widget chooser_box = nullptr;
Widget chooser_shell = nullptr;
int chooser_mode = READ_FILE;
AppFileOp handler1 = nullptr;
PF2 handler2 = nullptr;
void *handler_data = nullptr;
char chosen[name_size];

void set_label(Widget w, const char *resource, int number, const char *text) {
    XmString s = XmStringCreateLocalized(const_cast<char *>(kp_message(number, text)));
    XtVaSetValues(w, resource, s, nullptr);
    // Motif keeps its own copy of the string, so this one is freed at once.
    XmStringFree(s);
}

int call_handler(void *arg) {
    // Each fchooser_setup() clears the other form, so at most one handler is set. With none, the
    // result 1 counts as a failure.
    if (handler2)
        return handler2(arg, handler_data);
    if (handler1)
        return handler1(arg);
    return 1;
}

void report(int number, const char *text) {
    // The line break puts the file name on a second line of the box.
    std::string m = std::string(kp_message(number, text)) + "\n" + chosen;
    show_error_dialog(m.data());
}

void cannot_write() { report(408, "Cannot Write To File"); }
void cannot_read() { report(409, "Cannot Read From File"); }

void save_chosen() {
    // Opening for writing empties an existing file, so this is reached only when no such file was
    // found or the user agreed to overwrite it.
    FILE *f = std::fopen(chosen, "w");
    if (!f) {
        cannot_write();
        return;
    }
    int rc = call_handler(f);
    // Buffered output may first fail here, for example on a full disk, so a handler's success is
    // not enough. This is also the only close: the handler must leave the stream open.
    if (std::fclose(f) != 0)
        rc = 1; // what the handler wrote did not reach the file
    if (rc != 0)
        cannot_write();
    else
        fchooser_unmanage();
}

void ferror_callback(Widget w, XtPointer, XtPointer) { XtDestroyWidget(XtParent(w)); }

void fsave_ok(Widget w, XtPointer, XtPointer) {
    // Destroying the shell takes the box with it. Xt delays the actual destruction until the event
    // has been dispatched, so w remains valid during this callback.
    XtDestroyWidget(XtParent(w));
    save_chosen();
}

void fsave_cancel(Widget w, XtPointer, XtPointer) { XtDestroyWidget(XtParent(w)); }

Widget message_box(Widget (*create)(Widget, char *, ArgList, Cardinal), const char *name,
                   char *text, int title, const char *title_text) {
    XmString s = XmStringCreateLtoR(text, const_cast<char *>(XmFONTLIST_DEFAULT_TAG));
    Arg args[2];
    XtSetArg(args[0], XmNdialogStyle, XmDIALOG_FULL_APPLICATION_MODAL);
    XtSetArg(args[1], XmNmessageString, s);
    // The box hangs on chooser_parent, so the chooser must have been created before. It is
    // returned unmanaged, letting the caller add its callbacks before it appears.
    Widget box = create(chooser_parent, const_cast<char *>(name), args, 2);
    XmStringFree(s);
    XtVaSetValues(XtParent(box), XmNtitle, kp_message(title, title_text), nullptr);
    XtUnmanageChild(XmMessageBoxGetChild(box, XmDIALOG_HELP_BUTTON));
    return box;
}

} // namespace

void kp_win_show(Widget dialog) {
    XtManageChild(dialog);
    Widget shell = XtParent(dialog);
    // Managing does not bring forward a dialog that is already up, hence the raise. An unrealized
    // shell has no window to raise.
    if (XtIsRealized(shell))
        XRaiseWindow(XtDisplay(shell), XtWindow(shell));
}

int create_file_chooser_shell(Widget parent) {
    chooser_parent = parent;
    chooser_shell = XtVaCreatePopupShell("file_chooser_shell", xmDialogShellWidgetClass, parent,
                                         XmNtitle, kp_message(400, "Select File"), nullptr);
    chooser_box = XtVaCreateWidget("file_chooser", xmFileSelectionBoxWidgetClass, chooser_shell,
                                   nullptr);
    set_label(chooser_box, XmNfilterLabelString, 401, "Filter");
    set_label(chooser_box, XmNdirListLabelString, 402, "Directories");
    set_label(chooser_box, XmNfileListLabelString, 403, "Files");
    set_label(chooser_box, XmNselectionLabelString, 404, "Selection");
    set_label(chooser_box, XmNokLabelString, 405, "OK");
    set_label(chooser_box, XmNapplyLabelString, 401, "Filter");
    set_label(chooser_box, XmNcancelLabelString, 406, "Cancel");
    set_label(chooser_box, XmNhelpLabelString, 202, "Help");
    XtAddCallback(chooser_box, XmNokCallback, fchooser_ok_callback, nullptr);
    // The callback gets the address of the static variable, not the widget itself.
    XtAddCallback(chooser_box, XmNcancelCallback, XDunmanage_link, &chooser_box);
    return 0;
}

void destroy_file_chooser_shell() {
    if (chooser_shell)
        XtDestroyWidget(chooser_shell); // the box with it
    // Cleared pointers make the other functions skip their widget work until a chooser is created
    // again.
    chooser_box = nullptr;
    chooser_shell = nullptr;
}

void fchooser_setup(int mode, int (*handler)(void *)) {
    // An unknown mode becomes READ_FILE, which never writes. Without a chooser the settings are
    // stored but nothing is shown.
    chooser_mode = mode == SAVE_FILE || mode == GET_FILENAME_ONLY ? mode : READ_FILE;
    handler1 = handler;
    handler2 = nullptr;
    handler_data = nullptr;
    if (chooser_box)
        kp_win_show(chooser_box);
}

void fchooser_setup(int mode, int (*handler)(void *, void *), void *clientData) {
    chooser_mode = mode == SAVE_FILE || mode == GET_FILENAME_ONLY ? mode : READ_FILE;
    handler1 = nullptr;
    handler2 = handler;
    // The pointer is kept as it is and passed as the handler's second argument on each OK, so it
    // must stay valid until the next setup.
    handler_data = clientData;
    if (chooser_box)
        kp_win_show(chooser_box);
}

void fchooser_default_file(char *directory, char *file) {
    if (!chooser_box || !directory || !*directory)
        return;
    std::string filter = std::string(directory) + "/*";
    XmString mask = XmStringCreateLocalized(filter.data());
    XmFileSelectionDoSearch(chooser_box, mask);
    XmStringFree(mask);
    if (file && *file) {
        std::string path = std::string(directory) + "/" + file;
        XmString s = XmStringCreateLocalized(path.data());
        XtVaSetValues(chooser_box, XmNtextString, s, nullptr);
        XmStringFree(s);
    }
}

void set_fchooser_title(char *title) {
    if (chooser_shell)
        XtVaSetValues(chooser_shell, XmNtitle, title ? title : "", nullptr);
}

void fchooser_addhelpdata(XtHelp *help) {
    // The help object is not copied and must outlive the chooser. Each call adds one more
    // callback.
    if (chooser_box)
        XtAddCallback(chooser_box, XmNhelpCallback, fchooser_help_callback, help);
}

void fchooser_unmanage() {
    if (chooser_box)
        XtUnmanageChild(chooser_box);
}

Widget *fchooser_getwidget() { return &chooser_box; }

// This is the shared buffer itself: the next OK overwrites it, so callers that need the name
// longer must copy it.
char *fchooser_file_name() { return chosen; }

void fchooser_ok_callback(Widget, XtPointer, XtPointer) {
    Widget text = XmFileSelectionBoxGetChild(chooser_box, XmDIALOG_TEXT);
    char *value = XmTextFieldGetString(text);
    const std::size_t len = value ? std::strlen(value) : 0;
    // A name too long for the buffer would name another file once cut: refuse it.
    const bool too_long = len >= name_size;
    // A name of 1023 characters fits with its terminator. One of 1024 is too long; its first 1023
    // are kept only so that an error box can show them.
    std::memcpy(chosen, value ? value : "", too_long ? name_size - 1 : len);
    chosen[too_long ? name_size - 1 : len] = '\0';
    XtFree(value);

    if (chooser_mode == GET_FILENAME_ONLY) {
        if (!too_long)
            call_handler(chosen);
        return; // the caller hides the chooser
    }
    struct stat st {};
    const int looked = too_long ? -1 : ::stat(chosen, &st);
    // errno is taken right after stat(), before another call can change it. A name that is too
    // long gets its own error code, so that when saving it cannot pass for a file that does not
    // exist yet.
    const int why = looked == 0 ? 0 : (too_long ? ENAMETOOLONG : errno);
    if (chooser_mode == READ_FILE) {
        if (looked != 0) {
            cannot_read();
            return;
        }
        if (!S_ISREG(st.st_mode))
            return; // a directory or another kind of file: the chooser stays
        FILE *f = std::fopen(chosen, "r");
        // A failed open skips the handler, and a non-zero result from the handler is reported just
        // like a failed open.
        if (!f || call_handler(f) != 0) {
            if (f)
                std::fclose(f);
            cannot_read();
            return;
        }
        std::fclose(f);
        fchooser_unmanage();
        return;
    }
    // SAVE_FILE
    if (looked == 0 && S_ISREG(st.st_mode)) {
        std::string m = std::string(kp_message(407, "Overwrite Existing File")) + "\n" + chosen + "?";
        show_warning_dialog(m.data());
    } else if (looked == 0 || why != ENOENT) {
        cannot_write();
    } else {
        save_chosen();
    }
}

void fchooser_help_callback(Widget, XtPointer client, XtPointer) {
    auto *help = static_cast<XtHelp *>(client);
    if (!help)
        return;
    help->setHelpFile("qx_manual.hlp");
    // A failure goes to standard error only; no box is shown.
    if (help->showHelpOnTopic(400) == -1) {
        const char *m = help->getMessage();
        std::fprintf(stderr, "showHelpOnTopic failed: %s\n", m ? m : "");
    }
}

void show_error_dialog(char *text) {
    Widget box = message_box(XmCreateErrorDialog, "ErrorDialog", text, 410, "Error");
    XtUnmanageChild(XmMessageBoxGetChild(box, XmDIALOG_CANCEL_BUTTON));
    // OK is the only button and destroys the box; each error builds a new one.
    XtAddCallback(box, XmNokCallback, ferror_callback, nullptr);
    XtManageChild(box);
}

void show_warning_dialog(char *text) {
    Widget box = message_box(XmCreateWarningDialog, "FileWarning", text, 411, "Warning");
    // OK always runs save_chosen() on the current name, so this box serves only as the overwrite
    // question. Being modal, it keeps the chooser from changing that name meanwhile.
    XtAddCallback(box, XmNokCallback, fsave_ok, nullptr);
    XtAddCallback(box, XmNcancelCallback, fsave_cancel, nullptr);
    XtManageChild(box);
}
