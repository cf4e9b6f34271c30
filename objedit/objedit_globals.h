// The process-wide state of qx_objedit that every part of the tool reads and changes: the
// mode, the MIS connection and host, the windows, the agent tables and the user's rights.
#pragma once

// The management API first: Xlib defines Status as a macro.
#include "vqa/platform.h"

#include "Table.h"
#include "agents/protocol_type.h"
#include "forms/agent_configs.h"
#include "forms/object_config.h"
#include "forms/small_dialogs.h"
#include "subset_list.h"

#include <X11/Intrinsic.h>

#include <string>

// The main window's agent table: a selection runs table_selected_cb.
class AgentTable : public Table {
public:
    void select_cb(Widget w, void* call_data) override;
};
// The RPC dialog's agent table: a selection runs rpc_table_selected_cb.
class RpcAgentTable : public Table {
public:
    void select_cb(Widget w, void* call_data) override;
};

extern ProtocolType protocol_type;
extern bool create_managed_obj; // agent mode
extern bool create_node;        // create mode
extern std::string server;      // the MIS host
extern XtAppContext app_context;
extern Display* display;
extern Widget root_widget;

extern ObjectConfig object_config_tool;
extern SnmpConfig snmp_config_dialog;
extern CmipConfig cmip_config_dialog;
extern MisConfig mis_config_dialog;
extern RpcConfig rpc_config_dialog;
extern SnmpMibDialogChild snmpmibchild;
extern RpcAgentDialogChild rpcagentchild;
extern ObjectBrowser object_browser;
extern DelObjectDesc del_obj_desc_dialog;
extern CmipDel cmip_del_entity_dialog;
extern NamesSelection names_dialog;

extern Platform qx;
extern AgentTable agent_table;
extern RpcAgentTable rpc_agent_table;
extern Widget agent_table_widget;
extern Widget rpc_agent_table_widget;

extern bool create_objects_access;
extern bool modify_coordinates_access;
extern bool modify_desc_agent_type_status_access;
extern bool modify_bg_img_access;

// Adds a row for an RPC agent to the RPC dialog's agent table (the agent dialogs' part).
void add_rpc_rows(const char* agent);

// With QX_OBJEDIT_TRACE set, one line "WHAT TEXT" on standard output for each state the
// end-to-end tests wait for: the tool ready for input, an Apply ended, a tab's page and a node
// shown, the agents listed after Delete or Configure Default, a CMIP entry seen in the agent
// table, a help request handed on, and the browser's tree and drags.
void objedit_trace(const std::string& what, const std::string& text = {});
// Whether those lines are written: a caller can spare itself the work of a long line.
bool objedit_tracing();
