// The GUI tests' X server: a private Xvfb on a display it picks itself (-displayfd), programs
// run against it without a shell, and screenshots of its windows as PNG files kept as test
// artefacts. Every GUI test's starter is this one.
#pragma once

#include <chrono>
#include <map>
#include <string>
#include <vector>

namespace xvfb {

class Session {
public:
    // Long enough for a server started on a machine whose every core is busy.
    static constexpr std::chrono::seconds start_deadline{60};

    // Starts the server and waits for its display number until `deadline`; display() is empty
    // when that failed, and error() says why (also written to standard error).
    explicit Session(std::chrono::milliseconds deadline = start_deadline);
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;
    // ":N".
    const std::string& display() const { return display_; }
    const std::string& error() const { return error_; }

private:
    void fail(const std::string& why, int log_fd);
    void stop();
    int pid_ = -1;
    std::string display_;
    std::string error_;
};

// Runs a program (no shell, looked up on PATH) with extra environment variables; its exit
// status, 127 when it could not be run, -1 when it was killed or no process could be made, -2
// when it outlived `timeout_ms` (it is then killed). Its output goes to /dev/null unless
// QX_GUI_TEST_VERBOSE is set.
int run(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env = {},
        int timeout_ms = 30000);

// The screenshot directory ($QX_GUI_SHOTS_DIR, else build/gui-screenshots), or its
// sub-directory `sub`; created when missing.
std::string shots_dir(const std::string& sub = {});

// Writes a PNG of `window` (0: the whole screen) on `display` into shots_dir() under
// `name`.png, a name with a slash in a sub-directory of it; the path written, empty on failure.
std::string screenshot(const std::string& display, unsigned long window, const std::string& name);

} // namespace xvfb
