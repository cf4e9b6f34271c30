// Distinguished-name texts of the library's objects, with their quoted parts checked.
#include "graphapi/qx_names.h"

namespace qx_names {

// Builds the distinguished-name texts that requests carry, or records why a name cannot be built.
// Each constructor refuses an unusable id or an empty object name itself, then hands the system
// name, the object name and the remaining text to make(), which checks the quoted parts and joins
// them. After such a constructor exactly one of the text and the reason is filled, so an empty
// text marks an invalid name.
bool quotable(const std::string& text) {
    for (unsigned char c : text)
        if (c == '"' || c == '\\' || c < 0x20 || c == 0x7f)
            return false;
    return true;
}

std::string system_prefix(const std::string& system) {
    if (system.empty() || !quotable(system))
        return {};
    return "/systemId=name:\"" + system + "\"";
}

} // namespace qx_names

// `quoted` is only checked, not inserted: the caller has already put it into `rest`. Clearing the
// text first means an early return leaves the name invalid.
void QXDn::make(const std::string& system, const std::string& quoted, const std::string& rest) {
    system_ = system;
    text_.clear();
    if (system.empty()) {
        why_ = "No system name";
        return;
    }
    if (!qx_names::quotable(system)) {
        why_ = "The system name \"" + system + "\" cannot be put into a name";
        return;
    }
    if (!qx_names::quotable(quoted)) {
        why_ = "The name \"" + quoted + "\" cannot be put into a name";
        return;
    }
    why_.clear();
    text_ = qx_names::system_prefix(system) + rest;
}

QXTopoNodeDn::QXTopoNodeDn(const std::string& system_name, long node_id) : id_(node_id) {
    // The range of an unsigned 32-bit id. The system name is kept even on refusal, so a node with
    // id -1 still tells which system it belongs to.
    if (node_id < 0 || node_id > 4294967295L) {
        system_ = system_name;
        why_ = "No node has the id " + std::to_string(node_id);
        return;
    }
    // Passes no quoted name, since the id is digits. Node 7 of system "alpha" becomes
    // /systemId=name:"alpha"/topoNodeDBId=NULL/topoNodeId=7.
    make(system_name, {}, "/topoNodeDBId=NULL/topoNodeId=" + std::to_string(node_id));
}

QXTopoTypeDn::QXTopoTypeDn(const std::string& system_name, const std::string& type_name)
    : name_(type_name) {
    if (type_name.empty()) {
        system_ = system_name;
        why_ = "No type name";
        return;
    }
    make(system_name, type_name, "/topoTypeDBId=NULL/topoTypeId=\"" + type_name + "\"");
}

QXCmipAgentDn::QXCmipAgentDn(const std::string& system_name, const std::string& agent_name)
    : name_(agent_name) {
    if (agent_name.empty()) {
        system_ = system_name;
        why_ = "No agent name";
        return;
    }
    make(system_name, agent_name, "/agentTableType=\"CMIP\"/agentId=id:\"" + agent_name + "\"");
}

QXRpcAgentDn::QXRpcAgentDn(const std::string& system_name, const std::string& agent_name)
    : name_(agent_name) {
    if (agent_name.empty()) {
        system_ = system_name;
        why_ = "No agent name";
        return;
    }
    make(system_name, agent_name, "/agentTableType=\"RPC\"/agentId=id:\"" + agent_name + "\"");
}

QXSnmpAgentDn::QXSnmpAgentDn(const std::string& system_name, const std::string& agent_name)
    : name_(agent_name) {
    if (agent_name.empty()) {
        system_ = system_name;
        why_ = "No agent name";
        return;
    }
    make(system_name, agent_name,
         "/internetClassId={1 3 6 1 4 1 32473 2 2 2 9 2 4 1 0}/cmipsnmpProxyAgentId=\"" +
             agent_name + "\"");
}
