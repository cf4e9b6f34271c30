// The standing objects of the MIS and the FDN table's actions.
#include "mis/mis_objects.h"

#include "mis/mis_names.h"
#include "vqa/dn_text.h"

#include <algorithm>

namespace mis {

namespace {

Asn1Value string_value(const std::string &s) {
    Asn1Value v;
    v.encode_string(TAG_GRAPHSTR, s);
    return v;
}

// Builds a name component with one attribute: SET { SEQ { OID, value } }. The identifier must go
// in before the value, since the order of components in a SEQ is significant.
Asn1Value rdn(const Oid &attr, const Asn1Value &value) {
    Asn1Value id, ava, out;
    id.encode_oid(TAG_OID, attr);
    ava.start_construct(TAG_SEQ);
    ava.add_component(id);
    ava.add_component(value);
    out.start_construct(TAG_SET);
    out.add_component(ava);
    return out;
}

// Puts the local system's component in front of the given ones, so an empty list yields the
// system's own name. The local system must be set before any name is built here.
Asn1Value name_of(std::initializer_list<Asn1Value> below_system) {
    std::vector<Asn1Value> rdns{dn_local_system_rdn()};
    rdns.insert(rdns.end(), below_system.begin(), below_system.end());
    return dn_from_rdns(rdns);
}

Asn1Value kernel_rdn() {
    return rdn(names::subsystem_id, string_value("QX-MIS"));
}

// An empty vector gives an empty SET rather than an empty value, so an attribute written from it
// still holds a well-formed set.
Asn1Value set_of(const std::vector<Asn1Value> &items) {
    Asn1Value v;
    v.start_construct(TAG_SET);
    for (const auto &i : items) {
        v.add_component(i);
    }
    return v;
}

} // namespace

Asn1Value kernel_name() {
    return name_of({kernel_rdn()});
}

Asn1Value fdn_table_name() {
    // Kernel and table are both named by subsystem_id; only their values and depth differ.
    return name_of({kernel_rdn(), rdn(names::subsystem_id, string_value("FdnTable"))});
}

Asn1Value mdr_name() {
    // This object sits directly below the system, not below the kernel.
    return name_of({rdn(names::meta_name, string_value("MDR"))});
}

Asn1Value connect_mgr_name() {
    return name_of({kernel_rdn(), rdn(names::connect_mgr_id, string_value("ConnectMgr"))});
}

// The number alone tells instances apart: 7 gives system, QX-MIS, 7. The server takes a new number
// at each login and keeps the resulting name to find the object again when the session ends.
Asn1Value application_instance_name(std::uint32_t number) {
    Asn1Value n;
    n.encode_unsigned(TAG_INT, number);
    return name_of({kernel_rdn(), rdn(names::application_instance_id, n)});
}

// Superiors are added before the objects named below them. The identifiers in names must already
// have their values. The server calls this before it restores stored objects and sets its event
// sink.
void build_mis_objects(MoTree &tree) {
    // An RPC agent's write community lets its holder change what the agent serves: like an
    // SNMP proxy's, no get, filter or notification gives it back.
    tree.withhold(Oid("1.3.6.1.4.1.32473.2.2.2.9.13.7.2"));
    Asn1Value title;
    title.encode_oid(TAG_OID, Oid("1.1.1.1"));
    auto *system = tree.add(names::system_class, name_of({}), {{names::system_title, title}});
    auto *kernel = tree.add(names::kernel_class, kernel_name(),
                            {{names::qx_version, string_value(mis_version)}});
    Asn1Value no_entries;
    no_entries.start_construct(TAG_SET);
    auto *fdn =
        tree.add(names::fdn_table_class, fdn_table_name(), {{names::fdn_entries, no_entries}});
    auto *mdr = tree.add(names::meta_mgr_class, mdr_name());
    Asn1Value none;
    none.start_construct(TAG_SET);
    auto *connect =
        tree.add(names::connect_mgr_class, connect_mgr_name(), {{names::connections, none}});
    // A null result from add is skipped here and below, so one object that could not be added does
    // not stop the rest.
    for (ManagedObject *mo : {system, kernel, fdn, mdr, connect}) {
        if (mo) {
            mo->deletable = false;
        }
    }
    // The metadata object gets its handler from the server instead, because that one needs the
    // repository.
    if (fdn) {
        fdn->on_action = fdn_table_action;
    }
    if (connect) {
        connect->on_action = connect_mgr_action;
    }
    // The agent tables, under which adapters create their entries.
    for (const char *type : {"CMIP", "RPC"}) {
        if (auto *table = tree.add(names::agent_table_class,
                                   name_of({rdn(names::agent_table_type, string_value(type))}))) {
            table->deletable = false;
        }
    }
}

// Works on a copy of the entries and writes the whole set back at the end. Listing and the error
// answers return earlier and leave the table as it was.
ActionOutcome fdn_table_action(ManagedObject &table, const Oid &action, const Asn1Value &info) {
    std::vector<Asn1Value> entries;
    if (const Asn1Value *held = table.find(names::fdn_entries)) {
        entries = component_list(*held);
    }
    // An entry's first component is its key; its number and label play no part in the match.
    auto same_value = [](const Asn1Value &entry, const Asn1Value &value) {
        auto parts = component_list(entry);
        return !parts.empty() && attr_value_equal(parts[0], value);
    };
    if (action == names::fdn_register || action == names::fdn_unregister) {
        // SEQ { value, [1] { [0] { ENUMERATED, INTEGER number, OCTET STRING label } } }
        auto parts = component_list(info);
        if (parts.empty()) {
            return {ERR_INVALID_ARGUMENT_VALUE, info, {}};
        }
        // Registering also removes the old entry first, so a value appears once: with (A,1) and
        // (B,2) held, registering (A,3) leaves (B,2), (A,3). Unregistering an unknown value
        // removes nothing and still succeeds.
        entries.erase(std::remove_if(entries.begin(), entries.end(),
                                     [&](const Asn1Value &e) { return same_value(e, parts[0]); }),
                      entries.end());
        if (action == names::fdn_register) {
            entries.push_back(info);
        }
    } else if (action == names::remove_fdn_entry) {
        // SET OF DistinguishedName: each name takes out the entry that names the same object,
        // whatever form (full, local, bare sequence) either was written in.
        if (info.tag() != TAG_SET || !info.constructed()) {
            // Without the surrounding SET, the components of a single name would be taken for a
            // list of names.
            return {ERR_INVALID_ARGUMENT_VALUE, info, {}};
        }
        const auto names_given = component_list(info);
        auto named = [&](const Asn1Value &entry) {
            auto parts = component_list(entry);
            return !parts.empty() &&
                   std::any_of(names_given.begin(), names_given.end(), [&](const Asn1Value &n) {
                       return dn_equal(parts[0], n) || attr_value_equal(parts[0], n);
                   });
        };
        // Given names that match no entry are ignored, and the action still succeeds.
        entries.erase(std::remove_if(entries.begin(), entries.end(), named), entries.end());
    } else if (action == names::list_fdns) {
        std::vector<Asn1Value> values;
        for (const auto &e : entries) {
            auto parts = component_list(e);
            if (!parts.empty()) {
                values.push_back(parts[0]);
            }
        }
        // Only the values are returned, without numbers or labels; an empty table answers an empty
        // SET.
        return {ACTION_RES, set_of(values), {}};
    } else {
        Asn1Value type;
        type.encode_oid(TAG_CONT(2), action);
        return {ERR_NO_SUCH_ACTION, {}, type};
    }
    table.put(names::fdn_entries, set_of(entries));
    return {ACTION_RES, {}, {}};
}

ActionOutcome connect_mgr_action(ManagedObject &manager, const Oid &action,
                                 const Asn1Value &info) {
    // The action is checked before its argument, so an unknown action is reported as such even
    // when the argument is malformed too.
    if (!(action == names::register_connection) && !(action == names::deregister_connection)) {
        Asn1Value type;
        type.encode_oid(TAG_CONT(2), action);
        return {ERR_NO_SUCH_ACTION, {}, type};
    }
    // Connection ::= SEQUENCE { system GraphicString, number INTEGER }
    if (info.tag() != TAG_SEQ || component_list(info).size() != 2) {
        return {ERR_INVALID_ARGUMENT_VALUE, info, {}};
    }
    std::vector<Asn1Value> held;
    if (const Asn1Value *v = manager.find(names::connections)) {
        held = component_list(*v);
    }
    // The whole connection is compared, so the same system with numbers 1 and 2 makes two separate
    // entries.
    auto known = std::find(held.begin(), held.end(), info);
    // Must be noted before the erase, which invalidates the iterator; the answer to a
    // deregistration depends on it.
    bool was_known = known != held.end();
    if (was_known) {
        held.erase(known);
    }
    // The old copy is already gone, so registering a known connection moves it to the end instead
    // of duplicating it.
    if (action == names::register_connection) {
        held.push_back(info);
    }
    manager.put(names::connections, set_of(held));
    // The connection answers success; the empty answer tells that none was recorded.
    if (action == names::deregister_connection && !was_known) {
        return {ACTION_RES, {}, {}};
    }
    return {ACTION_RES, info, {}};
}

} // namespace mis
