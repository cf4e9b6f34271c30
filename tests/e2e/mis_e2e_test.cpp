// The MIS emulator with real processes on loopback: routing through the agent table, scoped
// gets, events and discriminators, login and features, bad frames, and the stop.
#include "harness.h"
#include "dbkit/dbkit.h"

#include "meta/meta_repository.h"
#include "mis/cmis_request.h"
#include "mis/mis_client.h"
#include "mis/mis_names.h"
#include "mis/value_text.h"
#include "vqa/dn_text.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <memory>
#include <gtest/gtest.h>

namespace {

using e2e::Adapter;
using e2e::Emulator;
using e2e::Process;
using e2e::TempDir;

// Runs the emulator, the test adapter and the command-line client as separate processes and checks
// what comes back over loopback, through exit statuses and printed text or through client sessions
// held in the test itself. Tests on this fixture share its pattern of one emulator in one
// temporary directory, started before the body and stopped after it. Tests that kill the emulator
// or need a particular time-out build their own instead. Event tests need a session that serves
// the reported object before it sends, which the helpers between the tests arrange.
class MisE2e : public ::testing::Test {
protected:
    // A fatal failure here makes GoogleTest skip the test body but still call TearDown, which is
    // why TearDown asks whether the process runs at all.
    void SetUp() override { ASSERT_TRUE(mis.started()) << "the emulator did not start"; }
    // Whatever a test did, the emulator must still be there and end cleanly on SIGTERM.
    void TearDown() override {
        // A test that stops the emulator itself has already checked the exit status; it is no
        // longer running here and is not stopped twice.
        if (mis.process().running()) {
            EXPECT_EQ(mis.stop(), 0) << "the emulator failed; see its standard error";
        }
    }
    // Declared before the emulator, which is built from it. Members are destroyed in reverse
    // order, so the emulator goes while its runtime directory still exists.
    TempDir dir;
    Emulator mis{dir};
};

const char *const node1 = "topoNodeDBId=NULL/topoNodeId=1";

TEST_F(MisE2e, GetsAnAttributeOfAnAdapterObjectThroughTheAgentTable) {
    Adapter adapter(dir, mis);
    ASSERT_TRUE(adapter.started());
    std::string out;
    // The result is the tool's exit status: 0 for an answered request here, 1 below for an error
    // reply, and 3 in a later test for a refused login.
    EXPECT_EQ(mis.misctl({"get", node1, "\"QX Topology\":topoNodeName"}, &out), 0) << out;
    EXPECT_NE(out.find("GET_RES 8"), std::string::npos) << out;
    EXPECT_NE(out.find("\"node-1\""), std::string::npos) << out;

    // An object the adapter lacks: its error reply comes back, and the status says so.
    EXPECT_EQ(mis.misctl({"get", "topoNodeDBId=NULL/topoNodeId=9"}, &out), 1) << out;
    EXPECT_NE(out.find("ERROR 15"), std::string::npos) << out;

    // The adapter gone: a processing failure, and the emulator goes on.
    EXPECT_EQ(adapter.stop(), 0);
    EXPECT_EQ(mis.misctl({"get", node1}, &out), 1) << out;
    EXPECT_NE(out.find("ERROR 24"), std::string::npos) << out;
    // This object belongs to the emulator itself, so the get needs no adapter and shows that the
    // failed routing left the emulator answering.
    EXPECT_EQ(mis.misctl({"get", "subsystemId=\"QX-MIS\""}, &out), 0) << out;
}

TEST_F(MisE2e, ScopedGetAnswersOneLinkedReplyPerObjectAndTheEmptyFinalReply) {
    Adapter adapter(dir, mis);
    ASSERT_TRUE(adapter.started());
    meta::MetaRepository repo;
    // Loaded before the first fdn2oi call, because the names used below are written with labels
    // such as topoNodeId.
    mis::names::load_metadata(repo, nullptr);
    mis::MisClient client;
    std::string error;
    ASSERT_TRUE(client.connect("127.0.0.1", mis.port(), error)) << error;
    ASSERT_TRUE(client.login("e2e", e2e::test_user, e2e::test_password, error)) << error;
    dn_set_local_system("testhost");
    MessagePtr get(Message::new_message(GET_REQ));
    get->set_oi(fdn2oi("topoNodeDBId=NULL"));
    get->set_form(FORM_SCOPED);
    get->set_scope(MessScope(1, 1));
    std::vector<MessagePtr> replies;
    ASSERT_TRUE(client.request(*get, replies, error)) << error;
    // Three linked replies, one for each of topoNodeId 1 to 3, and the unlinked one that closes
    // the series. The base object topoNodeDBId=NULL is not among them.
    ASSERT_EQ(replies.size(), 4u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(replies[i]->type(), GET_RES);
        EXPECT_NE(replies[i]->linked(), 0);
        EXPECT_EQ(replies[i]->invoke_id(), get->invoke_id());
        EXPECT_EQ(oi2fdn(replies[i]->oi()),
                  "topoNodeDBId=NULL/topoNodeId=" + std::to_string(i + 1));
    }
    EXPECT_EQ(replies[3]->type(), GET_RES);
    EXPECT_EQ(replies[3]->linked(), 0);
    EXPECT_TRUE(replies[3]->oi().empty());
    EXPECT_TRUE(replies[3]->attr_list().empty());

    // A local scoped get too: one reply per application instance below the kernel.
    get->set_oi(fdn2oi("subsystemId=\"QX-MIS\""));
    get->set_filter({});
    // The request message is used again with a new object and no filter. The list is emptied so
    // that the count and back() below concern the second series alone.
    replies.clear();
    ASSERT_TRUE(client.request(*get, replies, error)) << error;
    EXPECT_GE(replies.size(), 3u); // the FDN table, this session's and the adapter's instances
    EXPECT_EQ(replies.back()->linked(), 0);
}

TEST_F(MisE2e, EventsReachOnlyListenersWhoseDiscriminatorPassesThem) {
    Adapter adapter(dir, mis);
    ASSERT_TRUE(adapter.started());
    const std::string node_class = "\"QX Topology\":topoNode";
    const std::string other_class = "\"QX Topology\":topoNodeDB";
    Process passing =
        mis.start_misctl({"-discriminator", "item:equality:{objectClass, " + node_class + "}",
                          "-count", "1", "listen"});
    Process refusing =
        mis.start_misctl({"-discriminator", "item:equality:{objectClass, " + other_class + "}",
                          "-count", "1", "listen"});
    // Both listeners must have reported for duty before the first action. An event sent earlier
    // would pass them by, and a listener waiting for its one event would not end.
    ASSERT_TRUE(passing.wait_for("listening"));
    ASSERT_TRUE(refusing.wait_for("listening"));

    // First an event of the node class, then one of the database class: the refusing listener's
    // first event must be the second one.
    std::string out;
    // The class given as the action's argument becomes the class of the event the adapter sends,
    // so one node object can produce events of either class.
    ASSERT_EQ(mis.misctl({"action", node1, "\"QX Topology\":topoNodeGetByName", node_class}, &out),
              0)
        << out;
    ASSERT_EQ(mis.misctl({"action", node1, "\"QX Topology\":topoNodeGetByName", other_class}, &out),
              0)
        << out;
    std::string seen_passing, seen_refusing;
    EXPECT_EQ(passing.finish(&seen_passing), 0);
    EXPECT_EQ(refusing.finish(&seen_refusing), 0);
    // The newline in the search text matters: topoNode is a prefix of topoNodeDB, and without it
    // the database class would match as the node class too.
    EXPECT_NE(seen_passing.find("class: " + node_class + "\n"), std::string::npos) << seen_passing;
    // With a count of 1 the refusing listener ends at the first event it gets. Had the node event
    // passed, it would be the one printed, so no waiting for silence is needed.
    EXPECT_EQ(seen_refusing.find("class: " + node_class + "\n"), std::string::npos)
        << seen_refusing;
    EXPECT_NE(seen_refusing.find("class: " + other_class + "\n"), std::string::npos)
        << seen_refusing;
}

TEST_F(MisE2e, RefusesAWrongPasswordAndReportsTheUsersFeatures) {
    std::string out;
    EXPECT_EQ(mis.misctl({"get", "subsystemId=\"QX-MIS\""}, &out, {{"QX_MIS_PASSWORD", "wrong"}}),
              3);
    std::ifstream err(dir.file("misctl.err"));
    std::string text((std::istreambuf_iterator<char>(err)), {});
    EXPECT_NE(text.find("Login incorrect"), std::string::npos) << text;

    EXPECT_EQ(mis.misctl({"features"}, &out), 0);
    EXPECT_EQ(out, "Get\nSet\n");

    // The user is added while the emulator runs, and the login below succeeds without a restart.
    // An added user must therefore be seen at login, not just at start.
    ASSERT_TRUE(e2e::add_user(mis.users_path(), "viewer", "another-secret", "Get"));
    EXPECT_EQ(
        mis.misctl({"-user", "viewer", "features"}, &out, {{"QX_MIS_PASSWORD", "another-secret"}}),
        0);
    EXPECT_EQ(out, "Get\n");

    // The users file holds salted keys only.
    std::ifstream users(mis.users_path());
    std::string held((std::istreambuf_iterator<char>(users)), {});
    EXPECT_EQ(held.find(e2e::test_password), std::string::npos);
    EXPECT_NE(held.find("SCRAM-SHA-256$4096$"), std::string::npos);
}

// True when the emulator closes the connection within the time.
bool closed_by_peer(int fd) {
    pollfd p{fd, POLLIN, 0};
    char buf[256];
    // The 5000 ms apply to each wait, not to the whole loop, so a peer that keeps sending prolongs
    // it. Data is read and dropped. A read of 0 is an orderly close, and a negative one, such as a
    // reset, counts as closed too.
    while (::poll(&p, 1, 5000) == 1) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n <= 0) {
            return true;
        }
    }
    return false;
}

