// CMIS helpers of the agent toolkit: values and lists, replies, reports and the access check.
#include "toolkit/mpa_utils.h"

#include "evloop/evloop.h"
#include "qxutil/hash_impl.h"
#include "toolkit/cmis_detail.h"
#include "vqa/asn1_type.h"
#include "vqa/dn_text.h"
#include "vqa/except.h"
#include "vqa/gentime.h"
#include "vqa/platform.h"

#include <sstream>

// Takes CMIS requests apart and builds the values, replies and event reports that answer them. The
// list parsers share one frame that walks an encoded list and fills parallel arrays, so index i
// means the same attribute in each; the builders go the other way, from arrays to encoded values.
// Outgoing messages are held by a MessagePtr until the access point accepts them. Event reports go
// out singly or to each entry of a process-wide address table. The FDN table exchange sends an
// action and then runs the event dispatcher until a response callback clears a global flag.
Debug mpautils_error("mpautils_error", true, stderr);
Debug mpautils_info("mpautils_info", false, stderr);

namespace {

constexpr const char* kSource = "mpa_utils";

// Binds the file's own source name, so a call site gives only the failed expression and its line.
// The exception class X is chosen per call, and the result is passed straight on as the caller's
// return value.
template <class X> bool fail(const char* expr, int line) {
    return raise_failed<X>(expr, kSource, line);
}

// Walks the components of a constructed value: first, then next until empty.
class Walk {
public:
    // Only a reference to `outer` is kept, so the value walked must outlive the Walk and stay
    // unchanged meanwhile.
    explicit Walk(const Asn1Value& outer) : outer_(outer) {}
    // The next component into `out`; false when the step fails. An empty `out` ends the walk.
    bool step(Asn1Value& out) {
        // The first call fetches the first component; later calls replace `cur_` with its own
        // successor, which is why the position has to live in the object and not in the caller's
        // `out`.
        bool ok = started_ ? outer_.next_component(cur_, cur_) : outer_.first_component(cur_);
        started_ = true;
        out = cur_;
        return ok;
    }

private:
    const Asn1Value& outer_;
    Asn1Value cur_;
    bool started_ = false;
};

// What a list parser made of one member: a refused member fails the list once every member
// has been read; a fatal one fails it at once.
enum class Member { TAKEN, REFUSED, FATAL };

// The frame of the attribute-list parsers: an empty value is refused and a list of no members
// is taken; `size(n)` sizes the outputs, `member(i, elem)` reads each member that is there, and
// the list must end after its counted members.
template <class Size, class Parse> bool parse_list(const Asn1Value& list, Size size, Parse member) {
    // Records raised while members are parsed belong to this frame, so the caller of a list parser
    // sees only the boolean.
    ExceptionFrame frame;
    if (list.empty())
        return false;
    int n = list.num_comps();
    if (n < 0)
        return false;
    // `size` has not run yet, so an empty list succeeds with the output arrays just as the caller
    // passed them. Callers that reuse arrays must clear them beforehand.
    if (n == 0)
        return true;
    size(n);
    bool ok = true;
    Walk walk(list);
    for (int i = 0; i < n; ++i) {
        Asn1Value elem;
        // The walk steps before the member is judged, so a refused member still uses up its index.
        // With three members of which the second is refused, slots 0 and 2 are filled and the
        // result is false.
        const Member m = !walk.step(elem) || elem.empty() ? Member::REFUSED : member(i, elem);
        if (m == Member::FATAL)
            return false;
        if (m == Member::REFUSED)
            ok = false;
    }
    // One step beyond the counted members has to succeed and give an empty value; anything else
    // means that the count and the content disagree, and the list is refused.
    Asn1Value rest;
    if (!walk.step(rest) || !rest.empty())
        ok = false;
    return ok;
}

Asn1Value int_value(std::int32_t v) {
    Asn1Value out;
    out.encode_int(v);
    return out;
}

// The scope as SEQUENCE { INTEGER kind, INTEGER level } (error parameters only).
Asn1Value scope_value(const MessScope& scope) {
    Asn1Value out;
    out.start_construct(TAG_SEQ);
    out.add_component(int_value(scope.kind));
    out.add_component(int_value(scope.level));
    return out;
}

} // namespace

// ---- shared with mitutils ----

