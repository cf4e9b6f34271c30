// A private Xvfb, programs run without a shell, and screenshots through xwd and convert.
#include "xvfb_session.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

// Starts child programs with fork and exec and builds two things on that: a session that owns an
// Xvfb server, and screenshots made by running xwd and then convert. A session's constructor
// blocks until the server reports its display number through a pipe, and its destructor stops the
// server. Screenshots need the display string of a session that is still alive.
extern char **environ;

namespace xvfb {

namespace {

// Returns the child's pid, or -1 if fork fails. A failed exec ends the child with 127, which
// wait_status hands back like any other exit status.
pid_t spawn(const std::vector<std::string> &argv, const std::map<std::string, std::string> &env,
            int keep_fd = -1) {
    std::vector<char *> args;
    for (const auto &a : argv)
        args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = ::fork();
    if (pid == 0) {
        for (const auto &[k, v] : env)
            ::setenv(k.c_str(), v.c_str(), 1);
        int null = ::open("/dev/null", O_RDWR);
        if (null >= 0) {
            ::dup2(null, 0);
            // Read after the setenv calls, so an entry in `env` can also keep the child's output
            // visible.
            if (!std::getenv("QX_GUI_TEST_VERBOSE")) {
                ::dup2(null, 1);
                ::dup2(null, 2);
            }
        }
        // The pipe was opened close-on-exec; clearing the flag on this one descriptor lets it
        // survive the exec.
        if (keep_fd >= 0)
            ::fcntl(keep_fd, F_SETFD, 0);
        ::execvp(args[0], args.data());
        ::_exit(127);
    }
    return pid;
}

// Polls every 10 ms, since waitpid itself has no timeout.
int wait_status(pid_t pid, int timeout_ms) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        int status = 0;
        pid_t r = ::waitpid(pid, &status, WNOHANG);
        if (r == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        if (r < 0)
            return -1;
        // After SIGKILL the blocking waitpid reaps the child, so no zombie is left.
        if (std::chrono::steady_clock::now() > end) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            return -2;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

} // namespace

Session::Session() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return;
    std::string fd = std::to_string(fds[1]);
    pid_ = spawn({"Xvfb", "-displayfd", fd, "-screen", "0", "1024x768x24", "-nolisten", "tcp",
                  "-noreset"},
                 {}, fds[1]);
    ::close(fds[1]);
    std::string number;
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < end) {
        pollfd p{fds[0], POLLIN, 0};
        // Waits at most 200 ms at a time, so the 30-second deadline is rechecked while the server
        // stays silent.
        if (::poll(&p, 1, 200) <= 0)
            continue;
        char buf[32];
        ssize_t n = ::read(fds[0], buf, sizeof buf);
        // With the parent's write end closed, a read of 0 means the server exited or closed its
        // end.
        if (n <= 0)
            break;
        // The number may arrive in pieces; only the newline marks it complete.
        number.append(buf, static_cast<std::size_t>(n));
        if (number.find('\n') != std::string::npos)
            break;
    }
    ::close(fds[0]);
    // "99\n" becomes ":99".
    while (!number.empty() && (number.back() == '\n' || number.back() == '\r'))
        number.pop_back();
    if (!number.empty())
        display_ = ":" + number;
}

Session::~Session() {
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        if (wait_status(pid_, 10000) == -2)
            ::kill(pid_, SIGKILL);
    }
}

int run(const std::vector<std::string> &argv, const std::map<std::string, std::string> &env,
        int timeout_ms) {
    pid_t pid = spawn(argv, env);
    if (pid < 0)
        return -1;
    return wait_status(pid, timeout_ms);
}

std::string screenshot(const std::string &display, unsigned long window, const std::string &name) {
    const char *dir = std::getenv("QX_GUI_SHOTS_DIR");
    std::string base = dir && *dir ? dir : QX_GUI_SHOTS_DEFAULT;
    // The directory and those a name holds ("tool/window").
    ::mkdir(base.c_str(), 0755);
    // For "a/b/c" this makes "a", then "a/b"; mkdir failing on an existing directory is harmless.
    for (std::size_t slash = name.find('/'); slash != std::string::npos;
         slash = name.find('/', slash + 1))
        ::mkdir((base + "/" + name.substr(0, slash)).c_str(), 0755);
    std::string xwd = base + "/" + name + ".xwd";
    std::string png = base + "/" + name + ".png";
    std::vector<std::string> argv{"xwd", "-display", display, "-silent", "-out", xwd};
    if (window) {
        argv.push_back("-id");
        argv.push_back(std::to_string(window));
    } else {
        argv.push_back("-root");
    }
    if (run(argv) != 0)
        return {};
    int rc = run({"convert", "xwd:" + xwd, "png:" + png});
    ::unlink(xwd.c_str());
    return rc == 0 ? png : std::string();
}

} // namespace xvfb
