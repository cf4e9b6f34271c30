// The forms' member operations. The agent dialogs' go to the agent models (agent_dialogs.h),
// the property window's agent commands to agent_commands.h, the browse buttons' and the object
// browser's to browser_commands.h. The property window's other commands are in
// property_commands.cpp.
// The management API first (through the globals): Xlib defines Status as a macro.
#include "main_callbacks.h"

#include "agent_commands.h"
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

// Cancel hides the dialog; in agent mode the dialog is the whole tool.
void end_agent_mode(Widget shell) {
    XtPopdown(shell);
    if (protocol_type != NONE)
        std::exit(0);
}

} // namespace

void ObjectConfig::protocol_change_cb(Widget, XtPointer) {
    agent_protocol_changed();
}
void ObjectConfig::change_cb(Widget, XtPointer) {
    agent_change_command();
}
void ObjectConfig::delete_cb(Widget, XtPointer) {
    agent_delete_command();
}
void ObjectConfig::add_cb(Widget, XtPointer) {
    agent_add_command();
}
void ObjectConfig::add_default_cb(Widget, XtPointer) {
    agent_add_default_command();
}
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
void SnmpConfig::delete_mib_cb(Widget, XtPointer) {
    snmp_delete_mibs();
}
void SnmpConfig::add_mib_cb(Widget, XtPointer) {
    snmp_add_mibs();
}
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
