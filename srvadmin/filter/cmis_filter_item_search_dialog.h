// The schema search dialog: all attributes of a chosen object class of the metadata
// repository, or those whose class and attribute names hold typed fragments; OK hands the
// chosen attribute identifier to the owner.
#pragma once

#include "cmis_filter_item_search_dialog_xd.h"

#include <string>
#include <vector>

#include "form_helpers.h"

class XtHelp;

class CMISFilterItemSearchDialog : public CMISFilterItemSearchDialogXD {
public:
    void create(Widget parent, char* name, XtHelp** help);
    void register_ok_callback(XtCallbackProc fn, XtPointer client);
    void manage();
    void unmanage();
    // The chosen attribute; `out` is left alone when none is.
    void get_search_result(std::string& out);
    // The cached classes whose names hold the fragment, ignoring case.
    void get_document_classes(std::vector<std::string>& list, const char* fragment);

protected:
    void cfis_text_value_changed_cb(Widget, XtPointer) override;
    void cfis_query_value_changed_cb(Widget, XtPointer) override;
    void cfis_all_value_changed_cb(Widget, XtPointer) override;
    void cfis_help_cb(Widget, XtPointer) override;
    void cfis_search_cb(Widget, XtPointer) override;
    void cfis_cancel_cb(Widget, XtPointer) override;
    void cfis_ok_cb(Widget, XtPointer) override;
    virtual void cfis_all_object_class_selection_cb(Widget, XtPointer);

private:
    using CMISFilterItemSearchDialogXD::create;
    static void class_selection_thunk(Widget, XtPointer, XtPointer);
    void set_mode(bool all);
    bool all_mode() const;
    void show_attributes_of(const std::string& object_class);

    std::vector<std::string> m_classes;
    XtHelp** m_help = nullptr;
    bool m_filled = false;
    srvfilter::OkCallbacks m_ok;
};
