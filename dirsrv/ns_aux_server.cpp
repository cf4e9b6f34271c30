/*
 * Sends a CMIS get for the access-control engine and turns raw events back into messages.
 * `aux_get_req` fills a message, numbers it from the given access point and sends it with the
 * caller's callback, while `extract_message` reads from the global `ev_sap` instead. The two
 * filter checks only print a note and return 2.
 */
#include "ns_aux_server.h"

#include "ns_globals.h"
#include "vqa/except.h"
#include "vqa/message_sap.h"

bool NsAuxServer::aux_get_req(MessageSAP* sap, const Asn1Value& instance, const MessScope& scope,
                              const Callback& callback, const Asn1Value& object_class,
                              const Asn1Value& attribute_ids, const Asn1Value& filter,
                              const Asn1Value& access_control, const MessSync&, long& invoke_id,
                              const unsigned long, const char&) {
    // Owned here until `send` takes it, so the early returns free it; `release` then gives it up
    // without deleting.
    MessagePtr get(Message::new_message(GET_REQ));
    if (!get)
        return raise_except<ResourceLimX>();
    if (!sap)
        return raise_except<NoSuchX>();
    get->set_oi(instance);
    get->set_oc(object_class);
    get->set_attr_ids(attribute_ids);
    get->set_scope(scope);
    get->set_filter(filter);
    get->set_access_control(access_control);
    const std::int32_t id = sap->next_invoke_id();
    get->set_invoke_id(id);
    // Once taken, the message is the access point's: its id is read before.
    if (sap->send(get.get(), callback, 2147483647) != 1)
        return raise_except<NoSuchX>();
    (void)get.release();
    invoke_id = id;
    return true;
}

Message* NsAuxServer::extract_message(void* raw_event) {
    // Stays null when `ev_sap` is not set, so the caller must expect a null message.
    Message* out = nullptr;
    if (ev_sap)
        (void)ev_sap->receive_response(ResponseHandle(raw_event), out);
    return out;
}

int NsAuxServer::aux_check_create_filter(const Message*, const Asn1Value&) {
    NS_error.print(165, "NsAuxServer::aux_check_create_fiter() is a noop for SNMP/RPC MPA\n");
    return 2;
}

int NsAuxServer::aux_check_event_filter(const Message*, const Asn1Value&) {
    NS_error.print(166, "NsAuxServer::aux_check_event_fiter() is a noop for AuxServers\n");
    return 2;
}
