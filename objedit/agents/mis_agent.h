// MisAgent: another MIS, reached as a CMIP agent entity through an entry of the CMIP agent
// table named by the other MIS's host.
#pragma once

#include "agents/agent_mo.h"
#include "graphapi/qx_agents.h"

#include <optional>

// What the MIS dialog holds.
struct MisForm {
    std::string name; // the name combo's text; empty when it shows none
    std::string fdn;
    std::string port;
};

class MisAgent : public AgentMo {
public:
    MisAgent();
    MisAgent(const std::string& node, const std::string& dn);

    QXStatus get_mo(int write) override;
    QXStatus create_mo() override;
    void fill_defaults(const std::string& name) override;
    QXStatus get_agent(const MisForm& form);
    QXStatus fill_mo_defaults();
    void set_name_list();

    std::string port = "5555";
    QXCmipAgentDn agent_dn;
    std::optional<QXCmipAgent> mo;
    // The agent names the MIS the tool itself uses: listed, never written.
    int local_mis = 0;

private:
    void build();
    void copy_onto_object();
    std::optional<MisForm> form_;
};
