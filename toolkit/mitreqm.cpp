// Request reception, the arrival queue, the MIS handler and the request engine.
#include "toolkit/mitreqm.h"

#include "toolkit/mitclass.h"
#include "toolkit/mpa_utils.h"
#include "vqa/except.h"
#include "vqa/gentime.h"

#include <cstdlib>

// Takes management requests from the access point, checks them and runs them against the local
// object tree until their replies have gone out. An accepted message becomes an MT_ArrivalMess,
// then an MT_SupReq, and then a tree of MT_Monitor objects, one for each object visited in the
// scope. Monitors count the answers they await in pending and report completion to their parent;
// the top one closes the request. The state fields record whether a monitor finished while being
// started or later, which decides who frees it. MT_MISHandler sends outgoing events and actions.
MessageSAP* MT_mpa_sap = nullptr;
MT_MISHandler* MT_mis_handler = nullptr;
// Set together with MT_err_t when verification knows why it refuses a request; while it is 0,
// MT_error_resp answers with NOT_SUPPORTED_ERR.
char MT_req_error = 0;
MessType MT_err_t = NOT_SUPPORTED_ERR;
ACE* MT_ace_ptr = nullptr;

std::deque<MT_ArrivalMess*> MT_ArrivalMess::MT_arrival_q;
// Maps an invoke id to its live MT_SupReq, so that a cancel can find the request. The first
// request creates the table.
HashImpl* MT_MISHandler::mess_id_hash_table = nullptr;
std::list<MT_SupReq*> MT_SupReq::MT_sup_req_q;

namespace {

void log_message(const char* what, const Message& m) {
    if (!MT_log.is_on())
        return;
    MT_log << MT_STARS << what;
    m.print(MT_log);
    MT_log << MT_STARS;
}

int id_cmp(const void* a, const void* b) {
    return *static_cast<const long*>(a) == *static_cast<const long*>(b) ? 0 : 1;
}

// Store, fetch and remove must hash alike or an entry could not be found again. Id 70 gives 70 %
// 32 = 6, the same as ids 6 and 38, which id_cmp then tells apart.
unsigned long id_hash(long id) {
    return static_cast<unsigned long>(id % 32);
}

} // namespace

// ---- reception ----

void MT_receive_request_msgs(void* client, void* msg) {
    MT_log << MT_STARS << "Received a Message\n";
    ExceptionGuard guard;
    Message* m = static_cast<Message*>(msg);
    // With a client, the message is fetched from that access point and msg is ignored; without
    // one, msg is the message itself. Ownership starts here in both cases, so the early returns
    // below free it through owned.
    if (client) {
        m = nullptr;
        if (static_cast<MessageSAP*>(client)->receive(m) != 1)
            return;
    }
    if (!m)
        return;
    MessagePtr owned(m);
    if (!MT_mpa_sap)
        return;
    if (MT_log.is_on()) {
        m->print(MT_log);
        MT_log << MT_STARS;
    }
    if (m->type() > CANCEL_GET_REQ)
        return; // a response arriving on the port (to an action the handler sent): not ours
    // Cleared for this request, since a reason left over from an earlier refusal would otherwise
    // go out in this one's error reply.
    MT_req_error = 0;
    MT_ArrivalMess* arrival = nullptr;
    // 1 means the arrival was queued behind others, and 0 that it is handed back to be served at
    // once. With other values no arrival was made, so the message is still owned here.
    int r = MT_verify_request(static_cast<ObjReqMess*>(m), &arrival);
    if (r == 1) {
        owned.release(); // the queued arrival owns it
        MT_ArrivalMess::service_arrival_q(nullptr);
    } else if (r == 0) {
        owned.release();
        MT_ArrivalMess::service_arrival_q(arrival);
    } else {
        MT_error_resp(m);
    }
}

void MT_test_handle_detach(void*, void*) {
    // The access point is not destroyed here: it is running this callback.
    std::exit(1);
}

