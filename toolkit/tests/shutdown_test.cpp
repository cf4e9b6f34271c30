// Shutdown manager, lock file and detaching, each in a forked child whose exit is examined.
#include "toolkit/shutdown.h"

#include "evloop/evloop.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// An exit and a death by signal exclude each other: a child that calls exit(3) gives status 3 and
// signal 0, while one killed by SIGPIPE keeps status -1 and has signal set.
struct ChildResult {
    int status = -1; // exit status, or -1 when killed by a signal
    int signal = 0;  // the signal that ended it, when one did
    std::string out; // what the child wrote on its report pipe
};

// Set in the child after the fork, so it stays -1 in the parent.
int report_fd = -1;

// Writes straight to the descriptor without stdio buffering, so the text survives a child that
// ends through _exit or a signal.
void report(const char* text) {
    (void)!write(report_fd, text, strlen(text));
}

// Runs `body` in a child; what it reports through report() comes back with its exit.
ChildResult in_child(const std::function<void()>& body) {
    int p[2];
    EXPECT_EQ(pipe(p), 0);
    pid_t pid = fork();
    if (pid == 0) {
        close(p[0]);
        report_fd = p[1];
        body();
        // A body that returns shows up as status 77, which no test expects; the expected ones are
        // 0, 1, 3 and 255.
        _exit(77); // the body was to end the process itself
    }
    // The parent must drop its own copy of the write end, or the read loop would never see end of
    // file.
    close(p[1]);
    ChildResult r;
    char buf[512];
    ssize_t n;
    // Reads to the end before waiting, since a child blocked on a full pipe would never exit.
    while ((n = read(p[0], buf, sizeof buf)) > 0)
        r.out.append(buf, static_cast<std::size_t>(n));
    close(p[0]);
    int st = 0;
    waitpid(pid, &st, 0);
    if (WIFEXITED(st))
        r.status = WEXITSTATUS(st);
    else if (WIFSIGNALED(st))
        r.signal = WTERMSIG(st);
    return r;
}

// The callback's argument is the label to report, so the order of labels on the pipe is the order
// in which callbacks ran.
void note(void* text, void*) {
    report(static_cast<const char*>(text));
}

// The callback with priority 99 is registered before the one with priority 5, so "early;late;" can
// come only from the priorities, not from registration order. The manager is a static inside the
// function, so it comes into being just in the children that call this.
void with_two_callbacks() {
    static ShutdownManager manager(STOP_NOW);
    ShutdownManager::register_callback(Callback(note, (void*)"late;"), "late", 99);
    ShutdownManager::register_callback(Callback(note, (void*)"early;"), "early", 5);
}

// A signal raised, then the dispatcher run as a daemon's main loop runs it.
void raise_and_serve(int sig) {
    // raise returns once the handler has run, so the next line sees what the handler left before
    // the dispatcher has had a turn.
    raise(sig);
    report(ShutdownManager::pending_signal() == sig ? "recorded;" : "not recorded;");
    dispatch_main_loop();
}

TEST(ShutdownManager, StopSignalsRunCallbacksInPriorityOrderAndExitZero) {
    // Each signal gets a fresh child, because the manager is static and the process ends with the
    // first shutdown.
    for (int sig : {SIGTERM, SIGINT, SIGHUP, SIGUSR1, SIGXCPU, SIGRTMIN + 2}) {
        ChildResult r = in_child([sig] {
            with_two_callbacks();
            raise_and_serve(sig);
        });
        EXPECT_EQ(r.status, 0) << "signal " << sig;
        // The handler only recorded it: the callbacks ran from the dispatcher.
        EXPECT_EQ(r.out, "recorded;early;late;") << "signal " << sig;
    }
}

TEST(ShutdownManager, NoCallbacksStillExitsZero) {
    ChildResult r = in_child([] {
        static ShutdownManager manager(STOP_NOW);
        raise_and_serve(SIGTERM);
    });
    EXPECT_EQ(r.status, 0);
}

