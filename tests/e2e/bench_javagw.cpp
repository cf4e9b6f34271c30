// Remote gets per second through the emulator and the Java gateway to the Java test agent,
// beside the same attribute reads by a plain JMX client of the agent, in one run.
//
//   bench_javagw [SECONDS [MANAGERS]]
//
// Each manager keeps one get outstanding at a time; the JMX client reads one object's two
// attributes in a loop over one connection. Beside both runs the chain's floor: a bare relay of
// the same shape (managers' requests over loopback TCP to a relay thread in the emulator's
// place, on over one connection to a Java relay in the gateway's place, whose reader thread
// hands each to one worker thread making the same JMX read, and a writer thread the answer back),
// with none of the emulator's or the gateway's work. The gets are timed once the just-in-time compilers
// of the gateway's and the agent's virtual machines have gone idle, and each process's CPU time
// (every thread's, from /proc/PID/task/*/schedstat) is given per get.
#include "bench_load.h"
#include "javagw_server.h"

#include "mis/cmis_request.h"
#include "mis/mis_client.h"
#include "vqa/dn_text.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <csignal>
#include <ctime>
#include <iostream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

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

bool write_all(int fd, const void* data, std::size_t n) {
    const char* p = static_cast<const char*>(data);
    while (n > 0) {
        ssize_t w = ::send(fd, p, n, MSG_NOSIGNAL);
        if (w <= 0)
            return false;
        p += w;
        n -= static_cast<std::size_t>(w);
    }
    return true;
}

bool read_all(int fd, void* data, std::size_t n) {
    char* p = static_cast<char*>(data);
    while (n > 0) {
        ssize_t r = ::read(fd, p, n);
        if (r <= 0)
            return false;
        p += r;
        n -= static_cast<std::size_t>(r);
    }
    return true;
}

int tcp_to(std::uint16_t port) {
    int fd = e2e::connect_loopback(port);
    int one = 1;
    if (fd >= 0)
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return fd;
}

// Frames of the bare chain: a tag (whose manager), a length (both in network order, as Java's
// streams write them), the bytes.
struct Frames {
    std::string in;
    // The next whole frame's tag and body, taken off the buffer.
    bool next(std::uint32_t& tag, std::string& body) {
        if (in.size() < 8)
            return false;
        std::uint32_t head[2];
        std::memcpy(head, in.data(), 8);
        const std::uint32_t length = ntohl(head[1]);
        if (in.size() < 8 + length)
            return false;
        tag = ntohl(head[0]);
        body.assign(in, 8, length);
        in.erase(0, 8 + length);
        return true;
    }
};

std::string frame(std::uint32_t tag, const std::string& body) {
    std::uint32_t head[2] = {htonl(tag), htonl(static_cast<std::uint32_t>(body.size()))};
    std::string f(reinterpret_cast<const char*>(head), 8);
    return f + body;
}

// The emulator's place: a thread that takes the managers' connections and passes their frames
// on one connection upstream, and the answers back by their tags.
class BareRelay {
public:
    bool start(std::uint16_t upstream_port, int managers) {
        up_ = tcp_to(upstream_port);
        listen_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (up_ < 0 || listen_ < 0 || ::bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a) ||
            ::listen(listen_, managers) || ::getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &len))
            return false;
        port_ = ntohs(a.sin_port);
        thread_ = std::thread([this, managers] {
            serve(managers);
            // Managers waiting for an answer see the chain end.
            for (int fd : downs_)
                ::shutdown(fd, SHUT_RDWR);
        });
        return true;
    }
    std::uint16_t port() const { return port_; }
    ~BareRelay() {
        if (up_ >= 0)
            ::shutdown(up_, SHUT_RDWR);
        if (thread_.joinable())
            thread_.join();
        for (int fd : {up_, listen_})
            if (fd >= 0)
                ::close(fd);
        for (int fd : downs_)
            ::close(fd);
    }

