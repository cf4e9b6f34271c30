// The event dispatcher on epoll(7) (ppoll(2) where epoll cannot be had) and the monotonic clock.
//
// A handle also orders registrations in time: handles grow, so a pass serves only registrations
// whose handle is below the first handle that was free when the pass began. Each pass works on
// a list of handles and looks each one up again just before its call, so that whatever earlier
// callbacks (and passes nested inside them) removed or re-armed is seen.
//
// A pass on epoll makes no heap allocation in the steady state of a handler that reads and posts
// itself again: map nodes are recycled, and only the descriptors whose registrations changed
// since the last pass are looked at; a handler that posts itself again from its own callback
// (post_fd_read_callback_again) makes no epoll change either.
#include "evloop/evloop.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <fcntl.h>
#include <map>
#include <new>
#include <poll.h>
#include <pthread.h>
#include <sys/epoll.h>
#include <unistd.h>
#include <unordered_map>
#include <utility>

namespace {

using Clock = std::chrono::steady_clock;

// Longest delay a timer takes (ten years), so that time arithmetic cannot overflow.
constexpr long max_delay_ms = 10L * 366 * 24 * 3600 * 1000;

#if defined(__SANITIZE_ADDRESS__)
#define QX_EVLOOP_RECYCLE 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QX_EVLOOP_RECYCLE 0
#endif
#endif
#ifndef QX_EVLOOP_RECYCLE
#define QX_EVLOOP_RECYCLE 1
#endif
// Off under the address checker, so that a node used after its free is still reported.
constexpr bool recycle_nodes = QX_EVLOOP_RECYCLE;

// Keeps the freed nodes of the dispatcher's maps for reuse (one list per node type; the
// dispatcher is used by one thread): a registration per wake-up then costs no heap call. The
// list holds at most as many nodes as were ever in use at once.
template <class T>
struct Recycling {
    using value_type = T;
    Recycling() = default;
    template <class U>
    Recycling(const Recycling<U>&) {}

    T* allocate(std::size_t n) {
        void*& head = free_list();
        if (n == 1 && head) {
            void* p = head;
            head = *static_cast<void**>(p);
            return static_cast<T*>(p);
        }
        return static_cast<T*>(::operator new(n * sizeof(T)));
    }
    void deallocate(T* p, std::size_t n) {
        if (n != 1 || !recycle_nodes) {
            ::operator delete(p);
            return;
        }
        static_assert(sizeof(T) >= sizeof(void*));
        void*& head = free_list();
        *reinterpret_cast<void**>(p) = head;
        head = p;
    }
    static void*& free_list() {
        static void* head = nullptr;
        return head;
    }
    template <class U>
    bool operator==(const Recycling<U>&) const {
        return true;
    }
};

template <class V>
using HandleMap = std::map<EvHandle, V, std::less<>, Recycling<std::pair<const EvHandle, V>>>;

struct Timer {
    Clock::time_point due;
    std::chrono::milliseconds period;
    EvCallbackFn cb;
    void* client;
};

struct FdReg {
    int fd;
    EvCallbackFn cb;
    void* data;
};

// What the dispatcher knows of one descriptor number: its waiting registrations and its entry
// in the epoll set.
struct FdInfo {
    std::vector<EvHandle> regs;   // waiting registrations, oldest first
    std::uint32_t generation = 0; // of its epoll entry; 0: none
    bool armed = false;   // its entry waits for the number's file
    bool touched = false; // a registration ended since it was armed: the file may be another
    bool removed = false; // a registration was removed (not served) since it was armed
    bool dirty = false;   // listed in State::dirty
    unsigned long removals = 0; // registrations removed (not served), ever
};

struct State {
    HandleMap<Timer> timers;
    HandleMap<FdReg> fd_regs;
    std::unordered_map<int, FdInfo> fds;
    std::vector<int> dirty; // numbers whose registrations or entry changed since the last sync
    EvHandle next_handle = 1;
    unsigned long passes = 0; // passes begun, nested ones included
    evloop::PassDriver driver = nullptr;
    evloop::ChangeHook change_hook = nullptr;
    // The descriptor whose callback runs (innermost), and its removals when the call began.
    int calling_fd = -1;
    unsigned long calling_removals = 0;
};

State& state() {
    static State s;
    return s;
}

// Touched by dispatch_stop, which may run in a signal handler: plain lock-free atomics.
std::atomic<bool> stop_requested{false};
std::atomic<int> wake_read{-1};
std::atomic<int> wake_write{-1};

void changed() {
    if (state().change_hook)
        state().change_hook();
}

void mark_dirty(int fd, FdInfo& info) {
    if (!info.dirty) {
        info.dirty = true;
        state().dirty.push_back(fd);
    }
}

long clamp_ms(long ms) { return ms < 0 ? 0 : std::min(ms, max_delay_ms); }

void ensure_wake_pipe() {
    if (wake_read.load() >= 0)
        return;
    int fds[2];
    if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0)
        return; // without it a stop is seen after the next event, not at once
    wake_write.store(fds[1]);
    wake_read.store(fds[0]);
}