TEST_F(MisE2e, BadFramesCloseOnlyTheirConnection) {
    // This session is opened before the bad frames and used again after them, so it shows that a
    // connection made earlier survives its neighbours' errors.
    mis::MisClient good;
    std::string error;
    ASSERT_TRUE(good.connect("127.0.0.1", mis.port(), error));
    ASSERT_TRUE(good.login("e2e", e2e::test_user, e2e::test_password, error)) << error;

    // Four bytes of big-endian length come first, then the content: 0, 0, 0, 5 announces the five
    // letters of hello. The oversized frame announces 0x7fffffff, or 2147483647 bytes, and carries
    // two.
    const std::vector<std::vector<std::uint8_t>> frames = {
        {0, 0, 0, 5, 'h', 'e', 'l', 'l', 'o'}, // not BER
        {0, 0, 0, 0},                          // empty
        {0x7f, 0xff, 0xff, 0xff, 0x30, 0x00},  // oversized
        {0, 0, 0, 3, 0x61, 0x80, 0x00},        // indefinite length
    };
    for (const auto &bytes : frames) {
        int fd = e2e::connect_loopback(mis.port());
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
        EXPECT_TRUE(closed_by_peer(fd));
        ::close(fd);
    }
    // Truncated: a frame that promises more than comes, then the peer goes.
    int fd = e2e::connect_loopback(mis.port());
    // The length says 100 and two bytes follow, so the emulator is left in the middle of a frame
    // when the connection closes.
    std::uint8_t part[] = {0, 0, 0, 100, 0x61, 0x10};
    ASSERT_EQ(::write(fd, part, sizeof part), static_cast<ssize_t>(sizeof part));
    ::close(fd);

    std::string out;
    // A new connection checks that the emulator still accepts clients; the session from before the
    // bad frames is asked afterwards.
    EXPECT_EQ(mis.misctl({"get", "subsystemId=\"QX-MIS\"", "\"QX GMI\":qxVersion"}, &out), 0)
        << out;
    EXPECT_NE(out.find("2.1 (beta)"), std::string::npos);
    std::vector<std::string> features;
    EXPECT_TRUE(good.features(features, error)) << error;
}

