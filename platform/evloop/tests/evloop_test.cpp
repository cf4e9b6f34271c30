#include "evloop/evloop.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fcntl.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// Every test leaves the dispatcher empty, so that tests do not see each other's registrations.
struct Dispatcher : ::testing::Test {
    void TearDown() override { EXPECT_EQ(evloop::pending_count(), 0); }

    // Runs waiting passes until `done` holds; the bound only stops a broken test from hanging.
    template <class F>
    void run_until(F done) {
        for (int i = 0; i < 10000 && !done(); ++i)
            dispatch_recursive(1);
        ASSERT_TRUE(done());
    }
};

struct Pipe {
    int r = -1, w = -1;
    Pipe() {
        int fds[2];
        EXPECT_EQ(pipe2(fds, O_CLOEXEC), 0);
        r = fds[0];
        w = fds[1];
    }
    ~Pipe() {
        remove_fd_callbacks(r);
        close(r);
        close(w);
    }
    void put(char c) { ASSERT_EQ(write(w, &c, 1), 1); }
    char take() {
        char c = 0;
        EXPECT_EQ(read(r, &c, 1), 1);
        return c;
    }
};

std::vector<std::string> trace;

void record_cb(void* client, void*) { trace.push_back(static_cast<const char*>(client)); }

TEST_F(Dispatcher, TimersFireInOrderOfDueTime) {
    trace.clear();
    post_timer(3, 0, record_cb, (void*)"c");
    post_timer(1, 0, record_cb, (void*)"a");
    post_timer(2, 0, record_cb, (void*)"b");
    run_until([] { return trace.size() == 3; });
    EXPECT_EQ(trace, (std::vector<std::string>{"a", "b", "c"}));
}

TEST_F(Dispatcher, PeriodicTimerPurgedFromItsOwnCallback) {
    struct State {
        TimerHandle h = 0;
        int ticks = 0;
    } s;
    s.h = post_timer(0, 1, [](void* c, void* data) {
        auto* st = static_cast<State*>(c);
        EXPECT_EQ(reinterpret_cast<TimerHandle>(data), st->h);
        if (++st->ticks == 3) {
            EXPECT_TRUE(purge_timer(st->h));
        }
    }, &s);
    run_until([&] { return s.ticks == 3; });
    EXPECT_FALSE(purge_timer(s.h));
    dispatch_recursive(0);
    EXPECT_EQ(s.ticks, 3);
}

TEST_F(Dispatcher, CallbackRemovedDuringAPassIsNotCalled) {
    // Two descriptors and a timer are ready in one pass; the first read callback removes the
    // other two before their turn.
    Pipe a, b;
    struct State {
        EvHandle b_reg = 0;
        TimerHandle timer = 0;
        bool others_ran = false;
    } s;
    post_fd_read_callback(a.r, [](void* c, void*) {
        auto* st = static_cast<State*>(c);
        EXPECT_TRUE(remove_fd_callback(st->b_reg));
        EXPECT_TRUE(purge_timer(st->timer));
    }, &s);
    auto other = [](void* c, void*) { static_cast<State*>(c)->others_ran = true; };
    s.b_reg = post_fd_read_callback(b.r, other, &s);
    s.timer = post_timer(0, 0, other, &s);
    a.put('1');
    b.put('2');
    EXPECT_EQ(dispatch_recursive(1), 1);
    EXPECT_FALSE(s.others_ran);
}

TEST_F(Dispatcher, TimerPurgedByAnEarlierTimerOfTheSamePass) {
    struct State {
        TimerHandle later = 0;
        bool later_ran = false;
    } s;
    post_timer(0, 0, [](void* c, void*) { purge_timer(static_cast<State*>(c)->later); }, &s);
    s.later = post_timer(0, 0, [](void* c, void*) { static_cast<State*>(c)->later_ran = true; },
                         &s);
    // Both are due at once; whichever pass runs them, the purged one never runs.
    run_until([&] { return evloop::pending_count() == 0; });
    EXPECT_FALSE(s.later_ran);
}

