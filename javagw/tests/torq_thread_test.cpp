// The worker threads, the response queue and the wake-up pipe, with operations that stand in
// for Java calls: queue limits, completion order across agents, stopping a worker in the middle
// of a call without waiting for it, and many more completions than the pipe holds tokens.
#include "torq_thread.h"

#include "evloop/evloop.h"
#include "torq/to_java.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace javagw {
namespace {

bool pump_until(const std::function<bool()>& done) {
    bool expired = false;
    TimerHandle t = post_timer(
        30000, 0, [](void* c, void*) { *static_cast<bool*>(c) = true; }, &expired);
    while (!done() && !expired)
        dispatch_recursive(1);
    purge_timer(t);
    return done();
}

// The reapers post nothing to the main loop: their end is polled, bounded.
bool reaped() {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (ThreadControl::reaping() != 0 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return ThreadControl::reaping() == 0;
}

// A gate a worker's call waits at until the test opens it.
struct Gate {
    std::mutex m;
    std::condition_variable cv;
    bool open = false;
    int arrived = 0;
    void pass() {
        std::unique_lock l(m);
        ++arrived;
        cv.notify_all();
        cv.wait(l, [this] { return open; });
    }
    bool wait_arrived(int n) {
        std::unique_lock l(m);
        return cv.wait_for(l, std::chrono::seconds(30), [&] { return arrived >= n; });
    }
    void release() {
        std::lock_guard l(m);
        open = true;
        cv.notify_all();
    }
};

// Records, on the main thread, how each operation ended.
struct Log {
    std::vector<std::string> done;
    std::vector<std::string> dropped;
};

class Op : public RemoteCall {
public:
    Op(std::string name, Log& log, Gate* gate = nullptr)
        : name_(std::move(name)), log_(log), gate_(gate) {}
    void external_call(ToJava&) override {
        if (gate_)
            gate_->pass();
        ran = true;
    }
    void call_done() override {
        log_.done.push_back(name_);
        delete this;
    }
    void discarded() override {
        log_.dropped.push_back(name_);
        delete this;
    }
    bool ran = false;

private:
    std::string name_;
    Log& log_;
    Gate* gate_;
};

TEST(TorqThread, QueueLimitsClampToOneThousand) {
    ResponseControl rctl(5000, 1);
    EXPECT_EQ(rctl.get_max_size(), 1000u);
    const struct {
        int requested;
        int limit;
    } cases[] = {{5000, 1000}, {1001, 1000}, {0, 1000}, {-3, 1000}, {1, 1}, {1000, 1000}};
    for (const auto& c : cases) {
        ThreadControl tc(c.requested, &rctl, "h");
        EXPECT_EQ(tc.get_max_qsize(), c.limit) << c.requested;
    }
}

TEST(TorqThread, FullQueueRefusesWhileOrdersWait) {
    ResponseControl rctl(5000, 1);
    Log log;
    Gate gate;
    {
        ThreadControl tc(1000, &rctl, "h");
        ASSERT_TRUE(tc.start_thread());
        ASSERT_TRUE(tc.add_workorder(new Op("running", log, &gate)));
        ASSERT_TRUE(gate.wait_arrived(1)); // taken off the queue: 1000 places free
        for (int i = 0; i < 1000; ++i)
            ASSERT_TRUE(tc.add_workorder(new Op("q" + std::to_string(i), log))) << i;
        Op extra("extra", log);
        EXPECT_FALSE(tc.add_workorder(&extra));
        EXPECT_EQ(tc.get_workorder_size(), 1000u);
        gate.release();
        rctl.arm();
        EXPECT_TRUE(pump_until([&] { return log.done.size() == 1001; }));
    }
    EXPECT_EQ(log.done.front(), "running");
    EXPECT_EQ(log.done.back(), "q999");
    EXPECT_TRUE(log.dropped.empty());
}

TEST(TorqThread, CompletionsFollowTheWorkersNotTheStarts) {
    ResponseControl rctl(5000, 1);
    Log log;
    Gate slow;
    ASSERT_NE(ThreadControl::find_or_start("agent-a", "a", &rctl), nullptr);
    ThreadControl* a = ThreadControl::find_or_start("agent-a", "a", &rctl);
    ThreadControl* b = ThreadControl::find_or_start("agent-b", "b", &rctl);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(a, b);
    EXPECT_EQ(ThreadControl::find_or_start("agent-a", "a", &rctl), a); // one worker per address
    ASSERT_TRUE(a->add_workorder(new Op("a1", log, &slow)));
    ASSERT_TRUE(b->add_workorder(new Op("b1", log)));
    EXPECT_TRUE(pump_until([&] { return log.done.size() == 1; }));
    slow.release();
    EXPECT_TRUE(pump_until([&] { return log.done.size() == 2; }));
    EXPECT_EQ(log.done, (std::vector<std::string>{"b1", "a1"}));
    EXPECT_TRUE(ThreadControl::remove("agent-a"));
    EXPECT_TRUE(ThreadControl::remove("agent-b"));
    EXPECT_FALSE(ThreadControl::remove("agent-b"));
    // Joined before the next test, which counts the reapers of its own.
    EXPECT_TRUE(reaped());
}

TEST(TorqThread, RemovingAWorkerNeverWaitsForItsCall) {
    ResponseControl rctl(5000, 1);
    Log log;
    Gate gate;
    ThreadControl* tc = ThreadControl::find_or_start("agent-x", "x", &rctl);
    ASSERT_NE(tc, nullptr);
    ASSERT_TRUE(tc->add_workorder(new Op("running", log, &gate)));
    ASSERT_TRUE(gate.wait_arrived(1));
    ASSERT_TRUE(tc->add_workorder(new Op("queued1", log)));
    ASSERT_TRUE(tc->add_workorder(new Op("queued2", log)));
    // Returns while the call is still held at the gate: the main thread does not wait for it,
    // and the queued orders are answered at once.
    EXPECT_TRUE(ThreadControl::remove("agent-x"));
    EXPECT_EQ(log.dropped, (std::vector<std::string>{"queued1", "queued2"}));
    EXPECT_TRUE(log.done.empty());
    EXPECT_EQ(ThreadControl::reaping(), 1u);
    // The same address gets a new worker at once, which serves beside the old one's call.
    ThreadControl* fresh = ThreadControl::find_or_start("agent-x", "x", &rctl);
    ASSERT_NE(fresh, nullptr);
    ASSERT_TRUE(fresh->add_workorder(new Op("fresh", log)));
    EXPECT_TRUE(pump_until([&] { return log.done.size() == 1; }));
    EXPECT_EQ(log.done.front(), "fresh");
    // The call that was running ends later, is posted and completes normally; then the
    // reaper has joined its worker.
    gate.release();
    EXPECT_TRUE(pump_until([&] { return log.done.size() == 2; }));
    EXPECT_EQ(log.done.back(), "running");
    EXPECT_TRUE(reaped());
    EXPECT_TRUE(ThreadControl::remove("agent-x"));
    EXPECT_TRUE(reaped());
}

TEST(TorqThread, MoreCompletionsThanThePipeHoldsAreAllDelivered) {
    ResponseControl rctl(5000, 1);
    Log log;
    constexpr int agents = 8, per_agent = 600; // 4800 tokens: more than a pipe buffer holds
    std::vector<ThreadControl*> workers;
    for (int i = 0; i < agents; ++i)
        workers.push_back(
            ThreadControl::find_or_start("k" + std::to_string(i), "h" + std::to_string(i), &rctl));
    for (int n = 0; n < per_agent; ++n)
        for (ThreadControl* w : workers)
            ASSERT_TRUE(w->add_workorder(new Op("o", log)));
    // Let every worker finish before the main loop reads anything.
    for (ThreadControl* w : workers)
        while (w->get_workorder_size() != 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_TRUE(pump_until([&] { return log.done.size() == agents * per_agent; }));
    EXPECT_EQ(rctl.size(), 0u);
    // A spurious wake-up with no token waiting returns without blocking the loop.
    ResponseControl::base_thread_wakeup(&rctl, nullptr);
    for (int i = 0; i < agents; ++i)
        ThreadControl::remove("k" + std::to_string(i));
    EXPECT_EQ(log.done.size(), static_cast<std::size_t>(agents * per_agent));
}

// Shortens the workers' idle limit for one test.
struct IdleLimit {
    explicit IdleLimit(std::chrono::milliseconds limit) { ThreadControl::set_idle_limit(limit); }
    ~IdleLimit() { ThreadControl::set_idle_limit(ThreadControl::DEFAULT_IDLE_LIMIT); }
};

bool has_worker(const std::string& key) {
    return ThreadControl::thread_hash.count(key) != 0;
}

TEST(TorqThread, AnIdleWorkerEndsAndTheNextOrderForItsAddressStartsAnother) {
    IdleLimit limit(std::chrono::milliseconds(100));
    ResponseControl rctl(5000, 1);
    Log log;
    ThreadControl* tc = ThreadControl::find_or_start("idle", "i", &rctl);
    ASSERT_NE(tc, nullptr);
    ASSERT_TRUE(tc->add_workorder(new Op("first", log)));
    // The main loop's timer ends it once it has waited the limit, and a reaper joins it.
    EXPECT_TRUE(pump_until([&] { return log.done.size() == 1 && !has_worker("idle"); }));
    EXPECT_TRUE(reaped());
    ThreadControl* fresh = ThreadControl::find_or_start("idle", "i", &rctl);
    ASSERT_NE(fresh, nullptr);
    ASSERT_TRUE(fresh->add_workorder(new Op("second", log)));
    EXPECT_TRUE(pump_until([&] { return log.done.size() == 2; }));
    EXPECT_EQ(log.done, (std::vector<std::string>{"first", "second"}));
    EXPECT_TRUE(log.dropped.empty());
    EXPECT_TRUE(pump_until([&] { return !has_worker("idle"); }));
    EXPECT_TRUE(reaped());
}

TEST(TorqThread, AWorkerInACallOrWithOrdersWaitingIsNotEnded) {
    IdleLimit limit(std::chrono::milliseconds(20));
    ResponseControl rctl(5000, 1);
    Log log;
    Gate gate;
    ThreadControl* busy = ThreadControl::find_or_start("busy", "b", &rctl);
    ASSERT_NE(busy, nullptr);
    ASSERT_TRUE(busy->add_workorder(new Op("held", log, &gate)));
    ASSERT_TRUE(gate.wait_arrived(1));
    ASSERT_TRUE(busy->add_workorder(new Op("queued", log)));
    // Beside it a worker that never had an order.
    ASSERT_NE(ThreadControl::find_or_start("beside", "s", &rctl), nullptr);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(ThreadControl::end_idle_workers(), 1u);
    EXPECT_TRUE(has_worker("busy"));
    EXPECT_FALSE(has_worker("beside"));
    gate.release();
    EXPECT_TRUE(pump_until([&] { return log.done.size() == 2; }));
    EXPECT_EQ(log.done, (std::vector<std::string>{"held", "queued"}));
    EXPECT_TRUE(log.dropped.empty());
    EXPECT_TRUE(pump_until([&] { return !has_worker("busy"); }));
    EXPECT_TRUE(reaped());
}

TEST(TorqThread, PipeCarriesTheToken) {
    PipeControl pipe;
    EXPECT_EQ(PipeControl::TOKEN_SIZE, 23u);
    EXPECT_EQ(pipe.write_pipe(), 23);
    EXPECT_EQ(pipe.write_pipe(), 23);
    EXPECT_EQ(pipe.read_pipe(), 46);
    EXPECT_EQ(pipe.read_pipe(), EAGAIN); // drained, and the read does not block
    // A wake-up reads once: what its buffer does not take waits for the next.
    for (int i = 0; i < 5; ++i)
        ASSERT_EQ(pipe.write_pipe(), 23);
    EXPECT_EQ(pipe.read_pipe(), 100);
    EXPECT_EQ(pipe.read_pipe(), 15);
    EXPECT_EQ(pipe.read_pipe(), EAGAIN);
}

} // namespace
} // namespace javagw
