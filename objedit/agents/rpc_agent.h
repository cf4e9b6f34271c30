// RpcAgent: an RPC agent of the MIS's RPC agent table, with the schemas (RPC documents and the
// hosts they are used at) it serves.
#pragma once

#include "agents/agent_mo.h"
#include "graphapi/qx_agents.h"

#include <optional>

// What the RPC dialog holds. The write community is given only when the user changed it (the
// dialog shows it as '*').
struct RpcForm {
    std::string name, fdn;
    std::string read_community;
    std::optional<std::string> write_community;
    std::vector<QXRpcAgent::Schema> schemas; // the table's rows, in order
};

class RpcAgent : public AgentMo {
public:
    RpcAgent();
    RpcAgent(const std::string& node, const std::string& dn);

    QXStatus get_mo(int write) override;
    QXStatus create_mo() override;
    void fill_defaults(const std::string& name) override;
    QXStatus get_agent(const RpcForm& form);
    QXStatus fill_mo_defaults();
    // The RPC agent and proxy documents of the metadata repository, into agent_doc_list.
    QXStatus get_agent_list();

    std::string get_community, set_community;
    // The write community is written only when it was given (a default or a changed one).
    bool set_community_given = false;
    std::vector<std::string> agent_doc_list;
    std::vector<QXRpcAgent::Schema> schemas;
    QXRpcAgentDn agent_dn;
    std::optional<QXRpcAgent> mo;
    int loaded = 0;

private:
    void build();
    void copy_onto_object();
    std::optional<RpcForm> form_;
};

// The names of the documents of the metadata repository that contain one of `keys`, in its
// order.
QXStatus repository_documents(const std::vector<std::string>& keys, std::vector<std::string>& out);
