// The log purge daemon against the emulator: purge rules and log records made through the MIS,
// the records written to the log database by the emulator, and qx_logtrim deleting the ones
// its rules match on its timer, run fast under libfaketime. On the PostgreSQL test server too
// (QX_E2E_DATABASE=postgres).
#include "harness.h"

#include "dbkit/testing/dbkit_testing.h"

#include <gtest/gtest.h>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <fstream>
#include <functional>
#include <optional>
#include <set>
#include <sstream>
#include <thread>

namespace {

using Ids = std::set<int>;

bool on_postgres() {
    const char* db = std::getenv("QX_E2E_DATABASE");
    return db && std::string(db) == "postgres";
}

// A GeneralizedTime `offset` seconds from now (UTC; every program here runs with TZ=UTC).
std::string gentime(long offset) {
    std::time_t t = std::time(nullptr) + offset;
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y%m%d%H%M%SZ", &tm);
    return buf;
}

const long day = 86400;

class LogtrimE2E : public ::testing::Test {
protected:
    void SetUp() override {
        if (std::string(QX_E2E_LIBFAKETIME).empty())
            GTEST_SKIP() << "libfaketime is not installed";
        ::setenv("TZ", "UTC", 1);
        ::tzset();
        if (on_postgres()) {
            // The test server that the qx_pg fixture starts, unless another is named.
            ::setenv("QX_TEST_PG_CONNINFO_FILE", QX_E2E_PG_CONNINFO_FILE, 0);
            QX_REQUIRE_BACKEND(dbkit::testing::Backend::postgres);
            pg_ = std::make_unique<dbkit::testing::TestDatabase>(dbkit::testing::Backend::postgres);
            // The emulator opens the log database at its first log event, after this.
            const std::string path = dir.file("qx_store_log.conf");
            std::ofstream conf(path);
            const auto& t = pg_->texts();
            conf << "server_type = postgres\n";
            // The settings file's database wins over the connection string's dbname: repeat it.
            std::istringstream words(t[5]);
            for (std::string w; words >> w;)
                if (w.rfind("dbname=", 0) == 0)
                    conf << "database = " << w.substr(7) << "\n";
            conf << "properties = " << t[5] << "\n";
            conf.close();
            ::chmod(path.c_str(), 0600);
        }
        ASSERT_TRUE(mis.started());
    }

    void TearDown() override {
        if (daemon.running())
            daemon.stop();
        pg_.reset();
    }

    void run(const std::vector<std::string>& args) {
        std::string out;
        ASSERT_EQ(mis.misctl(args, &out), 0) << args[0] << " " << args[1] << "\n" << out;
    }

    // An alarm record: severity, event time, and the acknowledge and clear times when given.
    void record(const std::string& log, int id, const std::string& severity, long event_offset,
                std::optional<long> ack_offset = {}, std::optional<long> clear_offset = {},
                const std::string& cls = "qxAlarmRecord") {
        std::vector<std::string> args{"create", log + "/logRecordId=" + std::to_string(id), cls,
                                      "perceivedSeverity=" + severity,
                                      "eventTime=\"" + gentime(event_offset) + "\""};
        if (ack_offset) {
            args.push_back("ackState=1");
            args.push_back("ackTime=time:\"" + gentime(*ack_offset) + "\"");
        }
        if (clear_offset) {
            args.push_back("clearState=1");
            args.push_back("clearTime=time:\"" + gentime(*clear_offset) + "\"");
        }
        run(args);
    }

    // Record numbers of a log as the MIS holds them.
    Ids mis_records(const std::string& log) {
        std::string out;
        if (mis.misctl({"-scope", "1", "1", "get", log}, &out) != 0)
            return {-1};
        Ids ids;
        const std::string key = "logRecordId=number:";
        for (std::size_t at = out.find(key); at != std::string::npos; at = out.find(key, at + 1))
            ids.insert(std::atoi(out.c_str() + at + key.size()));
        return ids;
    }

    dbkit::Database& log_db() {
        if (!db_.is_valid()) {
            if (pg_)
                db_ = pg_->open();
            else
                db_ = dbkit::Manager::database("sqlite", "", "", "", dir.file("data/qx_log.db"));
        }
        return db_;
    }