namespace cmis_detail {

namespace {

// As make_ava, with the identifier built in `aid`: a list reuses both values' buffers.
bool make_ava_in(const Oid& attr_id, const Asn1Value& value, Asn1Value& out, Asn1Value& aid) {
    // The attribute identifier is encoded under context tag 0, the form break_up_ava reads back.
    // The identifier goes in before the value, because the readers rely on that order.
    if (!out.start_construct(TAG_SEQ) || !aid.encode_oid(TAG_CONT(0), attr_id) ||
        !out.add_component(aid) || !out.add_component(value))
        return raise_except<ResourceLimX>();
    return true;
}

} // namespace

// Builds SEQUENCE { [0] identifier, value } with a scratch identifier of its own; loops call
// make_ava_in directly to keep one scratch value across entries.
bool make_ava(const Oid& attr_id, const Asn1Value& value, Asn1Value& out) {
    Asn1Value aid;
    return make_ava_in(attr_id, value, out, aid);
}

// Splits an assertion into identifier and value and insists on exactly two components. A wrong
// outer tag or a surplus component raises InvalidX; a missing or undecodable part raises
// ProcessFailX. `source` is the module name put in the record, so that each caller's failures
// carry its own name. The outputs may be partly set when the result is false.
bool break_up_ava(const Asn1Value& ava, Oid& attr_id, Asn1Value& attr_val, const char* source) {
    if (ava.tag() != TAG_SEQ)
        return raise_failed<InvalidX>("ava.tag() == TAG_SEQ", source, __LINE__);
    Asn1Value aid;
    if (!ava.first_component(aid) || aid.empty())
        return raise_failed<ProcessFailX>("ava.first_component(aid)", source, __LINE__);
    if (aid.constructed() || !aid.decode_oid(attr_id))
        return raise_failed<ProcessFailX>("aid.decode_oid(attr_id)", source, __LINE__);
    if (!ava.next_component(aid, attr_val) || attr_val.empty())
        return raise_failed<ProcessFailX>("ava.next_component(aid, attr_val)", source, __LINE__);
    // `aid` is no longer needed once decoded and is reused to look past the value; it has to come
    // back empty.
    if (!ava.next_component(attr_val, aid))
        return raise_failed<ProcessFailX>("ava.next_component(attr_val, aid)", source, __LINE__);
    if (!aid.empty())
        return raise_failed<InvalidX>("!aid", source, __LINE__);
    return true;
}

// Each member is an optional [2] operator, then the identifier, then a value unless the operator
// is 3. A member without the [2] part gets operator 0. For example { [2] 3, id } is taken with
// operators[i] = 3 and no value stored, while { id, v } gives operator 0 and value v.
bool parse_mod_attr_list(const Asn1Value& list, OidArray& ids, Asn1ValueArray& values,
                         I32Array& operators) {
    auto size = [&](int n) {
        ids.resize(n);
        values.resize(n);
        operators.resize(n);
    };
    return parse_list(list, size, [&](int i, const Asn1Value& elem) {
        Asn1Value comp;
        if (!elem.first_component(comp) || comp.empty())
            return Member::REFUSED;
        operators[i] = 0;
        if (comp.tag() == TAG_CONT(2)) {
            std::int32_t op = 0;
            // Once the operator is decoded, `comp` moves on to the identifier, so the code below
            // finds the identifier in `comp` whether or not an operator was present.
            if (!comp.decode_int(op) || !elem.next_component(comp, comp) || comp.empty())
                return Member::REFUSED;
            operators[i] = op;
        }
        if (!comp.decode_oid(ids[i]))
            return Member::REFUSED;
        if (operators[i] != 3) { // set to default carries no value
            Asn1Value value;
            if (!elem.next_component(comp, value) || value.empty())
                return Member::REFUSED;
            values[i] = value;
        }
        return Member::TAKEN;
    });
}

// Each member is a plain assertion, so break_up_ava does the work and its strictness applies: a
// third component refuses the member, and with it the list.
bool parse_cr_attr_list(const Asn1Value& list, OidArray& ids, Asn1ValueArray& values,
                        const char* source) {
    auto size = [&](int n) {
        ids.resize(n);
        values.resize(n);
    };
    return parse_list(list, size, [&](int i, const Asn1Value& elem) {
        return cmis_detail::break_up_ava(elem, ids[i], values[i], source) ? Member::TAKEN
                                                                          : Member::REFUSED;
    });
}

// Pairs ids with values by index into a [6] list and leaves out attributes that have no value.
// With ids {A, B, C} and values {v, empty}, only A is written: B's value is empty and C lies
// beyond the end of the array.
bool make_attr_resp_list(const OidArray& ids, const Asn1ValueArray& values, Asn1Value& out) {
    if (!out.start_construct(TAG_CONT(6)))
        return raise_except<ResourceLimX>();
    // Opened after the first step on purpose: a failure to start the list leaves a record with the
    // caller, whereas later failures are dropped with this frame and show only as false.
    ExceptionFrame frame;
    Asn1Value ava, aid;
    for (std::size_t i = 0; i < ids.size(); ++i) {
        if (i >= values.size() || values[i].empty())
            continue;
        if (!make_ava_in(ids[i], values[i], ava, aid) || !out.add_component(ava))
            return false;
    }
    return true;
}

// Collects the relative names in order, outermost first. On false, `rdns` may hold the names read
// before the failing step, so it must not be used.
bool rdns_of(const Asn1Value& name, std::vector<Asn1Value>& rdns) {
    rdns.clear();
    Walk walk(name);
    for (;;) {
        Asn1Value rdn;
        if (!walk.step(rdn))
            return false;
        if (rdn.empty())
            return true;
        rdns.push_back(rdn);
    }
}

// Hashes a name so that its full form [2] and its local form [4] land in the same bucket, as
// diff_ois calls them equal. The system's name is left out of the sum. If a has size 12 and b size
// 14, {system, a, b} gives 0 + 12 + 14 and {a, b} starts at 12 and adds 14; both then add the hash
// of b's encoding. A null pointer, another tag or an unreadable name gives 0.
unsigned hash_oi(const Asn1Value* oi) {
    if (!oi)
        return 0;
    std::vector<Asn1Value> rdns;
    Asn1Tag tag = oi->tag();
    if (tag != TAG_CONT(2) && tag != TAG_CONT(4))
        return 0;
    if (!rdns_of(*oi, rdns))
        return 0;
    std::size_t first = 0;
    unsigned long sum = 0;
    if (tag == TAG_CONT(2)) {
        if (rdns.empty())
            return 1;
        first = 1; // the system's relative name
    } else {
        if (rdns.empty())
            return 0;
        sum = rdns[0].size();
        first = 1;
    }
    for (std::size_t i = first; i < rdns.size(); ++i)
        sum += rdns[i].size();
    // The last relative name after the system's, so that {system, a, b} and {a, b} agree.
    std::size_t last_start = tag == TAG_CONT(2) ? 1 : 0;
    // A full name holding only the system adds nothing here and ends at 0, the same as an empty
    // local name.
    if (rdns.size() > last_start)
        sum += DataUnit::hash(rdns.back().encoding());
    return static_cast<unsigned>(sum);
}

// Returns 0 for equal and 1 for different; there is no ordering. Two null pointers are equal, one
// is not. Names with the same tag must match in their whole encoding, including the system's part
// of a full name.
int diff_ois(const Asn1Value* a, const Asn1Value* b) {
    if (!a || !b)
        return a == b ? 0 : 1;
    if (a->tag() == b->tag())
        return a->encoding() == b->encoding() ? 0 : 1;
    // With differing tags, the [2] name is taken as the full one, and its first relative name is
    // skipped without being compared. {system, a, b} therefore equals {a, b} whatever the system
    // is called.
    const Asn1Value* full = a->tag() == TAG_CONT(2) ? a : b;
    const Asn1Value* other = full == a ? b : a;
    std::vector<Asn1Value> fr, orr;
    if (!rdns_of(*full, fr) || !rdns_of(*other, orr) || fr.empty())
        return 1;
    // The full name must be exactly one longer, for instance 3 against 2; this also keeps fr[i +
    // 1] in range below.
    if (fr.size() - 1 != orr.size())
        return 1;
    for (std::size_t i = 0; i < orr.size(); ++i) {
        if (fr[i + 1].encoding() != orr[i].encoding())
            return 1;
    }
    return 0;
}

// Wraps the entries as SEQUENCE { ENUMERATED 1, [1] { identifiers }, entries }. The identifier
// list is made from `ids` alone, so it also names attributes whose entry could not be built.
bool chginfo_outer(const OidArray& ids, const Asn1Value& entries, Asn1Value& out) {
    Asn1Value id_list;
    if (!id_list.start_construct(TAG_CONT(1)))
        return false;
    for (const Oid& id : ids) {
        Asn1Value v;
        if (!v.encode_oid(TAG_CONT(0), id) || !id_list.add_component(v))
            return false;
    }
    Asn1Value kind;
    return kind.encode_enum(TAG_ENUM, 1) && out.start_construct(TAG_SEQ) &&
           out.add_component(kind) && out.add_component(id_list) && out.add_component(entries);
}

} // namespace cmis_detail

