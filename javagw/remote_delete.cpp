/*
 * Removes objects inside a Java agent, one by name or a scoped selection. The start methods
 * validate the request and choose the classes, the external methods list and delete through the
 * bridge, and the done methods build the replies and delete the operation. scope_list carries the
 * selected classes, their objects and the position reached from one stage to the next. As long as
 * status equals op_type, no failure has been recorded.
 */
#include "remote_delete.h"

#include "class_info.h"
#include "mpa_globals.h"
#include "remote_reply.h"
#include "torq_agent.h"

#include "torq/to_java.h"
#include "vqa/except.h"
#include "vqa/message.h"

namespace javagw {

RemoteDelete::RemoteDelete(const Asn1Value& oi_, const Asn1Value& oc_, const Asn1Value& extra,
                           const AgentRecord& record)
    : Remote(oi_, oc_, extra, Asn1Value(), Asn1Value(), record) {}

bool RemoteDelete::start_del_req(PendingRequest* req) {
    torq_debug.print("RemoteDelete: start\n");
    request = req;
    // Set before the scoped branch, so both forms start from the same success state that call_done
    // compares against.
    op_type = status = DELETE_REQ;
    if (req->scoped) {
        scoped = true;
        return start_del_scoped_req();
    }
    // The class metadata is needed later for the reply's class. The code from find_class_info is
    // stored in error_type before raising, so the refusal keeps its specific cause.
    if (MessType code = 0; !find_class_info(code)) {
        req->error_type = code;
        return raise_except<NoSuchX>("no class metadata for the object");
    }
    naming_value = get_naming_attribute(oi);
    if (naming_value.empty()) {
        req->error_type = remote_err::class_instance_conflict;
        return raise_except<InvalidX>("the object instance has no naming value");
    }
    return create_remote_thread();
}

bool RemoteDelete::start_del_scoped_req() {
    torq_debug.print("RemoteDelete: scoped start\n");
    {
        // Answered as this agent's linked invalidFilter, as the scoped set is: the request
        // ends with its final reply, and a walk over several agents goes on.
        ExceptionFrame frame;
        // The result is kept in a local so that the frame can be closed before an answer is
        // arranged.
        const bool ok = get_filter_oids();
        frame.close();
        if (!ok)
            return answer_later(this, remote_err::invalid_filter);
    }
    scope_list = selected_classes(*this);
    if (scope_list.empty()) {
        // Nothing of this agent is selected: no reply, and no failure either, since a scope over
        // several agents goes on with the others. Completed without a call to the agent.
        return answer_later(this, op_type);
    }
    // Nothing may be deleted before the grant, so this pass stops once the objects are listed.
    if (!request->granted)
        pass = ScopePass::list;
    return create_remote_thread();
}

void RemoteDelete::external_call(ToJava& bridge) {
    if (scoped) {
        external_scoped_call(bridge);
        return;
    }
    // An empty name means there is no target to delete, so the bridge call is not made.
    const DataUnit name = connect_to_target(bridge);
    if (name.empty())
        return;
    torq_remote.print("RemoteDelete: deleting %s\n", name.str().c_str());
    if (bridge.call_delete(name))
        return;
    if (!call_failed(bridge, bridge.status))
        torq_remote.print("RemoteDelete: the agent refused: %d\n", bridge.status);
}

void RemoteDelete::external_scoped_call(ToJava& bridge) {
    // The order matters: the listing needs the connection, and delete_listed works on the objects
    // the listing put in scope_list.
    if (!connect(bridge) || !list_scoped_objects(*this, bridge, pass, scope_list))
        return;
    if (pass != ScopePass::list)
        delete_listed(bridge);
}

void RemoteDelete::delete_listed(ToJava& bridge) {
    for (ScopedClass& entry : scope_list) {
        // Resumes after a reconnection where the lost call was.
        for (; entry.next < entry.objects.size(); ++entry.next) {
            const std::string& name = entry.objects[entry.next];
            // Moves on to the next object. entry.next lives in the operation, so if the third of
            // four calls is lost it stays at 2 and a later run does not delete objects 0 and 1
            // again.
            if (bridge.call_delete(DataUnit(name)))
                continue;
            // True ends the run with the position kept. Any other failure is logged and the
            // remaining objects are still tried.
            if (call_failed(bridge, bridge.status))
                return;
            torq_remote.print("RemoteDelete: %s not deleted: %d\n", name.c_str(), bridge.status);
        }
    }
}

void RemoteDelete::call_done() {
    if (scoped) {
        scoped_call_done();
        return;
    }
    torq_debug.print("RemoteDelete: done, status %d\n", status);
    if (status != op_type) {
        send_error_mess(status);
    } else if (Message* reply = Message::new_message(DELETE_RES)) {
        // The object's own class, whatever class (the catch-all one, say) the request named.
        reply->set_oc(class_info && class_info->class_value ? class_info->class_value : oc);
        reply->set_oi(oi);
        // Replaces a reply held from before, then hands the operation over. Past the scoped branch
        // the paths meet at the delete below, so nothing may use the operation after this method.
        Message::delete_message(del_resp);
        del_resp = reply;
        request->del_done(this);
    } else {
        send_error_mess(PROCESSING_FAILURE_ERR);
    }
    delete this;
}

void RemoteDelete::scoped_call_done() {
    torq_debug.print("RemoteDelete: scoped done, status %d\n", status);
    // False means another stage is still to come, so the operation and its lists must survive.
    if (!scoped_pass_done(*this, pass, scope_list))
        return;
    std::vector<Message*> replies;
    for (const ScopedClass& entry : scope_list) {
        for (const std::string& name : entry.objects) {
            class_info = entry.info;
            ExceptionGuard guard;
            Message* dr = Message::new_message(DELETE_RES);
            // The name is converted only if there is a message to hold it. A missing message and
            // an unreadable name then share one branch, which records which of the two it was and
            // goes on with the next object.
            const Asn1Value instance = dr ? java_to_dn(name) : Asn1Value();
            if (!dr || !instance) {
                torq_debug.print("RemoteDelete::scope_done error building reply\n");
                Message::delete_message(dr);
                (void)(dr ? QX_FAIL_TEXT(ProcessFailX, "dr->oi") : QX_FAIL_TEXT(ProcessFailX, "dr"));
                continue;
            }
            dr->set_oc(entry.oc);
            dr->set_oi(instance);
            replies.push_back(dr);
        }
    }
    // Selects the delete's own reply slot, counter and completion method for the shared helper. It
    // needs the operation alive, so the delete comes after it.
    hand_on_replies(*this, replies, &LogicalOi::del_resp, &LogicalOi::del_count,
                    &PendingRequest::del_done);
    delete this;
}

} // namespace javagw
