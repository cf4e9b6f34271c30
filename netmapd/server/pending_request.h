// netmapd::PendingRequest: one admitted CMIS request (or alarm record) of the topology server,
// from verification to its last reply, and the static queue the records wait in. The record
// selects the instances a request reaches, starts one wrapper per instance and turns each
// instance's outcome into replies (single, linked, or held back for an atomic request).
#pragma once

#include "cmis_topology_container.h"
#include "qxutil/queue_impl.h"
#include "vqa/message.h"
#include "vqa/wire.h"

#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class MessageSAP;

namespace netmapd {

// One collected sub-response of an atomic scoped request; owns its wrapper.
class RespElement {
public:
    explicit RespElement(CMISTopologyContainer* wrapper) : wrapper(wrapper) {}
    ~RespElement() { delete wrapper; }
    RespElement(const RespElement&) = delete;
    RespElement& operator=(const RespElement&) = delete;

    CMISTopologyContainer* wrapper;
};

// How the walks list the subordinates of the databases and the children of a view: from the
// topology model, replaceable so that the engine can be driven without stored nodes.
struct TopoWalkSource {
    // The nodes a page at a time, in walk order: the first page without `after`, then those
    // after the last id of the page before; at most `max_count` each. A page shorter than that
    // is the last.
    std::function<std::vector<unsigned>(std::optional<unsigned> after, int max_count)> nodes_after;
    std::function<std::vector<std::string>()> all_types;
    std::function<std::vector<unsigned>()> all_views;
    // The children of a view, first to start first; false when the node is no container.
    std::function<bool(unsigned view_id, std::vector<unsigned>& children)> view_children;
    static TopoWalkSource& get();
};

enum PendingState : std::int32_t {
    PR_QUEUED = 0,
    PR_STARTING = 1,
    PR_RUNNING = 2,
    PR_DONE = 3,
    PR_CANCELLED = 6,
};

class PendingRequest : public QueueElem {
public:
    PendingRequest(ObjReqMess* message, MessageSAP* reply_sap, GDMOType gdmo_type, long node_id,
                   std::string type_name, long view_id, long view_node_id);
    ~PendingRequest() override;
    PendingRequest(const PendingRequest&) = delete;
    PendingRequest& operator=(const PendingRequest&) = delete;

    static void verify_request(ReqMess* message);
    static void cancel_pending_request(std::int32_t invoke_id);
    static void service_requests();
    static void send_resp(void* wrapper);
    // Sends one reply of the request (addressed to its manager here), or drops it when the
    // request was cancelled or is unconfirmed; the reply is taken over either way.
    static void send_reply(PendingRequest* request, Message* reply);

    char start_req();
    char do_create_req();
    char do_event_req();
    char build_list();
    char do_operation(GDMOType type);
    char handle_scoped_toponodedb();
    char handle_scoped_toponode();
    char handle_scoped_topotypedb();
    char handle_scoped_topotype();
    char handle_scoped_topoviewdb();
    char handle_scoped_topoview();
    char handle_scoped_topoviewnode();
    void sub_req_done(CMISTopologyContainer* wrapper);
    const Asn1Value& get_filter() const;

    bool scoped() const;
    bool atomic() const { return scoped() && orig_msg->sync().atomic(); }

    static QueueImpl* q_pending_reqs;

    MessageSAP* reply_sap;
    ObjReqMess* orig_msg;
    std::int32_t invoke_id;
    char error_seen = 0;
    // Admitted on the condition that every object the scope reaches is checked on its own.
    bool check_each = false;
    std::int32_t outstanding = 0;
    std::int32_t state = PR_QUEUED;
    GDMOType gdmo_type;
    std::uint32_t node_id;
    std::uint32_t view_id;
    std::uint32_t view_node_id;
    std::string type_name;
    std::list<std::unique_ptr<RespElement>> responses;

private:
    // Starts one wrapper on the instance the current-instance fields name; false with a
    // pending error when it could not be started. `wrapper` keeps the wrapper the error
    // handling must still destroy (null when it is gone or belongs to `responses`).
    bool start_instance(GDMOType type, CMISTopologyContainer*& wrapper);
    // `more`, when given, refills `ids` with the next page once the walk has used it up; false
    // when there is no next page.
    char walk_subordinates(GDMOType sub_type, const std::vector<unsigned>* ids,
                           const std::vector<std::string>* names, bool views_by_children,
                           const std::function<bool()>& more = {});
    void end_request_on_resource_limit();
    // True when the wrapper has been collected into `responses` (it belongs to them).
    bool collected(const CMISTopologyContainer* wrapper) const;
};

// Replies of one request that differ only in their object instance and attribute list (the
// replies of a walk), addressed as send_reply addresses a reply and sent as frames assembled
// from the fields they share, encoded once. While the reply trace is on, or for a model that
// cannot be framed, each reply goes through send_reply instead, so traces stay complete.
class ReplySeries {
public:
    ReplySeries(PendingRequest* request, const Message& model);
    ~ReplySeries();
    ReplySeries(const ReplySeries&) = delete;
    ReplySeries& operator=(const ReplySeries&) = delete;

    // False when memory ran out for the fallback's message; nothing is sent for a cancelled or
    // unconfirmed request, as with send_reply.
    bool send(const std::vector<std::uint8_t>& oi, const std::vector<std::uint8_t>& attr_list);

private:
    PendingRequest* request_;
    Message* model_;     // as given
    Message* addressed_; // addressed to the manager, for routing and framing
    std::unique_ptr<qxwire::MessageFrames> frames_;
};

} // namespace netmapd
