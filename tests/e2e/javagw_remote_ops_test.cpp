// The Java gateway's set and create on objects inside the Java test agent, through the emulator
// and qx_misctl as a manager would run them: the replies echo what was sent, add and remove
// change the values the object has, refusals carry their own error types, and a scoped set
// reaches each object of the filtered class only. What the agent holds is checked in the agent.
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
const std::string widget_class =
    "item:equality:{objectClass, [0]:{1 3 6 1 4 1 32473 2 2 2 134 3 1}}";
const std::string gauge_class =
    "item:equality:{objectClass, [0]:{1 3 6 1 4 1 32473 2 2 2 134 3 2}}";

std::string widget(const std::string& key) {
    return javagw_agent("j1") + "/widgetId=\"" + key + "\"";
}

class JavagwRemoteOps : public e2e::JavagwAgentTest {
protected:
    void SetUp() override {
        std::map<std::string, std::string> env;
        if (!rules.empty()) {
            std::ofstream(dir.file("access_rules")) << rules;
            env["QX_ACCESS_RULES"] = dir.file("access_rules");
        }
        start({}, env);
        if (HasFatalFailure())
            return;
        ASSERT_EQ(run({"create", javagw_agent("j1"), "torqAgent", e2e::test_agent_addr(agent_port),
                       "supportedClasses={\"old\"}"}),
                  0)
            << out;
        ASSERT_EQ(run({"action", javagw_agent("j1"), javagw_configure, "NULL"}), 0)
            << out << read_text(dir.file("javagw.err"));
    }
    // The JMX names of every object the agent holds.
    std::string names() {
        std::string got;
        if (!java_agent.tell("names", "names ", &got))
            return "(no answer)";
        return got;
    }
    std::size_t count(const std::string& text) const {
        std::size_t n = 0;
        for (std::size_t at = out.find(text); at != std::string::npos;
             at = out.find(text, at + text.size()))
            ++n;
        return n;
    }

    // The gateway's access rules; none (everything permitted) unless a test sets them.
    std::string rules;
};

TEST_F(JavagwRemoteOps, CreatesAnObjectInTheAgentAndSetsIt) {
    ASSERT_EQ(run({"create", widget("id=3"), "widget", "widget-count=4", "widget-label=\"third\"",
                   "widget-tags={\"x\", \"y\"}"}),
              0)
        << out << read_text(dir.file("javagw.err"));
    // The reply echoes the request's attributes, converted to text and back.
    EXPECT_NE(out.find("widget-count"), std::string::npos) << out;
    EXPECT_NE(out.find("\"third\""), std::string::npos) << out;
    EXPECT_NE(out.find("\"y\""), std::string::npos) << out;
    EXPECT_NE(names().find("qxtest:pkg.Widget.id=3"), std::string::npos);

    ASSERT_EQ(run({"set", widget("id=3"), "widget-count=11", "widget-label=\"renamed\"",
                   "widget-serial=9000000000"}),
              0)
        << out << read_text(dir.file("javagw.err"));
    // Answered as the object's own class, whatever class the request named.
    EXPECT_NE(out.find("class: \"QX TORQ pkg\":widget"), std::string::npos) << out;
    EXPECT_NE(out.find("11"), std::string::npos) << out;
    EXPECT_NE(out.find("\"renamed\""), std::string::npos) << out;
    // A long keeps its 64 bits on the way to the agent and back.
    EXPECT_NE(out.find("9000000000"), std::string::npos) << out;

    // An empty text is a value too, and its reply says so.
    ASSERT_EQ(run({"set", widget("id=3"), "widget-label=\"\""}), 0) << out;
    EXPECT_NE(out.find("widget-label = \"\""), std::string::npos) << out;

    // The same name again is a duplicate the agent refuses.
    EXPECT_EQ(run({"create", widget("id=3"), "widget", "widget-count=1"}), 1) << out;
    EXPECT_EQ(out.find("ERROR 25"), 0u) << out;
    // A value the agent refuses (a negative count) is its own failure, and creates nothing.
    EXPECT_EQ(run({"create", widget("id=4"), "widget", "widget-count=-1"}), 1) << out;
    EXPECT_EQ(out.find("ERROR"), 0u) << out;
    EXPECT_EQ(names().find("id=4"), std::string::npos);
}

