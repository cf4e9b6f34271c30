// A table viewer's Get of a 1,000-row security-to-group table: the viewer's own query path (a
// boot of each row's object, then the album walk that looks for new rows) on a private Xvfb,
// beside snmpbulkwalk of the same column and beside the same number of snmpget processes, one
// per row; all against one private snmpd behind the emulator's proxy agent.
#include "bench_group_table.h"
#include "mis_login.h"

#include "data_sheet.h"
#include "mib_viewer.h"

#include "vqa/platform.h"

#include "guikit/XtHelp.h"
#include "guikit/application.h"

#include "xvfb_session.h"

#include <benchmark/benchmark.h>

#include <Xm/Form.h>

#include <unistd.h>

#include <algorithm>
#include <memory>
#include <string>

namespace {

constexpr int table_rows = 1000;
const char* const system_name = "benchhost";

struct Setup {
    e2e::TempDir dir;
    std::unique_ptr<e2e::Snmpd> snmpd;
    std::unique_ptr<e2e::Emulator> mis;
    std::unique_ptr<MibViewer> viewer;
    std::string error;
    // The rows' instance suffixes, for the snmpget processes.
    std::vector<std::string> instances;

    Setup() {
        snmpd = std::make_unique<e2e::Snmpd>(dir, e2e::bench_group_rows(table_rows));
        mis = std::make_unique<e2e::Emulator>(dir, system_name);
        std::string out;
        if (!snmpd->port() || !mis->started() ||
            mis->misctl(e2e::snmp_proxy_create("bench", snmpd->address()), &out) != 0) {
            error = "snmpd or the emulator did not start";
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
        Widget shell = x.new_shell(640, 400);
        toplevelWidget_g = shell;
        // The viewer starts no help viewer of its own here.
        if (help == nullptr) {
            help = new XtHelp;
        }
        Widget form = XtVaCreateManagedWidget("bench", xmFormWidgetClass, shell, nullptr);
        viewer = std::make_unique<MibViewer>(form, "dataViewer", nullptr);
        XtRealizeWidget(shell);
        // The window would give the system name; here the viewer stands alone.
        viewer->systemPrefix = std::string("/systemId=name:\"") + system_name + "\"/";
        viewer->proxyPrefix = viewer->systemPrefix +
                              "internetClassId={1 3 6 1 4 1 32473 2 2 2 9 2 4 1 0}/"
                              "cmipsnmpProxyAgentId=";
        viewer->addRow("bench");
        // The group name as the tree hands it: its row discovery walks the table once.
        viewer->addColumn("vacmSecurityToGroupTableId|vacmSecurityToGroupEntryId\b"
                          "vacmSecurityToGroupEntry\b"
                          "\"VEZUSNMP-VIEW-BASED-ACM-MIB\":vacmGroupName\bNONE\b-1\b1\bTrue\b");
        const std::string walked =
            snmpd->run(e2e::snmpwalk_path(), {"-On", snmpd->address(), e2e::bench_group_column});
        const std::string prefix = std::string(".") + e2e::bench_group_column + ".";
        for (std::size_t at = 0; (at = walked.find(prefix, at)) != std::string::npos;) {
            const std::size_t end = walked.find(' ', at);
            instances.push_back(walked.substr(at + prefix.size(), end - at - prefix.size()));
            at = end;
        }
    }
};

Setup& setup() {
    static Setup s;
    return s;
}

void BM_ViewerGet(benchmark::State& state) {
    Setup& s = setup();
    if (!s.error.empty()) {
        state.SkipWithError(s.error.c_str());
        return;
    }
    const int rows = s.viewer->getSheet()->getNumRows() - 1;
    if (rows < table_rows) {
        state.SkipWithError(("the viewer found " + std::to_string(rows) + " rows").c_str());
        return;
    }
    for (auto _ : state) {
        s.viewer->query();
    }
    state.counters["rows"] = static_cast<double>(s.viewer->getSheet()->getNumRows() - 1);
}

// The album walk of a Get alone: the derivation of the table's rows and the look-up of each
// among the viewer's rows (none is new).
void BM_ViewerAlbumWalk(benchmark::State& state) {
    Setup& s = setup();
    if (!s.error.empty()) {
        state.SkipWithError(s.error.c_str());
        return;
    }
    for (auto _ : state) {
        s.viewer->testAlbums();
    }
    state.counters["rows"] = static_cast<double>(s.viewer->getSheet()->getNumRows() - 1);
}

void BM_SnmpBulkWalk(benchmark::State& state) {
    Setup& s = setup();
    e2e::bench_bulkwalk(state, *s.snmpd, s.dir);
}

// One snmpget process per row, as many as the viewer boots.
void BM_SnmpGetPerRow(benchmark::State& state) {
    Setup& s = setup();
    if (s.instances.size() < std::size_t(table_rows)) {
        state.SkipWithError("snmpwalk did not list the rows");
        return;
    }
    for (auto _ : state) {
        for (const std::string& instance : s.instances) {
            e2e::Process p({e2e::snmpget_path(), "-v2c", "-c", "public", "-Oqv", s.snmpd->address(),
                            std::string(e2e::bench_group_column) + "." + instance},
                           s.snmpd->env(), s.dir.file("get.err"));
            std::string out;
            p.finish(&out);
        }
    }
    state.counters["rows"] = static_cast<double>(s.instances.size());
}

BENCHMARK(BM_ViewerGet)->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_ViewerAlbumWalk)->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_SnmpBulkWalk)->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_SnmpGetPerRow)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace
