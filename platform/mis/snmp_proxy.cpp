/*
 * Serves CMIS requests on objects that live on an SNMP device behind a proxy agent in the tree.
 * take() resolves the object's name against the tree and the MIB classes, then turns the request
 * into SNMP requests of the engine; their answers come back later as CMIS replies. An Entity
 * describes how a class maps to a scalar group, a table or a row and is kept for reuse; a Target
 * is one request's object and holds the addresses for reading and writing. Requests that take()
 * refuses belong to the tree. add_groups() then extends the tree's scoped answers with the groups
 * a proxy supports.
 */
#include "mis/snmp_proxy.h"

#include "meta/meta_repository.h"
#include "vqa/asn1_module.h"
#include "vqa/dn_text.h"

#include <algorithm>
#include <cctype>
#include <sstream>

namespace mis {

const Oid snmp_proxy_agent_class{"1.3.6.1.4.1.32473.2.2.2.9.2.4.1"};
const Oid internet_class_class{"1.3.6.1.4.1.32473.2.2.2.9.3.1"};
const Oid internet_class_id{"1.3.6.1.4.1.32473.2.2.2.9.7.1"};
const Oid internet_class_value{"1.3.6.1.4.1.32473.2.2.2.9.2.4.1.0"};

namespace {

// Attributes of the proxy agent object. resolve() reads these when a request comes, so a change of
// one takes effect with the next request.
const Oid proxy_get_community{"1.3.6.1.4.1.32473.2.2.2.9.7.3"};
const Oid proxy_set_community{"1.3.6.1.4.1.32473.2.2.2.9.7.4"};
const Oid proxy_transport{"1.3.6.1.4.1.32473.2.2.2.9.7.5"};
const Oid proxy_protocol{"1.3.6.1.4.1.32473.2.2.2.9.7.7"};
const Oid proxy_timeout{"1.3.6.1.4.1.32473.2.2.2.9.7.9"};
const Oid proxy_retries{"1.3.6.1.4.1.32473.2.2.2.9.7.10"};
const Oid proxy_supported_mibs{"1.3.6.1.4.1.32473.2.2.2.9.7.6"};
// The error identifier of a processing failure the device caused; its information is a text.
const Oid snmp_failure_id{"1.3.6.1.4.1.32473.2.2.2.9.11.1"};

// Walks stop here: a table this long is a fault of the device, not a table.
constexpr std::size_t max_rows = 100000;
// Rows asked for in one GETBULK. A column of 100 rows takes four answers if the device returns all
// 32 names each time: three full ones and a fourth whose first 4 names are rows and whose fifth
// leaves the column.
constexpr int bulk_repetitions = 32;

// How a member of a row's index is laid out in the instance arcs: an integer is one arc, a string
// its length and then its bytes, an address its four bytes without a length, an object identifier
// its number of arcs and then the arcs.
enum IndexKind { INDEX_INT, INDEX_STRING, INDEX_IP, INDEX_OID };

// The devices' error statuses the replies tell apart.
enum SnmpStatus : long {
    // The numbers are those of the SNMP protocol. Net-SNMP defines macros of the same names, so
    // its headers cannot be included ahead of this enum.
    SNMP_ERR_NOSUCHNAME = 2,
    SNMP_ERR_BADVALUE = 3,
    SNMP_ERR_READONLY = 4,
    SNMP_ERR_NOACCESS = 6,
    SNMP_ERR_WRONGTYPE = 7,
    SNMP_ERR_WRONGLENGTH = 8,
    SNMP_ERR_WRONGENCODING = 9,
    SNMP_ERR_WRONGVALUE = 10,
    SNMP_ERR_NOCREATION = 11,
    SNMP_ERR_INCONSISTENTVALUE = 12,
    SNMP_ERR_AUTHORIZATIONERROR = 16,
    SNMP_ERR_NOTWRITABLE = 17,
    SNMP_ERR_INCONSISTENTNAME = 18,
};

// Takes a relative name of exactly one attribute and value apart; one with several is refused. The
// outputs are to be used only when the result is true.
bool rdn_parts(const Asn1Value &rdn, Oid &attr, Asn1Value &value) {
    std::vector<Asn1Value> avas, parts;
    if (!component_list(rdn, avas) || avas.size() != 1 || !component_list(avas[0], parts) ||
        parts.size() != 2 || !decode_id(parts[0], attr)) {
        return false;
    }
    value = parts[1];
    return true;
}

// The counterpart of rdn_parts(): a SET that holds one SEQUENCE of identifier and value.
Asn1Value make_rdn(const Oid &attr, const Asn1Value &value) {
    Asn1Value id;
    id.encode_oid(TAG_OID, attr);
    return constructed_value(TAG_SET, {constructed_value(TAG_SEQ, {id, value})});
}

Asn1Value text_value(const std::string &text) {
    Asn1Value v;
    v.encode_string(TAG_GRAPHSTR, text);
    return v;
}

Asn1Value attribute_set(const std::vector<Asn1Value> &attrs) {
    Asn1Value set;
    set.start_construct(TAG_SET);
    for (const auto &a : attrs) {
        set.add_component(a);
    }
    return set;
}

// Makes an instance name of a column: base 1.3.6.1.2.1.1.3 and suffix {0} give 1.3.6.1.2.1.1.3.0.
Oid with_suffix(const Oid &base, const std::vector<std::uint32_t> &suffix) {
    auto arcs = base.arcs();
    arcs.insert(arcs.end(), suffix.begin(), suffix.end());
    return Oid(arcs);
}

// Picks the n-th word behind the first occurrence of key. From "CREATEDELETEVALUE 4 6", n = 1
// gives "4" and n = 2 gives "6". Without the key the result is empty.
std::string words_after(const std::string &text, const std::string &key, int n) {
    std::size_t at = text.find(key);
    if (at == std::string::npos) {
        return {};
    }
    std::istringstream in(text.substr(at + key.size()));
    std::string word;
    for (int i = 0; i < n && in >> word; ++i) {
    }
    return word;
}

} // namespace

// What the MIB says about one class, worked out once by entity(). Exactly one of entry,
// table_parent and scalar is set when it is finished, and that decides how names are read and
// which operations apply.
struct SnmpProxy::Entity {
    const meta::ClassDef *cls = nullptr;
    Oid naming;
    bool entry = false;        // a table row, named by its index
    bool table_parent = false; // a table, whose subordinates are rows
    bool scalar = false;       // a scalar group
    // For a table, the entity of its rows. It is owned by the same map as this one, so the pointer
    // needs no release.
    const Entity *rows = nullptr;
    struct Column {
        Oid id;
        bool writable = false;
    };
    // In the order of the class's attributes. Positions matter: get() refers to columns by index
    // and walk() lists a table by the first.
    std::vector<Column> columns;
    std::vector<IndexKind> index;
    // Empty when the MIB text names no status column; create() and remove() then refuse.
    Oid row_status;
    std::int32_t create_value = 4; // createAndGo
    std::int32_t delete_value = 6; // destroy

