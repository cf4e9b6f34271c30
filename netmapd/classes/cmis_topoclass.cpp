// The shared frame of the topology classes: class state, get, set, filter callbacks, refusal.
#include "cmis_topoclass.h"

#include "pending_request.h"
#include "reply_bytes.h"
#include "topo_server_globals.h"
#include "model/topo_exception.h"
#include "model/topo_transaction.h"
#include "toolkit/mitmdrsubr.h"
#include "toolkit/mpa_utils.h"
#include "vqa/arrays.h"
#include "vqa/asn1_type.h"
#include "vqa/except.h"

#include <map>
#include <memory>

namespace {

// reset_values() fills the value slots of these two attributes from the class's own identifiers,
// so they can be answered although no getter reads them from an object.
const Oid kObjectClass("2.9.3.2.7.65");
const Oid kNameBinding("2.9.3.2.7.63");

// The length is passed because encoded identifier octets may include a zero byte; building from a
// plain C string would cut the key there and let two identifiers share one entry.
std::string key_of(const Oid& oid) {
    const DataUnit& o = oid.octets();
    return std::string(reinterpret_cast<const char*>(o.data()), o.length());
}

} // namespace

TopoClassInfo::TopoClassInfo(const char* class_oid, const char* name_binding_oid,
                             const AttrTableEntry* table, const char* source_unit)
    : class_oid(class_oid), name_binding_oid(name_binding_oid), table(table),
      source_unit(source_unit) {}

void TopoClassInfo::initialize() {
    if (initialized)
        return;
    // Set before the metadata is asked, so a failure raises ResourceLimX once; later calls return
    // at once and the class goes on with no records.
    initialized = true;
    OidArray attrs;
    if (!MdrSubr::get_all_attrs(class_oid, attrs)) {
        raise_except<ResourceLimX>();
        return; // no attributes until the process ends
    }
    num_of_attrs = static_cast<std::int16_t>(attrs.size());
    for (std::size_t i = 0; i < attrs.size(); ++i) {
        auto record = std::make_unique<TopoAttrReposit>(attrs[i], class_oid);
        // The map holds plain pointers owned by `records`. They stay valid while the vector grows,
        // because each record is a separate allocation that does not move.
        by_oid_[key_of(attrs[i])] = record.get();
        records.push_back(std::move(record));
    }
    object_class_ = find(kObjectClass);
    name_binding_ = find(kNameBinding);
    // A table entry whose attribute the metadata does not list for the class is passed over. An
    // attribute may appear twice with different bits, as the node's ".7.64" does with 28 and 29:
    // both bits then lead to the same record.
    for (const AttrTableEntry* e = table; e->attr_oid; ++e) {
        TopoAttrReposit* record = find(Oid(e->attr_oid));
        if (!record)
            continue;
        // Bit 0 marks an attribute without a change bit; several entries carry it, so it is kept
        // out of the index and find_by_bit(0) gives null.
        if (e->change_bit != 0)
            by_bit_[e->change_bit] = record;
        record->getter = e->getter;
        record->setter = e->setter;
    }
}

// The slots belong to the class, not to one wrapper: prepare() calls this for each new wrapper, so
// values left by an earlier request do not leak into the next, and a value still needed must be
// copied out before another wrapper of the class is built.
void TopoClassInfo::reset_values() {
    for (auto& r : records)
        r->value.clear();
    if (object_class_)
        object_class_->value.encode_oid(TAG_CONT(0), class_oid);
    if (name_binding_)
        name_binding_->value.encode_oid(TAG_OID, name_binding_oid);
}

TopoAttrReposit* TopoClassInfo::find(const Oid& attribute) {
    auto it = by_oid_.find(key_of(attribute));
    return it == by_oid_.end() ? nullptr : it->second;
}

TopoAttrReposit* TopoClassInfo::find_by_bit(std::int32_t change_bit) {
    auto it = by_bit_.find(change_bit);
    return it == by_bit_.end() ? nullptr : it->second;
}

// Before initialize() has run the index is empty, so the answer is the null value. Otherwise the
// reference is to the live slot, which the next reset_values() rewrites.
const Asn1Value& TopoClassInfo::object_class_value() {
    TopoAttrReposit* oc = initialized ? object_class_ : find(kObjectClass);
    return oc ? oc->value : TopoServerGlobals::null_asn;
}

