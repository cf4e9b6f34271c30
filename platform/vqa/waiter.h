// Waiter: the handle of a request started without waiting (Image::start_boot,
// Album::start_derive). Cancelling it drops the completion: the callback never runs.
#pragma once

#include "vqa/message.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vqa_detail {
struct Exchange;
}

class Waiter {
public:
    Waiter() = default;
    explicit Waiter(std::shared_ptr<vqa_detail::Exchange> exchange)
        : exchange_(std::move(exchange)) {}

    // A request is held and its completion has not run yet.
    bool pending() const;
    explicit operator bool() const { return pending(); }
    // Drops the completion of the request; nothing happens when none is pending.
    void cancel();

private:
    std::shared_ptr<vqa_detail::Exchange> exchange_;
};

// The request machinery Image and Album share: one CMIS request on the session's raw access
// point, its replies gathered until the last one (the one without the linked mark).
class Error;
class Platform;

namespace vqa_detail {

struct Exchange {
    std::vector<MessagePtr> replies;
    bool done = false;
    bool cancelled = false;
    bool lost = false; // the connection went away before the last reply
    // Run once when the last reply arrives, unless cancelled.
    std::function<void(Exchange&)> on_done;
};

// Sends `request` (its invoke id is given here) on the session; false with `err` set when the
// session is not connected or the message could not be sent.
bool send_request(Platform& platform, MessagePtr request, const std::shared_ptr<Exchange>& ex,
                  Error& err);
// Runs nested dispatcher passes until the last reply, the connection's loss or the time-out
// (Platform::wait_seconds), counted from the request and again from each linked reply. False
// with `err` set unless the last reply arrived.
bool wait_for(const std::shared_ptr<Exchange>& ex, double timeout, Error& err);
// The text of an error reply ("No such object instance", ...).
std::string error_reply_text(MessType type);

} // namespace vqa_detail
