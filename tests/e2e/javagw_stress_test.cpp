// Several managers at once sending scoped gets into two Java agents through the emulator and
// the gateway, cancelling every other one at once: every get and every cancel is answered, and
// afterwards the gateway still serves a scoped get in full, so no request was left pending.
#include "javagw_server.h"

#include "mis/cmis_request.h"
#include "mis/mis_client.h"
#include "vqa/dn_text.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

using e2e::javagw_configure;
using e2e::Process;
using e2e::read_text;

const std::string root = e2e::javagw_root;

// Brings up two agents, the emulator and the gateway for a test, with both agents registered under
// the gateway's root object. Members are built in declaration order, so dir exists before the
// emulator that uses it and goes away after the processes.
class JavagwStress : public ::testing::Test {
protected:
    void SetUp() override {
        // Both are launched before either is waited for, so the two JVMs start up side by side.
        // They get no control FIFO: its name is fixed, and the second mkfifo in the same directory
        // would fail. Their error files are agent0.err and agent1.err.
        for (int i = 0; i < 2; ++i)
            ASSERT_TRUE(agents[i].launch(dir, agent_ports[i], false, "agent" + std::to_string(i)));
        for (int i = 0; i < 2; ++i)
            ASSERT_TRUE(agents[i].ready());
        ASSERT_TRUE(mis.started());
        // The emulator has to be up first, since the gateway counts as ready only once a get sent
        // through the emulator is answered.
        ASSERT_TRUE(e2e::start_javagw(dir, mis, e2e::javagw_config(dir, port), {}, gateway))
            << read_text(dir.file("javagw.err"));
        for (int i = 0; i < 2; ++i) {
            const std::string agent = e2e::javagw_agent("s" + std::to_string(i));
            std::string out;
            // Creates the agent object s0 or s1 with the address of its agent; the action below is
            // sent to that object, so it cannot come earlier.
            ASSERT_EQ(
                mis.misctl({"create", agent, "torqAgent", e2e::test_agent_addr(agent_ports[i]),
                            "supportedClasses={\"old\"}"},
                           &out),
                0)
                << out;
            ASSERT_EQ(mis.misctl({"action", agent, javagw_configure, "NULL"}, &out), 0) << out;
        }
        // The root's name writes its second attribute as a dotted identifier, so the label is
        // added before fdn2oi parses that name.
        dn_add_label("1.3.6.1.4.1.32473.2.2.2.10.7.4", Oid("1.3.6.1.4.1.32473.2.2.2.10.7.4"));
        std::string error;
        root_oi = fdn2oi(root, &error);
        ASSERT_FALSE(root_oi.empty()) << error;
    }
    void TearDown() override {
        // SetUp may have failed before the gateway was started. When it did start, it is stopped
        // while the agents are still up, and its exit status has to be 0.
        if (gateway.running()) {
            // Generous: under the sanitizers the exit's leak check walks the JVM's memory.
            EXPECT_EQ(gateway.stop(120000), 0) << read_text(dir.file("javagw.err"));
        }
        for (auto& a : agents)
            a.stop();
    }
    // A scoped get of every object inside the agents.
    MessagePtr scoped_get(mis::MisClient& c) const {
        MessagePtr get(Message::new_message(GET_REQ));
        get->set_oi(root_oi);
        get->set_oc(mis::oc_value(mis::any_class_oid));
        get->set_form(FORM_SCOPED);
        get->set_scope(MessScope(1, 2));
        Asn1Value ids; // widget-count and gauge-limit
        ids.start_construct(TAG_SET);
        ids.add_component(mis::attribute_id_value(Oid("1.3.6.1.4.1.32473.2.2.2.134.7.2")));
        ids.add_component(mis::attribute_id_value(Oid("1.3.6.1.4.1.32473.2.2.2.134.7.23")));
        get->set_attr_ids(ids);
        // Both addresses come from the login answer, so the client must be logged in before this
        // is called.
        get->set_source(c.login_response().client_address);
        get->set_destination(c.login_response().mis_address);
        return get;
    }

    e2e::TempDir dir;
    std::uint16_t port = e2e::free_port();
    std::uint16_t agent_ports[2] = {e2e::free_port(), e2e::free_port()};
    e2e::Emulator mis{dir, "127.0.0.1"};
    Process gateway;
    e2e::TestAgent agents[2];
    Asn1Value root_oi;
};

