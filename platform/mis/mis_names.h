// Identifiers of the classes, attributes and actions the emulator holds itself, with their
// labels registered for DN texts, value texts and filters.
#pragma once

#include "vqa/oid.h"

namespace mis::names {

// X.721
extern const Oid system_class;
extern const Oid system_id;
extern const Oid system_title;
extern const Oid administrative_state;
extern const Oid operational_state;
extern const Oid name_binding;

// "QX GMI": the kernel, application instances and the FDN table.
extern const Oid kernel_class;
extern const Oid application_instance_class;
extern const Oid fdn_table_class;
extern const Oid subsystem_id;
extern const Oid qx_version;
extern const Oid application_id;
extern const Oid application_type;
extern const Oid special_events;
extern const Oid application_instance_id;
extern const Oid user_name;
extern const Oid fdn_entries;
extern const Oid fdn_register;   // register an FDN entry
extern const Oid fdn_unregister; // take one out
extern const Oid list_fdns;      // qxListFdns
extern const Oid remove_fdn_entry; // qxRemoveFdnEntry

// "RU VIR": the agent table.
extern const Oid cmip_agent_class;
extern const Oid agent_table_type;
extern const Oid agent_id;
extern const Oid managed_dns;
extern const Oid mpa_address_info;
extern const Oid agent_address_info;
extern const Oid agent_address_tag;
extern const Oid application_entity_title;
extern const Oid network_sap;
extern const Oid presentation_selector;
extern const Oid session_selector;
extern const Oid transport_selector;

// "QX MDR": the metadata repository object.
extern const Oid meta_mgr_class;
extern const Oid meta_name;

// Registers every label above (qualified and bare) with the name registry and the DN labels.
void register_labels();

} // namespace mis::names
