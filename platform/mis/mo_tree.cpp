// The managed-object tree and the CMIS operations over scopes of it.
#include "mis/mo_tree.h"

#include "mis/cmis_filter.h"
#include "mis/cmis_request.h"
#include "mis/mo_index.h"
#include "vqa/dn_text.h"

#include <algorithm>

namespace mis {

// The class attribute needs no stored value: get_one makes it from the object's cls() when it is
// not found, and set_one refuses to change it. The creation, deletion and value change identifiers
// are the event types handed to emit.
const Oid object_class_oid{std::vector<std::uint32_t>{2, 9, 3, 2, 7, 65}};
const Oid managed_object_class_oid{std::vector<std::uint32_t>{2, 9, 3, 2, 7, 60}};
const Oid object_creation_oid{std::vector<std::uint32_t>{2, 9, 3, 2, 10, 6}};
const Oid object_deletion_oid{std::vector<std::uint32_t>{2, 9, 3, 2, 10, 7}};
const Oid attribute_value_change_oid{std::vector<std::uint32_t>{2, 9, 3, 2, 10, 1}};

namespace {

// Error statuses of get-list and set-list errors.
constexpr std::int32_t status_access_denied = 2;
constexpr std::int32_t status_no_such_attribute = 5;
constexpr std::int32_t status_invalid_value = 6;
constexpr std::int32_t status_invalid_operation = 24;

Asn1Value set_of(const std::vector<Asn1Value> &items) {
    Asn1Value v;
    v.start_construct(TAG_SET);
    for (const auto &i : items) {
        v.add_component(i);
    }
    return v;
}

// One whole encoding with a one-octet tag and a short length: what adding it as a component
// copies as it stands.
bool plain_tlv(const DataUnit &v) {
    // The length is tested first, so p[0] and p[1] are read only when they exist. The masks refuse
    // a tag number that continues in further octets and the end-of-contents octet in either form;
    // p[1] below 0x80 refuses long and indefinite lengths. For example 02 01 05 passes, since 1 +
    // 2 is its 3 octets, while 04 02 41 fails, since 2 + 2 is more than it holds.
    const std::uint8_t *p = v.data();
    return v.length() >= 2 && (p[0] & 0x1f) != 0x1f && (p[0] & 0xdf) != 0 && p[1] < 0x80 &&
           p[1] + 2u == v.length();
}

// SET OF SEQUENCE { [0] id, value }. Each create lists its attributes for its reply and its
// event: the bytes are written at once where the values are plain encodings (as they are once
// stored), the same bytes the pairs built as values give.
Asn1Value attribute_list(const std::vector<MoAttribute> &attrs) {
    std::vector<std::uint8_t> body;
    bool plain = true;
    for (const auto &a : attrs) {
        const DataUnit &id = a.id.octets();
        const DataUnit &value = a.value.encoding();
        // The identifier's length goes out as one octet below, which holds only up to 0x7f. One
        // value that does not fit gives up the quick form for the whole list: the bytes gathered
        // so far are dropped and the list is built again from values.
        if (id.empty() || id.length() >= 0x80 || !plain_tlv(value)) {
            plain = false;
            break;
        }
        body.push_back(0x30); // SEQUENCE
        // The pair holds the identifier's two header octets, the identifier and the whole value. A
        // 3-octet identifier with the value 02 01 05 gives 2 + 3 + 3 = 8, so the pair starts 30 08
        // 80 03.
        asn1_put_length(body, 2 + id.length() + value.length());
        body.push_back(0x80); // [0] IMPLICIT OBJECT IDENTIFIER
        body.push_back(static_cast<std::uint8_t>(id.length()));
        body.insert(body.end(), id.data(), id.data() + id.length());
        body.insert(body.end(), value.data(), value.data() + value.length());
    }
    if (plain) {
        std::vector<std::uint8_t> out;
        // Room for the tag and up to five length octets, so that the copy below does not
        // reallocate.
        out.reserve(body.size() + 6);
        out.push_back(0x31); // SET
        asn1_put_length(out, body.size());
        out.insert(out.end(), body.begin(), body.end());
        return Asn1Value(DataUnit(std::move(out)));
    }
    std::vector<Asn1Value> items;
    for (const auto &a : attrs) {
        items.push_back(attribute_value(a.id, a.value));
    }
    return set_of(items);
}

Asn1Value sequence_of_one(const Asn1Value &item) {
    Asn1Value v;
    v.start_construct(TAG_SEQ);
    v.add_component(item);
    return v;
}

Asn1Value enumerated(std::int32_t n) {
    Asn1Value v;
    v.encode_enum(TAG_ENUM, n);
    return v;
}

// The tag is put round a copy, so the caller's value keeps its own form and can be used again.
Asn1Value explicit_tagged(std::uint32_t n, const Asn1Value &inner) {
    Asn1Value v = inner;
    v.make_explicit_tagged(TAG_CONT(n));
    return v;
}

// Reads the attribute and value that name the object from the first pair of its last relative
// name; further pairs of that name are not looked at. False for the root, which has no name, and
// for a pair that does not read as identifier and value; `value` is then left as it was.
bool naming_attribute(const ManagedObject &mo, Oid &id, Asn1Value &value) {
    if (mo.rdns().empty()) {
        return false;
    }
    std::vector<Asn1Value> avas, parts;
    if (!component_list(mo.rdns().back(), avas) || avas.empty() || !component_list(avas[0], parts) ||
        parts.size() != 2 || !parts[0].decode_oid(id)) {
        return false;
    }
    value = std::move(parts[1]);
    return true;
}

bool contains(const std::vector<Oid> &ids, const Oid &id) {
    return std::find(ids.begin(), ids.end(), id) != ids.end();
}

CmisReply object_reply(int type, const ManagedObject &mo) {
    CmisReply r;
    r.type = type;
    r.oc = oc_value(mo.cls());
    r.oi = mo.oi();
    return r;
}

} // namespace

// Besides equal values, an identifier under its universal tag matches one under a context tag when
// their content octets agree, as both forms occur in requests: 06 03 2a 03 04 equals 80 03 2a 03
// 04. Two context-tagged values get no such second chance. set_one relies on this to find members
// of a set-valued attribute.
bool attr_value_equal(const Asn1Value &a, const Asn1Value &b) {
    if (dn_value_equal(a, b)) {
        return true;
    }
    if (a.constructed() || b.constructed()) {
        return false;
    }
    bool oid_forms = (a.tag() == TAG_OID && b.tag().tclass == CLASS_CONT) ||
                     (b.tag() == TAG_OID && a.tag().tclass == CLASS_CONT);
    DataUnit x, y;
    return oid_forms && a.decode_octets(x) && b.decode_octets(y) && x == y;
}

// The full name is put together again at each call, so a caller that needs it several times does
// better to keep the result.
Asn1Value ManagedObject::oi() const {
    return dn_from_rdns(rdns_);
}

// The pointer leads into the attribute list: a put that adds an attribute or a remove can leave it
// dangling, so it must not be held across either.
const Asn1Value *ManagedObject::find(const Oid &id) const {
    for (const auto &a : attrs_) {
        if (a.id == id) {
            return &a.value;
        }
    }
    return nullptr;
}

void ManagedObject::put(const Oid &id, const Asn1Value &value) {
    put(id, Asn1Value(value));
}

// Replaces the value in place or appends a new attribute, which keeps one entry for each
// identifier put this way. The change counter is shared by all objects and moves even when the new
// value equals the old one, so it tells that something may have changed, not that it did.
void ManagedObject::put(const Oid &id, Asn1Value &&value) {
    ++changes_;
    for (auto &a : attrs_) {
        if (a.id == id) {
            a.value = std::move(value);
            return;
        }
    }
    attrs_.push_back({id, std::move(value)});
}

bool ManagedObject::remove(const Oid &id) {
    auto it = std::find_if(attrs_.begin(), attrs_.end(), [&](const auto &a) { return a.id == id; });
    if (it == attrs_.end()) {
        return false;
    }
    attrs_.erase(it);
    ++changes_;
    return true;
}

// The root stands above the top-level objects with an empty name and no superior. It is not an
// object of its own: select leaves it out and erase refuses it.
MoTree::MoTree()
    : root_(std::make_unique<ManagedObject>(Oid(), std::vector<Asn1Value>{}, nullptr)) {
    root_->deletable = false;
}

ManagedObject *MoTree::find_rdns(const std::vector<Asn1Value> &rdns) const {
    return find_rdns(rdns, rdns.size());
}

// Walks down from the root by the first n relative names. With the full size it finds the object
// itself, with one less its superior; n = 0 gives the root, which is how a top-level object gets
// its superior.
ManagedObject *MoTree::find_rdns(const std::vector<Asn1Value> &rdns, std::size_t n) const {
    ManagedObject *at = root_.get();
    std::string key;
    for (std::size_t i = 0; i < n && i < rdns.size(); ++i) {
        const Asn1Value &rdn = rdns[i];
        // A relative name that yields no key cannot be in an index, so it ends the search as an
        // unknown name does.
        auto it = rdn_key(rdn, key) ? at->index_.find(key) : at->index_.end();
        if (it == at->index_.end()) {
            return nullptr;
        }
        at = it->second;
    }
    return at;
}

ManagedObject *MoTree::find(const Asn1Value &oi) const {
    // The relative names are walked through one value, as dn_rdns reads them, in place of a
    // list of copies: a request looks its object up several times.
    const Asn1Tag tag = oi.tag();
    if (!oi.constructed() || !(tag == TAG_DN || tag == TAG_LOCAL_DN || tag == TAG_SEQ)) {
        return nullptr;
    }
    ManagedObject *at = root_.get();
    std::string key;
    // Goes down one level by one relative name. `at` moves only on success, and the SET tag is
    // checked here because rdn_key itself does not ask for it.
    auto step = [&](const Asn1Value &rdn) {
        if (rdn.tag() != TAG_SET || !rdn.constructed() || !rdn_key(rdn, key)) {
            return false;
        }
        auto it = at->index_.find(key);
        if (it == at->index_.end()) {
            return false;
        }
        at = it->second;
        return true;
    };
    // A local name starts below the local system, so that system's own relative name is walked
    // first: a local name of two parts goes down three levels.
    if (tag == TAG_LOCAL_DN && !step(dn_local_system_rdn())) {
        return nullptr;
    }
    Asn1Value rdn;
    if (!oi.first_component(rdn)) {
        return nullptr;
    }
    while (!rdn.empty()) {
        // The same variable is the component just read and the place for the next one; it comes
        // back empty after the last, which ends the loop.
        if (!step(rdn) || !oi.next_component(rdn, rdn)) {
            return nullptr;
        }
    }
    return at;
}

// Null when the name cannot be read, is empty, is already taken or has no superior in the tree. No
// creation event is sent from here: a caller that wants one calls report_creation afterwards.
ManagedObject *MoTree::add(const Oid &cls, const Asn1Value &oi, std::vector<MoAttribute> attrs) {
    std::vector<Asn1Value> rdns;
    if (!dn_rdns(oi, rdns) || rdns.empty() || find_rdns(rdns)) {
        return nullptr;
    }
    ManagedObject *superior = find_rdns(rdns, rdns.size() - 1);
    if (!superior) {
        return nullptr;
    }
    return attach(cls, std::move(rdns), superior, std::move(attrs));
}

// Links a new object under `superior` without any check. The caller must have made sure that
// `rdns` is not empty, that no object has this name, and that `superior` is the object named by
// all but the last part; add and perform_create both do so first.
ManagedObject *MoTree::attach(const Oid &cls, std::vector<Asn1Value> rdns,
                              ManagedObject *superior, std::vector<MoAttribute> attrs) {
    auto mo = std::make_unique<ManagedObject>(cls, std::move(rdns), superior);
    Oid naming;
    Asn1Value naming_value;
    // The naming attribute is taken from the name and put first. A value given for it in `attrs`
    // is skipped below, so the attribute cannot disagree with the name.
    if (naming_attribute(*mo, naming, naming_value)) {
        mo->put(naming, std::move(naming_value));
    }
    // The values are the caller's to give up: each is moved in, not copied.
    for (auto &a : attrs) {
        if (!(a.id == naming)) {
            mo->put(a.id, std::move(a.value));
        }
    }
    // The plain pointer is taken before the ownership moves into the superior's children; `mo` is
    // empty from then on.
    ManagedObject *added = mo.get();
    added->seq_ = ++next_seq_;
    // The place among the children is kept in the object, so that erase can unlink it without a
    // search.
    added->self_ = superior->children_.insert(superior->children_.end(), std::move(mo));
    by_class_[added->cls_.octets().str()].emplace(added->seq_, added);
    ++ManagedObject::changes_;
    // An object whose last relative name yields no key is still a child and is selected by scopes,
    // but lookups by name do not reach it. emplace leaves an existing entry for the same key as it
    // is.
    if (std::string key; rdn_key(added->rdns_.back(), key)) {
        superior->index_.emplace(std::move(key), added);
    }
    ++count_;
    return added;
}

void MoTree::report_creation(const ManagedObject &object) {
    emit(object_creation_oid, object, sequence_of_one(attribute_list(shown(object.attributes()))));
}

// Deletes an object with everything below it. False, with nothing done, for null, for the root and
// for an object without a superior. It does not look at `deletable`; delete_one checks that for
// the whole subtree beforehand.
bool MoTree::erase(ManagedObject *object) {
    if (!object || object == root_.get() || !object->parent_) {
        return false;
    }
    // Subordinates go first, each reported deleted.
    while (!object->children_.empty()) {
        erase(object->children_.back().get());
    }
    Asn1Value none;
    // The event goes out while the object is still linked and its name and attributes can be read;
    // its subordinates are gone by then.
    emit(object_deletion_oid, *object, none);
    ++ManagedObject::changes_;
    if (std::string key; rdn_key(object->rdns_.back(), key)) {
        auto at = object->parent_->index_.find(key);
        // Only the object's own entry is taken out: since attach does not overwrite an entry, the
        // key may belong to another object.
        if (at != object->parent_->index_.end() && at->second == object) {
            object->parent_->index_.erase(at);
        }
    }
    if (auto at = by_class_.find(object->cls_.octets().str()); at != by_class_.end()) {
        at->second.erase(object->seq_);
        if (at->second.empty()) {
            by_class_.erase(at);
        }
    }
    // The superior owns the object, so this line destroys it. It has to come after each use of its
    // class, number and name, and pointers to the object held elsewhere are invalid from here on.
    object->parent_->children_.erase(object->self_);
    --count_;
    return true;
}

// Lists the objects of a scope, each superior before its subordinates; perform depends on that
// order for deletes. `depth` starts at the level and falls by one at each step down. For the n-th
// level with level 2, the base has 2 and its children 1, so both are passed over, and the
// grandchildren reach 0 and are listed. A base-only scope takes the default branch: the base is
// listed and nothing below it is visited.
std::vector<ManagedObject *> MoTree::select(ManagedObject *base, int kind, int level) const {
    std::vector<ManagedObject *> out;
    std::function<void(ManagedObject *, int, bool)> walk = [&](ManagedObject *mo, int depth,
                                                               bool top) {
        bool self = true;
        bool descend = false;
        switch (kind) {
        case SCOPE_NTH_LEVEL:
            self = depth <= 0;
            descend = depth > 0;
            break;
        case SCOPE_BASE_TO_LEVEL:
            descend = depth > 0;
            break;
        case SCOPE_SUBTREE:
            descend = true;
            break;
        case SCOPE_FIRST_TO_LEVEL:
            // The base is left out but its children are visited whatever the level says, so levels
            // 0 and 1 both give just the children.
            self = !top;
            descend = top || depth > 0;
            break;
        default:
            break;
        }
        if (self && mo != root_.get()) {
            out.push_back(mo);
        }
        if (descend) {
            for (const auto &child : mo->children_) {
                walk(child.get(), depth - 1, false);
            }
        }
    };
    walk(base, level, true);
    return out;
}

std::vector<ManagedObject *> MoTree::all() const {
    std::vector<ManagedObject *> out;
    for (const auto &top : root_->children_) {
        // A subtree walk ignores the level, so 0 is only a filler.
        auto below = select(top.get(), SCOPE_SUBTREE, 0);
        out.insert(out.end(), below.begin(), below.end());
    }
    return out;
}

// The list is a copy, so objects may be created or deleted while a caller goes through it, but a
// pointer to an object deleted meanwhile must not be followed.
std::vector<ManagedObject *> MoTree::of_class(const Oid &cls) const {
    std::vector<ManagedObject *> out;
    if (auto at = by_class_.find(cls.octets().str()); at != by_class_.end()) {
        out.reserve(at->second.size());
        for (const auto &[seq, mo] : at->second) {
            out.push_back(mo);
        }
    }
    return out;
}

// Handlers are searched in the order they were added and the first for a class is used, so a
// second one for the same class does not replace it.
void MoTree::set_class_action(const Oid &cls, ActionHandler handler) {
    class_actions_.emplace_back(cls, std::move(handler));
}

// Null means either that no class lookup is installed or that the class is unknown to it;
// perform_create looks at class_info_ itself to tell the two apart.
const MoClassInfo *MoTree::class_info(const Oid &cls) const {
    return class_info_ ? class_info_(cls) : nullptr;
}

bool MoTree::withheld(const Oid &attr) const {
    return std::find(withheld_.begin(), withheld_.end(), attr) != withheld_.end();
}

std::vector<MoAttribute> MoTree::shown(const std::vector<MoAttribute> &attrs) const {
    std::vector<MoAttribute> out;
    out.reserve(attrs.size());
    for (const auto &a : attrs) {
        if (!withheld(a.id)) {
            out.push_back(a);
        }
    }
    return out;
}

// Does nothing without a sink. The event points to the live object, which for a deletion is
// destroyed soon after, so a handler must not keep that pointer.
void MoTree::emit(const Oid &type, const ManagedObject &mo, const Asn1Value &info) {
    if (sink_) {
        sink_(MoEvent{type, mo.cls(), mo.oi(), info, &mo});
    }
}

std::vector<CmisReply> MoTree::perform(const CmisRequest &request, const ObjectCheck &admit) {
    // A create comes first because its object does not exist yet, so the lookup of the base below
    // would refuse it.
    if (request.type == CREATE) {
        return perform_create(request);
    }
    if (request.type < GET || request.type > DELETE) {
        return {make_error_reply(ERR_UNRECOGNIZED_OPERATION, request)};
    }
    ManagedObject *base = find(request.oi);
    // The root is no object, but a scoped get based there selects the top-level systems.
    bool scoped_get_at_root =
        base == root_.get() && request.type == GET && request.scope_kind != SCOPE_BASE;
    if (!base || (base == root_.get() && !scoped_get_at_root)) {
        return {make_error_reply(ERR_NO_SUCH_OBJECT_INSTANCE, request)};
    }
    if (request.scope_kind < SCOPE_BASE || request.scope_kind > SCOPE_FIRST_TO_LEVEL ||
        request.scope_level < 0) {
        return {make_error_reply(ERR_INVALID_SCOPE, request)};
    }
    // A delete removes the subordinates too: each of them must be admitted as well.
    std::function<bool(const ManagedObject &)> admitted = [&](const ManagedObject &mo) {
        if (!admit(mo)) {
            return false;
        }
        if (request.type == DELETE) {
            for (const auto &child : mo.children()) {
                if (!admitted(*child)) {
                    return false;
                }
            }
        }
        return true;
    };
    std::vector<ManagedObject *> selected;
    // All objects are filtered and checked for access before the first is touched, so an invalid
    // filter or a refusal leaves the tree as it was. An object that is not admitted is passed over
    // in silence when replies are linked; without linked replies it turns the whole request into
    // an access error.
    for (ManagedObject *mo : select(base, request.scope_kind, request.scope_level)) {
        FilterResult f = evaluate_filter(request.filter, *mo, &withheld_);
        if (f == FilterResult::INVALID) {
            return {make_error_reply(ERR_INVALID_FILTER, request)};
        }
        if (f != FilterResult::PASS) {
            continue;
        }
        if (admit && !admitted(*mo)) {
            if (!request.linked_mode()) {
                return {make_error_reply(ERR_ACCESS_DENIED, request)};
            }
            continue;
        }
        selected.push_back(mo);
    }
    if (request.type == DELETE) {
        // Subordinates before their superiors, so that no deleted object is visited.
        std::reverse(selected.begin(), selected.end());
    }
    // An atomic set or delete is first rehearsed on each object with `dry` true. One failure
    // answers for the whole request, with the names from the request and not those of the object
    // that failed, and nothing has changed yet.
    bool atomic = request.sync != 0;
    if (atomic && (request.type == SET || request.type == DELETE)) {
        for (ManagedObject *mo : selected) {
            CmisReply check =
                request.type == SET ? set_one(request, *mo, true) : delete_one(request, *mo, true);
            if (is_error_type(check.type)) {
                CmisReply failed = make_error_reply(ERR_PROCESSING_FAILURE, request);
                failed.oc = request.oc;
                failed.oi = request.oi;
                return {failed};
            }
        }
    }
    std::vector<CmisReply> replies;
    // Failures of the base and of objects below it are noted apart, because the closing reply
    // differs between them.
    bool base_failed = false;
    bool below_failed = false;
    for (ManagedObject *mo : selected) {
        bool is_base = mo == base;
        CmisReply r;
        switch (request.type) {
        case GET:
            r = get_one(request, *mo);
            break;
        case SET:
            r = set_one(request, *mo, false);
            break;
        case ACTION:
            r = action_one(request, *mo);
            break;
        default:
            r = delete_one(request, *mo, false);
            break;
        }
        if (is_error_type(r.type)) {
            (is_base ? base_failed : below_failed) = true;
        }
        r.linked = request.linked_mode();
        replies.push_back(std::move(r));
    }
    if (!request.linked_mode()) {
        if (replies.empty()) {
            // The filter refused the base object: an empty answer, so that the manager is told.
            CmisReply empty;
            empty.type = response_type(request.type);
            replies.push_back(empty);
        }
        return replies;
    }
    // An atomic request shows no partial results: its collected replies are dropped and the
    // closing error is all that is returned.
    if (atomic && (base_failed || below_failed)) {
        replies.clear();
    }
    // The linked replies are closed by one more. A failure below the base, or any failure of an
    // atomic request, gives an error with the request's names; a failure of the base alone gives a
    // bare error; otherwise an empty result closes the series. A get that is not atomic, over a
    // base and two subordinates of which one fails, returns three linked replies and then the
    // error.
    if (below_failed || (atomic && base_failed)) {
        CmisReply failed = make_error_reply(ERR_PROCESSING_FAILURE, request);
        failed.oc = request.oc;
        failed.oi = request.oi;
        replies.push_back(failed);
    } else if (base_failed) {
        CmisReply failed;
        failed.type = ERR_PROCESSING_FAILURE;
        replies.push_back(failed);
    } else {
        CmisReply final_reply;
        final_reply.type = response_type(request.type);
        replies.push_back(final_reply);
    }
    return replies;
}

CmisReply MoTree::get_one(const CmisRequest &request, ManagedObject &mo) const {
    CmisReply r = object_reply(GET_RES, mo);
    std::vector<Asn1Value> ids;
    component_list(request.arg1, ids);
    // No identifiers in the request asks for all attributes, less those withheld.
    if (ids.empty()) {
        std::vector<MoAttribute> all;
        if (!mo.find(object_class_oid)) {
            Asn1Value cls;
            cls.encode_oid(TAG_OID, mo.cls());
            all.push_back({object_class_oid, cls});
        }
        const std::vector<MoAttribute> shown_attrs = shown(mo.attributes());
        all.insert(all.end(), shown_attrs.begin(), shown_attrs.end());
        r.attrs = attribute_list(all);
        return r;
    }
    std::vector<Asn1Value> found, statuses;
    bool missing = false;
    for (const auto &idv : ids) {
        Oid id;
        const Asn1Value *value = nullptr;
        // Declared outside the branch that fills it, because `value` may point to it until the
        // attribute has been encoded below.
        Asn1Value cls;
        bool denied = false;
        if (decode_id(idv, id)) {
            denied = withheld(id);
            value = denied ? nullptr : mo.find(id);
            if (!value && id == object_class_oid) {
                cls.encode_oid(TAG_OID, mo.cls());
                value = &cls;
            }
        }
        // Each identifier leaves a status, found or not, since one miss turns the reply into a
        // list error that must still carry the values found. Of three identifiers with one
        // unknown, the error holds two entries tagged [1] with values and one tagged [0] with the
        // error status and the identifier. An identifier that cannot be decoded counts as unknown.
        if (value) {
            Asn1Value a = attribute_value(id, *value);
            found.push_back(a);
            Asn1Value s = a;
            s.retag(TAG_CONT(1));
            statuses.push_back(s);
        } else {
            missing = true;
            Asn1Value e;
            e.start_construct(TAG_CONT(0));
            e.add_component(enumerated(denied ? status_access_denied : status_no_such_attribute));
            e.add_component(idv);
            statuses.push_back(e);
        }
    }
    if (missing) {
        CmisReply err = make_error_reply(ERR_GET_LIST, request, {}, set_of(statuses));
        err.err_params[0] = oc_value(mo.cls());
        err.err_params[1] = mo.oi();
        err.oc = err.err_params[0];
        err.oi = err.err_params[1];
        return err;
    }
    r.attrs = set_of(found);
    return r;
}

// Applies the listed modifications to one object. With `dry` it goes through the same steps and
// returns the same kind of success or error, but stores nothing and sends no event.
CmisReply MoTree::set_one(const CmisRequest &request, ManagedObject &mo, bool dry) {
    std::vector<Asn1Value> items;
    if (!component_list(request.arg1, items)) {
        CmisReply err = make_error_reply(ERR_INVALID_ARGUMENT_VALUE, request, request.arg1);
        err.err_params[0] = oc_value(mo.cls());
        return err;
    }
    const MoClassInfo *info = class_info(mo.cls());
    Oid naming;
    Asn1Value naming_value;
    naming_attribute(mo, naming, naming_value);
    // The modifications work on a copy, which is what lets a dry run leave the object alone. Later
    // items see the effect of earlier ones, since they look attributes up in this copy. The
    // pointer `find` returns is void once an attribute is appended.
    std::vector<MoAttribute> attrs = mo.attributes();
    auto find = [&](const Oid &id) -> Asn1Value * {
        for (auto &a : attrs) {
            if (a.id == id) {
                return &a.value;
            }
        }
        return nullptr;
    };
    std::vector<Asn1Value> statuses, changed_list, changes;
    bool failed = false;
    for (const auto &item : items) {
        std::vector<Asn1Value> parts;
        int op = MOD_REPLACE;
        std::size_t at = 0;
        Oid id;
        Asn1Value value;
        // An item is an optional operator tagged [2], an identifier and an optional value. With an
        // operator the identifier is at place 1, without one at place 0 and the operation is a
        // replacement.
        bool readable = component_list(item, parts) && !parts.empty();
        if (readable && parts[0].tag() == TAG_CONT(2) && !parts[0].constructed()) {
            std::int32_t n = 0;
            readable = parts[0].decode_int(n);
            op = n;
            at = 1;
        }
        readable = readable && at < parts.size() && decode_id(parts[at], id);
        if (readable && at + 1 < parts.size()) {
            value = parts[at + 1];
        }
        std::int32_t status = 0;
        Asn1Value *current = readable ? find(id) : nullptr;
        // Copied before the value is overwritten, for the comparison and the event below; empty
        // means the attribute was not there.
        Asn1Value old = current ? *current : Asn1Value();
        if (!readable || op < MOD_REPLACE || op > MOD_DEFAULT) {
            status = status_invalid_operation;
        } else if (id == naming || id == object_class_oid) {
            // The name and the class of an object are fixed at its creation.
            status = status_invalid_operation;
        } else if (info && !info->attributes.empty() && !contains(info->attributes, id)) {
            // A class whose attribute list is empty puts no limit on identifiers, and neither does
            // a class without information.
            status = status_no_such_attribute;
        } else if (op == MOD_REPLACE) {
            if (value.empty()) {
                status = status_invalid_value;
            } else if (current) {
                *current = value;
            } else {
                attrs.push_back({id, value});
            }
        } else if (op == MOD_DEFAULT) {
            const Asn1Value *def = nullptr;
            if (info) {
                for (const auto &d : info->defaults) {
                    if (d.id == id) {
                        def = &d.value;
                    }
                }
            }
            if (!def) {
                status = status_invalid_operation;
            } else if (current) {
                *current = *def;
            } else {
                attrs.push_back({id, *def});
            }
        } else {
            // Adding and removing members of a set-valued attribute.
            std::vector<Asn1Value> members, given;
            if (current && (current->tag() != TAG_SET || !component_list(*current, members))) {
                status = status_invalid_operation;
            } else if (!component_list(value, given)) {
                status = status_invalid_value;
            } else if (!current && op == MOD_REMOVE) {
                status = status_no_such_attribute;
            } else {
                for (const auto &g : given) {
                    auto it = std::find_if(members.begin(), members.end(),
                                           [&](const auto &m) { return attr_value_equal(m, g); });
                    if (op == MOD_ADD && it == members.end()) {
                        members.push_back(g);
                    } else if (op == MOD_REMOVE && it != members.end()) {
                        members.erase(it);
                    }
                }
                if (current) {
                    *current = set_of(members);
                } else {
                    attrs.push_back({id, set_of(members)});
                }
            }
        }
        if (status != 0) {
            failed = true;
            Asn1Value e, opv;
            e.start_construct(TAG_CONT(0));
            e.add_component(enumerated(status));
            opv.encode_int(TAG_CONT(2), op);
            e.add_component(opv);
            // When the identifier could not be read, the item is sent back whole in its place.
            e.add_component(readable ? attribute_id_value(id) : item);
            if (!value.empty()) {
                e.add_component(value);
            }
            statuses.push_back(e);
            continue;
        }
        // Looked up again, because appending an attribute may have moved the list and left
        // `current` dangling. A status of 0 means the attribute is present, so the result is not
        // null.
        Asn1Value now = *find(id);
        Asn1Value a = attribute_value(id, now);
        changed_list.push_back(a);
        Asn1Value s = a;
        s.retag(TAG_CONT(1));
        statuses.push_back(s);
        // Setting an attribute to the value it had is confirmed in the reply but is no change for
        // the event. Withheld attributes stay out of the event too. A new attribute has no old
        // value, so its change carries just the [2] part.
        if (!(old == now) && !withheld(id)) {
            Asn1Value change;
            change.start_construct(TAG_SEQ);
            change.add_component(attribute_id_value(id));
            if (!old.empty()) {
                change.add_component(explicit_tagged(1, old));
            }
            change.add_component(explicit_tagged(2, now));
            changes.push_back(change);
        }
    }
    if (failed && dry) {
        // The rehearsal's caller looks only at the reply's type, so the statuses are left out.
        return make_error_reply(ERR_SET_LIST, request);
    }
    if (!dry) {
        // The items that succeeded are stored even when others failed; the error below then tells
        // which was which. The event follows the store, so its handlers read the new values.
        mo.attrs_ = std::move(attrs);
        ++ManagedObject::changes_;
        if (!changes.empty()) {
            emit(attribute_value_change_oid, mo, sequence_of_one(set_of(changes)));
        }
    }
    if (failed) {
        CmisReply err = make_error_reply(ERR_SET_LIST, request, {}, set_of(statuses));
        err.err_params[0] = oc_value(mo.cls());
        err.err_params[1] = mo.oi();
        err.oc = err.err_params[0];
        err.oi = err.err_params[1];
        return err;
    }
    CmisReply r = object_reply(SET_RES, mo);
    r.attrs = set_of(changed_list);
    return r;
}

CmisReply MoTree::action_one(const CmisRequest &request, ManagedObject &mo) {
    Oid action;
    Asn1Value type_value;
    if (request.arg1.constructed() || !request.arg1.decode_oid(action) || action.empty()) {
        CmisReply err = make_error_reply(ERR_NO_SUCH_ACTION, request, {}, request.arg1);
        err.err_params[0] = oc_value(mo.cls());
        err.err_params[1] = mo.oi();
        return err;
    }
    type_value.encode_oid(TAG_CONT(2), action);
    // The object's own handler goes before those of its class; with neither, the action is
    // answered as unknown.
    const ActionHandler *handler = mo.on_action ? &mo.on_action : nullptr;
    for (const auto &[cls, h] : class_actions_) {
        if (!handler && cls == mo.cls()) {
            handler = &h;
        }
    }
    ActionOutcome outcome;
    if (handler) {
        // The object's class and name are read again for the reply, so a handler must not delete
        // the object it is called on.
        outcome = (*handler)(mo, action, request.arg2);
    } else {
        outcome.type = ERR_NO_SUCH_ACTION;
        outcome.second = type_value;
    }
    if (outcome.type != ACTION_RES) {
        CmisReply err = make_error_reply(outcome.type, request, outcome.reply, outcome.second);
        // Some errors may carry fewer than two parameters, so the class and name are filled in
        // only where there is room.
        if (err.err_params.size() >= 2) {
            err.err_params[0] = oc_value(mo.cls());
            err.err_params[1] = mo.oi();
        }
        err.oc = oc_value(mo.cls());
        err.oi = mo.oi();
        return err;
    }
    CmisReply r = object_reply(ACTION_RES, mo);
    r.action_type = type_value;
    r.action_reply = outcome.reply;
    return r;
}

CmisReply MoTree::delete_one(const CmisRequest &request, ManagedObject &mo, bool dry) {
    // erase takes the subordinates without asking, so one object that may not be deleted anywhere
    // below refuses the whole deletion.
    std::function<bool(const ManagedObject &)> removable = [&](const ManagedObject &m) {
        if (!m.deletable) {
            return false;
        }
        for (const auto &c : m.children()) {
            if (!removable(*c)) {
                return false;
            }
        }
        return true;
    };
    if (!removable(mo)) {
        CmisReply err = make_error_reply(ERR_PROCESSING_FAILURE, request);
        err.err_params[0] = oc_value(mo.cls());
        err.err_params[1] = mo.oi();
        err.oc = err.err_params[0];
        err.oi = err.err_params[1];
        return err;
    }
    // Made before erase, which destroys `mo`.
    CmisReply r = object_reply(DELETE_RES, mo);
    if (!dry) {
        erase(&mo);
    }
    return r;
}

// Checks the class, the name and then the attributes, and attaches the object only after all of
// them pass, so a refused create leaves the tree as it was.
std::vector<CmisReply> MoTree::perform_create(const CmisRequest &request) {
    Oid cls;
    if (!decode_id(request.oc, cls) || cls == any_class_oid) {
        return {make_error_reply(ERR_NO_SUCH_OBJECT_CLASS, request)};
    }
    const MoClassInfo *info = class_info(cls);
    // With a class lookup installed an unknown class is refused; without one any class but the
    // wildcard is accepted and its attributes are not checked.
    if (class_info_ && !info) {
        return {make_error_reply(ERR_NO_SUCH_OBJECT_CLASS, request)};
    }
    std::vector<Asn1Value> rdns;
    if (!dn_rdns(request.oi, rdns) || rdns.empty()) {
        return {make_error_reply(ERR_INVALID_OBJECT_INSTANCE, request, request.oi)};
    }
    if (find_rdns(rdns)) {
        return {make_error_reply(ERR_DUPLICATE_INSTANCE, request)};
    }
    ManagedObject *superior = find_rdns(rdns, rdns.size() - 1);
    if (!superior) {
        return {make_error_reply(ERR_NO_SUCH_OBJECT_INSTANCE, request)};
    }
    if (info && !info->creatable) {
        return {make_error_reply(ERR_ACCESS_DENIED, request)};
    }
    std::vector<MoAttribute> attrs;
    // Tells whether an attribute already has a value, which sets the order of precedence: the
    // request, then the reference object, then the class defaults. If the request gives A and the
    // reference object A and B, the new object takes A from the request and B from the reference.
    // An identifier repeated in the request keeps its first value.
    auto given = [&](const Oid &id) {
        return std::any_of(attrs.begin(), attrs.end(), [&](const auto &a) { return a.id == id; });
    };
    std::vector<Asn1Value> items;
    if (!request.arg1.empty() && !component_list(request.arg1, items)) {
        return {make_error_reply(ERR_INVALID_ATTRIBUTE_VALUE, request, request.arg1)};
    }
    for (const auto &item : items) {
        std::vector<Asn1Value> parts;
        Oid id;
        if (!component_list(item, parts) || parts.size() != 2 || !decode_id(parts[0], id)) {
            return {make_error_reply(ERR_INVALID_ATTRIBUTE_VALUE, request, item)};
        }
        if (info && !info->attributes.empty() && !contains(info->attributes, id)) {
            return {make_error_reply(ERR_NO_SUCH_ATTRIBUTE, request, attribute_id_value(id))};
        }
        if (!given(id)) {
            attrs.push_back({id, std::move(parts[1])});
        }
    }
    if (!request.ref_oi.empty()) {
        ManagedObject *ref = find(request.ref_oi);
        if (!ref) {
            return {make_error_reply(ERR_NO_SUCH_REFERENCE_OBJECT, request)};
        }
        Oid ref_naming;
        Asn1Value ignored;
        naming_attribute(*ref, ref_naming, ignored);
        for (const auto &a : ref->attributes()) {
            // The reference object's naming attribute belongs to its own name and is not copied.
            if (!(a.id == ref_naming) && !given(a.id)) {
                attrs.push_back(a);
            }
        }
    }
    if (info) {
        for (const auto &d : info->defaults) {
            if (!given(d.id)) {
                attrs.push_back(d);
            }
        }
    }
    // The name was read, checked new and its superior found above.
    ManagedObject *mo = attach(cls, std::move(rdns), superior, std::move(attrs));
    if (!mo) {
        return {make_error_reply(ERR_PROCESSING_FAILURE, request)};
    }
    // The reply lists every attribute and the creation event those not withheld: one list
    // serves both unless an attribute is withheld or the event's handlers change the object.
    Asn1Value listed = attribute_list(mo->attributes());
    // Taken after the object is attached and listed, so that it moves only for changes made by the
    // event's handlers. The counter covers all objects: a change to another one merely has the
    // list built again.
    const std::uint64_t seen = ManagedObject::changes();
    if (std::any_of(mo->attributes().begin(), mo->attributes().end(),
                    [this](const MoAttribute &a) { return withheld(a.id); })) {
        // report_creation makes a list of its own without the withheld attributes, while the reply
        // still uses the full one.
        report_creation(*mo);
    } else {
        emit(object_creation_oid, *mo, sequence_of_one(listed));
    }
    std::vector<CmisReply> out(1, object_reply(CREATE_RES, *mo));
    out[0].attrs =
        ManagedObject::changes() == seen ? std::move(listed) : attribute_list(mo->attributes());
    return out;
}

} // namespace mis
