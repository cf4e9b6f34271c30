// The agent table on each database backend: the repository's rows and the criteria that the
// agent filter builds from CMIS filters, with the SQL they send.
#include "agent_filter.h"
#include "create_table.h"
#include "dbkit/testing/dbkit_testing.h"
#include "mis/value_text.h"
#include "mpa_globals.h"
#include "torq/to_java.h"
#include "torq_agent.h"
#include "torq_db.h"
#include "vqa/except.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

// The bridge's storage, which the program defines (the workers link the bridge in).
JavaVM_* ToJava::jvm = nullptr;
bool ToJava::is_initialized = false;

namespace javagw {
namespace {

using dbkit::testing::Backend;

// Gives each test a database of its own on the backend under test, with the repository set up in
// it and published through `globals`, where code that takes no repository argument finds it.
class AgentTable : public ::testing::TestWithParam<Backend> {
protected:
    void SetUp() override {
        QX_REQUIRE_BACKEND(GetParam());
        db_ = std::make_unique<dbkit::testing::TestDatabase>(GetParam());
        database_ = db_->open();
        ASSERT_TRUE(database_.is_valid()) << database_.status().message();
        repo_ = std::make_unique<DBProxyAgentRepository>(database_, TABLE_NAME);
        ASSERT_EQ(repo_->setUp("", 500, 500), 1);
        // A borrowed pointer: repo_ keeps ownership, and TearDown clears this one before the
        // fixture's members are destroyed.
        globals.agent_repository = repo_.get();
        TORQ::encode_statics();
        // The filter texts name the agent attributes by their labels.
        ASSERT_TRUE(Asn1Type::load_default_modules());
    }
    void TearDown() override { globals.agent_repository = nullptr; }

    // An agent written through its object, as a create writes it.
    void add(const std::string& name, const std::string& host, const std::string& classes) {
        // The ASSERTs here leave only this helper, not the calling test, which runs on with the
        // row missing; the failure is still recorded.
        TORQ agent(Asn1Value(), TORQ::agent_oc_asn, Asn1Value(), TORQ::agent_nb_asn, Asn1Value());
        ASSERT_TRUE(agent.set_vals(DBProxyAgent(
            name, "{ host \"" + host + "\", port 1, adaptor \"a\", domain \"d\" }", classes)));
        ASSERT_EQ(agent.commit_to_database(TORQ::INSERT), 1) << name;
    }

    // Collects the names the database itself selects. A set is enough, since row order does not
    // matter here and the unique index rules out a repeated name.
    std::set<std::string> rows_under(const dbkit::Criterion& criterion) {
        std::set<std::string> names;
        dbkit::Reader r = repo_->reader(criterion);
        EXPECT_TRUE(r.is_valid()) << r.status().message();
        while (r()) {
            DBProxyAgent row;
            r >> row;
            names.insert(row.agent_name());
        }
        return names;
    }

