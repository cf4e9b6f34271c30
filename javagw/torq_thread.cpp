#include "torq_thread.h"

#include "mpa_globals.h"

#include "evloop/evloop.h"
#include "torq/to_java.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

namespace javagw {

namespace {
unsigned long clamp_limit(long requested) {
    return requested >= 1 && requested <= ThreadControl::MAX_QUEUE
               ? static_cast<unsigned long>(requested)
               : ThreadControl::MAX_QUEUE;
}

static_assert(sizeof(std::atomic<std::uint32_t>) == sizeof(std::uint32_t) &&
                  std::atomic<std::uint32_t>::is_always_lock_free,
              "the futex word is a plain 32-bit word");

// Sleeps while `word` holds `seen`; returns at once when it has changed already.
void futex_wait(std::atomic<std::uint32_t>& word, std::uint32_t seen) {
    ::syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&word), FUTEX_WAIT_PRIVATE, seen,
              nullptr, nullptr, 0);
}

void futex_wake(std::atomic<std::uint32_t>& word) {
    ::syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&word), FUTEX_WAKE_PRIVATE, 1, nullptr,
              nullptr, 0);
}
} // namespace

PipeControl::PipeControl() {
    if (::pipe2(fds_, O_CLOEXEC) != 0) {
        torq_thread.print("Pipe open failed. errno=%d\n", errno);
        std::exit(1);
    }
    // Both ends non-blocking: a worker never waits on a full pipe, and a wake-up that finds
    // no token (another wake-up drained it) returns at once.
    for (int fd : fds_) {
        int flags = ::fcntl(fd, F_GETFL);
        if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) {
            torq_thread.print("Pipe non-blocking I/O flag not set. errno=%d\n", errno);
            std::exit(1);
        }
    }
}

PipeControl::~PipeControl() {
    remove_fd_callbacks(fds_[0]);
    ::close(fds_[0]);
    ::close(fds_[1]);
}

int PipeControl::write_pipe() {
    ssize_t n;
    do
        n = ::write(fds_[1], TOKEN, TOKEN_SIZE);
    while (n < 0 && errno == EINTR);
    return n > 0 ? static_cast<int>(n) : errno;
}

int PipeControl::read_pipe() {
    // One read: tokens beyond the buffer keep the read end readable and wake the loop again.
    char buffer[READ_SIZE];
    ssize_t n;
    do
        n = ::read(fds_[0], buffer, sizeof buffer);
    while (n < 0 && errno == EINTR);
    return n > 0 ? static_cast<int>(n) : (n == 0 ? EAGAIN : errno);
}

ResponseControl::ResponseControl(unsigned long max_size, unsigned long /*reads*/)
    : max_size_(max_size >= 1 && max_size <= 1000 ? max_size : 1000) {}

ResponseControl::~ResponseControl() {
    if (armed_)
        remove_fd_callback(armed_);
}

bool ResponseControl::add_response_elem(RemoteCall* op) {
    std::lock_guard lock(mutex_);
    responses_.push_back(op);
    return true;
}

void ResponseControl::post(RemoteCall* op) {
    add_response_elem(op);
    // After the element is queued: a wake-up that drains this token finds the element. While
    // a token waits unread, the wake-up it brings takes this element as well.
    if (!announced_.exchange(true))
        pipe_.write_pipe();
}

RemoteCall* ResponseControl::get_response_elem() {
    std::lock_guard lock(mutex_);
    if (responses_.empty())
        return nullptr;
    RemoteCall* op = responses_.front();
    responses_.pop_front();
    return op;
}

std::size_t ResponseControl::size() {
    std::lock_guard lock(mutex_);
    return responses_.size();
}

void ResponseControl::arm() {
    if (!armed_)
        armed_ = post_fd_read_callback(pipe_.get_read_fd(), base_thread_wakeup, this);
}

