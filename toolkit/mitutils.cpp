// The request engine's CMIS functions.
#include "toolkit/mitutils.h"

#include "toolkit/cmis_detail.h"
#include "toolkit/mitclass.h"
#include "toolkit/mitreqm.h"
#include "toolkit/mpa_utils.h"
#include "vqa/asn1_type.h"
#include "vqa/except.h"

#include <algorithm>
#include <cstdlib>
#include <new>

Debug MT_log("MT_log", false, stderr);
DebugI18n MT_error("MT_error", true, stderr);
Debug MT_trace("MT_trace", false, stdout);

namespace {
constexpr const char* kSource = "mitutils";
}

// Leaves through std::exit rather than abort, so static destructors and atexit handlers still run
// on the way out.
void MT_resource_limit() {
    std::exit(-1);
}

namespace {
// Initialising this constant is what installs the handler, so it takes effect during static
// initialisation, before main. The handler never returns; operator new would otherwise call it
// again and retry the allocation.
[[maybe_unused]] const auto previous_new_handler =
    std::set_new_handler([] { MT_resource_limit(); });
} // namespace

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

// The MessagePtr owns the reply until the send has succeeded, so each failing path gives false
// without leaking it. A request type outside the four mapped ones goes out unchanged as the reply
// type.
bool MT_send_empty_resp(MessageSAP* sap, ObjReqMess* request) {
    MessagePtr reply(Message::new_message(MT_response_type(request->type())));
    if (!reply)
        MT_resource_limit();
    reply->set_invoke_id(request->invoke_id());
    // Source and destination are swapped so that the reply travels back to the requester.
    reply->set_source(request->destination());
    reply->set_destination(request->source());
    if (!sap || sap->send(reply.get(), MT_SEND_TIMEOUT) != 1)
        return false;
    // Only a result of 1 counts as sent. From then on the reply is no longer this function's to
    // delete, hence the release.
    reply.release();
    return true;
}

// The reply's own type decides which parts of the request are echoed, so it must be set before the
// call. A type with no case, such as ACCESS_DENIED_ERR (16), gets no parameter.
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
    // This type echoes nothing from the request; its parameter is the encoded integer 1.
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
        // Where two parameters are set, index 0 takes oc() and index 1 takes oi().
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

bool MT_shorten_last_rdn(Asn1Value&) {
    return true;
}

Asn1Value MT_my_dn(const char* text) {
    return enc("CMIP-1", "ObjectInstance", text);
}

bool MT_make_ava(const Oid& attr_id, const Asn1Value& value, Asn1Value& out) {
    return cmis_detail::make_ava(attr_id, value, out);
}

bool MT_make_attr_resp_list(const OidArray& ids, const Asn1ValueArray& values, Asn1Value& out) {
    return cmis_detail::make_attr_resp_list(ids, values, out);
}

