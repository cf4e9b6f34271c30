// The schema search dialog's form on Motif frames and the caption widget.
#include "cmis_filter_item_search_dialog_xd.h"

#include "form_helpers.h"
#include "kp_messages.h"

#include "KwCaption.h"

#include <Xm/DialogS.h>
#include <Xm/Form.h>
#include <Xm/Frame.h>
#include <Xm/MessageB.h>
#include <Xm/TextF.h>
#include <Xm/ToggleB.h>

using srvfilter::button;
using srvfilter::label;

// Builds the search dialog's widget tree and routes its Motif callbacks to virtual methods. create
// makes the popup shell, a message box inside it and two framed groups in a form, then registers
// static thunks with the object as client data. The macro generates those thunks: they cast the
// client pointer back and call the virtual handler, so a derived class's override runs. The cast
// holds because create registers `this` as a CMISFilterItemSearchDialogXD pointer, the same type
// that is taken back out of the void pointer.
#define CFIS_THUNK(cb)                                                                             \
    void CMISFilterItemSearchDialogXD::cb##_thunk(Widget w, XtPointer client, XtPointer call) {    \
        static_cast<CMISFilterItemSearchDialogXD*>(client)->cb(w, call);                           \
    }
CFIS_THUNK(cfis_text_value_changed_cb)
CFIS_THUNK(cfis_query_value_changed_cb)
CFIS_THUNK(cfis_all_value_changed_cb)
CFIS_THUNK(cfis_help_cb)
CFIS_THUNK(cfis_search_cb)
CFIS_THUNK(cfis_cancel_cb)
CFIS_THUNK(cfis_ok_cb)
#undef CFIS_THUNK

namespace {

// The toggle becomes the frame's title through the child type. XmONE_OF_MANY sets the look of the
// indicator but groups nothing: the two toggles live in different frames, so Motif does not switch
// one off when the other goes on, and that is left to their value-changed handlers.
Widget frame_toggle(Widget frame, const char* name, int number, const char* text) {
    srvfilter::Label l(number, text);
    Widget t = XtVaCreateManagedWidget(name, xmToggleButtonWidgetClass, frame, XmNlabelString,
                                       static_cast<XmString>(l), XmNchildType,
                                       XmFRAME_TITLE_CHILD, XmNindicatorType, XmONE_OF_MANY,
                                       XmNfillOnSelect, True, nullptr);
    // The set mode shows as a filled diamond in the label's colour.
    Pixel fg = 0;
    // The foreground is read back from the finished widget because resources or Motif's own
    // defaults may have chosen it.
    XtVaGetValues(t, XmNforeground, &fg, nullptr);
    XtVaSetValues(t, XmNselectColor, fg, nullptr);
    return t;
}

// With no child type given, Motif takes this as the frame's work area, below the title toggle.
Widget caption(Widget frame, const char* name) {
    return XtVaCreateManagedWidget(name, kwCaptionWidgetClass, frame, XmNhorizontalSpacing, 10,
                                   XmNverticalSpacing, 6, XmNmarginWidth, 8, XmNmarginHeight, 6,
                                   nullptr);
}

} // namespace