// ---- values and lists ----

Asn1Value enc(const char* module, const char* type, const char* text) {
    // The text is parsed under the named type first, and the same type object then turns the
    // parsed form into the value that is returned.
    Asn1Type t(module, type);
    Asn1Value parsed = t.parse_value(DataUnit(module), DataUnit(text), 9);
    return t.determine_real_val(parsed, 0, 0);
}

bool make_ava(const Oid& attr_id, const Asn1Value& value, Asn1Value& out) {
    return cmis_detail::make_ava(attr_id, value, out);
}

bool break_up_ava(const Asn1Value& ava, Oid& attr_id, Asn1Value& attr_val) {
    return cmis_detail::break_up_ava(ava, attr_id, attr_val, kSource);
}

// Reads the first assertion of a relative name and does not look at further ones. Unlike
// break_up_ava it accepts components after the value, and it raises InvalidX for each kind of
// failure.
bool decode_rdn(const Asn1Value& rdn, Oid& attr_id, Asn1Value& attr_val) {
    Asn1Value ava, t;
    if (!rdn.first_component(ava) || ava.empty())
        return fail<InvalidX>("rdn.first_component(ava)", __LINE__);
    if (!ava.first_component(t) || t.empty())
        return fail<InvalidX>("ava.first_component(t)", __LINE__);
    if (!t.decode_oid(attr_id))
        return fail<InvalidX>("t.decode_oid(at)", __LINE__);
    if (!ava.next_component(t, attr_val) || attr_val.empty())
        return fail<InvalidX>("ava.next_component(t, av)", __LINE__);
    return true;
}

