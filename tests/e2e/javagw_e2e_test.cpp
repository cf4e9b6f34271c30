// qx_javagw as a real process against the emulator: its registration, its ends, its retries
// under a faked clock, and its root object answered through qx_misctl and an in-process manager.
#include "javagw_server.h"

#include "mis/mis_client.h"
#include "mis/mis_objects.h"
#include "vqa/dn_text.h"
#include "vqa/wire.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using e2e::Emulator;
using e2e::javagw_entry;
using e2e::javagw_root;
using e2e::Process;
using e2e::read_text;
using e2e::TempDir;

std::string config_for(std::uint16_t port) {
    return "QX_MIS_DEFAULT_HOST=127.0.0.1\nQX_TORQ_MPA_DEFAULT_PORT=" + std::to_string(port) + "\n";
}

// The zeroed buffer and the size less one keep the name terminated even when gethostname cuts it
// short, since POSIX does not promise a terminator then.
std::string host_name() {
    char host[256] = {};
    gethostname(host, sizeof host - 1);
    return host;
}

// Counts the places where `what` begins, overlaps included, because the search resumes one
// character after each hit: "aa" is found twice in "aaa". A longer phrase that contains `what`
// counts too.
std::size_t count(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

// One emulator serves both runs, so the entry written by the first run is there for the second to
// find.
TEST(JavagwStartup, RegistersOnceAndEndsWithStatusZeroOnSigtermAndOnTheLossOfTheMis) {
    TempDir dir;
    Emulator mis(dir, "127.0.0.1");
    ASSERT_TRUE(mis.started());
    const std::uint16_t port = e2e::free_port();
    Process gateway;
    // The port from the option, not from the configuration's key.
    ASSERT_TRUE(e2e::start_javagw(dir, mis, config_for(1), {"-n", std::to_string(port)}, gateway))
        << read_text(dir.file("javagw.err"));

    const std::string h = host_name(), p = std::to_string(port);
    // Each value is a fragment of what the get prints, not the whole output. The addresses must
    // carry the port of the -n option; had the configuration won, they would end in :1.
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"agentAddressInfo", "networkAddress \"" + h + ":" + p + "\""},
        {"agentAddressTag", "= 8"},
        {"managedDNs", "systemId, attributeValue name : \"127.0.0.1\" } }, { { attributeId { 1 "
                       "3 6 1 4 1 32473 2 2 2 10 7 4 }, attributeValue \"TORQ\" } } } }"},
        {"applicationEntityTitle", "{ 1 1 1 1 }"},
        {"mpaAddressInfo", "{ host \"" + h + "\", port " + p + " }"},
        {"networkSAP", "\"" + h + ":" + p + "\""},
        {"presentationSelector", "= \"\""},
        {"sessionSelector", "= \"\""},
        {"transportSelector", "= \"\""},
        {"administrativeState", "= unlocked"},
        {"operationalState", "= enabled"},
    };
    // One get per attribute, with EXPECT rather than ASSERT, so a wrong attribute is named and the
    // rest are still checked.
    for (const auto& [attribute, value] : expected) {
        std::string out;
        EXPECT_EQ(mis.misctl({"get", javagw_entry, attribute}, &out), 0) << attribute << out;
        EXPECT_NE(out.find(value), std::string::npos) << attribute << "\n" << out;
    }
    EXPECT_EQ(gateway.stop(), 0);

    // A restart finds the entry and writes nothing.
    std::string before, after;
    // Read while no gateway runs, which also shows that the entry outlives the process that wrote
    // it. The restart takes the same port, now from the configuration, so its addresses match
    // those already stored.
    ASSERT_EQ(mis.misctl({"get", javagw_entry}, &before), 0);
    ASSERT_TRUE(e2e::start_javagw(dir, mis, config_for(port), {"-d"}, gateway))
        << read_text(dir.file("javagw.err"));
    ASSERT_EQ(mis.misctl({"get", javagw_entry}, &after), 0);
    EXPECT_EQ(before, after);
    EXPECT_NE(read_text(dir.file("javagw.err")).find("fdn table entry already exists, this is ok"),
              std::string::npos);

    // The MIS goes away: the gateway ends with 0.
    EXPECT_EQ(mis.stop(), 0);
    // Nothing signals the gateway here; the wait is for it to end by itself once its connection is
    // lost.
    EXPECT_EQ(gateway.finish(nullptr, 20000), 0) << read_text(dir.file("javagw.err"));
}

