// Process utilities: ordered shutdown on signals, lock files, detaching from the terminal.
#include "toolkit/shutdown.h"

#include "evloop/evloop.h"
#include "vqa/installation.h"

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <iostream>
#include <list>
#include <memory>
#include <new>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

Debug& shutdown_trace_channel() {
    static Debug channel("shutdown_trace", false, stdout);
    return channel;
}
Debug& shutdown_debug_channel() {
    static Debug channel("shutdown_debug", false, stderr);
    return channel;
}
Debug& shutdown_error_channel() {
    static Debug channel("shutdown_error", true, stderr);
    return channel;
}

namespace {

// A daemon that runs out of memory ends with status -1, whichever part of the toolkit it uses.
[[maybe_unused]] const auto previous_new_handler = std::set_new_handler([] { std::exit(-1); });

// Built at static initialisation so that a debug option finds them by name.
[[maybe_unused]] const bool channels_built =
    (shutdown_trace_channel(), shutdown_debug_channel(), shutdown_error_channel(), true);

// Never destroyed: the exit handler may run after this unit's statics are gone.
std::vector<std::unique_ptr<ShutdownCallback>>& callbacks() {
    static auto* list = new std::vector<std::unique_ptr<ShutdownCallback>>();
    return *list;
}

// Signals below this number are looked up in the table; realtime signals start here.
constexpr int kTableSize = 37;

int table_limit() {
    return std::min(kTableSize, SIGRTMIN);
}

// A stop or abort signal waiting for the dispatcher: the handler only records it and wakes the
// dispatcher through the pipe, whose callback then runs the shutdown as ordinary code.
volatile std::sig_atomic_t waiting_signal = 0;
volatile std::sig_atomic_t pending_status = 0;
int wake_read = -1;
int wake_write = -1;

void on_wake(void*, void*);

void watch_wake_pipe() {
    if (wake_read >= 0)
        (void)post_fd_read_callback(wake_read, on_wake, nullptr);
}

void on_wake(void*, void*) {
    char buf[64];
    while (::read(wake_read, buf, sizeof buf) > 0) {
    }
    if (waiting_signal == 0) {
        watch_wake_pipe();
        return;
    }
    if (pending_status == 0)
        ShutdownManager::shutdown();
    std::exit(pending_status); // the callbacks run from the exit handler
}

// Async-signal-safe only. A second signal while the first still waits means that the
// dispatcher is not being run (a request blocked for good): the process ends at once then.
// The dispatcher gets this long to take a stop signal up: a process that never returns to it
// ends all the same, as on a second signal (SIGALRM is a stop signal).
volatile unsigned dispatch_grace_s = 30;

void record_signal(int signal, int status) {
    if (waiting_signal != 0 || wake_write < 0)
        ::_exit(waiting_signal != 0 ? pending_status : status);
    pending_status = status;
    waiting_signal = signal;
    const int saved = errno;
    (void)!::write(wake_write, "s", 1);
    if (dispatch_grace_s > 0)
        (void)::alarm(dispatch_grace_s);
    errno = saved;
}

} // namespace

bool ShutdownManager::constructed_ = false;
volatile int ShutdownManager::shutdown_state_ = 0;

// The table of the System V numbering, applied by signal name.
SignalAction ShutdownManager::action_of(int signal) {
    switch (signal) {
    case SIGHUP:
    case SIGINT:
    case SIGQUIT:
    case SIGALRM:
    case SIGTERM:
    case SIGUSR1:
    case SIGUSR2:
    case SIGPOLL:
    case SIGVTALRM:
    case SIGPROF:
    case SIGXCPU:
    case SIGXFSZ:
        return STOP;
    case SIGABRT:
        return ABORT;
    default:
        return DEFAULT;
    }
}

ShutdownManager::ShutdownManager(ShutdownSpeed speed) {
    assert(!constructed_ && "!constructed");
    constructed_ = true;
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) == 0) {
        wake_read = fds[0];
        wake_write = fds[1];
        watch_wake_pipe();
    } else {
        shutdown_error_channel().print(
            "Warning: ShutdownManager can't make its wake-up pipe (%s); a stop signal ends the "
            "process without its callbacks\n",
            std::strerror(errno));
    }
    init_handlers(STOP, speed == STOP_NOW ? stop_now : stop_when_ready);
    init_handlers(ABORT, abort);
    if (std::atexit(execute_callbacks) != 0) {
        shutdown_error_channel().print("ShutdownManager: Can't register shutdown() on exit (%s)\n",
                                       std::strerror(errno));
        std::exit(1);
    }
}

ShutdownManager::~ShutdownManager() {
    if (constructed_)
        execute_callbacks();
}

void ShutdownManager::register_callback(const Callback& callback, const char* name, int priority) {
    auto entry = std::make_unique<ShutdownCallback>(
        Callback(SchedContext::current, callback.function(), callback.client()), name, priority);
    auto& list = callbacks();
    // Keep ascending priority; equal priorities run in order of registration.
    auto at = std::upper_bound(list.begin(), list.end(), entry,
                               [](const auto& a, const auto& b) { return a->compareTo(*b) < 0; });
    list.insert(at, std::move(entry));
}

