// A node's managed objects moved to and from the agent page as agent models.
// The management API first (through the globals): Xlib defines Status as a macro.
#include "objedit_globals.h"

#include "agent_page.h"
#include "agents/cmip_agent.h"
#include "agents/mis_agent.h"
#include "agents/rpc_agent.h"
#include "agents/snmp_agent.h"
#include "main_callbacks.h"
#include "node.h"
#include "topo_names.h"

namespace {

std::shared_ptr<AgentMo> model_for(const std::string& node, const std::string& object) {
    switch (agent_kind_of(object)) {
    case PROTO_SNMP:
        return std::make_shared<SnmpAgent>(node, object);
    case PROTO_RPC:
        return std::make_shared<RpcAgent>(node, object);
    case PROTO_MIS:
        return std::make_shared<MisAgent>(node, object);
    default:
        return std::make_shared<CmipAgent>(node, object);
    }
}

} // namespace

void Node::get_agents(const std::string&) {
    if (!agent_page)
        return;
    std::vector<std::string> objects;
    node_.get_managed_objects(objects);
    const std::string system = node_.get_dn().system_name();
    for (const std::string& object : objects) {
        std::shared_ptr<AgentMo> agent = model_for(node_name_, object);
        agent->host = system;
        agent_page->add_agent(agent, 0);
    }
}

QXStatus Node::set_agents() {
    if (!agent_page)
        return {};
    std::vector<std::string> objects;
    const std::string system = node_.get_dn().system_name();
    const int rows = agent_page->num_agents();
    for (int row = 0; row < rows && static_cast<std::size_t>(row) < agent_list.size(); ++row) {
        const AgentMo& agent = *agent_list[static_cast<std::size_t>(row)];
        std::string dn;
        const QXStatus s = agent.get_dn(agent.host.empty() ? system : agent.host, node_name_, dn);
        if (!s) {
            // Nothing is pasted: the node keeps the managed objects it had.
            error_dialog(object_config_tool.objedit_dialog, get_error_str(s).c_str(), cancel_error,
                         cancel_error);
            return s;
        }
        if (!dn.empty())
            objects.push_back(dn);
    }
    return node_.set_managed_objects(objects);
}
