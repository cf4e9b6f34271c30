// The generated form of the two-list chooser: a left list of everything that may be chosen, a
// right list of what is chosen, the buttons between them and Select All and Deselect All below
// each.
#pragma once

#include "forms/form_callback.h"
#include "kits/xd_runtime.h"

// NOLINTBEGIN(readability-identifier-naming)
class SubsetListDialog : public xd_NonShellWidget_c {
public:
    virtual void create(Widget parent, char* name);
    OE_FORM_CALLBACK(SubsetListDialog, right_deselect_all_cb)
    OE_FORM_CALLBACK(SubsetListDialog, right_select_all_cb)
    OE_FORM_CALLBACK(SubsetListDialog, left_deselect_all_cb)
    OE_FORM_CALLBACK(SubsetListDialog, left_select_all_cb)
    OE_FORM_CALLBACK(SubsetListDialog, remove_cb)
    OE_FORM_CALLBACK(SubsetListDialog, add_cb)

    Widget members_top_form = nullptr, set_list_form = nullptr, left_label = nullptr,
           all_scroll = nullptr, form4 = nullptr, left_select_button = nullptr,
           left_deselect_button = nullptr, form7 = nullptr, add_button = nullptr,
           remove_button = nullptr, subset_list_form = nullptr, right_label = nullptr,
           members_scroll = nullptr, form6 = nullptr, right_select_button = nullptr,
           right_deselect_button = nullptr;
};
// NOLINTEND(readability-identifier-naming)