TEST(ShutdownManager, AStopDuringARequestEndsTheProcessOnceTheRequestIsServed) {
    ChildResult r = in_child([] {
        with_two_callbacks();
        // A request served from the dispatcher, during which the signal arrives.
        post_timer(0, 0,
                   [](void*, void*) {
                       // "served;" is reported after the signal was raised and still comes first
                       // in the output, which shows that the callbacks wait until the running
                       // timer callback has returned.
                       raise(SIGTERM);
                       report("served;");
                   },
                   nullptr);
        dispatch_main_loop();
    });
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "served;early;late;");
}

TEST(ShutdownManager, AProcessThatNeverReturnsToTheDispatcherEndsAfterTheGracePeriod) {
    ChildResult r = in_child([] {
        with_two_callbacks();
        // The dispatcher never runs here, so the grace period is what ends the process. The empty
        // output shows that the callbacks are skipped on this path.
        ShutdownManager::set_dispatch_grace(1);
        raise(SIGTERM);
        // pause returns after each handled signal, so the loop is needed to stay busy.
        for (;;)
            pause(); // busy elsewhere for good
    });
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
}

TEST(ShutdownManager, ASecondSignalWhileTheFirstWaitsEndsTheProcessAtOnce) {
    // The second signal is SIGTERM both times, so the differing statuses, 0 and 1, show that the
    // first signal decides the exit status.
    for (int first : {SIGTERM, SIGABRT}) {
        ChildResult r = in_child([first] {
            with_two_callbacks();
            raise(first);
            // Never back in the dispatcher, as a request blocked for good.
            raise(SIGTERM);
            // Reached only if the second raise returned, so an empty output proves that the
            // process ended inside it.
            report("went on;");
        });
        EXPECT_EQ(r.status, first == SIGTERM ? 0 : 1) << first;
        EXPECT_EQ(r.out, "") << first;
    }
}

TEST(ShutdownManager, AbortExitsOneAfterRunningTheCallbacksOnce) {
    ChildResult r = in_child([] {
        with_two_callbacks();
        // raise is used because abort() would kill the process once the handler returned, before
        // the dispatcher could run.
        raise_and_serve(SIGABRT);
    });
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "recorded;early;late;");
}

TEST(ShutdownManager, NormalExitRunsTheCallbacksOnce) {
    ChildResult r = in_child([] {
        with_two_callbacks();
        // No signal is involved: the callbacks run as part of exit, which keeps the caller's
        // status of 3.
        std::exit(3);
    });
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.out, "early;late;");
}

TEST(ShutdownManager, OtherSignalsKeepTheSystemAction) {
    // Asked in the parent, where this test builds no manager.
    EXPECT_EQ(ShutdownManager::action_of(SIGCHLD), DEFAULT);
    EXPECT_EQ(ShutdownManager::action_of(SIGSEGV), DEFAULT);
    ChildResult r = in_child([] {
        with_two_callbacks();
        raise(SIGPIPE);
    });
    EXPECT_EQ(r.signal, SIGPIPE);
    EXPECT_EQ(r.out, "");
}

TEST(ShutdownManager, ProgressMessagesNameTheCallbacks) {
    int err[2];
    ASSERT_EQ(pipe(err), 0);
    pid_t pid = fork();
    if (pid == 0) {
        // Captures standard error instead of using in_child. report_fd is still -1 in this child,
        // so the writes made by note() fail without effect and the pipe carries just what goes to
        // standard error.
        dup2(err[1], 2);
        close(err[0]);
        shutdown_debug_channel().on();
        with_two_callbacks();
        raise(SIGTERM);
        dispatch_main_loop();
        _exit(77);
    }
    close(err[1]);
    std::string text;
    char buf[4096];
    ssize_t n;
    while ((n = read(err[0], buf, sizeof buf)) > 0)
        text.append(buf, static_cast<std::size_t>(n));
    close(err[0]);
    int st = 0;
    waitpid(pid, &st, 0);
    // A substring search, so other text on standard error does not matter. Callbacks are named by
    // their registered labels, in priority order.
    EXPECT_NE(text.find("The process is shutting down:\n\tStopping early...\n\tStopping late...\n"
                        "Shutdown completed gracefully.  Exiting....\n"),
              std::string::npos)
        << text;
}

