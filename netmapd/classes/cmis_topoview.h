// CMISTopologyView, the managed-object class topoView: the view side of a container node
// (background image, map configuration file); and CMISTopologyViewNode, topoViewNode: one
// node placed in one view, with its position there.
#pragma once

#include "topo_attributes.h"
#include "model/topo_container.h"

class TopoObject;
class TopoClassInfo;

bool make_view_oi(unsigned int view_id, Asn1Value& out);
bool make_viewnode_oi(unsigned int view_id, unsigned int node_id, Asn1Value& out);

class CMISTopologyView : public CMISTopologyWrapper<TopoNode> {
public:
    CMISTopologyView(PendingRequest* request, TopoNode* view);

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

class CMISTopologyViewNode : public CMISTopologyWrapper<TopoViewNode> {
public:
    CMISTopologyViewNode(PendingRequest* request, TopoViewNode* view_node);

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

    // The view that holds the placement; `object` is the operation's copy of the placement.
    TopoContainer* view = nullptr;
    TopoViewNode placement;
};
