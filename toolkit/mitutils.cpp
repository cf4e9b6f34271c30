// The request engine's CMIS functions.
#include "toolkit/mitutils.h"

#include "toolkit/cmis_detail.h"
#include "toolkit/mpa_utils.h"
#include "vqa/except.h"

#include <cstdlib>

Debug MT_log("MT_log", false, stderr);
DebugI18n MT_error("MT_error", true, stderr);
Debug MT_trace("MT_trace", false, stdout);

namespace {
constexpr const char* kSource = "mitutils";
}

void MT_resource_limit() { std::exit(-1); }

MessType MT_response_type(MessType request_type) {
    switch (request_type) {
    case GET_REQ:
        return GET_RES;
    case SET_REQ:
        return SET_RES;
    case ACTION_REQ:
        return ACTION_RES;
    case DELETE_REQ:
        return DELETE_RES;
    default:
        return request_type;
    }
}

bool MT_send_empty_resp(MessageSAP* sap, ObjReqMess* request) {
    MessagePtr reply(Message::new_message(MT_response_type(request->type())));
    if (!reply)
        MT_resource_limit();
    reply->set_invoke_id(request->invoke_id());
    reply->set_source(request->destination());
    reply->set_destination(request->source());
    if (!sap || sap->send(reply.get(), MT_SEND_TIMEOUT) != 1)
        return false;
    reply.release();
    return true;
}

void MT_fill_in_err_resp(Message* reply, ObjReqMess* request) {
    if (!reply || !request)
        return;
    switch (reply->type()) {
    case 14:
        reply->set_err_param(0, request->oc());
        break;
    case 15:
    case 25:
    case 33:
        reply->set_err_param(0, request->oi());
        break;
    case 17: {
        Asn1Value one;
        one.encode_int(1);
        reply->set_err_param(0, one);
        break;
    }
    case 18:
        reply->set_err_param(0, request->filter());
        break;
    case 21:
    case 24:
    case 35:
        reply->set_err_param(0, request->oc());
        reply->set_err_param(1, request->oi());
        break;
    case 26:
        reply->set_err_param(0, request->ref_oi());
        break;
    default:
        break;
    }
}

bool MT_shorten_last_rdn(Asn1Value&) { return true; }

Asn1Value MT_my_dn(const char* text) { return enc("CMIP-1", "ObjectInstance", text); }

bool MT_make_ava(const Oid& attr_id, const Asn1Value& value, Asn1Value& out) {
    return cmis_detail::make_ava(attr_id, value, out);
}

bool MT_make_attr_resp_list(const OidArray& ids, const Asn1ValueArray& values, Asn1Value& out) {
    return cmis_detail::make_attr_resp_list(ids, values, out);
}

bool MT_make_attr_chginfo(const OidArray& ids, const Asn1ValueArray& old_vals,
                          const Asn1ValueArray& new_vals, Asn1Value& out) {
    ExceptionFrame frame;
    bool ok = true;
    Asn1Value entries;
    if (!entries.start_construct(TAG_SET))
        return false;
    for (std::size_t i = 0; i < ids.size(); ++i) {
        Asn1Value new_value = i < new_vals.size() ? new_vals[i] : Asn1Value();
        if (new_value.empty())
            return raise_failed<ProcessFailX>("new_vals[i] != Asn1Value()", kSource, __LINE__);
        Asn1Value entry, id;
        bool e = entry.start_construct(TAG_SEQ) && id.encode_oid(TAG_CONT(0), ids[i]) &&
                 entry.add_component(id);
        if (e && i < old_vals.size() && !old_vals[i].empty()) {
            Asn1Value old_value = old_vals[i];
            e = old_value.retag(TAG_CONT(1)) && entry.add_component(old_value);
        }
        e = e && new_value.retag(TAG_CONT(2)) && entry.add_component(new_value);
        if (!e || !entries.add_component(entry))
            ok = false;
    }
    if (!cmis_detail::chginfo_outer(ids, entries, out))
        return false;
    return ok;
}

bool MT_parse_mod_attr_list(const Asn1Value& list, OidArray& ids, Asn1ValueArray& values,
                            I32Array& operators) {
    return cmis_detail::parse_mod_attr_list(list, ids, values, operators);
}

bool MT_parse_cr_attr_list(const Asn1Value& list, OidArray& ids, Asn1ValueArray& values) {
    return cmis_detail::parse_cr_attr_list(list, ids, values, kSource);
}

bool MT_break_up_ava(const Asn1Value& ava, Oid& attr_id, Asn1Value& attr_val) {
    return cmis_detail::break_up_ava(ava, attr_id, attr_val, kSource);
}

unsigned MT_hash_oi(const Asn1Value* oi) { return cmis_detail::hash_oi(oi); }

int MT_diff_ois(const void* a, const void* b) {
    return cmis_detail::diff_ois(static_cast<const Asn1Value*>(a),
                                 static_cast<const Asn1Value*>(b));
}
