// Request entry, the queue of pending requests, the pending requests themselves and the
// resolution of object instances into logical objects.
//
// Every reply runs a non-waiting dispatcher pass, so requests can arrive, start, be cancelled
// and end nested inside one another. Two rules keep that safe: a request being started is
// destroyed only by the walk that starts it (a nested end or cancel marks it), and the walk
// goes on from the head of the queue after each start, never from a successor it took before
// nested passes ran.
#include "torq_mit.h"

#include "agent_filter.h"
#include "class_info.h"
#include "evloop/evloop.h"
#include "guard/ace.h"
#include "mpa_globals.h"
#include "remote_reply.h"
#include "root_table.h"
#include "toolkit/mpa_utils.h"
#include "torq_agent.h"
#include "torq_aux_server.h"
#include "torq_db.h"
#include "torq_remote.h"
#include "vqa/except.h"
#include "vqa/message_sap.h"

#include <cstdlib>
#include <new>

namespace javagw {

// X.711's operationCancelled: what a get that a cancel-get ended before it answered gets.
inline constexpr MessType OPERATION_CANCELLED_ERR = 37;

namespace {

const Asn1Value null_asn;

} // namespace

// ---- logical objects ----

LogicalOi::LogicalOi(const Asn1Value& oi_, const Asn1Value& oc_, const Asn1Value& aux1_,
                     const Asn1Value& nb_, const Asn1Value& aux2_)
    : oi(oi_), oc(oc_), aux1(aux1_), nb(nb_), aux2(aux2_) {}

LogicalOi::~LogicalOi() {
    for (Message* m : {get_resp, set_resp, cr_resp, del_resp, action_resp})
        Message::delete_message(m);
}

bool LogicalOi::take(std::uint32_t& count, Message*& slot, Message*& reply) {
    if (count > 0)
        --count;
    if (count == 0) {
        reply = slot;
        slot = nullptr;
    } else {
        reply = slot ? slot->copy() : nullptr;
    }
    return true;
}

bool LogicalOi::get_get_resp(Message*& reply) {
    return take(get_count, get_resp, reply);
}
bool LogicalOi::get_set_resp(Message*& reply) {
    return take(set_count, set_resp, reply);
}
bool LogicalOi::get_del_resp(Message*& reply) {
    return take(del_count, del_resp, reply);
}
bool LogicalOi::get_action_resp(Message*& reply) {
    return take(action_count, action_resp, reply);
}
bool LogicalOi::get_cr_resp(Message*& reply) {
    reply = cr_resp;
    cr_resp = nullptr;
    return true;
}

LogicalOi* LogicalOi::find_instance(MessType type, const Asn1Value& oi, const Asn1Value& oc) {
    const int n = oi.num_comps();
    // Where the agent's name lies (as TORQ::get_agent_from_oi finds it): read on the way to the
    // last name, for the agent cache.
    const int agent_at = oi.tag() == TAG_CONT(2) ? 2 : oi.tag() == TAG_CONT(4) ? 1 : -1;
    DataUnit agent_name;
    Asn1Value rdn, ava, attrid, value;
    bool ok = n > 0 && oi.first_component(rdn);
    for (int i = 1; ok && i < n; ++i) {
        ok = oi.next_component(rdn, rdn) && rdn;
        if (ok && i == agent_at && i < n - 1 &&
            !(rdn.first_component(ava) && ava.first_component(attrid) &&
              ava.next_component(attrid, value) && value && !value.constructed() &&
              value.decode_octets(agent_name)))
            agent_name.clear();
    }
    Oid id;
    ok = ok && rdn.first_component(ava) && ava.first_component(attrid) &&
         ava.next_component(attrid, value) && !attrid.constructed() && attrid.decode_oid(id);
    if (!ok) {
        raise_except<ResourceLimX>();
        return nullptr;
    }
    if (id == TORQ::root_naming_attr_oid) {
        LogicalOi* root = create_root_table(globals.mis_host);
        if (!root)
            raise_except<ResourceLimX>();
        return root;
    }
    if (id == TORQ::agent_naming_attr_oid) {
        DataUnit name;
        if (value.constructed() || !value.decode_octets(name)) {
            raise_except<ResourceLimX>();
            return nullptr;
        }
        DBProxyAgentRepository* repo = globals.agent_repository;
        if (!repo) {
            raise_except<ProcessFailX>("the agent table is not available");
            return nullptr;
        }
        DBProxyAgent row;
        const std::string text(reinterpret_cast<const char*>(name.data()), name.length());
        if (!repo->find(DBProxyAgent(text, "", ""), row)) {
            raise_except<ProcessFailX>("the agent table cannot be read");
            return nullptr;
        }
        if (row.agent_name().empty())
            return nullptr;
        auto* agent =
            new (std::nothrow) TORQ(oi, TORQ::agent_oc_asn, null_asn, TORQ::agent_nb_asn, null_asn);
        if (!agent) {
            raise_except<ResourceLimX>();
            return nullptr;
        }
        if (!agent->set_vals(row)) {
            delete agent;
            return nullptr;
        }
        return agent;
    }
    // An object inside an agent: its agent's address record, from the cache or the table.
    if (agent_name.length()) {
        const auto cached = TORQ::agent_attr_hash.find(agent_name.view());
        // Built on the cache's decoded record, which a change of the agent replaces.
        if (cached != TORQ::agent_attr_hash.end() && cached->second.record &&
            cached->second.address) {
            Remote* remote = Remote::create_remote(type, oi, oc, cached->second.address);
            if (!remote && !except_pending())
                raise_except<ProcessFailX>("no remote operation of this message type");
            return remote;
        }
    }
    Asn1Value record;
    if (!agent_record(oi, record))
        return nullptr;
    // The operation is built on the record found here, without looking the agent up again.
    Remote* remote = Remote::create_remote(type, oi, oc, record);
    if (!remote && !except_pending())
        raise_except<ProcessFailX>("no remote operation of this message type");
    return remote;
}

bool agent_record(const Asn1Value& oi, Asn1Value& record) {
    record = TORQ::get_agent_hash_entry(oi);
    if (record)
        return true;
    const DataUnit name = TORQ::get_agent_from_oi(oi);
    if (!name.length())
        return false;
    DBProxyAgentRepository* repo = globals.agent_repository;
    if (!repo)
        return raise_except<ProcessFailX>("the agent table is not available");
    DBProxyAgent row;
    const std::string text(reinterpret_cast<const char*>(name.data()), name.length());
    if (!repo->find(DBProxyAgent(text, "", ""), row))
        return raise_except<ProcessFailX>("the agent table cannot be read");
    if (row.agent_name().empty())
        return false;
    TORQ agent(oi, TORQ::agent_oc_asn, null_asn, TORQ::agent_nb_asn, null_asn);
    if (!agent.set_vals(row))
        return false;
    TORQ::add_agent_hash_entry(oi, &agent);
    record = TORQ::get_agent_hash_entry(oi);
    return static_cast<bool>(record);
}

// ---- pending requests ----

QueueImpl* PendingRequest::q_pending_reqs = nullptr;
std::uint64_t PendingRequest::destroyed_count = 0;

RespQElement::~RespQElement() {
    Message::delete_message(reply);
}

PendingRequest::PendingRequest(ObjReqMess* req, MessageSAP* sap, char granted_, char remote_,
                               char scoped_)
    : resp_sap(sap), request(req), invoke_id(req ? req->invoke_id() : 0), remote(remote_),
      scoped(scoped_), granted(granted_) {
    if (!q_pending_reqs)
        q_pending_reqs = new (std::nothrow) QueueImpl;
    if (!q_pending_reqs) {
        raise_except<ResourceLimX>();
        return;
    }
    q_pending_reqs->enq(this);
}

bool PendingRequest::linked_mode() const {
    return request && request->form() == FORM_SCOPED && request->scope().kind != 0;
}

namespace {

MessType final_reply_type(MessType request_type) {
    switch (request_type) {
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

// Hands a reply to the request port (freed when refused); the caller has filled it in.
void hand_over(MessageSAP* sap, Message* reply) {
    torq_debug.print(124, "Sending the reply to the MIS\n");
    reply->print(torq_msg);
    if (!sap || sap->send(reply, MT_SEND_TIMEOUT) != 1)
        Message::delete_message(reply);
}

} // namespace

PendingRequest::~PendingRequest() {
    // Out of the queue first: the closing replies run nested passes, which must not find it.
    if (q_pending_reqs)
        q_pending_reqs->exq(this);
    ++destroyed_count;
    // A cancelled request was answered at its cancel-get; nothing more is owed.
    if (request && state != PR_CANCELLED) {
        if (linked_mode()) {
            if (failed) {
                Message* err = Message::new_message(PROCESSING_FAILURE_ERR);
                if (err) {
                    err->set_oc(request->oc());
                    err->set_oi(request->oi());
                    send_resp(err, null_asn);
                }
                while (QueueElem* e = replies.deq())
                    delete static_cast<RespQElement*>(e);
                error_pending = 0;
            } else {
                while (QueueElem* e = replies.deq()) {
                    auto* held = static_cast<RespQElement*>(e);
                    Message* reply = held->reply;
                    held->reply = nullptr;
                    delete held;
                    send_resp(reply, null_asn);
                }
                const MessType final_type = final_reply_type(request->type());
                if (!error_pending && final_type) {
                    if (Message* last = Message::new_message(final_type))
                        send_resp(last, null_asn);
                }
            }
        }
        if (error_pending) {
            if (Message* err = Message::new_message(error_type))
                send_resp(err, null_asn);
        }
    }
    while (QueueElem* e = replies.deq())
        delete static_cast<RespQElement*>(e);
    Message::delete_message(request);
    request = nullptr;
}

char PendingRequest::start_req(Callback& done) {
    done_cb = done;
    error_pending = 0;
    if (request->type() == CREATE_REQ)
        return static_cast<char>(do_create_req());
    {
        ExceptionFrame frame;
        if (!build_list() && !except_pending())
            raise_except<ResourceLimX>();
        if (frame.pending()) {
            frame.close();
            error_pending = 1;
            done_cb(this);
            return 1;
        }
    }
    if (started == 0) {
        ++outstanding;
        done_cb(this);
    }
    return 1;
}

int PendingRequest::build_list() {
    // A filter beyond the bounds is refused before anything walks it.
    if (!MT_filter_within_bounds(request->filter())) {
        error_type = INVALID_FILTER_ERR;
        return 0;
    }
    if (request->scope().kind == 0)
        return build_list_base_object();
    const Oid naming = TORQ::get_naming_oid(request->oi());
    if (naming == TORQ::root_naming_attr_oid)
        return build_list_root_object();
    if (naming == TORQ::agent_naming_attr_oid)
        return build_list_agent_object();
    torq_debug.print(122, "build_list: a scoped request on an object inside an agent\n");
    return 0;
}

int PendingRequest::build_list_base_object() {
    started = 0;
    outstanding = 0;
    LogicalOi* object = LogicalOi::find_instance(request->type(), request->oi(), request->oc());
    if (!object) {
        if (!except_pending())
            error_type = NO_SUCH_OBJECT_INSTANCE_ERR;
        return 0;
    }
    ++outstanding;
    ++started;
    ++object->refs;
    if (!operation_start(request, object)) {
        delete object;
        return 0;
    }
    if (!remote)
        delete object;
    return 1;
}

int PendingRequest::build_list_root_object() {
    started = 0;
    outstanding = 0;
    const std::int32_t kind = request->scope().kind;
    const auto level = static_cast<std::uint32_t>(request->scope().level);
    bool root = false;
    switch (kind) {
    case 2:
        root = level >= 1;
        break;
    case 3:
        root = true;
        break;
    default:
        break;
    }
    if (root) {
        LogicalOi* object = create_root_table(globals.mis_host);
        if (!object)
            return raise_except<ResourceLimX>(), 0;
        ++object->refs;
        if (!operation_start(request, object)) {
            delete object;
            return 0;
        }
        delete object;
    }
    bool agents = false;
    switch (kind) {
    case 1:
        agents = level == 1;
        break;
    case 2:
        agents = level >= 1;
        break;
    case 3:
    case 4:
        agents = true;
        break;
    default:
        break;
    }
    if (agents)
        (void)handle_scoped_requests(0);
    // The objects inside the agents lie at level 2, directly below their agent objects.
    bool inside = false;
    switch (kind) {
    case 1:
        inside = level == 2;
        break;
    case 2:
        inside = level >= 2;
        break;
    case 3:
    case 4:
        inside = true;
        break;
    default:
        break;
    }
    if (inside)
        (void)handle_scoped_requests(1);
    return 1;
}

bool agent_instance(const Asn1Value& root, const std::string& name, Asn1Value& out) {
    Asn1Value agent_rdn, ava, aval;
    out = root;
    if (!agent_rdn.start_construct(TAG_SET))
        return QX_FAIL_TEXT(ProcessFailX, "agent_rdn.start_construct(TAG_SET)");
    if (!ava.start_construct(TAG_SEQ))
        return QX_FAIL_TEXT(ProcessFailX, "ava.start_construct(TAG_SEQ)");
    if (!ava.add_component(TORQ::agent_naming_attr_asn))
        return QX_FAIL_TEXT(ProcessFailX, "ava.add_component(TORQ::agent_naming_attr_asn)");
    if (!aval.encode_string(TAG_GRAPHSTR, name))
        return QX_FAIL_TEXT(ProcessFailX, "aval.encode_octets (TAG_GRAPHSTR, (char "
                                          "*)aproxy_agent.agent_name().data())");
    if (!ava.add_component(aval))
        return QX_FAIL_TEXT(ProcessFailX, "ava.add_component(aval)");
    if (!agent_rdn.add_component(ava))
        return QX_FAIL_TEXT(ProcessFailX, "agent_rdn.add_component(ava)");
    if (!out.add_component(agent_rdn))
        return QX_FAIL_TEXT(ProcessFailX, "temp_oi.add_component(agent_rdn)");
    return true;
}

bool PendingRequest::handle_scoped_requests(char mode) {
    DBProxyAgentRepository* repo = globals.agent_repository;
    if (!repo)
        return raise_except<ProcessFailX>("the agent table is not available");
    tag = TABLE_NAME;
    repo->set_table_tag(tag);
    dbkit::Criterion criterion = dbkit::always_true();
    // Inside the agents the filter selects classes, which the remote operations judge.
    const Asn1Value filter = mode == 0 ? request->filter() : Asn1Value();
    if (filter) {
        AgentFilter agent_filter(filter);
        if (!agent_filter._start_build())
            return false;
        // A filter the agent objects cannot be selected by selects none of them.
        if (agent_filter.build_result != FILTER_TRUE)
            return true;
        if (const dbkit::Criterion* built = agent_filter.final_crit())
            criterion = criterion && *built;
    }
    dbkit::Reader rows = repo->reader(criterion);
    if (!rows.is_valid())
        return raise_except<ProcessFailX>("the agent table cannot be read");
    while (rows()) {
        DBProxyAgent row;
        rows >> row;
        if (!rows.is_valid())
            return raise_except<ProcessFailX>("the agent table cannot be read");
        Asn1Value name;
        if (!agent_instance(request->oi(), row.agent_name(), name))
            return false;
        auto* agent = new (std::nothrow)
            TORQ(name, TORQ::agent_oc_asn, null_asn, TORQ::agent_nb_asn, null_asn);
        if (!agent)
            return raise_except<ResourceLimX>();
        (void)agent->set_vals(row);
        if (mode != 0) {
            Remote* remote =
                Remote::create_remote(request->type(), name, TORQ::agent_oc_asn, agent);
            delete agent;
            // A type without a remote form reaches nothing inside the agents.
            if (!remote)
                return true;
            ++started;
            ++outstanding;
            ++remote->refs;
            if (!operation_start(request, remote)) {
                delete remote;
                return false;
            }
            continue;
        }
        // The criterion may select more agents than the filter holds for (an item no column
        // decides): the filter itself decides on each one.
        if (filter && !agent_matches(filter, *agent)) {
            delete agent;
            continue;
        }
        ++started;
        ++outstanding;
        ++agent->refs;
        if (!operation_start(request, agent)) {
            delete agent;
            return false;
        }
        delete agent;
    }
    return true;
}

int PendingRequest::build_list_agent_object() {
    started = 0;
    outstanding = 0;
    const std::int32_t kind = request->scope().kind;
    if ((kind == 1 || kind == 2) && request->scope().level != 1)
        return 0;
    LogicalOi* object = LogicalOi::find_instance(request->type(), request->oi(), request->oc());
    if (!object) {
        if (!except_pending())
            error_type = NO_SUCH_OBJECT_INSTANCE_ERR;
        return 0;
    }
    // Only base-to-level scopes (kinds 2 and 3) take in the agent object itself.
    if (kind == 2 || kind == 3) {
        outstanding += 2;
        ++started;
        ++object->refs;
        if (!operation_start(request, object)) {
            torq_debug.print(121,
                             "build_list_agent_object: the operation on the agent did not start\n");
            delete object;
            return 0;
        }
    }
    if (!remote)
        delete object;
    Asn1Value record;
    if (!agent_record(request->oi(), record))
        return 0;
    Remote* inside = Remote::create_remote(request->type(), request->oi(), request->oc(), nullptr);
    if (!inside) {
        // A type without a remote form reaches nothing inside the agent; its count is given
        // back.
        if (kind == 2 || kind == 3)
            --outstanding;
        return kind == 2 || kind == 3 ? 1 : (raise_except<ResourceLimX>(), 0);
    }
    if (kind != 2 && kind != 3)
        ++outstanding;
    ++inside->refs;
    if (!operation_start(request, inside)) {
        delete inside;
        return 0;
    }
    return 1;
}

int PendingRequest::do_create_req() {
    ExceptionFrame frame;
    LogicalOi* object = LogicalOi::find_instance(CREATE_REQ, request->oi(), request->oc());
    if (object && !remote) {
        torq_debug.print(123, "do_create_req: the object exists already\n");
        raise_except<WouldBlockX>();
    } else if (!object && !except_pending()) {
        // A new agent object; an object inside an agent is created through the Java bridge.
        if (TORQ::get_naming_oid(request->oi()) == TORQ::agent_naming_attr_oid) {
            object = new (std::nothrow)
                TORQ(request->oi(), TORQ::agent_oc_asn, null_asn, TORQ::agent_nb_asn, null_asn);
            if (!object)
                raise_except<ResourceLimX>();
        } else {
            raise_except<ProcessFailX>("objects inside agents are created through the bridge");
        }
    }
    if (object && !except_pending()) {
        ++outstanding;
        // The platform's create carries its attribute list in the reply-list slot.
        Asn1Value attrs = request->attr_list() ? request->attr_list() : request->filter();
        if (!object->start_cr_req(this, attrs) && !except_pending())
            raise_except<ResourceLimX>();
        if (!except_pending() && !remote) {
            delete object;
            object = nullptr;
        }
    }
    if (frame.pending()) {
        delete object;
        switch (frame.kind()) {
        case EXCEPT_NO_SUCH:
            error_type = NO_SUCH_OBJECT_CLASS_ERR;
            break;
        case EXCEPT_WOULD_BLOCK:
            error_type = DUPLICATE_OBJECT_INSTANCE_ERR;
            break;
        default:
            error_type = PROCESSING_FAILURE_ERR;
            break;
        }
        frame.close();
        error_pending = 1;
        done_cb(this);
    }
    return 1;
}

char PendingRequest::operation_start(ObjReqMess* req, LogicalOi* object) {
    ExceptionFrame frame;
    const int verdict = granted ? ACE_GRANTED
                                : perform_access_control(globals.ace_ptr, req->type(), object->oc,
                                                         object->oi, req, nullptr);
    const bool allowed = verdict >= ACE_PERMIT_THRESHOLD;
    bool ok = true;
    void (PendingRequest::*refused)(LogicalOi*) = nullptr;
    switch (req->type()) {
    case GET_REQ: {
        Asn1Value list = req->attr_ids();
        ++object->get_count;
        if (allowed)
            ok = object->start_get_req(this, list);
        refused = &PendingRequest::get_done;
        break;
    }
    case SET_REQ: {
        Asn1Value list = req->mod_list();
        ++object->set_count;
        if (allowed)
            ok = object->start_set_req(this, list);
        refused = &PendingRequest::set_done;
        break;
    }
    case ACTION_REQ: {
        Asn1Value type = req->action_type();
        Asn1Value info = req->action_info();
        ++object->action_count;
        if (allowed)
            ok = object->start_action_req(this, type, info);
        refused = &PendingRequest::action_done;
        break;
    }
    case DELETE_REQ:
        ++object->del_count;
        if (allowed)
            ok = object->start_del_req(this);
        refused = &PendingRequest::del_done;
        break;
    default:
        // Counted and never completed, a request of any other type would stay open.
        ok = false;
        raise_except<ProcessFailX>("no operation of this message type");
        break;
    }
    if (ok && !allowed && refused) {
        // Passed over without a reply; a request on this one object alone is told why.
        if (!linked_mode()) {
            error_pending = 1;
            error_type = ACE_ACCESS_DENIED_ERR;
        }
        (this->*refused)(object);
        // An operation inside an agent that never went to its worker has no one else to end
        // it; the callers leave a started remote operation alone.
        if (dynamic_cast<Remote*>(object))
            delete object;
    }
    if (!ok && !except_pending())
        raise_except<ResourceLimX>();
    if (frame.pending()) {
        frame.close();
        failed = 1;
        if (!linked_mode())
            error_pending = 1;
        if (outstanding == 0)
            outstanding = 1;
        done_cb(this);
        return 0;
    }
    return 1;
}

void PendingRequest::completion(LogicalOi* object, bool (LogicalOi::*take)(Message*&),
                                bool linkable) {
    {
        ExceptionFrame frame;
        Message* reply = nullptr;
        (object->*take)(reply);
        // A scoped get reads the objects inside an agent before it knows them: each reply is
        // held to the access rules of its own object, and a refused one is passed over.
        if (reply && request->type() == GET_REQ && !granted && linked_mode() &&
            !is_error_type(reply->type()) && dynamic_cast<Remote*>(object) &&
            !(reply->oi() == object->oi) && !may_reach(this, reply->oc(), reply->oi())) {
            Message::delete_message(reply);
            reply = nullptr;
        }
        if (reply) {
            if (linked_mode() && linkable) {
                reply->set_linked(1);
                if (!request->sync().atomic()) {
                    send_resp(reply, object->error_info);
                } else {
                    replies.enq(new RespQElement(reply));
                    if (is_error_type(reply->type()))
                        failed = 1;
                }
            } else {
                send_resp(reply, object->error_info);
            }
        }
        if (frame.pending())
            error_pending = 1;
    }
    done_cb(this); // may end the request: nothing of it is touched after
}

void PendingRequest::get_done(LogicalOi* object) {
    completion(object, &LogicalOi::get_get_resp, true);
}
void PendingRequest::set_done(LogicalOi* object) {
    completion(object, &LogicalOi::get_set_resp, true);
}
void PendingRequest::del_done(LogicalOi* object) {
    completion(object, &LogicalOi::get_del_resp, true);
}
void PendingRequest::action_done(LogicalOi* object) {
    completion(object, &LogicalOi::get_action_resp, true);
}
void PendingRequest::cr_done(LogicalOi* object) {
    completion(object, &LogicalOi::get_cr_resp, false);
}

bool PendingRequest::deliver(Message* reply, const Asn1Value& error_info) {
    if (request->mode() == MODE_UNCONFIRMED) {
        Message::delete_message(reply);
        return false;
    }
    reply->set_invoke_id(invoke_id);
    reply->set_source(request->destination());
    reply->set_destination(request->source());
    if (is_error_type(reply->type()))
        fill_in_err_resp(reply, request, error_info, null_asn);
    // A reply without the linked mark is the request's last.
    if (!reply->linked())
        answered = true;
    hand_over(resp_sap, reply);
    return true;
}

char PendingRequest::send_resp(Message* reply, Asn1Value error_info) {
    // A cancelled request gets no more replies: its late completions are dropped.
    if (state == PR_CANCELLED) {
        Message::delete_message(reply);
        return 1;
    }
    // A pass between the replies of a series keeps the loop serving while it goes out; after
    // the last one the request ends and the loop's own next pass follows, so a pass here would
    // only poll once more on every get.
    if (deliver(reply, error_info) && !answered)
        dispatch_recursive(0);
    return 1;
}

void PendingRequest::answer_cancelled() {
    state = PR_CANCELLED;
    while (QueueElem* e = replies.deq())
        delete static_cast<RespQElement*>(e);
    // Answered as a get cancelled before its start is: operationCancelled, or in a series its
    // empty final reply. No dispatcher pass runs here, so the request outlives this call.
    if (Message* m = Message::new_message(linked_mode() ? GET_RES : OPERATION_CANCELLED_ERR))
        deliver(m, null_asn);
}

// ---- request entry ----

void answer_error(MessType type, Message* request) {
    if (request->mode() == MODE_UNCONFIRMED)
        return;
    send_resp_to_source(globals.sap, type, request, null_asn, null_asn);
}

void receive_request(MessageSAP* sap, void*) {
    Message* m = nullptr;
    if (!sap || sap->receive(m) != 1 || !m) {
        torq_debug.print(128, "Could not receive a message from MRM.\n");
        return;
    }
    globals.mis_address = m->source();
    auto* message = static_cast<ObjReqMess*>(m);
    ExceptionFrame frame;
    const int taken = verify_request(message);
    if (taken)
        service_req_q();
    else
        raise_except<InvalidX>();
    const int kind = frame.kind();
    frame.close();
    if (kind == EXCEPT_NONE)
        return;
    if (taken) {
        // The message belongs to its pending request, which answers it.
        torq_debug.print(130, "Should never ever get here.\n");
        return;
    }
    switch (kind) {
    case EXCEPT_INVALID:
        answer_error(NO_SUCH_OBJECT_INSTANCE_ERR, message);
        torq_debug.print(129, "received_request Invalid OI \n");
        break;
    case EXCEPT_RESOURCE_LIMIT:
        answer_error(RESOURCE_LIMIT_ERR, message);
        break;
    default:
        // Answered all the same, so that its manager is not left waiting.
        torq_debug.print(130, "Should never ever get here.\n");
        answer_error(PROCESSING_FAILURE_ERR, message);
        break;
    }
    Message::delete_message(message);
}

int verify_request(ObjReqMess* request) {
    torq_debug.print(125, "verify_request: a request of type %d\n", request->type());
    request->print(torq_msg);
    if (request->type() == CANCEL_GET_REQ) {
        cancel_get(request->invoke_id(), request);
        Message::delete_message(request);
        return 1;
    }
    const Asn1Value& oi = request->oi();
    torq_debug.print(126, "verify_request: object instance\n");
    torq_msg << oi << "\n";
    const int n = oi.num_comps();
    const char remote = (oi.tag() == TAG_CONT(2) && n > 3) || (oi.tag() == TAG_CONT(4) && n > 2);
    const int below = remote ? n - (oi.tag() == TAG_CONT(2) ? 3 : 2) : 0;
    // A name one level inside an agent ends with the name after the agent's: both come from
    // one walk.
    Oid last;
    const Oid naming = TORQ::get_agent_naming_oid(oi, below == 1 ? &last : nullptr);
    if (torq_debug.is_on())
        torq_debug.print(127, "verify_request: agent-level naming attribute %s\n",
                         naming.dotted().c_str());
    if (!(naming == TORQ::root_naming_attr_oid) && !(naming == TORQ::agent_naming_attr_oid))
        return 0;
    // One level of objects lies inside an agent, below the agent object: a name that goes
    // deeper, or that names the root or an agent there, names nothing (it would otherwise be
    // taken by its last component alone, for another object).
    if (remote && (below > 1 || !(naming == TORQ::agent_naming_attr_oid) ||
                   last == TORQ::root_naming_attr_oid || last == TORQ::agent_naming_attr_oid))
        return 0;
    const char scoped = request->form() == FORM_SCOPED && request->scope().kind != 0;
    if (request->type() == EVENT_REP)
        return 0;
    ACEResult verdict(ACE_GRANTED);
    if (globals.ace_ptr)
        verdict = globals.ace_ptr->check_access(
            request, nullptr, ACEGlobals::null_oc_component_list, ACEGlobals::null_ace_context, 1);
    if (verdict.permitted()) {
        auto* pending = new (std::nothrow)
            PendingRequest(request, globals.sap, verdict.verdict == ACE_GRANTED, remote, scoped);
        if (!pending || !pending->queued()) {
            if (pending) {
                pending->request = nullptr; // the caller still answers and frees it
                delete pending;
            }
            raise_except<ResourceLimX>();
            return 0;
        }
        return 1;
    }
    // Refused: the engine's reply is the one answer the request gets.
    Message* deny = verdict.take_deny_message();
    if (!deny)
        deny = Message::new_message(ACE_ACCESS_DENIED_ERR);
    if (deny && request->mode() != MODE_UNCONFIRMED) {
        deny->set_invoke_id(request->invoke_id());
        deny->set_source(request->destination());
        deny->set_destination(request->source());
        hand_over(globals.sap, deny);
    } else {
        Message::delete_message(deny);
    }
    Message::delete_message(request);
    return 1;
}

void cancel_get(std::int32_t invoke_id, ObjReqMess* cancel) {
    PendingRequest* found = nullptr;
    if (PendingRequest::q_pending_reqs) {
        for (QueueElem* e = PendingRequest::q_pending_reqs->first(); e;
             e = PendingRequest::q_pending_reqs->next(e)) {
            auto* r = static_cast<PendingRequest*>(e);
            // A get whose last reply has gone has nothing left to cancel.
            if (r->invoke_id == invoke_id && r->state != PR_CANCELLED && !r->answered &&
                r->request->type() == GET_REQ) {
                found = r;
                break;
            }
        }
    }
    if (!found) {
        // Answered, so that the manager is not left waiting for a cancel of nothing.
        if (cancel)
            answer_error(NO_SUCH_INVOKE_ID_ERR, cancel);
        return;
    }
    if (Message* done = Message::new_message(CANCEL_GET_RES)) {
        done->set_invoke_id(found->invoke_id);
        done->set_source(found->request->destination());
        done->set_destination(found->request->source());
        if (found->request->mode() != MODE_UNCONFIRMED)
            hand_over(found->resp_sap, done);
        else
            Message::delete_message(done);
    }
    if (found->state == PR_QUEUED) {
        // Never started: a get outside linked mode is told it was cancelled.
        if (!found->linked_mode()) {
            found->error_pending = 1;
            found->error_type = OPERATION_CANCELLED_ERR;
        }
        delete found;
    } else if (found->starting || found->outstanding > 0) {
        // Its work goes on on a worker: the get is answered now, and its starter or its last
        // completion destroys it, dropping what comes meanwhile.
        found->answer_cancelled();
    } else {
        delete found;
    }
}

void service_req_q() {
    QueueImpl* q = PendingRequest::q_pending_reqs;
    if (!q)
        return;
    for (;;) {
        PendingRequest* r = nullptr;
        for (QueueElem* e = q->first(); e; e = q->next(e)) {
            if (globals.refresh_pending) {
                // Reloads now when no request runs; the reload starts the queue again.
                (void)ClassInfo::refresh();
                return;
            }
            auto* candidate = static_cast<PendingRequest*>(e);
            if (candidate->state == PR_QUEUED) {
                r = candidate;
                break;
            }
        }
        if (!r)
            return;
        r->state = PR_STARTING;
        r->starting = true;
        Callback done(req_done, r);
        {
            ExceptionFrame frame;
            r->start_req(done);
            frame.close();
        }
        r->starting = false;
        if (r->outstanding == 0 &&
            (r->state == PR_ENDED_WHILE_STARTING || r->state == PR_CANCELLED)) {
            delete r;
        } else if (r->state != PR_CANCELLED) {
            r->state = PR_STARTED;
        }
    }
}

void req_done(void* request, void*) {
    auto* r = static_cast<PendingRequest*>(request);
    std::int32_t now = r->outstanding.load();
    while (now > 0 && !r->outstanding.compare_exchange_weak(now, now - 1)) {
    }
    if (r->outstanding.load() != 0)
        return;
    if (r->starting) {
        if (r->state != PR_CANCELLED)
            r->state = PR_ENDED_WHILE_STARTING;
    } else if (r->state == PR_STARTED || r->state == PR_CANCELLED) {
        delete r;
        // The last running request gone, a reload asked for meanwhile can run.
        if (globals.refresh_pending)
            (void)ClassInfo::refresh();
    } else {
        r->state = PR_ENDED_WHILE_STARTING;
    }
}

void handle_detach(void* client, void*) {
    if (client) {
        // A peer of the request port went away. Ending the gateway for it would let any
        // connection's end stop it; the loss of the MIS itself comes as DISCONNECTED.
        torq_debug.print("handle_detach: a connection to the request port closed\n");
        return;
    }
    delete globals.ace_ptr;
    globals.ace_ptr = nullptr;
    delete torq_aux_server;
    torq_aux_server = nullptr;
    std::exit(0);
}

} // namespace javagw
