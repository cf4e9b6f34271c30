// A running qx_netmapd on a fresh SQLite database behind the MIS emulator, for the end-to-end
// tests of the topology server: qx_misctl commands, the rows the commits write, the log.
#pragma once

#include "harness.h"
#include "netmapd_server.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace e2e {

std::string read_file(const std::string& path);

class NetmapdFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Lines added to the server's configuration file before it starts.
    virtual std::string extra_config() const { return {}; }
    // The server's access-control rules file: absent (everything permitted) unless a test
    // writes it before the server starts.
    std::string rules_file() const { return dir.file("access_rules"); }
    // Starts the server (again after stop_server()); false when it did not signal readiness.
    bool start_server();
    void stop_server();

    // One qx_misctl command: its status, with the output kept in `out`.
    int run(const std::vector<std::string>& args);
    // Rows of a query on the server's database, one line per row.
    std::string sql(const std::string& query);
    // The server's standard error before it detached, and its log file after.
    std::string server_output() const;

    TempDir dir;
    Emulator mis{dir, "127.0.0.1"};
    Process server;
    std::string out;

private:
    // Kept across restarts: the agent entry on the MIS names it.
    std::uint16_t server_port_ = 0;
};

} // namespace e2e
