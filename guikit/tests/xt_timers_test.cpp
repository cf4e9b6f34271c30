// Timer ids under a removal that comes after the timer fired, as Motif's drop transfer makes
// one: the timer that Xt made next, from the same record, still fires.
// GoogleTest first: X's headers define None and Bool as macros.
#include <gtest/gtest.h>

#include <X11/Intrinsic.h>

#include <chrono>

namespace {

// Runs the context's timers until `done` is set or two seconds have passed.
void run_timers(XtAppContext app, const bool& done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (!done && std::chrono::steady_clock::now() < end) {
        if (XtAppPending(app) & XtIMTimer)
            XtAppProcessEvent(app, XtIMTimer);
    }
}

void set_flag(XtPointer flag, XtIntervalId*) {
    *static_cast<bool*>(flag) = true;
}

TEST(XtTimers, ARemovalAfterTheTimerFiredLeavesTheNextTimerAlone) {
    XtToolkitInitialize();
    XtAppContext app = XtCreateApplicationContext();
    bool first = false, second = false, third = false;
    const XtIntervalId spent = XtAppAddTimeOut(app, 0, set_flag, &first);
    run_timers(app, first);
    ASSERT_TRUE(first);
    // Xt would give this timer the record the first one had.
    const XtIntervalId next = XtAppAddTimeOut(app, 10, set_flag, &second);
    EXPECT_NE(next, spent);
    XtRemoveTimeOut(spent);
    XtRemoveTimeOut(spent);
    run_timers(app, second);
    EXPECT_TRUE(second);

    // A pending timer is still removed, and its callback sees the id it was given.
    bool removed = false;
    const XtIntervalId gone = XtAppAddTimeOut(app, 0, set_flag, &removed);
    XtRemoveTimeOut(gone);
    static XtIntervalId seen = 0;
    const XtIntervalId kept = XtAppAddTimeOut(
        app, 0,
        [](XtPointer flag, XtIntervalId* id) {
            seen = *id;
            *static_cast<bool*>(flag) = true;
        },
        &third);
    run_timers(app, third);
    EXPECT_TRUE(third);
    EXPECT_FALSE(removed);
    EXPECT_EQ(seen, kept);
    XtDestroyApplicationContext(app);
}

} // namespace
