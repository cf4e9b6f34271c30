// The end-to-end harness.
#include "harness.h"

#include "evloop/evloop.h"
#include "mis/users_file.h"
#include "vqa/platform.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

namespace e2e {

TempDir::TempDir() {
    const char *base = std::getenv("TMPDIR");
    std::string tmpl = std::string(base && *base ? base : "/tmp") + "/qx_e2e_XXXXXX";
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    if (::mkdtemp(buf.data()))
        path_ = buf.data();
}

TempDir::~TempDir() {
    if (!path_.empty()) {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
}

MisProcess::MisProcess(const std::string &dir) {
    std::string users = dir + "/mis_users";
    if (!mis::UsersFile::add_user(users, user, password, {"Get", "Set"}, error_))
        return;
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        error_ = "pipe failed";
        return;
    }
    std::vector<std::string> args = {QX_MGMTSRV_PATH, "-port", "0", "-bind", "127.0.0.1",
                                     "-name", system_name, "-users", users};
    pid_ = ::fork();
    if (pid_ == 0) {
        ::dup2(fds[1], STDOUT_FILENO);
        int devnull = ::open("/dev/null", O_WRONLY);
        if (devnull >= 0)
            ::dup2(devnull, STDERR_FILENO);
        ::setenv("QX_RUNTIME", dir.c_str(), 1);
        std::vector<char *> argv;
        for (auto &a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(fds[1]);
    out_fd_ = fds[0];
    if (pid_ < 0) {
        error_ = "fork failed";
        return;
    }
    // Readiness: the line "qx_mgmtsrv: ready on port N".
    std::string out;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    const std::string marker = "ready on port ";
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd p{out_fd_, POLLIN, 0};
        if (::poll(&p, 1, 200) <= 0)
            continue;
        char buf[256];
        ssize_t n = ::read(out_fd_, buf, sizeof buf);
        if (n <= 0)
            break;
        out.append(buf, static_cast<std::size_t>(n));
        std::size_t at = out.find(marker);
        if (at != std::string::npos && out.find('\n', at) != std::string::npos) {
            port_ = std::atoi(out.c_str() + at + marker.size());
            return;
        }
    }
    error_ = "qx_mgmtsrv did not become ready: " + out;
}

MisProcess::~MisProcess() {
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }
    if (out_fd_ >= 0)
        ::close(out_fd_);
}

namespace {
class TestPassword : public PasswordTty {
public:
    int password_function(char *login, char *pw) const override {
        std::strcpy(login, MisProcess::user);
        std::strcpy(pw, MisProcess::password);
        return 1;
    }
};
} // namespace

bool login(const MisProcess &mis, const char *application, std::string &error) {
    TestPassword source;
    if (!Platform::def_platform.connect(DataUnit(mis.host()), DataUnit(application))) {
        error = Platform::def_platform.get_error_string();
        return false;
    }
    return true;
}

bool pump_until(const std::function<bool()> &done, double seconds) {
    bool expired = false;
    TimerHandle t = post_timer(
        static_cast<long>(seconds * 1000), 0,
        [](void *c, void *) { *static_cast<bool *>(c) = true; }, &expired);
    while (!done() && !expired)
        dispatch_recursive(1);
    if (!expired)
        purge_timer(t);
    return done();
}

} // namespace e2e
