// Deletes and actions on the objects inside a real Java agent (the JVM-hosted test agent),
// through the emulator and the gateway with qx_misctl: the agent itself says which MBeans are
// left, and an action's result comes back converted into the reply.
#include "javagw_fixture.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

namespace {

using e2e::javagw_agent;
using e2e::javagw_configure;
using e2e::Process;
using e2e::read_text;

const std::string root = e2e::javagw_root;
// The classes of the test agent's package.
const char* const gauge_class = "[0]:{1 3 6 1 4 1 32473 2 2 2 134 3 2}";
const char* const widget_class = "[0]:{1 3 6 1 4 1 32473 2 2 2 134 3 1}";

std::string widget(const std::string& agent_name, int id) {
    return javagw_agent(agent_name) + "/widgetId=\"id=" + std::to_string(id) + "\"";
}

class JavagwDeleteAction : public e2e::JavagwAgentTest {
protected:
    void SetUp() override {
        if (!rules_text.empty())
            std::ofstream(rules) << rules_text;
        start({}, {{"QX_ACCESS_RULES", rules}});
        if (HasFatalFailure())
            return;
        ASSERT_EQ(run({"create", javagw_agent("j1"), "torqAgent", e2e::test_agent_addr(agent_port),
                       "supportedClasses={\"pkg.Widget\", \"pkg.Gauge\"}"}),
                  0)
            << out;
    }
    // Whether the test agent holds the MBean of JMX name `name`.
    bool present(const std::string& name) {
        std::string said;
        EXPECT_TRUE(java_agent.tell("exists " + name, " " + name, &said)) << name;
        return said.find("present " + name) != std::string::npos;
    }

