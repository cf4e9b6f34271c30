// Until the agent page is joined, Apply has no agents to write; the agent page replaces this.
#include "agent_apply.h"

bool apply_agents(ObjectConfig&, Node&) {
    return true;
}
