// The filter item dialog: composes one item's text (operator, substring kind, attribute and,
// except for "present", a value), with the schema search for the attribute. OK is taken only
// for a text the filter parser reads as an item.
#pragma once

#include "cmis_filter_item_dialog_xd.h"
#include "cmis_filter_item_search_dialog.h"
#include "form_helpers.h"

#include <memory>
#include <string>

class ErrDialogBox;
class XtHelp;

class CMISFilterItemDialog : public CMISFilterItemDialogXD {
public:
    CMISFilterItemDialog();
    ~CMISFilterItemDialog() override;

    void create(Widget parent, char* name, XtHelp** help);
    void register_ok_callback(XtCallbackProc fn, XtPointer client);
    // Opens the dialog for a target node widget (null for a new root item); a null type keeps
    // the operator and substring kind chosen last.
    void manage(Widget target, const char* type, const char* substring, const char* attribute,
                const char* value);
    void manage();
    void unmanage();
    // Appends the item text; `out` stays as it was when a list cannot be read.
    void get_item_text(std::string& out);
    // The target stored when the dialog was opened.
    Widget get_target() const;
    CMISFilterItemSearchDialog* search_dialog() { return m_search.get(); }

protected:
    void cfi_search_cb(Widget, XtPointer) override;
    void cfi_text_value_changed_cb(Widget, XtPointer) override;
    void cfi_ok_cb(Widget, XtPointer) override;
    void cfi_cancel_cb(Widget, XtPointer) override;
    void cfi_help_cb(Widget, XtPointer) override;
    virtual void cfi_operator_selection_cb(Widget, XtPointer);
    virtual void cfi_search_ok_cb(Widget, XtPointer);

private:
    using CMISFilterItemDialogXD::create;
    static void operator_selection_thunk(Widget, XtPointer, XtPointer);
    static void search_ok_thunk(Widget, XtPointer, XtPointer);
    static void error_ok_cb(Widget, XtPointer, XtPointer);
    void fill_lists();
    void operator_chosen(const std::string& op);

    std::unique_ptr<CMISFilterItemSearchDialog> m_search;
    std::unique_ptr<ErrDialogBox> m_error;
    XtHelp** m_help = nullptr;
    bool m_filled = false;
    srvfilter::OkCallbacks m_ok;
};

bool text_is_not_empty(Widget text);