namespace topo_class {

namespace {

bool base_object(const CMISTopologyContainer* wrapper) { return !wrapper->request->scoped(); }

// The getter's result is dropped on purpose: one attribute that cannot be read does not stop the
// others. get() looks for a pending exception once the whole reply is built.
void read_value(CMISTopologyContainer* wrapper, TopoAttrReposit* record, Asn1Value& value) {
    if (record->getter)
        (void)record->getter(wrapper, value);
    else
        value = record->value;
}

Message* new_reply(CMISTopologyContainer* wrapper, MessType type, TopoClassInfo& info) {
    Message* reply = Message::new_message(type);
    if (!reply)
        return nullptr;
    reply->set_oc(info.object_class_value());
    reply->set_oi(wrapper->object_instance);
    reply->set_attr_list(wrapper->reply_attributes);
    return reply;
}

} // namespace

// Sends straight to the request's source without going through `response` or sub_req_done(), so a
// caller returns true afterwards: the request is answered. A failure to send is only logged.
void error_reply(CMISTopologyContainer* wrapper, MessType type, const Asn1Value& first) {
    wrapper->abort_trans();
    // A processing failure with no error of its own carries the reason the server logged.
    const Asn1Value reason =
        type == PROCESSING_FAILURE_ERR && first.empty() ? take_topo_failure_reason() : first;
    if (!send_resp_to_source(TopoServerGlobals::sap, type, wrapper->request->orig_msg, reason,
                             TopoServerGlobals::null_asn))
        topo_error.print(40, "Unable to send response due to lack of memory\n");
}

// An empty `attr_list` is an absent one and means all attributes, whereas a present list with zero
// components asks for none. With a filter the object is still needed, since the filter is tested
// against its values.
bool reads_nothing(const CMISTopologyContainer* wrapper, const Asn1Value& attr_list) {
    return !attr_list.empty() && attr_list.num_comps() == 0 &&
           wrapper->request->get_filter().empty();
}

int test_filter(CMISTopologyContainer* wrapper) {
    if (wrapper->request->get_filter().empty())
        return 1;
    if (!wrapper->start_filter())
        return -1;
    if (wrapper->filter_result == FILTER_TRUE)
        return 1;
    if (base_object(wrapper)) {
        // An unscoped request has just this one object, so its source must be told. In a scoped
        // request the object is merely left out: it is finished with a null response.
        error_reply(wrapper, 15, TopoServerGlobals::null_asn);
    } else {
        wrapper->response = nullptr;
        wrapper->request->sub_req_done(wrapper);
    }
    return 0;
}

bool get(CMISTopologyContainer* wrapper, TopoClassInfo& info, const Asn1Value& attr_list,
         bool (*make_oi)(CMISTopologyContainer*)) {
    ExceptionFrame frame;
    const int selected = test_filter(wrapper);
    // Maps the three results to the caller's answer: 0 (already answered) returns true, -1
    // (failed) returns false, and only 1 goes on.
    if (selected <= 0)
        return selected == 0;
    OidArray ids;
    Asn1ValueArray values;
    // The identifiers' part of the reply's list, encoded once for the list asked for.
    AttrListBytes* list_bytes = nullptr;
    if (!attr_list.empty()) {
        // The last list read, with its records: a scoped get asks each object for the same list.
        static struct {
            const TopoClassInfo* info = nullptr;
            DataUnit list;
            OidArray ids;
            std::vector<TopoAttrReposit*> records;
            std::unique_ptr<AttrListBytes> bytes;
        } last;
        // The cache holds one list for all classes, so both the class and the encoded bytes must
        // match. `info` is cleared before the parse and set again last: if parsing fails or an
        // identifier is unknown, the half-replaced entry cannot match the next request.
        if (last.info != &info || !(last.list == attr_list.encoding())) {
            last.info = nullptr;
            if (!parse_get_attr_list(attr_list, ids, values))
                return false;
            std::vector<TopoAttrReposit*> records;
            for (std::size_t i = 0; i < ids.size(); ++i) {
                records.push_back(info.find(ids[i]));
                if (!records.back()) {
                    // Closed first so that the exception is raised outside this function's frame
                    // and stays pending for the caller.
                    frame.close();
                    return raise_except<ProcessFailX>();
                }
            }
            last.ids = ids;
            last.records = std::move(records);
            last.list = attr_list.encoding();
            last.bytes = std::make_unique<AttrListBytes>(ids);
            last.info = &info;
        } else {
            ids = last.ids;
            // A hit skips the parse, so the array is given its size here, before values[i] is
            // filled below.
            values.resize(ids.size());
        }
        list_bytes = last.bytes.get();
        for (std::size_t i = 0; i < ids.size(); ++i)
            read_value(wrapper, last.records[i], values[i]);
    } else {
        // Every attribute of the class, in the order of its records.
        static std::map<const TopoClassInfo*, std::unique_ptr<AttrListBytes>> every;
        for (auto& r : info.records) {
            Asn1Value v;
            read_value(wrapper, r.get(), v);
            ids.append(r->attr_oid);
            values.append(v);
        }
        // One encoding per class is enough, because the records and their order do not change
        // after initialize().
        auto& bytes = every[&info];
        if (!bytes)
            bytes = std::make_unique<AttrListBytes>(ids);
        list_bytes = bytes.get();
    }
    // The same bytes the general encoder gives, written in one buffer.
    if (!(list_bytes && list_bytes->make(values, wrapper->reply_attributes)) &&
        !make_attr_resp_list(ids, values, wrapper->reply_attributes))
        return false;
    // Must run before new_reply(), which takes the instance from the wrapper.
    if (make_oi && !make_oi(wrapper))
        return false;
    wrapper->response = new_reply(wrapper, GET_RES, info);
    if (!wrapper->response)
        return false;
    // Taken before sub_req_done(), so that only what reading and encoding raised counts. The reply
    // is handed over even then, and the failure shows only in the result.
    const bool encoding_failed = except_pending();
    wrapper->request->sub_req_done(wrapper);
    return !encoding_failed;
}

// Unknown attributes and operators not permitted are collected while the loop goes on; a refused
// value ends it at once. Both end in error_reply(), whose abort drops what earlier setters
// changed. With three modifications of which the second is unknown, the first and third are
// applied, then dropped, and the reply lists the second with status 5.
bool set(CMISTopologyContainer* wrapper, TopoClassInfo& info, const Asn1Value& modifications,
         bool (*make_oi)(CMISTopologyContainer*)) {
    const int selected = test_filter(wrapper);
    if (selected <= 0)
        return selected == 0;
    OidArray ids;
    Asn1ValueArray values;
    I32Array operators;
    if (!parse_mod_attr_list(modifications, ids, values, operators))
        return false;
    Asn1Value set_info;
    if (!wrapper->reply_attributes.start_construct(TAG_CONT(6)))
        return false;
    // Indexed by the operator, so the order must stay 0 replace, 1 add, 2 remove, 3 default:
    // operator 1 on a record without TOPO_OP_ADD_VALUES gives status 24. The range test below
    // keeps the index inside the table.
    static constexpr std::uint32_t op_bits[] = {TOPO_OP_REPLACE, TOPO_OP_ADD_VALUES,
                                                TOPO_OP_REMOVE_VALUES, TOPO_OP_SET_TO_DEFAULT};
    for (std::size_t k = 0; k < ids.size(); ++k) {
        TopoAttrReposit* record = info.find(ids[k]);
        const std::int32_t op = operators[k];
        long status = 0;
        if (!record)
            status = 5;
        else if (op >= 0 && op <= 3 && !(record->property_flags & op_bits[op]))
            status = 24;
        if (status) {
            if (!make_set_info_status(status, ids[k], values[k], set_info, op))
                return false;
            continue;
        }
        if (!record->setter)
            continue;
        if (!record->setter(wrapper, values[k], static_cast<unsigned long>(op))) {
            // A setter that raised leaves the answer to the request engine. One that only returned
            // false is answered here, with the reason recorded first because error_reply() picks
            // it up.
            if (except_pending())
                return false;
            topo_failure_reason("the value is refused");
            error_reply(wrapper, PROCESSING_FAILURE_ERR, TopoServerGlobals::null_asn);
            return true;
        }
        Asn1Value ava;
        if (!make_ava(ids[k], values[k], ava) || !wrapper->reply_attributes.add_component(ava))
            return false;
    }
    if (!set_info.empty()) {
        error_reply(wrapper, 22, set_info);
        return true;
    }
    if (make_oi && !make_oi(wrapper))
        return false;
    wrapper->response = new_reply(wrapper, SET_RES, info);
    if (!wrapper->response)
        return false;
    wrapper->request->sub_req_done(wrapper);
    return true;
}

char need_type(CMISTopologyContainer* wrapper, TopoClassInfo& info, const Asn1Value& id) {
    Oid oid;
    Asn1Type syntax;
    TopoAttrReposit* record = nullptr;
    if (id.tag() == TAG_CONT(0) && !id.constructed() && id.decode_oid(oid)) {
        // The metadata lookup takes the identifier under the plain OID tag; a copy is retagged
        // because provide_type() is still given `id` as it came.
        Asn1Value copy(id);
        if (copy.retag(TAG_OID))
            syntax = Asn1Type::lookup_type("attributeValue", "attributeId", copy);
        record = info.find(oid);
    }
    if (!record || !syntax)
        return wrapper->provide_type(id, Asn1Type(), 0, 0);
    return wrapper->provide_type(id, syntax, syntax.base_kind() == 9, record->matching_rules);
}

// An identifier that is malformed or not in the class is answered with an empty value, so the
// filter still gets a reply to its question.
char need_value(CMISTopologyContainer* wrapper, TopoClassInfo& info, const Asn1Value& id) {
    Oid oid;
    Asn1Value value;
    if (id.tag() == TAG_CONT(0) && !id.constructed() && id.decode_oid(oid))
        if (TopoAttrReposit* record = info.find(oid))
            read_value(wrapper, record, value);
    return wrapper->provide_value(id, value);
}

bool refuse(CMISTopologyContainer* wrapper) {
    wrapper->response = Message::new_message(NOT_SUPPORTED_ERR);
    if (!wrapper->response)
        return raise_except<ResourceLimX>();
    wrapper->request->sub_req_done(wrapper);
    return true;
}

bool make_db_child_oi(Asn1Value& oi, const Oid& db_id, const Oid& id, const Asn1Value& value) {
    Asn1Value host, null;
    oi.clear();
    // The names are added from the top down and each step runs only if the one before succeeded;
    // on false `oi` may hold part of a name and must not be used.
    return oi.start_construct(TAG_CONT(2)) &&
           host.encode_string(TAG_GRAPHSTR, TopoServerGlobals::mis_host) &&
           topo_add_rdn(oi, topo_oids::systemId, host) && null.encode_null() &&
           topo_add_rdn(oi, db_id, null) && topo_add_rdn(oi, id, value);
}

void prepare(CMISTopologyContainer* wrapper, TopoClassInfo& info) {
    info.initialize();
    if (except_pending())
        return;
    info.reset_values();
    if (wrapper->request && wrapper->request->orig_msg)
        wrapper->object_instance = wrapper->request->orig_msg->oi();
}

// The table is keyed by the callback alone. Entering one that is already there replaces its
// client, and the first destructor to run removes it, so two of these objects sharing a callback
// must not be nested.
CommitCallbacks::CommitCallbacks(std::initializer_list<TopoTransaction::ObjectCallback> callbacks,
                                 CMISTopologyContainer* client) {
    for (auto cb : callbacks) {
        if (!cb)
            continue;
        callbacks_.push_back(cb);
        TopoTransaction::_callbacks[cb] = client;
    }
}

CommitCallbacks::~CommitCallbacks() {
    for (auto cb : callbacks_)
        TopoTransaction::_callbacks.erase(cb);
}

} // namespace topo_class