TEST_F(JavagwRemoteOps, AddAndRemoveChangeTheValuesTheObjectHas) {
    ASSERT_EQ(run({"set", widget("id=1"), "widget-tags={\"a\", \"b\"}"}), 0) << out;
    // Added values join those the object has; one it has already is not added twice.
    ASSERT_EQ(run({"set", widget("id=1"), "widget-tags+={\"c\", \"a\"}"}), 0)
        << out << read_text(dir.file("javagw.err"));
    EXPECT_NE(out.find("\"a\""), std::string::npos) << out;
    EXPECT_NE(out.find("\"b\""), std::string::npos) << out;
    EXPECT_NE(out.find("\"c\""), std::string::npos) << out;
    EXPECT_EQ(count("\"a\""), 1u) << out;
    ASSERT_EQ(run({"set", widget("id=1"), "widget-tags-={\"a\"}"}), 0) << out;
    EXPECT_EQ(out.find("\"a\""), std::string::npos) << out;
    EXPECT_NE(out.find("\"b\""), std::string::npos) << out;
    EXPECT_NE(out.find("\"c\""), std::string::npos) << out;
    // Numbers are compared as numbers.
    ASSERT_EQ(run({"set", widget("id=1"), "widget-levels={1, 2, 3}"}), 0) << out;
    ASSERT_EQ(run({"set", widget("id=1"), "widget-levels-={2}"}), 0) << out;
    EXPECT_NE(out.find("1, 3"), std::string::npos) << out;

    // The modifications of one request apply in order, each to the result of the one before.
    const struct {
        std::vector<std::string> mods;
        const char* value;
    } in_order[] = {
        {{"widget-tags={\"x\", \"y\"}", "widget-tags+={\"z\"}", "widget-tags-={\"x\"}"},
         "{ \"y\", \"z\" }"},
        {{"widget-tags-={\"y\"}", "widget-tags+={\"y\"}"}, "{ \"z\", \"y\" }"},
        {{"widget-tags={\"a\"}", "widget-tags+={\"b\"}", "widget-levels={4}"}, "{ \"a\", \"b\" }"},
    };
    for (const auto& c : in_order) {
        std::vector<std::string> args{"set", widget("id=1")};
        args.insert(args.end(), c.mods.begin(), c.mods.end());
        ASSERT_EQ(run(args), 0) << out;
        ASSERT_EQ(run({"get", widget("id=1"), "widget-tags"}), 0) << out;
        EXPECT_NE(out.find(c.value), std::string::npos) << c.mods[0] << "\n" << out;
    }
}

