// The name server qx_dirsrv against the emulator: start-up, the four actions through
// qx_misctl, the push to a test event-distribution server, persistence across a restart,
// volatile entries following the MIS's agent table, and a program on the client library.
#include "big_filters.h"
#include "harness.h"

#include "dirclnt/aet_names.h"
#include "vqa/asn1_value.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

const std::string table = "/\"AETitles\":nameId=\"qx_dirsrv\"";

std::string title_value(const char* name, long instance) {
    Oid t;
    AETGlobals::make_up_aetitle(name, instance, t);
    return "{" + t.blank_text() + "}";
}

// The MIS's own title: its system name on the MIS's application name.
Oid mis_title_oid() {
    Oid t;
    AETGlobals::make_up_aetitle(AETGlobals::AET_MIS, "testhost", t, 0, nullptr);
    return t;
}

std::string dotted_title(const char* name, long instance) {
    Oid t;
    AETGlobals::make_up_aetitle(name, instance, t);
    return t.dotted();
}

// The text after "actionReply: " of qx_misctl's output; "(none)" when the reply has none.
std::string reply_of(const std::string& out) {
    const std::size_t at = out.find("actionReply: ");
    if (at == std::string::npos)
        return "(none)";
    const std::size_t end = out.find('\n', at);
    return out.substr(at + 13, end == std::string::npos ? std::string::npos : end - at - 13);
}

std::string to_hex(const DataUnit& d) {
    static const char* digits = "0123456789ABCDEF";
    std::string out;
    for (std::size_t i = 0; i < d.length(); ++i) {
        out += digits[d.data()[i] >> 4];
        out += digits[d.data()[i] & 15];
    }
    return out;
}

std::string from_hex(const std::string& hex) {
    std::string out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return out;
}

// A program found along PATH (the harness starts programs by their path).
std::string program_path(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    for (std::size_t at = 0; at <= dirs.size();) {
        std::size_t end = dirs.find(':', at);
        if (end == std::string::npos)
            end = dirs.size();
        const std::string candidate = dirs.substr(at, end - at) + "/" + name;
        if (::access(candidate.c_str(), X_OK) == 0)
            return candidate;
        at = end + 1;
    }
    return name;
}

