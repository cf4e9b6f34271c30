// The database kit's behaviour, the same cases on SQLite and on PostgreSQL.
#include "dbkit/dbkit.h"
#include "dbkit/testing/dbkit_testing.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <tuple>
#include <vector>

using namespace dbkit;
using dbkit::testing::Backend;
using dbkit::testing::TestDatabase;

namespace {

// Runs one set of behaviour tests against both backends, then a few checks that need no database.
// For each parameterised case the fixture installs a recording handler, makes a fresh TestDatabase
// and opens it, so failed kit calls land in a list that tests count or expect to be empty. Tests
// create their tables, write through a connection and read back through a Reader. Two tests
// replace the recording handler on the opened database with one that rolls back and throws;
// DbError then carries the whole status out of the failed call.
struct DbError : std::runtime_error {
    explicit DbError(const Status& s) : std::runtime_error(s.message()), status(s) {}
    Status status;
};

class KitTest : public ::testing::TestWithParam<Backend> {
protected:
    // The order matters. The backend check returns from SetUp when it skips or fails, so nothing
    // below touches a missing server. The handler is set before open(), which takes the manager's
    // current one, so even a failed open is recorded.
    void SetUp() override {
        QX_REQUIRE_BACKEND(GetParam());
        Manager::set_error_handler([this](const Status& s) { errors.push_back(s); });
        tdb = std::make_unique<TestDatabase>(GetParam());
        db = tdb->open();
        ASSERT_TRUE(db.is_valid()) << db.status().message();
    }
    // The manager's handler is shared by the whole process and points into this fixture, so it has
    // to go before the fixture's members are destroyed.
    void TearDown() override { Manager::set_error_handler(nullptr); }

    // A table of every column type.
    Table make_items(Connection& conn) {
        Schema s;
        // Only id refuses NULL, which lets tests insert rows that name id alone.
        s.add("id", ColumnType::bigint, false)
            .add("small", ColumnType::integer)
            .add("n", ColumnType::integer)
            .add("f", ColumnType::real)
            .add("name", ColumnType::text, true, 200)
            .add("data", ColumnType::blob);
        s.primary_key = {"id"};
        EXPECT_TRUE(db.create_table("items", s, conn).is_valid());
        // Ends the transaction that made the table, so a rollback later in a test takes back rows
        // only, and a second connection can see the table.
        EXPECT_TRUE(conn.commit().is_valid());
        return db.table("items");
    }

    // The handler the topology model installs: roll back once, not again for the failures of
    // that rollback, and throw. `guard` is up while it rolls back.
    void roll_back_and_throw(Connection& conn, int& calls, int& rollbacks, bool& guard) {
        // The lambda keeps references to the caller's connection, counters and guard, so these
        // must be alive whenever db reports an error.
        db.set_error_handler([&conn, &calls, &rollbacks, &guard](const Status& s) {
            ++calls;
            if (!guard) {
                guard = true;
                // Lowers the guard on both ways out: when the rollback returns, and when the
                // rollback fails, enters this handler again and an exception passes through. A
                // plain assignment after the rollback would be missed in the second case.
                struct Clear {
                    bool& g;
                    ~Clear() { g = false; }
                } clear{guard};
                ++rollbacks;
                conn.rollback();
            }
            // Thrown on re-entry as well. In that case the nested exception leaves through
            // conn.rollback() above, and the outer call does not get as far as this line.
            throw DbError(s);
        });
    }

    // The rows of `t` as counted on `conn`; -1 when the count came back without a row.
    int count_rows(const Table& t, Connection& conn) {
        Selector sel = db.selector();
        sel << count_all();
        // count(*) refers to no column from which the selector could learn its table, so the table
        // has to be named.
        sel.from(t);
        Reader r = sel.reader(conn);
        int n = -1;
        if (r())
            r >> n;
        return n;
    }

    // Collects the first column in the order the rows arrive. Callers compare with an ordered
    // list, so a selection that can match several rows needs an order_by.
    std::vector<std::uint32_t> ids(const Selector& sel, Connection& conn) {
        std::vector<std::uint32_t> out;
        Reader r = sel.reader(conn);
        while (r()) {
            std::uint32_t id = 0;
            r >> id;
            out.push_back(id);
        }
        return out;
    }

