// CMISTopologyTypeDB: attribute table, operations and notifications.
#include "cmis_topotypedb.h"

#include "cmis_topo_notify.h"
#include "cmis_topoclass.h"
#include "pending_request.h"
#include "topo_server_globals.h"
#include "model/topo_type_db.h"
#include "model/topo_exception.h"
#include "model/topo_transaction.h"
#include "vqa/except.h"

namespace {

const AttrTableEntry attr_table[] = {
    {"1.3.6.1.4.1.32473.2.2.2.40.7.28", get_typedbid, nullptr, 0},
    {"2.9.3.2.7.50", nullptr, nullptr, 0},
    {"2.9.3.2.7.63", nullptr, nullptr, 0},
    {"2.9.3.2.7.65", nullptr, nullptr, 0},
    {"2.9.3.2.7.66", nullptr, nullptr, 0},
    {nullptr, nullptr, nullptr, 0},
};

bool make_object(CMISTopologyContainer* wrapper) {
    static_cast<CMISTopologyTypeDB*>(wrapper)->object = TopoTypeDB::create_instance();
    return true;
}

CMISTopologyContainer* factory(PendingRequest* request) {
    return new CMISTopologyTypeDB(request, nullptr);
}

const bool registered = [] {
    CMISTopologyContainer::register_class(TOPOTYPEDB, factory, &CMISTopologyTypeDB::initialize);
    return true;
}();

} // namespace

TopoClassInfo& CMISTopologyTypeDB::info() {
    static TopoClassInfo state("1.3.6.1.4.1.32473.2.2.2.40.3.4", "1.3.6.1.4.1.32473.2.2.2.40.6.2", attr_table, "cmis_topotypedb");
    return state;
}

void CMISTopologyTypeDB::initialize() { info().initialize(); }

CMISTopologyTypeDB::CMISTopologyTypeDB(PendingRequest* request, TopoTypeDB* object)
    : CMISTopologyWrapper<TopoTypeDB>(request, object) {
    (void)registered;
    info().initialize();
    if (except_pending())
        return;
    info().reset_values();
    if (request && request->orig_msg)
        object_instance = request->orig_msg->oi();
}

char CMISTopologyTypeDB::need_type(const Asn1Value& id) { return topo_class::need_type(this, info(), id); }
char CMISTopologyTypeDB::need_value(const Asn1Value& id) { return topo_class::need_value(this, info(), id); }

// The settings object is read as the transaction holds it; a failed restore is no such object.
static bool find_object(CMISTopologyTypeDB* wrapper) {
    try {
        wrapper->object = TopoTypeDB::find_instance();
        return wrapper->object != nullptr || raise_except<NoSuchX>();
    } catch (const TopoException&) {
        return raise_except<NoSuchX>();
    }
}

char CMISTopologyTypeDB::start_get_req(Asn1Value& attributeIdList) {
    if (!find_object(this))
        return 0;
    return topo_class::get(this, info(), attributeIdList, nullptr);
}

char CMISTopologyTypeDB::start_create_req(Asn1Value& attributeList) {
    return topo_class::create_settings(this, info(), attributeList, Oid("1.3.6.1.4.1.32473.2.2.2.40.7.28"),
                                       make_object, &CMISTopologyTypeDB::obj_cr_del_cb);
}

void CMISTopologyTypeDB::obj_cr_del_cb(const TopoObject& object, void* client) {
    if (object.get_class() != TopoObject::TOPO_TYPE_DB)
        return;
    topo_notify::creation_or_deletion(object, static_cast<CMISTopologyContainer*>(client));
}

char CMISTopologyTypeDB::start_set_req(Asn1Value&) { return topo_class::refuse(this); }

char CMISTopologyTypeDB::start_delete_req() { return topo_class::refuse(this); }

char CMISTopologyTypeDB::start_action_req(Asn1Value&, Asn1Value&) { return topo_class::refuse(this); }

char CMISTopologyTypeDB::start_event_req(Asn1Value&) { return topo_class::refuse(this); }
