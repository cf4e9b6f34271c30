// The dispatcher's timers and descriptors served by Xt, and Xt sources served by nested
// dispatcher passes. No display is needed: an application context waits on its sources alone.
// GoogleTest before the X headers, whose macros (None, Bool) clash with its names.
#include <gtest/gtest.h>

#include "xtpump/xtpump.h"

#include "evloop/evloop.h"

#include <unistd.h>

#include <chrono>

namespace {

class XtPumpTest : public ::testing::Test {
protected:
    void SetUp() override {
        app_ = XtCreateApplicationContext();
        set_app_context(app_);
    }
    void TearDown() override {
        set_app_context(nullptr);
        XtDestroyApplicationContext(app_);
    }
    // Xt events until `done` holds or five seconds pass.
    template <typename F> bool run_xt_until(F done) {
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        XtIntervalId guard = XtAppAddTimeOut(app_, 5000, [](XtPointer, XtIntervalId *) {}, nullptr);
        while (!done() && std::chrono::steady_clock::now() < end)
            XtAppProcessEvent(app_, XtIMAll);
        if (std::chrono::steady_clock::now() < end)
            XtRemoveTimeOut(guard);
        return done();
    }
    XtAppContext app_ = nullptr;
};

TEST_F(XtPumpTest, TimersFireInTheXtLoopInDueOrderAndPeriodically) {
    struct Seen {
        std::vector<int> order;
        int ticks = 0;
    } seen;
    post_timer(60, 0, [](void *c, void *) { static_cast<Seen *>(c)->order.push_back(2); }, &seen);
    post_timer(10, 0, [](void *c, void *) { static_cast<Seen *>(c)->order.push_back(1); }, &seen);
    TimerHandle tick = post_timer(5, 5, [](void *c, void *) { ++static_cast<Seen *>(c)->ticks; },
                                  &seen);
    ASSERT_TRUE(run_xt_until([&] { return seen.order.size() == 2 && seen.ticks >= 3; }));
    EXPECT_EQ(seen.order, (std::vector<int>{1, 2}));
    EXPECT_TRUE(purge_timer(tick));
    EXPECT_EQ(evloop::pending_count(), 0);
}

TEST_F(XtPumpTest, ADescriptorHandlerThatRepostsItselfIsCalledOncePerToken) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    struct Reader {
        int fd;
        int tokens = 0;
    } reader{fds[0]};
    // A handler that reads one byte and re-arms itself.
    struct Self {
        static void cb(void *c, void *) {
            auto *r = static_cast<Reader *>(c);
            char b;
            if (::read(r->fd, &b, 1) == 1)
                ++r->tokens;
            post_fd_read_callback(r->fd, cb, r);
        }
    };
    post_fd_read_callback(fds[0], Self::cb, &reader);
    ASSERT_EQ(::write(fds[1], "abc", 3), 3);
    ASSERT_TRUE(run_xt_until([&] { return reader.tokens == 3; }));
    // Nothing more to read: the handler stays armed and is not called again.
    bool later = false;
    post_timer(50, 0, [](void *c, void *) { *static_cast<bool *>(c) = true; }, &later);
    ASSERT_TRUE(run_xt_until([&] { return later; }));
    EXPECT_EQ(reader.tokens, 3);
    EXPECT_EQ(remove_fd_callbacks(fds[0]), 1);
    ::close(fds[0]);
    ::close(fds[1]);
}

TEST_F(XtPumpTest, ANestedDispatcherWaitServesXtSources) {
    // As inside a wait for an MIS reply: the dispatcher's pass must let Xt timeouts run.
    bool xt_fired = false;
    XtAppAddTimeOut(app_, 20, [](XtPointer c, XtIntervalId *) { *static_cast<bool *>(c) = true; },
                    &xt_fired);
    bool reply = false;
    post_timer(80, 0, [](void *c, void *) { *static_cast<bool *>(c) = true; }, &reply);
    for (int i = 0; i < 1000 && !reply; ++i)
        dispatch_recursive(1);
    EXPECT_TRUE(xt_fired);
    EXPECT_TRUE(reply);
    // A pass that does not wait runs what is due and returns.
    bool now = false;
    post_timer(0, 0, [](void *c, void *) { *static_cast<bool *>(c) = true; }, &now);
    EXPECT_EQ(dispatch_recursive(0), 1);
    EXPECT_TRUE(now);
}

TEST_F(XtPumpTest, DetachingGivesTheDispatcherItsOwnWaitBack) {
    set_app_context(nullptr);
    EXPECT_EQ(get_app_context(), nullptr);
    bool fired = false;
    post_timer(10, 0, [](void *c, void *) { *static_cast<bool *>(c) = true; }, &fired);
    while (!fired)
        dispatch_recursive(1);
    set_app_context(app_);
    EXPECT_EQ(get_app_context(), app_);
}

} // namespace