TEST_F(MisE2e, StoppingTheEmulatorDeliversDisconnectedToAConnectedPlatform) {
    std::string password_file = dir.file("password");
    { std::ofstream(password_file) << e2e::test_password << "\n"; }
    ::chmod(password_file.c_str(), 0600);
    auto env = mis.client_env();
    env["QX_PASSWORD_FILE"] = password_file;
    Process probe({e2e::probe_path(), "127.0.0.1:" + std::to_string(mis.port())}, env,
                  dir.file("probe.err"));
    // Probe and listener must both be connected before the stop, otherwise there would be no
    // connection on which to report the end.
    ASSERT_TRUE(probe.wait_for("connected"));
    Process listener = mis.start_misctl({"listen"});
    ASSERT_TRUE(listener.wait_for("listening"));
    EXPECT_EQ(mis.stop(), 0);
    EXPECT_TRUE(probe.wait_for("DISCONNECTED"));
    EXPECT_TRUE(listener.wait_for("DISCONNECTED"));
}

} // namespace

namespace {

// Builds an event report without sending it. It is unconfirmed, so a sender need not read a reply
// after each one. The class goes under context tag 0 and the event type under context tag 6.
// Callers that do not care about the type get the one the class-discriminator test calls avc.
MessagePtr event_on(const char *name, const Oid &cls, const char *event_type = "2.9.3.2.10.1") {
    MessagePtr e(Message::new_message(EVENT_REP));
    Asn1Value type, oc;
    type.encode_oid(TAG_CONT(6), Oid(event_type));
    oc.encode_oid(TAG_CONT(0), cls);
    e->set_mode(MODE_UNCONFIRMED);
    e->set_oc(oc);
    e->set_oi(fdn2oi(name));
    e->set_event_type(type);
    return e;
}

// Makes the session an adapter for `name`: the MIS takes event reports only from the user of
// the agent entry that serves an object.
void serve(mis::MisClient &session, const char *name) {
    // Creates an entry in the agent table whose agentId is the served name itself, for example
    // agentTableType="CMIP"/agentId="logId=number:1", with that name as the one member of its
    // managed names. The session must be logged in. A failed assertion leaves just this function,
    // so callers need ASSERT_NO_FATAL_FAILURE to notice it.
    MessagePtr create(Message::new_message(CREATE_REQ));
    create->set_oc(mis::oc_value(mis::names::cmip_agent_class));
    create->set_oi(fdn2oi(std::string("agentTableType=\"CMIP\"/agentId=\"") + name + "\""));
    Asn1Value dn = fdn2oi(name), dns, attrs;
    // The name is retagged as a plain sequence before it becomes an element of the set of managed
    // names.
    dn.retag(TAG_SEQ);
    dns.start_construct(TAG_SET);
    dns.add_component(dn);
    attrs.start_construct(TAG_SET);
    attrs.add_component(mis::attribute_value(mis::names::managed_dns, dns));
    create->set_attr_list(attrs);
    std::vector<MessagePtr> replies;
    std::string error;
    ASSERT_TRUE(session.request(*create, replies, error)) << error;
    ASSERT_EQ(replies.at(0)->type(), CREATE_RES);
}

// Two sessions of the test user's for the event tests: `sender` serves an object and takes no
// event itself; the metadata's names are loaded while they last.
struct EventSessions {
    // The order counts: names are loaded before any is converted, both sessions log in before they
    // make requests, and the sender shuts out events before it registers as the server of the
    // object. The listener keeps its discriminator as the login left it, for the test to change.
    void open(std::uint16_t port, const char *served) {
        mis::names::load_metadata(repo, nullptr);
        dn_set_local_system("testhost");
        std::string error;
        ASSERT_TRUE(listener.connect("127.0.0.1", port, error));
        ASSERT_TRUE(listener.login("e2e", e2e::test_user, e2e::test_password, error)) << error;
        ASSERT_TRUE(sender.connect("127.0.0.1", port, error));
        ASSERT_TRUE(sender.login("e2e", e2e::test_user, e2e::test_password, error)) << error;
        // An or with no members is false for whatever is tested, so this discriminator passes
        // nothing.
        ASSERT_TRUE(sender.set_discriminator("or:{}", error)) << error;
        serve(sender, served);
    }
    // Declared ahead of the sessions, so it is destroyed after them.
    meta::MetaRepository repo;
    mis::MisClient listener, sender;
};

TEST_F(MisE2e, SpecialEventsBypassADiscriminatorThatPassesNothing) {
    EventSessions sessions;
    ASSERT_NO_FATAL_FAILURE(sessions.open(mis.port(), "logId=number:1"));
    mis::MisClient &listener = sessions.listener, &sender = sessions.sender;
    std::string error;
    ASSERT_TRUE(listener.set_discriminator("or : {} ", error)) << error;
    // Drops events that arrived before the new discriminator took effect; one of them could
    // otherwise be taken for the first event below.
    listener.discard_events();

    // Ask for log-record events on the listener's application object.
    MessagePtr set(Message::new_message(SET_REQ));
    set->set_oi(fdn2oi(listener.property("APPLICATION_OBJNAME")));
    Asn1Value bits, mod, mods;
    // In a BER bit string the first octet counts the unused bits: 5 of 8 are unused, which leaves
    // three. 0x20 is 00100000, so those three are 0, 0, 1 and just bit 2 is set.
    bits.encode_octets(TAG_BITSTR, DataUnit(std::vector<std::uint8_t>{5, 0x20}));
    mod.start_construct(TAG_SEQ);
    mod.add_component(mis::attribute_id_value(mis::names::special_events));
    mod.add_component(bits);
    mods.start_construct(TAG_SET);
    mods.add_component(mod);
    set->set_mod_list(mods);
    std::vector<MessagePtr> replies;
    ASSERT_TRUE(listener.request(*set, replies, error)) << error;
    ASSERT_EQ(replies.at(0)->type(), SET_RES);

    const Oid record_class("2.9.3.2.3.1");
    ASSERT_TRUE(sender.send(*event_on("logId=number:1/logRecordId=number:5", record_class)));
    // The middle event has the same class but names an object that is no log record. Receiving
    // record 5 and then record 6 shows that it did not reach the listener.
    ASSERT_TRUE(sender.send(*event_on("subsystemId=\"QX-MIS\"", record_class)));
    ASSERT_TRUE(sender.send(*event_on("logId=number:1/logRecordId=number:6", record_class)));
    MessagePtr first, second;
    ASSERT_TRUE(listener.next_event(first, error, 5000)) << error;
    ASSERT_TRUE(listener.next_event(second, error, 5000)) << error;
    EXPECT_EQ(oi2fdn(first->oi()), "logId=number:1/logRecordId=number:5");
    EXPECT_EQ(oi2fdn(second->oi()), "logId=number:1/logRecordId=number:6");
}

} // namespace

