// TORQ: the managed object of one Java agent registered with the gateway, kept as one row of
// the agent table; the identifiers by which the gateway knows its own objects (the root, the
// agent objects, the agent class's attributes and its configure action), their encoded forms;
// the analysis of an object instance into the agent's name and the naming attributes that tell
// the three name forms apart; and the cache of the agents' address records.
#pragma once

#include "torq_mit.h"
#include "torq_remote.h"
#include "vqa/arrays.h"
#include "vqa/asn1_type.h"
#include "vqa/asn1_value.h"
#include "vqa/data_unit.h"
#include "vqa/oid.h"

#include <functional>
#include <map>
#include <memory>
#include <string>

namespace javagw {

class DBProxyAgent;

class TORQ final : public LogicalOi {
public:
    // The attribute table: `oids` and `vals` run in parallel.
    enum { OBJ_CLASS = 0, NAME_BINDING = 1, AGENT_ID = 2, AGENT_ADDR = 3, SUPP_CLASSES = 4 };
    static constexpr int NUM_ATTRS = 5;
    enum Trans_type { INSERT = 0, UPDATE = 1, DELETE = 2 };

    TORQ(const Asn1Value& instance, const Asn1Value& object_class, const Asn1Value& third,
         const Asn1Value& name_binding, const Asn1Value& fifth);
    ~TORQ() override;

    // Fills agentId, agentAddr and supportedClasses from a row; 0 (ResourceLimX) when the name
    // cannot be encoded.
    int set_vals(const DBProxyAgent& row);
    // Writes the row; 0 with an error pending when it is not written.
    int commit_to_database(Trans_type kind);
    // The SEQUENCE of agentAddr and supportedClasses, also entered in the cache.
    Asn1Value get_attr_vals();
    Asn1Value get_val(int index) const { return vals[static_cast<std::size_t>(index)]; }

    bool start_get_req(PendingRequest* req, Asn1Value& attribute_ids) override;
    bool start_set_req(PendingRequest* req, Asn1Value& modifications) override;
    bool start_cr_req(PendingRequest* req, Asn1Value& attributes) override;
    bool start_del_req(PendingRequest* req) override;
    bool start_action_req(PendingRequest* req, Asn1Value& action_type,
                          Asn1Value& action_info) override;

    // The end of the configure action: stores a non-empty `classes` as supportedClasses and
    // answers the action with the classes, new or unchanged.
    int remote_action_cb(PendingRequest* req, Asn1Value& classes);

    // An agent's record in the cache with its decoded form, made together and replaced together.
    struct CachedRecord {
        Asn1Value record;
        std::shared_ptr<const AgentAddress> address;
    };
    // The agent attribute cache, keyed by the agent name of `instance`.
    static int add_agent_hash_entry(const Asn1Value& instance, TORQ* agent);
    static Asn1Value get_agent_hash_entry(const Asn1Value& instance);
    static void remove_agent_hash_entry(const Asn1Value& instance);
    static std::map<std::string, CachedRecord, std::less<>> agent_attr_hash;

    // The syntaxes of agentAddr and supportedClasses, and the attribute identifiers in table
    // order; filled by the first construction.
    static Asn1Type agent_addr_type;
    static Asn1Type supported_classes_type;
    static OidArray oids;

    Asn1ValueArray vals;

    // The row's texts of agentAddr and supportedClasses, written by the attributes' syntaxes;
    // false (InvalidX) when a value does not fit its syntax.
    bool row_texts(std::string& name, std::string& addr, std::string& classes) const;

    static const Oid root_naming_attr_oid;
    static const Oid root_oc_oid;
    static const Oid root_nb_oid;
    static const Oid agent_naming_attr_oid;
    static const Oid agent_oc_oid;
    static const Oid agent_nb_oid;
    static const Oid agentId_oid;
    static const Oid agentAddr_oid;
    static const Oid supportedClasses_oid;
    static const Oid configure_agent_oid;
    // The specific error of the remote operations' error replies.
    static const Oid remote_error_oid;

    // Empty until encode_statics (MPAGlobals::init) sets them, once.
    static Asn1Value root_naming_attr_asn;
    static Asn1Value root_oc_asn;
    static Asn1Value root_nb_asn;
    static Asn1Value agent_naming_attr_asn;
    static Asn1Value agent_oc_asn;
    static Asn1Value agent_nb_asn;
    static void encode_statics();

    // The agent's name: the value of the third relative name of a distinguished name, of the
    // second of a local one. Empty, with InvalidX pending, when it cannot be read; empty without
    // an error for a value in neither name form.
    static DataUnit get_agent_from_oi(const Asn1Value& instance);
    // The attribute of the agent-level relative name (the third of a distinguished name with
    // more than two, else the second; the second of a local one with more than one, else the
    // first). With `next`, the attribute of the relative name after it too, from the same walk
    // (left empty, InvalidX pending, when that name cannot be read).
    static Oid get_agent_naming_oid(const Asn1Value& instance, Oid* next = nullptr);
    // The attribute of the last relative name, whatever the form.
    static Oid get_naming_oid(const Asn1Value& instance);

private:
    // An error reply of `type` whose parameter is `parameter`, handed to the create's request.
    bool answer_create_error(PendingRequest* req, MessType type, const Asn1Value& parameter);
    // A notification about this agent.
    void notify(const Oid& event_type, const Asn1Value& info) const;
};

// The name of the agent `name` below the root `root`.
bool agent_instance(const Asn1Value& root, const std::string& name, Asn1Value& out);

} // namespace javagw
