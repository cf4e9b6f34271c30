// The agent dialogs joined to the agent models: each dialog is filled from its model and read
// back into a form on Apply, and agent mode makes the model of its kind. The dialogs' buttons
// (form_commands.cpp) call in here.
#pragma once

#include "agents/cmip_agent.h"
#include "agents/mis_agent.h"
#include "agents/rpc_agent.h"
#include "agents/snmp_agent.h"

#include <memory>

// The model each dialog shows; the agent page's rows share them (CMIP rows hold copies).

extern std::shared_ptr<CmipAgent> cmip_agent;
extern std::shared_ptr<MisAgent> mis_agent;
extern std::shared_ptr<RpcAgent> rpc_agent;
extern std::shared_ptr<SnmpAgent> snmp_agent;
extern int edit_agent_row;

// Gives the models the tool's context and sets the hooks of agent mode and the name combos.
void init_agent_models();

// The dialogs shown from their models.
void fill_snmp_dialog();
void fill_cmip_dialog();
void fill_mis_dialog();
void fill_rpc_dialog();
// The CMIP agent-table entries of the MIS, by agent id.
std::vector<std::string> cmip_table_names();

// Agent Apply of each dialog; false when it refused (the dialog then stays up on OK).
bool snmp_apply();
bool cmip_apply();
bool mis_apply();
bool rpc_apply();

// The SNMP dialog's MIB list: the chooser of the repository's MIBs opened, and the selected
// MIBs deleted.
void snmp_add_mibs();
void snmp_delete_mibs();
// The RPC dialog's schema table: the documents chooser opened, and the chosen rows deleted.
void rpc_add_documents();
void rpc_delete_rows();

// The CMIP dialog's own controls.
void cmip_mpa_default_changed();
void cmip_aetitle_changed();
void cmip_fdn_add();
void cmip_fdn_delete();
// The entity deletion dialog: opened with the entries of the name list; Apply asks first and
// destroys the chosen entries, never those of the platform's daemons.
void cmip_delete_open();
void cmip_delete_apply();