    // What the recording handler received, in order of failure. Tests that provoke errors check
    // its size or clear it before the next step.
    std::vector<Status> errors;
    // Declared before db and therefore destroyed after it: the database handle is let go before
    // its file or schema is removed.
    std::unique_ptr<TestDatabase> tdb;
    Database db;
};

// One pass through insert, select, update and delete over six rows. Statements built with
// dbkit::bind hold on to the local variables, so assigning id or new_n between runs changes what
// the next run does, and the variables must outlive the statements.
TEST_P(KitTest, EveryStatementKindRoundTripsRows) {
    Connection conn = db.connection();
    Table items = make_items(conn);
    EXPECT_TRUE(items.exists(conn));
    EXPECT_FALSE(db.table("nothing_here").exists(conn));

    std::uint32_t id = 0;
    std::int16_t small = 0;
    std::int32_t n = 0;
    float f = 0;
    std::string name;
    Blob data;
    Inserter ins = items.inserter();
    ins.set("id", dbkit::bind(id))
        .set("small", dbkit::bind(small))
        .set("n", dbkit::bind(n))
        .set("f", dbkit::bind(f));
    ins.set("name", dbkit::bind(name)).set("data", dbkit::bind(data));
    // Each round only assigns the bound variables and executes. Round 3 stores small -3, n 30, f
    // 1.5, name node3 and the same five bytes as data, which is the row read back below.
    for (std::uint32_t i = 1; i <= 6; ++i) {
        id = i;
        small = static_cast<std::int16_t>(-static_cast<int>(i));
        n = static_cast<std::int32_t>(i * 10);
        f = 0.5f * static_cast<float>(i);
        name = "node" + std::to_string(i);
        data = Blob(name);
        ASSERT_EQ(ins.execute(conn).rows_affected(), 1);
    }
    ASSERT_TRUE(conn.commit().is_valid());

    Selector sel = db.selector();
    sel << items["small"] << items["n"] << items["f"] << items["name"] << items["data"];
    sel.where(items["id"] == dbkit::bind(id));
    // Assigned after the criterion was built. The loop left id at 6, so getting node3 shows that
    // the value is taken when reader() runs.
    id = 3;
    Reader r = sel.reader(conn);
    ASSERT_TRUE(r());
    std::int16_t rs = 0;
    std::int32_t rn = 0;
    float rf = 0;
    std::string rname;
    Blob rdata;
    r >> rs >> rn >> rf >> rname >> rdata;
    EXPECT_EQ(rs, -3);
    EXPECT_EQ(rn, 30);
    EXPECT_FLOAT_EQ(rf, 1.5f);
    EXPECT_EQ(rname, "node3");
    EXPECT_EQ(rdata, Blob(std::string_view("node3")));
    EXPECT_FALSE(r());

    // Criteria: ranges, and, or, not.
    Selector range = db.selector();
    range << items["id"];
    // n is ten times id, so 20 to 40 keeps ids 2, 3 and 4, with both bounds included.
    range.where(items["n"] >= 20 && items["n"] <= 40).order_by(items["id"]);
    EXPECT_EQ(ids(range, conn), (std::vector<std::uint32_t>{2, 3, 4}));
    Selector either = db.selector();
    either << items["id"];
    // The bracketed part picks ids 1 and 6. Id 6 has n = 60, which the negated n > 55 removes, so
    // only 1 stays.
    either.where((items["name"] == "node1" || items["id"] == 6u) && !(items["n"] > 55))
        .order_by(items["id"]);
    EXPECT_EQ(ids(either, conn), (std::vector<std::uint32_t>{1}));
    Selector all = db.selector();
    all << items["id"];
    // The second argument of order_by asks for descending order, hence 6 down to 1.
    all.where(always_true()).order_by(items["id"], true);
    EXPECT_EQ(ids(all, conn), (std::vector<std::uint32_t>{6, 5, 4, 3, 2, 1}));
    Selector none = db.selector();
    none << items["id"];
    none.where(always_false());
    EXPECT_TRUE(ids(none, conn).empty());
    // A list of values: one comparison, each value a parameter; an empty list selects nothing.
    Selector listed = db.selector();
    listed << items["id"];
    // The quote in x' would break the statement if list values were written into its text. As a
    // parameter it simply matches no name, which leaves ids 2 and 5.
    listed.where(in_list(items["name"], {Expr("node2"), Expr("x'"), Expr("node5")}))
        .order_by(items["id"]);
    EXPECT_EQ(ids(listed, conn), (std::vector<std::uint32_t>{2, 5}));
    // The text must hold placeholders, so no piece of a list value may show up in it.
    EXPECT_EQ(listed.sql().find("node"), std::string::npos) << listed.sql();
    Selector unlisted = db.selector();
    unlisted << items["id"];
    unlisted.where(in_list(items["name"], {}));
    EXPECT_TRUE(ids(unlisted, conn).empty());

    // Update and delete by criterion.
    std::int32_t new_n = 0;
    Updater up = items.updater();
    // The assignment to n and the criterion follow their variables, while the new name is a fixed
    // value. The first run below changes id 2 to n = 99; the second looks for id 42 and finds
    // nothing.
    up.set("n", dbkit::bind(new_n)).set("name", "renamed").where(items["id"] == dbkit::bind(id));
    id = 2;
    new_n = 99;
    EXPECT_EQ(up.execute(conn).rows_affected(), 1);
    id = 42; // no such row: nothing changes, no error
    EXPECT_EQ(up.execute(conn).rows_affected(), 0);
    Deleter del = items.deleter();
    del.where(items["n"] < 25);
    EXPECT_EQ(del.execute(conn).rows_affected(), 1); // id 1 (10); id 2 now holds 99
    ASSERT_TRUE(conn.commit().is_valid());

    Selector check = db.selector();
    check << items["id"] << items["n"] << items["name"];
    check.order_by(items["id"]);
    Reader c = check.reader(conn);
    std::vector<std::string> seen;
    while (c()) {
        std::uint32_t cid = 0;
        std::int32_t cn = 0;
        std::string cname;
        c >> cid >> cn >> cname;
        seen.push_back(std::to_string(cid) + ":" + std::to_string(cn) + ":" + cname);
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"2:99:renamed", "3:30:node3", "4:40:node4",
                                              "5:50:node5", "6:60:node6"}));
    // The streamed message is evaluated only when the expectation fails, so front() is not called
    // on an empty vector.
    EXPECT_TRUE(errors.empty()) << errors.front().message();
}

