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

// "Failed to issue notification\n" on the error channel.
void report_failure();
// Sends one report; report_failure() when it cannot.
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
// attributeValueChange of `current`, the object the client wraps in `wrapped`, named by
// `name(instance)` in the class `class_id`: the getters read `wrapped` pointed at the
// before-image (the object itself without one), then at `current`; `wrapped` is left as found.
template <class Model, class Name>
void wrapped_change(const TopoObject& object, CMISTopologyContainer* client, TopoClassInfo& info,
                    std::int32_t offset, const Oid& class_id, Model*& wrapped, Model* current,
                    Name name) {
    Model* const kept = wrapped;
    const Model* before = current->get_before_image();
    auto* old_image = const_cast<Model*>(before ? before : current);
    Asn1Value instance, oc;
    if (!name(instance) || !oc.encode_oid(TAG_CONT(0), class_id)) {
        report_failure();
        return;
    }
    attribute_change(
        object, client, info, offset, instance, oc, [&] { wrapped = old_image; },
        [&] { wrapped = current; });
    wrapped = kept;
}

} // namespace topo_notify
