// A test's own process logged in to the emulator through the platform library, as the
// harness's user, without a terminal to ask on.
#pragma once

#include "harness.h"

#include "vqa/platform.h"

#include <cstring>
#include <string>

namespace e2e {

// Answers every login with the harness's user and password.
class HarnessPassword : public PasswordTty {
public:
    int password_function(char* login, char* pw) const override {
        std::strcpy(login, test_user);
        std::strcpy(pw, test_password);
        return 1;
    }
};

// Connects the process's platform to `mis` as the application `program`; false with the
// platform's error pending.
inline bool connect_platform(const Emulator& mis, const char* program) {
    const HarnessPassword source;
    const std::string host = "127.0.0.1:" + std::to_string(mis.port());
    return Platform::def_platform.connect(DataUnit(host), DataUnit(program));
}

// A test suite's emulator `system` in a directory of its own, with the process's platform
// logged in to it as `program` while the suite lasts.
struct PlatformSuite {
    PlatformSuite(const std::string& system, const char* program) : mis(dir, system) {
        connected = mis.started() && connect_platform(mis, program);
    }
    ~PlatformSuite() { Platform::def_platform.disconnect(); }
    PlatformSuite(const PlatformSuite&) = delete;
    PlatformSuite& operator=(const PlatformSuite&) = delete;

    TempDir dir;
    Emulator mis;
    bool connected = false;
};

} // namespace e2e
