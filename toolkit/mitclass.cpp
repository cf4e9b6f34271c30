// Metadata descriptors and the repository requests that fill them.
#include "toolkit/mitclass.h"

#include "evloop/evloop.h"
#include "toolkit/mpa_utils.h"
#include "vqa/except.h"
#include "vqa/message.h"
#include "vqa/oid_registry.h"

#include <memory>
#include <string>

// Keeps descriptors of classes, name bindings and documents in hash tables keyed by identifier or
// name, and fills them on demand by asking a metadata repository through MIS_SAP, which must be
// set before the first request. A fetch encodes its argument, sets the descriptor's state, sends
// the request, and in most cases runs the dispatcher until a reply callback changes that state.
// The callback passes the reply to a parse method, which stores the contents and sets the state to
// ready, failed, or loading when it created class descriptors that still have to be fetched.
// Constructors enter descriptors in the tables and destructors take them out, so parsers and
// callers share one descriptor for each identifier.
MessageSAP* MIS_SAP = nullptr;

int MT_BaseOC::num_ocs = 0;
int MT_BaseNBI::num_nbis = 0;
int DocRepository::num_docs = 0;

namespace {

constexpr const char* kSource = "mitclass";

// Tests equality only: 0 means the same key and 1 a different one, with no ordering. The table's
// hash and this comparison must agree on what counts as equal.
int oid_key_cmp(const void* a, const void* b) {
    return *static_cast<const Oid*>(a) == *static_cast<const Oid*>(b) ? 0 : 1;
}
int du_key_cmp(const void* a, const void* b) {
    return *static_cast<const DataUnit*>(a) == *static_cast<const DataUnit*>(b) ? 0 : 1;
}

// The action types, encoded once on first use.
const Asn1Value& action_type(const char* dotted, Asn1Value& cache) {
    if (cache.empty())
        cache.encode_oid(TAG_CONT(2), Oid(dotted));
    return cache;
}
Asn1Value at_class_info, at_subord_nb, at_sup_nb, at_behaviour, at_document;

// The content octets of a primitive component as text.
bool text_of(const Asn1Value& v, std::string& out) {
    // `out` is written only on success; an empty, constructed or undecodable value leaves it as it
    // was.
    DataUnit d;
    if (v.empty() || v.constructed() || !v.decode_octets(d))
        return false;
    out = d.str();
    return true;
}

// SEQUENCE OF SEQUENCE { PrintableString key, PrintableString arg } of lookups.
Asn1Value lookup_list(const std::vector<const MT_LookupReq*>& reqs) {
    // With no lookups the result is an empty SEQUENCE, so class_arg still sends its second
    // component. The order of `reqs` matters, because fill_answers pairs answers with lookups by
    // position alone.
    Asn1Value list;
    list.start_construct(TAG_SEQ);
    for (const MT_LookupReq* r : reqs) {
        Asn1Value pair, key, arg;
        key.encode_octets(TAG_PRINTSTR, r->key);
        arg.encode_octets(TAG_PRINTSTR, r->arg);
        pair.start_construct(TAG_SEQ);
        pair.add_component(key);
        pair.add_component(arg);
        list.add_component(pair);
    }
    return list;
}

Asn1Value class_arg(const Oid& oid, const std::vector<const MT_LookupReq*>& reqs) {
    Asn1Value arg, id;
    id.encode_oid(TAG_OID, oid);
    arg.start_construct(TAG_SEQ);
    arg.add_component(id);
    arg.add_component(lookup_list(reqs));
    return arg;
}

// Sends one repository request for descriptor `d` with `fn` as its reply callback.
bool send_request(MT_Repository* d, const Asn1Value& type, const Asn1Value& arg,
                  Callback::Function fn, const char* failure_expr, int new_state) {
    MessagePtr msg(Message::new_message(ACTION_REQ));
    if (!msg || !MIS_SAP) {
        // A request that cannot be sent marks the descriptor failed, so a wait_while on the
        // loading or waiting state returns at once instead of looping for a reply that will not
        // come.
        d->state = MDR_FAILED;
        return raise_failed<ProcessFailX>(failure_expr, kSource, __LINE__);
    }
    msg->set_invoke_id(MIS_SAP->next_invoke_id());
    msg->set_oc(mdr_oc);
    msg->set_oi(mdr_oi);
    msg->set_action_type(type);
    msg->set_action_info(arg);
    // The state changes before the send, not after it: were the reply handled inside send, a later
    // assignment would overwrite the parser's result and leave the waiter looping.
    d->state = new_state;
    if (MIS_SAP->send(msg.get(), Callback(fn, d), MT_SEND_TIMEOUT) != 1) {
        d->state = MDR_FAILED;
        return raise_failed<ProcessFailX>(failure_expr, kSource, __LINE__);
    }
    // After a successful send the message is no longer deleted here; on the failure paths above
    // MessagePtr still owns it and frees it.
    msg.release();
    return true;
}

// The reply's action-reply information, or false (state FAILED) when it cannot be read.
bool receive_reply(MT_Repository* d, void* calldata, Asn1Value& info) {
    Message* raw = nullptr;
    if (!MIS_SAP || !MIS_SAP->receive_response(ResponseHandle(calldata), raw)) {
        raise_failed<ProcessFailX>("MIS_SAP->receive_response(ResponseHandle(calldata), rmsg)",
                                   kSource, __LINE__);
        // The failed state also ends the wait of whoever sent the request, since wait_while
        // watches nothing but the state.
        d->state = MDR_FAILED;
        return false;
    }
    MessagePtr reply(raw);
    info = reply->action_reply();
    return true;
}

// A metadata reply handed to the parser of the repository object that asked for it.
template <class R>
void parse_reply(void* client, void* calldata, void (R::*parse)(const Asn1Value& reply)) {
    // send_request registers the descriptor as an MT_Repository pointer, and here it comes back
    // from void* as R*. This needs the MT_Repository base to lie at the start of R, so keep it the
    // first base of each descriptor class. The descriptor must also still exist when its reply
    // arrives.
    auto* d = static_cast<R*>(client);
    Asn1Value info;
    if (receive_reply(d, calldata, info))
        (d->*parse)(info);
}

void wait_while(const MT_Repository* d, int state) {
    // Runs other events while waiting, so callbacks may create, load or change descriptors before
    // this returns. Any state other than the given one ends the loop, failure included; there is
    // no timeout here, and `d` must outlive the wait.
    while (d->get_state() == state)
        dispatch_recursive(1);
}

// Fills the answers of `lookups` from a SEQUENCE OF answers of the same count.
void fill_answers(const Asn1Value& list, std::vector<MT_LookupEntry>& lookups) {
    std::vector<Asn1Value> answers;
    // Answers carry no key that is checked here, so a differing count makes the pairing
    // meaningless and all entries stay untouched. With equal counts, answer i belongs to lookup i.
    if (!components_of(list, answers) || answers.size() != lookups.size() || lookups.empty())
        return;
    for (std::size_t i = 0; i < answers.size(); ++i) {
        std::vector<Asn1Value> parts;
        // A malformed answer is skipped without shifting the others: if the second of three is
        // bad, the third still fills lookups[2].
        if (!components_of(answers[i], parts) || parts.size() < 3)
            continue;
        DataUnit answer;
        parts[1].decode_octets(answer);
        lookups[i].answer = answer;
        std::int32_t status = 0;
        // The third part is a status, and only 1 counts as found; any other number, or one that
        // cannot be decoded, gives 0.
        lookups[i].found = parts[2].decode_int(status) && status == 1 ? 1 : 0;
    }
}

} // namespace

