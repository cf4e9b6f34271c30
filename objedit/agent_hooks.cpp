// The agent models' hooks: each call goes to the hook when one is set.
#include "agent_hooks.h"

AgentHooks& agent_hooks() {
    static AgentHooks hooks;
    return hooks;
}

void agent_mode_start(ProtocolType kind, const std::string& name) {
    if (agent_hooks().mode_start)
        agent_hooks().mode_start(kind, name);
}

void agent_fill_defaults(ProtocolType kind, const char* name) {
    if (agent_hooks().fill_defaults && name != nullptr)
        agent_hooks().fill_defaults(kind, name);
}

void agent_name_added(const std::string& agent_id) {
    if (agent_hooks().name_added)
        agent_hooks().name_added(agent_id);
}
