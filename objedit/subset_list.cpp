// The chooser's behaviour and the two dialogs that carry it.
// The management API first: Xlib defines Status as a macro.
#include "objedit_globals.h"

#include "subset_list.h"

#include <Xm/Form.h>
#include <Xm/List.h>
#include <Xm/MessageB.h>

#include <algorithm>

// Lets the user build a selection by copying entries from a left list of everything available into
// a right list of chosen ones. SubsetList keeps a vector of texts beside each list widget, and its
// add, remove and clear change both so that indexes and rows agree. Two dialogs wrap it: create
// builds the chooser, reset fills it, manage pops it up, and OK reads the right list and passes
// its texts to the SNMP list or the RPC rows. Create must come before reset, which uses the
// chooser without checking for it.
std::vector<std::string> list_texts(Widget list) {
    std::vector<std::string> out;
    XmStringTable items = nullptr;
    int count = 0;
    XtVaGetValues(list, XmNitems, &items, XmNitemCount, &count, nullptr);
    for (int i = 0; i < count; ++i) {
        char* text = nullptr;
        if (XmStringGetLtoR(items[i], const_cast<char*>(XmFONTLIST_DEFAULT_TAG), &text) &&
            text != nullptr) {
            out.emplace_back(text);
            XtFree(text);
        } else {
            // An unreadable item still takes a place, so that index i always stands for list
            // position i + 1.
            out.emplace_back();
        }
    }
    return out;
}

// Returns whether a row was added, which lets SubsetList::add extend its own texts only when the
// widget grew too.
bool list_add_once(Widget list, const char* text) {
    XmString s = XmStringCreateLocalized(const_cast<char*>(text));
    bool add = !XmListItemExists(list, s);
    if (add)
        XmListAddItemUnselected(list, s, 0);
    XmStringFree(s);
    return add;
}

SubsetList::SubsetList(Widget parent, char* name, bool read_only) {
    create(parent, name);
    // Read-only disables just the buttons that select and move items; the program can still fill
    // both lists through set_list.
    if (read_only) {
        for (Widget b : {left_select_button, left_deselect_button, add_button, remove_button,
                         right_select_button, right_deselect_button})
            XtSetSensitive(b, False);
    }
}

void SubsetList::create(Widget parent, char* name) {
    // The generated widgets must exist before their translations can be overridden.
    SubsetListDialog::create(parent, name);
    // Button 1 without modifiers selects one item, button 2 toggles one.
    XtTranslations t = XtParseTranslationTable("None <Btn1Down>: ListBeginSelect()\n"
                                               "None <Btn1Up>: ListEndSelect()\n"
                                               "<Btn2Down>: ListBeginToggle()\n"
                                               "<Btn2Up>: ListEndToggle()");
    XtOverrideTranslations(all_scroll, t);
    XtOverrideTranslations(members_scroll, t);
}

void SubsetList::manage() {
    // Attached on all four sides, the chooser fills the form it sits in and grows with it.
    XtVaSetValues(members_top_form, XmNtopAttachment, XmATTACH_FORM, XmNbottomAttachment,
                  XmATTACH_FORM, XmNleftAttachment, XmATTACH_FORM, XmNrightAttachment,
                  XmATTACH_FORM, nullptr);
    Widget top = members_top_form;
    XDmanage_link(nullptr, &top, nullptr);
}

bool SubsetList::is_empty(List list) const {
    int count = 0;
    XtVaGetValues(list_widget(list), XmNitemCount, &count, nullptr);
    return count == 0;
}

void SubsetList::clear(List list) {
    XmListDeleteAllItems(list_widget(list));
    // Only this list's bookkeeping: the other list keeps its items.
    texts(list).clear();
}

namespace {
void set_title(Widget label, const char* text) {
    XmString s = XmStringCreateLocalized(const_cast<char*>(text ? text : ""));
    XtVaSetValues(label, XmNlabelString, s, nullptr);
    XmStringFree(s);
}
} // namespace

void SubsetList::set_left_list_title(const char* text) {
    set_title(left_label, text);
}
void SubsetList::set_right_list_title(const char* text) {
    set_title(right_label, text);
}