// ---- repository base ----

int MT_Repository::gettimeofday(timeval* tv) {
    static long seconds = 0, micros = 0;
    // Each call advances the clock by one, so successive calls give increasing times unrelated to
    // real time. Call 100000 yields 0 s and 100000 us, and call 100001 yields 1 s and 0 us.
    if (++micros > 100000) { // deliberately 100000, not 999999: a logical clock
        micros = 0;
        ++seconds;
    }
    if (tv) {
        tv->tv_sec = seconds;
        tv->tv_usec = micros;
    }
    return 0;
}

// ---- attribute templates and entries ----

HashImpl* AttributeTmpl::attr_table() {
    // Created on first use, so descriptors built during static initialisation find it ready, and
    // not freed here, so destructors that run late can still remove their entries. The other
    // tables below follow the same pattern.
    static HashImpl* table = new HashImpl(oid_key_cmp);
    return table;
}

AttributeTmpl::AttributeTmpl(const Oid& id, const Asn1Value& def, const Asn1Value& syntax,
                             unsigned long rules)
    : oid(id), definition(def) {
    // A syntax with fewer than two components leaves both names as they were constructed, and the
    // type is then built from those.
    std::vector<Asn1Value> parts;
    if (components_of(syntax, parts) && parts.size() >= 2) {
        parts[0].decode_octets(module_name);
        parts[1].decode_octets(type_name);
    }
    type = Asn1Type(module_name, type_name);
    // A `rules` value of 1 is a request to derive the rules from the syntax, with 7 used when the
    // type is not valid. Any other value is taken as it stands.
    if (rules == 1)
        matching_rules = type.valid() ? type.derived_matching_rules() : 7;
    else
        matching_rules = rules;
    attr_table()->store(&oid, hashOid(oid), this);
}