namespace {

// An emulator whose routed requests time out after `timeout_s`, and the test adapter.
// A create the emulator confirmed is in its object database by then: SIGKILL right after the
// confirmation loses nothing, and a restart on the same runtime brings every record back.
TEST(MisE2eObjects, AConfirmedCreateOutlivesAKillOfTheEmulator) {
    TempDir dir;
    auto mis = std::make_unique<Emulator>(dir);
    ASSERT_TRUE(mis->started());
    std::string out;
    ASSERT_EQ(mis->misctl({"create", "logId=1", "log"}, &out), 0) << out;
    for (int i = 1; i <= 3; ++i) {
        ASSERT_EQ(mis->misctl({"create", "logId=1/logRecordId=" + std::to_string(i),
                               "qxAlarmRecord", "perceivedSeverity=critical"},
                              &out),
                  0)
            << out;
    }
    // SIGKILL cannot be caught, so nothing is written on the way out; whatever the restart finds
    // was stored before. finish waits for the process to be gone.
    mis->process().signal(SIGKILL);
    mis->process().finish(nullptr, 10000);
    // Reset first, because make_unique would otherwise start the second emulator before the
    // assignment destroyed the first, with both on one directory.
    mis.reset();
    mis = std::make_unique<Emulator>(dir);
    ASSERT_TRUE(mis->started());
    for (int i = 1; i <= 3; ++i) {
        EXPECT_EQ(mis->misctl({"get", "logId=1/logRecordId=" + std::to_string(i)}, &out), 0)
            << i << ": " << out;
    }
    EXPECT_EQ(mis->stop(), 0);
}

// Creates that arrive together are committed together, once, before the first of their
// confirmations leaves: every confirmed one is in both databases when the emulator is killed.
TEST(MisE2eObjects, ConfirmedCreatesSentTogetherOutliveAKillOfTheEmulator) {
    TempDir dir;
    auto mis = std::make_unique<Emulator>(dir);
    ASSERT_TRUE(mis->started());
    std::string out;
    ASSERT_EQ(mis->misctl({"create", "logId=1", "log"}, &out), 0) << out;
    mis::MisClient c;
    std::string error;
    ASSERT_TRUE(c.connect("127.0.0.1", mis->port(), error)) << error;
    ASSERT_TRUE(c.login("e2e", e2e::test_user, e2e::test_password, error)) << error;
    // No metadata is loaded in this test, so the two labels its names use are registered by hand.
    dn_add_label("logId", mis::names::log_id);
    dn_add_label("logRecordId", mis::names::log_record_id);
    constexpr int n = 40;
    std::string frames;
    for (int i = 1; i <= n; ++i) {
        MessagePtr m(Message::new_message(CREATE_REQ));
        m->set_oc(mis::oc_value(*Oid::parse("1.3.6.1.4.1.32473.2.2.2.16.3.1")));
        m->set_oi(fdn2oi("logId=number:1/logRecordId=number:" + std::to_string(i)));
        Asn1Value severity, attrs;
        severity.encode_enum(TAG_ENUM, 1);
        attrs.start_construct(TAG_SET);
        attrs.add_component(mis::attribute_value(mis::names::perceived_severity, severity));
        m->set_attr_list(attrs);
        // The addresses come from the login response and each message takes a fresh invoke id.
        // send does not wait for the answer, so all 40 creates go out before the first
        // confirmation is read.
        m->set_source(c.login_response().client_address);
        m->set_destination(c.login_response().mis_address);
        m->set_invoke_id(c.next_invoke_id());
        ASSERT_TRUE(c.send(*m));
    }
    // Counts confirmations and skips what else may come between them, such as event reports. A
    // message of another type, an error reply for instance, fails the test.
    for (int confirmed = 0; confirmed < n;) {
        qxwire::Pdu pdu;
        ASSERT_TRUE(c.next_pdu(pdu, error, 10000)) << error;
        if (!pdu.is_message() || pdu.message->type() == EVENT_REP)
            continue;
        ASSERT_EQ(pdu.message->type(), CREATE_RES);
        ++confirmed;
    }
    mis->process().signal(SIGKILL);
    mis->process().finish(nullptr, 10000);
    mis.reset();
    {
        // Reads the log database while no emulator runs, so the 40 rows cannot be the work of a
        // restart. The block closes the database handles before the next emulator opens the files.
        dbkit::Database logs =
            dbkit::Manager::database("sqlite", "", "", "", dir.file("data/qx_log.db"));
        ASSERT_TRUE(logs.is_valid());
        dbkit::Table t = logs.table("qxalm_1");
        dbkit::Selector sel = logs.selector();
        sel << dbkit::count(t["logRecordId"]);
        dbkit::Reader r = sel.reader();
        std::int64_t rows = 0;
        ASSERT_TRUE(r());
        r >> rows;
        EXPECT_EQ(rows, n);
    }
    mis = std::make_unique<Emulator>(dir);
    ASSERT_TRUE(mis->started());
    // Samples the first, middle and last record, 1, 20 and 40, through the restarted emulator; the
    // row count above covers the rest.
    for (int i : {1, n / 2, n}) {
        EXPECT_EQ(mis->misctl({"get", "logId=1/logRecordId=" + std::to_string(i)}, &out), 0)
            << i << ": " << out;
    }
    EXPECT_EQ(mis->stop(), 0);
}

// Bundles the directory, an emulator with the given request time-out in seconds, and the adapter.
// The members are built in the order they are declared, each from those before it, so that order
// must stay. Destruction runs backwards: adapter, emulator, directory.
struct TimedRouting {
    explicit TimedRouting(int timeout_s) : mis(dir, "testhost", timeout_s), adapter(dir, mis) {}
    bool started() const { return mis.started() && adapter.started(); }
    TempDir dir;
    Emulator mis;
    Adapter adapter;
};

TEST(MisE2eTimeout, ARequestTheAdapterNeverAnswersFailsAfterTheTimeOut) {
    TimedRouting routing(1);
    ASSERT_TRUE(routing.started());
    Emulator &mis = routing.mis;
    std::string out;
    // The adapter withholds its reply; the MIS answers with a processing failure.
    EXPECT_EQ(mis.misctl({"action", node1, "\"QX Topology\":topoNodeGetByName", "NULL"}, &out), 1)
        << out;
    EXPECT_NE(out.find("ERROR 24"), std::string::npos) << out;
    // Requests after it go on as before.
    EXPECT_EQ(mis.misctl({"get", node1}, &out), 0) << out;
    EXPECT_EQ(mis.stop(), 0);
}

std::size_t count_of(const std::string &text, const std::string &word) {
    std::size_t n = 0;
    // The search resumes one character after each hit, so overlapping matches count as well: "aa"
    // is found twice in "aaa".
    for (auto at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) {
        ++n;
    }
    return n;
}

TEST(MisE2eTimeout, ASeriesOfLinkedRepliesOutlastsTheTimeOutsWhileItKeepsMoving) {
    // The adapter spaces its ten replies 0.3 s apart: 3 s in all, past a 2 s time-out of the
    // emulator or of qx_misctl, with no gap near either.
    struct Case {
        int emulator_s;
        const char *misctl_s;
    };
    // The first case puts the emulator's 2 s to the test and gives the tool 30 s; the second swaps
    // the roles with 10 s and 2 s. Both pass only if each reply starts the wait anew, since 0.3 s
    // is below 2 s but the whole series is above it.
    for (const Case &c : {Case{2, "30"}, Case{10, "2"}}) {
        SCOPED_TRACE("emulator " + std::to_string(c.emulator_s) + " s, qx_misctl " + c.misctl_s +
                     " s");
        TimedRouting routing(c.emulator_s);
        ASSERT_TRUE(routing.started());
        Emulator &mis = routing.mis;
        std::string out;
        EXPECT_EQ(mis.misctl({"-timeout", c.misctl_s, "action", node1,
                              "\"QX Topology\":topoNodeGetByName", "10"},
                             &out),
                  0)
            << out;
        EXPECT_EQ(count_of(out, "ACTION_RES"), 10u) << out;
        EXPECT_EQ(count_of(out, "ERROR"), 0u) << out;
        EXPECT_EQ(mis.stop(), 0);
    }
}

TEST(MisE2eTimeout, QxMisctlGivesUpOnASilentAdapterAfterItsTimeOut) {
    // The emulator waits 20 s and the tool 1 s, so the tool's own limit runs out first. An error
    // reply would give exit status 1 as well, so the text on standard error tells the two apart.
    TimedRouting routing(20);
    ASSERT_TRUE(routing.started());
    Emulator &mis = routing.mis;
    std::string out;
    EXPECT_EQ(
        mis.misctl({"-timeout", "1", "action", node1, "\"QX Topology\":topoNodeGetByName", "NULL"},
                   &out),
        1)
        << out;
    std::ifstream err(routing.dir.file("misctl.err"));
    std::string text((std::istreambuf_iterator<char>(err)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("no answer in time"), std::string::npos) << text;
    EXPECT_EQ(mis.stop(), 0);
}

} // namespace

namespace {

TEST_F(MisE2e, ClassDiscriminatorsPassTheClassesOfTheFirstListOrTheTypesOfTheSecond) {
    EventSessions sessions;
    ASSERT_NO_FATAL_FAILURE(sessions.open(mis.port(), "logId=number:9"));
    mis::MisClient &listener = sessions.listener, &sender = sessions.sender;
    std::string error;

    qxwire::Pdu pdu;
    // Events of the sessions' own application objects may come first.
    auto next_control = [&] {
        do {
            if (!listener.next_pdu(pdu, error, 5000)) {
                return false;
            }
        } while (pdu.is_message());
        return true;
    };
    int request_id = 70;
    // Sends the two lists and reports true only for a positive result bearing the same request id.
    // The id is raised first, so the first request is 71, and an answer to another request cannot
    // pass for this one.
    auto set_classes = [&](std::vector<std::string> classes, std::vector<std::string> types) {
        qxwire::SetDiscriminatorClasses c;
        c.request_id = ++request_id;
        c.classes = std::move(classes);
        c.event_types = std::move(types);
        if (!listener.send_control(c) || !next_control()) {
            return false;
        }
        auto *result = std::get_if<qxwire::Result>(&pdu.control);
        return result && result->request_id == request_id && result->ok;
    };

    Oid node, db;
    ASSERT_TRUE(mis::resolve_label("\"QX Topology\":topoNode", node));
    ASSERT_TRUE(mis::resolve_label("\"QX Topology\":topoNodeDB", db));
    const char *const avc = "2.9.3.2.10.1", *const creation = "2.9.3.2.10.6";
    struct Sent {
        const Oid *cls;
        const char *type;
    };
    // Record 1 to 4: (node, change), (db, change), (node, creation), (db, creation).
    const std::vector<Sent> events = {{&node, avc}, {&db, avc}, {&node, creation}, {&db, creation}};
    const std::string node_label = "\"QX Topology\":topoNode",
                      creation_label = "\"Rec. X.721 | ISO/IEC 10165-2 : 1992\":objectCreation";
    struct Case {
        std::vector<std::string> classes, types;
        std::vector<int> passed; // record numbers
    };
    // With both lists given, the expected records are the union of what each passes alone: 1 and 3
    // by class, 3 and 4 by type, so record 2 is left out. With both empty, all four pass.
    const std::vector<Case> cases = {
        // Classes alone (the purge daemon's form): those classes, any type.
        {{node_label}, {}, {1, 3}},
        // Types alone: those types, any class.
        {{}, {creation_label}, {3, 4}},
        // Both: either list admits.
        {{node_label}, {creation_label}, {1, 3, 4}},
        {{}, {}, {1, 2, 3, 4}},
    };
    for (const auto &c : cases) {
        ASSERT_TRUE(set_classes(c.classes, c.types)) << error;
        for (std::size_t i = 0; i < events.size(); ++i) {
            std::string name = "logId=number:9/logRecordId=number:" + std::to_string(i + 1);
            ASSERT_TRUE(sender.send(*event_on(name.c_str(), *events[i].cls, events[i].type)));
        }
        // A closing event every case passes tells that nothing further is on its way.
        ASSERT_TRUE(sender.send(*event_on("logId=number:9/logRecordId=number:99", node, creation)));
        std::vector<int> got;
        for (;;) {
            MessagePtr e;
            ASSERT_TRUE(listener.next_event(e, error, 5000)) << error;
            std::string name = oi2fdn(e->oi());
            const std::string prefix = "logId=number:9/logRecordId=number:";
            // rfind from position 0 matches at the very start or not at all. What follows the
            // prefix is the record number, so a name ending in number:3 gives 3.
            if (name.rfind(prefix, 0) != 0) {
                continue; // a session's own application object
            }
            int n = std::stoi(name.substr(prefix.size()));
            if (n == 99) {
                break;
            }
            got.push_back(n);
        }
        // The comparison covers order and repeats too: a record delivered twice or out of turn
        // fails the case.
        EXPECT_EQ(got, c.passed) << c.classes.size() << " classes, " << c.types.size()
                                 << " types";
    }

    // An unknown label is refused and the discriminator stays.
    EXPECT_FALSE(set_classes({"noSuchClassLabel"}, {}));
    // set_classes also returns false when no answer comes, so the result is looked at again to
    // show that a refusal of this very request arrived, with a text.
    auto *result = std::get_if<qxwire::Result>(&pdu.control);
    ASSERT_TRUE(result && result->request_id == request_id);
    EXPECT_FALSE(result->error_text.empty());
}

} // namespace
