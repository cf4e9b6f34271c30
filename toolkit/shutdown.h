// Process utilities of the daemons: ordered shutdown on stop signals (ShutdownManager with its
// ShutdownCallbacks), a lock file holding the owner's process id (LockFile), and detaching
// from the terminal with the output sent to a log file (detach_process).
#pragma once

#include "vqa/callback.h"
#include "vqa/debug.h"

#include <fstream>
#include <string>

// Channels of the unit: trace (standard output, off, never written), debug (standard error,
// off), error (standard error, on).
Debug& shutdown_trace_channel();
Debug& shutdown_debug_channel();
Debug& shutdown_error_channel();

// One registered shutdown step; lower priorities run first.
class ShutdownCallback {
public:
    ShutdownCallback() = default;
    ShutdownCallback(const Callback& callback, const char* name, int priority)
        : callback_(callback), name_(name ? name : ""), priority_(priority) {}

    // The difference of the priorities.
    int compareTo(const ShutdownCallback& other) const { return priority_ - other.priority_; }

    const Callback& callback() const { return callback_; }
    const std::string& name() const { return name_; }
    int priority() const { return priority_; }

private:
    Callback callback_;
    std::string name_;
    int priority_ = 5;
};

enum ShutdownSpeed { STOP_NOW = 0, STOP_WHEN_READY = 1 };
enum SignalAction { STOP = 0, ABORT = 1, DEFAULT = 3 };

class ShutdownManager {
public:
    explicit ShutdownManager(ShutdownSpeed speed = STOP_NOW);
    ~ShutdownManager();
    ShutdownManager(const ShutdownManager&) = delete;
    ShutdownManager& operator=(const ShutdownManager&) = delete;

    static void register_callback(const Callback& callback, const char* name, int priority);
    static void init_handlers(SignalAction action, void (*handler)(int));

    // The handlers only record the signal and wake the dispatcher, which then runs the callbacks
    // and ends the process (status 0 after a stop, 1 after an abort) from its loop. A second
    // signal while the first still waits for the dispatcher ends the process at once, without
    // the callbacks; so does the end of the grace period (30 s, an alarm) when the process does
    // not return to the dispatcher in that time.
    static void stop_now(int signal);
    static void stop_when_ready(int signal);
    static void abort(int signal);
    // The stop or abort signal waiting for the dispatcher; 0 when none.
    static int pending_signal();
    // The grace period for the dispatcher, in seconds; 0: none (wait for it for ever).
    static void set_dispatch_grace(unsigned seconds);
    [[noreturn]] static void shutdown();
    // Runs and destroys every registered callback, in ascending priority; the exit handler.
    static void execute_callbacks();

    static int shutdown_state() { return shutdown_state_; }
    static int default_priority() { return 5; }
    // The action the table gives a signal of this system.
    static SignalAction action_of(int signal);
    // Registered callbacks not yet run.
    static std::size_t pending_callbacks();

private:
    static bool constructed_;
    static volatile int shutdown_state_;
};

// A file marking a resource as taken, holding the owner's process id and the time.
class LockFile : public std::ofstream {
public:
    LockFile(const char* name, char remove_at_shutdown);

    // 0 when taken; -1 with errno set (EEXIST when the file exists already).
    int lock();
    int unlock();
    bool exists() const;
    const std::string& path() const { return path_; }

    // The shutdown callback: removes the file named by `path` (a NUL-terminated text).
    static void auto_unlock(void* path, void*);

private:
    std::string path_;
    char remove_at_shutdown_;
};

// Starts a new session and, when a log file is configured, appends standard output and
// standard error to it.
void detach_process(const char* setting, const char* default_file);
