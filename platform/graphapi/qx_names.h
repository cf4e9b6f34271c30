// The library's names of MIS objects: topology nodes and types, and the agent-table entries and
// proxy agents of the agent classes. Each yields the distinguished-name text the MIS routes on.
// Names are checked where they are made: a system or object name holding a double quote, a
// backslash or a control character cannot be quoted in a name, so the name is left invalid and
// every call on an object of that name fails with QX_BAD_NAME.
#pragma once

#include <string>

namespace qx_names {
// True when `text` can stand between the double quotes of a name.
bool quotable(const std::string& text);
// `/systemId=name:"<system>"`; empty when the system name is not quotable or empty.
std::string system_prefix(const std::string& system);
} // namespace qx_names

class QXDn {
public:
    virtual ~QXDn() = default;
    // The full distinguished name; empty when the name is invalid.
    const std::string& text() const { return text_; }
    bool valid() const { return !text_.empty(); }
    const std::string& system_name() const { return system_; }
    // What is wrong with an invalid name.
    const std::string& why() const { return why_; }

protected:
    QXDn() = default;
    // Builds `/systemId=name:"system"` + `rest`, after checking the quoted names.
    void make(const std::string& system, const std::string& quoted, const std::string& rest);

    std::string system_;
    std::string text_;
    std::string why_;
};

// A topology node: its system (the MIS system the topology server names its objects under) and
// its numeric id. Id -1 is the name of a node not yet created.
class QXTopoNodeDn : public QXDn {
public:
    QXTopoNodeDn() = default;
    QXTopoNodeDn(const std::string& system_name, long node_id);
    long id() const { return id_; }
    bool operator==(const QXTopoNodeDn& other) const {
        return id_ == other.id_ && system_ == other.system_;
    }
    bool operator!=(const QXTopoNodeDn& other) const { return !(*this == other); }

private:
    long id_ = -1;
};

// A topology type, named by its unique name.
class QXTopoTypeDn : public QXDn {
public:
    QXTopoTypeDn() = default;
    QXTopoTypeDn(const std::string& system_name, const std::string& type_name);
    const std::string& unique_name() const { return name_; }
    bool operator==(const QXTopoTypeDn& other) const {
        return name_ == other.name_ && system_ == other.system_;
    }

private:
    std::string name_;
};

// An entry of the MIS's CMIP agent table (CMIP agents and other MISs).
class QXCmipAgentDn : public QXDn {
public:
    QXCmipAgentDn() = default;
    QXCmipAgentDn(const std::string& system_name, const std::string& agent_name);
    const std::string& unique_name() const { return name_; }

private:
    std::string name_;
};

// An entry of the MIS's RPC agent table.
class QXRpcAgentDn : public QXDn {
public:
    QXRpcAgentDn() = default;
    QXRpcAgentDn(const std::string& system_name, const std::string& agent_name);
    const std::string& unique_name() const { return name_; }

private:
    std::string name_;
};

// One of the MIS's SNMP proxy agents.
class QXSnmpAgentDn : public QXDn {
public:
    QXSnmpAgentDn() = default;
    QXSnmpAgentDn(const std::string& system_name, const std::string& agent_name);
    const std::string& unique_name() const { return name_; }

private:
    std::string name_;
};