// Aggregates and joins over two catalogues. A row of log leads from an id and its type to a
// number, and qxlog leads from that number to table names, one per record type; qxlogid is the
// column that ties them.
TEST_P(KitTest, CountMaxDistinctAndJoin) {
    Connection conn = db.connection();
    Schema logs;
    logs.add("logid", ColumnType::text)
        .add("logidtype", ColumnType::text)
        .add("qxlogid", ColumnType::integer);
    Schema qx;
    qx.add("qxlogid", ColumnType::integer)
        .add("qxlogname", ColumnType::text)
        .add("qxlogrecordtype", ColumnType::text);
    ASSERT_TRUE(db.create_table("log", logs, conn).is_valid());
    ASSERT_TRUE(db.create_table("qxlog", qx, conn).is_valid());
    Table log = db.table("log"), qxlog = db.table("qxlog");

    // count(*) and max() of an empty table: 0 and NULL.
    Selector cnt = db.selector();
    cnt << count_all();
    cnt.from(log);
    Reader r0 = cnt.reader(conn);
    ASSERT_TRUE(r0());
    std::int32_t count = -1;
    r0 >> count;
    EXPECT_EQ(count, 0);
    Selector top = db.selector();
    // No from() is needed here: the column inside max() brings its table along.
    top << max(log["qxlogid"]);
    Reader r1 = top.reader(conn);
    ASSERT_TRUE(r1());
    // Starts with a value, so the NULL that max() gives over no rows has to reset it for the check
    // to pass.
    std::optional<std::int32_t> highest = 7;
    r1 >> highest;
    EXPECT_FALSE(highest.has_value());

    Inserter li = log.inserter();
    // Values go in table column order: logid, logidtype, qxlogid. The run clears them, so the same
    // inserter takes the next row.
    li << "5"
       << "number" << 1;
    li.execute(conn);
    li << "5"
       << "string" << 2;
    li.execute(conn);
    li << "\"x:y\""
       << "string" << 3;
    li.execute(conn);
    Inserter qi = qxlog.inserter();
    // Number 1 gets both a qxAlm and a qxInt row. The join and the self-join below depend on that
    // pair.
    for (auto [id, name, type] :
         std::vector<std::tuple<int, const char*, const char*>>{{1, "alm_5", "qxAlm"},
                                                                {1, "int_5", "qxInt"},
                                                                {2, "alm_s5", "qxAlm"},
                                                                {3, "alm_xy", "qxAlm"}}) {
        qi << id << name << type;
        ASSERT_TRUE(qi.execute(conn).is_valid());
    }
    ASSERT_TRUE(conn.commit().is_valid());

    // Asking for a reader again runs the selection anew. The old reader would still show the count
    // of 0 it was given.
    r0 = cnt.reader(conn);
    ASSERT_TRUE(r0());
    r0 >> count;
    EXPECT_EQ(count, 3);
    r1 = top.reader(conn);
    ASSERT_TRUE(r1());
    r1 >> highest;
    EXPECT_EQ(highest, 3);

    Selector types = db.selector();
    // distinct() hands back the selector, so the column is shifted into the same statement. The
    // four rows carry two record types between them.
    types.distinct() << qxlog["qxlogrecordtype"];
    types.order_by(qxlog["qxlogrecordtype"]);
    Reader rt = types.reader(conn);
    std::vector<std::string> distinct;
    while (rt()) {
        std::string t;
        rt >> t;
        distinct.push_back(t);
    }
    EXPECT_EQ(distinct, (std::vector<std::string>{"qxAlm", "qxInt"}));

    // The record table of log number:5 for alarms, through a join of the two catalogues.
    Selector join = db.selector();
    join << qxlog["qxlogname"];
    // Logid 5 of type number has qxlogid 1, and qxlog holds alm_5 and int_5 under 1; the record
    // type keeps alm_5. The other log row with logid 5 is of type string and would lead to alm_s5,
    // so the criterion on the type is what leaves a single row.
    join.where(log["qxlogid"] == qxlog["qxlogid"] && log["logid"] == "5" &&
               log["logidtype"] == "number" && qxlog["qxlogrecordtype"] == "qxAlm");
    Reader rj = join.reader(conn);
    ASSERT_TRUE(rj());
    std::string table_name;
    rj >> table_name;
    EXPECT_EQ(table_name, "alm_5");
    EXPECT_FALSE(rj());

    // A table joined with itself under two tags.
    Table a = db.table("qxlog").tag("a"), b = db.table("qxlog").tag("b");
    Selector self = db.selector();
    self << a["qxlogname"] << b["qxlogname"];
    // The tags keep the two uses of the table apart. Of all pairs of rows with equal qxlogid, only
    // number 1 offers a qxAlm row for a and a qxInt row for b, so one pair comes back.
    self.where(a["qxlogid"] == b["qxlogid"] && a["qxlogrecordtype"] == "qxAlm" &&
               b["qxlogrecordtype"] == "qxInt");
    Reader rs = self.reader(conn);
    ASSERT_TRUE(rs());
    std::string an, bn;
    rs >> an >> bn;
    EXPECT_EQ(an + "/" + bn, "alm_5/int_5");
    EXPECT_FALSE(rs());
    EXPECT_TRUE(errors.empty()) << errors.front().message();
}

