// The emulator's own identifiers. X.721 ones are the standard's; the others sit under the
// platform's arc, one branch per document (3 classes, 6 bindings, 7 attributes, 9 actions),
// as the shipped documents register them; the registry's values win where they differ.
#include "mis/mis_names.h"

#include "meta/meta_repository.h"
#include "vqa/asn1_type.h"
#include "vqa/dn_text.h"
#include "vqa/oid_registry.h"

#include <iostream>

namespace mis::names {

namespace {
const char *const x721 = "Rec. X.721 | ISO/IEC 10165-2 : 1992";
const char *const gmi = "QX GMI";
const char *const ruvir = "RU VIR";
const char *const mdr = "QX MDR";
#define QX_ARC "1.3.6.1.4.1.32473.2.2.2."
} // namespace

Oid system_class("2.9.3.2.3.13");
Oid system_id("2.9.3.2.7.4");
Oid system_title("2.9.3.2.7.5");
Oid administrative_state("2.9.3.2.7.31");
Oid operational_state("2.9.3.2.7.35");
Oid name_binding("2.9.3.2.7.63");

Oid kernel_class(QX_ARC "1.3.1");
Oid application_instance_class(QX_ARC "1.3.2");
Oid fdn_table_class(QX_ARC "1.3.3");
Oid subsystem_id(QX_ARC "1.7.1");
Oid qx_version(QX_ARC "1.7.2");
Oid application_id(QX_ARC "1.7.4");
Oid application_type(QX_ARC "1.7.5");
Oid special_events(QX_ARC "1.7.3");
Oid application_instance_id(QX_ARC "1.7.6");
Oid user_name(QX_ARC "1.7.9");
Oid fdn_entries(QX_ARC "1.7.8");
Oid fdn_register(QX_ARC "1.9.3");
Oid fdn_unregister(QX_ARC "1.9.4");
Oid list_fdns(QX_ARC "1.9.5");
Oid remove_fdn_entry(QX_ARC "1.9.6");

Oid cmip_agent_class(QX_ARC "3.3.1");
Oid agent_table_class(QX_ARC "3.3.2");
Oid agent_table_type(QX_ARC "3.7.1");
Oid agent_id(QX_ARC "3.7.2");
Oid managed_dns(QX_ARC "3.7.3");
Oid mpa_address_info(QX_ARC "3.7.4");
Oid agent_address_info(QX_ARC "3.7.5");
Oid agent_address_tag(QX_ARC "3.7.6");
Oid application_entity_title(QX_ARC "3.7.7");
Oid network_sap(QX_ARC "3.7.8");
Oid presentation_selector(QX_ARC "3.7.9");
Oid session_selector(QX_ARC "3.7.10");
Oid transport_selector(QX_ARC "3.7.11");

Oid meta_mgr_class(QX_ARC "35.3.1");
Oid meta_name(QX_ARC "35.7.1");
Oid discriminator_id("2.9.3.2.7.1");
Oid object_class("2.9.3.2.7.65");
Oid log_id("2.9.3.2.7.2");
Oid log_record_id("2.9.3.2.7.3");

void register_labels() {
    struct Entry {
        const char *doc;
        const char *label;
        Oid &oid;
        bool naming; // used in names
    };
    const Entry entries[] = {
        {x721, "system", system_class, false},
        {x721, "systemId", system_id, true},
        {x721, "systemTitle", system_title, false},
        {x721, "administrativeState", administrative_state, false},
        {x721, "operationalState", operational_state, false},
        {x721, "nameBinding", name_binding, false},
        {x721, "objectClass", object_class, false},
        {x721, "discriminatorId", discriminator_id, true},
        {x721, "logId", log_id, true},
        {x721, "logRecordId", log_record_id, true},
        {gmi, "qxKernel", kernel_class, false},
        {gmi, "qxApplicationInstance", application_instance_class, false},
        {gmi, "qxFdnTable", fdn_table_class, false},
        {gmi, "subsystemId", subsystem_id, true},
        {gmi, "qxVersion", qx_version, false},
        {gmi, "qxApplicationID", application_id, false},
        {gmi, "qxApplicationType", application_type, false},
        {gmi, "qxSpecialEvents", special_events, false},
        {gmi, "qxApplicationInstanceId", application_instance_id, true},
        {gmi, "qxUserName", user_name, false},
        {gmi, "qxFdnEntries", fdn_entries, false},
        {gmi, "qxRegisterFdn", fdn_register, false},
        {gmi, "qxUnregisterFdn", fdn_unregister, false},
        {gmi, "qxListFdns", list_fdns, false},
        {gmi, "qxRemoveFdnEntry", remove_fdn_entry, false},
        {ruvir, "cmipAgent", cmip_agent_class, false},
        {ruvir, "agentTable", agent_table_class, false},
        {ruvir, "agentTableType", agent_table_type, true},
        {ruvir, "agentId", agent_id, true},
        {ruvir, "managedDNs", managed_dns, false},
        {ruvir, "mpaAddressInfo", mpa_address_info, false},
        {ruvir, "agentAddressInfo", agent_address_info, false},
        {ruvir, "agentAddressTag", agent_address_tag, false},
        {ruvir, "applicationEntityTitle", application_entity_title, false},
        {ruvir, "networkSAP", network_sap, false},
        {ruvir, "presentationSelector", presentation_selector, false},
        {ruvir, "sessionSelector", session_selector, false},
        {ruvir, "transportSelector", transport_selector, false},
        {mdr, "metaMgr", meta_mgr_class, false},
        {mdr, "metaName", meta_name, true},
    };
    for (const auto &e : entries) {
        Oid known;
        if (OidNameRegistry::find_oid_by_name(OidNameRegistry::qualified(e.doc, e.label), known)) {
            e.oid = known;
        } else {
            OidNameRegistry::add(e.doc, e.label, e.oid);
        }
        if (e.naming) {
            dn_add_label(e.label, e.oid);
        }
    }
    // Names of other documents resolve through the registry.
    dn_set_label_resolver({[](std::string_view doc, std::string_view label, Oid &out) {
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
    register_labels();
}

} // namespace mis::names
