// CMISTopologyNodeDB, the managed-object class topoNodeDB: the node-database settings (layer names, status names, severity propagation).
#pragma once

#include "topo_attributes.h"

class TopoObject;
class TopoClassInfo;

class CMISTopologyNodeDB : public CMISTopologyWrapper<TopoNodeDB> {
public:
    CMISTopologyNodeDB(PendingRequest* request, TopoNodeDB* object);

    static void initialize();
    static TopoClassInfo& info();
    static void obj_cr_del_cb(const TopoObject& object, void* client);
    static void attr_val_change_cb(const TopoObject& object, void* client);

    char need_type(const Asn1Value& attributeId) override;
    char need_value(const Asn1Value& attributeId) override;
    char start_get_req(Asn1Value& attributeIdList) override;
    char start_set_req(Asn1Value& modificationList) override;
    char start_create_req(Asn1Value& attributeList) override;
    char start_delete_req() override;
    char start_action_req(Asn1Value& actionType, Asn1Value& actionInformation) override;
    char start_event_req(Asn1Value& eventInformation) override;

    // The node-database actions: registered by the unit that carries them out. Null: every
    // action is answered as an unknown action.
    using ActionHandler = char (*)(CMISTopologyNodeDB* wrapper, Asn1Value& action_type,
                                   Asn1Value& action_information);
    static ActionHandler action_handler;
};
