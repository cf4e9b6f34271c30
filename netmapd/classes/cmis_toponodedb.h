// CMISTopologyNodeDB, the managed-object class topoNodeDB: the node-database settings (layer names, status names, severity propagation).
#pragma once

#include "topo_attributes.h"

class TopoObject;
class TopoClassInfo;
class CMISTopologyContainer;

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

    // The node-database actions. Each handler takes the action type and the action
    // information; true with its reply stored in `response` (or sent already and `response`
    // empty), false with an exception pending.
    char get_toponodes_by_something(Asn1Value& action_type, Asn1Value& action_information);
    char get_toponodes(Asn1Value& action_type, Asn1Value& action_information);
    char get_modata(Asn1Value& action_type, Asn1Value& action_information);
    char get_nodeattrlist(Asn1Value& action_type, Asn1Value& action_information);
    char set_toponodes(Asn1Value& action_type, Asn1Value& action_information);
    char get_viewgraph(Asn1Value& action_type, Asn1Value& action_information);
    char get_nodereport(Asn1Value& action_type, Asn1Value& action_information);

    // Builds one action reply (linked when a class or an instance is given) and sends it now.
    char send_linked_action_reply(const Asn1Value& oc, const Asn1Value& oi,
                                  const Asn1Value& action_type, const Asn1Value reply_information);
    // The single action reply of a handler, stored in `response` for the request engine.
    char store_action_reply(const Asn1Value& action_type, const Asn1Value& reply_information);
};

// The short node record of the view graph, SEQUENCE { INTEGER id, GraphicString name }, with the
// given topoNode wrapper pointed at the node; false with an exception pending.
bool make_toponodedata(CMISTopologyContainer* node_wrapper, unsigned int id, Asn1Value& out);
