// CMISTopologyViewDB: attribute table, operations and notifications.
#include "cmis_topoviewdb.h"

#include "cmis_topoclass.h"
#include "pending_request.h"
#include "model/topo_view_db.h"

namespace {

// Answers requests for the view database object through the shared SettingsFrame, which handles
// get, create and set; delete, action and event requests are refused. The attribute table reaches
// the wrappers through info(), and its one setter is for the automatic node position. Callbacks
// pass creation and attribute changes on to the frame for reporting.
const AttrTableEntry attr_table[] = {
    {"1.3.6.1.4.1.32473.2.2.2.40.7.38", get_viewdbid, nullptr, 0},
    {"1.3.6.1.4.1.32473.2.2.2.40.7.45", get_nodeautoposition, set_nodeautoposition, 33554432},
    {"2.9.3.2.7.50", nullptr, nullptr, 0},
    {"2.9.3.2.7.63", nullptr, nullptr, 0},
    {"2.9.3.2.7.65", nullptr, nullptr, 0},
    {"2.9.3.2.7.66", nullptr, nullptr, 0},
    {nullptr, nullptr, nullptr, 0},
};

using Frame = topo_class::SettingsFrame<CMISTopologyViewDB, TopoViewDB>;

// Evaluated during static initialisation, which registers the class before any request can name
// it.
const bool registered = Frame::register_class(TOPOVIEWDB);

} // namespace

TopoClassInfo& CMISTopologyViewDB::info() {
    static TopoClassInfo state("1.3.6.1.4.1.32473.2.2.2.40.3.6", "1.3.6.1.4.1.32473.2.2.2.40.6.3", attr_table, "cmis_topoviewdb");
    return state;
}

void CMISTopologyViewDB::initialize() { info().initialize(); }

CMISTopologyViewDB::CMISTopologyViewDB(PendingRequest* request, TopoViewDB* object)
    : CMISTopologyWrapper<TopoViewDB>(request, object) {
    (void)registered;
    topo_class::prepare(this, info());
}

char CMISTopologyViewDB::need_type(const Asn1Value& id) { return topo_class::need_type(this, info(), id); }
char CMISTopologyViewDB::need_value(const Asn1Value& id) { return topo_class::need_value(this, info(), id); }

char CMISTopologyViewDB::start_get_req(Asn1Value& attributeIdList) {
    return Frame::get(this, attributeIdList);
}

char CMISTopologyViewDB::start_create_req(Asn1Value& attributeList) {
    // Must match the OID of the row served by get_viewdbid, the read-only id.
    return Frame::create(this, attributeList, Oid("1.3.6.1.4.1.32473.2.2.2.40.7.38"));
}

void CMISTopologyViewDB::obj_cr_del_cb(const TopoObject& object, void* client) {
    Frame::report_creation(TopoObject::TOPO_VIEW_DB, object, client);
}

char CMISTopologyViewDB::start_set_req(Asn1Value& modificationList) {
    return Frame::set(this, modificationList);
}

void CMISTopologyViewDB::attr_val_change_cb(const TopoObject& object, void* client) {
    // Only one row of the table has a setter, so this single report covers what a set can change.
    // The number repeats the last column of that row, so an edit to either has to cover both.
    Frame::report_change(TopoObject::TOPO_VIEW_DB, 33554432, TopoViewDB::_tvdb, object, client);
}

char CMISTopologyViewDB::start_delete_req() { return topo_class::refuse(this); }

char CMISTopologyViewDB::start_action_req(Asn1Value&, Asn1Value&) { return topo_class::refuse(this); }

char CMISTopologyViewDB::start_event_req(Asn1Value&) { return topo_class::refuse(this); }
