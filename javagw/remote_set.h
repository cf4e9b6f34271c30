// RemoteSet: an M-SET on objects inside a Java agent. The plain form sets the one object the
// request names; the scoped form sets every object of the classes the request's filter selects
// and answers with one reply per object.
//
// The lists handed to the agent stay parallel: a modification of an attribute the class lacks
// is refused (noSuchAttribute), and so is set-to-default, which a Java agent has no value for
// (setListError, invalidOperator). Add and remove reach the agent as what they are: the worker
// reads the attribute's values, adds or removes the given ones and sets the result; on a
// single-valued attribute they are refused like set-to-default. In the scoped form each class
// carries its own Java names and types, and each object is checked by the access-control
// engine before it is set (unless the request was granted in full): the worker lists the
// objects first, the main thread checks them, and the worker then sets those it may.
#pragma once

#include "remote_scope.h"
#include "torq_remote.h"

#include <cstdint>
#include <string>
#include <vector>

namespace javagw {

class ClassInfo;

class RemoteSet : public Remote {
public:
    // One modification as the request gives it.
    struct Modification {
        Oid id;
        std::int32_t op = 0;
        ToJava::TextList texts;
        Asn1Value value; // as the request gives it, for a refusal's parameter
    };
    // One object set (or refused by the agent) and the values it was given.
    struct ObjectResult {
        std::string name;
        std::int32_t code = 0; // 0 set; otherwise the bridge's failure code
        std::int32_t failed = -1; // the modification the failure is about, if one
        ToJava::TextLists values;
    };
    // A selected class of the scoped form; its objects are listed, then kept by the access
    // check.
    struct ScopeSetData : ScopedClass {
        std::vector<std::string> java_names; // this class's, parallel to the modifications
        std::vector<std::string> java_types;
        bool listed = false;
        std::vector<ObjectResult> results;
    };

    RemoteSet(const Asn1Value& oi, const Asn1Value& oc, const Asn1Value& extra,
              const AgentRecord& record);

    bool start_set_req(PendingRequest* req, Asn1Value& modifications) override;
    bool start_set_scoped_req(Asn1Value& modifications);
    // Reads the modification list; false when it is empty or cannot be read.
    bool make_set_attr_list(const Asn1Value& modifications);

    void external_call(ToJava& bridge) override;
    void external_scoped_call(ToJava& bridge);
    void call_done() override;
    void scoped_call_done();

    std::vector<Modification> mods;
    std::vector<Oid> attr_ids;
    // Plain form: the class's Java names and types of the modifications, and what was sent.
    std::vector<std::string> java_names;
    std::vector<std::string> java_types;
    ToJava::TextLists java_values;
    std::vector<ScopeSetData> scope_list;
    // The scoped form's objects are listed before they are checked and set.
    bool listing = false;
    // Plain form: the modification the agent's refusal is about, if one.
    std::int32_t failed_mod = -1;

private:
    // Checks each modification against a class's attributes, filling its Java names and
    // types; false with the refusal's code and error information when it cannot carry them.
    bool names_for(const ClassInfo& info, std::vector<std::string>& names,
                   std::vector<std::string>& types, std::int32_t& code, Asn1Value& refusal);
    // Sets one object, leaving the values it was given in `sent`; add and remove read its
    // current values first. False with the failure's code in `code` and the modification it is
    // about (or -1) in `failed`.
    bool set_one(ToJava& bridge, const std::string& object, const DataUnit& naming,
                 const std::vector<std::string>& names, const std::vector<std::string>& types,
                 ToJava::TextLists& sent, std::int32_t& code, std::int32_t& failed);
    // The error information of a refusal `code` of the modification `failed`; false when it
    // has none of its own.
    bool refusal_info(std::int32_t code, std::int32_t failed, Asn1Value& info) const;
    // Hands one reply to the request.
    void hand_reply(Message* reply);
    // The set reply of one object; null when it cannot be built.
    Message* set_reply(const Asn1Value& oc, const Asn1Value& instance,
                       const std::vector<std::string>& types, const ToJava::TextLists& values);
};

} // namespace javagw