AttributeTmpl* AttributeTmpl::find(const Oid& id) {
    return static_cast<AttributeTmpl*>(attr_table()->fetch(&id, hashOid(id)));
}

namespace {

// A default or initial value of the attribute in its real form, worked out once into `real`.
bool real_value(const AttributeInfo& attr, const Asn1Value& given, Asn1Value& real,
                const char* failed_expr, Asn1Value& out) {
    // The conversion runs while `real` is empty, so later calls reuse the stored result. An
    // attribute without the value succeeds with `out` empty, so callers must test `out` as well as
    // the return value. A failed conversion leaves `out` unwritten.
    if (!given.empty() && real.empty()) {
        real = attr.get_the_type().determine_real_val(given);
        if (real.empty())
            return raise_failed<InvalidX>(failed_expr, kSource, __LINE__);
    }
    out = real;
    return true;
}

} // namespace

bool AttributeInfo::get_the_def_val(Asn1Value& out) const {
    return real_value(*this, default_val, real_default,
                      "real_val = get_the_type().determine_real_val(default_val)", out);
}

bool AttributeInfo::get_the_init_val(Asn1Value& out) const {
    return real_value(*this, initial_val, real_initial,
                      "real_val = get_the_type().determine_real_val(initial_val)", out);
}

// ---- class descriptors ----

HashImpl* MT_BaseOC::oc_table() {
    static HashImpl* table = new HashImpl(oid_key_cmp);
    return table;
}

MT_BaseOC* MT_BaseOC::find(const Oid& oid) {
    return static_cast<MT_BaseOC*>(oc_table()->fetch(&oid, hashOid(oid)));
}

void MT_BaseOC::copy_lookups(MT_LookupReqArray* reqs, bool all_kinds) {
    lookups.clear();
    // Keeps the caller's pointer, not a copy: parse_mdr_nb later passes it to the descriptors it
    // creates, so the list must stay alive as long as this descriptor may use it. A null or empty
    // list becomes null.
    behaviour_req = reqs && !reqs->empty() ? reqs : nullptr;
    if (!behaviour_req)
        return;
    for (const MT_LookupReq& r : *reqs) {
        // Kinds 0, 2 and 4 belong to classes, while name bindings take 1, 3 and 4, so an entry of
        // kind 4 goes to both. For kinds 0, 1, 4 a class keeps the first and last, and a binding
        // the last two.
        if (all_kinds || r.kind == 0 || r.kind == 2 || r.kind == 4)
            lookups.push_back(MT_LookupEntry{r.key, r.arg, r.kind, DataUnit(), 0});
    }
}

void MT_BaseOC::enter() {
    oc_table()->store(&oid, hashOid(oid), this);
    ++num_ocs;
}

MT_BaseOC::MT_BaseOC(const Oid& id, char preset, char permanent, char keep, MT_LookupReqArray* reqs)
    : MT_Repository(MDR_INITIAL, preset, permanent), oid(id), keep_behaviour(keep) {
    encoded_oc.encode_oid(TAG_CONT(0), oid);
    // Must come before get_class_info, which builds its request from `lookups`.
    copy_lookups(reqs, false);
    // A permanent descriptor loads itself here and returns only after the reply or a failure. It
    // is entered in the table afterwards, so find does not return it while it is loading. Other
    // descriptors stay in the initial state until someone calls get_class_info.
    if (permanent == 1) {
        get_class_info();
        wait_while(this, MDR_LOADING);
    }
    enter();
    std::string label;
    if (OidNameRegistry::find_name_by_oid(oid, label))
        name = DataUnit(label);
}

MT_BaseOC::MT_BaseOC(const Oid& id, int n_attrs, int n_events, int n_actions, int count, char c1,
                     char c2, unsigned long word, char preset, char permanent, char keep,
                     MT_LookupReqArray* reqs, const DataUnit& beh)
    : MT_Repository(MDR_READY, preset, permanent), oid(id), num_attrs(n_attrs),
      num_events(n_events), num_actions(n_actions), extra_count(count), extra_c1(c1), extra_c2(c2),
      extra_word(word), keep_behaviour(keep), behaviour(beh) {
    // This form starts ready with counts supplied by the caller and sends nothing. It keeps
    // lookups of every kind, unlike the constructor above.
    encoded_oc.encode_oid(TAG_CONT(0), oid);
    copy_lookups(reqs, true);
    enter();
}

