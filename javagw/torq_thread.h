// The worker threads of the Java bridge: one per agent address in use (an idle one ends after
// the idle limit), each with a bounded queue of work orders and its own ToJava object, and the
// one response queue with its wake-up pipe that brings finished operations back to the main
// loop.
//
// Locks: each ThreadControl's mutex (its queue and flags) and the response queue's mutex. Each
// is held alone and never during a Java call or while a finished operation is completed.
// thread_hash, the idle limit, its timer and the wake-up registration are the main thread's
// only.
#pragma once

#include "vqa/asn1_value.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>

class ToJava;

namespace javagw {

// What a work order runs: an operation started on the main thread. external_call runs on the
// agent's worker, call_done and discarded on the main thread; the owner of the operation
// after the hand-over back is whoever completes it (call_done or discarded must free it).
class RemoteCall {
public:
    virtual ~RemoteCall() = default;
    // The Java calls, on the worker thread; the result is the operation's own business.
    virtual void external_call(ToJava& bridge) = 0;
    // The finished operation back on the main thread: builds and sends its replies.
    virtual void call_done() = 0;
    // The order was dropped unrun (its worker stopped): answer it as failed.
    virtual void discarded() = 0;
};

// Wake-up tokens from workers to the main loop. The write end never blocks a worker; the read
// end is non-blocking too, so a wake-up reads what is waiting and never stalls the loop.
class PipeControl {
public:
    // The token every posted response writes, without its NUL.
    static constexpr char TOKEN[] = "Response element posted";
    static constexpr std::size_t TOKEN_SIZE = sizeof TOKEN - 1;

    PipeControl();
    ~PipeControl();
    PipeControl(const PipeControl&) = delete;
    PipeControl& operator=(const PipeControl&) = delete;

    int get_read_fd() const { return fds_[0]; }
    int get_write_fd() const { return fds_[1]; }
    // Bytes written, or the error number when nothing was written (a full pipe: the token is
    // not needed then, the reader has tokens waiting already).
    int write_pipe();
    // One read of what is waiting, up to the buffer's size; the bytes read, or the error
    // number when none was waiting.
    int read_pipe();

    // How much one read takes at most.
    static constexpr std::size_t READ_SIZE = 100;

private:
    // Either end is used by one thread at a time; the two need no lock between them.
    int fds_[2] = {-1, -1};
};

// The finished operations of every worker, oldest first, and the pipe that announces them.
class ResponseControl {
public:
    ResponseControl(unsigned long max_size, unsigned long reads);
    ResponseControl(const ResponseControl&) = delete;
    ResponseControl& operator=(const ResponseControl&) = delete;
    ~ResponseControl();

    // Worker side: queues a finished operation and writes a token.
    void post(RemoteCall* op);
    bool add_response_elem(RemoteCall* op);
    // The oldest finished operation, taken off the queue; null when there is none.
    RemoteCall* get_response_elem();
    std::size_t size();

    PipeControl& pipe() { return pipe_; }
    unsigned long get_max_size() const { return max_size_; }

    // Main thread: registers the wake-up callback on the read end unless it waits already.
    void arm();
    // The main loop's callback: completes every finished operation waiting, in posted order.
    static void base_thread_wakeup(void* client, void* call_data);

private:
    PipeControl pipe_;
    std::deque<RemoteCall*> responses_;
    unsigned long max_size_;
    std::mutex mutex_;
    // A token is in the pipe that the main thread has not yet taken: further responses need
    // none, the wake-up it brings completes them too.
    std::atomic<bool> announced_{false};
    unsigned long armed_ = 0; // the waiting registration's handle; main thread only
};

// One worker thread and its queue of work orders for one agent address.
class ThreadControl {
public:
    static constexpr int MAX_QUEUE = 1000;

    ThreadControl(int max_qsize, ResponseControl* rctl, std::string name);
    // Stops and joins the worker, then hands every order still queued to its discarded().
    // Only for a control whose worker is not inside a call (or never started): the main
    // thread stops a running worker through remove(), which never waits.
    ~ThreadControl();
    ThreadControl(const ThreadControl&) = delete;
    ThreadControl& operator=(const ThreadControl&) = delete;

    bool start_thread();
    // True when queued: the worker now runs `op`. False on a full queue or a stopping worker;
    // the caller keeps `op`.
    bool add_workorder(RemoteCall* op);

    int get_max_qsize() const { return max_qsize_; }
    std::size_t get_workorder_size();
    bool get_fq_shutdown();
    const std::string& name() const { return name_; }

    // The workers by agent key (the encoding of the agent's address); main thread only. Never
    // destroyed: the process's end does not wait for a worker inside a Java call.
    using Table = std::unordered_map<std::string, std::unique_ptr<ThreadControl>>;
    static Table& thread_hash;
    // The agent's worker, made and started on first use; null when the thread cannot start.
    static ThreadControl* find_or_start(const std::string& agent_key, const std::string& name,
                                        ResponseControl* rctl);
    // Stops the agent's worker without waiting for it: the orders still queued are answered
    // (discarded) at once, and a reaper thread joins the worker once its Java call has ended
    // and been posted. False when the agent has no worker.
    static bool remove(const std::string& agent_key);
    // Controls handed to a reaper whose worker has not ended yet.
    static std::size_t reaping();

    // A worker that has waited this long without an order is ended by the main thread (a timer
    // of the main loop looks every quarter of it, at most every minute); the next order for
    // its address starts another. Main thread only.
    static constexpr std::chrono::seconds DEFAULT_IDLE_LIMIT{300};
    static void set_idle_limit(std::chrono::milliseconds limit);
    // Ends every worker idle for the limit or longer; how many it ended.
    static std::size_t end_idle_workers();

private:
    void dispatch_workorder();
    // The worker's sleep until an order or the stop comes; called and returns with `lock` held.
    void sleep_for_order(std::unique_lock<std::mutex>& lock);
    // With mutex_ held: the worker is to leave sleep_for_order. The caller then wakes it with
    // futex_wake on wake_seq_, after the unlock.
    void mark_woken();
    // Stops a worker that waits for orders and has waited `limit` by `now`: true when stopped.
    bool end_if_idle(std::chrono::steady_clock::time_point now, std::chrono::milliseconds limit);
    static void sweep_cb(void* client, void* call_data);
    // Stops accepting orders and tells the worker to end; the orders still queued.
    std::deque<RemoteCall*> stop();
    // Joins the worker and frees the control on a thread of its own.
    static void reap(std::unique_ptr<ThreadControl> control);

    std::deque<RemoteCall*> queue_;
    std::string name_;
    int max_qsize_;
    bool closing_ = false;
    bool shutdown_ = false;
    bool waiting_ = false; // the worker waits on an empty queue, since idle_since_
    // The worker sleeps (or is about to) on wake_seq_: the next order or the stop wakes it.
    // While it runs, orders are queued with no system call, and it takes the next one without
    // sleeping.
    bool sleeping_ = false;
    std::chrono::steady_clock::time_point idle_since_;
    ResponseControl* rctl_;
    std::mutex mutex_;
    // The futex word the worker sleeps on; raised under mutex_ by each wake. A plain futex in
    // place of a condition variable: a woken worker then takes the mutex without marking it
    // contended, so that neither side makes a further wake call for it.
    std::atomic<std::uint32_t> wake_seq_{0};
    std::thread thread_;
};

// The key of an agent's worker: the bytes of its agentAddr value's encoding.
std::string agent_key(const Asn1Value& agent_addr);

} // namespace javagw
