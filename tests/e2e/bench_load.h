// What a benchmark says of the machine it ran on. Figures taken beside other work are slower
// and wider, so a benchmark waits a while for the load average to fall below a bound and then
// says the load it ran at, and gives a median with the spread of several runs, not one figure.
//
//   QX_BENCH_MAX_LOAD   the bound on the one-minute load average (default 2)
//   QX_BENCH_QUIET_WAIT how many seconds to wait for it at most (default 60; 0: no wait)
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace e2e {

// The one-minute load average; -1 when it cannot be read.
inline double load_average() {
    std::ifstream in("/proc/loadavg");
    double load = -1;
    in >> load;
    return load;
}

struct MachineLoad {
    double bound = 2;
    double at_start = -1; // when the timed work began
    bool quiet = false;   // below the bound then
    double waited_s = 0;
};

// Waits for the bound, at most the configured time, and tells what it found.
inline MachineLoad wait_for_quiet_machine() {
    MachineLoad m;
    if (const char *b = std::getenv("QX_BENCH_MAX_LOAD"); b && *b)
        m.bound = std::atof(b);
    double wait_s = 60;
    if (const char *w = std::getenv("QX_BENCH_QUIET_WAIT"); w && *w)
        wait_s = std::atof(w);
    const auto start = std::chrono::steady_clock::now();
    for (;;) {
        m.at_start = load_average();
        m.quiet = m.at_start >= 0 && m.at_start < m.bound;
        m.waited_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (m.quiet || m.waited_s >= wait_s)
            return m;
        std::this_thread::sleep_for(std::chrono::seconds(1));
    }
}

// "load average 0.42 (below 2)" or "load average 9.10 (bound 2 not reached in 60 s: a busy
// machine, figures slower and wider than on a quiet one)".
inline std::string describe(const MachineLoad &m) {
    char text[200];
    if (m.quiet)
        std::snprintf(text, sizeof text, "load average %.2f (below %g)", m.at_start, m.bound);
    else
        std::snprintf(text, sizeof text,
                      "load average %.2f (bound %g not reached in %.0f s: a busy machine, "
                      "figures slower and wider than on a quiet one)",
                      m.at_start, m.bound, m.waited_s);
    return text;
}

// The median of some figures and their range.
struct Spread {
    double median = 0, low = 0, high = 0;
};
inline Spread spread_of(std::vector<double> v) {
    Spread s;
    if (v.empty())
        return s;
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    s.median = n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
    s.low = v.front();
    s.high = v.back();
    return s;
}
// "1234.5 [1200.0 to 1250.0]" with the given format for each figure.
inline std::string spread_text(const Spread &s, const char *format = "%.1f") {
    char a[40], b[40], c[40];
    std::snprintf(a, sizeof a, format, s.median);
    std::snprintf(b, sizeof b, format, s.low);
    std::snprintf(c, sizeof c, format, s.high);
    return std::string(a) + " [" + b + " to " + c + "]";
}

} // namespace e2e
