// The process-wide state of qx_javagw (globals, the one MPAGlobals), its debug channels, and its
// own entry in the MIS's agent table.
#pragma once

#include "toolkit/shutdown.h"
#include "vqa/address.h"
#include "vqa/data_unit.h"
#include "vqa/debug.h"
#include "vqa/oid.h"

#include <cstdint>

class ACE;
class MessageSAP;

namespace javagw {

class DBProxyAgentRepository;
class ResponseControl;

// The catalogue set of the gateway's numbered messages (qx_javagw.cat).
inline constexpr int JAVAGW_CATALOG_SET = 47;
// A host name with its NUL.
inline constexpr std::size_t HOST_BUFFER = 257;

class MPAGlobals {
public:
    MPAGlobals();
    MPAGlobals(const MPAGlobals&) = delete;
    MPAGlobals& operator=(const MPAGlobals&) = delete;

    // Once, early in start-up; leaves port, sap, ev_sap and mis_host alone.
    void init();

    ACE* ace_ptr = nullptr;
    Address mis_address; // the source of the latest request taken off the request port
    DBProxyAgentRepository* agent_repository = nullptr;
    char refresh_pending = 0;
    MessageSAP* sap = nullptr;    // the request port
    MessageSAP* ev_sap = nullptr; // the raw access point of the MIS connection
    ShutdownManager shutdown_mgr{STOP_NOW};
    DataUnit agent_table_type;
    char local_host[HOST_BUFFER] = {};
    char mis_host[HOST_BUFFER] = {};
    std::int32_t port = 0;
    ResponseControl* response_control = nullptr;

    static const Oid object_class_oid;
    static const Oid nb_oid;
    static const Oid allo_oid;
    static const Oid pkg_oid;
    static const Oid attribute_value_change_oid;
    static const Oid object_creation_oid;
    static const Oid object_deletion_oid;
};

extern MPAGlobals globals;

// Copies `text` into a host buffer, cut to its 256 characters; false when it was cut.
bool copy_host(char (&buffer)[HOST_BUFFER], const char* text);

// The eleven attribute texts of the gateway's agent-table entry, in the order they are set.
struct EntryAttribute {
    const char* label;
    std::string value;
};
std::vector<EntryAttribute> agent_entry_attributes(const char* mis_host, const char* host,
                                                   int port);
// Makes sure the gateway's agent-table entry exists on the MIS; an existing one is left as it is.
bool create_fdn_table_entry(const DataUnit& mis_host, int port);

// The gateway's debug channels, all off at start, on standard error.
extern Debug torq_msg;
extern DebugI18n torq_remote;
extern DebugI18n torq_thread;
extern DebugI18n torq_debug;
class TorqErrorChannel : public DebugI18n {
public:
    using DebugI18n::DebugI18n;
};
// Fatal start-up failures. On from the start, so that a start-up that ends says why.
extern TorqErrorChannel torq_error;

} // namespace javagw
