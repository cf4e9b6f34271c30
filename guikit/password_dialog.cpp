// The login window: a modal template dialog with the login (shown, not editable) and the
// password (echoed as one "*" per character) in captioned rows.
// The management API first: Xlib defines Status as a macro.
#include "password_gui.h"

#include "KwCaption.h"
#include "XtHelp.h"
#include "kp_messages.h"
#include "kp_version.h"

#include <X11/Xutil.h>
#include <Xm/DialogS.h>
#include <Xm/Label.h>
#include <Xm/MessageB.h>
#include <Xm/Protocols.h>
#include <Xm/PushB.h>
#include <Xm/TextF.h>

#include <cstdio>
#include <cstring>

int login_state = -1;

namespace {

char *login = nullptr;  // the login field's text while a login window is open
char *passwd = nullptr; // the password typed so far
XtHelp *login_help = nullptr;

// Zeroes the password before its memory goes back to the allocator.
void free_passwd() {
    if (passwd) {
        ::explicit_bzero(passwd, std::strlen(passwd));
        XtFree(passwd);
        passwd = nullptr;
    }
}

void copy_bounded(char *dest, const char *text) {
    std::size_t n = std::strlen(text);
    if (n > PasswordTty::buffer_size - 1)
        n = PasswordTty::buffer_size - 1;
    std::memcpy(dest, text, n);
    dest[n] = '\0';
}

Widget label(Widget parent, const char *name, const char *text) {
    XmString s = XmStringCreateLocalized(const_cast<char *>(text));
    Widget w = XtVaCreateWidget(name, xmLabelWidgetClass, parent, XmNlabelString, s, nullptr);
    XmStringFree(s);
    return w;
}

Widget button(Widget parent, const char *name, const char *text) {
    XmString s = XmStringCreateLocalized(const_cast<char *>(text));
    Widget w = XtVaCreateWidget(name, xmPushButtonWidgetClass, parent, XmNlabelString, s, nullptr);
    XmStringFree(s);
    return w;
}

// A dialog shell has no icon name resource (only top-level shells have one), so the window
// gets its WM_ICON_NAME directly, in the locale's encoding as Xt would write it.
void set_icon_name(Widget shell, const char *name) {
    XTextProperty property;
    char *list[] = {const_cast<char *>(name)};
    if (XmbTextListToTextProperty(XtDisplay(shell), list, 1, XStdICCTextStyle, &property) < 0)
        return;
    XSetWMIconName(XtDisplay(shell), XtWindow(shell), &property);
    XFree(property.value);
}

} // namespace

void okay_cb(Widget, XtPointer, XtPointer) { login_state = 1; }

void cancel_cb(Widget, XtPointer, XtPointer) { login_state = 0; }

void login_cb(Widget w, XtPointer, XtPointer) {
    XtFree(login);
    login = XmTextFieldGetString(w);
}

void help_cb(Widget, XtPointer, XtPointer) {
    if (!login_help)
        return;
    login_help->setHelpFile("qx_manual.hlp");
    if (login_help->showHelpOnTopic(10) == -1) {
        const char *m = login_help->getMessage();
        std::fprintf(stderr, "showHelpOnTopic failed: %s\n", m ? m : "");
    }
}

void passwd_cb(Widget w, XtPointer, XtPointer call_data) {
    auto *cbs = static_cast<XmTextVerifyCallbackStruct *>(call_data);
    const XmTextPosition end = XmTextFieldGetLastPosition(w);
    if (cbs->reason == XmCR_MOVING_INSERT_CURSOR) {
        if (cbs->newInsert != end)
            cbs->doit = False;
        return;
    }
    const int inserted = cbs->text && cbs->text->ptr ? cbs->text->length : 0;
    if (cbs->currInsert < end || inserted > 1) {
        cbs->doit = False;
        return;
    }
    const std::size_t old_len = passwd ? std::strlen(passwd) : 0;
    if (cbs->startPos < cbs->currInsert) {
        // A deletion always runs to the end of the text.
        cbs->endPos = static_cast<XmTextPosition>(old_len);
        if (passwd && static_cast<std::size_t>(cbs->startPos) < old_len)
            passwd[cbs->startPos] = '\0';
    }
    if (inserted == 0 && passwd)
        return;
    const std::size_t kept = passwd ? std::strlen(passwd) : 0;
    char *grown = XtMalloc(static_cast<Cardinal>(kept + 2));
    std::memcpy(grown, passwd ? passwd : "", kept);
    grown[kept] = '\0';
    if (inserted == 1) {
        grown[kept] = cbs->text->ptr[0];
        grown[kept + 1] = '\0';
        cbs->text->ptr[0] = '*';
    }
    free_passwd();
    passwd = grown;
}