TEST(JavagwStartup, TriesElevenTimesAMinuteApartThenEndsWithStatusOne) {
    TempDir dir;
    Emulator mis(dir, "127.0.0.1");
    ASSERT_TRUE(mis.started());
    auto env = e2e::javagw_env(dir, mis, config_for(e2e::free_port()));
    // Replaces the port that javagw_env set. The emulator is up, but the gateway looks for it
    // where nothing listens, so each attempt fails.
    env["QX_MIS_PORT"] = std::to_string(e2e::free_port()); // nothing listens there
    // The clock runs 120 times faster: eleven minutes of sleeps pass in five and a half seconds.
    constexpr double rate = 120;
    // Real time: the faked clock applies to the child process alone. Starting the process is
    // included, which can only lengthen the measured time, and the check below is a lower bound.
    const auto started = std::chrono::steady_clock::now();
    // The faketime wrapper starts at the present time and runs 120 times as fast. The gateway is
    // launched directly because this run is expected to end, not to register.
    Process gateway({QX_E2E_FAKETIME, "-f", "+0 x120", e2e::javagw_path(), "-d"}, env,
                    dir.file("javagw.err"));
    const int status = gateway.finish(nullptr, 120000);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    const std::string err = read_text(dir.file("javagw.err"));
    EXPECT_EQ(status, 1) << err;
    // Eleven messages against "retried 10 times" below: the first attempt is not a retry, so 1 +
    // 10 = 11.
    EXPECT_EQ(count(err, "qx_javagw: 127.0.0.1 MIS not responding"), 11u) << err;
    EXPECT_NE(err.find("qx_javagw: retried connecting 10 times .. quitting\n"), std::string::npos)
        << err;
    // A sleep after every attempt, also the last, each of 60 faked seconds.
    EXPECT_GE(seconds, 11 * 60 / rate * 0.9) << err;
}

TEST(JavagwStartup, EndsWithItsMessageWhenTheJvmTheClientClassOrTheHostCannotBeUsed) {
    // Each case is one broken setting, given as an environment variable or as configuration text,
    // and the message it must leave in the error log. The ports must be reported as written: 65537
    // cut to 16 bits would be 1, a valid port.
    struct Case {
        const char* what;
        std::map<std::string, std::string> env;
        std::string config;
        std::string message;
    } cases[] = {
        {"a virtual machine that cannot start",
         {{"JAVA_TOOL_OPTIONS", "-XX:+NoSuchOptionAtAll"}},
         "",
         "Cannot initialize the JVM cannot continue\n"},
        {"a client class that is not on the class path",
         {{"QX_TORQ_CLIENT_CLASS", "qx/torq/NoSuchClient"}},
         "",
         "Install problem: CLASSPATH must include  $QXHOME/classes\n"},
        {"a class path without the client class",
         {{"QX_TORQ_CLASSPATH", "/nonexistent"}},
         "",
         "Install problem: CLASSPATH must include  $QXHOME/classes\n"},
        {"an MIS host longer than its buffer",
         {},
         "QX_MIS_DEFAULT_HOST=" + std::string(300, 'h') + "\n",
         "QX_MIS_DEFAULT_HOST is longer than 256 characters\n"},
        {"a request port beyond the last", {}, "QX_TORQ_MPA_DEFAULT_PORT=65537\n",
         "Unable to listen for requests on port 65537\n"},
        {"a negative request port", {}, "QX_TORQ_MPA_DEFAULT_PORT=-1\n",
         "Unable to listen for requests on port -1\n"},
    };
    // A new directory and emulator for each case, so a message logged by one case cannot satisfy
    // the next.
    for (const Case& c : cases) {
        TempDir dir;
        Emulator mis(dir, "127.0.0.1");
        ASSERT_TRUE(mis.started());
        auto env = e2e::javagw_env(dir, mis, c.config);
        // Assignment, not insert, so that a case's value replaces one javagw_env has already set.
        for (const auto& [k, v] : c.env)
            env[k] = v;
        Process gateway({e2e::javagw_path()}, env, dir.file("javagw.err"));
        EXPECT_EQ(gateway.finish(nullptr, 30000), 1) << c.what;
        EXPECT_NE(read_text(dir.file("javagw.err")).find(c.message), std::string::npos)
            << c.what << "\n"
            << read_text(dir.file("javagw.err"));
    }
}

