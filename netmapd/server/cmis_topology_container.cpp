// The wrapper base: filter state over the request's filter, the reply, the transaction handle;
// the class registry behind the factory; the attribute records built from the metadata cache.
#include "cmis_topology_container.h"

#include "model/topo_exception.h"
#include "model/topo_transaction.h"
#include "pending_request.h"
#include "qxutil/hash_impl.h"
#include "toolkit/mitclass.h"
#include "toolkit/mitmdrsubr.h"
#include "topo_server_globals.h"
#include "vqa/arrays.h"
#include "vqa/except.h"

#include <new>

namespace {

// What one class registered. A null member means the class did not supply that part, which each
// user of the entry checks or hands on as null.
struct ClassEntry {
    CMISTopologyContainer::Factory factory = nullptr;
    CMISTopologyContainer::Initializer initialize = nullptr;
    CMISTopologyContainer::WholeGet whole_get = nullptr;
};

// The table is a local static, built at the first call, so a class can register during static
// initialisation whatever the order of the source files. The index is not checked here: callers
// pass 0 to 6 only.
ClassEntry& entry(int type) {
    static ClassEntry entries[GDMO_TYPE_COUNT];
    return entries[type];
}

} // namespace

// A null request gets the null filter value. Building a wrapper also begins the topology
// transaction that commit_trans() or abort_trans() later ends.
CMISTopologyContainer::CMISTopologyContainer(PendingRequest* request)
    : Filter(request ? Asn1Value(request->get_filter()) : TopoServerGlobals::null_asn),
      request(request) {
    TopoTransaction::begin();
    committed = 0;
}

// A reply that was never handed to the access point (an atomic request that failed) dies with
// its wrapper.
CMISTopologyContainer::~CMISTopologyContainer() {
    if (response)
        Message::delete_message(response);
}

void CMISTopologyContainer::register_class(GDMOType type, Factory factory, Initializer initialize) {
    if (type < 0 || type >= GDMO_TYPE_COUNT)
        return;
    // The whole entry is replaced, so register_whole_get() has to come after register_class() for
    // the same type.
    entry(type) = {factory, initialize, nullptr};
}

void CMISTopologyContainer::register_whole_get(GDMOType type, WholeGet pass) {
    if (type >= 0 && type < GDMO_TYPE_COUNT)
        entry(type).whole_get = pass;
}

CMISTopologyContainer::WholeGet CMISTopologyContainer::whole_get(GDMOType type) {
    return type >= 0 && type < GDMO_TYPE_COUNT ? entry(type).whole_get : nullptr;
}

void CMISTopologyContainer::initialize_classes() {
    static constexpr GDMOType order[] = {TOPONODEDB, TOPONODE, TOPOTYPEDB,  TOPOTYPE,
                                         TOPOVIEWDB, TOPOVIEW, TOPOVIEWNODE};
    for (GDMOType t : order)
        if (entry(t).initialize)
            entry(t).initialize();
}

CMISTopologyContainer* CMISTopologyContainer::create_object(GDMOType type,
                                                            PendingRequest* request) {
    if (type < 0 || type >= GDMO_TYPE_COUNT || !entry(type).factory)
        return nullptr;
    // An error that was already pending says nothing about this construction, so the wrapper is
    // then returned. Only an error that appeared during the factory call makes the wrapper useless
    // and deletes it.
    const bool pending_before = except_pending();
    CMISTopologyContainer* wrapper = entry(type).factory(request);
    if (wrapper && !pending_before && except_pending()) {
        delete wrapper;
        return nullptr;
    }
    return wrapper;
}

char CMISTopologyContainer::need_type(const Asn1Value&) {
    return 1;
}
char CMISTopologyContainer::need_value(const Asn1Value&) {
    return 1;
}
void CMISTopologyContainer::end_filter(FilterResult result) {
    filter_result = result;
}

// Turns the model's exception into a 0 with the reason recorded. The flag is set only after the
// commit went through, so after a failure abort_trans() still rolls back.
char CMISTopologyContainer::commit_trans() {
    try {
        TopoTransaction::commit();
    } catch (const TopoException& e) {
        topo_failure_reason(e.to_string());
        return 0;
    }
    committed = 1;
    return 1;
}

char CMISTopologyContainer::abort_trans() {
    // After a commit there is nothing left to roll back, so the call reports success without
    // touching the transaction.
    if (committed)
        return 1;
    try {
        TopoTransaction::abort();
    } catch (const TopoException& e) {
        topo_failure_reason(e.to_string());
        return 0;
    }
    return 1;
}

Asn1Value CMISTopologyContainer::get_object_instance() {
    return object_instance;
}

// Fills the record in steps and stops at the first that fails. An unknown class leaves the
// defaults without an error; a failed read of the default value or of the mandatory list raises
// ResourceLimX, which the caller has to look for, as a constructor returns nothing.
TopoAttrReposit::TopoAttrReposit(const Oid& attributeId, const Oid& objectClassId)
    : attr_oid(attributeId) {
    MT_BaseOC* oc = MT_BaseOC::find(objectClassId);
    if (!oc)
        return;
    const unsigned long index = oc->index_of_attr(attributeId, 0);
    if (index >= oc->attrs.size())
        return; // the class does not list the attribute: the record keeps its identifier only
    attr_index = static_cast<std::uint32_t>(index);
    const AttributeInfo& info = oc->attrs[index];
    property_flags = info.properties;
    if (info.tmpl)
        matching_rules = info.tmpl->matching_rules;
    if (!info.get_the_def_val(default_value)) {
        // Drops whatever the failed read may have left, so that the record holds no half-read
        // default.
        default_value.clear();
        raise_except<ResourceLimX>();
        return;
    }
    OidArray mandatory_attrs;
    if (!MdrSubr::get_manda_attrs(objectClassId, mandatory_attrs)) {
        raise_except<ResourceLimX>();
        return;
    }
    // Whether an attribute is mandatory comes from the class's list, not from the attribute's own
    // entry; identifiers match when their encoded octets are equal.
    for (const Oid& m : mandatory_attrs) {
        if (m.octets() == attributeId.octets()) {
            mandatory = true;
            break;
        }
    }
}
