// CMISTopologyType: attribute table, get, set, create, delete and notifications.
#include "cmis_topotype.h"

#include "cmis_topo_notify.h"
#include "cmis_topoclass.h"
#include "pending_request.h"
#include "topo_server_globals.h"
#include "model/topo_exception.h"
#include "model/topo_transaction.h"
#include "model/topo_type.h"
#include "toolkit/mpa_utils.h"
#include "vqa/arrays.h"
#include "vqa/except.h"

namespace {

// Adjacent literals join, so P ".7.32" is the single string "1.3.6.1.4.1.32473.2.2.2.40.7.32".
#define P "1.3.6.1.4.1.32473.2.2.2.40"
// A null setter makes a row read-only here: creation never writes it. The nonzero last column is
// TYPE_BITS plus a small number, as 262153 = 262144 + 9, so the rows and that constant have to
// stay in step. The row of nulls must stay last.
const AttrTableEntry attr_table[] = {
    {P ".7.32", get_typeid, nullptr, 0},
    {P ".7.23", get_allbaseof, nullptr, 0},
    {P ".7.24", get_allderivedfrom, nullptr, 0},
    {P ".7.25", get_alllegalarcs, nullptr, 0},
    {P ".7.26", get_alllegalchildren, nullptr, 0},
    {P ".7.27", get_baseof, nullptr, 0},
    {P ".7.29", get_defaultlayer, set_defaultlayer, 262145},
    {P ".7.30", get_derivedfrom, nullptr, 0},
    {P ".7.31", get_drawmethod, set_drawmethod, 262148},
    {P ".7.33", get_legalarcs, set_legalarcs, 262151},
    {P ".7.34", get_legalchildren, set_legalchildren, 262152},
    {P ".7.35", get_maxtoplevel, set_maxtoplevel, 262146},
    {P ".7.36", get_maxvisiblelevel, set_maxvisiblelevel, 262147},
    {P ".7.51", get_userdataattrs, set_userdataattrs, 262153},
    {"2.9.3.2.7.50", nullptr, nullptr, 0},
    {"2.9.3.2.7.63", nullptr, nullptr, 0},
    {"2.9.3.2.7.65", nullptr, nullptr, 0},
    {"2.9.3.2.7.66", nullptr, nullptr, 0},
    {nullptr, nullptr, nullptr, 0},
};
// The first two must match rows of the table, since creation looks their records up by these OIDs
// and treats a record it cannot find as a missing attribute.
const Oid kTypeId(P ".7.32");
const Oid kDerivedFrom(P ".7.30");
const Oid kTypeDBId(P ".7.28");
const Oid kTypeClass(P ".3.3");
#undef P

constexpr std::int32_t TYPE_BITS = 262144;

CMISTopologyContainer* factory(PendingRequest* request) {
    return new CMISTopologyType(request, nullptr);
}

// The flag only carries the lambda: initialising it during static initialisation is what registers
// the factory for TOPOTYPE.
const bool registered = [] {
    CMISTopologyContainer::register_class(TOPOTYPE, factory, &CMISTopologyType::initialize);
    return true;
}();

// Reads the name through `object`, so the wrapper must already point at a type. Get and set ensure
// this with find_type, creation with create_instance.
bool make_oi(CMISTopologyContainer* wrapper) {
    auto* w = static_cast<CMISTopologyType*>(wrapper);
    return make_type_oi(w->object->get_name(), w->object_instance);
}

// A null result and a model exception end alike, as a pending NoSuchX and false, so callers need
// only test the return value.
bool find_type(CMISTopologyType* wrapper) {
    try {
        wrapper->object = TopoType::find_instance(wrapper->request->type_name);
        return wrapper->object != nullptr || raise_except<NoSuchX>();
    } catch (const TopoException&) {
        return raise_except<NoSuchX>();
    }
}

bool take_instance_name(CMISTopologyType* wrapper) {
    const Asn1Value& instance = wrapper->request->orig_msg->oi();
    Asn1Value rdn, next, ava, value;
    Oid id;
    // No instance is not an error: the name may still come from the attribute list.
    if (instance.empty() || instance.num_comps() <= 0)
        return true;
    if (!instance.first_component(rdn))
        return raise_except<ResourceLimX>();
    // Walks to the last RDN. With A, B, C, `rdn` becomes A, then B, then C, and stays there once
    // the next component is absent or empty.
    next = rdn;
    while (instance.next_component(next, next) && !next.empty())
        rdn = next;
    if (!rdn.first_component(ava) || !break_up_ava(ava, id, value))
        return raise_except<ResourceLimX>();
    // A last RDN with another attribute is passed over and still gives true. The name is put in
    // the class-wide record, where start_create_req reads it, not in the wrapper.
    if (id == kTypeId)
        if (TopoAttrReposit* record = CMISTopologyType::info().find(kTypeId))
            record->value = value;
    return true;
}

} // namespace

