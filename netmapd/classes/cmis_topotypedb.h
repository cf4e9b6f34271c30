// CMISTopologyTypeDB, the managed-object class topoTypeDB: the type database, whose existence marks the types' superior.
#pragma once

#include "topo_attributes.h"

// Declares the wrapper that carries one pending request against the type database, with overrides
// for each kind of request and static members that serve the class as a whole.
class TopoObject;
class TopoClassInfo;

class CMISTopologyTypeDB : public CMISTopologyWrapper<TopoTypeDB> {
public:
    CMISTopologyTypeDB(PendingRequest* request, TopoTypeDB* object);

    static void initialize();
    static TopoClassInfo& info();
    // Static, so it has no wrapper of its own; anything needed beyond `object` must arrive through
    // `client`.
    static void obj_cr_del_cb(const TopoObject& object, void* client);

    char need_type(const Asn1Value& attributeId) override;
    char need_value(const Asn1Value& attributeId) override;
    char start_get_req(Asn1Value& attributeIdList) override;
    char start_set_req(Asn1Value& modificationList) override;
    char start_create_req(Asn1Value& attributeList) override;
    char start_delete_req() override;
    char start_action_req(Asn1Value& actionType, Asn1Value& actionInformation) override;
    char start_event_req(Asn1Value& eventInformation) override;
};