void ShutdownManager::init_handlers(SignalAction action, void (*handler)(int)) {
    Debug& debug = shutdown_debug_channel();
    Debug& error = shutdown_error_channel();
    struct sigaction sa {};
    sa.sa_handler = handler;
    sa.sa_flags = 0;
    if (sigemptyset(&sa.sa_mask) != 0) {
        error.print("Warning: ShutdownManager can't empty signal set (%s)\n", std::strerror(errno));
        std::exit(1);
    }
    int n = table_limit();
    debug.print("ShutdownManager::init_handlers: This system has %d non-realtime signals, %d "
                "realtime signals, and %d unknown signals\n",
                n - 1, SIGRTMAX - SIGRTMIN + 1, SIGRTMIN - n);
    for (int sig = 1; sig < n; ++sig) {
        if (action_of(sig) == STOP && sigaddset(&sa.sa_mask, sig) != 0)
            error.print("Warning: ShutdownManager can't add signal %d to signal set (%s)\n", sig,
                        std::strerror(errno));
    }
    for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) {
        if (sigaddset(&sa.sa_mask, sig) != 0)
            error.print("Warning: ShutdownManager can't add signal %d to signal set (%s)\n", sig,
                        std::strerror(errno));
    }
    auto install = [&](int sig) {
        debug.print("ShutdownManager::init_handlers: signal %d, action %d\n", sig,
                    static_cast<int>(action));
        if (sigaction(sig, &sa, nullptr) != 0)
            error.print("Warning: ShutdownManager can't set action on signal %d (%s)\n", sig,
                        std::strerror(errno));
    };
    for (int sig = 1; sig < n; ++sig) {
        if (action_of(sig) == action)
            install(sig);
    }
    if (SIGRTMIN > kTableSize)
        error.print("Warning: ShutdownManager is assuming the default action for signals %d..%d\n",
                    kTableSize, SIGRTMIN - 1);
    if (action == STOP) {
        for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig)
            install(sig);
    }
}

void ShutdownManager::stop_now(int signal) {
    record_signal(signal, 0);
}

void ShutdownManager::stop_when_ready(int) {
    shutdown_state_ = 1;
}

void ShutdownManager::abort(int signal) {
    record_signal(signal, 1);
}

int ShutdownManager::pending_signal() {
    return waiting_signal;
}

void ShutdownManager::set_dispatch_grace(unsigned seconds) {
    dispatch_grace_s = seconds;
}

void ShutdownManager::shutdown() {
    execute_callbacks();
    std::exit(0);
}

void ShutdownManager::execute_callbacks() {
    Debug& debug = shutdown_debug_channel();
    debug.write("The process is shutting down:\n");
    // Taken out first: a callback that ends the process leaves nothing to run twice.
    std::vector<std::unique_ptr<ShutdownCallback>> running;
    running.swap(callbacks());
    for (const auto& cb : running) {
        debug.print("\tStopping %s...\n", cb->name().c_str());
        cb->callback().invoke(nullptr);
    }
    running.clear();
    // Two blanks after the full stop, as the daemons' logs have always shown it.
    debug.write("Shutdown completed gracefully.  Exiting....\n");
}

std::size_t ShutdownManager::pending_callbacks() {
    return callbacks().size();
}

// ---- lock file ----

LockFile::LockFile(const char* name, char remove_at_shutdown)
    : remove_at_shutdown_(remove_at_shutdown) {
    std::string n = name ? name : "";
    if (!n.empty() && n[0] == '/') {
        path_ = n;
    } else if (const char* runtime = Installation::getenv("QX_RUNTIME")) {
        path_ = std::string(runtime) + "/data/" + n;
    } else {
        path_ = n; // no runtime directory: relative to the working directory
    }
}

bool LockFile::exists() const {
    struct stat st {};
    return ::stat(path_.c_str(), &st) == 0;
}

int LockFile::lock() {
    if (exists()) {
        errno = EEXIST;
        return -1;
    }
    // Created exclusively, so that two processes racing for the name cannot both win, and
    // never through a symbolic link planted under the name.
    int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0)
        return -1;
    ::close(fd);
    open(path_, std::ios::out | std::ios::trunc);
    if (fail())
        return -1;
    std::time_t now = std::time(nullptr);
    char when[64] = "";
    ctime_r(&now, when);
    *this << "pid=" << ::getpid() << ", locked " << when << "\n";
    close();
    if (fail())
        return -1;
    if (remove_at_shutdown_) {
        // A copy that outlives this object: the callback may run at exit.
        static auto* kept = new std::list<std::string>();
        kept->push_back(path_);
        ShutdownManager::register_callback(
            Callback(auto_unlock, const_cast<char*>(kept->back().c_str())), "LockFile", 99);
    }
    return 0;
}

int LockFile::unlock() {
    return ::unlink(path_.c_str());
}

void LockFile::auto_unlock(void* path, void*) {
    const char* p = static_cast<const char*>(path);
    if (::unlink(p) != 0)
        std::cerr << "LockFile::auto_unlock(): Can't delete lock file \"" << p << "\" ("
                  << std::strerror(errno) << ")" << std::endl;
}

// ---- detaching ----

void detach_process(const char* setting, const char* default_file) {
    (void)::setsid(); // fails harmlessly when already a process-group leader
    if (!setting)
        return;
    std::string path;
    if (const char* value = Installation::getenv(setting)) {
        path = value;
    } else {
        if (!default_file)
            return;
        const char* runtime = Installation::getenv("QX_RUNTIME");
        if (!runtime)
            return;
        path = std::string(runtime) + "/debug/" + default_file;
    }
    int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT, 0664);
    if (fd < 0) {
        std::printf("\nError, cannot open logfile %s, reason %s.\n\n", path.c_str(),
                    std::strerror(errno));
        std::fflush(stdout);
        return;
    }
    std::fflush(stdout);
    std::fflush(stderr);
    ::dup2(fd, 1);
    ::dup2(fd, 2);
}