bool make_type_oi(std::string type_name, Asn1Value& out) {
    // Built as values, so that any name, quotes and braces included, stays itself.
    Asn1Value name;
    return name.encode_string(TAG_GRAPHSTR, type_name) &&
           topo_class::make_db_child_oi(out, kTypeDBId, kTypeId, name);
}

TopoClassInfo& CMISTopologyType::info() {
    // One table for the whole class, built on the first call, so it is ready even when another
    // static initialiser asks for it. The value slots in its records are therefore shared by all
    // wrappers of this class.
    static TopoClassInfo state("1.3.6.1.4.1.32473.2.2.2.40.3.3", "1.3.6.1.4.1.32473.2.2.2.40.6.5",
                               attr_table, "cmis_topotype");
    return state;
}

void CMISTopologyType::initialize() { info().initialize(); }

CMISTopologyType::CMISTopologyType(PendingRequest* request, TopoType* object)
    : CMISTopologyWrapper<TopoType>(request, object) {
    (void)registered;
    topo_class::prepare(this, info());
}

char CMISTopologyType::need_type(const Asn1Value& id) {
    return topo_class::need_type(this, info(), id);
}
char CMISTopologyType::need_value(const Asn1Value& id) {
    return topo_class::need_value(this, info(), id);
}

char CMISTopologyType::start_get_req(Asn1Value& attributeIdList) {
    if (!find_type(this))
        return 0;
    return topo_class::get(this, info(), attributeIdList, make_oi);
}

char CMISTopologyType::start_set_req(Asn1Value& modificationList) {
    if (!find_type(this))
        return 0;
    try {
        // Lives until the return, so the callback is in force while topo_class::set runs and is
        // withdrawn even when an exception leaves the block.
        topo_class::CommitCallbacks entered({&CMISTopologyType::attr_val_change_cb}, this);
        return topo_class::set(this, info(), modificationList, make_oi);
    } catch (const TopoException&) {
        return raise_except<NoSuchX>();
    }
}

