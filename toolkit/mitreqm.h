// Request reception and the request engine over the local object tree. Requests arriving on
// the request port are checked, queued and run: the base object is found by name, the scope
// walked down through the containers, the filter tested on each object reached and the
// operation asked of each selected object; the objects' answers become linked replies closed
// by an empty final reply, or an error reply. Cancel-get requests are carried out too.
#pragma once

#include "guard/ace.h"
#include "toolkit/mitauxfilt.h"
#include "toolkit/mitutils.h"
#include "vqa/address.h"
#include "vqa/message.h"
#include "vqa/message_sap.h"

#include <deque>
#include <list>
#include <memory>

class MT_MISHandler;
class MT_Monitor;

extern MessageSAP* MT_mpa_sap;
extern MT_MISHandler* MT_mis_handler;
extern char MT_req_error;
extern MessType MT_err_t;
// The access-control engine arriving requests are checked with; null checks nothing. A refused
// request is answered with the access-denied error reply (type 16).
extern ACE* MT_ace_ptr;
inline constexpr MessType ACCESS_DENIED_ERR = 16;
// A request whose filter lies beyond the filter bounds is answered with the invalid filter.
inline constexpr MessType MT_INVALID_FILTER_ERR = 18;

// An accepted request waiting to be served; owns its message.
class MT_ArrivalMess {
public:
    MT_ArrivalMess(ObjReqMess* msg, MT_MISHandler* handler) : msg(msg), handler(handler) {}
    ~MT_ArrivalMess() { Message::delete_message(msg); }
    MT_ArrivalMess(const MT_ArrivalMess&) = delete;
    MT_ArrivalMess& operator=(const MT_ArrivalMess&) = delete;

    static void service_arrival_q(MT_ArrivalMess* first);

    ObjReqMess* msg;
    MT_MISHandler* handler;
    static std::deque<MT_ArrivalMess*> MT_arrival_q;
};

// The access point replies, event reports and actions of the engine leave through.
class MT_MISHandler {
public:
    MT_MISHandler(const char* host, const char* name, int port, MessageSAP* sap) : sap(sap) {
        (void)host, (void)name, (void)port;
    }
    virtual ~MT_MISHandler() = default;

    bool send_event(MT_GenMO& mo, const Oid& event_type, const Asn1Value& event_info,
                    const Address& dest, const Address& relay);
    bool send_action(MT_GenMO& mo, const Asn1Value& oc, const Asn1Value& oi,
                     const Asn1Value& action_type, const Asn1Value& action_info,
                     const Address& dest);

    long word = 0;
    Asn1Value unused;
    MessageSAP* sap;

    // Requests in progress by invoke id.
    static HashImpl* mess_id_hash_table;
};

void MT_receive_request_msgs(void* client, void* msg);
void MT_test_handle_detach(void* client, void*);
int MT_verify_request(ObjReqMess* msg, MT_ArrivalMess** out);
void MT_error_resp(Message* req);
void MT_send_chg_event(Address&, Asn1Value&);

// The answer of an object: the reply it built, which the engine sends or deletes.
struct MT_SubInd {
    MT_SubInd(int kind, Message* reply) : reply(reply), kind(kind) {}
    Message* reply;
    int kind;
    int word = 0;
};

// One request in progress.
class MT_SupReq {
public:
    MT_SupReq(ObjReqMess* msg, MT_MISHandler* handler);
    ~MT_SupReq();
    MT_SupReq(const MT_SupReq&) = delete;
    MT_SupReq& operator=(const MT_SupReq&) = delete;

    bool begin_sup_req();
    void do_cancel_req();
    void remove_mon(MT_Monitor* m);

    bool linked() const;
    bool atomic() const { return msg->sync().atomic(); }

    // A copy the request owns: a request answered late must still read its message.
    MessagePtr own_msg;
    ObjReqMess* msg;
    int state = 0; // 2 running, 4 done, 130 cancelled
    long invoke_id;
    long word1 = 0;
    long word2 = 0;
    std::list<MT_Monitor*> monitors;
    MT_MISHandler* handler;
    MT_ClusterKeys* cluster_keys = nullptr;
    MT_ClusterObject* cluster_object = nullptr;

    static std::list<MT_SupReq*> MT_sup_req_q;
};

enum MT_MonitorState {
    STARTING = 0,
    MON_RUNNING = 2,
    MON_COMPLETED = 4,
    COMPLETED_RUNNING = 18,
    SHUT_DOWN = 32,
};

// The work of one request on one object.
class MT_Monitor : public MT_BaseMonitor {
public:
    MT_Monitor(MT_SupReq* req, std::list<MT_Monitor*>* list, MT_Monitor* parent, MT_BaseMO* mo,
               const Asn1Value& filter);
    ~MT_Monitor() override;

    bool start_req(MT_BaseMO& mo, int depth);
    void get_done(MT_SubInd* ind);
    void set_done(MT_SubInd* ind);
    void action_done(MT_SubInd* ind);
    void cr_done(MT_SubInd* ind);
    void del_done(MT_SubInd* ind);
    void local_proc_done();
    void request_done(MT_Monitor* child);
    bool send_resp(Message* reply);
    bool shut_down();
    void shut_final_update(MessType t);
    bool do_create_req();
    bool send_event(MT_GenMO& mo, const Oid& event_type, const Asn1Value& event_info,
                    Address& dest);

    static Message* build_empty_resp(MessType request_type);
    static Message* build_empty_resp_by_type(MessType type);

    // How the filter reads the object.
    MT_ClusterKeys*& cluster_keys_slot() override;
    MT_ClusterObject*& cluster_object_slot() override;
    Asn1Value get_mo_attr_value(unsigned long index, const AttributeInfo* info) override;
    const void* get_mo_decoded_rdn() override;
    void start_cluster_select(void* key, std::vector<DataUnit>& names) override;

    std::unique_ptr<MT_BaseFilter> filter;
    int state = STARTING;
    MT_SupReq* req;
    MT_Monitor* parent;
    MT_BaseMO* mo;
    int expected = 0;
    int pending = 0;
    int live_children = 0;
    int found_as = 0;
    char error = 0;
    MessType final_type = PROCESSING_FAILURE_ERR;
    char final_update = 0;
    std::list<MT_SubInd*> held;

private:
    void answered(MT_SubInd* ind);
    void complete();
    void failed();
    void discard_held();
};

MT_BaseFilter* create_filter(const Asn1Value& filter, const MT_BaseOC& oc, MT_BaseMonitor* monitor);
void MT_req_done(MT_Monitor* top);
void MT_ind_done(MT_Monitor* m);
void MT_cancel_pending_req(long invoke_id);
