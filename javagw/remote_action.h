// RemoteAction: an M-ACTION on objects inside a Java agent, carried as a call of the Java method
// that the class metadata names for the action type. The plain form calls it on the one MBean
// the request names; the scoped form on every object of the selected classes that define the
// action (and that the request may reach), each class with its own method and types, and
// answers one reply per object.
#pragma once

#include "remote_scope.h"
#include "torq_remote.h"

#include "vqa/oid.h"

#include <string>
#include <vector>

namespace javagw {

class RemoteAction : public Remote {
public:
    // One selected class of a scoped action, with its own method for the action.
    struct ActionData : ScopedClass {
        // This class's method and types for the action; empty when it does not define it.
        std::string method_name;
        std::string info_type;
        std::string reply_type;
        std::vector<std::vector<std::string>> replies; // in step with `objects`
    };

    RemoteAction(const Asn1Value& oi, const Asn1Value& oc, const Asn1Value& extra,
                 const AgentRecord& record);

    bool start_action_req(PendingRequest* req, Asn1Value& type, Asn1Value& info) override;
    bool start_action_scoped_req(const Asn1Value& info, const Asn1Value& type);
    void external_call(ToJava& bridge) override;
    void external_scoped_call(ToJava& bridge);
    void call_done() override;
    void scoped_call_done();

    // The method and types of `action` in `info`'s actions; false (all three empty) when the
    // class does not define it.
    static bool find_method(const ClassInfo& info, const Oid& action, std::string& method,
                            std::string& info_type, std::string& reply_type);

    std::vector<ActionData> scope_list;
    std::string method_name;
    std::vector<std::string> info_values;
    std::string info_type;
    std::string reply_type;
    std::vector<std::string> reply_values;
    Oid action_type;
    ScopePass pass = ScopePass::list_and_act;

private:
    // Reads the request's action type (the global form) into `action_type`.
    bool read_action_type(const Asn1Value& type);
    void call_listed(ToJava& bridge);
    // A reply of type 10 for `instance` of class `cls` with the converted `texts`; null with a
    // failure recorded when it cannot be built.
    Message* build_reply(const Asn1Value& cls, const Asn1Value& instance, const std::string& type,
                         const std::vector<std::string>& texts);
};

} // namespace javagw
