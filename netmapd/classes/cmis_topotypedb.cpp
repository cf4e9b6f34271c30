// CMISTopologyTypeDB: attribute table, operations and notifications.
#include "cmis_topotypedb.h"

#include "cmis_topoclass.h"
#include "pending_request.h"
#include "model/topo_type_db.h"

namespace {

// Answers requests for the type database object. Reads and creation are passed to the shared
// SettingsFrame, while set, delete, action and event requests are refused. The constructor,
// need_type and need_value all work from the one TopoClassInfo that info() returns, which carries
// the attribute table below.
const AttrTableEntry attr_table[] = {
    {"1.3.6.1.4.1.32473.2.2.2.40.7.28", get_typedbid, nullptr, 0},
    {"2.9.3.2.7.50", nullptr, nullptr, 0},
    {"2.9.3.2.7.63", nullptr, nullptr, 0},
    {"2.9.3.2.7.65", nullptr, nullptr, 0},
    {"2.9.3.2.7.66", nullptr, nullptr, 0},
    {nullptr, nullptr, nullptr, 0},
};

using Frame = topo_class::SettingsFrame<CMISTopologyTypeDB, TopoTypeDB>;

// Runs during static initialisation, so the class is registered without any explicit call.
const bool registered = Frame::register_class(TOPOTYPEDB);

} // namespace

TopoClassInfo& CMISTopologyTypeDB::info() {
    // Built on the first call and shared by later ones, so all wrappers of this class see the same
    // state.
    static TopoClassInfo state("1.3.6.1.4.1.32473.2.2.2.40.3.4", "1.3.6.1.4.1.32473.2.2.2.40.6.2", attr_table, "cmis_topotypedb");
    return state;
}

void CMISTopologyTypeDB::initialize() { info().initialize(); }

CMISTopologyTypeDB::CMISTopologyTypeDB(PendingRequest* request, TopoTypeDB* object)
    : CMISTopologyWrapper<TopoTypeDB>(request, object) {
    (void)registered;
    topo_class::prepare(this, info());
}

char CMISTopologyTypeDB::need_type(const Asn1Value& id) { return topo_class::need_type(this, info(), id); }
char CMISTopologyTypeDB::need_value(const Asn1Value& id) { return topo_class::need_value(this, info(), id); }

char CMISTopologyTypeDB::start_get_req(Asn1Value& attributeIdList) {
    return Frame::get(this, attributeIdList);
}

char CMISTopologyTypeDB::start_create_req(Asn1Value& attributeList) {
    // The same OID as the table row served by get_typedbid; the two have to change together.
    return Frame::create(this, attributeList, Oid("1.3.6.1.4.1.32473.2.2.2.40.7.28"));
}

void CMISTopologyTypeDB::obj_cr_del_cb(const TopoObject& object, void* client) {
    Frame::report_creation(TopoObject::TOPO_TYPE_DB, object, client);
}

// No row of the table has a setter, so there is nothing a set could change.
char CMISTopologyTypeDB::start_set_req(Asn1Value&) { return topo_class::refuse(this); }

char CMISTopologyTypeDB::start_delete_req() { return topo_class::refuse(this); }

char CMISTopologyTypeDB::start_action_req(Asn1Value&, Asn1Value&) { return topo_class::refuse(this); }

char CMISTopologyTypeDB::start_event_req(Asn1Value&) { return topo_class::refuse(this); }
