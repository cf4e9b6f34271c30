// This process logged in to the emulator through the management API as the test user, for the
// tests that read or write the MIS in-process beside the programs they run.
// The management API first: Xlib defines Status as a macro.
#pragma once

#include "vqa/platform.h"

#include "harness.h"

#include <cstdint>
#include <cstring>
#include <string>

namespace e2e {

// Answers the management API's login with the test user while it lives.
class TestPassword : public PasswordTty {
public:
    int password_function(char* login, char* pw) const override {
        std::strcpy(login, test_user);
        std::strcpy(pw, test_password);
        return 1;
    }
};

// Connects Platform::def_platform to the emulator on `port` as the program `application`;
// false with the platform's error pending.
inline bool connect_platform(std::uint16_t port, const char* application) {
    TestPassword source;
    const std::string host = "127.0.0.1:" + std::to_string(port);
    return Platform::def_platform.connect(DataUnit(host), DataUnit(application));
}

} // namespace e2e
