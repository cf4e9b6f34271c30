// The emulator's own identifiers. X.721 ones are the standard's; the others sit under the
// platform's arc, one branch per document (3 classes, 6 bindings, 7 attributes, 9 actions,
// 10 notifications), as the shipped documents register them; the registry's values win where
// they differ.
#include "mis/mis_names.h"

#include "meta/meta_compiled.h"
#include "meta/meta_repository.h"
#include "vqa/asn1_type.h"
#include "vqa/dn_text.h"
#include "vqa/oid_registry.h"

#include <iostream>

namespace mis::names {

namespace {
// Document names as the registry uses them: together with a label they form the qualified name
// that register_labels looks up, so a changed spelling would miss the loaded document's entry.
const char *const x721 = "Rec. X.721 | ISO/IEC 10165-2 : 1992";
const char *const gmi = "QX GMI";
const char *const ruvir = "RU VIR";
const char *const mdr = "QX MDR";
const char *const aetitles = "AETitles";
// A macro rather than a constant, so that the compiler can join it to the literal beside it:
// QX_ARC "1.3.1" becomes 1.3.6.1.4.1.32473.2.2.2.1.3.1, which is document 1, classes, number 1.
// The final dot is part of it.
#define QX_ARC "1.3.6.1.4.1.32473.2.2.2."
} // namespace

// These variables must stay above the table and fallbacks_set. Objects of one source file are
// initialized in order, so one defined further down could be constructed after its fallback was
// assigned and lose it. Static initializers in other source files cannot count on the values being
// there yet.
Oid system_class;
Oid system_id;
Oid system_title;
Oid administrative_state;
Oid operational_state;
Oid name_binding;
Oid kernel_class;
Oid application_instance_class;
Oid fdn_table_class;
Oid subsystem_id;
Oid qx_version;
Oid application_id;
Oid application_type;
Oid special_events;
Oid application_instance_id;
Oid user_name;
Oid fdn_entries;
Oid fdn_register;
Oid fdn_unregister;
Oid list_fdns;
Oid remove_fdn_entry;
Oid connect_mgr_class;
Oid connect_mgr_id;
Oid connections;
Oid register_connection;
Oid deregister_connection;
Oid cmip_agent_class;
Oid agent_table_class;
Oid agent_table_type;
Oid agent_id;
Oid agent_address_info;
Oid agent_address_tag;
Oid managed_dns;
Oid application_entity_title;
Oid mpa_address_info;
Oid network_sap;
Oid presentation_selector;
Oid session_selector;
Oid transport_selector;
Oid meta_mgr_class;
Oid meta_name;
Oid aet_get;
Oid aet_list;
Oid discriminator_id;
Oid object_class;
Oid log_id;
Oid log_record_id;
Oid alarm_record_class;
Oid managed_object_instance;
Oid perceived_severity;
Oid alarm_record_change;

namespace {

// A row ties a registered name to the variable that holds its identifier. The reference lets the
// table itself be const while the variables are still written through it.
struct Entry {
    const char *doc;
    const char *label;
    const char *fallback; // as the shipped documents and labels.txt register it
    Oid &oid;
    // register_labels also hands these labels to the distinguished-name text code, so an attribute
    // that appears in names needs true here.
    bool naming; // used in names
};

// One row per identifier; the fallbacks match the documents, so that a process which never
// loaded them agrees with one that did.
const Entry entries[] = {
    {x721, "system", "2.9.3.2.3.13", system_class, false},
    {x721, "systemId", "2.9.3.2.7.4", system_id, true},
    {x721, "systemTitle", "2.9.3.2.7.5", system_title, false},
    {x721, "administrativeState", "2.9.3.2.7.31", administrative_state, false},
    {x721, "operationalState", "2.9.3.2.7.35", operational_state, false},
    {x721, "nameBinding", "2.9.3.2.7.63", name_binding, false},
    {x721, "objectClass", "2.9.3.2.7.65", object_class, false},
    {x721, "discriminatorId", "2.9.3.2.7.1", discriminator_id, true},
    {x721, "logId", "2.9.3.2.7.2", log_id, true},
    {x721, "logRecordId", "2.9.3.2.7.3", log_record_id, true},
    {x721, "alarmRecord", "2.9.3.2.3.1", alarm_record_class, false},
    {x721, "managedObjectInstance", "2.9.3.2.7.61", managed_object_instance, false},
    {x721, "perceivedSeverity", "2.9.3.2.7.17", perceived_severity, false},
    {gmi, "qxKernel", QX_ARC "1.3.1", kernel_class, false},
    {gmi, "qxApplicationInstance", QX_ARC "1.3.2", application_instance_class, false},
    {gmi, "qxFdnTable", QX_ARC "1.3.3", fdn_table_class, false},
    {gmi, "subsystemId", QX_ARC "1.7.1", subsystem_id, true},
    {gmi, "qxVersion", QX_ARC "1.7.2", qx_version, false},
    {gmi, "qxApplicationID", QX_ARC "1.7.4", application_id, false},
    {gmi, "qxApplicationType", QX_ARC "1.7.5", application_type, false},
    {gmi, "qxSpecialEvents", QX_ARC "1.7.3", special_events, false},
    {gmi, "qxApplicationInstanceId", QX_ARC "1.7.6", application_instance_id, true},
    {gmi, "qxUserName", QX_ARC "1.7.9", user_name, false},
    {gmi, "qxFdnEntries", QX_ARC "1.7.8", fdn_entries, false},
    {gmi, "qxRegisterFdn", QX_ARC "1.9.3", fdn_register, false},
    {gmi, "qxUnregisterFdn", QX_ARC "1.9.4", fdn_unregister, false},
    {gmi, "qxListFdns", QX_ARC "1.9.5", list_fdns, false},
    {gmi, "qxRemoveFdnEntry", QX_ARC "1.9.6", remove_fdn_entry, false},
    {gmi, "connectMgr", QX_ARC "1.3.4", connect_mgr_class, false},
    {gmi, "connectMgrId", QX_ARC "1.7.7", connect_mgr_id, true},
    {gmi, "qxConnections", QX_ARC "1.7.10", connections, false},
    {gmi, "registerConnection", QX_ARC "1.9.1", register_connection, false},
    {gmi, "deregisterConnection", QX_ARC "1.9.2", deregister_connection, false},
    {gmi, "qxAlarmRecordChange", QX_ARC "1.10.1", alarm_record_change, false},
    {ruvir, "cmipAgent", QX_ARC "3.3.1", cmip_agent_class, false},
    {ruvir, "agentTable", QX_ARC "3.3.2", agent_table_class, false},
    {ruvir, "agentTableType", QX_ARC "3.7.1", agent_table_type, true},
    {ruvir, "agentId", QX_ARC "3.7.2", agent_id, true},
    {ruvir, "managedDNs", QX_ARC "3.7.5", managed_dns, false},
    {ruvir, "mpaAddressInfo", QX_ARC "3.7.7", mpa_address_info, false},
    {ruvir, "agentAddressInfo", QX_ARC "3.7.3", agent_address_info, false},
    {ruvir, "agentAddressTag", QX_ARC "3.7.4", agent_address_tag, false},
    {ruvir, "applicationEntityTitle", QX_ARC "3.7.6", application_entity_title, false},
    {ruvir, "networkSAP", QX_ARC "3.7.8", network_sap, false},
    {ruvir, "presentationSelector", QX_ARC "3.7.9", presentation_selector, false},
    {ruvir, "sessionSelector", QX_ARC "3.7.10", session_selector, false},
    {ruvir, "transportSelector", QX_ARC "3.7.11", transport_selector, false},
    {mdr, "metaMgr", QX_ARC "35.3.1", meta_mgr_class, false},
    {mdr, "metaName", QX_ARC "35.7.1", meta_name, true},
    {aetitles, "aetGet", QX_ARC "20.9.1", aet_get, false},
    {aetitles, "aetList", QX_ARC "20.9.4", aet_list, false},
};

// The names hold their fallbacks from the start.
[[maybe_unused]] const bool fallbacks_set = [] {
    // Runs during static initialization, so code that starts in main finds usable identifiers even
    // if it never calls register_labels.
    for (const auto &e : entries) {
        e.oid = Oid(e.fallback);
    }
    return true;
}();

} // namespace

// Gives the built-in fallbacks, not the current values, so the result is the same before and after
// register_labels even where the registry holds something else.
std::vector<OwnLabel> own_labels() {
    std::vector<OwnLabel> out;
    for (const auto &e : entries) {
        out.push_back({e.doc, e.label, e.fallback});
    }
    return out;
}

// Brings the variables and the registry into agreement, and should follow the loading of
// documents: a label registered afterwards with another value would not reach the variables. It
// writes the globals without a lock, so no other thread may be reading them meanwhile.
void register_labels() {
    for (const auto &e : entries) {
        Oid known;
        // The lookup uses the document and the label together, so an equal label in another
        // document is not taken for this one.
        if (OidNameRegistry::find_oid_by_name(OidNameRegistry::qualified(e.doc, e.label), known)) {
            e.oid = known;
        } else {
            // The registry does not know the label, so it learns the value the variable holds, and
            // later lookups by name succeed even without the documents.
            OidNameRegistry::add(e.doc, e.label, e.oid);
        }
        // Done after the value is settled, so that names are read and written with the registry's
        // identifier where it differs from the fallback.
        if (e.naming) {
            dn_add_label(e.label, e.oid);
        }
    }
    // Names of other documents resolve through the registry.
    dn_set_label_resolver({[](std::string_view doc, std::string_view label, Oid &out) {
                               // A label given without its document is looked up as it stands; one
                               // with a document is qualified first, in the same form the table's
                               // rows use.
                               std::string text = doc.empty()
                                                      ? std::string(label)
                                                      : OidNameRegistry::qualified(doc, label);
                               return OidNameRegistry::find_oid_by_name(text, out);
                           },
                           [](const Oid &oid) {
                               std::string name;
                               OidNameRegistry::find_name_by_oid(oid, name);
                               return name;
                           }});
}

// Neither failure stops the process: each is reported, or passed over silently when `program` is
// null, and the next step still runs.
void load_metadata(meta::MetaRepository &repo, const char *program) {
    meta::MetaError meta_error;
    if (!repo.load_directory(meta::MetaRepository::shipped_documents_dir(), meta_error)) {
        if (program)
            std::cerr << program << ": GDMO documents: " << meta_error.text() << "\n";
    }
    std::string type_error;
    if (!Asn1Type::load_default_modules(&type_error)) {
        if (program)
            std::cerr << program << ": ASN.1 modules: " << type_error << "\n";
    }
    // Comes after both loads, so that registered values replace the fallbacks; where a load
    // failed, the fallbacks remain for labels that are not known.
    register_labels();
}

// Tries the compiled form first and reads the documents themselves only if that fails. Either way
// register_labels runs exactly once, after the loading. No message tells that the compiled form
// was not used.
void load_labels(meta::MetaRepository &repo, const char *program) {
    if (meta::load_shipped_compiled(repo)) {
        register_labels();
        return;
    }
    load_metadata(repo, program);
}

} // namespace mis::names
