// The objects the MIS holds from its start: the system, the kernel, the FDN table, the
// connect manager, the metadata repository object and the agent tables; and the application-instance objects of
// the sessions.
#pragma once

#include "mis/mo_tree.h"

#include <cstdint>
#include <string>

namespace mis {

// The version the kernel reports.
inline constexpr const char *mis_version = "2.1 (beta)";

// Builds the standing objects (names below the local system set with dn_set_local_system).
void build_mis_objects(MoTree &tree);

// Names of standing objects.
Asn1Value kernel_name();
Asn1Value fdn_table_name();
Asn1Value mdr_name();
Asn1Value connect_mgr_name();
Asn1Value application_instance_name(std::uint32_t number);

// The FDN table's actions: register, unregister, list, remove.
ActionOutcome fdn_table_action(ManagedObject &table, const Oid &action, const Asn1Value &info);

// The connect manager's actions: register and deregister a connection { system, number }.
ActionOutcome connect_mgr_action(ManagedObject &manager, const Oid &action, const Asn1Value &info);

} // namespace mis