TEST_F(JavagwRemoteOps, ModificationsTheAgentCannotCarryAreRefused) {
    const struct {
        std::vector<std::string> args;
        const char* error;
    } cases[] = {
        // Add on a single value, and set-to-default, which a Java agent has no value for.
        {{"set", widget("id=1"), "widget-count+=3"}, "ERROR 22"},
        {{"set", widget("id=1"), "widget-label:default"}, "ERROR 22"},
        // An attribute of another class is not the widget's.
        {{"set", widget("id=1"), "gauge-unit=\"m\""}, "ERROR 19"},
        {{"create", widget("id=5"), "widget", "gauge-unit=\"m\""}, "ERROR 19"},
        // A create names its attributes.
        {{"create", widget("id=6"), "widget"}, "ERROR 21"},
        // A key without '=' names no Java object.
        {{"set", widget("plain"), "widget-count=1"}, "ERROR 33"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(run(c.args), 1) << c.args[2] << ": " << out;
        EXPECT_EQ(out.find(c.error), 0u) << c.args[2] << ": " << out;
    }
    // Nothing was changed or made.
    const std::string held = names();
    EXPECT_EQ(held.find("id=5"), std::string::npos) << held;
    EXPECT_EQ(held.find("id=6"), std::string::npos) << held;
}

TEST_F(JavagwRemoteOps, NamesThatReachNoObjectOfTheirClassActOnNothing) {
    ASSERT_EQ(run({"create", widget("id=8"), "widget", "widget-count=8"}), 0) << out;
    const std::string gauge = javagw_agent("j1") + "/gaugeId=\"null\"";
    const struct {
        std::vector<std::string> args;
        const char* error;
    } cases[] = {
        // Below an object inside the agent there is nothing, whatever the last component.
        {{"delete", gauge + "/widgetId=\"id=8\""}, "ERROR 15"},
        {{"get", widget("id=1") + "/widgetId=\"id=8\""}, "ERROR 15"},
        {{"set", gauge + "/widgetId=\"id=8\"", "widget-count=1"}, "ERROR 15"},
        {{"create", gauge + "/widgetId=\"id=9\"", "widget", "widget-count=1"}, "ERROR 15"},
        // No root or agent lies inside an agent.
        {{"get", javagw_agent("j1") + "/agentContainerId=\"j1\""}, "ERROR 15"},
        {{"get", javagw_agent("j1") + "/1.3.6.1.4.1.32473.2.2.2.10.7.4=\"TORQ\""}, "ERROR 15"},
        // A class whose naming attribute is not the name's does not fit it.
        {{"create", widget("id=9"), "gauge", "gauge-unit=\"m\""}, "ERROR 33"},
        {{"-class", "gauge", "delete", widget("id=8")}, "ERROR 33"},
        {{"-class", "widget", "get", gauge}, "ERROR 33"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(run(c.args), 1) << c.args[1] << ": " << out;
        EXPECT_EQ(out.find(c.error), 0u) << c.args[1] << ": " << out;
    }
    // The agent still holds id=8, and the refused creates made nothing.
    const std::string held = names();
    EXPECT_NE(held.find("qxtest:pkg.Widget.id=8"), std::string::npos) << held;
    EXPECT_EQ(held.find("qxtest:pkg.Widget.id=9"), std::string::npos) << held;
    EXPECT_EQ(held.find("pkg.Gauge.id=9"), std::string::npos) << held;
    // With the name's own class the same requests reach their objects.
    ASSERT_EQ(run({"-class", "widget", "delete", widget("id=8")}), 0) << out;
    EXPECT_EQ(names().find("id=8"), std::string::npos);
    ASSERT_EQ(run({"-class", "gauge", "get", gauge, "gauge-unit"}), 0) << out;
}

TEST_F(JavagwRemoteOps, ErrorsAreOfTheirTypeAndNameWhatTheyAreAbout) {
    const std::string both = "and:{" + widget_class + ", " + gauge_class + "}";
    const struct {
        std::vector<std::string> args;
        std::vector<const char*> said; // in the output, in this order
    } cases[] = {
        // A scoped delete or action whose filter is not object-class equalities: this agent's
        // invalidFilter with the filter, then the series' end.
        {{"-scope", "1", "1", "-filter", both, "delete", javagw_agent("j1")},
         {"ERROR 18 linked", "param0: [9]", "DELETE_RES 12"}},
        {{"-scope", "1", "1", "-filter", "item:present:widget-count", "action", javagw_agent("j1"),
          "widget-add", "1"},
         {"ERROR 18 linked", "param0: [8][4]", "ACTION_RES 10"}},
        // A value that is not of its Java type, or out of its range, with the attribute and
        // value.
        {{"set", widget("id=1"), "widget-count=\"abc\""}, {"ERROR 20", "widget-count", "abc"}},
        {{"set", widget("id=1"), "widget-label=\"x\"", "widget-levels={1, 99999999999}"},
         {"ERROR 20", "widget-levels", "99999999999"}},
        {{"set", javagw_agent("j1") + "/gaugeId=\"null\"", "gauge-limit=40000"},
         {"ERROR 20", "gauge-limit", "40000"}},
        {{"create", widget("id=5"), "widget", "widget-label=\"new\"", "widget-count=\"many\""},
         {"ERROR 20", "widget-count", "many"}},
        // A read-only attribute, named.
        {{"set", widget("id=1"), "widget-size=3"}, {"ERROR 19", "widget-size"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(run(c.args), 1) << c.args.back() << ": " << out;
        std::size_t at = 0;
        for (const char* text : c.said) {
            at = out.find(text, at);
            EXPECT_NE(at, std::string::npos) << text << " in\n" << out;
            if (at == std::string::npos)
                break;
        }
        EXPECT_EQ(out.find("CLASSPATH"), std::string::npos) << out;
    }
    // Nothing was deleted, made or changed.
    const std::string held = names();
    for (const char* name :
         {"qxtest:pkg.Widget.id=1", "qxtest:pkg.Widget.id=2", "qxtest:type=pkg.Gauge"})
        EXPECT_NE(held.find(name), std::string::npos) << held;
    EXPECT_EQ(held.find("qxtest:pkg.Widget.id=5"), std::string::npos) << held;
    ASSERT_EQ(run({"get", widget("id=1"), "widget-count", "widget-label"}), 0) << out;
    EXPECT_NE(out.find("widget-count = 5"), std::string::npos) << out;
    EXPECT_NE(out.find("widget-label = \"first\""), std::string::npos) << out;

    // A delete's and an action's replies carry the object's own class, whatever the request's.
    ASSERT_EQ(run({"action", widget("id=2"), "widget-add", "1"}), 0) << out;
    EXPECT_NE(out.find("class: \"QX TORQ pkg\":widget"), std::string::npos) << out;
    ASSERT_EQ(run({"delete", widget("id=2")}), 0) << out;
    EXPECT_NE(out.find("class: \"QX TORQ pkg\":widget"), std::string::npos) << out;
}

TEST_F(JavagwRemoteOps, AScopedSetReachesEachObjectOfTheFilteredClass) {
    // From the root through the agents' objects: the two widgets of the agent's domain, each
    // named in its own linked reply; the gauge is not of the class.
    ASSERT_EQ(
        run({"-scope", "1", "2", "-filter", widget_class, "set", root, "widget-label=\"all\""}), 0)
        << out << read_text(dir.file("javagw.err"));
    EXPECT_EQ(count("\"all\""), 2u) << out;
    EXPECT_NE(out.find("id=1"), std::string::npos) << out;
    EXPECT_NE(out.find("id=2"), std::string::npos) << out;
    EXPECT_EQ(out.find("gauge"), std::string::npos) << out;
    // The gauge's own attribute by the gauge's own Java names.
    ASSERT_EQ(run({"-scope", "1", "2", "-filter", gauge_class, "set", root, "gauge-unit=\"kg\""}),
              0)
        << out << read_text(dir.file("javagw.err"));
    EXPECT_EQ(count("\"kg\""), 1u) << out;
    // An attribute no selected class has is refused.
    EXPECT_EQ(run({"-scope", "1", "2", "-filter", gauge_class, "set", root, "widget-label=\"no\""}),
              1)
        << out;
    EXPECT_NE(out.find("ERROR 19"), std::string::npos) << out;
}

TEST_F(JavagwRemoteOps, AnObjectTheAgentRefusesGetsItsOwnErrorBesideTheOthersReplies) {
    ASSERT_TRUE(tell("refuse qxtest:pkg.Widget.id=2", "refusing"));
    EXPECT_EQ(
        run({"-scope", "1", "2", "-filter", widget_class, "set", root, "widget-label=\"some\""}), 1)
        << out;
    // The first widget was set and says so; the refused one answers with the agent's code.
    EXPECT_EQ(count("\"some\""), 1u) << out;
    EXPECT_NE(out.find("SET_RES 9 linked"), std::string::npos) << out;
    EXPECT_NE(out.find("ERROR 16 accessDenied linked"), std::string::npos) << out;
    ASSERT_TRUE(tell("refuse off", "accepting"));
    ASSERT_EQ(run({"get", widget("id=1"), "widget-label"}), 0) << out;
    EXPECT_NE(out.find("\"some\""), std::string::npos) << out;
    ASSERT_EQ(run({"get", widget("id=2"), "widget-label"}), 0) << out;
    EXPECT_NE(out.find("\"second\""), std::string::npos) << out;
}

// One object's whole life in the agent, then a scoped delete from the root that removes the
// objects of one class only.
TEST_F(JavagwRemoteOps, AnObjectsLifeAndAScopedDeleteOfOneClass) {
    ASSERT_EQ(run({"create", widget("id=7"), "widget", "widget-count=2"}), 0)
        << out << read_text(dir.file("javagw.err"));
    ASSERT_EQ(run({"set", widget("id=7"), "widget-count=40"}), 0) << out;
    EXPECT_NE(out.find("widget-count = 40"), std::string::npos) << out;
    // The action's reply is the method's result converted back: 40 + 2.
    ASSERT_EQ(run({"action", widget("id=7"), "widget-add", "2"}), 0) << out;
    EXPECT_NE(out.find("42"), std::string::npos) << out;
    // An action the class does not define is the agent's refusal of the method.
    EXPECT_EQ(run({"action", widget("id=7"), "1.3.6.1.4.1.32473.2.2.2.134.9.99", "1"}), 1) << out;
    EXPECT_EQ(out.find("ERROR 24"), 0u) << out;
    EXPECT_NE(out.find("No Such Method Name"), std::string::npos) << out;
    ASSERT_EQ(run({"delete", widget("id=7")}), 0) << out;
    EXPECT_EQ(names().find("id=7"), std::string::npos);

    ASSERT_EQ(run({"-scope", "1", "2", "-filter", gauge_class, "delete", root}), 0)
        << out << read_text(dir.file("javagw.err"));
    const std::string held = names();
    EXPECT_EQ(held.find("pkg.Gauge"), std::string::npos) << held;
    EXPECT_NE(held.find("qxtest:pkg.Widget.id=1"), std::string::npos) << held;
    EXPECT_NE(held.find("qxtest:pkg.Widget.id=2"), std::string::npos) << held;
    // The agent objects themselves are not of the class: the agent is still registered.
    ASSERT_EQ(run({"get", javagw_agent("j1"), "supportedClasses"}), 0) << out;
}

// The second widget may not be changed by anyone, and the gauge not read.
class JavagwRemoteOpsGuarded : public JavagwRemoteOps {
protected:
    void SetUp() override {
        const std::string agent_text = "/2.9.3.2.7.4=127.0.0.1/1.3.6.1.4.1.32473.2.2.2.10.7.4=TORQ/"
                                       "1.3.6.1.4.1.32473.2.2.2.133.7.1=j1/";
        rules = "deny op=set instance=\"" + agent_text +
                "1.3.6.1.4.1.32473.2.2.2.134.7.1=id=2\"\n"
                "deny op=get instance=\"" +
                agent_text + "1.3.6.1.4.1.32473.2.2.2.134.7.21=\"\n";
        JavagwRemoteOps::SetUp();
    }
};

TEST_F(JavagwRemoteOpsGuarded, AScopedSetChecksEachJavaObjectItReaches) {
    ASSERT_EQ(
        run({"-scope", "1", "2", "-filter", widget_class, "set", root, "widget-label=\"guarded\""}),
        0)
        << out << read_text(dir.file("javagw.err"));
    EXPECT_EQ(count("\"guarded\""), 1u) << out;
    EXPECT_NE(out.find("id=1"), std::string::npos) << out;
    EXPECT_EQ(out.find("id=2"), std::string::npos) << out;
    // The refused object kept its label; the other one has the new one.
    ASSERT_EQ(run({"get", widget("id=2"), "widget-label"}), 0) << out;
    EXPECT_NE(out.find("\"second\""), std::string::npos) << out;
    ASSERT_EQ(run({"get", widget("id=1"), "widget-label"}), 0) << out;
    EXPECT_NE(out.find("\"guarded\""), std::string::npos) << out;
    // On its own the object is refused outright.
    EXPECT_EQ(run({"set", widget("id=2"), "widget-label=\"no\""}), 1) << out;
    EXPECT_EQ(out.find("ERROR 16"), 0u) << out;
}

TEST_F(JavagwRemoteOpsGuarded, AScopedGetPassesOverTheObjectsItMayNotRead) {
    ASSERT_EQ(run({"-scope", "1", "2", "get", root, "widget-count", "gauge-limit"}), 0)
        << out << read_text(dir.file("javagw.err"));
    EXPECT_EQ(count("widget-count"), 2u) << out;
    EXPECT_EQ(out.find("gauge"), std::string::npos) << out;
    EXPECT_EQ(run({"get", javagw_agent("j1") + "/gaugeId=\"null\"", "gauge-limit"}), 1) << out;
    EXPECT_EQ(out.find("ERROR 16"), 0u) << out;
}

} // namespace
