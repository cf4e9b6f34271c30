// The CMIP agent model.
#include "agents/cmip_agent.h"

#include "agents/agent_context.h"
#include "agents/agent_names.h"
#include "graphapi/qx_topo_platform.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <regex>

namespace {

std::string trimmed(const std::string& s) {
    std::size_t b = s.find_first_not_of(" \t\n"), e = s.find_last_not_of(" \t\n");
    return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
}

// A decimal int, whole; false for anything else.
bool decimal(const std::string& text, int& out) {
    const std::string t = trimmed(text);
    if (t.empty())
        return false;
    // strtol sets errno on overflow but does not clear it, so a value left by an earlier call
    // would look like a failure.
    errno = 0;
    char* end = nullptr;
    const long v = std::strtol(t.c_str(), &end, 10);
    // The end test refuses trailing text as in "12x", and the int bounds matter where long is
    // wider than int. On failure out is left alone.
    if (*end != '\0' || errno == ERANGE || v < INT_MIN || v > INT_MAX)
        return false;
    out = static_cast<int>(v);
    return true;
}

// The text is empty where no wording is given; get_agent may then have put a catalogue number in
// message.
QXStatus refused(const std::string& text) {
    return {AGENT_REFUSED, text};
}

} // namespace

// The empty name keeps fill_defaults from reading the MIS, so the fields keep their initial
// values.
CmipAgent::CmipAgent() {
    protocol = PROTO_CMIP;
    set_name_list();
    fill_defaults("");
}

// dn keeps the served object's name, while name becomes that of the table entry found for it. When
// no entry is found, the node's name is tried as the entry's name.
CmipAgent::CmipAgent(const std::string& node, const std::string& text) {
    protocol = PROTO_CMIP;
    dn = text;
    QXCmipAgentDn entry;
    if (QXTopoPlatform::instance().managed_object_to_cmip_agent(text, entry)) {
        name = entry.unique_name();
        set_name_list();
    } else {
        name = node;
    }
    fill_defaults(name);
}

void CmipAgent::set_name_list() {
    name_list.clear();
    if (agent_context().cmip_agent_names)
        name_list = agent_context().cmip_agent_names();
}

void CmipAgent::fill_defaults(const std::string& text) {
    name = agent_names::cmip_entry_name(text);
    if (!name.empty())
        get_mo(0);
}

// Replaces the library object, so values set on the earlier one are gone. agent_dn is kept beside
// it so that create_mo can tell when name has moved on.
void CmipAgent::build() {
    resolve_host();
    agent_dn = QXCmipAgentDn(host, name);
    mo.emplace(agent_dn);
}

// Fields are taken over as the checks proceed, so a refusal can leave the earlier ones changed.
// form_ is stored only at the end, which keeps a refused form from being applied again.
QXStatus CmipAgent::get_agent(CmipForm& form) {
    message = MSG_NONE;
    if (form.entity_name.empty())
        return refused("");
    const std::string entry = agent_names::cmip_entry_name(form.entity_name);
    if (!agent_names::nameable(entry))
        return {QX_BAD_NAME, agent_names::refused_name};
    name = entry;
    dn = form.selected_dn;
    // In agent mode an agent may be read without a selected DN; otherwise one is required, since
    // it becomes dn.
    if (dn.empty() && !agent_context().agent_mode) {
        message = MSG_SELECT_DN;
        return refused("");
    }
    managed_objects = form.dns;
    mpa_default = form.mpa_default ? 1 : 0;
    mpa_host = form.mpa_default ? std::string() : form.mpa_host;
    mpa_port = form.mpa_default ? std::string() : form.mpa_port;
    // The four parts go into "{psel,ssel,tsel,nsap}": a separator or brace in one would move
    // the others.
    for (const std::string* field : {&form.presentation_selector, &form.session_selector,
                                     &form.transport_selector, &form.network_sap})
        if (!agent_names::address_field_ok(*field))
            return refused("Bad Address: ',', '{', '}' and control characters are not allowed");
    presentation_selector = form.presentation_selector;
    session_selector = form.session_selector;
    transport_selector = form.transport_selector;
    network_sap = form.network_sap;
    // From here on fill_mo_defaults leaves the four address parts alone instead of blanking them.
    address_entered = 1;
    // "0x4900" is kept as "4900", while a bare "0x" is too short to be cut.
    if (network_sap.size() > 2 && network_sap[0] == '0' &&
        (network_sap[1] == 'x' || network_sap[1] == 'X'))
        network_sap.erase(0, 2);
    if (form.aetitle) {
        std::string title = trimmed(form.ap_title);
        if (title.empty()) {
            message = MSG_NO_APTITLE;
            return refused("");
        }
        // Missing braces are added, so "1 3 9" becomes "{ 1 3 9 }". A title completed earlier
        // passes through unchanged, which matters when a stored form is read again.
        if (title.front() != '{')
            title = "{ " + title;
        if (title.back() != '}')
            title += " }";
        static const std::regex ap_title_form("^\\{[ \\n\\t0-9]+[ \\n\\t0-9]+\\}$");
        if (!std::regex_match(title, ap_title_form)) {
            message = MSG_BAD_APTITLE;
            return refused("Bad APTitle");
        }
        form.ap_title = title;
        std::string qualifier = trimmed(form.ae_qualifier);
        if (qualifier.empty())
            qualifier = "-1";
        static const std::regex qualifier_form("^[ \\n\\t]*-?[0-9]+$");
        int ignored = 0;
        // The number itself is not used, as the qualifier stays text; decimal is called to refuse
        // values outside the int range.
        if (!std::regex_match(qualifier, qualifier_form) || !decimal(qualifier, ignored)) {
            message = MSG_BAD_AEQUALIFIER;
            return refused("Bad AEQualifier Set");
        }
        // A blank invoke id is refused, unlike a blank qualifier, which becomes -1. Both ids are
        // parsed into locals so that the title fields change together or not at all.
        int ae = 0, ap = 0;
        if (!decimal(form.ae_invoke_id, ae) || !decimal(form.ap_invoke_id, ap))
            return refused("Bad Invoke Id");
        ae_title = title;
        ae_qualifier = qualifier;
        ae_invoke_id = ae;
        ap_invoke_id = ap;
        // The tag follows the toggle: 24 with an application entity title, 8 without one.
        agent_address_tag = 24;
    } else {
        ae_title = "{ 1 1 1 1 }";
        ae_qualifier = "-1";
        ae_invoke_id = ap_invoke_id = -1;
        agent_address_tag = 8;
    }
    // Any other text, such as the empty one when no button is set, keeps the translation the model
    // already has.
    if (form.name_translation == "LDN" || form.name_translation == "FDN" ||
        form.name_translation == "NONE")
        name_translation = form.name_translation;
    form_ = form;
    return {};
}

