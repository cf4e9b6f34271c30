// Distinguished names of the agents as a topology node's managed objects hold them: one writer
// over the library's agent names, refusing names that cannot stand in a quoted value, and their
// recognition by reading the name, never by counting characters into it.
#pragma once

#include "graphapi/qx_status.h"

#include <string>

namespace agent_names {

// A node, agent or host name that may go into a name: no double quote, backslash, '/' or
// control character, and not empty.
bool nameable(const std::string& text);
// What a dialog says of a name that is not nameable (without the name, which may carry a
// community).
inline constexpr const char* refused_name =
    "A name cannot hold a double quote, a backslash, '/' or a control character";
// A rest behind an agent's name: empty, or relative names ("/a=b/...") that read.
bool readable_rest(const std::string& rest);

// The names, as text. QX_BAD_NAME (with the reason) when a part is refused.
QXStatus mis_dn(const std::string& system, const std::string& rest, std::string& out);
QXStatus rpc_dn(const std::string& host, const std::string& agent, const std::string& rest,
                std::string& out);
QXStatus snmp_dn(const std::string& host, const std::string& agent, const std::string& rest,
                 std::string& out);

// What a name held in a node's managed objects names.
enum Kind { KIND_CMIP = 1, KIND_MIS = 2, KIND_RPC = 3, KIND_SNMP = 4 };
struct Recognised {
    Kind kind = KIND_CMIP;
    std::string name; // the agent's name (the whole text for a CMIP agent)
    std::string rest; // the relative names behind the agent's own, "" when none
};
// An SNMP proxy agent's name (cmipsnmpProxyAgentId), an RPC agent-table entry
// (agentTableType "RPC" with agentId), another system (systemId), else a CMIP agent's object.
// A local name (below the MIS's own system, as a node's managed objects come back) is read
// too. Text that does not read as a name is a CMIP agent's, whole.
Recognised recognise(const std::string& dn);

// The agent name of a CMIP agent-table entry named as text: the agentId value of
// `agentTableType="CMIP"/agentId=id:"x"` or of `id:"x"`; any other text is the name itself.
std::string cmip_entry_name(const std::string& text);

// A CMIP address field (a selector or the network address) that can stand in
// "{psel,ssel,tsel,nsap}": no ',', '{', '}' or control character.
bool address_field_ok(const std::string& text);

} // namespace agent_names
