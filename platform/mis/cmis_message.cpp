// Between messages and the tree's requests and replies.
#include "mis/cmis_message.h"

#include "vqa/gentime.h"

#include <ctime>

namespace mis {

// Converts between the wire's messages and the structs the managed-object tree works with. On the
// way in, the common fields are copied for all types and the arguments are chosen by type, staying
// empty for a type without any, such as a delete. On the way out, the original request supplies
// what a reply does not hold: the invoke id that pairs the two and the addresses.
CmisRequest request_from_message(const Message &m) {
    CmisRequest r;
    r.type = m.type();
    r.oc = m.oc();
    r.oi = m.oi();
    r.ref_oi = m.ref_oi();
    r.scope_kind = m.scope().kind;
    r.scope_level = m.scope().level;
    r.filter = m.filter();
    r.sync = m.sync();
    switch (m.type()) {
    case GET_REQ:
        r.arg1 = m.attr_ids();
        break;
    case SET_REQ:
        r.arg1 = m.mod_list();
        break;
    case CREATE_REQ:
        r.arg1 = m.attr_list();
        break;
    case ACTION_REQ:
        r.arg1 = m.action_type();
        r.arg2 = m.action_info();
        break;
    default:
        break;
    }
    return r;
}

namespace {

// The replies' current time, encoded once a second: the many replies of a walk share it.
const Asn1Value &current_time() {
    // Kept per thread, so no lock is needed; -1 makes the first call encode. The returned
    // reference shows a new time after a later call.
    thread_local std::time_t at = -1;
    thread_local Asn1Value encoded;
    const std::time_t now = std::time(nullptr);
    if (now != at) {
        encoded = getGeneralizedTime();
        at = now;
    }
    return encoded;
}

} // namespace

MessagePtr message_from_reply(const CmisReply &r, const Message &request, const Address *from) {
    MessagePtr m(Message::new_message(r.type));
    if (!m) {
        return m;
    }
    m->set_invoke_id(request.invoke_id());
    m->set_linked(r.linked ? 1 : 0);
    m->set_source(from ? *from : request.destination());
    m->set_destination(request.source());
    m->set_oc(r.oc);
    m->set_oi(r.oi);
    m->set_attr_list(r.attrs);
    m->set_action_type(r.action_type);
    m->set_action_reply(r.action_reply);
    if (is_error_type(r.type)) {
        // Bounded on both sides: parameters beyond the message's slots are dropped.
        for (std::size_t i = 0; i < r.err_params.size() && i < Message::num_err_params; ++i) {
            m->set_err_param(static_cast<int>(i), r.err_params[i]);
        }
        m->set_err_word(r.err_word);
    } else {
        m->set_current_time(current_time());
    }
    return m;
}

} // namespace mis
