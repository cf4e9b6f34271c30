// The end-to-end harness: a temporary directory, the MIS emulator started in it on a free port
// (readiness read from its output, never slept for), a login, and nested dispatch until a
// condition holds.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>

namespace e2e {

// A directory under TMPDIR, removed with everything in it.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;
    const std::string &path() const { return path_; }

private:
    std::string path_;
};

// qx_mgmtsrv on 127.0.0.1 and a port of the system's choosing, with one user.
class MisProcess {
public:
    static constexpr const char *user = "tester";
    static constexpr const char *password = "secret-pw";
    static constexpr const char *system_name = "e2ehost";

    explicit MisProcess(const std::string &dir);
    ~MisProcess(); // SIGTERM, then waits for it
    MisProcess(const MisProcess &) = delete;
    MisProcess &operator=(const MisProcess &) = delete;

    bool running() const { return pid_ > 0 && port_ > 0; }
    int port() const { return port_; }
    std::string host() const { return "127.0.0.1:" + std::to_string(port_); }
    const std::string &error() const { return error_; }

private:
    pid_t pid_ = -1;
    int port_ = 0;
    int out_fd_ = -1;
    std::string error_;
};

// Logs Platform::def_platform in to the emulator as its user; false with the error text.
bool login(const MisProcess &mis, const char *application, std::string &error);

// Nested dispatcher passes until `done` holds or `seconds` pass.
bool pump_until(const std::function<bool()> &done, double seconds = 10.0);

} // namespace e2e
