// Notifications sent from the commit's object callbacks: the destination is the source of the
// request that registered the callback.
#pragma once

#include "cmis_topology_container.h"

#include <cstdint>
#include <functional>

class TopoClassInfo;
class TopoObject;

namespace topo_notify {

inline const char* const ATTRIBUTE_VALUE_CHANGE = "2.9.3.2.10.1";
inline const char* const OBJECT_CREATION = "2.9.3.2.10.6";
inline const char* const OBJECT_DELETION = "2.9.3.2.10.7";

// Sends one report; "Failed to issue notification\n" on the error channel when it cannot.
void send(CMISTopologyContainer* client, const char* event_type, const Asn1Value& instance,
          const Asn1Value& oc, const Asn1Value& info);
// objectCreation for a pending create, objectDeletion for a pending delete, else nothing;
// instance and class from the client and its request.
void creation_or_deletion(const TopoObject& object, CMISTopologyContainer* client);
// attributeValueChange over the set change bits (plus `offset`): `point_old` makes the
// client's getters read the before-image, `point_new` the object after the change.
void attribute_change(const TopoObject& object, CMISTopologyContainer* client,
                      TopoClassInfo& info, std::int32_t offset, const Asn1Value& instance,
                      const Asn1Value& oc, const std::function<void()>& point_old,
                      const std::function<void()>& point_new);

} // namespace topo_notify
