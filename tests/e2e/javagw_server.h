// Starting qx_javagw behind a running emulator, with its configuration file, password file and
// Java class path in a test's directory, and waiting until it answers on its root object.
#pragma once

#include "harness.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace e2e {

std::string javagw_path();
std::string read_text(const std::string& path);

// The root object's name as qx_misctl takes it, under the system the gateway is configured with.
inline const char* const javagw_root =
    "/systemId=\"127.0.0.1\"/1.3.6.1.4.1.32473.2.2.2.10.7.4=\"TORQ\"";
// The gateway's agent-table entry.
inline const char* const javagw_entry = "agentTableType=\"CMIP\"/agentId=\"qx_javagw\"";
// The action of an agent object that lists the agent's objects and stores their classes.
inline const char* const javagw_configure = "1.3.6.1.4.1.32473.2.2.2.133.5.1";

// The agent object `name` under the root.
inline std::string javagw_agent(const std::string& name) {
    return std::string(javagw_root) + "/agentContainerId=\"" + name + "\"";
}

// The environment a gateway of this test runs with (configuration file written from `config`,
// the emulator's port, the test user's password file, the built Java classes).
std::map<std::string, std::string> javagw_env(const TempDir& dir, const Emulator& mis,
                                              const std::string& config);

// Starts the gateway with `args` and waits until a get of its root object is answered; false
// when it ended or did not answer in time. Standard error goes to javagw.err in `dir`.
bool start_javagw(const TempDir& dir, Emulator& mis, const std::string& config,
                  const std::vector<std::string>& args, Process& gateway,
                  const std::map<std::string, std::string>& extra_env = {});

// The configuration most tests run the gateway with: the MIS on this host, `port` for the
// agents and the log file javagw.log in `dir`.
std::string javagw_config(const TempDir& dir, std::uint16_t port);

// Whether this is the run on the PostgreSQL test server (QX_E2E_DATABASE=postgres).
bool on_postgres();

// Writes the gateway's store settings in `dir` (its QX_STORE_CONFIG) for the PostgreSQL database
// of connection `properties`.
void write_postgres_store_config(const TempDir& dir, const std::string& properties);

// The agentAddr value of an agent on `port` of this host, in `domain` of the test agent.
std::string test_agent_addr(std::uint16_t port, const std::string& domain = "qxtest");

// The JVM-hosted Java test agent. Lines written to its control FIFO are commands; it answers
// them on its standard output. Killed when stopped or destroyed.
class TestAgent {
public:
    TestAgent() = default;
    ~TestAgent();
    TestAgent(const TestAgent&) = delete;
    TestAgent& operator=(const TestAgent&) = delete;

    // Starts it on `port`, standard error to `name`.err in `dir`, with the control FIFO "control"
    // in `dir` when `with_control` (else it takes no commands). Does not wait.
    bool launch(const TempDir& dir, std::uint16_t port, bool with_control = true,
                const std::string& name = "agent");
    // Waits until it says it is ready.
    bool ready() { return process_.wait_for("ready", nullptr, 60000); }
    bool start(const TempDir& dir, std::uint16_t port, bool with_control = true,
               const std::string& name = "agent") {
        return launch(dir, port, with_control, name) && ready();
    }
    // Sends the control line `command` and waits for the line holding `answer` (into `said`).
    bool tell(const std::string& command, const std::string& answer, std::string* said = nullptr);
    bool wait_for(const std::string& text, std::string* line = nullptr, int timeout_ms = 30000) {
        return process_.wait_for(text, line, timeout_ms);
    }
    void stop();
    pid_t pid() const { return process_.pid(); }

private:
    Process process_;
    int control_ = -1;
};

} // namespace e2e
