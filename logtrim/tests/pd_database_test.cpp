// The log database reader on both backends: the catalogue lookup, the record tables, the texts
// of the columns, and a table name from the catalogue that is no plain identifier.
#include "pd_database.h"
#include "values.h"

#include "dbkit/testing/dbkit_testing.h"

#include <gtest/gtest.h>

#include <iostream>
#include <sstream>

using namespace logtrim_test;
using dbkit::testing::Backend;

namespace {

// The fixture gives each test a database with the two catalogue tables. The log table maps an id
// text and its type to a key, and qxlog maps that key to one table name per record type. For
// example, number:5 leads to key 1 and from there to qxalm_1 and qxint_1.
class PdDatabaseTest : public ::testing::TestWithParam<Backend> {
protected:
    void SetUp() override {
        QX_REQUIRE_BACKEND(GetParam());
        ::setenv("TZ", "UTC", 1);
        ::tzset();
        test_db_ = std::make_unique<dbkit::testing::TestDatabase>(GetParam());
        db_ = test_db_->open();
        // A fatal failure in SetUp keeps googletest from running the test body, so no test works
        // on a database that did not open.
        ASSERT_TRUE(db_.is_valid());
        dbkit::Schema log, qxlog;
        log.add("logid", dbkit::ColumnType::text)
            .add("logidtype", dbkit::ColumnType::text)
            .add("qxlogid", dbkit::ColumnType::integer);
        qxlog.add("qxlogid", dbkit::ColumnType::integer)
            .add("qxlogname", dbkit::ColumnType::text)
            .add("qxlogrecordtype", dbkit::ColumnType::text);
        ASSERT_TRUE(db_.create_table("log", log).is_valid());
        ASSERT_TRUE(db_.create_table("qxlog", qxlog).is_valid());
    }

    // A failed ASSERT returns from this helper only: the calling test is marked as failed but
    // carries on with its next line.
    void add_log(const std::string& id, const std::string& type, int key) {
        auto ins = db_.table("log").inserter();
        ins.set("logid", id).set("logidtype", type).set("qxlogid", key);
        ASSERT_TRUE(ins.execute().is_valid());
    }

    // With create false only the catalogue row is written, which lets a test name a table that
    // does not exist.
    void add_record_table(int key, const std::string& name, const std::string& type,
                          bool create = true) {
        auto ins = db_.table("qxlog").inserter();
        ins.set("qxlogid", key).set("qxlogname", name).set("qxlogrecordtype", type);
        ASSERT_TRUE(ins.execute().is_valid());
        if (!create)
            return;
        dbkit::Schema s;
        // Only the record number is an integer column. Times, severity and states are stored as
        // text, so the reader has to decode them.
        s.add("logRecordId", dbkit::ColumnType::integer);
        for (const char* c :
             {"eventTime", "perceivedSeverity", "ackState", "ackTime", "clearState", "clearTime"})
            s.add(c, dbkit::ColumnType::text);
        ASSERT_TRUE(db_.create_table(name, s).is_valid());
    }

    // The defaults describe an alarm neither acknowledged nor cleared; its empty times are
    // expected to read as 0.
    void add_row(const std::string& table, int id, const std::string& event,
                 const std::string& severity, const std::string& ack = "unAcked",
                 const std::string& ack_time = "", const std::string& clear = "unCleared",
                 const std::string& clear_time = "") {
        auto ins = db_.table(table).inserter();
        ins.set("logRecordId", id)
            .set("eventTime", event)
            .set("perceivedSeverity", severity)
            .set("ackState", ack)
            .set("ackTime", ack_time)
            .set("clearState", clear)
            .set("clearTime", clear_time);
        ASSERT_TRUE(ins.execute().is_valid());
    }

    // readRecords, with what it says on standard output.
    std::string read(CPdDatabase& reader, RecordTable& table, const std::string& log_id) {
        std::ostringstream out;
        // The reader reports on std::cout, so its buffer is swapped for the call. It must be put
        // back before out is destroyed, or std::cout would be left pointing at a dead buffer.
        auto* old = std::cout.rdbuf(out.rdbuf());
        reader.readRecords(table, log_id);
        std::cout.rdbuf(old);
        return out.str();
    }