// Returns 0 when the request failed without a reply, and 1 when it was answered, including by an
// error reply. The order matters: the superior is checked, the slots are filled, the type is
// created, its setters run, and only then is the reply stored and the request finished.
char CMISTopologyType::start_create_req(Asn1Value& attributeList) {
    ObjReqMess* message = request->orig_msg;
    try {
        // A superior instance must be the type database.
        if (!topo_class::check_superior(message->ref_oi(), kTypeDBId))
            return 0;
        // The instance names the type only through a last RDN topoTypeId: an instance naming
        // the type database is the superior, the name then coming from the list.
        if (!take_instance_name(this))
            return 0;
        bool conflict = false;
        if (!topo_class::fill_create_slots(this, info(), attributeList, nullptr, conflict))
            return 0;
        if (conflict)
            return 1;
        TopoAttrReposit* id_record = info().find(kTypeId);
        TopoAttrReposit* derived_record = info().find(kDerivedFrom);
        // The null tests come first because the later ones dereference the records. Name and bases
        // are checked here because their rows have no setter, so the loop below would not notice
        // their absence.
        bool incomplete = !id_record || !derived_record || id_record->value.empty() ||
                          derived_record->value.empty();
        std::string name;
        if (!incomplete) {
            std::list<std::string> bases;
            if (!id_record->value.decode_string(name) ||
                !make_topotypes_list(derived_record->value, bases))
                return raise_except<ResourceLimX>();
            // A std::string can hold a NUL, but readers that stop at the first one would see "ab"
            // for a name of 'a', 'b', NUL, 'c'. The name is refused before any type exists.
            if (name.find('\0') != std::string::npos) {
                topo_failure_reason("a type name holds a NUL byte");
                topo_class::error_reply(this, PROCESSING_FAILURE_ERR, TopoServerGlobals::null_asn);
                return 1;
            }
            try {
                // Must precede the loop below, whose setters work on this wrapper's type.
                object = TopoType::create_instance(name, bases);
            } catch (const TopoException& e) {
                topo_failure_reason(e.to_string());
                topo_class::error_reply(this, PROCESSING_FAILURE_ERR, TopoServerGlobals::null_asn);
                return 1;
            }
        }
        OidArray ids;
        Asn1ValueArray values;
        Asn1Value missing;
        if (!missing.start_construct(TAG_SET))
            return raise_except<ResourceLimX>();
        for (auto& r : info().records) {
            Asn1Value applied;
            if (r->value.empty() && !r->default_value.empty())
                r->value = r->default_value;
            // The loop goes on after a gap, so `missing` gathers each mandatory settable attribute
            // without a value or default. Once `incomplete` is set, no further setter is called.
            if (r->value.empty() && r->mandatory && r->setter) {
                incomplete = true;
                Asn1Value id;
                if (!id.encode_oid(TAG_CONT(0), r->attr_oid) || !missing.add_component(id))
                    return raise_except<ResourceLimX>();
            } else if (!r->value.empty() && r->setter && !incomplete) {
                // The setter takes a modifiable reference, so it gets a copy and the slot keeps
                // the requested value for the reply.
                Asn1Value tmp(r->value);
                if (!r->setter(this, tmp, 0))
                    return raise_failed<ProcessFailX>("(t->get_set_f())(this, tmp, A_REPLACE)",
                                                      "cmis_topotype", __LINE__);
                applied = r->value;
            }
            // Appended in pairs so that both arrays share an index. An attribute that was not set
            // contributes an empty value.
            ids.append(r->attr_oid);
            values.append(applied);
        }
        if (incomplete) {
            topo_class::error_reply(this, 34, missing);
            return 1;
        }
        if (!topo_class::store_create_reply(this, info(), ids, values, make_oi))
            return 0;
        // Entered just before sub_req_done, with `object` already set, because the callback
        // compares each reported object with it.
        topo_class::CommitCallbacks entered({&CMISTopologyType::obj_cr_del_cb}, this);
        request->sub_req_done(this);
        return 1;
    } catch (const TopoException& e) {
        topo_failure_reason(e.to_string());
        return 0;
    }
}

char CMISTopologyType::start_delete_req() {
    if (!find_type(this))
        return 0;
    const int selected = topo_class::test_filter(this);
    // Zero means the filter did not select the type, which is a normal end and returns 1. A
    // negative result returns 0, and a positive one goes on to the deletion.
    if (selected <= 0)
        return selected == 0;
    try {
        TopoType::delete_instance(request->type_name);
    } catch (const TopoException&) {
        // Drops whatever the failed deletion had changed, so that a later commit cannot carry it.
        abort_trans();
        return raise_except<NoSuchX>();
    }
    if (!topo_class::store_reply(this, DELETE_RES))
        return 0;
    topo_class::CommitCallbacks entered({&CMISTopologyType::obj_cr_del_cb}, this);
    request->sub_req_done(this);
    return 1;
}

char CMISTopologyType::start_action_req(Asn1Value&, Asn1Value&) { return topo_class::refuse(this); }
char CMISTopologyType::start_event_req(Asn1Value&) { return topo_class::refuse(this); }

void CMISTopologyType::obj_cr_del_cb(const TopoObject& object, void* client) {
    if (object.get_class() != TopoObject::TOPO_TYPE)
        return;
    auto* wrapper = static_cast<CMISTopologyType*>(client);
    // A commit may report other types too. Comparing addresses limits the notification to the type
    // this request created or deleted.
    if (&object != wrapper->object)
        return;
    topo_notify::creation_or_deletion(object, wrapper);
}

void CMISTopologyType::attr_val_change_cb(const TopoObject& object, void* client) {
    if (object.get_class() != TopoObject::TOPO_TYPE)
        return;
    auto* wrapper = static_cast<CMISTopologyType*>(client);
    // The class test above makes this downcast valid. The const is cast away because the wrapper
    // holds a non-const pointer.
    auto* current = static_cast<TopoType*>(const_cast<TopoObject*>(&object));
    if (current != wrapper->object)
        return;
    // The lambda captures `current` by reference, so it may be called only while this function is
    // running.
    topo_notify::wrapped_change(
        object, wrapper, info(), TYPE_BITS, kTypeClass, wrapper->object, current,
        [&](Asn1Value& instance) { return make_type_oi(current->get_name(), instance); });
}
