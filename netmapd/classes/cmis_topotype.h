// CMISTopologyType, the managed-object class topoType: one instance per topology node type,
// with its base types, legal arcs and children, layer, draw method, levels and user data.
#pragma once

#include "topo_attributes.h"

#include <string>

class TopoObject;
class TopoClassInfo;

// The distinguished name of the topoType `type_name` under the MIS's system object.
bool make_type_oi(std::string type_name, Asn1Value& out);

class CMISTopologyType : public CMISTopologyWrapper<TopoType> {
public:
    CMISTopologyType(PendingRequest* request, TopoType* object);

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