// Made before main runs, so that a dispatch_stop from another thread always finds it.
[[maybe_unused]] const bool wake_pipe_made = (ensure_wake_pipe(), true);

void drain_wake_pipe() {
    char buf[64];
    int fd = wake_read.load();
    while (fd >= 0 && read(fd, buf, sizeof buf) > 0) {
    }
}

// The descriptors a pass waits on, kept in an epoll set across passes: a wait costs the same
// with one descriptor or many, where ppoll hooks onto and off every descriptor each time.
// Each entry is level-triggered and stays armed across reports, so that a handler that posts
// itself again from its own callback costs no epoll change. A served registration not posted
// again leaves its entry armed until the entry is next reported with nothing waiting: then it
// is removed, and an entry whose registrations were removed is removed at the next pass. A
// number whose registration ended may name another file by the next pass (closed and reused in
// between): it is re-armed by number, which epoll refuses with ENOENT for a new file, which is
// then added. Every entry carries a generation beside its number. A file that lives on under a
// number the dispatcher no longer watches (closed here, still open in another process) cannot
// be removed by number: its first report (of a generation the number no longer has, or refused
// removal) makes the set anew, without it. Whatever epoll refuses otherwise sends the process
// back to ppoll for good.
struct EpollSet {
    int fd = -1;
    bool failed = false;
    bool wake_added = false;
    bool resync_all = false; // the set was made anew: every number is to be armed again
    std::uint32_t next_generation = 1;
};

EpollSet& epoll_set() {
    static EpollSet e;
    return e;
}

void drop_epoll(bool failed) {
    EpollSet& e = epoll_set();
    if (e.fd >= 0)
        close(e.fd);
    e = EpollSet{};
    e.failed = failed;
    e.resync_all = true;
}

// An empty set in place of the current one, under the same number (so that no number is freed
// or taken meanwhile); every registration is entered again at the next pass.
void remake_epoll() {
    EpollSet& e = epoll_set();
    const int fresh = epoll_create1(EPOLL_CLOEXEC);
    if (e.fd < 0 || fresh < 0 || dup3(fresh, e.fd, O_CLOEXEC) < 0) {
        if (fresh >= 0)
            close(fresh);
        drop_epoll(false);
        return;
    }
    close(fresh);
    e.wake_added = false;
    e.resync_all = true;
}

// A child of fork shares the parent's epoll set: it makes one of its own when it waits.
void forget_epoll_in_child() { drop_epoll(false); }

std::uint64_t entry_data(int fd, std::uint32_t generation) {
    return (static_cast<std::uint64_t>(generation) << 32) | static_cast<std::uint32_t>(fd);
}

bool epoll_ready(int wake) {
    EpollSet& e = epoll_set();
    if (e.failed)
        return false;
    if (e.fd < 0) {
        static const bool hooked = pthread_atfork(nullptr, nullptr, forget_epoll_in_child) == 0;
        e.fd = hooked ? epoll_create1(EPOLL_CLOEXEC) : -1;
        if (e.fd < 0) {
            drop_epoll(true);
            return false;
        }
    }
    if (wake >= 0 && !e.wake_added) {
        // Level-triggered and never re-armed: the pass drains it.
        epoll_event ev{};
        ev.events = EPOLLIN;
        ev.data.u64 = entry_data(wake, 0);
        if (epoll_ctl(e.fd, EPOLL_CTL_ADD, wake, &ev) != 0) {
            drop_epoll(true);
            return false;
        }
        e.wake_added = true;
    }
    return true;
}

