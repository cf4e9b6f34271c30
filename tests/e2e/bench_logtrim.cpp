// Benchmark of the log purge daemon: one purge pass over a log of N records, through the
// emulator, beside a plain SQL DELETE of the same rows. Without N it runs 1,000, 10,000 and
// 100,000 records in turn, each on a fresh emulator, so that the cost per record can be compared.
//
//   bench_logtrim [-runs R] [N]
//
// Each size runs R times (3 unless told), each run on a fresh emulator in a process of its own;
// the rates are then given as medians with their range, beside the machine's load.
//
// The records are made through the MIS (so the emulator writes them to its log database): most
// with 32 creates outstanding on one session, as the purge pass keeps its deletions, and the
// last tenth (at most 1,000) one waited create at a time through the client library. Then
// the daemon object of qx_logtrim starts in this process: it reads the log from the database and
// follows it. Its purge tick is then run once, deleting every record through the MIS (each an
// M-DELETE waited for, then the deletion event). Wall times come from the steady clock, memory
// from the process's peak resident set (getrusage), CPU per record from the emulator's and this
// process's schedstat (a figure that the machine's load moves less than the wall time).
#include "bench_load.h"
#include "harness.h"
#include "purge_daemon.h"

#include "dbkit/dbkit.h"
#include "mis/cmis_request.h"
#include "mis/mis_client.h"
#include "mis/mis_names.h"
#include "vqa/dn_text.h"
#include "vqa/image.h"
#include "vqa/platform.h"

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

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

