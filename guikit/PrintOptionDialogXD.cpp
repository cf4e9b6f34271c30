// The print dialog's form on Motif widgets and the kit's combo and spin boxes.
#include "PrintOptionDialogXD.h"

#include "kits/spin_combo.h"
#include "kp_messages.h"

#include <Xm/DialogS.h>
#include <Xm/Form.h>
#include <Xm/Label.h>
#include <Xm/MessageB.h>
#include <Xm/PushB.h>
#include <Xm/RowColumn.h>
#include <Xm/Separator.h>
#include <Xm/TextF.h>
#include <Xm/ToggleB.h>

namespace {

// A label string from the catalogue, freed after the widget has copied it.
class Label {
public:
    // XmStringCreateLocalized allocates a compound string that this object owns until it goes out
    // of scope. The cast is there because the Motif function takes a plain char pointer.
    Label(int number, const char *text)
        : s_(XmStringCreateLocalized(const_cast<char *>(kp_message(number, text)))) {}
    // Copying is disabled below because two copies would each free the same string here.
    ~Label() { XmStringFree(s_); }
    Label(const Label &) = delete;
    Label &operator=(const Label &) = delete;
    // This conversion is not applied to an argument passed through "...", so the helpers below
    // have to cast to XmString themselves before handing the label to XtVaCreateManagedWidget.
    operator XmString() const { return s_; }

private:
    XmString s_;
};

// Returns the button already managed and without any attachments. Callers that place it in a form
// set those afterwards with XtVaSetValues, as is done for po_fchooser_bt.
Widget button(Widget parent, const char *name, int number, const char *text) {
    Label l(number, text);
    return XtVaCreateManagedWidget(name, xmPushButtonWidgetClass, parent, XmNlabelString,
                                   static_cast<XmString>(l), nullptr);
}

Widget toggle(Widget parent, const char *name, int number, const char *text) {
    Label l(number, text);
    return XtVaCreateManagedWidget(name, xmToggleButtonWidgetClass, parent, XmNlabelString,
                                   static_cast<XmString>(l), nullptr);
}

Widget label(Widget parent, const char *name, int number, const char *text) {
    Label l(number, text);
    return XtVaCreateManagedWidget(name, xmLabelWidgetClass, parent, XmNlabelString,
                                   static_cast<XmString>(l), nullptr);
}

} // namespace