MT_BaseOC::~MT_BaseOC() {
    oc_table()->remove(&oid, hashOid(oid));
    --num_ocs;
}

// Sends the request and returns without waiting; callers follow it with wait_while on MDR_LOADING.
// The lookups go out in stored order, which is what lets parse_oc_info match their answers by
// position.
bool MT_BaseOC::get_class_info() {
    std::vector<MT_LookupReq> own;
    for (const MT_LookupEntry& e : lookups)
        own.push_back(MT_LookupReq{e.key, e.arg, e.kind});
    std::vector<const MT_LookupReq*> reqs;
    // The pointers are taken in a second loop because push_back may move the elements of `own`
    // while it grows. `own` must also outlive the encoding of the argument.
    for (const MT_LookupReq& r : own)
        reqs.push_back(&r);
    Asn1Value arg = class_arg(oid, reqs);
    return send_request(
        this, action_type("1.3.6.1.2.1.42.0.2.1056", at_class_info), arg, get_mdr_cb,
        "MIS_SAP->send(msg, Callback(MT_BaseOC::get_mdr_cb, (Ptr) this))", MDR_LOADING);
}

bool MT_BaseOC::get_mdr_nb(MT_LookupReqArray* reqs) {
    // Once the subordinates are known, later calls return without a request, even with a different
    // `reqs`; clear_subords_info makes the next call ask again.
    if (subords_known == 1)
        return true;
    std::vector<const MT_LookupReq*> chosen;
    if (reqs) {
        for (const MT_LookupReq& r : *reqs) {
            // These are the kinds a name binding stores. parse_mdr_nb fills each binding's lookups
            // from its own behaviour_req, so the answers line up when `reqs` is that same list.
            if (r.kind == 1 || r.kind == 3 || r.kind == 4)
                chosen.push_back(&r);
        }
    }
    if (!send_request(this, action_type("1.3.6.1.2.1.42.0.2.1057", at_subord_nb),
                      class_arg(oid, chosen), get_mdr_nb_cb,
                      "MIS_SAP->send(msg, Callback(MT_BaseOC::get_mdr_nb_cb, (Ptr) this))",
                      MDR_WAITING))
        return false;
    wait_while(this, MDR_WAITING);
    // parse_mdr_nb leaves the loading state when it created class descriptors. They are bare at
    // that point, so the loop loads the classes still in the initial state before this one is
    // declared ready.
    if (state != MDR_READY) {
        for (MT_BaseOC* oc : mit_table_values<MT_BaseOC>(oc_table())) {
            if (!find(oc->oid) || oc->get_state() != MDR_INITIAL)
                continue; // gone or loaded while an earlier one was awaited
            if (oc->get_class_info())
                wait_while(oc, MDR_LOADING);
            // Has to follow the class information: parse_mdr_sup_nb turns the naming attribute
            // into an index into the subordinate's attributes, and that list is empty until the
            // class is loaded.
            oc->get_mdr_sup_nb();
        }
        state = MDR_READY;
    }
    subords_known = 1;
    return true;
}

bool MT_BaseOC::get_mdr_sup_nb() {
    Asn1Value arg;
    arg.encode_oid(TAG_OID, oid);
    // The return value tells whether the request went out; what the reply held shows in the name
    // bindings, not here.
    if (!send_request(
            this, action_type("1.3.6.1.2.1.42.0.2.1072", at_sup_nb), arg, get_mdr_sup_nb_cb,
            "MIS_SAP->send(msg, Callback(MT_BaseOC::get_mdr_sup_nb_cb, (Ptr) this))", MDR_WAITING))
        return false;
    wait_while(this, MDR_WAITING);
    state = MDR_READY;
    return true;
}

bool MT_BaseOC::get_mdr_behaviour() {
    Asn1Value arg;
    arg.encode_oid(TAG_OID, oid);
    return send_request(
        this, action_type("1.3.6.1.2.1.42.0.2.1073", at_behaviour), arg, get_mdr_behaviour_cb,
        "MIS_SAP->send(msg, Callback(MT_BaseOC::get_mdr_behaviour_cb, (Ptr) this))", MDR_WAITING);
}

bool MT_BaseOC::get_behaviour(DataUnit& out) {
    // The text is fetched on the first call that finds it empty and then reused. True does not
    // promise a text: when the fetch brings nothing, `out` is empty.
    if (behaviour.empty() && get_mdr_behaviour())
        wait_while(this, MDR_WAITING);
    out = behaviour;
    return true;
}

