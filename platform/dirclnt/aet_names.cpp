// The handle's requests, the cache, the record format and the title construction.
#include "dirclnt/aet_names.h"

#include <unistd.h>

#include <cstring>

namespace {

// Arcs of the name service's identifiers, as functions: other units' static constants are made
// from them before this unit's own statics would be.
std::vector<std::uint32_t> ns_arcs() {
    return {1, 3, 6, 1, 4, 1, 32473, 2, 2, 2, 20};
}

// Appends two arcs to the common prefix: ns_oid(9, 1) ends in 20.9.1.
Oid ns_oid(std::uint32_t kind, std::uint32_t n) {
    std::vector<std::uint32_t> arcs = ns_arcs();
    arcs.push_back(kind);
    arcs.push_back(n);
    return Oid(arcs);
}

// An address is a SEQUENCE of word1 (INTEGER), form (INTEGER) and value (OCTET STRING).
// decode_address reads the parts by position, so the order here and there must change together. On
// false, out may be partly built.
bool encode_address(const Address& a, Asn1Value& out) {
    Asn1Value w, f, v;
    return out.start_construct(TAG_SEQ) && w.encode_unsigned(TAG_INT, a.word1()) &&
           f.encode_unsigned(TAG_INT, a.form()) && v.encode_octets(TAG_OCTSTR, a.value()) &&
           out.add_component(w) && out.add_component(f) && out.add_component(v);
}

bool decode_address(const Asn1Value& in, Address& a) {
    Asn1Value w, f, v;
    std::uint32_t word = 0, form = 0;
    DataUnit value;
    // Each component is reached from the one before it, so the steps must run in this order. The
    // count test refuses records with a part too many or too few.
    if (in.tag() != TAG_SEQ || in.num_comps() != 3 || !in.first_component(w) ||
        !in.next_component(w, f) || !in.next_component(f, v) || !w.decode_unsigned(word) ||
        !f.decode_unsigned(form) || v.tag() != TAG_OCTSTR || !v.decode_octets(value))
        return false;
    // Assigned only once all three parts have decoded, so a failure leaves the caller's address as
    // it was.
    a = Address(word, form, value);
    return true;
}

} // namespace

// ---- the handle ----

bool AETNames::get_aetitle(const Oid& title, NS_Result& result, DataUnit& value,
                           PersistType* type) {
    // A handle with no implementation fails without writing result, so callers must look at the
    // return value before they read result.
    if (!impl_)
        return false;
    return impl_->fetch_raw(title, result, value, type, nullptr);
}

bool AETNames::get_aetitle(const Oid& title, NS_Result& result, Address& paddr, Address* mpa) {
    if (!impl_)
        return false;
    return impl_->fetch(title, result, paddr, mpa);
}

bool AETNames::get_aetitle(const Oid& title, NS_Result& result, AETCache*& element) {
    // Cleared before the first return, so a handle with no implementation leaves a null element
    // and not a stale pointer.
    element = nullptr;
    if (!impl_)
        return false;
    DataUnit value;
    PersistType any = t_any;
    return impl_->fetch_raw(title, result, value, &any, &element);
}

bool AETNames::add_aetitle(const Oid& title, NS_Result& result, const DataUnit& value,
                           PersistType type) {
    // Adding and setting differ only in the fourth argument: 0 here, 1 in set_aetitle. store()
    // picks between the same two values after looking the title up.
    return impl_ && impl_->store_raw(title, value, type, 0, result);
}

bool AETNames::set_aetitle(const Oid& title, NS_Result& result, const DataUnit& value,
                           PersistType type) {
    return impl_ && impl_->store_raw(title, value, type, 1, result);
}

bool AETNames::delete_aetitle(const Oid& title, NS_Result& result) {
    return impl_ && impl_->remove(title, result);
}

bool AETNames::list_aetitles(const Oid& pattern, NS_Result& result, OidArray& titles,
                             SubstringType substring) {
    return impl_ && impl_->list(pattern, result, titles, substring);
}

bool AETNames::put_aetitle(const Oid& title, NS_Result& result, const Address& paddr,
                           const Address& mpa, const std::vector<DataUnit>& data,
                           PersistType type) {
    return impl_ && impl_->store(title, paddr, mpa, data, type, result);
}

bool AETNames::fetch(const Oid& title, NS_Result& result, Address& paddr, Address* mpa, const void*,
                     PersistType*) {
    // Stricter than get_aetitle: a request that went through but did not find the title returns
    // false here, whereas get_aetitle returns true and leaves the outcome in result.
    return impl_ && impl_->fetch(title, result, paddr, mpa) && result == r_found;
}

int AETNames::get_num_entries() const {
    return AETCache::p_cache ? static_cast<int>(AETCache::p_cache->size()) : 0;
}
int AETNames::get_high_number() const {
    return AETCache::high_count;
}
int AETNames::get_low_number() const {
    return AETCache::low_count;
}

