// Identifiers of the classes, attributes and actions the emulator holds itself, with their
// labels registered for DN texts, value texts and filters.
#pragma once

#include "vqa/oid.h"

#include <vector>

namespace meta {
class MetaRepository;
}

namespace mis::names {

// X.721
extern Oid system_class;
extern Oid system_id;
extern Oid system_title;
extern Oid administrative_state;
extern Oid operational_state;
extern Oid name_binding;

// "QX GMI": the kernel, application instances, the FDN table and the connect manager.
extern Oid kernel_class;
extern Oid application_instance_class;
extern Oid fdn_table_class;
extern Oid subsystem_id;
extern Oid qx_version;
extern Oid application_id;
extern Oid application_type;
extern Oid special_events;
extern Oid application_instance_id;
extern Oid user_name;
extern Oid fdn_entries;
extern Oid fdn_register;     // register an FDN entry
extern Oid fdn_unregister;   // take one out
extern Oid list_fdns;        // qxListFdns
extern Oid remove_fdn_entry; // qxRemoveFdnEntry
extern Oid connect_mgr_class;
extern Oid connect_mgr_id;
extern Oid connections;
extern Oid register_connection;
extern Oid deregister_connection;

// "RU VIR": the agent table.
extern Oid cmip_agent_class;
extern Oid agent_table_class;
extern Oid agent_table_type;
extern Oid agent_id;
extern Oid managed_dns;
extern Oid mpa_address_info;
extern Oid agent_address_info;
extern Oid agent_address_tag;
extern Oid application_entity_title;
extern Oid network_sap;
extern Oid presentation_selector;
extern Oid session_selector;
extern Oid transport_selector;

// "AETitles": the name server's actions that only read its table.
extern Oid aet_get;
extern Oid aet_list;

// "QX MDR": the metadata repository object.
extern Oid meta_mgr_class;
extern Oid meta_name;
extern Oid discriminator_id;
extern Oid object_class;
extern Oid log_id;
extern Oid log_record_id;

// X.721 and "QX GMI": alarm records and the event that reports what they count.
extern Oid alarm_record_class;
extern Oid managed_object_instance;
extern Oid perceived_severity;
extern Oid alarm_record_change;

// The emulator's own identifiers: document, label and the identifier the emulator falls back
// on when no shipped document or module registered the label (they agree).
struct OwnLabel {
    const char *document;
    const char *label;
    const char *fallback;
};
std::vector<OwnLabel> own_labels();

// Gives every identifier above its value: the one the name registry holds for its label when
// the shipped modules or documents registered it, else the emulator's own, which is then
// registered. Naming attributes join the DN labels. Call once before using the names.
void register_labels();

// Loads the shipped GDMO documents into `repo` (their modules and labels with them), then the
// type registry's shipped modules, then registers the labels above. What failed is logged on
// standard error with `program` in front (null: quietly); what did load is used.
void load_metadata(meta::MetaRepository &repo, const char *program);

// As load_metadata for a client that needs only the labels, modules and attribute syntaxes:
// from the build's compiled form of the documents and modules when it matches them (then
// `repo` stays empty), else by loading them into `repo`.
void load_labels(meta::MetaRepository &repo, const char *program);

} // namespace mis::names
