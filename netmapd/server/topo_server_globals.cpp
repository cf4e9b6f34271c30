// The server's statics, the partial instance names, and the two dispatcher callbacks through
// which requests and raw events enter the request engine.
#include "topo_server_globals.h"

#include "cmis_topology_container.h"
#include "guard/ace.h"
#include "pending_request.h"
#include "probe/probe.h"
#include "vqa/except.h"
#include "vqa/message_sap.h"
#include "vqa/platform.h"

#include <cctype>

// Holds the state shared across the topology server and moves each arriving message from the port
// into the request engine. initialize() must run after mis_host is set, since the partial instance
// names are encoded from it. While a request is served, failing code leaves a text through
// topo_failure_reason(), and a processing failure reply collects it with
// take_topo_failure_reason().
std::string TopoServerGlobals::mis_host;
const Asn1Value TopoServerGlobals::null_asn;
Asn1Value TopoServerGlobals::partial_toponode_oi;
Asn1Value TopoServerGlobals::partial_topoview_oi;
Asn1Value TopoServerGlobals::partial_topotype_oi;
ACE* TopoServerGlobals::ace_ptr = nullptr;
MessageSAP* TopoServerGlobals::sap = nullptr;
MessageSAP* TopoServerGlobals::ev_sap = nullptr;
std::int16_t TopoServerGlobals::number_of_elements_per_response = 5;

DebugI18n topo_mit("topo_mit", false, stderr);
DebugI18n topo_error("topo_error", true, stderr);

namespace {
// One slot for the whole process: a later reason replaces an earlier one that was not yet taken.
std::string kept_reason;
const Oid failure_reason_id("1.3.6.1.4.1.32473.2.2.2.40.11.1");
} // namespace

void topo_failure_reason(const std::string& why) {
    topo_error.print(6, "Reason: %s\n", why.c_str());
    kept_reason = why;
    // Only the kept copy is trimmed, so a reason of nothing but white space counts as none. The
    // cast matters because isspace() is undefined for negative char values.
    while (!kept_reason.empty() && std::isspace(static_cast<unsigned char>(kept_reason.back())))
        kept_reason.pop_back();
}

Asn1Value take_topo_failure_reason() {
    Asn1Value seq, id, text;
    if (!kept_reason.empty() && seq.start_construct(TAG_SEQ) &&
        id.encode_oid(TAG_OID, failure_reason_id) &&
        text.encode_string(TAG_GRAPHSTR, kept_reason) && seq.add_component(id) &&
        seq.add_component(text)) {
        kept_reason.clear();
        return seq;
    }
    // Also reached when encoding fails: the text is dropped so that it cannot turn up in a later
    // request's reply.
    kept_reason.clear();
    return {};
}

namespace topo_oids {
const Oid topoNode("1.3.6.1.4.1.32473.2.2.2.40.3.1");
const Oid topoNodeDB("1.3.6.1.4.1.32473.2.2.2.40.3.2");
const Oid topoType("1.3.6.1.4.1.32473.2.2.2.40.3.3");
const Oid topoTypeDB("1.3.6.1.4.1.32473.2.2.2.40.3.4");
const Oid topoView("1.3.6.1.4.1.32473.2.2.2.40.3.5");
const Oid topoViewDB("1.3.6.1.4.1.32473.2.2.2.40.3.6");
const Oid topoViewNode("1.3.6.1.4.1.32473.2.2.2.40.3.7");
const Oid topoNodeDBId("1.3.6.1.4.1.32473.2.2.2.40.7.5");
// Also names views: verify_request matches a view as topoViewDBId then topoNodeId, and a view node
// with a second topoNodeId after those.
const Oid topoNodeId("1.3.6.1.4.1.32473.2.2.2.40.7.9");
const Oid topoTypeDBId("1.3.6.1.4.1.32473.2.2.2.40.7.28");
const Oid topoTypeId("1.3.6.1.4.1.32473.2.2.2.40.7.32");
const Oid topoViewDBId("1.3.6.1.4.1.32473.2.2.2.40.7.38");
const Oid wildcard_class("2.9.3.4.3.42");
const Oid systemId("2.9.3.2.7.4");
const Oid logRecordId("2.9.3.2.7.3");
} // namespace topo_oids

// Built from the inside out, as add_component() needs a finished part; dn must already be a
// started construct. On failure ResourceLimX is pending.
bool topo_add_rdn(Asn1Value& dn, const Oid& attribute, const Asn1Value& value) {
    Asn1Value id, ava, rdn;
    if (!id.encode_oid(TAG_OID, attribute) || !ava.start_construct(TAG_SEQ) ||
        !ava.add_component(id) || !ava.add_component(value) || !rdn.start_construct(TAG_SET) ||
        !rdn.add_component(ava) || !dn.add_component(rdn))
        return raise_except<ResourceLimX>();
    return true;
}

namespace {

// Gives [2] { systemId = mis_host, db_id = NULL }, the name of a database object without its own
// last RDN.
bool build_partial(Asn1Value& out, const Oid& db_id) {
    Asn1Value host, null;
    out.clear();
    return out.start_construct(TAG_CONT(2)) &&
           host.encode_string(TAG_GRAPHSTR, TopoServerGlobals::mis_host) &&
           topo_add_rdn(out, topo_oids::systemId, host) && null.encode_null() &&
           topo_add_rdn(out, db_id, null);
}

} // namespace

bool TopoServerGlobals::initialize() {
    if (!build_partial(partial_toponode_oi, topo_oids::topoNodeDBId) ||
        !build_partial(partial_topoview_oi, topo_oids::topoViewDBId) ||
        !build_partial(partial_topotype_oi, topo_oids::topoTypeDBId))
        raise_except<ResourceLimX>();
    if (except_pending())
        return false;
    // Reached only once all three partial names are built.
    CMISTopologyContainer::initialize_classes();
    return !except_pending();
}

void TopoServerGlobals::receive_requests(MessageSAP* port, void*) {
    QX_PROBE(receive_requests_start, "qx_netmapd request");
    Message* message = nullptr;
    (void)take_topo_failure_reason(); // a reason left by an earlier request is not this one's
    if (!port || port->receive(message) != 1 || !message) {
        topo_mit.print(20, "Could not receive a message from MRM.\n");
        return;
    }
    // verify_request takes over the message, so it must not be touched after this call.
    netmapd::PendingRequest::verify_request(static_cast<ReqMess*>(message));
    // Runs even when verification queued nothing, as after a cancel-get.
    netmapd::PendingRequest::service_requests();
    QX_PROBE(receive_requests_end, "qx_netmapd request");
}

void TopoServerGlobals::detach_cb(void*, void*) {}