// Call once before using the widget fields. A null or empty name falls back to the fixed shell
// name, for which X resources can be written.
void CMISFilterItemSearchDialogXD::create(Widget parent, char* name) {
    const char* shell_name = name && *name ? name : "cfis_dialog_shell";
    // XmUNMAP makes the window manager's close hide the shell and keep the widgets, so the dialog
    // can be shown again.
    _xd_rootwidget =
        XtVaCreatePopupShell(shell_name, xmDialogShellWidgetClass, parent, XmNtitle,
                             kp_message(1005, "CMIS Filter Item Search"), XmNallowShellResize, True,
                             XmNdeleteResponse, XmUNMAP, nullptr);
    xd_watch_root();

    // Left unmanaged here: managing the child of a dialog shell is what pops the shell up. The
    // template type brings no buttons of its own, so the three below are added as children. With
    // XmNautoUnmanage off, pressing one does not close the dialog by itself; its handler decides.
    cfis_dialog_tp = XtVaCreateWidget(
        "cfis_dialog_tp", xmMessageBoxWidgetClass, _xd_rootwidget, XmNdialogType, XmDIALOG_TEMPLATE,
        XmNdialogStyle, XmDIALOG_PRIMARY_APPLICATION_MODAL, XmNautoUnmanage, False, nullptr);
    cfis_ok_bt = button(cfis_dialog_tp, "cfis_ok_bt", 1006, "OK");
    cfis_cancel_bt = button(cfis_dialog_tp, "cfis_cancel_bt", 1007, "Cancel");
    cfis_help_bt = button(cfis_dialog_tp, "cfis_help_bt", 1008, "Help");

    cfis_main_form = XtVaCreateManagedWidget("cfis_main_form", xmFormWidgetClass, cfis_dialog_tp,
                                             XmNwidth, 550, nullptr);
    cfis_all_fr = XtVaCreateManagedWidget(
        "cfis_all_fr", xmFrameWidgetClass, cfis_main_form, XmNtopAttachment, XmATTACH_FORM,
        XmNleftAttachment, XmATTACH_FORM, XmNrightAttachment, XmATTACH_FORM, nullptr);
    cfis_all_tb = frame_toggle(cfis_all_fr, "cfis_all_tb", 1011, "All");
    cfis_all_cap = caption(cfis_all_fr, "cfis_all_cap");
    label(cfis_all_cap, "cfis_all_object_class_lb", 1009, "Object Class");
    cfis_all_object_class_combo = srvfilter::combo(cfis_all_cap, "cfis_all_object_class_combo");
    label(cfis_all_cap, "cfis_all_attr_id_lb", 1010, "Attribute ID");
    cfis_all_attr_id_combo = srvfilter::combo(cfis_all_cap, "cfis_all_attr_id_combo");

    // Hangs 8 pixels below the "All" frame and is tied to the form's bottom, so this frame takes
    // up the extra height when the dialog grows.
    cfis_query_fr = XtVaCreateManagedWidget(
        "cfis_query_fr", xmFrameWidgetClass, cfis_main_form, XmNtopAttachment, XmATTACH_WIDGET,
        XmNtopWidget, cfis_all_fr, XmNtopOffset, 8, XmNleftAttachment, XmATTACH_FORM,
        XmNrightAttachment, XmATTACH_FORM, XmNbottomAttachment, XmATTACH_FORM, nullptr);
    cfis_query_tb = frame_toggle(cfis_query_fr, "cfis_query_tb", 1017, "Query");
    cfis_query_cap = caption(cfis_query_fr, "cfis_query_cap");
    label(cfis_query_cap, "cfis_query_object_class_lb", 1012, "Object Class");
    cfis_query_object_class_text =
        XtVaCreateManagedWidget("cfis_query_object_class_text", xmTextFieldWidgetClass,
                                cfis_query_cap, KwNstretchHorizontal, True, nullptr);
    label(cfis_query_cap, "cfis_query_attr_id_lb", 1013, "Attribute ID");
    cfis_query_attr_id_text =
        XtVaCreateManagedWidget("cfis_query_attr_id_text", xmTextFieldWidgetClass, cfis_query_cap,
                                KwNstretchHorizontal, True, nullptr);
    cfis_search_bt = button(cfis_query_cap, "cfis_search_bt", 1014, "Search");
    label(cfis_query_cap, "cfis_search_lb", 1015, " ");
    label(cfis_query_cap, "cfis_query_result_lb", 1016, "Query Result");
    cfis_query_result_combo = srvfilter::combo(cfis_query_cap, "cfis_query_result_combo");

    // Registered last, when the widget fields are set, so a handler does not meet a null one. The
    // object must outlive these widgets, since they keep its address.
    XtAddCallback(cfis_ok_bt, XmNactivateCallback, cfis_ok_cb_thunk, this);
    XtAddCallback(cfis_cancel_bt, XmNactivateCallback, cfis_cancel_cb_thunk, this);
    XtAddCallback(cfis_help_bt, XmNactivateCallback, cfis_help_cb_thunk, this);
    XtAddCallback(cfis_search_bt, XmNactivateCallback, cfis_search_cb_thunk, this);
    XtAddCallback(cfis_all_tb, XmNvalueChangedCallback, cfis_all_value_changed_cb_thunk, this);
    XtAddCallback(cfis_query_tb, XmNvalueChangedCallback, cfis_query_value_changed_cb_thunk, this);
    // Both fields share one handler, which can tell them apart by its widget argument. Motif also
    // runs this callback when a program sets the text, not just on typing.
    for (Widget text : {cfis_query_object_class_text, cfis_query_attr_id_text})
        XtAddCallback(text, XmNvalueChangedCallback, cfis_text_value_changed_cb_thunk, this);
}
