// qx_srvadmin's command mode against two joined emulators and the name server: its command
// line, a whole connect and disconnect, the retries and refusals, each result checked on both
// emulators with qx_misctl.
#include "joined_mis.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using e2e::JoinedMis;

// L's agent entry for R: connecting creates it and disconnecting removes it. Both names are
// relative to L's own system, so they are read through on_l.
const char* const l_entry = "agentTableType=\"CMIP\"/agentId=id:\"mis-r\"";
const char* const connect_mgr = "subsystemId=\"QX-MIS\"/connectMgrId=\"ConnectMgr\"";

bool has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// Each test gets its own directory and pair of emulators, so nothing carries over between tests. A
// test calls start first, because port is empty until then and connect passes it on the command
// line. The tool's effect is then read back with on_l and on_r, independently of what the tool
// printed.
class SrvadminCommandMode : public ::testing::Test {
protected:
    void SetUp() override {
        if (!JoinedMis::hosts_file_workable())
            GTEST_SKIP() << "needs root, mount namespaces and the user nobody";
    }
    void start(const std::vector<std::string>& l = {}, const std::vector<std::string>& r = {},
               bool name_server = true, const std::function<void()>& before = {}) {
        // port is filled after mis.start returns, so a `before` callback has to ask mis.port()
        // itself.
        ASSERT_TRUE(mis.start(l, r, name_server, before));
        port = std::to_string(mis.port());
    }
    JoinedMis::Run connect(const std::string& remote = "mis-r", bool as_root = true) {
        return mis.srvadmin({"-host", "mis-l", "-remote", remote, "-port", port}, as_root);
    }
    JoinedMis::Run disconnect(bool as_root = true) {
        return mis.srvadmin({"-host", "mis-l", "-remote", "mis-r", "-break"}, as_root);
    }
    std::string on_l(const std::vector<std::string>& args) {
        std::string out;
        // The status is dropped and callers match on the text. A test that needs the status calls
        // mis.misctl directly.
        mis.misctl(JoinedMis::l_address, args, &out);
        return out;
    }
    std::string on_r(const std::vector<std::string>& args) {
        std::string out;
        mis.misctl(JoinedMis::r_address, args, &out);
        return out;
    }
    // Every object of R's system one level down, as R itself shows them.
    std::string r_objects() {
        return on_r({"-scope", "2", "2", "get", "/systemId=name:\"mis-r\""});
    }
    // The connection's objects on R: forwarding discriminators and agent entries.
    static int count(const std::string& text, const std::string& part) {
        // The search resumes one character after each match, so overlapping matches count too:
        // "aa" is found twice in "aaa". An empty part would match at every position.
        int n = 0;
        for (std::size_t at = text.find(part); at != std::string::npos;
             at = text.find(part, at + 1))
            ++n;
        return n;
    }
    std::string l_agents() {
        // Asking for managedDNs makes R's name show up in two ways: as an entry's id, or among the
        // names that an entry with some other id routes.
        return on_l({"-scope", "1", "1", "get", "agentTableType=\"CMIP\"", "managedDNs"});
    }
    // Looks at both ends: L's agent entries and connect manager must not mention R, and R must
    // hold no discriminator and no agent entry at all. It therefore fits only tests that give R no
    // agent entry of their own, and R must still be running to make the answer meaningful.
    void expect_nothing_left() {
        EXPECT_FALSE(has(l_agents(), "mis-r")) << l_agents();
        EXPECT_FALSE(has(on_l({"get", connect_mgr}), "mis-r"));
        const std::string r = r_objects();
        EXPECT_FALSE(has(r, "eventForwardingDiscriminator")) << r;
        EXPECT_FALSE(has(r, "agentId=")) << r;
    }

    // Declared before mis, which is built from it: members are destroyed in reverse order, so the
    // directory outlives the emulators using it.
    e2e::TempDir dir;
    JoinedMis mis{dir};
    std::string port;
};

