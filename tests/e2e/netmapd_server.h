// Starting qx_netmapd behind a running emulator, on the database of a directory's runtime
// area, for the end-to-end tests and the benchmarks.
#pragma once

#include "harness.h"

#include <string>

namespace e2e {

std::string netmapd_path();

// Starts the server with its settings, password file and log in `dir` (configuration lines
// `extra_config` added) and waits for its readiness signal; false when none came in time.
// The server's database is the SQLite file under `dir` unless `extra_config` says otherwise.
// `port` 0 takes a free one; `rules_file`, when given, is the server's access rules;
// `mis_host` is the MIS's host and system name.
bool start_netmapd(const TempDir& dir, const Emulator& mis, const std::string& extra_config,
                   Process& server, std::uint16_t port = 0, const std::string& rules_file = {},
                   const std::string& mis_host = "127.0.0.1");

} // namespace e2e