// Brings one number's entry in line with its registrations; false when epoll refuses it.
bool sync_one(int fd, FdInfo& info) {
    EpollSet& e = epoll_set();
    if (info.regs.empty()) {
        // A served registration's entry stays armed: posted again soon, it costs nothing; if it
        // is reported first, the pass removes it. A removed registration's entry goes now, as
        // its number is about to be closed.
        if (info.armed && info.removed) {
            epoll_event ev{};
            epoll_ctl(e.fd, EPOLL_CTL_DEL, fd, &ev); // fails once the number is closed
            info.armed = false;
            info.generation = 0;
            info.touched = false;
        }
        info.removed = false;
        return true;
    }
    if (info.armed && !info.touched)
        return true;
    info.removed = false;
    epoll_event ev{};
    ev.events = EPOLLIN;
    int rc = -1;
    if (info.generation) {
        ev.data.u64 = entry_data(fd, info.generation);
        rc = epoll_ctl(e.fd, EPOLL_CTL_MOD, fd, &ev);
    }
    if (rc != 0 && (!info.generation || errno == ENOENT)) {
        const std::uint32_t generation = e.next_generation++;
        ev.data.u64 = entry_data(fd, generation);
        rc = epoll_ctl(e.fd, EPOLL_CTL_ADD, fd, &ev);
        if (rc == 0)
            info.generation = generation;
    }
    if (rc != 0)
        return false;
    info.armed = true;
    info.touched = false;
    return true;
}

// Brings the set in line with the registrations of the numbers that changed; false when epoll
// refuses a descriptor (a regular file, a closed number): the process then waits with ppoll
// from now on.
bool epoll_sync() {
    State& s = state();
    EpollSet& e = epoll_set();
    if (e.resync_all) {
        e.resync_all = false;
        for (auto& [fd, info] : s.fds) {
            info.generation = 0;
            info.armed = false;
            mark_dirty(fd, info);
        }
    }
    for (std::size_t i = 0; i < s.dirty.size(); ++i) {
        const int fd = s.dirty[i];
        auto it = s.fds.find(fd);
        if (it == s.fds.end())
            continue;
        it->second.dirty = false;
        if (!sync_one(fd, it->second)) {
            for (std::size_t j = i + 1; j < s.dirty.size(); ++j) {
                auto rest = s.fds.find(s.dirty[j]);
                if (rest != s.fds.end())
                    rest->second.dirty = false;
            }
            s.dirty.clear();
            drop_epoll(true);
            return false;
        }
        if (it->second.regs.empty() && !it->second.generation)
            s.fds.erase(it);
    }
    s.dirty.clear();
    return true;
}

bool readable_now(int fd) {
    pollfd p{fd, POLLIN, 0};
    return poll(&p, 1, 0) > 0 && (p.revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL));
}

// Takes the registration `h` of `info` off the descriptor's list.
void unlist(int fd, FdInfo& info, EvHandle h) {
    auto pos = std::find(info.regs.begin(), info.regs.end(), h);
    if (pos != info.regs.end())
        info.regs.erase(pos);
    info.touched = true;
    mark_dirty(fd, info);
}

int run_pass(const int* readable, std::size_t count, EvHandle start, unsigned long pass) {
    State& s = state();
    int ran = 0;

    for (std::size_t i = 0; i < count; ++i) {
        const int fd = readable[i];
        auto info = s.fds.find(fd);
        if (info == s.fds.end() || info->second.regs.empty() ||
            info->second.regs.front() >= start)
            continue;
        // A nested pass may have consumed what made the descriptor readable.
        if (s.passes != pass && !readable_now(fd))
            continue;
        const EvHandle h = info->second.regs.front();
        auto it = s.fd_regs.find(h);
        FdReg reg = it->second;
        s.fd_regs.erase(it);
        unlist(fd, info->second, h);
        changed();
        // Nested passes run other descriptors' callbacks inside this one: restored after.
        const int outer_fd = s.calling_fd;
        const unsigned long outer_removals = s.calling_removals;
        s.calling_fd = fd;
        s.calling_removals = info->second.removals;
        reg.cb(reg.data, reinterpret_cast<void*>(static_cast<std::intptr_t>(fd)));
        s.calling_fd = outer_fd;
        s.calling_removals = outer_removals;
        ++ran;
    }

    if (s.timers.empty())
        return ran;
    const Clock::time_point now = Clock::now();
    std::vector<std::pair<Clock::time_point, EvHandle>> due;
    for (const auto& [h, t] : s.timers) {
        if (h < start && t.due <= now)
            due.emplace_back(t.due, h);
    }
    std::sort(due.begin(), due.end());
    for (const auto& [when, h] : due) {
        auto it = s.timers.find(h);
        // Gone, or already fired and re-armed by a nested pass.
        if (it == s.timers.end() || it->second.due != when)
            continue;
        Timer t = it->second;
        if (t.period.count() > 0) {
            Clock::time_point next = t.due + t.period;
            it->second.due = next > now ? next : now + t.period; // missed periods are not caught up
        } else {
            s.timers.erase(it);
        }
        changed();
        t.cb(t.client, reinterpret_cast<void*>(h));
        ++ran;
    }
    return ran;
}

