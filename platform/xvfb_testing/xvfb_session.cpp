// A private Xvfb, programs run without a shell, and screenshots through xwd and convert.
#include "xvfb_session.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>

extern char** environ;

namespace xvfb {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() { reset(); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    void reset() {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_;
};

bool verbose() {
    return std::getenv("QX_GUI_TEST_VERBOSE") != nullptr;
}

std::string errno_text() {
    return std::strerror(errno);
}

// Ours with `env` over it, built before the fork: setenv between fork and exec is not safe in
// a program with threads.
std::vector<std::string> child_environment(const std::map<std::string, std::string>& env) {
    std::vector<std::string> out;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        const auto eq = entry.find('=');
        if (eq != std::string::npos && env.count(entry.substr(0, eq)) != 0)
            continue;
        out.push_back(entry);
    }
    for (const auto& [k, v] : env)
        out.push_back(k + "=" + v);
    return out;
}

std::vector<char*> c_strings(const std::vector<std::string>& strings) {
    std::vector<char*> out;
    for (const auto& s : strings)
        out.push_back(const_cast<char*>(s.c_str()));
    out.push_back(nullptr);
    return out;
}

struct SpawnOptions {
    int output_fd = -1; // standard output and error; -1: /dev/null, or ours when verbose
    int keep_fd = -1;   // stays open across exec
    bool die_with_us = false;
};

// Forks and runs argv[0], looked up on PATH, with standard input from /dev/null; -1 when no
// process could be made.
pid_t spawn(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
            const SpawnOptions& options = {}) {
    if (argv.empty())
        return -1;
    const std::vector<std::string> environment = child_environment(env);
    std::vector<char*> args = c_strings(argv);
    std::vector<char*> envp = c_strings(environment);
    const bool quiet = !verbose();
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid != 0)
        return pid;
    // Only async-signal-safe calls from here to exec.
    if (options.die_with_us) {
        // The server ends with the test however the test ends (a crash, ctest's time-out).
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (::getppid() != parent)
            ::_exit(1);
    }
    const int null = ::open("/dev/null", O_RDWR);
    if (null >= 0)
        ::dup2(null, 0);
    if (options.output_fd >= 0) {
        ::dup2(options.output_fd, 1);
        ::dup2(options.output_fd, 2);
    } else if (quiet && null >= 0) {
        ::dup2(null, 1);
        ::dup2(null, 2);
    }
    if (options.keep_fd >= 0)
        ::fcntl(options.keep_fd, F_SETFD, 0);
    ::execvpe(args[0], args.data(), envp.data());
    static const char failed[] = "exec failed: ";
    [[maybe_unused]] auto w1 = ::write(2, failed, sizeof failed - 1);
    [[maybe_unused]] auto w2 = ::write(2, args[0], std::strlen(args[0]));
    [[maybe_unused]] auto w3 = ::write(2, "\n", 1);
    ::_exit(127);
}

std::string describe(int status) {
    if (WIFEXITED(status))
        return "it exited with status " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status))
        return "it was killed by signal " + std::to_string(WTERMSIG(status));
    return "it stopped";
}

// The exit status; -1 when killed, -2 when it outlived the time-out (it is then killed).
int wait_status(pid_t pid, int timeout_ms) {
    const auto end = Clock::now() + milliseconds(timeout_ms);
    for (;;) {
        int status = 0;
        const pid_t r = ::waitpid(pid, &status, WNOHANG);
        if (r == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        if (r < 0 && errno != EINTR)
            return -1;
        if (Clock::now() > end) {
            ::kill(pid, SIGKILL);
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
            return -2;
        }
        std::this_thread::sleep_for(milliseconds(10));
    }
}

// An unlinked file for the server's messages: it goes when the server has gone.
int open_log() {
    const char* tmp = std::getenv("TMPDIR");
    std::string path =
        std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/qx-xvfb-XXXXXX";
    const int fd = ::mkostemp(path.data(), O_CLOEXEC);
    if (fd >= 0)
        ::unlink(path.c_str());
    return fd;
}

// The end of what the server wrote, on one line.
std::string log_tail(int fd) {
    if (fd < 0)
        return {};
    struct stat st {};
    if (::fstat(fd, &st) != 0 || st.st_size == 0)
        return {};
    constexpr off_t most = 1500;
    const off_t from = st.st_size > most ? st.st_size - most : 0;
    std::string text(static_cast<std::size_t>(st.st_size - from), '\0');
    const ssize_t n = ::pread(fd, text.data(), text.size(), from);
    text.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    std::replace(text.begin(), text.end(), '\n', ' ');
    while (!text.empty() && text.back() == ' ')
        text.pop_back();
    return text;
}

#ifndef QX_XVFB
#define QX_XVFB "Xvfb"
#endif

} // namespace

