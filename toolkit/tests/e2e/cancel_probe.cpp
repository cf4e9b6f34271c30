// Sends a get that the engine daemon holds, cancels it with a cancel-get of the same invoke
// id, and prints the type of every reply that comes back within two seconds, one per line.
#include "evloop/evloop.h"
#include "vqa/dn_text.h"
#include "vqa/oid_registry.h"
#include "vqa/platform.h"

#include "meta/meta_repository.h"
#include "mis/mis_names.h"

#include <iostream>

// Connects to the MIS, sends one get for topoNodeId=2, and lets two timers drive the rest: the
// first sends the cancel-get, the second ends the dispatch loop. Both requests share one reply
// callback, so replies are printed in order of arrival whichever request they answer.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: toolkit_cancel_probe HOST:PORT\n";
        return 2;
    }
    meta::MetaRepository labels;
    mis::names::load_metadata(labels, "toolkit_cancel_probe");
    Platform& p = Platform::def_platform;
    if (!p.connect(DataUnit(argv[1]), DataUnit("qx_cancel_probe"), 10.0)) {
        std::cerr << "toolkit_cancel_probe: " << p.get_error_string() << "\n";
        return 1;
    }
    MessageSAP* sap = p.get_raw_sap();
    Asn1Value ava, id, value;
    std::string system;
    if (my_local_system_rdn.first_component(ava) && ava.first_component(id) &&
        ava.next_component(id, value) && value.decode_string(system))
        dn_set_local_system(system);

    auto print = [sap](void* calldata) {
        Message* r = nullptr;
        if (sap->receive_response(ResponseHandle(calldata), r)) {
            std::cout << "reply " << r->type() << std::endl;
            Message::delete_message(r);
        }
    };
    MessagePtr get(Message::new_message(GET_REQ));
    std::int32_t invoke = sap->next_invoke_id();
    get->set_invoke_id(invoke);
    get->set_oi(fdn2oi("topoNodeDBId=NULL/topoNodeId=2"));
    Asn1Value ids, name;
    Oid attr;
    OidNameRegistry::find_oid_by_name("\"QX Topology\":topoNodeName", attr);
    name.encode_oid(TAG_CONT(0), attr);
    ids.start_construct(TAG_SET);
    ids.add_component(name);
    // Naming an attribute is what makes the engine daemon hold the get; with an empty list it
    // would answer at once and leave nothing to cancel.
    get->set_attr_ids(ids);
    if (sap->send(get.release(), print, 2147483647.0) != 1)
        return 1;

    struct Cancel {
        MessageSAP* sap;
        std::int32_t invoke;
        MessageSAP::ResponseFn print;
    } cancel{sap, invoke, print};
    // The 300 ms give the get time to reach the daemon. The struct lives in main's frame, which
    // outlasts this timer because the loop below runs until 2300 ms.
    post_timer(
        300, 0,
        [](void* c, void*) {
            auto* k = static_cast<Cancel*>(c);
            MessagePtr m(Message::new_message(CANCEL_GET_REQ));
            m->set_invoke_id(k->invoke);
            // The message is given up only when the send reports success; otherwise the pointer
            // still frees it.
            if (k->sap->send(m.get(), k->print, 2147483647.0) == 1)
                m.release();
            std::cout << "cancel sent" << std::endl;
        },
        &cancel);
    bool done = false;
    // 2300 ms is the 300 ms before the cancel plus two seconds of listening.
    post_timer(
        2300, 0, [](void* d, void*) { *static_cast<bool*>(d) = true; }, &done);
    while (!done)
        dispatch_recursive(1);
    std::cout << "end" << std::endl;
    return 0;
}
