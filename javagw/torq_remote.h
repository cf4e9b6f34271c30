// The base of the operations on objects inside Java agents: the agent's address taken from its
// record, the hand-over to the agent's worker, reconnection, error replies, and the configure
// action of an agent object, which lists the agent's objects and derives its classes.
#pragma once

#include "torq_mit.h"
#include "torq_thread.h"

#include "torq/to_java.h"
#include "vqa/arrays.h"
#include "vqa/data_unit.h"
#include "vqa/oid.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace javagw {

class TORQ;
class ClassInfo;

// An agent's address record decoded once. Never changed after its decoding: the operations
// share it with their agent's worker, and a changed agent gets a new one.
struct AgentAddress {
    // The agent's SEQUENCE of agentAddr and supportedClasses. An undecodable record leaves the
    // fields decoded so far, and no classes.
    static std::shared_ptr<const AgentAddress> decode(const Asn1Value& record);

    std::string agent_key;
    DataUnit host;
    std::int32_t port = 0;
    DataUnit adaptor;
    DataUnit domain;
    // The supportedClasses, as the record holds them.
    Asn1Value classes;
};

// What an operation is built on: a record decoded here, or the agent cache's decoded form.
struct AgentRecord {
    AgentRecord(const Asn1Value& record) : address(AgentAddress::decode(record)) {}
    AgentRecord(std::shared_ptr<const AgentAddress> decoded) : address(std::move(decoded)) {}
    std::shared_ptr<const AgentAddress> address;
};

class Remote : public LogicalOi, public RemoteCall {
public:
    // The first five values go to LogicalOi; `record` is the agent's address record.
    Remote(const Asn1Value& oi, const Asn1Value& oc, const Asn1Value& aux1, const Asn1Value& nb,
           const Asn1Value& aux2, const AgentRecord& record);

    bool start_get_req(PendingRequest*, Asn1Value&) override { return true; }
    bool start_set_req(PendingRequest*, Asn1Value&) override { return true; }
    bool start_cr_req(PendingRequest*, Asn1Value&) override { return true; }
    bool start_del_req(PendingRequest*) override { return true; }
    bool start_action_req(PendingRequest*, Asn1Value&, Asn1Value&) override { return true; }

    // The configure action of `agent` for `req`; this object when the agent's worker took it.
    Remote* start_request(PendingRequest* req, TORQ* agent);
    // The operation of message type `type` on the object `oi` inside `agent`; null when the
    // class is unknown (the caller answers 14) or the type has no remote form yet.
    static Remote* create_remote(MessType type, const Asn1Value& oi, const Asn1Value& oc,
                                 TORQ* agent);
    // The same with the agent's address record already looked up (the record of an agent
    // object, or of the agent the name lies in).
    static Remote* create_remote(MessType type, const Asn1Value& oi, const Asn1Value& oc,
                                 const AgentRecord& record);
    // The octets of the value of the instance's last naming attribute; empty when unreadable.
    static DataUnit get_naming_attribute(const Asn1Value& instance);
    // Worker: the Java object name of the target, domain:Class for the naming value "null" and
    // domain:Class.key=value for key=value; empty when none can be formed.
    DataUnit get_torq_oi(const DataUnit& java_class) const;
    // The instance of the agent's object of Java object name `name`: the request's names down
    // to the agent, then the naming attribute of `class_info` with the name's key (or "null"
    // for the single object of its class); empty when the name has no colon. Finds
    // `class_info` by the name's class when it is not set.
    Asn1Value java_to_dn(const std::string& name);
    // The object classes a scoped request's filter names (none: every class); false when the
    // filter is anything but object-class equalities, alone or under one or.
    bool get_filter_oids();
    bool in_filter_list(const Oid& object_class) const;
    // Sets `class_info` to the target's class metadata, found by its class value, else by its
    // instance. False with the error type in `code`: noSuchObjectClass when there is none,
    // classInstanceConflict when the class named is not the class of the name's naming
    // attribute.
    bool find_class_info(MessType& code);
    // Whether the last relative name of `instance` is named by the class's naming attribute
    // (its first attribute).
    static bool names_its_class(const ClassInfo& info, const Asn1Value& instance);
    // The Java class names of the agent record's supportedClasses (none when the record could
    // not be read in full).
    std::vector<std::string> supported_classes() const;
    // Hands this operation to the agent's worker (started on first use); false when refused.
    bool create_remote_thread();
    // get_naming_attribute of `oi`, from the walk find_class_info made of it.
    DataUnit naming_attribute();

    // Worker: the configure action's listing of every object of the agent's domain.
    void external_call(ToJava& bridge) override;
    // Main thread: completes the operation and frees it.
    void call_done() override;
    // Main thread: the worker stopped before running it; answered as a processing failure.
    void discarded() override;
    // Worker: after a lost connection, reconnects (three times at most per operation) and runs
    // the call again.
    bool retry_connect(ToJava& bridge);
    // Worker: after a bridge call that failed with `code`. A lost connection is made again and
    // the whole call run again (retry_connect), and a call that timed out ends the operation
    // as a lost connection: true, and the caller stops. Otherwise `code` becomes the
    // operation's status: false.
    bool call_failed(ToJava& bridge, std::int32_t code);
    // The error reply of `code` (a bridge status or an error reply type), handed to the request.
    bool send_error_mess(std::int32_t code);

    // The distinct Java class names of Java object names, in order of first appearance.
    static std::vector<std::string> get_classes_from_objects(const std::vector<std::string>& names);
    // The reply type and text of an error code; the text is empty for a code passed on as it is.
    static MessType error_type_of(std::int32_t code, std::string& text);
    // Typed texts <-> ASN.1 values of the twenty Java type names; false on the first failure.
    static bool str_to_asn(const std::vector<std::string>& types, const ToJava::TextLists& values,
                           Asn1ValueArray& out);
    static bool str_to_asn(const std::string& type, const ToJava::TextList& texts, Asn1Value& out);
    static bool asn_to_str(const Asn1Value& value, ToJava::TextList& texts);

private:
    // Set first: the fields below are its own.
    std::shared_ptr<const AgentAddress> address_;

public:
    DataUnit naming_value;
    const std::string& agent_key;
    const DataUnit& host;
    const std::int32_t& port;
    const DataUnit& adaptor;
    const DataUnit& domain;
    bool scoped = false;
    std::vector<std::string> object_names;
    MessType op_type = 0;
    std::int32_t status = 0;
    PendingRequest* request = nullptr;
    TORQ* agent = nullptr;
    std::string error_text;
    std::int32_t retries = 0;
    ClassInfo* class_info = nullptr;
    std::vector<Oid> filter_oids;

protected:
    // The attribute id and value of the last relative name of `oi`, walked to once for the
    // checks of one operation. False when the walk fails; either part may be empty.
    bool last_name(const Asn1Value*& attribute, const Asn1Value*& value);

    // Connects the worker's bridge to this agent; false with `status` set when it cannot.
    bool connect(ToJava& bridge);
    // Worker: connects, then forms the target's Java object name (get_torq_oi of its class);
    // empty with `status` set when either fails.
    DataUnit connect_to_target(ToJava& bridge);

private:
    // What last_name found: 0 not walked yet, 1 found, -1 the walk failed.
    int last_state_ = 0;
    Asn1Value last_attr_;
    Asn1Value last_value_;
};

} // namespace javagw
