// The agent dialogs joined to the agent models: each dialog is filled from its model and read
// back into a form on Apply, and agent mode makes the model of its kind. The dialogs' buttons
// (form_commands.cpp) call in here.
#pragma once

#include "agents/cmip_agent.h"
#include "agents/mis_agent.h"
#include "agents/rpc_agent.h"
#include "agents/snmp_agent.h"

#include <memory>

extern std::unique_ptr<CmipAgent> cmip_agent;
extern std::unique_ptr<MisAgent> mis_agent;
extern std::unique_ptr<RpcAgent> rpc_agent;
extern std::unique_ptr<SnmpAgent> snmp_agent;
extern int edit_agent_row;

// Gives the models the tool's context and sets the hooks of agent mode and the name combos.
void init_agent_models();

// The dialogs shown from their models.
void fill_snmp_dialog();

// Agent Apply of each dialog; false when it refused (the dialog then stays up on OK).
bool snmp_apply();
