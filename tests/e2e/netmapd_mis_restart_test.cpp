// A restart of the MIS under a running topology server: the emulator comes back with the
// objects managers created (the server's agent entry with its owner, the FDN table's entries),
// the server logs in again by itself, and requests reach it through the MIS once more.
#include "netmapd_fixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

namespace {

using e2e::Process;

class NetmapdMisRestart : public e2e::NetmapdFixture {};

const char* const agent_entry = "agentTableType=\"CMIP\"/agentId=\"qx_netmapd\"";
const char* const fdn_table = "subsystemId=\"QX-MIS\"/subsystemId=\"FdnTable\"";

TEST_F(NetmapdMisRestart, TheServerIsReachedAgainAfterTheMisComesBackWithItsObjects) {
    ASSERT_NO_FATAL_FAILURE(create_databases(false));
    ASSERT_NO_FATAL_FAILURE(create_type("device"));
    const int id = make_node("n1", "device", "{}");
    ASSERT_GE(id, 0) << out;
    ASSERT_EQ(run({"get", agent_entry}), 0) << out;
    const std::string entry_before = out;
    ASSERT_EQ(run({"action", fdn_table, "qxRegisterFdn",
                   "{ \"kept\", [1] { [0] { 0, 7, \"across the restart\" } } }"}),
              0)
        << out;

    // The same port and files, as an administrator restarting the MIS would.
    const std::uint16_t port = mis.port();
    ASSERT_EQ(mis.stop(), 0);
    Process again({e2e::mgmtsrv_path(), "-port", std::to_string(port), "-bind", "127.0.0.1",
                   "-name", mis_name_, "-users", mis.users_path(), "-timeout", "10"},
                  {{"QX_RUNTIME", dir.path()}, {"QX_STORE_CONFIG", dir.path()}},
                  dir.file("mgmtsrv-again.err"));
    ASSERT_TRUE(again.wait_for("ready on port")) << e2e::read_file(dir.file("mgmtsrv-again.err"));

    ASSERT_EQ(run({"get", agent_entry}), 0) << out;
    EXPECT_EQ(out, entry_before);
    ASSERT_EQ(run({"get", fdn_table}), 0) << out;
    EXPECT_NE(out.find("\"across the restart\""), std::string::npos) << out;

    // The server's new login comes after a short retry; until then the MIS cannot prove
    // itself at the server's request port.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    int status = -1;
    while ((status = run({"get", e2e::node_instance(id), "topoNodeName"})) != 0 &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    ASSERT_EQ(status, 0) << out << server_output();
    EXPECT_NE(out.find("\"n1\""), std::string::npos) << out;

    // Only the owner changes the entry after the restart as before it.
    EXPECT_EQ(run({"delete", agent_entry}), 1) << out;
    stop_server();
    EXPECT_EQ(again.stop(), 0);
}

} // namespace