// Appends SET { SEQUENCE { identifier, value } } to `oi`, which must already be a started
// constructed value. The pieces are built from the inside out and `oi` is touched only in the last
// step, so an earlier failure leaves the name as it was.
bool add_last_rdn(Asn1Value& oi, const Oid& attr_id, const Asn1Value& value) {
    Asn1Value ava, id, rdn;
    if (!ava.start_construct(TAG_SEQ))
        return fail<ProcessFailX>("ava.start_construct (TAG_SEQ)", __LINE__);
    // Inside a name the identifier has the universal OID tag, not the [0] that make_ava uses for
    // attribute lists; the two forms are not interchangeable.
    if (!id.encode_oid(TAG_OID, attr_id))
        return fail<ProcessFailX>("attr_id.encode_oid (TAG_OID, at)", __LINE__);
    if (!ava.add_component(id))
        return fail<ProcessFailX>("ava.add_component (attr_id)", __LINE__);
    if (!ava.add_component(value))
        return fail<ProcessFailX>("ava.add_component (av)", __LINE__);
    if (!rdn.start_construct(TAG_SET))
        return fail<ProcessFailX>("rdn.start_construct (TAG_SET)", __LINE__);
    if (!rdn.add_component(ava))
        return fail<ProcessFailX>("rdn.add_component (ava)", __LINE__);
    if (!oi.add_component(rdn))
        return fail<ProcessFailX>("oi.add_component (rdn)", __LINE__);
    return true;
}

// Only identifiers are read. `values` is given the same length but not filled here, so that a
// value can later be stored at its identifier's index.
bool parse_get_attr_list(const Asn1Value& list, OidArray& ids, Asn1ValueArray& values) {
    auto size = [&](int n) {
        ids.resize(n);
        values.resize(n);
    };
    return parse_list(list, size, [&](int i, const Asn1Value& elem) {
        Asn1Tag tag = elem.tag();
        if (tag != TAG_CONT(0) && tag != TAG_OID) // the local (integer) form is refused
            return Member::REFUSED;
        // An identifier with an accepted tag that will not decode ends the parse at once, leaving
        // later slots unread; an unexpected tag only marks the list as refused.
        return elem.decode_oid(ids[i]) ? Member::TAKEN : Member::FATAL;
    });
}

bool parse_mod_attr_list(const Asn1Value& list, OidArray& ids, Asn1ValueArray& values,
                         I32Array& operators) {
    return cmis_detail::parse_mod_attr_list(list, ids, values, operators);
}

