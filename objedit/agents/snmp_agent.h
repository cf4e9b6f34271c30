// SnmpAgent: an SNMP device reached through one of the MIS's SNMP proxy agents. A proxy carries
// the name of its device, followed by '_' and the read community when that community is not
// the default one.
#pragma once

#include "agents/agent_mo.h"
#include "graphapi/qx_agents.h"

#include <optional>

// What the SNMP dialog holds. The write community is given only when the user changed it (the
// dialog shows it as '*').
struct SnmpForm {
    std::string name, fdn, address, port;
    std::string read_community;
    std::optional<std::string> write_community;
    int version = 0; // 0 SNMP version 1, 1 version 2
    std::vector<std::string> mibs;
};

class SnmpAgent : public AgentMo {
public:
    SnmpAgent();
    SnmpAgent(const std::string& node, const std::string& dn);

    QXStatus get_mo(int write) override;
    QXStatus create_mo() override;
    void fill_defaults(const std::string& name) override;
    // Reads the dialog; a changed read community renames the agent (see above).
    QXStatus get_agent(const SnmpForm& form);
    QXStatus fill_mo_defaults();
    // The SNMP MIB documents of the metadata repository, into all_mibs.
    QXStatus get_mib_list();

    std::string address;
    std::string port = "161";
    std::string get_community, set_community;
    // The write community is written only when it was given (a default or a changed one): the
    // MIS gives an existing proxy's to no one.
    bool set_community_given = false;
    int version = 0;
    std::vector<std::string> all_mibs, supported_mibs;
    QXSnmpAgentDn agent_dn;
    std::optional<QXSnmpAgent> mo;
    int loaded = 0;

private:
    void build();
    QXStatus copy_onto_object();
    std::optional<SnmpForm> form_;
};