TEST(JavagwStartup, EndsWithStatusOneWhenTheMisRefusesItsDiscriminator) {
    // An MIS whose registry lacks the access-control classes cannot read the discriminator.
    TempDir dir;
    // The modules are copied so that the label can be removed without touching the directory the
    // other tests use.
    const std::string modules = dir.file("modules");
    std::filesystem::create_directory(modules);
    for (const auto& f : std::filesystem::directory_iterator(QX_E2E_ASN1_MODULES))
        std::filesystem::copy_file(f.path(), modules + "/" + f.path().filename().string());
    {
        // Read from the original and written over the copy made above, leaving out the lines that
        // name the access-control label.
        std::istringstream in(read_text(std::string(QX_E2E_ASN1_MODULES) + "/labels.txt"));
        std::ofstream out(modules + "/labels.txt", std::ios::trunc);
        for (std::string line; std::getline(in, line);)
            if (line.find("\"QX Access Control\"") == std::string::npos)
                out << line << "\n";
    }
    ::setenv("QX_ASN1_MODULES", modules.c_str(), 1);
    // Constructed between setenv and unsetenv, so the altered modules apply to this emulator and
    // the variable does not linger for later tests in the same process.
    Emulator mis(dir, "127.0.0.1");
    ::unsetenv("QX_ASN1_MODULES");
    ASSERT_TRUE(mis.started());
    Process gateway({e2e::javagw_path()}, e2e::javagw_env(dir, mis, config_for(e2e::free_port())),
                    dir.file("javagw.err"));
    EXPECT_EQ(gateway.finish(nullptr, 30000), 1);
    const std::string err = read_text(dir.file("javagw.err"));
    EXPECT_NE(err.find("Error in setting the discriminator for the platform\nReason: "),
              std::string::npos)
        << err;
    // The discriminator comes before the registration: when it is refused, the gateway must end
    // without leaving an entry for a service that is not there.
    std::string out;
    EXPECT_EQ(mis.misctl({"get", javagw_entry}, &out), 1) << "no entry is written";
}

// Gives each test its own directory, emulator and registered gateway. The order of the members
// matters: `mis` and `rules` are built from `dir`, and destruction in reverse order lets go of the
// gateway before the emulator and of the directory last.
class JavagwRoot : public ::testing::Test {
protected:
    // The path in QX_ACCESS_RULES names a file that does not exist here, so everything is
    // permitted. A derived fixture that wants rules must write the file before calling this, as
    // the gateway starts here.
    void SetUp() override {
        ASSERT_TRUE(mis.started());
        ASSERT_TRUE(e2e::start_javagw(dir, mis, config_for(e2e::free_port()), {}, gateway,
                                      {{"QX_ACCESS_RULES", rules}}))
            << read_text(dir.file("javagw.err"));
    }
    // Makes a clean end part of every test of the fixture: a gateway that died or hung during the
    // test fails here.
    void TearDown() override { EXPECT_EQ(gateway.stop(), 0); }

    // Returns the exit status of qx_misctl. `out` is emptied first, so the checks that follow see
    // the output of this call alone.
    int run(std::vector<std::string> args) {
        out.clear();
        return mis.misctl(args, &out);
    }

    TempDir dir;
    Emulator mis{dir, "127.0.0.1"};
    Process gateway;
    std::string rules = dir.file("no_access_rules");
    std::string out;
};

const std::string object_class_value = "objectClass = { 1 3 6 1 4 1 32473 2 2 2 10 3 1 }";
// The hexadecimal form of the octets "TORQ" (54 4F 52 51), the value that the managedDNs check
// shows as text for the same attribute.
const std::string table_type_value = "{1 3 6 1 4 1 32473 2 2 2 10 7 4} = '544F5251'H";