TEST_F(SrvadminCommandMode, CommandLinesGiveTheirTextsAndStatuses) {
    // The name server stays down: none of these may reach a login.
    start({}, {}, false);
    // One command line with its expected text and exit status. Most refusals here still exit with
    // 0, so the text is what tells them from success; 255 is how a status of -1 appears to the
    // parent process. The ports 0 and 65536 lie just outside the range 1 to 65535, while "12x"
    // already fails as a number.
    struct Case {
        std::vector<std::string> args;
        bool as_root;
        const char* text;
        int status;
        std::string user = JoinedMis::plain_user;
    } cases[] = {
        {{"-help"}, true, "Usage: qx_srvadmin [-host <server>]", 0},
        {{"-host"}, true, "Usage: qx_srvadmin [-host <server>]", 0},
        {{"-host", "mis-l", "-break"},
         true,
         "Please use -r <remote mis> to specify remote MIS.",
         0},
        {{"-host", "mis-l", "-remote", "mis-r", "-port", "12x"},
         true,
         "Port number must be a integer.",
         0},
        // Digits that name no port, refused as the window refuses them.
        {{"-host", "mis-l", "-remote", "mis-r", "-port", "0"},
         true,
         "The port must be a number from 1 to 65535.",
         0},
        {{"-host", "mis-l", "-remote", "mis-r", "-port", "65536"},
         true,
         "The port must be a number from 1 to 65535.",
         0},
        {{"-host", "mis-l", "-remote", "mis-l"},
         true,
         "Local & remote MIS can't have same names.",
         0},
        {{"-parameters"}, false, "you must be root to execute this option, exiting.", 255},
        // A user id without a user entry is denied too.
        {{"-parameters"}, false, "could not find the user information, exiting", 255, "54321"},
    };
    for (const Case& c : cases) {
        const JoinedMis::Run run = mis.srvadmin(c.args, c.as_root, c.user);
        EXPECT_EQ(run.status, c.status) << c.text;
        EXPECT_TRUE(has(run.text, c.text)) << run.text;
        // This line would show that the tool had gone on to the login, so its absence proves that
        // the command line alone decided the result.
        EXPECT_FALSE(has(run.text, "Connecting to platform")) << run.text;
    }
}

TEST_F(SrvadminCommandMode, ConnectsBothMisAndDisconnectsThemAgain) {
    start();
    JoinedMis::Run run = connect();
    EXPECT_EQ(run.status, 0);
    // Failed connections also exit with 0, so the message is the real check. It is an assertion
    // because everything below reads objects of the finished connection.
    ASSERT_TRUE(has(run.text, "Successfully connected to remote MIS mis-r.")) << run.text;

    // The title checked below ends in 109 105 115 45 114, the character codes of m, i, s, - and r.
    const std::string entry = on_l({"get", l_entry});
    EXPECT_TRUE(has(entry, "attributeValue name : \"mis-r\"")) << entry;
    EXPECT_TRUE(has(entry, "networkSAP = \"127.0.0.3:" + port + "\"")) << entry;
    // The title corrected to R's own: made up from its name, not the system title 1.1.1.1.
    EXPECT_TRUE(has(entry, "109 105 115 45 114 }")) << entry;
    EXPECT_TRUE(has(on_l({"get", connect_mgr}), "system \"mis-r\""));
    std::string r = r_objects();
    EXPECT_TRUE(has(r, "eventForwardingDiscriminator")) << r;
    // An `and` filter with no terms is true for every event, so this discriminator forwards all of
    // them.
    EXPECT_TRUE(has(r, "discriminatorConstruct = and : { }")) << r;
    EXPECT_TRUE(has(r, "networkSAP = \"127.0.0.2:" + port + "\"")) << r;
    // L now routes R's names to R.
    EXPECT_TRUE(has(on_l({"get", "/systemId=name:\"mis-r\"/subsystemId=\"QX-MIS\"", "qxVersion"}),
                    "qxVersion = \"2.1 (beta)\""));

    // Again, the local MIS named by its address (its system name is taken from the login):
    // updated, nothing new made, one registration.
    run = mis.srvadmin({"-host", JoinedMis::l_address, "-remote", "mis-r", "-port", port});
    EXPECT_TRUE(has(run.text, "Successfully connected to remote MIS mis-r.")) << run.text;
    r = r_objects();
    // The "class:" prefix ties each match to an object's heading, so the same class named inside
    // an attribute value is not counted.
    EXPECT_EQ(
        count(r, "class: \"Rec. X.721 | ISO/IEC 10165-2 : 1992\":eventForwardingDiscriminator"), 1)
        << r;
    EXPECT_EQ(count(r, "class: \"RU VIR\":cmipAgent"), 1) << r;
    EXPECT_EQ(count(l_agents(), "class: \"RU VIR\":cmipAgent"), 2)
        << l_agents(); // and the name server's
    const std::string mgr = on_l({"get", connect_mgr});
    // The first and last occurrence are at the same position, so R's name is registered no more
    // than once after two connects.
    EXPECT_EQ(mgr.find("mis-r"), mgr.rfind("mis-r")) << mgr;

    run = disconnect();
    EXPECT_EQ(run.status, 0);
    EXPECT_TRUE(has(run.text, "Successfully disconnected from remote MIS mis-r.")) << run.text;
    expect_nothing_left();
    // Disconnecting again finds no connection and says so, which shows that the first run did the
    // whole job.
    run = disconnect();
    EXPECT_TRUE(has(run.text, "Connection doesn't exist.")) << run.text;
}

