// The filter item dialog's generated form: operator and substring kind in two drop-down
// lists, the attribute identifier with its Search button and the value, in a caption widget.
#pragma once

#include "kits/xd_runtime.h"

// NOLINTBEGIN(readability-identifier-naming)
class CMISFilterItemDialogXD : public xd_XmDialog_c {
public:
    // Builds the whole widget tree; the widget members are null until it has run, so it comes
    // before any other use.
    virtual void create(Widget parent, char* name);

protected:
    // Called before an edit takes effect; an empty body lets the edit through unchanged.
    virtual void cfi_attribute_id_value_text_modify_verify_cb(Widget, XtPointer) {}
    virtual void cfi_search_cb(Widget, XtPointer) {}
    // Called after either text field has changed; an override can read both fields as they now
    // stand.
    virtual void cfi_text_value_changed_cb(Widget, XtPointer) {}
    virtual void cfi_ok_cb(Widget, XtPointer) {}
    virtual void cfi_cancel_cb(Widget, XtPointer) {}
    virtual void cfi_help_cb(Widget, XtPointer) {}

private:
    // Static because Xt takes plain function pointers; the object comes back through the client
    // data.
    static void cfi_attribute_id_value_text_modify_verify_cb_thunk(Widget, XtPointer, XtPointer);
    static void cfi_search_cb_thunk(Widget, XtPointer, XtPointer);
    static void cfi_text_value_changed_cb_thunk(Widget, XtPointer, XtPointer);
    static void cfi_ok_cb_thunk(Widget, XtPointer, XtPointer);
    static void cfi_cancel_cb_thunk(Widget, XtPointer, XtPointer);
    static void cfi_help_cb_thunk(Widget, XtPointer, XtPointer);

public:
    // The widgets belong to the Xt widget tree and go with their parent, so these pointers are
    // never deleted here.
    Widget cfi_dialog_tp = nullptr;
    // Its user data is taken: the item dialog keeps the target widget there.
    Widget cfi_ok_bt = nullptr;
    Widget cfi_cancel_bt = nullptr;
    Widget cfi_help_bt = nullptr;
    Widget cfi_main_form = nullptr;
    Widget cfi_pw = nullptr;
    Widget cfi_operator_lb = nullptr;
    Widget cfi_operator_combo = nullptr;
    Widget cfi_sub_operator_lb = nullptr;
    Widget cfi_sub_operator_combo = nullptr;
    Widget cfi_attribute_id_lb = nullptr;
    Widget cfi_attribute_id_form = nullptr;
    Widget cfi_attribute_id_text = nullptr;
    Widget cfi_search_bt = nullptr;
    Widget cfi_attribute_value_lb = nullptr;
    Widget cfi_attribute_value_text = nullptr;
};
// NOLINTEND(readability-identifier-naming)