// The wait of a pass: null for no end, else the time to the earliest timer of the pass.
const timespec* pass_timeout(int wait, EvHandle start, timespec& ts) {
    State& s = state();
    ts = timespec{0, 0};
    if (!wait)
        return &ts;
    const timespec* timeout = nullptr;
    const Clock::time_point now = Clock::now();
    for (const auto& [h, t] : s.timers) {
        if (h >= start)
            continue;
        auto left = std::max(Clock::duration::zero(), t.due - now);
        auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
        timespec cand{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
        if (!timeout || cand.tv_sec < ts.tv_sec ||
            (cand.tv_sec == ts.tv_sec && cand.tv_nsec < ts.tv_nsec)) {
            ts = cand;
            timeout = &ts;
        }
    }
    return timeout;
}

int epoll_pass(const timespec* timeout, int wake, EvHandle start, unsigned long pass) {
    int ms = -1;
    if (timeout) {
        // Rounded up, so that the wait finds the timer due.
        const long long ns =
            static_cast<long long>(timeout->tv_sec) * 1000000000LL + timeout->tv_nsec;
        ms = static_cast<int>(std::min<long long>((ns + 999999) / 1000000, 1 << 30));
    }
    epoll_event events[64];
    int readable[64];
    std::size_t count = 0;
    const int n = epoll_wait(epoll_set().fd, events, 64, ms);
    State& s = state();
    bool stale = false;
    for (int i = 0; i < n; ++i) {
        const int fd = static_cast<int>(events[i].data.u64 & 0xffffffffu);
        const auto generation = static_cast<std::uint32_t>(events[i].data.u64 >> 32);
        if (fd == wake && generation == 0) {
            drain_wake_pipe();
            continue;
        }
        auto known = s.fds.find(fd);
        if (known == s.fds.end() || known->second.generation != generation) {
            stale = true; // an entry of a file this number named before
            continue;
        }
        FdInfo& info = known->second;
        if (info.regs.empty()) {
            // Nothing waits on it: it reports no more. A refusal means the number no longer
            // names the file (closed, perhaps reused), whose entry only a new set drops.
            epoll_event ev{};
            if (epoll_ctl(epoll_set().fd, EPOLL_CTL_DEL, fd, &ev) != 0)
                stale = true;
            info.armed = false;
            info.generation = 0;
            info.touched = false;
            info.removed = false;
            mark_dirty(fd, info);
            continue;
        }
        readable[count++] = fd;
    }
    if (stale)
        remake_epoll();
    // n < 0 is EINTR (a signal): the pass runs only the timers that are due.
    return run_pass(readable, count, start, pass);
}

int ppoll_pass(const timespec* timeout, int wake, EvHandle start, unsigned long pass) {
    State& s = state();
    std::vector<pollfd> pfds;
    if (wake >= 0)
        pfds.push_back({wake, POLLIN, 0});
    for (const auto& [fd, info] : s.fds) {
        if (fd != wake && !info.regs.empty() && info.regs.front() < start)
            pfds.push_back({fd, POLLIN, 0});
    }
    std::vector<int> readable;
    int n = ppoll(pfds.data(), pfds.size(), timeout, nullptr);
    if (n > 0) {
        for (const pollfd& p : pfds) {
            if (!(p.revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)))
                continue;
            if (p.fd == wake)
                drain_wake_pipe();
            else
                readable.push_back(p.fd);
        }
    }
    // n < 0 is EINTR (a signal): the pass runs only the timers that are due.
    return run_pass(readable.data(), readable.size(), start, pass);
}

