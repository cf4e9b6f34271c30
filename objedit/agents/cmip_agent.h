// CmipAgent: an OSI agent known to the MIS by an entry of its CMIP agent table; a node names it
// by the name of one of the objects the agent serves.
#pragma once

#include "agents/agent_mo.h"
#include "graphapi/qx_agents.h"

#include <optional>

// What the CMIP dialog holds, as its widgets give it.
struct CmipForm {
    std::string entity_name;      // the name combo's text; empty when it shows none
    std::string selected_dn;      // the selected agent DN; empty when none is selected
    std::vector<std::string> dns; // every agent DN, in list order
    bool mpa_default = true;
    std::string mpa_host, mpa_port;
    std::string presentation_selector, session_selector, transport_selector, network_sap;
    bool aetitle = false; // the AE title toggle
    std::string ap_title; // completed ("{ ... }") by get_agent
    std::string ae_qualifier, ae_invoke_id, ap_invoke_id;
    std::string name_translation; // "LDN", "FDN", "NONE", or empty when no button is set
};

class CmipAgent : public AgentMo {
public:
    // Messages of the catalogue (set 23) that get_agent's refusals ask the dialog to show.
    enum Message {
        MSG_NONE = 0,
        MSG_SELECT_DN = 913,
        MSG_BAD_APTITLE = 6000,
        MSG_NO_APTITLE = 6001,
        MSG_BAD_AEQUALIFIER = 6002
    };

    CmipAgent();
    CmipAgent(const std::string& node, const std::string& dn);

    QXStatus get_mo(int write) override;
    QXStatus create_mo() override;
    void fill_defaults(const std::string& name) override;
    // Reads the dialog into the model; a refusal has code 14 and, when the user is to be told
    // in a catalogue text, `message` says which.
    QXStatus get_agent(CmipForm& form);
    QXStatus fill_mo_defaults();
    void set_name_list();
    // Destroys the agent-table entries at these 1-based positions of name_list; positions out
    // of the list are skipped.
    QXStatus delete_mo(int count, const int* positions);

    std::vector<std::string> managed_objects;
    int mpa_default = 1;
    std::string mpa_host, mpa_port;
    std::string presentation_selector, session_selector, transport_selector, network_sap;
    std::string name_translation = "NONE";
    std::string ae_title = "{ 1 1 1 1 }";
    std::string ae_qualifier = "-1";
    int ae_invoke_id = -1, ap_invoke_id = -1;
    int agent_address_tag = 8;
    int address_entered = 0;
    Message message = MSG_NONE;
    QXCmipAgentDn agent_dn;
    std::optional<QXCmipAgent> mo;

private:
    void copy_onto_object();
    void copy_into_model();
    void build();
    std::optional<CmipForm> form_; // the last form read, applied again over new defaults
};
