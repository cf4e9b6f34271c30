// What the SNMP benchmarks share: a private snmpd holding a large security-to-group table, and
// snmpbulkwalk of its group column by one process per walk, the baseline each is measured by.
#pragma once

#include "harness.h"
#include "snmpd.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <string>

namespace e2e {

inline const char* const bench_bulkwalk_path = "/usr/bin/snmpbulkwalk";
inline const char* const bench_group_column = "1.3.6.1.6.3.16.1.2.1.3"; // vacmGroupName

// snmpd's configuration lines for `rows` rows of the security-to-group table.
inline std::string bench_group_rows(int rows) {
    std::string lines;
    for (int i = 0; i < rows; ++i) {
        lines += "group benchgroup v2c user" + std::to_string(i) + "\n";
    }
    return lines;
}

// One snmpbulkwalk process of the group column per iteration; the counter "rows", the rows
// it printed.
inline void bench_bulkwalk(benchmark::State& state, const Snmpd& snmpd, const TempDir& dir) {
    if (!snmpd.port() || access(bench_bulkwalk_path, X_OK) != 0) {
        state.SkipWithError("snmpd or snmpbulkwalk is missing");
        return;
    }
    std::size_t rows = 0;
    for (auto _ : state) {
        std::string out;
        Process p({bench_bulkwalk_path, "-v2c", "-c", "public", "-On", snmpd.address(),
                   bench_group_column},
                  snmpd.env(), dir.file("bulkwalk.err"));
        // Its exit status is not an outcome: it may end non-zero after a complete walk.
        p.finish(&out);
        if (out.find(" = STRING: ") == std::string::npos) {
            state.SkipWithError(("snmpbulkwalk found no rows: " + out.substr(0, 300)).c_str());
            return;
        }
        rows = static_cast<std::size_t>(std::count(out.begin(), out.end(), '\n'));
    }
    state.counters["rows"] = static_cast<double>(rows);
}

} // namespace e2e
