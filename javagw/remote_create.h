// RemoteCreate: an M-CREATE of an object inside a Java agent. The agent creates an MBean of the
// Java class of the requested managed object class, named from the new object's naming value,
// and sets the request's attributes on it; the reply echoes those attributes. No notification
// is sent for it. An attribute the class does not have is refused (noSuchAttribute), so that
// the names, types and values handed to the agent stay parallel.
#pragma once

#include "torq_remote.h"

#include <string>
#include <vector>

namespace javagw {

class RemoteCreate : public Remote {
public:
    RemoteCreate(const Asn1Value& oi, const Asn1Value& oc, const Asn1Value& extra,
                 const AgentRecord& record);

    bool start_cr_req(PendingRequest* req, Asn1Value& attributes) override;
    // Reads the attribute list into the four lists; false when it is empty or unreadable.
    // An attribute the class lacks leaves `unknown` set to its identifier.
    bool make_create_attr_list(const Asn1Value& attributes, Oid& unknown);

    void external_call(ToJava& bridge) override;
    void call_done() override;

    std::vector<std::string> java_names;
    std::vector<std::string> java_types;
    ToJava::TextLists java_values;
    std::vector<Oid> attr_ids;
    std::vector<Asn1Value> attr_values; // as the request gives them, for a refusal's parameter
    std::int32_t failed_attr = -1;      // the attribute the agent's refusal is about, if one
};

} // namespace javagw