#if !defined(__SANITIZE_ADDRESS__)
TEST(ShutdownManager, RunningOutOfMemoryEndsWithStatusMinusOne) {
    ChildResult r = in_child([] {
        // A quarter of the size range, about 2^62 bytes on a 64-bit system, is more than can be
        // allocated. The volatile write keeps the allocation from being optimised away.
        std::size_t huge = std::numeric_limits<std::size_t>::max() / 4;
        volatile char* p = new char[huge];
        p[0] = 1;
    });
    // Only the low eight bits of an exit status reach the parent, so -1 reads back as 255.
    EXPECT_EQ(r.status, 255);
}
#endif

// Each test gets its own runtime directory with data and debug below it. The variable is set in
// this process, and forked children inherit it.
class ProcessFiles : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the final name into its argument, so this has to be a writable array.
        char tmpl[] = "/tmp/toolkit_procXXXXXX";
        dir = mkdtemp(tmpl);
        fs::create_directories(dir / "data");
        fs::create_directories(dir / "debug");
        setenv("QX_RUNTIME", dir.c_str(), 1);
    }
    void TearDown() override {
        unsetenv("QX_RUNTIME");
        fs::remove_all(dir);
    }
    // A file that cannot be opened reads as an empty string, the same as an empty file.
    static std::string read_file(const fs::path& p) {
        std::ifstream in(p);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    fs::path dir;
};

TEST_F(ProcessFiles, LockFileRefusesASecondLockAndHoldsThePid) {
    // A relative name is placed in the data directory of the runtime tree, while the absolute path
    // at the end of this test is used as it stands.
    LockFile lock("run.lock", 0);
    EXPECT_EQ(lock.path(), (dir / "data/run.lock").string());
    ASSERT_EQ(lock.lock(), 0);
    EXPECT_TRUE(lock.exists());
    std::string text = read_file(lock.path());
    // "pid=N, locked " then the 24 characters of ctime ("Mon Dec 21 22:13:04 2026"), its
    // newline and an empty line.
    std::string head = "pid=" + std::to_string(getpid()) + ", locked ";
    ASSERT_EQ(text.rfind(head, 0), 0u) << text;
    ASSERT_EQ(text.size(), head.size() + 24 + 2) << text;
    std::string when = text.substr(head.size(), 24);
    // The time differs on each run, so just fixed positions are checked: in "Mon Dec 21 22:13:04"
    // index 3 is a space and 13 and 16 are the colons.
    EXPECT_EQ(when[3], ' ');
    EXPECT_EQ(when[13], ':');
    EXPECT_EQ(when[16], ':');
    EXPECT_EQ(text.substr(text.size() - 2), "\n\n");
    LockFile again("run.lock", 0);
    // Cleared so that EEXIST can come only from the second attempt.
    errno = 0;
    EXPECT_EQ(again.lock(), -1);
    EXPECT_EQ(errno, EEXIST);
    EXPECT_EQ(read_file(lock.path()), text); // untouched
    EXPECT_EQ(lock.unlock(), 0);
    EXPECT_FALSE(lock.exists());

    LockFile absolute((dir / "x").c_str(), 0);
    EXPECT_EQ(absolute.path(), (dir / "x").string());
}