    // Members are destroyed in reverse order, so db_ is released before the test_db_ it was opened
    // from.
    std::unique_ptr<dbkit::testing::TestDatabase> test_db_;
    dbkit::Database db_;
};

} // namespace

TEST_P(PdDatabaseTest, ReadsEveryRecordTableOfTheLog) {
    add_log("5", "number", 1);
    add_log("5", "string", 2); // the same text as a string id: another log
    add_record_table(1, "qxalm_1", "qxAlm");
    add_record_table(1, "qxint_1", "qxInt");
    add_record_table(2, "qxalm_2", "qxAlm");
    add_row("qxalm_1", 17, "03/12/1997 14:30:05", "critical", "acked", "12/25/2026 08:00:00",
            "cleared", "12/26/2026 09:00:00");
    // This row holds the odd texts: a two-digit year, a capitalised severity, and empty states and
    // times.
    add_row("qxint_1", 18, "03/12/97 14:30:05", "Critical", "", "", "", "");
    add_row("qxalm_2", 19, "01/01/2026 00:00:00", "minor");

    CPdDatabase reader;
    reader.initialize(db_);
    ASSERT_TRUE(reader.connected());
    RecordTable table;
    // The two record types the log lacks have no table name: nothing is missing, nothing said.
    EXPECT_EQ(read(reader, table, "number:5"), "");
    // Records 17 and 18 come from the two tables under key 1. Record 19 lies under key 2, the
    // string id, and must not appear.
    ASSERT_EQ(table.size(), 2u);
    // The table is keyed by the full record name. Using at makes a missing name throw, where
    // operator[] would add an empty pointer that is then dereferenced.
    const CLogRecord& a = *table.at("logId=number:5/logRecordId=number:17");
    EXPECT_EQ(a.eventTime(), local(1997, 3, 12, 14, 30, 5));
    EXPECT_EQ(a.severity(), LogSeverity::critical);
    EXPECT_EQ(a.ackState(), AckState::acknowledged);
    EXPECT_EQ(a.ackTime(), local(2026, 12, 25, 8, 0, 0));
    EXPECT_EQ(a.clearState(), ClearState::cleared);
    EXPECT_EQ(a.clearTime(), local(2026, 12, 26, 9, 0, 0));
    const CLogRecord& b = *table.at("logId=number:5/logRecordId=number:18");
    EXPECT_EQ(b.eventTime(), local(1997, 3, 12, 14, 30, 5)); // a two-digit year of the 1900s
    EXPECT_EQ(b.severity(), LogSeverity::other);             // case counts
    EXPECT_EQ(b.ackState(), AckState::other);
    EXPECT_EQ(b.ackTime(), 0);
    EXPECT_EQ(b.clearState(), ClearState::other);

    // Read again: nothing twice, and a record already held stays as it is.
    table.at("logId=number:5/logRecordId=number:17") = std::make_unique<CLogRecord>(
        "logId=number:5/logRecordId=number:17", 1, LogSeverity::warning, AckState::other, 0,
        ClearState::other, 0);
    read(reader, table, "number:5");
    EXPECT_EQ(table.size(), 2u);
    EXPECT_EQ(table.at("logId=number:5/logRecordId=number:17")->severity(), LogSeverity::warning);

    RecordTable strings;
    // The string prefix and quotes select the catalogue row of type string, hence key 2 and its
    // single record. The id keeps its quotes in the record name checked below.
    read(reader, strings, "string:\"5\"");
    ASSERT_EQ(strings.size(), 1u);
    EXPECT_EQ(strings.begin()->first, "logId=string:\"5\"/logRecordId=number:19");
}

TEST_P(PdDatabaseTest, ATableNameThatIsNoIdentifierReachesNoStatement) {
    add_log("alarms", "string", 1);
    add_record_table(1, "qxalm_1", "qxAlm");
    add_row("qxalm_1", 1, "01/01/2026 00:00:00", "major");
    // A catalogue row naming a "table" that would end the statement and drop the catalogue.
    add_record_table(1, "qxalm_1\" ; DROP TABLE \"log", "qxInt", false);
    // This name is a plain identifier but has no table behind it. It must give the same message as
    // the malformed name above.
    add_record_table(1, "nosuchtable", "NrvCt", false);

    CPdDatabase reader;
    reader.initialize(db_);
    RecordTable table;
    EXPECT_EQ(read(reader, table, "string:\"alarms\""),
              "qxalm_1\" ; DROP TABLE \"log Table does not exist!\n"
              "nosuchtable Table does not exist!\n");
    // The row of the good table is still read, so one bad catalogue entry does not stop the
    // others.
    EXPECT_EQ(table.size(), 1u);
    // The catalogue table still exists, which shows that the text after the quote was not run as a
    // statement.
    EXPECT_TRUE(db_.table_exists("log"));
}

