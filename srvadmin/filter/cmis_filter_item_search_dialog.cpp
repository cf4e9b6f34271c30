// The schema search dialog's behaviour.
#include "cmis_filter_item_search_dialog.h"

#include "mdr_schema.h"

#include "busy_cursor.h"
#include "kits/spin_combo.h"

#include <Xm/ComboBox.h>
#include <Xm/TextF.h>
#include <Xm/ToggleB.h>

namespace {

// Includes the widget itself in the search and gives null when no shell is above it.
Widget shell_of(Widget w) {
    while (w && !XtIsShell(w))
        w = XtParent(w);
    return w;
}

// The count starts at 0, so a widget that does not fill it in reads as empty.
bool has_items(Widget combo) {
    int count = 0;
    XtVaGetValues(combo, XmNitemCount, &count, nullptr);
    return count > 0;
}

// Local to this file through the unnamed namespace, so it does not clash at link time with the
// global function of the same name.
bool text_is_not_empty(Widget text) {
    char* s = XmTextFieldGetString(text);
    const bool filled = s && *s;
    XtFree(s);
    return filled;
}

std::string field_text(Widget text) {
    char* s = XmTextFieldGetString(text);
    std::string out = s ? s : "";
    XtFree(s);
    return out;
}

} // namespace

// The base call creates the class list, so the selection callback can only be added after it.
void CMISFilterItemSearchDialog::create(Widget parent, char* name, XtHelp** help) {
    CMISFilterItemSearchDialogXD::create(parent, name);
    m_help = help;
    XtAddCallback(cfis_all_object_class_combo, XmNselectionCallback, class_selection_thunk, this);
}

void CMISFilterItemSearchDialog::class_selection_thunk(Widget w, XtPointer client, XtPointer call) {
    static_cast<CMISFilterItemSearchDialog*>(client)->cfis_all_object_class_selection_cb(w, call);
}

void CMISFilterItemSearchDialog::register_ok_callback(XtCallbackProc fn, XtPointer client) {
    m_ok.add(fn, client);
}

// Replaces the attribute list with that of one class and lets OK follow it: a class without
// attributes leaves nothing to accept. The leading :: picks the global schema function.
void CMISFilterItemSearchDialog::show_attributes_of(const std::string& object_class) {
    std::vector<std::string> attributes;
    ::get_attributes(object_class.c_str(), attributes, nullptr);
    srvfilter::set_combo_items(cfis_all_attr_id_combo, attributes);
    XtSetSensitive(cfis_ok_bt, !attributes.empty());
}

// The schema is read on the first opening only and the classes stay in m_classes, which the query
// mode searches as well. The query side is cleared on every opening, and the dialog starts in the
// "all" mode.
void CMISFilterItemSearchDialog::manage() {
    if (!m_filled) {
        m_filled = true;
        m_classes.clear();
        ::get_document_classes(m_classes, nullptr);
        srvfilter::set_combo_items(cfis_all_object_class_combo, m_classes);
        // The branch protects front(), which must not be called on an empty vector. Without
        // classes both lists are empty and OK is off.
        if (m_classes.empty()) {
            srvfilter::set_combo_items(cfis_all_attr_id_combo, {});
            XtSetSensitive(cfis_ok_bt, False);
        } else {
            show_attributes_of(m_classes.front());
        }
    }
    XmTextFieldSetString(cfis_query_object_class_text, const_cast<char*>(""));
    XmTextFieldSetString(cfis_query_attr_id_text, const_cast<char*>(""));
    srvfilter::set_combo_items(cfis_query_result_combo, {});
    XmToggleButtonSetState(cfis_all_tb, True, True);
    // Comes after the lists and texts are set, because it works out the button states from their
    // contents.
    set_mode(true);
    XtManageChild(cfis_dialog_tp);
}

void CMISFilterItemSearchDialog::unmanage() {
    XtUnmanageChild(cfis_dialog_tp);
}

// The mode has no field of its own; the toggle's state is the only record of it.
bool CMISFilterItemSearchDialog::all_mode() const {
    return XmToggleButtonGetState(cfis_all_tb);
}

