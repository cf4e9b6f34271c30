// CMISTopologyViewDB: attribute table, operations and notifications.
#include "cmis_topoviewdb.h"

#include "cmis_topo_notify.h"
#include "cmis_topoclass.h"
#include "pending_request.h"
#include "topo_server_globals.h"
#include "model/topo_view_db.h"
#include "model/topo_exception.h"
#include "model/topo_transaction.h"
#include "vqa/except.h"

namespace {

const AttrTableEntry attr_table[] = {
    {"1.3.6.1.4.1.32473.2.2.2.40.7.38", get_viewdbid, nullptr, 0},
    {"1.3.6.1.4.1.32473.2.2.2.40.7.45", get_nodeautoposition, set_nodeautoposition, 33554432},
    {"2.9.3.2.7.50", nullptr, nullptr, 0},
    {"2.9.3.2.7.63", nullptr, nullptr, 0},
    {"2.9.3.2.7.65", nullptr, nullptr, 0},
    {"2.9.3.2.7.66", nullptr, nullptr, 0},
    {nullptr, nullptr, nullptr, 0},
};

bool make_object(CMISTopologyContainer* wrapper) {
    static_cast<CMISTopologyViewDB*>(wrapper)->object = TopoViewDB::create_instance();
    return true;
}

CMISTopologyContainer* factory(PendingRequest* request) {
    return new CMISTopologyViewDB(request, nullptr);
}

const bool registered = [] {
    CMISTopologyContainer::register_class(TOPOVIEWDB, factory, &CMISTopologyViewDB::initialize);
    return true;
}();

} // namespace

TopoClassInfo& CMISTopologyViewDB::info() {
    static TopoClassInfo state("1.3.6.1.4.1.32473.2.2.2.40.3.6", "1.3.6.1.4.1.32473.2.2.2.40.6.3", attr_table, "cmis_topoviewdb");
    return state;
}

void CMISTopologyViewDB::initialize() { info().initialize(); }

CMISTopologyViewDB::CMISTopologyViewDB(PendingRequest* request, TopoViewDB* object)
    : CMISTopologyWrapper<TopoViewDB>(request, object) {
    (void)registered;
    info().initialize();
    if (except_pending())
        return;
    info().reset_values();
    if (request && request->orig_msg)
        object_instance = request->orig_msg->oi();
}

char CMISTopologyViewDB::need_type(const Asn1Value& id) { return topo_class::need_type(this, info(), id); }
char CMISTopologyViewDB::need_value(const Asn1Value& id) { return topo_class::need_value(this, info(), id); }

// The settings object is read as the transaction holds it; a failed restore is no such object.
static bool find_object(CMISTopologyViewDB* wrapper) {
    try {
        wrapper->object = TopoViewDB::find_instance();
        return wrapper->object != nullptr || raise_except<NoSuchX>();
    } catch (const TopoException&) {
        return raise_except<NoSuchX>();
    }
}

char CMISTopologyViewDB::start_get_req(Asn1Value& attributeIdList) {
    if (!find_object(this))
        return 0;
    return topo_class::get(this, info(), attributeIdList, nullptr);
}

char CMISTopologyViewDB::start_create_req(Asn1Value& attributeList) {
    return topo_class::create_settings(this, info(), attributeList, Oid("1.3.6.1.4.1.32473.2.2.2.40.7.38"),
                                       make_object, &CMISTopologyViewDB::obj_cr_del_cb);
}

void CMISTopologyViewDB::obj_cr_del_cb(const TopoObject& object, void* client) {
    if (object.get_class() != TopoObject::TOPO_VIEW_DB)
        return;
    topo_notify::creation_or_deletion(object, static_cast<CMISTopologyContainer*>(client));
}

char CMISTopologyViewDB::start_set_req(Asn1Value& modificationList) {
    if (!find_object(this))
        return 0;
    auto cb = &CMISTopologyViewDB::attr_val_change_cb;
    // Entered only for this operation's commit, so that the change is reported to its source.
    TopoTransaction::_callbacks[cb] = this;
    const char ok = topo_class::set(this, info(), modificationList, nullptr);
    TopoTransaction::_callbacks.erase(cb);
    return ok;
}

void CMISTopologyViewDB::attr_val_change_cb(const TopoObject& object, void* client) {
    if (object.get_class() != TopoObject::TOPO_VIEW_DB)
        return;
    auto* wrapper = static_cast<CMISTopologyViewDB*>(client);
    auto* current = static_cast<TopoViewDB*>(const_cast<TopoObject*>(&object));
    const TopoViewDB* before = current->get_before_image();
    auto* old_image = const_cast<TopoViewDB*>(before ? before : current);
    // The getters read the wrapped object or the singleton; both are pointed at each image.
    topo_notify::attribute_change(
        object, wrapper, info(), 33554432, wrapper->get_object_instance(),
        wrapper->request->orig_msg->oc(),
        [&] {
            wrapper->object = old_image;
            TopoViewDB::_tvdb = old_image;
        },
        [&] {
            wrapper->object = current;
            TopoViewDB::_tvdb = current;
        });
    wrapper->object = current;
    TopoViewDB::_tvdb = current;
}

char CMISTopologyViewDB::start_delete_req() { return topo_class::refuse(this); }

char CMISTopologyViewDB::start_action_req(Asn1Value&, Asn1Value&) { return topo_class::refuse(this); }

char CMISTopologyViewDB::start_event_req(Asn1Value&) { return topo_class::refuse(this); }
