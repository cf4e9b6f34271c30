// A listening access point's gate and its accepts: connections waiting for admission are few
// and short-lived, and running out of descriptors pauses the accepts with one logged line.
#include "vqa/message_sap.h"

#include "evloop/evloop.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <dirent.h>
#include <functional>

namespace {

void pump_for(long ms) {
    bool expired = false;
    post_timer(
        ms, 0, [](void* c, void*) { *static_cast<bool*>(c) = true; }, &expired);
    while (!expired)
        dispatch_recursive(1);
}

bool pump_until(const std::function<bool()>& done, long ms = 30000) {
    bool expired = false;
    TimerHandle t = post_timer(
        ms, 0, [](void* c, void*) { *static_cast<bool*>(c) = true; }, &expired);
    while (!done() && !expired)
        dispatch_recursive(1);
    if (!expired)
        purge_timer(t);
    return done();
}

// What was written to a descriptor's file, read without opening another descriptor.
std::string written(int fd) {
    std::string text;
    char buf[4096];
    for (off_t at = 0;;) {
        ssize_t n = ::pread(fd, buf, sizeof buf, at);
        if (n <= 0)
            return text;
        text.append(buf, static_cast<std::size_t>(n));
        at += n;
    }
}

std::size_t count(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = 0; (at = text.find(what, at)) != std::string::npos; ++at)
        ++n;
    return n;
}

int open_descriptors() {
    int n = 0;
    if (DIR* d = ::opendir("/proc/self/fd")) {
        while (::readdir(d))
            ++n;
        ::closedir(d);
    }
    return n - 3; // ".", ".." and the directory's own descriptor
}

TEST(SapGate, RunningOutOfDescriptorsPausesAcceptsWithOneLine) {
    MessageSAP sap;
    int admitted_challenges = 0;
    MessageSAP::Gate gate;
    gate.on_accept = [&](int) -> qxwire::Control {
        ++admitted_challenges;
        return qxwire::Bye{"challenge"};
    };
    gate.check = [](const qxwire::Pdu&, int) { return false; };
    gate.max_waiting = 64;
    sap.set_gate(gate);
    std::string error;
    ASSERT_TRUE(sap.listen(0, "127.0.0.1", error)) << error;
    const std::uint16_t port = sap.local_port();

    // A child makes the connections; this process has no descriptor left to take them.
    int go[2];
    ASSERT_EQ(::pipe(go), 0);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        char c;
        if (::read(go[0], &c, 1) != 1)
            ::_exit(1);
        for (int i = 0; i < 20; ++i) {
            int fd = ::socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in addr{};
            addr.sin_family = AF_INET;
            addr.sin_port = htons(port);
            addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
                ::_exit(2);
        }
        ::pause();
        ::_exit(0);
    }
    ::close(go[0]);
    // Standard error into a file of our own, read while the dispatcher runs.
    char name[] = "/tmp/qx_sap_gate.XXXXXX";
    int log_fd = ::mkstemp(name);
    ASSERT_GE(log_fd, 0);
    ::unlink(name);
    int saved_err = ::dup(STDERR_FILENO);
    ::dup2(log_fd, STDERR_FILENO);
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    rlimit tight = saved;
    tight.rlim_cur = static_cast<rlim_t>(open_descriptors());
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &tight), 0);
    ASSERT_EQ(::write(go[1], "x", 1), 1);
    bool said = pump_until([&] { return count(written(log_fd), "accepting again") > 0; });
    pump_for(2000); // more wake-ups, no more lines
    std::size_t lines = count(written(log_fd), "accepting again");
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &saved), 0);
    // Descriptors free again: the paused accepts take every connection.
    bool all = pump_until([&] { return admitted_challenges == 20; });
    ::dup2(saved_err, STDERR_FILENO);
    ::close(saved_err);
    std::string log = written(log_fd);
    ::close(log_fd);
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    ::close(go[1]);
    EXPECT_TRUE(said) << log;
    EXPECT_LE(lines, 2u) << log;
    EXPECT_TRUE(all) << admitted_challenges << "\n" << log;
}

} // namespace