// Creates the log and records 1..n with `window` creates outstanding on a session of its own;
// false with the reason in `error`.
bool fill_windowed(std::uint16_t port, int n, int window, std::string& error) {
    mis::MisClient c;
    if (!c.connect("127.0.0.1", port, error) ||
        !c.login("bench", e2e::test_user, e2e::test_password, error))
        return false;
    dn_add_label("logId", mis::names::log_id);
    dn_add_label("logRecordId", mis::names::log_record_id);
    const Asn1Value record_class = mis::oc_value(Oid("1.3.6.1.4.1.32473.2.2.2.16.3.1"));
    Asn1Value time;
    time.encode_string(TAG_GENTIME, "19970312143005Z");
    auto make = [&](const std::string& name, const Asn1Value& oc, int severity) {
        MessagePtr m(Message::new_message(CREATE_REQ));
        m->set_oc(oc);
        m->set_oi(fdn2oi(name));
        Asn1Value attrs;
        attrs.start_construct(TAG_SET);
        if (severity) {
            Asn1Value sev;
            sev.encode_enum(TAG_ENUM, severity);
            attrs.add_component(mis::attribute_value(mis::names::perceived_severity, sev));
            attrs.add_component(mis::attribute_value(Oid("2.9.3.2.7.13"), time));
        }
        m->set_attr_list(attrs);
        m->set_source(c.login_response().client_address);
        m->set_destination(c.login_response().mis_address);
        return m;
    };
    std::vector<MessagePtr> replies;
    MessagePtr log = make("logId=number:1", mis::oc_value(Oid("2.9.3.2.3.6")), 0);
    if (!c.request(*log, replies, error, 30000))
        return false;
    if (replies.empty() || replies.back()->type() != CREATE_RES) {
        error = "the log was not created";
        return false;
    }
    int sent = 0, confirmed = 0;
    while (confirmed < n) {
        while (sent < n && sent - confirmed < window) {
            ++sent;
            MessagePtr m = make("logId=number:1/logRecordId=number:" + std::to_string(sent),
                                record_class, sent % 2 ? 1 : 2);
            m->set_invoke_id(c.next_invoke_id());
            if (!c.send(*m)) {
                error = "cannot send a create";
                return false;
            }
        }
        qxwire::Pdu pdu;
        if (!c.next_pdu(pdu, error, 30000))
            return false;
        if (!pdu.is_message() || pdu.message->type() == EVENT_REP)
            continue;
        if (pdu.message->type() != CREATE_RES) {
            error = "a create was refused (reply type " + std::to_string(pdu.message->type()) + ")";
            return false;
        }
        ++confirmed;
    }
    return true;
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

    const pid_t mis_pid = mis.process().pid();
    const pid_t own_pid = ::getpid();
    const int one_by_one = std::min(1000, n / 10);
    const int windowed = n - one_by_one;
    auto t0 = std::chrono::steady_clock::now();
    double mis_cpu0 = e2e::process_cpu_us(mis_pid), own_cpu0 = e2e::process_cpu_us(own_pid);
    std::string error;
    if (!fill_windowed(mis.port(), windowed, 32, error)) {
        std::cerr << "windowed creates: " << error << "\n";
        return false;
    }
    const double window_s = seconds_since(t0);
    const double window_mis_us = (e2e::process_cpu_us(mis_pid) - mis_cpu0) / windowed;
    const double window_own_us = (e2e::process_cpu_us(own_pid) - own_cpu0) / windowed;

    if (!Platform::def_platform.connect(DataUnit("127.0.0.1"), DataUnit("qx_alarmd"))) {
        std::cerr << Platform::def_platform.get_error_string() << "\n";
        return false;
    }
    t0 = std::chrono::steady_clock::now();
    mis_cpu0 = e2e::process_cpu_us(mis_pid);
    own_cpu0 = e2e::process_cpu_us(own_pid);
    for (int i = windowed + 1; i <= n; ++i) {
        Image r(DataUnit("logId=1/logRecordId=" + std::to_string(i)), DataUnit("qxAlarmRecord"));
        r.set(DataUnit("perceivedSeverity"), DataUnit(i % 2 ? "critical" : "major"));
        r.set(DataUnit("eventTime"), DataUnit("\"19970312143005Z\""));
        if (!r.create()) {
            std::cerr << r.get_error_string() << "\n";
            return false;
        }
    }
    const double fill_s = seconds_since(t0);
    const double fill_mis_us = (e2e::process_cpu_us(mis_pid) - mis_cpu0) / one_by_one;
    const double fill_own_us = (e2e::process_cpu_us(own_pid) - own_cpu0) / one_by_one;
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
    std::printf("made through the MIS, 32 at once %d in %.2f s (%.0f creates/s)\n", windowed,
                window_s, window_s > 0 ? windowed / window_s : 0.0);
    std::printf("  CPU per create                 emulator %.1f us, this process %.1f us\n",
                window_mis_us, window_own_us);
    std::printf("made one waited create at a time %d in %.2f s (%.0f creates/s)\n", one_by_one,
                fill_s, fill_s > 0 ? one_by_one / fill_s : 0.0);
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
    // For the parent's medians.
    std::printf("figures %.1f %.1f %.1f %.1f\n", window_s > 0 ? windowed / window_s : 0.0,
                fill_s > 0 ? one_by_one / fill_s : 0.0, fill_mis_us, pass_s > 0 ? n / pass_s : 0.0);
    return left == 0 && held == static_cast<std::size_t>(n);
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "-one")
        return run(std::atoi(argv[2])) ? 0 : 1;
    int runs = 3;
    std::vector<std::string> sizes{"1000", "10000", "100000"};
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "-runs" && i + 1 < argc)
            runs = std::max(1, std::atoi(argv[++i]));
        else
            sizes = {argv[i]};
    }
    const e2e::MachineLoad load = e2e::wait_for_quiet_machine();
    std::printf("%s\n\n", e2e::describe(load).c_str());
    char self[4096] = {};
    if (::readlink("/proc/self/exe", self, sizeof self - 1) <= 0)
        return 1;
    // Each run in a process of its own: the daemon and the session are made once per process.
    for (const std::string& n : sizes) {
        std::vector<double> windowed, waited, waited_cpu, purged;
        for (int r = 0; r < runs; ++r) {
            std::fflush(stdout);
            FILE* child = ::popen((std::string("'") + self + "' -one " + n).c_str(), "r");
            if (!child)
                return 1;
            char line[512];
            while (std::fgets(line, sizeof line, child)) {
                double w, x, c, p;
                if (std::sscanf(line, "figures %lf %lf %lf %lf", &w, &x, &c, &p) == 4) {
                    windowed.push_back(w);
                    waited.push_back(x);
                    waited_cpu.push_back(c);
                    purged.push_back(p);
                } else {
                    std::fputs(line, stdout);
                }
            }
            if (::pclose(child) != 0)
                return 1;
            std::printf("\n");
        }
        std::printf("records %s, median [range] of %d runs:\n", n.c_str(), runs);
        std::printf("  32 creates outstanding         %s creates/s\n",
                    e2e::spread_text(e2e::spread_of(windowed), "%.0f").c_str());
        std::printf("  one waited create at a time    %s creates/s, emulator CPU %s us each\n",
                    e2e::spread_text(e2e::spread_of(waited), "%.0f").c_str(),
                    e2e::spread_text(e2e::spread_of(waited_cpu)).c_str());
        std::printf("  purge pass                     %s records/s\n\n",
                    e2e::spread_text(e2e::spread_of(purged), "%.0f").c_str());
    }
    std::printf("%s; at the end %.2f\n", e2e::describe(load).c_str(), e2e::load_average());
    return 0;
}