    const Column *column(const Oid &id) const {
        for (const auto &c : columns) {
            if (c.id == id) {
                return &c;
            }
        }
        return nullptr;
    }

    // The instance arcs of a row's naming value; false when it does not fit the index.
    bool encode_index(const Asn1Value &value, std::vector<std::uint32_t> &out) const {
        std::vector<Asn1Value> members;
        // The value must have as many members as the index, or later arcs would be read as the
        // wrong member.
        if (!component_list(value, members) || members.size() != index.size()) {
            return false;
        }
        for (std::size_t i = 0; i < members.size(); ++i) {
            if (index[i] == INDEX_INT) {
                std::int32_t n = 0;
                // Arcs are unsigned, so a negative index has no instance name.
                if (!members[i].decode_int(n) || n < 0) {
                    return false;
                }
                out.push_back(static_cast<std::uint32_t>(n));
            } else if (index[i] == INDEX_OID) {
                Oid o;
                if (!members[i].decode_oid(o)) {
                    return false;
                }
                auto arcs = o.arcs();
                // The count goes first, so that decode_index() can tell where this member ends:
                // 1.3.6 becomes 3.1.3.6.
                out.push_back(static_cast<std::uint32_t>(arcs.size()));
                out.insert(out.end(), arcs.begin(), arcs.end());
            } else {
                DataUnit bytes;
                // An address is exactly four bytes. The upper bound fits SNMP, whose names have at
                // most 128 arcs altogether.
                if (members[i].constructed() || !members[i].decode_octets(bytes) ||
                    (index[i] == INDEX_IP && bytes.length() != 4) || bytes.length() > 128) {
                    return false;
                }
                if (index[i] == INDEX_STRING) {
                    // A string carries its length and an address does not: "ab" becomes 2.97.98.
                    // Arcs already appended stay in out when a later member fails, so a caller
                    // must drop them on false.
                    out.push_back(static_cast<std::uint32_t>(bytes.length()));
                }
                out.insert(out.end(), bytes.data(), bytes.data() + bytes.length());
            }
        }
        return true;
    }

    // The naming value of a row from its instance arcs; empty when they do not read.
    Asn1Value decode_index(const std::vector<std::uint32_t> &arcs) const {
        std::size_t at = 0;
        Asn1Value seq;
        seq.start_construct(TAG_SEQ);
        for (IndexKind kind : index) {
            Asn1Value member;
            if (kind == INDEX_INT) {
                // An arc can be as large as 4294967295, but the naming value is a signed 32-bit
                // integer.
                if (at >= arcs.size() || arcs[at] > 0x7FFFFFFF) {
                    return {};
                }
                member.encode_int(TAG_INT, static_cast<std::int32_t>(arcs[at++]));
            } else {
                std::size_t n = 4;
                if (kind != INDEX_IP) {
                    if (at >= arcs.size()) {
                        return {};
                    }
                    n = arcs[at++];
                }
                // Written as a subtraction because n comes from the device and at + n could wrap;
                // at is not beyond the end here.
                if (n > arcs.size() - at) {
                    return {};
                }
                if (kind == INDEX_OID) {
                    member.encode_oid(TAG_OID,
                                      Oid(std::vector<std::uint32_t>(arcs.begin() + at,
                                                                     arcs.begin() + at + n)));
                } else {
                    std::vector<std::uint8_t> bytes;
                    for (std::size_t i = 0; i < n; ++i) {
                        // Each arc of a string stands for one byte, so a larger one means the name
                        // does not follow this index.
                        if (arcs[at + i] > 255) {
                            return {};
                        }
                        bytes.push_back(static_cast<std::uint8_t>(arcs[at + i]));
                    }
                    member.encode_octets(kind == INDEX_IP ? TAG_APPL(0) : TAG_OCTSTR,
                                         DataUnit(bytes));
                }
                at += n;
            }
            seq.add_component(member);
        }
        // Arcs left over mean that the name has a different shape, and the row is given up rather
        // than named by a part of its index.
        return at == arcs.size() ? seq : Asn1Value();
    }
};

// One request's object. It is shared with the engine's continuations, which outlive the call that
// made it. A target whose rdns are empty after resolve() has not been resolved.
struct SnmpProxy::Target {
    SnmpTarget read;
    SnmpTarget write;
    std::vector<Asn1Value> rdns;
    const Entity *entity = nullptr;
    std::vector<std::uint32_t> suffix; // the instance arcs: 0 for a scalar group, the index
    Asn1Value naming_value;