int own_pass(int wait) {
    State& s = state();
    ensure_wake_pipe();
    const EvHandle start = s.next_handle;
    const unsigned long pass = ++s.passes;
    timespec ts;
    const timespec* timeout = pass_timeout(wait, start, ts);
    const int wake = wake_read.load();
    if (epoll_ready(wake) && epoll_sync())
        return epoll_pass(timeout, wake, start, pass);
    return ppoll_pass(timeout, wake, start, pass);
}

} // namespace

void dispatch_main_loop() {
    while (!stop_requested.load())
        dispatch_recursive(1);
    stop_requested.store(false);
}

int dispatch_recursive(int wait) {
    if (state().driver)
        return state().driver(wait);
    return own_pass(wait);
}

void dispatch_stop() {
    stop_requested.store(true);
    int fd = wake_write.load();
    if (fd >= 0) {
        int saved = errno;
        ssize_t r = write(fd, "x", 1); // a full pipe already holds a wake-up
        (void)r;
        errno = saved;
    }
}

TimerHandle post_timer(long first_ms, long period_ms, EvCallbackFn cb, void* client) {
    if (!cb)
        return 0;
    State& s = state();
    EvHandle h = s.next_handle++;
    s.timers.emplace(h, Timer{Clock::now() + std::chrono::milliseconds(clamp_ms(first_ms)),
                              std::chrono::milliseconds(clamp_ms(period_ms)), cb, client});
    changed();
    return h;
}

bool purge_timer(TimerHandle handle) {
    if (state().timers.erase(handle) == 0)
        return false;
    changed();
    return true;
}

EvHandle post_fd_read_callback(int fd, EvCallbackFn cb, void* data) {
    if (fd < 0 || !cb)
        return 0;
    State& s = state();
    EvHandle h = s.next_handle++;
    s.fd_regs.emplace(h, FdReg{fd, cb, data});
    FdInfo& info = s.fds[fd];
    info.regs.push_back(h);
    mark_dirty(fd, info);
    changed();
    return h;
}

EvHandle post_fd_read_callback_again(int fd, EvCallbackFn cb, void* data) {
    const EvHandle h = post_fd_read_callback(fd, cb, data);
    State& s = state();
    if (h && fd == s.calling_fd) {
        FdInfo& info = s.fds[fd];
        // Only its own served registration ended since the report: the file is the same.
        if (info.armed && info.generation && info.removals == s.calling_removals)
            info.touched = false;
    }
    return h;
}

bool remove_fd_callback(EvHandle handle) {
    State& s = state();
    auto it = s.fd_regs.find(handle);
    if (it == s.fd_regs.end())
        return false;
    const int fd = it->second.fd;
    s.fd_regs.erase(it);
    FdInfo& info = s.fds[fd];
    unlist(fd, info, handle);
    info.removed = true;
    ++info.removals;
    changed();
    return true;
}

int remove_fd_callbacks(int fd) {
    State& s = state();
    auto info = s.fds.find(fd);
    if (info == s.fds.end() || info->second.regs.empty())
        return 0;
    const int n = static_cast<int>(info->second.regs.size());
    for (EvHandle h : info->second.regs)
        s.fd_regs.erase(h);
    info->second.regs.clear();
    info->second.touched = true;
    info->second.removed = true;
    ++info->second.removals;
    mark_dirty(fd, info->second);
    changed();
    return n;
}

namespace evloop {

std::vector<int> read_fds() {
    std::vector<int> fds;
    for (const auto& [h, r] : state().fd_regs) {
        if (std::find(fds.begin(), fds.end(), r.fd) == fds.end())
            fds.push_back(r.fd);
    }
    return fds;
}

long next_timeout_ms() {
    State& s = state();
    if (s.timers.empty())
        return -1;
    Clock::time_point earliest = Clock::time_point::max();
    for (const auto& [h, t] : s.timers)
        earliest = std::min(earliest, t.due);
    auto left = earliest - Clock::now();
    if (left <= Clock::duration::zero())
        return 0;
    // Rounded up, so that a wait of this length finds the timer due.
    return static_cast<long>(std::chrono::ceil<std::chrono::milliseconds>(left).count());
}

int run_ready(const std::vector<int>& readable) {
    State& s = state();
    return run_pass(readable.data(), readable.size(), s.next_handle, ++s.passes);
}

void set_pass_driver(PassDriver driver) { state().driver = driver; }

void set_change_hook(ChangeHook hook) { state().change_hook = hook; }

int pending_count() {
    return static_cast<int>(state().timers.size() + state().fd_regs.size());
}

} // namespace evloop
