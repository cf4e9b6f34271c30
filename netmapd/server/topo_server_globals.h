// TopoServerGlobals: the process-wide statics of the topology server (the MIS host, the request
// port, the raw access point of the MIS connection, the access-control engine) and its two
// debug channels. Never instantiated.
#pragma once

#include "vqa/asn1_value.h"
#include "vqa/debug.h"
#include "vqa/oid.h"

#include <cstdint>
#include <string>

class ACE;
class MessageSAP;

class TopoServerGlobals {
public:
    TopoServerGlobals() = delete;

    static std::string mis_host;
    static const Asn1Value null_asn;
    static Asn1Value partial_toponode_oi;
    static Asn1Value partial_topoview_oi;
    static Asn1Value partial_topotype_oi;
    static ACE* ace_ptr;
    static MessageSAP* sap;
    static MessageSAP* ev_sap;
    static std::int16_t number_of_elements_per_response;

    // Builds the two partial instance names and initialises the managed-object classes that
    // have been registered; false when an error is pending afterwards.
    static bool initialize();
    // The request-port callback: one request into verification, then the queue is serviced.
    static void receive_requests(MessageSAP* port, void* client);
    // Ignores the loss of the MIS connection and the detach of a request-port peer.
    static void detach_cb(void* client, void* call_data);
};

// Traces of the request engine (off; "-debug cmis" switches it on) and the server's error
// channel (on), both on standard error.
extern DebugI18n topo_mit;
extern DebugI18n topo_error;

// Why the request being served failed: logged on topo_error as "Reason: ..." and kept, so that
// the request's processing failure carries it to the manager (the log is the server's alone).
void topo_failure_reason(const std::string& why);
// The reason kept since the last call, as a processing failure's specific error (a SEQUENCE of
// the server's failure identifier and the text); empty when none was kept. Clears it.
Asn1Value take_topo_failure_reason();

// The catalogue set of the server's messages.
inline constexpr int NETMAPD_CATALOG_SET = 51;

// Identifiers of the GDMO document "QX Topology" and of the definitions the server names.
namespace topo_oids {
inline constexpr const char* ARC = "1.3.6.1.4.1.32473.2.2.2.40";
extern const Oid topoNode, topoNodeDB, topoType, topoTypeDB, topoView, topoViewDB, topoViewNode;
extern const Oid topoNodeDBId, topoNodeId, topoTypeDBId, topoTypeId, topoViewDBId;
extern const Oid wildcard_class; // 2.9.3.4.3.42: stands for any topology class
extern const Oid systemId;       // 2.9.3.2.7.4
extern const Oid logRecordId;    // 2.9.3.2.7.3
} // namespace topo_oids

// An RDN { SET { SEQUENCE { attribute, value } } } appended to a distinguished name.
bool topo_add_rdn(Asn1Value& dn, const Oid& attribute, const Asn1Value& value);
