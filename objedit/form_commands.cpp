// The forms' member operations. The agent dialogs' go to the agent models (agent_dialogs.h);
// the browse buttons' and the object browser's to browser_commands.h; the property window's do
// nothing yet, except the ends that the start-up's modes rely on (Cancel of the property window
// ends the tool).
// The management API first (through the globals): Xlib defines Status as a macro.
#include "main_callbacks.h"

#include "XtHelp.h"
#include "agent_dialogs.h"
#include "agent_hooks.h"
#include "browser_commands.h"
#include "forms/form_util.h"

#include <Xm/TextF.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// The CMIP dialog's Apply refused: its OK keeps the dialog up.
int dont_exit = 0;
// The MIS dialog's Apply refused: its OK keeps the dialog up.
int exit_mis = 1;

// A catalogue text with its "%s" replaced by `what`; the text is never used as a format.
std::string with_text(const char* text, const char* what) {
    std::string out = text;
    if (const std::size_t at = out.find("%s"); at != std::string::npos)
        out.replace(at, 2, what != nullptr ? what : "");
    return out;
}

// The help viewer on a topic of the tool's manual.
void show_help(int topic) {
    if (help == nullptr)
        return;
    if (help->setHelpFile("qx_manual.hlp") == -1)
        std::fputs(with_text(oe_message(204, "setHelpFile failed: %s"), help->getMessage()).c_str(),
                   stderr);
    if (help->showHelpOnTopic(topic) == -1)
        std::fputs(
            with_text(oe_message(205, "showHelpOnTopic failed: %s\n"), help->getMessage()).c_str(),
            stderr);
}

// Cancel hides the dialog; in agent mode the dialog is the whole tool.
void end_agent_mode(Widget shell) {
    XtPopdown(shell);
    if (protocol_type != NONE)
        std::exit(0);
}

} // namespace