bool parse_cr_attr_list(const Asn1Value& list, OidArray& ids, Asn1ValueArray& values) {
    return cmis_detail::parse_cr_attr_list(list, ids, values, kSource);
}

bool make_attr_resp_list(const OidArray& ids, const Asn1ValueArray& values, Asn1Value& out) {
    return cmis_detail::make_attr_resp_list(ids, values, out);
}

// The entry's components must go in this order: status, operator, identifier, value. The operator
// is written for status 24 and 25 only and `modify_operator` is ignored otherwise; an empty value
// is left out. Calling again with the same `out` adds to the list already there.
bool make_set_info_status(long status, const Oid& attr_id, const Asn1Value& value, Asn1Value& out,
                          long modify_operator) {
    Asn1Value entry, st, op, id;
    bool ok = entry.start_construct(TAG_CONT(0)) &&
              st.encode_enum(TAG_ENUM, static_cast<std::int32_t>(status)) &&
              entry.add_component(st);
    if (ok && (status == 24 || status == 25))
        ok = op.encode_int(TAG_CONT(2), static_cast<std::int32_t>(modify_operator)) &&
             entry.add_component(op);
    ok = ok && id.encode_oid(TAG_CONT(0), attr_id) && entry.add_component(id);
    if (ok && !value.empty())
        ok = entry.add_component(value);
    if (ok && out.empty())
        ok = out.start_construct(TAG_CONT(6)); // the setInfoList the set handlers start
    ok = ok && out.add_component(entry);
    if (!ok)
        return raise_except<ResourceLimX>();
    return true;
}

// Builds one entry per attribute and then the outer change information. An entry that fails is
// left out and turns the result false, yet `out` is still completed with the others, so false does
// not mean that `out` is empty.
bool make_attr_chginfo(const OidArray& ids, const Asn1ValueArray& old_vals,
                       const Asn1ValueArray& new_vals, Asn1Value& out) {
    ExceptionFrame frame;
    bool ok = true;
    Asn1Value entries;
    if (!entries.start_construct(TAG_SET))
        return false;
    for (std::size_t i = 0; i < ids.size(); ++i) {
        Asn1Value entry, id, oldv, newv;
        // Value arrays shorter than `ids` count as having no value for the rest, so a caller with
        // no old values can pass an empty array.
        Asn1Value old_value = i < old_vals.size() ? old_vals[i] : Asn1Value();
        Asn1Value new_value = i < new_vals.size() ? new_vals[i] : Asn1Value();
        bool e = entry.start_construct(TAG_SEQ) && id.encode_oid(TAG_CONT(0), ids[i]) &&
                 entry.add_component(id);
        if (e) {
            // The old value's place is kept even when there is none, while a missing new value is
            // simply omitted. An attribute A with no old value and new value v becomes { [0] A,
            // [1] { }, [2] { v } }.
            if (old_value.empty()) {
                e = oldv.start_construct(TAG_CONT(1)); // explicit [1] around nothing
            } else {
                // Tagged on a copy, because make_explicit_tagged changes the value it is called
                // on.
                oldv = old_value;
                e = oldv.make_explicit_tagged(TAG_CONT(1));
            }
            e = e && entry.add_component(oldv);
        }
        if (e && !new_value.empty()) {
            newv = new_value;
            e = newv.make_explicit_tagged(TAG_CONT(2)) && entry.add_component(newv);
        }
        if (!e || !entries.add_component(entry))
            ok = false;
    }
    if (!cmis_detail::chginfo_outer(ids, entries, out))
        return false;
    return ok;
}

unsigned hash_oi(const Asn1Value* oi) {
    return cmis_detail::hash_oi(oi);
}

// Takes untyped pointers as addr_eq does, and both must point to Asn1Value objects. The result
// tells equal from different only, so it cannot serve for sorting.
int cmp_ois(const void* a, const void* b) {
    return cmis_detail::diff_ois(static_cast<const Asn1Value*>(a),
                                 static_cast<const Asn1Value*>(b));
}

// ---- replies and reports ----