// Builds the tree from the shell inwards, since a widget needs its parent, and an attachment needs
// the widget it names, to exist first. The template is created unmanaged and nothing here manages
// it, so showing the dialog is left to a later step.
void PrintOptionDialogXD::create(Widget parent, char *name) {
    // A null or empty name falls back to a fixed one, so the shell has a usable resource name in
    // either case.
    const char *shell_name = name != nullptr && *name != '\0' ? name : "print_option_dialog_shell";
    _xd_rootwidget = XtVaCreatePopupShell(shell_name, xmDialogShellWidgetClass, parent, XmNtitle,
                                          kp_message(200, "Print"), XmNallowShellResize, True,
                                          XmNdeleteResponse, XmUNMAP, nullptr);
    xd_watch_root();

    // XmDIALOG_TEMPLATE gives a message box with no text, symbol or buttons of its own; the push
    // buttons added to it form its button row in order of creation. With XmNautoUnmanage False a
    // button press does not close the dialog, so it can stay up after a failed print until a
    // callback takes it down.
    print_option_dialog_template = XtVaCreateWidget(
        "print_option_dialog_template", xmMessageBoxWidgetClass, _xd_rootwidget, XmNdialogType,
        XmDIALOG_TEMPLATE, XmNautoUnmanage, False, nullptr);
    po_print_bt = button(print_option_dialog_template, "po_print_bt", 200, "Print");
    po_cancel_bt = button(print_option_dialog_template, "po_cancel_bt", 201, "Cancel");
    po_help_bt = button(print_option_dialog_template, "po_help_bt", 202, "Help");

    // The template uses this child, which is not a button, as its work area above the button row.
    form1 = XtVaCreateManagedWidget("form1", xmFormWidgetClass, print_option_dialog_template,
                                    nullptr);

    // The destination: file or printer, each with its own field to the right.
    widget7 = XtVaCreateManagedWidget("widget7", xmFormWidgetClass, form1, XmNtopAttachment,
                                      XmATTACH_FORM, XmNleftAttachment, XmATTACH_FORM,
                                      XmNfractionBase, 100, nullptr);
    // XmCreateRadioBox returns an unmanaged widget. It is managed only after both toggles are in
    // it, so its size is worked out once with its full contents.
    widget9 = XmCreateRadioBox(widget7, const_cast<char *>("widget9"), nullptr, 0);
    XtVaSetValues(widget9, XmNtopAttachment, XmATTACH_FORM, XmNleftAttachment, XmATTACH_FORM,
                  XmNspacing, 12, nullptr);
    po_file_tb = toggle(widget9, "po_file_tb", 203, "Print to file: ");
    po_printer_tb = toggle(widget9, "po_printer_tb", 204, "Printer:");
    XtManageChild(widget9);
    // Made before the text field, whose right edge is attached to it.
    po_fchooser_bt = button(widget7, "po_fchooser_bt", 205, "...");
    XtVaSetValues(po_fchooser_bt, XmNtopAttachment, XmATTACH_FORM, XmNtopOffset, 8,
                  XmNrightAttachment, XmATTACH_FORM, XmNrightOffset, 4, nullptr);
    // The form's fraction base is 100, so position 50 is half its height: the field fills the
    // upper half and the combo box starts 4 pixels below the middle. In a form 80 pixels high the
    // field ends at 40 and the combo box begins at 44.
    po_file_text = XtVaCreateManagedWidget(
        "po_file_text", xmTextFieldWidgetClass, widget7, XmNcolumns, 24, XmNtopAttachment,
        XmATTACH_FORM, XmNtopOffset, 4, XmNbottomAttachment, XmATTACH_POSITION,
        XmNbottomPosition, 50, XmNleftAttachment, XmATTACH_WIDGET, XmNleftWidget, widget9,
        XmNrightAttachment, XmATTACH_WIDGET, XmNrightWidget, po_fchooser_bt, XmNrightOffset, 4,
        nullptr);
    // An Arg value is an integer type, so the widget pointer needs an explicit cast. The
    // variable-argument calls take the pointer as it is.
    Arg combo_args[] = {
        {XmNtopAttachment, XmATTACH_POSITION},     {XmNtopPosition, 50},
        {XmNtopOffset, 4},                         {XmNleftAttachment, XmATTACH_WIDGET},
        {XmNleftWidget, reinterpret_cast<XtArgVal>(widget9)},
        {XmNrightAttachment, XmATTACH_FORM},       {XmNrightOffset, 4},
    };
    po_printer_combo = kits::create_combo_box(widget7, "po_printer_combo", combo_args,
                                              XtNumber(combo_args));
    XtManageChild(po_printer_combo);

    // The number of copies, right of the destination.
    widget17 = XtVaCreateManagedWidget(
        "widget17", xmRowColumnWidgetClass, form1, XmNorientation, XmHORIZONTAL,
        XmNtopAttachment, XmATTACH_FORM, XmNtopOffset, 18, XmNleftAttachment, XmATTACH_WIDGET,
        XmNleftWidget, widget7, XmNrightAttachment, XmATTACH_FORM, nullptr);
    // The row column lays out its children in order of creation, so the label has to be made
    // before the spin box to stand on its left.
    widget18 = label(widget17, "widget18", 208, "   Copies: ");
    Arg spin_args[] = {{XmNcolumns, 3}, {XmNeditable, True}};
    po_copies_spinbox =
        kits::create_spin_box(widget17, "po_copies_spinbox", spin_args, XtNumber(spin_args));
    XtManageChild(po_copies_spinbox);

    // The banner title across the whole width.
    widget21 = XtVaCreateManagedWidget(
        "widget21", xmFormWidgetClass, form1, XmNtopAttachment, XmATTACH_WIDGET, XmNtopWidget,
        widget7, XmNtopOffset, 6, XmNleftAttachment, XmATTACH_FORM, XmNrightAttachment,
        XmATTACH_FORM, nullptr);
    widget22 = label(widget21, "widget22", 209, "Banner Page Title: ");
    XtVaSetValues(widget22, XmNtopAttachment, XmATTACH_FORM, XmNbottomAttachment, XmATTACH_FORM,
                  XmNleftAttachment, XmATTACH_FORM, XmNleftOffset, 4, nullptr);
    // Attached to the label on the left and the form on the right, so the field takes up all the
    // width gained when the dialog is widened.
    po_banner_text = XtVaCreateManagedWidget(
        "po_banner_text", xmTextFieldWidgetClass, widget21, XmNtopAttachment, XmATTACH_FORM,
        XmNleftAttachment, XmATTACH_WIDGET, XmNleftWidget, widget22, XmNrightAttachment,
        XmATTACH_FORM, XmNrightOffset, 4, nullptr);

    sep1 = XtVaCreateManagedWidget("sep1", xmSeparatorWidgetClass, form1, XmNtopAttachment,
                                   XmATTACH_WIDGET, XmNtopWidget, widget21, XmNtopOffset, 8,
                                   XmNleftAttachment, XmATTACH_FORM, XmNrightAttachment,
                                   XmATTACH_FORM, nullptr);
    // Unlike the destination toggles, these two get no callback in this method; the choice between
    // text and table is kept in the toggles' own state until it is read.
    po_text_table_radiobox =
        XmCreateRadioBox(form1, const_cast<char *>("po_text_table_radiobox"), nullptr, 0);
    XtVaSetValues(po_text_table_radiobox, XmNorientation, XmHORIZONTAL, XmNtopAttachment,
                  XmATTACH_WIDGET, XmNtopWidget, sep1, XmNleftAttachment, XmATTACH_FORM,
                  nullptr);
    po_type_text_tb = toggle(po_text_table_radiobox, "po_type_text_tb", 206, "Text");
    po_type_table_tb = toggle(po_text_table_radiobox, "po_type_table_tb", 207, "Table");
    XtManageChild(po_text_table_radiobox);

    // Xt stores this pointer as it is, so the object must outlive any callback the widgets can
    // still make. Inside this method its type is PrintOptionDialogXD *, the same type the thunks
    // cast back to, which the trip through XtPointer requires.
    XtAddCallback(po_print_bt, XmNactivateCallback, &po_print_thunk, this);
    XtAddCallback(po_cancel_bt, XmNactivateCallback, &po_cancel_thunk, this);
    XtAddCallback(po_help_bt, XmNactivateCallback, &po_help_thunk, this);
    XtAddCallback(po_fchooser_bt, XmNactivateCallback, &po_fchooser_thunk, this);
    // Both toggles share one callback. Switching from file to printer turns one off and the other
    // on, and each change is reported, so the callback runs twice for one click.
    XtAddCallback(po_file_tb, XmNvalueChangedCallback, &po_file_printer_value_changed_thunk,
                  this);
    XtAddCallback(po_printer_tb, XmNvalueChangedCallback, &po_file_printer_value_changed_thunk,
                  this);
}

// Xt calls a plain function with no object, so the client data carries it. The call through the
// virtual method then reaches the derived dialog's version; the other thunks work the same way.
void PrintOptionDialogXD::po_file_printer_value_changed_thunk(Widget w, XtPointer c, XtPointer d) {
    static_cast<PrintOptionDialogXD *>(c)->po_file_printer_value_changed_cb(w, d);
}
void PrintOptionDialogXD::po_fchooser_thunk(Widget w, XtPointer c, XtPointer d) {
    static_cast<PrintOptionDialogXD *>(c)->po_fchooser_cb(w, d);
}
void PrintOptionDialogXD::po_help_thunk(Widget w, XtPointer c, XtPointer d) {
    static_cast<PrintOptionDialogXD *>(c)->po_help_cb(w, d);
}
void PrintOptionDialogXD::po_cancel_thunk(Widget w, XtPointer c, XtPointer d) {
    static_cast<PrintOptionDialogXD *>(c)->po_cancel_cb(w, d);
}
void PrintOptionDialogXD::po_print_thunk(Widget w, XtPointer c, XtPointer d) {
    static_cast<PrintOptionDialogXD *>(c)->po_print_cb(w, d);
}