TEST_F(JavagwRoot, AnswersAGetOfItsThreeAttributesInTheirOrderOrTheOrderAskedFor) {
    ASSERT_EQ(run({"get", javagw_root}), 0) << out;
    // Each position is checked against npos before the order is compared: npos is the largest
    // size_t, so a missing last attribute would otherwise pass as coming last.
    const std::size_t oc = out.find(object_class_value), nb = out.find("nameBinding = [0]:"),
                      type = out.find(table_type_value);
    ASSERT_NE(oc, std::string::npos) << out;
    ASSERT_NE(nb, std::string::npos) << out;
    ASSERT_NE(type, std::string::npos) << out;
    EXPECT_LT(oc, nb);
    EXPECT_LT(nb, type);

    // Asked for in the reverse of the default order, and without nameBinding, which must then stay
    // out of the reply.
    ASSERT_EQ(run({"get", javagw_root, "1.3.6.1.4.1.32473.2.2.2.10.7.4", "objectClass"}), 0) << out;
    EXPECT_LT(out.find(table_type_value), out.find(object_class_value)) << out;
    EXPECT_EQ(out.find("nameBinding"), std::string::npos) << out;
}

// One known and one unknown attribute are asked for together: the request fails as a whole, and
// the value of the known one is not returned beside the error.
TEST_F(JavagwRoot, AnswersAnUnknownAttributeWithAGetListErrorOfTheMissingOnesOnly) {
    EXPECT_EQ(run({"get", javagw_root, "objectClass", "2.9.3.2.7.99"}), 1) << out;
    EXPECT_NE(out.find("ERROR 21"), std::string::npos) << out;
    EXPECT_EQ(count(out, "[0]:{ 5, {2 9 3 2 7 99} }"), 2u) << out; // the list and its parameter
    EXPECT_EQ(out.find(object_class_value), std::string::npos) << out;
}

TEST_F(JavagwRoot, EvaluatesItsFilterOnItself) {
    // The two filters differ in the last arc alone, 1 for the root's class and 2 for another, so
    // the outcome depends on the comparison and not on the form of the filter.
    const std::string is_root = "item:equality:{objectClass, [0]:{1 3 6 1 4 1 32473 2 2 2 10 3 1}}";
    const std::string is_other =
        "item:equality:{objectClass, [0]:{1 3 6 1 4 1 32473 2 2 2 10 3 2}}";
    ASSERT_EQ(run({"-filter", is_root, "get", javagw_root, "objectClass"}), 0) << out;
    EXPECT_NE(out.find(object_class_value), std::string::npos) << out;
    // Without a scope, a filter that rejects the object is answered as an error; the scoped get
    // below, with the same filter, succeeds with an empty series.
    EXPECT_EQ(run({"-filter", is_other, "get", javagw_root}), 1) << out;
    EXPECT_NE(out.find("ERROR 15"), std::string::npos) << out;
    // Its naming attribute holds the value its own get gives.
    EXPECT_EQ(run({"-filter", "item:equality:{1.3.6.1.4.1.32473.2.2.2.10.7.4, '544F5251'H}", "get",
                   javagw_root, "objectClass"}),
              0)
        << out;
    // Scoped from the root: a false filter passes over the root, and the series still ends.
    ASSERT_EQ(run({"-scope", "3", "0", "-filter", is_other, "get", javagw_root}), 0) << out;
    EXPECT_EQ(out, "GET_RES 8\n");
}

TEST_F(JavagwRoot, AnswersScopedGetsWithLinkedRepliesAndTheFinalOne) {
    ASSERT_EQ(run({"-scope", "3", "0", "get", javagw_root, "objectClass"}), 0) << out;
    EXPECT_EQ(out.find("GET_RES 8 linked"), 0u) << out;
    // "GET_RES 8 linked" contains "GET_RES 8", so the two are the one linked reply and the final
    // reply that closes the series.
    EXPECT_EQ(count(out, "GET_RES 8"), 2u) << out;
    // Base to level 0 holds not even the root.
    ASSERT_EQ(run({"-scope", "2", "0", "get", javagw_root}), 0) << out;
    EXPECT_EQ(out, "GET_RES 8\n");
    // Atomic: a linked error reply turns the whole series into one processing failure.
    EXPECT_EQ(run({"-atomic", "-scope", "3", "0", "get", javagw_root, "2.9.3.2.7.99"}), 1) << out;
    EXPECT_EQ(out.find("ERROR 24"), 0u) << out;
    EXPECT_EQ(out.find("linked"), std::string::npos) << out;
}