bool send_resp_to_source(MessageSAP* sap, MessType type, Message* request, const Asn1Value& first,
                         const Asn1Value& second) {
    // `reply` owns the message on each early return; ownership passes on only after a successful
    // send.
    MessagePtr reply(Message::new_message(type));
    if (!reply || !request || !sap)
        return false;
    // The requester matches the reply by its invoke id, and the two addresses are swapped so that
    // the reply goes back where the request came from.
    reply->set_invoke_id(request->invoke_id());
    reply->set_source(request->destination());
    reply->set_destination(request->source());
    // Types above CANCEL_GET_RES are error replies. The cast is unchecked, so for those types
    // `request` must really be an ObjReqMess. `first` and `second` have no effect on other types.
    if (type > CANCEL_GET_RES)
        fill_in_err_resp(reply.get(), static_cast<ObjReqMess*>(request), first, second);
    if (sap->send(reply.get(), MT_SEND_TIMEOUT) != 1)
        return false;
    reply.release(); // the access point owns it now
    return true;
}

// Chooses by the reply's type which parts of the request go back as error parameters. `first` and
// `second` carry details that the request cannot supply, and not each type uses them: type 24
// sends class, instance and `first`, and drops `second`. A type not listed gets no parameters.
void fill_in_err_resp(Message* reply, ObjReqMess* request, const Asn1Value& first,
                      const Asn1Value& second) {
    if (!reply || !request)
        return;
    // Parameters are numbered from 0 in the order listed, so reordering a list below changes the
    // meaning of the reply.
    auto set = [reply](std::initializer_list<Asn1Value> params) {
        int i = 0;
        for (const Asn1Value& v : params)
            reply->set_err_param(i++, v);
    };
    const Asn1Value& oc = request->oc();
    const Asn1Value& oi = request->oi();
    switch (reply->type()) {
    case 14:
        set({oc});
        break;
    case 15:
    case 25:
    case 33:
        set({oi});
        break;
    case 16:
    case 21:
    case 22:
    case 23:
    case 28:
    case 30:
        set({oc, oi, first, second});
        break;
    case 17:
        set({int_value(1)}); // the synchronization that is not supported
        break;
    case 18:
        set({request->filter()});
        break;
    case 19:
    case 20:
    case 34:
    case 39:
        set({first});
        break;
    case 24:
        set({oc, oi, first});
        break;
    case 26:
        set({request->ref_oi()});
        break;
    case 27:
    case 29:
        set({oc, first});
        break;
    case 31:
        set({first, second});
        break;
    case 32:
        set({scope_value(request->scope())});
        break;
    case 35:
        set({oc, oi});
        break;
    case 36:
        set({scope_value(request->scope()), request->filter()});
        // This type also returns the request's synchronization, which travels as the error word
        // and not as a numbered parameter.
        reply->set_err_word(request->sync());
        break;
    case 40:
        set({int_value(request->invoke_id())});
        break;
    default:
        break;
    }
}

bool issue_notif(MessageSAP* sap, const Address& dest, const Oid& event_type,
                 const Asn1Value& instance, const Asn1Value& oc, const Asn1Value& event_info) {
    // Records raised below stay in this frame; callers learn of a failure from the false result
    // alone, and for a message that cannot be made or sent also from the error channel.
    ExceptionFrame frame;
    Asn1Value oi = instance;
    if (instance.tag() == TAG_CONT(2)) {
        std::vector<Asn1Value> rdns;
        // The local system's name as the MIS gave it at login, else as the program set it.
        Asn1Value system =
            my_local_system_rdn.empty() ? dn_local_system_rdn() : my_local_system_rdn;
        if (!cmis_detail::rdns_of(instance, rdns) || system.empty())
            return false;
        oi.clear();
        if (!oi.start_construct(TAG_CONT(2)) || !oi.add_component(system))
            return false;
        for (const Asn1Value& rdn : rdns) {
            if (!oi.add_component(rdn))
                return false;
        }
    }
    MessagePtr msg(Message::new_message(EVENT_REP));
    if (!msg) {
        mpautils_error << "issue_notif: Not enough memory for M-Event-Report message\n";
        return false;
    }
    Asn1Value type_value;
    if (!type_value.encode_oid(TAG_CONT(6), event_type))
        return false;
    msg->set_destination(dest);
    msg->set_mode(MODE_UNCONFIRMED);
    msg->set_oc(oc);
    msg->set_oi(oi);
    msg->set_event_type(type_value);
    msg->set_event_info(event_info);
    msg->set_event_time(getGeneralizedTime(TAG_CONT(5)));
    // Formatted before the hand-over: the access point may free the message at once.
    std::string shown = mpautils_info.is_on() ? msg->to_string() : std::string();
    // Until the send returns 1 the message still belongs to `msg`, which frees it on this path.
    if (!sap || sap->send(msg.get(), MT_SEND_TIMEOUT) != 1) {
        mpautils_error << "issue_notif: Could not send M-Event-Report message\n";
        return false;
    }
    msg.release();
    mpautils_info << "Event Report from MPAs \n" << shown;
    return true;
}

