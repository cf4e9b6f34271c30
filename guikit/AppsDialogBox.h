// Message boxes of one kind each (error, question, warning, information) with a title, a
// message and up to three buttons, created hidden; the caller adds callbacks and shows them.
#pragma once

#include <Xm/Xm.h>

extern const int OK_BUTTON;     // 1
extern const int CANCEL_BUTTON; // 2
extern const int HELP_BUTTON;   // 3
// add_callback also knows 4: the window manager's close request.

class AppsDialogBox {
public:
    Widget getwidget() { return box_; }
    virtual void setmessage(char *text);
    virtual void manage();
    virtual void unmanage();
    virtual void manage_button(int which);
    virtual void unmanage_button(int which);
    virtual void label_button(int which, char *text);
    virtual void add_callback(int which, XtCallbackProc proc, void *data);
    virtual void change_title(char *title);
    // Hides and destroys the message box.
    virtual ~AppsDialogBox();

protected:
    AppsDialogBox() = default;
    AppsDialogBox(const AppsDialogBox &) = delete;
    AppsDialogBox &operator=(const AppsDialogBox &) = delete;
    Widget box_ = nullptr;
};

class ErrDialogBox : public AppsDialogBox {
public:
    ErrDialogBox(Widget parent, char *message);
};

class QuestionDialogBox : public AppsDialogBox {
public:
    QuestionDialogBox(Widget parent, char *message);
    // With the caller's arguments and no message; OK and Cancel read "Yes" and "No".
    QuestionDialogBox(Widget parent, ArgList args, Cardinal num_args);
};

class WarningDialogBox : public AppsDialogBox {
public:
    WarningDialogBox(Widget parent, char *message);
};

// Modeless, unlike the other kinds.
class InformationDialogBox : public AppsDialogBox {
public:
    InformationDialogBox(Widget parent, char *message);
};
