// The Java gateway carrying requests to a real Java agent (the JVM-hosted test agent) through
// its worker thread: the configure action lists the agent's objects and stores its classes,
// and an agent that is down answers with the connection error.
#include "javagw_server.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <string>
#include <vector>

namespace {

using e2e::Process;
using e2e::read_text;

const std::string root = e2e::javagw_root;
const char* const configure = "1.3.6.1.4.1.32473.2.2.2.133.5.1";

std::string agent(const std::string& name) {
    return root + "/agentContainerId=\"" + name + "\"";
}

class JavagwBridge : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string fifo = dir.file("control");
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
        // Read and write: opening never waits for the agent.
        control = ::open(fifo.c_str(), O_RDWR | O_CLOEXEC);
        ASSERT_GE(control, 0);
        java_agent =
            Process({QX_E2E_JAVA, "-Xmx64m", "-XX:+UseSerialGC", "-cp", QX_E2E_TORQ_TEST_AGENT_JAR,
                     "qx.torq.testagent.TestAgent", std::to_string(agent_port), fifo},
                    {}, dir.file("agent.err"));
        ASSERT_TRUE(java_agent.wait_for("ready", nullptr, 60000))
            << read_text(dir.file("agent.err"));
        ASSERT_TRUE(mis.started());
        ASSERT_TRUE(e2e::start_javagw(
            dir, mis,
            "QX_MIS_DEFAULT_HOST=127.0.0.1\nQX_TORQ_MPA_DEFAULT_PORT=" + std::to_string(port) +
                "\nQX_TORQ_MPA_LOG_FILE=" + dir.file("javagw.log") + "\n",
            {}, gateway))
            << read_text(dir.file("javagw.err"));
    }
    void TearDown() override {
        if (gateway.running()) {
            EXPECT_EQ(gateway.stop(), 0);
        }
        java_agent.signal(SIGKILL);
        java_agent.finish();
        if (control >= 0)
            ::close(control);
    }
    // A control line to the test agent, and its answer.
    bool tell(const std::string& command, const std::string& answer) {
        const std::string line = command + "\n";
        return ::write(control, line.data(), line.size()) == static_cast<ssize_t>(line.size()) &&
               java_agent.wait_for(answer, nullptr, 30000);
    }
    int run(const std::vector<std::string>& args) {
        out.clear();
        return mis.misctl(args, &out);
    }
    void create(const std::string& name, int at_port) {
        ASSERT_EQ(run({"create", agent(name), "torqAgent",
                       "agentAddr={ host \"127.0.0.1\", port " + std::to_string(at_port) +
                           ", adaptor \"rmi\", domain \"qxtest\" }",
                       "supportedClasses={\"old\"}"}),
                  0)
            << out;
    }

    e2e::TempDir dir;
    std::uint16_t port = e2e::free_port();
    std::uint16_t agent_port = e2e::free_port();
    e2e::Emulator mis{dir, "127.0.0.1"};
    Process gateway;
    Process java_agent;
    int control = -1;
    std::string out;
};

TEST_F(JavagwBridge, ConfigureStoresTheClassesOfTheAgentsObjects) {
    create("j1", agent_port);
    ASSERT_EQ(run({"action", agent("j1"), configure, "NULL"}), 0)
        << out << read_text(dir.file("javagw.err"));
    // The objects of the agent's own domain only: other:pkg.Widget.id=9 adds nothing.
    EXPECT_NE(out.find("\"pkg.Gauge\""), std::string::npos) << out;
    EXPECT_NE(out.find("\"pkg.Widget\""), std::string::npos) << out;
    EXPECT_EQ(out.find("\"old\""), std::string::npos) << out;
    ASSERT_EQ(run({"get", agent("j1"), "supportedClasses"}), 0) << out;
    EXPECT_NE(out.find("\"pkg.Widget\""), std::string::npos) << out;
    EXPECT_EQ(out.find("\"old\""), std::string::npos) << out;
    // A second configure goes through the same worker and connection.
    ASSERT_EQ(run({"action", agent("j1"), configure, "NULL"}), 0) << out;
    EXPECT_NE(out.find("\"pkg.Gauge\""), std::string::npos) << out;
}

TEST_F(JavagwBridge, ADroppedConnectionIsMadeAgain) {
    create("j1", agent_port);
    ASSERT_EQ(run({"action", agent("j1"), configure, "NULL"}), 0) << out;
    ASSERT_TRUE(tell("drop", "dropped"));
    // The worker's kept connection is gone with the connector; the next call reconnects.
    ASSERT_EQ(run({"action", agent("j1"), configure, "NULL"}), 0)
        << out << read_text(dir.file("javagw.err"));
    EXPECT_NE(out.find("\"pkg.Widget\""), std::string::npos) << out;
}

TEST_F(JavagwBridge, AnAgentThatIsDownAnswersWithTheConnectionError) {
    // Nothing listens on this port: the configure fails and the stored classes stay.
    create("gone", e2e::free_port());
    EXPECT_EQ(run({"action", agent("gone"), configure, "NULL"}), 1) << out;
    EXPECT_EQ(out.find("ERROR 24"), 0u) << out;
    EXPECT_NE(out.find("Connect to Agent Failed"), std::string::npos) << out;
    ASSERT_EQ(run({"get", agent("gone"), "supportedClasses"}), 0) << out;
    EXPECT_NE(out.find("\"old\""), std::string::npos) << out;
    // The gateway goes on serving the agent that is up.
    create("up", agent_port);
    ASSERT_EQ(run({"action", agent("up"), configure, "NULL"}), 0) << out;
    EXPECT_NE(out.find("\"pkg.Widget\""), std::string::npos) << out;
}

} // namespace
