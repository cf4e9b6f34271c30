// A table viewer's Get of a 1,000-row and a 4,000-row security-to-group table: the viewer's own
// query path (a boot of each row's object, then the album walk that looks for new rows) on a
// private Xvfb, beside the floor of one M-GET per row through the proxy agent from this
// process, snmpbulkwalk of the same column and as many snmpget processes as rows; each table
// on a private snmpd behind its own proxy agent of one emulator.
#include "bench_group_table.h"
#include "mis_login.h"

#include "data_sheet.h"
#include "mib_viewer.h"

#include "vqa/image.h"
#include "vqa/platform.h"

#include "guikit/XtHelp.h"
#include "guikit/application.h"

#include "xvfb_session.h"

#include <benchmark/benchmark.h>

#include <Xm/Form.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>

namespace {

constexpr int table_rows = 1000;
const char* const system_name = "benchhost";

// One table: a private snmpd with `rows` extra rows, its proxy agent and a viewer that shows
// the group column of every row.
struct Table {
    std::unique_ptr<e2e::Snmpd> snmpd;
    std::unique_ptr<MibViewer> viewer;
    std::string error;
    // The rows' instance suffixes, for the snmpget processes.
    std::vector<std::string> instances;

    Table() = default;
    Table(const Table&) = delete;
    Table& operator=(const Table&) = delete;
    // The viewer stays to the end of the process with its widgets: deleting it on its own,
    // after Xt's shell, breaks the table kit's teardown.
    ~Table() = default;
};

struct Setup {
    e2e::TempDir dir;
    std::unique_ptr<e2e::Emulator> mis;
    std::string error;
    std::map<int, Table> tables;

    // The viewers go at exit before the management API's own statics, which their images
    // leave at their end: those are made with the first image, after this object.
    static void dropViewers();

    Setup() {
        mis = std::make_unique<e2e::Emulator>(dir, system_name);
        if (!mis->started()) {
            error = "the emulator did not start";
            return;
        }
        auto& x = kits::testing::XvfbSession::shared();
        if (!x.ok()) {
            error = "Xvfb did not start";
            return;
        }
        if (!e2e::connect_platform(mis->port(), "qx_mibview")) {
            error = std::string("login: ") + Platform::def_platform.get_error_string();
            return;
        }
        // The viewer starts no help viewer of its own here.
        if (help == nullptr) {
            help = new XtHelp;
        }
    }

