// The gateway in front of a Java agent that takes its calls and never answers them (the test
// agent's "stall"): the rest of the gateway serves on, the waiting call ends within the call
// time-out of the configuration, and a cancel-get of such a get is answered at once.
#include "javagw_fixture.h"

#include "mis/mis_client.h"
#include "vqa/dn_text.h"
#include "vqa/wire.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace {

using e2e::javagw_agent;
using e2e::javagw_configure;
using e2e::Process;
using Clock = std::chrono::steady_clock;

// Long enough that a request held behind the hung call would be seen waiting (the answers
// beside it are expected within half of it), short enough for the test.
constexpr int call_timeout_s = 6;

const char* const agent_naming = "1.3.6.1.4.1.32473.2.2.2.133.7.1";
const char* const widget_naming = "1.3.6.1.4.1.32473.2.2.2.134.7.1";

double seconds_since(Clock::time_point t0) {
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

class JavagwHungAgent : public e2e::JavagwAgentTest {
protected:
    void SetUp() override {
        start({}, {}, "QX_TORQ_CALL_TIMEOUT=" + std::to_string(call_timeout_s) + "\n");
        if (HasFatalFailure())
            return;
        ASSERT_EQ(run({"create", javagw_agent("j1"), "torqAgent", e2e::test_agent_addr(agent_port),
                       "supportedClasses={\"old\"}"}),
                  0)
            << out;
        ASSERT_EQ(run({"action", javagw_agent("j1"), javagw_configure, "NULL"}), 0) << out;
        std::string error;
        ASSERT_TRUE(
            client.connect("127.0.0.1", mis.port(), error) &&
            client.login("javagw_hung_agent_tests", e2e::test_user, e2e::test_password, error))
            << error;
        for (const char* label : {"1.3.6.1.4.1.32473.2.2.2.10.7.4", agent_naming, widget_naming})
            dn_add_label(label, Oid(label));
    }

    std::string widget(const std::string& key) const {
        return javagw_agent("j1") + "/widgetId=\"" + key + "\"";
    }

    // A get of the widget `key` through the in-process manager (scoped one level below the
    // agent object when `scoped`); its invoke id.
    std::int32_t send_get(const std::string& key, bool scoped = false) {
        MessagePtr m(Message::new_message(GET_REQ));
        const std::int32_t id = client.next_invoke_id();
        m->set_invoke_id(id);
        std::string name = std::string(e2e::javagw_root) + "/" + agent_naming + "=\"j1\"";
        if (!scoped)
            name += std::string("/") + widget_naming + "=\"" + key + "\"";
        m->set_oi(fdn2oi(name));
        Asn1Value any;
        any.encode_oid(TAG_CONT(0), Oid("2.9.3.4.3.42"));
        m->set_oc(any);
        if (scoped) {
            m->set_form(FORM_SCOPED);
            m->set_scope(MessScope(1, 1));
        }
        address(*m);
        EXPECT_TRUE(client.send(*m));
        return id;
    }
    void send_cancel(std::int32_t id) {
        MessagePtr m(Message::new_message(CANCEL_GET_REQ));
        m->set_invoke_id(id);
        address(*m);
        EXPECT_TRUE(client.send(*m));
    }
    void address(Message& m) {
        m.set_source(client.login_response().client_address);
        m.set_destination(client.login_response().mis_address);
    }
    // The next reply to anything but events, within `timeout_ms`; null when none came.
    MessagePtr next_reply(int timeout_ms) {
        std::string error;
        for (;;) {
            qxwire::Pdu pdu;
            if (!client.next_pdu(pdu, error, timeout_ms))
                return nullptr;
            if (pdu.is_message() && pdu.message->type() != EVENT_REP)
                return std::move(pdu.message);
        }
    }

    mis::MisClient client;
};

TEST_F(JavagwHungAgent, ServesOnWhileACallHangsAndEndsTheCallWithinItsTimeOut) {
    ASSERT_TRUE(tell("stall on", "stalling"));
    const auto sent = Clock::now();
    Process waiting = mis.start_misctl({"get", widget("id=1"), "widget-count"});
    ASSERT_TRUE(java_agent.wait_for("stalled"));

    // The gateway answers beside the hung call: a get of the root, and the delete of the very
    // agent whose worker is inside the call.
    auto t0 = Clock::now();
    ASSERT_EQ(run({"get", e2e::javagw_root, "objectClass"}), 0) << out;
    EXPECT_LT(seconds_since(t0), 3.0) << "the root's get waited";
    t0 = Clock::now();
    ASSERT_EQ(run({"delete", javagw_agent("j1")}), 0) << out;
    EXPECT_NE(out.find("DELETE_RES"), std::string::npos) << out;
    EXPECT_LT(seconds_since(t0), 3.0) << "the agent's delete waited for its worker";

    // The hung get ends as a lost connection once its time is up, not before.
    std::string answer;
    EXPECT_EQ(waiting.finish(&answer, 30000), 1) << answer;
    const double waited = seconds_since(sent);
    EXPECT_EQ(answer.find("ERROR 24"), 0u) << answer;
    EXPECT_NE(answer.find("Lost Connection to Agent"), std::string::npos) << answer;
    EXPECT_GE(waited, call_timeout_s - 1.0);
    EXPECT_LT(waited, call_timeout_s + 5.0);

    // The gateway serves on, and reaches the agent again once it answers.
    ASSERT_TRUE(tell("stall off", "serving"));
    ASSERT_EQ(run({"create", javagw_agent("j1"), "torqAgent", e2e::test_agent_addr(agent_port),
                   "supportedClasses={\"pkg.Widget\"}"}),
              0)
        << out;
    ASSERT_EQ(run({"get", widget("id=1"), "widget-count"}), 0) << out << log();
    EXPECT_NE(out.find("widget-count = 5"), std::string::npos) << out;
}

TEST_F(JavagwHungAgent, ACancelGetOfAGetOnAWorkerAnswersBothAtOnce) {
    ASSERT_TRUE(tell("stall on", "stalling"));
    struct Case {
        bool scoped;
        MessType get_end; // the get's own last reply after the cancel
    } cases[] = {{false, 37}, {true, GET_RES}};
    for (const Case& c : cases) {
        const std::int32_t id = send_get("id=1", c.scoped);
        ASSERT_TRUE(java_agent.wait_for("stalled")) << c.scoped;
        const auto t0 = Clock::now();
        send_cancel(id);
        std::vector<MessType> got;
        while (got.size() < 2) {
            MessagePtr r = next_reply(10000);
            ASSERT_TRUE(r) << "scoped " << c.scoped << ": no reply after " << got.size();
            ASSERT_EQ(r->invoke_id(), id) << "a stray reply of type " << r->type();
            EXPECT_FALSE(r->linked()) << r->type();
            got.push_back(r->type());
        }
        EXPECT_LT(seconds_since(t0), 3.0) << "scoped " << c.scoped;
        EXPECT_EQ(got, (std::vector<MessType>{CANCEL_GET_RES, c.get_end})) << c.scoped;
    }
    // The cancelled gets' late completions are dropped: once the agent answers again, a get
    // on the same worker (which completes after them) is the next reply.
    ASSERT_TRUE(tell("stall off", "serving"));
    const std::int32_t id = send_get("id=2");
    MessagePtr r = next_reply(30000);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->invoke_id(), id) << "a stray reply of type " << r->type();
    EXPECT_EQ(r->type(), GET_RES);
    // A cancel-get of the ended get is answered with no such invoke id.
    send_cancel(id);
    r = next_reply(10000);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->type(), 36);
}

} // namespace
