// The Java gateway's agent objects through qx_misctl against the emulator and a running
// qx_javagw: their rows in the agent table, their notifications, and the agents that scoped
// requests from the root select with a filter. On SQLite, and with QX_E2E_DATABASE=postgres on
// a schema of its own on the PostgreSQL test server.
#include "big_filters.h"
#include "dbkit/testing/dbkit_testing.h"
#include "javagw_server.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

using e2e::javagw_agent;
using e2e::Process;
using e2e::read_text;

const std::string root = e2e::javagw_root;

std::string addr(const std::string& host, int port) {
    return "agentAddr={ host \"" + host + "\", port " + std::to_string(port) +
           ", adaptor \"html\", domain \"d\" }";
}

class JavagwAgents : public ::testing::Test {
protected:
    void SetUp() override {
        if (e2e::on_postgres()) {
            QX_REQUIRE_BACKEND(dbkit::testing::Backend::postgres);
            pg_ = std::make_unique<dbkit::testing::TestDatabase>(dbkit::testing::Backend::postgres);
            e2e::write_postgres_store_config(dir, pg_->texts()[5]);
        }
        ASSERT_TRUE(mis.started());
        ASSERT_TRUE(e2e::start_javagw(dir, mis, e2e::javagw_config(dir, port), {}, gateway,
                                      {{"QX_STORE_CONFIG", dir.path()}}))
            << read_text(dir.file("javagw.err"));
    }
    void TearDown() override {
        if (gateway.running()) {
            EXPECT_EQ(gateway.stop(), 0);
        }
        pg_.reset();
    }

    int run(const std::vector<std::string>& args) {
        out.clear();
        return mis.misctl(args, &out);
    }

    // Rows of a query on the gateway's database, one line per row, fields separated by '|'.
    std::string sql(const std::string& query) {
        std::vector<std::string> argv;
        if (pg_)
            argv = {
                "/usr/bin/psql", "-X", "-q", "-A", "-t", "-F", "|", "-v", "ON_ERROR_STOP=1", "-d",
                pg_->texts()[5], "-c", query};
        else
            argv = {"/usr/bin/sqlite3",
                    "-batch",
                    "-cmd",
                    ".timeout 5000",
                    dir.file("data/qx_agents.db"),
                    query};
        Process p(argv, {}, dir.file("sql.err"));
        std::string rows;
        if (p.finish(&rows) != 0)
            return "<query failed: " + read_text(dir.file("sql.err")) + ">";
        return rows;
    }

    void create(const std::string& name, const std::string& address,
                const std::string& classes = "{\"c1\"}") {
        ASSERT_EQ(run({"create", javagw_agent(name), "torqAgent", address,
                       "supportedClasses=" + classes}),
                  0)
            << name << "\n"
            << out << read_text(dir.file("javagw.log"));
    }

    // The agent names a scoped get from the root answers, filtered by `filter`.
    std::set<std::string> selected(const std::string& filter) {
        std::vector<std::string> args{"-scope", "1", "1"};
        if (!filter.empty())
            args.insert(args.end(), {"-filter", filter});
        args.insert(args.end(), {"get", root, "agentContainerId"});
        std::set<std::string> names;
        if (run(args) != 0) {
            names.insert("<failed: " + out + ">");
            return names;
        }
        std::istringstream lines(out);
        for (std::string line; std::getline(lines, line);) {
            const std::size_t at = line.find("agentContainerId = \"");
            if (at == std::string::npos)
                continue;
            const std::size_t from = at + 20;
            names.insert(line.substr(from, line.rfind('"') - from));
        }
        return names;
    }

    e2e::TempDir dir;
    std::uint16_t port = e2e::free_port();
    e2e::Emulator mis{dir, "127.0.0.1"};
    Process gateway;
    std::string out;
    std::unique_ptr<dbkit::testing::TestDatabase> pg_;
};