namespace {
// Blank or non-numeric text gives port 0.
long port_of(const std::string& text) {
    int port = 0;
    return decimal(text, port) ? port : 0;
}
} // namespace

// create_mo sets the same attributes itself instead of calling this, so a new field has to be
// added in both places and in copy_into_model.
void CmipAgent::copy_onto_object() {
    mo->set_mpa_address_info(mpa_host, port_of(mpa_port), mpa_default);
    mo->set_managed_objects(managed_objects);
    mo->set_presentation_selector(presentation_selector);
    mo->set_session_selector(session_selector);
    mo->set_transport_selector(transport_selector);
    mo->set_network_sap(network_sap);
    mo->set_name_translation(name_translation);
    mo->set_agent_address_tag(agent_address_tag);
    mo->set_application_entity_title(ae_title);
    mo->set_application_entity_qualifier(ae_qualifier);
    mo->set_application_entity_invoke_id(ae_invoke_id);
    mo->set_application_process_invoke_id(ap_invoke_id);
}

void CmipAgent::copy_into_model() {
    long port = 0;
    int is_default = 1;
    // The port and the default flag are read into locals, so mpa_port and mpa_default change only
    // when the call succeeds. A default address leaves the port text blank.
    if (mo->get_mpa_address_info(mpa_host, port, is_default)) {
        mpa_default = is_default;
        mpa_port = is_default ? std::string() : std::to_string(port);
    }
    mo->get_managed_objects(managed_objects);
    mo->get_presentation_selector(presentation_selector);
    mo->get_session_selector(session_selector);
    mo->get_transport_selector(transport_selector);
    mo->get_network_sap(network_sap);
    mo->get_name_translation(name_translation);
    mo->get_agent_address_tag(agent_address_tag);
    mo->get_application_entity_title(ae_title);
    mo->get_application_entity_qualifier(ae_qualifier);
    mo->get_application_entity_invoke_id(ae_invoke_id);
    mo->get_application_process_invoke_id(ap_invoke_id);
}

// The return value is a success in every case; whether the entry was found is in mo_exists, and
// the load's result is in status_.
QXStatus CmipAgent::get_mo(int write) {
    build();
    const bool there = mo->exists();
    if (there) {
        // Loading comes before copying in both directions, so a write lays the model's fields over
        // the loaded values.
        status_ = mo->load_all_attributes();
        if (write)
            copy_onto_object();
        else
            copy_into_model();
    } else {
        fill_mo_defaults();
        if (write) {
            if (form_) {
                // fill_mo_defaults has just reset fields of the model, so the last form is applied
                // again before the copy. get_agent edits its argument and assigns it to form_,
                // hence the separate copy.
                CmipForm f = *form_;
                get_agent(f);
            }
            copy_onto_object();
        }
    }
    mo_exists = there ? 1 : 0;
    return {};
}

