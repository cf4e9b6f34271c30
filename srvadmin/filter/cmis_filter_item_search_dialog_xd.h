// The schema search dialog's generated form: an "All" frame choosing a class and one of its
// attributes, and a "Query" frame searching class and attribute names by fragments.
#pragma once

#include "kits/xd_runtime.h"

// NOLINTBEGIN(readability-identifier-naming)
class CMISFilterItemSearchDialogXD : public xd_XmDialog_c {
public:
    // Builds the whole form below `parent`. The widget fields are null until it has run.
    virtual void create(Widget parent, char* name);

protected:
    // The handlers do nothing by default, so a control whose handler is not overridden is simply
    // without effect.
    virtual void cfis_text_value_changed_cb(Widget, XtPointer) {}
    virtual void cfis_query_value_changed_cb(Widget, XtPointer) {}
    virtual void cfis_all_value_changed_cb(Widget, XtPointer) {}
    virtual void cfis_help_cb(Widget, XtPointer) {}
    virtual void cfis_search_cb(Widget, XtPointer) {}
    virtual void cfis_cancel_cb(Widget, XtPointer) {}
    virtual void cfis_ok_cb(Widget, XtPointer) {}

private:
    // Xt calls plain function pointers that carry no object, so these are static and recover the
    // object from the client data.
    static void cfis_text_value_changed_cb_thunk(Widget, XtPointer, XtPointer);
    static void cfis_query_value_changed_cb_thunk(Widget, XtPointer, XtPointer);
    static void cfis_all_value_changed_cb_thunk(Widget, XtPointer, XtPointer);
    static void cfis_help_cb_thunk(Widget, XtPointer, XtPointer);
    static void cfis_search_cb_thunk(Widget, XtPointer, XtPointer);
    static void cfis_cancel_cb_thunk(Widget, XtPointer, XtPointer);
    static void cfis_ok_cb_thunk(Widget, XtPointer, XtPointer);

public:
    // The handles are public, so code outside the class can fill and read the controls. Xt owns
    // the widgets: they are descendants of the root shell and are destroyed with it, so they must
    // not be used after that.
    Widget cfis_dialog_tp = nullptr;
    Widget cfis_ok_bt = nullptr;
    Widget cfis_cancel_bt = nullptr;
    Widget cfis_help_bt = nullptr;
    Widget cfis_main_form = nullptr;
    Widget cfis_all_fr = nullptr;
    Widget cfis_all_tb = nullptr;
    Widget cfis_all_cap = nullptr;
    Widget cfis_all_object_class_combo = nullptr;
    Widget cfis_all_attr_id_combo = nullptr;
    Widget cfis_query_fr = nullptr;
    Widget cfis_query_tb = nullptr;
    Widget cfis_query_cap = nullptr;
    Widget cfis_query_object_class_text = nullptr;
    Widget cfis_query_attr_id_text = nullptr;
    Widget cfis_search_bt = nullptr;
    Widget cfis_query_result_combo = nullptr;
};
// NOLINTEND(readability-identifier-naming)
