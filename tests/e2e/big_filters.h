// Filters far beyond any server's bounds, and a scoped get that carries one: what the tests of
// every server use to show that such a filter is refused and leaves the process up.
#pragma once

#include "harness.h"
#include "mis/mis_client.h"
#include "vqa/asn1_value.h"
#include "vqa/dn_text.h"
#include "vqa/message.h"
#include "vqa/oid.h"

#include <string>
#include <vector>

namespace e2e {

// item:equality:{attribute, "text"} with a GraphicString value.
inline Asn1Value equality_item(const Oid& attribute, const std::string& text) {
    Asn1Value id, value, assertion, item;
    id.encode_oid(TAG_CONT(0), attribute);
    value.encode_string(TAG_GRAPHSTR, text);
    assertion.start_construct(TAG_CONT(0));
    assertion.add_component(id);
    assertion.add_component(value);
    item.start_construct(TAG_CONT(8));
    item.add_component(assertion);
    return item;
}

// An and (9) or an or (10) of `count` equality items on `attribute`, values "v0", "v1", ...
inline Asn1Value wide_filter(std::uint32_t set_tag, int count, const Oid& attribute) {
    Asn1Value set;
    set.start_construct(TAG_CONT(set_tag));
    for (int i = 0; i < count; ++i)
        set.add_component(equality_item(attribute, "v" + std::to_string(i)));
    return set;
}

// `depth` nots around one equality item, or with `set_tag` 9 or 10 that many one-member sets.
inline Asn1Value deep_filter(int depth, const Oid& attribute, std::uint32_t set_tag = 11) {
    Asn1Value f = equality_item(attribute, "v");
    for (int i = 0; i < depth; ++i) {
        Asn1Value outer;
        outer.start_construct(TAG_CONT(set_tag));
        outer.add_component(f);
        f = std::move(outer);
    }
    return f;
}

// A get of the whole subtree below `fdn` (scope 3 0) with `filter`, as a manager sends it; its
// replies in `replies`. False when no reply came.
inline bool filtered_get(mis::MisClient& client, const std::string& fdn, const Asn1Value& filter,
                         std::vector<MessagePtr>& replies, std::string& error,
                         MessScope scope = MessScope(3, 0)) {
    MessagePtr m(Message::new_message(GET_REQ));
    m->set_oi(fdn2oi(fdn));
    Asn1Value any;
    any.encode_oid(TAG_CONT(0), Oid("2.9.3.4.3.42"));
    m->set_oc(any);
    m->set_scope(scope);
    m->set_form(FORM_SCOPED);
    m->set_filter(filter);
    m->set_source(client.login_response().client_address);
    m->set_destination(client.login_response().mis_address);
    replies.clear();
    return client.request(*m, replies, error, 60000);
}

// The types of `replies`, in order, as text ("8 8 18").
inline std::string reply_types(const std::vector<MessagePtr>& replies) {
    std::string out;
    for (const MessagePtr& r : replies)
        out += (out.empty() ? "" : " ") + std::to_string(r->type());
    return out;
}

// The filters every server is tried with: wider and deeper than any bound, with what the answer
// to each must be: `refused`, the server's answer to a filter beyond its bounds, or "closed"
// where the emulator refuses the message itself (nesting deeper than a message may hold) and
// closes that session.
struct FilterProbe {
    const char* what;
    Asn1Value filter;
    std::string expected;
};

inline std::vector<FilterProbe> filters_beyond_bounds(const Oid& attribute,
                                                      const std::string& refused) {
    std::vector<FilterProbe> probes;
    probes.push_back({"or of 10000", wide_filter(10, 10000, attribute), refused});
    probes.push_back({"and of 10000", wide_filter(9, 10000, attribute), refused});
    probes.push_back({"or of 100000", wide_filter(10, 100000, attribute), refused});
    probes.push_back({"33 nots", deep_filter(33, attribute), refused});
    probes.push_back({"33 ors", deep_filter(33, attribute, 10), refused});
    probes.push_back({"10000 nots", deep_filter(10000, attribute), "closed"});
    probes.push_back({"10000 ands", deep_filter(10000, attribute, 9), "closed"});
    return probes;
}

// Sends `probe` as a get of `fdn` on a session of its own; the reply types or "closed".
inline std::string try_filter(const Emulator& mis, const std::string& fdn, const Asn1Value& filter,
                              MessScope scope, std::string& error) {
    mis::MisClient client;
    if (!client.connect("127.0.0.1", mis.port(), error) ||
        !client.login("filter_probe", test_user, test_password, error))
        return "no session: " + error;
    std::vector<MessagePtr> replies;
    if (!filtered_get(client, fdn, filter, replies, error, scope))
        return "closed";
    return reply_types(replies);
}

} // namespace e2e
