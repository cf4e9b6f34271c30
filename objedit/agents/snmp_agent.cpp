// The SNMP agent model.
#include "agents/snmp_agent.h"

#include "agents/agent_context.h"
#include "agents/agent_names.h"
#include "agents/rpc_agent.h"

// Models one SNMP proxy agent of the MIS, from the dialog's form to the stored entry. get_agent()
// checks the form and works out the agent's name, get_mo() loads the proxy or fills in defaults,
// and create_mo() sends the fields to the MIS. The name depends on the read community, so a
// changed community leads to a different MIS object, and create_mo() builds it anew when the names
// no longer agree. The transport address is kept as separate address and port fields and joined
// with a colon whenever it is written.
SnmpAgent::SnmpAgent() {
    protocol = PROTO_SNMP;
    get_community = default_read_community();
    set_community = default_write_community();
    set_community_given = true;
    fill_defaults("");
}

SnmpAgent::SnmpAgent(const std::string& node, const std::string& text) : AgentMo(node, text) {
    protocol = PROTO_SNMP;
    port.clear();
    if (agent_names::recognise(text).kind != agent_names::KIND_SNMP) {
        name.clear();
        dn.clear();
        default_agent = 0;
    }
    fill_defaults(name);
}

void SnmpAgent::fill_defaults(const std::string& text) {
    name = text;
    if (!name.empty())
        get_mo(0);
}

QXStatus SnmpAgent::get_agent(const SnmpForm& form) {
    if (form.name.empty())
        return {AGENT_REFUSED, "No Name"};
    // The name the read community gives, checked before anything changes.
    std::string renamed = form.name;
    int is_default = default_agent;
    const std::string& c = form.read_community;
    if (c != get_community) {
        is_default = 0;
        // The old community is cut only where the name carries it.
        const std::string old_suffix = "_" + get_community;
        // With community c2 replaced by c3, router1_c2 loses its last three characters and becomes
        // router1, then router1_c3. The name must be longer than the suffix, so the cut never
        // leaves it empty.
        if (get_community != default_read_community() && !get_community.empty() &&
            renamed.size() > old_suffix.size() &&
            renamed.compare(renamed.size() - old_suffix.size(), old_suffix.size(), old_suffix) == 0)
            renamed.resize(renamed.size() - old_suffix.size());
        if (c != default_read_community())
            renamed += "_" + c;
        else
            is_default = 1;
    }
    if (!agent_names::nameable(renamed))
        return {QX_BAD_NAME, agent_names::refused_name};
    name = renamed;
    default_agent = is_default;
    get_community = c;
    dn = form.fdn;
    address = form.address;
    port = form.port;
    if (form.write_community) {
        set_community = *form.write_community;
        set_community_given = true;
    }
    version = form.version ? 1 : 0;
    supported_mibs = form.mibs;
    form_ = form;
    // get_mo(1) may apply this copy again. It has to hold the final name, since an unchanged
    // community skips the renaming and the name typed at first would come back without its suffix.
    form_->name = name;
    form_->read_community = get_community;
    return {};
}

void SnmpAgent::build() {
    resolve_default_name();
    resolve_host();
    agent_dn = QXSnmpAgentDn(host, name);
    mo.emplace(agent_dn);
}

QXStatus SnmpAgent::copy_onto_object() {
    mo->set_get_community_string(get_community);
    if (set_community_given)
        mo->set_set_community_string(set_community);
    // Only the address's status is returned; the results of the other settings are not looked at
    // here.
    QXStatus s = mo->set_transport_address(address + ":" + port);
    mo->set_supported_mibs(supported_mibs);
    mo->set_management_protocol(version);
    return s;
}

QXStatus SnmpAgent::get_mo(int write) {
    build();
    const bool there = mo->exists();
    if (there) {
        status_ = mo->load_all_attributes();
        if (write) {
            copy_onto_object();
        } else {
            mo->get_get_community_string(get_community);
            // The MIS withholds the write community: nothing to write back unless given.
            set_community_given = false;
            std::string transport;
            if (mo->get_transport_address(transport)) {
                const std::size_t colon = transport.find(':');
                address = colon == std::string::npos ? transport : transport.substr(0, colon);
                port = colon == std::string::npos ? transport : transport.substr(colon + 1);
            }
            mo->get_supported_mibs(supported_mibs);
            QXSnmpAgent::ManagementProtocol p = QXSnmpAgent::SNMP_V1;
            // A protocol that cannot be read leaves version as it was.
            if (mo->get_management_protocol(p))
                version = p == QXSnmpAgent::SNMP_V2 ? 1 : 0;
        }
    } else {
        status_ = fill_mo_defaults();
        // The address the dialog gave replaces the one the name resolved to (none, for a
        // name carrying a community), and so does its status.
        if (write) {
            if (form_)
                get_agent(*form_);
            status_ = copy_onto_object();
        }
    }
    mo_exists = there ? 1 : 0;
    loaded = 1;
    return status_;
}

QXStatus SnmpAgent::fill_mo_defaults() {
    // A read community already taken from a form is kept, because the name may carry it.
    if (get_community.empty())
        get_community = default_read_community();
    set_community = default_write_community();
    set_community_given = true;
    // The address is looked up from the agent's name; without a name the old address stays and no
    // transport address is set below.
    if (!name.empty())
        address = host_address(name);
    port = "161";
    supported_mibs = {"IIMCRFC1213-MIB"};
    if (!mo)
        build();
    note(mo->set_get_community_string(get_community));
    note(mo->set_set_community_string(set_community));
    note(mo->set_supported_mibs(supported_mibs));
    note(mo->set_management_protocol(version));
    note(mo->set_system_title("1.2.3.1"));
    note(mo->set_administrative_state(QXAgent::UNLOCKED));
    note(mo->set_access_control_enforcement(1));
    note(mo->set_access_control_mechanism(1));
    if (!name.empty()) {
        // A name that does not resolve leaves the address to the user: no dialog here.
        QXStatus s = mo->set_transport_address(address + ":" + port);
        if (!s)
            return status_ = s;
    }
    return status_;
}

QXStatus SnmpAgent::create_mo() {
    // Without a form, get_mo(0) fetches the MIS's values or the defaults; with one, the form is
    // applied over them.
    if (!loaded || !mo || agent_dn.unique_name() != name)
        get_mo(form_ ? 1 : 0);
    note(mo->set_get_community_string(get_community));
    if (set_community_given)
        note(mo->set_set_community_string(set_community));
    note(mo->set_management_protocol(version));
    QXStatus s = mo->set_transport_address(address + ":" + port);
    // An address that is refused ends the call before anything is stored or created, and the user
    // is told.
    if (!s) {
        status_ = s;
        agent_report("Can't determine IP Address for " + name);
        return status_;
    }
    note(mo->set_supported_mibs(supported_mibs));
    if (mo_exists) {
        note(mo->store_all_attributes());
    } else if (note(mo->create_with_all_attributes())) {
        mo_exists = 1;
    }
    return status_;
}

QXStatus SnmpAgent::get_mib_list() {
    // The key matches names such as IIMCRFC1213-MIB anywhere in their text.
    return repository_documents({"-MIB"}, all_mibs);
}