namespace topo_class {

// Relies on slots freshly reset by prepare(). The instance name goes in first, then the list: an
// empty slot takes the listed value, an equal one passes, and a different one is a conflict. A
// name giving 7 and a list giving 8 for the naming attribute is answered with type 20. The same
// test covers objectClass and nameBinding, already filled by the reset, and an attribute listed
// twice.
bool fill_create_slots(CMISTopologyContainer* wrapper, TopoClassInfo& info,
                       const Asn1Value& attr_list, const Oid* naming_attr, bool& conflict) {
    conflict = false;
    const Asn1Value& instance = wrapper->request->orig_msg->oi();
    if (naming_attr && !instance.empty()) {
        Asn1Value rdn, next;
        Oid id;
        Asn1Value value;
        if (instance.num_comps() <= 0 || !instance.first_component(rdn))
            return raise_except<ResourceLimX>();
        next = rdn;
        // Steps to the last relative name, the one that names the new object; an empty component
        // marks the end, so `rdn` keeps the last one that had content.
        while (instance.next_component(next, next) && !next.empty())
            rdn = next;
        if (!decode_rdn(rdn, id, value))
            return raise_except<ResourceLimX>();
        if (TopoAttrReposit* record = info.find(*naming_attr))
            record->value = value;
    }
    OidArray ids;
    Asn1ValueArray values;
    if (!attr_list.empty() && !parse_cr_attr_list(attr_list, ids, values))
        return raise_except<ResourceLimX>();
    for (std::size_t i = 0; i < ids.size(); ++i) {
        TopoAttrReposit* record = info.find(ids[i]);
        if (!record)
            return raise_except<ProcessFailX>();
        if (record->value.empty()) {
            record->value = values[i];
        } else if (!(record->value == values[i])) {
            Asn1Value ava;
            if (!make_ava(ids[i], values[i], ava))
                return raise_except<ResourceLimX>();
            error_reply(wrapper, 20, ava);
            conflict = true;
            return true;
        }
    }
    return true;
}

// Only prepares the reply; the caller hands it over with sub_req_done(). `object_instance` must be
// final by now, as it is set into the message here.
bool store_reply(CMISTopologyContainer* wrapper, MessType type) {
    wrapper->response = Message::new_message(type);
    if (!wrapper->response)
        return raise_except<ResourceLimX>();
    wrapper->response->set_oc(wrapper->request->orig_msg->oc());
    wrapper->response->set_oi(wrapper->object_instance);
    return true;
}

bool check_superior(const Asn1Value& superior, const Oid& db_id) {
    if (superior.empty())
        return true;
    Asn1Value rdn, ava, value;
    Oid id;
    if (!superior.first_component(rdn))
        return raise_except<ResourceLimX>();
    // A name tagged TAG_CONT(2) starts with the system, as make_db_child_oi() builds it, so the
    // database is its second part; in other forms it is the first. A name that stops at the system
    // leaves `rdn` empty and is refused below.
    if (superior.tag() == TAG_CONT(2) && !superior.next_component(rdn, rdn))
        return raise_except<ResourceLimX>();
    if (rdn.empty() || !rdn.first_component(ava) || !break_up_ava(ava, id, value))
        return raise_except<ResourceLimX>();
    if (!(id == db_id))
        return raise_except<NoSuchX>();
    return true;
}

bool store_create_reply(CMISTopologyContainer* wrapper, TopoClassInfo& info, const OidArray& ids,
                        Asn1ValueArray& values, bool (*make_oi)(CMISTopologyContainer*)) {
    // `ids` and `values` must run parallel to `info.records`, as they do when the caller fills
    // them by walking the records. The object must exist already, because getters read from it.
    for (std::size_t i = 0; i < ids.size(); ++i)
        if (values[i].empty())
            read_value(wrapper, info.records[i].get(), values[i]);
    if (!make_attr_resp_list(ids, values, wrapper->reply_attributes) ||
        (make_oi && !make_oi(wrapper)))
        return raise_except<ResourceLimX>();
    if (!store_reply(wrapper, CREATE_RES))
        return false;
    wrapper->response->set_attr_list(wrapper->reply_attributes);
    return true;
}

// The slots are filled first, then the object is made, then the setters write into it, and only
// then is the reply built, so that it shows the object's final values. A model exception becomes
// the logged failure reason and a false result.
bool create_settings(CMISTopologyContainer* wrapper, TopoClassInfo& info,
                     const Asn1Value& attr_list, const Oid& naming_attr,
                     bool (*make_object)(CMISTopologyContainer*),
                     void (*callback)(const TopoObject&, void*)) {
    try {
        bool conflict = false;
        if (!fill_create_slots(wrapper, info, attr_list, &naming_attr, conflict))
            return false;
        if (conflict)
            return true;
        if (!make_object(wrapper))
            return false;
        OidArray ids;
        Asn1ValueArray values;
        for (auto& r : info.records) {
            Asn1Value applied;
            // A default fills only a slot the request left empty, so a given value wins.
            if (r->value.empty() && !r->default_value.empty())
                r->value = r->default_value;
            if (!r->value.empty() && r->setter) {
                // The setter works on a copy, so whatever it does to its argument, the slot keeps
                // the value that goes into the reply.
                Asn1Value tmp(r->value);
                if (!r->setter(wrapper, tmp, 0))
                    return raise_failed<ProcessFailX>("(t->get_set_f())(this, tmp, A_REPLACE)",
                                                      info.source_unit, __LINE__);
                applied = r->value;
            }
            // Appended even when nothing was applied, to keep the arrays in step with the records;
            // store_create_reply() reads the values left empty.
            ids.append(r->attr_oid);
            values.append(applied);
        }
        if (!store_create_reply(wrapper, info, ids, values, nullptr))
            return false;
        // Entered only once the reply is stored, so the callback is in place for the commit alone;
        // it is removed when the function returns.
        CommitCallbacks entered({callback}, wrapper);
        wrapper->request->sub_req_done(wrapper);
        return true;
    } catch (const TopoException& e) {
        topo_failure_reason(e.to_string());
        return false;
    }
}

} // namespace topo_class
