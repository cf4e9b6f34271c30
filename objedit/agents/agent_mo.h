// AgentMo: the tool's working copy of one agent of a topology node, moved between the model's
// fields, the agent's dialog (which reads the fields and hands its texts back in a form) and
// the agent's managed object on the MIS (through the topology client library). The kinds are
// CmipAgent, MisAgent, RpcAgent and SnmpAgent.
#pragma once

#include "graphapi/qx_status.h"

#include <string>
#include <vector>

// The kind of an agent and of the tool's agent mode.
enum ProtocolType { PROTO_NONE = 0, PROTO_CMIP = 1, PROTO_MIS = 2, PROTO_RPC = 3, PROTO_SNMP = 4 };

// Status code of a refusal of the models (an empty or malformed field).
inline constexpr int AGENT_REFUSED = 14;

class AgentMo {
public:
    AgentMo() = default;
    // A model recognised from a node's name and one of its managed-object names.
    AgentMo(const std::string& node, const std::string& dn);
    virtual ~AgentMo() = default;

    // Builds the library object on (host, name) and exchanges values with the MIS: with
    // `write` the model is copied onto the object, else the object (when it exists) into the
    // model. Nothing is stored; create_mo stores.
    virtual QXStatus get_mo(int write) = 0;
    // Writes the model to the MIS, creating the object when it is not there.
    virtual QXStatus create_mo();
    // Takes a name, and reads the agent from the MIS when it has one.
    virtual void fill_defaults(const std::string& name);

    ProtocolType get_protocol() const { return protocol; }
    const std::string& get_name() const { return name; }
    const std::string& get_dn() const { return dn; }
    std::string get_proto_str() const;
    // From the first letter: 'C' CMIP, 'M' MIS, 'R' RPC, 'S' SNMP, else none.
    void set_proto_from_str(const std::string& text);
    void set_dn(const std::string& text) { dn = text; }
    // A name holding "Def" ("<Default>") makes the agent the node's own.
    void set_name(const std::string& text);
    bool is_default() const { return default_agent != 0; }
    // Equal names and kinds.
    bool operator==(const AgentMo& other) const {
        return name == other.name && protocol == other.protocol;
    }
    // The name the node's managed objects hold for the agent, with `host` the system the agent
    // lies under and `node` the node's name (which a default agent takes). QX_BAD_NAME when a
    // part cannot be put into a name: nothing is pasted.
    QXStatus get_dn(const std::string& host, const std::string& node, std::string& out) const;

    // The model's fields, read by the dialogs.
    ProtocolType protocol = PROTO_NONE;
    std::string host; // the MIS system the agent's object lies under; empty: the local one
    std::string name;
    std::string dn; // CMIP: the whole name; the others: the rest behind the agent's own name
    int default_agent = 0;
    int mo_exists = 0;
    int editing = 0;
    int add_on_apply = 1;
    int found_again = 0;
    std::vector<std::string> name_list;

protected:
    // The name a "<Default>" name stands for, and the host made the local system when empty.
    void resolve_default_name();
    void resolve_host();
    // Records a library call's status; failures are reported to the user.
    QXStatus note(const QXStatus& s);
    // The status of the last library call (the tool's current status).
    QXStatus status_;
};