TEST_F(JavagwAgents, LiveAsRowsThroughCreateSetAndDeleteWithTheirNotifications) {
    Process listener = mis.start_misctl({"listen"});
    ASSERT_TRUE(listener.wait_for("listening"));

    create("a1", addr("h1", 8082), "{\"c1\", \"c2\"}");
    EXPECT_NE(out.find("agentContainerId = \"a1\""), std::string::npos) << out;
    EXPECT_NE(out.find("\"h1\""), std::string::npos) << out;
    std::string line;
    ASSERT_TRUE(listener.wait_for("objectCreation", &line)) << line;
    EXPECT_EQ(sql("SELECT agent_name, agent_addr FROM torq_agents;"),
              "a1|{ host \"h1\", port 8082, adaptor \"html\", domain \"d\" }\n");

    ASSERT_EQ(run({"get", javagw_agent("a1")}), 0) << out;
    for (const char* attribute :
         {"objectClass", "nameBinding", "agentContainerId", "agentAddr", "supportedClasses"})
        EXPECT_NE(out.find(attribute), std::string::npos) << attribute << "\n" << out;
    // An identifier the agent object does not have drops out without an error.
    ASSERT_EQ(run({"get", javagw_agent("a1"), "agentAddr", "2.9.3.2.7.99"}), 0) << out;
    EXPECT_NE(out.find("8082"), std::string::npos) << out;
    EXPECT_EQ(out.find("supportedClasses"), std::string::npos) << out;

    ASSERT_EQ(run({"set", javagw_agent("a1"), "supportedClasses={\"c3\"}", addr("h2", 9)}), 0)
        << out;
    ASSERT_TRUE(listener.wait_for("attributeValueChange", &line)) << line;
    std::string change;
    for (int i = 0; i < 6 && listener.read_line(line, 2000); ++i)
        change += line + "\n";
    EXPECT_NE(change.find("\"c2\""), std::string::npos) << "the old value\n" << change;
    EXPECT_NE(change.find("\"c3\""), std::string::npos) << "the new value\n" << change;
    EXPECT_NE(change.find("\"h2\""), std::string::npos) << change;
    const std::string row = sql("SELECT agent_addr, supp_classes FROM torq_agents;");
    EXPECT_NE(row.find("\"h2\""), std::string::npos) << row;
    EXPECT_NE(row.find("\"c3\""), std::string::npos) << row;

    ASSERT_EQ(run({"delete", javagw_agent("a1")}), 0) << out;
    ASSERT_TRUE(listener.wait_for("objectDeletion", &line)) << line;
    EXPECT_EQ(sql("SELECT count(*) FROM torq_agents;"), "0\n");
    EXPECT_EQ(run({"get", javagw_agent("a1")}), 1) << out;
    EXPECT_EQ(out.find("ERROR 15"), 0u) << out;

    // The table outlives the gateway: a restart finds the agents it had.
    create("kept", addr("h", 1));
    ASSERT_EQ(gateway.stop(), 0);
    // On the same port: the gateway's entry on the MIS names it.
    ASSERT_TRUE(e2e::start_javagw(
        dir, mis,
        "QX_MIS_DEFAULT_HOST=127.0.0.1\nQX_TORQ_MPA_DEFAULT_PORT=" + std::to_string(port) + "\n",
        {}, gateway, {{"QX_STORE_CONFIG", dir.path()}}));
    ASSERT_EQ(run({"get", javagw_agent("kept"), "agentAddr"}), 0) << out;
}

