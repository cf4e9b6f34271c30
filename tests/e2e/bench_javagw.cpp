// Remote gets per second through the emulator and the Java gateway to the Java test agent,
// beside the same attribute reads by a plain JMX client of the agent, in one run.
//
//   bench_javagw [SECONDS [MANAGERS [ROUNDS]]]
//
// Each manager keeps one get outstanding at a time; the JMX client reads one object's two
// attributes in a loop over one connection. Beside both the chain's floor: a bare relay of the
// same shape (managers' requests over loopback TCP to a relay thread in the emulator's place, on
// over one connection to a Java relay in the gateway's place, whose reader thread hands each to
// one worker thread making the same JMX read, and a writer thread the answer back), with none of
// the emulator's or the gateway's work. The three sides are warmed until the virtual machines'
// compilers have gone idle, then timed in ROUNDS rounds of one window of SECONDS each, in an
// order that turns from round to round: this machine's speed drifts within a minute, and a ratio
// of windows run next to each other drifts far less than one of windows minutes apart. Each
// process's CPU time over its side's windows is given per get.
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
#include <endian.h>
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

// CPU time of each process over one side's windows: a connection's threads end with it, so the
// times are the processes' own, not sums over the threads still there.
class ProcessCpu {
public:
    void add(const char* name, pid_t pid) { procs_.push_back({name, pid, 0, 0}); }
    void start() {
        for (auto& p : procs_)
            p.before = used(p.pid);
    }
    void stop() {
        for (auto& p : procs_)
            p.total += used(p.pid) - p.before;
    }
    // The first process's time per one of `count`.
    double first_per(double count) const { return procs_.empty() ? 0 : procs_[0].total / count; }
    // " NAME N us" per process, per one of `count`.
    std::string per(double count) const {
        std::string text;
        for (const auto& p : procs_) {
            char item[80];
            std::snprintf(item, sizeof item, " %s %.1f us", p.name, p.total / count);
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
        double total;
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
    const double seconds = argc > 1 ? std::atof(argv[1]) : 2.0;
    const int managers = argc > 2 ? std::atoi(argv[2]) : 1;
    const int round_count = argc > 3 ? std::atoi(argv[3]) : 5;
    if (seconds <= 0 || managers < 1 || round_count < 1)
        return fail("usage: bench_javagw [SECONDS [MANAGERS [ROUNDS]]]");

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
    // Gets by every manager for a while; how many, or -1 when one failed.
    auto gateway_run = [&](double how_long) -> long {
        std::fill(counts.begin(), counts.end(), 0);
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
                    ++counts[static_cast<std::size_t>(i)];
                }
            });
        }
        for (auto& t : threads)
            t.join();
        long n = 0;
        for (int i = 0; i < managers; ++i) {
            if (!errors[static_cast<std::size_t>(i)].empty())
                return -1;
            n += counts[static_cast<std::size_t>(i)];
        }
        return n;
    };
    // Warm the worker, the connection and the agent until neither virtual machine compiles.
    int rounds = 0;
    double compiling = 0;
    do {
        const auto gateway_before = compilers(gateway.pid());
        const auto agent_before = compilers(java_agent.pid());
        if (gateway_run(warm_round_s) < 0)
            break;
        compiling = e2e::cpu_since_us(gateway_before, compilers(gateway.pid())) +
                    e2e::cpu_since_us(agent_before, compilers(java_agent.pid()));
    } while (++rounds < max_warm_rounds && compiling > idle_compiler_us);
    for (int i = 0; i < managers; ++i)
        if (!errors[static_cast<std::size_t>(i)].empty())
            return fail("manager " + std::to_string(i) + ": " + errors[static_cast<std::size_t>(i)]);

    // The plain JMX client warms itself, then reads for as long as each window asks. Its virtual
    // machine, the relay's and the gateway's run on the same settings: the JDK's own.
    e2e::Process jmx({QX_E2E_JAVA, "-cp", QX_E2E_JMX_READS_JAR, "qx.torq.bench.JmxReads",
                      std::to_string(agent_port), "qxtest:pkg.Widget.id=1", "Count", "Label"},
                     {}, dir.file("jmx.err"));
    std::string line;
    if (!jmx.wait_for("reads ", &line, 120000))
        return fail("the JMX client: " + e2e::read_text(dir.file("jmx.err")));
    const int jmx_fd = tcp_to(static_cast<std::uint16_t>(std::atoi(line.substr(6).c_str())));
    if (jmx_fd < 0)
        return fail("the JMX client does not answer");
    // Reads in one window and their time in seconds; false when the client is gone.
    auto jmx_run = [&](double how_long, long& reads, double& took) {
        const std::uint64_t window = htobe64(static_cast<std::uint64_t>(how_long * 1e9));
        std::uint64_t answer[2];
        if (!write_all(jmx_fd, &window, sizeof window) || !read_all(jmx_fd, answer, sizeof answer))
            return false;
        reads = static_cast<long>(be64toh(answer[0]));
        took = static_cast<double>(be64toh(answer[1])) / 1e9;
        return true;
    };

    // The bare chain to the same agent, warmed for as long as the JMX client warms at least.
    e2e::Process relay({QX_E2E_JAVA, "-cp", QX_E2E_JMX_READS_JAR, "qx.torq.bench.JmxReads",
                        "relay", std::to_string(agent_port), "qxtest:pkg.Widget.id=1", "Count",
                        "Label"},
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
    auto bare_run = [&](double how_long) -> long {
        std::fill(counts.begin(), counts.end(), 0);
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
        long n = 0;
        for (long c : counts)
            n += c;
        return bare_failed ? -1 : n;
    };
    for (int r = 0; r < max_warm_rounds; ++r) {
        const auto relay_before = compilers(relay.pid());
        if (bare_run(warm_round_s) < 0)
            return fail("the bare chain broke: " + e2e::read_text(dir.file("relay.err")));
        if (r >= 5 && e2e::cpu_since_us(relay_before, compilers(relay.pid())) <= idle_compiler_us)
            break;
    }

    const e2e::MachineLoad load = e2e::wait_for_quiet_machine();
    ProcessCpu gateway_cpu;
    gateway_cpu.add("qx_javagw", gateway.pid());
    gateway_cpu.add("emulator", mis.process().pid());
    gateway_cpu.add("agent", java_agent.pid());
    gateway_cpu.add("managers", ::getpid());
    ProcessCpu jmx_cpu;
    jmx_cpu.add("JMX client", jmx.pid());
    jmx_cpu.add("agent", java_agent.pid());
    ProcessCpu bare_cpu;
    bare_cpu.add("Java relay", relay.pid());
    bare_cpu.add("agent", java_agent.pid());
    bare_cpu.add("managers and relay", ::getpid());
    const auto gateway_compilers = compilers(gateway.pid());
    const auto agent_compilers = compilers(java_agent.pid());

    // The rounds: each side's rate per round, and the ratios of each round's windows.
    std::vector<double> gateway_rates, jmx_rates, bare_rates;
    std::vector<double> gateway_to_jmx, bare_to_jmx, gateway_to_bare;
    long gateway_total = 0, jmx_total = 0, bare_total = 0;
    for (int r = 0; r < round_count; ++r) {
        double rate[3] = {0, 0, 0};
        for (int k = 0; k < 3; ++k) {
            const int side = (r + k) % 3;
            const auto start = Clock::now();
            if (side == 0) {
                gateway_cpu.start();
                const long n = gateway_run(seconds);
                gateway_cpu.stop();
                if (n < 0)
                    for (int i = 0; i < managers; ++i)
                        if (!errors[static_cast<std::size_t>(i)].empty())
                            return fail("manager " + std::to_string(i) + ": " +
                                        errors[static_cast<std::size_t>(i)]);
                rate[0] = n / std::chrono::duration<double>(Clock::now() - start).count();
                gateway_total += n;
            } else if (side == 1) {
                long n = 0;
                double took = 0;
                jmx_cpu.start();
                const bool ok = jmx_run(seconds, n, took);
                jmx_cpu.stop();
                if (!ok || took <= 0)
                    return fail("the JMX client: " + e2e::read_text(dir.file("jmx.err")));
                rate[1] = n / took;
                jmx_total += n;
            } else {
                bare_cpu.start();
                const long n = bare_run(seconds);
                bare_cpu.stop();
                if (n < 0)
                    return fail("the bare chain broke: " + e2e::read_text(dir.file("relay.err")));
                rate[2] = n / std::chrono::duration<double>(Clock::now() - start).count();
                bare_total += n;
            }
        }
        gateway_rates.push_back(rate[0]);
        jmx_rates.push_back(rate[1]);
        bare_rates.push_back(rate[2]);
        gateway_to_jmx.push_back(rate[1] / std::max(rate[0], 1e-9));
        bare_to_jmx.push_back(rate[1] / std::max(rate[2], 1e-9));
        gateway_to_bare.push_back(rate[2] / std::max(rate[0], 1e-9));
    }
    const double compiled = e2e::cpu_since_us(gateway_compilers, compilers(gateway.pid())) +
                            e2e::cpu_since_us(agent_compilers, compilers(java_agent.pid()));
    ::close(jmx_fd);
    for (int fd : bare_fds)
        ::close(fd);

    const double per_gateway = static_cast<double>(std::max(gateway_total, 1L));
    const double per_jmx = static_cast<double>(std::max(jmx_total, 1L));
    const double per_bare = static_cast<double>(std::max(bare_total, 1L));
    std::printf("managers %d, %d rounds of three windows of %.1f s, after %d warm-up rounds of "
                "%.1f s; %s\n",
                managers, round_count, seconds, rounds, warm_round_s, e2e::describe(load).c_str());
    std::printf("  gets through the emulator and qx_javagw: %s per second (median [range])\n",
                e2e::spread_text(e2e::spread_of(gateway_rates)).c_str());
    std::printf("  CPU per get:%s\n", gateway_cpu.per(per_gateway).c_str());
    std::printf("  compiler threads of qx_javagw and the agent in the timed windows: %.1f ms\n",
                compiled / 1000.0);
    std::printf("  the same reads by a plain JMX client:    %s per second\n",
                e2e::spread_text(e2e::spread_of(jmx_rates)).c_str());
    std::printf("  CPU per read:%s\n", jmx_cpu.per(per_jmx).c_str());
    std::printf("  the bare chain of the same shape:        %s per second\n",
                e2e::spread_text(e2e::spread_of(bare_rates)).c_str());
    std::printf("  CPU per get:%s\n", bare_cpu.per(per_bare).c_str());
    std::printf("  time per get against the JMX read, round by round: gateway %s, bare chain %s\n",
                e2e::spread_text(e2e::spread_of(gateway_to_jmx), "%.2fx").c_str(),
                e2e::spread_text(e2e::spread_of(bare_to_jmx), "%.2fx").c_str());
    std::printf("  the gateway against the bare chain, round by round: %s\n",
                e2e::spread_text(e2e::spread_of(gateway_to_bare), "%.2fx").c_str());
    std::printf("  qx_javagw's CPU per get against the JMX client's per read %.2fx, against the "
                "Java relay's per get %.2fx\n",
                gateway_cpu.first_per(per_gateway) / std::max(jmx_cpu.first_per(per_jmx), 1e-9),
                gateway_cpu.first_per(per_gateway) / std::max(bare_cpu.first_per(per_bare), 1e-9));
    std::printf("  at the end: load average %.2f\n", e2e::load_average());
    relay.signal(SIGTERM);
    relay.finish();
    jmx.finish();
    gateway.stop();
    java_agent.stop();
    return 0;
}
