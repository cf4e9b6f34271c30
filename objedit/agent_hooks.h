// Where the main window's callbacks and agent mode reach the agent models: the models are
// built apart from this directory's forms, and these calls do nothing until they are joined.
#pragma once

#include "objedit_globals.h"

#include <string>

// Agent mode's start: the agent object of `kind`, given the first name of -name (empty: none).
void agent_mode_start(ProtocolType kind, const std::string& name);
// A name picked in the CMIP or MIS dialog's name combo box.
void agent_fill_defaults(ProtocolType kind, const char* name);
// The agent id of a CMIP agent-table entry that the MIS has just created.
void agent_name_added(const std::string& agent_id);
