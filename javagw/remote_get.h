// RemoteGet: an M-GET on objects inside a Java agent. The plain form reads attributes of the one
// object the request names and answers with one get reply; the scoped form reads every object
// of the agent whose class the request's filter selects, one linked get reply per object read.
#pragma once

#include "torq_remote.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace javagw {

class RemoteGet : public Remote {
public:
    // What the request reads of the objects of one class of the agent.
    struct ScopeGetVals {
        ToJava::TextLists java_values;
        std::string object_name;
    };
    struct ScopeGetData {
        std::vector<std::string> java_names;
        std::vector<std::string> java_types;
        std::vector<Oid> attr_ids;
        std::string class_name;
        std::vector<ScopeGetVals> results;
    };

    RemoteGet(const Asn1Value& oi, const Asn1Value& oc, const Asn1Value& extra,
              const AgentRecord& record);

    // Main thread. True when the order is on its way to the worker (or, scoped, an error reply
    // has been handed on); false with the request's error type set.
    bool start_get_req(PendingRequest* req, Asn1Value& attribute_ids) override;
    bool start_get_scoped_req(const Asn1Value& attribute_ids);
    // The request's attribute identifiers against `info`: only those the class has are read.
    bool make_get_attr_list(const Asn1Value& list, const ClassInfo& info, std::vector<Oid>& ids,
                            std::vector<std::string>& names, std::vector<std::string>& types);
    // A get reply's attribute list: objectClass and nameBinding first when every attribute is
    // read, then each attribute with a value.
    bool make_get_resp_list(const std::vector<Oid>& ids, const Asn1ValueArray& values,
                            Asn1Value& out);

    // Worker.
    void external_call(ToJava& bridge) override;
    void external_scoped_call(ToJava& bridge);
    // Main thread; both free the operation.
    void call_done() override;
    void scoped_call_done();
    void discarded() override;

    // The naming value of the Java object name: the key after the class (pkg.Widget.id=1
    // gives id=1), "null" for the single object of its class (domain:pkg.Gauge).
    static std::string naming_value_of(const std::string& object_name);

    std::vector<std::string> java_names;
    std::vector<std::string> java_types;
    ToJava::TextLists java_values;
    std::vector<Oid> attr_ids;
    std::vector<ScopeGetData> scope_list;
    // 0 no attribute list (every attribute, with objectClass and nameBinding); 1 an empty list
    // (none); 2 a list naming attributes.
    std::int32_t attr_mode = 0;

private:
    // Converts and lists the values read; false when they cannot be converted.
    // `key` is the object's naming value, the value of its naming attribute.
    bool build_reply_list(const std::vector<Oid>& ids, const std::vector<std::string>& types,
                          const ToJava::TextLists& values, std::string_view key);
};

} // namespace javagw