TEST_P(PdDatabaseTest, WithoutADatabaseNothingIsRead) {
    CPdDatabase reader;
    // The capture is done by hand because the read helper covers readRecords only, and the message
    // expected here comes from initialize.
    std::ostringstream out;
    auto* old = std::cout.rdbuf(out.rdbuf());
    reader.initialize(dbkit::Database());
    std::cout.rdbuf(old);
    EXPECT_EQ(out.str(), "Couldn't connect to the database\n");
    RecordTable table;
    // After a failed initialize, reading is a quiet no-op: no second message and no records.
    EXPECT_EQ(read(reader, table, "number:5"), "");
    EXPECT_TRUE(table.empty());
}

INSTANTIATE_TEST_SUITE_P(Backends, PdDatabaseTest,
                         ::testing::Values(Backend::sqlite, Backend::postgres),
                         dbkit::testing::ParamName());

// Only the first colon separates the type from the name, as a:b shows, and a text without a colon
// is returned whole. The state and severity texts must match in case; others, the empty text
// included, give other.
TEST(CPdDatabase, LogNamesAndColumnTexts) {
    EXPECT_EQ(CPdDatabase::getLogName("number:5"), "5");
    EXPECT_EQ(CPdDatabase::getLogName("string:\"a:b\""), "a:b");
    EXPECT_EQ(CPdDatabase::getLogName("plain"), "plain");

    EXPECT_EQ(CPdDatabase::encodeAckState("acked"), AckState::acknowledged);
    EXPECT_EQ(CPdDatabase::encodeAckState("unAcked"), AckState::unacknowledged);
    EXPECT_EQ(CPdDatabase::encodeAckState(""), AckState::other);
    EXPECT_EQ(CPdDatabase::encodeClearState("cleared"), ClearState::cleared);
    EXPECT_EQ(CPdDatabase::encodeClearState("Cleared"), ClearState::other);
    EXPECT_EQ(CPdDatabase::encodeSeverity("warning"), LogSeverity::warning);
    EXPECT_EQ(CPdDatabase::encodeSeverity("Critical"), LogSeverity::other);
}

TEST(CPdDatabase, TimesReadFullYearsAndTwoDigitYearsOnAPivot) {
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    // Two-digit years turn over at 70: 70 reads as 1970 and 69 as 2069. The 2038 case is 2^31
    // seconds, one more than a signed 32-bit time can hold. A result of 0 stands both for a text
    // that does not read, such as a date without a time, and for the true value of 01/01/70
    // 00:00:00.
    struct Case {
        const char* text;
        std::int64_t when;
    } cases[] = {
        {"", 0},
        {"03/12/97 14:30:05", local(1997, 3, 12, 14, 30, 5)},
        {"03/12/1997 14:30:05", local(1997, 3, 12, 14, 30, 5)},
        {"12/26/26 10:00:00", local(2026, 12, 26, 10, 0, 0)},
        {"12/26/2026 10:00:00", local(2026, 12, 26, 10, 0, 0)},
        {"01/01/70 00:00:00", 0},
        {"12/31/69 23:59:59", local(2069, 12, 31, 23, 59, 59)},
        {"01/19/2038 03:14:08", std::int64_t{1} << 31},
        {"03/12/97", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CPdDatabase::encodeTime(c.text), c.when) << c.text;
}

// Letters, digits and underscores pass, with no digit in first place. The dot is refused as well,
// so a name qualified with a schema is not accepted.
TEST(CPdDatabase, TableNamesMustBePlainIdentifiers) {
    for (const char* ok : {"qxalm_1", "_blob_2", "T"})
        EXPECT_TRUE(CPdDatabase::validTableName(ok)) << ok;
    for (const char* bad : {"", "1abc", "a b", "a\"b", "a;b", "a-b", "a.b"})
        EXPECT_FALSE(CPdDatabase::validTableName(bad)) << bad;
}