    // Record numbers of a log in its record tables, found through the catalogue.
    Ids table_records(const std::string& log_id, const std::string& type) {
        dbkit::Database& db = log_db();
        dbkit::Table log = db.table("log"), qxlog = db.table("qxlog");
        dbkit::Selector names = db.selector();
        names << qxlog["qxlogname"];
        names.where(log["qxlogid"] == qxlog["qxlogid"] && log["logid"] == log_id &&
                    log["logidtype"] == type);
        Ids ids;
        dbkit::Reader r = names.reader();
        while (r()) {
            std::string name;
            r >> name;
            dbkit::Table t = db.table(name);
            dbkit::Selector rows = db.selector();
            rows << t["logRecordId"];
            dbkit::Reader rr = rows.reader();
            while (rr()) {
                std::int32_t id = 0;
                rr >> id;
                ids.insert(id);
            }
        }
        return ids;
    }

    // Waits until the MIS holds exactly `expected` of the log; the last answer otherwise.
    Ids wait_for_records(const std::string& log, const Ids& expected) {
        Ids now;
        for (int i = 0; i < 600; ++i) {
            now = mis_records(log);
            if (now == expected)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
        return now;
    }

    // Starts qx_logtrim with its clock running 20 times as fast (a tick every three seconds) and
    // waits until its start-up is over: it then sends its output to its log file.
    void start_daemon() { start_daemon_with_interval("1"); }

    void start_daemon_with_interval(const std::string& interval) {
        const std::string pw = dir.file("password");
        {
            std::ofstream f(pw);
            f << e2e::test_password;
        }
        ::chmod(pw.c_str(), 0600);
        auto env = mis.client_env();
        env["QX_PASSWORD_FILE"] = pw;
        env["QX_STORE_CONFIG"] = dir.path();
        env["QX_PURGE_LOG_FILE"] = dir.file("logtrim.log");
        env["QX_PURGE_INTERVAL"] = interval;
        env["TZ"] = "UTC";
        env["LD_PRELOAD"] = QX_E2E_LIBFAKETIME;
        env["FAKETIME"] = "+0 x20";
        daemon = e2e::Process({QX_E2E_LOGTRIM, "-host", "127.0.0.1"}, env, dir.file("logtrim.err"));
        std::string line;
        while (daemon.read_line(line, 30000))
            startup_output += line + "\n";
    }

    // The special events of the daemon's application instance, as qx_misctl prints them.
    std::string special_events() {
        std::string out;
        mis.misctl({"-scope", "1", "1", "get", "subsystemId=\"QX-MIS\""}, &out);
        std::size_t app = out.find("qxApplicationType = \"qx_alarmd\"");
        std::size_t at = app == std::string::npos ? app : out.find("qxSpecialEvents = ", app);
        if (at == std::string::npos)
            return "<none>";
        at += std::string("qxSpecialEvents = ").size();
        return out.substr(at, out.find('\n', at) - at);
    }

    std::string wait_for_special_events(const std::string& expected) {
        std::string now;
        for (int i = 0; i < 300; ++i) {
            now = special_events();
            if (now == expected)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
        return now;
    }

    std::string daemon_output() {
        return startup_output + e2e::read_file(dir.file("logtrim.err")) +
               e2e::read_file(dir.file("logtrim.log"));
    }

    e2e::TempDir dir;
    // The system is named as the daemon reaches it, so that its rule album finds the rules.
    e2e::Emulator mis{dir, "127.0.0.1"};
    e2e::Process daemon;
    std::string startup_output;
    std::unique_ptr<dbkit::testing::TestDatabase> pg_;
    dbkit::Database db_;
};

TEST_F(LogtrimE2E, DeletesExactlyTheRecordsItsRulesMatchOnItsTimer) {
    const std::string log1 = "logId=1", alarms = "logId=string:\"alarms\"";
    run({"create", log1, "log"});
    run({"create", alarms, "log"});
    // Log 1: critical and major records older than 30 days go. 1997 is old; two records of
    // this year are judged by their real age: 60 days goes, 3 days stays.
    record(log1, 1, "critical", -(30 * 365 - 12) * day); // 1997
    record(log1, 2, "critical", -3 * day);
    record(log1, 3, "minor", -(30 * 365 - 12) * day);
    record(log1, 4, "minor", -(30 * 365 - 12) * day, -(27 * 365) * day); // acked in 1999
    record(log1, 5, "major", -60 * day, {}, {}, "qxInternetAlarmRecord");
    // Log "alarms": records cleared more than a day ago go, whatever their severity.
    record(alarms, 1, "major", -(29 * 365) * day, {}, -(28 * 365) * day); // cleared in 1998
    record(alarms, 2, "major", -2 * day, {}, -3600);                      // cleared an hour ago
    record(alarms, 3, "critical", -(30 * 365) * day);                     // never cleared
    run({"create", "purgeID=\"a\"", "qxPurgeLog", "purgeLogID=number:1", "purgeState=1",
         "logRecordSeverity={1,2}", "purgeTime=" + std::to_string(30 * day)});
    run({"create", "purgeID=\"b\"", "qxPurgeLog", "purgeLogID=string:\"alarms\"", "purgeState=1",
         "logRecordState={0}", "purgeTime=" + std::to_string(day)});
    // The emulator wrote them all to the log database.
    EXPECT_EQ(table_records("1", "number"), (Ids{1, 2, 3, 4, 5}));
    EXPECT_EQ(table_records("alarms", "string"), (Ids{1, 2, 3}));

    // Started after them: it reads the records from the database.
    start_daemon();
    ASSERT_TRUE(daemon.running()) << daemon_output();
    // A record made afterwards reaches it as an event.
    record(log1, 6, "critical", -(30 * 365) * day);

    EXPECT_EQ(wait_for_records(log1, {2, 3, 4}), (Ids{2, 3, 4})) << daemon_output();
    EXPECT_EQ(wait_for_records(alarms, {2, 3}), (Ids{2, 3})) << daemon_output();
    EXPECT_EQ(table_records("1", "number"), (Ids{2, 3, 4}));
    EXPECT_EQ(table_records("alarms", "string"), (Ids{2, 3}));
    // Each pass is a line of its log; a record type a log has none of is no missing table.
    EXPECT_NE(
        e2e::read_file(dir.file("logtrim.log")).find("qx_logtrim: purge pass: 2 rules (2 on), "),
        std::string::npos)
        << daemon_output();
    EXPECT_EQ(daemon_output().find("Table does not exist"), std::string::npos) << daemon_output();

    // The rule of log 1 now takes minor records: the next pass deletes the two old ones.
    run({"set", "purgeID=\"a\"", "logRecordSeverity={3}"});
    EXPECT_EQ(wait_for_records(log1, {2}), (Ids{2})) << daemon_output();

    // Switched off, the rule of "alarms" deletes nothing more, while log 1's goes on. The
    // record of "alarms" is made once a first marker record of log 1 has gone (the change is
    // taken by then); once two more markers made after it have gone, a pass has run in full
    // since it was made.
    run({"set", "purgeID=\"b\"", "purgeState=0"});
    for (int marker : {7, 8, 10}) {
        record(log1, marker, "minor", -(30 * 365) * day);
        EXPECT_EQ(wait_for_records(log1, {2}), (Ids{2})) << daemon_output();
        if (marker == 7)
            record(alarms, 4, "minor", -(29 * 365) * day, {}, -(28 * 365) * day);
    }
    EXPECT_EQ(mis_records(alarms), (Ids{2, 3, 4}));
    EXPECT_EQ(table_records("alarms", "string"), (Ids{2, 3, 4}));
    EXPECT_EQ(table_records("1", "number"), (Ids{2}));
    EXPECT_TRUE(daemon.running()) << daemon_output();

    // A second rule on log 1, switched off, keeps the log followed when the first goes: a
    // record made then is held, and goes once that rule is switched on.
    run({"create", "purgeID=\"a2\"", "qxPurgeLog", "purgeLogID=number:1", "purgeState=0",
         "purgeTime=0"});
    run({"delete", "purgeID=\"a\""});
    record(log1, 9, "minor", -(30 * 365) * day);
    run({"set", "purgeID=\"a2\"", "purgeState=1"});
    EXPECT_EQ(wait_for_records(log1, {}), (Ids{})) << daemon_output();

    // Without rules it asks for rule events only; with a rule again, for record events too.
    EXPECT_EQ(special_events(), "{ logRecordEvent }");
    run({"delete", "purgeID=\"a2\""});
    run({"delete", "purgeID=\"b\""});
    EXPECT_EQ(wait_for_special_events("{ }"), "{ }") << daemon_output();
    run({"create", "purgeID=\"c\"", "qxPurgeLog", "purgeLogID=string:\"alarms\"",
         "purgeState=1", "purgeTime=0"});
    EXPECT_EQ(wait_for_special_events("{ logRecordEvent }"), "{ logRecordEvent }")
        << daemon_output();
    // The log named anew is followed again: with age 0 and any severity or state, its records
    // go.
    EXPECT_EQ(wait_for_records(alarms, {}), (Ids{})) << daemon_output();
    EXPECT_EQ(table_records("alarms", "string"), (Ids{}));
    EXPECT_TRUE(daemon.running()) << daemon_output();
}

// The options, the interval setting and a connection that fails: texts and exit statuses.
TEST_F(LogtrimE2E, OptionsMessagesAndExitStatuses) {
    struct Case {
        std::vector<std::string> args;
        std::string output;
    } cases[] = {
        {{"-help"},
         "Usage: qx_logtrim [-help] [-host <server>]\n     -help  :  Print help message\n"
         "     -host  :  MIS server\n"},
        {{"-host", "a", "-help"},
         "Usage: qx_logtrim [-help] [-host <server>]\n     -help  :  Print help message\n"
         "     -host  :  MIS server\n"},
        {{"-host"}, "Usage: qx_logtrim [-help] [-host <server>]\n"},
        {{"-verbose"}, "Usage: qx_logtrim [-help] [-host <server>]\n"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> argv{QX_E2E_LOGTRIM};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        e2e::Process p(argv, {}, dir.file("options.err"));
        std::string out;
        EXPECT_EQ(p.finish(&out), 0) << c.args[0];
        EXPECT_EQ(out, c.output) << c.args[0];
    }

    // No MIS there: the reason on standard error, status 0.
    {
        auto env = mis.client_env();
        env["QX_MIS_PORT"] = std::to_string(e2e::free_port());
        e2e::Process p({QX_E2E_LOGTRIM, "-host", "127.0.0.1"}, env, dir.file("noconn.err"));
        std::string out;
        EXPECT_EQ(p.finish(&out), 0);
        EXPECT_FALSE(e2e::read_file(dir.file("noconn.err")).empty());
    }

    // A bad interval: both texts on one line, then the daemon runs on the default.
    start_daemon_with_interval("0");
    EXPECT_NE(startup_output.find("Invalid QX_PURGE_INTERVAL default 1 minute interval used.\n"),
              std::string::npos)
        << daemon_output();
    EXPECT_TRUE(daemon.running()) << daemon_output();
    // A lost connection ends it with its message and status 0.
    EXPECT_EQ(mis.stop(), 0);
    EXPECT_EQ(daemon.finish(nullptr, 30000), 0);
    EXPECT_NE(daemon_output().find("Platform disconnected...Exiting"), std::string::npos)
        << daemon_output();
}

// Failed logins of the daemon's user from its address lock it for a while (here it is no
// daemons' user of the emulator's, so nothing exempts it): the daemon, started meanwhile, waits
// the lock out and logs in, instead of exiting.
TEST(LogtrimLogin, WaitsOutALockOfFailedLoginsAndLogsIn) {
    e2e::TempDir dir;
    e2e::Emulator mis{dir, "127.0.0.1", 10, {}, {"-daemon-users", "someone-else"}};
    ASSERT_TRUE(mis.started());
    const std::string me = ::getpwuid(::getuid())->pw_name;
    auto wrong = mis.client_env();
    wrong["QX_MIS_PASSWORD"] = "a-wrong-guess";
    // Guesses one after another until seven were judged: the lock then holds four seconds.
    auto judged = [&] {
        const std::string log = e2e::read_file(dir.file("mgmtsrv.err"));
        const std::string refused = "login refused for user \"" + me + "\"";
        int n = 0;
        for (std::size_t at = 0; (at = log.find(refused, at)) != std::string::npos; ++at)
            n += log.compare(log.find("): ", at) + 3, 9, "too many ") != 0;
        return n;
    };
    for (e2e::Deadline d(60000); judged() < 7 && !d.passed();)
        e2e::Process({e2e::misctl_path(), "-user", me, "get", "subsystemId=\"QX-MIS\""}, wrong,
                     dir.file("guess.err"))
            .finish();
    ASSERT_GE(judged(), 7) << e2e::read_file(dir.file("mgmtsrv.err"));
    const std::string pw = dir.file("password");
    std::ofstream(pw) << e2e::test_password;
    ::chmod(pw.c_str(), 0600);
    auto env = mis.client_env();
    env["QX_PASSWORD_FILE"] = pw;
    env["QX_STORE_CONFIG"] = dir.path();
    env["QX_PURGE_LOG_FILE"] = dir.file("logtrim.log");
    e2e::Process daemon({QX_E2E_LOGTRIM, "-host", "127.0.0.1"}, env, dir.file("logtrim.err"));
    bool logged_in = false;
    for (e2e::Deadline d(30000); !logged_in && !d.passed();) {
        logged_in = e2e::read_file(dir.file("mgmtsrv.err")).find(me + " logged in (qx_alarmd)") !=
                    std::string::npos;
        if (!logged_in)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_TRUE(logged_in) << e2e::read_file(dir.file("logtrim.err"));
    EXPECT_NE(e2e::read_file(dir.file("logtrim.err")).find("try again in"), std::string::npos)
        << "the daemon found no lock to wait out";
    daemon.stop();
}

} // namespace