bool MT_BaseOC::lookup_behaviour_key(const DataUnit& key, DataUnit& out) {
    for (const MT_LookupEntry& e : lookups) {
        if (e.key == key) {
            // `out` receives the stored answer even when the repository did not find the key, so
            // rely on the return value. With duplicate keys the first entry decides; an unknown
            // key leaves `out` unchanged.
            out = e.answer;
            return e.found == 1;
        }
    }
    // A miss leaves the stored behaviour text alone (nothing else reads keep_behaviour).
    return false;
}

void MT_BaseOC::clear_subords_info(MT_LookupReqArray* reqs) {
    // A new list replaces the lookups and discards their answers. Without one, the existing
    // lookups and answers stay, but descriptors created later get no lookups because behaviour_req
    // is null.
    if (reqs && !reqs->empty())
        copy_lookups(reqs, false);
    else
        behaviour_req = nullptr;
    subords_known = 0;
}

AttributeInfo* MT_BaseOC::lookup_attr(const Oid& id, unsigned long* index, int start) {
    for (std::size_t i = start < 0 ? 0 : static_cast<std::size_t>(start); i < attrs.size(); ++i) {
        if (attrs[i].oid() == id) {
            if (index)
                *index = i;
            // Points into `attrs`, so it is valid only until parse_oc_info replaces that vector.
            // Do not hold it across anything that waits on the dispatcher. On a miss `index` keeps
            // its old value.
            return &attrs[i];
        }
    }
    return nullptr;
}

unsigned long MT_BaseOC::index_of_attr(const Oid& id, unsigned long start) const {
    for (std::size_t i = start; i < attrs.size(); ++i) {
        if (attrs[i].oid() == id)
            return i;
    }
    return MT_NO_INDEX;
}

unsigned long MT_BaseOC::index_of_attr(const Asn1Value& id, unsigned long start) const {
    Oid o;
    // Accepts only a primitive value with context tag 0. Otherwise it raises and returns 0, which
    // is also a valid index, so callers must check the exception rather than the number.
    if (id.tag() != TAG_CONT(0) || id.constructed() || !id.decode_oid(o)) {
        raise_except<InvalidX>();
        return 0;
    }
    return index_of_attr(o, start);
}

Asn1Value MT_BaseOC::format_encode_at_index(unsigned long index, const char* text, const int) {
    // Index 0 yields the encoded class identifier. Indexes 1 to 3 and those past the end yield an
    // empty value, so text is parsed from index 4 on. A null text is parsed as an empty string.
    if (index == 0)
        return encoded_oc;
    if (index <= 3 || index >= attrs.size())
        return Asn1Value();
    const AttributeTmpl* t = attrs[index].tmpl;
    Asn1Value parsed = t->type.parse_value(t->module_name, DataUnit(text ? text : ""), 9);
    return t->type.determine_real_val(parsed, 0, 0);
}

bool MT_BaseOC::format_decode_at_index(unsigned long index, const Asn1Value& value, char*& text,
                                       unsigned long& len, const Asn1Type*& type,
                                       unsigned long start_column, Asn1Tagging tagging,
                                       const DataUnit module, unsigned long flags) {
    // An index past the end returns false and leaves `type` unset.
    if (index >= attrs.size())
        return false;
    type = &attrs[index].get_the_type();
    char* buffer = text; // the formatter writes through a copy; the caller's pointer stays
    return type->format_value(value, buffer, len, start_column, tagging, module, flags);
}

void MT_BaseOC::print(Debug& d) const {
    std::string label;
    OidNameRegistry::find_name_by_oid(oid, label);
    d << "Class : " << oid.dotted() << " " << label << " ";
    d.print("%d attrs, %d actns, %d evnts\n", num_attrs, num_actions, num_events);
    for (std::size_t i = 0; i < attrs.size(); ++i) {
        std::string aname;
        OidNameRegistry::find_name_by_oid(attrs[i].oid(), aname);
        d.print("Attribute %d: ", static_cast<int>(i + 1));
        d << attrs[i].oid().dotted() << " " << aname << "\n";
    }
}

void MT_BaseOC::get_mdr_cb(void* client, void* calldata) {
    parse_reply(client, calldata, &MT_BaseOC::parse_oc_info);
}

void MT_BaseOC::get_mdr_nb_cb(void* client, void* calldata) {
    parse_reply(client, calldata, &MT_BaseOC::parse_mdr_nb);
}

void MT_BaseOC::get_mdr_sup_nb_cb(void* client, void* calldata) {
    parse_reply(client, calldata, &MT_BaseOC::parse_mdr_sup_nb);
}

void MT_BaseOC::get_mdr_behaviour_cb(void* client, void* calldata) {
    parse_reply(client, calldata, &MT_BaseOC::parse_mdr_behaviour);
}