// The arrival is created after the type, filter and access checks have passed, so a refusal leaves
// nothing behind but the error pair. The range test depends on the order of the MessType values.
int MT_verify_request(ObjReqMess* msg, MT_ArrivalMess** out) {
    if (msg->type() == CANCEL_GET_REQ) {
        MT_cancel_pending_req(msg->invoke_id());
        return 2;
    }
    if (msg->type() < GET_REQ || msg->type() > DELETE_REQ)
        return -1;
    if (!MT_filter_within_bounds(msg->filter())) {
        MT_req_error = 1;
        MT_err_t = MT_INVALID_FILTER_ERR;
        return -1;
    }
    // Access is checked just when MT_ace_ptr is set; a verdict below ACE_PERMIT_THRESHOLD refuses
    // the request.
    if (MT_ace_ptr && perform_access_control(MT_ace_ptr, msg->type(), msg->oc(), msg->oi(), msg,
                                             nullptr) < ACE_PERMIT_THRESHOLD) {
        MT_req_error = 1;
        MT_err_t = ACCESS_DENIED_ERR;
        return -1;
    }
    auto* arrival = new MT_ArrivalMess(msg, MT_mis_handler);
    // Joining a queue that is not empty keeps the order of arrival; the caller then serves from
    // the front.
    if (!MT_ArrivalMess::MT_arrival_q.empty()) {
        MT_ArrivalMess::MT_arrival_q.push_back(arrival);
        *out = nullptr;
        return 1;
    }
    *out = arrival;
    return 0;
}

void MT_error_resp(Message* req) {
    MessagePtr reply(Message::new_message(MT_req_error ? MT_err_t : NOT_SUPPORTED_ERR));
    if (!reply)
        return; // the caller still owns the request and frees it
    reply->set_invoke_id(req->invoke_id());
    reply->set_source(req->destination());
    reply->set_destination(req->source());
    MT_fill_in_err_resp(reply.get(), static_cast<ObjReqMess*>(req));
    log_message("Replied a Message\n", *reply);
    // A result of 1 means the access point has taken the message over, so it must not be freed
    // here. After another result the MessagePtr deletes it. The other senders below follow the
    // same rule.
    if (MT_mpa_sap && MT_mpa_sap->send(reply.get(), MT_SEND_TIMEOUT) == 1)
        reply.release();
}

// Begins with first, or with the head of the queue when first is null, and goes on until the queue
// is empty. A separate guard for each request keeps an exception raised by one from carrying over
// to the next.
void MT_ArrivalMess::service_arrival_q(MT_ArrivalMess* first) {
    MT_ArrivalMess* current = first;
    if (!current) {
        if (MT_arrival_q.empty())
            return;
        current = MT_arrival_q.front();
        MT_arrival_q.pop_front();
    }
    while (current) {
        {
            ExceptionGuard guard;
            auto* req = new MT_SupReq(current->msg, current->handler);
            req->begin_sup_req();
            // State 4 means the request finished inside begin_sup_req, so it is deleted here. One
            // that still waits for answers is deleted later by MT_req_done.
            if (req->state == 4)
                delete req;
            else if (req->state != 130)
                req->state = 2; // answered later; the request keeps its own copy
        }
        delete current;
        current = nullptr;
        if (!MT_arrival_q.empty()) {
            current = MT_arrival_q.front();
            MT_arrival_q.pop_front();
        }
    }
}

void MT_send_chg_event(Address&, Asn1Value&) {}

// ---- the MIS handler ----

bool MT_MISHandler::send_event(MT_GenMO& mo, const Oid& event_type, const Asn1Value& event_info,
                               const Address& dest, const Address& relay) {
    MessagePtr m(Message::new_message(EVENT_REP));
    if (!m || !sap)
        return false;
    m->set_mode(MODE_UNCONFIRMED);
    m->set_invoke_id(sap->next_invoke_id());
    if (MT_BaseOC* oc = mo.get_oc())
        m->set_oc(oc->encoded_oc);
    m->set_oi(mo.get_asn_fdn());
    Asn1Value type;
    type.encode_oid(TAG_CONT(6), event_type);
    m->set_event_type(type);
    m->set_event_info(event_info);
    m->set_event_time(getGeneralizedTime(TAG_CONT(5)));
    m->set_destination(dest);
    if (!relay.is_null()) {
        // The routing trailer: FF FF FF 00, then the relay's form word and address bytes.
        std::vector<std::uint8_t> bytes{0xFF, 0xFF, 0xFF, 0x00};
        std::uint32_t form = relay.form();
        // The form word goes out high byte first, whatever the host's byte order: form 0x00000102
        // adds 00 00 01 02, so the trailer begins FF FF FF 00 00 00 01 02.
        for (int shift = 24; shift >= 0; shift -= 8)
            bytes.push_back(static_cast<std::uint8_t>(form >> shift));
        bytes.insert(bytes.end(), relay.value().bytes().begin(), relay.value().bytes().end());
        Asn1Value trailer;
        trailer.encode_octets(TAG_OCTSTR, DataUnit(std::move(bytes)));
        m->set_trailer_kind(21);
        m->set_trailer(trailer);
    }
    log_message("Send Event Request\n", *m);
    if (sap->send(m.get(), MT_SEND_TIMEOUT) != 1) {
        MT_error << "MT_Monitor::send_event: Could not send message\n";
        return false;
    }
    m.release();
    return true;
}

