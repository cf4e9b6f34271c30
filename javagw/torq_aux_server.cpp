// The access-control engine's view of the gateway.
#include "torq_aux_server.h"

#include "mpa_globals.h"
#include "toolkit/mpa_utils.h"
#include "vqa/except.h"
#include "vqa/message_sap.h"

namespace javagw {

// Turns each read the access-control engine asks for into a GET_REQ message sent on the SAP the
// caller passes in. The reply does not come back from aux_get_req: the caller gets only an invoke
// id, and extract_message later takes the response for a handle from globals.ev_sap. The filter
// checks answer with constants and look at none of their arguments.
TorqAuxServer* torq_aux_server = nullptr;

int TorqAuxServer::check_filter(const Asn1Value&, const Asn1Value&, const void*) {
    return 1;
}

Asn1Value TorqAuxServer::determine_class(const Asn1Value&, const void*) {
    // No class from the name: the engine asks the MIS for the object's class when a rule needs it.
    return Asn1Value();
}

bool TorqAuxServer::aux_get_req(MessageSAP* sap, const Asn1Value& instance, const MessScope& scope,
                                const Callback& callback, const Asn1Value& object_class,
                                const Asn1Value& attribute_ids, const Asn1Value& filter,
                                const Asn1Value& access_control, const MessSync&, long& invoke_id,
                                const unsigned long, const char&) {
    // MessagePtr owns the request through the early returns, so a missing SAP or a failed send
    // frees it; ownership is given up only after a successful send.
    MessagePtr get(Message::new_message(GET_REQ));
    if (!get)
        return raise_except<ResourceLimX>();
    get->set_oi(instance);
    get->set_oc(object_class);
    get->set_attr_ids(attribute_ids);
    get->set_filter(filter);
    get->set_access_control(access_control);
    get->set_scope(scope);
    if (!sap)
        return raise_except<NoSuchX>();
    get->set_invoke_id(sap->next_invoke_id());
    // The id is read while the request is still owned here, and reaches the caller's invoke_id
    // only after the send succeeds, so a failure leaves that variable unchanged.
    const std::int32_t id = get->invoke_id();
    if (sap->send(get.get(), callback, MT_SEND_TIMEOUT) != 1)
        return raise_except<NoSuchX>();
    (void)get.release();
    invoke_id = id;
    return true;
}

Message* TorqAuxServer::extract_message(void* handle) {
    Message* out = nullptr;
    if (globals.ev_sap && globals.ev_sap->receive_response(ResponseHandle(handle), out))
        return out;
    return nullptr;
}

int TorqAuxServer::aux_check_create_filter(const Message*, const Asn1Value&) {
    torq_debug.print(14, "TorqAuxServer::aux_check_create_filter() is a noop for TORQ\n");
    return 2;
}

int TorqAuxServer::aux_check_event_filter(const Message*, const Asn1Value&) {
    torq_debug.print(15, "TorqAuxServer::aux_check_event_filter() is a noop for TORQ\n");
    return 2;
}

} // namespace javagw
