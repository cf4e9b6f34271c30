// Gets on the objects inside a Java agent through qx_misctl, the emulator, a running qx_javagw
// and the JVM-hosted test agent: the classes of the agent's package read from the emulator's
// metadata repository, plain gets, scoped gets from an agent and from the root, an agent that
// is down and a dropped connection. On SQLite, and with QX_E2E_DATABASE=postgres on a schema of
// its own on the PostgreSQL test server.
#include "dbkit/testing/dbkit_testing.h"
#include "javagw_fixture.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using e2e::javagw_agent;
using e2e::javagw_configure;
using e2e::Process;
using e2e::read_text;

const std::string root = e2e::javagw_root;

std::string widget(const std::string& agent_name, const std::string& key) {
    return javagw_agent(agent_name) + "/widgetId=\"" + key + "\"";
}

std::size_t count(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

class JavagwRemoteGet : public e2e::JavagwAgentTest {
protected:
    void SetUp() override {
        if (e2e::on_postgres()) {
            QX_REQUIRE_BACKEND(dbkit::testing::Backend::postgres);
            pg_ = std::make_unique<dbkit::testing::TestDatabase>(dbkit::testing::Backend::postgres);
            e2e::write_postgres_store_config(dir, pg_->texts()[5]);
        }
        start({"-d"}, {{"QX_STORE_CONFIG", dir.path()}});
    }
    void TearDown() override {
        JavagwAgentTest::TearDown();
        pg_.reset();
    }
    // An agent at `at_port` in the test agent's domain, configured so that it lists its classes.
    void configured(const std::string& name, int at_port) {
        ASSERT_EQ(run({"create", javagw_agent(name), "torqAgent", e2e::test_agent_addr(at_port),
                       "supportedClasses={}"}),
                  0)
            << out;
        ASSERT_EQ(run({"action", javagw_agent(name), javagw_configure, "NULL"}), 0) << out << log();
    }

    std::unique_ptr<dbkit::testing::TestDatabase> pg_;
};

TEST_F(JavagwRemoteGet, AGetReadsTheAgentsValues) {
    configured("j1", agent_port);
    // Every attribute: objectClass and nameBinding first, then the class's in its order.
    ASSERT_EQ(run({"get", widget("j1", "id=1")}), 0) << out << log();
    EXPECT_NE(out.find("objectClass = \"QX TORQ pkg\":widget"), std::string::npos) << out;
    EXPECT_NE(out.find("nameBinding = \"QX TORQ pkg\":widget-torqAgent"), std::string::npos) << out;
    EXPECT_NE(out.find("widgetId = \"id=1\""), std::string::npos) << out;
    EXPECT_NE(out.find("widget-label = \"first\""), std::string::npos) << out;
    const std::size_t count_at = out.find("widget-count");
    const std::size_t label_at = out.find("widget-label");
    ASSERT_NE(count_at, std::string::npos) << out;
    ASSERT_NE(label_at, std::string::npos) << out;
    EXPECT_LT(count_at, label_at) << out;
    EXPECT_NE(out.find("widget-enabled"), std::string::npos) << out;
    EXPECT_NE(out.find("widget-serial"), std::string::npos) << out;
    EXPECT_NE(out.find("widget-ratio"), std::string::npos) << out;

    // Two attributes, in the order asked for, without objectClass and nameBinding.
    ASSERT_EQ(run({"get", widget("j1", "id=2"), "widget-label", "widget-count"}), 0) << out;
    EXPECT_EQ(out.find("objectClass"), std::string::npos) << out;
    ASSERT_NE(out.find("widget-label"), std::string::npos) << out;
    EXPECT_LT(out.find("widget-label"), out.find("widget-count")) << out;

    // The single gauge, named "null".
    ASSERT_EQ(run({"get", javagw_agent("j1") + "/gaugeId=\"null\"", "gauge-unit", "gauge-limit"}),
              0)
        << out << log();
    EXPECT_NE(out.find("gauge-limit"), std::string::npos) << out;

    // An object the agent does not have, and a name of the wrong form.
    EXPECT_EQ(run({"get", widget("j1", "id=77")}), 1) << out;
    EXPECT_EQ(out.find("ERROR 15"), 0u) << out;
    EXPECT_EQ(run({"get", widget("j1", "nokey")}), 1) << out;
    EXPECT_EQ(out.find("ERROR 33"), 0u) << out;
}

TEST_F(JavagwRemoteGet, AScopedGetFromTheAgentAnswersForEachObject) {
    configured("j1", agent_port);
    ASSERT_EQ(run({"-scope", "1", "1", "get", javagw_agent("j1"), "widget-count"}), 0)
        << out << log();
    // Two widgets of the agent's domain (not other:pkg.Widget.id=9), the gauge has no count.
    EXPECT_NE(out.find("id=1"), std::string::npos) << out;
    EXPECT_NE(out.find("id=2"), std::string::npos) << out;
    EXPECT_EQ(out.find("id=9"), std::string::npos) << out;
    EXPECT_NE(out.find("gaugeId"), std::string::npos) << out;

    // A filter of one class; an and is refused with the filter error text.
    ASSERT_EQ(run({"-scope", "1", "1", "-filter",
                   "item:equality:{objectClass, [0]:{1 3 6 1 4 1 32473 2 2 2 134 3 2}}", "get",
                   javagw_agent("j1")}),
              0)
        << out;
    EXPECT_NE(out.find("gaugeId"), std::string::npos) << out;
    EXPECT_EQ(out.find("widgetId"), std::string::npos) << out;
    run({"-scope", "1", "1", "-filter",
         "and:{item:equality:{objectClass, [0]:{1 3 6 1 4 1 32473 2 2 2 134 3 2}}}", "get",
         javagw_agent("j1")});
    EXPECT_NE(out.find("Filter may only be objectClass"), std::string::npos) << out;
}

TEST_F(JavagwRemoteGet, AScopedGetLeavesOutWhatTheAgentRefusesOrDoesNotHave) {
    configured("j1", agent_port);
    // The JMX name of the first widget: its calls are refused, the others' answered.
    ASSERT_TRUE(tell("refuse qxtest:pkg.Widget.id=1", "refusing"));
    ASSERT_EQ(run({"-scope", "1", "1", "get", javagw_agent("j1"), "widget-count"}), 0)
        << out << log();
    EXPECT_EQ(out.find("widgetId=\"id=1\""), std::string::npos) << out;
    EXPECT_NE(out.find("widgetId=\"id=2\""), std::string::npos) << out;
    EXPECT_NE(out.find("gaugeId=\"null\""), std::string::npos) << out;
    ASSERT_TRUE(tell("refuse off", "accepting"));
    // An agent whose domain holds no object of its classes answers nothing but the end.
    ASSERT_EQ(run({"create", javagw_agent("empty"), "torqAgent",
                   e2e::test_agent_addr(agent_port, "nothing"),
                   "supportedClasses={\"pkg.Widget\", \"pkg.Gauge\"}"}),
              0)
        << out;
    ASSERT_EQ(run({"-scope", "1", "1", "get", javagw_agent("empty")}), 0) << out << log();
    EXPECT_EQ(out.find("linked"), std::string::npos) << out;
    // A class the gateway does not know is passed over; naming it brings a reload of the
    // class metadata, after which the known classes still answer.
    ASSERT_EQ(run({"set", javagw_agent("empty"), "supportedClasses={\"pkg.Spot\"}"}), 0) << out;
    ASSERT_EQ(run({"-scope", "1", "1", "get", javagw_agent("empty")}), 0) << out << log();
    EXPECT_EQ(out.find("linked"), std::string::npos) << out;
    ASSERT_EQ(run({"-scope", "1", "1", "get", javagw_agent("j1")}), 0) << out << log();
    EXPECT_EQ(count(out, "widget-label = "), 2u) << out;
    EXPECT_NE(log().find("ClassInfo::refresh reloading"), std::string::npos);
}

TEST_F(JavagwRemoteGet, AScopedGetFromTheRootReachesTheObjectsInsideTheAgents) {
    configured("j1", agent_port);
    configured("j2", agent_port);
    ASSERT_EQ(run({"-scope", "3", "0", "get", root}), 0) << out << log();
    // The root, two agent objects, and in each agent two widgets and the gauge.
    const std::string j2 =
        "instance: 1.3.6.1.4.1.32473.2.2.2.10.7.4=\"TORQ\"/agentContainerId=\"j2\"";
    EXPECT_EQ(count(out, "instance: "), 1u + 2u + 2u * 3u) << out;
    EXPECT_EQ(count(out, j2), 4u) << out;
    EXPECT_EQ(count(out, "/widgetId=\"id="), 4u) << out;
    EXPECT_EQ(count(out, "/gaugeId=\"null\""), 2u) << out;
    EXPECT_EQ(count(out, "widget-label = "), 4u) << out;
    // Only the level of the objects inside the agents.
    ASSERT_EQ(run({"-scope", "1", "2", "get", root, "widget-count"}), 0) << out << log();
    EXPECT_EQ(count(out, "widgetId"), 4u) << out;
    EXPECT_EQ(out.find("supportedClasses"), std::string::npos) << out;
}

TEST_F(JavagwRemoteGet, AnAgentThatIsDownOrDroppedItsConnection) {
    configured("j1", agent_port);
    ASSERT_EQ(run({"get", widget("j1", "id=1"), "widget-count"}), 0) << out << log();
    // A dropped connection is made again by the next call.
    ASSERT_TRUE(tell("drop", "dropped"));
    ASSERT_EQ(run({"get", widget("j1", "id=1"), "widget-count"}), 0) << out << log();
    EXPECT_NE(out.find("widget-count"), std::string::npos) << out;
    // With the agent down the answer carries the connection error.
    ASSERT_TRUE(tell("down", "down"));
    EXPECT_EQ(run({"get", widget("j1", "id=1"), "widget-count"}), 1) << out;
    EXPECT_EQ(out.find("ERROR 24"), 0u) << out;
    EXPECT_NE(out.find("Agent"), std::string::npos) << out;
    ASSERT_TRUE(tell("up", "up"));
    ASSERT_EQ(run({"get", widget("j1", "id=2"), "widget-count"}), 0) << out << log();
}

} // namespace
