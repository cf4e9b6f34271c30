// The RPC agent model, and the document lists of the metadata repository.
#include "agents/rpc_agent.h"

#include "agents/agent_context.h"
#include "agents/agent_names.h"
#include "graphapi/qx_names.h"
#include "graphapi/qx_topo_platform.h"
#include "vqa/image.h"
#include "vqa/platform.h"

// Models one RPC agent entry of the MIS and looks up document names in the metadata repository.
// build() makes the MIS object from the resolved host and name; get_mo() then loads an existing
// entry or fills in defaults, and create_mo() stores or creates it from the model's fields. A
// dialog's values enter through get_agent(), which checks them before changing anything and keeps
// a copy, because filling in the defaults overwrites the fields and get_mo(1) has to apply the
// form again.
QXStatus repository_documents(const std::vector<std::string>& keys, std::vector<std::string>& out) {
    out.clear();
    // The repository lies under the MIS's system name, which need not be its host's.
    const std::string prefix =
        qx_names::system_prefix(QXTopoPlatform::instance().local_system_name());
    if (prefix.empty())
        return {QX_BAD_NAME, "The MIS's system name cannot be put into a name"};
    Platform* p = QXTopoPlatform::instance().platform();
    Image mdr(DataUnit(prefix + "/metaName=\"MDR\""), DataUnit(), p ? *p : Platform::def_platform);
    if (!mdr.boot())
        return {QX_MIS_ERROR, mdr.get_error_string()};
    const std::string reply =
        mdr.call(DataUnit("getAllDocuments"), DataUnit("getAllDocuments")).str();
    if (mdr.get_error_type() != 0)
        return {QX_MIS_ERROR, mdr.get_error_string()};
    for (std::size_t at = reply.find("document"); at != std::string::npos;
         at = reply.find("document", at)) {
        // In the text document "A-MIB" the quotes stand at 9 and 15, so the name is the 5
        // characters from 10. A quote that is missing or never closed ends the scan and keeps the
        // names found so far.
        const std::size_t open = reply.find('"', at);
        const std::size_t close = open == std::string::npos ? open : reply.find('"', open + 1);
        if (close == std::string::npos)
            break;
        const std::string name = reply.substr(open + 1, close - open - 1);
        for (const auto& k : keys) {
            if (name.find(k) != std::string::npos) {
                out.push_back(name);
                break;
            }
        }
        // Going on behind the closing quote keeps the word "document" inside a name from starting
        // a new match.
        at = close + 1;
    }
    return {};
}

RpcAgent::RpcAgent() {
    protocol = PROTO_RPC;
    get_community = default_read_community();
    set_community = default_write_community();
    set_community_given = true;
    // The empty name keeps this from asking the MIS.
    fill_defaults("");
}

RpcAgent::RpcAgent(const std::string& node, const std::string& text) : AgentMo(node, text) {
    protocol = PROTO_RPC;
    // A text of another kind leaves the agent nameless, so fill_defaults() below looks nothing up.
    if (agent_names::recognise(text).kind != agent_names::KIND_RPC) {
        name.clear();
        dn.clear();
        default_agent = 0;
    }
    fill_defaults(name);
}

void RpcAgent::fill_defaults(const std::string& text) {
    name = text;
    if (!name.empty())
        get_mo(0);
}

QXStatus RpcAgent::get_agent(const RpcForm& form) {
    if (form.name.empty())
        return {AGENT_REFUSED, "status"};
    if (!agent_names::nameable(form.name))
        return {QX_BAD_NAME, agent_names::refused_name};
    name = form.name;
    dn = form.fdn;
    get_community = form.read_community;
    // Without a new write community the earlier value and its flag stay as they are.
    if (form.write_community) {
        set_community = *form.write_community;
        set_community_given = true;
    }
    schemas = form.schemas;
    form_ = form;
    return {};
}

void RpcAgent::build() {
    // Name and host go into agent_dn, so both are resolved before it is built. Replacing mo
    // discards attributes set on the previous object.
    resolve_default_name();
    resolve_host();
    agent_dn = QXRpcAgentDn(host, name);
    mo.emplace(agent_dn);
}

void RpcAgent::copy_onto_object() {
    mo->set_get_community_string(get_community);
    if (set_community_given)
        mo->set_set_community_string(set_community);
    mo->set_schemas(schemas);
}

QXStatus RpcAgent::get_mo(int write) {
    build();
    const bool there = mo->exists();
    if (there) {
        // Loading comes before the copy, so attributes the model does not hold keep the MIS's
        // values when the entry is stored.
        status_ = mo->load_all_attributes();
        if (write) {
            copy_onto_object();
        } else {
            mo->get_get_community_string(get_community);
            if (mo->get_set_community_string(set_community))
                set_community_given = false; // held by the MIS already
            mo->get_schemas(schemas);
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
    loaded = 1;
    return {};
}

QXStatus RpcAgent::fill_mo_defaults() {
    get_community = default_read_community();
    set_community = default_write_community();
    set_community_given = true;
    schemas = {{"RPC Proxy - ping", "localhost"}};
    if (!mo)
        build();
    mo->set_get_community_string(get_community);
    mo->set_set_community_string(set_community);
    mo->set_schemas(schemas);
    return note(mo->set_administrative_state(QXAgent::UNLOCKED));
}

QXStatus RpcAgent::create_mo() {
    // The object is tied to the name it was built for; after a rename it would still address the
    // old entry.
    if (!mo || agent_dn.unique_name() != name) {
        get_mo(1);
    }
    note(mo->set_get_community_string(get_community));
    if (set_community_given)
        note(mo->set_set_community_string(set_community));
    note(mo->set_schemas(schemas));
    if (mo_exists) {
        note(mo->store_all_attributes());
    } else if (note(mo->create_with_all_attributes())) {
        // Set only once creation succeeds, so a later call after a failure tries to create again
        // instead of storing.
        mo_exists = 1;
    }
    return status_;
}

QXStatus RpcAgent::get_agent_list() {
    return repository_documents({"RPC Agent", "RPC Proxy"}, agent_doc_list);
}
