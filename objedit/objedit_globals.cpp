// The tool's process-wide state, built before main runs and kept to the end.
#include "objedit_globals.h"

#include <cstdio>
#include <cstdlib>

ProtocolType protocol_type = NONE;
bool create_managed_obj = false;
bool create_node = false;
std::string server;
XtAppContext app_context = nullptr;
Display* display = nullptr;
Widget root_widget = nullptr;

ObjectConfig object_config_tool;
SnmpConfig snmp_config_dialog;
CmipConfig cmip_config_dialog;
MisConfig mis_config_dialog;
RpcConfig rpc_config_dialog;
SnmpMibDialogChild snmpmibchild;
RpcAgentDialogChild rpcagentchild;
ObjectBrowser object_browser;
DelObjectDesc del_obj_desc_dialog;
CmipDel cmip_del_entity_dialog;
NamesSelection names_dialog;

Platform qx;
AgentTable agent_table;
RpcAgentTable rpc_agent_table;
Widget agent_table_widget = nullptr;
Widget rpc_agent_table_widget = nullptr;

bool create_objects_access = false;
bool modify_coordinates_access = false;
bool modify_desc_agent_type_status_access = false;
bool modify_bg_img_access = false;

bool objedit_tracing() {
    static const bool on = std::getenv("QX_OBJEDIT_TRACE") != nullptr;
    return on;
}

void objedit_trace(const std::string& what, const std::string& text) {
    if (!objedit_tracing())
        return;
    // What the tool asked of the X server is done when the line is read: a window mapped, a
    // page shown, a cursor reset.
    if (display != nullptr)
        XSync(display, False);
    std::printf("%s%s%s\n", what.c_str(), text.empty() ? "" : " ", text.c_str());
    std::fflush(stdout);
}
