// The node-database actions: dispatch by action type, the error replies of failed handlers and
// the action replies, single or linked.
#include "cmis_toponodedb.h"

#include "pending_request.h"
#include "toolkit/mpa_utils.h"
#include "topo_server_globals.h"
#include "vqa/except.h"
#include "vqa/message.h"

#include <array>

namespace {

using Handler = char (CMISTopologyNodeDB::*)(Asn1Value&, Asn1Value&);

// Pairs an action type in dotted form with the member function that serves it. Several types may
// share a handler, which then has to look at the action type again, as get_toponodes_by_something
// does.
struct ActionRow {
    const char* type;
    Handler handler;
};

// In the order the action type is compared; arcs 9.5 and 9.6 are not served.
const std::array<ActionRow, 10> action_table{{
    {"1.3.6.1.4.1.32473.2.2.2.40.9.1", &CMISTopologyNodeDB::get_toponodes_by_something},
    {"1.3.6.1.4.1.32473.2.2.2.40.9.2", &CMISTopologyNodeDB::get_toponodes_by_something},
    {"1.3.6.1.4.1.32473.2.2.2.40.9.10", &CMISTopologyNodeDB::get_toponodes_by_something},
    {"1.3.6.1.4.1.32473.2.2.2.40.9.3", &CMISTopologyNodeDB::get_toponodes_by_something},
    {"1.3.6.1.4.1.32473.2.2.2.40.9.4", &CMISTopologyNodeDB::get_viewgraph},
    {"1.3.6.1.4.1.32473.2.2.2.40.9.7", &CMISTopologyNodeDB::get_nodereport},
    {"1.3.6.1.4.1.32473.2.2.2.40.9.8", &CMISTopologyNodeDB::get_modata},
    {"1.3.6.1.4.1.32473.2.2.2.40.9.9", &CMISTopologyNodeDB::get_nodeattrlist},
    {"1.3.6.1.4.1.32473.2.2.2.40.9.11", &CMISTopologyNodeDB::set_toponodes},
    {"1.3.6.1.4.1.32473.2.2.2.40.9.12", &CMISTopologyNodeDB::get_toponodes},
}};

// Compares encoded octets, not text: each row's identifier is encoded and matched whole against
// the received one. A type ending in 9.5 fails against all ten rows and gives null, which the
// caller must test before calling.
Handler find_handler(const DataUnit& octets) {
    for (const auto& row : action_table) {
        if (Oid(row.type).octets() == octets)
            return row.handler;
    }
    return nullptr;
}

} // namespace

// Returns 1 once the action is served or an error reply has been attempted, and 0 when a resource
// ran out. Only the successful path goes through sub_req_done; error replies go straight to the
// requester.
char CMISTopologyNodeDB::start_action_req(Asn1Value& action_type, Asn1Value& action_information) {
    response = nullptr;
    DataUnit octets;
    if (action_type.constructed() || !action_type.decode_octets(octets))
        return raise_except<ResourceLimX>();
    const Handler handler = find_handler(octets);
    if (!handler) {
        // No such action: the reply names the type received.
        if (!send_resp_to_source(TopoServerGlobals::sap, 23, request->orig_msg,
                                 TopoServerGlobals::null_asn, action_type))
            return raise_except<ResourceLimX>();
        return 1;
    }
    // Opened before the handler runs, so that an exception the handler raises can be read from
    // this frame afterwards.
    ExceptionFrame frame;
    const char ok = (this->*handler)(action_type, action_information);
    if (ok) {
        frame.close();
        request->sub_req_done(this);
        return 1;
    }
    // The kind is read before the frame is closed. A handler that fails without raising anything
    // counts as out of resources and ends in the default branch.
    const int kind = frame.kind() == EXCEPT_NONE ? EXCEPT_RESOURCE_LIMIT : frame.kind();
    frame.close();
    // A reply the handler left behind is never sent: the error answers instead.
    if (response) {
        Message::delete_message(response);
        response = nullptr;
    }
    bool sent = true;
    switch (kind) {
    case EXCEPT_PROCESS_FAIL:
        sent = send_resp_to_source(TopoServerGlobals::sap, 24, request->orig_msg,
                                   TopoServerGlobals::null_asn, TopoServerGlobals::null_asn);
        break;
    case EXCEPT_NO_SUCH:
        // The action information goes back with the error. For example, get_nodeattrlist given the
        // id of a node that is not a container raises NoSuchX, and the reply repeats that
        // request's information.
        sent = send_resp_to_source(TopoServerGlobals::sap, 30, request->orig_msg,
                                   TopoServerGlobals::null_asn, action_information);
        break;
    default:
        // An exhausted resource: the request engine ends the request.
        return 0;
    }
    // A failed send is only logged; the action still counts as answered.
    if (!sent)
        topo_error.print(40, "Unable to send response due to lack of memory\n");
    return 1;
}

// The class comes from the original request and the instance from this object. The reply waits in
// response until start_action_req calls sub_req_done. If no message can be allocated, an earlier
// response stays untouched.
char CMISTopologyNodeDB::store_action_reply(const Asn1Value& action_type,
                                            const Asn1Value& reply_information) {
    Message* reply = Message::new_message(ACTION_RES);
    if (!reply)
        return raise_except<ResourceLimX>();
    reply->set_oc(request->orig_msg->oc());
    reply->set_oi(get_object_instance());
    reply->set_linked(0);
    reply->set_action_type(action_type);
    reply->set_action_reply(reply_information);
    if (response)
        Message::delete_message(response);
    response = reply;
    return 1;
}

char CMISTopologyNodeDB::send_linked_action_reply(const Asn1Value& oc, const Asn1Value& oi,
                                                  const Asn1Value& action_type,
                                                  const Asn1Value reply_information) {
    Message* reply = Message::new_message(ACTION_RES);
    if (!reply)
        return raise_except<ResourceLimX>();
    reply->set_oc(oc);
    reply->set_oi(oi);
    // A class or an instance alone is enough to make the reply linked; with both empty the flag is
    // 0.
    reply->set_linked(oc || oi ? 1 : 0);
    reply->set_action_type(action_type);
    reply->set_action_reply(reply_information);
    if (response)
        Message::delete_message(response);
    // send_resp takes the wrapper and not the message, so the reply must be in response before the
    // call.
    response = reply;
    PendingRequest::send_resp(this);
    return 1;
}