// The False arguments stop the toggles from notifying, so setting them here does not call the
// value-changed handlers and come back into this method. The captions are switched in opposition,
// leaving just one side usable.
void CMISFilterItemSearchDialog::set_mode(bool all) {
    XmToggleButtonSetState(cfis_all_tb, all, False);
    XmToggleButtonSetState(cfis_query_tb, !all, False);
    XtSetSensitive(cfis_all_cap, all);
    XtSetSensitive(cfis_query_cap, !all);
    // OK depends on the list of the mode now active, so switching to a query without results turns
    // it off even if the other list is full.
    if (all) {
        XtSetSensitive(cfis_ok_bt, has_items(cfis_all_attr_id_combo));
        XtSetSensitive(cfis_search_bt, False);
    } else {
        XtSetSensitive(cfis_ok_bt, has_items(cfis_query_result_combo));
        XtSetSensitive(cfis_search_bt, text_is_not_empty(cfis_query_attr_id_text));
    }
}

void CMISFilterItemSearchDialog::cfis_all_value_changed_cb(Widget, XtPointer) {
    // Clicking the mode already chosen keeps it: one of the two is always set.
    set_mode(true);
}

void CMISFilterItemSearchDialog::cfis_query_value_changed_cb(Widget, XtPointer) {
    set_mode(false);
}

void CMISFilterItemSearchDialog::cfis_text_value_changed_cb(Widget, XtPointer) {
    XtSetSensitive(cfis_search_bt, text_is_not_empty(cfis_query_object_class_text) ||
                                       text_is_not_empty(cfis_query_attr_id_text));
}

// An empty selection leaves the attribute list as it was.
void CMISFilterItemSearchDialog::cfis_all_object_class_selection_cb(Widget, XtPointer) {
    const std::string chosen = kits::combo_box_selected(cfis_all_object_class_combo);
    if (chosen.empty())
        return;
    show_attributes_of(chosen);
}

// Appends the matching classes in their stored order. It works on the list cached by manage() and
// does not go back to the schema; being a member, it hides the global function of the same name.
void CMISFilterItemSearchDialog::get_document_classes(std::vector<std::string>& list,
                                                      const char* fragment) {
    for (const std::string& c : m_classes)
        if (contains_ignoring_case(c, fragment))
            list.push_back(c);
}

// Searches in two steps: the class fragment narrows the cached classes, then the schema is asked
// once per remaining class with the attribute fragment. With 3 matching classes that makes 3
// lookups into one result list, which is why the shell is busy and insensitive meanwhile.
void CMISFilterItemSearchDialog::cfis_search_cb(Widget, XtPointer) {
    Widget shell = shell_of(cfis_dialog_tp);
    set_busy_cursor(shell);
    XtSetSensitive(shell, False);
    const std::string class_fragment = field_text(cfis_query_object_class_text);
    const std::string attribute_fragment = field_text(cfis_query_attr_id_text);
    std::vector<std::string> classes;
    get_document_classes(classes, class_fragment.c_str());
    std::vector<std::string> found;
    for (const std::string& c : classes)
        ::get_attributes(c.c_str(), found, attribute_fragment.c_str());
    srvfilter::set_combo_items(cfis_query_result_combo, found);
    // OK follows the new results, so a search that finds nothing also takes back the OK of an
    // earlier one.
    XtSetSensitive(cfis_ok_bt, !found.empty());
    reset_busy_cursor(shell);
    XtSetSensitive(shell, True);
}

// Reads the list of the active mode. Without a selection the caller's string is left untouched, so
// a caller that must detect this passes an empty one in.
void CMISFilterItemSearchDialog::get_search_result(std::string& out) {
    const std::string chosen =
        kits::combo_box_selected(all_mode() ? cfis_all_attr_id_combo : cfis_query_result_combo);
    if (!chosen.empty())
        out = chosen;
}

void CMISFilterItemSearchDialog::cfis_help_cb(Widget, XtPointer) {
    srvfilter::show_help_topic(m_help, 10);
}

void CMISFilterItemSearchDialog::cfis_cancel_cb(Widget, XtPointer) {
    unmanage();
}

// Hides the dialog before telling the listeners; the lists keep their selection, so
// get_search_result() still works from a callback.
void CMISFilterItemSearchDialog::cfis_ok_cb(Widget w, XtPointer call) {
    unmanage();
    m_ok.run(w, call);
}