// True means the access point accepted the message, not that the action was carried out, as the
// request is sent unconfirmed.
bool MT_MISHandler::send_action(MT_GenMO&, const Asn1Value& oc, const Asn1Value& oi,
                                const Asn1Value& action_type, const Asn1Value& action_info,
                                const Address& dest) {
    MessagePtr m(Message::new_message(ACTION_REQ));
    if (!m || !sap)
        return false;
    m->set_mode(MODE_UNCONFIRMED);
    m->set_invoke_id(sap->next_invoke_id());
    m->set_oc(oc);
    m->set_oi(oi);
    m->set_destination(dest);
    m->set_action_type(action_type);
    m->set_action_info(action_info);
    log_message("Send Action Message\n", *m);
    if (sap->send(m.get(), MT_SEND_TIMEOUT) != 1) {
        MT_error << "MT_Monitor::send_event: Could not send message\n";
        return false;
    }
    m.release();
    return true;
}

// ---- requests ----

MT_SupReq::MT_SupReq(ObjReqMess* m, MT_MISHandler* h)
    : own_msg(m->copy()), msg(static_cast<ObjReqMess*>(own_msg ? own_msg.get() : m)),
      invoke_id(m->invoke_id()), handler(h) {
    if (!MT_MISHandler::mess_id_hash_table)
        MT_MISHandler::mess_id_hash_table = new HashImpl(id_cmp);
    // The key is the address of this object's own invoke_id, so the entry must be gone before the
    // object is; the destructor sees to that.
    MT_MISHandler::mess_id_hash_table->store(&invoke_id, id_hash(invoke_id), this);
    MT_sup_req_q.push_back(this);
}

MT_SupReq::~MT_SupReq() {
    HashImpl* t = MT_MISHandler::mess_id_hash_table;
    // Another request with the same invoke id may hold the entry by now and must stay findable, so
    // the entry is removed only if it points to this request.
    if (t && t->fetch(&invoke_id, id_hash(invoke_id)) == this)
        t->remove(&invoke_id, id_hash(invoke_id));
    MT_sup_req_q.remove(this);
    delete cluster_keys;
    delete cluster_object;
    // Monitors still listed belong to a request that ended early; they go with it.
    std::list<MT_Monitor*> left;
    // Cutting the links before deleting keeps a monitor's destructor from touching a parent that
    // is already gone or this request's list, so the order of deletion does not matter.
    left.swap(monitors);
    for (MT_Monitor* m : left) {
        m->parent = nullptr;
        m->req = nullptr;
    }
    for (MT_Monitor* m : left)
        delete m;
}

// A scoped request can select several objects, so it gets linked replies and a closing one. Scope
// kind 0 selects the base object alone and needs a single reply.
bool MT_SupReq::linked() const {
    return msg->form() == FORM_SCOPED && msg->scope().kind != 0;
}

void MT_SupReq::remove_mon(MT_Monitor* m) {
    monitors.remove(m);
}

// Starts the top monitor, then sorts out how far it got. If it completed during start_req it is
// shut down here and state becomes 4. If answers are outstanding it is marked MON_RUNNING, and
// MT_req_done closes the request later. The return value is true in each case; the outcome is in
// state.
bool MT_SupReq::begin_sup_req() {
    {
        ExceptionGuard guard;
        Asn1Value oi = msg->oi();
        MT_BaseMO* base = MT_GenSubRoot::find_instance(oi);
        if (!base) {
            MT_error_resp(msg);
            state = 4;
            return true;
        }
        auto* top = new MT_Monitor(this, &monitors, nullptr, base, msg->filter());
        top->found_as = 1;
        if (!top->start_req(*base, msg->scope().level) && !except_pending())
            raise_except<ResourceLimX>("No particular reason");
    }
    if (state == 4 && monitors.empty())
        return true;
    MT_Monitor* top = monitors.empty() ? nullptr : monitors.front();
    if (top && top->state == MON_COMPLETED) {
        monitors.remove(top);
        top->shut_down();
        if (top->state == (MON_COMPLETED | SHUT_DOWN))
            delete top;
        else
            monitors.push_back(top); // freed with the request
        state = 4;
    } else if (top) {
        state = 2;
        top->state = MON_RUNNING;
    } else {
        state = 4;
    }
    return true;
}