int get_password_gui(char *login_out, char *password_out, Widget parent, XtAppContext app) {
    char title[128];
    std::snprintf(title, sizeof title, kp_format_message(800, "Lumarin QX %s: Login Window"),
                  kp_product_version);
    Arg args[4];
    Cardinal n = 0;
    XtSetArg(args[n], XmNautoUnmanage, False);
    ++n;
    XtSetArg(args[n], XmNdialogStyle, XmDIALOG_FULL_APPLICATION_MODAL);
    ++n;
    Widget dialog = XmCreateTemplateDialog(parent, const_cast<char *>("template"), args, n);
    Widget shell = XtParent(dialog);
    XtVaSetValues(shell, XmNtitle, title, nullptr);

    Widget cap = XtVaCreateWidget("pw_cap", kwCaptionWidgetClass, dialog, XmNhorizontalSpacing, 15,
                                  nullptr);
    Widget login_label = label(cap, "login_label", kp_message(803, "Login:"));
    Widget login_text = XtVaCreateWidget("login_text", xmTextFieldWidgetClass, cap, XmNeditable,
                                         False, XmNcolumns, 35, KwNstretchHorizontal, True, nullptr);
    Widget passwd_label = label(cap, "passwd_label", kp_message(804, "Password:"));
    Widget passwd_text = XtVaCreateWidget("passwd_text", xmTextFieldWidgetClass, cap,
                                          KwNstretchHorizontal, True, nullptr);
    Widget okay = button(dialog, "okay_button", kp_message(805, "OK"));
    Widget cancel = button(dialog, "cancel_button", kp_message(806, "Cancel"));
    Widget help = button(dialog, "help_button", kp_message(807, "Help"));
    XtVaSetValues(dialog, XmNdefaultButton, okay, nullptr);

    XmTextFieldSetString(login_text, login_out);
    XtFree(login);
    login = XmTextFieldGetString(login_text);

    XtAddCallback(okay, XmNactivateCallback, okay_cb, nullptr);
    XtAddCallback(login_text, XmNactivateCallback, okay_cb, nullptr);
    XtAddCallback(passwd_text, XmNactivateCallback, okay_cb, nullptr);
    XtAddCallback(cancel, XmNactivateCallback, cancel_cb, nullptr);
    XtAddCallback(help, XmNactivateCallback, help_cb, nullptr);
    XtAddCallback(passwd_text, XmNmodifyVerifyCallback, passwd_cb, nullptr);
    XtAddCallback(passwd_text, XmNmotionVerifyCallback, passwd_cb, nullptr);
    XtAddCallback(login_text, XmNvalueChangedCallback, login_cb, nullptr);
    Atom protocols = XmInternAtom(XtDisplay(shell), const_cast<char *>("WM_PROTOCOLS"), False);
    Atom del = XmInternAtom(XtDisplay(shell), const_cast<char *>("WM_DELETE_WINDOW"), False);
    XmAddProtocolCallback(shell, protocols, del, cancel_cb, nullptr);

    Widget parts[] = {login_label, login_text, passwd_label, passwd_text};
    XtManageChildren(parts, XtNumber(parts));
    XtManageChild(cap);
    Widget buttons[] = {okay, cancel, help};
    XtManageChildren(buttons, XtNumber(buttons));
    XtManageChild(dialog);
    XtRealizeWidget(shell);
    set_icon_name(shell, title);
    XmProcessTraversal(passwd_text, XmTRAVERSE_CURRENT);

    if (!login_help) {
        login_help = new XtHelp;
        if (login_help->initialize(parent, nullptr, nullptr) != 0)
            std::fprintf(stderr, "Help initialize failed\n");
    }

    login_state = -1;
    // One source at a time (X event, timer or input such as an MIS message), so that an
    // answer given from a timer or input callback ends the loop as well as a click does.
    while (login_state == -1)
        XtAppProcessEvent(app, XtIMAll);
    if (login_state == 1) {
        copy_bounded(login_out, login ? login : "");
        copy_bounded(password_out, passwd ? passwd : "");
    }
    XtFree(login);
    free_passwd();
    login = nullptr;
    // The password field still holds stars only; the dialog goes with it.
    XtUnmanageChild(dialog);
    XtDestroyWidget(shell);
    return login_state;
}