// Appends to out without clearing it, so a caller can gather several lists in one vector.
void SubsetList::get_list(std::vector<std::string>& out, List list) const {
    for (std::string& t : list_texts(list_widget(list)))
        out.push_back(std::move(t));
}

// Replaces the whole content. Duplicates are dropped by add: "a", "b", "a" gives two rows, "a" and
// "b".
void SubsetList::set_list(const std::vector<std::string>& items, List list) {
    clear(list);
    for (const std::string& t : items)
        add(t.c_str(), list);
}

void SubsetList::add(const char* text, List list) {
    if (text != nullptr && list_add_once(list_widget(list), text))
        texts(list).emplace_back(text);
}

void SubsetList::remove(const char* text, List list) {
    if (text == nullptr)
        return;
    // Deletes one match from the widget and one from the texts, each only if present, so removing
    // an unknown text changes nothing.
    XmString s = XmStringCreateLocalized(const_cast<char*>(text));
    if (XmListItemExists(list_widget(list), s))
        XmListDeleteItem(list_widget(list), s);
    XmStringFree(s);
    auto& v = texts(list);
    if (auto it = std::find(v.begin(), v.end(), text); it != v.end())
        v.erase(it);
}

void SubsetList::add_cb(Widget, XtPointer) {
    int* positions = nullptr;
    int count = 0;
    if (!XmListGetSelectedPos(all_scroll, &positions, &count))
        return;
    // Items are added in the order of the left list, whatever order Motif reports: positions 3 and
    // 1 become 1 and 3, read from indexes 0 and 2. The left list keeps its items, and those
    // already on the right are skipped.
    std::sort(positions, positions + count);
    const std::vector<std::string> all = list_texts(all_scroll);
    for (int i = 0; i < count; ++i) {
        const int at = positions[i] - 1; // Motif counts from 1
        if (at >= 0 && at < static_cast<int>(all.size()))
            add(all[static_cast<std::size_t>(at)].c_str(), right);
    }
    XtFree(reinterpret_cast<char*>(positions));
}

void SubsetList::remove_cb(Widget, XtPointer) {
    int* positions = nullptr;
    int count = 0;
    if (!XmListGetSelectedPos(members_scroll, &positions, &count))
        return;
    // From the bottom up, so that the positions still to delete stay valid.
    std::sort(positions, positions + count);
    for (int i = count - 1; i >= 0; --i) {
        // right_ has the same order as the widget's rows, so position 4 is index 3. With rows 2
        // and 4 selected, 4 goes first; the other way round, its item would already have moved up
        // to row 3.
        const int at = positions[i] - 1;
        if (at >= 0 && at < static_cast<int>(right_.size()))
            right_.erase(right_.begin() + at);
        XmListDeletePos(members_scroll, positions[i]);
    }
    XtFree(reinterpret_cast<char*>(positions));
}

namespace {
void select_all(Widget list) {
    unsigned char policy = 0;
    XtVaGetValues(list, XmNselectionPolicy, &policy, nullptr);
    // Selecting item by item in an extended list would replace the selection each time.
    XtVaSetValues(list, XmNselectionPolicy, XmMULTIPLE_SELECT, nullptr);
    int count = 0;
    XtVaGetValues(list, XmNitemCount, &count, nullptr);
    // Start from an empty selection, so that the loop selects each row once whatever was selected
    // before. Notification is off, which avoids a callback per row.
    XmListDeselectAllItems(list);
    for (int i = 1; i <= count; ++i)
        XmListSelectPos(list, i, False);
    // The caller's policy is put back, as the list must respond to the mouse as it did before.
    XtVaSetValues(list, XmNselectionPolicy, policy, nullptr);
}
} // namespace

void SubsetList::left_select_all_cb(Widget, XtPointer) {
    select_all(all_scroll);
}
void SubsetList::right_select_all_cb(Widget, XtPointer) {
    select_all(members_scroll);
}
void SubsetList::left_deselect_all_cb(Widget, XtPointer) {
    XmListDeselectAllItems(all_scroll);
}
void SubsetList::right_deselect_all_cb(Widget, XtPointer) {
    XmListDeselectAllItems(members_scroll);
}