// The cancel response goes out before state becomes 130, because send_resp drops whatever comes
// after that. The request is not deleted here.
void MT_SupReq::do_cancel_req() {
    if (!monitors.empty()) {
        MT_Monitor* first = monitors.front();
        if (Message* m = Message::new_message(CANCEL_GET_RES))
            first->send_resp(m);
    }
    state = 130;
}

void MT_cancel_pending_req(long invoke_id) {
    HashImpl* t = MT_MISHandler::mess_id_hash_table;
    if (!t)
        return;
    // An id without a live request, such as one already finished, is ignored.
    if (auto* req = static_cast<MT_SupReq*>(t->fetch(&invoke_id, id_hash(invoke_id))))
        req->do_cancel_req();
}

// ---- monitors ----

MT_BaseFilter* create_filter(const Asn1Value& filter, const MT_BaseOC& oc,
                             MT_BaseMonitor* monitor) {
    return new MT_LocalFilter(filter, oc, monitor);
}

// Joins the list and raises the parent's live_children, which the destructor lowers again.
// shut_down reads that count to decide whether the parent may be freed.
MT_Monitor::MT_Monitor(MT_SupReq* r, std::list<MT_Monitor*>* list, MT_Monitor* p, MT_BaseMO* m,
                       const Asn1Value& filter_value)
    : req(r), parent(p), mo(m) {
    if (list)
        list->push_back(this);
    if (parent)
        ++parent->live_children;
    MT_BaseOC* oc = mo ? mo->get_oc() : nullptr;
    // An object without a class descriptor has no attributes the filter could read.
    filter.reset(oc ? create_filter(filter_value, *oc, nullptr)
                    : new MT_LocalFilter(filter_value, nullptr, nullptr));
    filter->monitor = this;
}

MT_Monitor::~MT_Monitor() {
    if (parent)
        --parent->live_children;
    for (MT_SubInd* ind : held) {
        Message::delete_message(ind->reply);
        delete ind;
    }
    held.clear();
    if (req)
        req->monitors.remove(this);
}