    // The table of `rows` rows, made at its first use.
    Table& table(int rows) {
        auto [at, made] = tables.try_emplace(rows);
        Table& t = at->second;
        if (!made) {
            return t;
        }
        if (!error.empty()) {
            t.error = error;
            return t;
        }
        const std::string proxy = "bench" + std::to_string(rows);
        t.snmpd = std::make_unique<e2e::Snmpd>(dir, e2e::bench_group_rows(rows));
        std::string out;
        if (!t.snmpd->port() ||
            mis->misctl(e2e::snmp_proxy_create(proxy, t.snmpd->address()), &out) != 0) {
            t.error = "snmpd or its proxy agent did not start: " + out;
            return t;
        }
        Widget shell = kits::testing::XvfbSession::shared().new_shell(640, 400);
        toplevelWidget_g = shell;
        Widget form = XtVaCreateManagedWidget("bench", xmFormWidgetClass, shell, nullptr);
        t.viewer = std::make_unique<MibViewer>(form, "dataViewer", nullptr);
        static const bool registered = std::atexit(&Setup::dropViewers) == 0;
        (void)registered;
        XtRealizeWidget(shell);
        // The window would give the system name; here the viewer stands alone.
        t.viewer->systemPrefix = std::string("/systemId=name:\"") + system_name + "\"/";
        t.viewer->proxyPrefix = t.viewer->systemPrefix +
                                "internetClassId={1 3 6 1 4 1 32473 2 2 2 9 2 4 1 0}/"
                                "cmipsnmpProxyAgentId=";
        t.viewer->addRow(proxy);
        // The group name as the tree hands it: its row discovery walks the table once.
        t.viewer->addColumn("vacmSecurityToGroupTableId|vacmSecurityToGroupEntryId\b"
                            "vacmSecurityToGroupEntry\b"
                            "\"VEZUSNMP-VIEW-BASED-ACM-MIB\":vacmGroupName\bNONE\b-1\b1\bTrue\b");
        const std::string walked = t.snmpd->run(
            e2e::snmpwalk_path(), {"-On", t.snmpd->address(), e2e::bench_group_column});
        const std::string prefix = std::string(".") + e2e::bench_group_column + ".";
        for (std::size_t at = 0; (at = walked.find(prefix, at)) != std::string::npos;) {
            const std::size_t end = walked.find(' ', at);
            t.instances.push_back(walked.substr(at + prefix.size(), end - at - prefix.size()));
            at = end;
        }
        const int shown = t.viewer->getSheet()->getNumRows() - 1;
        if (shown < rows) {
            t.error = "the viewer found " + std::to_string(shown) + " rows";
        }
        return t;
    }
};

Setup& setup() {
    static Setup s;
    return s;
}

void Setup::dropViewers() {
    for (auto& [rows, t] : setup().tables) {
        t.viewer.reset();
    }
}

// The table of the benchmark's argument, or a skip.
Table* tableOf(benchmark::State& state) {
    Table& t = setup().table(static_cast<int>(state.range(0)));
    if (!t.error.empty()) {
        state.SkipWithError(t.error.c_str());
        return nullptr;
    }
    return &t;
}

void BM_ViewerGet(benchmark::State& state) {
    Table* t = tableOf(state);
    if (t == nullptr) {
        return;
    }
    for (auto _ : state) {
        t->viewer->query();
    }
    const double rows = t->viewer->getSheet()->getNumRows() - 1;
    state.counters["rows"] = rows;
    state.counters["per_row"] =
        benchmark::Counter(rows, benchmark::Counter::kIsIterationInvariantRate |
                                     benchmark::Counter::kInvert);
}

// The album walk of a Get alone: the derivation of the table's rows and the look-up of each
// among the viewer's rows (none is new).
void BM_ViewerAlbumWalk(benchmark::State& state) {
    Table* t = tableOf(state);
    if (t == nullptr) {
        return;
    }
    for (auto _ : state) {
        t->viewer->testAlbums();
    }
    state.counters["rows"] = static_cast<double>(t->viewer->getSheet()->getNumRows() - 1);
}

// The floor of a Get that reads each row by itself: one M-GET of each row's object through
// the emulator's proxy agent, from this process, one after the other, with no window.
void BM_ProxyGetPerRow(benchmark::State& state) {
    Table* t = tableOf(state);
    if (t == nullptr) {
        return;
    }
    std::vector<std::string> names;
    for (const auto& q : t->viewer->getRows()) {
        if (q->image) {
            names.push_back(q->objectName);
        }
    }
    std::size_t failed = 0;
    for (auto _ : state) {
        for (const std::string& name : names) {
            Image image(DataUnit(name), DataUnit(), Platform::def_platform);
            if (image.boot() != 1) {
                ++failed;
                image.reset_error();
            }
        }
    }
    if (failed != 0) {
        state.SkipWithError((std::to_string(failed) + " gets failed").c_str());
        return;
    }
    state.counters["rows"] = static_cast<double>(names.size());
}

void BM_SnmpBulkWalk(benchmark::State& state) {
    Table* t = tableOf(state);
    if (t == nullptr) {
        return;
    }
    e2e::bench_bulkwalk(state, *t->snmpd, setup().dir);
}

// One snmpget process per row, as many as the viewer boots.
void BM_SnmpGetPerRow(benchmark::State& state) {
    Table* t = tableOf(state);
    if (t == nullptr) {
        return;
    }
    for (auto _ : state) {
        for (const std::string& instance : t->instances) {
            e2e::Process p({e2e::snmpget_path(), "-v2c", "-c", "public", "-Oqv",
                            t->snmpd->address(),
                            std::string(e2e::bench_group_column) + "." + instance},
                           t->snmpd->env(), setup().dir.file("get.err"));
            std::string out;
            p.finish(&out);
        }
    }
    state.counters["rows"] = static_cast<double>(t->instances.size());
}

// 4,000 rows beside 1,000: a Get grows with the rows, not with their square.
BENCHMARK(BM_ViewerGet)
    ->Arg(table_rows)
    ->Arg(4 * table_rows)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0);
BENCHMARK(BM_ProxyGetPerRow)
    ->Arg(table_rows)
    ->Arg(4 * table_rows)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0);
BENCHMARK(BM_ViewerAlbumWalk)
    ->Arg(table_rows)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0);
BENCHMARK(BM_SnmpBulkWalk)
    ->Arg(table_rows)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0);
BENCHMARK(BM_SnmpGetPerRow)
    ->Arg(table_rows)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

} // namespace
