// Requests of client programs, carried to the name server as actions on its table.
#include "dirclnt/aet_remote.h"

#include "evloop/evloop.h"
#include "vqa/message.h"
#include "vqa/message_sap.h"
#include "vqa/platform.h"

#include <chrono>
#include <memory>

namespace {

bool title_arg(const Oid& title, Asn1Value& out) {
    Asn1Value t;
    return out.start_construct(TAG_SEQ) && t.encode_oid(TAG_OID, title) && out.add_component(t);
}

} // namespace

AETNames* AET_names_handle = nullptr;

bool AETNames::init(MessageSAP* sap) {
    if (!sap || sap != Platform::def_platform.get_raw_sap())
        return false;
    // One implementation and one handle for the process, whichever object starts them.
    static AETRemoteImpl remote;
    static AETNames handle(&remote);
    if (!remote.init())
        return false;
    AETGlobals::init(0);
    if (!impl_)
        impl_ = &remote;
    AET_names_handle = &handle;
    return true;
}

bool AETRemoteImpl::init() {
    return Platform::def_platform.get_raw_sap() != nullptr;
}

bool AETRemoteImpl::call(const Oid& action, const Asn1Value& info, Asn1Value& reply) {
    MessageSAP* sap = Platform::def_platform.get_raw_sap();
    if (!sap)
        return false;
    MessagePtr m(Message::new_message(ACTION_REQ));
    if (!m)
        return false;
    Asn1Value type;
    type.encode_oid(TAG_CONT(2), action);
    m->set_mode(MODE_CONFIRMED);
    m->set_invoke_id(sap->next_invoke_id());
    m->set_oc(AETNames::get_ns_oc());
    m->set_oi(AETNames::get_ns_oi());
    m->set_action_type(type);
    m->set_action_info(info);
    // Shared with the callback, which may run after this call gave up waiting.
    struct Answer {
        bool done = false;
        MessType type = -1;
        Asn1Value reply;
    };
    auto answer = std::make_shared<Answer>();
    auto on_reply = [answer, sap](void* calldata) {
        Message* r = nullptr;
        if (answer->done || !sap->receive_response(ResponseHandle(calldata), r) || !r)
            return;
        answer->done = true;
        answer->type = r->type();
        answer->reply = r->action_reply();
        Message::delete_message(r);
    };
    if (sap->send(m.get(), MessageSAP::ResponseFn(on_reply), timeout_) != 1)
        return false;
    m.release();
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::duration<double>(timeout_);
    while (!answer->done && std::chrono::steady_clock::now() < deadline)
        dispatch_recursive(1);
    if (!answer->done) {
        answer->done = true; // a late reply is dropped
        return false;
    }
    if (answer->type != ACTION_RES)
        return false;
    reply = answer->reply;
    last_code_ = -1;
    std::int32_t code = 0;
    if (reply.tag() == TAG_INT && reply.decode_int(code))
        last_code_ = code;
    return true;
}

bool AETRemoteImpl::fetch_raw(const Oid& key, AETNames::NS_Result& result, DataUnit& value,
                              AETNames::PersistType* type, AETCache** entry) {
    result = AETNames::r_not_found;
    if (entry)
        *entry = nullptr;
    Asn1Value arg, reply;
    if (!title_arg(key, arg) || !call(AETNames::get_ns_getaction(), arg, reply))
        return false;
    if (reply.tag() == TAG_INT)
        return last_code_ == 2; // absent; any other code is a failure
    Asn1Value seq, first, ptype, record;
    std::int32_t found_type = 0;
    std::string text;
    if (reply.tag() != TAG_CONT(0) || !reply.first_component(seq) || seq.tag() != TAG_SEQ ||
        !seq.first_component(first) || !seq.next_component(first, ptype) ||
        !seq.next_component(ptype, record) || !ptype.decode_int(found_type) ||
        !record.decode_string(text))
        return false;
    value = DataUnit(text);
    if (type) {
        const AETNames::PersistType wanted = *type;
        *type = found_type;
        if (wanted != AETNames::t_any && wanted != found_type)
            return true;
    }
    result = AETNames::r_found;
    return true;
}

bool AETRemoteImpl::store_raw(const Oid& key, const DataUnit& value, AETNames::PersistType type,
                              char replace, AETNames::NS_Result& result) {
    // The server's set adds or replaces alike: an add of a present title and a replace of an
    // absent one are refused here, as the local store refuses them.
    DataUnit old;
    AETNames::PersistType any = AETNames::t_any;
    if (!fetch_raw(key, result, old, &any, nullptr))
        return false;
    const bool present = result == AETNames::r_found;
    result = AETNames::r_not_stored;
    if (present && !replace) {
        result = AETNames::r_present;
        return false;
    }
    if (!present && replace)
        return false;
    Asn1Value arg, t, p, v, reply;
    if (!arg.start_construct(TAG_SEQ) || !t.encode_oid(TAG_OID, key) || !p.encode_int(type) ||
        !v.encode_octets(TAG_OCTSTR, value) || !arg.add_component(t) || !arg.add_component(p) ||
        !arg.add_component(v) || !call(AETNames::get_ns_setaction(), arg, reply))
        return false;
    if (last_code_ != 0 && last_code_ != 3)
        return false;
    result = AETNames::r_done;
    return true;
}

bool AETRemoteImpl::remove(const Oid& key, AETNames::NS_Result& result) {
    Asn1Value arg, reply;
    if (!title_arg(key, arg) || !call(AETNames::get_ns_delaction(), arg, reply))
        return false;
    if (last_code_ == 2) {
        result = AETNames::r_not_found;
        return false;
    }
    if (last_code_ != 0)
        return false;
    result = AETNames::r_done;
    return true;
}

bool AETRemoteImpl::list(const Oid& pattern, AETNames::NS_Result& result, OidArray& titles,
                         AETNames::SubstringType substring) {
    titles.resize(0);
    // The server matches by prefix or suffix. A pattern of no arcs cannot be encoded, and
    // "any" is not asked remotely: both ask for the suffix 2.40, which stands for no arcs at
    // all and so matches every title; "any" then keeps the titles with enough arcs.
    const bool any = substring == AETNames::s_any;
    const bool everything = any || pattern.empty();
    static const Oid no_arcs("2.40");
    Asn1Value arg, inner, pat, reply;
    if (!pat.encode_oid(TAG_OID, everything ? no_arcs : pattern) ||
        !inner.start_construct(everything || substring == AETNames::s_final ? TAG_CONT(2)
                                                                            : TAG_CONT(0)) ||
        !inner.add_component(pat) || !arg.start_construct(TAG_CONT(11)) ||
        !arg.add_component(inner) || !call(AETNames::get_ns_listaction(), arg, reply))
        return false;
    if (reply.tag() == TAG_INT) {
        if (last_code_ != 2)
            return false;
        result = AETNames::r_done; // nothing matched
        return true;
    }
    Asn1Value set, item, title;
    if (reply.tag() != TAG_CONT(0) || !reply.first_component(set) || set.tag() != TAG_SET)
        return false;
    bool ok = set.first_component(item);
    while (ok && !item.empty()) {
        Oid oid;
        if (!item.first_component(title) || !title.decode_oid(oid))
            return false;
        if (!any || oid.num_arcs() >= pattern.num_arcs())
            titles.append(oid);
        ok = set.next_component(item, item);
    }
    result = AETNames::r_done;
    return true;
}