    // The order of these members matters: they are destroyed in reverse, so the repository goes
    // first, then the open database, and the test database that both rest on goes last.
    std::unique_ptr<dbkit::testing::TestDatabase> db_;
    dbkit::Database database_;
    std::unique_ptr<DBProxyAgentRepository> repo_;
};

TEST_P(AgentTable, FindsInsertsUpdatesAndRemovesByTheExactName) {
    // The names differ only where a LIKE pattern would not tell them apart: in a pattern, the
    // underscore of "a_b" also matches the x of "axb".
    add("a_b", "h1", "{\"c1\"}");
    add("axb", "h2", "{}");
    DBProxyAgent row;
    ASSERT_TRUE(repo_->find(DBProxyAgent("a_b", "", ""), row));
    EXPECT_EQ(row.agent_name(), "a_b");
    EXPECT_NE(row.agent_addr().find("\"h1\""), std::string::npos) << row.agent_addr();
    // Two wildcard patterns, the empty name and a change of case all find nothing. The return
    // value says only that the lookup ran; an absent row shows as an empty agent name.
    for (const char* pattern : {"a%", "%", "", "A_B"}) {
        ASSERT_TRUE(repo_->find(DBProxyAgent(pattern, "", ""), row)) << pattern;
        EXPECT_TRUE(row.agent_name().empty()) << pattern;
    }
    // A second row of a name is refused by the unique index, and reported as not written.
    EXPECT_FALSE(repo_->insert(DBProxyAgent("axb", "x", "y")));
    // An update writes the row of its name only, and a missing row is not reported as written.
    EXPECT_TRUE(repo_->update(DBProxyAgent("zz", "", ""), DBProxyAgent("axb", "new", "{}")));
    EXPECT_FALSE(repo_->update(DBProxyAgent(), DBProxyAgent("nobody", "new", "{}")));
    ASSERT_TRUE(repo_->find(DBProxyAgent("a_b", "", ""), row));
    EXPECT_NE(row.agent_addr(), "new");
    // Removing a name that matches no row counts as success, so the next check has to look at the
    // rows: as a pattern, "a%" would have taken both.
    EXPECT_TRUE(repo_->remove("a%"));
    EXPECT_EQ(rows_under(dbkit::always_true()), (std::set<std::string>{"a_b", "axb"}));
    EXPECT_TRUE(repo_->remove("a_b"));
    EXPECT_EQ(rows_under(dbkit::always_true()), (std::set<std::string>{"axb"}));
    // The table is kept as it is on the next start.
    DBProxyAgentRepository again(database_, TABLE_NAME);
    // setUp also returns 1 for a table that exists already, and the row left in it survives.
    EXPECT_EQ(again.setUp("", 0, 0), 1);
    EXPECT_EQ(rows_under(dbkit::always_true()), (std::set<std::string>{"axb"}));
}

// Each case is checked at two stages: the rows the criterion selects in the database, then those
// agent_matches keeps when it evaluates the whole filter on every candidate.
TEST_P(AgentTable, FiltersBecomeCriteriaWithEveryValueBound) {
    // Pasted into a statement, this name would close the string literal and run a DELETE. It also
    // contains an underscore, in torq_agents, which is why the search for "_" expects it beside
    // "b_1".
    const std::string evil = "x'); DELETE FROM torq_agents; --";
    add("a1", "h1", "{\"c1\"}");
    add("a2", "h2", "{\"c1\", \"c2\"}");
    add("b_1", "h1", "{\"c2\"}");
    add("b%", "h3", "{}");
    add(evil, "h3", "{}");
    using Names = std::set<std::string>;
    const Names all{"a1", "a2", "b_1", "b%", evil};
    auto eq = [](const std::string& v) {
        return "item:equality:{agentContainerId, \"" + v + "\"}";
    };
    auto subs = [](const std::string& kind, const std::string& v) {
        return "item:substrings:{" + kind + ":{agentContainerId, \"" + v + "\"}}";
    };
    // When `exact` is false the criterion may select too many rows but must not lose one, and
    // `expected` is compared only after agent_matches. The set rules read from the filter's side:
    // subsetOf {c2} asks that c2 be among the agent's classes, giving a2 and b_1, while supersetOf
    // {c1} asks that the agent have nothing beyond c1, giving a1 and the two agents with no
    // classes.
    const struct Case {
        std::string filter;
        FilterResult build;
        bool exact; // the criterion alone selects the expected agents
        Names expected;
    } cases[] = {
        {eq("a1"), FILTER_TRUE, true, {"a1"}},
        {eq(evil), FILTER_TRUE, true, {evil}},
        {eq("%"), FILTER_TRUE, true, {}},
        {"not:" + eq("a1"), FILTER_TRUE, true, {"a2", "b_1", "b%", evil}},
        {"not:not:" + eq("a1"), FILTER_TRUE, true, {"a1"}},
        {"and:{" + eq("a1") + "," + eq("a2") + "," + eq("b_1") + "}", FILTER_TRUE, true, {}},
        {"or:{and:{" + eq("a1") + ", item:present:agentContainerId}," + eq("b%") + "}",
         FILTER_TRUE,
         true,
         {"a1", "b%"}},
        {subs("initialString", "b"), FILTER_TRUE, true, {"b_1", "b%"}},
        {subs("anyString", "%"), FILTER_TRUE, true, {"b%"}},
        {subs("anyString", "_"), FILTER_TRUE, true, {"b_1", evil}},
        {subs("finalString", "1"), FILTER_TRUE, true, {"a1", "b_1"}},
        {subs("anyString", "'"), FILTER_TRUE, true, {evil}},
        {"item:equality:{agentAddr, {\"h3\", 1, \"a\", \"d\"}}", FILTER_TRUE, true, {"b%", evil}},
        {"item:equality:{objectClass, [0]:{1 3 6 1 4 1 32473 2 2 2 133 3 1}}", FILTER_TRUE, true,
         all},
        {"item:equality:{objectClass, [0]:{1 3 6 1 4 1 32473 2 2 2 10 3 1}}",
         FILTER_TRUE,
         true,
         {}},
        {"item:equality:{packages, set:{}}", FILTER_TRUE, true, {}},
        {"item:equality:{2.9.3.2.7.99, \"x\"}", FILTER_TRUE, true, {}},
        // supportedClasses has no column: the criterion keeps every candidate.
        {"item:subsetOf:{supportedClasses, set:{\"c2\"}}", FILTER_TRUE, false, {"a2", "b_1"}},
        {"and:{" + eq("a2") + ", item:subsetOf:{supportedClasses, set:{\"c2\"}}}",
         FILTER_TRUE,
         false,
         {"a2"}},
        {"or:{" + eq("a1") + ", item:nonNullSetIntersection:{supportedClasses, set:{\"c2\"}}}",
         FILTER_TRUE,
         false,
         {"a1", "a2", "b_1"}},
        {"not:item:subsetOf:{supportedClasses, set:{\"c1\"}}",
         FILTER_TRUE,
         false,
         {"b_1", "b%", evil}},
        {"item:supersetOf:{supportedClasses, set:{\"c1\"}}",
         FILTER_TRUE,
         false,
         {"a1", "b%", evil}},
        {"item:nonNullSetIntersection:{packages, set:{{2 9 3 2 4 1}}}", FILTER_TRUE, false, {}},
        // Matching rules the attributes do not have.
        {"item:lessOrEqual:{agentContainerId, \"z\"}", FILTER_INVALID, true, {}},
        {"item:greaterOrEqual:{agentContainerId, \"a\"}", FILTER_INVALID, true, {}},
        {"item:substrings:{initialString:{objectClass, \"a\"}}", FILTER_INVALID, true, {}},
        {"item:subsetOf:{agentAddr, set:{}}", FILTER_INVALID, true, {}},
    };
    for (const Case& c : cases) {
        std::string error;
        const Asn1Value f = mis::parse_filter_text(c.filter, error);
        ASSERT_TRUE(f) << c.filter << ": " << error;
        tag = TABLE_NAME;
        AgentFilter af(f);
        // A filter that breaks a matching rule still builds with true; the verdict is in
        // build_result. Such cases end below, as there is no criterion to run.
        ASSERT_TRUE(af._start_build()) << c.filter;
        EXPECT_EQ(af.build_result, c.build) << c.filter;
        if (c.build != FILTER_TRUE)
            continue;
        // No final criterion means no restriction, so the query starts from one that keeps every
        // row.
        dbkit::Criterion criterion = dbkit::always_true();
        if (af.final_crit())
            criterion = criterion && *af.final_crit();
        dbkit::Selector sel = repo_->table().selector();
        sel.where(criterion);
        const std::string sql = sel.sql();
        // None of the values may appear in the statement's text. The lone quote is the strictest
        // of them, as its absence means the statement holds no string literal at all.
        for (const std::string& value : {std::string("a1"), std::string("'"), std::string("h3"),
                                         std::string("b%"), std::string("%_")})
            EXPECT_EQ(sql.find(value), std::string::npos) << c.filter << "\n" << sql;
        const Names candidates = rows_under(criterion);
        EXPECT_EQ(af.exact(), c.exact) << c.filter << "\n" << sql;
        // An exact criterion has to give the answer by itself, without the second stage.
        if (c.exact) {
            EXPECT_EQ(candidates, c.expected) << c.filter << "\n" << sql;
        }
        // The second stage runs for exact criteria too, so the database and the in-memory
        // evaluation are checked against each other.
        Names chosen;
        for (const std::string& name : candidates) {
            DBProxyAgent row;
            ASSERT_TRUE(repo_->find(DBProxyAgent(name, "", ""), row));
            TORQ agent(Asn1Value(), TORQ::agent_oc_asn, Asn1Value(), TORQ::agent_nb_asn,
                       Asn1Value());
            ASSERT_TRUE(agent.set_vals(row));
            if (agent_matches(f, agent))
                chosen.insert(name);
        }
        EXPECT_EQ(chosen, c.expected) << c.filter << "\n" << sql;
    }
    // All five agents are still there, so the DELETE inside the hostile name was never executed.
    EXPECT_EQ(rows_under(dbkit::always_true()).size(), 5u);
}

TEST_P(AgentTable, JoinsCriteriaLeftToRightAndKeepsTheResidualFilter) {
    // The build takes its table name from `tag`, which is set here before each first start.
    auto built = [](AgentFilter& af) {
        tag = TABLE_NAME;
        return af._start_build();
    };
    std::string error;
    const std::string a = "item:equality:{agentContainerId, \"a\"}";
    const std::string classes = "item:subsetOf:{supportedClasses, set:{\"c\"}}";
    {
        // The same item three times over, to show that repeated operands are neither merged nor
        // dropped.
        AgentFilter af(mis::parse_filter_text("and:{" + a + "," + a + "," + a + "}", error));
        ASSERT_TRUE(built(af));
        ASSERT_TRUE(af.final_crit());
        dbkit::Selector sel = repo_->table().selector();
        sel.where(*af.final_crit());
        const std::string col = "\"torq_agents\".\"agent_name\"";
        // Placeholders are spelled by the server's dialect, so the expected text is made from it
        // rather than written out.
        auto p = [this](int n) { return database_.dialect().placeholder(n); };
        // The first two comparisons are grouped and the third joined to that group. Each operand
        // has a placeholder of its own, numbered 1 to 3, although the bound value is the same.
        EXPECT_NE(sel.sql().find("(((" + col + " = " + p(1) + ") AND (" + col + " = " + p(2) +
                                 ")) AND (" + col + " = " + p(3) + "))"),
                  std::string::npos)
            << sel.sql();
        // A second start is refused and leaves the first build's outcome.
        ExceptionFrame frame;
        // The refusal raises an exception, which the frame above holds so that its kind can be
        // checked.
        EXPECT_FALSE(af._start_build());
        EXPECT_EQ(frame.kind(), EXCEPT_PROCESS_FAIL);
        EXPECT_EQ(af.build_result, FILTER_TRUE);
    }
    {
        // The item without a column goes whole to the residual filter, beside the constant true
        // item that stands for the one its column decides.
        const Asn1Value item = mis::parse_filter_text(classes, error);
        AgentFilter af(mis::parse_filter_text("and:{" + a + "," + classes + "}", error));
        ASSERT_TRUE(built(af));
        std::vector<Asn1Value> parts;
        ASSERT_TRUE(components_of(af.final_unres(), parts));
        // The residual filter keeps the outer and, with its operands in their original positions.
        EXPECT_EQ(af.final_unres().tag(), TAG_CONT(9));
        ASSERT_EQ(parts.size(), 2u);
        EXPECT_EQ(parts[0], MT_filter_item_true);
        EXPECT_EQ(parts[1], item);
    }
    {
        // Braces are needed here: with parentheses the line would declare a function. An empty
        // filter builds as true and has no criterion.
        AgentFilter af{Asn1Value()};
        ASSERT_TRUE(built(af));
        EXPECT_EQ(af.build_result, FILTER_TRUE);
        EXPECT_FALSE(af.final_crit());
    }
    {
        // A not of two operands.
        Asn1Value two;
        // Put together by hand so that the not, tag [11], gets a second operand. The build still
        // returns true and reports the fault in build_result.
        two.start_construct(TAG_CONT(11));
        two.add_component(mis::parse_filter_text(a, error));
        two.add_component(mis::parse_filter_text(a, error));
        AgentFilter af(two);
        ASSERT_TRUE(built(af));
        EXPECT_EQ(af.build_result, FILTER_INVALID);
    }
}

// The table is created with the statements of its server: on PostgreSQL no right is left to
// PUBLIC; a column that must hold a value refuses a row without one; a failed creation runs
// nothing after it.
TEST_P(AgentTable, CreatesTablesWithTheStatementsOfItsServer) {
    dbkit::Connection conn = database_.connection();
    if (GetParam() == Backend::postgres) {
        dbkit::Selector rights = database_.selector();
        // The privilege test yields a boolean; the cast lets it be read into an integer on the
        // line below.
        rights << dbkit::sql_expr(
            "CAST(has_table_privilege('public', 'torq_agents', 'SELECT') AS integer)");
        dbkit::Reader r = rights.reader(conn);
        ASSERT_TRUE(r());
        // Starts at the failing value, so a read that stores nothing cannot pass for a revoked
        // right.
        std::int32_t public_reads = 1;
        r >> public_reads;
        EXPECT_EQ(public_reads, 0);
    }
    // The last field says whether the column may be null: the insert without `k` must fail, and
    // the one without `v` must succeed.
    const TableSchema schema{{"k", VALUE_TYPE_STRING, 20, false},
                             {"v", VALUE_TYPE_BLOB, 100, true}};
    const PhraseBook& book = PhraseBook::of(server_kind_of(conn));
    ASSERT_TRUE(create_table("t2", schema, {500, 500}, ROW_LOCKS, book, conn, 0).is_valid());
    EXPECT_FALSE(conn.execute_sql("INSERT INTO t2 (v) VALUES (NULL)").is_valid());
    // After a failed statement PostgreSQL refuses further ones in the same transaction, so it is
    // rolled back first. The insert that follows also shows that the table outlives the rollback.
    ASSERT_TRUE(conn.rollback().is_valid());
    EXPECT_TRUE(conn.execute_sql("INSERT INTO t2 (k) VALUES ('a')").is_valid());
    // Created again: the creation fails, and its status is the one returned.
    const dbkit::Status again = create_table("t2", schema, {}, 1, book, conn, 0);
    EXPECT_FALSE(again.is_valid());
    EXPECT_NE(again.message().find("t2"), std::string::npos) << again.message();
}

// Wide filters: an or of one attribute's equalities is one list of the database, and the
// members of a wide and are joined pairwise, so that neither grows the statement's depth.
TEST_P(AgentTable, WideFiltersStayShallowStatements) {
    // Two names that the generated filters can match, one near each end of the range, and "w",
    // which none of them contains.
    add("v7", "h1", "{\"c1\"}");
    add("v3999", "h1", "{\"c1\"}");
    add("w", "h1", "{\"c1\"}");
    const std::string id = "agentContainerId";
    // Writes equalities for v0 up to v(n-1), so "v3999" is matched only when n is 4000.
    auto items = [&](const char* set, int n, const std::string& extra) {
        std::string text = std::string(set) + ":{";
        for (int i = 0; i < n; ++i)
            text += (i ? "," : "") + ("item:equality:{" + id + ", \"v" + std::to_string(i) + "\"}");
        return text + extra + "}";
    };
    // `lists` is the number of IN lists expected in the statement. The and of 3000 different names
    // has none and selects nothing, as a name cannot equal two values. The last case has two
    // lists, v0 to v9 and the negated v0 to v4, which leaves v7.
    const struct Case {
        std::string filter;
        std::set<std::string> expected;
        std::size_t lists;
    } cases[] = {
        {items("or", 4000, ""), {"v7", "v3999"}, 1},
        // The other attribute's item stays a member of its own beside the list.
        {items("or", 1000, ", item:equality:{agentAddr, {\"h9\", 1, \"a\", \"d\"}}"), {"v7"}, 1},
        {items("and", 3000, ""), {}, 0},
        {"and:{" + items("or", 10, "") + ", not:" + items("or", 5, "") + "}", {"v7"}, 2},
    };
    for (const Case& c : cases) {
        std::string error;
        const Asn1Value f = mis::parse_filter_text(c.filter, error);
        ASSERT_TRUE(f) << error;
        tag = TABLE_NAME;
        AgentFilter af(f);
        ASSERT_TRUE(af._start_build());
        ASSERT_EQ(af.build_result, FILTER_TRUE) << c.filter.substr(0, 80);
        ASSERT_TRUE(af.final_crit());
        dbkit::Selector sel = repo_->table().selector();
        sel.where(*af.final_crit());
        const std::string sql = sel.sql();
        std::size_t lists = 0;
        // Each hit is stepped over by one character, so the search goes on behind it instead of
        // finding it again.
        for (std::size_t at = 0; (at = sql.find(" IN (", at)) != std::string::npos; ++at)
            ++lists;
        EXPECT_EQ(lists, c.lists) << c.filter.substr(0, 80);
        // A run of opening parentheses shows the nesting. Joined pairwise, 3000 members need about
        // twelve levels, as 2 to the 12th is 4096; joined one after another they would need 2999.
        EXPECT_EQ(sql.find("((((((((((((((((("), std::string::npos) << c.filter.substr(0, 80);
        EXPECT_EQ(rows_under(*af.final_crit()), c.expected) << c.filter.substr(0, 80);
    }
}

// Follows one record from the database into the cache, then takes away first the row and then the
// cache entry, to show which of them answers.
TEST_P(AgentTable, AnObjectInsideAnAgentEntersItsAgentsRecordInTheCache) {
    add("a1", "h1", "{\"c1\"}");
    // Builds the name of an object one level below an agent: host, root, agent, then the object.
    // The first two components use the same attributes, in the same order, as create_root_table.
    auto inside = [](const std::string& agent) {
        Asn1Value dn;
        dn.start_construct(TAG_CONT(2));
        for (const auto& [id, text] : std::vector<std::pair<Oid, std::string>>{
                 {Oid("2.9.3.2.7.4"), "h"},
                 {TORQ::root_naming_attr_oid, "TORQ"},
                 {TORQ::agent_naming_attr_oid, agent},
                 {Oid("1.3.6.1.4.1.32473.2.2.2.200.7.1"), "w"}}) {
            Asn1Value attr, value, ava, rdn;
            attr.encode_oid(TAG_OID, id);
            value.encode_string(TAG_GRAPHSTR, text);
            ava.start_construct(TAG_SEQ);
            ava.add_component(attr);
            ava.add_component(value);
            rdn.start_construct(TAG_SET);
            rdn.add_component(ava);
            dn.add_component(rdn);
        }
        return dn;
    };
    // The cache is static and outlives the fixture, so entries from an earlier test must go first.
    TORQ::agent_attr_hash.clear();
    {
        // No such agent: nothing, and nothing pending.
        ExceptionFrame frame;
        // An unknown agent is an ordinary null result: the frame must hold no exception
        // afterwards.
        EXPECT_EQ(LogicalOi::find_instance(GET_REQ, inside("a_1"), Asn1Value()), nullptr);
        EXPECT_EQ(frame.kind(), EXCEPT_NONE);
    }
    Asn1Value record;
    ASSERT_TRUE(agent_record(inside("a1"), record));
    EXPECT_EQ(record.num_comps(), 2);
    // The second request finds the record in the cache, even once the row has gone.
    ASSERT_TRUE(repo_->remove("a1"));
    Asn1Value again;
    ASSERT_TRUE(agent_record(inside("a1"), again));
    EXPECT_EQ(again, record);
    // Once the cache is emptied as well, the lookup fails, which confirms where the second answer
    // came from.
    TORQ::agent_attr_hash.clear();
    EXPECT_FALSE(agent_record(inside("a1"), again));
}

// Runs every test of the fixture once on each of the two backends.
INSTANTIATE_TEST_SUITE_P(Backends, AgentTable,
                         ::testing::Values(Backend::sqlite, Backend::postgres),
                         dbkit::testing::ParamName());

} // namespace
} // namespace javagw