TEST_F(Dispatcher, CallbackAddedDuringAPassWaitsForTheNextPass) {
    struct State {
        int outer = 0, inner = 0;
    } s;
    post_timer(0, 0, [](void* c, void*) {
        auto* st = static_cast<State*>(c);
        ++st->outer;
        post_timer(0, 0, [](void* c2, void*) { ++static_cast<State*>(c2)->inner; }, st);
    }, &s);
    run_until([&] { return s.outer == 1; });
    EXPECT_EQ(s.inner, 0); // not in the pass that added it
    run_until([&] { return s.inner == 1; });
}

TEST_F(Dispatcher, NestedPassInsideATimerServesAReadCallback) {
    Pipe p;
    struct State {
        Pipe* p;
        bool got = false;
        bool timer_done = false;
    } s{&p};
    post_fd_read_callback(p.r, [](void* c, void* fd) {
        auto* st = static_cast<State*>(c);
        EXPECT_EQ(static_cast<int>(reinterpret_cast<std::intptr_t>(fd)), st->p->r);
        EXPECT_EQ(st->p->take(), 'k');
        st->got = true;
    }, &s);
    post_timer(0, 0, [](void* c, void*) {
        auto* st = static_cast<State*>(c);
        st->p->put('k');
        // Wait for the reply the way the toolkit does: nested passes until a callback ran.
        while (!st->got)
            dispatch_recursive(1);
        st->timer_done = true;
    }, &s);
    run_until([&] { return s.timer_done; });
    EXPECT_TRUE(s.got);
}

TEST_F(Dispatcher, NestedPassInsideAReadCallbackServesATimerAndTheNextToken) {
    Pipe p;
    struct State {
        Pipe* p;
        int tokens = 0;
        bool timer = false;
    } s{&p};
    static EvCallbackFn handler = [](void* c, void*) {
        auto* st = static_cast<State*>(c);
        st->p->take();
        ++st->tokens;
        post_fd_read_callback(st->p->r, handler, st); // re-posted by the handler
        if (st->tokens == 1) {
            post_timer(0, 0, [](void* c2, void*) { static_cast<State*>(c2)->timer = true; }, st);
            st->p->put('2');
            while (!st->timer || st->tokens < 2)
                dispatch_recursive(1);
        }
    };
    post_fd_read_callback(p.r, handler, &s);
    p.put('1');
    run_until([&] { return s.tokens == 2 && s.timer; });
    EXPECT_EQ(remove_fd_callbacks(p.r), 1);
}

TEST_F(Dispatcher, SeveralRegistrationsOnOneDescriptorAreServedOnePerToken) {
    Pipe p;
    ASSERT_EQ(fcntl(p.r, F_SETFL, O_NONBLOCK), 0);
    struct State {
        Pipe* p;
        std::vector<int> order{};
    } s{&p, {}};
    auto cb = [](void* c, void* data) {
        (void)data;
        auto* st = static_cast<State*>(c);
        char ch = 0;
        // With a registration per token, every call finds its token.
        EXPECT_EQ(read(st->p->r, &ch, 1), 1);
        st->order.push_back(ch);
    };
    post_fd_read_callback(p.r, cb, &s);
    post_fd_read_callback(p.r, cb, &s);
    post_fd_read_callback(p.r, cb, &s);
    p.put('a');
    p.put('b');
    run_until([&] { return s.order.size() == 2; });
    dispatch_recursive(0); // nothing readable: the third waits
    EXPECT_EQ(s.order.size(), 2u);
    EXPECT_EQ(remove_fd_callbacks(p.r), 1);
}