// Visits the objects in scope below object, then handles object itself if it is selected. depth is
// what remains of the scope level, one less at each step down. A completion during this call sets
// MON_COMPLETED but leaves the monitor alive for its starter to end, so members stay usable
// throughout.
bool MT_Monitor::start_req(MT_BaseMO& object, int depth) {
    error = 0;
    const bool atomic = req->atomic();
    const bool top = parent == nullptr;
    bool self = true, descend = false;
    switch (req->msg->scope().kind) {
    // Exactly the objects at the given level. With level 2, depth is 2 at the base, 1 at its
    // children and 0 at the grandchildren, which alone are selected.
    case 1:
        self = depth <= 0;
        descend = depth > 0;
        break;
    // The base and what lies below it down to the level: level 1 selects the base and its
    // children.
    case 2:
        descend = depth > 0;
        break;
    case 3:
        descend = true;
        break;
    // The base is left out but its children are visited whatever the level. Levels 0 and 1 select
    // the same objects: the children start with depth -1 or 0 and go no further.
    case 4:
        self = !top;
        descend = top || depth > 0;
        break;
    default:
        break;
    }
    MT_BaseBRC* brc = descend ? object.first_brc() : nullptr;
    std::vector<MT_BaseMO*> children;
    if (brc) {
        for (MT_BaseMO* c = brc->first_offspring(); c; c = brc->next_offspring(*c))
            children.push_back(c);
    }
    // The full count must stand before the first child starts, because a child may complete at
    // once and lower pending through request_done. Three children and the object itself give 4;
    // counting them one by one could reach 0 too early.
    expected = pending = static_cast<int>(children.size()) + (self ? 1 : 0);
    MessType type = req->msg->type();
    if (expected == 0) {
        // Nothing selected: the request completes at once (every type, so none hangs).
        switch (type) {
        case GET_REQ:
            get_done(nullptr);
            break;
        case SET_REQ:
            set_done(nullptr);
            break;
        case ACTION_REQ:
            action_done(nullptr);
            break;
        default:
            local_proc_done();
            break;
        }
        return true;
    }
    for (MT_BaseMO* child : children) {
        auto* sub = new MT_Monitor(req, &req->monitors, this, child, req->msg->filter());
        bool caught;
        {
            ExceptionGuard guard;
            if (!sub->start_req(*child, depth - 1) && !except_pending())
                raise_except<ResourceLimX>();
            caught = guard.end();
        }
        // A child that failed to start will not report back, so its share comes off pending here.
        if (caught) {
            error = 1;
            if (atomic)
                final_update = 1;
            sub->pending = 0; // it will not complete: the sweep below ends it
            --pending;
        }
        // The loop walks a copy because it removes from the list itself. A child whose pending is
        // 0 has finished and is ended here. One still waiting becomes MON_RUNNING, which tells
        // request_done to free it when it completes.
        for (MT_Monitor* m : std::list<MT_Monitor*>(req->monitors)) {
            if (m->parent != this)
                continue;
            if (m->pending != 0) {
                m->state = MON_RUNNING;
            } else {
                req->monitors.remove(m);
                m->shut_down();
                if (m->state & SHUT_DOWN)
                    delete m;
            }
        }
    }
    if (!self) {
        // When a child completing inside the loop brought pending to 0, request_done has already
        // completed this monitor and state is no longer STARTING. The test prevents a second
        // completion, yet still catches the case where the last awaited child failed to start.
        if (pending <= 0 && state == STARTING)
            complete();
        return true;
    }
    if (type == CREATE_REQ)
        return do_create_req();
    bool caught;
    {
        ExceptionGuard guard;
        if (!filter->apply()) {
            if (!except_pending())
                raise_except<ResourceLimX>();
        } else {
            filter->wait();
            switch (filter->result()) {
            // An object that does not match counts as answered without a reply. In an atomic
            // request it is a failure instead, since the operation must apply to the whole
            // selection or to nothing.
            case FILTER_FALSE:
                if (atomic)
                    raise_except<NoSuchX>();
                else
                    local_proc_done();
                break;
            case FILTER_INVALID:
                raise_except<NoSuchX>();
                break;
            case FILTER_NO_RESOURCES:
                raise_except<ResourceLimX>();
                break;
            case FILTER_WOULD_BLOCK:
                raise_except<WouldBlockX>();
                break;
            case FILTER_TRUE: {
                bool ok = true;
                if (type == GET_REQ) {
                    Asn1Value ids = req->msg->attr_ids();
                    ok = object.loc_get_req(*req, *this, ids);
                } else if (type == SET_REQ) {
                    Asn1Value mods = req->msg->mod_list();
                    ok = object.loc_set_req(*req, *this, mods);
                } else if (type == ACTION_REQ) {
                    ok = object.loc_act_req(*req, *this);
                } else {
                    // The engine deletes no objects: the request fails instead of hanging.
                    ok = raise_except<ProcessFailX>("delete is not supported");
                }
                // A false result without an exception is turned into one, so that failed() runs
                // and pending does not stay raised for an answer that will not come.
                if (!ok && !except_pending())
                    raise_except<ResourceLimX>();
                break;
            }
            }
        }
        caught = guard.end();
    }
    if (caught)
        failed();
    return true;
}

void MT_Monitor::failed() {
    error = 1;
    // One failed object settles the outcome of an atomic request; shut_down acts on this flag.
    if (req->atomic())
        final_update = 1;
    // The object will not answer; when it was the last one awaited, complete now.
    if (--pending <= 0)
        complete();
}

bool MT_Monitor::do_create_req() {
    // Creation is not carried out; the request is answered with the processing failure.
    error = 1;
    if (--pending <= 0)
        complete();
    return true;
}

