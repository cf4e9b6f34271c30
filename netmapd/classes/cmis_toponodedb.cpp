// CMISTopologyNodeDB: attribute table, operations and notifications.
#include "cmis_toponodedb.h"

#include "cmis_topo_notify.h"
#include "cmis_topoclass.h"
#include "pending_request.h"
#include "topo_server_globals.h"
#include "model/topo_node_db.h"
#include "model/topo_exception.h"
#include "model/topo_transaction.h"
#include "toolkit/mpa_utils.h"
#include "vqa/except.h"

namespace {

const AttrTableEntry attr_table[] = {
    {"1.3.6.1.4.1.32473.2.2.2.40.7.5", get_nodedbid, nullptr, 0},
    {"1.3.6.1.4.1.32473.2.2.2.40.7.1", get_alllayers, set_alllayers, 16777217},
    {"1.3.6.1.4.1.32473.2.2.2.40.7.2", get_allstatus, set_allstatus, 16777216},
    {"1.3.6.1.4.1.32473.2.2.2.40.7.22", get_stateprop, set_stateprop, 16777218},
    {"2.9.3.2.7.50", nullptr, nullptr, 0},
    {"2.9.3.2.7.63", nullptr, nullptr, 0},
    {"2.9.3.2.7.65", nullptr, nullptr, 0},
    {"2.9.3.2.7.66", nullptr, nullptr, 0},
    {nullptr, nullptr, nullptr, 0},
};

bool make_object(CMISTopologyContainer* wrapper) {
    static_cast<CMISTopologyNodeDB*>(wrapper)->object = TopoNodeDB::create_instance();
    return true;
}

CMISTopologyContainer* factory(PendingRequest* request) {
    return new CMISTopologyNodeDB(request, nullptr);
}

const bool registered = [] {
    CMISTopologyContainer::register_class(TOPONODEDB, factory, &CMISTopologyNodeDB::initialize);
    return true;
}();

} // namespace

TopoClassInfo& CMISTopologyNodeDB::info() {
    static TopoClassInfo state("1.3.6.1.4.1.32473.2.2.2.40.3.2", "1.3.6.1.4.1.32473.2.2.2.40.6.1", attr_table, "cmis_toponodedb");
    return state;
}

void CMISTopologyNodeDB::initialize() { info().initialize(); }

CMISTopologyNodeDB::CMISTopologyNodeDB(PendingRequest* request, TopoNodeDB* object)
    : CMISTopologyWrapper<TopoNodeDB>(request, object) {
    (void)registered;
    info().initialize();
    if (except_pending())
        return;
    info().reset_values();
    if (request && request->orig_msg)
        object_instance = request->orig_msg->oi();
}

char CMISTopologyNodeDB::need_type(const Asn1Value& id) { return topo_class::need_type(this, info(), id); }
char CMISTopologyNodeDB::need_value(const Asn1Value& id) { return topo_class::need_value(this, info(), id); }

// The settings object is read as the transaction holds it; a failed restore is no such object.
static bool find_object(CMISTopologyNodeDB* wrapper) {
    try {
        wrapper->object = TopoNodeDB::find_instance();
        return wrapper->object != nullptr || raise_except<NoSuchX>();
    } catch (const TopoException&) {
        return raise_except<NoSuchX>();
    }
}

char CMISTopologyNodeDB::start_get_req(Asn1Value& attributeIdList) {
    if (!find_object(this))
        return 0;
    return topo_class::get(this, info(), attributeIdList, nullptr);
}

char CMISTopologyNodeDB::start_create_req(Asn1Value& attributeList) {
    return topo_class::create_settings(this, info(), attributeList, Oid("1.3.6.1.4.1.32473.2.2.2.40.7.5"),
                                       make_object, &CMISTopologyNodeDB::obj_cr_del_cb);
}

void CMISTopologyNodeDB::obj_cr_del_cb(const TopoObject& object, void* client) {
    if (object.get_class() != TopoObject::TOPO_NODE_DB)
        return;
    topo_notify::creation_or_deletion(object, static_cast<CMISTopologyContainer*>(client));
}

char CMISTopologyNodeDB::start_set_req(Asn1Value& modificationList) {
    if (!find_object(this))
        return 0;
    auto cb = &CMISTopologyNodeDB::attr_val_change_cb;
    // Entered only for this operation's commit, so that the change is reported to its source.
    TopoTransaction::_callbacks[cb] = this;
    const char ok = topo_class::set(this, info(), modificationList, nullptr);
    TopoTransaction::_callbacks.erase(cb);
    return ok;
}

void CMISTopologyNodeDB::attr_val_change_cb(const TopoObject& object, void* client) {
    if (object.get_class() != TopoObject::TOPO_NODE_DB)
        return;
    auto* wrapper = static_cast<CMISTopologyNodeDB*>(client);
    auto* current = static_cast<TopoNodeDB*>(const_cast<TopoObject*>(&object));
    const TopoNodeDB* before = current->get_before_image();
    auto* old_image = const_cast<TopoNodeDB*>(before ? before : current);
    // The getters read the wrapped object or the singleton; both are pointed at each image.
    topo_notify::attribute_change(
        object, wrapper, info(), 16777216, wrapper->get_object_instance(),
        wrapper->request->orig_msg->oc(),
        [&] {
            wrapper->object = old_image;
            TopoNodeDB::_tndb = old_image;
        },
        [&] {
            wrapper->object = current;
            TopoNodeDB::_tndb = current;
        });
    wrapper->object = current;
    TopoNodeDB::_tndb = current;
}

// The node database itself cannot be deleted.
char CMISTopologyNodeDB::start_delete_req() { return topo_class::refuse(this); }

// Alarm records are routed to nodes only; an event here is taken without a reply.
char CMISTopologyNodeDB::start_event_req(Asn1Value&) {
    response = nullptr;
    request->sub_req_done(this);
    return 1;
}
