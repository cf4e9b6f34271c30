// The access-control engine's view of the topology server.
#include "netmapd_aux_server.h"

#include "toolkit/mpa_utils.h"
#include "topo_server_globals.h"
#include "vqa/except.h"
#include "vqa/message_sap.h"

// Every filter is answered with 1; neither the filter nor the value is looked at.
int NetmapdAuxServer::check_filter(const Asn1Value&, const Asn1Value&, const void*) {
    return 1;
}

// Tells the class from the shape of the name alone, without asking the model whether the object
// exists. The result is the class identifier under context tag 0, or an empty value when the name
// fits no topology class or cannot be decoded.
Asn1Value NetmapdAuxServer::determine_class(const Asn1Value& instance, const void*) {
    using namespace topo_oids;
    const Asn1Tag tag = instance.tag();
    if (tag != TAG_CONT(2) && tag != TAG_CONT(4)) {
        topo_error.print(161, "determine_class():Wrong TAG\n");
        return {};
    }
    // Errors raised in the lambda are collected by this frame, so each decoding step can leave
    // early and one check afterwards logs the failure and closes the frame.
    ExceptionFrame frame;
    const Oid* found = nullptr;
    [&] {
        Asn1Value first;
        int count = instance.num_comps();
        if (count < 1 || !instance.first_component(first))
            return (void)raise_except<ResourceLimX>();
        // A name under tag 2 starts with the system, which is not counted, and the component after
        // it becomes the first. Under tag 4 the name starts below the system. So system,
        // topoViewDBId and one more component give a count of 2 with topoViewDBId first, which is
        // topoView.
        if (tag == TAG_CONT(2)) {
            --count;
            if (count > 0) {
                Asn1Value second;
                if (!instance.next_component(first, second))
                    return (void)raise_except<ResourceLimX>();
                first = second;
            }
        }
        if (count >= 4)
            return (void)raise_except<InvalidX>();
        // Three levels below the system exist only for view nodes, so the attributes need not be
        // read.
        if (count == 3) {
            found = &topoViewNode;
            return;
        }
        if (count == 0)
            return; // the system alone is no topology object
        Asn1Value ava, value;
        Oid attr;
        if (!first.first_component(ava) || !break_up_ava(ava, attr, value))
            return (void)raise_except<ResourceLimX>();
        // One component names a database object itself; an attribute that is none of the three
        // leaves the result empty.
        if (count == 1) {
            if (attr == topoNodeDBId)
                found = &topoNodeDB;
            else if (attr == topoTypeDBId)
                found = &topoTypeDB;
            else if (attr == topoViewDBId)
                found = &topoViewDB;
        } else if (attr == topoViewDBId) {
            found = &topoView;
        } else if (attr == topoNodeDBId) {
            found = &topoNode;
        } else {
            found = &topoType;
        }
    }();
    if (frame.pending()) {
        frame.close();
        topo_error.print(160, "determine_class:cannot get the OC \n");
        return {};
    }
    Asn1Value out;
    if (found)
        out.encode_octets(TAG_CONT(0), found->octets());
    return out;
}

bool NetmapdAuxServer::aux_get_req(MessageSAP* sap, const Asn1Value& instance,
                                   const MessScope& scope, const Callback& callback,
                                   const Asn1Value& object_class, const Asn1Value& attribute_ids,
                                   const Asn1Value& filter, const Asn1Value& access_control,
                                   const MessSync&, long& invoke_id, const unsigned long,
                                   const char&) {
    if (!sap)
        return false;
    // The MessagePtr frees the request if the send fails. Once send() has returned 1 the pointer
    // is released, as the message is no longer this function's to delete.
    MessagePtr get(Message::new_message(GET_REQ));
    get->set_oi(instance);
    get->set_oc(object_class);
    get->set_attr_ids(attribute_ids);
    get->set_scope(scope);
    get->set_filter(filter);
    get->set_access_control(access_control);
    get->set_invoke_id(sap->next_invoke_id());
    // Handed out before the send, so the caller's variable is already set should the answer's
    // callback run early.
    invoke_id = get->invoke_id();
    if (sap->send(get.get(), callback, 2147483647) != 1)
        return false;
    (void)get.release();
    return true;
}

// Gives null when there is no event access point or it delivered no message for the handle.
Message* NetmapdAuxServer::extract_message(void* handle) {
    Message* out = nullptr;
    if (TopoServerGlobals::ev_sap)
        (void)TopoServerGlobals::ev_sap->receive_response(ResponseHandle(handle), out);
    return out;
}

int NetmapdAuxServer::aux_check_create_filter(const Message*, const Asn1Value&) {
    topo_error.print(165,
                     "NetmapdAuxServer::aux_check_create_fiter() is a noop for topology server\n");
    return 2;
}

int NetmapdAuxServer::aux_check_event_filter(const Message*, const Asn1Value&) {
    topo_error.print(166, "NetmapdAuxServer::aux_check_event_fiter() is a noop for AuxServers\n");
    return 2;
}