// Takes over ind and its reply. A linked reply goes straight out unless the request is atomic,
// when it waits in held so that a later failure can still withdraw it. An unlinked reply is sent
// at once as the request's single answer. A null ind counts as an answer with nothing to send.
void MT_Monitor::answered(MT_SubInd* ind) {
    if (ind) {
        bool caught;
        {
            ExceptionGuard guard;
            Message* reply = ind->reply;
            if (req->linked()) {
                reply->set_linked(1);
                if (!req->atomic()) {
                    send_resp(reply);
                    // send_resp has consumed the reply, so just the wrapper is left to delete.
                    delete ind;
                } else {
                    held.push_back(ind);
                    // Types above CANCEL_GET_RES are error replies, and one of them makes the
                    // atomic request fail as a whole.
                    if (reply->type() > CANCEL_GET_RES)
                        final_update = 1;
                }
            } else {
                send_resp(reply);
                delete ind;
            }
            caught = guard.end();
        }
        if (caught)
            error = 1;
    }
    // This must come last: for a monitor in MON_RUNNING it can delete the monitor, and for the top
    // one the request as well.
    local_proc_done();
}

void MT_Monitor::get_done(MT_SubInd* ind) {
    answered(ind);
}
void MT_Monitor::set_done(MT_SubInd* ind) {
    answered(ind);
}
void MT_Monitor::action_done(MT_SubInd* ind) {
    answered(ind);
}

void MT_Monitor::cr_done(MT_SubInd* ind) {
    if (ind) {
        ExceptionGuard guard;
        send_resp(ind->reply);
        delete ind;
        if (guard.end())
            error = 1;
    }
    // Completes directly, without consulting pending.
    state = state == MON_RUNNING ? COMPLETED_RUNNING : MON_COMPLETED;
    if (parent)
        parent->request_done(this);
    else
        MT_req_done(this);
}

void MT_Monitor::del_done(MT_SubInd* ind) {
    if (ind) {
        Message::delete_message(ind->reply);
        delete ind;
    }
}

void MT_Monitor::local_proc_done() {
    if (--pending > 0)
        return;
    complete();
}

// MON_RUNNING means the starting call has returned, so COMPLETED_RUNNING tells the receiver to
// free the monitor. Otherwise MON_COMPLETED leaves that to the starter, which is still on the
// stack.
void MT_Monitor::complete() {
    state = state == MON_RUNNING ? COMPLETED_RUNNING : MON_COMPLETED;
    if (parent)
        parent->request_done(this);
    else
        MT_req_done(this);
}

void MT_Monitor::request_done(MT_Monitor* child) {
    if (child->state == COMPLETED_RUNNING) {
        req->monitors.remove(child);
        // Shut down before pending is lowered, so that a failure in the child reaches this monitor
        // before this one is shut down in turn.
        child->shut_down();
        if (child->state & SHUT_DOWN)
            delete child;
    } else {
        child->state = MON_COMPLETED;
    }
    if (--pending > 0)
        return;
    complete();
}

void MT_req_done(MT_Monitor* top) {
    MT_SupReq* req = top->req;
    // begin_sup_req is still on the stack and goes on using both objects, so they are only marked
    // here.
    if (top->state != COMPLETED_RUNNING) {
        top->state = MON_COMPLETED;
        req->state = 4;
        return;
    }
    // Completed after begin_sup_req had returned: close the request now.
    req->monitors.remove(top);
    // shut_down sends the closing reply through req, and the monitor's destructor removes itself
    // from the request's list, so the request has to be deleted last.
    top->shut_down();
    delete top;
    delete req;
}

void MT_ind_done(MT_Monitor* m) {
    if (m->state == MON_RUNNING)
        delete m;
    else
        m->state = MON_COMPLETED;
}

void MT_Monitor::discard_held() {
    for (MT_SubInd* ind : held) {
        Message::delete_message(ind->reply);
        delete ind;
    }
    held.clear();
}

// Owns reply from the start: it is freed when the request was cancelled or the send fails, and
// callers must not touch it afterwards. The result is true in each case and says nothing about
// delivery.
bool MT_Monitor::send_resp(Message* reply) {
    MessagePtr owned(reply);
    if (req->state == 130)
        return true; // cancelled: nothing more goes out
    const ObjReqMess* msg = req->msg;
    reply->set_invoke_id(msg->invoke_id());
    reply->set_source(msg->destination());
    reply->set_destination(msg->source());
    if (reply->type() > CANCEL_GET_RES)
        MT_fill_in_err_resp(reply, const_cast<ObjReqMess*>(msg));
    log_message("Replied a Message\n", *reply);
    MessageSAP* sap = req->handler ? req->handler->sap : MT_mpa_sap;
    if (sap && sap->send(reply, MT_SEND_TIMEOUT) == 1)
        owned.release();
    return true;
}

