// The agent page: the table of the agents that manage the node shown, one row per agent model
// (protocol, agent name, distinguished name), with agent_list holding the model of each row
// at the same position.
#pragma once

#include "agents/agent_mo.h"
#include "pages.h"

#include <memory>
#include <string>
#include <vector>

class ObjectConfig;

// The models of the agent table's rows, in row order. A CMIP row holds a copy of the CMIP
// dialog's model, which the next CMIP dialog reuses; the other kinds are shared with their
// dialog's global.
extern std::vector<std::shared_ptr<AgentMo>> agent_list;

// Whether an agent of the table (`listed`) stands for `agent`: the same kind, and the same
// name and rest, or both the node's own with the same rest, or `agent` the node's own and
// `listed` named after the node (`node_name`) with no rest.
bool agent_matches(const AgentMo& listed, const AgentMo& agent, const std::string& node_name);

class AgentPage : public Page {
public:
    explicit AgentPage(ObjectConfig* window);

    // Adds a row for `agent` (its get_mo(flag) run first), or selects and updates the row of
    // an equal agent.
    void add_agent(const std::shared_ptr<AgentMo>& agent, int flag);
    // Replaces the agent of its row and refreshes the row; adds it when it has none.
    void change_agent(const std::shared_ptr<AgentMo>& agent);
    // The row of an equal agent, or -1.
    int find_agent(const AgentMo& agent) const;
    // Forgets the agent of a row (the caller deletes the table row); a row out of the list is
    // ignored.
    void delete_agent(int row);
    // Adds the node's own agent of a protocol ("MIS", "RPC" or "SNMP").
    void add_default(const std::string& protocol);
    void clear_table();
    int num_agents() const;

private:
    void show_row(int row, const AgentMo& agent);
    ObjectConfig* w_;
    int last_row_ = -1;
};

extern std::unique_ptr<AgentPage> agent_page;

// The agent model as its kind's dialog global (cmip_agent and its siblings).
void make_current_agent(const std::shared_ptr<AgentMo>& agent);
