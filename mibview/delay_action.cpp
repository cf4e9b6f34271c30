// The delayed-action list of a table viewer.
#include "delay_action.h"

DelayActionList::~DelayActionList() {
    if (timer_ != 0)
        XtRemoveTimeOut(timer_);
}

void DelayActionList::arm() {
    timer_ = XtAppAddTimeOut(app_, tick_ms, delayTimerCB, this);
}

void DelayActionList::insert(std::unique_ptr<DelayAction> action) {
    actions_.push_back(std::move(action));
    // While the list is not empty a tick is pending or an action runs: one timer only.
    if (actions_.size() == 1 && timer_ == 0)
        arm();
}

void DelayActionList::delayTimerCB(XtPointer client, XtIntervalId*) {
    auto* self = static_cast<DelayActionList*>(client);
    // The tick has fired: its id is no longer Xt's to remove.
    self->timer_ = 0;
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
    if (timer_ == 0)
        arm();
}
