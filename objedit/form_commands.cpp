// The forms' member operations that the property window's and agent dialogs' commands fill
// in. Until then they do nothing, except the ends that the start-up's modes rely on (Cancel of
// the property window ends the tool, Cancel of an agent dialog ends it in agent mode) and the
// name combo boxes' picks, which go to the agents.
#include "main_callbacks.h"

#include <cstdlib>

namespace {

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
void SnmpConfig::snmp_name_selected_cb(Widget, XtPointer) {}
void SnmpConfig::help_cb(Widget, XtPointer) {}
void SnmpConfig::cancel_cb(Widget, XtPointer) {
    end_agent_mode(xd_rootwidget());
}
void SnmpConfig::apply_cb(Widget, XtPointer) {}
void SnmpConfig::ok_cb(Widget, XtPointer) {}
void SnmpConfig::mib_browser_cb(Widget, XtPointer) {}
void SnmpConfig::delete_mib_cb(Widget, XtPointer) {}
void SnmpConfig::add_mib_cb(Widget, XtPointer) {}
void RpcConfig::rpc_name_selected_cb(Widget, XtPointer) {}
void RpcConfig::rpc_help_cb(Widget, XtPointer) {}
void RpcConfig::rpc_cancel_cb(Widget, XtPointer) {
    end_agent_mode(xd_rootwidget());
}
void RpcConfig::rpc_apply_cb(Widget, XtPointer) {}
void RpcConfig::rpc_ok_cb(Widget, XtPointer) {}
void RpcConfig::browse_button_cb(Widget, XtPointer) {}
void RpcConfig::delete_agent_cb(Widget, XtPointer) {}
void RpcConfig::add_agent_cb(Widget, XtPointer) {}
void MisConfig::mis_browser_cb(Widget, XtPointer) {}
void MisConfig::mis_name_selected_cb(Widget, XtPointer call) {
    combo_selected_cb(mis_name_combo, call, MIS);
}
void MisConfig::help_cb(Widget, XtPointer) {}
void MisConfig::cancel_cb(Widget, XtPointer) {
    end_agent_mode(xd_rootwidget());
}
void MisConfig::apply_cb(Widget, XtPointer) {}
void MisConfig::ok_cb(Widget, XtPointer) {}
void CmipConfig::aetitle_value_changed_cb(Widget, XtPointer) {}
void CmipConfig::cmip_delete_button_cb(Widget, XtPointer) {}
void CmipConfig::fdn_changed_cb(Widget, XtPointer) {}
void CmipConfig::cmip_help_cb(Widget, XtPointer) {}
void CmipConfig::cmip_cancel_cb(Widget, XtPointer) {
    end_agent_mode(xd_rootwidget());
}
void CmipConfig::cmip_apply_cb(Widget, XtPointer) {}
void CmipConfig::cmip_ok_cb(Widget, XtPointer) {}
void CmipConfig::mpa_default_toggle_cb(Widget, XtPointer) {}
void CmipConfig::fdn_delete_cb(Widget, XtPointer) {}
void CmipConfig::fdn_add_cb(Widget, XtPointer) {}
void CmipConfig::cmip_name_selected_cb(Widget, XtPointer call) {
    combo_selected_cb(entity_name_combo, call, CMIP);
}
void SnmpMibDialog::snmp_mib_cancel_cb(Widget, XtPointer) {}
void SnmpMibDialog::snmp_mib_help_cb(Widget, XtPointer) {}
void SnmpMibDialog::snmp_mib_ok_cb(Widget, XtPointer) {}
void RpcAgentDialog::rpc_agentD_cancel_cb(Widget, XtPointer) {}
void RpcAgentDialog::rpc_agentD_help_cb(Widget, XtPointer) {}
void RpcAgentDialog::rpc_agentD_ok_cb(Widget, XtPointer) {}
void CmipDel::help_button_cb(Widget, XtPointer) {}
void CmipDel::apply_button_cb(Widget, XtPointer) {}
void CmipDel::ok_button_cb(Widget, XtPointer) {}
void NamesSelection::names_cancel_cb(Widget, XtPointer) {
    XtUnmanageChild(names_template);
}
void NamesSelection::names_selection_cb(Widget, XtPointer) {}
void NamesSelection::names_ok_cb(Widget, XtPointer) {}
void ObjectBrowser::object_browser_close_cb(Widget, XtPointer) {}
void ObjectBrowser::object_browser_help_cb(Widget, XtPointer) {}
void ObjectBrowser::object_browser_add_cb(Widget, XtPointer) {}
void DelObjectDesc::help_button_cb(Widget, XtPointer) {}
void DelObjectDesc::apply_button_cb(Widget, XtPointer) {}
void DelObjectDesc::ok_button_cb(Widget, XtPointer) {}

void add_rpc_rows(const char*) {}
