// Apply's writing of the node's own agents.
// The management API first (through the globals): Xlib defines Status as a macro.
#include "objedit_globals.h"

#include "agent_apply.h"

#include "agent_page.h"
#include "node.h"

bool apply_agents(ObjectConfig&, Node& node) {
    bool ok = true;
    const std::string name = node.name();
    if (name.empty())
        return true;
    // A copy: a model's report waits in a nested event loop, which may change the table.
    const std::vector<std::shared_ptr<AgentMo>> agents = agent_list;
    for (const std::shared_ptr<AgentMo>& agent : agents) {
        if (!agent || !agent->is_default())
            continue;
        // The model's rest stays its own: the agent's whole name is computed from it when the
        // node's managed objects are written, never pasted behind itself.
        agent->name = name;
        agent->get_mo(0);
        if (!agent->create_mo())
            ok = false;
    }
    return ok;
}
