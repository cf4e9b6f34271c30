// The filter item dialog's form on Motif widgets and the caption widget.
#include "cmis_filter_item_dialog_xd.h"

#include "form_helpers.h"
#include "kp_messages.h"

#include "KwCaption.h"

#include <Xm/DialogS.h>
#include <Xm/Form.h>
#include <Xm/MessageB.h>
#include <Xm/TextF.h>

using srvfilter::button;
using srvfilter::label;

// The thunk uses up the client data as the object pointer and passes on only the widget and the
// call data. The cast must name this class, because create() registers its own this pointer; the
// virtual call then reaches CMISFilterItemDialog where it overrides the handler.
#define CFI_THUNK(cb)                                                                              \
    void CMISFilterItemDialogXD::cb##_thunk(Widget w, XtPointer client, XtPointer call) {          \
        static_cast<CMISFilterItemDialogXD*>(client)->cb(w, call);                                 \
    }
CFI_THUNK(cfi_attribute_id_value_text_modify_verify_cb)
CFI_THUNK(cfi_search_cb)
CFI_THUNK(cfi_text_value_changed_cb)
CFI_THUNK(cfi_ok_cb)
CFI_THUNK(cfi_cancel_cb)
CFI_THUNK(cfi_help_cb)
#undef CFI_THUNK

void CMISFilterItemDialogXD::create(Widget parent, char* name) {
    // An empty name is treated like a null one, so the shell is never created nameless.
    const char* shell_name = name && *name ? name : "cfi_dialog_shell";
    // Closing through the window manager only unmaps the dialog, so the same widgets serve every
    // later opening.
    _xd_rootwidget = XtVaCreatePopupShell(shell_name, xmDialogShellWidgetClass, parent, XmNtitle,
                                          kp_message(1018, "CMIS Filter Item"), XmNallowShellResize,
                                          True, XmNdeleteResponse, XmUNMAP, nullptr);
    xd_watch_root();

    // The modal style blocks input to the ancestor windows while the dialog is up, so the tree the
    // item belongs to cannot be worked on there meanwhile. XmNautoUnmanage is off because a
    // refused OK has to leave the dialog open with the typed text.
    cfi_dialog_tp = XtVaCreateWidget(
        "cfi_dialog_tp", xmMessageBoxWidgetClass, _xd_rootwidget, XmNdialogType, XmDIALOG_TEMPLATE,
        XmNdialogStyle, XmDIALOG_PRIMARY_APPLICATION_MODAL, XmNautoUnmanage, False, nullptr);
    cfi_ok_bt = button(cfi_dialog_tp, "cfi_ok_bt", 1019, "OK");
    cfi_cancel_bt = button(cfi_dialog_tp, "cfi_cancel_bt", 1020, "Cancel");
    cfi_help_bt = button(cfi_dialog_tp, "cfi_help_bt", 1021, "Help");

    cfi_main_form = XtVaCreateManagedWidget("cfi_main_form", xmFormWidgetClass, cfi_dialog_tp,
                                            XmNwidth, 550, nullptr);
    // The caption widget is attached on all four sides and so follows the form, which asks for a
    // width of 550.
    cfi_pw = XtVaCreateManagedWidget(
        "cfi_pw", kwCaptionWidgetClass, cfi_main_form, XmNhorizontalSpacing, 10, XmNverticalSpacing,
        6, XmNtopAttachment, XmATTACH_FORM, XmNleftAttachment, XmATTACH_FORM, XmNrightAttachment,
        XmATTACH_FORM, XmNbottomAttachment, XmATTACH_FORM, nullptr);
    // The caption widget's children are created in strict turn, a label and then its field, for
    // four rows. A new row should keep that turn.
    cfi_operator_lb = label(cfi_pw, "cfi_operator_lb", 1022, "Operator");
    cfi_operator_combo = srvfilter::combo(cfi_pw, "cfi_operator_combo");
    // The blank caption keeps the label and field sequence complete for the substring kind, which
    // continues the operator row above it.
    cfi_sub_operator_lb = label(cfi_pw, "cfi_sub_operator_lb", 1023, " ");
    cfi_sub_operator_combo = srvfilter::combo(cfi_pw, "cfi_sub_operator_combo");
    cfi_attribute_id_lb = label(cfi_pw, "cfi_attribute_id_lb", 1024, "Attribute ID");
    // The third row needs a text field and a button in one place, so a form stands in as its
    // single field. It is stretched horizontally like the value field.
    cfi_attribute_id_form = XtVaCreateManagedWidget("cfi_attribute_id_form", xmFormWidgetClass,
                                                    cfi_pw, KwNstretchHorizontal, True, nullptr);
    // Created before the text field, although it stands to the right of it, because the text field
    // names it in XmNrightWidget. The button keeps to the right edge and the text takes the
    // remaining width, less a gap of 6 pixels.
    cfi_search_bt = button(cfi_attribute_id_form, "cfi_search_bt", 1025, "Search");
    XtVaSetValues(cfi_search_bt, XmNtopAttachment, XmATTACH_FORM, XmNbottomAttachment,
                  XmATTACH_FORM, XmNrightAttachment, XmATTACH_FORM, nullptr);
    cfi_attribute_id_text = XtVaCreateManagedWidget(
        "cfi_attribute_id_text", xmTextFieldWidgetClass, cfi_attribute_id_form, XmNtopAttachment,
        XmATTACH_FORM, XmNbottomAttachment, XmATTACH_FORM, XmNleftAttachment, XmATTACH_FORM,
        XmNrightAttachment, XmATTACH_WIDGET, XmNrightWidget, cfi_search_bt, XmNrightOffset, 6,
        nullptr);
    cfi_attribute_value_lb = label(cfi_pw, "cfi_attribute_value_lb", 1026, "Attribute Value");
    cfi_attribute_value_text =
        XtVaCreateManagedWidget("cfi_attribute_value_text", xmTextFieldWidgetClass, cfi_pw,
                                KwNstretchHorizontal, True, nullptr);

    XtAddCallback(cfi_ok_bt, XmNactivateCallback, cfi_ok_cb_thunk, this);
    XtAddCallback(cfi_cancel_bt, XmNactivateCallback, cfi_cancel_cb_thunk, this);
    XtAddCallback(cfi_help_bt, XmNactivateCallback, cfi_help_cb_thunk, this);
    XtAddCallback(cfi_search_bt, XmNactivateCallback, cfi_search_cb_thunk, this);
    // Both fields share the same handlers, since OK depends on the two together. Motif calls the
    // modify-verify callback before a change is made and the value-changed callback after it, so
    // only the latter sees the new text. Text set by the program fires them too.
    for (Widget text : {cfi_attribute_id_text, cfi_attribute_value_text}) {
        XtAddCallback(text, XmNmodifyVerifyCallback,
                      cfi_attribute_id_value_text_modify_verify_cb_thunk, this);
        XtAddCallback(text, XmNvalueChangedCallback, cfi_text_value_changed_cb_thunk, this);
    }
}