// Both the table name and one column name contain a double quote. Each statement here works only
// if names are quoted and their inner quotes doubled, from create and index through insert and
// select to drop.
TEST_P(KitTest, WholeRowsOfATaggedTableWithQuotedNames) {
    Connection conn = db.connection();
    Schema s;
    s.add("agent_name", ColumnType::text, true, 254)
        .add("agent_addr", ColumnType::text, true, 255)
        .add("we\"ird col", ColumnType::text, true, 2000);
    ASSERT_TRUE(db.create_table("torq \"agents\"", s, conn).is_valid());
    Table t = db.table("torq \"agents\"");
    // The index is unique, which gives the second zzz below something to conflict with.
    ASSERT_TRUE(t.create_index("torqagt", {"agent_name"}, true, conn).is_valid());
    for (const char* name : {"a_b", "axb", "zzz", "zzz2"}) {
        Inserter ins = t.inserter();
        // Addition binds tighter than the shift, so the prefix and the name arrive as one value
        // and the row has three values for three columns.
        ins << name << std::string("addr-") + name << "classes";
        ASSERT_TRUE(ins.execute(conn).is_valid());
    }
    Inserter dup = t.inserter();
    dup << "zzz" << "again" << "x";
    dup.ignore_conflicts();
    EXPECT_EQ(dup.execute(conn).rows_affected(), 0);

    // The selection of a whole table under a tag, with a criterion on its tagged columns.
    t.tag("ag");
    Selector sel = t.selector();
    // Nothing is selected by name, so all three columns come back in table order. The underscore
    // is a wildcard here: a_b and axb match, zzz and zzz2 do not.
    sel.distinct().where(always_true() && like(t["agent_name"], "a_b")).order_by(t["agent_name"]);
    Reader r = sel.reader(conn);
    ASSERT_EQ(r.column_count(), 3u);
    std::vector<std::string> rows;
    while (r()) {
        std::string name, addr, classes;
        r >> name >> addr >> classes;
        rows.push_back(name + "|" + addr + "|" + classes);
    }
    EXPECT_EQ(rows, (std::vector<std::string>{"a_b|addr-a_b|classes", "axb|addr-axb|classes"}));

    Selector first = t.selector();
    first.order_by(t["agent_name"], true).limit(1);
    Reader r1 = first.reader(conn);
    // The count is known before the first row is read. Descending order with a limit of 1 would
    // leave zzz2 alone.
    EXPECT_EQ(r1.row_count(), 1u);

    // Text given to execute_sql is written by the caller, so the inner quotes of the table name
    // are doubled by hand here, while drop_table below takes the plain name.
    EXPECT_TRUE(conn.execute_sql("DELETE FROM \"torq \"\"agents\"\"\"").is_valid());
    EXPECT_TRUE(db.drop_table("torq \"agents\"", conn).is_valid());
    EXPECT_FALSE(t.exists(conn));
    EXPECT_TRUE(errors.empty()) << errors.front().message();
}

// Stores texts made of wildcards, quotes, backslashes and placeholder look-alikes, then asks for
// each one by an escaped pattern and by equality. Each question must find exactly the one row.
TEST_P(KitTest, LikeMatchesEscapedTextsOnlyThemselves) {
    Connection conn = db.connection();
    Schema s;
    s.add("name", ColumnType::text);
    ASSERT_TRUE(db.create_table("names", s, conn).is_valid());
    Table t = db.table("names");
    // The neighbours reveal a leak: an unescaped 100% would also find 100x, an unescaped a_b would
    // find axb, and abc would find ABC if case were ignored. ?1 and $1 look like placeholders but
    // are plain data.
    const std::vector<std::string> texts = {"it's",
                                            "100%",
                                            "100x",
                                            "a_b",
                                            "axb",
                                            "a\\b",
                                            "a\\\\b",
                                            "'; DROP TABLE names; --",
                                            "\" OR \"1\"=\"1",
                                            "x%_\\y",
                                            "%",
                                            "_",
                                            "",
                                            "ABC",
                                            "abc",
                                            "caf\xc3\xa9",
                                            "?1",
                                            "$1"};
    Inserter ins = t.inserter();
    std::string v;
    ins.set("name", dbkit::bind(v));
    for (const auto& text : texts) {
        v = text;
        ASSERT_TRUE(ins.execute(conn).is_valid()) << text;
    }
    ASSERT_TRUE(conn.commit().is_valid());

    std::string pattern;
    Selector sel = db.selector();
    sel << t["name"];
    // The escape character must be the one like_escape uses by default, a backslash; with another
    // one the added backslashes would be matched as text.
    sel.where(like(t["name"], dbkit::bind(pattern), '\\'));
    for (const auto& text : texts) {
        // 100% turns into 100\%, where the percent sign stands for itself, so 100x stays out. The
        // selector is built once and sees each new pattern through the bound variable.
        pattern = like_escape(text);
        Reader r = sel.reader(conn);
        std::vector<std::string> got;
        while (r()) {
            std::string name;
            r >> name;
            got.push_back(name);
        }
        EXPECT_EQ(got, std::vector<std::string>{text}) << "pattern " << pattern;
    }
    // Equality keeps every text unchanged too.
    Selector eq = db.selector();
    eq << count_all();
    // The same variable now carries the raw text, since equality knows no wildcards and needs no
    // escaping.
    eq.from(t).where(t["name"] == dbkit::bind(pattern));
    for (const auto& text : texts) {
        pattern = text;
        Reader r = eq.reader(conn);
        ASSERT_TRUE(r());
        int n = 0;
        r >> n;
        EXPECT_EQ(n, 1) << text;
    }

    // Without an escape the pattern's wildcards work, a backslash is an ordinary character,
    // and case counts on every backend.
    auto matches = [&](const std::string& p) {
        Selector raw = db.selector();
        raw << t["name"];
        // The pattern is passed as a plain value, not bound, because each call builds a selector
        // of its own.
        raw.where(like(t["name"], p)).order_by(t["name"]);
        std::set<std::string> got;
        Reader r = raw.reader(conn);
        while (r()) {
            std::string name;
            r >> name;
            got.insert(name);
        }
        return got;
    };
    // The underscore takes exactly one character of any kind, so a_b, axb and a\b fit, while the
    // text with two backslashes is one character too long.
    EXPECT_EQ(matches("a_b"), (std::set<std::string>{"a_b", "axb", "a\\b"}));
    EXPECT_EQ(matches("100%"), (std::set<std::string>{"100%", "100x"}));
    EXPECT_EQ(matches("a\\b"), (std::set<std::string>{"a\\b"}));
    // SQLite's own LIKE ignores the case of ASCII letters by default, so leaving out ABC here
    // needs more than the plain operator.
    EXPECT_EQ(matches("abc"), (std::set<std::string>{"abc"}));
    EXPECT_TRUE(t.exists(conn)); // the hostile texts dropped nothing
    EXPECT_TRUE(errors.empty()) << errors.front().message();
}

