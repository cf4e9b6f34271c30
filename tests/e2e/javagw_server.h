// Starting qx_javagw behind a running emulator, with its configuration file, password file and
// Java class path in a test's directory, and waiting until it answers on its root object.
#pragma once

#include "harness.h"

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

// The environment a gateway of this test runs with (configuration file written from `config`,
// the emulator's port, the test user's password file, the built Java classes).
std::map<std::string, std::string> javagw_env(const TempDir& dir, const Emulator& mis,
                                              const std::string& config);

// Starts the gateway with `args` and waits until a get of its root object is answered; false
// when it ended or did not answer in time. Standard error goes to javagw.err in `dir`.
bool start_javagw(const TempDir& dir, Emulator& mis, const std::string& config,
                  const std::vector<std::string>& args, Process& gateway,
                  const std::map<std::string, std::string>& extra_env = {});

} // namespace e2e
