// The agent model's common part: kinds, names, and the names a node's managed objects hold.
#include "agents/agent_mo.h"

#include "agents/agent_context.h"
#include "agents/agent_names.h"
#include "graphapi/qx_topo_platform.h"

#include <sstream>

// Carries what the agent kinds share: recognising an agent from a name a node holds, turning kinds
// into text and back, and writing the name out again. The constructor splits a name into protocol,
// name and dn, and the const get_dn joins those fields, putting the node's name in place of name
// when default_agent is set. Library statuses pass through note, which leaves the latest one in
// status_.
AgentMo::AgentMo(const std::string& node, const std::string& text) {
    const agent_names::Recognised r = agent_names::recognise(text);
    // The cast relies on Kind and ProtocolType giving equal numbers to equal kinds, as KIND_RPC
    // and PROTO_RPC are both 3.
    protocol = static_cast<ProtocolType>(r.kind);
    name = r.name;
    if (r.kind == agent_names::KIND_CMIP) {
        dn = text;
        return;
    }
    default_agent = r.name == node ? 1 : 0;
    // Another system than the node's keeps its whole name.
    dn = r.kind == agent_names::KIND_MIS && !default_agent ? text : r.rest;
}

QXStatus AgentMo::create_mo() {
    return {};
}

void AgentMo::fill_defaults(const std::string&) {}

std::string AgentMo::get_proto_str() const {
    switch (protocol) {
    case PROTO_CMIP:
        return "CMIP";
    case PROTO_MIS:
        return "MIS";
    case PROTO_RPC:
        return "RPC";
    case PROTO_SNMP:
        return "SNMP";
    default:
        return "Normal";
    }
}

void AgentMo::set_proto_from_str(const std::string& text) {
    const char c = text.empty() ? '\0' : text[0];
    protocol = c == 'C'   ? PROTO_CMIP
               : c == 'M' ? PROTO_MIS
               : c == 'R' ? PROTO_RPC
               : c == 'S' ? PROTO_SNMP
                          : PROTO_NONE;
}

void AgentMo::set_name(const std::string& text) {
    name = text;
    default_agent = text.find("Def") != std::string::npos ? 1 : 0;
}

QXStatus AgentMo::get_dn(const std::string& system, const std::string& node,
                         std::string& out) const {
    const std::string& n = default_agent ? node : name;
    switch (protocol) {
    case PROTO_MIS:
        return agent_names::mis_dn(n, dn, out);
    case PROTO_RPC:
        return agent_names::rpc_dn(system, n, dn, out);
    case PROTO_SNMP:
        return agent_names::snmp_dn(system, n, dn, out);
    default:
        out = dn;
        return {};
    }
}

// The whole name is replaced, not just the marker in it. Without a default_node_name in the
// context the name stays as it is.
void AgentMo::resolve_default_name() {
    if (name.find("<Default>") != std::string::npos && agent_context().default_node_name)
        name = agent_context().default_node_name();
}

void AgentMo::resolve_host() {
    if (host.empty())
        host = QXTopoPlatform::instance().local_system_name();
}

// A later success replaces an earlier failure in status_, so a caller that must stop tests the
// returned value.
QXStatus AgentMo::note(const QXStatus& s) {
    status_ = s;
    if (!s) {
        std::ostringstream text;
        text << s;
        agent_report(text.str());
    }
    return s;
}