void ResponseControl::base_thread_wakeup(void* client, void*) {
    auto* self = static_cast<ResponseControl*>(client);
    // The registration is used up; completions may run nested passes, which must not call
    // this again until it is renewed below.
    self->armed_ = 0;
    // Read first, then take elements: every token read belongs to an element queued before it,
    // and every element waiting is completed, so a token lost on a full pipe delays nothing and
    // one left unread only brings a wake-up that finds nothing.
    self->pipe_.read_pipe();
    // Cleared after the read and before the elements are taken: an element queued after this
    // writes a token of its own, one queued before is taken below.
    self->announced_.store(false);
    while (RemoteCall* op = self->get_response_elem())
        op->call_done();
    // The pipe lives as long as the process: its wait stays as it is.
    if (!self->armed_)
        self->armed_ = post_fd_read_callback_again(self->pipe_.get_read_fd(), base_thread_wakeup,
                                                   self);
}

ThreadControl::Table& ThreadControl::thread_hash = *new ThreadControl::Table;

namespace {
// The idle limit and the timer that applies it; main thread only.
std::chrono::milliseconds idle_limit = ThreadControl::DEFAULT_IDLE_LIMIT;
TimerHandle sweep_timer = 0;
} // namespace

ThreadControl::ThreadControl(int max_qsize, ResponseControl* rctl, std::string name)
    : name_(std::move(name)), max_qsize_(static_cast<int>(clamp_limit(max_qsize))), rctl_(rctl) {}

ThreadControl::~ThreadControl() {
    std::deque<RemoteCall*> left = stop();
    if (thread_.joinable())
        thread_.join();
    // Dropped orders are answered, not lost.
    for (RemoteCall* op : left)
        op->discarded();
}

std::deque<RemoteCall*> ThreadControl::stop() {
    std::deque<RemoteCall*> left;
    {
        std::lock_guard lock(mutex_);
        closing_ = true;
        shutdown_ = true;
        left.swap(queue_);
        mark_woken();
    }
    futex_wake(wake_seq_);
    return left;
}

bool ThreadControl::start_thread() {
    try {
        thread_ = std::thread([this] { dispatch_workorder(); });
    } catch (const std::system_error& e) {
        torq_thread.print("Cannot start the worker of %s: %s\n", name_.c_str(), e.what());
        return false;
    }
    return true;
}

bool ThreadControl::add_workorder(RemoteCall* op) {
    bool wake = false;
    {
        std::lock_guard lock(mutex_);
        if (queue_.size() >= static_cast<std::size_t>(max_qsize_)) {
            if (!shutdown_)
                torq_thread.print("Work order queue of %s is full (%d orders)\n", name_.c_str(),
                                  max_qsize_);
            return false;
        }
        if (shutdown_ || closing_)
            return false;
        queue_.push_back(op);
        // A running worker takes it after its call: no wake-up.
        wake = sleeping_;
        if (wake)
            mark_woken();
    }
    // After the unlock, so that the woken worker finds the mutex free.
    if (wake)
        futex_wake(wake_seq_);
    return true;
}

std::size_t ThreadControl::get_workorder_size() {
    std::lock_guard lock(mutex_);
    return queue_.size();
}

bool ThreadControl::get_fq_shutdown() {
    std::lock_guard lock(mutex_);
    return shutdown_;
}

void ThreadControl::mark_woken() {
    sleeping_ = false;
    // A worker between its unlock and its sleep sees the change and does not sleep.
    wake_seq_.fetch_add(1, std::memory_order_relaxed);
}

void ThreadControl::sleep_for_order(std::unique_lock<std::mutex>& lock) {
    sleeping_ = true;
    const std::uint32_t seen = wake_seq_.load(std::memory_order_relaxed);
    lock.unlock();
    futex_wait(wake_seq_, seen);
    lock.lock();
}

