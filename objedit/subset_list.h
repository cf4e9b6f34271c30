// The two-list chooser over its generated form, and the "Add SNMP MIBs" and "Add RPC Agents"
// dialogs that carry one each and hand the chosen items to their agent dialogs.
#pragma once

#include "forms/small_dialogs.h"
#include "forms/subset_list_dialog.h"

#include <memory>
#include <string>
#include <vector>

class SubsetList : public SubsetListDialog {
public:
    // Any value other than right means the left list.
    enum List { left = 0, right = 1 };

    SubsetList(Widget parent, char* name, bool read_only);
    void create(Widget parent, char* name) override;

    Widget get_top_form() const { return members_top_form; }
    void manage();
    bool is_empty(List list) const;
    void clear(List list);
    void set_left_list_title(const char* text);
    void set_right_list_title(const char* text);
    void get_list(std::vector<std::string>& out, List list) const;
    void set_list(const std::vector<std::string>& texts, List list);
    void add(const char* text, List list);
    void remove(const char* text, List list);

    void right_deselect_all_cb(Widget, XtPointer) override;
    void right_select_all_cb(Widget, XtPointer) override;
    void left_deselect_all_cb(Widget, XtPointer) override;
    void left_select_all_cb(Widget, XtPointer) override;
    void remove_cb(Widget, XtPointer) override;
    void add_cb(Widget, XtPointer) override;

private:
    Widget list_widget(List list) const { return list == right ? members_scroll : all_scroll; }
    std::vector<std::string>& texts(List list) { return list == right ? right_ : left_; }

    // What each list shows, top to bottom.
    std::vector<std::string> left_, right_;
};

// What both chooser dialogs keep beside their form.
struct ChooserState {
    std::unique_ptr<SubsetList> chooser;
    XtCallbackProc callback = nullptr;
    XtPointer client = nullptr;
    void (*help)() = nullptr;
};

// NOLINTBEGIN(readability-identifier-naming)
class SnmpMibDialogChild : public SnmpMibDialog {
public:
    using SnmpMibDialog::create;
    void create(Widget parent, char* name, bool read_only);
    void set_help(void (*help)()) { state_.help = help; }
    void reset(const std::vector<std::string>& all, const std::vector<std::string>& chosen,
               const char* left_title, const char* right_title, XtPointer client,
               XtCallbackProc callback);
    void manage();
    void unmanage();
    SubsetList* chooser() const { return state_.chooser.get(); }

    void snmp_mib_cancel_cb(Widget, XtPointer) override;
    void snmp_mib_help_cb(Widget, XtPointer) override;
    void snmp_mib_ok_cb(Widget, XtPointer) override;

private:
    ChooserState state_;
};

class RpcAgentDialogChild : public RpcAgentDialog {
public:
    using RpcAgentDialog::create;
    void create(Widget parent, char* name, bool read_only);
    void set_help(void (*help)()) { state_.help = help; }
    void reset(const std::vector<std::string>& all, const std::vector<std::string>& chosen,
               const char* left_title, const char* right_title, XtPointer client,
               XtCallbackProc callback);
    void manage();
    void unmanage();
    SubsetList* chooser() const { return state_.chooser.get(); }

    void rpc_agentD_cancel_cb(Widget, XtPointer) override;
    void rpc_agentD_help_cb(Widget, XtPointer) override;
    void rpc_agentD_ok_cb(Widget, XtPointer) override;

private:
    ChooserState state_;
};
// NOLINTEND(readability-identifier-naming)

// Texts of a Motif list, top to bottom.
std::vector<std::string> list_texts(Widget list);
// Appends `text` unselected unless an equal item is there; whether it was added.
bool list_add_once(Widget list, const char* text);