    // Without a rules file everything is permitted.
    std::string rules = dir.file("access_rules");
    std::string rules_text;
};

TEST_F(JavagwDeleteAction, AnActionCallsItsMethodAndAnswersWithTheConvertedResult) {
    // widget-add adds to the count (5 for id=1) and answers the new count.
    ASSERT_EQ(run({"action", widget("j1", 1), "widget-add", "3"}), 0) << out << log();
    EXPECT_NE(out.find("actionType: \"QX TORQ pkg\":widget-add"), std::string::npos) << out;
    EXPECT_NE(out.find("actionReply: 8\n"), std::string::npos) << out;
    ASSERT_EQ(run({"action", widget("j1", 1), "widget-add", "-10"}), 0) << out;
    EXPECT_NE(out.find("actionReply: -2\n"), std::string::npos) << out;
    // The other widget keeps its own count.
    ASSERT_EQ(run({"action", widget("j1", 2), "widget-add", "0"}), 0) << out;
    EXPECT_NE(out.find("actionReply: 7\n"), std::string::npos) << out;
}

TEST_F(JavagwDeleteAction, AnActionTheClassDoesNotDefineIsAnErrorOfTheAgent) {
    // The agent object's configure action is no action of a widget: the agent finds no method.
    EXPECT_EQ(run({"action", widget("j1", 1), javagw_configure, "NULL"}), 1) << out;
    EXPECT_EQ(out.find("ERROR 24"), 0u) << out;
    EXPECT_NE(out.find("No Such Method Name: check GDMO action name"), std::string::npos) << out;
    // An object the agent does not hold.
    EXPECT_EQ(run({"action", widget("j1", 42), "widget-add", "1"}), 1) << out;
    EXPECT_EQ(out.find("ERROR 15"), 0u) << out;
}

TEST_F(JavagwDeleteAction, ADeleteRemovesTheMBeanFromTheAgent) {
    ASSERT_TRUE(present("qxtest:pkg.Widget.id=2"));
    ASSERT_EQ(run({"delete", widget("j1", 2)}), 0) << out << log();
    EXPECT_FALSE(present("qxtest:pkg.Widget.id=2"));
    EXPECT_TRUE(present("qxtest:pkg.Widget.id=1"));
    // A second delete finds nothing to delete.
    EXPECT_EQ(run({"delete", widget("j1", 2)}), 1) << out;
    EXPECT_EQ(out.find("ERROR 15"), 0u) << out;
}

TEST_F(JavagwDeleteAction, AScopedDeleteFilteredOnAClassRemovesOnlyThatClassesObjects) {
    ASSERT_EQ(run({"-scope", "1", "1", "-filter",
                   std::string("item:equality:{objectClass, ") + gauge_class + "}", "delete",
                   javagw_agent("j1")}),
              0)
        << out << log();
    // One reply for the one gauge, named as the single object of its class.
    EXPECT_NE(out.find("DELETE_RES 12 linked\n  class: \"QX TORQ pkg\":gauge\n"), std::string::npos)
        << out;
    EXPECT_NE(out.find("/gaugeId=\"null\"\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("widgetId"), std::string::npos) << out;
    EXPECT_FALSE(present("qxtest:type=pkg.Gauge"));
    EXPECT_TRUE(present("qxtest:pkg.Widget.id=1"));
    EXPECT_TRUE(present("qxtest:pkg.Widget.id=2"));
    // Objects of another domain are not the agent's.
    EXPECT_TRUE(present("other:pkg.Widget.id=9"));

    ASSERT_EQ(run({"-scope", "1", "1", "-filter",
                   std::string("item:equality:{objectClass, ") + widget_class + "}", "delete",
                   javagw_agent("j1")}),
              0)
        << out;
    EXPECT_FALSE(present("qxtest:pkg.Widget.id=1"));
    EXPECT_FALSE(present("qxtest:pkg.Widget.id=2"));
    EXPECT_TRUE(present("other:pkg.Widget.id=9"));
}

TEST_F(JavagwDeleteAction, AScopedDeleteThatSelectsNoClassOfAnAgentDeletesNothingThereAndGoesOn) {
    // A second agent on the same connector with only gauges among its classes.
    ASSERT_EQ(run({"create", javagw_agent("j2"), "torqAgent", e2e::test_agent_addr(agent_port),
                   "supportedClasses={\"pkg.Gauge\"}"}),
              0)
        << out;
    const std::string widgets = std::string("item:equality:{objectClass, ") + widget_class + "}";
    ASSERT_EQ(run({"-scope", "1", "1", "-filter", widgets, "delete", javagw_agent("j2")}), 0)
        << out;
    EXPECT_EQ(out, "DELETE_RES 12\n") << out; // the end of the series only
    EXPECT_TRUE(present("qxtest:pkg.Widget.id=1"));
    // From the root the walk reaches both agents: j2 selects nothing, j1 its widgets.
    ASSERT_EQ(run({"-scope", "1", "2", "-filter", widgets, "delete", root}), 0) << out << log();
    EXPECT_NE(out.find("agentContainerId=\"j1\"/widgetId=\"id=1\""), std::string::npos) << out;
    EXPECT_NE(out.find("agentContainerId=\"j1\"/widgetId=\"id=2\""), std::string::npos) << out;
    EXPECT_FALSE(present("qxtest:pkg.Widget.id=1"));
    EXPECT_FALSE(present("qxtest:pkg.Widget.id=2"));
    EXPECT_TRUE(present("qxtest:type=pkg.Gauge"));
}

TEST_F(JavagwDeleteAction, AScopedDeleteAnObjectOfWhichIsRefusedDeletesTheOthersAndEnds) {
    ASSERT_TRUE(
        java_agent.tell("refuse qxtest:pkg.Widget.id=1", "refusing qxtest:pkg.Widget.id=1"));
    EXPECT_EQ(run({"-scope", "1", "1", "-filter",
                   std::string("item:equality:{objectClass, ") + widget_class + "}", "delete",
                   javagw_agent("j1")}),
              1)
        << out << log();
    // One error reply for the operation, then the end of the series: the request ends.
    EXPECT_EQ(out.find("ERROR 16"), 0u) << out;
    EXPECT_NE(out.find("\nDELETE_RES 12\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("DELETE_RES 12 linked"), std::string::npos) << out;
    EXPECT_TRUE(present("qxtest:pkg.Widget.id=1"));
    EXPECT_FALSE(present("qxtest:pkg.Widget.id=2"));
    // The gateway goes on serving the object once the agent accepts it again.
    ASSERT_TRUE(java_agent.tell("refuse off", "accepting"));
    ASSERT_EQ(run({"action", widget("j1", 1), "widget-add", "0"}), 0) << out;
    EXPECT_NE(out.find("actionReply: 5\n"), std::string::npos) << out;
}

TEST_F(JavagwDeleteAction, AScopedActionAnswersEachObjectOfTheClassesThatHaveIt) {
    // No filter: both classes are selected, but only widgets have widget-add.
    ASSERT_EQ(run({"-scope", "1", "1", "action", javagw_agent("j1"), "widget-add", "1"}), 0)
        << out << log();
    EXPECT_NE(out.find("/widgetId=\"id=1\"\n  actionType: \"QX TORQ pkg\":widget-add\n"
                       "  actionReply: 6\n"),
              std::string::npos)
        << out; // 5 + 1
    EXPECT_NE(out.find("/widgetId=\"id=2\"\n  actionType: \"QX TORQ pkg\":widget-add\n"
                       "  actionReply: 8\n"),
              std::string::npos)
        << out; // 7 + 1
    EXPECT_EQ(out.find("gauge"), std::string::npos) << out;
    // A filter of anything but object classes is refused.
    EXPECT_NE(run({"-scope", "1", "1", "-filter", "item:present:widgetId", "action",
                   javagw_agent("j1"), "widget-add", "1"}),
              0)
        << out;
}

// The rules let nobody delete or act on the widget id=2 of the agent j1: a scoped request can
// be denied for some of its objects, so each object inside the agent is checked.
class JavagwDeleteActionGuarded : public JavagwDeleteAction {
protected:
    JavagwDeleteActionGuarded() {
        rules_text = "deny op=delete,action instance=\"/2.9.3.2.7.4=127.0.0.1"
                     "/1.3.6.1.4.1.32473.2.2.2.10.7.4=TORQ/1.3.6.1.4.1.32473.2.2.2.133.7.1=j1"
                     "/1.3.6.1.4.1.32473.2.2.2.134.7.1=id=2\"\n";
    }
};

TEST_F(JavagwDeleteActionGuarded, ScopedOperationsPassOverTheObjectsTheyMayNotReach) {
    ASSERT_EQ(run({"-scope", "1", "1", "action", javagw_agent("j1"), "widget-add", "1"}), 0)
        << out << log();
    EXPECT_NE(out.find("/widgetId=\"id=1\"\n  actionType: \"QX TORQ pkg\":widget-add\n"
                       "  actionReply: 6\n"),
              std::string::npos)
        << out;
    EXPECT_EQ(out.find("id=2"), std::string::npos) << out;
    // Not called: its count is still 7.
    ASSERT_EQ(run({"-scope", "1", "1", "-filter",
                   std::string("item:equality:{objectClass, ") + widget_class + "}", "delete",
                   javagw_agent("j1")}),
              0)
        << out;
    EXPECT_NE(out.find("/widgetId=\"id=1\"\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("id=2"), std::string::npos) << out;
    EXPECT_FALSE(present("qxtest:pkg.Widget.id=1"));
    EXPECT_TRUE(present("qxtest:pkg.Widget.id=2"));
    // Named alone, the object is refused outright.
    EXPECT_EQ(run({"delete", widget("j1", 2)}), 1) << out;
    EXPECT_EQ(out.find("ERROR 16"), 0u) << out;
    EXPECT_TRUE(present("qxtest:pkg.Widget.id=2"));
    EXPECT_EQ(run({"action", widget("j1", 2), "widget-add", "0"}), 1) << out;
    EXPECT_EQ(out.find("ERROR 16"), 0u) << out;
}

} // namespace