void MT_BaseOC::parse_oc_info(const Asn1Value& reply) {
    std::vector<Asn1Value> comps;
    Oid got;
    // The first component must repeat this class's own identifier, so a reply about another class
    // fails instead of overwriting this one. The components after the second are optional, and a
    // missing one leaves the earlier contents in place.
    if (reply.tag() != TAG_SEQ || !components_of(reply, comps) || comps.size() < 2 ||
        comps[0].tag() != TAG_CONT(0) || comps[0].constructed() || !comps[0].decode_oid(got) ||
        got != oid || comps[1].tag() != TAG_SEQ) {
        state = MDR_FAILED;
        return;
    }
    if (comps.size() > 2 && comps[2].tag() == TAG_SEQ) {
        std::vector<Asn1Value> entries;
        components_of(comps[2], entries);
        std::vector<AttributeInfo> accepted;
        accepted.reserve(entries.size());
        for (const Asn1Value& entry : entries) {
            std::vector<Asn1Value> f;
            Oid aid;
            // A malformed attribute entry is dropped and loading goes on. Later attributes then
            // move up one place, and num_attrs counts the accepted entries, not those sent.
            if (entry.tag() != TAG_SEQ || !components_of(entry, f) || f.size() < 6 ||
                f[0].tag() != TAG_CONT(0) || f[0].constructed() || !f[0].decode_oid(aid) ||
                f[1].tag() != TAG_SEQ || f[2].tag() != TAG_SEQ || f[3].tag() != TAG_SEQ)
                continue;
            AttributeInfo info;
            info.tmpl = AttributeTmpl::find(aid);
            if (!info.tmpl) // a first definition fixes the template for every class
                info.tmpl = new AttributeTmpl(aid, f[1], f[2], 1);
            std::vector<Asn1Value> props;
            components_of(f[3], props);
            for (const Asn1Value& p : props) {
                std::int32_t n = 0;
                // Number n sets bit n + 1, modulo 32: 0 gives 0x2, 3 gives 0x10, and 31 wraps
                // round to 0x1.
                if (p.decode_int(n))
                    info.properties |= 1u << (static_cast<unsigned>(n + 1) % 32u);
            }
            // An ASN.1 NULL stands for no value, so it is not stored; get_the_def_val then
            // succeeds with an empty result. The initial value below works the same way.
            if (!f[4].empty() && f[4].tag() != TAG_NULL)
                info.default_val = f[4];
            if (!f[5].empty() && f[5].tag() != TAG_NULL)
                info.initial_val = f[5];
            accepted.push_back(std::move(info));
        }
        attrs = std::move(accepted);
        num_attrs = static_cast<int>(attrs.size());
    }
    if (comps.size() > 3 && comps[3].tag() == TAG_SEQ) {
        std::vector<Asn1Value> entries;
        components_of(comps[3], entries);
        action_labels.clear();
        for (const Asn1Value& entry : entries) {
            std::vector<Asn1Value> f;
            std::string doc, label;
            // Labels are stored as the quoted document name, a colon and the action's label, so
            // document X and label y give "X":y.
            if (entry.tag() == TAG_SEQ && components_of(entry, f) && f.size() >= 2 &&
                text_of(f[0], doc) && text_of(f[1], label))
                action_labels.push_back("\"" + doc + "\":" + label);
        }
    }
    if (comps.size() > 4)
        fill_answers(comps[4], lookups);
    state = MDR_READY;
}