namespace {

void reset_state(ChooserState& state, const std::vector<std::string>& all,
                 const std::vector<std::string>& chosen, const char* left_title,
                 const char* right_title, XtPointer client, XtCallbackProc callback) {
    state.chooser->set_left_list_title(left_title);
    state.chooser->set_right_list_title(right_title);
    // set_list clears first, so nothing from an earlier use of the dialog remains. The chosen
    // items are not taken out of the left list.
    state.chooser->set_list(all, SubsetList::left);
    state.chooser->set_list(chosen, SubsetList::right);
    state.client = client;
    state.callback = callback;
}

void manage_dialog(Widget box) {
    // The box is managed before the popup, so the dialog appears with its content in place.
    XDmanage_link(nullptr, &box, nullptr);
    XDpopup_link(nullptr, &box, nullptr);
}

} // namespace

void SnmpMibDialogChild::create(Widget parent, char* name, bool read_only) {
    SnmpMibDialog::create(parent, name);
    // The base class's create has to run first, as it makes the widget that serves as the
    // chooser's parent.
    state_.chooser = std::make_unique<SubsetList>(parent_subsetlist,
                                                  const_cast<char*>("ALL SNMP MIBS"), read_only);
    state_.chooser->manage();
}

void SnmpMibDialogChild::reset(const std::vector<std::string>& all,
                               const std::vector<std::string>& chosen, const char* left_title,
                               const char* right_title, XtPointer client, XtCallbackProc callback) {
    reset_state(state_, all, chosen, left_title, right_title, client, callback);
}

void SnmpMibDialogChild::manage() {
    manage_dialog(mib_template);
}
void SnmpMibDialogChild::unmanage() {
    // Only pops the shell down; the chooser and its lists survive and show the same content until
    // the next reset.
    Widget shell = _xd_rootwidget;
    XDpopdown_link(nullptr, &shell, nullptr);
}

void SnmpMibDialogChild::snmp_mib_cancel_cb(Widget, XtPointer) {
    unmanage();
}
void SnmpMibDialogChild::snmp_mib_help_cb(Widget, XtPointer) {
    if (state_.help != nullptr)
        state_.help();
}

void SnmpMibDialogChild::snmp_mib_ok_cb(Widget, XtPointer) {
    std::vector<std::string> chosen;
    state_.chooser->get_list(chosen, SubsetList::right);
    // Without an SNMP list to fill, OK just closes the dialog. Names already in that list are not
    // added twice, and existing rows are never removed here.
    if (snmp_config_dialog.mib_list != nullptr) {
        for (const std::string& mib : chosen)
            list_add_once(snmp_config_dialog.mib_list, mib.c_str());
    }
    unmanage();
}

void RpcAgentDialogChild::create(Widget parent, char* name, bool read_only) {
    RpcAgentDialog::create(parent, name);
    // Built the same way as the SNMP chooser: the base dialog first, then the chooser inside its
    // form.
    state_.chooser = std::make_unique<SubsetList>(rpc_parent_subsetlist,
                                                  const_cast<char*>("All RPC Agents"), read_only);
    state_.chooser->manage();
}

void RpcAgentDialogChild::reset(const std::vector<std::string>& all,
                                const std::vector<std::string>& chosen, const char* left_title,
                                const char* right_title, XtPointer client,
                                XtCallbackProc callback) {
    reset_state(state_, all, chosen, left_title, right_title, client, callback);
}

void RpcAgentDialogChild::manage() {
    manage_dialog(rpc_agent_template);
}
void RpcAgentDialogChild::unmanage() {
    Widget shell = _xd_rootwidget;
    XDpopdown_link(nullptr, &shell, nullptr);
}

void RpcAgentDialogChild::rpc_agentD_cancel_cb(Widget, XtPointer) {
    unmanage();
}
void RpcAgentDialogChild::rpc_agentD_help_cb(Widget, XtPointer) {
    if (state_.help != nullptr)
        state_.help();
}

void RpcAgentDialogChild::rpc_agentD_ok_cb(Widget, XtPointer) {
    std::vector<std::string> chosen;
    state_.chooser->get_list(chosen, SubsetList::right);
    // One call per chosen agent, in the order of the right list, which holds no text twice because
    // add refuses duplicates.
    for (const std::string& agent : chosen)
        add_rpc_rows(agent.c_str());
    unmanage();
}
