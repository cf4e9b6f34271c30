// This process logged in to the emulator through the management API as the test user, for the
// tests that read or write the MIS in-process beside the programs they run.
// The management API first: Xlib defines Status as a macro.
#pragma once

#include "vqa/platform.h"

#include "harness.h"

#include <gtest/gtest.h>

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

// An emulator kept for a whole test suite, this process logged in to it as `application` once
// it is up and logged out before it stops.
class SuiteLogin {
public:
    SuiteLogin(const std::string& system_name, const char* application) : mis(dir, system_name) {
        if (mis.started())
            connected = connect_platform(mis.port(), application);
    }
    ~SuiteLogin() { Platform::def_platform.disconnect(); }
    SuiteLogin(const SuiteLogin&) = delete;
    SuiteLogin& operator=(const SuiteLogin&) = delete;

    // Fails the test unless the emulator came up and the login succeeded.
    void check() const {
        ASSERT_TRUE(mis.started()) << "qx_mgmtsrv did not become ready";
        ASSERT_TRUE(connected) << Platform::def_platform.get_error_string();
    }

    TempDir dir;
    Emulator mis;
    bool connected = false;
};

} // namespace e2e