// Covers values at the edges of their types, then a row of NULLs, then reads that have to fail.
// The reader keeps its place in the row, so the order of the reads decides which column each one
// gets.
TEST_P(KitTest, TypedReadsNullsAndMismatches) {
    Connection conn = db.connection();
    Table items = make_items(conn);
    Inserter ins = items.inserter();
    // 4294967295 does not fit a signed 32-bit integer; the id column is a bigint and can hold it.
    ins.set("id", std::numeric_limits<std::uint32_t>::max())
        .set("small", std::numeric_limits<std::int16_t>::min())
        .set("n", std::numeric_limits<std::int32_t>::min())
        .set("f", 1e300)
        .set("name", "12")
        .set("data", Blob());
    ASSERT_TRUE(ins.execute(conn).is_valid());
    bool null_name = true;
    std::string name = "ignored";
    Inserter nulls = items.inserter();
    // The flag outranks the variable: while null_name is true the column gets NULL and the text in
    // name is not stored.
    nulls.set("id", 1).set("name", dbkit::bind(name, &null_name));
    ASSERT_TRUE(nulls.execute(conn).is_valid());

    Selector sel = db.selector();
    sel << items["id"] << items["small"] << items["n"] << items["f"] << items["name"]
        << items["data"];
    // Descending by id puts the row with the extreme values first and the row of NULLs, id 1,
    // second.
    sel.order_by(items["id"], true);
    Reader r = sel.reader(conn);
    ASSERT_EQ(r.row_count(), 2u);
    ASSERT_TRUE(r());
    std::uint32_t id = 0;
    std::int16_t small = 0;
    std::int32_t n = 0;
    double f = 0;
    std::int32_t name_as_number = 0;
    std::optional<Blob> data;
    r >> id >> small >> n >> f >> name_as_number >> data;
    EXPECT_EQ(id, std::numeric_limits<std::uint32_t>::max());
    EXPECT_EQ(small, std::numeric_limits<std::int16_t>::min());
    EXPECT_EQ(n, std::numeric_limits<std::int32_t>::min());
    EXPECT_DOUBLE_EQ(f, 1e300);
    EXPECT_EQ(name_as_number, 12); // a numeric text reads as a number
    ASSERT_TRUE(data.has_value()); // an empty blob is not NULL
    EXPECT_TRUE(data->empty());
    EXPECT_TRUE(errors.empty());

    ASSERT_TRUE(r());
    r >> id;
    EXPECT_EQ(id, 1u);
    // Looks at the next column, small, without moving on, so the read below still gets that
    // column.
    EXPECT_TRUE(r.is_null());
    std::int16_t s16 = 5;
    r >> s16; // NULL reads as 0
    EXPECT_EQ(s16, 0);
    // Starts with a value to show that a NULL resets the optional, unlike the plain integer above,
    // which became 0.
    std::optional<std::int32_t> on = 5;
    r >> on;
    EXPECT_FALSE(on.has_value());
    // Passes over f, so the next read is of name, which was bound as NULL and reads as empty text.
    r.skip();
    std::string text = "x";
    r >> text;
    EXPECT_EQ(text, "");

    // A 32-bit maximum does not fit 16 bits; a read past the last column is refused.
    Selector big = db.selector();
    big << items["id"] << items["name"];
    big.where(items["id"] == std::numeric_limits<std::uint32_t>::max());
    Reader rb = big.reader(conn);
    ASSERT_TRUE(rb());
    std::int16_t too_small = 7;
    // 4294967295 is above 32767, so the read fails and the variable keeps its 7. The column still
    // counts as read.
    rb >> too_small;
    EXPECT_EQ(too_small, 7);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].code(), Code::type_mismatch);
    Blob b;
    std::string extra;
    // The first read takes name, the last of the two columns, and the second goes past the end.
    // Only the second adds an error, which brings the total to two.
    rb >> b >> extra;
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_EQ(errors[1].code(), Code::invalid_usage);
    EXPECT_FALSE(rb.is_valid());
}

TEST_P(KitTest, BlobsKeepEveryByte) {
    Connection conn = db.connection();
    Table items = make_items(conn);
    // Builds 512 bytes, 0 up to 255 and back down to 0. Zero bytes stand at both ends, and bytes
    // above 127 are included, so storage that stops at a zero or converts text would give back
    // something else.
    std::vector<std::uint8_t> bytes;
    for (int i = 0; i < 256; ++i)
        bytes.push_back(static_cast<std::uint8_t>(i));
    for (int i = 255; i >= 0; --i)
        bytes.push_back(static_cast<std::uint8_t>(i));
    Blob all(bytes);
    Inserter ins = items.inserter();
    ins.set("id", 1).set("data", all);
    ASSERT_TRUE(ins.execute(conn).is_valid());
    Selector sel = db.selector();
    sel << items["data"];
    // The blob is also the value of the criterion, so finding the row already takes a comparison
    // of all 512 bytes by the database.
    sel.where(items["data"] == all);
    Reader r = sel.reader(conn);
    ASSERT_TRUE(r());
    Blob back;
    r >> back;
    EXPECT_EQ(back, all);
}