TEST_F(SrvadminCommandMode, AnOldRemoteMisIsRefusedAndTheConnectionUndone) {
    // The second list goes to R, so L keeps its normal version and just the remote side reports
    // 1.9, below the 2.0 the tool demands.
    start({}, {"-kernel-version", "1.9"});
    const JoinedMis::Run run = connect();
    EXPECT_EQ(run.status, 0);
    EXPECT_TRUE(has(run.text, "mis-r is not a valid MIS, it should be greater than 2.0 release"))
        << run.text;
    EXPECT_TRUE(has(run.text, "Unable to connect to remote MIS mis-r.")) << run.text;
    expect_nothing_left();
}

TEST_F(SrvadminCommandMode, ADomainNameIsTriedLabelByLabel) {
    start();
    const JoinedMis::Run run = connect("mis-r.test.example");
    // The messages keep the name as it was typed, while the entry made on L is stored under the
    // short name "mis-r", where l_entry finds it.
    EXPECT_TRUE(has(run.text, "Successfully connected to remote MIS mis-r.test.example."))
        << run.text;
    const std::string entry = on_l({"get", l_entry});
    EXPECT_TRUE(has(entry, "attributeValue name : \"mis-r\"")) << entry;
    EXPECT_TRUE(has(r_objects(), "eventForwardingDiscriminator"));
}

TEST_F(SrvadminCommandMode, ARemoteMisThatIsDownIsTriedByEachNameAndTheEntryUndone) {
    start();
    // R is stopped after start, which brings both emulators up together.
    mis.stop_remote();
    const JoinedMis::Run run = connect("mis-r.test.example");
    // The two spaces before the name are part of the expected text.
    EXPECT_TRUE(has(run.text, "Unable to communicate to remote MIS  mis-r.test.example.\n"
                              "Either the MIS is not installed, or is not running."))
        << run.text;
    // R is down and cannot be queried, so the clean-up is checked on L alone instead of with
    // expect_nothing_left.
    EXPECT_FALSE(has(l_agents(), "mis-r")) << l_agents();
    EXPECT_FALSE(has(on_l({"get", connect_mgr}), "mis-r"));
}

TEST_F(SrvadminCommandMode, AnUnresolvableNameIsRefusedBeforeAnyRequest) {
    start();
    // The .invalid domain is reserved and never resolves, so the result does not depend on the
    // machine's resolver.
    const JoinedMis::Run run = connect("no-such-mis.invalid");
    EXPECT_EQ(run.status, 0);
    EXPECT_TRUE(has(run.text, "no-such-mis.invalid is an invalid hostname.")) << run.text;
    EXPECT_FALSE(has(run.text, "Connecting to remote MIS")) << run.text;
    expect_nothing_left();
}