TEST_F(Dispatcher, RemovedReadCallbackIsNotCalled) {
    Pipe p;
    bool called = false;
    EvHandle h = post_fd_read_callback(p.r, [](void* c, void*) { *static_cast<bool*>(c) = true; },
                                       &called);
    EXPECT_TRUE(remove_fd_callback(h));
    EXPECT_FALSE(remove_fd_callback(h));
    p.put('z');
    dispatch_recursive(0);
    EXPECT_FALSE(called);
    EXPECT_EQ(post_fd_read_callback(-1, record_cb, nullptr), 0u);
}

TEST_F(Dispatcher, MainLoopRunsUntilStopped) {
    int ticks = 0;
    TimerHandle h = post_timer(0, 1, [](void* c, void*) {
        if (++*static_cast<int*>(c) == 5)
            dispatch_stop();
    }, &ticks);
    dispatch_main_loop();
    EXPECT_EQ(ticks, 5);
    EXPECT_TRUE(purge_timer(h));
}

TEST_F(Dispatcher, StopFromAnotherThreadWakesAWaitingLoop) {
    // Nothing is registered: only the stop can end the wait.
    std::thread stopper([] { dispatch_stop(); });
    dispatch_main_loop();
    stopper.join();
}

TEST_F(Dispatcher, ForeignDriverRunsPassesThroughRunReady) {
    static int driven = 0;
    evloop::set_pass_driver([](int) {
        ++driven;
        return evloop::run_ready({});
    });
    bool fired = false;
    post_timer(0, 0, [](void* c, void*) { *static_cast<bool*>(c) = true; }, &fired);
    EXPECT_EQ(evloop::next_timeout_ms(), 0);
    run_until([&] { return fired; });
    evloop::set_pass_driver(nullptr);
    EXPECT_GE(driven, 1);
    EXPECT_EQ(evloop::next_timeout_ms(), -1);
}

} // namespace

namespace {

// A timer that ends a wait which nothing else would end, so that a broken dispatcher fails the
// test instead of hanging it.
struct WaitGuard {
    bool fired = false;
    TimerHandle timer = post_timer(10000, 0, [](void* c, void*) { *static_cast<bool*>(c) = true; },
                                   &fired);
    ~WaitGuard() {
        if (!fired)
            purge_timer(timer);
    }
};

} // namespace

TEST_F(Dispatcher, ANumberClosedAndReusedInsideAPassWatchesItsNewFile) {
    // Both ways a registration ends: served (the read callback closes its own number), and
    // removed while it waits (a timer closes a number that another callback waits on).
    for (const bool served : {true, false}) {
        SCOPED_TRACE(served ? "served" : "removed");
        struct State {
            Pipe* first = new Pipe;
            Pipe* second = nullptr;
            EvHandle waiting = 0;
            bool second_called = false;
        } s;
        const int number = s.first->r;
        auto reopen = [](void* c, void*) {
            auto* st = static_cast<State*>(c);
            if (st->waiting)
                remove_fd_callback(st->waiting);
            delete st->first; // closes the number
            st->second = new Pipe; // the lowest free number: the one just closed
            post_fd_read_callback(st->second->r, [](void* c2, void*) {
                static_cast<State*>(c2)->second_called = true;
            }, st);
        };
        s.waiting = post_fd_read_callback(s.first->r, record_cb, const_cast<char*>("first"));
        dispatch_recursive(0); // waited on once, nothing readable
        if (served) {
            remove_fd_callback(s.waiting);
            s.waiting = 0;
            post_fd_read_callback(s.first->r, reopen, &s);
            s.first->put('a');
        } else {
            post_timer(0, 0, reopen, &s);
        }
        WaitGuard guard;
        run_until([&] { return s.second != nullptr || guard.fired; });
        ASSERT_NE(s.second, nullptr);
        EXPECT_EQ(s.second->r, number);
        dispatch_recursive(0);
        EXPECT_FALSE(s.second_called); // nothing written to the new file yet
        s.second->put('b');
        run_until([&] { return s.second_called || guard.fired; });
        EXPECT_TRUE(s.second_called);
        delete s.second;
    }
    EXPECT_TRUE(trace.empty() || trace.back() != "first");
}