void ObjectConfig::bg_changed_cb(Widget, XtPointer) {}
void ObjectConfig::array_cell_chars_cb(Widget, XtPointer) {}
void ObjectConfig::array_num_col_chars_cb(Widget, XtPointer) {}
void ObjectConfig::array_cell_changed_cb(Widget, XtPointer) {}
void ObjectConfig::array_num_col_changed_cb(Widget, XtPointer) {}
void ObjectConfig::bg_bitmap_cb(Widget, XtPointer) {}
void ObjectConfig::array_move_down_cb(Widget, XtPointer) {}
void ObjectConfig::array_move_up_cb(Widget, XtPointer) {}
void ObjectConfig::array_hide_cb(Widget, XtPointer) {}
void ObjectConfig::array_show_cb(Widget, XtPointer) {}
void ObjectConfig::rotation_change_cb(Widget, XtPointer) {}
void ObjectConfig::protocol_change_cb(Widget, XtPointer) {}
void ObjectConfig::propagate_status_cb(Widget, XtPointer) {}
void ObjectConfig::name_selected_cb(Widget, XtPointer) {}
void ObjectConfig::name_changed_cb(Widget, XtPointer) {}
void ObjectConfig::coord_button_change_cb(Widget, XtPointer) {}
void ObjectConfig::coord_change_cb(Widget, XtPointer) {}
void ObjectConfig::exit_cb(Widget w, XtPointer) {
    exit_callback(w, nullptr);
}
void ObjectConfig::add_name_button_cb(Widget, XtPointer) {}
void ObjectConfig::bg_geo_cb(Widget, XtPointer) {}
void ObjectConfig::array_orientation_changed_cb(Widget, XtPointer) {}
void ObjectConfig::change_cb(Widget, XtPointer) {}
void ObjectConfig::delete_cb(Widget, XtPointer) {}
void ObjectConfig::add_cb(Widget, XtPointer) {}
void ObjectConfig::add_default_cb(Widget, XtPointer) {}
void ObjectConfig::monitor_move_up_cb(Widget, XtPointer) {}
void ObjectConfig::monitor_move_down_cb(Widget, XtPointer) {}
void ObjectConfig::monitor_remove_cb(Widget, XtPointer) {}
void ObjectConfig::monitor_add_cb(Widget, XtPointer) {}
void ObjectConfig::delete_name_button_cb(Widget, XtPointer) {}
void ObjectConfig::help_button_cb(Widget, XtPointer) {}
void ObjectConfig::apply_button_cb(Widget, XtPointer) {}
void ObjectConfig::ok_button_cb(Widget, XtPointer) {}
void SnmpConfig::snmp_name_selected_cb(Widget, XtPointer) {
    char* text = XmTextFieldGetString(mo_name_text);
    agent_fill_defaults(SNMP, text);
    XtFree(text);
}
void SnmpConfig::help_cb(Widget, XtPointer) {
    show_help(1340);
}
void SnmpConfig::cancel_cb(Widget, XtPointer) {
    edit_agent_row = -1;
    end_agent_mode(xd_rootwidget());
}
void SnmpConfig::apply_cb(Widget, XtPointer) {
    snmp_apply();
}
void SnmpConfig::ok_cb(Widget, XtPointer) {
    snmp_apply();
    close_browser_of(SNMP);
    XtPopdown(xd_rootwidget());
    if (protocol_type != NONE)
        std::exit(0);
}
void SnmpConfig::mib_browser_cb(Widget, XtPointer) {
    browse_below_agent(SNMP);
}
void SnmpConfig::delete_mib_cb(Widget, XtPointer) {}
void SnmpConfig::add_mib_cb(Widget, XtPointer) {}
void RpcConfig::rpc_name_selected_cb(Widget, XtPointer) {
    char* text = XmTextFieldGetString(rpc_mo_name_text);
    agent_fill_defaults(RPC, text);
    XtFree(text);
}
void RpcConfig::rpc_help_cb(Widget, XtPointer) {
    show_help(1340);
}
void RpcConfig::rpc_cancel_cb(Widget, XtPointer) {
    edit_agent_row = -1;
    close_browser_of(RPC);
    end_agent_mode(xd_rootwidget());
}
void RpcConfig::rpc_apply_cb(Widget, XtPointer) {
    rpc_apply();
}
void RpcConfig::rpc_ok_cb(Widget, XtPointer) {
    rpc_apply();
    close_browser_of(RPC);
    XtPopdown(xd_rootwidget());
    if (protocol_type != NONE)
        std::exit(0);
}
void RpcConfig::browse_button_cb(Widget, XtPointer) {
    browse_below_agent(RPC);
}
void RpcConfig::delete_agent_cb(Widget, XtPointer) {
    rpc_delete_rows();
}
void RpcConfig::add_agent_cb(Widget, XtPointer) {
    rpc_add_documents();
}
void MisConfig::mis_browser_cb(Widget, XtPointer) {
    browse_below_agent(MIS);
}
void MisConfig::mis_name_selected_cb(Widget, XtPointer call) {
    combo_selected_cb(mis_name_combo, call, MIS);
}
void MisConfig::help_cb(Widget, XtPointer) {
    show_help(1140);
}
void MisConfig::cancel_cb(Widget, XtPointer) {
    edit_agent_row = -1;
    close_browser_of(MIS);
    end_agent_mode(xd_rootwidget());
}
void MisConfig::apply_cb(Widget, XtPointer) {
    exit_mis = mis_apply() ? 1 : 0;
}
void MisConfig::ok_cb(Widget, XtPointer) {
    exit_mis = mis_apply() ? 1 : 0;
    close_browser_of(MIS);
    if (exit_mis == 0) {
        exit_mis = 1;
        return;
    }
    XtPopdown(xd_rootwidget());
    if (protocol_type != NONE)
        std::exit(0);
}
void CmipConfig::aetitle_value_changed_cb(Widget, XtPointer) {
    cmip_aetitle_changed();
}
void CmipConfig::cmip_delete_button_cb(Widget, XtPointer) {
    cmip_delete_open();
}
void CmipConfig::fdn_changed_cb(Widget, XtPointer) {
    if (create_node || modify_desc_agent_type_status_access)
        cmip_fdn_add();
}
void CmipConfig::cmip_help_cb(Widget, XtPointer) {
    show_help(1140);
}
void CmipConfig::cmip_cancel_cb(Widget, XtPointer) {
    edit_agent_row = -1;
    end_agent_mode(xd_rootwidget());
}
void CmipConfig::cmip_apply_cb(Widget, XtPointer) {
    dont_exit = cmip_apply() ? 0 : 1;
}
void CmipConfig::cmip_ok_cb(Widget, XtPointer) {
    dont_exit = cmip_apply() ? 0 : 1;
    // In agent mode OK ends the tool even after a refusal; elsewhere the dialog stays up.
    if (protocol_type != NONE)
        std::exit(0);
    if (dont_exit == 0)
        XtPopdown(xd_rootwidget());
    dont_exit = 0;
}
void CmipConfig::mpa_default_toggle_cb(Widget, XtPointer) {
    cmip_mpa_default_changed();
}
void CmipConfig::fdn_delete_cb(Widget, XtPointer) {
    cmip_fdn_delete();
}
void CmipConfig::fdn_add_cb(Widget, XtPointer) {
    cmip_fdn_add();
}
void CmipConfig::cmip_name_selected_cb(Widget, XtPointer call) {
    combo_selected_cb(entity_name_combo, call, CMIP);
}
void SnmpMibDialog::snmp_mib_cancel_cb(Widget, XtPointer) {}
void SnmpMibDialog::snmp_mib_help_cb(Widget, XtPointer) {}
void SnmpMibDialog::snmp_mib_ok_cb(Widget, XtPointer) {}
void RpcAgentDialog::rpc_agentD_cancel_cb(Widget, XtPointer) {}
void RpcAgentDialog::rpc_agentD_help_cb(Widget, XtPointer) {}
void RpcAgentDialog::rpc_agentD_ok_cb(Widget, XtPointer) {}
void CmipDel::help_button_cb(Widget, XtPointer) {
    show_help(1140);
}
void CmipDel::apply_button_cb(Widget, XtPointer) {
    cmip_delete_apply();
}
void CmipDel::ok_button_cb(Widget, XtPointer) {
    // The dialog is hidden already (its OK unmanages it first).
    cmip_delete_apply();
}
void NamesSelection::names_cancel_cb(Widget, XtPointer) {
    XtUnmanageChild(names_template);
}
void NamesSelection::names_selection_cb(Widget, XtPointer) {}
void NamesSelection::names_ok_cb(Widget, XtPointer) {}
void ObjectBrowser::object_browser_close_cb(Widget, XtPointer) {
    object_browser_close();
}
void ObjectBrowser::object_browser_help_cb(Widget, XtPointer) {
    show_help(1140);
}
void ObjectBrowser::object_browser_add_cb(Widget, XtPointer) {
    object_browser_add();
}
void DelObjectDesc::help_button_cb(Widget, XtPointer) {}
void DelObjectDesc::apply_button_cb(Widget, XtPointer) {}
void DelObjectDesc::ok_button_cb(Widget, XtPointer) {}