// Resets the model as well as the object, including managed_objects and the MPA address. Callers
// holding a form must apply it afterwards.
QXStatus CmipAgent::fill_mo_defaults() {
    if (!address_entered)
        presentation_selector = session_selector = transport_selector = network_sap = "";
    name_translation = "NONE";
    ae_title = "{ 1 1 1 1 }";
    ae_qualifier = "-1";
    ae_invoke_id = ap_invoke_id = -1;
    mpa_host.clear();
    mpa_port.clear();
    mpa_default = 1;
    if (!mo)
        build();
    note(mo->set_administrative_state(QXAgent::UNLOCKED));
    note(mo->set_application_entity_title(ae_title));
    note(mo->set_agent_address_tag(agent_address_tag));
    managed_objects.clear();
    return status_;
}

// An entry named like the server is not written; the user is told and the last status is returned.
// Otherwise the object is brought in line with the name, given every field, and then stored or
// created.
QXStatus CmipAgent::create_mo() {
    if (name == agent_context().server) {
        agent_report("Can't setup connection between " + name + " and " + agent_context().server +
                     ".");
        return status_;
    }
    if (form_) {
        if (form_->entity_name.empty())
            return refused("");
        name = agent_names::cmip_entry_name(form_->entity_name);
    }
    if (name.empty())
        return refused("");
    // The object may belong to another entry: if it was built for "a" and the form now says "b",
    // it has to be rebuilt before anything is set.
    if (!mo || agent_dn.unique_name() != name) {
        // Defaults under what the dialog gave, so that the fields read are kept.
        build();
        mo_exists = mo->exists() ? 1 : 0;
        fill_mo_defaults();
        if (form_) {
            CmipForm f = *form_;
            get_agent(f);
        }
    }
    // A failed setting is reported by note but does not stop those after it.
    note(mo->set_mpa_address_info(mpa_host, port_of(mpa_port), mpa_default));
    note(mo->set_managed_objects(managed_objects));
    note(mo->set_presentation_selector(presentation_selector));
    note(mo->set_session_selector(session_selector));
    note(mo->set_transport_selector(transport_selector));
    note(mo->set_network_sap(network_sap));
    note(mo->set_name_translation(name_translation));
    note(mo->set_agent_address_tag(agent_address_tag));
    note(mo->set_application_entity_title(ae_title));
    note(mo->set_application_entity_qualifier(ae_qualifier));
    note(mo->set_application_entity_invoke_id(ae_invoke_id));
    note(mo->set_application_process_invoke_id(ap_invoke_id));
    // The four parts are also written as one text, "{,,,4900}" when only the network address is
    // filled. They are checked again because parts loaded by copy_into_model have not passed
    // get_agent.
    if (agent_names::address_field_ok(presentation_selector) &&
        agent_names::address_field_ok(session_selector) &&
        agent_names::address_field_ok(transport_selector) &&
        agent_names::address_field_ok(network_sap))
        note(mo->set_agent_address_info("{" + presentation_selector + "," + session_selector + "," +
                                        transport_selector + "," + network_sap + "}"));
    else
        note(refused("Bad Address: ',', '{', '}' and control characters are not allowed"));
    // An existing entry is stored, a new one created. Setting mo_exists after a successful create
    // makes the next call store.
    if (mo_exists) {
        note(mo->store_all_attributes());
    } else if (note(mo->create_with_all_attributes())) {
        mo_exists = 1;
    }
    return status_;
}

QXStatus CmipAgent::delete_mo(int count, const int* positions) {
    QXStatus result;
    const std::string system = QXTopoPlatform::instance().local_system_name();
    // A negative count is treated as zero and gives an empty range.
    std::vector<int> chosen(positions, positions + std::max(count, 0));
    std::sort(chosen.begin(), chosen.end());
    chosen.erase(std::unique(chosen.begin(), chosen.end()), chosen.end());
    // Working from the highest position down keeps the remaining ones valid while entries are
    // erased. Positions 2, 5, 2 become 2, 5 and are removed as 5, then 2.
    for (auto it = chosen.rbegin(); it != chosen.rend(); ++it) {
        if (*it < 1 || static_cast<std::size_t>(*it) > name_list.size())
            continue;
        const std::string entry = name_list[static_cast<std::size_t>(*it) - 1];
        name_list.erase(name_list.begin() + (*it - 1));
        QXCmipAgent gone{QXCmipAgentDn(system, entry)};
        // Only failures are copied to result, so a later success does not hide one, as it would in
        // status_.
        if (!note(gone.destroy()))
            result = status_;
    }
    return result;
}
