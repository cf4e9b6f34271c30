// The property window's agent commands: the agent dialogs opened for a new agent or for the
// selected row, the node's own agent added, rows taken off the table (nothing is deleted on
// the MIS: the node loses the agent at the next Apply), and what an agent dialog's Apply does
// to the table outside agent mode.
#pragma once

#include "agents/agent_mo.h"

#include <memory>

void agent_add_command();
void agent_add_default_command();
void agent_change_command();
void agent_delete_command();
void agent_protocol_changed();

// An agent dialog's Apply outside agent mode: the page is marked changed, and the model's row
// replaced (opened with Change) or added (unless a browse button applies silently). `always`
// adds whatever add_on_apply says (the CMIP dialog).
void agent_dialog_applied(const std::shared_ptr<AgentMo>& agent, bool always = false);