const Oid& AETNames::get_ns_getaction() {
    // Made at the first call and then kept, so the function also works while other units' statics
    // are being constructed, and the returned reference stays valid between calls.
    static const Oid o = ns_oid(9, 1);
    return o;
}
const Oid& AETNames::get_ns_setaction() {
    static const Oid o = ns_oid(9, 2);
    return o;
}
const Oid& AETNames::get_ns_delaction() {
    static const Oid o = ns_oid(9, 3);
    return o;
}
const Oid& AETNames::get_ns_listaction() {
    static const Oid o = ns_oid(9, 4);
    return o;
}
const Oid& AETNames::get_ns_updateaction() {
    static const Oid o = ns_oid(9, 5);
    return o;
}
const Oid& AETNames::get_ns_entry_attr() {
    static const Oid o = ns_oid(7, 2);
    return o;
}

Asn1Value AETNames::get_ns_oc() {
    Asn1Value oc;
    oc.encode_oid(TAG_CONT(0), ns_oid(3, 1));
    return oc;
}

Asn1Value AETNames::get_ns_oi() {
    // [2] RDNSequence { SET { SEQUENCE { nameId, "qx_dirsrv" } } }
    Asn1Value oi, rdn, ava, id, value;
    // Filled from the innermost part outwards: ava has both its children before rdn takes it, and
    // rdn is complete before oi does.
    oi.start_construct(TAG_CONT(2));
    rdn.start_construct(TAG_SET);
    ava.start_construct(TAG_SEQ);
    id.encode_oid(TAG_OID, ns_oid(7, 1));
    value.encode_string(TAG_GRAPHSTR, "qx_dirsrv");
    ava.add_component(id);
    ava.add_component(value);
    rdn.add_component(ava);
    oi.add_component(rdn);
    return oi;
}

// ---- the cache ----

AETCache::Table* AETCache::p_cache = nullptr;
int AETCache::high_count = 0;
int AETCache::low_count = 0;
AETCache::Table* AETNamesImpl::p_aet_cache = nullptr;
int AETNamesImpl::ref_count = 0;

AETCache::Table* AETCache::init() {
    if (!p_cache)
        p_cache = new Table; // lives as long as the process
    return p_cache;
}

// Constructing an entry registers it in the table. Entries must come from new, because a later
// entry with the same key deletes this one.
AETCache::AETCache(const Oid& key, const DataUnit& value, AETNames::PersistType type)
    : key_(key), value_(value), type_(type) {
    Table* t = init();
    // emplace leaves an existing slot alone and returns an iterator to it, which is how the older
    // entry is found.
    auto [it, added] = t->emplace(key_, this);
    if (!added) {
        // One entry per key: the newer one takes the place of the older.
        AETCache* old = it->second;
        // The slot is switched before the delete, so the table never holds a pointer to a
        // destroyed entry. Emptying the old key makes its destructor skip the table altogether.
        // Pointers to the old entry kept elsewhere become invalid here.
        it->second = this;
        old->key_ = Oid();
        delete old;
    }
    // Replacing an entry keeps the size, so the peak rises only with new keys: with three entries,
    // renewing one leaves it at 3.
    if (static_cast<int>(t->size()) > high_count)
        high_count = static_cast<int>(t->size());
}

AETCache::~AETCache() {
    if (p_cache && !key_.empty()) {
        auto it = p_cache->find(key_);
        // Erases the slot only if it still points to this entry; another entry registered under
        // the same key must stay.
        if (it != p_cache->end() && it->second == this)
            p_cache->erase(it);
        if (static_cast<int>(p_cache->size()) < low_count)
            low_count = static_cast<int>(p_cache->size());
    }
}

AETCache* AETCache::find(const Oid& key) {
    if (!p_cache)
        return nullptr;
    auto it = p_cache->find(key);
    return it == p_cache->end() ? nullptr : it->second;
}

// The record is a SEQUENCE of the entity address, the mpa address and an inner SEQUENCE with one
// OCTET STRING per list item. An empty list still writes the inner SEQUENCE, since decode insists
// on three components. Any failure returns an empty unit, which store() takes as its error sign.
DataUnit AETCache::encode(const Address& entity, const Address& mpa,
                          const std::vector<DataUnit>& list) {
    Asn1Value rec, e, m, l;
    if (!rec.start_construct(TAG_SEQ) || !encode_address(entity, e) || !encode_address(mpa, m) ||
        !l.start_construct(TAG_SEQ))
        return {};
    for (const DataUnit& d : list) {
        Asn1Value item;
        if (!item.encode_octets(TAG_OCTSTR, d) || !l.add_component(item))
            return {};
    }
    if (!rec.add_component(e) || !rec.add_component(m) || !rec.add_component(l))
        return {};
    return rec.encoding();
}

bool AETCache::decode(const DataUnit& record, Address& entity, Address& mpa,
                      std::vector<DataUnit>* list) {
    Asn1Value rec, e, m, l;
    // entity and mpa are written as the chain proceeds, so a false return may leave one or both
    // already changed, for instance when the third part is not a SEQUENCE.
    if (!Asn1Value::from_encoding(record, rec) || rec.tag() != TAG_SEQ || rec.num_comps() != 3 ||
        !rec.first_component(e) || !rec.next_component(e, m) || !rec.next_component(m, l) ||
        !decode_address(e, entity) || !decode_address(m, mpa) || l.tag() != TAG_SEQ)
        return false;
    if (list) {
        list->clear();
        Asn1Value item;
        bool ok = l.first_component(item);
        // Running out of items, by a failed step or an empty item, ends the loop normally. Only an
        // item that does not decode fails the record, and list then holds the items before it.
        while (ok && !item.empty()) {
            DataUnit d;
            if (!item.decode_octets(d))
                return false;
            list->push_back(d);
            ok = l.next_component(item, item);
        }
    }
    return true;
}

