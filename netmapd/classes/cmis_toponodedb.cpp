// CMISTopologyNodeDB: attribute table, operations and notifications.
#include "cmis_toponodedb.h"

#include "cmis_topoclass.h"
#include "pending_request.h"
#include "model/topo_node_db.h"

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

using Frame = topo_class::SettingsFrame<CMISTopologyNodeDB, TopoNodeDB>;

// Registration is a side effect of initialising this constant, so this file needs no explicit call
// for it.
const bool registered = Frame::register_class(TOPONODEDB);

} // namespace

// The class record is built on the first call and that same object is returned afterwards, so
// callers share one record and may ask for it during static initialisation.
TopoClassInfo& CMISTopologyNodeDB::info() {
    static TopoClassInfo state("1.3.6.1.4.1.32473.2.2.2.40.3.2", "1.3.6.1.4.1.32473.2.2.2.40.6.1", attr_table, "cmis_toponodedb");
    return state;
}

void CMISTopologyNodeDB::initialize() { info().initialize(); }

CMISTopologyNodeDB::CMISTopologyNodeDB(PendingRequest* request, TopoNodeDB* object)
    : CMISTopologyWrapper<TopoNodeDB>(request, object) {
    (void)registered;
    topo_class::prepare(this, info());
}

char CMISTopologyNodeDB::need_type(const Asn1Value& id) { return topo_class::need_type(this, info(), id); }
char CMISTopologyNodeDB::need_value(const Asn1Value& id) { return topo_class::need_value(this, info(), id); }

char CMISTopologyNodeDB::start_get_req(Asn1Value& attributeIdList) {
    return Frame::get(this, attributeIdList);
}

// The identifier passed along is that of the first attr_table row, the one without a setter; the
// two must stay equal.
char CMISTopologyNodeDB::start_create_req(Asn1Value& attributeList) {
    return Frame::create(this, attributeList, Oid("1.3.6.1.4.1.32473.2.2.2.40.7.5"));
}

void CMISTopologyNodeDB::obj_cr_del_cb(const TopoObject& object, void* client) {
    Frame::report_creation(TopoObject::TOPO_NODE_DB, object, client);
}

char CMISTopologyNodeDB::start_set_req(Asn1Value& modificationList) {
    return Frame::set(this, modificationList);
}

// 16777216 is also the number in the get_allstatus row, the lowest of the three settings, so
// renumbering the table means changing it here too.
void CMISTopologyNodeDB::attr_val_change_cb(const TopoObject& object, void* client) {
    Frame::report_change(TopoObject::TOPO_NODE_DB, 16777216, TopoNodeDB::_tndb, object, client);
}

// The node database itself cannot be deleted.
char CMISTopologyNodeDB::start_delete_req() { return topo_class::refuse(this); }

// Alarm records are routed to nodes only; an event here is taken without a reply.
char CMISTopologyNodeDB::start_event_req(Asn1Value&) {
    // Cleared first, so that sub_req_done finds no message in this wrapper.
    response = nullptr;
    request->sub_req_done(this);
    return 1;
}
