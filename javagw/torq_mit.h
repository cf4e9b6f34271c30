// The gateway's request machinery: the logical objects that answer for one request (the root,
// an agent, an object inside an agent) and their resolution from an object instance; the
// pending requests with their single, linked and held-back replies; the request port's entry,
// the queue of pending requests, cancel-get and the end of the process when the MIS goes.
#pragma once

#include "qxutil/queue_impl.h"
#include "vqa/asn1_value.h"
#include "vqa/callback.h"
#include "vqa/message.h"

#include <atomic>
#include <cstdint>

class MessageSAP;

namespace javagw {

class PendingRequest;

class LogicalOi {
public:
    LogicalOi(const Asn1Value& oi, const Asn1Value& oc, const Asn1Value& aux1, const Asn1Value& nb,
              const Asn1Value& aux2);
    // Releases the values; reply messages still held are freed too, so that none leaks.
    virtual ~LogicalOi();
    LogicalOi(const LogicalOi&) = delete;
    LogicalOi& operator=(const LogicalOi&) = delete;

    virtual bool start_get_req(PendingRequest* req, Asn1Value& attribute_ids) = 0;
    virtual bool start_set_req(PendingRequest* req, Asn1Value& modifications) = 0;
    virtual bool start_cr_req(PendingRequest* req, Asn1Value& attributes) = 0;
    virtual bool start_del_req(PendingRequest* req) = 0;
    virtual bool start_action_req(PendingRequest* req, Asn1Value& action_type,
                                  Asn1Value& action_info) = 0;

    // The last taker of a kind gets the stored reply, earlier ones a copy.
    bool get_get_resp(Message*& reply);
    bool get_set_resp(Message*& reply);
    bool get_del_resp(Message*& reply);
    bool get_action_resp(Message*& reply);
    bool get_cr_resp(Message*& reply);

    // The logical object an instance names, or null (nothing pending when there is no such
    // object; ResourceLimX when the name cannot be taken apart).
    static LogicalOi* find_instance(MessType type, const Asn1Value& oi, const Asn1Value& oc);

    std::uint32_t refs = 0;
    std::uint32_t set_count = 0;
    std::uint32_t get_count = 0;
    std::uint32_t action_count = 0;
    std::uint32_t del_count = 0;
    Message* get_resp = nullptr;
    Message* set_resp = nullptr;
    Message* cr_resp = nullptr;
    Message* del_resp = nullptr;
    Message* action_resp = nullptr;
    Asn1Value oi;
    Asn1Value oc;
    Asn1Value aux1;
    Asn1Value nb;
    Asn1Value error_info;
    Asn1Value aux2;
    Asn1Value attr_list;

private:
    static bool take(std::uint32_t& count, Message*& slot, Message*& reply);
};

class RespQElement : public QueueElem {
public:
    explicit RespQElement(Message* r) : reply(r) {}
    ~RespQElement() override;
    Message* reply;
};

// States of a pending request.
enum : std::int32_t {
    PR_QUEUED = 0,
    PR_STARTING = 1,
    PR_STARTED = 2,
    PR_ENDED_WHILE_STARTING = 3,
    // Cancelled while its start or its operations still run: answered at the cancel-get, its
    // later replies are dropped and it is destroyed by whoever ends it.
    PR_CANCELLED = 6,
};

class PendingRequest : public QueueElem {
public:
    PendingRequest(ObjReqMess* request, MessageSAP* sap, char granted, char remote, char scoped);
    ~PendingRequest() override;

    char start_req(Callback& done);
    int build_list();
    int build_list_base_object();
    int build_list_root_object();
    int build_list_agent_object();
    int do_create_req();
    // The walk over the agent table of a request scoped from the root: mode 0 the agent
    // objects the filter selects, mode 1 the objects inside the agents.
    bool handle_scoped_requests(char mode);
    char operation_start(ObjReqMess* request, LogicalOi* object);

    void get_done(LogicalOi* object);
    void set_done(LogicalOi* object);
    void cr_done(LogicalOi* object);
    void del_done(LogicalOi* object);
    void action_done(LogicalOi* object);
    char send_resp(Message* reply, Asn1Value error_info);
    // A cancel-get of this started get: answers it at once (operationCancelled, or the empty
    // final reply of a series) and marks it cancelled, so that what its operations still bring
    // is dropped.
    void answer_cancelled();

    // Linked mode: form 3 with a scope beyond the base object.
    bool linked_mode() const;

    static QueueImpl* q_pending_reqs;
    // Bumped by every destructor: a walk that ran nested passes learns whether it still holds
    // live requests.
    static std::uint64_t destroyed_count;

    MessageSAP* resp_sap;
    ObjReqMess* request;
    std::int32_t invoke_id;
    char failed = 0;
    char error_pending = 0;
    MessType error_type = PROCESSING_FAILURE_ERR;
    char remote;
    char scoped;
    Callback done_cb;
    char granted;
    std::int32_t started = 0;
    std::atomic<std::int32_t> outstanding{0};
    std::int32_t state = PR_QUEUED;
    // Set while service_req_q runs this request's start: the walk, not req_done, ends it then.
    bool starting = false;
    // Its last reply (one without the linked mark) has been handed to the request port.
    bool answered = false;
    QueueImpl replies;

private:
    void completion(LogicalOi* object, bool (LogicalOi::*take)(Message*&), bool linkable);
    // Addresses and hands one reply to the request port, without a dispatcher pass; false
    // (the reply freed) for a request sent unconfirmed.
    bool deliver(Message* reply, const Asn1Value& error_info);
};

// The request port's callback, the queue's service, the completion of a request, cancel-get
// and the end of the process when the MIS or the request port goes away.
void receive_request(MessageSAP* sap, void* client);
int verify_request(ObjReqMess* request);
void service_req_q();
void req_done(void* request, void* data);
void cancel_get(std::int32_t invoke_id, ObjReqMess* cancel);
void handle_detach(void* client, void* data);

// The address record (agentAddr and supportedClasses) of the agent `oi` names or lies inside,
// from the agent cache, else read from the agent table and entered in the cache. False when
// there is no such agent (nothing pending) or the table cannot be read (an error pending).
bool agent_record(const Asn1Value& oi, Asn1Value& record);

// What a request that cannot be answered otherwise gets: one error reply of `type` through
// the request port.
void answer_error(MessType type, Message* request);

// Error reply types of the gateway.
inline constexpr MessType NO_SUCH_OBJECT_CLASS_ERR = 14;
inline constexpr MessType NO_SUCH_OBJECT_INSTANCE_ERR = 15;
inline constexpr MessType INVALID_ATTRIBUTE_VALUE_ERR = 20;
inline constexpr MessType GET_LIST_ERR = 21;
inline constexpr MessType MISSING_ATTRIBUTE_VALUE_ERR = 34;
inline constexpr MessType NO_SUCH_INVOKE_ID_ERR = 36;
inline constexpr MessType DUPLICATE_OBJECT_INSTANCE_ERR = 25;
// classInstanceConflict: a name that cannot be an object of the class given.
inline constexpr MessType CLASS_INSTANCE_CONFLICT_ERR = 33;
inline constexpr MessType RESOURCE_LIMIT_ERR = 45;

} // namespace javagw
