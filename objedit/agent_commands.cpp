// The agent commands of the property window.
// The management API first (through the globals): Xlib defines Status as a macro.
#include "objedit_globals.h"

#include "agent_commands.h"

#include "agent_dialogs.h"
#include "agent_page.h"
#include "forms/form_util.h"
#include "header.h"
#include "main_callbacks.h"
#include "node.h"
#include "node_loading.h"

#include <Xm/RowColumn.h>
#include <Xm/Xm.h>

namespace {

// The protocol the option menu shows.
ProtocolType chosen_protocol() {
    const ObjectConfig& w = object_config_tool;
    // XmNmenuHistory holds the button chosen last. A value that matches none of the three buttons
    // below, null included, falls through to SNMP.
    Widget shown = nullptr;
    XtVaGetValues(w.protocol_option_menu, XmNmenuHistory, &shown, nullptr);
    if (shown == w.cmip_agent_button)
        return CMIP;
    if (shown == w.rpc_agent_button)
        return RPC;
    if (shown == w.mis_agent_button)
        return MIS;
    return SNMP;
}

// NONE shares the default branch with SNMP, so each kind yields the shell of some dialog.
Widget dialog_shell(ProtocolType kind) {
    switch (kind) {
    case CMIP:
        return cmip_config_dialog.xd_rootwidget();
    case RPC:
        return rpc_config_dialog.xd_rootwidget();
    case MIS:
        return mis_config_dialog.xd_rootwidget();
    default:
        return snmp_config_dialog.xd_rootwidget();
    }
}

void show_dialog(ProtocolType kind) {
    Widget shell = dialog_shell(kind);
    XtRealizeWidget(shell);
    // With XtGrabNone the property window keeps taking input while the dialog is up.
    XtPopup(shell, XtGrabNone);
}

void report(int number, const char* text) {
    error_dialog(object_config_tool.objedit_dialog, oe_message(number, text), cancel_error,
                 cancel_error);
}

} // namespace

// The dialog keeps what it showed last; only a model made now is shown first.
void agent_add_command() {
    // The first node gives the host also when node_list holds several; without a node the host is
    // set empty, not left from an earlier call.
    const std::string host =
        node_list.empty() ? std::string() : node_list.front().topo().get_dn().system_name();
    // Read once, so that the model prepared and the dialog popped up are of the same protocol.
    const ProtocolType kind = chosen_protocol();
    switch (kind) {
    case CMIP:
        if (!cmip_agent) {
            cmip_agent = std::make_shared<CmipAgent>();
            fill_cmip_dialog();
        }
        cmip_agent->host = host;
        break;
    case RPC:
        if (!rpc_agent) {
            rpc_agent = std::make_shared<RpcAgent>();
            fill_rpc_dialog();
        }
        rpc_agent->host = host;
        break;
    case MIS:
        if (!mis_agent) {
            mis_agent = std::make_shared<MisAgent>();
            fill_mis_dialog();
        }
        mis_agent->host = host;
        break;
    default:
        if (!snmp_agent) {
            snmp_agent = std::make_shared<SnmpAgent>();
            fill_snmp_dialog();
        }
        snmp_agent->host = host;
        break;
    }
    show_dialog(kind);
}

void agent_add_default_command() {
    if (!agent_page)
        return;
    // A node being created needs a name and goes through add_new_node_to_list before its agent is
    // added. Otherwise an empty list or a single unnamed node is refused; with two or more nodes
    // the names are not looked at.
    if (create_node) {
        const std::string name = header ? header->get_current_name() : std::string();
        if (name.empty()) {
            report(200, "Name field is empty");
            return;
        }
        add_new_node_to_list(name);
    } else if (node_list.empty() || (node_list.size() == 1 && node_list.front().name().empty())) {
        report(200, "Name field is empty");
        return;
    }
    agent_page->changed = 1;
    switch (chosen_protocol()) {
    case RPC:
        agent_page->add_default("RPC");
        break;
    case SNMP:
        agent_page->add_default("SNMP");
        break;
    case MIS:
        agent_page->add_default("MIS");
        break;
    default:
        break;
    }
    objedit_trace("agents", std::to_string(agent_list.size()));
}

void agent_change_command() {
    // The row is also the index into agent_list: with three agents, 0 to 2 pass, while -1 or 3
    // does nothing.
    const int row = agent_table.get_selected_row();
    if (row < 0 || static_cast<std::size_t>(row) >= agent_list.size() ||
        !agent_list[static_cast<std::size_t>(row)])
        return;
    edit_agent_row = row;
    const std::shared_ptr<AgentMo> agent = agent_list[static_cast<std::size_t>(row)];
    // This flag makes agent_dialog_applied replace the row instead of adding one.
    agent->editing = 1;
    agent->fill_defaults(agent->name);
    // The fill functions read the shared models, not `agent`, so it is made the current one before
    // they run.
    make_current_agent(agent);
    switch (agent->protocol) {
    case SNMP:
        fill_snmp_dialog();
        break;
    case RPC:
        rpc_agent_table.clear_all();
        agent->fill_defaults(agent->name);
        fill_rpc_dialog();
        break;
    case MIS:
        fill_mis_dialog();
        break;
    default:
        // The name list is the agent table's, also for an object no entry serves yet.
        if (cmip_agent && cmip_agent->name_list.empty())
            cmip_agent->set_name_list();
        fill_cmip_dialog();
        break;
    }
    show_dialog(agent->protocol);
}

void agent_delete_command() {
    if (!agent_page)
        return;
    if (agent_table.get_num_selected() == 0)
        return;
    if (agent_table.get_num_selected() < 2) {
        agent_page->delete_agent(agent_table.get_selected_row());
    } else {
        // From the last row up: with rows 1 and 3 selected, 3 goes first and 1 keeps its number.
        // The selection is read from the table, so delete_selected has to wait until the loop is
        // done.
        for (int row = agent_table.get_num_rows() - 1; row >= 0; --row)
            if (agent_table.is_selected(row) >= 0)
                agent_page->delete_agent(row);
    }
    agent_table.delete_selected();
    XtSetSensitive(object_config_tool.change_button, False);
    XtSetSensitive(object_config_tool.delete_button, False);
    agent_page->changed = 1;
    objedit_trace("agents", std::to_string(agent_list.size()));
}

void agent_protocol_changed() {
    // CMIP is left out because agent_add_default_command has no default agent to add for it.
    const bool may =
        chosen_protocol() != CMIP && (create_node || modify_desc_agent_type_status_access);
    XtSetSensitive(object_config_tool.add_default_button, may ? True : False);
}

void agent_dialog_applied(const std::shared_ptr<AgentMo>& agent, bool always) {
    if (create_managed_obj || !agent_page || !agent)
        return;
    agent_page->changed = 1;
    // Change wins over `always`: a CMIP agent opened with Change replaces its row and is not added
    // again. A zero add_on_apply suppresses the adding, yet the page is already marked changed.
    if (agent->editing)
        agent_page->change_agent(agent);
    else if (always || agent->add_on_apply)
        agent_page->add_agent(agent, 1);
}
