// A test with the emulator, a running qx_javagw and the JVM-hosted test agent, and qx_misctl
// to talk to them: what the gateway's end-to-end tests of requests on agents share.
#pragma once

#include "javagw_server.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace e2e {

class JavagwAgentTest : public ::testing::Test {
protected:
    // Starts the test agent and the gateway with `args`, `env` and the configuration's lines
    // `config` beside the usual ones.
    void start(const std::vector<std::string>& args = {},
               const std::map<std::string, std::string>& env = {}, const std::string& config = {}) {
        ASSERT_TRUE(java_agent.start(dir, agent_port)) << read_text(dir.file("agent.err"));
        ASSERT_TRUE(mis.started());
        ASSERT_TRUE(start_javagw(dir, mis, javagw_config(dir, port) + config, args, gateway, env))
            << read_text(dir.file("javagw.err"));
    }
    void TearDown() override {
        if (gateway.running()) {
            EXPECT_EQ(gateway.stop(), 0);
        }
        java_agent.stop();
    }
    // A control line to the test agent, and its answer.
    bool tell(const std::string& command, const std::string& answer) {
        return java_agent.tell(command, answer);
    }
    // qx_misctl with `args`; its output in `out`.
    int run(const std::vector<std::string>& args) {
        out.clear();
        return mis.misctl(args, &out);
    }
    std::string log() { return read_text(dir.file("javagw.err")); }

    TempDir dir;
    std::uint16_t port = free_port();
    std::uint16_t agent_port = free_port();
    Emulator mis{dir, "127.0.0.1"};
    Process gateway;
    TestAgent java_agent;
    std::string out;
};

} // namespace e2e
