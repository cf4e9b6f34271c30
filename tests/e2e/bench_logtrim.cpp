// Benchmark of the log purge daemon: one purge pass over a log of N records, through the
// emulator, beside a plain SQL DELETE of the same rows. Without N it runs 1,000, 10,000 and
// 100,000 records in turn, each on a fresh emulator, so that the cost per record can be compared.
//
//   bench_logtrim [N]
//
// The records are made through the MIS (so the emulator writes them to its log database), then
// the daemon object of qx_logtrim starts in this process: it reads the log from the database and
// follows it. Its purge tick is then run once, deleting every record through the MIS (each an
// M-DELETE waited for, then the deletion event). Wall times come from the steady clock, memory
// from the process's peak resident set (getrusage), CPU per record from the emulator's and this
// process's schedstat (a figure that the machine's load moves less than the wall time).
#include "harness.h"
#include "purge_daemon.h"

#include "dbkit/dbkit.h"
#include "vqa/image.h"
#include "vqa/platform.h"

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>

namespace {

double seconds_since(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

long peak_kb() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

long current_kb() {
    std::ifstream in("/proc/self/statm");
    long pages = 0, resident = 0;
    in >> pages >> resident;
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}


// One run on a fresh emulator; false when a step failed.
bool run(int n) {
    e2e::TempDir dir;
    e2e::Emulator mis(dir, "127.0.0.1", 60);
    if (!mis.started()) {
        std::cerr << "the emulator did not start\n";
        return false;
    }
    const std::string pw = dir.file("password");
    {
        std::ofstream f(pw);
        f << e2e::test_password;
    }
    ::chmod(pw.c_str(), 0600);
    for (const auto& [k, v] : mis.client_env())
        ::setenv(k.c_str(), v.c_str(), 1);
    ::setenv("QX_PASSWORD_FILE", pw.c_str(), 1);
    ::setenv("QX_STORE_CONFIG", dir.path().c_str(), 1);
    ::setenv("QX_PURGE_LOG_FILE", dir.file("logtrim.log").c_str(), 1);
    ::setenv("TZ", "UTC", 1);

    if (!Platform::def_platform.connect(DataUnit("127.0.0.1"), DataUnit("qx_alarmd"))) {
        std::cerr << Platform::def_platform.get_error_string() << "\n";
        return false;
    }
    const pid_t mis_pid = mis.process().pid();
    const pid_t own_pid = ::getpid();
    auto t0 = std::chrono::steady_clock::now();
    double mis_cpu0 = e2e::process_cpu_us(mis_pid), own_cpu0 = e2e::process_cpu_us(own_pid);
    {
        Image log(DataUnit("logId=1"), DataUnit("log"));
        if (!log.create()) {
            std::cerr << log.get_error_string() << "\n";
            return false;
        }
    }
    for (int i = 1; i <= n; ++i) {
        Image r(DataUnit("logId=1/logRecordId=" + std::to_string(i)), DataUnit("qxAlarmRecord"));
        r.set(DataUnit("perceivedSeverity"), DataUnit(i % 2 ? "critical" : "major"));
        r.set(DataUnit("eventTime"), DataUnit("\"19970312143005Z\""));
        if (!r.create()) {
            std::cerr << r.get_error_string() << "\n";
            return false;
        }
    }
    const double fill_s = seconds_since(t0);
    const double fill_mis_us = (e2e::process_cpu_us(mis_pid) - mis_cpu0) / n;
    const double fill_own_us = (e2e::process_cpu_us(own_pid) - own_cpu0) / n;
    {
        Image rule(DataUnit("purgeID=\"all\""), DataUnit("qxPurgeLog"));
        rule.set(DataUnit("purgeLogID"), DataUnit("number:1"));
        rule.set(DataUnit("purgeState"), DataUnit("1"));
        rule.set(DataUnit("purgeTime"), DataUnit("86400"));
        if (!rule.create()) {
            std::cerr << rule.get_error_string() << "\n";
            return false;
        }
    }

    // The same rows in a database of their own, for the plain DELETE.
    const std::string copy_path = dir.file("copy.db");
    {
        dbkit::Database src =
            dbkit::Manager::database("sqlite", "", "", "", dir.file("data/qx_log.db"));
        dbkit::Database dst = dbkit::Manager::database("sqlite", "", "", "", copy_path);
        dbkit::Schema s;
        s.add("logRecordId", dbkit::ColumnType::integer);
        for (const char* c :
             {"eventTime", "perceivedSeverity", "ackState", "ackTime", "clearState", "clearTime"})
            s.add(c, dbkit::ColumnType::text);
        s.primary_key = {"logRecordId"};
        dst.create_table("qxalm_1", s);
        dst.auto_commit(false);
        dbkit::Connection conn = dst.connection();
        dbkit::Table from = src.table("qxalm_1");
        dbkit::Reader rows = from.selector().reader();
        dbkit::Inserter ins = dst.table("qxalm_1").inserter();
        while (rows()) {
            std::int32_t id;
            std::string texts[6];
            rows >> id >> texts[0] >> texts[1] >> texts[2] >> texts[3] >> texts[4] >> texts[5];
            ins << id << texts[0] << texts[1] << texts[2] << texts[3] << texts[4] << texts[5];
            ins.execute(conn);
        }
        conn.commit();
    }

    const long rss_before = current_kb();
    t0 = std::chrono::steady_clock::now();
    int fake_argc = 3;
    char arg0[] = "qx_logtrim", arg1[] = "-host", arg2[] = "127.0.0.1";
    char* fake_argv[] = {arg0, arg1, arg2, nullptr};
    CPurgeDaemon daemon(&fake_argc, fake_argv);
    const double start_s = seconds_since(t0);
    const std::size_t held = daemon.records().size();
    const long rss_held = current_kb();

    t0 = std::chrono::steady_clock::now();
    mis_cpu0 = e2e::process_cpu_us(mis_pid);
    own_cpu0 = e2e::process_cpu_us(own_pid);
    daemon.timerProc(nullptr);
    // The deletion events of the last records may still be on their way.
    while (!daemon.records().empty() && seconds_since(t0) < 600)
        dispatch_recursive(1);
    const double pass_s = seconds_since(t0);
    const double pass_mis_us = (e2e::process_cpu_us(mis_pid) - mis_cpu0) / n;
    const double pass_own_us = (e2e::process_cpu_us(own_pid) - own_cpu0) / n;
    const std::size_t left = daemon.records().size();
    const long peak = peak_kb();

    dbkit::Database copy = dbkit::Manager::database("sqlite", "", "", "", copy_path);
    dbkit::Table t = copy.table("qxalm_1");
    t0 = std::chrono::steady_clock::now();
    dbkit::Result deleted =
        dbkit::Deleter(t).where(t["eventTime"] == std::string("03/12/1997 14:30:05")).execute();
    const double sql_s = seconds_since(t0);

    std::printf("records                          %d\n", n);
    std::printf("made through the MIS             %.2f s (%.0f creates/s)\n", fill_s,
                fill_s > 0 ? n / fill_s : 0.0);
    std::printf("  CPU per create                 emulator %.1f us, this process %.1f us\n",
                fill_mis_us, fill_own_us);
    std::printf("daemon start-up (database read)  %.2f s, %zu records held, +%ld kB resident\n",
                start_s, held, rss_held - rss_before);
    std::printf("purge pass through the MIS       %.2f s (%.0f records/s), %zu left\n", pass_s,
                pass_s > 0 ? n / pass_s : 0.0, left);
    std::printf("  CPU per record purged          emulator %.1f us, this process %.1f us\n",
                pass_mis_us, pass_own_us);
    std::printf("peak resident set of the process %ld kB\n", peak);
    std::printf("plain SQL DELETE of the same     %.3f s, %lld rows\n", sql_s,
                deleted.rows_affected());
    return left == 0 && held == static_cast<std::size_t>(n);
}

} // namespace

int main(int argc, char** argv) {
    if (argc > 1)
        return run(std::atoi(argv[1])) ? 0 : 1;
    // Each size in a process of its own: the daemon and the session are made once per process.
    for (const char* n : {"1000", "10000", "100000"}) {
        std::fflush(stdout);
        pid_t child = ::fork();
        if (child == 0) {
            ::execl("/proc/self/exe", argv[0], n, static_cast<char*>(nullptr));
            ::_exit(127);
        }
        int status = 0;
        if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status) ||
            WEXITSTATUS(status) != 0)
            return 1;
        std::printf("\n");
    }
    return 0;
}
