// The Java gateway carrying requests to a real Java agent (the JVM-hosted test agent) through
// its worker thread: the configure action lists the agent's objects and stores its classes,
// and an agent that is down answers with the connection error.
#include "javagw_fixture.h"

#include <gtest/gtest.h>

#include <string>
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

} // namespace