TEST_F(JavagwRoot, AnswersBadInstancesAndRefusedOperationsWithAnError) {
    const std::string root = javagw_root;
    // The cases share one gateway, so each also shows that the errors before it did not stop the
    // service. The error must stand at position 0, with nothing printed ahead of it.
    struct Case {
        std::vector<std::string> args;
        std::string error;
    } cases[] = {
        // An agent-level name that is neither the root's nor an agent's.
        {{"get", root + "/2.9.3.2.7.99=\"x\""}, "ERROR 15"},
        // No agent of that name.
        {{"get", root + "/1.3.6.1.4.1.32473.2.2.2.133.7.1=\"a1\""}, "ERROR 15"},
        {{"get", root + "/1.3.6.1.4.1.32473.2.2.2.133.7.1=\"a1\"/2.9.3.2.7.99=\"w\""}, "ERROR 15"},
        // The root supports get only.
        {{"set", root, "objectClass=1.2.3"}, "ERROR 38"},
        {{"delete", root}, "ERROR 38"},
        {{"action", root, "2.9.3.2.9.1", "NULL"}, "ERROR 38"},
        {{"create", root, "2.9.3.2.3.13"}, "ERROR 25"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(run(c.args), 1) << c.args[0] << " " << c.args[1] << "\n" << out;
        EXPECT_EQ(out.find(c.error), 0u) << c.args[0] << " " << c.args[1] << "\n" << out;
    }
}

// A manager in-process, to see every reply the MIS relays.
class JavagwManager : public JavagwRoot {
protected:
    // The base goes first because the client needs the port of a running emulator. The && keeps
    // login from being tried on a failed connection, and `error` then holds the reason of
    // whichever step failed.
    void SetUp() override {
        JavagwRoot::SetUp();
        std::string error;
        ASSERT_TRUE(client.connect("127.0.0.1", mis.port(), error) &&
                    client.login("javagw_e2e_tests", e2e::test_user, e2e::test_password, error))
            << error;
    }

    // Builds a request of the given type on the root with a fresh invoke id. Call it after login,
    // since both addresses come from the login response. Nothing specific to the type is filled
    // in, so a SET_REQ made here carries no modifications.
    MessagePtr request(MessType type) {
        MessagePtr m(Message::new_message(type));
        m->set_invoke_id(client.next_invoke_id());
        m->set_oi(fdn2oi(javagw_root));
        Asn1Value any;
        any.encode_oid(TAG_CONT(0), Oid("2.9.3.4.3.42"));
        m->set_oc(any);
        m->set_source(client.login_response().client_address);
        m->set_destination(client.login_response().mis_address);
        return m;
    }

    // Returns the next message that is not an event report, or null after recording a failure, so
    // callers must check the result before using it. The time limit applies to each PDU read, not
    // to the whole wait.
    MessagePtr next_reply() {
        std::string error;
        for (;;) {
            qxwire::Pdu pdu;
            if (!client.next_pdu(pdu, error, 20000)) {
                ADD_FAILURE() << "no reply: " << error;
                return nullptr;
            }
            if (pdu.is_message() && pdu.message->type() != EVENT_REP)
                return std::move(pdu.message);
        }
    }

    // Sends a get of the root and expects its one reply next: nothing owed to an earlier
    // request comes before it.
    void expect_next_is_get_reply() {
        // Works as a fence after another exchange: the fresh invoke id differs from the earlier
        // ones, so a late second reply is read here first and fails the comparison.
        MessagePtr get = request(GET_REQ);
        ASSERT_TRUE(client.send(*get));
        MessagePtr r = next_reply();
        ASSERT_TRUE(r);
        EXPECT_EQ(r->invoke_id(), get->invoke_id()) << "a stray reply of type " << r->type();
        EXPECT_EQ(r->type(), GET_RES);
    }

    mis::MisClient client;
};

// The rule is written before the base SetUp starts the gateway, so it is in force from the first
// request. It denies set alone, which leaves the get of expect_next_is_get_reply usable.
class JavagwRefusing : public JavagwManager {
protected:
    void SetUp() override {
        std::ofstream(rules) << "deny user=tester op=set\n";
        JavagwManager::SetUp();
    }
};

// Type 16 is the refusal that qx_misctl prints as ERROR 16. The root would answer a set with 38,
// so a request that was refused and still passed on would show up as a second reply.
TEST_F(JavagwRefusing, AnswersARefusedRequestOnceWithTheEnginesReply) {
    MessagePtr set = request(SET_REQ);
    ASSERT_TRUE(client.send(*set));
    MessagePtr r = next_reply();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->invoke_id(), set->invoke_id());
    EXPECT_EQ(r->type(), 16);
    expect_next_is_get_reply();
}