TEST_F(ProcessFiles, LockFileIsRemovedAtShutdown) {
    fs::path path = dir / "data/auto.lock";
    for (bool by_signal : {false, true}) {
        ChildResult r = in_child([by_signal] {
            static ShutdownManager manager(STOP_NOW);
            // Built after the manager and therefore destroyed before it at exit. The second
            // argument is 1 here, where the previous test passes 0 and unlocks by hand.
            static LockFile lock("auto.lock", 1);
            // Status 9 tells a failed lock apart from a failed removal.
            if (lock.lock() != 0)
                _exit(9);
            report("locked");
            // The dispatcher is not run after the signal, so std::exit follows with a stop still
            // pending; the file must be gone and the status 0 in this case too.
            if (by_signal)
                raise(SIGTERM);
            std::exit(0);
        });
        EXPECT_EQ(r.out, "locked");
        EXPECT_EQ(r.status, 0);
        EXPECT_FALSE(fs::exists(path)) << "by signal " << by_signal;
    }
}

TEST_F(ProcessFiles, DetachRedirectsOutputToTheLogFile) {
    fs::path log = dir / "debug/qx_test.log";
    ChildResult r = in_child([] {
        // With the setting absent, the default name is used inside the debug directory.
        unsetenv("QX_TEST_LOG_FILE");
        detach_process("QX_TEST_LOG_FILE", "qx_test.log");
        printf("to standard output\n");
        // Standard output is block-buffered once it goes to a file. Flushing here keeps the two
        // lines in order, and _exit would not flush at all.
        fflush(stdout);
        fprintf(stderr, "to standard error\n");
        // A forked child starts in its parent's session, so the two ids are equal only once it has
        // started a session of its own.
        report(getsid(0) == getpid() ? "leader" : "not leader");
        _exit(0);
    });
    EXPECT_EQ(r.out, "leader");
    EXPECT_EQ(read_file(log), "to standard output\nto standard error\n");
    EXPECT_EQ(fs::status(log).permissions() & fs::perms::others_write, fs::perms::none);

    // A setting that names the file wins over the default.
    fs::path named = dir / "named.log";
    // Set before the fork so that the child inherits it, and removed afterwards for the sake of
    // later tests.
    setenv("QX_TEST_LOG_FILE", named.c_str(), 1);
    in_child([] {
        detach_process("QX_TEST_LOG_FILE", "qx_test.log");
        printf("named\n");
        fflush(stdout);
        _exit(0);
    });
    unsetenv("QX_TEST_LOG_FILE");
    EXPECT_EQ(read_file(named), "named\n");
}

TEST_F(ProcessFiles, DetachKeepsTheOutputWhenTheLogCannotBeOpened) {
    // The directories in this path do not exist, so opening the log fails.
    setenv("QX_TEST_LOG_FILE", (dir / "missing/dir/x.log").c_str(), 1);
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    // What this process has buffered is not the child's to write.
    fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        // The child's standard output goes to the pipe, which then receives both the error message
        // and the later text, showing that the stream was left in place.
        dup2(out[1], 1);
        close(out[0]);
        detach_process("QX_TEST_LOG_FILE", "qx_test.log");
        printf("still here\n");
        fflush(stdout);
        _exit(0);
    }
    close(out[1]);
    std::string text;
    char buf[1024];
    ssize_t n;
    while ((n = read(out[0], buf, sizeof buf)) > 0)
        text.append(buf, static_cast<std::size_t>(n));
    close(out[0]);
    waitpid(pid, nullptr, 0);
    unsetenv("QX_TEST_LOG_FILE");
    EXPECT_EQ(text, "\nError, cannot open logfile " + (dir / "missing/dir/x.log").string() +
                        ", reason No such file or directory.\n\nstill here\n");
}

TEST_F(ProcessFiles, DetachWithoutSettingValueOrRuntimeOnlyStartsASession) {
    // With neither a named file nor a runtime directory there is no place for a log. The
    // directory's path is kept in dir, so the check below and TearDown do not need the variable.
    unsetenv("QX_RUNTIME");
    ChildResult r = in_child([] {
        detach_process("QX_TEST_UNSET_LOG", "qx_test.log");
        report(getsid(0) == getpid() ? "leader" : "not leader");
        _exit(0);
    });
    EXPECT_EQ(r.out, "leader");
    // An empty debug directory shows that no log was created there.
    EXPECT_TRUE(fs::is_empty(dir / "debug"));
}

} // namespace