TEST_F(JavagwAgents, RefusesCreatesAndSetsItCannotCarryOutAndWritesNothingForThem) {
    create("a1", addr("h1", 1));
    const std::string before = sql("SELECT agent_name, agent_addr, supp_classes FROM torq_agents;");
    struct Case {
        std::vector<std::string> args;
        std::string error;
        std::string also; // a text the reply must hold
    } cases[] = {
        // Missing attributes, named in their order.
        {{"create", javagw_agent("a2"), "torqAgent"},
         "ERROR 34",
         "\"QX Java Gateway\":agentAddr, \"QX Java Gateway\":supportedClasses"},
        {{"create", javagw_agent("a1"), "torqAgent", addr("h", 2), "supportedClasses={}"},
         "ERROR 25",
         ""},
        // The name in the list and the one in the instance disagree.
        {{"create", javagw_agent("a3"), "torqAgent", "agentContainerId=\"a4\"", addr("h", 2),
          "supportedClasses={}"},
         "ERROR 20",
         "a3"},
        // A name longer than its column.
        {{"create", javagw_agent(std::string(300, 'n')), "torqAgent", addr("h", 2),
          "supportedClasses={}"},
         "ERROR 20",
         ""},
        // Only a replacement of agentAddr and supportedClasses.
        {{"set", javagw_agent("a1"), "supportedClasses+={\"c9\"}"}, "ERROR 24", ""},
        {{"set", javagw_agent("a1"), "agentContainerId=\"b\""}, "ERROR 24", ""},
        {{"set", javagw_agent("a1"), "objectClass=1.2.3"}, "ERROR 24", ""},
        // An object inside an agent of a class the gateway does not know; the configure action
        // of an agent that cannot be reached fails.
        {{"get", javagw_agent("a1") + "/2.9.3.2.7.99=\"w\""}, "ERROR 14", ""},
        {{"action", javagw_agent("a1"), "1.3.6.1.4.1.32473.2.2.2.133.5.1", "NULL"}, "ERROR 24", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(run(c.args), 1) << c.args[0] << " " << c.args[1] << "\n" << out;
        EXPECT_EQ(out.find(c.error), 0u) << c.args[1] << "\n" << out;
        EXPECT_NE(out.find(c.also), std::string::npos) << c.args[1] << "\n" << out;
    }
    EXPECT_EQ(sql("SELECT agent_name, agent_addr, supp_classes FROM torq_agents;"), before);
}

TEST_F(JavagwAgents, NamesThatLookLikePatternsOrSqlTouchNoOtherAgent) {
    create("axb", addr("h", 1));
    create("zz", addr("h", 2));
    const std::string before = sql("SELECT agent_name FROM torq_agents ORDER BY agent_name;");
    for (const std::string name : {"a_b", "%", "a%", "x' OR '1'='1"}) {
        EXPECT_EQ(run({"get", javagw_agent(name)}), 1) << name << "\n" << out;
        EXPECT_EQ(out.find("ERROR 15"), 0u) << name << "\n" << out;
        EXPECT_EQ(run({"delete", javagw_agent(name)}), 1) << name << "\n" << out;
        EXPECT_EQ(run({"set", javagw_agent(name), "supportedClasses={}"}), 1) << name << "\n"
                                                                              << out;
    }
    EXPECT_EQ(sql("SELECT agent_name FROM torq_agents ORDER BY agent_name;"), before);
    // An empty name names no agent, and no agent can be made with it.
    EXPECT_EQ(run({"get", javagw_agent("")}), 1) << out;
    EXPECT_EQ(run({"create", javagw_agent(""), "torqAgent", addr("h", 3), "supportedClasses={}"}),
              1)
        << out;
    EXPECT_EQ(out.find("ERROR 20"), 0u) << out;
    // Those names are agents of their own.
    for (const std::string name : {"a_b", "%", "x' OR '1'='1"})
        create(name, addr("h", 4));
    EXPECT_EQ(sql("SELECT count(*) FROM torq_agents;"), "5\n");
    ASSERT_EQ(run({"delete", javagw_agent("%")}), 0) << out;
    EXPECT_EQ(sql("SELECT count(*) FROM torq_agents;"), "4\n");
}

TEST_F(JavagwAgents, ScopedGetsFromTheRootSelectTheAgentsTheirFilterHoldsFor) {
    create("a1", addr("h1", 1), "{\"c1\"}");
    create("a2", addr("h2", 2), "{\"c1\", \"c2\"}");
    create("b_1", addr("h1", 3), "{\"c2\"}");
    create("x'; DROP TABLE torq_agents; --", addr("h3", 4), "{}");
    using Names = std::set<std::string>;
    const Names all{"a1", "a2", "b_1", "x'; DROP TABLE torq_agents; --"};
    const std::string id = "agentContainerId";
    auto eq = [&](const std::string& v) { return "item:equality:{" + id + ", \"" + v + "\"}"; };
    const std::string agent_class =
        "item:equality:{objectClass, [0]:{1 3 6 1 4 1 32473 2 2 2 133 3 1}}";
    const struct Case {
        std::string filter;
        Names expected;
    } cases[] = {
        {"", all},
        {eq("a1"), {"a1"}},
        {eq("x'; DROP TABLE torq_agents; --"), {"x'; DROP TABLE torq_agents; --"}},
        {eq("%"), {}},
        {"not:" + eq("a1"), {"a2", "b_1", "x'; DROP TABLE torq_agents; --"}},
        {"and:{" + eq("a1") + "," + eq("a2") + "}", {}},
        {"or:{" + eq("a1") + "," + eq("b_1") + "}", {"a1", "b_1"}},
        {"item:substrings:{initialString:{" + id + ", \"a\"}}", {"a1", "a2"}},
        // A wildcard character of the database is an ordinary character of the filter.
        {"item:substrings:{anyString:{" + id + ", \"_\"}}",
         {"b_1", "x'; DROP TABLE torq_agents; --"}},
        {"item:substrings:{finalString:{" + id + ", \"1\"}}", {"a1", "b_1"}},
        {"item:substrings:{initialString:{" + id + ", \"a\"}, finalString:{" + id + ", \"2\"}}",
         {"a2"}},
        {"item:present:" + id, all},
        {agent_class, all},
        {"item:equality:{objectClass, [0]:{1 3 6 1 4 1 32473 2 2 2 10 3 1}}", {}},
        {"item:equality:{agentAddr, {\"h1\", 3, \"html\", \"d\"}}", {"b_1"}},
        // supportedClasses has no column: the filter decides on each agent the table gives.
        {"item:subsetOf:{supportedClasses, set:{\"c2\"}}", {"a2", "b_1"}},
        {"and:{" + eq("a1") + ", item:subsetOf:{supportedClasses, set:{\"c2\"}}}", {}},
        {"or:{" + eq("a1") + ", item:subsetOf:{supportedClasses, set:{\"c2\"}}}",
         {"a1", "a2", "b_1"}},
        {"not:item:nonNullSetIntersection:{supportedClasses, set:{\"c1\"}}",
         {"b_1", "x'; DROP TABLE torq_agents; --"}},
        // An attribute no agent has; a matching rule agentId does not allow.
        {"item:equality:{2.9.3.2.7.99, \"x\"}", {}},
        {"not:item:equality:{2.9.3.2.7.99, \"x\"}", all},
        {"item:greaterOrEqual:{" + id + ", \"a\"}", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(selected(c.filter), c.expected) << c.filter;
    EXPECT_EQ(sql("SELECT count(*) FROM torq_agents;"), "4\n");

    // With the root (kind 2 level 1): the root's reply, one per agent, then the empty final
    // one. Deeper, the filter also goes to the objects inside the agents, which only an
    // object-class filter selects: each agent answers with that error.
    ASSERT_EQ(run({"-scope", "2", "1", "-filter", eq("a2"), "get", root, "objectClass"}), 0) << out;
    EXPECT_EQ(out.find("GET_RES 8 linked"), 0u) << out;
    EXPECT_EQ(run({"-scope", "3", "0", "-filter", eq("a2"), "get", root, "objectClass"}), 1) << out;
    EXPECT_NE(out.find("Filter may only be objectClass"), std::string::npos) << out;
    // A scoped set and a scoped delete change the rows of the agents their filter selects.
    ASSERT_EQ(
        run({"-scope", "1", "1", "-filter", "item:substrings:{initialString:{" + id + ", \"a\"}}",
             "set", root, "supportedClasses={\"c9\"}"}),
        0)
        << out;
    EXPECT_EQ(sql("SELECT agent_name FROM torq_agents WHERE supp_classes LIKE '%c9%' ORDER BY "
                  "agent_name;"),
              "a1\na2\n");
    ASSERT_EQ(run({"-scope", "1", "1", "-filter", eq("b_1"), "delete", root}), 0) << out;
    EXPECT_EQ(sql("SELECT count(*) FROM torq_agents;"), "3\n");
    EXPECT_EQ(run({"get", javagw_agent("b_1")}), 1) << out;

    // Below an agent object the scope reaches into the Java agent, which the bridge carries:
    // the agent object itself answers only for the scopes that hold their base.
    run({"-scope", "3", "0", "get", javagw_agent("a1")});
    EXPECT_EQ(out.find("GET_RES 8 linked"), 0u) << out;
    run({"-scope", "1", "1", "get", javagw_agent("a1")});
    EXPECT_EQ(out.find("GET_RES 8 linked"), std::string::npos) << out;
}

} // namespace

namespace {

TEST_F(JavagwAgents, ADatabaseErrorFailsItsRequestIsLoggedAndEndsNothing) {
    create("a1", addr("h1", 1));
    // The table goes behind the gateway's back.
    ASSERT_EQ(sql("DROP TABLE torq_agents;"), "");
    EXPECT_EQ(run({"create", javagw_agent("a2"), "torqAgent", addr("h", 2), "supportedClasses={}"}),
              1)
        << out;
    EXPECT_EQ(out.find("ERROR 24"), 0u) << out;
    EXPECT_EQ(run({"get", javagw_agent("a1")}), 1) << out;
    EXPECT_EQ(out.find("ERROR 24"), 0u) << out;
    // A walk that cannot read the table says so rather than answer an empty series.
    EXPECT_EQ(run({"-scope", "1", "1", "get", root}), 1) << out;
    EXPECT_EQ(out.find("ERROR 24"), 0u) << out;
    const std::string log = read_text(dir.file("javagw.log"));
    EXPECT_NE(log.find("Component:        TORQ MPA\nError code:       3\n"), std::string::npos)
        << log;
    EXPECT_TRUE(gateway.running());
    ASSERT_EQ(run({"get", root, "objectClass"}), 0) << out;
}

TEST(JavagwWithoutItsTable, ServesItsRootAndFailsTheRequestsOnAgents) {
    if (e2e::on_postgres())
        GTEST_SKIP() << "no database at all: the same on every backend";
    e2e::TempDir dir;
    e2e::Emulator mis(dir, "127.0.0.1");
    ASSERT_TRUE(mis.started());
    std::ofstream(dir.file("qx_store_agents.conf"))
        << "server_type = postgres\n"
        << "server = " << dir.file("no-server") << "\nproperties = connect_timeout=2\n";
    Process gateway;
    ASSERT_TRUE(e2e::start_javagw(dir, mis,
                                  "QX_MIS_DEFAULT_HOST=127.0.0.1\nQX_TORQ_MPA_DEFAULT_PORT=" +
                                      std::to_string(e2e::free_port()) +
                                      "\nQX_TORQ_MPA_LOG_FILE=" + dir.file("javagw.log") + "\n",
                                  {"-d"}, gateway, {{"QX_STORE_CONFIG", dir.path()}}))
        << read_text(dir.file("javagw.err"));
    EXPECT_NE(read_text(dir.file("javagw.err")).find("Warngin error in initializing database"),
              std::string::npos);
    EXPECT_NE(read_text(dir.file("javagw.log")).find("Component:        TORQ MPA"),
              std::string::npos);
    std::string out;
    EXPECT_EQ(
        mis.misctl({"create", javagw_agent("a1"), "torqAgent", addr("h", 1), "supportedClasses={}"},
                   &out),
        1);
    EXPECT_EQ(out.find("ERROR 24"), 0u) << out;
    EXPECT_EQ(mis.misctl({"get", javagw_agent("a1")}, &out), 1);
    EXPECT_EQ(out.find("ERROR 24"), 0u) << out;
    EXPECT_EQ(gateway.stop(), 0);
}

} // namespace

// Filters of any size and depth from a Get-only manager: the gateway refuses those beyond its bounds with
// an invalid filter (18), turns the wide or of one attribute into one list of the database, and
// serves on. Nesting deeper than any message may hold never passes the emulator, which closes
// that session and serves the others.
TEST_F(JavagwAgents, RefusesFiltersBeyondItsBoundsAndServesOn) {
    create("v7", addr("h1", 1));
    create("v123", addr("h1", 2));
    // A user who may only read.
    ASSERT_TRUE(e2e::add_user(mis.users_path(), "viewer", "viewer-secret", "Get"));
    const Oid id("1.3.6.1.4.1.32473.2.2.2.133.7.1");
    const struct Case {
        const char* what;
        Asn1Value filter;
        MessScope scope;
        std::string replies;
    } cases[] = {
        {"or of 8", e2e::wide_filter(10, 8, id), MessScope(1, 1), "8 8"},
        // One attribute's or of 1,000 items is one list: the two agents it names.
        {"or of 1000", e2e::wide_filter(10, 1000, id), MessScope(1, 1), "8 8 8"},
        {"or of 10000", e2e::wide_filter(10, 10000, id), MessScope(1, 1), "18"},
        {"and of 10000", e2e::wide_filter(9, 10000, id), MessScope(1, 1), "18"},
        {"or of 100000", e2e::wide_filter(10, 100000, id), MessScope(3, 0), "18"},
        {"30 nots", e2e::deep_filter(30, id), MessScope(1, 1), "8"},
        {"33 nots", e2e::deep_filter(33, id), MessScope(3, 0), "18"},
        {"33 ors", e2e::deep_filter(33, id, 10), MessScope(1, 1), "18"},
        {"10000 nots", e2e::deep_filter(10000, id), MessScope(1, 1), "closed"},
        {"10000 ands", e2e::deep_filter(10000, id, 9), MessScope(3, 0), "closed"},
    };
    for (const Case& c : cases) {
        mis::MisClient client;
        std::string error;
        ASSERT_TRUE(client.connect("127.0.0.1", mis.port(), error) &&
                    client.login("javagw_agents_tests", "viewer", "viewer-secret", error))
            << c.what << ": " << error;
        std::vector<MessagePtr> replies;
        const bool answered = e2e::filtered_get(client, root, c.filter, replies, error, c.scope);
        EXPECT_EQ(answered ? e2e::reply_types(replies) : "closed", c.replies)
            << c.what << ": " << error << read_text(dir.file("javagw.log"));
        ASSERT_TRUE(gateway.alive()) << c.what << ": signal " << gateway.term_signal();
        ASSERT_TRUE(mis.process().alive()) << c.what << ": signal " << mis.process().term_signal();
    }
    ASSERT_EQ(run({"get", root, "objectClass"}), 0) << out;
    // No database error came of any of them.
    EXPECT_EQ(read_text(dir.file("javagw.log")), "");
}
