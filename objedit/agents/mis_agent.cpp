// The MIS agent model.
#include "agents/mis_agent.h"

#include "agents/agent_context.h"
#include "agents/agent_names.h"
#include "graphapi/qx_topo_platform.h"

#include <algorithm>
#include <cctype>

namespace {
// The length and digit tests come first, so stol gets one to five digits and cannot throw. 65535
// passes and 65536 does not.
bool is_port(const std::string& text) {
    if (text.empty() || text.size() > 5 ||
        !std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c); }))
        return false;
    const long v = std::stol(text);
    return v >= 1 && v <= 65535;
}
} // namespace

MisAgent::MisAgent() {
    protocol = PROTO_MIS;
    set_name_list();
    fill_defaults("");
}

MisAgent::MisAgent(const std::string& node, const std::string& text) {
    protocol = PROTO_MIS;
    const agent_names::Recognised r = agent_names::recognise(text);
    name = r.kind == agent_names::KIND_MIS ? r.name : std::string();
    // Decided from the name as read, before fill_defaults can turn "localhost" into the server's
    // name.
    default_agent = !name.empty() && name == node ? 1 : 0;
    dn = r.kind == agent_names::KIND_MIS ? r.rest : std::string();
    set_name_list();
    fill_defaults(name);
}

void MisAgent::set_name_list() {
    name_list = QXTopoPlatform::instance().system_names();
}

// The server itself is not looked up as an agent. local_mis marks it, and create_mo then returns
// without writing.
void MisAgent::fill_defaults(const std::string& text) {
    name = text;
    local_mis = 0;
    if (name == agent_context().server || name == "localhost") {
        name = agent_context().server;
        local_mis = 1;
    } else if (!name.empty()) {
        get_mo(0);
    }
}

// An empty name is allowed outside agent mode and becomes "<Default>", which build later resolves.
// A blank port is accepted, and form_ is set only when the whole form passes.
QXStatus MisAgent::get_agent(const MisForm& form) {
    if (form.name.empty()) {
        if (agent_context().agent_mode)
            return {AGENT_REFUSED, "No Name"};
        name = "<Default>";
    } else {
        if (!agent_names::nameable(form.name))
            return {QX_BAD_NAME, agent_names::refused_name};
        name = form.name;
    }
    if (!form.port.empty() && !is_port(form.port))
        return {AGENT_REFUSED, "Bad Port"};
    dn = form.fdn;
    port = form.port;
    form_ = form;
    return {};
}

// The default name and the host must be resolved first, because agent_dn is formed from both.
void MisAgent::build() {
    resolve_default_name();
    resolve_host();
    agent_dn = QXCmipAgentDn(host, name);
    mo.emplace(agent_dn);
}

void MisAgent::copy_onto_object() {
    std::string managed;
    // When the name cannot be written, the object's managed objects are left as they were.
    if (agent_names::mis_dn(name, dn, managed))
        mo->set_managed_objects({managed});
    mo->set_network_sap(name + ":" + port);
}

// As in the CMIP model, the result is a success in every case and mo_exists tells whether the
// entry was found.
QXStatus MisAgent::get_mo(int write) {
    build();
    const bool there = mo->exists();
    if (there) {
        status_ = mo->load_all_attributes();
        if (write) {
            copy_onto_object();
        } else {
            std::string sap;
            if (mo->get_network_sap(sap)) {
                // The network address is written as name:port, so "hostb:5555" gives 5555. A value
                // without a colon is taken whole as the port.
                const std::size_t colon = sap.find(':');
                port = colon == std::string::npos ? sap : sap.substr(colon + 1);
            }
        }
    } else {
        fill_mo_defaults();
        if (write) {
            if (form_)
                get_agent(*form_);
            copy_onto_object();
        }
    }
    mo_exists = there ? 1 : 0;
    return {};
}

// Unlike the CMIP version this sets defaults on the object and leaves the model's port and dn
// alone.
QXStatus MisAgent::fill_mo_defaults() {
    if (!mo)
        build();
    note(mo->set_presentation_selector(""));
    note(mo->set_session_selector(""));
    note(mo->set_transport_selector(""));
    note(mo->set_name_translation("NONE"));
    note(mo->set_agent_address_tag(8));
    note(mo->set_application_entity_qualifier("-1"));
    note(mo->set_application_entity_invoke_id(-1));
    note(mo->set_application_process_invoke_id(-1));
    note(mo->set_administrative_state(QXAgent::UNLOCKED));
    note(mo->set_application_entity_title("{ 1 1 1 1 }"));
    note(mo->set_agent_address_tag(8));
    return status_;
}

QXStatus MisAgent::create_mo() {
    if (local_mis)
        return status_;
    if (name == agent_context().server) {
        agent_report("Can't setup connection between " + name + " and " + agent_context().server +
                     ".");
        return status_;
    }
    // get_mo(1) rebuilds the object for the current name and also settles mo_exists, on which the
    // choice between store and create depends.
    if (!mo || agent_dn.unique_name() != name)
        get_mo(1);
    note(mo->set_network_sap(name + ":" + port));
    std::string system, with_rest;
    // A refused name ends the call before anything is stored, whereas a failed attribute setting
    // is only reported.
    if (!note(agent_names::mis_dn(name, "", system)))
        return status_;
    // The system's own name comes first. With dn "/a=b" a second entry follows, the system's name
    // with "/a=b" behind it.
    std::vector<std::string> managed{system};
    if (!dn.empty()) {
        if (!note(agent_names::mis_dn(name, dn, with_rest)))
            return status_;
        if (with_rest != system)
            managed.push_back(with_rest);
    }
    note(mo->set_managed_objects(managed));
    const std::string address = name + ":" + port;
    // Name and port fill the last of the four places, as in "{,,,hostb:5555}". If they hold a
    // separator or brace this setting is skipped and the others still go out.
    if (agent_names::address_field_ok(address))
        note(mo->set_agent_address_info("{,,," + address + "}"));
    if (mo_exists) {
        note(mo->store_all_attributes());
    } else if (note(mo->create_with_all_attributes())) {
        mo_exists = 1;
        // A newly created agent joins the list at once, and the search keeps a name already there
        // from appearing twice.
        if (std::find(name_list.begin(), name_list.end(), name) == name_list.end())
            name_list.push_back(name);
    }
    return status_;
}
