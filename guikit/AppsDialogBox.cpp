// The four message-box kinds over Motif's message dialogs.
#include "AppsDialogBox.h"

#include "kp_messages.h"

#include <Xm/MessageB.h>
#include <Xm/Protocols.h>

// A const at namespace scope is normally private to its source file; the extern declarations in
// the header give these three external linkage.
const int OK_BUTTON = 1;
const int CANCEL_BUTTON = 2;
const int HELP_BUTTON = 3;

namespace {

// Accepted by add_callback alone. The other button methods treat it as no button and do nothing.
constexpr int WM_CLOSE = 4;

// Translates this class's button numbers to Motif's child numbers, which differ from them. Motif's
// three values are non-zero, so 0 can stand for "no such button".
unsigned char child_of(int which) {
    switch (which) {
    case 1:
        return XmDIALOG_OK_BUTTON;
    case 2:
        return XmDIALOG_CANCEL_BUTTON;
    case 3:
        return XmDIALOG_HELP_BUTTON;
    default:
        return 0;
    }
}

// Message numbers with their texts; set_up hands each pair to kp_message.
struct Labels {
    int ok, cancel, help;
    const char *ok_text, *cancel_text, *help_text;
};

// Builds the common part: modality, title, hidden buttons, message, labels.
void set_up(Widget box, bool modal, int title, const char *title_text, bool hide_cancel,
            const Labels &labels) {
    // Without this the box keeps the dialog style it was created with.
    if (modal)
        XtVaSetValues(box, XmNdialogStyle, XmDIALOG_FULL_APPLICATION_MODAL, nullptr);
    // The title belongs to the dialog shell that Motif creates around the message box, hence the
    // parent.
    XtVaSetValues(XtParent(box), XmNtitle, kp_message(title, title_text), nullptr);
    if (hide_cancel)
        XtUnmanageChild(XmMessageBoxGetChild(box, XmDIALOG_CANCEL_BUTTON));
    // Help starts hidden in every kind of box; manage_button(HELP_BUTTON) brings it back. Its
    // label is set below all the same, so it is ready by then.
    XtUnmanageChild(XmMessageBoxGetChild(box, XmDIALOG_HELP_BUTTON));
    XmString ok = XmStringCreateLocalized(const_cast<char *>(kp_message(labels.ok, labels.ok_text)));
    XmString cancel = XmStringCreateLocalized(
        const_cast<char *>(kp_message(labels.cancel, labels.cancel_text)));
    XmString help =
        XmStringCreateLocalized(const_cast<char *>(kp_message(labels.help, labels.help_text)));
    XtVaSetValues(box, XmNokLabelString, ok, XmNcancelLabelString, cancel, XmNhelpLabelString,
                  help, nullptr);
    // Motif copies the strings when the resources are set, so these are still ours to free.
    XmStringFree(ok);
    XmStringFree(cancel);
    XmStringFree(help);
}

const Labels plain_labels{405, 406, 807, "OK", "Cancel", "Help"};

} // namespace

// A null text gives an empty message. The previous message is replaced.
void AppsDialogBox::setmessage(char *text) {
    // Left to right with the default tag, so that a line feed starts a new line.
    XmString s = XmStringCreateLtoR(text ? text : const_cast<char *>(""),
                                    const_cast<char *>(XmFONTLIST_DEFAULT_TAG));
    XtVaSetValues(box_, XmNmessageString, s, nullptr);
    XmStringFree(s);
}

// Managing the child of a dialog shell also pops the shell up, so this is what shows the box.
void AppsDialogBox::manage() { XtManageChild(box_); }

void AppsDialogBox::unmanage() { XtUnmanageChild(box_); }

// Numbers other than 1 to 3 are ignored.
void AppsDialogBox::manage_button(int which) {
    if (unsigned char c = child_of(which))
        XtManageChild(XmMessageBoxGetChild(box_, c));
}

void AppsDialogBox::unmanage_button(int which) {
    if (unsigned char c = child_of(which))
        XtUnmanageChild(XmMessageBoxGetChild(box_, c));
}

