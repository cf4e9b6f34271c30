// The request record, its queue, and the engine that runs a record: dispatch, scope selection,
// sub-request completion and the replies.
#include "pending_request.h"

#include "guard/ace.h"
#include "model/topo_container.h"
#include "model/topo_exception.h"
#include "model/topo_node.h"
#include "model/topo_transaction.h"
#include "model/topo_type.h"
#include "toolkit/mpa_utils.h"
#include "topo_server_globals.h"
#include "vqa/except.h"
#include "vqa/message_sap.h"

#include <climits>

namespace netmapd {

namespace {

// send_reply waits with this value, and linked_error_to_source passes the same number as a
// literal, so a change of the timeout has to be made in both places.
constexpr double SEND_TIMEOUT = 2147483647;

// The empty final reply of a scoped best-effort request, by request type.
MessType final_reply_type(MessType request) {
    // The result is 0 for a type that has no final reply. The destructor tests for 0 before it
    // sends, so such a request ends without one.
    switch (request) {
    case GET_REQ:
        return GET_RES;
    case SET_REQ:
        return SET_RES;
    case ACTION_REQ:
        return ACTION_RES;
    case DELETE_REQ:
        return DELETE_RES;
    default:
        return 0;
    }
}

// Builds and sends a reply made from the request alone. The stored topology failure reason is
// fetched for a processing failure only, so a caller that wants a reason in the reply must store
// it with topo_failure_reason first. log_failure decides whether a failed send is reported.
void reply_to_source(MessageSAP* sap, MessType type, Message* request, bool log_failure) {
    const Asn1Value reason =
        type == PROCESSING_FAILURE_ERR ? take_topo_failure_reason() : TopoServerGlobals::null_asn;
    if (!send_resp_to_source(sap, type, request, reason, TopoServerGlobals::null_asn) &&
        log_failure)
        topo_error.print(40, "Unable to send response due to lack of memory\n");
}

// The class and name of the instance a walk is on, for the access check of each object.
bool current_instance(GDMOType type, const PendingRequest& r, Asn1Value& oc, Asn1Value& oi) {
    // The table is indexed by the GDMOType value, so its order has to follow the enumeration. A
    // class put in the wrong place would have the access check run against another class.
    static const Oid* const classes[GDMO_TYPE_COUNT] = {
        &topo_oids::topoNodeDB, &topo_oids::topoNode,   &topo_oids::topoTypeDB,
        &topo_oids::topoType,   &topo_oids::topoViewDB, &topo_oids::topoView,
        &topo_oids::topoViewNode};
    // The range test stands first, so that a type outside the enumeration never reaches the table.
    if (type < 0 || type >= GDMO_TYPE_COUNT || !oc.encode_oid(TAG_CONT(0), *classes[type]))
        return false;
    Asn1Value v;
    switch (type) {
    case TOPONODEDB:
        oi = TopoServerGlobals::partial_toponode_oi;
        return true;
    case TOPONODE:
        oi = TopoServerGlobals::partial_toponode_oi;
        return v.encode_unsigned(TAG_INT, r.node_id) && topo_add_rdn(oi, topo_oids::topoNodeId, v);
    case TOPOTYPEDB:
        oi = TopoServerGlobals::partial_topotype_oi;
        return true;
    case TOPOTYPE:
        oi = TopoServerGlobals::partial_topotype_oi;
        return v.encode_string(TAG_GRAPHSTR, r.type_name) &&
               topo_add_rdn(oi, topo_oids::topoTypeId, v);
    case TOPOVIEWDB:
        oi = TopoServerGlobals::partial_topoview_oi;
        return true;
    case TOPOVIEW:
    case TOPOVIEWNODE: {
        // Both levels of the name use topoNodeId: first the view, then the node in it. With
        // view_id 7 and view_node_id 12 the name is the partial view name, then 7, then 12; for
        // TOPOVIEW it stops after 7.
        oi = TopoServerGlobals::partial_topoview_oi;
        if (!v.encode_unsigned(TAG_INT, r.view_id) || !topo_add_rdn(oi, topo_oids::topoNodeId, v))
            return false;
        Asn1Value n;
        return type == TOPOVIEW || (n.encode_unsigned(TAG_INT, r.view_node_id) &&
                                    topo_add_rdn(oi, topo_oids::topoNodeId, n));
    }
    }
    return false;
}

// An instance's error reply inside a scoped request: marked linked, so that the manager still
// waits for the final reply that ends the series.
void linked_error_to_source(MessageSAP* sap, MessType type, ObjReqMess* request) {
    // The smart pointer holds the reply until send returns 1. From then on the message belongs to
    // the SAP and has to be released here, or it would be deleted twice; on any other result the
    // pointer deletes it.
    MessagePtr reply(Message::new_message(type));
    if (!reply || !sap)
        return;
    reply->set_invoke_id(request->invoke_id());
    reply->set_source(request->destination());
    reply->set_destination(request->source());
    reply->set_linked(1);
    fill_in_err_resp(reply.get(), request, TopoServerGlobals::null_asn,
                     TopoServerGlobals::null_asn);
    if (sap->send(reply.get(), 2147483647) == 1)
        (void)reply.release();
    else
        topo_error.print(40, "Unable to send response due to lack of memory\n");
}

// Counts the answers given through sub_req_done, so that the engine can tell a start that
// answered on its own (a base object outside the filter) from one that reported.
std::uint64_t answers_given = 0;

} // namespace

QueueImpl* PendingRequest::q_pending_reqs = nullptr;

// The one set of functions the scoped walks read their ids and names from. It is handed out by
// non-const reference, so single functions can be replaced, and the walks test a function for
// being set before they call it.
TopoWalkSource& TopoWalkSource::get() {
    static TopoWalkSource source{
        [](std::optional<unsigned> after, int max_count) {
            // After the highest possible id there is nothing left to read. Without this test
            // *after + 1 would wrap to 0 and the walk would start again from the first node.
            if (after && *after == UINT_MAX)
                return std::vector<unsigned>{};
            // The read begins just past the last id given: no id starts at 0, and 499 starts at
            // 500.
            return TopoNode::read_ahead_nodes_from(after ? *after + 1 : 0, max_count);
        },
        [] {
            std::vector<std::string> names;
            for (const auto& n : TopoType::get_all_types())
                names.push_back(n);
            return names;
        },
        [] {
            auto ids = TopoContainer::get_all_views();
            return std::vector<unsigned>(ids.begin(), ids.end());
        },
        [](unsigned view_id, std::vector<unsigned>& children) {
            // The cast below is valid only for a container, so an unknown id and a node of another
            // kind both return false, which handle_scoped_topoview turns into a no-such error.
            TopoNode* view = TopoNode::find_instance(view_id);
            if (!view || !view->instance_of(TopoObject::TOPO_CONTAINER))
                return false;
            auto ids = static_cast<TopoContainer*>(view)->get_children_ids();
            children.assign(ids.begin(), ids.end());
            return true;
        },
    };
    return source;
}

// The record queues itself, and the destructor takes it off the queue again. It also takes over
// the message, which the destructor deletes unless it is an event report. The ids arrive as long
// and are kept in 32 bits.
PendingRequest::PendingRequest(ObjReqMess* message, MessageSAP* reply_sap, GDMOType gdmo_type,
                               long node_id, std::string type_name, long view_id, long view_node_id)
    : reply_sap(reply_sap), orig_msg(message), invoke_id(message ? message->invoke_id() : 0),
      gdmo_type(gdmo_type), node_id(static_cast<std::uint32_t>(node_id)),
      view_id(static_cast<std::uint32_t>(view_id)),
      view_node_id(static_cast<std::uint32_t>(view_node_id)), type_name(std::move(type_name)) {
    if (!q_pending_reqs)
        q_pending_reqs = new QueueImpl;
    q_pending_reqs->enq(this);
}

// Scope is read only from a message of class 3, and a scope kind of 0 means the base object alone.
// The destructor, sub_req_done and end_request_on_resource_limit choose their way of answering by
// this test.
bool PendingRequest::scoped() const {
    return orig_msg && orig_msg->message_class() == 3 && orig_msg->scope().kind != 0;
}

// Deleting the record is what ends a scoped request. For best effort the single replies have
// already been dealt with, so just the final reply is due. For an atomic request the collected
// changes are committed or rolled back here. A request on one object gets nothing from here, as
// its reply was handled while it ran.
PendingRequest::~PendingRequest() {
    if (scoped() && !orig_msg->sync().atomic()) {
        const MessType type = final_reply_type(orig_msg->type());
        if (type)
            reply_to_source(reply_sap, type, orig_msg, true);
    } else if (scoped()) {
        // One error among the collected replies is enough: none of them is sent, and the manager
        // gets a single processing failure for the whole request.
        if (error_seen) {
            // The collected changes are rolled back, not left for the next commit to write.
            if (!responses.empty())
                responses.front()->wrapper->abort_trans();
            responses.clear();
            reply_to_source(reply_sap, PROCESSING_FAILURE_ERR, orig_msg, true);
        } else {
            while (!responses.empty()) {
                CMISTopologyContainer* w = responses.front()->wrapper;
                // A reply goes out only after its own commit has succeeded; otherwise it is
                // deleted unsent. Either way the wrapper lets go of the pointer before its element
                // is popped, so the message is not used again.
                if (w->commit_trans())
                    send_resp(w);
                else if (w->response)
                    Message::delete_message(w->response);
                w->response = nullptr;
                responses.pop_front();
            }
            // The collected replies are linked: the manager learns the series is over only from
            // the final reply, which best effort sends too.
            const MessType type = final_reply_type(orig_msg->type());
            if (type)
                reply_to_source(reply_sap, type, orig_msg, true);
        }
    }
    responses.clear();
    // The message of an event report is not deleted with the record, unlike the messages of the
    // other request types.
    if (orig_msg && orig_msg->type() != EVENT_REP)
        Message::delete_message(orig_msg);
    orig_msg = nullptr;
    if (q_pending_reqs)
        q_pending_reqs->exq(this);
}

void PendingRequest::cancel_pending_request(std::int32_t id) {
    if (!q_pending_reqs)
        return;
    for (QueueElem* e = q_pending_reqs->first(); e; e = q_pending_reqs->next(e)) {
        auto* r = static_cast<PendingRequest*>(e);
        // A cancel-get names a get: a set, action or delete of that id runs on.
        if (r->invoke_id == id && r->orig_msg && r->orig_msg->type() == GET_REQ) {
            // Cancelling only marks the record. The work is not interrupted: send_reply and
            // ReplySeries::send look for this state and drop the reply.
            r->state = PR_CANCELLED;
            return;
        }
    }
}

void PendingRequest::service_requests() {
    if (!q_pending_reqs || q_pending_reqs->empty())
        return;
    // The replies of a request leave together (a whole-map request's series in few writes),
    // at the latest once its start returns.
    MessageSAP::WriteHold hold(TopoServerGlobals::sap);
    QueueElem* e = q_pending_reqs->first();
    while (e) {
        auto* r = static_cast<PendingRequest*>(e);
        // A record stays in the queue after its start, so earlier ones that are still running are
        // met again on each call and must be passed over.
        if (r->state != PR_QUEUED) {
            e = q_pending_reqs->next(e);
            continue;
        }
        // The record leaves PR_QUEUED before its start, so a nested call of this method would not
        // start it a second time.
        r->state = PR_STARTING;
        {
            // The frame is closed off around one start, so that an error in one request is logged
            // and the loop still reaches the next.
            ExceptionFrame frame;
            r->start_req();
            if (frame.pending())
                topo_error.print(45, "Error in starting the request\n");
        }
        // The successor is fetched before the delete, because the destructor removes the record
        // from the queue. Deleting inside the loop also keeps the final reply under the write hold
        // above.
        QueueElem* next = q_pending_reqs->next(r);
        if (r->state == PR_DONE)
            delete r;
        else
            r->state = PR_RUNNING;
        e = next;
    }
}

char PendingRequest::start_req() {
    char ok;
    switch (orig_msg->type()) {
    case CREATE_REQ:
        ok = do_create_req();
        break;
    case EVENT_REP:
        ok = do_event_req();
        break;
    default:
        // build_list answers its own errors and returns true, so this branch is left with the
        // count. Zero means that each started instance has been answered, or that the scope held
        // none, and the record can end at once.
        ok = build_list();
        if (ok && outstanding == 0)
            state = PR_DONE;
        break;
    }
    // A start that returns false without having raised anything is reported as a resource limit,
    // so that a failure does not pass unnoticed.
    if (!ok && !except_pending())
        return raise_except<ResourceLimX>();
    return ok && !except_pending();
}

const Asn1Value& PendingRequest::get_filter() const {
    if (orig_msg && orig_msg->message_class() == 3)
        return orig_msg->filter();
    return TopoServerGlobals::null_asn;
}

// Tells who owns a wrapper. One that sits in responses is needed until the record ends, so
// start_instance, do_operation and walk_subordinates delete a wrapper only when this returns
// false.
bool PendingRequest::collected(const CMISTopologyContainer* wrapper) const {
    for (const auto& e : responses)
        if (e->wrapper == wrapper)
            return true;
    return false;
}

// Runs the request on one object, named by the id fields of the record. When it returns true,
// wrapper is null and nothing is left to clean up. When the start raises an error, wrapper may
// still be set and the instance still counted; the caller then aborts, deletes and settles the
// count.
bool PendingRequest::start_instance(GDMOType type, CMISTopologyContainer*& wrapper) {
    wrapper = CMISTopologyContainer::create_object(type, this);
    if (!wrapper)
        return raise_except<ResourceLimX>();
    if (check_each) {
        // The admission covered the base object only: each object the scope reaches is checked,
        // and one the rules refuse is passed over without a reply, as if out of scope.
        Asn1Value oc, oi;
        if (!current_instance(type, *this, oc, oi))
            return raise_except<ResourceLimX>();
        // The check comes before the instance is counted, so a refusal has no count to take back.
        // A result equal to the threshold is a permit.
        if (perform_access_control(TopoServerGlobals::ace_ptr, orig_msg->type(), oc, oi, orig_msg,
                                   nullptr) < ACE_PERMIT_THRESHOLD) {
            topo_mit.print(51, "Access to an object in scope refused\n");
            delete wrapper;
            wrapper = nullptr;
            return true;
        }
    }
    // The count goes up before the start, because sub_req_done may run inside it and count down.
    // For a single object it goes from 0 to 1 and back to 0, which sets PR_DONE; counting
    // afterwards would leave it at 1 for good.
    ++outstanding;
    const std::uint64_t before = answers_given;
    Asn1Value first, second;
    char ok = 0;
    switch (orig_msg->type()) {
    case GET_REQ:
        first = orig_msg->attr_ids();
        ok = wrapper->start_get_req(first);
        break;
    case SET_REQ:
        first = orig_msg->mod_list();
        ok = wrapper->start_set_req(first);
        break;
    case ACTION_REQ:
        first = orig_msg->action_type();
        second = orig_msg->action_info();
        ok = wrapper->start_action_req(first, second);
        break;
    case DELETE_REQ:
        ok = wrapper->start_delete_req();
        break;
    default:
        // No operation was started for this type, so the count is taken back and the object is
        // skipped like one out of scope.
        --outstanding;
        delete wrapper;
        wrapper = nullptr;
        return true;
    }
    if (!ok)
        return raise_except<ResourceLimX>();
    // Example: with 41 answers before the start, 42 afterwards means sub_req_done has already
    // counted the instance down. Still 41 means that nobody has, and it is done here.
    if (answers_given == before) {
        // The start answered on its own (a base object outside the filter) without reporting:
        // the instance is counted as answered here, so that the request still ends.
        wrapper->abort_trans();
        if (--outstanding == 0)
            state = PR_DONE;
    }
    if (!collected(wrapper))
        delete wrapper;
    wrapper = nullptr;
    return true;
}

// The request ends without a reply of its own; so that the manager is not left waiting for
// ever, a request on one object gets a processing failure and an atomic one its error reply.
void PendingRequest::end_request_on_resource_limit() {
    topo_error.print(43, "Unable to allocate memory \n");
    // The state is set directly, without waiting for the count to reach zero, since the starts
    // that would bring it down may never happen.
    state = PR_DONE;
    if (!scoped()) {
        if (orig_msg->mode() != MODE_UNCONFIRMED)
            reply_to_source(reply_sap, PROCESSING_FAILURE_ERR, orig_msg, true);
    } else if (orig_msg->sync().atomic()) {
        // The destructor sees this flag, rolls the collected changes back and sends the error
        // reply. A scoped best-effort request needs nothing here, because the destructor sends its
        // final reply anyway.
        error_seen = 1;
    }
}

// Runs the request on the base object alone for scope kind 0, else through the handler of the base
// object's class. An error that do_operation or walk_subordinates has not already answered ends up
// in the frame here, is turned into a reply and closes the request.
char PendingRequest::build_list() {
    ExceptionFrame frame;
    if (orig_msg->scope().kind == 0) {
        do_operation(gdmo_type);
    } else {
        switch (gdmo_type) {
        case TOPONODEDB:
            handle_scoped_toponodedb();
            break;
        case TOPONODE:
            handle_scoped_toponode();
            break;
        case TOPOTYPEDB:
            handle_scoped_topotypedb();
            break;
        case TOPOTYPE:
            handle_scoped_topotype();
            break;
        case TOPOVIEWDB:
            handle_scoped_topoviewdb();
            break;
        case TOPOVIEW:
            handle_scoped_topoview();
            break;
        case TOPOVIEWNODE:
            handle_scoped_topoviewnode();
            break;
        }
    }
    switch (frame.kind()) {
    case EXCEPT_NO_SUCH:
        reply_to_source(TopoServerGlobals::sap, 15, orig_msg, false);
        state = PR_DONE;
        break;
    case EXCEPT_PROCESS_FAIL:
        reply_to_source(TopoServerGlobals::sap, PROCESSING_FAILURE_ERR, orig_msg, false);
        state = PR_DONE;
        break;
    case EXCEPT_RESOURCE_LIMIT:
        end_request_on_resource_limit();
        break;
    default:
        break;
    }
    frame.close();
    return true;
}

// Starts one object and deals with its errors in a frame of its own. They are answered here and do
// not reach the caller, so a scoped handler goes on to the subordinates even when the base object
// has failed.
char PendingRequest::do_operation(GDMOType type) {
    ExceptionFrame frame;
    CMISTopologyContainer* wrapper = nullptr;
    start_instance(type, wrapper);
    // The kind is read before the frame is closed, so that the replies and the clean-up below run
    // with no exception pending.
    const int kind = frame.kind();
    frame.close();
    if (kind == EXCEPT_NONE)
        return true;
    // start_instance clears the pointer on success, so a wrapper found here belongs to a failed
    // start.
    if (wrapper) {
        // A failed instance's changes are dropped, not written by a later commit.
        wrapper->abort_trans();
        if (!collected(wrapper))
            delete wrapper;
    }
    switch (kind) {
    case EXCEPT_PROCESS_FAIL:
    case EXCEPT_NO_SUCH:
        // The failed object was counted by start_instance but never reported, so it is counted
        // down here.
        if (--outstanding == 0)
            state = PR_DONE;
        reply_to_source(reply_sap, kind == EXCEPT_NO_SUCH ? 15 : PROCESSING_FAILURE_ERR, orig_msg,
                        true);
        break;
    case EXCEPT_RESOURCE_LIMIT:
        end_request_on_resource_limit();
        break;
    default:
        // An invalid or would-block start still counts as answered, so the request ends.
        if (outstanding > 0 && --outstanding == 0)
            state = PR_DONE;
        break;
    }
    return true;
}

// The walk over a database's subordinates. A start failing with an error that has a reply
// is answered like a base object's (reply, instance counted), so the request still ends.
char PendingRequest::walk_subordinates(GDMOType sub_type, const std::vector<unsigned>* ids,
                                       const std::vector<std::string>* names,
                                       bool views_by_children, const std::function<bool()>& more) {
    // Exactly one of ids and names is given, and names goes with TOPOTYPE. The loop ends at the
    // first exception still pending, so an error that is left in the frame stops the rest of the
    // walk.
    ExceptionFrame frame;
    CMISTopologyContainer* wrapper = nullptr;
    for (std::size_t i = 0; !except_pending(); ++i) {
        if (i == (ids ? ids->size() : names->size())) {
            // At the end of the list, more may refill the vector that ids points to, and the walk
            // starts over at index 0. Example: 500 ids are used up, more loads 120, and at index
            // 120 it returns false. A list of names comes without more, so ids is not read for it.
            if (!more || !more() || ids->empty())
                break;
            i = 0;
        }
        if (views_by_children) {
            // The views themselves are not started here: each one is handed to
            // handle_scoped_topoview, which walks the nodes in it.
            view_id = (*ids)[i];
            handle_scoped_topoview();
            continue;
        }
        switch (sub_type) {
        case TOPONODE:
            // The current object is passed through the fields of the record, not as an argument.
            // current_instance builds the name for the access check from them, so they must be set
            // before start_instance runs.
            node_id = (*ids)[i];
            break;
        case TOPOTYPE:
            type_name = (*names)[i];
            break;
        case TOPOVIEW:
            view_id = (*ids)[i];
            break;
        case TOPOVIEWNODE:
            view_node_id = (*ids)[i];
            break;
        default:
            break;
        }
        start_instance(sub_type, wrapper);
    }
    const int kind = frame.kind();
    frame.close();
    if (wrapper) {
        wrapper->abort_trans();
        if (!collected(wrapper))
            delete wrapper;
    }
    switch (kind) {
    case EXCEPT_NONE:
        break;
    case EXCEPT_RESOURCE_LIMIT:
        end_request_on_resource_limit();
        break;
    case EXCEPT_PROCESS_FAIL:
    case EXCEPT_NO_SUCH:
        // In a walk by children the inner walk has counted and settled its own instances. This
        // level started none, so it neither replies nor touches the count.
        if (!views_by_children)
            linked_error_to_source(reply_sap, kind == EXCEPT_NO_SUCH ? 15 : PROCESSING_FAILURE_ERR,
                                   orig_msg);
        [[fallthrough]];
    default:
        if (!views_by_children && outstanding > 0 && --outstanding == 0)
            state = PR_DONE;
        break;
    }
    return true;
}

char PendingRequest::handle_scoped_toponodedb() {
    const int kind = orig_msg->scope().kind;
    // Kinds 2 and 3 include the base object itself; with kind 1 only its subordinates are walked.
    if (kind == 2 || kind == 3)
        do_operation(TOPONODEDB);
    // The nodes come a page at a time with their records, so that neither a list of every id
    // nor the rows behind it are held, and loading a node reads nothing more.
    constexpr int nodes_per_page = 500;
    // A best-effort get of every node without a filter: the node class may answer it from
    // pages of records, without a wrapper and a commit per node.
    if (auto whole = CMISTopologyContainer::whole_get(TOPONODE);
        whole && orig_msg->type() == GET_REQ && !check_each && !orig_msg->sync().atomic() &&
        get_filter().empty()) {
        std::string reason;
        switch (whole(this, reason)) {
        case CMISTopologyContainer::WHOLE_GET_ANSWERED:
            return true;
        case CMISTopologyContainer::WHOLE_GET_FAILED:
            // The reason is stored before the error is raised, because build_list answers a
            // process failure through reply_to_source, which picks the reason up there.
            topo_failure_reason(reason);
            return raise_except<ProcessFailX>();
        case CMISTopologyContainer::WHOLE_GET_NOT_TAKEN:
            break;
        }
    }
    // The destructor of this local drops the nodes read ahead however the method is left, after a
    // full walk as well as after a failed page.
    struct Forget {
        ~Forget() { TopoNode::forget_read_ahead(); }
    } forget;
    auto& source = TopoWalkSource::get();
    std::vector<unsigned> page;
    std::optional<TopoException> failed;
    auto next_page = [&](std::optional<unsigned> after) {
        // A C++ exception from the read is kept aside, not thrown through walk_subordinates. The
        // walk then ends as if the pages had run out and closes its frame properly, and the
        // failure is raised after it.
        try {
            page = source.nodes_after ? source.nodes_after(after, nodes_per_page)
                                      : std::vector<unsigned>{};
            return true;
        } catch (const TopoException& e) {
            page.clear();
            failed = e;
            return false;
        }
    };
    if (next_page(std::nullopt)) {
        walk_subordinates(TOPONODE, &page, nullptr, false, [&] {
            // A page shorter than 500 is the last one. A full page asks for the ids after its last
            // one; if there were exactly 500 nodes, that read comes back empty and the walk stops
            // on the empty list.
            return page.size() >= static_cast<std::size_t>(nodes_per_page) &&
                   next_page(page.back());
        });
    }
    if (!failed)
        return true;
    topo_failure_reason(failed->to_string());
    return raise_except<ProcessFailX>();
}

char PendingRequest::handle_scoped_topotypedb() {
    const int kind = orig_msg->scope().kind;
    if (kind == 2 || kind == 3)
        do_operation(TOPOTYPEDB);
    // The name list is read as a whole before the walk. A TopoException becomes a process failure
    // with its text as the reason, so that build_list can answer it.
    try {
        auto& source = TopoWalkSource::get();
        std::vector<std::string> names =
            source.all_types ? source.all_types() : std::vector<std::string>{};
        return walk_subordinates(TOPOTYPE, nullptr, &names, false);
    } catch (const TopoException& e) {
        topo_failure_reason(e.to_string());
        return raise_except<ProcessFailX>();
    }
}

char PendingRequest::handle_scoped_topoviewdb() {
    const MessScope& scope = orig_msg->scope();
    if (scope.kind == 2 || scope.kind == 3)
        do_operation(TOPOVIEWDB);
    try {
        auto& source = TopoWalkSource::get();
        std::vector<unsigned> ids = source.all_views ? source.all_views() : std::vector<unsigned>{};
        // Kind 1 with level 2 asks for the nodes inside the views, so the views are only passed
        // through. With level 1 the views themselves are the objects.
        return walk_subordinates(TOPOVIEW, &ids, nullptr, scope.kind == 1 && scope.level == 2);
    } catch (const TopoException& e) {
        topo_failure_reason(e.to_string());
        return raise_except<ProcessFailX>();
    }
}

char PendingRequest::handle_scoped_topoview() {
    try {
        std::vector<unsigned> children;
        auto& source = TopoWalkSource::get();
        // The children are read before the base object is started, so an unknown view ends with a
        // no-such error and not with a reply for the view first.
        if (!source.view_children || !source.view_children(view_id, children))
            return raise_except<NoSuchX>();
        const int kind = orig_msg->scope().kind;
        if (kind == 2 || kind == 3)
            do_operation(TOPOVIEW);
        return walk_subordinates(TOPOVIEWNODE, &children, nullptr, false);
    } catch (const TopoException&) {
        return raise_except<NoSuchX>();
    }
}

char PendingRequest::handle_scoped_toponode() {
    // A node has no subordinates to walk. With kind 1 nothing is started, the count stays 0, and
    // start_req ends the record, which leaves just the final reply.
    const int kind = orig_msg->scope().kind;
    if (kind == 2 || kind == 3)
        do_operation(TOPONODE);
    return true;
}

char PendingRequest::handle_scoped_topotype() {
    const int kind = orig_msg->scope().kind;
    if (kind == 2 || kind == 3)
        do_operation(TOPOTYPE);
    return true;
}

char PendingRequest::handle_scoped_topoviewnode() {
    const int kind = orig_msg->scope().kind;
    if (kind == 2 || kind == 3)
        do_operation(TOPOVIEWNODE);
    return true;
}

// A wrapper reports here when its instance is finished. The reply of an atomic scoped request is
// only collected, and its commit waits for the destructor; in the other cases the commit happens
// now. Whatever the outcome, the instance is counted down, so a failed commit does not keep the
// request open.
void PendingRequest::sub_req_done(CMISTopologyContainer* wrapper) {
    ++answers_given;
    ExceptionFrame frame;
    Message* reply = wrapper->response;
    bool answered = false;
    if (reply && scoped()) {
        reply->set_linked(1);
        if (orig_msg->sync().atomic()) {
            responses.push_back(std::make_unique<RespElement>(wrapper));
            if (is_error_type(reply->type()))
                error_seen = 1;
            answered = true;
        }
    }
    if (!answered) {
        // The reply is registered before the commit and not sent from this method. The entry is
        // keyed by the function, so there is room for one wrapper at a time, and it has to be
        // erased before the next instance reports.
        if (reply)
            TopoTransaction::_response_callbacks[&PendingRequest::send_resp] = wrapper;
        const bool ok = wrapper->commit_trans();
        if (ok && reply)
            TopoTransaction::_response_callbacks.erase(&PendingRequest::send_resp);
        if (!ok)
            raise_failed<InvalidX>("node->commit_trans()", "topo_mit", __LINE__);
    }
    switch (frame.kind()) {
    case EXCEPT_INVALID:
        topo_error.print(46, "Unable to commit transaction\n");
        if (reply) {
            // The entry is removed before the reply is deleted, so that no later commit can find a
            // wrapper whose reply is gone.
            TopoTransaction::_response_callbacks.erase(&PendingRequest::send_resp);
            // The reply was never sent: it is released here.
            Message::delete_message(reply);
            wrapper->response = nullptr;
        }
        reply_to_source(TopoServerGlobals::sap, PROCESSING_FAILURE_ERR, orig_msg, false);
        break;
    case EXCEPT_RESOURCE_LIMIT:
        topo_error.print(43, "Unable to allocate memory \n");
        break;
    case EXCEPT_PROCESS_FAIL:
        topo_error.print(42, "Unable to send response\n");
        break;
    default:
        break;
    }
    frame.close();
    // In a walk whose objects answer at once the count runs 1, 0, 1, 0, and PR_DONE is set after
    // the first. The record still lives on, because service_requests looks at the state only when
    // the start has returned.
    if (--outstanding == 0)
        state = PR_DONE;
}

// Has the void pointer form of a transaction callback; client is the wrapper. The reply is taken
// out of the wrapper before it is sent, since send_reply becomes its owner.
void PendingRequest::send_resp(void* client) {
    auto* wrapper = static_cast<CMISTopologyContainer*>(client);
    PendingRequest* request = wrapper->request;
    Message* reply = wrapper->response;
    wrapper->response = nullptr;
    send_reply(request, reply);
}

namespace {

// A reply goes back to where its request came from, under the request's invoke id.
void address_reply(const Message& request, Message& reply) {
    reply.set_invoke_id(request.invoke_id());
    reply.set_source(request.destination());
    reply.set_destination(request.source());
}

} // namespace

// Takes over the reply on each path: it is deleted when it is dropped or when the send fails, and
// belongs to the SAP once send returns 1. The caller must not touch it afterwards.
void PendingRequest::send_reply(PendingRequest* request, Message* reply) {
    if (!reply)
        return;
    if (request->state == PR_CANCELLED || request->orig_msg->mode() == MODE_UNCONFIRMED) {
        Message::delete_message(reply);
        return;
    }
    address_reply(*request->orig_msg, *reply);
    if (is_error_type(reply->type()))
        fill_in_err_resp(reply, request->orig_msg, TopoServerGlobals::null_asn,
                         TopoServerGlobals::null_asn);
    topo_mit.print(50, "Sending Response Back to the MIS\n");
    reply->print(topo_mit);
    if (!TopoServerGlobals::sap || TopoServerGlobals::sap->send(reply, SEND_TIMEOUT) != 1)
        Message::delete_message(reply);
}

// Prepares a series of replies that differ only in object name and attribute list. addressed_
// serves the ready-made frames, while model_ is kept without addresses for the slower way through
// send_reply, which fills them in itself.
ReplySeries::ReplySeries(PendingRequest* request, const Message& model)
    : request_(request), model_(model.copy()), addressed_(model.copy()) {
    if (!model_ || !addressed_ || is_error_type(model.type()))
        return; // an error reply gets fields of its own from send_reply
    // The addresses and the invoke id are set before the frames are built from this message, so
    // that each frame carries them.
    address_reply(*request->orig_msg, *addressed_);
    auto frames = std::make_unique<qxwire::MessageFrames>(*addressed_);
    // If the frames could not be built, frames_ stays empty and send falls back to copying the
    // model for each reply.
    if (frames->ok())
        frames_ = std::move(frames);
}

ReplySeries::~ReplySeries() {
    Message::delete_message(model_);
    Message::delete_message(addressed_);
}

bool ReplySeries::send(const std::vector<std::uint8_t>& oi,
                       const std::vector<std::uint8_t>& attr_list) {
    // A dropped reply counts as success, so the caller goes on with its series. False is returned
    // only when the model could not be copied.
    if (request_->state == PR_CANCELLED || request_->orig_msg->mode() == MODE_UNCONFIRMED)
        return true;
    // The frame path prints nothing. While topo_mit is on, replies therefore take the path through
    // send_reply, which writes them to the trace.
    if (frames_ && !topo_mit.is_on()) {
        if (TopoServerGlobals::sap)
            TopoServerGlobals::sap->send_frame(
                *addressed_,
                frames_->frame(oi.data(), oi.size(), attr_list.data(), attr_list.size()));
        return true;
    }
    Message* reply = model_ ? model_->copy() : nullptr;
    if (!reply)
        return false;
    reply->set_oi(Asn1Value(DataUnit(oi.data(), oi.size())));
    reply->set_attr_list(Asn1Value(DataUnit(attr_list.data(), attr_list.size())));
    PendingRequest::send_reply(request_, reply);
    return true;
}

} // namespace netmapd
