// Remote gets per second through the emulator and the Java gateway to the Java test agent,
// beside the same attribute reads by a plain JMX client of the agent, in one run.
//
//   bench_javagw [SECONDS [MANAGERS]]
//
// Each manager keeps one get outstanding at a time; the JMX client reads one object's two
// attributes in a loop over one connection.
#include "javagw_server.h"

#include "mis/cmis_request.h"
#include "mis/mis_client.h"
#include "vqa/dn_text.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

const char* const configure = "1.3.6.1.4.1.32473.2.2.2.133.5.1";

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
    if (!e2e::start_javagw(
            dir, mis,
            e2e::javagw_config(dir, port),
            {}, gateway))
        return fail("the gateway did not start: " + e2e::read_text(dir.file("javagw.err")));
    const std::string agent = std::string(e2e::javagw_root) + "/agentContainerId=\"j1\"";
    std::string out;
    if (mis.misctl({"create", agent, "torqAgent",
                    e2e::test_agent_addr(agent_port),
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
    run(1.0, false); // warm the worker, the connection and the agent
    const auto start = Clock::now();
    run(seconds, true);
    const double took = std::chrono::duration<double>(Clock::now() - start).count();
    long total = 0;
    for (int i = 0; i < managers; ++i) {
        if (!errors[static_cast<std::size_t>(i)].empty())
            return fail("manager " + std::to_string(i) + ": " +
                        errors[static_cast<std::size_t>(i)]);
        total += counts[static_cast<std::size_t>(i)];
    }

    e2e::Process jmx({QX_E2E_JAVA, "-Xmx64m", "-XX:+UseSerialGC", "-cp", QX_E2E_JMX_READS_JAR,
                      "qx.torq.bench.JmxReads", std::to_string(agent_port),
                      "qxtest:pkg.Widget.id=1", std::to_string(seconds), "Count", "Label"},
                     {}, dir.file("jmx.err"));
    std::string line;
    if (!jmx.wait_for("per_second", &line, static_cast<int>(seconds * 1000) + 60000))
        return fail("the JMX client: " + e2e::read_text(dir.file("jmx.err")));
    jmx.finish();
    std::istringstream words(line);
    std::string w;
    double jmx_rate = 0;
    while (words >> w)
        if (w == "per_second")
            words >> jmx_rate;

    std::printf("managers %d, %.1f s\n", managers, took);
    std::printf("  gets through the emulator and qx_javagw: %ld, %.1f per second\n", total,
                total / took);
    std::printf("  the same reads by a plain JMX client:    %.1f per second\n", jmx_rate);
    gateway.stop();
    java_agent.stop();
    return 0;
}