private:
    void serve(int managers) {
        while (static_cast<int>(downs_.size()) < managers) {
            int fd = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0)
                return;
            int one = 1;
            ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            downs_.push_back(fd);
        }
        std::vector<Frames> down_in(downs_.size());
        Frames up_in;
        std::vector<pollfd> fds;
        fds.push_back({up_, POLLIN, 0});
        for (int fd : downs_)
            fds.push_back({fd, POLLIN, 0});
        char buf[65536];
        std::uint32_t tag = 0;
        std::string body;
        for (;;) {
            if (::poll(fds.data(), fds.size(), -1) < 0)
                return;
            for (std::size_t i = 0; i < fds.size(); ++i) {
                if (!fds[i].revents)
                    continue;
                ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
                if (n <= 0)
                    return;
                Frames& f = i == 0 ? up_in : down_in[i - 1];
                f.in.append(buf, static_cast<std::size_t>(n));
                std::string out;
                while (f.next(tag, body)) {
                    if (i == 0) {
                        if (tag < downs_.size())
                            write_all(downs_[tag], frame(0, body).data(), body.size() + 8);
                    } else {
                        out += frame(static_cast<std::uint32_t>(i - 1), body);
                    }
                }
                if (!out.empty() && !write_all(up_, out.data(), out.size()))
                    return;
            }
        }
    }
    int up_ = -1, listen_ = -1;
    std::uint16_t port_ = 0;
    std::vector<int> downs_;
    std::thread thread_;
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
    const e2e::MachineLoad load = e2e::wait_for_quiet_machine();
    ProcessCpu cpu;
    cpu.add("emulator", mis.process().pid());
    cpu.add("qx_javagw", gateway.pid());
    cpu.add("agent", java_agent.pid());
    cpu.add("managers", ::getpid());
    cpu.start();
    const auto gateway_compilers = compilers(gateway.pid());
    const auto agent_compilers = compilers(java_agent.pid());
    // Three timed windows: the median rate and the range.
    constexpr int windows = 3;
    std::vector<double> rates;
    long total = 0;
    double took = 0;
    for (int w = 0; w < windows; ++w) {
        std::fill(counts.begin(), counts.end(), 0);
        const auto start = Clock::now();
        run(seconds, true);
        const double s = std::chrono::duration<double>(Clock::now() - start).count();
        long n = 0;
        for (int i = 0; i < managers; ++i) {
            if (!errors[static_cast<std::size_t>(i)].empty())
                return fail("manager " + std::to_string(i) + ": " +
                            errors[static_cast<std::size_t>(i)]);
            n += counts[static_cast<std::size_t>(i)];
        }
        rates.push_back(n / s);
        total += n;
        took += s;
    }
    const double compiled = e2e::cpu_since_us(gateway_compilers, compilers(gateway.pid())) +
                            e2e::cpu_since_us(agent_compilers, compilers(java_agent.pid()));
    const e2e::Spread gateway_rate = e2e::spread_of(rates);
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

    // The bare chain to the same agent, warmed for as long as one window, then timed as often.
    e2e::Process relay({QX_E2E_JAVA, "-Xmx64m", "-XX:+UseSerialGC", "-cp", QX_E2E_JMX_READS_JAR,
                        "qx.torq.bench.JmxReads", "relay", std::to_string(agent_port),
                        "qxtest:pkg.Widget.id=1", "Count", "Label"},
                       {}, dir.file("relay.err"));
    if (!relay.wait_for("relay ", &line, 120000))
        return fail("the Java relay: " + e2e::read_text(dir.file("relay.err")));
    BareRelay bare;
    if (!bare.start(static_cast<std::uint16_t>(std::atoi(line.substr(6).c_str())), managers))
        return fail("the bare relay did not start");
    std::vector<int> bare_fds;
    for (int i = 0; i < managers; ++i)
        bare_fds.push_back(tcp_to(bare.port()));
    std::atomic<bool> bare_failed{false};
    auto bare_run = [&](double how_long) {
        std::vector<std::thread> threads;
        for (int i = 0; i < managers; ++i) {
            threads.emplace_back([&, i] {
                const int fd = bare_fds[static_cast<std::size_t>(i)];
                const std::string request = frame(0, std::string(64, 'g'));
                const auto end = Clock::now() + std::chrono::duration<double>(how_long);
                std::uint32_t head[2];
                std::string body;
                long n = 0;
                while (Clock::now() < end) {
                    if (!write_all(fd, request.data(), request.size()) ||
                        !read_all(fd, head, sizeof head)) {
                        bare_failed = true;
                        return;
                    }
                    body.resize(ntohl(head[1]));
                    if (!read_all(fd, body.data(), body.size())) {
                        bare_failed = true;
                        return;
                    }
                    ++n;
                }
                counts[static_cast<std::size_t>(i)] = n;
            });
        }
        for (auto& t : threads)
            t.join();
    };
    for (int r = 0; r < 6; ++r)
        bare_run(warm_round_s);
    ProcessCpu bare_cpu;
    bare_cpu.add("agent", java_agent.pid());
    bare_cpu.add("Java relay", relay.pid());
    bare_cpu.add("managers and relay", ::getpid());
    bare_cpu.start();
    std::vector<double> bare_rates;
    long bare_total = 0;
    for (int w = 0; w < windows; ++w) {
        std::fill(counts.begin(), counts.end(), 0);
        const auto start = Clock::now();
        bare_run(seconds);
        const double s = std::chrono::duration<double>(Clock::now() - start).count();
        long n = 0;
        for (long c : counts)
            n += c;
        bare_rates.push_back(n / s);
        bare_total += n;
    }
    if (bare_failed)
        return fail("the bare chain broke: " + e2e::read_text(dir.file("relay.err")));
    const std::string bare_per_get = bare_cpu.per(static_cast<double>(std::max(bare_total, 1L)));
    const e2e::Spread bare_rate = e2e::spread_of(bare_rates);
    for (int fd : bare_fds)
        ::close(fd);

    std::printf("managers %d, %d windows of %.1f s, after %d warm-up rounds of %.1f s; %s\n",
                managers, windows, seconds, rounds, warm_round_s, e2e::describe(load).c_str());
    std::printf("  gets through the emulator and qx_javagw: %s per second (median [range])\n",
                e2e::spread_text(gateway_rate).c_str());
    std::printf("  CPU per get:%s\n", per_get.c_str());
    std::printf("  compiler threads of qx_javagw and the agent in the timed windows: %.1f ms\n",
                compiled / 1000.0);
    std::printf("  the same reads by a plain JMX client:    %.1f per second\n", jmx_rate);
    std::printf("  CPU per read:%s\n", jmx_per_read.c_str());
    std::printf("  the bare chain of the same shape:        %s per second\n",
                e2e::spread_text(bare_rate).c_str());
    std::printf("  CPU per get:%s\n", bare_per_get.c_str());
    std::printf("  time per get against the JMX read: gateway %.2fx, bare chain %.2fx; "
                "gateway against the bare chain %.2fx\n",
                jmx_rate / gateway_rate.median, jmx_rate / bare_rate.median,
                bare_rate.median / gateway_rate.median);
    std::printf("  at the end: load average %.2f\n", e2e::load_average());
    relay.signal(SIGTERM);
    relay.finish();
    gateway.stop();
    java_agent.stop();
    return 0;
}