    Asn1Value oi() const { return dn_from_rdns(rdns); }
    // The device's name for a column of this object: the column's identifier followed by the
    // instance arcs.
    Oid instance(const Oid &column) const { return with_suffix(column, suffix); }
};

SnmpProxy::SnmpProxy(MoTree &tree, const meta::MetaRepository &meta) : tree_(tree), meta_(meta) {}
SnmpProxy::~SnmpProxy() = default;

void SnmpProxy::build() {
    // The write community lets its holder change the device: no reader gets it back.
    tree_.withhold(proxy_set_community);
    Asn1Value value;
    // The object goes directly below the local system, and it is added only if the tree does not
    // hold it yet.
    value.encode_oid(TAG_OID, internet_class_value);
    const std::vector<Asn1Value> rdns{dn_local_system_rdn(), make_rdn(internet_class_id, value)};
    if (!tree_.find_rdns(rdns)) {
        if (ManagedObject *mo = tree_.add(internet_class_class, dn_from_rdns(rdns))) {
            // Keeps a manager from deleting it.
            mo->deletable = false;
        }
    }
}

// Works out the mapping of a class on first use and returns the stored one afterwards. The result
// stays owned by entities_ and keeps its address, so targets and other entities may point to it.
const SnmpProxy::Entity *SnmpProxy::entity(const meta::ClassDef &cls) {
    auto found = entities_.find(&cls);
    if (found != entities_.end()) {
        return found->second.get();
    }
    auto e = std::make_unique<Entity>();
    Entity *raw = e.get();
    // Stored before it is filled in: the search for rows below calls entity() again, and bindings
    // that lead back to this class then find the entry instead of recursing without end.
    entities_.emplace(&cls, std::move(e));
    raw->cls = &cls;
    // The first binding that names the class through an attribute settles the naming. A SEQUENCE
    // as that attribute's type marks a table row, with one index member per component.
    for (const auto *b : meta_.bindings_with_subordinate(cls)) {
        if (b->naming_attribute) {
            raw->naming = b->naming_attribute->oid;
            auto &modules = Asn1ModuleSet::instance();
            Asn1TypePtr t = modules.strip(modules.find_type(b->naming_attribute->syntax.module,
                                                            b->naming_attribute->syntax.type));
            if (t && t->kind == KIND_SEQUENCE) {
                raw->entry = true;
                for (const auto &c : t->components) {
                    Asn1TypePtr r = modules.resolve(c.type);
                    Asn1TypePtr s = modules.strip(c.type);
                    // The string layout is the fallback for component types that none of the tests
                    // below recognises.
                    IndexKind k = INDEX_STRING;
                    // The tag has to be looked at before the stripped type: without its tag an
                    // address would pass for an ordinary string and get a length arc.
                    if (r && r->kind == KIND_TAGGED && r->tag == TAG_APPL(0)) {
                        k = INDEX_IP;
                    } else if (s && (s->kind == KIND_INTEGER || s->kind == KIND_ENUMERATED)) {
                        k = INDEX_INT;
                    } else if (s && s->kind == KIND_OID) {
                        k = INDEX_OID;
                    }
                    raw->index.push_back(k);
                }
            }
            break;
        }
    }
    for (const auto &a : cls.attributes) {
        // Columns are the attributes whose identifiers lie strictly below the class's own. Others,
        // such as the object class or the naming attribute, are not asked of the device.
        if (a.attribute && !a.attribute->oid.empty() && a.attribute->oid != cls.oid &&
            cls.oid.is_prefix_of(a.attribute->oid)) {
            bool writable = std::find(a.properties.begin(), a.properties.end(),
                                      meta::PROP_REPLACE) != a.properties.end();
            // Writable here means that the class allows a replace; the device can still refuse it.
            raw->columns.push_back({a.attribute->oid, writable});
        }
    }
    if (!raw->entry) {
        for (const auto *b : meta_.bindings_with_superior(cls)) {
            // A class bound below itself is skipped. If any class named below this one is a row,
            // this one is its table.
            if (b->subordinate && b->subordinate != &cls) {
                const Entity *sub = entity(*b->subordinate);
                if (sub->entry) {
                    raw->table_parent = true;
                    raw->rows = sub;
                }
            }
        }
        // Reached when the class is not a row: without rows below it is a group of single objects.
        raw->scalar = !raw->table_parent;
    }
    // The markers may stand in the class's text or in that of a mandatory package, so all of it is
    // searched as one.
    std::string behaviour = cls.behaviour;
    for (const auto *p : cls.mandatory_packages) {
        behaviour += "\n" + p->behaviour;
    }
    if (raw->entry) {
        std::string status = words_after(behaviour, "CREATEDELETEATT", 1);
        if (!status.empty()) {
            for (const auto &a : cls.attributes) {
                // The text gives the status column by label. If no attribute of the class carries
                // it, row_status stays empty and rows can be neither created nor deleted.
                if (a.attribute && a.attribute->label == status) {
                    raw->row_status = a.attribute->oid;
                }
            }
            std::string create = words_after(behaviour, "CREATEDELETEVALUE", 1);
            std::string destroy = words_after(behaviour, "CREATEDELETEVALUE", 2);
            // A word that does not start with a digit is not a number, and the default from the
            // struct stays.
            if (!create.empty() && std::isdigit(static_cast<unsigned char>(create[0]))) {
                raw->create_value = std::atoi(create.c_str());
            }
            if (!destroy.empty() && std::isdigit(static_cast<unsigned char>(destroy[0]))) {
                raw->delete_value = std::atoi(destroy.c_str());
            }
        }
    }
    return raw;
}

// Three outcomes: false means that the name is not below a proxy agent and the tree should answer;
// true with target.rdns empty means that error is the answer; true with them filled means that
// target is ready.
bool SnmpProxy::resolve(const CmisRequest &request, Target &target, CmisReply &error) {
    std::vector<Asn1Value> rdns;
    if (!dn_rdns(request.oi, rdns) || rdns.size() < 2) {
        return false;
    }
    // The nearest superior the tree holds must be a proxy agent, and the object itself not
    // held by the tree.
    std::size_t held = rdns.size();
    ManagedObject *proxy = nullptr;
    // Tries ever shorter prefixes, so the longest one in the tree is found. With four relative
    // names and the proxy agent at the second, lengths 4 and 3 miss, 2 hits, and two names are
    // left to resolve.
    while (held > 1) {
        std::vector<Asn1Value> prefix(rdns.begin(), rdns.begin() + static_cast<long>(held));
        if ((proxy = tree_.find_rdns(prefix))) {
            break;
        }
        --held;
    }
    // If held still equals the full length, the tree holds the object itself and answers for it.
    if (!proxy || held == rdns.size() || proxy->cls() != snmp_proxy_agent_class) {
        return false;
    }
    // Prepared now, because from here on the name is the proxy's business and each early return
    // below reports it as not existing.
    error = make_error_reply(ERR_NO_SUCH_OBJECT_INSTANCE, request);
    const meta::ClassDef *superior = meta_.find_class(snmp_proxy_agent_class);
    if (!superior) {
        return true;
    }
    // Follows the name bindings down from the proxy agent's class, one relative name at a time.
    // The naming attribute picks the class, and that class is the superior for the next name.
    for (std::size_t i = held; i < rdns.size(); ++i) {
        Oid attr;
        Asn1Value value;
        if (!rdn_parts(rdns[i], attr, value)) {
            return true;
        }
        const meta::ClassDef *next = nullptr;
        for (const auto *b : meta_.bindings_with_superior(*superior)) {
            if (b->naming_attribute && b->naming_attribute->oid == attr && b->subordinate) {
                next = b->subordinate;
                break;
            }
        }
        if (!next) {
            return true;
        }
        const Entity *e = entity(*next);
        target.entity = e;
        if (e->entry) {
            target.suffix.clear();
            // A row must be the last name, as nothing below a row is served.
            if (!e->encode_index(value, target.suffix) || i + 1 != rdns.size()) {
                return true;
            }
        } else if (value.tag() != TAG_NULL) {
            return true;
        } else {
            // Groups and tables are named by NULL, since there is one of each per device. SNMP
            // names the instance of a single object with a final 0.
            target.suffix = {0};
        }
        target.naming_value = value;
        superior = next;
    }
    // Set last, as take() reads filled rdns as success.
    target.rdns = rdns;

    // How the proxy agent reaches its device.
    auto text = [&](const Oid &id, const std::string &fallback) {
        // A missing attribute and one that does not decode as text both give the fallback.
        std::string s;
        const Asn1Value *v = proxy->find(id);
        return v && v->decode_string(s) ? s : fallback;
    };
    auto number = [&](const Oid &id, std::int32_t fallback) {
        std::int32_t n = fallback;
        const Asn1Value *v = proxy->find(id);
        if (v && !v->decode_int(n)) {
            n = fallback;
        }
        return n;
    };
    std::string address = text(proxy_transport, "127.0.0.1:161");
    if (address.rfind("udp:", 0) != 0 && address.rfind("tcp:", 0) != 0) {
        // "host:161" becomes "udp:host:161"; an address that already names its transport is kept
        // as it is.
        address = "udp:" + address;
    }
    target.read.peer = address;
    // Protocol 0 is version 1; any other number, and a missing attribute, means 2c.
    target.read.v1 = number(proxy_protocol, 1) == 0;
    // The bounds keep odd settings from hurting: no time-out under 10 ms, and at the most 11 tries
    // of 60 s each, so a silent device ends a request after about 11 minutes.
    target.read.timeout_ms = std::clamp<std::int32_t>(number(proxy_timeout, 2000), 10, 60000);
    target.read.retries = std::clamp<std::int32_t>(number(proxy_retries, 1), 0, 10);
    // Copied once the shared settings are complete; from here the two targets differ in the
    // community alone.
    target.write = target.read;
    target.read.community = text(proxy_get_community, "vintor");
    target.write.community = text(proxy_set_community, "quorble");
    return true;
}

// True means that the request has been taken and reply is or will be called, perhaps after this
// function has returned. False means that reply has not been touched and the caller must serve the
// request otherwise.
bool SnmpProxy::take(const CmisRequest &request, Reply reply) {
    auto target = std::make_shared<Target>();
    CmisReply error;
    if (!resolve(request, *target, error)) {
        return false;
    }
    // Empty rdns are resolve()'s sign that the name lies below a proxy agent but fits no object
    // there.
    if (target->rdns.empty()) {
        reply({error});
        return true;
    }
    // A class named in the request must be the object's, or one derived from it that adds no
    // SNMP object (the same group as another MIB document names it).
    Oid cls;
    const meta::ClassDef *named = nullptr;
    if (!request.oc.empty() && decode_id(request.oc, cls) && cls != any_class_oid &&
        cls != target->entity->cls->oid &&
        !((named = meta_.find_class(cls)) && named->derives_from(*target->entity->cls) &&
          named->attributes.size() == target->entity->cls->attributes.size())) {
        // A CREATE gets a different error because there is no instance yet that the class could
        // conflict with.
        reply({make_error_reply(request.type == CREATE ? ERR_NO_SUCH_OBJECT_CLASS
                                                       : ERR_CLASS_INSTANCE_CONFLICT,
                                request)});
        return true;
    }
    switch (request.type) {
    case GET:
        // Only a scoped get of a table needs a walk. Other gets, also scoped ones, concern a
        // single object, as groups and rows have nothing below them.
        if (target->entity->table_parent && request.linked_mode()) {
            walk(request, target, std::move(reply));
        } else {
            get(request, target, std::move(reply));
        }
        break;
    case SET:
        set(request, target, std::move(reply));
        break;
    case CREATE:
        create(request, target, std::move(reply));
        break;
    case DELETE:
        remove(request, target, std::move(reply));
        break;
    case ACTION:
        reply({make_error_reply(ERR_NO_SUCH_ACTION, request, request.arg1)});
        break;
    default:
        reply({make_error_reply(ERR_MISTYPED_OPERATION, request)});
        break;
    }
    return true;
}

namespace {

// The reply to a request the device did not answer as asked.
CmisReply device_failure(const CmisRequest &request, const SnmpTarget &to,
                         const SnmpResult &result) {
    // The text shows the manager the device's address and the cause. The community stays out of
    // it.
    std::string why;
    if (result.timed_out) {
        why = "SNMP request to " + to.peer + " timed out";
    } else if (!result.failure.empty()) {
        why = "SNMP request to " + to.peer + " failed: " + result.failure;
    } else {
        why = "the SNMP agent at " + to.peer + " answered " +
              snmp_error_status_text(result.error_status);
    }
    Asn1Value id;
    id.encode_oid(TAG_OID, snmp_failure_id);
    // A processing failure carries an identifier and information of its choosing, here the text
    // above.
    CmisReply r = make_error_reply(ERR_PROCESSING_FAILURE, request,
                                   constructed_value(TAG_SEQ, {id, text_value(why)}));
    return r;
}

// The reply to a SET the device refused, by its error status.
CmisReply set_failure(const CmisRequest &request, const SnmpTarget &to, const SnmpResult &result,
                      const std::vector<Asn1Value> &attrs) {
    // The error status means something only if the device has answered; a time-out or a failed
    // send goes to device_failure().
    if (!result.timed_out && result.failure.empty()) {
        const std::size_t at = static_cast<std::size_t>(result.error_index);
        // The index counts from 1, so 2 picks attrs[1]. With 0, or a number past the end, the
        // error goes out with an empty value instead of reading outside the vector.
        const Asn1Value about = at >= 1 && at <= attrs.size() ? attrs[at - 1] : Asn1Value();
        switch (result.error_status) {
        // Version 1 has few statuses and answers noSuchName for an object that cannot be written,
        // so it stands with the newer refusals of access.
        case SNMP_ERR_NOSUCHNAME:
        case SNMP_ERR_READONLY:
        case SNMP_ERR_NOACCESS:
        case SNMP_ERR_NOTWRITABLE:
        case SNMP_ERR_NOCREATION:
        case SNMP_ERR_AUTHORIZATIONERROR:
            return make_error_reply(ERR_ACCESS_DENIED, request);
        // The statuses that blame the value, again from both versions.
        case SNMP_ERR_BADVALUE:
        case SNMP_ERR_WRONGTYPE:
        case SNMP_ERR_WRONGLENGTH:
        case SNMP_ERR_WRONGENCODING:
        case SNMP_ERR_WRONGVALUE:
        case SNMP_ERR_INCONSISTENTVALUE:
        case SNMP_ERR_INCONSISTENTNAME:
            return make_error_reply(ERR_INVALID_ATTRIBUTE_VALUE, request, about);
        default:
            break;
        }
    }
    return device_failure(request, to, result);
}

// The common shape of a successful reply; the caller chooses type, class and attributes and adds
// the linked mark where it is needed.
CmisReply object_reply(int type, const SnmpProxy::Target &t, const meta::ClassDef &cls,
                       const Asn1Value &attrs) {
    CmisReply r;
    r.type = type;
    r.oc = oc_value(cls.oid);
    r.oi = t.oi();
    r.attrs = attrs;
    return r;
}

} // namespace

void SnmpProxy::get(const CmisRequest &request, std::shared_ptr<Target> target, Reply reply) {
    const Entity &e = *target->entity;
    // The attributes the manager asked for; an empty list means all of them.
    std::vector<Oid> wanted;
    for (const auto &idv : component_list(request.arg1)) {
        Oid id;
        if (decode_id(idv, id)) {
            wanted.push_back(id);
        }
    }
    // Holds its own copy of the list, since it is used again when the device has answered.
    auto wants = [wanted](const Oid &id) {
        return wanted.empty() || std::find(wanted.begin(), wanted.end(), id) != wanted.end();
    };
    // The class comes first, as in a get of the MIS's own objects, also when all are asked for.
    std::vector<Asn1Value> head;
    if (wants(object_class_oid)) {
        Asn1Value cls;
        cls.encode_oid(TAG_OID, e.cls->oid);
        head.push_back(attribute_value(object_class_oid, cls));
    }
    if (wants(e.naming)) {
        head.push_back(attribute_value(e.naming, target->naming_value));
    }
    const bool linked = request.linked_mode();
    // In linked mode each object goes out marked as linked, and an empty reply without the mark
    // tells the manager that the answer is complete.
    auto finish = [linked](std::vector<CmisReply> replies, int type) {
        if (linked) {
            for (auto &r : replies) {
                r.linked = true;
            }
            CmisReply last;
            last.type = type;
            replies.push_back(last);
        }
        return replies;
    };
    if (e.columns.empty()) {
        // A table object: nothing of it lives on the device.
        reply(finish({object_reply(GET_RES, *target, *e.cls, attribute_set(head))}, GET_RES));
        return;
    }
    // Every column is asked for: a row exists while one of them answers. A version-1 device
    // refuses the whole request for one missing object; that one is dropped and the rest asked
    // again.
    auto asked = std::make_shared<std::vector<std::size_t>>();
    // Positions into e.columns, in the order of the variables sent. Answers are matched through
    // this list, so it must shrink together with the request.
    for (std::size_t i = 0; i < e.columns.size(); ++i) {
        asked->push_back(i);
    }
    auto ask = std::make_shared<std::function<void()>>();
    // The function reaches itself through a weak pointer, because a strong one inside its own
    // closure would keep it alive for good. The continuation of a request under way holds the
    // strong one.
    std::weak_ptr<std::function<void()>> weak = ask;
    *ask = [this, request, target, head, wants, reply, finish, asked, weak]() {
        // Succeeds because whoever calls this function holds a strong pointer; passed on to the
        // continuation, it keeps the function alive until the answer is in.
        auto self = weak.lock();
        const Entity &e = *target->entity;
        std::vector<SnmpVar> vars;
        for (std::size_t i : *asked) {
            vars.push_back({target->instance(e.columns[i].id), {}});
        }
        engine_.request(
            target->read, SnmpOp::GET, vars,
            [request, target, head, wants, reply, finish, asked, self](SnmpResult &&result) {
                const Entity &e = *target->entity;
                if (!result.ok()) {
                    const auto at = static_cast<std::size_t>(result.error_index);
                    if (!result.timed_out && result.failure.empty() &&
                        result.error_status == SNMP_ERR_NOSUCHNAME) {
                        // Drops the column the device has complained about and asks again. With
                        // columns 0 to 4 and error index 3, asked becomes 0, 1, 3, 4. Each round
                        // removes one, so this ends; if the last one fails too, the object does
                        // not exist.
                        if (at >= 1 && at <= asked->size() && asked->size() > 1) {
                            asked->erase(asked->begin() + static_cast<long>(at - 1));
                            (*self)();
                            return;
                        }
                        reply({make_error_reply(ERR_NO_SUCH_OBJECT_INSTANCE, request)});
                    } else {
                        reply({device_failure(request, target->read, result)});
                    }
                    return;
                }
                std::vector<Asn1Value> attrs = head;
                bool any = false;
                // Bounded by both lists, so an answer with more or fewer variables than were asked
                // for is not read past its end.
                for (std::size_t i = 0; i < result.vars.size() && i < asked->size(); ++i) {
                    if (result.vars[i].exception != SnmpVar::NONE) {
                        continue;
                    }
                    // Set before the test for wanted columns: a row exists if any column answers,
                    // even one the manager did not ask for.
                    any = true;
                    const Oid &id = e.columns[(*asked)[i]].id;
                    if (wants(id)) {
                        attrs.push_back(attribute_value(id, result.vars[i].value));
                    }
                }
                if (!any) {
                    // No column of the row answers: the row is gone (or never was).
                    reply({make_error_reply(ERR_NO_SUCH_OBJECT_INSTANCE, request)});
                    return;
                }
                reply(finish({object_reply(GET_RES, *target, *e.cls, attribute_set(attrs))},
                             GET_RES));
            });
    };
    (*ask)();
}

// Answers a scoped get on a table. The table itself is level 0 and its rows are level 1. The rows
// come from a chain of GETBULK requests along the first column, each started by the continuation
// of the one before, and go out as linked replies. The chain ends with the column, a failure or
// the row limit.
void SnmpProxy::walk(const CmisRequest &request, std::shared_ptr<Target> target, Reply reply) {
    const Entity &table = *target->entity;
    const Entity *rows = table.rows;
    const int kind = request.scope_kind, level = request.scope_level;
    // A base-to-level scope includes the table at any level, while an nth-level one does so only
    // at 0.
    const bool with_base = kind == SCOPE_SUBTREE || (kind == SCOPE_NTH_LEVEL && level == 0) ||
                           kind == SCOPE_BASE_TO_LEVEL;
    // With level 0 a base-to-level scope ends at the table; the subtree scope ignores the level.
    const bool with_rows = kind == SCOPE_SUBTREE || (kind == SCOPE_NTH_LEVEL && level == 1) ||
                           ((kind == SCOPE_BASE_TO_LEVEL || kind == SCOPE_FIRST_TO_LEVEL) &&
                            level >= 1);
    // Replies not sent yet, shared by all parts of the walk. The table's own reply waits here and
    // leaves with the first rows or with the end.
    auto replies = std::make_shared<std::vector<CmisReply>>();
    if (with_base) {
        CmisReply base = object_reply(
            GET_RES, *target, *table.cls,
            attribute_set({attribute_value(table.naming, target->naming_value)}));
        base.linked = true;
        replies->push_back(base);
    }
    // Rows go out as each part of the walk arrives, so that a long walk keeps the manager's
    // wait alive; the empty final reply closes them.
    auto flush = [replies, reply]() {
        if (!replies->empty()) {
            reply(std::move(*replies));
            // A moved-from vector has no certain content; the clear makes it usable for the next
            // part.
            replies->clear();
        }
    };
    // Ends a walk that went well: what is left goes out together with the empty, unlinked reply
    // that closes it.
    auto close = [replies, reply]() {
        CmisReply last;
        last.type = GET_RES;
        replies->push_back(last);
        reply(std::move(*replies));
        replies->clear();
    };
    // Without rows to list the device is not asked at all.
    if (!with_rows || !rows || rows->columns.empty()) {
        close();
        return;
    }
    // The first column lists every row; its values come with the rows.
    const Oid column = rows->columns.front().id;
    // Each answer holds the walk until it has asked for the next part.
    auto step = std::make_shared<std::function<void(const Oid &)>>();
    std::weak_ptr<std::function<void(const Oid &)>> weak = step;
    // Rows over the whole walk, not just this part, as the limit applies to the table.
    auto count = std::make_shared<std::size_t>(0);
    *step = [this, request, target, replies, close, flush, reply, rows, column, weak,
             count](const Oid &from) {
        auto self = weak.lock();
        // GETBULK returns names after the one given, so starting at the bare column yields its
        // first row, and starting at a part's last name yields the row behind it.
        engine_.request(
            target->read, SnmpOp::GETBULK, {{from, {}}},
            [request, target, replies, close, flush, reply, rows, column, self, count,
             from](SnmpResult &&result) {
                // A version-1 device ends a walk with noSuchName.
                const bool v1_end = target->read.v1 && !result.timed_out &&
                                    result.failure.empty() &&
                                    result.error_status == SNMP_ERR_NOSUCHNAME;
                // Not an error here: the name asked for was the last one the device has.
                if (v1_end) {
                    close();
                    return;
                }
                if (!result.ok()) {
                    // Rows already read are of use to the manager, so they go out ahead of the
                    // failure.
                    flush();
                    CmisReply failed = device_failure(request, target->read, result);
                    // The failure carries the class and name as requested, because it concerns the
                    // scoped request and not a single row.
                    failed.oc = request.oc;
                    failed.oi = request.oi;
                    reply({failed});
                    return;
                }
                // The rows of this part, the first vars of the answer: the names in the column,
                // each after the one before (each name's arcs read once, for the order and for
                // the index).
                bool more = !result.vars.empty();
                std::vector<std::vector<std::uint32_t>> names;
                std::vector<std::uint32_t> last_arcs = from.arcs();
                for (const auto &v : result.vars) {
                    // The first name outside the column is the table's end, since SNMP orders
                    // names column by column: behind the last row of column 1 comes column 2. A
                    // name equal to the column has no index and cannot be a row.
                    if (v.exception != SnmpVar::NONE || !column.is_prefix_of(v.name) ||
                        v.name == column) {
                        more = false;
                        break;
                    }
                    std::vector<std::uint32_t> arcs = v.name.arcs();
                    // Strictly rising names guarantee progress. A device that repeats a name would
                    // otherwise keep the walk going for ever.
                    if (!std::lexicographical_compare(last_arcs.begin(), last_arcs.end(),
                                                      arcs.begin(), arcs.end())) {
                        more = false; // not after the last name: the device loops
                        break;
                    }
                    last_arcs = arcs;
                    names.push_back(std::move(arcs));
                }
                // The next part is asked for before this part's rows are built and sent, so that
                // the device works on it meanwhile (its answer is taken on a later pass), unless
                // this part may reach the limit of rows.
                bool asked = false;
                // While more is true every variable was accepted, so names is not empty and its
                // last element is the answer's last. If 99968 rows are counted and 32 arrive, the
                // sum of 100000 is not below the limit, and the next request waits until the rows
                // are counted.
                if (more && *count + names.size() < max_rows) {
                    (*self)(result.vars[names.size() - 1].name);
                    asked = true;
                }
                bool capped = false;
                std::vector<std::pair<Asn1Value, const SnmpVar *>> found; // index, value
                const auto column_arcs = static_cast<long>(column.num_arcs());
                for (std::size_t i = 0; i < names.size(); ++i) {
                    // Reached with a row in hand and the count full, so a table of exactly 100000
                    // rows still passes and the next row cuts it.
                    if (*count >= max_rows) {
                        capped = true;
                        break;
                    }
                    // What follows the column's arcs in the name is the row's index.
                    std::vector<std::uint32_t> suffix(names[i].begin() + column_arcs,
                                                      names[i].end());
                    Asn1Value index = rows->decode_index(suffix);
                    if (index.empty()) {
                        // A row whose index does not fit the MIB is left out and not counted, but
                        // the walk goes on behind it.
                        continue;
                    }
                    // Points into result, which lives until this continuation returns.
                    found.emplace_back(std::move(index), &result.vars[i]);
                    ++*count;
                }
                // For a part that came near the limit but did not pass it, the request held back
                // above is made now.
                if (more && !capped && !asked) {
                    (*self)(result.vars[names.size() - 1].name);
                }
                // What every row's reply shares is encoded once a part: the class, the table's
                // name that each row's relative name follows, the two attribute identifiers.
                const Asn1Value row_class = oc_value(rows->cls->oid);
                const Asn1Value table_name = target->oi();
                Asn1Value naming_oid;
                naming_oid.encode_oid(TAG_OID, rows->naming);
                const Asn1Value naming_id = attribute_id_value(rows->naming);
                const Asn1Value column_id = attribute_id_value(column);
                for (const auto &[index, v] : found) {
                    CmisReply r;
                    r.type = GET_RES;
                    r.oc = row_class;
                    r.oi = table_name;
                    // The copy of the table's name gets the row's relative name as its last
                    // component, which is the form resolve() reads back.
                    r.oi.add_component(constructed_value(
                        TAG_SET, {constructed_value(TAG_SEQ, {naming_oid, index})}));
                    // A row's reply holds its naming attribute and the first column; the other
                    // columns take a get of the row.
                    r.attrs = attribute_set({constructed_value(TAG_SEQ, {naming_id, index}),
                                             constructed_value(TAG_SEQ, {column_id, v->value})});
                    r.linked = true;
                    replies->push_back(std::move(r));
                }
                // A cut table ends with a failure and not with the closing reply, so the manager
                // does not take the rows for all there are.
                if (capped) {
                    flush();
                    SnmpResult cut;
                    cut.failure = "the table has more than " + std::to_string(max_rows) + " rows";
                    CmisReply failed = device_failure(request, target->read, cut);
                    failed.oc = request.oc;
                    failed.oi = request.oi;
                    reply({failed});
                } else if (more) {
                    // The engine runs continuations from the event loop only, so these rows leave
                    // before the answer to the next part is handled, although it was asked for
                    // earlier.
                    flush();
                } else {
                    close();
                }
            },
            bulk_repetitions);
    };
    (*step)(column);
}

// Adds the groups and tables right below a proxy agent to the tree's answer to a scoped get. They
// are derived from the MIB documents the agent lists; the device is not asked, so an added object
// need not exist on it.
void SnmpProxy::add_groups(const CmisRequest &request, std::vector<CmisReply> &replies) const {
    const int kind = request.scope_kind, level = request.scope_level;
    // The added objects are at level 1, so a scope that leaves that level out gets none.
    const bool first_level = kind == SCOPE_SUBTREE || (kind == SCOPE_NTH_LEVEL && level == 1) ||
                             ((kind == SCOPE_BASE_TO_LEVEL || kind == SCOPE_FIRST_TO_LEVEL) &&
                              level >= 1);
    // Only the tree's whole answer (linked replies closed by the empty final one) is added to.
    if (request.type != GET || !first_level || replies.empty() || replies.back().linked ||
        replies.back().type != GET_RES || !replies.back().oi.empty()) {
        return;
    }
    const ManagedObject *proxy = tree_.find(request.oi);
    const meta::ClassDef *proxy_class = meta_.find_class(snmp_proxy_agent_class);
    if (!proxy || proxy->cls() != snmp_proxy_agent_class || !proxy_class) {
        return;
    }
    const Asn1Value *mibs = proxy->find(proxy_supported_mibs);
    if (!mibs) {
        return;
    }
    std::vector<Asn1Value> base;
    if (!dn_rdns(proxy->oi(), base)) {
        return;
    }
    std::vector<Oid> named; // one object per naming attribute, whichever document names it
    std::vector<CmisReply> groups;
    for (const auto &item : component_list(*mibs)) {
        std::string name;
        const meta::Document *doc = item.decode_string(name) ? meta_.find_document(name) : nullptr;
        if (!doc) {
            // A listed document that the repository does not know is skipped, and the others still
            // count.
            continue;
        }
        for (const auto &b : doc->name_bindings) {
            // A binding counts if its superior is the proxy agent's class or one that class
            // derives from.
            if (!b->subordinate || !b->naming_attribute || !b->superior ||
                !proxy_class->derives_from(*b->superior)) {
                continue;
            }
            const Oid &naming = b->naming_attribute->oid;
            if (std::find(named.begin(), named.end(), naming) != named.end()) {
                continue;
            }
            named.push_back(naming);
            Asn1Value null_value;
            null_value.encode_null();
            std::vector<Asn1Value> rdns = base;
            // NULL is the naming value that resolve() demands of a group or table, so the manager
            // can use this name in its next request.
            rdns.push_back(make_rdn(naming, null_value));
            CmisReply r;
            r.type = GET_RES;
            r.linked = true;
            r.oc = oc_value(b->subordinate->oid);
            r.oi = dn_from_rdns(rdns);
            Asn1Value cls;
            cls.encode_oid(TAG_OID, b->subordinate->oid);
            r.attrs = attribute_set(
                {attribute_value(object_class_oid, cls), attribute_value(naming, null_value)});
            groups.push_back(std::move(r));
        }
    }
    // Put in ahead of the last element, because the empty unlinked reply has to stay at the end.
    replies.insert(replies.end() - 1, std::make_move_iterator(groups.begin()),
                   std::make_move_iterator(groups.end()));
}

// Checks every item before sending and then puts them all in one SET, so a bad item means that
// nothing reaches the device.
void SnmpProxy::set(const CmisRequest &request, std::shared_ptr<Target> target, Reply reply) {
    const Entity &e = *target->entity;
    std::vector<Asn1Value> items;
    if (!component_list(request.arg1, items) || e.columns.empty()) {
        reply({make_error_reply(ERR_INVALID_ARGUMENT_VALUE, request, request.arg1)});
        return;
    }
    std::vector<SnmpVar> vars;
    std::vector<Asn1Value> attrs;
    for (const auto &item : items) {
        std::vector<Asn1Value> parts;
        // An item is either identifier and value, or has the operator with context tag 2 in front.
        // Without an operator it is a replace; with one, the identifier moves to position 1.
        std::int32_t op = MOD_REPLACE;
        std::size_t at = 0;
        if (component_list(item, parts) && !parts.empty() && parts[0].tag() == TAG_CONT(2)) {
            parts[0].decode_int(op);
            at = 1;
        }
        Oid id;
        if (at >= parts.size() || !decode_id(parts[at], id)) {
            reply({make_error_reply(ERR_INVALID_ARGUMENT_VALUE, request, request.arg1)});
            return;
        }
        const Entity::Column *c = e.column(id);
        if (!c) {
            reply({make_error_reply(ERR_NO_SUCH_ATTRIBUTE, request, attribute_id_value(id))});
            return;
        }
        // Only replace has a counterpart in SNMP, so adding, removing and setting to default are
        // refused, as is an item without a value.
        if (!c->writable || op != MOD_REPLACE || at + 1 >= parts.size()) {
            reply({make_error_reply(ERR_ACCESS_DENIED, request)});
            return;
        }
        vars.push_back({target->instance(id), parts[at + 1]});
        // Grows in step with vars, so the device's error index picks the attribute it complained
        // about in set_failure().
        attrs.push_back(attribute_value(id, parts[at + 1]));
    }
    // Goes to the write target, whose community allows changes.
    engine_.request(target->write, SnmpOp::SET, vars,
                    [request, target, attrs, reply](SnmpResult &&result) {
                        if (!result.ok()) {
                            reply({set_failure(request, target->write, result, attrs)});
                            return;
                        }
                        // The reply repeats the values that were sent; they are not read back from
                        // the device.
                        reply({object_reply(SET_RES, *target, *target->entity->cls,
                                            attribute_set(attrs))});
                    });
}

// Creates a row by setting its columns and its row status in one SET. It works just for rows whose
// MIB text names a status column.
void SnmpProxy::create(const CmisRequest &request, std::shared_ptr<Target> target, Reply reply) {
    const Entity &e = *target->entity;
    if (!e.entry || e.row_status.empty()) {
        reply({make_error_reply(ERR_ACCESS_DENIED, request)});
        return;
    }
    std::vector<SnmpVar> vars;
    // The naming attribute opens the reply's list but is not sent as a variable, because the
    // instance arcs already carry the index.
    std::vector<Asn1Value> attrs{attribute_value(e.naming, target->naming_value)};
    bool has_status = false;
    for (const auto &a : component_list(request.arg1)) {
        std::vector<Asn1Value> parts;
        Oid id;
        if (!component_list(a, parts) || parts.size() != 2 || !decode_id(parts[0], id)) {
            reply({make_error_reply(ERR_INVALID_ARGUMENT_VALUE, request, request.arg1)});
            return;
        }
        if (id == e.naming) {
            // The row's name is already in the request, so a naming attribute in the list may
            // repeat it but not contradict it.
            if (!dn_value_equal(parts[1], target->naming_value)) {
                reply({make_error_reply(ERR_INVALID_ATTRIBUTE_VALUE, request, a)});
                return;
            }
            continue;
        }
        if (!e.column(id)) {
            reply({make_error_reply(ERR_NO_SUCH_ATTRIBUTE, request, attribute_id_value(id))});
            return;
        }
        // A manager may give the row status itself, for instance to create a row that is not yet
        // active; its value is then used in place of the default.
        has_status = has_status || id == e.row_status;
        vars.push_back({target->instance(id), parts[1]});
        attrs.push_back(a);
    }
    if (!has_status) {
        Asn1Value go;
        go.encode_int(TAG_INT, e.create_value);
        // Put behind the manager's columns when the status was not among them.
        vars.push_back({target->instance(e.row_status), go});
        attrs.push_back(attribute_value(e.row_status, go));
    }
    const std::size_t status_at = [&] {
        for (std::size_t i = 0; i < vars.size(); ++i) {
            if (vars[i].name == target->instance(e.row_status)) {
                // Counted from 1 like the device's error index, so the two compare directly: two
                // columns and an appended status give 3.
                return i + 1;
            }
        }
        return std::size_t{0};
    }();
    engine_.request(
        target->write, SnmpOp::SET, vars,
        [request, target, attrs, reply, status_at](SnmpResult &&result) {
            // A row that exists refuses its creation at the row status.
            if (!result.timed_out && result.failure.empty() &&
                result.error_status == SNMP_ERR_INCONSISTENTVALUE &&
                static_cast<std::size_t>(result.error_index) == status_at) {
                // An inconsistent value at any other position is about that column and falls
                // through to set_failure().
                reply({make_error_reply(ERR_DUPLICATE_INSTANCE, request)});
                return;
            }
            if (!result.ok()) {
                reply({set_failure(request, target->write, result, attrs)});
                return;
            }
            reply({object_reply(CREATE_RES, *target, *target->entity->cls, attribute_set(attrs))});
        });
}

// Deletes a row by setting its status column to the delete value. The device removes the row, and
// no other column is sent.
void SnmpProxy::remove(const CmisRequest &request, std::shared_ptr<Target> target, Reply reply) {
    const Entity &e = *target->entity;
    if (!e.entry || e.row_status.empty()) {
        reply({make_error_reply(ERR_ACCESS_DENIED, request)});
        return;
    }
    Asn1Value destroy;
    destroy.encode_int(TAG_INT, e.delete_value);
    // The only attribute sent, kept for the error reply in case the device refuses the value.
    std::vector<Asn1Value> attrs{attribute_value(e.row_status, destroy)};
    engine_.request(target->write, SnmpOp::SET, {{target->instance(e.row_status), destroy}},
                    [request, target, attrs, reply](SnmpResult &&result) {
                        if (!result.ok()) {
                            reply({set_failure(request, target->write, result, attrs)});
                            return;
                        }
                        // The reply names the deleted row and carries no attributes.
                        reply({object_reply(DELETE_RES, *target, *target->entity->cls,
                                            Asn1Value())});
                    });
}

} // namespace mis
