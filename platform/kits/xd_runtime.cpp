// The generated forms' runtime on plain Xt calls.
#include "kits/xd_runtime.h"

#include <X11/Shell.h>
#include <X11/StringDefs.h>

namespace {

// The child of a dialog shell that Motif shows when it is managed.
Widget dialog_child(Widget root) {
    // A null root or one that is not a shell comes back unchanged, so xd_show and xd_hide then
    // manage or unmanage the root itself, and callers still have to test for null.
    if (root == nullptr || !XtIsShell(root))
        return root;
    WidgetList children = nullptr;
    Cardinal count = 0;
    XtVaGetValues(root, XtNchildren, &children, XtNnumChildren, &count, nullptr);
    // A shell with no child yet gives null. The list belongs to the shell widget, so it is read
    // here and not freed.
    return count > 0 ? children[0] : nullptr;
}

// The widget a link callback's client data names, or null.
Widget linked(XtPointer client) {
    auto *variable = static_cast<Widget *>(client);
    // The client data is the address of a variable, not the widget itself, so a link may be bound
    // before the widget it names is created: the variable is read when the button is pressed.
    return variable != nullptr ? *variable : nullptr;
}

// The nearest shell of a widget (itself when it is one): Xt pops only shells up and down.
Widget shell_of(Widget w) {
    while (w != nullptr && !XtIsShell(w))
        w = XtParent(w);
    return w;
}

} // namespace

void XDmanage_link(Widget, XtPointer client, XtPointer) {
    if (Widget w = linked(client))
        XtManageChild(w);
}

void XDunmanage_link(Widget, XtPointer client, XtPointer) {
    if (Widget w = linked(client))
        XtUnmanageChild(w);
}

void XDpopup_link(Widget, XtPointer client, XtPointer) {
    if (Widget shell = shell_of(linked(client)))
        XtPopup(shell, XtGrabNone);
}

void XDpopdown_link(Widget, XtPointer client, XtPointer) {
    if (Widget shell = shell_of(linked(client)))
        XtPopdown(shell);
}

// The callback carries `this`. Left on a root that outlives the form, it would later write into a
// freed object. XtRemoveCallback takes away just the entry whose function and client data both
// match, so it does nothing for a form that never watched its root.
xd_XtWidget_c::~xd_XtWidget_c() {
    if (_xd_rootwidget != nullptr)
        XtRemoveCallback(_xd_rootwidget, XtNdestroyCallback, &xd_XtWidget_c::root_destroyed_cb,
                         this);
}

void xd_XtWidget_c::xd_enable() {
    if (_xd_rootwidget != nullptr)
        XtSetSensitive(_xd_rootwidget, True);
}

void xd_XtWidget_c::xd_disable() {
    if (_xd_rootwidget != nullptr)
        XtSetSensitive(_xd_rootwidget, False);
}

void xd_XtWidget_c::xd_destroy() {
    if (_xd_rootwidget == nullptr)
        return;
    Widget root = _xd_rootwidget;
    // The form lets go before the widget dies: Xt may put off the real destruction until the
    // current event is handled, and a show or hide called in between must already find null.
    XtRemoveCallback(root, XtNdestroyCallback, &xd_XtWidget_c::root_destroyed_cb, this);
    _xd_rootwidget = nullptr;
    XtDestroyWidget(root);
}

void xd_XtWidget_c::xd_watch_root() {
    if (_xd_rootwidget != nullptr)
        XtAddCallback(_xd_rootwidget, XtNdestroyCallback, &xd_XtWidget_c::root_destroyed_cb,
                      this);
}

void xd_XtWidget_c::root_destroyed_cb(Widget, XtPointer client, XtPointer) {
    static_cast<xd_XtWidget_c *>(client)->_xd_rootwidget = nullptr;
}

void xd_XmDialog_c::xd_show() {
    Widget child = dialog_child(_xd_rootwidget);
    if (child != nullptr)
        XtManageChild(child);
    // The child is managed first, so that the shell has its contents when it appears. If managing
    // the child has already popped the shell up, XtPopup only raises it.
    if (_xd_rootwidget != nullptr && XtIsShell(_xd_rootwidget))
        XtPopup(_xd_rootwidget, XtGrabNone);
}

void xd_XmDialog_c::xd_hide() {
    Widget child = dialog_child(_xd_rootwidget);
    if (child != nullptr)
        XtUnmanageChild(child);
    if (_xd_rootwidget != nullptr && XtIsShell(_xd_rootwidget))
        XtPopdown(_xd_rootwidget);
}

void xd_NonShellWidget_c::xd_show() {
    if (_xd_rootwidget != nullptr)
        XtManageChild(_xd_rootwidget);
}

void xd_NonShellWidget_c::xd_hide() {
    if (_xd_rootwidget != nullptr)
        XtUnmanageChild(_xd_rootwidget);
}