void MT_BaseOC::parse_mdr_nb(const Asn1Value& reply) {
    std::vector<Asn1Value> entries;
    if (reply.tag() != TAG_SEQ || !components_of(reply, entries)) {
        state = MDR_FAILED;
        return;
    }
    bool created = false;
    for (const Asn1Value& entry : entries) {
        std::vector<Asn1Value> f;
        std::string cls, doc, nb_text;
        if (entry.tag() != TAG_SEQ || !components_of(entry, f) || f.size() < 3 ||
            f[0].tag() != TAG_CONT(0) || f[1].tag() != TAG_CONT(1) || f[2].tag() != TAG_CONT(2) ||
            !text_of(f[0], cls) || !text_of(f[1], doc) || !text_of(f[2], nb_text))
            continue;
        auto nb_oid = Oid::parse(nb_text);
        if (!nb_oid)
            continue;
        // Builds the registry's form of the name, with the document in quotes and then the class:
        // X and y give "X":y.
        std::string label = "\"" + doc + "\":" + cls;
        Oid sub_oid;
        if (!OidNameRegistry::find_oid_by_name(label, sub_oid)) {
            raise_failed<InvalidX>("OidNameRegistry::find_oid_by_name(name,sub_oid)", kSource,
                                   __LINE__);
            // One unregistered class name fails the whole reply, whereas a malformed entry is only
            // skipped. Descriptors created for earlier entries remain in their tables.
            state = MDR_FAILED;
            return;
        }
        MT_BaseOC* sub_oc = find(sub_oid);
        if (!sub_oc) {
            // The zero `permanent` argument matters: with 1 the constructor would send a request
            // and wait inside this callback. The constructor enters the object in the class table,
            // which is how it is found later.
            sub_oc = new MT_BaseOC(sub_oid, 0, 0, 0, behaviour_req);
            created = true;
        }
        if (!MT_BaseNBI::find(*nb_oid)) {
            // Created without a naming attribute and in the loading state; parse_mdr_sup_nb
            // supplies the attribute and makes the binding ready. A binding already in the table
            // is left as it is.
            auto* nbi = new MT_BaseNBI(*nb_oid, *this, *sub_oc, nullptr, NBP_CREATE_OK, 0, 0, 0,
                                       behaviour_req, DataUnit());
            if (f.size() > 3)
                fill_answers(f[3], nbi->lookups);
        }
    }
    // Either value ends the wait in get_mdr_nb; loading additionally tells it that new classes
    // need their information fetched.
    state = created ? MDR_LOADING : MDR_READY;
}

void MT_BaseOC::parse_mdr_sup_nb(const Asn1Value& reply) {
    std::vector<Asn1Value> entries;
    if (reply.tag() != TAG_SEQ || !components_of(reply, entries)) {
        state = MDR_FAILED;
        return;
    }
    for (const Asn1Value& entry : entries) {
        std::vector<Asn1Value> f;
        std::string nb_text, attr_text;
        if (!components_of(entry, f) || f.size() < 3 || !text_of(f[1], nb_text) ||
            !text_of(f[2], attr_text))
            continue;
        auto nb_oid = Oid::parse(nb_text);
        auto attr_oid = Oid::parse(attr_text);
        if (!nb_oid || !attr_oid)
            continue;
        MT_BaseNBI* nbi = MT_BaseNBI::find(*nb_oid);
        // Only bindings already known are completed; this reply does not create any.
        if (!nbi)
            continue;
        nbi->naming_attr = *attr_oid;
        unsigned long idx = nbi->sub ? nbi->sub->index_of_attr(*attr_oid, 0) : MT_NO_INDEX;
        // -1 marks a naming attribute that the subordinate does not list, or whose class is not
        // loaded yet. The index is computed once here and refers to the order of `attrs` at this
        // moment.
        nbi->naming_index = idx == MT_NO_INDEX ? -1 : static_cast<long>(idx);
        nbi->state = MDR_READY;
    }
    state = MDR_READY; // ends the wait of get_mdr_sup_nb
}

void MT_BaseOC::parse_mdr_behaviour(const Asn1Value& reply) {
    DataUnit text;
    // The reply must be a bare GraphicString; anything else marks the class failed and keeps the
    // old text.
    if (reply.tag() != TAG_GRAPHSTR || !reply.decode_octets(text)) {
        state = MDR_FAILED;
        return;
    }
    behaviour = text;
    state = MDR_READY;
}

// ---- name-binding descriptors ----

HashImpl* MT_BaseNBI::nb_table() {
    static HashImpl* table = new HashImpl(oid_key_cmp);
    return table;
}

MT_BaseNBI* MT_BaseNBI::find(const Oid& oid) {
    return static_cast<MT_BaseNBI*>(nb_table()->fetch(&oid, hashOid(oid)));
}

MT_BaseNBI* MT_BaseNBI::find(const MT_BaseOC* sup, const MT_BaseOC* sub) {
    for (MT_BaseNBI* nbi : mit_table_values<MT_BaseNBI>(nb_table())) {
        // Compares descriptor addresses, not identifiers, and scans the whole table. If several
        // bindings join the same two classes, the first in table order is returned.
        if (nbi->sup == sup && nbi->sub == sub)
            return nbi;
    }
    return nullptr;
}

