// A topology server killed with SIGKILL inside a large commit leaves the database as it was
// before that commit, and serves that state again once restarted on it. The kill comes at the
// trace probe before the database commit, through gdb, so that it falls after every statement
// of the unit of work has run.
#include "netmapd_fixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

using e2e::node_db;
using e2e::node_instance;
using e2e::Process;

constexpr int node_count = 100;

class NetmapdCrash : public e2e::NetmapdFixture {};

TEST_F(NetmapdCrash, AKillInsideALargeCommitLeavesTheDatabaseAsBeforeIt) {
    if (::access("/usr/bin/gdb", X_OK) != 0)
        GTEST_SKIP() << "gdb is needed to stop the server inside its commit";
    ASSERT_NO_FATAL_FAILURE(create_databases(false));
    ASSERT_NO_FATAL_FAILURE(create_type("device"));
    for (int i = 0; i < node_count; ++i) {
        ASSERT_EQ(run(e2e::node_create("n" + std::to_string(i), "device", "{}",
                                       {"topoNodeLayer=\"old\""})),
                  0)
            << out;
    }
    const std::string before = sql("SELECT id, name, layer FROM topo_node ORDER BY id;");
    ASSERT_EQ(sql("SELECT count(*) FROM topo_node WHERE layer = 'old';"),
              std::to_string(node_count) + "\n");

    // gdb stops the server at once; the atomic set over every node waits in its request port
    // until gdb lets it run into the commit and kills it there.
    Process gdb({"/usr/bin/gdb", "-nx", "-batch", "-p", std::to_string(server.pid()), "-ex",
                 "break -probe-stap qx:commit_database", "-ex", "continue", "-ex",
                 "signal SIGKILL"},
                {}, dir.file("gdb.err"));
    if (!gdb.wait_for("Breakpoint 1 at", nullptr, 60000)) {
        const std::string why = e2e::read_file(dir.file("gdb.err"));
        if (why.find("ptrace") != std::string::npos)
            GTEST_SKIP() << "gdb may not attach to the server here: " << why;
        FAIL() << why;
    }
    Process set = mis.start_misctl({"-atomic", "-scope", "1", "1", "-class", "topoNodeDB", "set",
                                    node_db, "topoNodeLayer=\"new\""});
    std::string line;
    EXPECT_TRUE(gdb.wait_for("Breakpoint 1, ", &line, 30000));
    EXPECT_NE(line.find("commit_transaction"), std::string::npos) << line;
    std::string gdb_output;
    gdb.finish(&gdb_output, 30000);
    server.finish(nullptr, 10000);
    EXPECT_EQ(server.term_signal(), SIGKILL) << gdb_output;
    // The MIS answers the request that lost its server with a processing failure.
    std::string reply;
    EXPECT_EQ(set.finish(&reply), 1) << reply;
    EXPECT_NE(reply.find("ERROR 24"), std::string::npos) << reply;

    EXPECT_EQ(sql("SELECT id, name, layer FROM topo_node ORDER BY id;"), before);

    // Restarted on the same database, the server serves the state before the lost commit.
    ASSERT_TRUE(start_server()) << server_output();
    for (int id : {0, node_count - 1}) {
        ASSERT_EQ(run({"-class", "topoNode", "get", node_instance(id), "topoNodeLayer"}), 0)
            << out << server_output();
        EXPECT_NE(out.find("topoNodeLayer = \"old\""), std::string::npos) << out;
    }
    ASSERT_EQ(
        run({"-class", "topoNode", "set", node_db + "/topoNodeId=7", "topoNodeLayer=\"core\""}), 0)
        << out;
    EXPECT_EQ(sql("SELECT layer, count(*) FROM topo_node GROUP BY layer ORDER BY layer;"),
              "core|1\nold|" + std::to_string(node_count - 1) + "\n");
}

// A stop signal that arrives while a request is in its commit ends the server once the request
// is answered and committed, with status 0: the handler only records it.
TEST_F(NetmapdCrash, AStopInsideACommitEndsTheServerWithZeroOnceTheRequestIsAnswered) {
    if (::access("/usr/bin/gdb", X_OK) != 0)
        GTEST_SKIP() << "gdb is needed to stop the server inside its commit";
    ASSERT_NO_FATAL_FAILURE(create_databases(false));
    ASSERT_NO_FATAL_FAILURE(create_type("device"));
    ASSERT_EQ(run(e2e::node_create("n0", "device", "{}")), 0) << out;
    Process gdb({"/usr/bin/gdb", "-nx", "-batch", "-p", std::to_string(server.pid()), "-ex",
                 "break -probe-stap qx:commit_database", "-ex", "continue", "-ex",
                 "signal SIGTERM"},
                {}, dir.file("gdb.err"));
    if (!gdb.wait_for("Breakpoint 1 at", nullptr, 60000)) {
        const std::string why = e2e::read_file(dir.file("gdb.err"));
        if (why.find("ptrace") != std::string::npos)
            GTEST_SKIP() << "gdb may not attach to the server here: " << why;
        FAIL() << why;
    }
    Process set = mis.start_misctl(
        {"-class", "topoNode", "set", node_instance(0), "topoNodeLayer=\"core\""});
    EXPECT_TRUE(gdb.wait_for("Breakpoint 1, ", nullptr, 30000));
    std::string gdb_output;
    gdb.finish(&gdb_output, 30000);
    std::string reply;
    EXPECT_EQ(set.finish(&reply), 0) << reply;
    EXPECT_NE(reply.find("SET_RES"), std::string::npos) << reply;
    EXPECT_EQ(server.finish(nullptr, 20000), 0) << gdb_output << server_output();
    EXPECT_EQ(server.term_signal(), 0);
    EXPECT_EQ(sql("SELECT name, layer FROM topo_node;"), "n0|core\n");
}

} // namespace

namespace {

// While the MIS cannot be reached the server waits to try again; a stop signal ends that wait
// and the server, with status 0.
TEST(NetmapdWithoutMis, AStopWhileWaitingForTheMisEndsItWithZero) {
    e2e::TempDir dir;
    e2e::Emulator mis(dir, "127.0.0.1");
    auto env = mis.client_env();
    env["QX_MIS_PORT"] = std::to_string(e2e::free_port()); // nothing listens there
    const std::string conf = dir.file("netmapd_config");
    std::ofstream(conf) << "QX_MIS_DEFAULT_HOST=127.0.0.1\nQX_TOPO_SERVER_DEFAULT_PORT="
                        << e2e::free_port() << "\n";
    env["QX_NETMAPD_CONFIG"] = conf;
    env["QX_STORE_CONFIG"] = dir.path();
    env["QX_RUNTIME"] = dir.path();
    Process server({e2e::netmapd_path()}, env, dir.file("netmapd.err"));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (e2e::read_file(dir.file("netmapd.err")).find("MIS not responding") ==
               std::string::npos &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_NE(e2e::read_file(dir.file("netmapd.err")).find("MIS not responding"),
              std::string::npos);
    server.signal(SIGTERM);
    EXPECT_EQ(server.finish(nullptr, 10000), 0) << e2e::read_file(dir.file("netmapd.err"));
    EXPECT_EQ(server.term_signal(), 0);
}

} // namespace
