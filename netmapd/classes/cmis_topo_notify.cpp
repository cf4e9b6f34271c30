// Notifications of the topology classes.
#include "cmis_topo_notify.h"

#include "cmis_topoclass.h"
#include "pending_request.h"
#include "topo_server_globals.h"
#include "model/topo_object.h"
#include "toolkit/mpa_utils.h"
#include "vqa/arrays.h"

namespace topo_notify {

// Builds the notifications for created, deleted and changed topology objects and issues them
// through the server's event access point. creation_or_deletion and attribute_change prepare the
// event and both end in send, which addresses it with the source of the client's original request.
// A failure is printed and not returned, so callers cannot tell.
void report_failure() { topo_error.print(60, "Failed to issue notification\n"); }

void send(CMISTopologyContainer* client, const char* event_type, const Asn1Value& instance,
          const Asn1Value& oc, const Asn1Value& info) {
    if (!issue_notif(TopoServerGlobals::ev_sap, client->request->orig_msg->source(),
                     Oid(event_type), instance, oc, info))
        report_failure();
}

// An object in neither a create nor a delete operation sends nothing.
void creation_or_deletion(const TopoObject& object, CMISTopologyContainer* client) {
    const char* event = nullptr;
    if (object.get_operation() == TopoObject::CREATE)
        event = OBJECT_CREATION;
    else if (object.get_operation() == TopoObject::DELETE)
        event = OBJECT_DELETION;
    if (!event)
        return;
    send(client, event, client->get_object_instance(), client->request->orig_msg->oc(),
         TopoServerGlobals::null_asn);
}

void attribute_change(const TopoObject& object, CMISTopologyContainer* client,
                      TopoClassInfo& info, std::int32_t offset, const Asn1Value& instance,
                      const Asn1Value& oc, const std::function<void()>& point_old,
                      const std::function<void()>& point_new) {
    const BitVec& bits = object.changed_bits();
    OidArray ids;
    Asn1ValueArray old_values, new_values;
    for (std::size_t b = 0; b < bits.size(); ++b) {
        if (!bits[b])
            continue;
        // Bits count from the class's own start: with offset 32, bit 3 looks up record 35. A bit
        // without a record is left out.
        TopoAttrReposit* record = info.find_by_bit(offset + static_cast<std::int32_t>(b));
        if (!record)
            continue;
        Asn1Value old_value, new_value;
        // The getter reads through the client, so point_old and point_new must switch what it sees
        // before each call.
        if (record->getter) {
            point_old();
            (void)record->getter(client, old_value);
            point_new();
            (void)record->getter(client, new_value);
        }
        // Appended even without a getter, with empty values, so that the three arrays stay matched
        // by index.
        ids.append(record->attr_oid);
        old_values.append(old_value);
        new_values.append(new_value);
    }
    Asn1Value change_info;
    if (!make_attr_chginfo(ids, old_values, new_values, change_info)) {
        report_failure();
        return;
    }
    send(client, ATTRIBUTE_VALUE_CHANGE, instance, oc, change_info);
}

} // namespace topo_notify