bool file_exists(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

class NameServer : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(mis.started());
        pw = dir.file("pw");
        {
            std::ofstream f(pw);
            f << e2e::test_password << "\n";
        }
        ::chmod(pw.c_str(), 0600);
        marker = dir.file("ns-not-ready");
        ns_port = e2e::free_port();
    }

    std::map<std::string, std::string> env() const {
        auto e = mis.client_env();
        e["QX_MIS_DEFAULT_PORT"] = std::to_string(mis.port());
        e["NS_MPA_DEFAULT_PORT"] = port_text.empty() ? std::to_string(ns_port) : port_text;
        e["QX_PASSWORD_FILE"] = pw;
        e["QX_NS_MARKER"] = marker;
        e["QX_INSTALLATION_FILE"] = dir.file("no-installation");
        e["QX_ACCESS_RULES"] = dir.file("no-rules");
        if (!db_type.empty())
            e["QX_DB_SERVER_TYPE"] = db_type;
        return e;
    }

    e2e::Process start_dirsrv(const std::vector<std::string>& args = {}, bool with_marker = true) {
        if (with_marker)
            std::ofstream(marker) << "";
        std::vector<std::string> argv{QX_E2E_DIRSRV};
        argv.insert(argv.end(), args.begin(), args.end());
        return e2e::Process(argv, env(), dir.file("dirsrv.err"));
    }

    void serve(bool with_marker = true) {
        ns = start_dirsrv({}, with_marker);
        ASSERT_TRUE(ns.wait_for("qx_dirsrv: ready on port", nullptr, 30000))
            << stderr_of("dirsrv.err");
    }

    void start_evdist(long instance = 1) {
        evdist = e2e::Process({QX_E2E_EVDIST, "-instance", std::to_string(instance)}, env(),
                              dir.file("evdist.err"));
        ASSERT_TRUE(evdist.wait_for("qx_evdist: ready on port", nullptr, 30000))
            << stderr_of("evdist.err");
    }

    std::string action(const char* label, const std::string& info) {
        std::string out;
        mis.misctl({"action", table, label, info}, &out);
        return reply_of(out);
    }

    std::string client(const std::vector<std::string>& args) {
        std::vector<std::string> argv{QX_E2E_AETCLIENT};
        argv.insert(argv.end(), args.begin(), args.end());
        e2e::Process p(argv, env(), dir.file("client.err"));
        std::string out;
        p.finish(&out);
        return out;
    }

    // Waits (bounded) until the client's lookup of the title says what is expected.
    bool lookup_becomes(const char* name, long instance, const std::string& prefix) {
        for (int i = 0; i < 100; ++i) {
            if (client({"get", name, std::to_string(instance)}).rfind(prefix, 0) == 0)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
        return false;
    }

    std::string stderr_of(const char* name) const {
        std::ifstream f(dir.file(name));
        return std::string(std::istreambuf_iterator<char>(f), {});
    }

    void survives_restart();

    void restart() {
        ASSERT_EQ(ns.stop(), 0);
        serve();
    }

    // Asks again (bounded) until the action's reply satisfies `ok`; the last reply.
    template <class Pred>
    std::string reply_becomes(const char* label, const std::string& info, Pred ok) {
        std::string reply;
        for (int i = 0; i < 100; ++i) {
            reply = action(label, info);
            if (ok(reply))
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
        return reply;
    }

    e2e::Process evdist_process(long instance, const std::string& err,
                                const std::map<std::string, std::string>& extra = {}) {
        auto e = env();
        for (const auto& [k, v] : extra)
            e[k] = v;
        return e2e::Process({QX_E2E_EVDIST, "-instance", std::to_string(instance)}, e,
                            dir.file(err));
    }

    void create_agent(const std::string& id, const std::string& nsap) {
        std::string out;
        ASSERT_EQ(mis.misctl({"create", "agentTableType=\"CMIP\"/agentId=id:\"" + id + "\"",
                              "\"RU VIR\":cmipAgent", "presentationSelector='01'H",
                              "sessionSelector='02'H", "transportSelector='03'H",
                              "networkSAP=\"" + nsap + "\"", "agentAddressTag=8",
                              "applicationEntityTitle=objectIdentifier : { 1 1 1 1 }"},
                             &out),
                  0)
            << out;
    }

    e2e::TempDir dir;
    e2e::Emulator mis{dir};
    std::string pw, marker;
    std::uint16_t ns_port = 0;
    std::string port_text; // given in place of ns_port when set
    std::string db_type; // empty: the DBM file
    e2e::Process ns, evdist;
};

TEST_F(NameServer, StartsRegistersAndAnswersTheActionsWithTheirCodes) {
    create_agent("router-a", "10.0.0.1:102");
    std::string out;
    // An agent without a network address gets no entry, and is reported with its attributes.
    ASSERT_EQ(mis.misctl({"create", "agentTableType=\"CMIP\"/agentId=id:\"no-nsap\"",
                          "\"RU VIR\":cmipAgent", "presentationSelector='01'H",
                          "sessionSelector='02'H", "transportSelector='03'H"},
                         &out),
              0)
        << out;
    serve();
    EXPECT_FALSE(file_exists(marker)); // removed once start-up is done
    const std::string err = stderr_of("dirsrv.err");
    EXPECT_NE(err.find("ERROR in deriving agent objects Agent bad data\nAttribute\tValue\n"),
              std::string::npos)
        << err;
    EXPECT_NE(err.find("agentId: \t\"no-nsap\""), std::string::npos) << err;
    EXPECT_EQ(action("\"AETitles\":aetGet", "{" + title_value("no-nsap", 0) + "}"), "2");

    // The agent-table entry routes the table here.
    ASSERT_EQ(mis.misctl({"get", "agentTableType=\"CMIP\"/agentId=id:\"qx_dirsrv\""}, &out), 0);
    char host[256] = {};
    ::gethostname(host, sizeof host - 1);
    EXPECT_NE(out.find(std::string(host) + ":" + std::to_string(ns_port)), std::string::npos)
        << out;
    EXPECT_NE(out.find("agentAddressTag = 8"), std::string::npos) << out;

    // A get on the table answers its class, binding and name whatever was asked.
    ASSERT_EQ(mis.misctl({"get", table, "\"AETitles\":aetEntry"}, &out), 0) << out;
    EXPECT_NE(out.find("nameBinding = \"AETitles\":aetTable-root"), std::string::npos) << out;
    EXPECT_NE(out.find("nameId = \"qx_dirsrv\""), std::string::npos) << out;

    const std::string t = title_value("entry-one", 0);
    struct Case {
        const char* action;
        std::string info;
        std::string reply;
    };
    const Case cases[] = {
        {"\"AETitles\":aetGet", "{" + t + "}", "2"},               // absent
        {"\"AETitles\":aetSet", "{" + t + ", 0, 'c0ffee'H}", "0"}, // added
        {"\"AETitles\":aetSet", "{" + t + ", 0, 'c0ffee'H}", "3"}, // replaced
        {"\"AETitles\":aetSet", "{" + t + ", 7, 'c0ffee'H}", "1"}, // no such persistence
        {"\"AETitles\":aetGet", "5", "1"},                         // not a SEQUENCE
        {"\"AETitles\":aetGet", "{5}", "1"},                       // not an identifier
        {"\"AETitles\":aetGet", "{[0]:{}}", "1"},                  // not an identifier
        {"\"AETitles\":aetGet", "{}", "4"},                        // no title inside
        {"\"AETitles\":aetDelete", "{" + title_value("nobody", 0) + "}", "2"},
        {"\"AETitles\":aetList", "[11]:{[1]:{" + t + "}}", "5"}, // "any" is refused
        {"\"AETitles\":aetList", "[11]:{[0]:{{1 2 9}}}", "2"},   // nothing matches
        {"\"AETitles\":aetList", "{[0]:{{1 2 9}}}", "5"},        // not [11]
        // A pattern that is no whole identifier is malformed too, not a failure.
        {"\"AETitles\":aetList", "[11]:{[0]:\"lab\"}", "5"},   // no braces round it
        {"\"AETitles\":aetList", "[11]:{[0]:{}}", "5"},        // no pattern
        {"\"AETitles\":aetList", "[11]:{[0]:{\"lab\"}}", "5"}, // not an identifier
        {"\"AETitles\":aetUpdate", "NULL", "(none)"},          // not one of the four
    };
    for (const Case& c : cases)
        EXPECT_EQ(action(c.action, c.info), c.reply) << c.action << " " << c.info;

    // A found entry repeats the argument, then its persistence and record.
    EXPECT_EQ(action("\"AETitles\":aetGet", "{" + t + "}"),
              "[0]{ { " + t + " }, 0, 'C0FFEE'H }");
    // Lists by prefix and by suffix.
    const std::string a = title_value("router-a", 0);
    EXPECT_NE(
        action("\"AETitles\":aetList", "[11]:{[0]:{" + title_value("router-a", -1) + "}}").find(a),
        std::string::npos);
    // A pattern under 2.40 stands for the arcs after those two: here the title's last two.
    const std::string suffix = "{2 40 101 0}"; // "...e", instance 0
    const std::string by_suffix = action("\"AETitles\":aetList", "[11]:{[2]:{" + suffix + "}}");
    EXPECT_NE(by_suffix.find(t), std::string::npos) << by_suffix;
    // The MIS's own entry is there, volatile.
    EXPECT_NE(
        action("\"AETitles\":aetGet", "{{" + mis_title_oid().blank_text() + "}}").find(", 1, "),
        std::string::npos);
    EXPECT_EQ(action("\"AETitles\":aetDelete", "{" + t + "}"), "0");
    EXPECT_EQ(action("\"AETitles\":aetGet", "{" + t + "}"), "2");

    // Unconfirmed, a set and a delete are carried out all the same.
    ASSERT_EQ(mis.misctl({"-unconfirmed", "action", table, "\"AETitles\":aetSet",
                          "{" + t + ", 1, '01'H}"}),
              0);
    EXPECT_EQ(action("\"AETitles\":aetGet", "{" + t + "}"), "[0]{ { " + t + " }, 1, '01'H }");
    ASSERT_EQ(
        mis.misctl({"-unconfirmed", "action", table, "\"AETitles\":aetDelete", "{" + t + "}"}), 0);
    EXPECT_EQ(action("\"AETitles\":aetGet", "{" + t + "}"), "2");
}

TEST_F(NameServer, SetAndDeleteReachTheEventDistributionServer) {
    serve();
    start_evdist();
    std::string line;
    Oid title;
    AETGlobals::make_up_aetitle("pushed", 0, title);
    const std::string title_hex = to_hex(title.octets());

    const std::string t = title_value("pushed", 0);
    ASSERT_EQ(action("\"AETitles\":aetSet", "{" + t + ", 1, 'abcd'H}"), "0");
    // (Its own registration came before, perhaps even before it said it was ready.)
    ASSERT_TRUE(evdist.wait_for(title_hex, &line, 20000));
    // The change names the entry attribute, the title and the record, old value without one;
    // an independent reader takes the encoding whole.
    const std::string hex = line.substr(line.find("ber:") + 4);
    const std::string der = dir.file("update.der");
    std::ofstream(der, std::ios::binary) << from_hex(hex);
    std::string parsed;
    e2e::Process reader({program_path("openssl"), "asn1parse", "-inform", "DER", "-in", der}, {},
                        dir.file("openssl.err"));
    ASSERT_EQ(reader.finish(&parsed), 0) << hex;
    EXPECT_NE(parsed.find("GRAPHICSTRING"), std::string::npos) << parsed;
    EXPECT_NE(parsed.find("NULL"), std::string::npos) << parsed;
    auto has = [&](const DataUnit& bytes) { return hex.find(to_hex(bytes)) != std::string::npos; };
    EXPECT_TRUE(has(AETNames::get_ns_entry_attr().octets()));
    EXPECT_TRUE(has(title.octets()));
    EXPECT_NE(hex.find("1902ABCD"), std::string::npos) << hex; // GraphicString of the record
    EXPECT_NE(hex.find("0500"), std::string::npos) << hex;     // NULL: no old record

    // An equal set changes nothing and pushes nothing: the next update is the delete's.
    ASSERT_EQ(action("\"AETitles\":aetSet", "{" + t + ", 1, 'abcd'H}"), "3");
    ASSERT_EQ(action("\"AETitles\":aetDelete", "{" + t + "}"), "0");
    ASSERT_TRUE(evdist.wait_for(title_hex, &line, 20000));
    EXPECT_EQ(line.find("ABCD"), std::string::npos) << line;
}

TEST_F(NameServer, PersistentEntrySurvivesARestartAndARemovedOneStaysRemoved) {
    survives_restart();
}

TEST_F(NameServer, PersistentEntriesSurviveInADatabaseTableToo) {
    db_type = "sqlite";
    survives_restart();
    EXPECT_TRUE(file_exists(dir.file("data/NS/NSdata.db")));
    EXPECT_FALSE(file_exists(dir.file("data/NS/NSdata")));
}

void NameServer::survives_restart() {
    serve();
    const std::string kept = title_value("kept", 0), gone = title_value("gone", 0),
                      fleeting = title_value("fleeting", 0);
    ASSERT_EQ(action("\"AETitles\":aetSet", "{" + kept + ", 0, '0102'H}"), "0");
    ASSERT_EQ(action("\"AETitles\":aetSet", "{" + gone + ", 0, '0304'H}"), "0");
    ASSERT_EQ(action("\"AETitles\":aetSet", "{" + fleeting + ", 1, '0506'H}"), "0");
    ASSERT_EQ(action("\"AETitles\":aetDelete", "{" + gone + "}"), "0");
    ASSERT_EQ(ns.stop(), 0);

    serve();
    EXPECT_EQ(action("\"AETitles\":aetGet", "{" + kept + "}"),
              "[0]{ { " + kept + " }, 0, '0102'H }");
    EXPECT_EQ(action("\"AETitles\":aetGet", "{" + gone + "}"), "2");
    EXPECT_EQ(action("\"AETitles\":aetGet", "{" + fleeting + "}"), "2");
}

TEST_F(NameServer, AnAgentCreatedOrDeletedOnTheMisFollowsAsAVolatileEntry) {
    serve();
    start_evdist();
    create_agent("router-b", "10.0.0.2:102");
    ASSERT_TRUE(lookup_becomes("router-b", 0, "found 8 {"))
        << client({"get", "router-b", "0"}) << stderr_of("dirsrv.err");
    EXPECT_NE(client({"get", "router-b", "0"}).find(",10.0.0.2:102}"), std::string::npos);
    Oid title;
    AETGlobals::make_up_aetitle("router-b", 0, title);
    const std::string title_hex = to_hex(title.octets());
    std::string line, out;
    ASSERT_TRUE(evdist.wait_for(title_hex, &line, 20000)); // its creation
    // A change that leaves the entry as it is pushes nothing; one that moves it pushes the new
    // address (the next update about the title is that one).
    ASSERT_EQ(mis.misctl({"set", "agentTableType=\"CMIP\"/agentId=id:\"router-b\"",
                          "administrativeState=locked"},
                         &out),
              0)
        << out;
    ASSERT_EQ(mis.misctl({"set", "agentTableType=\"CMIP\"/agentId=id:\"router-b\"",
                          "networkSAP=\"10.0.0.9:102\""},
                         &out),
              0)
        << out;
    ASSERT_TRUE(evdist.wait_for(title_hex, &line, 20000));
    EXPECT_NE(line.find(to_hex(DataUnit("10.0.0.9:102"))), std::string::npos) << line;
    EXPECT_TRUE(lookup_becomes("router-b", 0, "found 8 {"));
    EXPECT_NE(client({"get", "router-b", "0"}).find(",10.0.0.9:102}"), std::string::npos);
    // A set may not replace what the MIS's agent table holds.
    EXPECT_EQ(action("\"AETitles\":aetSet", "{" + title_value("router-b", 0) + ", 1, '00'H}"), "4");

    ASSERT_EQ(mis.misctl({"delete", "agentTableType=\"CMIP\"/agentId=id:\"router-b\""}, &out), 0);
    EXPECT_TRUE(lookup_becomes("router-b", 0, "absent"));
}

TEST_F(NameServer, AnAgentEntityCarriesItsInvocationIdsInATrailer) {
    serve();
    std::string out;
    ASSERT_EQ(mis.misctl({"create", "agentTableType=\"CMIP\"/agentId=id:\"entity-x\"",
                          "\"QX CMIPAGENT ENTITY\":cmipAgentEntity", "presentationSelector='01'H",
                          "sessionSelector='02'H", "transportSelector='03'H",
                          "networkSAP=\"10.0.0.3:102\"", "agentAddressTag=24",
                          "applicationEntityTitle=objectIdentifier : { 1 2 3 4 }", "aeQualifier=-1",
                          "apInvokeId=5", "aeInvokeId=6"},
                         &out),
              0)
        << out;
    // Its title is its applicationEntityTitle; the record's entity address ends in a trailer
    // holding the title, [2] 5 and [3] 6, and no qualifier (-1).
    std::string reply;
    for (int i = 0; i < 100 && reply.find("A0") != 0; ++i) {
        mis.misctl({"-ber", "action", table, "\"AETitles\":aetGet", "{{1 2 3 4}}"}, &out);
        reply = reply_of(out);
        reply = reply.substr(reply.find("ber:") == std::string::npos ? 0 : reply.find("ber:") + 4);
        if (reply.rfind("A0", 0) != 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    ASSERT_EQ(reply.rfind("A0", 0), 0u) << reply << stderr_of("dirsrv.err");
    EXPECT_NE(reply.find("06032A0304820105830106"), std::string::npos) << reply;
    EXPECT_EQ(reply.find("8101FF"), std::string::npos) << reply;
}

TEST_F(NameServer, AProgramOnTheClientLibraryLooksUpAndListsTheTable) {
    serve();
    start_evdist(3);
    const std::string got = client({"get", "qx_evdist", "3"});
    EXPECT_EQ(got.rfind("found 8 {,,,127.0.0.1:", 0), 0u) << got;
    EXPECT_EQ(client({"get", "qx_evdist", "4"}), "absent\n");
    const std::string list = client({"list"});
    EXPECT_NE(list.find(dotted_title("qx_evdist", 3) + "\n"), std::string::npos) << list;
    EXPECT_NE(list.find(mis_title_oid().dotted() + "\n"), std::string::npos) << list;
    EXPECT_NE(list.find("end of list"), std::string::npos);
}

// A daemon's own agent entry, as the agent toolkit writes it (reached through its adapter port,
// no selectors), is neither mirrored nor reported: a start with the marker says nothing.
TEST_F(NameServer, StartsBesideADaemonsOwnEntryWithNothingOnStandardError) {
    std::string out;
    ASSERT_EQ(mis.misctl({"create", "agentTableType=\"CMIP\"/agentId=\"qx_netmapd\"",
                          "\"RU VIR\":cmipAgent", "agentAddressInfo={,,,127.0.0.1:9}",
                          "agentAddressTag=8", "mpaAddressInfo=mpaAddress:{ \"127.0.0.1\", 9 }",
                          "networkSAP=\"127.0.0.1:9\"", "presentationSelector=''H",
                          "sessionSelector=''H", "transportSelector=''H",
                          "applicationEntityTitle=objectIdentifier : { 1 1 1 1 }"},
                         &out),
              0)
        << out;
    serve();
    EXPECT_EQ(stderr_of("dirsrv.err"), "");
    EXPECT_EQ(action("\"AETitles\":aetGet", "{" + title_value("qx_netmapd", 0) + "}"), "2");
}

// qx_aetlookup makes the title of a name itself and shows the record as its addresses.
TEST_F(NameServer, ALookupByNameShowsTheEntrysAddresses) {
    create_agent("router-a", "10.0.0.1:102");
    serve();
    auto lookup = [&](const std::vector<std::string>& args, std::string& out) {
        std::vector<std::string> argv{QX_E2E_AETLOOKUP};
        argv.insert(argv.end(), args.begin(), args.end());
        auto e = env();
        e["QX_MIS_USER"] = e2e::test_user;
        e2e::Process p(argv, e, dir.file("lookup.err"));
        return p.finish(&out);
    };
    std::string out;
    ASSERT_EQ(lookup({"router-a"}, out), 0) << out << stderr_of("lookup.err");
    EXPECT_NE(out.find("title " + dotted_title("router-a", 0) + " (router-a instance 0)\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("persistence volatile\n"), std::string::npos) << out;
    EXPECT_NE(out.find("presentation address {\\x01,\\x02,\\x03,10.0.0.1:102} (form 8)"),
              std::string::npos)
        << out;
    EXPECT_EQ(lookup({"router-b", "3"}, out), 1) << out;
    EXPECT_NE(out.find("no such title"), std::string::npos) << out;
    // The MIS's own entry, by the MIS's application name and system name.
    ASSERT_EQ(lookup({AETGlobals::AET_MIS, "0", "testhost"}, out), 0) << out;
    EXPECT_NE(out.find(" on testhost)"), std::string::npos) << out;
    ASSERT_EQ(lookup({"-list"}, out), 0) << out;
    EXPECT_NE(out.find("router-a instance 0\n"), std::string::npos) << out;
    EXPECT_EQ(lookup({"-list", "nobody"}, out), 1) << out;
    EXPECT_EQ(lookup({"router-a", "x"}, out), 2);
}

TEST_F(NameServer, EndsWhenTheMisGoesAway) {
    serve(false); // without a marker: noted, and harmless
    EXPECT_NE(stderr_of("dirsrv.err").find("Can't remove lock file"), std::string::npos);
    mis.stop();
    EXPECT_EQ(ns.finish(nullptr, 30000), 0);
}

TEST_F(NameServer, HelpPrintsTheUsageAndLeavesTheMarker) {
    e2e::Process p = start_dirsrv({"-help"});
    EXPECT_EQ(p.finish(), 1);
    EXPECT_NE(stderr_of("dirsrv.err").find("Usage: qx_dirsrv [-help] [-debug] [-debug2] [-debug3]"),
              std::string::npos);
    EXPECT_TRUE(file_exists(marker));
}

TEST_F(NameServer, AnAgentEntryWithAnotherTitleEndsStartUp) {
    std::string out;
    ASSERT_EQ(
        mis.misctl({"create", "agentTableType=\"CMIP\"/agentId=id:\"qx_dirsrv\"",
                    "\"RU VIR\":cmipAgent", "applicationEntityTitle=objectIdentifier : { 1 2 3 }"},
                   &out),
        0)
        << out;
    e2e::Process p = start_dirsrv();
    EXPECT_EQ(p.finish(nullptr, 30000), 256 - 3);
    EXPECT_NE(stderr_of("dirsrv.err").find("Bad MIS information"), std::string::npos);
    EXPECT_FALSE(file_exists(marker));
}

// A request port out of range ends start-up with its reason instead of wrapping to another port.
TEST_F(NameServer, ARequestPortOutOfRangeEndsStartUp) {
    for (const char* port : {"65537", "-1"}) {
        port_text = port;
        e2e::Process p = start_dirsrv();
        EXPECT_EQ(p.finish(nullptr, 30000), 256 - 1) << port;
        EXPECT_NE(stderr_of("dirsrv.err").find(std::string(port) + " is not a port"),
                  std::string::npos)
            << stderr_of("dirsrv.err");
    }
}

// A user with the Get feature only reads the table (aetGet and aetList only read) and changes
// nothing.
TEST_F(NameServer, AGetOnlyUserReadsTheTableAndChangesNothing) {
    serve();
    const std::string t = title_value("read-only", 0);
    ASSERT_EQ(action("\"AETitles\":aetSet", "{" + t + ", 0, '0102'H}"), "0");
    ASSERT_TRUE(e2e::add_user(mis.users_path(), "reader", "reader-secret-1", "Get"));
    auto as_reader = [&](const char* label, const std::string& info, std::string& out) {
        return mis.misctl({"-user", "reader", "action", table, label, info}, &out,
                          {{"QX_MIS_PASSWORD", "reader-secret-1"}});
    };
    std::string out;
    EXPECT_EQ(as_reader("\"AETitles\":aetGet", "{" + t + "}", out), 0) << out;
    EXPECT_EQ(reply_of(out), "[0]{ { " + t + " }, 0, '0102'H }") << out;
    EXPECT_EQ(
        as_reader("\"AETitles\":aetList", "[11]:{[0]:{" + title_value("read-only", -1) + "}}", out),
        0)
        << out;
    EXPECT_NE(reply_of(out).find(t), std::string::npos) << out;
    const std::string changes[][2] = {{"\"AETitles\":aetSet", "{" + t + ", 0, '0304'H}"},
                                      {"\"AETitles\":aetDelete", "{" + t + "}"}};
    for (const auto& [label, info] : changes) {
        EXPECT_NE(as_reader(label.c_str(), info, out), 0) << label << ": " << out;
        EXPECT_NE(out.find("ERROR 16"), std::string::npos) << label << ": " << out;
    }
    EXPECT_EQ(action("\"AETitles\":aetGet", "{" + t + "}"), "[0]{ { " + t + " }, 0, '0102'H }");
}

// The cases that must hold on either record store: the DBM file and the database table.
class NameServerOnEachStore : public NameServer, public ::testing::WithParamInterface<const char*> {
protected:
    void SetUp() override {
        db_type = GetParam();
        NameServer::SetUp();
    }
};

const char* const set_label = "\"AETitles\":aetSet";
const char* const get_label = "\"AETitles\":aetGet";
const char* const del_label = "\"AETitles\":aetDelete";

// Titles beyond 320 arcs and records beyond 16 KiB are refused as malformed (a list's
// pattern with 5); a refused set leaves the entry as it was.
TEST_F(NameServer, LongTitlesAndLargeRecordsAreRefused) {
    serve();
    auto title_of = [](std::size_t arcs) {
        std::string t = "{1 2";
        for (std::size_t i = 2; i < arcs; ++i)
            t += " 7";
        return t + "}";
    };
    auto record_of = [](std::size_t bytes) { return "'" + std::string(2 * bytes, 'a') + "'H"; };
    const std::string longest = title_of(320), too_long = title_of(321);
    const std::string t = title_value("large", 0);
    struct Case {
        const char* label;
        std::string info;
        std::string reply;
    };
    const Case cases[] = {
        {set_label, "{" + longest + ", 0, '01'H}", "0"},
        {get_label, "{" + longest + "}", "[0]{ { " + longest + " }, 0, '01'H }"},
        {set_label, "{" + too_long + ", 0, '01'H}", "1"},
        {get_label, "{" + too_long + "}", "1"},
        {del_label, "{" + too_long + "}", "1"},
        {"\"AETitles\":aetList", "[11]:{[0]:{" + too_long + "}}", "5"},
        {set_label, "{" + t + ", 0, " + record_of(16 * 1024) + "}", "0"},
        {set_label, "{" + t + ", 0, " + record_of(16 * 1024 + 1) + "}", "1"},
        {set_label, "{" + t + ", 1, " + record_of(16 * 1024 + 1) + "}", "1"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(action(c.label, c.info), c.reply) << c.label << " " << c.info.substr(0, 80);
    EXPECT_EQ(action(get_label, "{" + t + "}").size(),
              std::string("[0]{ { " + t + " }, 0, ''H }").size() + 2 * 16 * 1024);
    EXPECT_EQ(action(del_label, "{" + longest + "}"), "0");

    // Nor does an agent of the MIS beyond them get an entry; the agent after it does.
    std::string out;
    const std::string big_sap(17 * 1024, '9');
    create_agent("big-sap", big_sap);
    ASSERT_EQ(
        mis.misctl({"create", "agentTableType=\"CMIP\"/agentId=id:\"long-title\"",
                    "\"RU VIR\":cmipAgent", "presentationSelector='01'H", "sessionSelector='02'H",
                    "transportSelector='03'H", "networkSAP=\"10.0.0.5:102\"", "agentAddressTag=8",
                    "applicationEntityTitle=objectIdentifier : " + too_long},
                   &out),
        0)
        << out;
    create_agent("after-them", "10.0.0.6:102");
    ASSERT_TRUE(lookup_becomes("after-them", 0, "found 8 {")) << stderr_of("dirsrv.err");
    EXPECT_EQ(action(get_label, "{" + title_value("big-sap", 0) + "}").substr(0, 80), "2");
    const std::string err = stderr_of("dirsrv.err");
    EXPECT_NE(err.find("long-title\": its title (321 arcs)"), std::string::npos) << err;
    EXPECT_NE(err.find("big-sap\": its title"), std::string::npos) << err;
}

TEST_P(NameServerOnEachStore, ASetReplacesAStoredTitleAndADeleteRemovesItFromTheStore) {
    serve();
    const std::string t = title_value("stored", 0);
    ASSERT_EQ(action(set_label, "{" + t + ", 0, '0102'H}"), "0");
    restart();
    // Not cached since the restart, the stored title is there all the same: replaced.
    EXPECT_EQ(action(set_label, "{" + t + ", 1, '0304'H}"), "3");
    EXPECT_EQ(action(get_label, "{" + t + "}"), "[0]{ { " + t + " }, 1, '0304'H }");
    restart(); // it was made volatile: nothing of it is left
    EXPECT_EQ(action(get_label, "{" + t + "}"), "2");

    ASSERT_EQ(action(set_label, "{" + t + ", 0, '0506'H}"), "0");
    restart();
    EXPECT_EQ(action(del_label, "{" + t + "}"), "0");
    EXPECT_EQ(action(get_label, "{" + t + "}"), "2");
    restart();
    EXPECT_EQ(action(get_label, "{" + t + "}"), "2");
}

TEST_P(NameServerOnEachStore, AListAfterARestartHoldsTheStoredTitles) {
    serve();
    const std::string a = title_value("listed-a", 0), b = title_value("listed-b", 0);
    ASSERT_EQ(action(set_label, "{" + a + ", 0, '01'H}"), "0");
    ASSERT_EQ(action(set_label, "{" + b + ", 0, '02'H}"), "0");
    restart();
    // Every title begins with the name service's arcs.
    const std::string all =
        action("\"AETitles\":aetList", "[11]:{[0]:{{1 3 6 1 4 1 32473 2 2 2 20 1}}}");
    EXPECT_NE(all.find(a), std::string::npos) << all;
    EXPECT_NE(all.find(b), std::string::npos) << all;
    const std::string listed = client({"list"});
    EXPECT_NE(listed.find(dotted_title("listed-a", 0) + "\n"), std::string::npos) << listed;
}

TEST_P(NameServerOnEachStore, AStoredEntryOutlivesTheAgentThatCarriesItsTitle) {
    serve();
    const std::string t = title_value("router-c", 0);
    const std::string stored = "[0]{ { " + t + " }, 0, '0102'H }";
    ASSERT_EQ(action(set_label, "{" + t + ", 0, '0102'H}"), "0");
    create_agent("router-c", "10.0.0.3:102");
    auto mirrored = [](const std::string& r) { return r.find(", 1, ") != std::string::npos; };
    ASSERT_TRUE(mirrored(reply_becomes(get_label, "{" + t + "}", mirrored)))
        << stderr_of("dirsrv.err");
    // The mirror is the loader's while the agent exists.
    EXPECT_EQ(action(set_label, "{" + t + ", 0, '0a'H}"), "4");
    EXPECT_EQ(action(del_label, "{" + t + "}"), "4");
    restart();
    EXPECT_TRUE(mirrored(action(get_label, "{" + t + "}")));

    std::string out;
    ASSERT_EQ(mis.misctl({"delete", "agentTableType=\"CMIP\"/agentId=id:\"router-c\""}, &out), 0)
        << out;
    EXPECT_EQ(
        reply_becomes(get_label, "{" + t + "}", [&](const std::string& r) { return r == stored; }),
        stored);
    restart();
    EXPECT_EQ(action(get_label, "{" + t + "}"), stored);
}

TEST_P(NameServerOnEachStore, ARestartedServerPushesToEveryEventDistributionServer) {
    serve();
    start_evdist(1);
    e2e::Process second = evdist_process(2, "evdist2.err");
    ASSERT_TRUE(second.wait_for("qx_evdist: ready on port", nullptr, 30000))
        << stderr_of("evdist2.err");
    // A server that has gone leaves its entry behind: it is reported, the others are served.
    std::string line;
    e2e::Process gone = evdist_process(3, "evdist3.err");
    ASSERT_TRUE(gone.wait_for("qx_evdist: ready on port", &line, 30000))
        << stderr_of("evdist3.err");
    const std::string gone_port = line.substr(line.rfind(' ') + 1);
    gone.stop();
    restart();

    Oid title;
    AETGlobals::make_up_aetitle("pushed-after", 0, title);
    ASSERT_EQ(action(set_label, "{" + title_value("pushed-after", 0) + ", 1, '01'H}"), "0");
    EXPECT_TRUE(evdist.wait_for(to_hex(title.octets()), &line, 20000));
    EXPECT_TRUE(second.wait_for(to_hex(title.octets()), &line, 20000));
    // No placeholder stands for the servers' application instances.
    EXPECT_EQ(client({"get", "qx_evdist", "1"}).rfind("found 8 {,,,127.0.0.1:", 0), 0u);
    bool reported = false;
    for (int i = 0; i < 100 && !reported; ++i) {
        reported = stderr_of("dirsrv.err").find("at 127.0.0.1:" + gone_port) != std::string::npos;
        if (!reported)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_TRUE(reported) << stderr_of("dirsrv.err");
}

TEST_P(NameServerOnEachStore, EntriesHeldForTheMisAndTheServersRefuseAManager) {
    serve();
    start_evdist(1);
    const std::string mis_title = "{" + mis_title_oid().blank_text() + "}",
                      server = title_value("qx_evdist", 1), other = title_value("qx_evdist", 7);
    struct Case {
        const char* label;
        std::string info;
    };
    const Case cases[] = {
        {set_label, "{" + mis_title + ", 1, '00'H}"}, {del_label, "{" + mis_title + "}"},
        {set_label, "{" + server + ", 1, '00'H}"},    {del_label, "{" + server + "}"},
        {set_label, "{" + other + ", 0, '00'H}"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(action(c.label, c.info), "4") << c.label << " " << c.info;
    // A Set user who logs in under the servers' application name holds them no more.
    for (const Case& c : cases) {
        std::string out;
        mis.misctl({"-app", "qx_evdist", "action", table, c.label, c.info}, &out);
        EXPECT_EQ(reply_of(out), "4") << "-app qx_evdist: " << c.label << " " << c.info;
    }
    EXPECT_EQ(client({"get", "qx_evdist", "1"}).rfind("found 8 {,,,127.0.0.1:", 0), 0u);
    EXPECT_EQ(client({"add", "qx_evdist", "8"}), "refused -5\n");
}

TEST_P(NameServerOnEachStore, AnAddOfAPresentTitleAndASetOnTheTableAreRefusedAtOnce) {
    serve();
    EXPECT_EQ(client({"add", "twice", "0"}), "added\n");
    EXPECT_EQ(client({"add", "twice", "0"}), "refused -9\n");
    std::string out;
    const auto before = std::chrono::steady_clock::now();
    EXPECT_NE(mis.misctl({"set", table, "\"AETitles\":nameId=\"other\""}, &out), 0);
    EXPECT_NE(out.find("38"), std::string::npos) << out;
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(8)) << out;
    // Its own agent entry names no presentation address, and is no bad data.
    EXPECT_EQ(stderr_of("dirsrv.err").find("Agent bad data"), std::string::npos)
        << stderr_of("dirsrv.err");
}

INSTANTIATE_TEST_SUITE_P(Stores, NameServerOnEachStore, ::testing::Values("", "sqlite"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             return std::string(*info.param ? "table" : "dbm");
                         });

// The event-distribution server listens where the daemons' request ports do.
TEST_F(NameServer, TheEventDistributionServerBindsToTheRequestPortsAddress) {
    serve();
    e2e::Process p = evdist_process(4, "evdist4.err", {{"QX_MPA_BIND", "127.0.0.1"}});
    std::string line;
    ASSERT_TRUE(p.wait_for("qx_evdist: ready on port", &line, 30000)) << stderr_of("evdist4.err");
    char port[8];
    std::snprintf(port, sizeof port, "%04X", std::atoi(line.substr(line.rfind(' ') + 1).c_str()));
    const std::string tcp = e2e::read_file("/proc/net/tcp");
    EXPECT_NE(tcp.find("0100007F:" + std::string(port) + " 00000000:0000 0A"), std::string::npos)
        << tcp;
    EXPECT_EQ(tcp.find("00000000:" + std::string(port) + " 00000000:0000 0A"), std::string::npos);
}

// Restarted on another port, the server gives its own agent entry the new address; another
// user's entry of the same name is left as it is, and said so.
TEST_F(NameServer, ARestartOnAnotherPortRewritesItsOwnAgentEntryOnly) {
    serve();
    ASSERT_EQ(ns.stop(), 0);
    ns_port = e2e::free_port();
    serve();
    EXPECT_NE(stderr_of("dirsrv.err").find(": rewritten to "), std::string::npos)
        << stderr_of("dirsrv.err");
    EXPECT_EQ(action(set_label, "{" + title_value("moved", 0) + ", 1, '01'H}"), "0");
    ASSERT_EQ(ns.stop(), 0);

    // Another user's entry, with this server's title.
    std::string out;
    ASSERT_EQ(mis.misctl({"delete", "agentTableType=\"CMIP\"/agentId=id:\"qx_dirsrv\""}, &out), 0)
        << out;
    ASSERT_TRUE(e2e::add_user(mis.users_path(), "other", "other-secret-1", "Get,Set"));
    ASSERT_EQ(
        mis.misctl({"-user", "other", "create", "agentTableType=\"CMIP\"/agentId=id:\"qx_dirsrv\"",
                    "\"RU VIR\":cmipAgent", "networkSAP=\"127.0.0.1:9\"",
                    "applicationEntityTitle=objectIdentifier : " + title_value("qx_dirsrv", 0)},
                   &out, {{"QX_MIS_PASSWORD", "other-secret-1"}}),
        0)
        << out;
    serve();
    EXPECT_NE(stderr_of("dirsrv.err").find("cannot be rewritten"), std::string::npos)
        << stderr_of("dirsrv.err");
    ASSERT_EQ(
        mis.misctl({"get", "agentTableType=\"CMIP\"/agentId=id:\"qx_dirsrv\"", "networkSAP"}, &out),
        0);
    EXPECT_NE(out.find("127.0.0.1:9"), std::string::npos) << out;
}

} // namespace

// Filters wider and deeper than any bound on the table: each is refused with an invalid filter
// before it is walked, or never passes the emulator; the server serves on.
TEST_F(NameServer, FiltersBeyondTheBoundsAreRefusedAndTheServerServesOn) {
    serve();
    // The table by its naming attribute's identifier: labels are qx_misctl's.
    const std::string by_id = "/1.3.6.1.4.1.32473.2.2.2.20.7.1=\"qx_dirsrv\"";
    for (const e2e::FilterProbe& p :
         e2e::filters_beyond_bounds(Oid("1.3.6.1.4.1.32473.2.2.2.20.7.1"), "18")) {
        std::string error;
        EXPECT_EQ(e2e::try_filter(mis, by_id, p.filter, MessScope(2, 0), error), p.expected)
            << p.what << ": " << error << stderr_of("dirsrv.err");
        ASSERT_TRUE(ns.alive()) << p.what << ": signal " << ns.term_signal();
        ASSERT_TRUE(mis.process().alive()) << p.what;
    }
    std::string out;
    EXPECT_EQ(mis.misctl({"get", table}, &out), 0) << out;
}
