// What the agent models take from the tool around them: the MIS host it connected to, its
// mode, the name a default agent stands for, how a failure reaches the user, and the CMIP
// agent-table names. The tool fills it once; the models never touch a widget.
#pragma once

#include <functional>
#include <string>
#include <vector>

struct AgentContext {
    // The MIS host of the tool (`-host` or QX_SERVER), compared with agent names, never put
    // into a distinguished name.
    std::string server;
    // Agent mode (-cmip, -mis, -rpc, -snmp): a model is the tool's whole subject.
    bool agent_mode = false;
    // The name of the first node being edited: what "<Default>" stands for.
    std::function<std::string()> default_node_name;
    // Shows a failure to the user (the tool's error dialog); unset: the failure is dropped
    // from view but still answered as a status.
    std::function<void(const std::string&)> report;
    // The CMIP agent-table names offered in the CMIP name list.
    std::function<std::vector<std::string>()> cmip_agent_names;
};

AgentContext& agent_context();
void agent_report(const std::string& text);

// The communities a new agent gets: the installation settings QX_DEFAULT_READ_COMMUNITY and
// QX_DEFAULT_WRITE_COMMUNITY, "vintor" and "quorble" when unset. Never logged.
std::string default_read_community();
std::string default_write_community();

// The dotted IPv4 address of a host name; empty when it does not resolve.
std::string host_address(const std::string& host);