// The three arrays run in parallel by index. Each entry is a sequence of the id under tag 0, the
// old value under tag 1 if there is one, and the new value under tag 2. With two ids and only one
// old value, the first entry has three components and the second has two.
bool MT_make_attr_chginfo(const OidArray& ids, const Asn1ValueArray& old_vals,
                          const Asn1ValueArray& new_vals, Asn1Value& out) {
    ExceptionFrame frame;
    bool ok = true;
    Asn1Value entries;
    if (!entries.start_construct(TAG_SET))
        return false;
    for (std::size_t i = 0; i < ids.size(); ++i) {
        // An array shorter than ids reads as empty here, so a missing new value and an empty one
        // are refused alike.
        Asn1Value new_value = i < new_vals.size() ? new_vals[i] : Asn1Value();
        if (new_value.empty())
            return raise_failed<ProcessFailX>("new_vals[i] != Asn1Value()", kSource, __LINE__);
        Asn1Value entry, id;
        bool e = entry.start_construct(TAG_SEQ) && id.encode_oid(TAG_CONT(0), ids[i]) &&
                 entry.add_component(id);
        if (e && i < old_vals.size() && !old_vals[i].empty()) {
            // Retagging alters the value, so it is done on a local one; the caller's arrays are
            // const.
            Asn1Value old_value = old_vals[i];
            e = old_value.retag(TAG_CONT(1)) && entry.add_component(old_value);
        }
        e = e && new_value.retag(TAG_CONT(2)) && entry.add_component(new_value);
        // A failed entry does not stop the loop. The remaining entries still reach out, and the
        // false result tells the caller that the list is incomplete.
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

// Must stay consistent with MT_diff_ois: two names that compare equal have to hash alike, or
// lookups in the instance table miss.
unsigned MT_hash_oi(const Asn1Value* oi) {
    return cmis_detail::hash_oi(oi);
}

int MT_diff_ois(const void* a, const void* b) {
    return cmis_detail::diff_ois(static_cast<const Asn1Value*>(a),
                                 static_cast<const Asn1Value*>(b));
}

// ---- the local managed-object tree ----

HashImpl* MT_GenSubRoot::all_ois_hash_table = nullptr;
std::vector<MT_GenSubRoot*> MT_GenSubRoot::MT_sub_roots;

// A brc passed with has_brcs at 0 is ignored; no list is created for it.
MT_BaseMO::MT_BaseMO(char has_brcs, MT_BaseBRC* brc, int root) : sub_root(root) {
    if (has_brcs) {
        brcs = std::make_unique<std::vector<MT_BaseBRC*>>();
        if (brc)
            brcs->push_back(brc);
    }
}

MT_BaseMO::~MT_BaseMO() = default;

// Creates the list on first use, so an object built without containers can still gain them later.
void MT_BaseMO::add_brc(MT_BaseBRC* brc) {
    if (!brcs)
        brcs = std::make_unique<std::vector<MT_BaseBRC*>>();
    brcs->push_back(brc);
}

// Follows only the first container at each level. The result is always true and the outcome lies
// in *out, which is null when the path ends early. Depth 0 yields the child found directly below
// this object, depth 1 the child found below that one.
bool MT_BaseMO::step_to_base(MT_SupReq& req, int depth, MT_BaseMO** out) {
    MT_BaseBRC* brc = first_brc();
    if (!brc || brc->count <= 0) {
        *out = nullptr;
        return true;
    }
    Asn1Value nothing;
    MT_BaseMO* found = brc->find_offspring(nothing);
    if (!found || depth == 0) {
        *out = found;
        return true;
    }
    return found->step_to_base(req, depth - 1, out);
}

// The object must be an MT_GenMO, since the cast is unchecked. The table keeps a pointer to its
// fdn as the key, so the name must be final before this call and must not change while the entry
// exists.
bool MT_GenBRC::add_offspring(MT_BaseMO& mo) {
    auto& gen = static_cast<MT_GenMO&>(mo);
    if (MT_GenSubRoot::all_ois_hash_table)
        MT_GenSubRoot::all_ois_hash_table->store(&gen.fdn, MT_hash_oi(&gen.fdn), &gen);
    offspring.push_back(&gen);
    ++count;
    return true;
}

bool MT_GenBRC::del_offspring(MT_BaseMO*) {
    return true;
}

MT_BaseMO* MT_GenBRC::find_offspring(Asn1Value&) {
    return nullptr;
}

MT_BaseMO* MT_GenBRC::first_offspring() {
    return offspring.empty() ? nullptr : offspring.front();
}

// Searches the list from the front at each step. Null means either that mo was the last one or
// that it is not in the list, so fetch the successor before destroying an object during a walk.
MT_BaseMO* MT_GenBRC::next_offspring(MT_BaseMO& mo) {
    auto it = std::find(offspring.begin(), offspring.end(), &mo);
    if (it == offspring.end() || ++it == offspring.end())
        return nullptr;
    return *it;
}

void MT_GenBRC::forget(MT_BaseMO* mo) {
    offspring.remove(static_cast<MT_GenMO*>(mo));
}

MT_GenMO::MT_GenMO(char has_brcs, MT_BaseBRC* own_brc, Asn1Value& value, MT_BaseBRC& parent)
    : MT_BaseMO(has_brcs, own_brc, 0), parent_brc(&parent),
      rdn_copy_(std::make_unique<Asn1Value>(value)) {
    // get_asn_fdn reads rdn and parent_brc, so both must be set before it runs. Called from a
    // constructor, it resolves to MT_GenMO's own version, not to a derived class's override.
    rdn = rdn_copy_.get();
    fdn = get_asn_fdn(); // computed now, while fdn is still empty
    // Comes last because a container may hash fdn while adding the object, as MT_GenBRC does.
    parent.add_offspring(*this);
}

// The table entry is removed only if it still leads to this object; another object stored under an
// equal name keeps its entry. The parent container must still be alive here.
MT_GenMO::~MT_GenMO() {
    // Leave neither the instance table nor the container pointing at a destroyed object.
    if (MT_GenSubRoot::all_ois_hash_table &&
        MT_GenSubRoot::all_ois_hash_table->fetch(&fdn, MT_hash_oi(&fdn)) == this)
        MT_GenSubRoot::all_ois_hash_table->remove(&fdn, MT_hash_oi(&fdn));
    // Only MT_GenBRC has forget; other kinds of container are passed over.
    if (auto* gen = dynamic_cast<MT_GenBRC*>(parent_brc))
        gen->forget(this);
    if (parent_brc && parent_brc->owner)
        if (MT_BaseBRC* first = parent_brc->owner->first_brc())
            first->del_offspring(this);
}

// An object with a container takes that container's level; a leaf counts one below its parent
// container, so a parent at level 2 gives 3.
int MT_GenMO::get_level() {
    if (MT_BaseBRC* own = first_brc())
        return own->level;
    return parent_brc->level + 1;
}

MT_BaseOC* MT_GenMO::get_oc() {
    return parent_brc && parent_brc->nbi ? parent_brc->nbi->sub : nullptr;
}

std::string MT_GenMO::superior_text() {
    MT_BaseMO* sup = parent_brc ? parent_brc->owner : nullptr;
    if (!sup)
        return std::string();
    // Bit 0 of sub_root tells a root from a named object. Both casts are unchecked and rely on it:
    // MT_GenSubRoot passes 1 to the base constructor and MT_GenMO passes 0.
    if (sup->sub_root & 1)
        return static_cast<MT_GenSubRoot*>(sup)->fname.str();
    return static_cast<MT_GenMO*>(sup)->get_fname_seq().str();
}

// False means that no template was found. True with an untouched label is possible too, when the
// definition cannot be taken apart.
bool MT_GenMO::naming_label(std::string& label, const AttributeTmpl*& tmpl) {
    MT_BaseOC* oc = get_oc();
    MT_BaseNBI* nbi = parent_brc ? parent_brc->nbi : nullptr;
    if (!oc || !nbi || nbi->naming_index < 0 ||
        static_cast<std::size_t>(nbi->naming_index) >= oc->attrs.size())
        return false;
    tmpl = oc->attrs[static_cast<std::size_t>(nbi->naming_index)].tmpl;
    Asn1Value first, second;
    DataUnit text;
    if (tmpl->definition.first_component(first) && !first.empty() &&
        first.first_component(second) && first.next_component(second, second) &&
        second.decode_octets(text))
        label = text.str();
    return true;
}

DataUnit MT_GenMO::get_fname_seq() {
    std::string prefix = superior_text();
    // The superior's closing brace becomes a comma so that the new name joins the same sequence.
    // For example, {{{a,"x"}}} followed by label b and value y gives {{{a,"x"}},{{b,"y"}}}.
    if (!prefix.empty())
        prefix.back() = ',';
    std::string label;
    const AttributeTmpl* tmpl = nullptr;
    naming_label(label, tmpl);
    DataUnit value;
    if (rdn)
        rdn->decode_octets(value);
    return DataUnit(prefix + "{{" + label + ",\"" + value.str() + "\"}}}");
}

Asn1Value& MT_GenMO::get_asn_fdn() {
    // Once built, the name is cached for good. An empty fdn marks a failed attempt, and the next
    // call tries again.
    if (!fdn.empty())
        return fdn;
    std::string label;
    const AttributeTmpl* tmpl = nullptr;
    if (!naming_label(label, tmpl) || !rdn)
        return fdn;
    // The superior's name and one more relative name, built as BER rather than through the
    // text form, so that naming values of every syntax (NULL, INTEGER, quoted texts) stay exact.
    Asn1Value superior;
    MT_BaseMO* sup = parent_brc ? parent_brc->owner : nullptr;
    if (sup && (sup->sub_root & 1))
        superior = static_cast<MT_GenSubRoot*>(sup)->oi;
    else if (sup)
        superior = static_cast<MT_GenMO*>(sup)->get_asn_fdn();
    std::vector<Asn1Value> rdns;
    if (!superior.empty()) {
        Asn1Value c;
        if (!superior.first_component(c))
            return fdn;
        // An empty component marks the end of the superior's name.
        while (!c.empty()) {
            rdns.push_back(Asn1Value(c.encoding()));
            if (!superior.next_component(c, c))
                return fdn;
        }
    }
    Asn1Value id, ava, set, name;
    if (!id.encode_oid(TAG_OID, tmpl->oid) || !ava.start_construct(TAG_SEQ) ||
        !ava.add_component(id) || !ava.add_component(*rdn) || !set.start_construct(TAG_SET) ||
        !set.add_component(ava) || !name.start_construct(TAG_CONT(2)))
        return fdn;
    for (const Asn1Value& r : rdns) {
        if (!name.add_component(r))
            return fdn;
    }
    // fdn is assigned only after the last part has been added, so a half-built name is never
    // cached. Below a root with one relative name, an object two levels down ends up with three.
    if (name.add_component(set))
        fdn = name;
    return fdn;
}

// A root with an empty name gets no text form and no table entry, but is still listed in
// MT_sub_roots.
MT_GenSubRoot::MT_GenSubRoot(MT_BaseBRC* brc, Asn1Value& name) : MT_BaseMO(1, brc, 1), oi(name) {
    if (!oi.empty()) {
        fname = DataUnit(Asn1Type("CMIP-1", "ObjectInstance").format_value(oi, FMT_CHOICE_LABEL));
        if (all_ois_hash_table)
            all_ois_hash_table->store(&oi, MT_hash_oi(&oi), this);
    }
    MT_sub_roots.push_back(this);
}

MT_GenSubRoot::~MT_GenSubRoot() {
    // The table key points to oi inside this root, so the entry has to go before oi is destroyed.
    if (all_ois_hash_table && all_ois_hash_table->fetch(&oi, MT_hash_oi(&oi)) == this)
        all_ois_hash_table->remove(&oi, MT_hash_oi(&oi));
    MT_sub_roots.erase(std::remove(MT_sub_roots.begin(), MT_sub_roots.end(), this),
                       MT_sub_roots.end());
}

// The table holds roots and named objects alike, so check sub_root before casting the result
// further down.
MT_BaseMO* MT_GenSubRoot::find_instance(Asn1Value& name) {
    if (!all_ois_hash_table)
        return nullptr;
    return static_cast<MT_BaseMO*>(all_ois_hash_table->fetch(&name, MT_hash_oi(&name)));
}

bool MT_GenSubRoot::loc_get_req(MT_SupReq&, MT_Monitor& monitor, Asn1Value&) {
    monitor.get_done(nullptr);
    return true;
}

// A root has no parent container, so its class is the superior side of its first container's
// binding, where MT_GenMO uses the subordinate side.
MT_BaseOC* MT_GenSubRoot::get_oc() {
    MT_BaseBRC* brc = first_brc();
    return brc && brc->nbi ? brc->nbi->sup : nullptr;
}
