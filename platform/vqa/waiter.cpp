// Waiter and the request exchange: send on the raw access point, gather the replies, wait in
// nested dispatcher passes.
#include "vqa/waiter.h"

#include "evloop/evloop.h"
#include "vqa/error.h"
#include "vqa/message_sap.h"
#include "vqa/platform.h"
#include "vqa/syntax.h"

#include <algorithm>

// False for an empty Waiter. The exchange is marked done before its completion is called, so a
// completion that asks its own Waiter already gets false here.
bool Waiter::pending() const {
    return exchange_ && !exchange_->done && !exchange_->cancelled;
}

// Besides dropping the completion, the flag ends a wait_for loop on the same exchange at its next
// check.
void Waiter::cancel() {
    if (exchange_) {
        exchange_->cancelled = true;
        exchange_->on_done = nullptr; // what it holds goes now, not with the late replies
    }
}

namespace vqa_detail {

bool send_request(Platform& platform, MessagePtr request, const std::shared_ptr<Exchange>& ex,
                  Error& err) {
    MessageSAP* sap = platform.get_raw_sap();
    if (!sap || !platform.connected()) {
        err.set_error(PLATFORM_ERR_NOT_CONNECTED, "Not connected to the MIS");
        return false;
    }
    request->set_invoke_id(sap->next_invoke_id());
    request->set_mode(MODE_CONFIRMED);
    // The reply handler holds the exchange weakly: once the callers have let go of it, late
    // replies find nothing to lock and are discarded.
    std::weak_ptr<Exchange> weak = ex;
    auto on_reply = [weak, sap](void* calldata) {
        // The delivery is dropped once this returns: its message is taken, not copied.
        SapDelivery* d = ResponseHandle(calldata).delivery();
        if (!d || !d->message)
            return;
        MessagePtr reply = std::move(d->message);
        std::shared_ptr<Exchange> e = weak.lock();
        if (!e || e->done)
            return;
        bool last = reply->linked() == 0;
        // A closing processing failure that comes when no connection is left is read as the loss
        // of the connection. The exchange still becomes done, with lost set beside it.
        if (last && sap->num_connections() == 0 && reply->type() == PROCESSING_FAILURE_ERR)
            e->lost = true;
        e->replies.push_back(std::move(reply));
        if (!last)
            return;
        e->done = true;
        if (!e->cancelled && e->on_done) {
            // The completion is moved out before it runs, so a cancel() from inside it clears an
            // empty member and does not destroy the function being executed.
            auto done = std::move(e->on_done);
            e->on_done = nullptr;
            done(*e);
        }
    };
    // Ownership goes to the access point with a raw pointer. When send does not answer 1, the
    // message is taken back into a MessagePtr and freed there.
    Message* raw = request.release();
    if (sap->send(raw, MessageSAP::ResponseFn(on_reply), 2147483647.0) != 1) {
        MessagePtr back(raw);
        err.set_error(PLATFORM_ERR_CONNECT, "The connection to the MIS was lost");
        return false;
    }
    return true;
}

bool wait_for(const std::shared_ptr<Exchange>& ex, double timeout, Error& err) {
    bool expired = false;
    // At least one millisecond: a wait of 0.0004 s would truncate to 0.
    long ms = std::max(1L, static_cast<long>(Platform::wait_seconds(timeout) * 1000.0));
    auto expire = [](void* c, void*) { *static_cast<bool*>(c) = true; };
    TimerHandle t = post_timer(ms, 0, expire, &expired);
    // Replies already gathered before the wait do not count as progress; a larger number than this
    // restarts the timer.
    std::size_t seen = ex->replies.size();
    while (!ex->done && !expired && !ex->cancelled) {
        dispatch_recursive(1);
        if (ex->done || ex->replies.size() == seen)
            continue;
        // A long series of linked replies is not cut while it keeps moving: the time-out counts
        // from the last reply. A reply that came in the pass the timer fired in still counts.
        seen = ex->replies.size();
        if (!expired)
            purge_timer(t);
        expired = false;
        t = post_timer(ms, 0, expire, &expired);
    }
    if (!expired)
        purge_timer(t);
    // Tested before done, because a lost connection sets both flags and must come out as an error.
    if (ex->lost) {
        err.set_error(PLATFORM_ERR_CONNECT, "The connection to the MIS was lost");
        return false;
    }
    if (ex->done)
        return true;
    // Set on time-out too, so that a last reply arriving afterwards cannot run a completion.
    ex->cancelled = true; // late replies are dropped
    if (expired)
        err.set_error(PLATFORM_ERR_TIMEOUT, "The MIS did not answer in time");
    else
        err.set_error(VQA_ERR_CANCELLED, "The request was cancelled");
    return false;
}

// Types outside the table still give a usable text, such as "Error reply 99" for 99.
std::string error_reply_text(MessType type) {
    switch (type) {
    case 14:
        return "No such object class";
    case 15:
        return "No such object instance";
    case 16:
        return "Access denied";
    case 17:
        return "Synchronization not supported";
    case 18:
        return "Invalid filter";
    case 19:
        return "No such attribute";
    case 20:
        return "Invalid attribute value";
    case 21:
        return "Get list error";
    case 22:
        return "Set list error";
    case 23:
        return "No such action";
    case 24:
        return "Processing failure";
    case 25:
        return "Duplicate managed object instance";
    case 26:
        return "No such reference object";
    case 27:
        return "No such event type";
    case 28:
        return "No such argument";
    case 29:
        return "Invalid argument value";
    case 30:
        return "Invalid scope";
    case 31:
        return "Invalid object instance";
    case 32:
        return "Missing attribute value";
    case 33:
        return "Class instance conflict";
    case 34:
        return "Complexity limitation";
    case 35:
        return "Mistyped operation";
    case 36:
        return "No such invoke id";
    case 37:
        return "Operation cancelled";
    case 38:
        return "Resource limitation";
    case 39:
        return "Unrecognized operation";
    default:
        return "Error reply " + std::to_string(type);
    }
}

} // namespace vqa_detail