TEST_P(KitTest, HostVariablesAreReadWhenTheStatementRuns) {
    Connection conn = db.connection();
    Table items = make_items(conn);
    std::uint32_t id = 0;
    std::string name;
    Inserter ins = items.inserter();
    ins.set("id", dbkit::bind(id)).set("name", dbkit::bind(name));
    // Taken before the first run, to be compared with the text after five runs with different
    // values.
    const std::string sql = ins.sql();
    for (std::uint32_t i = 0; i < 5; ++i) {
        id = i;
        name = "n" + std::to_string(i);
        ASSERT_TRUE(ins.execute(conn).is_valid());
    }
    EXPECT_EQ(ins.sql(), sql); // one statement text for every row

    Selector sel = db.selector();
    sel << items["name"];
    sel.where(items["id"] == dbkit::bind(id));
    // id ended the insert loop at 4; each round here sets it anew and must get the matching name
    // from the same selector.
    for (std::uint32_t i = 0; i < 5; ++i) {
        id = i;
        Reader r = sel.reader(conn);
        ASSERT_TRUE(r());
        std::string got;
        r >> got;
        EXPECT_EQ(got, "n" + std::to_string(i));
    }

    // Positional values are used by one run only.
    Inserter pos = items.inserter();
    // One value for each column of items in table order: id, small, n, f, name, data.
    pos << 10 << 1 << 2 << 0.25 << "p" << Blob();
    ASSERT_TRUE(pos.execute(conn).is_valid());
    pos << 11 << 1 << 2 << 0.25 << "q" << Blob();
    ASSERT_TRUE(pos.execute(conn).is_valid());
    // The run before used up the shifted row and no column was named with set(), so this run has
    // nothing to insert. It ends as invalid_usage, the only error of this test.
    Result empty = pos.execute(conn);
    EXPECT_EQ(empty.status().code(), Code::invalid_usage);
    ASSERT_EQ(errors.size(), 1u);
}

TEST_P(KitTest, ReaderKeepsItsRowsWhileTheStatementRunsAgain) {
    Connection conn = db.connection();
    Schema s;
    s.add("parent", ColumnType::bigint).add("child", ColumnType::bigint);
    ASSERT_TRUE(db.create_table("family", s, conn).is_valid());
    Table family = db.table("family");
    Inserter ins = family.inserter();
    // 1 -> 2 -> 4, 1 -> 3 -> 4, 4 -> 5: walk up from 5.
    for (auto [p, c] : std::vector<std::pair<int, int>>{{2, 1}, {3, 1}, {4, 2}, {4, 3}, {5, 4}}) {
        ins << p << c;
        ASSERT_TRUE(ins.execute(conn).is_valid());
    }
    std::uint32_t child = 0;
    // One statement serves every level of the walk below, and its criterion follows the shared
    // variable child.
    Selector parents = db.selector();
    parents << family["parent"];
    parents.where(family["child"] == dbkit::bind(child));
    // Depth-first walk with one open reader per level, the host variable changed under them.
    std::vector<std::uint32_t> visited;
    // The walk calls itself, which a lambda can do through a named std::function that it captures
    // by reference.
    std::function<void(std::uint32_t)> walk = [&](std::uint32_t from) {
        // Changes the variable that the readers further up were run with. Their rows were settled
        // at that time, so their loops go on correctly after the recursion returns.
        child = from;
        Reader r = parents.reader(conn);
        while (r()) {
            std::uint32_t p = 0;
            r >> p;
            visited.push_back(p);
            walk(p);
        }
    };
    walk(1);
    std::multiset<std::uint32_t> got(visited.begin(), visited.end());
    // From 1 the walk reaches 2 and 3, each of these leads to 4, and each visit to 4 leads to 5,
    // so 4 and 5 appear twice. A multiset is compared because the selection sets no order among
    // parents.
    EXPECT_EQ(got, (std::multiset<std::uint32_t>{2, 3, 4, 4, 5, 5}));
}

TEST_P(KitTest, SecondConnectionSeesOnlyCommittedRows) {
    // With auto-commit off, the first insert leaves its connection inside a transaction until
    // commit or rollback, which is what makes the two connections see different counts.
    db.auto_commit(false);
    Connection writer = db.connection();
    Connection other = db.connection();
    Table items = make_items(writer);
    // Commits the connection it counts on. It must not be used on writer while writer holds rows
    // that are still to be rolled back; below, that call comes only after the rollback.
    auto count_on = [&](Connection& c) {
        const int n = count_rows(items, c);
        c.commit(); // end the reader's transaction
        return n;
    };
    EXPECT_TRUE(writer.commit().is_valid()); // nothing open: succeeds, changes nothing
    Inserter ins = items.inserter();
    ins.set("id", 1);
    ASSERT_TRUE(ins.execute(writer).is_valid());
    EXPECT_TRUE(writer.in_transaction());
    EXPECT_EQ(count_on(other), 0);
    ASSERT_TRUE(writer.rollback().is_valid());
    EXPECT_FALSE(writer.in_transaction());
    EXPECT_EQ(count_on(writer), 0);

    // The rollback made id 1 free again. The inserter still has its id from before, so the next
    // run stores both id and name.
    ins.set("name", "kept");
    ASSERT_TRUE(ins.execute(writer).is_valid());
    EXPECT_EQ(count_on(other), 0);
    ASSERT_TRUE(writer.commit().is_valid());
    EXPECT_EQ(count_on(other), 1);
    EXPECT_TRUE(errors.empty()) << errors.front().message();
}

