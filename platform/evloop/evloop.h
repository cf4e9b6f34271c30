// The event dispatcher: one-shot descriptor read callbacks and timers, run by passes of a loop.
//
// One thread (the process's main thread) uses the dispatcher. A pass waits (or not) for a readable
// descriptor or a due timer, then runs what is ready: for each readable descriptor the oldest
// registration waiting on it, then the due timers in order of their due times. Registrations may
// change while a pass runs: one removed before its turn is not called, one added during a pass
// waits for a later pass, and passes may nest (a callback may run dispatch_recursive itself).
// Only dispatch_stop may be called from a signal handler or another thread.
#pragma once

#include <vector>

// Every callback gets its client pointer and the call data: the descriptor (as an integer in the
// pointer) for a read callback, the handle for a timer.
using EvCallbackFn = void (*)(void* client, void* call_data);
// Names a timer or a descriptor registration; 0 names none.
using EvHandle = unsigned long;
using TimerHandle = EvHandle;

// Runs passes, waiting each time, until dispatch_stop is called.
void dispatch_main_loop();
// One pass: with `wait` 1 it waits for at least one event first (without end when nothing is
// registered, unless a signal or dispatch_stop interrupts it); with 0 it runs only what is ready
// now. Returns how many callbacks ran.
int dispatch_recursive(int wait);
// Makes the innermost running dispatch_main_loop return after its current pass, and wakes a pass
// that is waiting. Safe from a signal handler and from other threads.
void dispatch_stop();

// A timer first due `first_ms` from now, then every `period_ms` (0: once). The callback gets
// the handle as its call data. A one-shot timer is gone once it has fired.
TimerHandle post_timer(long first_ms, long period_ms, EvCallbackFn cb, void* client);
// Cancels a timer; false when the handle names none (already fired, purged, or never posted).
// Purging a timer from inside its own callback is allowed.
bool purge_timer(TimerHandle handle);

// A one-shot callback run once when `fd` is readable (or at end of file or on error). Several
// registrations may wait on one descriptor: each readable pass serves the oldest one only, so a
// handler that reads one token and posts itself again is called once per token.
EvHandle post_fd_read_callback(int fd, EvCallbackFn cb, void* data);
// The same, from inside a callback of `fd` that has neither closed it nor removed a registration
// of it: the descriptor still names the file that was just reported, so its wait stays as it is
// and the registration costs no system call. Anywhere else it is post_fd_read_callback.
EvHandle post_fd_read_callback_again(int fd, EvCallbackFn cb, void* data);
// Removes one registration; false when it is gone already.
bool remove_fd_callback(EvHandle handle);
// Removes every registration waiting on `fd` (before it is closed); returns how many.
int remove_fd_callbacks(int fd);

// For a main loop of another library (the Xt pump) that waits on the dispatcher's behalf.
namespace evloop {
// The descriptors that have at least one registration waiting.
std::vector<int> read_fds();
// Milliseconds until the earliest timer is due (0 when one is due now); -1 when there is none.
long next_timeout_ms();
// Runs one pass over the given readable descriptors and the timers due now, without waiting.
int run_ready(const std::vector<int>& readable);
// When set, dispatch_recursive(wait) calls `driver(wait)` in place of its own wait, and the
// driver calls run_ready; null restores the dispatcher's own poll.
using PassDriver = int (*)(int wait);
void set_pass_driver(PassDriver driver);
// Called after every change of the registrations, so that a foreign loop can follow them.
using ChangeHook = void (*)();
void set_change_hook(ChangeHook hook);
// How many registrations wait (timers and descriptor callbacks); for tests and diagnostics.
int pending_count();
} // namespace evloop
