/*
 * Carries a scoped operation from the choice of its classes to the hand-over of its replies.
 * selected_classes sets up the entries, the worker fills in their objects, and scoped_pass_done
 * then decides on the main thread whether the operation ends, goes back to the worker or has its
 * replies built. It may free the operation or start the worker on it, so a caller that gets false
 * must not touch `op` again.
 */
#include "remote_scope.h"

#include "class_info.h"
#include "mpa_globals.h"
#include "torq_agent.h"

#include "guard/ace.h"
#include "toolkit/mpa_utils.h"
#include "torq/to_java.h"
#include "vqa/except.h"

namespace javagw {

std::vector<ScopedClass> selected_classes(const Remote& op) {
    std::vector<ScopedClass> out;
    for (const std::string& name : op.supported_classes()) {
        ClassInfo* info = ClassInfo::get_class_info(name);
        if (!info || !op.in_filter_list(info->class_oid))
            continue;
        ScopedClass entry;
        entry.class_name = info->java_name;
        entry.oc = info->class_value;
        entry.info = info;
        out.push_back(std::move(entry));
    }
    return out;
}

bool list_scoped_objects(Remote& op, ToJava& bridge, ScopePass pass,
                         const std::vector<ScopedClass*>& classes) {
    if (pass == ScopePass::act)
        return true;
    for (ScopedClass* entry : classes) {
        // A class with objects, or one already begun, keeps its list so that `next` still fits it.
        // A class found empty is asked for again on a rerun.
        if (entry->next > 0 || !entry->objects.empty())
            continue; // listed before a reconnection
        if (!list_class_objects(op, bridge, entry->class_name, entry->objects))
            return false;
    }
    return true;
}

bool scoped_pass_done(Remote& op, ScopePass& pass, const std::vector<ScopedClass*>& classes) {
    if (op.status != op.op_type) {
        op.send_error_mess(op.status);
        delete &op;
        return false;
    }
    if (pass == ScopePass::list) {
        // The objects the request may not reach are neither acted on nor answered.
        bool any = false;
        for (ScopedClass* entry : classes) {
            keep_permitted(op, entry->info, entry->oc, entry->objects);
            any = any || !entry->objects.empty();
        }
        if (any) {
            // Set before the thread starts, because the second pass must find it there to skip the
            // listing.
            pass = ScopePass::act;
            if (op.create_remote_thread())
                return false; // back on the worker for the second pass
            op.send_error_mess(PROCESSING_FAILURE_ERR);
            delete &op;
            return false;
        }
    }
    if (TORQ::get_agent_from_oi(op.oi).empty()) {
        op.send_error_mess(PROCESSING_FAILURE_ERR);
        delete &op;
        return false;
    }
    return true;
}

bool list_class_objects(Remote& op, ToJava& bridge, const std::string& java_class,
                        std::vector<std::string>& names) {
    names.clear();
    if (bridge.get_objects_by_oc(java_class, op.domain.str(), names)) {
        torq_debug.print("Remote: %zu objects of %s\n", names.size(), java_class.c_str());
        return true;
    }
    // Emptied before call_failed, since a retry can run the operation again and fill this same
    // list. A partial list would also pass for a complete one in list_scoped_objects.
    names.clear();
    if (!op.call_failed(bridge, bridge.status))
        torq_remote.print("Remote: the objects of %s cannot be listed: %d\n", java_class.c_str(),
                          bridge.status);
    return false;
}

void keep_permitted(Remote& op, ClassInfo* info, const Asn1Value& oc,
                    std::vector<std::string>& names) {
    ObjReqMess* req = op.request ? op.request->request : nullptr;
    std::vector<std::string> kept;
    for (std::string& name : names) {
        // Each class's own naming attribute names its objects.
        op.class_info = info;
        const Asn1Value dn = op.java_to_dn(name);
        // Without a request there is nothing to check against, so the names are dropped.
        if (!dn || !req)
            continue;
        ExceptionFrame frame;
        const int verdict =
            perform_access_control(globals.ace_ptr, req->type(), oc, dn, req, nullptr);
        frame.close();
        if (verdict >= ACE_PERMIT_THRESHOLD)
            kept.push_back(std::move(name));
        else
            torq_debug.print("Remote: access to %s refused\n", name.c_str());
    }
    names = std::move(kept);
}

void hand_on_replies(Remote& op, std::vector<Message*>& replies, Message* LogicalOi::*slot,
                     std::uint32_t LogicalOi::*count, void (PendingRequest::*done)(LogicalOi*)) {
    PendingRequest* req = op.request;
    // Handled apart, because size() - 1 below would wrap on an empty list. Three replies add two
    // counts, which make three with the operation's own.
    if (replies.empty()) {
        req->done_cb(req); // may end the request
        return;
    }
    // Added before the first reply goes, so that no reply ends the request early.
    req->outstanding.fetch_add(static_cast<std::int32_t>(replies.size() - 1));
    std::vector<Message*> todo;
    todo.swap(replies);
    for (Message* reply : todo) {
        // Frees the previous reply before the slot takes the next one; the last reply stays in the
        // slot.
        Message::delete_message(op.*slot);
        op.*slot = reply;
        op.*count = 1; // this reply itself, not a copy of it
        (req->*done)(&op); // the last one may end the request
    }
}

} // namespace javagw