void ThreadControl::dispatch_workorder() {
    // Created and destroyed on this thread: it attaches and detaches this thread.
    ToJava bridge;
    for (;;) {
        RemoteCall* op;
        {
            std::unique_lock lock(mutex_);
            if (queue_.empty()) {
                waiting_ = true;
                idle_since_ = std::chrono::steady_clock::now();
            }
            // A wake that finds nothing (a signal, another wake) sleeps again.
            while (!shutdown_ && queue_.empty())
                sleep_for_order(lock);
            sleeping_ = false;
            if (shutdown_)
                return;
            waiting_ = false;
            op = queue_.front();
            queue_.pop_front();
        }
        op->external_call(bridge);
        // From here on only the main thread touches the operation.
        rctl_->post(op);
    }
}

ThreadControl* ThreadControl::find_or_start(const std::string& agent_key, const std::string& name,
                                            ResponseControl* rctl) {
    auto it = thread_hash.find(agent_key);
    if (it != thread_hash.end())
        return it->second.get();
    auto control = std::make_unique<ThreadControl>(MAX_QUEUE, rctl, name);
    if (!control->start_thread())
        return nullptr;
    rctl->arm();
    if (!sweep_timer) {
        const long period = std::clamp<long>(idle_limit.count() / 4, 10, 60000);
        sweep_timer = post_timer(period, period, sweep_cb, nullptr);
    }
    return thread_hash.emplace(agent_key, std::move(control)).first->second.get();
}

void ThreadControl::set_idle_limit(std::chrono::milliseconds limit) {
    idle_limit = limit;
    // The next worker posts a timer of the new period.
    if (sweep_timer)
        purge_timer(sweep_timer);
    sweep_timer = 0;
}

bool ThreadControl::end_if_idle(std::chrono::steady_clock::time_point now,
                                std::chrono::milliseconds limit) {
    {
        std::lock_guard lock(mutex_);
        if (!waiting_ || !queue_.empty() || shutdown_ || now - idle_since_ < limit)
            return false;
        closing_ = true;
        shutdown_ = true;
        mark_woken();
    }
    futex_wake(wake_seq_);
    return true;
}

std::size_t ThreadControl::end_idle_workers() {
    const auto now = std::chrono::steady_clock::now();
    std::vector<std::string> ended;
    for (const auto& [key, control] : thread_hash)
        if (control->end_if_idle(now, idle_limit))
            ended.push_back(key);
    // Nothing is queued on them: the reapers only join workers that are returning.
    for (const std::string& key : ended)
        remove(key);
    return ended.size();
}

void ThreadControl::sweep_cb(void*, void*) {
    end_idle_workers();
    if (thread_hash.empty()) {
        purge_timer(sweep_timer);
        sweep_timer = 0;
    }
}

namespace {
std::atomic<std::size_t> reapers{0};
} // namespace

std::size_t ThreadControl::reaping() {
    return reapers.load();
}

void ThreadControl::reap(std::unique_ptr<ThreadControl> control) {
    ++reapers;
    ThreadControl* raw = control.release();
    try {
        std::thread([raw] {
            // The worker ends after its call: the call's result is posted and completed on
            // the main thread as usual.
            if (raw->thread_.joinable())
                raw->thread_.join();
            delete raw;
            --reapers;
        }).detach();
    } catch (const std::system_error& e) {
        // Without a reaper the control is left to its worker: a stopped worker touches
        // nothing of it after its last call, and the process keeps serving.
        torq_thread.print("Cannot reap the worker of %s: %s\n", raw->name_.c_str(), e.what());
        if (raw->thread_.joinable())
            raw->thread_.detach();
        --reapers;
    }
}

bool ThreadControl::remove(const std::string& agent_key) {
    auto it = thread_hash.find(agent_key);
    if (it == thread_hash.end())
        return false;
    // Out of the table first: discarded() answers may run nested passes that look it up.
    std::unique_ptr<ThreadControl> control = std::move(it->second);
    thread_hash.erase(it);
    std::deque<RemoteCall*> left = control->stop();
    reap(std::move(control));
    for (RemoteCall* op : left)
        op->discarded();
    return true;
}

std::string agent_key(const Asn1Value& agent_addr) {
    const DataUnit& bytes = agent_addr.encoding();
    return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.length());
}

} // namespace javagw
