// The agent classes: entries of the MIS's CMIP agent table (CMIP agents and other MISs), RPC
// agent-table entries and SNMP proxy agents, each read and written as one MIS object.
#pragma once

#include "graphapi/qx_names.h"
#include "graphapi/qx_object.h"

#include <string>
#include <vector>

class QXAgent : public QXObject {
public:
    // The X.721 administrative state.
    enum AdministrativeState { LOCKED = 0, UNLOCKED = 1, SHUTTING_DOWN = 2 };

    QXStatus get_administrative_state(AdministrativeState& state) const;
    QXStatus set_administrative_state(AdministrativeState state);
    QXStatus set_administrative_state(int state) {
        return set_administrative_state(static_cast<AdministrativeState>(state));
    }

protected:
    explicit QXAgent(std::string object_class) : QXObject(std::move(object_class)) {}
    // The text of a string attribute; QX_NOT_LOADED when it was never read or set.
    QXStatus text_of(const std::string& label, std::string& text) const;
    QXStatus texts_of(const std::string& label, std::vector<std::string>& texts) const;
    QXStatus int_of(const std::string& label, long& n) const;
};

class QXCmipAgent : public QXAgent {
public:
    QXCmipAgent() : QXAgent("cmipAgent") {}
    explicit QXCmipAgent(const QXCmipAgentDn& dn);
    const QXCmipAgentDn& get_dn() const { return agent_dn_; }

    // The protocol adapter: `is_default` 1 for the MIS's default adapter (host and port empty
    // and 0), else the host and port of the agent's own.
    QXStatus get_mpa_address_info(std::string& host, long& port, int& is_default) const;
    QXStatus set_mpa_address_info(const std::string& host, long port, int is_default);
    // The names of the objects the agent serves (distinguished-name texts).
    QXStatus get_managed_objects(std::vector<std::string>& names) const;
    QXStatus set_managed_objects(const std::vector<std::string>& names);
    QXStatus get_presentation_selector(std::string& s) const;
    QXStatus set_presentation_selector(const std::string& s);
    QXStatus get_session_selector(std::string& s) const;
    QXStatus set_session_selector(const std::string& s);
    QXStatus get_transport_selector(std::string& s) const;
    QXStatus set_transport_selector(const std::string& s);
    QXStatus get_network_sap(std::string& sap) const;
    QXStatus set_network_sap(const std::string& sap);
    // 8 without an AE title, 24 with one.
    QXStatus get_agent_address_tag(int& tag) const;
    QXStatus set_agent_address_tag(int tag);
    // An object identifier in braces ("{ 1 1 1 1 }").
    QXStatus get_application_entity_title(std::string& title) const;
    QXStatus set_application_entity_title(const std::string& title);
    // "{psel,ssel,tsel,nsap}": the four address parts, empty ones left out.
    QXStatus set_agent_address_info(const std::string& text);
    // "NONE", "LDN" or "FDN".
    QXStatus get_name_translation(std::string& value) const;
    QXStatus set_name_translation(const std::string& value);
    // The AE qualifier in decimal ("-1": none); the invoke ids -1 for none.
    QXStatus get_application_entity_qualifier(std::string& value) const;
    QXStatus set_application_entity_qualifier(const std::string& value);
    QXStatus get_application_entity_invoke_id(int& id) const;
    QXStatus set_application_entity_invoke_id(int id);
    QXStatus get_application_process_invoke_id(int& id) const;
    QXStatus set_application_process_invoke_id(int id);

protected:
    std::vector<std::string> all_labels() const override;

private:
    QXCmipAgentDn agent_dn_;
};

class QXRpcAgent : public QXAgent {
public:
    // A schema: the name of an RPC document and the host it is used at.
    struct Schema {
        std::string name;
        std::string host;
        bool operator==(const Schema&) const = default;
    };

    QXRpcAgent() : QXAgent("rpcAgent") {}
    explicit QXRpcAgent(const QXRpcAgentDn& dn);
    const QXRpcAgentDn& get_dn() const { return agent_dn_; }

    QXStatus get_get_community_string(std::string& community) const;
    QXStatus set_get_community_string(const std::string& community);
    QXStatus get_set_community_string(std::string& community) const;
    QXStatus set_set_community_string(const std::string& community);
    QXStatus get_schemas(std::vector<Schema>& schemas) const;
    QXStatus set_schemas(const std::vector<Schema>& schemas);

protected:
    std::vector<std::string> all_labels() const override;

private:
    QXRpcAgentDn agent_dn_;
};

class QXSnmpAgent : public QXAgent {
public:
    enum ManagementProtocol { SNMP_V1 = 0, SNMP_V2 = 1 };

    QXSnmpAgent() : QXAgent("cmipsnmpProxyAgent") {}
    explicit QXSnmpAgent(const QXSnmpAgentDn& dn);
    const QXSnmpAgentDn& get_dn() const { return agent_dn_; }

    QXStatus get_get_community_string(std::string& community) const;
    QXStatus set_get_community_string(const std::string& community);
    QXStatus get_set_community_string(std::string& community) const;
    QXStatus set_set_community_string(const std::string& community);
    // "address:port".
    QXStatus get_transport_address(std::string& address) const;
    QXStatus set_transport_address(const std::string& address);
    QXStatus get_supported_mibs(std::vector<std::string>& mibs) const;
    QXStatus set_supported_mibs(const std::vector<std::string>& mibs);
    QXStatus get_management_protocol(ManagementProtocol& protocol) const;
    QXStatus set_management_protocol(ManagementProtocol protocol);
    QXStatus set_management_protocol(int protocol) {
        return set_management_protocol(static_cast<ManagementProtocol>(protocol));
    }
    QXStatus set_system_title(const std::string& title);
    QXStatus set_access_control_enforcement(int on);
    QXStatus set_access_control_mechanism(int mechanism);

protected:
    std::vector<std::string> all_labels() const override;

private:
    QXSnmpAgentDn agent_dn_;
};