// One refused row spoils everything done since the transaction began, on both backends alike. The
// test follows a good insert, a duplicate, another good insert and a commit, and then starts over
// on the same connection.
TEST_P(KitTest, FailedStatementDoomsItsTransaction) {
    db.auto_commit(false);
    Connection conn = db.connection();
    Table items = make_items(conn);
    Inserter one = items.inserter();
    one.set("id", 1);
    Inserter two = items.inserter();
    // This row is acceptable by itself, so its failure below can only come from the state of the
    // transaction.
    two.set("id", 2);
    ASSERT_TRUE(one.execute(conn).is_valid());
    EXPECT_EQ(one.execute(conn).status().code(), Code::constraint_violation);
    // Half a transaction never commits: later statements fail, the commit rolls back.
    EXPECT_FALSE(two.execute(conn).is_valid());
    Status c = conn.commit();
    EXPECT_EQ(c.code(), Code::server_error);
    EXPECT_NE(c.message().find("aborted"), std::string::npos) << c.message();
    // Drops the expected failures, so the check at the end sees only what happened after the
    // transaction was over.
    errors.clear();
    // The first insert of id 1 had succeeded, but it went away with its transaction, so the count
    // is 0.
    EXPECT_EQ(count_rows(items, conn), 0);
    // After the end the connection works as before.
    ASSERT_TRUE(two.execute(conn).is_valid());
    ASSERT_TRUE(conn.commit().is_valid());
    EXPECT_TRUE(errors.empty()) << errors.front().message();
}

TEST_P(KitTest, RefusedStatementReachesTheHandler) {
    // Auto-commit is not switched off here, so the statements after each refused one run without a
    // rollback in between.
    Connection conn = db.connection();
    Table missing = db.table("no_such_table");
    Inserter ins = missing.inserter();
    ins.set("id", 1);
    Result r = ins.execute(conn);
    EXPECT_FALSE(r.is_valid());
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].code(), Code::server_error);
    EXPECT_NE(errors[0].message().find("no_such_table"), std::string::npos) << errors[0].message();
    // The number differs between the backends, so the test asks only that there is one.
    EXPECT_NE(errors[0].vendor_error1(), 0);
    EXPECT_FALSE(errors[0].vendor_message1().empty());
    EXPECT_FALSE(errors[0].is_terminal());

    // A failed selection gives a reader without rows.
    Selector sel = db.selector();
    sel << missing["id"];
    Reader rd = sel.reader(conn);
    EXPECT_FALSE(rd.is_valid());
    EXPECT_FALSE(rd());

    // Unique keys.
    Table items = make_items(conn);
    Inserter one = items.inserter();
    one.set("id", 1);
    ASSERT_TRUE(one.execute(conn).is_valid());
    // Removes the reports about the missing table, so the single error counted below belongs to
    // the duplicate id.
    errors.clear();
    EXPECT_EQ(one.execute(conn).status().code(), Code::constraint_violation);
    EXPECT_EQ(errors.size(), 1u);
    // Changes an inserter that has already run. Its next run must use the new form, where the
    // duplicate id is a skipped row with no error.
    one.ignore_conflicts();
    Result skipped = one.execute(conn);
    EXPECT_TRUE(skipped.is_valid());
    EXPECT_EQ(skipped.rows_affected(), 0);
    // The one row so far has a NULL name, so the unique index can be made. From here on two rows
    // cannot share a name.
    ASSERT_TRUE(items.create_index("items_name", {"name"}, true, conn).is_valid());
    Inserter named = items.inserter();
    named.set("id", 2).set("name", "same");
    ASSERT_TRUE(named.execute(conn).is_valid());
    Inserter again = items.inserter();
    again.set("id", 3).set("name", "same");
    // Id 3 is new, so the refusal comes from the index on name and not from the primary key.
    EXPECT_EQ(again.execute(conn).status().code(), Code::constraint_violation);
}

TEST_P(KitTest, ThrowingHandlerLeavesTheCallAndTheConnectionWorks) {
    db.auto_commit(false);
    Connection conn = db.connection();
    Table items = make_items(conn);
    int calls = 0, rollbacks = 0;
    bool guard = false;
    roll_back_and_throw(conn, calls, rollbacks, guard);
    Inserter ins = items.inserter();
    ins.set("id", 1);
    // Left uncommitted on purpose, so that the rollback inside the handler has a row to take back.
    ins.execute(conn);
    Inserter dup = items.inserter();
    dup.set("id", 1).set("name", "again");
    // The handler runs inside execute, and its exception comes out of that call in place of a
    // Result.
    EXPECT_THROW(dup.execute(conn), DbError);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(rollbacks, 1);
    EXPECT_FALSE(guard);
    // The rollback took the first row with it; the connection goes on.
    EXPECT_EQ(count_rows(items, conn), 0);
    // Id 1 can be stored again since the rollback removed it, and the statement that ran before
    // the failure can still be used after it.
    ASSERT_NO_THROW(ins.execute(conn));
    ASSERT_NO_THROW(conn.commit());
}

TEST_P(KitTest, FailingRollbackInsideTheHandlerDoesNotRecurse) {
    db.auto_commit(false);
    Connection conn = db.connection();
    Table items = make_items(conn);
    int calls = 0, rollbacks = 0;
    bool guard = false;
    roll_back_and_throw(conn, calls, rollbacks, guard);
    conn.close(); // every later call fails, the rollback too
    Inserter ins = items.inserter();
    ins.set("id", 1);
    // A try block is used because the status inside the exception is checked too.
    try {
        ins.execute(conn);
        FAIL() << "no exception";
    } catch (const DbError& e) {
        EXPECT_EQ(e.status.code(), Code::not_connected);
    }
    // The insert fails and calls the handler, whose rollback fails on the closed connection and
    // calls it a second time. That call finds the guard up, skips the rollback and throws, and the
    // exception passes through the first call, lowering the guard on its way.
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(rollbacks, 1);
    EXPECT_FALSE(guard);
}

