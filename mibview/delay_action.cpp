// The delayed-action list of a table viewer.
#include "delay_action.h"

#include <vector>

namespace {

// Tickets whose timer may still fire after their list gave them up (the list went, or took
// the timer for lost): kept until they fire, so that a late tick finds no list and frees them.
std::vector<std::unique_ptr<DelayActionList::Ticket>>& givenUp() {
    static std::vector<std::unique_ptr<DelayActionList::Ticket>> tickets;
    return tickets;
}

} // namespace

DelayActionList::~DelayActionList() {
    giveUpTicket();
}

void DelayActionList::giveUpTicket() {
    if (!ticket_)
        return;
    ticket_->list = nullptr;
    givenUp().push_back(std::move(ticket_));
}

void DelayActionList::arm() {
    giveUpTicket();
    ticket_ = std::make_unique<Ticket>();
    ticket_->list = this;
    armed_ = std::chrono::steady_clock::now();
    XtAppAddTimeOut(app_, tick_ms, delayTimerCB, ticket_.get());
}

void DelayActionList::insert(std::unique_ptr<DelayAction> action) {
    actions_.push_back(std::move(action));
    // While the list is not empty a tick is pending or an action runs: one timer only.
    if (actions_.size() == 1 && !ticket_)
        arm();
    else
        kick();
}

void DelayActionList::kick() {
    // Another client removing a spent timer id that Xt had handed out again can take this
    // list's tick with it: a tick long overdue is taken for lost and made again.
    if (actions_.empty() || !ticket_ || app_ == nullptr)
        return;
    if (std::chrono::steady_clock::now() - armed_ > std::chrono::milliseconds(3 * tick_ms))
        arm();
}

void DelayActionList::delayTimerCB(XtPointer client, XtIntervalId*) {
    auto* ticket = static_cast<Ticket*>(client);
    DelayActionList* self = ticket->list;
    if (self == nullptr || self->ticket_.get() != ticket) {
        auto& tickets = givenUp();
        for (auto it = tickets.begin(); it != tickets.end(); ++it) {
            if (it->get() == ticket) {
                tickets.erase(it);
                break;
            }
        }
        return;
    }
    self->ticket_.reset();
    self->delayTimer();
}

void DelayActionList::delayTimer() {
    // A closing viewer drops what is queued.
    if (hooks_.stopped()) {
        actions_.clear();
        return;
    }
    if (actions_.empty())
        return;
    if (hooks_.running()) {
        arm();
        return;
    }
    // The action leaves the list only after its call, so one queued meanwhile goes behind it
    // and starts no second timer.
    const DelayAction& first = *actions_.front();
    hooks_.run(first);
    actions_.pop_front();
    if (!ticket_)
        arm();
}