TEST_F(JavagwStress, ScopedGetsAndCancelsFromSeveralManagersAreAllAnswered) {
    constexpr int managers = 6;
    constexpr int rounds = 40;
    // One slot for each thread, written by that thread alone and read after the joins, so no lock
    // is needed. An empty string means success.
    std::vector<std::string> failures(managers);
    std::vector<std::thread> threads;
    for (int m = 0; m < managers; ++m) {
        // m is captured by value because the loop goes on changing it; the objects captured by
        // reference outlive the threads, which are joined below.
        threads.emplace_back([&, m] {
            mis::MisClient c;
            std::string error;
            if (!c.connect("127.0.0.1", mis.port(), error) ||
                !c.login("stress", e2e::test_user, e2e::test_password, error)) {
                failures[m] = "login: " + error;
                return;
            }
            for (int r = 0; r < rounds; ++r) {
                MessagePtr get = scoped_get(c);
                const std::int32_t id = c.next_invoke_id();
                get->set_invoke_id(id);
                if (!c.send(*get)) {
                    failures[m] = "send";
                    return;
                }
                // Rounds 1, 3, 5 and so on cancel: 20 of the 40 for each manager, so 120 cancels
                // among 240 gets when all succeed.
                const bool cancel = r % 2 == 1;
                if (cancel) {
                    MessagePtr cg(Message::new_message(CANCEL_GET_REQ));
                    // The cancel carries the get's own invoke id, so one id check below lets the
                    // answers to both through.
                    cg->set_invoke_id(id);
                    cg->set_source(c.login_response().client_address);
                    cg->set_destination(c.login_response().mis_address);
                    if (!c.send(*cg)) {
                        failures[m] = "send cancel";
                        return;
                    }
                }
                // The get's last reply, and the cancel's answer (done, or nothing to cancel).
                bool get_ended = false, cancel_answered = !cancel;
                // A plain round needs one closing answer, a cancelling round two, in either order.
                // Leaving after the first would let a lost second answer go unnoticed.
                while (!get_ended || !cancel_answered) {
                    qxwire::Pdu pdu;
                    // The 60 seconds apply to each PDU, not to the whole round.
                    if (!c.next_pdu(pdu, error, 60000)) {
                        failures[m] = "round " + std::to_string(r) + ": no answer (" + error + ")";
                        return;
                    }
                    // Skips event replies, answers to other ids and the linked replies that carry
                    // single results; only an unlinked reply can close a request.
                    if (!pdu.is_message() || pdu.message->type() == EVENT_REP ||
                        pdu.message->invoke_id() != id || pdu.message->linked())
                        continue;
                    const MessType t = pdu.message->type();
                    // In a cancelling round these two types settle the cancel and any other
                    // unlinked reply ends the get. In a plain round whatever arrives here ends the
                    // get, so an error reply does too: this loop checks that answers come, not
                    // what they hold.
                    if (cancel && (t == CANCEL_GET_RES || t == 36))
                        cancel_answered = true;
                    else
                        get_ended = true;
                }
            }
        });
    }
    for (auto& t : threads)
        t.join();
    for (int m = 0; m < managers; ++m)
        EXPECT_EQ(failures[m], "") << "manager " << m;

    // Nothing is left waiting: a scoped get answers for the objects of both agents (two
    // widgets and the gauge each) and ends.
    mis::MisClient c;
    std::string error;
    ASSERT_TRUE(c.connect("127.0.0.1", mis.port(), error) &&
                c.login("stress", e2e::test_user, e2e::test_password, error))
        << error;
    MessagePtr get = scoped_get(c);
    std::vector<MessagePtr> replies;
    ASSERT_TRUE(c.request(*get, replies, error, 60000)) << error;
    std::size_t linked = 0;
    for (const auto& r : replies) {
        EXPECT_EQ(r->type(), GET_RES);
        // Unlinked replies have their type checked but are not counted, so the total is 2 agents
        // times 3 objects, 6.
        linked += r->linked() ? 1 : 0;
    }
    EXPECT_EQ(linked, 6u);
}

} // namespace
