// The runtime classes that the tools' generated forms derive from: a holder of the form's root
// widget with enable, disable and destroy, and the dialog and non-shell forms that also show
// and hide themselves; and the link callbacks that show and hide a form's widgets.
#pragma once

#include <X11/Intrinsic.h>

// Names as the generated forms use them.
// NOLINTBEGIN(readability-identifier-naming)

class xd_XtWidget_c {
public:
    xd_XtWidget_c() = default;
    xd_XtWidget_c(const xd_XtWidget_c &) = delete;
    xd_XtWidget_c &operator=(const xd_XtWidget_c &) = delete;
    // The form's widgets belong to the widget tree; a form object does not destroy them, but
    // stops watching its root, which may outlive it.
    virtual ~xd_XtWidget_c();

    virtual void xd_enable();
    virtual void xd_disable();
    // Destroys the root widget and everything under it; the form forgets it.
    virtual void xd_destroy();

    Widget xd_rootwidget() const { return _xd_rootwidget; }

protected:
    // The first field of every form: its root widget (the shell for shell forms).
    Widget _xd_rootwidget = nullptr;

private:
    static void root_destroyed_cb(Widget, XtPointer client, XtPointer);

protected:
    // Forms call this once they have created their root, so that a root destroyed from outside
    // is not used again.
    void xd_watch_root();
};

// A form whose root is a dialog shell (or a widget inside one): shown by managing the shell's
// child.
class xd_XmDialog_c : public xd_XtWidget_c {
public:
    virtual void xd_show();
    virtual void xd_hide();
};

// A form whose root is an ordinary widget inside another form: shown by managing the root.
class xd_NonShellWidget_c : public xd_XtWidget_c {
public:
    virtual void xd_show();
    virtual void xd_hide();
};

// The link callbacks that the generated forms bind to their buttons, one definition for every
// tool. `clientData` points to a variable holding a widget; each does nothing when the pointer
// or the widget it holds is null.
void XDmanage_link(Widget, XtPointer clientData, XtPointer);
void XDunmanage_link(Widget, XtPointer clientData, XtPointer);
// These two act on the widget's shell (the widget itself when it is one): up without a grab,
// and down.
void XDpopup_link(Widget, XtPointer clientData, XtPointer);
void XDpopdown_link(Widget, XtPointer clientData, XtPointer);

// NOLINTEND(readability-identifier-naming)