TEST_F(SrvadminCommandMode, ANumericRemoteIsTakenByItsHostNameOrRefused) {
    // An entry of the id every numeric remote would be cut to: it stays as it is.
    const std::string entry_127 = "agentTableType=\"CMIP\"/agentId=id:\"127\"";
    start();
    std::string made;
    ASSERT_EQ(mis.misctl(JoinedMis::l_address,
                         {"create", entry_127, "\"RU VIR\":cmipAgent",
                          "applicationEntityTitle=objectIdentifier : { 1 3 9 7 }",
                          "managedDNs={ { { { systemId, name : \"elsewhere\" } } } }",
                          "networkSAP=\"127.0.0.9:5555\""},
                         &made),
              0)
        << made;
    // The whole text of the entry is kept, so the comparison after each address notices a changed
    // attribute as well as a deleted entry.
    const std::string kept = on_l({"get", entry_127});
    ASSERT_TRUE(has(kept, "elsewhere")) << kept;
    // Addresses without a name, in each form the resolver reads: as a system name each would
    // be cut to "127".
    for (const char* remote :
         {"127.0.0.9", "127.41.3", "2130716931", "0x7f.0.41.3", "127.0.41.03", "0177.0.0.9"}) {
        SCOPED_TRACE(remote);
        // Connecting and breaking must both refuse, since a break that cut the address to "127"
        // would take down the unrelated entry.
        for (const bool breaking : {false, true}) {
            const JoinedMis::Run run =
                breaking ? mis.srvadmin({"-host", "mis-l", "-remote", remote, "-break"})
                         : connect(remote);
            EXPECT_TRUE(has(run.text,
                            std::string(remote) + " is an invalid hostname. It has no host name."))
                << run.text;
            EXPECT_FALSE(has(run.text, "Connecting to remote MIS")) << run.text;
            EXPECT_FALSE(has(run.text, "Disconnecting from remote MIS")) << run.text;
        }
        EXPECT_EQ(on_l({"get", entry_127}), kept);
        // The opening quote restricts the match to a name that begins with 127.
        EXPECT_FALSE(has(on_l({"get", connect_mgr}), "\"127")) << on_l({"get", connect_mgr});
        expect_nothing_left(); // on R: no discriminator, no entry
    }
    // This address does have a host name, mis-r, so the connection is made and its entry is stored
    // under that name, although the message repeats the address.
    JoinedMis::Run run = connect(JoinedMis::r_address);
    EXPECT_TRUE(has(run.text, "Successfully connected to remote MIS 127.0.0.3.")) << run.text;
    EXPECT_TRUE(has(on_l({"get", l_entry}), "attributeValue name : \"mis-r\""));
}

TEST_F(SrvadminCommandMode, AFailedFirstCreateClearsTheFdnTableAndWritesAgain) {
    start({"-fail-agent-creates", "1"});
    // A stale registration of R's name, which nothing claims: the clean-up takes it out.
    const char* const fdn_table = "subsystemId=\"QX-MIS\"/subsystemId=\"FdnTable\"";
    on_l({"action", fdn_table, "qxRegisterFdn",
          "{ [2]:{ set:{ { systemId, \"mis-r\" } } }, [1] { [0] { 0, 7, \"stale\" } } }"});
    // on_l drops the status of the action above, so this confirms that the stale registration
    // exists; without it the final check would pass with nothing removed.
    ASSERT_TRUE(has(on_l({"action", fdn_table, "qxListFdns", "NULL"}), "mis-r"));
    // -debug is passed because this test follows the tool's retry steps by their messages.
    const JoinedMis::Run run =
        mis.srvadmin({"-host", "mis-l", "-remote", "mis-r", "-port", port, "-debug"});
    EXPECT_TRUE(has(run.text, "Try to remove fdn entry.")) << run.text;
    EXPECT_TRUE(has(run.text, "Try write_to_platform again")) << run.text;
    EXPECT_TRUE(has(run.text, "Successfully connected to remote MIS mis-r.")) << run.text;
    EXPECT_TRUE(has(on_l({"get", l_entry}), "name : \"mis-r\""));
    const std::string listed = on_l({"action", fdn_table, "qxListFdns", "NULL"});
    EXPECT_FALSE(has(listed, "mis-r")) << listed;
}