// ---- the implementation's address level ----

bool AETNamesImpl::fetch(const Oid& key, AETNames::NS_Result& result, Address& paddr,
                         Address* mpa) {
    DataUnit value;
    AETNames::PersistType any = AETNames::t_any;
    if (!fetch_raw(key, result, value, &any, nullptr))
        return false;
    // True means the request itself went through; result carries the outcome. When the title was
    // not found, paddr and mpa are left untouched.
    if (result != AETNames::r_found)
        return true;
    // mpa may be null, but decode needs somewhere to put the second address. The local also keeps
    // *mpa unchanged if decoding fails.
    Address adapter;
    if (!AETCache::decode(value, paddr, adapter))
        return false;
    if (mpa)
        *mpa = adapter;
    return true;
}

bool AETNamesImpl::store(const Oid& key, const Address& paddr, const Address& mpa,
                         const std::vector<DataUnit>& data, AETNames::PersistType type,
                         AETNames::NS_Result& result) {
    const DataUnit value = AETCache::encode(paddr, mpa, data);
    if (value.empty())
        return false;
    DataUnit old;
    AETNames::PersistType any = AETNames::t_any;
    // The lookup decides between adding and changing: a title that is found is stored with 1,
    // otherwise with 0. That choice is worked out before store_raw runs, which then receives the
    // same result variable for its own outcome.
    if (!fetch_raw(key, result, old, &any, nullptr))
        return false;
    return store_raw(key, value, type, result == AETNames::r_found ? 1 : 0, result);
}

// ---- globals ----

const char* const AETGlobals::AET_MIS = "qx_mgmtsrv";

namespace {
bool globals_up = false;
}

void AETGlobals::init(int) {
    globals_up = true;
    AETCache::init();
}

void AETGlobals::shutdown() {
    // Only the flag falls. The cache table and its entries stay, and a later init() picks up the
    // same table.
    globals_up = false;
}

bool AETGlobals::initialised() {
    return globals_up;
}

// The title is the prefix, the arc 1, the name's length, one arc per byte and then the instance.
// For "ab" and instance 3 the added arcs are 1.2.97.98.3. Instance -1 leaves the last arc out,
// giving 1.2.97.98.
bool AETGlobals::make_up_aetitle(const char* name, long instance, Oid& title) {
    const std::size_t n = name ? std::strlen(name) : 0;
    if (n == 0 || n > 255 || instance < -1 || instance > 0x7fffffffL)
        return false;
    std::vector<std::uint32_t> arcs = ns_arcs();
    arcs.push_back(1);
    arcs.push_back(static_cast<std::uint32_t>(n));
    for (std::size_t i = 0; i < n; ++i)
        arcs.push_back(static_cast<unsigned char>(name[i]));
    if (instance >= 0)
        arcs.push_back(static_cast<std::uint32_t>(instance));
    title = Oid(arcs);
    return !title.empty();
}

const std::size_t AETGlobals::qx_min_instance_oid_len = 20;

bool AETGlobals::make_up_aetitle(const char* name, const char* host, Oid& title, long instance,
                                 const char*) {
    const std::size_t n = host ? std::strlen(host) : 0;
    Oid base;
    // Here the instance is required, so -1 is refused: the host arcs follow it, and its place in
    // the title must be filled.
    if (n == 0 || n > 255 || instance < 0 || !make_up_aetitle(name, instance, base))
        return false;
    std::vector<std::uint32_t> arcs = base.arcs();
    arcs.push_back(static_cast<std::uint32_t>(n));
    for (std::size_t i = 0; i < n; ++i) {
        const auto c = static_cast<unsigned char>(host[i]);
        // Only A to Z are folded, so "H1" and "h1" both add 2.104.49 and give one title. The
        // application name keeps its case, so "Ab" and "ab" give different titles.
        arcs.push_back(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    }
    title = Oid(arcs);
    return !title.empty();
}

bool AETGlobals::make_up_aetitle(const char* name, long instance, Oid& title, std::string* error) {
    char host[256] = {};
    // One byte less than the buffer is offered, so the last zero remains as terminator even if the
    // name is cut short. A name of at most 254 or 255 bytes also stays within the length limit of
    // the title builder.
    if (::gethostname(host, sizeof host - 1) != 0 || !host[0]) {
        if (error)
            *error = "this host has no name";
        return false;
    }
    // A negative instance, a bad name and a title that comes out empty all end here with the same
    // error text; error may be null when the caller wants only the return value.
    if (!make_up_aetitle(name, host, title, instance, nullptr)) {
        if (error)
            *error = "no title can be made for the application on this host";
        return false;
    }
    return true;
}