MT_BaseNBI::MT_BaseNBI(const Oid& id, MT_BaseOC& superior, MT_BaseOC& subordinate,
                       const Oid* naming, unsigned long f, char preset, char permanent, char keep,
                       MT_LookupReqArray* reqs, const DataUnit& beh)
    : MT_Repository(preset ? MDR_READY : MDR_LOADING, preset, permanent), oid(id), flags(f),
      sup(&superior), sub(&subordinate), keep_behaviour(keep), behaviour(beh), behaviour_req(reqs) {
    encoded_oid.encode_oid(TAG_OID, oid);
    if (reqs) {
        for (const MT_LookupReq& r : *reqs) {
            if (r.kind == 1 || r.kind == 3 || r.kind == 4)
                lookups.push_back(MT_LookupEntry{r.key, r.arg, r.kind, DataUnit(), 0});
        }
    }
    if (naming) {
        naming_attr = *naming;
        // The subordinate's attributes must be loaded by now for this to find an index; otherwise
        // naming_index is -1 although naming_attr is set.
        unsigned long idx = sub->index_of_attr(*naming, 0);
        naming_index = idx == MT_NO_INDEX ? -1 : static_cast<long>(idx);
    }
    nb_table()->store(&oid, hashOid(oid), this);
    ++num_nbis;
}

MT_BaseNBI::~MT_BaseNBI() {
    nb_table()->remove(&oid, hashOid(oid));
    --num_nbis;
}

bool MT_BaseNBI::lookup_behaviour_key(const DataUnit& key, DataUnit& out) {
    for (const MT_LookupEntry& e : lookups) {
        if (e.key == key) {
            out = e.answer;
            return e.found == 1;
        }
    }
    return false;
}

void MT_BaseNBI::print(Debug& d) const {
    d << "NBI Printing TBD.";
}

// ---- documents ----

HashImpl* DocRepository::doc_table() {
    static HashImpl* table = new HashImpl(du_key_cmp);
    return table;
}

DocRepository* DocRepository::find(const DataUnit& name) {
    return static_cast<DocRepository*>(doc_table()->fetch(&name, DataUnit::hash(name)));
}

DocRepository::DocRepository(const DataUnit& n) : MT_Repository(MDR_INITIAL, 0, 0), name(n) {
    doc_table()->store(&name, DataUnit::hash(name), this);
    ++num_docs;
}

DocRepository::~DocRepository() {
    doc_table()->remove(&name, DataUnit::hash(name));
    --num_docs;
}

bool DocRepository::get_mdr_doc() {
    Asn1Value arg;
    arg.encode_octets(TAG_OCTSTR, name);
    if (!send_request(
            this, action_type("1.3.6.1.2.1.42.0.2.1069", at_document), arg, get_mdr_doc_cb,
            "MIS_SAP->send(msg, Callback(DocRepository::get_mdr_doc_cb, (Ptr) this))", MDR_WAITING))
        return false;
    wait_while(this, MDR_WAITING);
    if (state == MDR_READY)
        return true;
    // Walks a copy because the waits inside the loop run callbacks, and a parse_mdr_doc among them
    // would append to `classes` and invalidate the iteration.
    for (MT_BaseOC* oc : std::vector<MT_BaseOC*>(classes)) {
        if (MT_BaseOC::find(oc->oid) == oc && oc->get_state() == MDR_INITIAL &&
            oc->get_class_info())
            wait_while(oc, MDR_LOADING);
    }
    state = MDR_READY;
    return true;
}

void DocRepository::get_mdr_doc_cb(void* client, void* calldata) {
    parse_reply(client, calldata, &DocRepository::parse_mdr_doc);
}

void DocRepository::parse_mdr_doc(const Asn1Value& reply) {
    std::vector<Asn1Value> entries;
    if (reply.tag() != TAG_SEQ || !components_of(reply, entries)) {
        state = MDR_FAILED;
        return;
    }
    bool created = false;
    for (const Asn1Value& entry : entries) {
        std::vector<Asn1Value> f;
        std::string text;
        if (!components_of(entry, f) || f.size() < 2 || !text_of(f[1], text))
            continue;
        auto id = Oid::parse(text);
        if (!id)
            continue;
        MT_BaseOC* oc = MT_BaseOC::find(*id);
        if (!oc) {
            // Created bare and not permanent, so no request is sent from inside this callback;
            // get_mdr_doc loads it afterwards, prompted by the loading state set below.
            oc = new MT_BaseOC(*id, 0, 0, 0, nullptr);
            created = true;
        }
        classes.push_back(oc);
    }
    state = created ? MDR_LOADING : MDR_READY;
}

DataUnit mit_get_doc_name(const DataUnit& label) {
    std::string s = label.str();
    std::size_t pos = s.rfind(':');
    if (pos == std::string::npos)
        pos = s.rfind('.');
    if (pos == std::string::npos || pos <= 1)
        return DataUnit();
    // Cuts off the opening quote and the closing quote before the separator. For "X.1":y the colon
    // is at position 5, so three characters from position 1 give X.1. The last colon is used, so a
    // document name may itself contain colons; without any colon the last dot separates.
    return DataUnit(s.substr(1, pos - 2));
}
