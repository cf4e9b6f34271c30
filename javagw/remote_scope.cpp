#include "remote_scope.h"

#include "class_info.h"
#include "mpa_globals.h"

#include "guard/ace.h"
#include "toolkit/mpa_utils.h"
#include "torq/to_java.h"
#include "vqa/except.h"

namespace javagw {

bool list_class_objects(Remote& op, ToJava& bridge, const std::string& java_class,
                        std::vector<std::string>& names) {
    names.clear();
    if (bridge.get_objects_by_oc(java_class, op.domain.str(), names)) {
        torq_debug.print("Remote: %zu objects of %s\n", names.size(), java_class.c_str());
        return true;
    }
    names.clear();
    if (bridge.status == ToJava::CONNECTION_LOST) {
        op.retry_connect(bridge);
        return false;
    }
    torq_remote.print("Remote: the objects of %s cannot be listed: %d\n", java_class.c_str(),
                      bridge.status);
    op.status = bridge.status;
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
    if (replies.empty()) {
        req->done_cb(req); // may end the request
        return;
    }
    // Added before the first reply goes, so that no reply ends the request early.
    req->outstanding.fetch_add(static_cast<std::int32_t>(replies.size() - 1));
    std::vector<Message*> todo;
    todo.swap(replies);
    for (Message* reply : todo) {
        Message::delete_message(op.*slot);
        op.*slot = reply;
        op.*count = 1; // this reply itself, not a copy of it
        (req->*done)(&op); // the last one may end the request
    }
}

} // namespace javagw