TEST_F(SrvadminCommandMode, AnFdnEntryThatAnAgentEntryClaimsIsKept) {
    const char* const fdn_table = "subsystemId=\"QX-MIS\"/subsystemId=\"FdnTable\"";
    // The setup runs inside start, before the fixture's port is filled, hence mis.port() for the
    // address. It gives R's name both a registration and an agent entry that claims it, where the
    // previous test had the registration alone.
    start({"-fail-agent-creates", "1"}, {}, true, [&] {
        // Another entry of L routes R's names already.
        on_l({"create", "agentTableType=\"CMIP\"/agentId=id:\"other\"", "\"RU VIR\":cmipAgent",
              "managedDNs={ { { { systemId, name : \"mis-r\" } } } }",
              "networkSAP=\"127.0.0.3:" + std::to_string(mis.port()) + "\""});
        on_l({"action", fdn_table, "qxRegisterFdn",
              "{ [2]:{ set:{ { systemId, \"mis-r\" } } }, [1] { [0] { 0, 7, \"claimed\" } } }"});
    });
    // Confirms that the claiming entry was created, in either notation of its id; otherwise the
    // registration would count as stale.
    ASSERT_TRUE(has(l_agents(), "id:\"other\"") || has(l_agents(), "agentId=\"other\""))
        << l_agents();
    const JoinedMis::Run run =
        mis.srvadmin({"-host", "mis-l", "-remote", "mis-r", "-port", port, "-debug"});
    // The retry message shows that the first create failed, so the clean-up had its chance to
    // remove the registration and left it.
    EXPECT_TRUE(has(run.text, "Try write_to_platform again")) << run.text;
    const std::string listed = on_l({"action", fdn_table, "qxListFdns", "NULL"});
    EXPECT_TRUE(has(listed, "mis-r")) << listed;
}

TEST_F(SrvadminCommandMode, AUserWithoutTheRightsWritesNothing) {
    start();
    JoinedMis::Run run = connect("mis-r", false);
    EXPECT_EQ(run.status, 0);
    EXPECT_TRUE(has(run.text, "Not authorized to connect.")) << run.text;
    expect_nothing_left();
    // Refusing a disconnect can only be shown on an existing connection, so root makes one first.
    // L's entry must still be there after the plain user's attempt.
    ASSERT_TRUE(has(connect().text, "Successfully connected"));
    run = disconnect(false);
    EXPECT_TRUE(has(run.text, "Not authorized to disconnect.")) << run.text;
    EXPECT_TRUE(has(on_l({"get", l_entry}), "name : \"mis-r\""));
}

TEST_F(SrvadminCommandMode, WithoutTheNameServerTheTitleCheckFailsAndNothingIsLeft) {
    start();
    // Stopped after start, so both emulators came up with the name server running and just the
    // tool's title check misses it.
    mis.stop_name_server();
    const JoinedMis::Run run = connect();
    EXPECT_EQ(run.status, 0);
    EXPECT_TRUE(has(run.text, "Unable to create CMIP agent on MIS mis-l.")) << run.text;
    EXPECT_TRUE(has(run.text, "the name server does not know the title of MIS mis-l")) << run.text;
    expect_nothing_left();
}

TEST_F(SrvadminCommandMode, AConnectionLeftHalfMadeSaysSoAndDisconnectTakesItDown) {
    // R refuses the entry for L, the last object of a connection.
    start({}, {"-fail-agent-creates", "1"});
    // L's create is unaffected, as the failure setting went to R. The run therefore gets as far as
    // R's discriminator and stops at R's entry for L.
    JoinedMis::Run run = connect();
    EXPECT_TRUE(has(run.text, "Unable to create CMIP agent on MIS mis-r.")) << run.text;
    // The note on a line of its own, after the MIS's reason, and before the step's failure.
    const std::size_t note =
        run.text.find("The connection is half made: disconnect (-break) to take it down.\n"
                      "Unable to connect to remote MIS mis-r.");
    // An assertion, because the next line indexes the text at note - 1 and must not do so with
    // npos.
    ASSERT_NE(note, std::string::npos) << run.text;
    EXPECT_EQ(run.text[note - 1], '\n') << run.text;
    // The discriminator made before the failure is still on R, which is what makes the connection
    // half made.
    EXPECT_TRUE(has(r_objects(), "eventForwardingDiscriminator"));
    // The disconnect has to succeed although R's entry for L was never created, and must still
    // remove everything else.
    run = disconnect();
    EXPECT_TRUE(has(run.text, "Successfully disconnected from remote MIS mis-r.")) << run.text;
    expect_nothing_left();
}

} // namespace