TEST_F(Dispatcher, AFileLeftOpenUnderAnotherNumberDoesNotWakeTheNumbersNewFile) {
    auto* old_pipe = new Pipe;
    const int number = old_pipe->r;
    bool called = false;
    EvHandle h = post_fd_read_callback(old_pipe->r, [](void* c, void*) {
        *static_cast<bool*>(c) = true;
    }, &called);
    dispatch_recursive(0); // waited on once, nothing readable
    EXPECT_TRUE(remove_fd_callback(h));
    // The old file lives on under a second number (as in a child process); its number is
    // closed and given to a new pipe.
    const int kept = dup(old_pipe->r);
    ASSERT_GE(kept, 0);
    const int old_w = dup(old_pipe->w);
    delete old_pipe;
    Pipe fresh;
    ASSERT_EQ(fresh.r, number);
    post_fd_read_callback(fresh.r, [](void* c, void*) { *static_cast<bool*>(c) = true; }, &called);
    const char token = 'x';
    ASSERT_EQ(write(old_w, &token, 1), 1); // the old file is readable, the new one is not
    dispatch_recursive(0);
    dispatch_recursive(0);
    EXPECT_FALSE(called);
    fresh.put('y');
    WaitGuard guard;
    run_until([&] { return called || guard.fired; });
    EXPECT_TRUE(called);
    close(kept);
    close(old_w);
}

TEST_F(Dispatcher, AHandlerThatEndsItsRegistrationInItsCallIsNotCalledAgainTillPostedAgain) {
    // The descriptor stays readable throughout (nothing reads it): only a waiting registration
    // may be served, however the last one ended in the callback.
    enum class End { NotPosted, PostedThenRemoved, RemovedByDescriptor };
    for (const End end : {End::NotPosted, End::PostedThenRemoved, End::RemovedByDescriptor}) {
        SCOPED_TRACE(static_cast<int>(end));
        Pipe p;
        struct State {
            Pipe* p;
            End end;
            int calls = 0;
        } s{&p, end};
        static EvCallbackFn handler = [](void* c, void*) {
            auto* st = static_cast<State*>(c);
            ++st->calls;
            if (st->end == End::PostedThenRemoved) {
                EXPECT_TRUE(remove_fd_callback(post_fd_read_callback(st->p->r, handler, st)));
            }
            if (st->end == End::RemovedByDescriptor) {
                post_fd_read_callback(st->p->r, handler, st);
                EXPECT_EQ(remove_fd_callbacks(st->p->r), 1);
            }
        };
        post_fd_read_callback(p.r, handler, &s);
        p.put('x');
        run_until([&] { return s.calls == 1; });
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(dispatch_recursive(0), 0);
        EXPECT_EQ(s.calls, 1);
        // Posted again later, it is served at once: the descriptor is still readable.
        s.end = End::NotPosted;
        post_fd_read_callback(p.r, handler, &s);
        WaitGuard guard;
        run_until([&] { return s.calls == 2 || guard.fired; });
        EXPECT_EQ(s.calls, 2);
        EXPECT_EQ(dispatch_recursive(0), 0);
    }
}