TEST_F(JavagwRefusing, ReadsItsRulesAgainAtAnAccessControlEvent) {
    // Establishes that the deny rule is in force before it is replaced; without this the change of
    // error below would prove nothing.
    ASSERT_EQ(run({"set", javagw_root, "objectClass=1.2.3"}), 1) << out;
    EXPECT_EQ(out.find("ERROR 16"), 0u) << out;
    // The temporary stream truncates the file and closes it at the end of this statement, so the
    // new rules are complete on disk before the event that makes the gateway read them.
    std::ofstream(rules) << "permit\n";
    // An object of an access-control class appears: its creation passes the gateway's
    // discriminator and reaches the engine, which reads the rules again.
    ASSERT_EQ(run({"create", "logId=77", "\"QX Access Control\":group"}), 0) << out;
    bool reread = false;
    // The create is answered without waiting for the gateway to handle the event, so the set is
    // repeated, with up to 100 pauses of 50 ms, about 5 seconds. Its exit status is ignored
    // because the set fails under both rules; the error number tells them apart.
    for (int i = 0; i < 100 && !reread; ++i) {
        run({"set", javagw_root, "objectClass=1.2.3"});
        reread = out.find("ERROR 38") == 0; // past the engine: the root supports no set
        if (!reread)
            usleep(50000);
    }
    EXPECT_TRUE(reread) << out;
}

TEST_F(JavagwManager, AnswersAGetAndItsCancelGetEachOnce) {
    // Both leave in one write, so that the gateway may read the cancel-get while it answers
    // the get: either it cancels the get (13) or the get has ended (no such invoke id, 36).
    MessagePtr get = request(GET_REQ);
    // The cancel-get takes over the invoke id of the get it is aimed at, replacing the one
    // request() drew. Both replies therefore carry the same id and can be told apart by type
    // alone.
    MessagePtr cancel = request(CANCEL_GET_REQ);
    cancel->set_invoke_id(get->invoke_id());
    // Framed by hand and joined in one buffer, since client.send would write the two requests
    // separately. A short write fails the assertion below.
    DataUnit both = qxwire::make_frame(qxwire::encode_message(*get));
    const DataUnit second = qxwire::make_frame(qxwire::encode_message(*cancel));
    both.append(second.data(), second.length());
    ASSERT_EQ(::write(client.fd(), both.data(), both.length()),
              static_cast<ssize_t>(both.length()));
    // Reads until each request has at least one reply, in either order. A cancelled get is
    // answered with 13, which falls to the else branch as the get's reply. A duplicate that
    // arrives before the loop ends makes a count 2, and a later one is caught by the closing get.
    int get_replies = 0, cancel_replies = 0;
    while (get_replies == 0 || cancel_replies == 0) {
        MessagePtr r = next_reply();
        ASSERT_TRUE(r);
        ASSERT_EQ(r->invoke_id(), get->invoke_id());
        if (r->type() == CANCEL_GET_RES || r->type() == 36)
            ++cancel_replies;
        else
            ++get_replies;
    }
    EXPECT_EQ(get_replies, 1);
    EXPECT_EQ(cancel_replies, 1);
    expect_next_is_get_reply();
}

} // namespace
