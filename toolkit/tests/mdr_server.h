// A request port and client (SapPair) whose server answers the metadata repository's requests
// from the shipped documents the way the emulator does, keeping each request's action type.
#pragma once

#include "sap_pair.h"

#include "meta/mdr_answers.h"
#include "vqa/oid.h"
#include "vqa/platform.h"

#include <string>
#include <vector>

// The shipped documents' repository, loaded once.
inline meta::MetaRepository& shipped_repository() {
    static meta::MetaRepository* r = [] {
        auto* m = new meta::MetaRepository;
        meta::MetaError error;
        if (!m->load_directory(meta::MetaRepository::shipped_documents_dir(), error))
            ADD_FAILURE() << error.text();
        return m;
    }();
    return *r;
}

class MdrServerPair : public SapPair {
protected:
    void SetUp() override {
        shipped_repository();
        SapPair::SetUp();
        server.set_receive_callback(&MdrServerPair::serve, this);
        mdr_oc.encode_oid(TAG_CONT(0), Oid("1.3.6.1.4.1.32473.2.2.2.1.3.1"));
        mdr_oi.start_construct(TAG_CONT(4));
    }

    static void serve(MessageSAP* sap, void* self) {
        auto* t = static_cast<MdrServerPair*>(self);
        Message* m = nullptr;
        while (sap->receive(m) == 1) {
            MessagePtr req(m);
            Oid type;
            req->action_type().decode_oid(type);
            t->requests.push_back(type.dotted());
            Asn1Value reply;
            meta::MdrFailure failure;
            const bool ok =
                meta::mdr_answer(shipped_repository(), type, req->action_info(), reply, failure);
            MessagePtr r(Message::new_message(ok ? ACTION_RES : failure.message_type));
            r->set_invoke_id(req->invoke_id());
            r->set_source(req->destination());
            r->set_destination(req->source());
            r->set_action_reply(reply);
            if (sap->send(r.get(), 1.0) == 1)
                r.release();
        }
    }

    // The action types of the requests served, dotted, in order.
    std::vector<std::string> requests;
};