TEST_F(Dispatcher, AHandlerPostedAgainInItsCallIsCalledOncePerTokenAcrossNestedPasses) {
    // Each call reads one token, posts itself again and sends the reply the way the gateway
    // does, with a non-waiting pass nested inside the call; posted again either way.
    for (EvHandle (*post)(int, EvCallbackFn, void*) :
         {&post_fd_read_callback, &post_fd_read_callback_again}) {
        SCOPED_TRACE(post == &post_fd_read_callback ? "post" : "post again");
        Pipe p;
        struct State {
            Pipe* p;
            EvHandle (*post)(int, EvCallbackFn, void*);
            std::string got;
        } s{&p, post, {}};
        static EvCallbackFn handler = [](void* c, void*) {
            auto* st = static_cast<State*>(c);
            st->got += st->p->take();
            st->post(st->p->r, handler, st);
            dispatch_recursive(0);
        };
        post_fd_read_callback(p.r, handler, &s);
        for (char c : std::string("abc"))
            p.put(c);
        run_until([&] { return s.got.size() == 3; });
        EXPECT_EQ(s.got, "abc");
        EXPECT_EQ(dispatch_recursive(0), 0); // no token left: the waiting registration stays
        p.put('d');
        run_until([&] { return s.got.size() == 4; });
        EXPECT_EQ(remove_fd_callbacks(p.r), 1);
        // Left readable with nothing waiting, it wakes no pass for long.
        p.put('e');
        dispatch_recursive(0);
        EXPECT_EQ(dispatch_recursive(0), 0);
        EXPECT_EQ(s.got.size(), 4u);
    }
}

TEST_F(Dispatcher, PostedAgainAfterARemovalInItsCallWatchesTheNumbersNewFile) {
    // The handler removes the other registration of its number, closes it and posts a new
    // pipe under the same number "again": the removal shows the file may be another one.
    struct State {
        Pipe* first = new Pipe;
        Pipe* second = nullptr;
        EvHandle other = 0;
        bool second_called = false;
    } s;
    const int number = s.first->r;
    post_fd_read_callback(s.first->r, [](void* c, void*) {
        auto* st = static_cast<State*>(c);
        EXPECT_TRUE(remove_fd_callback(st->other));
        delete st->first;
        st->second = new Pipe;
        post_fd_read_callback_again(st->second->r, [](void* c2, void*) {
            static_cast<State*>(c2)->second_called = true;
        }, st);
    }, &s);
    s.other = post_fd_read_callback(s.first->r, record_cb, const_cast<char*>("other"));
    s.first->put('a');
    WaitGuard guard;
    run_until([&] { return s.second != nullptr || guard.fired; });
    ASSERT_NE(s.second, nullptr);
    EXPECT_EQ(s.second->r, number);
    EXPECT_EQ(dispatch_recursive(0), 0);
    s.second->put('b');
    run_until([&] { return s.second_called || guard.fired; });
    EXPECT_TRUE(s.second_called);
    delete s.second;
}

TEST_F(Dispatcher, ANumberWhoseHandlerClosedItWithoutPostingWatchesTheFileItNamesLater) {
    // The served handler closes its descriptor and posts nothing; later the number names a new
    // pipe, while the old file may live on under another number (as in a child process).
    for (const bool old_file_lives : {false, true}) {
        SCOPED_TRACE(old_file_lives ? "old file open elsewhere" : "old file closed");
        struct State {
            Pipe* first = new Pipe;
            bool keep = false;
            int kept_r = -1, kept_w = -1;
        } s;
        s.keep = old_file_lives;
        const int number = s.first->r;
        post_fd_read_callback(
            s.first->r,
            [](void* c, void*) {
                auto* st = static_cast<State*>(c);
                if (st->keep) {
                    st->kept_r = dup(st->first->r);
                    st->kept_w = dup(st->first->w);
                }
                delete st->first; // still readable: its token is never read
                st->first = nullptr;
            },
            &s);
        s.first->put('a');
        run_until([&] { return s.first == nullptr; });
        dispatch_recursive(0);
        Pipe fresh;
        ASSERT_EQ(fresh.r, number);
        bool called = false;
        post_fd_read_callback(
            fresh.r, [](void* c, void*) { *static_cast<bool*>(c) = true; }, &called);
        EXPECT_EQ(dispatch_recursive(0), 0); // the old file's token wakes nothing
        EXPECT_FALSE(called);
        fresh.put('b');
        WaitGuard guard;
        run_until([&] { return called || guard.fired; });
        EXPECT_TRUE(called);
        if (old_file_lives) {
            close(s.kept_r);
            close(s.kept_w);
        }
    }
}