Session::Session(std::chrono::milliseconds deadline) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        fail("no pipe for its display number: " + errno_text(), -1);
        return;
    }
    Fd from_server(fds[0]);
    Fd to_us(fds[1]);
    Fd log(verbose() ? -1 : open_log());
    pid_ = spawn({QX_XVFB, "-displayfd", std::to_string(to_us.get()), "-screen", "0", "1024x768x24",
                  "-nolisten", "tcp", "-noreset"},
                 {}, {log.get(), to_us.get(), true});
    to_us.reset();
    if (pid_ < 0) {
        fail("could not fork: " + errno_text(), -1);
        return;
    }
    // The server writes its display number and a newline once it accepts clients.
    const auto end = Clock::now() + deadline;
    std::string number;
    while (number.find('\n') == std::string::npos) {
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            fail(describe(status) + " before giving its display number", log.get());
            return;
        }
        const auto left = std::chrono::duration_cast<milliseconds>(end - Clock::now()).count();
        if (left <= 0) {
            fail("no display number within " + std::to_string(deadline.count()) + " ms", log.get());
            return;
        }
        // Short polls: a program the server started may hold the pipe open after it has gone.
        pollfd p{from_server.get(), POLLIN, 0};
        const int ready = ::poll(&p, 1, static_cast<int>(std::min<long long>(left, 100)));
        if (ready < 0 && errno != EINTR) {
            fail("poll on its display pipe: " + errno_text(), log.get());
            return;
        }
        if (ready <= 0)
            continue;
        char buf[32];
        const ssize_t n = ::read(from_server.get(), buf, sizeof buf);
        if (n > 0) {
            number.append(buf, static_cast<std::size_t>(n));
        } else if (n == 0) {
            // Closed without a number: it is going; its status says how.
            const int rc = wait_status(pid_, 2000);
            pid_ = -1;
            fail(rc == -2 ? "it closed its display pipe without a number"
                          : "it closed its display pipe without a number (exit status " +
                                std::to_string(rc) + ")",
                 log.get());
            return;
        } else if (errno != EINTR) {
            fail("read on its display pipe: " + errno_text(), log.get());
            return;
        }
    }
    number.erase(number.find('\n'));
    if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos) {
        fail("it gave \"" + number + "\" for its display number", log.get());
        return;
    }
    display_ = ":" + number;
}

Session::~Session() {
    stop();
}

void Session::fail(const std::string& why, int log_fd) {
    error_ = std::string("Xvfb (") + QX_XVFB + ") did not start: " + why;
    const std::string said = log_tail(log_fd);
    if (!said.empty())
        error_ += "; it said: " + said;
    stop();
    std::fprintf(stderr, "xvfb: %s\n", error_.c_str());
}

void Session::stop() {
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        wait_status(pid_, 10000);
    }
    pid_ = -1;
}

int run(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
        int timeout_ms) {
    const pid_t pid = spawn(argv, env);
    if (pid < 0)
        return -1;
    return wait_status(pid, timeout_ms);
}

std::string shots_dir(const std::string& sub) {
    const char* dir = std::getenv("QX_GUI_SHOTS_DIR");
    std::string base = dir != nullptr && *dir != '\0' ? dir : QX_GUI_SHOTS_DEFAULT;
    if (!sub.empty())
        base += "/" + sub;
    // Every missing level: a shots folder named below one not made yet is still written.
    std::error_code ignored;
    std::filesystem::create_directories(base, ignored);
    return base;
}

std::string screenshot(const std::string& display, unsigned long window, const std::string& name) {
    const auto slash = name.rfind('/');
    const std::string dir = shots_dir(slash == std::string::npos ? "" : name.substr(0, slash));
    const std::string file = dir + "/" + name.substr(slash == std::string::npos ? 0 : slash + 1);
    const std::string xwd = file + ".xwd";
    const std::string png = file + ".png";
    std::vector<std::string> argv{"xwd", "-display", display, "-silent", "-out", xwd};
    if (window != 0) {
        argv.push_back("-id");
        argv.push_back(std::to_string(window));
    } else {
        argv.push_back("-root");
    }
    // A window being mapped again or resized at that moment makes xwd fail: try again a few
    // times, and say why when none worked.
    int xwd_rc = 0, convert_rc = 0;
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (attempt > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        xwd_rc = run(argv);
        if (xwd_rc != 0)
            continue;
        convert_rc = run({"convert", "xwd:" + xwd, "png:" + png});
        ::unlink(xwd.c_str());
        if (convert_rc == 0)
            return png;
    }
    std::fprintf(stderr, "screenshot %s failed: xwd exit status %d, convert exit status %d\n",
                 png.c_str(), xwd_rc, convert_rc);
    return {};
}

} // namespace xvfb