// ---- notification destinations ----

namespace {
HashImpl* p_addrlist = nullptr;

// Creates the table on first use. Only the comparison is fixed here; the hash is passed with each
// call, so each store, fetch and remove must use addr_hash or entries will not be found.
HashImpl* addr_table(bool create) {
    if (!p_addrlist && create)
        p_addrlist = new HashImpl(addr_eq);
    return p_addrlist;
}
} // namespace

// The table's key points at the member `address_`, not at the caller's argument, so the key lives
// exactly as long as the entry. Copying is deleted for the same reason.
AddrListEntry::AddrListEntry(const Address& address, MessageSAP* sap)
    : address_(address), sap_(sap) {
    if (HashImpl* t = addr_table(true))
        t->store(&address_, addr_hash(&address_), this);
}

// Must leave the table before `address_` is destroyed, since the key points into this object.
AddrListEntry::~AddrListEntry() {
    if (p_addrlist)
        p_addrlist->remove(&address_, addr_hash(&address_));
}

// An address already known keeps its first entry and access point; the new `sap` is ignored then.
void AddrListEntry::add_address(Address& address, MessageSAP* sap) {
    HashImpl* t = addr_table(true);
    if (!t || t->fetch(&address, addr_hash(&address)))
        return;
    new AddrListEntry(address, sap); // enters itself; lives until destroyed
}

// Sends the same report to each destination in turn and stops at the first failure, so some may
// have received it when the result is false. With no table yet there is nobody to notify, which
// counts as success.
bool AddrListEntry::send_notif_to_all(const Oid& event_type, const Asn1Value& instance,
                                      const Asn1Value& oc, const Asn1Value& event_info) {
    if (!p_addrlist)
        return true;
    p_addrlist->iterate();
    void* key;
    void* value;
    unsigned long hash;
    while (p_addrlist->next(key, value, hash)) {
        auto* entry = static_cast<AddrListEntry*>(value);
        // issue_notif drops its own records, so one is raised here for the caller.
        if (!issue_notif(entry->sap_, entry->address_, event_type, instance, oc, event_info))
            return raise_except<ResourceLimX>();
    }
    return true;
}

std::size_t AddrListEntry::count() {
    return p_addrlist ? p_addrlist->entries() : 0;
}

// Adds up the address's bytes, so their order does not matter: bytes 1, 2 and 2, 1 both give 3,
// and addr_eq then tells them apart. A null address gives 0.
unsigned addr_hash(const Address* address) {
    unsigned sum = 0;
    if (address) {
        for (std::uint8_t b : address->value().bytes())
            sum += b;
    }
    return sum;
}

// Follows the table's convention of 0 for equal. It compares value(), the same data addr_hash
// sums, so equal addresses always hash alike.
int addr_eq(const void* a, const void* b) {
    const auto* x = static_cast<const Address*>(a);
    const auto* y = static_cast<const Address*>(b);
    return x->value() == y->value() ? 0 : 1;
}

// ---- access check ----

int perform_access_control(ACE* engine, MessType type, const Asn1Value& oc, const Asn1Value& oi,
                           ObjReqMess* request, ObjResMess*) {
    int op;
    switch (type) {
    case GET_REQ:
    // Cancelling a get is checked under the same operation as the get itself.
    case CANCEL_GET_REQ:
        op = ACE_OP_GET;
        break;
    case SET_REQ:
        op = ACE_OP_SET;
        break;
    case ACTION_REQ:
        op = ACE_OP_ACTION;
        break;
    case CREATE_REQ:
        op = ACE_OP_CREATE;
        break;
    case DELETE_REQ:
        op = ACE_OP_DELETE;
        break;
    default:
        return 0; // nothing to ask: refused
    }
    // Without an engine or a request no check can be made, and the answer is a refusal, not a
    // permission.
    if (!engine || !request)
        return 0;
    ACEReqData data;
    data.access_control = request->access_control();
    data.oc = oc;
    data.oi = oi;
    data.operation = op;
    data.scope = request->scope();
    data.filter = request->filter();
    data.oc_components = &ACEGlobals::null_oc_component_list;
    data.context = ACEGlobals::null_ace_context;
    data.flag = 1;
    // An engine that throws must not let the request through: each exception is logged here and
    // falls to the refusing 0 at the end.
    try {
        return engine->check_access(data).verdict;
    } catch (const ACEException& e) {
        mpautils_error << e.what() << "\n";
    } catch (...) {
        mpautils_error << "Unkown exception caught when checking access\n";
    }
    return 0;
}

