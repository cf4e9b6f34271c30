// The filter editor's form on Motif widgets.
#include "cmis_filter_dialog_xd.h"

#include "form_helpers.h"
#include "kp_messages.h"

#include <Xm/DialogS.h>
#include <Xm/Form.h>
#include <Xm/MessageB.h>
#include <Xm/PanedW.h>
#include <Xm/RowColumn.h>
#include <Xm/ScrolledW.h>
#include <Xm/Text.h>

using srvfilter::button;

// Each use defines one static thunk that Xt can hold as a plain function pointer. The client data
// was registered as a CMISFilterDialogXD pointer in create(), so the cast back must name this same
// class. The call through cb is virtual, so a derived editor's override runs instead of the empty
// base handler.
#define CF_THUNK(cb)                                                                               \
    void CMISFilterDialogXD::cb##_thunk(Widget w, XtPointer client, XtPointer call) {              \
        static_cast<CMISFilterDialogXD*>(client)->cb(w, call);                                     \
    }
CF_THUNK(cf_save_cb)
CF_THUNK(cf_load_cb)
CF_THUNK(cf_not_cb)
CF_THUNK(cf_or_cb)
CF_THUNK(cf_and_cb)
CF_THUNK(cf_item_cb)
CF_THUNK(cf_ok_cb)
CF_THUNK(cf_cancel_cb)
CF_THUNK(cf_help_cb)
#undef CF_THUNK

void CMISFilterDialogXD::create(Widget parent, char* name) {
    // A null or empty name falls back to a fixed one, so create(parent, "") still gives a shell
    // named cf_dialog_shell, and X resources have a stable name to match.
    const char* shell_name = name && *name ? name : "cf_dialog_shell";
    // XmUNMAP makes the window manager's close action hide the dialog instead of destroying it,
    // which keeps the widget pointers stored below valid for the next opening.
    _xd_rootwidget = XtVaCreatePopupShell(shell_name, xmDialogShellWidgetClass, parent, XmNtitle,
                                          kp_message(1027, "CMIS Filter"), XmNallowShellResize,
                                          True, XmNdeleteResponse, XmUNMAP, nullptr);
    xd_watch_root();

    // Created unmanaged on purpose: a dialog shell pops up when its child is managed, so opening
    // is left to a later call. With XmNautoUnmanage off, a button press does not close the dialog
    // by itself and each handler decides.
    cf_dialog_tp =
        XtVaCreateWidget("cf_dialog_tp", xmMessageBoxWidgetClass, _xd_rootwidget, XmNdialogType,
                         XmDIALOG_TEMPLATE, XmNautoUnmanage, False, nullptr);
    cf_ok_bt = button(cf_dialog_tp, "cf_ok_bt", 1028, "OK");
    cf_cancel_bt = button(cf_dialog_tp, "cf_cancel_bt", 1029, "Cancel");
    cf_load_bt = button(cf_dialog_tp, "cf_load_bt", 1030, "Load...");
    cf_save_bt = button(cf_dialog_tp, "cf_save_bt", 1031, "Save...");
    cf_help_bt = button(cf_dialog_tp, "cf_help_bt", 1032, "Help");

    // A template message box places its push buttons in a row at the bottom and takes one other
    // child as its work area, which is this form.
    cf_main_form =
        XtVaCreateManagedWidget("cf_main_form", xmFormWidgetClass, cf_dialog_tp, nullptr);
    cf_bts_form =
        XtVaCreateManagedWidget("cf_bts_form", xmRowColumnWidgetClass, cf_main_form, XmNorientation,
                                XmHORIZONTAL, XmNpacking, XmPACK_COLUMN, XmNtopAttachment,
                                XmATTACH_FORM, XmNleftAttachment, XmATTACH_FORM, nullptr);
    cf_item_bt = button(cf_bts_form, "cf_item_bt", 1033, "item");
    cf_and_bt = button(cf_bts_form, "cf_and_bt", 1034, "and");
    cf_or_bt = button(cf_bts_form, "cf_or_bt", 1035, "or");
    cf_not_bt = button(cf_bts_form, "cf_not_bt", 1036, "not");

    // The paned window hangs 4 pixels below the button row and is attached to the form's other
    // three sides, so it takes up all resizing. The row must already exist because XmNtopWidget
    // refers to it.
    cf_pw = XtVaCreateManagedWidget("cf_pw", xmPanedWindowWidgetClass, cf_main_form, XmNorientation,
                                    XmHORIZONTAL, XmNtopAttachment, XmATTACH_WIDGET, XmNtopWidget,
                                    cf_bts_form, XmNtopOffset, 4, XmNleftAttachment, XmATTACH_FORM,
                                    XmNrightAttachment, XmATTACH_FORM, XmNbottomAttachment,
                                    XmATTACH_FORM, nullptr);
    cf_nav_sw =
        XtVaCreateManagedWidget("cf_nav_sw", xmScrolledWindowWidgetClass, cf_pw, XmNscrollingPolicy,
                                XmAUTOMATIC, XmNwidth, 300, XmNheight, 300, nullptr);
    // The text is output only: it cannot be edited and shows no cursor, yet it needs multi-line
    // mode to break the filter over several lines.
    Arg text_args[] = {{XmNeditMode, XmMULTI_LINE_EDIT},
                       {XmNeditable, False},
                       {XmNcursorPositionVisible, False},
                       {XmNrows, 18},
                       {XmNcolumns, 44}};
    // XmCreateScrolledText wraps the text in its own scrolled window and returns the inner text
    // widget unmanaged, hence the separate manage call. It is made after cf_nav_sw and so becomes
    // the second pane.
    cf_cmis_filter_text = XmCreateScrolledText(cf_pw, const_cast<char*>("cf_cmis_filter_text"),
                                               text_args, XtNumber(text_args));
    XtManageChild(cf_cmis_filter_text);

    // The callbacks hold a bare pointer to this object, so it has to live as long as the widgets
    // can still fire.
    XtAddCallback(cf_ok_bt, XmNactivateCallback, cf_ok_cb_thunk, this);
    XtAddCallback(cf_cancel_bt, XmNactivateCallback, cf_cancel_cb_thunk, this);
    XtAddCallback(cf_load_bt, XmNactivateCallback, cf_load_cb_thunk, this);
    XtAddCallback(cf_save_bt, XmNactivateCallback, cf_save_cb_thunk, this);
    XtAddCallback(cf_help_bt, XmNactivateCallback, cf_help_cb_thunk, this);
    XtAddCallback(cf_item_bt, XmNactivateCallback, cf_item_cb_thunk, this);
    XtAddCallback(cf_and_bt, XmNactivateCallback, cf_and_cb_thunk, this);
    XtAddCallback(cf_or_bt, XmNactivateCallback, cf_or_cb_thunk, this);
    XtAddCallback(cf_not_bt, XmNactivateCallback, cf_not_cb_thunk, this);
}