// Settles the outcome once the answers are in: a child hands a failure up to its parent, and the
// top monitor sends the closing reply. Whether the monitor may now be deleted is told by SHUT_DOWN
// in state, not by the return value.
bool MT_Monitor::shut_down() {
    const bool atomic = req->atomic();
    if (parent) {
        if (final_update) {
            discard_held();
            parent->shut_final_update(PROCESSING_FAILURE_ERR);
            // The failure has just been passed up; clearing error keeps the test below from
            // overwriting it with final_type.
            error = 0;
        } else {
            if (atomic)
                discard_held();
            if (!error)
                parent->shut_final_update(7);
        }
        if (error)
            parent->shut_final_update(final_type);
    } else {
        if (req->linked() && final_update) {
            // A single failure reply, naming the class and instance of the request, takes the
            // place of the replies held here.
            discard_held();
            if (Message* m = build_empty_resp_by_type(PROCESSING_FAILURE_ERR)) {
                m->set_oc(req->msg->oc());
                m->set_oi(req->msg->oi());
                send_resp(m);
            }
            error = 0;
        } else if (req->linked()) {
            // Held replies go out in the order they arrived, ahead of the empty response that ends
            // the linked sequence.
            if (atomic) {
                for (MT_SubInd* ind : held) {
                    send_resp(ind->reply);
                    delete ind;
                }
                held.clear();
            }
            if (!error) {
                if (Message* m = build_empty_resp(req->msg->type()))
                    send_resp(m);
            }
        }
        // An unlinked request that succeeded needs nothing here, since answered has already sent
        // its one reply.
        if (error) {
            if (Message* m = build_empty_resp_by_type(final_type))
                send_resp(m);
        }
    }
    // A child's destructor lowers live_children through its parent pointer, so a monitor with
    // living children must not be marked as ready to delete.
    if (live_children <= 0)
        state |= SHUT_DOWN;
    return true;
}

// The value 7 means there is nothing to pass on. With another type the latest call wins, as
// final_type is overwritten.
void MT_Monitor::shut_final_update(MessType t) {
    if (t == 7)
        return;
    final_type = t;
    final_update = 1;
}

Message* MT_Monitor::build_empty_resp(MessType request_type) {
    return Message::new_message(MT_response_type(request_type));
}

Message* MT_Monitor::build_empty_resp_by_type(MessType type) {
    return Message::new_message(type);
}

bool MT_Monitor::send_event(MT_GenMO& object, const Oid& event_type, const Asn1Value& event_info,
                            Address& dest) {
    if (!req->handler)
        return false;
    // The null relay address makes the handler leave out the routing trailer.
    return req->handler->send_event(object, event_type, event_info, dest, VQAGlobals::null_address);
}

// Sibling monitors share the slot in their parent's filter; the top monitor uses the request's,
// which the request's destructor deletes. Returning a reference lets the caller fill the slot.
MT_ClusterKeys*& MT_Monitor::cluster_keys_slot() {
    return parent ? parent->filter->names : req->cluster_keys;
}

MT_ClusterObject*& MT_Monitor::cluster_object_slot() {
    return parent ? parent->filter->aux : req->cluster_object;
}

// An object that is not an MT_GenMO yields an empty value.
Asn1Value MT_Monitor::get_mo_attr_value(unsigned long index, const AttributeInfo* info) {
    auto* gen = dynamic_cast<MT_GenMO*>(mo);
    return gen ? gen->get_encoded_value(index, info) : Asn1Value();
}

// The name binding under which the object hangs supplies the index of its naming attribute;
// without a binding there is no index to decode by, hence null.
const void* MT_Monitor::get_mo_decoded_rdn() {
    auto* gen = dynamic_cast<MT_GenMO*>(mo);
    if (!gen || !gen->parent_brc || !gen->parent_brc->nbi)
        return nullptr;
    return gen->get_decoded_rdn(static_cast<int>(gen->parent_brc->nbi->naming_index), 0);
}

void MT_Monitor::start_cluster_select(void*, std::vector<DataUnit>&) {
    // The containers of the local tree offer no selection by key.
}
