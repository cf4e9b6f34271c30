// Remote gets per second through the emulator and the Java gateway to the Java test agent,
// beside the same attribute reads by a plain JMX client of the agent, in one run.
//
//   bench_javagw [SECONDS [MANAGERS]]
//
// Each manager keeps one get outstanding at a time; the JMX client reads one object's two
// attributes in a loop over one connection. The gets are timed once the just-in-time compilers
// of the gateway's and the agent's virtual machines have gone idle, and each process's CPU time
// (every thread's, from /proc/PID/task/*/schedstat) is given per get.
#include "javagw_server.h"

#include "mis/cmis_request.h"
#include "mis/mis_client.h"
#include "vqa/dn_text.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <iostream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

const char* const configure = "1.3.6.1.4.1.32473.2.2.2.133.5.1";
// The virtual machine's compiler threads, "C1 CompilerThread0" and "C2 CompilerThread0" (a
// thread's name is cut to 15 characters).
const char* const compiler_threads[] = {"C1 CompilerThre", "C2 CompilerThre"};
// A warm-up round, and the compilers' CPU time in one round below which they count as idle.
constexpr double warm_round_s = 0.5;
constexpr double idle_compiler_us = 0.01 * warm_round_s * 1e6;
constexpr int max_warm_rounds = 60;

// The compiler threads' CPU time, thread by thread.
std::map<pid_t, double> compilers(pid_t pid) {
    std::map<pid_t, double> us;
    for (const char* name : compiler_threads)
        us.merge(e2e::thread_cpu_us(pid, name));
    return us;
}

