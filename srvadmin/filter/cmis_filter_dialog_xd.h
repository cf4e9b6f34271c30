// The filter editor's generated form: a template dialog with OK, Cancel, Load..., Save... and
// Help, the node buttons, and a paned window with the outline's scrolled window beside the
// printed filter. The callbacks do nothing here; the editor overrides them.
#pragma once

#include "kits/xd_runtime.h"

// NOLINTBEGIN(readability-identifier-naming)
class CMISFilterDialogXD : public xd_XmDialog_c {
public:
    virtual void create(Widget parent, char* name);

protected:
    virtual void cf_save_cb(Widget, XtPointer) {}
    virtual void cf_load_cb(Widget, XtPointer) {}
    virtual void cf_not_cb(Widget, XtPointer) {}
    virtual void cf_or_cb(Widget, XtPointer) {}
    virtual void cf_and_cb(Widget, XtPointer) {}
    virtual void cf_item_cb(Widget, XtPointer) {}
    virtual void cf_ok_cb(Widget, XtPointer) {}
    virtual void cf_cancel_cb(Widget, XtPointer) {}
    virtual void cf_help_cb(Widget, XtPointer) {}

private:
    static void cf_save_cb_thunk(Widget, XtPointer, XtPointer);
    static void cf_load_cb_thunk(Widget, XtPointer, XtPointer);
    static void cf_not_cb_thunk(Widget, XtPointer, XtPointer);
    static void cf_or_cb_thunk(Widget, XtPointer, XtPointer);
    static void cf_and_cb_thunk(Widget, XtPointer, XtPointer);
    static void cf_item_cb_thunk(Widget, XtPointer, XtPointer);
    static void cf_ok_cb_thunk(Widget, XtPointer, XtPointer);
    static void cf_cancel_cb_thunk(Widget, XtPointer, XtPointer);
    static void cf_help_cb_thunk(Widget, XtPointer, XtPointer);

public:
    Widget cf_dialog_tp = nullptr;
    Widget cf_ok_bt = nullptr;
    Widget cf_cancel_bt = nullptr;
    Widget cf_load_bt = nullptr;
    Widget cf_save_bt = nullptr;
    Widget cf_help_bt = nullptr;
    Widget cf_main_form = nullptr;
    Widget cf_bts_form = nullptr;
    Widget cf_item_bt = nullptr;
    Widget cf_and_bt = nullptr;
    Widget cf_or_bt = nullptr;
    Widget cf_not_bt = nullptr;
    Widget cf_pw = nullptr;
    Widget cf_nav_sw = nullptr;
    Widget cf_cmis_filter_text = nullptr;
};
// NOLINTEND(readability-identifier-naming)
