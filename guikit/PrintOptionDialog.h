// The print dialog: prints a printer object to one of the spooler's printers (with copies and
// a banner title) or to a file, as text or as a table, and reports failures in its error box.
#pragma once

#include "PrintOptionDialogXD.h"

#include <memory>
#include <string>
#include <vector>

class CSpinBox_KPapp;
class ErrDialogBox;
class PrintErrorBox;
class PrinterObjectBase;
class XtHelp;

class PrintOptionDialog : public PrintOptionDialogXD {
public:
    PrintOptionDialog();
    ~PrintOptionDialog() override;
    PrintOptionDialog(const PrintOptionDialog &) = delete;
    PrintOptionDialog &operator=(const PrintOptionDialog &) = delete;

    void create(Widget parent, char *name) override;
    virtual void set_to_default() {}

    void start_print_option_dialog(PrinterObjectBase *object, Widget);
    void post(PrinterObjectBase *object, int withType, void *);
    // A given procedure replaces the dialog's own printing as the Print button's action.
    void set_print_callback(XtCallbackProc proc, void *data);
    // The variable holding the help client asked for the dialog's topics, read when Help is
    // pressed; the program's global `help` unless another is given.
    void set_help_client(XtHelp **client) { help_ = client; }

    int get_print_type();
    void print() { po_print_cb(po_print_bt, nullptr); }

    void find_printers();
    int is_valid_printer(const char *name);
    void show_error_dialog(const char *text);
    // 1 for Yes, 0 for No; a modal question with its own event loop.
    int question_dialog(Widget parent, const char *text);

    const std::vector<std::string> &printers() const { return printers_; }
    Widget file_selection() const { return fchooser_; }
    ErrDialogBox *error_box() const;
    CSpinBox_KPapp *copies() const { return copies_.get(); }

protected:
    void po_file_printer_value_changed_cb(Widget, XtPointer) override;
    void po_fchooser_cb(Widget, XtPointer) override;
    void po_help_cb(Widget, XtPointer) override;
    void po_cancel_cb(Widget, XtPointer) override;
    void po_print_cb(Widget, XtPointer) override;

    virtual void po_error_dialog_box_ok_cb(Widget, XtPointer);
    virtual void po_fchooser_ok_cb(Widget, XtPointer);
    virtual void po_fchooser_cancel_cb(Widget, XtPointer);
    virtual void po_fchooser_help_cb(Widget, XtPointer);

private:
    void add_printer(const std::string &name, const char *shown);
    void show_help(int topic);
    void print_to_file();
    void print_to_printer();

    Widget fchooser_ = nullptr;
    PrinterObjectBase *object_ = nullptr;
    std::unique_ptr<PrintErrorBox> error_box_;
    std::unique_ptr<CSpinBox_KPapp> copies_;
    std::vector<std::string> printers_;
    XtHelp **help_;
    XtCallbackProc print_proc_ = nullptr;
    void *print_data_ = nullptr;
};
