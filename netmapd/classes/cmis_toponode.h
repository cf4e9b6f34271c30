// CMISTopologyNode, the managed-object class topoNode: one instance per topology node, named
// by its id under the node database.
#pragma once

#include "topo_attributes.h"
#include "model/topo_node.h"

class TopoObject;
class TopoClassInfo;

// The distinguished name of the node `node_id` under the node database.
bool make_node_oi(unsigned int node_id, Asn1Value& out);

class CMISTopologyNode : public CMISTopologyWrapper<TopoNode> {
public:
    CMISTopologyNode(PendingRequest* request, TopoNode* node);

    static void initialize();
    static TopoClassInfo& info();
    static void attr_val_change_cb(const TopoObject& object, void* client);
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
