// Where the main window's callbacks and agent mode reach the agent models. The models are
// built apart from the forms; until they set these hooks, nothing happens.
#pragma once

#include "objedit_globals.h"

#include <functional>
#include <string>

struct AgentHooks {
    // Agent mode's start: the agent object of the kind, given the first name of -name (empty:
    // none).
    std::function<void(ProtocolType, const std::string&)> mode_start;
    // A name picked in the CMIP or MIS dialog's name combo box.
    std::function<void(ProtocolType, const std::string&)> fill_defaults;
    // The agent id of a CMIP agent-table entry that the MIS has just created.
    std::function<void(const std::string&)> name_added;
};
AgentHooks& agent_hooks();

void agent_mode_start(ProtocolType kind, const std::string& name);
void agent_fill_defaults(ProtocolType kind, const char* name);
void agent_name_added(const std::string& agent_id);
