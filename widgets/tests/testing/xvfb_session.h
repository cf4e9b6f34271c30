// The GUI tests' X server: a private Xvfb on a display it picks itself (-displayfd), and
// screenshots of its windows as PNG files kept as test artefacts.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace xvfb {

class Session {
public:
    // Starts the server; display() is empty when that failed.
    Session();
    ~Session();
    Session(const Session &) = delete;
    Session &operator=(const Session &) = delete;
    // ":N".
    const std::string &display() const { return display_; }

private:
    int pid_ = -1;
    std::string display_;
};

// Runs a program (no shell) with extra environment variables; its exit status, -1 when it
// could not be run or was killed, -2 when it outlived `timeout_ms`.
int run(const std::vector<std::string> &argv, const std::map<std::string, std::string> &env = {},
        int timeout_ms = 30000);

// Writes a PNG of `window` (0: the whole screen) on `display` into the screenshot directory
// ($QX_GUI_SHOTS_DIR, else build/gui-screenshots) under `name`.png, a name with a slash in a
// sub-directory of it; the path written, empty on failure.
std::string screenshot(const std::string &display, unsigned long window, const std::string &name);

} // namespace xvfb