// A statement is quoted in an error's report only by its beginning: a report stays readable
// whatever the statement's size.
TEST_P(KitTest, AFailedLongStatementIsReportedByItsBeginning) {
    Connection conn = db.connection();
    std::string sql = "SELECT nothing FROM no_such_table WHERE ";
    // Each round adds 9 characters, so with the 40 before and the 5 after, the statement is 18045
    // characters long. The report must stay under 600 and name that length in brackets.
    for (int i = 0; i < 2000; ++i)
        sql += "a = 1 OR ";
    sql += "a = 1";
    EXPECT_FALSE(conn.execute_sql(sql).is_valid());
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_LT(errors[0].message().size(), 600u) << errors[0].message();
    EXPECT_NE(errors[0].message().find("SELECT nothing FROM no_such_table"), std::string::npos);
    EXPECT_NE(errors[0].message().find("(" + std::to_string(sql.size()) + " characters)"),
              std::string::npos)
        << errors[0].message();
}

TEST_P(KitTest, DatabaseThatCannotOpenReportsWhy) {
    Database bad;
    // Neither can open. The SQLite path lies in a directory that does not exist, and the
    // PostgreSQL address points at port 1, with a timeout of five seconds to bound the wait.
    if (GetParam() == Backend::sqlite)
        bad = Manager::database("sqlite", "", "", "", tdb->dir() + "/missing/dir/x.db");
    else
        bad = Manager::database("postgres", "127.0.0.1:1", "nobody", "secret-word", "none",
                                "connect_timeout=5");
    EXPECT_FALSE(bad.is_valid());
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].code(), Code::not_connected);
    EXPECT_TRUE(errors[0].is_terminal());
    // The password passed above must not appear in the message, which may be printed or logged.
    EXPECT_EQ(errors[0].message().find("secret-word"), std::string::npos);
    // A database that did not open still hands out a connection object, and the caller learns from
    // is_valid() that it cannot be used.
    Connection c = bad.connection();
    EXPECT_FALSE(c.is_valid());

    // db2 is not a known server type, so this counts as wrong use of the kit and not as a failed
    // connection.
    Database unknown = Manager::database("db2", "", "", "", "x");
    EXPECT_FALSE(unknown.is_valid());
    EXPECT_EQ(unknown.status().code(), Code::invalid_usage);
}

// Each case runs once per backend, with the backend's name as the ending of the test's name.
INSTANTIATE_TEST_SUITE_P(Backends, KitTest, ::testing::Values(Backend::sqlite, Backend::postgres),
                         dbkit::testing::ParamName());

TEST(KitTypes, ServerTypesSelectTheBackend) {
    struct Case {
        const char* text;
        bool known;
        BackendKind kind;
    };
    // Empty text, informix and OCI all select SQLite; oracle is the one text in this list that is
    // not recognised.
    for (const Case& c : std::vector<Case>{{"", true, BackendKind::sqlite},
                                           {"sqlite", true, BackendKind::sqlite},
                                           {"informix", true, BackendKind::sqlite},
                                           {"OCI", true, BackendKind::sqlite},
                                           {"postgres", true, BackendKind::postgres},
                                           {"PostgreSQL", true, BackendKind::postgres},
                                           {"oracle", false, BackendKind::sqlite}}) {
        BackendKind k = BackendKind::sqlite;
        EXPECT_EQ(backend_for_server_type(c.text, k), c.known) << c.text;
        // For an unrecognised text only the returned false matters, so the kind is left unchecked.
        if (c.known) {
            EXPECT_EQ(k, c.kind) << c.text;
        }
    }
}

TEST(KitTypes, LikeEscapeAndPrintedCriteria) {
    EXPECT_EQ(like_escape("a%b_c\\d"), "a\\%b\\_c\\\\d");
    // With ! as the escape character, the percent sign and the ! itself each get one in front:
    // 50%! becomes 50!%!!.
    EXPECT_EQ(like_escape("50%!", '!'), "50!%!!");
    Dialect pg(BackendKind::postgres), lite(BackendKind::sqlite);
    Criterion c = sql_criterion("0 = 0") && (Expr(sql_expr("\"agent_name\"")) == "it's");
    // Printed criteria show the values in place: the quote in it's is doubled, and each
    // combination keeps its own brackets.
    EXPECT_EQ(c.as_string(lite), "(0 = 0 AND (\"agent_name\" = 'it''s'))");
    EXPECT_EQ(like(sql_expr("x"), "a_b").as_string(pg), "(x LIKE 'a_b' ESCAPE '')");
    EXPECT_EQ(Dialect::quote_identifier("we\"ird"), "\"we\"\"ird\"");
    // The length 254 shapes the PostgreSQL type, while SQLite gets plain TEXT. In this initialiser
    // the length comes before the flag for NULL, the reverse of their order in Schema::add.
    EXPECT_EQ(pg.column_type({"agent_name", ColumnType::text, 254, true}), "varchar(254)");
    EXPECT_EQ(lite.column_type({"agent_name", ColumnType::text, 254, true}), "TEXT");
    EXPECT_EQ(pg.column_type({"data", ColumnType::blob, 0, true}), "bytea");
    EXPECT_EQ(pg.column_type({"id", ColumnType::bigint, 0, false}), "bigint");
}

} // namespace