// This process's CPU time, ended threads included.
double own_cpu_us() {
    timespec t{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e6 + static_cast<double>(t.tv_nsec) / 1e3;
}

// User and system time of a process so far (/proc/PID/stat), ended threads included, in us; 0
// when unreadable. Counted in clock ticks: over a timed window of thousands of gets that is
// within a few us per get.
double process_time_us(pid_t pid) {
    const std::string text = e2e::read_file("/proc/" + std::to_string(pid) + "/stat");
    const std::size_t end = text.rfind(')'); // the command name may hold spaces
    if (end == std::string::npos)
        return 0;
    std::istringstream fields(text.substr(end + 2));
    std::string field;
    double ticks = 0;
    for (int n = 3; fields >> field && n <= 15; ++n)
        if (n >= 14) // utime, stime
            ticks += std::atof(field.c_str());
    return ticks * 1e6 / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// CPU time of each process over a window: a connection's threads end with it, so the times
// are the processes' own, not sums over the threads still there.
class ProcessCpu {
public:
    void add(const char* name, pid_t pid) { procs_.push_back({name, pid, 0}); }
    void start() {
        for (auto& p : procs_)
            p.before = used(p.pid);
    }
    // " NAME N us" per process, per one of `count`.
    std::string per(double count) const {
        std::string text;
        for (const auto& p : procs_) {
            char item[80];
            std::snprintf(item, sizeof item, " %s %.1f us", p.name,
                          (used(p.pid) - p.before) / count);
            text += item;
        }
        return text;
    }

private:
    static double used(pid_t pid) {
        return pid == ::getpid() ? own_cpu_us() : process_time_us(pid);
    }
    struct Proc {
        const char* name;
        pid_t pid;
        double before;
    };
    std::vector<Proc> procs_;
};

int fail(const std::string& why) {
    std::cerr << "bench_javagw: " << why << "\n";
    return 1;
}

} // namespace

int main(int argc, char** argv) {
    const double seconds = argc > 1 ? std::atof(argv[1]) : 5.0;
    const int managers = argc > 2 ? std::atoi(argv[2]) : 1;
    if (seconds <= 0 || managers < 1)
        return fail("usage: bench_javagw [SECONDS [MANAGERS]]");

    e2e::TempDir dir;
    const std::uint16_t port = e2e::free_port();
    const std::uint16_t agent_port = e2e::free_port();
    e2e::TestAgent java_agent;
    if (!java_agent.start(dir, agent_port, false))
        return fail("the test agent did not start");
    e2e::Emulator mis{dir, "127.0.0.1"};
    if (!mis.started())
        return fail("the emulator did not start");
    e2e::Process gateway;
    if (!e2e::start_javagw(dir, mis, e2e::javagw_config(dir, port), {}, gateway))
        return fail("the gateway did not start: " + e2e::read_text(dir.file("javagw.err")));
    const std::string agent = std::string(e2e::javagw_root) + "/agentContainerId=\"j1\"";
    std::string out;
    if (mis.misctl({"create", agent, "torqAgent", e2e::test_agent_addr(agent_port),
                    "supportedClasses={\"pkg.Widget\"}"},
                   &out) != 0 ||
        mis.misctl({"action", agent, configure, "NULL"}, &out) != 0)
        return fail("the agent cannot be registered: " + out);
    const std::string object = agent + "/widgetId=\"id=1\"";
    if (mis.misctl({"get", object, "widget-count", "widget-label"}, &out) != 0)
        return fail("a get of the widget fails: " + out);

    // The request every manager sends: the same two attributes the JMX client reads.
    dn_add_label("agentContainerId", Oid("1.3.6.1.4.1.32473.2.2.2.133.7.1"));
    dn_add_label("widgetId", Oid("1.3.6.1.4.1.32473.2.2.2.134.7.1"));
    std::string error;
    const Asn1Value oi = fdn2oi(object, &error);
    if (oi.empty())
        return fail("the widget's name: " + error);
    Asn1Value ids;
    ids.start_construct(TAG_SET);
    ids.add_component(mis::attribute_id_value(Oid("1.3.6.1.4.1.32473.2.2.2.134.7.2")));
    ids.add_component(mis::attribute_id_value(Oid("1.3.6.1.4.1.32473.2.2.2.134.7.3")));

    std::vector<std::unique_ptr<mis::MisClient>> clients;
    for (int i = 0; i < managers; ++i) {
        auto c = std::make_unique<mis::MisClient>();
        if (!c->connect("127.0.0.1", mis.port(), error) ||
            !c->login("bench", e2e::test_user, e2e::test_password, error))
            return fail("manager login: " + error);
        clients.push_back(std::move(c));
    }
    std::vector<long> counts(static_cast<std::size_t>(managers), 0);
    std::vector<std::string> errors(static_cast<std::size_t>(managers));
    auto run = [&](double how_long, bool count) {
        std::vector<std::thread> threads;
        for (int i = 0; i < managers; ++i) {
            threads.emplace_back([&, i] {
                mis::MisClient& c = *clients[static_cast<std::size_t>(i)];
                MessagePtr get(Message::new_message(GET_REQ));
                get->set_oi(oi);
                get->set_attr_ids(ids);
                get->set_source(c.login_response().client_address);
                get->set_destination(c.login_response().mis_address);
                const auto end = Clock::now() + std::chrono::duration<double>(how_long);
                std::string e;
                while (Clock::now() < end) {
                    std::vector<MessagePtr> replies;
                    if (!c.request(*get, replies, e, 30000) || replies.empty() ||
                        replies.back()->type() != GET_RES) {
                        errors[static_cast<std::size_t>(i)] = e.empty() ? "an error reply" : e;
                        return;
                    }
                    if (count)
                        ++counts[static_cast<std::size_t>(i)];
                }
            });
        }
        for (auto& t : threads)
            t.join();
    };
    // Warm the worker, the connection and the agent until neither virtual machine compiles.
    int rounds = 0;
    double compiling = 0;
    do {
        const auto gateway_before = compilers(gateway.pid());
        const auto agent_before = compilers(java_agent.pid());
        run(warm_round_s, false);
        compiling = e2e::cpu_since_us(gateway_before, compilers(gateway.pid())) +
                    e2e::cpu_since_us(agent_before, compilers(java_agent.pid()));
    } while (++rounds < max_warm_rounds && compiling > idle_compiler_us);
    ProcessCpu cpu;
    cpu.add("emulator", mis.process().pid());
    cpu.add("qx_javagw", gateway.pid());
    cpu.add("agent", java_agent.pid());
    cpu.add("managers", ::getpid());
    cpu.start();
    const auto gateway_compilers = compilers(gateway.pid());
    const auto agent_compilers = compilers(java_agent.pid());
    const auto start = Clock::now();
    run(seconds, true);
    const double took = std::chrono::duration<double>(Clock::now() - start).count();
    const double compiled = e2e::cpu_since_us(gateway_compilers, compilers(gateway.pid())) +
                            e2e::cpu_since_us(agent_compilers, compilers(java_agent.pid()));
    long total = 0;
    for (int i = 0; i < managers; ++i) {
        if (!errors[static_cast<std::size_t>(i)].empty())
            return fail("manager " + std::to_string(i) + ": " +
                        errors[static_cast<std::size_t>(i)]);
        total += counts[static_cast<std::size_t>(i)];
    }
    // Before the JMX client runs on the same agent.
    const std::string per_get = cpu.per(static_cast<double>(std::max(total, 1L)));

    e2e::Process jmx({QX_E2E_JAVA, "-Xmx64m", "-XX:+UseSerialGC", "-cp", QX_E2E_JMX_READS_JAR,
                      "qx.torq.bench.JmxReads", std::to_string(agent_port),
                      "qxtest:pkg.Widget.id=1", std::to_string(seconds), "Count", "Label"},
                     {}, dir.file("jmx.err"));
    std::string line;
    if (!jmx.wait_for("timing", &line, 120000))
        return fail("the JMX client: " + e2e::read_text(dir.file("jmx.err")));
    ProcessCpu jmx_cpu;
    jmx_cpu.add("agent", java_agent.pid());
    jmx_cpu.add("JMX client", jmx.pid());
    jmx_cpu.start();
    if (!jmx.wait_for("per_second", &line, static_cast<int>(seconds * 1000) + 60000))
        return fail("the JMX client: " + e2e::read_text(dir.file("jmx.err")));
    // Before it exits.
    std::istringstream jmx_words(line);
    long jmx_reads = 0;
    for (std::string w; jmx_words >> w;)
        if (w == "reads")
            jmx_words >> jmx_reads;
    const std::string jmx_per_read = jmx_cpu.per(static_cast<double>(std::max(jmx_reads, 1L)));
    jmx.finish();
    std::istringstream words(line);
    std::string w;
    double jmx_rate = 0;
    while (words >> w)
        if (w == "per_second")
            words >> jmx_rate;

    std::printf("managers %d, %.1f s, after %d warm-up rounds of %.1f s\n", managers, took, rounds,
                warm_round_s);
    std::printf("  gets through the emulator and qx_javagw: %ld, %.1f per second\n", total,
                total / took);
    std::printf("  CPU per get:%s\n", per_get.c_str());
    std::printf("  compiler threads of qx_javagw and the agent in the timed window: %.1f ms\n",
                compiled / 1000.0);
    std::printf("  the same reads by a plain JMX client:    %.1f per second\n", jmx_rate);
    std::printf("  CPU per read:%s\n", jmx_per_read.c_str());
    gateway.stop();
    java_agent.stop();
    return 0;
}
