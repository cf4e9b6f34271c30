// The Java gateway carrying requests to a real Java agent (the JVM-hosted test agent) through
// its worker thread: the configure action lists the agent's objects and stores its classes,
// and an agent that is down answers with the connection error.
#include "javagw_fixture.h"

#include <gtest/gtest.h>

#include <dirent.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace {

using e2e::javagw_agent;
using e2e::javagw_configure;
using e2e::Process;
using e2e::read_text;

class JavagwBridge : public e2e::JavagwAgentTest {
protected:
    void SetUp() override { start(); }
    void create(const std::string& name, int at_port) {
        ASSERT_EQ(run({"create", javagw_agent(name), "torqAgent", e2e::test_agent_addr(at_port),
                       "supportedClasses={\"old\"}"}),
                  0)
            << out;
    }
};

TEST_F(JavagwBridge, ConfigureStoresTheClassesOfTheAgentsObjects) {
    create("j1", agent_port);
    ASSERT_EQ(run({"action", javagw_agent("j1"), javagw_configure, "NULL"}), 0)
        << out << read_text(dir.file("javagw.err"));
    // The objects of the agent's own domain only: other:pkg.Widget.id=9 adds nothing.
    EXPECT_NE(out.find("\"pkg.Gauge\""), std::string::npos) << out;
    EXPECT_NE(out.find("\"pkg.Widget\""), std::string::npos) << out;
    EXPECT_EQ(out.find("\"old\""), std::string::npos) << out;
    ASSERT_EQ(run({"get", javagw_agent("j1"), "supportedClasses"}), 0) << out;
    EXPECT_NE(out.find("\"pkg.Widget\""), std::string::npos) << out;
    EXPECT_EQ(out.find("\"old\""), std::string::npos) << out;
    // A second configure goes through the same worker and connection.
    ASSERT_EQ(run({"action", javagw_agent("j1"), javagw_configure, "NULL"}), 0) << out;
    EXPECT_NE(out.find("\"pkg.Gauge\""), std::string::npos) << out;
}

TEST_F(JavagwBridge, ADroppedConnectionIsMadeAgain) {
    create("j1", agent_port);
    ASSERT_EQ(run({"action", javagw_agent("j1"), javagw_configure, "NULL"}), 0) << out;
    ASSERT_TRUE(tell("drop", "dropped"));
    // The worker's kept connection is gone with the connector; the next call reconnects.
    ASSERT_EQ(run({"action", javagw_agent("j1"), javagw_configure, "NULL"}), 0)
        << out << read_text(dir.file("javagw.err"));
    EXPECT_NE(out.find("\"pkg.Widget\""), std::string::npos) << out;
}

TEST_F(JavagwBridge, AnAgentThatIsDownAnswersWithTheConnectionError) {
    // Nothing listens on this port: the configure fails and the stored classes stay.
    create("gone", e2e::free_port());
    EXPECT_EQ(run({"action", javagw_agent("gone"), javagw_configure, "NULL"}), 1) << out;
    EXPECT_EQ(out.find("ERROR 24"), 0u) << out;
    EXPECT_NE(out.find("Connect to Agent Failed"), std::string::npos) << out;
    ASSERT_EQ(run({"get", javagw_agent("gone"), "supportedClasses"}), 0) << out;
    EXPECT_NE(out.find("\"old\""), std::string::npos) << out;
    // The gateway goes on serving the agent that is up.
    create("up", agent_port);
    ASSERT_EQ(run({"action", javagw_agent("up"), javagw_configure, "NULL"}), 0) << out;
    EXPECT_NE(out.find("\"pkg.Widget\""), std::string::npos) << out;
}

// The gateway's own threads (the JVM names its threads; ours keep the program's name): the
// main thread, the workers and reapers.
int own_threads(pid_t pid) {
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    int n = 0;
    if (DIR* d = ::opendir(tasks.c_str())) {
        while (const dirent* e = ::readdir(d))
            if (e->d_name[0] != '.' &&
                read_text(tasks + "/" + e->d_name + "/comm") == "qx_javagw\n")
                ++n;
        ::closedir(d);
    }
    return n;
}

class JavagwIdleWorkers : public JavagwBridge {
protected:
    void SetUp() override { start({}, {}, "QX_TORQ_WORKER_IDLE=2\n"); }
};

// A worker per agent address while it has work: idle ones end, and the next order for their
// address starts another.
TEST_F(JavagwIdleWorkers, IdleWorkersEndAndTheNextOrderStartsAnother) {
    const int before = own_threads(gateway.pid());
    ASSERT_GE(before, 1);
    const char* const domains[] = {"qxtest", "d2", "d3"};
    for (const char* domain : domains) {
        const std::string name = std::string("idle-") + domain;
        ASSERT_EQ(run({"create", javagw_agent(name), "torqAgent",
                       e2e::test_agent_addr(agent_port, domain), "supportedClasses={\"old\"}"}),
                  0)
            << out;
        ASSERT_EQ(run({"action", javagw_agent(name), javagw_configure, "NULL"}), 0) << out << log();
    }
    EXPECT_GT(own_threads(gateway.pid()), before); // the last one's worker at least
    int now = 0;
    for (int i = 0; i < 150 && (now = own_threads(gateway.pid())) != before; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(now, before) << log();
    ASSERT_EQ(run({"action", javagw_agent("idle-qxtest"), javagw_configure, "NULL"}), 0)
        << out << log();
    EXPECT_NE(out.find("\"pkg.Widget\""), std::string::npos) << out;
}

} // namespace