// Sets the label whether or not the button is managed. A null text gives an empty label, and an
// unknown number returns before any string is made.
void AppsDialogBox::label_button(int which, char *text) {
    const char *resource = which == 1   ? XmNokLabelString
                           : which == 2 ? XmNcancelLabelString
                           : which == 3 ? XmNhelpLabelString
                                        : nullptr;
    if (!resource)
        return;
    XmString s = XmStringCreateLocalized(text ? text : const_cast<char *>(""));
    XtVaSetValues(box_, resource, s, nullptr);
    XmStringFree(s);
}

// Callbacks add up: a second one for the same button runs as well as the first. The data pointer
// is kept by the widget, so what it points to must live as long as the callback can run.
void AppsDialogBox::add_callback(int which, XtCallbackProc proc, void *data) {
    switch (which) {
    case 1:
        XtAddCallback(box_, XmNokCallback, proc, data);
        break;
    case 2:
        XtAddCallback(box_, XmNcancelCallback, proc, data);
        break;
    case 3:
        XtAddCallback(box_, XmNhelpCallback, proc, data);
        break;
    // A close request reaches the shell and not the message box, so the callback is registered
    // there, for the WM_DELETE_WINDOW message of WM_PROTOCOLS.
    case WM_CLOSE: {
        Widget shell = XtParent(box_);
        Atom protocols = XmInternAtom(XtDisplay(shell), const_cast<char *>("WM_PROTOCOLS"), False);
        Atom del = XmInternAtom(XtDisplay(shell), const_cast<char *>("WM_DELETE_WINDOW"), False);
        XmAddProtocolCallback(shell, protocols, del, proc, data);
        break;
    }
    default:
        break;
    }
}

// A null title becomes an empty one.
void AppsDialogBox::change_title(char *title) {
    XtVaSetValues(XtParent(box_), XmNtitle, title ? title : "", nullptr);
}

// A derived class may set box_ to null once the widget is already destroyed, as the print dialog's
// error box does; then nothing is left to do here.
AppsDialogBox::~AppsDialogBox() {
    if (box_) {
        XtUnmanageChild(box_);
        XtDestroyWidget(box_);
    }
}

// Modal with OK alone. The setmessage call is virtual, but during construction it cannot reach an
// override in a class derived from this one.
ErrDialogBox::ErrDialogBox(Widget parent, char *message) {
    box_ = XmCreateErrorDialog(parent, const_cast<char *>("ErrorDialog"), nullptr, 0);
    set_up(box_, true, 606, "Error", true, plain_labels);
    setmessage(message);
}

// Keeps both OK and Cancel, since a question needs two answers; the caller learns which from the
// callbacks it adds.
QuestionDialogBox::QuestionDialogBox(Widget parent, char *message) {
    box_ = XmCreateQuestionDialog(parent, const_cast<char *>("QuestionDialog"), nullptr, 0);
    set_up(box_, true, 607, "Question", false, {610, 611, 507, "OK", "CANCEL", "Help"});
    setmessage(message);
}

// No setmessage here: the message comes from the caller's arguments or from a later call.
QuestionDialogBox::QuestionDialogBox(Widget parent, ArgList args, Cardinal num_args) {
    box_ = XmCreateQuestionDialog(parent, const_cast<char *>("QuestionDialog"), args, num_args);
    set_up(box_, true, 607, "Question", false, {604, 605, 507, "Yes", "No", "Help"});
}

// Unlike the error box it keeps Cancel, so the user can back out.
WarningDialogBox::WarningDialogBox(Widget parent, char *message) {
    box_ = XmCreateWarningDialog(parent, const_cast<char *>("WarningDialog"), nullptr, 0);
    set_up(box_, true, 608, "Warning", false, plain_labels);
    setmessage(message);
}

// Only OK is left showing, and the program's other windows stay usable while the box is up.
InformationDialogBox::InformationDialogBox(Widget parent, char *message) {
    box_ = XmCreateInformationDialog(parent, const_cast<char *>("InformationDialog"), nullptr, 0);
    set_up(box_, false, 609, "FYI", true, plain_labels);
    setmessage(message);
}