// ---- FDN table exchange ----

int no_reply = 0;

Asn1Value get_fdn_table_dn() {
    return enc("CMIP-1", "ObjectInstance",
               "localDistinguishedName: \t{ {{subsystemId, \"QX-MIS\"}}, "
               "{{subsystemId,\"FdnTable\"}}  } ");
}

namespace {

constexpr const char* kFdnLabel = "test";

// Sends one confirmed action to the FDN table object and blocks until a response has come. True
// means that a response arrived; its content is not examined, so it does not show that the action
// succeeded. `number` serves as part of the source address and, when registering, also as part of
// the action's argument.
bool fdn_exchange(MessageSAP* sap, int number, const Asn1Value& value, bool reg) {
    MessagePtr msg(Message::new_message(ACTION_REQ));
    if (!msg || !sap)
        return false;
    if (!reg)
        msg->set_invoke_id(sap->next_invoke_id());
    msg->set_source(Address(3, static_cast<std::uint32_t>(number), DataUnit()));
    msg->set_mode(MODE_CONFIRMED);
    Asn1Value oc, type, info;
    oc.encode_oid(TAG_CONT(0), Oid("2.9.3.4.3.42"));
    type.encode_oid(TAG_CONT(2),
                    Oid(reg ? "1.3.6.1.4.1.32473.2.2.2.1.9.3" : "1.3.6.1.4.1.32473.2.2.2.1.9.4"));
    info.start_construct(TAG_SEQ);
    info.add_component(value);
    // Registering sends { value, [1] { [0] { ENUMERATED 3, number, label } } }; unregistering
    // sends { value } alone.
    if (reg) {
        Asn1Value inner, tagged0, tagged1, kind, num, label;
        kind.encode_enum(TAG_ENUM, 3);
        num.encode_int(number);
        label.encode_octets(TAG_OCTSTR, DataUnit(kFdnLabel));
        tagged0.start_construct(TAG_CONT(0));
        tagged0.add_component(kind);
        tagged0.add_component(num);
        tagged0.add_component(label);
        tagged1.start_construct(TAG_CONT(1));
        tagged1.add_component(tagged0);
        info.add_component(tagged1);
    }
    msg->set_oc(oc);
    msg->set_oi(get_fdn_table_dn());
    msg->set_action_type(type);
    msg->set_action_info(info);
    msg->print(mpautils_error);
    if (sap->send(msg.get(), Callback(receive_resp, sap), MT_SEND_TIMEOUT) != 1)
        return raise_except<ResourceLimX>();
    // Given up before waiting, because after a successful send the message belongs to the access
    // point, which may free it while the dispatcher runs.
    msg.release();
    wait_for_resp();
    return true;
}

} // namespace

bool fdn_register(MessageSAP* sap, int number, Asn1Value& value) {
    return fdn_exchange(sap, number, value, true);
}

bool fdn_unregister(MessageSAP* sap, int number, Asn1Value& value) {
    return fdn_exchange(sap, number, value, false);
}

// Runs from the dispatcher as the callback given at send time, with the access point as its client
// data. It has no caller to report to, so failures are recorded in a frame of its own.
void receive_resp(void* sap, void* handle) {
    ExceptionFrame frame;
    auto* p_sap = static_cast<MessageSAP*>(sap);
    Message* raw = nullptr;
    if (!p_sap || !p_sap->receive_response(ResponseHandle(handle), raw)) {
        QX_FAIL_TEXT(ProcessFailX, "p_sap->receive_response(rh, mp)");
        return;
    }
    // The received message is owned here and freed on return; only its type is looked at.
    MessagePtr mp(raw);
    if (mp->type() >= GET_RES) {
        no_reply = 0;
        return;
    }
    QX_FAIL_TEXT(ProcessFailX, "mp->type() >= GET_RES");
}

// Other callbacks also run while this waits, so code calling it must be ready for re-entry.
// `no_reply` is one flag for the whole process and does not tell exchanges apart, so only one may
// be under way at a time.
void wait_for_resp() {
    no_reply = 1;
    while (no_reply)
        dispatch_recursive(1);
}
