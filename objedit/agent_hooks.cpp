// The agent models' hooks, not yet joined to the models: nothing happens.
#include "agent_hooks.h"

void agent_mode_start(ProtocolType, const std::string&) {}
void agent_fill_defaults(ProtocolType, const char*) {}
void agent_name_added(const std::string&) {}
