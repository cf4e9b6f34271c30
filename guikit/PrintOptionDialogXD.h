// The print dialog's generated form: its widget tree, labels and attachments, with the
// buttons' and destination toggles' callbacks bound to virtual operations that do nothing here.
#pragma once

#include "kits/xd_runtime.h"

// NOLINTBEGIN(readability-identifier-naming)
class PrintOptionDialogXD : public xd_XmDialog_c {
public:
    // The widget members are null until this has run, so an override must call it before using
    // them.
    virtual void create(Widget parent, char *name);

protected:
    // Runs for whichever destination toggle changed, whether it went on or off; the widget
    // argument tells which one.
    virtual void po_file_printer_value_changed_cb(Widget, XtPointer) {}
    virtual void po_fchooser_cb(Widget, XtPointer) {}
    virtual void po_help_cb(Widget, XtPointer) {}
    virtual void po_cancel_cb(Widget, XtPointer) {}
    virtual void po_print_cb(Widget, XtPointer) {}

    // The second argument of each thunk must be a PrintOptionDialogXD pointer converted to
    // XtPointer. A derived pointer has to be converted to this class first.
    static void po_file_printer_value_changed_thunk(Widget, XtPointer, XtPointer);
    static void po_fchooser_thunk(Widget, XtPointer, XtPointer);
    static void po_help_thunk(Widget, XtPointer, XtPointer);
    static void po_cancel_thunk(Widget, XtPointer, XtPointer);
    static void po_print_thunk(Widget, XtPointer, XtPointer);

public:
    // These are handles into the Xt widget tree. Destroying a parent widget destroys its children
    // too, after which the handles below it must not be used.
    Widget print_option_dialog_template = nullptr;
    Widget po_print_bt = nullptr;
    Widget po_cancel_bt = nullptr;
    Widget po_help_bt = nullptr;
    Widget form1 = nullptr;
    Widget widget7 = nullptr;
    Widget widget9 = nullptr;
    Widget po_file_tb = nullptr;
    Widget po_printer_tb = nullptr;
    Widget po_file_text = nullptr;
    Widget po_fchooser_bt = nullptr;
    Widget po_printer_combo = nullptr;
    Widget widget17 = nullptr;
    Widget widget18 = nullptr;
    Widget po_copies_spinbox = nullptr;
    Widget widget21 = nullptr;
    Widget widget22 = nullptr;
    Widget po_banner_text = nullptr;
    Widget sep1 = nullptr;
    Widget po_text_table_radiobox = nullptr;
    Widget po_type_text_tb = nullptr;
    Widget po_type_table_tb = nullptr;
};
// NOLINTEND(readability-identifier-naming)
