// The emulator's object and log databases when they cannot be trusted: an object file it cannot
// read whole stops the start with the reason, and a commit either cannot make is answered as
// failed, not confirmed.
#include "harness.h"
#include "dbkit/dbkit.h"

#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <random>
#include <string>

namespace {

using e2e::Emulator;
using e2e::TempDir;

std::string bytes_of(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void write_bytes(const std::string &path, std::size_t at, const std::string &bytes) {
    std::fstream f(path, std::ios::binary | std::ios::in | std::ios::out);
    f.seekp(static_cast<std::streamoff>(at));
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string noise(std::size_t n) {
    std::mt19937 gen(58);
    std::string out(n, '\0');
    for (char &c : out)
        c = static_cast<char>(gen());
    return out;
}

// Enough records that the table and its index span several pages.
void fill(Emulator &mis, int records) {
    std::string out;
    ASSERT_EQ(mis.misctl({"create", "logId=1", "log"}, &out), 0) << out;
    for (int i = 1; i <= records; ++i) {
        ASSERT_EQ(mis.misctl({"create", "logId=1/logRecordId=" + std::to_string(i),
                              "qxAlarmRecord", "perceivedSeverity=critical",
                              "additionalText=\"" + std::string(300, 'x') + "\""},
                             &out),
                  0)
            << out;
    }
}

TEST(MisStore, AStoreThatCannotBeReadWholeStopsTheStartAndIsLeftAsItWas) {
    struct Damage {
        const char *name;
        void (*apply)(const std::string &path);
    };
    const Damage damages[] = {
        {"truncated", [](const std::string &p) { ASSERT_EQ(::truncate(p.c_str(), 3 * 4096), 0); }},
        {"overwritten",
         [](const std::string &p) { write_bytes(p, 2 * 4096, noise(2 * 4096)); }},
        {"random", [](const std::string &p) { std::ofstream(p, std::ios::binary) << noise(65536); }},
    };
    for (const Damage &d : damages) {
        SCOPED_TRACE(d.name);
        TempDir dir;
        const std::string db = dir.file("mis/objects.db");
        {
            Emulator mis(dir);
            ASSERT_TRUE(mis.started());
            fill(mis, 24);
            ASSERT_EQ(mis.stop(), 0);
        }
        struct stat st {};
        ASSERT_EQ(::stat(db.c_str(), &st), 0);
        ASSERT_GT(st.st_size, 5 * 4096) << "too few pages to damage";
        d.apply(db);
        const std::string damaged = bytes_of(db);

        Emulator again(dir);
        EXPECT_FALSE(again.started());
        std::string output;
        EXPECT_NE(again.process().finish(&output, 20000), 0);
        const std::string err = e2e::read_file(dir.file("mgmtsrv.err"));
        EXPECT_NE(err.find("object database " + db + ": "), std::string::npos) << err;
        EXPECT_EQ(err.find("ready on port"), std::string::npos) << err;
        EXPECT_EQ(bytes_of(db), damaged) << "the damaged file is kept for whoever mends it";
    }
}

// Rows another writer put where the emulator's next rows go refuse its insert, as a store that
// loaded short did: the create is answered as failed, and nothing of it stays, in memory or
// after a restart; once the way is clear a create is confirmed and kept.
TEST(MisStore, ACreateWhoseCommitFailsIsAnsweredAsFailedAndLeavesNothing) {
    TempDir dir;
    const std::string db = dir.file("mis/objects.db");
    auto mis = std::make_unique<Emulator>(dir);
    ASSERT_TRUE(mis->started());
    std::string out;
    ASSERT_EQ(mis->misctl({"create", "logId=1", "log"}, &out), 0) << out;
    {
        dbkit::Database other = dbkit::Manager::database("sqlite", "", "", "", db);
        ASSERT_TRUE(other.is_valid());
        dbkit::Table t = other.table("mis_object");
        for (std::int32_t seq = 1; seq <= 1000; ++seq) {
            dbkit::Inserter ins(t);
            ins << seq << std::int32_t{9} << std::string("1.2.3") << dbkit::Blob(std::string("x"))
                << std::string() << dbkit::Blob(std::string("y"));
            (void)ins.execute(); // the emulator's own rows keep theirs
        }
    }
    EXPECT_NE(mis->misctl({"create", "logId=1/logRecordId=1", "qxAlarmRecord",
                           "perceivedSeverity=critical"},
                          &out),
              0)
        << out;
    EXPECT_NE(out.find("processingFailure"), std::string::npos) << out;
    EXPECT_NE(mis->misctl({"get", "logId=1/logRecordId=1"}, &out), 0) << out;
    EXPECT_NE(out.find("noSuchObjectInstance"), std::string::npos) << out;

    {
        dbkit::Database other = dbkit::Manager::database("sqlite", "", "", "", db);
        dbkit::Table t = other.table("mis_object");
        ASSERT_TRUE(dbkit::Deleter(t).where(t["cls"] == std::string("1.2.3")).execute().is_valid());
    }
    ASSERT_EQ(mis->misctl({"create", "logId=1/logRecordId=2", "qxAlarmRecord",
                           "perceivedSeverity=critical"},
                          &out),
              0)
        << out;
    mis->process().signal(SIGKILL);
    mis->process().finish(nullptr, 10000);
    mis.reset();
    mis = std::make_unique<Emulator>(dir);
    ASSERT_TRUE(mis->started()) << e2e::read_file(dir.file("mgmtsrv.err"));
    EXPECT_EQ(mis->misctl({"get", "logId=1/logRecordId=2"}, &out), 0) << out;
    EXPECT_NE(mis->misctl({"get", "logId=1/logRecordId=1"}, &out), 0) << out;
    EXPECT_EQ(mis->stop(), 0);
}

// Each record's perceivedSeverity as the log database holds it.
std::map<int, std::string> logged_records(const std::string &log_db) {
    dbkit::Database logs = dbkit::Manager::database("sqlite", "", "", "", log_db);
    std::map<int, std::string> rows;
    if (!logs.is_valid())
        return rows;
    dbkit::Table t = logs.table("qxalm_1");
    dbkit::Selector sel = logs.selector();
    sel << t["logRecordId"] << t["perceivedSeverity"];
    dbkit::Reader r = sel.reader();
    while (r()) {
        std::int32_t id = 0;
        std::string severity;
        r >> id >> severity;
        rows[id] = severity;
    }
    return rows;
}

// A trigger of another writer's refuses every row the log database's record table is given:
// aborting the statement alone, or rolling back the whole transaction under the emulator. A
// create and a set are answered as failed, the created record is gone (from memory and after a
// restart), and the log database holds what it held; once the way is clear a create is kept.
TEST(MisStore, AChangeTheLogDatabaseDoesNotCommitIsAnsweredAsFailed) {
    for (const char *refusal : {"ABORT", "ROLLBACK"}) {
        SCOPED_TRACE(refusal);
        TempDir dir;
        const std::string log_db = dir.file("data/qx_log.db");
        auto mis = std::make_unique<Emulator>(dir);
        ASSERT_TRUE(mis->started());
        std::string out;
        ASSERT_EQ(mis->misctl({"create", "logId=1", "log"}, &out), 0) << out;
        ASSERT_EQ(mis->misctl({"create", "logId=1/logRecordId=1", "qxAlarmRecord",
                               "perceivedSeverity=critical"},
                              &out),
                  0)
            << out;
        const std::map<int, std::string> before{{1, "critical"}};
        ASSERT_EQ(logged_records(log_db), before);
        {
            dbkit::Database other = dbkit::Manager::database("sqlite", "", "", "", log_db);
            ASSERT_TRUE(other.is_valid());
            dbkit::Connection conn = other.connection();
            ASSERT_TRUE(conn.execute_sql(std::string("CREATE TRIGGER refuse BEFORE INSERT ON "
                                                     "qxalm_1 BEGIN SELECT RAISE(") +
                                         refusal + ", 'refused'); END")
                            .is_valid());
        }
        EXPECT_EQ(mis->misctl({"create", "logId=1/logRecordId=2", "qxAlarmRecord",
                               "perceivedSeverity=critical"},
                              &out),
                  1)
            << out;
        EXPECT_NE(out.find("processingFailure"), std::string::npos) << out;
        EXPECT_EQ(mis->misctl({"set", "logId=1/logRecordId=1", "perceivedSeverity=minor"}, &out),
                  1)
            << out;
        EXPECT_NE(out.find("processingFailure"), std::string::npos) << out;
        EXPECT_NE(mis->misctl({"get", "logId=1/logRecordId=2"}, &out), 0) << out;
        EXPECT_NE(out.find("noSuchObjectInstance"), std::string::npos) << out;
        EXPECT_EQ(logged_records(log_db), before);

        {
            dbkit::Database other = dbkit::Manager::database("sqlite", "", "", "", log_db);
            dbkit::Connection conn = other.connection();
            ASSERT_TRUE(conn.execute_sql("DROP TRIGGER refuse").is_valid());
        }
        ASSERT_EQ(mis->misctl({"create", "logId=1/logRecordId=3", "qxAlarmRecord",
                               "perceivedSeverity=major"},
                              &out),
                  0)
            << out;
        mis->process().signal(SIGKILL);
        mis->process().finish(nullptr, 10000);
        mis.reset();
        const std::map<int, std::string> after{{1, "critical"}, {3, "major"}};
        EXPECT_EQ(logged_records(log_db), after);
        mis = std::make_unique<Emulator>(dir);
        ASSERT_TRUE(mis->started()) << e2e::read_file(dir.file("mgmtsrv.err"));
        EXPECT_EQ(mis->misctl({"get", "logId=1/logRecordId=3"}, &out), 0) << out;
        EXPECT_NE(mis->misctl({"get", "logId=1/logRecordId=2"}, &out), 0) << out;
        EXPECT_EQ(mis->stop(), 0);
    }
}

} // namespace
